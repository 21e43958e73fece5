// Our stand-in for the vendor's adb on the simulated Mac: the command lines the TV companion
// runs, answered with adb's reply words and exit statuses, spoken to the simulated TV over our
// own wire (TVWire.h). Its key and the list of TVs it is connected to are kept in "adb-state"
// beside the executable (never in a home folder); "kill-server" ends those sessions. It dials
// loopback, and the simulated LAN's names and addresses at the loopback addresses its table
// (LANNames.h) gives them: any other host is unreachable.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Network/LANNames.h"
#include "Platform/Network/TVWire.h"

namespace fs = std::filesystem;
namespace wire = platform::network::tvwire;

namespace {

// A TV the wire could not reach at all answers with the sentence adb gives for it.
constexpr int replyTimeoutMs = 60'000; // a silent TV: the caller's time limit ends us first

// The folder is found through the link to the running executable, so it does not depend on the
// directory the caller starts in; the current directory serves only when that link cannot be read.
// A folder that already exists is no error here.
fs::path stateFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    fs::path folder = (ec ? fs::current_path() : self.parent_path()) / "adb-state";
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

// A file that cannot be opened comes back as an empty string, so a first run needs no separate
// check: key() then makes a key and sessions() gives an empty list.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes beside the target and renames over it, since a rename within one folder swaps the file in
// one step. The process id in the temporary name keeps two runs from writing into the same one.
void writeFileAtomically(const fs::path& path, const std::string& bytes) {
    fs::path temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        (void)!::write(fd, bytes.data(), bytes.size());
        ::fsync(fd);
        ::close(fd);
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
}

// The key is made on first use and then reused, so a TV is greeted with the same one from run to
// run. Stored text that is not 32 characters long, after its line ending is cut, is replaced by a
// new key.
std::string key(const fs::path& folder) {
    const fs::path file = folder / "adbkey";
    std::string k = readFile(file);
    while (!k.empty() && (k.back() == '\n' || k.back() == '\r')) k.pop_back();
    if (k.size() == 32) return k;
    unsigned char random[16] = {};
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)!::read(fd, random, sizeof random);
        ::close(fd);
    }
    static const char digits[] = "0123456789abcdef";
    k.clear();
    // A byte gives two hex digits, high half first: 0xA7 becomes 'a' (10) and then '7', so 16
    // bytes make the 32 characters checked above.
    for (unsigned char b : random) {
        k.push_back(digits[b >> 4]);
        k.push_back(digits[b & 15]);
    }
    writeFileAtomically(file, k + "\n");
    return k;
}

