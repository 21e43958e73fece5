// The saved-copy catalog as a value: menus of one location, saving, records and restoring,
// built-ins hidden and restored, deleting and the selections it drops; and presets.json's form,
// the older form, and the files that must not read.

#include "QuendalKit/Recipes/PresetCatalog.h"

#include <gtest/gtest.h>

using namespace quendalkit;

namespace {

// Dates are plain seconds, so small round numbers are enough. A test that must see a date change
// passes a second value, such as Date{2000}, beside this one.
const Date kNow{1000};
const RecipeWording::Locale kLocale{"en_US"};

Data blob(std::string s) { return Data(std::move(s)); }

// The default data is for tests that look at names, ids or selections alone. Pass data wherever
// two copies must be told apart.
SavedPreset preset(std::string name, std::string data = "{}") {
    return SavedPreset::make(std::move(name), blob(std::move(data)), Date{10});
}

std::vector<std::string> names(const std::vector<PresetEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

// The first field is the id that overrides and factory selections are keyed by; the second is the
// shown name. Renaming a built-in through an override therefore leaves its id, and any selection
// of it, as it was.
const std::vector<FactoryPreset> kFactory{
    {"flat", "Flat", blob("F")}, {"voice", "Voice", blob("V")}, {"bass", "Bass boost", blob("B")}};

// groups takes its comparison from the caller, and this one makes a single differing byte count as
// an edit.
bool equalBytes(const Data& a, const Data& b) { return a == b; }

} // namespace

TEST(PresetCatalog, GroupsSortYoursByNameAndSplitBuiltIns) {
    PresetCatalog c;
    auto warm = preset("warm", "W1");
    auto bright = preset("Bright");
    auto warm2 = preset("Warm", "W2");
    auto desk10 = preset("Desk 10");
    auto desk2 = preset("Desk 2");
    // The stored order is scrambled on purpose: "warm" stands before "Warm" so that the tie shows,
    // and "Desk 10" before "Desk 2" so that sorting digit by digit would fail.
    c.yours["audio.eq"] = {warm, bright, warm2, desk10, desk2};
    // The override fields are name, data and hidden. The three overrides cover a rename alone, new
    // data on a hidden built-in, and an override that holds nothing.
    c.overrides["audio.eq"]["voice"] = {std::string("Podcast"), std::nullopt, false};
    c.overrides["audio.eq"]["bass"] = {std::nullopt, blob("B2"), true};
    c.overrides["audio.eq"]["flat"] = {std::nullopt, std::nullopt, false};

    auto g = c.groups(PresetLocation("audio.eq"), kFactory, std::nullopt, equalBytes, kLocale);
    // Letter case ignored and equal names keep their stored order; numbers by value.
    EXPECT_EQ(names(g.yours), (std::vector<std::string>{"Bright", "Desk 2", "Desk 10", "warm", "Warm"}));
    // "Podcast" takes the place of "Voice" because an override's name wins, and the hidden bass
    // entry moves to the hidden group instead of being lost.
    EXPECT_EQ(names(g.builtIn), (std::vector<std::string>{"Flat", "Podcast"}));
    EXPECT_FALSE(g.builtIn[0].changed) << "an override with neither name nor data changes nothing";
    EXPECT_TRUE(g.builtIn[1].changed);
    // Each field falls back on its own: the renamed entry still carries the factory data "V",
    // while the hidden one below has its override's data "B2" under the factory name.
    EXPECT_EQ(g.builtIn[1].data, blob("V"));
    ASSERT_EQ(g.hidden.size(), 1u);
    EXPECT_EQ(g.hidden[0].data, blob("B2"));
    EXPECT_EQ(g.hidden[0].name, "Bass boost");
    EXPECT_FALSE(g.inUse);
    EXPECT_EQ(g.selectableYours(), g.yours);

    // A control with no saved copies and no factory list gives empty groups, so nothing stored
    // under "audio.eq" leaks into it.
    auto other = c.groups(PresetLocation("windows"), {}, std::nullopt, equalBytes, kLocale);
    EXPECT_TRUE(other.yours.empty() && other.builtIn.empty() && other.hidden.empty());
}

TEST(PresetCatalog, InUseAndEditedFollowTheSelectionAtTheFullLocation) {
    PresetCatalog c;
    auto warm = preset("Warm", "W");
    c.yours["audio.eq"] = {warm};
    PresetLocation speakers("audio.eq", "speakers"), headset("audio.eq", "headset");
    c.selections[speakers] = PresetID::personal(warm.id);
    c.selections[headset] = PresetID::factory("bass");
    // The hidden flag is written straight into the overrides. Going through setHidden would drop
    // the headset's selection, and the last two checks need that selection to be there still.
    c.overrides["audio.eq"]["bass"] = {std::nullopt, std::nullopt, true};

    // The live data "W" equals the selected copy's data, so the copy is in use and not edited.
    // With "X" below, the same selection reports an edit.
    auto g = c.groups(speakers, kFactory, blob("W"), equalBytes, kLocale);
    ASSERT_TRUE(g.inUse);
    EXPECT_EQ(g.inUse->name, "Warm");
    EXPECT_FALSE(g.edited);
    // The selectable lists leave out the entry in use. Warm is the one saved copy, so nothing
    // remains; of three built-ins, the hidden one drops out and two remain.
    EXPECT_TRUE(g.selectableYours().empty());
    EXPECT_EQ(g.selectableBuiltIn().size(), 2u);

    EXPECT_TRUE(c.groups(speakers, kFactory, blob("X"), equalBytes, kLocale).edited);
    EXPECT_FALSE(c.groups(speakers, kFactory, std::nullopt, equalBytes, kLocale).edited)
        << "no live data: never edited";
    EXPECT_FALSE(c.groups(PresetLocation("audio.eq"), kFactory, blob("X"), equalBytes, kLocale).inUse)
        << "a location without a device is a location of its own";

    auto hidden = c.groups(headset, kFactory, std::nullopt, equalBytes, kLocale);
    EXPECT_FALSE(hidden.inUse) << "a hidden built-in is never in use";
    EXPECT_TRUE(c.selections.contains(headset)) << "the selection itself stays stored";
}

TEST(PresetCatalog, SaveReplacesOnlyTheExactName) {
    PresetCatalog c;
    auto first = c.save("Warm", blob("1"), "audio.eq", false, kNow);
    // The fourth argument asks to replace a same-named copy. Here it is true, yet "warm" finds no
    // exact match and is added as a second entry.
    auto again = c.save("warm", blob("2"), "audio.eq", true, kNow);
    EXPECT_NE(again.id, first.id) << "another letter case is another name";
    ASSERT_EQ(c.yours["audio.eq"].size(), 2u);

    // Replacing keeps the id and the place in the list, so selections that point at the copy stay
    // valid; the data and date are the new ones.
    auto replaced = c.save("Warm", blob("3"), "audio.eq", true, Date{2000});
    EXPECT_EQ(replaced.id, first.id);
    EXPECT_EQ(c.yours["audio.eq"][0], replaced);
    EXPECT_EQ(c.yours["audio.eq"][0].date, Date{2000});
    EXPECT_EQ(c.yours["audio.eq"][1].data, blob("2"));

    // "é" as one code point and as e + combining accent are the same name.
    c.save("Café", blob("4"), "audio.eq", false, kNow);
    // Had the two spellings counted as different names, this save would add a fourth entry. The
    // count stays at three and the third entry takes the data "5".
    c.save("Cafe\u0301", blob("5"), "audio.eq", true, kNow);
    ASSERT_EQ(c.yours["audio.eq"].size(), 3u);
    EXPECT_EQ(c.yours["audio.eq"][2].data, blob("5"));

    c.save("Warm", blob("6"), "audio.eq", false, kNow);
    EXPECT_EQ(c.yours["audio.eq"].size(), 4u) << "without replacing, a same-named copy is added";
}

TEST(PresetCatalog, RecordsAndRestores) {
    PresetCatalog c;
    auto warm = preset("Warm", "W");
    c.yours["audio.eq"] = {warm};
    auto id = PresetID::personal(warm.id);

    // A record is a snapshot of one preset, taken before a change, that restore can later write
    // back.
    auto before = c.record(id, "audio.eq");
    ASSERT_TRUE(before);
    c.yours["audio.eq"][0].data = blob("changed");
    c.restore(*before, id, "audio.eq");
    EXPECT_EQ(c.yours["audio.eq"][0], warm);

    EXPECT_FALSE(c.record(PresetID::personal(UUID::random()), "audio.eq"));
    c.remove(warm.id, "audio.eq");
    // Restoring looks for the id among the stored copies and does nothing when it is gone, so
    // undoing an old change cannot undo a later deletion.
    c.restore(*before, id, "audio.eq");
    EXPECT_TRUE(c.yours["audio.eq"].empty()) << "a deleted preset is not brought back";

    auto flat = PresetID::factory("flat");
    // With no override stored, the record notes that absence. Restoring it erases whatever
    // override was added since, which is how a first rename is taken back.
    auto none = c.record(flat, "audio.eq");
    ASSERT_TRUE(none) << "a built-in always has a record";
    c.overrides["audio.eq"]["flat"] = {std::string("Mine"), std::nullopt, false};
    auto named = c.record(flat, "audio.eq");
    c.restore(*none, flat, "audio.eq");
    EXPECT_FALSE(c.overrides["audio.eq"].contains("flat"));
    EXPECT_TRUE(c.overrides.contains("audio.eq")) << "the emptied inner map stays";
    c.restore(*named, flat, "audio.eq");
    EXPECT_EQ(c.overrides["audio.eq"]["flat"].name, "Mine");

    // The whole catalog is copied so that the comparison catches a stray change anywhere, not just
    // in the list the mismatched restore was aimed at.
    PresetCatalog untouched = c;
    c.restore(*named, id, "audio.eq");
    EXPECT_EQ(c, untouched) << "a built-in's record does not restore a saved preset";
}

TEST(PresetCatalog, HidingRestoringAndDeletingDropTheirSelections) {
    PresetCatalog c;
    auto warm = preset("Warm");
    c.yours["audio.eq"] = {warm};
    // The same preset id is stored under two controls, so the removal below must match the control
    // as well as the id.
    c.yours["audio.mic"] = {warm};
    c.selections[PresetLocation("audio.eq", "a")] = PresetID::personal(warm.id);
    c.selections[PresetLocation("audio.eq", "b")] = PresetID::personal(warm.id);
    c.selections[PresetLocation("audio.mic")] = PresetID::personal(warm.id);
    c.selections[PresetLocation("audio.eq", "c")] = PresetID::factory("voice");

    c.remove(warm.id, "audio.eq");
    EXPECT_TRUE(c.yours["audio.eq"].empty());
    // Of four selections, devices "a" and "b" pointed at the removed copy under "audio.eq". The
    // one under "audio.mic" and the built-in selected at "c" remain.
    EXPECT_EQ(c.selections.size(), 2u) << "both devices' selections go; the other control's stays";
    EXPECT_TRUE(c.selections.contains(PresetLocation("audio.mic")));

    c.overrides["audio.eq"]["voice"] = {std::string("Podcast"), blob("P"), false};
    c.setHidden(true, "voice", "audio.eq");
    // Hiding sets the flag alone. The name and data stay, so showing the built-in again would
    // bring the user's version back.
    EXPECT_EQ(c.overrides["audio.eq"]["voice"], (PresetCatalog::Override{std::string("Podcast"), blob("P"), true}));
    EXPECT_FALSE(c.selections.contains(PresetLocation("audio.eq", "c")));

    c.restoreFactory("voice", "audio.eq");
    EXPECT_EQ(c.overrides["audio.eq"]["voice"], (PresetCatalog::Override{std::nullopt, std::nullopt, true}))
        << "a hidden built-in stays hidden but loses the user's changes";
    c.setHidden(false, "voice", "audio.eq");
    // Once the built-in is visible, an override without name or data has nothing left to say, so
    // the entry is erased rather than kept empty.
    c.restoreFactory("voice", "audio.eq");
    EXPECT_FALSE(c.overrides["audio.eq"].contains("voice"));
}

// ---------------------------------------------------------------- presets.json

TEST(PresetFile, RoundTripsEveryField) {
    PresetFile file;
    // The id is parsed from lower case while the encoded text is checked for upper case, so the
    // test shows that the encoder sets the case.
    auto warm =
        SavedPreset{*UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), "Warm", Date{123.5}, blob("{\"g\":1}")};
    file.catalog.yours["audio.eq"] = {warm};
    file.catalog.overrides["audio.eq"]["flat"] = {std::string("Mine"), std::nullopt, true};
    // A selection is keyed by a location, not by text, so the map is written as an array that
    // alternates location and preset id. One location has a device and the other has none, to
    // cover both forms.
    file.catalog.selections[PresetLocation("audio.eq", "speakers")] = PresetID::personal(warm.id);
    file.catalog.selections[PresetLocation("windows")] = PresetID::factory("tiles");

