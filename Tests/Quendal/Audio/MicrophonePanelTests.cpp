// The microphone page in the headless test host: what it shows for the model's state and
// which settings each control writes.

#include "PanelTestSupport.h"
#include "SimulatedMac.h"

#include "Quendal/Audio/MicrophonePanel.h"
#include "Support/Unicode.h"

#include <cmath>

using namespace audiotest;
using audioapp::MicrophonePanel;
using viewkit::Color;
using viewkit::ColorScheme;

namespace {

// Nodes report colours already resolved, so the expected ones are resolved too, for the light
// scheme.
viewkit::RGBA light(Color c) { return c.resolve(ColorScheme::light); }

// Shows the whole microphone page on the fixture's model and fakes. The tests work the controls
// and then read the model and the stored settings, or set the model's state and read the page.
struct MicPage : PanelFixture {
    void open(const AudioSettings& s = {}, bool withVirtualMic = true) {
        show(viewkit::make<MicrophonePanel>(), s, withVirtualMic);
    }
    // Most of the chain's controls are shown only while processing is on, so the tests that work
    // them start from here instead of throwing the switch first.
    static AudioSettings processing() {
        AudioSettings s;
        s.mic.enabled = true;
        s.mic.sourceUID = "usb-mic";
        return s;
    }
    viewkit::NodeRef slider(const std::string& caption, std::size_t nth = 0) {
        // Captions repeat: with the gate and the compressor both on there are two "Threshold"
        // sliders, the gate's at 0 and the compressor's at 1. With the gate off, the compressor's
        // moves to 0. An index past the end throws instead of reading outside the list.
        auto all = host->findAll(q::slider() && q::label(caption));
        if (nth >= all.size()) throw std::runtime_error("no slider " + caption);
        return all[nth];
    }
};

} // namespace

TEST_F(MicPage, WithProcessingOffThePageEndsAfterTheEngineStatus) {
    open();
    EXPECT_TRUE(host->exists("Microphone"));
    EXPECT_TRUE(host->exists("Effects for every app"));
    EXPECT_TRUE(host->exists(q::image("mic")));
    EXPECT_TRUE(host->exists("MICROPHONE INPUT")) << "the input section";
    EXPECT_TRUE(host->exists(q::toggle("Process my mic and send it to Norvane Mic")));
    for (const char* gone :
         {"Source", "Gain", "Cut rumble below", "Noise gate", "Compressor", "EFFECT PLUGINS", "Equalizer", "In", "Out"})
        EXPECT_FALSE(host->exists(gone)) << gone;

    model->micState.set(MicControl::State::driverMissing());
    host->settle();
    const std::string text = host->text();
    // The text ends in a newline, so the search starts one character before it and finds the
    // newline that ends the line above. In "A\nB\n" it starts at 2, finds the newline at 1 and
    // cuts out "B\n".
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "Norvane Mic is not loaded.\n")
        << "the status line is the last thing shown";
}

TEST_F(MicPage, TheSwitchEnablesThroughTheModelAndShowsTheChainsControls) {
    open();
    auto toggle = host->find(q::toggle("Process my mic and send it to Norvane Mic"));
    EXPECT_TRUE(toggle.isEnabled());
    toggle.setOn(true);
    EXPECT_TRUE(model->settings().mic.enabled);
    EXPECT_EQ(model->settings().mic.sourceUID, "usb-mic") << "the model picks the USB microphone";
    EXPECT_TRUE(stored().mic.enabled) << "saved";
    for (const char* shown :
         {"Source", "Gain", "Cut rumble below", "Noise gate", "Compressor", "EFFECT PLUGINS", "Equalizer", "In", "Out"})
        EXPECT_TRUE(host->exists(shown)) << shown;
    EXPECT_TRUE(host->exists(q::containing("every app gets the processed sound")));
    host->find(q::toggle("Process my mic and send it to Norvane Mic")).setOn(false);
    EXPECT_FALSE(model->settings().mic.enabled);
    EXPECT_FALSE(host->exists("Gain"));
}

