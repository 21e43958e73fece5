#pragma once
// Restore points: automatic safety copies of all settings, one folder each, named by an
// upper-case UUID and holding point.json (version, date, reason, summary) and
// settings.norvane-backup. A point is built in a hidden ".<UUID>" folder (owner-only, every file
// flushed) and appears only when moved into place. Keeping a point prunes the old ones: the 20
// newest stay, and the newest of each of the last 30 days, and the 20 newest from before a moment
// held (a file set aside).
//
// The folder is the only record: the store remembers, shared by its copies, only what checking
// each stored point found, keyed by the identity, size and change times of its files, so a
// point is decoded and checked again only when a file of it changed (or the owner's check did).

#include "QuendalKit/Backups/QuendalBackup.h"
#include "QuendalKit/Recipes/RecipeWording.h"

#include <concepts>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace quendalkit {

struct RestorePointStore {
    enum class Reason { editing, restore, opening, vennick, update };
    // "After editing", "Before restoring", ...
    static std::string_view rawValue(Reason r);

    struct Point {
        struct Newer {
            bool operator==(const Newer&) const = default;
        };
        struct Damaged {
            bool operator==(const Damaged&) const = default;
        };
        using Contents = std::variant<QuendalBackup, Newer, Damaged>;

        std::filesystem::path id; // the point's folder
        Date date;
        std::string reason;  // as stored; empty when the description is unreadable
        std::string summary; // as stored; empty when the description is unreadable
        Contents contents;

        const QuendalBackup* backup() const { return std::get_if<QuendalBackup>(&contents); }
    };

    // Why a point could not be kept or the points listed: a file step with its errno (ENOSPC
    // for a full disk), or a backup that failed a check, with its problem.
    struct Error {
        int code = 0;
        std::string message;
        std::optional<QuendalBackup::Problem> problem;
        bool operator==(const Error&) const = default;
    };
    // Refuses a backup the owner cannot use: returns why, or none. A newer-version problem lists
    // a stored point as newer rather than damaged. Copies share one check; assigning another
    // makes what was found with the old one count for nothing.
    class Validate {
      public:
        using Function = std::function<std::optional<QuendalBackup::Problem>(const QuendalBackup&)>;
        Validate() = default;
        template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, Validate> && std::constructible_from<Function, F>)
            Validate(F&& f)
            : function_(std::make_shared<const Function>(std::forward<F>(f))) {}
        explicit operator bool() const { return function_ && *function_; }
        std::optional<QuendalBackup::Problem> operator()(const QuendalBackup& backup) const {
            return (*function_)(backup);
        }
        // Which check this is: equal for copies only.
        const std::shared_ptr<const Function>& identity() const { return function_; }

      private:
        std::shared_ptr<const Function> function_;
    };

    RestorePointStore();
    RestorePointStore(std::filesystem::path directory, Validate validate);

    std::filesystem::path directory;
    Validate validate;

    // The label of a component in summaries ("Recipes", "Remapping", ...).
    static std::string_view label(QuendalBackup::Component c);

    // The points, newest first (equal dates by folder name, descending). A missing folder has none.
    std::expected<std::vector<Point>, Error> list() const;
    // Removes the folders of points whose writing was stopped part way (a killed process): keep
    // fills ".<UUID>" and moves it in place, so a folder of exactly that name (a dot, then a
    // UUID in upper case) is never a point and never becomes one. Returns how many went. Runs
    // where keep runs, so that it never meets a point being written.
    std::size_t removeUnfinished() const;
    // Keeps the points from before `when` out of pruning: the 20 newest of them stay beside the
    // ones pruning keeps, whatever later keeps add (a file the launch could not read was set aside
    // then, and those points are the way back to what it held). Noted beside the folder
    // ("Restore Points held.json"), so later runs keep them too; a later call moves the moment on.
    std::expected<void, Error> holdPointsBefore(Date when) const;
    // Writes a point unless the newest readable one holds the same settings (then false), and
    // prunes either way.
    std::expected<bool, Error> keep(const QuendalBackup& backup, Reason reason, Date now,
                                    const RecipeWording::Calendar& calendar) const;

    // The file system's clock, asked whether a file's last change is long enough past that any
    // later change alters its stamp (none: the system's coarse real-time clock, which stamps
    // changes). For tests: a clock far ahead trusts every stamp, one at zero none.
    static void setFileClock(std::function<std::timespec()> clock);

    // What checking the stored points found (defined with the store; safe across threads).
    struct Findings;

  private:
    std::shared_ptr<Findings> findings_;
};

} // namespace quendalkit
