#pragma once
// A recipe store on a temporary recipes.json, in virtual time, with fake surfaces
// whose live settings are a part held in memory.

#include "KilledChild.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/TestRuntime.h"
#include "Support/Files.h"
#include "TempFolder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quendalkit {
// Sets the state that later features (automatic switching, restores) own.
struct RecipeStoreTestAccess {
    static void setPendingSwitch(RecipeStore& s, std::optional<PendingSwitch> p) { s.pendingSwitch_.set(std::move(p)); }
    static void setDisplaced(RecipeStore& s, std::optional<UUID> id) { s.displacedRecipeID_.set(id); }
};
} // namespace quendalkit

namespace testing_support {

using quendalkit::Data;
using quendalkit::PartMap;
using quendalkit::Recipe;
using quendalkit::RecipeStore;

inline Data part(std::string json) { return Data(std::move(json)); }

class FakeSurface : public quendalkit::RecipeSurface {
    std::string key_;
    std::string title_;

  public:
    FakeSurface(std::string key, std::string title, std::optional<Data> live = std::nullopt)
        : key_(std::move(key)), title_(std::move(title)), settings(std::move(live)) {}

    std::optional<Data> settings;            // the feature's live settings, as its part
    std::optional<Data> liveOnly;            // when set, what the cheap capture gives instead
    bool refuses = false;                    // applyRecipeData answers false
    std::function<Data(const Data&)> adjust; // what applying a part leaves as the settings
    std::function<Data(const Data&)> canonicalForm;
    std::function<void(const char* call)> onCall;
    std::vector<Data> appliedParts;
    int fullCaptures = 0;
    int liveCaptures = 0;

    std::string recipeKey() const override { return key_; }
    std::string recipeTitle() const override { return title_; }
    std::optional<Data> captureRecipeData() override {
        ++fullCaptures;
        if (onCall) onCall("capture");
        return settings;
    }
    std::optional<Data> captureLiveRecipeData() override {
        ++liveCaptures;
        if (onCall) onCall("captureLive");
        return liveOnly ? liveOnly : settings;
    }
    bool applyRecipeData(const Data& data) override {
        appliedParts.push_back(data);
        if (onCall) onCall("apply");
        if (refuses) return false;
        settings = adjust ? adjust(data) : data;
        return true;
    }
    Data canonicalRecipeData(const Data& data) override { return canonicalForm ? canonicalForm(data) : data; }
};

// A surface whose live settings are a file, as a feature's settings file is: applying a part
// writes it through the file helpers (so injected faults reach it), capturing reads it.
class FileSurface : public quendalkit::RecipeSurface {
    std::string key_;
    std::string title_;

  public:
    std::filesystem::path file;
    FileSurface(std::string key, std::string title, std::filesystem::path at)
        : key_(std::move(key)), title_(std::move(title)), file(std::move(at)) {}
    std::string recipeKey() const override { return key_; }
    std::string recipeTitle() const override { return title_; }
    std::optional<Data> captureRecipeData() override {
        auto bytes = support::files::read(file);
        if (!bytes) return std::nullopt;
        return Data(std::move(*bytes));
    }
    std::optional<Data> captureLiveRecipeData() override { return captureRecipeData(); }
    // An equal part writes nothing, as the feature models do; a part that cannot be written
    // leaves the file as it was and says it was not saved.
    bool applyRecipeData(const Data& data) override {
        notSaved = false;
        if (auto held = support::files::read(file); held && *held == data.bytes) return true;
        notSaved = !support::files::writeAtomic(file, data.bytes).has_value();
        return !notSaved;
    }
    bool failedToSave() const override { return notSaved; }
    Data canonicalRecipeData(const Data& data) override { return data; }
    bool notSaved = false;
};

struct Harness {
    runtime::TestRuntime rt{1000.0};
    TempFolder dir;
    std::filesystem::path file = dir / "recipes.json";
    std::shared_ptr<FakeSurface> audio = std::make_shared<FakeSurface>("audio", "Audio", part(R"({"gain":1})"));
    std::shared_ptr<FakeSurface> windows =
        std::make_shared<FakeSurface>("windows", "Windows", part(R"({"snap":true})"));
    std::shared_ptr<FakeSurface> input =
        std::make_shared<FakeSurface>("input", "Keys and mouse", part(R"({"rules":[]})"));
    std::unique_ptr<RecipeStore> store;
    int changes = 0;

    Harness() { open(); }

    // Makes a new store on the file, with the three surfaces registered.
    void open() {
        store = std::make_unique<RecipeStore>(file);
        for (auto& s : {audio, windows, input}) store->registerSurface(s);
        store->onChange = [this] { ++changes; };
    }

    // Writes recipes.json with these recipes and opens a store on it.
    void seed(const std::vector<Recipe>& recipes, std::optional<quendalkit::UUID> active = std::nullopt,
              PartMap applied = {}) {
        auto doc = quendalkit::RecipeFile::empty();
        doc.recipes = recipes;
        doc.activeID = active;
        doc.appliedSections = std::move(applied);
        quendalkit::JSONStore<quendalkit::RecipeFile>(file).save(doc);
        open();
    }

    double now() const { return runtime::clock().now(); }
    void advance(double seconds) { rt.manualClock().advance(runtime::seconds(seconds)); }
    std::string bytes() const { return dir.read("recipes.json"); }
    bool written() const { return support::files::exists(file); }
    quendalkit::RecipeFile onDisk() const { return quendalkit::RecipeFileStore(file).load().file; }
};

inline Recipe recipeNamed(std::string name, PartMap sections, double at = 500) {
    return Recipe::make(std::move(name), "house", {}, std::move(sections), false, quendalkit::Date{at});
}

// Fails the named step of every file write while it lives.
struct FaultAt {
    explicit FaultAt(std::string step) {
        support::files::setFaultHook([step](std::string_view s) { return s == step; });
    }
    explicit FaultAt(std::function<bool(std::string_view)> hook) { support::files::setFaultHook(std::move(hook)); }
    ~FaultAt() { support::files::setFaultHook({}); }
    FaultAt(const FaultAt&) = delete;
    FaultAt& operator=(const FaultAt&) = delete;
};

// Counts the steps of file writes; fails the chosen ones.
struct StepFaults {
    int calls = 0;
    std::function<bool(int)> failAt;
    StepFaults() {
        support::files::setFaultHook([this](std::string_view) {
            ++calls;
            return failAt && failAt(calls);
        });
    }
    ~StepFaults() { support::files::setFaultHook({}); }
};

} // namespace testing_support
