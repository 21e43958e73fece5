#include "Platform/Archive/ZipExtraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Support/Unicode.h"

namespace platform::archive {

namespace {

namespace fs = std::filesystem;

// The library's text for its last error; it may have none (a fatal read error of a damaged
// archive often leaves it unset).
std::string zipLibraryText(struct archive* a) {
    const char* text = a ? archive_error_string(a) : nullptr;
    if (!text || !*text) return "the archive is damaged or cut short";
    return text;
}

// A text as it may be shown and logged: what would draw nothing or reorder the text around it
// (control, bidirectional and invisible characters) is written as its code point, a byte that
// is not UTF-8 as that byte, and a backslash escaped too, so that each one shown begins an escape.
std::string zipShown(std::string_view text) { return support::unicode::revealed(text, {.escapesBackslash = true}); }

// A name for a message: its first bytes only when it is long.
std::string zipCut(std::string_view name) {
    constexpr std::size_t kShownBytes = 160;
    if (name.size() <= kShownBytes) return std::string(name);
    std::size_t end = kShownBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80) --end; // not inside a character
    return std::string(name.substr(0, end)) + "… (" + std::to_string(name.size()) + " bytes)";
}

// A failure of the library's reader or writer: its message after `what`; always false.
bool zipFailed(std::string& error, const char* what, struct archive* a) {
    error = std::string(what) + zipShown(zipLibraryText(a));
    return false;
}

bool zipRefused(std::string& error, const std::string& why) {
    error = "refused: " + zipShown(why);
    return false;
}

struct ZipReaderFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct ZipWriterFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using ZipReader = std::unique_ptr<struct archive, ZipReaderFree>;
using ZipWriter = std::unique_ptr<struct archive, ZipWriterFree>;

// Only the reader that walks the central directory: the one whose entries the first pass
// compares with the directory read here.
ZipReader openZip(const fs::path& file, std::string& error) {
    ZipReader r(archive_read_new());
    if (!r) {
        error = "out of memory";
        return nullptr;
    }
    archive_read_support_format_zip_seekable(r.get());
    if (archive_read_open_filename(r.get(), file.c_str(), 1 << 16) != ARCHIVE_OK) {
        error = "cannot open the archive: " + zipShown(zipLibraryText(r.get()));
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

// The entry's place in the tree: its components joined by single slashes.
std::string zipKey(std::string_view path) {
    std::string key;
    for (auto part : zipComponents(path)) {
        if (!key.empty()) key += '/';
        key += part;
    }
    return key;
}

// A name or link target holding a byte no platform-tools path has: control bytes (NUL among
// them) and backslashes, which other systems read as folder separators.
std::string zipBadBytes(std::string_view text) {
    for (unsigned char c : text) {
        if (c == 0) return "a NUL byte";
        if (c < 0x20 || c == 0x7f) return "a control byte";
        if (c == '\\') return "a backslash";
    }
    return {};
}

// ---- The archive's own directory, read here ----

struct ZipFile {
    int fd = -1;
    std::uint64_t size = 0;
    ~ZipFile() {
        if (fd >= 0) ::close(fd);
    }
    bool read(std::uint64_t at, std::size_t length, std::string& out) const {
        if (at > size || size - at < length) return false;
        out.resize(length);
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(at + got));
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
};

std::uint64_t zipLE(std::string_view b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

struct ZipDirectoryEntry {
    std::string name; // the bytes as stored
    std::uint64_t localOffset = 0;
    std::uint64_t compressedSize = 0;
    std::optional<std::uint32_t> unixMode; // when made on a Unix system
    std::uint64_t dataEnd = 0;             // where its compressed bytes end
};

constexpr std::uint32_t kLocalSignature = 0x04034b50, kCentralSignature = 0x02014b50, kEndSignature = 0x06054b50,
                        kEnd64Signature = 0x06064b50, kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint64_t kMaxDirectoryBytes = 64ull << 20;

// The central directory's place and entry count, from its end record (and its ZIP64 form).
bool zipDirectoryPlace(const ZipFile& f, std::uint64_t& offset, std::uint64_t& size, std::uint64_t& count,
                       std::string& error) {
    const std::uint64_t tailLength = std::min<std::uint64_t>(f.size, 22 + 0xffff);
    std::string tail;
    if (tailLength < 22 || !f.read(f.size - tailLength, static_cast<std::size_t>(tailLength), tail))
        return zipRefused(error, "not a zip archive (no directory at its end)");
    // The last end record whose comment runs exactly to the end of the file.
    std::optional<std::size_t> at;
    for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
        if (zipLE(tail, i, 4) == kEndSignature && i + 22 + zipLE(tail, i + 20, 2) == tail.size()) {
            at = i;
            break;
        }
    }
    if (!at) return zipRefused(error, "not a zip archive (no directory at its end)");
    const std::size_t e = *at;
    if (zipLE(tail, e + 4, 2) != 0 || zipLE(tail, e + 6, 2) != 0 || zipLE(tail, e + 8, 2) != zipLE(tail, e + 10, 2))
        return zipRefused(error, "an archive split over several parts");
    count = zipLE(tail, e + 10, 2);
    size = zipLE(tail, e + 12, 4);
    offset = zipLE(tail, e + 16, 4);
    const std::uint64_t endAt = f.size - tailLength + e;
    if (count == 0xffff || size == 0xffffffff || offset == 0xffffffff) {
        std::string locator, end64;
        if (endAt < 20 || !f.read(endAt - 20, 20, locator) || zipLE(locator, 0, 4) != kEnd64LocatorSignature)
            return zipRefused(error, "a damaged directory");
        const std::uint64_t end64At = zipLE(locator, 8, 8);
        if (zipLE(locator, 4, 4) != 0 || zipLE(locator, 16, 4) > 1 || !f.read(end64At, 56, end64) ||
            zipLE(end64, 0, 4) != kEnd64Signature)
            return zipRefused(error, "a damaged directory");
        if (zipLE(end64, 16, 4) != 0 || zipLE(end64, 20, 4) != 0 || zipLE(end64, 24, 8) != zipLE(end64, 32, 8))
            return zipRefused(error, "an archive split over several parts");
        count = zipLE(end64, 32, 8);
        size = zipLE(end64, 40, 8);
        offset = zipLE(end64, 48, 8);
    }
    if (offset > f.size || size > f.size - offset) return zipRefused(error, "a damaged directory");
    return true;
}

// Every entry of the central directory, each checked against its local header; false with
// `error` when the directory is damaged, holds too many entries, or entries share or overlap
// one another's bytes.
bool readZipDirectory(const ZipFile& f, const ZipLimits& limits, std::vector<ZipDirectoryEntry>& entries,
                      std::string& error) {
    std::uint64_t offset = 0, size = 0, count = 0;
    if (!zipDirectoryPlace(f, offset, size, count, error)) return false;
    if (count > limits.maxEntries) return zipRefused(error, "too many entries");
    if (size > kMaxDirectoryBytes) return zipRefused(error, "a directory larger than allowed");
    std::string dir;
    if (!f.read(offset, static_cast<std::size_t>(size), dir)) return zipRefused(error, "a damaged directory");
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (dir.size() - at < 46 || zipLE(dir, at, 4) != kCentralSignature)
            return zipRefused(error, "a damaged directory");
        const std::size_t nameLength = zipLE(dir, at + 28, 2), extraLength = zipLE(dir, at + 30, 2),
                          commentLength = zipLE(dir, at + 32, 2);
        if (dir.size() - at - 46 < nameLength + extraLength + commentLength)
            return zipRefused(error, "a damaged directory");
        ZipDirectoryEntry entry;
        entry.name = dir.substr(at + 46, nameLength);
        const unsigned host = static_cast<unsigned>(zipLE(dir, at + 4, 2) >> 8);
        if (host == 3 || host == 19) entry.unixMode = static_cast<std::uint32_t>(zipLE(dir, at + 38, 4) >> 16);
        entry.compressedSize = zipLE(dir, at + 20, 4);
        std::uint64_t uncompressed = zipLE(dir, at + 24, 4);
        entry.localOffset = zipLE(dir, at + 42, 4);
        const bool diskFromExtra = zipLE(dir, at + 34, 2) == 0xffff;
        if (!diskFromExtra && zipLE(dir, at + 34, 2) != 0)
            return zipRefused(error, "an archive split over several parts");
        // ZIP64: the values written as all ones follow in its extra field, in this order.
        const std::string_view extra = std::string_view(dir).substr(at + 46 + nameLength, extraLength);
        for (std::size_t x = 0; x + 4 <= extra.size();) {
            const std::size_t id = zipLE(extra, x, 2), length = zipLE(extra, x + 2, 2);
            if (extra.size() - x - 4 < length) break;
            if (id == 0x0001) {
                const std::string_view v = extra.substr(x + 4, length);
                std::size_t p = 0;
                const auto take = [&](std::uint64_t& field) {
                    if (p + 8 > v.size()) return false;
                    field = zipLE(v, p, 8);
                    p += 8;
                    return true;
                };
                if ((uncompressed == 0xffffffff && !take(uncompressed)) ||
                    (entry.compressedSize == 0xffffffff && !take(entry.compressedSize)) ||
                    (entry.localOffset == 0xffffffff && !take(entry.localOffset)))
                    return zipRefused(error, "a damaged directory");
            }
            x += 4 + length;
        }
        at += 46 + nameLength + extraLength + commentLength;

        // Its local header must be where the directory says, before the directory, with the same name.
        std::string local;
        if (entry.localOffset >= offset || !f.read(entry.localOffset, 30, local) ||
            zipLE(local, 0, 4) != kLocalSignature)
            return zipRefused(error, "a damaged directory");
        const std::uint64_t localName = zipLE(local, 26, 2), localExtra = zipLE(local, 28, 2);
        std::string stored;
        if (localName != nameLength || !f.read(entry.localOffset + 30, nameLength, stored) || stored != entry.name)
            return zipRefused(error, "an entry whose local name differs from its directory name");
        entry.dataEnd = entry.localOffset + 30 + localName + localExtra;
        if (entry.compressedSize > offset || entry.dataEnd > offset - entry.compressedSize)
            return zipRefused(error, "a damaged directory");
        entry.dataEnd += entry.compressedSize;
        entries.push_back(std::move(entry));
    }
    // No two entries may share a local header or overlap: one stored entry read as many is a bomb.
    std::vector<const ZipDirectoryEntry*> byOffset;
    for (const auto& e : entries) byOffset.push_back(&e);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const ZipDirectoryEntry* a, const ZipDirectoryEntry* b) { return a->localOffset < b->localOffset; });
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        if (byOffset[i]->localOffset == byOffset[i - 1]->localOffset)
            return zipRefused(error, "several entries sharing one local header");
        if (byOffset[i - 1]->dataEnd > byOffset[i]->localOffset)
            return zipRefused(error, "entries overlapping one another");
    }
    return true;
}

