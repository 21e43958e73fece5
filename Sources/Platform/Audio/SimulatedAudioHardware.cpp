/*
 * Simulates a machine's audio service: a registry of devices, streams, plug-ins, processes, taps
 * and aggregate devices that answers property calls, runs IO and tells listeners of changes. Calls
 * look their object up under Impl's mutex `m`; a plug-in's objects are then forwarded to the
 * plug-in with `m` released, while others are answered from the registry. Changes are collected
 * while `m` is held and go out through notify() after its release. Loading, unloading and
 * configuration changes take `reloadLock` before `m`. IO is started, stopped and killed without
 * `m`.
 */
#include "Platform/Audio/SimulatedAudioHardware.h"

#include "Platform/Audio/DeviceIO.h"
#include "Platform/Audio/LoadedPlugIn.h"
#include "Platform/Audio/SimulatedProcessAudio.h"
#include "Runtime/Executor.h"
#include "Runtime/Runtime.h"
#include "Support/UUID.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

namespace platform::audio {

namespace {

// Shared by the listener table and the deliveries already posted to its queue. Clearing `alive`
// silences deliveries that are still waiting when the listener is removed.
struct ListenerCore {
    PropertyListener fn;
    std::atomic<bool> alive{true};
};

// One registration. Removing it takes the same object, address and ID; the function runs on
// `queue`, not on the thread that caused the change.
struct Listener {
    ListenerID id = 0;
    ObjectID object = kUnknownObject;
    PropertyAddress address;
    std::shared_ptr<runtime::Executor> queue;
    std::shared_ptr<ListenerCore> core;
};

// A stream as an object of its own. `spec` is a copy of the owner's entry from the time of
// publication. `startingChannel` counts from 1 within a direction, so after a stereo stream the
// next one starts at 3.
struct Stream {
    ObjectID id = 0;
    ObjectID owner = 0;
    bool isInput = false;
    StreamSpec spec;
    std::uint32_t startingChannel = 1;
};

// Which default a device may hold.
enum class Role { input, output, systemOutput };

struct Device {
    ObjectID id = 0;
    DeviceSpec spec;
    bool alive = true;
    bool fromPlugIn = false;                   // its properties and IO are the plug-in's
    bool canBeDefault[3] = {true, true, true}; // by Role
    double rate = 48000;
    std::uint32_t frames = 512;
    std::vector<ObjectID> inputStreams, outputStreams;
    // Shared so that a caller can copy the pointer under the lock and use it after releasing the
    // lock, even if the device is removed meanwhile.
    std::shared_ptr<DeviceIO> io;
    // A private aggregate device: the UIDs of its taps and its main sub-device.
    std::optional<std::vector<std::string>> tapUIDs;
    // Stays 0 on a device that is not an aggregate.
    ObjectID aggregateMain = 0;

    std::uint32_t channels(bool input) const {
        std::uint32_t n = 0;
        for (auto& s : input ? spec.input : spec.output) n += s.channels;
        return n;
    }
};

using Change = std::pair<ObjectID, PropertyAddress>;

// An object whose property calls go to a plug-in: the plug-in and the object's ID there.
struct Forward {
    std::shared_ptr<LoadedPlugIn> plugIn;
    AudioObjectID inner = 0;
};

// A loaded plug-in and the objects this machine published for it.
struct PlugInEntry {
    std::shared_ptr<LoadedPlugIn> plugIn;
    ObjectID objectID = 0;                                         // the plug-in object
    // Translates answers coming from the plug-in; Impl::forwards holds the opposite direction.
    std::map<AudioObjectID, ObjectID> toHAL;                       // the plug-in's object IDs → this machine's
    std::vector<ObjectID> devices;                                 // published devices, in the plug-in's order
    std::map<ObjectID, std::shared_ptr<PlugInIOBackend>> backends; // by device
};

// A plug-in's device as read from the plug-in, before it is published.
struct PlugInDevice {
    AudioObjectID inner = 0;
    DeviceSpec spec;
    bool canBeDefault[3] = {true, true, true};
    // Parallel to spec.input and spec.output: entry k is the plug-in's ID for the k-th stream
    // spec, and loadBundle() pairs them by index.
    std::vector<AudioObjectID> inputStreams, outputStreams;
};

// What may change with a configuration change: the rate and the streams' formats.
struct DeviceState {
    // Absent when the plug-in gave no answer of the expected type; syncDevice() then leaves the
    // kept rate as it is.
    std::optional<double> rate;
    std::vector<std::optional<StreamFormat>> formats; // input streams, then output streams
    bool operator==(const DeviceState&) const = default;
};

// Meant for the three default-device selectors, which settable() has already singled out; anything
// else would come back as systemOutput.
Role roleOf(Selector s) {
    if (s == sel::defaultInputDevice) return Role::input;
    if (s == sel::defaultOutputDevice) return Role::output;
    return Role::systemOutput;
}

// The stream a format describes, when this machine can carry it: interleaved, packed, native
// endian linear PCM of 32-bit floats or 16- or 32-bit signed integers.
std::expected<StreamSpec, std::string> streamSpecOf(const StreamFormat& f) {
    auto refuse = [&](const char* why) {
        return std::unexpected(std::string("format ") + fourCCString(f.formatID) + " with " +
                               std::to_string(f.channelsPerFrame) + " channels of " + std::to_string(f.bitsPerChannel) +
                               " bits: " + why);
    };
    if (f.formatID != kFormatLinearPCM) return refuse("not linear PCM");
    if (f.formatFlags & (formatFlags::isNonInterleaved | formatFlags::isBigEndian))
        return refuse("not interleaved native-endian samples");
    if (f.channelsPerFrame < 1 || f.channelsPerFrame > 64) return refuse("no usable channel count");
    StreamSpec spec;
    spec.channels = f.channelsPerFrame;
    // Integers must also carry the signed flag, so unsigned samples are refused, as are 24-bit
    // ones.
    if (f.isFloat() && f.bitsPerChannel == 32) spec.format = SampleFormat::float32;
    else if (!f.isFloat() && (f.formatFlags & formatFlags::isSignedInteger) && f.bitsPerChannel == 16)
        spec.format = SampleFormat::int16;
    else if (!f.isFloat() && (f.formatFlags & formatFlags::isSignedInteger) && f.bitsPerChannel == 32)
        spec.format = SampleFormat::int32;
    else return refuse("no sample type this host carries");
    // Packed means without padding: stereo 32-bit floats need exactly 8 bytes per frame, and the
    // same per packet.
    if (f.framesPerPacket != 1 || f.bytesPerFrame != f.channelsPerFrame * (f.bitsPerChannel / 8) ||
        f.bytesPerPacket != f.bytesPerFrame)
        return refuse("not packed frames");
    return spec;
}

PropertyAddress global(Selector s) { return {s, scope::global, element::main}; }

// One entry per buffer, not per stream: an interleaved stereo stream gives 2, a non-interleaved
// one gives 1, 1. buffersOf() must keep the same order, since clients read this layout to
// interpret their buffers.
BufferLayout layoutOf(const std::vector<StreamSpec>& streams) {
    BufferLayout l;
    for (auto& s : streams) {
        if (s.interleaved) l.channels.push_back(s.channels);
        else
            for (std::uint32_t c = 0; c < s.channels; ++c) l.channels.push_back(1);
    }
    return l;
}

// `first` is the buffer's first channel within its direction, counted from 0: an interleaved
// stereo stream followed by a non-interleaved stereo one gives buffers starting at 0, 2 and 3.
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

// All state of the machine. It lives in a shared_ptr so that plug-in callbacks and queued work can
// hold it weakly and notice when it is gone. `m` is not recursive: methods marked as under `m`
// expect the caller to hold it, while those that lock it themselves, such as notify(), io() and
// hostQueue(), must be called without it.
struct SimulatedAudioHardware::Impl : std::enable_shared_from_this<SimulatedAudioHardware::Impl> {
    Clocking clocking;
    mutable std::mutex m;
    // One counter for every kind of object, so an ID names one object across devices, streams,
    // plug-ins, processes and taps, and a removed object's ID is not handed out again.
    ObjectID nextID = 2;
    std::map<ObjectID, Device> devices;
    // Device IDs in order of publication. Adding or removing a device changes this list and
    // `devices` under one hold of the lock, which is why loops over it may use devices.at().
    std::vector<ObjectID> order;
    std::map<ObjectID, Stream> streams;
    ObjectID defaultIn = kUnknownObject, defaultOut = kUnknownObject, defaultSystemOut = kUnknownObject;
    std::vector<Listener> listeners;
    ListenerID nextListener = 1;
    // Searched in the order of injection; the first match decides.
    std::vector<Fault> faults;
    std::function<void(ObjectID, const PropertyAddress&)> readHook;
    // Atomic because IDs are drawn without `m`. It starts at 1, which leaves 0 for the procedure
    // an injected `ok` fault reports without creating one.
    std::atomic<IOProcID> nextProc{1};

    // ---- plug-ins ----
    std::filesystem::path root;
    std::vector<PlugInEntry> plugIns;     // in load order
    std::map<ObjectID, Forward> forwards; // plug-in objects, their devices and streams
    std::vector<PlugInLoadResult> report; // of the last reload
    std::shared_ptr<runtime::Executor> hostQueue_;
    std::mutex reloadLock; // one reload at a time; taken before m
    // Separate from `m`, so a plug-in's storage calls do not compete with property calls.
    std::mutex storageLock;
    // Unloading does not clear it, so a plug-in finds its values again after a reload.
    std::map<std::string, std::map<std::string, std::string>> storage; // by bundle identifier

    // ---- processes, taps and aggregate devices ----
    std::shared_ptr<ProcessAudio> procAudio = std::make_shared<ProcessAudio>();
    std::function<void(ObjectID)> startHook;
    std::function<void()> tapConsent;

    explicit Impl(Clocking c) : clocking(c) {}

    // Gives `d` a stream object for each input and then each output stream of its spec, their
    // channels numbered from 1 in each direction (m held).
    void addStreams(Device& d) {
        for (bool input : {true, false}) {
            // The count restarts for each direction: one stereo input and two stereo outputs start
            // at channels 1, 1 and 3.
            std::uint32_t first = 1;
            for (const auto& st : input ? d.spec.input : d.spec.output) {
                ObjectID sid = nextID++;
                streams[sid] = Stream{sid, d.id, input, st, first};
                first += st.channels;
                (input ? d.inputStreams : d.outputStreams).push_back(sid);
            }
        }
    }

