/*
 * Renders simulated processes into device output and feeds the same samples to process taps read
 * through aggregate devices. A block from hostBlock enters hostCycle, which renders the processes,
 * mixes the unmuted ones, then runs the aggregates built on that device. Those cycles come back
 * through AggregateBackend, which finds the current cycle in a thread-local context and calls
 * readAggregateInput and writeAggregateOutput. One mutex guards the lists of processes, taps,
 * aggregates and hosts; it stays held for the whole cycle, so code called back within it must not
 * lock again.
 */
#include "Platform/Audio/SimulatedProcessAudio.h"

#include "Platform/Audio/Signal.h"

#include <algorithm>
#include <cstring>

namespace platform::audio {

namespace {

// The host cycle running on this thread, for the aggregate backends it drives.
struct HostContext {
    // Points at the object whose hostCycle is on the stack, with lock_ already held. The spans
    // below borrow that cycle's buffers and are valid only until it returns.
    ProcessAudio* owner = nullptr;
    std::span<const AudioBuffer> input;
    std::span<AudioBuffer> output;
};
// Null except while hostCycle runs aggregates on this thread, so a backend called from elsewhere
// finds no host and cannot pick up another thread's buffers.
thread_local HostContext* currentHost = nullptr;

using PropertyAnswer = std::optional<std::expected<PropertyValue, Status>>;

// A property answer holding `value`, built where it is returned rather than moved out of a
// temporary value, whose destruction the optimiser cannot follow through the variant.
template <class V> PropertyAnswer processAnswer(V&& value) {
    // The first in_place builds the expected inside the optional, the second builds the value
    // inside the expected.
    return PropertyAnswer(std::in_place, std::in_place, std::forward<V>(value));
}

// Checks that the buffer holds a whole cycle of 4-byte samples: 512 frames of 2 channels need 4096
// bytes.
bool isFloatBuffer(const AudioBuffer& b, std::uint32_t frames) {
    return b.data && b.channels > 0 && b.byteSize >= frames * b.channels * 4;
}

// Adds stereo frames to a device's output: left and right into the first two channels of
// buffer 0, or into mono buffers 0 and 1.
void addStereo(std::span<AudioBuffer> out, const float* lr, std::uint32_t frames) {
    // Samples are added, not stored, so several processes and aggregates mix in one buffer. A
    // missing or too short first buffer drops the sound rather than writing past the end.
    if (out.empty()) return;
    AudioBuffer& first = out[0];
    if (!isFloatBuffer(first, frames)) return;
    auto* a = static_cast<float*>(first.data);
    if (first.channels >= 2) {
        for (std::uint32_t f = 0; f < frames; ++f) {
            // The stride is the device's channel count while the source stride is always 2. With 6
            // channels, frame 1 lands at indexes 6 and 7, and channels 2 to 5 are left as they
            // were.
            a[f * first.channels] += lr[2 * f];
            a[f * first.channels + 1] += lr[2 * f + 1];
        }
        return;
    }
    // With a single mono buffer only the left channel is heard; the right one needs a second mono
    // buffer.
    for (std::uint32_t f = 0; f < frames; ++f) a[f] += lr[2 * f];
    if (out.size() > 1 && out[1].channels == 1 && isFloatBuffer(out[1], frames)) {
        auto* b = static_cast<float*>(out[1].data);
        for (std::uint32_t f = 0; f < frames; ++f) b[f] += lr[2 * f + 1];
    }
}

} // namespace

// Stands between an aggregate's DeviceIO and the main device's cycle. It has no clock of its own:
// starting and stopping do nothing here, because hostCycle decides when the aggregate's cycles
// run.
class AggregateBackend final : public IOBackend {
  public:
    AggregateBackend(std::weak_ptr<ProcessAudio> owner, ObjectID id) : owner_(std::move(owner)), id_(id) {}
    Status startIO() override { return status::ok; }
    void stopIO() override {}
    void readInput(const IOCycle&, std::size_t buffer, void* data, std::uint32_t frames, std::uint32_t bytes) override {
        // Outside a host cycle there is nothing to read, so the buffer is zeroed instead of
        // keeping old contents.
        if (!currentHost || !currentHost->owner) {
            std::memset(data, 0, bytes);
            return;
        }
        currentHost->owner->readAggregateInput(id_, buffer, data, frames, bytes);
    }
    void writeOutput(const IOCycle&, std::size_t buffer, void* data, std::uint32_t frames,
                     std::uint32_t bytes) override {
        if (currentHost && currentHost->owner) currentHost->owner->writeAggregateOutput(buffer, data, frames, bytes);
    }

