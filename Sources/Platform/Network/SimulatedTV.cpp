/*
 * Runs a small TCP service on a loopback address and answers it as a television's debugging port
 * would. One accepting thread gives each connection a detached thread, which reads request lines,
 * checks the caller's key against earlier answers and takes in packages. These threads and the
 * callers share one Impl, whose mutex guards the state, the key sets and the open connections. The
 * change handler runs after that mutex is released. Stopping wakes the threads through an event
 * descriptor, waits for them to end and only then closes the descriptors they poll.
 */
#include "Platform/Network/SimulatedTV.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "Platform/Network/TVWire.h"

namespace platform::network {

namespace {

// Leaves -1 behind, so a repeated call closes nothing; the system may already have given the old
// number to something else.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Returns a listening socket, or -1 with nothing left open. A taken address fails at bind, which
// is how start learns to draw another one.
int listenOn(const std::string& address) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Lets the same address and port be bound again while connections from before a switch-off
    // linger in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(tvwire::port);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The two event descriptors are set before the first thread starts and stay put until the last has
// ended, so the threads read them without the lock.
struct SimulatedTV::Impl {
    mutable std::mutex m;
    State state;
    // `always` survives switching debugging off, `once` does not, and a key stays in `refused`
    // until a BYE names it.
    std::set<std::string> always, once, refused;
    std::function<void()> onChange;
    // Is -1 while debugging is off, which the accepting loop takes as nothing to poll.
    int listenFd = -1;
    int stopFd = -1;  // an eventfd written once at stop: readable for good
    int rearmFd = -1; // an eventfd: the listening socket changed
    std::thread acceptor;
    std::condition_variable served; // a connection's thread ended
    std::size_t serving = 0;        // connection threads still running
    std::set<int> openConnections;
    bool stopped = false;

    // Copies the handler under the lock and calls it outside: m is not recursive, so a handler
    // asking for state() would otherwise block. A handler replaced meanwhile may still get this
    // one call.
    void changed() {
        std::function<void()> notify;
        {
            std::lock_guard lock(m);
            notify = onChange;
        }
        if (notify) notify();
    }

    // Waits until `fd` is readable; false when the TV stops first.
    bool waitReadable(int fd) const {
        // The stop descriptor wins when both are ready. A hang-up on `fd` also counts as readable,
        // and the read that follows then reports the end.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        for (;;) {
            int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (fds[1].revents & POLLIN)) return false;
            return true;
        }
    }

    // Reads one byte per call so that nothing past the newline is consumed: the bytes right after
    // an INSTALL line belong to the package. A line that reaches 4096 characters without a newline
    // ends the connection.
    bool readLine(int fd, std::string& line) const {
        line.clear();
        char c;
        while (line.size() < tvwire::maxLine) {
            if (!waitReadable(fd)) return false;
            ssize_t n = ::read(fd, &c, 1);
            if (n <= 0) return false;
            if (c == '\n') return true;
            line.push_back(c);
        }
        return false;
    }

    static bool writeAll(int fd, std::string_view bytes) { return tvwire::sendAll(fd, bytes); }

    // The offline fault outranks every remembered answer. An unknown key raises the question only
    // if none is showing, so a second computer asking meanwhile just gets UNAUTHORIZED.
    std::string_view greet(const std::string& key) {
        bool raised = false;
        std::string_view reply;
        {
            std::lock_guard lock(m);
            if (state.fault == Fault::offline) return tvwire::offline;
            if (always.count(key) || once.count(key)) return tvwire::device;
            if (refused.count(key)) return tvwire::denied;
            if (!state.question) {
                // The screen gets the first 16 characters; the whole key is kept beside it, since
                // that is what answer() files.
                state.question = key.substr(0, 16);
                pendingKey = key;
                raised = true;
            }
            reply = tvwire::unauthorized;
        }
        if (raised) changed();
        return reply;
    }
    std::string pendingKey;

    // Runs until the peer hangs up, sends something unexpected or the TV stops. `greeted` follows
    // the latest HELLO, so INSTALL is taken only while that one was answered DEVICE.
    void serve(int fd) {
        std::string line;
        bool greeted = false;
        while (readLine(fd, line)) {
            {
                std::lock_guard lock(m);
                if (state.fault == Fault::silent) continue; // reads, never answers
            }
            if (line.starts_with(std::string(tvwire::hello) + " ")) {
                std::string_view reply = greet(line.substr(tvwire::hello.size() + 1));
                greeted = reply == tvwire::device;
                if (!writeAll(fd, std::string(reply) + "\n")) break;
            } else if (line.starts_with(std::string(tvwire::bye) + " ")) {
                {
                    std::lock_guard lock(m);
                    // Drops only a refusal: a computer already allowed stays so, and an unknown
                    // key still gets OK.
                    refused.erase(line.substr(tvwire::bye.size() + 1));
                }
                if (!writeAll(fd, std::string(tvwire::ok) + "\n")) break;
            } else if (line.starts_with(std::string(tvwire::install) + " ") && greeted) {
                if (!receivePackage(fd, line.substr(tvwire::install.size() + 1))) break;
            } else {
                break; // not our protocol: hang up
            }
        }
        // Removing and closing in one locked step keeps setDebugging from shutting down a number
        // that now belongs to another socket. The count drops after the close, as stop() goes on
        // once it reads 0.
        std::lock_guard lock(m);
        openConnections.erase(fd);
        ::close(fd);
        --serving;
        served.notify_all();
    }

