#pragma once
// The comparison of the live settings with a restore point: numbered lines (title, how it is
// now, how it would be after restoring, the gear it belongs to) and behind each line the
// patches that put the point's values back, so that only picked lines are restored. Built once
// from two backups and never changed afterwards.
//
// Also the vocabulary it is built with: the normalised form two values are judged the same by,
// the words a changed setting is shown with, and the small functions every component's
// comparison shares (matching list items, telling names from identifiers, looking through
// base64 parts and saved dates). All of it works on the generic JSON tree; "absent" is a null
// pointer for inputs and an empty optional for results.

#include "QuendalKit/Backups/QuendalBackup.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "Support/JSONValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit {

struct BackupComparisonProbe;

class BackupComparison {
  public:
    using JSONValue = support::JSONValue;
    using Key = std::optional<std::string_view>;

    // How a setting reads now and how it would read after restoring.
    struct Change {
        std::string now;
        std::string after;
        bool operator==(const Change&) const = default;
    };
    using Changes = std::vector<Change>;

    // Called once per paired list item: the match key, the current item and the target's item
    // (either may be absent).
    using ItemVisitor = std::function<void(const std::string& key, const JSONValue* now, const JSONValue* target)>;

    using Component = QuendalBackup::Component;

    // One line of the comparison. `id` is the number of patches recorded before the line, so
    // ids grow in line order but jump by the earlier line's patch count.
    struct Line {
        std::int64_t id = 0;
        std::string title;
        std::string now;
        std::string after;
        std::optional<std::string> device; // "audio:<UID>" or "display:<vendor>:<model>:<serial>"
        bool operator==(const Line&) const = default;
    };

    // One step of a path into a JSON document: an object's member, or the array element whose
    // match key over the `match` fields is `name`.
    struct Step {
        enum class Kind { key, item };
        Kind kind = Kind::key;
        std::string name;
        std::vector<std::string> match;
        static Step key(std::string name) { return {Kind::key, std::move(name), {}}; }
        static Step item(std::string matchKey, std::vector<std::string> match) {
            return {Kind::item, std::move(matchKey), std::move(match)};
        }
        bool operator==(const Step&) const = default;
    };
    using Path = std::vector<Step>;

    // The bytes of the default settings standing in for a component a backup lacks.
    using Defaults = std::map<Component, Data>;
    // The encoded defaults of the audio, remapping, windows and clipboard settings.
    static Defaults standardDefaults();

    // Compares `current` (the live settings) with `target` (the restore point). Fails with the
    // backup's problem when either side's recipes cannot be read (a newer format, two recipes
    // of one id) or a compared component does not decode.
    static QuendalBackup::Result<BackupComparison> make(const QuendalBackup& current, const QuendalBackup& target,
                                                        const Defaults& defaults, RecipeWording::Locale locale);

    // A comparison without lines, for wording alone: device names (UID → name) and the locale
    // numbers are written for.
    explicit BackupComparison(std::map<std::string, std::string, std::less<>> deviceNames,
                              RecipeWording::Locale locale);

    const std::vector<Line>& lines() const { return lines_; }

    // The backup to install for the picked line ids: the current settings with those lines'
    // patches applied, only patched components written anew (compact JSON), every other one
    // with its current bytes. Every line picked gives the point's bytes as stored. Never fails.
    QuendalBackup restoring(const std::set<std::int64_t>& picked, Date now) const;

    // The value with the part at `path` replaced by `replacement`, or removed when that is
    // absent; objects and lists on the way are made (or stand in for values of another kind),
    // a new list item goes to the end.
    static std::optional<JSONValue> replacing(std::optional<JSONValue> value, std::span<const Step> path,
                                              std::optional<JSONValue> replacement);
    // The shown name of a recipe file's active recipe: "Active recipe" when it has no usable
    // name or is not found, "No active recipe" without one.
    static std::string activeName(const JSONValue* document);

    // ---- Normalisation ----

    // Member names whose lists are compared without regard to order.
    static const std::set<std::string, std::less<>>& unordered();
    // The window settings' drawer buttons when none are stored, in their order.
    static const std::vector<std::string>& defaultDrawerActions();

    // The comparable form of a value sitting under the member name `key`: numbers to one decimal
    // (volumes to three, never a negative zero), order-free lists sorted, a windows document
    // without drawer buttons given the default ones. Two values are the same exactly when
    // their normalised forms are equal.
    static std::optional<JSONValue> normalized(const JSONValue* value, Key key);
    // The member names of both objects, once each, in Unicode scalar order after canonical
    // normalisation; non-objects give none.
    static std::vector<std::string> keys(const JSONValue* a, const JSONValue* b);
    // The two texts describing the change between two values: the worded changes joined with
    // ", ", or "Missing"/"Added" and "Exists"/"Removed" for a one-sided value with nothing
    // worded; none when there is nothing specific to say.
    std::optional<Change> words(const JSONValue* now, const JSONValue* after, Key kind) const;
    // An object of the listed members the value has, unchanged; {} for a non-object.
    static JSONValue selecting(const JSONValue& value, const std::vector<std::string>& names);

    // ---- Wording ----

