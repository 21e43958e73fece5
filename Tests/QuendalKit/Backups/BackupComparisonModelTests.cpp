// The comparison of two backups line by line, and the backup that restores picked lines: which
// differences make a line, what each line reads and which gear it names, how ids follow the
// patches, and which bytes a picked set installs.

#include "QuendalKit/Backups/BackupComparison.h"

#include "BackupComparisonProbe.h"
#include "BackupWith.h"
#include "QuendalKit/Recipes/PresetCatalog.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "Support/Base64.h"
#include "Support/Coding.h"
#include "WindowCore/WindowSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace quendalkit;
using kittest::backupWith;
using support::JSONValue;
using BC = BackupComparison;
using C = QuendalBackup::Component;
using Line = BC::Line;

namespace {

// Expected texts below are written out in full, such as "Gap 12 pt", so the wording is pinned to
// one locale. With the machine's own locale, number formatting could change the result from one
// run to another.
const RecipeWording::Locale kModelLocale{"en_US"};
// Passed to restoring() in place of the clock, so a test can compare the restored backup's
// createdAt with an exact value.
const Date kModelNow{5000};

// A line as the page shows it: id aside.
struct Shown {
    std::string title, now, after;
    // The default lets a row be written with three texts when the line names no device: {"Active
    // recipe", "Work", "Play"} compares equal only to a line whose device is absent.
    std::optional<std::string> device = std::nullopt;
    bool operator==(const Shown&) const = default;
};

// Keeps the order of lines(), so comparing the result with a list also checks the order in which
// lines appear. Ids are left out because they count patches, and IdsJumpByTheEarlierLinesPatches
// covers them separately.
std::vector<Shown> shown(const BC& c) {
    std::vector<Shown> out;
    for (const Line& l : c.lines()) out.push_back({l.title, l.now, l.after, l.device});
    return out;
}

// Printed by failing expectations. Unlike shown() it includes the id, which tells the reader which
// number a pick has to use, and it writes none for an absent device, so that can't be mistaken for
// an empty one.
std::string describe(const BC& c) {
    std::string out;
    for (const Line& l : c.lines())
        out += "  #" + std::to_string(l.id) + " {\"" + l.title + "\", \"" + l.now + "\", \"" + l.after + "\", " +
               (l.device ? "\"" + *l.device + "\"" : std::string("none")) + "}\n";
    return out;
}

// For comparisons that are meant to build. The default argument makes a component missing from one
// side compare against the standard settings. Tests that expect construction to fail call BC::make
// themselves, because here an error is recorded as a test failure.
BC compareModel(const QuendalBackup& now, const QuendalBackup& target,
                const BC::Defaults& defaults = BC::standardDefaults()) {
    auto c = BC::make(now, target, defaults, kModelLocale);
    EXPECT_TRUE(c) << (c ? std::string() : c.error().description() + " " + c.error().message);
    // EXPECT_TRUE doesn't stop the test, so something has to be returned after a failure. A
    // comparison without lines lets the caller go on to its own checks instead of dereferencing an
    // error.
    return c ? std::move(*c) : BC({}, kModelLocale);
}

// Picking this whole set is a special case of restoring(): the result then holds the point's files
// byte for byte, whereas a partial pick rebuilds the files it touches.
std::set<std::int64_t> ids(const BC& c) {
    std::set<std::int64_t> out;
    for (const Line& l : c.lines()) out.insert(l.id);
    return out;
}

// Returns the first line with exactly this title, or null if there is none, so callers assert the
// pointer before using it. It points into the comparison's own list, and the comparison has to
// outlive it.
const Line* lineTitled(const BC& c, std::string_view title) {
    for (const Line& l : c.lines())
        if (l.title == title) return &l;
    return nullptr;
}

JSONValue tree(std::string_view text) {
    // Fragments are allowed because several tests parse a bare value such as 2, true or null,
    // which isn't an object or a list.
    auto v = support::parseJSON(text, {.allowFragments = true});
    EXPECT_TRUE(v) << text;
    return v.value_or(JSONValue());
}

// Gives the parsed content of one component's file. A missing file fails the test here and yields
// a null value, so tests that expect a file to be absent check the backup's operator[] directly
// instead.
JSONValue fileTree(const QuendalBackup& b, C c) {
    auto bytes = b[c];
    EXPECT_TRUE(bytes) << QuendalBackup::rawValue(c);
    return bytes ? tree(bytes->view()) : JSONValue();
}

// A recipe file stores each part as base64 text, not as nested JSON. Expected values for
// "sections" and "appliedSections" go through this, so they are compared with the stored string
// itself.
std::string modelB64(std::string_view json) { return support::base64::encode(json); }

// Turns a small number into a fixed, valid identifier: uuid(2) ends in 000000000002. The text is
// 36 characters plus the terminator, which fits the buffer of 40. A negative n would put a minus
// sign into the last group, and the unchecked parse result would then be dereferenced empty.
UUID uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

// The same number gives the same id and the same dates, for example 20 and 21 for n = 2. Two
// recipes built with one number therefore count as the same recipe on both sides and differ only
// in the name or parts a test passes.
Recipe recipe(int n, std::string name, PartMap sections = {}) {
    Recipe r;
    r.id = uuid(n);
    r.name = std::move(name);
    r.createdAt = Date{10.0 * n};
    r.updatedAt = Date{10.0 * n + 1};
    r.sections = std::move(sections);
    return r;
}

// Writes a complete recipe file. The active argument is the number given to recipe(), not a
// position in the list, and nothing here checks that such a recipe is present.
std::string recipeBytes(std::vector<Recipe> recipes, std::optional<int> active = std::nullopt, PartMap applied = {},
                        std::optional<Date> changedAt = std::nullopt) {
    RecipeFile f = RecipeFile::empty();
    f.recipes = std::move(recipes);
    if (active) f.activeID = uuid(*active);
    f.appliedSections = std::move(applied);
    f.changedAt = changedAt;
    // Written with line breaks and indentation, so a file that is kept as it was can be told from
    // one that was rebuilt, as the rebuilt form is compact.
    return *support::encodeJSON(f, {.pretty = true});
}

// Keeps the text exactly as given, without parsing it, so spacing and member order survive into
// the stored part and a test can tell a part's original bytes from a re-encoded version.
Data partJSON(std::string_view json) { return Data(std::string(json)); }

} // namespace

// ---- The frame ----

