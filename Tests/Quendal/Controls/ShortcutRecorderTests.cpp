#include "Quendal/Controls/ShortcutRecorder.h"

#include "Platform/Events/SystemEvent.h"
#include "Platform/Keyboard/InputSources.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Keys.h"
#include "ViewKit/TestHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

using namespace controls;
using shortcuts::Shortcut;
using K = ShortcutKeys::Kind;
namespace f = platform::events::EventFlags;
namespace q = viewkit::q;

TEST(ShortcutKeys, WhatEachKeyDoesWhileRecording) {
    struct Row {
        std::uint32_t key;
        std::uint64_t flags;
        bool requireModifier;
        ShortcutKeys::Outcome outcome;
    };
    const std::uint32_t A = 0, F5 = 96, left = 123;
    const std::vector<Row> table = {
        // Escape ends recording, whatever is held.
        {ShortcutKeys::escape, 0, true, {K::stop, {}}},
        {ShortcutKeys::escape, f::command, false, {K::stop, {}}},
        // Delete and Forward Delete alone clear; with a modifier they are a shortcut like any key.
        {ShortcutKeys::deleteKey, 0, true, {K::clear, {}}},
        {ShortcutKeys::forwardDelete, 0, false, {K::clear, {}}},
        {ShortcutKeys::deleteKey, f::alphaShift | f::secondaryFn, true, {K::clear, {}}},
        {ShortcutKeys::deleteKey, f::control | f::alternate, true, {K::record, Shortcut(51, 4096 | 2048)}},
        {ShortcutKeys::forwardDelete, f::command, true, {K::record, Shortcut(117, 256)}},
        // Keys with modifiers: the Carbon mask of the four.
        {A, f::command, true, {K::record, Shortcut(0, 256)}},
        {A, f::shift, true, {K::record, Shortcut(0, 512)}},
        {A, f::alternate, true, {K::record, Shortcut(0, 2048)}},
        {A, f::control, true, {K::record, Shortcut(0, 4096)}},
        {left,
         f::control | f::alternate | f::shift | f::command | f::numericPad | f::secondaryFn,
         true,
         {K::record, Shortcut(123, 256 | 512 | 2048 | 4096)}},
        {A, f::command | f::deviceLeftCommand, true, {K::record, Shortcut(0, 256)}},
        // No modifier: a beep when one is required, else the bare key (caps lock and Fn do not count).
        {A, 0, true, {K::beep, {}}},
        {F5, f::secondaryFn, true, {K::beep, {}}},
        {A, f::alphaShift, true, {K::beep, {}}},
        {A, 0, false, {K::record, Shortcut(0, 0)}},
        {F5, f::secondaryFn, false, {K::record, Shortcut(96, 0)}},
    };
    for (const auto& row : table) {
        EXPECT_EQ(ShortcutKeys::decide(row.key, row.flags, row.requireModifier), row.outcome)
            << "key " << row.key << " flags " << row.flags << " require " << row.requireModifier;
    }
}

