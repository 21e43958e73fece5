/*
 * Keeps a live tree of nodes in step with the view descriptions it is built from. A changed state
 * box, observed object, size or press ends in needsRebuild, which posts one rebuild; that builds a
 * whole fresh Tree with Builder and hands it to commit. Commit compares the two trees by node id,
 * moves timers, tasks and change hooks over, swaps the trees, brings animations, scrolls, focus,
 * alerts and subscriptions up to date, and then runs the queued hooks. State outlives a tree
 * because it is stored by node id, which is hashed from the parent's id, the place or key, and the
 * kind.
 */
#include "ViewKit/Host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Runtime/Executor.h"
#include "Runtime/Runtime.h"
#include "ViewKit/Animation.h"
#include "ViewKit/Environment.h"
#include "ViewKit/View.h"
#include "ViewKit/Views.h"

namespace viewkit {

using detail::mix;

// Reaches the host-only parts of View.
struct HostAccess {
    // Byte offsets from the start of the view to its slots; Builder::mount adds them to the view's
    // address to reach each slot.
    static std::vector<std::ptrdiff_t>& slots(View& v) { return v.slots_; }
    // Leaves the mark that mountedElsewhere reads. The pass number makes marks of earlier builds
    // stale without anyone clearing them.
    static void markMounted(View& v, std::uint64_t pass, NodeId id) {
        v.mounted_ = true;
        v.mountPass_ = pass;
        v.mountedId_ = id;
    }
    // True when this same view object already stands under another id in the current pass. A view
    // marked in pass 7 and mounted again in pass 8 gives false, and so does a second call with the
    // same id.
    static bool mountedElsewhere(const View& v, std::uint64_t pass, NodeId id) {
        return v.mountPass_ == pass && v.mountedId_ != id;
    }
};

namespace {

// These salts keep the ids of a node's label, decorations, presentations and keyed or grouped
// children apart from each other and from children salted by plain position. Each must stay
// different from the rest, or two parts of one node could end up with one id.
constexpr std::uint64_t kRootSeed = 0x600DF00DCAFEull;
constexpr std::uint64_t kLabelSalt = 0x1AB37ull;
constexpr std::uint64_t kDecorationSalt = 0xDEC0ull;
constexpr std::uint64_t kPresentationSalt = 0x5EE7ull;
constexpr std::uint64_t kKeySalt = 0x4B45ull;
constexpr std::uint64_t kFragmentSalt = 0xF4A6ull;

// One link of the environment chain: a modifier's values and objects, or one value.
struct EnvLink {
    // A link carries either a patch or a key with its value, and lookups follow parent from the
    // innermost link outwards. The patch is pointed to, not owned, so the description or base
    // patch holding it must live as long as the tree.
    const EnvLink* parent = nullptr;
    const EnvPatch* patch = nullptr;
    const void* key = nullptr;
    std::shared_ptr<const void> value;
};

// What a node hands down to its children: the style values already worked out, and the innermost
// environment link. It is passed on by copy or const reference, so a change for one subtree does
// not reach its siblings.
struct Scope {
    Resolved resolved;
    const EnvLink* link = nullptr;
};

// The state boxes of one component, by slot index. The type stored beside each box decides whether
// a later build may take the box over, so both vectors are resized together.
struct StateRecord {
    std::vector<std::shared_ptr<detail::BoxBase>> boxes;
    std::vector<const std::type_info*> types;
};

// An alert has no node of its own. This names the node presenting it and the index of its spec in
// that node's presentations, from which syncAlerts reads the title and buttons.
struct AlertRef {
    NodeId id;
    Node* presenter;
    int index;
};

// The result of one build. The raw pointers in the lists point at nodes owned through root, so
// they are good just as long as this tree is; they spare commit and the sync steps a walk over the
// whole tree.
struct Tree {
    std::unique_ptr<Node> root;
    std::unordered_map<NodeId, Node*> byId;
    std::vector<Node*> hooked;        // nodes with hooks or timelines, in build order
    std::vector<Node*> presentations; // sheet and popover roots
    std::vector<Node*> scrollers;     // scroll views with a scroll target
    std::vector<Node*> toppers;       // views whose scroll view goes back to its top on a new key
    std::vector<Node*> lazyStacks;    // lazy stacks inside a vertical scroll view
    std::vector<AlertRef> alerts;
    std::vector<runtime::ObservableObject*> observed;
    // A deque, because scopes and other links hold pointers to its elements and push_back on a
    // deque leaves those valid; a vector would move them as it grows.
    std::deque<EnvLink> links;
};

// The size fixed by frame decorations, with the last frame that gives both width and height
// winning. A 100 by 50 frame followed by one that sets just a width of 200 still gives 100 by 50.
std::optional<Size> explicitSize(const Desc& d) {
    std::optional<Size> s;
    for (const auto& dec : d.decorations) {
        if (dec.type != Decoration::Type::frame) continue;
        if (dec.frame.width && dec.frame.height) s = Size{*dec.frame.width, *dec.frame.height};
    }
    return s;
}

// Compares just the fields that the decoration's type uses. The content of a background or overlay
// is left out because it becomes a node of its own, which diff compares separately.
bool sameDecoration(const Decoration& a, const Decoration& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case Decoration::Type::padding: return a.insets == b.insets;
    case Decoration::Type::frame: return a.frame == b.frame;
    case Decoration::Type::fixedSize: return a.horizontal == b.horizontal && a.vertical == b.vertical;
    case Decoration::Type::background:
    case Decoration::Type::overlay: return a.alignment == b.alignment;
    case Decoration::Type::scale: return a.value == b.value && a.value2 == b.value2 && a.anchor == b.anchor;
    case Decoration::Type::opacity:
    case Decoration::Type::layoutPriority: return a.value == b.value;
    case Decoration::Type::offset: return a.offset == b.offset;
    case Decoration::Type::clip:
    case Decoration::Type::contentShape: return a.shape == b.shape;
    case Decoration::Type::shadow: return a.color == b.color && a.value == b.value && a.offset == b.offset;
    }
    return false;
}

bool sameOptional(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// The pointer test also covers two nodes that both lack semantics; after it, one missing side
// means a difference.
bool sameSemantics(const Semantics* a, const Semantics* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return sameOptional(a->label, b->label) && sameOptional(a->hint, b->hint) && sameOptional(a->value, b->value) &&
           sameOptional(a->identifier, b->identifier) && sameOptional(a->help, b->help) && a->hidden == b->hidden &&
           a->isElement == b->isElement && a->children == b->children && a->isHeader == b->isHeader &&
           a->isButtonTrait == b->isButtonTrait && a->isSelected == b->isSelected &&
           a->updatesFrequently == b->updatesFrequently;
}

// Compares what shows of a control. Callbacks are left out, and the values behind its bindings are
// compared as node fields in sameContent, so a new closure alone does not cause a repaint.
bool sameControl(const Control* a, const Control* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    if (a->role != b->role || a->shortcut != b->shortcut || a->minimum != b->minimum || a->maximum != b->maximum ||
        a->step != b->step || a->secure != b->secure || a->progressValue != b->progressValue ||
        a->progressTotal != b->progressTotal || a->interval != b->interval)
        return false;
    if (a->options.size() != b->options.size()) return false;
    for (std::size_t i = 0; i < a->options.size(); ++i)
        if (a->options[i].title != b->options[i].title || a->options[i].symbol != b->options[i].symbol) return false;
    if (static_cast<bool>(a->draw) != static_cast<bool>(b->draw)) return false;
    if (a->draw) return false; // custom drawing: always repaint when rebuilt from a new description
    // Custom layouts are told apart by presence alone here: gaining or losing one counts as a
    // change, while two different layout objects pass as equal.
    if (a->layout != b->layout && (!a->layout || !b->layout)) return false;
    return true;
}

// Decides whether diff counts a matched node as kept or as updated. It compares what this node
// shows itself; its children, label and decoration contents get their own comparison during the
// walk.
bool sameContent(const Node& o, const Node& n) {
    if (o.on != n.on || o.expanded != n.expanded || o.number != n.number || o.selectedIndex != n.selectedIndex ||
        o.textValue != n.textValue || o.chosen != n.chosen)
        return false;
    if (!o.style.sameLook(n.style)) return false;
    // This shortcut has to come after the checks above. One shared description can still give
    // another result when a binding reads a new value or an ancestor's environment changes the
    // style.
    if (o.desc == n.desc) return true;
    const Desc& a = *o.desc;
    const Desc& b = *n.desc;
    if (a.string != b.string || a.leadIn != b.leadIn || a.symbol != b.symbol || !(a.alignment == b.alignment) ||
        a.spacing != b.spacing || a.axis != b.axis || a.flag != b.flag || a.minLength != b.minLength ||
        !(a.shape == b.shape) || !(a.paint == b.paint) || a.resizable != b.resizable || a.contentMode != b.contentMode)
        return false;
    // Bitmaps are compared by content, so an equal image made anew by a body does not count as an
    // update.
    if (static_cast<bool>(a.bitmap) != static_cast<bool>(b.bitmap) || (a.bitmap && !(*a.bitmap == *b.bitmap)))
        return false;
    // A lazy stack with other rows has another height, whichever rows are built.
    if (static_cast<bool>(a.lazy) != static_cast<bool>(b.lazy) || (a.lazy && a.lazy->keys != b.lazy->keys))
        return false;
    if (a.decorations.size() != b.decorations.size()) return false;
    for (std::size_t i = 0; i < a.decorations.size(); ++i)
        if (!sameDecoration(a.decorations[i], b.decorations[i])) return false;
    return sameSemantics(a.semantics.get(), b.semantics.get()) && sameControl(a.control.get(), b.control.get());
}

// Visits a node before everything under it, in the order label, children, decorations, presented
// roots. Diff relies on this for its lists: a parent is inserted or updated ahead of what it
// contains.
template <class F> void walk(Node& n, F&& f) {
    f(n);
    if (n.label) walk(*n.label, f);
    for (auto& c : n.children) walk(*c, f);
    for (auto& c : n.decorations) walk(*c, f);
    for (auto& c : n.presented) walk(*c, f);
}

// Names one hook across builds by node id, sort and position. The sorts are 1 for timers, 2 for
// tasks and 3 for change hooks; every place that starts, stops or looks up a hook must use the
// same numbers.
std::uint64_t hookKey(NodeId id, std::uint64_t what, std::size_t index) { return mix(mix(id, what), index); }

} // namespace

// Shared ownership lets posted work hold a weak pointer to the host and do nothing once it has
// ended, while work already running can hold it alive until it returns.
struct Host::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(Presenter& p) : presenter(p) {}

