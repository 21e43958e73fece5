/*
 * Presents two hardware devices as one aggregate by running an IO procedure on each. The master's
 * cycle passes its input to the client's block along with an output list that ends in a scratch
 * buffer, then pushes that buffer into a ring which the drifting device's cycle empties. An
 * aggregate must be created, given a block and then started; the hardware procedures come into
 * being only at the start. The map of aggregates is guarded by a lock that is released before the
 * hardware is started, stopped or rid of a procedure.
 */
#include "AudioCore/AggregateDevices.h"

#include "AudioCore/HAL.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace audiocore {

namespace pa = platform::audio;

namespace {

// Upper bound on frames handled per master cycle; scratch is sized by it, so the clamp in the
// master's procedure keeps the block's buffer inside the allocation.
constexpr std::uint32_t kMaxFrames = 32768;

// One writer (the master's cycle), one reader (the other device's cycle).
class SampleRing {
  public:
    // Rounds the size up to a power of two so that masking can replace a modulo: 196608 samples
    // (three channels) become 262144. It replaces the storage without synchronisation, so neither
    // cycle may be running.
    void allocate(std::size_t samples) {
        std::size_t n = 1;
        while (n < samples) n <<= 1;
        data_.assign(n, 0.0f);
        mask_ = n - 1;
        head_.store(0);
        tail_.store(0);
    }
    // Head and tail count up without wrapping to the ring size; their unsigned difference is the
    // fill level, and only the index is masked. The release store publishes the samples just
    // copied to the reader's acquire load.
    void push(const float* s, std::size_t n) noexcept {
        const std::size_t h = head_.load(std::memory_order_relaxed);
        const std::size_t t = tail_.load(std::memory_order_acquire);
        n = std::min(n, data_.size() - (h - t)); // a full ring drops what does not fit
        for (std::size_t i = 0; i < n; ++i) data_[(h + i) & mask_] = s[i];
        head_.store(h + n, std::memory_order_release);
    }
    // Takes what is there, up to n, and leaves the rest of out untouched. The release store of the
    // tail gives the slots back to the writer only after they have been copied out.
    std::size_t pop(float* out, std::size_t n) noexcept {
        const std::size_t t = tail_.load(std::memory_order_relaxed);
        const std::size_t h = head_.load(std::memory_order_acquire);
        n = std::min(n, h - t);
        for (std::size_t i = 0; i < n; ++i) out[i] = data_[(t + i) & mask_];
        tail_.store(t + n, std::memory_order_release);
        return n;
    }

  private:
    std::vector<float> data_;
    std::size_t mask_ = 0;
    std::atomic<std::size_t> head_{0}, tail_{0};
};

// Channels of a device's first stream in a direction (0 output, 1 input); 0 when none.
std::uint32_t firstStreamChannels(pa::AudioHardware& hw, pa::ObjectID device, std::uint32_t direction) {
    for (pa::ObjectID s : HAL::objectIDs(device, pa::sel::streams, hw)) {
        auto d = hw.readUInt32(s, {pa::sel::streamDirection});
        if (!d || *d != direction) continue;
        auto f = hw.readFormat(s, {pa::sel::virtualFormat});
        if (f) return f->channelsPerFrame;
    }
    return 0;
}

} // namespace

struct BridgedAggregates::Aggregate {
    ObjectID id = 0;
    ObjectID master = 0, drifting = 0;
    pa::IOBlock block;
    bool hasProc = false;
    bool running = false;
    // Set by startDevice, not by createIOProc, so both are empty while a block is registered but
    // has never been started.
    std::optional<pa::IOProcID> masterProc, driftProc;
    std::uint32_t driftChannels = 2;
    SampleRing ring;
    std::vector<float> scratch;              // the drifting device's output in the master's cycle
    std::vector<pa::AudioBuffer> outputList; // the master's outputs, then the drifting device's
};

BridgedAggregates::BridgedAggregates(std::shared_ptr<pa::AudioHardware> hardware) : hw_(std::move(hardware)) {}

