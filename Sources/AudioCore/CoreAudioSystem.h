#pragma once
// The audio system over the hardware layer. Each is made over the hardware it is given: the
// app's over its simulated Mac's, a test's over its own.
//
// Every device-list, default-device and set-default-input call runs under the HAL queue
// ("gg.varn.quendal.audio.hal"), so hardware traffic through this interface is serialised and
// callers wait for it; it runs on the caller's thread. The three system properties watched
// (device list, default input, default output) each deliver on a serial queue of their own
// labelled "gg.varn.quendal.audio.listen", where the registered handlers are called.

#include "AudioCore/AudioSystem.h"
#include "Platform/Audio/AudioHardware.h"
#include "Support/UUID.h"

#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace runtime {
class Executor;
}

namespace audiocore {

class CoreAudioSystem final : public AudioSystem, public std::enable_shared_from_this<CoreAudioSystem> {
  public:
    static constexpr std::string_view halQueueLabel = "gg.varn.quendal.audio.hal";
    static constexpr std::string_view listenQueueLabel = "gg.varn.quendal.audio.listen";

    // An instance over the given hardware.
    static std::shared_ptr<CoreAudioSystem> make(std::shared_ptr<platform::audio::AudioHardware> hardware);

    std::vector<AudioDeviceInfo> devices() override;
    std::optional<std::string> defaultInputUID() override;
    std::optional<std::string> defaultOutputUID() override;
    bool setDefaultInput(const std::string& uid) override;
    CancelAction observe(std::function<void()> handler) override;

    platform::audio::AudioHardware& hardware() const { return *hardware_; }

  private:
    struct Tag {};

  public:
    CoreAudioSystem(Tag, std::shared_ptr<platform::audio::AudioHardware> hardware);

  private:
    void installListeners();
    void fire();
    std::optional<std::string> defaultUID(std::uint32_t selector);

    std::shared_ptr<platform::audio::AudioHardware> hardware_;
    // The HAL queue: a serial section the synchronous calls run in, on their caller's thread.
    std::mutex halQueue_;
    std::mutex lock_; // guards handlers_ and installed_
    std::map<support::UUID, std::function<void()>> handlers_;
    bool installed_ = false;
    std::vector<std::shared_ptr<runtime::Executor>> listenQueues_; // written once, by the installer
};

} // namespace audiocore
