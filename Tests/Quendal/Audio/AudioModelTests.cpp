/*
 * Drives the audio model with recording engines, a scripted device list and simulated grants, and
 * checks which engine calls follow, on which queue, and when audio.json is written. A settings
 * change calls the pinner and keep-alive directly on the main queue and queues the output and
 * microphone calls on the control queue, so those show in the log only after rt has run. Reports
 * travel the other way: a test invokes a fake's callback, and the model publishes it once the main
 * queue runs. Road tests begin with a built model; Devices tests build their own, after setting up
 * the devices, settings or grants they need.
 */
#include "AudioModelTestSupport.h"

#include "AudioCore/MicChain.h"

using namespace audiotest;
using Calls = std::vector<std::string>;

namespace {

// The record the Road tests start from: com.tunes at volume 0.5, not muted, with the equalizer on.
// The table of cases below is written as differences from it.
AudioSettings withOneMixEntry() {
    AudioSettings s;
    s.mix.set("com.tunes", 0.5, false, "Tunes");
    s.eq.enabled = true;
    return s;
}

struct Road : ModelFixture {
    void SetUp() override {
        permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::granted);
        permissions->set(pm::Grant::microphone, pm::GrantState::granted);
        // Seeded before build(), so the new model starts from this record instead of from
        // defaults.
        seed(withOneMixEntry());
        build();
    }
};

} // namespace

