/*
 * Checks what a preset surface reads from and writes to a live model. The fixture seeds and builds
 * an audio model, then counts each time its settings are published. A test asks for a surface by
 * key, hands it encoded data to apply, and reads the result back from the model or through
 * capture. Because arranging a test can itself publish settings, the counter goes back to zero
 * before a write is counted. The last test does the same round trip with a window model and needs
 * none of the audio fixture.
 */
#include "Quendal/Recipes/PresetSurfaces.h"

#include "../Audio/AudioModelTestSupport.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Quendal/Shell/FeatureSurfaces.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/Recipes/RecipeSurface.h"
#include "QuendalKit/Recipes/SavedCopyPayloads.h"

using namespace audiotest;
using recipesapp::PresetModels;
using recipesapp::PresetSurface;
namespace PresetSurfaces = recipesapp::PresetSurfaces;
namespace RecipeJSON = quendalkit::RecipeJSON;
using support::Data;

namespace {

Data blob(const std::string& text) { return Data(text); }

template <class T> Data encoded(const T& value) { return *RecipeJSON::encode(value); }

// An unknown name is recorded as a failure without stopping the test, which then goes on with
// empty data.
Data factory(const std::string& name) {
    for (const auto& f : PresetSurfaces::factoryEQ())
        if (f.name == name) return f.data;
    ADD_FAILURE() << "no built-in curve " << name;
    return {};
}

// An audio model with a tuned microphone, a mixer entry and a running app, and a count of
// every assignment of its settings.
struct Surfaces : ModelFixture {
    // Counts publications whatever they contain, so applying a copy in two steps would show as 2
    // even if the end result were right.
    int writes = 0;
    // Declared after the counter and in the derived struct, so it is destroyed before the counter
    // its callback increments and before the fixture's model.
    runtime::Subscription watch;

    void SetUp() override {
        AudioSettings s;
        s.mix.set("com.tunes", 0.5, false, "Tunes");
        s.mic.enabled = true;
        s.mic.sourceUID = "usb-headset";
        s.mic.gainDB = 4;
        s.mic.highPassHz = 120;
        // Seeding comes before building so that the model starts with these settings instead of
        // receiving them as a later write.
        seed(s);
        build();
        auto app = [](std::string id, std::string name) {
            MixApp a;
            a.id = std::move(id);
            a.name = std::move(name);
            a.isPlaying = true;
            return a;
        };
        // The running name "Tunes Player" differs from the saved "Tunes", and com.video runs
        // without a mixer entry. That lets a test tell a live name from a stored one.
        model->mixApps.set({app("com.tunes", "Tunes Player"), app("com.video", "Video Now")});
        watch = model->settingsPublished().subscribe([this](const AudioSettings&) { ++writes; });
        // Cleared after subscribing, so anything delivered during the setup is not counted.
        writes = 0;
    }
    PresetSurface surface(const std::string& key) {
        // Only the audio access is filled in. If no surface comes back, the failure is recorded
        // and an empty surface is returned, so the optional is not dereferenced while empty.
        auto s = PresetSurfaces::surface(key, PresetModels{.audio = shell::audioAccess(*model)});
        EXPECT_TRUE(s) << key;
        return s ? *s : PresetSurface{};
    }
};

} // namespace

TEST_F(Surfaces, KeysAndTheirSurfaces) {
    PresetModels models{.audio = shell::audioAccess(*model)};
    struct Case {
        std::string asked;
        std::optional<std::string> key;
        std::string title;
        std::size_t factory;
    };
    // Taken from the list itself, so adding a built-in curve does not mean editing the table
    // below.
    const std::size_t curves = PresetSurfaces::factoryEQ().size();
    // The key asked for and the key returned can differ: "audio.mix" leads to the "audio.eq"
    // surface. In rows that expect no surface the title and the count are not looked at, because
    // the loop moves on first.
    for (const Case& c : std::vector<Case>{{"audio.eq", "audio.eq", "System sound", curves},
                                           {"audio.mix", "audio.eq", "System sound", curves},
                                           {"audio.outputfx", "audio.outputfx", "System effects", 0},
                                           {"audio.mic", "audio.mic", "Microphone", curves},
                                           {"audio.routing", "audio.routing", "Input and keep-awake", 0},
                                           {"display", std::nullopt, "", 0},
                                           {"features", std::nullopt, "", 0},
                                           {"audio.inputPin", std::nullopt, "", 0},
                                           {"audio.keepAlive", std::nullopt, "", 0},
                                           // no window model given: no windows surface
                                           {"windows", std::nullopt, "", 0}}) {
        auto s = PresetSurfaces::surface(c.asked, models);
        // Fatal on purpose: once both sides agree, the check of s below also guards the
        // dereference of c.key.
        ASSERT_EQ(s.has_value(), c.key.has_value()) << c.asked;
        if (!s) continue;
        EXPECT_EQ(s->key, *c.key) << c.asked;
        EXPECT_EQ(s->title, c.title) << c.asked;
        EXPECT_EQ(s->factory.size(), c.factory) << c.asked;
        // The matcher is filled in just for the two surfaces that offer curves. Code that uses a
        // surface has to test it for null before calling it.
        EXPECT_EQ(s->matches != nullptr, c.key == "audio.eq" || c.key == "audio.mic") << c.asked;
    }
}

