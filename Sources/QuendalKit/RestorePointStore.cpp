/*
 * Keeps dated copies of a settings backup as folders on disk, reads them back and deletes old
 * ones. Listing turns each folder into a point that holds a checked backup, a newer-format marker
 * or a damaged marker. Keeping a backup runs the same checks, lists what is there, compares the
 * backup with the newest readable point, builds a folder when something differs, and then prunes
 * from the list in memory. Nothing is cached between calls and no lock is taken here, so calls on
 * one directory have to run one after another.
 */
#include "QuendalKit/RestorePointStore.h"

#include "Support/Files.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/stat.h>

namespace quendalkit {

namespace fs = std::filesystem;
namespace files = support::files;

namespace {

constexpr std::string_view kPointFile = "point.json";
constexpr std::string_view kSettingsFile = "settings.norvane-backup";

// The whole of point.json. All four keys are required, so one missing or mistyped key costs the
// point its stored date, reason and summary together.
struct Metadata {
    int version = 1;
    Date date;
    std::string reason;
    std::string summary;
};

// Decoded separately from the same bytes, so a point.json whose other keys no longer fit Metadata
// can still be recognised as newer instead of damaged.
struct VersionOnly {
    int version = 0;
};

} // namespace
} // namespace quendalkit

// A specialisation of support::Record cannot be declared inside quendalkit and must come before
// the first decode of its type, so the namespace is closed here and opened again below.
template <> struct support::Record<quendalkit::Metadata> {
    using T = quendalkit::Metadata;
    static constexpr auto fields = std::make_tuple(required("version", &T::version), required("date", &T::date),
                                                   required("reason", &T::reason), required("summary", &T::summary));
};

template <> struct support::Record<quendalkit::VersionOnly> {
    using T = quendalkit::VersionOnly;
    static constexpr auto fields = std::make_tuple(required("version", &T::version));
};

