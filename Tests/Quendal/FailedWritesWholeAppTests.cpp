// Failed writes in the running app, through its own feature models and their files (audio.json,
// input.json, clipboard.json, windows.json, written by the models themselves): a switch with a
// write failing at each of its steps, and with the disk full from each step on and freed later.
// Every switch goes through whole or is refused whole with the store's message; the recipe the
// app calls active and the settings in use agree, in this run and at the next launch; and
// nothing from before replays over what was saved once the disk had room again. A way back the
// store could not write shows its part as not put back and never saves it; a copy's Undo and a
// put-back with a write failing at each step change nothing and can be tried again; a take
// refused with its way back unwritten is taken back once writes land; a launch that cannot put
// back an unfinished switch says so on the recipes page.

#include "ShellFixture.h"

#include "../QuendalKit/RecipeStoreHarness.h"
#include "../QuendalKit/SharedSetup/SetupTrees.h"
#include "AudioCore/AudioSettings.h"
#include "InputCore/InputSettings.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Recipes/RecipeSaveMark.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "Support/Files.h"
#include "ViewKit/Query.h"

namespace support {
inline void PrintTo(const Data& d, std::ostream* os) { *os << d.bytes.substr(0, 400); }
} // namespace support

using namespace shell;
using namespace seams;
using quendalkit::RecipeStore;
using shelltest::ShellFixture;

namespace {

const RecipeStore::Failures kRefused{std::string(RecipeStore::kRefusedToReplace)};

struct FailedWrites : ShellFixture {
    quendalkit::Recipe desk, headset;

    void SetUp() override {
        configure();
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(1));
        auto& store = Shared::recipes();
        desk = *store.create("Desk", "desktopcomputer", {"audio", "input", "clipboard", "windows"});
        rt.advance(runtime::seconds(3));
        // "Headset desk": Desk with other audio, keys and clipboard settings, stored, not on.
        auto audio = *quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(desk.sections.at("audio"));
        audio.eq.defaultProfile.preampDB = -6;
        audio.eq.enabled = !audio.eq.enabled;
        auto input = *quendalkit::RecipeJSON::decode<inputcore::InputSettings>(desk.sections.at("input"));
        input.invertMouseWheel = !input.invertMouseWheel;
        auto clipboard =
            *quendalkit::RecipeJSON::decode<clipboardcore::ClipboardSettings>(desk.sections.at("clipboard"));
        clipboard.maxItems = clipboard.maxItems + 200;
        auto parts = desk.sections;
        parts["audio"] = *quendalkit::RecipeJSON::encode(audio);
        parts["input"] = *quendalkit::RecipeJSON::encode(input);
        parts["clipboard"] = *quendalkit::RecipeJSON::encode(clipboard);
        auto made =
            store.addTaken(quendalkit::Recipe::make("Headset desk", "headphones", {}, parts, false, desk.createdAt));
        ASSERT_TRUE(made);
        headset = *made;
        ASSERT_NE(live(), canonical(headset.sections));
    }
    static quendalkit::PartMap canonical(const quendalkit::PartMap& parts) {
        return Shared::recipes().canonicalSnapshot(parts);
    }
    // What the models hold now, as the recipe parts of Desk's keys.
    static quendalkit::PartMap live() {
        auto& store = Shared::recipes();
        quendalkit::PartKeys keys;
        const auto first = store.recipes().front();
        for (const auto& [key, data] : first.sections) keys.insert(key);
        return canonical(store.snapshot(keys, true));
    }
    // The active recipe is the one whose settings are live.
    void expectAgreement(const char* when) {
        SCOPED_TRACE(when);
        auto& store = Shared::recipes();
        const auto active = store.active();
        ASSERT_TRUE(active);
        ASSERT_TRUE(active->id == desk.id || active->id == headset.id) << active->name;
        EXPECT_EQ(live(), canonical(active->id == desk.id ? desk.sections : headset.sections))
            << "the settings in use are " << active->name << "'s";
        EXPECT_EQ(store.recipe(desk.id)->sections, desk.sections);
        EXPECT_EQ(store.recipe(headset.id)->sections, headset.sections);
    }
    bool journalLeft() const { return std::filesystem::exists(dir / std::string(RecipeStore::kSwitchJournalName)); }
    void relaunch() { relaunchRun(1); }
    // The display presets stored in Pellowrand/presets.json (none without the file).
    std::size_t displayPresets() const {
        const auto tree = support::parseJSON(fileBytes("Pellowrand/presets.json"));
        const auto* presets = tree && tree->object() ? tree->object()->find("presets") : nullptr;
        return presets && presets->array() ? presets->array()->size() : 0;
    }
    std::string fileBytes(const std::string& name) const {
        auto bytes = support::files::read(dir / name);
        return bytes ? *bytes : std::string();
    }
    // A switch onto a disk that fills up after audio.json: its way back cannot be written.
    void switchOntoADiskThatFills() {
        bool full = false;
        int switchWrites = 0;
        testing_support::FaultAt disk([&](std::string_view step) {
            if (step == "rename" && !full && ++switchWrites == 2) full = true; // the journal, then audio.json
            return full && (step == "open" || step == "write");
        });
        EXPECT_EQ(Shared::recipes().apply(headset.id), kRefused);
        ASSERT_TRUE(Shared::recipes().isUnsettled()) << "the way back could not be written";
        EXPECT_TRUE(journalLeft());
        EXPECT_EQ(Shared::recipes().activeID(), desk.id);
    }
    // "Copy from" Headset desk's equalizer into Desk, as the Audio page's section menu does.
    void copyHeadsetEqualizer() {
        const auto theirs = quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(headset.sections.at("audio"));
        ASSERT_TRUE(theirs);
        ASSERT_TRUE(Shared::saveBar().copySection(
            "audio.eq", desk.id, [&](const support::Data& current) -> std::optional<support::Data> {
                auto mine = quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(current);
                if (!mine) return std::nullopt;
                mine->eq = theirs->eq;
                return quendalkit::RecipeJSON::encode(*mine);
            }));
        rt.advance(runtime::seconds(1));
        ASSERT_TRUE(Shared::saveBar().confirmation());
    }
    void backToDesk() {
        if (Shared::recipes().activeID() != desk.id) {
            ASSERT_TRUE(Shared::recipes().apply(desk.id).empty());
        }
        rt.advance(runtime::seconds(3));
    }
};

} // namespace

