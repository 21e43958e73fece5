/*
 * Joins the source microphone and the virtual one in a private aggregate device and carries audio
 * from one to the other. make() creates the aggregate, then the IO procedure, then starts it, and
 * undoes the earlier steps when a later one fails; stop() takes the same things down in reverse.
 * While the device runs, cycle() passes one mono signal through equalizer, dynamics and rack in
 * buffers allocated beforehand. Peaks reach their reader through atomics rather than a lock.
 */
#include "AudioCore/MicChain.h"

#include "AudioCore/FiniteBlock.h"
#include "AudioCore/PluginRack.h"
#include "Support/UUID.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace audiocore {

namespace pa = platform::audio;

bool QuendalMic::isInstalled(const std::string& root) {
    std::error_code ec;
    // The leading slash is dropped because appending an absolute path would replace root:
    // "/tmp/mac" gives "/tmp/mac/Library/Audio/…".
    std::filesystem::path p = root.empty() ? std::filesystem::path(driverPath)
                                           : std::filesystem::path(root) / std::string(driverPath.substr(1));
    // With the error code passed in, a failed lookup counts as not installed instead of throwing.
    return std::filesystem::exists(p, ec);
}

bool QuendalMic::isLoaded(AudioSystem& system) {
    for (const auto& d : system.devices())
        if (d.uid == uid) return true;
    return false;
}

std::string MicChain::BuildError::description() const {
    const std::string s = std::to_string(status);
    if (kind == Kind::aggregate) return "Could not create the routing device (OSStatus " + s + ")";
    return "Could not start the microphone (OSStatus " + s + "). Allow Microphone access for Norvane.";
}

namespace {
double usableRate(double rate) { return rate > 0 && std::isfinite(rate) ? rate : 48000; }

// Lifts the peak to value unless it is already as high. A failed exchange reloads seen, so a reset
// by takePeaks() in between is noticed and the value is compared again with the new peak.
void raise(std::atomic<float>& peak, float value) noexcept {
    float seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// The largest finite magnitude: a NaN or infinite sample from the microphone never reaches a meter.
float largest(const float* x, std::size_t n) noexcept {
    float m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // NaN fails the first comparison below and infinity the second, so neither replaces m.
        const float v = std::fabs(x[i]);
        if (v > m && v <= std::numeric_limits<float>::max()) m = v;
    }
    return m;
}
} // namespace

// The scratch buffers get their full size here so that cycle() never has to allocate, and the
// settings are applied before any IO can start.
MicChain::MicChain(double rate, const MicSettings& settings, std::shared_ptr<PluginRack> rack,
                   std::shared_ptr<AggregateDevices> aggregates, int sourceOutChannels)
    : processor_(rate), dynamics_(rate), rack_(std::move(rack)), aggregates_(std::move(aggregates)), sampleRate_(rate),
      scratch_(capacity, 0.0f), scratchR_(capacity, 0.0f), sourceOutChannels_(sourceOutChannels) {
    update(settings);
}

std::expected<std::unique_ptr<MicChain>, MicChain::BuildError>
MicChain::make(const AudioDeviceInfo& source, double sampleRate, const MicSettings& settings,
               std::shared_ptr<PluginRack> rack, std::shared_ptr<AggregateDevices> aggregates) {
    const double rate = usableRate(sampleRate);
    std::unique_ptr<MicChain> chain(
        new MicChain(rate, settings, std::move(rack), std::move(aggregates), source.outputChannels));

    support::JSONObject description;
    description.set("name", support::JSONValue(std::string("Norvane Mic Engine")));
    // A random part in the UID keeps each chain's aggregate distinct from any other.
    description.set("uid", support::JSONValue("gg.varn.quendal.micengine." + support::UUID::random().string()));
    description.set("private", support::JSONValue(true));
    description.set("master", support::JSONValue(source.uid));
    // The order matters to cycle(): the source comes first, so its input is read from buffer 0 and
    // its outputs precede the virtual microphone's. The source is the master clock, and the
    // virtual microphone is drift-corrected against it.
    support::JSONObject first, second;
    first.set("uid", support::JSONValue(source.uid));
    second.set("uid", support::JSONValue(std::string(QuendalMic::uid)));
    second.set("drift", support::JSONValue(true));
    description.set("subdevices", support::JSONValue(support::JSONArray{support::JSONValue(std::move(first)),
                                                                        support::JSONValue(std::move(second))}));

    auto& agg = *chain->aggregates_;
    auto id = agg.createAggregateDevice(support::JSONValue(std::move(description)));
    // An ID of 0 is treated as a failure even when the call reports success; the error then
    // carries status 0.
    if (!id || *id == 0) return std::unexpected(BuildError{BuildError::Kind::aggregate, id ? 0 : id.error()});
    chain->aggregateID_ = *id;
    chain->aggregateLive_ = true;

    MicChain* raw = chain.get(); // the procedure is destroyed before the chain goes
    auto proc = agg.createIOProc(*id, [raw](const pa::AudioTimestamp&, std::span<const pa::AudioBuffer> in,
                                            const pa::AudioTimestamp&, std::span<pa::AudioBuffer> out,
                                            const pa::AudioTimestamp&) { raw->cycle(in, out); });
    if (!proc || *proc == 0) {
        (void)agg.destroyAggregateDevice(*id);
        // Cleared so that the destructor, which runs as the chain is dropped on return, does not
        // destroy the aggregate a second time.
        chain->aggregateLive_ = false;
        return std::unexpected(BuildError{BuildError::Kind::start, proc ? 0 : proc.error()});
    }
    chain->procID_ = *proc;
    if (pa::Status s = agg.startDevice(*id, *proc); s != pa::status::ok) {
        (void)agg.destroyIOProc(*id, *proc);
        (void)agg.destroyAggregateDevice(*id);
        chain->aggregateLive_ = false;
        // Both marks are cleared here, since the procedure and the aggregate are already gone when
        // the destructor calls stop().
        chain->procID_.reset();
        return std::unexpected(BuildError{BuildError::Kind::start, s});
    }
    return chain;
}

