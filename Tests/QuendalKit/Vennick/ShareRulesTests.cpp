// Notices, the share digest and the share fields.
#include <gtest/gtest.h>

#include "QuendalKit/Vennick/NoticeBox.h"
#include "QuendalKit/Vennick/ShareDigest.h"
#include "QuendalKit/Vennick/ShareFields.h"
#include "Support/FNV1a.h"

using namespace quendalkit;

namespace {

// Serves both as the recipe a take points to and as the list of existing recipes handed to visible
// and canPutBack. Leaving it out of that list is how the tests play a deleted recipe.
const UUID kNoticeRecipe = *UUID::parse("22222222-2222-4333-8444-555555555555");

// Only the id, kind, vennick id and version differ between notices; the other fields are fixed, so
// a merge result can depend on nothing else.
ShelfNotice notice(std::string id, ShelfNoticeKind kind, std::string vennickId, std::int64_t version) {
    return ShelfNotice{std::move(id), kind, std::move(vennickId), "T", version, "", "2026-01-01T00:00:00Z", "m"};
}

// Keeps the stored order, so the expectations check position as well as membership.
std::vector<std::string> storedIDs(const std::vector<StoredNotice>& stored) {
    std::vector<std::string> out;
    for (const auto& s : stored) out.push_back(s.notice.id);
    return out;
}

// A take with no recipe, or with an empty before map, is a deliberate case: each one switches off
// a different notice action below.
TakeRecord noticeTake(std::string id, std::optional<UUID> recipe, PartMap before) {
    TakeRecord t;
    t.vennickId = std::move(id);
    t.recipeID = recipe;
    t.before = std::move(before);
    return t;
}

} // namespace

TEST(NoticeBox, MergeKeepsFirstArrivalsAndNewestUpdates) {
    using K = ShelfNoticeKind;
    std::vector<StoredNotice> stored;
    // An older update arriving after a newer one is stored beside it.
    NoticeBox::merge({notice("u4", K::update, "v", 4), notice("r", K::removed, "v", 1), notice("u2", K::update, "v", 2),
                      notice("w", K::update, "w", 1)},
                     stored, Date{1});
    // When u2 arrives, u4 is already stored with version 4. A merge drops only stored updates with
    // a lower version than the arriving one, so nothing goes and u2 is appended.
    EXPECT_EQ(storedIDs(stored), (std::vector<std::string>{"u4", "r", "u2", "w"}));
    NoticeBox::merge({notice("u3", K::update, "v", 3)}, stored, Date{2});
    // The version-2 update goes, the version-4 one and the removed notice stay; the new one comes last.
    EXPECT_EQ(storedIDs(stored), (std::vector<std::string>{"u4", "r", "w", "u3"}));
    // The receipt time is the Date passed to the merge that added the notice, not the time written
    // inside the notice.
    EXPECT_EQ(stored.back().receivedAt, Date{2});
    // A known id, even with a newer version, changes nothing; nor does an empty list.
    const auto before = stored;
    // Were the id not checked first, version 9 would push out both u4 (4) and u3 (3).
    NoticeBox::merge({notice("u4", K::update, "v", 9)}, stored, Date{3});
    NoticeBox::merge({}, stored, Date{3});
    EXPECT_EQ(stored, before);
    // Updates in one list: the later, higher one wins.
    std::vector<StoredNotice> one;
    // Entries are taken one after another, so b with version 3 removes a with version 2 just as it
    // would in a separate call.
    NoticeBox::merge({notice("a", K::update, "x", 2), notice("b", K::update, "x", 3)}, one, Date{1});
    EXPECT_EQ(storedIDs(one), std::vector<std::string>{"b"});

    // Dismissing goes by notice id, and an id that is not stored leaves the list alone.
    NoticeBox::dismiss("r", stored);
    NoticeBox::dismiss("nope", stored);
    EXPECT_EQ(storedIDs(stored), (std::vector<std::string>{"u4", "w", "u3"}));
}

TEST(NoticeBox, VisibleAndPutBack) {
    using K = ShelfNoticeKind;
    std::vector<StoredNotice> stored;
    // The order matters: the canPutBack checks below pick notices by index, 0 for u, 1 for r and 3
    // for e.
    NoticeBox::merge({notice("u", K::update, "v", 2), notice("r", K::removed, "v", 2), notice("pu", K::update, "p", 1),
                      notice("e", K::removed, "e", 1)},
                     stored, Date{1});
    // The take for v has a recipe and earlier parts, p has parts but no recipe, and e has a recipe
    // but an empty before map.
    const std::vector<TakeRecord> takes = {noticeTake("v", kNoticeRecipe, {{"audio", Data(std::string("1"))}}),
                                           noticeTake("p", std::nullopt, {{"audio", Data(std::string("1"))}}),
                                           noticeTake("e", kNoticeRecipe, {})};
    auto ids = [](const std::vector<ShelfNotice>& v) {
        std::vector<std::string> out;
        for (const auto& n : v) out.push_back(n.id);
        return out;
    };
    // The update pu is hidden because its take names no recipe. The removed notice e shows even
    // though its take holds nothing to put back.
    EXPECT_EQ(ids(NoticeBox::visible(stored, takes, {kNoticeRecipe})), (std::vector<std::string>{"u", "r", "e"}));
    // The recipe was deleted: its update is hidden, its removed notice still shows.
    EXPECT_EQ(ids(NoticeBox::visible(stored, takes, {})), (std::vector<std::string>{"r", "e"}));

    // Putting back needs everything at once: a removed notice, a take of the same vennick, a
    // recipe that still exists and a before map with content. Each check after this one takes away
    // a single condition.
    EXPECT_TRUE(NoticeBox::canPutBack(stored[1].notice, takes, {kNoticeRecipe}));
    EXPECT_FALSE(NoticeBox::canPutBack(stored[1].notice, takes, {}));
    EXPECT_FALSE(NoticeBox::canPutBack(stored[0].notice, takes, {kNoticeRecipe}));
    EXPECT_FALSE(NoticeBox::canPutBack(stored[3].notice, takes, {kNoticeRecipe})); // empty before
    EXPECT_FALSE(NoticeBox::canPutBack(notice("x", K::removed, "unknown", 1), takes, {kNoticeRecipe}));
}

