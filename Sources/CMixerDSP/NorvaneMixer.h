/*
 * Real-time summing mixer for the system-output chain.
 *
 * Adds several captured stereo sources into one stereo pair of float buffers,
 * each with its own gain that rises along a linear ramp and drops at once, and
 * carries the block stages around the chain's effects: a master gain that
 * fades the output out (or in from silence), a shared gain ceiling with its own
 * ramp, input and output peak meters taken by atomic exchange, and a few
 * sticky flags shared with the control side without locks.
 *
 * Threads: one real-time thread calls norvane_mixer_sum, _measure, _finish,
 * _apply_shared_ceiling, _measure_output and _note_render. Control threads
 * call the setters, _fade_out, _suspend, the flag readers, _first_render and
 * the take operations at any time. Nothing here allocates, frees, locks or
 * waits after norvane_mixer_create.
 */
#ifndef NORVANE_MIXER_H
#define NORVANE_MIXER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One source: either two mono buffers (left at firstBuffer, right at
 * firstBuffer + 1, one channel each) or one interleaved stereo buffer at
 * firstBuffer with two channels. */
typedef struct NorvaneTapStream {
    uint32_t firstBuffer;
    bool planar;
    float gain; /* linear gain when the mixer is made */
} NorvaneTapStream;

/* A linear gain ramp. A ramp of n frames lands exactly on target on its n-th
 * frame; with remaining 0 a frame uses target. */
typedef struct GainRamp {
    float current;      /* gain applied to the last frame processed */
    float target;       /* the goal last taken over */
    float step;         /* added to current once per frame while ramping */
    uint32_t remaining; /* frames left; 0 = not ramping */
} GainRamp;

/* The platform's audio buffer list, as an IO cycle hands it over: a buffer
 * count, then per buffer its channel count, byte size and data pointer. */
typedef struct NorvaneAudioBuffer {
    uint32_t numberChannels;
    uint32_t dataByteSize;
    void* data;
} NorvaneAudioBuffer;

typedef struct NorvaneAudioBufferList {
    uint32_t numberBuffers;
    NorvaneAudioBuffer buffers[];
} NorvaneAudioBufferList;

typedef struct NorvaneMixer NorvaneMixer;

/* Makes a mixer in one zero-filled allocation; null only when that fails. */
NorvaneMixer* norvane_mixer_create(const NorvaneTapStream* streams, uint32_t sourceCount, uint32_t expectedBuffers,
                                   uint32_t rampFrames, bool startSilent);
void norvane_mixer_destroy(NorvaneMixer* mixer);

/* Control side. */
void norvane_mixer_set_gain(NorvaneMixer* mixer, uint32_t source, float gain);
void norvane_mixer_set_shared_ceiling(NorvaneMixer* mixer, float ceiling);
void norvane_mixer_fade_out(NorvaneMixer* mixer);
bool norvane_mixer_is_faded_out(const NorvaneMixer* mixer);
bool norvane_mixer_layout_failed(const NorvaneMixer* mixer);
void norvane_mixer_suspend(NorvaneMixer* mixer);
bool norvane_mixer_is_suspended(const NorvaneMixer* mixer);
uint64_t norvane_mixer_first_render(const NorvaneMixer* mixer);
float norvane_mixer_take_peak(NorvaneMixer* mixer);
float norvane_mixer_take_output_peak(NorvaneMixer* mixer);

/* Real-time side. */
uint32_t norvane_mixer_sum(NorvaneMixer* mixer, const NorvaneAudioBufferList* input, float* left, float* right,
                           uint32_t capacity);
void norvane_mix_add(float* accLeft, float* accRight, const float* srcLeft, const float* srcRight, uint32_t stride,
                     uint32_t frames, GainRamp* ramp);
bool norvane_mixer_measure(NorvaneMixer* mixer, const float* left, const float* right, uint32_t frames);
void norvane_mixer_finish(NorvaneMixer* mixer, float* left, float* right, uint32_t frames);
void norvane_mixer_apply_shared_ceiling(NorvaneMixer* mixer, float* left, float* right, uint32_t frames, float gain);
void norvane_mixer_measure_output(NorvaneMixer* mixer, const float* left, const float* right, uint32_t frames);
void norvane_mixer_note_render(NorvaneMixer* mixer, uint64_t word);

#ifdef __cplusplus
}
#endif

#endif
