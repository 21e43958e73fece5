/*
 * Simulates a Mac's displays: a list of online displays is the source, and from it comes a
 * registry tree that platform calls walk through numbered handles. Connecting or disconnecting a
 * display changes the list and rebuilds the tree under one lock, then runs the callbacks with that
 * lock released. A DDC/CI call goes from a registry entry to a service handle to the display's
 * simulated monitor, whose settings can be kept in a JSON file across runs. One world at a time is
 * installed for the C entry points.
 */
#include "Platform/Displays/SimulatedDisplays.h"

#include "Platform/Displays/DisplayServiceC.h"
#include "Runtime/Runtime.h"
#include "Support/Coding.h"
#include "Support/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>
#include <unordered_map>
#include <variant>

namespace platform::displays {

namespace {

// Declared ahead because a Dictionary holds Values while a Value points to a Dictionary.
struct Value;
using Dictionary = std::map<std::string, Value, std::less<>>;

// A registry property: a text, a number or a dictionary of further values.
struct Value {
    int kind = DS_VALUE_NONE;
    std::string text;
    std::int64_t number = 0;
    // Shared and immutable, so copying a Value into a handle does not copy the nested dictionary,
    // and the copy outlives the registry entry it came from.
    std::shared_ptr<const Dictionary> dictionary;

    static Value string(std::string s) { return Value{DS_VALUE_STRING, std::move(s), 0, nullptr}; }
    static Value dict(Dictionary d) {
        return Value{DS_VALUE_DICTIONARY, {}, 0, std::make_shared<const Dictionary>(std::move(d))};
    }
};

constexpr std::uint64_t kRootID = 0x100;
// Spaces displays 16 IDs apart so that the four entries of one display fit: display 2 gets 0x10020
// for its framebuffer and 0x10021 to 0x10023 for panel, service and proxy. The lowest result,
// 0x10000, stays clear of the root's ID.
std::uint64_t framebufferID(std::uint32_t displayID) { return 0x10000 + std::uint64_t{displayID} * 16; }

// How many deliveries this thread is inside. Nonzero means the thread already holds delivering_
// shared, so waiting for it exclusively would deadlock.
thread_local int tDeliveryDepth = 0;

} // namespace

// One node of the registry tree. Parents own their children; handles share ownership too, so an
// entry a caller still holds survives a rebuild of the tree.
struct SimulatedDisplays::Entry {
    std::uint64_t id = 0;
    bool idReadable = true;
    std::string name;
    std::vector<std::string> classes;
    Dictionary properties;
    std::vector<std::shared_ptr<Entry>> children;
    // Weak, since a strong pointer back up would form a cycle and keep old trees alive.
    std::weak_ptr<Entry> parent;
    std::string path;
    // Stays 0 on the root and on the service entries above the proxies.
    std::uint32_t displayID = 0;
    bool isProxy = false;
    bool avServiceWorks = true;
};

namespace {
using EntryPtr = std::shared_ptr<SimulatedDisplays::Entry>;
// A snapshot of the entries to visit, taken when the iterator is made, so a rebuild meanwhile
// neither disturbs nor updates a running iteration.
struct Iterator {
    std::vector<EntryPtr> order;
    std::size_t next = 0;
};
// Refers weakly to the monitor found at creation, so the handle does not keep an unplugged monitor
// alive.
struct Service {
    std::uint32_t displayID = 0;
    std::weak_ptr<SimulatedMonitor> monitor;
};
using Object = std::variant<EntryPtr, Iterator, Service, Value>;

// Appends the entries below e, a parent before its children, and leaves out e itself. Callers that
// want the start included add it first, as entryFromPath does.
void collect(const EntryPtr& e, bool recursive, std::vector<EntryPtr>& out) {
    for (const auto& c : e->children) {
        out.push_back(c);
        if (recursive) collect(c, true, out);
    }
}

// Looks at the entry's own properties first, then depth first through its children. It matches
// top-level property names and does not look inside dictionaries: "EDID UUID" is found from the
// framebuffer through its panel, "ProductName" is not. The pointer is good as long as the entry
// that holds the value.
const Value* searchIn(const SimulatedDisplays::Entry& e, std::string_view key, bool recursive) {
    if (auto it = e.properties.find(key); it != e.properties.end()) return &it->second;
    if (!recursive) return nullptr;
    for (const auto& c : e.children)
        if (const Value* v = searchIn(*c, key, true)) return v;
    return nullptr;
}
} // namespace

// Maps handle numbers to the objects they keep alive. Numbers start at 1 because 0 means none, and
// they are not reused, so a released handle does not come to name something else. The owner's
// lock_ must be held around its use.
struct SimulatedDisplays::Handles {
    std::uint64_t next = 1;
    std::unordered_map<std::uint64_t, Object> objects;

