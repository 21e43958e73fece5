// The ends of the shell's objects that are no object's own: each runs at its place in State.
#include "Quendal/Shell/Wiring/SharedState.h"

#include <chrono>
#include <thread>

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Vennick/VennickController.h"
#include "Runtime/Runtime.h"

namespace shell {

std::vector<std::string>& wiring::endings() {
    static std::vector<std::string> log;
    return log;
}

std::function<void(const std::string&)>& wiring::endingWatch() {
    static std::function<void(const std::string&)> watch;
    return watch;
}

void wiring::noteEnded(const char* name) {
    endings().push_back(name);
    if (const auto& watch = endingWatch()) watch(endings().back());
}

void Shared::watchEndings(std::function<void(const std::string& ended)> watch) {
    wiring::endingWatch() = std::move(watch);
}

AtEnd::~AtEnd() {
    if (run_) run_();
    wiring::noteEnded(name_);
}

void Shared::Models::stop(audioapp::AudioModel* audio) {
    if (!audio) return;
    audio->stopEQ();
    audio->setActive(false, false);
}

void Shared::Models::stop(input::InputController* input) {
    if (input) input->stopAll();
}

void Shared::Models::stop(vennickapp::VennickController* vennick) {
    if (vennick) vennick->stop();
}

void Shared::Models::stop(onboarding::SetupController* setup) {
    if (setup) setup->stopWork();
}

void Shared::State::unhookWindowSystem(seams::WindowSystem* windows) {
    if (!windows) return;
    windows->setURLOpener({});
    windows->setKeyboardPath({});
}

void Shared::State::unlistWindow(std::uint64_t& id) {
    if (const auto listed = std::exchange(id, 0); listed && world)
        world->windowServer->closeWindow(world->workspace->ownPID(), listed);
}

void Shared::Models::endDisplays(std::shared_ptr<displayapp::AppModel>& model) {
    std::weak_ptr<displayapp::AppModel> display = model;
    model.reset();
    // A display read still in flight holds the model until its answer is handed back on the
    // main queue. Let such reads end here, so that the model (and its worker queue) is never
    // destroyed on its own worker thread after the main queue has gone.
    if (auto* real = dynamic_cast<runtime::RealRuntime*>(&runtime::current())) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!display.expired() && std::chrono::steady_clock::now() < until) {
            real->drainMain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

} // namespace shell
