// The saved copies, remapping, windows, clipboard and display components compared.

#include "QuendalKit/Backups/BackupComparison.h"
#include "QuendalKit/Backups/BackupComparisonParts.h"

namespace quendalkit {

using support::JSONArray;
using support::JSONObject;
using support::JSONValue;

namespace {

using comparisonparts::kDot;

using support::member;

using comparisonparts::opt;

// The flat selections (location, selection, …) as {"location", "selection"} objects; an odd
// last element is dropped.
JSONValue selectionEntries(const JSONValue* flat) {
    // A missing or non-array value gives an empty list. With five elements the loop pairs 0 with 1
    // and 2 with 3, then stops at 4.
    JSONArray entries;
    if (const JSONArray* items = flat ? flat->array() : nullptr) {
        entries.reserve(items->size() / 2);
        for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
            JSONObject entry;
            entry.set("location", (*items)[i]);
            entry.set("selection", (*items)[i + 1]);
            entries.emplace_back(std::move(entry));
        }
    }
    return JSONValue(std::move(entries));
}

// A whole number in decimal; anything else counts as 0.
std::string decimal(const JSONValue* value) {
    if (value) {
        // The signed read comes first and the unsigned one picks up whole numbers above the signed
        // 64-bit range, so large serials keep their digits.
        if (auto i = value->exactInt64()) return std::to_string(*i);
        if (auto u = value->exactUInt64()) return std::to_string(*u);
    }
    return "0";
}

} // namespace

// Works through own presets, changed built-in ones, selections and the pending edit, in that
// order. The pending edit has to come last because it looks for a line the earlier steps appended.
void BackupComparison::comparePresets(const JSONValue* now, const JSONValue* target) {
    const JSONValue* nowCatalog = member(now, "catalog");
    const JSONValue* targetCatalog = member(target, "catalog");
    // Remembers where this component's lines begin, so that the first one can be found again for
    // the pending edit.
    const std::size_t before = lines_.size();

    const JSONValue* nowYours = member(nowCatalog, "yours");
    const JSONValue* targetYours = member(targetCatalog, "yours");
    for (const std::string& control : keys(nowYours, targetYours)) {
        compareItems(
            member(nowYours, control), member(targetYours, control), {"id"},
            [&](const std::string& key, const JSONValue* mine, const JSONValue* theirs) {
                std::string presetName =
                    name(member(theirs, "name")).or_else([&] { return name(member(mine, "name")); }).value_or("Preset");
                // An absent side stays absent instead of becoming empty contents, so a preset
                // found on one side only counts as a difference. Save dates are left out here, so
                // saving the same contents again gives no line.
                auto x = mine ? std::optional<JSONValue>(presetContents(mine)) : std::nullopt;
                auto y = theirs ? std::optional<JSONValue>(presetContents(theirs)) : std::nullopt;
                if (normalized(opt(x), control) == normalized(opt(y), control)) return;
                // The line is appended before its patch because its id is the number of patches so
                // far: after 4 patches it gets id 4, its own patch is the fifth, and the next line
                // gets 5. A line without a patch would share its id with the next one.
                std::int64_t line = appendLine("Preset “" + presetName + "”" + std::string(kDot) + title(control),
                                               lineTexts(opt(x), opt(y), control));
                // The patch carries the target's preset as stored, not the decoded form compared
                // above; an absent one removes the current preset. The item step must name the
                // same match fields as the pairing, or the key would not find the item.
                appendPatch({Step::key("catalog"), Step::key("yours"), Step::key(control), Step::item(key, {"id"})},
                            theirs, line);
            });
    }

    const JSONValue* nowOverrides = member(nowCatalog, "overrides");
    const JSONValue* targetOverrides = member(targetCatalog, "overrides");
    for (const std::string& control : keys(nowOverrides, targetOverrides)) {
        const JSONValue* mineControl = member(nowOverrides, control);
        const JSONValue* theirsControl = member(targetOverrides, control);
        // Overrides are objects keyed by preset id, not lists, so they are paired by member name
        // and patched with a plain key step.
        for (const std::string& id : keys(mineControl, theirsControl)) {
            const JSONValue* mine = member(mineControl, id);
            const JSONValue* theirs = member(theirsControl, id);
            auto x = mine ? std::optional<JSONValue>(presetContents(mine)) : std::nullopt;
            auto y = theirs ? std::optional<JSONValue>(presetContents(theirs)) : std::nullopt;
            if (normalized(opt(x), control) == normalized(opt(y), control)) continue;
            std::string lineTitle = "Built-in preset" + std::string(kDot) + factoryName(id).value_or(title(control));
            std::int64_t line = appendLine(std::move(lineTitle), lineTexts(opt(x), opt(y), control));
            appendPatch({Step::key("catalog"), Step::key("overrides"), Step::key(control), Step::key(id)}, theirs,
                        line);
        }
    }

    // Has to run before the owner is chosen below, since a selection line may be the first line of
    // this component.
    compareSelections(nowCatalog, targetCatalog);

    // The pending edit has no line of its own: it goes with the first saved-copy line, or else
    // with the active recipe's line.
    std::optional<std::int64_t> owner = lines_.size() > before ? std::optional(lines_[before].id) : activeRecipeLine_;
    // With no line to travel with, a differing pending edit gets no patch.
    if (!owner) return;
    const JSONValue* mine = member(now, "pending");
    const JSONValue* theirs = member(target, "pending");
    // Compared exactly, without normalising; the pointer test covers both sides being absent.
    if (mine == theirs || (mine && theirs && *mine == *theirs)) return;
    appendPatch({Step::key("pending")}, theirs, *owner);
}

