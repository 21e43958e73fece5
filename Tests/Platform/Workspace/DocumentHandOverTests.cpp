// Documents given to a later start reach the run that holds the data folder, over its local
// socket; peers that misbehave or belong to another user get nothing through. The listener's
// answers come from its own thread; every wait here ends on a reply or a closed socket.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Workspace/DocumentHandOver.h"

namespace fs = std::filesystem;
using platform::workspace::DocumentHandOver;

namespace {

struct HandOverFolder {
    fs::path path;
    std::mutex m;
    std::vector<std::vector<std::string>> received;
    bool answer = true; // whether the run says it took them

    HandOverFolder() {
        std::string tmpl = (fs::temp_directory_path() / "quendal-handover-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~HandOverFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    DocumentHandOver::Receive receiver() {
        return [this](std::vector<std::string> documents, std::shared_ptr<DocumentHandOver::Reply> reply) {
            std::lock_guard lock(m);
            received.push_back(std::move(documents));
            if (answer) reply->taken();
        };
    }
    std::vector<std::vector<std::string>> got() {
        std::lock_guard lock(m);
        return received;
    }
};

// A socket's address that fits whatever the path's length: through a descriptor of its folder
// (kept open while the address is used).
struct ShortAddress {
    int folder = -1;
    sockaddr_un a{};
    explicit ShortAddress(const fs::path& socket)
        : folder(::open(socket.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        a.sun_family = AF_UNIX;
        const std::string via = "/proc/self/fd/" + std::to_string(folder) + "/" + socket.filename().string();
        std::strncpy(a.sun_path, via.c_str(), sizeof a.sun_path - 1);
    }
    ~ShortAddress() { ::close(folder); }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&a); }
};

// A raw peer on the socket, for what a well-behaved start never sends.
int rawPeer(const fs::path& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const ShortAddress a(socket);
    if (::connect(fd, a.get(), sizeof a.a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the run answers a peer that said `bytes` and closed its side.
std::string answerTo(const fs::path& socket, const std::string& bytes) {
    int fd = rawPeer(socket);
    if (fd < 0) return "no socket";
    // The run may hang up before all of it is sent.
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char c;
    while (::read(fd, &c, 1) == 1) answer.push_back(c);
    ::close(fd);
    return answer;
}

} // namespace

TEST(DocumentHandOver, TheFirstStartHoldsTheFolderAndLaterStartsHandTheirDocumentsToIt) {
    HandOverFolder folder;
    auto first = DocumentHandOver::start(folder.path, {});
    ASSERT_TRUE(first.first) << first.error;
    EXPECT_TRUE(first.error.empty()) << first.error;
    const fs::path socket = DocumentHandOver::socketPath(folder.path);
    struct stat st {};
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    first.first->listen(folder.receiver());

    // Relative paths are the later start's, made absolute against its own working folder.
    auto second = DocumentHandOver::start(folder.path, {"Evening desk.norvane-setup", "/Users/desk/b.norvane-backup"});
    EXPECT_TRUE(second.handedOver) << second.error;
    EXPECT_FALSE(second.first);
    auto again = DocumentHandOver::start(folder.path, {}); // started again with nothing to open
    EXPECT_TRUE(again.handedOver) << again.error;
    const auto got = folder.got();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::vector<std::string>{(fs::current_path() / "Evening desk.norvane-setup").string(),
                                                "/Users/desk/b.norvane-backup"}));
    EXPECT_TRUE(got[1].empty());

    // Once the run ends the folder is free: the next start holds it, and takes hand-overs.
    first.first.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
    auto next = DocumentHandOver::start(folder.path, {});
    ASSERT_TRUE(next.first) << next.error;
    next.first->listen(folder.receiver());
    EXPECT_TRUE(DocumentHandOver::start(folder.path, {"/tmp/x.norvane-setup"}).handedOver);
    EXPECT_EQ(folder.got().size(), 3u);
}

TEST(DocumentHandOver, ASocketLeftByARunThatEndedIsTakenOver) {
    HandOverFolder folder;
    const fs::path socket = DocumentHandOver::socketPath(folder.path);
    {
        // Bound, never listened on, closed: as a run that was killed leaves it.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const ShortAddress a(socket);
        ASSERT_EQ(::bind(fd, a.get(), sizeof a.a), 0);
        ::close(fd);
    }
    auto first = DocumentHandOver::start(folder.path, {}, 0);
    ASSERT_TRUE(first.first) << first.error;
    first.first->listen(folder.receiver());
    EXPECT_TRUE(DocumentHandOver::start(folder.path, {"/tmp/a.norvane-setup"}, 0).handedOver);
    EXPECT_EQ(folder.got().size(), 1u);
}

// A run that does not say it took them (it is quitting) leaves the later start without a
// hand-over, so it can say so, in words, rather than lose them silently.
TEST(DocumentHandOver, DocumentsTheRunDoesNotTakeAreNotHandedOver) {
    HandOverFolder folder;
    folder.answer = false;
    auto first = DocumentHandOver::start(folder.path, {});
    ASSERT_TRUE(first.first);
    first.first->listen(folder.receiver());
    auto later = DocumentHandOver::start(folder.path, {"/tmp/a.norvane-setup"}, 0);
    EXPECT_FALSE(later.handedOver);
    EXPECT_FALSE(later.first);
    EXPECT_EQ(later.error,
              "another run holds the data folder but did not answer within 0 seconds (it may be starting or quitting)");
    EXPECT_EQ(folder.got().size(), 1u);
    // The other ways a later start fails say why too.
    const std::vector<fs::path> many(DocumentHandOver::maxDocuments + 1, "/tmp/a.norvane-setup");
    EXPECT_EQ(DocumentHandOver::start(folder.path, many, 0).error,
              "another run holds the data folder, and these are more documents than it takes at once (at most 256)");
    EXPECT_EQ(DocumentHandOver::start(folder.path / "absent", {}, 0).error,
              "the data folder cannot be opened (No such file or directory)");
}

// A later start that gave up waiting (the run was busy) has said its documents were not
// opened: the run's answer then says the start is gone, so the run does not open them; one
// still waiting hears it.
TEST(DocumentHandOver, ARunHearsWhenALaterStartGaveUpWaiting) {
    HandOverFolder folder;
    auto first = DocumentHandOver::start(folder.path, {});
    ASSERT_TRUE(first.first);
    std::mutex m;
    std::condition_variable arrived;
    std::vector<std::shared_ptr<DocumentHandOver::Reply>> held;
    first.first->listen([&](std::vector<std::string>, std::shared_ptr<DocumentHandOver::Reply> reply) {
        std::lock_guard lock(m);
        held.push_back(std::move(reply));
        arrived.notify_all();
    });
    const auto later = DocumentHandOver::start(folder.path, {"/tmp/a.norvane-setup"}, 0);
    EXPECT_FALSE(later.handedOver);
    std::unique_lock lock(m);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return held.size() == 1; }));
    EXPECT_FALSE(held[0]->taken()) << "the later start is gone";
    lock.unlock();

    std::thread waiting(
        [&] { EXPECT_TRUE(DocumentHandOver::start(folder.path, {"/tmp/b.norvane-setup"}, 10).handedOver); });
    lock.lock();
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return held.size() == 2; }));
    EXPECT_TRUE(held[1]->taken());
    lock.unlock();
    waiting.join();
}

