// Fitting a planned setup into a recipe, switching a skipped line on later, and taking one
// part as saved copies, with counted identifiers and a fixed time so that results are exact.

#include "QuendalKit/Recipes/SavedCopyPayloads.h"
#include "QuendalKit/SharedSetup/Merger.h"

#include "ClipboardCore/ClipboardSettings.h"
#include "FitFixtures.h"
#include "InputCore/InputSettings.h"
#include "WindowCore/WindowSettings.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace fittest;

namespace {

constexpr Date kTakeNow{800000000};
const SharedTypingLanguage kTakeLanguage{"com.example.dvorak", "Dvorak"};

// The full sound setup with a typing language.
SharedSetup takeSetup() {
    auto setup = SharedSetup::fromJSON(fullSetup());
    EXPECT_TRUE(setup.has_value());
    setup->typingLanguage = kTakeLanguage;
    return *setup;
}

// Every author item here but the keyboard, the setup's effect installed, a few settings of
// this Mac's own and the typing language switched on.
ReceiverEnvironment takeEnvironment() {
    ReceiverEnvironment env;
    env.gear = {fitSpeaker("spk", "Studio Monitor 5"), fitMonitor("mon", "Strandvik 27Q"),
                fitMicrophone("pod", "PodMic USB"), fitLogitech("MX Master 3S")};
    env.plugins = {{"Room Verb", "Acme Audio", 1635083896, 1919251285, 1094929253}};
    env.macOS = "15.5";
    env.sections["audio"] =
        Data(std::string(R"({"eq": {"profiles": {"old": {"enabled": false}}}, "mic": {"sourceUID": "old"}})"));
    env.sections["input"] =
        Data(std::string(R"({"enabled": false, "rules": [{"id": "local", "trigger": {"key": {"_0": 1}}}]})"));
    env.sections["clipboard"] = Data(std::string(R"({"ignoredBundles": ["com.example.mine"]})"));
    env.sections["display"] = Data(std::string(R"({"preset": "Mine"})"));
    env.enabledInputSources = {kTakeLanguage.id};
    return env;
}

std::vector<std::string> allLineIDs(const FitPlan& plan) {
    std::vector<std::string> out;
    for (const auto& l : plan.lines) out.push_back(l.id);
    return out;
}

JSONValue sectionTree(const PartMap& sections, const std::string& key) {
    auto it = sections.find(key);
    if (it == sections.end()) return JSONValue("absent");
    auto parsed = support::parseJSON(it->second.view(), {.allowFragments = true});
    return parsed ? *parsed : JSONValue("unreadable");
}

// The ids of a section's rules, in order.
std::vector<std::string> ruleIDs(const PartMap& sections) {
    std::vector<std::string> out;
    const auto input = sectionTree(sections, "input");
    if (const auto* rules = input["rules"]; rules && rules->array())
        for (const auto& r : *rules->array()) out.push_back(r["id"] && r["id"]->string() ? *r["id"]->string() : "?");
    return out;
}

std::vector<std::string> skippedIDs(const Recipe& r) {
    std::vector<std::string> out;
    for (const auto& s : r.skipped()) out.push_back(s.id);
    return out;
}

} // namespace

