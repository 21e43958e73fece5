#include "RackTestSupport.h"

#include "AudioCore/PluginCatalog.h"
#include "AudioCore/PluginEditorHost.h"
#include "Platform/AudioUnits/PropertyList.h"
#include "Runtime/TestRuntime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace audiocore;
using namespace racktest;

namespace {

struct Rack : ::testing::Test {
    runtime::TestRuntime rt;
    std::shared_ptr<pau::ComponentRegistry> registry = pau::ComponentRegistry::demo();
    std::shared_ptr<PluginRack> rack = PluginRack::make(registry);
    std::vector<PluginRack::Statuses> published;

    Rack() {
        rack->setOnStatus([this](const PluginRack::Statuses& s) { published.push_back(s); });
    }
    void apply(const std::vector<PluginSlot>& slots, double rate = 48000) {
        rack->apply(slots, rate);
        rt.runUntilIdle();
    }
    PluginStatus status(const PluginSlot& s) { return rack->status().at(s.id); }
    // A stereo block of a ramp, run through the rack.
    std::pair<std::vector<float>, std::vector<float>> run(std::size_t frames) {
        std::vector<float> l(frames), r(frames);
        for (std::size_t i = 0; i < frames; ++i) l[i] = 0.001f * float(i % 500), r[i] = -0.5f * l[i];
        rack->process(l.data(), r.data(), frames);
        return {l, r};
    }
};

} // namespace

TEST_F(Rack, LoadsRendersBypassesReordersAndRemoves) {
    auto gain = slot(d::gain), band = slot(d::band), delay = slot(d::delay);
    apply({gain, band, delay});
    EXPECT_EQ(published.front().at(gain.id), PluginStatus::loading());
    EXPECT_EQ(status(gain), PluginStatus::ready());
    EXPECT_EQ(status(delay), PluginStatus::ready());
    EXPECT_EQ(rack->sessionOrder(), (std::vector{gain.id, band.id, delay.id}));
    EXPECT_FALSE(rack->isEmpty());
    EXPECT_TRUE(rack->hasSession());

    // Only the gain, at +6 dB: exactly the gain's factor.
    auto gainUnit = rack->unit(gain.id);
    gainUnit->setParameter(d::gainParam::gainDB, 6);
    band.enabled = delay.enabled = false;
    apply({gain, band, delay});
    EXPECT_EQ(status(band), PluginStatus::ready()) << "a bypassed slot stays loaded";
    EXPECT_EQ(rack->unit(gain.id), gainUnit) << "no reload";
    EXPECT_EQ(rack->sessionOrder(), (std::vector{gain.id}));
    auto [l, r] = run(600);
    for (std::size_t i = 0; i < 600; ++i) {
        ASSERT_EQ(l[i], 0.001f * float(i % 500) * dbGain(6)) << i;
        ASSERT_EQ(r[i], -0.5f * 0.001f * float(i % 500) * dbGain(6)) << i;
    }

    band.enabled = delay.enabled = true;
    apply({delay, gain, band});
    EXPECT_EQ(rack->sessionOrder(), (std::vector{delay.id, gain.id, band.id}));

    const auto before = rack->sessionsBuilt();
    apply({delay, band});
    EXPECT_EQ(rack->sessionsBuilt(), before + 1);
    EXPECT_FALSE(rack->status().contains(gain.id)) << "a removed slot loses its status";
    EXPECT_EQ(rack->unit(gain.id), nullptr);
    EXPECT_EQ(rack->sessionOrder(), (std::vector{delay.id, band.id}));

    apply({});
    EXPECT_TRUE(rack->isEmpty());
    EXPECT_TRUE(rack->status().empty());
    auto [dl, dr] = run(64);
    EXPECT_EQ(dl[10], 0.001f * 10.0f) << "without a session blocks pass unchanged";
}

