#pragma once
// Running commands with administrator rights. On the Mac this is an AppleScript
// `do shell script "…" with administrator privileges`: the system asks for an administrator's
// password, then runs the shell line as root. The request carries that script exactly as the
// scripting system would get it, and the same commands as argument vectors, which is what the
// simulated Mac runs: it never hands a string to a shell.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::processes {

struct PrivilegedCommand {
    std::vector<std::string> argv; // argv[0] is the program's name ("rm", "cp", ...)
    bool mayFail = false;          // "… || true": its failure does not fail the line
    bool operator==(const PrivilegedCommand&) const = default;
};

struct PrivilegedRequest {
    std::string appleScript;    // the whole script source
    bool stopOnFailure = false; // the line starts with "set -e"
    std::vector<PrivilegedCommand> commands;
};

// What the scripting system answered.
struct PrivilegedOutcome {
    enum class Kind { notCompiled, succeeded, failed };
    Kind kind = Kind::succeeded;
    // For `failed`: the error number (-128 when the user cancelled the password prompt, else the
    // line's exit status) and the error message, when one came back.
    int errorNumber = 0;
    std::optional<std::string> errorMessage;

    static PrivilegedOutcome ok() { return {}; }
    static PrivilegedOutcome error(int number, std::optional<std::string> message) {
        return {Kind::failed, number, std::move(message)};
    }
};

// The shell line an administrator script runs: the string literal of
// `do shell script "…" with administrator privileges` with its escapes undone; none when the
// source would not compile.
std::optional<std::string> adminScriptShellLine(std::string_view source);

class PrivilegedRunner {
  public:
    virtual ~PrivilegedRunner() = default;
    // Shows the administrator prompt and runs the request; returns when it has ended.
    virtual PrivilegedOutcome run(const PrivilegedRequest& request) = 0;
};

// The simulated Mac's administrator: runs the request's commands in process over the
// simulated Mac's root folder. Paths in commands are the Mac's paths (under `root`), except a
// copy's source, which must lie inside one of the trusted folders (the application's
// resources) and be no symbolic link nor hold one; anything else is refused. Known programs:
// rm -rf, cp -R, chown -R, chmod -R go-w, killall. Ownership is recorded, not applied (this
// process is not root); a `killall NAME` runs the hook registered for NAME (the service
// relaunching), and fails like killall when there is none.
class SimulatedPrivilegedRunner final : public PrivilegedRunner {
  public:
    enum class Answer { approve, cancel };

    static std::shared_ptr<SimulatedPrivilegedRunner> make(std::filesystem::path root,
                                                           std::vector<std::filesystem::path> trustedSources);

    PrivilegedOutcome run(const PrivilegedRequest& request) override;

    // How the user answers the next prompts (approve unless told otherwise).
    void setAnswer(Answer answer);
    // The next script fails to compile.
    void failNextCompile();
    // The next command whose program is `program` fails with this status and message.
    void failNext(std::string program, int status, std::string message);
    // A process that `killall name` restarts.
    void setProcess(std::string name, std::function<void()> restart);

    std::size_t promptCount() const;
    std::vector<PrivilegedRequest> requests() const;
    // The recorded owner of a Mac path ("root:wheel"), if a chown set one.
    std::optional<std::string> owner(const std::string& macPath) const;
    // Where a Mac path lives on this machine; none when it would leave the root.
    std::optional<std::filesystem::path> hostPath(const std::string& macPath) const;

  private:
    struct Failure {
        int status;
        std::string message;
    };
    SimulatedPrivilegedRunner(std::filesystem::path root, std::vector<std::filesystem::path> trusted);
    // Exit status and error text of one command.
    std::pair<int, std::string> execute(const std::vector<std::string>& argv);
    std::optional<std::filesystem::path> trustedSource(const std::string& path) const;

    mutable std::mutex lock_;
    std::filesystem::path root_;
    std::vector<std::filesystem::path> trusted_;
    Answer answer_ = Answer::approve;
    bool failCompile_ = false;
    std::map<std::string, Failure> failures_;
    std::map<std::string, std::function<void()>> processes_;
    std::map<std::string, std::string> owners_;
    std::size_t prompts_ = 0;
    std::vector<PrivilegedRequest> requests_;
};

} // namespace platform::processes
