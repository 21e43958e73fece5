/*
 * Checks how the audio model keeps two plugin chains, microphone and output, in step with the
 * racks that run the units, the status map and the stored settings. Adding or removing a slot
 * changes the model and the stored file at once, while the racks load and report on the test
 * runtime, so a test runs it idle before it reads a unit or a status. Parameter edits travel the
 * other way: they live in the running unit until a sync, a chain edit or a closing editor captures
 * them as the slot's state.
 */
#include "AudioModelTestSupport.h"

#include "AudioCore/PluginEditorHost.h"
#include "Platform/AudioUnits/DemoEffects.h"
#include "Platform/AudioUnits/PropertyList.h"

using namespace audiotest;
namespace d = platform::audiounits::demo;

namespace {

PluginInfo gainInfo() { return {"Gain", "Tallow Audio", d::effectType, d::gain, d::tallow}; }
PluginInfo bandInfo() { return {"Band", "Tallow Audio", d::effectType, d::band, d::tallow}; }

// Both permissions and both chains' switches are set before build(), and the runtime is drained
// after setActive, so start-up work is over when a test adds its first slot.
struct Slots : ModelFixture {
    void SetUp() override {
        permissions->set(pm::Grant::microphone, pm::GrantState::granted);
        permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::granted);
        AudioSettings s;
        s.eq.enabled = true;
        s.mic.enabled = true;
        seed(s);
        build();
        model->setActive(true, true);
        rt.runUntilIdle();
    }
    std::vector<support::UUID> ids(PluginTarget t) {
        std::vector<support::UUID> out;
        for (const auto& s : model->plugins(t)) out.push_back(s.id);
        return out;
    }
};

} // namespace

TEST_F(Slots, AddingTheSameEffectTwiceGivesTwoIndependentSlotsInOrder) {
    model->addPlugin(gainInfo(), PluginTarget::mic);
    model->addPlugin(gainInfo(), PluginTarget::mic);
    const auto list = model->plugins(PluginTarget::mic);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0].id, list[1].id);
    for (const auto& s : list) {
        EXPECT_TRUE(s.enabled);
        EXPECT_FALSE(s.inProcess);
        EXPECT_FALSE(s.state);
        EXPECT_EQ(s.subtype, d::gain);
    }
    EXPECT_TRUE(model->plugins(PluginTarget::output).empty());
    // Read before the runtime runs: the slots are stored by addPlugin itself, not by later work.
    EXPECT_EQ(stored().mic.plugins, list);
    rt.runUntilIdle();
    EXPECT_EQ(mic->rack()->sessionOrder(), (std::vector{list[0].id, list[1].id})) << "applied to the rack";
    EXPECT_EQ(model->pluginStatus.get().size(), 2u);
}

TEST_F(Slots, MovesSwapTwoSlotsAndMovesPastTheEndsOrUnknownIdsSaveNothing) {
    // Gain, Band, Gain: the two outer slots are the same effect, so only their ids tell them
    // apart.
    for (int i = 0; i < 3; ++i) model->addPlugin(i == 1 ? bandInfo() : gainInfo(), PluginTarget::output);
    const auto start = ids(PluginTarget::output);
    const auto [a, b, c] = std::tuple(start[0], start[1], start[2]);
    // From index 0 by 2 to index 2, trading places with c: a, b, c becomes c, b, a. An insertion
    // would give b, c, a.
    model->movePlugin(a, PluginTarget::output, 2);
    EXPECT_EQ(ids(PluginTarget::output), (std::vector{c, b, a})) << "the middle slot stays";
    model->movePlugin(a, PluginTarget::output, -1);
    EXPECT_EQ(ids(PluginTarget::output), (std::vector{c, a, b}));
    rt.runUntilIdle();

    log->clear();
    const std::string before = readFile(file());
    int notified = 0;
    auto sub = model->settingsPublished().subscribe([&](const AudioSettings&) { ++notified; });
    // The order is c, a, b, so c would go to index -1 and b to index 3 of a chain of three. Both
    // moves are refused rather than clamped or wrapped.
    model->movePlugin(c, PluginTarget::output, -1);
    model->movePlugin(b, PluginTarget::output, 1);
    model->movePlugin(support::UUID::random(), PluginTarget::output, 1);
    model->setPluginEnabled(support::UUID::random(), PluginTarget::output, false);
    model->removePlugin(support::UUID::random(), PluginTarget::output);
    model->removePlugin(a, PluginTarget::mic); // not in that chain
    rt.runUntilIdle();
    EXPECT_EQ(readFile(file()), before);
    EXPECT_TRUE(log->calls.empty());
    EXPECT_EQ(notified, 2) << "only the two removals assign (an equal record)";

    model->setPluginEnabled(b, PluginTarget::output, false);
    model->setPluginInProcess(b, PluginTarget::output, true);
    EXPECT_FALSE(model->plugins(PluginTarget::output)[2].enabled);
    EXPECT_TRUE(model->plugins(PluginTarget::output)[2].inProcess);
    model->removePlugin(a, PluginTarget::output);
    EXPECT_EQ(ids(PluginTarget::output), (std::vector{c, b}));
    EXPECT_EQ(stored().eq.plugins, model->plugins(PluginTarget::output));
}

