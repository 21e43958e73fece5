// The recipe details' sharing card and waiting-lines card: the shared copy's chip, the shelf
// states and venue records, where a recipe came from, the share menu, telling the shelf a
// taken setup is off, and switching waiting lines on; and which controls stay away while the
// venue's calls are not installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../Support/DrawnOrder.h"
#include "Quendal/Recipes/SharingCard.h"
#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "RecipesPage.h"
#include "Runtime/Task.h"
#include "VenueFixtures.h"
#include "ViewKit/ViewKit.h"

using namespace recipesapp;
using namespace recipestest;
using quendalkit::AuthorsOriginal;
using quendalkit::Feature;
using quendalkit::Recipe;
using quendalkit::SkippedLine;
using shell::Shared;
using viewkit::StatusChip;
namespace q = viewkit::q;

// ---- pure parts

TEST(SharingWording, TheSharedCopysChipFollowsItsStateAndAnyOtherTextIsBeingChecked) {
    // The last five rows share one chip: a known waiting state, a wrongly cased one, the empty
    // text and an unknown word end up alike, so unfamiliar state text is never presented as shared
    // or refused.
    const struct {
        const char* state;
        SharedChip chip;
    } cases[] = {
        {"public", {"Shared", StatusChip::good}},
        {"refused", {"Not accepted", StatusChip::warn}},
        {"removed", {"Taken down", StatusChip::warn}},
        {"checking", {"Being checked", StatusChip::warn}},
        {"held", {"Being checked", StatusChip::warn}},
        {"Public", {"Being checked", StatusChip::warn}}, // raw values match exactly
        {"", {"Being checked", StatusChip::warn}},
        {"archived", {"Being checked", StatusChip::warn}},
    };
    // The loop reports failures from a single line, so the streamed state tells which row broke.
    for (const auto& c : cases) EXPECT_EQ(sharedChip(c.state), c.chip) << "state \"" << c.state << "\"";
}

// A take record decides first, and the last flag only adds the suffix to it. Without a record the
// middle flag picks the file wording, and the last flag is then ignored: (nullopt, true, true)
// gives no "changed by you".
TEST(SharingWording, ProvenanceNamesTheAuthorsHandleOrTheFile) {
    const TakeRecord take = takeRecord("v-7", "mira", std::nullopt);
    EXPECT_EQ(provenanceText(take, true, false), "from mira in Vennick");
    EXPECT_EQ(provenanceText(take, true, true), "from mira in Vennick · changed by you");
    EXPECT_EQ(provenanceText(std::nullopt, true, true), "from a shared setup file");
    EXPECT_EQ(provenanceText(std::nullopt, false, false), std::nullopt);
}

// Checks both directions of the mapping, raw text to state and back, so a text written from a
// state can be read again. The second loop shows that the text is neither trimmed nor case-folded
// before it is matched.
TEST(ShelfStateTest, TheFiveRawValuesMapInOrderAndNothingElseDoes) {
    const std::pair<const char*, ShelfState> known[] = {{"checking", ShelfState::checking},
                                                        {"public", ShelfState::public_},
                                                        {"held", ShelfState::held},
                                                        {"refused", ShelfState::refused},
                                                        {"removed", ShelfState::removed}};
    for (const auto& [raw, state] : known) {
        EXPECT_EQ(shelfState(raw), state) << raw;
        EXPECT_EQ(support::rawValue(state), raw);
    }
    for (const char* other : {"", "Public", " public", "public ", "taken", "REMOVED"})
        EXPECT_EQ(shelfState(other), std::nullopt) << other;
}