TEST(DocumentHandOver, PeersThatMisbehaveGetNothingThroughAndHoldNoOneUp) {
    HandOverFolder folder;
    auto first = DocumentHandOver::start(folder.path, {});
    ASSERT_TRUE(first.first);
    first.first->listen(folder.receiver());
    const fs::path socket = DocumentHandOver::socketPath(folder.path);

    const int silent = rawPeer(socket); // connects and says nothing, holding its connection
    ASSERT_GE(silent, 0);
    const std::string magic = "quendal-open 1\n";
    const struct {
        const char* name;
        std::string bytes;
    } hostile[] = {
        {"not ours", "GET / HTTP/1.1\r\n\r\n"},
        {"relative", magic + std::string("a.norvane-setup", 16)},
        {"unended", magic + "/tmp/a.norvane-setup"},
        {"empty path", magic + std::string(1, '\0')},
        {"too long", magic + std::string(DocumentHandOver::maxBytes, '/')},
        {"too many",
         [&] {
             std::string b = magic;
             for (std::size_t i = 0; i <= DocumentHandOver::maxDocuments; ++i) b += "/tmp/x" + std::string(1, '\0');
             return b;
         }()},
    };
    for (const auto& h : hostile) EXPECT_EQ(answerTo(socket, h.bytes), "") << h.name;
    EXPECT_TRUE(folder.got().empty());

    // A well-formed one from the same user goes through, the silent peer still waiting.
    EXPECT_EQ(answerTo(socket, magic + "/tmp/a.norvane-setup" + std::string(1, '\0')), "ok\n");
    EXPECT_TRUE(DocumentHandOver::start(folder.path, {"/tmp/b.norvane-setup"}, 0).handedOver);
    ASSERT_EQ(folder.got().size(), 2u);
    EXPECT_EQ(folder.got()[0], std::vector<std::string>{"/tmp/a.norvane-setup"});
    ::close(silent);
}

