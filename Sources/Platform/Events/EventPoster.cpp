#include "Platform/Events/EventPoster.h"

namespace platform::events {

std::shared_ptr<SimulatedEventPoster> SimulatedEventPoster::make() {
    return std::shared_ptr<SimulatedEventPoster>(new SimulatedEventPoster());
}

std::optional<InputEvent> SimulatedEventPoster::createKeyboardEvent(EventSourceStateID source, std::uint16_t keyCode,
                                                                    bool keyDown) {
    std::lock_guard lock(lock_);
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
    failCreations_ = count;
}

namespace {
std::mutex processLock;
std::shared_ptr<EventPoster>& processPoster() {
    static std::shared_ptr<EventPoster> poster = SimulatedEventPoster::make();
    return poster;
}
} // namespace

std::shared_ptr<EventPoster> eventPoster() {
    std::lock_guard lock(processLock);
    return processPoster();
}

std::shared_ptr<EventPoster> installEventPoster(std::shared_ptr<EventPoster> poster) {
    std::lock_guard lock(processLock);
    auto previous = processPoster();
    processPoster() = poster ? std::move(poster) : SimulatedEventPoster::make();
    return previous;
}

} // namespace platform::events
