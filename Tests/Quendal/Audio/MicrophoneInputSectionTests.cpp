// The microphone input section in the headless test host: the pin switch and the preferred
// input it writes, and the status line from the pinner's reports.

#include "PanelTestSupport.h"

#include "Quendal/Audio/MicrophoneInputSection.h"

using namespace audiotest;
using audioapp::MicrophoneInputSection;
using viewkit::Color;

namespace {

// Shows the section by itself, which status() relies on: with more of the page below it, the last
// two texts would no longer be the status line and the note. Reports are written straight into the
// model, so no pinner has to run.
struct InputSection : PanelFixture {
    void open(const AudioSettings& s = {}) { show(viewkit::make<MicrophoneInputSection>(), s); }
    // The status line: the text right above the note.
    viewkit::NodeRef status() {
        // Found by place, since its wording is what the tests check, and looked up anew on each
        // call because the text changes. The size check comes first because the subtraction is
        // unsigned and would wrap round with fewer than two texts.
        auto texts = host->findAll(q::kind(viewkit::Kind::text));
        if (texts.size() < 2) throw std::runtime_error("no status line");
        return texts[texts.size() - 2];
    }
    void report(std::optional<InputPinner::Status> s) {
        model->pinStatus.set(std::move(s));
        host->settle();
    }
};

// Without a UID the preferred list stays empty, which stands for "nothing picked". The name for
// "gone-mic" is always remembered, so an unplugged choice can be shown as "Studio Mic".
AudioSettings pinned(std::optional<std::string> uid, bool enabled = true) {
    AudioSettings s;
    s.inputPin.enabled = enabled;
    if (uid) s.inputPin.preferredUIDs = {*uid};
    s.knownNames["gone-mic"] = "Studio Mic";
    return s;
}

} // namespace

