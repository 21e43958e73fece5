// Building a comparison from two backups (device names first, then component by component) and
// the backup that restores picked lines.

#include "QuendalKit/Backups/BackupComparison.h"

#include "AudioCore/AudioSettings.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "InputCore/InputSettings.h"
#include "QuendalKit/Recipes/PresetCatalog.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "Support/Coding.h"
#include "WindowCore/WindowSettings.h"

#include <algorithm>
#include <unordered_map>

namespace quendalkit {

using support::JSONArray;
using support::JSONObject;
using support::JSONValue;

namespace {

using Problem = QuendalBackup::Problem;

template <class T> Data prettyDefaults() {
    auto bytes = support::encodeJSON(T{}, {.pretty = true});
    return Data(bytes.value_or("{}"));
}

// A recipe or saved-copies file read through its record and turned back into a tree, so both
// sides are compared in the record's own form; an absent side is the record's empty file.
template <class T> QuendalBackup::Result<JSONValue> recordDocument(const std::optional<Data>& bytes, const T& empty) {
    if (!bytes) return support::encode(empty);
    auto decoded = support::decodeJSON<T>(bytes->view());
    // make returns this Problem at once, so a file that does not decode ends the whole comparison.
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
            const JSONValue* location = entry.object() ? entry["location"] : nullptr;
            const JSONValue* selection = entry.object() ? entry["selection"] : nullptr;
            // Missing halves become null so that locations stay at even positions and selections
            // at odd ones.
            flat.push_back(location ? *location : JSONValue());
            flat.push_back(selection ? *selection : JSONValue());
        }
    }
    return JSONValue(std::move(flat));
}

