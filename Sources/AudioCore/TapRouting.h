#pragma once
// The system objects the output engine hears apps through: process taps, the private aggregate
// device that joins them to the real output (TapRouting), short-lived mute holds that keep
// processes silent while the routing is rebuilt, and the routing trace in the system log.
// Everything here is built, closed and released on the engine's work queue.

#include "AudioCore/MixApps.h"
#include "CMixerDSP/NorvaneMixer.h"
#include "Platform/Audio/AudioHardware.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::system {
class SystemInfo;
}

namespace audiocore {

// The error of routing, hold and chain builds; `sentence()` is what the user is shown.
struct TapChainBuildError {
    enum class Kind { tap, aggregate, start, unsupportedOS, outputFormat, mixLayout, mixerMemory, noRender };
    Kind kind = Kind::mixLayout;
    std::int32_t status = 0; // for tap, aggregate and start

    static TapChainBuildError tap(std::int32_t s) { return {Kind::tap, s}; }
    static TapChainBuildError aggregate(std::int32_t s) { return {Kind::aggregate, s}; }
    static TapChainBuildError start(std::int32_t s) { return {Kind::start, s}; }
    static TapChainBuildError of(Kind k) { return {k, 0}; }

    std::string sentence() const;
    bool operator==(const TapChainBuildError&) const = default;
};

// Trace context of one routing: the device as the engine names it, its rate and the levels.
struct MixerTrace {
    std::string device;
    double rate = 0;
    std::string adjusted; // "a=0.5,b=0.0"

    MixerTrace() = default;
    MixerTrace(std::string device, double rate, const MixSettings& mix);
    // One line to the system log; `at` and `gapStart` are uptimes in nanoseconds.
    void log(const std::string& event, const std::string& reason, const std::string& kind,
             std::optional<std::uint64_t> gapStart, std::uint64_t at) const;
    // The line log() writes.
    std::string line(const std::string& event, const std::string& reason, const std::string& kind,
                     std::optional<std::uint64_t> gapStart, std::uint64_t at) const;
    bool operator==(const MixerTrace&) const = default;
};

// Whether `system` can make process taps (macOS 14.2 or newer).
bool supportsProcessTaps(const platform::system::SystemInfo& system);

class ProcessTap {
  public:
    static std::expected<std::shared_ptr<ProcessTap>, TapChainBuildError>
    make(std::shared_ptr<platform::audio::AudioHardware> hw, platform::audio::TapDescription description,
         std::string name, platform::audio::TapMuteBehavior behavior);
    ~ProcessTap();
    ProcessTap(const ProcessTap&) = delete;
    ProcessTap& operator=(const ProcessTap&) = delete;

    std::uint32_t objectID() const { return objectID_; }
    const std::string& uid() const { return uid_; }
    // True: two mono buffers; false: one interleaved stereo buffer; none: not a layout the
    // mixer reads.
    std::optional<bool> planar() const;

    ProcessTap(std::shared_ptr<platform::audio::AudioHardware> hw, std::uint32_t id, std::string uid)
        : hw_(std::move(hw)), objectID_(id), uid_(std::move(uid)) {}

  private:
    std::shared_ptr<platform::audio::AudioHardware> hw_;
    std::uint32_t objectID_;
    std::string uid_;
};

class TapRouting {
  public:
    static constexpr const char* scopedKind = "this output only";
    static constexpr const char* globalKind = "all outputs";

    static std::expected<std::unique_ptr<TapRouting>, TapChainBuildError>
    make(std::shared_ptr<platform::audio::AudioHardware> hw, const std::string& deviceUID, bool muted,
         const MixTapPlan& plan, const MixSettings& mix, const MixerTrace& trace, const std::string& reason,
         std::optional<std::uint64_t> gapStart, std::int32_t ownPID);
    ~TapRouting();
    TapRouting(const TapRouting&) = delete;
    TapRouting& operator=(const TapRouting&) = delete;

    void close(const std::string& reason, const std::optional<MixerTrace>& trace,
               std::optional<std::uint64_t> gapStart);
    // The application's own process object: zero or one IDs.
    static std::vector<std::uint32_t> ownProcess(platform::audio::AudioHardware& hw, std::int32_t ownPID);

    std::vector<std::shared_ptr<ProcessTap>> taps; // rest first
    std::uint32_t aggregateID = 0;
    std::vector<std::string> appIDs;
    std::set<std::string> failedApps;
    std::vector<NorvaneTapStream> streams;
    std::uint32_t inputBufferCount = 0;
    std::string kind = scopedKind;
    MixerTrace trace;
    std::optional<std::uint64_t> gapStart;
    bool closed = false;
    std::string deviceUID;

    explicit TapRouting(std::shared_ptr<platform::audio::AudioHardware> hw) : hw_(std::move(hw)) {}

  private:
    struct Made {
        std::shared_ptr<ProcessTap> tap;
        bool planar = false;
    };
    std::expected<void, TapChainBuildError> makeTaps(bool scoped, const MixTapPlan& plan, const MixSettings& mix,
                                                     std::vector<std::uint32_t> excluded, bool muted,
                                                     std::vector<Made>& apps, std::optional<Made>& rest);
    std::expected<void, TapChainBuildError> checkLayout(const std::vector<bool>& planar, const MixSettings& mix);

    std::shared_ptr<platform::audio::AudioHardware> hw_;
};

class MuteHold {
  public:
    static constexpr const char* tapName = "Norvane mixer transition";

    static std::expected<std::unique_ptr<MuteHold>, TapChainBuildError>
    make(std::shared_ptr<platform::audio::AudioHardware> hw, const std::vector<std::uint32_t>& processes,
         const std::string& deviceUID, std::chrono::milliseconds timeout);
    ~MuteHold();
    MuteHold(const MuteHold&) = delete;
    MuteHold& operator=(const MuteHold&) = delete;

    bool confirmed() const { return confirmed_; }
    std::uint32_t aggregateID() const { return aggregateID_; }
    const std::shared_ptr<ProcessTap>& tap() const { return tap_; }

    explicit MuteHold(std::shared_ptr<platform::audio::AudioHardware> hw) : hw_(std::move(hw)) {}

  private:
    void end();
    std::shared_ptr<platform::audio::AudioHardware> hw_;
    std::shared_ptr<ProcessTap> tap_;
    std::uint32_t aggregateID_ = 0;
    std::optional<platform::audio::IOProcID> procID_;
    bool confirmed_ = false;
};

namespace HAL {
// The tap UIDs of an aggregate device, in device order; none when unreadable or malformed.
std::optional<std::vector<std::string>> aggregateTapUIDs(std::uint32_t device, platform::audio::AudioHardware& hw);
// The channel count of each input buffer of a device; none when unreadable.
std::optional<std::vector<std::uint32_t>> inputBufferChannels(std::uint32_t device, platform::audio::AudioHardware& hw);
} // namespace HAL

} // namespace audiocore