TEST_F(Road, TheSetterTakesTheFullRoadTheShortRoadOrNone) {
    // One assignment to the settings and what it may cause. An engine call missing from both lists
    // must not happen, since the whole log is compared.
    struct Case {
        const char* what;
        std::function<void(AudioSettings&)> change;
        // The state the model is in when the assignment is made: the two features given to
        // setActive, and the equalizer test flag.
        bool audio, mic, testingEQ;
        // False only for the equal record, where the file's bytes must stay as they were.
        bool saved;
        Calls direct; // made before the assignment returns
        Calls queued; // what the control queue then runs
    };
    // The direct half of a full apply. Both calls run inside the setter, hence "@main"; the output
    // and microphone calls follow on the control queue.
    const Calls full = {"pin.start@main", "keepAlive.apply@main"};
    // A change confined to the mix takes the short road: com.tunes going from 0.5 to 0.25 gives
    // one eq.apply and leaves the pinner, keep-alive and microphone alone. It reaches no engine if
    // only a name changed, audio is off or the equalizer test runs. A change elsewhere in the
    // record, even just a known device name, takes the full road.
    const std::vector<Case> cases = {
        {"an equal record", [](AudioSettings&) {}, true, true, false, false, {}, {}},
        {"a mix entry's name only",
         [](AudioSettings& s) { s.mix.set("com.tunes", 0.5, false, "Tunes 2"); },
         true,
         true,
         false,
         true,
         {},
         {}},
        {"one app's volume while audio is on",
         [](AudioSettings& s) { s.mix.set("com.tunes", 0.25, false, "Tunes"); },
         true,
         true,
         false,
         true,
         {},
         {"eq.apply@control"}},
        {"a new muted app while audio is on",
         [](AudioSettings& s) { s.mix.set("com.chat", 1, true, "Chat"); },
         true,
         false,
         false,
         true,
         {},
         {"eq.apply@control"}},
        {"a volume while the equalizer test runs",
         [](AudioSettings& s) { s.mix.set("com.tunes", 0.25, false, "Tunes"); },
         true,
         true,
         true,
         true,
         {},
         {}},
        {"a volume while audio is off",
         [](AudioSettings& s) { s.mix.set("com.tunes", 0.25, false, "Tunes"); },
         false,
         true,
         false,
         true,
         {},
         {}},
        {"an equalizer gain",
         [](AudioSettings& s) { s.eq.defaultProfile.bands[3].gainDB = 4; },
         true,
         true,
         false,
         true,
         full,
         {"eq.apply@control", "mic.apply@control"}},
        {"a keep-alive level",
         [](AudioSettings& s) {
             s.keepAlive["spk"].enabled = true;
             s.keepAlive["spk"].levelDB = -50;
         },
         true,
         true,
         false,
         true,
         full,
         {"eq.apply@control", "mic.apply@control"}},
        {"a known device name",
         [](AudioSettings& s) { s.knownNames["spk"] = "Desk Speakers"; },
         true,
         true,
         false,
         true,
         full,
         {"eq.apply@control", "mic.apply@control"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The old model has to go before the file is seeded, because a model writes a change still
        // waiting in its window when it is destroyed, and that would replace the fresh record.
        model.reset();
        rt.runUntilIdle();
        seed(withOneMixEntry());
        build();
        // Switching the features on makes engine calls of its own. They are run to the end and
        // cleared from the log below, so that only the assignment's calls are compared.
        model->setActive(c.audio, c.mic);
        model->testingEQ = c.testingEQ;
        rt.runUntilIdle();
        log->clear();
        const std::string before = readFile(file());
        int notified = 0;
        // Subscribed after everything has settled, so the count covers this one assignment. The
        // equal record must notify as well, although it saves and applies nothing.
        auto sub = model->settingsPublished().subscribe([&](const AudioSettings&) { ++notified; });

        AudioSettings next = model->settings();
        c.change(next);
        model->setSettings(next);
        EXPECT_EQ(notified, 1) << "every assignment notifies";
        EXPECT_EQ(model->settings(), next);
        EXPECT_EQ(log->calls, c.direct);
        // Read with onDisk() because stored() flushes first and would hide a save that came late.
        if (c.saved) EXPECT_EQ(onDisk(), next) << "saved before the assignment returns";
        else EXPECT_EQ(readFile(file()), before);
        rt.runUntilIdle();
        Calls expected = c.direct;
        // The direct calls are expected once, at the front: running the queues must add the
        // control calls and nothing more on the main queue.
        expected.insert(expected.end(), c.queued.begin(), c.queued.end());
        EXPECT_EQ(log->calls, expected);
    }
}

TEST_F(Road, ApplyRunsPinKeepAliveOutputMicrophoneInOrderAndOutputCallsCarryTheirValues) {
    model->setActive(true, true);
    // The control queue has not run yet, so the log holds just the calls made inside setActive.
    EXPECT_EQ(log->calls, (Calls{"pin.start@main", "keepAlive.apply@main"})) << "engine calls are only queued";
    AudioSettings edited = model->settings();
    edited.eq.defaultProfile.preampDB = -3;
    model->setSettings(edited); // queued behind the first apply, with its own values
    rt.runUntilIdle();
    // Both pairs of direct calls come first because both applies were made before the control
    // queue ran. On that queue the first apply finishes, output then microphone, before the second
    // begins.
    EXPECT_EQ(log->calls, (Calls{"pin.start@main", "keepAlive.apply@main", "pin.start@main", "keepAlive.apply@main",
                                 "eq.apply@control", "mic.apply@control", "eq.apply@control", "mic.apply@control"}));
    ASSERT_EQ(output->applied.size(), 2u);
    // Preamp 0, then -3. If the queued work read the settings when it ran, both entries would show
    // -3.
    EXPECT_EQ(output->applied[0].first.defaultProfile.preampDB, 0);
    EXPECT_EQ(output->applied[1].first.defaultProfile.preampDB, -3);
}

TEST_F(Road, TheTestConfigurationsRunACopyWithoutPluginsOrMixAndTheMicrophoneTestSkipsTheGrant) {
    AudioSettings s = model->settings();
    // Both features are switched off, the proof is set and plugins are added, so each value the
    // test configurations must override differs from what they should produce. The gain of 6 is
    // there to show that other microphone values are kept.
    s.eq.enabled = false;
    s.eq.permissionVerified = true;
    s.eq.plugins.push_back(PluginSlot("fx", "Tallow Audio", 1, 2, 3));
    s.mic.enabled = false;
    s.mic.plugins.push_back(PluginSlot("fx", "Tallow Audio", 1, 2, 3));
    s.mic.gainDB = 6;
    model->setSettings(s);
    permissions->set(pm::Grant::microphone, pm::GrantState::denied);
    // The flags are read when settings are applied, so they take effect with the applySettings()
    // call below. The setSettings() above ran without them and with both features off, and so
    // applied nothing to the output or microphone engines.
    model->testingEQ = true;
    model->testingMic = true;
    model->applySettings();
    rt.runUntilIdle();
    ASSERT_FALSE(output->applied.empty());
    const auto& [eq, mix] = output->applied.back();
    EXPECT_TRUE(eq.enabled);
    EXPECT_FALSE(eq.permissionVerified);
    EXPECT_TRUE(eq.plugins.empty());
    EXPECT_TRUE(mix.apps().empty());
    EXPECT_EQ(eq.defaultProfile, s.eq.defaultProfile);
    ASSERT_FALSE(mic->applied.empty());
    EXPECT_TRUE(mic->applied.back().enabled);
    EXPECT_TRUE(mic->applied.back().plugins.empty());
    EXPECT_EQ(mic->applied.back().gainDB, 6);
    EXPECT_EQ(model->settings(), s) << "the settings themselves are untouched";

    // Levels reported meanwhile feed the peaks the setup checks read.
    output->callbacks.onProcessedLevel(0.4f);
    // A lower second report must not pull the peaks down: processedPeak stays at 0.4 after 0.2,
    // and latestMicSignal at 0.3 after 0.05. micLevels, in contrast, shows the latest pair.
    output->callbacks.onProcessedLevel(0.2f);
    mic->onLevels(0.3f, 0.1f);
    mic->onLevels(0.05f, 0.1f);
    rt.runUntilIdle();
    EXPECT_EQ(model->processedPeak, 0.4f);
    EXPECT_EQ(model->latestMicSignal, 0.3f);
    EXPECT_EQ(model->micLevels.get(), (AudioModel::MicLevels{0.05f, 0.1f}));

    // Without the test and without the grant, the microphone engine is stopped.
    model->testingMic = false;
    // The work this queues has not run when the log is cleared, so the count of zero below covers
    // this apply as well as the explicit one.
    model->setActive(true, true);
    log->clear();
    model->applySettings();
    rt.runUntilIdle();
    EXPECT_EQ(std::ranges::count(log->calls, "mic.apply@control"), 0);
}

TEST_F(Road, TheFirstStopAfterLaunchReachesTheEngineTheSecondDoesNot) {
    model->applySettings(); // audio and microphone off: both engines stop
    rt.runUntilIdle();
    // The model cannot count on the engines being stopped at launch, so the first stop is passed
    // on. The pinner and keep-alive are told to stop on every apply with both features off, which
    // is why they show up again after the second one.
    EXPECT_EQ(log->calls, (Calls{"pin.stop@main", "keepAlive.stop@main", "eq.stop@control", "mic.stop@control"}));
    log->clear();
    model->applySettings();
    // The output engine has already had its stop, so this adds no eq.stop either.
    model->stopEQ();
    rt.runUntilIdle();
    EXPECT_EQ(log->calls, (Calls{"pin.stop@main", "keepAlive.stop@main"}));
    EXPECT_FALSE(model->eqRunning());
    EXPECT_FALSE(model->micRunning());
}

TEST_F(Road, SwitchingAudioOffEmptiesTheMixListsAndReportsWhileOffAreIgnored) {
    model->setActive(true, false);
    model->setActive(true, false); // the same again does nothing
    rt.runUntilIdle();
    // One apply for two identical setActive calls: the second is recognised as no change.
    EXPECT_EQ(std::ranges::count(log->calls, "eq.apply@control"), 1);
    const std::vector<MixApp> apps = {MixApp("com.tunes", "Tunes", std::nullopt, true, {41}, true)};
    output->callbacks.onMixApps(apps);
    output->callbacks.onMixFailures({"com.tunes"});
    rt.runUntilIdle();
    EXPECT_EQ(model->mixApps.get(), apps);
    EXPECT_EQ(model->mixFailures.get(), (std::set<std::string>{"com.tunes"}));

    log->clear();
    model->setActive(false, false);
    // Checked before any queue runs: setActive itself empties the lists, without waiting for the
    // engine to report.
    EXPECT_TRUE(model->mixApps.get().empty());
    EXPECT_TRUE(model->mixFailures.get().empty());
    // An engine can still report after being switched off, since its stop is only queued. Such
    // reports must not fill the lists again.
    output->callbacks.onMixApps(apps);
    output->callbacks.onMixFailures({"com.tunes"});
    rt.runUntilIdle();
    EXPECT_TRUE(model->mixApps.get().empty());
    EXPECT_TRUE(model->mixFailures.get().empty());
    EXPECT_EQ(log->calls, (Calls{"pin.stop@main", "keepAlive.stop@main", "eq.stop@control"}))
        << "the microphone engine was stopped already";
    log->clear();
    // Unlike applySettings(), stopEQ() leaves the pinner and keep-alive alone, so with the output
    // engine already stopped the log stays empty.
    model->stopEQ();
    rt.runUntilIdle();
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(Road, TheGrantWatchRestartsCaptureExactlyOnceWhenTheGrantArrives) {
    // Audio is switched on before the grant is decided, which is what starts the once-a-second
    // watch.
    permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::notDetermined);
    model->setActive(true, false);
    EXPECT_TRUE(model->grantTimerScheduled());
    model->applySettings();
    model->applySettings(); // no second timer
    // The watch began at 0 s, so this stops between the ticks at 3 s and 4 s.
    rt.advance(runtime::seconds(3.5));
    EXPECT_EQ(std::ranges::count(log->calls, "eq.restart@control"), 0);
    // The tick at 4 s finds the grant denied. A denial does not end the watch, since the user can
    // still change it.
    permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::denied);
    rt.advance(runtime::seconds(1.0));
    permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::granted);
    // The grant came at 4.5 s and this reaches 4.9 s, short of the tick at 5 s. The next 0.2 s
    // passes that tick, which restarts capture and ends the watch.
    rt.advance(runtime::seconds(0.4));
    EXPECT_EQ(std::ranges::count(log->calls, "eq.restart@control"), 0) << "ticks come once a second";
    rt.advance(runtime::seconds(0.2));
    EXPECT_EQ(std::ranges::count(log->calls, "eq.restart@control"), 1);
    EXPECT_FALSE(model->grantTimerScheduled());
    rt.advance(runtime::seconds(10));
    EXPECT_EQ(std::ranges::count(log->calls, "eq.restart@control"), 1);

    // A stop ends a watch; an apply that already sees the grant starts none.
    permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::denied);
    model->applySettings();
    EXPECT_TRUE(model->grantTimerScheduled());
    model->stopEQ();
    EXPECT_FALSE(model->grantTimerScheduled());
    permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::granted);
    // The count checked at the end stays at 1: applying with the grant already there neither
    // starts a timer nor restarts capture.
    model->applySettings();
    EXPECT_FALSE(model->grantTimerScheduled());
    rt.advance(runtime::seconds(5));
    EXPECT_EQ(std::ranges::count(log->calls, "eq.restart@control"), 1);
}

