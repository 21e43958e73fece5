/*
 * Routes input events from injection or posting to their receiver. Events join one queue, and one
 * thread at a time drains it, taking each event past the taps from its entry location on, then the
 * hot keys, then a given window, the key panel or the front application. Callbacks are run with
 * the system's lock released, so they may post more events, which wait their turn in the queue.
 * Each tap has its own lock and run loop. The process-wide system is created at first use.
 */
#include "Platform/Events/EventSystem.h"

#include "Runtime/Runtime.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::events {

namespace {
// Limits what a created event copies from the hardware flags to modifier bits.
constexpr std::uint64_t kModifierFlags =
    EventFlags::alphaShift | EventFlags::shift | EventFlags::control | EventFlags::alternate | EventFlags::command |
    EventFlags::secondaryFn | EventFlags::deviceLeftControl | EventFlags::deviceLeftShift |
    EventFlags::deviceRightShift | EventFlags::deviceLeftCommand | EventFlags::deviceRightCommand |
    EventFlags::deviceLeftAlternate | EventFlags::deviceRightAlternate | EventFlags::deviceRightControl;

bool isKeyboard(SystemEventType t) {
    return t == SystemEventType::keyDown || t == SystemEventType::keyUp || t == SystemEventType::flagsChanged;
}

std::uint64_t uptimeNow() { return runtime::clock().uptimeNanos(); }

// The key window an event being offered to a tap on this thread was typed into: what the tap
// posts while it handles the event goes there too.
thread_local std::shared_ptr<const SimulatedEventSystem::Receiver> tSendingTo;
} // namespace

// m_ guards the validity, the enabled state and the run loop. The callback runs with m_ free, so
// it may enable or invalidate its own tap. A new tap starts disabled and without a loop, and lets
// events pass until it has been given both.
class SimulatedEventSystem::Tap final : public EventTap {
  public:
    Tap(TapLocation location, TapOptions options, std::uint64_t mask, EventTapCallback callback)
        : location(location), options_(options), mask_(mask), callback_(std::move(callback)) {}

    void enable(bool on) override {
        std::lock_guard guard(m_);
        // Invalidation is final: enabling a tap after it has no effect.
        if (valid_) enabled_ = on;
    }
    bool isEnabled() const override {
        std::lock_guard guard(m_);
        return valid_ && enabled_;
    }
    void invalidate() override {
        std::lock_guard guard(m_);
        valid_ = false;
        enabled_ = false;
    }
    bool isValid() const override {
        std::lock_guard guard(m_);
        return valid_;
    }
    void addToRunLoop(std::shared_ptr<RunLoop> loop) override {
        std::lock_guard guard(m_);
        loop_ = std::move(loop);
    }

    // Hands the event to the callback on the tap's run loop; false when the tap dropped it.
    bool offer(SystemEvent& event, const std::shared_ptr<const Receiver>& window) {
        std::shared_ptr<RunLoop> loop;
        {
            std::lock_guard guard(m_);
            // A tap that cannot or does not want to see the event counts as having kept it, so the
            // event travels on unchanged.
            if (!valid_ || !enabled_ || (mask_ & eventMaskBit(event.type)) == 0 || !loop_) return true;
            loop = loop_;
        }
        // The callback works on a copy, so the changes of a listen-only tap, or of one that drops
        // the event, do not reach the original.
        SystemEvent copy = event;
        bool keep = true;
        const bool ran = loop->performAndWait([&] {
            // The tap may have been invalidated between the check above and its turn on the run
            // loop.
            if (!isValid()) return;
            // Set inside the closure because the variable is per thread and the callback runs on
            // the loop's thread. The old value is put back for the case of one delivery nested in
            // another.
            auto before = std::exchange(tSendingTo, window);
            keep = callback_(copy.type, copy);
            tSendingTo = std::move(before);
        });
        // If the loop did not run the callback, the event goes on as it was. A listen-only tap
        // cannot drop an event, whatever it returns.
        if (!ran || options_ == TapOptions::listenOnly) return true;
        if (keep) event = std::move(copy);
        return keep;
    }

