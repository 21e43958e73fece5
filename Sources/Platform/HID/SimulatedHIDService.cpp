/*
 * Keeps a table of pretend HID interfaces and passes reports and plug events between their
 * responders and the client handles and managers. One mutex in the core guards the changing state
 * of interfaces, handles and managers. Work headed for clients is done in two steps: under the
 * mutex the recipients are collected with their executor and current epoch, then, after it is
 * released, tasks are posted that take the mutex again and check the epoch before calling back.
 * Closing or unscheduling raises the epoch, so tasks already posted are dropped. Output reports go
 * the other way, straight from a handle to the responder on the caller's thread.
 */
#include "Platform/HID/SimulatedHIDService.h"

#include "Runtime/Executor.h"

#include <algorithm>

namespace platform::hid {

// Extra properties go in first and the typed fields are written over them. An extra vendor ID is
// therefore replaced by vendorID, while an extra product name survives as long as product is
// unset.
Properties InterfaceSpec::properties() const {
    Properties p = extra;
    p[std::string(kIOHIDVendorIDKey)] = vendorID;
    p[std::string(kIOHIDProductIDKey)] = productID;
    if (product) p[std::string(kIOHIDProductKey)] = *product;
    if (manufacturer) p[std::string(kIOHIDManufacturerKey)] = *manufacturer;
    if (transport) p[std::string(kIOHIDTransportKey)] = *transport;
    if (primaryUsagePage) p[std::string(kIOHIDPrimaryUsagePageKey)] = *primaryUsagePage;
    if (primaryUsage) p[std::string(kIOHIDPrimaryUsageKey)] = *primaryUsage;
    if (serialNumber) p[std::string(kIOHIDSerialNumberKey)] = *serialNumber;
    p[std::string(kIOHIDLocationIDKey)] = locationID;
    p[std::string(kIOHIDMaxInputReportSizeKey)] = maxInputReportSize;
    p[std::string(kIOHIDMaxOutputReportSizeKey)] = maxOutputReportSize;
    return p;
}

namespace {

class Handle;
class Manager;

// The id, spec and properties are filled in before the interface enters the core's map and stay
// unchanged afterwards, which is why handles may read them without the mutex. The other fields
// change later and need it. Handles are held weakly, so a client dropping its handle ends it.
struct Interface {
    std::uint64_t id = 0;
    InterfaceSpec spec;
    Properties properties;
    std::shared_ptr<ReportResponder> responder;
    bool plugged = true;
    IOReturn openResult = kIOReturnSuccess;
    IOReturn outputFailure = kIOReturnSuccess;
    // How many more output reports to refuse with outputFailure; zero means none.
    int outputFailures = 0;
    std::vector<SimulatedHIDService::SentReport> sent;
    std::vector<std::weak_ptr<Handle>> handles;
};

} // namespace

struct SimulatedHIDService::Core {
    mutable std::mutex m;
    // Keyed by an ID that only grows, so walking the map visits interfaces in the order they were
    // plugged in. Keeping unplugged entries lets the sent reports still be read afterwards.
    std::map<std::uint64_t, std::shared_ptr<Interface>> interfaces; // unplugged ones stay, marked
    std::vector<std::weak_ptr<Manager>> managers;
    std::uint64_t nextID = 0x100000A01;

    // The caller must hold the mutex. An unknown ID gives null, but an unplugged interface is
    // still found, so callers that care must check plugged themselves.
    std::shared_ptr<Interface> find(std::uint64_t id) const {
        auto it = interfaces.find(id);
        return it == interfaces.end() ? nullptr : it->second;
    }
};

namespace {

using Core = SimulatedHIDService::Core;

// One client's handle on an interface. Its state is guarded by the core's mutex.
class Handle final : public HIDDevice, public std::enable_shared_from_this<Handle> {
  public:
    Handle(std::shared_ptr<Core> core, std::shared_ptr<Interface> iface)
        : core_(std::move(core)), iface_(std::move(iface)) {}

    // Destroyed without taking the core's mutex: the last owner may go while a delivery holds it.
    ~Handle() override = default;