// A slider dragged at pointer rate: every step applies at once, but audio.json is written at
// most once per 0.25 s while the steps keep coming, and once more when they stop (or at a
// flush: drag end, quit). The last value always reaches the file.
TEST_F(Road, QuickChangesApplyAtOnceAndAreWrittenTogether) {
    model->setActive(true, false);
    // Lets the first apply finish and a write window that may be open close, so that the next
    // change counts as the first of a while.
    rt.advance(runtime::seconds(1));
    log->clear();
    auto gainTo = [&](double db) {
        AudioSettings next = model->settings();
        next.eq.defaultProfile.bands[3].gainDB = db;
        model->setSettings(next);
    };
    gainTo(1);
    EXPECT_EQ(onDisk().eq.defaultProfile.bands[3].gainDB, 1) << "the first change of a while is written at once";
    std::size_t writes = 1;
    std::string last = readFile(file());
    // Counts a write when the file's content differs from the last look. Looking after each 10 ms
    // step is often enough, as writes are at least 0.25 s apart.
    auto noteWrite = [&] {
        const std::string now = readFile(file());
        if (now != last) ++writes, last = now;
    };
    // 60 steps 10 ms apart: 0.6 s of dragging.
    for (int i = 2; i <= 61; ++i) {
        gainTo(i * 0.1);
        EXPECT_EQ(model->settings().eq.defaultProfile.bands[3].gainDB, i * 0.1);
        rt.advance(runtime::milliseconds(10));
        noteWrite();
    }
    rt.runUntilIdle();
    // The first change plus the 60 steps of the loop make 61; no step is merged with another on
    // its way to the engine.
    EXPECT_EQ(std::ranges::count(log->calls, "eq.apply@control"), 61) << "every step applied";
    // Writes fall at about 0, 0.25 and 0.5 s, so three are expected in 0.6 s and the bound leaves
    // one to spare. The steps since the last of them are still waiting.
    EXPECT_LE(writes, 4u) << "at most one write per 0.25 s";
    EXPECT_TRUE(model->saveWaiting());
    rt.advance(runtime::seconds(0.25));
    noteWrite();
    EXPECT_FALSE(model->saveWaiting());
    rt.advance(runtime::seconds(0.25)); // the window closes with nothing more to write
    noteWrite();
    EXPECT_LE(writes, 5u);
    // Written as 61 * 0.1, the same expression as in the loop, because the comparison is exact and
    // the literal 6.1 may be a different double.
    EXPECT_EQ(onDisk().eq.defaultProfile.bands[3].gainDB, 61 * 0.1) << "the last step reaches the file";

    // A flush writes what waits at once; with nothing waiting it writes nothing.
    gainTo(-2);
    gainTo(-3);
    // The window had closed, so -2 was written at once and opened a new one. The -3 behind it
    // waits there until the flush.
    EXPECT_EQ(onDisk().eq.defaultProfile.bands[3].gainDB, -2);
    model->flushSettings();
    EXPECT_EQ(onDisk().eq.defaultProfile.bands[3].gainDB, -3);
    EXPECT_FALSE(model->saveWaiting());
    const std::string flushed = readFile(file());
    // Covers both ways an empty write could slip in: a second flush, and the window's own timer
    // running out afterwards.
    model->flushSettings();
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(readFile(file()), flushed);

    // A change still waiting when the model goes is written then.
    gainTo(5);
    // The second before this closed the window, so 5 went to the file straight away and 7 is the
    // change left waiting.
    gainTo(7);
    model.reset();
    EXPECT_EQ(onDisk().eq.defaultProfile.bands[3].gainDB, 7);
}

