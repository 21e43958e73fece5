#pragma once
// Keeps chosen output devices awake with a very quiet tone, continuous or in bursts, each
// device with its own settings. Every reconciliation and status callback runs on the queue
// "gg.varn.quendal.keepalive"; queued work and the device-change subscription hold the engine
// weakly, and releasing the engine stops every tone.

#include "AudioCore/AudioSystem.h"
#include "AudioCore/KeepAliveSettings.h"
#include "AudioCore/ToneStream.h"
#include "Platform/Audio/AudioHardware.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {
class Executor;
}

namespace audiocore {

class KeepAliveEngine : public std::enable_shared_from_this<KeepAliveEngine> {
  public:
    static constexpr std::string_view queueLabel = "gg.varn.quendal.keepalive";

    struct DeviceStatus {
        std::string uid;
        bool running = false;
        std::optional<std::string> error;
        bool operator==(const DeviceStatus&) const = default;
    };
    using StatusHandler = std::function<void(const std::vector<DeviceStatus>&)>;

    // Tones are played through `hardware` (required), the hardware under `system`.
    static std::shared_ptr<KeepAliveEngine> make(std::shared_ptr<AudioSystem> system,
                                                 std::shared_ptr<platform::audio::AudioHardware> hardware);
    ~KeepAliveEngine();

    // Stores the clamped map, subscribes to device changes if not yet subscribed, queues a
    // reconciliation.
    void apply(const std::map<std::string, KeepAliveSettings>& settings);
    // Ends the subscription, stops every tone and forgets the stored settings; work queued
    // before the stop does nothing. No status is reported.
    void stop();
    // IO cycles the device's running tone has had; 0 when none runs.
    std::int64_t callbackCount(const std::string& uid) const;

    void setOnStatus(StatusHandler handler);
    StatusHandler onStatus() const;

  private:
    struct Tag {};

  public:
    KeepAliveEngine(Tag, std::shared_ptr<AudioSystem> system, std::shared_ptr<platform::audio::AudioHardware> hw);

  private:
    void queueReconcile(std::uint64_t generation);
    void reconcile(std::uint64_t generation);

    std::shared_ptr<AudioSystem> system_;
    std::shared_ptr<platform::audio::AudioHardware> hardware_;
    mutable std::mutex lock_; // guards everything below but work_
    std::map<std::string, KeepAliveSettings> settings_;
    std::map<std::string, std::unique_ptr<ToneStream>> streams_;
    std::map<std::string, KeepAliveSettings> applied_;
    std::map<std::string, std::string> errors_;
    CancelAction cancel_;
    std::uint64_t generation_ = 0; // moves on at every stop()
    std::shared_ptr<runtime::Executor> work_;
    StatusHandler onStatus_;
};

} // namespace audiocore
