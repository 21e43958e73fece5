#pragma once
// Views with members: view state, environment objects and values, observed models.
// See README.md in this folder for how a page is written and tested.
//
//     class RecipesView final : public viewkit::View {
//       public:
//         viewkit::Environment<RecipeStore> recipes{this};   // from the environment, observed
//         viewkit::State<bool> othersExpanded{this, false};  // view state, kept by the host
//         viewkit::Element body() const override;
//     };
//
// A view is a value: its members are declared with `{this, ...}` so the host can find them,
// and copies share the same state. The host keeps the state of each view by the view's
// identity (its place in the tree), so a rebuild that creates a new RecipesView at the same
// place sees the same `othersExpanded`.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Runtime/Published.h"
#include "ViewKit/Binding.h"
#include "ViewKit/Element.h"
#include "ViewKit/Environment.h"

namespace viewkit {

// A clear error for misuse of the view layer (a missing environment object, a query that
// finds nothing, pressing a disabled button...).
class ViewKitError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "RecipeStore" for a type, without namespaces.
std::string demangledName(const std::type_info& type);

namespace detail {

struct BoxBase {
    virtual ~BoxBase() = default;
    std::function<void()> changed; // set by the host: schedules a rebuild
    void notify() const {
        if (changed) changed();
    }
};
template <class T> struct Box final : BoxBase {
    explicit Box(T v) : value(std::move(v)) {}
    T value;
};

// What a view's members ask of the host while it is mounted.
class MountContext {
  public:
    virtual ~MountContext() = default;
    // The stored box for member `index`, or `fresh` stored as the box when there is none yet
    // (or the stored one holds another type).
    virtual std::shared_ptr<BoxBase> adoptState(std::size_t index, std::shared_ptr<BoxBase> fresh,
                                                const std::type_info& type) = 0;
    virtual void* environmentObject(const std::type_info& type) = 0;
    virtual const void* environmentValue(const void* key) = 0;
    virtual const Resolved& resolved() = 0;
    virtual void observe(runtime::ObservableObject& object) = 0;
    virtual std::string viewName() = 0;
};

class SlotBase {
  public:
    virtual ~SlotBase() = default;
    virtual void attach(MountContext& context, std::size_t index) = 0;
};

} // namespace detail

class View {
  public:
    virtual ~View() = default;
    virtual Element body() const = 0;
    // The name shown in dumps and error messages (the class name by default).
    virtual std::string name() const;

  protected:
    View() = default;
    View(const View&) = default;
    View(View&&) = default;
    View& operator=(const View&) = default;
    View& operator=(View&&) = default;

  private:
    template <class T> friend class State;
    template <class T> friend class Environment;
    template <class T> friend class EnvironmentValue;
    template <class T> friend class Observed;
    template <class T> friend class StateObject;
    friend class Host;
    friend struct HostAccess;

    void registerSlot(detail::SlotBase* slot);
    // Offsets of the members from this object; the same for every copy of the same class.
    std::vector<std::ptrdiff_t> slots_;
    bool mounted_ = false;
    std::uint64_t mountPass_ = 0;
    std::uint64_t mountedId_ = 0;
};

// View state: a value the host keeps for the view's identity. Initial values count only for
// the first build at a place; later builds keep the stored value.
template <class T> class State final : public detail::SlotBase {
  public:
    explicit State(View* owner, T initial = T{}) : box_(std::make_shared<detail::Box<T>>(std::move(initial))) {
        owner->registerSlot(this);
    }
    State(const State&) = default;
    State(State&&) noexcept = default;
    State& operator=(const State&) = default;
    State& operator=(State&&) noexcept = default;

    const T& get() const { return box_->value; }
    const T& operator*() const { return box_->value; }
    const T* operator->() const { return &box_->value; }
    // Stores the value and rebuilds on the next main-queue turn (not when it is unchanged).
    void set(T value) const {
        if constexpr (std::equality_comparable<T>) {
            if (box_->value == value) return;
        }
        box_->value = std::move(value);
        box_->notify();
    }
    // Changes the value in place: `items.mutate([](auto& v) { v.push_back(1); })`.
    template <class F> void mutate(F&& f) const {
        f(box_->value);
        box_->notify();
    }
    Binding<T> binding() const {
        auto b = box_;
        return Binding<T>([b] { return b->value; },
                          [b](T v) {
                              if constexpr (std::equality_comparable<T>) {
                                  if (b->value == v) return;
                              }
                              b->value = std::move(v);
                              b->notify();
                          });
    }
    operator Binding<T>() const { return binding(); } // NOLINT: pass state where a binding is asked

    void attach(detail::MountContext& m, std::size_t index) override {
        box_ = std::static_pointer_cast<detail::Box<T>>(m.adoptState(index, box_, typeid(T)));
    }

  private:
    mutable std::shared_ptr<detail::Box<T>> box_;
};

// An object taken from the environment by its type; when it is an ObservableObject the view
// is rebuilt whenever it publishes.
template <class T> class Environment final : public detail::SlotBase {
  public:
    explicit Environment(View* owner) { owner->registerSlot(this); }
    Environment(const Environment&) = default;
    Environment& operator=(const Environment&) = default;

    T& get() const {
        if (!object_)
            throw ViewKitError("environment object " + demangledName(typeid(T)) + " used before the view was shown");
        return *object_;
    }
    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }

    void attach(detail::MountContext& m, std::size_t) override {
        object_ = static_cast<T*>(m.environmentObject(typeid(T)));
        if (!object_)
            throw ViewKitError(m.viewName() + " needs a " + demangledName(typeid(T)) +
                               " in the environment; add it with .environmentObject(...)");
        if constexpr (std::is_convertible_v<T*, runtime::ObservableObject*>) m.observe(*object_);
    }

  private:
    T* object_ = nullptr;
};

// An environment value: `EnvironmentValue<bool> isMainWindow{this, shell::isMainWindowKey};`.
template <class T> class EnvironmentValue final : public detail::SlotBase {
  public:
    EnvironmentValue(View* owner, const EnvironmentKey<T>& key) : key_(&key), value_(key.defaultValue) {
        owner->registerSlot(this);
    }
    EnvironmentValue(const EnvironmentValue&) = default;
    EnvironmentValue& operator=(const EnvironmentValue&) = default;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }
    operator const T&() const { return value_; } // NOLINT

    void attach(detail::MountContext& m, std::size_t) override {
        if (key_->fromResolved) {
            value_ = key_->fromResolved(m.resolved());
            return;
        }
        const void* v = m.environmentValue(key_);
        value_ = v ? *static_cast<const T*>(v) : key_->defaultValue;
    }

  private:
    const EnvironmentKey<T>* key_;
    T value_;
};

// A model the view is given and follows: rebuilt whenever the model publishes.
template <class T> class Observed final : public detail::SlotBase {
  public:
    Observed(View* owner, T& object) : object_(&object) { owner->registerSlot(this); }
    Observed(View* owner, std::shared_ptr<T> object) : object_(object.get()), keep_(std::move(object)) {
        owner->registerSlot(this);
    }
    Observed(const Observed&) = default;
    Observed& operator=(const Observed&) = default;

    T& get() const { return *object_; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }

    void attach(detail::MountContext& m, std::size_t) override {
        if constexpr (std::is_convertible_v<T*, runtime::ObservableObject*>) m.observe(*object_);
    }

  private:
    T* object_;
    std::shared_ptr<T> keep_;
};

// A model the view creates once for its identity and keeps while it is shown; observed.
//     StateObject<AddTVModel> model{this};                 // std::make_shared<AddTVModel>()
//     StateObject<TakeModel> model{this, controller, card}; // std::make_shared<TakeModel>(controller, card)
//     StateObject<Model> model{this, [] { return makeModel(); }};
// The arguments are copied when the view is made; a factory must not capture `this` (the view
// is copied before it is shown).
template <class T> class StateObject final : public detail::SlotBase {
  public:
    explicit StateObject(View* owner) : make_([] { return std::make_shared<T>(); }) { owner->registerSlot(this); }
    template <class F>
    requires std::is_invocable_r_v<std::shared_ptr<T>, F> StateObject(View* owner, F make) : make_(std::move(make)) {
        owner->registerSlot(this);
    }
    template <class A, class... Rest>
    requires(!std::is_invocable_r_v<std::shared_ptr<T>, A>) StateObject(View* owner, A first, Rest... rest)
        : make_(
              [first = std::move(first), ... rest = std::move(rest)] { return std::make_shared<T>(first, rest...); }) {
        owner->registerSlot(this);
    }
    StateObject(const StateObject&) = default;
    StateObject& operator=(const StateObject&) = default;

    T& get() const {
        if (!box_ || !box_->value) throw ViewKitError("state object used before the view was shown");
        return *box_->value;
    }
    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }

    void attach(detail::MountContext& m, std::size_t index) override {
        auto fresh = std::make_shared<detail::Box<std::shared_ptr<T>>>(nullptr);
        box_ = std::static_pointer_cast<detail::Box<std::shared_ptr<T>>>(
            m.adoptState(index, fresh, typeid(std::shared_ptr<T>)));
        if (!box_->value) box_->value = make_();
        if constexpr (std::is_convertible_v<T*, runtime::ObservableObject*>) m.observe(*box_->value);
    }

  private:
    std::function<std::shared_ptr<T>()> make_;
    std::shared_ptr<detail::Box<std::shared_ptr<T>>> box_;
};

// A binding to a model's published value: reads get(), writes with set() (which notifies).
//     Toggle("Record clipboard history", bind(c->enabled))
template <class T> Binding<T> bind(runtime::Published<T>& published) {
    auto* p = &published;
    return Binding<T>([p] { return p->get(); }, [p](T v) { p->set(std::move(v)); });
}

// ---- making elements from views

namespace detail {
template <class V> std::shared_ptr<View> cloneViewAs(const View& v) {
    return std::make_shared<V>(static_cast<const V&>(v));
}
} // namespace detail

// An element showing a view of type V built from `args`.
template <class V, class... Args>
requires std::derived_from<V, View> Element make(Args&&... args) {
    auto d = std::make_shared<Desc>();
    d->kind = Kind::component;
    d->view = std::make_shared<V>(std::forward<Args>(args)...);
    d->cloneView = &detail::cloneViewAs<V>;
    d->viewType = detail::typeHash(typeid(V));
    return Element(std::move(d));
}

template <class V>
requires std::derived_from<std::decay_t<V>, View> Element::Element(V&& view) {
    using T = std::decay_t<V>;
    auto d = std::make_shared<Desc>();
    d->kind = Kind::component;
    d->view = std::make_shared<T>(std::forward<V>(view));
    d->cloneView = &detail::cloneViewAs<T>;
    d->viewType = detail::typeHash(typeid(T));
    desc_ = std::move(d);
}

} // namespace viewkit