    std::uint64_t add(Object o) {
        const std::uint64_t h = next++;
        objects.emplace(h, std::move(o));
        return h;
    }
    // Gives null both for an unknown handle and for one of another kind, so passing a value where
    // an entry is expected fails like a stale handle.
    template <class T> T* get(std::uint64_t h) {
        auto it = objects.find(h);
        return it == objects.end() ? nullptr : std::get_if<T>(&it->second);
    }
};

// ---- Settings the monitors keep across runs

namespace {

struct KeptSetting {
    std::uint8_t code = 0;
    std::uint16_t value = 0;
};
struct KeptMonitor {
    std::string display; // the display's UUID
    std::vector<KeptSetting> settings;
};
// The file's shape, for example {"monitors": [{"display": "<UUID>", "settings": [{"code": 16,
// "value": 70}]}]}.
struct KeptMonitors {
    std::vector<KeptMonitor> monitors;
};

} // namespace
} // namespace platform::displays

template <> struct support::Record<platform::displays::KeptSetting> {
    using T = platform::displays::KeptSetting;
    static constexpr auto fields = std::make_tuple(required("code", &T::code), required("value", &T::value));
};
template <> struct support::Record<platform::displays::KeptMonitor> {
    using T = platform::displays::KeptMonitor;
    // A monitor without settings still decodes, whereas one without its UUID fails the whole file,
    // which load then sets aside.
    static constexpr auto fields =
        std::make_tuple(required("display", &T::display), defaulted("settings", &T::settings));
};
template <> struct support::Record<platform::displays::KeptMonitors> {
    using T = platform::displays::KeptMonitors;
    static constexpr auto fields = std::make_tuple(required("monitors", &T::monitors));
};

namespace platform::displays {

// Settings of the monitors by display UUID, mirrored in one file. Entries of displays that are not
// online stay in `kept` and are written back with the others, so unplugging a monitor loses
// nothing.
struct SimulatedDisplays::SettingsFile {
    using Settings = std::map<std::uint8_t, std::uint16_t>;
    explicit SettingsFile(std::filesystem::path p) : path(std::move(p)) {}

    // Reads what the file keeps; a file that cannot be read or decoded is set aside.
    void load() {
        namespace files = support::files;
        std::lock_guard guard(lock);
        files::removeStaleTemporaries(path);
        auto bytes = files::read(path);
        if (!bytes) {
            // No file yet is the first run; anything else must outlast the next write.
            protect = bytes.error().code != ENOENT && files::exists(path);
            return;
        }
        auto decoded = support::decodeJSON<KeptMonitors>(*bytes);
        if (!decoded) {
            // Protection is needed just when the bad file could not be moved and so still sits at
            // the path.
            protect = !files::setAside(path).has_value();
            return;
        }
        for (const auto& m : decoded->monitors) {
            // Repeated displays merge and a repeated code takes its last value.
            Settings& settings = kept[m.display];
            for (const auto& s : m.settings) settings[s.code] = s.value;
        }
        // Remembered so that a later change leading back to the same bytes skips the write.
        written = *bytes;
    }

    std::optional<Settings> settingsOf(const std::string& display) {
        std::lock_guard guard(lock);
        auto it = kept.find(display);
        if (it == kept.end()) return std::nullopt;
        return it->second;
    }

    // Takes the monitor's settings now and writes the file when they changed.
    void keep(const std::string& display, const SimulatedMonitor& monitor) {
        namespace files = support::files;
        std::lock_guard guard(lock);
        // Read with the lock held, so that of two changes at once the later reader also stores
        // last and older settings do not replace newer ones.
        Settings now = monitor.settings();
        if (auto it = kept.find(display); it != kept.end() && it->second == now) return;
        kept[display] = std::move(now);
        KeptMonitors record;
        for (const auto& [uuid, settings] : kept) {
            KeptMonitor m{uuid, {}};
            for (const auto& [code, value] : settings) m.settings.push_back({code, value});
            record.monitors.push_back(std::move(m));
        }
        auto bytes = support::encodeJSON(record, {.pretty = true});
        // Both maps are sorted, so equal settings give equal bytes and this comparison holds.
        if (!bytes || *bytes == written) return;
        // The unreadable file the load could not move aside goes aside before it is replaced.
        if (protect && files::exists(path) && !files::setAside(path)) return;
        // On failure `written` keeps its old bytes, so a later change is not mistaken for one
        // already on disk.
        if (!files::createDirectories(path.parent_path()) || !files::writeAtomic(path, *bytes)) return;
        protect = false;
        written = std::move(*bytes);
    }

