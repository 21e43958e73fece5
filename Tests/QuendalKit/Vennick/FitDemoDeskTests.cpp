// On the demo desk: the "Desk" recipe (a curve for every speaker, the headset's microphone as
// the chain's source and the kept input, a key rule, windows, clipboard and the monitor's
// preset) exported, then planned for this Mac as the simulated Mac describes it. Every line is
// on; with the USB headset unplugged its lines change, the review and a shelf card that lists
// the headset follow; plugged in again, every line is on again.

#include "AudioCore/AudioSettings.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "InputCore/InputSettings.h"
#include "QuendalKit/SharedSetup/SharedSetupExport.h"
#include "QuendalKit/Vennick/Requirements.h"
#include "QuendalKit/Vennick/ReviewGrouping.h"
#include "QuendalKit/Vennick/ShelfFit.h"
#include "WindowCore/WindowSettings.h"

#include "../SharedSetup/FitDemoDesk.h"
#include "../SharedSetup/FitFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quendalkit;
using namespace fittest;

namespace {

// Encodes a settings record as JSON bytes, the form in which a recipe stores each of its sections.
template <class T> support::Data deskSection(const T& record) {
    return support::Data(support::json::encoded(support::encode(record), false));
}

// The desk's recipe over the gear connected now.
Recipe deskRecipe(const std::vector<DeviceSignature>& gear) {
    // The headset is listed both as a microphone and as a speaker, so the kind is tested along
    // with the UID. The UID is searched for inside the key, which may hold more than the UID.
    const auto headset = std::find_if(gear.begin(), gear.end(), [](const DeviceSignature& d) {
        return d.kind == DeviceSignature::Kind::audioInput &&
               d.key.find(platform::audio::demo::usbHeadsetUID) != std::string::npos;
    });
    EXPECT_NE(headset, gear.end());
    audiocore::AudioSettings audio;
    audio.eq.enabled = true;
    // Because the limiter is on, the plan's line for effects carries a note although the line
    // still applies.
    audio.eq.dynamics.limiterEnabled = true;
    // Each speaker gets a different first gain, 1, 2, 3 and so on in gear order, so no two curves
    // are alike.
    double gain = 1;
    for (const auto& d : gear)
        if (d.kind == DeviceSignature::Kind::audioOutput)
            audio.eq.profiles[d.key] = audiocore::EQProfile::tenBand(std::vector<double>{gain++, -2.0}, -3.0);
    audio.mic.enabled = true;
    // The same microphone is used in two ways that part when it is unplugged: the chain can listen
    // to another microphone, while the kept input has nothing to fall back on.
    audio.mic.sourceUID = headset->key;
    audio.inputPin.enabled = true;
    audio.inputPin.preferredUIDs = {headset->key};
    inputcore::InputSettings input;
    // One rule is enough to give the input section its second plan line, keys.rules, beside
    // keys.settings.
    input.rules = {inputcore::Rule("Desk copy", inputcore::Trigger::key(105), inputcore::Mods{},
                                   inputcore::Output::chord(inputcore::Chord(8, inputcore::Mods::command)))};
    // The display section holds only the name of a preset. The export looks that name up in the
    // display sources it is given, so the two spellings must agree.
    PartMap sections{{"audio", deskSection(audio)},
                     {"input", deskSection(input)},
                     {"windows", deskSection(windowcore::WindowSettings{})},
                     {"clipboard", deskSection(clipboardcore::ClipboardSettings{})},
                     {"display", deskSection(std::map<std::string, std::string>{{"preset", "Desk screen"}})}};
    return Recipe::make("Desk", "fork.knife", gear, std::move(sections), false, support::Date{});
}

// Finds the position of an item in the exported gear list. Plan lines refer to gear by this
// number, both in their ids and in the "gear" field. Role and model are both needed, since the
// headset appears under two roles.
std::int64_t deskItem(const SharedSetup& setup, std::string_view role, std::string_view model) {
    for (std::size_t i = 0; i < setup.gear.size(); ++i)
        if (setup.gear[i].role == role && setup.gear[i].model == model) return static_cast<std::int64_t>(i);
    // ADD_FAILURE is used because a fatal assertion cannot return from a function that yields a
    // value.
    ADD_FAILURE() << "no " << role << " " << model << " in the setup";
    return -1;
}

ShelfCard deskCard(std::string id, std::vector<std::string> parts, std::vector<SharedGear> gear) {
    ShelfCard card;
    card.id = std::move(id);
    card.parts = std::move(parts);
    card.gear = std::move(gear);
    return card;
}

// Joins id and label, so that one comparison checks the order of the cards and the wording
// together.
std::vector<std::string> rankedIDs(const std::vector<ShelfRanking::Ranked>& ranked) {
    std::vector<std::string> out;
    for (const auto& r : ranked) out.push_back(r.id() + ": " + r.summary.label());
    return out;
}

} // namespace

