/*
 * Answers device and default-device queries over a hardware object and passes its change
 * notifications on to registered handlers. Queries hold halQueue_ for their whole hardware access,
 * while handler registration uses the separate lock_. The first observe call installs the property
 * listeners, and each notification then reaches the handlers through fire. Listeners and cancel
 * actions hold weak references, so neither keeps this object alive.
 */
#include "AudioCore/CoreAudioSystem.h"

#include "AudioCore/HAL.h"
#include "Runtime/Executor.h"
#include "Runtime/Runtime.h"

namespace audiocore {

namespace pa = platform::audio;

std::shared_ptr<CoreAudioSystem> CoreAudioSystem::make(std::shared_ptr<pa::AudioHardware> hardware) {
    // Shared ownership is required: without it weak_from_this would be empty, and the listeners
    // and cancel actions would do nothing.
    return std::make_shared<CoreAudioSystem>(Tag{}, std::move(hardware));
}

CoreAudioSystem::CoreAudioSystem(Tag, std::shared_ptr<pa::AudioHardware> hardware) : hardware_(std::move(hardware)) {}

std::vector<AudioDeviceInfo> CoreAudioSystem::devices() {
    std::lock_guard q(halQueue_);
    auto all = HAL::allDevices(*hardware_);
    std::erase_if(all, [](const AudioDeviceInfo& d) { return d.isQuendalInternal(); });
    return all;
}

std::optional<std::string> CoreAudioSystem::defaultUID(std::uint32_t selector) {
    // One lock covers both lookups, so no other query through this object comes between finding
    // the device and reading its UID.
    std::lock_guard q(halQueue_);
    auto id = HAL::defaultDevice(selector, *hardware_);
    if (!id) return std::nullopt;
    return HAL::string(*id, pa::sel::deviceUID, pa::scope::global, *hardware_);
}

std::optional<std::string> CoreAudioSystem::defaultInputUID() { return defaultUID(pa::sel::defaultInputDevice); }

std::optional<std::string> CoreAudioSystem::defaultOutputUID() { return defaultUID(pa::sel::defaultOutputDevice); }

bool CoreAudioSystem::setDefaultInput(const std::string& uid) {
    std::lock_guard q(halQueue_);
    auto device = HAL::device(uid, *hardware_);
    // An unknown UID or a device without input channels is refused before the hardware is touched.
    if (!device || device->inputChannels <= 0) return false;
    pa::PropertyAddress address{pa::sel::defaultInputDevice, pa::scope::global, pa::element::main};
    return hardware_->setPropertyData(pa::kSystemObject, address, pa::PropertyValue(device->objectID)) ==
           pa::status::ok;
}

CancelAction CoreAudioSystem::observe(std::function<void()> handler) {
    auto key = support::UUID::random();
    bool wasInstalled;
    {
        std::lock_guard g(lock_);
        handlers_.emplace(key, std::move(handler));
        // The exchange happens under lock_, so exactly one caller sees false and becomes the
        // installer. The handler is already in the map by then, ready for the first notification.
        wasInstalled = std::exchange(installed_, true);
    }
    // Runs with lock_ released, because a notification arriving during installation needs that
    // lock in fire.
    if (!wasInstalled) installListeners();
    return [weak = weak_from_this(), key] {
        if (auto self = weak.lock()) {
            // Declared before the guard, so it is destroyed after the unlock. Otherwise a captured
            // object whose destructor cancels another registration would lock lock_ twice on one
            // thread.
            std::function<void()> removed; // released outside the lock
            std::lock_guard g(self->lock_);
            // A second call of the same cancel action finds no entry and does nothing.
            if (auto it = self->handlers_.find(key); it != self->handlers_.end()) {
                removed = std::move(it->second);
                self->handlers_.erase(it);
            }
        }
    };
}

void CoreAudioSystem::installListeners() {
    // Added once, never removed; whether adding succeeded is not checked.
    for (auto selector : {pa::sel::devices, pa::sel::defaultInputDevice, pa::sel::defaultOutputDevice}) {
        auto queue = runtime::makeSerialQueue(std::string(listenQueueLabel));
        listenQueues_.push_back(queue);
        pa::PropertyAddress address{selector, pa::scope::global, pa::element::main};
        (void)hardware_->addPropertyListener(pa::kSystemObject, address, queue,
                                             [weak = weak_from_this()](std::span<const pa::PropertyAddress>) {
                                                 if (auto self = weak.lock()) self->fire();
                                             });
    }
}

void CoreAudioSystem::fire() {
    std::vector<std::function<void()>> snapshot;
    {
        std::lock_guard g(lock_);
        snapshot.reserve(handlers_.size());
        // Handlers are copied so that they run without lock_ and may themselves observe or cancel.
        // A handler cancelled after this copy can still be called once in the current round.
        for (auto& [key, handler] : handlers_) snapshot.push_back(handler);
    }
    for (auto& handler : snapshot) handler();
}

} // namespace audiocore