    std::uint64_t registryEntryID() const override { return iface_->id; }

    // Takes no lock because the properties are fixed once the interface is in the map. They can
    // still be read after unplugging.
    std::optional<PropertyValue> property(std::string_view key) const override {
        auto it = iface_->properties.find(key);
        if (it == iface_->properties.end()) return std::nullopt;
        return it->second;
    }

    // Unplugged is checked before the injected result, so a missing device is reported as
    // kIOReturnNoDevice whatever result was set. A refused open leaves open_ as it was.
    IOReturn open(IOOptionBits) override {
        std::lock_guard lock(core_->m);
        if (!iface_->plugged) return kIOReturnNoDevice;
        if (iface_->openResult != kIOReturnSuccess) return iface_->openResult;
        open_ = true;
        return kIOReturnSuccess;
    }

    IOReturn close(IOOptionBits) override {
        std::lock_guard lock(core_->m);
        if (!open_) return kIOReturnNotOpen;
        open_ = false;
        // Makes reports already on their way stale. A report posted at epoch 0 finds epoch 1 after
        // this close and is dropped, even if the handle has been opened again by then.
        ++epoch_;
        return kIOReturnSuccess;
    }

    // The buffer belongs to the client and must outlive the registration, since deliverInput
    // writes into it. A null callback also forgets the buffer. The epoch is left alone, so a
    // report already on its way goes to whichever callback is registered when it lands.
    void registerInputReportCallback(std::span<std::uint8_t> buffer, InputReportCallback callback) override {
        std::lock_guard lock(core_->m);
        buffer_ = callback ? buffer : std::span<std::uint8_t>{};
        input_ = std::move(callback);
    }

    void registerRemovalCallback(RemovalCallback callback) override {
        std::lock_guard lock(core_->m);
        removal_ = std::move(callback);
    }

    // The executor is held weakly, so the handle does not keep it alive; once it is gone,
    // inputTarget and removalTarget return null. Passing null leaves the handle unscheduled.
    void scheduleWithExecutor(std::shared_ptr<runtime::Executor> executor) override {
        std::lock_guard lock(core_->m);
        executor_ = executor;
        scheduled_ = static_cast<bool>(executor);
    }

    void unscheduleFromExecutor() override {
        std::lock_guard lock(core_->m);
        scheduled_ = false;
        executor_.reset();
        ++epoch_;
    }

    // The checks run in a fixed order, so an injected failure is used up only by a report that is
    // otherwise acceptable: plugged in, open, not empty and within the size limit. With a limit of
    // 20, 20 bytes pass and 21 give kIOReturnBadArgument. Refused reports are neither recorded nor
    // passed to the responder.
    IOReturn setReport(ReportType type, std::uint32_t reportID, std::span<const std::uint8_t> report) override {
        std::shared_ptr<ReportResponder> responder;
        {
            std::lock_guard lock(core_->m);
            if (!iface_->plugged) return kIOReturnNoDevice;
            if (!open_) return kIOReturnNotOpen;
            if (report.empty() || static_cast<std::int64_t>(report.size()) > iface_->spec.maxOutputReportSize)
                return kIOReturnBadArgument;
            if (iface_->outputFailures > 0) {
                --iface_->outputFailures;
                return iface_->outputFailure;
            }
            iface_->sent.push_back({type, reportID, std::vector<std::uint8_t>(report.begin(), report.end())});
            responder = iface_->responder;
        }
        // Called after the mutex is released because a responder may answer at once through its
        // link, and sendInput takes the same non-recursive mutex. It gets the caller's own span,
        // so a responder that needs the bytes after the call must copy them.
        if (responder) responder->outputReport(type, reportID, report);
        return kIOReturnSuccess;
    }

    // ---- delivery, called with the core's mutex held ----

    // The executor to post to when this handle takes input now, else null.
    std::shared_ptr<runtime::Executor> inputTarget() const {
        if (!open_ || !scheduled_ || !input_) return nullptr;
        return executor_.lock();
    }
    std::shared_ptr<runtime::Executor> removalTarget() const {
        if (!open_ || !scheduled_ || !removal_) return nullptr;
        return executor_.lock();
    }
    std::uint64_t epoch() const { return epoch_; }