TEST_F(Rack, IsolatesFailingEffectsWithTheirSentences) {
    auto gain = slot(d::gain), mono = slot(d::monoOnly, d::brisk), rate = slot(d::fixedRate, d::brisk),
         stuck = slot(d::wontStart, d::brisk), legacy = slot(d::inProcessOnly, d::brisk),
         sandbox = slot(d::outOfProcessOnly, d::brisk, /*inProcess*/ true), unknown = slot(d::fourCC("none"));
    apply({gain, mono, rate, stuck, legacy, sandbox, unknown});
    EXPECT_EQ(status(gain), PluginStatus::ready());
    EXPECT_EQ(status(mono), PluginStatus::failed("This plugin only works on mono or surround audio, not stereo."));
    EXPECT_EQ(status(rate), PluginStatus::failed("It does not accept stereo audio at 48000 Hz."));
    EXPECT_EQ(status(stuck), PluginStatus::failed("It would not start (its render resources could not be set up, "
                                                  "error -10875). Try “Run inside Norvane”."));
    EXPECT_EQ(status(legacy),
              PluginStatus::failed("Could not load (-10863). Some older plugins need “Run inside Norvane”."));
    EXPECT_EQ(status(sandbox), PluginStatus::failed("Could not load (-3000)."));
    EXPECT_EQ(status(unknown),
              PluginStatus::failed("Could not load (-3000). Some older plugins need “Run inside Norvane”."));
    EXPECT_EQ(rack->sessionOrder(), (std::vector{gain.id})) << "the survivors still run";

    // Loading the legacy effect inside the process, and the 44.1 kHz one at its rate, works;
    // the switch of loading mode shows loading while the unit is made again.
    legacy.inProcess = true;
    published.clear();
    apply({gain, rate, legacy}, 44100);
    EXPECT_EQ(published.front().at(legacy.id), PluginStatus::loading());
    EXPECT_EQ(status(legacy), PluginStatus::ready());
    EXPECT_EQ(status(rate), PluginStatus::ready());
    EXPECT_EQ(rack->sessionOrder(), (std::vector{gain.id, rate.id, legacy.id}));

    // A disabled slot that would not fit stereo shows ready.
    mono.enabled = false;
    apply({mono});
    EXPECT_EQ(status(mono), PluginStatus::ready());
    EXPECT_TRUE(rack->isEmpty());

    // Unusable rates count as 48000.
    for (double bad : {0.0, -1.0, std::nan(""), double(INFINITY)}) {
        apply({rate}, bad);
        EXPECT_EQ(status(rate), PluginStatus::failed("It does not accept stereo audio at 48000 Hz.")) << bad;
    }
}

TEST_F(Rack, RendersTenThousandFramesInChunksAndAFailedChunkStaysDry) {
    std::shared_ptr<Glitch> glitch;
    registry->add(component<Glitch>(&glitch));
    PluginSlot s("Glitch", "Tallow Audio", d::effectType, Glitch::subtype, d::tallow);
    apply({s});
    ASSERT_TRUE(glitch);
    glitch->failOn = 1;
    auto [l, r] = run(10000);
    ASSERT_EQ(glitch->calls.load(), 3);
    EXPECT_EQ(glitch->frames[0], 4096u);
    EXPECT_EQ(glitch->frames[1], 4096u);
    EXPECT_EQ(glitch->frames[2], 1808u);
    auto input = [](std::size_t i) { return 0.001f * float(i % 500); };
    for (std::size_t i : {std::size_t{1}, std::size_t{4095}, std::size_t{8192}, std::size_t{9999}})
        EXPECT_EQ(l[i], -input(i)) << i;
    for (std::size_t i : {std::size_t{4096}, std::size_t{6000}, std::size_t{8191}})
        EXPECT_EQ(l[i], input(i)) << "the chunk that failed is dry at " << i;

    std::vector<float> none;
    rack->process(none.data(), none.data(), 0);
    EXPECT_EQ(glitch->calls.load(), 3);
}

