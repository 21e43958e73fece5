#include "ViewKitQt/MainQueueBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <mutex>

#include "Runtime/Runtime.h"

namespace viewkitqt {

struct MainQueueBridge::State {
    std::mutex lock;
    QObject* receiver = nullptr; // lives on the main thread; null once the bridge is gone
    std::atomic<bool> pending{false};
    runtime::RealRuntime* runtime = nullptr;
};

MainQueueBridge::MainQueueBridge(runtime::RealRuntime& rt) : runtime_(rt), state_(std::make_shared<State>()) {
    state_->receiver = new QObject();
    state_->runtime = &rt;
    std::weak_ptr<State> weak = state_;
    rt.setMainWakeHook([weak] {
        auto s = weak.lock();
        if (!s || s->pending.exchange(true)) return;
        std::lock_guard lock(s->lock);
        if (!s->receiver) return;
        // Queued to the receiver's (main) thread; dropped by Qt when the receiver is deleted.
        QMetaObject::invokeMethod(
            s->receiver,
            [weak] {
                auto st = weak.lock();
                if (!st) return;
                st->pending.store(false);
                st->runtime->drainMain();
            },
            Qt::QueuedConnection);
    });
    // Work posted before the bridge existed.
    QMetaObject::invokeMethod(
        state_->receiver,
        [weak] {
            if (auto st = weak.lock()) st->runtime->drainMain();
        },
        Qt::QueuedConnection);
}

MainQueueBridge::~MainQueueBridge() {
    runtime_.setMainWakeHook({});
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(state_->lock);
        receiver = state_->receiver;
        state_->receiver = nullptr;
    }
    delete receiver;
}

} // namespace viewkitqt