std::vector<std::string> sessions(const fs::path& folder) {
    std::vector<std::string> list;
    std::istringstream in(readFile(folder / "sessions"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) list.push_back(line);
    return list;
}

void saveSessions(const fs::path& folder, const std::vector<std::string>& list) {
    std::string bytes;
    for (auto& s : list) bytes += s + "\n";
    writeFileAtomically(folder / "sessions", bytes);
}

// Serials compare as exact text: "tv.local" and "tv.local:5555" are separate entries, though
// dial() takes both to port 5555.
bool hasSession(const fs::path& folder, const std::string& serial) {
    auto list = sessions(folder);
    return std::find(list.begin(), list.end(), serial) != list.end();
}

void addSession(const fs::path& folder, const std::string& serial) {
    auto list = sessions(folder);
    if (std::find(list.begin(), list.end(), serial) == list.end()) list.push_back(serial);
    saveSessions(folder, list);
}

// False means the serial was not listed, and then the file is left as it was.
bool removeSession(const fs::path& folder, const std::string& serial) {
    auto list = sessions(folder);
    auto it = std::find(list.begin(), list.end(), serial);
    if (it == list.end()) return false;
    list.erase(it);
    saveSessions(folder, list);
    return true;
}

// Either an open socket, which the caller must close, or fd -1 with the sentence to print.
struct Dialed {
    int fd = -1;
    std::string failure; // adb's words when it could not connect
};

// host:port or [v6]:port; a serial without a port means 5555.
Dialed dial(const std::string& serial) {
    // A colon marks a port only when it is the only one or follows a closing bracket.
    // "tv.local:5556" splits into host and port, "[::1]:5556" gives "::1" and 5556, and a bare
    // "::1" has several colons, so it stays whole with port 5555.
    std::string host = serial, port = "5555";
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string::npos) return {-1, "failed to resolve host: '" + serial + "'"};
        if (close + 1 < host.size() && host[close + 1] == ':') port = host.substr(close + 2);
        host = host.substr(1, close - 1);
    } else if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    int portNumber = std::atoi(port.c_str());
    // The simulated LAN's table says where a host really listens: loopback as it is, a LAN
    // name or address at its loopback address; anything else is not reachable from here.
    const auto target = platform::network::LANNames::fromEnvironment().resolve(host);
    sockaddr_storage sa{};
    socklen_t length = 0;
    int family = AF_INET;
    in_addr v4{};
    in6_addr v6{};
    // Whether the host was written as an address only chooses the wording of the failure below;
    // where to dial comes from the table alone.
    const bool numeric = ::inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
                         ::inet_pton(AF_INET6, host.substr(0, host.find('%')).c_str(), &v6) == 1;
    if (!target) {
        if (numeric) return {-1, "failed to connect to '" + serial + "': Network is unreachable"};
        return {-1, "failed to resolve host: '" + host + "': Name or service not known"};
    }
    // The table's answer is parsed as numeric text, never looked up, so no name query leaves this
    // process.
    if (::inet_pton(AF_INET, target->c_str(), &v4) == 1) {
        auto* s = reinterpret_cast<sockaddr_in*>(&sa);
        s->sin_family = AF_INET;
        s->sin_port = htons(static_cast<std::uint16_t>(portNumber));
        s->sin_addr = v4;
        length = sizeof *s;
    } else if (::inet_pton(AF_INET6, target->c_str(), &v6) == 1) {
        family = AF_INET6;
        auto* s = reinterpret_cast<sockaddr_in6*>(&sa);
        s->sin6_family = AF_INET6;
        s->sin6_port = htons(static_cast<std::uint16_t>(portNumber));
        s->sin6_addr = v6;
        length = sizeof *s;
    } else {
        return {-1, "failed to resolve host: '" + host + "': Name or service not known"};
    }
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {-1, "failed to connect to '" + serial + "': " + std::strerror(errno)};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0) {
        // The reason is taken before close(), which may change errno.
        std::string why = std::strerror(errno);
        ::close(fd);
        return {-1, "failed to connect to '" + serial + "': " + why};
    }
    return {fd, {}};
}

bool send(int fd, std::string_view bytes) { return wire::sendAll(fd, bytes); }