    const std::filesystem::path path;
    std::mutex lock;
    std::map<std::string, Settings> kept; // by display UUID
    std::string written;                  // the file's bytes as last read or written
    // True while the file at the path holds content that could not be read or moved; keep must
    // then set it aside before replacing it.
    bool protect = false;
};

namespace {

// Puts the kept settings back on the monitor and keeps each later change.
void keepMonitor(const std::shared_ptr<SimulatedDisplays::SettingsFile>& file,
                 const std::shared_ptr<SimulatedMonitor>& monitor, const std::string& display) {
    // Restored before the callback is set, so that putting the values back does not itself trigger
    // a write.
    if (auto kept = file->settingsOf(display)) monitor->restoreSettings(*kept);
    // Weak pointers, because a strong one to the monitor would let the monitor own itself, and a
    // strong one to the file would keep it alive for as long as the monitor.
    monitor->setOnChange([weakFile = std::weak_ptr(file), weakMonitor = std::weak_ptr(monitor), display] {
        auto f = weakFile.lock();
        auto m = weakMonitor.lock();
        if (f && m) f->keep(display, *m);
    });
}

} // namespace

// Returns null for a built-in display, whose light and brightness come from its description
// instead. Called with lock_ held or from the constructor, because it reads settingsFile_.
std::shared_ptr<SimulatedMonitor> SimulatedDisplays::makeMonitor(const DisplaySpec& spec) const {
    if (spec.builtIn) return nullptr;
    // An external display with Link::none gets a monitor too; it just has no registry proxy
    // through which I2C could reach it.
    auto monitor = std::make_shared<SimulatedMonitor>(spec.features, deviceQuirk(spec.quirk),
                                                      spec.link == Link::externalMCDP29xx ? 0xB7 : 0x37, spec.panel);
    if (settingsFile_) keepMonitor(settingsFile_, monitor, spec.uuid);
    return monitor;
}

void SimulatedDisplays::keepSettingsIn(std::filesystem::path file) {
    auto kept = std::make_shared<SettingsFile>(std::move(file));
    // Loaded before lock_ is taken, so reading the disk does not hold up other display calls.
    kept->load();
    std::lock_guard guard(lock_);
    settingsFile_ = kept;
    // Covers the displays already online; those connected later get the same treatment in
    // makeMonitor, through settingsFile_.
    for (const auto& o : online_)
        if (o.monitor) keepMonitor(kept, o.monitor, o.spec.uuid);
}

// Needs no lock, as no other thread can know the object yet. Monitors made here start on the
// values of their description until keepSettingsIn is called.
SimulatedDisplays::SimulatedDisplays(std::vector<DisplaySpec> desk) : handles_(std::make_unique<Handles>()) {
    for (auto& spec : desk) {
        Online o{std::move(spec), nullptr, std::nullopt};
        // Reads o.spec because the loop's spec has been moved from.
        o.monitor = makeMonitor(o.spec);
        online_.push_back(std::move(o));
    }
    rebuildRegistryLocked();
}

SimulatedDisplays::~SimulatedDisplays() = default;

// The caller holds lock_ and may use the pointer just as long, since connecting or disconnecting
// can move or destroy the elements. With duplicate IDs the first wins.
const SimulatedDisplays::Online* SimulatedDisplays::findLocked(std::uint32_t id) const {
    for (const auto& o : online_)
        if (o.spec.displayID == id) return &o;
    return nullptr;
}

// Builds a whole new tree from online_ instead of patching the old one; must run after each change
// of the list. Under the root, a display adds a framebuffer with its panel below it, then a
// service entry with its proxy below that. A depth-first walk thus meets a framebuffer before the
// proxy of the same display.
void SimulatedDisplays::rebuildRegistryLocked() {
    auto root = std::make_shared<Entry>();
    root->id = kRootID;
    root->name = "Root";
    root->classes = {"IORegistryEntry"};
    root->path = "IOService:/";
    // Links both ways and derives the path, adding a slash unless the parent's path ends in one:
    // "IOService:/" gives "IOService:/disp0", which gives "IOService:/disp0/AppleCLCD2".
    auto add = [](const EntryPtr& parent, EntryPtr child) {
        child->parent = parent;
        child->path = (parent->path.ends_with('/') ? parent->path : parent->path + "/") + child->name;
        parent->children.push_back(child);
        return child;
    };
    int externals = 0;
    int builtIns = 0;
    for (const auto& o : online_) {
        const DisplaySpec& s = o.spec;
        auto fb = std::make_shared<Entry>();
        fb->id = framebufferID(s.displayID);
        fb->idReadable = !s.faults.registryIDUnreadable;
        // Numbered by position within its group, so unplugging the first of two externals turns
        // dispext1 into dispext0. The entry ID follows the display ID and does not shift.
        fb->name = s.builtIn ? "disp" + std::to_string(builtIns++) : "dispext" + std::to_string(externals++);
        fb->classes = {"IOMobileFramebuffer", "IOService"};
        fb->displayID = s.displayID;
        add(root, fb);

        auto panel = std::make_shared<Entry>();
        panel->id = fb->id + 1;
        panel->name = s.builtIn ? "AppleCLCD2" : "IOMobileFramebufferExternal";
        panel->classes = {"IOService"};
        panel->displayID = s.displayID;
        if (!s.edidUUID.empty()) panel->properties["EDID UUID"] = Value::string(s.edidUUID);
        if (s.hasDisplayAttributes) {
            Dictionary attributes;
            if (s.hasProductAttributes) {
                Dictionary product;
                if (s.productName) product["ProductName"] = Value::string(*s.productName);
                if (!s.manufacturer.empty()) product["ManufacturerID"] = Value::string(s.manufacturer);
                if (!s.alphaSerial.empty()) product["AlphanumericSerialNumber"] = Value::string(s.alphaSerial);
                attributes["ProductAttributes"] = Value::dict(std::move(product));
            }
            attributes["SupportsHDR"] = Value{DS_VALUE_NUMBER, {}, 0, nullptr};
            panel->properties["DisplayAttributes"] = Value::dict(std::move(attributes));
        }
        add(fb, panel);

        // Without a link the framebuffer and panel remain, but no proxy appears, so no I2C service
        // can be created.
        if (s.link == Link::none) continue;
        auto epic = std::make_shared<Entry>();
        epic->id = fb->id + 2;
        epic->name = "dcpav-service-epic";
        epic->classes = {"IOService"};
        epic->properties["EPICProviderClass"] =
            Value::string(s.link == Link::externalMCDP29xx ? "AppleDCPMCDP29XX" : "AppleDCPDPTXRemotePort");
        add(root, epic);
        auto proxy = std::make_shared<Entry>();
        proxy->id = fb->id + 3;
        proxy->name = "DCPAVServiceProxy";
        proxy->classes = {"DCPAVServiceProxy", "IOService"};
        proxy->displayID = s.displayID;
        proxy->isProxy = true;
        proxy->avServiceWorks = !s.faults.avServiceFails;
        if (!s.faults.proxyWithoutLocation)
            proxy->properties["Location"] = Value::string(s.link == Link::embedded ? "Embedded" : "External");
        add(epic, proxy);
    }
    // Replaces the old tree at once. Old entries live on while a handle or iterator holds them.
    root_ = root;
}

// ---- Topology, power and screens ----

void SimulatedDisplays::connect(DisplaySpec spec) {
    // Taken before spec is moved from, as both callbacks need it.
    const std::uint32_t id = spec.displayID;
    {
        std::lock_guard guard(lock_);
        Online o{std::move(spec), nullptr, std::nullopt};
        o.monitor = makeMonitor(o.spec);
        // setSystemAsleep reached just the monitors online at the time, so one plugged in during
        // sleep has to be put to sleep here.
        if (o.monitor && asleep_) o.monitor->setAsleep(true);
        online_.push_back(std::move(o));
        rebuildRegistryLocked();
    }
    // Both callbacks run after the new list and tree are in place and with lock_ released, so they
    // can query the displays themselves.
    deliver(id, change::beginConfiguration);
    deliver(id, change::added | change::enabled);
}

bool SimulatedDisplays::disconnect(std::uint32_t displayID) {
    {
        std::lock_guard guard(lock_);
        auto it = std::find_if(online_.begin(), online_.end(),
                               [&](const Online& o) { return o.spec.displayID == displayID; });
        // An unknown display changes nothing and runs no callback.
        if (it == online_.end()) return false;
        // Done before the erase because others may still share the monitor, such as an I2C call
        // under way on another thread.
        if (it->monitor) it->monitor->setPresent(false);
        online_.erase(it);
        rebuildRegistryLocked();
    }
    deliver(displayID, change::beginConfiguration);
    deliver(displayID, change::removed | change::disabled);
    return true;
}

// Changes nothing in the list or tree; it just runs the pair of callbacks. The begin flag is
// masked out of the second so that it reads as the completed change.
void SimulatedDisplays::reconfigure(std::uint32_t displayID, std::uint32_t flags) {
    deliver(displayID, change::beginConfiguration);
    deliver(displayID, flags & ~change::beginConfiguration);
}

void SimulatedDisplays::deliverCallback(std::uint32_t displayID, std::uint32_t flags) { deliver(displayID, flags); }

// Marks the monitor absent while its display stays listed and no callback runs, unlike disconnect.
void SimulatedDisplays::vanish(std::uint32_t displayID) {
    if (auto m = monitor(displayID)) m->setPresent(false);
}

// Holds delivering_ shared for the whole round, so several threads can deliver at once while a
// removal can wait for them to finish.
void SimulatedDisplays::deliver(std::uint32_t displayID, std::uint32_t flags) {
    std::shared_lock gate(delivering_);
    std::vector<std::pair<ReconfigurationCallback, void*>> copy;
    {
        std::lock_guard guard(callbackLock_);
        // Callbacks run from a copy with callbackLock_ free, so they may register or remove
        // callbacks. Such changes take effect from the next round.
        copy = callbacks_;
    }
    ++tDeliveryDepth;
    for (const auto& [cb, ctx] : copy) cb(displayID, flags, ctx);
    --tDeliveryDepth;
}

std::int32_t SimulatedDisplays::registerReconfigurationCallback(ReconfigurationCallback callback, void* context) {
    if (!callback) return ioreturn::badArgument;
    std::lock_guard guard(callbackLock_);
    for (const auto& c : callbacks_)
        if (c.first == callback && c.second == context) return ioreturn::success;
    callbacks_.emplace_back(callback, context);
    return ioreturn::success;
}

// Erases the pair first, so that no new delivery copies it, then takes delivering_ exclusively for
// a moment, which succeeds once the running deliveries have left. From inside a callback it
// returns without waiting. Removing an unknown pair succeeds too.
std::int32_t SimulatedDisplays::removeReconfigurationCallback(ReconfigurationCallback callback, void* context) {
    {
        std::lock_guard guard(callbackLock_);
        std::erase_if(callbacks_, [&](const auto& c) { return c.first == callback && c.second == context; });
    }
    // Wait for calls already under way, unless this is one of them.
    if (tDeliveryDepth == 0) std::unique_lock gate(delivering_);
    return ioreturn::success;
}

std::size_t SimulatedDisplays::callbackCount() const {
    std::lock_guard guard(callbackLock_);
    return callbacks_.size();
}

// The object must be owned by a shared_ptr for weak_from_this to find it. The subscription holds
// it weakly, so it may outlive the displays.
runtime::Subscription SimulatedDisplays::addPowerObserver(PowerEvent event, std::function<void()> fn) {
    std::lock_guard guard(lock_);
    const std::uint64_t id = nextObserver_++;
    auto live = std::make_shared<std::atomic<bool>>(true);
    powerObservers_.emplace(id, PowerObserver{event, std::move(fn), live});
    std::weak_ptr<SimulatedDisplays> weak = weak_from_this();
    return runtime::Subscription([weak, id, live] {
        // Silences notices already queued on the main queue, which hold their own copy of the
        // function; the erase below stops future ones.
        live->store(false);
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->lock_);
            self->powerObservers_.erase(id);
        }
    });
}

