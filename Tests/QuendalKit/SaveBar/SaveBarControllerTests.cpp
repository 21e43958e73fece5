// The save bar in virtual time over fake surfaces: edit tracking, the delayed write,
// banners, start-up parts and the draft file, failed writes, put back and copy.

#include "../RecipeStoreHarness.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Support/Files.h"

#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testing_support;
using quendalkit::PartKeys;
using quendalkit::SaveBarController;
using quendalkit::SaveBarDraft;
using quendalkit::SaveBarDraftStore;
using quendalkit::SaveBarSection;
using quendalkit::UUID;

namespace support {
// GoogleTest finds PrintTo through the namespace of its argument, so it must stand in support,
// beside Data. Failed comparisons then show the bytes as text.
void PrintTo(const Data& d, std::ostream* os) { *os << d.bytes; }
} // namespace support

namespace {

// The fake surfaces start out with these same values, so unless a test says otherwise the recipe,
// the applied parts and the live settings agree.
const Data kAudio = part(R"({"gain":1})");
const Data kWindows = part(R"({"snap":true})");

// One recipe, Desk, with an audio and a windows part. The input surface has no part in it, which
// the tests on adding parts rely on. Time moves only through advance(). bar is declared after h,
// so it is released first, while the store it was made with still exists.
struct SaveBar : ::testing::Test {
    Harness h;
    Recipe desk = recipeNamed("Desk", {{"audio", kAudio}, {"windows", kWindows}});
    std::shared_ptr<SaveBarController> bar;

    std::filesystem::path draftFile() const { return h.dir / "save-draft.json"; }

