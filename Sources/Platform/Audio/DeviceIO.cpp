/*
 * Runs a device's IO cycles: each one gathers input, calls the running procedures in turn, sums
 * their output, hands the sum to an optional backend and records it in a ring. Cycles come from
 * runCycles() or from the clock thread, and both enter cycleLocked() with cycleLock_ held. That
 * lock guards procedures, buffers and sample time, ringLock_ guards the recording, and clockLock_
 * guards quitting and wake-ups. cycleLock_ is taken before either of the others when two are held,
 * so clockLoop() must let go of clockLock_ before it runs a cycle.
 */
#include "Platform/Audio/DeviceIO.h"

#include <algorithm>
#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif
#include <chrono>
#include <cmath>
#include <cstring>

namespace platform::audio {

namespace {

// The device whose cycle is running on this thread, null outside a cycle. Being a pointer rather
// than a flag, it lets a block that calls another device still take that device's lock.
thread_local const DeviceIO* cyclingDevice = nullptr;

std::uint32_t bytesPerSample(SampleFormat f) { return f == SampleFormat::int16 ? 2 : 4; }

void writeSample(SampleFormat f, void* base, std::size_t index, float v) {
    switch (f) {
    case SampleFormat::float32: std::memcpy(static_cast<char*>(base) + index * 4, &v, 4); break;
    case SampleFormat::int16: {
        // Clamping comes before rounding so that loud samples saturate instead of wrapping: 1.5
        // becomes 32767, and 0.5 becomes 16383.5, which rounds to 16384.
        auto x = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        std::memcpy(static_cast<char*>(base) + index * 2, &x, 2);
        break;
    }
    case SampleFormat::int32: {
        // Done in double because a float cannot hold 2147483647: it would round up to 2147483648,
        // one past the largest int32.
        double d = std::clamp(static_cast<double>(v), -1.0, 1.0) * 2147483647.0;
        auto x = static_cast<std::int32_t>(std::lround(d));
        std::memcpy(static_cast<char*>(base) + index * 4, &x, 4);
        break;
    }
    }
}

float readSample(SampleFormat f, const void* base, std::size_t index) {
    switch (f) {
    case SampleFormat::float32: {
        float v;
        std::memcpy(&v, static_cast<const char*>(base) + index * 4, 4);
        return v;
    }
    case SampleFormat::int16: {
        std::int16_t x;
        std::memcpy(&x, static_cast<const char*>(base) + index * 2, 2);
        // The full int16 range lands in -1 up to just under 1: -32768 gives exactly -1.
        return static_cast<float>(x) / 32768.0f;
    }
    case SampleFormat::int32: {
        std::int32_t x;
        std::memcpy(&x, static_cast<const char*>(base) + index * 4, 4);
        return static_cast<float>(static_cast<double>(x) / 2147483648.0);
    }
    }
    return 0;
}

// Compares bytes, not values, so a float buffer of -0 counts as not silent and its sign bits reach
// the mix.
bool allZero(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i)
        if (p[i] != 0) return false;
    return true;
}

// The bytes `frames` frames of a buffer take in its own format.
std::uint32_t byteSize(const DeviceIO::BufferSpec& spec, std::uint32_t frames) {
    // For example, 512 frames of two int16 channels take 512 * 2 * 2 = 2048 bytes.
    return frames * spec.channels * bytesPerSample(spec.format);
}

// Writes a buffer's channels, in its own format, from `frames` interleaved frames of
// `wideChannels` float channels that span the buffer's whole scope.
void scatter(const DeviceIO::BufferSpec& spec, void* out, const float* wide, std::uint32_t wideChannels,
             std::uint32_t frames) {
    // With two channels starting at firstChannel 2 of a four-channel scope, frame 1 channel 0
    // reads wide[1 * 4 + 2] and writes sample 2 of the buffer.
    const std::uint32_t ch = spec.channels;
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < ch; ++c)
            writeSample(spec.format, out, std::size_t(f) * ch + c,
                        wide[std::size_t(f) * wideChannels + spec.firstChannel + c]);
}

