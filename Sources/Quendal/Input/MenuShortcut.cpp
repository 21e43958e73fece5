/*
 * Turns a character and modifiers into a press on a matching item of another application's menu
 * bar. The helpers read one accessibility attribute at a time and turn a failed read or an
 * unexpected value type into an empty list or nullopt, so a search passes over that element and
 * goes on. A press first maps a bracket through translated(), then tries the path remembered in
 * cache_, and walks the menus only when that path no longer fits. Both translation_ and cache_
 * change during these calls, even in a dry run.
 */
#include "Quendal/Input/MenuShortcut.h"

#include "Platform/Accessibility/Accessibility.h"
#include "Runtime/Runtime.h"
#include "Support/Unicode.h"

namespace input {

namespace ax = platform::accessibility;

namespace {

std::vector<ax::AXElement> childrenOf(ax::Accessibility& a, const ax::AXElement& e) {
    ax::AXValue v;
    if (a.copyAttributeValue(e, ax::attribute::children, v) != ax::AXError::success) return {};
    if (auto* list = std::get_if<std::vector<ax::AXElement>>(&v)) return *list;
    return {};
}

// The items of a top menu or of an item's submenu: the children of its first child.
std::vector<ax::AXElement> menuItemsOf(ax::Accessibility& a, const ax::AXElement& e) {
    // The children of an item are menus, not items, so one level has to be stepped through. An
    // item without a submenu has no children and gives an empty list.
    auto kids = childrenOf(a, e);
    if (kids.empty()) return {};
    return childrenOf(a, kids.front());
}

std::optional<std::string> text(ax::Accessibility& a, const ax::AXElement& e, std::string_view attribute) {
    ax::AXValue v;
    if (a.copyAttributeValue(e, attribute, v) != ax::AXError::success) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

std::optional<std::int64_t> integer(ax::Accessibility& a, const ax::AXElement& e, std::string_view attribute) {
    ax::AXValue v;
    if (a.copyAttributeValue(e, attribute, v) != ax::AXError::success) return std::nullopt;
    if (auto* n = std::get_if<std::int64_t>(&v)) return *n;
    return std::nullopt;
}

std::optional<ax::AXElement> menuBarOf(ax::Accessibility& a, platform::workspace::pid_t pid) {
    ax::AXValue v;
    if (a.copyAttributeValue({pid, 0, 0}, ax::attribute::menuBar, v) != ax::AXError::success) return std::nullopt;
    if (auto* e = std::get_if<ax::AXElement>(&v)) return *e;
    return std::nullopt;
}

} // namespace

MenuShortcut::MenuShortcut(std::shared_ptr<ax::Accessibility> accessibility,
                           std::shared_ptr<platform::workspace::Workspace> workspace)
    : ax_(std::move(accessibility)), workspace_(std::move(workspace)) {}

// Command adds nothing to the mask because the menu attribute takes it as implied: shift with
// control gives 1 + 4 = 5, and command alone gives 0.
std::int64_t MenuShortcut::axMods(inputcore::Mods mods) {
    std::int64_t mask = 0;
    if (mods.contains(inputcore::Mods::shift)) mask += 1;
    if (mods.contains(inputcore::Mods::option)) mask += 2;
    if (mods.contains(inputcore::Mods::control)) mask += 4;
    return mask;
}

std::string MenuShortcut::translated(const std::string& ch) {
    if (ch != "[" && ch != "]") return ch;
    const double now = runtime::clock().now();
    // A reading taken at 100 s is reused at 119 s and taken again from 120 s on, so a changed
    // keyboard layout is noticed after at most that time.
    if (translation_ && now - translation_->at < translationLifetime)
        return ch == "[" ? translation_->back : translation_->forward;
    std::string back = "[", forward = "]";
    std::optional<platform::workspace::RunningApp> finder;
    for (const auto& app : workspace_->runningApplications())
        if (app.bundleIdentifier == fileManagerBundle) {
            finder = app;
            break;
        }
    if (finder) {
        if (auto bar = menuBarOf(*ax_, finder->pid)) {
            auto tops = childrenOf(*ax_, *bar);
            for (std::size_t i = 1; i < tops.size(); ++i) { // the first is the system menu
                auto items = menuItemsOf(*ax_, tops[i]);
                // The menu is recognised by its shape, not its title, which depends on the system
                // language. Items 0, 1 and 2 are all read below, so shorter menus are passed over.
                if (items.size() <= 2) continue;
                auto title = text(*ax_, items[0], ax::attribute::title);
                if (!title || title->empty()) continue;
                auto b = text(*ax_, items[0], ax::attribute::menuItemCmdChar);
                auto f = text(*ax_, items[1], ax::attribute::menuItemCmdChar);
                if (!b || !f) continue;
                if (integer(*ax_, items[0], ax::attribute::menuItemCmdModifiers).value_or(0) != 0) continue;
                // A missing key is nullopt, which also differs from 126, so such a menu is
                // rejected too.
                if (integer(*ax_, items[2], ax::attribute::menuItemCmdVirtualKey) != 126) continue;
                back = *b;
                forward = *f;
                break;
            }
        }
    }
    // Stored even when no menu fitted. The plain brackets then hold for the whole lifetime, which
    // avoids walking the file manager's menus on each press.
    translation_ = Translation{now, back, forward};
    return ch == "[" ? back : forward;
}

bool MenuShortcut::press(const std::string& ch, inputcore::Mods mods,
                         const std::optional<platform::workspace::RunningApp>& app, bool dryRun) {
    if (!ax_->isProcessTrusted() || !app || !app->bundleIdentifier) return false;
    auto bar = menuBarOf(*ax_, app->pid);
    if (!bar) return false;
    // Translation comes before lowercasing, and matches() lowercases the item's character as well,
    // so a menu showing "C" is found for "c".
    const std::string target = support::unicode::lowercased(translated(ch));
    const std::int64_t mask = axMods(mods);
    const Key key{*app->bundleIdentifier, target, mask};

    auto matches = [&](const ax::AXElement& e) {
        auto c = text(*ax_, e, ax::attribute::menuItemCmdChar);
        if (!c || support::unicode::lowercased(*c) != target) return false;
        // An item that reports no modifiers counts as mask 0, meaning command alone.
        return integer(*ax_, e, ax::attribute::menuItemCmdModifiers).value_or(0) == mask;
    };
    auto act = [&](const ax::AXElement& e) {
        if (dryRun) return true;
        ax::AXValue v;
        // Only an explicit false stops the press. If the attribute can't be read, the item is
        // pressed anyway.
        if (ax_->copyAttributeValue(e, ax::attribute::enabled, v) == ax::AXError::success)
            if (auto* on = std::get_if<bool>(&v); on && !*on) return true; // disabled: handled
        return ax_->performAction(e, ax::action::press) == ax::AXError::success;
    };

    const auto tops = childrenOf(*ax_, *bar);
    if (auto cached = cache_.find(key); cached != cache_.end()) {
        const auto& path = cached->second;
        std::optional<ax::AXElement> element;
        // A path is {menu, item} or {menu, item, subitem}. Menus can change between presses, so
        // each index is checked against the current size, and one out of range drops the element.
        if (path.size() >= 2 && path[0] < tops.size()) {
            element = tops[path[0]];
            for (std::size_t n = 1; n < path.size() && element; ++n) {
                auto items = menuItemsOf(*ax_, *element);
                if (path[n] < items.size()) element = items[path[n]];
                else element.reset();
            }
        }
        // The item at a remembered path may have been replaced by another, so it's matched again
        // before it is pressed.
        if (element && matches(*element)) return act(*element);
        cache_.erase(cached);
    }
    for (std::size_t i = 0; i < tops.size(); ++i) {
        const auto items = menuItemsOf(*ax_, tops[i]);
        for (std::size_t j = 0; j < items.size(); ++j) {
            // The item itself is tested before its submenu, and the first match in menu order
            // wins. The search goes one submenu deep, so {2, 5, 1} is the longest form of path
            // stored.
            if (matches(items[j])) {
                cache_[key] = {i, j};
                return act(items[j]);
            }
            const auto sub = menuItemsOf(*ax_, items[j]);
            for (std::size_t k = 0; k < sub.size(); ++k)
                if (matches(sub[k])) {
                    cache_[key] = {i, j, k};
                    return act(sub[k]);
                }
        }
    }
    return false;
}

} // namespace input