MicChain::~MicChain() { stop(); }

// The procedure is stopped and destroyed before its aggregate, after which cycle() can no longer
// be entered through it. The two marks make a repeated call do nothing, as when the destructor
// follows an explicit stop().
void MicChain::stop() {
    if (procID_) {
        (void)aggregates_->stopDevice(aggregateID_, *procID_);
        (void)aggregates_->destroyIOProc(aggregateID_, *procID_);
        procID_.reset();
    }
    if (aggregateLive_) {
        (void)aggregates_->destroyAggregateDevice(aggregateID_);
        aggregateLive_ = false;
    }
}

void MicChain::update(const MicSettings& settings) {
    // Each level as its control can set it: a file's +1000 dB gain plays as the slider's top.
    const MicSettings played = settings.clamped();
    processor_.update(played.chainProfile());
    dynamics_.update(played.gate, played.compressor);
}

// Reading and zeroing are one exchange per meter, so a peak raised at the same moment lands either
// in this take or in the next.
std::pair<float, float> MicChain::takePeaks() {
    return {inputPeak_.exchange(0.0f, std::memory_order_relaxed),
            outputPeak_.exchange(0.0f, std::memory_order_relaxed)};
}

void MicChain::cycle(std::span<const pa::AudioBuffer> input, std::span<pa::AudioBuffer> output) noexcept {
    // 1. Frames of the source's first input stream.
    std::size_t n = 0;
    const float* src = nullptr;
    std::uint32_t c = 0;
    if (!input.empty() && input[0].data && input[0].channels > 0) {
        c = input[0].channels;
        // Samples are 4-byte floats: 4096 bytes in 2 channels make 512 frames. The cap keeps n
        // within the scratch buffers.
        n = std::min<std::size_t>(input[0].byteSize / (std::size_t{c} * 4), capacity);
        src = static_cast<const float*>(input[0].data);
    }
    float* s = scratch_.data();
    float* r = scratchR_.data();
    // 2. Mono.
    if (c == 1) {
        std::memcpy(s, src, n * sizeof(float));
    } else {
        // Only the first two channels are mixed, and further ones are ignored. With no usable
        // input n is 0, so the null src is not touched.
        for (std::size_t i = 0; i < n; ++i) s[i] = (src[i * c] + src[i * c + 1]) * 0.5f;
    }
    // 3–5. Meter, equalizer, dynamics, effects.
    if (n > 0) {
        raise(inputPeak_, largest(s, n));
        // The equalizer takes a left and a right side, so both get the mono signal; only the left
        // one is carried on.
        std::memcpy(r, s, n * sizeof(float));
        processor_.process(s, r, n);
        dynamics_.process(s, n);
        if (rack_ && rack_->hasSession()) {
            std::memcpy(r, s, n * sizeof(float));
            rack_->process(s, r, n);
            // Effects may make the sides differ, so they are averaged back to mono: 0.4 and 0.2
            // give 0.3.
            for (std::size_t i = 0; i < n; ++i) s[i] = (s[i] + r[i]) * 0.5f;
        }
        // Nothing non-finite reaches the virtual microphone: such a block is written as
        // silence and every stage starts afresh.
        if (!isFiniteBlock(s, n)) {
            std::memset(s, 0, n * sizeof(float));
            processor_.reset();
            dynamics_.reset();
            if (rack_) rack_->reset();
        }
        raise(outputPeak_, largest(s, n));
    }
    // 7. Silence the source's own outputs; the first buffer past them is the virtual mic's.
    int channels = 0;
    // Source outputs are counted in channels, not buffers: with 2 source channels, either one
    // stereo buffer or two mono ones are silenced before the virtual microphone's is reached.
    for (auto& b : output) {
        if (!b.data) continue;
        if (channels < sourceOutChannels_) {
            std::memset(b.data, 0, b.byteSize);
            channels += static_cast<int>(b.channels);
            continue;
        }
        // Zeroed first so that frames beyond n stay silent; without input the whole buffer is
        // silence.
        std::memset(b.data, 0, b.byteSize);
        const std::uint32_t ch = std::max<std::uint32_t>(b.channels, 1);
        const std::size_t frames = std::min<std::size_t>(n, b.byteSize / (std::size_t{ch} * 4));
        auto* out = static_cast<float*>(b.data);
        for (std::size_t i = 0; i < frames; ++i)
            for (std::uint32_t k = 0; k < ch; ++k) out[i * ch + k] = s[i];
        break;
    }
}

} // namespace audiocore
