/*
 * Stores settings as JSON values by key, either in memory or in a file, with typed reads layered
 * on the plain lookup. The file store loads everything once when built, answers reads from its
 * map, and rewrites the whole file on each change. Each store guards its map with its own lock,
 * and a separate lock guards the shared standard store. Storing null means removing the key.
 */
#include "Platform/Defaults/UserDefaults.h"

#include "Support/Files.h"
#include "Support/Paths.h"

#include <cstdlib>

namespace platform::defaults {

namespace files = support::files;

// ---- Typed reads ----

Read<bool> UserDefaults::boolean(std::string_view key) const {
    auto v = object(key);
    // An absent key and a value of another type are reported apart, so a caller can tell unset
    // from malformed.
    if (!v) return std::unexpected(Problem::missing);
    if (auto b = v->boolean()) return *b;
    return std::unexpected(Problem::wrongType);
}

Read<double> UserDefaults::number(std::string_view key) const {
    auto v = object(key);
    if (!v) return std::unexpected(Problem::missing);
    if (auto d = v->number()) return *d;
    return std::unexpected(Problem::wrongType);
}

Read<std::string> UserDefaults::string(std::string_view key) const {
    auto v = object(key);
    if (!v) return std::unexpected(Problem::missing);
    // The pointer looks into the local v, so the text is copied out before v goes away.
    if (auto* s = v->string()) return *s;
    return std::unexpected(Problem::wrongType);
}

Read<support::JSONArray> UserDefaults::array(std::string_view key) const {
    auto v = object(key);
    if (!v) return std::unexpected(Problem::missing);
    if (auto* a = v->array()) return *a;
    return std::unexpected(Problem::wrongType);
}

Read<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    auto a = array(key);
    // Passes on missing or wrongType from the array read unchanged.
    if (!a) return std::unexpected(a.error());
    std::vector<std::string> out;
    out.reserve(a->size());
    for (const auto& e : *a) {
        auto* s = e.string();
        // One element that is not a string fails the whole read instead of being dropped. An empty
        // array gives an empty list.
        if (!s) return std::unexpected(Problem::wrongType);
        out.push_back(*s);
    }
    return out;
}

bool UserDefaults::setStrings(std::string_view key, const std::vector<std::string>& texts) {
    return set(key, JSONValue::strings(texts));
}

// ---- In memory ----

