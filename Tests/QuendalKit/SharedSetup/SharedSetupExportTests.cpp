// The export's frame: gear items from the recipe's devices, which sections feed which parts,
// requirements, the typing language, and the check of the narrowed setup; and that every
// export of in-span engine settings passes while one value just outside a span is refused.

#include "ExportFixtures.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"
#include "SetupTrees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace exporttest;
using quendalkit::SharedDisplaySource;
using quendalkit::SharedGear;
using quendalkit::SharedSetupRemoval;

namespace {

// Returns a new record on each call, so a test can edit its copy without touching another's.
audiocore::AudioSettings limitedAudio() {
    audiocore::AudioSettings a;
    a.eq.dynamics.limiterEnabled = true;
    return a;
}

// Deterministic numbers for generated settings.
struct ExportDraws {
    // The whole state is this one number, so a seed always replays the same sequence. The standard
    // library's distributions may give different values from one implementation to another.
    std::uint64_t state;
    double unit() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the upper 53 bits and divides by 2^53, which fits a double exactly and gives a
        // value from 0 up to but not including 1.
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double in(double lo, double hi) { return lo + (hi - lo) * unit(); }
    std::int64_t whole(std::int64_t lo, std::int64_t hi) {
        // Both ends can come up. For 0 to 4 a unit of 0.99 gives 4.95, cut to 4, and 0.1 gives
        // 0.5, cut to 0. The min catches a product that rounding has pushed up to the full count.
        return std::min(hi, lo + static_cast<std::int64_t>(unit() * static_cast<double>(hi - lo + 1)));
    }
    bool coin() { return unit() < 0.5; }
};

namespace tbl = quendalkit::SharedSetupTable;

// A curve inside every span whose pre-amp and largest boost add up to at most +6 dB.
audiocore::EQProfile drawnCurve(ExportDraws& d) {
    audiocore::EQProfile p;
    p.enabled = d.coin();
    // The bands a new profile may start with are removed, so the curve holds exactly the number
    // drawn, which may be zero.
    p.bands.clear();
    // Starting at 0 means a curve made only of cuts counts as having no boost, so the pre-amp
    // cannot use those cuts to climb above the limit.
    double biggest = 0;
    const auto count = d.whole(0, tbl::bandsMax);
    for (std::int64_t i = 0; i < count; ++i) {
        audiocore::EQBand b;
        b.freq = d.in(tbl::bandHz.lo, tbl::bandHz.hi);
        // The upper end is the boost limit and not the band's own span, since a single band above
        // it would break the sum before any pre-amp is added.
        b.gainDB = d.in(tbl::bandGainDB.lo, tbl::maxBoostDB);
        b.q = d.in(tbl::bandQ.lo, tbl::bandQ.hi);
        b.kind = static_cast<audiocore::BiquadCoefficients::Kind>(d.whole(0, 4));
        biggest = std::max(biggest, b.gainDB);
        p.bands.push_back(b);
    }
    // Drawn last because its upper end depends on the bands: with a largest boost of 4 dB and a
    // limit of 6, the pre-amp may reach 2.
    p.preampDB = d.in(tbl::preampDB.lo, tbl::maxBoostDB - biggest);
    return p;
}

audiocore::CompressorSettings drawnCompressor(ExportDraws& d) {
    // A braced list is evaluated from left to right, so the draws happen in the order written and
    // a seed keeps its meaning.
    return {d.coin(),
            d.in(tbl::compThresholdDB.lo, tbl::compThresholdDB.hi),
            d.in(tbl::compRatio.lo, tbl::compRatio.hi),
            d.in(tbl::compAttackMs.lo, tbl::compAttackMs.hi),
            d.in(tbl::compReleaseMs.lo, tbl::compReleaseMs.hi),
            d.in(tbl::compMakeupDB.lo, tbl::maxBoostDB)};
}

// Holds one generated set of settings in typed form, so that a test can alter a single value
// before recipe() turns it into sections. The preset values stay outside the recipe and are passed
// to the export separately.
struct DrawnDesk {
    std::vector<DeviceSignature> devices;
    audiocore::AudioSettings audio;
    inputcore::InputSettings input;
    windowcore::WindowSettings windows;
    clipboardcore::ClipboardSettings clipboard;
    std::map<std::string, SharedDisplaySource> presets;

