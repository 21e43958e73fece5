/*
 * Drives a view tree without a window: it builds and lays out the root, finds nodes, and acts on
 * them as a user would. TestHost owns the host, the scroll offsets and the lists of waiting alerts
 * and panels; a NodeRef holds just a node id and looks the node up again at each use, because a
 * rebuild may replace it. Actions pass through usable(), which refuses nodes covered by an alert
 * or sheet, then through act(), which runs the callback and settles. settle() alternates running
 * the queue and laying out until no rebuild is pending. The first access builds the tree through
 * ensure().
 */
#include "ViewKit/TestHost.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Clock.h"
#include "ViewKit/HeadlessLayout.h"
#include "ViewKit/Keys.h"
#include "ViewKit/Painter.h"
#include "ViewKit/View.h"

namespace viewkit {

namespace {

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

// A node counts as within itself, and a null node is within nothing.
bool isWithin(const Node* n, const Node* ancestor) {
    for (; n; n = n->parent)
        if (n == ancestor) return true;
    return false;
}

const Node* findShortcut(const Node& n, const std::string& key) {
    if (n.kind == Kind::button && n.control() && n.control()->shortcut && n.control()->shortcut->key == key &&
        n.style.enabled)
        return &n;
    if (n.kind == Kind::menu) return nullptr;
    const Node* found = nullptr;
    n.forEachChild([&](const Node& c) {
        if (!found && !c.isPresentationRoot()) found = findShortcut(c, key);
    });
    return found;
}

// Writes an alert in the indented form of a tree dump. A "Quit?" alert with one button on Return
// gives the line Alert "Quit?" followed by an indented Button "Quit" ⏎.
std::string alertText(const AlertRequest& a) {
    std::string s =
        (a.kind == AlertRequest::Kind::confirmationDialog ? "ConfirmationDialog " : "Alert ") + inQuotes(a.messageText);
    if (!a.informativeText.empty()) s += " " + inQuotes(a.informativeText);
    s += "\n";
    for (const auto& area : a.textAreas) {
        s += "  TextArea";
        if (!area.label.empty()) s += " " + inQuotes(area.label);
        s += " " + inQuotes(area.text) + "\n";
    }
    for (std::size_t i = 0; i < a.buttons.size(); ++i) {
        s += "  Button " + inQuotes(a.buttons[i].title);
        const std::string k = a.keyEquivalent(i);
        if (k == returnKey) s += " ⏎";
        else if (k == escapeKey) s += " ⎋";
        if (a.buttons[i].role != ButtonRole::none) s += std::string(" [") + buttonRoleName(a.buttons[i].role) + "]";
        if (!a.buttons[i].enabled) s += " disabled";
        s += "\n";
    }
    return s;
}

} // namespace

// ---- TestHost

TestHost::TestHost(runtime::TestRuntime& runtime, Element root, Size windowSize)
    : rt_(runtime), window_(windowSize), host_(*this) {
    host_.setRoot(std::move(root));
    // A body that throws keeps the last good tree in the host; a test hears of it at once.
    host_.setErrorHandler([this](const std::string& message) { buildError_ = message; });
}

// A null desktop is replaced by a fresh one, so desktop_ is set either way; handing the same
// pointer to several hosts makes them share it.
TestHost::TestHost(runtime::TestRuntime& runtime, Element root, std::shared_ptr<Desktop> desktop, Size windowSize)
    : rt_(runtime), window_(windowSize), desktop_(desktop ? std::move(desktop) : std::make_shared<Desktop>()),
      host_(*this) {
    host_.setRoot(std::move(root));
    host_.setErrorHandler([this](const std::string& message) { buildError_ = message; });
}

// Moves the message out and clears it before throwing, so one failed build is reported once and
// the host can be used again afterwards.
void TestHost::throwBuildError() {
    if (!buildError_) return;
    std::string message = std::move(*buildError_);
    buildError_.reset();
    throw ViewKitError(message);
}

TestHost::~TestHost() = default;

// Before the first render this only records the scheme, so a test can configure the host without
// starting a build; afterwards the change is settled at once. The window size and reduced motion
// setters work the same way.
TestHost& TestHost::setColorScheme(ColorScheme scheme) {
    host_.setColorScheme(scheme);
    if (rendered_) settle();
    return *this;
}

TestHost& TestHost::setWindowSize(Size size) {
    window_ = size;
    if (rendered_) settle();
    return *this;
}

void TestHost::render() { ensure(); }

void TestHost::ensure() {
    if (rendered_) return;
    // Set before the rebuild: settle() calls back into ensure() while the flag is off, and
    // anything that reaches this host during the build would start a second one.
    rendered_ = true;
    host_.rebuild();
    throwBuildError();
    settle();
}

// Brings the tree to rest. A round runs the queued work, reports a failed build and lays out; the
// layout passes viewports to the host, which can ask for another rebuild, hence the loop. The
// bound of 16 rounds keeps a view that invalidates itself on each build from hanging the test.
void TestHost::settle() {
    if (!rendered_) {
        ensure();
        return;
    }
    for (int i = 0; i < 16; ++i) {
        rt_.runUntilIdle();
        // Checked ahead of the layout, so that a failed build surfaces as an exception before the
        // last good tree is laid out again.
        throwBuildError();
        layout();
        if (!host_.rebuildPending()) return;
    }
}

void TestHost::layout() {
    if (const Node* r = host_.root()) layoutTree(host_, *r, window_);
    // A sheet is given the whole window, other presentations half of it each way: an 800 by 600
    // window offers a popover 400 by 300. A presentation without content is skipped, as there is
    // no first child to lay out.
    for (const Node* p : host_.presentations())
        if (!p->children.empty())
            layoutTree(host_, *p->children.front(),
                       p->kind == Kind::sheet ? window_ : Size{window_.width / 2, window_.height / 2});
    // Scrolls asked for by the last build or a Tab: the smallest scroll that shows the target,
    // or back to the top.
    for (const auto& r : host_.takeScrollRequests()) {
        const Node* s = host_.node(r.scrollView);
        if (s && r.toTop) {
            // Going to the top needs no target, so it is settled before the target is looked up.
            scrollOffsets_[r.scrollView] = 0;
            continue;
        }
        const Node* t = host_.node(r.target);
        // The request may name nodes that have since left the tree or got no frame; without both
        // frames there is nothing to compute, and the request is dropped.
        if (!s || !t || !s->laidOut || !t->laidOut) continue;
        const bool vertical = s->desc->axis == Axis::vertical;
        const Rect vp = s->contentFrame;
        const double start = vertical ? vp.minY() : vp.minX();
        const double length = vertical ? vp.height() : vp.width();
        double& off = scrollOffsets_[r.scrollView];
        // Frames do not include the scroll offset, so subtracting the viewport's start gives the
        // target's range within the content, directly comparable with the offset.
        const double lo = (vertical ? t->frame.minY() : t->frame.minX()) - start;
        const double hi = (vertical ? t->frame.maxY() : t->frame.maxX()) - start;
        // Moves only as far as needed. With 200 points visible from offset 0, a target at 250 to
        // 290 ends past 200, so the offset becomes 290 - 200 = 90; a target already in view
        // changes nothing.
        if (lo < off) off = lo;
        else if (hi > off + length) off = hi - length;
        off = std::clamp(off, 0.0, scrollLimit(*s));
    }
    // What each vertical scroll view shows (within content that may have shrunk), for the lazy
    // stacks inside.
    std::function<void(const Node&)> report = [&](const Node& n) {
        if (n.kind == Kind::scrollView && n.desc->axis == Axis::vertical && n.laidOut) {
            double offset = 0;
            // The stored offset is pulled back too, not just the reported one, so content that
            // shrank cannot leave the view scrolled past its end. A view that was never scrolled
            // has no entry and reports 0.
            if (auto it = scrollOffsets_.find(n.id); it != scrollOffsets_.end())
                offset = it->second = std::min(it->second, scrollLimit(n));
            host_.setScrollViewport(n.id, offset, n.contentFrame.height());
        }
        n.forEachChild(report);
    };
    if (const Node* r = host_.root()) report(*r);
}

// The farthest a scroll view scrolls: its content's length less the visible length.
double TestHost::scrollLimit(const Node& s) const {
    const bool vertical = s.desc->axis == Axis::vertical;
    double content = 0;
    // The longest child along the axis stands for the content. Content of 500 in a visible 200 can
    // scroll 300; content shorter than the view gives 0 through the outer max, which keeps the
    // callers' clamp range valid.
    for (const auto& c : s.children) content = std::max(content, vertical ? c->frame.height() : c->frame.width());
    return std::max(0.0, content - (vertical ? s.contentFrame.height() : s.contentFrame.width()));
}

double NodeRef::presentedOpacity() const {
    const Node& n = node();
    double o = 1;
    for (std::size_t i = 0; i < n.desc->decorations.size(); ++i)
        if (n.desc->decorations[i].type == Decoration::Type::opacity) o *= host_->host_.presentedValue(n, i);
    return o;
}

double NodeRef::presentedScale() const { return host_->host_.presentedScale(node()).x; }
Host::PresentedScale NodeRef::presentedScales() const { return host_->host_.presentedScale(node()); }
Point NodeRef::presentedOffset() const { return host_->host_.presentedOffset(node()); }
// Hit testing switched off on an ancestor also covers what is inside it, so the whole chain up to
// the root must allow it.
bool NodeRef::takesClicks() const {
    for (const Node* n = &node(); n; n = n->parent)
        if (!n->desc->allowsHitTesting) return false;
    return true;
}

TestHost& TestHost::setReduceMotion(bool on) {
    host_.setReduceMotion(on);
    if (rendered_) settle();
    return *this;
}

double NodeRef::scrollOffset() const {
    const Node& n = node();
    if (n.kind != Kind::scrollView) throw ViewKitError(what_ + " is not a scroll view");
    // Entries appear only once something has scrolled the view, so a missing one means the top.
    auto it = host_->scrollOffsets_.find(id_);
    return it == host_->scrollOffsets_.end() ? 0 : it->second;
}

void NodeRef::scroll(double offset) const {
    host_->ensure();
    const Node& n = host_->usable(id_, what_);
    if (n.kind != Kind::scrollView) throw ViewKitError(what_ + " is not a scroll view");
    // An offset beyond the content is limited, not refused: with a limit of 300, scroll(1000)
    // stores 300. The settle that follows passes the new viewport on to the host.
    host_->scrollOffsets_[id_] = std::clamp(offset, 0.0, host_->scrollLimit(n));
    host_->settle();
}

// Tests the nearest enclosing scroll view only, along its own axis. A viewport starting at 100,
// 200 long and scrolled by 50, shows 150 to 350, so a node at 340 to 360 is not in view. Half a
// point of slack absorbs rounding.
bool NodeRef::isScrolledIntoView() const {
    const Node& n = node();
    for (const Node* p = n.parent; p; p = p->parent) {
        if (p->kind != Kind::scrollView) continue;
        const bool vertical = p->desc->axis == Axis::vertical;
        const double off = NodeRef(*host_, p->id, "a scroll view").scrollOffset();
        const double start = (vertical ? p->contentFrame.minY() : p->contentFrame.minX()) + off;
        const double end = start + (vertical ? p->contentFrame.height() : p->contentFrame.width());
        const double lo = vertical ? n.frame.minY() : n.frame.minX();
        const double hi = vertical ? n.frame.maxY() : n.frame.maxX();
        return lo >= start - 0.5 && hi <= end + 0.5;
    }
    // Without a scroll view around it, nothing can scroll the node away.
    return true;
}

void TestHost::advance(double seconds) {
    // The tree is built before the clock moves, so that timers and jobs started by the first build
    // see the whole interval.
    ensure();
    rt_.advance(runtime::seconds(seconds));
    settle();
}

// Null means that the node has left the tree. The pointer is good only until the next rebuild,
// which is why references keep the id.
const Node* TestHost::resolve(NodeId id) {
    ensure();
    return host_.node(id);
}

// The main tree comes first, then the presentations in the host's order; find() therefore prefers
// a match in the window to one in a sheet above it.
std::vector<const Node*> TestHost::searchRoots() {
    ensure();
    std::vector<const Node*> roots;
    if (const Node* r = host_.root()) roots.push_back(r);
    for (const Node* p : host_.presentations()) roots.push_back(p);
    return roots;
}

// Walks depth first and records a node before its label, children and decorations, so a button is
// found ahead of the text inside it. With stopAtFirst, the check at the top also ends the loops of
// the callers further up, since their remaining calls return at once.
void TestHost::collect(const Node& n, const Query& q, std::vector<const Node*>& out, bool stopAtFirst) {
    if (stopAtFirst && !out.empty()) return;
    if (q.matches(n)) {
        out.push_back(&n);
        if (stopAtFirst) return;
    }
    // Only the chosen alternative is on show; searching the others would find views that nobody
    // can see.
    if (n.kind == Kind::viewThatFits) {
        if (!n.children.empty()) collect(*n.children[static_cast<std::size_t>(n.chosen)], q, out, stopAtFirst);
        return;
    }
    if (n.label) collect(*n.label, q, out, stopAtFirst);
    // A closed menu still shows its label, which was searched above; its items are entered only
    // when the query asks for menus.
    if (n.kind != Kind::menu || q.searchesMenus())
        for (const auto& c : n.children) collect(*c, q, out, stopAtFirst);
    for (const auto& c : n.decorations) collect(*c, q, out, stopAtFirst);
}

// Turns node pointers into references by id, which stay meaningful after a rebuild, and gives them
// the query's wording for later error messages.
std::vector<NodeRef> TestHost::refs(const std::vector<const Node*>& nodes, const Query& q) {
    std::vector<NodeRef> out;
    out.reserve(nodes.size());
    for (const Node* n : nodes) out.emplace_back(*this, n->id, q.describe());
    return out;
}

std::string TestHost::notFound(const Query& q) { return "no view matches " + q.describe() + "; shown:\n" + dump(); }

NodeRef TestHost::root() {
    ensure();
    const Node* r = host_.root();
    if (!r) throw ViewKitError("the root view shows nothing");
    return NodeRef(*this, r->id, "the root view");
}

NodeRef TestHost::find(const Query& q) {
    std::vector<const Node*> found;
    for (const Node* r : searchRoots()) {
        collect(*r, q, found, true);
        if (!found.empty()) break;
    }
    if (found.empty()) throw ViewKitError(notFound(q));
    return NodeRef(*this, found.front()->id, q.describe());
}

std::vector<NodeRef> TestHost::findAll(const Query& q) {
    std::vector<const Node*> found;
    for (const Node* r : searchRoots()) collect(*r, q, found, false);
    return refs(found, q);
}

bool TestHost::exists(const Query& q) {
    std::vector<const Node*> found;
    for (const Node* r : searchRoots()) {
        collect(*r, q, found, true);
        if (!found.empty()) return true;
    }
    return false;
}

std::string TestHost::dump(const DumpOptions& options) {
    ensure();
    std::string out;
    if (const Node* r = host_.root()) out += dumpTree(*r, options);
    for (const Node* p : host_.presentations()) out += dumpTree(*p, options);
    // Alerts are requests held here and not nodes of the tree, so they are added after the
    // presentations.
    for (const auto& a : alerts_) out += alertText(a.request);
    return out;
}

std::string TestHost::text() {
    ensure();
    std::string out;
    if (const Node* r = host_.root()) out += plainText(*r);
    for (const Node* p : host_.presentations()) out += plainText(*p);
    for (const auto& a : alerts_) {
        out += a.request.messageText + "\n";
        if (!a.request.informativeText.empty()) out += a.request.informativeText + "\n";
        for (const auto& area : a.request.textAreas) {
            if (!area.label.empty()) out += area.label + "\n";
            out += area.text + "\n";
        }
        for (const auto& b : a.request.buttons) out += b.title + "\n";
    }
    return out;
}

// The gate for user actions. It throws when the node is gone, when an alert is open or when a
// sheet covers it, and closes popovers that a click there would close. Closing them can rebuild
// the tree, so callers must take their node from the returned reference and not from an earlier
// lookup.
const Node& TestHost::usable(NodeId id, const std::string& what) {
    const Node* n = resolve(id);
    if (!n) throw ViewKitError(what + " is no longer shown");
    if (!alerts_.empty())
        throw ViewKitError("an alert is open (\"" + alerts_.back().request.messageText +
                           "\"): answer it before using " + what);
    const Node* top = nullptr;
    // The last sheet in the list is the topmost one; only nodes inside it can be used.
    for (const Node* p : host_.presentations())
        if (p->kind == Kind::sheet) top = p;
    if (top && !isWithin(n, top)) throw ViewKitError(what + " is behind an open sheet");
    // Using a view outside an open popover closes the popover first.
    bool closed = false;
    for (const Node* p : host_.presentations()) {
        // A popover stays open when the node lies inside it, and also when the node itself
        // encloses the popover.
        if (p->kind != Kind::popover || isWithin(n, p) || isWithin(p, n)) continue;
        host_.dismissPresentation(p->id);
        closed = true;
    }
    if (closed) {
        settle();
        // Settling may have replaced the tree, so the earlier pointer can dangle; the id is looked
        // up afresh.
        n = host_.node(id);
        if (!n) throw ViewKitError(what + " went away when the popover closed");
    }
    return *n;
}

// Runs a callback on behalf of a node, then settles. The settling may destroy the node, so callers
// copy bindings and actions into the callback beforehand and do not touch the node afterwards.
void TestHost::act(const Node& n, const std::function<void()>& f) {
    host_.perform(n, f);
    settle();
}

// An open alert takes the key before the tree does. Having nothing that answers Return is an error
// in both cases, whereas pressEscape() lets an unanswered key pass quietly.
void TestHost::pressReturn() {
    ensure();
    if (!alerts_.empty()) {
        auto idx = alerts_.back().request.buttonForKey(returnKey);
        if (!idx) throw ViewKitError("the alert has no button that answers Return");
        // A disabled button takes no key: the alert stays up.
        if (alerts_.back().request.buttons[*idx].enabled) answer(alerts_.size() - 1, *idx);
        return;
    }
    if (pressKey(keyDown(keycode::returnKey, 0, "\r")) == KeyOutcome::none)
        throw ViewKitError("nothing answers Return here");
}

void TestHost::pressEscape() {
    ensure();
    if (!alerts_.empty()) {
        const auto& req = alerts_.back().request;
        auto idx = req.buttonForKey(escapeKey);
        // A button bound to Escape wins; failing that, one with the cancel role stands in. With
        // neither, or with the button disabled, the alert stays open.
        if (!idx)
            for (std::size_t i = 0; i < req.buttons.size(); ++i)
                if (req.buttons[i].role == ButtonRole::cancel) idx = i;
        if (idx && req.buttons[*idx].enabled) answer(alerts_.size() - 1, *idx);
        return;
    }
    pressKey(keyDown(keycode::escape, 0, "\x1b"));
}

// Offers the key to the topmost layer first: an alert, then an open menu, then the tree. The upper
// two accept only their own plain keys and throw on others, so a test cannot type into views that
// are covered.
KeyOutcome TestHost::pressKey(const KeyEvent& event) {
    ensure();
    if (!alerts_.empty()) {
        // Return with any of the keyflag::main modifiers held does not answer the alert and falls
        // through to the error below.
        if (event.keyCode == keycode::returnKey && !(event.modifierFlags & keyflag::main)) {
            pressReturn();
            return KeyOutcome::shortcut;
        }
        if (event.keyCode == keycode::escape && !(event.modifierFlags & keyflag::main)) {
            pressEscape();
            return KeyOutcome::shortcut;
        }
        throw ViewKitError("an alert is open (\"" + alerts_.back().request.messageText +
                           "\"): answer it before pressing keys");
    }
    // shownMenu() also forgets a menu that has left the tree, so a stale id does not block the
    // keyboard.
    if (shownMenu()) {
        if (event.keyCode == keycode::escape && !(event.modifierFlags & keyflag::main)) {
            shownMenu_.reset();
            return KeyOutcome::dismissed;
        }
        throw ViewKitError("a menu is open (" + inQuotes(NodeRef(*this, *shownMenu_, "the menu").title()) +
                           "): choose one of its items or press Escape");
    }
    const KeyOutcome out = host_.handleKey(event);
    settle();
    return out;
}

KeyOutcome TestHost::pressKey(std::uint16_t keyCode, std::uint64_t flags, std::string characters) {
    return pressKey(keyDown(keyCode, flags, std::move(characters)));
}

// Key presses take the same path as pressKey(), with its alert and menu checks. Other events go
// only to the local monitors, whose dispatch returns false when one of them swallowed the event,
// hence the negation.
bool TestHost::sendEvent(const KeyEvent& event) {
    ensure();
    if (event.type == platform::events::SystemEventType::keyDown) return pressKey(event) != KeyOutcome::none;
    const bool swallowed = !platform::events::localEventMonitors().dispatch(event);
    settle();
    return swallowed;
}

std::optional<NodeRef> TestHost::focused() {
    ensure();
    const NodeId id = host_.focusedNode();
    if (!id) return std::nullopt;
    return NodeRef(*this, id, "the focused view");
}

std::vector<NodeRef> TestHost::sheets() {
    ensure();
    std::vector<NodeRef> out;
    for (const Node* p : host_.presentations())
        if (p->kind == Kind::sheet) out.emplace_back(*this, p->id, "a sheet");
    return out;
}

NodeRef TestHost::sheet() {
    auto all = sheets();
    if (all.empty()) throw ViewKitError("no sheet is open; shown:\n" + dump());
    // The last in the host's order, the same one that usable() treats as the top.
    return all.back();
}

bool TestHost::hasSheet() { return !sheets().empty(); }

void TestHost::dismissSheet() {
    NodeRef top = sheet();
    // Asked first, so a test cannot close a sheet that currently refuses to be dismissed.
    if (refusesDismissal(top.node())) throw ViewKitError("the sheet refuses to be dismissed now");
    host_.dismissPresentation(top.id());
    settle();
}

std::vector<NodeRef> TestHost::popovers() {
    ensure();
    std::vector<NodeRef> out;
    for (const Node* p : host_.presentations())
        if (p->kind == Kind::popover) out.emplace_back(*this, p->id, "a popover");
    return out;
}

bool TestHost::hasPopover() { return !popovers().empty(); }

void TestHost::closePopover() {
    auto all = popovers();
    if (all.empty()) throw ViewKitError("no popover is open");
    host_.dismissPresentation(all.back().id());
    settle();
}

// The reference points into alerts_, so it is valid only until an alert is added, answered or
// dismissed.
const AlertRequest& TestHost::alert() {
    ensure();
    if (alerts_.empty()) throw ViewKitError("no alert is open");
    return alerts_.back().request;
}

std::vector<std::string> TestHost::alertButtons() {
    std::vector<std::string> out;
    for (const auto& b : alert().buttons) out.push_back(b.title);
    return out;
}

// Of several buttons with the same title the first is taken. A disabled or unknown title throws,
// the latter listing the titles that exist.
void TestHost::answerAlert(const std::string& title) {
    ensure();
    const auto& req = alert();
    for (std::size_t i = 0; i < req.buttons.size(); ++i) {
        if (req.buttons[i].title == title) {
            if (!req.buttons[i].enabled) throw ViewKitError("the alert's button " + inQuotes(title) + " is disabled");
            answer(alerts_.size() - 1, i);
            return;
        }
    }
    std::string names;
    for (const auto& b : req.buttons) names += (names.empty() ? "" : ", ") + inQuotes(b.title);
    throw ViewKitError("the alert has no button " + inQuotes(title) + " (it has " + names + ")");
}

// The entry is moved out and erased before the callback runs, because the callback may present
// another alert and so change the vector. The response counts from alertFirstButton: the third
// button, index 2, answers alertFirstButton + 2.
void TestHost::answer(std::size_t alertIndex, std::size_t button) {
    PendingAlert a = std::move(alerts_[alertIndex]);
    alerts_.erase(alerts_.begin() + static_cast<std::ptrdiff_t>(alertIndex));
    if (a.done) a.done(alertFirstButton + static_cast<int>(button));
    settle();
}

const OpenPanelRequest& TestHost::openPanel() {
    if (openPanels_.empty()) throw ViewKitError("no open panel is shown");
    return openPanels_.back().request;
}

void TestHost::answerOpenPanel(std::vector<std::string> paths) {
    if (openPanels_.empty()) throw ViewKitError("no open panel is shown");
    // Taken off the list before the callback, which may itself open another panel; the newest
    // panel is the one answered.
    PendingOpen p = std::move(openPanels_.back());
    openPanels_.pop_back();
    if (!p.request.allowsMultipleSelection && paths.size() > 1)
        throw ViewKitError("the open panel allows only one item");
    if (p.done) p.done(std::move(paths));
    settle();
}

void TestHost::cancelOpenPanel() {
    if (openPanels_.empty()) throw ViewKitError("no open panel is shown");
    PendingOpen p = std::move(openPanels_.back());
    openPanels_.pop_back();
    // No value means cancelled, which the callback can tell apart from a list of paths that is
    // empty.
    if (p.done) p.done(std::nullopt);
    settle();
}

const SavePanelRequest& TestHost::savePanel() {
    if (savePanels_.empty()) throw ViewKitError("no save panel is shown");
    return savePanels_.back().request;
}

void TestHost::answerSavePanel(std::string path) {
    if (savePanels_.empty()) throw ViewKitError("no save panel is shown");
    PendingSave p = std::move(savePanels_.back());
    savePanels_.pop_back();
    if (p.done) p.done(std::move(path));
    settle();
}

void TestHost::cancelSavePanel() {
    if (savePanels_.empty()) throw ViewKitError("no save panel is shown");
    PendingSave p = std::move(savePanels_.back());
    savePanels_.pop_back();
    if (p.done) p.done(std::nullopt);
    settle();
}

// Only queues the alert and returns; the callback waits until a test answers. Tokens count up, so
// each alert of this host has its own. The host's keep-alive is stored beside the callback and let
// go with the entry.
PresentationToken TestHost::presentAlert(AlertRequest request, std::function<void(AlertResponse)> done) {
    const PresentationToken token = nextToken_++;
    alerts_.push_back({token, std::move(request), std::move(done), host_.actionKeepAlive()});
    return token;
}

void TestHost::setAlertButtonsEnabled(PresentationToken token, const std::vector<bool>& enabled) {
    for (auto& a : alerts_) {
        if (a.token != token) continue;
        // Stops at the shorter of the two lists, so buttons without a flag keep their state. An
        // unknown token changes nothing.
        for (std::size_t i = 0; i < a.request.buttons.size() && i < enabled.size(); ++i)
            a.request.buttons[i].enabled = enabled[i];
    }
}

// Removes the alert without calling its callback, unlike answer(); a token that is no longer
// listed has no effect.
void TestHost::dismissAlert(PresentationToken token) {
    alerts_.erase(
        std::remove_if(alerts_.begin(), alerts_.end(), [token](const PendingAlert& a) { return a.token == token; }),
        alerts_.end());
}

void TestHost::runOpenPanel(OpenPanelRequest request,
                            std::function<void(std::optional<std::vector<std::string>>)> done) {
    openPanels_.push_back({std::move(request), std::move(done), host_.actionKeepAlive()});
}

void TestHost::runSavePanel(SavePanelRequest request, std::function<void(std::optional<std::string>)> done) {
    savePanels_.push_back({std::move(request), std::move(done), host_.actionKeepAlive()});
}

void TestHost::announce(std::string text) { announcements_.push_back(std::move(text)); }
void TestHost::openURL(std::string url) { urls_.push_back(std::move(url)); }
// One menu is open at a time: a second one replaces the first.
void TestHost::openMenu(NodeId menu) { shownMenu_ = menu; }

std::optional<NodeRef> TestHost::shownMenu() {
    ensure();
    // The menu may have vanished in a rebuild without being closed, so its id is checked at each
    // request.
    if (shownMenu_ && !resolve(*shownMenu_)) shownMenu_.reset();
    if (!shownMenu_) return std::nullopt;
    return NodeRef(*this, *shownMenu_, "the open menu");
}

// ---- NodeRef

const Node& NodeRef::node() const {
    // Looked up at each access, so the reference it yields must not be kept across an action or a
    // settle.
    const Node* n = host_->resolve(id_);
    if (!n) throw ViewKitError(what_ + " is no longer shown; shown:\n" + host_->dump());
    return *n;
}

bool NodeRef::exists() const { return host_->resolve(id_) != nullptr; }

std::string NodeRef::text() const {
    const Node& n = node();
    if (n.kind == Kind::text) return n.displayText();
    // A field reports what has been typed into it, not its placeholder.
    if (n.kind == Kind::textField) return n.textValue;
    return n.title();
}

bool NodeRef::isOn() const {
    const Node& n = node();
    if (n.kind != Kind::toggle) throw ViewKitError(what_ + " is not a toggle");
    return n.on;
}

bool NodeRef::isExpanded() const {
    const Node& n = node();
    if (n.kind != Kind::disclosure) throw ViewKitError(what_ + " is not a disclosure group");
    return n.expanded;
}

double NodeRef::value() const { return node().number; }

std::string NodeRef::selection() const {
    const Node& n = node();
    if (n.kind != Kind::picker || !n.control()) throw ViewKitError(what_ + " is not a picker");
    const auto& o = n.control()->options;
    // A negative index means no selection, and the index may also exceed the options; both give an
    // empty string.
    if (n.selectedIndex < 0 || static_cast<std::size_t>(n.selectedIndex) >= o.size()) return {};
    return o[static_cast<std::size_t>(n.selectedIndex)].title;
}

std::vector<std::string> NodeRef::options() const {
    const Node& n = node();
    std::vector<std::string> out;
    if (n.kind == Kind::picker && n.control()) {
        for (const auto& o : n.control()->options) out.push_back(o.title);
    } else if (n.kind == Kind::menu) {
        // A divider appears as a dash, which keeps the positions in line with the menu's children.
        // A submenu contributes its title only, not its items.
        for (const auto& c : n.children) out.push_back(c->kind == Kind::divider ? std::string("—") : c->title());
    } else {
        throw ViewKitError(what_ + " is neither a picker nor a menu");
    }
    return out;
}

std::optional<std::string> NodeRef::accessibilityLabel() const {
    const auto* s = node().semantics();
    return s ? s->label : std::nullopt;
}
std::optional<std::string> NodeRef::hint() const {
    const auto* s = node().semantics();
    return s ? s->hint : std::nullopt;
}
std::optional<std::string> NodeRef::help() const {
    const auto* s = node().semantics();
    return s ? s->help : std::nullopt;
}
bool NodeRef::isAccessibilitySelected() const {
    const auto* s = node().semantics();
    return s && s->isSelected;
}
bool NodeRef::updatesFrequently() const {
    const auto* s = node().semantics();
    return s && s->updatesFrequently;
}
Rect NodeRef::frame() const { return node().frame; }

// The search starts at the node itself, so a reference that matches the query is its own first
// result. findAll() and contains() behave alike.
NodeRef NodeRef::find(const Query& q) const {
    std::vector<const Node*> found;
    host_->collect(node(), q, found, true);
    if (found.empty())
        throw ViewKitError("no view inside " + what_ + " matches " + q.describe() + "; it shows:\n" + dump());
    return NodeRef(*host_, found.front()->id, q.describe());
}

std::vector<NodeRef> NodeRef::findAll(const Query& q) const {
    std::vector<const Node*> found;
    host_->collect(node(), q, found, false);
    return host_->refs(found, q);
}

bool NodeRef::contains(const Query& q) const {
    std::vector<const Node*> found;
    host_->collect(node(), q, found, true);
    return !found.empty();
}

NodeRef NodeRef::parent() const {
    const Node& n = node();
    if (!n.parent) throw ViewKitError(what_ + " has no parent");
    return NodeRef(*host_, n.parent->id, "the parent of " + what_);
}

std::string NodeRef::dump(const DumpOptions& options) const { return dumpTree(node(), options); }

// Climbs from this node to the nearest one that reacts to a single click, so pressing a text
// inside a button presses the button. The climb ends at a presentation's root: a click in a sheet
// does not reach the view that presented it.
void NodeRef::press() const {
    const Node& start = host_->usable(id_, what_);
    const Node* child = nullptr;
    const Node* p = &start;
    for (; p; child = p, p = p->parent) {
        if (p->isPresentationRoot()) {
            p = nullptr;
            break;
        }
        // True when the climb began at this node or came up through its label. Toggles, disclosure
        // groups and menus react only then; otherwise pressing plain content inside an open group
        // would collapse it.
        const bool viaLabel = child == nullptr || (p->label && child == p->label.get());
        if (p->kind == Kind::button || p->kind == Kind::link) break;
        if ((p->kind == Kind::toggle || p->kind == Kind::disclosure) && viaLabel) break;
        if (p->kind == Kind::menu && viaLabel)
            throw ViewKitError(what_ + " opens a menu: choose one of its items with choose(...)");
        if (p->hooks() &&
            std::any_of(p->hooks()->taps.begin(), p->hooks()->taps.end(), [](const auto& t) { return t.first == 1; }))
            break;
    }
    if (!p) throw ViewKitError(what_ + " cannot be pressed (no button, toggle or tap action there)");
    // The tests from here on concern the node that reacts, which may be an ancestor of the one
    // named in the message.
    if (!p->style.enabled) throw ViewKitError(what_ + " is disabled");
    if (!NodeRef(*host_, p->id, what_).takesClicks())
        throw ViewKitError(what_ + " takes no clicks (they pass to the views below)");
    switch (p->kind) {
    // A button without a control still goes through act() with an empty function, so the tree
    // settles as after any other press.
    case Kind::button: host_->act(*p, p->control() ? p->control()->action : std::function<void()>{}); return;
    case Kind::link: {
        const std::string url = p->desc->string;
        host_->act(*p, [this, url] { host_->openURL(url); });
        return;
    }
    case Kind::toggle: {
        const bool next = !p->on;
        // The binding is copied, since setting it can rebuild the tree and destroy the node that
        // holds it. The new value is likewise read beforehand.
        auto b = p->control()->boolValue;
        host_->act(*p, [b, next] { b.set(next); });
        return;
    }
    case Kind::disclosure: {
        const bool next = !p->expanded;
        auto b = p->control()->boolValue;
        host_->act(*p, [b, next] { b.set(next); });
        return;
    }
    default: {
        // Other kinds ended the climb only through the tap test, so the hooks exist and hold an
        // entry for one click.
        for (const auto& [count, action] : p->hooks()->taps)
            if (count == 1) {
                auto f = action;
                host_->act(*p, f);
                return;
            }
    }
    }
}

// Leaves the button in its pressed look until release(). Neither of the two runs the button's
// action; that takes press().
void NodeRef::pressAndHold() const {
    const Node& n = host_->usable(id_, what_);
    if (n.kind != Kind::button) throw ViewKitError(what_ + " is not a button");
    host_->host_.setPressed(n.id, true);
    host_->settle();
}

void NodeRef::release() const {
    host_->host_.setPressed(id_, false);
    host_->settle();
}

namespace {
// The starting node counts, so a reference to a control or to something inside it leads to the
// same control.
const Node* ancestorOfKind(const Node* n, Kind k) {
    for (; n; n = n->parent)
        if (n->kind == k) return n;
    return nullptr;
}
} // namespace

void NodeRef::toggle() const {
    const Node* t = ancestorOfKind(&host_->usable(id_, what_), Kind::toggle);
    if (!t) throw ViewKitError(what_ + " is not a toggle");
    // Only the new value is worked out here; setOn() finds the toggle again and checks that it is
    // enabled.
    setOn(!t->on);
}

void NodeRef::setOn(bool on) const {
    const Node* t = ancestorOfKind(&host_->usable(id_, what_), Kind::toggle);
    if (!t) throw ViewKitError(what_ + " is not a toggle");
    if (!t->style.enabled) throw ViewKitError(what_ + " is disabled");
    auto b = t->control()->boolValue;
    // The binding is set even when the toggle already has this value.
    host_->act(*t, [b, on] { b.set(on); });
}

void NodeRef::slide(double value) const {
    const Node& n = host_->usable(id_, what_);
    if (n.kind != Kind::slider) throw ViewKitError(what_ + " is not a slider");
    if (!n.style.enabled) throw ViewKitError(what_ + " is disabled");
    const Control& c = *n.control();
    // Limits the value, then snaps it to steps counted from the minimum. With a range of 0 to 10
    // and step 4, asking for 10 gives 10 / 4 = 2.5, rounded to 3 steps, which is 12; the second
    // clamp brings it back to 10.
    double v = std::clamp(value, c.minimum, c.maximum);
    if (c.step && *c.step > 0)
        v = std::clamp(c.minimum + std::round((v - c.minimum) / *c.step) * *c.step, c.minimum, c.maximum);
    auto number = c.number;
    auto editing = c.editingChanged;
    // Plays one whole drag: editing begins, the value arrives, editing ends. Listeners that save
    // on the closing call depend on this order.
    host_->act(n, [number, editing, v] {
        if (editing) editing(true);
        number.set(v);
        if (editing) editing(false);
    });
}

void NodeRef::increment() const {
    const Node& n = host_->usable(id_, what_);
    if (n.kind != Kind::stepper) throw ViewKitError(what_ + " is not a stepper");
    if (!n.style.enabled) throw ViewKitError(what_ + " is disabled");
    const Control& c = *n.control();
    // Without a step the value moves by 1. The small allowance below is for binary fractions: 0.2
    // + 0.1 comes out slightly above 0.3, and an exact test would refuse the last step of a range
    // ending at 0.3.
    const double v = n.number + c.step.value_or(1);
    if (v > c.maximum + 1e-9) return; // stops at the top of its range
    auto number = c.number;
    host_->act(n, [number, v] { number.set(v); });
}

void NodeRef::decrement() const {
    const Node& n = host_->usable(id_, what_);
    if (n.kind != Kind::stepper) throw ViewKitError(what_ + " is not a stepper");
    if (!n.style.enabled) throw ViewKitError(what_ + " is disabled");
    const Control& c = *n.control();
    // Mirrors increment(): taking 0.1 from 0.3 three times ends slightly below 0, which still has
    // to count as reaching a minimum of 0.
    const double v = n.number - c.step.value_or(1);
    if (v < c.minimum - 1e-9) return; // stops at the bottom of its range
    auto number = c.number;
    host_->act(n, [number, v] { number.set(v); });
}

// Works on the nearest picker around the node and takes the first option with this title. The
// option's index goes to the picker's select callback; an unknown title throws with the titles on
// offer.
void NodeRef::pick(const std::string& optionTitle) const {
    const Node* p = ancestorOfKind(&host_->usable(id_, what_), Kind::picker);
    if (!p || !p->control()) throw ViewKitError(what_ + " is not a picker");
    if (!p->style.enabled) throw ViewKitError(what_ + " is disabled");
    if (host_->shownMenu_ == p->id) host_->shownMenu_.reset(); // choosing closes it
    const auto& opts = p->control()->options;
    for (std::size_t i = 0; i < opts.size(); ++i) {
        if (opts[i].title != optionTitle) continue;
        auto select = p->control()->select;
        const int index = static_cast<int>(i);
        host_->act(*p, [select, index] {
            if (select) select(index);
        });
        return;
    }
    std::string names;
    for (const auto& o : opts) names += (names.empty() ? "" : ", ") + inQuotes(o.title);
    throw ViewKitError(what_ + " has no option " + inQuotes(optionTitle) + " (it has " + names + ")");
}

void NodeRef::focus() const {
    const Node& n = host_->usable(id_, what_);
    if (!n.style.enabled) throw ViewKitError(what_ + " is disabled");
    host_->host_.focus(n.id);
    host_->settle();
}

bool NodeRef::isFocused() const { return host_->host_.focusedNode() == id_; }

// Replaces the field's whole text in one step; it does not append, and no key events are sent for
// the characters.
void NodeRef::type(const std::string& text) const {
    const Node& n = host_->usable(id_, what_);
    if (n.kind != Kind::textField) throw ViewKitError(what_ + " is not a text field");
    if (!n.style.enabled) throw ViewKitError(what_ + " is disabled");
    if (host_->host_.focusedNode() != n.id) host_->host_.focus(n.id); // typing goes to the field clicked into
    auto b = n.control()->text;
    host_->act(n, [b, text] { b.set(text); });
}

void NodeRef::submit() const {
    const Node& n = host_->usable(id_, what_);
    // The nearest handler going outward gets the call, and only that one. The search ends at the
    // presentation's root, and a field without a handler is accepted silently.
    if (n.kind != Kind::textField) throw ViewKitError(what_ + " is not a text field");
    // onSubmit may sit on the field or on a container around it.
    for (const Node* p = &n; p && !p->isPresentationRoot(); p = p->parent) {
        if (p->hooks() && p->hooks()->submit) {
            auto f = p->hooks()->submit;
            host_->act(*p, f);
            return;
        }
    }
}

// Follows titles down through nested menus and activates the last one: {"Sort", "Name"} enters the
// submenu Sort and presses its item Name. Items are reached through the menu's children, so the
// menu need not be open.
void NodeRef::choosePath(const std::vector<std::string>& path) const {
    const Node* menu = ancestorOfKind(&host_->usable(id_, what_), Kind::menu);
    if (!menu) throw ViewKitError(what_ + " is not a menu");
    if (!menu->style.enabled) throw ViewKitError(what_ + " is disabled");
    if (host_->shownMenu_ == menu->id) host_->shownMenu_.reset(); // choosing closes it
    const Node* current = menu;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Node* next = nullptr;
        // The first item with the title wins, and dividers are passed over.
        for (const auto& c : current->children)
            if (c->kind != Kind::divider && c->title() == path[i]) {
                next = c.get();
                break;
            }
        if (!next) {
            std::string names;
            for (const auto& c : current->children)
                if (c->kind != Kind::divider) names += (names.empty() ? "" : ", ") + inQuotes(c->title());
            throw ViewKitError("the menu " + inQuotes(current->title()) + " has no item " + inQuotes(path[i]) +
                               " (it has " + names + ")");
        }
        if (!next->style.enabled) throw ViewKitError("the menu item " + inQuotes(path[i]) + " is disabled");
        const bool last = i + 1 == path.size();
        // Before the end of the path an item must be a submenu, as the next title is searched for
        // among its children.
        if (!last) {
            if (next->kind != Kind::menu) throw ViewKitError(inQuotes(path[i]) + " is not a submenu");
            current = next;
            continue;
        }
        switch (next->kind) {
        case Kind::button: host_->act(*next, next->control()->action); return;
        case Kind::toggle: {
            auto b = next->control()->boolValue;
            // Choosing a toggle item flips it, as a click on it would.
            const bool v = !next->on;
            host_->act(*next, [b, v] { b.set(v); });
            return;
        }
        case Kind::menu: throw ViewKitError(inQuotes(path[i]) + " is a submenu: name one of its items too");
        default: throw ViewKitError(inQuotes(path[i]) + " cannot be chosen");
        }
    }
}