TEST(BackupComparisonModel, AnIdenticalPointGivesNoLinesAndRestoresTheCurrentBytes) {
    auto b = backupWith(
        {{C::recipes, recipeBytes({recipe(1, "Work", {{"audio", partJSON(R"({"eq":{"enabled":true}})")}})}, 1)},
         {C::audio, R"({"eq":{"enabled":true}})"},
         {C::clipboard, R"({"enabled":false})"}});
    // The same settings written with other spacing count as the same too.
    auto respaced = b;
    // files is keyed by the component's raw name, here "audio", while operator[] on the backup
    // takes the enum value.
    respaced.files["audio"] = Data(std::string(R"({ "eq" : { "enabled" : true } })"));
    for (const auto& target : {b, respaced}) {
        BC c = compareModel(b, target);
        EXPECT_TRUE(c.lines().empty()) << describe(c);
        // None of these ids belongs to a line, as the comparison has none. They must be ignored
        // rather than used as indexes.
        QuendalBackup restored = c.restoring({0, 1, 2}, kModelNow);
        // In the second pass the target's audio bytes differ from b's in spacing, so equality with
        // b shows that a difference too small to make a line leaves the current bytes in place,
        // not the point's.
        EXPECT_EQ(restored.files, b.files);
        EXPECT_EQ(restored.madeWithKeyID, QuendalBackup::localKeyID);
        EXPECT_EQ(restored.createdAt, kModelNow);
        EXPECT_EQ(restored.formatVersion, 1);
    }
}

TEST(BackupComparisonModel, APointWithoutWindowSettingsIsComparedAgainstTheDefaults) {
    windowcore::WindowSettings now;
    now.gap = 12;
    // Going through a std::set changes the order to the set's own sorting while keeping the same
    // buttons, which is what lets this test tell a comparison of contents from a comparison of
    // sequences.
    now.drawerActions = std::set<windowcore::WindowAction>(windowcore::WindowSettings::defaultDrawerActions());
    auto current = backupWith({{C::windows, *support::encodeJSON(now, {.pretty = true})}});
    // No windows file at all on this side. compareModel passes the standard defaults, and the "Gap
    // 0 pt" expected below comes from them.
    auto target = backupWith({});
    BC c = compareModel(current, target);
    // Only the gap differs from the defaults: the default drawer buttons listed in another
    // order are the same as none stored.
    EXPECT_EQ(shown(c), (std::vector<Shown>{{"Windows · Gap", "Gap 12 pt", "Gap 0 pt", std::nullopt}})) << describe(c);
    // Picking it writes the windows settings with the default gap, not no file.
    QuendalBackup restored = c.restoring(ids(c), kModelNow);
    EXPECT_FALSE(restored[C::windows]) << "every line picked gives the point's files";
    QuendalBackup one = c.restoring({c.lines()[0].id}, kModelNow);
    // With one line of one, that is every line: the point's bytes.
    EXPECT_EQ(one.files, target.files);
}

TEST(BackupComparisonModel, AOneSidedComponentIsComparedAgainstAnEmptySide) {
    const char* presets = R"({"version":1,"presets":[
        {"id":"P1","name":"Evening","identity":{"vendor":7789,"model":30,"serial":12,"alphaSerial":"SN-9"}},
        {"id":"P2","name":"9F1C2D3E-0000-4000-8000-000000000001","identity":{"vendor":1,"model":2,"serial":3}}]})";
    // The current side has no presets file, so both presets of the point are additions. P2's name
    // has the shape of an identifier, which makes its title fall back to a general one.
    BC c = compareModel(backupWith({}), backupWith({{C::displayPresets, presets}}));
    ASSERT_EQ(c.lines().size(), 2u) << describe(c);
    EXPECT_EQ(c.lines()[0].title, "Presets · Evening");
    // The key is made of vendor, model and a serial. This preset has both a numeric serial, 12,
    // and the text serial SN-9, and the text one is used. The second preset has no text serial, so
    // its key ends in the number 3.
    EXPECT_EQ(c.lines()[0].device, "display:7789:30:SN-9");
    EXPECT_EQ(c.lines()[1].title, "Presets · Display settings") << "an identifier is never a name";
    EXPECT_EQ(c.lines()[1].device, "display:1:2:3");
    for (const Line& l : c.lines()) EXPECT_NE(l.now, l.after);
    // A component neither side holds gives nothing.
    EXPECT_TRUE(compareModel(backupWith({}), backupWith({})).lines().empty());
}

TEST(BackupComparisonModel, DeviceNamesThatAreIdentifiersFallBackToAUsableName) {
    const std::string uid = "USB:Corvel:HS-40:0100";
    // Builds an audio file with one equalizer profile for uid and, unless name is null, a known
    // name for the same device. Each case then changes the preamp from 0 to -3, which guarantees
    // an equalizer line whose title carries the device name under test.
    auto audio = [&](const char* name, const char* profile) {
        std::string known = name ? R"(,"knownNames":{")" + uid + R"(":")" + name + R"("})" : std::string();
        return R"({"eq":{"profiles":{")" + uid + R"(":)" + profile + "}}" + known + "}";
    };
    const char* before = R"({"preampDB":0})";
    const char* after = R"({"preampDB":-3})";
    const char* engine = "AppleUSBAudioEngine:Corvel:HS-40:0100:1";
    const char* uuidName = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    Recipe withGear = recipe(1, "Calls");
    withGear.devices.push_back(DeviceSignature::make(DeviceSignature::Kind::audioInput, uid, "Corvel headset"));
    struct Case {
        const char* what;
        QuendalBackup now, target;
        std::string title;
    };
    // The cases run through the sources of a name. Identifiers on both sides give the general
    // words; a recipe's device list can supply a name when knownNames has only identifiers; a
    // usable current name stands in for an identifier in the point; and with two usable names the
    // point's wins.
    const Case cases[] = {
        {"only identifiers anywhere", backupWith({{C::audio, audio(engine, before)}}),
         backupWith({{C::audio, audio(uuidName, after)}}), "an audio device · Equalizer"},
        {"the recipe's gear names it",
         backupWith({{C::audio, audio(engine, before)}, {C::recipes, recipeBytes({withGear})}}),
         backupWith({{C::audio, audio(engine, after)}, {C::recipes, recipeBytes({withGear})}}),
         "Corvel headset · Equalizer"},
        {"the other backup's names", backupWith({{C::audio, audio("Desk headset", before)}}),
         backupWith({{C::audio, audio(engine, after)}}), "Desk headset · Equalizer"},
        {"the point's name has the last word", backupWith({{C::audio, audio("Old name", before)}}),
         backupWith({{C::audio, audio("New name", after)}}), "New name · Equalizer"},
    };
    for (const Case& k : cases) {
        BC c = compareModel(k.now, k.target);
        ASSERT_FALSE(c.lines().empty()) << k.what;
        EXPECT_EQ(c.lines()[0].title, k.title) << k.what << "\n" << describe(c);
        // The name only affects the title. The device key is built from the uid, so it stays the
        // same whichever name was found, even when none was.
        EXPECT_EQ(c.lines()[0].device, "audio:" + uid) << k.what;
    }
}

