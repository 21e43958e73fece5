// The recipes and the audio settings compared: recipe by recipe and part by part with the
// choice of the active recipe, and the audio settings device by device.

#include "QuendalKit/Backups/BackupComparison.h"
#include "QuendalKit/Backups/BackupComparisonParts.h"

#include <array>

namespace quendalkit {

using support::JSONObject;
using support::JSONValue;

namespace {

using comparisonparts::kDot;

// The recipe file's fields that follow the active recipe, in patch order.
constexpr std::array<std::string_view, 4> kActiveFileFields{"activeID", "appliedSections", "changedAt", "stove"};
// These two are patched when the active recipe stays the same but its contents change. The
// activeID is equal on both sides then, and appliedSections goes out part by part instead of
// whole.
constexpr std::array<std::string_view, 2> kActiveStamps{"changedAt", "stove"};
// A recipe's own bookkeeping, put back with each of its lines.
constexpr std::array<std::string_view, 4> kBookkeeping{"previous", "updatedAt", "createdAt", "authorsOriginal"};
// Built on the first call and kept until the program ends, so callers may hold the reference. The
// same list drives both the comparison and the patches of the details line, so a field added here
// takes part in both.
const std::vector<std::string>& detailFields() {
    static const std::vector<std::string> fields{"name",          "symbol",          "devices",     "autoApply",
                                                 "inputSourceID", "inputSourceName", "skippedLines"};
    return fields;
}

using support::member;

// Equality of two optional values: both absent, or both present and equal.
bool same(const JSONValue* a, const JSONValue* b) { return a == b || (a && b && *a == *b); }

using comparisonparts::opt;

} // namespace

// Looks up the recipe whose id equals activeID and words it for a person. Without an activeID the
// answer is "No active recipe". An id that matches no recipe, or a recipe whose name cannot be
// shown, gives "Active recipe".
std::string BackupComparison::activeName(const JSONValue* document) {
    const JSONValue* active = document && document->object() ? (*document)["activeID"] : nullptr;
    if (!active) return "No active recipe";
    if (const JSONValue* recipes = (*document)["recipes"]; recipes && recipes->array())
        for (const JSONValue& recipe : *recipes->array()) {
            const JSONValue* id = recipe.object() ? recipe["id"] : nullptr;
            if (!id || !(*id == *active)) continue;
            return name(recipe["name"]).value_or("Active recipe");
        }
    return "Active recipe";
}

// Works in two stages. The visitor handles each recipe and, where that recipe is the active one,
// attaches the file's active fields to its line. Afterwards a separate "Active recipe" line is
// added only if the choice differs and no recipe line has already settled it.
void BackupComparison::compareRecipes(const JSONValue* now, const JSONValue* target) {
    const JSONValue* nowFile = now && now->object() ? now : nullptr;
    const JSONValue* targetFile = target && target->object() ? target : nullptr;
    const JSONValue* nowActive = member(nowFile, "activeID");
    const JSONValue* targetActive = member(targetFile, "activeID");
    // Both flags are set inside the visitor and read after compareItems returns, to decide whether
    // the active choice still needs its own line.
    bool removedInUse = false;
    bool addedActive = false;

    // Recipes found only in the current file are visited first, then the saved ones in their array
    // order. A removed active recipe therefore gets its line before an added one.
    compareItems(
        member(nowFile, "recipes"), member(targetFile, "recipes"), {"id"},
        [&](const std::string& key, const JSONValue* mine, const JSONValue* theirs) {
            // An item that is not an object still counts as present, so presence is tested on mine
            // and theirs, while fields are read through a and b, which are null for such items.
            const JSONValue* a = mine && mine->object() ? mine : nullptr;
            const JSONValue* b = theirs && theirs->object() ? theirs : nullptr;
            std::string recipeName =
                name(member(b, "name")).or_else([&] { return name(member(a, "name")); }).value_or("Recipe");
            // The path finds the recipe by its id key and not by its position, since the same
            // recipe may sit at different places in the two arrays.
            const Path base{Step::key("recipes"), Step::item(key, {"id"})};
            auto at = [&](std::initializer_list<Step> more) {
                Path path = base;
                path.insert(path.end(), more);
                return path;
            };
            auto bookkeeping = [&](std::int64_t line) {
                for (std::string_view field : kBookkeeping)
                    appendPatch(at({Step::key(std::string(field))}), member(b, field), line);
            };

            // The recipe exists on both sides, so it gets one line per differing part plus at most
            // one for its details. An unchanged recipe gets none.
            if (mine && theirs) {
                std::optional<std::int64_t> first;
                std::map<std::string, std::int64_t> partLines;
                const JSONValue* nowParts = member(a, "sections");
                const JSONValue* targetParts = member(b, "sections");
                for (const std::string& part : keys(nowParts, targetParts)) {
                    // The stored form is kept apart from the decoded one. Parts held as base64
                    // JSON are compared as trees, so two encodings of one tree count as equal, but
                    // the patch has to carry the value exactly as the saved file holds it.
                    const JSONValue* stored = member(targetParts, part);
                    auto x = payload(member(nowParts, part), part);
                    auto y = payload(stored, part);
                    if (normalized(opt(x), part) == normalized(opt(y), part)) continue;
                    std::int64_t line =
                        appendLine(recipeName + std::string(kDot) + title(part), lineTexts(opt(x), opt(y), part));
                    appendPatch(at({Step::key("sections"), Step::key(part)}), stored, line);
                    bookkeeping(line);
                    partLines[part] = line;
                    if (!first) first = line;
                }

                JSONValue x = selecting(a ? *a : JSONValue(), detailFields());
                JSONValue y = selecting(b ? *b : JSONValue(), detailFields());
                if (normalized(&x, std::nullopt) != normalized(&y, std::nullopt)) {
                    // Fixed words stand in when the differing fields have no wording of their own,
                    // so the difference still gets a line.
                    Change texts = words(&x, &y, "recipeDetails")
                                       .value_or(Change{"Different recipe settings", "As saved at this point"});
                    std::int64_t line = appendLine(recipeName + " · Recipe details", std::move(texts));
                    // All detail fields are patched together on this single line, including those
                    // that did not change, because the line stands for the details as a whole.
                    for (const std::string& field : detailFields())
                        appendPatch(at({Step::key(field)}), member(b, field), line);
                    bookkeeping(line);
                    if (!first) first = line;
                }

                // This applies only when both files agree on the active recipe, it is this one,
                // and at least one line was made for it. The file's record of what was applied
                // then has to follow the recipe's contents.
                if (same(nowActive, targetActive) && same(member(b, "id"), targetActive) && first) {
                    activeRecipeLine_ = first;
                    for (std::string_view field : kActiveStamps)
                        appendPatch({Step::key(std::string(field))}, member(targetFile, field), *first);
                    const JSONValue* nowApplied = member(nowFile, "appliedSections");
                    const JSONValue* targetApplied = member(targetFile, "appliedSections");
                    for (const std::string& part : keys(nowApplied, targetApplied)) {
                        auto line = partLines.find(part);
                        appendPatch({Step::key("appliedSections"), Step::key(part)}, member(targetApplied, part),
                                    line == partLines.end() ? *first : line->second);
                    }
                }
                return;
            }

            // From here exactly one side has the recipe, so the whole recipe is a single line,
            // worded specially when it is the active one.
            std::optional<Change> texts;
            bool removing = false, adding = false;
            if (mine) {
                const JSONValue* id = member(a, "id");
                if (id && nowActive && *id == *nowActive) {
                    removing = true;
                    texts = Change{"In use", "Removed"};
                }
            } else {
                const JSONValue* id = member(b, "id");
                if (id && targetActive && *id == *targetActive) {
                    adding = true;
                    texts = Change{"Missing", "Added and made active"};
                }
            }
            if (!texts) texts = words(mine, theirs, std::nullopt).value_or(defaultTexts(std::nullopt));
            // A line reading the same before and after would tell the reader nothing, so equal
            // texts give way to the default pair.
            if (texts->now == texts->after) texts = defaultTexts(std::nullopt);
            std::int64_t line = appendLine(recipeName, std::move(*texts));
            // The patch covers the entire recipe. For a removal theirs is null, which passes no
            // value for the path.
            appendPatch(base, theirs, line);
            if (!removing && !adding) return;
            activeRecipeLine_ = line;
            if (adding) addedActive = true;
            if (removing) removedInUse = true;
            const JSONValue noParts{JSONObject()};
            // Adding the active recipe brings over the saved file's four fields. Removing the one
            // in use passes no value for them except appliedSections, which becomes an empty
            // object.
            for (std::string_view field : kActiveFileFields) {
                const JSONValue* value = nullptr;
                if (adding) value = member(targetFile, field);
                else if (field == "appliedSections") value = &noParts;
                appendPatch({Step::key(std::string(field))}, value, line);
            }
        });

    // Stops if the choice is unchanged, came with an added recipe, or ended with a removed one and
    // nothing is active in the saved file. If r1 is removed and the saved file activates r2, which
    // exists on both sides, a line is still needed to select r2.
    if (same(nowActive, targetActive) || addedActive || (removedInUse && !targetActive)) return;
    if (normalized(nowActive, std::nullopt) == normalized(targetActive, std::nullopt)) return;
    Change texts{activeName(nowFile), activeName(targetFile)};
    // Two different recipes may share a name, or both may fall back to "Active recipe".
    if (texts.now == texts.after) texts = defaultTexts(std::nullopt);
    std::int64_t line = appendLine("Active recipe", std::move(texts));
    for (std::string_view field : kActiveFileFields)
        appendPatch({Step::key(std::string(field))}, member(targetFile, field), line);
    activeRecipeLine_ = line;
}

// Runs three passes: the settings kept per device, the rest of "eq", then the remaining top-level
// keys. Each later pass skips what an earlier one covered, so no setting gets two lines.
void BackupComparison::compareAudio(const JSONValue* now, const JSONValue* target) {
    // The path leads to an object keyed by device uid, and kind is the key under which each
    // device's value is decoded, normalized and worded.
    struct Group {
        std::vector<std::string> path;
        std::string_view title;
        std::string_view kind;
    };
    const Group groups[] = {
        {{"eq", "profiles"}, "Equalizer", "eq"},
        {{"keepAlive"}, "Keep audio awake", "keepAwakeDevice"},
        {{"knownNames"}, "Device name", "knownNames"},
    };
    for (const Group& group : groups) {
        const JSONValue* a = now;
        const JSONValue* b = target;
        for (const std::string& step : group.path) {
            a = member(a, step);
            b = member(b, step);
        }
        // A device without a known name is titled "an audio device · Equalizer". Several lines can
        // share that title, and the "audio:" argument with the uid keeps them apart.
        for (const std::string& uid : keys(a, b)) {
            auto x = payload(member(a, uid), group.kind);
            auto y = payload(member(b, uid), group.kind);
            if (normalized(opt(x), group.kind) == normalized(opt(y), group.kind)) continue;
            std::int64_t line = appendLine(audioName(uid) + std::string(kDot) + std::string(group.title),
                                           lineTexts(opt(x), opt(y), group.kind), "audio:" + uid);
            Path path;
            for (const std::string& step : group.path) path.push_back(Step::key(step));
            path.push_back(Step::key(uid));
            appendPatch(std::move(path), member(b, uid), line);
        }
    }

    const JSONValue* nowEQ = member(now, "eq");
    const JSONValue* targetEQ = member(target, "eq");
    for (const std::string& key : keys(nowEQ, targetEQ)) {
        if (key == "profiles") continue;
        auto x = payload(member(nowEQ, key), key);
        auto y = payload(member(targetEQ, key), key);
        if (normalized(opt(x), key) == normalized(opt(y), key)) continue;
        // The line is tied to a device only when the saved side names one, because that is the
        // device the change would select.
        std::optional<std::string> device;
        if (key == "targetUID")
            if (const JSONValue* uid = member(targetEQ, "targetUID"); uid && uid->string())
                device = "audio:" + *uid->string();
        // For example, "targetUID" becomes "System sound · Output device", and a key without a
        // title becomes "System sound · Settings".
        std::string lineTitle = key == "dynamics" ? "Equalizer · Dynamics" : "System sound · " + title(key);
        std::int64_t line = appendLine(std::move(lineTitle), lineTexts(opt(x), opt(y), key), std::move(device));
        appendPatch({Step::key("eq"), Step::key(key)}, member(targetEQ, key), line);
    }

    for (const std::string& key : keys(now, target)) {
        if (key == "eq" || key == "keepAlive" || key == "knownNames") continue;
        auto x = payload(member(now, key), key);
        auto y = payload(member(target, key), key);
        if (normalized(opt(x), key) == normalized(opt(y), key)) continue;
        std::optional<std::string> device;
        // As with the output device, the microphone's line is tied to the source named on the
        // saved side, and to none if that has no string uid.
        if (key == "mic")
            if (const JSONValue* uid = member(member(target, "mic"), "sourceUID"); uid && uid->string())
                device = "audio:" + *uid->string();
        std::int64_t line = appendLine(title(key), lineTexts(opt(x), opt(y), key), std::move(device));
        appendPatch({Step::key(key)}, member(target, key), line);
    }
}

} // namespace quendalkit