    // Puts the server's own IO procedure on every output device that lacks one, once any
    // process or aggregate device exists, so that process sound reaches the devices.
    void ensureHosts() {
        if (!procAudio->wantsHosts()) return;
        // Devices are picked under `m` and started after its release, because changeRunning()
        // notifies and notify() takes `m` itself. Devices without a UID are passed over, since the
        // host block is made for a UID.
        std::vector<std::pair<ObjectID, std::string>> wanted;
        std::vector<std::shared_ptr<DeviceIO>> ios;
        {
            std::lock_guard g(m);
            for (auto id : order) {
                const Device& d = devices.at(id);
                if (!d.alive || d.fromPlugIn || d.tapUIDs || d.spec.output.empty() || !d.spec.uid) continue;
                // Makes repeated calls harmless: each new device, process or aggregate calls this
                // again.
                if (procAudio->hasHost(id)) continue;
                wanted.push_back({id, *d.spec.uid});
                ios.push_back(d.io);
            }
        }
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            IOProcID proc = nextProc.fetch_add(1);
            ios[i]->addProc(proc, procAudio->hostBlock(wanted[i].first, wanted[i].second));
            procAudio->noteHost(wanted[i].first, wanted[i].second, proc);
            // Goes through changeRunning() so that listeners hear of the device running just as
            // they would after a client's start.
            changeRunning(wanted[i].first, *ios[i], true, [&] { return ios[i]->start(proc); });
        }
    }

    // Hands a property read to the read hook, called without the lock so that it may call back in.
    void notifyRead(ObjectID object, const PropertyAddress& address) {
        std::function<void(ObjectID, const PropertyAddress&)> hook;
        {
            std::lock_guard g(m);
            hook = readHook;
        }
        if (hook) hook(object, address);
    }