// An empty path is a prefix of every path, and equal paths are prefixes of each other. The size
// test comes first because std::equal reads as many steps of b as a has.
bool isPrefix(std::span<const BackupComparison::Step> a, std::span<const BackupComparison::Step> b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

// Applies one component's picked patches in order, in place, with the effect of `replacing`
// each in turn. An item is found through an index of its list's match keys, built on first use,
// so that many item patches on one long list stay linear; a removed item is only marked until
// the end, so that the positions in the index stay valid. A patch that replaces a list, or a
// value holding one, first takes the marked items out and drops the list's index.
class BackupComparison::Patcher {
  public:
    // With `indexed` off, apply sends each patch through `replacing` and lists_ stays empty.
    Patcher(std::optional<JSONValue> document, bool indexed) : document_(std::move(document)), indexed_(indexed) {}

    void apply(std::span<const Step> path, const std::optional<JSONValue>& value) {
        // Splits the path at its first item step: for catalog, entries, item x, name, the prefix
        // is catalog and entries and the rest is name. Item steps further down are left to
        // `replacing`.
        auto item = std::find_if(path.begin(), path.end(), [](const Step& s) { return s.kind == Step::Kind::item; });
        const std::size_t keys = static_cast<std::size_t>(item - path.begin());
        const auto prefix = path.first(keys);
        if (!indexed_ || item == path.end()) {
            // `replacing` may swap out arrays that positions refer to, so lists at, above or below
            // this path are compacted and forgotten first.
            settle([&](const List& list) { return isPrefix(prefix, list.prefix) || isPrefix(list.prefix, prefix); });
            document_ = replacing(std::move(document_), path, value);
            return;
        }
        settle([&](const List& list) {
            // An index on this very list survives as long as it was built with the same match
            // fields; with others its keys would be wrong. Lists nested around or inside this one
            // are settled, and unrelated lists keep their index.
            bool same = list.prefix.size() == prefix.size() && isPrefix(prefix, list.prefix);
            return same ? list.match != item->match : isPrefix(prefix, list.prefix) || isPrefix(list.prefix, prefix);
        });
        // The order counts: settle may erase from lists_ and shorten arrays, so both references
        // are taken after it, and a new index is built from the array as it then stands.
        JSONArray& items = listAt(prefix);
        List& list = indexFor(prefix, item->match, items);
        const auto rest = path.subspan(keys + 1);
        auto& positions = list.positions[item->name];
        if (!positions.empty()) {
            // The lowest position is the item `replacing` would find first. With key x at 1 and 4,
            // patches go to 1, and to 4 once 1 is removed.
            const std::size_t at = positions.front();
            auto result = replacing(std::move(items[at]), rest, value);
            if (!result) {
                // The null is a placeholder that keeps later positions right until settle runs.
                // With its position gone from the index, no patch can reach it.
                positions.erase(positions.begin());
                list.removed[at] = true;
                items[at] = JSONValue();
                return;
            }
            items[at] = std::move(*result);
            if (rest.empty()) return;
            // A change inside the item may change its match key.
            std::string key = matchKey(items[at], list.match);
            if (key == item->name) return;
            // The item is filed again under its new key at the sorted place, so the front stays
            // the first match in list order: moving position 2 into a key holding 0 and 5 gives 0,
            // 2, 5.
            positions.erase(positions.begin());
            auto& moved = list.positions[key];
            moved.insert(std::lower_bound(moved.begin(), moved.end(), at), at);
            return;
        }
        // No live item has this key. Removing a whole item then yields no value and changes
        // nothing; otherwise the new item goes last, with a flag in `removed` and a position under
        // its own match key.
        if (auto result = replacing(std::nullopt, rest, value)) {
            items.push_back(std::move(*result));
            list.removed.push_back(false);
            list.positions[matchKey(items.back(), list.match)].push_back(items.size() - 1);
        }
    }

    // Until this runs the document may still hold null placeholders. The document is moved out, so
    // the patcher is spent afterwards.
    std::optional<JSONValue> finish() {
        settle([](const List&) { return true; });
        return std::move(document_);
    }

  private:
    // The bookkeeping for one array, named by its key steps rather than by a pointer, since the
    // array may move in memory as the document changes. `removed` has one flag per array position.
    struct List {
        Path prefix;
        std::vector<std::string> match;
        std::unordered_map<std::string, std::vector<std::size_t>> positions; // live items by key, ascending
        std::vector<bool> removed;
    };

    // Takes the marked items out of every indexed list the test picks, and drops its index.
    template <class Pick> void settle(Pick pick) {
        for (auto it = lists_.begin(); it != lists_.end();) {
            if (!pick(*it)) {
                ++it;
                continue;
            }
            if (JSONArray* items = existingList(it->prefix)) {
                // Slides the kept items down in place: of five items with 1 and 3 marked, 2 moves
                // to 1, 4 to 2, and the array shrinks to three. The test on kept and i avoids
                // moving an item onto itself.
                std::size_t kept = 0;
                for (std::size_t i = 0; i < items->size(); ++i) {
                    if (i < it->removed.size() && it->removed[i]) continue;
                    if (kept != i) (*items)[kept] = std::move((*items)[i]);
                    ++kept;
                }
                items->resize(kept);
            }
            it = lists_.erase(it);
        }
    }

    // Looks without creating anything, and gives null when a step is missing or the end is no
    // array. The prefix holds key steps alone, so a lookup by name is enough.
    JSONArray* existingList(std::span<const Step> prefix) {
        JSONValue* node = document_ ? &*document_ : nullptr;
        for (const Step& step : prefix) node = node && node->object() ? node->object()->find(step.name) : nullptr;
        return node ? node->array() : nullptr;
    }

    // The list at the key steps, made (as `replacing` would) where missing or of another kind.
    JSONArray& listAt(std::span<const Step> prefix) {
        if (!document_) document_ = JSONValue();
        JSONValue* node = &*document_;
        // Missing members start as null and are turned into an object by the next step, or into an
        // array at the end. A value of another kind on the way is discarded.
        for (const Step& step : prefix) {
            if (!node->object()) *node = JSONValue(JSONObject());
            JSONObject& object = *node->object();
            if (!object.contains(step.name)) object.set(step.name, JSONValue());
            node = object.find(step.name);
        }
        if (!node->array()) *node = JSONValue(JSONArray());
        return *node->array();
    }

    // Does not compare match fields, because apply has already dropped an index built with others.
    // Building takes one key per item: a thousand patches on a thousand items share that one pass
    // instead of up to a million comparisons. The returned reference holds until lists_ next
    // changes.
    List& indexFor(std::span<const Step> prefix, const std::vector<std::string>& match, const JSONArray& items) {
        for (List& list : lists_)
            if (list.prefix.size() == prefix.size() && isPrefix(prefix, list.prefix)) return list;
        List list{Path(prefix.begin(), prefix.end()), match, {}, std::vector<bool>(items.size(), false)};
        for (std::size_t i = 0; i < items.size(); ++i) list.positions[matchKey(items[i], match)].push_back(i);
        lists_.push_back(std::move(list));
        return lists_.back();
    }

    std::optional<JSONValue> document_;
    bool indexed_;
    std::vector<List> lists_;
};

BackupComparison::Defaults BackupComparison::standardDefaults() {
    return {
        {Component::audio, prettyDefaults<audiocore::AudioSettings>()},
        {Component::input, prettyDefaults<inputcore::InputSettings>()},
        {Component::windows, prettyDefaults<windowcore::WindowSettings>()},
        {Component::clipboard, prettyDefaults<clipboardcore::ClipboardSettings>()},
    };
}

// Collects device names from both sides first, then hands each differing component to compare as
// two trees. A failure on either side returns a Problem and no partial comparison.
QuendalBackup::Result<BackupComparison> BackupComparison::make(const QuendalBackup& current,
                                                               const QuendalBackup& target, const Defaults& defaults,
                                                               RecipeWording::Locale locale) {
    BackupComparison c({}, std::move(locale));
    c.current_ = current;
    c.target_ = target;

    // Device names: the recipes' audio gear and audio parts, then the audio settings; a later
    // usable name wins, so the point's audio settings have the last word.
    for (const QuendalBackup* side : {&current, &target}) {
        auto recipes = side->recipeContents();
        if (!recipes) return std::unexpected(recipes.error());
        for (const Recipe& recipe : *recipes) {
            for (const DeviceSignature& device : recipe.devices) {
                if (device.kind != DeviceSignature::Kind::audioOutput &&
                    device.kind != DeviceSignature::Kind::audioInput)
                    continue;
                // Wrapped as JSON so the same usability test serves here and in
                // rememberAudioNames. The local hides the member function of that name, hence the
                // qualified call.
                JSONValue name(device.name);
                if (auto usable = BackupComparison::name(&name)) c.deviceNames_[device.key] = *usable;
            }
            if (auto audio = recipe.sections.find("audio"); audio != recipe.sections.end())
                if (auto tree = support::json::parse(audio->second.view())) c.rememberAudioNames(&*tree);
        }
    }
    for (const QuendalBackup* side : {&current, &target})
        if (auto bytes = (*side)[Component::audio])
            if (auto tree = support::json::parse(bytes->view())) c.rememberAudioNames(&*tree);

    for (Component component : QuendalBackup::allComponents) {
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
            auto now = plainDocument(mine, defaults, component);
            if (!now) return std::unexpected(now.error());
            auto after = plainDocument(theirs, defaults, component);
            if (!after) return std::unexpected(after.error());
            c.compare(component, std::move(*now), std::move(*after));
        }
    }
    return c;
}

