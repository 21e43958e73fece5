/*
 * Builds the venue's display texts from keys, counts and states. The part-title table serves
 * single titles and, through them, the joined list. Count texts choose their wording by number,
 * and state texts come in a short and a longer form for the same value. Nothing is stored, so the
 * same argument gives the same text.
 */
#include "QuendalKit/Vennick/VennickWords.h"

namespace quendalkit::VennickWords {

namespace {
struct PartTitleRow {
    std::string_view key;
    std::string_view title;
};
// The one part-title table; SharedSection's titles read it too.
constexpr PartTitleRow kPartTitles[] = {
    {"audio", "Audio"},
    {"microphone", "Microphone"},
    {"windows", "Windows"},
    {"keys", "Keys and mouse"},
    {"typingLanguage", "Typing language"},
    {"clipboard", "Clipboard"},
    {"display", "External displays"},
};
} // namespace

std::string partTitle(std::string_view partKey) {
    // Exact match, so "Audio" misses the "audio" row and ends in the fallback title.
    for (const auto& row : kPartTitles)
        if (row.key == partKey) return std::string(row.title);
    return "Other settings";
}

std::string partList(const std::vector<std::string>& partKeys) {
    std::string out;
    for (const auto& key : partKeys) {
        // Titles are never empty, so an empty result means this is the first one. For "audio" and
        // an unknown "foo" the text is "Audio, Other settings"; no keys give an empty text.
        if (!out.empty()) out += ", ";
        out += partTitle(key);
    }
    return out;
}

std::string keeps(std::int64_t count) {
    // Zero and one have sentences of their own because the plural form fits neither.
    if (count == 0) return "Nobody has kept it yet";
    if (count == 1) return "1 person kept it";
    return std::to_string(count) + " people kept it";
}

std::string cookLine(const ShelfCook& cook) {
    std::string out = "by " + cook.handle;
    // A cook without a rank gets no comma either: "by ada", against "by ada, Chef" with a rank of
    // "Chef".
    if (cook.rank) out += ", " + *cook.rank;
    return out;
}

std::string cookKeeps(std::int64_t count) {
    if (count == 0) return "No keeps yet";
    if (count == 1) return "1 keep";
    return std::to_string(count) + " keeps";
}

std::string kitchenDays(std::int64_t count) {
    // Zero takes the plural form here, "0 kitchen days", unlike the keep counts with their own
    // wording for none.
    if (count == 1) return "1 kitchen day";
    return std::to_string(count) + " kitchen days";
}

std::string state(ShelfState s) {
    switch (s) {
    case ShelfState::checking: return "Being checked";
    case ShelfState::public_: return "Public";
    // Shares its label with a checking item; only the detail text tells the two apart.
    case ShelfState::held: return "Being checked";
    case ShelfState::refused: return "Not accepted";
    case ShelfState::removed: return "Taken down";
    }
    // Reached only by a value no case names, which then reads like an item being checked.
    return "Being checked";
}

std::string stateDetail(ShelfState s) {
    switch (s) {
    case ShelfState::checking: return "A moment, while the shelf decides.";
    case ShelfState::public_: return "On the shelf, and anyone can take it.";
    case ShelfState::held: return "We’ll look at it soon. Only you can see it until then.";
    case ShelfState::refused: return "It was not accepted.";
    case ShelfState::removed: return "It is off the shelf. Copies people took are theirs.";
    }
    // Same fallback as the short label, so both texts agree on an unnamed value.
    return "A moment, while the shelf decides.";
}

std::string takedownTitle(std::string_view title) { return "Take “" + std::string(title) + "” down?"; }

std::string takedownBody(std::int64_t keeps) {
    std::string out = "It leaves the shelf and nobody new can take it. ";
    // Each variant ends in a space because the closing sentence is appended directly. With 3 keeps
    // the middle reads "3 people kept it; their copies stay as they are. ".
    if (keeps == 0) out += "Nobody has kept it yet. ";
    else if (keeps == 1) out += "1 person kept it; their copy stays as it is. ";
    else out += std::to_string(keeps) + " people kept it; their copies stay as they are. ";
    out += "Your own recipe is not touched.";
    return out;
}

} // namespace quendalkit::VennickWords