// Turns the flat selections of both sides into entries that can be paired and patched by location,
// and puts the current document into the same shape so that the item patches find their targets.
void BackupComparison::compareSelections(const JSONValue* nowCatalog, const JSONValue* targetCatalog) {
    JSONValue mine = selectionEntries(member(nowCatalog, "selections"));
    JSONValue theirs = selectionEntries(member(targetCatalog, "selections"));
    // Single selections are patched as items; restoring writes them back flat.
    const Step path[] = {Step::key("catalog"), Step::key("selections")};
    auto doc = documents_.find(Component::presets);
    // The stored document is moved out and put back below, while the entries are copied because
    // the pairing still reads them.
    auto replaced = replacing(doc == documents_.end() ? std::nullopt : std::optional<JSONValue>(std::move(doc->second)),
                              path, mine);
    if (replaced) documents_[Component::presets] = std::move(*replaced);

    compareItems(&mine, &theirs, {"location"}, [&](const std::string& key, const JSONValue* a, const JSONValue* b) {
        const JSONValue* location = b ? member(b, "location") : member(a, "location");
        const JSONValue* control = member(location, "control");
        const std::string* controlKey = control ? control->string() : nullptr;
        std::optional<std::string> device;
        if (const JSONValue* uid = member(location, "device"); uid && uid->string()) device = "audio:" + *uid->string();
        std::string shownControl = controlKey ? *controlKey : std::string();
        if (normalized(a, "presetSelection") == normalized(b, "presetSelection")) return;
        Change texts{selectionName(a, nowCatalog, shownControl), selectionName(b, targetCatalog, shownControl)};
        // Two different selections can read the same; the general wording keeps the line from
        // showing identical texts on both sides.
        if (texts.now == texts.after) texts = defaultTexts("presetSelection");
        std::int64_t line = appendLine((controlKey ? title(*controlKey) : std::string("Preset")) + " · Preset in use",
                                       std::move(texts), std::move(device));
        appendPatch({Step::key("catalog"), Step::key("selections"), Step::item(key, {"location"})}, b, line);
    });
}