TEST_F(Surfaces, FactoryCurvesAreBareProfilesInListedOrder) {
    const auto& list = PresetSurfaces::factoryEQ();
    // The loop indexes both lists with one counter, so unequal lengths must stop the test here.
    ASSERT_EQ(list.size(), EQProfile::presets().size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, EQProfile::presets()[i].first);
        EXPECT_EQ(list[i].name, list[i].id);
        // The data decodes straight into a profile, with no mix or microphone chain around it.
        // This is how apply and matches can be given either a bare curve or a full copy.
        EXPECT_EQ(RecipeJSON::decode<EQProfile>(list[i].data), EQProfile::presets()[i].second);
    }
    EXPECT_EQ(list.front().name, "Flat");
    // Comparing addresses shows that the list is built once and shared, not made again for each
    // call.
    EXPECT_EQ(&list, &PresetSurfaces::factoryEQ());
}

TEST_F(Surfaces, SystemSoundCurveKeepsTheMixAndAUsersCopyBringsItsLevelsWithLiveNames) {
    PresetSurface sound = surface("audio.eq");
    EXPECT_FALSE(sound.device); // no per-device profile: the default profile
    AudioSettings before = model->settings();
    // If the profile were Flat already, applying Flat could pass the checks below without having
    // done anything.
    before.eq.defaultProfile = EQProfile::presets()[1].second; // away from Flat first
    model->setSettings(before);
    // The assignment just above was counted too.
    writes = 0;

    ASSERT_TRUE(sound.apply(factory("Flat")));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(model->settings().eq.defaultProfile, EQProfile::flat());
    EXPECT_EQ(model->settings().mix, before.mix);

    quendalkit::SystemSoundPreset copy;
    copy.profile = EQProfile::presets()[3].second;
    // One app that is running under another name and one that is not running; com.tunes is left
    // out to show that its old level goes away.
    copy.mix.set("com.video", 0.25, true, "Old video name");
    copy.mix.set("com.gone", 0.4, false, "Gone App");
    writes = 0;
    ASSERT_TRUE(sound.apply(encoded(copy)));
    EXPECT_EQ(writes, 1);
    const auto& mix = model->settings().mix.apps();
    EXPECT_FALSE(mix.contains("com.tunes")); // the levels are replaced, not merged
    ASSERT_TRUE(mix.contains("com.video"));
    // com.video arrives muted but takes its name from the running app, while com.gone has no
    // running app to ask and keeps the name stored in the copy.
    EXPECT_EQ(mix.at("com.video").name, "Video Now");
    EXPECT_TRUE(mix.at("com.video").muted);
    EXPECT_EQ(mix.at("com.gone").name, "Gone App");
    EXPECT_EQ(model->settings().eq.defaultProfile, copy.profile);
}

