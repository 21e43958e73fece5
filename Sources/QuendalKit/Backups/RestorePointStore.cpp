#include "QuendalKit/Backups/RestorePointStore.h"

#include "Support/Files.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace quendalkit {

namespace fs = std::filesystem;
namespace files = support::files;

namespace {

constexpr std::string_view kPointFile = "point.json";
constexpr std::string_view kSettingsFile = "settings.norvane-backup";
// Beside the store's folder ("Restore Points held.json"), so that the folder holds points only:
// the moment before which points are held from pruning.
std::filesystem::path heldFile(const std::filesystem::path& directory) {
    return directory.parent_path() / (directory.filename().string() + " held.json");
}
constexpr std::size_t kHeldPoints = 20;

struct Held {
    Date before;
};

struct Metadata {
    int version = 1;
    Date date;
    std::string reason;
    std::string summary;
};

struct VersionOnly {
    int version = 0;
};

} // namespace
} // namespace quendalkit

template <> struct support::Record<quendalkit::Metadata> {
    using T = quendalkit::Metadata;
    static constexpr auto fields = std::make_tuple(required("version", &T::version), required("date", &T::date),
                                                   required("reason", &T::reason), required("summary", &T::summary));
};

template <> struct support::Record<quendalkit::Held> {
    using T = quendalkit::Held;
    static constexpr auto fields = std::make_tuple(required("before", &T::before));
};

template <> struct support::Record<quendalkit::VersionOnly> {
    using T = quendalkit::VersionOnly;
    static constexpr auto fields = std::make_tuple(required("version", &T::version));
};