std::size_t SimulatedDisplays::powerObserverCount() const {
    std::lock_guard guard(lock_);
    return powerObservers_.size();
}

void SimulatedDisplays::systemWillSleep() { setSystemAsleep(true, PowerEvent::willSleep); }

void SimulatedDisplays::systemDidWake() { setSystemAsleep(false, PowerEvent::didWake); }

// Puts every online monitor to sleep or wakes it, then tells the observers of `event` on the main queue.
void SimulatedDisplays::setSystemAsleep(bool asleep, PowerEvent event) {
    // Collected under the lock and posted after it, so lock_ is not held while calling into the
    // main queue.
    std::vector<PowerObserver> notify;
    {
        std::lock_guard guard(lock_);
        // State and monitors change before any notice is posted, so an observer of didWake finds
        // the monitors already awake.
        asleep_ = asleep;
        for (auto& o : online_)
            if (o.monitor) o.monitor->setAsleep(asleep);
        for (const auto& [id, o] : powerObservers_)
            if (o.event == event) notify.push_back(o);
    }
    for (auto& o : notify)
        runtime::mainQueue().post([fn = o.fn, live = o.live] {
            if (live->load()) fn();
        });
}

// Null for an unknown display and for a built-in one alike.
std::shared_ptr<SimulatedMonitor> SimulatedDisplays::monitor(std::uint32_t displayID) const {
    std::lock_guard guard(lock_);
    const Online* o = findLocked(displayID);
    return o ? o->monitor : nullptr;
}