    // ---- delivery, on the scheduled executor ----

    void deliverInput(std::uint64_t epoch, const std::vector<std::uint8_t>& bytes) {
        std::unique_lock lock(core_->m);
        // Everything is checked again because the handle or interface may have changed between
        // posting and running.
        if (epoch != epoch_ || !open_ || !scheduled_ || !iface_->plugged || !input_ || buffer_.empty()) return;
        // Skips the leading ID byte for stacks that leave it out. Bytes 11 02 00 then arrive as 02
        // 00, with 0x11 still passed as the report ID. The test for empty bytes keeps the
        // subtraction on the next line from wrapping below zero.
        std::size_t skip = iface_->spec.inputReportsWithoutID && !bytes.empty() ? 1 : 0;
        // A report longer than the client's buffer is cut to fit it.
        std::size_t n = std::min(bytes.size() - skip, buffer_.size());
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(skip), n, buffer_.begin());
        std::uint32_t reportID = bytes.empty() ? 0 : bytes[0];
        // Copied so that the call can be made without the mutex. The callback may then close the
        // handle or register another callback, both of which lock it, without deadlock or
        // destroying the function while it runs.
        InputReportCallback callback = input_;
        std::span<const std::uint8_t> report(buffer_.data(), n);
        lock.unlock();
        auto keepAlive = shared_from_this();
        callback(kIOReturnSuccess, ReportType::input, reportID, report);
    }

    // Does not look at plugged, which is already false when this runs. Unscheduling still cancels
    // the notice, through the epoch.
    void deliverRemoval(std::uint64_t epoch) {
        std::unique_lock lock(core_->m);
        if (epoch != epoch_ || !open_ || !removal_) return;
        RemovalCallback callback = removal_;
        lock.unlock();
        auto keepAlive = shared_from_this();
        callback(kIOReturnSuccess);
    }

    bool isOpen() const { return open_; }