    // The system switched the tap off; it is told on its run loop.
    void tellDisabled(SystemEventType why) {
        std::shared_ptr<RunLoop> loop;
        {
            std::lock_guard guard(m_);
            if (!valid_ || !enabled_) return;
            // Switched off before the callback hears of it, so that a callback which enables the
            // tap again has the last word.
            enabled_ = false;
            loop = loop_;
        }
        if (!loop) return;
        loop->performAndWait([&] {
            if (!isValid()) return;
            SystemEvent null;
            callback_(why, null);
        });
    }

    const TapLocation location;

  private:
    const TapOptions options_;
    const std::uint64_t mask_;
    const EventTapCallback callback_;
    mutable std::mutex m_;
    bool valid_ = true;
    bool enabled_ = false;
    std::shared_ptr<RunLoop> loop_;
};

std::shared_ptr<SimulatedEventSystem> SimulatedEventSystem::make() {
    return std::shared_ptr<SimulatedEventSystem>(new SimulatedEventSystem());
}

// Takes lock_ itself, as stamped() does, so the create methods call both before locking for their
// own fields.
bool SimulatedEventSystem::takeCreationFault() {
    std::lock_guard guard(lock_);
    if (failEvents_ == 0) return false;
    --failEvents_;
    return true;
}

SystemEvent SimulatedEventSystem::stamped(SystemEventType type) const {
    SystemEvent e;
    e.type = type;
    e.timestamp = uptimeNow();
    std::lock_guard guard(lock_);
    e.location = pointer_;
    return e;
}

std::optional<EventSource> SimulatedEventSystem::createSource(EventSourceState state) {
    std::lock_guard guard(lock_);
    // Reads and clears the fault in one step, so one creation fails and the next succeeds.
    if (std::exchange(failSource_, false)) return std::nullopt;
    return EventSource{state};
}

std::optional<SystemEvent> SimulatedEventSystem::createEvent(const EventSource*) {
    if (takeCreationFault()) return std::nullopt;
    return stamped(SystemEventType::null);
}

std::optional<SystemEvent> SimulatedEventSystem::createKeyboardEvent(const EventSource* source, std::uint16_t keyCode,
                                                                     bool keyDown) {
    if (takeCreationFault()) return std::nullopt;
    SystemEvent e = stamped(keyDown ? SystemEventType::keyDown : SystemEventType::keyUp);
    e.setIntegerField(EventField::keyboardKeycode, keyCode);
    std::lock_guard guard(lock_);
    e.setIntegerField(EventField::keyboardType, keyboardType_);
    // A private source, or none, leaves the flags at their default; the other states start from
    // the modifiers last seen on injected keyboard events.
    if (source && source->state != EventSourceState::privateState) e.flags = hardwareFlags_ & kModifierFlags;
    return e;
}

std::optional<SystemEvent> SimulatedEventSystem::createMouseEvent(const EventSource* source, SystemEventType type,
                                                                  EventLocation location, std::uint32_t button) {
    if (takeCreationFault()) return std::nullopt;
    SystemEvent e = stamped(type);
    // Replaces the pointer position that stamped() filled in.
    e.location = location;
    e.setIntegerField(EventField::mouseButtonNumber, button);
    std::lock_guard guard(lock_);
    if (source && source->state != EventSourceState::privateState) e.flags = hardwareFlags_ & kModifierFlags;
    return e;
}

std::optional<SystemEvent> SimulatedEventSystem::createSystemDefinedEvent(EventLocation location,
                                                                          std::uint64_t modifierFlags, double timestamp,
                                                                          std::int64_t, std::int16_t subtype,
                                                                          std::int64_t data1, std::int64_t data2) {
    if (takeCreationFault()) return std::nullopt;
    SystemEvent e;
    e.type = SystemEventType::systemDefined;
    e.location = location;
    e.flags = modifierFlags;
    // Seconds become nanoseconds: 1.5 gives 1,500,000,000. Zero, negative, infinite and NaN values
    // give 0, since converting an out-of-range double to an integer is undefined.
    e.timestamp = timestamp > 0 && std::isfinite(timestamp) ? static_cast<std::uint64_t>(timestamp * 1e9) : 0;
    e.subtype = subtype;
    e.data1 = data1;
    e.data2 = data2;
    return e;
}