TEST_F(MicPage, WithoutTheVirtualMicTheSwitchIsDisabledButAnOnChainStaysEditable) {
    open({}, false);
    EXPECT_FALSE(host->find(q::toggle("Process my mic and send it to Norvane Mic")).isEnabled());
    // The test host refuses to work a disabled control, as a person could not click it, so nothing
    // reaches the settings.
    EXPECT_THROW(host->find(q::toggle("Process my mic and send it to Norvane Mic")).setOn(true), viewkit::ViewKitError);
    EXPECT_FALSE(model->settings().mic.enabled);

    // The second half starts over with processing already stored as on. The chain's controls
    // depend on that setting, not on the virtual microphone, so the gain can still be changed.
    host.reset();
    model.reset();
    open(processing(), false);
    auto toggle = host->find(q::toggle("Process my mic and send it to Norvane Mic"));
    EXPECT_TRUE(toggle.isOn());
    EXPECT_FALSE(toggle.isEnabled());
    slider("Gain").slide(6);
    EXPECT_EQ(model->settings().mic.gainDB, 6);
}

TEST_F(MicPage, SliderRowsWriteTheirFieldAndShowTheSignedValue) {
    // One row per slider. The field is a plain function pointer, so the same reader checks both
    // the model's settings and the stored ones.
    struct Row {
        const char* caption;
        std::size_t nth;
        double value, lo, hi;
        double (*field)(const MicSettings&);
        const char* shown;
    };
    const std::vector<Row> rows = {
        {"Gain", 0, 6, -12, 24, [](const MicSettings& m) { return m.gainDB; }, "+6.0 dB"},
        {"Threshold", 0, -42.5, -80, -20, [](const MicSettings& m) { return m.gate.thresholdDB; }, "-42.5 dB"},
        {"Threshold", 1, -10, -50, 0, [](const MicSettings& m) { return m.compressor.thresholdDB; }, "-10.0 dB"},
        {"Ratio", 0, 4.5, 1, 10, [](const MicSettings& m) { return m.compressor.ratio; }, "+4.5 :1"},
        {"Make-up", 0, 7, 0, 18, [](const MicSettings& m) { return m.compressor.makeupDB; }, "+7.0 dB"},
    };
    AudioSettings s = processing();
    open(s);
    EXPECT_TRUE(host->exists("+0.0 dB")) << "the gain at 0";
    EXPECT_FALSE(host->exists("Threshold")) << "gate and compressor rows only while switched on";
    // Both switches must be on before the loop runs: the rows count the gate's "Threshold" as 0
    // and the compressor's as 1.
    host->find(q::toggle("Noise gate")).setOn(true);
    EXPECT_TRUE(model->settings().mic.gate.enabled);
    EXPECT_EQ(host->count(q::slider() && q::label("Threshold")), 1u);
    host->find(q::toggle("Compressor")).setOn(true);
    EXPECT_TRUE(model->settings().mic.compressor.enabled);
    EXPECT_TRUE(host->exists("+3.0 :1")) << "the default ratio";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.caption);
        auto sl = slider(r.caption, r.nth);
        sl.slide(r.value);
        EXPECT_EQ(r.field(model->settings().mic), r.value);
        EXPECT_EQ(r.field(stored().mic), r.value) << "saved";
        EXPECT_TRUE(host->exists(r.shown));
        // Values past the ends are held at the ends: for the gain, 124 becomes 24 and -112 becomes
        // -12.
        sl.slide(r.hi + 100);
        EXPECT_EQ(r.field(model->settings().mic), r.hi);
        sl.slide(r.lo - 100);
        EXPECT_EQ(r.field(model->settings().mic), r.lo);
    }
    // 1.3 lies 0.2 from 1.5 and 0.3 from 1.0, so it goes up.
    slider("Gain").slide(1.3);
    EXPECT_EQ(model->settings().mic.gainDB, 1.5) << "half-decibel steps";
    host->find(q::toggle("Noise gate")).setOn(false);
    EXPECT_EQ(host->count(q::slider() && q::label("Threshold")), 1u) << "the compressor's stays";
}

