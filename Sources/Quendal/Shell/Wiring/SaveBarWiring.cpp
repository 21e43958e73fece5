// The save bar over the recipe store, and the watch on every model's settings that it notes.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Vennick/VennickController.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SaveBar/SaveBarSurfaces.h"
#include "Runtime/Runtime.h"

namespace shell {

quendalkit::SaveBarController& Run::saveBar() { return *made(Stage::saveBar).saveBar; }

void Run::makeSaveBar(State& s) {
    s.saveBar = quendalkit::SaveBarController::make(recipes(), nullptr, s.dataDir / "save-draft.json");
    s.saveBar->start(quendalkit::SaveBarSurfaces::sections());
    // A switch, a new recipe, a take or leaving the window flushes first: a value stepped with
    // keys a moment ago and edits in an open effect window go with it.
    s.saveBar->beforeFlush = [this] {
        endPendingKeyEdits();
        if (state_ && state_->audio) state_->audio->syncPluginStates();
    };
}

void Run::watchSettings() {
    auto& s = state();
    s.settingsWatch.clear();
    // Changes arriving in one turn of the main queue are noted once.
    auto changed = [this] {
        auto& st = state();
        if (st.settingsChangeQueued || st.quitting) return;
        st.settingsChangeQueued = true;
        runtime::mainQueue().post([weak = weak_from_this()] {
            const auto run = weak.lock();
            auto* st = run ? run->live() : nullptr;
            if (!st) return;
            st->settingsChangeQueued = false;
            if (st->saveBar && !st->quitting) st->saveBar->settingsDidChange();
            // An open take's review and an open share follow the settings they were made from.
            if (st->vennick && !st->quitting) st->vennick->settingsDidChange();
        });
    };
    // Only a value that differs from the last one seen counts: models and display reads may
    // publish equal values again, and each look restarts the save bar's wait.
    auto onChange = [changed]<class T>(T initial) {
        return [changed, last = std::make_shared<T>(std::move(initial))](const T& now) {
            if (now == *last) return;
            *last = now;
            changed();
        };
    };
    s.settingsWatch.push_back(audio().settingsPublished().subscribe(onChange(audio().settings())));
    s.settingsWatch.push_back(windowModel().settings.subscribe(onChange(windowModel().settings.get())));
    s.settingsWatch.push_back(clipboard().subscribeSettings(onChange(clipboard().settings())));
    s.settingsWatch.push_back(input().settings.subscribe(onChange(input().settings.get())));
    s.settingsWatch.push_back(features().subscribeEnabled(onChange(features().enabled())));
    // The display part is the bound display's control values and the last preset's name.
    auto displayNow = [this] {
        return std::pair(displayModel().displayCheckpoint(), displayModel().lastPresetName.get());
    };
    auto display = [displayNow, check = onChange(displayNow())](const auto&) { check(displayNow()); };
    s.settingsWatch.push_back(displayModel().states.subscribe(display));
    s.settingsWatch.push_back(displayModel().lastPresetName.subscribe(display));
}

void Run::noteLeaving() {
    auto& s = state();
    if (s.saveBar) s.saveBar->noteLeaving();
}

} // namespace shell