TEST_F(Surfaces, SystemSoundIsPerDeviceOnlyWhenTheDeviceHasItsOwnProfile) {
    system->output = "usb-headset";
    model->refreshDevices();
    // Gives the model time to take up the new output; the assertion after it makes sure the rest
    // of the test really runs against the headset.
    rt.advance(runtime::seconds(1));
    ASSERT_EQ(model->eqDeviceUID(), "usb-headset");
    // Being the current output is not enough: without an entry in eq.profiles the surface still
    // stands for the default profile.
    EXPECT_FALSE(PresetSurfaces::eq(shell::audioAccess(*model)).device);

    AudioSettings s = model->settings();
    s.eq.profiles["usb-headset"] = EQProfile::presets()[2].second;
    s.knownNames["usb-headset"] = "USB Headset";
    model->setSettings(s);
    PresetSurface sound = PresetSurfaces::eq(shell::audioAccess(*model));
    EXPECT_EQ(sound.device, "usb-headset");
    EXPECT_EQ(sound.deviceName, "USB Headset");
    auto captured = RecipeJSON::decode<quendalkit::SystemSoundPreset>(*sound.capture());
    ASSERT_TRUE(captured);
    // Capture reads the headset's own curve, not the default one, which is still Flat.
    EXPECT_EQ(captured->profile, EQProfile::presets()[2].second);

    ASSERT_TRUE(sound.apply(factory("Vocal")));
    EXPECT_EQ(model->settings().eq.profiles.at("usb-headset"), RecipeJSON::decode<EQProfile>(factory("Vocal")));
    // The write went to the headset's entry alone.
    EXPECT_EQ(model->settings().eq.defaultProfile, EQProfile::flat());
}

TEST_F(Surfaces, AMicrophoneCopyIsOneWriteAndNeverTouchesTheSwitchOrTheSource) {
    PresetSurface mic = surface("audio.mic");
    const audiocore::MicSettings before = model->settings().mic;

    ASSERT_TRUE(mic.apply(factory("Vocal")));
    EXPECT_EQ(writes, 1);
    // Built from the old settings plus the one expected change, so a change to any other
    // microphone field fails the comparison.
    audiocore::MicSettings expected = before;
    expected.eq = *RecipeJSON::decode<EQProfile>(factory("Vocal"));
    EXPECT_EQ(model->settings().mic, expected); // only the equalizer changed

    quendalkit::MicPresetPayload chain;
    // The values differ from the seeded ones, such as gain 4 to -3 and high-pass 120 to 200, so a
    // field that was not applied shows up.
    chain.gainDB = -3;
    chain.highPassEnabled = false;
    chain.highPassHz = 200;
    chain.eq = EQProfile::presets()[2].second;
    chain.gate.enabled = true;
    chain.compressor.enabled = true;
    writes = 0;
    ASSERT_TRUE(mic.apply(encoded(chain)));
    EXPECT_EQ(writes, 1); // one whole chain, never a half-applied one
    const auto& now = model->settings().mic;
    EXPECT_TRUE(now.enabled);
    EXPECT_EQ(now.sourceUID, "usb-headset");
    EXPECT_EQ(RecipeJSON::decode<quendalkit::MicPresetPayload>(*mic.capture()), chain);
    EXPECT_EQ(stored().mic, now);
}

TEST_F(Surfaces, AnUnreadableCopyWritesNothing) {
    quendalkit::MicPresetPayload chain;
    auto json = support::parseJSON(encoded(chain).view());
    ASSERT_TRUE(json);
    // A payload that is complete but for one key must be refused, not filled up with a default
    // value.
    json->object()->erase("highPassHz");
    const Data missingKey(support::json::encoded(*json, false));
    quendalkit::OutputFXPayload fx;
    auto fxJSON = support::parseJSON(encoded(fx).view());
    fxJSON->object()->erase("plugins");
    const std::string before = readFile(file());

    struct Case {
        std::string key;
        Data data;
    };
    // The rows cover keys that are missing, an object of the wrong shape and text that is not
    // JSON. Each must be turned down before anything is assigned.
    for (const Case& c : std::vector<Case>{{"audio.mic", missingKey},
                                           {"audio.eq", blob(R"({"mix":{}})")},
                                           {"audio.eq", blob("not json")},
                                           {"audio.outputfx", Data(support::json::encoded(*fxJSON, false))},
                                           {"audio.routing", blob(R"({"inputPin":{}})")}}) {
        writes = 0;
        EXPECT_FALSE(surface(c.key).apply(c.data)) << c.key << " " << std::string(c.data.view());
        EXPECT_EQ(writes, 0) << c.key;
    }
    EXPECT_EQ(readFile(file()), before);
}