BridgedAggregates::~BridgedAggregates() {
    // The IDs are collected first because destroyAggregateDevice takes the same non-recursive lock
    // and erases from the map being walked.
    std::vector<ObjectID> ids;
    {
        std::lock_guard g(lock_);
        for (auto& [id, a] : aggregates_) ids.push_back(id);
    }
    for (auto id : ids) destroyAggregateDevice(id);
}

std::size_t BridgedAggregates::count() const {
    std::lock_guard g(lock_);
    return aggregates_.size();
}

std::expected<pa::ObjectID, pa::Status> BridgedAggregates::createAggregateDevice(const support::JSONValue& d) {
    const auto* o = d.object();
    if (!o) return std::unexpected(pa::status::illegalOperation);
    const auto* master = o->find("master");
    const auto* subs = o->find("subdevices");
    if (!master || !master->string() || !subs || !subs->array()) return std::unexpected(pa::status::illegalOperation);
    auto a = std::make_shared<Aggregate>();
    for (const auto& sub : *subs->array()) {
        const auto* so = sub.object();
        const auto* uid = so ? so->find("uid") : nullptr;
        if (!uid || !uid->string()) return std::unexpected(pa::status::illegalOperation);
        auto info = HAL::device(*uid->string(), *hw_);
        if (!info) return std::unexpected(pa::status::badDevice);
        // The master is recognised by its UID among the sub-devices, so naming it only under
        // "master" is not enough. With several others, the last one listed becomes the drifting
        // device.
        if (*uid->string() == *master->string()) a->master = info->objectID;
        else a->drifting = info->objectID;
    }
    if (!a->master || !a->drifting) return std::unexpected(pa::status::badDevice);
    std::lock_guard g(lock_);
    a->id = ++next_;
    aggregates_.emplace(a->id, a);
    return a->id;
}

pa::Status BridgedAggregates::destroyAggregateDevice(ObjectID device) {
    std::shared_ptr<Aggregate> a;
    {
        std::lock_guard g(lock_);
        auto it = aggregates_.find(device);
        if (it == aggregates_.end()) return pa::status::badDevice;
        // This reference keeps the aggregate alive after the erase, until the hardware procedures
        // that hold a raw pointer to it have been destroyed.
        a = it->second;
        aggregates_.erase(it);
    }
    if (a->hasProc) {
        if (a->masterProc) (void)hw_->destroyIOProc(a->master, *a->masterProc);
        if (a->driftProc) (void)hw_->destroyIOProc(a->drifting, *a->driftProc);
    }
    return pa::status::ok;
}

// Only stores the block. The ID is always 1, which the other methods check for, since an aggregate
// has at most one procedure.
std::expected<pa::IOProcID, pa::Status> BridgedAggregates::createIOProc(ObjectID device, pa::IOBlock block) {
    std::lock_guard g(lock_);
    auto it = aggregates_.find(device);
    if (it == aggregates_.end()) return std::unexpected(pa::status::badDevice);
    if (it->second->hasProc) return std::unexpected(pa::status::illegalOperation); // one procedure each
    it->second->block = std::move(block);
    it->second->hasProc = true;
    return pa::IOProcID{1};
}

pa::Status BridgedAggregates::destroyIOProc(ObjectID device, IOProcID proc) {
    std::shared_ptr<Aggregate> a;
    {
        std::lock_guard g(lock_);
        auto it = aggregates_.find(device);
        if (it == aggregates_.end() || !it->second->hasProc || proc != 1) return pa::status::badDevice;
        a = it->second;
    }
    if (a->masterProc) (void)hw_->destroyIOProc(a->master, *a->masterProc);
    if (a->driftProc) (void)hw_->destroyIOProc(a->drifting, *a->driftProc);
    a->masterProc.reset();
    a->driftProc.reset();
    a->running = false;
    a->hasProc = false;
    a->block = nullptr;
    return pa::status::ok;
}