TEST_F(Road, ABackupReloadAppliesWithoutSavingBackAndCanKeepThePermissionProof) {
    model->setActive(true, false);
    AudioSettings verified = model->settings();
    verified.eq.permissionVerified = true;
    model->setSettings(verified);
    rt.runUntilIdle();

    AudioSettings restored = withOneMixEntry();
    restored.eq.defaultProfile.preampDB = -6;
    // Stands in for the backup putting its file in place. This record has no permission proof
    // while the model's current one does, so the reload has to combine the two.
    seed(restored);
    const std::string written = readFile(file());
    log->clear();
    model->reloadAfterBackup(true);
    EXPECT_TRUE(model->settings().eq.permissionVerified);
    EXPECT_EQ(model->settings().eq.defaultProfile.preampDB, -6);
    // The file still lacks the proof that the model kept, so an equal file shows that the merged
    // record was not written.
    EXPECT_EQ(readFile(file()), written) << "not saved back";
    rt.runUntilIdle();
    EXPECT_EQ(std::ranges::count(log->calls, "eq.apply@control"), 1);

    log->clear();
    // The file's record with the proof carried over matches what the model holds, so even the
    // direct pinner and keep-alive calls are left out.
    model->reloadAfterBackup(true); // equal to the current record now: nothing
    rt.runUntilIdle();
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(Road, EngineReportsReachThePublishedStateOnTheMainQueue) {
    model->setActive(true, false);
    rt.runUntilIdle();
    output->callbacks.onState(OutputEngine::State::running("Speakers", false));
    output->callbacks.onLevel(0.7f);
    output->callbacks.onProcessedLevel(0.2f);
    // The status names no current input, so defaultInputUID is expected to be empty below.
    pinner->onStatus({std::nullopt, false, false, 2});
    keepAlive->onStatus({{"spk", true, std::nullopt}});
    EXPECT_EQ(model->eqState.get(), OutputEngine::State::off()) << "not before the main queue runs";
    rt.runUntilIdle();
    EXPECT_EQ(model->eqState.get(), OutputEngine::State::running("Speakers", false));
    EXPECT_EQ(model->eqLevel.get(), 0.7f);
    EXPECT_EQ(model->eqOutputLevel.get(), 0.2f) << "what is played, after the mix";
    EXPECT_EQ(model->pinStatus.get()->corrections, 2);
    EXPECT_EQ(model->defaultInputUID.get(), std::nullopt);
    EXPECT_TRUE(model->keepAliveStatus.get().at("spk").running);

    // A renamed running app with a stored level: the new name is saved, no engine is called.
    log->clear();
    // com.tunes is stored as "Tunes" and takes the new name. com.other has no stored level, and
    // merely running must not give it an entry.
    output->callbacks.onMixApps({MixApp("com.tunes", "Tunes Pro", std::nullopt, true, {5}, true),
                                 MixApp("com.other", "Other", std::nullopt, true, {6}, true)});
    rt.runUntilIdle();
    EXPECT_EQ(model->settings().mix.apps().at("com.tunes").name, "Tunes Pro");
    EXPECT_FALSE(model->settings().mix.apps().contains("com.other"));
    EXPECT_EQ(stored().mix, model->settings().mix);
    EXPECT_TRUE(log->calls.empty());

    // The permission proof: once, and not during the equalizer test.
    model->testingEQ = true;
    // The equalizer test runs on a copy of the settings, so a proof arriving during it is not
    // recorded. The same report counts once the flag is off.
    output->callbacks.onPermissionVerified();
    rt.runUntilIdle();
    EXPECT_FALSE(model->settings().eq.permissionVerified);
    model->testingEQ = false;
    output->callbacks.onPermissionVerified();
    rt.runUntilIdle();
    EXPECT_TRUE(model->settings().eq.permissionVerified);

    // Reports after the model is gone are dropped.
    auto callbacks = output->callbacks;
    // Nothing is expected after this point: the check is that a late report runs through the main
    // queue without reaching the destroyed model.
    model.reset();
    callbacks.onState(OutputEngine::State::failed("gone"));
    rt.runUntilIdle();
}

// ---- devices ----

namespace {
// Gives both grants but builds no model, because device lists, seeded settings and the executor
// for device reads have to be in place before build().
struct Devices : ModelFixture {
    void SetUp() override {
        permissions->set(pm::Grant::microphone, pm::GrantState::granted);
        permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::granted);
    }
};
} // namespace

