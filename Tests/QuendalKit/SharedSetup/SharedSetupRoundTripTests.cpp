// A desk's typed engine settings exported, written to a file, read back, planned on a Mac with
// the same models under other keys and fitted: the engines read the fitted sections as the
// originals, but for the changes sharing means to make, one row each.

#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"

#include "ExportFixtures.h"
#include "FitFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace exporttest;
using quendalkit::ReceiverEnvironment;
using quendalkit::SharedDisplaySource;

namespace {

// A full desk of typed settings goes through export, the file's bytes, planning and fitting, and
// the fitted sections are decoded to the same types for comparison. The expectation starts as a
// copy of the author's desk and is then edited by a table of intended changes, so a difference
// that no row accounts for fails the final equality checks. Generated ids cannot be known
// beforehand, so they are checked to be new and then copied from the result. The receiving Mac has
// values of its own, which show where its side must win.
audiocore::EQProfile tripCurve(double preamp, std::vector<audiocore::EQBand> bands) {
    audiocore::EQProfile p;
    p.enabled = true;
    p.preampDB = preamp;
    p.bands = std::move(bands);
    return p;
}

audiocore::EQBand tripBand(double freq, double gain, double q, audiocore::BiquadCoefficients::Kind kind) {
    audiocore::EQBand b;
    b.freq = freq;
    b.gainDB = gain;
    b.q = q;
    b.kind = kind;
    return b;
}

// Groups the sections' typed settings so that one copy yields an expectation the rows can edit
// while the author's desk stays as exported.
struct TripDesk {
    audiocore::AudioSettings audio;
    inputcore::InputSettings input;
    windowcore::WindowSettings windows;
    clipboardcore::ClipboardSettings clipboard;
};

// The author's desk: speaker, microphone and monitor, with a setting in every shareable place.
TripDesk authorDesk() {
    using Kind = audiocore::BiquadCoefficients::Kind;
    TripDesk d;
    auto& a = d.audio;
    a.eq.enabled = true;
    a.eq.defaultProfile = tripCurve(-2, {tripBand(100, 3, 0.7, Kind::lowShelf), tripBand(3000, -2.5, 1.4, Kind::peak)});
    a.eq.profiles["spkA"] = tripCurve(0, {tripBand(8000, 4, 0.7, Kind::highShelf)});
    a.eq.dynamics.compressor = {true, -18, 3, 10, 120, 2};
    // Limiter off and a ceiling of 0 do not survive fitting: rows further down expect the limiter
    // on and the ceiling at the table's maximum.
    a.eq.dynamics.limiterEnabled = false;
    a.eq.dynamics.ceilingDB = 0;
    a.eq.dynamics.limiterReleaseMs = 50;
    audiocore::PluginSlot verb;
    verb.name = "Room Verb";
    verb.manufacturer = "Acme Audio";
    verb.type = 1635083896;
    verb.subtype = 1919251285;
    verb.manufacturerCode = 1094929253;
    // Given bytes here so that the row which expects no effect state has something to lose.
    verb.state = support::Data(std::string("bplist-state"));
    a.eq.plugins = {verb};
    a.keepAlive["spkA"] = {true, -52, 20, 300, 0.5};
    a.inputPin = {true, {"micA"}};
    a.mic.enabled = true;
    a.mic.sourceUID = "micA";
    a.mic.gainDB = 4;
    a.mic.highPassHz = 90;
    a.mic.eq = tripCurve(0, {tripBand(200, -3, 1, Kind::peak)});
    a.mic.gate = {true, -50, 2, 150};
    a.mic.compressor = {true, -20, 2.5, 5, 100, 3};
    // The receiving Mac has the same app at 0.9 and true, so a shared mix would show up in the
    // comparison.
    a.mix.set("com.example.music", 0.4, false, "Music");

    using inputcore::Chord;
    using inputcore::Mods;
    using inputcore::Output;
    using inputcore::Rule;
    using inputcore::Trigger;
    d.input.rules = {
        Rule("Caps to Escape", Trigger::key(57), Mods{}, Output::chord(Chord(53, Mods{})),
             Output::modifiers(Mods::hyper)),
        Rule("Left half", Trigger::mouse(3), Mods::fn, Output::command("window.leftHalf"), std::nullopt,
             {inputcore::Scope::Mode::except, {"com.example.game"}}, "Nav"),
        Rule("Play", Trigger::key(122), Mods::shift, Output::media(inputcore::MediaKey::playPause),
             Output::mouseButton(0)),
        Rule("Copy paste", Trigger::key(105), Mods{},
             Output::sequence({Chord(8, Mods::command), Chord(9, Mods::command)})),
        Rule("Thumb", Trigger::logi(195), Mods{}, Output::layer("Nav")),
    };
    d.input.rules[0].allowExtraModifiers = true;
    d.input.rules[0].holdMs = 300;
    d.input.hidMappings = {{inputcore::HIDMapping::capsLock, inputcore::HIDMapping::f18}};
    d.input.invertMouseWheel = true;

    d.windows.gap = 8;
    d.windows.cycleHalves = false;
    d.windows.custom[windowcore::WindowAction::maximize] = {46, shortcuts::Shortcut::cmd | shortcuts::Shortcut::opt};
    d.windows.disabled = {windowcore::WindowAction::restore};
    d.windows.drawerActions = std::set{windowcore::WindowAction::leftHalf, windowcore::WindowAction::center};

    d.clipboard.maxItems = 500;
    d.clipboard.captureFiles = false;
    d.clipboard.hotkey = {9, shortcuts::Shortcut::cmd | shortcuts::Shortcut::shift};
    // Added to the default list, not put in its place; this app must be gone after the fit.
    d.clipboard.ignoredBundles.push_back("com.example.notes");
    return d;
}

// A missing or undecodable section is recorded as a failure and a default T returned, so the
// sections after it are still decoded. EXPECT is used since ASSERT needs a function that returns
// void.
template <class T> T tripDecoded(const quendalkit::PartMap& sections, const std::string& key) {
    auto it = sections.find(key);
    EXPECT_NE(it, sections.end()) << key;
    if (it == sections.end()) return T{};
    auto decoded = support::decodeJSON<T>(it->second.view());
    EXPECT_TRUE(decoded.has_value()) << key << ": " << it->second.bytes;
    return decoded ? *decoded : T{};
}

} // namespace

