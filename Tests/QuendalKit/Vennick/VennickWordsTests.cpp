/*
 * Pins the exact wording shown to people, by comparing what the VennickWords functions return with
 * literal text. One table covers counts, names, states and the takedown question, with zero, one,
 * many and negative numbers where a count is involved. A second test checks the form of a fixed
 * note without repeating it in full.
 */
#include <gtest/gtest.h>

#include "QuendalKit/Vennick/VennickWords.h"

using namespace quendalkit;

TEST(VennickWords, CountsAndTitles) {
    struct Row {
        std::string got;
        std::string want;
    };
    // No rank title here, so the line must end after the handle, with no comma.
    ShelfCook plain{"ann", std::nullopt, 0, 0, std::nullopt};
    ShelfCook ranked{"bo", std::string("Line Cook"), 3, 2, std::nullopt};
    // The singular is for exactly 1, so -1 gives "-1 keeps". Zero has its own sentence for keeps
    // but not for kitchen days. Part names are case-sensitive: "Audio" falls to "Other settings",
    // and an unknown part in a list is named that way and not dropped.
    const std::vector<Row> rows = {
        {VennickWords::keeps(0), "Nobody has kept it yet"},
        {VennickWords::keeps(1), "1 person kept it"},
        {VennickWords::keeps(2), "2 people kept it"},
        {VennickWords::keeps(1000), "1000 people kept it"},
        {VennickWords::keeps(-4), "-4 people kept it"},
        {VennickWords::cookKeeps(0), "No keeps yet"},
        {VennickWords::cookKeeps(1), "1 keep"},
        {VennickWords::cookKeeps(7), "7 keeps"},
        {VennickWords::cookKeeps(-1), "-1 keeps"},
        {VennickWords::kitchenDays(0), "0 kitchen days"},
        {VennickWords::kitchenDays(1), "1 kitchen day"},
        {VennickWords::kitchenDays(12), "12 kitchen days"},
        {VennickWords::kitchenDays(-2), "-2 kitchen days"},
        {VennickWords::cookLine(plain), "by ann"},
        {VennickWords::cookLine(ranked), "by bo, Line Cook"},
        {VennickWords::partTitle("Audio"), "Other settings"},
        {VennickWords::partTitle("typingLanguage"), "Typing language"},
        {VennickWords::partList({"audio", "keys", "nope"}), "Audio, Keys and mouse, Other settings"},
        {VennickWords::partList({}), ""},
        {VennickWords::state(ShelfState::held), "Being checked"},
        {VennickWords::state(ShelfState::removed), "Taken down"},
        {VennickWords::stateDetail(ShelfState::held), "We’ll look at it soon. Only you can see it until then."},
        {VennickWords::stateDetail(ShelfState::public_), "On the shelf, and anyone can take it."},
        {VennickWords::takedownTitle("Night desk"), "Take “Night desk” down?"},
        {VennickWords::takedownTitle(""), "Take “” down?"},
        {VennickWords::takedownBody(0),
         "It leaves the shelf and nobody new can take it. Nobody has kept it yet. Your own recipe is not touched."},
        {VennickWords::takedownBody(1), "It leaves the shelf and nobody new can take it. 1 person kept it; their copy "
                                        "stays as it is. Your own recipe is not touched."},
        {VennickWords::takedownBody(5), "It leaves the shelf and nobody new can take it. 5 people kept it; their "
                                        "copies stay as they are. Your own recipe is not touched."},
    };
    // The row number is in the message because many rows share a function and the texts alone may
    // not show which one failed.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].got, rows[i].want) << "row " << i;
}

TEST(VennickWords, CountQuestionNoteNamesTheSwitch) {
    const std::string note(VennickWords::countQuestionNote);
    // The curly quotes are part of the match, so the switch has to be quoted in the note.
    EXPECT_NE(note.find("“Count what you keep”"), std::string::npos);
    EXPECT_NE(note.find("any time"), std::string::npos);
    EXPECT_EQ(note.back(), '.');
    EXPECT_EQ(note.find(". "), std::string::npos); // one sentence
}
