#include "Platform/Audio/SimulatedAudioHardware.h"

#include "Platform/Audio/DeviceIO.h"
#include "Runtime/Executor.h"
#include "Runtime/Runtime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

namespace platform::audio {

namespace {

struct ListenerCore {
    PropertyListener fn;
    std::atomic<bool> alive{true};
};

struct Listener {
    ListenerID id = 0;
    ObjectID object = kUnknownObject;
    PropertyAddress address;
    std::shared_ptr<runtime::Executor> queue;
    std::shared_ptr<ListenerCore> core;
};

struct Stream {
    ObjectID id = 0;
    ObjectID owner = 0;
    bool isInput = false;
    StreamSpec spec;
    std::uint32_t startingChannel = 1;
};

struct Device {
    ObjectID id = 0;
    DeviceSpec spec;
    bool alive = true;
    double rate = 48000;
    std::uint32_t frames = 512;
    std::vector<ObjectID> inputStreams, outputStreams;
    std::shared_ptr<DeviceIO> io;

    std::uint32_t channels(bool input) const {
        std::uint32_t n = 0;
        for (auto& s : input ? spec.input : spec.output) n += s.channels;
        return n;
    }
};

using Change = std::pair<ObjectID, PropertyAddress>;

PropertyAddress global(Selector s) { return {s, scope::global, element::main}; }

BufferLayout layoutOf(const std::vector<StreamSpec>& streams) {
    BufferLayout l;
    for (auto& s : streams) {
        if (s.interleaved)
            l.channels.push_back(s.channels);
        else
            for (std::uint32_t c = 0; c < s.channels; ++c) l.channels.push_back(1);
    }
    return l;
}

std::vector<DeviceIO::BufferSpec> buffersOf(const std::vector<StreamSpec>& streams) {
    std::vector<DeviceIO::BufferSpec> out;
    std::uint32_t first = 0;
    for (auto& s : streams) {
        if (s.interleaved) {
            out.push_back({s.channels, s.format, first});
            first += s.channels;
        } else {
            for (std::uint32_t c = 0; c < s.channels; ++c) out.push_back({1, s.format, first++});
        }
    }
    return out;
}

} // namespace

struct SimulatedAudioHardware::Impl {
    Clocking clocking;
    mutable std::mutex m;
    ObjectID nextID = 2;
    std::map<ObjectID, Device> devices;
    std::vector<ObjectID> order;
    std::map<ObjectID, Stream> streams;
    ObjectID defaultIn = kUnknownObject, defaultOut = kUnknownObject, defaultSystemOut = kUnknownObject;
    std::vector<Listener> listeners;
    ListenerID nextListener = 1;
    std::vector<Fault> faults;
    std::function<void(ObjectID, const PropertyAddress&)> readHook;
    std::atomic<IOProcID> nextProc{1};

    explicit Impl(Clocking c) : clocking(c) {}

