// Keys in the headless test host: the shared table of Return, Escape, Tab and Space cases,
// key handlers, the `.focused` binding and the local monitors.

#include <gtest/gtest.h>

#include <cmath>

#include "KeyCases.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"

using namespace viewkit;

TEST(KeyRules, TheSharedTableInTheTestHost) {
    for (const auto& c : keycases::cases()) {
        SCOPED_TRACE(c.name);
        runtime::TestRuntime rt;
        auto log = std::make_shared<std::vector<std::string>>();
        TestHost host(rt, make<keycases::KeyPage>(log));
        switch (c.setup) {
        case keycases::Setup::window: break;
        case keycases::Setup::fieldFocused: host.find(q::textField("Name")).focus(); break;
        case keycases::Setup::sheet: host.press("Open sheet"); break;
        case keycases::Setup::popover: host.press("Open popover"); break;
        case keycases::Setup::sheetPopover:
            host.press("Open sheet");
            host.press("Sheet popover");
            break;
        }
        for (const auto& k : c.keys) host.pressKey(k.code, k.flags);
        EXPECT_EQ(keycases::joined(*log), c.log);
        EXPECT_EQ(keycases::focusName(host.host().node(host.host().focusedNode())), c.focused);
        EXPECT_EQ(keycases::openPresentations(host.host()), c.open);
    }
}

// The keys that work menus, pickers and links, in the test host: an open menu is the one the
// presenter was asked to open, an opened address one it was asked to open.
TEST(KeyRules, TheControlTableInTheTestHost) {
    for (const auto& c : keycases::controlCases()) {
        SCOPED_TRACE(c.name);
        runtime::TestRuntime rt;
        auto log = std::make_shared<std::vector<std::string>>();
        TestHost host(rt, make<keycases::ControlKeyPage>(log));
        for (const auto& k : c.keys) host.pressKey(k.code, k.flags, k.code == keycode::space ? " " : "");
        EXPECT_EQ(keycases::joined(*log), c.log);
        EXPECT_EQ(keycases::focusName(host.host().node(host.host().focusedNode())), c.focused);
        const auto menu = host.shownMenu();
        EXPECT_EQ(menu ? menu->title() : std::string(), c.opened);
        EXPECT_EQ(static_cast<int>(host.openedURLs().size()), c.urls);
        if (!host.openedURLs().empty()) {
            EXPECT_EQ(host.openedURLs().back(), keycases::kPaneURL);
        }
    }
}

// A menu opened with keys takes the keys until an item is chosen or Escape closes it, and the
// focus stays on the menu.
TEST(KeyRules, AMenuOpenedWithKeysClosesOnAChoiceOrEscape) {
    runtime::TestRuntime rt;
    auto log = std::make_shared<std::vector<std::string>>();
    TestHost host(rt, make<keycases::ControlKeyPage>(log));
    host.pressTab();
    EXPECT_EQ(host.pressSpace(), KeyOutcome::opened);
    ASSERT_TRUE(host.shownMenu());
    EXPECT_THROW(host.pressTab(), ViewKitError) << "the open menu has the keys";
    host.shownMenu()->choose("Remove");
    EXPECT_EQ(keycases::joined(*log), "remove");
    EXPECT_FALSE(host.shownMenu());
    EXPECT_EQ(host.pressKey(keycode::downArrow), KeyOutcome::opened);
    EXPECT_EQ(host.pressKey(keycode::escape), KeyOutcome::dismissed);
    EXPECT_FALSE(host.shownMenu());
    EXPECT_TRUE(host.find(q::menu("Actions")).isFocused()) << "the focus stays on the menu";
}

