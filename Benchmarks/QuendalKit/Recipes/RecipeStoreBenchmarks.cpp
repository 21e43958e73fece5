// Recipe store costs with six surfaces holding realistic parts: each surface keeps
// its settings as a JSON tree, writes it out on capture and parses it on apply,
// as the feature models do with their settings records.

#include "QuendalKit/Recipes/RecipeStore.h"
#include "Support/JSONValue.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace quendalkit;
using support::JSONArray;
using support::JSONObject;
using support::JSONValue;

namespace {

// Capture and apply mirror each other: what captureRecipeData writes, applyRecipeData can read
// back into the same tree. BM_Apply depends on that, since it keeps applying parts that surfaces
// of this type captured earlier.
class TreeSurface : public RecipeSurface {
  public:
    TreeSurface(std::string key, std::string title, JSONValue settings)
        : key_(std::move(key)), title_(std::move(title)), settings_(std::move(settings)) {}
    std::string recipeKey() const override { return key_; }
    std::string recipeTitle() const override { return title_; }
    std::optional<Data> captureRecipeData() override {
        // A tree that cannot be written gives nullopt, which keeps a failed capture apart from a
        // part that is merely small.
        auto bytes = support::writeJSON(settings_);
        if (!bytes) return std::nullopt;
        return Data(std::move(*bytes));
    }
    bool applyRecipeData(const Data& part) override {
        auto tree = support::parseJSON(part.view());
        // Both refusals come before the assignment, so a part that does not parse, or one such as
        // "[1]" whose top level is no object, leaves the current settings as they were.
        if (!tree || !tree->object()) return false;
        settings_ = std::move(*tree);
        return true;
    }

  private:
    std::string key_, title_;
    JSONValue settings_;
};

// Lets the builders below nest braced key and value pairs; each value turns into a JSONValue by
// implicit conversion.
JSONValue object(std::vector<JSONObject::Member> members) { return JSONObject::fromMembers(std::move(members)); }

// Twenty equalizer profiles of ten bands each, with the output and microphone settings around them.
JSONValue audioSettings() {
    JSONArray profiles;
    for (int p = 0; p < 20; ++p) {
        JSONArray bands;
        for (int b = 0; b < 10; ++b) {
            // The frequency doubles from band to band, from 31.25 at b = 0 to 31.25 * 512 = 16000
            // at b = 9. The gain depends on both loops, from -3.75 (p = 0, b = 0) to 3.0 + 1.9 =
            // 4.9 (p = 19, b = 9), so no two profiles hold the same bands. The two end bands are
            // shelves and the eight between them are peaks.
            bands.push_back(object({{"enabled", true},
                                    {"frequency", 31.25 * (1 << b)},
                                    {"gain", (b - 5) * 0.75 + p * 0.1},
                                    {"q", 0.7071},
                                    {"type", b == 0   ? "lowShelf"
                                             : b == 9 ? "highShelf"
                                                      : "peak"}}));
        }
        // The suffix runs from 10 to 29, always two digits, so every id has the same length.
        profiles.push_back(object({{"bands", bands},
                                   {"id", "6F1C2A40-0000-4000-8000-0000000000" + std::to_string(10 + p)},
                                   {"name", "Profile " + std::to_string(p + 1)},
                                   {"preamp", -3.5}}));
    }
    // The active profile is named by its text, which has to match a name built above: "Profile 1"
    // is the one made at p = 0.
    return object({{"profiles", profiles},
                   {"activeProfile", "Profile 1"},
                   {"mix", object({{"apps", JSONArray{}}, {"master", 0.8}})},
                   {"mic", object({{"gate", object({{"threshold", -45.0}, {"enabled", true}})},
                                   {"compressor", object({{"ratio", 3.0}, {"threshold", -18.0}})}})},
                   {"keepAlive", object({{"enabled", false}, {"level", -60.0}})}});
}

// Remapping rules until the part is at least 64 KB.
JSONValue inputSettings() {
    JSONArray rules;
    // Running total of the written rules. Adding up one rule at a time avoids writing the whole
    // growing array again for each length test.
    std::size_t size = 0;
    for (int i = 0; size < 64 * 1024; ++i) {
        JSONValue rule =
            object({{"enabled", i % 7 != 0},
                    {"id", "RULE-" + std::to_string(100000 + i)},
                    {"name", "Rule number " + std::to_string(i)},
                    {"trigger", object({{"key", "k" + std::to_string(i % 96)},
                                        {"modifiers", JSONValue::strings({"command", "option"})}})},
                    {"output",
                     object({{"tap", object({{"key", "escape"}})}, {"hold", object({{"key", "hyper"}, {"ms", 200}})}})},
                    {"scope", object({{"apps", JSONValue::strings({"com.example.editor"})}, {"layer", "base"}})}});
        // The rule is measured before the next line moves it away. The extra 1 stands for the
        // comma between rules. The object around the list is not counted, so the finished part
        // ends somewhat above 64 KB.
        size += support::writeJSON(rule)->size() + 1;
        rules.push_back(std::move(rule));
    }
    return object({{"rules", rules}, {"panicKey", "escape"}, {"hidutil", JSONArray{}}});
}

// Filler for the parts that need no special shape. For example, ("layout", 12) gives entries
// "layout 0" to "layout 11" with values from 0 to 16.5.
JSONValue smallSettings(std::string_view what, int entries) {
    JSONArray list;
    for (int i = 0; i < entries; ++i)
        list.push_back(object({{"name", std::string(what) + " " + std::to_string(i)}, {"value", i * 1.5}}));
    return object({{"entries", list}, {"enabled", true}});
}

// A temporary folder with a filled recipes.json and a store opened on it. Everything here is
// prepared in the constructor, which the benchmarks run ahead of their timed loops. The folder
// lives exactly as long as the Desk.
struct Desk {
    std::filesystem::path folder;
    std::unique_ptr<RecipeStore> store;
    // A copy of the recipes written to the file, kept so that a benchmark can pick ids to apply
    // without asking the store.
    std::vector<Recipe> recipes;