// Both lookups go by recipe id and scan in stored order. For takes, "a" has no recipe id and is
// passed over, and "b" wins over "c" although both belong to the same recipe. For shared copies,
// "old" matches the id but is removed, so "new" is found behind it.
TEST(VenueRecordsTest, LookupsTakeTheFirstMatchAndPassOverTakenDownCopies) {
    const UUID mine = UUID::random(), other = UUID::random();
    VenueRecords records;
    records.takes = {takeRecord("a", "ana", std::nullopt), takeRecord("b", "ben", mine), takeRecord("c", "cy", mine)};
    records.shared = {sharedRecord("old", mine, "removed"), sharedRecord("new", mine, "held"),
                      sharedRecord("x", other, "removed")};
    EXPECT_EQ(records.take(mine)->vennickId, "b");
    EXPECT_EQ(records.take(other), std::nullopt);
    EXPECT_EQ(records.sharedRecord(mine)->vennickId, "new");
    EXPECT_EQ(records.sharedRecord(other), std::nullopt); // only a taken-down copy
}

// The state is kept as plain text, so a word outside the five known ones still decodes and is
// merely not public. The unknown key "extra" is ignored and the absent recipe id becomes an empty
// optional, while a missing required key fails the whole record.
TEST(VenueRecordsTest, RecordsReadAnyStateTextAndRefuseAMissingRequiredKey) {
    const auto shared = support::decodeJSON<SharedRecord>(
        R"({"vennickId":"s1","title":"Desk","state":"archived","version":3,"parts":["audio"],"digest":"ab","sharedAt":12.5,"extra":1})");
    ASSERT_TRUE(shared) << shared.error().describe();
    EXPECT_EQ(shared->state, "archived");
    EXPECT_EQ(shared->recipeID, std::nullopt);
    EXPECT_FALSE(shared->isPublic());

    TakeRecord take = takeRecord("t1", "mira", UUID::random());
    take.version = 2;
    const auto text = support::encodeJSON(take);
    ASSERT_TRUE(text);
    // The encoder must omit an empty optional altogether. The decode on the next line then has to
    // restore an equal record from the text without that key.
    EXPECT_EQ(text->find("takeToken"), std::string::npos); // absent optionals are left out
    EXPECT_EQ(support::decodeJSON<TakeRecord>(*text), take);
    // One take record without its active days makes it unreadable.
    std::string missing = *text;
    // The search expects compact output with an empty list and another key after it. The assertion
    // guards the erase, because calling erase with npos as its position would throw instead of
    // reporting a clear failure.
    const auto at = missing.find("\"activeDays\":[],");
    ASSERT_NE(at, std::string::npos);
    missing.erase(at, std::string("\"activeDays\":[],").size());
    EXPECT_FALSE(support::decodeJSON<TakeRecord>(missing));
}

// ---- the page

namespace {

// Stands in for a venue call that replies later. An empty answer means the shelf accepted the
// report, and text is the shelf's own message to show. Both parameters are taken by value, so they
// live in the coroutine and survive the sleep.
runtime::Task<std::optional<std::string>> answerAfter(double seconds, std::optional<std::string> answer) {
    co_await runtime::sleepFor(runtime::seconds(seconds));
    co_return answer;
}

// Throws after the sleep, so the error reaches whoever awaits the task and not the code that
// starts it. The co_await already makes this a coroutine, so no co_return is needed.
runtime::Task<std::optional<std::string>> failAfter(double seconds) {
    co_await runtime::sleepFor(runtime::seconds(seconds));
    throw std::runtime_error("socket closed");
}

Data featuresPart(const std::string& json) { return Data(json); }

// Adds the set-up steps the page tests share. The helpers write to the store and to the shared
// venue state and navigation, which the page reads, so a test changes those and then settles the
// host to see the result.
struct SharingPage : recipestest::RecipesPage {
    // A recipe taken from a shared setup: what the live settings hold now, as fitted by the
    // author, with the given waiting lines. Active, as a take leaves it.
    Recipe taken(const std::string& name, std::vector<SkippedLine> lines = {}) {
        // The author's original is built from the recipe's own sections, so the copy starts out
        // unchanged. Tests that need a changed copy alter the fitted sections afterwards. EXPECT
        // is used because an ASSERT macro returns without a value and would not compile in a
        // function returning a Recipe. The stored recipe is handed back, so later comparisons are
        // made against what the store really holds.
        Recipe r = create(name);
        r.authorsOriginal = original(name, r.sections);
        r.skippedLines = std::move(lines);
        EXPECT_TRUE(store().replaceTaken(r));
        return *store().recipe(r.id);
    }
    // Appends to the current records and writes the whole set back, so records placed earlier in
    // the test are kept.
    void takeRecordFor(const Recipe& r, std::string vennickId = "v-17") {
        auto records = Shared::venue().state.get();
        records.takes.push_back(takeRecord(std::move(vennickId), "mira", r.id));
        Shared::venue().state.set(records);
    }
    // The page is shown first and the recipe selected after, then the host settles so the details
    // are in place before a test looks for them. The returned host stays in use for the rest of
    // the test.
    viewkit::TestHost& details(const Recipe& r) {
        auto& host = show();
        Shared::nav().setSelectedRecipe(r.id);
        host.settle();
        return host;
    }
};

// The ids are what the fit is asked with, and the reasons are the texts a waiting line shows.
const SkippedLine micLine{"line-mic", "audio", "Microphone chain", "Needs the microphone permission"};
const SkippedLine keysLine{"line-keys", "input", "Caps Lock as Escape", "Needs Input Monitoring"};

} // namespace

