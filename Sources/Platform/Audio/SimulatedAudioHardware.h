#pragma once
// A simulated machine's audio hardware. Engines see it through AudioHardware; tests and the
// demo drive the machine's side through the calls below: plug devices in and out, switch the
// defaults as the system would, make properties fail, feed microphones and measure speakers.
//
// Clocking::manual (tests): a device's IO cycles run only when runCycles() is called, on the
// caller's thread. Clocking::realTime (the app): every device runs its cycles on a thread of
// its own, paced to the wall clock, while at least one IO procedure on it is started.
//
// Audio server plug-ins: the machine loads the *.driver bundles of its plug-in folder
// (<root>/Library/Audio/Plug-Ins/HAL under the simulated Mac's root folder) when told to
// (reloadPlugIns, the restart of the audio service). Each plug-in is published as an object of
// class 'aplg' in the system's plug-in list, and each of its devices as a device like any
// other: property calls on the plug-in, its devices and their streams go to the plug-in
// (object IDs translated both ways), except the buffer frame size and the stream layout, which
// the machine keeps itself. A device's IO cycles read its input streams and write the mix of
// its procedures to its output streams through the plug-in's IO operations while at least one
// procedure runs. What the plug-in asks of its host is served too: changed properties reach
// the listeners; configuration changes it requests are performed on a queue of the machine's
// own, with the device's IO held; storage keeps text values per bundle identifier for the
// machine's life; its clock is the runtime clock's uptime in nanoseconds.

#include "Platform/Audio/AudioHardware.h"
#include "Platform/Audio/DeviceSpec.h"
#include "Platform/Audio/Recording.h"
#include "Platform/Audio/Signal.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::audio {

enum class Clocking { manual, realTime };
enum class Direction { input, output };

// Operations a fault can hit.
namespace op {
inline constexpr unsigned size = 1;          // propertyDataSize
inline constexpr unsigned read = 2;          // propertyData (and the typed reads)
inline constexpr unsigned write = 4;         // setPropertyData
inline constexpr unsigned listen = 8;        // addPropertyListener
inline constexpr unsigned createIOProc = 16; // status 0 here: "success" without a procedure
inline constexpr unsigned startDevice = 32;
inline constexpr unsigned createTap = 64;        // on kSystemObject; status 0: "success" with tap 0
inline constexpr unsigned createAggregate = 128; // on kSystemObject; status 0: "success" with device 0
inline constexpr unsigned properties = size | read | write;
} // namespace op

struct Fault {
    ObjectID object = kUnknownObject;      // the object it hits
    Selector selector = kSelectorWildcard; // for property operations
    Scope scope = scope::wildcard;
    unsigned operations = op::properties;
    Status status = status::unspecified;
    int times = -1; // how many calls fail; -1 for every call until cleared
};

// What loading one bundle of the plug-in folder came to.
struct PlugInLoadResult {
    std::string bundle; // the bundle's folder name, "QuendalMic.driver"
    bool loaded = false;
    std::string reason;                      // why it was skipped; empty when loaded
    std::vector<std::string> devices;        // UIDs of the devices it published
    std::vector<std::string> skippedDevices; // devices of a loaded plug-in left out, with the reason
};

class SimulatedAudioHardware final : public AudioHardware {
  public:
    explicit SimulatedAudioHardware(Clocking clocking = Clocking::manual);
    ~SimulatedAudioHardware() override;
    SimulatedAudioHardware(const SimulatedAudioHardware&) = delete;
    SimulatedAudioHardware& operator=(const SimulatedAudioHardware&) = delete;

    // ---- AudioHardware ----
    bool hasProperty(ObjectID object, const PropertyAddress& address) override;
    std::expected<bool, Status> isPropertySettable(ObjectID object, const PropertyAddress& address) override;
    std::expected<std::uint32_t, Status> propertyDataSize(ObjectID object, const PropertyAddress& address,
                                                          const PropertyValue* qualifier = nullptr) override;
    std::expected<PropertyValue, Status> propertyData(ObjectID object, const PropertyAddress& address,
                                                      const PropertyValue* qualifier = nullptr) override;
    Status setPropertyData(ObjectID object, const PropertyAddress& address, const PropertyValue& value) override;
    std::expected<ListenerID, Status> addPropertyListener(ObjectID object, const PropertyAddress& address,
                                                          std::shared_ptr<runtime::Executor> queue,
                                                          PropertyListener listener) override;
    Status removePropertyListener(ObjectID object, const PropertyAddress& address, ListenerID id) override;
    std::expected<IOProcID, Status> createIOProc(ObjectID device, IOBlock block) override;
    Status destroyIOProc(ObjectID device, IOProcID proc) override;
    Status startDevice(ObjectID device, IOProcID proc) override;
    Status stopDevice(ObjectID device, IOProcID proc) override;
    std::expected<ObjectID, Status> createProcessTap(const TapDescription& description) override;
    Status destroyProcessTap(ObjectID tap) override;
    std::expected<ObjectID, Status> createAggregateDevice(const support::JSONValue& description) override;
    Status destroyAggregateDevice(ObjectID device) override;