TEST_F(FailedWrites, ASwitchWithAWriteFailingAtAnyStepIsRefusedWholeOrDoneWhole) {
    int refused = 0;
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        backToDesk();
        RecipeStore::Failures failed;
        int steps = 0;
        {
            testing_support::StepFaults faults;
            faults.failAt = [&](int n) { return n == failAt; };
            failed = Shared::recipes().apply(headset.id);
            steps = faults.calls;
        }
        if (failed == kRefused) {
            ++refused;
            EXPECT_EQ(Shared::recipes().activeID(), desk.id);
            EXPECT_EQ(Shared::recipes().notice(), std::string(RecipeStore::kRefusedToReplace));
            EXPECT_TRUE(Shared::recipes().noticeIsFailure());
        } else {
            EXPECT_TRUE(failed.empty()) << "a feature whose file was not written is never named and left on";
            EXPECT_EQ(Shared::recipes().activeID(), headset.id);
        }
        expectAgreement("in this run");
        // A journal whose removal failed after the switch went through is older than
        // recipes.json, and the next launch drops it.
        if (failed == kRefused) {
            EXPECT_FALSE(journalLeft());
        }
        if (failAt > steps) {
            EXPECT_EQ(Shared::recipes().activeID(), headset.id);
            break;
        }
    }
    // The journal, audio.json, input.json, clipboard.json and recipes.json each fail at least once.
    EXPECT_GE(refused, 5);
    relaunch();
    expectAgreement("at the next launch");
    EXPECT_FALSE(journalLeft());
}

TEST_F(FailedWrites, ADiskFullFromAnyStepOnAndFreedLaterLeavesNothingToReplayOverLaterSaves) {
    int unsettled = 0;
    for (int fullFrom = 1;; ++fullFrom) {
        SCOPED_TRACE(fullFrom);
        backToDesk();
        RecipeStore::Failures failed;
        int steps = 0;
        {
            testing_support::StepFaults faults;
            faults.failAt = [&](int n) { return n >= fullFrom; };
            failed = Shared::recipes().apply(headset.id);
            steps = faults.calls;
            if (Shared::recipes().isUnsettled()) {
                // A way back that could not be written: every later write is refused, and says so.
                ++unsettled;
                EXPECT_TRUE(journalLeft());
                EXPECT_EQ(Shared::recipes().apply(headset.id), kRefused);
                Shared::recipes().setNotice(std::nullopt);
                EXPECT_FALSE(Shared::recipes().setAutoApply(desk.id, false));
                EXPECT_EQ(Shared::recipes().notice(), std::string(RecipeStore::kCouldNotSave));
            }
        }
        // The disk has room again: the next write puts the switch's way back first.
        EXPECT_TRUE(Shared::recipes().setAutoApply(headset.id, false));
        EXPECT_FALSE(Shared::recipes().isUnsettled());
        expectAgreement("once freed");
        if (failed == kRefused) {
            EXPECT_EQ(Shared::recipes().activeID(), desk.id);
            EXPECT_FALSE(journalLeft());
        }
        relaunch();
        expectAgreement("at the next launch");
        EXPECT_FALSE(journalLeft());
        if (fullFrom > steps) break;
    }
    EXPECT_GE(unsettled, 2) << "a way back that could not be written, more than once";
}

