// The recorder in real Qt widgets: a real mouse click starts recording. Keys reach it through
// its key seam until the view layer delivers key events to views.

#include "Quendal/Controls/ShortcutRecorder.h"

#include "Platform/Events/SystemEvent.h"
#include "Platform/Keyboard/InputSources.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "../../ViewKitQt/QtTestApp.h"

using namespace controls;
using shortcuts::Shortcut;
namespace f = platform::events::EventFlags;

namespace {

using qttest::app;

// Drives a shortcut recorder inside Qt windows, with real clicks to start and stop it and key
// codes handed straight to the ShortcutRecording object the view gets through its environment.
// This view owns the recorded value and passes it down; the recorder's callback sets it, and the
// tests read the result from the button's text: "None", "Press keys…" or the chord. After input
// the tests run the runtime until idle and settle the host before they look a button up again. The
// ShortcutRecording is declared ahead of the windows, since they hold a pointer to it and must be
// destroyed first.
class Field final : public viewkit::View {
  public:
    viewkit::State<std::optional<Shortcut>> value{this, std::optional<Shortcut>()};
    viewkit::Element body() const override {
        return viewkit::make<ShortcutRecorder>(
                   *value, true, [self = *this](std::optional<Shortcut> s) { self.value.set(s); },
                   platform::keyboard::SimulatedInputSources::usOnly())
            .padding(20);
    }
};

// Finds the first button with this text, parents before children, and gives null when there is
// none. The text changes with the recorder's state, so a lookup doubles as a check of that state.
QWidget* widgetShowing(viewkitqt::QtHost& host, const std::string& text) {
    const auto q = viewkit::q::button(text);
    // A std::function because the lambda calls itself by name.
    std::function<const viewkit::Node*(const viewkit::Node&)> find =
        [&](const viewkit::Node& n) -> const viewkit::Node* {
        if (q.matches(n)) return &n;
        const viewkit::Node* hit = nullptr;
        n.forEachChild([&](const viewkit::Node& c) {
            // forEachChild is not stopped by a hit, so the test on hit keeps a later match from
            // replacing the first.
            if (!hit) hit = find(c);
        });
        return hit;
    };
    const viewkit::Node* n = host.host().root() ? find(*host.host().root()) : nullptr;
    return n ? host.widgetFor(n->id) : nullptr;
}

} // namespace

TEST(QtShortcutRecorder, AMouseClickStartsRecordingAndTheNextChordIsShown) {
    app();
    runtime::TestRuntime rt;
    int beeps = 0;
    ShortcutRecording recordings;
    recordings.setBeep([&] { ++beeps; });
    {
        viewkitqt::QtWindow window("Recorder", {300, 120});
        window.host().setRoot(viewkit::make<Field>().environment(shortcutRecordingKey, &recordings));
        window.host().settle();
        QWidget* field = widgetShowing(window.host(), "None");
        ASSERT_NE(field, nullptr);

        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        rt.runUntilIdle();
        window.host().settle();
        EXPECT_NE(widgetShowing(window.host(), "Press keys…"), nullptr);

        // True although the key is refused: the recorder takes the key, beeps and goes on
        // recording, which is why the next chord still lands.
        EXPECT_TRUE(recordings.deliverKeyDown(0, 0)); // bare A: a beep
        // The numeric pad and fn flags come with the arrow key and must not show up in the chord:
        // the button reads ⌃⌥← and nothing more.
        EXPECT_TRUE(recordings.deliverKeyDown(123, f::control | f::alternate | f::numericPad | f::secondaryFn));
        rt.runUntilIdle();
        window.host().settle();
        // One beep for the bare A, none for the accepted chord.
        EXPECT_EQ(beeps, 1);
        QWidget* shown = widgetShowing(window.host(), "⌃⌥←");
        ASSERT_NE(shown, nullptr);

        // A second click ends recording without a change.
        QTest::mouseClick(shown, Qt::LeftButton, {}, shown->rect().center());
        rt.runUntilIdle();
        window.host().settle();
        QWidget* recording = widgetShowing(window.host(), "Press keys…");
        ASSERT_NE(recording, nullptr);
        QTest::mouseClick(recording, Qt::LeftButton, {}, recording->rect().center());
        rt.runUntilIdle();
        window.host().settle();
        // The chord from the first recording is still there, so stopping by a click neither clears
        // nor replaces it.
        EXPECT_NE(widgetShowing(window.host(), "⌃⌥←"), nullptr);
        EXPECT_FALSE(recordings.isAnyRecording());
    }
}

// Another window taking the keys ends recording without a change, as the focus moving inside
// the window does; coming back to the window does not start it again.
TEST(QtShortcutRecorder, SwitchingToAnotherWindowEndsRecording) {
    app();
    runtime::TestRuntime rt;
    ShortcutRecording recordings;
    viewkitqt::QtWindow window("Recorder", {300, 120});
    window.host().setRoot(viewkit::make<Field>().environment(shortcutRecordingKey, &recordings));
    window.show(true);
    window.host().settle();
    QApplication::processEvents();
    QWidget* field = widgetShowing(window.host(), "None");
    ASSERT_NE(field, nullptr);
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    rt.runUntilIdle();
    window.host().settle();
    ASSERT_NE(widgetShowing(window.host(), "Press keys…"), nullptr);
    // Without this the checks below that recording has ended would pass even if it had never
    // begun.
    ASSERT_TRUE(recordings.isAnyRecording());

    viewkitqt::QtWindow other("Another window", {200, 100});
    other.host().setRoot(viewkit::Text("Elsewhere"));
    other.show(true);
    // The change of active window arrives through Qt's event queue, perhaps over several rounds.
    // The loop stops as soon as recording ends, and the limit of 20 turns a failure into a failed
    // check and not a hang.
    for (int i = 0; i < 20 && recordings.isAnyRecording(); ++i) QApplication::processEvents();
    rt.runUntilIdle();
    window.host().settle();
    EXPECT_FALSE(recordings.isAnyRecording()) << "recording went on in a window that lost the keys";
    EXPECT_NE(widgetShowing(window.host(), "None"), nullptr);
    // False means no recording took the key, unlike the refused bare A in the test above, which
    // was taken and gave true.
    EXPECT_FALSE(recordings.deliverKeyDown(0, f::command)) << "a key no longer reaches it";

    window.show(true);
    // All 20 rounds run here, with no early exit, because the point is that nothing happens: a
    // restart that came late would still be caught.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    rt.runUntilIdle();
    window.host().settle();
    EXPECT_FALSE(recordings.isAnyRecording());
    EXPECT_NE(widgetShowing(window.host(), "None"), nullptr);

    // Recording again, then a sheet-like window of its own taking the focus does not end it.
    QWidget* again = widgetShowing(window.host(), "None");
    ASSERT_NE(again, nullptr);
    QTest::mouseClick(again, Qt::LeftButton, {}, again->rect().center());
    rt.runUntilIdle();
    window.host().settle();
    ASSERT_TRUE(recordings.isAnyRecording());
    // Qt::Dialog makes this a window of its own although the recorder's window is its parent.
    // Declared after that window, it is destroyed before it, so the parent never deletes an object
    // on the stack.
    QWidget own(window.widget(), Qt::Dialog);
    own.resize(120, 60);
    own.show();
    own.activateWindow();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_TRUE(recordings.isAnyRecording()) << "a window it owns is still this window";
    EXPECT_TRUE(recordings.deliverKeyDown(0, f::command)); // records ⌘A and ends
}
