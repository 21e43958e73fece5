/*
 * Makes one process the holder of a data folder and passes later starts' documents to it. start()
 * tries a lock in a loop: winning it yields an object, normally with a listening socket; losing it
 * means sending the paths to the holder's socket and waiting for a short word back. The holder's
 * thread collects each message until the sender closes its side, parses it and passes it on with a
 * Reply, whose taken() sends that word. The lock stays held until the destructor, after the thread
 * has ended and the socket is gone.
 */
#include "Platform/Workspace/DocumentHandOver.h"

#include "Support/Sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace platform::workspace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A message is this line, then each absolute path followed by a NUL. start() writes the form and
// parseHandOver() reads it, so the two must change together.
constexpr std::string_view handOverMagic = "quendal-open 1\n";
constexpr std::string_view takenWord = "ok\n";

// Resetting to -1 makes a second call harmless, and run() uses -1 to mark peers to be erased.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool fitsSocket(const std::string& address) {
    // Strictly less, to leave room for the closing NUL: Linux has 108 bytes there, so 107
    // characters fit.
    return !address.empty() && address.size() < sizeof(sockaddr_un{}.sun_path);
}

sockaddr_un socketAddress(const std::string& address) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, address.data(), std::min(address.size(), sizeof a.sun_path - 1));
    return a;
}

// The same user as this process on the other end of `fd`.
bool peerIsOwner(int fd) {
    // The identity comes from the kernel's record of the connection, not from anything the peer
    // sends.
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == ::geteuid();
}

// The address the socket in the folder open at `folderFd` is bound and reached at. Every
// spelling of one folder (a trailing slash, a link to it, a path of any length) names one
// socket file there: the short path through this process's descriptor of the folder reaches it
// whatever the folder's own path, and the folder's own path serves where no such descriptor
// path exists. Empty when neither fits a socket address.
std::string socketAddressIn(int folderFd, const fs::path& folder) {
    const std::string viaDescriptor = "/proc/self/fd/" + std::to_string(folderFd);
    struct stat seen {
    }, held{};
    // The device and inode must match, which shows that the descriptor path really leads to the
    // open folder. With descriptor 7 the address is "/proc/self/fd/7/open-documents.sock", 35
    // characters however long the folder's own path is.
    if (::stat(viaDescriptor.c_str(), &seen) == 0 && ::fstat(folderFd, &held) == 0 && seen.st_dev == held.st_dev &&
        seen.st_ino == held.st_ino)
        return viaDescriptor + "/" + DocumentHandOver::socketName;
    const std::string beside = (folder / DocumentHandOver::socketName).string();
    return fitsSocket(beside) ? beside : std::string();
}

// The magic line alone gives an empty list, which is valid: the app was only started again. An
// empty or relative path, or a last path without its NUL, rejects the whole message and not just
// that entry.
std::optional<std::vector<std::string>> parseHandOver(std::string_view bytes) {
    if (!bytes.starts_with(handOverMagic)) return std::nullopt;
    bytes.remove_prefix(handOverMagic.size());
    std::vector<std::string> documents;
    while (!bytes.empty()) {
        const auto end = bytes.find('\0');
        if (end == std::string_view::npos || end == 0 || bytes.front() != '/') return std::nullopt;
        // Tested before the append, so 256 documents pass and a 257th rejects the message.
        if (documents.size() == DocumentHandOver::maxDocuments) return std::nullopt;
        documents.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    return documents;
}

// start() tries again after either failure; notTaken also covers a holder that closed the
// connection or stayed silent.
enum class Delivery { taken, notTaken, noListener };

// Gives the documents to the process listening at `socket`; waits at most `limit` for its word.
Delivery deliver(const std::string& socket, const std::string& message, std::chrono::milliseconds limit) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Delivery::noListener;
    const sockaddr_un a = socketAddress(socket);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        closeFd(fd);
        return Delivery::noListener;
    }
    // Documents go to this user's app only.
    if (!peerIsOwner(fd) || !support::sendAll(fd, message) || ::shutdown(fd, SHUT_WR) != 0) {
        closeFd(fd);
        return Delivery::notTaken;
    }
    // The sending side is now shut, which is the end mark run() waits for before it parses; the
    // other direction stays open for the answer.
    std::string answer;
    const auto until = Clock::now() + limit;
    while (answer.size() < takenWord.size()) {
        // Worked out anew each round from a fixed end, so signals and partial reads do not stretch
        // the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buffer[8];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    closeFd(fd);
    return answer.starts_with(takenWord) ? Delivery::taken : Delivery::notTaken;
}

} // namespace

