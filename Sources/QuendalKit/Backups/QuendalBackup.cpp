/*
 * Encodes a backup as one JSON document, decodes it again with validation, and reads or compares
 * the components inside. Component bytes sit in a map keyed by raw name and are reached through
 * operator[], so an absent component is a normal case and not an error. Decoding checks the
 * version and the document around the components; their own contents are parsed later, when
 * recipeContents, presetCount, validateDraft or matches needs them.
 */
#include "QuendalKit/Backups/QuendalBackup.h"

#include "QuendalKit/Recipes/PresetCatalog.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/SaveBar/SaveBarDraft.h"

#include <cmath>
#include <limits>
#include <set>

namespace quendalkit {

namespace {

// Indexed by the enum's numeric value in both directions, so the order must match Component
// exactly. The strings are also the keys of "files" in encoded documents: after renaming one,
// decode would refuse backups that hold the old name.
constexpr std::array<std::string_view, 9> kRawValues{
    "recipes", "presets", "audio", "input", "windows", "clipboard", "displayPresets", "displayLearned", "saveDraft"};

// The integer "formatVersion" of a JSON object: none when the key is missing; an error when the
// bytes are not an object or the value is not a whole number. Any 64-bit value reads as itself;
// a whole number past that range reads as the largest, so that it still names a newer format.
std::expected<std::optional<std::int64_t>, std::string> readVersion(std::string_view bytes) {
    auto tree = support::parseJSON(bytes);
    if (!tree) return std::unexpected(tree.error().message);
    const support::JSONObject* o = tree->object();
    if (!o) return std::unexpected(std::string("expected an object"));
    auto v = support::decodeOptionalMember<std::int64_t>(*o, "formatVersion");
    if (v) return *v;
    if (const support::JSONValue* raw = o->find("formatVersion")) {
        // The typed read failed, so the raw number is tried: 1e30 is whole and positive and
        // becomes the largest 64-bit value, while 2.5 or -1e30 keeps the decoding error.
        if (auto n = raw->number(); n && std::isfinite(*n) && std::floor(*n) == *n && *n > 0)
            return std::numeric_limits<std::int64_t>::max();
    }
    return std::unexpected(v.error().describe());
}

// Every field required; "files" an object of base64 texts.
struct Document {
    int formatVersion = 0;
    std::string madeWithKeyID;
    std::string appVersion;
    Date createdAt;
    std::map<std::string, Data> files;
};

} // namespace
} // namespace quendalkit

template <> struct support::Record<quendalkit::Document> {
    using T = quendalkit::Document;
    static constexpr auto fields = std::make_tuple(
        required("formatVersion", &T::formatVersion), required("madeWithKeyID", &T::madeWithKeyID),
        required("appVersion", &T::appVersion), required("createdAt", &T::createdAt), required("files", &T::files));
};

namespace quendalkit {

std::string QuendalBackup::Problem::description() const {
    switch (kind) {
    case Kind::newerVersion: return "Update Norvane to open this file.";
    case Kind::unreadable: return "Norvane could not read this backup.";
    case Kind::other: return message;
    }
    return message;
}

QuendalBackup::QuendalBackup(std::string madeWith, std::string version, Date created,
                             const std::map<Component, Data>& components)
    : madeWithKeyID(std::move(madeWith)), appVersion(std::move(version)), createdAt(created) {
    for (const auto& [c, bytes] : components) files[std::string(rawValue(c))] = bytes;
}

std::string_view QuendalBackup::rawValue(Component c) { return kRawValues[static_cast<std::size_t>(c)]; }

std::optional<QuendalBackup::Component> QuendalBackup::component(std::string_view raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i)
        if (kRawValues[i] == raw) return static_cast<Component>(i);
    return std::nullopt;
}

std::optional<Data> QuendalBackup::operator[](Component c) const {
    auto it = files.find(std::string(rawValue(c)));
    if (it == files.end()) return std::nullopt;
    return it->second;
}

QuendalBackup::Result<std::string> QuendalBackup::encoded() const {
    Document d{formatVersion, madeWithKeyID, appVersion, createdAt, files};
    auto bytes = support::encodeJSON(d, {.pretty = false, .escapeSlashes = true});
    if (!bytes) return std::unexpected(Problem::other(bytes.error().message));
    return *bytes;
}

