// The key rules shared by every backend (see ViewKit/Keys.h).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "ViewKit/Host.h"
#include "ViewKit/Keys.h"

namespace viewkit {

bool refusesDismissal(const Node& n) {
    if (n.hooks() && n.hooks()->dismissDisabled && *n.hooks()->dismissDisabled) return true;
    bool found = false;
    n.forEachChild([&](const Node& c) {
        if (!found && !c.isPresentationRoot() && refusesDismissal(c)) found = true;
    });
    return found;
}

KeyEvent keyDown(std::uint16_t code, std::uint64_t flags, std::string characters) {
    KeyEvent e;
    e.type = platform::events::SystemEventType::keyDown;
    e.keyCode = code;
    e.modifierFlags = flags;
    e.characters = characters;
    e.charactersIgnoringModifiers = std::move(characters);
    return e;
}

const char* keyOutcomeName(KeyOutcome o) {
    switch (o) {
    case KeyOutcome::none: return "none";
    case KeyOutcome::monitor: return "monitor";
    case KeyOutcome::handler: return "handler";
    case KeyOutcome::focusMoved: return "focusMoved";
    case KeyOutcome::pressed: return "pressed";
    case KeyOutcome::opened: return "opened";
    case KeyOutcome::submitted: return "submitted";
    case KeyOutcome::shortcut: return "shortcut";
    case KeyOutcome::dismissed: return "dismissed";
    case KeyOutcome::refused: return "refused";
    case KeyOutcome::stepped: return "stepped";
    }
    return "?";
}

namespace {

bool isFocusable(const Node& n) {
    if (!n.style.enabled) return false;
    return isControl(n.kind) || (n.hooks() && n.hooks()->focusable);
}

void collectFocusable(const Node& n, std::vector<const Node*>& out) {
    if (isFocusable(n)) {
        out.push_back(&n);
        // A control's label is part of it; a disclosure row's content is not.
        if (n.kind != Kind::disclosure && n.kind != Kind::component && n.kind != Kind::vstack &&
            n.kind != Kind::hstack && n.kind != Kind::zstack && n.kind != Kind::scrollView && n.kind != Kind::layout)
            return;
        for (const auto& c : n.children) collectFocusable(*c, out);
        return;
    }
    if (n.kind == Kind::menu) return;
    n.forEachChild([&](const Node& c) {
        if (!c.isPresentationRoot()) collectFocusable(c, out);
    });
}

template <class Pred> const Node* findButton(const Node& n, Pred&& pred) {
    if (n.kind == Kind::button && n.control() && n.style.enabled && pred(*n.control())) return &n;
    if (n.kind == Kind::menu) return nullptr;
    const Node* found = nullptr;
    n.forEachChild([&](const Node& c) {
        if (!found && !c.isPresentationRoot()) found = findButton(c, pred);
    });
    return found;
}

bool within(const Node* n, const Node* ancestor) {
    for (; n; n = n->parent)
        if (n == ancestor) return true;
    return false;
}

KeyModifiers shortcutModifiers(std::uint64_t flags) {
    KeyModifiers m = KeyModifiers::none;
    if (flags & keyflag::command) m = m | KeyModifiers::command;
    if (flags & keyflag::shift) m = m | KeyModifiers::shift;
    if (flags & keyflag::option) m = m | KeyModifiers::option;
    if (flags & keyflag::control) m = m | KeyModifiers::control;
    return m;
}

// One key's step of a slider: its own step, else a hundredth of its range rounded to 1, 2 or 5
// times a power of ten (0.5 dB over 50 dB, 10 ms over 980 ms).
double keyStepOf(const Control& c) {
    if (c.step && *c.step > 0) return *c.step;
    const double raw = (c.maximum - c.minimum) / 100;
    if (!(raw > 0) || !std::isfinite(raw)) return 0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / power;
    return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * power;
}

// The decimals a step is written with, as a power of ten: 100 for 0.01 or 0.25, 1 for 10.
double decimalScaleOf(double step) {
    double scale = 1;
    while (scale < 1e6 && std::abs(step * scale - std::round(step * scale)) > 1e-9 * scale) scale *= 10;
    return scale;
}

// One step of the slider from `value` as it is shown (with the step's decimals): a value that
// shows as a point of the grid of steps (from the minimum) moves to the next point in
// `direction`, any other to the next point past it, within the range. A value kept in a 32-bit
// float, or converted on its way, is never quite on the grid; read as shown, it still moves a
// whole step. Written with no more decimals than the step has.
double steppedValue(const Control& c, double value, int direction) {
    const double step = keyStepOf(c);
    if (step <= 0) return value;
    const double scale = decimalScaleOf(step);
    const double at = (value - c.minimum) / step;
    const double nearest = std::round(at);
    // Half of the last decimal shown, and never less than a millionth of a step.
    const double shown = std::max(0.5 / scale, step * 1e-6);
    const bool onGrid = std::abs(value - (c.minimum + nearest * step)) <= shown;
    const double index = onGrid ? nearest + direction : direction > 0 ? std::floor(at) + 1 : std::ceil(at) - 1;
    double next = std::clamp(c.minimum + index * step, c.minimum, c.maximum);
    const double rounded = std::round(next * scale) / scale;
    if (std::abs(rounded - next) < step * 1e-6) next = std::clamp(rounded, c.minimum, c.maximum);
    return next;
}

// A menu, or a picker shown as a pop-up menu: Space opens its items.
bool opensAsMenu(const Node& n) {
    if (n.kind == Kind::menu) return true;
    return n.kind == Kind::picker &&
           (n.style.pickerStyle == PickerStyle::automatic || n.style.pickerStyle == PickerStyle::menu);
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

const Node* Host::keyScope() const {
    const auto open = presentations();
    if (!open.empty()) return open.back();
    return root();
}

std::vector<const Node*> Host::focusableNodes() const {
    std::vector<const Node*> out;
    if (const Node* scope = keyScope()) collectFocusable(*scope, out);
    return out;
}

// One key-down on its way through the key rules (ViewKit/Keys.h): each step either answers
// it (an outcome, none included, which ends the way) or passes it on (nullopt).
struct Host::KeyRun {
    Host& host;
    const KeyEvent& e;
    const Node* scope;
    const Node* focused; // within the scope, else none
    std::uint64_t mods;  // the main modifiers held
    bool usable;         // a focused view that is enabled

    // A link opens its address the way a click on it does.
    KeyOutcome follow(const Node& link) {
        host.perform(link, [h = &host, url = link.desc->string] { h->presenter().openURL(url); });
        return KeyOutcome::pressed;
    }
    KeyOutcome openMenu(const Node& n) {
        host.perform(n, [h = &host, id = n.id] { h->presenter().openMenu(id); });
        return KeyOutcome::opened;
    }

    // 2. Key handlers, from the focused view outwards.
    std::optional<KeyOutcome> keyHandlersFromTheFocusedViewOutwards() {
        for (const Node* n = focused; n; n = n->parent) {
            if (const Hooks* h = n->hooks())
                for (const auto& f : h->keyPress) {
                    KeyResult r = KeyResult::ignored;
                    auto handler = f;
                    host.perform(*n, [&] { r = handler(e); });
                    if (r == KeyResult::handled) return KeyOutcome::handler;
                }
            if (n == scope) break;
        }
        return std::nullopt;
    }

    // 3. Tab and Shift-Tab.
    std::optional<KeyOutcome> tabMovesTheFocus() {
        if (e.keyCode != keycode::tab || (mods & (keyflag::command | keyflag::control | keyflag::option)))
            return std::nullopt;
        auto all = host.focusableNodes();
        if (all.empty()) return KeyOutcome::none;
        const bool back = (mods & keyflag::shift) != 0;
        auto it = std::find(all.begin(), all.end(), focused);
        std::size_t next = 0;
        if (it == all.end()) next = back ? all.size() - 1 : 0;
        else {
            const std::size_t i = static_cast<std::size_t>(it - all.begin());
            next = back ? (i + all.size() - 1) % all.size() : (i + 1) % all.size();
        }
        // Before the focus moves: a backend follows the focus and takes the scrolls it owes.
        host.bringIntoView(*all[next]);
        host.focus(all[next]->id);
        return KeyOutcome::focusMoved;
    }

    // 4. Space on the focused button, switch, disclosure row, menu, pop-up picker or link.
    std::optional<KeyOutcome> spacePressesTheFocusedControl() {
        if (e.keyCode != keycode::space || mods != 0 || !usable) return std::nullopt;
        if (opensAsMenu(*focused)) return openMenu(*focused);
        if (focused->kind == Kind::link) return follow(*focused);
        const Control* c = focused->control();
        if (c && focused->kind == Kind::button && c->action) {
            host.perform(*focused, c->action);
            return KeyOutcome::pressed;
        }
        if (c && (focused->kind == Kind::toggle || focused->kind == Kind::disclosure) && c->boolValue) {
            auto b = c->boolValue;
            const bool shown = focused->kind == Kind::toggle ? focused->on : focused->expanded;
            host.perform(*focused, [b, shown] { b.set(!shown); });
            return KeyOutcome::pressed;
        }
        return std::nullopt;
    }

    // 5. Return.
    std::optional<KeyOutcome> returnSubmitsOrPressesTheDefaultButton() {
        if ((e.keyCode != keycode::returnKey && e.keyCode != keycode::keypadEnter) || mods != 0) return std::nullopt;
        // A focused text field submits (onSubmit may sit on a container around it).
        if (focused && focused->kind == Kind::textField)
            for (const Node* p = focused; p && !p->isPresentationRoot(); p = p->parent)
                if (p->hooks() && p->hooks()->submit) {
                    host.perform(*p, p->hooks()->submit);
                    return KeyOutcome::submitted;
                }
        // A field of several lines keeps its Return (a new line).
        if (focused && focused->kind == Kind::textField && focused->desc->axis == Axis::vertical)
            return KeyOutcome::none;
        if (usable && focused->kind == Kind::link) return follow(*focused);
        const Node* b = findButton(*scope, [](const Control& c) {
            return c.shortcut && c.shortcut->key == returnKey && c.shortcut->modifiers == KeyModifiers::none;
        });
        if (!b) return KeyOutcome::none;
        host.perform(*b, b->control()->action);
        return KeyOutcome::shortcut;
    }

    // 6. Escape.
    std::optional<KeyOutcome> escapeCancelsOrDismisses() {
        if (e.keyCode != keycode::escape || mods != 0) return std::nullopt;
        const Node* b = findButton(*scope, [](const Control& c) { return c.shortcut && c.shortcut->key == escapeKey; });
        if (!b) b = findButton(*scope, [](const Control& c) { return !c.shortcut && c.role == ButtonRole::cancel; });
        if (b) {
            host.perform(*b, b->control()->action);
            return KeyOutcome::shortcut;
        }
        if (!scope->isPresentationRoot()) return KeyOutcome::none;
        if (refusesDismissal(*scope)) return KeyOutcome::refused;
        host.dismissPresentation(scope->id);
        return KeyOutcome::dismissed;
    }

    // 7. Other shortcuts.
    std::optional<KeyOutcome> otherShortcuts() {
        if (!(mods & (keyflag::command | keyflag::control | keyflag::option))) return std::nullopt;
        const std::string k = lower(e.charactersIgnoringModifiers);
        if (k.empty()) return KeyOutcome::none;
        const KeyModifiers want = shortcutModifiers(mods);
        const Node* b = findButton(*scope, [&](const Control& c) {
            return c.shortcut && c.shortcut->modifiers == want && lower(c.shortcut->key) == k;
        });
        if (!b) return KeyOutcome::none;
        host.perform(*b, b->control()->action);
        return KeyOutcome::shortcut;
    }

    // 8. Arrows on the focused menu or picker.
    std::optional<KeyOutcome> arrowsOnTheFocusedMenuOrPicker() {
        const bool vertical = e.keyCode == keycode::upArrow || e.keyCode == keycode::downArrow;
        const bool arrow = vertical || e.keyCode == keycode::leftArrow || e.keyCode == keycode::rightArrow;
        if (!usable || !arrow) return std::nullopt;
        if (focused->kind == Kind::menu) return e.keyCode == keycode::downArrow ? openMenu(*focused) : KeyOutcome::none;
        // A pop-up picker steps with the arrows up and down, as the pop-up itself does.
        if (focused->kind != Kind::picker || !focused->control() || (!vertical && opensAsMenu(*focused)))
            return std::nullopt;
        const Control& c = *focused->control();
        const int count = static_cast<int>(c.options.size());
        // From the bound value: a second key may come before the rebuild of the first.
        const int now = c.selectedIndex ? c.selectedIndex() : focused->selectedIndex;
        const int by = e.keyCode == keycode::leftArrow || e.keyCode == keycode::upArrow ? -1 : 1;
        // Nothing chosen yet (a value none of the options has): the first or the last.
        const int next = now < 0 || now >= count ? (by > 0 ? 0 : count - 1) : std::clamp(now + by, 0, count - 1);
        if (count > 0 && next != now && c.select) {
            auto select = c.select;
            host.perform(*focused, [select, next] { select(next); });
        }
        return KeyOutcome::stepped;
    }

    // 8. Arrows, Home and End on the focused slider or stepper.
    std::optional<KeyOutcome> arrowsHomeAndEndOnTheFocusedSliderOrStepper() {
        if (!focused || !focused->style.enabled || !focused->control()) return std::nullopt;
        const Control& c = *focused->control();
        // From the bound value: a second key may come before the rebuild of the first.
        const double now = focused->kind == Kind::slider ? host.sliderValueForKeys(*focused)
                           : c.number                    ? c.number.get()
                                                         : focused->number;
        if (focused->kind == Kind::slider) {
            std::optional<double> next;
            switch (e.keyCode) {
            case keycode::leftArrow:
            case keycode::downArrow: next = steppedValue(c, now, -1); break;
            case keycode::rightArrow:
            case keycode::upArrow: next = steppedValue(c, now, 1); break;
            case keycode::home: next = c.minimum; break;
            case keycode::end: next = c.maximum; break;
            default: break;
            }
            if (next) {
                if (*next != now) host.stepSliderByKey(*focused, *next);
                return KeyOutcome::stepped;
            }
        }
        if (focused->kind == Kind::stepper && (e.keyCode == keycode::upArrow || e.keyCode == keycode::downArrow)) {
            const double step = c.step.value_or(1);
            const double next = std::clamp(now + (e.keyCode == keycode::upArrow ? step : -step), c.minimum, c.maximum);
            if (next != now) {
                auto number = c.number;
                host.perform(*focused, [number, next] { number.set(next); });
            }
            return KeyOutcome::stepped;
        }
        return std::nullopt;
    }
};

KeyOutcome Host::handleKey(const KeyEvent& incoming) {
    // 1. The application's monitors: one may take the key, or hand on another in its place.
    auto passed = platform::events::localEventMonitors().dispatch(incoming);
    if (!passed) return KeyOutcome::monitor;
    if (passed->type != platform::events::SystemEventType::keyDown) return KeyOutcome::none;
    const Node* scope = keyScope();
    if (!scope) return KeyOutcome::none;
    const Node* focused = node(focusedNode());
    if (focused && !within(focused, scope)) focused = nullptr; // behind the top sheet or popover
    KeyRun run{
        *this, *passed, scope, focused, passed->modifierFlags & keyflag::main, focused && focused->style.enabled};
    for (auto step : {&KeyRun::keyHandlersFromTheFocusedViewOutwards, &KeyRun::tabMovesTheFocus,
                      &KeyRun::spacePressesTheFocusedControl, &KeyRun::returnSubmitsOrPressesTheDefaultButton,
                      &KeyRun::escapeCancelsOrDismisses, &KeyRun::otherShortcuts,
                      &KeyRun::arrowsOnTheFocusedMenuOrPicker, &KeyRun::arrowsHomeAndEndOnTheFocusedSliderOrStepper})
        if (auto outcome = (run.*step)()) return *outcome;
    return KeyOutcome::none;
}

} // namespace viewkit
