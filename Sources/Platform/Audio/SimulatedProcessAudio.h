#pragma once
// The process side of the simulated audio server: processes that play sound on output
// devices, the process taps that listen to them, and the aggregate devices that read taps in
// step with their main device. Owned by SimulatedAudioHardware, which keeps the device list;
// this part keeps its own lock, always taken after the device's cycle lock and never while
// waiting for one.
//
// Every output device that may carry process sound gets one IO procedure of the server's own
// (the "host"): each cycle it renders the playing processes, plays those no tap mutes, and
// runs the cycles of the aggregate devices whose main device it is.

#include "Platform/Audio/AudioHardware.h"
#include "Platform/Audio/DeviceIO.h"
#include "Platform/Audio/DeviceSpec.h"
#include "Platform/Audio/ProcessTaps.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::audio {

class ProcessAudio : public std::enable_shared_from_this<ProcessAudio> {
  public:
    // What a host cycle needs to know of the machine, read before this part's lock is taken.
    struct MachineView {
        ObjectID defaultOutput = kUnknownObject;
        double rate = 48000;
    };
    struct DeviceView {
        ObjectID id = kUnknownObject;
        std::string uid;
        double rate = 48000;
        std::uint32_t frames = 512;
        std::vector<StreamSpec> input, output;
        bool alive = true;
    };

    // Set once by the machine.
    std::function<MachineView(ObjectID device)> machineView;

    // ---- processes ----
    void addProcess(ObjectID id, ProcessSpec spec);
    bool removeProcess(ObjectID id);
    // Returns whether the state changed; false for an unknown process.
    bool setRunningOutput(ObjectID id, bool running, bool& known);
    bool setSignal(ObjectID id, std::shared_ptr<Signal> signal);
    // Whether taps hear other processes (the system audio recording grant); silence while not.
    void setCaptureAllowed(bool allowed) { captureAllowed_.store(allowed, std::memory_order_relaxed); }
    std::vector<ObjectID> processIDs() const;
    bool isProcess(ObjectID id) const;
    ObjectID processForPID(int pid) const;

    // ---- taps ----
    // `device` describes the tap's device when it is scoped.
    std::expected<void, Status> addTap(ObjectID id, const TapDescription& d, std::string uid,
                                       const std::optional<DeviceView>& device);
    bool removeTap(ObjectID id);
    bool isTap(ObjectID id) const;
    std::vector<ObjectID> tapIDs() const;
    std::optional<TapDescription> tapDescription(ObjectID id) const;
    std::optional<ObjectID> tapByUID(const std::string& uid) const;
    // The input streams an aggregate gets for a tap (its format as this machine carries it).
    std::optional<StreamSpec> tapStream(ObjectID tap) const;

    // ---- aggregates ----
    void addAggregate(ObjectID id, ObjectID mainDevice, std::size_t mainInputBuffers, std::vector<ObjectID> taps,
                      std::vector<StreamSpec> tapStreams, std::shared_ptr<DeviceIO> io);
    std::shared_ptr<DeviceIO> removeAggregate(ObjectID id);
    std::vector<ObjectID> aggregateIDs() const;
    // The backend that connects an aggregate's streams to its main device's cycle.
    static std::shared_ptr<IOBackend> makeAggregateBackend(std::weak_ptr<ProcessAudio> owner, ObjectID aggregate);

    // ---- hosts ----
    bool hasHost(ObjectID device) const;
    void noteHost(ObjectID device, std::string uid, IOProcID proc);
    void forgetHost(ObjectID device);
    bool wantsHosts() const; // some process or aggregate exists
    // The host procedure's block for a device.
    IOBlock hostBlock(ObjectID device, std::string uid);

    // ---- properties (answers for processes and taps) ----
    std::optional<std::expected<PropertyValue, Status>> answer(ObjectID object, const PropertyAddress& a) const;

  private:
    std::atomic<bool> captureAllowed_{true};
    struct Proc {
        ObjectID id = 0;
        ProcessSpec spec;
        std::vector<float> buffer; // this cycle's stereo frames
        ObjectID device = 0;       // where it plays this cycle
        bool rendered = false;
    };
    struct Tap {
        ObjectID id = 0;
        TapDescription d;
        std::string uid;
        StreamFormat format;
        ObjectID device = 0; // a scoped tap's device
    };
    struct InputSlot {
        bool fromMain = true;
        std::size_t index = 0; // main input buffer, or tap position
        int channel = -1;      // a planar tap's channel; -1 for a whole interleaved buffer
        std::uint32_t channels = 2;
    };
    struct Aggregate {
        ObjectID id = 0;
        ObjectID main = 0;
        std::vector<ObjectID> taps;
        std::vector<InputSlot> inputs;
        std::shared_ptr<DeviceIO> io;
    };
    friend class AggregateBackend;

    bool covers(const Tap& t, const Proc& p) const;
    bool isMuted(const Proc& p) const;
    void hostCycle(ObjectID device, const std::string& uid, std::span<const AudioBuffer> input,
                   std::span<AudioBuffer> output, std::uint32_t frames, double sampleTime);
    void readAggregateInput(ObjectID aggregate, std::size_t buffer, void* data, std::uint32_t frames,
                            std::uint32_t bytes);
    void writeAggregateOutput(std::size_t buffer, const void* data, std::uint32_t frames, std::uint32_t bytes);

    mutable std::mutex lock_;
    std::vector<Proc> procs_;
    std::vector<Tap> taps_;
    std::vector<Aggregate> aggregates_;
    std::map<ObjectID, IOProcID> hosts_;
    std::map<std::string, ObjectID, std::less<>> deviceByUID_; // devices with a host
};

// Largest cycle the process side renders; larger cycles play silence beyond it.
inline constexpr std::uint32_t kProcessAudioMaxFrames = 16384;

} // namespace platform::audio
