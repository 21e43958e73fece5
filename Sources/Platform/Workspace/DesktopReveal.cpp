#include "Platform/Workspace/DesktopReveal.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "Platform/Pasteboard/Pasteboard.h"

namespace platform::workspace {

DesktopReveal::DesktopReveal(std::shared_ptr<FileManagerBus> bus, std::shared_ptr<processes::ProcessRunner> runner, std::string opener)
    : bus_(std::move(bus)), runner_(std::move(runner)), opener_(std::move(opener)) {}

void DesktopReveal::reveal(const std::string& path) const {
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(path, ec);
    if (ec || file.empty()) return;
    file = file.lexically_normal();
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : file.string();
    auto openFolder = [runner = runner_, opener = opener_, folder] {
        if (!runner || opener.empty()) return;
        runner->launch(opener, {folder});
    };
    if (!bus_) {
        openFolder();
        return;
    }
    bus_->showItems({pasteboard::fileURL(file.string())}, [openFolder](bool answered) {
        if (!answered) openFolder();
    });
}

std::string DesktopReveal::findProgram(const std::string& name, const std::string& searchPath) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        const std::string dir = searchPath.substr(start, end - start);
        // Only absolute folders: an empty or relative entry would name the working folder.
        if (!dir.empty() && dir.front() == '/') {
            const std::filesystem::path candidate = std::filesystem::path(dir) / name;
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

std::string DesktopReveal::desktopOpener() {
    const char* path = std::getenv("PATH");
    return findProgram("xdg-open", path ? path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace platform::workspace