TEST_F(Devices, ListsSortByNameWithUpperCaseFirstBluetoothOutputsFirstAndOwnDevicesLeftOut) {
    system->list = {
        device("spk", "Built-in Speakers", AudioTransport::builtIn, 0, 2),
        device("bt", "Zephyr Buds", AudioTransport::bluetooth, 1, 2),
        device("usb-b", "beta mic", AudioTransport::usb, 1, 0),
        device("usb-a1", "Alpha", AudioTransport::usb, 1, 2),
        device("usb-a2", "Alpha", AudioTransport::usb, 1, 0),
        device("virt", "Loop Cable", AudioTransport::virtualDevice, 2, 2),
        device("agg", "Combined", AudioTransport::aggregate, 2, 2),
        device(std::string(QuendalMic::uid), "Norvane Mic", AudioTransport::virtualDevice, 2, 2),
        device("ecole",
               "E\xCC\x81"
               "cole",
               AudioTransport::usb, 1, 0), // decomposed É
        device("zed", "Zed", AudioTransport::builtIn, 1, 0),
    };
    build();
    model->startDevices();
    // A repeated start must not subscribe again, or each device change would be handled twice.
    model->startDevices();
    rt.runUntilIdle();
    EXPECT_EQ(system->handlers.size(), 1u) << "one subscription";
    std::vector<std::string> inputs, outputs;
    for (const auto& d : model->inputDevices()) inputs.push_back(d.uid);
    for (const auto& d : model->outputDevices()) outputs.push_back(d.uid);
    // "beta mic" follows "Zephyr Buds" because upper case sorts first. The decomposed É comes
    // last; compared by its raw bytes it would sort as a plain E, ahead of "Loop Cable". The two
    // devices named "Alpha" stand in uid order, which is also their order in the system's list.
    EXPECT_EQ(inputs, (std::vector<std::string>{"usb-a1", "usb-a2", "agg", "virt", "zed", "bt", "usb-b", "ecole"}));
    // Bluetooth leads despite its late name. The virtual and aggregate devices have output
    // channels but are left out here, though they are offered as inputs.
    EXPECT_EQ(outputs, (std::vector<std::string>{"bt", "usb-a1", "spk"}));
    EXPECT_TRUE(model->micLoaded());

    // Names are remembered, also after the device goes.
    system->list.pop_back();
    system->changed();
    rt.runUntilIdle();
    // Ten devices less the one removed: the model's own microphone is hidden from the two lists
    // but stays in this one, which is how micLoaded() can be true.
    EXPECT_EQ(model->devices.get().size(), 9u);
    EXPECT_EQ(model->name("zed"), "Zed");
    EXPECT_EQ(model->name("never"), "Audio device");
    EXPECT_EQ(stored().knownNames.at("zed"), "Zed");
}