    // ---- faults (under m) ----
    std::optional<Status> faultFor(ObjectID object, const PropertyAddress* address, unsigned operation) {
        // The first fault that fits gives its status and uses up one of its times: with `times` 2
        // it fires twice and is then erased, while a `times` of 0 never runs out. IO and creation
        // calls pass no address, which skips the selector and scope tests.
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->object != object || !(it->operations & operation)) continue;
            if (address) {
                if (it->selector != kSelectorWildcard && it->selector != address->selector) continue;
                if (it->scope != scope::wildcard && it->scope != address->scope) continue;
            }
            // Copied first, because the erase below invalidates the iterator.
            Status s = it->status;
            if (it->times > 0 && --it->times == 0) faults.erase(it);
            return s;
        }
        return std::nullopt;
    }

    // ---- notifications ----
    // Runs `change` on a device's IO (without m) and tells listeners when it starts the device
    // (`starting`) or stops it (not `starting`).
    template <class Work> Status changeRunning(ObjectID device, const DeviceIO& io, bool starting, Work&& change) {
        // Compares the state before and after, so a second start on a running device reports
        // nothing, nor does stopping one of two running procedures.
        const bool wasRunning = io.isRunning();
        Status s = change();
        if (wasRunning != starting && io.isRunning() == starting) notify({{device, global(sel::isRunning)}});
        return s;
    }
    // Tells the listeners of a set of changes. The caller must not hold `m`, which is taken here
    // to match them. A listener whose address fits several changes gets one call with all of them.
    void notify(std::vector<Change> changes) {
        // One report per address, in the order of first mention.
        std::vector<Change> unique;
        // Unloading a plug-in with three devices, for instance, adds the change of the device list
        // three times; listeners get it once.
        for (auto& c : changes)
            if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
        changes = std::move(unique);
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
        // Posting happens after `m` is released, from the copies gathered above, so the listener
        // table may change in the meantime.
        for (auto& d : out) {
            // The task shares the core rather than pointing at the table entry, which may be
            // erased before it runs; the test of `alive` then drops the call.
            d.queue->post([core = d.core, addresses = std::move(d.addresses)] {
                if (core->alive.load()) core->fn(addresses);
            });
        }
    }

    // ---- defaults (under m) ----
    bool qualifies(const Device& d, Role role) const { return d.alive && !d.spec.hidden && canHold(d, role); }
    // Whether a client may make the device this default.
    static bool canHold(const Device& d, Role role) {
        // Lets hidden devices through on purpose of the split with qualifies(): the automatic
        // choice skips hidden ones, while a client setting the property may pick one. The cast
        // relies on Role's order matching the indexes of canBeDefault.
        return d.channels(role == Role::input) > 0 && d.canBeDefault[static_cast<int>(role)];
    }
    // Each default device the system keeps, with the selector it is read by and the role it plays.
    struct DefaultSlot {
        ObjectID* slot;
        Selector selector;
        Role role;
    };
    // The slots point into this Impl, so loops over them change the defaults in place. The lock
    // has to be held for as long as the pointers are used.
    std::array<DefaultSlot, 3> defaultSlots() {
        return {{
            {&defaultIn, sel::defaultInputDevice, Role::input},
            {&defaultOut, sel::defaultOutputDevice, Role::output},
            {&defaultSystemOut, sel::defaultSystemOutputDevice, Role::systemOutput},
        }};
    }
    ObjectID firstQualifying(Role role) const {
        // The order of publication decides, so the oldest device that qualifies wins.
        for (auto id : order)
            if (qualifies(devices.at(id), role)) return id;
        return kUnknownObject;
    }
    // A new device takes each default nobody holds yet that it may hold (under m).
    void claimDefaults(const Device& d, std::vector<Change>& changes) {
        for (auto& sl : defaultSlots()) {
            // A default that is taken stays where it is: a second microphone does not displace the
            // first.
            if (*sl.slot != kUnknownObject || !qualifies(d, sl.role)) continue;
            *sl.slot = d.id;
            changes.push_back({kSystemObject, global(sl.selector)});
        }
    }

    // Takes a device out of every list (under m); the caller kills its IO and notifies.
    std::shared_ptr<DeviceIO> removeDeviceLocked(ObjectID device, std::vector<Change>& changes) {
        // The device must exist, as the iterator is used without a test; callers look it up under
        // the same hold of `m`.
        auto it = devices.find(device);
        auto io = it->second.io;
        // Erasing from `forwards` does nothing for streams that are not a plug-in's.
        for (auto sid : it->second.inputStreams) streams.erase(sid), forwards.erase(sid);
        for (auto sid : it->second.outputStreams) streams.erase(sid), forwards.erase(sid);
        devices.erase(it);
        forwards.erase(device);
        order.erase(std::remove(order.begin(), order.end(), device), order.end());
        changes.push_back({device, global(sel::isAlive)});
        changes.push_back({kSystemObject, global(sel::devices)});
        // Runs after the device has left `devices` and `order`, so firstQualifying() cannot choose
        // it again. With no device left that qualifies, the slot becomes kUnknownObject, and that
        // is reported as a change too.
        for (auto& sl : defaultSlots()) {
            if (*sl.slot != device) continue;
            *sl.slot = firstQualifying(sl.role);
            changes.push_back({kSystemObject, global(sl.selector)});
        }
        return io;
    }

    // Null for a selector that is not one of the three defaults.
    ObjectID* defaultSlot(Selector s) {
        for (auto& sl : defaultSlots())
            if (sl.selector == s) return sl.slot;
        return nullptr;
    }

    // ---- property answers (under m) ----
    std::expected<PropertyValue, Status> systemProperty(const PropertyAddress& a, const PropertyValue* qualifier) {
        // Most answers come straight from the registry; the two translations read their input from
        // the qualifier and fail with badPropertySize when it is missing or of another type.
        switch (a.selector) {
        case sel::objectClass: return PropertyValue(classID::system);
        case sel::owner: return PropertyValue(std::uint32_t(kUnknownObject));
        case sel::devices: return PropertyValue(order);
        case sel::defaultInputDevice: return PropertyValue(std::uint32_t(defaultIn));
        case sel::defaultOutputDevice: return PropertyValue(std::uint32_t(defaultOut));
        case sel::defaultSystemOutputDevice: return PropertyValue(std::uint32_t(defaultSystemOut));
        case sel::plugInList: {
            std::vector<ObjectID> ids;
            for (auto& e : plugIns) ids.push_back(e.objectID);
            return PropertyValue(std::move(ids));
        }
        case sel::processObjectList: return PropertyValue(procAudio->processIDs());
        case sel::translatePIDToProcessObject: {
            const std::uint32_t* pid = qualifier ? std::get_if<std::uint32_t>(qualifier) : nullptr;
            if (!pid) return std::unexpected(status::badPropertySize);
            return PropertyValue(std::uint32_t(procAudio->processForPID(static_cast<int>(*pid))));
        }
        case sel::translateUIDToDevice: {
            const Text* uid = qualifier ? std::get_if<Text>(qualifier) : nullptr;
            if (!uid || !*uid) return std::unexpected(status::badPropertySize);
            for (auto id : order)
                if (devices.at(id).spec.uid == **uid) return PropertyValue(std::uint32_t(id));
            // An unknown UID is not an error: the call succeeds with kUnknownObject.
            return PropertyValue(std::uint32_t(kUnknownObject));
        }
        default: return std::unexpected(status::unknownProperty);
        }
    }

    // Answers from the kept state alone. For a plug-in's device it is reached just for the
    // properties named in keptByMachine(); the others are forwarded before answer() is called.
    std::expected<PropertyValue, Status> deviceProperty(const Device& d, const PropertyAddress& a) {
        switch (a.selector) {
        case sel::objectClass: return PropertyValue(classID::device);
        case sel::owner: return PropertyValue(std::uint32_t(kSystemObject));
        case sel::name:
            if (!d.spec.name) return std::unexpected(status::unknownProperty);
            return PropertyValue(Text(*d.spec.name));
        case sel::manufacturer: return PropertyValue(Text(d.spec.manufacturer));
        // Unlike a missing name or model UID, which fails as an unknown property, a missing UID is
        // answered successfully with a null text.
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
            // Any scope but output includes the input streams and any but input the output
            // streams, so the global scope lists both, inputs first.
            if (a.scope != scope::output) ids.insert(ids.end(), d.inputStreams.begin(), d.inputStreams.end());
            if (a.scope != scope::input) ids.insert(ids.end(), d.outputStreams.begin(), d.outputStreams.end());
            return PropertyValue(std::move(ids));
        }
        case sel::streamConfiguration:
            if (a.scope == scope::input) return PropertyValue(layoutOf(d.spec.input));
            if (a.scope == scope::output) return PropertyValue(layoutOf(d.spec.output));
            // The layout exists per direction, so the global scope has none.
            return std::unexpected(status::unknownProperty);
        case sel::nominalSampleRate: return PropertyValue(d.rate);
        case sel::availableNominalSampleRates: {
            std::vector<RateRange> r;
            // Each discrete rate is given as a range whose ends coincide, such as 44100 to 44100.
            for (double v : d.spec.availableRates) r.push_back({v, v});
            return PropertyValue(std::move(r));
        }
        case sel::bufferFrameSize: return PropertyValue(d.frames);
        case sel::aggregateTapList: {
            // The presence of the list marks an aggregate; an aggregate without taps answers with
            // an empty array, other devices do not know the property.
            if (!d.tapUIDs) return std::unexpected(status::unknownProperty);
            support::JSONArray uids;
            for (auto& u : *d.tapUIDs) uids.push_back(support::JSONValue(u));
            return PropertyValue(support::JSONValue(std::move(uids)));
        }
        default: return std::unexpected(status::unknownProperty);
        }
    }

    std::expected<PropertyValue, Status> streamProperty(const Stream& s, const PropertyAddress& a) {
        switch (a.selector) {
        case sel::objectClass: return PropertyValue(classID::stream);
        case sel::owner: return PropertyValue(std::uint32_t(s.owner));
        case sel::streamDirection: return PropertyValue(std::uint32_t(s.isInput ? 1 : 0));
        case sel::virtualFormat:
        // No conversion is modelled, so both formats are the stream's spec at its device's current
        // rate. The owner is found because streams are erased together with their device.
        case sel::physicalFormat: return PropertyValue(s.spec.streamFormat(devices.at(s.owner).rate));
        case sel::startingChannel: return PropertyValue(s.startingChannel);
        default: return std::unexpected(status::unknownProperty);
        }
    }

    // Finds the object by kind and lets that kind answer. badObject means that no object has this
    // ID, unknownProperty that the object lacks the property.
    std::expected<PropertyValue, Status> answer(ObjectID object, const PropertyAddress& a,
                                                const PropertyValue* qualifier) {
        // Tested before the object, so another element gives unknownProperty even for an ID that
        // does not exist.
        if (a.element != element::main) return std::unexpected(status::unknownProperty);
        if (object == kSystemObject) return systemProperty(a, qualifier);
        if (auto d = devices.find(object); d != devices.end()) return deviceProperty(d->second, a);
        if (auto s = streams.find(object); s != streams.end()) return streamProperty(s->second, a);
        if (auto r = procAudio->answer(object, a)) return *r;
        return std::unexpected(status::badObject);
    }

    // Says just whether the property may be set at all; setPropertyData() judges the value.
    bool settable(ObjectID object, const PropertyAddress& a) const {
        if (object == kSystemObject)
            return a.selector == sel::defaultInputDevice || a.selector == sel::defaultOutputDevice ||
                   a.selector == sel::defaultSystemOutputDevice;
        if (devices.count(object)) return a.selector == sel::nominalSampleRate || a.selector == sel::bufferFrameSize;
        return false;
    }

    // Copies the pointer under `m` so that the caller can use the IO without it; null for an
    // unknown device.
    std::shared_ptr<DeviceIO> io(ObjectID device) const {
        std::lock_guard g(m);
        auto it = devices.find(device);
        return it == devices.end() ? nullptr : it->second.io;
    }

    // ---- plug-ins: where calls go (under m) ----

    // The machine keeps a plug-in device's buffer frame size and stream layout itself.
    bool keptByMachine(ObjectID object, Selector selector) const {
        return devices.count(object) && (selector == sel::bufferFrameSize || selector == sel::streamConfiguration);
    }
    // The plug-in that answers this call, if one does.
    std::optional<Forward> forwardFor(ObjectID object, Selector selector) const {
        // nullopt sends the caller to answer(). A Forward is returned by value, and its shared_ptr
        // keeps the plug-in loaded while the caller talks to it without `m`.
        auto it = forwards.find(object);
        if (it == forwards.end() || keptByMachine(object, selector)) return std::nullopt;
        return it->second;
    }
    const PlugInEntry* entryFor(const LoadedPlugIn* p) const {
        for (auto& e : plugIns)
            if (e.plugIn.get() == p) return &e;
        return nullptr;
    }
    PlugInEntry* entryFor(const LoadedPlugIn* p) {
        // The object itself is not const here, so the cast merely takes back the const added for
        // the shared lookup.
        return const_cast<PlugInEntry*>(static_cast<const Impl*>(this)->entryFor(p));
    }

    // Object IDs in a plug-in's answer become this machine's; objects it did not publish
    // (controls, boxes) are left out of lists and read as unknown. False when the plug-in is
    // no longer loaded.
    bool translateFromPlugIn(const LoadedPlugIn* p, Selector selector, PropertyValue& value) const {
        const PlugInEntry* e = entryFor(p);
        if (!e) return false;
        auto map = [&](ObjectID inner) {
            auto it = e->toHAL.find(inner);
            return it == e->toHAL.end() ? kUnknownObject : it->second;
        };
        // The property decides, not the value's type: a 32-bit answer may be an object ID or a
        // plain number, such as a transport type, which must stay as it is.
        switch (propertyKind(selector)) {
        case PropertyKind::objectID:
            if (auto* id = std::get_if<std::uint32_t>(&value)) *id = map(*id);
            break;
        case PropertyKind::objectList:
            if (auto* ids = std::get_if<std::vector<ObjectID>>(&value)) {
                std::vector<ObjectID> out;
                for (auto id : *ids)
                    if (ObjectID mine = map(id); mine != kUnknownObject) out.push_back(mine);
                *ids = std::move(out);
            }
            break;
        default: break;
        }
        return true;
    }
    // The other way, for values set on a plug-in's object.
    void translateToPlugIn(Selector selector, PropertyValue& value) const {
        auto map = [&](ObjectID mine) {
            auto it = forwards.find(mine);
            return it == forwards.end() ? AudioObjectID(kUnknownObject) : it->second.inner;
        };
        switch (propertyKind(selector)) {
        case PropertyKind::objectID:
            if (auto* id = std::get_if<std::uint32_t>(&value)) *id = map(*id);
            break;
        case PropertyKind::objectList:
            // The list keeps its length: an ID without a counterpart becomes kUnknownObject
            // instead of being dropped.
            if (auto* ids = std::get_if<std::vector<ObjectID>>(&value))
                for (auto& id : *ids) id = map(id);
            break;
        default: break;
        }
    }

    // Made on first use, under `m` so that two callers cannot make two queues. It is serial and
    // shared by all plug-ins, so their requests run one after another.
    std::shared_ptr<runtime::Executor> hostQueue() {
        std::lock_guard g(m);
        if (!hostQueue_) hostQueue_ = runtime::makeSerialQueue("platform.audio.plugin-host");
        return hostQueue_;
    }

    // ---- plug-ins: loading and unloading ----

    // A plug-in's answer with its object IDs made this machine's.
    std::expected<PropertyValue, Status> readForwarded(const Forward& f, const PropertyAddress& a,
                                                       const PropertyValue* qualifier) {
        // The plug-in is asked without `m`, since it may call its host while answering, and the
        // host's callbacks take `m`. A plug-in unloaded in the meantime is noticed by the
        // translation and reads as badObject.
        auto v = f.plugIn->propertyData(f.inner, a, qualifier);
        if (!v) return v;
        std::lock_guard g(m);
        if (!translateFromPlugIn(f.plugIn.get(), a.selector, *v)) return std::unexpected(status::badObject);
        return v;
    }
    bool isPlugInDevice(ObjectID device) const {
        std::lock_guard g(m);
        auto it = devices.find(device);
        return it != devices.end() && it->second.fromPlugIn;
    }

    static LoadedPlugIn::Host hostFor(std::weak_ptr<Impl> weak, std::string identifier);
    PlugInLoadResult loadBundle(const std::filesystem::path& folder, std::weak_ptr<Impl> self);
    void unloadPlugIns();

    // ---- plug-ins: what they ask of the host ----

    void plugInPropertiesChanged(const LoadedPlugIn& p, AudioObjectID inner, std::span<const PropertyAddress> changed);
    void performConfigurationChange(const std::weak_ptr<LoadedPlugIn>& plugIn, AudioObjectID innerDevice,
                                    std::uint64_t action, void* info);
    // Reads the device's rate and formats from its plug-in, updates the IO side and, when
    // `before` is given, tells listeners what differs from it.
    void syncDevice(const std::shared_ptr<LoadedPlugIn>& plugIn, ObjectID device, std::optional<DeviceState> before);
    DeviceState readState(const LoadedPlugIn& p, ObjectID device);
};