namespace {

// A list that moves its selection with the arrow keys while it has the focus, with a search
// field bound to `.focused` (focused when first shown).
class PickerList final : public View {
  public:
    State<int> selected{this, 0};
    State<bool> searchFocused{this, false};
    State<std::string> query{this};
    Element body() const override {
        std::vector<Element> rows;
        for (int i = 0; i < 3; ++i) rows.push_back(Text((i == *selected ? "> row " : "  row ") + std::to_string(i)));
        return VStack(leading, 4,
                      {
                          TextField("Search", query.binding()).focused(searchFocused.binding()),
                          VStack(leading, 2, rows).focusable().accessibilityIdentifier("list"),
                          Text(*searchFocused ? "search focused" : "search not focused"),
                      })
            .onKeyPress([this](const KeyEvent& e) {
                if (e.keyCode == keycode::downArrow) {
                    selected.set(std::min(2, *selected + 1));
                    return KeyResult::handled;
                }
                if (e.keyCode == keycode::upArrow) {
                    selected.set(std::max(0, *selected - 1));
                    return KeyResult::handled;
                }
                return KeyResult::ignored;
            })
            .onAppear([this] { searchFocused.set(true); });
    }
};

} // namespace

TEST(KeyRules, KeyHandlersRunAroundTheFocusedViewAndFocusedFollowsTheFocus) {
    runtime::TestRuntime rt;
    TestHost host(rt, make<PickerList>());
    // Set true when shown: the field has the focus.
    ASSERT_TRUE(host.focused().has_value());
    EXPECT_EQ(host.focused()->kind(), Kind::textField);
    EXPECT_TRUE(host.exists("search focused"));
    // Arrow keys reach the handler on the stack around the focused field.
    EXPECT_EQ(host.pressKey(keycode::downArrow), KeyOutcome::handler);
    EXPECT_EQ(host.pressKey(keycode::downArrow), KeyOutcome::handler);
    EXPECT_EQ(host.pressKey(keycode::downArrow), KeyOutcome::handler);
    EXPECT_TRUE(host.exists("> row 2"));
    EXPECT_EQ(host.pressKey(keycode::a, 0, "a"), KeyOutcome::none); // left to the field
    // Tab moves on to the focusable list; the field's binding turns false.
    EXPECT_EQ(host.pressTab(), KeyOutcome::focusMoved);
    EXPECT_TRUE(host.find(q::identifier("list")).isFocused());
    EXPECT_TRUE(host.exists("search not focused"));
    EXPECT_EQ(host.pressKey(keycode::upArrow), KeyOutcome::handler);
    EXPECT_TRUE(host.exists("> row 1"));
    // Typing into the field gives it the focus back, and its binding with it.
    host.find(q::textField("Search")).type("x");
    EXPECT_TRUE(host.exists("search focused"));
}

namespace {

// A recorder in the manner of a shortcut or trigger recorder: while recording, an application
// monitor sees key-down, flags-changed and other-mouse events before any view.
class Recorder final : public View {
  public:
    State<std::string> recorded{this, "nothing"};
    State<std::optional<platform::events::LocalMonitorToken>> monitor{this};
    Element body() const override {
        return VStack(leading, 4,
                      {
                          Text("Recorded " + *recorded),
                          Button(monitor->has_value() ? "Stop" : "Record",
                                 [this] { monitor->has_value() ? stop() : start(); }),
                          Button("Save", [this] { recorded.set("save pressed"); })
                              .keyboardShortcut(KeyboardShortcut::defaultAction()),
                      })
            .onDisappear([this] { stop(); });
    }
    void start() const {
        using platform::events::SystemEventType;
        // The monitor holds a copy of the view: copies share its state, and it outlives rebuilds.
        const std::uint64_t mask = 0x2001400; // key down, flags changed, other mouse down
        auto token = platform::events::localEventMonitors().addLocalMonitor(
            mask, [view = *this](const KeyEvent& e) -> std::optional<KeyEvent> {
                if (e.type == SystemEventType::otherMouseDown)
                    view.recorded.set("button " + std::to_string(e.buttonNumber));
                else if (e.type == SystemEventType::flagsChanged) {
                    if (!(e.modifierFlags & keyflag::shift)) return std::nullopt; // a release: keep recording
                    view.recorded.set("shift key " + std::to_string(e.keyCode));
                } else {
                    view.recorded.set("key " + std::to_string(e.keyCode) +
                                      ((e.modifierFlags & keyflag::command) ? " with command" : ""));
                }
                view.stop();
                return std::nullopt;
            });
        monitor.set(token);
    }
    void stop() const {
        if (!monitor->has_value()) return;
        platform::events::localEventMonitors().removeMonitor(**monitor);
        monitor.set(std::nullopt);
    }
};

class RecorderRow final : public View {
  public:
    State<bool> shown{this, true};
    Element body() const override {
        return VStack(
            {If(*shown, [] { return Element(make<Recorder>()); }), Button("Hide", [this] { shown.set(false); })});
    }
};

KeyEvent flags(std::uint16_t code, std::uint64_t f) {
    KeyEvent e;
    e.type = platform::events::SystemEventType::flagsChanged;
    e.keyCode = code;
    e.modifierFlags = f;
    return e;
}

} // namespace

