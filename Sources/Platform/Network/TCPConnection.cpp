/*
 * Dials one host and port and turns the outcome into states delivered on the main queue. start
 * resolves the host, connects once and reports the result; cancel closes the socket and reports
 * the end. Both only post their news: the task queued by report decides whether it still counts,
 * changes the state and calls the handler. No data is sent or read over the socket.
 */
#include "Platform/Network/TCPConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Platform/Network/LANNames.h"
#include "Runtime/Runtime.h"

namespace platform::network {

namespace {
std::atomic<std::uint64_t> gTCPDialled{0};
}

std::shared_ptr<TCPConnection> TCPConnection::make(std::string host, std::uint16_t port,
                                                   std::shared_ptr<const LANNames> lan) {
    return std::shared_ptr<TCPConnection>(new TCPConnection(std::move(host), port, std::move(lan)));
}

TCPConnection::~TCPConnection() {
    if (fd_ >= 0) ::close(fd_);
}

void TCPConnection::setStateHandler(std::function<void(State)> handler) { handler_ = std::move(handler); }

bool TCPConnection::isLoopback(const std::string& host) { return LANNames::isLoopback(host); }

std::uint64_t TCPConnection::dialled() { return gTCPDialled.load(); }

void TCPConnection::report(State s) {
    // Queued news does not keep an abandoned connection alive; its handler is then not called.
    std::weak_ptr<TCPConnection> weak = weak_from_this();
    runtime::mainQueue().post([weak, s] {
        auto self = weak.lock();
        if (!self) return;
        // After a cancel nothing else is reported; an ended connection reports no more.
        if ((self->cancelRequested_ || self->state_ == State::cancelled) && s != State::cancelled) return;
        if (self->state_ == State::failed) return;
        // Set before the handler runs, so state() agrees with the argument it gets.
        self->state_ = s;
        if (self->handler_) self->handler_(s);
    });
}

void TCPConnection::start() {
    if (started_) return;
    started_ = true;
    report(State::preparing);
    // Where the host really listens; a host neither on loopback nor on the LAN is never dialled.
    const auto target = lan_ ? lan_->resolve(host_) : LANNames().resolve(host_);
    if (!target) {
        report(State::failed);
        return;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    const std::string& numeric = *target;
    if (numeric.find(':') == std::string::npos) {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(port_);
        ::inet_pton(AF_INET, numeric.c_str(), &a->sin_addr);
        length = sizeof(sockaddr_in);
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port_);
        ::inet_pton(AF_INET6, numeric.c_str(), &a->sin6_addr);
        length = sizeof(sockaddr_in6);
    }
    fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        report(State::failed);
        return;
    }
    // Counts attempts, refused ones included; a host that did not resolve never gets here.
    gTCPDialled.fetch_add(1);
    // On loopback the answer is immediate: accepted into the listener's queue, or refused.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0) {
        report(State::ready);
        return;
    }
    // Saved first, since close may overwrite errno.
    const int why = errno;
    ::close(fd_);
    fd_ = -1;
    report(why == ECONNREFUSED ? State::waiting : State::failed);
}

void TCPConnection::cancel() {
    // Set at once and not on the queue, so a preparing or ready state already posted is dropped
    // when its turn comes.
    cancelRequested_ = true;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (state_ == State::cancelled || state_ == State::failed) return;
    report(State::cancelled);
}

} // namespace platform::network
