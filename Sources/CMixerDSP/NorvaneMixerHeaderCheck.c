/* Compiles the mixer's public header as C, so it stays a C interface. */
#include "CMixerDSP/NorvaneMixer.h"

#include <stddef.h>

size_t norvane_mixer_header_check_size(void);

size_t norvane_mixer_header_check_size(void) {
    return sizeof(NorvaneTapStream) + sizeof(GainRamp) + sizeof(NorvaneAudioBufferList);
}
