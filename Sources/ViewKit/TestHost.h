#pragma once
// The headless test host: shows a root view with no window system, in virtual time, and lets
// a test read and use it as a person would.
//
//     runtime::TestRuntime rt;
//     viewkit::TestHost host(rt, viewkit::make<RecipesView>());
//     host.environmentObject(store).environmentObject(nav);
//     host.press("Apply");                              // a button by its title
//     host.find(q::toggle("Switch automatically")).setOn(true);
//     host.find(q::menu("New recipe")).choose("Scan my gear");
//     EXPECT_EQ(host.alert().messageText, "Delete “Home”?");
//     host.pressReturn();                               // answers the alert's Return button
//     host.advance(3.0);                                // virtual seconds: timers, rebuilds
//     EXPECT_EQ(host.dump(), "VStack\n  ...");
//
// Every action runs what is due afterwards (rebuilds, posted work) before returning. While an
// alert is up, only the alert can be answered; while a sheet is up, only the sheet's views can
// be used; using a view outside an open popover closes the popover first.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Runtime/TestRuntime.h"
#include "ViewKit/Dump.h"
#include "ViewKit/Host.h"
#include "ViewKit/Presenter.h"
#include "ViewKit/Query.h"

namespace viewkit {

class TestHost;

// A node found by a query, followed by its identity: it stays valid across rebuilds as long as
// a view with that identity is shown.
class NodeRef {
  public:
    NodeRef(TestHost& host, NodeId id, std::string what) : host_(&host), id_(id), what_(std::move(what)) {}

    const Node& node() const; // throws when the view is gone
    NodeId id() const { return id_; }
    bool exists() const;
    Kind kind() const { return node().kind; }
    Role role() const { return node().role(); }
    std::string title() const { return node().title(); }
    std::string text() const; // a text's text, a field's contents, else the title
    bool isEnabled() const { return node().style.enabled; }
    bool isOn() const;
    bool isExpanded() const;
    double value() const;                     // slider, stepper, progress
    std::string selection() const;            // picker: the chosen option's title
    std::vector<std::string> options() const; // picker options, menu item titles
    Font font() const { return node().style.font; }
    // The foreground colour in the host's appearance (primary when none is set).
    RGBA foreground() const { return node().style.foregroundRGBA(); }
    std::optional<std::string> accessibilityLabel() const;
    std::optional<std::string> hint() const;
    std::optional<std::string> help() const;
    // Its accessibility traits: the selected one of a set, and a value that changes often.
    bool isAccessibilitySelected() const;
    bool updatesFrequently() const;
    Rect frame() const;          // from the host's layout pass, in window coordinates (as if unscrolled)
    double scrollOffset() const; // a scroll view: how far it is scrolled
    // A scroll view: scrolls it as the wheel or the scroll bar would, to `offset` (kept within
    // the content); lazy stacks inside build the rows that come near.
    void scroll(double offset) const;
    // The opacity and scale it shows now (its own modifiers; animations included).
    double presentedOpacity() const;
    double presentedScale() const; // across (the same down unless scaled on two axes)
    Host::PresentedScale presentedScales() const;
    Point presentedOffset() const;
    // Whether a click on it reaches it: false when it or a view around it takes no clicks.
    bool takesClicks() const;
    bool isScrolledIntoView() const; // inside a scroll view: wholly in its visible part

    NodeRef find(const Query& q) const;
    std::vector<NodeRef> findAll(const Query& q) const;
    bool contains(const Query& q) const;
    NodeRef parent() const;
    std::string dump(const DumpOptions& options = {}) const;

