/*
 * Stands in for the Dock's notification function and holds the process-wide Dock. A look-up hands
 * out a function that checks each name against a fixed list and records the known ones in the Dock
 * it came from.
 */
#include "Platform/Dock/Dock.h"

#include <array>

namespace platform::dock {

namespace {
constexpr std::array<std::string_view, 3> kKnown{"com.apple.expose.awake", "com.apple.expose.front.awake",
                                                 "com.apple.showdesktop.awake"};
constexpr int kUnknownNotification = -1;
} // namespace

// The constructor is private, which rules out make_shared; shared ownership is what makes
// weak_from_this work.
std::shared_ptr<SimulatedDock> SimulatedDock::make() { return std::shared_ptr<SimulatedDock>(new SimulatedDock()); }

NotificationFunction SimulatedDock::lookupNotificationFunction() {
    std::lock_guard guard(lock_);
    ++lookups_;
    if (!available_) return {};
    // The function does not keep the Dock alive and returns -1 once it is gone. One obtained
    // earlier still works after setAvailable(false).
    return [weak = weak_from_this()](std::string_view name, int) {
        auto self = weak.lock();
        if (!self) return kUnknownNotification;
        bool known = false;
        for (auto k : kKnown) known = known || k == name;
        if (!known) return kUnknownNotification;
        std::lock_guard guard(self->lock_);
        self->received_.emplace_back(name);
        return 0;
    };
}

void SimulatedDock::setAvailable(bool available) {
    std::lock_guard guard(lock_);
    available_ = available;
}

std::vector<std::string> SimulatedDock::received() const {
    std::lock_guard guard(lock_);
    return received_;
}

std::size_t SimulatedDock::lookups() const {
    std::lock_guard guard(lock_);
    return lookups_;
}

namespace {
std::mutex gLock;
// Callers hold gLock while they use the returned reference.
std::shared_ptr<Dock>& slot() {
    static std::shared_ptr<Dock> dock = SimulatedDock::make();
    return dock;
}
} // namespace

std::shared_ptr<Dock> sharedDock() {
    std::lock_guard guard(gLock);
    return slot();
}

std::shared_ptr<Dock> installSharedDock(std::shared_ptr<Dock> dock) {
    std::lock_guard guard(gLock);
    auto previous = slot();
    slot() = dock ? std::move(dock) : SimulatedDock::make();
    return previous;
}

} // namespace platform::dock
