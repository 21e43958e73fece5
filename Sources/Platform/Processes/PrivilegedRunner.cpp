/*
 * Plays the administrator prompt and the root shell in process, for a few fixed commands over a
 * folder that stands for the Mac's root. run() logs the request, checks that the script source
 * would compile, counts the prompt and applies the set answer; then it gives the argument vectors
 * one by one to execute() and combines their statuses as a shell line would. The script's text
 * itself is not run. hostPath() decides which places a command may touch and trustedSource() what
 * may be copied in. lock_ guards the changing state and is released before the commands run,
 * because execute() takes it again.
 */
#include "Platform/Processes/PrivilegedRunner.h"

#include <string_view>
#include <system_error>
#include <utility>

namespace platform::processes {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view scriptPrefix = "do shell script \"";
constexpr std::string_view scriptSuffix = "\" with administrator privileges";

// The shell line inside a `do shell script "…" with administrator privileges` source, or none
// when the source does not compile: a string literal ends at the first unescaped double quote
// and knows only the escapes \\, \", \n, \t and \r.
std::optional<std::string> compiledLine(std::string_view source) {
    // As an example, do shell script "echo \"a\"" with administrator privileges yields echo "a".
    if (!source.starts_with(scriptPrefix)) return std::nullopt;
    std::string line;
    std::size_t i = scriptPrefix.size();
    for (; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '"') break;
        if (c != '\\') {
            line += c;
            continue;
        }
        // A backslash as the very last character has nothing to escape, so the literal is never
        // closed.
        if (++i == source.size()) return std::nullopt;
        switch (source[i]) {
        case '\\': line += '\\'; break;
        case '"': line += '"'; break;
        case 'n': line += '\n'; break;
        case 't': line += '\t'; break;
        case 'r': line += '\r'; break;
        default: return std::nullopt;
        }
    }
    // The loop stops on the closing quote, which is also the first character of scriptSuffix, so
    // the rest must match exactly. Extra text after the literal, even a trailing space, makes the
    // source fail.
    if (i == source.size() || source.substr(i) != scriptSuffix) return std::nullopt;
    return line;
}

// Compares whole path components, so /r/ab is not within /r/a, as a plain string prefix would have
// it. A path counts as within itself.
bool within(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin(), n = inner.begin();
    for (; o != outer.end(); ++o, ++n)
        if (n == inner.end() || *o != *n) return false;
    return true;
}

// The canonical form of the deepest part of `p` that exists, with the rest appended.
fs::path resolvedAsFarAsExists(const fs::path& p) {
    std::error_code ec;
    fs::path existing = p, rest;
    // Climbs until something exists, collecting the missing names in `rest`. If only /r/a exists
    // of /r/a/b/c, the result is the canonical /r/a with b/c appended; should /r/a link to /x,
    // that is /x/b/c, which shows hostPath() that the target lies elsewhere.
    while (!existing.empty() && !fs::exists(fs::symlink_status(existing, ec))) {
        rest = existing.filename() / rest;
        // The root directory is its own parent, so without this stop the climb would not end.
        if (existing == existing.parent_path()) break;
        existing = existing.parent_path();
    }
    fs::path canonical = fs::canonical(existing, ec);
    if (ec) return p.lexically_normal();
    return (canonical / rest).lexically_normal();
}

} // namespace

std::optional<std::string> adminScriptShellLine(std::string_view source) { return compiledLine(source); }

std::shared_ptr<SimulatedPrivilegedRunner> SimulatedPrivilegedRunner::make(fs::path root,
                                                                           std::vector<fs::path> trustedSources) {
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<SimulatedPrivilegedRunner>(
        new SimulatedPrivilegedRunner(std::move(root), std::move(trustedSources)));
}

SimulatedPrivilegedRunner::SimulatedPrivilegedRunner(fs::path root, std::vector<fs::path> trusted)
    : root_(std::move(root)), trusted_(std::move(trusted)) {}

// The answer stays in force for later prompts until it is set again, unlike the one-time failures
// below.
void SimulatedPrivilegedRunner::setAnswer(Answer answer) {
    std::lock_guard lock(lock_);
    answer_ = answer;
}

void SimulatedPrivilegedRunner::failNextCompile() {
    std::lock_guard lock(lock_);
    failCompile_ = true;
}

// One failure is held per program name: a second call before the first is used replaces it.
void SimulatedPrivilegedRunner::failNext(std::string program, int status, std::string message) {
    std::lock_guard lock(lock_);
    failures_[std::move(program)] = {status, std::move(message)};
}