    // applied is what the store remembers as last applied. A part whose live value differs from it
    // becomes a startup part at start(), so a test gets one by passing another value here. Changes
    // to desk must come before this call, which seeds the store with a copy, and the test still
    // has to call start() itself.
    void open(PartMap applied = {{"audio", kAudio}, {"windows", kWindows}}) {
        h.seed({desk}, desk.id, std::move(applied));
        bar = SaveBarController::make(*h.store, nullptr, draftFile());
    }
    void advance(double s) { h.rt.advance(runtime::seconds(s)); }
    // Changes the live value and then tells the bar. Assigning to settings directly, as some tests
    // do, leaves the bar untold.
    void edit(std::shared_ptr<FakeSurface>& surface, std::string json) {
        surface->settings = part(std::move(json));
        bar->settingsDidChange();
    }
    // Reads the recipe from disk, so a match proves that the write took place. A missing part
    // gives empty Data; holds() is there to ask whether the part exists at all.
    Data stored(const std::string& key) const {
        auto r = h.onDisk().recipes.at(0);
        auto it = r.sections.find(key);
        return it == r.sections.end() ? Data() : it->second;
    }
    bool holds(const std::string& key) const { return h.onDisk().recipes.at(0).sections.contains(key); }
};

TEST_F(SaveBar, ThreeEditsOneSecondApartGiveOneWriteTwoSecondsAfterTheLast) {
    open();
    bar->start({});
    // Each edit starts the wait again. The edits fall at 0, 1 and 2 s, so the write is due at 4 s.
    // The clock stands at 3 s after the loop, then at 3.99 s with nothing written and at 4.01 s
    // with one write.
    int before = h.changes;
    for (int i = 2; i <= 4; ++i) {
        edit(h.audio, R"({"gain":)" + std::to_string(i) + "}");
        EXPECT_TRUE(bar->pending());
        advance(1.0);
    }
    EXPECT_EQ(h.changes, before); // 1 s after the third edit: still waiting
    advance(0.99);
    EXPECT_EQ(h.changes, before);
    advance(0.02);
    EXPECT_EQ(h.changes, before + 1);
    EXPECT_EQ(stored("audio"), part(R"({"gain":4})"));
    EXPECT_FALSE(bar->pending());
    EXPECT_TRUE(bar->edits().empty());
    // The write does not move the checkpoint: the section still shows as changed.
    EXPECT_EQ(bar->changedSections(), std::vector<std::string>{"audio"});
    EXPECT_TRUE(bar->hasSavedChanges());
    // With no further edit there is no second write.
    advance(10);
    EXPECT_EQ(h.changes, before + 1);
}

TEST_F(SaveBar, ARevertGivesNoWriteAndClearsAFailure) {
    open();
    bar->start({});
    {
        // The rename step fails for as long as this object lives, so leaving the block makes
        // writes work again.
        FaultAt fault("rename");
        edit(h.audio, R"({"gain":7})");
        advance(2.1);
    }
    EXPECT_TRUE(bar->saveFailed());
    EXPECT_FALSE(bar->pending());
    int before = h.changes;
    // The failed write left gain 1 in the recipe. The live value now equals it, so there is
    // nothing to save and the failure no longer stands for anything.
    edit(h.audio, R"({"gain":1})"); // back to what the recipe holds
    EXPECT_TRUE(bar->edits().empty());
    EXPECT_FALSE(bar->pending());
    EXPECT_FALSE(bar->saveFailed());
    advance(5);
    EXPECT_EQ(h.changes, before);
    EXPECT_EQ(stored("audio"), kAudio);
    // With nothing to write, flush counts as a success.
    EXPECT_TRUE(bar->flush());
}

TEST_F(SaveBar, SavedBannerGoesAfterFourSeconds) {
    open();
    bar->start({});
    edit(h.windows, R"({"snap":false})");
    advance(2.0);
    ASSERT_TRUE(bar->confirmation());
    EXPECT_EQ(bar->confirmation()->message, "Saved to Desk");
    // The banner of an automatic save offers no undo, so undoSave has nothing to run and answers
    // false.
    EXPECT_FALSE(bar->confirmation()->canUndo);
    EXPECT_FALSE(bar->undoSave());
    EXPECT_FALSE(bar->problem());
    // The banner came at 2 s and lasts four seconds: it is still there at 5.99 s and gone at 6.01
    // s.
    advance(3.99);
    EXPECT_TRUE(bar->confirmation());
    advance(0.02);
    EXPECT_FALSE(bar->confirmation());
}

TEST_F(SaveBar, ABannerGoesAtTheNextTrackedChange) {
    open();
    bar->start({});
    edit(h.windows, R"({"snap":false})");
    advance(2.0);
    auto first = bar->confirmation();
    ASSERT_TRUE(first);
    edit(h.audio, R"({"gain":3})");
    // The banner goes with the edit itself, before that edit has been written.
    EXPECT_FALSE(bar->confirmation());
    advance(2.0);
    ASSERT_TRUE(bar->confirmation());
    EXPECT_NE(bar->confirmation()->id, first->id); // the same text is a new banner
}

TEST_F(SaveBar, OnlyTheFirstChangingWriteOfAPeriodMakesThePreviousVersion) {
    open();
    bar->start({});
    edit(h.audio, R"({"gain":2})");
    advance(2.0);
    EXPECT_TRUE(bar->versionTaken());
    // The previous version holds what the recipe had before the first changing write of the
    // period, here gain 1. The second write leaves it alone; otherwise it would hold gain 2, a
    // value passed through on the way.
    auto first = h.onDisk().recipes.at(0).previous;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sections.at("audio"), kAudio);
    edit(h.audio, R"({"gain":3})");
    advance(2.0);
    EXPECT_EQ(stored("audio"), part(R"({"gain":3})"));
    EXPECT_EQ(h.onDisk().recipes.at(0).previous->sections.at("audio"), kAudio); // kept
    // Leaving ends the period: the checkpoint moves to the present settings and the next changing
    // write may take a version again. That version holds gain 3, the value the recipe had when the
    // new period began.
    bar->noteLeaving();
    EXPECT_FALSE(bar->versionTaken());
    EXPECT_TRUE(bar->changedSections().empty());
    edit(h.audio, R"({"gain":4})");
    advance(2.0);
    EXPECT_EQ(h.onDisk().recipes.at(0).previous->sections.at("audio"), part(R"({"gain":3})"));
}

TEST_F(SaveBar, AnEditOfAPartTheRecipeLacksIsListedButNotSaved) {
    open();
    bar->start({});
    // The recipe has no input part, so this edit shows up as changed and as unadded, but it starts
    // no delayed save.
    edit(h.input, R"({"rules":[1]})");
    EXPECT_EQ(bar->changedSections(), std::vector<std::string>{"input"});
    ASSERT_EQ(bar->unaddedSections().size(), 1u);
    EXPECT_TRUE(bar->edits().empty());
    EXPECT_FALSE(bar->pending());
    EXPECT_EQ(h.store->unaddedParts(), PartKeys{"input"});
    // Keeping it adds it whole.
    EXPECT_TRUE(bar->keepPart("input"));
    EXPECT_EQ(stored("input"), part(R"({"rules":[1]})"));
    EXPECT_TRUE(h.store->unaddedParts().empty());
}

