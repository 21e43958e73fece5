#pragma once
// A venue controller's hooks for a controller on its own, as on a Mac with nothing else to
// offer: no gear, no display presets, no saved copies, a save bar with nothing pending, every
// feature on, the plain sentence for a keys take and a fit report that is never sent. A test or
// benchmark sets the hooks it looks at and fills the rest with these.

#include <algorithm>
#include <cctype>
#include <expected>
#include <filesystem>
#include <string>

#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Vennick/PassSource.h"
#include "QuendalKit/Vennick/SharedSection.h"
#include "QuendalKit/Vennick/ShelfTransport.h"

namespace vennickharness {

// Each hook of `s` left empty gets the quiet answer; the transport, passes, recipe store and
// data folder stay the caller's.
inline void fillQuiet(vennickapp::VennickController::Services& s) {
    using namespace quendalkit;
    auto fill = [](auto& hook, auto quiet) {
        if (!hook) hook = std::move(quiet);
    };
    if (!s.environment) s.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    auto& e = s.events;
    fill(e.windowOpen, [](std::function<void(const bool&)>) { return runtime::Subscription(); });
    fill(e.becameActive, [](std::function<void()>) { return runtime::Subscription(); });
    fill(e.didWake, [](std::function<void()>) { return runtime::Subscription(); });
    fill(e.gearChanged, [](std::function<void()>) { return runtime::Subscription(); });
    fill(s.gear, [] { return std::vector<DeviceSignature>{}; });
    fill(s.showVenue, [] {});
    fill(s.drawerOpen, [] { return false; });
    fill(s.showVenueInDrawer, [] {});
    fill(s.displayPresets, [] { return std::vector<vennickapp::VennickController::DisplayPreset>{}; });
    fill(s.mac, [] { return ReceiverEnvironment{}; });
    auto& t = s.takes;
    fill(t.showWindow, [](std::optional<seams::AppPage>, bool) {});
    fill(t.flushSaveBar, [] { return true; });
    fill(t.keepRestorePoint, [] {});
    fill(t.addSharedPreset, [](const std::string&, const std::string&, const std::map<std::string, std::int64_t>&,
                               const support::UUID&) { return std::optional<std::string>(); });
    fill(t.removeSharedPreset, [](const vennickapp::PlacedDisplayPreset&) { return false; });
    fill(t.sharedPresets, [] { return std::optional<std::vector<vennickapp::PlacedDisplayPreset>>(); });
    fill(t.featureEnabled, [](Feature) { return true; });
    fill(t.currentInputSource, [] { return std::optional<std::string>(); });
    fill(t.typingNote, [] { return std::optional<std::string>(); });
    fill(t.saveBar, [] { return std::shared_ptr<SaveBarController>(); });
    fill(t.keysConfirmation, [](const std::string&, const std::string& recipeName, const std::optional<support::Data>&,
                                const std::optional<support::Data>&) {
        std::string part = sharedsection::title(SharedSection::keys);
        std::transform(part.begin(), part.end(), part.begin(), [](unsigned char c) { return std::tolower(c); });
        return "Uses the selected " + part + " settings in “" + recipeName + "”.";
    });
    fill(t.undoTypingTake, [](const std::string&, const std::string&) {});
    fill(t.presets, [] { return static_cast<PresetLibrary*>(nullptr); });
    fill(t.applyCopy, [](const std::string&, const support::Data&) { return std::optional<PresetLocation>(); });
    fill(t.applyDisplayPreset, [](const std::string&, const std::string&) { return false; });
    fill(t.scanGear, [] { return GearScan{}; });
    if (t.appVersion.empty()) t.appVersion = seams::AppVersion::built().version;
    fill(t.sendFit, [](std::string) -> runtime::Task<bool> { co_return false; });
    fill(t.reveal, [](const std::string&) {});
}

// A venue that cannot be reached: every call fails as the network's.
class OfflineVenue final : public quendalkit::ShelfTransport {
  public:
    runtime::Task<quendalkit::ShelfExchange> send(quendalkit::ShelfRequest) override {
        co_return std::unexpected(
            quendalkit::ShelfTransportError{quendalkit::ShelfTransportError::Kind::network, "offline"});
    }
    std::string host() const override { return "norvane.test"; }
};

// No pass, and none to be had.
class NoPass final : public quendalkit::PassSource {
  public:
    runtime::Task<std::optional<std::string>> current() override { co_return std::nullopt; }
    runtime::Task<> renew() override { co_return; }
    void forget(const std::string&) override {}
};

// The services of a controller on its own over `recipes`, its state in `folder`: an offline
// venue, no pass, and every hook quiet.
inline vennickapp::VennickController::Services quietServices(const std::filesystem::path& folder,
                                                             quendalkit::RecipeStore& recipes) {
    vennickapp::VennickController::Services s;
    s.dataFolder = folder;
    s.transport = std::make_shared<OfflineVenue>();
    s.passes = std::make_shared<NoPass>();
    s.recipes = &recipes;
    fillQuiet(s);
    return s;
}

} // namespace vennickharness
