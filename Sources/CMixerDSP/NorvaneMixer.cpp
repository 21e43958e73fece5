/*
 * Sums captured sources into a stereo pair and applies the master fade, the gain ceiling and the
 * peak meters to such pairs in place. Control calls only store goals and flags in atomics; the
 * block functions load a goal once at their start and move a ramp toward it. The ramps are plain
 * fields, so the block functions of one mixer must stay on one thread. norvane_mixer_sum clears
 * its output before adding and returns the number of frames it filled, or 0 when the input layout
 * does not match.
 */
#include "CMixerDSP/NorvaneMixer.h"

#include "CMixerDSP/Denormals.h"
#include "CMixerDSP/MixKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

using cmixerdsp::advanceRamp;
using cmixerdsp::dropRamp;
using cmixerdsp::startRamp;

namespace {

// Control threads write goals and flags and swap peaks; the real-time thread
// reads and raises them. Each is one lock-free word, so relaxed order is enough:
// a new goal is picked up at the start of the next block.
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

constexpr auto kRelaxed = std::memory_order_relaxed;

// stream is fixed once the mixer is made, goal is where norvane_mixer_set_gain leaves a new gain,
// and ramp belongs to norvane_mixer_sum alone.
struct SourceRecord {
    NorvaneTapStream stream;
    std::atomic<float> goal;
    GainRamp ramp;
};

// How many frames a source can give: the smaller of its two buffers' sizes,
// in whole frames.
std::uint32_t sourceFrames(const NorvaneAudioBuffer& first, const NorvaneAudioBuffer& second, bool planar) {
    const std::uint32_t bytes = std::min(first.dataByteSize, second.dataByteSize);
    // A planar frame is one 4-byte float per buffer, an interleaved one is two: 4096 bytes hold
    // 1024 or 512 frames.
    return planar ? bytes / 4u : bytes / 8u;
}

void raisePeak(std::atomic<float>& stored, float blockPeak) {
    // Load and store are separate steps, which is enough with a single raising thread: if a take
    // falls between them, it gets the older peak and the new one waits for the next take.
    if (blockPeak > stored.load(kRelaxed)) stored.store(blockPeak, kRelaxed);
}

} // namespace

struct NorvaneMixer {
    std::uint32_t sourceCount;
    std::uint32_t expectedBuffers;
    std::uint32_t rampFrames;
    std::atomic<float> sharedCeiling;
    std::atomic<float> masterGoal;
    std::atomic<float> inputPeak;
    std::atomic<float> outputPeak;
    // The three flags are sticky: they start false and nothing here clears them.
    std::atomic<bool> fadedOut;
    std::atomic<bool> layoutFailed;
    std::atomic<bool> suspended;
    std::atomic<std::uint64_t> firstRender;
    GainRamp master;
    GainRamp ceiling;
    cmixerdsp::MixAddFn mixAdd; // chosen when the mixer is made, never on the IO thread

    SourceRecord* sources() {
        // The records sit behind the mixer in the same allocation, so one free releases
        // everything.
        return reinterpret_cast<SourceRecord*>(reinterpret_cast<unsigned char*>(this) + sourcesOffset());
    }

    static constexpr std::size_t sourcesOffset() {
        constexpr std::size_t a = alignof(SourceRecord);
        // Rounds the struct size up to the records' alignment; a size of 100 with alignment 8
        // would give 104.
        return (sizeof(NorvaneMixer) + a - 1) / a * a;
    }
};