// Returns one line without its newline, or nothing on a timeout, an error, a closed connection or
// an overlong line.
std::optional<std::string> receiveLine(int fd) {
    std::string line;
    // The limit stops a peer that never sends a newline; the longest line accepted is maxLine - 1
    // characters.
    while (line.size() < wire::maxLine) {
        pollfd p{fd, POLLIN, 0};
        // The time limit applies to each wait for a byte, not to the whole line, and an
        // interrupted wait starts again in full.
        int n = ::poll(&p, 1, replyTimeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        char c;
        // Reading one byte at a time leaves whatever follows the newline in the socket for the
        // next call.
        ssize_t got = ::read(fd, &c, 1);
        if (got <= 0) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return std::nullopt;
}

// Dials the TV and says hello: the TV's answer, or adb's words for why it could not be reached.
struct Greeting {
    // Zero or more means the TV answered with a line, whatever it says; the socket is then open
    // and the receiver of the Greeting closes it. With -1, only failure is filled in.
    int fd = -1;
    std::string answer;
    std::string failure;
};
// The hello line carries our key, and the TV's answer tells how it regards that key. install()
// goes on to use the same socket; the other callers close it once they have the answer.
Greeting greet(const std::string& serial, const std::string& myKey) {
    Dialed d = dial(serial);
    if (d.fd < 0) return {-1, {}, d.failure};
    if (!send(d.fd, std::string(wire::hello) + " " + myKey + "\n")) {
        ::close(d.fd);
        return {-1, {}, "failed to connect to '" + serial + "': Connection reset by peer"};
    }
    auto answer = receiveLine(d.fd);
    if (!answer) {
        ::close(d.fd);
        return {-1, {}, "failed to connect to '" + serial + "': Connection timed out"};
    }
    return {d.fd, *answer, {}};
}

// Success goes to stdout and failure to stderr. The status is handed back so that a command can
// print and return in one statement.
int say(const std::string& text, int status) {
    std::fputs(text.c_str(), status == 0 ? stdout : stderr);
    std::fputc('\n', status == 0 ? stdout : stderr);
    return status;
}

int connectTo(const fs::path& folder, const std::string& serial) {
    // Read before the greeting, because addSession() below would make every serial look known.
    const bool known = hasSession(folder, serial);
    Greeting g = greet(serial, key(folder));
    // A TV that could not be reached is not added to the list. Past this point the socket is
    // closed at once: a session is a line in the file, not a connection held open.
    if (g.fd < 0) return say(g.failure, 1);
    ::close(g.fd);
    if (g.answer == wire::device) {
        addSession(folder, serial);
        return say((known ? "already connected to " : "connected to ") + serial, 0);
    }
    // An offline TV is still listed and reported with status 0; later commands greet it again and
    // see its state at that time.
    if (g.answer == wire::offline) {
        addSession(folder, serial);
        return say("connected to " + serial + " (offline)", 0);
    }
    if (g.answer == wire::unauthorized) {
        addSession(folder, serial); // listed as unauthorized until the TV answers
        return say("failed to authenticate to " + serial, 1);
    }
    if (g.answer == wire::denied)
        return say("failed to connect to " + serial + ": connection rejected by the device", 1);
    return say("failed to connect to '" + serial + "': Protocol error", 1);
}

int disconnectFrom(const fs::path& folder, const std::string& serial) {
    // Tell the TV, so that it asks again next time; it may be gone, which changes nothing here.
    Dialed d = dial(serial);
    if (d.fd >= 0) {
        // Waits for the TV's reply before closing, but ignores what it says.
        if (send(d.fd, std::string(wire::bye) + " " + key(folder) + "\n")) (void)receiveLine(d.fd);
        ::close(d.fd);
    }
    // The list alone decides the result: a listed TV that is switched off still disconnects with
    // status 0.
    if (!removeSession(folder, serial)) return say("error: no such device '" + serial + "'", 1);
    return say("disconnected " + serial, 0);
}

// The words of a TV that did not answer DEVICE to a command for it.
int notReady(const fs::path& folder, const std::string& serial, const Greeting& g) {
    // An unreachable TV loses its session, so the next get-state or install says "not found"
    // without dialling. One that answered anything else stays listed.
    if (g.fd < 0) {
        removeSession(folder, serial);
        return say("error: device '" + serial + "' not found", 1);
    }
    if (g.answer == wire::unauthorized)
        return say(
            "error: device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\n"
            "Try 'adb kill-server' if that seems wrong.\nOtherwise check for a confirmation dialog on your device.",
            1);
    if (g.answer == wire::offline) return say("error: device offline", 1);
    if (g.answer == wire::denied) return say("error: authorization denied by the device", 1);
    return say("error: protocol fault (couldn't read status): Success", 1);
}

int getState(const fs::path& folder, const std::string& serial) {
    // An unlisted serial is refused without dialling, so connect has to come first.
    if (!hasSession(folder, serial)) return say("error: device '" + serial + "' not found", 1);
    Greeting g = greet(serial, key(folder));
    // Closing leaves the number in g.fd, and notReady() relies on that to tell a TV that answered
    // from one that was never reached.
    if (g.fd >= 0) ::close(g.fd);
    if (g.fd >= 0 && g.answer == wire::device) return say("device", 0);
    return notReady(folder, serial, g);
}

int install(const fs::path& folder, const std::string& serial, const std::string& path) {
    if (!hasSession(folder, serial)) return say("error: device '" + serial + "' not found", 1);
    std::error_code ec;
    // The size is needed for the command line sent to the TV, and taking it first means a missing
    // file fails before the TV is contacted.
    const auto size = fs::file_size(path, ec);
    if (ec) return say("adb: failed to stat " + path + ": No such file or directory", 1);
    Greeting g = greet(serial, key(folder));
    if (g.fd < 0 || g.answer != wire::device) {
        if (g.fd >= 0) ::close(g.fd);
        return notReady(folder, serial, g);
    }
    say("Performing Streamed Install", 0);
    // Stdout is buffered when it is a pipe; without the flush the caller would see this line only
    // after the transfer.
    std::fflush(stdout);
    bool sent = send(g.fd, std::string(wire::install) + " " + std::to_string(size) + "\n");
    int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    // Counts down from the size announced to the TV, so no more than that is sent even if the file
    // grows. A file of 150000 bytes goes as at most 65536 per read, such as 65536, 65536 and
    // 18928.
    std::uint64_t left = size;
    while (sent && file >= 0 && left > 0) {
        ssize_t n = ::read(file, buffer, std::min<std::uint64_t>(sizeof buffer, left));
        if (n <= 0) break;
        sent = send(g.fd, std::string_view(buffer, static_cast<std::size_t>(n)));
        left -= static_cast<std::uint64_t>(n);
    }
    if (file >= 0) ::close(file);
    // A reply is awaited only when every announced byte was sent; after a short file or a failed
    // send the TV would still be expecting data, so the connection is closed instead.
    auto reply = sent && left == 0 ? receiveLine(g.fd) : std::nullopt;
    ::close(g.fd);
    if (!reply) return say("adb: failed to install " + path + ": connection lost", 1);
    if (*reply == wire::success) return say("Success", 0);
    // Drops the failure word and its space to leave the bare code; a reply of any other form is
    // shown whole between the brackets.
    std::string code =
        reply->starts_with(std::string(wire::failure) + " ") ? reply->substr(wire::failure.size() + 1) : *reply;
    return say("adb: failed to install " + path + ": Failure [" + code + "]", 1);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const fs::path folder = stateFolder();
    std::string serial;
    // Removing the option and its value puts the command at args[0] with or without a serial; "-s
    // X" alone leaves nothing and gets the usage line.
    if (args.size() >= 2 && args[0] == "-s") {
        serial = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return say("adb: usage: adb [-s SERIAL] COMMAND", 1);
    const std::string& command = args[0];
    if (command == "version") return say("Android Debug Bridge version 1.0.41\nVersion 35.0.2-simulated", 0);
    if (command == "kill-server") {
        std::error_code ec;
        // Only the list goes; the key stays, so later greetings still carry the same one. A list
        // that does not exist is no error.
        fs::remove(folder / "sessions", ec);
        return 0;
    }
    if (command == "connect" && args.size() == 2) return connectTo(folder, args[1]);
    if (command == "disconnect" && args.size() == 2) return disconnectFrom(folder, args[1]);
    // This command and install take their TV from -s, while connect and disconnect take it as an
    // argument; without -s they end as unknown commands.
    if (command == "get-state" && !serial.empty()) return getState(folder, serial);
    if (command == "install" && !serial.empty() && args.size() == 3 && args[1] == "-r")
        return install(folder, serial, args[2]);
    return say("adb: unknown command " + command, 1);
}