std::optional<DisplaySpec> SimulatedDisplays::spec(std::uint32_t displayID) const {
    std::lock_guard guard(lock_);
    const Online* o = findLocked(displayID);
    if (!o) return std::nullopt;
    return o->spec;
}

std::vector<std::uint32_t> SimulatedDisplays::onlineIDs() const {
    std::lock_guard guard(lock_);
    std::vector<std::uint32_t> ids;
    for (const auto& o : online_) ids.push_back(o.spec.displayID);
    return ids;
}

// Counts handles not yet released; it returns to zero when callers have given back the ones they
// got.
std::size_t SimulatedDisplays::liveHandles() const {
    std::lock_guard guard(lock_);
    return handles_->objects.size();
}

// Sleep is one state of the whole system, so the screens share the same flag. A display without a
// product name gets an empty name.
std::vector<ScreenInfo> SimulatedDisplays::screens() const {
    std::lock_guard guard(lock_);
    std::vector<ScreenInfo> out;
    for (const auto& o : online_)
        out.push_back(
            ScreenInfo{o.spec.displayID, o.spec.productName.value_or(""), o.spec.builtIn, asleep_, o.overlay});
    return out;
}

void SimulatedDisplays::setOverlay(std::uint32_t display, std::optional<EncodedRGB> colour) {
    std::lock_guard guard(lock_);
    for (auto& o : online_)
        if (o.spec.displayID == display) o.overlay = colour;
}

