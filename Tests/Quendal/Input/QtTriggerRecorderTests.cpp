// The trigger recorder in real Qt widgets: real clicks start recording, real key, modifier and
// mouse events reach its local monitor through the Qt backend.

#include "Quendal/Controls/ShortcutRecorder.h"
#include "Quendal/Input/OutputEditor.h"
#include "Quendal/Input/Recorders.h"
#include "Quendal/Input/RuleEditor.h"

#include "InputWorld.h"
#include "QtTestApp.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using inputcore::Mods;
using inputcore::Trigger;

namespace {

struct Recorded {
    Trigger trigger = Trigger::key(0);
    Mods mods;
    int keyboards = 0;
    std::int64_t keyboardType = 0;
};

class Field final : public viewkit::View {
  public:
    Recorded* out = nullptr;
    explicit Field(Recorded* r) : out(r) {}
    viewkit::Element body() const override {
        Recorded* r = out;
        return viewkit::make<input::TriggerRecorder>(
                   viewkit::Binding<Trigger>([r] { return r->trigger; }, [r](Trigger t) { r->trigger = t; }),
                   viewkit::Binding<Mods>([r] { return r->mods; }, [r](Mods m) { r->mods = m; }),
                   [r](std::int64_t type) {
                       ++r->keyboards;
                       r->keyboardType = type;
                   })
            .padding(20);
    }
};

QWidget* widgetFor(viewkitqt::QtHost& host, const viewkit::Query& q) {
    std::function<const viewkit::Node*(const viewkit::Node&)> find =
        [&](const viewkit::Node& n) -> const viewkit::Node* {
        if (q.matches(n)) return &n;
        const viewkit::Node* hit = nullptr;
        n.forEachChild([&](const viewkit::Node& c) {
            if (!hit) hit = find(c);
        });
        return hit;
    };
    const viewkit::Node* n = host.host().root() ? find(*host.host().root()) : nullptr;
    return n ? host.widgetFor(n->id) : nullptr;
}

QWidget* recordButton(viewkitqt::QtHost& host) { return widgetFor(host, viewkit::q::label("Trigger")); }

class ChordField final : public viewkit::View {
  public:
    inputcore::Output* out = nullptr;
    viewkit::State<inputcore::Output> value{this, inputcore::Output::chord(inputcore::Chord(53, Mods{}))};
    explicit ChordField(inputcore::Output* o) : out(o) {}
    viewkit::Element body() const override {
        auto v = value;
        inputcore::Output* o = out;
        return viewkit::make<input::OutputEditor>(viewkit::Binding<inputcore::Output>([v] { return *v; },
                                                                                      [v, o](inputcore::Output x) {
                                                                                          *o = x;
                                                                                          v.set(std::move(x));
                                                                                      }))
            .padding(20);
    }
};

// A key press with modifiers already held, as one event (QTest::keyClick would press and release
// the modifier keys around it).
void sendKey(QWindow* w, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

} // namespace

TEST(QtTriggerRecorder, RealKeysModifiersAndMouseButtons) {
    inputtest::app();
    inputtest::World world;
    world.make();
    world.settle();
    Recorded r;
    const auto monitorsBefore = platform::events::localEventMonitors().count();
    {
        viewkitqt::QtWindow window("Recorder", {620, 120});
        window.host().environmentObject(*world.controller);
        window.host().setRoot(viewkit::make<Field>(&r));
        window.host().settle();
        window.show(true);
        QApplication::processEvents();
        auto click = [&] {
            QWidget* b = recordButton(window.host());
            ASSERT_NE(b, nullptr);
            QWidget* w = b->window();
            QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, b->mapTo(w, b->rect().center()));
            QApplication::processEvents();
            world.rt.runUntilIdle();
            window.host().settle();
        };
        QWindow* top = recordButton(window.host())->window()->windowHandle();

        // Escape alone cancels; Escape with Shift is recorded.
        click();
        QTest::keyClick(top, Qt::Key_Escape);
        world.rt.runUntilIdle();
        EXPECT_EQ(r.trigger, Trigger::key(0));
        click();
        sendKey(top, Qt::Key_Escape, Qt::ShiftModifier);
        world.rt.runUntilIdle();
        EXPECT_EQ(r.trigger, Trigger::key(53));
        EXPECT_EQ(r.mods, Mods::shift);

        // A key with the Mac's Command and Control (Qt's Control and Meta).
        click();
        sendKey(top, Qt::Key_Q, Qt::ControlModifier | Qt::MetaModifier, "q");
        world.rt.runUntilIdle();
        EXPECT_EQ(r.trigger, Trigger::key(12));
        EXPECT_EQ(r.mods, (Mods{Mods::control, Mods::command}));
        // Keys typed into the window are the simulated Mac's keyboard: they carry its type.
        EXPECT_EQ(r.keyboards, 2); // Shift-Escape and Q
        EXPECT_EQ(r.keyboardType, 40);

        // Shift pressed alone is recorded as it comes up.
        click();
        QTest::keyPress(top, Qt::Key_Shift);
        world.rt.runUntilIdle();
        EXPECT_EQ(r.trigger, Trigger::key(12)) << "not yet: Shift may be the modifier of the next key";
        QTest::keyRelease(top, Qt::Key_Shift);
        world.rt.runUntilIdle();
        EXPECT_EQ(r.trigger, Trigger::key(56));
        EXPECT_EQ(r.mods, Mods{});

        // Command (Qt's Control) held, then K: K with Command, not Command alone.
        click();
        QTest::keyPress(top, Qt::Key_Control);
        world.rt.runUntilIdle();
        sendKey(top, Qt::Key_K, Qt::ControlModifier, "k");
        world.rt.runUntilIdle();
        QTest::keyRelease(top, Qt::Key_Control);
        world.rt.runUntilIdle();
        EXPECT_EQ(r.trigger, Trigger::key(40));
        EXPECT_EQ(r.mods, Mods::command);

        // A middle click with Option.
        click();
        QTest::mouseClick(top, Qt::MiddleButton, Qt::AltModifier, QPoint(5, 5));
        world.rt.runUntilIdle();
        EXPECT_EQ(r.trigger, Trigger::mouse(2));
        EXPECT_EQ(r.mods, Mods::option);
        window.host().settle();
        EXPECT_EQ(platform::events::localEventMonitors().count(), monitorsBefore);
    }
}

