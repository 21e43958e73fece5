// One running microphone chain: a private aggregate of the source microphone and the virtual
// microphone, and the IO procedure that reads the microphone, makes it mono, equalizes,
// gates and compresses it, runs it through the rack's effects and writes it to the virtual
// microphone on both channels.
#pragma once

#include "AudioCore/AggregateDevices.h"
#include "AudioCore/AudioDeviceInfo.h"
#include "AudioCore/AudioSystem.h"
#include "AudioCore/DynamicsProcessor.h"
#include "AudioCore/EQProcessor.h"
#include "AudioCore/MicSettings.h"

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace audiocore {

class PluginRack;

// The application's knowledge of the virtual microphone.
namespace QuendalMic {
inline constexpr std::string_view uid = "QuendalMicDevice_UID";
inline constexpr std::string_view driverPath = "/Library/Audio/Plug-Ins/HAL/QuendalMic.driver";
// Whether a file or folder exists at driverPath under `root` (the simulated Mac's root folder;
// empty: the real file system's root).
bool isInstalled(const std::string& root = {});
// Whether the audio system lists a device with exactly the virtual microphone's UID.
bool isLoaded(AudioSystem& system);
} // namespace QuendalMic

class MicChain {
  public:
    static constexpr std::size_t capacity = 32768; // the most frames one cycle processes

    struct BuildError {
        enum class Kind { aggregate, start };
        Kind kind = Kind::aggregate;
        std::int32_t status = 0;
        std::string description() const;
        bool operator==(const BuildError&) const = default;
    };

    // A running chain, or why it could not be made. A rate that is not a positive finite
    // number counts as 48000.
    static std::expected<std::unique_ptr<MicChain>, BuildError> make(const AudioDeviceInfo& source, double sampleRate,
                                                                     const MicSettings& settings,
                                                                     std::shared_ptr<PluginRack> rack,
                                                                     std::shared_ptr<AggregateDevices> aggregates);
    // Stops the IO (if still running) and destroys the aggregate once.
    ~MicChain();
    MicChain(const MicChain&) = delete;
    MicChain& operator=(const MicChain&) = delete;

    // Hands new equalizer, gate and compressor settings to the running processors, each level
    // within its control's range.
    void update(const MicSettings& settings);
    // Stops the IO procedure and destroys the aggregate.
    void stop();

    double sampleRate() const { return sampleRate_; }
    platform::audio::ObjectID aggregateID() const { return aggregateID_; }
    // The highest absolute sample before and after processing since the last take; resets both.
    std::pair<float, float> takePeaks();

    // One IO cycle (the IO procedure's body): real-time, allocates nothing, never waits.
    void cycle(std::span<const platform::audio::AudioBuffer> input,
               std::span<platform::audio::AudioBuffer> output) noexcept;

  private:
    MicChain(double rate, const MicSettings& settings, std::shared_ptr<PluginRack> rack,
             std::shared_ptr<AggregateDevices> aggregates, int sourceOutChannels);

    EQProcessor processor_;
    DynamicsProcessor dynamics_;
    std::shared_ptr<PluginRack> rack_;
    std::shared_ptr<AggregateDevices> aggregates_;
    double sampleRate_;
    platform::audio::ObjectID aggregateID_ = 0;
    bool aggregateLive_ = false;
    std::optional<platform::audio::IOProcID> procID_;
    std::vector<float> scratch_, scratchR_;
    int sourceOutChannels_ = 0;
    std::atomic<float> inputPeak_{0}, outputPeak_{0};
};

} // namespace audiocore
