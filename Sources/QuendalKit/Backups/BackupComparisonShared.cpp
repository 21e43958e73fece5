// The functions every component's comparison shares: matching list items, telling names from
// identifiers, decoding base64 parts, saved presets and their selections, rule order and the
// windows defaults.

#include "QuendalKit/Backups/BackupComparison.h"
#include "Support/Unicode.h"

#include "Support/Base64.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <memory>

namespace quendalkit {

using support::JSONArray;
using support::JSONObject;
using support::JSONValue;

namespace {

// UUIDs, six-byte hardware addresses, USB audio device UIDs, runs of 32 or more base64 or
// URL-safe characters, and date-times.
constexpr const char* kIdentifierPattern =
    R"((?i)[a-f0-9]{8}(?:-[a-f0-9]{4}){3}-[a-f0-9]{12}|(?:[a-f0-9]{2}[:-]){5}[a-f0-9]{2}|AppleUSBAudioEngine|[a-z0-9+/_-]{32,}={0,2}|\d{4}-\d\d-\d\dT\d\d:\d\d)";

// The match engine gives up after this many of its steps (each about ten thousand operations)
// and when its backtracking stack passes the byte limit. A search is linear in the text's
// length; the step limit lets a megabyte of the pattern's worst case (runs of 31 token
// characters, where every alternative starts at every place) finish, well under a second, and
// stops anything longer. Only a run of thousands of token characters fills the stack, and such a
// run is a match anyway.
constexpr int32_t kMatchTimeLimit = 8000;
constexpr int32_t kMatchStackLimit = 256 * 1024;

constexpr std::array<std::string_view, 6> kPartKeys{"audio", "windows", "input", "clipboard", "display", "features"};
constexpr std::array<std::string_view, 6> kFactoryPresets{"Flat",  "Bass boost", "Treble boost",
                                                          "Vocal", "Loudness",   "Small speakers"};

// Compiled once; a compiled pattern is immutable and may be shared between threads.
const icu::RegexPattern* identifierPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where{};
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kIdentifierPattern), 0, where, status));
        if (U_FAILURE(status)) p.reset();
        return p;
    }();
    return pattern.get();
}

// A matcher holds the state of one search, so each thread keeps its own.
icu::RegexMatcher* identifierMatcher() {
    thread_local std::unique_ptr<icu::RegexMatcher> matcher = []() -> std::unique_ptr<icu::RegexMatcher> {
        const icu::RegexPattern* pattern = identifierPattern();
        if (!pattern) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(status));
        if (U_FAILURE(status)) return nullptr;
        m->setTimeLimit(kMatchTimeLimit, status);
        m->setStackLimit(kMatchStackLimit, status);
        if (U_FAILURE(status)) return nullptr;
        return m;
    }();
    return matcher.get();
}

using support::member;

// The string "id" of every object element, in order.
std::vector<std::string_view> idList(const JSONValue* value) {
    std::vector<std::string_view> ids;
    if (const JSONArray* items = value ? value->array() : nullptr)
        for (const JSONValue& item : *items)
            if (const JSONValue* id = item["id"]; id && id->string()) ids.push_back(*id->string());
    return ids;
}

} // namespace

std::string BackupComparison::matchKey(const JSONValue& item, const std::vector<std::string>& match) {
    JSONArray values;
    values.reserve(match.size());
    const JSONObject* o = item.object();
    for (const std::string& field : match) {
        const JSONValue* v = o ? o->find(field) : nullptr;
        values.push_back(v ? *v : JSONValue());
    }
    return support::json::encoded(JSONValue(std::move(values)), false);
}

void BackupComparison::compareItems(const JSONValue* now, const JSONValue* target,
                                    const std::vector<std::string>& match, const ItemVisitor& compare) {
    auto index = [&](const JSONValue* side) {
        std::map<std::string, const JSONValue*> out; // ordered by key bytes
        if (const JSONArray* items = side ? side->array() : nullptr)
            for (const JSONValue& item : *items) out[matchKey(item, match)] = &item;
        return out;
    };
    auto current = index(now);
    auto saved = index(target);
    auto find = [](const std::map<std::string, const JSONValue*>& in, const std::string& key) -> const JSONValue* {
        auto it = in.find(key);
        return it == in.end() ? nullptr : it->second;
    };
    for (const auto& [key, item] : current)
        if (!saved.contains(key)) compare(key, item, nullptr);
    if (const JSONArray* items = target ? target->array() : nullptr)
        for (const JSONValue& item : *items) {
            std::string key = matchKey(item, match);
            compare(key, find(current, key), find(saved, key));
        }
}