TEST(KeyRules, LocalMonitorsSeeKeysFlagsAndOtherButtonsBeforeTheViews) {
    runtime::TestRuntime rt;
    TestHost host(rt, make<RecorderRow>());
    {
        host.press("Record");
        // Return is the recorder's, not the default button's.
        EXPECT_EQ(host.pressKey(keycode::returnKey, keyflag::command), KeyOutcome::monitor);
        EXPECT_TRUE(host.exists("Recorded key 36 with command"));
        host.pressReturn(); // recording ended: Return is the window's again
        EXPECT_TRUE(host.exists("Recorded save pressed"));

        host.press("Record");
        EXPECT_TRUE(host.sendEvent(flags(keycode::shift, 0))); // a release keeps recording
        EXPECT_TRUE(host.exists("Stop"));
        EXPECT_TRUE(host.sendEvent(flags(keycode::shift, keyflag::shift)));
        EXPECT_TRUE(host.exists("Recorded shift key 56"));

        host.press("Record");
        KeyEvent middle;
        middle.type = platform::events::SystemEventType::otherMouseDown;
        middle.buttonNumber = 2;
        EXPECT_TRUE(host.sendEvent(middle));
        EXPECT_TRUE(host.exists("Recorded button 2"));
        EXPECT_EQ(platform::events::localEventMonitors().count(), 0u);

        host.press("Record");
        EXPECT_EQ(platform::events::localEventMonitors().count(), 1u);
    }
    // The view goes away while recording: its monitor goes with it.
    host.press("Hide");
    EXPECT_EQ(platform::events::localEventMonitors().count(), 0u);
}

namespace {
class Notes final : public View {
  public:
    State<std::string> text{this};
    State<int> saved{this, 0};
    Element body() const override {
        return VStack(
            {TextField("Notes", text.binding(), Axis::vertical),
             Button("Save", [this] { saved.set(*saved + 1); }).keyboardShortcut(KeyboardShortcut::defaultAction()),
             Text("saved " + std::to_string(*saved))});
    }
};
} // namespace

TEST(KeyRules, AFieldOfSeveralLinesKeepsItsReturn) {
    runtime::TestRuntime rt;
    TestHost host(rt, make<Notes>());
    host.pressReturn(); // nothing focused: the default button
    EXPECT_TRUE(host.exists("saved 1"));
    host.find(q::textField("Notes")).focus();
    EXPECT_EQ(host.pressKey(keycode::returnKey), KeyOutcome::none); // a new line in the field
    EXPECT_TRUE(host.exists("saved 1"));
}