// An unknown display gives no value, while a sleeping one gives black.
std::optional<LinearRGB> SimulatedDisplays::emittedLight(std::uint32_t displayID) const {
    std::shared_ptr<SimulatedMonitor> monitor;
    EncodedRGB shown;
    {
        std::lock_guard guard(lock_);
        const Online* o = findLocked(displayID);
        if (!o) return std::nullopt;
        if (asleep_) return LinearRGB{};
        shown = o->overlay.value_or(o->spec.desktop);
        if (o->spec.builtIn || !o->monitor) {
            const PanelSpec& p = o->spec.panel;
            // Brightness scales light between the floor share and the full peak. With peak 0.6,
            // floor 0 and brightness 0.75, k is 0.6 * 0.75 = 0.45, so a white overlay with white
            // point 1 emits 0.45 per channel.
            const double k = p.peak * (p.floor + (1.0 - p.floor) * std::clamp(o->spec.builtInBrightness, 0.0, 1.0));
            return LinearRGB{k * p.whiteRed * srgbToLinear(shown.r), k * p.whiteGreen * srgbToLinear(shown.g),
                             k * p.whiteBlue * srgbToLinear(shown.b)};
        }
        monitor = o->monitor;
    }
    // Computed after lock_ is released; the local shared pointer keeps the monitor alive if it is
    // unplugged meanwhile.
    return monitor->emission(shown);
}

// ---- Platform entry points ----

std::int32_t SimulatedDisplays::onlineDisplayList(std::uint32_t max, std::uint32_t* ids, std::uint32_t* count) const {
    std::lock_guard guard(lock_);
    // Counts up to max and not the displays online: with two online and max 1, count is 1. A null
    // ids still counts, so a large max can be used to ask for the number.
    std::uint32_t n = 0;
    for (const auto& o : online_) {
        if (n >= max) break;
        if (ids) ids[n] = o.spec.displayID;
        ++n;
    }
    if (count) *count = n;
    return ioreturn::success;
}

std::uint64_t SimulatedDisplays::createInfoDictionary(std::uint32_t display) {
    std::lock_guard guard(lock_);
    const Online* o = findLocked(display);
    if (!o || o->spec.faults.noInfoDictionary) return 0;
    Dictionary d;
    if (!o->spec.faults.noUUIDInInfo) d["kCGDisplayUUID"] = Value::string(o->spec.uuid);
    if (!o->spec.faults.noLocationInInfo) {
        std::string path;
        // Finds the path in the current tree, because the framebuffer's number depends on which
        // displays are online.
        for (const auto& e : root_->children)
            if (e->displayID == display && e->classes.front() == "IOMobileFramebuffer") path = e->path;
        // Keeps the last part and swaps the rest, so "IOService:/disp0" becomes
        // "IOService:/gone/disp0", which no entry has.
        if (o->spec.faults.locationUnresolvable) path = "IOService:/gone/" + path.substr(path.rfind('/') + 1);
        d["IODisplayLocation"] = Value::string(path);
    }
    return handles_->add(Value::dict(std::move(d)));
}

std::uint32_t SimulatedDisplays::vendorNumber(std::uint32_t display) const {
    std::lock_guard guard(lock_);
    const Online* o = findLocked(display);
    return o ? o->spec.vendor : 0;
}

std::uint32_t SimulatedDisplays::modelNumber(std::uint32_t display) const {
    std::lock_guard guard(lock_);
    const Online* o = findLocked(display);
    return o ? o->spec.model : 0;
}

std::uint32_t SimulatedDisplays::serialNumber(std::uint32_t display) const {
    std::lock_guard guard(lock_);
    const Online* o = findLocked(display);
    return o ? o->spec.serial : 0;
}

bool SimulatedDisplays::isBuiltin(std::uint32_t display) const {
    std::lock_guard guard(lock_);
    const Online* o = findLocked(display);
    return o && o->spec.builtIn;
}

