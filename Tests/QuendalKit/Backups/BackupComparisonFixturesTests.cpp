// Real documents: the demo desk's audio.json, input.json and windows.json as the app saved them
// after edits on its pages (Fixtures/comparison, made by the Quendal tests' ComparisonFixtures),
// worded against each record's defaults. The texts name the keys the records really write, so
// a label table that missed a record's key would drop its line here.

#include "../TempFolder.h"
#include "QuendalKit/Backups/BackupComparison.h"

#include "AudioCore/AudioSettings.h"
#include "InputCore/InputSettings.h"
#include "Support/Coding.h"
#include "WindowCore/WindowSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace quendalkit;
using support::JSONValue;
using BC = BackupComparison;
using Changes = BC::Changes;

namespace {

JSONValue savedFixture(const std::string& name) {
    auto tree = support::json::parse(fixture("comparison/" + name));
    EXPECT_TRUE(tree) << name;
    return tree.value_or(JSONValue());
}

std::string asTableRows(const Changes& changes) {
    std::string out;
    for (const auto& c : changes) out += "        {\"" + c.now + "\", \"" + c.after + "\"},\n";
    return out;
}

// The demo desk's device names, as a comparison gathers them from the files.
BC deskWording(const JSONValue& audio) {
    std::map<std::string, std::string, std::less<>> names;
    if (const JSONValue* known = audio["knownNames"]; known && known->object())
        for (const auto& [uid, name] : *known->object())
            if (auto usable = BC::name(&name)) names[uid] = *usable;
    return BC(std::move(names), RecipeWording::Locale{"en_US"});
}

} // namespace

TEST(BackupComparisonFixtures, TheSavedAudioSettingsWordedAgainstTheDefaults) {
    JSONValue saved = savedFixture("audio.json");
    JSONValue defaults = support::encode(audiocore::AudioSettings{});
    Changes got = deskWording(saved).settingChanges(&defaults, &saved, std::nullopt, std::nullopt);
    // The audio page's equalizer, dynamics and keep-awake edits, then the microphone page's.
    const Changes expected = {
        {"1000 Hz 0 dB", "1000 Hz +6 dB"},
        {"Preamp 0 dB", "Preamp -3 dB"},
        {"Limiter ceiling -1 dB", "Limiter ceiling -2 dB"},
        {"Compressor attack 8 ms", "Compressor attack 12 ms"},
        {"Compressor Off", "Compressor On"},
        {"Compressor ratio 3 :1", "Compressor ratio 4 :1"},
        {"Compressor release 150 ms", "Compressor release 180 ms"},
        {"Compressor threshold -20 dB", "Compressor threshold -24 dB"},
        {"Limiter Off", "Limiter On"},
        {"Limiter release 80 ms", "Limiter release 120 ms"},
        {"Equalizer Off", "Equalizer On"},
        {"Preferred microphones Off", "Preferred microphones On"},
        {"Pell Buds · Missing", "Pell Buds · Added"},
        {"Compressor Off", "Compressor On"},
        {"Compressor threshold -20 dB", "Compressor threshold -30 dB"},
        {"Microphone Off", "Microphone On"},
        {"Noise gate Off", "Noise gate On"},
        {"Noise gate threshold -55 dB", "Noise gate threshold -45 dB"},
        {"No microphone selected", "Corvel HS-40 USB Headset"},
    };
    EXPECT_EQ(got, expected) << asTableRows(got);
}

TEST(BackupComparisonFixtures, TheSavedRemappingSettingsWordedAgainstTheDefaults) {
    JSONValue saved = savedFixture("input.json");
    JSONValue defaults = support::encode(inputcore::InputSettings{});
    Changes got = deskWording(JSONValue()).settingChanges(&defaults, &saved, std::nullopt, std::nullopt);
    // The record's defaults hold no rules; the app's two starting rules and the middle-button
    // rule added on the page are each a rule of their own.
    const Changes expected = {
        {"Missing", "Back button → Back added"},
        {"Missing", "Forward button → Forward added"},
        {"Missing", "Middle click added"},
    };
    EXPECT_EQ(got, expected) << asTableRows(got);
}

// The same file against itself as it stood before the page's edits: the Forward rule still on and
// no middle-button rule.
TEST(BackupComparisonFixtures, TheSavedRulesWordedAgainstThemselvesBeforeThePageEdits) {
    JSONValue saved = savedFixture("input.json");
    JSONValue before = saved;
    support::JSONArray kept;
    for (const JSONValue& rule : *before.object()->find("rules")->array()) {
        const std::string* name = rule["name"] ? rule["name"]->string() : nullptr;
        if (name && *name == "Middle click") continue;
        JSONValue copy = rule;
        if (name && *name == "Forward button → Forward") copy.object()->set("enabled", true);
        kept.push_back(std::move(copy));
    }
    before.object()->set("rules", JSONValue(std::move(kept)));
    Changes got = deskWording(JSONValue()).settingChanges(&before, &saved, std::nullopt, std::nullopt);
    const Changes expected = {
        {"Forward button → Forward · On", "Forward button → Forward · Off"},
        {"Missing", "Middle click added"},
    };
    EXPECT_EQ(got, expected) << asTableRows(got);
}

TEST(BackupComparisonFixtures, TheSavedWindowSettingsWordedAgainstTheDefaults) {
    JSONValue saved = savedFixture("windows.json");
    JSONValue defaults = support::encode(windowcore::WindowSettings{});
    BC wording = deskWording(JSONValue());
    // Member by member, as the windows comparison asks: absent drawer buttons are the defaults.
    Changes got;
    for (const std::string& key : BC::keys(&defaults, &saved)) {
        auto now = BC::windowValue(defaults[key], key), after = BC::windowValue(saved[key], key);
        auto pair = wording.words(now ? &*now : nullptr, after ? &*after : nullptr, key);
        if (pair && BC::normalized(now ? &*now : nullptr, key) != BC::normalized(after ? &*after : nullptr, key))
            got.push_back({BC::title(key) + ": " + pair->now, BC::title(key) + ": " + pair->after});
    }
    const Changes expected = {
        {"Gap: Gap 0 pt", "Gap: Gap 12 pt"},
        {"Snap by dragging: On", "Snap by dragging: Off"},
    };
    EXPECT_EQ(got, expected) << asTableRows(got);
}