  private:
    std::shared_ptr<Core> core_;
    std::shared_ptr<Interface> iface_;
    bool open_ = false;
    bool scheduled_ = false;
    // Counts closes and unschedules. Posted work carries the value it was made with and runs only
    // if the two still match.
    std::uint64_t epoch_ = 0;
    std::span<std::uint8_t> buffer_;
    InputReportCallback input_;
    RemovalCallback removal_;
    std::weak_ptr<runtime::Executor> executor_;
};

// One recipient, noted under the mutex and used after its release. The executor is held strongly
// so it lasts until the post, the handle weakly so that waiting work does not keep a dropped
// handle alive.
struct Target {
    std::weak_ptr<Handle> handle;
    std::shared_ptr<runtime::Executor> executor;
    std::uint64_t epoch = 0;
};

// A new client handle on an interface, tracked so its reports and removal reach it. Called with
// the core's mutex held.
std::shared_ptr<Handle> trackedHandle(const std::shared_ptr<Core>& core, const std::shared_ptr<Interface>& iface) {
    std::erase_if(iface->handles, [](const std::weak_ptr<Handle>& w) { return w.expired(); });
    auto handle = std::make_shared<Handle>(core, iface);
    iface->handles.push_back(handle);
    return handle;
}

// A manager's state is guarded by the core's mutex, as a handle's is.
class Manager final : public HIDManager, public std::enable_shared_from_this<Manager> {
  public:
    explicit Manager(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    // Takes effect for interfaces looked at from now on; ones already plugged in are not looked at
    // again until the manager is closed and opened.
    void setDeviceMatchingMultiple(std::vector<MatchingDictionary> matching) override {
        std::lock_guard lock(core_->m);
        matching_ = std::move(matching);
    }
    void registerDeviceMatchingCallback(DeviceCallback callback) override {
        std::lock_guard lock(core_->m);
        matched_ = std::move(callback);
    }
    void registerDeviceRemovalCallback(DeviceCallback callback) override {
        std::lock_guard lock(core_->m);
        removed_ = std::move(callback);
    }
    void scheduleWithExecutor(std::shared_ptr<runtime::Executor> executor) override {
        std::lock_guard lock(core_->m);
        executor_ = executor;
    }
    void unscheduleFromExecutor() override {
        std::lock_guard lock(core_->m);
        executor_.reset();
        // Notices already posted to the old executor become stale and are dropped in call.
        ++epoch_;
    }

    // Opening tells of every matching interface plugged in now.
    IOReturn open(IOOptionBits) override {
        std::vector<Notice> notices;
        {
            std::lock_guard lock(core_->m);
            if (open_) return kIOReturnSuccess;
            open_ = true;
            ++epoch_;
            for (const auto& [id, iface] : core_->interfaces)
                if (iface->plugged) noteMatchedLocked(iface, notices);
        }
        deliver(std::move(notices));
        return kIOReturnSuccess;
    }

    IOReturn close(IOOptionBits) override {
        std::lock_guard lock(core_->m);
        if (!open_) return kIOReturnNotOpen;
        open_ = false;
        ++epoch_;
        // Forgetting the known interfaces lets the next open tell of them afresh, with new
        // handles.
        known_.clear();
        return kIOReturnSuccess;
    }

    // Carries one notice from the locked step to the posting step. The manager pointer is strong
    // only until deliver turns it into a weak one for the task.
    struct Notice {
        std::shared_ptr<Manager> manager;
        std::shared_ptr<runtime::Executor> executor;
        std::uint64_t epoch = 0;
        std::shared_ptr<Handle> device;
        bool removal = false;
    };

    // ---- called by the service with the core's mutex held ----

    void noteMatchedLocked(const std::shared_ptr<Interface>& iface, std::vector<Notice>& out) {
        if (!open_ || known_.contains(iface->id)) return;
        const bool hit = matching_.empty() ||
                         std::any_of(matching_.begin(), matching_.end(),
                                     [&](const MatchingDictionary& d) { return matches(iface->properties, d); });
        if (!hit) return;
        auto handle = trackedHandle(core_, iface);
        known_[iface->id] = handle;
        if (auto executor = executor_.lock()) out.push_back({shared_from_this(), executor, epoch_, handle, false});
    }

    // Looks only at known_, so a manager hears of a removal only for an interface it had matched.
    // The notice carries the same handle as the matching notice did, which lets a client recognise
    // the device by its pointer.
    void noteRemovedLocked(std::uint64_t id, std::vector<Notice>& out) {
        auto it = known_.find(id);
        if (it == known_.end()) return;
        auto handle = std::move(it->second);
        known_.erase(it);
        if (!open_) return;
        if (auto executor = executor_.lock()) out.push_back({shared_from_this(), executor, epoch_, handle, true});
    }

    // Posts the notices, each as its manager's executor's work (without the core's mutex).
    static void deliver(std::vector<Notice> notices) {
        for (auto& n : notices) {
            auto executor = std::move(n.executor);
            // The task holds the manager weakly, so a manager dropped before it runs is skipped,
            // but the device handle strongly, so it is still there for the callback.
            executor->post([weak = std::weak_ptr<Manager>(n.manager), epoch = n.epoch, device = std::move(n.device),
                            removal = n.removal] {
                if (auto self = weak.lock()) self->call(epoch, device, removal);
            });
        }
    }

  private:
    void call(std::uint64_t epoch, const std::shared_ptr<Handle>& device, bool removal) {
        DeviceCallback callback;
        {
            std::lock_guard lock(core_->m);
            if (epoch != epoch_ || !open_) return;
            // The callback is picked when the task runs, so one registered after the notice was
            // posted is used. It is copied and called outside the lock, leaving it free to call
            // the manager or its devices.
            callback = removal ? removed_ : matched_;
        }
        if (callback) callback(kIOReturnSuccess, device);
    }

    std::shared_ptr<Core> core_;
    std::vector<MatchingDictionary> matching_;
    DeviceCallback matched_, removed_;
    std::weak_ptr<runtime::Executor> executor_;
    bool open_ = false;
    std::uint64_t epoch_ = 0;
    // Strong references: a matched handle lives at least until its interface is unplugged or the
    // manager closes or goes away.
    std::map<std::uint64_t, std::shared_ptr<Handle>> known_; // interfaces it told of, by registry ID
};

// The notices every live manager has for an interface that came or went. Core's mutex held.
template <class Note> std::vector<Manager::Notice> managerNoticesLocked(Core& core, Note note) {
    std::vector<Manager::Notice> notices;
    std::erase_if(core.managers, [](const std::weak_ptr<Manager>& w) { return w.expired(); });
    for (const auto& weak : core.managers)
        if (auto manager = weak.lock()) note(*manager, notices);
    return notices;
}

} // namespace

// A default-made link has no service and so counts as unplugged. The link holds the service
// weakly, so a responder that stores one does not keep the service alive.
bool InterfaceLink::isPlugged() const {
    auto service = service_.lock();
    return service && service->isPlugged(id_);
}

void InterfaceLink::sendInput(std::vector<std::uint8_t> report, runtime::Duration delay) const {
    if (auto service = service_.lock()) service->sendInput(id_, std::move(report), delay);
}

void InterfaceLink::unplug() const {
    if (auto service = service_.lock()) service->unplug(id_);
}

SimulatedHIDService::SimulatedHIDService() : core_(std::make_shared<Core>()) {}
SimulatedHIDService::~SimulatedHIDService() = default;

std::shared_ptr<SimulatedHIDService> SimulatedHIDService::make() {
    // Uses new because the constructor is private and make_shared could not reach it. The shared
    // owner is needed by plug, which hands out weak_from_this.
    return std::shared_ptr<SimulatedHIDService>(new SimulatedHIDService());
}

// Makes a new handle for each match on every call, so two scans give handles that are opened,
// closed and scheduled separately.
std::vector<std::shared_ptr<HIDDevice>>
SimulatedHIDService::copyDevices(const std::vector<MatchingDictionary>& matching) {
    std::lock_guard lock(core_->m);
    std::vector<std::shared_ptr<HIDDevice>> found;
    for (const auto& [id, iface] : core_->interfaces) {
        if (!iface->plugged) continue;
        bool hit = matching.empty() || std::any_of(matching.begin(), matching.end(), [&](const MatchingDictionary& d) {
                       return matches(iface->properties, d);
                   });
        if (!hit) continue;
        // Handles the clients have dropped go now (trackedHandle), or a scan every few seconds
        // of an interface that never sends anything would leave one more behind each time.
        found.push_back(trackedHandle(core_, iface));
    }
    return found;
}

std::shared_ptr<HIDManager> SimulatedHIDService::createManager() {
    auto manager = std::make_shared<Manager>(core_);
    std::lock_guard lock(core_->m);
    core_->managers.push_back(manager);
    return manager;
}

std::uint64_t SimulatedHIDService::plug(InterfaceSpec spec, std::shared_ptr<ReportResponder> responder) {
    std::uint64_t id;
    std::vector<Manager::Notice> notices;
    {
        std::lock_guard lock(core_->m);
        auto iface = std::make_shared<Interface>();
        id = iface->id = core_->nextID++;
        // Must come before the next line, which moves the spec away.
        iface->properties = spec.properties();
        iface->spec = std::move(spec);
        iface->responder = responder;
        core_->interfaces[id] = iface;
        notices = managerNoticesLocked(*core_, [&](Manager& m, auto& out) { m.noteMatchedLocked(iface, out); });
    }
    // Attached outside the mutex, so the responder may use its link at once, and before the
    // managers' notices are posted, so it has its link by the time a client reacts to one.
    if (responder) responder->attach(InterfaceLink(weak_from_this(), id));
    Manager::deliver(std::move(notices));
    return id;
}

// Marks the interface under the mutex first, so input still on its way is dropped when it lands.
// Removal tasks for the handles are posted next, then the managers' notices, and the responder is
// detached last. A second call returns early, so detach runs once per plug.
void SimulatedHIDService::unplug(std::uint64_t id) {
    std::vector<Target> targets;
    std::vector<Manager::Notice> notices;
    std::shared_ptr<ReportResponder> responder;
    {
        std::lock_guard lock(core_->m);
        auto iface = core_->find(id);
        if (!iface || !iface->plugged) return;
        iface->plugged = false;
        responder = iface->responder;
        for (const auto& weak : iface->handles)
            if (auto h = weak.lock())
                if (auto executor = h->removalTarget()) targets.push_back({h, executor, h->epoch()});
        notices = managerNoticesLocked(*core_, [&](Manager& m, auto& out) { m.noteRemovedLocked(id, out); });
    }
    for (auto& t : targets)
        t.executor->post([handle = t.handle, epoch = t.epoch] {
            if (auto h = handle.lock()) h->deliverRemoval(epoch);
        });
    Manager::deliver(std::move(notices));
    if (responder) responder->detach();
}

bool SimulatedHIDService::isPlugged(std::uint64_t id) const {
    std::lock_guard lock(core_->m);
    auto iface = core_->find(id);
    return iface && iface->plugged;
}

std::vector<std::uint64_t> SimulatedHIDService::pluggedIDs() const {
    std::lock_guard lock(core_->m);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, iface] : core_->interfaces)
        if (iface->plugged) ids.push_back(id);
    return ids;
}