std::pair<std::uint32_t, std::uint32_t> SimulatedDisplays::pixelSize(std::uint32_t display) const {
    std::lock_guard guard(lock_);
    const Online* o = findLocked(display);
    if (!o) return {0, 0};
    return {o->spec.pixelWidth, o->spec.pixelHeight};
}

std::uint64_t SimulatedDisplays::rootEntry() {
    std::lock_guard guard(lock_);
    return handles_->add(root_);
}

std::uint64_t SimulatedDisplays::entryFromPath(const char* path) {
    if (!path) return 0;
    std::lock_guard guard(lock_);
    // The root is added by hand because collect leaves it out. Service entries of several displays
    // share one name and so one path; the first in tree order is returned.
    std::vector<EntryPtr> all{root_};
    collect(root_, true, all);
    for (const auto& e : all)
        if (e->path == path) return handles_->add(e);
    return 0;
}

std::int32_t SimulatedDisplays::entryID(std::uint64_t entry, std::uint64_t* id) const {
    std::lock_guard guard(lock_);
    auto* e = handles_->get<EntryPtr>(entry);
    // An invalid handle and an entry with the unreadable-ID fault give the same code.
    if (!e || !(*e)->idReadable) return ioreturn::error;
    if (id) *id = (*e)->id;
    return ioreturn::success;
}

std::int32_t SimulatedDisplays::entryName(std::uint64_t entry, char name[128]) const {
    std::lock_guard guard(lock_);
    auto* e = handles_->get<EntryPtr>(entry);
    if (!e || !name) return ioreturn::badArgument;
    const std::string& n = (*e)->name;
    // Leaves room for the NUL in the 128 bytes, so a longer name is cut after 127.
    const std::size_t len = std::min<std::size_t>(n.size(), 127);
    std::memcpy(name, n.data(), len);
    name[len] = '\0';
    return ioreturn::success;
}

std::int32_t SimulatedDisplays::entryParent(std::uint64_t entry, std::uint64_t* parent) {
    std::lock_guard guard(lock_);
    auto* e = handles_->get<EntryPtr>(entry);
    if (!e) return ioreturn::badArgument;
    auto p = (*e)->parent.lock();
    // True of the root, and of an old entry whose parent went away when the tree was rebuilt. A
    // handle keeps an entry and what is below it, not what is above.
    if (!p) return ioreturn::noDevice;
    if (parent) *parent = handles_->add(p);
    return ioreturn::success;
}

std::uint64_t SimulatedDisplays::createIterator(std::uint64_t root, bool recursive) {
    std::lock_guard guard(lock_);
    auto* e = handles_->get<EntryPtr>(root);
    if (!e) return 0;
    Iterator it;
    collect(*e, recursive, it.order);
    return handles_->add(std::move(it));
}

// Returns a new handle per entry, which the caller releases apart from the iterator. At the end,
// as for a bad handle, it returns 0.
std::uint64_t SimulatedDisplays::iteratorNext(std::uint64_t iterator) {
    std::lock_guard guard(lock_);
    auto* it = handles_->get<Iterator>(iterator);
    if (!it || it->next >= it->order.size()) return 0;
    EntryPtr e = it->order[it->next++];
    return handles_->add(std::move(e));
}

bool SimulatedDisplays::conformsTo(std::uint64_t entry, const char* className) const {
    if (!className) return false;
    std::lock_guard guard(lock_);
    auto* e = handles_->get<EntryPtr>(entry);
    if (!e) return false;
    const auto& classes = (*e)->classes;
    // Compares against the listed names exactly; there is no class hierarchy, which is why proxies
    // and framebuffers list "IOService" themselves.
    return std::find(classes.begin(), classes.end(), className) != classes.end();
}

std::uint64_t SimulatedDisplays::searchProperty(std::uint64_t entry, const char* key, bool recursive) {
    if (!key) return 0;
    std::lock_guard guard(lock_);
    auto* e = handles_->get<EntryPtr>(entry);
    if (!e) return 0;
    const Value* v = searchIn(**e, key, recursive);
    // The handle gets a copy of the value, so it stays readable after the entry is gone.
    return v ? handles_->add(*v) : 0;
}

int SimulatedDisplays::valueKind(std::uint64_t value) const {
    std::lock_guard guard(lock_);
    auto* v = handles_->get<Value>(value);
    return v ? v->kind : DS_VALUE_NONE;
}

bool SimulatedDisplays::copyString(std::uint64_t value, char* buffer, std::size_t capacity) const {
    std::lock_guard guard(lock_);
    auto* v = handles_->get<Value>(value);
    // The NUL must fit as well: "APP" needs a capacity of 4. On refusal the buffer is left as it
    // was.
    if (!v || v->kind != DS_VALUE_STRING || !buffer || v->text.size() + 1 > capacity) return false;
    std::memcpy(buffer, v->text.c_str(), v->text.size() + 1);
    return true;
}