namespace quendalkit {

namespace {

// What identifies one file's content without reading it: which file it is, its size and its
// change times. An absent file has a stamp too.
struct FileStamp {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& o) const {
        return present == o.present && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// A point folder's stamp: the folder itself and both of its files.
struct PointStamp {
    dev_t device = 0;
    ino_t inode = 0;
    FileStamp description;
    FileStamp settings;
    bool operator==(const PointStamp&) const = default;
};

// None when the file's status cannot be read (then nothing about it is remembered).
std::optional<FileStamp> stampOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return FileStamp{};
        return std::nullopt;
    }
    return FileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

std::optional<PointStamp> stampOf(const fs::path& folder, const struct stat& folderStatus) {
    auto description = stampOf(folder / kPointFile);
    auto settings = description ? stampOf(folder / kSettingsFile) : std::nullopt;
    if (!settings) return std::nullopt;
    return PointStamp{folderStatus.st_dev, folderStatus.st_ino, *description, *settings};
}

std::mutex fileClockMutex;
std::function<timespec()> fileClock;

// The file system's clock, as it stamps changes (before the fine part of a stamp is added).
timespec fileClockNow() {
    {
        std::lock_guard lock(fileClockMutex);
        if (fileClock) return fileClock();
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool earlier(timespec a, timespec b) { return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec); }

// Whether a change made from `now` on is sure to change the stamp: the file last changed before
// the clock reached `now` (two seconds before, on a file system that keeps whole seconds only).
// Until then a same-sized rewrite within the same tick could keep the stamp, so the content is
// compared or checked again.
bool settledBy(const FileStamp& f, timespec now) {
    if (!f.present) return true;
    timespec changed = f.changed;
    if (changed.tv_nsec % 1000 == 0) changed.tv_sec += 2;
    return earlier(changed, now);
}
bool settledBy(const PointStamp& p, timespec now) {
    return settledBy(p.description, now) && settledBy(p.settings, now);
}

// A folder of its own (not a link to one), by its own status.
bool isRealFolder(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

std::optional<Date> creationDate(const fs::path& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) != 0) return std::nullopt;
    if (!(st.stx_mask & STATX_BTIME)) return std::nullopt;
    return Date::fromUnix(static_cast<double>(st.stx_btime.tv_sec) + st.stx_btime.tv_nsec / 1e9);
}

// Every present component parses as JSON (bare values allowed).
bool componentsParse(const QuendalBackup& backup) {
    for (const auto& [key, bytes] : backup.files)
        if (!support::parseJSON(bytes.view(), {.allowFragments = true})) return false;
    return true;
}

using PointError = RestorePointStore::Error;

PointError checkFailed(std::string_view what, const QuendalBackup::Problem& p) {
    return {0, std::string(what) + p.description(), p};
}

PointError pointFileError(const support::files::FileError& e) { return {e.code, e.message, std::nullopt}; }

PointError folderError(std::string what, const fs::path& path, const std::error_code& ec) {
    return {ec.value(), what + " " + path.string() + ": " + ec.message(), std::nullopt};
}

// The backup's own checks, then the owner's; why it fails, or none.
std::optional<PointError> checkBackup(const QuendalBackup& backup, const RestorePointStore::Validate& validate) {
    if (auto r = backup.recipeContents(); !r) return checkFailed("recipes: ", r.error());
    if (auto p = backup.presetCount(); !p) return checkFailed("presets: ", p.error());
    if (auto d = backup.validateDraft(); !d) return checkFailed("recipe edits: ", d.error());
    if (!componentsParse(backup)) return checkFailed("", QuendalBackup::Problem::other("a component is not JSON"));
    if (validate)
        if (auto problem = validate(backup)) return checkFailed("", *problem);
    return std::nullopt;
}

// One folder of the store as a point; none when the entry is no point at all.
// `readFailed` tells whether a file was there but could not be read (a passing fault, maybe).
std::optional<RestorePointStore::Point> readPoint(const fs::path& folder, const RestorePointStore::Validate& validate,
                                                  bool* readFailed = nullptr) {
    if (!UUID::parse(folder.filename().string()) || !isRealFolder(folder)) return std::nullopt;

    RestorePointStore::Point point{
        folder, Date{std::numeric_limits<double>::lowest()}, {}, {}, RestorePointStore::Point::Damaged{}};
    std::optional<Metadata> meta;
    bool newer = false;
    auto description = files::read(folder / kPointFile);
    if (!description && description.error().code != ENOENT && readFailed) *readFailed = true;
    if (auto& bytes = description) {
        if (auto m = support::decodeJSON<Metadata>(*bytes)) meta = *m;
        if (auto v = support::decodeJSON<VersionOnly>(*bytes); v && v->version > 1) newer = true;
    }
    if (meta) {
        point.date = meta->date;
        point.reason = meta->reason;
        point.summary = meta->summary;
    } else if (auto created = creationDate(folder)) {
        point.date = *created;
    }

    if (newer) {
        point.contents = RestorePointStore::Point::Newer{};
        return point;
    }
    auto bytes = files::read(folder / kSettingsFile);
    if (!bytes && bytes.error().code != ENOENT && readFailed) *readFailed = true;
    if (!bytes) return point;
    auto backup = QuendalBackup::decode(*bytes);
    if (!backup) {
        if (backup.error().kind == QuendalBackup::Problem::Kind::newerVersion)
            point.contents = RestorePointStore::Point::Newer{};
        return point;
    }
    if (!meta || meta->version != 1) return point;
    if (auto failed = checkBackup(*backup, validate)) {
        if (failed->problem && failed->problem->kind == QuendalBackup::Problem::Kind::newerVersion)
            point.contents = RestorePointStore::Point::Newer{};
        return point;
    }
    point.contents = std::move(*backup);
    return point;
}

// point.json in its key order: version, date, reason, summary.
std::optional<std::string> encodeMetadata(Date now, std::string_view reason, const std::string& summary) {
    auto date = support::writeJSON(support::JSONValue(now.seconds));
    auto r = support::writeJSON(support::JSONValue(std::string(reason)));
    auto s = support::writeJSON(support::JSONValue(summary));
    if (!date || !r || !s) return std::nullopt;
    return "{\"version\":1,\"date\":" + *date + ",\"reason\":" + *r + ",\"summary\":" + *s + "}";
}

enum class Kind { backup, newer, damaged };

Kind kindOf(const RestorePointStore::Point& p) {
    if (p.backup()) return Kind::backup;
    return std::holds_alternative<RestorePointStore::Point::Newer>(p.contents) ? Kind::newer : Kind::damaged;
}

} // namespace

// What checking each stored point found, by folder, for the check it was found with; and the
// bytes of the point this store wrote last, so the next keep compares against it unread and
// undecoded.
struct RestorePointStore::Findings {
    struct Entry {
        PointStamp stamp;
        bool settled = false; // the stamp alone tells the content (see settledBy)
        Kind kind = Kind::damaged;
        Date date;
        std::string reason;
        std::string summary;
    };
    struct Written {
        fs::path folder;
        PointStamp stamp;
        std::string description;
        std::string settings;
        QuendalBackup backup;
    };