void BackupComparison::rememberAudioNames(const JSONValue* audio) {
    const JSONValue* known = audio ? (*audio)["knownNames"] : nullptr;
    if (const JSONObject* names = known ? known->object() : nullptr)
        for (const auto& [uid, value] : *names)
            if (auto usable = name(&value)) deviceNames_[uid] = *usable;
}

// comparing_ has to be set before the compare functions run, as appendPatch reads it. documents_
// keeps the current tree for restoring to patch.
void BackupComparison::compare(Component component, std::optional<JSONValue> now, std::optional<JSONValue> after) {
    comparing_ = component;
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
    // The empty path makes the patch cover the whole draft, and a null b removes the file. Without
    // an active recipe line no patch is made.
    case Component::saveDraft:
        // The draft belongs to the active recipe: it goes back with the active recipe's line.
        if (activeRecipeLine_) appendPatch({}, b, *activeRecipeLine_);
        break;
    }
}

// The short form avoids "Different settings settings". Only A to Z are lowered, leaving the bytes
// of other UTF-8 letters as they are.
BackupComparison::Change BackupComparison::defaultTexts(Key kind) {
    std::string t = kind ? title(*kind) : std::string("Settings");
    if (t == "Settings") return {"Different settings", "As saved at this point"};
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : static_cast<char>(ch);
    });
    return {"Different " + t + " settings", "As saved at this point"};
}

