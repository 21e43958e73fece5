/*
 * Turns the application's key events into events of the event system, or just records them. The
 * system poster builds a system event for each create and each post, copying flags and marker
 * across by hand. The shared poster holds no event system of its own and wraps the installed one
 * for the length of a call.
 */
#include "Platform/Events/EventPoster.h"

#include <utility>

namespace platform::events {

SystemEventPoster::SystemEventPoster(std::shared_ptr<EventSystem> system) : system_(std::move(system)) {}

std::optional<InputEvent> SystemEventPoster::createKeyboardEvent(EventSourceStateID source, std::uint16_t keyCode,
                                                                 bool keyDown) {
    // The cast carries the number over, so both enums have to use the same values for the same
    // states.
    const auto state = static_cast<EventSourceState>(static_cast<std::int32_t>(source));
    auto src = system_->createSource(state);
    // If no source could be made, the event is still created, with a null source.
    auto event = system_->createKeyboardEvent(src ? &*src : nullptr, keyCode, keyDown);
    if (!event) return std::nullopt;
    return InputEvent{keyDown ? EventType::keyDown : EventType::keyUp, keyCode, event->flags, source, 0};
}

// Builds a fresh event from the key code and direction. The source does not matter here, because
// the flags are overwritten with those of the given event; if creation fails, nothing is posted.
void SystemEventPoster::post(EventTapLocation tap, const InputEvent& event) {
    if (event.type == EventType::flagsChanged) return; // no poster of ours makes one
    auto e = system_->createKeyboardEvent(nullptr, event.keyCode, event.type == EventType::keyDown);
    if (!e) return;
    e->flags = event.flags;
    e->setIntegerField(EventField::sourceUserData, event.marker);
    const TapLocation at = tap == EventTapLocation::hid       ? TapLocation::hid
                           : tap == EventTapLocation::session ? TapLocation::session
                                                              : TapLocation::annotatedSession;
    system_->post(at, *e);
}

std::shared_ptr<SimulatedEventPoster> SimulatedEventPoster::make() {
    return std::shared_ptr<SimulatedEventPoster>(new SimulatedEventPoster());
}

std::optional<InputEvent> SimulatedEventPoster::createKeyboardEvent(EventSourceStateID source, std::uint16_t keyCode,
                                                                    bool keyDown) {
    std::lock_guard lock(lock_);
    // A failure is used up by each creation attempt, so after failNextCreations(2) the third
    // attempt succeeds.
    if (failCreations_ > 0) {
        --failCreations_;
        return std::nullopt;
    }
    return InputEvent{keyDown ? EventType::keyDown : EventType::keyUp, keyCode, 0, source, 0};
}

void SimulatedEventPoster::post(EventTapLocation tap, const InputEvent& event) {
    std::lock_guard lock(lock_);
    posted_.push_back({tap, event});
}

std::vector<SimulatedEventPoster::Posted> SimulatedEventPoster::posted() const {
    std::lock_guard lock(lock_);
    return posted_;
}

void SimulatedEventPoster::clearPosted() {
    std::lock_guard lock(lock_);
    posted_.clear();
}

void SimulatedEventPoster::failNextCreations(std::size_t count) {
    std::lock_guard lock(lock_);
    // Replaces whatever is left of an earlier count instead of adding to it.
    failCreations_ = count;
}

namespace {
// Posts into the event system installed at the time of each call.
class InstalledSystemPoster final : public EventPoster {
  public:
    std::optional<InputEvent> createKeyboardEvent(EventSourceStateID source, std::uint16_t keyCode,
                                                  bool keyDown) override {
        // The temporary poster shares ownership of the system, so an install on another thread
        // cannot destroy it during the call.
        return SystemEventPoster(eventSystem()).createKeyboardEvent(source, keyCode, keyDown);
    }
    void post(EventTapLocation tap, const InputEvent& event) override {
        SystemEventPoster(eventSystem()).post(tap, event);
    }
};
} // namespace

std::shared_ptr<EventPoster> eventPoster() {
    static const std::shared_ptr<EventPoster> poster = std::make_shared<InstalledSystemPoster>();
    return poster;
}

} // namespace platform::events