TEST_F(Rack, CapturedStatesRestoreAndReapplyingThemChangesNothing) {
    auto gain = slot(d::gain), delay = slot(d::delay), mono = slot(d::monoOnly, d::brisk);
    apply({gain, delay, mono});
    rack->unit(gain.id)->setParameter(d::gainParam::gainDB, -12);
    rack->unit(delay.id)->setParameter(d::delayParam::timeMs, 40);
    auto states = rack->captureStates();
    ASSERT_EQ(states.size(), 2u) << "a unit without a full state is left out";
    EXPECT_TRUE(states.at(gain.id).bytes.starts_with("bplist00"));
    auto tree = pau::readPlist(states.at(gain.id).view());
    ASSERT_TRUE(tree && tree->dictionary());
    EXPECT_EQ(*tree->dictionary()->at("parameters").dictionary()->at("gainDB").number(), -12);

    // Saved into the slots and applied again: nothing is restored over later edits.
    gain.state = states.at(gain.id);
    delay.state = states.at(delay.id);
    rack->unit(gain.id)->setParameter(d::gainParam::gainDB, 3);
    apply({gain, delay, mono});
    EXPECT_EQ(rack->unit(gain.id)->parameter(d::gainParam::gainDB), 3);

    // A fresh rack restores them.
    auto other = PluginRack::make(registry);
    other->apply({gain, delay}, 48000);
    rt.runUntilIdle();
    EXPECT_EQ(other->unit(gain.id)->parameter(d::gainParam::gainDB), -12);
    EXPECT_EQ(other->unit(delay.id)->parameter(d::delayParam::timeMs), 40);
    EXPECT_EQ(other->captureStates(), states);

    // A state that differs is restored into the running unit.
    rack->unit(delay.id)->setParameter(d::delayParam::timeMs, 500);
    auto changed = other->captureStates();
    other->unit(gain.id)->setParameter(d::gainParam::gainDB, 9);
    gain.state = other->captureStates().at(gain.id);
    apply({gain, delay, mono});
    EXPECT_EQ(rack->unit(gain.id)->parameter(d::gainParam::gainDB), 9);
}

TEST_F(Rack, StoredStatesThatAreNotADictionaryAreIgnored) {
    // Nested deeper than any state needs: refused before the library reads it.
    pau::PlistValue deep = pau::PlistArray{};
    for (int i = 0; i < 40; ++i) deep = pau::PlistArray{deep};
    const std::string deepBytes = *pau::writeBinaryPlist(deep);
    ASSERT_FALSE(pau::readPlist(deepBytes));

    const std::vector<std::string> bad{
        "garbage",
        *pau::writeBinaryPlist(pau::PlistValue(pau::PlistArray{pau::PlistValue(1)})),
        *pau::writeBinaryPlist(pau::PlistValue(std::string("text"))),
        deepBytes,
        std::string("bplist00") + std::string(40, '\xff'),
        *pau::writeXMLPlist(pau::PlistValue(pau::PlistDictionary{{"parameters", pau::PlistValue(4)}})),
        // A key holding a NUL byte: the property-list library would stop the process on it.
        std::string("<plist><dict><key>param\0eters</key><dict><key>gainDB</key><real>-6</real></dict></dict></plist>",
                    95),
    };
    for (const auto& bytes : bad) {
        auto gain = slot(d::gain);
        gain.state = support::Data(bytes);
        apply({gain});
        ASSERT_TRUE(rack->unit(gain.id));
        EXPECT_EQ(rack->unit(gain.id)->parameter(d::gainParam::gainDB), 0);
        EXPECT_EQ(status(gain), PluginStatus::ready());
    }
    // An XML state of the right shape is taken.
    auto gain = slot(d::gain);
    gain.state = support::Data(*pau::writeXMLPlist(pau::PlistValue(pau::PlistDictionary{
        {"parameters", pau::PlistValue(pau::PlistDictionary{{"gainDB", pau::PlistValue(-6.0)}})}})));
    apply({gain});
    EXPECT_EQ(rack->unit(gain.id)->parameter(d::gainParam::gainDB), -6);
}