TEST(FitDemoDesk, TheHeadsetsLinesFollowItOutAndBackIn) {
    LiveDemoDesk desk;
    auto grants = platform::permissions::SimulatedPermissions::make();
    using Grant = platform::permissions::Grant;
    // These permissions are granted up front and never changed, so a line that goes off later does
    // so because of the gear.
    for (auto g : {Grant::accessibility, Grant::inputMonitoring, Grant::microphone, Grant::systemAudioRecording})
        grants->set(g, platform::permissions::GrantState::granted);
    const auto system = platform::system::SimulatedSystem::demo();

    const auto gear = desk.gear();
    // Eight entries are not eight devices: the headset counts twice, once as microphone and once
    // as speaker. That is why unplugging it leaves six.
    ASSERT_EQ(gear.size(), 8u);
    // The key repeats the preset name from the recipe's display section. The value names the
    // monitor and the settings the preset stands for.
    const std::map<std::string, SharedDisplaySource> sources{{"Desk screen", {"Strandvik 27Q", {{"brightness", 35}}}}};
    const auto exported =
        SharedSetupExport::exportRecipe("Desk", "The demo desk", deskRecipe(gear), std::nullopt, sources, false);
    // Fatal, because the setup is dereferenced right after.
    ASSERT_TRUE(exported.setup);
    const auto& setup = *exported.setup;
    // These numbers stay valid for the whole test. The setup is exported once, and only the
    // environment it is planned against changes.
    const auto headsetMic = deskItem(setup, "microphone", "Corvel HS-40 USB Headset");
    const auto headsetOut = deskItem(setup, "speaker", "Corvel HS-40 USB Headset");
    const auto hdmi = deskItem(setup, "speaker", "Strandvik 27Q");
    const auto buds = deskItem(setup, "speaker", "Pell Buds");

    // The Lumen 24 is not on this desk, so its card can only match by kind. The buds card asks for
    // "headphones" while the setup lists the same model as a speaker, and it must still count as a
    // fit.
    const std::vector<ShelfCard> shelf{
        deskCard("headset", {"audio"}, {{"speaker", "Corvel HS-40 USB Headset"}}),
        deskCard("monitor", {"display"}, {{"display", "Strandvik 27Q"}}),
        deskCard("buds", {"audio"}, {{"headphones", "Pell Buds"}}),
        deskCard("lumen", {"display"}, {{"monitor", "Lumen 24"}}),
    };

    // Everything connected: every line on, and the shelf in its own order.
    auto env = simulatedMacEnvironment(*grants, *system, *desk.components, desk.gear());
    EXPECT_EQ(env.macOS, "15.5");
    EXPECT_FALSE(env.plugins.empty());
    const auto first = SharedSetupFit::plan(setup, env);
    EXPECT_TRUE(first.off().empty()) << described(first.lines).front();
    // Audio gives seven lines (the equalizer, three speaker curves, effects, the kept input and
    // the microphone chain), input gives two, and windows, clipboard and display one each.
    ASSERT_EQ(first.lines.size(), 12u);
    // Builds the id and title of a speaker's line as described() prints them. The caller adds the
    // state and the last two fields.
    const auto curveOf = [&](std::int64_t i) {
        return "audio.equalizer.speaker." + std::to_string(i) + " | Equalizer curve for the " + setup.gear[i].model +
               " | ";
    };
    std::vector<std::string> ids;
    for (const auto& l : first.lines) ids.push_back(l.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"audio.equalizer", "audio.equalizer.speaker." + std::to_string(headsetOut),
                                             "audio.equalizer.speaker." + std::to_string(hdmi),
                                             "audio.equalizer.speaker." + std::to_string(buds), "audio.effects",
                                             "audio.keepInput", "microphone.chain", "windows", "keys.settings",
                                             "keys.rules", "clipboard", "display"}));
    const ReviewGrouping before(first, setup.gear);
    EXPECT_TRUE(before.stays.empty());
    EXPECT_EQ(before.summary(), std::to_string(first.lines.size()) + " things go on now. Nothing is left out.");
    auto ranked = ShelfRanking::forYourGear(shelf, env.gear);
    EXPECT_EQ(rankedIDs(ranked.fitting),
              (std::vector<std::string>{"headset: Fits your gear", "monitor: Fits your gear", "buds: Fits your gear",
                                        "lumen: Same kind of gear"}));
    EXPECT_TRUE(ranked.others.empty());

    // The headset unplugged on the desk: its curve is skipped for the speaker that stands in,
    // the chain listens to the other microphone with a note, and the kept input stays off.
    ASSERT_TRUE(desk.unplugHeadset());
    // The environment is a snapshot, so it has to be rebuilt after every change on the desk.
    // Planning with the old one would still see the headset.
    env = simulatedMacEnvironment(*grants, *system, *desk.components, desk.gear());
    EXPECT_EQ(env.gear.size(), 6u);
    const auto unplugged = SharedSetupFit::plan(setup, env);
    const std::string madeFor = "Made for the Corvel HS-40 USB Headset; yours is the Pell Buds. Check the level.";
    const std::string keptOff = "None of the microphones this keeps (Corvel HS-40 USB Headset) are connected.";
    const std::string curveOff =
        "Your speaker is the Strandvik 27Q, not the Corvel HS-40 USB Headset this was made for, "
        "so this is skipped and yours is kept.";
    // The one table of this desk without its headset.
    EXPECT_EQ(described(unplugged.lines),
              (std::vector<std::string>{
                  "audio.equalizer | Equalizer curve | applies | - | -",
                  curveOf(headsetOut) + "off: " + curveOff + " | - | -",
                  curveOf(hdmi) + "applies | - | -",
                  curveOf(buds) + "applies | - | -",
                  "audio.effects | Output compressor and limiter | note: The output limiter is switched on and stays "
                  "on. | - | -",
                  "audio.keepInput | Keep a microphone as the input | off: " + keptOff + " | gear " +
                      std::to_string(headsetMic) + " | -",
                  "microphone.chain | Microphone chain | note: " + madeFor + " | - | " + madeFor,
                  "windows | Window layouts and shortcuts | applies | - | -",
                  "keys.settings | Keys and mouse on or off | applies | - | -",
                  "keys.rules | Key and mouse rules | applies | - | -",
                  "clipboard | Clipboard history | applies | - | -",
                  "display | Monitor brightness, contrast, color and sharpness | applies | - | -",
              }));

    const ReviewGrouping after(unplugged, setup.gear);
    // Two lines are off and each forms its own group. The curve is filed under its reason text,
    // the kept input under the gear it waits for.
    ASSERT_EQ(after.stays.size(), 2u);
    EXPECT_EQ(after.stays[0].id, "reason:" + curveOff);
    EXPECT_EQ(after.stays[0].kind, ReviewGrouping::StayKind::other);
    EXPECT_EQ(after.stays[1].id, "gear:No Corvel HS-40 USB Headset microphone connected");
    EXPECT_EQ(after.stays[1].kind, ReviewGrouping::StayKind::gear);
    EXPECT_EQ(after.stays[1].lines.at(0).id, "audio.keepInput");
    EXPECT_EQ(after.stays[1].footnote, "Switch these on from the recipe once it is connected.");
    // 12 lines less the 2 that are off gives 10. The microphone chain is among the 10 in spite of
    // its note.
    EXPECT_EQ(after.summary(), std::to_string(first.lines.size() - 2) +
                                   " things go on now. 2 stay off until this Mac has the gear or plugins.");
    // Reads "10 of 10": the total counts the lines that can go on, not all 12 of the plan.
    EXPECT_EQ(after.goesOnCountText(),
              std::to_string(first.lines.size() - 2) + " of " + std::to_string(first.lines.size() - 2));
    const ReviewRequirements requirements(Requirements::rows(setup.requirements, env), after.stays);
    EXPECT_TRUE(requirements.sentence.has_value());
    ranked = ShelfRanking::forYourGear(shelf, env.gear);
    // Exact fits come first and cards that match only by kind follow, each group in shelf order.
    // The headset card drops from first to third, but stays ahead of the Lumen card because it
    // stands earlier on the shelf.
    EXPECT_EQ(rankedIDs(ranked.fitting),
              (std::vector<std::string>{"monitor: Fits your gear", "buds: Fits your gear", "headset: Same kind of gear",
                                        "lumen: Same kind of gear"}));

    // Plugged in again: every line is on again.
    desk.plugInHeadset();
    env = simulatedMacEnvironment(*grants, *system, *desk.components, desk.gear());
    EXPECT_EQ(env.gear.size(), 8u);
    const auto again = SharedSetupFit::plan(setup, env);
    EXPECT_TRUE(again.off().empty());
    EXPECT_EQ(again.lines, first.lines);
    EXPECT_EQ(rankedIDs(ShelfRanking::forYourGear(shelf, env.gear).fitting),
              (std::vector<std::string>{"headset: Fits your gear", "monitor: Fits your gear", "buds: Fits your gear",
                                        "lumen: Same kind of gear"}));
}