    std::mutex mutex;
    std::shared_ptr<const Validate::Function> checkedWith;
    std::map<fs::path, Entry> entries;
    std::optional<Written> written;

    void forget(const fs::path& folder) {
        entries.erase(folder);
        if (written && written->folder == folder) written.reset();
    }
};

namespace {

using Findings = RestorePointStore::Findings;

// One point as a listing found it: its contents hold the backup only once loaded.
struct Listed {
    RestorePointStore::Point point;
    Kind kind = Kind::damaged;
    bool loaded = false;
    bool matchesWritten = false; // its files hold the bytes of Findings::written
    std::optional<PointStamp> stamp;
};

bool newestFirst(const Listed& a, const Listed& b) {
    if (a.point.date != b.point.date) return a.point.date > b.point.date;
    return a.point.id.filename().string() > b.point.id.filename().string();
}

bool holdsWritten(const Findings::Written& w, const fs::path& folder) {
    auto description = files::read(folder / kPointFile);
    if (!description || *description != w.description) return false;
    auto settings = files::read(folder / kSettingsFile);
    return settings && *settings == w.settings;
}

// Reads and checks the folder, and remembers what was found under the stamp taken before.
std::optional<Listed> readAfresh(Findings& findings, const fs::path& folder, const std::optional<PointStamp>& stamp,
                                 timespec start, const RestorePointStore::Validate& validate) {
    bool readFailed = false;
    auto p = readPoint(folder, validate, &readFailed);
    if (!p) {
        findings.forget(folder);
        return std::nullopt;
    }
    Listed listed{std::move(*p), Kind::damaged, false, false, stamp};
    listed.kind = kindOf(listed.point);
    listed.loaded = listed.kind == Kind::backup;
    // A file that could not be read is tried again next time rather than remembered as damaged.
    if (stamp && !readFailed) {
        findings.entries[folder] = {*stamp,
                                    settledBy(*stamp, start),
                                    listed.kind,
                                    listed.point.date,
                                    listed.point.reason,
                                    listed.point.summary};
    } else {
        findings.forget(folder);
    }
    if (findings.written && findings.written->folder == folder) findings.written.reset();
    return listed;
}

// Every entry of the store that is a point, unsorted, each checked once per change of its files.
std::expected<std::vector<Listed>, PointError> scan(Findings& findings, const fs::path& directory,
                                                    const RestorePointStore::Validate& validate, timespec start) {
    if (findings.checkedWith != validate.identity()) {
        findings.entries.clear();
        findings.written.reset();
        findings.checkedWith = validate.identity();
    }
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) {
            findings.entries.clear();
            findings.written.reset();
            return std::vector<Listed>{};
        }
        return std::unexpected(folderError("cannot list", directory, ec));
    }
    std::vector<Listed> listed;
    std::set<fs::path> seen;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(folderError("cannot list", directory, ec));
        const fs::path& entry = it->path();
        const std::string name = entry.filename().string();
        if (name.starts_with(".") || !UUID::parse(name)) continue;
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        seen.insert(entry);