std::uint32_t totalChannels(const std::vector<DeviceIO::BufferSpec>& specs) {
    std::uint32_t n = 0;
    for (auto& s : specs) n += s.channels;
    return n;
}

} // namespace

DeviceIO::DeviceIO(std::vector<BufferSpec> input, std::vector<BufferSpec> output, double sampleRate,
                   std::uint32_t framesPerCycle, double recordSeconds, std::uint64_t hostAnchor,
                   std::shared_ptr<IOBackend> backend)
    : backend_(std::move(backend)), framesPerCycle_(std::max<std::uint32_t>(framesPerCycle, 1)),
      sampleRate_(usableSampleRate(sampleRate)), hostAnchor_(hostAnchor) {
    for (auto& s : input) input_.push_back({s, {}});
    for (auto& s : output) output_.push_back({s, {}});
    inputList_.resize(input_.size());
    outputList_.resize(output_.size());
    inputChannels_ = totalChannels(input);
    outputChannels_ = totalChannels(output);
    ringRate_ = sampleRate_;
    // Sizes the scratch and mix buffers from the channel totals, so those must be set first. No
    // lock is needed while the object is still being constructed.
    growLocked(framesPerCycle_);
    if (outputChannels_ > 0) {
        // Ten seconds at 48000 Hz make a ring of 480000 frames. The frame count stays fixed
        // afterwards, so after a change to 24000 Hz the same ring spans twenty seconds. Zero or
        // negative recordSeconds turns recording off.
        ringFrames_ = static_cast<std::size_t>(std::max(0.0, recordSeconds) * sampleRate_);
        ring_.assign(ringFrames_ * outputChannels_, 0.0f);
    }
}

DeviceIO::~DeviceIO() { kill(); }

bool DeviceIO::inCycleOnThisThread() const { return cyclingDevice == this; }

void DeviceIO::growLocked(std::uint32_t frames) {
    // Buffers only grow. Growing replaces their contents with zeros and may move their storage, so
    // the caller must hold cycleLock_ and be between cycles.
    if (frames <= capacity_) return;
    capacity_ = frames;
    for (auto& b : input_) b.storage.assign(std::size_t(capacity_) * b.spec.channels, 0.0f);
    for (auto& b : output_) b.storage.assign(std::size_t(capacity_) * b.spec.channels, 0.0f);
    inputScratch_.assign(std::size_t(capacity_) * inputChannels_, 0.0f);
    mix_.assign(std::size_t(capacity_) * outputChannels_, 0.0f);
}

void DeviceIO::addProc(IOProcID id, IOBlock block) {
    std::lock_guard g(cycleLock_);
    // On a dead device the block is dropped without an error; a later start() of that ID answers
    // badDevice.
    if (dead_) return;
    procs_.push_back({id, std::move(block), false});
}

Status DeviceIO::removeProc(IOProcID id) {
    if (inCycleOnThisThread()) return status::illegalOperation; // a block cannot remove itself mid-cycle
    IOBlock doomed;
    {
        std::lock_guard g(cycleLock_);
        auto it = std::find_if(procs_.begin(), procs_.end(), [&](const Proc& p) { return p.id == id; });
        if (it == procs_.end()) return status::illegalOperation;
        // fetch_sub() returns the count before the change, so 1 means this was the last running
        // procedure and the hardware can stop.
        if (it->running && runningCount_.fetch_sub(1) == 1 && backend_) backend_->stopIO();
        doomed = std::move(it->block);
        procs_.erase(it);
    }
    return status::ok; // the block is released here, outside the cycle lock
}