// A file's levels beyond the sliders read as the chain plays them, at the sliders' ends; the
// settings keep what they hold until a slider moves.
TEST_F(MicPage, LevelsBeyondTheSlidersShowAsTheChainPlaysThem) {
    AudioSettings s = processing();
    s.mic.gainDB = 1000;
    s.mic.gate.enabled = true;
    s.mic.gate.thresholdDB = 5000;
    s.mic.compressor.enabled = true;
    s.mic.compressor.thresholdDB = -1e300;
    s.mic.compressor.makeupDB = 99999;
    s.mic.compressor.ratio = 30;
    s.mic.highPassHz = 1e300;
    open(s);
    // The texts are, in order, the gain, the gate's threshold, the compressor's threshold and the
    // make-up, each at the end of its slider nearest to the stored value.
    for (const char* shown : {"+24.0 dB", "-20.0 dB", "-50.0 dB", "+18.0 dB"})
        EXPECT_TRUE(host->exists(shown)) << shown;
    // The ratio is the exception: its slider ends at 10, but the text is not held there.
    EXPECT_TRUE(host->exists("+30.0 :1")) << "a ratio plays as it is, and shows so";
    EXPECT_TRUE(host->exists("– Hz")) << "no frequency printed a screen wide";
    EXPECT_FALSE(host->exists(q::containing("1000.0")));
    // Only the display is limited. Opening the page must not write the shown value back, or
    // looking at a file's settings would change them.
    EXPECT_EQ(model->settings().mic.gainDB, 1000);
}

TEST_F(MicPage, HighPassRowWritesItsSwitchAndFrequencyInFiveHertzSteps) {
    open(processing());
    EXPECT_TRUE(host->exists("80 Hz"));
    host->find(q::toggle("Cut rumble below")).setOn(false);
    EXPECT_FALSE(model->settings().mic.highPassEnabled);
    // The switch and the slider share this label, so the query asks for the slider by kind as
    // well.
    auto sl = host->find(q::slider() && q::label("Cut rumble below"));
    EXPECT_TRUE(sl.isEnabled()) << "usable with the switch off";
    // 123 is nearer to 125 than to 120. The 500 further down is past the end and is held at 200.
    sl.slide(123);
    EXPECT_EQ(model->settings().mic.highPassHz, 125);
    EXPECT_TRUE(host->exists("125 Hz"));
    sl.slide(500);
    EXPECT_EQ(model->settings().mic.highPassHz, 200);
}

TEST_F(MicPage, SourcePickerListsRealInputsAndStoresNoneForChoose) {
    open(processing());
    auto picker = host->find(q::picker("Source"));
    EXPECT_EQ(picker.options(), (std::vector<std::string>{"Choose…", "Built-in Microphone", "USB Headset"}))
        << "the virtual microphone is never a source";
    EXPECT_EQ(picker.selection(), "USB Headset");
    picker.pick("Built-in Microphone");
    EXPECT_EQ(model->settings().mic.sourceUID, "builtin-mic");
    // The first row stands for no source, so the setting becomes empty rather than holding some
    // UID.
    host->find(q::picker("Source")).pick("Choose…");
    EXPECT_EQ(model->settings().mic.sourceUID, std::nullopt);
    EXPECT_EQ(stored().mic.sourceUID, std::nullopt);

    // An unplugged source stays stored, and listed and chosen as the Input picker lists it:
    // by the name it was last seen under, else as an unknown device.
    AudioSettings s = model->settings();
    s.mic.sourceUID = "gone-mic";
    s.knownNames["gone-mic"] = "Corvel Podcast Mic";
    model->setSettings(s);
    host->settle();
    EXPECT_EQ(host->find(q::picker("Source")).selection(), "Corvel Podcast Mic (not connected)");
    // The missing source comes last here, after the connected inputs.
    EXPECT_EQ(host->find(q::picker("Source")).options(),
              (std::vector<std::string>{"Choose…", "Built-in Microphone", "USB Headset",
                                        "Corvel Podcast Mic (not connected)"}));
    EXPECT_EQ(model->settings().mic.sourceUID, "gone-mic");
    // The remembered names hold only "gone-mic", so this UID has no name to fall back on.
    s.mic.sourceUID = "never-seen";
    model->setSettings(s);
    host->settle();
    EXPECT_EQ(host->find(q::picker("Source")).selection(),
              std::string(audioapp::AudioModel::unknownDeviceName) + " (not connected)");
    // Choosing a connected one again drops it from the list.
    host->find(q::picker("Source")).pick("USB Headset");
    EXPECT_EQ(model->settings().mic.sourceUID, "usb-mic");
    EXPECT_EQ(host->find(q::picker("Source")).options().size(), 3u);
}