TEST_F(SaveBar, WithNoActiveRecipeChangesOnlyFollowTheLiveSettings) {
    // No recipe id is given, so the store has recipes but none of them is active.
    h.seed({desk});
    bar = SaveBarController::make(*h.store, nullptr, draftFile());
    bar->start({});
    edit(h.audio, R"({"gain":9})");
    EXPECT_TRUE(bar->changedSections().empty());
    EXPECT_FALSE(bar->pending());
    EXPECT_EQ(bar->lastLive().at("audio"), part(R"({"gain":9})"));
    // There is no recipe to write into, so even a save asked for outright answers false.
    EXPECT_FALSE(bar->save());
}

TEST_F(SaveBar, AFailedWriteKeepsTheEditsAndFlushRetries) {
    open();
    bar->start({});
    {
        FaultAt fault("rename");
        edit(h.audio, R"({"gain":5})");
        advance(2.0);
        EXPECT_TRUE(bar->saveFailed());
        // No new try is scheduled after a failure. The edit stays listed, and a later flush is
        // what writes it.
        EXPECT_FALSE(bar->pending());
        EXPECT_EQ(bar->edits(), std::set<std::string>{"audio"});
        EXPECT_FALSE(bar->confirmation());
        EXPECT_FALSE(bar->flush());
        // The store will not replace live settings while an edit cannot be saved.
        EXPECT_EQ(h.store->apply(desk.id), std::vector<std::string>{std::string(RecipeStore::kRefusedToReplace)});
        bar->noteLeaving(); // keeps the old checkpoint and the edits
        EXPECT_EQ(bar->edits(), std::set<std::string>{"audio"});
        EXPECT_EQ(bar->checkpoint().at("audio"), kAudio);
    }
    EXPECT_EQ(stored("audio"), kAudio);
    // The fault ended with the block, so the same edit now gets through.
    EXPECT_TRUE(bar->flush());
    EXPECT_EQ(stored("audio"), part(R"({"gain":5})"));
    EXPECT_FALSE(bar->saveFailed());
    EXPECT_TRUE(bar->flush()); // nothing left
}

TEST_F(SaveBar, StartupPartsComeFromTheAppliedPartsAndAMatchingDraft) {
    // The part has to be in desk before open() seeds the store.
    Recipe withInput = desk;
    withInput.sections["input"] = part(R"({"rules":[]})");
    desk = withInput;
    // "windows" was applied differently; "input" is missing from the applied parts, and the draft holds it.
    SaveBarDraft draft{desk.id, {{"input", part(R"({"rules":[0]})")}, {"windows", part(R"({"snap":0})")}}, true};
    ASSERT_TRUE(SaveBarDraftStore(draftFile()).save(draft));
    open({{"audio", kAudio}, {"windows", part(R"({"snap":false})")}});
    bar->start({});
    // "input" has its baseline from the draft, [0], and the live value is []. "windows" has its
    // baseline from the applied parts, false, and the live value is true. Both differ, so both are
    // startup parts; audio equals its applied value and is not.
    EXPECT_EQ(bar->startupParts(), (std::set<std::string>{"input", "windows"}));
    EXPECT_EQ(bar->changedSections(), (std::vector<std::string>{"input", "windows"}));
    EXPECT_EQ(bar->checkpoint().at("windows"), part(R"({"snap":false})")); // the applied value wins
    // The draft is used once: start() leaves "null" in the file, so the next start does not read
    // it again.
    EXPECT_EQ(h.dir.read("save-draft.json"), "null");
    EXPECT_EQ(h.store->protectedStartupParts(), (PartKeys{"input", "windows"}));

    // Protected: a further edit of a startup part is not saved automatically.
    edit(h.windows, R"({"snap":1})");
    EXPECT_TRUE(bar->edits().empty());
    advance(3);
    EXPECT_EQ(stored("windows"), kWindows);
    // Changed back to its baseline, it stops being one.
    edit(h.windows, R"({"snap":false})");
    // "windows" equals its applied value again and drops out, while "input" still differs from its
    // baseline.
    EXPECT_EQ(bar->startupParts(), std::set<std::string>{"input"});
}

TEST_F(SaveBar, KeepingAStartupPartSavesItAndEndsItsProtection) {
    // "windows" already differed from the applied value at start.
    open({{"audio", kAudio}, {"windows", part(R"({"snap":false})")}});
    bar->start({});
    ASSERT_EQ(bar->startupParts(), std::set<std::string>{"windows"});
    // The part is saved at once, without the delay that edits have, and the store stops listing it
    // as protected.
    EXPECT_TRUE(bar->keepPart("windows"));
    EXPECT_EQ(stored("windows"), kWindows);
    EXPECT_TRUE(bar->startupParts().empty());
    EXPECT_TRUE(h.store->protectedStartupParts().empty());
    EXPECT_TRUE(bar->explicitParts().empty());
    // From now on its edits are saved like any other.
    edit(h.windows, R"({"snap":2})");
    EXPECT_TRUE(bar->pending());
    advance(2.0);
    EXPECT_EQ(stored("windows"), part(R"({"snap":2})"));
}

