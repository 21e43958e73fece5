/*
 * Assembles one output signal path and runs it from the device's IO callback. make builds stages,
 * routing, mixer and scratch memory before it starts IO, because render uses them all without
 * allocating. Render sums the input buffers into two scratch channels, processes those in place
 * and copies them to the first output channels. Settings reach the stages through the update
 * functions while IO runs. Teardown goes the other way: the IO procedure first, then the routing,
 * then the mixer.
 */
#include "AudioCore/TapChain.h"

#include "AudioCore/FiniteBlock.h"
#include "Runtime/Runtime.h"

#include <algorithm>
#include <cstring>

namespace audiocore {

namespace pa = platform::audio;

// Copies out of c rather than moving, since make goes on reading c afterwards.
TapChain::TapChain(Config& c)
    : hw_(c.hw), trace_(c.trace), sharedGain_(c.sharedGain), effects_(c.effects), sampleRate_(c.sampleRate),
      deviceUID_(c.deviceUID), muted_(c.muted) {}

// An early return drops the half-built chain, so stop and the destructor must cope with a missing
// procedure, routing or mixer.
std::expected<std::unique_ptr<TapChain>, TapChainBuildError> TapChain::make(Config c) {
    auto chain = std::make_unique<TapChain>(c);
    chain->processor_ = std::make_unique<EQProcessor>(c.sampleRate);
    chain->updateProfile(c.profile);
    chain->dynamics_ = std::make_unique<StereoDynamics>(c.sampleRate);
    chain->updateDynamics(c.dynamics);
    auto routing = TapRouting::make(c.hw, c.deviceUID, c.muted, c.plan, c.mix, c.trace, c.reason, c.gapStart, c.ownPID);
    if (!routing) return std::unexpected(routing.error());
    chain->routing_ = std::move(*routing);
    // Read after the routing is made, because appIDs lists just the apps whose taps succeeded.
    chain->limitsSharedAudio_ = c.muted && chain->routing_->appIDs.empty();
    // The ramp lasts 20 ms in frames, 960 at 48000 Hz, and at least one frame.
    const auto ramp = static_cast<std::uint32_t>(std::max(1.0, c.sampleRate * 0.02));
    auto& streams = chain->routing_->streams;
    chain->mixer_ = norvane_mixer_create(streams.data(), static_cast<std::uint32_t>(streams.size()),
                                         chain->routing_->inputBufferCount, ramp, c.startSilent);
    if (!chain->mixer_) {
        chain->routing_->close("mixer allocation failed", c.trace, c.gapStart);
        return std::unexpected(TapChainBuildError::of(TapChainBuildError::Kind::mixerMemory));
    }
    if (chain->limitsSharedAudio_) norvane_mixer_set_shared_ceiling(chain->mixer_, c.mix.unidentifiedGainCeiling());
    // render passes the same capacity to the mixer as its frame limit, so both buffers need this
    // full length.
    chain->scratchL_.assign(capacity, 0.0f);
    chain->scratchR_.assign(capacity, 0.0f);
    chain->inputList_.assign(sizeof(NorvaneAudioBufferList) + sizeof(NorvaneAudioBuffer) * maxInputBuffers, 0);
    // Comes last: the IO thread may call render before start returns.
    if (auto started = chain->start(); !started) {
        // Closes the routing under this reason; the destructor's own stop then finds it closed and
        // logs nothing more.
        chain->stop("IO start failed", std::nullopt, c.gapStart);
        return std::unexpected(started.error());
    }
    return chain;
}

std::expected<void, TapChainBuildError> TapChain::start() {
    TapChain* self = this; // the procedure is destroyed before the chain goes
    auto proc =
        hw_->createIOProc(routing_->aggregateID, [self](const pa::AudioTimestamp&, std::span<const pa::AudioBuffer> in,
                                                        const pa::AudioTimestamp&, std::span<pa::AudioBuffer> out,
                                                        const pa::AudioTimestamp&) { self->render(in, out); });
    if (!proc) return std::unexpected(TapChainBuildError::start(proc.error()));
    if (*proc == 0) return std::unexpected(TapChainBuildError::start(0));
    // Kept before the device starts, so that stop can still destroy the procedure if starting
    // fails.
    procID_ = *proc;
    if (pa::Status s = hw_->startDevice(routing_->aggregateID, *proc); s != pa::status::ok)
        return std::unexpected(TapChainBuildError::start(s));
    return {};
}

void TapChain::render(std::span<const pa::AudioBuffer> input, std::span<pa::AudioBuffer> output) {
    auto* list = reinterpret_cast<NorvaneAudioBufferList*>(inputList_.data());
    // Buffers beyond maxInputBuffers are dropped, as inputList_ has no room for them.
    const std::size_t count = std::min<std::size_t>(input.size(), maxInputBuffers);
    list->numberBuffers = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) list->buffers[i] = {input[i].channels, input[i].byteSize, input[i].data};
    float* left = scratchL_.data();
    float* right = scratchR_.data();

