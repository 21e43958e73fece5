/*
 * Hosts an audio server plug-in inside this process: it opens the library, obtains the driver's
 * function table through the factory and QueryInterface, and translates between the program's own
 * values and the driver's C structures. Calls into the driver go through the table, while the
 * driver calls back through a host table that leads to the owning object. A successful load has
 * already run Initialize, so properties and IO may follow at once. The backend at the end connects
 * a device's IO cycles to the driver's read and write operations, and is silent on input whenever
 * the driver supplies nothing.
 */
#include "Platform/Audio/LoadedPlugIn.h"

#include "Runtime/Runtime.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace platform::audio {

namespace {

constexpr UInt32 kHostClientID = 1;        // the one client the host runs IO for: its mix
// At 4 bytes an object ID, this allows 262144 IDs, far beyond a plausible device list, and it
// bounds the allocation made from a size the driver reports.
constexpr UInt32 kMaxListBytes = 1u << 20; // a list property larger than this is refused
constexpr CFUUIDBytes kDriverInterfaceUUID = kAudioServerPlugInDriverInterfaceUUID_Initializer;

// Libraries opened by any plug-in host of this process, with the bundle that opened each.
std::mutex& registryLock() {
    static std::mutex m;
    return m;
}
// Keyed by the handle dlopen returns. Callers hold registryLock for the lookup, the insertion and
// the removal. The map is never destroyed, so a destructor that runs late in process exit can
// still erase its entry.
std::map<void*, std::string>& registry() {
    static auto* open = new std::map<void*, std::string>(); // outlives every machine
    return *open;
}

AudioObjectPropertyAddress raw(const PropertyAddress& a) { return {a.selector, a.scope, a.element}; }

// Copies the text out, so the result does not depend on the driver's object. The signature test
// turns away objects that are not strings of this kind. A null byte pointer is accepted only with
// length 0, which gives an empty string; the explicit length keeps embedded zero bytes.
std::optional<std::string> stringOf(CFStringRef s) {
    if (s == nullptr || s->mSignature != kCFStringObjectSignature) return std::nullopt;
    if (s->mLength > 0 && s->mUTF8 == nullptr) return std::nullopt;
    return std::string(s->mUTF8 ? s->mUTF8 : "", s->mLength);
}

// Borrows the bytes of s: the object is valid only while s is alive, unmoved and unchanged.
CFStringObject stringObject(const std::string& s) {
    return CFStringObject{kCFStringObjectSignature, kCFStringObjectConstant, s.data(), s.size()};
}

// Each field of a stream format beside its counterpart in the driver's description; both
// conversions walk this one list, so neither can leave a field behind.
constexpr auto kFormatFields = std::tuple{
    std::pair{&StreamFormat::sampleRate, &AudioStreamBasicDescription::mSampleRate},
    std::pair{&StreamFormat::formatID, &AudioStreamBasicDescription::mFormatID},
    std::pair{&StreamFormat::formatFlags, &AudioStreamBasicDescription::mFormatFlags},
    std::pair{&StreamFormat::bytesPerPacket, &AudioStreamBasicDescription::mBytesPerPacket},
    std::pair{&StreamFormat::framesPerPacket, &AudioStreamBasicDescription::mFramesPerPacket},
    std::pair{&StreamFormat::bytesPerFrame, &AudioStreamBasicDescription::mBytesPerFrame},
    std::pair{&StreamFormat::channelsPerFrame, &AudioStreamBasicDescription::mChannelsPerFrame},
    std::pair{&StreamFormat::bitsPerChannel, &AudioStreamBasicDescription::mBitsPerChannel},
    std::pair{&StreamFormat::reserved, &AudioStreamBasicDescription::mReserved},
};

StreamFormat formatOf(const AudioStreamBasicDescription& d) {
    StreamFormat f;
    // The fold expands to one assignment for each pair in the list, so a field added there is
    // carried in both directions.
    std::apply([&](const auto&... field) { ((f.*field.first = d.*field.second), ...); }, kFormatFields);
    return f;
}

AudioStreamBasicDescription descriptionOf(const StreamFormat& f) {
    AudioStreamBasicDescription d{};
    std::apply([&](const auto&... field) { ((d.*field.second = f.*field.first), ...); }, kFormatFields);
    return d;
}

// The rate scalar is fixed at 1.0, meaning the device clock runs at exactly its nominal rate. The
// flags name just the three fields filled in; the rest stay zero.
AudioTimeStamp timeStampOf(const AudioTimestamp& t) {
    AudioTimeStamp s{};
    s.mSampleTime = t.sampleTime;
    s.mHostTime = t.hostTime;
    s.mRateScalar = 1.0;
    s.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid;
    return s;
}

// Runs a host callback's work for the driver: an exception must not cross into the plug-in,
// so it comes back as a failure status.
template <class Work> OSStatus guarded(Work&& work) {
    try {
        work();
    } catch (...) {
        return kAudioHardwareUnspecifiedError;
    }
    return kAudioHardwareNoError;
}

// A property value in the form the driver takes it: the bytes at data(), size() of them.
// Holds pointers into itself: never copied.
class DriverValue {
  public:
    // No value (a null pointer): no data and a size of 0.
    explicit DriverValue(const PropertyValue* value) {
        // The variant's current type picks the encode overload, which stores the driver's form in
        // a member and points data_ at it. Text is borrowed, so the property value must outlive
        // this object.
        if (value) std::visit([this](const auto& v) { encode(v); }, *value);
    }
    DriverValue(const DriverValue&) = delete;
    DriverValue& operator=(const DriverValue&) = delete;