TEST_F(Devices, OverlappingReadsNeverLetAnOlderListReplaceANewerOne) {
    auto held = std::make_shared<HeldExecutor>();
    // Set before build(), which hands the executor to the model. The reads then wait until the
    // test runs them, in an order it chooses.
    deviceReads = held;
    system->list = {device("old", "Old Mic", AudioTransport::usb, 1, 0)};
    build();
    model->refreshDevices();
    rt.runUntilIdle();
    ASSERT_EQ(held->held.size(), 1u);
    // A held read looks at the system only when it is run. The second read therefore finds "new",
    // and the first, run last, finds the list set just before it.
    system->list = {device("new", "New Mic", AudioTransport::usb, 1, 0)};
    model->refreshDevices();
    rt.runUntilIdle();
    ASSERT_EQ(held->held.size(), 2u);
    // The second read sees the old list (the first reads it late); run the second, then the first.
    held->runAt(1);
    rt.runUntilIdle();
    EXPECT_EQ(model->devices.get().front().uid, "new");
    system->list = {device("old", "Old Mic", AudioTransport::usb, 1, 0)};
    held->runAt(0);
    rt.runUntilIdle();
    // What counts is when a read was asked for, not when it finished: the first request ended last
    // and still loses to the second.
    EXPECT_EQ(model->devices.get().front().uid, "new") << "the stale result is dropped";
}

