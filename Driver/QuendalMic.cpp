// Norvane Mic: an audio server plug-in with one loopback device. Whatever a
// client writes to the device's output stream comes back out of its input
// stream, through a ring of stereo frames timed by a host-time clock.
//
// All state is process-wide and static: created at load, never freed. The
// only exported symbol is the factory, QuendalMic_Create.

#include "Platform/AudioServerPlugIn/AudioServerPlugIn.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <mutex>

namespace driver {
namespace {

// ---- Objects ------------------------------------------------------------

constexpr AudioObjectID kPlugInObject = 1;
// The ids are fixed and form a tree: the plug-in owns the device, and the device owns both
// streams. The property code switches on them, so they must stay distinct.
constexpr AudioObjectID kDeviceObject = 2;
constexpr AudioObjectID kInputStreamObject = 3;
constexpr AudioObjectID kOutputStreamObject = 4;

// ---- Format and ring ----------------------------------------------------

constexpr UInt32 kChannels = 2;
// Two 32-bit floats, 8 bytes: one frame fits exactly in one ring slot.
constexpr UInt32 kBytesPerFrame = kChannels * sizeof(Float32);
// At 48000 frames a second the ring holds about 0.34 seconds. Since the clock steps by the same
// length, each zero timestamp falls on slot 0.
constexpr UInt32 kRingFrames = 16384; // also the zero-timestamp period
// Masking replaces a modulo: 16385 & 16383 is 1. This works only while the length is a power of
// two.
constexpr UInt32 kRingMask = kRingFrames - 1;
static_assert((kRingFrames & kRingMask) == 0, "the ring length must be a power of two");
// The copies move a frame through a UInt64, so a change of channel count or sample type has to
// change the slot type too.
static_assert(sizeof(UInt64) == kBytesPerFrame, "a frame moves as one 8-byte unit");

// The number 4 is repeated in Answer's buffer, rateRanges and rangedFormats, so a new rate means
// changing those as well. Rates must be whole numbers, because a rate change carries them as an
// integer.
constexpr Float64 kSampleRates[] = {44100.0, 48000.0, 88200.0, 96000.0};
// Must be one of the supported rates, as it is what the device reports before a change is
// performed.
constexpr Float64 kDefaultSampleRate = 48000.0;

// The factory answers only for this type; the two interface ids below are those Q_QueryInterface
// accepts.
constexpr CFUUIDBytes kPlugInTypeUUID = kAudioServerPlugInTypeUUID_Initializer;
constexpr CFUUIDBytes kDriverInterfaceUUID = kAudioServerPlugInDriverInterfaceUUID_Initializer;
constexpr CFUUIDBytes kUnknownInterfaceUUID = IUnknownUUID_Initializer;

// ---- Strings: constants that a caller's release leaves intact -------------

const CFStringObject kManufacturerString = CFStringObjectConstantInitializer("Norvane");
// Property answers give out the addresses of these strings, not copies, so they must live as long
// as the process.
const CFStringObject kDeviceNameString = CFStringObjectConstantInitializer("Norvane Mic");
const CFStringObject kInputStreamNameString = CFStringObjectConstantInitializer("Norvane Mic Input");
const CFStringObject kOutputStreamNameString = CFStringObjectConstantInitializer("Quendal Mic Output");
// Used both as the device's reported UID and as the text compared when the host translates a UID,
// so the two cannot drift apart.
const CFStringObject kDeviceUIDString = CFStringObjectConstantInitializer("QuendalMicDevice_UID");
const CFStringObject kModelUIDString = CFStringObjectConstantInitializer("QuendalMicModel_UID");
const CFStringObject kResourceBundleString = CFStringObjectConstantInitializer("");

// ---- Process-wide state --------------------------------------------------

extern AudioServerPlugInDriverInterface gInterface;
// The driver reference is the address of this pointer, not of the table: callers go through two
// levels, as COM-style interfaces require. The table is declared ahead because it is filled at the
// end, after its functions.
AudioServerPlugInDriverInterface* gInterfacePtr = &gInterface;

// Guards the reference count, the rate, the ticks per frame, the client
// count, the anchor, the seed and every clearing of the ring. Never held
// across a call into the host other than its clock.
std::mutex gMutex;

// Only a number reported to callers; reaching zero releases nothing, since the state is static.
UInt32 gRefCount = 0;
// Atomic because it is also read without the mutex, for example when a property is set. The
// release store in Q_Initialize pairs with the acquire loads, so a reader that sees the pointer
// also sees what was written before it.
std::atomic<AudioServerPlugInHostRef> gHost{nullptr};
Float64 gSampleRate = kDefaultSampleRate;
// Until Initialize reads the host's timebase, a nanosecond clock is assumed.
Float64 gTicksPerFrame = 1e9 / kDefaultSampleRate;
// Returned with each zero timestamp. A new value tells the host that the timeline has restarted
// and earlier timestamps no longer relate to it.
UInt64 gTimestampSeed = 1;
// Counts starts not yet matched by a stop; above zero the device reports itself as running.
UInt64 gIOClients = 0;
// The host time of sample 0 on the current timeline, set when the first client starts.
UInt64 gAnchorHostTime = 0;

// One slot per frame, holding the frame's 8 bytes. The I/O thread copies in
// and out without a lock while a start or a rate change may clear the ring;
// relaxed atomics make that meeting defined, and at worst a copy sees zeros.
std::atomic<UInt64> gRing[kRingFrames];
// A slot type that fell back to a hidden lock could block the real-time thread.
static_assert(std::atomic<UInt64>::is_always_lock_free, "ring slots must not hide a lock");

// ---- Helpers --------------------------------------------------------------

AudioServerPlugInDriverRef driverRef() { return &gInterfacePtr; }
// The one valid reference is the address of the static pointer, so comparing addresses is enough
// and nothing is read through an unknown pointer.
bool isDriver(const void* driver) { return driver == static_cast<const void*>(&gInterfacePtr); }

// Compares exactly: 44100.5 is refused, and NaN equals nothing, so it is refused too.
bool isSupportedRate(Float64 rate) {
    for (Float64 r : kSampleRates)
        if (rate == r) return true;
    return false;
}

// Float to unsigned with truncation, saturating instead of leaving the
// result undefined for negative, huge or non-numeric values.
UInt64 toUInt64(Float64 x) {
    // Written as a negated test so that NaN, for which each comparison is false, also ends up at
    // 0.
    if (!(x > 0.0)) return 0;
    // The literal is 2 to the 64th, the first double too large for the type. UINT64_MAX itself has
    // no exact double, so it could not serve as the limit.
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<UInt64>(x);
}

// Ticks times numer over denom gives nanoseconds. The default of 1 over 1 describes a clock that
// already counts nanoseconds.
struct Timebase {
    UInt32 numer = 1;
    UInt32 denom = 1;
};

// The host clock when the host provides one, else the monotonic clock in
// nanoseconds.
bool hostHasClock(AudioServerPlugInHostRef host) {
    // Both calls are required together: with only one, times from one clock would be scaled by the
    // timebase of another.
    return host != nullptr && host->GetHostTime != nullptr && host->GetHostTimebase != nullptr;
}

// Q_StartIO and Q_GetZeroTimeStamp call this with gMutex held, so it must not take that lock
// itself.
UInt64 hostTime() {
    AudioServerPlugInHostRef host = gHost.load(std::memory_order_acquire);
    if (hostHasClock(host)) return host->GetHostTime(host);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<UInt64>(ts.tv_sec) * 1000000000u + static_cast<UInt64>(ts.tv_nsec);
}

// Picks its source by the same test as hostTime, so the ratio belongs to the clock whose ticks are
// being read.
Timebase hostTimebase() {
    Timebase tb;
    AudioServerPlugInHostRef host = gHost.load(std::memory_order_acquire);
    if (hostHasClock(host)) {
        host->GetHostTimebase(host, &tb.numer, &tb.denom);
        // A zero numer would divide by zero in ticksPerFrame, and a zero denom would give a frame
        // no length. Either one replaces the whole pair with 1 over 1.
        if (tb.numer == 0 || tb.denom == 0) tb = Timebase{};
    }
    return tb;
}

// Ticks per second divided by frames per second. With 125 over 3, 3 * 1e9 / 125 is 24,000,000
// ticks a second, or 500 per frame at 48000. With 1 over 1 it is about 20,833.33.
Float64 ticksPerFrame(Timebase tb, Float64 rate) {
    return static_cast<Float64>(tb.denom) * 1e9 / static_cast<Float64>(tb.numer) / rate;
}

// Clears slot by slot, not as one step, so an I/O copy running at the same time can see part of
// the ring cleared. Callers hold gMutex, which keeps clearings apart from each other but does not
// stop the I/O thread.
void clearRing() {
    for (auto& slot : gRing) slot.store(0, std::memory_order_relaxed);
}

// The ring slot of a sample time: its truncated value modulo the ring
// length. Negative times wrap like their two's-complement value would, so
// -1 is the last slot. False for a time that is not a number.
bool ringSlot(Float64 sampleTime, UInt32& slot) {
    // Infinities are refused as well as NaN, since fmod has no usable remainder for them.
    if (!std::isfinite(sampleTime)) return false;
    // fmod keeps the sign of its first argument. 16385.7 truncates to 16385 and gives slot 1; -1
    // stays -1 and the next line lifts it to 16383.
    Float64 r = std::fmod(std::trunc(sampleTime), static_cast<Float64>(kRingFrames));
    if (r < 0.0) r += static_cast<Float64>(kRingFrames);
    // The value is already between 0 and 16383, so the mask changes nothing; it keeps the index in
    // bounds even if the arithmetic above is altered.
    slot = static_cast<UInt32>(r) & kRingMask;
    return true;
}

// ---- The stream format ------------------------------------------------

AudioStreamBasicDescription streamFormat(Float64 rate) {
    // Interleaved stereo floats, one frame per packet, so packet and frame are both 8 bytes. Only
    // the rate varies; the ring copies depend on the rest.
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    f.mBytesPerPacket = kBytesPerFrame;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = kBytesPerFrame;
    f.mChannelsPerFrame = kChannels;
    f.mBitsPerChannel = 32;
    f.mReserved = 0;
    return f;
}

// Takes gMutex, which is not recursive, so a caller already holding it would deadlock.
Float64 currentRate() {
    std::lock_guard lock(gMutex);
    return gSampleRate;
}

// ---- Property table -------------------------------------------------------

constexpr AudioObjectPropertySelector kPlugInProperties[] = {
    kAudioObjectPropertyBaseClass,
    kAudioObjectPropertyClass,
    kAudioObjectPropertyOwner,
    kAudioObjectPropertyManufacturer,
    kAudioObjectPropertyOwnedObjects,
    kAudioPlugInPropertyDeviceList,
    kAudioPlugInPropertyTranslateUIDToDevice,
    kAudioPlugInPropertyResourceBundle,
};

// Must agree with the switch in deviceProperty. A selector listed here without a case would be
// announced as present and then answered with an error; a case not listed here is not reached,
// because property() checks this table first.
constexpr AudioObjectPropertySelector kDeviceProperties[] = {
    kAudioObjectPropertyBaseClass,
    kAudioObjectPropertyClass,
    kAudioObjectPropertyOwner,
    kAudioObjectPropertyName,
    kAudioObjectPropertyManufacturer,
    kAudioObjectPropertyOwnedObjects,
    kAudioObjectPropertyControlList,
    kAudioDevicePropertyDeviceUID,
    kAudioDevicePropertyModelUID,
    kAudioDevicePropertyTransportType,
    kAudioDevicePropertyRelatedDevices,
    kAudioDevicePropertyClockDomain,
    kAudioDevicePropertyDeviceIsAlive,
    kAudioDevicePropertyDeviceIsRunning,
    kAudioDevicePropertyDeviceCanBeDefaultDevice,
    kAudioDevicePropertyDeviceCanBeDefaultSystemDevice,
    kAudioDevicePropertyLatency,
    kAudioDevicePropertyStreams,
    kAudioDevicePropertySafetyOffset,
    kAudioDevicePropertyNominalSampleRate,
    kAudioDevicePropertyAvailableNominalSampleRates,
    kAudioDevicePropertyIsHidden,
    kAudioDevicePropertyPreferredChannelsForStereo,
    kAudioDevicePropertyZeroTimeStampPeriod,
};

// One table for both streams: they have the same properties and differ only in some values. It
// pairs with the switch in streamProperty.
constexpr AudioObjectPropertySelector kStreamProperties[] = {
    kAudioObjectPropertyBaseClass,
    kAudioObjectPropertyClass,
    kAudioObjectPropertyOwner,
    kAudioObjectPropertyName,
    kAudioObjectPropertyOwnedObjects,
    kAudioStreamPropertyIsActive,
    kAudioStreamPropertyDirection,
    kAudioStreamPropertyTerminalType,
    kAudioStreamPropertyStartingChannel,
    kAudioStreamPropertyLatency,
    kAudioStreamPropertyVirtualFormat,
    kAudioStreamPropertyPhysicalFormat,
    kAudioStreamPropertyAvailableVirtualFormats,
    kAudioStreamPropertyAvailablePhysicalFormats,
};

// Takes the list by reference, so its length is deduced and cannot fall out of step with the
// table.
template <size_t N> bool contains(const AudioObjectPropertySelector (&list)[N], AudioObjectPropertySelector selector) {
    for (auto s : list)
        if (s == selector) return true;
    return false;
}

// Membership depends on the object and the selector only.
bool hasProperty(AudioObjectID object, AudioObjectPropertySelector selector) {
    switch (object) {
    case kPlugInObject: return contains(kPlugInProperties, selector);
    case kDeviceObject: return contains(kDeviceProperties, selector);
    case kInputStreamObject:
    case kOutputStreamObject: return contains(kStreamProperties, selector);
    default: return false;
    }
}

// The same selectors that Q_SetPropertyData accepts; the two must change together. Nothing on the
// plug-in object can be set.
bool isSettable(AudioObjectID object, AudioObjectPropertySelector selector) {
    if (object == kDeviceObject) return selector == kAudioDevicePropertyNominalSampleRate;
    if (object == kInputStreamObject || object == kOutputStreamObject)
        return selector == kAudioStreamPropertyVirtualFormat || selector == kAudioStreamPropertyPhysicalFormat;
    return false;
}

// One property's answer: its full size, whether it is a list (and of what
// element size), and, when asked for, its value.
struct Answer {
    // Set even when no value was asked for, and always the full size, which can be more than the
    // caller's buffer holds.
    UInt32 size = 0;
    // This, not the size, tells Q_GetPropertyData how to treat a short buffer: a scalar is
    // refused, a list is cut at a whole element. An empty list still has a nonzero element size.
    UInt32 elementSize = 0; // 0 for a scalar
    // Sized for the largest answer, four ranged formats of 56 bytes, 224 in all. It is left unset
    // when only the size is wanted, so it may be read only after a data request.
    alignas(8) unsigned char bytes[4 * sizeof(AudioStreamRangedDescription)];
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);
static_assert(sizeof(AudioValueRange) == 16);
static_assert(sizeof(AudioStreamRangedDescription) == 56);

// Turns a property value into an Answer. Each writing method records the size and copies the value
// only on request, so the size call and the data call come from the same code and cannot disagree.
// A property case calls one of them once.
class AnswerBuilder {
  public:
    AnswerBuilder(Answer& answer, bool wantData) : a(answer), data(wantData) {}