// A line's id is the number of patches that come before it, not its position. Here the ids run 0,
// then 0 + 5 = 5, then 5 + 5 = 10, then 10 + 11 = 21. Adding a bookkeeping field to a recipe line
// shifts the ids of the lines after it and changes these numbers.
TEST(BackupComparisonModel, IdsJumpByTheEarlierLinesPatches) {
    Recipe a = recipe(1, "Work", {{"audio", partJSON(R"({"a":1})")}, {"windows", partJSON(R"({"gap":1})")}});
    Recipe b = a;
    b.sections["audio"] = partJSON(R"({"a":2})");
    b.sections["windows"] = partJSON(R"({"gap":2})");
    // A change outside the parts, needed to produce the third recipe line. Without it there would
    // be only the two part lines before the clipboard.
    b.symbol = "star";
    auto now = backupWith({{C::recipes, recipeBytes({a})}, {C::clipboard, R"({"enabled":true})"}});
    auto target = backupWith({{C::recipes, recipeBytes({b})}, {C::clipboard, R"({"enabled":false})"}});
    BC c = compareModel(now, target);
    std::vector<std::int64_t> got;
    for (const Line& l : c.lines()) got.push_back(l.id);
    // Two part lines of five patches each (the part and four bookkeeping fields), the details
    // line of eleven (seven details, four bookkeeping), then the clipboard line.
    EXPECT_EQ(got, (std::vector<std::int64_t>{0, 5, 10, 21})) << describe(c);
}

TEST(BackupComparisonModel, RecipesOfANewerFormatOrWithADuplicateIdFailConstruction) {
    auto good = backupWith({{C::recipes, recipeBytes({recipe(1, "Work")})}});
    auto newer = backupWith({{C::recipes, R"({"formatVersion":3,"recipes":[],"appliedSections":{}})"}});
    Recipe r = recipe(1, "Work");
    // Shares uuid(1) with the recipe above. Items are matched between the sides by id, and two
    // with the same id in one file would leave the match ambiguous, so the file is refused.
    Recipe twin = recipe(1, "Twin");
    auto duplicate = backupWith({{C::recipes, recipeBytes({r, twin})}});
    // The newer file is tried on both sides, because a format that can't be read has to stop the
    // comparison whether it is the current state or the point. The problem carries the format
    // number found, 3.
    for (const auto& [now, target] : {std::pair{good, newer}, std::pair{newer, good}}) {
        auto c = BC::make(now, target, {}, kModelLocale);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error(), QuendalBackup::Problem::newer(3));
    }
    auto c = BC::make(good, duplicate, {}, kModelLocale);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), QuendalBackup::Problem::unreadable());
    // Bytes that are not JSON in a compared component fail with the reader's error.
    auto broken = BC::make(backupWith({{C::audio, "{"}}), backupWith({{C::audio, "{}"}}), {}, kModelLocale);
    // A reader failure is reported with the general kind and a message text, unlike the two cases
    // above, which have problems of their own.
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, QuendalBackup::Problem::Kind::other);
    EXPECT_FALSE(broken.error().message.empty());
    // A saved-copies file of the wrong shape fails with the record's error.
    auto shape =
        BC::make(backupWith({{C::presets, R"({"catalog":{"selections":[1]}})"}}), backupWith({}), {}, kModelLocale);
    ASSERT_FALSE(shape);
    EXPECT_EQ(shape.error().kind, QuendalBackup::Problem::Kind::other);
}

// ---- Recipes ----

TEST(BackupComparisonModel, ARecipeNamedLikeAnIdentifierIsTitledFromTheOtherSide) {
    const std::string id = "2C6E5B1A-9D4F-4E2B-8A7C-3F1D0E9B8A76";
    struct Case {
        std::string nowName, targetName, title;
    };
    // The title comes from whichever side has a usable name. When one side has only an identifier
    // and the other an empty name, neither counts and the general word "Recipe" is used.
    const Case cases[] = {
        {"Studio", id, "Studio · Audio"},
        {id, "Studio", "Studio · Audio"},
        {id, "", "Recipe · Audio"},
    };
    for (const Case& k : cases) {
        Recipe a = recipe(1, k.nowName, {{"audio", partJSON(R"({"a":1})")}});
        Recipe b = recipe(1, k.targetName, {{"audio", partJSON(R"({"a":2})")}});
        BC c = compareModel(backupWith({{C::recipes, recipeBytes({a})}}), backupWith({{C::recipes, recipeBytes({b})}}));
        ASSERT_FALSE(c.lines().empty());
        EXPECT_EQ(c.lines()[0].title, k.title) << describe(c);
    }
}

TEST(BackupComparisonModel, APartEqualOnceDecodedGivesNothingAndAChangedPartRestoresItsStoredBytes) {
    // The audio parts differ in spacing, member order and a small fraction: 0.14 against 0.1. The
    // comparison treats these numbers as equal, as the audio test below does with -60.01 and -60,
    // so only the windows part may give a line.
    Recipe a = recipe(
        1, "Work", {{"audio", partJSON(R"({"eq":{"enabled":true},"v":0.14})")}, {"windows", partJSON(R"({"gap":4})")}});
    Recipe b = recipe(
        1, "Work",
        {{"audio", partJSON(R"({ "v" : 0.1, "eq" : { "enabled" : true } })")}, {"windows", partJSON(R"({"gap":8})")}});
    auto now = backupWith({{C::recipes, recipeBytes({a})}});
    auto target = backupWith({{C::recipes, recipeBytes({b})}});
    BC c = compareModel(now, target);
    EXPECT_EQ(shown(c), (std::vector<Shown>{{"Work · Windows", "Gap 4 pt", "Gap 8 pt", std::nullopt}})) << describe(c);
    // Restoring the windows line alone, with a second unpicked line present, carries the
    // point's stored string, not the decoded JSON.
    Recipe other = recipe(2, "Play");
    // The added recipe supplies a line that stays unpicked. With one line in total, picking it
    // would count as picking all of them and would return the point's file whole, without testing
    // the rebuilt one.
    auto target2 = backupWith({{C::recipes, recipeBytes({b, other})}});
    BC c2 = compareModel(now, target2);
    ASSERT_EQ(c2.lines().size(), 2u) << describe(c2);
    QuendalBackup restored = c2.restoring({c2.lines()[0].id}, kModelNow);
    JSONValue file = fileTree(restored, C::recipes);
    const auto& recipes = *file["recipes"]->array();
    // Only "Work" is present: the point's second recipe had its own line, and that line wasn't
    // picked.
    ASSERT_EQ(recipes.size(), 1u);
    EXPECT_EQ(*recipes[0]["sections"]->object()->find("windows"), JSONValue(modelB64(R"({"gap":8})")));
    EXPECT_EQ(*recipes[0]["sections"]->object()->find("audio"),
              JSONValue(modelB64(R"({"eq":{"enabled":true},"v":0.14})")))
        << "the unchanged part keeps the current bytes";
}