    Presenter& presenter;
    DescPtr rootDesc;
    // The outermost environment of every build. The first link of each tree points straight at
    // this member.
    EnvPatch basePatch;
    ColorScheme scheme = ColorScheme::light;
    std::unique_ptr<Tree> tree;
    // Counts attempts, including builds that throw, while builds below counts the ones that
    // succeeded. Mount marks compare against pass; key edits compare against builds.
    std::uint64_t pass = 0;
    std::uint64_t builds = 0;
    // True while bodies run. A state change made in that time is warned about and not scheduled,
    // so a body that changes state can't keep the host building forever.
    bool building = false;
    bool scheduled = false; // a rebuild is posted
    bool dirty = false;     // something changed since the last build
    // State by component id, outside the tree so that it survives a rebuild. Commit erases the
    // records whose id the new tree lacks.
    std::unordered_map<NodeId, StateRecord> states;
    std::unordered_set<NodeId> pressed;
    std::unordered_map<NodeId, Size> sizes;
    std::unordered_map<NodeId, int> choices;
    // When each open sheet or popover first appeared. It keeps its number through rebuilds, so
    // presentations() returns a steady stacking order.
    std::unordered_map<NodeId, std::uint64_t> openOrder;
    std::uint64_t openCounter = 0;
    std::unordered_map<std::uint64_t, runtime::CancelHandle> timers;
    // One task hook. cancel is empty before the task starts and after it finishes, yet the record
    // stays, since its key tells commit whether the task must run again. The generation tells a
    // late callback whether the record still belongs to it.
    struct TaskRecord {
        std::function<void()> cancel;
        std::optional<Key> key;
        std::uint64_t generation = 0;
    };
    std::unordered_map<std::uint64_t, TaskRecord> tasks;
    std::uint64_t taskGeneration = 0;
    std::unordered_map<NodeId, runtime::CancelHandle> timelines;
    // The value each change hook saw in the last build, compared with the new one in commit.
    std::unordered_map<std::uint64_t, std::shared_ptr<const void>> changeValues;
    // An alert handed to the presenter. The token is 0 until presentAlert returns, and code that
    // calls the presenter with a token checks for 0 first.
    struct ShownAlert {
        PresentationToken token = 0;
        NodeId presenterId = 0;
        int index = 0;
        std::vector<bool> enabled; // as last told to the presenter
    };
    std::unordered_map<NodeId, ShownAlert> shownAlerts;
    std::unordered_map<runtime::ObservableObject*, runtime::Subscription> subscriptions;
    std::function<void(const Patch&)> listener;
    Patch lastPatch;
    std::vector<std::string> warnings;
    // The view whose action or hook is running now, exposed through actionKeepAlive. Perform and
    // withKeep save the old value and put it back, so nested calls work.
    std::shared_ptr<void> keepAlive;
    std::optional<std::string> lastError;
    std::uint64_t failures = 0;
    NodeId focusedId = 0;

    // A slider's edit made with keys: which slider, what it says when the edit ends, the pause
    // after which it ends, and the value the last key set (with the build it was set after).
    struct KeyEdit {
        NodeId slider = 0;
        std::function<void(bool)> editingChanged;
        runtime::CancelHandle pause;
        double value = 0;
        std::uint64_t setAfterBuild = 0;
    };
    std::optional<KeyEdit> keyEdit;
    void endKeyEdit() {
        // The edit is moved out and cleared before its callback runs, so a callback that moves the
        // focus or ends the edit again finds nothing left to end. Cancelling the pause keeps its
        // timer from reporting the end a second time.
        if (!keyEdit) return;
        KeyEdit ending = std::move(*keyEdit);
        keyEdit.reset();
        ending.pause.cancel();
        if (!ending.editingChanged) return;
        auto f = ending.editingChanged;
        if (const Node* n = find(ending.slider)) perform(*n, [f] { f(false); });
        else f(false); // the slider went with a rebuild: its page still hears the edit end
    }
    void stepSliderByKey(const Node& n, double value) {
        // One edit at a time: a key on another slider first ends the edit under way, so every true
        // told to a page is followed by its false before the next slider starts.
        if (keyEdit && keyEdit->slider != n.id) endKeyEdit();
        const Control& c = *n.control();
        if (!keyEdit) {
            // Stored before the page hears about it, because the page may end the edit from inside
            // the callback; the check further down then sees that it is gone.
            keyEdit = KeyEdit{n.id, c.editingChanged, {}};
            if (auto f = c.editingChanged) perform(n, [f] { f(true); });
        }
        auto number = c.number;
        perform(n, [number, value] { number.set(value); });
        if (!keyEdit) return; // the page ended it meanwhile
        keyEdit->value = value;
        // Ties the value to the current build. sliderValueForKeys trusts it until the next
        // successful build and then goes back to the binding.
        keyEdit->setAfterBuild = builds;
        // Each key restarts the pause, so the edit ends keyEditPause seconds after the last key
        // and not after the first.
        keyEdit->pause.cancel();
        std::weak_ptr<Impl> w = weak_from_this();
        keyEdit->pause = runtime::mainQueue().postAfter(runtime::seconds(keyEditPause), [w] {
            if (auto s = w.lock()) s->endKeyEdit();
        });
    }

    // ---- animations: shown values of opacity, scale and offset moving to the built ones
    std::optional<Animation> pendingAnimation;
    // The one or two numbers a decoration animates: opacity; scale across and down; offset x and y.
    struct Pair {
        double a = 0, b = 0;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    static Pair valuesOf(const Decoration& d) {
        if (d.type == Decoration::Type::offset) return {d.offset.x, d.offset.y};
        if (d.type == Decoration::Type::scale) return {d.value, d.value2};
        return {d.value, 0};
    }
    // One decoration under way from one value to another. index is its position in the node's
    // decoration list, start is the clock time at which it set off.
    struct Track {
        std::size_t index;
        Pair from, to;
        double start;
        Animation animation;
    };
    // Running tracks by node id. A node or decoration with no track is shown at its built value,
    // so dropping a track means jumping to the end.
    std::unordered_map<NodeId, std::vector<Track>> tracks;
    std::function<void()> frameListener;
    runtime::CancelHandle frameTimer;
    bool frameScheduled = false;

    static bool animatable(Decoration::Type t) {
        return t == Decoration::Type::opacity || t == Decoration::Type::scale || t == Decoration::Type::offset;
    }
    // The value to show at time now: the built one, or a point between from and to when a track
    // runs. With an offset going from 10 to 30 and a fraction of 0.5 this gives 10 + 20 * 0.5 =
    // 20.
    Pair presented(const Node& n, std::size_t index, double now) const {
        const Pair built = valuesOf(n.desc->decorations[index]);
        auto it = tracks.find(n.id);
        if (it == tracks.end()) return built;
        for (const Track& t : it->second)
            if (t.index == index) {
                const auto p = t.animation.at(now - t.start);
                return {t.from.a + (t.to.a - t.from.a) * p.fraction, t.from.b + (t.to.b - t.from.b) * p.fraction};
            }
        return built;
    }
    // Called once the new tree is in place, with the old one still alive. It fills a new map of
    // tracks: a track not copied over ends there, which is what happens to nodes that went away or
    // whose list of decorations changed length.
    void syncAnimations(const Tree* old) {
        const double now = runtime::clock().now();
        std::unordered_map<NodeId, std::vector<Track>> next;
        // Taken out even when no value changed, so an animation covers one build and does not leak
        // into a later, unrelated one.
        const std::optional<Animation> animation = std::exchange(pendingAnimation, std::nullopt);
        for (auto& [id, n] : tree->byId) {
            const Node* o = nullptr;
            if (old)
                if (auto it = old->byId.find(id); it != old->byId.end() && it->second->kind == n->kind) o = it->second;
            // A node without a predecessor of the same kind has no old value to start from and
            // appears at its built values.
            if (!o) continue;
            const auto& nd = n->desc->decorations;
            const auto& od = o->desc->decorations;
            if (nd.size() != od.size()) continue;
            auto running = tracks.find(id);
            for (std::size_t i = 0; i < nd.size(); ++i) {
                if (nd[i].type != od[i].type || !animatable(nd[i].type)) continue;
                const Track* current = nullptr;
                if (running != tracks.end())
                    for (const Track& t : running->second)
                        if (t.index == i) current = &t;
                // A new track starts from the value shown now, not from the old target. An opacity
                // on its way from 0 to 1 that has reached 0.4 and is sent back to 0 starts at 0.4,
                // without a jump. Without an animation no track is made and the new value shows at
                // once.
                if (!(valuesOf(nd[i]) == valuesOf(od[i]))) {
                    if (animation)
                        next[id].push_back(Track{i, presented(*o, i, now), valuesOf(nd[i]), now, *animation});
                } else if (current && !current->animation.at(now - current->start).finished) {
                    next[id].push_back(*current); // still on its way to the same value
                }
            }
        }
        // Replaced after the loop, since presented() still reads the old tracks while the new ones
        // are being worked out.
        tracks = std::move(next);
        scheduleFrame();
    }
    // Arms one timer for the next frame, a sixtieth of a second ahead. The timer's work calls this
    // again at its end, so frames go on while tracks remain and stop by themselves when the last
    // one is gone.
    void scheduleFrame() {
        if (tracks.empty() || frameScheduled) return;
        frameScheduled = true;
        std::weak_ptr<Impl> w = weak_from_this();
        frameTimer = runtime::mainQueue().postAfter(runtime::seconds(1.0 / 60), [w] {
            auto s = w.lock();
            if (!s) return;
            // Cleared before the listener runs. If the listener causes a rebuild that arms the
            // next frame itself, the call at the end finds the flag set and does not arm a second
            // timer.
            s->frameScheduled = false;
            const double now = runtime::clock().now();
            // Finished tracks go before the listener is told, so the last frame is drawn with the
            // built value itself and not with a fraction near it.
            for (auto it = s->tracks.begin(); it != s->tracks.end();) {
                std::erase_if(it->second, [&](const Track& t) { return t.animation.at(now - t.start).finished; });
                if (it->second.empty()) it = s->tracks.erase(it);
                else ++it;
            }
            if (s->frameListener) {
                // Run from a copy, so that a listener which replaces itself does not destroy the
                // function being run.
                auto l = s->frameListener;
                l();
            }
            s->scheduleFrame();
        });
    }
    std::unordered_map<NodeId, std::uint64_t> scrollTargets; // by scroll view: the target's key last built
    std::vector<Host::ScrollRequest> scrollRequests;
    // Whether the scroll view `id` (described by `d`, with a target) owes a scroll to its target:
    // the target changed since the last build, or the view is new and scrolls initially.
    bool scrollOwed(NodeId id, const Desc& d, const Tree* old) const {
        // Asked twice per build, by Builder and then by syncScrolls. Both must see the same old
        // tree and the same scrollTargets, so neither may be updated in between; otherwise the
        // rows built would not match the scroll requested.
        const std::uint64_t key = d.scrollTarget->hash();
        auto it = scrollTargets.find(id);
        const bool shownBefore = old && old->byId.count(id);
        // Three cases: a scroll view not seen before owes a scroll if it scrolls initially; one
        // shown before without a target owes one now that it has it; one with a recorded target
        // owes one when the key differs.
        return it == scrollTargets.end() ? (!shownBefore && d.scrollInitially) || shownBefore : it->second != key;
    }
    void syncScrolls(const Tree* old) {
        // A view shown before whose key changed: the vertical scroll view around it (or itself)
        // goes back to its top; first, so that a view the same build scrolls to stays in view.
        std::unordered_map<NodeId, std::uint64_t> keys;
        for (Node* n : tree->toppers) {
            const std::uint64_t key = n->desc->scrollTopKey->hash();
            keys[n->id] = key;
            auto it = topKeys.find(n->id);
            // No stored key means the view is new or has just got its key. That is recorded but
            // scrolls nothing.
            if (it == topKeys.end() || it->second == key) continue;
            // The search starts at the view itself and stops at a sheet or popover root, so a
            // change inside a sheet does not scroll the page behind it.
            for (const Node* p = n; p && !p->isPresentationRoot(); p = p->parent)
                if (p->kind == Kind::scrollView && p->desc->axis == Axis::vertical) {
                    scrollRequests.push_back({p->id, 0, true});
                    break;
                }
        }
        // Replaced as a whole, which drops the keys of views no longer in the tree.
        topKeys = std::move(keys);
        std::unordered_map<NodeId, std::uint64_t> now;
        for (Node* s : tree->scrollers) {
            const std::uint64_t key = s->desc->scrollTarget->hash();
            // Recorded whether or not the target is found below, so a missing target is not looked
            // for again until its key changes or the scroll view is new once more.
            now[s->id] = key;
            if (!scrollOwed(s->id, *s->desc, old)) continue;
            // The first view inside with that id.
            const Node* hit = nullptr;
            // A depth-first search that ends at the first match. The scroll view itself is left
            // out, as its own key may equal the target's, and so is whatever is shown in sheets
            // and popovers.
            std::function<void(const Node&)> look = [&](const Node& n) {
                if (hit) return;
                if (&n != s && n.desc->key && n.desc->key->hash() == key) {
                    hit = &n;
                    return;
                }
                n.forEachChild([&](const Node& c) {
                    if (!c.isPresentationRoot()) look(c);
                });
            };
            look(*s);
            if (hit) scrollRequests.push_back({s->id, hit->id});
        }
        scrollTargets = std::move(now);
    }
    std::unordered_map<NodeId, std::uint64_t> topKeys; // by view: its scroll-to-top key last built
    std::function<void(NodeId)> focusListener;