Status DeviceIO::start(IOProcID id) {
    bool wake = false;
    {
        std::unique_lock g(cycleLock_, std::defer_lock);
        // Inside a cycle this thread already holds the lock through cycleLocked(), so taking it
        // again would wait for itself.
        if (!inCycleOnThisThread()) g.lock();
        if (dead_) return status::badDevice;
        auto it = std::find_if(procs_.begin(), procs_.end(), [&](const Proc& p) { return p.id == id; });
        if (it == procs_.end()) return status::illegalOperation;
        // Starting a procedure that already runs succeeds and changes nothing, which keeps
        // runningCount_ equal to the number of running flags.
        if (!it->running) {
            if (runningCount_.load() == 0 && backend_) {
                // The hardware behind the device starts with its first procedure.
                if (Status s = backend_->startIO(); s != status::ok) return s;
            }
            // Set only after the backend has started, so a refusal leaves the procedure stopped
            // and the count untouched, and start() can be tried again.
            it->running = true;
            wake = runningCount_.fetch_add(1) == 0;
        }
    }
    if (wake) {
        // The clock thread tests runningCount_ under clockLock_. Notifying without that lock could
        // fall between its test and its sleep, and the wake-up would be lost.
        std::lock_guard g(clockLock_);
        clockWake_.notify_all();
    }
    return status::ok;
}

Status DeviceIO::stop(IOProcID id) {
    std::unique_lock g(cycleLock_, std::defer_lock);
    if (!inCycleOnThisThread()) g.lock(); // waits for a cycle in progress
    auto it = std::find_if(procs_.begin(), procs_.end(), [&](const Proc& p) { return p.id == id; });
    if (it == procs_.end()) return status::illegalOperation;
    if (it->running) {
        // When called from the block itself, the current call still runs to its end; the procedure
        // is skipped from the next cycle on.
        it->running = false;
        if (runningCount_.fetch_sub(1) == 1 && backend_) backend_->stopIO();
    }
    return status::ok;
}

std::size_t DeviceIO::procCount() const {
    std::lock_guard g(cycleLock_);
    return procs_.size();
}

void DeviceIO::setSignal(std::shared_ptr<Signal> signal) {
    // Declared outside the locked scope so that the former signal, if this was its last owner, is
    // destroyed after the lock is released.
    std::shared_ptr<Signal> old;
    {
        std::lock_guard g(cycleLock_);
        old = std::exchange(signal_, std::move(signal));
    }
}

void DeviceIO::setSampleRate(double rate) {
    std::lock_guard g(cycleLock_);
    sampleRate_ = usableSampleRate(rate);
    // recording() reads the rate under ringLock_ alone, so it has its own copy, updated here under
    // both locks.
    std::lock_guard ring(ringLock_);
    ringRate_ = sampleRate_;
}

void DeviceIO::setFramesPerCycle(std::uint32_t frames) {
    std::lock_guard g(cycleLock_);
    framesPerCycle_ = std::max<std::uint32_t>(frames, 1);
    // Done here because the clock thread calls cycleLocked() without growing first, and that
    // method cuts a cycle down to the capacity it finds.
    growLocked(framesPerCycle_);
}