// Why a name (shown as `shown`) may not be unpacked for where it leads: absolute, no name once
// its empty parts are dropped, deeper than allowed, or out through ".."; empty when it may.
std::string zipWhereRefusal(std::string_view path, const std::string& shown, const ZipLimits& limits) {
    if (path.front() == '/') return "an absolute path: " + shown;
    const auto parts = zipComponents(path);
    if (parts.empty()) return "an entry without a name";
    if (parts.size() > limits.maxDepth) return "a name deeper than allowed: " + shown;
    for (auto part : parts)
        if (part == "..") return "a path leading out: " + shown;
    return {};
}

// Why a name from the directory may not be unpacked; empty when it may.
std::string zipNameRefusal(const ZipDirectoryEntry& entry, const ZipLimits& limits) {
    const std::string_view path(entry.name);
    const std::string shown = zipCut(zipKey(path));
    if (path.empty()) return "an entry without a name";
    if (path.size() > limits.maxNameBytes) return "a name longer than allowed: " + shown;
    if (const std::string bad = zipBadBytes(path); !bad.empty()) return "a name holding " + bad + ": " + shown;
    if (std::string where = zipWhereRefusal(path, shown, limits); !where.empty()) return where;
    if (entry.unixMode) {
        const std::uint32_t type = *entry.unixMode & S_IFMT;
        if (type != 0 && type != S_IFREG && type != S_IFDIR && type != S_IFLNK)
            return "not a file, folder or link: " + shown;
    }
    return {};
}