    // ---- lazy stacks: what the backends report of their scroll views, and the measured rows
    struct Viewport {
        // The visible stretch of a vertical scroll view as last reported. lazyRows also moves
        // offset ahead when it knows a scroll is about to happen.
        double offset = 0, length = 0;
    };
    std::unordered_map<NodeId, Viewport> viewports;                         // by vertical scroll view
    std::unordered_map<NodeId, std::shared_ptr<LazyMeasures>> lazyMeasures; // by lazy stack
    // The report is stored even without a tree or during a build, because the next build reads it
    // to choose rows. Only the check for missing rows is skipped then.
    void viewportChanged(NodeId scrollView, double offset, double length) {
        viewports[scrollView] = Viewport{offset, length};
        if (!tree || building) return;
        // Rebuilt only once the visible part comes within half the margin of what is not built,
        // so small scrolls build nothing.
        for (const Node* n : tree->lazyStacks) {
            const LazyStack& l = *n->lazy;
            if (l.scrollView != scrollView) continue;
            // Tests the visible part plus half a margin on either side, in the stack's own
            // coordinates. With a margin of 400, a stack top at 100, an offset of 1000 and a
            // length of 600, the visible part is 900 to 1500 and the test covers 700 to 1700.
            const double from = offset - l.measures->top - LazyStack::margin / 2;
            if (!l.covers(from, from + length + LazyStack::margin)) {
                needsRebuild();
                return;
            }
        }
    }

    // The node's focus binding, or null when the node, its hooks or the binding is missing. It
    // points into the node's description, so moveFocus copies the binding before an action that
    // may rebuild.
    static const Binding<bool>* focusBinding(const Node* n) {
        if (!n || !n->hooks() || !n->hooks()->focused) return nullptr;
        const Binding<bool>& b = *n->hooks()->focused;
        return b ? &b : nullptr;
    }
    // Every change of focus comes through here. The order is: store the new focus, end a key edit
    // on the view left, turn the old binding false, turn the new one true, tell the listener.
    void moveFocus(NodeId to) {
        const NodeId from = focusedId;
        if (from == to) return;
        // Set before any callback runs, so a binding or page that asks for the focus meanwhile
        // sees where it is going, and a repeated request for the same view returns at once.
        focusedId = to;
        if (keyEdit && keyEdit->slider == from) endKeyEdit();
        if (const Node* o = find(from))
            if (auto* b = focusBinding(o); b && b->get()) {
                auto binding = *b;
                perform(*o, [binding] { binding.set(false); });
            }
        // Looked up here and not earlier, because turning the old binding false runs page code
        // that may have rebuilt the tree. A binding already true is not set again, which would ask
        // for a needless rebuild.
        if (const Node* n = find(to))
            if (auto* b = focusBinding(n); b && !b->get()) {
                auto binding = *b;
                perform(*n, [binding] { binding.set(true); });
            }
        if (focusListener) {
            auto l = focusListener;
            l(to);
        }
    }
    // After a build: a focused view that went away loses the focus; a `.focused` binding that
    // is true takes it, one that turned false gives it up.
    void syncFocus() {
        NodeId want = find(focusedId) ? focusedId : 0;
        if (const Binding<bool>* wb = focusBinding(find(want)); wb && !wb->get()) want = 0; // its binding turned false
        // The first node in build order with a true binding takes the focus, even from a holder
        // whose own binding is still true. moveFocus then turns the old holder's binding false, so
        // the two do not keep taking it from each other.
        for (Node* n : tree->hooked) {
            const Binding<bool>* b = focusBinding(n);
            if (b && n->id != want && b->get()) {
                want = n->id; // a binding set true asks for the focus
                break;
            }
        }
        if (!find(focusedId)) focusedId = 0; // gone: nothing to tell its binding
        moveFocus(want);
    }

    std::function<void(const std::string&)> errorHandler;

    // The function given to state boxes. It holds the host weakly, since a box may live longer
    // than the host.
    std::function<void()> rebuildHook() {
        std::weak_ptr<Impl> w = weak_from_this();
        return [w] {
            if (auto s = w.lock()) s->needsRebuild();
        };
    }

    void warn(std::string message) {
        // Keeps the first 100 warnings and drops later ones, so a warning repeated on each build
        // can't fill memory.
        if (warnings.size() < 100) warnings.push_back(std::move(message));
    }

    // Asks for a rebuild soon. Requests are gathered: ten changes before the queue gets to run
    // post one piece of work and cause one build.
    void needsRebuild() {
        if (building) {
            warn("view state changed while the tree was being built (in body); the change shows with the next rebuild");
            return;
        }
        dirty = true;
        // Read before the early return below, so a change made with an animation counts even when
        // an earlier change has already posted the rebuild.
        if (const Animation* a = detail::currentAnimation()) pendingAnimation = *a;
        if (scheduled) return;
        scheduled = true;
        std::weak_ptr<Impl> w = weak_from_this();
        runtime::mainQueue().post([w] {
            if (auto s = w.lock()) {
                // Cleared before rebuilding, so a change made by a hook during commit can post the
                // next rebuild. If a direct rebuild() came first, dirty is false and nothing is
                // built again.
                s->scheduled = false;
                if (s->dirty) s->rebuild();
            }
        });
    }

    // The node with this id in the current tree, or null. The pointer is good until that tree is
    // replaced, so code that runs a callback should look the node up again afterwards.
    Node* find(NodeId id) const {
        if (!tree) return nullptr;
        auto it = tree->byId.find(id);
        return it == tree->byId.end() ? nullptr : it->second;
    }

    // Runs an action on behalf of a node. An empty action does nothing, which lets callers pass
    // optional callbacks without checking.
    void perform(const Node& node, const std::function<void()>& action) {
        if (!action) return;
        // The action may rebuild the tree that holds it (and the node), or end the host: it
        // runs from a copy of its own, with the view that built it and this host kept alive
        // until it returns.
        const std::function<void()> run = action;
        const std::shared_ptr<Impl> self = shared_from_this();
        auto previous = keepAlive;
        keepAlive = node.owner ? std::static_pointer_cast<void>(node.owner->view) : nullptr;
        // Puts the previous view back in a destructor, so it happens also when the action throws.
        struct Restore {
            Impl& s;
            std::shared_ptr<void> previous;
            ~Restore() { s.keepAlive = std::move(previous); }
        } restore{*this, std::move(previous)};
        run();
    }

    // A hook run after a build, with its view kept alive for what the hook opens.
    std::function<void()> withKeep(std::shared_ptr<View> keep, std::function<void()> f) {
        // The host is held weakly and the view strongly: the hook is skipped if the host ends
        // first, but the view it came from can't go away while the hook waits.
        std::weak_ptr<Impl> w = weak_from_this();
        return [w, keep = std::move(keep), f = std::move(f)] {
            auto s = w.lock();
            if (!s) return;
            auto previous = s->keepAlive;
            s->keepAlive = keep;
            struct Restore {
                Impl& s;
                std::shared_ptr<void> previous;
                ~Restore() { s.keepAlive = std::move(previous); }
            } restore{*s, std::move(previous)};
            f();
        };
    }

    void rebuild();
    // A body threw: the last good tree stays shown and the error is reported.
    void buildFailed(std::string what) {
        // Called before commit, so the shown tree, its timers and its tasks are untouched. The
        // failure is counted, kept as lastError until a build succeeds, added to the warnings, and
        // sent to the handler or else to stderr.
        ++failures;
        lastError = "building the views failed: " + what + (tree ? "; the last good views stay shown" : "");
        warn(*lastError);
        if (errorHandler) {
            auto handler = errorHandler;
            handler(*lastError);
        } else {
            std::fprintf(stderr, "viewkit: %s\n", lastError->c_str());
        }
    }
    void commit(std::unique_ptr<Tree> fresh);
    Patch diff(const Tree* old, Tree& fresh);
    void startHooks(Node& n, std::vector<std::function<void()>>& later);
    void startTimer(NodeId id, std::size_t i, double interval);
    void startTask(const Node& n, std::size_t i, std::vector<std::function<void()>>& later);
    void stopHooks(const Node& n);
    void trimHooks(const Node& o, const Node& n);
    void scheduleTimeline(NodeId id, double interval, std::optional<double> start);
    void syncAlerts();
    void alertAnswered(NodeId alertId, AlertResponse response);
    void syncSubscriptions();
    void dismissPresentation(NodeId rootId);
    void shutdown();
};

namespace {

class Builder;

// What a view's slots talk to while they are attached. It holds references to the scope and record
// in use by mount, so it must not be kept beyond that call.
class MountCtx final : public detail::MountContext {
  public:
    MountCtx(Host::Impl& host, StateRecord& record, const Scope& scope, Tree& tree, const View& view)
        : host_(host), record_(record), scope_(scope), tree_(tree), view_(view) {}

    // Gives the slot the box kept from earlier builds when one of the same type stands at this
    // index; that is how state survives a rebuild. Otherwise the fresh box is stored and returned.
    // The caller has to use the returned box, as fresh may have been passed over.
    std::shared_ptr<detail::BoxBase> adoptState(std::size_t index, std::shared_ptr<detail::BoxBase> fresh,
                                                const std::type_info& type) override {
        if (record_.boxes.size() <= index) {
            record_.boxes.resize(index + 1);
            record_.types.resize(index + 1, nullptr);
        }
        auto& slot = record_.boxes[index];
        if (slot && record_.types[index] && *record_.types[index] == type) return slot;
        // Just a newly adopted box needs this hook; a kept one got it when it was first stored.
        fresh->changed = host_.rebuildHook();
        slot = fresh;
        record_.types[index] = &type;
        return fresh;
    }