    Recipe recipe() const {
        return recipeOf(devices, {{"audio", sectionOf(audio)},
                                  {"input", sectionOf(input)},
                                  {"windows", sectionOf(windows)},
                                  {"clipboard", sectionOf(clipboard)},
                                  {"display", sectionOf(std::map<std::string, std::string>{{"preset", "Drawn"}})}});
    }
};

// Every value comes from one stream of draws, so adding, removing or moving a draw changes
// everything after it for every seed. Calling this twice with one seed gives equal desks, which
// the out-of-span test relies on.
DrawnDesk drawnDesk(std::uint64_t seed) {
    ExportDraws d{seed};
    DrawnDesk desk;
    const auto speakers = d.whole(1, 6);
    for (std::int64_t i = 0; i < speakers; ++i) {
        const std::string uid = "uid-drawn-speaker-" + std::to_string(i);
        // Names repeat after three, so with four or more speakers some share a model name and have
        // to share one gear item while keeping their own curves.
        desk.devices.push_back(speaker(uid, "Drawn Speaker " + std::to_string(i % 3)));
        desk.audio.eq.profiles[uid] = drawnCurve(d);
        desk.audio.keepAlive[uid] = {d.coin(), d.in(tbl::keepAwakeLevelDB.lo, tbl::keepAwakeLevelMaxDB),
                                     d.in(tbl::keepAwakeHz.lo, tbl::keepAwakeHz.hi),
                                     d.in(tbl::keepAwakePulseSeconds.lo, tbl::keepAwakePulseSeconds.hi),
                                     d.in(tbl::keepAwakeBurstSeconds.lo, tbl::keepAwakeBurstSeconds.hi)};
    }
    desk.devices.push_back(microphone("uid-drawn-mic", "Drawn Mic"));
    // Added after the speakers and the microphone, which is why the passing test can expect the
    // display as the last gear item.
    desk.devices.push_back(monitor("drawn-display", "Drawn Display"));
    auto& eq = desk.audio.eq;
    eq.enabled = d.coin();
    eq.defaultProfile = drawnCurve(d);
    eq.dynamics = {drawnCompressor(d), true, d.in(tbl::limiterCeilingDB.lo, tbl::limiterCeilingMaxDB),
                   d.in(tbl::limiterReleaseMs.lo, tbl::limiterReleaseMs.hi)};
    // The count is drawn once, in the loop's first clause. In the condition it would be drawn
    // again on every turn.
    for (std::int64_t i = 0, n = d.whole(0, 3); i < n; ++i)
        eq.plugins.emplace_back("Drawn Plugin " + std::to_string(i), "Drawn Maker", audiocore::kEffectComponentType, 1,
                                1);
    // The pin and the microphone source below both name the device added above, so the key must
    // stay the same in all three places.
    desk.audio.inputPin = {d.coin(), {"uid-drawn-mic"}};
    auto& mic = desk.audio.mic;
    mic.enabled = d.coin();
    mic.sourceUID = "uid-drawn-mic";
    // Ends at the boost limit, as the curves and the compressor's make-up gain do.
    mic.gainDB = d.in(tbl::micGainDB.lo, tbl::maxBoostDB);
    mic.highPassEnabled = d.coin();
    mic.highPassHz = d.in(tbl::micHighPassHz.lo, tbl::micHighPassHz.hi);
    mic.eq = drawnCurve(d);
    mic.gate = {d.coin(), d.in(tbl::gateThresholdDB.lo, tbl::gateThresholdDB.hi),
                d.in(tbl::gateAttackMs.lo, tbl::gateAttackMs.hi), d.in(tbl::gateReleaseMs.lo, tbl::gateReleaseMs.hi)};
    mic.compressor = drawnCompressor(d);

    using inputcore::Output;
    using inputcore::Trigger;
    const auto& commands = tbl::commands();
    // Eight outputs of kinds a shared setup may hold. Text, web addresses, apps and shell commands
    // are missing on purpose, since each would take its rule out and upset the expected count of
    // eight.
    std::vector<Output> outputs{
        Output::chord(inputcore::Chord(d.whole(0, 127), inputcore::Mods(d.whole(0, 31)))),
        Output::modifiers(inputcore::Mods(d.whole(1, 31))),
        Output::layer("Drawn layer"),
        Output::media(inputcore::media::allCases[static_cast<std::size_t>(d.whole(0, 7))]),
        Output::mouseButton(d.whole(tbl::mouseButton.lo, tbl::mouseButton.hi)),
        Output::command(commands[static_cast<std::size_t>(d.whole(0, static_cast<std::int64_t>(commands.size()) - 1))]),
        Output::sequence({inputcore::Chord(d.whole(0, 127), inputcore::Mods::command), inputcore::Chord(4, {})}),
        Output::nothing()};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Triggers that are neither a protected key nor the main click.
        const std::vector<Trigger> triggers{Trigger::key(105 + static_cast<std::int64_t>(i) % 3),
                                            Trigger::mouse(d.whole(1, 15)), Trigger::logi(d.whole(0, 65535))};
        // Key, mouse and control triggers take turns by index. All three are drawn on each turn
        // although one is used, so the number of draws does not depend on the choice.
        inputcore::Rule rule({}, triggers[i % 3], inputcore::Mods(d.whole(0, 31)), outputs[i]);
        rule.holdMs = d.whole(static_cast<std::int64_t>(tbl::holdMs.lo), static_cast<std::int64_t>(tbl::holdMs.hi));
        // About half the rules get the next output as their hold; the last one, index 7, wraps
        // round to index 0.
        if (d.coin()) rule.hold = outputs[(i + 1) % outputs.size()];
        rule.allowExtraModifiers = d.coin();
        rule.scope = {inputcore::Scope::Mode::except, {"com.drawn.app"}};
        rule.keyboardTypes = {d.whole(0, 255)};
        desk.input.rules.push_back(std::move(rule));
    }
    // Both targets are F18 or F19 and both sources are permitted, so no mapping is removed.
    desk.input.hidMappings = {{inputcore::HIDMapping::capsLock, inputcore::HIDMapping::f18},
                              {inputcore::HIDMapping::rightCommand, inputcore::HIDMapping::f19}};
    desk.input.invertMouseWheel = d.coin();