TEST(BackupComparisonModel, RemovingTheInUseRecipeIsOneLineThatClearsTheActiveFields) {
    Recipe work = recipe(1, "Work", {{"audio", partJSON("{}")}});
    Recipe play = recipe(2, "Play");
    // The removed recipe is the active one, with an applied part and a change date, so the file
    // holds fields that refer to a recipe about to disappear.
    auto now = backupWith({{C::recipes, recipeBytes({work, play}, 1, {{"audio", partJSON("{}")}}, Date{77})}});
    auto target = backupWith({{C::recipes, recipeBytes({play})}});
    BC c = compareModel(now, target);
    // Losing the active recipe gives no separate "Active recipe" line. The removal line stands for
    // both, so a user can't keep the active mark of a recipe that is gone.
    EXPECT_EQ(shown(c), (std::vector<Shown>{{"Work", "In use", "Removed", std::nullopt}})) << describe(c);
    // Restored alone (a second, unpicked line keeps it from being every line).
    auto target2 = backupWith({{C::recipes, recipeBytes({recipe(2, "Play, renamed")})}});
    BC c2 = compareModel(now, target2);
    ASSERT_EQ(c2.lines().size(), 2u) << describe(c2);
    // One patch removes the recipe and four clear the file's fields, so the next line's id is 5
    // higher.
    EXPECT_EQ(c2.lines()[1].id - c2.lines()[0].id, 5) << "the recipe and its four file fields";
    JSONValue file = fileTree(c2.restoring({c2.lines()[0].id}, kModelNow), C::recipes);
    EXPECT_EQ(file["recipes"]->array()->size(), 1u);
    EXPECT_FALSE(file["activeID"]);
    EXPECT_FALSE(file["changedAt"]);
    EXPECT_FALSE(file["stove"]);
    // The applied parts become an empty object, while activeID and changedAt disappear. The decode
    // below confirms that a file in this state is still a valid recipe file.
    EXPECT_EQ(*file["appliedSections"], JSONValue(support::JSONObject()));
    EXPECT_TRUE(support::decodeJSON<RecipeFile>(support::json::encoded(file, false)));
}

TEST(BackupComparisonModel, ARecipeAddedAndMadeActiveIsOneLine) {
    Recipe play = recipe(2, "Play");
    Recipe work = recipe(1, "Work", {{"audio", partJSON("{}")}});
    auto now = backupWith({{C::recipes, recipeBytes({play})}});
    auto target = backupWith({{C::recipes, recipeBytes({play, work}, 1, {{"audio", partJSON("{}")}}, Date{77})}});
    BC c = compareModel(now, target);
    // As with a removal, the change of active recipe is folded into the recipe's own line. The
    // wording therefore has to say both things, and picking it takes both.
    EXPECT_EQ(shown(c), (std::vector<Shown>{{"Work", "Missing", "Added and made active", std::nullopt}}))
        << describe(c);
}

TEST(BackupComparisonModel, TheActiveRecipesStampsRideOnItsFirstOrPartLine) {
    Recipe a = recipe(1, "Work", {{"audio", partJSON(R"({"a":1})")}, {"windows", partJSON(R"({"gap":1})")}});
    Recipe b = a;
    b.sections["windows"] = partJSON(R"({"gap":2})");
    b.name = "Work, renamed";
    Recipe other = recipe(2, "Play");
    Recipe otherChanged = other;
    otherChanged.symbol = "star";
    // The applied parts and the change date carry 1 on this side and 2 on the other, so the checks
    // below can tell from the values alone which side each field came from.
    auto now = backupWith(
        {{C::recipes, recipeBytes({a, other}, 1, {{"audio", partJSON("1")}, {"windows", partJSON("1")}}, Date{1})}});
    auto target =
        backupWith({{C::recipes, recipeBytes({b, otherChanged}, 1,
                                             {{"audio", partJSON("2")}, {"windows", partJSON("2")}}, Date{2})}});
    BC c = compareModel(now, target);
    // Two lines for the renamed active recipe, one for its windows part and one for its details,
    // and a third for "Play". Recipe "Play" isn't active, so its line can't carry the stamps.
    ASSERT_EQ(c.lines().size(), 3u) << describe(c);
    EXPECT_EQ(c.lines()[0].title, "Work, renamed · Windows");
    EXPECT_EQ(c.lines()[1].title, "Work, renamed · Recipe details");
    EXPECT_EQ(c.lines()[1].now, "Work");
    EXPECT_EQ(c.lines()[1].after, "Work, renamed");
    // A symbol alone has no words.
    EXPECT_EQ(shown(c)[2], (Shown{"Play · Recipe details", "Different recipe settings", "As saved at this point"}));

    // The windows line takes the stamps and the windows entry of "appliedSections"; the
    // audio entry (no line of its own) goes with the recipe's first line, the same one here.
    JSONValue file = fileTree(c.restoring({c.lines()[0].id}, kModelNow), C::recipes);
    EXPECT_EQ(*file["changedAt"], JSONValue(2));
    EXPECT_EQ(*(*file["appliedSections"])["windows"], JSONValue(modelB64("2")));
    EXPECT_EQ(*(*file["appliedSections"])["audio"], JSONValue(modelB64("2")));
    // The details line alone takes neither.
    JSONValue details = fileTree(c.restoring({c.lines()[1].id}, kModelNow), C::recipes);
    // The change date belongs to the windows line, which comes first. With only the details line
    // picked, date and applied parts both stay at the current side's 1, so the recipe isn't marked
    // as applied with settings that weren't restored.
    EXPECT_EQ(*details["changedAt"], JSONValue(1));
    EXPECT_EQ(*(*details["appliedSections"])["windows"], JSONValue(modelB64("1")));
}

TEST(BackupComparisonModel, TheActiveRecipeLine) {
    Recipe work = recipe(1, "Work");
    Recipe play = recipe(2, "Play");
    Recipe unnamed1 = recipe(1, "");
    Recipe unnamed2 = recipe(2, "");
    struct Case {
        const char* what;
        std::string now, target;
        std::vector<Shown> lines;
    };
    // Both sides hold the same recipes in each case, so the one possible difference is which is
    // active. Without usable names the line still has to appear, because the change is real, and
    // general words take the place of the two names.
    const Case cases[] = {
        {"another recipe made active",
         recipeBytes({work, play}, 1),
         recipeBytes({work, play}, 2),
         {{"Active recipe", "Work", "Play"}}},
        {"none active in the point",
         recipeBytes({work, play}, 1),
         recipeBytes({work, play}),
         {{"Active recipe", "Work", "No active recipe"}}},
        {"neither active", recipeBytes({work, play}), recipeBytes({work, play}), {}},
        {"no usable names",
         recipeBytes({unnamed1, unnamed2}, 1),
         recipeBytes({unnamed1, unnamed2}, 2),
         {{"Active recipe", "Different settings", "As saved at this point"}}},
    };
    for (const Case& k : cases) {
        BC c = compareModel(backupWith({{C::recipes, k.now}}), backupWith({{C::recipes, k.target}}));
        EXPECT_EQ(shown(c), k.lines) << k.what << "\n" << describe(c);
    }
    EXPECT_EQ(BC::activeName(nullptr), "No active recipe");
    // The active id X matches no recipe in the list. That is not the same as having no active
    // recipe, so the wording falls back to a general name instead of saying there is none.
    JSONValue missing = tree(R"({"activeID":"X","recipes":[{"id":"Y","name":"Y"}]})");
    EXPECT_EQ(BC::activeName(&missing), "Active recipe");
}

// ---- Audio ----