TEST_F(FailedWrites, AWayBackThatCannotBeWrittenShowsItsPartUnsavedAndPutsDesksOwnBackOnceWritesLand) {
    switchOntoADiskThatFills();
    auto& store = Shared::recipes();
    auto& bar = Shared::saveBar();
    // Headset desk's audio is still live: the pages show it as not put back into Desk's, with no
    // "Saved in Desk" over it.
    EXPECT_EQ(store.unsettledParts().size(), 1u);
    EXPECT_TRUE(store.unsettledParts().contains("audio"));
    EXPECT_TRUE(bar.startupParts().contains("audio"));
    EXPECT_NE(std::find(bar.changedSections().begin(), bar.changedSections().end(), "audio.eq"),
              bar.changedSections().end());
    const auto look = recipesapp::SaveMarkLook::of(recipesapp::SaveMarkFacts::of(bar, store));
    EXPECT_EQ(look.label, "Desk · Not put back");
    EXPECT_EQ(look.tone, recipesapp::SaveMarkLook::Tone::failed);
    Shared::showWindow(seams::AppPage::audio(), true);
    auto& page = mainWindow().host();
    page.settle();
    EXPECT_TRUE(page.exists(viewkit::q::text("Not put back to Desk’s settings"))) << "the Audio page's sections";
    EXPECT_FALSE(page.exists(viewkit::q::text("Saved in Desk")));

    // Room again. The person turns the equalizer's preamp down on the Audio page: an edit of
    // Headset desk's equalizer, which never goes into Desk.
    auto audio = Shared::audio().settings();
    audio.eq.defaultProfile.preampDB = -9;
    Shared::audio().setSettings(audio);
    rt.advance(runtime::seconds(3));
    EXPECT_EQ(store.recipe(desk.id)->sections, desk.sections) << "nothing of Headset desk's saved into Desk";
    EXPECT_FALSE(bar.pending());
    EXPECT_TRUE(store.isUnsettled());

    // An edit elsewhere is saved: that write puts Desk's own audio back first.
    auto windows = Shared::windowModel().settings.get();
    windows.gap = 14;
    Shared::windowModel().settings.set(windows);
    rt.advance(runtime::seconds(3));
    EXPECT_FALSE(store.isUnsettled());
    EXPECT_FALSE(journalLeft());
    EXPECT_EQ(live().at("audio"), canonical(desk.sections).at("audio"));
    const auto saved = store.recipe(desk.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sections.at("audio"), desk.sections.at("audio"));
    EXPECT_EQ(quendalkit::RecipeJSON::decode<windowcore::WindowSettings>(saved->sections.at("windows"))->gap, 14);
    EXPECT_FALSE(bar.startupParts().contains("audio"));
    relaunch();
    EXPECT_EQ(Shared::recipes().activeID(), desk.id);
    EXPECT_EQ(live().at("audio"), canonical(desk.sections).at("audio"));
    EXPECT_EQ(Shared::windowModel().settings.get().gap, 14);
}

