/*
 * Keeps a list of the targets being written, so that what a killed write left behind can be found
 * at the next launch. write() adds its target, writes the file and takes one entry out again;
 * sweep() cleans up beside each target still listed and drops the note. Each change reads the list
 * afresh and rewrites it under noteMutex, so overlapping writes keep each other's entries.
 */
#include "QuendalKit/OutsideWrites.h"

#include "Support/JSONValue.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace quendalkit::outsidewrites {

namespace fs = std::filesystem;
namespace files = support::files;

namespace {

std::mutex noteMutex;

// A note that cannot be read or parsed counts as empty, and items that are not strings are passed
// over.
std::vector<std::string> notedTargets(const fs::path& note) {
    std::vector<std::string> out;
    auto bytes = files::read(note, 1u << 20);
    if (!bytes) return out;
    auto tree = support::parseJSON(*bytes);
    if (!tree) return out;
    if (const auto* list = tree->array())
        for (const auto& item : *list)
            if (const auto* path = item.string()) out.push_back(*path);
    return out;
}

bool writeNote(const fs::path& note, const std::vector<std::string>& targets) {
    if (targets.empty()) {
        auto removed = files::removeFile(note);
        // A note that is already gone is as good as removed.
        return removed || removed.error().code == ENOENT;
    }
    support::JSONArray list;
    for (const auto& t : targets) list.emplace_back(t);
    auto bytes = support::writeJSON(support::JSONValue(std::move(list)));
    return bytes && files::writeAtomic(note, *bytes).has_value();
}

} // namespace

files::FileResult<> write(const fs::path& dataFolder, const fs::path& target, std::string_view bytes, unsigned mode) {
    const fs::path note = dataFolder / noteName;
    const std::string noted = target.string();
    bool added = false;
    {
        std::lock_guard lock(noteMutex);
        auto targets = notedTargets(note);
        targets.push_back(noted);
        added = writeNote(note, targets);
    }
    // Done outside the lock, so a slow target does not hold up other writes.
    auto written = files::writeAtomic(target, bytes, mode);
    if (added) {
        std::lock_guard lock(noteMutex);
        auto targets = notedTargets(note);
        // Takes out one match only: two writes to the same target list it twice, and the first to
        // end must leave the other's entry.
        if (auto at = std::find(targets.begin(), targets.end(), noted); at != targets.end()) targets.erase(at);
        (void)writeNote(note, targets);
    }
    return written;
}

std::size_t sweep(const fs::path& dataFolder) {
    std::lock_guard lock(noteMutex);
    const fs::path note = dataFolder / noteName;
    std::size_t removed = 0;
    for (const auto& noted : notedTargets(note)) {
        const fs::path target(noted);
        const std::string name = target.filename().string();
        // Without a file name there is nothing to match temporaries against.
        if (name.empty()) continue;
        removed +=
            files::removeWriteTemporaries(target.parent_path(), [&name](std::string_view of) { return of == name; });
    }
    (void)writeNote(note, {});
    return removed;
}

} // namespace quendalkit::outsidewrites
