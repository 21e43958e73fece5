// Reusing one section: the source lists, the question's wording, applying a source to a live
// part, cutting saved-copy data, whether a picked copy can be updated, and overwriting copies.
// Live parts come from in-memory surfaces on a real recipe store; copies live in a real
// preset library on disk.

#include "Quendal/Recipes/PresetSurfaces.h"
#include "Quendal/Recipes/SectionReuse.h"

#include "AudioCore/AudioSettings.h"
#include "InputCore/InputPresets.h"
#include "InputCore/InputSettings.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Recipes/SavedCopyPayloads.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SaveBar/SaveBarSurfaces.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace recipesapp;
using audiocore::AudioSettings;
using audiocore::EQProfile;
using quendalkit::PresetID;
using quendalkit::PresetLocation;
using Kind = SectionReuse::Source::Kind;
using Source = SectionReuse::Source;
namespace RecipeJSON = quendalkit::RecipeJSON;
namespace fs = std::filesystem;

namespace {

// The result is taken without a check, so this is for values the test built itself. Data made here
// can be compared directly with data the tested code returns, as in the mixer and routing checks.
template <class T> Data encoded(const T& value) { return *RecipeJSON::encode(value); }

// The entry stays unset, so such a source does not point at a copy in the library. Sources that
// have an entry come from savedCopies().
Source source(std::string name, Data data, Kind kind, std::string id = "") {
    Source s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.data = std::move(data);
    s.kind = kind;
    return s;
}

// One recipe part held in memory: what is applied is what is captured.
struct MemorySurface : quendalkit::RecipeSurface {
    MemorySurface(std::string key, Data data) : key(std::move(key)), data(std::move(data)) {}
    std::string recipeKey() const override { return key; }
    std::string recipeTitle() const override { return key; }
    std::optional<Data> captureRecipeData() override { return data; }
    // Stores the part without parsing it and always answers true, so a refusal seen in a test
    // comes from the code that cuts or merges the data and not from this surface.
    bool applyRecipeData(const Data& part) override { return data = part, true; }
    std::string key;
    // Tests write here directly to change the live part; neither the store nor the save bar is
    // told about it.
    Data data;
};

// Three live parts, a recipe store, a preset library and a save bar share one temporary folder. A
// test changes a live part, asks a SectionReuse for lists, wording or new data, and compares.
// replacing() and personalData() hand their result back, so a test that wants it live has to
// assign it to the surface itself.
struct Reuse : ::testing::Test {
    runtime::TestRuntime rt{1000.0};
    fs::path dir;
    std::shared_ptr<MemorySurface> audio, input, clipboard;
    std::unique_ptr<quendalkit::RecipeStore> store;
    std::unique_ptr<quendalkit::PresetLibrary> library;
    std::shared_ptr<quendalkit::SaveBarController> bar;