    explicit Desk(int recipeCount) {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer that
        // belongs to this object and not a literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "quendal-bench-XXXXXX").string();
        folder = ::mkdtemp(tmpl.data());
        auto file = folder / "recipes.json";
        // Every recipe holds the parts of all six surfaces; the file is written once.
        PartMap parts = open(file)->snapshot(surfaceKeys(), true);
        // The store that took the snapshot was a temporary and is already gone here, so it does
        // not share the file with the store opened at the end.
        auto doc = RecipeFile::empty();
        for (int i = 0; i < recipeCount; ++i)
            doc.recipes.push_back(Recipe::make("Recipe " + std::to_string(i), "house", {}, parts, false, Date{7e8}));
        // back() needs at least one recipe, so recipeCount must be 1 or more. With 200 recipes the
        // active one is "Recipe 199".
        doc.activeID = doc.recipes.back().id;
        // The same parts serve as every recipe's content and as the applied sections, so the file
        // describes a desk on which nothing has been changed since the active recipe was applied.
        doc.appliedSections = parts;
        JSONStore<RecipeFile>(file).save(doc);
        recipes = doc.recipes;
        // Opened only after the save, so the filled file is in place when the store is
        // constructed.
        store = open(file);
    }
    // These keys have to match the ones registered in open(); a surface added there is left out of
    // the prepared recipes until its key is added here too.
    static PartKeys surfaceKeys() { return {"audio", "windows", "clipboard", "input", "features", "display"}; }
    // Each call builds new surfaces, and the settings builders use no random or outside input. The
    // second store therefore starts with the same live settings that the first one captured into
    // the file.
    static std::unique_ptr<RecipeStore> open(const std::filesystem::path& file) {
        auto store = std::make_unique<RecipeStore>(file);
        store->registerSurface(std::make_shared<TreeSurface>("audio", "Audio", audioSettings()));
        store->registerSurface(std::make_shared<TreeSurface>("windows", "Windows", smallSettings("layout", 12)));
        store->registerSurface(std::make_shared<TreeSurface>("clipboard", "Clipboard", smallSettings("rule", 6)));
        store->registerSurface(std::make_shared<TreeSurface>("input", "Keys and mouse", inputSettings()));
        store->registerSurface(std::make_shared<TreeSurface>("features", "Features", smallSettings("feature", 8)));
        store->registerSurface(std::make_shared<TreeSurface>("display", "Display", smallSettings("control", 40)));
        return store;
    }
    ~Desk() {
        // The overload with an error code reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::uintmax_t fileSize() const { return std::filesystem::file_size(folder / "recipes.json"); }
};

void BM_Capture(benchmark::State& state) {
    Desk desk(1);
    // Fetched once outside the loop, so that looking up the keys is not part of the measured
    // capture.
    auto keys = desk.store->surfaceKeys();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto parts = desk.store->snapshot(keys, true);
        // Reset on each pass, so the counter shows the size of one capture and not a sum over all
        // iterations.
        bytes = 0;
        for (auto& [k, v] : parts) bytes += v.size();
        benchmark::DoNotOptimize(parts);
    }
    state.counters["part_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

// Applying one recipe: six parts parsed by their surfaces, the baseline captured again
// and recipes.json written (atomically, with fsync) holding `range(0)` recipes.
void BM_Apply(benchmark::State& state) {
    // The argument sets only how many recipes the file holds. The parts stay the same, so the
    // difference between the runs with 1 and 200 comes from the recipe count.
    Desk desk(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        // Walks through the recipes in turn: with 200 of them, iteration 200 is back at index 0.
        // With a single recipe the same id is applied each time.
        auto failures = desk.store->apply(desk.recipes[i++ % desk.recipes.size()].id);
        if (!failures.empty()) state.SkipWithError("apply failed");
    }
    // Read after the loop, so it is the size of the file as the last apply left it, in millions of
    // bytes.
    state.counters["file_MB"] = static_cast<double>(desk.fileSize()) / 1e6;
}
BENCHMARK(BM_Apply)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond);

// The save bar's write into the active recipe of a 200-recipe store: the strict write
// of the whole file.
void BM_Save200(benchmark::State& state) {
    Desk desk(200);
    auto parts = desk.store->snapshot(desk.store->surfaceKeys(), true);
    int n = 0;
    for (auto _ : state) {
        // The counter n makes the features part different in each iteration, so no save repeats
        // the bytes of the one before. The other five parts stay as captured.
        parts["features"] = Data(R"({"enabled":true,"entries":[],"n":)" + std::to_string(n++) + "}");
        if (!desk.store->saveSections(parts, parts, true)) state.SkipWithError("save failed");
    }
    state.counters["file_MB"] = static_cast<double>(desk.fileSize()) / 1e6;
}
BENCHMARK(BM_Save200)->Unit(benchmark::kMillisecond);

// What the save bar's comparison costs after an edit: a full capture and a comparison.
void BM_ChangedParts(benchmark::State& state) {
    Desk desk(1);
    // Sets the baseline that changedParts compares with. Nothing is edited inside the loop, so
    // each iteration does the same work on the same state.
    desk.store->apply(desk.recipes[0].id);
    for (auto _ : state) benchmark::DoNotOptimize(desk.store->changedParts());
}
BENCHMARK(BM_ChangedParts)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main for this program, so no other source linked with it may define one.
BENCHMARK_MAIN();
