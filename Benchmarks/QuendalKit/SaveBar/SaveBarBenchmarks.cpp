// The save bar's cost per settings change: one cheap live capture of every part, the
// section comparisons over canonical forms and the section tests, with the system's
// eleven sections over an audio part of twenty device profiles and a 64 KB input part.
// Aim: well inside a 16 ms frame, as it runs on the main thread on every change.

#include "AudioCore/EQProfile.h"
#include "QuendalKit/Recipes/AudioRecipeSurface.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SaveBar/SaveBarSurfaces.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

using namespace quendalkit;
using support::JSONArray;
using support::JSONObject;
using support::JSONValue;

namespace {

// The settings are a public member, so the benchmark can edit them in place, as a settings window
// would, and then tell the bar itself. The surface sends no notice of a change.
class BenchAudio final : public AudioRecipeSurface {
  public:
    audiocore::AudioSettings settings;
    audiocore::AudioSettings recipeSettings() const override { return settings; }
    // Takes the settings by value and moves them in; no input is refused, so it has no failure to
    // report.
    bool assignRecipeSettings(audiocore::AudioSettings s) override {
        settings = std::move(s);
        return true;
    }
    void syncPluginStates() override {}
    // There are no running apps to take names from, so the mix comes back as it was given.
    audiocore::MixSettings withLiveMixNames(const audiocore::MixSettings& mix) const override { return mix; }
};

// Holds a part as one JSON tree. Each capture encodes the whole tree afresh and nothing is cached,
// so a 64 KB input part costs its full encoding on every settings change.
class SaveBarTreeSurface final : public RecipeSurface {
  public:
    SaveBarTreeSurface(std::string key, std::string title, JSONValue tree)
        : key_(std::move(key)), title_(std::move(title)), tree_(std::move(tree)) {}
    std::string recipeKey() const override { return key_; }
    std::string recipeTitle() const override { return title_; }
    std::optional<Data> captureRecipeData() override { return Data(support::json::encoded(tree_, false)); }
    bool applyRecipeData(const Data& part) override {
        auto tree = support::json::parse(part.view());
        // Returning before the assignment keeps the old tree when the bytes do not parse.
        if (!tree) return false;
        tree_ = std::move(*tree);
        return true;
    }

  private:
    std::string key_, title_;
    JSONValue tree_;
};

// Delays that never run: the benchmark measures the tracking, not the write.
class IdleScheduler final : public RecipeScheduler {
  public:
    // Both arguments are dropped, so the work handed over is never run. The returned Cancel is an
    // empty but callable function, so a caller can cancel the delay as usual.
    Cancel schedule(double, std::function<void()>) override {
        return [] {};
    }
};

audiocore::AudioSettings largeAudio() {
    audiocore::AudioSettings s;
    for (int p = 0; p < 20; ++p) {
        audiocore::EQProfile profile;
        // All bands of one profile share a gain, and the gain differs between profiles: 0 for
        // device-0, 0.25 for device-1, up to 4.75 for device-19.
        for (auto& band : profile.bands) band.gainDB = p * 0.25;
        s.eq.profiles["device-" + std::to_string(p)] = profile;
    }
    s.eq.enabled = true;
    // The first entry made here, com.example.app0, is the one the timed loop changes later; the
    // other 29 only add size.
    for (int i = 0; i < 30; ++i) s.mix.set("com.example.app" + std::to_string(i), 0.5, false, "App");
    return s;
}

JSONValue largeInput() {
    JSONArray rules;
    for (int i = 0; i < 400; ++i) {
        // Starting the ids at 100000 keeps them all six digits long, from RULE-100000 to
        // RULE-100399. The key repeats after 96 rules, but id and name keep the rules distinct.
        rules.push_back(JSONValue(JSONObject::fromMembers(
            {{"id", JSONValue("RULE-" + std::to_string(100000 + i))},
             {"name", JSONValue("Rule number " + std::to_string(i))},
             {"trigger", JSONValue(JSONObject::fromMembers({{"key", JSONValue(i % 96)}, {"mods", JSONValue(9)}}))},
             {"output", JSONValue(JSONObject::fromMembers({{"tap", JSONValue("escape")}, {"ms", JSONValue(200)}}))}})));
    }
    return JSONValue(JSONObject::fromMembers({{"rules", JSONValue(rules)}, {"enabled", JSONValue(true)}}));
}

void BM_SettingsDidChange(benchmark::State& state) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quendal-bench-XXXXXX").string();
    // The inner block ends before the folder is removed, so the bar and the store are destroyed
    // while their files still exist. The bar is declared after the store it was made from and so
    // is destroyed first.
    std::filesystem::path folder = ::mkdtemp(tmpl.data());
    {
        RecipeStore store(folder / "recipes.json");
        auto audio = std::make_shared<BenchAudio>();
        // Filled in before the recipe is created below, so that the recipe holds the large audio
        // part and not the default one.
        audio->settings = largeAudio();
        store.registerSurface(audio);
        store.registerSurface(std::make_shared<SaveBarTreeSurface>("input", "Keys and mouse", largeInput()));
        store.registerSurface(std::make_shared<SaveBarTreeSurface>("windows", "Windows", JSONValue(JSONObject{})));
        store.registerSurface(std::make_shared<SaveBarTreeSurface>("clipboard", "Clipboard", JSONValue(JSONObject{})));
        // Comes after the four registrations because the key list is read from the store at this
        // moment.
        store.create("Desk", "house", store.surfaceKeys());
        auto bar = SaveBarController::make(store, std::make_shared<IdleScheduler>(), folder / "save-draft.json");
        bar->start(SaveBarSurfaces::sections());
        int i = 0;
        for (auto _ : state) {
            // i starts at 0, so the first pass sets 0.5, the value the recipe already has, the
            // second sets 0.25, and so on. The audio part thus alternates between equal to the
            // recipe and different from it, and both outcomes are in the average.
            audio->settings.mix.set("com.example.app0", (i++ % 2) ? 0.25 : 0.5, false, "App");
            bar->settingsDidChange();
            benchmark::DoNotOptimize(bar->changedSections().size());
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_SettingsDidChange)->Unit(benchmark::kMicrosecond);

} // namespace