    Reuse() {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("quendal-reuse-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that ended early may have left a folder of the same name, and its recipes
        // or copies would spoil the counts.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The microphone, mixer and keep-awake settings are given values of their own, so a test
        // can tell a section that was kept from one that was overwritten.
        AudioSettings a;
        a.mic.enabled = true;
        a.mic.sourceUID = "usb-mic";
        a.mix.set("com.tunes", 0.5, false, "Tunes");
        a.keepAlive["usb-speaker"].enabled = true;
        audio = std::make_shared<MemorySurface>("audio", encoded(a));
        input = std::make_shared<MemorySurface>("input", encoded(inputcore::InputSettings()));
        // Plain text is enough here, because the tests pass the clipboard part on whole and never
        // decode it.
        clipboard = std::make_shared<MemorySurface>("clipboard", Data(std::string(R"({"maxItems":10})")));
        store = std::make_unique<quendalkit::RecipeStore>(dir / "recipes.json");
        // The surfaces are registered before any recipe is created, since create() takes the live
        // parts from them.
        for (auto& s : {audio, input, clipboard}) store->registerSurface(s);
        library = std::make_unique<quendalkit::PresetLibrary>(dir / "presets.json", store.get());
        bar = quendalkit::SaveBarController::make(*store, nullptr, dir / "save-draft.json");
        bar->start(quendalkit::SaveBarSurfaces::sections());
    }
    ~Reuse() override {
        // The library was given a pointer to the store and the save bar was made on it, so both
        // are let go before the store.
        bar.reset();
        library.reset();
        store.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Makes a new object for each call with the recipe store as its only model. What lasts between
    // calls is in the store, the library and the surfaces.
    SectionReuse reuse(std::string_view id) {
        auto r = SectionReuse::make(id, ReuseModels{.recipes = store.get()});
        EXPECT_TRUE(r) << id;
        return *r;
    }
    // A decoded copy of the live part: changes to it count only after setAudio() has written them
    // back.
    AudioSettings liveAudio() { return *RecipeJSON::decode<AudioSettings>(audio->data); }
    void setAudio(const AudioSettings& s) { audio->data = encoded(s); }
    // Keeps the order of the list, so comparing names checks the sorting as well as the members.
    static std::vector<std::string> names(const std::vector<Source>& list) {
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(s.name);
        return out;
    }
};

} // namespace

// The models are left empty here: the id alone decides whether a reuse is made.
TEST_F(Reuse, OnlyTheElevenSectionIdsMakeAReuse) {
    for (const char* id : {"audio.eq", "audio.mix", "audio.outputfx", "audio.mic", "audio.inputPin", "audio.keepAlive",
                           "input", "windows", "clipboard", "display", "features"})
        EXPECT_TRUE(SectionReuse::make(id, {})) << id;
    // Ids are compared with their letter case, a whole part such as “audio” is no section, and
    // “audio.routing” is only the place where older copies are kept.
    for (const char* id : {"", "audio", "Audio.eq", "audio.routing", "shelf.section-from-a-file"})
        EXPECT_FALSE(SectionReuse::make(id, {})) << id;
    EXPECT_EQ(SectionReuse::make("audio.mix", {})->section().title, "Mixer");
    // Several sections share the part “audio”. Replacing one of them therefore means rewriting the
    // whole part and keeping the rest of it.
    EXPECT_EQ(SectionReuse::make("audio.mix", {})->section().recipePart, "audio");
}

TEST_F(Reuse, OtherRecipesLeaveOutTheActiveOneAndThoseWithoutThePart) {
    auto r = reuse("clipboard");
    EXPECT_TRUE(r.otherRecipes(*store).empty());
    // The four recipes cover the cases: two hold the part, one lacks it, and the one created last
    // is active.
    store->create("Studio 10", "house", {"clipboard"});
    store->create("studio 2", "house", {"clipboard", "audio"});
    store->create("Audio only", "house", {"audio"});
    store->create("Desk", "house", {"clipboard"}); // active now
    const auto list = r.otherRecipes(*store);
    // Letter case is ignored and digits count as numbers, so 2 comes before 10. Comparing
    // character by character would put “Studio 10” first.
    EXPECT_EQ(names(list), (std::vector<std::string>{"studio 2", "Studio 10"}));
    EXPECT_EQ(list[0].kind, Kind::recipe);
    // “studio 2” was created second, so it has index 1 in the store although it is first in the
    // sorted list.
    EXPECT_EQ(list[0].id, store->recipes()[1].id.string());
    EXPECT_EQ(list[0].data, clipboard->data);
    // A recipe is not an item of the library, so there is no entry that could be updated or
    // replaced.
    EXPECT_FALSE(list[0].entry);
}

TEST_F(Reuse, EditedBuiltInsAreSavedCopiesAndUneditedHiddenOnesAreNowhere) {
    auto eq = reuse("audio.eq");
    ASSERT_TRUE(library->saveNew("Warm", encoded(EQProfile::presets()[1].second), PresetLocation("audio.eq")));
    ASSERT_TRUE(library->saveNew("cozy", encoded(EQProfile::presets()[2].second), PresetLocation("audio.eq")));
    // "Vocal" edited and shown, "Loudness" edited and hidden, "Bass boost" hidden unedited.
    ASSERT_TRUE(library->change([](quendalkit::PresetCatalog& c) {
        // Overrides are kept by section and by the built-in's name. Data marks a built-in as
        // edited, and hidden is a separate flag, so the four lines give one with data only, one
        // with both and one that is just hidden.
        c.overrides["audio.eq"]["Vocal"].data = encoded(EQProfile::flat());
        c.overrides["audio.eq"]["Loudness"].data = encoded(EQProfile::flat());
        c.overrides["audio.eq"]["Loudness"].hidden = true;
        c.overrides["audio.eq"]["Bass boost"].hidden = true;
    }));
    const auto saved = eq.savedCopies(*library);
    // Edited built-ins stand among the user's own copies, even a hidden one, and the list is
    // sorted without regard to letter case.
    EXPECT_EQ(names(saved), (std::vector<std::string>{"cozy", "Loudness", "Vocal", "Warm"}));
    for (const auto& s : saved) {
        EXPECT_EQ(s.kind, Kind::savedCopy);
        ASSERT_TRUE(s.entry);
        EXPECT_EQ(s.id, presetIDText(s.entry->id));
    }
    const auto builtIns = eq.builtIns(*library);
    // What is left of the factory curves keeps the factory order and is not sorted by name.
    // “Vocal” and “Loudness” are missing because they are saved copies now, and “Bass boost”
    // because it is hidden, so no curve is offered twice.
    EXPECT_EQ(names(builtIns), (std::vector<std::string>{"Flat", "Treble boost", "Small speakers"}));
    EXPECT_EQ(builtIns[0].kind, Kind::curve);
    EXPECT_FALSE(builtIns[0].entry);
    // A saved copy takes its id from its entry; a built-in has none, so its id is made from its
    // name.
    EXPECT_EQ(builtIns[0].id, "factory:Flat");
    // Sections with no factory list have no built-ins; keys and mouse offers the examples.
    EXPECT_TRUE(reuse("audio.mix").builtIns(*library).empty());
    const auto examples = reuse("input").builtIns(*library);
    ASSERT_EQ(examples.size(), inputcore::InputPresets::all().size());
    EXPECT_EQ(examples[0].kind, Kind::example);
    EXPECT_EQ(examples[0].name, inputcore::InputPresets::all()[0].title);
    EXPECT_EQ(RecipeJSON::decode<inputcore::InputSettings>(examples[0].data)->rules,
              inputcore::InputPresets::all()[0].rules);
}

TEST_F(Reuse, OlderCombinedCopiesAreListedForTheSectionsTheyHold) {
    // An older copy of this kind holds a curve and a mix together but is stored under the
    // equalizer, so the mixer has to look there as well.
    quendalkit::SystemSoundPreset combined{EQProfile::flat(), {}};
    combined.mix.set("com.video", 0.3, true, "Video");
    ASSERT_TRUE(library->saveNew("Evening", encoded(combined), PresetLocation("audio.eq")));
    // This copy has no mix, so the mixer's list must leave it out although it is stored in the
    // same place.
    ASSERT_TRUE(library->saveNew("Bare curve", encoded(EQProfile::flat()), PresetLocation("audio.eq")));
    const auto mix = reuse("audio.mix").savedCopies(*library);
    ASSERT_EQ(names(mix), std::vector<std::string>{"Evening"});
    EXPECT_TRUE(mix[0].legacyMix);
    // The data is cut down to the mix alone, so it can be used like that of an ordinary mixer
    // copy.
    EXPECT_EQ(mix[0].data, encoded(combined.mix));

    quendalkit::RoutingPayload routing;
    routing.keepAlive["hdmi"].enabled = true;
    ASSERT_TRUE(library->saveNew("Office", encoded(routing), PresetLocation("audio.routing")));
    for (const char* id : {"audio.inputPin", "audio.keepAlive"}) {
        const auto list = reuse(id).savedCopies(*library);
        ASSERT_EQ(names(list), std::vector<std::string>{"Office"}) << id;
        EXPECT_TRUE(list[0].legacyRouting);
        // Unlike the mix above, a routing copy keeps its whole data for both sections. The flag
        // tells later steps that only one member belongs to the section.
        EXPECT_EQ(list[0].data, encoded(routing));
    }
}

TEST_F(Reuse, ConfirmationPhrases) {
    Source curve = source("Flat", encoded(EQProfile::flat()), Kind::curve, "factory:Flat");
    // As a saved copy with an outputSettings member it brings more than a curve, so the question
    // has to speak of the equalizer settings.
    Source withOutput = curve;
    withOutput.kind = Kind::savedCopy;
    withOutput.data = Data(std::string(R"({"bands":[],"enabled":true,"outputSettings":{},"preampDB":0})"));
    Source recipe = source("Desk", audio->data, Kind::recipe, "r");
    Source example = source("Example", input->data, Kind::example, "e");
    // The recipe and the flag decide the target. Without a recipe the text names this Mac. With
    // “Desk” and true it names “Desk” alone; with “Desk” and false it names this Mac and adds that
    // the result is saved in “Desk”.
    struct Case {
        const char* section;
        Source source;
        std::optional<std::string> recipe;
        bool saved;
        std::string text;
    };
    // The kind of source changes what is said to be replaced. For “input”, an example replaces the
    // rules and key mappings, but a recipe replaces the settings as a whole; for “audio.mic”, a
    // curve replaces only the equalizer curve.
    const std::vector<Case> cases{
        {"audio.eq", curve, std::nullopt, false, "Replaces the equalizer curve on this Mac."},
        {"audio.eq", withOutput, "Desk", true, "Replaces the equalizer settings in “Desk”."},
        {"audio.eq", recipe, "Desk", false, "Replaces the equalizer settings on this Mac. Saves the result in “Desk”."},
        {"audio.mic", curve, std::nullopt, false, "Replaces the microphone equalizer curve on this Mac."},
        {"audio.mic", recipe, std::nullopt, false, "Replaces the microphone settings on this Mac."},
        {"audio.mix", recipe, std::nullopt, false, "Replaces the app volumes and mute settings on this Mac."},
        {"audio.outputfx", recipe, std::nullopt, false, "Replaces the output effects on this Mac."},
        {"audio.keepAlive", recipe, std::nullopt, false, "Replaces the speaker keep-awake settings on this Mac."},
        {"audio.inputPin", recipe, std::nullopt, false, "Replaces the microphone input settings on this Mac."},
        {"input", example, std::nullopt, false, "Replaces the key and mouse rules and key mappings on this Mac."},
        {"input", recipe, std::nullopt, false, "Replaces the keys and mouse settings on this Mac."},
        {"features", recipe, std::nullopt, false, "Replaces the installed features settings on this Mac."},
    };
    // No data from before and after is passed, so the text has no sentence about rule changes.
    for (const auto& c : cases)
        EXPECT_EQ(reuse(c.section).confirmation(c.source, c.recipe, c.saved, std::nullopt, std::nullopt), c.text)
            << c.section;
}

TEST_F(Reuse, KeysAndMouseConfirmationSummarisesRuleChanges) {
    using inputcore::Output;
    using inputcore::Rule;
    using inputcore::Trigger;
    const Rule a("A", Trigger{Trigger::Kind::key, 1}, {}, Output::command("common.a"));
    const Rule b("B", Trigger{Trigger::Kind::key, 2}, {}, Output::command("common.b"));
    const Rule c("C", Trigger{Trigger::Kind::key, 3}, {}, Output::command("common.c"));
    // A copied rule keeps its id, so a new one is set by hand. This is how a rule looks that is
    // the same in content but was made anew.
    Rule aRenamedNewID = a;
    aRenamedNewID.id = support::UUID::random();
    // This copy is taken before the rename on the next line, so it differs from a in its id alone,
    // while the other one differs in id and name.
    Rule aNewIDSame = aRenamedNewID;
    aRenamedNewID.name = "A again";
    Rule bRetriggered = b;
    bRetriggered.trigger.code = 9; // same id, other trigger
    const Rule d("D", Trigger{Trigger::Kind::key, 4}, {}, Output::command("common.d"));

    struct Case {
        std::vector<Rule> before, after;
        std::string text;
    };
    // Take {a, b} to {aRenamedNewID, bRetriggered, d}: a is recognised in spite of its new id and
    // name, b in spite of its new trigger, so 2 rules change, and d matches nothing and is added.
    // In the row with three parts, a only moves to the end, which is no change, and c finds no
    // match and is removed. Counts of zero are left out of the text.
    const std::vector<Case> cases{
        {{}, {}, ""},
        {{a, b}, {a, b}, ""},
        {{a}, {aNewIDSame}, ""},                   // an id change alone is no change
        {{a}, {aRenamedNewID}, "1 rule changes."}, // never one removed and one added
        {{a, b, c}, {}, "3 rules are removed."},
        {{a, b}, {aRenamedNewID, bRetriggered, d}, "2 rules change and 1 rule is added."},
        {{a, b, c}, {bRetriggered, d, a}, "1 rule changes, 1 rule is added and 1 rule is removed."},
        {{}, {a, b}, "2 rules are added."},
    };
    for (const auto& c : cases) EXPECT_EQ(SectionReuse::describeRules(c.before, c.after), c.text);

    // The live part has a and b and the part after the replacement has only a, which gives the one
    // removed rule in the text.
    inputcore::InputSettings now, then;
    now.rules = {a, b};
    then.rules = {a};
    const Source example = source("E", encoded(then), Kind::example, "e");
    EXPECT_EQ(reuse("input").confirmation(example, "Desk", true, encoded(now), encoded(then)),
              "Replaces the key and mouse rules and key mappings in “Desk”. 1 rule is removed.");
    // If the live part cannot be decoded, only the summary of the rules is left out; the question
    // itself is still asked.
    EXPECT_EQ(reuse("input").confirmation(example, "Desk", true, Data(std::string("junk")), encoded(then)),
              "Replaces the key and mouse rules and key mappings in “Desk”.");
}

TEST_F(Reuse, CurvesReplaceTheDevicesProfileOnlyWhenItHasOne) {
    AudioSettings s = liveAudio();
    // Only this device gets a profile of its own, so it is the one case in which the default
    // profile must stay untouched.
    s.eq.profiles["usb-speaker"] = EQProfile::presets()[1].second;
    setAudio(s);
    const Source vocal = source("Vocal", encoded(EQProfile::presets()[3].second), Kind::curve, "factory:Vocal");
    auto eq = reuse("audio.eq");
    struct Case {
        std::optional<std::string> device;
        bool deviceProfileChanges;
    };
    // The three cases are a device with its own profile, a device without one, and no device. The
    // last two both change the default profile.
    for (const Case& c : std::vector<Case>{{"usb-speaker", true}, {"other", false}, {std::nullopt, false}}) {
        auto result = eq.replacing(audio->data, vocal, c.device);
        ASSERT_TRUE(result);
        // The expected value is the whole audio part with one curve changed, so the comparison
        // also shows that the microphone, the mixer and the rest were kept.
        AudioSettings expected = s;
        if (c.deviceProfileChanges) expected.eq.profiles["usb-speaker"] = EQProfile::presets()[3].second;
        else expected.eq.defaultProfile = EQProfile::presets()[3].second;
        EXPECT_EQ(RecipeJSON::decode<AudioSettings>(*result), expected) << c.device.value_or("none");
    }
    // An object without a curve and a live part that cannot be read are both refused: the answer
    // is empty and not a partly replaced part.
    EXPECT_FALSE(eq.replacing(audio->data, source("", Data(std::string("{}")), Kind::curve), std::nullopt));
    EXPECT_FALSE(eq.replacing(Data(std::string("junk")), vocal, std::nullopt));
}

TEST_F(Reuse, MicrophoneCopiesKeepTheSwitchUnlessTheyCarryIt) {
    auto mic = reuse("audio.mic");
    audiocore::MicSettings older;
    older.gainDB = 7;
    // A full copy is encoded and then loses two members. That is not the same as setting enabled
    // to false, because the code tells a missing member from one that is written out.
    auto json = *support::parseJSON(encoded(older).view());
    json.object()->erase("enabled");
    json.object()->erase("sourceUID");
    const Source withoutSwitch = source("Old", Data(support::json::encoded(json, false)), Kind::savedCopy);
    auto result = RecipeJSON::decode<AudioSettings>(*mic.replacing(audio->data, withoutSwitch, std::nullopt));
    // The switch and the source are still those of the live part, while the gain of 7 comes from
    // the copy.
    EXPECT_TRUE(result->mic.enabled);
    EXPECT_EQ(result->mic.sourceUID, "usb-mic");
    EXPECT_EQ(result->mic.gainDB, 7);

    audiocore::MicSettings carrying = older; // enabled false, no source: taken as they are
    const Source withSwitch = source("New", encoded(carrying), Kind::savedCopy);
    result = RecipeJSON::decode<AudioSettings>(*mic.replacing(audio->data, withSwitch, std::nullopt));
    // The settings are the same as before, but now the copy carries the switch: its false replaces
    // the live true, and its lack of a source replaces “usb-mic”.
    EXPECT_FALSE(result->mic.enabled);
    EXPECT_EQ(result->mic.sourceUID, std::nullopt);
}

TEST_F(Reuse, WholePartCopiesAndExamples) {
    const Source copy = source("Mine", Data(std::string(R"({"maxItems":99})")), Kind::savedCopy);
    // For the clipboard a copy is the whole part, so its data comes back unchanged and nothing of
    // the live part is mixed in.
    EXPECT_EQ(reuse("clipboard").replacing(clipboard->data, copy, std::nullopt), copy.data);

    // These three fields are set so that it shows whether they survive: an example brings only
    // rules and key mappings, and the rest has to come from the live part.
    inputcore::InputSettings live;
    live.enabled = false;
    live.invertMouseWheel = true;
    live.defaultsVersion = 3;
    const auto& preset = inputcore::InputPresets::all().front();
    const auto example = reuse("input").builtIns(*library).front();
    auto result =
        RecipeJSON::decode<inputcore::InputSettings>(*reuse("input").replacing(encoded(live), example, std::nullopt));
    EXPECT_FALSE(result->enabled);
    EXPECT_TRUE(result->invertMouseWheel);
    EXPECT_EQ(result->defaultsVersion, 3);
    EXPECT_EQ(result->rules, preset.rules);
    EXPECT_EQ(result->hidMappings, preset.hid);
}

TEST_F(Reuse, EqualizerCopyDataCarriesTheOutputSettingsWithNeutralDynamics) {
    AudioSettings s = liveAudio();
    // The permission mark and the limiter are switched on here because the copy must leave both
    // out.
    s.eq.permissionVerified = true;
    s.eq.dynamics.limiterEnabled = true;
    // The curve of the target device becomes the copy's own curve, so the target is set to the one
    // device that has a profile.
    s.eq.targetUID = "usb-speaker";
    s.eq.profiles["usb-speaker"] = EQProfile::presets()[2].second;
    setAudio(s);
    auto data = reuse("audio.eq").personalData(audio->data);
    ASSERT_TRUE(data);
    auto json = support::json::parse(data->view());
    ASSERT_TRUE(json);
    // The same data can be read in two ways: as a plain curve, which is that of the target device,
    // and through outputSettings, which holds the equalizer settings with the profiles of all
    // devices.
    EXPECT_EQ(RecipeJSON::decode<EQProfile>(*data), EQProfile::presets()[2].second);
    auto eq = support::decode<audiocore::OutputEQSettings>(*(*json)["outputSettings"]);
    ASSERT_TRUE(eq);
    EXPECT_FALSE(eq->permissionVerified);
    EXPECT_FALSE(eq->dynamics.limiterEnabled);
    EXPECT_EQ(eq->dynamics.compressor.thresholdDB, -20);
    EXPECT_TRUE(eq->plugins.empty());
    EXPECT_EQ(eq->profiles, s.eq.profiles);

    // Applied back, only the equalizer section changes: the dynamics stay as they are live.
    AudioSettings other = s;
    // The live part is moved away from the copy first. Afterwards the curve must be back, while
    // the empty mix and the limiter that is switched on must still be there, although the copy was
    // made with other values.
    other.eq.profiles["usb-speaker"] = EQProfile::flat();
    other.mix = {};
    setAudio(other);
    // No device is passed, and the profile of “usb-speaker” is restored all the same, because the
    // copy carries the profiles itself.
    auto back = reuse("audio.eq").replacing(audio->data, source("", *data, Kind::savedCopy), std::nullopt);
    ASSERT_TRUE(back);
    auto applied = RecipeJSON::decode<AudioSettings>(*back);
    EXPECT_EQ(applied->eq.profiles.at("usb-speaker"), EQProfile::presets()[2].second);
    EXPECT_TRUE(applied->eq.dynamics.limiterEnabled);
    EXPECT_TRUE(applied->mix.apps().empty());
}

// Three things must hold for an update: the source has an entry, that entry is the selected copy
// of its section, and the live section differs from its data. The steps below take away one of
// them at a time.
TEST_F(Reuse, CanUpdateOnlyAfterThePickedCopyAndTheSectionChanged) {
    auto mix = reuse("audio.mix");
    ASSERT_TRUE(mix.saveCopy("Quiet", "ignored", *library)); // saves and selects it
    auto saved = mix.savedCopies(*library);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FALSE(mix.canUpdate(saved[0], *library)); // right after saving
    EXPECT_EQ(library->selectedID(PresetLocation("audio.mix")), saved[0].entry->id);

    AudioSettings s = liveAudio();
    s.mix.set("com.tunes", 0.2, false, "Tunes");
    setAudio(s);
    EXPECT_TRUE(mix.canUpdate(saved[0], *library));

    // Applied again, the live mix equals the copy.
    audio->data = *mix.replacing(audio->data, saved[0], std::nullopt);
    // The volume is back at the copy's 0.5. The check compares the content, so it does not matter
    // that there were edits in between.
    EXPECT_FALSE(mix.canUpdate(saved[0], *library));

    // Not the selected one, or no entry: never.
    ASSERT_TRUE(mix.saveCopy("Loud", "", *library));
    // Both copies hold 0.5 and the live volume is now 0.9. The refusals below therefore come from
    // the selection and the missing entry, not from equal data.
    s.mix.set("com.tunes", 0.9, false, "Tunes");
    setAudio(s);
    // “Quiet” is second because the list is sorted by name, and “Loud”, saved last, is now the
    // selected copy.
    auto quiet = mix.savedCopies(*library)[1];
    EXPECT_EQ(quiet.name, "Quiet");
    EXPECT_FALSE(mix.canUpdate(quiet, *library));
    EXPECT_FALSE(mix.canUpdate(source("", quiet.data, Kind::curve), *library));
}

TEST_F(Reuse, ReplacingAnOlderRoutingCopyKeepsItsOtherMember) {
    quendalkit::RoutingPayload stored;
    stored.keepAlive["hdmi"].enabled = true;
    // Both members are filled, so it shows that updating one leaves the other alone.
    stored.inputPin.preferredUIDs = {"old-mic"};
    ASSERT_TRUE(library->saveNew("Office", encoded(stored), PresetLocation("audio.routing")));
    AudioSettings s = liveAudio();
    s.inputPin.preferredUIDs = {"new-mic"};
    setAudio(s);

    auto pin = reuse("audio.inputPin");
    auto office = pin.savedCopies(*library).at(0);
    // The outcome is reported through the save bar: a message when it worked, a problem when it
    // did not.
    pin.replaceCopy(office, *library, *bar);
    EXPECT_EQ(bar->problem(), std::nullopt);
    ASSERT_TRUE(bar->confirmation());
    EXPECT_EQ(bar->confirmation()->message, "Saved to preset Office");
    // Only the microphone choice is taken from the live part. The live part also has a keep-awake
    // setting for “usb-speaker”, and that must not get into the copy.
    auto updated = RecipeJSON::decode<quendalkit::RoutingPayload>(library->presets("audio.routing").at(0).data);
    EXPECT_EQ(updated->inputPin.preferredUIDs, std::vector<std::string>{"new-mic"});
    EXPECT_EQ(updated->keepAlive, stored.keepAlive); // the keep-awake member stays as stored

    // Undo puts the copy back.
    EXPECT_TRUE(bar->undoSave());
    // The stored data is compared as it was first encoded, so undoing restores the whole copy and
    // not just the changed member.
    EXPECT_EQ(library->presets("audio.routing").at(0).data, encoded(stored));

    // A copy with no entry reports the problem.
    pin.replaceCopy(source("X", Data(), Kind::savedCopy), *library, *bar);
    EXPECT_EQ(bar->problem(), "Could not update the saved copy.");
    // A live part that cannot be read gives no result, so there is nothing to write over the
    // stored copy.
    EXPECT_EQ(pin.updatingLegacyRouting(encoded(stored), Data(std::string("junk"))), std::nullopt);
    // Both inputs can be read here, but the mixer has no member in a routing copy, so the answer
    // is again empty.
    EXPECT_EQ(reuse("audio.mix").updatingLegacyRouting(encoded(stored), audio->data), std::nullopt);
}