// Recipients are fixed when the report is sent, not when the delay ends: a handle opened during
// the delay does not get it, and one closed meanwhile is filtered out by deliverInput.
void SimulatedHIDService::sendInput(std::uint64_t id, std::vector<std::uint8_t> report, runtime::Duration delay) {
    std::vector<Target> targets;
    {
        std::lock_guard lock(core_->m);
        auto iface = core_->find(id);
        if (!iface || !iface->plugged) return;
        std::erase_if(iface->handles, [](const std::weak_ptr<Handle>& w) { return w.expired(); });
        for (const auto& weak : iface->handles)
            if (auto h = weak.lock())
                if (auto executor = h->inputTarget()) targets.push_back({h, executor, h->epoch()});
    }
    if (targets.empty()) return;
    // One read-only copy of the bytes serves all the recipients and lasts until the final task is
    // done.
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(report));
    for (auto& t : targets)
        t.executor->postAfter(delay, [handle = t.handle, epoch = t.epoch, shared] {
            if (auto h = handle.lock()) h->deliverInput(epoch, *shared);
        });
}

void SimulatedHIDService::setOpenResult(std::uint64_t id, IOReturn result) {
    std::lock_guard lock(core_->m);
    if (auto iface = core_->find(id)) iface->openResult = result;
}