TEST_F(Rack, OnlyTheLastOfQuickAppliesRebuildsAndClearOnAnEmptyRackPublishes) {
    auto gain = slot(d::gain), delay = slot(d::delay);
    rack->apply({gain}, 48000);
    rack->apply({gain, delay}, 48000);
    rt.runUntilIdle();
    EXPECT_EQ(rack->sessionsBuilt(), 1u);
    EXPECT_EQ(rack->sessionOrder(), (std::vector{gain.id, delay.id}));

    auto empty = PluginRack::make(registry);
    std::vector<PluginRack::Statuses> seen;
    empty->setOnStatus([&](const PluginRack::Statuses& s) { seen.push_back(s); });
    empty->clear();
    rt.runUntilIdle();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().empty());
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(Rack, AReplacedSessionIsReleasedOnTheQueueWhileTheIOThreadRenders) {
    registry->add(component<Probe>());
    std::atomic<bool> quit{false};
    std::atomic<long> blocks{0};
    std::thread io([&] {
        std::vector<float> l(256, 0.1f), r(256, 0.1f);
        while (!quit.load()) {
            rack->process(l.data(), r.data(), l.size());
            blocks.fetch_add(1);
        }
    });
    for (int round = 0; round < 50; ++round) {
        PluginSlot p("Probe", "Tallow Audio", d::effectType, Probe::subtype, d::tallow);
        apply({p, slot(d::gain)});
        Probe::releasedOn() = {};
        apply({slot(d::gain)});
        ASSERT_EQ(Probe::releasedOn(), std::this_thread::get_id()) << "round " << round;
    }
    quit = true;
    io.join();
    EXPECT_GT(blocks.load(), 0);
}

// ---- editor windows ----

namespace {

struct FakeWindow : PluginEditorWindow {
    std::function<void()> willClose;
    int fronts = 0;
    bool closed = false;
    void bringToFront() override { ++fronts; }
    void close() override {
        if (closed) return;
        closed = true;
        if (willClose) willClose();
    }
};

struct FakeHost : PluginEditorHost {
    std::vector<std::pair<PluginEditorContent, std::shared_ptr<FakeWindow>>> opened;
    std::shared_ptr<PluginEditorWindow> open(const PluginEditorContent& c, std::function<void()> willClose) override {
        auto w = std::make_shared<FakeWindow>();
        w->willClose = std::move(willClose);
        opened.emplace_back(c, w);
        return w;
    }
};

} // namespace

TEST_F(Rack, OneEditorWindowPerSlotClosedWithItsSlot) {
    auto host = std::make_shared<FakeHost>();
    rack->setEditorHost(host);
    auto gain = slot(d::gain), mono = slot(d::monoOnly, d::brisk), legacy = slot(d::inProcessOnly, d::brisk);
    gain.name = "My Gain";
    apply({gain, mono, legacy});

    int closes = 0;
    rack->openEditor(gain.id, [&] { ++closes; });
    rt.runUntilIdle();
    rack->openEditor(gain.id, [&] { closes += 100; });
    rt.runUntilIdle();
    ASSERT_EQ(host->opened.size(), 1u);
    auto [content, window] = host->opened[0];
    EXPECT_EQ(window->fronts, 1) << "a second open brings the first window forward";
    EXPECT_EQ(content.title, "My Gain");
    ASSERT_TRUE(content.editor);
    ASSERT_EQ(content.editor->controls.size(), 1u);
    EXPECT_EQ(content.editor->controls[0].name, "Gain");
    EXPECT_EQ(content.unit, rack->unit(gain.id));

    // An effect without an editor of its own gets the fallback view.
    rack->openEditor(mono.id, [] {});
    rt.runUntilIdle();
    ASSERT_EQ(host->opened.size(), 2u);
    EXPECT_FALSE(host->opened[1].first.editor);
    EXPECT_EQ(host->opened[1].first.fallbackText,
              "Mono Chorus has no editor window. Its settings are saved with the chain.");
    EXPECT_EQ(host->opened[1].first.width, 360);
    EXPECT_EQ(host->opened[1].first.height, 100);

    // A slot whose unit did not load opens nothing.
    rack->openEditor(legacy.id, [] {});
    rt.runUntilIdle();
    EXPECT_EQ(host->opened.size(), 2u);

    // Removing the slot closes its window and calls the close handler given when it opened.
    apply({mono, legacy});
    EXPECT_TRUE(window->closed);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(rack->openEditors(), (std::vector{mono.id}));

    // Clearing the rack closes the rest; the user's close forgets the window too.
    rack->clear();
    rt.runUntilIdle();
    EXPECT_TRUE(host->opened[1].second->closed);
    EXPECT_TRUE(rack->openEditors().empty());
}