// The draft carries a random recipe id, so it cannot be Desk's. "input" is missing from the
// applied parts too, which leaves it without a baseline, and so it does not become a startup part.
TEST_F(SaveBar, AForeignDraftIsIgnoredButConsumed) {
    Recipe withInput = desk;
    withInput.sections["input"] = part(R"({"rules":[]})");
    desk = withInput;
    ASSERT_TRUE(SaveBarDraftStore(draftFile()).save(SaveBarDraft{UUID::random(), {{"input", part("[9]")}}, false}));
    open();
    bar->start({});
    EXPECT_TRUE(bar->startupParts().empty());
    EXPECT_TRUE(bar->changedSections().empty());
    EXPECT_EQ(h.dir.read("save-draft.json"), "null");
}

// The draft names no recipe and none is active, but that does not count as a match: the file keeps
// its bytes.
TEST_F(SaveBar, WithNoActiveRecipeTheDraftIsLeftAlone) {
    ASSERT_TRUE(SaveBarDraftStore(draftFile()).save(SaveBarDraft{std::nullopt, {{"input", part("[9]")}}, false}));
    std::string bytes = h.dir.read("save-draft.json");
    h.seed({desk});
    bar = SaveBarController::make(*h.store, nullptr, draftFile());
    bar->start({});
    EXPECT_EQ(h.dir.read("save-draft.json"), bytes);
}

TEST_F(SaveBar, AnUndecodableDraftIsSetAsideAndStartGoesOn) {
    h.dir.write("save-draft.json", R"({"baseline":{}})"); // no "landOnEdit"
    h.dir.write("save-draft.json.bad", "older");
    open({{"audio", kAudio}, {"windows", part(R"({"snap":false})")}});
    bar->start({});
    // The name ending in ".bad" is already taken, so the draft goes to the next one, ".bad-2",
    // with its bytes as they were.
    EXPECT_TRUE(h.dir.names().contains("save-draft.json.bad-2"));
    EXPECT_EQ(h.dir.read("save-draft.json.bad-2"), R"({"baseline":{}})");
    EXPECT_FALSE(h.dir.names().contains("save-draft.json"));
    // The applied parts alone are enough to find this one, so losing the draft does not stop the
    // start.
    EXPECT_EQ(bar->startupParts(), std::set<std::string>{"windows"});
}

TEST_F(SaveBar, ReplacingSettingsResetsTheCheckpoint) {
    open();
    bar->start({});
    edit(h.input, R"({"rules":[1]})");
    EXPECT_FALSE(bar->changedSections().empty());
    // The store calls this in the middle of apply(). The one section still listed is the edit of
    // input from before, which shows that the call to settingsDidChange changed nothing.
    h.store->onApplyRecipe = [&](const Recipe&, bool, bool) {
        bar->settingsDidChange(); // ignored while the store replaces settings
        EXPECT_TRUE(bar->changedSections().size() == 1);
    };
    EXPECT_TRUE(h.store->apply(desk.id).empty());
    EXPECT_TRUE(bar->changedSections().empty());
    EXPECT_TRUE(bar->startupParts().empty());
    // Desk has no input part, so applying it leaves [1] in place, and the new checkpoint takes
    // that live value. This is why input no longer shows as changed.
    EXPECT_EQ(bar->checkpoint().at("input"), part(R"({"rules":[1]})"));
}

TEST_F(SaveBar, TheHooksAnswerEmptyOnceTheControllerIsGone) {
    open();
    bar->start({});
    edit(h.audio, R"({"gain":2})");
    // Destroys the controller while a save is still waiting. The timer and the hooks it gave the
    // store outlive it and must not reach into it.
    bar.reset();
    advance(5); // the delayed save finds no controller
    EXPECT_EQ(stored("audio"), kAudio);
    // True means the store may go on replacing settings; a bar that is gone must not block it.
    EXPECT_TRUE(h.store->beforeReplacingSettings());
    EXPECT_TRUE(h.store->unaddedParts().empty());
    EXPECT_TRUE(h.store->protectedStartupParts().empty());
    // Nothing can add the part any more, so the answer is a failure and not a silent success.
    EXPECT_FALSE(h.store->addParts({"input"}));
}