    UInt32 size() const { return size_; }
    const void* data() const { return data_; }

  private:
    void point(const void* data, std::size_t size) {
        data_ = data;
        size_ = static_cast<UInt32>(size);
    }
    void encode(std::uint32_t v) {
        u32_ = v;
        point(&u32_, sizeof u32_);
    }
    void encode(double v) {
        f64_ = v;
        point(&f64_, sizeof f64_);
    }
    void encode(const Text& v) {
        // The driver takes a string property as a reference, so the data is the address of ref_
        // and the size is that of a pointer, not of the text. Absent text is sent as a null
        // reference, which still has data and a size.
        if (v) string_ = stringObject(*v), ref_ = &string_;
        point(&ref_, sizeof ref_);
    }
    void encode(const StreamFormat& v) {
        format_ = descriptionOf(v);
        point(&format_, sizeof format_);
    }
    // A list of nothing still has a pointer.
    void encode(const std::vector<ObjectID>& v) {
        ids_.assign(v.begin(), v.end());
        // The size counts bytes: three IDs give 12. An empty list gives size 0 with a pointer to
        // empty_, because data() of an empty vector may be null.
        point(ids_.empty() ? static_cast<const void*>(&empty_) : ids_.data(), ids_.size() * sizeof(UInt32));
    }
    void encode(const std::vector<RateRange>& v) {
        // All ranges are added before the address is taken, since growth of the vector moves its
        // storage.
        for (auto& r : v) ranges_.push_back({r.minimum, r.maximum});
        point(ranges_.empty() ? static_cast<const void*>(&empty_) : ranges_.data(),
              ranges_.size() * sizeof(AudioValueRange));
    }
    // Kinds the driver has no form for stay without data.
    void encode(const BufferLayout&) {}
    void encode(const support::JSONValue&) {}

    UInt32 u32_ = 0;
    Float64 f64_ = 0;
    CFStringObject string_{};
    CFStringRef ref_ = nullptr;
    AudioStreamBasicDescription format_{};
    std::vector<UInt32> ids_;
    std::vector<AudioValueRange> ranges_;
    unsigned char empty_ = 0;
    UInt32 size_ = 0;
    const void* data_ = nullptr;
};

// The qualifier to pass on: text, a number or a list of objects. Any other value is passed
// as none.
const PropertyValue* qualifierOf(const PropertyValue* q) {
    if (q && (std::holds_alternative<Text>(*q) || std::holds_alternative<std::uint32_t>(*q) ||
              std::holds_alternative<std::vector<ObjectID>>(*q)))
        return q;
    return nullptr;
}

// Whether `value` is of the form properties of `kind` take.
bool fitsKind(const PropertyValue& value, PropertyKind kind) {
    // Object lists and number lists are both held as a vector of ObjectID, so they share one test.
    // Kind none fits no value.
    switch (kind) {
    case PropertyKind::u32:
    case PropertyKind::objectID: return std::holds_alternative<std::uint32_t>(value);
    case PropertyKind::f64: return std::holds_alternative<double>(value);
    case PropertyKind::text: return std::holds_alternative<Text>(value);
    case PropertyKind::format: return std::holds_alternative<StreamFormat>(value);
    case PropertyKind::objectList:
    case PropertyKind::u32List: return std::holds_alternative<std::vector<ObjectID>>(value);
    case PropertyKind::rateRanges: return std::holds_alternative<std::vector<RateRange>>(value);
    case PropertyKind::none: break;
    }
    return false;
}

// Bytes per entry in the driver's form of a list. Kinds that are not lists give 0, so a caller
// must settle that the kind is a list before dividing by the result.
std::size_t elementSize(PropertyKind kind) {
    switch (kind) {
    case PropertyKind::objectList:
    case PropertyKind::u32List: return sizeof(UInt32);
    case PropertyKind::rateRanges: return sizeof(AudioValueRange);
    default: return 0;
    }
}

} // namespace

