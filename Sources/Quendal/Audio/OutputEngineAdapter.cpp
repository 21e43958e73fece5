#include "Quendal/Audio/OutputEngineAdapter.h"

#include "AudioCore/OutputEQEngine.h"
#include "AudioCore/PluginRack.h"

namespace audioapp {

namespace {

OutputEngine::State convert(const audiocore::OutputEQEngine::State& s)
{
    using K = audiocore::OutputEQEngine::State::Kind;
    switch (s.kind) {
    case K::running: return OutputEngine::State::running(s.text, s.muted);
    case K::unavailable: return OutputEngine::State::unavailable(s.text);
    case K::failed: return OutputEngine::State::failed(s.text);
    case K::off: break;
    }
    return OutputEngine::State::off();
}

std::vector<MixApp> convert(const std::vector<audiocore::MixApp>& apps)
{
    std::vector<MixApp> out;
    out.reserve(apps.size());
    for (const auto& a : apps) out.push_back({a.id, a.name, a.bundleURL, a.isPlaying, a.hasPlayedAudio, a.processIDs});
    return out;
}

class OutputAdapter final : public OutputEngine {
  public:
    explicit OutputAdapter(std::shared_ptr<audiocore::OutputEQEngine> e) : e_(std::move(e)) {}
    void setCallbacks(Callbacks c) override
    {
        audiocore::OutputEQEngine::Callbacks r;
        if (c.onState) r.onState = [f = c.onState](const audiocore::OutputEQEngine::State& s) { f(convert(s)); };
        r.onPermissionVerified = c.onPermissionVerified;
        r.onLevel = c.onLevel;
        r.onProcessedLevel = c.onProcessedLevel;
        if (c.onMixApps) r.onMixApps = [f = c.onMixApps](const std::vector<audiocore::MixApp>& a) { f(convert(a)); };
        r.onMixFailures = c.onMixFailures;
        e_->setCallbacks(std::move(r));
    }
    void apply(const audiocore::OutputEQSettings& s, const audiocore::MixSettings& mix) override { e_->apply(s, mix); }
    void restartCapture() override { e_->restartCapture(); }
    void stop() override { e_->stop(); }
    std::shared_ptr<audiocore::PluginRack> rack() override { return e_->rack(); }

  private:
    std::shared_ptr<audiocore::OutputEQEngine> e_;
};

} // namespace

std::shared_ptr<OutputEngine> adapt(std::shared_ptr<audiocore::OutputEQEngine> engine)
{
    return std::make_shared<OutputAdapter>(std::move(engine));
}

std::shared_ptr<OutputEngine> makeOutputEngine(std::shared_ptr<audiocore::AudioSystem> system,
                                               std::shared_ptr<platform::audio::AudioHardware> hardware,
                                               std::shared_ptr<platform::workspace::Workspace> workspace,
                                               std::shared_ptr<platform::audiounits::ComponentRegistry> registry)
{
    auto rack = audiocore::PluginRack::make(std::move(registry));
    return adapt(audiocore::OutputEQEngine::make(std::move(system), std::move(hardware), std::move(workspace),
                                                 std::move(rack)));
}

} // namespace audioapp