        const auto stamp = stampOf(entry, st);
        auto known = findings.entries.find(entry);
        if (stamp && known != findings.entries.end() && known->second.stamp == *stamp) {
            auto& e = known->second;
            bool matchesWritten = false;
            if (!e.settled && findings.written && findings.written->folder == entry &&
                findings.written->stamp == *stamp && holdsWritten(*findings.written, entry)) {
                matchesWritten = true;
                e.settled = settledBy(*stamp, start);
            }
            if (e.settled || matchesWritten) {
                Listed l{{entry, e.date, e.reason, e.summary, RestorePointStore::Point::Damaged{}},
                         e.kind,
                         false,
                         matchesWritten,
                         stamp};
                if (e.kind == Kind::newer) l.point.contents = RestorePointStore::Point::Newer{};
                listed.push_back(std::move(l));
                continue;
            }
        }
        if (auto l = readAfresh(findings, entry, stamp, start, validate)) listed.push_back(std::move(*l));
    }
    std::erase_if(findings.entries, [&](const auto& e) { return !seen.contains(e.first); });
    if (findings.written && !seen.contains(findings.written->folder)) findings.written.reset();
    return listed;
}

enum class Load { loaded, changed, gone };

// Puts the backup of a readable point in its contents. Its files were checked before, so this
// reads and decodes only, unless they changed since: then the folder is checked afresh.
Load load(Findings& findings, Listed& l, timespec start, const RestorePointStore::Validate& validate) {
    if (l.loaded) return Load::loaded;
    const auto& w = findings.written;
    if (w && w->folder == l.point.id && l.stamp == w->stamp && (l.matchesWritten || holdsWritten(*w, l.point.id))) {
        l.point.contents = w->backup;
        l.loaded = true;
        return Load::loaded;
    }
    // Decoding alone is enough only while the stamp still tells the content that was checked.
    auto known = findings.entries.find(l.point.id);
    if (known != findings.entries.end() && known->second.settled && known->second.stamp == l.stamp) {
        if (auto bytes = files::read(l.point.id / kSettingsFile)) {
            struct stat st {};
            std::optional<PointStamp> after;
            if (::lstat(l.point.id.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) after = stampOf(l.point.id, st);
            if (after && after == l.stamp) {
                if (auto backup = QuendalBackup::decode(*bytes)) {
                    l.point.contents = std::move(*backup);
                    l.loaded = true;
                    return Load::loaded;
                }
            }
        }
    }
    struct stat st {};
    std::optional<PointStamp> now;
    if (::lstat(l.point.id.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) now = stampOf(l.point.id, st);
    auto fresh = readAfresh(findings, l.point.id, now, start, validate);
    if (!fresh) return Load::gone;
    l = std::move(*fresh);
    return Load::changed;
}

} // namespace

void RestorePointStore::setFileClock(std::function<std::timespec()> clock) {
    std::lock_guard lock(fileClockMutex);
    fileClock = std::move(clock);
}

RestorePointStore::RestorePointStore() : findings_(std::make_shared<Findings>()) {}

RestorePointStore::RestorePointStore(fs::path directory, Validate validate)
    : directory(std::move(directory)), validate(std::move(validate)), findings_(std::make_shared<Findings>()) {}

std::string_view RestorePointStore::rawValue(Reason r) {
    switch (r) {
    case Reason::editing: return "After editing";
    case Reason::restore: return "Before restoring";
    case Reason::opening: return "Before opening a backup file";
    case Reason::vennick: return "Before taking a Vennick update";
    case Reason::update: return "Before updating Norvane";
    }
    return {};
}

std::string_view RestorePointStore::label(QuendalBackup::Component c) {
    using C = QuendalBackup::Component;
    switch (c) {
    case C::recipes: return "Recipes";
    case C::presets: return "Presets";
    case C::audio: return "Audio";
    case C::input: return "Remapping";
    case C::windows: return "Windows";
    case C::clipboard: return "Clipboard settings";
    case C::displayPresets: return "Presets";
    case C::displayLearned: return "Monitor settings";
    case C::saveDraft: return "Recipe edits";
    }
    return {};
}

std::size_t RestorePointStore::removeUnfinished() const {
    std::error_code ec;
    std::vector<fs::path> unfinished;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(".")) continue;
        const auto id = UUID::parse(std::string_view(name).substr(1));
        if (!id || id->string() != name.substr(1) || !isRealFolder(it->path())) continue;
        unfinished.push_back(it->path());
    }
    std::size_t removed = 0;
    for (const auto& folder : unfinished)
        if (files::removeTree(folder)) ++removed;
    return removed;
}