  private:
    std::weak_ptr<ProcessAudio> owner_;
    ObjectID id_;
};

std::shared_ptr<IOBackend> ProcessAudio::makeAggregateBackend(std::weak_ptr<ProcessAudio> owner, ObjectID aggregate) {
    return std::make_shared<AggregateBackend>(std::move(owner), aggregate);
}

// ---- processes ----

void ProcessAudio::addProcess(ObjectID id, ProcessSpec spec) {
    std::lock_guard g(lock_);
    Proc p;
    p.id = id;
    p.spec = std::move(spec);
    // Sized once for the largest cycle. hostCycle clamps its frames to the same constant, so
    // rendering never grows the buffer or runs past it.
    p.buffer.assign(std::size_t(kProcessAudioMaxFrames) * 2, 0.0f);
    procs_.push_back(std::move(p));
}

bool ProcessAudio::removeProcess(ObjectID id) {
    // Declared before the guard, so it is destroyed after the unlock and the large sample buffer
    // is freed without holding up a running cycle.
    std::vector<float> doomed;
    std::lock_guard g(lock_);
    auto it = std::find_if(procs_.begin(), procs_.end(), [&](const Proc& p) { return p.id == id; });
    if (it == procs_.end()) return false;
    doomed.swap(it->buffer);
    procs_.erase(it);
    return true;
}

// A false result means either no change or no such process; `known` tells the two apart.
bool ProcessAudio::setRunningOutput(ObjectID id, bool running, bool& known) {
    std::lock_guard g(lock_);
    known = false;
    for (auto& p : procs_)
        if (p.id == id) {
            known = true;
            if (p.spec.runningOutput == running) return false;
            p.spec.runningOutput = running;
            return true;
        }
    return false;
}

bool ProcessAudio::setSignal(ObjectID id, std::shared_ptr<Signal> signal) {
    // Outlives the guard, so if this was the last reference to the former signal, its destructor
    // runs after the lock is released.
    std::shared_ptr<Signal> old;
    std::lock_guard g(lock_);
    for (auto& p : procs_)
        if (p.id == id) {
            old = std::exchange(p.spec.signal, std::move(signal));
            return true;
        }
    return false;
}

std::vector<ObjectID> ProcessAudio::processIDs() const {
    std::lock_guard g(lock_);
    std::vector<ObjectID> ids;
    for (auto& p : procs_) ids.push_back(p.id);
    return ids;
}

bool ProcessAudio::isProcess(ObjectID id) const {
    std::lock_guard g(lock_);
    return std::any_of(procs_.begin(), procs_.end(), [&](const Proc& p) { return p.id == id; });
}

ObjectID ProcessAudio::processForPID(int pid) const {
    std::lock_guard g(lock_);
    for (auto& p : procs_)
        if (p.spec.pid == pid) return p.id;
    return kUnknownObject;
}

// ---- taps ----

std::expected<void, Status> ProcessAudio::addTap(ObjectID id, const TapDescription& d, std::string uid,
                                                 const std::optional<DeviceView>& device) {
    Tap t;
    t.id = id;
    t.d = d;
    t.uid = std::move(uid);
    // A scoped tap takes the format of the chosen output stream and fails if the device is
    // missing, dead or has no such stream. An unscoped one gets stereo float at the given device's
    // rate, or 48000 without a device. Checks come before the lock, so a refused tap is never
    // listed.
    if (d.deviceUID) {
        if (!device || !device->alive) return std::unexpected(status::badDevice);
        if (d.stream >= device->output.size()) return std::unexpected(status::badStream);
        t.format = device->output[d.stream].streamFormat(device->rate);
        t.device = device->id;
    } else {
        t.format = StreamFormat::floatPCM(device ? device->rate : 48000, 2, true);
    }
    std::lock_guard g(lock_);
    taps_.push_back(std::move(t));
    return {};
}

bool ProcessAudio::removeTap(ObjectID id) {
    std::lock_guard g(lock_);
    auto it = std::find_if(taps_.begin(), taps_.end(), [&](const Tap& t) { return t.id == id; });
    if (it == taps_.end()) return false;
    taps_.erase(it);
    return true;
}

bool ProcessAudio::isTap(ObjectID id) const {
    std::lock_guard g(lock_);
    return std::any_of(taps_.begin(), taps_.end(), [&](const Tap& t) { return t.id == id; });
}

std::vector<ObjectID> ProcessAudio::tapIDs() const {
    std::lock_guard g(lock_);
    std::vector<ObjectID> ids;
    for (auto& t : taps_) ids.push_back(t.id);
    return ids;
}

std::optional<TapDescription> ProcessAudio::tapDescription(ObjectID id) const {
    std::lock_guard g(lock_);
    for (auto& t : taps_)
        if (t.id == id) return t.d;
    return std::nullopt;
}

std::optional<ObjectID> ProcessAudio::tapByUID(const std::string& uid) const {
    std::lock_guard g(lock_);
    for (auto& t : taps_)
        if (t.uid == uid) return t.id;
    return std::nullopt;
}

std::optional<StreamSpec> ProcessAudio::tapStream(ObjectID tap) const {
    std::lock_guard g(lock_);
    for (auto& t : taps_) {
        if (t.id != tap) continue;
        StreamSpec s;
        // At least one channel is reported, even if the format says zero. Integer formats other
        // than 16-bit are carried as int32.
        s.channels = std::max<std::uint32_t>(t.format.channelsPerFrame, 1);
        s.interleaved = t.format.isInterleaved();
        if (t.format.isFloat()) s.format = SampleFormat::float32;
        else s.format = t.format.bitsPerChannel == 16 ? SampleFormat::int16 : SampleFormat::int32;
        return s;
    }
    return std::nullopt;
}

// ---- aggregates ----

void ProcessAudio::addAggregate(ObjectID id, ObjectID mainDevice, std::size_t mainInputBuffers,
                                std::vector<ObjectID> taps, std::vector<StreamSpec> tapStreams,
                                std::shared_ptr<DeviceIO> io) {
    Aggregate a;
    a.id = id;
    a.main = mainDevice;
    a.io = std::move(io);
    // Slot order is the aggregate's input buffer order, since readAggregateInput indexes by buffer
    // number: main inputs first, then taps. One main buffer and a planar stereo tap give three
    // slots: main 0, tap 0 channel 0, tap 0 channel 1. tapStreams must have an entry for each tap.
    for (std::size_t k = 0; k < mainInputBuffers; ++k) a.inputs.push_back({true, k, -1, 0});
    for (std::size_t i = 0; i < taps.size(); ++i) {
        const StreamSpec& s = tapStreams[i];
        if (s.interleaved) a.inputs.push_back({false, i, -1, s.channels});
        else
            for (std::uint32_t c = 0; c < s.channels; ++c) a.inputs.push_back({false, i, int(c), 1});
    }
    a.taps = std::move(taps);
    std::lock_guard g(lock_);
    aggregates_.push_back(std::move(a));
}

// Hands the DeviceIO to the caller, so this function never drops its last reference under the
// lock. An unknown ID gives null.
std::shared_ptr<DeviceIO> ProcessAudio::removeAggregate(ObjectID id) {
    std::lock_guard g(lock_);
    auto it = std::find_if(aggregates_.begin(), aggregates_.end(), [&](const Aggregate& a) { return a.id == id; });
    if (it == aggregates_.end()) return nullptr;
    auto io = std::move(it->io);
    aggregates_.erase(it);
    return io;
}

std::vector<ObjectID> ProcessAudio::aggregateIDs() const {
    std::lock_guard g(lock_);
    std::vector<ObjectID> ids;
    for (auto& a : aggregates_) ids.push_back(a.id);
    return ids;
}

// ---- hosts ----

bool ProcessAudio::hasHost(ObjectID device) const {
    std::lock_guard g(lock_);
    return hosts_.count(device) > 0;
}

// The UID entry is what lets hostCycle resolve a process that names its device, so such a process
// plays only once that device has a host.
void ProcessAudio::noteHost(ObjectID device, std::string uid, IOProcID proc) {
    std::lock_guard g(lock_);
    hosts_[device] = proc;
    deviceByUID_[std::move(uid)] = device;
}

void ProcessAudio::forgetHost(ObjectID device) {
    std::lock_guard g(lock_);
    hosts_.erase(device);
    // Callers give only the object ID, so the UID entries are found by value.
    std::erase_if(deviceByUID_, [&](const auto& e) { return e.second == device; });
}

bool ProcessAudio::wantsHosts() const {
    std::lock_guard g(lock_);
    return !procs_.empty() || !aggregates_.empty();
}

IOBlock ProcessAudio::hostBlock(ObjectID device, std::string uid) {
    // The block holds a weak reference, so a device that keeps it does not keep this object alive;
    // once the object is gone the block does nothing. The object must already be owned by a
    // shared_ptr when this is called.
    std::weak_ptr<ProcessAudio> weak = weak_from_this();
    return [weak, device, uid = std::move(uid)](const AudioTimestamp& now, std::span<const AudioBuffer> input,
                                                const AudioTimestamp&, std::span<AudioBuffer> output,
                                                const AudioTimestamp& outputTime) {
        auto self = weak.lock();
        if (!self) return;
        // The cycle length is the distance from now to the output time: 1024 to 1536 gives 512
        // frames. A negative distance becomes 0.
        auto frames = static_cast<std::uint32_t>(std::max(0.0, outputTime.sampleTime - now.sampleTime));
        self->hostCycle(device, uid, input, output, frames, now.sampleTime);
    };
}

// The process list means opposite things by mode: with process 7 listed, an exclusive tap hears
// all but 7, an ordinary one only 7. A scoped tap also needs the process to be on its device, so
// p.device must be resolved first.
bool ProcessAudio::covers(const Tap& t, const Proc& p) const {
    if (t.d.deviceUID && p.device != t.device) return false;
    bool listed = std::find(t.d.processes.begin(), t.d.processes.end(), p.id) != t.d.processes.end();
    return t.d.exclusive ? !listed : listed;
}

// Needs lock_ held. A tap set to `muted` silences the processes it covers at once; the remaining
// behavior does so only while an aggregate containing the tap is running.
bool ProcessAudio::isMuted(const Proc& p) const {
    for (auto& t : taps_) {
        if (t.d.muteBehavior == TapMuteBehavior::unmuted || !covers(t, p)) continue;
        if (t.d.muteBehavior == TapMuteBehavior::muted) return true;
        for (auto& a : aggregates_)
            if (a.io && a.io->isRunning() && std::find(a.taps.begin(), a.taps.end(), t.id) != a.taps.end()) return true;
    }
    return false;
}

void ProcessAudio::hostCycle(ObjectID device, const std::string& uid, std::span<const AudioBuffer> input,
                             std::span<AudioBuffer> output, std::uint32_t frames, double sampleTime) {
    (void)uid;
    // Called before locking, so the callback may take the machine's own locks without nesting them
    // inside this one.
    const MachineView view = machineView ? machineView(device) : MachineView{};
    frames = std::min(frames, kProcessAudioMaxFrames);
    std::lock_guard g(lock_);
    const auto first = static_cast<std::uint64_t>(std::max(0.0, sampleTime));
    // Every process is rendered, not just those on this device, because an aggregate driven from
    // here may hold a tap that hears processes elsewhere. All devices must be resolved before the
    // muting and tap passes below.
    for (auto& p : procs_) {
        // Reset each cycle, since the buffer still holds earlier samples that must not be heard
        // once a process stops or loses its signal.
        p.rendered = p.spec.runningOutput && p.spec.signal;
        if (p.spec.deviceUID) {
            auto it = deviceByUID_.find(*p.spec.deviceUID);
            // A named device without a host resolves to kUnknownObject: the process plays nowhere,
            // yet an unscoped tap can still hear it.
            p.device = it == deviceByUID_.end() ? kUnknownObject : it->second;
        } else {
            p.device = view.defaultOutput;
        }
        if (!p.rendered) continue;
        p.spec.signal->render(std::span<float>(p.buffer.data(), std::size_t(frames) * 2), frames, 2, view.rate, first);
    }
    // Muting affects only this mix. The rendered buffer stays intact, so a muting tap still
    // receives the sound.
    for (auto& p : procs_)
        if (p.rendered && p.device == device && !isMuted(p)) addStereo(output, p.buffer.data(), frames);

    HostContext context{this, input, output};
    // The earlier context is put back afterwards, so the pointer never outlives this stack frame.
    HostContext* previous = std::exchange(currentHost, &context);
    for (auto& a : aggregates_)
        if (a.main == device && a.io && a.io->isRunning()) a.io->runCycles(1, frames);
    currentHost = previous;
}

void ProcessAudio::readAggregateInput(ObjectID aggregate, std::size_t buffer, void* data, std::uint32_t frames,
                                      std::uint32_t bytes) {
    // Runs inside hostCycle, with the lock held.
    std::memset(data, 0, bytes);
    const Aggregate* agg = nullptr;
    for (auto& a : aggregates_)
        if (a.id == aggregate) agg = &a;
    if (!agg || buffer >= agg->inputs.size()) return;
    const InputSlot& slot = agg->inputs[buffer];
    if (slot.fromMain) {
        if (slot.index < currentHost->input.size() && currentHost->input[slot.index].data)
            std::memcpy(data, currentHost->input[slot.index].data,
                        std::min<std::size_t>(bytes, currentHost->input[slot.index].byteSize));
        return;
    }
    if (slot.index >= agg->taps.size()) return;
    const Tap* tap = nullptr;
    for (auto& t : taps_)
        if (t.id == agg->taps[slot.index]) tap = &t;
    // Only 32-bit float taps carry sound, as samples are added as floats without conversion.
    if (!tap || !tap->format.isFloat() || tap->format.bitsPerChannel != 32) return;
    auto* out = static_cast<float*>(data);
    const std::uint32_t ch = slot.channels;
    if (bytes < frames * ch * 4) return;
    if (!captureAllowed_.load(std::memory_order_relaxed)) return; // no grant: the tap hears silence
    for (auto& p : procs_) {
        if (!p.rendered || !covers(*tap, p)) continue;
        if (slot.channel >= 0) {
            // Process buffers are interleaved stereo, so planar channel 1 of frame 3 reads index
            // 7.
            for (std::uint32_t f = 0; f < frames; ++f) out[f] += p.buffer[2 * f + std::size_t(slot.channel)];
        } else {
            for (std::uint32_t f = 0; f < frames; ++f) {
                out[f * ch] += p.buffer[2 * f];
                // Interleaved taps wider than stereo get sound in their first two channels only; a
                // mono one gets just the left.
                if (ch > 1) out[f * ch + 1] += p.buffer[2 * f + 1];
            }
        }
    }
}

void ProcessAudio::writeAggregateOutput(std::size_t buffer, const void* data, std::uint32_t frames,
                                        std::uint32_t bytes) {
    // Aggregate output buffers map by index onto the main device's, and extra ones are dropped. No
    // aggregate ID is needed because the target is the current host's output.
    if (buffer >= currentHost->output.size()) return;
    AudioBuffer& out = currentHost->output[buffer];
    if (!out.data) return;
    // Limited by the smaller buffer: 4096 bytes into 2048 adds 512 samples.
    const std::uint32_t n = std::min(bytes, out.byteSize) / 4;
    (void)frames;
    auto* dst = static_cast<float*>(out.data);
    auto* src = static_cast<const float*>(data);
    for (std::uint32_t i = 0; i < n; ++i) dst[i] += src[i];
}

// ---- properties ----

std::optional<std::expected<PropertyValue, Status>> ProcessAudio::answer(ObjectID object,
                                                                         const PropertyAddress& a) const {
    // An empty optional means the object is neither a process nor a tap, so the caller can look
    // elsewhere; an unknownProperty error means it was found but lacks the property. Only the
    // selector is considered, not the scope.
    std::lock_guard g(lock_);
    for (auto& p : procs_) {
        if (p.id != object) continue;
        switch (a.selector) {
        case sel::objectClass: return processAnswer(classID::process);
        case sel::owner: return processAnswer(std::uint32_t(kSystemObject));
        case sel::processPID: return processAnswer(static_cast<std::uint32_t>(p.spec.pid));
        case sel::processBundleID:
            // A process without a bundle identifier reports the property as unknown rather than as
            // empty text.
            if (!p.spec.bundleID) return std::unexpected(status::unknownProperty);
            return processAnswer(Text(*p.spec.bundleID));
        case sel::processIsRunningOutput: return processAnswer(std::uint32_t(p.spec.runningOutput ? 1 : 0));
        default: return std::unexpected(status::unknownProperty);
        }
    }
    for (auto& t : taps_) {
        if (t.id != object) continue;
        switch (a.selector) {
        case sel::objectClass: return processAnswer(classID::tap);
        case sel::owner: return processAnswer(std::uint32_t(kSystemObject));
        case sel::tapUID: return processAnswer(Text(t.uid));
        case sel::tapFormat: return processAnswer(t.format);
        default: return std::unexpected(status::unknownProperty);
        }
    }
    return std::nullopt;
}

} // namespace platform::audio
