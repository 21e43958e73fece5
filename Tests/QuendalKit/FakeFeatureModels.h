/*
 * Stands in for the audio and display features, so a recipe surface can be exercised without
 * devices. A test fills the public fields with the state to report, passes the model through its
 * QuendalKit interface, then reads back what was counted or recorded. Settings handed in replace
 * the held ones, so a later read returns them.
 */
#pragma once
// Fake feature models behind the audio and display recipe surfaces: settings held in
// memory, with counters of what the surfaces asked for.

#include "AudioParts.h"
#include "QuendalKit/Recipes/AudioRecipeSurface.h"
#include "QuendalKit/Recipes/DisplaySurface.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using audiocore::AudioSettings;
using audiocore::MixSettings;

struct FakeAudioModel final : quendalkit::AudioRecipeSurface {
    AudioSettings settings = sampleAudio();
    std::map<std::string, std::string> running; // app → current name
    int syncs = 0;
    int writes = 0;

    AudioSettings recipeSettings() const override { return settings; }
    bool assignRecipeSettings(AudioSettings s) override {
        settings = std::move(s);
        ++writes;
        return true;
    }
    // Marks the held settings, so those read after a sync differ from those read before it; writes
    // stays unchanged.
    void syncPluginStates() override {
        ++syncs;
        for (auto& slot : settings.eq.plugins) slot.state = support::Data(std::string("synced"));
    }
    // Builds a new mix and leaves the argument alone. If running maps an app to "New", a stored
    // name "Old" comes out as "New"; an app absent from running keeps its stored name.
    MixSettings withLiveMixNames(const MixSettings& mix) const override {
        MixSettings out;
        for (const auto& [app, level] : mix.apps()) {
            auto it = running.find(app);
            out.set(app, level.volume, level.muted, it != running.end() ? it->second : level.name);
        }
        return out;
    }
};

struct FakeDisplayModel final : quendalkit::DisplayRecipeModel {
    std::optional<std::string> presetName;
    quendalkit::DisplayCheckpoint checkpoint;
    std::vector<displaycore::Preset> presets;
    std::vector<std::string> applied; // preset ids, then the selected name
    std::optional<quendalkit::DisplayCheckpoint> restored;

    std::optional<std::string> lastPresetName() const override { return presetName; }
    quendalkit::DisplayCheckpoint displayCheckpoint() const override { return checkpoint; }
    // Records the call and clears the name even when it returns false, as it does for a checkpoint
    // without an identity or without values.
    bool restoreDisplayCheckpoint(const quendalkit::DisplayCheckpoint& c) override {
        restored = c;
        presetName.reset(); // applied as "Previous display settings", with no selected name
        return c.identity.has_value() && !c.values.empty();
    }
    std::vector<displaycore::Preset> presetsForSelected() const override { return presets; }
    bool applyPreset(const displaycore::Preset& p, std::optional<std::string> selectedName) override {
        applied.push_back(p.id.string() + " " + selectedName.value_or("-"));
        presetName = selectedName;
        return true;
    }
};

} // namespace testing_support