// "New recipe" and "Make this a new recipe" while a switch's way back waits to be put back, with
// a write failing at each step: the parts waiting go back first and the new recipe holds the
// settings then in use, or nothing is made and the store says which parts are not put back. The
// recipe called active and the settings in use agree, in this run and at the next launch, and
// the refusal of the switch no longer shows over the new recipe.
TEST_F(FailedWrites, ANewRecipeWhileAWayBackWaitsHoldsTheSettingsInUseAtEveryStep) {
    struct Way {
        const char* name;
        std::function<bool()> make;
    };
    const std::vector<Way> ways = {
        {"New recipe",
         [] {
             return Shared::recipes().create("Sofa", "sofa", {"audio", "input", "clipboard", "windows"}).has_value();
         }},
        {"Make this a new recipe", [] { return Shared::saveBar().saveAsNew("Sofa", {}); }},
    };
    // A recipe's parts of the keys Desk holds (a recipe saved as new holds every part).
    const auto desksKeys = [this](const quendalkit::PartMap& parts) {
        quendalkit::PartMap out;
        for (const auto& [key, data] : canonical(parts))
            if (desk.sections.contains(key)) out.emplace(key, data);
        return out;
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        int refused = 0;
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE(failAt);
            switchOntoADiskThatFills();
            auto& store = Shared::recipes();
            ASSERT_EQ(store.notice(), std::string(RecipeStore::kRefusedToReplace));
            bool made = false;
            int steps = 0;
            {
                testing_support::StepFaults faults;
                faults.failAt = [&](int n) { return n == failAt; };
                made = way.make();
                steps = faults.calls;
            }
            const auto active = store.active();
            ASSERT_TRUE(active);
            if (made) {
                EXPECT_EQ(active->name, "Sofa");
                EXPECT_FALSE(store.isUnsettled());
                EXPECT_EQ(canonical(active->sections).at("audio"), canonical(desk.sections).at("audio"))
                    << "Desk's audio went back before the capture";
                EXPECT_NE(store.notice(), std::string(RecipeStore::kRefusedToReplace)) << "the old refusal goes";
            } else {
                ++refused;
                EXPECT_EQ(active->id, desk.id);
                EXPECT_EQ(store.recipes().size(), 2u);
            }
            if (!store.isUnsettled()) {
                EXPECT_EQ(live(), desksKeys(active->sections)) << "the settings in use are " << active->name << "'s";
            }
            const auto activeID = active->id;
            const auto sections = active->sections;
            relaunch();
            ASSERT_TRUE(Shared::recipes().active());
            EXPECT_EQ(Shared::recipes().activeID(), activeID) << "at the next launch";
            EXPECT_EQ(live(), desksKeys(sections)) << "at the next launch";
            EXPECT_FALSE(journalLeft());
            const auto listed = Shared::recipes().recipes();
            for (const auto& r : listed) {
                if (r.name == "Sofa") {
                    ASSERT_TRUE(Shared::recipes().deleteRecipe(r.id));
                }
            }
            backToDesk();
            if (failAt > steps) {
                EXPECT_TRUE(made);
                break;
            }
        }
        EXPECT_GE(refused, 1) << "a step whose failure refuses the new recipe";
    }
}

// Still no room: the new recipe is refused, saying which part is not put back, and nothing of the
// other recipe's settings is stored in it.
TEST_F(FailedWrites, ANewRecipeRefusedWhileAWayBackCannotBePutBackSaysWhichPart) {
    switchOntoADiskThatFills();
    auto& store = Shared::recipes();
    testing_support::FaultAt full([](std::string_view step) { return step == "open" || step == "write"; });
    EXPECT_FALSE(store.create("Sofa", "sofa", {"audio", "windows"}));
    EXPECT_EQ(store.notice(), "Could not save the recipe. Audio is not put back to Desk’s settings yet.");
    EXPECT_FALSE(Shared::saveBar().saveAsNew("Sofa", {}));
    EXPECT_EQ(Shared::saveBar().problem(), "Could not save the recipe. Audio is not put back to Desk’s settings yet.");
    EXPECT_EQ(store.recipes().size(), 2u);
    EXPECT_EQ(store.activeID(), desk.id);
    EXPECT_TRUE(store.isUnsettled());
}

TEST_F(FailedWrites, ALaunchThatCannotPutBackAnUnfinishedSwitchSaysSoAndPutsDesksBackOnceWritesLand) {
    switchOntoADiskThatFills();
    {
        // Still no room at quit and at the next launch: the switch's journal cannot be put back.
        testing_support::FaultAt full([](std::string_view step) { return step == "open" || step == "write"; });
        relaunch();
        auto& store = Shared::recipes();
        EXPECT_EQ(store.activeID(), desk.id);
        EXPECT_TRUE(store.isUnsettled());
        EXPECT_TRUE(journalLeft());
        const std::string told = "Could not put back every setting from before the last recipe switch. Norvane tries "
                                 "again with the next save.";
        EXPECT_EQ(store.notice(), told);
        EXPECT_TRUE(store.noticeIsFailure());
        Shared::showWindow(seams::AppPage::recipes(), true);
        auto& page = mainWindow().host();
        page.settle();
        EXPECT_TRUE(page.exists(viewkit::q::text(told))) << "the recipes page says so";
        EXPECT_EQ(recipesapp::SaveMarkLook::of(recipesapp::SaveMarkFacts::of(Shared::saveBar(), store)).label,
                  "Desk · Not put back");
    }
    EXPECT_TRUE(Shared::recipes().settlePending());
    EXPECT_FALSE(journalLeft());
    expectAgreement("once writes land");
    relaunch();
    expectAgreement("at the next launch");
}