    // True keeps the session open for the next request. False makes serve hang up, which is needed
    // wherever unread package bytes could be taken for request lines.
    bool receivePackage(int fd, const std::string& sizeText) {
        std::uint64_t size = 0;
        try {
            size = std::stoull(sizeText);
        } catch (...) {
            return false;
        }
        // A package of exactly the limit passes; a larger one is refused before any of it is read.
        if (size > tvwire::maxPackage) {
            writeAll(fd, std::string(tvwire::failure) + " INSTALL_FAILED_INSUFFICIENT_STORAGE\n");
            return false;
        }
        std::string bytes;
        // The size is only announced so far, so at most 1 MiB is reserved up front.
        bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 20)));
        char buffer[65536];
        while (bytes.size() < size) {
            if (!waitReadable(fd)) return false;
            // Never asks for more than the rest of the package, so a request sent right behind it
            // stays in the socket. For 70000 bytes, a full first read of 65536 leaves at most 4464
            // for the next.
            ssize_t n = ::read(fd, buffer, std::min<std::uint64_t>(sizeof buffer, size - bytes.size()));
            if (n <= 0) return false;
            // Only the package's start is kept: the version is written there.
            if (bytes.size() < 65536) bytes.append(buffer, static_cast<std::size_t>(n));
            else bytes.resize(bytes.size() + static_cast<std::size_t>(n));
        }
        Fault fault;
        {
            std::lock_guard lock(m);
            // Read once the whole package is in, so a fault set during the transfer still counts
            // and a refusal leaves the session usable.
            fault = state.fault;
        }
        if (fault == Fault::refuseInstall)
            return writeAll(fd, std::string(tvwire::failure) + " INSTALL_FAILED_USER_RESTRICTED\n");
        const std::string head = bytes.substr(0, 65536);
        std::string version = "unknown";
        // The searched text is 12 characters long. With "versionName=1.4" at 0 and the line end at
        // 15, the 3 characters "1.4" are kept; without a line end the rest of the head is taken.
        if (auto at = head.find("versionName="); at != std::string::npos) {
            auto end = head.find_first_of("\r\n", at);
            version = head.substr(at + 12, end == std::string::npos ? std::string::npos : end - at - 12);
        }
        {
            std::lock_guard lock(m);
            state.installedVersion = version;
        }
        changed();
        return writeAll(fd, std::string(tvwire::success) + "\n");
    }

    void acceptLoop() {
        for (;;) {
            int fd;
            {
                // Taken afresh on each turn, since setDebugging may have closed or replaced the
                // socket. It comes last in the array below so that a count of 2 leaves it out.
                std::lock_guard lock(m);
                if (stopped) return;
                fd = listenFd;
            }
            pollfd fds[3] = {{stopFd, POLLIN, 0}, {rearmFd, POLLIN, 0}, {fd, POLLIN, 0}};
            int n = ::poll(fds, fd >= 0 ? 3 : 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (fds[0].revents & POLLIN)) return;
            if (fds[1].revents & POLLIN) {
                // Reading resets the event counter; left unread, it would make every later poll
                // return at once.
                std::uint64_t v;
                (void)!::read(rearmFd, &v, sizeof v);
                continue;
            }
            if (fd >= 0 && (fds[2].revents & POLLIN)) {
                int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                std::lock_guard lock(m);
                // Debugging may have gone off, or the TV stopped, since the poll. The connection
                // is dropped here because setDebugging has already gone through openConnections
                // and would miss it.
                if (stopped || listenFd != fd) {
                    ::close(c);
                    continue;
                }
                openConnections.insert(c);
                // Counted under the lock before the thread starts, so stop() cannot see 0 while a
                // thread is about to run.
                ++serving;
                std::thread([this, c] { serve(c); }).detach();
            }
        }
    }

    // Gets the accepting thread out of a poll that has no time limit, so that it notices a new or
    // missing listening socket.
    void rearm() {
        std::uint64_t one = 1;
        (void)!::write(rearmFd, &one, sizeof one);
    }
};

