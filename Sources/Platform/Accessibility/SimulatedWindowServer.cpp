/*
 * Keeps applications, windows, menus and screens in memory and answers accessibility calls, window
 * listings and screen queries from them. Windows stand in two orders, one inside each application
 * and one stack across all of them, both front first, and a change to one has to be made in the
 * other. A single lock guards this state: write(), readMenu(), addItems() and the methods ending
 * in Locked expect it held, while the callbacks of live windows run with it released. The
 * process-wide services at the end fall back to one server made on first use.
 */
#include "Platform/Accessibility/SimulatedWindowServer.h"

#include "Platform/Workspace/Workspace.h"

#include <algorithm>
#include <utility>

namespace platform::accessibility {

std::shared_ptr<SimulatedWindowServer> SimulatedWindowServer::make() {
    return std::shared_ptr<SimulatedWindowServer>(new SimulatedWindowServer());
}

// Once a privacy database is set, its answer replaces the server's own flag. The caller holds the
// lock.
bool SimulatedWindowServer::trustedLocked() const { return privacy_ ? privacy_->isProcessTrusted() : trusted_; }

bool SimulatedWindowServer::isProcessTrusted() const {
    std::lock_guard lock(lock_);
    return trustedLocked();
}

void SimulatedWindowServer::usePrivacyDatabase(std::shared_ptr<permissions::Permissions> database) {
    std::lock_guard lock(lock_);
    privacy_ = std::move(database);
}

void SimulatedWindowServer::useWorkspace(std::shared_ptr<workspace::Workspace> workspace) {
    std::lock_guard lock(lock_);
    workspace_ = std::move(workspace);
}

// Null also stands for an untrusted process or an unknown element, so callers fall through to the
// ordinary path, which finds the right error. The shared pointer keeps the callbacks alive after
// the lock is released, even if the window closes meanwhile.
std::shared_ptr<SimulatedWindowServer::LiveFrame> SimulatedWindowServer::liveFrame(const AXElement& element) const {
    std::lock_guard lock(lock_);
    if (element.window == 0 || element.menu != 0 || !trustedLocked()) return nullptr;
    auto app = apps_.find(element.pid);
    if (app == apps_.end()) return nullptr;
    auto w = app->second.windows.find(element.window);
    return w == app->second.windows.end() ? nullptr : w->second.live;
}

std::uint64_t SimulatedWindowServer::openLiveWindow(pid_t pid, std::string title, LiveFrame frame) {
    return openLiveWindow(pid, std::move(title), std::move(frame), LiveOptions{});
}

std::uint64_t SimulatedWindowServer::openLiveWindow(pid_t pid, std::string title, LiveFrame frame,
                                                    LiveOptions options) {
    WindowSpec spec;
    spec.title = std::move(title);
    // The owner is asked before the lock is taken; if it has no frame to give, the window opens
    // with the default one.
    if (frame.read)
        if (auto f = frame.read()) spec.frame = *f;
    spec.layer = options.layer;
    // openWindow() takes the lock itself, so it has to run before the lock below. For an unknown
    // application it returns 0, the lookups then find nothing, and 0 goes back to the caller.
    const auto id = openWindow(pid, std::move(spec));
    std::lock_guard lock(lock_);
    if (auto app = apps_.find(pid); app != apps_.end())
        if (auto w = app->second.windows.find(id); w != app->second.windows.end()) {
            if (!options.front) {
                // Behind the application's other windows, and behind every window of the stack.
                auto& order = app->second.order;
                std::erase(order, id);
                order.push_back(id);
                std::erase(stack_, std::pair{pid, id});
                stack_.emplace_back(pid, id);
            }
            w->second.live = std::make_shared<LiveFrame>(std::move(frame));
            w->second.visible = std::move(options.visible);
        }
    return id;
}

// Erasing before inserting serves new and known windows alike: moving 7 forward in 3, 5, 7 gives
// 7, 3, 5 with no duplicate. The application must exist, as at() throws otherwise.
void SimulatedWindowServer::toFrontLocked(pid_t pid, std::uint64_t window) {
    auto& order = apps_.at(pid).order;
    std::erase(order, window);
    order.insert(order.begin(), window);
    std::erase(stack_, std::pair{pid, window});
    stack_.insert(stack_.begin(), {pid, window});
}

// Changes the order only; a minimized window stays minimized, unlike with focus().
bool SimulatedWindowServer::orderFront(pid_t pid, std::uint64_t window) {
    std::lock_guard lock(lock_);
    auto app = apps_.find(pid);
    if (app == apps_.end() || !app->second.windows.contains(window)) return false;
    toFrontLocked(pid, window);
    return true;
}

std::vector<WindowInfo> SimulatedWindowServer::windowList(WindowListOptions options) const {
    // What is needed of a window once the lock is gone. Each entry has its own copy of the
    // callbacks, so a window closed in the meantime can still be asked.
    struct Entry {
        WindowInfo info;
        std::shared_ptr<LiveFrame> live;
        std::function<bool()> visible;
    };
    std::vector<Entry> entries;
    {
        std::lock_guard lock(lock_);
        for (const auto& [pid, id] : stack_) {
            const auto app = apps_.find(pid);
            if (app == apps_.end()) continue;
            const auto w = app->second.windows.find(id);
            if (w == app->second.windows.end()) continue;
            const Win& win = w->second;
            Entry e;
            e.info.number = id;
            e.info.ownerPID = pid;
            e.info.layer = win.spec.layer;
            e.info.bounds = win.spec.frame;
            e.info.name = win.spec.title;
            e.info.onScreen = !win.minimized;
            e.live = win.live;
            e.visible = win.visible;
            entries.push_back(std::move(e));
        }
    }
    // Higher layers stand in front; within a layer the stack's order holds.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.info.layer > b.info.layer; });
    std::vector<WindowInfo> out;
    for (auto& e : entries) {
        // Live windows are asked without the lock: their frames live with their owners.
        if (e.visible && !e.visible()) e.info.onScreen = false;
        // A live window whose owner gives no frame is left out of the list, as there are no bounds
        // to report.
        if (e.live) {
            const auto f = e.live->read ? e.live->read() : std::nullopt;
            if (!f) continue;
            e.info.bounds = *f;
        }
        // Filtered only now because a `visible` callback may just have taken the window off
        // screen. That callback can hide a window but not bring a minimized one back.
        if (options.onScreenOnly && !e.info.onScreen) continue;
        if (options.excludeDesktopElements && e.info.layer < 0) continue;
        out.push_back(std::move(e.info));
    }
    return out;
}

// Copies the windows that are not minimized, front first, and returns the first whose owner says
// it is shown; a window without a `visible` callback counts as shown. The at() below relies on
// `order` naming only windows that exist.
std::optional<std::uint64_t> SimulatedWindowServer::frontShownWindow(pid_t pid) const {
    std::vector<std::pair<std::uint64_t, std::function<bool()>>> candidates;
    {
        std::lock_guard lock(lock_);
        auto app = apps_.find(pid);
        if (app == apps_.end()) return std::nullopt;
        for (auto id : app->second.order)
            if (const Win& w = app->second.windows.at(id); !w.minimized) candidates.emplace_back(id, w.visible);
    }
    // Live windows are asked without the lock: whether they are shown lives with their owners.
    for (const auto& [id, visible] : candidates)
        if (!visible || visible()) return id;
    return std::nullopt;
}

// Each path empties `out` before its first error return, so a failed read does not leave the
// caller with an older value.
AXError SimulatedWindowServer::copyAttributeValue(const AXElement& element, std::string_view attribute, AXValue& out) {
    // Kept apart from the other attributes because it may call the owners of live windows. Trust
    // and application are checked under the lock, which is released before frontShownWindow()
    // takes it again.
    if (attribute == attribute::focusedWindow && element.isApplication() && !element.isSystemWide()) {
        {
            std::lock_guard lock(lock_);
            out = std::monostate{};
            if (!trustedLocked()) return AXError::apiDisabled;
            if (!apps_.contains(element.pid)) return AXError::cannotComplete;
        }
        const auto id = frontShownWindow(element.pid);
        if (!id) return AXError::noValue;
        out = AXElement{element.pid, *id};
        return AXError::success;
    }
    if (attribute == attribute::position || attribute == attribute::size) {
        // Only position and size come from a live window's owner; its title and minimized state
        // are read from the server's own record further down.
        if (auto live = liveFrame(element)) {
            out = std::monostate{};
            auto frame = live->read ? live->read() : std::nullopt;
            if (!frame) return AXError::cannotComplete;
            if (attribute == attribute::position) out = frame->origin();
            else out = frame->size();
            return AXError::success;
        }
    }
    std::lock_guard lock(lock_);
    out = std::monostate{};
    if (!trustedLocked()) return AXError::apiDisabled;
    // Has to come before the lookup of the application, since the system-wide element's process id
    // of -1 would otherwise be reported as cannotComplete.
    if (element.isSystemWide()) {
        if (attribute != attribute::focusedApplication) return AXError::attributeUnsupported;
        auto front = workspace_ ? workspace_->frontmostApplication() : std::nullopt;
        if (!front) return AXError::noValue;
        out = AXElement{front->pid, 0, 0};
        return AXError::success;
    }
    auto app = apps_.find(element.pid);
    if (app == apps_.end()) return AXError::cannotComplete;
    App& a = app->second;

    if (element.isMenuElement()) return readMenu(a, element, attribute, out);
    if (element.isApplication()) {
        if (attribute == attribute::menuBar) {
            if (a.menuBar == 0) return AXError::noValue;
            out = AXElement{element.pid, 0, a.menuBar};
            return AXError::success;
        }
        if (attribute == attribute::windows) {
            std::vector<AXElement> list;
            // Front first, with minimized windows included, unlike the focused window's search.
            for (auto id : a.order) list.push_back({element.pid, id});
            out = std::move(list);
            return AXError::success;
        }
        if (attribute == attribute::enhancedUserInterface) {
            out = a.enhancedUI;
            return AXError::success;
        }
        return AXError::attributeUnsupported;
    }

    auto w = a.windows.find(element.window);
    // A closed window gives invalidUIElement, whereas a process the server does not know gives
    // cannotComplete.
    if (w == a.windows.end()) return AXError::invalidUIElement;
    const Win& win = w->second;
    if (attribute == attribute::position) {
        // Affects position and size only; the title and the minimized state stay readable.
        if (win.unreadable) return AXError::cannotComplete;
        out = win.spec.frame.origin();
        return AXError::success;
    }
    if (attribute == attribute::size) {
        if (win.unreadable) return AXError::cannotComplete;
        out = win.spec.frame.size();
        return AXError::success;
    }
    if (attribute == attribute::title) {
        out = win.spec.title;
        return AXError::success;
    }
    if (attribute == attribute::minimized) {
        out = win.minimized;
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

AXError SimulatedWindowServer::setAttributeValue(const AXElement& element, std::string_view attribute,
                                                 const AXValue& value) {
    if (attribute == attribute::position || attribute == attribute::size) {
        // Writes to a live window do not pass through write(): its owner's callback decides what
        // is accepted, and neither the minimum size nor the failures set by failNextWrites() apply
        // or are used up.
        if (auto live = liveFrame(element)) {
            bool enhanced = false;
            {
                std::lock_guard lock(lock_);
                auto app = apps_.find(element.pid);
                enhanced = app != apps_.end() && app->second.enhancedUI;
            }
            AXError result = AXError::success;
            auto frame = live->read ? live->read() : std::nullopt;
            const auto* point = std::get_if<Point>(&value);
            const auto* size = std::get_if<Size>(&value);
            // An unreadable frame is reported ahead of a value of the wrong type. The negated
            // comparisons reject NaN as well as negative sizes. With the enhanced user interface
            // on, none of the branches runs and the write succeeds without effect.
            if (!frame) result = AXError::cannotComplete;
            else if (attribute == attribute::position ? !point : (!size || !(size->width >= 0) || !(size->height >= 0)))
                result = AXError::illegalArgument;
            else if (!enhanced) {
                // Starts from the current frame, so a position write keeps the size and a size
                // write keeps the position.
                Rect next = *frame;
                if (point) next.x = point->x, next.y = point->y;
                else next.width = size->width, next.height = size->height;
                if (!live->write || !live->write(next)) result = AXError::cannotComplete;
            }
            // Taken again only for the log, after the owner's callbacks have run. Failed writes
            // are recorded too, with their error.
            std::lock_guard lock(lock_);
            writes_.push_back({element, std::string(attribute), value, enhanced, result});
            return result;
        }
    }
    std::lock_guard lock(lock_);
    auto app = apps_.find(element.pid);
    // Read before write(), which may change this very flag: switching it off is logged with
    // `enhanced` true.
    const bool enhanced = app != apps_.end() && app->second.enhancedUI; // as the write found it
    const AXError result = write(element, attribute, value);
    writes_.push_back({element, std::string(attribute), value, enhanced, result});
    return result;
}

AXError SimulatedWindowServer::readMenu(const App& a, const AXElement& element, std::string_view attribute,
                                        AXValue& out) {
    // Counts every read that gets here, including those of elements that no longer exist.
    ++menuReads_;
    auto n = a.menus.find(element.menu);
    if (n == a.menus.end()) return AXError::invalidUIElement;
    const MenuNode& node = n->second;
    if (attribute == attribute::children) {
        std::vector<AXElement> list;
        for (auto id : node.children) list.push_back({element.pid, 0, id});
        out = std::move(list);
        return AXError::success;
    }
    if (attribute == attribute::title) {
        // The bar itself has no title, while top menus, menus and items do.
        if (node.kind == MenuNode::Kind::bar) return AXError::noValue;
        out = node.title;
        return AXError::success;
    }
    if (attribute == attribute::enabled) {
        // Only items can be disabled; the bar, its top menus and the menus always read as enabled.
        out = node.kind != MenuNode::Kind::item || node.spec.enabled;
        return AXError::success;
    }
    // From here on the attributes describe shortcuts, which belong to items alone.
    if (node.kind != MenuNode::Kind::item) return AXError::attributeUnsupported;
    if (attribute == attribute::menuItemCmdChar) {
        if (!node.spec.cmdChar) return AXError::noValue;
        out = *node.spec.cmdChar;
        return AXError::success;
    }
    if (attribute == attribute::menuItemCmdModifiers) {
        // Items with a shortcut report their mask; command alone is 0.
        if (!node.spec.cmdChar && !node.spec.cmdVirtualKey) return AXError::noValue;
        out = node.spec.cmdModifiers.value_or(0);
        return AXError::success;
    }
    if (attribute == attribute::menuItemCmdVirtualKey) {
        if (!node.spec.cmdVirtualKey) return AXError::noValue;
        out = *node.spec.cmdVirtualKey;
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

// A press runs nothing; it only records the item's title path, such as "Go", "Back", for
// presses(). A disabled item answers cannotComplete and leaves no record.
AXError SimulatedWindowServer::performAction(const AXElement& element, std::string_view action) {
    std::lock_guard lock(lock_);
    if (!trustedLocked()) return AXError::apiDisabled;
    auto app = apps_.find(element.pid);
    if (app == apps_.end()) return AXError::cannotComplete;
    auto n = app->second.menus.find(element.menu);
    if (!element.isMenuElement() || n == app->second.menus.end()) return AXError::invalidUIElement;
    if (action != action::press || n->second.kind != MenuNode::Kind::item) return AXError::actionUnsupported;
    if (!n->second.spec.enabled) return AXError::cannotComplete;
    presses_.push_back({element.pid, n->second.titlePath});
    return AXError::success;
}

// Builds one menu and, by recursion, the submenus below it, and returns the menu's number for its
// parent to list as a child. Elements therefore alternate: an item leads to a menu, and that menu
// to its items. The caller holds the lock.
std::uint64_t SimulatedWindowServer::addItems(App& a, const std::vector<MenuItemSpec>& items,
                                              std::vector<std::string> path) {
    const std::uint64_t menuID = nextMenu_++;
    MenuNode menu;
    menu.kind = MenuNode::Kind::menu;
    menu.title = path.empty() ? std::string() : path.back();
    menu.titlePath = path;
    for (const auto& item : items) {
        const std::uint64_t id = nextMenu_++;
        MenuNode node;
        node.kind = MenuNode::Kind::item;
        node.title = item.title;
        node.spec = item;
        // The submenu lives on as nodes of its own, reached through `children`, so the copy in the
        // spec is dropped.
        node.spec.submenu.clear();
        node.titlePath = path;
        // The path grows by one title a level, so Postwick's Back is "Mailbox", "Go To", "Back".
        node.titlePath.push_back(item.title);
        if (!item.submenu.empty()) node.children.push_back(addItems(a, item.submenu, node.titlePath));
        a.menus[id] = std::move(node);
        menu.children.push_back(id);
    }
    a.menus[menuID] = std::move(menu);
    return menuID;
}

void SimulatedWindowServer::setMenuBar(pid_t pid, std::vector<MenuSpec> menus) {
    std::lock_guard lock(lock_);
    auto app = apps_.find(pid);
    if (app == apps_.end()) return;
    App& a = app->second;
    // Replaces the whole tree. Numbers go on counting up instead of starting over, so an element
    // from the old menus reads as invalidUIElement rather than as some new item.
    a.menus.clear();
    MenuNode bar;
    bar.kind = MenuNode::Kind::bar;
    for (const auto& m : menus) {
        const std::uint64_t id = nextMenu_++;
        MenuNode top;
        top.kind = MenuNode::Kind::barItem;
        top.title = m.title;
        top.titlePath = {m.title};
        // A top menu has exactly one child, the menu holding its items, which is one level more
        // than the MenuSpec shows.
        top.children.push_back(addItems(a, m.items, {m.title}));
        a.menus[id] = std::move(top);
        bar.children.push_back(id);
    }
    a.menuBar = nextMenu_++;
    a.menus[a.menuBar] = std::move(bar);
}

void SimulatedWindowServer::setMenuItemEnabled(pid_t pid, const std::vector<std::string>& titlePath, bool enabled) {
    std::lock_guard lock(lock_);
    auto app = apps_.find(pid);
    if (app == apps_.end()) return;
    // The kind has to be checked because a submenu carries the same path as the item that opens
    // it. Items sharing a path all change, and a path that matches nothing is ignored.
    for (auto& [id, node] : app->second.menus)
        if (node.kind == MenuNode::Kind::item && node.titlePath == titlePath) node.spec.enabled = enabled;
}

std::vector<SimulatedWindowServer::Press> SimulatedWindowServer::presses() const {
    std::lock_guard lock(lock_);
    return presses_;
}

void SimulatedWindowServer::clearPresses() {
    std::lock_guard lock(lock_);
    presses_.clear();
}

std::size_t SimulatedWindowServer::menuReads() const {
    std::lock_guard lock(lock_);
    return menuReads_;
}

// Carries out a write on an application or an ordinary window and returns the result for
// setAttributeValue() to log. The caller holds the lock.
AXError SimulatedWindowServer::write(const AXElement& element, std::string_view attribute, const AXValue& value) {
    if (!trustedLocked()) return AXError::apiDisabled;
    // A planned failure is used up only by a trusted call, and it comes before any lookup, so even
    // a write to an unknown process gets the planned error.
    if (failCount_ > 0) {
        --failCount_;
        return failError_;
    }
    auto app = apps_.find(element.pid);
    if (app == apps_.end()) return AXError::cannotComplete;
    App& a = app->second;

    if (element.isApplication()) {
        if (attribute == attribute::enhancedUserInterface) {
            auto* on = std::get_if<bool>(&value);
            if (!on) return AXError::illegalArgument;
            a.enhancedUI = *on;
            return AXError::success;
        }
        return AXError::attributeUnsupported;
    }

    auto w = a.windows.find(element.window);
    if (w == a.windows.end()) return AXError::invalidUIElement;
    WindowSpec& spec = w->second.spec;
    if (attribute == attribute::position) {
        auto* p = std::get_if<Point>(&value);
        if (!p) return AXError::illegalArgument;
        // Comes before the check of the enhanced user interface, so a window that cannot move
        // reports its error even while that flag is on.
        if (!spec.movable) return AXError::cannotComplete;
        if (a.enhancedUI) return AXError::success; // animated away: the window stays
        spec.frame.x = p->x;
        spec.frame.y = p->y;
        return AXError::success;
    }
    if (attribute == attribute::size) {
        auto* s = std::get_if<Size>(&value);
        // Written as negations so that NaN is refused along with negative sizes. Zero passes and
        // is raised to the minimum below.
        if (!s || !(s->width >= 0) || !(s->height >= 0)) return AXError::illegalArgument;
        if (!spec.resizable) return AXError::cannotComplete;
        if (a.enhancedUI) return AXError::success;
        // A size outside the limits is adjusted and still reported as success, so a caller has to
        // read it back to learn the real one. With a minimum of 860 x 520, asking for 400 x 300
        // gives 860 x 520. Where maximum and minimum conflict, the minimum wins.
        double width = std::max(s->width, spec.minSize.width);
        double height = std::max(s->height, spec.minSize.height);
        if (spec.maxSize) {
            width = std::min(width, std::max(spec.maxSize->width, spec.minSize.width));
            height = std::min(height, std::max(spec.maxSize->height, spec.minSize.height));
        }
        spec.frame.width = width;
        spec.frame.height = height;
        return AXError::success;
    }
    if (attribute == attribute::minimized) {
        auto* on = std::get_if<bool>(&value);
        if (!on) return AXError::illegalArgument;
        w->second.minimized = *on;
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

std::vector<Screen> SimulatedWindowServer::screens() const {
    std::lock_guard lock(lock_);
    std::vector<Screen> out;
    // The primary screen's bottom edge becomes y 0 and upward is positive. With the desk's screens
    // `top` is 982: the built-in visible part, ending at 922, gets y 60, and the external screen,
    // ending at 1440, gets y -458.
    const double top = screens_.empty() ? 0 : screens_.front().frame.maxY();
    auto flip = [top](const Rect& r) { return Rect{r.x, top - r.maxY(), r.width, r.height}; };
    for (const auto& s : screens_) out.push_back({s.displayID, s.name, flip(s.frame), flip(s.visibleFrame)});
    return out;
}

void SimulatedWindowServer::setTrusted(bool trusted) {
    std::lock_guard lock(lock_);
    trusted_ = trusted;
    // The flag alone would have no effect while a database is in use, so a simulated database is
    // updated to match. Another kind of database is left as it is and keeps deciding.
    if (auto db = std::dynamic_pointer_cast<permissions::SimulatedPermissions>(privacy_))
        db->set(permissions::Grant::accessibility,
                trusted ? permissions::GrantState::granted : permissions::GrantState::denied);
}

// Works in three steps whose order matters: note which screens went, send windows back to screens
// that returned, then gather the windows of the screens that went. The second step needs the new
// list in place, the first the old one.
void SimulatedWindowServer::setScreens(std::vector<ScreenSpec> screens) {
    std::lock_guard lock(lock_);
    std::vector<ScreenSpec> gone;
    for (const auto& old : screens_)
        if (std::none_of(screens.begin(), screens.end(),
                         [&](const ScreenSpec& s) { return s.displayID == old.displayID; }))
            gone.push_back(old);
    screens_ = std::move(screens);
    // A window gathered from a screen that is back goes back there, unless it was moved since.
    for (auto& [pid, app] : apps_)
        for (auto& [id, win] : app.windows) {
            if (!win.gathered) continue;
            const bool back = std::any_of(screens_.begin(), screens_.end(),
                                          [&](const ScreenSpec& s) { return s.displayID == win.gathered->from; });
            if (!back) continue;
            // A frame that differs from the one given at gathering means the window was moved or
            // resized since, so it stays. The record is dropped either way, and a later return of
            // the screen moves nothing.
            if (win.spec.frame == win.gathered->to) win.spec.frame = win.gathered->before;
            win.gathered.reset();
        }
    // With no screen left there is nowhere to gather, and the windows keep their frames.
    if (gone.empty() || screens_.empty()) return;
    // The windows of a screen that went gather on the primary one, at the same place within its
    // usable part as far as that holds them.
    const Rect to = screens_.front().visibleFrame;
    for (auto& [pid, app] : apps_)
        for (auto& [id, win] : app.windows) {
            if (win.live) continue; // its owner places it
            Rect& f = win.spec.frame;
            const Rect before = f;
            // A window belongs to the screen that holds its centre. Right and bottom edges are
            // excluded, so a centre on the border of two adjoining screens counts for one of them
            // only.
            const auto on = std::find_if(gone.begin(), gone.end(), [&](const ScreenSpec& s) {
                return f.midX() >= s.frame.minX() && f.midX() < s.frame.maxX() && f.midY() >= s.frame.minY() &&
                       f.midY() < s.frame.maxY();
            });
            if (on == gone.end()) continue;
            const Rect from = on->visibleFrame;
            // Ferrow's start page at {1800, 160, 1400, 980} moving to the built-in screen becomes
            // 1400 x 889. Its offset of 288 from the old left edge is cut to 112 so that it fits
            // in 1512, and y ends at 33. A minimum size larger than the screen wins, and the inner
            // max then pins the window to the top left, keeping clamp()'s bounds in order.
            f.width = std::max(std::min(f.width, to.width), win.spec.minSize.width);
            f.height = std::max(std::min(f.height, to.height), win.spec.minSize.height);
            f.x = std::clamp(to.x + (f.x - from.x), to.minX(), std::max(to.minX(), to.maxX() - f.width));
            f.y = std::clamp(to.y + (f.y - from.y), to.minY(), std::max(to.minY(), to.maxY() - f.height));
            // Remembers the frame from before and the one given here, which the next call compares
            // to tell whether the window was touched.
            win.gathered = Win::Gathered{on->displayID, before, f};
        }
}

std::vector<ScreenSpec> SimulatedWindowServer::screenSpecs() const {
    std::lock_guard lock(lock_);
    return screens_;
}

void SimulatedWindowServer::addApplication(pid_t pid, bool enhancedUserInterface) {
    std::lock_guard lock(lock_);
    // Adding a known application again changes nothing, so its windows, menus and current flag
    // survive.
    auto [it, added] = apps_.try_emplace(pid);
    if (added) it->second.enhancedUI = enhancedUserInterface;
}

void SimulatedWindowServer::removeApplication(pid_t pid) {
    std::lock_guard lock(lock_);
    apps_.erase(pid);
    // The application takes its windows and menus with it, but the stack across applications has
    // to be cleared separately.
    std::erase_if(stack_, [pid](const auto& e) { return e.first == pid; });
}

std::uint64_t SimulatedWindowServer::openWindow(pid_t pid, WindowSpec spec) {
    std::lock_guard lock(lock_);
    auto app = apps_.find(pid);
    if (app == apps_.end()) return 0;
    // Numbers come from one counter for all applications and are not handed out again, so the
    // number of a closed window cannot come to mean another. An unknown application gets 0.
    const std::uint64_t id = nextWindow_++;
    app->second.windows[id].spec = std::move(spec);
    toFrontLocked(pid, id);
    return id;
}

void SimulatedWindowServer::closeWindow(pid_t pid, std::uint64_t window) {
    std::lock_guard lock(lock_);
    auto app = apps_.find(pid);
    if (app == apps_.end()) return;
    // The window must leave the map and both orders together; a number left in `order` would make
    // at() throw in frontShownWindow().
    app->second.windows.erase(window);
    std::erase(app->second.order, window);
    std::erase(stack_, std::pair{pid, window});
}

bool SimulatedWindowServer::focus(pid_t pid, std::uint64_t window) {
    std::lock_guard lock(lock_);
    auto app = apps_.find(pid);
    if (app == apps_.end() || !app->second.windows.contains(window)) return false;
    // Restored as well as raised, since a minimized window is passed over when the focused one is
    // sought. The workspace's frontmost application is not affected.
    app->second.windows.at(window).minimized = false;
    toFrontLocked(pid, window);
    return true;
}

std::optional<std::uint64_t> SimulatedWindowServer::focusedWindow(pid_t pid) const { return frontShownWindow(pid); }

std::optional<WindowSpec> SimulatedWindowServer::window(pid_t pid, std::uint64_t window) const {
    std::lock_guard lock(lock_);
    auto app = apps_.find(pid);
    if (app == apps_.end()) return std::nullopt;
    auto w = app->second.windows.find(window);
    if (w == app->second.windows.end()) return std::nullopt;
    // A copy, so changes to it do not reach the server. For a live window the frame in it dates
    // from its opening; windowList() and attribute reads ask the owner instead.
    return w->second.spec;
}

std::optional<Rect> SimulatedWindowServer::frame(pid_t pid, std::uint64_t window) const {
    auto w = this->window(pid, window);
    if (!w) return std::nullopt;
    return w->frame;
}

bool SimulatedWindowServer::enhancedUserInterface(pid_t pid) const {
    std::lock_guard lock(lock_);
    auto app = apps_.find(pid);
    return app != apps_.end() && app->second.enhancedUI;
}

void SimulatedWindowServer::failNextWrites(std::size_t count, AXError error) {
    std::lock_guard lock(lock_);
    // Replaces what was left of an earlier count instead of adding to it, so 0 cancels planned
    // failures.
    failCount_ = count;
    failError_ = error;
}

void SimulatedWindowServer::setFrameUnreadable(pid_t pid, std::uint64_t window, bool unreadable) {
    std::lock_guard lock(lock_);
    auto app = apps_.find(pid);
    if (app == apps_.end()) return;
    auto w = app->second.windows.find(window);
    if (w != app->second.windows.end()) w->second.unreadable = unreadable;
}

std::vector<SimulatedWindowServer::Write> SimulatedWindowServer::writes() const {
    std::lock_guard lock(lock_);
    return writes_;
}

void SimulatedWindowServer::clearWrites() {
    std::lock_guard lock(lock_);
    writes_.clear();
}

// ---- The process's services

namespace {
// The process-wide services under one lock. A null `accessibility` or `screens` means that nothing
// was installed and the shared server stands in.
struct Installed {
    std::mutex lock;
    std::shared_ptr<SimulatedWindowServer> server;
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<Screens> screens;
};
Installed& installed() {
    static Installed* i = new Installed(); // never destroyed: services outlive static objects
    return *i;
}
} // namespace

std::shared_ptr<SimulatedWindowServer> sharedWindowServer() {
    auto& i = installed();
    std::lock_guard lock(i.lock);
    // Made on first use and then kept, so accessibility and screens fall back to the same server
    // and see the same windows.
    if (!i.server) i.server = SimulatedWindowServer::make();
    return i.server;
}

// The inner block releases the lock before sharedWindowServer() takes the same one; held across
// that call, the mutex would deadlock.
std::shared_ptr<Accessibility> sharedAccessibility() {
    {
        auto& i = installed();
        std::lock_guard lock(i.lock);
        if (i.accessibility) return i.accessibility;
    }
    return sharedWindowServer();
}

std::shared_ptr<Accessibility> installSharedAccessibility(std::shared_ptr<Accessibility> service) {
    auto& i = installed();
    std::lock_guard lock(i.lock);
    auto previous = std::exchange(i.accessibility, std::move(service));
    // With nothing installed the shared server was the one in effect. If it was not made yet the
    // result is null, and passing that back later restores the default just the same.
    if (!previous) previous = i.server;
    return previous;
}

// Follows sharedAccessibility(), including the early release of the lock, but has its own slot:
// installing one service leaves the other as it was.
std::shared_ptr<Screens> sharedScreens() {
    {
        auto& i = installed();
        std::lock_guard lock(i.lock);
        if (i.screens) return i.screens;
    }
    return sharedWindowServer();
}

std::shared_ptr<Screens> installSharedScreens(std::shared_ptr<Screens> screens) {
    auto& i = installed();
    std::lock_guard lock(i.lock);
    auto previous = std::exchange(i.screens, std::move(screens));
    if (!previous) previous = i.server;
    return previous;
}

} // namespace platform::accessibility