    desk.windows.gap = d.in(tbl::windowGap.lo, tbl::windowGap.hi);
    // The key varies but the modifiers are fixed, because a shortcut without any would be refused.
    desk.windows.custom[windowcore::WindowAction::center] = {static_cast<std::uint32_t>(d.whole(0, 40)),
                                                             shortcuts::Shortcut::ctrl | shortcuts::Shortcut::opt};
    desk.windows.drawerActions = std::set{windowcore::WindowAction::leftHalf, windowcore::WindowAction::restore};

    auto& clip = desk.clipboard;
    clip.maxItems = d.whole(100, 10000);
    clip.maxAgeDays = d.whole(1, 365);
    clip.maxImageMB = d.whole(1, 100);
    clip.maxTextKB = d.whole(1, 10240);
    clip.autoPaste = d.coin();
    // Fixed modifiers for the same reason. The ignored apps are left at their defaults, which
    // accounts for the one removal the passing test expects.
    clip.hotkey = {static_cast<std::uint32_t>(d.whole(0, 40)), shortcuts::Shortcut::cmd | shortcuts::Shortcut::ctrl};

    // The key must equal the preset name written in recipe(), and the display name must match the
    // monitor, or the display part would be lost or gain another gear item.
    desk.presets["Drawn"] = {"Drawn Display",
                             {{"brightness", d.whole(0, 100)},
                              {"contrast", d.whole(0, 100)},
                              {"sharpness", d.whole(0, 100)},
                              {"colorPreset", d.whole(1, 4)}}};
    return desk;
}