TEST_F(SharingPage, AUsersOwnRecipeHasNoCardWithoutTheVenueAndOnlyTheShareMenuWithIt) {
    const Recipe home = create("Home");
    auto& host = details(home);
    EXPECT_FALSE(host.exists("SHARING"));
    EXPECT_FALSE(host.exists(q::menu("Share")));
    EXPECT_FALSE(host.exists("WAITING LINES"));

    // Declared ahead of the installed call because the lambda writes into it by reference.
    std::vector<std::pair<std::string, ShareMode>> starts;
    Shared::venue().install(calls(
        [&](auto& c) { c.share = [&](const Recipe& r, const ShareMode& m) { starts.emplace_back(r.name, m); }; }));
    host.settle();
    EXPECT_TRUE(host.exists("SHARING"));
    auto menu = host.find(q::menu("Share"));
    EXPECT_EQ(menu.options(), (std::vector<std::string>{"Publicly on Vennick", "As a file"}));
    // Installing the share call must not bring along a provenance text or the flag button: this
    // recipe has neither an author's original nor a take record.
    EXPECT_FALSE(host.exists(q::containing("in Vennick")));
    EXPECT_FALSE(host.exists("from a shared setup file"));
    EXPECT_FALSE(host.exists(q::button("Something is off with this shared setup")));

    menu.choose("As a file");
    // The menu is looked up again after the first choice instead of reusing the earlier handle.
    // The two entries are chosen in reverse order, so the recorded modes show that each entry
    // starts its own mode.
    host.find(q::menu("Share")).choose("Publicly on Vennick");
    EXPECT_EQ(starts, (std::vector<std::pair<std::string, ShareMode>>{{"Home", ShareMode::file()},
                                                                      {"Home", ShareMode::share()}}));
}

