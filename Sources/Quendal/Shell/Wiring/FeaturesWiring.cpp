// The feature switches and each feature's engine: the engines follow the enabled features and the
// setup's progress.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"

namespace shell {

using wiring::note;
using wiring::slot;

quendalkit::FeatureStore& Shared::features() { return *wiring::made(Stage::features).features; }

void Makings::makeFeatures(State& s) {
    s.features = std::make_unique<quendalkit::FeatureStore>(s.world->defaults, s.world->system);
}

bool Shared::featureAllowed(Feature f) {
    auto& s = state();
    if (s.env.noStart || !features().isEnabled(f)) return false;
    // Before the setup reaches its order-up step no engine runs, and a parked feature never.
    return Shared::setupController().progress().allowed(features().enabled()).contains(f);
}

void Shared::setFeatureEngine(Feature f, std::function<void(bool)> engine) {
    auto& s = state();
    s.engines[f] = std::move(engine);
    if (s.featuresWatch) {
        const bool on = featureAllowed(f);
        s.engineOn[f] = on;
        if (s.engines[f]) s.engines[f](on);
    }
}

void Shared::startFeatures() {
    auto& s = state();
    // Remapping runs only while its feature is on; the controller is made when first needed.
    if (!s.engines.contains(Feature::remap))
        s.engines[Feature::remap] = [](bool on) {
            if (on || state().input) input().setActive(on);
        };
    auto apply = [] {
        auto& st = state();
        for (auto& [feature, engine] : st.engines) {
            const bool on = featureAllowed(feature);
            auto it = st.engineOn.find(feature);
            if (it != st.engineOn.end() && it->second == on) continue;
            st.engineOn[feature] = on;
            if (engine) engine(on);
        }
    };
    apply();
    s.featuresWatch = features().subscribeEnabled([apply](const std::set<Feature>&) { apply(); });
    // A feature that becomes allowed later (the setup reaching order-up, a resumed feature) starts
    // at once, and one that is parked stops: the engines follow every change of the progress.
    s.setupWatch = Shared::setupController().objectChanged.connect([apply] {
        if (slot() && !slot()->quitting) apply();
    });
    // The Logitech gear counts for recipes whether or not remapping runs.
    if (!s.env.noStart) input().setListingGear(true);
    note("features.start");
}

namespace wiring {

// Each feature's engine, unless one was set before (tests put their own in place).
void registerFeatureEngines(Shared::State& s) {
    auto engine = [&s](Feature f, std::function<void(bool)> fn) {
        if (!s.engines.contains(f)) Shared::setFeatureEngine(f, std::move(fn));
    };
    engine(Feature::windows, [](bool on) { Shared::windowModel().setEngineOn(on); });
    engine(Feature::clipboard, [](bool on) { Shared::clipboard().setActive(on); });
    // The display switch turned off ends what holds the camera and the screens: a match run,
    // the camera preview, the test patterns. The registry keeps watching the displays.
    engine(Feature::display, [](bool on) {
        if (on || !slot() || !slot()->model) return;
        auto& m = *slot()->model;
        m.cancelMatch();
        if (m.previewing.get()) m.togglePreview();
        m.closePatterns();
    });
    // One model runs the output and the microphone engines: each switch hands it both states.
    engine(Feature::audio, [](bool on) { Shared::audio().setActive(on, Shared::featureAllowed(Feature::microphone)); });
    engine(Feature::microphone, [](bool on) { Shared::audio().setActive(Shared::featureAllowed(Feature::audio), on); });
}

} // namespace wiring

} // namespace shell