// Words that read the same on both sides would hide the difference the line is there to show, so
// such a pair gives way to the general texts.
BackupComparison::Change BackupComparison::lineTexts(const JSONValue* now, const JSONValue* after, Key kind) const {
    if (auto pair = words(now, after, kind); pair && pair->now != pair->after) return *pair;
    return defaultTexts(kind);
}

// Ids count patches, not lines: after one line with two patches and one with a single patch, the
// next id is 3. At least one patch has to follow a line before the next is appended, or their ids
// would be equal.
std::int64_t BackupComparison::appendLine(std::string title, Change texts, std::optional<std::string> device) {
    auto id = static_cast<std::int64_t>(patches_.size());
    lines_.push_back({id, std::move(title), std::move(texts.now), std::move(texts.after), std::move(device)});
    return id;
}

// Stores a copy, as the tree behind the pointer ends with compare; null is kept as a removal.
void BackupComparison::appendPatch(Path path, const JSONValue* value, std::int64_t lineID) {
    patches_.push_back({comparing_, std::move(path), value ? std::optional<JSONValue>(*value) : std::nullopt, lineID});
}

// Takes the value apart one step per call and puts it back together, so the caller has to store
// the result. An absent replacement erases at the last step, yet the parents stay: removing b from
// {a: {b: 1}} gives {a: {}}.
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
    return restoring(picked, now, true);
}

// `indexed` chooses how patches are applied, not which; without it each item patch searches its
// list from the start.
QuendalBackup BackupComparison::restoring(const std::set<std::int64_t>& picked, Date now, bool indexed) const {
    std::map<Component, Data> files;
    // all_of is true for an empty list, so a comparison without lines is ruled out and keeps the
    // current files. Otherwise picking every line takes the target's files as they are, with no
    // patching.
    const bool everything = !lines_.empty() && std::all_of(lines_.begin(), lines_.end(),
                                                           [&](const Line& line) { return picked.contains(line.id); });
    const QuendalBackup& base = everything ? target_ : current_;
    for (Component c : QuendalBackup::allComponents)
        if (auto bytes = base[c]) files[c] = std::move(*bytes);

    if (!everything) {
        // One patcher per component lives through all its patches, so a list index built by one
        // serves the next. Each starts from a copy of the tree, leaving this object unchanged.
        std::map<Component, Patcher> patchers;
        for (const Patch& patch : patches_) {
            if (!picked.contains(patch.lineID)) continue;
            auto slot = patchers.find(patch.component);
            if (slot == patchers.end()) {
                auto doc = documents_.find(patch.component);
                slot =
                    patchers
                        .emplace(patch.component,
                                 Patcher(doc == documents_.end() ? std::nullopt : std::optional<JSONValue>(doc->second),
                                         indexed))
                        .first;
            }
            slot->second.apply(patch.path, patch.value);
        }
        for (auto& [component, patcher] : patchers) {
            std::optional<JSONValue> document = patcher.finish();
            if (component == Component::presets && document) {
                const JSONValue* catalog = (*document)["catalog"];
                // Turns the record's selection objects back into the file's flat list. This has to
                // finish before the document is moved from below, because catalog points into it.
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
    // The app version comes from the current backup even when all the files are the target's.
    return QuendalBackup(std::string(QuendalBackup::localKeyID), current_.appVersion, now, files);
}

} // namespace quendalkit