    // ---- faults (under m) ----
    std::optional<Status> faultFor(ObjectID object, const PropertyAddress* address, unsigned operation) {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->object != object || !(it->operations & operation)) continue;
            if (address) {
                if (it->selector != kSelectorWildcard && it->selector != address->selector) continue;
                if (it->scope != scope::wildcard && it->scope != address->scope) continue;
            }
            Status s = it->status;
            if (it->times > 0 && --it->times == 0) faults.erase(it);
            return s;
        }
        return std::nullopt;
    }

    // ---- notifications ----
    void notify(const std::vector<Change>& changes) {
        if (changes.empty()) return;
        struct Delivery {
            std::shared_ptr<runtime::Executor> queue;
            std::shared_ptr<ListenerCore> core;
            std::vector<PropertyAddress> addresses;
        };
        std::vector<Delivery> out;
        {
            std::lock_guard g(m);
            for (auto& l : listeners) {
                std::vector<PropertyAddress> hits;
                for (auto& [object, address] : changes)
                    if (l.object == object && l.address.matches(address)) hits.push_back(address);
                if (!hits.empty()) out.push_back({l.queue, l.core, std::move(hits)});
            }
        }
        for (auto& d : out) {
            d.queue->post([core = d.core, addresses = std::move(d.addresses)] {
                if (core->alive.load()) core->fn(addresses);
            });
        }
    }

    // ---- defaults (under m) ----
    bool qualifies(const Device& d, bool input) const {
        return d.alive && !d.spec.hidden && d.channels(input) > 0;
    }
    ObjectID firstQualifying(bool input) const {
        for (auto id : order)
            if (qualifies(devices.at(id), input)) return id;
        return kUnknownObject;
    }
    ObjectID* defaultSlot(Selector s) {
        if (s == sel::defaultInputDevice) return &defaultIn;
        if (s == sel::defaultOutputDevice) return &defaultOut;
        if (s == sel::defaultSystemOutputDevice) return &defaultSystemOut;
        return nullptr;
    }

    // ---- property answers (under m) ----
    std::expected<PropertyValue, Status> systemProperty(const PropertyAddress& a, const PropertyValue* qualifier) {
        switch (a.selector) {
        case sel::objectClass: return PropertyValue(classID::system);
        case sel::owner: return PropertyValue(std::uint32_t(kUnknownObject));
        case sel::devices: return PropertyValue(order);
        case sel::defaultInputDevice: return PropertyValue(std::uint32_t(defaultIn));
        case sel::defaultOutputDevice: return PropertyValue(std::uint32_t(defaultOut));
        case sel::defaultSystemOutputDevice: return PropertyValue(std::uint32_t(defaultSystemOut));
        case sel::translateUIDToDevice: {
            const Text* uid = qualifier ? std::get_if<Text>(qualifier) : nullptr;
            if (!uid || !*uid) return std::unexpected(status::badPropertySize);
            for (auto id : order)
                if (devices.at(id).spec.uid == **uid) return PropertyValue(std::uint32_t(id));
            return PropertyValue(std::uint32_t(kUnknownObject));
        }
        default: return std::unexpected(status::unknownProperty);
        }
    }

    std::expected<PropertyValue, Status> deviceProperty(const Device& d, const PropertyAddress& a) {
        switch (a.selector) {
        case sel::objectClass: return PropertyValue(classID::device);
        case sel::owner: return PropertyValue(std::uint32_t(kSystemObject));
        case sel::name:
            if (!d.spec.name) return std::unexpected(status::unknownProperty);
            return PropertyValue(Text(*d.spec.name));
        case sel::manufacturer: return PropertyValue(Text(d.spec.manufacturer));
        case sel::deviceUID: return PropertyValue(d.spec.uid ? Text(*d.spec.uid) : Text());
        case sel::modelUID:
            if (!d.spec.modelUID) return std::unexpected(status::unknownProperty);
            return PropertyValue(Text(*d.spec.modelUID));
        case sel::transportType: return PropertyValue(d.spec.transport);
        case sel::isHidden: return PropertyValue(std::uint32_t(d.spec.hidden ? 1 : 0));
        case sel::isAlive: return PropertyValue(std::uint32_t(d.alive ? 1 : 0));
        case sel::isRunning: return PropertyValue(std::uint32_t(d.io->isRunning() ? 1 : 0));
        case sel::streams: {
            std::vector<ObjectID> ids;
            if (a.scope != scope::output) ids.insert(ids.end(), d.inputStreams.begin(), d.inputStreams.end());
            if (a.scope != scope::input) ids.insert(ids.end(), d.outputStreams.begin(), d.outputStreams.end());
            return PropertyValue(std::move(ids));
        }
        case sel::streamConfiguration:
            if (a.scope == scope::input) return PropertyValue(layoutOf(d.spec.input));
            if (a.scope == scope::output) return PropertyValue(layoutOf(d.spec.output));
            return std::unexpected(status::unknownProperty);
        case sel::nominalSampleRate: return PropertyValue(d.rate);
        case sel::availableNominalSampleRates: {
            std::vector<RateRange> r;
            for (double v : d.spec.availableRates) r.push_back({v, v});
            return PropertyValue(std::move(r));
        }
        case sel::bufferFrameSize: return PropertyValue(d.frames);
        default: return std::unexpected(status::unknownProperty);
        }
    }

    std::expected<PropertyValue, Status> streamProperty(const Stream& s, const PropertyAddress& a) {
        switch (a.selector) {
        case sel::objectClass: return PropertyValue(classID::stream);
        case sel::owner: return PropertyValue(std::uint32_t(s.owner));
        case sel::streamDirection: return PropertyValue(std::uint32_t(s.isInput ? 1 : 0));
        case sel::virtualFormat:
        case sel::physicalFormat: return PropertyValue(s.spec.streamFormat(devices.at(s.owner).rate));
        case sel::startingChannel: return PropertyValue(s.startingChannel);
        default: return std::unexpected(status::unknownProperty);
        }
    }

    std::expected<PropertyValue, Status> answer(ObjectID object, const PropertyAddress& a,
                                                const PropertyValue* qualifier) {
        if (a.element != element::main) return std::unexpected(status::unknownProperty);
        if (object == kSystemObject) return systemProperty(a, qualifier);
        if (auto d = devices.find(object); d != devices.end()) return deviceProperty(d->second, a);
        if (auto s = streams.find(object); s != streams.end()) return streamProperty(s->second, a);
        return std::unexpected(status::badObject);
    }

    bool settable(ObjectID object, const PropertyAddress& a) const {
        if (object == kSystemObject)
            return a.selector == sel::defaultInputDevice || a.selector == sel::defaultOutputDevice ||
                   a.selector == sel::defaultSystemOutputDevice;
        if (devices.count(object)) return a.selector == sel::nominalSampleRate || a.selector == sel::bufferFrameSize;
        return false;
    }

    std::shared_ptr<DeviceIO> io(ObjectID device) const {
        std::lock_guard g(m);
        auto it = devices.find(device);
        return it == devices.end() ? nullptr : it->second.io;
    }
};