TEST(SharedSetupFitTake, FitMakesTheRecipeAndTheAuthorsVersion) {
    const auto setup = takeSetup();
    const auto env = takeEnvironment();
    const auto plan = SharedSetupFit::plan(setup, env, {}, {"clipboard"});
    const auto result = SharedSetupFit::fit(setup, plan, env, std::string("Ann"), kTakeNow, countingIDs());
    const auto& r = result.recipe;

    EXPECT_EQ(result.plan, plan);
    EXPECT_EQ(r.name, "Evening desk");
    EXPECT_EQ(r.symbol, "fork.knife");
    EXPECT_EQ(r.createdAt, kTakeNow);
    EXPECT_EQ(r.updatedAt, kTakeNow);
    EXPECT_FALSE(r.autoApply);
    EXPECT_FALSE(r.previous.has_value());
    // Five rules and one effect slot took ids 1 to 6 in merge order; the recipe's id comes next.
    EXPECT_EQ(r.id.string(), countedID(7));
    // The rules line replaced this Mac's own key rule.
    EXPECT_EQ(ruleIDs(r.sections),
              (std::vector<std::string>{countedID(2), countedID(3), countedID(4), countedID(5), countedID(6)}));
    EXPECT_EQ(*sectionTree(r.sections, "audio")["eq"]->operator[]("plugins"),
              tree(R"([{"id": ")" + countedID(1) + R"(", "name": "Room Verb", "manufacturer": "Acme Audio",
                  "type": 1635083896, "subtype": 1919251285, "manufacturerCode": 1094929253, "enabled": true,
                  "inProcess": false}])"));
    // The keyboard is not here: its match adds no device.
    std::vector<std::string> devices;
    for (const auto& d : r.devices) devices.push_back(d.id());
    EXPECT_EQ(devices,
              (std::vector<std::string>{"audioOutput:spk", "display:mon", "audioInput:pod", "logitech:MX Master 3S"}));
    EXPECT_EQ(r.inputSourceID, kTakeLanguage.id);
    EXPECT_EQ(r.inputSourceName, "Dvorak");
    ASSERT_TRUE(r.skippedLines.has_value());
    EXPECT_EQ(*r.skippedLines,
              (std::vector<SkippedLine>{{"clipboard", "clipboard", "Clipboard history", "You switched this off."}}));
    // The switched-off clipboard line left this Mac's own clipboard section.
    EXPECT_EQ(sectionTree(r.sections, "clipboard"), tree(R"({"ignoredBundles": ["com.example.mine"]})"));
    EXPECT_EQ(sectionTree(r.sections, "display"), tree(R"({"preset": "Evening desk"})"));
    ASSERT_TRUE(result.displayPreset.has_value());
    EXPECT_EQ(*result.displayPreset,
              (DisplayPresetRequest{
                  "Evening desk", "Strandvik 27Q", {{"brightness", 70}, {"contrast", 60}, {"colorPreset", 2}}}));

    ASSERT_TRUE(r.authorsOriginal.has_value());
    const auto& a = *r.authorsOriginal;
    EXPECT_EQ(a.title, "Evening desk");
    EXPECT_EQ(a.madeBy, "Ann");
    EXPECT_EQ(a.setup.bytes, setup.encoded());
    EXPECT_EQ(a.fittedSections, r.sections);
    EXPECT_EQ(a.takenAt, kTakeNow);
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.sections) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"audio", "clipboard", "display", "input", "windows"}));
}

TEST(SharedSetupFitTake, FitWithEveryLineOffKeepsThisMacsSections) {
    const auto setup = takeSetup();
    auto env = takeEnvironment();
    env.sections.erase("clipboard");
    env.sections["windows"] = Data(std::string("[1, 2]"));
    const auto ids = allLineIDs(SharedSetupFit::plan(setup, env));
    const auto plan = SharedSetupFit::plan(setup, env, {}, std::set<std::string>(ids.begin(), ids.end()));
    const auto result = SharedSetupFit::fit(setup, plan, env, std::nullopt, kTakeNow, countingIDs());
    const auto& r = result.recipe;
    EXPECT_EQ(sectionTree(r.sections, "audio"), tree(env.sections["audio"].bytes));
    EXPECT_EQ(sectionTree(r.sections, "input"), tree(env.sections["input"].bytes));
    EXPECT_EQ(sectionTree(r.sections, "windows"), *Merger::defaults("windows"));
    EXPECT_EQ(sectionTree(r.sections, "clipboard"), *Merger::defaults("clipboard"));
    EXPECT_EQ(sectionTree(r.sections, "display"), tree(R"({"preset": "Mine"})"));
    EXPECT_FALSE(result.displayPreset.has_value());
    EXPECT_EQ(skippedIDs(r), ids);
    EXPECT_FALSE(r.inputSourceID.has_value());
    EXPECT_FALSE(r.inputSourceName.has_value());
    EXPECT_EQ(r.id.string(), countedID(1)); // nothing else asked for an id
    EXPECT_FALSE(r.authorsOriginal->madeBy.has_value());
}