void SimulatedPrivilegedRunner::setProcess(std::string name, std::function<void()> restart) {
    std::lock_guard lock(lock_);
    processes_[std::move(name)] = std::move(restart);
}

std::size_t SimulatedPrivilegedRunner::promptCount() const {
    std::lock_guard lock(lock_);
    return prompts_;
}

std::vector<PrivilegedRequest> SimulatedPrivilegedRunner::requests() const {
    std::lock_guard lock(lock_);
    return requests_;
}

std::optional<std::string> SimulatedPrivilegedRunner::owner(const std::string& macPath) const {
    std::lock_guard lock(lock_);
    // The same normal form is used as key when chown records an owner, so /a/./b finds what was
    // stored for /a/b. An entry covers just the path named to chown, not the items below it.
    auto it = owners_.find(fs::path(macPath).lexically_normal().string());
    if (it == owners_.end()) return std::nullopt;
    return it->second;
}

// Reads only root_, which does not change after construction, so it needs no lock and execute()
// can call it freely. The root folder must exist, or every path is refused.
std::optional<fs::path> SimulatedPrivilegedRunner::hostPath(const std::string& macPath) const {
    const fs::path mac(macPath);
    if (!mac.is_absolute() || root_.empty()) return std::nullopt;
    const fs::path normal = mac.lexically_normal();
    for (const auto& part : normal)
        if (part == "..") return std::nullopt;
    // relative_path() drops the leading slash; joining an absolute path would discard root_. With
    // the root /tmp/sim, /Library/A/../B becomes /tmp/sim/Library/B.
    const fs::path host = root_ / normal.relative_path();
    // A link inside the root must not lead out of it.
    std::error_code ec;
    const fs::path rootReal = fs::canonical(root_, ec);
    if (ec || !within(resolvedAsFarAsExists(host), rootReal)) return std::nullopt;
    return host;
}

