// What a shared setup never holds, whatever the recipe: for each of the sixteen promises a
// recipe that holds that thing under a marker text, exported with every part. The marker is
// in neither the setup's bytes nor its file, and the removal, where there is one, is reported.

#include "ExportFixtures.h"
#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "SetupTrees.h"
#include "Support/Base64.h"

#include <gtest/gtest.h>

#include <functional>

using namespace exporttest;

namespace {

// A recipe that fills all six parts and causes no removal by itself. A promise changes one thing
// in it, so any removal that appears can be put down to that change.
struct LeftOutDesk {
    // The order matters: the promises below edit the speaker as devices[0] and the monitor as
    // devices[1].
    std::vector<DeviceSignature> devices{speaker("uid-base", "Desk Speakers"),
                                         monitor("display-base", "Strandvik 27Q")};
    audiocore::AudioSettings audio;
    inputcore::InputSettings input;
    windowcore::WindowSettings windows;
    clipboardcore::ClipboardSettings clipboard;
    // Runs on the clipboard's tree each time recipe() is called, for content that the settings
    // record has no field for, such as a history.
    std::function<void(JSONValue&)> clipboardTree;
    std::string preset = "Base preset";
    quendalkit::SharedDisplaySource source{"Strandvik 27Q", {{"brightness", 50}}};

    LeftOutDesk() {
        audio.eq.dynamics.limiterEnabled = true;
        // Ties the speaker to a curve by its key. Changing the key in one of the two places alone
        // would turn the curve into one for gear outside the recipe.
        audio.eq.profiles["uid-base"] = audiocore::EQProfile::flat();
        input.rules = {
            inputcore::Rule({}, inputcore::Trigger::key(105), inputcore::Mods{}, inputcore::Output::nothing())};
        // The default list of ignored apps would otherwise report a removal for every promise,
        // including those that expect none.
        clipboard.ignoredBundles.clear();
    }

    Recipe recipe() const {
        JSONValue clip = recordTree(clipboard);
        if (clipboardTree) clipboardTree(clip);
        return recipeOf(devices, {{"audio", sectionOf(audio)},
                                  {"input", sectionOf(input)},
                                  {"windows", sectionOf(windows)},
                                  {"clipboard", treeBytes(clip)},
                                  {"display", sectionOf(std::map<std::string, std::string>{{"preset", preset}})}});
    }
    // Everything the export is handed, as text: the marker must be in it.
    std::string given() const {
        std::string all;
        // The loop runs over a member of a temporary recipe, which the range-for keeps alive until
        // the loop ends.
        for (const auto& [key, bytes] : recipe().sections) all += bytes.bytes;
        for (const auto& d : devices) all += d.key + d.name + d.model;
        all += preset;
        // Adds just the names of the values, since the one marker placed among them is a name and
        // not a number.
        for (const auto& [key, value] : source.values) all += key;
        return all;
    }
};

// Uses key 106 so that the added rule does not share a trigger with the desk's own rule on 105.
inputcore::Rule leftOutRule(inputcore::Output tap, std::string name = {}) {
    return inputcore::Rule(std::move(name), inputcore::Trigger::key(106), inputcore::Mods{}, std::move(tap));
}

} // namespace