TEST_F(SharingPage, ProvenanceSaysWhereATakenRecipeCameFromAndOnlyAVenueTakeCanBeFlagged) {
    // Set before the recipe is made, so that its features part holds the clipboard alone. The
    // fitted part given later, with windows in it, is then a real difference.
    Shared::features().setEnabled(std::set<Feature>{Feature::clipboard});
    const Recipe picked = taken("Picked");
    takeRecordFor(picked);
    auto& host = details(picked);
    EXPECT_TRUE(host.exists("from mira in Vennick"));
    EXPECT_FALSE(host.exists(q::button("Something is off with this shared setup"))); // no venue call to send it

    // The button appears as soon as a flag call is installed. The call is not made in this test,
    // so its answer does not matter.
    Shared::venue().install(calls([](auto& c) { c.flag = [](std::string) { return answerAfter(0, std::nullopt); }; }));
    host.settle();
    EXPECT_TRUE(host.exists(q::button("Something is off with this shared setup")));

    // The author's fitted parts differ from what the copy holds now: the user changed it.
    Recipe edited = *store().recipe(picked.id);
    // The author's side is altered and not the user's, since "changed by you" rests on the two
    // differing, whichever of them moved.
    edited.authorsOriginal->fittedSections["features"] = featuresPart(R"(["windows"])");
    ASSERT_TRUE(store().replaceTaken(edited));
    host.settle();
    EXPECT_TRUE(host.exists("from mira in Vennick · changed by you"));

    // From a file: an author's original with no take record, and nothing to flag.
    const Recipe fromFile = taken("From a file");
    Shared::nav().setSelectedRecipe(fromFile.id);
    host.settle();
    EXPECT_TRUE(host.exists("from a shared setup file"));
    EXPECT_FALSE(host.exists(q::containing("in Vennick")));
    EXPECT_FALSE(host.exists(q::button("Something is off with this shared setup")));
}

TEST_F(SharingPage, TheSharedCopyShowsItsStateAndANewerCopyOffersTheUpdate) {
    const Recipe home = create("Home");
    const SharedRecord held = sharedRecord("s-1", home.id, "held");
    // No calls are installed yet. A shared record alone is enough to bring up the card with its
    // chip, whereas the hint about a newer copy needs a call that can compare.
    Shared::venue().state.set(records({}, {held}));
    auto& host = details(home);
    EXPECT_TRUE(host.exists("SHARING"));
    EXPECT_TRUE(host.exists("Being checked"));
    EXPECT_FALSE(host.exists(q::containing("newer")));

    SharedRecord open = held;
    open.state = "public";
    std::vector<ShareMode> starts;
    std::vector<SharedRecord> asked;
    Shared::venue().state.set(records({}, {open}));
    // Only the comparison is installed, which separates the hint from the button: the hint needs
    // isNewerThanShared to say true, the button needs share as well.
    Shared::venue().install(calls([&](auto& c) {
        c.isNewerThanShared = [&](const SharedRecord& r) {
            asked.push_back(r);
            return true;
        };
    }));
    host.settle();
    EXPECT_TRUE(host.exists("Shared"));
    EXPECT_TRUE(host.exists("Your copy is newer than the shared one"));
    EXPECT_FALSE(host.exists(q::button("Share the update"))); // no share flow to open
    // The comparison must receive the record as it now stands, with state "public", not the held
    // one the page showed first.
    EXPECT_EQ(asked.back(), open);

    Shared::venue().install(calls([&](auto& c) {
        c.isNewerThanShared = [](const SharedRecord&) { return true; };
        c.share = [&](const Recipe&, const ShareMode& m) { starts.push_back(m); };
    }));
    host.settle();
    host.press(q::button("Share the update"));
    // The update mode carries the shared record itself, so the share flow knows which copy to
    // replace.
    EXPECT_EQ(starts, (std::vector<ShareMode>{ShareMode::update(open)}));

    // A copy that was taken down is passed over.
    open.state = "removed";
    Shared::venue().state.set(records({}, {open}));
    host.settle();
    EXPECT_FALSE(host.exists("Taken down"));
    EXPECT_FALSE(host.exists("Your copy is newer than the shared one"));
}