namespace {

// An effect whose view states no size of its own.
class Shapeless final : public pau::AudioUnit {
  public:
    static constexpr std::uint32_t subtype = d::fourCC("shpl");
    Shapeless()
        : AudioUnit({d::effectType, subtype, d::tallow, 0, 0}, "Shapeless",
                    {{0, "a", "A", "", 0, 1, 0}, {0, "b", "B", "", 0, 1, 0}}) {}
    bool render(float*, float*, std::uint32_t) noexcept override { return true; }
    std::optional<pau::EditorDescription> editor() const override {
        return pau::EditorDescription{name(), parameters(), 0, 0};
    }
};

} // namespace

// An editor window is as large as the effect's view asks, and one whose view asks for no size
// gets the room its controls need: never a window of no height, which is never shown.
TEST_F(Rack, AnEditorWindowHasTheSizeOfTheEffectsViewOrOfItsControls) {
    registry->add(component<Shapeless>());
    auto host = std::make_shared<FakeHost>();
    rack->setEditorHost(host);
    auto delay = slot(d::delay), gain = slot(d::gain);
    PluginSlot shapeless("Shapeless", "Tallow Audio", d::effectType, Shapeless::subtype, d::tallow);
    apply({delay, gain, shapeless});
    for (const auto* s : {&delay, &gain, &shapeless}) rack->openEditor(s->id, [] {});
    rt.runUntilIdle();
    ASSERT_EQ(host->opened.size(), 3u);
    const struct {
        double width, height;
    } expected[] = {{360, pau::EditorDescription::heightFor(3)},
                    {360, pau::EditorDescription::heightFor(1)},
                    {360, pau::EditorDescription::heightFor(2)}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& content = host->opened[i].first;
        EXPECT_EQ(content.width, expected[i].width) << content.title;
        EXPECT_EQ(content.height, expected[i].height) << content.title;
        EXPECT_GE(content.height, 2 * pau::EditorDescription::margin + pau::EditorDescription::rowHeight)
            << content.title;
    }
    EXPECT_EQ(pau::EditorDescription::heightFor(3), 136) << "20 + three rows of 24, 12 apart, + 20";
}

TEST(PluginCatalog, ListsEachComponentOnceSortedByMakerAndName) {
    auto registry = std::make_shared<pau::ComponentRegistry>();
    EXPECT_TRUE(PluginCatalog::effects(registry).empty());
    auto add = [&](std::string name, std::string maker, std::uint32_t type, std::uint32_t sub) {
        registry->add(pau::Component{name, maker, {type, sub, 9, 0, 0}, {}});
    };
    add("Zeta", "apple", d::effectType, 1);
    add("Beta", "Apple", d::musicEffectType, 2);
    add("Alpha", "", d::effectType, 3);
    add("Alpha again", "Apple", d::effectType, 1); // the same codes as Zeta: listed once
    add("Gamma", "Apple", d::effectType, 4);
    add("Other type", "Apple", d::fourCC("aumu"), 5);
    auto list = PluginCatalog::effects(registry);
    std::vector<std::string> names;
    for (const auto& i : list) names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Zeta"}));
    EXPECT_TRUE(list[1].isApple());
    EXPECT_FALSE(list[3].isApple());

    auto demo = PluginCatalog::effects(pau::ComponentRegistry::demo());
    ASSERT_EQ(demo.size(), 9u);
    EXPECT_EQ(demo.front().manufacturer, "Brisk Sound");
    EXPECT_EQ(demo.back().name, "Tremolo");
}

