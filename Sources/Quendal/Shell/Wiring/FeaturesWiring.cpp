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

quendalkit::FeatureStore& Run::features() { return *made(Stage::features).features; }

void Run::makeFeatures(State& s) {
    s.features = std::make_unique<quendalkit::FeatureStore>(s.world->defaults, s.world->system);
}

bool Run::featureAllowed(Feature f) {
    auto& s = state();
    if (s.env.noStart || !features().isEnabled(f)) return false;
    // Before the setup reaches its order-up step no engine runs, and a parked feature never.
    return setupController().progress().allowed(features().enabled()).contains(f);
}

void Run::setFeatureEngine(Feature f, std::function<void(bool)> engine) {
    auto& s = state();
    s.engines[f] = std::move(engine);
    if (s.featuresWatch) {
        const bool on = featureAllowed(f);
        s.engineOn[f] = on;
        if (s.engines[f]) s.engines[f](on);
    }
}

void Run::startFeatures() {
    auto& s = state();
    // Remapping runs only while its feature is on; the controller is made when first needed.
    if (!s.engines.contains(Feature::remap))
        s.engines[Feature::remap] = [this](bool on) {
            if (on || state().input) input().setActive(on);
        };
    auto apply = [this] {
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
    s.setupWatch = setupController().objectChanged.connect([this, apply] {
        if (state_ && !state_->quitting) apply();
    });
    // The Logitech gear counts for recipes whether or not remapping runs.
    if (!s.env.noStart) input().setListingGear(true);
    note("features.start");
}

namespace wiring {

// Each feature's engine, unless one was set before (tests put their own in place).
void registerFeatureEngines(Run& run, Shared::State& s) {
    auto engine = [&run, &s](Feature f, std::function<void(bool)> fn) {
        if (!s.engines.contains(f)) run.setFeatureEngine(f, std::move(fn));
    };
    engine(Feature::windows, [&run](bool on) { run.windowModel().setEngineOn(on); });
    engine(Feature::clipboard, [&run](bool on) { run.clipboard().setActive(on); });
    // The display switch turned off ends what holds the camera and the screens: a match run,
    // the camera preview, the test patterns. The registry keeps watching the displays.
    engine(Feature::display, [&run](bool on) {
        auto* st = run.live();
        if (on || !st || !st->model) return;
        auto& m = *st->model;
        m.cancelMatch();
        if (m.previewing.get()) m.togglePreview();
        m.closePatterns();
    });
    // One model runs the output and the microphone engines: each switch hands it both states.
    engine(Feature::audio, [&run](bool on) { run.audio().setActive(on, run.featureAllowed(Feature::microphone)); });
    engine(Feature::microphone, [&run](bool on) { run.audio().setActive(run.featureAllowed(Feature::audio), on); });
}

} // namespace wiring

} // namespace shell
