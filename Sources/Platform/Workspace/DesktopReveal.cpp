/*
 * Shows a file through the session bus's file manager if that takes the request, and otherwise
 * starts an opener program on the containing folder. The bus's answer decides whether the opener
 * runs; the opener is then polled on the main queue until its exit status, or the end of its time,
 * gives the result.
 */
#include "Platform/Workspace/DesktopReveal.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "Platform/Pasteboard/Pasteboard.h"
#include "Runtime/Runtime.h"

namespace platform::workspace {

DesktopReveal::DesktopReveal(std::shared_ptr<FileManagerBus> bus, std::shared_ptr<processes::ChildProcesses> processes,
                             std::string opener)
    : bus_(std::move(bus)), processes_(std::move(processes)), opener_(std::move(opener)) {}

namespace {

// Watches the opener until it ends or its time to answer is up.
void watchOpener(std::shared_ptr<processes::ChildProcess> opener, runtime::Duration left,
                 std::function<void(bool)> answered) {
    // Tested before the time left, so an opener that ends right at the limit is still judged by
    // its exit status.
    if (!opener->isRunning()) {
        answered(opener->exitStatus() == 0);
        return;
    }
    // Three seconds in steps of 100 ms make 30 waits before a running opener counts as success.
    if (left <= runtime::Duration::zero()) {
        answered(true);
        return;
    }
    runtime::mainQueue().postAfter(DesktopReveal::openerPoll,
                                   [opener = std::move(opener), left, answered = std::move(answered)] {
                                       watchOpener(opener, left - DesktopReveal::openerPoll, answered);
                                   });
}

} // namespace

void DesktopReveal::reveal(const std::string& path, std::function<void(bool shown)> answered) const {
    if (!answered) answered = [](bool) {};
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(path, ec);
    if (ec || file.empty()) {
        answered(false);
        return;
    }
    // Works on the text alone, without following links: "/a/b/../c.txt" becomes "/a/c.txt", and
    // its folder is "/a".
    file = file.lexically_normal();
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : file.string();
    // Holds copies of the members, since the bus may answer after reveal() has returned.
    auto openFolder = [processes = processes_, opener = opener_, folder](std::function<void(bool)> answered) {
        auto started = processes && !opener.empty() ? processes->start(opener, {folder}) : nullptr;
        if (!started) {
            answered(false);
            return;
        }
        watchOpener(std::move(started), openerAnswerTime, std::move(answered));
    };
    if (!bus_) {
        openFolder(std::move(answered));
        return;
    }
    bus_->showItems({pasteboard::fileURL(file.string())}, [openFolder, answered](bool taken) {
        if (taken) answered(true);
        else openFolder(answered);
    });
}

std::string DesktopReveal::findProgram(const std::string& name, const std::string& searchPath) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        // The last entry has no colon after it, so its end is the text's size: "/usr/bin:/bin"
        // gives 0 to 8 and 9 to 13, and the next start, 14, ends the loop.
        const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        const std::string dir = searchPath.substr(start, end - start);
        // Only absolute folders: an empty or relative entry would name the working folder.
        if (!dir.empty() && dir.front() == '/') {
            const std::filesystem::path candidate = std::filesystem::path(dir) / name;
            std::error_code ec;
            // access() alone would accept a folder, whose execute bit means it can be entered.
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

std::string DesktopReveal::desktopOpener() {
    const char* path = std::getenv("PATH");
    return findProgram("xdg-open", path ? path : "/usr/local/bin:/usr/bin:/bin");
}

} // namespace platform::workspace