    // ---- acting on it
    void press() const;        // a button, link, toggle, disclosure row, or a tap target
    void pressAndHold() const; // custom-styled buttons: draws the pressed look
    void release() const;
    void toggle() const;
    void setOn(bool on) const;
    void slide(double value) const; // snaps to the slider's step and clamps to its range
    void increment() const;         // steppers
    void decrement() const;
    void pick(const std::string& optionTitle) const;
    void type(const std::string& text) const; // replaces a text field's contents
    void submit() const;                      // Return in a text field
    void focus() const;                       // gives it the keyboard focus (as a click would)
    bool isFocused() const;
    // Chooses a menu item by its title, or by a path through submenus: choose("Navigate", "Back").
    template <class... Titles>
    requires(sizeof...(Titles) > 0 &&
             (std::is_convertible_v<const Titles&, std::string> && ...)) void choose(const Titles&... titles) const {
        choosePath({std::string(titles)...});
    }
    void choosePath(const std::vector<std::string>& path) const;
    void expand() const;
    void collapse() const;
    void tap(int count = 1) const;
    void drag(Point from, Point to, int steps = 1) const;
    void hover(bool inside) const;
    // Draws a canvas with a recording painter, at its laid-out size (or `size`).
    std::vector<std::string> drawing(std::optional<Size> size = std::nullopt) const;

  private:
    TestHost* host_;
    NodeId id_;
    std::string what_;
};

class TestHost final : public Presenter {
  public:
    TestHost(runtime::TestRuntime& runtime, Element root, Size windowSize = {640, 800});
    // The views see `desktop` as their presenter's (env::desktop); the plain stand-in otherwise.
    TestHost(runtime::TestRuntime& runtime, Element root, std::shared_ptr<Desktop> desktop,
             Size windowSize = {640, 800});
    ~TestHost() override;
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    template <class T> TestHost& environmentObject(T& object) {
        host_.environmentObject(object);
        return *this;
    }
    TestHost& setColorScheme(ColorScheme scheme);
    TestHost& setWindowSize(Size size);
    // The system's reduce-motion setting (env::reduceMotion).
    TestHost& setReduceMotion(bool on);
    // Builds now (queries and actions build on first use anyway).
    void render();

    // ---- reading
    NodeRef root();
    NodeRef find(const Query& q);
    NodeRef find(const std::string& text) { return find(q::text(text)); }
    std::vector<NodeRef> findAll(const Query& q);
    bool exists(const Query& q);
    bool exists(const std::string& text) { return exists(q::text(text)); }
    std::size_t count(const Query& q) { return findAll(q).size(); }
    std::string dump(const DumpOptions& options = {});
    std::string text(); // everything shown as plain text, one line per text

    // ---- acting
    void press(const std::string& text) { find(q::text(text)).press(); }
    void press(const Query& q) { find(q).press(); }
    // Return: answers the top alert, else presses the default button of the top sheet or window.
    void pressReturn();
    // Escape: answers the top alert, else the cancel button, else closes the top sheet or popover.
    void pressEscape();
    // Any key, through the local monitors and the key rules of ViewKit/Keys.h (the same rules
    // the Qt backend applies); says which rule took it.
    KeyOutcome pressKey(const KeyEvent& event);
    KeyOutcome pressKey(std::uint16_t keyCode, std::uint64_t flags = 0, std::string characters = {});
    KeyOutcome pressTab() { return pressKey(keycode::tab, 0, "\t"); }
    KeyOutcome pressSpace() { return pressKey(keycode::space, 0, " "); }
    // A flags-changed or mouse event for the local monitors (key-downs go through pressKey);
    // true when a monitor swallowed it.
    bool sendEvent(const KeyEvent& event);
    // The view with the keyboard focus, if any.
    std::optional<NodeRef> focused();
    // The menu or pop-up picker that keys opened (Space or an arrow on it, as a click opens
    // it), until one of its items is chosen or Escape closes it; while it is open other keys
    // are the menu's and pressKey refuses them.
    std::optional<NodeRef> shownMenu();

    // ---- presentations
    std::vector<NodeRef> sheets();
    NodeRef sheet(); // the top sheet; throws when none is open
    bool hasSheet();
    // Closes the top sheet as the user would (refused while it disables interactive dismissal).
    void dismissSheet();
    std::vector<NodeRef> popovers();
    bool hasPopover();
    void closePopover();