TEST_F(Rack, SwitchingTheLoadingModeClosesTheEditorAndReloads) {
    auto host = std::make_shared<FakeHost>();
    rack->setEditorHost(host);
    auto gain = slot(d::gain);
    apply({gain});
    auto first = rack->unit(gain.id);
    bool closed = false;
    rack->openEditor(gain.id, [&] { closed = true; });
    rt.runUntilIdle();
    ASSERT_EQ(rack->openEditors(), (std::vector{gain.id}));

    gain.inProcess = true;
    published.clear();
    apply({gain});
    EXPECT_TRUE(closed);
    EXPECT_TRUE(rack->openEditors().empty());
    EXPECT_EQ(published.front().at(gain.id), PluginStatus::loading());
    EXPECT_NE(rack->unit(gain.id), first) << "loaded again";
    EXPECT_EQ(status(gain), PluginStatus::ready());

    // The user closing the window forgets it as well.
    rack->openEditor(gain.id, [] {});
    rt.runUntilIdle();
    ASSERT_EQ(host->opened.size(), 2u);
    host->opened[1].second->close();
    EXPECT_TRUE(rack->openEditors().empty());
}

namespace {

// A Delay's full state with the given mix, as an owner would have stored it.
support::Data delayStateWithMix(float mix) {
    auto unit = d::makeDelay();
    unit->setParameter(d::delayParam::mix, mix);
    return support::Data(*pau::writeBinaryPlist(pau::PlistValue(*unit->fullState())));
}

double mixOf(const support::Data& state) {
    auto tree = pau::readPlist(state.view());
    if (!tree || !tree->dictionary()) return -1;
    return tree->dictionary()->at("parameters").dictionary()->at("mix").number().value_or(-1);
}

} // namespace