void SimulatedHIDService::failOutputReports(std::uint64_t id, IOReturn result, int count) {
    std::lock_guard lock(core_->m);
    if (auto iface = core_->find(id)) {
        iface->outputFailure = result;
        // Replaces any count still left rather than adding to it. A count of zero or below ends
        // the refusals.
        iface->outputFailures = std::max(0, count);
    }
}

std::vector<SimulatedHIDService::SentReport> SimulatedHIDService::sentReports(std::uint64_t id) const {
    std::lock_guard lock(core_->m);
    auto iface = core_->find(id);
    return iface ? iface->sent : std::vector<SentReport>{};
}

void SimulatedHIDService::clearSentReports(std::uint64_t id) {
    std::lock_guard lock(core_->m);
    if (auto iface = core_->find(id)) iface->sent.clear();
}

// Counts records without clearing out expired ones, so the number shows what really remains in the
// list.
std::size_t SimulatedHIDService::trackedHandleCount(std::uint64_t id) const {
    std::lock_guard lock(core_->m);
    auto iface = core_->find(id);
    return iface ? iface->handles.size() : 0;
}

// Unplugging does not close handles, so one still counts until its client closes or drops it.
int SimulatedHIDService::openCount(std::uint64_t id) const {
    std::lock_guard lock(core_->m);
    auto iface = core_->find(id);
    if (!iface) return 0;
    int n = 0;
    for (const auto& weak : iface->handles)
        if (auto h = weak.lock())
            if (h->isOpen()) ++n;
    return n;
}

} // namespace platform::hid