TEST(SharedSetupFitTake, FitListsEachDeviceOnce) {
    const auto setup = takeSetup();
    const auto env = takeEnvironment();
    FitPlan plan;
    plan.matches = {{0, {}, fitSpeaker("spk", "A"), MatchQuality::exactModel},
                    {1, {}, fitSpeaker("spk", "B"), MatchQuality::sameRole},
                    {2, {}, std::nullopt, MatchQuality::none},
                    {3, {}, fitMicrophone("spk", "C"), MatchQuality::sameRole}};
    const auto r = SharedSetupFit::fit(setup, plan, env, std::nullopt, kTakeNow, countingIDs()).recipe;
    ASSERT_EQ(r.devices.size(), 2u);
    EXPECT_EQ(r.devices[0].model, "A");
    EXPECT_EQ(r.devices[1].id(), "audioInput:spk");
    // A plan without lines holds no typing-language line: the recipe gets none.
    EXPECT_FALSE(r.inputSourceID.has_value());
    EXPECT_TRUE(r.skippedLines.has_value() && r.skippedLines->empty());
}

TEST(SharedSetupFitTake, TypingLanguageOffLeavesTheRecipeWithout) {
    const auto setup = takeSetup();
    auto env = takeEnvironment();
    env.enabledInputSources.clear();
    env.installedInputSources = {kTakeLanguage.id};
    const auto r =
        SharedSetupFit::fit(setup, SharedSetupFit::plan(setup, env), env, std::nullopt, kTakeNow, countingIDs()).recipe;
    EXPECT_FALSE(r.inputSourceID.has_value());
    EXPECT_EQ(r.skipped().back(), (SkippedLine{"typingLanguage", "typingLanguage", "Typing language",
                                               "Dvorak is turned off on this Mac."}));
}

namespace {

// A recipe fitted with the Logitech mouse and the monitor unplugged, then this Mac with both back.
struct SwitchOnDesk {
    SharedSetup setup = takeSetup();
    ReceiverEnvironment env = takeEnvironment();
    std::shared_ptr<int> counter = std::make_shared<int>(0);
    Recipe recipe;

    SwitchOnDesk() {
        ReceiverEnvironment unplugged = env;
        std::erase_if(unplugged.gear, [](const DeviceSignature& d) {
            return d.kind == DeviceSignature::Kind::logitech || d.kind == DeviceSignature::Kind::display;
        });
        recipe = SharedSetupFit::fit(setup, SharedSetupFit::plan(setup, unplugged), unplugged, std::nullopt, kTakeNow,
                                     countingIDs(counter))
                     .recipe;
    }
};

} // namespace

TEST(SharedSetupFitTake, SwitchOnLogitechRulesGivesTheSameIdsInTheRecipeAndTheAuthorsVersion) {
    SwitchOnDesk desk;
    EXPECT_EQ(skippedIDs(desk.recipe), (std::vector<std::string>{"keys.logitech", "display"}));
    const int before = *desk.counter;
    auto result = SharedSetupFit::switchOn("keys.logitech", desk.recipe, desk.env, {}, countingIDs(desk.counter));
    ASSERT_TRUE(result.has_value());
    const auto& r = result->recipe;
    const auto made = countedID(before + 1);
    auto ids = ruleIDs(r.sections);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), made);
    EXPECT_EQ(ruleIDs(r.authorsOriginal->fittedSections), ruleIDs(r.sections));
    EXPECT_EQ(*desk.counter, before + 1); // the author's version replays the id, making none
    EXPECT_EQ(skippedIDs(r), (std::vector<std::string>{"display"}));
    EXPECT_FALSE(result->displayPreset.has_value());
    EXPECT_TRUE(result->plan.line("keys.logitech").has_value());
    // Nothing else of the recipe changes.
    EXPECT_EQ(r.id, desk.recipe.id);
    EXPECT_EQ(r.devices, desk.recipe.devices);
    EXPECT_EQ(r.createdAt, desk.recipe.createdAt);
    EXPECT_EQ(r.authorsOriginal->setup, desk.recipe.authorsOriginal->setup);
    EXPECT_EQ(r.sections.at("display"), desk.recipe.sections.at("display"));
}

