// A small audio-server host for the plug-in tests: loads the built plug-in
// with dlopen, creates it through its factory, hands it a host interface whose
// clock the test sets, and wraps the property and I/O calls.
#pragma once

#include "Platform/AudioServerPlugIn/AudioServerPlugIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace drivertest {

// The host side: a clock the test moves by hand, and a record of the
// configuration changes the plug-in asks for.
class TestHost {
  public:
    struct ConfigRequest {
        AudioObjectID device;
        UInt64 action;
        void* info;
    };

    TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    AudioServerPlugInHostRef ref() const { return &block_.iface; }

    std::atomic<UInt64> now{0};
    UInt32 timebaseNumer = 1;
    UInt32 timebaseDenom = 1;
    // Called inside every clock read, i.e. while the plug-in holds its lock.
    std::function<void()> onClockRead;

    std::vector<ConfigRequest> requests() const;
    int propertiesChangedCalls() const { return propertiesChanged_.load(); }
    int storageCalls() const { return storage_.load(); }

  private:
    struct Block {
        AudioServerPlugInHostInterface iface;
        TestHost* owner;
    };
    static TestHost& from(AudioServerPlugInHostRef host);

    Block block_;
    mutable std::mutex mutex_;
    std::vector<ConfigRequest> requests_;
    std::atomic<int> propertiesChanged_{0};
    std::atomic<int> storage_{0};
};

// The plug-in library, loaded afresh: the library is unloaded when this is
// destroyed, so every instance starts from the plug-in's load-time state.
class PlugInLibrary {
  public:
    explicit PlugInLibrary(const std::string& path);
    ~PlugInLibrary();
    PlugInLibrary(const PlugInLibrary&) = delete;
    PlugInLibrary& operator=(const PlugInLibrary&) = delete;

    AudioServerPlugInFactoryFunction factory() const { return factory_; }
    static bool isLoaded(const std::string& path);

  private:
    void* handle_ = nullptr;
    AudioServerPlugInFactoryFunction factory_ = nullptr;
};

struct ZeroTimeStamp {
    Float64 sampleTime;
    UInt64 hostTime;
    UInt64 seed;
};

// One frame as the ring keeps it: the 8 bytes of two 32-bit floats.
using Frame = UInt64;
Frame frameOf(float left, float right);

// The plug-in as the host sees it after the factory, QueryInterface and
// (unless told otherwise) Initialize.
class PlugIn {
  public:
    static constexpr AudioObjectID kPlugIn = 1;
    static constexpr AudioObjectID kDevice = 2;
    static constexpr AudioObjectID kInputStream = 3;
    static constexpr AudioObjectID kOutputStream = 4;

    PlugIn(const PlugInLibrary& library, TestHost& host, bool initialize = true);

    AudioServerPlugInDriverRef driver() const { return driver_; }
    const AudioServerPlugInDriverInterface& fn() const { return **driver_; }

    // Properties.
    static AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                              AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);
    bool has(AudioObjectID object, AudioObjectPropertySelector selector,
             AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;
    OSStatus size(AudioObjectID object, AudioObjectPropertySelector selector, UInt32& out,
                  AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal, UInt32 qualifierSize = 0,
                  const void* qualifier = nullptr) const;
    // Reads into a buffer of exactly bufferSize bytes.
    OSStatus get(AudioObjectID object, AudioObjectPropertySelector selector, UInt32 bufferSize,
                 std::vector<unsigned char>& out, UInt32& outSize,
                 AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal, UInt32 qualifierSize = 0,
                 const void* qualifier = nullptr) const;
    UInt32 u32(AudioObjectID object, AudioObjectPropertySelector selector,
               AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;
    Float64 f64(AudioObjectID object, AudioObjectPropertySelector selector) const;
    std::string string(AudioObjectID object, AudioObjectPropertySelector selector) const;
    AudioStreamBasicDescription format(AudioObjectID stream) const;
    OSStatus set(AudioObjectID object, AudioObjectPropertySelector selector, UInt32 size, const void* data) const;

    // Clock and I/O.
    OSStatus startIO() const;
    OSStatus stopIO() const;
    ZeroTimeStamp zeroTimeStamp() const;
    bool running() const { return u32(kDevice, kAudioDevicePropertyDeviceIsRunning) == 1; }
    OSStatus write(Float64 sampleTime, const std::vector<Frame>& frames) const;
    OSStatus read(Float64 sampleTime, std::vector<Frame>& frames) const; // reads frames.size() frames
    std::vector<Frame> read(Float64 sampleTime, size_t count) const;

  private:
    AudioServerPlugInDriverRef driver_ = nullptr;
};

// Loads the plug-in afresh for every test and initializes it with `host`.
class PlugInTest : public ::testing::Test {
  protected:
    PlugInTest();
    void SetUp() override;
    void TearDown() override;
    virtual bool initializeOnSetUp() const { return true; }

    const PlugIn& mic() const { return *plugIn_; }
    const std::string& libraryPath() const { return path_; }

    TestHost host;

  private:
    std::string path_;
    std::optional<PlugInLibrary> library_;
    std::optional<PlugIn> plugIn_;
};

// Counts operator new calls on the calling thread (the test binary replaces
// the global allocation functions).
long allocationsOnThisThread();

} // namespace drivertest