namespace {

// nullopt stands for a failed read as well as for an answer of another type, so value_or() in the
// callers covers both.
std::optional<std::uint32_t> readU32(const LoadedPlugIn& p, AudioObjectID object, Selector selector,
                                     Scope sc = scope::global) {
    auto v = p.propertyData(object, {selector, sc, element::main}, nullptr);
    if (!v) return std::nullopt;
    if (auto* x = std::get_if<std::uint32_t>(&*v)) return *x;
    return std::nullopt;
}

// A null text counts as no answer, like an error or another type.
std::optional<std::string> readString(const LoadedPlugIn& p, AudioObjectID object, Selector selector) {
    auto v = p.propertyData(object, global(selector), nullptr);
    if (!v) return std::nullopt;
    if (auto* t = std::get_if<Text>(&*v); t && *t) return **t;
    return std::nullopt;
}

// Reads what publishing a plug-in's device takes. The error names the device and what is wrong.
std::expected<PlugInDevice, std::string> readPlugInDevice(const LoadedPlugIn& p, AudioObjectID inner) {
    std::string label = "object " + std::to_string(inner);
    // An empty optional is unequal to the class ID, so an object that does not answer is refused
    // here too.
    if (readU32(p, inner, sel::objectClass) != classID::device) return std::unexpected(label + " is not a device");
    PlugInDevice d;
    d.inner = inner;
    d.spec.uid = readString(p, inner, sel::deviceUID);
    if (!d.spec.uid || d.spec.uid->empty()) return std::unexpected("device " + std::to_string(inner) + " has no UID");
    label = "device " + *d.spec.uid;
    // What is missing from here to the aliveness gets a default or stays absent; a device is
    // refused over its class, UID, rate and streams.
    d.spec.name = readString(p, inner, sel::name);
    d.spec.manufacturer = readString(p, inner, sel::manufacturer).value_or("");
    d.spec.modelUID = readString(p, inner, sel::modelUID);
    d.spec.transport = readU32(p, inner, sel::transportType).value_or(transport::unknown);
    d.spec.hidden = readU32(p, inner, sel::isHidden).value_or(0) != 0;
    d.spec.alive = readU32(p, inner, sel::isAlive).value_or(1) != 0;

    auto rate = p.propertyData(inner, global(sel::nominalSampleRate), nullptr);
    const double* r = rate ? std::get_if<double>(&*rate) : nullptr;
    if (!r || !std::isfinite(*r) || *r <= 0) return std::unexpected(label + ": no usable nominal sample rate");
    d.spec.nominalRate = *r;
    d.spec.availableRates.clear();
    // The lower end of each range is what is kept: 44100 to 96000 is listed as 44100. Without any
    // usable range the current rate becomes the single entry.
    if (auto ranges = p.propertyData(inner, global(sel::availableNominalSampleRates), nullptr); ranges)
        if (auto* list = std::get_if<std::vector<RateRange>>(&*ranges))
            for (auto& range : *list) d.spec.availableRates.push_back(range.minimum);
    if (d.spec.availableRates.empty()) d.spec.availableRates = {*r};

    // A plug-in that does not say is taken to allow every default.
    d.canBeDefault[0] = readU32(p, inner, sel::canBeDefaultDevice, scope::input).value_or(1) != 0;
    d.canBeDefault[1] = readU32(p, inner, sel::canBeDefaultDevice, scope::output).value_or(1) != 0;
    d.canBeDefault[2] = readU32(p, inner, sel::canBeDefaultSystemDevice, scope::output).value_or(1) != 0;

    // Every stream, sorted by its own direction: a plug-in need not filter the list by scope.
    auto listed = p.propertyData(inner, global(sel::streams), nullptr);
    auto* streamIDs = listed ? std::get_if<std::vector<ObjectID>>(&*listed) : nullptr;
    if (!streamIDs) return std::unexpected(label + ": lists no streams");
    // One stream without a direction or with a format this machine cannot carry fails the whole
    // device; loadBundle() then lists it as skipped and goes on with the next.
    for (AudioObjectID stream : *streamIDs) {
        const std::string what = label + ", stream " + std::to_string(stream);
        auto direction = readU32(p, stream, sel::streamDirection);
        if (!direction) return std::unexpected(what + ": no direction");
        auto format = p.propertyData(stream, global(sel::virtualFormat), nullptr);
        auto* f = format ? std::get_if<StreamFormat>(&*format) : nullptr;
        if (!f) return std::unexpected(what + ": no format");
        auto spec = streamSpecOf(*f);
        if (!spec) return std::unexpected(what + ": " + spec.error());
        // Direction 1 is input, any other value output. Spec and ID are pushed side by side so
        // that the lists stay parallel.
        bool input = *direction == 1;
        (input ? d.spec.input : d.spec.output).push_back(*spec);
        (input ? d.inputStreams : d.outputStreams).push_back(stream);
    }
    return d;
}

} // namespace

// Builds the callbacks a plug-in gets to reach the machine. They hold Impl weakly, because Impl
// owns the plug-ins and a strong reference would close a cycle; once the machine is gone they do
// nothing or answer nullopt.
LoadedPlugIn::Host SimulatedAudioHardware::Impl::hostFor(std::weak_ptr<Impl> weak, std::string identifier) {
    LoadedPlugIn::Host host;
    host.propertiesChanged = [weak](LoadedPlugIn& p, AudioObjectID object, std::span<const PropertyAddress> changed) {
        if (auto self = weak.lock()) self->plugInPropertiesChanged(p, object, changed);
    };
    host.requestConfigurationChange = [weak](LoadedPlugIn& p, AudioObjectID device, std::uint64_t action, void* info) {
        auto self = weak.lock();
        if (!self) return;
        // Performed on the machine's own queue, as the audio service does: never inside the
        // plug-in's call that asked for it.
        self->hostQueue()->post([weak, plugIn = p.weak_from_this(), device, action, info] {
            // The plug-in is held weakly as well, so a waiting request does not keep it loaded;
            // performConfigurationChange() drops the request when the plug-in is gone.
            if (auto self = weak.lock()) self->performConfigurationChange(plugIn, device, action, info);
        });
    };
    // Values are filed under the bundle identifier, so two plug-ins using the same key do not
    // meet.
    host.copyFromStorage = [weak, identifier](const std::string& key) -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        std::lock_guard g(self->storageLock);
        auto& kept = self->storage[identifier];
        auto it = kept.find(key);
        if (it == kept.end()) return std::nullopt;
        return it->second;
    };
    host.writeToStorage = [weak, identifier](const std::string& key, std::string value) {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard g(self->storageLock);
        self->storage[identifier][key] = std::move(value);
    };
    host.deleteFromStorage = [weak, identifier](const std::string& key) {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard g(self->storageLock);
        self->storage[identifier].erase(key);
    };
    return host;
}

// Loads the library and questions its devices without `m`, then publishes the plug-in and its
// devices under a single hold of `m`, so that clients see them appear together. An early return
// carries the reason, and the local pointers let go of the library. The caller holds `reloadLock`.
PlugInLoadResult SimulatedAudioHardware::Impl::loadBundle(const std::filesystem::path& folder,
                                                          std::weak_ptr<Impl> self) {
    PlugInLoadResult result;
    result.bundle = folder.filename().string();
    auto bundle = readPlugInBundle(folder);
    if (!bundle) {
        result.reason = bundle.error();
        return result;
    }
    {
        std::lock_guard g(m);
        // Storage is filed by identifier, so a second bundle with the same one is refused.
        // reloadPlugIns() sorts the paths, so A.driver wins over B.driver.
        for (auto& e : plugIns) {
            if (e.plugIn->bundle().identifier != bundle->identifier) continue;
            result.reason =
                "the bundle identifier " + bundle->identifier + " is already loaded from " + e.plugIn->bundle().name();
            return result;
        }
    }
    // Copied first, because the bundle is moved away in the same call that needs its identifier.
    std::string identifier = bundle->identifier;
    auto loaded = LoadedPlugIn::load(std::move(*bundle), hostFor(std::move(self), identifier));
    if (!loaded) {
        result.reason = loaded.error();
        return result;
    }
    std::shared_ptr<LoadedPlugIn> plugIn = std::move(*loaded);

    auto listed = plugIn->propertyData(kAudioObjectPlugInObject, global(sel::plugInDeviceList), nullptr);
    auto* inners = listed ? std::get_if<std::vector<ObjectID>>(&*listed) : nullptr;
    if (!inners) {
        // An answer of the wrong type carries no error of its own and is reported as
        // badPropertySize.
        result.reason = "the plug-in does not list its devices (status " +
                        statusText(listed ? status::badPropertySize : listed.error()) + ")";
        return result; // unloaded here
    }
    std::vector<PlugInDevice> found;
    for (AudioObjectID inner : *inners) {
        // An unusable device is noted with its reason and does not keep the plug-in's other
        // devices from being published.
        auto d = readPlugInDevice(*plugIn, inner);
        if (d) found.push_back(std::move(*d));
        else result.skippedDevices.push_back(d.error());
    }

    std::vector<Change> changes;
    std::vector<std::shared_ptr<DeviceIO>> ios;
    {
        std::lock_guard g(m);
        PlugInEntry e;
        e.plugIn = plugIn;
        e.objectID = nextID++;
        // `toHAL` and `forwards` are filled as a pair for the plug-in object, each device and each
        // stream; an entry in just one of them would translate IDs one way and lose them the
        // other.
        e.toHAL[kAudioObjectPlugInObject] = e.objectID;
        forwards[e.objectID] = {plugIn, kAudioObjectPlugInObject};
        for (auto& pd : found) {
            // readPlugInDevice() guarantees a UID, so two absent ones are never compared here.
            // Devices published earlier in this loop count too, which catches a plug-in that lists
            // one UID twice.
            bool taken = std::any_of(devices.begin(), devices.end(),
                                     [&](auto& entry) { return entry.second.spec.uid == pd.spec.uid; });
            if (taken) {
                result.skippedDevices.push_back("device " + *pd.spec.uid + ": the UID is already in use");
                continue;
            }
            ObjectID id = nextID++;
            Device d;
            d.id = id;
            d.spec = pd.spec;
            d.alive = pd.spec.alive;
            d.fromPlugIn = true;
            std::copy(std::begin(pd.canBeDefault), std::end(pd.canBeDefault), std::begin(d.canBeDefault));
            d.rate = pd.spec.nominalRate;
            // readPlugInDevice() does not ask for a buffer size, so this starts from DeviceSpec's
            // default, and the machine keeps the value from here on.
            d.frames = std::clamp<std::uint32_t>(pd.spec.bufferFrameSize, 1, 16384);
            for (int pass = 0; pass < 2; ++pass) {
                bool input = pass == 0;
                auto& inner = input ? pd.inputStreams : pd.outputStreams;
                auto& specs = input ? pd.spec.input : pd.spec.output;
                std::uint32_t first = 1;
                // `specs` and `inner` have equal length and order, so index k ties a published
                // stream to the plug-in's own.
                for (std::size_t k = 0; k < specs.size(); ++k) {
                    ObjectID sid = nextID++;
                    streams[sid] = Stream{sid, id, input, specs[k], first};
                    first += specs[k].channels;
                    (input ? d.inputStreams : d.outputStreams).push_back(sid);
                    forwards[sid] = {plugIn, inner[k]};
                    e.toHAL[inner[k]] = sid;
                }
            }
            // The backend talks to the plug-in and therefore gets the plug-in's IDs, not the ones
            // assigned above.
            auto backend = std::make_shared<PlugInIOBackend>(plugIn, pd.inner, pd.inputStreams, pd.outputStreams);
            // The buffers are laid out once, for the formats read above; syncDevice() disables the
            // backend when the plug-in later changes to another layout.
            d.io = std::make_shared<DeviceIO>(buffersOf(pd.spec.input), buffersOf(pd.spec.output), d.rate, d.frames,
                                              pd.spec.recordSeconds, runtime::clock().uptimeNanos(), backend);
            ios.push_back(d.io);
            forwards[id] = {plugIn, pd.inner};
            e.toHAL[pd.inner] = id;
            e.devices.push_back(id);
            e.backends[id] = std::move(backend);
            devices.emplace(id, std::move(d));
            order.push_back(id);
            changes.push_back({kSystemObject, global(sel::devices)});
            claimDefaults(devices.at(id), changes);
            result.devices.push_back(*pd.spec.uid);
        }
        // Until the entry is here entryFor() does not find the plug-in, so property changes it
        // reports while loading are dropped.
        plugIns.push_back(std::move(e));
        changes.push_back({kSystemObject, global(sel::plugInList)});
    }
    // Clocks start after `m` is released and before listeners are told of the devices.
    if (clocking == Clocking::realTime)
        for (auto& io : ios) io->startRealTimeClock();
    notify(changes);
    result.loaded = true;
    return result;
}

