/*
 * Plays the audio server for the tests: it loads the plug-in library, obtains its driver interface
 * and calls it through the same function table a server would use. The host side hands the plug-in
 * a table of callbacks that lead back to a TestHost, where tests set the clock and read what the
 * plug-in asked for. The fixture loads the library, then creates the plug-in, and undoes both in
 * reverse order for each test. The remaining methods wrap single driver calls; some return the
 * status for the test to judge, others expect success themselves and return the value.
 */
#include "PlugInHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

namespace drivertest {

// ---- TestHost ---------------------------------------------------------------

TestHost::TestHost() {
    // The callbacks are plain function pointers and can't capture this, so each one finds its
    // TestHost through this pointer.
    block_.owner = this;
    block_.iface.PropertiesChanged = [](AudioServerPlugInHostRef host, AudioObjectID, UInt32,
                                        const AudioObjectPropertyAddress*) -> OSStatus {
        ++from(host).propertiesChanged_;
        return 0;
    };
    // Storage looks empty but working: reads succeed with a null value, writes and deletes succeed
    // without keeping anything, and all three raise the same counter.
    block_.iface.CopyFromStorage = [](AudioServerPlugInHostRef host, CFStringRef, CFPropertyListRef* out) -> OSStatus {
        ++from(host).storage_;
        if (out) *out = nullptr;
        return 0;
    };
    block_.iface.WriteToStorage = [](AudioServerPlugInHostRef host, CFStringRef, CFPropertyListRef) -> OSStatus {
        ++from(host).storage_;
        return 0;
    };
    block_.iface.DeleteFromStorage = [](AudioServerPlugInHostRef host, CFStringRef) -> OSStatus {
        ++from(host).storage_;
        return 0;
    };
    // Only records the request. The change takes effect when a test itself calls
    // PerformDeviceConfigurationChange, so it can look at the state in between.
    block_.iface.RequestDeviceConfigurationChange = [](AudioServerPlugInHostRef host, AudioObjectID device,
                                                       UInt64 action, void* info) -> OSStatus {
        TestHost& self = from(host);
        std::lock_guard lock(self.mutex_);
        self.requests_.push_back({device, action, info});
        return 0;
    };
    block_.iface.GetHostTime = [](AudioServerPlugInHostRef host) -> UInt64 {
        TestHost& self = from(host);
        // The hook runs on the calling thread before the time is loaded, so a test can block the
        // plug-in inside a clock read, and a time set meanwhile is the one returned.
        if (self.onClockRead) self.onClockRead();
        return self.now.load();
    };
    block_.iface.GetHostTimebase = [](AudioServerPlugInHostRef host, UInt32* numer, UInt32* denom) {
        TestHost& self = from(host);
        *numer = self.timebaseNumer;
        *denom = self.timebaseDenom;
    };
}

TestHost& TestHost::from(AudioServerPlugInHostRef host) {
    // The interface is the first member of the standard-layout block.
    return *reinterpret_cast<const Block*>(host)->owner;
}

// Returns a copy made under the lock, so a test can walk it while the plug-in adds further
// requests.
std::vector<TestHost::ConfigRequest> TestHost::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// ---- PlugInLibrary -------------------------------------------------------------

PlugInLibrary::PlugInLibrary(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a test;
    // RTLD_LOCAL keeps the plug-in's symbols from resolving references in libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("cannot load plug-in: ") + dlerror());
    factory_ = reinterpret_cast<AudioServerPlugInFactoryFunction>(dlsym(handle_, "QuendalMic_Create"));
    if (!factory_) throw std::runtime_error("plug-in has no factory");
}

PlugInLibrary::~PlugInLibrary() {
    if (handle_) dlclose(handle_);
}

bool PlugInLibrary::isLoaded(const std::string& path) {
    // RTLD_NOLOAD loads nothing, but a hit still adds a reference, which the dlclose below gives
    // back. Without that, the check itself would keep the library loaded.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}

// ---- PlugIn -------------------------------------------------------------------

Frame frameOf(float left, float right) {
    // Left takes the first four bytes and right the next four, as in an interleaved stereo buffer.
    // On a little-endian machine frameOf(1.0f, -1.0f) is 0xBF8000003F800000. memcpy keeps the
    // exact bits.
    const float both[2] = {left, right};
    Frame f;
    std::memcpy(&f, both, sizeof f);
    return f;
}

PlugIn::PlugIn(const PlugInLibrary& library, TestHost& host, bool initialize) {
    const CFUUIDBytes type = kAudioServerPlugInTypeUUID_Initializer;
    void* made = library.factory()(nullptr, &type);
    if (!made) throw std::runtime_error("factory refused the plug-in type");
    void* iface = nullptr;
    // An interface reference points to a pointer to the function table, hence the dereference
    // before the arrow; the object itself is passed again as the first argument.
    const HRESULT q = (*static_cast<AudioServerPlugInDriverRef>(made))
                          ->QueryInterface(made, kAudioServerPlugInDriverInterfaceUUID_Initializer, &iface);
    if (q != S_OK || iface == nullptr) throw std::runtime_error("plug-in has no driver interface");
    driver_ = static_cast<AudioServerPlugInDriverRef>(iface);
    // With initialize false the driver is left as the factory made it, and a test can make the
    // Initialize call itself.
    if (initialize && fn().Initialize(driver_, host.ref()) != 0)
        throw std::runtime_error("plug-in failed to initialize");
}

PlugInTest::PlugInTest() : path_(QUENDALMIC_LIBRARY) {}

void PlugInTest::SetUp() {
    // Each test gets the plug-in as the audio server first loads it.
    ASSERT_FALSE(PlugInLibrary::isLoaded(path_)) << "the plug-in stayed loaded from an earlier test";
    // The library comes first because the plug-in is made by the factory found in it.
    library_.emplace(path_);
    plugIn_.emplace(*library_, host, initializeOnSetUp());
}

// Release runs code inside the library, so it must come before the library is closed. GoogleTest
// calls TearDown even after a fatal failure in SetUp, when there may be no plug-in yet. Closing
// the library lets the next SetUp find it unloaded.
void PlugInTest::TearDown() {
    if (plugIn_) plugIn_->fn().Release(plugIn_->driver());
    plugIn_.reset();
    library_.reset();
}

AudioObjectPropertyAddress PlugIn::address(AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) {
    return AudioObjectPropertyAddress{selector, scope, kAudioObjectPropertyElementMain};
}

bool PlugIn::has(AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) const {
    const auto a = address(selector, scope);
    return fn().HasProperty(driver_, object, 0, &a) != 0;
}

OSStatus PlugIn::size(AudioObjectID object, AudioObjectPropertySelector selector, UInt32& out,
                      AudioObjectPropertyScope scope, UInt32 qualifierSize, const void* qualifier) const {
    const auto a = address(selector, scope);
    return fn().GetPropertyDataSize(driver_, object, 0, &a, qualifierSize, qualifier, &out);
}

// The vector keeps the requested size whatever the plug-in writes; outSize holds the number of
// bytes it reported.
OSStatus PlugIn::get(AudioObjectID object, AudioObjectPropertySelector selector, UInt32 bufferSize,
                     std::vector<unsigned char>& out, UInt32& outSize, AudioObjectPropertyScope scope,
                     UInt32 qualifierSize, const void* qualifier) const {
    const auto a = address(selector, scope);
    out.resize(bufferSize);
    // A buffer of zero bytes still needs a valid pointer.
    unsigned char dummy = 0;
    void* data = bufferSize > 0 ? static_cast<void*>(out.data()) : static_cast<void*>(&dummy);
    return fn().GetPropertyData(driver_, object, 0, &a, qualifierSize, qualifier, bufferSize, &outSize, data);
}

UInt32 PlugIn::u32(AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) const {
    const auto a = address(selector, scope);
    // Starts from an unlikely value, so a call that reports success without writing is noticed.
    // The EXPECT checks don't stop the test, and the value is returned even after a failure.
    UInt32 value = 0xFFFFFFFF, size = 0;
    const OSStatus status = fn().GetPropertyData(driver_, object, 0, &a, 0, nullptr, sizeof value, &size, &value);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(size, sizeof value);
    return value;
}

Float64 PlugIn::f64(AudioObjectID object, AudioObjectPropertySelector selector) const {
    const auto a = address(selector);
    Float64 value = -1;
    UInt32 size = 0;
    const OSStatus status = fn().GetPropertyData(driver_, object, 0, &a, 0, nullptr, sizeof value, &size, &value);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(size, sizeof value);
    return value;
}

std::string PlugIn::string(AudioObjectID object, AudioObjectPropertySelector selector) const {
    const auto a = address(selector);
    CFStringRef value = nullptr;
    UInt32 size = 0;
    const OSStatus status = fn().GetPropertyData(driver_, object, 0, &a, 0, nullptr, sizeof value, &size, &value);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(size, sizeof value);
    // The signature is checked before the characters are read, so a property of another type gives
    // this marker text, which a comparison then shows.
    if (status != 0 || value == nullptr || value->mSignature != kCFStringObjectSignature) return "<not a string>";
    // Uses the stored length, so an embedded zero byte doesn't cut the string short.
    return std::string(value->mUTF8, value->mLength);
}

AudioStreamBasicDescription PlugIn::format(AudioObjectID stream) const {
    const auto a = address(kAudioStreamPropertyVirtualFormat);
    AudioStreamBasicDescription value{};
    UInt32 size = 0;
    EXPECT_EQ(fn().GetPropertyData(driver_, stream, 0, &a, 0, nullptr, sizeof value, &size, &value), 0);
    EXPECT_EQ(size, sizeof value);
    return value;
}

OSStatus PlugIn::set(AudioObjectID object, AudioObjectPropertySelector selector, UInt32 size, const void* data) const {
    const auto a = address(selector);
    return fn().SetPropertyData(driver_, object, 0, &a, 0, nullptr, size, data);
}

OSStatus PlugIn::startIO() const { return fn().StartIO(driver_, kDevice, 1); }
OSStatus PlugIn::stopIO() const { return fn().StopIO(driver_, kDevice, 1); }

ZeroTimeStamp PlugIn::zeroTimeStamp() const {
    // No period starts at sample time -1, so an output left unwritten stands out from a real 0.
    ZeroTimeStamp t{-1, 0, 0};
    EXPECT_EQ(fn().GetZeroTimeStamp(driver_, kDevice, 1, &t.sampleTime, &t.hostTime, &t.seed), 0);
    return t;
}

OSStatus PlugIn::write(Float64 sampleTime, const std::vector<Frame>& frames) const {
    AudioServerPlugInIOCycleInfo cycle{};
    // A write is placed by the output time alone; the other times in the cycle stay zero and
    // unflagged.
    cycle.mOutputTime.mSampleTime = sampleTime;
    cycle.mOutputTime.mFlags = kAudioTimeStampSampleTimeValid;
    // DoIOOperation takes one mutable buffer type for both directions, so the const has to be cast
    // away for a write.
    auto* buffer = const_cast<Frame*>(frames.data());
    return fn().DoIOOperation(driver_, kDevice, kOutputStream, 1, kAudioServerPlugInIOOperationWriteMix,
                              static_cast<UInt32>(frames.size()), &cycle, buffer, nullptr);
}

// The vector's length sets the number of frames, and it is filled in place. This overload
// allocates nothing itself, which is why the test that counts allocations on the I/O path uses it.
OSStatus PlugIn::read(Float64 sampleTime, std::vector<Frame>& frames) const {
    AudioServerPlugInIOCycleInfo cycle{};
    cycle.mInputTime.mSampleTime = sampleTime;
    cycle.mInputTime.mFlags = kAudioTimeStampSampleTimeValid;
    return fn().DoIOOperation(driver_, kDevice, kInputStream, 1, kAudioServerPlugInIOOperationReadInput,
                              static_cast<UInt32>(frames.size()), &cycle, frames.data(), nullptr);
}

std::vector<Frame> PlugIn::read(Float64 sampleTime, size_t count) const {
    // Filled with a value that is neither silence nor test data, so frames the plug-in fails to
    // write can't pass for silence.
    std::vector<Frame> frames(count, frameOf(-7.0f, -7.0f));
    EXPECT_EQ(read(sampleTime, frames), 0);
    return frames;
}

} // namespace drivertest