SimulatedAudioHardware::SimulatedAudioHardware(Clocking clocking) : impl_(std::make_shared<Impl>(clocking)) {}

SimulatedAudioHardware::~SimulatedAudioHardware() {
    std::vector<std::shared_ptr<DeviceIO>> ios;
    {
        std::lock_guard g(impl_->m);
        for (auto& [id, d] : impl_->devices) ios.push_back(d.io);
        impl_->devices.clear();
    }
    for (auto& io : ios) io->kill();
}

// ---- properties ----

bool SimulatedAudioHardware::hasProperty(ObjectID object, const PropertyAddress& address) {
    std::lock_guard g(impl_->m);
    auto v = impl_->answer(object, address, nullptr);
    // The UID translation needs a qualifier to answer; it exists all the same.
    return v.has_value() || (object == kSystemObject && address.selector == sel::translateUIDToDevice);
}

std::expected<bool, Status> SimulatedAudioHardware::isPropertySettable(ObjectID object,
                                                                      const PropertyAddress& address) {
    std::lock_guard g(impl_->m);
    auto v = impl_->answer(object, address, nullptr);
    if (!v && v.error() == status::badObject) return std::unexpected(v.error());
    if (!v && !(object == kSystemObject && address.selector == sel::translateUIDToDevice))
        return std::unexpected(v.error());
    return impl_->settable(object, address);
}

std::expected<std::uint32_t, Status> SimulatedAudioHardware::propertyDataSize(ObjectID object,
                                                                              const PropertyAddress& address,
                                                                              const PropertyValue* qualifier) {
    std::function<void(ObjectID, const PropertyAddress&)> hook;
    {
        std::lock_guard g(impl_->m);
        hook = impl_->readHook;
    }
    if (hook) hook(object, address);
    std::lock_guard g(impl_->m);
    if (auto f = impl_->faultFor(object, &address, op::size)) return std::unexpected(*f);
    if (object == kSystemObject && address.selector == sel::translateUIDToDevice) return 4u;
    auto v = impl_->answer(object, address, qualifier);
    if (!v) return std::unexpected(v.error());
    return dataSize(*v);
}