// Takes the devices out of the registry first, then ends their IO, then notifies, and lets the
// plug-ins go last. `gone` carries the entries out of the lock, so that no library is unloaded
// while `m` is held or while its IO still runs. The caller holds `reloadLock`.
void SimulatedAudioHardware::Impl::unloadPlugIns() {
    std::vector<Change> changes;
    std::vector<std::pair<ObjectID, std::shared_ptr<DeviceIO>>> ios;
    std::vector<PlugInEntry> gone;
    {
        std::lock_guard g(m);
        if (plugIns.empty()) return;
        for (auto& e : plugIns) {
            // The test matters because removeDeviceLocked() expects a device that exists.
            for (ObjectID id : e.devices)
                if (devices.count(id)) ios.emplace_back(id, removeDeviceLocked(id, changes));
            forwards.erase(e.objectID);
        }
        gone.swap(plugIns);
        changes.push_back({kSystemObject, global(sel::plugInList)});
    }
    for (auto& [id, io] : ios) {
        // Asked before kill() ends the IO, so that listeners learn that a running device has
        // stopped.
        if (io->isRunning()) changes.push_back({id, global(sel::isRunning)});
        io->kill();
    }
    // The IO objects hold the plug-ins' backends, so they are released ahead of the plug-ins
    // themselves.
    ios.clear();
    notify(changes);
    gone.clear(); // the libraries are unloaded here, once nothing of theirs runs
}

// Passes a plug-in's report on to listeners under this machine's IDs and, where a rate or format
// may have changed, queues a sync of the IO side. It does not take `reloadLock` itself: the
// plug-in may call from inside a load or a configuration change, which already holds it.
void SimulatedAudioHardware::Impl::plugInPropertiesChanged(const LoadedPlugIn& p, AudioObjectID inner,
                                                           std::span<const PropertyAddress> changed) {
    std::vector<Change> changes;
    ObjectID device = kUnknownObject;
    std::weak_ptr<LoadedPlugIn> plugIn;
    {
        std::lock_guard g(m);
        const PlugInEntry* e = entryFor(&p);
        if (!e) return; // not published yet, or unloaded
        auto it = e->toHAL.find(inner);
        if (it == e->toHAL.end()) return;
        const ObjectID mine = it->second;
        bool formats = false;
        for (auto& a : changed) {
            changes.push_back({mine, a});
            // A wildcard selector may include the rate or a format, so it counts as a change of
            // them.
            formats = formats || a.selector == sel::nominalSampleRate || a.selector == sel::virtualFormat ||
                      a.selector == sel::physicalFormat || a.selector == kSelectorWildcard;
        }
        if (formats) {
            // A change on a stream leads to its device, as the sync covers a device with all its
            // streams. For the plug-in object itself `device` stays unknown and nothing is queued.
            if (devices.count(mine)) device = mine;
            else if (auto s = streams.find(mine); s != streams.end()) device = s->second.owner;
            plugIn = e->plugIn;
        }
    }
    notify(std::move(changes));
    // The IO side follows a new rate or format on the machine's queue.
    if (device != kUnknownObject)
        hostQueue()->post([weak = weak_from_this(), plugIn, device] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard reload(self->reloadLock);
            // Without an earlier state to compare with, syncDevice() sends no reports; the
            // plug-in's own went out above.
            if (auto p = plugIn.lock()) self->syncDevice(p, device, std::nullopt);
        });
}

// Carries out a change the plug-in asked for, on the host queue: it reads the state, lets the
// plug-in change while the device's IO is held, then compares and reports. `reloadLock` is held
// throughout, so the plug-in cannot be unloaded halfway.
void SimulatedAudioHardware::Impl::performConfigurationChange(const std::weak_ptr<LoadedPlugIn>& weakPlugIn,
                                                              AudioObjectID innerDevice, std::uint64_t action,
                                                              void* info) {
    std::lock_guard reload(reloadLock); // a restart in between drops the request with the plug-in
    auto plugIn = weakPlugIn.lock();
    if (!plugIn) return;
    ObjectID device = kUnknownObject;
    std::shared_ptr<DeviceIO> io;
    {
        std::lock_guard g(m);
        const PlugInEntry* e = entryFor(plugIn.get());
        if (!e) return;
        if (auto it = e->toHAL.find(innerDevice); it != e->toHAL.end() && devices.count(it->second)) {
            device = it->second;
            io = devices.at(device).io;
        }
    }
    if (!io) {
        // A device this machine did not publish: nothing of its IO to hold.
        (void)plugIn->performConfigurationChange(innerDevice, action, info);
        return;
    }
    // Has to be read before the plug-in applies the change, since afterwards it answers with the
    // new values alone.
    DeviceState before = readState(*plugIn, device);
    // The device's IO is held (and the plug-in's stopped and started again) around the change.
    io->reconfigure([&] { (void)plugIn->performConfigurationChange(innerDevice, action, info); });
    syncDevice(plugIn, device, std::move(before));
}

// Collects the plug-in's IDs under `m` and asks the plug-in without it. The device has to be a
// plug-in's, or forwards.at() would throw; one that is already gone gives an empty state.
DeviceState SimulatedAudioHardware::Impl::readState(const LoadedPlugIn& p, ObjectID device) {
    AudioObjectID innerDevice = 0;
    std::vector<AudioObjectID> innerStreams;
    {
        std::lock_guard g(m);
        auto d = devices.find(device);
        if (d == devices.end()) return {};
        innerDevice = forwards.at(device).inner;
        for (auto* list : {&d->second.inputStreams, &d->second.outputStreams})
            for (ObjectID sid : *list) innerStreams.push_back(forwards.at(sid).inner);
    }
    DeviceState state;
    if (auto r = p.propertyData(innerDevice, global(sel::nominalSampleRate), nullptr); r)
        if (auto* rate = std::get_if<double>(&*r)) state.rate = *rate;
    for (AudioObjectID stream : innerStreams) {
        auto f = p.propertyData(stream, global(sel::virtualFormat), nullptr);
        auto* format = f ? std::get_if<StreamFormat>(&*f) : nullptr;
        // A failed read still takes its place, so index k means the same stream in the states
        // before and after.
        state.formats.push_back(format ? std::optional(*format) : std::nullopt);
    }
    return state;
}

void SimulatedAudioHardware::Impl::syncDevice(const std::shared_ptr<LoadedPlugIn>& plugIn, ObjectID device,
                                              std::optional<DeviceState> before) {
    // Read before `m` is taken, because it calls the plug-in and locks `m` itself.
    DeviceState now = readState(*plugIn, device);
    std::vector<Change> changes;
    std::shared_ptr<DeviceIO> io;
    std::shared_ptr<PlugInIOBackend> backend;
    bool layoutChanged = false;
    {
        std::lock_guard g(m);
        PlugInEntry* e = entryFor(plugIn.get());
        auto d = devices.find(device);
        // The device or plug-in may have gone while the plug-in was being asked.
        if (!e || d == devices.end()) return;
        io = d->second.io;
        if (auto b = e->backends.find(device); b != e->backends.end()) backend = b->second;
        if (now.rate) d->second.rate = *now.rate;
        // Inputs, then outputs, the order readState() uses, so index k names the same stream in
        // `ids` and in the formats.
        std::vector<ObjectID> ids = d->second.inputStreams;
        ids.insert(ids.end(), d->second.outputStreams.begin(), d->second.outputStreams.end());
        for (std::size_t k = 0; k < ids.size() && k < now.formats.size(); ++k) {
            if (!now.formats[k]) continue;
            auto spec = streamSpecOf(*now.formats[k]);
            // Compared with the spec from publication. A new rate alone leaves it equal, as
            // streamSpecOf() takes just channels and sample type from the format; a format it
            // refuses counts as a change.
            if (!spec || *spec != streams.at(ids[k]).spec) layoutChanged = true;
        }
        if (before) {
            if (before->rate != now.rate) changes.push_back({device, global(sel::nominalSampleRate)});
            for (std::size_t k = 0; k < ids.size() && k < now.formats.size() && k < before->formats.size(); ++k) {
                // Physical and virtual format are reported together, although the virtual one
                // alone is compared.
                if (before->formats[k] == now.formats[k]) continue;
                changes.push_back({ids[k], global(sel::virtualFormat)});
                changes.push_back({ids[k], global(sel::physicalFormat)});
            }
        }
    }
    // Passed on after `m` is released, and before listeners hear of the new rate.
    if (io && now.rate) io->setSampleRate(*now.rate);
    // Buffers sized for the published layout must not meet a plug-in that now writes another.
    if (backend && layoutChanged) backend->disable();
    notify(std::move(changes));
}

