// Failed writes in the running app, through its own feature models and their files (audio.json,
// input.json, clipboard.json, windows.json, written by the models themselves): a switch with a
// write failing at each of its steps, and with the disk full from each step on and freed later.
// Every switch goes through whole or is refused whole with the store's message; the recipe the
// app calls active and the settings in use agree, in this run and at the next launch; and
// nothing from before replays over what was saved once the disk had room again.

#include "ShellFixture.h"

#include "../QuendalKit/RecipeStoreHarness.h"
#include "AudioCore/AudioSettings.h"
#include "InputCore/InputSettings.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Input/InputController.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Support/Files.h"

namespace support {
inline void PrintTo(const Data& d, std::ostream* os) { *os << d.bytes.substr(0, 400); }
}  // namespace support

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;
using quendalkit::RecipeStore;

namespace {

const RecipeStore::Failures kRefused{std::string(RecipeStore::kRefusedToReplace)};

struct FailedWrites : ShellFixture {
    quendalkit::Recipe desk, headset;

    void SetUp() override {
        configure();
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(1));
        auto& store = Shared::recipes();
        desk = store.create("Desk", "desktopcomputer", {"audio", "input", "clipboard", "windows"});
        rt.advance(runtime::seconds(3));
        // "Headset desk": Desk with other audio, keys and clipboard settings, stored, not on.
        auto audio = *quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(desk.sections.at("audio"));
        audio.eq.defaultProfile.preampDB = -6;
        audio.eq.enabled = !audio.eq.enabled;
        auto input = *quendalkit::RecipeJSON::decode<inputcore::InputSettings>(desk.sections.at("input"));
        input.invertMouseWheel = !input.invertMouseWheel;
        auto clipboard = *quendalkit::RecipeJSON::decode<clipboardcore::ClipboardSettings>(desk.sections.at("clipboard"));
        clipboard.maxItems = clipboard.maxItems + 200;
        auto parts = desk.sections;
        parts["audio"] = *quendalkit::RecipeJSON::encode(audio);
        parts["input"] = *quendalkit::RecipeJSON::encode(input);
        parts["clipboard"] = *quendalkit::RecipeJSON::encode(clipboard);
        auto made = store.addTaken(quendalkit::Recipe::make("Headset desk", "headphones", {}, parts, false, desk.createdAt));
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
    void relaunch() {
        Shared::quit();
        configure();
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(1));
    }
    void backToDesk() {
        if (Shared::recipes().activeID() != desk.id) {
            ASSERT_TRUE(Shared::recipes().apply(desk.id).empty());
        }
        rt.advance(runtime::seconds(3));
    }
};

}  // namespace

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
                Shared::recipes().setAutoApply(desk.id, false);
                EXPECT_EQ(Shared::recipes().notice(), std::string(RecipeStore::kRefusedToReplace));
            }
        }
        // The disk has room again: the next write puts the switch's way back first.
        Shared::recipes().setAutoApply(headset.id, false);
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

TEST_F(FailedWrites, AnEditSavedAfterAFailedWayBackIsWhatTheNextLaunchHas) {
    // A switch onto a disk that fills up after audio.json: its way back cannot be written.
    bool full = false;
    int switchWrites = 0;
    {
        testing_support::FaultAt disk([&](std::string_view step) {
            if (step == "rename" && !full && ++switchWrites == 2) full = true; // the journal, then audio.json
            return full && (step == "open" || step == "write");
        });
        EXPECT_EQ(Shared::recipes().apply(headset.id), kRefused);
        ASSERT_TRUE(Shared::recipes().isUnsettled()) << "the way back could not be written";
        EXPECT_TRUE(journalLeft());
    }
    // Room again. The person turns the equalizer's preamp down on the Audio page; the save bar
    // saves it into Desk; the app quits.
    auto audio = Shared::audio().settings();
    audio.eq.defaultProfile.preampDB = -9;
    Shared::audio().setSettings(audio);
    rt.advance(runtime::seconds(3));
    EXPECT_FALSE(Shared::recipes().isUnsettled());
    EXPECT_FALSE(journalLeft());
    const auto saved = Shared::recipes().recipe(desk.id);
    ASSERT_TRUE(saved);
    const auto savedAudio = quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(saved->sections.at("audio"));
    ASSERT_TRUE(savedAudio);
    EXPECT_EQ(savedAudio->eq.defaultProfile.preampDB, -9) << "saved into Desk";
    relaunch();
    // Nothing from before the switch came back over it.
    EXPECT_EQ(Shared::recipes().activeID(), desk.id);
    EXPECT_EQ(Shared::audio().settings().eq.defaultProfile.preampDB, -9);
    const auto stored = quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(Shared::recipes().recipe(desk.id)->sections.at("audio"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->eq.defaultProfile.preampDB, -9);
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
