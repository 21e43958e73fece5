/*
 * Adapters private to this file, and the factory functions that return them behind interface
 * pointers. Two ownership patterns run side by side: the recipe surfaces lock a weak pointer in
 * each call and fall back to a fixed answer when the lock fails, while the access objects call
 * straight through a plain reference. The fallback depends on the feature: with the model gone,
 * assigning audio or input settings reports success, while restoring a display checkpoint or
 * applying a preset reports failure. Saved display copies also pass through here, where the shared
 * save bar is wrapped in the interface that the display model expects.
 */
#include "Quendal/Shell/FeatureSurfaces.h"

#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Recipes/FeatureAccess.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/Recipes/AudioRecipeSurface.h"
#include "QuendalKit/Recipes/DisplaySurface.h"
#include "QuendalKit/Recipes/SettingsRecipeSurface.h"
#include "QuendalKit/SaveBar/SaveBarController.h"

namespace shell {

namespace {

// The lock taken in each method keeps the model alive until that call returns, and no longer, so
// holding this surface never extends the model's life.
class AudioSurface final : public quendalkit::AudioRecipeSurface {
  public:
    explicit AudioSurface(std::weak_ptr<audioapp::AudioModel> model) : model_(std::move(model)) {}

  protected:
    audiocore::AudioSettings recipeSettings() const override {
        auto m = model_.lock();
        return m ? m->settings() : audiocore::AudioSettings();
    }
    bool assignRecipeSettings(audiocore::AudioSettings settings) override {
        auto m = model_.lock();
        // A missing model gives true, so there being nothing to assign to does not count as a
        // failure. False comes only from replaceSettings() itself.
        return !m || m->replaceSettings(std::move(settings));
    }
    void syncPluginStates() override {
        if (auto m = model_.lock()) m->syncPluginStates();
    }
    audiocore::MixSettings withLiveMixNames(const audiocore::MixSettings& mix) const override {
        auto m = model_.lock();
        // Without the model there are no live names to merge, and the mix goes back as it came.
        return m ? m->withLiveMixNames(mix) : mix;
    }

  private:
    std::weak_ptr<audioapp::AudioModel> model_;
};

// The base is given the key and the title and is typed on the input settings; reading, assigning
// and the reason for a failed save are supplied here.
class InputSurface final : public quendalkit::SettingsRecipeSurface<inputcore::InputSettings> {
  public:
    explicit InputSurface(std::weak_ptr<input::InputController> controller)
        : SettingsRecipeSurface("input", "Keys and mouse"), controller_(std::move(controller)) {}

  protected:
    inputcore::InputSettings recipeSettings() const override {
        auto c = controller_.lock();
        return c ? c->settings.get() : inputcore::InputSettings();
    }
    bool assignRecipeSettings(inputcore::InputSettings settings) override {
        auto c = controller_.lock();
        return !c || c->replaceSettings(std::move(settings));
    }

  public:
    std::optional<support::WriteFailure> saveFailure() const override {
        auto c = controller_.lock();
        // Both conditions must hold: the controller is alive and the base says the save failed. A
        // failure still stored in the controller is held back while failedToSave() is false.
        return c && failedToSave() ? c->saveFailure.get() : std::nullopt;
    }

  private:
    std::weak_ptr<input::InputController> controller_;
};

// Supplies the model half of the display surface; displayRecipeSurface() wraps it in a
// DisplaySurface.
class DisplayModel final : public quendalkit::DisplayRecipeModel {
  public:
    explicit DisplayModel(std::weak_ptr<displayapp::AppModel> model) : model_(std::move(model)) {}
    std::optional<std::string> lastPresetName() const override {
        auto m = model_.lock();
        return m ? m->lastPresetName.get() : std::nullopt;
    }
    quendalkit::DisplayCheckpoint displayCheckpoint() const override {
        auto m = model_.lock();
        return m ? m->displayCheckpoint() : quendalkit::DisplayCheckpoint();
    }
    bool restoreDisplayCheckpoint(const quendalkit::DisplayCheckpoint& checkpoint) override {
        auto m = model_.lock();
        // Unlike the audio and input surfaces, a missing model gives false: the checkpoint was not
        // restored, and the caller is told so. applyPreset() follows the same rule.
        return m && m->restoreDisplayCheckpoint(checkpoint);
    }
    std::vector<displaycore::Preset> presetsForSelected() const override {
        auto m = model_.lock();
        return m ? m->presetsForSelected() : std::vector<displaycore::Preset>();
    }
    bool applyPreset(const displaycore::Preset& preset, std::optional<std::string> selectedName) override {
        auto m = model_.lock();
        return m && m->applyPreset(preset, std::move(selectedName));
    }