// The chain stops when its microphone goes (or for any other reason): the meters fall to
// silence at once, whatever level was last reported, and say why. (A stopped chain reports no
// levels: its meter ends before it reports the stop.)
TEST_F(MicPage, MetersFallToSilenceAndSaySoWhenTheChainStops) {
    open(processing());
    mic->onState(MicControl::State::running("USB Headset"));
    mic->onLevels(0.056f, 0.07f); // -25 dB in, -23 dB out
    // The order matters: the runtime first carries the engine's reports to the model, then the
    // host rebuilds the page from it.
    rt.runUntilIdle();
    host->settle();
    EXPECT_TRUE(host->find(q::identifier("level.In")).contains(q::text("-25")));
    EXPECT_TRUE(host->find(q::identifier("level.Out")).contains(q::text("-23")));
    EXPECT_FALSE(host->exists(std::string(MicrophonePanel::silentText)));

    for (const auto& stopped :
         {MicControl::State::sourceMissing(), MicControl::State::failed("Gone."), MicControl::State::driverMissing()}) {
        // Each round starts from a running chain with sound. Otherwise the second and third would
        // find the zeros left by the first and pass without testing anything.
        mic->onState(MicControl::State::running("USB Headset"));
        mic->onLevels(0.056f, 0.07f);
        rt.runUntilIdle();
        mic->onState(stopped);
        rt.runUntilIdle();
        host->settle();
        // The levels are cleared in the model itself, so whatever else reads them sees silence
        // too, not only these meters.
        EXPECT_EQ(model->micLevels.get(), (audioapp::AudioModel::MicLevels{0, 0}));
        EXPECT_TRUE(host->find(q::identifier("level.In")).contains(q::text("–∞")));
        EXPECT_TRUE(host->find(q::identifier("level.Out")).contains(q::text("–∞")));
        EXPECT_TRUE(host->exists(std::string(MicrophonePanel::silentText)));
    }
    // Running again, the meters move again and the line goes.
    mic->onState(MicControl::State::running("USB Headset"));
    // New levels are needed after the restart, since the stop set the old ones to zero.
    mic->onLevels(0.056f, 0.07f);
    rt.runUntilIdle();
    host->settle();
    EXPECT_TRUE(host->find(q::identifier("level.In")).contains(q::text("-25")));
    EXPECT_FALSE(host->exists(std::string(MicrophonePanel::silentText)));
}

TEST_F(MicPage, EngineStatusFollowsTheMicrophoneEngine) {
    struct Case {
        MicControl::State state;
        const char* text;
        Color color;
    };
    const std::vector<Case> cases = {
        {MicControl::State::running("USB Headset"), "Processing USB Headset → Norvane Mic", Color::green()},
        {MicControl::State::failed("The microphone could not be opened."), "The microphone could not be opened.",
         Color::red()},
        {MicControl::State::driverMissing(), "Norvane Mic is not loaded.", Color::orange()},
        {MicControl::State::sourceMissing(), "Choose a microphone to process.", Color::orange()},
    };
    open(processing());
    // Kept to compare with at the end: once the engine is off again, the page must read as it did
    // before any status was shown.
    const std::string before = host->text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The state is set on the model directly, so the page is tested without the engine. The
        // last case has a source that is connected, and so asks for a choice; the part after the
        // loop has one that is not.
        model->micState.set(c.state);
        host->settle();
        auto line = host->find(c.text);
        EXPECT_EQ(line.foreground(), light(c.color));
        EXPECT_EQ(line.font(), viewkit::Brand::caption);
    }
    // A chosen microphone that is unplugged: named, not "choose one".
    auto chosen = model->settings();
    chosen.mic.sourceUID = "unplugged-mic";
    model->setSettings(chosen);
    model->micState.set(MicControl::State::sourceMissing());
    host->settle();
    // The page wraps the name alone in isolated(), so the expected text has to do the same;
    // comparing with the bare name would fail.
    EXPECT_TRUE(host->exists(support::unicode::isolated(model->name("unplugged-mic")) +
                             " is not connected. Plug it in or choose another microphone."))
        << host->text();
    EXPECT_FALSE(host->exists("Choose a microphone to process."));
    chosen.mic.sourceUID.reset();
    model->setSettings(chosen);
    model->micState.set(MicControl::State::off());
    host->settle();
    EXPECT_EQ(host->text(), before) << "off shows nothing";
}

