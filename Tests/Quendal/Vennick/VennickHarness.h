#pragma once
// A venue controller in virtual time over a scripted venue: the transport answers each request
// through `answer` (after a virtual delay when one is set), the pass is always "pass-1", the
// recipe store is a real one on a temporary folder, and the window, activation and wake events
// are the fixture's own.

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../QuendalKit/TempFolder.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuietVennick.h"
#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"

namespace vennickharness {

using namespace quendalkit;
using vennickapp::VennickController;

class ScriptedVenue final : public ShelfTransport {
  public:
    struct Reply {
        ShelfExchange exchange = ShelfResponse{200, "{}"};
        double delay = 0; // virtual seconds before the reply comes
    };
    std::vector<ShelfRequest> sent;
    // Answers a request; none: 200 "{}" at once.
    std::function<Reply(const ShelfRequest&)> answer;
    bool offline = false;

    runtime::Task<ShelfExchange> send(ShelfRequest request) override {
        sent.push_back(request);
        if (offline) co_return std::unexpected(ShelfTransportError{ShelfTransportError::Kind::network, "offline"});
        Reply r = answer ? answer(request) : Reply{};
        if (r.delay > 0) co_await runtime::sleepFor(runtime::seconds(r.delay));
        co_return r.exchange;
    }
    std::string host() const override { return "norvane.test"; }

    std::vector<ShelfRequest> to(const std::string& path) const {
        std::vector<ShelfRequest> out;
        for (const auto& r : sent)
            if (r.path == path) out.push_back(r);
        return out;
    }
};

inline ScriptedVenue::Reply ok(std::string body, double delay = 0) {
    return {ShelfResponse{200, std::move(body)}, delay};
}
inline ScriptedVenue::Reply status(std::int64_t code, std::string body) {
    return {ShelfResponse{code, std::move(body)}, 0};
}

class FixedPass final : public PassSource {
  public:
    explicit FixedPass(std::string pass = "pass-1") : pass_(std::move(pass)) {}
    runtime::Task<std::optional<std::string>> current() override { co_return pass_; }
    runtime::Task<> renew() override { co_return; }
    void forget(const std::string&) override {}

  private:
    std::string pass_;
};

struct Harness {
    runtime::TestRuntime rt{800'000'000.0};
    TempFolder dir;
    std::shared_ptr<ScriptedVenue> venue = std::make_shared<ScriptedVenue>();
    // When set, the controller talks to this venue with this pass instead.
    std::shared_ptr<ShelfTransport> transport;
    std::string pass = "pass-1";
    std::map<std::string, std::string> environment;
    seams::WindowNav nav;
    runtime::Signal<> becameActive, didWake;
    std::unique_ptr<RecipeStore> recipes;
    std::vector<DeviceSignature> connected;
    std::vector<VennickController::DisplayPreset> presets;
    ReceiverEnvironment mac;
    // What a take reaches besides the venue and the recipes; a hook left empty answers quietly
    // (QuietVennick.h).
    VennickController::TakeHooks takes;
    int venueShown = 0, drawerShown = 0;
    bool drawerOpen = false;
    std::shared_ptr<VennickController> controller;

    Harness() { recipes = std::make_unique<RecipeStore>(dir / "recipes.json"); }

    // Writes recipes.json with these recipes and opens the store on it.
    void seedRecipes(const std::vector<Recipe>& list, std::optional<UUID> active = std::nullopt) {
        auto doc = RecipeFile::empty();
        doc.recipes = list;
        doc.activeID = active;
        JSONStore<RecipeFile>(dir / "recipes.json").save(doc);
        recipes = std::make_unique<RecipeStore>(dir / "recipes.json");
    }

    // Writes vennick.json as the controller will find it.
    void seedState(const VennickState& s) { JSONStore<VennickState>(dir / "vennick.json").save(s); }
    VennickState onDisk() const { return JSONStore<VennickState>(dir / "vennick.json").load(VennickState{}); }

    VennickController& make() {
        VennickController::Services s;
        s.dataFolder = dir.path;
        s.transport = transport ? transport : venue;
        s.passes = std::make_shared<FixedPass>(pass);
        s.environment = [this](const std::string& name) -> std::optional<std::string> {
            auto it = environment.find(name);
            if (it == environment.end()) return std::nullopt;
            return it->second;
        };
        s.events.windowOpen = [this](std::function<void(const bool&)> fn) {
            return nav.observeWindowOpen(std::move(fn));
        };
        s.events.becameActive = [this](std::function<void()> fn) { return becameActive.connect(std::move(fn)); };
        s.events.didWake = [this](std::function<void()> fn) { return didWake.connect(std::move(fn)); };
        s.recipes = recipes.get();
        s.gear = [this] { return connected; };
        s.showVenue = [this] { ++venueShown; };
        s.drawerOpen = [this] { return drawerOpen; };
        s.showVenueInDrawer = [this] { ++drawerShown; };
        s.displayPresets = [this] { return presets; };
        s.mac = [this] { return mac; };
        s.takes = takes;
        fillQuiet(s);
        VennickController::Options options;
        options.calendar = Calendar::utc();
        controller = VennickController::make(std::move(s), std::move(options));
        return *controller;
    }

    Date now() const { return Date{runtime::clock().now()}; }
    void advance(double seconds) { rt.advance(runtime::seconds(seconds)); }

    // Runs the task on the main queue to its end (advancing virtual time up to `limit`).
    template <class T = void> std::expected<T, std::exception_ptr> run(runtime::Task<T> task, double limit = 60) {
        std::optional<std::expected<T, std::exception_ptr>> out;
        runtime::spawn(rt.main(), std::move(task), [&](std::expected<T, std::exception_ptr> r) { out = std::move(r); });
        rt.runUntilIdle();
        for (double t = 0; !out && t < limit; t += 0.5) advance(0.5);
        EXPECT_TRUE(out.has_value()) << "the task did not end";
        if (!out) return std::unexpected(std::make_exception_ptr(std::logic_error("unfinished")));
        return std::move(*out);
    }
};

inline TakeRecord takeOf(std::string id, std::optional<UUID> recipe, std::int64_t version = 1) {
    TakeRecord t;
    t.vennickId = std::move(id);
    t.title = "Warm desk";
    t.handle = "mira";
    t.version = version;
    t.recipeID = recipe;
    return t;
}

inline SharedRecord sharedOf(std::string id, std::string state = "public") {
    SharedRecord s;
    s.vennickId = std::move(id);
    s.title = "My desk";
    s.state = std::move(state);
    s.version = 1;
    s.parts = {"audio"};
    return s;
}

inline Recipe recipeNamed(std::string name) { return Recipe::make(std::move(name), "house", {}, {}, false, Date{500}); }

} // namespace vennickharness