std::expected<PropertyValue, Status> SimulatedAudioHardware::propertyData(ObjectID object,
                                                                          const PropertyAddress& address,
                                                                          const PropertyValue* qualifier) {
    std::function<void(ObjectID, const PropertyAddress&)> hook;
    {
        std::lock_guard g(impl_->m);
        hook = impl_->readHook;
    }
    if (hook) hook(object, address);
    std::lock_guard g(impl_->m);
    if (auto f = impl_->faultFor(object, &address, op::read)) return std::unexpected(*f);
    return impl_->answer(object, address, qualifier);
}

Status SimulatedAudioHardware::setPropertyData(ObjectID object, const PropertyAddress& address,
                                               const PropertyValue& value) {
    std::vector<Change> changes;
    std::shared_ptr<DeviceIO> io;
    Status result = status::ok;
    std::optional<double> newRate;
    std::optional<std::uint32_t> newFrames;
    {
        std::lock_guard g(impl_->m);
        auto& s = *impl_;
        if (auto f = s.faultFor(object, &address, op::write)) return *f;
        auto current = s.answer(object, address, nullptr);
        if (!current) return current.error();
        if (!s.settable(object, address)) return status::illegalOperation;
        if (value.index() != current->index()) return status::badPropertySize;

        if (object == kSystemObject) {
            ObjectID target = std::get<std::uint32_t>(value);
            auto it = s.devices.find(target);
            if (it == s.devices.end()) return status::badObject;
            bool input = address.selector == sel::defaultInputDevice;
            if (!it->second.alive || it->second.channels(input) == 0) return status::illegalOperation;
            ObjectID* slot = s.defaultSlot(address.selector);
            if (*slot != target) {
                *slot = target;
                changes.push_back({kSystemObject, global(address.selector)});
            }
        } else {
            Device& d = s.devices.at(object);
            if (address.selector == sel::nominalSampleRate) {
                double rate = std::get<double>(value);
                if (std::find(d.spec.availableRates.begin(), d.spec.availableRates.end(), rate) ==
                    d.spec.availableRates.end())
                    return status::unsupportedFormat;
                if (d.rate != rate) {
                    d.rate = rate;
                    newRate = rate;
                    changes.push_back({object, global(sel::nominalSampleRate)});
                }
            } else {
                std::uint32_t frames = std::get<std::uint32_t>(value);
                if (frames < 16 || frames > 8192) return status::illegalOperation;
                if (d.frames != frames) {
                    d.frames = frames;
                    newFrames = frames;
                    changes.push_back({object, global(sel::bufferFrameSize)});
                }
            }
            io = d.io;
        }
    }
    if (io && newRate) io->setSampleRate(*newRate);
    if (io && newFrames) io->setFramesPerCycle(*newFrames);
    impl_->notify(changes);
    return result;
}

// ---- listeners ----

std::expected<ListenerID, Status> SimulatedAudioHardware::addPropertyListener(
    ObjectID object, const PropertyAddress& address, std::shared_ptr<runtime::Executor> queue,
    PropertyListener listener) {
    if (!queue || !listener) return std::unexpected(status::illegalOperation);
    std::lock_guard g(impl_->m);
    auto& s = *impl_;
    if (auto f = s.faultFor(object, &address, op::listen)) return std::unexpected(*f);
    if (object != kSystemObject && !s.devices.count(object) && !s.streams.count(object))
        return std::unexpected(status::badObject);
    auto core = std::make_shared<ListenerCore>();
    core->fn = std::move(listener);
    ListenerID id = s.nextListener++;
    s.listeners.push_back({id, object, address, std::move(queue), std::move(core)});
    return id;
}