    // Searches from the innermost link outwards and from the last object of each patch to the
    // first, so the nearest and latest one wins. The presenter is answered before the search, so
    // an object in the environment can't replace it.
    void* environmentObject(const std::type_info& type) override {
        if (type == typeid(Presenter)) return &host_.presenter;
        for (const EnvLink* l = scope_.link; l; l = l->parent) {
            if (!l->patch) continue;
            const auto& objs = l->patch->objects;
            for (auto it = objs.rbegin(); it != objs.rend(); ++it)
                if (it->type == type) return it->object;
        }
        return nullptr;
    }

    // The same order of search as for objects, but here a link may also carry a single value
    // directly, as the dismiss action of a sheet does. Null means that no one set the key.
    const void* environmentValue(const void* key) override {
        for (const EnvLink* l = scope_.link; l; l = l->parent) {
            if (l->key == key) return l->value.get();
            if (!l->patch) continue;
            const auto& vals = l->patch->values;
            for (auto it = vals.rbegin(); it != vals.rend(); ++it)
                if (it->key == key) return it->value.get();
        }
        return nullptr;
    }

    const Resolved& resolved() override { return scope_.resolved; }
    // Noted in the tree being built, not subscribed at once. If the build throws, the list goes
    // with that tree and the subscriptions stay as they were.
    void observe(runtime::ObservableObject& object) override { tree_.observed.push_back(&object); }
    std::string viewName() override { return view_.name(); }

  private:
    Host::Impl& host_;
    StateRecord& record_;
    const Scope& scope_;
    Tree& tree_;
    const View& view_;
};

// Builds one tree by recursion. node() makes and registers a node and fills it according to its
// kind, list() does the children, mount() turns a component into its body, and presentations()
// adds sheets and popovers. The Tree it fills is not the host's current one; host_.tree is still
// the previous tree throughout.
class Builder {
  public:
    Builder(Host::Impl& host, Tree& tree) : host_(host), tree_(tree) {}

    std::unique_ptr<Node> node(const DescPtr& d, Node* parent, std::uint64_t salt, const Scope& scope, Node* owner,
                               std::uint32_t index) {
        auto n = std::make_unique<Node>();
        n->kind = d->kind;
        n->desc = d;
        n->parent = parent;
        n->index = index;
        // For a component the view type is part of the id. Two different component types that take
        // turns in one place therefore get different ids and do not inherit each other's state.
        const std::uint64_t kindTag =
            d->kind == Kind::component ? d->viewType : static_cast<std::uint64_t>(d->kind) + 1;
        if (d->key) salt = mix(mix(kKeySalt, d->key->hash()), salt);
        NodeId id = mix(mix(parent ? parent->id : kRootSeed, salt), kindTag);
        // A duplicate id is made unique with the first free number: three equal siblings get id,
        // mix(id, 1) and mix(id, 2). These depend on build order, so the state of duplicates
        // follows their order and not the item, hence the warning.
        if (tree_.byId.count(id)) {
            std::string what = d->key ? " (id \"" + d->key->text() + "\")" : std::string();
            host_.warn(std::string("two views share one identity under a ") +
                       kindName(parent ? parent->kind : Kind::empty) + what + "; give list items distinct ids");
            std::uint64_t k = 1;
            while (tree_.byId.count(mix(id, k))) ++k;
            id = mix(id, k);
        }
        n->id = id;
        // Registered before the children are built, so that a clash further down is noticed too.
        tree_.byId.emplace(id, n.get());

        Scope s = scope;
        // A node's own environment applies to the node itself as well as to what is inside it.
        if (d->env) s = apply(scope, *d->env);
        n->style = s.resolved;
        // The nearest component at or above this node. Its view is what must stay alive while an
        // action of the node runs.
        n->owner = d->kind == Kind::component ? n.get() : owner;
        Node* childOwner = n->owner;

        const Control* c = d->control.get();
        switch (d->kind) {
        case Kind::component: mount(*n, s); break;
        case Kind::vstack:
            if (d->lazy) lazyRows(*n, s, childOwner);
            else list(d->children, n.get(), n->children, 0, s, childOwner);
            break;
        case Kind::scrollView: {
            // Lazy stacks inside learn which scroll view they are in and which row it scrolls to.
            ScrollScope scope;
            if (d->axis == Axis::vertical) {
                scope.id = n->id;
                if (d->scrollTarget && host_.scrollOwed(n->id, *d, host_.tree.get()))
                    scope.wanted = d->scrollTarget->hash();
            }
            // Pushed for horizontal scroll views too, with id 0. A lazy stack directly inside one
            // then sees 0 and builds all its rows, and does not take an outer vertical scroll view
            // for its own.
            scrolls_.push_back(scope);
            list(d->children, n.get(), n->children, 0, s, childOwner);
            scrolls_.pop_back();
            if (d->scrollTarget) tree_.scrollers.push_back(n.get());
            break;
        }
        case Kind::hstack:
        case Kind::zstack:
        case Kind::layout: list(d->children, n.get(), n->children, 0, s, childOwner); break;
        case Kind::viewThatFits: {
            // All alternatives are built, and the layout reports through setChoice which one fits.
            // Until then the first is chosen.
            list(d->children, n.get(), n->children, 0, s, childOwner);
            auto it = host_.choices.find(n->id);
            n->chosen = it == host_.choices.end() ? 0 : it->second;
            // The remembered choice may come from a longer list: a stored 2 with just two
            // alternatives left falls back to 0.
            if (n->chosen < 0 || static_cast<std::size_t>(n->chosen) >= n->children.size()) n->chosen = 0;
            break;
        }
        case Kind::button: {
            if (s.resolved.buttonStyle) {
                // The style draws the whole button from its label and state. Since isPressed is
                // read at build time, setPressed has to ask for a rebuild for a press to show.
                ButtonStyleConfiguration config;
                config.label = d->label;
                config.isPressed = host_.pressed.count(n->id) > 0;
                config.isEnabled = s.resolved.enabled;
                config.role = c ? c->role : ButtonRole::none;
                config.controlSize = s.resolved.controlSize;
                config.colorScheme = s.resolved.colorScheme;
                Element body = s.resolved.buttonStyle->makeBody(config);
                // The style applies to this button, not to buttons inside its label.
                Scope inner = s;
                inner.resolved.buttonStyle = nullptr;
                n->label = node(descOf(body), n.get(), kLabelSalt, inner, childOwner, 0);
            } else if (d->label) {
                n->label = node(d->label, n.get(), kLabelSalt, s, childOwner, 0);
            }
            break;
        }
        case Kind::menu:
            if (d->label) n->label = node(d->label, n.get(), kLabelSalt, s, childOwner, 0);
            list(d->children, n.get(), n->children, 0, s, childOwner);
            break;
        case Kind::disclosure:
            n->expanded = c && c->boolValue ? c->boolValue.get() : false;
            if (d->label) n->label = node(d->label, n.get(), kLabelSalt, s, childOwner, 0);
            // While closed, the children are not built. Their ids are then missing from the tree
            // and commit drops their state, so reopening starts them afresh.
            if (n->expanded) list(d->children, n.get(), n->children, 0, s, childOwner);
            break;
        case Kind::toggle:
            n->on = c && c->boolValue ? c->boolValue.get() : false;
            if (d->label) n->label = node(d->label, n.get(), kLabelSalt, s, childOwner, 0);
            break;
        case Kind::link:
        case Kind::picker:
        case Kind::stepper:
            if (d->label) n->label = node(d->label, n.get(), kLabelSalt, s, childOwner, 0);
            if (d->kind == Kind::picker && c && c->selectedIndex) n->selectedIndex = c->selectedIndex();
            if (d->kind == Kind::stepper && c && c->number) n->number = c->number.get();
            break;
        case Kind::slider:
            if (c && c->number) n->number = c->number.get();
            break;
        case Kind::textField:
            if (c && c->text) n->textValue = c->text.get();
            break;
        case Kind::progress:
            if (c && c->progressValue) n->number = *c->progressValue;
            break;
        case Kind::geometry: {
            Size size{};
            auto it = host_.sizes.find(n->id);
            // The size comes from the last report to setSize, else from a fixed frame, else it is
            // zero by zero. The content must therefore cope with a zero size in its first build.
            if (it != host_.sizes.end()) size = it->second;
            else if (auto e = explicitSize(*d)) size = *e;
            if (c && c->geometry) n->children.push_back(node(c->geometry(size), n.get(), 0, s, childOwner, 0));
            break;
        }
        case Kind::timeline:
            // The content is built for the present time, and scheduleTimeline asks for later
            // rebuilds. The node is listed as hooked even without hooks, because startHooks is
            // what starts that schedule.
            if (c && c->timeline)
                n->children.push_back(node(c->timeline(runtime::clock().now()), n.get(), 0, s, childOwner, 0));
            tree_.hooked.push_back(n.get());
            break;
        default: break;
        }

        // Counts just the decorations that make a node, while the id uses the position in the full
        // list. For padding, background, overlay the two nodes get indices 0 and 1 but are salted
        // with 1 and 2.
        std::uint32_t decorationIndex = 0;
        for (std::size_t i = 0; i < d->decorations.size(); ++i) {
            const auto& dec = d->decorations[i];
            if ((dec.type == Decoration::Type::background || dec.type == Decoration::Type::overlay) && dec.content &&
                !dec.content->isEmpty())
                n->decorations.push_back(
                    node(dec.content, n.get(), mix(kDecorationSalt, i), s, childOwner, decorationIndex++));
        }

        if (d->hooks) {
            // A timeline node has been listed above already; listing it twice would run its hooks
            // twice.
            if (d->kind != Kind::timeline) tree_.hooked.push_back(n.get());
            presentations(*n, s, childOwner);
        }
        if (d->scrollTopKey) tree_.toppers.push_back(n.get());
        return n;
    }

    // Builds the items into out and flattens fragments: their children land directly in the
    // parent. The fragment's position or key stays in the ids, so in text, fragment of three,
    // text, the last text has id position 2 whatever the fragment holds, though its index in out
    // is 4.
    void list(const std::vector<DescPtr>& items, Node* parent, std::vector<std::unique_ptr<Node>>& out,
              std::uint64_t scopeSalt, const Scope& scope, Node* owner) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const DescPtr& d = items[i];
            // Skipped items still count in i. A view that comes after an empty one keeps its id,
            // and so its state, when the empty one turns into a real view.
            if (!d || d->kind == Kind::empty) continue;
            // With a key, the position is left out of the id: a row moved from third to first
            // place keeps its state and shows up as moved. Without one, state belongs to the place
            // in the list.
            const std::uint64_t salt = d->key ? mix(scopeSalt, mix(kKeySalt, d->key->hash())) : mix(scopeSalt, i);
            if (d->kind == Kind::fragment) {
                Scope s = d->env ? apply(scope, *d->env) : scope;
                list(d->children, parent, out, mix(salt, kFragmentSalt), s, owner);
                continue;
            }
            out.push_back(node(d, parent, salt, scope, owner, static_cast<std::uint32_t>(out.size())));
        }
    }

