/*
 * Keeps the system's default input on the most preferred connected microphone. start() and each
 * device change post a pass to one serial queue; the pass takes a snapshot of the policy, asks
 * decide() what to do, corrects the default input if the rate limit allows, and reports a status.
 * lock_ covers the shared state only for short stretches, and is released around device reads,
 * corrections and the status callback.
 */
#include "AudioCore/InputPinner.h"

#include "Runtime/Executor.h"
#include "Runtime/Runtime.h"

#include <algorithm>
#include <set>

namespace audiocore {

InputPinDecision InputPinLogic::decide(const InputPinPolicy& policy, const std::vector<AudioDeviceInfo>& devices,
                                       const std::optional<std::string>& currentUID) {
    if (!policy.enabled) return InputPinDecision::leave();
    // The views point into the strings of `devices`, which outlives this set.
    std::set<std::string_view> inputs;
    for (auto& d : devices)
        if (d.inputChannels > 0) inputs.insert(d.uid);
    // The first connected entry settles the matter, even when a later one is the current default.
    // With A then B preferred and A unplugged, B is set; once A is back, A is set over B.
    for (auto& uid : policy.preferredUIDs) {
        if (!inputs.count(uid)) continue;
        if (currentUID && *currentUID == uid) return InputPinDecision::leave();
        return InputPinDecision::set(uid);
    }
    return InputPinDecision::leave();
}

std::shared_ptr<InputPinner> InputPinner::make(std::shared_ptr<AudioSystem> system, DateSource clock) {
    return std::make_shared<InputPinner>(Tag{}, std::move(system), std::move(clock));
}

InputPinner::InputPinner(Tag, std::shared_ptr<AudioSystem> system, DateSource clock)
    : system_(std::move(system)), clock_(std::move(clock)), work_(runtime::makeSerialQueue(std::string(queueLabel))) {
    if (!clock_) clock_ = [] { return runtime::clock().now(); };
}

InputPinner::~InputPinner() {
    // The handler would find the pinner gone anyway; this just leaves nothing registered.
    if (cancel_) cancel_();
}

void InputPinner::setOnStatus(StatusHandler handler) {
    std::lock_guard g(lock_);
    onStatus_ = std::move(handler);
}

InputPinner::StatusHandler InputPinner::onStatus() const {
    std::lock_guard g(lock_);
    return onStatus_;
}

void InputPinner::start(const InputPinPolicy& policy) {
    bool subscribed;
    {
        std::lock_guard g(lock_);
        policy_ = policy;
        subscribed = static_cast<bool>(cancel_);
    }
    if (!subscribed) {
        // Subscribing happens without lock_, so two starts can both get here; the second check of
        // cancel_ below settles which subscription stays.
        auto cancel = system_->observe([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->queueReconcile();
        });
        std::lock_guard g(lock_);
        if (cancel_) {
            // Another start subscribed meanwhile; keep one subscription.
            auto extra = std::move(cancel);
            extra();
        } else {
            cancel_ = std::move(cancel);
        }
    }
    // Queued on every start, so a new policy takes effect without waiting for a device change.
    queueReconcile();
}

void InputPinner::stop() {
    std::lock_guard g(lock_);
    if (cancel_) {
        cancel_();
        cancel_ = nullptr;
    }
}

void InputPinner::queueReconcile() {
    work_->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->reconcile();
    });
}

void InputPinner::reconcile() {
    InputPinPolicy policy;
    double now;
    std::optional<double> backoffUntil;
    {
        std::lock_guard g(lock_);
        policy = policy_;
        now = clock_();
        backoffUntil = backoffUntil_;
    }
    auto devices = system_->devices();
    auto current = system_->defaultInputUID();

    bool backedOff = false;
    // During the pause no decision is made and the history is untouched, but a status with
    // backedOff set still goes out.
    if (backoffUntil && *backoffUntil > now) {
        backedOff = true;
    } else if (auto decision = InputPinLogic::decide(policy, devices, current); !decision.isLeave()) {
        bool correct = false;
        {
            std::lock_guard g(lock_);
            // With corrections at 0, 1, 2 and 3 s, one needed at 4 s makes five entries and starts
            // a pause until 24 s. Had it come at 5 s, the entry from 0 s would have been dropped,
            // leaving four, and it would go ahead.
            std::erase_if(recent_, [&](double t) { return now - t >= correctionWindow; });
            recent_.push_back(now);
            if (static_cast<int>(recent_.size()) <= maxCorrections) {
                ++corrections_;
                correct = true;
            } else {
                backoffUntil_ = now + backoffSeconds;
                // The refused attempt is dropped with the rest, so counting starts from nothing
                // after the pause.
                recent_.clear();
                backedOff = true;
            }
        }
        // The result is ignored: corrections_ counts attempts, and the status shows the default
        // input as read back afterwards.
        if (correct) (void)system_->setDefaultInput(*decision.uid);
    }

    int corrections;
    StatusHandler handler;
    {
        std::lock_guard g(lock_);
        corrections = corrections_;
        handler = onStatus_;
    }
    bool preferredConnected = std::any_of(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) {
        return d.inputChannels > 0 &&
               std::find(policy.preferredUIDs.begin(), policy.preferredUIDs.end(), d.uid) != policy.preferredUIDs.end();
    });
    // Called on a copy and without lock_, so the handler may itself call setOnStatus() or stop(),
    // which take that lock.
    if (handler) handler(Status{system_->defaultInputUID(), preferredConnected, backedOff, corrections});
}

} // namespace audiocore