void SimulatedEventSystem::post(TapLocation location, const SystemEvent& event) {
    // Posting does not wait for a delivery already under way, but if none is, the event is
    // delivered on this thread before the call returns. A post made inside a tap callback goes to
    // the window of the event being handled.
    enqueue({event, location, tSendingTo}, false);
}

std::shared_ptr<EventTap> SimulatedEventSystem::createTap(TapLocation location, TapPlacement placement,
                                                          TapOptions options, std::uint64_t eventsOfInterest,
                                                          EventTapCallback callback) {
    std::lock_guard guard(lock_);
    if (std::exchange(failTap_, false) || !callback) return nullptr;
    auto tap = std::make_shared<Tap>(location, options, eventsOfInterest, std::move(callback));
    // Invalidated taps stay in the list until the next creation clears them out here.
    std::erase_if(taps_, [](const std::shared_ptr<Tap>& t) { return !t->isValid(); });
    // Taps stand in location order; within one location a head-inserted tap sees events first.
    auto at = std::find_if(taps_.begin(), taps_.end(), [&](const std::shared_ptr<Tap>& t) {
        // With A and B at this location and C at a later one, head insertion gives new, A, B, C
        // and the other placement gives A, B, new, C.
        return placement == TapPlacement::headInsert ? t->location >= location : t->location > location;
    });
    taps_.insert(at, tap);
    return tap;
}

void SimulatedEventSystem::inject(SystemEvent event) {
    event.timestamp = uptimeNow();
    {
        std::lock_guard guard(lock_);
        // Set before the event is queued, so events created by taps during its delivery already
        // see these modifiers. Mouse events leave them alone.
        if (isKeyboard(event.type)) hardwareFlags_ = event.flags;
    }
    enqueue({std::move(event), TapLocation::hid, nullptr}, true);
}

void SimulatedEventSystem::injectInto(SystemEvent event, Receiver window) {
    event.timestamp = uptimeNow();
    {
        std::lock_guard guard(lock_);
        if (isKeyboard(event.type)) hardwareFlags_ = event.flags;
    }
    // An empty window function becomes a null pointer, which sends the event the ordinary way.
    enqueue(
        {std::move(event), TapLocation::hid, window ? std::make_shared<const Receiver>(std::move(window)) : nullptr},
        true);
}

// Adds to the back of the queue and drains it if no other thread is doing so. One drainer at a
// time keeps events in the order they were queued, including those posted by callbacks.
void SimulatedEventSystem::enqueue(Queued q, bool waitUntilDone) {
    std::unique_lock guard(lock_);
    queue_.push_back(std::move(q));
    if (pumping_) {
        // Whoever is delivering takes this one too; a sender outside the taps waits for it.
        if (!waitUntilDone || pumpThread_ == std::this_thread::get_id()) return;
        // The delivering thread returned above, as it would wait for itself here. The drainer
        // stops when the queue is empty, so by then this event has been delivered.
        idle_.wait(guard, [&] { return !pumping_; });
        if (queue_.empty()) return;
    }
    pumping_ = true;
    pumpThread_ = std::this_thread::get_id();
    while (!queue_.empty()) {
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        // deliver() takes the lock itself and runs callbacks that may enqueue, so the lock has to
        // be free here.
        guard.unlock();
        deliver(std::move(next));
        guard.lock();
    }
    pumping_ = false;
    pumpThread_ = {};
    idle_.notify_all();
}