TEST_F(Devices, EnablingTheMicrophoneChoosesASource) {
    struct Case {
        const char* what;
        std::optional<std::string> pinned, source;
        std::vector<AudioDeviceInfo> list;
        std::optional<std::string> expected;
    };
    // The names are picked against the order of choice: "Aardvark Built-in" sorts before both USB
    // microphones, so choosing "usb-a" shows that USB counts before name. "Beta USB" stands first
    // in the list, so it also shows that list order does not decide.
    const auto usbB = device("usb-b", "Beta USB", AudioTransport::usb, 1, 0);
    const auto usbA = device("usb-a", "Alpha USB", AudioTransport::usb, 1, 0);
    const auto builtIn = device("mic", "Aardvark Built-in", AudioTransport::builtIn, 1, 0);
    const std::vector<Case> cases = {
        {"the pinned input over a USB microphone", "mic", std::nullopt, {usbB, builtIn}, "mic"},
        {"the first USB input by name", std::nullopt, std::nullopt, {usbB, builtIn, usbA}, "usb-a"},
        {"the first input without USB", std::nullopt, std::nullopt, {builtIn}, "mic"},
        {"a source already set stays", "mic", "usb-b", {usbB, builtIn}, "usb-b"},
        {"no inputs at all", std::nullopt, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AudioSettings s;
        if (c.pinned) s.inputPin.preferredUIDs = {*c.pinned};
        s.mic.sourceUID = c.source;
        seed(s);
        system->list = c.list;
        build();
        model->startDevices();
        rt.runUntilIdle();
        model->enableMic(true);
        EXPECT_EQ(model->settings().mic.sourceUID, c.expected);
        EXPECT_TRUE(model->settings().mic.enabled);
        EXPECT_EQ(stored().mic, model->settings().mic);
        // ScriptedSystem's cancel action does nothing, so the old model's observer is cleared by
        // hand. The model goes before the next round seeds the file, or a waiting change could
        // overwrite it.
        model.reset();
        system->handlers.clear();
        rt.runUntilIdle();
    }
}

TEST_F(Devices, TheMicrophoneGrantIsAskedOnlyWithTheFeatureOnAndAppliesOnceGiven) {
    permissions->set(pm::Grant::microphone, pm::GrantState::notDetermined);
    // Sets how the simulated prompt will be answered; the grant stays undecided until the model
    // really asks.
    permissions->setPromptAnswer(pm::Grant::microphone, pm::GrantState::granted);
    build();
    model->enableMic(true);
    rt.runUntilIdle();
    EXPECT_EQ(permissions->promptCount(pm::Grant::microphone), 0u) << "feature off: nothing asked";
    // Turning the feature on does not ask by itself, or the prepared answer would have let the
    // engine start here. The prompt comes from the enableMic() call that follows.
    model->setActive(false, true);
    rt.runUntilIdle();
    EXPECT_TRUE(mic->applied.empty()) << "no grant yet";
    model->enableMic(true);
    rt.runUntilIdle();
    EXPECT_EQ(permissions->promptCount(pm::Grant::microphone), 1u);
    ASSERT_FALSE(mic->applied.empty());
    EXPECT_TRUE(mic->applied.back().enabled);
}

TEST_F(Devices, WhileTheMicrophoneChainRunsThePinnerHoldsNorvaneMicFirst) {
    AudioSettings s;
    // The user's own pin is off, so the enabled policy seen later can only come from the running
    // chain.
    s.inputPin.enabled = false;
    s.inputPin.preferredUIDs = {"usb-a"};
    s.mic.enabled = true;
    seed(s);
    build();
    model->setActive(false, true);
    ASSERT_FALSE(pinner->policies.empty());
    EXPECT_EQ(pinner->policies.back(), s.inputPin) << "the chain does not run yet";
    mic->onState(MicControl::State::running("Alpha USB"));
    rt.runUntilIdle();
    EXPECT_EQ(model->micState.get(), MicControl::State::running("Alpha USB"));
    // A copy, since later starts append to policies and may move its elements.
    const InputPinPolicy held = pinner->policies.back();
    EXPECT_TRUE(held.enabled);
    // The model's microphone goes in front and the user's choice stays behind it; the list is
    // extended, not replaced.
    EXPECT_EQ(held.preferredUIDs, (std::vector<std::string>{std::string(QuendalMic::uid), "usb-a"}));
    EXPECT_EQ(model->settings().inputPin, s.inputPin) << "the settings keep the user's list";

    // When the chain stops, the user's own list applies again; with both features off the
    // pinner stops and its status goes.
    mic->onState(MicControl::State::off());
    rt.runUntilIdle();
    EXPECT_EQ(pinner->policies.back(), s.inputPin);
    pinner->onStatus({"usb-a", true, false, 1});
    rt.runUntilIdle();
    EXPECT_EQ(model->defaultInputUID.get(), "usb-a");
    model->setActive(false, false);
    EXPECT_EQ(model->pinStatus.get(), std::nullopt);
    // No queue has run since setActive, so the log ends with the direct calls. The stop for the
    // microphone engine is still waiting on the control queue.
    EXPECT_EQ(log->calls.back(), "keepAlive.stop@main");
}

TEST_F(Devices, PinningTheEqualizerProfileAndKeepAliveLookups) {
    system->output = "spk";
    build();
    model->startDevices();
    rt.runUntilIdle();
    // With no profile chosen for a device, the system's default output decides which one the
    // equalizer edits.
    EXPECT_EQ(model->eqDeviceUID(), "spk");
    EQProfile p = EQProfile::flat();
    p.preampDB = -2;
    model->setEQProfile(p);
    EXPECT_EQ(model->settings().eq.defaultProfile, p) << "no entry of its own: the default profile";
    EXPECT_TRUE(model->settings().eq.profiles.empty());
    AudioSettings s = model->settings();
    // Once "spk" has an entry of its own, setEQProfile() writes there and eqProfile() reads from
    // it, no longer using the default profile.
    s.eq.profiles["spk"] = EQProfile::flat();
    model->setSettings(s);
    p.preampDB = -4;
    model->setEQProfile(p);
    EXPECT_EQ(model->settings().eq.profiles.at("spk"), p);
    EXPECT_EQ(model->eqProfile(), p);

    // No devices are listed here, so a pin can name a microphone that is not connected.
    model->setPinned("usb-a");
    EXPECT_EQ(model->pinnedUID(), "usb-a");
    model->setPinned(std::nullopt);
    EXPECT_EQ(model->pinnedUID(), std::nullopt);
    // A device without stored settings gets these values, with keep-alive off.
    const KeepAliveSettings k = model->keepAliveSettings("nothing");
    EXPECT_FALSE(k.enabled);
    EXPECT_EQ(k.levelDB, -60);
    EXPECT_EQ(k.frequencyHz, 40);
    EXPECT_EQ(k.pulseEverySeconds, 0);
    EXPECT_EQ(k.burstSeconds, 0.5);
}

TEST_F(Devices, StoppingForAPermissionResetWaitsForEarlierWorkAndKeepsTheFlags) {
    build();
    model->setActive(true, true);
    bool done = false;
    runtime::spawn(runtime::mainQueue(), model->stopForPermissionReset(quendalkit::Permission::systemAudio),
                   [&](auto) { done = true; });
    bool cameraDone = false;
    // The camera has nothing to do with audio: the wait must still complete, and it must add no
    // engine call.
    runtime::spawn(runtime::mainQueue(), model->stopForPermissionReset(quendalkit::Permission::camera),
                   [&](auto) { cameraDone = true; });
    rt.runUntilIdle();
    EXPECT_TRUE(done && cameraDone);
    // The stop comes after both queued applies. Run ahead of them, it would be undone at once by
    // the eq.apply still waiting.
    EXPECT_EQ(log->calls, (Calls{"pin.start@main", "keepAlive.apply@main", "eq.apply@control", "mic.apply@control",
                                 "eq.stop@control"}));
    // The engine has been stopped, yet eqRunning() still says true: this stop leaves the model's
    // flags as they were.
    EXPECT_TRUE(model->eqRunning());
}