  private:
    struct ScrollScope {
        NodeId id = 0;                       // 0: not a vertical scroll view
        std::optional<std::uint64_t> wanted; // the row id it scrolls to after this build
    };

    // A lazy stack's rows: those within the margin of its scroll view's visible part (as the
    // backend last reported it), and the row the scroll view is about to scroll to.
    void lazyRows(Node& n, const Scope& s, Node* owner) {
        const Desc& d = *n.desc;
        const LazyRows& rows = *d.lazy;
        // Shared between builds and by the LazyStack of each node, so heights measured in one
        // build serve the next.
        auto& measures = host_.lazyMeasures[n.id];
        if (!measures) measures = std::make_shared<LazyMeasures>();
        auto stack = std::make_shared<LazyStack>();
        stack->measures = measures;
        stack->spacing = d.spacing.value_or(0);
        stack->estimate = rows.estimatedHeight;
        const std::size_t count = rows.keys.size();
        // Leaves room for rows that come and go. With 100 rows listed, the measures are trimmed
        // once there are more than 264 of them.
        if (measures->heights.size() > 2 * count + 64) {
            // Rows long gone from the list: keep only the measures of rows listed now.
            LazyMeasures kept;
            kept.top = measures->top;
            for (const Key& k : rows.keys)
                if (auto it = measures->heights.find(k.hash()); it != measures->heights.end())
                    kept.record(k.hash(), it->second);
            *measures = std::move(kept);
        }
        // Rows not measured yet count with the mean of the measured ones, or with the
        // description's estimate when there are none. Measured heights of 20, 30 and 40 make it
        // 30.
        const double fallback =
            measures->heights.empty() ? rows.estimatedHeight : measures->sum / double(measures->heights.size());
        stack->keys.reserve(count);
        stack->heights.reserve(count);
        for (const Key& k : rows.keys) {
            stack->keys.push_back(k.hash());
            auto it = measures->heights.find(k.hash());
            stack->heights.push_back(it == measures->heights.end() ? fallback : it->second);
        }
        std::vector<std::uint32_t> wanted;
        const ScrollScope* scope = scrolls_.empty() || scrolls_.back().id == 0 ? nullptr : &scrolls_.back();
        // Without a vertical scroll view directly around it there is no visible part to go by, so
        // all rows are built.
        if (!scope) {
            wanted.resize(count);
            for (std::size_t i = 0; i < count; ++i) wanted[i] = static_cast<std::uint32_t>(i);
        } else {
            stack->scrollView = scope->id;
            // Before the first report this entry is 0 and 0, which still builds the rows within
            // one margin of the scroll view's top.
            auto& vp = host_.viewports[scope->id];
            std::optional<std::size_t> target;
            if (scope->wanted)
                for (std::size_t i = 0; i < count && !target; ++i)
                    if (stack->keys[i] == *scope->wanted) target = i;
            if (target) {
                // The smallest scroll that shows the row, as the backend makes it after this build.
                const double y = measures->top + stack->offsetOf(*target);
                const double h = stack->heights[*target];
                // Moves the offset just far enough. With offset 100 and length 300, a row at 450
                // that is 50 high ends at 500, past 400, so the offset becomes 200; a row at 40
                // makes it 40. Without this the rows around the old position would be built and
                // the scroll would land on unbuilt ones.
                if (y < vp.offset) vp.offset = y;
                else if (y + h > vp.offset + vp.length) vp.offset = y + h - vp.length;
            }
            // From scroll view coordinates into those of the stack, one margin before the visible
            // part to one margin after it. The range that comes back includes first and excludes
            // last.
            const double from = vp.offset - measures->top - LazyStack::margin;
            const auto [first, last] = stack->rowsMeeting(from, from + vp.length + 2 * LazyStack::margin);
            for (std::size_t i = first; i < last; ++i) wanted.push_back(static_cast<std::uint32_t>(i));
            // The target row is built even outside the range, as syncScrolls needs a node to
            // scroll to. It is inserted in sorted place so the children stay in row order.
            if (target && (*target < first || *target >= last))
                wanted.insert(std::lower_bound(wanted.begin(), wanted.end(), static_cast<std::uint32_t>(*target)),
                              static_cast<std::uint32_t>(*target));
            tree_.lazyStacks.push_back(&n);
        }
        for (const std::uint32_t i : wanted) {
            DescPtr row = rows.build(i);
            if (!row || row->kind == Kind::empty) {
                // A row that builds to nothing is recorded with height 0, so that it takes no room
                // in later offsets. It gets no node and no entry in built.
                measures->record(stack->keys[i], 0);
                stack->heights[i] = 0;
                continue;
            }
            if (row->kind == Kind::fragment) {
                // Several views for one row: a stack of them.
                auto wrap = std::make_shared<Desc>();
                // The stack takes the spacing and alignment of the lazy stack, so the parts look
                // like rows of it, while each row still has exactly one node.
                wrap->kind = Kind::vstack;
                wrap->alignment = d.alignment;
                wrap->spacing = stack->spacing;
                wrap->children = row->children;
                wrap->key = row->key;
                row = std::move(wrap);
            }
            // The id comes from the row's key, so scrolling it out of a range and changing the
            // rows above do not alter it. The index is the row number, not the place among the
            // built children.
            n.children.push_back(node(row, &n, mix(kKeySalt, stack->keys[i]), s, owner, i));
            // Grows together with the children: built[j] is the row number of the j-th child.
            stack->built.push_back(i);
        }
        n.lazy = std::move(stack);
    }

    // Returns a copy of base with the patch laid over it; what the patch does not set is
    // inherited.
    Scope apply(const Scope& base, const EnvPatch& p) {
        Scope s = base;
        Resolved& r = s.resolved;
        if (p.font) r.font = *p.font;
        // After the whole font, so that a patch with both a font and a size, weight or design ends
        // up with the font so adjusted.
        if (p.fontSize) r.font.size = *p.fontSize;
        if (p.weight) r.font.weight = *p.weight;
        if (p.design) r.font.design = *p.design;
        if (p.monospacedDigit) r.font.monospacedDigit = true;
        if (p.italic) r.font.italic = true;
        if (p.foreground) r.foreground = p.foreground;
        if (p.tint) r.tint = p.tint;
        // This can turn enabled off but not on again, so everything inside a disabled view stays
        // disabled whatever an inner patch says.
        if (p.disabled) r.enabled = false;
        if (p.controlSize) r.controlSize = *p.controlSize;
        // A built-in style removes an inherited custom one, which would otherwise still draw the
        // button. A custom style in the same patch is applied after this and wins.
        if (p.builtinButtonStyle) {
            r.builtinButtonStyle = *p.builtinButtonStyle;
            r.buttonStyle = nullptr;
        }
        if (p.buttonStyle) r.buttonStyle = p.buttonStyle;
        if (p.toggleStyle) r.toggleStyle = *p.toggleStyle;
        if (p.pickerStyle) r.pickerStyle = *p.pickerStyle;
        if (p.textFieldStyle) r.textFieldStyle = *p.textFieldStyle;
        if (p.menuStyle) r.menuStyle = *p.menuStyle;
        if (p.progressStyle) r.progressStyle = *p.progressStyle;
        if (p.disclosureStyle) r.disclosureStyle = *p.disclosureStyle;
        if (p.labelsHidden) r.labelsHidden = *p.labelsHidden;
        if (p.menuIndicatorVisible) r.menuIndicatorVisible = *p.menuIndicatorVisible;
        if (p.lineLimitSet) {
            r.lineLimitMin = p.lineLimitMin;
            r.lineLimitMax = p.lineLimitMax;
        }
        if (p.multilineAlignment) r.multilineAlignment = *p.multilineAlignment;
        if (p.truncation) r.truncation = *p.truncation;
        if (p.textCase) r.textCase = *p.textCase;
        if (p.tracking) r.tracking = *p.tracking;
        if (p.strikethrough) r.strikethrough = *p.strikethrough;
        if (p.textSelectable) r.textSelectable = *p.textSelectable;
        if (p.colorScheme) r.colorScheme = *p.colorScheme;
        // A link is added only for patches with values or objects, which keeps lookups short. It
        // stores the address of the patch, so the patch must outlive the tree.
        if (!p.values.empty() || !p.objects.empty()) {
            tree_.links.push_back(EnvLink{base.link, &p, nullptr, nullptr});
            s.link = &tree_.links.back();
        }
        return s;
    }

    // Turns a component into its body. The slots are attached first, because body() reads state
    // and environment through them.
    void mount(Node& n, const Scope& s) {
        const Desc& d = *n.desc;
        std::shared_ptr<View> view = d.view;
        if (!view) return;
        // One view object used in two places needs two copies, since its slots can be attached to
        // the state of just one node at a time. Without a cloneView the same object is attached
        // anew.
        if (HostAccess::mountedElsewhere(*view, host_.pass, n.id) && d.cloneView) view = d.cloneView(*view);
        HostAccess::markMounted(*view, host_.pass, n.id);
        // Makes an empty record on first use. The reference stays valid while nested components
        // add theirs, because unordered_map does not move its elements.
        StateRecord& record = host_.states[n.id];
        MountCtx ctx(host_, record, s, tree_, *view);
        auto& slots = HostAccess::slots(*view);
        char* base = reinterpret_cast<char*>(view.get());
        // The slot's position is its index in the state record, so a view type must list its slots
        // in the same order in every build.
        for (std::size_t i = 0; i < slots.size(); ++i)
            reinterpret_cast<detail::SlotBase*>(base + slots[i])->attach(ctx, i);
        n.view = view;
        Element body = view->body();
        // The component is the owner of its body, so actions in there keep this view alive.
        if (!body.isEmpty()) n.children.push_back(node(body.ptr(), &n, 0, s, &n, 0));
    }

