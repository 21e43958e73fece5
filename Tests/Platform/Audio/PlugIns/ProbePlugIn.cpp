// A plug-in for the plug-in loading tests. Its bundle's Info.plist picks one of several
// factories, each making a driver that goes wrong in its own way (or not at all); exported
// probe functions let a test reach the host interface the plug-in was initialized with.
//
// The well-behaved driver publishes one device whose only stream has a format no host here
// carries (24-bit samples), so the host must leave the device out and keep the plug-in.

#include "Platform/AudioServerPlugIn/AudioServerPlugIn.h"

#include <atomic>
#include <cstring>

namespace {

// The object ids form a small tree: the plug-in lists the device, the device lists the stream, and
// answer() serves properties for all three. A factory returns a driver whose table leads the host
// through queryInterface and initialize to the property calls, which run answer() into a scratch
// buffer before giving anything back. The faulty drivers swap single entries of that same table.
// Initialize leaves the host pointer in gHost, which the exported probe functions use to call back
// into the host, so they need a successful initialize first.
constexpr AudioObjectID kPlugIn = 1, kDevice = 2, kStream = 3;
// Two different ids: this one is the type a factory is asked for, the next is the interface
// queryInterface must be asked for.
constexpr CFUUIDBytes kPlugInType = kAudioServerPlugInTypeUUID_Initializer;
constexpr CFUUIDBytes kDriverInterface = kAudioServerPlugInDriverInterfaceUUID_Initializer;

// Properties hand out the addresses of these strings, so they need static lifetime; a local would
// dangle once answer() returns.
const CFStringObject kManufacturer = CFStringObjectConstantInitializer("Probe Works");
const CFStringObject kDeviceUID = CFStringObjectConstantInitializer("ProbeDevice_UID");

std::atomic<AudioServerPlugInHostRef> gHost{nullptr};
// One count shared by all the driver tables. The factories leave it alone, so it starts at 0 and
// becomes 1 on the first successful queryInterface.
std::atomic<int> gReferences{0};

// Declared ahead of their definitions because the pointers below need their addresses, while the
// tables themselves need the functions further down.
extern AudioServerPlugInDriverInterface gGood, gNoInterface, gFailingInit, gIncomplete, gMute;
// A driver reference is a pointer to a pointer to a table, so each table needs a static pointer
// whose address the factory can return.
AudioServerPlugInDriverInterface* gGoodRef = &gGood;
AudioServerPlugInDriverInterface* gNoInterfaceRef = &gNoInterface;
AudioServerPlugInDriverInterface* gFailingInitRef = &gFailingInit;
AudioServerPlugInDriverInterface* gIncompleteRef = &gIncomplete;
AudioServerPlugInDriverInterface* gMuteRef = &gMute;

HRESULT queryInterface(void* driver, REFIID iid, LPVOID* out) {
    if (out == nullptr) return kAudioHardwareBadObjectError;
    if (!CFUUIDBytesEqual(iid, kDriverInterface)) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counted only on success, so a refused interface needs no matching release.
    ++gReferences;
    *out = driver;
    return S_OK;
}
// Refuses even the driver interface id and adds no reference; out is nulled so the caller is not
// left with a stale pointer.
HRESULT refuseInterface(void*, REFIID, LPVOID* out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
}
ULONG addRef(void*) { return static_cast<ULONG>(++gReferences); }
// Reaching 0 frees nothing, since the tables and the pointers to them are static.
ULONG release(void*) { return static_cast<ULONG>(--gReferences); }

OSStatus initialize(AudioServerPlugInDriverRef, AudioServerPlugInHostRef host) {
    gHost.store(host);
    return 0;
}
// Leaves gHost unset, so the probe functions report that the host is not running.
OSStatus failInitialize(AudioServerPlugInDriverRef, AudioServerPlugInHostRef) {
    return kAudioHardwareIllegalOperationError;
}

OSStatus createDevice(AudioServerPlugInDriverRef, CFDictionaryRef, const AudioServerPlugInClientInfo*, AudioObjectID*) {
    return kAudioHardwareUnsupportedOperationError;
}
OSStatus destroyDevice(AudioServerPlugInDriverRef, AudioObjectID) { return kAudioHardwareUnsupportedOperationError; }
OSStatus client(AudioServerPlugInDriverRef, AudioObjectID, const AudioServerPlugInClientInfo*) { return 0; }
OSStatus configChange(AudioServerPlugInDriverRef, AudioObjectID, UInt64, void*) { return 0; }

// The property answers: (object, selector) → bytes.
bool answer(AudioObjectID object, AudioObjectPropertySelector selector, unsigned char* out, UInt32& size) {
    // Copies without a bounds check, so out must hold the largest value, the stream format of 40
    // bytes; callers pass 64. It returns true so that each branch can answer in one statement.
    auto put = [&](const void* v, UInt32 n) {
        std::memcpy(out, v, n);
        size = n;
        return true;
    };
    const UInt32 deviceClass = kAudioDeviceClassID, streamClass = kAudioStreamClassID,
                 plugInClass = kAudioPlugInClassID;
    const UInt32 one = 1;
    const AudioObjectID device = kDevice, stream = kStream;
    const CFStringRef manufacturer = &kManufacturer, uid = &kDeviceUID;
    const Float64 rate = 48000;
    if (object == kPlugIn) {
        if (selector == kAudioObjectPropertyClass) return put(&plugInClass, 4);
        // Copies the pointer to the string object, not its characters, so the size is that of a
        // CFStringRef.
        if (selector == kAudioObjectPropertyManufacturer) return put(&manufacturer, sizeof manufacturer);
        if (selector == kAudioPlugInPropertyDeviceList) return put(&device, 4);
    } else if (object == kDevice) {
        if (selector == kAudioObjectPropertyClass) return put(&deviceClass, 4);
        if (selector == kAudioDevicePropertyDeviceUID) return put(&uid, sizeof uid);
        if (selector == kAudioDevicePropertyNominalSampleRate) return put(&rate, sizeof rate);
        if (selector == kAudioDevicePropertyStreams) return put(&stream, 4);
    } else if (object == kStream) {
        if (selector == kAudioObjectPropertyClass) return put(&streamClass, 4);
        // Direction 1 marks an input stream.
        if (selector == kAudioStreamPropertyDirection) return put(&one, 4);
        if (selector == kAudioStreamPropertyVirtualFormat) {
            AudioStreamBasicDescription f{};
            f.mSampleRate = rate;
            f.mFormatID = kAudioFormatLinearPCM;
            f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
            f.mChannelsPerFrame = 2;
            f.mBitsPerChannel = 24;
            // Two channels of 24 packed bits make 2 × 3 = 6 bytes per frame, and with one frame
            // per packet the packet is 6 bytes too.
            f.mBytesPerFrame = f.mBytesPerPacket = 6;
            f.mFramesPerPacket = 1;
            return put(&f, sizeof f);
        }
    }
    // Unknown objects and selectors end here with out and size untouched; callers turn this into
    // "no such property".
    return false;
}

// Only the selector of the address counts; scope and element are ignored here and in the size and
// data calls.
Boolean hasProperty(AudioServerPlugInDriverRef, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* a) {
    unsigned char scratch[64];
    UInt32 size = 0;
    return a && answer(object, a->mSelector, scratch, size);
}
OSStatus isSettable(AudioServerPlugInDriverRef, AudioObjectID, pid_t, const AudioObjectPropertyAddress*, Boolean* out) {
    if (out) *out = 0;
    return 0;
}
OSStatus dataSize(AudioServerPlugInDriverRef, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* a, UInt32,
                  const void*, UInt32* out) {
    unsigned char scratch[64];
    // The null tests must come first, because *out is bound as the size reference. On failure the
    // caller's size keeps its old value.
    if (!a || !out || !answer(object, a->mSelector, scratch, *out)) return kAudioHardwareUnknownPropertyError;
    return 0;
}
OSStatus data(AudioServerPlugInDriverRef, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* a, UInt32,
              const void*, UInt32 capacity, UInt32* outSize, void* out) {
    unsigned char scratch[64];
    UInt32 size = 0;
    if (!a || !outSize || !out || !answer(object, a->mSelector, scratch, size))
        return kAudioHardwareUnknownPropertyError;
    // Going through scratch lets the size be checked before the caller's memory is touched: the
    // 40-byte format asked for with capacity 16 fails, with out and outSize unchanged.
    if (capacity < size) return kAudioHardwareBadPropertySizeError;
    std::memcpy(out, scratch, size);
    *outSize = size;
    return 0;
}
// Stands in for data in gMute only: hasProperty and dataSize still answer as usual, so properties
// seem to exist but cannot be read.
OSStatus noData(AudioServerPlugInDriverRef, AudioObjectID, pid_t, const AudioObjectPropertyAddress*, UInt32,
                const void*, UInt32, UInt32*, void*) {
    return kAudioHardwareUnknownPropertyError;
}
OSStatus setData(AudioServerPlugInDriverRef, AudioObjectID, pid_t, const AudioObjectPropertyAddress*, UInt32,
                 const void*, UInt32, const void*) {
    return kAudioHardwareUnknownPropertyError;
}
OSStatus io(AudioServerPlugInDriverRef, AudioObjectID, UInt32) { return 0; }
// Reports the same zero point each time: sample 0 at host time 0, with seed 1.
OSStatus zero(AudioServerPlugInDriverRef, AudioObjectID, UInt32, Float64* t, UInt64* h, UInt64* s) {
    *t = 0;
    *h = 0;
    *s = 1;
    return 0;
}
// Declines each IO operation it is asked about; the second flag means in place.
OSStatus willDo(AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32, Boolean* w, Boolean* p) {
    *w = 0;
    *p = 1;
    return 0;
}
OSStatus beginEnd(AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32, UInt32,
                  const AudioServerPlugInIOCycleInfo*) {
    return 0;
}
OSStatus doIO(AudioServerPlugInDriverRef, AudioObjectID, AudioObjectID, UInt32, UInt32, UInt32,
              const AudioServerPlugInIOCycleInfo*, void*, void*) {
    return 0;
}

// Entries are positional and must follow the field order of AudioServerPlugInDriverInterface.
// Paired calls with the same signature share a function: add and remove client, perform and abort
// configuration change, start and stop IO, begin and end operation.
#define PROBE_TABLE(qi, init, get, doio)                                                                               \
    {                                                                                                                  \
        nullptr, qi, addRef, release, init, createDevice, destroyDevice, client, client, configChange, configChange,   \
            hasProperty, isSettable, dataSize, get, setData, io, io, zero, willDo, beginEnd, doio, beginEnd            \
    }

AudioServerPlugInDriverInterface gGood = PROBE_TABLE(queryInterface, initialize, data, doIO);
AudioServerPlugInDriverInterface gNoInterface = PROBE_TABLE(refuseInterface, initialize, data, doIO);
AudioServerPlugInDriverInterface gFailingInit = PROBE_TABLE(queryInterface, failInitialize, data, doIO);
// Initializes normally but has a null DoIOOperation entry, so a host has to test the table before
// calling through it.
AudioServerPlugInDriverInterface gIncomplete = PROBE_TABLE(queryInterface, initialize, data, nullptr);
AudioServerPlugInDriverInterface gMute = PROBE_TABLE(queryInterface, initialize, noData, doIO);

bool isPlugInType(CFUUIDRef type) { return type && CFUUIDBytesEqual(*type, kPlugInType); }

} // namespace

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

