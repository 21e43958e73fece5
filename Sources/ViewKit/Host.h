#pragma once
// The host: turns a root element into a tree of built nodes and keeps it current.
//
// - Builds the tree from the root (calling each view's body), keeps view state by identity,
//   resolves environment objects by type and subscribes to the models views observe.
// - Rebuilds on the next main-queue turn after view state changes or an observed model
//   publishes, and reports what changed (Patch) so a backend can reuse its widgets.
// - Runs appear and disappear hooks, timers and jobs while views are shown, onChange hooks,
//   and presents sheets, popovers and alerts (alerts through the Presenter).
//
// A backend (the Qt one, or the headless TestHost) owns a Host, draws its tree and routes the
// user's input to the nodes' actions through perform().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "Runtime/Published.h"
#include "ViewKit/Element.h"
#include "ViewKit/Presenter.h"

namespace viewkit {

// What one rebuild changed, by identity. Node pointers refer to the new tree and stay valid
// until the next rebuild.
struct Patch {
    std::vector<const Node*> inserted; // new identities (make a widget)
    std::vector<const Node*> updated;  // same identity and kind, different look or value
    std::vector<const Node*> moved;    // same identity, another parent or place
    std::vector<NodeId> removed;       // identities gone (drop their widgets)
    std::size_t kept = 0;              // same identity, nothing to do
};

class Host {
  public:
    explicit Host(Presenter& presenter);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void setRoot(Element root);
    // Objects every view can take from the environment (by their type T).
    template <class T> void environmentObject(T& object) {
        EnvObject o;
        o.type = typeid(T);
        o.object = static_cast<void*>(&object);
        if constexpr (std::is_convertible_v<T*, runtime::ObservableObject*>) o.observable = &object;
        addEnvironmentObject(std::move(o));
    }
    void setColorScheme(ColorScheme scheme);
    ColorScheme colorScheme() const;

    // Builds the tree now.
    void rebuild();
    // Builds the tree on the next main-queue turn (once, however often it is asked).
    void setNeedsRebuild();
    bool rebuildPending() const;
    bool hasTree() const;

    const Node* root() const;
    const Node* node(NodeId id) const;
    // Open sheets and popovers, oldest first.
    std::vector<const Node*> presentations() const;

    // Runs `action` for the user on `node`; while it runs, actionKeepAlive() holds the view
    // that built the node so alerts and panels it starts can keep that view alive.
    void perform(const Node& node, const std::function<void()>& action);
    std::shared_ptr<void> actionKeepAlive() const;

    // Closes an open sheet or popover as the user would (its binding is set back).
    void dismissPresentation(NodeId presentationRoot);

    // Pressed state of buttons with a custom style (their style body is built pressed).
    void setPressed(NodeId button, bool pressed);
    // Sizes measured by a layout pass; geometry readers and canvases get them on the next build.
    void setSize(NodeId id, Size size);
    Size sizeOf(NodeId id) const;
    // Which child a view-that-fits shows (from a layout pass).
    void setChoice(NodeId id, int index);

    // ---- keys and focus (the rules are in ViewKit/Keys.h)
    // The view with the keyboard focus (0: none). Moving the focus sets the `.focused`
    // bindings of the views it leaves and enters; a `.focused` binding that turns true moves
    // the focus to its view after the next build.
    NodeId focusedNode() const;
    void focus(NodeId id);
    // The focusable views of the top sheet or popover (else the window), in reading order.
    std::vector<const Node*> focusableNodes() const;
    // The top sheet or popover, else the root: where keys go.
    const Node* keyScope() const;
    // A key-down for this window, through the monitors and the key rules.
    KeyOutcome handleKey(const KeyEvent& event);
    // Called when focus moves (backends follow it with their own focus).
    void setFocusListener(std::function<void(NodeId)> listener);
    // Ends a slider's edit made with keys (rule 8 of ViewKit/Keys.h) now, if one is under way:
    // backends call it when an edit of another kind begins (a press on a slider).
    void endKeyEdit();
    // Ends the keyboard edit under way in every host, as each ends when its pause is over, so
    // that its page acts on it: called before the app quits or replaces its settings.
    static void endEveryKeyEdit();

    // Scrolls a backend owes after the last build or a Tab: bring `target` into view inside
    // `scrollView` by the smallest scroll, or (toTop) show its content from the top.
    struct ScrollRequest {
        NodeId scrollView = 0;
        NodeId target = 0;
        bool toTop = false;
    };
    std::vector<ScrollRequest> takeScrollRequests();
    // What a vertical scroll view shows: from `offset` into its content, `length` points. Lazy
    // stacks inside build the rows near it; a scroll that reaches rows not built rebuilds.
    // Backends report it after each layout and whenever the user scrolls.
    void setScrollViewport(NodeId scrollView, double offset, double length);

    // ---- animations (ViewKit/Animation.h)
    // The opacity or scale a decoration shows now: moving towards the built value while an
    // animation runs, else the built value.
    double presentedValue(const Node& node, std::size_t decorationIndex) const;
    // The node's offsets added up, and its scales multiplied, as shown now.
    Point presentedOffset(const Node& node) const;
    struct PresentedScale {
        double x = 1, y = 1;
        UnitPoint anchor = UnitPoint::center();
        bool identity() const { return x == 1 && y == 1; }
    };
    PresentedScale presentedScale(const Node& node) const;
    bool isAnimating() const;
    bool isAnimating(NodeId id) const;
    // Called on each animation frame (about 60 a second while something moves).
    void setAnimationFrameListener(std::function<void()> listener);
    // The system's reduce-motion setting, as env::reduceMotion; turned on, it ends what moves.
    void setReduceMotion(bool on);

    void setPatchListener(std::function<void(const Patch&)> listener);
    const Patch& lastPatch() const;
    std::uint64_t buildCount() const;
    // Problems worth a developer's attention (duplicate ids in a list, ...).
    const std::vector<std::string>& warnings() const;
    Presenter& presenter();

    // A body that throws while the tree is built does not end the process: the last good tree
    // stays shown, the rebuild is dropped and the error goes to the handler (default: standard
    // error) and to lastError(), until the next good build clears it.
    void setErrorHandler(std::function<void(const std::string&)> handler);
    const std::optional<std::string>& lastError() const;
    std::uint64_t failedBuilds() const;

    struct Impl; // implementation detail

  private:
    struct KeyRun; // one key's way through the key rules (KeyRules.cpp)
    void addEnvironmentObject(EnvObject object);
    // One key's step of a slider to `value`: begins its keyboard edit when none is under way
    // for it, and ends that edit keyEditPause seconds after the last step.
    void stepSliderByKey(const Node& slider, double value);
    // The value a key steps the slider from: the last key's while no build came since.
    double sliderValueForKeys(const Node& slider) const;
    // Asks each scroll view around `n` (innermost first) to bring it into view.
    void bringIntoView(const Node& n);
    std::shared_ptr<Impl> impl_;
};

} // namespace viewkit