Recording DeviceIO::recording() const {
    // Never takes the cycle lock: a reading waits for no cycle, and a cycle waits for at most
    // one chunk of it.
    Recording r;
    r.channels = outputChannels_; // fixed when the device is made
    {
        std::lock_guard g(ringLock_);
        r.sampleRate = ringRate_;
    }
    const std::size_t channels = r.channels;
    constexpr std::uint64_t kChunk = 2048; // frames copied per hold of the ring lock
    for (int attempt = 0;; ++attempt) {
        // After two tries overtaken by the cycles, the last copy is made in one hold.
        const bool wholeHold = attempt == 2;
        std::unique_lock g(ringLock_);
        if (ringFrames_ == 0 || channels == 0) return r;
        const std::uint64_t end = written_;
        // The range [first, end) counts frames since the last clear. With a ring of 1000 frames
        // and 2500 written it is 1500 to 2500; before the ring is full it starts at 0.
        const std::uint64_t first = written_ - std::min<std::uint64_t>(written_, ringFrames_);
        r.firstFrame = ringStart_ + first;
        if (!wholeHold) g.unlock(); // the room for the copy is made without the lock
        r.samples.assign(static_cast<std::size_t>(end - first) * channels, 0.0f);
        bool whole = true;
        for (std::uint64_t at = first; at < end;) {
            if (!wholeHold) {
                if (g.owns_lock()) g.unlock();
                g.lock();
                // Cleared, or the frames still to copy overwritten meanwhile: start again.
                const std::uint64_t oldest = written_ - std::min<std::uint64_t>(written_, ringFrames_);
                // With a ring of 1000 frames, copying at frame 1500 when written_ has reached 2512
                // fails: the oldest frame left is 1512.
                if (written_ < end || oldest > at) {
                    whole = false;
                    break;
                }
            }
            const std::uint64_t stop = wholeHold ? end : std::min(end, at + kChunk);
            for (; at < stop; ++at) {
                // Frame 1500 of a 1000-frame ring sits in slot 500, the same mapping cycleLocked()
                // writes with.
                const std::size_t slot = static_cast<std::size_t>(at % ringFrames_);
                std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(slot * channels), channels,
                            r.samples.begin() + static_cast<std::ptrdiff_t>((at - first) * channels));
            }
            if (!wholeHold) g.unlock();
        }
        if (whole) return r;
    }
}

void DeviceIO::clearRecording() {
    std::lock_guard g(cycleLock_);
    std::lock_guard r(ringLock_);
    // The old samples stay in the ring but are out of reach, since readings start from written_.
    // ringStart_ moves to the current sample time so that firstFrame stays on the device's
    // timeline.
    written_ = 0;
    ringStart_ = sampleTime_;
}

void DeviceIO::stopAll() {
    std::unique_lock g(cycleLock_, std::defer_lock);
    if (!inCycleOnThisThread()) g.lock();
    for (auto& p : procs_) p.running = false;
    // exchange() tells whether anything was running, so an idle backend is not stopped again. The
    // procedures stay registered and can be restarted.
    if (runningCount_.exchange(0) > 0 && backend_) backend_->stopIO();
}

void DeviceIO::kill() {
    std::vector<Proc> doomed;
    std::shared_ptr<IOBackend> backend; // released outside the cycle lock
    {
        std::lock_guard g(cycleLock_);
        // From here on addProc(), start() and runCycles() do nothing useful, and the clock thread
        // leaves its cycle loop. A repeated kill(), as from the destructor, finds nothing left to
        // stop.
        dead_ = true;
        doomed.swap(procs_);
        if (runningCount_.exchange(0) > 0 && backend_) backend_->stopIO();
        backend = std::move(backend_);
    }
    {
        std::lock_guard g(clockLock_);
        quit_ = true;
        clockWake_.notify_all();
    }
    // Joined with no lock held, because the clock thread may need cycleLock_ and clockLock_ to
    // reach its exit. A thread cannot join itself, hence the ID check.
    if (clock_.joinable() && clock_.get_id() != std::this_thread::get_id()) clock_.join();
}

void DeviceIO::reconfigure(const std::function<void()>& change) {
    std::unique_lock g(cycleLock_, std::defer_lock);
    if (!inCycleOnThisThread()) g.lock(); // waits for a cycle in progress
    const bool restart = !dead_ && backend_ && runningCount_.load() > 0;
    if (restart) backend_->stopIO();
    // Runs with cycleLock_ held and the backend stopped. The running flags and the count are left
    // alone, so procedures carry on afterwards.
    change();
    // Should the hardware refuse to start again, cycles go on with whatever it then gives.
    if (restart) (void)backend_->startIO();
}