TEST_F(Surfaces, EffectsAndRoutingCopiesGoInWholeInOneWrite) {
    quendalkit::OutputFXPayload fx;
    fx.dynamics.limiterEnabled = true;
    fx.dynamics.ceilingDB = -3;
    ASSERT_TRUE(surface("audio.outputfx").apply(encoded(fx)));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(model->settings().eq.dynamics, fx.dynamics);

    quendalkit::RoutingPayload routing;
    routing.keepAlive["usb-headset"].enabled = true;
    writes = 0;
    ASSERT_TRUE(surface("audio.routing").apply(encoded(routing)));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(model->settings().keepAlive, routing.keepAlive);
    // This surface is a new one, so the values it captures come from the model and not from the
    // surface that applied them.
    EXPECT_EQ(RecipeJSON::decode<quendalkit::RoutingPayload>(*surface("audio.routing").capture()), routing);

    // Canonical forms: key order and extra keys do not count.
    const Data shuffled = blob(R"({"extra":1,"plugins":[],"dynamics":)" +
                               std::string(support::json::encoded(support::encode(fx.dynamics), false)) + "}");
    // The extra key is dropped and the order restored, which makes the bytes equal to a fresh
    // encoding. Data that cannot be decoded comes back unchanged.
    EXPECT_EQ(surface("audio.outputfx").canonical(shuffled), encoded(fx));
    EXPECT_EQ(surface("audio.outputfx").canonical(blob("junk")), blob("junk"));
}

TEST_F(Surfaces, MicrophoneMatching) {
    PresetSurface mic = surface("audio.mic");
    AudioSettings s = model->settings();
    s.mic.eq = *RecipeJSON::decode<EQProfile>(factory("Vocal"));
    // A bare curve is compared without its on/off switch, so the microphone still matches "Vocal"
    // here.
    s.mic.eq.enabled = false; // switched off, same preamp and bands
    model->setSettings(s);
    const Data live = *mic.capture();
    EXPECT_TRUE(mic.matches(live, factory("Vocal")));
    EXPECT_FALSE(mic.matches(live, factory("Flat")));
    EXPECT_TRUE(mic.matches(live, live));
    // A copy differing in one field, or an unreadable one, does not match.
    quendalkit::MicPresetPayload other = *RecipeJSON::decode<quendalkit::MicPresetPayload>(live);
    // The seeded gain of 4 becomes 5 and everything else stays equal.
    other.gainDB += 1;
    EXPECT_FALSE(mic.matches(live, encoded(other)));
    EXPECT_FALSE(mic.matches(live, blob("{}")));
}

TEST_F(Surfaces, SystemSoundMatchingComparesLevelsNotNames) {
    PresetSurface sound = surface("audio.eq");
    // The live side is what is passed in, not the model: the model holds com.tunes at 0.5, yet a
    // saved level of 0.5 must not match the 0.6 given here.
    quendalkit::SystemSoundPreset live{EQProfile::flat(), {}};
    live.mix.set("com.tunes", 0.6, false, "Tunes");
    quendalkit::SystemSoundPreset saved = live;
    saved.mix.set("com.tunes", 0.5, false, "Tunes");
    EXPECT_FALSE(sound.matches(encoded(live), encoded(saved)));
    saved.mix.set("com.tunes", 0.6, false, "Another name");
    EXPECT_TRUE(sound.matches(encoded(live), encoded(saved)));
    saved.profile.preampDB = -2;
    EXPECT_FALSE(sound.matches(encoded(live), encoded(saved)));
    // A bare curve matches on the profile alone; an unreadable live blob matches nothing.
    EXPECT_TRUE(sound.matches(encoded(live), factory("Flat")));
    EXPECT_FALSE(sound.matches(blob("{}"), factory("Flat")));
}

TEST(PresetSurfacesWindows, TheWholeSettingsGoThroughTheModel) {
    runtime::TestRuntime rt;
    audiotest::TempFolder folder("quendal-presets-");
    auto server = platform::accessibility::SimulatedWindowServer::make();
    // The window manager below keeps a pointer to this, so it is declared first and outlives the
    // model.
    shortcuts::HotKeyCenter center(platform::events::SimulatedHotKeys::make());
    windows::WindowModel model(folder.path / "windows.json",
                               std::make_shared<windowcore::WindowManager>(windowcore::WindowManager::Services{
                                   platform::workspace::SimulatedWorkspace::make(), server, server, &center}));
    auto s = PresetSurfaces::surface("windows", PresetModels{.windows = shell::windowsRecipeSurface(model)});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title, "Windows");
    windowcore::WindowSettings next = model.settings.get();
    next.gap = 12;
    ASSERT_TRUE(s->apply(encoded(next)));
    EXPECT_EQ(model.settings.get().gap, 12);
    EXPECT_EQ(s->capture(), encoded(next));
    // Valid JSON, but an array where an object is needed: it is refused and the gap stays 12.
    EXPECT_FALSE(s->apply(blob("[1]")));
    EXPECT_EQ(model.settings.get().gap, 12);
}