TEST_F(FailedWrites, ACopysUndoThatCannotBeWrittenChangesNothingAndStaysToTryAgain) {
    auto& store = Shared::recipes();
    auto& bar = Shared::saveBar();
    int refused = 0;
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        if (!bar.confirmation() || !bar.confirmation()->canUndo) copyHeadsetEqualizer();
        const auto copied = *store.recipe(desk.id);
        const auto liveCopied = live();
        const std::string storedCopied = fileBytes("recipes.json");
        bool undone = false;
        int steps = 0;
        {
            testing_support::StepFaults faults;
            faults.failAt = [&](int n) { return n == failAt; };
            undone = bar.undoSave();
            steps = faults.calls;
        }
        if (undone) {
            EXPECT_EQ(store.recipe(desk.id)->sections, desk.sections);
            EXPECT_EQ(live(), canonical(desk.sections));
            if (failAt > steps) break;
            continue;
        }
        ++refused;
        EXPECT_EQ(live(), liveCopied) << "the equalizer stays as copied";
        EXPECT_EQ(*store.recipe(desk.id), copied);
        EXPECT_EQ(fileBytes("recipes.json"), storedCopied);
        EXPECT_EQ(bar.problem(), "Could not undo the changes. Could not save the recipe.");
        ASSERT_TRUE(bar.confirmation());
        EXPECT_TRUE(bar.confirmation()->canUndo) << "the Undo stays to try again";
        bar.setProblem(std::nullopt);
        rt.advance(runtime::seconds(3));
        EXPECT_EQ(*store.recipe(desk.id), copied) << "nothing saved behind it";
    }
    EXPECT_GE(refused, 3) << "the journal, audio.json and recipes.json each fail once";
    EXPECT_EQ(*store.recipe(desk.id), desk) << "Desk as before the copy, its dates and versions included";
    relaunch();
    expectAgreement("at the next launch");
    EXPECT_EQ(Shared::recipes().activeID(), desk.id);
}

TEST_F(FailedWrites, PuttingBackACopiedSectionPutsTheRecipeBackWithItsEarlierVersion) {
    auto& store = Shared::recipes();
    auto& bar = Shared::saveBar();
    // Desk holds an earlier version, from a save of an earlier visit.
    auto audio = Shared::audio().settings();
    audio.eq.defaultProfile.preampDB = -3;
    Shared::audio().setSettings(audio);
    rt.advance(runtime::seconds(3));
    bar.noteLeaving();
    const auto asItWas = *store.recipe(desk.id);
    ASSERT_TRUE(asItWas.previous);

    copyHeadsetEqualizer();
    const quendalkit::PartMap copiedParts = store.recipe(desk.id)->sections;
    ASSERT_NE(store.recipe(desk.id)->previous, asItWas.previous) << "the copy made the version before it";
    int refused = 0;
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        const auto copied = *store.recipe(desk.id);
        ASSERT_EQ(copied.sections, copiedParts);
        const auto liveCopied = live();
        int steps = 0;
        {
            testing_support::StepFaults faults;
            faults.failAt = [&](int n) { return n == failAt; };
            bar.putBack("audio.eq");
            steps = faults.calls;
        }
        if (bar.confirmation() && bar.confirmation()->message == "Equalizer put back") {
            if (failAt > steps) break;
            ASSERT_TRUE(bar.undoSave());
            rt.advance(runtime::seconds(1));
            continue;
        }
        ++refused;
        EXPECT_EQ(live(), liveCopied);
        EXPECT_EQ(*store.recipe(desk.id), copied);
        // A failed write says its cause after the refusal.
        ASSERT_TRUE(bar.problem());
        EXPECT_TRUE(bar.problem()->starts_with("Could not put back Equalizer. Could not save the recipe."))
            << *bar.problem();
        bar.setProblem(std::nullopt);
    }
    EXPECT_GE(refused, 3);
    // Desk as it was before the copy, its earlier version and date included: going back is
    // going back to that version, not to a copy of these parts.
    EXPECT_EQ(*store.recipe(desk.id), asItWas);
    EXPECT_NE(store.recipe(desk.id)->previous->sections, store.recipe(desk.id)->sections);
    relaunch();
    EXPECT_EQ(*Shared::recipes().recipe(desk.id), asItWas);
}

