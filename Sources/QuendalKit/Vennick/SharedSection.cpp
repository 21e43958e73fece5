/*
 * Translates between sections, the part keys in setups and cards, gear roles and the kinds of the
 * shelf filter. A card's part list goes through onlyPart to a section, and from there to a title
 * for its label or to a kind for the filter. The functions hold no state, and a text they do not
 * know gives no match instead of an error.
 */
#include "QuendalKit/Vennick/SharedSection.h"

#include <set>

#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "QuendalKit/Vennick/ShelfRecords.h"
#include "QuendalKit/Vennick/VennickWords.h"

namespace quendalkit {

namespace sharedsection {

// These keys are compared with the part lists of setups and cards, so changing one would stop
// lists that hold the old key from matching.
std::string_view rawValue(SharedSection section) {
    switch (section) {
    case SharedSection::audio: return "audio";
    case SharedSection::microphone: return "microphone";
    case SharedSection::keys: return "keys";
    case SharedSection::windows: return "windows";
    case SharedSection::clipboard: return "clipboard";
    case SharedSection::display: return "display";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new section is not handled.
    return "audio";
}

// Searches allCases, so a new section must be added there too or its key is not recognised.
std::optional<SharedSection> fromRawValue(std::string_view raw) {
    for (SharedSection s : allCases)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

std::string title(SharedSection section) { return VennickWords::partTitle(rawValue(section)); }

// Not interchangeable with rawValue: the microphone section maps to "audio" and the keys section
// to "input".
std::string_view recipePart(SharedSection section) {
    switch (section) {
    case SharedSection::audio:
    case SharedSection::microphone: return "audio";
    case SharedSection::keys: return "input";
    case SharedSection::windows: return "windows";
    case SharedSection::clipboard: return "clipboard";
    case SharedSection::display: return "display";
    }
    return "audio";
}

bool usesGear(SharedSection section, DeviceSignature::Kind kind) {
    using K = DeviceSignature::Kind;
    switch (section) {
    // Audio takes inputs as well as outputs, in step with uses(), where the microphone role also
    // counts for the "audio" part.
    case SharedSection::audio: return kind == K::audioOutput || kind == K::audioInput;
    case SharedSection::microphone: return kind == K::audioInput;
    case SharedSection::keys: return kind == K::logitech;
    case SharedSection::windows:
    case SharedSection::clipboard:
    case SharedSection::display: return false;
    }
    return false;
}

std::string kindLabel(const std::vector<std::string>& parts) {
    bool hasAudio = false;
    bool onlyAudio = true;
    for (const auto& p : parts) {
        if (p == "audio") hasAudio = true;
        if (p != "audio" && p != "microphone") onlyAudio = false;
    }
    // Tested before the one-part case: "audio" with "microphone" is still "Audio only", while
    // "microphone" alone falls through to its own title. An empty list leaves onlyAudio true, so
    // hasAudio is needed to make it "Whole recipe".
    if (hasAudio && onlyAudio) return "Audio only";
    if (auto only = onlyPart(parts)) return title(*only) + " only";
    return "Whole recipe";
}

std::optional<SharedSection> onlyPart(const std::vector<std::string>& parts) {
    // Counts entries, not distinct keys, so a list naming the same key twice gives none.
    if (parts.size() != 1) return std::nullopt;
    return fromRawValue(parts.front());
}

bool uses(const SharedGear& gear, const std::vector<std::string>& parts) {
    auto has = [&](std::string_view key) {
        for (const auto& p : parts)
            if (p == key) return true;
        return false;
    };
    // Roles are normalised before they are compared with the words below; a role that matches none
    // of them belongs to no part.
    const std::string role = ShelfRanking::normalizedRole(gear.role);
    if (role == "speaker") return has("audio");
    if (role == "microphone") return has("audio") || has("microphone");
    if (role == "keyboard" || role == "mouse") return has("keys");
    if (role == "display") return has("display");
    return false;
}

} // namespace sharedsection

namespace shelfkind {

std::string_view rawValue(ShelfKind kind) {
    switch (kind) {
    case ShelfKind::everything: return "Everything";
    case ShelfKind::recipes: return "Recipes";
    case ShelfKind::equalizer: return "Equalizer";
    case ShelfKind::microphone: return "Microphone";
    case ShelfKind::keysAndMouse: return "Keys and mouse";
    case ShelfKind::windows: return "Windows";
    case ShelfKind::clipboard: return "Clipboard";
    }
    return "Everything";
}

std::optional<ShelfKind> fromRawValue(std::string_view raw) {
    for (ShelfKind k : allCases)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

ShelfKind of(SharedSection section) {
    switch (section) {
    case SharedSection::audio: return ShelfKind::equalizer;
    case SharedSection::microphone: return ShelfKind::microphone;
    case SharedSection::keys: return ShelfKind::keysAndMouse;
    case SharedSection::windows: return ShelfKind::windows;
    case SharedSection::clipboard: return ShelfKind::clipboard;
    // Together with the early return in includes(), this puts a card with only the display part
    // under "Everything" and no other kind.
    case SharedSection::display: return ShelfKind::everything;
    }
    return ShelfKind::everything;
}

bool includes(ShelfKind kind, const ShelfCard& card) {
    if (kind == ShelfKind::everything) return true;
    // Goes by the number of entries: a card with "audio" and "microphone" stands under recipes and
    // not under equalizer. A card with no parts, or one unknown key, shows only under everything.
    if (kind == ShelfKind::recipes) return card.parts.size() > 1;
    auto only = sharedsection::onlyPart(card.parts);
    return only && of(*only) == kind;
}

} // namespace shelfkind

std::string ShelfCard::kindLabel() const { return sharedsection::kindLabel(parts); }

// Keeps the card's gear order and drops entries its parts do not use: with only "keys", a mouse
// stays and a speaker goes.
std::vector<SharedGear> ShelfCard::displayGear() const {
    std::vector<SharedGear> out;
    for (const auto& g : gear)
        if (sharedsection::uses(g, parts)) out.push_back(g);
    return out;
}

} // namespace quendalkit