    // Builds the sheets and popovers that are shown now and notes the alerts. isPresented is asked
    // on each build, so a presentation closes simply by not being built again.
    void presentations(Node& n, const Scope& s, Node* owner) {
        const auto& specs = n.desc->hooks->presentations;
        for (std::size_t k = 0; k < specs.size(); ++k) {
            const PresentationSpec& spec = specs[k];
            if (!spec.isPresented || !spec.isPresented()) continue;
            const std::uint64_t kindSalt = mix(kPresentationSalt, static_cast<std::uint64_t>(spec.type));
            if (spec.type == PresentationSpec::Type::alert || spec.type == PresentationSpec::Type::confirmationDialog) {
                // Alerts are not drawn from nodes. syncAlerts passes them to the presenter after
                // the build, using this id to tell whether one is already up.
                tree_.alerts.push_back({mix(mix(n.id, kindSalt), k), &n, static_cast<int>(k)});
                continue;
            }
            std::optional<Key> item = spec.itemKey ? spec.itemKey() : std::nullopt;
            DescPtr content = spec.content ? spec.content() : nullptr;
            if (!content) continue;
            auto root = std::make_unique<Node>();
            root->kind = spec.type == PresentationSpec::Type::popover ? Kind::popover : Kind::sheet;
            // A shared, bare description for the root node, which is put together here and not by
            // node(). Sharing it also makes the pointer comparison in sameContent succeed on each
            // rebuild.
            static const DescPtr sheetDesc = [] {
                auto d = std::make_shared<Desc>();
                d->kind = Kind::sheet;
                return d;
            }();
            static const DescPtr popoverDesc = [] {
                auto d = std::make_shared<Desc>();
                d->kind = Kind::popover;
                return d;
            }();
            root->desc = root->kind == Kind::popover ? popoverDesc : sheetDesc;
            root->parent = &n;
            root->presenter = &n;
            root->presentationIndex = static_cast<int>(k);
            // The item is part of the id. Showing another item therefore counts as one sheet
            // closing, with its onDismiss, and a new one opening with fresh state.
            root->id = mix(mix(mix(n.id, kindSalt), k), item ? item->hash() : 0);
            root->owner = owner;
            root->style = s.resolved;
            auto order = host_.openOrder.find(root->id);
            if (order == host_.openOrder.end()) order = host_.openOrder.emplace(root->id, ++host_.openCounter).first;
            root->openOrder = order->second;
            tree_.byId.emplace(root->id, root.get());
            tree_.presentations.push_back(root.get());

            std::weak_ptr<Host::Impl> w = host_.weak_from_this();
            const NodeId rootId = root->id;
            // Puts a dismiss action for just this presentation into the environment of its
            // content. As the innermost link wins, a view in a sheet opened from another sheet
            // closes the inner one.
            tree_.links.push_back(EnvLink{s.link, nullptr, &env::dismiss,
                                          std::make_shared<const DismissAction>(DismissAction([w, rootId] {
                                              if (auto h = w.lock()) h->dismissPresentation(rootId);
                                          }))});
            Scope inner = s;
            inner.link = &tree_.links.back();
            // A sheet or popover is not inside the scroll view of the view presenting it.
            auto scrolls = std::exchange(scrolls_, {});
            root->children.push_back(node(content, root.get(), 0, inner, owner, 0));
            scrolls_ = std::move(scrolls);
            n.presented.push_back(std::move(root));
        }
    }

    Host::Impl& host_;
    Tree& tree_;
    std::vector<ScrollScope> scrolls_; // the scroll views being built, innermost last
};

} // namespace

// Builds now, without waiting for the queue. All work goes into a separate tree, so a body that
// throws leaves the shown one as it was.
void Host::Impl::rebuild() {
    if (building) {
        warn("rebuild() was called while the tree was being built");
        return;
    }
    if (!rootDesc) return;
    // Cleared before the build and not after it, so changes made by hooks during commit count as
    // new ones.
    dirty = false;
    building = true;
    ++pass;
    auto fresh = std::make_unique<Tree>();
    try {
        Builder b(*this, *fresh);
        fresh->links.push_back(EnvLink{nullptr, &basePatch, nullptr, nullptr});
        Scope root;
        root.resolved.colorScheme = scheme;
        root.link = &fresh->links.back();
        // An empty root leaves the tree without nodes. It is still committed, which removes
        // whatever was shown before.
        if (!rootDesc->isEmpty() && rootDesc->kind != Kind::fragment) {
            fresh->root = b.node(rootDesc, nullptr, 0, root, nullptr, 0);
        } else if (rootDesc->kind == Kind::fragment) {
            // A group at the root: wrap it in a vertical stack.
            auto stack = std::make_shared<Desc>();
            stack->kind = Kind::vstack;
            stack->children = rootDesc->children;
            fresh->root = b.node(stack, nullptr, 0, root, nullptr, 0);
        }
    } catch (const std::exception& e) {
        // Must be reset on each way out; while it is set, needsRebuild turns all requests away.
        building = false;
        buildFailed(e.what());
        return;
    } catch (...) {
        building = false;
        buildFailed("an unknown exception");
        return;
    }
    // Off before commit, because the hooks and bindings that run there may change state and need a
    // rebuild.
    building = false;
    ++builds;
    lastError.reset();
    commit(std::move(fresh));
}

// Sorts the nodes into inserted, updated, kept and moved, and lists the ids that went. Nodes match
// by id and kind. The pointers point into the fresh tree, so a patch is usable just as long as
// that tree.
Patch Host::Impl::diff(const Tree* old, Tree& fresh) {
    Patch p;
    if (fresh.root) {
        walk(*fresh.root, [&](Node& n) {
            const Node* o = nullptr;
            if (old) {
                auto it = old->byId.find(n.id);
                if (it != old->byId.end() && it->second->kind == n.kind) o = it->second;
            }
            if (!o) {
                p.inserted.push_back(&n);
                return;
            }
            if (sameContent(*o, n)) ++p.kept;
            else p.updated.push_back(&n);
            // Moving is independent of updating: a node with the same content under another parent
            // or at another index counts as kept and is also listed as moved.
            const NodeId op = o->parent ? o->parent->id : 0;
            const NodeId np = n.parent ? n.parent->id : 0;
            if (op != np || o->index != n.index) p.moved.push_back(&n);
        });
    }
    if (old && old->root) {
        walk(*old->root, [&](Node& o) {
            auto it = fresh.byId.find(o.id);
            if (it == fresh.byId.end() || it->second->kind != o.kind) p.removed.push_back(o.id);
        });
    }
    return p;
}

// Stops everything that runs for a node which is going away, found by its id and the positions in
// its hooks.
void Host::Impl::stopHooks(const Node& n) {
    const Hooks* h = n.hooks();
    if (h) {
        for (std::size_t i = 0; i < h->timers.size(); ++i) {
            auto it = timers.find(hookKey(n.id, 1, i));
            if (it != timers.end()) {
                it->second.cancel();
                timers.erase(it);
            }
        }
        for (std::size_t i = 0; i < h->tasks.size(); ++i) {
            auto it = tasks.find(hookKey(n.id, 2, i));
            if (it != tasks.end()) {
                // The record is erased before cancel is called, so a task that reports its end
                // while being cancelled finds nothing to change.
                auto cancel = std::move(it->second.cancel);
                tasks.erase(it);
                if (cancel) cancel();
            }
        }
        for (std::size_t i = 0; i < h->changes.size(); ++i) changeValues.erase(hookKey(n.id, 3, i));
    }
    // Outside the hooks check, as a timeline needs no hooks to have a schedule.
    auto t = timelines.find(n.id);
    if (t != timelines.end()) {
        t->second.cancel();
        timelines.erase(t);
    }
}

void Host::Impl::trimHooks(const Node& o, const Node& n) {
    // Timers, jobs and change hooks the new description no longer has stop now.
    const Hooks* oh = o.hooks();
    if (!oh) return;
    const Hooks* h = n.hooks();
    // Starts where the new list ends. With three timers before and one now, those at 1 and 2 stop
    // here, while commit decides whether the one at 0 goes on.
    for (std::size_t i = h ? h->timers.size() : 0; i < oh->timers.size(); ++i) {
        auto it = timers.find(hookKey(o.id, 1, i));
        if (it != timers.end()) {
            it->second.cancel();
            timers.erase(it);
        }
    }
    for (std::size_t i = h ? h->tasks.size() : 0; i < oh->tasks.size(); ++i) {
        auto it = tasks.find(hookKey(o.id, 2, i));
        if (it != tasks.end()) {
            auto cancel = std::move(it->second.cancel);
            tasks.erase(it);
            if (cancel) cancel();
        }
    }
    for (std::size_t i = h ? h->changes.size() : 0; i < oh->changes.size(); ++i)
        changeValues.erase(hookKey(o.id, 3, i));
}

// Arms the next rebuild of a timeline. Given a start, ticks fall on start plus whole intervals:
// with start 10, interval 5 and now 12, k is 1, the next tick is 15 and the delay 3. The interval
// must be above zero, as it is divided by.
void Host::Impl::scheduleTimeline(NodeId id, double interval, std::optional<double> start) {
    const double now = runtime::clock().now();
    double delay = interval;
    if (start) {
        const double k = std::ceil((now - *start) / interval);
        double next = *start + k * interval;
        // Exactly on a tick, the next one is meant: at 15 the result would be 15 again with a
        // delay of 0, so it becomes 20. The small tolerance takes up rounding.
        if (next <= now + 1e-9) next += interval;
        delay = next - now;
    }
    std::weak_ptr<Impl> w = weak_from_this();
    timelines[id] = runtime::mainQueue().postAfter(runtime::seconds(delay), [w, id, interval, start] {
        auto s = w.lock();
        if (!s) return;
        // stopHooks erases the entry, so a call that comes through late does not start the
        // schedule again.
        if (!s->timelines.count(id)) return;
        s->needsRebuild();
        s->scheduleTimeline(id, interval, start);
    });
}

// Starts (or restarts) the i-th timer of node id: each tick performs the timer's action as the
// node holds it then.
void Host::Impl::startTimer(NodeId id, std::size_t i, double interval) {
    std::weak_ptr<Impl> w = weak_from_this();
    timers[hookKey(id, 1, i)] = runtime::repeatEvery(runtime::mainQueue(), runtime::seconds(interval), [w, id, i] {
        auto s = w.lock();
        if (!s) return;
        // Looked up at each tick, so the timer runs the action of the latest build and skips nodes
        // or timers that are gone.
        Node* node = s->find(id);
        if (!node || !node->hooks() || i >= node->hooks()->timers.size()) return;
        auto action = node->hooks()->timers[i].action;
        s->perform(*node, action);
    });
}

// Records the i-th task of n as a new generation and queues its start on later; a record gone
// or replaced before then keeps it from starting.
void Host::Impl::startTask(const Node& n, std::size_t i, std::vector<std::function<void()>>& later) {
    const Hooks* h = n.hooks();
    const auto key = hookKey(n.id, 2, i);
    const auto gen = ++taskGeneration;
    TaskStarter start = h->tasks[i].start;
    // Recorded before the start so that the next commit knows of the task; until it runs there is
    // nothing to cancel.
    tasks[key] = TaskRecord{nullptr, h->tasks[i].id, gen};
    std::shared_ptr<View> keep = n.owner ? n.owner->view : nullptr;
    std::weak_ptr<Impl> w = weak_from_this();
    later.push_back([w, key, gen, start, keep] {
        auto s = w.lock();
        if (!s) return;
        auto it = s->tasks.find(key);
        if (it == s->tasks.end() || it->second.generation != gen) return; // gone before it started
        auto cancel = start([w, key, gen, keep] {
            if (auto s2 = w.lock()) {
                // Finished: keep the record (its id decides restarts) but nothing to cancel.
                auto found = s2->tasks.find(key);
                if (found != s2->tasks.end() && found->second.generation == gen) found->second.cancel = nullptr;
            }
        });
        // Looked up again, since starting may have run code that replaced or removed the record.
        // In that case the task just started belongs to no one and is cancelled at once.
        auto again = s->tasks.find(key);
        if (again != s->tasks.end() && again->second.generation == gen) again->second.cancel = std::move(cancel);
        else if (cancel) cancel();
    });
}