TEST_F(FailedWrites, ATakeRefusedWithItsWayBackUnwrittenIsTakenBackOnceWritesLand) {
    auto setup = fullSetup();
    setup.object()->set("title", support::JSONValue("Evening desk"));
    const std::size_t listed = Shared::recipes().recipes().size();
    const std::size_t presetsBefore = displayPresets();
    int heldBack = 0;
    for (int fullFrom = 1;; ++fullFrom) {
        SCOPED_TRACE(fullFrom);
        Shared::vennick().openFileSetup(*quendalkit::SharedSetup::fromJSON(setup), std::nullopt,
                                        "evening.norvane-setup");
        auto session = Shared::vennick().take.get();
        ASSERT_NE(session, nullptr);
        rt.advance(runtime::seconds(1));
        int steps = 0;
        {
            // The disk fills from the `fullFrom`-th write step after the taken recipe is stored.
            testing_support::StepFaults faults;
            faults.failAt = [&](int) {
                if (Shared::recipes().recipes().size() == listed) return false;
                return ++steps >= fullFrom;
            };
            session->requestApply();
            rt.advance(runtime::seconds(2));
        }
        if (session->stage.get() == vennickapp::TakeSession::Stage::done()) {
            EXPECT_EQ(Shared::recipes().recipes().size(), listed + 1);
            break;
        }
        EXPECT_EQ(session->message.get(), std::string(vennickapp::TakeSession::couldNotSaveRecipe));
        EXPECT_EQ(Shared::recipes().activeID(), desk.id);
        if (Shared::recipes().recipes().size() > listed) {
            // Its recipe could not go yet. Room again: the next write that lands takes it back.
            ++heldBack;
            auto windows = Shared::windowModel().settings.get();
            windows.gap = windows.gap + 1;
            Shared::windowModel().settings.set(windows);
            rt.advance(runtime::seconds(3));
        }
        EXPECT_FALSE(Shared::recipes().isUnsettled());
        EXPECT_EQ(Shared::recipes().recipes().size(), listed) << "the refused take is gone";
        EXPECT_EQ(displayPresets(), presetsBefore) << "and its monitor preset";
        EXPECT_FALSE(Shared::vennick().state.get().pendingPresets);
        relaunch();
        EXPECT_EQ(Shared::recipes().recipes().size(), listed) << "also at the next launch";
        EXPECT_EQ(Shared::recipes().activeID(), desk.id);
        EXPECT_EQ(displayPresets(), presetsBefore);
    }
    EXPECT_GE(heldBack, 1) << "a take whose recipe could not go at once";
}

TEST_F(FailedWrites, AFeatureWhoseFileCannotBeWrittenSaysSoOnItsModelUntilAWriteLands) {
    // The person's own edit: the audio model, the key controller and the clipboard controller
    // each publish a failed write of their file, and clear it with the next one that lands.
    const auto editEach = [this](double preamp) {
        auto audio = Shared::audio().settings();
        audio.eq.defaultProfile.preampDB = preamp;
        Shared::audio().setSettings(audio);
        rt.advance(runtime::seconds(0.5));
        Shared::audio().flushSettings();
        auto input = Shared::input().settings.get();
        input.invertMouseWheel = !input.invertMouseWheel;
        Shared::input().settings.set(input);
        auto clipboard = Shared::clipboard().settings();
        clipboard.maxItems += 100;
        Shared::clipboard().setSettings(clipboard);
    };
    {
        testing_support::FaultAt fault("rename");
        editEach(-2);
    }
    EXPECT_TRUE(Shared::audio().saveFailed.get());
    EXPECT_TRUE(Shared::input().saveFailed.get());
    EXPECT_TRUE(Shared::clipboard().saveFailed());
    editEach(-3);
    EXPECT_FALSE(Shared::audio().saveFailed.get());
    EXPECT_FALSE(Shared::input().saveFailed.get());
    EXPECT_FALSE(Shared::clipboard().saveFailed());
}
