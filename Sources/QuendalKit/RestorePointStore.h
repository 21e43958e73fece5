#pragma once
// Restore points: automatic safety copies of all settings, one folder each, named by an
// upper-case UUID and holding point.json (version, date, reason, summary) and
// settings.norvane-backup. A point is built in a hidden ".<UUID>" folder (owner-only, every file
// flushed) and appears only when moved into place. Keeping a point prunes the old ones: the 20
// newest stay, and the newest of each of the last 30 days. The store keeps nothing in memory.

#include "QuendalKit/QuendalBackup.h"
#include "QuendalKit/RecipeWording.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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
    // a stored point as newer rather than damaged.
    using Validate = std::function<std::optional<QuendalBackup::Problem>(const QuendalBackup&)>;

    std::filesystem::path directory;
    Validate validate;

    // The label of a component in summaries ("Recipes", "Remapping", ...).
    static std::string_view label(QuendalBackup::Component c);

    // The points, newest first (equal dates by folder name, descending). A missing folder has none.
    std::expected<std::vector<Point>, Error> list() const;
    // Writes a point unless the newest readable one holds the same settings (then false), and
    // prunes either way.
    std::expected<bool, Error> keep(const QuendalBackup& backup, Reason reason, Date now,
                                    const RecipeWording::Calendar& calendar) const;
};

} // namespace quendalkit