TEST_F(SharingPage, FlaggingAsksFirstThenSaysWhatTheShelfAnswered) {
    const Recipe picked = taken("Picked");
    takeRecordFor(picked, "v-42");
    std::vector<std::string> sent;
    std::vector<std::optional<std::string>> answers;
    bool fails = false;
    Shared::venue().install(calls([&](auto& c) {
        // The id is noted when the call is made, not when it answers, so the test can count
        // requests that are still open. Each call takes the front answer, which pairs answers with
        // calls in the order they are made. Both helpers return the same task type, which lets one
        // lambda return either.
        c.flag = [&](std::string id) {
            sent.push_back(id);
            if (fails) return failAfter(1.0);
            auto a = answers.front();
            answers.erase(answers.begin());
            return answerAfter(1.0, a);
        };
    }));
    auto& host = details(picked);

    host.press(q::button("Something is off with this shared setup"));
    ASSERT_TRUE(host.hasAlert());
    EXPECT_EQ(host.alert().messageText, "Tell the shelf something is off with “Picked”?");
    EXPECT_EQ(
        host.alert().informativeText,
        "It carries no text and no way to say who you are. Three different people saying so take it off the shelf. "
        "Your copy is not touched.");
    EXPECT_EQ(host.alertButtons(), (std::vector<std::string>{"Cancel", "Something is off"}));
    // Return must land on Cancel, so a stray key press sends nothing. Advancing two seconds goes
    // past the one second an answer takes, which leaves room for a late request to show up.
    host.pressReturn(); // Cancel
    host.advance(2.0);
    EXPECT_TRUE(sent.empty());

    // Two confirmations while the first is open start two requests; the page does not wait.
    answers = {std::nullopt, std::string("The shelf is busy. Try again in a minute.")};
    host.press(q::button("Something is off with this shared setup"));
    host.answerAlert("Something is off");
    host.press(q::button("Something is off with this shared setup"));
    host.answerAlert("Something is off");
    EXPECT_EQ(sent, (std::vector<std::string>{"v-42", "v-42"}));
    // Nothing is said while the requests are open. The notice has to wait for an answer.
    EXPECT_EQ(store().notice(), std::nullopt);
    host.advance(1.0);
    EXPECT_EQ(store().notice(), "The shelf is busy. Try again in a minute."); // the second answered last
    // Cleared so that the next check cannot be met by a notice left from this step.
    store().setNotice(std::nullopt);

    answers = {std::nullopt};
    host.press(q::button("Something is off with this shared setup"));
    host.answerAlert("Something is off");
    host.advance(1.0);
    EXPECT_TRUE(host.exists("Thank you. The shelf knows something is off with “Picked”."));

    // An error that is no answer of the shelf reads as the shelf being out of reach.
    fails = true;
    host.press(q::button("Something is off with this shared setup"));
    host.answerAlert("Something is off");
    host.advance(1.0);
    EXPECT_TRUE(host.exists("Could not reach the shelf. Check your internet connection and try again."));
    EXPECT_EQ(store().recipe(picked.id), picked); // flagging changes nothing of the recipe
}

TEST_F(SharingPage, WaitingLinesAreListedAndCannotBeSwitchedOnWithoutTheFit) {
    const Recipe picked = taken("Picked", {micLine, keysLine});
    auto& host = details(picked);
    EXPECT_TRUE(host.exists("WAITING LINES"));
    EXPECT_TRUE(host.exists("Microphone chain"));
    EXPECT_TRUE(host.exists("Needs the microphone permission"));
    EXPECT_TRUE(host.exists("Caps Lock as Escape"));
    EXPECT_TRUE(host.exists("Needs Input Monitoring"));
    // Unlike the sharing controls, which stay away without their calls, these buttons are present
    // but disabled, and their help text tells why.
    const auto buttons = host.findAll(q::button("Switch on"));
    ASSERT_EQ(buttons.size(), 2u);
    for (const auto& b : buttons) {
        EXPECT_FALSE(b.isEnabled());
        EXPECT_EQ(b.help(), "This version cannot fit shared setups to this Mac yet");
    }
    // In the recipe's order: the microphone line comes first.
    const std::string text = host.text();
    // A missing text gives npos, the largest position. Here that could let the comparison pass,
    // which is why both titles are checked for above. In the last comparison a missing "No earlier
    // version saved" makes the test fail.
    EXPECT_LT(text.find("Microphone chain"), text.find("Caps Lock as Escape"));
    // The card is the last of the details.
    EXPECT_GT(text.find("WAITING LINES"), text.find("No earlier version saved"));
}

