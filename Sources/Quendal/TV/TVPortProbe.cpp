/*
 * Asks whether a TV's port accepts a connection by racing four outcomes: connected, failed, out of
 * time or cancelled by the caller. Each question gets its own attempt object, kept alive by the
 * waiting coroutine, and whichever outcome comes first settles the answer through finish().
 */
#include "Quendal/TV/TVPortProbe.h"

#include <chrono>
#include <functional>
#include <memory>

#include "Platform/Network/TCPConnection.h"
#include "Runtime/CancellableAwait.h"
#include "Runtime/Runtime.h"

namespace tv {

namespace {

using platform::network::TCPConnection;

// One question: its connection, the answer awaited and the deadline; answered once.
class TVPortAttempt : public std::enable_shared_from_this<TVPortAttempt> {
  public:
    TVPortAttempt(const quendalkit::TVAddress& address, std::shared_ptr<const platform::network::LANNames> lan)
        : connection_(TCPConnection::make(address.host(), quendalkit::TVAddress::port, std::move(lan))) {}

    void check(std::function<void(bool)> answer) {
        pending_ = std::move(answer);
        // The attempt owns the connection and the connection holds this handler, so a strong
        // reference here would keep both alive in a cycle.
        std::weak_ptr<TVPortAttempt> weak = weak_from_this();
        connection_->setStateHandler([weak](TCPConnection::State s) {
            auto self = weak.lock();
            if (!self) return;
            // Other states are ignored, which leaves a connection that is still waiting to the
            // deadline.
            if (s == TCPConnection::State::ready) self->finish(true);
            else if (s == TCPConnection::State::failed || s == TCPConnection::State::cancelled) self->finish(false);
        });
        deadline_ = runtime::mainQueue().postAfter(
            std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(TVPortProbe::deadline)),
            [weak] {
                if (auto self = weak.lock()) self->finish(false);
            });
        connection_->start();
    }

    void finish(bool value) {
        // An empty pending_ means the question is already settled, so later outcomes do nothing.
        if (!pending_) return;
        auto answer = std::move(pending_);
        pending_ = nullptr;
        deadline_.cancel();
        // The handler is removed before the cancel, so the cancelled state it causes is not
        // reported back here. The answer comes last, once the timer and connection are finished
        // with.
        connection_->setStateHandler(nullptr);
        connection_->cancel();
        answer(value);
    }

  private:
    std::shared_ptr<TCPConnection> connection_;
    std::function<void(bool)> pending_;
    runtime::CancelHandle deadline_;
};

runtime::Task<bool> probePort(quendalkit::TVAddress address, std::shared_ptr<const platform::network::LANNames> lan) {
    // A task cancelled beforehand answers false without making a connection.
    if (co_await runtime::isCancelled()) co_return false;
    auto attempt = std::make_shared<TVPortAttempt>(address, std::move(lan));
    auto start = [attempt](std::function<void(bool)> resume) { attempt->check(std::move(resume)); };
    // A cancel may come from any thread; the answer is given on the main queue.
    auto stop = [weak = std::weak_ptr<TVPortAttempt>(attempt)] {
        runtime::mainQueue().post([weak] {
            if (auto self = weak.lock()) self->finish(false);
        });
    };
    auto awaiter = runtime::awaitCancellable<bool>(start, stop);
    co_return co_await awaiter;
}

} // namespace

// The LAN pointer is copied into the coroutine's arguments, so the probe need not outlive the
// task.
runtime::Task<bool> TVPortProbe::isOpen(quendalkit::TVAddress address) const {
    return probePort(std::move(address), lan_);
}

} // namespace tv
