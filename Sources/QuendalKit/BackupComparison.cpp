// Building a comparison from two backups (device names first, then component by component) and
// the backup that restores picked lines.

#include "QuendalKit/BackupComparison.h"

#include "AudioCore/AudioSettings.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "InputCore/InputSettings.h"
#include "QuendalKit/PresetCatalog.h"
#include "QuendalKit/RecipeFile.h"
#include "Support/Coding.h"
#include "WindowCore/WindowSettings.h"

#include <algorithm>

namespace quendalkit {

using support::JSONArray;
using support::JSONObject;
using support::JSONValue;

namespace {

using Problem = QuendalBackup::Problem;

// Falls back to an empty object when T cannot be encoded, so plainDocument still has something to
// parse.
template <class T> Data prettyDefaults() {
    auto bytes = support::encodeJSON(T{}, {.pretty = true});
    return Data(bytes.value_or("{}"));
}

// A recipe or saved-copies file read through its record and turned back into a tree, so both
// sides are compared in the record's own form; an absent side is the record's empty file.
template <class T>
QuendalBackup::Result<JSONValue> recordDocument(const std::optional<Data>& bytes, const T& empty) {
    if (!bytes) return support::encode(empty);
    auto decoded = support::decodeJSON<T>(bytes->view());
    if (!decoded) return std::unexpected(Problem::other(decoded.error().describe()));
    return support::encode(*decoded);
}

// Any other component as plain JSON: its bytes, or the defaults when the side lacks it.
QuendalBackup::Result<std::optional<JSONValue>> plainDocument(const std::optional<Data>& bytes,
                                                              const BackupComparison::Defaults& defaults,
                                                              QuendalBackup::Component c) {
    const Data* source = bytes ? &*bytes : nullptr;
    if (!source)
        if (auto it = defaults.find(c); it != defaults.end()) source = &it->second;
    // Having neither bytes nor a default is a valid outcome, not an error: the empty optional
    // reaches compare as an absent side.
    if (!source) return std::optional<JSONValue>();
    auto tree = support::parseJSON(source->view(), {.allowFragments = true});
    if (!tree) return std::unexpected(Problem::other(tree.error().message));
    return std::optional<JSONValue>(std::move(*tree));
}

// The saved copies' selections back in their stored form: location, selection, location, …
JSONValue flatSelections(const JSONValue* entries) {
    JSONArray flat;
    if (const JSONArray* items = entries ? entries->array() : nullptr) {
        flat.reserve(items->size() * 2);
        for (const JSONValue& entry : *items) {
            // An entry that is no object, or lacks a member, still adds two values, with null for
            // what is missing, so the pairs stay aligned: entries (A, 1) and (B, no selection)
            // give A, 1, B, null.
            const JSONValue* location = entry.object() ? entry["location"] : nullptr;
            const JSONValue* selection = entry.object() ? entry["selection"] : nullptr;
            flat.push_back(location ? *location : JSONValue());
            flat.push_back(selection ? *selection : JSONValue());
        }
    }
    return JSONValue(std::move(flat));
}

} // namespace

// Covers four components. Recipes and saved copies fall back to their empty records in make
// instead, and the display files and the draft have no default, so a side without them is absent.
BackupComparison::Defaults BackupComparison::standardDefaults() {
    return {
        {Component::audio, prettyDefaults<audiocore::AudioSettings>()},
        {Component::input, prettyDefaults<inputcore::InputSettings>()},
        {Component::windows, prettyDefaults<windowcore::WindowSettings>()},
        {Component::clipboard, prettyDefaults<clipboardcore::ClipboardSettings>()},
    };
}

// Fills deviceNames_ before any component is compared, then walks allComponents, turning both
// sides into trees for compare. The order of that walk matters for the draft, which needs
// activeRecipeLine_ set by an earlier comparison.
QuendalBackup::Result<BackupComparison> BackupComparison::make(const QuendalBackup& current,
                                                               const QuendalBackup& target, const Defaults& defaults,
                                                               RecipeWording::Locale locale) {
    BackupComparison c({}, std::move(locale));
    c.current_ = current;
    c.target_ = target;

    // Device names: the recipes' audio gear and audio parts, then the audio settings; a later
    // usable name wins, so the point's audio settings have the last word.
    for (const QuendalBackup* side : {&current, &target}) {
        // Recipes that cannot be read end the comparison, while an audio part that does not parse
        // is skipped below and adds no names.
        auto recipes = side->recipeContents();
        if (!recipes) return std::unexpected(recipes.error());
        for (const Recipe& recipe : *recipes) {
            for (const DeviceSignature& device : recipe.devices) {
                if (device.kind != DeviceSignature::Kind::audioOutput && device.kind != DeviceSignature::Kind::audioInput)
                    continue;
                JSONValue name(device.name);
                if (auto usable = BackupComparison::name(&name)) c.deviceNames_[device.key] = *usable;
            }
            if (auto audio = recipe.sections.find("audio"); audio != recipe.sections.end())
                if (auto tree = support::json::parse(audio->second.view())) c.rememberAudioNames(&*tree);
        }
    }
    // A second pass after both sides' recipes, not part of the loop above: if a recipe says Desk,
    // the current settings Speakers and the target's settings Studio, the device ends up as
    // Studio.
    for (const QuendalBackup* side : {&current, &target})
        if (auto bytes = (*side)[Component::audio])
            if (auto tree = support::json::parse(bytes->view())) c.rememberAudioNames(&*tree);

    for (Component component : QuendalBackup::allComponents) {
        // An equal component gets no document, line or patch, so restoring copies its file over
        // unpatched.
        if (current.matches(component, &target)) continue;
        auto mine = current[component];
        auto theirs = target[component];
        if (component == Component::recipes) {
            auto now = recordDocument(mine, RecipeFile::empty());
            if (!now) return std::unexpected(now.error());
            auto after = recordDocument(theirs, RecipeFile::empty());
            if (!after) return std::unexpected(after.error());
            c.compare(component, std::move(*now), std::move(*after));
        } else if (component == Component::presets) {
            auto now = recordDocument(mine, PresetFile{});
            if (!now) return std::unexpected(now.error());
            auto after = recordDocument(theirs, PresetFile{});
            if (!after) return std::unexpected(after.error());
            c.compare(component, std::move(*now), std::move(*after));
        } else {
            // With no file on the current side, the defaults tree becomes the document that
            // patches apply to, so restoring a single line writes a whole file: the defaults plus
            // that line's change.
            auto now = plainDocument(mine, defaults, component);
            if (!now) return std::unexpected(now.error());
            auto after = plainDocument(theirs, defaults, component);
            if (!after) return std::unexpected(after.error());
            c.compare(component, std::move(*now), std::move(*after));
        }
    }
    return c;
}

// Later calls overwrite earlier ones name by name. An unusable value leaves the name already held,
// and a missing knownNames, or one that is no object, adds nothing.
void BackupComparison::rememberAudioNames(const JSONValue* audio) {
    const JSONValue* known = audio ? (*audio)["knownNames"] : nullptr;
    if (const JSONObject* names = known ? known->object() : nullptr)
        for (const auto& [uid, value] : *names)
            if (auto usable = name(&value)) deviceNames_[uid] = *usable;
}

void BackupComparison::compare(Component component, std::optional<JSONValue> now, std::optional<JSONValue> after) {
    // Set before the component's comparison runs, because appendPatch stamps each patch with it.
    comparing_ = component;
    // The current tree is kept as the starting point that restoring patches. The target's tree
    // lives just for this call, so patches copy what they need from it.
    if (now) documents_[component] = *now;
    const JSONValue* a = now ? &*now : nullptr;
    const JSONValue* b = after ? &*after : nullptr;
    switch (component) {
    case Component::recipes: compareRecipes(a, b); break;
    case Component::presets: comparePresets(a, b); break;
    case Component::audio: compareAudio(a, b); break;
    case Component::input: compareInput(a, b); break;
    case Component::windows: compareWindows(a, b); break;
    case Component::clipboard: compareClipboard(a, b); break;
    case Component::displayPresets: compareDisplays(component, "presets", a, b, {"id"}); break;
    case Component::displayLearned: compareDisplays(component, "settings", a, b, {"identity", "code"}); break;
    // An empty path swaps the whole document. When the target has no draft, b is null and the
    // patch makes restoring drop the draft file.
    case Component::saveDraft:
        // The draft belongs to the active recipe: it goes back with the active recipe's line.
        if (activeRecipeLine_) appendPatch({}, b, *activeRecipeLine_);
        break;
    }
}

// A title of Volume reads as "Different volume settings". No kind, or a title that is Settings
// itself, takes the short form rather than "Different settings settings". Lowercasing touches A to
// Z alone, so the bytes of other UTF-8 letters pass unchanged.
BackupComparison::Change BackupComparison::defaultTexts(Key kind) {
    std::string t = kind ? title(*kind) : std::string("Settings");
    if (t == "Settings") return {"Different settings", "As saved at this point"};
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : static_cast<char>(ch);
    });
    return {"Different " + t + " settings", "As saved at this point"};
}