    // ---- the machine's side ----
    // Plugs a device in (appended to the device list; a fresh object ID every time). It becomes
    // the default input or output when there is none yet and it is visible with such channels.
    ObjectID addDevice(const DeviceSpec& spec);
    // Unplugs a device: it reports not alive, leaves the device list, its IO stops, and a default
    // it held passes to the first remaining visible device of that direction. A plug-in's device
    // leaves only with its plug-in: false.
    bool removeDevice(ObjectID device);
    // The first listed device with this UID, else kUnknownObject.
    ObjectID deviceID(std::string_view uid) const;
    std::vector<ObjectID> deviceIDs() const;
    // Stream objects of a device in the given scope (global: input then output).
    std::vector<ObjectID> streamIDs(ObjectID device, Scope scope) const;

    // The system switching a default device by itself (any listed device). Listeners fire when
    // it changes. False for an unknown device.
    bool setDefaultDevice(Direction direction, ObjectID device);
    ObjectID defaultDevice(Direction direction) const;
    // The device changing its rate by itself; any value, even one no client could set. Neither
    // this nor setAlive applies to a plug-in's device, whose plug-in answers for it (false).
    bool setNominalRate(ObjectID device, double rate);
    bool setAlive(ObjectID device, bool alive);

    // ---- plug-ins ----
    // The simulated Mac's root folder on the real file system; empty (the default) for a machine
    // without a plug-in folder. Takes effect at the next reloadPlugIns().
    void setRootFolder(std::filesystem::path root);
    // <root>/Library/Audio/Plug-Ins/HAL, or empty without a root.
    std::filesystem::path plugInFolder() const;
    // Restarts the audio service: every plug-in is unloaded (its devices leave the device list,
    // their IO stops), then every *.driver bundle of the folder is loaded afresh, in name order.
    // A bundle that cannot be used (no or a bad Info.plist, no factory, a factory that makes
    // nothing, no driver interface, a failing Initialize, a bundle identifier or executable
    // already loaded) is skipped with its reason. Returns what became of each bundle.
    std::vector<PlugInLoadResult> reloadPlugIns();
    // What the last reload reported.
    std::vector<PlugInLoadResult> plugInReport() const;
    // Unloads every plug-in, as when the audio service stops.
    void unloadPlugIns();

    // ---- faults ----
    void injectFault(const Fault& fault);
    void clearFaults();
    // Called before every property size or data read, without any lock held, so it may change
    // the machine (unplug the device being read, say).
    void setReadHook(std::function<void(ObjectID, const PropertyAddress&)> hook);

    // ---- IO ----
    // What the device's microphones hear (replacing any earlier signal); nullptr for silence.
    // False for a plug-in's device, whose input comes from its plug-in.
    bool setInputSignal(ObjectID device, std::shared_ptr<Signal> signal);
    // Runs IO cycles now, on this thread: `frames` per cycle, 0 for the device's buffer size.
    // Cycles run whether or not a procedure is started; the output then records silence.
    Status runCycles(ObjectID device, std::uint32_t cycles, std::uint32_t frames = 0);
    // What the device has played (empty for an unknown device or one without outputs).
    Recording output(ObjectID device) const;
    void clearOutput(ObjectID device);
    std::size_t ioProcCount(ObjectID device) const;
    bool isRunning(ObjectID device) const;
    std::uint64_t cyclesRun(ObjectID device) const;

    // ---- processes, taps and aggregate devices ----
    // A process that may play sound: it is listed in the process object list and plays its
    // signal on its device (the default output when none is named) while running output,
    // unless a tap mutes it there. Once any process or aggregate device exists, every output
    // device carries one IO procedure of the server's own that plays the processes and drives
    // the aggregate devices built on it (their cycles run inside the main device's cycles).
    ObjectID addProcess(const ProcessSpec& spec);
    bool removeProcess(ObjectID process);
    bool setProcessRunningOutput(ObjectID process, bool running);
    bool setProcessSignal(ObjectID process, std::shared_ptr<Signal> signal);
    // Whether process taps hear other processes: the system audio recording grant of the app
    // (true until told otherwise); while false every tap delivers silence.
    void setCaptureAllowed(bool allowed);
    // Called after each process tap is made, without any lock held: the system asks the user
    // for the system audio recording grant when a tap is made while that grant is undecided.
    void setTapConsent(std::function<void()> ask);
    std::vector<ObjectID> processObjects() const;
    // Taps and aggregate devices that exist now (to check that a client left none behind).
    std::vector<ObjectID> processTaps() const;
    std::vector<ObjectID> aggregateDevices() const;
    std::optional<TapDescription> tapDescription(ObjectID tap) const;
    // Called after every successful startDevice, without any lock held (tests run cycles there
    // to stand for a device that starts rendering at once).
    void setStartHook(std::function<void(ObjectID device)> hook);

    // Registered listeners on an object whose address covers `address`.
    std::size_t listenerCount(ObjectID object, const PropertyAddress& address) const;
    // The labels of those listeners' queues.
    std::vector<std::string> listenerQueueLabels(ObjectID object, const PropertyAddress& address) const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::audio