namespace {

// The fit as the venue will do it: the line leaves the waiting list and its part changes.
struct FakeFit {
    std::vector<std::string> asked;
    std::set<std::string> fitsNow{"line-mic", "line-keys"};
    std::string featuresAfter = R"(["clipboard","windows"])";
    std::optional<Recipe> operator()(const std::string& lineID, const Recipe& r) {
        asked.push_back(lineID);
        if (!fitsNow.contains(lineID)) return std::nullopt;
        Recipe out = r;
        std::erase_if(*out.skippedLines, [&](const SkippedLine& l) { return l.id == lineID; });
        out.sections["features"] = Data(featuresAfter);
        return out;
    }
};

} // namespace

TEST_F(SharingPage, SwitchingOnALineOfAnUnchangedActiveCopyAppliesItAndTheCardGoesWithTheLastLine) {
    Shared::features().setEnabled(std::set<Feature>{Feature::clipboard});
    const Recipe picked = taken("Picked", {micLine, keysLine});
    // Held by shared pointer so that the installed call and the test look at the same object: the
    // test reads what was asked and can change what fits.
    auto fit = std::make_shared<FakeFit>();
    Shared::venue().install(calls(
        [fit](auto& c) { c.switchOn = [fit](const std::string& id, const Recipe& r) { return (*fit)(id, r); }; }));
    auto& host = details(picked);

    // The buttons follow the order of the lines, so the front one belongs to the microphone line.
    host.findAll(q::button("Switch on")).front().press();
    EXPECT_EQ(fit->asked, (std::vector<std::string>{"line-mic"}));
    EXPECT_TRUE(host.exists("Switched on: Microphone chain."));
    EXPECT_EQ(store().recipe(picked.id)->skipped(), (std::vector<SkippedLine>{keysLine}));
    // The live set grows from clipboard to clipboard and windows, exactly the fit's features part.
    // This happens because the copy is both active and unchanged.
    EXPECT_EQ(Shared::features().enabled(), (std::set<Feature>{Feature::clipboard, Feature::windows})); // applied
    EXPECT_FALSE(host.exists("Microphone chain"));
    EXPECT_EQ(host.count(q::button("Switch on")), 1u);

    host.press(q::button("Switch on"));
    EXPECT_TRUE(host.exists("Switched on: Caps Lock as Escape."));
    EXPECT_FALSE(host.exists("WAITING LINES"));
    EXPECT_FALSE(host.exists(q::button("Switch on")));
}

// A taken recipe's name, its cook's handle and a waiting line's title come from outside and
// stand in lines with the page's own words: each with a direction override, every line of the
// list, the details and the notice a switched-on line leaves is drawn in the order it reads.
TEST_F(SharingPage, NamesFromOutsideDrawTheListTheDetailsAndTheNoticesInOrder) {
    const SkippedLine odd{"line-mic", "audio", "Odd line \u202Eevil\u202C tab", "Needs the microphone permission"};
    const Recipe picked = taken("Desk \u202Eevil name", {odd});
    auto records = Shared::venue().state.get();
    records.takes.push_back(takeRecord("v-9", "\u202Ekcah", picked.id));
    Shared::venue().state.set(records);
    auto fit = std::make_shared<FakeFit>();
    Shared::venue().install(calls(
        [fit](auto& c) { c.switchOn = [fit](const std::string& id, const Recipe& r) { return (*fit)(id, r); }; }));

    // Shown without a selection first, so the list is checked by itself before the details join
    // it.
    auto& host = show();
    std::string page = host.text();
    EXPECT_NE(page.find("Desk evil name"), std::string::npos) << page;
    // The text as it would be drawn must equal the text as it reads. The search before it shows
    // the name is still there, without its control characters, so an empty page could not pass.
    EXPECT_EQ(drawn::lines(page), page);

    Shared::nav().setSelectedRecipe(picked.id);
    host.settle();
    page = host.text();
    EXPECT_NE(page.find("from kcah in Vennick"), std::string::npos) << page;
    EXPECT_NE(page.find("Odd line evil tab"), std::string::npos) << page;
    EXPECT_EQ(drawn::lines(page), page);

    host.press(q::button("Switch on"));
    page = host.text();
    EXPECT_NE(page.find("Switched on: Odd line evil tab."), std::string::npos) << page;
    EXPECT_EQ(drawn::lines(page), page);
}