void SimulatedEventSystem::deliver(Queued q) {
    // The copy lets the taps run without lock_ and keeps them alive even if the list changes
    // meanwhile.
    std::vector<std::shared_ptr<Tap>> taps;
    {
        std::lock_guard guard(lock_);
        for (const auto& t : taps_)
            if (t->location >= q.entry) taps.push_back(t);
    }
    for (const auto& t : taps) {
        // A later tap sees the event as earlier ones changed it. The first tap to drop it ends the
        // delivery: it shows up in the dropped count and not among the arrivals.
        if (!t->offer(q.event, q.window)) {
            std::lock_guard guard(lock_);
            ++dropped_;
            return;
        }
    }
    // Comes after the taps, so a tap can change or drop a key before it triggers a hot key. Such
    // events are listed as arrivals but not as delivered.
    if (takenByHotKey(q.event)) {
        std::lock_guard guard(lock_);
        arrivals_.push_back({std::move(q.event), Destination::hotKey});
        return;
    }
    if (q.window) {
        {
            std::lock_guard guard(lock_);
            // Recorded before the window runs, so the window already finds the event in
            // delivered().
            delivered_.push_back(q.event);
            arrivals_.push_back({q.event, Destination::keyWindow});
        }
        (*q.window)(q.event);
        return;
    }
    std::function<bool(const SystemEvent&)> keyPanel;
    std::function<void(const SystemEvent&)> frontApp;
    {
        std::lock_guard guard(lock_);
        keyPanel = keyPanel_;
        frontApp = frontApp_;
    }
    // The receivers run outside the lock: they may post or read the event system.
    const bool toPanel = keyPanel && isKeyboard(q.event.type) && keyPanel(q.event);
    {
        std::lock_guard guard(lock_);
        delivered_.push_back(q.event);
        arrivals_.push_back({q.event, toPanel ? Destination::keyPanel : Destination::frontApp});
    }
    if (!toPanel && frontApp) frontApp(q.event);
}

// A hot key is matched on its first key-down; its code is then kept in hotKeysDown_ so that the
// rest of that press is swallowed too.
bool SimulatedEventSystem::takenByHotKey(const SystemEvent& event) {
    if (event.type != SystemEventType::keyDown && event.type != SystemEventType::keyUp) return false;
    const auto code = static_cast<std::uint16_t>(event.integerField(EventField::keyboardKeycode));
    std::shared_ptr<SimulatedHotKeys> hotKeys;
    bool heldByHotKey = false;
    {
        std::lock_guard guard(lock_);
        hotKeys = hotKeys_;
        heldByHotKey = hotKeysDown_.contains(code);
    }
    if (!hotKeys) return false;
    // The key-up and the repeats of a key that went down as a hot key go with it.
    if (event.type == SystemEventType::keyUp || event.integerField(EventField::keyboardAutorepeat)) {
        // The press was not a hot key, so its repeats and its key-up belong to the receiver that
        // got the key-down.
        if (!heldByHotKey) return false;
        if (event.type == SystemEventType::keyUp) {
            std::lock_guard guard(lock_);
            hotKeysDown_.erase(code);
        }
        return true;
    }
    // Translates the flags into the modifier bits press() expects: command with shift gives 0x100
    // | 0x200 = 0x300. Other flags, such as alphaShift, play no part in the match.
    std::uint32_t carbon = 0;
    if (event.flags & EventFlags::command) carbon |= 0x100;
    if (event.flags & EventFlags::shift) carbon |= 0x200;
    if (event.flags & EventFlags::alternate) carbon |= 0x800;
    if (event.flags & EventFlags::control) carbon |= 0x1000;
    if (hotKeys->press(code, carbon) == SimulatedHotKeys::Press::notHotKey) return false;
    std::lock_guard guard(lock_);
    // Kept by key code alone, so the key-up is recognised even if the modifiers were let go first.
    hotKeysDown_.insert(code);
    return true;
}

std::vector<SystemEvent> SimulatedEventSystem::delivered() const {
    std::lock_guard guard(lock_);
    return delivered_;
}