TEST(SharedSetupFitTake, SwitchOnTheLastSkippedDisplayLine) {
    SwitchOnDesk desk;
    auto first = SharedSetupFit::switchOn("keys.logitech", desk.recipe, desk.env, {}, countingIDs(desk.counter));
    ASSERT_TRUE(first.has_value());
    auto result = SharedSetupFit::switchOn("display", first->recipe, desk.env, {}, countingIDs(desk.counter));
    ASSERT_TRUE(result.has_value());
    const auto& r = result->recipe;
    EXPECT_EQ(sectionTree(r.sections, "display"), tree(R"({"preset": "Evening desk"})"));
    EXPECT_EQ(sectionTree(r.authorsOriginal->fittedSections, "display"), tree(R"({"preset": "Evening desk"})"));
    ASSERT_TRUE(result->displayPreset.has_value());
    EXPECT_EQ(result->displayPreset->name, "Evening desk");
    ASSERT_TRUE(r.skippedLines.has_value());
    EXPECT_TRUE(r.skippedLines->empty());
}

TEST(SharedSetupFitTake, SwitchOnAClipboardLineAddsTheMissingSection) {
    const auto setup = takeSetup();
    const auto env = takeEnvironment();
    auto recipe = SharedSetupFit::fit(setup, SharedSetupFit::plan(setup, env, {}, {"clipboard"}), env, std::nullopt,
                                      kTakeNow, countingIDs())
                      .recipe;
    recipe.sections.erase("clipboard");
    recipe.authorsOriginal->fittedSections.erase("clipboard");
    auto result = SharedSetupFit::switchOn("clipboard", recipe, env, {}, countingIDs());
    ASSERT_TRUE(result.has_value());
    const auto clipboard = sectionTree(result->recipe.sections, "clipboard");
    EXPECT_EQ(*clipboard["maxItems"], JSONValue(500));
    EXPECT_EQ((*clipboard["ignoredBundles"]->array())[0], JSONValue("com.example.mine"));
    EXPECT_EQ(sectionTree(result->recipe.authorsOriginal->fittedSections, "clipboard"), clipboard);
}