// Joins all violations into text for failure messages, so a failing seed or case shows which value
// was refused and by which limit.
std::string violationLines(const quendalkit::SharedSetupExportResult& r) {
    std::string out;
    for (const auto& v : r.violations) out += v.line + " (" + v.limit + "): " + v.message + "\n";
    return out;
}

} // namespace

TEST(SharedSetupExport, GearItemsFromTheRecipesDevices) {
    auto audio = limitedAudio();
    audio.eq.profiles["uid-a"] = audiocore::EQProfile::flat();
    audio.eq.profiles["uid-b"] = audiocore::EQProfile::flat();
    audio.eq.profiles["uid-c"] = audiocore::EQProfile::flat();
    // Three names make two items. The owner's part is cut from the first, which then equals the
    // second, while the third has nothing after the possessive and is kept whole. The curves
    // therefore point to 0, 0 and 1.
    const auto result = exportOf(recipeOf({speaker("uid-a", "Studio’s Desk Speakers"),
                                           speaker("uid-b", "Desk Speakers"), speaker("uid-c", "Studio's")},
                                          {{"audio", sectionOf(audio)}}),
                                 {{"audio"}});
    ASSERT_TRUE(result.setup) << violationLines(result);
    EXPECT_EQ(result.setup->gear, (std::vector<SharedGear>{{"speaker", "Desk Speakers"}, {"speaker", "Studio's"}}));
    EXPECT_EQ(at(result.setup->settings.at("audio"), "equalizer.speakerCurves[0].gear"), JSONValue(0));
    EXPECT_EQ(at(result.setup->settings.at("audio"), "equalizer.speakerCurves[1].gear"), JSONValue(0));
    EXPECT_EQ(at(result.setup->settings.at("audio"), "equalizer.speakerCurves[2].gear"), JSONValue(1));

    // Three speakers, one curve, nothing else naming a device: one item, index 0.
    auto one = limitedAudio();
    // The curve belongs to the third speaker, so the index in the part has to move from 2 to 0
    // once the two unused speakers are gone.
    one.eq.profiles["uid-3"] = audiocore::EQProfile::flat();
    const auto narrowed =
        exportOf(recipeOf({speaker("uid-1", "One"), speaker("uid-2", "Two"), speaker("uid-3", "Three")},
                          {{"audio", sectionOf(one)}}),
                 {{"audio"}});
    ASSERT_TRUE(narrowed.setup);
    EXPECT_EQ(narrowed.setup->gear, std::vector<SharedGear>{SharedGear("speaker", "Three")});
    // A flat curve is not an empty one: all ten bands are written out, each with a gain of 0.
    EXPECT_EQ(at(narrowed.setup->settings.at("audio"), "equalizer.speakerCurves"),
              tree(R"([{"gear": 0, "curve": {"enabled": true, "preampDb": 0, "bands": [
                  {"hz": 32, "gainDb": 0, "q": 1.41, "kind": "peak"}, {"hz": 64, "gainDb": 0, "q": 1.41, "kind": "peak"},
                  {"hz": 125, "gainDb": 0, "q": 1.41, "kind": "peak"}, {"hz": 250, "gainDb": 0, "q": 1.41, "kind": "peak"},
                  {"hz": 500, "gainDb": 0, "q": 1.41, "kind": "peak"}, {"hz": 1000, "gainDb": 0, "q": 1.41, "kind": "peak"},
                  {"hz": 2000, "gainDb": 0, "q": 1.41, "kind": "peak"}, {"hz": 4000, "gainDb": 0, "q": 1.41, "kind": "peak"},
                  {"hz": 8000, "gainDb": 0, "q": 1.41, "kind": "peak"}, {"hz": 16000, "gainDb": 0, "q": 1.41, "kind": "peak"}]}}])"));
}