std::uint64_t SimulatedDisplays::dictionaryValue(std::uint64_t dictionary, const char* key) {
    if (!key) return 0;
    std::lock_guard guard(lock_);
    auto* v = handles_->get<Value>(dictionary);
    if (!v || v->kind != DS_VALUE_DICTIONARY) return 0;
    auto it = v->dictionary->find(std::string_view(key));
    if (it == v->dictionary->end()) return 0;
    // The nested value gets a handle of its own, independent of the dictionary's, so either can be
    // released first.
    return handles_->add(it->second);
}

void SimulatedDisplays::release(std::uint64_t handle) {
    // Declared before the guard so that it is destroyed after the unlock; freeing a large old tree
    // then does not happen under lock_.
    Object dropped;
    std::lock_guard guard(lock_);
    if (auto it = handles_->objects.find(handle); it != handles_->objects.end()) {
        dropped = std::move(it->second);
        handles_->objects.erase(it);
    }
}

std::uint64_t SimulatedDisplays::createAVService(std::uint64_t entry) {
    std::lock_guard guard(lock_);
    auto* e = handles_->get<EntryPtr>(entry);
    // The fault that makes a service fail shows here as 0, before any I2C call.
    if (!e || !(*e)->isProxy || !(*e)->avServiceWorks) return 0;
    // The display is looked up by ID in the current list. If it is gone or built in, a handle is
    // still issued, but its I2C calls return noDevice.
    const Online* o = findLocked((*e)->displayID);
    Service s{(*e)->displayID, o ? o->monitor : nullptr};
    return handles_->add(std::move(s));
}

// Tells a handle that is no service (badArgument) from a service whose monitor is gone (noDevice).
// It hands out a shared pointer and drops lock_, so the transfer that follows does not block other
// display calls.
std::int32_t SimulatedDisplays::serviceMonitor(std::uint64_t service, std::shared_ptr<SimulatedMonitor>& monitor) {
    {
        std::lock_guard guard(lock_);
        auto* s = handles_->get<Service>(service);
        if (!s) return ioreturn::badArgument;
        monitor = s->monitor.lock();
    }
    return monitor ? ioreturn::success : ioreturn::noDevice;
}

std::int32_t SimulatedDisplays::writeI2C(std::uint64_t service, std::uint32_t chip, std::uint32_t dataAddress,
                                         const std::uint8_t* bytes, std::uint32_t length) {
    std::shared_ptr<SimulatedMonitor> m;
    if (const std::int32_t status = serviceMonitor(service, m); status != ioreturn::success) return status;
    // A null buffer is accepted with length 0. The service is checked first, so a missing monitor
    // is reported ahead of a bad buffer.
    if (!bytes && length) return ioreturn::badArgument;
    return m->i2cWrite(static_cast<std::uint8_t>(chip), static_cast<std::uint8_t>(dataAddress), bytes, length);
}

std::int32_t SimulatedDisplays::readI2C(std::uint64_t service, std::uint32_t chip, std::uint32_t dataAddress,
                                        std::uint8_t* buffer, std::uint32_t length) {
    std::shared_ptr<SimulatedMonitor> m;
    if (const std::int32_t status = serviceMonitor(service, m); status != ioreturn::success) return status;
    if (!buffer && length) return ioreturn::badArgument;
    return m->i2cRead(static_cast<std::uint8_t>(chip), static_cast<std::uint8_t>(dataAddress), buffer, length);
}

// ---- The installed world and the bus clock ----

namespace {
std::mutex gInstallLock;
// A function-local static is built on first use, so it is ready even when called while other
// globals are being initialised.
std::shared_ptr<SimulatedDisplays>& gInstalled() {
    static std::shared_ptr<SimulatedDisplays> installed;
    return installed;
}
} // namespace

// Returns the previous world so that the caller can put it back later; null uninstalls.
std::shared_ptr<SimulatedDisplays> installDisplays(std::shared_ptr<SimulatedDisplays> displays) {
    std::lock_guard guard(gInstallLock);
    return std::exchange(gInstalled(), std::move(displays));
}

// Returns a shared pointer by value, so the lock is needed just for the copy and the caller's
// world survives a later install.
std::shared_ptr<SimulatedDisplays> installedDisplays() {
    std::lock_guard guard(gInstallLock);
    return gInstalled();
}

// Advancing a manual clock returns without sleeping, so a reply delay of 40 ms costs a test no
// real time. With another clock the thread sleeps at least this long.
void waitOnBus(std::uint32_t micros) {
    if (auto* manual = dynamic_cast<runtime::ManualClock*>(&runtime::clock())) {
        manual->advance(std::chrono::microseconds(micros));
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

} // namespace platform::displays