// Shows a status as its four characters when all of them are printable ASCII, and as hexadecimal
// otherwise: 0x77686F3F gives 'who?', while -1 gives 0xFFFFFFFF. One unprintable byte is enough to
// choose the hexadecimal form.
std::string statusText(Status status) {
    auto code = static_cast<std::uint32_t>(status);
    bool printable = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) printable = false;
    }
    if (printable) return "'" + fourCCString(code) + "'";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", code);
    return hex;
}

// Decides how the bytes of a property are read and written, by selector alone. A selector not
// listed here gives none, and propertyData and setPropertyData then refuse it without calling the
// driver; a new property must be added here before its value can pass.
PropertyKind propertyKind(Selector selector) {
    switch (selector) {
    case kAudioObjectPropertyOwner:
    case kAudioPlugInPropertyTranslateUIDToDevice: return PropertyKind::objectID;
    case kAudioObjectPropertyOwnedObjects:
    case kAudioObjectPropertyControlList:
    case kAudioPlugInPropertyDeviceList:
    case kAudioPlugInPropertyBoxList:
    case kAudioDevicePropertyRelatedDevices:
    case kAudioDevicePropertyStreams: return PropertyKind::objectList;
    case kAudioDevicePropertyPreferredChannelsForStereo: return PropertyKind::u32List;
    case kAudioDevicePropertyNominalSampleRate: return PropertyKind::f64;
    case kAudioObjectPropertyName:
    case kAudioObjectPropertyModelName:
    case kAudioObjectPropertyManufacturer:
    case kAudioPlugInPropertyBundleID:
    case kAudioPlugInPropertyResourceBundle:
    case kAudioDevicePropertyConfigurationApplication:
    case kAudioDevicePropertyDeviceUID:
    case kAudioDevicePropertyModelUID: return PropertyKind::text;
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat: return PropertyKind::format;
    case kAudioDevicePropertyAvailableNominalSampleRates: return PropertyKind::rateRanges;
    case kAudioObjectPropertyBaseClass:
    case kAudioObjectPropertyClass:
    case kAudioDevicePropertyTransportType:
    case kAudioDevicePropertyClockDomain:
    case kAudioDevicePropertyDeviceIsAlive:
    case kAudioDevicePropertyDeviceIsRunning:
    case kAudioDevicePropertyDeviceCanBeDefaultDevice:
    case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
    case kAudioDevicePropertyLatency: // also the stream latency
    case kAudioDevicePropertySafetyOffset:
    case kAudioDevicePropertyIsHidden:
    case kAudioDevicePropertyZeroTimeStampPeriod:
    case kAudioStreamPropertyIsActive:
    case kAudioStreamPropertyDirection:
    case kAudioStreamPropertyTerminalType:
    case kAudioStreamPropertyStartingChannel: return PropertyKind::u32;
    default: return PropertyKind::none;
    }
}

// ---- loading ----