// Two sections of one part: "gain" and "eq" of the fake audio part.
std::vector<SaveBarSection> twoAudioSections() {
    // Reads one key of the part as its own piece of JSON. A missing key gives "null", so that an
    // absent value can still be compared; no value at all means the part is not a JSON object. The
    // key is captured by value because the returned function outlives this call.
    auto slice = [](std::string key) {
        return [key](const Data& p) -> std::optional<Data> {
            auto tree = support::json::parse(p.view());
            if (!tree || !tree->object()) return std::nullopt;
            const auto* v = (*tree)[key];
            return Data(v ? support::json::encoded(*v, false) : std::string("null"));
        };
    };
    // Writes the source's key into the destination and leaves the destination's other keys alone.
    // A key the source lacks is erased, so putting a section back can also remove a key that was
    // not there before.
    auto copy = [](std::string key) {
        return [key](const Data& src, const Data& dst) -> std::optional<Data> {
            auto s = support::json::parse(src.view());
            auto d = support::json::parse(dst.view());
            if (!s || !d || !s->object() || !d->object()) return std::nullopt;
            if (const auto* v = (*s)[key]) {
                d->object()->set(key, *v);
            } else {
                d->object()->erase(key);
            }
            return Data(support::json::encoded(*d, false));
        };
    };
    // changedSections lists sections in this order, gain before eq, and not by the alphabet. The
    // two sections without functions of their own cover a whole part.
    return {SaveBarSection("audio.gain", "Gain", "audio", slice("gain"), copy("gain")),
            SaveBarSection("audio.eq", "Equalizer", "audio", slice("eq"), copy("eq")),
            SaveBarSection("windows", "Windows"), SaveBarSection("input", "Keys and mouse")};
}

// The shell looks at the settings after every change it sees, the save bar's own included: a
// look that finds nothing new keeps the banner and its Undo; a real change takes them away.
TEST_F(SaveBar, ALookThatFindsNoChangeKeepsTheBannerAndARealChangeTakesItAway) {
    // The recipe, the live settings and the applied parts must all hold both keys from the start.
    // If one differed, audio would be a startup part and its edits would not be saved
    // automatically.
    desk.sections["audio"] = part(R"({"eq":1,"gain":1})");
    h.audio->settings = part(R"({"eq":1,"gain":1})");
    open({{"audio", part(R"({"eq":1,"gain":1})")}, {"windows", kWindows}});
    bar->start(twoAudioSections());
    edit(h.audio, R"({"eq":2,"gain":5})");
    advance(2.0);
    bar->putBack("audio.eq");
    const auto banner = bar->confirmation();
    ASSERT_TRUE(banner && banner->canUndo);
    bar->settingsDidChange(); // the look after the put-back itself
    EXPECT_EQ(bar->confirmation(), banner);
    // The edit is in another section than the one put back; any real change ends the banner.
    edit(h.windows, R"({"snap":false})");
    EXPECT_FALSE(bar->confirmation());
    EXPECT_FALSE(bar->undoSave()) << "the Undo went with its banner";
}

TEST_F(SaveBar, PutBackRestoresOneSectionAndItsUndoRedoesTheEdit) {
    desk.sections["audio"] = part(R"({"eq":1,"gain":1})");
    h.audio->settings = part(R"({"eq":1,"gain":1})");
    open({{"audio", part(R"({"eq":1,"gain":1})")}, {"windows", kWindows}});
    bar->start(twoAudioSections());
    edit(h.audio, R"({"eq":2,"gain":5})");
    advance(2.0);
    EXPECT_EQ(stored("audio"), part(R"({"eq":2,"gain":5})"));
    EXPECT_EQ(bar->changedSections(), (std::vector<std::string>{"audio.gain", "audio.eq"}));

    // Both sections live in the audio part. Only eq goes back to its checkpoint value 1, while
    // gain keeps the edited 5, and the recipe is written at once.
    bar->putBack("audio.eq");
    EXPECT_EQ(*h.audio->settings, part(R"({"eq":1,"gain":5})")); // the gain keeps its live value
    EXPECT_EQ(stored("audio"), part(R"({"eq":1,"gain":5})"));
    ASSERT_TRUE(bar->confirmation());
    EXPECT_EQ(bar->confirmation()->message, "Equalizer put back");
    EXPECT_TRUE(bar->confirmation()->canUndo);
    EXPECT_EQ(bar->confirmation()->undoTitle, "Undo");
    advance(10);
    EXPECT_TRUE(bar->confirmation()); // a put-back banner does not expire

    // Undoing brings eq 2 back and saves it, so the automatic banner replaces the put-back one.
    // That banner has no undo, which is why the second undoSave below answers false.
    EXPECT_TRUE(bar->undoSave());
    // The undo saves the edit into the recipe again, which brings its own banner.
    ASSERT_TRUE(bar->confirmation());
    EXPECT_EQ(bar->confirmation()->message, "Saved to Desk");
    EXPECT_EQ(*h.audio->settings, part(R"({"eq":2,"gain":5})"));
    EXPECT_EQ(stored("audio"), part(R"({"eq":2,"gain":5})"));
    EXPECT_FALSE(bar->undoSave()); // at most once
}