// Closing without the word makes deliver() read the end of the stream and report notTaken.
DocumentHandOver::Reply::~Reply() {
    if (fd_ >= 0) ::close(fd_);
}

// Answers at most once: the descriptor is given up here, so a second call returns false and the
// destructor has nothing left to close.
bool DocumentHandOver::Reply::taken() {
    if (fd_ < 0) return false;
    const bool heard = support::sendAll(fd_, takenWord);
    ::close(fd_);
    fd_ = -1;
    return heard;
}

fs::path DocumentHandOver::socketPath(const fs::path& folder) { return folder / socketName; }

DocumentHandOver::Start DocumentHandOver::start(const fs::path& folder, const std::vector<fs::path>& documents,
                                                double patience) {
    Start out;
    std::string message(handOverMagic);
    for (const auto& d : documents) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(d, ec);
        // A NUL inside a path would split it into two entries at the other end, so such a path is
        // left out.
        if (ec || absolute.native().find('\0') != std::string::npos) continue;
        message += absolute.native();
        message.push_back('\0');
    }
    // The folder is held open for the whole start (and, by the first, its run): its lock and
    // socket are reached through it, however its path is spelled.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        out.error = "the data folder cannot be opened (" + std::string(std::strerror(errno)) + ")";
        return out;
    }
    const std::string socket = socketAddressIn(folderFd, folder);
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(patience));
    for (;;) {
        // The file is left in place when a run ends: were it deleted, two starts could each lock a
        // different file of the same name. O_CLOEXEC keeps programs started later from inheriting
        // the lock.
        int lock = ::openat(folderFd, lockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) {
            out.error = "the data folder's lock file cannot be opened (" + std::string(std::strerror(errno)) + ")";
            closeFd(folderFd);
            return out;
        }
        // The kernel drops this lock when its holder dies, so a crash leaves none behind. Trying
        // again each round lets a waiting start become the first once the holder quits.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            if (socket.empty()) {
                out.error =
                    "files opened again while this run lasts cannot reach it: its socket has no address short enough";
                // The object now owns the lock and the folder descriptor, so neither is closed
                // here. Without a listening socket, listen() does nothing.
                out.first.reset(new DocumentHandOver(lock, -1, folderFd));
                return out;
            }
            // This start holds the folder: a socket left by a run that ended goes.
            ::unlinkat(folderFd, socketName, 0);
            // bind() fails on a name that exists, which is why the old file had to go first.
            // Non-blocking mode lets run() accept until the queue is empty.
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            const sockaddr_un a = socketAddress(socket);
            // The mode is narrowed before listen(), and no connection is possible until then, so
            // none comes in under the wider mode.
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
                ::fchmodat(folderFd, socketName, 0600, 0) != 0 || ::listen(fd, static_cast<int>(maxPeers)) != 0) {
                // The error text is built before the cleanup below, whose calls may change errno.
                out.error = "files opened again while this run lasts cannot reach it: its socket cannot be made (" +
                            std::string(std::strerror(errno)) + ")";
                closeFd(fd);
                ::unlinkat(folderFd, socketName, 0);
                out.first.reset(new DocumentHandOver(lock, -1, folderFd));
                return out;
            }
            // The socket already listens, so starts that connect before listen() is called wait in
            // the kernel's queue.
            out.first.reset(new DocumentHandOver(lock, fd, folderFd));
            return out;
        }
        closeFd(lock);
        if (socket.empty()) {
            out.error = "another run holds the data folder, and its socket has no address short enough to reach it";
            closeFd(folderFd);
            return out;
        }
        // Tested only once another run holds the folder: a first start sends no message, so these
        // limits do not bind it.
        if (message.size() > maxBytes || documents.size() > maxDocuments) {
            out.error =
                "another run holds the data folder, and these are more documents than it takes at once (at most " +
                std::to_string(maxDocuments) + ")";
            closeFd(folderFd);
            return out;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The holder gets at least two seconds to answer, so with 300 ms of patience left this
        // call may still wait 2000 ms.
        switch (deliver(socket, message, std::max(left, std::chrono::milliseconds(2000)))) {
        case Delivery::taken:
            out.handedOver = true;
            closeFd(folderFd);
            return out;
        case Delivery::notTaken:
        case Delivery::noListener: break;
        }
        // Held, and nobody took them yet: the holder is starting or quitting.
        if (Clock::now() >= deadline) {
            char waited[32];
            std::snprintf(waited, sizeof waited, "%.0f", patience);
            out.error = "another run holds the data folder but did not answer within " + std::string(waited) +
                        " seconds (it may be starting or quitting)";
            closeFd(folderFd);
            return out;
        }
        // A refused connection returns at once; without the pause the loop would spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

DocumentHandOver::DocumentHandOver(int lockFd, int listenFd, int folderFd)
    : lockFd_(lockFd), listenFd_(listenFd), folderFd_(folderFd), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DocumentHandOver::~DocumentHandOver() {
    // The socket file must go while the lock is still held; otherwise this could remove the one
    // the next holder has just made.
    stopListening();
    closeFd(lockFd_); // the folder is free for the next start
    closeFd(folderFd_);
}

void DocumentHandOver::listen(Receive receive) {
    // A second call is ignored, as is one after stopListening(), which leaves no listening socket.
    if (thread_.joinable() || listenFd_ < 0 || wakeFd_ < 0) return;
    // Set before the thread exists, so the thread can read it without a lock.
    receive_ = std::move(receive);
    thread_ = std::thread([this] { run(); });
}

void DocumentHandOver::stopListening() {
    // With no peers the thread waits in poll() without a limit, so the flag alone would not be
    // seen; the write to wakeFd_ ends that wait. Must not be called from inside the Receive
    // callback, which runs on this very thread and cannot join itself.
    stopping_ = true;
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (listenFd_ >= 0) {
        closeFd(listenFd_);
        ::unlinkat(folderFd_, socketName, 0);
    }
    // Closed only after the join, because the thread polls this descriptor.
    closeFd(wakeFd_);
}

void DocumentHandOver::run() {
    struct Peer {
        int fd;
        std::string bytes;
        Clock::time_point since;
    };
    std::vector<Peer> peers;
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(peerLimit));
    while (!stopping_) {
        // The two fixed entries come first, so peer i is found at index 2 + i below.
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        int timeout = -1;
        const auto now = Clock::now();
        for (const auto& p : peers) {
            fds.push_back({p.fd, POLLIN, 0});
            // The wait ends when the first peer runs out of time: with 4000 and 9000 ms left it is
            // 4000, and with no peers it stays -1, no limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p.since + limit - now).count();
            timeout = timeout < 0 ? static_cast<int>(std::max<long long>(left, 0))
                                  : std::min(timeout, static_cast<int>(std::max<long long>(left, 0)));
        }
        const int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) break;
        const std::size_t polled = peers.size(); // peers accepted below are read next time
        if (n > 0 && (fds[0].revents & POLLIN)) break;
        if (n > 0 && (fds[1].revents & POLLIN)) {
            for (;;) {
                int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                // Only this user's own starts hand documents over; one too many waits for none.
                if (!peerIsOwner(fd) || peers.size() >= maxPeers) {
                    closeFd(fd);
                    continue;
                }
                peers.push_back({fd, {}, Clock::now()});
            }
        }
        // New peers were appended and none is erased before this loop ends, so the first `polled`
        // peers still match their poll entries.
        for (std::size_t i = 0; i < polled && n > 0; ++i) {
            const auto revents = fds[2 + i].revents;
            if (!(revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Peer& p = peers[i];
            char buffer[16384];
            for (;;) {
                const ssize_t got = ::read(p.fd, buffer, sizeof buffer);
                if (got > 0) {
                    p.bytes.append(buffer, static_cast<std::size_t>(got));
                    // The size is tested as the bytes arrive, so a sender that never stops cannot
                    // fill the memory.
                    if (p.bytes.size() > maxBytes) {
                        closeFd(p.fd);
                        break;
                    }
                    continue;
                }
                if (got < 0 && errno == EINTR) continue;
                // Nothing more for now: the bytes so far stay with the peer until a later round.
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                // The whole message is in: the peer closed its side.
                auto documents = got == 0 ? parseHandOver(p.bytes) : std::nullopt;
                // A failed read or a malformed message closes the connection without the word, so
                // the sender learns that nothing was taken.
                if (!documents) {
                    closeFd(p.fd);
                    break;
                }
                auto reply = std::make_shared<Reply>(p.fd);
                // The Reply owns the descriptor now. With -1 here the peer is erased below without
                // closing it, and the app may answer later than peerLimit.
                p.fd = -1;
                // Runs on this thread, so no other peer is served until it returns.
                if (receive_) receive_(std::move(*documents), std::move(reply));
                break;
            }
        }
        // Peers that ended, and those too slow to say anything whole, are let go.
        const auto later = Clock::now();
        // Age counts from the accept and not from the last byte, so sending slowly does not extend
        // the ten seconds.
        for (auto& p : peers)
            if (p.fd >= 0 && later - p.since >= limit) closeFd(p.fd);
        std::erase_if(peers, [](const Peer& p) { return p.fd < 0; });
    }
    // Peers still sending get no word, so their starts try again while their patience lasts.
    for (auto& p : peers) closeFd(p.fd);
}

} // namespace platform::workspace
