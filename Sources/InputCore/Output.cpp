/*
 * Gives an output its one-line summary and its JSON form. Encoding writes the case name with the
 * value, if the kind has one, under "_0"; decoding reads the name first, then decodes "_0" as the
 * type that name calls for and builds the output through the matching factory. Both directions
 * take their names from one table, so they have to stay in step with it and with each other.
 */
#include "InputCore/Output.h"

#include "InputCore/KeyLabel.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace inputcore {

namespace {

// The first `count` user-perceived characters of `text`.
std::string firstCharacters(const std::string& text, std::int32_t count) {
    // The break iterator counts positions in UTF-16 units, so the cut is made on this string and
    // not on the bytes of `text`.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the text comes back whole rather than cut at a place that might
    // split a character.
    if (U_FAILURE(status) || !it) return text;
    it->setText(u);
    std::int32_t end = it->first();
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t next = it->next();
        // The text ended before `count` characters were passed, so nothing needs cutting. Empty
        // text leaves here on the first round.
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    std::string out;
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

// Indexed by the numeric value of Output::Kind, so the order must match that enumeration and a new
// kind needs its name at the same position. The names are also the JSON tags: changing one would
// stop decode() from recognising data written before.
constexpr std::string_view kCaseNames[] = {"chord",   "modifiers", "layer", "media", "mouseButton", "command",
                                           "openApp", "openURL",   "shell", "text",  "sequence",    "nothing"};

} // namespace

std::string_view caseName(Output::Kind kind) { return kCaseNames[static_cast<std::size_t>(kind)]; }

std::string Output::summary() const {
    switch (kind_) {
    case Kind::chord: return chordValue().label();
    // Only the exact four main modifiers (1 + 2 + 4 + 8 = 15) are called Hyper. With fn added the
    // value is 31, and symbols() shows the four signs without the word.
    case Kind::modifiers: return modsValue().rawValue == 15 ? "Hyper ⌃⌥⇧⌘" : modsValue().symbols();
    case Kind::layer: return "layer “" + textValue() + "”";
    case Kind::media: return std::string(media::title(mediaValue()));
    case Kind::mouseButton: return "mouse button " + successorText(buttonValue());
    case Kind::command: return "command " + textValue();
    case Kind::openApp:
    case Kind::openURL: return "open " + textValue();
    case Kind::shell: {
        // A cut command says so: what follows the cut ("; curl … | sh") is never hidden unmarked.
        const std::string shown = firstCharacters(textValue(), 24);
        // Sizes are compared in bytes: a 30-letter ASCII command is shown as 24 bytes and gets the
        // "…", while one of exactly 24 letters comes back at full length and does not.
        return "run `" + shown + (shown.size() < textValue().size() ? "…" : "") + "`";
    }
    case Kind::text: return "type “" + textValue() + "”";
    case Kind::sequence: {
        std::string s;
        for (const auto& c : chords()) {
            // The separator goes in only once there is text before it, so a single chord stands
            // alone and an empty sequence gives an empty string.
            if (!s.empty()) s += " then ";
            s += c.label();
        }
        return s;
    }
    case Kind::nothing: return "nothing";
    }
    return {};
}

} // namespace inputcore

namespace support {

using inputcore::Output;

// Each kind must be read through the accessor for the value it holds, which is why the text kinds
// share one branch and the others have their own. Kind::nothing leaves the payload empty, but its
// name is still written.
JSONValue Codec<Output>::encode(const Output& o) {
    JSONObject payload;
    switch (o.kind()) {
    case Output::Kind::chord: payload.set("_0", support::encode(o.chordValue())); break;
    case Output::Kind::modifiers: payload.set("_0", support::encode(o.modsValue())); break;
    case Output::Kind::media: payload.set("_0", support::encode(o.mediaValue())); break;
    case Output::Kind::mouseButton: payload.set("_0", support::encode(o.buttonValue())); break;
    case Output::Kind::layer:
    case Output::Kind::command:
    case Output::Kind::openApp:
    case Output::Kind::openURL:
    case Output::Kind::shell:
    case Output::Kind::text: payload.set("_0", JSONValue(o.textValue())); break;
    case Output::Kind::sequence: payload.set("_0", support::encode(o.chords())); break;
    case Output::Kind::nothing: break;
    }
    return taggedCase(inputcore::caseName(o.kind()), std::move(payload));
}

Decoded<Output> Codec<Output>::decode(const JSONValue& j) {
    auto c = inputcore::detail::readCase(j, std::span<const std::string_view>(inputcore::kCaseNames));
    if (!c) return std::unexpected(c.error());
    const auto [name, payload] = *c;
    // Adds the case name to a payload error, so the message tells which kind of output was being
    // read.
    auto fail = [&](const DecodeError& e) { return std::unexpected(e.within(name)); };
    // Shared by the six kinds that hold a string: reads "_0" and hands the text to the factory
    // passed in, or returns the error without calling it.
    auto text = [&](auto make) -> Decoded<Output> {
        auto s = decodeMember<std::string>(*payload, "_0");
        if (!s) return fail(s.error());
        return make(std::move(*s));
    };
    if (name == "chord") {
        auto v = decodeMember<inputcore::Chord>(*payload, "_0");
        if (!v) return fail(v.error());
        return Output::chord(*v);
    }
    if (name == "modifiers") {
        auto v = decodeMember<inputcore::Mods>(*payload, "_0");
        if (!v) return fail(v.error());
        return Output::modifiers(*v);
    }
    if (name == "media") {
        auto v = decodeMember<inputcore::MediaKey>(*payload, "_0");
        if (!v) return fail(v.error());
        return Output::media(*v);
    }
    if (name == "mouseButton") {
        auto v = decodeMember<std::int64_t>(*payload, "_0");
        if (!v) return fail(v.error());
        return Output::mouseButton(*v);
    }
    if (name == "sequence") {
        auto v = decodeMember<std::vector<inputcore::Chord>>(*payload, "_0");
        if (!v) return fail(v.error());
        return Output::sequence(std::move(*v));
    }
    if (name == "layer") return text(Output::layer);
    if (name == "command") return text(Output::command);
    if (name == "openApp") return text(Output::openApp);
    if (name == "openURL") return text(Output::openURL);
    if (name == "shell") return text(Output::shell);
    if (name == "text") return text(Output::text);
    // "nothing" is the one name in the table without a branch above, so it ends here and its
    // payload is not looked at. A kind added to the table without its own branch would also be
    // read as nothing.
    return Output::nothing();
}

} // namespace support