void DeviceIO::runCycles(std::uint32_t cycles, std::uint32_t frames) {
    std::lock_guard g(cycleLock_);
    if (dead_) return;
    // Zero frames means the configured cycle size. Cycles run even with no procedure started: time
    // advances and silence is recorded.
    std::uint32_t n = frames ? frames : framesPerCycle_;
    growLocked(n);
    for (std::uint32_t i = 0; i < cycles; ++i) cycleLocked(n);
}

void DeviceIO::cycleLocked(std::uint32_t frames) {
    const DeviceIO* previous = cyclingDevice;
    cyclingDevice = this;
    const std::uint32_t n = std::min(frames, capacity_);
    auto hostTimeOf = [&](double sample) {
        // Times before sample 0 are held at the anchor. In the first cycle of 512 frames the input
        // time is sample -512 but its host time is hostAnchor_; sample 48000 at 48000 Hz is one
        // second later.
        return hostAnchor_ + static_cast<std::uint64_t>(std::max(0.0, sample) / sampleRate_ * 1e9);
    };
    const double t = static_cast<double>(sampleTime_);
    const AudioTimestamp now{t, hostTimeOf(t)};
    const AudioTimestamp inputTime{t - n, hostTimeOf(t - n)};
    const AudioTimestamp outputTime{t + n, hostTimeOf(t + n)};

    // The hardware behind the device takes part only while it is started.
    const bool toBackend = backend_ && runningCount_.load() > 0;
    const IOCycle cycle{cycles_.load(), n, framesPerCycle_, sampleRate_, now, inputTime, outputTime};

    if (backend_) {
        // Its input comes from the hardware, in each stream's own format.
        for (std::size_t k = 0; k < input_.size(); ++k) {
            auto& b = input_[k];
            std::uint32_t bytes = byteSize(b.spec, n);
            if (toBackend) backend_->readInput(cycle, k, b.storage.data(), n, bytes);
            else std::memset(b.storage.data(), 0, bytes);
            inputList_[k] = {b.spec.channels, bytes, b.storage.data()};
        }
    } else if (inputChannels_ > 0) {
        // What the device hears, spread over its input buffers in their formats.
        std::span<float> scratch(inputScratch_.data(), std::size_t(n) * inputChannels_);
        // Rendering from sampleTime_ lets the signal continue where the previous cycle ended.
        if (signal_) signal_->render(scratch, n, inputChannels_, sampleRate_, sampleTime_);
        else std::fill(scratch.begin(), scratch.end(), 0.0f);
        for (std::size_t k = 0; k < input_.size(); ++k) {
            auto& b = input_[k];
            scatter(b.spec, b.storage.data(), scratch.data(), inputChannels_, n);
            inputList_[k] = {b.spec.channels, byteSize(b.spec, n), b.storage.data()};
        }
    }

    // Every running procedure writes its own zeroed buffers; the device plays their sum. The
    // first contribution is copied and buffers left silent add nothing, so one procedure's
    // output reaches the device bit for bit (adding +0 would turn -0 into +0).
    std::fill_n(mix_.begin(), std::size_t(n) * outputChannels_, 0.0f);
    for (auto& b : output_) b.mixed = false;
    for (auto& proc : procs_) {
        // Checked as the loop reaches each procedure, so one stopped by an earlier block is
        // skipped in this same cycle, and a later one just started already runs.
        if (!proc.running) continue;
        for (std::size_t k = 0; k < output_.size(); ++k) {
            auto& b = output_[k];
            std::uint32_t bytes = byteSize(b.spec, n);
            // The procedures share this storage, so without clearing it the previous one's output
            // would be mixed in twice.
            std::memset(b.storage.data(), 0, bytes);
            outputList_[k] = {b.spec.channels, bytes, b.storage.data()};
        }
        for (std::size_t k = 0; k < input_.size(); ++k) inputList_[k].data = input_[k].storage.data();
        proc.block(now, std::span<const AudioBuffer>(inputList_), inputTime, std::span<AudioBuffer>(outputList_),
                   outputTime);
        for (auto& b : output_) {
            std::uint32_t ch = b.spec.channels;
            if (allZero(b.storage.data(), byteSize(b.spec, n))) continue;
            for (std::uint32_t f = 0; f < n; ++f)
                for (std::uint32_t c = 0; c < ch; ++c) {
                    float v = readSample(b.spec.format, b.storage.data(), std::size_t(f) * ch + c);
                    float& m = mix_[std::size_t(f) * outputChannels_ + b.spec.firstChannel + c];
                    // Outputs of 0.25 and 0.5 give 0.25, then 0.75. The sum is not limited here;
                    // integer formats are clamped in writeSample(), while the ring keeps the float
                    // sum.
                    m = b.mixed ? m + v : v;
                }
            b.mixed = true;
        }
    }

    if (toBackend) {
        // The mix goes to the hardware, in each stream's own format.
        for (std::size_t k = 0; k < output_.size(); ++k) {
            auto& b = output_[k];
            // The output storage can be reused here because the procedures' contributions are
            // already in mix_.
            scatter(b.spec, b.storage.data(), mix_.data(), outputChannels_, n);
            backend_->writeOutput(cycle, k, b.storage.data(), n, byteSize(b.spec, n));
        }
    }

    if (ringFrames_ > 0) {
        std::lock_guard ring(ringLock_);
        for (std::uint32_t f = 0; f < n; ++f) {
            // With a ring of 1000 frames and 900 written, 200 new frames fill slots 900 to 999 and
            // then 0 to 99.
            std::size_t slot = static_cast<std::size_t>((written_ + f) % ringFrames_);
            std::copy_n(mix_.begin() + static_cast<std::ptrdiff_t>(std::size_t(f) * outputChannels_), outputChannels_,
                        ring_.begin() + static_cast<std::ptrdiff_t>(slot * outputChannels_));
        }
        written_ += n;
    }
    sampleTime_ += n;
    cycles_.fetch_add(1);
    // Restores an outer device's mark when this cycle was run from inside another device's block.
    cyclingDevice = previous;
}

