// The audio page in the headless host: the status line, what the equalizer section shows, the
// output picker and separate settings, the bands and their slider, the seams of the recipe
// pages.

#include "../FailedWriteCauses.h"
#include "AudioPageSupport.h"
#include "Quendal/Audio/EQBandsView.h"
#include "QuendalKit/Permission.h"
#include "Support/Files.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

using namespace audiotest;
using namespace viewkit;
using Tone = AudioPanel::Tone;
using Line = AudioPanel::StatusLine;

using AudioPage = PageFixture;

// Checks the audio page from its status line down to the band sliders. The page tests write
// settings with change(), feed engine states with engineSays() or devices with devicesAre(), open
// a host with page(), and then compare what is shown with model->settings(). A host that is
// already open has to be settled after such a change before it is read. The slider and label
// arithmetic is tested directly on static functions, and the Bands fixture hosts the equalizer
// bands over a profile of its own. The last test makes the settings write fail and reads the
// message on a new page.
TEST_F(AudioPage, StatusLineFollowsTheEngineStateAndTheSwitch) {
    struct Case {
        OutputEngine::State state;
        bool enabled;
        std::optional<Line> line;
    };
    const std::vector<Case> cases{
        {OutputEngine::State::off(), true, Line{"Starting…", Tone::secondary, false}},
        {OutputEngine::State::off(), false, std::nullopt},
        {OutputEngine::State::running("Desk Speakers", true), true,
         Line{"Equalizing Desk Speakers", Tone::good, false}},
        {OutputEngine::State::running("Desk Speakers", false), true,
         Line{"Waiting for the first sound to confirm audio capture on Desk Speakers…", Tone::warn, false}},
        {OutputEngine::State::unavailable("The output is in use."), true,
         Line{"The output is in use.", Tone::warn, false}},
        {OutputEngine::State::failed("Capture was refused."), false, Line{"Capture was refused.", Tone::bad, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.text + (c.enabled ? " on" : " off"));
        EXPECT_EQ(AudioPanel::statusLine(c.state, c.enabled), c.line);
        change([&](AudioSettings& s) { s.eq.enabled = c.enabled; });
        engineSays(c.state);
        auto host = page();
        if (c.line) {
            auto text = host->find(q::text(c.line->text));
            EXPECT_EQ(text.foreground(), colour(toneColor(c.line->tone)));
            EXPECT_EQ(text.font(), Brand::caption);
        }
        // A row without a line makes the right side false, so the link has to be absent there as
        // well as on lines that do not offer the settings.
        EXPECT_EQ(host->exists(q::link(AudioPanel::openRecordingSettingsTitle)), c.line && c.line->offersSettings);
        if (c.line && c.line->offersSettings) {
            host->press(q::link(AudioPanel::openRecordingSettingsTitle));
            EXPECT_EQ(host->openedURLs(),
                      std::vector<std::string>{quendalkit::settingsURL(quendalkit::Permission::systemAudio)});
        }
    }
    // The loop compares colours with toneColor itself and would follow any change to it; the
    // mapping of these three tones is fixed here.
    EXPECT_EQ(toneColor(Tone::good), Color::green());
    EXPECT_EQ(toneColor(Tone::warn), Color::orange());
    EXPECT_EQ(toneColor(Tone::bad), Color::red());
}

// With the audio feature switched off no engine runs: the status line says so, not "Starting…"
// for ever, and its button switches the feature on.
TEST_F(AudioPage, WithTheFeatureOffTheStatusSaysSoAndOffersToSwitchItOn) {
    features->setEnabled(quendalkit::Feature::audio, false);
    for (bool eqOn : {true, false}) {
        change([&](AudioSettings& s) { s.eq.enabled = eqOn; });
        auto host = page();
        EXPECT_TRUE(host->exists("Audio is switched off on the Features page."));
        EXPECT_FALSE(host->exists("Starting…"));
    }
    // The loop ends with the equalizer off, which gives no status line for a stopped engine. It
    // has to be on again for "Starting…" to take the message's place once the feature is enabled.
    change([](AudioSettings& s) { s.eq.enabled = true; });
    auto host = page();
    host->press(q::button("Switch Audio On"));
    EXPECT_TRUE(features->isEnabled(quendalkit::Feature::audio));
    host->settle();
    EXPECT_FALSE(host->exists("Audio is switched off on the Features page."));
    EXPECT_TRUE(host->exists("Starting…"));
}

// The meter shows what is played, after the mix: the captured level, which muting every app
// or turning one down leaves as it was, does not move it.
TEST_F(AudioPage, LevelMeterShowsTheProcessedLevelNotTheCapturedOne) {
    change([](AudioSettings& s) { s.eq.enabled = true; });
    engineSays(OutputEngine::State::running("Speakers", true));
    auto host = page();
    auto meter = host->find(q::label("Output level"));
    struct Step {
        float captured, played;
        std::string shown;
    };
    // The captured level stays at 0.05, about -26 dB, so a meter wired to it would show the same
    // text three times. The played one gives 20·log10(0.5) ≈ -6 and 20·log10(0.001) = -60; zero
    // has no logarithm and gets a word.
    for (const Step& step : {Step{0.05f, 0.5f, "-6 dB"}, Step{0.05f, 0.001f, "-60 dB"}, Step{0.05f, 0, "silent"}}) {
        output->callbacks.onLevel(step.captured);
        output->callbacks.onProcessedLevel(step.played);
        rt.runUntilIdle();
        host->settle();
        EXPECT_EQ(meter.node().semantics()->value, step.shown) << step.played;
    }
}

TEST_F(AudioPage, EqualizerSectionShowsTheBandsWhileOnOrShapedAndEffectsOnlyWhileOn) {
    devicesAre({device("spk", "Speakers", AudioTransport::builtIn, 0, 2)}, "spk");
    auto host = page();
    // Off and flat: the header row, its section controls and the status line only.
    EXPECT_TRUE(host->exists(q::toggle("Equalizer")));
    EXPECT_TRUE(host->exists("controls audio.eq"));
    EXPECT_FALSE(host->exists(q::picker("Output")));
    EXPECT_FALSE(host->exists(q::containing("Separate settings for")));
    EXPECT_FALSE(host->exists(q::label("32 Hz")));
    EXPECT_FALSE(host->exists("SYSTEM EFFECTS"));

    // Off with a shaped curve: the curve can be prepared, effects stay hidden.
    change([](AudioSettings& s) { s.eq.defaultProfile.bands[2].gainDB = 3; });
    host->settle();
    EXPECT_TRUE(host->exists(q::picker("Output")));
    EXPECT_TRUE(host->exists(q::toggle("Separate settings for Speakers")));
    // Band 2 counts from zero: 32, 64, 125 Hz. The gain of 3 on it is what makes the curve count
    // as shaped.
    EXPECT_TRUE(host->exists(q::label("125 Hz")));
    EXPECT_FALSE(host->exists("SYSTEM EFFECTS"));
    EXPECT_FALSE(host->exists("controls audio.outputfx"));

    host->find(q::toggle("Equalizer")).setOn(true);
    EXPECT_TRUE(model->settings().eq.enabled);
    EXPECT_TRUE(stored().eq.enabled) << "saved through the model";
    EXPECT_TRUE(host->exists("SYSTEM EFFECTS"));
    EXPECT_TRUE(host->exists("controls audio.outputfx"));
    EXPECT_TRUE(host->exists("DYNAMICS"));
    EXPECT_TRUE(host->exists("Starting…"));

    // Flat again but on: the bands stay.
    change([](AudioSettings& s) { s.eq.defaultProfile = EQProfile::flat(); });
    host->settle();
    EXPECT_TRUE(host->exists(q::label("32 Hz")));
}

TEST_F(AudioPage, OutputPickerStoresTheChoiceAndKeepsAnUnlistedTarget) {
    devicesAre({device("spk", "Speakers", AudioTransport::builtIn, 0, 2),
                device("bt", "Headset", AudioTransport::bluetooth, 1, 2),
                device("agg", "Aggregate", AudioTransport::aggregate, 0, 2)},
               "spk");
    change([](AudioSettings& s) { s.eq.enabled = true; });
    auto host = page();
    auto picker = host->find(q::picker("Output"));
    // Speakers comes first in the device list but second here, so the order is not that of the
    // devices; the aggregate device is left out.
    EXPECT_EQ(picker.options(), (std::vector<std::string>{"Follow default output", "Headset", "Speakers"}));
    EXPECT_EQ(picker.selection(), "Follow default output");
    picker.pick("Headset");
    EXPECT_EQ(model->settings().eq.targetUID, "bt");
    picker.pick("Follow default output");
    EXPECT_EQ(model->settings().eq.targetUID, std::nullopt);

    // A target that is not among the devices must not be shown as "Follow default output": that
    // would claim a setting which is not stored, and the UID has to survive until the device
    // returns.
    change([](AudioSettings& s) { s.eq.targetUID = "gone"; });
    host->settle();
    EXPECT_EQ(picker.selection(), "") << "no entry is selected for a disconnected target";
    EXPECT_EQ(model->settings().eq.targetUID, "gone") << "and it stays stored";
}

TEST_F(AudioPage, SeparateSettingsCopiesTheDefaultAndTheBandsEditWhatTheModelEqualizes) {
    devicesAre({device("spk", "Speakers", AudioTransport::builtIn, 0, 2)}, "spk");
    change([](AudioSettings& s) {
        s.eq.enabled = true;
        s.eq.defaultProfile.bands[0].gainDB = 4;
    });
    auto host = page();
    auto separate = host->find(q::toggle("Separate settings for Speakers"));
    EXPECT_FALSE(separate.isOn());
    separate.setOn(true);
    ASSERT_TRUE(model->settings().eq.profiles.contains("spk"));
    EXPECT_EQ(model->settings().eq.profiles.at("spk"), model->settings().eq.defaultProfile);

    // The bands now edit the device's own profile.
    host->find(q::label("32 Hz")).tap(2);
    EXPECT_EQ(model->settings().eq.profiles.at("spk").bands[0].gainDB, 0);
    EXPECT_EQ(model->settings().eq.defaultProfile.bands[0].gainDB, 4);

    separate.setOn(false);
    EXPECT_FALSE(model->settings().eq.profiles.contains("spk")) << "its own profile is discarded at once";
    // Had the old entry been kept, the next line would read the 0 left by the double tap.
    separate.setOn(true);
    EXPECT_EQ(model->settings().eq.profiles.at("spk").bands[0].gainDB, 4) << "a fresh copy of the default";

    // No target and no default output: no toggle, and the bands edit the default profile.
    devicesAre({}, std::nullopt);
    host->settle();
    EXPECT_FALSE(host->exists(q::containing("Separate settings for")));
    host->find(q::label("32 Hz")).tap(2);
    EXPECT_EQ(model->settings().eq.defaultProfile.bands[0].gainDB, 0);
}

TEST_F(AudioPage, SectionControlsAndShareButtonAreAskedForTheirSections) {
    auto host = page();
    host->render();
    EXPECT_TRUE(host->exists("share audio"));
    EXPECT_EQ(sharesAsked.back(), "audio");
    // The page may ask for a section more than once as it rebuilds, so the names are compared as a
    // set. The exact match also shows that the effects section is not requested while the
    // equalizer is off.
    std::set<std::string> asked(sectionsAsked.begin(), sectionsAsked.end());
    EXPECT_EQ(asked, (std::set<std::string>{"audio.mix", "audio.eq", "audio.keepAlive"}));
    change([](AudioSettings& s) { s.eq.enabled = true; });
    host->settle();
    asked = {sectionsAsked.begin(), sectionsAsked.end()};
    EXPECT_TRUE(asked.contains("audio.outputfx"));

    // Without the recipe pages the page shows nothing in their place.
    viewkit::TestHost bare(rt, make<AudioPanel>(), {640, 3000});
    bare.environmentObject(*model).environmentObject(*features);
    EXPECT_FALSE(bare.exists(q::containing("controls ")));
    EXPECT_TRUE(bare.exists("Audio"));
    EXPECT_TRUE(bare.exists("Equalizer, effects, routing"));
}

// ---- bands and the vertical slider

TEST(VSliderMapping, SnapsToHalvesWithADeadZoneAndClampsAtTheEnds) {
    // Values snap to the nearest half: -1.3 doubled is -2.6, rounds to -3 and gives -1.5, and the
    // tie at 0.75 goes up to 1.0. The dead zone comes on top: 0.59 would round to 0.5 but gives 0,
    // while 0.6 is already outside it.
    const std::vector<std::pair<double, double>> snaps{{0.59, 0},  {0.6, 0.5},   {0.74, 0.5},  {0.75, 1.0}, {0.8, 1.0},
                                                       {-0.59, 0}, {-0.6, -0.5}, {-1.3, -1.5}, {11.9, 12}};
    for (auto [raw, want] : snaps) EXPECT_EQ(VSlider::snapped(raw), want) << raw;
    struct Case {
        double y, height, want;
    };
    // The top of the track is 12 and the bottom -12, so on 110 points y 27.5 is a quarter of the
    // way down: 12 - 0.25·24 = 6. Positions beyond the ends clamp, and a height of zero or less
    // gives 0 instead of a division by it.
    const std::vector<Case> positions{
        {0, 110, 12},   {-40, 110, 12}, {110, 110, -12}, {500, 110, -12}, {55, 110, 0},
        {27.5, 110, 6}, {50, 0, 0},     {0, 0, 0},       {30, -5, 0},
    };
    for (const auto& c : positions) {
        const double v = VSlider::valueAt(c.y, c.height, -12, 12);
        EXPECT_EQ(v, c.want) << "y " << c.y << " on " << c.height;
    }
}

TEST(EQBandsTexts, GainsPreampAndFrequencies) {
    // Ties round to the even whole number: 4.5 gives +4, -7.5 gives -8, and both 0.5 and -0.5 give
    // zero. Zero carries a plus sign even when it is reached from below, so -0.4 does not read
    // "-0".
    const std::vector<std::pair<double, std::string>> gains{{0, "+0"},    {3, "+3"},    {4.5, "+4"},
                                                            {-7.5, "-8"}, {0.5, "+0"},  {-0.5, "+0"},
                                                            {-0.4, "+0"}, {-12, "-12"}, {12, "+12"}};
    for (const auto& [v, text] : gains) EXPECT_EQ(EQBandsView::gainText(v), text) << v;
    EXPECT_EQ(EQBandsView::preampText(-3.5), "-3.5 dB");
    EXPECT_EQ(EQBandsView::preampText(6), "+6.0 dB");
    EXPECT_EQ(EQBandsView::preampText(-12), "-12.0 dB");
    // Labels are cut, not rounded: 999.9 stays 999 instead of becoming 1k, and 2500 gives 2k.
    const std::vector<std::pair<double, std::string>> labels{{32, "32"},     {125, "125"},  {999, "999"},
                                                             {1000, "1k"},   {1500, "1k"},  {2500, "2k"},
                                                             {16000, "16k"}, {999.9, "999"}};
    for (const auto& [hz, text] : labels) EXPECT_EQ(EQBandsView::label(hz), text) << hz;
    std::vector<std::string> flat;
    for (const auto& b : EQProfile::flat().bands) flat.push_back(EQBandsView::label(b.freq));
    EXPECT_EQ(flat, (std::vector<std::string>{"32", "64", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"}));
}

TEST(EQBandsResponse, BandsAndPreampShapeTheCurveAndOffIsFlat) {
    EQProfile p = EQProfile::flat();
    for (double hz : {20.0, 1000.0, 15000.0}) EXPECT_NEAR(EQBandsView::responseDB(p, hz), 0, 1e-9);
    p.bands[5].gainDB = 6; // 1 kHz
    EXPECT_NEAR(EQBandsView::responseDB(p, 1000), 6, 0.05);
    EXPECT_LT(EQBandsView::responseDB(p, 32), 0.3);
    p.preampDB = -6;
    EXPECT_NEAR(EQBandsView::responseDB(p, 1000), 0, 0.05);
    EXPECT_NEAR(EQBandsView::responseDB(p, 32), -6, 0.3);
    // The gain and the preamp are still set, so the exact 0 comes from the off switch alone and
    // not from a flat curve.
    p.enabled = false;
    EXPECT_EQ(EQBandsView::responseDB(p, 1000), 0);
}

// The profile the bands edit, observed so the view rebuilds after each write.
struct ProfileHolder : runtime::ObservableObject {
    runtime::Published<EQProfile> profile{this, EQProfile::flat()};
    // Counts writes through the binding; edit() in the fixture sets the profile directly and
    // leaves the number as it is.
    int writes = 0;
};
struct BandsOver final : View {
    Environment<ProfileHolder> holder{this};
    Element body() const override {
        // The binding keeps this raw pointer, so the holder has to outlive the host that shows the
        // view.
        ProfileHolder* h = &*holder;
        return make<EQBandsView>(Binding<EQProfile>([h] { return h->profile.get(); },
                                                    [h](EQProfile p) {
                                                        ++h->writes;
                                                        h->profile.set(std::move(p));
                                                    }));
    }
};

// Hosts the bands over a ProfileHolder. Member order matters: the holder and the runtime are
// declared before the host, so they are built first and destroyed after it.
struct Bands : ::testing::Test {
    runtime::TestRuntime rt{1000.0};
    ProfileHolder holder;
    TestHost host{rt, make<BandsOver>(), {640, 400}};
    const EQProfile& profile = holder.profile.get();
    int& writes = holder.writes;
    Bands() { host.environmentObject(holder); }
    void edit(const std::function<void(EQProfile&)>& f) {
        EQProfile p = holder.profile.get();
        f(p);
        holder.profile.set(p);
        host.settle();
    }
    // Drawings of the canvases, the curve's among them.
    std::string curveDrawing() {
        // Rendering comes first so that the canvases hold the drawing of the current profile. The
        // first stroke found is returned as text for comparison, or an empty string when no canvas
        // has one.
        host.render();
        for (auto& c : host.findAll(q::kind(Kind::canvas)))
            for (const auto& op : c.drawing())
                if (op.starts_with("stroke")) return op;
        return {};
    }
};

TEST_F(Bands, DraggingSnapsAndClampsDoubleClickResetsArrowsStep) {
    auto band = host.find(q::label("64 Hz"));
    EXPECT_EQ(band.frame().height(), EQBandsView::sliderHeight);
    EXPECT_EQ(band.frame().width(), VSlider::width);
    band.drag({11, 55}, {11, -30}, 4);
    EXPECT_EQ(profile.bands[1].gainDB, 12) << "above the top gives the upper bound";
    EXPECT_EQ(writes, 4) << "every step writes the whole profile";
    band.drag({11, 55}, {11, 400});
    EXPECT_EQ(profile.bands[1].gainDB, -12);
    // 24 dB over 110 points make one decibel about 4.58 points. Ending 0.7 dB above the middle
    // snaps to 0.5, and 1.3 dB below it snaps to -1.5.
    band.drag({11, 0}, {11, 55 - 0.7 * 110 / 24});
    EXPECT_EQ(profile.bands[1].gainDB, 0.5);
    band.drag({11, 0}, {11, 55 + 1.3 * 110 / 24});
    EXPECT_EQ(profile.bands[1].gainDB, -1.5);
    // 0.5 lies on the half grid but inside the dead zone, so the band goes to 0.
    band.drag({11, 0}, {11, 55 - 0.5 * 110 / 24});
    EXPECT_EQ(profile.bands[1].gainDB, 0) << "the dead zone around 0";
    EXPECT_TRUE(host.exists("+0"));
    band.drag({11, 0}, {11, 10});
    EXPECT_NE(profile.bands[1].gainDB, 0);
    band.tap(2);
    EXPECT_EQ(profile.bands[1].gainDB, 0);
    for (std::size_t i = 0; i < profile.bands.size(); ++i) {
        if (i != 1) {
            EXPECT_EQ(profile.bands[i].gainDB, 0) << "other bands untouched";
        }
    }

    band.focus();
    host.pressKey(keycode::upArrow);
    EXPECT_EQ(profile.bands[1].gainDB, 1.0) << "one key, one step of the label";
    host.pressKey(keycode::upArrow);
    EXPECT_EQ(profile.bands[1].gainDB, 2.0);
    host.pressKey(keycode::downArrow);
    EXPECT_EQ(profile.bands[1].gainDB, 1.0);
    EXPECT_TRUE(host.exists("+1"));
    EXPECT_EQ(band.node().semantics()->value, "+1 dB");
}

// From any value a drag leaves (halves among them), an arrow key moves the band's label by
// exactly one and leaves the value the label shows; at the ends it stays.
TEST(VSliderKeys, EachKeyMovesTheLabelByOneAndKeepsWhatItShows) {
    // A step of 0.5 is exact in binary, so the loop meets both ends without drift.
    for (double from = -12; from <= 12; from += 0.5) {
        const int shown = std::stoi(EQBandsView::gainText(from));
        for (int direction : {1, -1}) {
            // From 4.5, shown as +4, up has to give 5 and down 3. Adding 1 to the raw value would
            // give 5.5, which is shown as +6 and skips a label.
            const double to = VSlider::keyStepped(from, direction, -12, 12);
            const int now = std::stoi(EQBandsView::gainText(to));
            EXPECT_EQ(now, std::clamp(shown + direction, -12, 12)) << from << " by " << direction;
            EXPECT_EQ(to, now) << from << " by " << direction << ": the value is what the label says";
        }
    }
}

TEST_F(Bands, AutoPreampAndThePreampRow) {
    edit([](EQProfile& p) {
        p.bands[3].gainDB = 6;
        p.bands[4].gainDB = 2;
    });
    // The preamp becomes the largest boost negated, -6, not the sum of the boosts, which would be
    // -8.
    host.press("Auto");
    EXPECT_EQ(profile.preampDB, -6);
    EXPECT_EQ(profile.bands[3].gainDB, 6) << "gains stay";
    EXPECT_TRUE(host.exists("-6.0 dB"));
    EXPECT_EQ(host.find(q::button("Auto")).help(), EQBandsView::autoHelp);
    // Each band ends at -1, since min(gain, 0) is 0 for the boosted and the flat ones alike. With
    // nothing boosted Auto gives 0 and does not raise the preamp to +1.
    edit([](EQProfile& p) {
        for (auto& b : p.bands) b.gainDB = std::min(b.gainDB, 0.0) - 1;
    });
    host.press("Auto");
    EXPECT_EQ(profile.preampDB, 0);
    host.find(q::label("Preamp") && q::slider()).slide(-3.3);
    EXPECT_EQ(profile.preampDB, -3.5);
    EXPECT_TRUE(host.exists("-3.5 dB"));
}

TEST_F(Bands, CurveFollowsTheBandsAndThePreamp) {
    const std::string flat = curveDrawing();
    ASSERT_FALSE(flat.empty()) << "the response is drawn behind the sliders";
    edit([](EQProfile& p) { p.bands[5].gainDB = 9; });
    const std::string boosted = curveDrawing();
    EXPECT_NE(boosted, flat);
    edit([](EQProfile& p) { p.preampDB = -4; });
    EXPECT_NE(curveDrawing(), boosted);

    edit([](EQProfile& p) { p.bands.clear(); });
    EXPECT_FALSE(host.exists(q::kind(Kind::canvas))) << "no bands: no band row";
    EXPECT_TRUE(host.exists("Preamp"));
}

TEST(VSliderGuard, ATrackWithoutHeightSetsZero) {
    runtime::TestRuntime rt;
    // Starts away from 0 so that the 0 expected at the end proves a write, and is declared before
    // the host because the binding refers to it.
    double value = 5;
    Binding<double> b([&] { return value; }, [&](double v) { value = v; });
    TestHost host(rt, make<VSlider>(b, -12, 12, 0, "Flat"), {200, 200});
    host.find(q::label("Flat")).drag({11, 0}, {11, 30});
    EXPECT_EQ(value, 0);
}

} // namespace

namespace {

// A write of audio.json that fails says its cause on the page: a full disk as such, a folder the
// app may not write to as the data folder; the line goes once a write lands.
TEST_F(AudioPage, AFailedWriteOfTheAudioSettingsSaysItsCause) {
    const auto& rows = pagetest::failedWriteCauses;
    // Counts down by one with each write, the last one included, so that no save repeats the value
    // before it.
    double preamp = -1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        support::files::setFaultCodeHook([&](std::string_view step) { return step == "open" ? row.code : 0; });
        change([&](AudioSettings& s) { s.eq.defaultProfile.preampDB = preamp--; });
        // Saves are held back for saveCoalesceSeconds, so the clock has to pass that span while
        // the hook is still in place for the write to fail.
        rt.advance(runtime::seconds(AudioModel::saveCoalesceSeconds + 1));
        // Removed before the assertions, so that one that ends the test early does not leave the
        // fault behind for later tests. The lambda also refers to row, which ends with this turn
        // of the loop.
        support::files::setFaultCodeHook({});
        auto host = page();
        ASSERT_TRUE(model->saveFailed.get());
        EXPECT_NE(host->text().find("Could not save the audio settings."), std::string::npos) << host->text();
        EXPECT_NE(host->text().find(row.reason), std::string::npos) << host->text();
    }
    change([&](AudioSettings& s) { s.eq.defaultProfile.preampDB = preamp; });
    rt.advance(runtime::seconds(AudioModel::saveCoalesceSeconds + 1));
    EXPECT_FALSE(model->saveFailed.get());
    EXPECT_EQ(page()->text().find("Could not save the audio settings."), std::string::npos);
}

} // namespace