TEST_F(SaveBar, PutBackOfAStartupPartAndItsUndo) {
    open({{"audio", kAudio}, {"windows", part(R"({"snap":false})")}});
    bar->start({});
    ASSERT_EQ(bar->startupParts(), std::set<std::string>{"windows"});
    // For a startup part the value to go back to is the applied one, false, and the live true is
    // given up.
    bar->putBack("windows");
    EXPECT_EQ(*h.windows->settings, part(R"({"snap":false})"));
    EXPECT_TRUE(bar->startupParts().empty());
    EXPECT_TRUE(bar->changedSections().empty());
    EXPECT_TRUE(bar->undoSave());
    EXPECT_EQ(*h.windows->settings, kWindows);
    // The undo restores more than the live value: the part is a startup part again, and with that
    // its protection returns.
    EXPECT_EQ(bar->startupParts(), std::set<std::string>{"windows"});
    EXPECT_EQ(bar->changedSections(), std::vector<std::string>{"windows"});
}

TEST_F(SaveBar, PutBackThatTheSurfaceRefusesSetsTheProblem) {
    open();
    bar->start({});
    edit(h.windows, R"({"snap":false})");
    // From here on the fake surface turns down the data it is given, so the put-back fails at the
    // surface.
    h.windows->refuses = true;
    bar->putBack("windows");
    EXPECT_EQ(bar->problem(), "Could not put back Windows.");
    bar->putBack("nothing"); // no such edited section: nothing happens
}

// A put-back whose save meets a full disk says so, not only that the recipe was not saved.
TEST_F(SaveBar, PutBackWhoseSaveFailsSaysTheWritesCause) {
    open();
    bar->start({});
    edit(h.windows, R"({"snap":false})");
    advance(5.0); // the edit is saved in the recipe: putting it back is a save of its own
    // The hook is asked at each named file step and returns an error code, with 0 for no fault.
    // Only the write step meets a full disk.
    support::files::setFaultCodeHook([](std::string_view step) { return step == "write" ? ENOSPC : 0; });
    bar->putBack("windows");
    // Cleared straight after the call, before any check can end the test, so that the fault does
    // not reach other writes.
    support::files::setFaultCodeHook({});
    EXPECT_EQ(bar->problem(), "Could not put back Windows. Could not save the recipe. The disk is full. Make room on "
                              "it, then try again.");
}