TEST_F(InputSection, StatusLineFollowsTheSwitchThePinnerAndTheDevices) {
    using S = InputPinner::Status;
    struct Case {
        const char* what;
        AudioSettings settings;
        std::optional<std::string> defaultInput;
        std::optional<S> status;
        std::string text;
        Color color;
    };
    // The rows also fix where the current input is read. While off it is the default input: the
    // first row reports "usb-mic" but shows the built-in microphone. While unplugged it is the
    // report: the last row has a default input, yet shows "none" because the report has no UID.
    // That row also shows that "not connected" wins over the pause.
    const std::vector<Case> cases = {
        {"off", pinned("usb-mic", false), "builtin-mic", S{"usb-mic", true, false, 0},
         "Off. Current input: Built-in Microphone.", Color::secondary()},
        {"off without an input", pinned(std::nullopt, false), std::nullopt, std::nullopt, "Off. Current input: none.",
         Color::secondary()},
        {"off with an input never named", pinned(std::nullopt, false), "odd-uid", std::nullopt,
         "Off. Current input: Audio device.", Color::secondary()},
        {"before the first report", pinned("usb-mic"), "builtin-mic", std::nullopt, "Starting…", Color::secondary()},
        {"nothing picked", pinned(std::nullopt), "builtin-mic", S{"builtin-mic", false, false, 0},
         "Pick an input to keep.", Color::orange()},
        {"backed off", pinned("usb-mic"), "builtin-mic", S{"builtin-mic", true, true, 3},
         "Another app keeps changing the input, so Norvane paused for a moment.", Color::orange()},
        {"holding", pinned("usb-mic"), "usb-mic", S{"usb-mic", true, false, 0}, "Holding USB Headset.", Color::green()},
        {"holding after corrections", pinned("usb-mic"), "usb-mic", S{"usb-mic", true, false, 2},
         "Holding USB Headset (restored 2×).", Color::green()},
        {"holding with no input", pinned("usb-mic"), std::nullopt, S{std::nullopt, true, false, 0}, "Holding ?.",
         Color::green()},
        {"unplugged", pinned("gone-mic"), "builtin-mic", S{"builtin-mic", false, false, 0},
         "Studio Mic is not connected. Using Built-in Microphone until it is.", Color::orange()},
        {"unplugged and backed off", pinned("gone-mic"), "builtin-mic", S{std::nullopt, false, true, 0},
         "Studio Mic is not connected. Using none until it is.", Color::orange()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new model, so no earlier report or setting leaks in. The host goes
        // first because its view works on the model.
        host.reset();
        model.reset();
        open(c.settings);
        // Set after open(), which starts from a new model; report() then settles the host, so both
        // values show together.
        model->defaultInputUID.set(c.defaultInput);
        report(c.status);
        EXPECT_EQ(status().text(), c.text);
        EXPECT_EQ(status().foreground(), c.color.resolve(viewkit::ColorScheme::light));
        EXPECT_EQ(status().font(), viewkit::Brand::caption);
    }
}

// With Audio and Microphone both switched off the pinner never runs: the line says so instead
// of waiting for a report that will not come.
TEST_F(InputSection, WithBothFeaturesOffTheStatusSaysSoInsteadOfStarting) {
    // Switched off before the section opens, so the first text shown is already the one under
    // test.
    features->setEnabled(std::set<quendalkit::Feature>{});
    open(pinned("usb-mic"));
    EXPECT_EQ(status().text(), "Off while Audio and Microphone are switched off on the Features page.");
    EXPECT_EQ(status().foreground(), Color::secondary().resolve(viewkit::ColorScheme::light));
    // Only the model is told; the feature store still has both off. The line must therefore follow
    // the model's own state.
    model->setActive(true, false);
    rt.runUntilIdle();
    host->settle();
    EXPECT_NE(status().text(), "Off while Audio and Microphone are switched off on the Features page.");
}

TEST_F(InputSection, TheSwitchWritesThePolicyAndThePickerThePreferredInput) {
    open();
    host->find(q::toggle("Always use this input")).setOn(true);
    EXPECT_TRUE(model->settings().inputPin.enabled);
    EXPECT_TRUE(stored().inputPin.enabled);
    EXPECT_EQ(status().text(), "Starting…");
    auto picker = host->find(q::picker("Input"));
    EXPECT_EQ(picker.options(), (std::vector<std::string>{"Choose an input", "Built-in Microphone", "USB Headset"}));
    EXPECT_EQ(picker.selection(), "Choose an input");
    picker.pick("USB Headset");
    EXPECT_EQ(model->settings().inputPin.preferredUIDs, (std::vector<std::string>{"usb-mic"}));
    // The second pick replaces the first instead of being added to the list. The picker is looked
    // up again each time, so the pick goes to the control as it now stands.
    host->find(q::picker("Input")).pick("Built-in Microphone");
    EXPECT_EQ(model->settings().inputPin.preferredUIDs, (std::vector<std::string>{"builtin-mic"})) << "one at most";
    // The first row is not a device: choosing it empties the list and stores no UID for it.
    host->find(q::picker("Input")).pick("Choose an input");
    EXPECT_TRUE(model->settings().inputPin.preferredUIDs.empty());
    report(InputPinner::Status{"builtin-mic", false, false, 0});
    EXPECT_EQ(status().text(), "Pick an input to keep.");
    host->find(q::toggle("Always use this input")).setOn(false);
    EXPECT_FALSE(model->settings().inputPin.enabled);
    EXPECT_EQ(status().foreground(), Color::secondary().resolve(viewkit::ColorScheme::light))
        << "secondary while off, whatever the pinner reported";
}

TEST_F(InputSection, AnUnpluggedPreferredInputStaysListedAndSelected) {
    open(pinned("gone-mic"));
    auto picker = host->find(q::picker("Input"));
    // The missing device stands right after the first row, before the connected inputs.
    EXPECT_EQ(picker.options(), (std::vector<std::string>{"Choose an input", "Studio Mic (not connected)",
                                                          "Built-in Microphone", "USB Headset"}));
    EXPECT_EQ(picker.selection(), "Studio Mic (not connected)");
    picker.pick("USB Headset");
    // The three left are the first row and the two connected inputs.
    EXPECT_EQ(host->find(q::picker("Input")).options().size(), 3u) << "gone once something else is chosen";
}