TEST(BackupComparisonModel, AudioSettingsDeviceByDevice) {
    const char* now = R"({
        "eq":{"profiles":{"uid-a":{"preampDB":0}},"targetUID":"uid-a","enabled":true},
        "knownNames":{"uid-a":"Desk speakers","uid-b":"Headset"},
        "keepAlive":{"uid-a":{"enabled":true,"levelDB":-60.01}},
        "mic":{"sourceUID":"uid-a","enabled":false},
        "mix":{"apps":{"com.example.player":{"volume":0.5}}}})";
    // Two differences from the current side are too small to be shown: the preamp of uid-a goes
    // from 0 to 0.04 and its keep-awake level from -60.01 to -60. The profile of uid-z has no
    // known name on either side.
    const char* target = R"({
        "eq":{"profiles":{"uid-a":{"preampDB":0.04},"uid-b":{"preampDB":-3},"uid-z":{"preampDB":1}},"targetUID":"uid-b",
              "enabled":true},
        "knownNames":{"uid-a":"Desk speakers","uid-b":"USB headset"},
        "keepAlive":{"uid-a":{"enabled":true,"levelDB":-60}},
        "mic":{"sourceUID":"uid-b","enabled":false},
        "mix":{"apps":{"com.example.player":{"volume":0.75}}}})";
    BC c = compareModel(backupWith({{C::audio, now}}), backupWith({{C::audio, target}}));
    // Titles use the point's name, "USB headset", even for the line that reports the renaming. The
    // empty texts in the mixer row are only placeholders that make the count right, as its wording
    // isn't compared.
    const std::vector<Shown> expected = {
        {"USB headset · Equalizer", "Missing", "Added", "audio:uid-b"},
        {"an audio device · Equalizer", "Missing", "Added", "audio:uid-z"},
        {"USB headset · Device name", "Headset", "USB headset", "audio:uid-b"},
        {"System sound · Output device", "Desk speakers", "USB headset", "audio:uid-b"},
        {"Microphone", "Desk speakers", "USB headset", "audio:uid-b"},
        {"App mixer", "", "", std::nullopt},
    };
    ASSERT_EQ(c.lines().size(), expected.size()) << describe(c);
    // Stops one short of the end, so the mixer row is left out here and checked by title and
    // device below.
    for (std::size_t i = 0; i + 1 < expected.size(); ++i)
        EXPECT_EQ(shown(c)[i], expected[i]) << i << "\n" << describe(c);
    EXPECT_EQ(c.lines().back().title, "App mixer");
    EXPECT_FALSE(c.lines().back().device) << "the mixer belongs to no device";
    // Restoring the profile line adds the profile and nothing else.
    JSONValue audio = fileTree(c.restoring({c.lines()[0].id}, kModelNow), C::audio);
    EXPECT_EQ(*(*(*audio["eq"])["profiles"])["uid-b"], tree(R"({"preampDB":-3})"));
    EXPECT_FALSE((*(*audio["eq"])["profiles"])["uid-z"]);
    EXPECT_EQ(*(*audio["eq"])["targetUID"], JSONValue("uid-a"));

    // The output device set to none has no device key.
    BC none = compareModel(backupWith({{C::audio, R"({"eq":{"targetUID":"uid-a"}})"}}),
                           backupWith({{C::audio, R"({"eq":{}})"}}));
    ASSERT_EQ(none.lines().size(), 1u) << describe(none);
    EXPECT_EQ(none.lines()[0].title, "System sound · Output device");
    EXPECT_FALSE(none.lines()[0].device);
}

// ---- Saved copies, remapping, windows, clipboard ----

namespace {

SavedPreset saved(int n, std::string name, std::string json, double date) {
    return SavedPreset{uuid(n), std::move(name), Date{date}, Data(std::move(json))};
}

std::string presetBytes(const PresetFile& f) { return *support::encodeJSON(f, {.pretty = true}); }

} // namespace

TEST(BackupComparisonModel, SavedCopiesOverridesAndSelections) {
    PresetFile now;
    now.catalog.yours["audio.eq"] = {saved(1, "Warm", R"({"preampDB":1})", 10),
                                     saved(2, "Bright", R"({"preampDB":2})", 10)};
    now.catalog.overrides["audio.eq"]["Bass boost"] = PresetCatalog::Override{"Deeper", Data(std::string("{}")), false};
    now.catalog.selections[PresetLocation("audio.mic", "uid-mic")] = PresetID::factory("Vocal");
    now.catalog.selections[PresetLocation("audio.eq")] = PresetID::personal(uuid(1));
    // Starts as a full copy, so just the edits listed below can produce lines. The selection for
    // "audio.eq" isn't touched and must not show up.
    PresetFile target = now;
    target.catalog.yours["audio.eq"][0].date = Date{99};              // saved again unchanged
    target.catalog.yours["audio.eq"][1].name = "Brighter";            // renamed
    target.catalog.overrides["audio.eq"]["Bass boost"].hidden = true; // a built-in hidden
    target.catalog.overrides["audio.eq"]["custom-id"] = PresetCatalog::Override{std::nullopt, std::nullopt, true};
    target.catalog.selections[PresetLocation("audio.mic", "uid-mic")] = PresetID::factory("Flat");
    BC c = compareModel(backupWith({{C::presets, presetBytes(now)}}), backupWith({{C::presets, presetBytes(target)}}));
    std::vector<std::string> titles;
    for (const Line& l : c.lines()) titles.push_back(l.title);
    // Five edits give four lines. Saving a copy again with the same content changes only its date,
    // from 10 to 99, which doesn't count as a difference. The override stored under "custom-id"
    // has no title of its own, so its line names the place instead.
    EXPECT_EQ(titles, (std::vector<std::string>{"Preset “Brighter” · System sound", "Built-in preset · Bass boost",
                                                "Built-in preset · System sound", "Microphone · Preset in use"}))
        << describe(c);
    ASSERT_EQ(c.lines().size(), 4u);
    EXPECT_EQ(c.lines()[3].now, "Vocal");
    EXPECT_EQ(c.lines()[3].after, "Flat");
    // A selection made for one device carries that device's key. The copies and overrides above
    // belong to a kind of control, not to a device, and have none.
    EXPECT_EQ(c.lines()[3].device, "audio:uid-mic");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(c.lines()[i].device);
}

