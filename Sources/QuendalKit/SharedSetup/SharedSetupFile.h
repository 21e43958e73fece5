#pragma once
// Shared setups as files: a small JSON envelope around the document that adds the file
// format's version and a short label of who made it; and where such files are saved.
// Nothing here touches the disk except the default existence test of freeURL.

#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupReport.h"
#include "Support/StoreBounds.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit::SharedSetupFile {

inline constexpr std::string_view fileExtension = "norvane-setup";
inline constexpr int fileVersion = 1;
inline constexpr std::size_t maxFileBytes = 66560; // 65 × 1024
// The stores' bounds count a shared setup at this size (Support/StoreBounds.h).
static_assert(maxFileBytes == support::storebounds::sharedSetupFileBytes);
inline constexpr std::size_t madeByMax = 200; // UTF-16 code units

// Why a file could not be written or opened.
struct Problem {
    enum class Kind { newerFile, violations, unreadable, tooBig };
    Kind kind = Kind::unreadable;
    std::int64_t version = 0;                     // newerFile: the file's version
    std::vector<SharedSetupViolation> violations; // violations: in checker order

    static Problem newerFile(std::int64_t version) { return {Kind::newerFile, version, {}}; }
    static Problem violated(std::vector<SharedSetupViolation> list) { return {Kind::violations, 0, std::move(list)}; }
    static Problem unreadable() { return {Kind::unreadable, 0, {}}; }
    static Problem tooBig() { return {Kind::tooBig, 0, {}}; }

    std::string message() const;
    bool operator==(const Problem&) const = default;
};

// What opening a file gives: the document on success, else the problem.
struct Opened {
    std::optional<SharedSetup> setup;
    std::optional<std::string> madeBy; // set once the envelope itself was accepted
    SharedSetupReport report;          // empty when the check never ran
    std::optional<Problem> problem;    // absent exactly when `setup` is present

    bool operator==(const Opened&) const = default;
};

// The file's bytes, or why the document cannot be written: it breaks a limit, the label is
// longer than 200 UTF-16 units or holds a control character, or the file would be too big.
std::expected<std::string, Problem> encode(const SharedSetup& setup, std::string_view madeBy);
// Reads a file's bytes; every failure is reported inside the result.
Opened decode(std::string_view bytes);

} // namespace quendalkit::SharedSetupFile

namespace quendalkit::SharedSetupFiles {

using Environment = std::map<std::string, std::string>;

// "Files" in QUENDAL_DATA_DIR when that is set and not empty, else "Norvane" in the home folder.
std::filesystem::path folder(const Environment& environment, const std::filesystem::path& home);

// A name in `folder` for which `exists` is false: the wished name made safe for a file
// system (no "/", ":" or control characters, at most 255 bytes, never "", "." or ".."),
// then with " 2", " 3", ... before its extension. Nothing when 10,000 names are all taken.
std::optional<std::filesystem::path> freeURL(const std::filesystem::path& folder, std::string_view fileName,
                                             const std::function<bool(const std::filesystem::path&)>& exists = {});

inline constexpr int freeNameAttempts = 10000;
inline constexpr std::size_t maxNameBytes = 255;

} // namespace quendalkit::SharedSetupFiles