TEST_F(Slots, SyncWritesOnlyTheChainWhoseStatesChanged) {
    model->addPlugin(gainInfo(), PluginTarget::mic);
    model->addPlugin(gainInfo(), PluginTarget::output);
    rt.runUntilIdle();
    const auto micSlot = model->plugins(PluginTarget::mic)[0].id;
    ASSERT_TRUE(mic->rack()->unit(micSlot));

    // The first sync gives every loaded slot its state.
    model->syncPluginStates();
    EXPECT_TRUE(model->plugins(PluginTarget::mic)[0].state);
    EXPECT_TRUE(model->plugins(PluginTarget::output)[0].state);
    rt.runUntilIdle();

    // Nothing edited: nothing written.
    int notified = 0;
    auto sub = model->settingsPublished().subscribe([&](const AudioSettings&) { ++notified; });
    model->syncPluginStates();
    EXPECT_EQ(notified, 0);

    // Only the microphone's effect edited: one write, the output chain untouched.
    const auto outputBefore = model->settings().eq;
    const auto micStateBefore = *model->plugins(PluginTarget::mic)[0].state;
    // Set on the unit itself, past the model, so the settings learn of it only through the next
    // sync.
    mic->rack()->unit(micSlot)->setParameter(d::gainParam::gainDB, -9);
    model->syncPluginStates();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(model->settings().eq, outputBefore);
    EXPECT_NE(*model->plugins(PluginTarget::mic)[0].state, micStateBefore);
    EXPECT_EQ(stored().mic.plugins, model->plugins(PluginTarget::mic));

    // Adding a plugin stores the edited state first.
    const auto unit = mic->rack()->unit(micSlot);
    // No sync follows this edit, so slot 0 can hold the new bytes only if addPlugin captures the
    // running units as part of its own work.
    unit->setParameter(d::gainParam::gainDB, 6);
    const auto edited =
        support::Data(*platform::audiounits::writeBinaryPlist(platform::audiounits::PlistValue(*unit->fullState())));
    model->addPlugin(bandInfo(), PluginTarget::mic);
    EXPECT_EQ(model->plugins(PluginTarget::mic)[0].state, edited);
    EXPECT_EQ(model->plugins(PluginTarget::mic).size(), 2u);
}

TEST_F(Slots, StatusesOfBothRacksMergeAndARemovedSlotsStatusGoes) {
    model->addPlugin(gainInfo(), PluginTarget::mic);
    model->addPlugin(gainInfo(), PluginTarget::output);
    rt.runUntilIdle();
    const auto m = model->plugins(PluginTarget::mic)[0].id, o = model->plugins(PluginTarget::output)[0].id;
    EXPECT_TRUE(model->pluginStatus.get().at(m).isReady());
    EXPECT_TRUE(model->pluginStatus.get().at(o).isReady());
    // Hands the model a report for the microphone chain alone, replacing m's ready status by a
    // failure. Output ids missing from it must not be taken as unloaded.
    model->mergePluginStatus(PluginTarget::mic, {{m, PluginStatus::failed("It broke.")}});
    EXPECT_TRUE(model->pluginStatus.get().at(o).isReady()) << "the other rack's entries stay";
    model->removePlugin(o, PluginTarget::output);
    // The runtime is not run after the removal, so o's entry has to go without waiting for a new
    // report from the output rack.
    model->mergePluginStatus(PluginTarget::mic, {{m, PluginStatus::ready()}});
    EXPECT_FALSE(model->pluginStatus.get().contains(o));
    EXPECT_TRUE(model->pluginStatus.get().at(m).isReady());
}

// A rack that unloads its units (its chain stopped, its device gone) reports no status for them:
// their rows show no running chip and no editor to open, while the other chain's stay.
TEST_F(Slots, ARacksReportReplacesTheStatusesOfItsOwnChain) {
    model->addPlugin(gainInfo(), PluginTarget::mic);
    model->addPlugin(gainInfo(), PluginTarget::output);
    rt.runUntilIdle();
    const auto m = model->plugins(PluginTarget::mic)[0].id, o = model->plugins(PluginTarget::output)[0].id;
    ASSERT_TRUE(model->pluginStatus.get().at(o).isReady());
    output->rack()->clear();
    rt.runUntilIdle();
    EXPECT_FALSE(model->pluginStatus.get().contains(o)) << "no unit, no status";
    EXPECT_TRUE(model->pluginStatus.get().at(m).isReady());
    mic->rack()->clear();
    rt.runUntilIdle();
    EXPECT_TRUE(model->pluginStatus.get().empty());
    // Only the output rack gets its slots back, so m stays without a status although its slot
    // still exists.
    output->rack()->apply(model->plugins(PluginTarget::output), 48000);
    rt.runUntilIdle();
    EXPECT_TRUE(model->pluginStatus.get().at(o).isReady()) << "loaded again";
    EXPECT_FALSE(model->pluginStatus.get().contains(m));
}

