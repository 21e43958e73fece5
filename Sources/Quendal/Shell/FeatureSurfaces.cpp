#include "Quendal/Shell/FeatureSurfaces.h"

#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "QuendalKit/AudioRecipeSurface.h"
#include "QuendalKit/DisplaySurface.h"
#include "QuendalKit/SettingsRecipeSurface.h"

namespace shell {

namespace {

class AudioSurface final : public quendalkit::AudioRecipeSurface {
  public:
    explicit AudioSurface(std::weak_ptr<audioapp::AudioModel> model) : model_(std::move(model)) {}

  protected:
    audiocore::AudioSettings recipeSettings() const override {
        auto m = model_.lock();
        return m ? m->settings() : audiocore::AudioSettings();
    }
    void assignRecipeSettings(audiocore::AudioSettings settings) override {
        if (auto m = model_.lock()) m->setSettings(std::move(settings));
    }
    void syncPluginStates() override {
        if (auto m = model_.lock()) m->syncPluginStates();
    }
    audiocore::MixSettings withLiveMixNames(const audiocore::MixSettings& mix) const override {
        auto m = model_.lock();
        return m ? m->withLiveMixNames(mix) : mix;
    }

  private:
    std::weak_ptr<audioapp::AudioModel> model_;
};

class InputSurface final : public quendalkit::SettingsRecipeSurface<inputcore::InputSettings> {
  public:
    explicit InputSurface(std::weak_ptr<input::InputController> controller)
        : SettingsRecipeSurface("input", "Keys and mouse"), controller_(std::move(controller)) {}

  protected:
    inputcore::InputSettings recipeSettings() const override {
        auto c = controller_.lock();
        return c ? c->settings.get() : inputcore::InputSettings();
    }
    void assignRecipeSettings(inputcore::InputSettings settings) override {
        if (auto c = controller_.lock()) c->settings.set(std::move(settings));
    }

  private:
    std::weak_ptr<input::InputController> controller_;
};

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

}  // namespace

std::shared_ptr<quendalkit::RecipeSurface> audioRecipeSurface(std::weak_ptr<audioapp::AudioModel> model) {
    return std::make_shared<AudioSurface>(std::move(model));
}

std::shared_ptr<quendalkit::RecipeSurface> inputRecipeSurface(std::weak_ptr<input::InputController> controller) {
    return std::make_shared<InputSurface>(std::move(controller));
}

std::shared_ptr<quendalkit::RecipeSurface> displayRecipeSurface(std::weak_ptr<displayapp::AppModel> model) {
    return std::make_shared<quendalkit::DisplaySurface>(std::make_shared<DisplayModel>(std::move(model)));
}

}  // namespace shell