TEST(BackupComparisonModel, RulesMovedOrAddedAndTheDefaultsVersion) {
    std::ifstream in(std::string(QUENDAL_FIXTURES) + "/comparison/input.json", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    JSONValue input = tree(bytes.str());
    const auto& rules = *input["rules"]->array();
    ASSERT_EQ(rules.size(), 3u);
    // The numbers in order are positions in the fixture's rule list, which the assertion above
    // fixes at three rules. Position 1 is the Forward rule and position 2 the middle click. Each
    // document starts from the same file, so the sides differ only in the rules, the version and
    // the wheel setting.
    auto with = [&](std::vector<int> order, int defaultsVersion, bool invert = false) {
        JSONValue doc = input;
        doc.object()->set("invertMouseWheel", invert);
        support::JSONArray list;
        for (int i : order) list.push_back(rules[static_cast<std::size_t>(i)]);
        doc.object()->set("rules", JSONValue(std::move(list)));
        doc.object()->set("defaultsVersion", defaultsVersion);
        return backupWith({{C::input, support::json::encoded(doc, true)}});
    };
    struct Case {
        const char* what;
        std::vector<int> now, target;
        int version;
        std::vector<std::string> titles;
    };
    // A changed order alone gives one line for the whole list, while an added or removed rule
    // gives a line under its own name. A different defaults version gives no line at all, since
    // the user has nothing to decide about it.
    const Case cases[] = {
        {"moved", {0, 1, 2}, {1, 0, 2}, 3, {"Remapping · Rules"}},
        {"added at the end", {0, 1}, {0, 1, 2}, 3, {"Remapping · Middle click"}},
        {"removed", {0, 1, 2}, {0, 2}, 3, {"Remapping · Forward button → Forward"}},
        {"the defaults version alone", {0, 1, 2}, {0, 1, 2}, 9, {}},
    };
    for (const Case& k : cases) {
        BC c = compareModel(with(k.now, 3), with(k.target, k.version));
        std::vector<std::string> titles;
        for (const Line& l : c.lines()) titles.push_back(l.title);
        EXPECT_EQ(titles, k.titles) << k.what << "\n" << describe(c);
    }
    // Restoring a removal takes the rule out; restoring an addition puts it after the current
    // ones. (A second line, left unpicked, keeps it from being every line.)
    BC removed = compareModel(with({0, 1, 2}, 3), with({0, 2}, 4, true));
    ASSERT_EQ(removed.lines().size(), 2u) << describe(removed);
    // The id 999 belongs to no line and has to be ignored. It must not count towards the number of
    // lines either, or this pick of one line out of two would be taken for a pick of every line.
    JSONValue out = fileTree(removed.restoring({removed.lines()[1].id, 999}, kModelNow), C::input);
    EXPECT_EQ(out["rules"]->array()->size(), 2u);
    // The point has version 4, but the current 3 stays, because a version without a line of its
    // own may not slip in with a rule.
    EXPECT_EQ(*out["defaultsVersion"], JSONValue(3)) << "only the picked line is restored";
    EXPECT_EQ(*out["invertMouseWheel"], JSONValue(false));
    // The current order is 2, 0, so the restored rule belongs at the end, at index 2. An
    // implementation that sorted the list by the fixture's order would put it elsewhere.
    BC added = compareModel(with({2, 0}, 3), with({2, 0, 1}, 4, true));
    ASSERT_EQ(added.lines().size(), 2u) << describe(added);
    JSONValue grown = fileTree(added.restoring({added.lines()[1].id, 999}, kModelNow), C::input);
    ASSERT_EQ(grown["rules"]->array()->size(), 3u);
    EXPECT_EQ(*(*grown["rules"]->array())[2]["name"], JSONValue("Forward button → Forward"));
}

// ---- Restoring picked lines ----

TEST(BackupComparisonModel, ManyItemsOfOneListRestoredAtOnce) {
    // Builds a remapping file from short ids. Id and name are derived from the same letter, so
    // each rule's line can be recognised by its title, such as "Remapping · Rule F".
    auto rules = [](std::vector<std::string> ids, bool invert) {
        std::string out = R"({"invertMouseWheel":)" + std::string(invert ? "true" : "false") + R"(,"rules":[)";
        for (std::size_t i = 0; i < ids.size(); ++i)
            out += std::string(i ? "," : "") + R"({"id":")" + ids[i] + R"(","name":"Rule )" + ids[i] + R"("})";
        return backupWith({{C::input, out + "]}"}});
    };
    // From A B C D E to A C E F G is two removals and two additions, and the wheel setting makes
    // the fifth line. The rules that stay are interleaved with those that go, so removing one by
    // position would shift the others and hit the wrong rule.
    BC c = compareModel(rules({"A", "B", "C", "D", "E"}, false), rules({"A", "C", "E", "F", "G"}, true));
    ASSERT_EQ(c.lines().size(), 5u) << describe(c);
    std::set<std::int64_t> picked;
    for (const Line& l : c.lines())
        if (l.title.starts_with("Remapping · Rule ")) picked.insert(l.id);
    ASSERT_EQ(picked.size(), 4u) << "B and D removed, F and G added";
    QuendalBackup restored = c.restoring(picked, kModelNow);
    // Picked changes to one list must give the same files as the probe's plainly does for the same
    // pick. This check matters when the way restoring() handles several items of a list is
    // changed.
    EXPECT_EQ(restored.files, BackupComparisonProbe::plainly(c, picked, kModelNow).files);
    JSONValue input = fileTree(restored, C::input);
    std::vector<std::string> order;
    for (const JSONValue& rule : *input["rules"]->array()) order.push_back(*rule["id"]->string());
    EXPECT_EQ(order, (std::vector<std::string>{"A", "C", "E", "F", "G"}));
    // The one line not picked, so the current value stays, although the list in the same file was
    // changed.
    EXPECT_EQ(*input["invertMouseWheel"], JSONValue(false));
    // Each alone, and the removals without the additions.
    for (const Line& l : c.lines())
        EXPECT_EQ(c.restoring({l.id}, kModelNow).files, BackupComparisonProbe::plainly(c, {l.id}, kModelNow).files)
            << l.title;
}

TEST(BackupComparisonModel, AllOrNoLinesPicked) {
    // The two backups hold different sets of files on purpose: the draft and the clipboard exist
    // only now, the remapping settings only in the point. A full restore has to drop the first two
    // and add the last.
    auto now = backupWith(
        {{C::audio, R"({"eq":{"enabled":true}})"}, {C::clipboard, R"({"enabled":true})"}, {C::saveDraft, "null"}});
    auto target = backupWith({{C::audio, R"({"eq":{"enabled":false},"mix":{}})"}, {C::input, R"({"enabled":false})"}});
    BC c = compareModel(now, target);
    ASSERT_GE(c.lines().size(), 3u) << describe(c);
    QuendalBackup all = c.restoring(ids(c), kModelNow);
    EXPECT_EQ(all.files, target.files) << "the point's bytes, and no file it lacks";
    EXPECT_EQ(all.appVersion, now.appVersion);
    // With nothing picked, or only ids that match no line, the current files come back unchanged.
    EXPECT_EQ(c.restoring({}, kModelNow).files, now.files);
    EXPECT_EQ(c.restoring({-1, 12345}, kModelNow).files, now.files);
    // Asking twice gives the same files: the comparison is not changed by restoring.
    std::set<std::int64_t> one{c.lines()[0].id};
    EXPECT_EQ(c.restoring(one, kModelNow).files, c.restoring(one, kModelNow).files);
}

TEST(BackupComparisonModel, OneSavedCopyLineRewritesOnlyThePresetsFile) {
    PresetFile now;
    now.catalog.yours["audio.eq"] = {saved(1, "Warm", R"({"preampDB":1})", 10)};
    now.catalog.selections[PresetLocation("audio.eq")] = PresetID::personal(uuid(1));
    now.catalog.selections[PresetLocation("audio.mic", "uid-mic")] = PresetID::factory("Vocal");
    PresetFile target = now;
    target.catalog.yours["audio.eq"][0].data = Data(std::string(R"({"preampDB":4})"));
    target.catalog.yours["audio.eq"].push_back(saved(2, "Cool", R"({"preampDB":-4})", 11));
    auto current = backupWith(
        {{C::presets, presetBytes(now)}, {C::audio, R"({"eq":{"enabled":true}})"}, {C::windows, R"({"gap":3})"}});
    auto point = backupWith(
        {{C::presets, presetBytes(target)}, {C::audio, R"({"eq":{"enabled":false}})"}, {C::windows, R"({"gap":3})"}});
    BC c = compareModel(current, point);
    const Line* warm = lineTitled(c, "Preset “Warm” · System sound");
    ASSERT_TRUE(warm) << describe(c);
    // Only the changed copy is picked. The point also has a new copy, "Cool", and other audio
    // settings, and these are the things that must not come along.
    QuendalBackup restored = c.restoring({warm->id}, kModelNow);
    for (C other : {C::audio, C::windows}) EXPECT_EQ(restored[other], current[other]) << QuendalBackup::rawValue(other);
    std::string bytes = restored[C::presets]->bytes;
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << "compact";
    // This works because no name in the current catalog contains a space, and "Warm" and "Vocal"
    // must stay that way. A name of two words would put a space into even the most compact file.
    EXPECT_EQ(bytes.find(' '), std::string::npos) << "compact";
    JSONValue doc = tree(bytes);
    const auto& selections = *(*doc["catalog"])["selections"]->array();
    // Selections are stored as a flat list in which each location is followed by its selection, so
    // two entries take 2 x 2 = 4 places. A rebuild that wrote pairs or an object instead could not
    // be read back, which the decode below checks as well.
    ASSERT_EQ(selections.size(), 4u) << "flat: location, selection, location, selection";
    EXPECT_TRUE(selections[0]["control"]);
    EXPECT_TRUE(selections[1]["personal"] || selections[1]["factory"]);
    auto file = support::decodeJSON<PresetFile>(bytes);
    ASSERT_TRUE(file) << file.error().describe();
    EXPECT_EQ(file->catalog.selections, now.catalog.selections);
    ASSERT_EQ(file->catalog.yours["audio.eq"].size(), 1u) << "the added copy was not picked";
    EXPECT_EQ(file->catalog.yours["audio.eq"][0].data, target.catalog.yours["audio.eq"][0].data);
}

TEST(BackupComparisonModel, TheActiveRecipeLineTakesTheDraftAndThePendingEdit) {
    Recipe work = recipe(1, "Work");
    Recipe play = recipe(2, "Play");
    Recipe other = recipe(3, "Other");
    Recipe otherRenamed = recipe(3, "Other, renamed");
    PresetFile nowPresets;
    PresetFile targetPresets;
    // An edit not yet finished, involving the same two recipes as the change of active recipe. It
    // exists only in the point, so its presence after restoring shows that it was taken along.
    targetPresets.pending = PresetFile::Pending{PresetCatalog{}, PresetRecipeEdit{work, play}};
    const std::string draft = R"({"recipeID":")" + uuid(2).string() + R"(","baseline":{},"landOnEdit":false})";
    auto now = backupWith({{C::recipes, recipeBytes({work, play, other}, 1)},
                           {C::presets, presetBytes(nowPresets)},
                           {C::saveDraft, R"({"baseline":{},"landOnEdit":true})"}});
    auto target = backupWith({{C::recipes, recipeBytes({work, play, otherRenamed}, 2)},
                              {C::presets, presetBytes(targetPresets)},
                              {C::saveDraft, draft}});
    BC c = compareModel(now, target);
    const Line* active = lineTitled(c, "Active recipe");
    ASSERT_TRUE(active) << describe(c);
    // One line for the renamed recipe "Other" and one for the active recipe. The draft and the
    // pending edit depend on which recipe is active, so restoring them separately could leave them
    // referring to the wrong one.
    ASSERT_EQ(c.lines().size(), 2u) << "the draft and the pending edit have no lines: " << describe(c);
    QuendalBackup restored = c.restoring({active->id}, kModelNow);
    EXPECT_EQ(fileTree(restored, C::saveDraft), tree(draft));
    EXPECT_TRUE(fileTree(restored, C::presets)["pending"]);
    EXPECT_EQ(*fileTree(restored, C::recipes)["activeID"], JSONValue(uuid(2).string()));
    // Not picking it leaves both as they are.
    QuendalBackup rest = c.restoring({c.lines()[0].id}, kModelNow);
    EXPECT_EQ(rest[C::saveDraft], now[C::saveDraft]);
    EXPECT_EQ(rest[C::presets], now[C::presets]);

    // A point without a draft: picking the line drops the current one.
    auto bare = target;
    bare.files.erase("saveDraft");
    BC dropping = compareModel(now, bare);
    const Line* line = lineTitled(dropping, "Active recipe");
    ASSERT_TRUE(line);
    QuendalBackup dropped = dropping.restoring({line->id}, kModelNow);
    // An absent draft is restored as no file at all, while the recipes file is still written.
    EXPECT_FALSE(dropped[C::saveDraft]);
    EXPECT_TRUE(dropped[C::recipes]);
}

TEST(BackupComparisonModel, PickedLinesOfComponentsTheCurrentSettingsLack) {
    // A display preset picked with no presets file now: a file of version 1 with that preset.
    const char* presets =
        R"({"version":1,"presets":[{"id":"P1","name":"Evening","identity":{"vendor":1,"model":2,"serial":3}},
                                                     {"id":"P2","name":"Day","identity":{"vendor":1,"model":2,"serial":3}}]})";
    BC display = compareModel(backupWith({}), backupWith({{C::displayPresets, presets}}));
    ASSERT_EQ(display.lines().size(), 2u);
    // Picks the second preset only. As the current side has no file to change, one has to be
    // created, with its version number and with "Day" but without "Evening".
    JSONValue file = fileTree(display.restoring({display.lines()[1].id}, kModelNow), C::displayPresets);
    EXPECT_EQ(
        file,
        tree(R"({"version":1,"presets":[{"id":"P2","name":"Day","identity":{"vendor":1,"model":2,"serial":3}}]})"));

    // A clipboard line against a point without clipboard settings writes the defaults.
    auto now = backupWith({{C::clipboard, R"({"enabled":false,"maxItems":50})"}, {C::windows, R"({"gap":5})"}});
    // The point has no clipboard file but a different window gap. The gap's line stays unpicked,
    // because picking every line would remove the clipboard file instead of writing the defaults
    // into it.
    BC clip = compareModel(now, backupWith({{C::windows, R"({"gap":6})"}}));
    const Line* line = lineTitled(clip, "Clipboard settings");
    ASSERT_TRUE(line) << describe(clip);
    EXPECT_EQ(line->now, "Off") << "worded against the defaults";
    EXPECT_EQ(line->after, "On");
    JSONValue written = fileTree(clip.restoring({line->id}, kModelNow), C::clipboard);
    // Compared as parsed values, so spacing doesn't matter. The current maxItems of 50 isn't kept
    // beside the restored switch: the single clipboard line covers the settings as a whole.
    EXPECT_EQ(written, tree(BC::standardDefaults().at(C::clipboard).view()));
}

