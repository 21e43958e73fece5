/*
 * Carries out window actions on the front application's focused window and keeps the global hot
 * keys in step with the settings. Hot keys, commands and direct calls all end in Impl::perform,
 * which reads the frame, computes a target, writes it and reads the result back. What it leaves in
 * memory for each window drives restore and the cycling of halves on the next call. Settings and
 * the enabled flag take effect on hot keys through syncHotKeys, so a change to either must be
 * followed by that call.
 */
#include "WindowCore/WindowManager.h"

#include "Support/Required.h"
#include "WindowCore/AXWindow.h"
#include "WindowCore/ScreenMap.h"
#include "WindowCore/WindowGeometry.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace windowcore {

namespace ax = platform::accessibility;
using shortcuts::HotKeyCenter;

// Held by shared pointer so that hot-key callbacks can refer to it weakly.
struct WindowManager::Impl {
    Services services;
    WindowSettings settings;
    bool enabled = false;
    std::map<WindowAction, HotKey> hotKeys;
    std::vector<std::uint32_t> tokens;

    // What this manager last did to a window, for restore and for cycling halves.
    struct Memory {
        Rect before; // the frame before the first action of a run
        Rect last;   // the frame the last action left
        std::optional<WindowAction> lastAction;
        int halfStep = 0;
    };
    std::map<std::pair<ax::pid_t, std::uint64_t>, Memory> memory;

    HotKeyCenter& center() const { return *services.hotKeys; }

    std::map<WindowAction, shortcuts::Shortcut> wantedHotKeys() const {
        std::map<WindowAction, shortcuts::Shortcut> out;
        // Switched off either way, the wanted set is empty, and syncing then drops all
        // registrations.
        if (!enabled || !settings.shortcutsEnabled) return out;
        for (auto action : allWindowActions)
            if (auto s = settings.shortcut(action)) out[action] = *s;
        return out;
    }

    void unregisterHotKeys() {
        for (auto token : tokens) center().unregister(token);
        tokens.clear();
        hotKeys.clear();
    }

    void syncHotKeys(const std::weak_ptr<Impl>& self) {
        const auto wanted = wantedHotKeys();
        std::map<WindowAction, shortcuts::Shortcut> current;
        for (const auto& [action, key] : hotKeys) current[action] = key.shortcut;
        // hotKeys also holds shortcuts whose registration failed, so syncing again with the same
        // wishes does not retry them.
        if (wanted == current && wanted.size() == hotKeys.size()) return;
        // Everything is released before anything is registered, so two actions can swap shortcuts
        // without meeting each other's old registration.
        unregisterHotKeys();
        for (const auto& [action, shortcut] : wanted) {
            // The weak pointer lets the callback outlive the manager harmlessly: once Impl is
            // gone, lock gives nothing and the key press is dropped. While an action runs, the
            // locked pointer keeps Impl alive.
            auto result = center().registerHotKey(shortcut, [self, action = action] {
                if (auto impl = self.lock()) impl->perform(action);
            });
            if (result.token) tokens.push_back(*result.token);
            // Recorded even without a token, so hotKeys() can show the result of a failed
            // registration.
            hotKeys[action] = HotKey{shortcut, result.result};
        }
    }

    Result perform(WindowAction action);
};

WindowManager::WindowManager(Services services) : impl_(std::make_shared<Impl>()) {
    // The services are checked before they are stored, because Impl dereferences them without
    // further tests.
    support::requireService(services.workspace, "WindowManager", "workspace");
    support::requireService(services.accessibility, "WindowManager", "accessibility service");
    support::requireService(services.screens, "WindowManager", "screen service");
    support::requireService(services.hotKeys, "WindowManager", "hot-key center");
    impl_->services = std::move(services);
}

WindowManager::~WindowManager() { impl_->unregisterHotKeys(); }

void WindowManager::apply(const WindowSettings& settings) {
    // Stored first, since syncHotKeys reads the wanted shortcuts from it.
    impl_->settings = settings;
    impl_->syncHotKeys(impl_);
}

const WindowSettings& WindowManager::settings() const { return impl_->settings; }

// Governs the hot keys only; perform and runCommand do not consult the flag.
void WindowManager::setEnabled(bool on) {
    impl_->enabled = on;
    impl_->syncHotKeys(impl_);
}

bool WindowManager::isEnabled() const { return impl_->enabled; }

const std::map<WindowAction, WindowManager::HotKey>& WindowManager::hotKeys() const { return impl_->hotKeys; }

WindowManager::Result WindowManager::perform(WindowAction action) { return impl_->perform(action); }

bool WindowManager::runCommand(std::string_view id) {
    if (!id.starts_with(commandPrefix)) return false;
    auto action = windowAction(id.substr(commandPrefix.size()));
    if (!action) return false;
    // The outcome is dropped: true means the id named a window action, not that a window moved.
    perform(*action);
    return true;
}

namespace {

bool isHalf(WindowAction a) {
    return a == WindowAction::leftHalf || a == WindowAction::rightHalf || a == WindowAction::topHalf ||
           a == WindowAction::bottomHalf;
}

// Screens left to right (then top to bottom), the order next and previous display step through.
std::vector<ScreenMap::Entry> spatialOrder(std::vector<ScreenMap::Entry> screens) {
    // Sorted by position because the list itself starts with the primary screen, wherever that
    // stands.
    std::stable_sort(screens.begin(), screens.end(), [](const auto& a, const auto& b) {
        if (a.frame.x != b.frame.x) return a.frame.x < b.frame.x;
        return a.frame.y < b.frame.y;
    });
    return screens;
}

} // namespace