TEST_F(SaveBar, CopySectionIntoTheRecipeWithAStaleUndoRefused) {
    desk.sections["audio"] = part(R"({"eq":1,"gain":1})");
    h.audio->settings = part(R"({"eq":1,"gain":1})");
    open({{"audio", part(R"({"eq":1,"gain":1})")}, {"windows", kWindows}});
    auto sections = twoAudioSections();
    bar->start(sections);
    // The caller writes the source's slice into the current part, as the section menus do.
    auto from = [eq = sections[1]](const Data& current) { return eq.copying(part(R"({"eq":7,"gain":9})"), current); };

    // The wrong recipe is expected: nothing happens.
    EXPECT_FALSE(bar->copySection("audio.eq", UUID::random(), from));
    // No id stands for "no recipe is active", which is as wrong here as a foreign id. An unknown
    // section is refused in the same way.
    EXPECT_FALSE(bar->copySection("audio.eq", std::nullopt, from));
    EXPECT_FALSE(bar->copySection("no.such", desk.id, from));

    // The source holds eq 7 and gain 9, and only the 7 is copied; gain stays at 1 in the live
    // settings and in the recipe.
    ASSERT_TRUE(bar->copySection("audio.eq", desk.id, from));
    EXPECT_EQ(*h.audio->settings, part(R"({"eq":7,"gain":1})")); // only the section's slice
    EXPECT_EQ(stored("audio"), part(R"({"eq":7,"gain":1})"));
    ASSERT_TRUE(bar->confirmation());
    EXPECT_EQ(bar->confirmation()->message, "Saved to Desk");
    EXPECT_EQ(bar->confirmation()->undoTitle, "Put back");

    EXPECT_TRUE(bar->undoSave());
    EXPECT_EQ(*h.audio->settings, part(R"({"eq":1,"gain":1})"));
    EXPECT_EQ(stored("audio"), part(R"({"eq":1,"gain":1})"));

    // The same data as the live section, with the part in the recipe: nothing to do.
    ASSERT_TRUE(bar->copySection("audio.eq", desk.id, from));
    int before = h.changes;
    // True means that the section now holds the data, not that something was written.
    EXPECT_TRUE(bar->copySection("audio.eq", desk.id, from));
    EXPECT_EQ(h.changes, before);
    EXPECT_FALSE(bar->confirmation()); // the tracking run before a copy takes any banner away

    // A stale undo: the section was changed by hand after the copy.
    auto other = [eq = sections[1]](const Data& current) { return eq.copying(part(R"({"eq":5})"), current); };
    ASSERT_TRUE(bar->copySection("audio.eq", desk.id, other));
    // Set without telling the bar, so undoSave itself has to find that the live eq, 8, is no
    // longer the copied 5.
    h.audio->settings = part(R"({"eq":8,"gain":1})");
    EXPECT_FALSE(bar->undoSave());
    // A refusal on purpose says why, and what still goes back.
    EXPECT_EQ(bar->problem(),
              "Could not undo the changes. Equalizer changed after it was copied in, and putting the copy back would "
              "lose that change. To go back, use “Put back” beside Equalizer in the recipe’s list of changes.");
    EXPECT_EQ(*h.audio->settings, part(R"({"eq":8,"gain":1})"));
    // The section's own "Put back" still goes back to where the section was before the copies.
    ASSERT_THAT(bar->changedSections(), testing::Contains("audio.eq"));
    // The checkpoint has not moved since start(), because saves leave it in place, so eq goes back
    // to 1 and not to the 7 of the copy before.
    bar->putBack("audio.eq");
    EXPECT_EQ(*h.audio->settings, part(R"({"eq":1,"gain":1})"));
}

TEST_F(SaveBar, UndoingACopyPutsTheRecipeBackAsItWasItsEarlierVersionIncluded) {
    // Desk keeps a version from before its last save, which "Go back" returns to.
    const quendalkit::RecipeVersion earlier{
        {{"audio", part(R"({"gain":0})")}, {"windows", kWindows}}, quendalkit::Date{100}, quendalkit::Date{200}, false};
    // Set before open(), so that the seeded recipe already has a version to go back to.
    desk.previous = earlier;
    open();
    bar->start({});
    // Copies of the recipe are taken by value here and after the undo, so the later calls on the
    // store cannot change them.
    const auto before = *h.store->recipe(desk.id);
    auto from = [](const Data&) { return std::optional<Data>(part(R"({"snap":false})")); };
    ASSERT_TRUE(bar->copySection("windows", desk.id, from));
    ASSERT_NE(h.store->recipe(desk.id)->previous, earlier) << "the copy's save keeps the parts it replaced";
    // Saving the old parts once more would not be enough: it would make yet another version and a
    // new date. The undo has to restore sections, previous version and updatedAt together.
    ASSERT_TRUE(bar->undoSave());
    const auto after = *h.store->recipe(desk.id);
    EXPECT_EQ(after.sections, before.sections);
    EXPECT_EQ(after.previous, earlier) << "the version from before the copy is still the one to go back to";
    EXPECT_EQ(after.updatedAt, before.updatedAt);
    EXPECT_EQ(h.onDisk().recipes.at(0), after);
    // So going back still goes back.
    ASSERT_TRUE(h.store->goBack(desk.id));
    EXPECT_EQ(h.store->recipe(desk.id)->sections, earlier.sections);
}

TEST_F(SaveBar, CopyIntoARecipeThatLacksThePartAddsItAndTheUndoRemovesIt) {
    open();
    bar->start({});
    // Ignores the current part and hands over a whole new one, as a section that covers an entire
    // part can.
    auto from = [](const Data&) { return std::optional<Data>(part(R"({"rules":[3]})")); };
    ASSERT_TRUE(bar->copySection("input", desk.id, from));
    EXPECT_EQ(stored("input"), part(R"({"rules":[3]})"));
    EXPECT_TRUE(bar->undoSave());
    // Looks for the part itself, since the undo must take it out of the recipe and not just store
    // the old live value there.
    EXPECT_FALSE(holds("input"));
    EXPECT_EQ(*h.input->settings, part(R"({"rules":[]})"));
}