namespace quendalkit {

namespace {

// A folder of its own (not a link to one), by its own status.
bool isRealFolder(const fs::path& path) {
    std::error_code ec;
    // A missing path or a failed look-up also gives false, because the error code is dropped and
    // the type is then not a directory.
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

std::optional<Date> creationDate(const fs::path& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) != 0) return std::nullopt;
    // statx can succeed on a file system that records no birth time; only the returned mask tells
    // whether stx_btime was filled in.
    if (!(st.stx_mask & STATX_BTIME)) return std::nullopt;
    return Date::fromUnix(static_cast<double>(st.stx_btime.tv_sec) + st.stx_btime.tv_nsec / 1e9);
}

// Every present component parses as JSON (bare values allowed).
bool componentsParse(const QuendalBackup& backup) {
    for (const auto& [key, bytes] : backup.files)
        if (!support::parseJSON(bytes.view(), {.allowFragments = true})) return false;
    return true;
}

using Error = RestorePointStore::Error;

Error checkFailed(std::string_view what, const QuendalBackup::Problem& p) {
    // Code 0 marks a failed check as opposed to a system error. The problem travels along because
    // readPoint looks at its kind to tell a newer point from a damaged one.
    return {0, std::string(what) + p.description(), p};
}

Error fileError(const support::files::FileError& e) { return {e.code, e.message, std::nullopt}; }

Error folderError(std::string what, const fs::path& path, const std::error_code& ec) {
    return {ec.value(), what + " " + path.string() + ": " + ec.message(), std::nullopt};
}

// The backup's own checks, then the owner's; why it fails, or none.
std::optional<Error> checkBackup(const QuendalBackup& backup, const RestorePointStore::Validate& validate) {
    // The first failing check decides the error. The owner's check runs last, so it only sees
    // backups that passed the others, and it is skipped when no function is set.
    if (auto r = backup.recipeContents(); !r) return checkFailed("recipes: ", r.error());
    if (auto p = backup.presetCount(); !p) return checkFailed("presets: ", p.error());
    if (auto d = backup.validateDraft(); !d) return checkFailed("recipe edits: ", d.error());
    if (!componentsParse(backup)) return checkFailed("", QuendalBackup::Problem::other("a component is not JSON"));
    if (validate)
        if (auto problem = validate(backup)) return checkFailed("", *problem);
    return std::nullopt;
}

// One folder of the store as a point; none when the entry is no point at all.
std::optional<RestorePointStore::Point> readPoint(const fs::path& folder, const RestorePointStore::Validate& validate) {
    if (!UUID::parse(folder.filename().string()) || !isRealFolder(folder)) return std::nullopt;

    // Starts out damaged and with the lowest possible date: each early return below then yields a
    // point that is listed but holds no backup, and one whose date cannot be found sorts last.
    RestorePointStore::Point point{folder, Date{std::numeric_limits<double>::lowest()}, {}, {},
                                   RestorePointStore::Point::Damaged{}};
    std::optional<Metadata> meta;
    bool newer = false;
    if (auto bytes = files::read(folder / kPointFile)) {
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

    // Settled before the settings file is opened, so a description of version 2 makes the point
    // newer even when its settings are missing or unreadable.
    if (newer) {
        point.contents = RestorePointStore::Point::Newer{};
        return point;
    }
    auto bytes = files::read(folder / kSettingsFile);
    if (!bytes) return point;
    auto backup = QuendalBackup::decode(*bytes);
    if (!backup) {
        if (backup.error().kind == QuendalBackup::Problem::Kind::newerVersion)
            point.contents = RestorePointStore::Point::Newer{};
        return point;
    }
    // Placed after the decode so that a point without a usable description can still be listed as
    // newer on the word of its settings. A version below 1 also ends here, as damaged.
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
    // The object is put together by hand to fix the key order, while each value goes through the
    // JSON writer so that quotes and other special characters are escaped. One value that cannot
    // be written gives none.
    auto date = support::writeJSON(support::JSONValue(now.seconds));
    auto r = support::writeJSON(support::JSONValue(std::string(reason)));
    auto s = support::writeJSON(support::JSONValue(summary));
    if (!date || !r || !s) return std::nullopt;
    return "{\"version\":1,\"date\":" + *date + ",\"reason\":" + *r + ",\"summary\":" + *s + "}";
}

} // namespace

// These texts are stored in point.json and read back as they stand, so rewording one changes new
// points only; folders already on disk keep the old words.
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
    // Two components share the label "Presets", so a label does not identify its component.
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

std::expected<std::vector<RestorePointStore::Point>, RestorePointStore::Error> RestorePointStore::list() const {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return std::vector<Point>{};
        return std::unexpected(folderError("cannot list", directory, ec));
    }
    std::vector<Point> points;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(folderError("cannot list", directory, ec));
        const fs::path& entry = it->path();
        // Hidden names are the folders keep is still building or could not clean up; they are
        // never points.
        if (entry.filename().string().starts_with(".")) continue;
        if (auto p = readPoint(entry, validate)) points.push_back(std::move(*p));
    }
    // Newest first is relied on by keep, which takes the first readable point as the latest and
    // counts from the front when pruning.
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
        if (a.date != b.date) return a.date > b.date;
        return a.id.filename().string() > b.id.filename().string();
    });
    return points;
}

