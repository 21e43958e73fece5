#include "Platform/Archive/ZipExtraction.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string_view>
#include <vector>

namespace platform::archive {

namespace {

// A failure of the library's reader or writer: its message after `what`; always false.
bool zipFailed(std::string& error, const char* what, struct archive* a) {
    error = std::string(what) + archive_error_string(a);
    return false;
}

namespace fs = std::filesystem;

struct ZipReaderFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct ZipWriterFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using ZipReader = std::unique_ptr<struct archive, ZipReaderFree>;
using ZipWriter = std::unique_ptr<struct archive, ZipWriterFree>;

ZipReader openZip(const fs::path& file, std::string& error) {
    ZipReader r(archive_read_new());
    if (!r) {
        error = "out of memory";
        return nullptr;
    }
    archive_read_support_format_zip(r.get());
    if (archive_read_open_filename(r.get(), file.c_str(), 1 << 16) != ARCHIVE_OK) {
        error = std::string("cannot open the archive: ") + archive_error_string(r.get());
        return nullptr;
    }
    return r;
}

std::vector<std::string_view> zipComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// Why an entry may not be unpacked; empty when it may.
std::string zipEntryRefusal(struct archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (!name || !*name) return "an entry without a name";
    const std::string_view path(name);
    if (path.front() == '/') return "an absolute path: " + std::string(path);
    const auto parts = zipComponents(path);
    if (parts.empty()) return "an entry without a name";
    for (auto part : parts)
        if (part == "..") return "a path leading out: " + std::string(path);
    if (archive_entry_hardlink(entry)) return "a hard link: " + std::string(path);
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR: return {};
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            if (!target || !*target || target[0] == '/') return "a link leading out: " + std::string(path);
            // Where the link points, from its own folder; it must never climb above the top.
            long depth = static_cast<long>(parts.size()) - 1;
            for (auto part : zipComponents(target)) {
                depth += part == ".." ? -1 : 1;
                if (depth < 0) return "a link leading out: " + std::string(path);
            }
            return {};
        }
        default: return "not a file, folder or link: " + std::string(path);
    }
}

}  // namespace

bool extractZip(const fs::path& archive, const fs::path& destination, const ZipLimits& limits, std::string& error) {
    // First pass: every entry is looked at before anything is written.
    {
        ZipReader r = openZip(archive, error);
        if (!r) return false;
        std::uint64_t total = 0, entries = 0;
        struct archive_entry* entry = nullptr;
        int status;
        while ((status = archive_read_next_header(r.get(), &entry)) == ARCHIVE_OK) {
            if (const std::string why = zipEntryRefusal(entry); !why.empty()) {
                error = "refused: " + why;
                return false;
            }
            if (++entries > limits.maxEntries) {
                error = "refused: too many entries";
                return false;
            }
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
                total += static_cast<std::uint64_t>(archive_entry_size(entry));
                if (total > limits.maxBytes) {
                    error = "refused: larger unpacked than allowed";
                    return false;
                }
            }
            archive_read_data_skip(r.get());
        }
        if (status != ARCHIVE_EOF) {
            return zipFailed(error, "cannot read the archive: ", r.get());
        }
    }

    std::error_code ec;
    fs::create_directories(destination, ec);
    // Written by absolute path under a folder with no link in its own path, so that the
    // writer's link check sees only what the archive made.
    const fs::path top = fs::canonical(destination, ec);
    if (ec) {
        error = "cannot make the destination: " + ec.message();
        return false;
    }
    ZipReader r = openZip(archive, error);
    if (!r) return false;
    ZipWriter w(archive_write_disk_new());
    archive_write_disk_set_options(w.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    std::uint64_t written = 0;
    struct archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(r.get(), &entry)) == ARCHIVE_OK) {
        if (const std::string why = zipEntryRefusal(entry); !why.empty()) {
            error = "refused: " + why;
            return false;
        }
        const fs::path target = top / archive_entry_pathname(entry);
        archive_entry_set_pathname(entry, target.c_str());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(w.get(), entry) != ARCHIVE_OK) {
            return zipFailed(error, "cannot write: ", w.get());
        }
        if (archive_entry_filetype(entry) == AE_IFREG) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            int rs;
            while ((rs = archive_read_data_block(r.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                written += size;
                if (written > limits.maxBytes) {
                    error = "refused: larger unpacked than allowed";
                    return false;
                }
                if (archive_write_data_block(w.get(), block, size, offset) != ARCHIVE_OK) {
                    return zipFailed(error, "cannot write: ", w.get());
                }
            }
            if (rs != ARCHIVE_EOF) {
                return zipFailed(error, "cannot read the archive: ", r.get());
            }
        }
        if (archive_write_finish_entry(w.get()) != ARCHIVE_OK) {
            return zipFailed(error, "cannot write: ", w.get());
        }
    }
    if (status != ARCHIVE_EOF) {
        return zipFailed(error, "cannot read the archive: ", r.get());
    }
    if (archive_write_close(w.get()) != ARCHIVE_OK) {
        return zipFailed(error, "cannot write: ", w.get());
    }
    return true;
}

}  // namespace platform::archive