// The only factory that checks the requested type; those below ignore it. Nothing is allocated, so
// repeated calls return the same driver.
PROBE_EXPORT void* Probe_Create(CFAllocatorRef, CFUUIDRef type) { return isPlugInType(type) ? &gGoodRef : nullptr; }
PROBE_EXPORT void* Probe_CreateNothing(CFAllocatorRef, CFUUIDRef) { return nullptr; }
PROBE_EXPORT void* Probe_CreateNoInterface(CFAllocatorRef, CFUUIDRef) { return &gNoInterfaceRef; }
PROBE_EXPORT void* Probe_CreateFailingInit(CFAllocatorRef, CFUUIDRef) { return &gFailingInitRef; }
PROBE_EXPORT void* Probe_CreateIncomplete(CFAllocatorRef, CFUUIDRef) { return &gIncompleteRef; }
PROBE_EXPORT void* Probe_CreateMute(CFAllocatorRef, CFUUIDRef) { return &gMuteRef; }

// References the host holds (QueryInterface and AddRef less Release).
PROBE_EXPORT int Probe_References() { return gReferences.load(); }

// Tells the host that a property of one of the plug-in's objects changed.
PROBE_EXPORT OSStatus Probe_Announce(AudioObjectID object, AudioObjectPropertySelector selector) {
    AudioServerPlugInHostRef host = gHost.load();
    if (!host) return kAudioHardwareNotRunningError;
    // The address lives on the stack and is valid only during the call below.
    const AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    return host->PropertiesChanged(host, object, 1, &address);
}

