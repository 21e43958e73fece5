#include "Quendal/Controls/RecordingSession.h"

#include "ViewKit/Desktop.h"

#include <utility>

namespace controls {

struct RecordingSession::State {
    Id id = 0;
    Id next = 1;
    std::function<void()> ended;
    std::unique_ptr<viewkit::Desktop::Watch> windowWatch;
};

RecordingSession::RecordingSession() : state_(std::make_unique<State>()) {}

RecordingSession::~RecordingSession() = default;

// Ends the recording under way and tells its recorder.
void RecordingSession::interrupt() {
    auto& c = *state_;
    if (!c.id) return;
    c.id = 0;
    auto ended = std::exchange(c.ended, nullptr);
    // Kept until the recorder has heard: this may run inside the watch's own notice.
    auto watch = std::move(c.windowWatch);
    if (ended) ended();
}

RecordingSession::Id RecordingSession::begin(viewkit::Desktop& desktop, std::function<void()> ended) {
    interrupt();
    auto& c = *state_;
    const Id id = c.next++;
    c.id = id;
    c.ended = std::move(ended);
    // The watch is this session's own, so it never outlives it.
    c.windowWatch = desktop.watchActiveWindow([this, id] {
        if (state_->id == id) interrupt();
    });
    return id;
}

void RecordingSession::end(Id id) {
    auto& c = *state_;
    if (!id || c.id != id) return;
    c.id = 0;
    c.ended = nullptr;
    c.windowWatch.reset();
}

bool RecordingSession::isCurrent(Id id) const { return id && state_->id == id; }

} // namespace controls