void BackupComparison::compareInput(const JSONValue* now, const JSONValue* target) {
    for (const std::string& key : keys(now, target)) {
        // A different defaults version gives neither a line nor a patch.
        if (key == "defaultsVersion") continue;
        const JSONValue* mine = member(now, key);
        const JSONValue* theirs = member(target, key);
        // Rules are compared one by one only when item patches can reproduce the target's order,
        // as a new item goes to the end. From A, B to A, B, C gives a line for C; a target of B, A
        // or C, A, B falls through to one line for the whole list.
        if (key == "rules" && sameOrder(mine, theirs)) {
            compareItems(mine, theirs, {"id"}, [&](const std::string& match, const JSONValue* a, const JSONValue* b) {
                const JSONValue* shown = b ? b : a;
                std::string lineTitle = "Remapping · " + name(member(shown, "name")).value_or("Rule");
                if (normalized(a, "rule") == normalized(b, "rule")) return;
                std::int64_t line = appendLine(std::move(lineTitle), lineTexts(a, b, "rule"));
                appendPatch({Step::key("rules"), Step::item(match, {"id"})}, b, line);
            });
            continue;
        }
        // Normalised values decide, so 3.02 against 3.04 gives no line: both round to 3.
        if (normalized(mine, key) == normalized(theirs, key)) continue;
        std::int64_t line = appendLine("Remapping · " + title(key), lineTexts(mine, theirs, key));
        appendPatch({Step::key(key)}, theirs, line);
    }
}

void BackupComparison::compareWindows(const JSONValue* now, const JSONValue* target) {
    // With one side absent there are no members to pair, so the document is one line, and the
    // empty path replaces or removes it whole.
    if (!now || !target) {
        if (normalized(now, std::nullopt) == normalized(target, std::nullopt)) return;
        std::int64_t line = appendLine("Windows", lineTexts(now, target, std::nullopt));
        appendPatch({}, target, line);
        return;
    }
    for (const std::string& key : keys(now, target)) {
        // The default drawer buttons stand in for a missing list, so a missing list and a stored
        // default one count as equal.
        auto x = windowValue(member(now, key), key);
        auto y = windowValue(member(target, key), key);
        if (normalized(opt(x), key) == normalized(opt(y), key)) continue;
        std::int64_t line = appendLine("Windows · " + title(key), lineTexts(opt(x), opt(y), key));
        appendPatch({Step::key(key)}, member(target, key), line);
    }
}

// The settings are compared in decoded form but restored as a single whole, with the target's
// value as stored.
void BackupComparison::compareClipboard(const JSONValue* now, const JSONValue* target) {
    auto x = payload(now, "clipboard");
    auto y = payload(target, "clipboard");
    if (normalized(opt(x), "clipboard") == normalized(opt(y), "clipboard")) return;
    std::int64_t line = appendLine("Clipboard settings", lineTexts(opt(x), opt(y), "clipboard"));
    appendPatch({}, target, line);
}

void BackupComparison::compareDisplays(Component component, std::string_view path, const JSONValue* now,
                                       const JSONValue* target, const std::vector<std::string>& match) {
    // With no file now, picked items are added to an empty one.
    if (!now) {
        // The version has to be set here: an item patch could make the missing list by itself, but
        // not this member.
        JSONObject skeleton;
        skeleton.set("version", 1);
        skeleton.set(std::string(path), JSONArray());
        documents_[component] = JSONValue(std::move(skeleton));
    }
    const bool presets = component == Component::displayPresets;
    compareItems(member(now, path), member(target, path), match,
                 [&](const std::string& key, const JSONValue* a, const JSONValue* b) {
                     const JSONValue* shown = b ? b : a;
                     const JSONValue* identity = member(shown, "identity");
                     std::string shownName = name(member(shown, "name"))
                                                 .or_else([&] { return name(member(identity, "productName")); })
                                                 .value_or("Display settings");
                     std::string lineTitle = (presets ? "Presets" : "Monitor settings") + std::string(kDot) + shownName;
                     // The alphanumeric serial wins over the numeric one, and missing numbers read
                     // as 0: vendor 10 and model 20 without any serial give "display:10:20:0".
                     const JSONValue* alpha = member(identity, "alphaSerial");
                     std::string device =
                         "display:" + decimal(member(identity, "vendor")) + ":" + decimal(member(identity, "model")) +
                         ":" + (alpha && alpha->string() ? *alpha->string() : decimal(member(identity, "serial")));
                     if (normalized(a, std::nullopt) == normalized(b, std::nullopt)) return;
                     std::int64_t line =
                         appendLine(std::move(lineTitle), lineTexts(a, b, std::nullopt), std::move(device));
                     // Uses the caller's match fields again, so the key made while pairing finds
                     // the same item; a display the target lacks is removed.
                     appendPatch({Step::key(std::string(path)), Step::item(key, match)}, b, line);
                 });
}

} // namespace quendalkit