BackupComparison::Change BackupComparison::lineTexts(const JSONValue* now, const JSONValue* after, Key kind) const {
    if (auto pair = words(now, after, kind); pair && pair->now != pair->after) return *pair;
    return defaultTexts(kind);
}

// The id is the number of patches recorded so far, not the line's position. With 3 patches the
// line gets id 3; after its own two patches the next line gets 5. A line's patches therefore have
// to be appended before the next line, or both would share an id.
std::int64_t BackupComparison::appendLine(std::string title, Change texts, std::optional<std::string> device) {
    auto id = static_cast<std::int64_t>(patches_.size());
    lines_.push_back({id, std::move(title), std::move(texts.now), std::move(texts.after), std::move(device)});
    return id;
}

// Copies the value, since the pointer leads into a tree that ends with compare. A null pointer is
// stored as no value, which means removal.
void BackupComparison::appendPatch(Path path, const JSONValue* value, std::int64_t lineID) {
    patches_.push_back({comparing_, std::move(path), value ? std::optional<JSONValue>(*value) : std::nullopt, lineID});
}

// Rebuilds the value along the path, one step per call, moving the parts off the path rather than
// copying them. No replacement means removal at the last step: removing a.b from {a: {b: 1}}
// leaves {a: {}}, with the emptied parent still there. Containers that are missing or of another
// kind become empty ones on the way.
std::optional<JSONValue> BackupComparison::replacing(std::optional<JSONValue> value, std::span<const Step> path,
                                                     std::optional<JSONValue> replacement) {
    if (path.empty()) return replacement;
    const Step& step = path.front();
    if (step.kind == Step::Kind::key) {
        JSONObject object;
        if (value && value->object()) object = std::move(*value->object());
        std::optional<JSONValue> old;
        if (JSONValue* member = object.find(step.name)) old = std::move(*member);
        auto result = replacing(std::move(old), path.subspan(1), std::move(replacement));
        if (result) object.set(step.name, std::move(*result));
        else object.erase(step.name);
        return JSONValue(std::move(object));
    }
    JSONArray items;
    if (value && value->array()) items = std::move(*value->array());
    // The first item with the matching key is replaced where it stands, which keeps the list's
    // order; a new item is appended at the end.
    auto found = std::find_if(items.begin(), items.end(),
                              [&](const JSONValue& item) { return matchKey(item, step.match) == step.name; });
    if (found != items.end()) {
        auto result = replacing(std::move(*found), path.subspan(1), std::move(replacement));
        if (result) *found = std::move(*result);
        else items.erase(found);
    } else if (auto result = replacing(std::nullopt, path.subspan(1), std::move(replacement))) {
        items.push_back(std::move(*result));
    }
    return JSONValue(std::move(items));
}