Status SimulatedAudioHardware::removePropertyListener(ObjectID object, const PropertyAddress& address,
                                                      ListenerID id) {
    std::shared_ptr<runtime::Executor> queue; // released outside the lock
    std::lock_guard g(impl_->m);
    auto& ls = impl_->listeners;
    auto it = std::find_if(ls.begin(), ls.end(), [&](const Listener& l) {
        return l.id == id && l.object == object && l.address == address;
    });
    if (it == ls.end()) return status::illegalOperation;
    it->core->alive.store(false);
    queue = std::move(it->queue);
    ls.erase(it);
    return status::ok;
}

std::size_t SimulatedAudioHardware::listenerCount(ObjectID object, const PropertyAddress& address) const {
    std::lock_guard g(impl_->m);
    return static_cast<std::size_t>(std::count_if(impl_->listeners.begin(), impl_->listeners.end(), [&](auto& l) {
        return l.object == object && l.address.matches(address);
    }));
}

std::vector<std::string> SimulatedAudioHardware::listenerQueueLabels(ObjectID object,
                                                                    const PropertyAddress& address) const {
    std::lock_guard g(impl_->m);
    std::vector<std::string> labels;
    for (auto& l : impl_->listeners)
        if (l.object == object && l.address.matches(address)) labels.push_back(l.queue->label());
    return labels;
}

// ---- IO ----

std::expected<IOProcID, Status> SimulatedAudioHardware::createIOProc(ObjectID device, IOBlock block) {
    std::shared_ptr<DeviceIO> io;
    {
        std::lock_guard g(impl_->m);
        if (auto f = impl_->faultFor(device, nullptr, op::createIOProc)) {
            if (*f == status::ok) return IOProcID(0);
            return std::unexpected(*f);
        }
        auto it = impl_->devices.find(device);
        if (it == impl_->devices.end()) return std::unexpected(status::badObject);
        io = it->second.io;
    }
    if (!block) return std::unexpected(status::illegalOperation);
    IOProcID id = impl_->nextProc.fetch_add(1);
    io->addProc(id, std::move(block));
    return id;
}

Status SimulatedAudioHardware::destroyIOProc(ObjectID device, IOProcID proc) {
    auto io = impl_->io(device);
    if (!io) return status::badObject;
    bool wasRunning = io->isRunning();
    Status s = io->removeProc(proc);
    if (wasRunning && !io->isRunning()) impl_->notify({{device, global(sel::isRunning)}});
    return s;
}

Status SimulatedAudioHardware::startDevice(ObjectID device, IOProcID proc) {
    std::shared_ptr<DeviceIO> io;
    {
        std::lock_guard g(impl_->m);
        if (auto f = impl_->faultFor(device, nullptr, op::startDevice)) return *f;
        auto it = impl_->devices.find(device);
        if (it == impl_->devices.end()) return status::badObject;
        if (!it->second.alive) return status::badDevice;
        io = it->second.io;
    }
    bool wasRunning = io->isRunning();
    Status s = io->start(proc);
    if (!wasRunning && io->isRunning()) impl_->notify({{device, global(sel::isRunning)}});
    return s;
}

Status SimulatedAudioHardware::stopDevice(ObjectID device, IOProcID proc) {
    auto io = impl_->io(device);
    if (!io) return status::badObject;
    bool wasRunning = io->isRunning();
    Status s = io->stop(proc);
    if (wasRunning && !io->isRunning()) impl_->notify({{device, global(sel::isRunning)}});
    return s;
}

// ---- the machine's side ----