namespace {
// Makes a slot state without a rack: a fresh delay with one parameter changed, encoded as a binary
// property list like the captured states, so it can be placed in a slot as it is.
support::Data delayWithMix(float mix) {
    auto unit = d::makeDelay();
    unit->setParameter(d::delayParam::mix, mix);
    return support::Data(*platform::audiounits::writeBinaryPlist(platform::audiounits::PlistValue(*unit->fullState())));
}
} // namespace

// An edit in a plugin's window survives its slot's switch to the other loading mode (no sync
// runs first): the reloaded unit plays it and audio.json keeps it. A state the settings take on
// later (a recipe) wins over the running unit's, even when a sync runs before the rack took it.
TEST_F(Slots, AnEditSurvivesALoadingSwitchAndANewerStateWinsOverASyncBeforeItsApply) {
    model->addPlugin({"Delay", "Tallow Audio", d::effectType, d::delay, d::tallow}, PluginTarget::mic);
    rt.runUntilIdle();
    const auto id = model->plugins(PluginTarget::mic)[0].id;
    mic->rack()->unit(id)->setParameter(d::delayParam::mix, 0.85f);
    // The switch reloads the unit, so the edit must be captured before the old one goes; otherwise
    // the new unit would start from a slot that has no state.
    model->setPluginInProcess(id, PluginTarget::mic, true);
    rt.runUntilIdle();
    ASSERT_TRUE(mic->rack()->unit(id));
    EXPECT_FLOAT_EQ(mic->rack()->unit(id)->parameter(d::delayParam::mix), 0.85f);
    const auto slot = stored().mic.plugins.at(0);
    EXPECT_TRUE(slot.inProcess);
    ASSERT_TRUE(slot.state);
    EXPECT_EQ(*slot.state, mic->rack()->captureStates().at(id)) << "audio.json holds the edit";

    auto recipe = model->settings();
    recipe.mic.plugins[0].state = delayWithMix(0.2f);
    ASSERT_TRUE(model->replaceSettings(recipe));
    // The slot now says 0.2 while the running unit still plays 0.85. A sync that trusted the unit
    // would write 0.85 back over the newer state, and the 0.2 would be lost.
    model->syncPluginStates(); // as the recipe store's baseline capture does, before the rack has it
    EXPECT_EQ(model->plugins(PluginTarget::mic)[0].state, recipe.mic.plugins[0].state);
    rt.runUntilIdle();
    EXPECT_FLOAT_EQ(mic->rack()->unit(id)->parameter(d::delayParam::mix), 0.2f);
    EXPECT_EQ(stored().mic.plugins[0].state, recipe.mic.plugins[0].state);
}

namespace {
// Calls willClose at most once: the exchange empties it before the call, so a second close, or one
// made from inside the callback, does nothing.
struct Window : PluginEditorWindow {
    std::function<void()> willClose;
    void bringToFront() override {}
    void close() override {
        if (auto f = std::exchange(willClose, nullptr)) f();
    }
};
// Keeps every opened window together with the callback it was given, so a test can count them and
// close one as a person would.
struct EditorHostLog : PluginEditorHost {
    std::vector<std::shared_ptr<Window>> opened;
    std::shared_ptr<PluginEditorWindow> open(const PluginEditorContent&, std::function<void()> willClose) override {
        auto w = std::make_shared<Window>();
        w->willClose = std::move(willClose);
        opened.push_back(w);
        return w;
    }
};
} // namespace

TEST_F(Slots, ClosingAnEditorSavesWhatWasEditedUnlessTheModelIsGone) {
    auto host = std::make_shared<EditorHostLog>();
    mic->rack()->setEditorHost(host);
    model->addPlugin(gainInfo(), PluginTarget::mic);
    rt.runUntilIdle();
    const auto id = model->plugins(PluginTarget::mic)[0].id;
    model->openPluginEditor(id, PluginTarget::mic);
    model->openPluginEditor(support::UUID::random(), PluginTarget::mic); // not loaded: nothing opens
    rt.runUntilIdle();
    ASSERT_EQ(host->opened.size(), 1u);
    mic->rack()->unit(id)->setParameter(d::gainParam::gainDB, -7);
    // Closing only queues the save, so the slot's state stays empty until the runtime runs.
    host->opened[0]->close();
    EXPECT_FALSE(model->plugins(PluginTarget::mic)[0].state) << "saved on the main queue's next turn";
    rt.runUntilIdle();
    ASSERT_TRUE(model->plugins(PluginTarget::mic)[0].state);
    EXPECT_EQ(stored().mic.plugins[0].state, mic->rack()->captureStates().at(id));

    model->openPluginEditor(id, PluginTarget::mic);
    rt.runUntilIdle();
    ASSERT_EQ(host->opened.size(), 2u);
    // Drops the model while its second editor is open. The callback that window holds must then
    // cope with the model being gone; nothing is asserted after this, so the test passes if the
    // close and the queued work simply end.
    model.reset();
    host->opened[1]->close();
    rt.runUntilIdle();
}