    auto bytes = support::encodeJSON(file);
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->find("\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""), std::string::npos) << "upper-case UUIDs";
    EXPECT_NE(bytes->find("{\"personal\":{\"_0\":"), std::string::npos);
    EXPECT_NE(bytes->find("{\"factory\":{\"_0\":\"tiles\"}}"), std::string::npos);
    EXPECT_NE(bytes->find("\"date\":123.5"), std::string::npos) << "dates as seconds since 2001";
    // Absent values are left out of the text instead of being written as null, both for the
    // pending edit and for a location's device.
    EXPECT_EQ(bytes->find("pending"), std::string::npos);
    EXPECT_EQ(bytes->find("\"device\":null"), std::string::npos);

    auto back = support::decodeJSON<PresetFile>(*bytes);
    ASSERT_TRUE(back) << back.error().describe();
    EXPECT_EQ(*back, file);

    // The pending edit gets its own round trip: it carries a whole earlier catalog and the recipe
    // before and after, here the same recipe twice.
    PresetFile pending = file;
    Recipe r = Recipe::make("Desk", "house", {}, {{"audio", blob("{}")}}, false, Date{5});
    pending.pending = PresetFile::Pending{PresetCatalog{}, PresetRecipeEdit{r, r}};
    auto again = support::decodeJSON<PresetFile>(*support::encodeJSON(pending));
    ASSERT_TRUE(again) << again.error().describe();
    EXPECT_EQ(*again, pending);
}

// The older form is the bare map from control to saved copies, with no "catalog" key around it.
// Overrides, selections and a pending edit have no place in it, so they come out empty.
TEST(PresetFile, ReadsTheOlderForm) {
    auto older = support::decodeJSON<PresetFile>(
        R"({"audio.eq":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Warm","date":1,"data":"e30="}]})");
    ASSERT_TRUE(older) << older.error().describe();
    ASSERT_EQ(older->catalog.yours.at("audio.eq").size(), 1u);
    EXPECT_EQ(older->catalog.yours.at("audio.eq")[0].data, blob("{}"));
    EXPECT_TRUE(older->catalog.overrides.empty() && older->catalog.selections.empty() && !older->pending);

    // An empty object is valid: it reads as the older form with no controls.
    auto empty = support::decodeJSON<PresetFile>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, PresetFile{});
}