// Why an entry as the library reads it may not be unpacked; empty when it may.
std::string zipEntryRefusal(struct archive_entry* entry, const ZipLimits& limits) {
    const char* name = archive_entry_pathname(entry);
    if (!name || !*name) return "an entry without a name";
    const std::string_view path(name);
    const std::string shown = zipCut(path);
    if (path.size() > limits.maxNameBytes) return "a name longer than allowed: " + shown;
    if (std::string where = zipWhereRefusal(path, shown, limits); !where.empty()) return where;
    if (archive_entry_hardlink(entry)) return "a hard link: " + shown;
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR: return {};
    case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (!target || !*target || target[0] == '/') return "a link leading out: " + shown;
        const std::string_view to(target);
        if (to.size() > limits.maxNameBytes || zipComponents(to).size() > limits.maxDepth)
            return "a link target longer or deeper than allowed: " + shown;
        if (const std::string bad = zipBadBytes(to); !bad.empty()) return "a link target holding " + bad + ": " + shown;
        return {};
    }
    default: return "not a file, folder or link: " + shown;
    }
}

// ---- The tree the archive would make ----
//
// One node for each path under the top: the archive's entries and the folders their names imply.
// Every check walks it node by node, and each link is followed once, so that the first pass takes
// time in proportion to the names' bytes however deep they are.

