/*
 * Gives triggers, chords and media keys their display texts and converts triggers and media keys
 * to and from JSON. Decoding a trigger goes through readCase, which picks the single case member
 * and its payload object, after which the codec reads the code from "_0". Failures come back as
 * values, not exceptions, and carry the case name once it is known.
 */
#include "InputCore/Trigger.h"

#include "InputCore/KeyLabel.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace inputcore {

std::string_view caseName(Trigger::Kind kind) {
    switch (kind) {
    case Trigger::Kind::key: return "key";
    case Trigger::Kind::mouse: return "mouse";
    case Trigger::Kind::logi: return "logi";
    }
    return "key";
}

// Adding one to the largest 64-bit value would be signed overflow, which is undefined, so that
// result is written out as text.
std::string successorText(std::int64_t n) {
    if (n == std::numeric_limits<std::int64_t>::max()) return "9223372036854775808";
    return std::to_string(n + 1);
}

std::string Trigger::label() const {
    switch (kind) {
    case Kind::key: return KeyLabel::name(code);
    case Kind::mouse:
        // Codes count from 0 but the numbered labels from 1, so code 5 reads "Button 6".
        switch (code) {
        case 0: return "Left click";
        case 1: return "Right click";
        case 2: return "Middle click";
        case 3: return "Back button";
        case 4: return "Forward button";
        default: return "Button " + successorText(code);
        }
    case Kind::logi: {
        // Room for the longest result: 11 characters of prefix, 16 hex digits and the terminator
        // make 28. Code 195 prints as 0x00C3 and -1 as sixteen F digits.
        char buf[40];
        // %04X of the id's bit pattern, as the platform's formatter prints a negative one.
        std::snprintf(buf, sizeof buf, "Logitech 0x%04" PRIX64, static_cast<std::uint64_t>(code));
        return buf;
    }
    }
    return {};
}

std::string Chord::label() const { return mods.symbols() + KeyLabel::name(key); }

namespace media {

// Compares with the known keys instead of casting, so a number outside the enumeration gives
// nullopt rather than an invalid MediaKey.
std::optional<MediaKey> fromRawValue(std::int64_t raw) {
    for (MediaKey k : allCases)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

std::string_view title(MediaKey k) {
    switch (k) {
    case MediaKey::volumeUp: return "Volume up";
    case MediaKey::volumeDown: return "Volume down";
    case MediaKey::brightnessUp: return "Brightness up";
    case MediaKey::brightnessDown: return "Brightness down";
    case MediaKey::mute: return "Mute";
    case MediaKey::playPause: return "Play / pause";
    case MediaKey::next: return "Next track";
    case MediaKey::previous: return "Previous track";
    }
    return {};
}

std::string_view name(MediaKey k) {
    switch (k) {
    case MediaKey::volumeUp: return "volumeUp";
    case MediaKey::volumeDown: return "volumeDown";
    case MediaKey::brightnessUp: return "brightnessUp";
    case MediaKey::brightnessDown: return "brightnessDown";
    case MediaKey::mute: return "mute";
    case MediaKey::playPause: return "playPause";
    case MediaKey::next: return "next";
    case MediaKey::previous: return "previous";
    }
    return {};
}

} // namespace media

namespace detail {

// Returns the case name and its payload. The name views an entry of names and the pointer leads
// into j, so both must outlive the result.
support::Decoded<std::pair<std::string_view, const support::JSONObject*>>
readCase(const support::JSONValue& j, std::span<const std::string_view> names) {
    using namespace support;
    auto* o = j.object();
    if (!o) return decodeFailure(std::string("expected an object, found ") + std::string(kindName(j)));
    std::string_view found;
    const JSONValue* value = nullptr;
    int count = 0;
    for (std::string_view n : names) {
        if (const JSONValue* v = o->find(n)) {
            ++count;
            found = n;
            value = v;
        }
    }
    // Only listed names are counted: an object with none or two of them fails, while an unlisted
    // member beside a single listed one is ignored.
    if (count != 1) return decodeFailure("Invalid number of keys found, expected one.");
    auto* payload = value->object();
    if (!payload) {
        return std::unexpected(
            DecodeError{std::string(found), std::string("expected an object, found ") + std::string(kindName(*value))});
    }
    return std::pair{found, payload};
}

} // namespace detail

} // namespace inputcore

namespace support {

JSONValue Codec<inputcore::Trigger>::encode(const inputcore::Trigger& t) {
    JSONObject payload;
    payload.set("_0", Codec<std::int64_t>::encode(t.code));
    return taggedCase(inputcore::caseName(t.kind), std::move(payload));
}

// {"key": {"_0": 53}} reads as a key trigger with code 53; the code is not checked against any
// range.
Decoded<inputcore::Trigger> Codec<inputcore::Trigger>::decode(const JSONValue& j) {
    using inputcore::Trigger;
    static constexpr std::string_view names[] = {"key", "mouse", "logi"};
    auto c = inputcore::detail::readCase(j, names);
    if (!c) return std::unexpected(c.error());
    auto code = decodeMember<std::int64_t>(*c->second, "_0");
    if (!code) return std::unexpected(code.error().within(c->first));
    // The last branch can stand for logi because readCase returns only entries of names. A case
    // added there needs its own branch here, or it would decode as logi.
    Trigger::Kind kind = c->first == "key"     ? Trigger::Kind::key
                         : c->first == "mouse" ? Trigger::Kind::mouse
                                               : Trigger::Kind::logi;
    return Trigger{kind, *code};
}

// Two different failures: a value that does not decode as an integer passes on that error, and an
// integer with no media key is named in the message.
Decoded<inputcore::MediaKey> Codec<inputcore::MediaKey>::decode(const JSONValue& j) {
    auto raw = Codec<std::int64_t>::decode(j);
    if (!raw) return std::unexpected(raw.error());
    if (auto k = inputcore::media::fromRawValue(*raw)) return *k;
    return decodeFailure("corrupted data: " + std::to_string(*raw) + " is not a media key");
}

} // namespace support