QuendalBackup BackupComparison::restoring(const std::set<std::int64_t>& picked, Date now) const {
    std::map<Component, Data> files;
    // An empty comparison would satisfy all_of, so it is ruled out and keeps the current files.
    // With every line picked the target's files are taken whole, including differences that got no
    // line.
    const bool everything = !lines_.empty() && std::all_of(lines_.begin(), lines_.end(), [&](const Line& line) {
        return picked.contains(line.id);
    });
    const QuendalBackup& base = everything ? target_ : current_;
    for (Component c : QuendalBackup::allComponents)
        if (auto bytes = base[c]) files[c] = std::move(*bytes);

    if (!everything) {
        std::map<Component, std::optional<JSONValue>> changed;
        // Patches run in the order recorded, each on the result of the one before. A component's
        // tree is copied from documents_ once, so this object stays unchanged and can restore
        // again.
        for (const Patch& patch : patches_) {
            if (!picked.contains(patch.lineID)) continue;
            auto slot = changed.find(patch.component);
            if (slot == changed.end()) {
                auto doc = documents_.find(patch.component);
                slot = changed.emplace(patch.component, doc == documents_.end() ? std::nullopt
                                                                                : std::optional<JSONValue>(doc->second))
                           .first;
            }
            slot->second = replacing(std::move(slot->second), patch.path, patch.value);
        }
        for (auto& [component, document] : changed) {
            if (component == Component::presets && document) {
                // The record's tree holds selections as location and selection objects, but the
                // file stores them flat. The flat list is finished before the document is moved
                // from, because catalog points into it.
                const JSONValue* catalog = (*document)["catalog"];
                JSONValue flat = flatSelections(catalog ? (*catalog)["selections"] : nullptr);
                const Step path[] = {Step::key("catalog"), Step::key("selections")};
                document = replacing(std::move(document), path, std::move(flat));
            }
            if (!document) {
                files.erase(component);
                continue;
            }
            // Trees made of parsed documents always write; should one not, its file keeps the
            // current bytes rather than lose them.
            std::string bytes = support::json::encoded(*document, false);
            if (!bytes.empty()) files[component] = Data(std::move(bytes));
        }
    }
    return QuendalBackup(std::string(QuendalBackup::localKeyID), current_.appVersion, now, files);
}

} // namespace quendalkit