// For nodes that are new in this build. Timers and the timeline are armed right away, while
// onAppear and tasks wait in later until the new tree is in place.
void Host::Impl::startHooks(Node& n, std::vector<std::function<void()>>& later) {
    std::shared_ptr<View> keep = n.owner ? n.owner->view : nullptr;
    if (n.kind == Kind::timeline && n.control())
        scheduleTimeline(n.id, n.control()->interval, n.control()->timelineStart);
    const Hooks* h = n.hooks();
    if (!h) return;
    for (const auto& f : h->onAppear)
        if (f) later.push_back(withKeep(keep, f));
    for (std::size_t i = 0; i < h->timers.size(); ++i) startTimer(n.id, i, h->timers[i].interval);
    for (std::size_t i = 0; i < h->tasks.size(); ++i) startTask(n, i, later);
}

// Makes a finished build the current tree. The order matters: compare while both trees exist, stop
// what went, start or restart what is new, swap, bring the dependent parts up to date, and run
// page hooks last, when they can find the new nodes and open things on them.
void Host::Impl::commit(std::unique_ptr<Tree> fresh) {
    // From here until the new tree is set, find() returns null.
    std::unique_ptr<Tree> old = std::move(tree);
    Patch patch = diff(old.get(), *fresh);
    std::vector<std::function<void()>> later;

    auto stays = [&](const Node& o) {
        auto it = fresh->byId.find(o.id);
        return it != fresh->byId.end() && it->second->kind == o.kind;
    };

    if (old) {
        for (Node* n : old->hooked) {
            if (stays(*n)) {
                trimHooks(*n, *fresh->byId.at(n->id));
                continue;
            }
            stopHooks(*n);
            if (const Hooks* h = n->hooks()) {
                std::shared_ptr<View> keep = n->owner ? n->owner->view : nullptr;
                for (const auto& f : h->onDisappear)
                    if (f) later.push_back(withKeep(keep, f));
            }
        }
        for (Node* p : old->presentations) {
            if (stays(*p)) continue;
            // Forgotten on closing, so the same sheet opened again gets a new number and goes on
            // top.
            openOrder.erase(p->id);
            const PresentationSpec* spec = p->presentation();
            if (spec && spec->onDismiss) {
                std::shared_ptr<View> keep = p->owner ? p->owner->view : nullptr;
                auto f = spec->onDismiss;
                later.push_back(withKeep(keep, f));
            }
        }
    }
    // State ends with its view: a component missing from one build starts from fresh state when it
    // returns.
    for (auto it = states.begin(); it != states.end();) {
        if (!fresh->byId.count(it->first)) it = states.erase(it);
        else ++it;
    }
    for (auto it = pressed.begin(); it != pressed.end();) {
        if (!fresh->byId.count(*it)) it = pressed.erase(it);
        else ++it;
    }
    std::erase_if(lazyMeasures, [&](const auto& m) { return !fresh->byId.count(m.first); });
    std::erase_if(viewports, [&](const auto& v) { return !fresh->byId.count(v.first); });

    for (Node* n : fresh->hooked) {
        const Node* o = nullptr;
        if (old) {
            auto it = old->byId.find(n->id);
            if (it != old->byId.end() && it->second->kind == n->kind) o = it->second;
        }
        if (!o) {
            startHooks(*n, later);
        } else if (const Hooks* h = n->hooks()) {
            // Jobs with an id restart when the id changes.
            for (std::size_t i = 0; i < h->tasks.size(); ++i) {
                const auto key = hookKey(n->id, 2, i);
                auto it = tasks.find(key);
                const bool running = it != tasks.end();
                // The same id means leave it alone, even if the task has finished. Two tasks
                // without an id compare equal too, so such a task runs once for as long as its
                // view stays.
                if (running && it->second.key == h->tasks[i].id) continue;
                if (running) {
                    auto cancel = std::move(it->second.cancel);
                    tasks.erase(it);
                    if (cancel) cancel();
                }
                startTask(*n, i, later);
            }
            // Timers keep running; a changed interval restarts the timer.
            const Hooks* oh = o->hooks();
            for (std::size_t i = 0; i < h->timers.size(); ++i) {
                const bool same = oh && i < oh->timers.size() && oh->timers[i].interval == h->timers[i].interval;
                // A timer that goes on needs no new action here, because each tick reads it from
                // the current node.
                if (same && timers.count(hookKey(n->id, 1, i))) continue;
                auto it = timers.find(hookKey(n->id, 1, i));
                if (it != timers.end()) it->second.cancel();
                startTimer(n->id, i, h->timers[i].interval);
            }
        }
        if (const Hooks* h = n->hooks()) {
            std::shared_ptr<View> keep = n->owner ? n->owner->view : nullptr;
            for (std::size_t i = 0; i < h->changes.size(); ++i) {
                const ChangeSpec& c = h->changes[i];
                auto& stored = changeValues[hookKey(n->id, 3, i)];
                // The first sight of a value is stored but does not run the action, so a change
                // hook reports changes and not the start. Afterwards the new value is stored in
                // any case.
                if (o && stored && c.equal && !c.equal(stored.get(), c.value.get()) && c.action) {
                    auto action = c.action;
                    // Both values are held by the queued hook, as the stored one is overwritten
                    // below, before the hook runs.
                    auto previous = stored;
                    auto current = c.value;
                    later.push_back(
                        withKeep(keep, [action, previous, current] { action(previous.get(), current.get()); }));
                }
                stored = c.value;
            }
        }
    }

    // Set before the sync steps, which read the new tree through this member and find().
    tree = std::move(fresh);
    syncAnimations(old.get());
    syncScrolls(old.get());
    syncFocus();
    syncAlerts();
    syncSubscriptions();
    // Stored first, so a listener that asks for lastPatch() gets the one it is being told about.
    lastPatch = std::move(patch);
    if (listener) listener(lastPatch);
    for (auto& f : later) f();
    // `old` (and the views it holds) goes away here, after its hooks ran.
}

// Brings the presenter's alerts in line with the tree: those already up get their button states,
// those no longer asked for are closed, and new ones are shown last, so an old alert is gone
// before its successor appears.
void Host::Impl::syncAlerts() {
    std::unordered_set<NodeId> present;
    std::vector<AlertRef> toShow;
    auto enabledOf = [](const AlertRef& a) {
        const PresentationSpec& spec = a.presenter->desc->hooks->presentations[static_cast<std::size_t>(a.index)];
        std::vector<bool> flags;
        for (const auto& b : spec.buttons) flags.push_back(b.enabled);
        return flags;
    };
    for (const auto& a : tree->alerts) {
        present.insert(a.id);
        auto shown = shownAlerts.find(a.id);
        if (shown == shownAlerts.end()) {
            toShow.push_back(a);
            continue;
        }
        // An alert already up keeps its buttons; only their enabled state follows the view.
        auto flags = enabledOf(a);
        // The flags go by position, so they are passed on only when the number of buttons is still
        // the one the alert was shown with.
        if (flags != shown->second.enabled && flags.size() == shown->second.enabled.size()) {
            shown->second.enabled = flags;
            if (shown->second.token) presenter.setAlertButtonsEnabled(shown->second.token, flags);
        }
    }
    for (auto it = shownAlerts.begin(); it != shownAlerts.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        const auto token = it->second.token;
        // Erased before the presenter is called, so an answer it reports while closing the alert
        // finds no record and runs no button.
        it = shownAlerts.erase(it);
        if (token) presenter.dismissAlert(token);
    }
    for (const auto& a : toShow) {
        const PresentationSpec& spec = a.presenter->desc->hooks->presentations[static_cast<std::size_t>(a.index)];
        AlertRequest req;
        req.messageText = spec.title;
        req.informativeText = spec.message;
        req.kind = spec.type == PresentationSpec::Type::confirmationDialog ? AlertRequest::Kind::confirmationDialog
                                                                           : AlertRequest::Kind::alert;
        for (const auto& b : spec.buttons) {
            AlertButton shownButton(b.title, b.role, b.keyEquivalent);
            shownButton.enabled = b.enabled;
            req.buttons.push_back(std::move(shownButton));
        }
        // Recorded before presenting, because the answer may arrive before presentAlert returns.
        // alertAnswered then erases the record, and the lookup below finds no place for the token.
        shownAlerts[a.id] = ShownAlert{0, a.presenter->id, a.index, enabledOf(a)};
        std::weak_ptr<Impl> w = weak_from_this();
        const NodeId aid = a.id;
        const auto token = presenter.presentAlert(std::move(req), [w, aid](AlertResponse r) {
            if (auto s = w.lock()) s->alertAnswered(aid, r);
        });
        auto it = shownAlerts.find(aid);
        if (it != shownAlerts.end()) it->second.token = token;
    }
}

// Handles the answer to an alert: its record goes, the spec's dismiss runs, and then the chosen
// button's action. Dismissing first lets the action open another presentation without having it
// closed again. An alert answered already, or closed by a rebuild, is ignored.
void Host::Impl::alertAnswered(NodeId alertId, AlertResponse response) {
    auto it = shownAlerts.find(alertId);
    if (it == shownAlerts.end()) return;
    const ShownAlert rec = it->second;
    shownAlerts.erase(it);
    Node* p = find(rec.presenterId);
    if (!p || !p->hooks() || static_cast<std::size_t>(rec.index) >= p->hooks()->presentations.size()) return;
    const PresentationSpec& spec = p->hooks()->presentations[static_cast<std::size_t>(rec.index)];
    auto dismiss = spec.dismiss;
    std::function<void()> action;
    // Buttons count from alertFirstButton: a response one above it is index 1, the second button.
    // A response outside the list just dismisses.
    const int index = response - alertFirstButton;
    // A disabled button never acts, whatever the presenter reports.
    if (index >= 0 && static_cast<std::size_t>(index) < spec.buttons.size() &&
        spec.buttons[static_cast<std::size_t>(index)].enabled)
        action = spec.buttons[static_cast<std::size_t>(index)].action;
    perform(*p, dismiss);
    perform(*p, action);
    needsRebuild();
}

void Host::Impl::syncSubscriptions() {
    // A set, as several views may observe the same object and one subscription is enough.
    std::unordered_set<runtime::ObservableObject*> wanted(tree->observed.begin(), tree->observed.end());
    for (auto it = subscriptions.begin(); it != subscriptions.end();) {
        if (!wanted.count(it->first)) it = subscriptions.erase(it);
        else ++it;
    }
    std::weak_ptr<Impl> w = weak_from_this();
    for (auto* o : wanted) {
        // Objects observed before keep their connection, so no change is missed between two
        // builds.
        if (subscriptions.count(o)) continue;
        subscriptions.emplace(o, o->objectChanged.connect([w] {
            if (auto s = w.lock()) s->needsRebuild();
        }));
    }
}

// Asks for a sheet or popover to close. It does not take the node out itself: the spec's dismiss
// changes the page's state, and the next build leaves the sheet out. Ids that are gone, or that
// are not of a presentation root, are ignored.
void Host::Impl::dismissPresentation(NodeId rootId) {
    Node* r = find(rootId);
    if (!r || !r->presenter) return;
    const PresentationSpec* spec = r->presentation();
    if (spec && spec->dismiss) {
        auto f = spec->dismiss;
        perform(*r->presenter, f);
    }
    needsRebuild();
}