QuendalBackup::Result<QuendalBackup> QuendalBackup::decode(std::string_view bytes, std::size_t maxComponentBytes) {
    auto version = readVersion(bytes);
    if (!version || !*version) return std::unexpected(Problem::unreadable());
    // Checked before the full decode, so a newer document whose fields have changed is reported as
    // newer and not as unreadable. Version 1 alone passes: 2 is newer, and 0 or a missing version
    // is unreadable.
    if (**version >= 2) return std::unexpected(Problem::newer(**version));
    if (**version <= 0) return std::unexpected(Problem::unreadable());
    auto doc = support::decodeJSON<Document>(bytes);
    if (!doc || doc->madeWithKeyID.empty()) return std::unexpected(Problem::unreadable());
    // One unknown key or oversized component refuses the whole document, so every key in a decoded
    // backup maps back to a Component.
    for (const auto& [key, data] : doc->files)
        if (!component(key) || data.size() > maxComponentBytes) return std::unexpected(Problem::unreadable());
    QuendalBackup out;
    out.formatVersion = doc->formatVersion;
    out.madeWithKeyID = std::move(doc->madeWithKeyID);
    out.appVersion = std::move(doc->appVersion);
    out.createdAt = doc->createdAt;
    out.files = std::move(doc->files);
    return out;
}

QuendalBackup::Result<std::vector<Recipe>> QuendalBackup::recipeContents() const {
    auto bytes = (*this)[Component::recipes];
    if (!bytes) return std::vector<Recipe>{};
    auto version = readVersion(bytes->view());
    if (!version) return std::unexpected(Problem::other(version.error()));
    // Recipe files carry a version of their own. Unlike in decode, a missing one is let through
    // here, and so is anything below 3; the RecipeFile decoder then has the last word.
    if (*version && **version >= 3) return std::unexpected(Problem::newer(**version));
    auto file = support::decodeJSON<RecipeFile>(bytes->view());
    if (!file) return std::unexpected(Problem::other(file.error().describe()));
    // Recipe ids must be unique, and an activeID, when set, must name one of them; otherwise the
    // component is unreadable even though its JSON decoded.
    std::set<UUID> ids;
    for (const auto& r : file->recipes)
        if (!ids.insert(r.id).second) return std::unexpected(Problem::unreadable());
    if (file->activeID && !ids.contains(*file->activeID)) return std::unexpected(Problem::unreadable());
    return std::move(file->recipes);
}

QuendalBackup::Result<std::size_t> QuendalBackup::presetCount() const {
    auto bytes = (*this)[Component::presets];
    if (!bytes) return std::size_t{0};
    auto file = support::decodeJSON<PresetFile>(bytes->view());
    if (!file) return std::unexpected(Problem::other(file.error().describe()));
    std::size_t count = 0;
    for (const auto& [control, list] : file->catalog.yours) count += list.size();
    return count;
}

QuendalBackup::Result<void> QuendalBackup::validateDraft() const {
    auto bytes = (*this)[Component::saveDraft];
    if (!bytes) return {};
    // The optional type reads a JSON null as no draft, and allowFragments admits such a bare value
    // at the top level.
    auto draft = support::decodeJSON<std::optional<SaveBarDraft>>(bytes->view(), {.allowFragments = true});
    if (!draft) return std::unexpected(Problem::other(draft.error().describe()));
    return {};
}

// A null other stands for a backup without components: an absent component then matches and a
// present one does not.
bool QuendalBackup::matches(Component c, const QuendalBackup* other) const {
    auto mine = (*this)[c];
    auto theirs = other ? (*other)[c] : std::nullopt;
    if (!mine && !theirs) return true;
    if (!mine || !theirs) return false;
    // Equal bytes settle it before any parsing, so identical components match even when they are
    // not valid JSON. Differing bytes must both parse before they can count as equal.
    if (*mine == *theirs) return true;
    auto a = support::parseJSON(mine->view());
    auto b = support::parseJSON(theirs->view());
    return a && b && *a == *b;
}

// Key ID, app version, creation date and format version play no part, so captures taken at
// different times can match here while operator== tells them apart.
bool QuendalBackup::hasSameSettings(const QuendalBackup& other) const {
    for (Component c : allComponents)
        if (!matches(c, &other)) return false;
    return true;
}

} // namespace quendalkit