LoadedPlugIn::LoadedPlugIn(PlugInBundle bundle, Host host, void* handle)
    : bundle_(std::move(bundle)), host_(std::move(host)), handle_(handle) {
    // The host functions are lambdas without captures, since they must become plain C function
    // pointers. They find their object through this owner pointer, which is therefore set before
    // the table can reach the plug-in.
    block_.owner = this;
    auto& h = block_.iface;
    h.PropertiesChanged = [](AudioServerPlugInHostRef ref, AudioObjectID object, UInt32 count,
                             const AudioObjectPropertyAddress* addresses) -> OSStatus {
        // A null address list is acceptable only with a count of 0. The addresses are copied into
        // the program's own type before the callback sees them.
        if (count > 0 && addresses == nullptr) return kAudioHardwareIllegalOperationError;
        LoadedPlugIn& self = from(ref);
        if (!self.host_.propertiesChanged) return kAudioHardwareNoError;
        return guarded([&] {
            std::vector<PropertyAddress> changed;
            changed.reserve(count);
            for (UInt32 i = 0; i < count; ++i)
                changed.push_back({addresses[i].mSelector, addresses[i].mScope, addresses[i].mElement});
            self.host_.propertiesChanged(self, object, changed);
        });
    };
    // Storage keeps text values. A value handed out stays valid until the plug-in is unloaded.
    h.CopyFromStorage = [](AudioServerPlugInHostRef ref, CFStringRef key, CFPropertyListRef* out) -> OSStatus {
        // Once out is known to be usable it is cleared, so a refused key or a failing callback
        // leaves null there and not an old pointer.
        if (out == nullptr) return kAudioHardwareIllegalOperationError;
        *out = nullptr;
        auto name = stringOf(key);
        if (!name) return kAudioHardwareIllegalOperationError;
        LoadedPlugIn& self = from(ref);
        return guarded([&] {
            auto value = self.host_.copyFromStorage ? self.host_.copyFromStorage(*name) : std::nullopt;
            // A key without a stored value is not an error: the call succeeds and the output stays
            // null.
            if (!value) return;
            // Taken only after the host's callback has returned, so the callback runs without this
            // lock and may itself lead to another storage call.
            std::lock_guard g(self.heldLock_);
            HeldString& held = self.held_.emplace_back();
            held.bytes = std::move(*value);
            // Built after the text has reached its final place. The object points at those bytes,
            // and a short string can keep them inside itself, so moving it afterwards would leave
            // the pointer behind.
            held.object = stringObject(held.bytes);
            *out = &held.object;
        });
    };
    h.WriteToStorage = [](AudioServerPlugInHostRef ref, CFStringRef key, CFPropertyListRef data) -> OSStatus {
        auto name = stringOf(key);
        if (!name || data == nullptr) return kAudioHardwareIllegalOperationError;
        // A property list may be of another type than the cast claims; stringOf checks the
        // signature before it uses the text, and anything else ends as an unsupported operation.
        auto value = stringOf(static_cast<CFStringRef>(data));
        if (!value) return kAudioHardwareUnsupportedOperationError; // only strings are kept
        LoadedPlugIn& self = from(ref);
        return guarded([&] {
            if (self.host_.writeToStorage) self.host_.writeToStorage(*name, std::move(*value));
        });
    };
    h.DeleteFromStorage = [](AudioServerPlugInHostRef ref, CFStringRef key) -> OSStatus {
        auto name = stringOf(key);
        if (!name) return kAudioHardwareIllegalOperationError;
        LoadedPlugIn& self = from(ref);
        return guarded([&] {
            if (self.host_.deleteFromStorage) self.host_.deleteFromStorage(*name);
        });
    };
    h.RequestDeviceConfigurationChange = [](AudioServerPlugInHostRef ref, AudioObjectID device, UInt64 action,
                                            void* info) -> OSStatus {
        LoadedPlugIn& self = from(ref);
        return guarded([&] {
            // The action and info pass through untouched. Without a callback the request is
            // dropped, yet the plug-in is still told it succeeded.
            if (self.host_.requestConfigurationChange)
                self.host_.requestConfigurationChange(self, device, action, info);
        });
    };
    // The simulated machine's uptime in nanoseconds. Answers at once and takes no lock.
    h.GetHostTime = [](AudioServerPlugInHostRef) -> UInt64 { return runtime::clock().uptimeNanos(); };
    // A ratio of 1 to 1 says that host ticks are already nanoseconds, which matches GetHostTime
    // and the ticks per frame computed in doIOOperation. Either pointer may be null.
    h.GetHostTimebase = [](AudioServerPlugInHostRef, UInt32* numer, UInt32* denom) {
        if (numer) *numer = 1;
        if (denom) *denom = 1;
    };
}

// The plug-in was given the address of block_.iface, so the cast back to the block holds only
// while iface is at the very start of HostBlock.
LoadedPlugIn& LoadedPlugIn::from(AudioServerPlugInHostRef host) {
    return *reinterpret_cast<const HostBlock*>(host)->owner;
}