// Ticking "Process my mic…" with the microphone feature off stores the flag; the page says that
// the feature is off, instead of showing no status at all, and its button switches it on.
TEST_F(MicPage, WithTheFeatureOffTheStatusSaysSoAndOffersToSwitchItOn) {
    // Switched off before the page opens. The toggle still works then, so the flag is stored
    // although the feature is off, which is the state the message is for.
    features->setEnabled(quendalkit::Feature::microphone, false);
    open();
    host->find(q::toggle("Process my mic and send it to Norvane Mic")).setOn(true);
    EXPECT_TRUE(model->settings().mic.enabled);
    host->settle();
    EXPECT_TRUE(host->exists("Microphone is switched off on the Features page."));
    // The button changes the feature store, not the microphone settings; the line goes once the
    // page has settled.
    host->press(q::button("Switch Microphone On"));
    EXPECT_TRUE(features->isEnabled(quendalkit::Feature::microphone));
    host->settle();
    EXPECT_FALSE(host->exists("Microphone is switched off on the Features page."));
}

TEST(MicLevel, PeaksReadAsTheBarsNumberFillAndColour) {
    struct Case {
        float peak;
        const char* text;
        double fraction;
        Color color;
    };
    // Turns decibels back into a peak, the inverse of 20 times log10: -6 gives about 0.501.
    const auto at = [](double dB) { return static_cast<float>(std::pow(10.0, dB / 20)); };
    // The bar covers the top 60 dB, so its fill is (dB + 60) / 60, held between 0 and 1: -30 gives
    // 0.5, -6 gives 0.9, and -88 is far below 0 and gives an empty bar. The number goes lower than
    // the bar does, down to -88 here, and is rounded to a whole one. A peak of 0.00001 works out
    // at -100 dB, and NaN reads as silence.
    const std::vector<Case> cases = {
        {0.0f, "–∞", 0, Color::green()},
        {0.00001f, "–∞", 0, Color::green()}, // exactly the floor: -90 dB
        {std::nanf(""), "–∞", 0, Color::green()},
        {at(-89.5), "–∞", 0, Color::green()},
        {at(-88), "-88", 0, Color::green()}, // a number, and still an empty bar
        {at(-30), "-30", 0.5, Color::green()},
        {at(-6), "-6", 0.9, Color::orange()},
        {at(-0.3), "-0", 0.995, Color::red()}, // as the C format gives it
        {1.0f, "0", 1, Color::red()},
        {at(3.2), "3", 1, Color::red()}, // above full scale: full, no plus sign
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto l = MicrophonePanel::Level::of(c.peak);
        EXPECT_EQ(l.text, c.text);
        // The peak is a float made from a power of ten, so the way back through the logarithm is
        // not exact.
        EXPECT_NEAR(l.fraction, c.fraction, 1e-3);
        EXPECT_EQ(l.color, c.color);
    }
    // Both colour thresholds are strict.
    EXPECT_EQ(MicrophonePanel::Level::ofDB(-3).color, Color::orange());
    EXPECT_EQ(MicrophonePanel::Level::ofDB(-2.999).color, Color::red());
    EXPECT_EQ(MicrophonePanel::Level::ofDB(-12).color, Color::green());
    EXPECT_EQ(MicrophonePanel::Level::ofDB(-11.999).color, Color::orange());
    EXPECT_EQ(MicrophonePanel::Level::ofDB(-89).text, "–∞");
    EXPECT_EQ(MicrophonePanel::sliderValueText(0, "dB"), "+0.0 dB");
    EXPECT_EQ(MicrophonePanel::sliderValueText(3, ":1"), "+3.0 :1");
}