    // The remembered name of the audio device, or "an audio device".
    std::string audioName(std::string_view uid) const;
    // The changes of one setting sitting under `key`, inside an object labelled `context`.
    Changes settingChanges(const JSONValue* now, const JSONValue* after, Key key, Key context) const;
    // The changes of a remapping rule list, rule by rule (or the two name lists when only the
    // order differs).
    Changes ruleChanges(const JSONValue* now, const JSONValue* after) const;
    // The changes of an equalizer band list, by frequency; more than three are summed up.
    static Changes bandChanges(const JSONValue* now, const JSONValue* after, const RecipeWording::Locale& locale);
    // A number with at most one decimal, the locale's decimal separator, no grouping, never
    // "-0"; a leading "+" for positive values when `withSign`.
    static std::string number(double value, bool withSign, const RecipeWording::Locale& locale);
    // No change for equal lists; else the two lists joined with ", " ("None" when empty).
    static Changes changedNames(const std::vector<std::string>& now, const std::vector<std::string>& after);
    // The section title of a settings key; "Settings" for keys without one.
    static std::string title(std::string_view key);

    // ---- Shared functions ----

    // Pairs the items of two arrays by their values of the `match` fields: first the keys only
    // the current side has, in ascending key order, then every target item in the target's order.
    static void compareItems(const JSONValue* now, const JSONValue* target, const std::vector<std::string>& match,
                             const ItemVisitor& compare);
    // The compact JSON text of the item's values of the fields (null where missing); empty
    // when it cannot be written.
    static std::string matchKey(const JSONValue& item, const std::vector<std::string>& match);
    // Whether the identifier pattern (UUIDs, hardware addresses, USB audio UIDs, long tokens,
    // date-times) matches anywhere in the text. Text it cannot finish with counts as one.
    static bool looksLikeIdentifier(std::string_view text);
    // The value when it is a non-empty string that does not look like an identifier, isolated
    // (support::unicode::isolated) for standing among the comparison's words.
    static std::optional<std::string> name(const JSONValue* value);
    // A recipe part stored as base64 JSON, decoded; anything else unchanged.
    static std::optional<JSONValue> payload(const JSONValue* value, Key key);
    // A saved preset without its save date and with its data decoded.
    static JSONValue presetContents(const JSONValue* value);
    // The built-in preset of that id (its name), if it is one.
    static std::optional<std::string> factoryName(std::string_view id);
    // The name shown for a preset selection entry.
    static std::string selectionName(const JSONValue* entry, const JSONValue* catalog, std::string_view control);
    // Whether the ids both arrays hold keep their order and the target adds new ones only at the end.
    static bool sameOrder(const JSONValue* now, const JSONValue* target);
    // The stored window setting, the default drawer buttons standing in for absent or null ones.
    static std::optional<JSONValue> windowValue(const JSONValue* value, std::string_view key);

  private:
    friend struct BackupComparisonProbe; // the tests' view of the plain form of restoring
    class Patcher;

    // `indexed` off applies each patch with `replacing` alone: the plain form the indexed one
    // is tested against.
    QuendalBackup restoring(const std::set<std::int64_t>& picked, Date now, bool indexed) const;

    struct Patch {
        Component component = Component::recipes;
        Path path;
        std::optional<JSONValue> value; // absent: remove what is there
        std::int64_t lineID = 0;
    };

    // Gathers the usable names of an audio settings document's "knownNames".
    void rememberAudioNames(const JSONValue* audio);
    void compare(Component component, std::optional<JSONValue> now, std::optional<JSONValue> after);
    void compareRecipes(const JSONValue* now, const JSONValue* target);
    void compareAudio(const JSONValue* now, const JSONValue* target);
    void comparePresets(const JSONValue* now, const JSONValue* target);
    void compareSelections(const JSONValue* now, const JSONValue* target);
    void compareInput(const JSONValue* now, const JSONValue* target);
    void compareWindows(const JSONValue* now, const JSONValue* target);
    void compareClipboard(const JSONValue* now, const JSONValue* target);
    void compareDisplays(Component component, std::string_view path, const JSONValue* now, const JSONValue* target,
                         const std::vector<std::string>& match);

    // The texts of a line compared under `kind`: the worded pair when its texts differ, else
    // "Different <title> settings" (or "Different settings") against "As saved at this point".
    Change lineTexts(const JSONValue* now, const JSONValue* after, Key kind) const;
    static Change defaultTexts(Key kind);
    // Appends a line for the component being compared; its patches must follow.
    std::int64_t appendLine(std::string title, Change texts, std::optional<std::string> device = std::nullopt);
    void appendPatch(Path path, const JSONValue* value, std::int64_t lineID);

    std::map<Component, JSONValue> documents_; // the current documents as they will be patched
    std::vector<Patch> patches_;
    std::vector<Line> lines_;
    QuendalBackup current_;
    QuendalBackup target_;
    std::map<std::string, std::string, std::less<>> deviceNames_;
    std::optional<std::int64_t> activeRecipeLine_;
    Component comparing_ = Component::recipes;
    RecipeWording::Locale locale_;
};

} // namespace quendalkit
