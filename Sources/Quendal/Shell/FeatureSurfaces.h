#pragma once
// The recipe surfaces of the audio model ("audio"), the input controller ("input") and the
// display model ("display") — thin adapters over the models the shell owns. Each holds its
// model weakly: a surface outliving its model captures nothing and applies nothing.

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

namespace shell {

std::shared_ptr<quendalkit::RecipeSurface> audioRecipeSurface(std::weak_ptr<audioapp::AudioModel> model);
std::shared_ptr<quendalkit::RecipeSurface> inputRecipeSurface(std::weak_ptr<input::InputController> controller);
std::shared_ptr<quendalkit::RecipeSurface> displayRecipeSurface(std::weak_ptr<displayapp::AppModel> model);

}  // namespace shell