TEST(QtOutputEditor, TheChordRecorderTakesARealClickAndRealKeys) {
    inputtest::app();
    inputtest::World world;
    world.make();
    world.settle();
    inputcore::Output out;
    controls::ShortcutRecording recordings;
    {
        viewkitqt::QtWindow window("Output", {420, 160});
        window.host().environmentObject(*world.controller);
        window.host().setRoot(viewkit::make<ChordField>(&out).environment(controls::shortcutRecordingKey, &recordings));
        window.host().settle();
        window.show(true);
        QApplication::processEvents();
        QWidget* b = widgetFor(window.host(), viewkit::q::button("⎋"));
        ASSERT_NE(b, nullptr);
        QWidget* top = b->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, b->mapTo(top, b->rect().center()));
        QApplication::processEvents();
        world.rt.runUntilIdle();
        window.host().settle();
        sendKey(top->windowHandle(), Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier, "K");
        world.rt.runUntilIdle();
        window.host().settle();
        EXPECT_EQ(out, inputcore::Output::chord(inputcore::Chord(40, Mods{Mods::option, Mods::shift})));
    }
}

namespace {

// The rule editor in a window of its own, for a rule whose key 79 does Escape; Save hands the
// rule to `saved`.
struct EditorWindow {
    inputtest::World& world;
    controls::ShortcutRecording recordings; // the editor's recorders', outliving the window
    viewkitqt::QtWindow window{"Editor", {640, 1100}};
    EditorWindow(inputtest::World& w, std::optional<inputcore::Rule>& saved) : world(w) {
        inputcore::Rule rule("", Trigger::key(79), Mods{}, inputcore::Output::chord(inputcore::Chord(53, Mods{})));
        window.host().environmentObject(*world.controller);
        window.host().setRoot(viewkit::make<input::RuleEditor>(
                                  rule, [&saved](inputcore::Rule r) { saved = r; }, [] {})
                                  .environment(controls::shortcutRecordingKey, &recordings));
        window.host().settle();
        window.show(true);
        QApplication::processEvents();
    }
    void settle() {
        QApplication::processEvents();
        world.rt.runUntilIdle();
        window.host().settle();
    }
    // A real click in the middle of the view.
    void press(const viewkit::Query& q) {
        QWidget* b = widgetFor(window.host(), q);
        ASSERT_NE(b, nullptr);
        QWidget* w = b->window();
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, b->mapTo(w, b->rect().center()));
        settle();
    }
};

} // namespace

