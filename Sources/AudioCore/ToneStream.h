#pragma once
// One device's running keep-alive tone: an IO procedure of its own on the device, beside
// whatever else plays there. Releasing the stream stops the device for the procedure and
// destroys it.

#include "AudioCore/KeepAliveError.h"
#include "AudioCore/KeepAliveSettings.h"
#include "AudioCore/ToneGenerator.h"
#include "Platform/Audio/AudioHardware.h"

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace audiocore {

class ToneStream {
  public:
    ToneStream(std::string uid, platform::audio::ObjectID deviceID, KeepAliveSettings settings,
               std::shared_ptr<platform::audio::AudioHardware> hardware);
    ~ToneStream();
    ToneStream(const ToneStream&) = delete;
    ToneStream& operator=(const ToneStream&) = delete;

    // Checks the device's first readable output stream (32-bit float linear PCM is needed),
    // then creates and starts the IO procedure.
    std::expected<void, KeepAliveError> start();
    // Stops the device for the procedure and destroys it; the stream is then idle.
    void stop();

    const std::string& uid() const { return uid_; }
    platform::audio::ObjectID deviceID() const { return deviceID_; }
    const KeepAliveSettings& settings() const { return settings_; }
    std::optional<platform::audio::IOProcID> procID() const { return procID_; }
    // IO cycles run so far; safe to read from any thread.
    std::int64_t callbacks() const { return callbacks_->load(std::memory_order_relaxed); }

  private:
    std::string uid_;
    platform::audio::ObjectID deviceID_;
    std::optional<platform::audio::IOProcID> procID_;
    // Shared with the IO block, which counts into it without reaching the stream itself.
    std::shared_ptr<std::atomic<std::int64_t>> callbacks_;
    KeepAliveSettings settings_;
    std::shared_ptr<platform::audio::AudioHardware> hardware_;
};

} // namespace audiocore
