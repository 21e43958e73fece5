// Private aggregate devices as the microphone chain needs them: one device made of the source
// microphone (its clock drives the aggregate) and the virtual microphone (drift-compensated),
// with IO procedures that see the source's input and both devices' outputs in one cycle.
//
// The description is the HAL's aggregate description: "name", "uid", "private", "master" and
// "subdevices" (objects with "uid" and optionally "drift"). BridgedAggregates builds such a
// device over any hardware from one IO procedure on each sub-device: the master's cycle runs
// the aggregate's procedure, and what it writes for the drift-compensated device goes to that
// device's own cycle through a lock-free ring.
#pragma once

#include "Platform/Audio/AudioHardware.h"
#include "Support/JSONValue.h"

#include <expected>
#include <map>
#include <memory>
#include <mutex>

namespace audiocore {

class AggregateDevices {
  public:
    using ObjectID = platform::audio::ObjectID;
    using IOProcID = platform::audio::IOProcID;
    using Status = platform::audio::Status;

    virtual ~AggregateDevices() = default;
    // A zero device ID with a zero status is a failure too.
    virtual std::expected<ObjectID, Status> createAggregateDevice(const support::JSONValue& description) = 0;
    virtual Status destroyAggregateDevice(ObjectID device) = 0;
    virtual std::expected<IOProcID, Status> createIOProc(ObjectID device, platform::audio::IOBlock block) = 0;
    virtual Status destroyIOProc(ObjectID device, IOProcID proc) = 0;
    virtual Status startDevice(ObjectID device, IOProcID proc) = 0;
    virtual Status stopDevice(ObjectID device, IOProcID proc) = 0;
};

class BridgedAggregates final : public AggregateDevices {
  public:
    explicit BridgedAggregates(std::shared_ptr<platform::audio::AudioHardware> hardware);
    ~BridgedAggregates() override;

    std::expected<ObjectID, Status> createAggregateDevice(const support::JSONValue& description) override;
    Status destroyAggregateDevice(ObjectID device) override;
    std::expected<IOProcID, Status> createIOProc(ObjectID device, platform::audio::IOBlock block) override;
    Status destroyIOProc(ObjectID device, IOProcID proc) override;
    Status startDevice(ObjectID device, IOProcID proc) override;
    Status stopDevice(ObjectID device, IOProcID proc) override;

    // Aggregates that exist now (a client must leave none behind).
    std::size_t count() const;

  private:
    struct Aggregate;
    std::shared_ptr<platform::audio::AudioHardware> hw_;
    mutable std::mutex lock_;
    std::map<ObjectID, std::shared_ptr<Aggregate>> aggregates_;
    ObjectID next_ = 0x4D430000; // 'MC..'
};

} // namespace audiocore