SimulatedAudioHardware::SimulatedAudioHardware(Clocking clocking) : impl_(std::make_shared<Impl>(clocking)) {
    // Weak because Impl owns the ProcessAudio that stores this callback.
    std::weak_ptr<Impl> weak = impl_;
    // The callback locks `m`, so ProcessAudio must not use it inside a call made while `m` is
    // held, such as answer(). An unknown device leaves the view's default rate.
    impl_->procAudio->machineView = [weak](ObjectID device) {
        ProcessAudio::MachineView view;
        auto self = weak.lock();
        if (!self) return view;
        std::lock_guard g(self->m);
        view.defaultOutput = self->defaultOut;
        if (auto it = self->devices.find(device); it != self->devices.end()) view.rate = it->second.rate;
        return view;
    };
}

// Empties the registry under `m`, then ends the IO, then releases the plug-ins, in the order
// unloadPlugIns() uses, but without telling listeners. Queued work that still gets hold of Impl
// finds no devices or plug-ins.
SimulatedAudioHardware::~SimulatedAudioHardware() {
    std::vector<std::shared_ptr<DeviceIO>> ios;
    std::vector<PlugInEntry> plugIns;
    {
        std::lock_guard g(impl_->m);
        for (auto& [id, d] : impl_->devices) ios.push_back(d.io);
        impl_->devices.clear();
        impl_->forwards.clear();
        plugIns.swap(impl_->plugIns);
    }
    for (auto& io : ios) io->kill();
    ios.clear();
    plugIns.clear(); // unloads the plug-ins once their devices' IO is gone
}

// ---- properties ----

bool SimulatedAudioHardware::hasProperty(ObjectID object, const PropertyAddress& address) {
    std::optional<Forward> fwd;
    {
        std::lock_guard g(impl_->m);
        fwd = impl_->forwardFor(object, address.selector);
        if (!fwd) {
            // Answered under the same hold of `m` as the lookup, so the object cannot vanish in
            // between.
            auto v = impl_->answer(object, address, nullptr);
            // The UID translation needs a qualifier to answer; it exists all the same.
            return v.has_value() || (object == kSystemObject && address.selector == sel::translateUIDToDevice);
        }
    }
    // A selector without a known kind of value could not be carried in a PropertyValue, so the
    // plug-in is not asked about it.
    return propertyKind(address.selector) != PropertyKind::none && fwd->plugIn->hasProperty(fwd->inner, address);
}

std::expected<bool, Status> SimulatedAudioHardware::isPropertySettable(ObjectID object,
                                                                       const PropertyAddress& address) {
    std::optional<Forward> fwd;
    {
        std::lock_guard g(impl_->m);
        fwd = impl_->forwardFor(object, address.selector);
    }
    // For its own objects the plug-in decides, and it is called with `m` released.
    if (fwd) {
        if (propertyKind(address.selector) == PropertyKind::none) return std::unexpected(status::unknownProperty);
        return fwd->plugIn->isPropertySettable(fwd->inner, address);
    }
    std::lock_guard g(impl_->m);
    auto v = impl_->answer(object, address, nullptr);
    if (!v && v.error() == status::badObject) return std::unexpected(v.error());
    // Translating a UID gives no answer without a qualifier, yet the property exists; it passes
    // here and settable() reports it as read-only.
    if (!v && !(object == kSystemObject && address.selector == sel::translateUIDToDevice))
        return std::unexpected(v.error());
    return impl_->settable(object, address);
}

std::expected<std::uint32_t, Status> SimulatedAudioHardware::propertyDataSize(ObjectID object,
                                                                              const PropertyAddress& address,
                                                                              const PropertyValue* qualifier) {
    // Called ahead of the fault check and the lookup, so whatever the hook changes already counts
    // for this read.
    impl_->notifyRead(object, address);
    std::optional<Forward> fwd;
    {
        std::lock_guard g(impl_->m);
        // Checked before forwarding, so a fault also works on a plug-in's object, and the plug-in
        // does not see the failed call.
        if (auto f = impl_->faultFor(object, &address, op::size)) return std::unexpected(*f);
        fwd = impl_->forwardFor(object, address.selector);
        if (!fwd) {
            // The answer is a 32-bit object ID, so its size is known even without the qualifier.
            if (object == kSystemObject && address.selector == sel::translateUIDToDevice) return 4u;
            auto v = impl_->answer(object, address, qualifier);
            if (!v) return std::unexpected(v.error());
            return dataSize(*v);
        }
    }
    switch (propertyKind(address.selector)) {
    case PropertyKind::none: return std::unexpected(status::unknownProperty);
    case PropertyKind::objectList: {
        // Objects this machine did not publish are left out, so the size is of what remains.
        auto v = impl_->readForwarded(*fwd, address, qualifier);
        if (!v) return std::unexpected(v.error());
        return dataSize(*v);
    }
    // Translation does not change the size of the other kinds: an object ID stays four bytes
    // whichever side numbered it.
    default: return fwd->plugIn->propertyDataSize(fwd->inner, address, qualifier);
    }
}

std::expected<PropertyValue, Status>
SimulatedAudioHardware::propertyData(ObjectID object, const PropertyAddress& address, const PropertyValue* qualifier) {
    impl_->notifyRead(object, address);
    std::optional<Forward> fwd;
    {
        std::lock_guard g(impl_->m);
        if (auto f = impl_->faultFor(object, &address, op::read)) return std::unexpected(*f);
        fwd = impl_->forwardFor(object, address.selector);
        if (!fwd) return impl_->answer(object, address, qualifier);
    }
    // The lock is released by now; `fwd` keeps the plug-in loaded for the length of the call.
    return impl_->readForwarded(*fwd, address, qualifier);
}

