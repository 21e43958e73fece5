/*
 * Checks that uniqueName returns the wanted name when it is free and otherwise appends the lowest
 * free number from 2 upward, comparing names exactly.
 */
#include "QuendalKit/Onboarding/StarterRecipes.h"

#include <gtest/gtest.h>

using quendalkit::StarterRecipes::uniqueName;

TEST(StarterRecipes, UniqueNameCountsUpFromTwo) {
    // With "Desk" and "Desk 3" taken, 2 is the first free number. An empty name follows the same
    // rule, so its result keeps the leading space.
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        const char* expected;
    } cases[] = {
        {"Desk", {}, "Desk"},
        {"Desk", {"Desk"}, "Desk 2"},
        {"Desk", {"Desk", "Desk 2"}, "Desk 3"},
        {"Desk", {"Desk 2", "Desk 3", "Desk"}, "Desk 4"},
        {"Desk", {"Desk", "Desk 3"}, "Desk 2"},         // gaps are filled
        {"Desk", {"Desk 2"}, "Desk"},                   // the numbered form alone does not count
        {"Desk", {"desk", "DESK"}, "Desk"},             // case counts
        {"Desk", {"Desk ", " Desk"}, "Desk"},           // spaces count
        {"Café", {"Cafe\u0301"}, "Café"},     // accents are compared as written
        {"", {""}, " 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(uniqueName(c.name, c.existing), c.expected) << c.name;
}

TEST(StarterRecipes, UniqueNameWithManyTakenNames) {
    std::vector<std::string> existing{"Desk"};
    // Takes 2 through 500 as well as the plain name, leaving 501.
    for (int i = 2; i <= 500; ++i) existing.push_back("Desk " + std::to_string(i));
    EXPECT_EQ(uniqueName("Desk", existing), "Desk 501");
}