extern "C" {

NorvaneMixer* norvane_mixer_create(const NorvaneTapStream* streams, uint32_t sourceCount, uint32_t expectedBuffers,
                                   uint32_t rampFrames, bool startSilent) {
    const std::size_t size = NorvaneMixer::sourcesOffset() + std::size_t{sourceCount} * sizeof(SourceRecord);
    void* memory = std::calloc(1, size);
    if (memory == nullptr) return nullptr;

    auto* m = new (memory) NorvaneMixer{};
    m->sourceCount = sourceCount;
    m->expectedBuffers = expectedBuffers;
    m->rampFrames = rampFrames;
    m->sharedCeiling.store(1.0f, kRelaxed);
    m->masterGoal.store(1.0f, kRelaxed);
    // The goal is already 1, so with a silent start it differs from the ramp's target of 0, and
    // the first norvane_mixer_finish begins the fade-in.
    const float masterStart = startSilent ? 0.0f : 1.0f;
    m->master = GainRamp{masterStart, masterStart, 0.0f, 0};
    m->ceiling = GainRamp{1.0f, 1.0f, 0.0f, 0};
    m->mixAdd = cmixerdsp::mixAddBest();

    SourceRecord* sources = m->sources();
    for (std::uint32_t i = 0; i < sourceCount; ++i) {
        auto* s = new (&sources[i]) SourceRecord{};
        s->stream = streams[i];
        s->goal.store(streams[i].gain, kRelaxed);
        // Goal and ramp start out equal, so a source plays at its initial gain from the first
        // frame, without a ramp.
        s->ramp = GainRamp{streams[i].gain, streams[i].gain, 0.0f, 0};
    }
    return m;
}

// No thread may still be using the mixer, since nothing here waits for a block call to end.
void norvane_mixer_destroy(NorvaneMixer* mixer) {
    if (mixer == nullptr) return;
    // Every member is trivially destructible; the single allocation goes back whole.
    std::free(mixer);
}

void norvane_mixer_set_gain(NorvaneMixer* mixer, uint32_t source, float gain) {
    if (source >= mixer->sourceCount) return;
    mixer->sources()[source].goal.store(gain, kRelaxed);
}

void norvane_mixer_set_shared_ceiling(NorvaneMixer* mixer, float ceiling) {
    mixer->sharedCeiling.store(ceiling, kRelaxed);
}

// Takes effect in the next norvane_mixer_finish. No function here raises the goal again, so a
// fade-out is final for this mixer.
void norvane_mixer_fade_out(NorvaneMixer* mixer) { mixer->masterGoal.store(0.0f, kRelaxed); }

bool norvane_mixer_is_faded_out(const NorvaneMixer* mixer) { return mixer->fadedOut.load(kRelaxed); }

bool norvane_mixer_layout_failed(const NorvaneMixer* mixer) { return mixer->layoutFailed.load(kRelaxed); }

// The block functions do not look at this flag; it matters only to callers of
// norvane_mixer_is_suspended.
void norvane_mixer_suspend(NorvaneMixer* mixer) { mixer->suspended.store(true, kRelaxed); }

bool norvane_mixer_is_suspended(const NorvaneMixer* mixer) { return mixer->suspended.load(kRelaxed); }

void norvane_mixer_note_render(NorvaneMixer* mixer, uint64_t word) { mixer->firstRender.store(word, kRelaxed); }

uint64_t norvane_mixer_first_render(const NorvaneMixer* mixer) { return mixer->firstRender.load(kRelaxed); }

// Reads and resets in one step, so each take reports the highest peak since the one before.
float norvane_mixer_take_peak(NorvaneMixer* mixer) { return mixer->inputPeak.exchange(0.0f, kRelaxed); }

float norvane_mixer_take_output_peak(NorvaneMixer* mixer) { return mixer->outputPeak.exchange(0.0f, kRelaxed); }

uint32_t norvane_mixer_sum(NorvaneMixer* mixer, const NorvaneAudioBufferList* input, float* left, float* right,
                           uint32_t capacity) {
    // The firstBuffer indices below are used without a check of their own, so the streams given at
    // creation must fit within expectedBuffers buffers.
    if (input->numberBuffers != mixer->expectedBuffers) {
        mixer->layoutFailed.store(true, kRelaxed);
        return 0;
    }

    SourceRecord* sources = mixer->sources();
    const std::uint32_t count = mixer->sourceCount;

    // First pass: check every source's layout and find the block length.
    std::uint32_t block = 0;
    // Nothing is written until every source has passed, so a mismatch leaves the output and all
    // ramps untouched.
    for (std::uint32_t i = 0; i < count; ++i) {
        const NorvaneTapStream& st = sources[i].stream;
        const NorvaneAudioBuffer& first = input->buffers[st.firstBuffer];
        const NorvaneAudioBuffer& second = input->buffers[st.planar ? st.firstBuffer + 1 : st.firstBuffer];
        const std::uint32_t channels = st.planar ? 1u : 2u;
        if (first.numberChannels != channels || second.numberChannels != channels) {
            mixer->layoutFailed.store(true, kRelaxed);
            return 0;
        }
        // The longest source sets the block, up to capacity: sources of 512 and 480 frames with
        // room for 1024 give 512.
        block = std::max(block, std::min(sourceFrames(first, second, st.planar), capacity));
    }

    // The kernels add to what is there, so the block must start at zero. Frames past it are not
    // cleared.
    std::memset(left, 0, std::size_t{block} * sizeof(float));
    std::memset(right, 0, std::size_t{block} * sizeof(float));

    const cmixerdsp::ScopedDenormalFlush flush;
    const cmixerdsp::MixAddFn mixAdd = mixer->mixAdd;
    for (std::uint32_t i = 0; i < count; ++i) {
        SourceRecord& src = sources[i];
        const NorvaneTapStream& st = src.stream;
        const NorvaneAudioBuffer& first = input->buffers[st.firstBuffer];
        const NorvaneAudioBuffer& second = input->buffers[st.planar ? st.firstBuffer + 1 : st.firstBuffer];

        // A source without data stays at 0 and adds nothing, but its ramp still moves below.
        std::uint32_t usable = 0;
        if (first.data != nullptr && second.data != nullptr) {
            usable = std::min(sourceFrames(first, second, st.planar), block);
        }

        GainRamp& ramp = src.ramp;
        const float goal = src.goal.load(kRelaxed);
        // Compares with the gain now in use, not the old target. For a ramp that has risen to 0.6
        // on its way to 1.0, a new goal of 0.5 cuts in at once, while 0.8 starts a fresh ramp from
        // 0.6.
        if (ramp.current > goal) {
            dropRamp(ramp, goal);
        } else if (goal != ramp.target) {
            startRamp(ramp, goal, mixer->rampFrames);
        }

        if (usable > 0) {
            const auto* l = static_cast<const float*>(first.data);
            const float* r = st.planar ? static_cast<const float*>(second.data) : l + 1;
            mixAdd(left, right, l, r, st.planar ? 1u : 2u, usable, &ramp);
        }

        // The ramp moves with the whole block, also over frames the source lacked.
        const std::uint32_t rest = block - usable;
        // With 100 ramp frames left after mixing and a rest of 32, the gain moves 32 steps and 68
        // remain. A ramp that would end within the rest is set to target directly, so no rounding
        // error stays behind.
        if (ramp.remaining > rest) {
            ramp.current = ramp.current + ramp.step * static_cast<float>(rest);
            ramp.remaining -= rest;
        } else {
            ramp.remaining = 0;
            ramp.current = ramp.target;
        }
    }
    return block;
}

void norvane_mix_add(float* accLeft, float* accRight, const float* srcLeft, const float* srcRight, uint32_t stride,
                     uint32_t frames, GainRamp* ramp) {
    // Asks for the kernel on each call, which counts as a choice on the calling thread;
    // norvane_mixer_sum uses the pointer stored at creation instead.
    cmixerdsp::mixAddBest()(accLeft, accRight, srcLeft, srcRight, stride, frames, ramp);
}

bool norvane_mixer_measure(NorvaneMixer* mixer, const float* left, const float* right, uint32_t frames) {
    const float peak = cmixerdsp::blockPeak(left, right, frames);
    raisePeak(mixer->inputPeak, peak);
    // Judges this block alone, whatever peak is stored: false means no sample was above zero in
    // size.
    return peak > 0.0f;
}

void norvane_mixer_measure_output(NorvaneMixer* mixer, const float* left, const float* right, uint32_t frames) {
    raisePeak(mixer->outputPeak, cmixerdsp::blockPeak(left, right, frames));
}

void norvane_mixer_finish(NorvaneMixer* mixer, float* left, float* right, uint32_t frames) {
    GainRamp& ramp = mixer->master;
    const float goal = mixer->masterGoal.load(kRelaxed);
    if (goal != ramp.target) startRamp(ramp, goal, mixer->rampFrames);

    // At a settled gain of 1 the samples are left untouched.
    if ((ramp.remaining != 0 || goal != 1.0f) && frames != 0) {
        std::uint32_t i = 0;
        // Unlike a source's gain, the master ramps downward too. Fading from 1 over 480 frames in
        // a block of 512, the first frame gets 479/480, the 480th gets 0, and the loop after this
        // one silences the other 32.
        for (; i < frames && ramp.remaining != 0; ++i) {
            advanceRamp(ramp);
            left[i] *= ramp.current;
            right[i] *= ramp.current;
        }
        // With the ramp done every remaining frame uses the same gain.
        const float g = ramp.current;
        for (; i < frames; ++i) {
            left[i] *= g;
            right[i] *= g;
        }
    }

    // The goal is tested as well because a ramp at rest is also the normal playing state. With a
    // ramp length of 0 the flag is set in the same call that picks up the goal.
    if (goal == 0.0f && ramp.remaining == 0) mixer->fadedOut.store(true, kRelaxed);
}

void norvane_mixer_apply_shared_ceiling(NorvaneMixer* mixer, float* left, float* right, uint32_t frames, float gain) {
    // The lower limit wins: a gain of 0.8 under a shared ceiling of 0.5 gives 0.5. If one of them
    // is NaN, fmin returns the other.
    const float c = std::fmin(gain, mixer->sharedCeiling.load(kRelaxed));
    GainRamp& ramp = mixer->ceiling;
    if (c != ramp.target) {
        // A ceiling may rise slowly but must fall at once, or samples would exceed the new limit
        // during the ramp.
        if (c > ramp.current) {
            startRamp(ramp, c, mixer->rampFrames);
        } else {
            dropRamp(ramp, c);
        }
    }

    if (ramp.remaining != 0) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            advanceRamp(ramp);
            // Repeated adding of a rounded step can overshoot slightly, so the gain is held to c.
            // Once the ramp ends within the block, current stays at target and the loop goes on
            // with that gain.
            if (ramp.current > c) ramp.current = c;
            left[i] *= ramp.current;
            right[i] *= ramp.current;
        }
    } else if (c < 1.0f) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            left[i] *= c;
            right[i] *= c;
        }
    }
}

} // extern "C"