TEST(SharedSetupFitTake, SwitchOnRefusesInEachOfItsWays) {
    SwitchOnDesk desk;
    struct Case {
        std::string name;
        std::string line;
        std::function<void(Recipe&, ReceiverEnvironment&)> change;
    };
    auto storedSetup = [](std::string bytes) {
        return [bytes](Recipe& r, ReceiverEnvironment&) { r.authorsOriginal->setup = Data(bytes); };
    };
    auto broken = fullSetup();
    broken = edited(broken, "settings.audio.equalizer.curve.bands.0.gainDb", JSONValue(20));
    const std::vector<Case> cases{
        {"no author's version", "keys.logitech", [](Recipe& r, ReceiverEnvironment&) { r.authorsOriginal.reset(); }},
        {"a stored setup that is not JSON", "keys.logitech", storedSetup("{\"title\": ")},
        {"a stored setup edited to break a limit", "keys.logitech", storedSetup(support::json::encoded(broken, false))},
        {"a stored tree that is no document", "keys.logitech", storedSetup("[1, 2]")},
        {"a line that was never skipped, though it is in the plan", "windows", [](Recipe&, ReceiverEnvironment&) {}},
        {"a skipped line the plan no longer has", "audio.gone",
         [](Recipe& r, ReceiverEnvironment&) {
             r.skippedLines->push_back({"audio.gone", "audio", "Gone", "x"});
         }},
        {"the Logitech gear still unplugged", "keys.logitech",
         [](Recipe&, ReceiverEnvironment& e) {
             std::erase_if(e.gear, [](const DeviceSignature& d) { return d.kind == DeviceSignature::Kind::logitech; });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recipe recipe = desk.recipe;
        ReceiverEnvironment env = desk.env;
        c.change(recipe, env);
        EXPECT_FALSE(SharedSetupFit::switchOn(c.line, recipe, env, {}, countingIDs()).has_value());
    }
    // The untouched recipe switches on.
    EXPECT_TRUE(SharedSetupFit::switchOn("keys.logitech", desk.recipe, desk.env, {}, countingIDs()).has_value());
}

TEST(SharedSetupFitTake, EveryTakenCopyDecodesAsItsKind) {
    const auto setup = takeSetup();
    auto env = takeEnvironment();
    const auto plan = SharedSetupFit::plan(setup, env);
    std::map<std::string, std::vector<std::string>> keys;
    std::vector<TakenPreset> all;
    for (const auto& part : setup.parts) {
        for (auto& copy : SharedSetupFit::take(part, setup, plan, env, countingIDs())) {
            keys[part].push_back(copy.key + " | " + copy.title);
            all.push_back(std::move(copy));
        }
    }
    EXPECT_EQ(keys,
              (std::map<std::string, std::vector<std::string>>{
                  {"audio",
                   {"audio.eq | Equalizer", "audio.outputfx | Output effects", "audio.routing | Input and keep-awake"}},
                  {"microphone", {"audio.mic | Microphone chain"}},
                  {"windows", {"windows | Windows"}},
                  {"keys", {"input | Keys and mouse rules"}},
                  {"clipboard", {"clipboard | Clipboard"}},
                  {"display", {"display | Display preset"}}}));
    for (const auto& copy : all) {
        SCOPED_TRACE(copy.key);
        const auto bytes = copy.data.view();
        bool ok = false;
        if (copy.key == "audio.eq") ok = support::decodeJSON<audiocore::EQProfile>(bytes).has_value();
        else if (copy.key == "audio.outputfx") ok = support::decodeJSON<OutputFXPayload>(bytes).has_value();
        else if (copy.key == "audio.routing") ok = support::decodeJSON<RoutingPayload>(bytes).has_value();
        else if (copy.key == "audio.mic") ok = support::decodeJSON<MicPresetPayload>(bytes).has_value();
        else if (copy.key == "windows") ok = support::decodeJSON<windowcore::WindowSettings>(bytes).has_value();
        else if (copy.key == "input") ok = support::decodeJSON<inputcore::InputSettings>(bytes).has_value();
        else if (copy.key == "clipboard") ok = support::decodeJSON<clipboardcore::ClipboardSettings>(bytes).has_value();
        else if (copy.key == "display") ok = tree(bytes) == tree(R"({"preset": "Evening desk"})");
        EXPECT_TRUE(ok) << bytes;
    }
}

TEST(SharedSetupFitTake, TakenCopiesFallBackToFullRecords) {
    auto setup = takeSetup();
    setup.settings["microphone"] =
        edited(setup.settings["microphone"], "plugins", tree(R"([{"name": "Room Verb", "maker": "Acme Audio"}])"));
    auto env = takeEnvironment();
    env.sections["audio"] = Data(std::string(R"({"mic": {"gainDB": 1}})")); // no inputPin, no gate
    const auto onlyPlugins = [&](std::set<std::string> keep) {
        std::set<std::string> off;
        for (const auto& id : allLineIDs(SharedSetupFit::plan(setup, env)))
            if (!keep.contains(id)) off.insert(id);
        return SharedSetupFit::plan(setup, env, {}, off);
    };
    // The routing copy of a keep-awake line alone, on a Mac whose audio settings hold no pin.
    auto routing = SharedSetupFit::take("audio", setup, onlyPlugins({"audio.keepAwake.0"}), env, countingIDs());
    ASSERT_EQ(routing.size(), 1u);
    auto decodedRouting = support::decodeJSON<RoutingPayload>(routing[0].data.view());
    ASSERT_TRUE(decodedRouting.has_value()) << routing[0].data.bytes;
    EXPECT_EQ(decodedRouting->inputPin.preferredUIDs, std::vector<std::string>{});
    EXPECT_EQ(decodedRouting->keepAlive.at("spk").frequencyHz, 20);
    // The microphone copy of the plugins line alone: no gate was merged in.
    auto mic = SharedSetupFit::take("microphone", setup, onlyPlugins({"microphone.plugins"}), env, countingIDs());
    ASSERT_EQ(mic.size(), 1u);
    auto decodedMic = support::decodeJSON<MicPresetPayload>(mic[0].data.view());
    ASSERT_TRUE(decodedMic.has_value()) << mic[0].data.bytes;
    EXPECT_EQ(decodedMic->gainDB, 1);
    EXPECT_EQ(decodedMic->gate.thresholdDB, -55);
}

TEST(SharedSetupFitTake, TakeEdgeCases) {
    const auto setup = takeSetup();
    auto env = takeEnvironment();
    env.sections.erase("audio");
    auto only = [&](std::set<std::string> keep) {
        std::set<std::string> off;
        for (const auto& id : allLineIDs(SharedSetupFit::plan(setup, env)))
            if (!keep.contains(id)) off.insert(id);
        return SharedSetupFit::plan(setup, env, {}, off);
    };
    EXPECT_TRUE(SharedSetupFit::take("audio", setup, only({"audio.equalizer.speaker.0"}), env, countingIDs()).empty());
    auto fx = SharedSetupFit::take("audio", setup, only({"audio.plugins"}), env, countingIDs());
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].key, "audio.outputfx");
    EXPECT_EQ(tree(fx[0].data.bytes), tree(R"({"dynamics": {}, "plugins": [{"id": ")" + countedID(1) +
                                           R"(", "name": "Room Verb", "manufacturer": "Acme Audio", "type": 1635083896,
        "subtype": 1919251285, "manufacturerCode": 1094929253, "enabled": true, "inProcess": false}]})"));
    EXPECT_TRUE(SharedSetupFit::take("typingLanguage", setup, only({}), env, countingIDs()).empty());
    auto noDisplay = takeSetup();
    noDisplay.parts = {"audio"};
    EXPECT_TRUE(
        SharedSetupFit::take("display", noDisplay, SharedSetupFit::plan(noDisplay, env), env, countingIDs()).empty());
    EXPECT_TRUE(SharedSetupFit::take("display", setup, only({}), env, countingIDs()).empty());
}

