/*
 * Checks the text typed for sharing and answers with a sentence for the first problem found, or
 * with nothing. Handles are normalised and held to a small alphabet; title and line share one
 * length check that differs only in limit and wording.
 */
#include "QuendalKit/Vennick/ShareFields.h"

#include "Support/Unicode.h"

namespace quendalkit::ShareFields {

std::string normalizedHandle(std::string_view text) {
    return support::unicode::lowercased(support::unicode::trimmedSpacesAndTabs(text));
}

std::optional<std::string> handleProblem(std::string_view text) {
    const std::string handle = normalizedHandle(text);
    // Counts user-visible characters, not bytes: "éa" has three bytes but two characters, so it
    // gets the length sentence and not the alphabet one.
    const std::size_t characters = support::unicode::graphemeCount(handle);
    if (characters < 3 || characters > 20) return std::string("A handle has 3 to 20 characters.");
    // nextCodePoint moves the position on, which is why the loop header has no step.
    for (std::size_t at = 0; at < handle.size();) {
        const char32_t c = support::unicode::nextCodePoint(handle, at);
        const bool allowed = (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'.';
        if (!allowed) return std::string("Use only letters a to z, numbers, dots and underscores.");
    }
    return std::nullopt;
}

namespace {
std::optional<std::string> shareFieldLengthProblem(std::string_view text, std::size_t limit, std::string_view empty,
                                                   std::string_view field) {
    const std::string trimmed = support::unicode::trimmed(text);
    if (trimmed.empty()) return std::string(empty);
    // A character outside the Basic Multilingual Plane takes two units, so 30 such emoji already
    // fill a title of 60.
    const std::size_t units = support::unicode::utf16Length(trimmed);
    if (units > limit)
        return "The " + std::string(field) + " must be 1 to " + std::to_string(limit) + " characters (it has " +
               std::to_string(units) + ").";
    return std::nullopt;
}
} // namespace

std::optional<std::string> titleProblem(std::string_view text) {
    return shareFieldLengthProblem(text, kTitleLimit, "Give it a title.", "title");
}

std::optional<std::string> lineProblem(std::string_view text) {
    return shareFieldLengthProblem(text, kLineLimit, "Say in one line what it is for.", "line");
}

} // namespace quendalkit::ShareFields