std::optional<fs::path> SimulatedPrivilegedRunner::trustedSource(const std::string& path) const {
    std::error_code ec;
    const fs::path p(path);
    if (!p.is_absolute()) return std::nullopt;
    // Must be asked of the path as given: canonical() below follows links, after which a link
    // could no longer be told from its target.
    if (fs::is_symlink(fs::symlink_status(p, ec))) return std::nullopt;
    const fs::path real = fs::canonical(p, ec);
    if (ec) return std::nullopt;
    bool inside = false;
    for (const auto& folder : trusted_) {
        const fs::path t = fs::canonical(folder, ec);
        // The comparison uses canonical paths on both sides, so links in parent folders are
        // already followed. A trusted folder itself does not qualify, only what lies inside it,
        // and one that cannot be resolved is passed over.
        if (!ec && within(real, t) && real != t) inside = true;
    }
    if (!inside) return std::nullopt;
    // This call also resets `ec`, so a trusted folder that failed to resolve above does not count
    // at the check below. An error during the walk does: a tree that could not be examined to its
    // end is refused.
    if (fs::is_directory(real, ec))
        for (auto it = fs::recursive_directory_iterator(real, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_symlink()) return std::nullopt;
    if (ec) return std::nullopt;
    return real;
}

std::pair<int, std::string> SimulatedPrivilegedRunner::execute(const std::vector<std::string>& argv) {
    if (argv.empty()) return {127, "sh: empty command"};
    const std::string& program = argv[0];
    {
        // A planned failure is used up here, before the arguments are looked at, and the command
        // has no effect. The lock ends with this block because chown and killall take it again
        // further down.
        std::lock_guard lock(lock_);
        if (auto it = failures_.find(program); it != failures_.end()) {
            Failure f = it->second;
            failures_.erase(it);
            return {f.status, f.message};
        }
    }
    std::error_code ec;
    auto usage = [&] { return std::pair<int, std::string>{64, program + ": unsupported arguments"}; };
    auto outside = [&](const std::string& p) {
        return std::pair<int, std::string>{1, program + ": " + p + ": Operation not permitted"};
    };

    if (program == "rm") {
        if (argv.size() != 3 || argv[1] != "-rf") return usage();
        auto host = hostPath(argv[2]);
        if (!host) return outside(argv[2]);
        // A path that does not exist is no error for remove_all, which matches rm -f.
        fs::remove_all(*host, ec);
        if (ec) return {1, "rm: " + argv[2] + ": " + ec.message()};
        return {0, {}};
    }
    if (program == "cp") {
        if (argv.size() != 4 || argv[1] != "-R") return usage();
        auto source = trustedSource(argv[2]);
        if (!source)
            return {1, "cp: " + argv[2] + ": refused: not a plain file or folder of the application's resources"};
        auto host = hostPath(argv[3]);
        if (!host) return outside(argv[3]);
        fs::path target = *host;
        // As with cp, an existing folder receives the source under its own name, otherwise the
        // target is the new name: copying Helper to /Library/Tools makes /Library/Tools/Helper if
        // Tools exists, else Tools becomes the copy.
        if (fs::is_directory(target, ec)) target /= source->filename();
        if (!fs::is_directory(target.parent_path(), ec)) return {1, "cp: " + argv[3] + ": No such file or directory"};
        fs::copy(*source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) return {1, "cp: " + argv[3] + ": " + ec.message()};
        return {0, {}};
    }
    if (program == "chown") {
        if (argv.size() != 4 || argv[1] != "-R") return usage();
        auto host = hostPath(argv[3]);
        if (!host) return outside(argv[3]);
        // symlink_status looks at the entry itself, so a link whose target is missing still counts
        // as existing.
        if (!fs::exists(fs::symlink_status(*host, ec))) return {1, "chown: " + argv[3] + ": No such file or directory"};
        std::lock_guard lock(lock_);
        owners_[fs::path(argv[3]).lexically_normal().string()] = argv[2];
        return {0, {}};
    }
    if (program == "chmod") {
        if (argv.size() != 4 || argv[1] != "-R" || argv[2] != "go-w") return usage();
        auto host = hostPath(argv[3]);
        if (!host) return outside(argv[3]);
        if (!fs::exists(fs::symlink_status(*host, ec))) return {1, "chmod: " + argv[3] + ": No such file or directory"};
        // Removing these bits turns mode 775 into 755 and 666 into 644; the others stay as they
        // are.
        const auto bits = fs::perms::group_write | fs::perms::others_write;
        fs::permissions(*host, bits, fs::perm_options::remove | fs::perm_options::nofollow, ec);
        if (fs::is_directory(fs::symlink_status(*host)))
            for (auto it = fs::recursive_directory_iterator(*host, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (!it->is_symlink()) fs::permissions(it->path(), bits, fs::perm_options::remove, ec);
        if (ec) return {1, "chmod: " + argv[3] + ": " + ec.message()};
        return {0, {}};
    }
    if (program == "killall") {
        if (argv.size() != 2) return usage();
        std::function<void()> restart;
        {
            std::lock_guard lock(lock_);
            // The hook is copied and then called without the lock, so it may call back into this
            // runner, for example to register itself again.
            if (auto it = processes_.find(argv[1]); it != processes_.end()) restart = it->second;
        }
        if (!restart) return {1, "No matching processes belonging to you were found"};
        restart();
        return {0, {}};
    }
    return {127, "sh: " + program + ": command not found"};
}

PrivilegedOutcome SimulatedPrivilegedRunner::run(const PrivilegedRequest& request) {
    {
        std::lock_guard lock(lock_);
        // Logged before anything can fail, so requests() also holds scripts that did not compile
        // or were cancelled. promptCount() rises only for those that compiled, cancelled ones
        // included.
        requests_.push_back(request);
        // The exchange comes first, so a planned compile failure is used up by this request even
        // if its source would not have compiled anyway.
        if (std::exchange(failCompile_, false) || !compiledLine(request.appleScript))
            return {PrivilegedOutcome::Kind::notCompiled, 0, std::nullopt};
        ++prompts_;
        if (answer_ == Answer::cancel) return PrivilegedOutcome::error(-128, "User canceled.");
    }
    int last = 0;
    std::string lastMessage;
    for (const auto& command : request.commands) {
        auto [status, message] = execute(command.argv);
        // Applies to failures planned with failNext() as well, and comes before the stop check, so
        // a command that may fail does not end the line.
        if (status != 0 && command.mayFail) status = 0;
        if (status != 0 && request.stopOnFailure)
            return PrivilegedOutcome::error(status,
                                            message.empty() ? std::nullopt : std::optional<std::string>(message));
        // Without stopOnFailure the last command alone decides, as in a shell: statuses 0, 1, 0
        // succeed, while with it the second one ends the run with error 1. A request without
        // commands succeeds.
        last = status;
        lastMessage = status ? message : std::string();
    }
    if (last != 0)
        return PrivilegedOutcome::error(last,
                                        lastMessage.empty() ? std::nullopt : std::optional<std::string>(lastMessage));
    return PrivilegedOutcome::ok();
}

} // namespace platform::processes