LoadedPlugIn::~LoadedPlugIn() {
    // Release is code inside the library, so it must run before dlclose. referenced_ stays false
    // when loading failed before a driver reference was obtained, or when the driver has no
    // Release.
    if (referenced_) fn().Release(driver_);
    // The entry is erased and the library closed under one lock, so a load on another thread sees
    // either both or neither. Strings handed out from storage are members and outlast this body,
    // so they are still valid during Release.
    std::lock_guard g(registryLock());
    registry().erase(handle_);
    dlclose(handle_);
}

// Runs the whole path from file to initialized driver and reports the first step that fails as
// text. After the object has been made, an early return destroys it, which gives back the driver
// reference, if one was taken, and unloads the library.
std::expected<std::shared_ptr<LoadedPlugIn>, std::string> LoadedPlugIn::load(PlugInBundle bundle, Host host) {
    const std::string where = "Contents/MacOS/" + bundle.executable;
    std::error_code ec;
    // The overload with an error code does not throw for a path that cannot be examined; that case
    // is reported as missing as well.
    if (!std::filesystem::is_regular_file(bundle.executablePath(), ec)) return std::unexpected(where + " is missing");

    // Declared outside the locked block because the destructor takes registryLock itself. The
    // later failure returns destroy the object when the lock is free again.
    std::shared_ptr<LoadedPlugIn> self;
    {
        std::lock_guard g(registryLock());
        dlerror();
        // RTLD_NOW resolves all symbols here, so an undefined function fails the load and not some
        // later call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded after
        // it.
        void* handle = dlopen(bundle.executablePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            return std::unexpected("cannot load " + where + ": " + (why ? why : "unknown error"));
        }
        // dlopen returns the same handle for a library that is already open, so a second load of
        // one executable is found here even under another path to the same file. Two hosts would
        // otherwise share one set of the plug-in's globals.
        if (auto it = registry().find(handle); it != registry().end()) {
            std::string owner = it->second;
            dlclose(handle); // only gives back the reference just taken
            return std::unexpected(where + " is already loaded in this process, by " + owner);
        }
        // The folder is recorded before the bundle is moved into the object below.
        registry().emplace(handle, bundle.folder.string());
        // From here the object owns the library: its destructor unloads it.
        self.reset(new LoadedPlugIn(std::move(bundle), std::move(host), handle));
    }

    // Read from the object, because the bundle parameter has been moved from.
    const std::string& function = self->bundle_.factoryFunction;
    dlerror();
    void* symbol = dlsym(self->handle_, function.c_str());
    if (!symbol) return std::unexpected("the executable has no factory function " + function);
    auto factory = reinterpret_cast<AudioServerPlugInFactoryFunction>(symbol);

    CFUUIDBytes type;
    std::memcpy(type.bytes, kPlugInTypeUUID.data(), sizeof type.bytes);
    void* made = factory(nullptr, &type);
    if (!made) return std::unexpected("the factory " + function + " made no plug-in of the audio server plug-in type");
    // The factory answers a pointer to an object whose first word is the pointer to its function
    // table, hence the extra dereference. Both the table and QueryInterface are checked before the
    // call that uses them.
    auto* table = *static_cast<AudioServerPlugInDriverInterface**>(made);
    if (!table || !table->QueryInterface)
        return std::unexpected("the factory " + function + " answered no driver table");

    void* iface = nullptr;
    // The interface may be a different pointer from the one the factory made, so later calls use
    // only this one.
    HRESULT q = table->QueryInterface(made, kDriverInterfaceUUID, &iface);
    if (q != S_OK || iface == nullptr)
        return std::unexpected("the plug-in does not offer the driver interface (status " + statusText(q) + ")");
    auto driver = static_cast<AudioServerPlugInDriverRef>(iface);
    const AudioServerPlugInDriverInterface* t = *driver;
    // Tested before driver_ is set, so the destructor does not try to release through a missing
    // table.
    if (!t) return std::unexpected(std::string("the plug-in's driver interface has no table"));
    // The reference QueryInterface added is given back whatever follows, if it can be.
    self->driver_ = driver;
    self->referenced_ = t->Release != nullptr;
    // Every entry point is called sooner or later; a missing one would crash the host.
    struct Entry {
        const char* name;
        bool present;
    } entries[] = {
        {"QueryInterface", t->QueryInterface != nullptr},
        {"AddRef", t->AddRef != nullptr},
        {"Release", t->Release != nullptr},
        {"Initialize", t->Initialize != nullptr},
        {"CreateDevice", t->CreateDevice != nullptr},
        {"DestroyDevice", t->DestroyDevice != nullptr},
        {"AddDeviceClient", t->AddDeviceClient != nullptr},
        {"RemoveDeviceClient", t->RemoveDeviceClient != nullptr},
        {"PerformDeviceConfigurationChange", t->PerformDeviceConfigurationChange != nullptr},
        {"AbortDeviceConfigurationChange", t->AbortDeviceConfigurationChange != nullptr},
        {"HasProperty", t->HasProperty != nullptr},
        {"IsPropertySettable", t->IsPropertySettable != nullptr},
        {"GetPropertyDataSize", t->GetPropertyDataSize != nullptr},
        {"GetPropertyData", t->GetPropertyData != nullptr},
        {"SetPropertyData", t->SetPropertyData != nullptr},
        {"StartIO", t->StartIO != nullptr},
        {"StopIO", t->StopIO != nullptr},
        {"GetZeroTimeStamp", t->GetZeroTimeStamp != nullptr},
        {"WillDoIOOperation", t->WillDoIOOperation != nullptr},
        {"BeginIOOperation", t->BeginIOOperation != nullptr},
        {"DoIOOperation", t->DoIOOperation != nullptr},
        {"EndIOOperation", t->EndIOOperation != nullptr},
    };
    // Names the first missing entry in the order above. This comes before Initialize, so a plug-in
    // with an incomplete table is turned away before any of its setup runs.
    for (auto& e : entries)
        if (!e.present) return std::unexpected(std::string("the plug-in's driver table has no ") + e.name);

    // The plug-in may keep this pointer to the host table and may call back during Initialize. The
    // table is part of the object, which therefore has to stay at one address until the plug-in is
    // unloaded.
    OSStatus init = self->fn().Initialize(self->driver_, &self->block_.iface);
    if (init != kAudioHardwareNoError) return std::unexpected("Initialize failed with status " + statusText(init));
    return self;
}