TEST(SharedSetupRoundTrip, TypedSettingsComeBackButForTheIntendedChanges) {
    const TripDesk author = authorDesk();
    const std::vector<DeviceSignature> authorGear{speaker("spkA", "Studio Monitor 5"), microphone("micA", "PodMic USB"),
                                                  monitor("monA", "Strandvik 27Q")};
    const auto recipe =
        recipeOf(authorGear, {{"audio", sectionOf(author.audio)},
                              {"input", sectionOf(author.input)},
                              {"windows", sectionOf(author.windows)},
                              {"clipboard", sectionOf(author.clipboard)},
                              {"display", sectionOf(std::map<std::string, std::string>{{"preset", "Calm"}})}});
    // The display section holds just the preset's name; its monitor and values come from this map.
    const auto exported = exportOf(
        recipe, std::nullopt, {{"Calm", SharedDisplaySource{"Strandvik 27Q", {{"brightness", 70}, {"contrast", 40}}}}});
    // Stops here on an empty optional, which is dereferenced next.
    ASSERT_TRUE(exported.setup.has_value());
    const auto file = quendalkit::SharedSetupFile::encode(*exported.setup, "Ann");
    ASSERT_TRUE(file.has_value());
    const auto opened = quendalkit::SharedSetupFile::decode(*file);
    ASSERT_TRUE(opened.setup.has_value());

    // This Mac: the same models under other keys, a Logitech mouse, the effect installed, a mix
    // and clipboard ignore list of its own.
    ReceiverEnvironment env;
    // Matched by model, since the keys differ: a spkA left in the result would mean a device that
    // this Mac does not have. The mouse gives the Thumb rule its Logitech gear.
    env.gear = {speaker("spkB", "Studio Monitor 5"), microphone("micB", "PodMic USB"), monitor("monB", "Strandvik 27Q"),
                fittest::fitLogitech("MX Master 3S")};
    env.plugins = {{"Room Verb", "Acme Audio", 1635083896, 1919251285, 1094929253}};
    env.macOS = "15.5";
    audiocore::AudioSettings mine;
    mine.mix.set("com.example.music", 0.9, true, "Music");
    mine.knownNames["spkB"] = "Desk";
    clipboardcore::ClipboardSettings mineClip;
    mineClip.ignoredBundles = {"com.example.mine"};
    // No input or windows section: those two are fitted with nothing of this Mac's beside them.
    env.sections = {{"audio", sectionOf(mine)}, {"clipboard", sectionOf(mineClip)}};

    const auto plan = quendalkit::SharedSetupFit::plan(*opened.setup, env);
    // The comparisons below expect the whole desk, so the plan may leave nothing off.
    EXPECT_TRUE(plan.off().empty());
    const auto fitted = quendalkit::SharedSetupFit::fit(*opened.setup, plan, env, opened.madeBy, support::Date{},
                                                        fittest::countingIDs());
    const auto& sections = fitted.recipe.sections;
    const auto audio = tripDecoded<audiocore::AudioSettings>(sections, "audio");
    const auto input = tripDecoded<inputcore::InputSettings>(sections, "input");
    const auto windows = tripDecoded<windowcore::WindowSettings>(sections, "windows");
    const auto clipboard = tripDecoded<clipboardcore::ClipboardSettings>(sections, "clipboard");
    // The preset returns as a request named "Evening desk", not "Calm", with the monitor's model
    // and both values unchanged.
    EXPECT_EQ(fitted.displayPreset, (quendalkit::DisplayPresetRequest{
                                        "Evening desk", "Strandvik 27Q", {{"brightness", 70}, {"contrast", 40}}}));

    // The changes sharing means to make, applied to the author's settings.
    TripDesk expected = author;
    // Rows run in order on the same expectation. Those that need fitted ids or this Mac's settings
    // capture by reference; the others need no capture.
    const std::vector<std::pair<std::string, std::function<void(TripDesk&)>>> intended{
        {"new ids for rules and effect slots",
         [&](TripDesk& e) {
             // Guards the indexing below. In a lambda a failed ASSERT leaves just that lambda, so
             // the later rows still run.
             ASSERT_EQ(input.rules.size(), e.input.rules.size());
             for (std::size_t i = 0; i < e.input.rules.size(); ++i) {
                 // Checked before the copy on the next line, which would make the two ids equal.
                 EXPECT_NE(input.rules[i].id, e.input.rules[i].id);
                 e.input.rules[i].id = input.rules[i].id;
             }
             ASSERT_EQ(audio.eq.plugins.size(), 1u);
             EXPECT_NE(audio.eq.plugins[0].id, e.audio.eq.plugins[0].id);
             e.audio.eq.plugins[0].id = audio.eq.plugins[0].id;
         }},
        {"rules without names",
         [](TripDesk& e) {
             for (auto& r : e.input.rules) r.name.clear();
         }},
        {"this Mac's device keys",
         [](TripDesk& e) {
             // The old curve is copied into the new entry before the map is replaced, so spkA's
             // curve ends up under spkB alone.
             e.audio.eq.profiles = {{"spkB", e.audio.eq.profiles["spkA"]}};
             e.audio.keepAlive = {{"spkB", e.audio.keepAlive["spkA"]}};
             e.audio.inputPin.preferredUIDs = {"micB"};
             e.audio.mic.sourceUID = "micB";
         }},
        {"no effect state", [](TripDesk& e) { e.audio.eq.plugins[0].state.reset(); }},
        {"the limiter on", [](TripDesk& e) { e.audio.eq.dynamics.limiterEnabled = true; }},
        {"the ceiling capped",
         [](TripDesk& e) { e.audio.eq.dynamics.ceilingDB = quendalkit::SharedSetupTable::limiterCeilingMaxDB; }},
        {"the ignore list merged: this Mac's, then the defaults; the author's own apps are not shared",
         [](TripDesk& e) {
             // One own app plus the 11 defaults gives 12 entries, own app first; order matters, as
             // the lists are compared as vectors.
             std::vector<std::string> merged{"com.example.mine"};
             for (auto id : quendalkit::SharedSetupTable::clipboardDefaultIgnored) merged.emplace_back(id);
             e.clipboard.ignoredBundles = merged;
         }},
        {"this Mac's mix and device names",
         [&](TripDesk& e) {
             e.audio.mix = mine.mix;
             e.audio.knownNames = mine.knownNames;
         }},
    };
    for (const auto& [name, change] : intended) {
        SCOPED_TRACE(name);
        change(expected);
    }
    // The parts come before the whole audio section, so a mismatch is narrowed down in the output.
    EXPECT_EQ(audio.eq, expected.audio.eq);
    EXPECT_EQ(audio.mic, expected.audio.mic);
    EXPECT_EQ(audio, expected.audio);
    EXPECT_EQ(input, expected.input);
    EXPECT_EQ(windows, expected.windows);
    EXPECT_EQ(clipboard, expected.clipboard);
}