std::optional<JSONValue> MemoryDefaults::object(std::string_view key) const {
    std::lock_guard guard(lock_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

namespace {
// A value that could never be written (a non-finite number in it) is refused, so it can never
// stand in memory and make every later save fail.
bool storable(const JSONValue& value) { return static_cast<bool>(support::writeJSON(value)); }
} // namespace

bool MemoryDefaults::set(std::string_view key, JSONValue value) {
    // Has to come before the lock, because remove takes the same non-recursive mutex.
    if (value.isNull()) return remove(key);
    if (!storable(value)) return false;
    std::lock_guard guard(lock_);
    // Refused values return before this point and do not count, whereas remove counts even when
    // the key was absent.
    ++writes_;
    values_.insert_or_assign(std::string(key), std::move(value));
    return true;
}

bool MemoryDefaults::remove(std::string_view key) {
    std::lock_guard guard(lock_);
    ++writes_;
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
    return true;
}

std::size_t MemoryDefaults::writeCount() const {
    std::lock_guard guard(lock_);
    return writes_;
}

// ---- In a file ----

FileDefaults::FileDefaults(std::filesystem::path file) : file_(std::move(file)) {
    files::removeStaleTemporaries(file_);
    auto bytes = files::read(file_);
    if (!bytes) {
        if (files::exists(file_)) {
            // There but unreadable (permissions, a folder in its place): never replace it.
            protectFile_ = true;
            lastError_ = "cannot read " + file_.string() + ": " + bytes.error().message;
        }
        // With no file there, the store starts empty and the first successful save creates it.
        return;
    }
    auto tree = support::parseJSON(*bytes);
    // The top level has to be an object; valid JSON such as [1] is set aside like text that does
    // not parse.
    if (tree && tree->object()) {
        for (const auto& [k, v] : *tree->object()) values_.emplace(k, v);
        return;
    }
    if (auto moved = files::setAside(file_); !moved) {
        // The old file is still in place, so saving is blocked for the life of this object rather
        // than overwriting it.
        protectFile_ = true;
        lastError_ = "cannot set aside unreadable " + file_.string() + ": " + moved.error().message;
    }
}

std::filesystem::path FileDefaults::standardPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty variable counts as unset, and both cases fall back to .config in the home
    // directory.
    std::filesystem::path base = (xdg && *xdg) ? std::filesystem::path(xdg) : support::homeDirectory() / ".config";
    return base / "Quendal" / "defaults.json";
}

std::optional<JSONValue> FileDefaults::object(std::string_view key) const {
    std::lock_guard guard(lock_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool FileDefaults::set(std::string_view key, JSONValue value) {
    if (value.isNull()) return remove(key);
    std::lock_guard guard(lock_);
    // Encoded here only as a test, before the map changes: persistLocked writes all values
    // together, so a single bad one would make each later save fail.
    if (auto bytes = support::writeJSON(value); !bytes) {
        lastError_ = "cannot store \"" + std::string(key) + "\": " + bytes.error().message;
        return false;
    }
    values_.insert_or_assign(std::string(key), std::move(value));
    // The map already holds the value, so false here means it did not reach the file, although
    // reads in this process see it.
    return persistLocked();
}

bool FileDefaults::remove(std::string_view key) {
    std::lock_guard guard(lock_);
    auto it = values_.find(key);
    // Removing an absent key succeeds without touching the file.
    if (it == values_.end()) return true;
    values_.erase(it);
    return persistLocked();
}

bool FileDefaults::persistLocked() {
    // The caller holds lock_. A protected file is refused before anything is encoded, and
    // lastError_ keeps its text.
    if (protectFile_) return false;
    std::vector<support::JSONObject::Member> members(values_.begin(), values_.end());
    auto bytes = support::writeJSON(JSONValue(support::JSONObject::fromMembers(std::move(members))),
                                    {.pretty = true, .escapeSlashes = false});
    if (!bytes) {
        lastError_ = "cannot encode defaults: " + bytes.error().message;
        return false;
    }
    // On a first save the folder may not exist yet, and the write needs it.
    if (auto made = files::createDirectories(file_.parent_path()); !made) {
        lastError_ = "cannot create " + file_.parent_path().string() + ": " + made.error().message;
        return false;
    }
    if (auto written = files::writeAtomic(file_, *bytes); !written) {
        lastError_ = "cannot write " + file_.string() + ": " + written.error().message;
        return false;
    }
    // Reached only when every step worked, so a successful save wipes the message of an earlier
    // failure.
    lastError_.clear();
    return true;
}

std::string FileDefaults::lastError() const {
    std::lock_guard guard(lock_);
    return lastError_;
}

// ---- The standard store ----

namespace {
std::mutex gLock;
std::shared_ptr<UserDefaults>& installed() {
    // A local static is built on first use, so code that runs during the start-up of other globals
    // can call this too.
    static std::shared_ptr<UserDefaults> defaults;
    return defaults;
}
} // namespace

std::shared_ptr<UserDefaults> standard() {
    std::lock_guard guard(gLock);
    auto& d = installed();
    // The file is read on first use with gLock held, so threads arriving together wait and share
    // one store.
    if (!d) d = std::make_shared<FileDefaults>(FileDefaults::standardPath());
    return d;
}

std::shared_ptr<UserDefaults> installStandard(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard guard(gLock);
    auto& d = installed();
    // The old store goes back to the caller, who can reinstall it later; it is null if none was in
    // use. Code that already holds the old pointer keeps using that store. Installing null makes
    // the next standard() call build a new file store.
    auto previous = std::move(d);
    d = std::move(defaults);
    return previous;
}

} // namespace platform::defaults