std::expected<bool, RestorePointStore::Error> RestorePointStore::keep(const QuendalBackup& backup, Reason reason,
                                                                      Date now,
                                                                      const RecipeWording::Calendar& calendar) const {
    // Checked before anything is listed or written, so a refused backup leaves the directory
    // untouched.
    if (auto why = checkBackup(backup, validate)) return std::unexpected(*why);
    auto existing = list();
    if (!existing) return std::unexpected(existing.error());

    const QuendalBackup* latest = nullptr;
    // Newer and damaged points give null and are passed over; with no readable point at all,
    // latest ends up null.
    for (const auto& p : *existing)
        if ((latest = p.backup())) break;
    std::vector<std::string_view> changed;
    // Against an earlier point the components that do not match it count as changed; for a first
    // point, those the backup contains.
    for (auto c : QuendalBackup::allComponents)
        if (latest ? !backup.matches(c, latest) : backup[c].has_value()) changed.push_back(label(c));

    std::vector<Point> points;
    bool wrote = false;
    if (latest && changed.empty()) {
        points = std::move(*existing);
    } else {
        std::string name = UUID::random().string();
        // The hidden folder stands in the same directory as the final one, so the move is a rename
        // within one directory and a half-written point never shows under its real name.
        fs::path temporary = directory / ("." + name);
        fs::path final = directory / name;
        std::string summary;
        for (auto label : changed) summary += (summary.empty() ? "" : ", ") + std::string(label);
        if (summary.empty()) summary = "Settings saved";

        // Removes the unfinished folder and returns the first cause; a failure of the removal
        // itself is not reported, since listing skips the hidden name anyway.
        auto failed = [&](Error why) -> std::unexpected<Error> {
            std::error_code ec;
            fs::remove_all(temporary, ec);
            return std::unexpected(std::move(why));
        };
        if (auto r = files::createDirectories(temporary, 0700); !r) return failed(fileError(r.error()));
        auto meta = encodeMetadata(now, rawValue(reason), summary);
        if (!meta) return failed({0, "the point's description cannot be written", std::nullopt});
        auto settings = backup.encoded();
        if (!settings) return failed(checkFailed("", settings.error()));
        if (auto r = files::writeExclusive(temporary / kPointFile, *meta, 0600); !r) return failed(fileError(r.error()));
        if (auto r = files::writeExclusive(temporary / kSettingsFile, *settings, 0600); !r)
            return failed(fileError(r.error()));
        if (auto r = files::moveNoReplace(temporary, final); !r) return failed(fileError(r.error()));
        wrote = true;
        // The folder as listing it again would read it, put in its place among the others (the
        // queue that runs the store lets nothing else change the folder in between), so that
        // pruning does not read and check every point a second time.
        points = std::move(*existing);
        Point written{final, now, std::string(rawValue(reason)), summary, backup};
        // Uses the same order as list: with points dated 30, 20 and 10 and now at 25, the new one
        // goes in before 20. Equal dates fall back to the folder name, descending.
        auto at = std::find_if(points.begin(), points.end(), [&](const Point& p) {
            return p.date < now || (p.date == now && p.id.filename().string() < name);
        });
        points.insert(at, std::move(written));
    }

    // Pruning: the 20 newest readable points stay, and after them the newest of each day from
    // 29 days before today on. Newer and damaged points are never deleted nor counted.
    Date cutoff = now;
    // Today counts as one of the 30 days: on 30 March, 29 days back gives the start of 1 March.
    if (auto today = RecipeWording::startOfDay(now, calendar))
        if (auto start = RecipeWording::addingDays(*today, -29, calendar)) cutoff = *start;
    std::set<double> seenDays;
    std::size_t walked = 0;
    for (const auto& p : points) {
        if (!p.backup()) continue;
        Date day = RecipeWording::startOfDay(p.date, calendar).value_or(p.date);
        // The day is noted before the count is looked at, so days covered by the first 20 points
        // are already taken. With 20 points from today, a 21st from today goes, while a 22nd that
        // is the first of yesterday stays.
        bool firstOfDay = seenDays.insert(day.seconds).second;
        if (++walked <= 20) continue;
        if (firstOfDay && day >= cutoff) continue;
        // An entry that has vanished or been replaced by a link since it was listed is skipped.
        if (!isRealFolder(p.id)) continue;
        std::error_code ec;
        fs::remove_all(p.id, ec);
        // The new point is already in place by now, so an error from here does not mean that
        // nothing was written.
        if (ec) return std::unexpected(folderError("cannot remove", p.id, ec));
    }
    return wrote;
}

} // namespace quendalkit