// A plug-in's object is handed to its plug-in. For the machine's own, the checks run in a fixed
// order (fault, existence, settable, type, value) and nothing changes until they pass. Setting the
// value that is already there succeeds without telling listeners.
Status SimulatedAudioHardware::setPropertyData(ObjectID object, const PropertyAddress& address,
                                               const PropertyValue& value) {
    {
        // A plug-in's object: the plug-in decides. A rate it accepts is applied when it asks
        // for the configuration change, on the machine's queue.
        std::optional<Forward> fwd;
        // A copy, because object IDs in it are rewritten for the plug-in while the caller's value
        // is const.
        PropertyValue translated = value;
        {
            std::lock_guard g(impl_->m);
            fwd = impl_->forwardFor(object, address.selector);
            if (fwd) {
                // Looked up here for forwarded objects only; the machine's own have their check
                // below. Doing both for one call would use up two of a fault's times.
                if (auto f = impl_->faultFor(object, &address, op::write)) return *f;
                impl_->translateToPlugIn(address.selector, translated);
            }
        }
        if (fwd) return fwd->plugIn->setPropertyData(fwd->inner, address, translated);
    }
    std::vector<Change> changes;
    std::shared_ptr<DeviceIO> io;
    Status result = status::ok;
    std::optional<double> newRate;
    std::optional<std::uint32_t> newFrames;
    {
        std::lock_guard g(impl_->m);
        auto& s = *impl_;
        if (auto f = s.faultFor(object, &address, op::write)) return *f;
        // The current answer shows that object and property exist and supplies the type the new
        // value must have.
        auto current = s.answer(object, address, nullptr);
        if (!current) return current.error();
        if (!s.settable(object, address)) return status::illegalOperation;
        if (value.index() != current->index()) return status::badPropertySize;

        if (object == kSystemObject) {
            // std::get cannot throw here: the type matched the current answer, which is a 32-bit
            // ID for each of the defaults.
            ObjectID target = std::get<std::uint32_t>(value);
            auto it = s.devices.find(target);
            if (it == s.devices.end()) return status::badObject;
            if (!it->second.alive || !Impl::canHold(it->second, roleOf(address.selector)))
                return status::illegalOperation;
            // Not null, since settable() lets through the same three selectors that have a slot.
            ObjectID* slot = s.defaultSlot(address.selector);
            if (*slot != target) {
                *slot = target;
                changes.push_back({kSystemObject, global(address.selector)});
            }
        } else {
            Device& d = s.devices.at(object);
            if (address.selector == sel::nominalSampleRate) {
                double rate = std::get<double>(value);
                // The match is exact: with 44100 and 48000 listed, 44100.5 is refused.
                if (std::find(d.spec.availableRates.begin(), d.spec.availableRates.end(), rate) ==
                    d.spec.availableRates.end())
                    return status::unsupportedFormat;
                if (d.rate != rate) {
                    d.rate = rate;
                    newRate = rate;
                    changes.push_back({object, global(sel::nominalSampleRate)});
                }
            } else {
                // settable() admits just two device properties, so this is the buffer size. A
                // plug-in's device arrives here as well, because the machine keeps that size
                // itself.
                std::uint32_t frames = std::get<std::uint32_t>(value);
                // Clients get 16 to 8192 frames, a narrower range than the 1 to 16384 a device may
                // be created with.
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
    // The IO learns of new values after `m` is released but before listeners do, so a listener
    // that reacts meets a device already set.
    if (io && newRate) io->setSampleRate(*newRate);
    if (io && newFrames) io->setFramesPerCycle(*newFrames);
    impl_->notify(changes);
    return result;
}

// ---- listeners ----

std::expected<ListenerID, Status> SimulatedAudioHardware::addPropertyListener(ObjectID object,
                                                                              const PropertyAddress& address,
                                                                              std::shared_ptr<runtime::Executor> queue,
                                                                              PropertyListener listener) {
    if (!queue || !listener) return std::unexpected(status::illegalOperation);
    std::lock_guard g(impl_->m);
    auto& s = *impl_;
    if (auto f = s.faultFor(object, &address, op::listen)) return std::unexpected(*f);
    // `forwards` covers the plug-in objects themselves, which are neither devices nor streams.
    // Whether the object has the property is not checked.
    if (object != kSystemObject && !s.devices.count(object) && !s.streams.count(object) && !s.forwards.count(object) &&
        !s.procAudio->isProcess(object) && !s.procAudio->isTap(object))
        return std::unexpected(status::badObject);
    auto core = std::make_shared<ListenerCore>();
    core->fn = std::move(listener);
    ListenerID id = s.nextListener++;
    // The entry stays when its object goes away, which is what lets the report of a removed
    // device's isAlive reach its listeners.
    s.listeners.push_back({id, object, address, std::move(queue), std::move(core)});
    return id;
}

// Takes the listener out for good: object, address and ID all have to match the registration, or
// the call fails with illegalOperation.
Status SimulatedAudioHardware::removePropertyListener(ObjectID object, const PropertyAddress& address, ListenerID id) {
    // Declared before the guard, so it is destroyed after the guard has unlocked `m`.
    std::shared_ptr<runtime::Executor> queue; // released outside the lock
    std::lock_guard g(impl_->m);
    auto& ls = impl_->listeners;
    auto it = std::find_if(ls.begin(), ls.end(),
                           [&](const Listener& l) { return l.id == id && l.object == object && l.address == address; });
    if (it == ls.end()) return status::illegalOperation;
    // Deliveries already posted share the core and now skip their call. A call that is running at
    // this moment is not waited for.
    it->core->alive.store(false);
    queue = std::move(it->queue);
    ls.erase(it);
    return status::ok;
}

// Uses the same test as notify(), so it counts the listeners a change at this address would reach,
// not just those registered with an identical one.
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
            // An injected `ok` plays a call that claims success but creates nothing: the caller
            // gets 0, while real IDs start at 1.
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

// Goes through changeRunning() because taking away a running procedure may stop the device, which
// listeners then hear of.
Status SimulatedAudioHardware::destroyIOProc(ObjectID device, IOProcID proc) {
    auto io = impl_->io(device);
    if (!io) return status::badObject;
    return impl_->changeRunning(device, *io, false, [&] { return io->removeProc(proc); });
}

Status SimulatedAudioHardware::startDevice(ObjectID device, IOProcID proc) {
    std::shared_ptr<DeviceIO> io;
    {
        std::lock_guard g(impl_->m);
        if (auto f = impl_->faultFor(device, nullptr, op::startDevice)) return *f;
        auto it = impl_->devices.find(device);
        if (it == impl_->devices.end()) return status::badObject;
        // A device that is known but dead gives badDevice, as opposed to badObject for an unknown
        // one.
        if (!it->second.alive) return status::badDevice;
        io = it->second.io;
    }
    Status s = impl_->changeRunning(device, *io, true, [&] { return io->start(proc); });
    // The hook runs after a successful start, even if the device was already running. It is copied
    // under `m` and called without it, so that it may call back into this object.
    if (s == status::ok) {
        std::function<void(ObjectID)> hook;
        {
            std::lock_guard g(impl_->m);
            hook = impl_->startHook;
        }
        if (hook) hook(device);
    }
    return s;
}

// Unlike a start, this does not ask whether the device is alive, so a client can still stop its
// procedure on a dead one.
Status SimulatedAudioHardware::stopDevice(ObjectID device, IOProcID proc) {
    auto io = impl_->io(device);
    if (!io) return status::badObject;
    return impl_->changeRunning(device, *io, false, [&] { return io->stop(proc); });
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
        // A size of 0 becomes 1, and 100000 becomes 16384.
        d.frames = std::clamp<std::uint32_t>(spec.bufferFrameSize, 1, 16384);
        // Needs the ID and spec set above, since the streams record their owner and copy the
        // specs.
        s.addStreams(d);
        d.io = std::make_shared<DeviceIO>(buffersOf(spec.input), buffersOf(spec.output), d.rate, d.frames,
                                          spec.recordSeconds, runtime::clock().uptimeNanos());
        // Kept for use after the lock; `d` is moved into the map on the next line.
        io = d.io;
        s.devices.emplace(id, std::move(d));
        s.order.push_back(id);
        changes.push_back({kSystemObject, global(sel::devices)});
        // Runs on the device now in the map; the first device that qualifies becomes default
        // without anyone asking.
        s.claimDefaults(s.devices.at(id), changes);
    }
    if (impl_->clocking == Clocking::realTime) io->startRealTimeClock();
    impl_->notify(changes);
    // Takes `m` itself, hence after the block. If processes or aggregates exist already, the new
    // device gets its host procedure here.
    impl_->ensureHosts();
    return id;
}

// Unpublishes the device under `m`, then ends its IO and notifies. False means that nothing was
// changed.
bool SimulatedAudioHardware::removeDevice(ObjectID device) {
    std::vector<Change> changes;
    std::shared_ptr<DeviceIO> io;
    {
        std::lock_guard g(impl_->m);
        auto it = impl_->devices.find(device);
        // A plug-in's devices go with their plug-in and aggregates through
        // destroyAggregateDevice(), which also clears their entry in ProcessAudio.
        if (it == impl_->devices.end() || it->second.fromPlugIn || it->second.tapUIDs) return false;
        io = impl_->removeDeviceLocked(device, changes);
        // Aggregate devices built on it lose their main sub-device: they stay until destroyed,
        // but are dead and never run again.
        for (auto& [id, d] : impl_->devices)
            if (d.aggregateMain == device && d.alive) {
                d.alive = false;
                changes.push_back({id, global(sel::isAlive)});
            }
    }
    // Drops the note that ensureHosts() made; the host procedure itself goes with the IO killed
    // below.
    impl_->procAudio->forgetHost(device);
    // Asked before kill(), after which the earlier state could no longer be told.
    if (io->isRunning()) changes.push_back({device, global(sel::isRunning)});
    io->kill();
    impl_->notify(changes);
    return true;
}

ObjectID SimulatedAudioHardware::deviceID(std::string_view uid) const {
    std::lock_guard g(impl_->m);
    // addDevice() does not compare UIDs, so if two devices share one, the one published first is
    // found.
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

// Switches a default from the machine's side. Unlike setPropertyData() it takes any known device,
// without asking whether it is alive or may hold the role, and the output direction moves the
// system output along.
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
            // Each comparison has to come before its value is overwritten; a default that already
            // had this device is not reported.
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

// Changes the rate from the hardware's side: it is not checked against the available rates, and
// listeners are told even if the rate is the same. A plug-in's device is refused, as its plug-in
// owns the rate.
bool SimulatedAudioHardware::setNominalRate(ObjectID device, double rate) {
    std::shared_ptr<DeviceIO> io;
    {
        std::lock_guard g(impl_->m);
        auto it = impl_->devices.find(device);
        if (it == impl_->devices.end() || it->second.fromPlugIn) return false;
        it->second.rate = rate;
        io = it->second.io;
    }
    io->setSampleRate(rate);
    impl_->notify({{device, global(sel::nominalSampleRate)}});
    return true;
}

bool SimulatedAudioHardware::setAlive(ObjectID device, bool alive) {
    std::shared_ptr<DeviceIO> io;
    {
        std::lock_guard g(impl_->m);
        auto it = impl_->devices.find(device);
        if (it == impl_->devices.end() || it->second.fromPlugIn) return false;
        // Already in that state: true because the device is known, and no report.
        if (it->second.alive == alive) return true;
        it->second.alive = alive;
        io = it->second.io;
    }
    // A device that stopped working runs no more cycles; its procedures stay for a restart.
    if (!alive && io) io->stopAll();
    impl_->notify({{device, global(sel::isAlive)}});
    return true;
}

// ---- plug-ins ----

void SimulatedAudioHardware::setRootFolder(std::filesystem::path root) {
    std::lock_guard g(impl_->m);
    impl_->root = std::move(root);
}

std::filesystem::path SimulatedAudioHardware::plugInFolder() const {
    std::lock_guard g(impl_->m);
    // An empty root means that no plug-in folder exists, and reloadPlugIns() then loads nothing.
    if (impl_->root.empty()) return {};
    return impl_->root / "Library" / "Audio" / "Plug-Ins" / "HAL";
}

// Unloads everything before loading, so bundle identifiers and device UIDs are free again.
// `reloadLock` spans both steps and keeps configuration changes out; `m` stays free, because each
// step takes it by itself.
std::vector<PlugInLoadResult> SimulatedAudioHardware::reloadPlugIns() {
    std::lock_guard reload(impl_->reloadLock);
    impl_->unloadPlugIns();
    std::vector<PlugInLoadResult> report;
    const std::filesystem::path folder = plugInFolder();
    std::vector<std::filesystem::path> bundles;
    std::error_code ec;
    if (!folder.empty()) {
        // The error_code forms do not throw for an unreadable folder: a missing one ends the loop
        // at once and counts as holding no plug-ins.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".driver") bundles.push_back(it->path());
    }
    // A directory is listed in no particular order; sorting makes the load order, and with it the
    // device order and the winner between duplicates, the same each time.
    std::sort(bundles.begin(), bundles.end());
    for (auto& bundle : bundles) report.push_back(impl_->loadBundle(bundle, impl_));
    std::lock_guard g(impl_->m);
    impl_->report = report;
    return report;
}

std::vector<PlugInLoadResult> SimulatedAudioHardware::plugInReport() const {
    std::lock_guard g(impl_->m);
    return impl_->report;
}

// Leaves the report of the last reload as it is.
void SimulatedAudioHardware::unloadPlugIns() {
    std::lock_guard reload(impl_->reloadLock);
    impl_->unloadPlugIns();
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
    // A plug-in's device takes its input from the plug-in, so a signal is refused for it.
    if (!io || impl_->isPlugInDevice(device)) return false;
    io->setSignal(std::move(signal));
    return true;
}

Status SimulatedAudioHardware::runCycles(ObjectID device, std::uint32_t cycles, std::uint32_t frames) {
    auto io = impl_->io(device);
    if (!io) return status::badObject;
    io->runCycles(cycles, frames);
    return status::ok;
}

// An unknown device gives an empty recording with 0 channels, whose frames() is 0.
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

// ---- processes, taps and aggregate devices ----

ObjectID SimulatedAudioHardware::addProcess(const ProcessSpec& spec) {
    ObjectID id;
    {
        std::lock_guard g(impl_->m);
        // Drawn under `m`, which is released again before ProcessAudio is called.
        id = impl_->nextID++;
    }
    impl_->procAudio->addProcess(id, spec);
    // Sent after the process has been added, so a listener that reads the list finds it there.
    impl_->notify({{kSystemObject, global(sel::processObjectList)}});
    // The first process is what may make host procedures necessary, so devices that exist already
    // get theirs now.
    impl_->ensureHosts();
    return id;
}

bool SimulatedAudioHardware::removeProcess(ObjectID process) {
    if (!impl_->procAudio->removeProcess(process)) return false;
    impl_->notify({{kSystemObject, global(sel::processObjectList)}});
    return true;
}

bool SimulatedAudioHardware::setProcessRunningOutput(ObjectID process, bool running) {
    bool known = false;
    // One call gives two answers: the result says whether listeners need to hear of a change,
    // `known` whether the process exists.
    if (impl_->procAudio->setRunningOutput(process, running, known))
        impl_->notify({{process, global(sel::processIsRunningOutput)}});
    return known;
}

void SimulatedAudioHardware::setCaptureAllowed(bool allowed) { impl_->procAudio->setCaptureAllowed(allowed); }

void SimulatedAudioHardware::setTapConsent(std::function<void()> ask) {
    std::lock_guard g(impl_->m);
    impl_->tapConsent = std::move(ask);
}

bool SimulatedAudioHardware::setProcessSignal(ObjectID process, std::shared_ptr<Signal> signal) {
    return impl_->procAudio->setSignal(process, std::move(signal));
}

std::vector<ObjectID> SimulatedAudioHardware::processObjects() const { return impl_->procAudio->processIDs(); }
std::vector<ObjectID> SimulatedAudioHardware::processTaps() const { return impl_->procAudio->tapIDs(); }
std::vector<ObjectID> SimulatedAudioHardware::aggregateDevices() const { return impl_->procAudio->aggregateIDs(); }

std::optional<TapDescription> SimulatedAudioHardware::tapDescription(ObjectID tap) const {
    return impl_->procAudio->tapDescription(tap);
}

void SimulatedAudioHardware::setStartHook(std::function<void(ObjectID device)> hook) {
    std::lock_guard g(impl_->m);
    impl_->startHook = std::move(hook);
}

// Picks the device the tap listens to and copies what is needed of it under `m`, then has
// ProcessAudio make the tap without `m`. An empty view is passed on when no device fits, which
// leaves the decision to addTap().
std::expected<ObjectID, Status> SimulatedAudioHardware::createProcessTap(const TapDescription& description) {
    std::optional<ProcessAudio::DeviceView> view;
    ObjectID id;
    {
        std::lock_guard g(impl_->m);
        if (auto f = impl_->faultFor(kSystemObject, nullptr, op::createTap)) {
            // An injected `ok` plays a call that reports success without making a tap.
            if (*f == status::ok) return ObjectID(kUnknownObject);
            return std::unexpected(*f);
        }
        auto viewOf = [&](const Device& d) {
            ProcessAudio::DeviceView v;
            v.id = d.id;
            v.uid = d.spec.uid.value_or("");
            v.rate = d.rate;
            v.frames = d.frames;
            v.input = d.spec.input;
            v.output = d.spec.output;
            v.alive = d.alive;
            return v;
        };
        if (description.deviceUID) {
            for (auto did : impl_->order) {
                const Device& d = impl_->devices.at(did);
                // Aggregates are passed over, so a tap cannot be scoped to one.
                if (d.spec.uid == *description.deviceUID && !d.tapUIDs) {
                    view = viewOf(d);
                    break;
                }
            }
        } else if (impl_->defaultOut != kUnknownObject) {
            // A mixdown names no device, so the default output at the time of creation supplies
            // the view.
            view = viewOf(impl_->devices.at(impl_->defaultOut));
        }
        id = impl_->nextID++;
    }
    // A description without an identity gets a random one, so that an aggregate device can still
    // name the tap by UID.
    std::string uid = description.uuid.empty() ? support::UUID::random().string() : description.uuid;
    if (auto r = impl_->procAudio->addTap(id, description, std::move(uid), view); !r) return std::unexpected(r.error());
    std::function<void()> ask;
    {
        std::lock_guard g(impl_->m);
        ask = impl_->tapConsent;
    }
    // Asked once the tap exists and with `m` released, so that the callback may call back into
    // this object. Its absence simply skips the question.
    if (ask) ask();
    return id;
}

Status SimulatedAudioHardware::destroyProcessTap(ObjectID tap) {
    return impl_->procAudio->removeTap(tap) ? status::ok : status::badObject;
}

// Parses the description, finds its taps, then publishes a device with the main device's input
// streams followed by one stream per tap, and with the main device's outputs. Each failure returns
// before anything is registered.
std::expected<ObjectID, Status> SimulatedAudioHardware::createAggregateDevice(const support::JSONValue& description) {
    const support::JSONObject* o = description.object();
    if (!o) return std::unexpected(status::illegalOperation);
    // A missing key and a value that is not a string both read as absent.
    auto text = [&](const support::JSONObject& obj, const char* key) -> std::optional<std::string> {
        const support::JSONValue* v = obj.find(key);
        if (!v || !v->string()) return std::nullopt;
        return *v->string();
    };
    auto uid = text(*o, aggregateKey::uid);
    auto mainUID = text(*o, aggregateKey::mainSubDevice);
    if (!uid || uid->empty()) return std::unexpected(status::illegalOperation);
    // The sub-device list must name the main device; the main one defaults to the first.
    std::vector<std::string> subs;
    if (const support::JSONValue* v = o->find(aggregateKey::subDeviceList); v && v->array())
        for (auto& e : *v->array())
            if (e.object())
                if (auto u = text(*e.object(), aggregateKey::subUID)) subs.push_back(*u);
    if (!mainUID && !subs.empty()) mainUID = subs.front();
    if (!mainUID) return std::unexpected(status::illegalOperation);
    std::vector<std::string> tapUIDs;
    if (const support::JSONValue* v = o->find(aggregateKey::tapList); v && v->array())
        for (auto& e : *v->array())
            if (e.object())
                if (auto u = text(*e.object(), aggregateKey::subUID)) tapUIDs.push_back(*u);

    std::vector<ObjectID> taps;
    std::vector<StreamSpec> tapStreams;
    // The order of the list becomes the order of the tap streams. A single unknown UID fails the
    // whole call. This runs before `m` is taken, as ProcessAudio is asked directly.
    for (auto& t : tapUIDs) {
        auto tap = impl_->procAudio->tapByUID(t);
        if (!tap) return std::unexpected(status::badObject);
        taps.push_back(*tap);
        tapStreams.push_back(*impl_->procAudio->tapStream(*tap));
    }

    std::vector<Change> changes;
    std::shared_ptr<DeviceIO> io;
    ObjectID id;
    ObjectID mainID = kUnknownObject;
    std::size_t mainInputBuffers = 0;
    {
        std::lock_guard g(impl_->m);
        auto& s = *impl_;
        if (auto f = s.faultFor(kSystemObject, nullptr, op::createAggregate)) {
            if (*f == status::ok) return ObjectID(kUnknownObject);
            return std::unexpected(*f);
        }
        for (auto did : s.order) {
            const Device& d = s.devices.at(did);
            // The loop goes on after the main device is found, because the new UID has to differ
            // from that of every device.
            if (d.spec.uid == *uid) return std::unexpected(status::illegalOperation);
            // Takes the first live device with that UID; an aggregate cannot be built on another
            // aggregate.
            if (!mainID && d.spec.uid == *mainUID && !d.tapUIDs && d.alive) mainID = did;
        }
        if (!mainID) return std::unexpected(status::badDevice);
        const Device& main = s.devices.at(mainID);
        DeviceSpec spec;
        spec.uid = *uid;
        spec.name = text(*o, aggregateKey::name).value_or(*uid);
        spec.manufacturer = "Apple Inc.";
        spec.transport = transport::aggregate;
        // The aggregate takes over the main device's current rate and buffer size, and offers that
        // one rate.
        spec.nominalRate = main.rate;
        spec.availableRates = {main.rate};
        spec.bufferFrameSize = main.frames;
        spec.input = main.spec.input;
        spec.input.insert(spec.input.end(), tapStreams.begin(), tapStreams.end());
        spec.output = main.spec.output;
        spec.recordSeconds = 0;
        // Counts buffers rather than streams: a main device with one non-interleaved stereo input
        // gives 2, so the first tap's buffer has index 2.
        for (auto& st : main.spec.input) mainInputBuffers += st.interleaved ? 1 : st.channels;

        id = s.nextID++;
        Device d;
        d.id = id;
        d.spec = spec;
        d.rate = main.rate;
        d.frames = main.frames;
        // Set even when the list is empty, as its presence is what marks a device as an aggregate
        // elsewhere.
        d.tapUIDs = tapUIDs;
        // Lets removeDevice() find the aggregates that depend on the device it takes away.
        d.aggregateMain = mainID;
        s.addStreams(d);
        d.io = std::make_shared<DeviceIO>(buffersOf(spec.input), buffersOf(spec.output), d.rate, d.frames, 0.0,
                                          runtime::clock().uptimeNanos(),
                                          ProcessAudio::makeAggregateBackend(s.procAudio, id));
        io = d.io;
        s.devices.emplace(id, std::move(d));
        s.order.push_back(id);
        // claimDefaults() is not called here, unlike in addDevice(), so creating an aggregate does
        // not fill an empty default.
        changes.push_back({kSystemObject, global(sel::devices)});
    }
    // ProcessAudio gets the IO along with the tap lists and hands it back from removeAggregate(),
    // which is how destroyAggregateDevice() obtains it.
    impl_->procAudio->addAggregate(id, mainID, mainInputBuffers, std::move(taps), std::move(tapStreams), io);
    impl_->notify(changes);
    impl_->ensureHosts();
    return id;
}

Status SimulatedAudioHardware::destroyAggregateDevice(ObjectID device) {
    // Null for an ID that is not an aggregate, so an ordinary device is refused with badObject and
    // left alone.
    auto io = impl_->procAudio->removeAggregate(device);
    if (!io) return status::badObject;
    std::vector<Change> changes;
    {
        std::lock_guard g(impl_->m);
        // removeDeviceLocked() expects an existing device, hence the test. The IO is killed
        // afterwards, without `m`.
        if (impl_->devices.count(device)) impl_->removeDeviceLocked(device, changes);
    }
    io->kill();
    impl_->notify(changes);
    return status::ok;
}

} // namespace platform::audio
