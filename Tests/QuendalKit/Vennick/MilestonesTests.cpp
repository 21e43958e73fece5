/*
 * Pins down how a cook's progress becomes a queue of milestone cards. Each test seeds a
 * MilestoneProgress with take and share totals, feeds it takes, shares or shelf records, and
 * checks which cards were queued and in what order. The events append cards to the shared queue,
 * and next removes one when its flag allows. A first shelf record only sets the starting point, so
 * a test that wants rank or keep cards must observe twice.
 */
#include <gtest/gtest.h>

#include "QuendalKit/Vennick/Milestones.h"

using namespace quendalkit;

namespace {

using MK = VennickMilestone::Kind;

// The rank goes in as the venue's text, not as a CookRank, so each test also passes through the
// name lookup.
ShelfCook milestoneCook(std::optional<std::string> rank, std::int64_t keeps) {
    return ShelfCook{"ann", std::move(rank), keeps, 0, std::nullopt};
}

std::vector<std::string> queuedIDs(const MilestoneProgress& p) {
    std::vector<std::string> out;
    for (const auto& m : p.queued) out.push_back(m.id());
    return out;
}

} // namespace

// The lookup ignores case but needs the whole name exactly: a hyphen, a leading space, an unknown
// name or no name gives nullopt. Raw values start at 1, so 0 has no rank.
TEST(CookRank, FromTheVenuesNames) {
    EXPECT_EQ(cookrank::fromShelfName(std::string("Line Cook")), CookRank::lineCook);
    EXPECT_EQ(cookrank::fromShelfName(std::string("head chef")), CookRank::headChef);
    EXPECT_EQ(cookrank::fromShelfName(std::string("line-cook")), std::nullopt);
    EXPECT_EQ(cookrank::fromShelfName(std::string(" line cook")), std::nullopt);
    EXPECT_EQ(cookrank::fromShelfName(std::string("pastry chef")), std::nullopt);
    EXPECT_EQ(cookrank::fromShelfName(std::nullopt), std::nullopt);
    EXPECT_EQ(cookrank::fromRawValue(0), std::nullopt);
    EXPECT_EQ(cookrank::fromRawValue(5), CookRank::headChef);
    EXPECT_LT(CookRank::prepCook, CookRank::sousChef);
}

TEST(MilestoneProgress, TakesAndSharesQueueTheirCards) {
    // A negative starting total is raised to 0, so the first take counts as take 1. The card's
    // number is takes plus shares, here 1 + 2 = 3.
    auto p = MilestoneProgress::starting(-3, 2);
    EXPECT_EQ(p.takes, 0);
    EXPECT_EQ(p.shares, 2);
    p.recordTake("Night", true);
    ASSERT_EQ(p.queued.size(), 1u);
    EXPECT_EQ(p.queued[0], (VennickMilestone{MK::firstTake("Night", true), std::nullopt, 3}));
    EXPECT_EQ(p.queued[0].detail(), "“Night” is in your recipes. One button puts everything back.");

    auto nine = MilestoneProgress::starting(9, 4);
    nine.highestRank = CookRank::prepCook;
    nine.recordTake("x", false);
    // The tenth take earns its own card in place of a pickle card, numbered 10 + 4 = 14. The next
    // take and the share then give 11 + 4 = 15 and 11 + 5 = 16.
    EXPECT_EQ(nine.queued.at(0), (VennickMilestone{MK::plain(MK::Case::tenTakes), CookRank::prepCook, 14}));
    nine.recordTake("y", false);
    nine.recordShare();
    EXPECT_EQ(queuedIDs(nine), (std::vector<std::string>{"ten-takes", "pickle-15", "pickle-16"}));

    auto big = MilestoneProgress::starting(24, 0);
    big.recordTake("z", false);
    auto fifty = MilestoneProgress::starting(49, 0);
    fifty.recordTake("z", false);
    EXPECT_EQ(big.queued.at(0).id(), "twenty-five-takes");
    EXPECT_EQ(fifty.queued.at(0).id(), "fifty-takes");
    EXPECT_TRUE(fifty.queued.at(0).dropsPickle());
}

TEST(MilestoneProgress, FirstCookRecordIsTheBaseline) {
    auto p = MilestoneProgress::starting(0, 1);
    // The first record sets rank, keeps and shares without queuing anything, so an established
    // cook isn't shown cards for old progress. Shares rise from 1 to the observed 3.
    p.observeCook(milestoneCook(std::string("sous chef"), 40), 3);
    EXPECT_TRUE(p.queued.empty());
    EXPECT_TRUE(p.hasCookBaseline);
    EXPECT_EQ(p.highestRank, CookRank::sousChef);
    EXPECT_EQ(p.keeps, 40);
    EXPECT_EQ(p.shares, 3);
    p.observeCook(milestoneCook(std::string("head chef"), 41), 0);
    // Going from sous chef to head chef is one step, and keeps going from 40 to 41 is no first
    // keep, so one card is queued.
    EXPECT_EQ(queuedIDs(p), std::vector<std::string>{"rank-5"});
}