struct ZipNode;

// A place a path reaches: a node of the tree, or `beyond` components under it that the tree
// does not hold (nothing there, or under a file).
struct ZipPlace {
    const ZipNode* node = nullptr;
    std::size_t beyond = 0;
};

struct ZipNode {
    ZipNode* parent = nullptr;
    std::string name;
    std::map<std::string, ZipNode*, std::less<>> children;
    bool listed = false; // an entry of the directory, not only a folder a name implies
    bool met = false;    // met in the library's walk
    unsigned type = AE_IFDIR;
    std::string target; // a link's
    // A link's own resolution, made once: where it leads and the links followed on the way.
    enum class Resolution { none, pending, done } resolution = Resolution::none;
    ZipPlace leads;
    int hops = 0;

    ZipNode* child(std::string_view part) const {
        const auto it = children.find(part);
        return it == children.end() ? nullptr : it->second;
    }
    // Its components joined by single slashes.
    std::string key() const {
        std::vector<const ZipNode*> up;
        for (const ZipNode* n = this; n->parent; n = n->parent) up.push_back(n);
        std::string out;
        for (auto it = up.rbegin(); it != up.rend(); ++it) {
            if (!out.empty()) out += '/';
            out += (*it)->name;
        }
        return out;
    }
};

class ZipTree {
  public:
    ZipTree() { nodes_.emplace_back(); }
    ZipNode& top() { return nodes_.front(); }
    std::size_t size() const { return nodes_.size() - 1; } // the top is not counted
    std::deque<ZipNode>& nodes() { return nodes_; }

    // The node of the path, made with every folder on the way.
    ZipNode& make(const std::vector<std::string_view>& parts) {
        ZipNode* at = &top();
        for (auto part : parts) {
            ZipNode* next = at->child(part);
            if (!next) {
                ZipNode& made = nodes_.emplace_back();
                made.parent = at;
                made.name = std::string(part);
                at->children.emplace(made.name, &made);
                next = &made;
            }
            at = next;
        }
        return *at;
    }
    ZipNode* find(const std::vector<std::string_view>& parts) {
        ZipNode* at = &top();
        for (auto part : parts)
            if (!(at = at->child(part))) return nullptr;
        return at;
    }