TEST(SharedSetupExport, SectionsToPartsAndRequirements) {
    // Default settings are enough here, since these cases are about which sections become parts
    // and not about their values.
    const auto windows = sectionOf(windowcore::WindowSettings{});
    const auto input = sectionOf(inputcore::InputSettings{});
    struct PartsCase {
        const char* name;
        quendalkit::PartMap sections;
        std::optional<std::set<std::string>> wanted;
        std::vector<std::string> parts; // empty: no setup
        std::vector<std::string> permissions;
    };
    // A clipboard section that cannot be parsed is passed over without a removal and without
    // stopping the windows part. Wanting parts that the recipe has no sections for leaves nothing
    // to share, which is an error.
    const std::vector<PartsCase> cases = {
        {"only windows and input, all wanted",
         {{"windows", windows}, {"input", input}},
         std::nullopt,
         {"windows", "keys"},
         {"accessibility", "inputMonitoring"}},
        {"features are never exported, a clipboard that is not JSON gives nothing",
         {{"windows", windows},
          {"features", support::Data(std::string("{}"))},
          {"clipboard", support::Data(std::string("{no"))}},
         std::nullopt,
         {"windows"},
         {"accessibility"}},
        {"every part holding something",
         [] {
             // One audio section feeds two parts, audio and microphone. The equalizer and the
             // microphone are switched on for this case, whose permissions include systemAudio and
             // microphone; with automatic paste off, accessibility is there because of the keys.
             auto a = limitedAudio();
             a.eq.enabled = true;
             a.mic.enabled = true;
             clipboardcore::ClipboardSettings c;
             c.ignoredBundles.clear();
             c.autoPaste = false;
             return quendalkit::PartMap{{"audio", sectionOf(a)},
                                        {"input", sectionOf(inputcore::InputSettings{})},
                                        {"clipboard", sectionOf(c)}};
         }(),
         std::nullopt,
         {"audio", "microphone", "keys", "clipboard"},
         {"accessibility", "inputMonitoring", "microphone", "systemAudio"}},
        {"wanted parts the recipe lacks", {{"windows", windows}}, {{"keys", "clipboard"}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = exportOf(recipeOf({}, c.sections), c.wanted);
        // Only the case with four parts may report removals; for the others the list must be
        // empty.
        EXPECT_TRUE(result.removed.empty() || c.parts.size() == 4);
        ASSERT_TRUE(result.report);
        // An export with nothing in it fails with a single violation about "parts", and the report
        // carries the same list. The checks further down need a setup, so the loop moves on.
        if (c.parts.empty()) {
            EXPECT_FALSE(result.setup);
            ASSERT_EQ(result.violations.size(), 1u) << violationLines(result);
            EXPECT_EQ(result.violations[0].line, "parts");
            EXPECT_EQ(result.report->violations, result.violations);
            continue;
        }
        ASSERT_TRUE(result.setup) << violationLines(result);
        EXPECT_EQ(result.setup->parts, c.parts);
        EXPECT_EQ(result.setup->requirements.permissions, c.permissions);
    }
}

TEST(SharedSetupExport, TypingLanguageAndTitle) {
    auto recipe = recipeOf({}, {{"windows", sectionOf(windowcore::WindowSettings{})}});
    recipe.inputSourceID = "com.apple.keylayout.German";
    // Captures the recipe by reference, so the name set later is seen by the next run without
    // building anything anew.
    auto run = [&](bool include) {
        return quendalkit::SharedSetupExport::exportRecipe("Title/one", "a line", recipe, std::nullopt, {}, include);
    };
    auto named = run(true);
    ASSERT_TRUE(named.setup);
    EXPECT_EQ(named.setup->title, "Title/one");
    EXPECT_EQ(named.setup->line, "a line");
    // With no readable name in the recipe, the identifier stands in for it.
    EXPECT_EQ(named.setup->typingLanguage,
              (quendalkit::SharedTypingLanguage{"com.apple.keylayout.German", "com.apple.keylayout.German"}));
    recipe.inputSourceName = "German";
    EXPECT_EQ(run(true).setup->typingLanguage,
              (quendalkit::SharedTypingLanguage{"com.apple.keylayout.German", "German"}));
    const auto without = run(false);
    ASSERT_TRUE(without.setup);
    EXPECT_FALSE(without.setup->typingLanguage);
    // Switching the language off removes the key from the encoded text altogether, rather than
    // writing it as null.
    EXPECT_EQ(without.setup->encoded().find("typingLanguage"), std::string::npos);
}

TEST(SharedSetupExport, RemovalSummaries) {
    // The count is added from 2 upwards; a single removal reads as the bare sentence.
    EXPECT_EQ((SharedSetupRemoval{"keys", "Key rules that open an app", 3}).summary(),
              "Key rules that open an app (3)");
    EXPECT_EQ((SharedSetupRemoval{"keys", "Key rules that open an app", 1}).summary(), "Key rules that open an app");
    inputcore::InputSettings input;
    for (int i = 0; i < 3; ++i)
        input.rules.emplace_back("", inputcore::Trigger::key(105), inputcore::Mods{},
                                 inputcore::Output::openApp("com.x"));
    const auto result = exportOf(recipeOf({}, {{"input", sectionOf(input)}}));
    // Three rules dropped for the same reason are gathered into one entry with a count of 3.
    ASSERT_EQ(result.removed.size(), 1u);
    EXPECT_EQ(result.removed[0], (SharedSetupRemoval{"keys", "Key rules that open an app", 3}));
}

// Exports forty generated desks with every part, so the limits the check applies and the spans in
// the table have to agree over many combinations. The seed in the trace is enough to rebuild a
// failing desk.
TEST(SharedSetupExport, EveryExportOfInSpanSettingsPasses) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const auto desk = drawnDesk(seed);
        const auto result = exportOf(desk.recipe(), std::nullopt, desk.presets);
        ASSERT_TRUE(result.setup) << violationLines(result);
        // The parts come in this fixed order, which is neither alphabetical nor that of the
        // recipe's sections.
        EXPECT_EQ(result.setup->parts,
                  (std::vector<std::string>{"audio", "microphone", "windows", "keys", "clipboard", "display"}));
        EXPECT_EQ(removalTexts(result), std::vector<std::string>{"clipboard|The list of apps the clipboard ignores"});
        // Values inside their spans have to pass through untouched, so nothing may be reported as
        // adjusted.
        EXPECT_TRUE(result.adjusted.empty());
        EXPECT_EQ(at(result.setup->settings.at("keys"), "rules").array()->size(), 8u);
        EXPECT_EQ(result.setup->gear.back(), SharedGear("display", "Drawn Display"));
    }
}