    void u32(UInt32 v) { scalar(&v, sizeof v); }
    void f64(Float64 v) { scalar(&v, sizeof v); }
    // The answer is the string's address, so the argument must be one of the lasting constants; a
    // temporary would leave the caller with a dangling reference.
    void string(const CFStringObject& s) {
        CFStringRef ref = &s;
        scalar(&ref, sizeof ref);
    }
    void format(Float64 rate) {
        AudioStreamBasicDescription f = streamFormat(rate);
        scalar(&f, sizeof f);
    }
    // Counts as a scalar although it holds two numbers: a buffer under 8 bytes is refused rather
    // than given the first half.
    void u32Pair(UInt32 first, UInt32 second) {
        const UInt32 v[2] = {first, second};
        scalar(v, sizeof v);
    }
    // An empty list gives size 0 and skips the copy, as the list's start pointer may then be null.
    void objectList(std::initializer_list<AudioObjectID> ids) {
        a.elementSize = sizeof(AudioObjectID);
        a.size = static_cast<UInt32>(ids.size() * sizeof(AudioObjectID));
        if (data && ids.size() > 0) std::memcpy(a.bytes, ids.begin(), a.size);
    }
    // Each supported rate becomes a range whose minimum equals its maximum, which offers four
    // separate rates and nothing between them. The list takes 4 * 16 = 64 bytes.
    void rateRanges() {
        a.elementSize = sizeof(AudioValueRange);
        a.size = sizeof(AudioValueRange) * 4;
        if (!data) return;
        AudioValueRange ranges[4];
        for (int i = 0; i < 4; ++i) ranges[i] = AudioValueRange{kSampleRates[i], kSampleRates[i]};
        std::memcpy(a.bytes, ranges, sizeof ranges);
    }
    // Pairs each rate's full format with a one-point range of the same rate. Its 224 bytes fill
    // Answer's buffer exactly.
    void rangedFormats() {
        a.elementSize = sizeof(AudioStreamRangedDescription);
        a.size = sizeof(AudioStreamRangedDescription) * 4;
        if (!data) return;
        AudioStreamRangedDescription list[4];
        for (int i = 0; i < 4; ++i)
            list[i] = AudioStreamRangedDescription{streamFormat(kSampleRates[i]), {kSampleRates[i], kSampleRates[i]}};
        std::memcpy(a.bytes, list, sizeof list);
    }
    // Lets a property skip work that a size request does not need, such as taking the lock to read
    // the rate.
    bool wantsData() const { return data; }