// ---- properties ----

bool LoadedPlugIn::hasProperty(AudioObjectID object, const PropertyAddress& address) const {
    auto a = raw(address);
    return fn().HasProperty(driver_, object, getpid(), &a) != 0;
}

std::expected<bool, Status> LoadedPlugIn::isPropertySettable(AudioObjectID object,
                                                             const PropertyAddress& address) const {
    auto a = raw(address);
    Boolean settable = 0;
    OSStatus s = fn().IsPropertySettable(driver_, object, getpid(), &a, &settable);
    if (s != kAudioHardwareNoError) return std::unexpected(s);
    return settable != 0;
}

std::expected<std::uint32_t, Status> LoadedPlugIn::propertyDataSize(AudioObjectID object,
                                                                    const PropertyAddress& address,
                                                                    const PropertyValue* qualifier) const {
    auto a = raw(address);
    // Must live until the driver call returns, since the data passed points into it. A qualifier
    // of an unsupported type becomes a null pointer with size 0.
    DriverValue q(qualifierOf(qualifier));
    UInt32 size = 0;
    OSStatus s = fn().GetPropertyDataSize(driver_, object, getpid(), &a, q.size(), q.data(), &size);
    if (s != kAudioHardwareNoError) return std::unexpected(s);
    return size;
}