TEST_F(MicPage, LevelBarsFollowThePublishedLevels) {
    open(processing());
    model->micLevels.set({0.5f, 0.0f}); // -6 dB in, silence out
    host->settle();
    auto in = host->find(q::identifier("level.In"));
    auto out = host->find(q::identifier("level.Out"));
    EXPECT_TRUE(in.contains(q::text("-6")));
    EXPECT_TRUE(out.contains(q::text("–∞")));
    const auto shapes = in.findAll(q::kind(viewkit::Kind::shape));
    // Each bar is two shapes in this order: the full track, then the filled part on top of it.
    ASSERT_EQ(shapes.size(), 2u);
    const double full = shapes[0].frame().width(), filled = shapes[1].frame().width();
    // Makes sure the bar was laid out with a real width before it is divided by.
    ASSERT_GT(full, 100);
    // A peak of 0.5 is -6.02 dB, so the fill is 53.98 / 60, about 0.9 of the track.
    EXPECT_NEAR(filled / full, (20 * std::log10(0.5) + 60) / 60, 1e-3);
    EXPECT_EQ(shapes[0].frame().height(), 6);
    EXPECT_EQ(shapes[1].node().d().paint.fill->describe(), viewkit::Fill(Color::orange()).describe());
    // At silence the filled part is still there, with no width, so both shapes can be counted on.
    EXPECT_EQ(out.findAll(q::kind(viewkit::Kind::shape))[1].frame().width(), 0);

    // 1.5 is +3.52 dB and reads "4"; 0.1 is exactly -20 dB.
    model->micLevels.set({1.5f, 0.1f});
    host->settle();
    EXPECT_TRUE(host->find(q::identifier("level.In")).contains(q::text("4")));
    EXPECT_TRUE(host->find(q::identifier("level.Out")).contains(q::text("-20")));
}

TEST_F(MicPage, EqualizerSwitchAloneChangesEnabledAndBandEditsKeepIt) {
    open(processing());
    EXPECT_FALSE(host->exists(q::toggle("Enabled"))) << "collapsed at first";
    host->find(q::disclosure("Equalizer")).expand();
    auto enabled = host->find(q::toggle("Enabled"));
    EXPECT_TRUE(enabled.isOn());
    enabled.setOn(false);
    EXPECT_FALSE(model->settings().mic.eq.enabled);

    auto binding = MicrophonePanel::equalizerBinding(*model);
    // This is a copy, so the edits below change nothing until the binding's set is called.
    audiocore::EQProfile edited = binding.get();
    EXPECT_EQ(edited, model->settings().mic.eq);
    // The copy says on while the model says off. The binding must take the bands and the preamp
    // from it and keep the model's own switch, or moving a band would turn the equalizer back on.
    edited.enabled = true;
    edited.preampDB = -4;
    edited.bands[3].gainDB = 5;
    binding.set(edited);
    EXPECT_FALSE(model->settings().mic.eq.enabled) << "a band edit never switches the equalizer";
    EXPECT_EQ(model->settings().mic.eq.preampDB, -4);
    EXPECT_EQ(model->settings().mic.eq.bands[3].gainDB, 5);
    EXPECT_EQ(stored().mic.eq, model->settings().mic.eq);
}

TEST_F(MicPage, SectionControlsComeFromTheEnvironmentForBothSections) {
    auto asked = std::make_shared<std::vector<std::string>>();
    audioapp::SectionControlsBuilder builder = [asked](std::string id) {
        asked->push_back(id);
        return viewkit::Text("controls for " + id);
    };
    // The builder comes in through the environment and gets the section's id. Its answer is plain
    // text here, so its place on the page can be read.
    show(viewkit::make<MicrophonePanel>().environment(audioapp::sectionControlsKey, builder));
    EXPECT_TRUE(host->exists("controls for audio.mic"));
    EXPECT_TRUE(host->exists("controls for audio.inputPin"));
    const std::string text = host->text();
    // find() gives the largest possible value for a missing text, which would satisfy "less than"
    // on the right-hand side; the checks that both controls exist rule that out.
    EXPECT_LT(text.find("Effects for every app"), text.find("controls for audio.mic"));
    EXPECT_LT(text.find("controls for audio.mic"), text.find("MICROPHONE INPUT"));
    EXPECT_LT(text.find("MICROPHONE INPUT"), text.find("controls for audio.inputPin"));
}

// ---- the driver, through the real installer on a simulated Mac ----

