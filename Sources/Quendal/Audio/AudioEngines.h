#pragma once
// The four engines of the audio feature as the model drives them: the calls it makes and the
// reports it gets. The pinner, keep-alive and microphone engines are the audio engine's own,
// behind thin adapters; the system-output engine is any implementation of OutputEngine.
// Tests put recording fakes in their place.

#include "AudioCore/InputPinner.h"
#include "AudioCore/KeepAliveEngine.h"
#include "AudioCore/MicEngine.h"
#include "AudioCore/MixApps.h"
#include "AudioCore/MixSettings.h"
#include "AudioCore/OutputEQReports.h"
#include "AudioCore/OutputEQSettings.h"
#include "Runtime/Clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace audiocore {
class PluginRack;
}

namespace audioapp {

// One app that plays or played sound, as the output engine lists it.
using MixApp = audiocore::MixApp;

// The system-output engine: capture of every app, mix, equalizer, effects, dynamics. Each call
// returns at once; the engine works on its own queue and reports through the callbacks there.
class OutputEngine {
  public:
    // The engine's own reports, whichever engine it is.
    using State = audiocore::OutputEQState;
    using Callbacks = audiocore::OutputEQCallbacks;

    virtual ~OutputEngine() = default;
    // Set once, before the first apply.
    virtual void setCallbacks(Callbacks callbacks) = 0;
    virtual void apply(const audiocore::OutputEQSettings& settings, const audiocore::MixSettings& mix) = 0;
    virtual void restartCapture() = 0;
    // Turns the engine off before it returns.
    virtual void stop() = 0;
    // The rack that plays the output plugin chain.
    virtual std::shared_ptr<audiocore::PluginRack> rack() = 0;
    // Waits, at most `limit`, until the engine's queue has run the work posted to it before;
    // false when the limit passed first.
    virtual bool waitUntilIdle(runtime::Duration limit) { return static_cast<void>(limit), true; }
};

class PinnerEngine {
  public:
    using Status = audiocore::InputPinner::Status;
    virtual ~PinnerEngine() = default;
    virtual void setOnStatus(std::function<void(const Status&)> handler) = 0;
    virtual void start(const audiocore::InputPinPolicy& policy) = 0;
    virtual void stop() = 0;
};

class KeepAliveControl {
  public:
    using DeviceStatus = audiocore::KeepAliveEngine::DeviceStatus;
    virtual ~KeepAliveControl() = default;
    virtual void setOnStatus(std::function<void(const std::vector<DeviceStatus>&)> handler) = 0;
    virtual void apply(const std::map<std::string, audiocore::KeepAliveSettings>& settings) = 0;
    virtual void stop() = 0;
};

class MicControl {
  public:
    using State = audiocore::MicEngine::State;
    virtual ~MicControl() = default;
    virtual void setOnState(std::function<void(const State&)> handler) = 0;
    virtual void setOnLevels(std::function<void(float input, float output)> handler) = 0;
    virtual void apply(const audiocore::MicSettings& settings) = 0;
    virtual void stop() = 0;
    virtual std::shared_ptr<audiocore::PluginRack> rack() = 0;
    // As OutputEngine::waitUntilIdle.
    virtual bool waitUntilIdle(runtime::Duration limit) { return static_cast<void>(limit), true; }
};

struct AudioEngines {
    std::shared_ptr<PinnerEngine> pinner;
    std::shared_ptr<KeepAliveControl> keepAlive;
    std::shared_ptr<OutputEngine> output;
    std::shared_ptr<MicControl> mic;

    // The audio engine's pinner, keep-alive and microphone engines over `system` (and its
    // hardware, by default the one under a CoreAudioSystem), with the given output engine; the
    // microphone's effects come from `registry` (required).
    static AudioEngines make(std::shared_ptr<audiocore::AudioSystem> system, std::shared_ptr<OutputEngine> output,
                             std::shared_ptr<platform::audio::AudioHardware> hardware,
                             std::shared_ptr<platform::audiounits::ComponentRegistry> registry);
};

// Adapters over the audio engine's own engines.
std::shared_ptr<PinnerEngine> adapt(std::shared_ptr<audiocore::InputPinner> pinner);
std::shared_ptr<KeepAliveControl> adapt(std::shared_ptr<audiocore::KeepAliveEngine> engine);
std::shared_ptr<MicControl> adapt(std::shared_ptr<audiocore::MicEngine> engine);

} // namespace audioapp