std::expected<PropertyValue, Status> LoadedPlugIn::propertyData(AudioObjectID object, const PropertyAddress& address,
                                                                const PropertyValue* qualifier) const {
    // Unlike the size and settable queries, reading needs to know the form of the bytes, so an
    // unlisted selector fails here even if the driver has it.
    const PropertyKind kind = propertyKind(address.selector);
    if (kind == PropertyKind::none) return std::unexpected(status::unknownProperty);
    auto a = raw(address);
    DriverValue q(qualifierOf(qualifier));
    const pid_t pid = getpid();

    // A value of fixed size, which must come back whole.
    auto scalar = [&](void* out, UInt32 size) -> Status {
        // The driver may succeed and still write less than asked: 2 bytes for a 4-byte number is
        // reported as a bad size, not as a half-filled value.
        UInt32 got = 0;
        OSStatus s = fn().GetPropertyData(driver_, object, pid, &a, q.size(), q.data(), size, &got, out);
        if (s != kAudioHardwareNoError) return s;
        return got == size ? status::ok : status::badPropertySize;
    };

    switch (kind) {
    case PropertyKind::u32:
    case PropertyKind::objectID: {
        UInt32 v = 0;
        if (Status s = scalar(&v, sizeof v); s != status::ok) return std::unexpected(s);
        return PropertyValue(std::uint32_t(v));
    }
    case PropertyKind::f64: {
        Float64 v = 0;
        if (Status s = scalar(&v, sizeof v); s != status::ok) return std::unexpected(s);
        return PropertyValue(double(v));
    }
    case PropertyKind::text: {
        CFStringRef v = nullptr;
        if (Status s = scalar(&v, sizeof v); s != status::ok) return std::unexpected(s);
        // A null reference is a legitimate answer and becomes absent text. A reference that
        // stringOf cannot read is an error.
        if (v == nullptr) return PropertyValue(Text());
        auto text = stringOf(v);
        if (!text) return std::unexpected(status::badPropertySize);
        return PropertyValue(Text(std::move(*text)));
    }
    case PropertyKind::format: {
        AudioStreamBasicDescription v{};
        if (Status s = scalar(&v, sizeof v); s != status::ok) return std::unexpected(s);
        return PropertyValue(formatOf(v));
    }
    case PropertyKind::objectList:
    case PropertyKind::u32List:
    case PropertyKind::rateRanges: {
        // Lists take two calls, one for the size and one for the data. The size bounds what the
        // second call may write.
        UInt32 size = 0;
        OSStatus s = fn().GetPropertyDataSize(driver_, object, pid, &a, q.size(), q.data(), &size);
        if (s != kAudioHardwareNoError) return std::unexpected(s);
        if (size > kMaxListBytes) return std::unexpected(status::badPropertySize);
        // At least one byte, so the driver gets a real pointer even for an empty list; the size
        // passed is still 0.
        std::vector<unsigned char> bytes(std::max<UInt32>(size, 1));
        UInt32 got = 0;
        s = fn().GetPropertyData(driver_, object, pid, &a, q.size(), q.data(), size, &got, bytes.data());
        if (s != kAudioHardwareNoError) return std::unexpected(s);
        const std::size_t element = elementSize(kind);
        // The list may have shrunk between the calls, so its length comes from got: with 12 bytes
        // announced and 8 written, two IDs result. Writing 10 bytes is refused, as it would cut an
        // ID in half.
        if (got > size || got % element != 0) return std::unexpected(status::badPropertySize);
        if (kind == PropertyKind::rateRanges) {
            std::vector<RateRange> ranges(got / element);
            for (std::size_t i = 0; i < ranges.size(); ++i) {
                AudioValueRange r;
                // Copied out, since the byte buffer holds no objects of the driver's type to refer
                // to.
                std::memcpy(&r, bytes.data() + i * element, element);
                ranges[i] = {r.mMinimum, r.mMaximum};
            }
            return PropertyValue(std::move(ranges));
        }
        std::vector<ObjectID> ids(got / element);
        for (std::size_t i = 0; i < ids.size(); ++i) std::memcpy(&ids[i], bytes.data() + i * element, element);
        return PropertyValue(std::move(ids));
    }
    case PropertyKind::none: break;
    }
    return std::unexpected(status::unknownProperty);
}

Status LoadedPlugIn::setPropertyData(AudioObjectID object, const PropertyAddress& address,
                                     const PropertyValue& value) const {
    const PropertyKind kind = propertyKind(address.selector);
    if (kind == PropertyKind::none) return status::unknownProperty;
    auto a = raw(address);

    // Without this test a double sent to a 32-bit property would reach the driver as 8 bytes, and
    // a kind DriverValue cannot encode would arrive as null data.
    if (!fitsKind(value, kind)) return status::badPropertySize; // a value of another kind
    DriverValue v(&value);
    return fn().SetPropertyData(driver_, object, getpid(), &a, 0, nullptr, v.size(), v.data());
}

// ---- configuration changes and IO ----

Status LoadedPlugIn::performConfigurationChange(AudioObjectID device, std::uint64_t action, void* info) const {
    return fn().PerformDeviceConfigurationChange(driver_, device, action, info);
}

Status LoadedPlugIn::startIO(AudioObjectID device) const { return fn().StartIO(driver_, device, kHostClientID); }