TEST(MilestoneProgress, RanksAndFirstKeepInOrder) {
    auto p = MilestoneProgress::starting(1, 1);
    // An absent cook still sets the baseline, with no rank and no keeps. The next record is
    // therefore compared with nothing and climbs from the bottom.
    p.observeCook(std::nullopt, 0);
    p.observeCook(milestoneCook(std::string("line cook"), 2), 0);
    ASSERT_EQ(p.queued.size(), 4u);
    // The jump to line cook queues a card for each rank passed, with the first keep right after
    // dishwasher, so it carries that rank. The number stays 1 + 1 = 2: an observed share count of
    // 0 doesn't lower the known 1.
    EXPECT_EQ(p.queued[0], (VennickMilestone{MK::rankCard(CookRank::dishwasher), CookRank::dishwasher, 2}));
    EXPECT_EQ(p.queued[1], (VennickMilestone{MK::plain(MK::Case::firstKeep), CookRank::dishwasher, 2}));
    EXPECT_EQ(p.queued[2], (VennickMilestone{MK::rankCard(CookRank::prepCook), CookRank::prepCook, 2}));
    EXPECT_EQ(p.queued[3], (VennickMilestone{MK::rankCard(CookRank::lineCook), CookRank::lineCook, 2}));
    EXPECT_EQ(p.highestRank, CookRank::lineCook);
    EXPECT_EQ(p.keeps, 2);

    // A lower rank, an unknown one and fewer keeps change nothing; first keep never comes again.
    p.queued.clear();
    p.observeCook(milestoneCook(std::string("prep cook"), 1), 0);
    p.observeCook(milestoneCook(std::string("pastry chef"), 0), 0);
    EXPECT_TRUE(p.queued.empty());
    EXPECT_EQ(p.highestRank, CookRank::lineCook);
    EXPECT_EQ(p.keeps, 2);

    // Keeps without a rank: a first-keep card with no rank to draw.
    auto q = MilestoneProgress::starting(0, 0);
    q.observeCook(milestoneCook(std::nullopt, 0), 0);
    q.observeCook(milestoneCook(std::string("pastry chef"), 1), 0);
    ASSERT_EQ(q.queued.size(), 1u);
    EXPECT_EQ(q.queued[0], (VennickMilestone{MK::plain(MK::Case::firstKeep), std::nullopt, 0}));
    EXPECT_EQ(q.highestRank, std::nullopt);
}

TEST(MilestoneProgress, NextOnlyWhileTheWindowIsOpen) {
    auto p = MilestoneProgress::starting(3, 0);
    EXPECT_EQ(p.next(true), std::nullopt);
    p.recordTake("a", false);
    p.recordTake("b", false);
    // Takes 4 and 5 give different ids because the number is part of a pickle card's id.
    EXPECT_NE(p.queued[0].id(), p.queued[1].id());
    // A closed window leaves the queue untouched; an open one removes the oldest card, leaving
    // one.
    EXPECT_EQ(p.next(false), std::nullopt);
    EXPECT_EQ(p.queued.size(), 2u);
    EXPECT_EQ(p.next(true)->id(), "pickle-4");
    EXPECT_EQ(p.queued.size(), 1u);
}

TEST(VennickMilestone, CardTexts) {
    struct Row {
        VennickMilestone card;
        std::string id, title;
        double duration;
        bool drops;
    };
    const std::vector<Row> rows = {
        {{MK::rankCard(CookRank::dishwasher), CookRank::dishwasher, 0},
         "rank-1",
         "Your first vennick is on the shelf",
         3.6,
         false},
        {{MK::rankCard(CookRank::prepCook), CookRank::prepCook, 0}, "rank-2", "You are a prep cook", 3.6, false},
        {{MK::rankCard(CookRank::headChef), CookRank::headChef, 0}, "rank-5", "Head chef", 3.6, false},
        {{MK::plain(MK::Case::firstKeep), std::nullopt, 0}, "first-keep", "Someone kept your setup", 3.6, false},
        {{MK::plain(MK::Case::pickle), std::nullopt, 7}, "pickle-7", "One more vennick", 2.6, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.card.id(), r.id);
        EXPECT_EQ(r.card.title(), r.title);
        EXPECT_EQ(r.card.duration(), r.duration);
        EXPECT_EQ(r.card.dropsPickle(), r.drops);
        EXPECT_FALSE(r.card.detail().empty());
    }
    EXPECT_EQ(rows[1].card.introducedLayer(), CookRank::prepCook);
    // Only the rank card checked above introduces a layer; a first keep has none.
    EXPECT_EQ(rows[3].card.introducedLayer(), std::nullopt);
    EXPECT_EQ((VennickMilestone{MK::firstTake("A", false), std::nullopt, 1}).detail(), "“A” is in your presets.");
}