std::expected<std::vector<RestorePointStore::Point>, RestorePointStore::Error> RestorePointStore::list() const {
    std::lock_guard lock(findings_->mutex);
    const timespec start = fileClockNow();
    auto listed = scan(*findings_, directory, validate, start);
    if (!listed) return std::unexpected(listed.error());
    std::vector<Point> points;
    points.reserve(listed->size());
    for (auto& l : *listed) {
        if (l.kind == Kind::backup && load(*findings_, l, start, validate) == Load::gone) continue;
        points.push_back(std::move(l.point));
    }
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
        if (a.date != b.date) return a.date > b.date;
        return a.id.filename().string() > b.id.filename().string();
    });
    return points;
}

std::expected<void, RestorePointStore::Error> RestorePointStore::holdPointsBefore(Date when) const {
    std::lock_guard lock(findings_->mutex);
    auto bytes = support::encodeJSON(Held{when});
    if (!bytes) return std::unexpected(Error{0, "the held moment cannot be written", std::nullopt});
    if (auto r = files::createDirectories(directory.parent_path(), 0700); !r)
        return std::unexpected(pointFileError(r.error()));
    if (auto r = files::writeAtomic(heldFile(directory), *bytes, 0600); !r)
        return std::unexpected(pointFileError(r.error()));
    return {};
}