Status LoadedPlugIn::stopIO(AudioObjectID device) const { return fn().StopIO(driver_, device, kHostClientID); }

bool LoadedPlugIn::willDoIOOperation(AudioObjectID device, std::uint32_t operation) const {
    // The driver's in-place answer is received but not used; doIOOperation hands over one buffer
    // and no second one. An error counts as a no.
    Boolean willDo = 0, inPlace = 0;
    if (fn().WillDoIOOperation(driver_, device, kHostClientID, operation, &willDo, &inPlace) != kAudioHardwareNoError)
        return false;
    return willDo != 0;
}

Status LoadedPlugIn::doIOOperation(AudioObjectID device, AudioObjectID stream, std::uint32_t operation,
                                   std::uint32_t frames, const IOCycle& cycle, void* buffer) const {
    // Built on the stack, so the host's part of an operation allocates nothing within the cycle.
    AudioServerPlugInIOCycleInfo info{};
    info.mIOCycleCounter = cycle.counter;
    info.mNominalIOBufferFrameSize = cycle.nominalFrames;
    info.mInputTime = timeStampOf(cycle.input);
    info.mOutputTime = timeStampOf(cycle.output);
    info.mCurrentTime = timeStampOf(cycle.now);
    // Host ticks are nanoseconds, so 48000 Hz gives about 20833.3 ticks a frame. A rate of 0 gives
    // 0 and avoids the division.
    info.mDeviceHostTicksPerFrame = cycle.sampleRate > 0 ? 1e9 / cycle.sampleRate : 0;
    Status s = fn().BeginIOOperation(driver_, device, kHostClientID, operation, frames, &info);
    if (s != kAudioHardwareNoError) return s;
    s = fn().DoIOOperation(driver_, device, stream, kHostClientID, operation, frames, &info, buffer, nullptr);
    // Begin and End are paired: End runs even when the operation failed, but not when Begin did.
    // The result is the status of the operation itself.
    fn().EndIOOperation(driver_, device, kHostClientID, operation, frames, &info);
    return s;
}

// ---- PlugInIOBackend ----

PlugInIOBackend::PlugInIOBackend(std::shared_ptr<const LoadedPlugIn> plugIn, AudioObjectID device,
                                 std::vector<AudioObjectID> inputStreams, std::vector<AudioObjectID> outputStreams)
    : plugIn_(std::move(plugIn)), device_(device), inputs_(std::move(inputStreams)),
      outputs_(std::move(outputStreams)) {}

Status PlugInIOBackend::startIO() {
    // A failure is returned before the driver is asked about its operations, and leaves the flags
    // as they were.
    Status s = plugIn_->startIO(device_);
    if (s != status::ok) return s;
    // Asked at every start, as the plug-in may answer differently after a change.
    reads_.store(plugIn_->willDoIOOperation(device_, kAudioServerPlugInIOOperationReadInput));
    writes_.store(plugIn_->willDoIOOperation(device_, kAudioServerPlugInIOOperationWriteMix));
    return status::ok;
}

// The interface has no way to report a failed stop, so the status is dropped.
void PlugInIOBackend::stopIO() { (void)plugIn_->stopIO(device_); }

void PlugInIOBackend::readInput(const IOCycle& cycle, std::size_t buffer, void* data, std::uint32_t frames,
                                std::uint32_t bytes) {
    // The buffer number doubles as the index of the stream. Any reason not to read, including a
    // failed operation that may have filled part of the buffer, ends in the clearing below; zero
    // bytes are silence in all three sample formats.
    if (enabled_.load() && reads_.load() && buffer < inputs_.size() &&
        plugIn_->doIOOperation(device_, inputs_[buffer], kAudioServerPlugInIOOperationReadInput, frames, cycle, data) ==
            status::ok)
        return;
    std::memset(data, 0, bytes);
}

void PlugInIOBackend::writeOutput(const IOCycle& cycle, std::size_t buffer, void* data, std::uint32_t frames,
                                  std::uint32_t) {
    // When output is off, unwanted or has no matching stream, the cycle simply goes on. A failed
    // write is dropped too, since nothing in the cycle could act on it.
    if (enabled_.load() && writes_.load() && buffer < outputs_.size())
        (void)plugIn_->doIOOperation(device_, outputs_[buffer], kAudioServerPlugInIOOperationWriteMix, frames, cycle,
                                     data);
}

} // namespace platform::audio
