#pragma once
// The venue's recurring words in one place: part titles, keep and kitchen-day counts, the cook's
// byline, the texts of an item's shelf state, the keep-count question, the take-down sheet and
// the texts of a shared-setup file that was changed by hand. Pure functions of their arguments.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/Vennick/ShelfRecords.h"

namespace quendalkit::VennickWords {

// The title of a part key ("Other settings" for a key outside the table; case-sensitive).
std::string partTitle(std::string_view partKey);
// The titles of the keys, in order, joined with ", ".
std::string partList(const std::vector<std::string>& partKeys);
std::string keeps(std::int64_t count);
std::string cookLine(const ShelfCook& cook);
std::string cookKeeps(std::int64_t count);
std::string kitchenDays(std::int64_t count);
std::string state(ShelfState state);
std::string stateDetail(ShelfState state);
std::string takedownTitle(std::string_view title);
std::string takedownBody(std::int64_t keeps);

inline constexpr std::string_view countQuestionTitle = "Count what you keep?";
inline constexpr std::string_view countQuestionBody =
    "Cooks earn their rank from people who keep their vennick. If you say yes, Norvane tells the shelf one thing for each vennick you take: 7 days later, kept or not. Never your settings, your gear or anything else.";
inline constexpr std::string_view countQuestionNote =
    "You can change this at any time with the “Count what you keep” switch at the foot of the Vennick page.";
inline constexpr std::string_view tamperedTitle = "This file was not opened";
inline constexpr std::string_view tamperedWhy =
    "It asks for things a setup cannot do. Norvane never writes values like these, so the file was changed by hand.";
inline constexpr std::string_view tamperedNothing = "Nothing. No setting on this Mac was changed.";

} // namespace quendalkit::VennickWords
