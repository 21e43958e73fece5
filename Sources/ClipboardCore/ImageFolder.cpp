/*
 * Reads, writes and removes files in one folder by name. Each of these calls goes through resolve,
 * which gives no path for a name that isPlainName refuses, so such a name never reaches the file
 * system.
 */
#include "ClipboardCore/ImageFolder.h"

#include "Support/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipboardcore {

bool ImageFolder::isPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A NUL would cut the path short at c_str(), so the file opened would differ from the name
    // checked.
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> ImageFolder::resolve(std::string_view name) const {
    if (!isPlainName(name)) return std::nullopt;
    return folder_ / std::string(name);
}

std::optional<std::string> ImageFolder::read(std::string_view name) const {
    auto path = resolve(name);
    if (!path) return std::nullopt;
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the one read even if the name is
    // replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    // The size only saves reallocations; the loop reads until the end, so a file that grew or
    // shrank still works.
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

support::files::FileResult<> ImageFolder::write(std::string_view name, std::string_view bytes) const {
    auto path = resolve(name);
    if (!path) return std::unexpected(support::files::FileError{EINVAL, "not a plain file name: " + std::string(name)});
    return support::files::writeAtomic(*path, bytes, 0600);
}

void ImageFolder::remove(std::string_view name) const {
    if (auto path = resolve(name)) ::unlink(path->c_str());
}

} // namespace clipboardcore
