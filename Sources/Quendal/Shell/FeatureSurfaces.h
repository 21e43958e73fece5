#pragma once
// The recipe surfaces of the audio model ("audio"), the input controller ("input") and the
// display model ("display") — thin adapters over the models the shell owns. Each holds its
// model weakly: a surface outliving its model captures nothing and applies nothing.
// Also what the recipe pages' section reuse and saved copies read and ask of the audio and
// display models, and the window model as a recipe surface; these hold their model by
// reference, so the model must outlive them (the shell's live for the whole run).

#include <memory>

namespace quendalkit {
class RecipeSurface;
}
namespace audioapp {
class AudioModel;
}
namespace input {
class InputController;
}
namespace displayapp {
class AppModel;
}
namespace windows {
class WindowModel;
}
namespace recipesapp {
class AudioAccess;
class DisplayAccess;
} // namespace recipesapp

namespace shell {

std::shared_ptr<quendalkit::RecipeSurface> audioRecipeSurface(std::weak_ptr<audioapp::AudioModel> model);
std::shared_ptr<quendalkit::RecipeSurface> inputRecipeSurface(std::weak_ptr<input::InputController> controller);
std::shared_ptr<quendalkit::RecipeSurface> displayRecipeSurface(std::weak_ptr<displayapp::AppModel> model);

std::shared_ptr<recipesapp::AudioAccess> audioAccess(audioapp::AudioModel& model);
std::shared_ptr<recipesapp::DisplayAccess> displayAccess(displayapp::AppModel& model);
// The window model is its own recipe surface; this borrows it.
std::shared_ptr<quendalkit::RecipeSurface> windowsRecipeSurface(windows::WindowModel& model);

} // namespace shell
