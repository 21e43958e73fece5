// The demo desk's "Desk" recipe, made through the shell's own models (the equalizer with a
// curve for each speaker, rules saved as the keys page's editor saves them, the monitor's
// display preset), exported whole and part by part with the display model's presets as the
// sources: each result passes, is written as a shared-setup file and reads back equal, and
// its gear holds the desk's public models, never a device identifier.

#include "ShellFixture.h"

#include "AudioCore/AudioSettings.h"
#include "InputCore/Rule.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "QuendalKit/KnownGear.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SharedSetup/SharedSetupExport.h"
#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "Support/Files.h"

#include <algorithm>

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;

namespace {
using SharedSetupExportWholeApp = ShellFixture;
} // namespace

TEST_F(SharedSetupExportWholeApp, TheDeskRecipeExportsWholeAndPartByPart) {
    using displaycore::Control;
    using inputcore::Output;
    configure();
    Shared::launch();
    rt.advance(runtime::seconds(5));
    auto& display = Shared::displayModel();
    ASSERT_TRUE(display.value(Control::brightness)) << "the monitor is bound and read";

    // The equalizer on, with a curve of its own for every speaker on the desk.
    const auto gear = shell::Shared::gear();
    auto audio = Shared::audio().settings();
    audio.eq.enabled = true;
    std::size_t speakers = 0;
    for (const auto& d : gear) {
        if (d.kind != quendalkit::DeviceSignature::Kind::audioOutput) continue;
        ++speakers;
        audio.eq.profiles[d.key] = audiocore::EQProfile::tenBand(
            std::vector<double>{static_cast<double>(speakers), -2.0}, -static_cast<double>(speakers));
    }
    ASSERT_GE(speakers, 2u);
    Shared::audio().setSettings(audio);

    // Rules saved as the keys page's editor saves them: one shareable, one that types text.
    auto& input = Shared::input();
    input.save(inputcore::Rule("Desk copy", inputcore::Trigger::key(105), inputcore::Mods{},
                               Output::chord(inputcore::Chord(8, inputcore::Mods::command))));
    input.save(inputcore::Rule("", inputcore::Trigger::key(106), inputcore::Mods{}, Output::text("my signature")));

    // The monitor dimmed, kept as the display preset "Desk screen" and applied by that name.
    display.commit(Control::brightness, 35);
    rt.advance(runtime::seconds(1));
    display.savePreset("Desk screen", "");
    rt.advance(runtime::seconds(2));
    const auto presets = display.presets.get();
    auto saved = std::find_if(presets.begin(), presets.end(), [](const auto& p) { return p.name == "Desk screen"; });
    ASSERT_NE(saved, presets.end());
    ASSERT_TRUE(display.applyPreset(*saved, "Desk screen"));
    rt.advance(runtime::seconds(2));

    ASSERT_TRUE(Shared::saveBar().saveAsNew("Desk", gear));
    const auto desk = *Shared::recipes().active();
    ASSERT_EQ(desk.name, "Desk");
    std::map<std::string, quendalkit::SharedDisplaySource> sources;
    for (const auto& p : presets) sources[p.name] = {p.identity.productName, p.values};

    const auto folder = quendalkit::SharedSetupFiles::folder({{"QUENDAL_DATA_DIR", dir.string()}}, dir);
    ASSERT_TRUE(support::files::createDirectories(folder));
    std::vector<std::optional<std::set<std::string>>> wanted{std::nullopt};
    for (const char* part : {"audio", "microphone", "windows", "keys", "clipboard", "display"})
        wanted.push_back(std::set<std::string>{part});
    for (const auto& parts : wanted) {
        const std::string label = parts ? *parts->begin() : "whole";
        SCOPED_TRACE(label);
        const auto result =
            quendalkit::SharedSetupExport::exportRecipe("Desk " + label, "The demo desk", desk, parts, sources, false);
        ASSERT_TRUE(result.setup) << (result.violations.empty()
                                          ? ""
                                          : result.violations[0].line + ": " + result.violations[0].message);
        const auto& setup = *result.setup;
        const std::vector<std::string> six{"audio", "microphone", "windows", "keys", "clipboard", "display"};
        EXPECT_EQ(setup.parts, parts ? std::vector<std::string>{label} : six);

        // Written as a file in the shared-setup folder and read back equal.
        const auto url = quendalkit::SharedSetupFiles::freeURL(
            folder, setup.title + "." + std::string(quendalkit::SharedSetupFile::fileExtension));
        ASSERT_TRUE(url);
        const auto bytes = quendalkit::SharedSetupFile::encode(setup, "Ann");
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(support::files::writeExclusive(*url, *bytes));
        const auto read = support::files::read(*url);
        ASSERT_TRUE(read);
        const auto opened = quendalkit::SharedSetupFile::decode(*read);
        EXPECT_FALSE(opened.problem);
        EXPECT_EQ(opened.setup, setup);

        // Gear: the desk's public models only; no device key of the desk in the file.
        for (const auto& item : setup.gear) {
            EXPECT_TRUE(std::any_of(desk.devices.begin(), desk.devices.end(),
                                    [&](const auto& d) {
                                        return d.role.rawValue == item.role &&
                                               quendalkit::KnownGear::publicName(d.model) == item.model;
                                    }))
                << item.role << " " << item.model;
        }
        for (const auto& d : desk.devices) {
            if (d.kind != quendalkit::DeviceSignature::Kind::logitech) {
                EXPECT_EQ(bytes->find(d.key), std::string::npos) << d.key;
            }
        }
        EXPECT_EQ(bytes->find("Desk screen"), std::string::npos);
        EXPECT_EQ(bytes->find("my signature"), std::string::npos);
    }

    // What the whole export made of the desk's settings.
    const auto whole =
        quendalkit::SharedSetupExport::exportRecipe("Desk", "The demo desk", desk, std::nullopt, sources, false);
    ASSERT_TRUE(whole.setup);
    const auto& settings = whole.setup->settings;
    EXPECT_EQ(settings.at("audio")["equalizer"]->object()->find("speakerCurves")->array()->size(), speakers);
    EXPECT_EQ(whole.setup->requirements.minMacOS, "14.2");
    EXPECT_EQ((*settings.at("display")["values"])["brightness"]->integer(), 35);
    const auto& rules = *settings.at("keys")["rules"]->array();
    EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [](const auto& r) {
        return r["tap"] &&
               *r["tap"] == support::JSONValue(support::JSONObject::fromMembers(
                                {{"type", "chord"}, {"key", 8}, {"mods", support::JSONValue::strings({"command"})}}));
    }));
    const auto typed = std::find_if(whole.removed.begin(), whole.removed.end(),
                                    [](const auto& r) { return r.what == "Key rules that type text"; });
    ASSERT_NE(typed, whole.removed.end());
    EXPECT_EQ(typed->part, "keys");
    EXPECT_TRUE(
        std::any_of(whole.removed.begin(), whole.removed.end(), [](const auto& r) { return r.what == "Rule names"; }));
    Shared::quit();
}