  private:
    std::deque<ZipNode> nodes_; // a deque: nodes never move
};

constexpr int kMaxLinkHops = 40;

std::optional<ZipPlace> zipLeads(ZipNode& link, int& hops, int depth);

// Where `target` leads from the folder `from`, following the links of the tree as the system
// would; none when it climbs above the top, loops or follows more than kMaxLinkHops links.
std::optional<ZipPlace> zipResolve(const ZipNode& from, std::string_view target, int& hops, int depth) {
    ZipPlace at{&from, 0};
    for (auto part : zipComponents(target)) {
        if (part == "..") {
            if (at.beyond > 0) --at.beyond;
            else if (!at.node->parent) return std::nullopt;
            else at.node = at.node->parent;
            continue;
        }
        if (at.beyond > 0) {
            ++at.beyond;
            continue;
        }
        ZipNode* next = at.node->child(part);
        if (!next) at.beyond = 1;
        else if (next->type != AE_IFLNK) at.node = next;
        else if (auto followed = zipLeads(*next, hops, depth + 1)) at = *followed;
        else return std::nullopt;
    }
    return at;
}

// Where a link leads, resolved the first time it is met and kept; the hops it takes are added
// to `hops`. A link met again while its own resolution runs is a loop.
std::optional<ZipPlace> zipLeads(ZipNode& link, int& hops, int depth) {
    if (depth > kMaxLinkHops || link.resolution == ZipNode::Resolution::pending) return std::nullopt;
    if (link.resolution == ZipNode::Resolution::none) {
        link.resolution = ZipNode::Resolution::pending;
        int own = 0;
        auto leads = zipResolve(*link.parent, link.target, own, depth);
        if (!leads) return std::nullopt; // the archive is refused: it stays pending
        link.leads = *leads;
        link.hops = own;
        link.resolution = ZipNode::Resolution::done;
    }
    hops += 1 + link.hops;
    if (hops > kMaxLinkHops) return std::nullopt;
    return link.leads;
}

// Why the whole tree may not be made; empty when it may. No entry may lie under a link or a
// file of the archive, and every link, followed through the others, must stay under the top.
std::string zipTreeRefusal(ZipTree& tree) {
    for (const ZipNode& node : tree.nodes()) {
        if (node.type == AE_IFDIR || node.children.empty()) continue;
        const std::string under = zipCut(node.children.begin()->second->key());
        return (node.type == AE_IFLNK ? "a path through a link: " : "a path through a file: ") + under;
    }
    for (ZipNode& node : tree.nodes()) {
        if (node.type != AE_IFLNK) continue;
        int hops = 0;
        if (!zipLeads(node, hops, 0)) return "a link leading out: " + zipCut(node.key());
    }
    return {};
}

struct ZipPlanned {
    std::string key;
    unsigned type = AE_IFREG;
    std::string target;
};

} // namespace

std::uint64_t unpackedCap(const ZipLimits& limits, std::uint64_t archiveBytes) {
    const std::uint64_t byRatio =
        archiveBytes > std::numeric_limits<std::uint64_t>::max() / std::max<std::uint64_t>(limits.maxRatio, 1)
            ? std::numeric_limits<std::uint64_t>::max()
            : archiveBytes * limits.maxRatio;
    return std::min(limits.maxBytes, std::max(limits.ratioFloorBytes, byRatio));
}