TEST(PresetFile, DamagedFilesDoNotRead) {
    const std::string catalog = R"("catalog":{"yours":{},"overrides":{},"selections":[]})";
    // The undamaged catalog must read first; otherwise the failures below could come from a
    // mistake in the shared text rather than from the damage.
    ASSERT_TRUE(support::decodeJSON<PresetFile>("{" + catalog + "}"));
    // After the texts that are no object at all, each case breaks one rule: pairs in selections, a
    // valid UUID, exactly one kind per preset id, required members, and data that is proper
    // base64.
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"catalog":{"yours":{},"overrides":{},"selections":[{"control":"a"}]}})", // odd length
        R"({"catalog":{"yours":{},"overrides":{},"selections":[{"control":"a"},{"personal":{"_0":"nope"}}]}})",
        R"({"catalog":{"yours":{},"overrides":{},"selections":[{"control":"a"},{"personal":{"_0":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},"factory":{"_0":"x"}}]}})",
        R"({"catalog":{"yours":{},"overrides":{}}})", // selections required
        R"({"catalog":{"yours":{"a":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"W","date":1,"data":"***"}]},"overrides":{},"selections":[]}})",
        R"({"catalog":{"yours":{},"overrides":{"a":{"flat":{"name":"x"}}},"selections":[]}})", // hidden required
    };
    for (const char* bytes : cases) EXPECT_FALSE(support::decodeJSON<PresetFile>(bytes)) << bytes;

    // A sound catalog with a damaged pending edit is unreadable: no second try.
    EXPECT_FALSE(support::decodeJSON<PresetFile>("{" + catalog + R"(,"pending":{"previous":{}}})"));
}