// ---- Hostile input ----

TEST(BackupComparisonModel, HostileComponentsGiveLinesOrTheProblemNeverACrash) {
    // Builds one level fewer than the reader's limit. Wrapping it in an object adds one level and
    // reaches the limit exactly, which must still be accepted; the two extra brackets of tooDeep
    // go one past it and must be refused.
    std::string deep;
    for (int i = 0; i < support::kMaxJSONDepth - 1; ++i) deep += "[";
    for (int i = 0; i < support::kMaxJSONDepth - 1; ++i) deep += "]";
    std::string deepObject = R"({"mix":)" + deep + "}";
    std::string tooDeep = "[[" + deep + "]]";
    // 1 << 20 is 1,048,576 characters without a space or any other break, long enough that a title
    // containing it is easy to detect by its size.
    std::string longName(1 << 20, 'a');
    std::string named = R"({"knownNames":{"uid":")" + longName + R"("},"eq":{"profiles":{"uid":{"preampDB":1}}}})";
    struct Case {
        const char* what;
        C component;
        std::string now, target;
        bool builds;
        bool lines;
    };
    // builds says whether BC::make succeeds and lines whether any line results. The two are
    // separate because input of the wrong shape can be accepted and still show nothing, as with
    // the display file that is a list and the draft that is a number.
    const Case cases[] = {
        {"nested to the reader's limit", C::audio, deepObject, "{}", true, true},
        {"nested past the reader's limit", C::windows, tooDeep, "{}", false, false},
        {"a megabyte identifier-like name", C::audio, named, R"({"eq":{"profiles":{"uid":{"preampDB":2}}}})", true,
         true},
        {"a list where an object belongs", C::audio, "[1,2]", R"({"eq":[],"mic":{"sourceUID":7}})", true, true},
        {"a list as the windows document", C::windows, "[]", R"({"gap":2})", true, true},
        // Members of the wrong kind are absent: no items on either side, so nothing to show.
        {"a list as the display file", C::displayPresets, R"({"presets":{"a":1}})", R"([{"id":1}])", true, false},
        {"a scalar draft", C::saveDraft, "3", "null", true, false},
        {"rules that are not a list", C::input, R"({"rules":{"id":"x"}})", R"({"rules":[{"id":"x"},7]})", true, true},
    };
    for (const Case& k : cases) {
        auto now = backupWith({{k.component, k.now}});
        auto target = backupWith({{k.component, k.target}});
        auto c = BC::make(now, target, BC::standardDefaults(), kModelLocale);
        ASSERT_EQ(c.has_value(), k.builds) << k.what;
        if (!c) {
            EXPECT_EQ(c.error().kind, QuendalBackup::Problem::Kind::other) << k.what;
            // A refused comparison has nothing further to check, and the code below dereferences
            // c.
            continue;
        }
        EXPECT_EQ(c->lines().empty(), !k.lines) << k.what << "\n" << describe(*c);
        for (const Line& l : c->lines()) {
            EXPECT_LT(l.title.size(), 1000u) << k.what << ": an identifier is never a name";
            QuendalBackup one = c->restoring({l.id}, kModelNow);
            // Each line is restored alone and the result encoded, so a change applied inside a
            // document of the wrong shape is exercised too, not just the building of the lines.
            EXPECT_TRUE(one.encoded()) << k.what;
        }
        // When there are no lines, ids() is empty and the pick counts as nothing picked, so the
        // current files come back even where the bytes differ: the draft stays 3 and doesn't
        // become null.
        if (k.lines) EXPECT_EQ(c->restoring(ids(*c), kModelNow).files, target.files) << k.what;
        else EXPECT_EQ(c->restoring(ids(*c), kModelNow).files, now.files) << k.what;
    }
}