bool extractZip(const fs::path& archive, const fs::path& destination, const ZipLimits& limits, std::string& error) {
    ZipFile file;
    file.fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot open the archive: not a readable file";
        return false;
    }
    file.size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t cap = unpackedCap(limits, file.size);

    // First pass: the archive's directory, read here, and every entry as the library reads it
    // are looked at before anything is written.
    std::vector<ZipDirectoryEntry> directory;
    if (!readZipDirectory(file, limits, directory, error)) return false;
    // Every name of the directory, with the folders it implies: all of them count as entries.
    ZipTree tree;
    for (const auto& entry : directory) {
        if (const std::string why = zipNameRefusal(entry, limits); !why.empty()) return zipRefused(error, why);
        ZipNode& node = tree.make(zipComponents(entry.name));
        if (tree.size() > limits.maxEntries) return zipRefused(error, "too many entries");
        if (node.listed) return zipRefused(error, "a name given twice: " + zipCut(zipKey(entry.name)));
        node.listed = true;
    }
    std::vector<ZipPlanned> plan;
    std::uint64_t folderBytes = 0; // what the folders count for against the cap
    {
        ZipReader r = openZip(archive, error);
        if (!r) return false;
        std::uint64_t total = 0;
        struct archive_entry* entry = nullptr;
        int status;
        while ((status = archive_read_next_header(r.get(), &entry)) == ARCHIVE_OK) {
            if (const std::string why = zipEntryRefusal(entry, limits); !why.empty()) return zipRefused(error, why);
            const char* pathname = archive_entry_pathname(entry);
            ZipPlanned p{zipKey(pathname), archive_entry_filetype(entry), {}};
            if (p.type == AE_IFLNK) p.target = archive_entry_symlink(entry);
            // Each entry the library gives must be one of the directory's, met once.
            ZipNode* node = tree.find(zipComponents(pathname));
            if (!node || !node->listed || node->met)
                return zipRefused(error, "an entry missing from the directory: " + zipCut(p.key));
            node->met = true;
            node->type = p.type;
            node->target = p.target;
            if (plan.size() >= limits.maxEntries) return zipRefused(error, "too many entries");
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
                total += static_cast<std::uint64_t>(archive_entry_size(entry));
                if (total > cap) return zipRefused(error, "larger unpacked than allowed");
            }
            plan.push_back(std::move(p));
            archive_read_data_skip(r.get());
        }
        if (status != ARCHIVE_EOF) return zipFailed(error, "cannot read the archive: ", r.get());
        if (plan.size() != directory.size()) return zipRefused(error, "entries the library does not read");
        for (const ZipNode& node : tree.nodes())
            if (node.parent && node.type == AE_IFDIR) folderBytes += limits.folderBytes;
        if (total + folderBytes > cap || folderBytes > cap) return zipRefused(error, "larger unpacked than allowed");
        if (const std::string why = zipTreeRefusal(tree); !why.empty()) return zipRefused(error, why);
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
    archive_write_disk_set_options(w.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);
    std::uint64_t written = folderBytes;
    std::size_t index = 0;
    struct archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(r.get(), &entry)) == ARCHIVE_OK) {
        if (const std::string why = zipEntryRefusal(entry, limits); !why.empty()) return zipRefused(error, why);
        // The same entries as the first pass, or the file changed under us.
        const std::string key = zipKey(archive_entry_pathname(entry));
        const unsigned type = archive_entry_filetype(entry);
        if (index >= plan.size() || plan[index].key != key || plan[index].type != type ||
            (type == AE_IFLNK && plan[index].target != archive_entry_symlink(entry)))
            return zipRefused(error, "the archive changed while it was read");
        ++index;
        const fs::path target = top / key;
        archive_entry_set_pathname(entry, target.c_str());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(w.get(), entry) != ARCHIVE_OK) {
            return zipFailed(error, "cannot write: ", w.get());
        }
        if (type == AE_IFREG) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            std::uint64_t extent = 0; // how far into the file bytes have gone, holes included
            int rs;
            while ((rs = archive_read_data_block(r.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (offset < 0) return zipRefused(error, "a damaged entry: " + zipCut(key));
                const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
                if (end > extent) {
                    written += end - extent;
                    extent = end;
                }
                if (written > cap) return zipRefused(error, "larger unpacked than allowed");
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
    if (index != plan.size()) return zipRefused(error, "the archive changed while it was read");
    if (archive_write_close(w.get()) != ARCHIVE_OK) {
        return zipFailed(error, "cannot write: ", w.get());
    }
    return true;
}

} // namespace platform::archive