TEST_F(SaveBar, CopyWithNoActiveRecipeChangesOnlyTheLiveSettings) {
    h.seed({desk});
    bar = SaveBarController::make(*h.store, nullptr, draftFile());
    bar->start({});
    auto from = [](const Data&) { return std::optional<Data>(part(R"({"snap":"x"})")); };
    // Expecting no recipe matches the state of the store, so the copy goes ahead on the live
    // settings alone. The banner then names the section, as there is no recipe to name.
    ASSERT_TRUE(bar->copySection("windows", std::nullopt, from));
    EXPECT_EQ(*h.windows->settings, part(R"({"snap":"x"})"));
    EXPECT_EQ(stored("windows"), kWindows);
    ASSERT_TRUE(bar->confirmation());
    EXPECT_EQ(bar->confirmation()->message, "Copied Windows");
    EXPECT_EQ(bar->confirmation()->undoTitle, "Put back");
    EXPECT_TRUE(bar->undoSave());
    EXPECT_EQ(*h.windows->settings, kWindows);
}

TEST_F(SaveBar, KeepChangesMovesTheCheckpointForTheSavedSections) {
    open();
    bar->start({});
    EXPECT_FALSE(bar->keepChanges()); // nothing saved yet
    edit(h.audio, R"({"gain":2})");
    advance(2.0);
    // The saved value becomes the new checkpoint, so the section no longer shows as changed, and
    // gain 2 is now the value that it would be compared with.
    EXPECT_TRUE(bar->keepChanges());
    EXPECT_TRUE(bar->changedSections().empty());
    EXPECT_EQ(bar->checkpoint().at("audio"), part(R"({"gain":2})"));
}

TEST_F(SaveBar, SavePresetShowsItsBannerWithUndo) {
    open();
    bar->start({});
    // The function passed in does the saving and returns the undo for it. No undo means that the
    // save failed: the call answers false and shows no banner.
    EXPECT_FALSE(bar->savePreset("Night", true, [] { return std::optional<SaveBarController::Undo>(); }));
    EXPECT_FALSE(bar->confirmation());
    int undone = 0;
    EXPECT_TRUE(bar->savePreset("Night", true,
                                [&] { return std::optional<SaveBarController::Undo>([&] { return ++undone > 0; }); }));
    EXPECT_EQ(bar->confirmation()->message, "Saved to preset Night");
    EXPECT_TRUE(bar->confirmation()->canUndo);
    advance(4.01);
    EXPECT_FALSE(bar->confirmation());
    // With false as the second argument the banner stays: after 60 s its undo still runs, where
    // the banner above was gone in just over four.
    EXPECT_TRUE(bar->savePreset("Night", false,
                                [&] { return std::optional<SaveBarController::Undo>([&] { return ++undone > 0; }); }));
    advance(60);
    EXPECT_TRUE(bar->undoSave());
    // One run in all: the first banner expired without its undo being called.
    EXPECT_EQ(undone, 1);
}

TEST_F(SaveBar, SaveAsNewMovesThePeriodsEditsIntoTheNewRecipe) {
    open();
    bar->start({});
    edit(h.audio, R"({"gain":6})");
    advance(2.0);
    EXPECT_EQ(stored("audio"), part(R"({"gain":6})"));
    // The edit was already written into Desk, so making the new recipe also has to restore Desk to
    // what it held before the period, gain 1. The new recipe comes second in the file and keeps
    // gain 6.
    ASSERT_TRUE(bar->saveAsNew("Evening", {}));
    auto file = h.onDisk();
    ASSERT_EQ(file.recipes.size(), 2u);
    EXPECT_EQ(file.recipes[0].sections.at("audio"), kAudio); // the source is back as it was
    EXPECT_EQ(file.recipes[1].sections.at("audio"), part(R"({"gain":6})"));
    EXPECT_EQ(bar->confirmation()->message, "Saved to Evening");
    EXPECT_TRUE(bar->changedSections().empty());
}

} // namespace

namespace {

TEST_F(SaveBar, ApplyingARecipeClearsStartupPartsAndTheBanner) {
    open({{"audio", kAudio}, {"windows", part(R"({"snap":false})")}});
    bar->start({});
    ASSERT_EQ(bar->startupParts(), std::set<std::string>{"windows"});
    edit(h.audio, R"({"gain":2})");
    advance(2.0);
    ASSERT_TRUE(bar->confirmation());
    // Applying starts a new period from the settings just put in place: the protection, the
    // banner, the list of changes and the mark that a version was taken all go together.
    EXPECT_TRUE(h.store->apply(desk.id).empty());
    EXPECT_TRUE(bar->startupParts().empty());
    EXPECT_FALSE(bar->confirmation());
    EXPECT_TRUE(bar->changedSections().empty());
    EXPECT_FALSE(bar->versionTaken());
}

} // namespace