SimulatedTV::SimulatedTV(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::shared_ptr<SimulatedTV> SimulatedTV::start(std::string name, std::string lanAddress) {
    auto impl = std::make_unique<Impl>();
    // Letters and digits lower-cased, every other run of characters one hyphen.
    std::string label;
    // "Den -- TV!" gives "den-tv": leading separators add nothing, and a trailing hyphen is cut
    // off below.
    for (unsigned char c : name) {
        if (std::isalnum(c)) label.push_back(static_cast<char>(std::tolower(c)));
        else if (!label.empty() && label.back() != '-') label.push_back('-');
    }
    while (!label.empty() && label.back() == '-') label.pop_back();
    // A DNS label may have at most 63 characters. A name without a letter or digit becomes
    // "tv.local".
    impl->state.hostName = (label.empty() ? std::string("tv") : label.substr(0, 63)) + ".local";
    impl->state.lanAddress = std::move(lanAddress);
    impl->state.name = std::move(name);
    std::random_device seed;
    std::mt19937 pick(seed());
    // Each failed bind draws a new address, and after 64 misses start returns null. The address
    // that worked is stored, because setDebugging has to bind the same one again.
    for (int attempt = 0; attempt < 64 && impl->listenFd < 0; ++attempt) {
        // 127.a.b.c, keeping clear of 127.0.0.x, where the usual local services live.
        std::uniform_int_distribution<int> octet(1, 254);
        std::string address = "127." + std::to_string(octet(pick)) + "." + std::to_string(octet(pick)) + "." +
                              std::to_string(octet(pick));
        impl->listenFd = listenOn(address);
        if (impl->listenFd >= 0) impl->state.address = address;
    }
    if (impl->listenFd < 0) return nullptr;
    impl->stopFd = ::eventfd(0, EFD_CLOEXEC);
    impl->rearmFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread keeps a bare pointer, which stays good when the unique_ptr is moved below, as the
    // Impl itself does not move.
    Impl* raw = impl.get();
    impl->acceptor = std::thread([raw] { raw->acceptLoop(); });
    return std::shared_ptr<SimulatedTV>(new SimulatedTV(std::move(impl)));
}

SimulatedTV::~SimulatedTV() { stop(); }

void SimulatedTV::stop() {
    {
        std::lock_guard lock(impl_->m);
        // Later calls return at once, so the destructor may follow an explicit stop.
        if (impl_->stopped) return;
        impl_->stopped = true;
        std::uint64_t one = 1;
        (void)!::write(impl_->stopFd, &one, sizeof one);
    }
    // The acceptor goes first: once it has ended, nothing can raise `serving` again and the wait
    // below can settle. That wait includes connection threads, so a change handler running on one
    // of them must not call stop.
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    std::unique_lock lock(impl_->m);
    impl_->served.wait(lock, [&] { return impl_->serving == 0; });
    closeFd(impl_->listenFd);
    closeFd(impl_->stopFd);
    closeFd(impl_->rearmFd);
}

SimulatedTV::State SimulatedTV::state() const {
    std::lock_guard lock(impl_->m);
    return impl_->state;
}

std::string SimulatedTV::address() const { return state().address; }

void SimulatedTV::setDebugging(bool on) {
    {
        std::lock_guard lock(impl_->m);
        if (impl_->stopped || impl_->state.debugging == on) return;
        impl_->state.debugging = on;
        if (on) {
            impl_->listenFd = listenOn(impl_->state.address);
        } else {
            // Shut down first: the accepting thread's poll holds the socket open (still
            // listening) after a mere close, and the port could not be opened again.
            if (impl_->listenFd >= 0) ::shutdown(impl_->listenFd, SHUT_RDWR);
            closeFd(impl_->listenFd);
            // Open sessions end: shutting a socket down wakes the thread serving it.
            for (int fd : impl_->openConnections) ::shutdown(fd, SHUT_RDWR);
            // A question on screen is withdrawn without an answer being filed; refusals stay.
            impl_->once.clear();
            impl_->state.question.reset();
            impl_->pendingKey.clear();
        }
    }
    impl_->rearm();
    impl_->changed();
}

void SimulatedTV::answer(Answer answer) {
    {
        std::lock_guard lock(impl_->m);
        if (!impl_->state.question) return;
        // Nothing is sent to the waiting computer: it learns the outcome from its next HELLO.
        const std::string key = impl_->pendingKey;
        switch (answer) {
        case Answer::allow: impl_->once.insert(key); break;
        case Answer::alwaysAllow: impl_->always.insert(key); break;
        case Answer::dontAllow: impl_->refused.insert(key); break;
        }
        impl_->state.question.reset();
        impl_->pendingKey.clear();
    }
    impl_->changed();
}

void SimulatedTV::setFault(Fault fault) {
    {
        std::lock_guard lock(impl_->m);
        impl_->state.fault = fault;
    }
    impl_->changed();
}

void SimulatedTV::setOnChange(std::function<void()> onChange) {
    std::lock_guard lock(impl_->m);
    // An empty function turns notifications off.
    impl_->onChange = std::move(onChange);
}

} // namespace platform::network