namespace {

// Value controls as pages use them: a continuous slider (no step), a stepped one whose page
// acts only when an edit ends, as the display row commits, a stepper and a field.
class ValueControls final : public View {
  public:
    explicit ValueControls(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
    State<double> threshold{this, -20.3};
    State<double> brightness{this, 40};
    State<int> count{this, 5};
    State<std::string> name{this};
    Element body() const override {
        auto log = log_;
        return VStack(leading, 8,
                      {
                          Slider(threshold.binding(), -50, 0, std::nullopt).accessibilityLabel("Threshold"),
                          Slider(brightness.binding(), 0, 100, 1,
                                 [log, b = brightness](bool editing) {
                                     log->push_back(editing ? "begin" : "commit " + std::to_string(int(*b)));
                                 })
                              .accessibilityLabel("Brightness"),
                          Stepper("Count", count.binding(), 0, 6),
                          TextField("Name", name.binding()),
                          Text("threshold " + std::to_string(*threshold) + " count " + std::to_string(*count)),
                      });
    }

  private:
    std::shared_ptr<std::vector<std::string>> log_;
};

} // namespace

// Arrows move a slider one of its own steps along its grid, Home and End to its ends; a slider
// without a step moves a rounded hundredth of its range; a stepper steps as its arrows do and
// stops at its ends.
TEST(KeyRules, ArrowsHomeAndEndStepTheFocusedValueControl) {
    struct Case {
        const char* name;
        const char* control;
        std::vector<std::uint16_t> keys;
        double value;
    };
    const std::vector<Case> cases = {
        {"right from off the grid goes to the next 0.5 dB", "Threshold", {keycode::rightArrow}, -20.0},
        {"left goes to the one below", "Threshold", {keycode::leftArrow}, -20.5},
        {"up and down are right and left",
         "Threshold",
         {keycode::upArrow, keycode::upArrow, keycode::downArrow},
         -20.0},
        {"Home is the minimum", "Threshold", {keycode::home}, -50},
        {"End is the maximum, and right stays there", "Threshold", {keycode::end, keycode::rightArrow}, 0},
        {"a slider with a step moves by it", "Brightness", {keycode::rightArrow, keycode::rightArrow}, 42},
        {"the stepper's up", "Count", {keycode::upArrow}, 6},
        {"the stepper stops at its top", "Count", {keycode::upArrow, keycode::upArrow}, 6},
        {"the stepper's down", "Count", {keycode::downArrow, keycode::downArrow}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime::TestRuntime rt;
        TestHost host(rt, make<ValueControls>(std::make_shared<std::vector<std::string>>()));
        const Query query = std::string(c.control) == "Count" ? q::stepper("Count") : q::label(c.control);
        host.find(query).focus();
        for (auto k : c.keys) EXPECT_EQ(host.pressKey(k), KeyOutcome::stepped);
        EXPECT_DOUBLE_EQ(host.find(query).value(), c.value);
    }

    // Keys with Command are shortcuts, and a field's arrows are the field's.
    runtime::TestRuntime rt;
    TestHost host(rt, make<ValueControls>(std::make_shared<std::vector<std::string>>()));
    host.find(q::label("Threshold")).focus();
    EXPECT_EQ(host.pressKey(keycode::rightArrow, keyflag::command), KeyOutcome::none);
    host.find(q::textField("Name")).focus();
    EXPECT_EQ(host.pressKey(keycode::rightArrow), KeyOutcome::none);
    EXPECT_DOUBLE_EQ(host.find(q::label("Threshold")).value(), -20.3);
}

namespace {

// A slider over a value kept elsewhere as a 32-bit float, as an audio unit keeps its parameters,
// through a conversion on its way in and out (none, or decibels kept as a linear factor).
class StoredValue final : public View {
  public:
    StoredValue(double minimum, double maximum, std::shared_ptr<float> kept, bool asFactor)
        : minimum_(minimum), maximum_(maximum), kept_(std::move(kept)), asFactor_(asFactor) {}
    State<int> edits{this, 0};
    Element body() const override {
        auto kept = kept_;
        const bool factor = asFactor_;
        Binding<double> value([kept, factor] { return factor ? 20 * std::log10(double(*kept)) : double(*kept); },
                              [kept, factor, e = edits](double v) {
                                  *kept = static_cast<float>(factor ? std::pow(10.0, v / 20) : v);
                                  e.set(*e + 1); // a rebuild, which reads the kept value again
                              });
        return VStack({Slider(value, minimum_, maximum_).accessibilityLabel("Value"), Text(std::to_string(*edits))});
    }

  private:
    double minimum_, maximum_;
    std::shared_ptr<float> kept_;
    bool asFactor_;
};

} // namespace

// A value kept as a float, or converted, is never quite on the grid of steps; each key still moves
// it one step from the value as shown, at every point of its range and both ways, with a rebuild
// between the keys.
TEST(KeyRules, EachArrowMovesAStoredValueOneStepAtEveryPointOfItsRange) {
    struct Case {
        const char* name;
        double minimum, maximum, step;
        bool asFactor;
    };
    const std::vector<Case> cases = {
        {"a mix from 0 to 1 in hundredths", 0, 1, 0.01, false},
        {"a feedback from 0 to 0.95 in hundredths", 0, 0.95, 0.01, false},
        {"a width from 0.1 to 10 in tenths", 0.1, 10, 0.1, false},
        {"a gain from −40 to 24 dB in halves", -40, 24, 0.5, false},
        {"a gain from −24 to 0 dB kept as a factor", -24, 0, 0.2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime::TestRuntime rt;
        auto kept = std::make_shared<float>(c.asFactor ? 1.0f : float(c.minimum));
        TestHost host(rt, make<StoredValue>(c.minimum, c.maximum, kept, c.asFactor));
        host.find(q::label("Value")).focus();
        host.pressKey(keycode::home);
        host.settle();
        const int points = int(std::lround((c.maximum - c.minimum) / c.step));
        // Up the range point by point, then down again; the first point a key does not leave ends it.
        const auto walk = [&](std::uint16_t key, int from, int by) {
            for (int i = from + by; i >= 0 && i <= points; i += by) {
                host.pressKey(key);
                host.settle();
                const double now = host.find(q::label("Value")).value();
                if (std::abs(now - (c.minimum + i * c.step)) > c.step * 1e-3) {
                    ADD_FAILURE() << "from point " << i - by << " the key reached " << now;
                    return false;
                }
            }
            return true;
        };
        if (walk(keycode::rightArrow, 0, 1)) walk(keycode::leftArrow, points, -1);
    }
}

// Keys on a slider are one edit: it begins with the first key and ends a pause after the last,
// or at once when the focus moves on, so a page that acts when an edit ends acts on keys.
TEST(KeyRules, KeysOnASliderAreAnEditThatEndsAPauseAfterTheLastKey) {
    runtime::TestRuntime rt;
    auto log = std::make_shared<std::vector<std::string>>();
    TestHost host(rt, make<ValueControls>(log));
    auto brightness = host.find(q::label("Brightness"));
    brightness.focus();
    host.pressKey(keycode::rightArrow);
    host.advance(keyEditPause / 2);
    host.pressKey(keycode::rightArrow);
    host.advance(keyEditPause / 2);
    host.pressKey(keycode::rightArrow);
    EXPECT_EQ(keycases::joined(*log), "begin") << "not ended while the keys keep coming";
    host.advance(keyEditPause + 0.01);
    EXPECT_EQ(keycases::joined(*log), "begin, commit 43");
    host.advance(5);
    EXPECT_EQ(keycases::joined(*log), "begin, commit 43") << "ended once";

    // Tab away ends it at once; End with nothing left to move is no edit.
    log->clear();
    host.pressKey(keycode::leftArrow);
    host.pressTab();
    EXPECT_EQ(keycases::joined(*log), "begin, commit 42");
    log->clear();
    brightness.focus();
    host.pressKey(keycode::end);
    host.advance(keyEditPause + 0.01);
    EXPECT_EQ(keycases::joined(*log), "begin, commit 100");
    log->clear();
    host.pressKey(keycode::end);
    host.advance(keyEditPause + 0.01);
    EXPECT_EQ(keycases::joined(*log), "");
}
