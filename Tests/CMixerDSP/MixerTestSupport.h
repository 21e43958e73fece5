// Helpers for driving the mixer: an input buffer list in the IO cycle's layout.
#pragma once

#include "CMixerDSP/NorvaneMixer.h"

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace mixertest {

class InputList {
  public:
    explicit InputList(std::size_t count)
        : storage_(new std::byte[sizeof(NorvaneAudioBufferList) + count * sizeof(NorvaneAudioBuffer)]) {
        list_ = new (storage_.get()) NorvaneAudioBufferList;
        list_->numberBuffers = static_cast<uint32_t>(count);
        for (std::size_t i = 0; i < count; ++i) new (&list_->buffers[i]) NorvaneAudioBuffer{};
    }

    // Points buffer i at samples, with the given channel count; the byte size
    // is the whole vector unless given.
    void set(std::size_t i, std::vector<float>& samples, uint32_t channels, long bytes = -1) {
        list_->buffers[i].numberChannels = channels;
        list_->buffers[i].dataByteSize =
            bytes < 0 ? static_cast<uint32_t>(samples.size() * sizeof(float)) : static_cast<uint32_t>(bytes);
        list_->buffers[i].data = samples.data();
    }

    NorvaneAudioBuffer& operator[](std::size_t i) { return list_->buffers[i]; }
    const NorvaneAudioBufferList* get() const { return list_; }

  private:
    std::unique_ptr<std::byte[]> storage_;
    NorvaneAudioBufferList* list_;
};

struct MixerDeleter {
    void operator()(NorvaneMixer* m) const { norvane_mixer_destroy(m); }
};
using MixerPtr = std::unique_ptr<NorvaneMixer, MixerDeleter>;

inline MixerPtr makeMixer(std::vector<NorvaneTapStream> streams, uint32_t expectedBuffers, uint32_t rampFrames,
                          bool startSilent = false) {
    return MixerPtr(norvane_mixer_create(streams.data(), static_cast<uint32_t>(streams.size()), expectedBuffers,
                                         rampFrames, startSilent));
}

} // namespace mixertest