  private:
    // The element size of 0 marks the answer as all or nothing. The size must not exceed Answer's
    // 224 bytes, as it is not checked here.
    void scalar(const void* v, UInt32 size) {
        a.elementSize = 0;
        a.size = size;
        if (data) std::memcpy(a.bytes, v, size);
    }

    // A reference, so the Answer has to outlive the builder; property() creates the builder for
    // just one request.
    Answer& a;
    bool data;
};

// The translation's qualifier is exactly one string reference, not null.
bool uidQualifier(UInt32 qualifierSize, const void* qualifier, CFStringRef& out) {
    if (qualifierSize != sizeof(CFStringRef) || qualifier == nullptr) return false;
    // Copied bytewise, because the qualifier is untyped memory with no promised alignment.
    std::memcpy(&out, qualifier, sizeof out);
    return out != nullptr;
}

// Only the UID translation looks at the qualifier; the other properties ignore it. An error
// returned here leaves the caller's output untouched.
OSStatus plugInProperty(const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                        AnswerBuilder& b) {
    switch (address.mSelector) {
    case kAudioObjectPropertyBaseClass: b.u32(kAudioObjectClassID); break;
    case kAudioObjectPropertyClass: b.u32(kAudioPlugInClassID); break;
    // The plug-in is the top of the object tree, so it has no owner to name.
    case kAudioObjectPropertyOwner: b.u32(kAudioObjectUnknown); break;
    case kAudioObjectPropertyManufacturer: b.string(kManufacturerString); break;
    case kAudioObjectPropertyOwnedObjects:
    case kAudioPlugInPropertyDeviceList: b.objectList({kDeviceObject}); break;
    case kAudioPlugInPropertyTranslateUIDToDevice: {
        CFStringRef uid = nullptr;
        // Checked for size requests too, so a bad qualifier fails in the same way in both calls.
        if (!uidQualifier(qualifierSize, qualifier, uid)) return kAudioHardwareBadPropertySizeError;
        // A size request skips the comparison and its match is simply false; the size is the same
        // either way.
        const bool match = b.wantsData() && CFStringEqualsBytes(uid, kDeviceUIDString.mUTF8, kDeviceUIDString.mLength);
        // A UID that does not match is a successful answer of "unknown object", not an error.
        b.u32(match ? kDeviceObject : AudioObjectID{kAudioObjectUnknown});
        break;
    }
    case kAudioPlugInPropertyResourceBundle: b.string(kResourceBundleString); break;
    default: return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareNoError;
}

// Mostly constants; only the running state and the rate come from shared state, and both are read
// under the lock. The scope matters for two properties, the stream list and whether the device can
// be a default.
OSStatus deviceProperty(const AudioObjectPropertyAddress& address, AnswerBuilder& b) {
    switch (address.mSelector) {
    case kAudioObjectPropertyBaseClass: b.u32(kAudioObjectClassID); break;
    case kAudioObjectPropertyClass: b.u32(kAudioDeviceClassID); break;
    case kAudioObjectPropertyOwner: b.u32(kPlugInObject); break;
    case kAudioObjectPropertyName: b.string(kDeviceNameString); break;
    case kAudioObjectPropertyManufacturer: b.string(kManufacturerString); break;
    // Lists both streams whatever the scope, unlike the stream list further down.
    case kAudioObjectPropertyOwnedObjects: b.objectList({kInputStreamObject, kOutputStreamObject}); break;
    case kAudioObjectPropertyControlList: b.objectList({}); break;
    case kAudioDevicePropertyDeviceUID: b.string(kDeviceUIDString); break;
    case kAudioDevicePropertyModelUID: b.string(kModelUIDString); break;
    case kAudioDevicePropertyTransportType: b.u32(kAudioDeviceTransportTypeVirtual); break;
    case kAudioDevicePropertyRelatedDevices: b.objectList({kDeviceObject}); break;
    case kAudioDevicePropertyClockDomain: b.u32(0); break;
    case kAudioDevicePropertyDeviceIsAlive: b.u32(1); break;
    case kAudioDevicePropertyDeviceIsRunning: {
        UInt32 running = 0;
        // The lock is taken only when the value is wanted; the size is known without it.
        if (b.wantsData()) {
            std::lock_guard lock(gMutex);
            running = gIOClients > 0 ? 1 : 0;
        }
        b.u32(running);
        break;
    }
    // Yes for the input scope alone, so the device can be chosen as the default microphone but not
    // as the default output.
    case kAudioDevicePropertyDeviceCanBeDefaultDevice:
        b.u32(address.mScope == kAudioObjectPropertyScopeInput ? 1 : 0);
        break;
    case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice: b.u32(0); break;
    case kAudioDevicePropertyLatency: b.u32(0); break;
    // A scope other than input or output, such as the global one, gets both streams.
    case kAudioDevicePropertyStreams:
        if (address.mScope == kAudioObjectPropertyScopeInput) b.objectList({kInputStreamObject});
        else if (address.mScope == kAudioObjectPropertyScopeOutput) b.objectList({kOutputStreamObject});
        else b.objectList({kInputStreamObject, kOutputStreamObject});
        break;
    case kAudioDevicePropertySafetyOffset: b.u32(0); break;
    // The 0.0 only fills the place for a size request and does not reach a caller. currentRate
    // takes the lock, so this must run without it.
    case kAudioDevicePropertyNominalSampleRate: b.f64(b.wantsData() ? currentRate() : 0.0); break;
    case kAudioDevicePropertyAvailableNominalSampleRates: b.rateRanges(); break;
    case kAudioDevicePropertyIsHidden: b.u32(0); break;
    // Channel numbers start at 1, so these are the left and right of the single stereo pair.
    case kAudioDevicePropertyPreferredChannelsForStereo: b.u32Pair(1, 2); break;
    // Has to equal the step Q_GetZeroTimeStamp uses, as the host expects timestamps this many
    // frames apart.
    case kAudioDevicePropertyZeroTimeStampPeriod: b.u32(kRingFrames); break;
    default: return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareNoError;
}

// Serves both streams; `input` decides the name, the direction and the terminal type, and the rest
// is the same.
OSStatus streamProperty(AudioObjectID object, const AudioObjectPropertyAddress& address, AnswerBuilder& b) {
    const bool input = object == kInputStreamObject;
    switch (address.mSelector) {
    case kAudioObjectPropertyBaseClass: b.u32(kAudioObjectClassID); break;
    case kAudioObjectPropertyClass: b.u32(kAudioStreamClassID); break;
    case kAudioObjectPropertyOwner: b.u32(kDeviceObject); break;
    case kAudioObjectPropertyName: b.string(input ? kInputStreamNameString : kOutputStreamNameString); break;
    case kAudioObjectPropertyOwnedObjects: b.objectList({}); break;
    case kAudioStreamPropertyIsActive: b.u32(1); break;
    // 1 means input and 0 output, seen from the client: the input stream is the one clients record
    // from.
    case kAudioStreamPropertyDirection: b.u32(input ? 1 : 0); break;
    case kAudioStreamPropertyTerminalType:
        b.u32(input ? kAudioStreamTerminalTypeMicrophone : kAudioStreamTerminalTypeSpeaker);
        break;
    case kAudioStreamPropertyStartingChannel: b.u32(1); break;
    case kAudioStreamPropertyLatency: b.u32(0); break;
    // Both formats are the same and follow the device's rate, so the two streams cannot have
    // different rates. For a size request the default rate stands in, as it does not affect the
    // size.
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat: b.format(b.wantsData() ? currentRate() : kDefaultSampleRate); break;
    case kAudioStreamPropertyAvailableVirtualFormats:
    case kAudioStreamPropertyAvailablePhysicalFormats: b.rangedFormats(); break;
    default: return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareNoError;
}

// The one routine behind the size and data calls.
OSStatus property(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                  const void* qualifier, bool wantData, Answer& answer) {
    // Refuses unknown objects and selectors first, so the default branch below is reached only for
    // one of the two streams.
    if (!hasProperty(object, address.mSelector)) return kAudioHardwareUnknownPropertyError;
    AnswerBuilder b(answer, wantData);
    switch (object) {
    case kPlugInObject: return plugInProperty(address, qualifierSize, qualifier, b);
    case kDeviceObject: return deviceProperty(address, b);
    default: return streamProperty(object, address, b);
    }
}

// ---- Entry points: lifetime ------------------------------------------------

HRESULT Q_QueryInterface(void* inDriver, REFIID inUUID, LPVOID* outInterface) {
    // A null output pointer gets the same error as a wrong driver, and nothing is written.
    if (!isDriver(inDriver) || outInterface == nullptr) return kAudioHardwareBadObjectError;
    if (CFUUIDBytesEqual(inUUID, kUnknownInterfaceUUID) || CFUUIDBytesEqual(inUUID, kDriverInterfaceUUID)) {
        {
            // The inner scope releases the lock before the output is written, so it covers only
            // the count.
            std::lock_guard lock(gMutex);
            ++gRefCount;
        }
        *outInterface = driverRef();
        return S_OK;
    }
    *outInterface = nullptr;
    // An unknown interface gets a null pointer and adds no reference, so the caller has nothing to
    // release.
    return E_NOINTERFACE;
}

ULONG Q_AddRef(void* inDriver) {
    if (!isDriver(inDriver)) return 0;
    std::lock_guard lock(gMutex);
    return ++gRefCount;
}

// The count stops at zero: being unsigned, one release too many would otherwise wrap it to its
// largest value. The driver stays usable at zero.
ULONG Q_Release(void* inDriver) {
    if (!isDriver(inDriver)) return 0;
    std::lock_guard lock(gMutex);
    if (gRefCount > 0) --gRefCount;
    return gRefCount;
}

// Connects the driver to its host and rescales the clock. A null host is accepted, and the
// monotonic clock then serves with a timebase of 1 over 1.
OSStatus Q_Initialize(AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost) {
    if (!isDriver(inDriver)) return kAudioHardwareBadObjectError;
    // Must come before the timebase is read, because hostTimebase finds the host through gHost.
    gHost.store(inHost, std::memory_order_release);
    // Read before locking, so this call into the host does not run under gMutex.
    const Timebase tb = hostTimebase();
    std::lock_guard lock(gMutex);
    gTicksPerFrame = ticksPerFrame(tb, gSampleRate);
    return kAudioHardwareNoError;
}

// The set of devices is fixed at the one static device, so creating and destroying are both
// refused.
OSStatus Q_CreateDevice(AudioServerPlugInDriverRef, CFDictionaryRef, const AudioServerPlugInClientInfo*,
                        AudioObjectID*) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Q_DestroyDevice(AudioServerPlugInDriverRef, AudioObjectID) { return kAudioHardwareUnsupportedOperationError; }

// Clients are accepted without being recorded; what the driver counts is running I/O, in Q_StartIO
// and Q_StopIO.
OSStatus Q_AddDeviceClient(AudioServerPlugInDriverRef, AudioObjectID, const AudioServerPlugInClientInfo*) {
    return kAudioHardwareNoError;
}

OSStatus Q_RemoveDeviceClient(AudioServerPlugInDriverRef, AudioObjectID, const AudioServerPlugInClientInfo*) {
    return kAudioHardwareNoError;
}

// Applies a rate change that SetPropertyData asked the host for. The action
// is the new rate; an action that is not one of the supported rates (which
// SetPropertyData never requests) is refused, as a zero rate would leave the
// clock dividing by zero.
OSStatus Q_PerformConfigChange(AudioServerPlugInDriverRef, AudioObjectID inDeviceObjectID, UInt64 inChangeAction,
                               void*) {
    if (inDeviceObjectID != kDeviceObject) return kAudioHardwareBadObjectError;
    // Exact, since the supported rates are small whole numbers: an action of 96000 becomes 96000.0
    // and passes the exact comparison that follows.
    const Float64 rate = static_cast<Float64>(inChangeAction);
    if (!isSupportedRate(rate)) return kAudioDeviceUnsupportedFormatError;
    // Fetched before the lock, as in Q_Initialize.
    const Timebase tb = hostTimebase();
    std::lock_guard lock(gMutex);
    // The rate and the ticks per frame change under one lock, so a timestamp request cannot fall
    // between them and a reader of the rate does not see it half changed.
    gSampleRate = rate;
    gTicksPerFrame = ticksPerFrame(tb, rate);
    // The stored frames belong to the old rate and would come out at the wrong speed.
    clearRing();
    return kAudioHardwareNoError;
}

// Nothing to undo: setting a rate stores nothing here until the host performs the change.
OSStatus Q_AbortConfigChange(AudioServerPlugInDriverRef, AudioObjectID, UInt64, void*) { return kAudioHardwareNoError; }

// ---- Entry points: properties ------------------------------------------------

Boolean Q_HasProperty(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                      const AudioObjectPropertyAddress* inAddress) {
    // The result is a plain yes or no, so bad arguments can only be answered with no.
    if (!isDriver(inDriver) || inAddress == nullptr) return 0;
    return hasProperty(inObjectID, inAddress->mSelector) ? 1 : 0;
}

OSStatus Q_IsPropertySettable(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                              const AudioObjectPropertyAddress* inAddress, Boolean* outIsSettable) {
    if (!isDriver(inDriver) || inAddress == nullptr || outIsSettable == nullptr) return kAudioHardwareBadObjectError;
    // An absent property is an error, while a present but fixed one succeeds and answers 0.
    if (!hasProperty(inObjectID, inAddress->mSelector)) return kAudioHardwareUnknownPropertyError;
    *outIsSettable = isSettable(inObjectID, inAddress->mSelector) ? 1 : 0;
    return kAudioHardwareNoError;
}

// Runs the same routine as the data call but without the value, so answer.bytes stays unset and
// must not be read here. On an error the output size is not written.
OSStatus Q_GetPropertyDataSize(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                               const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                               const void* inQualifierData, UInt32* outDataSize) {
    if (!isDriver(inDriver) || inAddress == nullptr || outDataSize == nullptr) return kAudioHardwareBadObjectError;
    Answer answer;
    const OSStatus status = property(inObjectID, *inAddress, inQualifierDataSize, inQualifierData, false, answer);
    if (status != kAudioHardwareNoError) return status;
    *outDataSize = answer.size;
    return kAudioHardwareNoError;
}

// Builds the full answer in a local buffer and only then copies what fits. The lock, where one is
// needed, is thus not held while writing to the caller's memory.
OSStatus Q_GetPropertyData(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                           const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                           const void* inQualifierData, UInt32 inDataSize, UInt32* outDataSize, void* outData) {
    if (!isDriver(inDriver) || inAddress == nullptr || outDataSize == nullptr || outData == nullptr)
        return kAudioHardwareBadObjectError;
    Answer answer;
    const OSStatus status = property(inObjectID, *inAddress, inQualifierDataSize, inQualifierData, true, answer);
    if (status != kAudioHardwareNoError) return status;
    if (answer.elementSize == 0) {
        // A scalar is written whole or not at all.
        if (inDataSize < answer.size) return kAudioHardwareBadPropertySizeError;
        std::memcpy(outData, answer.bytes, answer.size);
        *outDataSize = answer.size;
        return kAudioHardwareNoError;
    }
    // A list gives as many whole elements as fit.
    const UInt32 fit = inDataSize / answer.elementSize;
    // The smaller of what fits and what exists. For the four rate ranges and a 40-byte buffer, 40
    // / 16 gives 2 elements, so 32 bytes are written.
    const UInt32 count = fit < answer.size / answer.elementSize ? fit : answer.size / answer.elementSize;
    const UInt32 bytes = count * answer.elementSize;
    // A buffer too small for one element, or an empty list, succeeds with 0 bytes.
    if (bytes > 0) std::memcpy(outData, answer.bytes, bytes);
    *outDataSize = bytes;
    return kAudioHardwareNoError;
}

// Setting the rate (on the device, or through either stream's format) only
// asks the host for a configuration change; the rate changes when the host
// performs it.
OSStatus Q_SetPropertyData(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                           const AudioObjectPropertyAddress* inAddress, UInt32, const void*, UInt32 inDataSize,
                           const void* inData) {
    if (!isDriver(inDriver) || inAddress == nullptr || inData == nullptr) return kAudioHardwareBadObjectError;

    // Both routes below end in this one number, which then goes through a shared check and
    // request.
    Float64 rate = 0.0;
    if (inObjectID == kDeviceObject) {
        if (inAddress->mSelector != kAudioDevicePropertyNominalSampleRate) return kAudioHardwareUnknownPropertyError;
        // Setting needs the exact size, whereas reading also accepts a larger buffer.
        if (inDataSize != sizeof(Float64)) return kAudioHardwareBadPropertySizeError;
        std::memcpy(&rate, inData, sizeof rate);
    } else if (inObjectID == kInputStreamObject || inObjectID == kOutputStreamObject) {
        if (inAddress->mSelector != kAudioStreamPropertyVirtualFormat &&
            inAddress->mSelector != kAudioStreamPropertyPhysicalFormat)
            return kAudioHardwareUnknownPropertyError;
        if (inDataSize != sizeof(AudioStreamBasicDescription)) return kAudioHardwareBadPropertySizeError;
        AudioStreamBasicDescription f;
        // Copied into a local, as the caller's data is untyped and may not be aligned for the
        // struct.
        std::memcpy(&f, inData, sizeof f);
        // Only the sample layout that the ring can carry is accepted: linear PCM, two channels,
        // 32-bit float. From such a format just the rate is used.
        if (f.mFormatID != kAudioFormatLinearPCM || f.mChannelsPerFrame != kChannels || f.mBitsPerChannel != 32 ||
            (f.mFormatFlags & kAudioFormatFlagIsFloat) == 0)
            return kAudioDeviceUnsupportedFormatError;
        rate = f.mSampleRate;
    } else {
        return kAudioHardwareUnknownPropertyError;
    }

    // Also guarantees a whole number, so the cast to an integer below loses nothing.
    if (!isSupportedRate(rate)) return kAudioDeviceUnsupportedFormatError;
    AudioServerPlugInHostRef host = gHost.load(std::memory_order_acquire);
    // With no host to perform the change, the call reports success and the rate stays as it is.
    if (host == nullptr || host->RequestDeviceConfigurationChange == nullptr) return kAudioHardwareNoError;
    // Called without gMutex: should the host perform the change from within this call,
    // Q_PerformConfigChange takes that lock and would otherwise deadlock. The rate travels as the
    // action number, so no extra data is passed.
    host->RequestDeviceConfigurationChange(host, kDeviceObject, static_cast<UInt64>(rate), nullptr);
    return kAudioHardwareNoError;
}

// ---- Entry points: clock and I/O ----------------------------------------------

bool isDevice(AudioServerPlugInDriverRef driver, AudioObjectID device) {
    return isDriver(driver) && device == kDeviceObject;
}

// The first client starts a fresh timeline; later ones join the one already running. Each
// successful call needs one Q_StopIO.
OSStatus Q_StartIO(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32) {
    if (!isDevice(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
    std::lock_guard lock(gMutex);
    // Resetting for a second client would move the clock and wipe the audio under the first.
    if (gIOClients == 0) {
        gAnchorHostTime = hostTime();
        clearRing();
        // Raised along with the new anchor, under the same lock, so a timestamp cannot pair the
        // old seed with the new anchor. The first start takes it from 1 to 2.
        ++gTimestampSeed;
    }
    ++gIOClients;
    return kAudioHardwareNoError;
}

// Leaves the anchor and the ring as they are, since the next first start resets both. The guard
// keeps an extra stop from wrapping the unsigned count, which would make the device look busy for
// good.
OSStatus Q_StopIO(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32) {
    if (!isDevice(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
    std::lock_guard lock(gMutex);
    if (gIOClients > 0) --gIOClients;
    return kAudioHardwareNoError;
}

// The latest whole ring period since the anchor: the timestamp advances in
// steps of one ring length and never lies in the future.
OSStatus Q_GetZeroTimeStamp(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32,
                            Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed) {
    if (!isDevice(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
    if (outSampleTime == nullptr || outHostTime == nullptr || outSeed == nullptr) return kAudioHardwareBadObjectError;
    // The anchor, the seed and the ticks per frame must come from one moment, so they are read
    // under a single lock, together with the clock.
    std::lock_guard lock(gMutex);
    // Host ticks in one trip round the ring. At 48000 with a nanosecond clock that is about
    // 341,333,333.
    const Float64 period = gTicksPerFrame * static_cast<Float64>(kRingFrames);
    // Subtracted as integers first: a large host time turned into a double would lose its low
    // digits.
    const Float64 elapsed = static_cast<Float64>(hostTime() - gAnchorHostTime);
    // Whole periods only. One second in, 1e9 / 341,333,333 is about 2.93, so n is 2, the sample
    // time is 32768 and the host time is the anchor plus 682,666,666. Counting from the anchor on
    // each call keeps rounding errors from adding up.
    const UInt64 n = toUInt64(elapsed / period);
    *outSampleTime = static_cast<Float64>(n) * static_cast<Float64>(kRingFrames);
    *outHostTime = gAnchorHostTime + toUInt64(static_cast<Float64>(n) * period);
    *outSeed = gTimestampSeed;
    return kAudioHardwareNoError;
}

// Asks for just two operations, reading input and writing the mix, the same two that
// Q_DoIOOperation handles. Both work directly on the main buffer, hence in place.
OSStatus Q_WillDoIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32,
                             UInt32 inOperationID, Boolean* outWillDo, Boolean* outWillDoInPlace) {
    if (!isDevice(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
    if (outWillDo == nullptr || outWillDoInPlace == nullptr) return kAudioHardwareBadObjectError;
    *outWillDo = (inOperationID == kAudioServerPlugInIOOperationReadInput ||
                  inOperationID == kAudioServerPlugInIOOperationWriteMix)
                     ? 1
                     : 0;
    *outWillDoInPlace = 1;
    return kAudioHardwareNoError;
}

// Each copy is complete within Q_DoIOOperation, so there is nothing to prepare before it or to
// finish after it.
OSStatus Q_BeginIOOperation(AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32, UInt32,
                            const AudioServerPlugInIOCycleInfo*) {
    return kAudioHardwareNoError;
}

OSStatus Q_EndIOOperation(AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32, UInt32,
                          const AudioServerPlugInIOCycleInfo*) {
    return kAudioHardwareNoError;
}

// Output into the ring: each frame overwrites the slot of its sample time.
// Of a write longer than the ring only the last ring length of frames stays,
// so the ones before are not copied at all.
void writeRing(UInt32 startSlot, UInt32 frames, const unsigned char* source) {
    // For 20000 frames this is 3616, leaving the last 16384. The loop still counts from the start
    // of the write, so the frames kept land in the slots of their own sample times.
    const UInt32 first = frames > kRingFrames ? frames - kRingFrames : 0;
    for (UInt32 i = first; i < frames; ++i) {
        UInt64 frame;
        // memcpy takes the frame as raw bits, with no demand on the buffer's alignment and no
        // change to the samples.
        std::memcpy(&frame, source + static_cast<size_t>(i) * kBytesPerFrame, sizeof frame);
        // The mask wraps past the end: start slot 16380 and frame 5 give 16385, which is slot 1.
        // An overflow of the sum does no harm, since 2 to the 32nd is a multiple of the ring
        // length.
        gRing[(startSlot + i) & kRingMask].store(frame, std::memory_order_relaxed);
    }
}

// Input out of the ring: each frame is delivered once, then its slot is
// silence until written again.
void readRing(UInt32 startSlot, UInt32 frames, unsigned char* destination) {
    // A read longer than the ring meets slots it has already emptied, so the frames beyond the
    // ring length are silence unless new ones were written meanwhile.
    for (UInt32 i = 0; i < frames; ++i) {
        std::atomic<UInt64>& slot = gRing[(startSlot + i) & kRingMask];
        const UInt64 frame = slot.load(std::memory_order_relaxed);
        // Without this, a client that stopped writing would leave its last audio repeating with
        // each trip round the ring.
        slot.store(0, std::memory_order_relaxed);
        std::memcpy(destination + static_cast<size_t>(i) * kBytesPerFrame, &frame, sizeof frame);
    }
}

// Runs on the real-time thread: no lock, no allocation, no system call.
OSStatus Q_DoIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, AudioObjectID, UInt32,
                         UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                         const AudioServerPlugInIOCycleInfo* inIOCycleInfo, void* ioMainBuffer, void*) {
    if (!isDevice(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
    const bool read = inOperationID == kAudioServerPlugInIOOperationReadInput;
    const bool write = inOperationID == kAudioServerPlugInIOOperationWriteMix;
    // Other operations succeed untouched, and this comes before the pointer checks, so they may
    // pass null pointers.
    if (!read && !write) return kAudioHardwareNoError;
    if (inIOCycleInfo == nullptr || ioMainBuffer == nullptr) return kAudioHardwareBadObjectError;

    auto* buffer = static_cast<unsigned char*>(ioMainBuffer);
    UInt32 slot = 0;
    // Writes are placed by the output time and reads by the input time. A frame written for sample
    // time t is therefore heard when the input side reaches t, which is what joins the two
    // streams.
    if (write) {
        // With an unusable sample time the write is dropped and the cycle still succeeds, as there
        // is no slot to choose.
        if (ringSlot(inIOCycleInfo->mOutputTime.mSampleTime, slot)) writeRing(slot, inIOBufferFrameSize, buffer);
    } else {
        // Here the buffer must still be filled: silence replaces whatever it held, which the
        // client would otherwise take for recorded sound.
        if (ringSlot(inIOCycleInfo->mInputTime.mSampleTime, slot)) readRing(slot, inIOBufferFrameSize, buffer);
        else std::memset(buffer, 0, static_cast<size_t>(inIOBufferFrameSize) * kBytesPerFrame);
    }
    return kAudioHardwareNoError;
}

// ---- The driver table ----------------------------------------------------

AudioServerPlugInDriverInterface gInterface = {
    nullptr,
    Q_QueryInterface,
    Q_AddRef,
    Q_Release,
    Q_Initialize,
    Q_CreateDevice,
    Q_DestroyDevice,
    Q_AddDeviceClient,
    Q_RemoveDeviceClient,
    Q_PerformConfigChange,
    Q_AbortConfigChange,
    Q_HasProperty,
    Q_IsPropertySettable,
    Q_GetPropertyDataSize,
    Q_GetPropertyData,
    Q_SetPropertyData,
    Q_StartIO,
    Q_StopIO,
    Q_GetZeroTimeStamp,
    Q_WillDoIOOperation,
    Q_BeginIOOperation,
    Q_DoIOOperation,
    Q_EndIOOperation,
};

} // namespace
} // namespace driver

// The factory named in the bundle's Info.plist. It hands out the driver
// reference for the plug-in type and adds no reference.
extern "C" __attribute__((visibility("default"))) void* QuendalMic_Create(CFAllocatorRef,
                                                                          CFUUIDRef inRequestedTypeUUID) {
    // The null test comes first because the id is read through the pointer. Another plug-in type
    // gets null.
    if (inRequestedTypeUUID == nullptr || !CFUUIDBytesEqual(*inRequestedTypeUUID, driver::kPlugInTypeUUID))
        return nullptr;
    // The caller obtains its counted reference through Q_QueryInterface, which checks for exactly
    // this address.
    return driver::driverRef();
}