// ---- replacing ----

TEST(BackupComparisonModel, ReplacingAtAPath) {
    using S = BC::Step;
    const std::vector<std::string> byID{"id"};
    // Computes the key under which a list item is found, from the fields named in byID. The steps
    // below get the same field list, because the key of each item in the list has to be computed
    // in the same way for the two to match.
    auto key = [&](const JSONValue& item) { return BC::matchKey(item, byID); };
    JSONValue a = tree(R"({"id":"a","v":1})");
    JSONValue c = tree(R"({"id":"c","v":3})");
    struct Case {
        const char* what;
        const char* value;
        std::vector<S> path;
        const char* replacement;
        const char* expected;
    };
    // A null value stands for a document that doesn't exist and a null replacement for removal.
    // Missing objects are created on the way, a value of the wrong kind is replaced by the object
    // or list the step needs, an unmatched item is appended, and removing one that isn't there
    // changes nothing.
    const Case cases[] = {
        {"whole document", R"({"x":1})", {}, "[]", "[]"},
        {"whole document removed", R"({"x":1})", {}, nullptr, nullptr},
        {"a member set", R"({"x":1})", {S::key("y")}, "2", R"({"x":1,"y":2})"},
        {"a member removed", R"({"x":1,"y":2})", {S::key("y")}, nullptr, R"({"x":1})"},
        {"objects made on the way", nullptr, {S::key("a"), S::key("b")}, "true", R"({"a":{"b":true}})"},
        {"a scalar on the way", R"({"a":5})", {S::key("a"), S::key("b")}, "1", R"({"a":{"b":1}})"},
        {"an item replaced",
         R"([{"id":"a","v":0},{"id":"b"}])",
         {S::item(key(a), byID)},
         R"({"id":"a","v":1})",
         R"([{"id":"a","v":1},{"id":"b"}])"},
        {"an item appended",
         R"([{"id":"a"}])",
         {S::item(key(c), byID)},
         R"({"id":"c","v":3})",
         R"([{"id":"a"},{"id":"c","v":3}])"},
        {"an item removed", R"([{"id":"a"},{"id":"b"}])", {S::item(key(a), byID)}, nullptr, R"([{"id":"b"}])"},
        {"a missing item removed", R"([{"id":"b"}])", {S::item(key(a), byID)}, nullptr, R"([{"id":"b"}])"},
        {"a list made of an object", R"({"k":1})", {S::item(key(c), byID)}, R"({"id":"c"})", R"([{"id":"c"}])"},
        {"inside an item", R"([{"id":"a","v":0}])", {S::item(key(a), byID), S::key("v")}, "9", R"([{"id":"a","v":9}])"},
    };
    for (const Case& k : cases) {
        // The null check is needed before parsing, as tree() takes a string_view and can't be
        // given a null pointer. It also keeps an absent document apart from one that holds the
        // JSON value null.
        auto value = k.value ? std::optional<JSONValue>(tree(k.value)) : std::nullopt;
        auto replacement = k.replacement ? std::optional<JSONValue>(tree(k.replacement)) : std::nullopt;
        auto got = BC::replacing(value, k.path, replacement);
        auto expected = k.expected ? std::optional<JSONValue>(tree(k.expected)) : std::nullopt;
        // Compares the optionals themselves, so absent equals only absent. The encoded text is
        // just for the failure message.
        EXPECT_EQ(got, expected) << k.what << ": " << (got ? support::json::encoded(*got, false) : "<absent>");
    }
}