namespace {
// Runs the same page against the simulated Mac's model and installer in place of the panel
// fixture, so pressing a button goes all the way through the privileged runner. Both features are
// on, which keeps the "switched off" messages away.
struct MicPageOnMac : SimulatedMac {
    std::unique_ptr<viewkit::TestHost> host;
    std::unique_ptr<quendalkit::FeatureStore> features;
    void SetUp() override {
        SimulatedMac::SetUp();
        features = std::make_unique<quendalkit::FeatureStore>(std::make_shared<platform::defaults::MemoryDefaults>(),
                                                              platform::system::SimulatedSystem::demo());
        features->setEnabled({quendalkit::Feature::audio, quendalkit::Feature::microphone});
        host = std::make_unique<viewkit::TestHost>(rt, viewkit::make<MicrophonePanel>(), viewkit::Size{640, 1400});
        // The view looks up the model and the features in the environment, so both are put there
        // before the first render.
        host->environmentObject(*model).environmentObject(*features);
        host->render();
    }
    void TearDown() override {
        // The page goes before the base tears down the model that it shows.
        host.reset();
        SimulatedMac::TearDown();
    }
};
} // namespace

TEST_F(MicPageOnMac, InstallAndRemoveGoThroughTheInstallerAndTheRowFollows) {
    const char* note = "Adds a virtual microphone so effects reach every app. Needs your administrator password "
                       "once, and audio restarts for a second or two.";
    EXPECT_TRUE(host->exists("Norvane Mic is not installed"));
    EXPECT_TRUE(host->exists(q::image("circle.dashed")));
    EXPECT_TRUE(host->exists(note));
    EXPECT_FALSE(host->find(q::toggle("Process my mic and send it to Norvane Mic")).isEnabled());

    host->press(q::button("Install"));
    EXPECT_TRUE(model->driverInstalled.get());
    // The whole installation asks for the password once, as the note on the page promises.
    EXPECT_EQ(runner->promptCount(), 1u);
    EXPECT_TRUE(host->exists("Norvane Mic is installed and loaded"));
    EXPECT_EQ(host->find(q::image("checkmark.circle.fill")).foreground(), light(Color::green()));
    EXPECT_FALSE(host->exists(note));
    EXPECT_FALSE(host->exists(q::button("Install")));
    EXPECT_TRUE(host->find(q::toggle("Process my mic and send it to Norvane Mic")).isEnabled());

    // A cancelled removal keeps the installed row and shows the message in orange under it.
    runner->setAnswer(pp::SimulatedPrivilegedRunner::Answer::cancel);
    host->press(q::button("Remove"));
    EXPECT_TRUE(host->exists("Norvane Mic is installed and loaded"));
    EXPECT_EQ(host->find("Cancelled.").foreground(), light(Color::orange()));

    runner->setAnswer(pp::SimulatedPrivilegedRunner::Answer::approve);
    host->press(q::button("Remove"));
    EXPECT_FALSE(model->driverInstalled.get());
    EXPECT_TRUE(host->exists("Norvane Mic is not installed"));
    // The message belongs to the last attempt, so a removal that succeeds clears it.
    EXPECT_FALSE(host->exists("Cancelled."));
    EXPECT_TRUE(host->exists(q::button("Install")));
}

TEST_F(MicPageOnMac, AnInstalledDriverThatIsNotYetLoadedSaysSo) {
    // The bundle is in place but the audio service has not been restarted.
    fs::create_directories(installed().parent_path());
    fs::copy(resources / "QuendalMic.driver", installed(), fs::copy_options::recursive);
    // The files were copied by hand, past the installer, so the model has to be told.
    model->driverInstalled.set(true);
    host->settle();
    EXPECT_TRUE(host->exists("Installed; waiting for macOS to load it"));
    EXPECT_EQ(host->find(q::image("arrow.triangle.2.circlepath")).foreground(), light(Color::secondary()));
    EXPECT_TRUE(host->exists(q::button("Remove")));
    // An installed driver is not enough for the switch: it stays disabled until the virtual
    // microphone is loaded.
    EXPECT_FALSE(host->find(q::toggle("Process my mic and send it to Norvane Mic")).isEnabled());
}