WindowManager::Result WindowManager::Impl::perform(WindowAction action) {
    const auto& axs = services.accessibility;
    if (!axs->isProcessTrusted()) return {Outcome::notTrusted, std::nullopt};
    const auto front = services.workspace->frontmostApplication();
    if (!front) return {Outcome::noWindow, std::nullopt};
    const auto window = AXWindow::focused(*front, axs);
    if (!window) return {Outcome::noWindow, std::nullopt};
    const auto frame = window->frame();
    if (!frame) return {Outcome::unreadable, std::nullopt};
    const auto screens = ScreenMap::current(*services.screens);
    const auto here = ScreenMap::best(*frame, screens);
    if (!here) return {Outcome::noScreen, frame};

    const auto key = std::make_pair(window->element().pid, window->element().window);
    auto known = memory.find(key);
    // A window moved by someone else since our last action starts a new run.
    if (known != memory.end() && known->second.last != *frame) {
        memory.erase(known);
        known = memory.end();
    }
    Memory mem = known != memory.end() ? known->second : Memory{*frame, *frame, std::nullopt, 0};

    const double gap = settings.gap;
    Rect visible = here->visibleFrame;
    Rect target;
    int halfStep = 0;
    switch (action) {
    case WindowAction::restore:
        if (known == memory.end() || mem.before == *frame) return {Outcome::nothingToRestore, frame};
        target = mem.before;
        // The earlier frame may lie on another screen, and settle below needs the area of the
        // screen the window is going to.
        if (auto s = ScreenMap::best(target, screens)) visible = s->visibleFrame;
        break;
    case WindowAction::maximizeHeight: target = geometry::maximizeHeight(*frame, visible, gap); break;
    case WindowAction::center: target = geometry::centered(*frame, visible, gap); break;
    case WindowAction::larger: target = geometry::resized(*frame, visible, gap, true); break;
    case WindowAction::smaller: target = geometry::resized(*frame, visible, gap, false); break;
    case WindowAction::nextDisplay:
    case WindowAction::previousDisplay: {
        const auto order = spatialOrder(screens);
        if (order.size() < 2) return {Outcome::noScreen, frame};
        const auto at = std::find(order.begin(), order.end(), *here) - order.begin();
        const auto n = static_cast<std::ptrdiff_t>(order.size());
        // Wraps at both ends: with three screens, next from index 2 is 0 and previous from 0 is (0
        // + 3 - 1) % 3 = 2. Adding n first avoids a negative remainder.
        const auto to = action == WindowAction::nextDisplay ? (at + 1) % n : (at + n - 1) % n;
        target = geometry::moved(*frame, visible, order[to].visibleFrame, gap);
        // Replaced only after moved has used the old area; from here on the target screen's area
        // counts.
        visible = order[to].visibleFrame;
        break;
    }
    default:
        // Repeating the same half steps 0, 1, 2 and back to 0; any other action in between resets
        // it to 0.
        if (isHalf(action) && settings.cycleHalves && mem.lastAction == action) halfStep = (mem.halfStep + 1) % 3;
        // Dereferenced unchecked because zoneFor gives none only for the actions handled in the
        // cases above. A new action without a zone needs its own case here.
        target = *geometry::zoneFor(action, visible, gap, halfStep);
        break;
    }

    // Restore ends the run and forgets the window. Other actions update the entry but leave before
    // alone.
    auto remember = [&](const Rect& now) {
        if (action == WindowAction::restore) {
            memory.erase(key);
            return;
        }
        mem.last = now;
        mem.lastAction = action;
        mem.halfStep = halfStep;
        memory[key] = mem;
    };

    if (target == *frame) {
        // Remembered although nothing moved, so pressing left half on a window already there makes
        // the next press go on to two thirds.
        remember(*frame);
        return {Outcome::unchanged, frame};
    }

    // The success flag is not used; the frame read back decides the outcome.
    window->setFrame(target);
    auto actual = window->frame();
    if (!actual) return {Outcome::unreadable, std::nullopt};
    if (*actual != target) {
        // The window kept a size of its own: place it by what it became.
        const Rect settled = geometry::settle(*actual, target, visible, gap);
        // One correction only: whatever frame the window has after it is accepted as the result.
        if (settled != *actual) {
            window->setFrame(settled);
            actual = window->frame();
            if (!actual) return {Outcome::unreadable, std::nullopt};
        }
    }
    // Nothing is remembered here, so after a refused restore the earlier frame is still available
    // for another try.
    if (*actual == *frame) return {Outcome::refused, actual};
    remember(*actual);
    return {Outcome::moved, actual};
}

// The switch has no default, so compilers that warn about unhandled enumerators can point out a
// new outcome without a phrase.
std::string_view describe(WindowManager::Outcome outcome) {
    using O = WindowManager::Outcome;
    switch (outcome) {
    case O::moved: return "moved";
    case O::unchanged: return "unchanged";
    case O::noWindow: return "no front window";
    case O::notTrusted: return "accessibility not granted";
    case O::noScreen: return "no screen to move to";
    case O::unreadable: return "the window's frame cannot be read";
    case O::refused: return "the window did not move";
    case O::nothingToRestore: return "nothing to restore";
    }
    return {};
}

} // namespace windowcore