// Ends everything that could still call back into the host. Node hooks such as onDisappear do not
// run here.
void Host::Impl::shutdown() {
    // An edit under way ends unheard: its page may be going too.
    if (keyEdit) keyEdit->pause.cancel();
    keyEdit.reset();
    for (auto& [k, t] : timers) t.cancel();
    timers.clear();
    for (auto& [k, t] : timelines) t.cancel();
    timelines.clear();
    frameTimer.cancel();
    tracks.clear();
    // Emptied before cancelling, so a task that reports its end from inside cancel finds no record
    // to touch.
    auto running = std::move(tasks);
    tasks.clear();
    for (auto& [k, t] : running)
        if (t.cancel) t.cancel();
    for (auto& [id, a] : shownAlerts)
        if (a.token) presenter.dismissAlert(a.token);
    shownAlerts.clear();
    subscriptions.clear();
}

// ---- Host

namespace {
// Every host alive, for the keyboard edits a way out of the app ends first (main thread).
std::vector<std::weak_ptr<Host::Impl>>& liveHosts() {
    static std::vector<std::weak_ptr<Host::Impl>> hosts;
    return hosts;
}
} // namespace

Host::Host(Presenter& presenter) : impl_(std::make_shared<Impl>(presenter)) {
    liveHosts().push_back(impl_);
    // The presenter is held by plain pointer here and by reference in Impl, so it must outlive the
    // host.
    Presenter* p = &presenter;
    impl_->basePatch.values.push_back({&env::openURL, std::make_shared<const OpenURLAction>(OpenURLAction(
                                                          [p](const std::string& url) { p->openURL(url); }))});
    auto desktop = presenter.desktop();
    // A presenter without a desktop gets a default one, so views find a non-null desktop in the
    // environment.
    if (!desktop) desktop = std::make_shared<Desktop>();
    impl_->basePatch.values.push_back(
        {&env::desktop, std::make_shared<const std::shared_ptr<Desktop>>(std::move(desktop))});
}

// Takes this host off the list, along with entries that have expired. The tree goes after
// shutdown, when no timer or task is left that needs its nodes.
Host::~Host() {
    std::erase_if(liveHosts(), [this](const std::weak_ptr<Impl>& h) { return h.expired() || h.lock() == impl_; });
    impl_->shutdown();
    // Views and hooks still referenced by queued work see the host gone through their weak refs.
    impl_->tree.reset();
}

// Before the first build this just stores the description, and the owner has to call rebuild().
// Once there is a tree, a rebuild is scheduled. The other setters below follow the same rule.
void Host::setRoot(Element root) {
    impl_->rootDesc = descOf(root);
    if (impl_->tree) setNeedsRebuild();
}

void Host::addEnvironmentObject(EnvObject object) {
    // Lookup runs from the last object to the first, so a second object of the same type hides the
    // first.
    impl_->basePatch.objects.push_back(std::move(object));
    if (impl_->tree) setNeedsRebuild();
}

void Host::setColorScheme(ColorScheme scheme) {
    impl_->scheme = scheme;
    if (impl_->tree) setNeedsRebuild();
}

ColorScheme Host::colorScheme() const { return impl_->scheme; }
void Host::rebuild() { impl_->rebuild(); }
void Host::setNeedsRebuild() { impl_->needsRebuild(); }
bool Host::rebuildPending() const { return impl_->dirty; }
bool Host::hasTree() const { return impl_->tree != nullptr; }
const Node* Host::root() const { return impl_->tree ? impl_->tree->root.get() : nullptr; }
const Node* Host::node(NodeId id) const { return impl_->find(id); }

// Oldest first, by the order in which they opened, so the last one is the topmost. The tree lists
// them in build order, which can differ.
std::vector<const Node*> Host::presentations() const {
    std::vector<const Node*> out;
    if (!impl_->tree) return out;
    for (auto* p : impl_->tree->presentations) out.push_back(p);
    std::stable_sort(out.begin(), out.end(), [](const Node* a, const Node* b) { return a->openOrder < b->openOrder; });
    return out;
}

void Host::perform(const Node& node, const std::function<void()>& action) { impl_->perform(node, action); }
std::shared_ptr<void> Host::actionKeepAlive() const { return impl_->keepAlive; }
void Host::dismissPresentation(NodeId id) { impl_->dismissPresentation(id); }

void Host::setPressed(NodeId id, bool pressed) {
    // A repeated report of the same state changes nothing and asks for no rebuild.
    const bool changed = pressed ? impl_->pressed.insert(id).second : impl_->pressed.erase(id) > 0;
    if (changed) setNeedsRebuild();
}

void Host::setSize(NodeId id, Size size) {
    auto it = impl_->sizes.find(id);
    // An unchanged size ends here. This is what stops the round of layout reporting a size, the
    // rebuild it causes, and the next layout.
    if (it != impl_->sizes.end() && it->second == size) return;
    impl_->sizes[id] = size;
    const Node* n = node(id);
    // Sizes are kept for all nodes that report one, but just a geometry reader builds its content
    // from it.
    if (n && (n->kind == Kind::geometry)) setNeedsRebuild();
}

Size Host::sizeOf(NodeId id) const {
    // The reported size goes before the one fixed by a frame; a node with neither is zero by zero.
    auto it = impl_->sizes.find(id);
    if (it != impl_->sizes.end()) return it->second;
    if (const Node* n = node(id))
        if (auto e = explicitSize(*n->desc)) return *e;
    return {};
}

void Host::setChoice(NodeId id, int index) {
    auto it = impl_->choices.find(id);
    // As with sizes, an unchanged choice must not cause a rebuild, or layout and build would go on
    // in turns.
    if (it != impl_->choices.end() && it->second == index) return;
    impl_->choices[id] = index;
    setNeedsRebuild();
}

void Host::setPatchListener(std::function<void(const Patch&)> listener) { impl_->listener = std::move(listener); }
const Patch& Host::lastPatch() const { return impl_->lastPatch; }
std::uint64_t Host::buildCount() const { return impl_->builds; }
const std::vector<std::string>& Host::warnings() const { return impl_->warnings; }
Presenter& Host::presenter() { return impl_->presenter; }
// The first number of the decoration alone: the opacity, the scale across or the offset in x. An
// index past the list gives 1, which leaves an opacity or scale as it is.
double Host::presentedValue(const Node& n, std::size_t decorationIndex) const {
    if (decorationIndex >= n.desc->decorations.size()) return 1;
    return impl_->presented(n, decorationIndex, runtime::clock().now()).a;
}
Point Host::presentedOffset(const Node& n) const {
    // Several offsets on one view add up: (10, 0) and (5, 3) move it by (15, 3), each at its own
    // point of its animation.
    Point sum{};
    const double now = runtime::clock().now();
    for (std::size_t i = 0; i < n.desc->decorations.size(); ++i)
        if (n.desc->decorations[i].type == Decoration::Type::offset) {
            const auto p = impl_->presented(n, i, now);
            sum.x += p.a;
            sum.y += p.b;
        }
    return sum;
}
Host::PresentedScale Host::presentedScale(const Node& n) const {
    PresentedScale s;
    // Read once, so all decorations are shown at the same moment. Scales multiply, and two of 0.5
    // contribute a factor of 0.25.
    const double now = runtime::clock().now();
    for (std::size_t i = 0; i < n.desc->decorations.size(); ++i) {
        const Decoration& d = n.desc->decorations[i];
        if (d.type != Decoration::Type::scale) continue;
        const auto p = impl_->presented(n, i, now);
        s.x *= p.a;
        s.y *= p.b;
        s.anchor = d.anchor; // the last one's anchor
    }
    return s;
}
bool Host::isAnimating() const { return !impl_->tracks.empty(); }
bool Host::isAnimating(NodeId id) const { return impl_->tracks.count(id) > 0; }
void Host::setAnimationFrameListener(std::function<void()> listener) { impl_->frameListener = std::move(listener); }
void Host::setReduceMotion(bool on) {
    auto& values = impl_->basePatch.values;
    // The old entry is removed first, so switching back and forth does not pile up values in the
    // base patch.
    std::erase_if(values, [](const EnvValue& v) { return v.key == &env::reduceMotion; });
    values.push_back({&env::reduceMotion, std::make_shared<const bool>(on)});
    // Motion reduced from now on: what is moving is shown where it is going, at once.
    if (on && !impl_->tracks.empty()) {
        impl_->tracks.clear();
        // The frame timer would tell the listener later, but views must be redrawn at their final
        // values now.
        if (impl_->frameListener) impl_->frameListener();
    }
    if (impl_->tree) setNeedsRebuild();
}

// Hands over the requests and leaves the list empty, so each is carried out once.
std::vector<Host::ScrollRequest> Host::takeScrollRequests() { return std::exchange(impl_->scrollRequests, {}); }
void Host::setScrollViewport(NodeId scrollView, double offset, double length) {
    impl_->viewportChanged(scrollView, offset, length);
}

// Checks the tree, because the focused view may be missing from it; 0 means no focus.
NodeId Host::focusedNode() const { return impl_->find(impl_->focusedId) ? impl_->focusedId : 0; }
// An id that is not in the tree takes the focus away from whoever has it.
void Host::focus(NodeId id) { impl_->moveFocus(impl_->find(id) ? id : 0); }
void Host::setFocusListener(std::function<void(NodeId)> listener) { impl_->focusListener = std::move(listener); }
void Host::endKeyEdit() { impl_->endKeyEdit(); }
void Host::endEveryKeyEdit() {
    // A copy: what an ending edit does may make or end hosts.
    const auto hosts = liveHosts();
    for (const auto& weak : hosts)
        if (auto impl = weak.lock()) impl->endKeyEdit();
}
double Host::sliderValueForKeys(const Node& slider) const {
    // Keys may come faster than rebuilds: until the next build, a binding that reads what its
    // view was built with still says the value before the last key.
    const auto& e = impl_->keyEdit;
    // With a value of 5 and steps of 1, a second key before the next build starts from the 6
    // stored here and gives 7; the binding might still say 5 and give 6 again.
    if (e && e->slider == slider.id && e->setAfterBuild == impl_->builds) return e->value;
    const Control& c = *slider.control();
    return c.number ? c.number.get() : slider.number;
}
void Host::stepSliderByKey(const Node& slider, double value) { impl_->stepSliderByKey(slider, value); }
void Host::bringIntoView(const Node& n) {
    // Asks each scroll view around the node, innermost first, since an inner one may itself be out
    // of sight in an outer one. It stops at the sheet or popover the node is in.
    for (const Node* p = n.parent; p && !p->isPresentationRoot(); p = p->parent)
        if (p->kind == Kind::scrollView) impl_->scrollRequests.push_back({p->id, n.id});
}

void Host::setErrorHandler(std::function<void(const std::string&)> handler) {
    impl_->errorHandler = std::move(handler);
}
// Empty again after the next build that succeeds, whereas the count of failed builds keeps
// growing.
const std::optional<std::string>& Host::lastError() const { return impl_->lastError; }
std::uint64_t Host::failedBuilds() const { return impl_->failures; }

} // namespace viewkit