void NodeRef::expand() const {
    const Node* d = ancestorOfKind(&host_->usable(id_, what_), Kind::disclosure);
    if (!d) throw ViewKitError(what_ + " is not a disclosure group");
    auto b = d->control()->boolValue;
    // Sets the state outright instead of flipping it, so a group that is already open stays open.
    host_->act(*d, [b] { b.set(true); });
}

void NodeRef::collapse() const {
    const Node* d = ancestorOfKind(&host_->usable(id_, what_), Kind::disclosure);
    if (!d) throw ViewKitError(what_ + " is not a disclosure group");
    auto b = d->control()->boolValue;
    host_->act(*d, [b] { b.set(false); });
}

void NodeRef::tap(int count) const {
    for (const Node* p = &host_->usable(id_, what_); p && !p->isPresentationRoot(); p = p->parent) {
        if (!p->hooks()) continue;
        // The count must match exactly: tap(2) passes over a view with only a one-click action and
        // goes on to its ancestors.
        for (const auto& [c, action] : p->hooks()->taps)
            if (c == count) {
                auto f = action;
                host_->act(*p, f);
                return;
            }
    }
    throw ViewKitError(what_ + " has no action for " + std::to_string(count) + " click(s)");
}

// Plays a drag along a straight line on the nearest ancestor that follows drags. The moves happen
// inside one act(), so the tree settles once after the gesture and not between moves.
void NodeRef::drag(Point from, Point to, int steps) const {
    const Node* target = nullptr;
    for (const Node* p = &host_->usable(id_, what_); p && !p->isPresentationRoot(); p = p->parent)
        if (p->hooks() && p->hooks()->dragChanged) {
            target = p;
            break;
        }
    if (!target) throw ViewKitError(what_ + " cannot be dragged");
    auto changed = target->hooks()->dragChanged;
    auto ended = target->hooks()->dragEnded;
    const double minimum = target->hooks()->dragMinimumDistance;
    // At least one step, because the loop divides by the count and its last step has to land on
    // the end point.
    steps = std::max(steps, 1);
    host_->act(*target, [=] {
        bool started = false;
        for (int k = 1; k <= steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            DragValue v{from, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}};
            const double moved = std::hypot(v.location.x - from.x, v.location.y - from.y);
            // Holds back the moves until the minimum distance is reached. From (0, 0) to (10, 0)
            // in 5 steps with a minimum of 5, the points 2 and 4 are dropped and 6, 8 and 10 are
            // delivered. Once started, the drag goes on even if it comes nearer again.
            if (!started && moved < minimum) continue;
            started = true;
            changed(v);
        }
        // A drag that stayed below the minimum never began, so it has no end to report either.
        if (started && ended) ended(DragValue{from, to});
    });
}

// Only the nearest view that follows the pointer is told; ancestors with handlers of their own are
// not.
void NodeRef::hover(bool inside) const {
    for (const Node* p = &host_->usable(id_, what_); p && !p->isPresentationRoot(); p = p->parent)
        if (p->hooks() && p->hooks()->hover) {
            auto f = p->hooks()->hover;
            host_->act(*p, [f, inside] { f(inside); });
            return;
        }
    throw ViewKitError(what_ + " does not follow the pointer");
}

std::vector<std::string> NodeRef::drawing(std::optional<Size> size) const {
    const Node& n = node();
    if (n.kind != Kind::canvas || !n.control() || !n.control()->draw) throw ViewKitError(what_ + " is not a canvas");
    RecordingPainter painter(n.style.colorScheme);
    // Without an explicit size the canvas is drawn at the size the last layout gave it. The
    // drawing goes to a recorder, so the result is a list of operations and not pixels.
    n.control()->draw(painter, size ? *size : n.contentFrame.size);
    return painter.operations();
}

} // namespace viewkit