pa::Status BridgedAggregates::startDevice(ObjectID device, IOProcID proc) {
    std::shared_ptr<Aggregate> a;
    {
        std::lock_guard g(lock_);
        auto it = aggregates_.find(device);
        if (it == aggregates_.end() || !it->second->hasProc || proc != 1) return pa::status::badDevice;
        a = it->second;
    }
    if (a->running) return pa::status::ok;
    a->driftChannels = std::max<std::uint32_t>(1, firstStreamChannels(*hw_, a->drifting, 0));
    // Counts the master's streams in both directions, so it is an upper bound on its output
    // buffers. The list gets one more slot for the drifting device and needs no allocation in the
    // audio cycle.
    const std::size_t masterOutputs = HAL::objectIDs(a->master, pa::sel::streams, *hw_).size();
    a->scratch.assign(std::size_t{kMaxFrames} * a->driftChannels, 0.0f);
    a->ring.allocate(std::size_t{kMaxFrames} * 2 * a->driftChannels);
    a->outputList.assign(masterOutputs + 1, pa::AudioBuffer{});
    Aggregate* raw = a.get();

    auto drift = hw_->createIOProc(a->drifting, [raw](const pa::AudioTimestamp&, std::span<const pa::AudioBuffer>,
                                                      const pa::AudioTimestamp&, std::span<pa::AudioBuffer> out,
                                                      const pa::AudioTimestamp&) {
        if (out.empty() || !out[0].data) return;
        raw->ring.pop(static_cast<float*>(out[0].data), out[0].byteSize / sizeof(float));
    });
    // A zero procedure ID counts as a failure even when the call reports success.
    if (!drift || *drift == 0) return drift ? pa::status::unspecified : drift.error();
    auto master = hw_->createIOProc(a->master, [raw](const pa::AudioTimestamp& now, std::span<const pa::AudioBuffer> in,
                                                     const pa::AudioTimestamp& inTime, std::span<pa::AudioBuffer> out,
                                                     const pa::AudioTimestamp& outTime) {
        std::uint32_t frames = 0;
        // The cycle length comes from the first input buffer: 4096 bytes of two-channel float
        // samples are 512 frames. Without input it stays 0, and the block still runs, with an
        // empty last buffer.
        if (!in.empty() && in[0].channels) frames = in[0].byteSize / (in[0].channels * 4);
        frames = std::min(frames, kMaxFrames);
        const std::size_t k = std::min(out.size(), raw->outputList.size() - 1);
        for (std::size_t i = 0; i < k; ++i) raw->outputList[i] = out[i];
        const std::size_t samples = std::size_t{frames} * raw->driftChannels;
        // Clears the previous cycle's output, so whatever the block doesn't write reaches the
        // drifting device as silence.
        std::memset(raw->scratch.data(), 0, samples * sizeof(float));
        // Sits directly after the k buffers copied from the master, so the block always finds the
        // drifting device's output last.
        raw->outputList[k] =
            pa::AudioBuffer{raw->driftChannels, static_cast<std::uint32_t>(samples * 4), raw->scratch.data()};
        raw->block(now, in, inTime, std::span<pa::AudioBuffer>(raw->outputList.data(), k + 1), outTime);
        raw->ring.push(raw->scratch.data(), samples);
    });
    if (!master || *master == 0) {
        (void)hw_->destroyIOProc(a->drifting, *drift);
        return master ? pa::status::unspecified : master.error();
    }
    // Recorded before either device starts, so destroyIOProc can still find both procedures if a
    // start below fails.
    a->driftProc = *drift;
    a->masterProc = *master;
    if (auto s = hw_->startDevice(a->drifting, *drift); s != pa::status::ok) return s;
    if (auto s = hw_->startDevice(a->master, *master); s != pa::status::ok) {
        (void)hw_->stopDevice(a->drifting, *drift);
        return s;
    }
    a->running = true;
    return pa::status::ok;
}

// Stops both devices but keeps the block and the hardware procedures; removing them is left to
// destroyIOProc or destroyAggregateDevice.
pa::Status BridgedAggregates::stopDevice(ObjectID device, IOProcID proc) {
    std::shared_ptr<Aggregate> a;
    {
        std::lock_guard g(lock_);
        auto it = aggregates_.find(device);
        if (it == aggregates_.end() || !it->second->hasProc || proc != 1) return pa::status::badDevice;
        a = it->second;
    }
    if (a->masterProc) (void)hw_->stopDevice(a->master, *a->masterProc);
    if (a->driftProc) (void)hw_->stopDevice(a->drifting, *a->driftProc);
    a->running = false;
    return pa::status::ok;
}

} // namespace audiocore
