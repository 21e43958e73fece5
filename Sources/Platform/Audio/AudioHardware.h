#pragma once
// The audio hardware layer every engine talks to: objects and their properties, property
// listeners delivered on a queue the caller names, and IO procedures on devices.
//
// All calls may be made from any thread. Listeners are never called inline: each change is
// posted to the listener's queue, so a listener may call back into the layer freely.

#include "Platform/Audio/AudioTypes.h"
#include "Platform/Audio/ProcessTaps.h"

#include <expected>
#include <functional>
#include <memory>

namespace runtime {
class Executor;
}

namespace platform::audio {

// Called on the listener's queue with the addresses that changed.
using PropertyListener = std::function<void(std::span<const PropertyAddress> changed)>;

// One IO cycle of a device: the input the device captured and the output buffers to fill
// (zeroed before the call). Runs on the device's IO thread; it must not allocate or wait.
using IOBlock =
    std::function<void(const AudioTimestamp& now, std::span<const AudioBuffer> input, const AudioTimestamp& inputTime,
                       std::span<AudioBuffer> output, const AudioTimestamp& outputTime)>;

class AudioHardware {
  public:
    virtual ~AudioHardware() = default;

    // ---- properties ----
    virtual bool hasProperty(ObjectID object, const PropertyAddress& address) = 0;
    virtual std::expected<bool, Status> isPropertySettable(ObjectID object, const PropertyAddress& address) = 0;
    virtual std::expected<std::uint32_t, Status> propertyDataSize(ObjectID object, const PropertyAddress& address,
                                                                  const PropertyValue* qualifier = nullptr) = 0;
    virtual std::expected<PropertyValue, Status> propertyData(ObjectID object, const PropertyAddress& address,
                                                              const PropertyValue* qualifier = nullptr) = 0;
    virtual Status setPropertyData(ObjectID object, const PropertyAddress& address, const PropertyValue& value) = 0;

    // ---- listeners ----
    // The listener stays registered until removed with the returned ID; after removal it is not
    // called again, even for changes already posted.
    virtual std::expected<ListenerID, Status> addPropertyListener(ObjectID object, const PropertyAddress& address,
                                                                  std::shared_ptr<runtime::Executor> queue,
                                                                  PropertyListener listener) = 0;
    virtual Status removePropertyListener(ObjectID object, const PropertyAddress& address, ListenerID id) = 0;

    // ---- IO ----
    // A new procedure on a device, not yet started. A success may carry procedure 0 (no
    // procedure made); callers treat that as a failure.
    virtual std::expected<IOProcID, Status> createIOProc(ObjectID device, IOBlock block) = 0;
    // Stops the procedure if it runs and removes it; once this returns the block is not running
    // and is never called again.
    virtual Status destroyIOProc(ObjectID device, IOProcID proc) = 0;
    virtual Status startDevice(ObjectID device, IOProcID proc) = 0;
    // Once this returns the block is not running (unless called from inside the block).
    virtual Status stopDevice(ObjectID device, IOProcID proc) = 0;

    // ---- process taps and aggregate devices ----
    // A hardware without them answers status::unsupportedOperation.
    virtual std::expected<ObjectID, Status> createProcessTap(const TapDescription& description);
    virtual Status destroyProcessTap(ObjectID tap);
    // `description` is an object with the aggregateKey keys.
    virtual std::expected<ObjectID, Status> createAggregateDevice(const support::JSONValue& description);
    virtual Status destroyAggregateDevice(ObjectID device);

    // ---- typed reads (a property of another kind fails with status::badPropertySize) ----
    std::expected<std::uint32_t, Status> readUInt32(ObjectID object, const PropertyAddress& address);
    std::expected<double, Status> readFloat64(ObjectID object, const PropertyAddress& address);
    std::expected<Text, Status> readText(ObjectID object, const PropertyAddress& address);
    std::expected<std::vector<ObjectID>, Status> readObjectList(ObjectID object, const PropertyAddress& address,
                                                                const PropertyValue* qualifier = nullptr);
    std::expected<StreamFormat, Status> readFormat(ObjectID object, const PropertyAddress& address);
    std::expected<BufferLayout, Status> readBufferLayout(ObjectID object, const PropertyAddress& address);
};

// The process's audio hardware: what install() set last, else an empty simulated machine.
// The reference stays valid on the calling thread until its next call, also when another
// install() replaces the machine meanwhile.
AudioHardware& hardware();
std::shared_ptr<AudioHardware> sharedHardware();
// Installs `hw` as the process's hardware (nullptr restores the empty default) and returns
// the one installed before.
std::shared_ptr<AudioHardware> install(std::shared_ptr<AudioHardware> hw);

// Installs hardware for a scope (tests), restoring the previous one at the end.
class ScopedHardware {
  public:
    explicit ScopedHardware(std::shared_ptr<AudioHardware> hw) : previous_(install(std::move(hw))) {}
    ~ScopedHardware() { install(std::move(previous_)); }
    ScopedHardware(const ScopedHardware&) = delete;
    ScopedHardware& operator=(const ScopedHardware&) = delete;

  private:
    std::shared_ptr<AudioHardware> previous_;
};

} // namespace platform::audio