TEST(SharedSetupExport, OneValueJustOutsideItsSpanIsNamed) {
    struct OutsideCase {
        // Serves both as the name in the trace and as the exact place that each violation must
        // give.
        const char* line;
        std::function<void(DrawnDesk&)> edit;
    };
    // Each edit pushes one value slightly past an end of its span. Paths with an index rely on the
    // order in drawnDesk: rules[4] is the mouse button output, and keepAwake[0] is the first
    // speaker's entry.
    const std::vector<OutsideCase> cases = {
        {"settings.audio.equalizer.curve.bands[0].hz",
         [](auto& d) {
             // The drawn curve may have no bands, so a known one takes its place. With gains and
             // pre-amp at 0 the boost limit cannot add a violation of its own.
             d.audio.eq.defaultProfile = audiocore::EQProfile::tenBand(std::vector<double>{0.0}, 0);
             d.audio.eq.defaultProfile.bands[0].freq = 22000.5;
         }},
        {"settings.audio.equalizer.curve.bands[0].q",
         [](auto& d) {
             d.audio.eq.defaultProfile = audiocore::EQProfile::tenBand(std::vector<double>{0.0}, 0);
             d.audio.eq.defaultProfile.bands[0].q = 0.09;
         }},
        {"settings.audio.equalizer.curve.preampDb",
         [](auto& d) {
             // Having no bands leaves the pre-amp as the only value that can be refused.
             d.audio.eq.defaultProfile = {true, -12.5, {}};
         }},
        {"settings.audio.effects.compressor.ratio", [](auto& d) { d.audio.eq.dynamics.compressor.ratio = 12.5; }},
        {"settings.audio.effects.limiter.ceilingDb", [](auto& d) { d.audio.eq.dynamics.ceilingDB = -12.5; }},
        {"settings.audio.effects.limiter.releaseMs", [](auto& d) { d.audio.eq.dynamics.limiterReleaseMs = 9.5; }},
        {"settings.audio.keepAwake[0].frequencyHz",
         [](auto& d) { d.audio.keepAlive.begin()->second.frequencyHz = 14.5; }},
        {"settings.audio.keepAwake[0].burstSeconds",
         [](auto& d) { d.audio.keepAlive.begin()->second.burstSeconds = 10.5; }},
        {"settings.microphone.highPass.hz", [](auto& d) { d.audio.mic.highPassHz = 39.5; }},
        {"settings.microphone.gainDb", [](auto& d) { d.audio.mic.gainDB = -12.5; }},
        {"settings.microphone.gate.attackMs", [](auto& d) { d.audio.mic.gate.attackMs = 0.05; }},
        {"settings.microphone.compressor.releaseMs", [](auto& d) { d.audio.mic.compressor.releaseMs = 1000.5; }},
        {"settings.windows.gapPoints", [](auto& d) { d.windows.gap = 30.5; }},
        {"settings.keys.rules[0].holdMs", [](auto& d) { d.input.rules[0].holdMs = 601; }},
        {"settings.keys.rules[0].keyboardTypes[0]", [](auto& d) { d.input.rules[0].keyboardTypes = {256}; }},
        {"settings.keys.rules[4].tap.button",
         [](auto& d) { d.input.rules[4].tap = inputcore::Output::mouseButton(16); }},
        {"settings.clipboard.maxItems", [](auto& d) { d.clipboard.maxItems = 99; }},
        {"settings.clipboard.maxTextKb", [](auto& d) { d.clipboard.maxTextKB = 10241; }},
        {"settings.display.values.brightness", [](auto& d) { d.presets["Drawn"].values["brightness"] = 101; }},
    };
    // The unedited desk has to pass first; otherwise a refusal below might not come from the edit.
    // Its removals and adjustments also serve as the reference for every case.
    const auto clean = exportOf(drawnDesk(7).recipe(), std::nullopt, drawnDesk(7).presets);
    ASSERT_TRUE(clean.setup) << violationLines(clean);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Rebuilt from the same seed for each case, so it equals the passing desk until the edit
        // runs.
        auto desk = drawnDesk(7);
        c.edit(desk);
        const auto result = exportOf(desk.recipe(), std::nullopt, desk.presets);
        EXPECT_FALSE(result.setup);
        // Every violation is about that one value (a keep-awake frequency also breaks its own rule).
        ASSERT_FALSE(result.violations.empty());
        for (const auto& v : result.violations) EXPECT_EQ(v.line, c.line) << violationLines(result);
        // At least one violation must be about the range, so a refusal by some other rule at the
        // same place is not enough.
        EXPECT_TRUE(std::any_of(result.violations.begin(), result.violations.end(), [](const auto& v) {
            return v.limit == "range";
        })) << violationLines(result);
        // An out-of-span value is refused, never quietly dropped or corrected, so both lists have
        // to match those of the passing export.
        EXPECT_EQ(result.removed, clean.removed);
        EXPECT_EQ(result.adjusted, clean.adjusted);
        ASSERT_TRUE(result.report);
        EXPECT_EQ(result.report->violations, result.violations);
    }
}
