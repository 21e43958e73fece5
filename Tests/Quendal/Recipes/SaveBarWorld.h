#pragma once
// A save bar over a recipe store with fake surfaces, in virtual time, for the save mark, the
// changes popover and the switch question. The active recipe "Desk" holds the audio and
// windows parts, not the input part. Sections: the equalizer (of the audio part), windows,
// keys and mouse.

#include <memory>
#include <string>
#include <vector>

#include "../../QuendalKit/RecipeStoreHarness.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SaveBar/SaveBarSection.h"

namespace recipestest {

using testing_support::FakeSurface;
using testing_support::part;

inline const quendalkit::Data kAudio = part(R"({"gain":1})");
inline const quendalkit::Data kWindows = part(R"({"snap":true})");

struct SaveBarWorld {
    testing_support::Harness h;
    quendalkit::Recipe desk = testing_support::recipeNamed("Desk", {{"audio", kAudio}, {"windows", kWindows}});
    std::shared_ptr<quendalkit::SaveBarController> bar;

    // Seeds "Desk" as the active recipe with `applied` as its baseline and starts the save
    // bar; a live part that differs from `applied` at this point is a start-up part.
    void open(quendalkit::PartMap applied = {{"audio", kAudio}, {"windows", kWindows}},
              std::vector<quendalkit::Recipe> others = {}) {
        others.insert(others.begin(), desk);
        h.seed(others, desk.id, std::move(applied));
        bar = quendalkit::SaveBarController::make(*h.store, nullptr, h.dir / "save-draft.json");
        bar->start({
            quendalkit::SaveBarSection("audio.eq", "Equalizer", "audio"),
            quendalkit::SaveBarSection("windows", "Windows"),
            quendalkit::SaveBarSection("input", "Keys and mouse"),
        });
    }
    quendalkit::RecipeStore& store() { return *h.store; }
    void edit(const std::shared_ptr<FakeSurface>& surface, std::string json) {
        surface->settings = part(std::move(json));
        bar->settingsDidChange();
    }
    // One edit of each kind: a held part, and the input part Desk lacks.
    void editWindows() { edit(h.windows, R"({"snap":false})"); }
    void editAudio() { edit(h.audio, R"({"gain":5})"); }
    void editInput() { edit(h.input, R"({"rules":[1]})"); }
};

} // namespace recipestest
