#pragma once
// Change notification: Signal<Args...> for events, Published<T> for observed values, and
// ObservableObject, the base of models. Subscriptions are objects: destroying one unsubscribes.
//
//   class VolumeModel : public runtime::ObservableObject {
//     public:
//       runtime::Published<double> level{this, 0.5};   // set() also fires objectChanged
//   };
//   runtime::Subscription sub = model.level.subscribe([](const double& v) { ... });
//
// Callbacks run on the emitting thread, synchronously, in connection order. Models publish on
// the main queue only. A callback may unsubscribe itself or others, connect new callbacks (they
// are called from the next emit on) and emit re-entrantly.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace runtime {

// Keeps a connection alive. Movable; destruction or reset() disconnects (idempotent).
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Subscription(Subscription&& o) noexcept : disconnect_(std::exchange(o.disconnect_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            disconnect_ = std::exchange(o.disconnect_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto d = std::exchange(disconnect_, nullptr)) d();
    }
    explicit operator bool() const { return static_cast<bool>(disconnect_); } // still connected

  private:
    std::function<void()> disconnect_;
};

template <class... Args> class Signal {
  public:
    using Callback = std::function<void(const Args&...)>;

    Signal() : core_(std::make_shared<Core>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // Connects `fn` until the returned Subscription is destroyed (or the signal is).
    [[nodiscard]] Subscription connect(Callback fn) {
        auto slot = std::make_shared<Slot>(std::move(fn));
        {
            std::lock_guard lock(core_->m);
            core_->slots.push_back(slot);
        }
        return Subscription([weakCore = std::weak_ptr<Core>(core_), weakSlot = std::weak_ptr<Slot>(slot)] {
            auto slot = weakSlot.lock();
            if (!slot) return;
            slot->connected.store(false);
            if (auto core = weakCore.lock()) {
                std::lock_guard lock(core->m);
                std::erase(core->slots, slot);
            }
        });
    }

    // Calls every callback connected now, unless it is disconnected before its turn.
    void emit(const Args&... args) {
        auto core = core_; // a callback may destroy this signal
        std::vector<std::shared_ptr<Slot>> snapshot;
        {
            std::lock_guard lock(core->m);
            snapshot = core->slots;
        }
        for (const auto& slot : snapshot)
            if (slot->connected.load()) slot->fn(args...);
    }

    std::size_t connectionCount() const {
        std::lock_guard lock(core_->m);
        return core_->slots.size();
    }

  private:
    struct Slot {
        explicit Slot(Callback f) : fn(std::move(f)) {}
        Callback fn;
        std::atomic<bool> connected{true};
    };
    struct Core {
        std::mutex m;
        std::vector<std::shared_ptr<Slot>> slots;
    };
    std::shared_ptr<Core> core_;
};

// Base for models: objectChanged fires whenever the model publishes (after the value's own
// subscribers), so views can observe a whole model with one subscription.
class ObservableObject {
  public:
    ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;
    virtual ~ObservableObject() = default;

    Signal<> objectChanged;
};

// A value that notifies its subscribers when set. Subscribers are called with the stored value
// (the latest one if a callback sets it again re-entrantly).
template <class T> class Published {
  public:
    Published() : value_() {}
    explicit Published(T initial) : value_(std::move(initial)) {}
    // `owner`'s objectChanged fires on every notification: Published<int> count{this, 0};
    Published(ObservableObject* owner, T initial) : value_(std::move(initial)), owner_(owner) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value) { // stores and notifies every time
        value_ = std::move(value);
        notify();
    }
    // Empties an optional value in place, with no empty temporary of T for the caller to destroy.
    void set(std::nullopt_t) requires requires(T& v) { v = std::nullopt; }
    {
        value_ = std::nullopt;
        notify();
    }
    bool setIfChanged(T value) { // notifies only when different; returns whether it changed
        if (value_ == value) return false;
        set(std::move(value));
        return true;
    }

    // Called on every later notification (not with the current value; read get() for that).
    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> fn) { return changed_.connect(std::move(fn)); }
    // Like subscribe, but also calls `fn` with the current value at once.
    [[nodiscard]] Subscription observe(std::function<void(const T&)> fn) {
        fn(value_);
        return changed_.connect(std::move(fn));
    }

  private:
    void notify() {
        changed_.emit(value_);
        if (owner_) owner_->objectChanged.emit();
    }

    T value_;
    ObservableObject* owner_ = nullptr;
    Signal<T> changed_;
};

} // namespace runtime