    bool hasAlert() {
        ensure();
        return !alerts_.empty();
    }
    const AlertRequest& alert(); // the top alert
    std::vector<std::string> alertButtons();
    void answerAlert(const std::string& buttonTitle);
    std::size_t alertCount() {
        ensure();
        return alerts_.size();
    }

    bool hasOpenPanel() {
        ensure();
        return !openPanels_.empty();
    }
    const OpenPanelRequest& openPanel();
    void answerOpenPanel(std::vector<std::string> paths);
    void cancelOpenPanel();
    bool hasSavePanel() {
        ensure();
        return !savePanels_.empty();
    }
    const SavePanelRequest& savePanel();
    void answerSavePanel(std::string path);
    void cancelSavePanel();

    const std::vector<std::string>& announcements() const { return announcements_; }
    const std::vector<std::string>& openedURLs() const { return urls_; }

    // ---- time
    void advance(double seconds);
    // Runs everything due now (rebuilds included) and lays the tree out.
    void settle();

    Host& host() { return host_; }
    runtime::TestRuntime& runtime() { return rt_; }

    // Presenter
    PresentationToken presentAlert(AlertRequest request, std::function<void(AlertResponse)> done) override;
    void dismissAlert(PresentationToken token) override;
    void setAlertButtonsEnabled(PresentationToken token, const std::vector<bool>& enabled) override;
    void runOpenPanel(OpenPanelRequest request,
                      std::function<void(std::optional<std::vector<std::string>>)> done) override;
    void runSavePanel(SavePanelRequest request, std::function<void(std::optional<std::string>)> done) override;
    void announce(std::string text) override;
    void openURL(std::string url) override;
    void openMenu(NodeId menu) override;
    std::shared_ptr<Desktop> desktop() override { return desktop_; }

  private:
    friend class NodeRef;
    struct PendingAlert {
        PresentationToken token;
        AlertRequest request;
        std::function<void(AlertResponse)> done;
        std::shared_ptr<void> keepAlive;
    };
    struct PendingOpen {
        OpenPanelRequest request;
        std::function<void(std::optional<std::vector<std::string>>)> done;
        std::shared_ptr<void> keepAlive;
    };
    struct PendingSave {
        SavePanelRequest request;
        std::function<void(std::optional<std::string>)> done;
        std::shared_ptr<void> keepAlive;
    };

    void ensure();
    const Node* resolve(NodeId id);
    std::vector<const Node*> searchRoots();
    void collect(const Node& n, const Query& q, std::vector<const Node*>& out, bool stopAtFirst);
    std::vector<NodeRef> refs(const std::vector<const Node*>& nodes, const Query& q);
    std::string notFound(const Query& q);
    // Checks that `n` can be used now (no alert, not behind a sheet), closing popovers it is
    // outside of; returns the node again (re-resolved).
    const Node& usable(NodeId id, const std::string& what);
    void act(const Node& n, const std::function<void()>& f);
    void answer(std::size_t alertIndex, std::size_t button);
    void layout();
    double scrollLimit(const Node& scrollView) const;
    void throwBuildError();

    runtime::TestRuntime& rt_;
    std::optional<std::string> buildError_;
    std::unordered_map<NodeId, double> scrollOffsets_;
    Size window_;
    bool rendered_ = false;
    std::vector<PendingAlert> alerts_;
    PresentationToken nextToken_ = 1;
    std::vector<PendingOpen> openPanels_;
    std::vector<PendingSave> savePanels_;
    std::vector<std::string> announcements_;
    std::vector<std::string> urls_;
    std::optional<NodeId> shownMenu_;
    std::shared_ptr<Desktop> desktop_ = std::make_shared<Desktop>(); // before host_, which asks for it
    Host host_; // last: it is taken down first, while the lists it reports to still exist
};

} // namespace viewkit