std::expected<bool, RestorePointStore::Error> RestorePointStore::keep(const QuendalBackup& backup, Reason reason,
                                                                      Date now,
                                                                      const RecipeWording::Calendar& calendar) const {
    if (auto why = checkBackup(backup, validate)) return std::unexpected(*why);
    std::lock_guard lock(findings_->mutex);
    Findings& findings = *findings_;
    const timespec start = fileClockNow();
    auto existing = scan(findings, directory, validate, start);
    if (!existing) return std::unexpected(existing.error());
    std::stable_sort(existing->begin(), existing->end(), newestFirst);

    // Only the latest readable point is read in full: the others' checks are known.
    const QuendalBackup* latest = nullptr;
    for (std::size_t i = 0; i < existing->size();) {
        Listed& l = (*existing)[i];
        if (l.kind != Kind::backup) {
            ++i;
            continue;
        }
        const Load loaded = load(findings, l, start, validate);
        if (loaded == Load::loaded) {
            latest = l.point.backup();
            break;
        }
        // It changed since it was checked: it may now sort elsewhere, or be no point at all.
        if (loaded == Load::gone) existing->erase(existing->begin() + static_cast<std::ptrdiff_t>(i));
        std::stable_sort(existing->begin(), existing->end(), newestFirst);
        i = 0;
    }
    std::vector<std::string_view> changed;
    for (auto c : QuendalBackup::allComponents)
        if (latest ? !backup.matches(c, latest) : backup[c].has_value()) changed.push_back(label(c));

    std::vector<Listed> points;
    bool wrote = false;
    if (latest && changed.empty()) {
        points = std::move(*existing);
    } else {
        std::string name = UUID::random().string();
        fs::path temporary = directory / ("." + name);
        fs::path final = directory / name;
        std::string summary;
        for (auto label : changed) summary += (summary.empty() ? "" : ", ") + std::string(label);
        if (summary.empty()) summary = "Settings saved";

        auto failed = [&](Error why) -> std::unexpected<Error> {
            std::error_code ec;
            fs::remove_all(temporary, ec);
            return std::unexpected(std::move(why));
        };
        if (auto r = files::createDirectories(temporary, 0700); !r) return failed(pointFileError(r.error()));
        auto meta = encodeMetadata(now, rawValue(reason), summary);
        if (!meta) return failed({0, "the point's description cannot be written", std::nullopt});
        auto settings = backup.encoded();
        if (!settings) return failed(checkFailed("", settings.error()));
        if (auto r = files::writeExclusive(temporary / kPointFile, *meta, 0600); !r)
            return failed(pointFileError(r.error()));
        if (auto r = files::writeExclusive(temporary / kSettingsFile, *settings, 0600); !r)
            return failed(pointFileError(r.error()));
        if (auto r = files::moveNoReplace(temporary, final); !r) return failed(pointFileError(r.error()));
        wrote = true;
        // The folder as listing it again would read it, put in its place among the others (the
        // queue that runs the store lets nothing else change the folder in between), so that
        // pruning does not read and check every point a second time.
        points = std::move(*existing);
        Listed written{{final, now, std::string(rawValue(reason)), summary, Point::Damaged{}},
                       Kind::backup,
                       false,
                       false,
                       std::nullopt};
        auto at = std::find_if(points.begin(), points.end(), [&](const Listed& l) {
            return l.point.date < now || (l.point.date == now && l.point.id.filename().string() < name);
        });
        points.insert(at, std::move(written));
        // Remembered with its bytes: the next keep compares the folder with them instead of
        // reading and checking it. The check made above holds for the stored point as long as
        // its bytes decode to this very backup.
        findings.forget(final);
        struct stat st {};
        auto stored = QuendalBackup::decode(*settings);
        if (stored && *stored == backup && ::lstat(final.c_str(), &st) == 0)
            if (auto stamp = stampOf(final, st)) {
                findings.entries[final] = {*stamp, false, Kind::backup, now, std::string(rawValue(reason)), summary};
                findings.written =
                    Findings::Written{final, *stamp, std::move(*meta), std::move(*settings), std::move(*stored)};
            }
    }

    // Pruning: the 20 newest readable points stay, and after them the newest of each day from
    // 29 days before today on. Newer and damaged points are never deleted nor counted.
    Date cutoff = now;
    if (auto today = RecipeWording::startOfDay(now, calendar))
        if (auto start = RecipeWording::addingDays(*today, -29, calendar)) cutoff = *start;
    // And the newest from before a held moment.
    std::optional<Date> heldBefore;
    if (auto held = files::read(heldFile(directory), 4096))
        if (auto h = support::decodeJSON<Held>(*held)) heldBefore = h->before;
    std::set<double> seenDays;
    std::size_t walked = 0, walkedHeld = 0;
    for (const auto& l : points) {
        if (l.kind != Kind::backup) continue;
        const Point& p = l.point;
        Date day = RecipeWording::startOfDay(p.date, calendar).value_or(p.date);
        bool firstOfDay = seenDays.insert(day.seconds).second;
        const bool held = heldBefore && p.date < *heldBefore && ++walkedHeld <= kHeldPoints;
        if (++walked <= 20 || held) continue;
        if (firstOfDay && day >= cutoff) continue;
        if (!isRealFolder(p.id)) continue;
        findings.forget(p.id);
        std::error_code ec;
        fs::remove_all(p.id, ec);
        if (ec) return std::unexpected(folderError("cannot remove", p.id, ec));
    }
    return wrote;
}

} // namespace quendalkit