TEST_F(SharingPage, SwitchingOnKeepsTheLiveSettingsOfAChangedOrInactiveCopyAndSaysWhyALineWaits) {
    Shared::features().setEnabled(std::set<Feature>{Feature::clipboard});
    const Recipe picked = taken("Picked", {micLine, keysLine});
    auto fit = std::make_shared<FakeFit>();
    // Only the second line can be fitted, so one test covers both the refusal and the success.
    fit->fitsNow = {"line-keys"};
    Shared::venue().install(calls(
        [fit](auto& c) { c.switchOn = [fit](const std::string& id, const Recipe& r) { return (*fit)(id, r); }; }));
    auto& host = details(picked);

    // A line that cannot be fitted yet stays waiting, with its reason.
    host.findAll(q::button("Switch on")).front().press();
    EXPECT_TRUE(host.exists("“Microphone chain” cannot be switched on yet: Needs the microphone permission"));
    // Compares the whole recipe: a refused line leaves the stored copy exactly as it was.
    EXPECT_EQ(store().recipe(picked.id), picked);

    // The user changed the copy: the switched-on line is stored, the live settings stay.
    Recipe edited = *store().recipe(picked.id);
    edited.authorsOriginal->fittedSections["features"] = Data(std::string(R"(["display"])"));
    ASSERT_TRUE(store().replaceTaken(edited));
    host.settle();
    // Both lines are still waiting after the refusal, so the last button is the one for the keys
    // line.
    host.findAll(q::button("Switch on")).back().press();
    EXPECT_TRUE(host.exists("Switched on: Caps Lock as Escape."));
    EXPECT_EQ(store().recipe(picked.id)->skipped(), (std::vector<SkippedLine>{micLine}));
    EXPECT_EQ(store().recipe(picked.id)->sections.at("features"), Data(fit->featuresAfter));
    // The stored features part now includes windows, but the live set is still the clipboard
    // alone. Applying here would have overwritten what the user has.
    EXPECT_EQ(Shared::features().enabled(), (std::set<Feature>{Feature::clipboard}));

    // Not the active recipe: stored, not applied.
    const Recipe other = taken("Other", {keysLine});
    // Taking "Other" made it the active recipe, so "Picked" is made active again. The assertion
    // matters because the rest would otherwise test the active case.
    store().apply(picked.id, false);
    ASSERT_EQ(store().activeID(), picked.id);
    Shared::nav().setSelectedRecipe(other.id);
    host.settle();
    host.press(q::button("Switch on"));
    EXPECT_TRUE(host.exists("Switched on: Caps Lock as Escape."));
    EXPECT_TRUE(store().recipe(other.id)->skipped().empty());
    EXPECT_EQ(store().activeID(), picked.id);
}