ObjectID SimulatedAudioHardware::addDevice(const DeviceSpec& spec) {
    std::vector<Change> changes;
    std::shared_ptr<DeviceIO> io;
    ObjectID id;
    {
        std::lock_guard g(impl_->m);
        auto& s = *impl_;
        id = s.nextID++;
        Device d;
        d.id = id;
        d.spec = spec;
        d.alive = spec.alive;
        d.rate = spec.nominalRate;
        d.frames = std::clamp<std::uint32_t>(spec.bufferFrameSize, 1, 16384);
        for (int pass = 0; pass < 2; ++pass) {
            bool input = pass == 0;
            std::uint32_t first = 1;
            for (auto& st : input ? spec.input : spec.output) {
                ObjectID sid = s.nextID++;
                s.streams[sid] = Stream{sid, id, input, st, first};
                first += st.channels;
                (input ? d.inputStreams : d.outputStreams).push_back(sid);
            }
        }
        d.io = std::make_shared<DeviceIO>(buffersOf(spec.input), buffersOf(spec.output), d.rate, d.frames,
                                          spec.recordSeconds, runtime::clock().uptimeNanos());
        io = d.io;
        s.devices.emplace(id, std::move(d));
        s.order.push_back(id);
        changes.push_back({kSystemObject, global(sel::devices)});
        const Device& added = s.devices.at(id);
        if (s.defaultIn == kUnknownObject && s.qualifies(added, true)) {
            s.defaultIn = id;
            changes.push_back({kSystemObject, global(sel::defaultInputDevice)});
        }
        if (s.defaultOut == kUnknownObject && s.qualifies(added, false)) {
            s.defaultOut = id;
            changes.push_back({kSystemObject, global(sel::defaultOutputDevice)});
        }
        if (s.defaultSystemOut == kUnknownObject && s.qualifies(added, false)) {
            s.defaultSystemOut = id;
            changes.push_back({kSystemObject, global(sel::defaultSystemOutputDevice)});
        }
    }
    if (impl_->clocking == Clocking::realTime) io->startRealTimeClock();
    impl_->notify(changes);
    return id;
}

bool SimulatedAudioHardware::removeDevice(ObjectID device) {
    std::vector<Change> changes;
    std::shared_ptr<DeviceIO> io;
    {
        std::lock_guard g(impl_->m);
        auto& s = *impl_;
        auto it = s.devices.find(device);
        if (it == s.devices.end()) return false;
        io = it->second.io;
        for (auto sid : it->second.inputStreams) s.streams.erase(sid);
        for (auto sid : it->second.outputStreams) s.streams.erase(sid);
        s.devices.erase(it);
        s.order.erase(std::remove(s.order.begin(), s.order.end(), device), s.order.end());
        changes.push_back({device, global(sel::isAlive)});
        changes.push_back({kSystemObject, global(sel::devices)});
        struct Slot { ObjectID* slot; Selector selector; bool input; } slots[] = {
            {&s.defaultIn, sel::defaultInputDevice, true},
            {&s.defaultOut, sel::defaultOutputDevice, false},
            {&s.defaultSystemOut, sel::defaultSystemOutputDevice, false},
        };
        for (auto& sl : slots) {
            if (*sl.slot != device) continue;
            *sl.slot = s.firstQualifying(sl.input);
            changes.push_back({kSystemObject, global(sl.selector)});
        }
    }
    if (io->isRunning()) changes.push_back({device, global(sel::isRunning)});
    io->kill();
    impl_->notify(changes);
    return true;
}

ObjectID SimulatedAudioHardware::deviceID(std::string_view uid) const {
    std::lock_guard g(impl_->m);
    for (auto id : impl_->order) {
        auto& u = impl_->devices.at(id).spec.uid;
        if (u && *u == uid) return id;
    }
    return kUnknownObject;
}

std::vector<ObjectID> SimulatedAudioHardware::deviceIDs() const {
    std::lock_guard g(impl_->m);
    return impl_->order;
}

