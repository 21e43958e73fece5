/*
 * Builds the temporary folders, file contents and clipboard captures that tests feed in, and reads
 * files, modes and folder listings back for their checks. The functions are inline and share no
 * state, so several test sources can include them. A TempFolder owns its folder on disk and has to
 * outlive the use of the paths taken from it.
 */
#pragma once
// Helpers shared by the clipboard engine's tests: a fresh folder per test, file modes, and
// small captures.

#include "ClipboardCore/ClipItem.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // mkdtemp replaces the X characters inside tmpl and creates the folder in the same step,
        // so two live folders can't share a name.
        std::string tmpl = (std::filesystem::temp_directory_path() / "quendal-clip-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path, ec);
    }
    // A copy would remove the same folder while the other owner still used it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A moment given in seconds since 1970.
inline support::Date at(double unixSeconds) { return support::Date::fromUnix(unixSeconds); }

// Permission bits of a file or folder; -1 when nothing is there.
inline int modeOf(const std::filesystem::path& p) {
    struct stat st {};
    // lstat reports on a link itself, not on what it points to.
    if (::lstat(p.c_str(), &st) != 0) return -1;
    // The mask drops the file type bits: 0100600 becomes 0600.
    return static_cast<int>(st.st_mode & 07777);
}

inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    // With ec passed, a missing folder gives an empty set instead of an exception.
    for (auto& e : std::filesystem::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
}

inline clipboardcore::ClipCapture textCapture(std::string text, std::optional<std::string> app = std::nullopt,
                                              std::optional<std::string> bundle = std::nullopt) {
    clipboardcore::ClipCapture c;
    c.kind = clipboardcore::ClipKind::text;
    c.text = std::move(text);
    c.sourceApp = std::move(app);
    c.sourceBundle = std::move(bundle);
    return c;
}

inline clipboardcore::ClipCapture imageCapture(std::string png) {
    clipboardcore::ClipCapture c;
    c.kind = clipboardcore::ClipKind::image;
    c.imageData = std::move(png);
    return c;
}

inline clipboardcore::ClipCapture filesCapture(std::vector<std::string> paths) {
    clipboardcore::ClipCapture c;
    c.kind = clipboardcore::ClipKind::files;
    std::string joined;
    // Joined before paths is moved from below; "/a" and "/b" give two lines with no newline at the
    // end.
    for (std::size_t i = 0; i < paths.size(); ++i) joined += (i ? "\n" : "") + paths[i];
    c.text = joined;
    c.files = std::move(paths);
    return c;
}

} // namespace testsupport
