/*
 * Wraps the audio engine's pinner, keep-alive and microphone engines so that the model can drive
 * them through abstract interfaces. Each adapter shares ownership of its engine and forwards calls
 * to it unchanged. The adapt overloads pick the wrapper by argument type, and make builds the
 * three engines over one audio system and sets them beside the output engine it is handed.
 */
#include "Quendal/Audio/AudioEngines.h"

#include "AudioCore/PluginRack.h"
#include "Runtime/Runtime.h"

namespace audioapp {

using namespace audiocore;

namespace {

class PinnerAdapter final : public PinnerEngine {
  public:
    explicit PinnerAdapter(std::shared_ptr<InputPinner> p) : p_(std::move(p)) {}
    void setOnStatus(std::function<void(const Status&)> handler) override { p_->setOnStatus(std::move(handler)); }
    void start(const InputPinPolicy& policy) override { p_->start(policy); }
    void stop() override { p_->stop(); }

  private:
    std::shared_ptr<InputPinner> p_;
};

class KeepAliveAdapter final : public KeepAliveControl {
  public:
    explicit KeepAliveAdapter(std::shared_ptr<KeepAliveEngine> e) : e_(std::move(e)) {}
    void setOnStatus(std::function<void(const std::vector<DeviceStatus>&)> handler) override {
        e_->setOnStatus(std::move(handler));
    }
    void apply(const std::map<std::string, KeepAliveSettings>& settings) override { e_->apply(settings); }
    void stop() override { e_->stop(); }

  private:
    std::shared_ptr<KeepAliveEngine> e_;
};

class MicAdapter final : public MicControl {
  public:
    explicit MicAdapter(std::shared_ptr<MicEngine> e) : e_(std::move(e)) {}
    void setOnState(std::function<void(const State&)> handler) override { e_->setOnState(std::move(handler)); }
    void setOnLevels(std::function<void(float, float)> handler) override { e_->setOnLevels(std::move(handler)); }
    void apply(const MicSettings& settings) override { e_->apply(settings); }
    void stop() override { e_->stop(); }
    std::shared_ptr<PluginRack> rack() override { return e_->rack(); }
    // Draining the engine's own work queue makes the wait real; the interface's default would
    // answer true at once.
    bool waitUntilIdle(runtime::Duration limit) override { return runtime::drain(*e_->workQueue(), limit); }

  private:
    std::shared_ptr<MicEngine> e_;
};

} // namespace

// The engine must not be null: the adapter around it would still pass a caller's null check and
// then call through an empty pointer. The same holds for the other two overloads.
std::shared_ptr<PinnerEngine> adapt(std::shared_ptr<InputPinner> pinner) {
    return std::make_shared<PinnerAdapter>(std::move(pinner));
}
std::shared_ptr<KeepAliveControl> adapt(std::shared_ptr<KeepAliveEngine> engine) {
    return std::make_shared<KeepAliveAdapter>(std::move(engine));
}
std::shared_ptr<MicControl> adapt(std::shared_ptr<MicEngine> engine) {
    return std::make_shared<MicAdapter>(std::move(engine));
}

AudioEngines AudioEngines::make(std::shared_ptr<AudioSystem> system, std::shared_ptr<OutputEngine> output,
                                std::shared_ptr<platform::audio::AudioHardware> hardware,
                                std::shared_ptr<platform::audiounits::ComponentRegistry> registry) {
    AudioEngines e;
    // The system and hardware pointers are copied because later engines share them; output and
    // registry are moved at their last use.
    e.pinner = adapt(InputPinner::make(system));
    e.keepAlive = adapt(KeepAliveEngine::make(system, hardware));
    e.output = std::move(output);
    e.mic = adapt(MicEngine::make(system, hardware, {}, std::move(registry)));
    return e;
}

} // namespace audioapp
