/*
 * Puts the system-output engine behind the model's OutputEngine interface by forwarding calls to a
 * shared engine object. makeOutputEngine() builds a plugin rack and an engine around it, then
 * passes the engine to adapt(), which can equally wrap one that already exists.
 */
#include "Quendal/Audio/OutputEngineAdapter.h"

#include "AudioCore/OutputEQEngine.h"
#include "AudioCore/PluginRack.h"
#include "Runtime/Runtime.h"

namespace audioapp {

namespace {

class OutputAdapter final : public OutputEngine {
  public:
    explicit OutputAdapter(std::shared_ptr<audiocore::OutputEQEngine> e) : e_(std::move(e)) {}
    // The engine reports in the interface's own types: its callbacks pass straight through.
    void setCallbacks(Callbacks c) override { e_->setCallbacks(std::move(c)); }
    void apply(const audiocore::OutputEQSettings& s, const audiocore::MixSettings& mix) override { e_->apply(s, mix); }
    void restartCapture() override { e_->restartCapture(); }
    void stop() override { e_->stop(); }
    std::shared_ptr<audiocore::PluginRack> rack() override { return e_->rack(); }
    // The engine has no call of this name to forward to: waiting means draining its work queue
    // within `limit`, and the result is drain's.
    bool waitUntilIdle(runtime::Duration limit) override { return runtime::drain(*e_->workQueue(), limit); }

  private:
    // Shared ownership keeps the engine alive as long as the adapter, even after the caller of
    // adapt() drops its own pointer.
    std::shared_ptr<audiocore::OutputEQEngine> e_;
};

} // namespace

std::shared_ptr<OutputEngine> adapt(std::shared_ptr<audiocore::OutputEQEngine> engine) {
    return std::make_shared<OutputAdapter>(std::move(engine));
}

std::shared_ptr<OutputEngine> makeOutputEngine(std::shared_ptr<audiocore::AudioSystem> system,
                                               std::shared_ptr<platform::audio::AudioHardware> hardware,
                                               std::shared_ptr<platform::workspace::Workspace> workspace,
                                               std::shared_ptr<const platform::system::SystemInfo> os,
                                               std::shared_ptr<platform::audiounits::ComponentRegistry> registry) {
    // The rack has to exist before the engine, which takes it at construction. No pointer to it
    // stays here; rack() asks the engine.
    auto rack = audiocore::PluginRack::make(std::move(registry));
    return adapt(audiocore::OutputEQEngine::make(std::move(system), std::move(hardware), std::move(workspace),
                                                 std::move(os), std::move(rack)));
}

} // namespace audioapp