std::vector<SystemEvent> SimulatedEventSystem::takeDelivered() {
    std::lock_guard guard(lock_);
    // Copying and emptying under one lock means no event is lost between the two. The arrivals
    // stay.
    return std::exchange(delivered_, {});
}

std::vector<SimulatedEventSystem::Arrival> SimulatedEventSystem::arrivals() const {
    std::lock_guard guard(lock_);
    return arrivals_;
}

void SimulatedEventSystem::useHotKeys(std::shared_ptr<SimulatedHotKeys> hotKeys) {
    std::lock_guard guard(lock_);
    hotKeys_ = std::move(hotKeys);
    // Keys held under the previous hot keys are forgotten, so their key-up goes to the ordinary
    // receiver.
    hotKeysDown_.clear();
}

// The function returns true to take a keyboard event, which then does not reach the front
// application.
void SimulatedEventSystem::setKeyPanelOwner(std::function<bool(const SystemEvent&)> take) {
    std::lock_guard guard(lock_);
    keyPanel_ = std::move(take);
}

void SimulatedEventSystem::setFrontApp(std::function<void(const SystemEvent&)> receive) {
    std::lock_guard guard(lock_);
    frontApp_ = std::move(receive);
}

std::size_t SimulatedEventSystem::droppedCount() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

void SimulatedEventSystem::setPointerLocation(EventLocation at) {
    std::lock_guard guard(lock_);
    pointer_ = at;
}

EventLocation SimulatedEventSystem::pointerLocation() const {
    std::lock_guard guard(lock_);
    return pointer_;
}

void SimulatedEventSystem::setKeyboardType(std::uint32_t type) {
    std::lock_guard guard(lock_);
    keyboardType_ = type;
}

std::size_t SimulatedEventSystem::tapCount() const {
    std::lock_guard guard(lock_);
    // Invalid taps may still be in the list, so they are left out of the count. This locks a tap
    // while holding lock_, so tap code must not enter the system while holding m_.
    return static_cast<std::size_t>(
        std::count_if(taps_.begin(), taps_.end(), [](const std::shared_ptr<Tap>& t) { return t->isValid(); }));
}

std::size_t SimulatedEventSystem::enabledTapCount() const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(
        std::count_if(taps_.begin(), taps_.end(), [](const std::shared_ptr<Tap>& t) { return t->isEnabled(); }));
}

void SimulatedEventSystem::failNextSourceCreation() {
    std::lock_guard guard(lock_);
    failSource_ = true;
}

void SimulatedEventSystem::failNextEventCreations(std::size_t count) {
    std::lock_guard guard(lock_);
    failEvents_ = count;
}

void SimulatedEventSystem::failNextTapCreation() {
    std::lock_guard guard(lock_);
    failTap_ = true;
}

void SimulatedEventSystem::disableTaps(bool byTimeout) {
    std::vector<std::shared_ptr<Tap>> taps;
    {
        std::lock_guard guard(lock_);
        // Copied so that the callbacks run without lock_ and can call back into the system.
        taps = taps_;
    }
    for (const auto& t : taps)
        t->tellDisabled(byTimeout ? SystemEventType::tapDisabledByTimeout : SystemEventType::tapDisabledByUserInput);
}

namespace {
std::mutex gSystemLock;
// Callers hold gSystemLock while they use the reference. It is null until the first use or
// install.
std::shared_ptr<EventSystem>& installed() {
    static std::shared_ptr<EventSystem> system;
    return system;
}
} // namespace

std::shared_ptr<EventSystem> eventSystem() {
    std::lock_guard guard(gSystemLock);
    auto& s = installed();
    if (!s) s = SimulatedEventSystem::make();
    return s;
}

std::shared_ptr<EventSystem> installEventSystem(std::shared_ptr<EventSystem> system) {
    std::lock_guard guard(gSystemLock);
    auto& s = installed();
    // Null if no system had been asked for or installed before. Passing that back later installs a
    // fresh simulated one.
    auto previous = std::move(s);
    s = system ? std::move(system) : SimulatedEventSystem::make();
    return previous;
}

} // namespace platform::events