std::vector<ObjectID> SimulatedAudioHardware::streamIDs(ObjectID device, Scope scope) const {
    std::lock_guard g(impl_->m);
    auto it = impl_->devices.find(device);
    if (it == impl_->devices.end()) return {};
    std::vector<ObjectID> ids;
    if (scope != scope::output) ids = it->second.inputStreams;
    if (scope != scope::input) ids.insert(ids.end(), it->second.outputStreams.begin(), it->second.outputStreams.end());
    return ids;
}

bool SimulatedAudioHardware::setDefaultDevice(Direction direction, ObjectID device) {
    std::vector<Change> changes;
    {
        std::lock_guard g(impl_->m);
        auto& s = *impl_;
        if (!s.devices.count(device)) return false;
        if (direction == Direction::input) {
            if (s.defaultIn != device) changes.push_back({kSystemObject, global(sel::defaultInputDevice)});
            s.defaultIn = device;
        } else {
            if (s.defaultOut != device) changes.push_back({kSystemObject, global(sel::defaultOutputDevice)});
            if (s.defaultSystemOut != device)
                changes.push_back({kSystemObject, global(sel::defaultSystemOutputDevice)});
            s.defaultOut = device;
            s.defaultSystemOut = device;
        }
    }
    impl_->notify(changes);
    return true;
}

ObjectID SimulatedAudioHardware::defaultDevice(Direction direction) const {
    std::lock_guard g(impl_->m);
    return direction == Direction::input ? impl_->defaultIn : impl_->defaultOut;
}

bool SimulatedAudioHardware::setNominalRate(ObjectID device, double rate) {
    std::shared_ptr<DeviceIO> io;
    {
        std::lock_guard g(impl_->m);
        auto it = impl_->devices.find(device);
        if (it == impl_->devices.end()) return false;
        it->second.rate = rate;
        io = it->second.io;
    }
    io->setSampleRate(rate);
    impl_->notify({{device, global(sel::nominalSampleRate)}});
    return true;
}

bool SimulatedAudioHardware::setAlive(ObjectID device, bool alive) {
    {
        std::lock_guard g(impl_->m);
        auto it = impl_->devices.find(device);
        if (it == impl_->devices.end()) return false;
        if (it->second.alive == alive) return true;
        it->second.alive = alive;
    }
    impl_->notify({{device, global(sel::isAlive)}});
    return true;
}

void SimulatedAudioHardware::injectFault(const Fault& fault) {
    std::lock_guard g(impl_->m);
    impl_->faults.push_back(fault);
}

void SimulatedAudioHardware::clearFaults() {
    std::lock_guard g(impl_->m);
    impl_->faults.clear();
}

void SimulatedAudioHardware::setReadHook(std::function<void(ObjectID, const PropertyAddress&)> hook) {
    std::lock_guard g(impl_->m);
    impl_->readHook = std::move(hook);
}

bool SimulatedAudioHardware::setInputSignal(ObjectID device, std::shared_ptr<Signal> signal) {
    auto io = impl_->io(device);
    if (!io) return false;
    io->setSignal(std::move(signal));
    return true;
}

Status SimulatedAudioHardware::runCycles(ObjectID device, std::uint32_t cycles, std::uint32_t frames) {
    auto io = impl_->io(device);
    if (!io) return status::badObject;
    io->runCycles(cycles, frames);
    return status::ok;
}

Recording SimulatedAudioHardware::output(ObjectID device) const {
    auto io = impl_->io(device);
    return io ? io->recording() : Recording{};
}

void SimulatedAudioHardware::clearOutput(ObjectID device) {
    if (auto io = impl_->io(device)) io->clearRecording();
}

std::size_t SimulatedAudioHardware::ioProcCount(ObjectID device) const {
    auto io = impl_->io(device);
    return io ? io->procCount() : 0;
}

bool SimulatedAudioHardware::isRunning(ObjectID device) const {
    auto io = impl_->io(device);
    return io && io->isRunning();
}

std::uint64_t SimulatedAudioHardware::cyclesRun(ObjectID device) const {
    auto io = impl_->io(device);
    return io ? io->cyclesRun() : 0;
}

} // namespace platform::audio