TEST(ShareDigest, FNVVectorsAndWhatEntersTheDigest) {
    // With no input bytes FNV-1a returns its starting value, which is why the same string comes
    // back below as the digest of an unwritable value.
    EXPECT_EQ(support::lowerHex(support::fnv1a64("")), "cbf29ce484222325");
    EXPECT_EQ(support::lowerHex(support::fnv1a64("a")), "af63dc4c8601ec8c");
    EXPECT_EQ(support::lowerHex(support::fnv1a64("foobar")), "85944171f73967e8");
    // The hex text has no leading zeros, so a digest can be shorter than sixteen characters and
    // must not be treated as fixed width.
    EXPECT_EQ(support::lowerHex(0), "0");
    EXPECT_EQ(support::lowerHex(0x0fu), "f");
    // A value that cannot be written hashes nothing.
    EXPECT_EQ(ShareDigest::of(JSONValue(std::numeric_limits<double>::infinity())), "cbf29ce484222325");
    // The hash covers the JSON text, quotes included, with the slash left unescaped. Escaping it,
    // as the request bodies do, would change the digest.
    EXPECT_EQ(ShareDigest::of(JSONValue("a/b")), support::lowerHex(support::fnv1a64("\"a/b\"")));

    SharedSetup setup =
        SharedSetup::make("Night", "For late work", {"audio", "keys"}, {SharedGear("speaker", "Desk One")}, {}, {});
    setup.settings["audio"] = JSONValue(support::JSONObject{});
    const std::string digest = ShareDigest::of(setup);
    SharedSetup renamed = setup;
    // Title, line and typing language stay out of the digest, so rewording a setup does not make
    // it count as different.
    renamed.title = "Day";
    renamed.line = "Another line";
    renamed.typingLanguage = SharedTypingLanguage{};
    EXPECT_EQ(ShareDigest::of(renamed), digest);
    SharedSetup otherGear = setup;
    // Gear and the order of the parts do enter the digest; swapping two parts without adding or
    // removing one is enough to change it.
    otherGear.gear[0].model = "Desk Two";
    EXPECT_NE(ShareDigest::of(otherGear), digest);
    SharedSetup otherOrder = setup;
    otherOrder.parts = {"keys", "audio"};
    EXPECT_NE(ShareDigest::of(otherOrder), digest);
}

TEST(ShareFields, HandleTitleAndLine) {
    EXPECT_EQ(ShareFields::normalizedHandle(" Night.Owl_7 "), "night.owl_7");
    // The raw text has spaces and capitals, which the letter rule would refuse, so handleProblem
    // must normalise before it judges.
    EXPECT_EQ(ShareFields::handleProblem(" Night.Owl_7 "), std::nullopt);
    const std::string length = "A handle has 3 to 20 characters.";
    const std::string letters = "Use only letters a to z, numbers, dots and underscores.";
    // Length is judged before letters: 21 hyphens break both rules and get the length message.
    // Normalising does not strip a line break, so "night\n" is refused for its letters instead of
    // passing as "night".
    const std::vector<std::pair<std::string, std::optional<std::string>>> handles = {
        {"ab", length},
        {"abc", std::nullopt},
        {"night-owl", letters},
        {"night owl", letters},
        {std::string(20, 'a'), std::nullopt},
        {std::string(21, '-'), length},
        {"night\n", letters},
        {"café", letters},
    };
    for (const auto& [text, want] : handles) EXPECT_EQ(ShareFields::handleProblem(text), want) << text;

    // Text that is blank after trimming gets its own sentence rather than a count of 0.
    EXPECT_EQ(ShareFields::titleProblem(" \n\t "), "Give it a title.");
    // The raw text has 63 characters, but the three leading spaces are trimmed before counting,
    // leaving exactly the limit of 60.
    EXPECT_EQ(ShareFields::titleProblem("   " + std::string(60, 'a')), std::nullopt);
    EXPECT_EQ(ShareFields::titleProblem(std::string(61, 'a')), "The title must be 1 to 60 characters (it has 61).");
    std::string emoji;
    // Counting code points would give 31 and pass; counting UTF-16 units gives 31 x 2 = 62, over
    // the limit.
    for (int i = 0; i < 31; ++i) emoji += "🍔"; // U+1F354, two UTF-16 units each
    EXPECT_EQ(ShareFields::titleProblem(emoji), "The title must be 1 to 60 characters (it has 62).");
    EXPECT_EQ(ShareFields::lineProblem("\n"), "Say in one line what it is for.");
    // The trailing line break is trimmed before counting, so 161 raw characters become an allowed
    // 160.
    EXPECT_EQ(ShareFields::lineProblem(std::string(160, 'x') + "\n"), std::nullopt);
    EXPECT_EQ(ShareFields::lineProblem(std::string(161, 'x')), "The line must be 1 to 160 characters (it has 161).");
}