bool BackupComparison::looksLikeIdentifier(std::string_view text) {
    icu::RegexMatcher* matcher = identifierMatcher();
    if (!matcher) return true;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher reads the UTF-8 bytes in place; ill-formed bytes read as U+FFFD.
    UText* input = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        utext_close(input);
        return true;
    }
    matcher->reset(input);
    bool found = matcher->find(status);
    // Detach from the text before it closes.
    UErrorCode ignored = U_ZERO_ERROR;
    UText* empty = utext_openUTF8(nullptr, "", 0, &ignored);
    matcher->reset(empty);
    utext_close(empty);
    utext_close(input);
    // A search that ran out of time or stack did not show the text is free of identifiers.
    return U_FAILURE(status) || found;
}

std::optional<std::string> BackupComparison::name(const JSONValue* value) {
    const std::string* text = value ? value->string() : nullptr;
    if (!text || text->empty() || looksLikeIdentifier(*text)) return std::nullopt;
    // Shown beside the comparison's own words, so it orders only itself.
    return support::unicode::isolated(*text);
}

std::optional<JSONValue> BackupComparison::payload(const JSONValue* value, Key key) {
    if (!value) return std::nullopt;
    const std::string* text = value->string();
    if (!text || !key || std::find(kPartKeys.begin(), kPartKeys.end(), *key) == kPartKeys.end()) return *value;
    auto bytes = support::base64::decode(*text);
    if (!bytes) return *value;
    auto tree = support::json::parse(*bytes);
    if (!tree) return *value;
    return std::move(*tree);
}

JSONValue BackupComparison::presetContents(const JSONValue* value) {
    JSONObject out;
    if (const JSONObject* o = value ? value->object() : nullptr) out = *o;
    out.erase("date");
    if (const JSONValue* data = out.find("data"); data && data->string())
        if (auto bytes = support::base64::decode(*data->string()))
            if (auto tree = support::json::parse(*bytes)) out.set("data", std::move(*tree));
    return JSONValue(std::move(out));
}

std::optional<std::string> BackupComparison::factoryName(std::string_view id) {
    if (std::find(kFactoryPresets.begin(), kFactoryPresets.end(), id) == kFactoryPresets.end()) return std::nullopt;
    return std::string(id);
}

std::string BackupComparison::selectionName(const JSONValue* entry, const JSONValue* catalog,
                                            std::string_view control) {
    const JSONValue* selection = entry && entry->object() ? (*entry)["selection"] : nullptr;
    if (!selection) return "No preset selected";
    if (!selection->object()) return "Selected preset";
    if (const JSONValue* id = member(member(selection, "personal"), "_0")) {
        if (const JSONValue* yours = member(member(catalog, "yours"), control); yours && yours->array())
            for (const JSONValue& preset : *yours->array()) {
                const JSONValue* presetID = preset.object() ? preset["id"] : nullptr;
                if (!presetID || !(*presetID == *id)) continue;
                if (auto n = name(preset["name"])) return *n;
                break;
            }
        return "Personal preset";
    }
    if (const JSONValue* id = member(member(selection, "factory"), "_0"); id && id->string()) {
        const JSONValue* override = member(member(member(catalog, "overrides"), control), *id->string());
        if (auto n = name(member(override, "name"))) return *n;
        return factoryName(*id->string()).value_or("Built-in preset");
    }
    return "Selected preset";
}

bool BackupComparison::sameOrder(const JSONValue* now, const JSONValue* target) {
    auto current = idList(now);
    auto saved = idList(target);
    std::set<std::string_view> inCurrent(current.begin(), current.end());
    std::set<std::string_view> inSaved(saved.begin(), saved.end());
    std::vector<std::string_view> sharedNow, sharedSaved;
    for (std::string_view id : current)
        if (inSaved.contains(id)) sharedNow.push_back(id);
    for (std::string_view id : saved)
        if (inCurrent.contains(id)) sharedSaved.push_back(id);
    if (sharedNow != sharedSaved) return false;
    std::size_t run = 0;
    while (run < saved.size() && inCurrent.contains(saved[run])) ++run;
    for (std::size_t i = run; i < saved.size(); ++i)
        if (inCurrent.contains(saved[i])) return false;
    return true;
}

std::optional<JSONValue> BackupComparison::windowValue(const JSONValue* value, std::string_view key) {
    if (key == "drawerActions" && (!value || value->isNull())) return JSONValue::strings(defaultDrawerActions());
    if (!value) return std::nullopt;
    return *value;
}

} // namespace quendalkit
