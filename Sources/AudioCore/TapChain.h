#pragma once
// One running instance of the system-output signal path on one output device: the taps and
// private aggregate device (TapRouting), the real-time summing mixer, the equalizer, the
// effects stage and the stereo dynamics. Once started the aggregate device's IO thread calls
// the chain's IO procedure every cycle: sum the tapped sources at their gains, equalize, run
// the effects and dynamics, apply the master fade and the shared gain, and write the stereo
// result to the output buffers. Built, updated and stopped on the engine's work queue.

#include "AudioCore/EQProcessor.h"
#include "AudioCore/EQProfile.h"
#include "AudioCore/OutputDynamicsSettings.h"
#include "AudioCore/OutputEffects.h"
#include "AudioCore/StereoDynamics.h"
#include "AudioCore/TapRouting.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace audiocore {

class TapChain {
  public:
    static constexpr std::uint32_t capacity = 32768;
    static constexpr std::uint32_t maxInputBuffers = 256;

    struct Config {
        std::shared_ptr<platform::audio::AudioHardware> hw;
        std::string deviceUID;
        bool muted = false;
        MixTapPlan plan;
        MixSettings mix;
        MixerTrace trace;
        std::string reason;
        std::optional<std::uint64_t> gapStart;
        double sampleRate = 48000;
        std::shared_ptr<OutputEffects> effects; // may be null: no effects stage
        EQProfile profile = EQProfile::flat();
        OutputDynamicsSettings dynamics{};
        float sharedGain = 1.0f;
        bool startSilent = false;
        std::int32_t ownPID = 0;
    };

    static std::expected<std::unique_ptr<TapChain>, TapChainBuildError> make(Config config);
    ~TapChain();
    TapChain(const TapChain&) = delete;
    TapChain& operator=(const TapChain&) = delete;

    std::expected<void, TapChainBuildError> start();
    void updateGains(const MixSettings& mix);
    // Hands a new equalizer profile or new dynamics to the running stages, each level within
    // its control's range (as the stages are first set up).
    void updateProfile(const EQProfile& profile);
    void updateDynamics(const OutputDynamicsSettings& dynamics);
    void stop(const std::string& reason, const std::optional<MixerTrace>& currentTrace,
              std::optional<std::uint64_t> currentGap);

    // The IO procedure's body (public for tests and benchmarks that drive it directly).
    void render(std::span<const platform::audio::AudioBuffer> input, std::span<platform::audio::AudioBuffer> output);

    TapRouting& routing() { return *routing_; }
    const TapRouting& routing() const { return *routing_; }
    NorvaneMixer* mixer() const { return mixer_; }
    bool didRender() const { return didRender_.load(std::memory_order_acquire); }
    const MixerTrace& trace() const { return trace_; }
    float sharedGain() const { return sharedGain_; }
    double sampleRate() const { return sampleRate_; }
    const std::string& deviceUID() const { return deviceUID_; }
    bool muted() const { return muted_; }
    EQProcessor& processor() { return *processor_; }
    StereoDynamics& dynamics() { return *dynamics_; }
    bool hasIOProc() const { return procID_.has_value(); }

    explicit TapChain(Config& c);

  private:
    std::shared_ptr<platform::audio::AudioHardware> hw_;
    std::unique_ptr<TapRouting> routing_;
    NorvaneMixer* mixer_ = nullptr;
    std::atomic<bool> didRender_{false};
    MixerTrace trace_;
    float sharedGain_ = 1.0f;
    bool limitsSharedAudio_ = false;
    std::optional<platform::audio::IOProcID> procID_;
    std::unique_ptr<EQProcessor> processor_;
    std::unique_ptr<StereoDynamics> dynamics_;
    std::shared_ptr<OutputEffects> effects_;
    double sampleRate_ = 48000;
    std::string deviceUID_;
    bool muted_ = false;
    std::vector<float> scratchL_, scratchR_;
    std::vector<unsigned char> inputList_; // a NorvaneAudioBufferList with room for maxInputBuffers
};

} // namespace audiocore