// "Learn a specific keyboard" in real widgets: a real key typed into the window carries the
// simulated Mac's keyboard type, which the rule then lists.
TEST(QtRuleEditor, LearningAKeyboardTakesTheTypeOfARealKey) {
    inputtest::app();
    inputtest::World world;
    world.make();
    world.settle();
    auto events = std::dynamic_pointer_cast<platform::events::SimulatedEventSystem>(platform::events::eventSystem());
    ASSERT_TRUE(events);
    events->setKeyboardType(41); // an ISO keyboard
    std::optional<inputcore::Rule> saved;
    {
        EditorWindow editor(world, saved);
        auto& window = editor.window;
        editor.press(viewkit::q::button("Learn a specific keyboard"));
        QWidget* any = widgetFor(window.host(), viewkit::q::button("Type a key on that keyboard…"));
        ASSERT_NE(any, nullptr);
        QTest::keyClick(any->window()->windowHandle(), Qt::Key_A);
        world.rt.runUntilIdle();
        window.host().settle();
        EXPECT_NE(widgetFor(window.host(), viewkit::q::text("type 41")), nullptr);
        editor.press(viewkit::q::button("Save"));
    }
    events->setKeyboardType(40);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->keyboardTypes, std::vector<std::int64_t>{41});
}

// The trigger recorder and the chord's shortcut recorder share the one recording session: the
// editor's window left for another (the desk's, where a k is typed) ends recording and the k
// is no trigger; starting one recorder ends the other's recording.
TEST(QtRuleEditor, RecordingEndsWithTheWindowAndOneRecorderRecordsAtATime) {
    inputtest::app();
    inputtest::World world;
    world.make();
    world.settle();
    std::optional<inputcore::Rule> saved;
    {
        EditorWindow editor(world, saved);
        auto& window = editor.window;
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
        auto settle = [&] { editor.settle(); };
        auto press = [&](const viewkit::Query& q) { editor.press(q); };
        auto recordingTrigger = [&] {
            return widgetFor(window.host(), viewkit::q::text(input::TriggerRecorder::recordingText)) != nullptr;
        };

        press(viewkit::q::label("Trigger"));
        ASSERT_TRUE(recordingTrigger());
        viewkitqt::QtWindow desk("Desk", {300, 200});
        desk.host().setRoot(viewkit::Text("The desk"));
        desk.show(true);
        ASSERT_TRUE(QTest::qWaitForWindowActive(desk.widget()));
        for (int i = 0; i < 20 && recordingTrigger(); ++i) settle();
        EXPECT_FALSE(recordingTrigger()) << "recording went on in a window that lost the keys";
        QTest::keyClick(desk.widget()->windowHandle(), Qt::Key_K);
        settle();

        // Back in the editor: the chord's recorder records, then the trigger's takes over.
        window.show(true);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
        settle();
        press(viewkit::q::button("⎋"));
        ASSERT_TRUE(editor.recordings.isAnyRecording());
        press(viewkit::q::label("Trigger"));
        EXPECT_TRUE(recordingTrigger());
        EXPECT_FALSE(editor.recordings.isAnyRecording()) << "one recording at a time";
        EXPECT_NE(widgetFor(window.host(), viewkit::q::button("⎋")), nullptr);
        sendKey(window.widget()->windowHandle(), Qt::Key_J, Qt::NoModifier, "j");
        settle();
        press(viewkit::q::button("Save"));
    }
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->trigger, Trigger::key(38)) << "J, typed in the editor; not the desk's K";
    EXPECT_EQ(saved->tap, inputcore::Output::chord(inputcore::Chord(53, Mods{})))
        << "the chord's recorder stopped unchanged";
}
