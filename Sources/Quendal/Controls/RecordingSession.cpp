#include "Quendal/Controls/RecordingSession.h"

#include "ViewKit/Desktop.h"

#include <memory>
#include <utility>

namespace controls::RecordingSession {

namespace {

struct Current {
    Id id = 0;
    Id next = 1;
    std::function<void()> ended;
    std::unique_ptr<viewkit::Desktop::Watch> windowWatch;
};
Current& current() {
    static Current c;
    return c;
}

// Ends the recording under way and tells its recorder.
void interrupt() {
    auto& c = current();
    if (!c.id) return;
    c.id = 0;
    auto ended = std::exchange(c.ended, nullptr);
    // Kept until the recorder has heard: this may run inside the watch's own notice.
    auto watch = std::move(c.windowWatch);
    if (ended) ended();
}

} // namespace

Id begin(viewkit::Desktop& desktop, std::function<void()> ended) {
    interrupt();
    auto& c = current();
    const Id id = c.next++;
    c.id = id;
    c.ended = std::move(ended);
    c.windowWatch = desktop.watchActiveWindow([id] {
        if (current().id == id) interrupt();
    });
    return id;
}

void end(Id id) {
    auto& c = current();
    if (!id || c.id != id) return;
    c.id = 0;
    c.ended = nullptr;
    c.windowWatch.reset();
}

bool isCurrent(Id id) { return id && current().id == id; }

} // namespace controls::RecordingSession