    const std::uint32_t frames = norvane_mixer_sum(mixer_, list, left, right, capacity);
    // Measured before the stages run, so the output is measured later only if the summed input was
    // heard.
    const bool heard = norvane_mixer_measure(mixer_, left, right, frames);
    if (frames > 0) {
        processor_->process(left, right, frames);
        if (effects_) effects_->process(left, right, frames);
        dynamics_->process(left, right, frames);
        norvane_mixer_finish(mixer_, left, right, frames);
        if (limitsSharedAudio_) {
            // sharedGain_ is handed over here, so the plain multiplication below must not run as
            // well.
            norvane_mixer_apply_shared_ceiling(mixer_, left, right, frames, sharedGain_);
        } else if (sharedGain_ < 1.0f) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                left[i] *= sharedGain_;
                right[i] *= sharedGain_;
            }
        }
        // A non-finite sample left by any stage (an effect that emits NaN, a bad input the
        // limiter did not see because it is off): the block plays as silence and every stage
        // starts afresh, so the next block is clean.
        if (!isFiniteBlock(left, frames) || !isFiniteBlock(right, frames)) {
            std::memset(left, 0, frames * sizeof(float));
            std::memset(right, 0, frames * sizeof(float));
            processor_->reset();
            if (effects_) effects_->reset();
            dynamics_->reset();
        }
        if (heard) norvane_mixer_measure_output(mixer_, left, right, frames);
    }
    // With unmuted taps the processes still play by themselves, so writing the mix too would
    // double them.
    const bool fill = muted_ && !norvane_mixer_is_suspended(mixer_) && !norvane_mixer_layout_failed(mixer_);
    bool sawLeft = false, sawRight = false;
    for (std::size_t i = 0; i < output.size(); ++i) {
        auto& b = output[i];
        if (!b.data) continue;
        // Cleared first, so extra channels, later buffers and frames beyond the mix stay silent.
        std::memset(b.data, 0, b.byteSize);
        const std::uint32_t bytesPerFrame = b.channels <= 1 ? 4 : 4 * b.channels;
        if (b.byteSize < bytesPerFrame) continue;
        if (fill) {
            // A stereo buffer of 4096 bytes has room for 512 frames; with 480 mixed, the last 32
            // stay zero.
            const std::uint32_t n = std::min(b.byteSize / bytesPerFrame, frames);
            auto* dst = static_cast<float*>(b.data);
            // Two separate mono buffers take left and right; an interleaved first buffer takes
            // both in its first two channels.
            if (b.channels <= 1 && i == 0) std::memcpy(dst, left, n * sizeof(float));
            else if (b.channels <= 1 && i == 1) std::memcpy(dst, right, n * sizeof(float));
            else if (b.channels >= 2 && i == 0)
                for (std::uint32_t f = 0; f < n; ++f) {
                    dst[f * b.channels] = left[f];
                    dst[f * b.channels + 1] = right[f];
                }
        }
        // These record that the channels exist, even when fill is false and they stay silent.
        if (b.channels <= 1 && i == 0) sawLeft = true;
        if (b.channels <= 1 && i == 1) sawRight = true;
        if (b.channels >= 2 && i == 0) sawLeft = sawRight = true;
    }
    // A relaxed load is enough because this function is the one writer; the release store pairs
    // with the acquire in didRender().
    if (!didRender_.load(std::memory_order_relaxed) && sawLeft && sawRight && !norvane_mixer_layout_failed(mixer_) &&
        !norvane_mixer_is_suspended(mixer_)) {
        didRender_.store(true, std::memory_order_release);
        norvane_mixer_note_render(mixer_, std::max<std::uint64_t>(runtime::clock().uptimeNanos(), 1));
    }
}

void TapChain::updateProfile(const EQProfile& profile) { processor_->update(profile.clamped()); }

void TapChain::updateDynamics(const OutputDynamicsSettings& dynamics) { dynamics_->update(dynamics.clamped()); }

// Stream 0 is the tap for everything else and keeps its gain of 1, so the app at index 2 is stream
// 3. appIDs must stay in the order in which the streams were made.
void TapChain::updateGains(const MixSettings& mix) {
    if (limitsSharedAudio_) norvane_mixer_set_shared_ceiling(mixer_, mix.unidentifiedGainCeiling());
    for (std::size_t i = 0; i < routing_->appIDs.size(); ++i)
        norvane_mixer_set_gain(mixer_, static_cast<std::uint32_t>(i + 1), mixLevel(mix, routing_->appIDs[i]));
}

void TapChain::stop(const std::string& reason, const std::optional<MixerTrace>& currentTrace,
                    std::optional<std::uint64_t> currentGap) {
    // The procedure has to be gone before close destroys the aggregate device it is registered on.
    // Clearing procID_ makes a second call skip this.
    if (procID_) {
        hw_->stopDevice(routing_->aggregateID, *procID_);
        hw_->destroyIOProc(routing_->aggregateID, *procID_);
        procID_.reset();
    }
    if (routing_) routing_->close(reason, currentTrace ? currentTrace : std::optional<MixerTrace>(trace_), currentGap);
}

// The mixer is freed last, because render uses it until the procedure is destroyed.
TapChain::~TapChain() {
    stop("chain disposed", std::nullopt, std::nullopt);
    routing_.reset();
    if (mixer_) norvane_mixer_destroy(mixer_);
}

} // namespace audiocore