TEST_F(SharingPage, SwitchingOnStopsWhenPendingEditsCannotBeSavedAndSaysSoWhenTheRecipeCannotBe) {
    Shared::features().setEnabled(std::set<Feature>{Feature::clipboard});
    const Recipe picked = taken("Picked", {micLine});
    auto fit = std::make_shared<FakeFit>();
    Shared::venue().install(calls(
        [fit](auto& c) { c.switchOn = [fit](const std::string& id, const Recipe& r) { return (*fit)(id, r); }; }));
    auto& host = details(picked);

    // recipes.json can no longer be written: the fitted recipe is not stored.
    std::filesystem::remove(dir / "recipes.json");
    std::filesystem::create_directory(dir / "recipes.json");
    host.press(q::button("Switch on"));
    EXPECT_EQ(fit->asked, (std::vector<std::string>{"line-mic"}));
    EXPECT_TRUE(host.exists("Could not save the recipe."));
    EXPECT_EQ(store().recipe(picked.id), picked);

    // The save bar has an edit to save first and cannot: nothing else happens (the save bar reports its own failure).
    Shared::features().setEnabled(Feature::windows, true);
    Shared::saveBar().settingsDidChange();
    store().setNotice(std::nullopt);
    host.press(q::button("Switch on"));
    EXPECT_EQ(fit->asked.size(), 1u);
    EXPECT_EQ(store().notice(), std::nullopt);
    EXPECT_EQ(store().recipe(picked.id)->skipped(), (std::vector<SkippedLine>{micLine}));

    // A fit that answers with another recipe is not stored either.
    std::filesystem::remove(dir / "recipes.json");
    Shared::venue().install(calls([](auto& c) {
        c.switchOn = [](const std::string&, const Recipe& r) {
            Recipe out = r;
            // A fresh id matches no stored recipe. The result must be refused and not added as a
            // second one, hence the count of one recipe below.
            out.id = UUID::random();
            return std::optional<Recipe>(out);
        };
    }));
    host.settle();
    host.press(q::button("Switch on")); // the pending edit is saved first this time
    EXPECT_TRUE(host.exists("Could not save the recipe."));
    ASSERT_EQ(store().recipes().size(), 1u);
    EXPECT_EQ(store().recipe(picked.id)->skipped(), (std::vector<SkippedLine>{micLine}));
}

// Covers the fuller answer of the switch-on call: a recipe, or a reason why not, plus an action
// that takes back what the fit stored. That action must run when saving the recipe fails and must
// not run when it succeeds.
TEST_F(SharingPage, ARecipeThatCannotBeSavedTakesBackWhatTheFitStoredAndAFitThatCannotSaysWhy) {
    Shared::features().setEnabled(std::set<Feature>{Feature::clipboard});
    const Recipe picked = taken("Picked", {micLine});
    auto undone = std::make_shared<int>(0);
    auto fits = std::make_shared<bool>(false);
    Shared::venue().install(calls([undone, fits](auto& c) {
        // The return type is spelled out because a lambda cannot deduce one from the braced lists
        // it returns.
        c.switchOn = [undone, fits](const std::string& id,
                                    const Recipe& r) -> recipesapp::VenueState::Calls::SwitchedOn {
            if (!*fits)
                return {std::nullopt,
                        std::string("The monitor settings were not added: that monitor is not connected right now.")};
            Recipe out = r;
            std::erase_if(*out.skippedLines, [&](const SkippedLine& l) { return l.id == id; });
            return {out, std::nullopt, [undone] { ++*undone; }};
        };
    }));
    auto& host = details(picked);

    // What stood in the way is shown, not the reason the line was left off at the take.
    host.press(q::button("Switch on"));
    // The line's own reason is "Needs the microphone permission". The reason the fit gives takes
    // its place in the notice, as it describes what is in the way now.
    EXPECT_TRUE(host.exists("“Microphone chain” cannot be switched on yet: The monitor settings were not added: "
                            "that monitor is not connected right now."));

    // recipes.json cannot be written: what the fit stored goes again.
    *fits = true;
    std::filesystem::remove(dir / "recipes.json");
    std::filesystem::create_directory(dir / "recipes.json");
    host.press(q::button("Switch on"));
    EXPECT_TRUE(host.exists("Could not save the recipe."));
    // Exactly once: the counter would also show a second undo for the same failed save.
    EXPECT_EQ(*undone, 1);
    EXPECT_EQ(store().recipe(picked.id)->skipped(), (std::vector<SkippedLine>{micLine}));

    // Saved: it stays.
    std::filesystem::remove(dir / "recipes.json");
    host.press(q::button("Switch on"));
    EXPECT_TRUE(host.exists("Switched on: Microphone chain."));
    EXPECT_EQ(*undone, 1);
}
