#pragma once
// The IO side of one simulated device: its IO procedures, the buffers of a cycle, the input
// signal it captures and the output it keeps. Cycles run either on demand (runCycles, on the
// caller's thread) or on a thread of the device's own paced to real time.
//
// A cycle runs with the device's cycle lock held, the stand-in for the platform's own guard
// of its IO thread: stopping or removing a procedure waits for a running cycle, so once those
// calls return the procedure's block is not running. Nothing in a cycle allocates.

#include "Platform/Audio/AudioHardware.h"
#include "Platform/Audio/DeviceSpec.h"
#include "Platform/Audio/Recording.h"
#include "Platform/Audio/Signal.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::audio {

// The times of one IO cycle, as a device's hardware sees them.
struct IOCycle {
    std::uint64_t counter = 0;       // cycles run before this one
    std::uint32_t frames = 0;        // frames in this cycle
    std::uint32_t nominalFrames = 0; // the device's buffer frame size
    double sampleRate = 0;
    AudioTimestamp now, input, output; // input: where the input starts; output: where the output starts
};

// The hardware behind a device's streams when it is not simulated by DeviceIO itself (a
// plug-in's device): it supplies the input and takes the mixed output of every cycle while at
// least one procedure runs. Called with the device's cycle lock held; readInput and
// writeOutput run in the cycle and must not allocate or wait.
class IOBackend {
  public:
    virtual ~IOBackend() = default;
    // The first procedure starts; a failure keeps it from starting.
    virtual Status startIO() = 0;
    // The last running procedure stopped (or the device is gone).
    virtual void stopIO() = 0;
    // Buffers are numbered in stream order, one per interleaved stream, and hold `bytes` bytes
    // of `frames` frames in the stream's own format.
    virtual void readInput(const IOCycle& cycle, std::size_t buffer, void* data, std::uint32_t frames,
                           std::uint32_t bytes) = 0;
    virtual void writeOutput(const IOCycle& cycle, std::size_t buffer, void* data, std::uint32_t frames,
                             std::uint32_t bytes) = 0;
};

class DeviceIO {
  public:
    struct BufferSpec {
        std::uint32_t channels = 1;
        SampleFormat format = SampleFormat::float32;
        std::uint32_t firstChannel = 0; // index of the buffer's first channel in its scope
    };

    // Without a backend the device hears its signal and keeps what it plays; with one, its
    // input comes from the backend and its output goes there (and is kept as well).
    DeviceIO(std::vector<BufferSpec> input, std::vector<BufferSpec> output, double sampleRate,
             std::uint32_t framesPerCycle, double recordSeconds, std::uint64_t hostAnchor,
             std::shared_ptr<IOBackend> backend = nullptr);
    ~DeviceIO();
    DeviceIO(const DeviceIO&) = delete;
    DeviceIO& operator=(const DeviceIO&) = delete;

    void addProc(IOProcID id, IOBlock block);
    Status removeProc(IOProcID id);
    Status start(IOProcID id);
    Status stop(IOProcID id);
    bool isRunning() const { return runningCount_.load() > 0; }
    std::size_t procCount() const;

    void setSignal(std::shared_ptr<Signal> signal);
    void setSampleRate(double rate);
    void setFramesPerCycle(std::uint32_t frames);

    Recording recording() const;
    void clearRecording();
    std::uint64_t cyclesRun() const { return cycles_.load(); }

    // The device is gone: procedures are dropped and nothing runs again.
    void kill();
    // The device stopped working (no longer alive): every running procedure stops; they stay
    // registered and may be started again once it works.
    void stopAll();

    // Runs `change` while no cycle runs, between stopping the backend and starting it again
    // when procedures are running (a configuration change of the hardware behind the device).
    void reconfigure(const std::function<void()>& change);

    // Runs cycles on the caller's thread; frames 0 means the device's own cycle size.
    void runCycles(std::uint32_t cycles, std::uint32_t frames);
    // Starts the device's own real-time thread, which runs cycles while a procedure runs.
    void startRealTimeClock();

  private:
    struct Proc {
        IOProcID id = 0;
        IOBlock block;
        bool running = false;
    };
    struct Buffer {
        BufferSpec spec;
        std::vector<float> storage; // enough for `capacity_` frames of 32-bit samples
        bool mixed = false;         // an output buffer's channels hold a contribution this cycle
    };

    void growLocked(std::uint32_t frames);
    void cycleLocked(std::uint32_t frames);
    void clockLoop();
    bool inCycleOnThisThread() const;

    mutable std::mutex cycleLock_;
    std::vector<Proc> procs_;
    std::vector<Buffer> input_, output_;
    std::vector<AudioBuffer> inputList_, outputList_;
    std::uint32_t inputChannels_ = 0, outputChannels_ = 0;
    std::vector<float> inputScratch_, mix_;
    std::shared_ptr<Signal> signal_;
    std::shared_ptr<IOBackend> backend_;
    std::uint32_t capacity_ = 0;
    std::uint32_t framesPerCycle_ = 512;
    double sampleRate_ = 48000;
    std::uint64_t sampleTime_ = 0;
    std::uint64_t hostAnchor_ = 0;
    bool dead_ = false;

    // Output kept: a ring of `ringFrames_` frames. ringLock_ guards ring_, written_ and
    // ringStart_; a cycle holds it only to append, and reading the recording copies a chunk at a
    // time, so the IO thread never waits for a whole copy.
    mutable std::mutex ringLock_;
    double ringRate_ = 48000; // the sample rate, as a reading of the recording reports it
    std::vector<float> ring_;
    std::size_t ringFrames_ = 0;
    std::uint64_t written_ = 0; // frames appended since the last clear
    std::uint64_t ringStart_ = 0;

    std::atomic<int> runningCount_{0};
    std::atomic<std::uint64_t> cycles_{0};

    // Real-time clock thread.
    std::mutex clockLock_;
    std::condition_variable clockWake_;
    bool quit_ = false;
    std::thread clock_;
};

} // namespace platform::audio
