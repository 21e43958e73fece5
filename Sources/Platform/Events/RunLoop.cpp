/*
 * Hands work from other threads to the thread that owns the loop. performAndWait queues a pointer
 * to an item on its own stack and sleeps until the item is marked done. run takes items in order
 * of arrival, and stop drops those still queued.
 */
#include "Platform/Events/RunLoop.h"

namespace platform::events {

std::shared_ptr<RunLoop> RunLoop::current() {
    thread_local std::shared_ptr<RunLoop> loop = [] {
        auto l = std::make_shared<RunLoop>();
        l->thread_ = std::this_thread::get_id();
        return l;
    }();
    return loop;
}

void RunLoop::run() {
    std::unique_lock guard(lock_);
    if (stopped_) return;
    running_ = true;
    while (!stopped_) {
        if (items_.empty()) {
            wake_.wait(guard);
            continue;
        }
        Item* item = items_.front();
        items_.pop_front();
        // The work runs unlocked, so it may call stop() or let others queue without deadlocking.
        guard.unlock();
        (*item->work)();
        guard.lock();
        item->ran = true;
        item->done = true;
        finished_.notify_all();
    }
    running_ = false;
}

void RunLoop::stop() {
    std::lock_guard guard(lock_);
    stopped_ = true;
    // done without ran makes the waiting performAndWait return false.
    for (Item* item : items_) item->done = true;
    items_.clear();
    wake_.notify_all();
    finished_.notify_all();
}

bool RunLoop::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

bool RunLoop::isStopped() const {
    std::lock_guard guard(lock_);
    return stopped_;
}

bool RunLoop::isCurrent() const { return std::this_thread::get_id() == thread_; }

bool RunLoop::performAndWait(const std::function<void()>& work) {
    // Queueing here would make the thread wait for itself.
    if (isCurrent()) {
        if (isStopped()) return false;
        work();
        return true;
    }
    std::unique_lock guard(lock_);
    if (stopped_) return false;
    Item item{&work};
    items_.push_back(&item);
    wake_.notify_all();
    finished_.wait(guard, [&] { return item.done; });
    return item.ran;
}

} // namespace platform::events