TEST(SharedSetupExportLeftOut, TheSixteenPromisesHold) {
    // Together with the size check on the table below, this keeps the lookup by index in the loop
    // within bounds.
    ASSERT_EQ(quendalkit::SharedSetupExport::alwaysLeftOut.size(), 16u);
    struct Promise {
        // Compared word for word with the entry at the same index, so rewording or reordering the
        // published list also means changing this table.
        std::string_view text;                   // the promise, as listed
        std::string marker;                      // what must not leave the Mac
        std::function<void(LeftOutDesk&)> holds; // puts it into the recipe
        // When empty, the export must report no removal whatever, not merely none about this
        // promise.
        std::optional<std::string> removal;      // "part|summary", when the export reports one
    };
    const std::vector<Promise> promises = {
        {"Clipboard history and snippets", "MarkerClip",
         [](auto& d) { d.clipboardTree = [](JSONValue& t) { put(t, "history", tree(R"(["MarkerClip copied"])")); }; },
         std::nullopt},
        {"Any text a key rule would type", "MarkerTyped",
         [](auto& d) { d.input.rules.push_back(leftOutRule(inputcore::Output::text("MarkerTyped secret"))); },
         "keys|Key rules that type text"},
        {"The list of apps the clipboard ignores", "com.markerignored.app",
         [](auto& d) { d.clipboard.ignoredBundles = {"com.markerignored.app"}; },
         "clipboard|The list of apps the clipboard ignores"},
        {"Your app volumes. The list of apps you use is personal.", "markervolumes",
         [](auto& d) { d.audio.mix.set("com.markervolumes.player", 0.4, false, "markervolumes Player"); },
         std::nullopt},
        {"Serial numbers", "SN-MARKER-0042", [](auto& d) { d.devices[1].key = "SN-MARKER-0042"; }, std::nullopt},
        {"Display IDs, audio device IDs and any other identifier of your devices", "uid-MARKER-speaker",
         [](auto& d) {
             d.devices[0].key = "uid-MARKER-speaker";
             // Replaces the whole map instead of adding to it. A curve left under the old key
             // would belong to no device and bring up a removal, although this promise expects
             // none.
             d.audio.eq.profiles = {{"uid-MARKER-speaker", audiocore::EQProfile::flat()}};
             d.audio.keepAlive["uid-MARKER-speaker"] = {};
         },
         std::nullopt},
        {"The names you gave your devices (only the model name is kept)", "Markerine",
         [](auto& d) { d.devices[0].name = "Markerine’s Desk Speakers"; }, std::nullopt},
        {"File paths and anything in your home folder", "/Users/marker",
         [](auto& d) { d.input.rules.push_back(leftOutRule(inputcore::Output::command("/Users/marker/run.command"))); },
         "keys|Key rules that run a command a shared setup may not run"},
        // The state is stored as base64: that text is what must not travel.
        {"Plugin files and plugin settings (plugins are named, never included)",
         support::base64::encode("MarkerState bytes"),
         [](auto& d) {
             // The plugin itself may travel by name. Only its stored state is the forbidden thing,
             // and the removal speaks of the settings alone.
             d.audio.eq.plugins = {audiocore::PluginSlot("Room", "Acme", audiocore::kEffectComponentType, 1, 1)};
             d.audio.eq.plugins[0].state = support::Data(std::string("MarkerState bytes"));
         },
         "audio|Plugin settings (plugins load with their own defaults)"},
        {"Web addresses", "marker.example",
         [](auto& d) { d.input.rules.push_back(leftOutRule(inputcore::Output::openURL("https://marker.example/x"))); },
         "keys|Key rules that open a web address"},
        {"Shell commands", "MarkerShell",
         [](auto& d) { d.input.rules.push_back(leftOutRule(inputcore::Output::shell("say MarkerShell"))); },
         "keys|Key rules that run a shell command"},
        {"Rules that open apps", "com.markeropen.app",
         [](auto& d) { d.input.rules.push_back(leftOutRule(inputcore::Output::openApp("com.markeropen.app"))); },
         "keys|Key rules that open an app"},
        {"Rule names", "Marker Named Rule",
         [](auto& d) { d.input.rules.push_back(leftOutRule(inputcore::Output::nothing(), "Marker Named Rule")); },
         "keys|Rule names"},
        {"Your saved presets", "markerLearnedCode", [](auto& d) { d.source.values["markerLearnedCode"] = 7; },
         "display|Display values other than brightness, contrast, color and sharpness (input, volume, RGB gains, "
         "manufacturer and learned codes)"},
        {"Equalizer curves and key rules for gear outside the recipe", "uid-MARKER-gone",
         [](auto& d) { d.audio.eq.profiles["uid-MARKER-gone"] = audiocore::EQProfile::flat(); },
         "audio|Equalizer curves for speakers that are not in this recipe’s gear"},
        {"The names of your display presets and their notes", "Marker Evening",
         [](auto& d) { d.preset = "Marker Evening"; }, std::nullopt},
    };
    ASSERT_EQ(promises.size(), 16u);
    for (std::size_t i = 0; i < promises.size(); ++i) {
        const auto& p = promises[i];
        SCOPED_TRACE(std::string(p.text));
        EXPECT_EQ(quendalkit::SharedSetupExport::alwaysLeftOut[i], p.text);
        // A fresh desk for each promise keeps one marker from leaking into the next check.
        LeftOutDesk desk;
        p.holds(desk);
        // Without this check a marker that never reached the recipe would be "absent" from the
        // setup too, and the promise would pass without proving anything.
        ASSERT_NE(desk.given().find(p.marker), std::string::npos) << "the recipe does not hold the marker";
        // The source is filed under the desk's current preset name, so the promise that renames
        // the preset still finds its values and keeps its display part.
        const auto result = exportOf(desk.recipe(), std::nullopt, {{desk.preset, desk.source}});
        ASSERT_TRUE(result.setup) << (result.violations.empty() ? "" : result.violations[0].message);
        // Leaving the marker out must not cost a whole part: audio, microphone, windows, keys,
        // clipboard and display all remain.
        EXPECT_EQ(result.setup->parts.size(), 6u);
        const std::string bytes = result.setup->encoded();
        const auto file = quendalkit::SharedSetupFile::encode(*result.setup, "Ann");
        ASSERT_TRUE(file);
        EXPECT_EQ(bytes.find(p.marker), std::string::npos);
        // The file is searched separately from the setup's bytes, because it is a second encoding
        // and takes a name of its own as input.
        EXPECT_EQ(file->find(p.marker), std::string::npos);
        const auto removals = removalTexts(result);
        // An expected removal only has to be among those reported. The message after the second
        // check reads the first entry only when the check fails, and then the list is not empty.
        if (p.removal) EXPECT_NE(std::find(removals.begin(), removals.end(), *p.removal), removals.end()) << *p.removal;
        else EXPECT_TRUE(removals.empty()) << removals.front();
    }
}