// Whatever makes the rack drop an edited unit (a switch of its loading mode, the chain stopped
// and started again, at its rate or at another), the owner hears of the live state with the
// state it supersedes, and the slot's next unit starts from it.
TEST_F(Rack, WhatWasEditedInADroppedUnitIsReportedAndTheSlotsNextUnitStartsFromIt) {
    struct Case {
        const char* name;
        bool switchLoading;
        std::optional<double> restartAt; // the chain cleared, then applied again at this rate
    };
    const Case cases[] = {
        {"loading mode switched", true, std::nullopt},
        {"stopped and started", false, 48000},
        {"started again at another rate", false, 24000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = PluginRack::make(registry);
        std::vector<CapturedPluginStates> reports;
        r->setOnCapture([&](const CapturedPluginStates& s) { reports.push_back(s); });
        auto delay = slot(d::delay);
        delay.state = delayStateWithMix(0.5f);
        r->apply({delay}, 48000);
        rt.runUntilIdle();
        auto first = r->unit(delay.id);
        ASSERT_TRUE(first);
        first->setParameter(d::delayParam::mix, 0.85f); // in its editor
        ASSERT_TRUE(reports.empty()) << "nothing was dropped yet";

        if (c.switchLoading) delay.inProcess = true;
        if (c.restartAt) r->clear();
        r->apply({delay}, c.restartAt.value_or(48000));
        rt.runUntilIdle();

        ASSERT_EQ(reports.size(), 1u);
        const auto& captured = reports[0].at(delay.id);
        EXPECT_EQ(captured.given, delay.state) << "what the edit supersedes";
        EXPECT_FLOAT_EQ(float(mixOf(captured.state)), 0.85f);
        auto next = r->unit(delay.id);
        ASSERT_TRUE(next);
        EXPECT_NE(next, first) << "loaded again";
        EXPECT_FLOAT_EQ(next->parameter(d::delayParam::mix), 0.85f) << "the edit, not the slot's old state";
        EXPECT_EQ(r->status().at(delay.id), PluginStatus::ready());
        EXPECT_EQ(r->captureLive().at(delay.id).given, delay.state) << "until the owner takes the edit";
    }
}

// A slot that comes back with a state of its own takes it; one that comes back with the state its
// unit was handed last, while the unit has moved on, keeps the unit as it is until the owner
// takes the live state, after which the old state is a change like any other.
TEST_F(Rack, AnOwnersNewStateWinsOverAnEditAndAStaleOneDoesNot) {
    const auto before = delayStateWithMix(0.5f), other = delayStateWithMix(0.2f);
    auto delay = slot(d::delay);
    delay.state = before;
    apply({delay});
    rack->unit(delay.id)->setParameter(d::delayParam::mix, 0.85f);
    rack->clear();
    auto recipe = delay;
    recipe.state = other; // a recipe applied while the chain was stopped
    apply({recipe});
    EXPECT_FLOAT_EQ(rack->unit(delay.id)->parameter(d::delayParam::mix), 0.2f);

    // Edited again and reloaded: the list the owner had before its sync took effect comes again.
    recipe.state = before;
    apply({recipe});
    ASSERT_FLOAT_EQ(rack->unit(delay.id)->parameter(d::delayParam::mix), 0.5f);
    rack->unit(delay.id)->setParameter(d::delayParam::mix, 0.85f);
    recipe.inProcess = true;
    apply({recipe});
    apply({recipe});
    EXPECT_FLOAT_EQ(rack->unit(delay.id)->parameter(d::delayParam::mix), 0.85f) << "the stale state restores nothing";
    // The owner takes the edit; going back to the old state afterwards is the owner's choice.
    recipe.state = rack->captureLive().at(delay.id).state;
    apply({recipe});
    EXPECT_EQ(rack->captureLive().at(delay.id).given, recipe.state);
    recipe.state = before;
    apply({recipe});
    EXPECT_FLOAT_EQ(rack->unit(delay.id)->parameter(d::delayParam::mix), 0.5f) << "an undo";
}

// A capture hands an edit over once. What the owner does not take (its settings moved on) goes
// at the next apply, also of the very state the edit was made over, as when two recipes hold the
// same slot and state; it never comes back with a later load. A list applied again with only
// its states brought in line rebuilds nothing.
TEST_F(Rack, AnEditCapturedAndNotTakenNeverComesBack) {
    const auto before = delayStateWithMix(0.5f);
    auto delay = slot(d::delay);
    delay.state = before;
    auto mix = [&] { return rack->unit(delay.id)->parameter(d::delayParam::mix); };
    apply({delay});
    rack->unit(delay.id)->setParameter(d::delayParam::mix, 0.85f);
    auto captured = rack->captureLive();
    ASSERT_EQ(captured.at(delay.id).given, before);
    EXPECT_FLOAT_EQ(float(mixOf(captured.at(delay.id).state)), 0.85f);
    apply({delay}); // not taken: the owner's slot holds `before`
    EXPECT_FLOAT_EQ(mix(), 0.5f) << "the loaded unit";

    // Unloaded with an edit (the chain stopped): the next capture hands it over, and only it.
    rack->unit(delay.id)->setParameter(d::delayParam::mix, 0.3f);
    rack->clear();
    rt.runUntilIdle();
    captured = rack->captureLive();
    ASSERT_TRUE(captured.contains(delay.id)) << "an unloaded unit's edit";
    EXPECT_EQ(captured.at(delay.id).given, before);
    EXPECT_FLOAT_EQ(float(mixOf(captured.at(delay.id).state)), 0.3f);
    EXPECT_TRUE(rack->captureLive().empty()) << "handed over once";
    apply({delay});
    EXPECT_FLOAT_EQ(mix(), 0.5f) << "loaded again with the slot's state";

    // Brought in line without a rebuild; an edit over the state the slot holds stays.
    const auto built = rack->sessionsBuilt();
    rack->unit(delay.id)->setParameter(d::delayParam::mix, 0.7f);
    rack->applyStates({delay});
    rt.runUntilIdle();
    EXPECT_FLOAT_EQ(mix(), 0.7f) << "an edit not captured";
    (void)rack->captureLive();
    rack->applyStates({delay});
    rt.runUntilIdle();
    EXPECT_FLOAT_EQ(mix(), 0.5f) << "a captured edit not taken";
    EXPECT_EQ(rack->sessionsBuilt(), built);
}

// Two Macs in one process, each with its own registry: a component installed on the first is
// neither listed nor loaded on the second, and a rack or a list without a registry is refused,
// by name, rather than given a registry of the process's.
TEST(PluginRackServices, ARackAndTheListOnASecondMacSeeNothingOfTheFirst) {
    runtime::TestRuntime rt;
    auto first = pau::ComponentRegistry::demo();
    auto second = pau::ComponentRegistry::demo();
    ASSERT_NE(first, second);
    first->add(component<Glitch>());

    using testing::StrEq;
    using testing::ThrowsMessage;
    EXPECT_THAT([] { PluginRack::make(nullptr); },
                ThrowsMessage<std::invalid_argument>(StrEq("PluginRack: no component registry was handed")));
    EXPECT_THAT([] { PluginCatalog::effects(nullptr); },
                ThrowsMessage<std::invalid_argument>(StrEq("PluginCatalog: no component registry was handed")));

    auto named = [](const std::vector<PluginInfo>& list) {
        return std::count_if(list.begin(), list.end(), [](const PluginInfo& i) { return i.name == "Glitch"; });
    };
    EXPECT_EQ(named(PluginCatalog::effects(first)), 1);
    EXPECT_EQ(named(PluginCatalog::effects(second)), 0);

    PluginSlot glitch("Glitch", "Tallow Audio", d::effectType, Glitch::subtype, d::tallow);
    auto onFirst = PluginRack::make(first), onSecond = PluginRack::make(second);
    onFirst->apply({glitch}, 48000);
    onSecond->apply({glitch}, 48000);
    rt.runUntilIdle();
    EXPECT_EQ(onFirst->status().at(glitch.id), PluginStatus::ready());
    EXPECT_TRUE(onSecond->status().at(glitch.id).isFailed());
}

// Loads that answer late and out of order (an out-of-process host may): a unit or a failure
// asked for by an apply that a later apply replaced is never kept, whether the later apply
// holds the slot with another state, with another component, or not at all; only the latest
// apply's loads build the session.
TEST_F(Rack, ALoadAskedByAReplacedApplyIsDroppedWhenItAnswersLate) {
    const auto older = delayStateWithMix(0.2f), newer = delayStateWithMix(0.7f);
    struct Case {
        const char* name;
        std::vector<std::size_t> order; // which held answer goes next (index among those left)
    };
    for (const Case& c : {Case{"the replaced load answers last", {1, 0}}, Case{"in order", {0, 0}}}) {
        SCOPED_TRACE(c.name);
        auto r = PluginRack::make(registry);
        auto delay = slot(d::delay);
        delay.state = older;
        registry->holdAnswers(true);
        r->apply({delay}, 48000);
        rt.runUntilIdle();
        auto recipe = delay;
        recipe.state = newer; // another recipe holding the same slot, switched to at once
        r->apply({recipe}, 48000);
        rt.runUntilIdle();
        ASSERT_EQ(registry->heldAnswers(), 2u);
        registry->holdAnswers(false);
        for (auto i : c.order) {
            ASSERT_TRUE(registry->answerHeld(i));
            rt.runUntilIdle();
        }
        ASSERT_TRUE(r->unit(delay.id));
        EXPECT_FLOAT_EQ(r->unit(delay.id)->parameter(d::delayParam::mix), 0.7f) << "the latest apply's unit";
        EXPECT_EQ(r->captureLive().at(delay.id).given, newer);
        EXPECT_EQ(r->sessionOrder(), std::vector{delay.id});
        EXPECT_EQ(r->status().at(delay.id), PluginStatus::ready());
    }

    // The slot is gone by the time its load answers: nothing of it is kept.
    auto r = PluginRack::make(registry);
    auto gain = slot(d::gain), failing = slot(d::wontStart, d::brisk);
    registry->holdAnswers(true);
    r->apply({gain, failing}, 48000);
    rt.runUntilIdle();
    registry->holdAnswers(false);
    r->clear();
    rt.runUntilIdle();
    while (registry->heldAnswers() > 0) ASSERT_TRUE(registry->answerHeld(registry->heldAnswers() - 1));
    rt.runUntilIdle();
    EXPECT_FALSE(r->unit(gain.id));
    EXPECT_FALSE(r->unit(failing.id));
    EXPECT_TRUE(r->status().empty()) << "no status of a replaced load";
    EXPECT_TRUE(r->isEmpty());
    EXPECT_TRUE(r->captureLive().empty());
}
