/*
 * Keeps secrets by service and account, once in a JSON file and once in a map. The file variant
 * holds no copy between calls: each call takes the mutex, loads the whole tree, looks up or edits
 * one entry, and saves the whole tree if it changed. Load and save take no lock themselves, so
 * they must run under the caller's.
 */
#include "Platform/Keychain/Keychain.h"

#include "Support/Files.h"
#include "Support/JSONValue.h"

namespace platform::keychain {

namespace {

using support::JSONObject;
using support::JSONValue;

// The file as service → account → secret; an unreadable file reads as empty and is left alone
// (a write then refuses, so nothing in it is lost).
std::optional<JSONObject> load(const std::filesystem::path& file, bool& unreadable) {
    unreadable = false;
    // A file that does not exist yet is an empty keychain, not a failure, so the first write can
    // create it.
    if (!support::files::exists(file)) return JSONObject{};
    auto bytes = support::files::read(file);
    if (!bytes) {
        unreadable = true;
        return std::nullopt;
    }
    auto tree = support::parseJSON(*bytes);
    // Valid JSON whose top level is not an object, such as a list, counts as unreadable too.
    if (!tree || !tree->object()) {
        unreadable = true;
        return std::nullopt;
    }
    return *tree->object();
}

bool save(const std::filesystem::path& file, const JSONObject& items) {
    if (!support::files::createDirectories(file.parent_path(), 0700)) return false;
    auto bytes = support::writeJSON(JSONValue(items), {.pretty = true, .escapeSlashes = false});
    return bytes && support::files::writeAtomic(file, *bytes, 0600).has_value();
}

} // namespace

std::optional<std::string> FileKeychain::read(const std::string& service, const std::string& account) {
    std::lock_guard lock(m_);
    bool unreadable = false;
    auto items = load(file_, unreadable);
    if (!items) return std::nullopt;
    const JSONValue* s = items->find(service);
    // A service entry that is not an object, or a secret that is not a string, reads as absent.
    const JSONValue* a = s && s->object() ? s->object()->find(account) : nullptr;
    if (!a || !a->string()) return std::nullopt;
    return *a->string();
}

bool FileKeychain::write(const std::string& service, const std::string& account, const std::string& secret) {
    std::lock_guard lock(m_);
    bool unreadable = false;
    auto items = load(file_, unreadable);
    if (!items) return false;
    JSONObject accounts;
    // The service's other accounts are copied first, because set() below replaces its whole entry.
    if (const JSONValue* s = items->find(service); s && s->object()) accounts = *s->object();
    accounts.set(account, JSONValue(secret));
    items->set(service, JSONValue(std::move(accounts)));
    return save(file_, *items);
}

bool FileKeychain::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(m_);
    bool unreadable = false;
    auto items = load(file_, unreadable);
    if (!items) return false;
    JSONValue* s = items->find(service);
    // An item that is already absent counts as removed, and the file is not rewritten.
    if (!s || !s->object() || !s->object()->erase(account)) return true;
    return save(file_, *items);
}

std::optional<std::string> MemoryKeychain::read(const std::string& service, const std::string& account) {
    std::lock_guard lock(m_);
    auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

bool MemoryKeychain::write(const std::string& service, const std::string& account, const std::string& secret) {
    std::lock_guard lock(m_);
    // Fails before touching the map, so an earlier secret stays readable.
    if (failWrites) return false;
    items_[{service, account}] = secret;
    return true;
}

bool MemoryKeychain::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(m_);
    items_.erase({service, account});
    return true;
}

} // namespace platform::keychain
