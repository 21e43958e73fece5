/*
 * Turns dotted version text into integers and compares two versions position by position.
 * atLeast() runs both sides through numbers(), which cuts at the dots and hands each non-empty
 * piece to versionPieceValue(). Numeric order therefore decides, not text order: "14.10" is newer
 * than "14.9". A malformed piece raises no error and just becomes 0.
 */
#include "QuendalKit/SharedSetup/SystemVersion.h"

#include <algorithm>
#include <charconv>

namespace quendalkit::SystemVersion {

namespace {

// A whole decimal integer, sign included ("+5", "-2"); 0 for anything else, an overflow too.
std::int64_t versionPieceValue(std::string_view piece) {
    std::string_view digits = piece;
    // Only one sign is dropped, so "+-5" still has a "-" among its digits and gives 0.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // from_chars takes "-" but not "+".
    if (piece.front() == '+') piece.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return 0;
    return value;
}

} // namespace

std::vector<std::int64_t> numbers(std::string_view version) {
    std::vector<std::int64_t> out;
    while (true) {
        const auto dot = version.find('.');
        const auto piece = version.substr(0, dot);
        // A dropped piece shifts the later ones left: "14..2" gives {14, 2}, the same as "14.2".
        if (!piece.empty()) out.push_back(versionPieceValue(piece));
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return out;
}

bool atLeast(std::string_view have, std::string_view need) {
    const auto a = numbers(have);
    const auto b = numbers(need);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::int64_t x = i < a.size() ? a[i] : 0;
        const std::int64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return true;
}

} // namespace quendalkit::SystemVersion
