/*
 * Feeds key, modifier, extra mouse button and wheel events from an event tap to the remap engine
 * and posts what it answers. start runs the tap on a thread of its own; callback translates each
 * event, step asks the engine under stepLock_, and drain posts the emits outside that lock in the
 * order they were decided. Hold deadlines return through scheduleTick as timers that go through
 * step as well. lock_ guards small shared values such as the front application and the timer
 * generation; where both locks are needed, stepLock_ is taken first.
 */
#include "InputCore/EventTapRunner.h"

#include "InputCore/EventPoster.h"
#include "InputCore/InputHost.h"
#include "InputCore/InputTiming.h"
#include "Platform/Events/EventSystem.h"
#include "Runtime/Runtime.h"
#include "Support/Required.h"

#include <algorithm>
#include <future>
#include <limits>
#include <pthread.h>
#include <utility>

namespace inputcore {

namespace ev = platform::events;

namespace {

// The device-dependent bit of each physical modifier key in an event's flags.
const std::map<std::int64_t, std::uint64_t>& deviceMask() {
    static const std::map<std::int64_t, std::uint64_t> table{
        {59, ev::EventFlags::deviceLeftControl},    {56, ev::EventFlags::deviceLeftShift},
        {60, ev::EventFlags::deviceRightShift},     {55, ev::EventFlags::deviceLeftCommand},
        {54, ev::EventFlags::deviceRightCommand},   {58, ev::EventFlags::deviceLeftAlternate},
        {61, ev::EventFlags::deviceRightAlternate}, {62, ev::EventFlags::deviceRightControl},
    };
    return table;
}

// The other key of the same modifier (left shift ↔ right shift, ...).
std::optional<std::int64_t> partnerKey(std::int64_t code) {
    // Each code returned here also has an entry in deviceMask; callback relies on that when it
    // looks the partner up with at().
    switch (code) {
    case 54: return 55;
    case 55: return 54;
    case 56: return 60;
    case 60: return 56;
    case 58: return 61;
    case 61: return 58;
    case 59: return 62;
    case 62: return 59;
    default: return std::nullopt;
    }
}

// The smallest 64-bit value has no positive counterpart and negating it would overflow, so it
// stays as it is.
void negate(ev::SystemEvent& e, ev::EventField f) {
    const std::int64_t v = e.integerField(f);
    if (v != std::numeric_limits<std::int64_t>::min()) e.setIntegerField(f, -v);
}

// Left and right clicks and pointer moves are not in the mask, so they do not pass through
// callback.
constexpr std::uint64_t kTapMask =
    ev::eventMaskBit(ev::SystemEventType::keyDown) | ev::eventMaskBit(ev::SystemEventType::keyUp) |
    ev::eventMaskBit(ev::SystemEventType::flagsChanged) | ev::eventMaskBit(ev::SystemEventType::otherMouseDown) |
    ev::eventMaskBit(ev::SystemEventType::otherMouseUp) | ev::eventMaskBit(ev::SystemEventType::scrollWheel);

} // namespace

// The runner has to be owned by a shared_ptr: start and scheduleTick use weak_from_this, which
// would be empty otherwise, and activations and timers would then do nothing.
std::shared_ptr<EventTapRunner> EventTapRunner::make(std::shared_ptr<RemapEngine> engine,
                                                     std::shared_ptr<EventPoster> poster,
                                                     std::shared_ptr<InputHost> host,
                                                     std::shared_ptr<ev::EventSystem> events) {
    support::requireService(engine, "EventTapRunner", "remap engine");
    support::requireService(poster, "EventTapRunner", "event poster");
    support::requireService(host, "EventTapRunner", "input host");
    support::requireService(events, "EventTapRunner", "event system");
    return std::shared_ptr<EventTapRunner>(
        new EventTapRunner(std::move(engine), std::move(poster), std::move(host), std::move(events)));
}

EventTapRunner::EventTapRunner(std::shared_ptr<RemapEngine> engine, std::shared_ptr<EventPoster> poster,
                               std::shared_ptr<InputHost> host, std::shared_ptr<ev::EventSystem> events)
    : engine_(std::move(engine)), poster_(std::move(poster)), host_(std::move(host)), events_(std::move(events)),
      timerQueue_(runtime::makeSerialQueue(timing::kTimerQueueLabel)) {}

// The tap callback holds a plain this, and destroying a joinable std::thread ends the program, so
// both must be gone before the members are.
EventTapRunner::~EventTapRunner() {
    if (tap_ || thread_.joinable() || observer_) stop();
}

double EventTapRunner::uptime() { return static_cast<double>(runtime::clock().uptimeNanos()) / 1e9; }

bool EventTapRunner::isRunning() const { return tap_ != nullptr; }

void EventTapRunner::setInvertWheel(bool invert) {
    std::lock_guard guard(lock_);
    invertWheel_ = invert;
}

std::map<std::int64_t, std::int64_t> EventTapRunner::keyboardTypesSeen() const {
    std::lock_guard guard(lock_);
    return seenKeyboards_;
}

std::int64_t EventTapRunner::eventsSeen() const {
    std::lock_guard guard(lock_);
    return eventsSeen_;
}

EventTapRunner::StartResult EventTapRunner::start() {
    if (tap_) return StartResult::running;
    if (!host_->isAccessibilityTrusted()) return StartResult::needsAccessibility;
    if (!host_->canListenToEvents()) return StartResult::needsInputMonitoring;
    {
        // Sets the front application until the first activation is reported. The host is asked
        // before lock_ is taken, so the lock is not held during the call.
        auto front = host_->frontmostBundleID();
        std::lock_guard guard(lock_);
        frontBundle_ = std::move(front);
    }
    if (!observer_) {
        // The weak pointer keeps the observer from prolonging the runner's life; a late notice
        // finds nothing to update.
        observer_ = host_->observeActivations([weak = weak_from_this()](const std::optional<std::string>& bundle) {
            if (auto self = weak.lock()) {
                std::lock_guard guard(self->lock_);
                self->frontBundle_ = bundle;
            }
        });
    }
    // Placed at the head and not listen-only, so callback can change or swallow events before
    // applications see them.
    auto tap =
        events_->createTap(ev::TapLocation::session, ev::TapPlacement::headInsert, ev::TapOptions::defaultTap, kTapMask,
                           [this](ev::SystemEventType type, ev::SystemEvent& event) { return callback(type, event); });
    if (!tap) {
        // The caller polls start() again; an observer left behind would be registered anew
        // on every try.
        observer_.reset();
        return StartResult::failed;
    }
    tap_ = tap;
    std::promise<std::shared_ptr<ev::RunLoop>> ready;
    auto loopReady = ready.get_future();
    thread_ = std::thread([tap, &ready] {
        pthread_setname_np(pthread_self(), "input.tap"); // the label, within the system's 15 characters
        auto loop = ev::RunLoop::current();
        tap->addToRunLoop(loop);
        tap->enable(true);
        ready.set_value(loop);
        loop->run();
    });
    // The run loop belongs to the new thread, which hands it over through the promise. Waiting
    // here keeps `ready`, captured by reference, alive until then and gives a later stop a loop to
    // end.
    runLoop_ = loopReady.get();
    return StartResult::running;
}

void EventTapRunner::stop() {
    observer_.reset();
    // The tap is shut off before its loop and thread end; the releases come last, after the thread
    // has been joined.
    if (tap_) {
        tap_->enable(false);
        tap_->invalidate();
    }
    if (runLoop_) runLoop_->stop();
    if (thread_.joinable()) {
        // A thread cannot join itself; std::thread::join would throw. This happens when stop is
        // called on the tap thread, for instance by a command handler.
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
    tap_.reset();
    runLoop_.reset();
    // Pending hold timers are void from here on; then nothing synthetic stays down. Both in
    // one step, so a timer that is already running either finishes before the releases or
    // finds itself void.
    step([this] {
        {
            std::lock_guard guard(lock_);
            ++timerGen_;
        }
        return engine_->releaseAll();
    });
}

void EventTapRunner::setPaused(bool paused) {
    step([&] { return engine_->setPaused(paused); });
}

void EventTapRunner::releaseAll() {
    step([this] { return engine_->releaseAll(); });
}

// Decides and queues under one lock, so the outbox keeps the order of the engine's decisions. If
// thread A is posting while B decides, B just queues its emits and returns, and A posts them; a
// step can thus return before its emits are out. The same holds when a handler called while
// posting comes back into step, which would deadlock if posting held the lock.
template <class Decide> void EventTapRunner::step(Decide&& decide) {
    {
        std::lock_guard guard(stepLock_);
        std::vector<Emit> emits = decide();
        if (!emits.empty()) outbox_.push_back(std::move(emits));
        if (draining_) return; // the thread posting now posts these after its own
        draining_ = true;
    }
    drain();
}

void EventTapRunner::drain() {
    for (;;) {
        std::vector<Emit> next;
        {
            std::lock_guard guard(stepLock_);
            if (outbox_.empty()) {
                // Cleared under the same lock that found the outbox empty. Otherwise a step in
                // between could queue emits and leave, with no thread left to post them.
                draining_ = false;
                return;
            }
            next = std::move(outbox_.front());
            outbox_.pop_front();
        }
        poster_->post(next);
    }
}

void EventTapRunner::countKeyboard(std::int64_t type) {
    std::lock_guard guard(lock_);
    ++seenKeyboards_[type];
}

// Returns true to let the event through, changed or not, and false to swallow it.
bool EventTapRunner::callback(ev::SystemEventType type, ev::SystemEvent& event) {
    if (type == ev::SystemEventType::tapDisabledByTimeout || type == ev::SystemEventType::tapDisabledByUserInput) {
        // The system switches a tap off when its callback is too slow; without this, remapping
        // would stay off until the next start.
        if (tap_) tap_->enable(true);
        return true;
    }
    // Own events pass before anything is counted or decided, so the output is not fed back to the
    // engine.
    if (event.integerField(ev::EventField::sourceUserData) == EventPoster::marker) return true;

    std::optional<std::string> front;
    bool invert = false;
    {
        // One copy per event, so the decision uses a single state and lock_ is free again before
        // the engine runs.
        std::lock_guard guard(lock_);
        ++eventsSeen_;
        front = frontBundle_;
        invert = invertWheel_;
    }

    InputEvent in;
    in.time = uptime();
    in.mods = Mods::fromCG(event.flags);
    in.bundle = std::move(front);
    switch (type) {
    case ev::SystemEventType::keyDown:
    case ev::SystemEventType::keyUp: {
        in.trigger = Trigger::key(event.integerField(ev::EventField::keyboardKeycode));
        in.kind = type == ev::SystemEventType::keyDown ? InputEvent::Kind::down : InputEvent::Kind::up;
        in.isRepeat = in.kind == InputEvent::Kind::down && event.integerField(ev::EventField::keyboardAutorepeat) != 0;
        in.keyboardType = event.integerField(ev::EventField::keyboardType);
        countKeyboard(*in.keyboardType);
        break;
    }
    case ev::SystemEventType::flagsChanged: {
        const std::int64_t code = event.integerField(ev::EventField::keyboardKeycode);
        auto own = ModifierKey::mods(code);
        if (!own) return true; // caps lock and other keys without a modifier of their own
        const auto& masks = deviceMask();
        const auto bit = masks.find(code);
        // A flagsChanged event does not say whether its key went down, so the key's own device bit
        // decides. If left shift is released while right shift is held, the general shift flag
        // stays set but the left bit is clear: up. The fn key has no device bit and uses its
        // general flag.
        const bool down =
            bit != masks.end() ? (event.flags & bit->second) != 0 : (event.flags & ev::EventFlags::secondaryFn) != 0;
        in.trigger = Trigger::key(code);
        in.kind = down ? InputEvent::Kind::down : InputEvent::Kind::up;
        // The key's own modifier is left out, unless its partner key holds it down as well.
        auto partner = partnerKey(code);
        const bool partnerDown = partner && (event.flags & masks.at(*partner)) != 0;
        if (!partnerDown) in.mods.remove(*own);
        in.keyboardType = event.integerField(ev::EventField::keyboardType);
        countKeyboard(*in.keyboardType);
        break;
    }
    case ev::SystemEventType::otherMouseDown:
    case ev::SystemEventType::otherMouseUp:
        in.trigger = Trigger::mouse(event.integerField(ev::EventField::mouseButtonNumber));
        in.kind = type == ev::SystemEventType::otherMouseDown ? InputEvent::Kind::down : InputEvent::Kind::up;
        break;
    case ev::SystemEventType::scrollWheel:
        // Continuous scrolling, as from a trackpad, keeps its direction. The line, point and
        // fixed-point deltas are all negated, because applications differ in which of them they
        // read.
        if (invert && event.integerField(ev::EventField::scrollIsContinuous) == 0) {
            negate(event, ev::EventField::scrollDeltaAxis1);
            negate(event, ev::EventField::scrollDeltaAxis2);
            negate(event, ev::EventField::scrollPointDeltaAxis1);
            negate(event, ev::EventField::scrollPointDeltaAxis2);
            event.setDoubleField(ev::EventField::scrollFixedPtDeltaAxis1,
                                 -event.doubleField(ev::EventField::scrollFixedPtDeltaAxis1));
            event.setDoubleField(ev::EventField::scrollFixedPtDeltaAxis2,
                                 -event.doubleField(ev::EventField::scrollFixedPtDeltaAxis2));
        }
        return true;
    default: return true;
    }

    Decision d;
    bool emitted = false;
    step([&] {
        d = engine_->handle(in);
        // Noted before the exchange below empties d.emits, because the check after the step still
        // has to know.
        emitted = !d.emits.empty();
        return std::exchange(d.emits, {});
    });
    // Returns before scheduleTick, so a timer that is already waiting stays the current one.
    if (!emitted && d.isPlainPass()) return true;
    scheduleTick();
    if (d.swallow) return false;
    // The original event goes on with these modifiers added, and no second event is posted for it.
    if (!d.addMods.isEmpty()) event.flags |= d.addMods.cgFlags();
    return true;
}

// The same route for an event that did not come through the tap; there is nothing to swallow or
// change, so only the emits of the decision are used.
void EventTapRunner::process(const InputEvent& event) {
    step([&] { return engine_->handle(event).emits; });
    scheduleTick();
}

// Each new timer takes the next generation, which voids the ones before it. Without a deadline
// nothing is touched, and an earlier timer may still fire.
void EventTapRunner::scheduleTick() {
    auto deadline = engine_->nextDeadline();
    if (!deadline) return;
    std::uint64_t generation;
    {
        std::lock_guard guard(lock_);
        generation = ++timerGen_;
    }
    // A deadline 0.2 s ahead waits 0.2 s plus the slack, one already past just the slack. A wait
    // cut to the longest allowed wakes before the deadline, and the scheduleTick after the tick
    // then arms the rest.
    const double delay =
        std::min(std::max(*deadline - uptime(), 0.0) + timing::kHoldTimerSlack, timing::kLongestTimerWait);
    timerQueue_->postAfter(runtime::seconds(delay), [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self) return;
        bool current = true;
        // Generation check and tick share one step, so stop cannot void the timer between them.
        self->step([&] {
            {
                std::lock_guard guard(self->lock_);
                // A later timer took over, or the runner stopped.
                current = self->timerGen_ == generation;
            }
            return current ? self->engine_->tick(uptime()) : std::vector<Emit>{};
        });
        // A void timer does not arm another; the one that replaced it carries on, so there is a
        // single chain of timers.
        if (current) self->scheduleTick();
    });
}

} // namespace inputcore