TEST(SharedSetupFitTake, ATreePushedPastTheCheckerLandsNoActionThatRuns) {
    auto setup = takeSetup();
    setup.settings["keys"] = tree(R"({"rules": [
      {"trigger": {"type": "key", "code": 105}, "tap": {"type": "shell", "command": "touch /tmp/x"},
       "hold": {"type": "openURL", "url": "https://example.com/"}},
      {"trigger": {"type": "key", "code": 106}, "tap": {"type": "openApp", "app": "com.example.app"},
       "hold": {"type": "text", "text": "hello"}},
      {"trigger": {"type": "key", "code": 107}, "tap": {"type": "command", "id": "shell.run"}}],
      "hid": [{"from": "f18", "to": "capsLock"}]})");
    setup.settings["display"] = tree(R"({"monitor": 1, "values": {"brightness": 70, "volume": 100, "input": 15}})");
    const auto env = takeEnvironment();
    const auto result =
        SharedSetupFit::fit(setup, SharedSetupFit::plan(setup, env), env, std::nullopt, kTakeNow, countingIDs());
    auto input = support::decodeJSON<inputcore::InputSettings>(result.recipe.sections.at("input").view());
    ASSERT_TRUE(input.has_value());
    ASSERT_EQ(input->rules.size(), 3u);
    for (const auto& rule : input->rules) {
        EXPECT_EQ(rule.tap.kind(), inputcore::Output::Kind::nothing);
        EXPECT_TRUE(!rule.hold || rule.hold->kind() == inputcore::Output::Kind::nothing);
    }
    EXPECT_TRUE(input->hidMappings.empty());
    ASSERT_TRUE(result.displayPreset.has_value());
    EXPECT_EQ(result.displayPreset->values, (std::map<std::string, std::int64_t>{{"brightness", 70}}));
}