  private:
    std::weak_ptr<displayapp::AppModel> model_;
};

// Holds a bare reference with no check for a missing model, so a call made after the model is
// destroyed is undefined behaviour.
class AudioAccessOver final : public recipesapp::AudioAccess {
  public:
    explicit AudioAccessOver(audioapp::AudioModel& model) : model_(model) {}
    const audiocore::AudioSettings& settings() const override { return model_.settings(); }
    void setSettings(audiocore::AudioSettings next) override { model_.setSettings(std::move(next)); }
    void syncPluginStates() override { model_.syncPluginStates(); }
    std::optional<std::string> eqDeviceUID() const override { return model_.eqDeviceUID(); }
    std::string deviceName(const std::string& uid) const override { return model_.name(uid); }
    audiocore::MixSettings withLiveMixNames(audiocore::MixSettings mix) const override {
        return model_.withLiveMixNames(std::move(mix));
    }

  private:
    audioapp::AudioModel& model_;
};

// The display model's save bar, forwarding to the shared save bar while it exists.
class DisplayBar final : public displayapp::SaveBar {
  public:
    explicit DisplayBar(std::weak_ptr<quendalkit::SaveBarController> bar) : bar_(std::move(bar)) {}
    bool savePreset(const std::string& name, bool expires, std::function<std::function<bool()>()> write) override {
        auto bar = bar_.lock();
        // Returns before `write` is ever called, so with the bar gone nothing is written and no
        // undo exists.
        if (!bar) return false;
        // The lambda borrows `write` by reference, so the bar has to run it before this call
        // returns and must not keep it.
        return bar->savePreset(name, expires, [&write]() -> std::optional<quendalkit::SaveBarController::Undo> {
            auto undo = write();
            // An empty function from `write` means there is nothing to undo. It becomes nullopt
            // here; otherwise it would be wrapped as if it were a real undo.
            if (!undo) return std::nullopt;
            return quendalkit::SaveBarController::Undo(std::move(undo));
        });
    }
    void setProblem(std::string message) override {
        if (auto bar = bar_.lock()) bar->setProblem(std::move(message));
    }

  private:
    std::weak_ptr<quendalkit::SaveBarController> bar_;
};

class DisplayAccessOver final : public recipesapp::DisplayAccess {
  public:
    explicit DisplayAccessOver(displayapp::AppModel& model) : model_(model) {}
    // Observers are given the model itself, so they subscribe to its changes and not to this
    // adapter.
    runtime::ObservableObject& observed() override { return model_; }
    bool controlsEnabled() const override { return model_.controlsEnabled(); }
    bool busy() const override { return model_.busy.get(); }
    std::vector<displaycore::Preset> presetsForSelected() const override { return model_.presetsForSelected(); }
    std::optional<support::UUID> lastSavedCopyID() const override { return model_.lastSavedCopyID.get(); }
    quendalkit::DisplayCheckpoint displayCheckpoint() const override { return model_.displayCheckpoint(); }
    void savePreset(std::string name, std::string notes) override {
        model_.savePreset(std::move(name), std::move(notes));
    }
    void replaceSavedCopy(displaycore::Preset preset, quendalkit::SaveBarController& bar) override {
        // weak_from_this() gives an empty pointer unless a shared_ptr owns the bar; DisplayBar
        // would then refuse each save and drop each message. The wrapper holds the bar weakly, so
        // a model that keeps the wrapper does not keep the bar.
        model_.replaceSavedCopy(std::move(preset), std::make_shared<DisplayBar>(bar.weak_from_this()));
    }

  private:
    displayapp::AppModel& model_;
};

} // namespace

std::shared_ptr<quendalkit::RecipeSurface> audioRecipeSurface(std::weak_ptr<audioapp::AudioModel> model) {
    return std::make_shared<AudioSurface>(std::move(model));
}

std::shared_ptr<quendalkit::RecipeSurface> inputRecipeSurface(std::weak_ptr<input::InputController> controller) {
    return std::make_shared<InputSurface>(std::move(controller));
}

std::shared_ptr<quendalkit::RecipeSurface> displayRecipeSurface(std::weak_ptr<displayapp::AppModel> model) {
    return std::make_shared<quendalkit::DisplaySurface>(std::make_shared<DisplayModel>(std::move(model)));
}

// The returned pointer owns the adapter, not the model behind it.
std::shared_ptr<recipesapp::AudioAccess> audioAccess(audioapp::AudioModel& model) {
    return std::make_shared<AudioAccessOver>(model);
}

std::shared_ptr<recipesapp::DisplayAccess> displayAccess(displayapp::AppModel& model) {
    return std::make_shared<DisplayAccessOver>(model);
}

std::shared_ptr<quendalkit::RecipeSurface> windowsRecipeSurface(windows::WindowModel& model) {
    // The deleter does nothing, because the model belongs to someone else: dropping the last copy
    // of this pointer leaves it intact. With the default deleter it would be destroyed here and
    // again by its owner.
    return std::shared_ptr<quendalkit::RecipeSurface>(&model, [](quendalkit::RecipeSurface*) {});
}

} // namespace shell