// Storage through the host, with strings the plug-in owns (not constants).
PROBE_EXPORT OSStatus Probe_Store(const char* key, const char* value) {
    AudioServerPlugInHostRef host = gHost.load();
    // The string objects borrow the caller's characters and vanish on return. strlen runs before
    // the host test, so key and value must be non-null even without a host.
    const CFStringObject k{kCFStringObjectSignature, 0, key, std::strlen(key)};
    const CFStringObject v{kCFStringObjectSignature, 0, value, std::strlen(value)};
    return host ? host->WriteToStorage(host, &k, &v) : kAudioHardwareNotRunningError;
}
PROBE_EXPORT OSStatus Probe_StoreNotAString(const char* key) {
    AudioServerPlugInHostRef host = gHost.load();
    const CFStringObject k{kCFStringObjectSignature, 0, key, std::strlen(key)};
    // Passed where WriteToStorage otherwise gets a string object, to show how the host treats a
    // value of another kind; its status is returned as is.
    const UInt64 notAString[4] = {0, 0, 0, 0};
    return host ? host->WriteToStorage(host, &k, notAString) : kAudioHardwareNotRunningError;
}
// Copies the stored value into out (with a terminator); -1 when nothing is stored.
PROBE_EXPORT long Probe_Fetch(const char* key, char* out, size_t capacity) {
    AudioServerPlugInHostRef host = gHost.load();
    const CFStringObject k{kCFStringObjectSignature, 0, key, std::strlen(key)};
    CFPropertyListRef data = nullptr;
    // A missing host and a failed read also give -1, just like an absent value.
    if (!host || host->CopyFromStorage(host, &k, &data) != 0 || data == nullptr) return -1;
    auto s = static_cast<CFStringRef>(data);
    // The signature is tested before the length is used. The extra 1 is for the terminator: a
    // 4-character value needs capacity 5, and with 4 the result is -1 and out stays untouched.
    if (s->mSignature != kCFStringObjectSignature || s->mLength + 1 > capacity) return -1;
    std::memcpy(out, s->mUTF8, s->mLength);
    out[s->mLength] = '\0';
    return static_cast<long>(s->mLength);
}
PROBE_EXPORT OSStatus Probe_Forget(const char* key) {
    AudioServerPlugInHostRef host = gHost.load();
    const CFStringObject k{kCFStringObjectSignature, 0, key, std::strlen(key)};
    return host ? host->DeleteFromStorage(host, &k) : kAudioHardwareNotRunningError;
}
PROBE_EXPORT UInt64 Probe_HostTime() {
    AudioServerPlugInHostRef host = gHost.load();
    // Without a host the time is 0, as there is no status to return.
    return host ? host->GetHostTime(host) : 0;
}