// Even where the socket can be reached by another user (here opened up on purpose), that
// user's hand-over is refused unread.
TEST(DocumentHandOver, AnotherUsersHandOverIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    HandOverFolder folder;
    auto first = DocumentHandOver::start(folder.path, {});
    ASSERT_TRUE(first.first);
    first.first->listen(folder.receiver());
    const fs::path socket = DocumentHandOver::socketPath(folder.path);
    ::chmod(folder.path.c_str(), 0755);
    ::chmod(socket.c_str(), 0666);
    const std::string message = std::string("quendal-open 1\n") + "/tmp/a.norvane-setup" + std::string(1, '\0');
    const ShortAddress a(socket);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Plain calls only: other threads' locks may be held in this copy of the process.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, a.get(), sizeof a.a) != 0) ::_exit(3);
        (void)!::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char c;
        ::_exit(::read(fd, &c, 1) > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: taken, 2: could not become another user, 3: socket unreachable";
    EXPECT_TRUE(folder.got().empty());
    // The owner's own still goes through.
    EXPECT_EQ(answerTo(socket, message), "ok\n");
}

// A data folder whose path is longer than a socket address holds, spelled in other ways by
// later starts (a trailing slash, a link to it from a short path, dots on the way, a long link
// to it): every spelling meets the run at the one owner-only socket in the folder, with no
// runtime folder to fall back on.
TEST(DocumentHandOver, EverySpellingOfALongDataFolderMeetsAtOneSocket) {
    HandOverFolder folder;
    fs::path deep = folder.path;
    while (deep.native().size() < 240) deep /= "a data folder with a long name";
    fs::create_directories(deep);
    ::unsetenv("XDG_RUNTIME_DIR");
    fs::create_directory_symlink(deep, folder.path / "short");
    fs::path longLink = deep / "and a link back to it from deeper still";
    fs::create_directory_symlink(deep, longLink);

    auto first = DocumentHandOver::start(deep, {});
    ASSERT_TRUE(first.first) << first.error;
    EXPECT_TRUE(first.error.empty()) << first.error;
    first.first->listen(folder.receiver());
    const fs::path socket = DocumentHandOver::socketPath(deep);
    EXPECT_EQ(socket, deep / DocumentHandOver::socketName);
    struct stat st {};
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::vector<fs::path> spellings{deep,
                                          deep.string() + "/",
                                          folder.path / "short",
                                          (folder.path / "short").string() + "/",
                                          deep / "." / ".." / deep.filename(),
                                          longLink};
    for (const auto& spelling : spellings) {
        const auto later =
            DocumentHandOver::start(spelling, {"/tmp/" + std::to_string(folder.got().size()) + ".norvane-setup"}, 0);
        EXPECT_TRUE(later.handedOver) << spelling << ": " << later.error;
        EXPECT_FALSE(later.first) << spelling << " runs beside the first";
    }
    EXPECT_EQ(folder.got().size(), spellings.size());

    // The run ended: its socket goes, and a start through the short link holds the folder; a
    // later one through the long path reaches it.
    first.first.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
    auto next = DocumentHandOver::start(folder.path / "short", {});
    ASSERT_TRUE(next.first) << next.error;
    next.first->listen(folder.receiver());
    EXPECT_TRUE(DocumentHandOver::start(deep.string() + "/", {"/tmp/x.norvane-setup"}, 0).handedOver);
    EXPECT_EQ(folder.got().size(), spellings.size() + 1);
}