namespace {

// The U.S. layout the recorders below name their keys from.
std::shared_ptr<const platform::keyboard::InputSources> usKeyboard() {
    return platform::keyboard::SimulatedInputSources::usOnly();
}

// A field holding a shortcut, as a settings page would use the recorder.
class RecorderHarness final : public viewkit::View {
  public:
    viewkit::State<std::optional<Shortcut>> value{this, std::optional<Shortcut>(Shortcut(123, 4096 | 2048))};
    viewkit::State<int> changes{this, 0};
    bool requireModifier = true;
    explicit RecorderHarness(bool require) : requireModifier(require) {}
    viewkit::Element body() const override {
        return viewkit::make<ShortcutRecorder>(
            *value, requireModifier,
            [self = *this](std::optional<Shortcut> s) {
                self.value.set(s);
                self.changes.set(*self.changes + 1);
            },
            usKeyboard());
    }
};

std::string shown(viewkit::TestHost& host) {
    std::string t = host.text();
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

struct RecorderTest : ::testing::Test {
    runtime::TestRuntime rt;
    int beeps = 0;
    // The recorders' shared state, handed to each view shown here.
    ShortcutRecording recordings;
    void SetUp() override {
        recordings.setBeep([this] { ++beeps; });
    }
    void TearDown() override { recordings.deliverFocusLost(); }
    viewkit::Element handed(viewkit::Element e) { return std::move(e).environment(shortcutRecordingKey, &recordings); }
};

} // namespace

// A key is named from the layouts of the keyboard the recorder was handed, whatever the
// process's: key 12 types q on the U.S. layout and a on the French one.
TEST_F(RecorderTest, KeysAreNamedFromTheKeyboardItWasHanded) {
    namespace kb = platform::keyboard;
    const std::pair<std::shared_ptr<const kb::InputSources>, const char*> rows[] = {
        {kb::SimulatedInputSources::usOnly(), "⌘Q"},
        {std::make_shared<kb::SimulatedInputSources>(std::vector{kb::SimulatedInputSources::french()}), "⌘A"},
    };
    for (const auto& [keyboard, name] : rows) {
        viewkit::TestHost host(rt, viewkit::make<ShortcutRecorder>(
                                       Shortcut(12, Shortcut::cmd), true, [](auto) {}, keyboard));
        EXPECT_EQ(shown(host), name);
    }
}

TEST_F(RecorderTest, ClickRecordsTheNextChordAndShowsIt) {
    viewkit::TestHost host(rt, handed(viewkit::make<RecorderHarness>(true)));
    EXPECT_EQ(shown(host), "⌃⌥←");
    EXPECT_FALSE(recordings.deliverKeyDown(0, f::command)); // not recording: the key is not ours

    host.press("⌃⌥←");
    EXPECT_EQ(shown(host), "Press keys…");
    EXPECT_TRUE(recordings.isAnyRecording());

    // A bare key beeps and recording goes on.
    EXPECT_TRUE(recordings.deliverKeyDown(0, 0));
    host.settle();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(shown(host), "Press keys…");

    EXPECT_TRUE(recordings.deliverKeyDown(0, f::command | f::shift));
    host.settle();
    EXPECT_EQ(shown(host), "⇧⌘A");
    EXPECT_FALSE(recordings.isAnyRecording());
}

// The recorder that records is known only to the shared state it was handed: another one sees
// none, and a recorder handed none gets no key from it.
TEST_F(RecorderTest, TheRecorderThatRecordsBelongsToTheStateItWasHanded) {
    ShortcutRecording other;
    viewkit::TestHost host(rt, handed(viewkit::make<RecorderHarness>(true)));
    viewkit::TestHost alone(rt, viewkit::make<RecorderHarness>(true));
    alone.press("⌃⌥←");
    EXPECT_EQ(shown(alone), "Press keys…");
    EXPECT_FALSE(recordings.isAnyRecording());
    EXPECT_FALSE(recordings.deliverKeyDown(0, f::command)) << "the key is not for a recorder handed none";
    host.press("⌃⌥←");
    EXPECT_TRUE(recordings.isAnyRecording());
    EXPECT_FALSE(other.isAnyRecording());
    EXPECT_FALSE(other.deliverKeyDown(0, f::command));
    EXPECT_TRUE(recordings.deliverKeyDown(0, f::command));
    host.settle();
    EXPECT_EQ(shown(host), "⌘A");
    EXPECT_FALSE(recordings.isAnyRecording());
}

// The one recording at a time is a run's: two runs' recorders (each handed its run's
// ShortcutRecording) record at once, and beginning one ends only its own run's other recording.
TEST_F(RecorderTest, EachRunHasItsOwnOneRecording) {
    ShortcutRecording otherRun;
    viewkit::TestHost first(rt, handed(viewkit::make<RecorderHarness>(true)));
    viewkit::TestHost second(rt, viewkit::make<RecorderHarness>(true).environment(shortcutRecordingKey, &otherRun));
    viewkit::TestHost sameRun(rt, handed(viewkit::make<RecorderHarness>(true)));
    first.press("⌃⌥←");
    second.press("⌃⌥←");
    EXPECT_EQ(shown(first), "Press keys…") << "another run's recording ended this run's";
    EXPECT_TRUE(recordings.isAnyRecording());
    EXPECT_TRUE(otherRun.isAnyRecording());

    sameRun.press("⌃⌥←");
    EXPECT_EQ(shown(first), "⌃⌥←") << "a second recording of the same run";
    EXPECT_EQ(shown(second), "Press keys…");
    EXPECT_TRUE(otherRun.deliverKeyDown(0, f::command));
    second.settle();
    EXPECT_EQ(shown(second), "⌘A");
    otherRun.deliverFocusLost();
}

TEST_F(RecorderTest, EscapeKeepsDeleteClearsAndFocusOrASecondClickEnds) {
    viewkit::TestHost host(rt, handed(viewkit::make<RecorderHarness>(true)));
    host.press("⌃⌥←");
    recordings.deliverKeyDown(ShortcutKeys::escape, 0);
    host.settle();
    EXPECT_EQ(shown(host), "⌃⌥←");

    host.press("⌃⌥←");
    host.press("Press keys…"); // a second click
    EXPECT_EQ(shown(host), "⌃⌥←");
    EXPECT_FALSE(recordings.isAnyRecording());

    host.press("⌃⌥←");
    recordings.deliverFocusLost();
    host.settle();
    EXPECT_EQ(shown(host), "⌃⌥←");

    host.press("⌃⌥←");
    recordings.deliverKeyDown(ShortcutKeys::forwardDelete, 0);
    host.settle();
    EXPECT_EQ(shown(host), "None");
    EXPECT_EQ(beeps, 0);
}

TEST_F(RecorderTest, WithoutARequiredModifierABareKeyIsTheShortcut) {
    viewkit::TestHost host(rt, handed(viewkit::make<RecorderHarness>(false)));
    host.press("⌃⌥←");
    recordings.deliverKeyDown(122, 0); // F1
    host.settle();
    EXPECT_EQ(shown(host), "F1");
    EXPECT_EQ(beeps, 0);
}

TEST_F(RecorderTest, OneRecorderRecordsAtATime) {
    class Two final : public viewkit::View {
      public:
        viewkit::State<std::string> log{this, std::string()};
        viewkit::Element body() const override {
            return viewkit::VStack(
                viewkit::leading, 4,
                {
                    viewkit::make<ShortcutRecorder>(
                        std::nullopt, true, [self = *this](auto) { self.log.set(*self.log + "first "); }, usKeyboard()),
                    viewkit::make<ShortcutRecorder>(
                        Shortcut(8, 256), true, [self = *this](auto) { self.log.set(*self.log + "second "); },
                        usKeyboard()),
                    viewkit::Text(*log),
                });
        }
    };
    viewkit::TestHost host(rt, handed(viewkit::make<Two>()));
    host.press("None");
    host.press("⌘C");
    EXPECT_EQ(host.count(q::button("Press keys…")), 1u);
    EXPECT_TRUE(host.exists(q::text("None")));
    recordings.deliverKeyDown(9, f::command);
    host.settle();
    EXPECT_TRUE(host.exists(q::text("second ")));
    EXPECT_EQ(host.count(q::button("Press keys…")), 0u);
}

TEST_F(RecorderTest, KeysPressedInTheWindowReachTheRecorderThatIsRecording) {
    viewkit::TestHost host(rt, handed(viewkit::make<RecorderHarness>(true)));
    host.press("⌃⌥←");
    EXPECT_EQ(shown(host), "Press keys…");
    host.pressKey(0, 0, "a");
    EXPECT_EQ(beeps, 1) << "a bare key while a modifier is required";
    host.pressKey(40, viewkit::keyflag::control | viewkit::keyflag::shift, "k");
    EXPECT_EQ(shown(host), "⌃⇧K");
    EXPECT_FALSE(recordings.isAnyRecording());
    host.pressKey(40, viewkit::keyflag::control | viewkit::keyflag::shift, "k");
    EXPECT_EQ(shown(host), "⌃⇧K") << "keys pass by a recorder that is not recording";
    host.press("⌃⇧K");
    host.pressKey(viewkit::keycode::escape, 0, "\x1b");
    EXPECT_EQ(shown(host), "⌃⇧K") << "Escape ends recording without a change";
    host.press("⌃⇧K");
    host.pressKey(viewkit::keycode::deleteKey, 0, "\x7f");
    EXPECT_EQ(shown(host), "None") << "Delete clears";
}

namespace {

// A recorder beside a text field, as on the windows page.
class RecorderAndField final : public viewkit::View {
  public:
    viewkit::State<std::string> name{this, std::string()};
    viewkit::Element body() const override {
        using namespace viewkit;
        return VStack(leading, 8,
                      {
                          make<ShortcutRecorder>(
                              std::optional<Shortcut>(Shortcut(123, 4096 | 2048)), true, [](std::optional<Shortcut>) {},
                              usKeyboard()),
                          TextField("Name", name.binding()),
                      });
    }
};

} // namespace

// Moving the keyboard focus away (a click into a field) ends recording: the keys typed
// next reach the field and are not swallowed app-wide.
TEST_F(RecorderTest, TheFocusMovingElsewhereEndsRecording) {
    viewkit::TestHost host(rt, handed(viewkit::make<RecorderAndField>()));
    host.press("⌃⌥←");
    host.settle();
    EXPECT_TRUE(recordings.isAnyRecording());
    EXPECT_TRUE(host.find(q::button("Press keys…")).isFocused()) << "recording takes the focus";

    host.find(q::textField("Name")).focus();
    host.settle();
    EXPECT_FALSE(recordings.isAnyRecording());
    EXPECT_TRUE(host.exists("⌃⌥←"));
    host.find(q::textField("Name")).type("ab");
    host.settle();
    EXPECT_FALSE(recordings.deliverKeyDown(0, f::command));

    // Recording again works as before.
    host.press("⌃⌥←");
    host.settle();
    EXPECT_TRUE(recordings.isAnyRecording());
}

namespace {

// A desktop that counts its beeps and can say the window being watched was left.
class ListeningDesktop final : public viewkit::Desktop {
  public:
    int beeps = 0;
    int watches = 0;
    void beep() override { ++beeps; }
    std::unique_ptr<Watch> watchActiveWindow(std::function<void()> left) override {
        ++watches;
        left_ = std::move(left);
        return std::make_unique<Watch>();
    }
    void leaveWindow() {
        auto left = std::exchange(left_, nullptr);
        if (left) left();
    }

  private:
    std::function<void()> left_;
};

} // namespace

// The recorder beeps, and watches the window, through the desktop its host's presenter gives.
TEST(ShortcutRecorderDesktop, BeepsAndEndsOnLeavingTheWindowThroughTheHostsDesktop) {
    runtime::TestRuntime rt;
    auto desktop = std::make_shared<ListeningDesktop>();
    ShortcutRecording recordings;
    viewkit::TestHost host(rt, viewkit::make<RecorderHarness>(true).environment(shortcutRecordingKey, &recordings),
                           desktop);
    host.press("⌃⌥←");
    EXPECT_EQ(desktop->watches, 1) << "recording watches the window";
    host.pressKey(0, 0, "a");
    EXPECT_EQ(desktop->beeps, 1) << "a bare key while a modifier is required";
    EXPECT_EQ(shown(host), "Press keys…");

    desktop->leaveWindow();
    host.settle();
    EXPECT_FALSE(recordings.isAnyRecording()) << "leaving the window ends recording";
    EXPECT_EQ(shown(host), "⌃⌥←");
    host.pressKey(0, 0, "a");
    EXPECT_EQ(desktop->beeps, 1) << "a key after recording ended is not the recorder's";
}