void DeviceIO::startRealTimeClock() {
    std::lock_guard g(clockLock_);
    // A second call keeps the existing thread, and after kill() no new one is made.
    if (clock_.joinable() || quit_) return;
    clock_ = std::thread([this] { clockLoop(); });
}

void DeviceIO::clockLoop() {
#if defined(__x86_64__) || defined(__SSE2__)
    // The IO thread runs with flush-to-zero and denormals-are-zero, as real IO threads should:
    // audio decaying into the subnormal range would otherwise slow every operation on it.
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
    using clock = std::chrono::steady_clock;
    std::unique_lock lk(clockLock_);
    while (!quit_) {
        clockWake_.wait(lk, [&] { return quit_ || runningCount_.load() > 0; });
        if (quit_) break;
        // Released while cycles run, so that start() and kill() can take it meanwhile.
        lk.unlock();
        // Each run begins from the present, so time spent idle is not made up with extra cycles.
        auto next = clock::now();
        while (runningCount_.load() > 0) {
            double seconds;
            {
                std::lock_guard g(cycleLock_);
                if (dead_) break;
                cycleLocked(framesPerCycle_);
                // Read under the lock because the size and rate can change between cycles; 480
                // frames at 48000 Hz give 0.01 s.
                seconds = framesPerCycle_ / sampleRate_;
            }
            // Added to the previous deadline, not to the current time, so the time a cycle takes
            // does not build up as drift.
            next += std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
            auto now = clock::now();
            if (next < now - std::chrono::seconds(1)) next = now; // fell far behind: do not race to catch up
            std::unique_lock w(clockLock_);
            // Only quitting cuts this wait short. A stop() is noticed at the loop test once the
            // deadline has passed.
            if (clockWake_.wait_until(w, next, [&] { return quit_; })) break;
        }
        // The outer loop tests quit_ and waits with clockLock_ held, so it is taken back here on
        // either way out of the cycles.
        lk.lock();
    }
}

} // namespace platform::audio
