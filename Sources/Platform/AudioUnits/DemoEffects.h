#pragma once
// The effects of the demo registry, for tests that build registries of their own.

#include "Platform/AudioUnits/ComponentRegistry.h"

namespace platform::audiounits::demo {

// A gain in dB, −40 … +24.
std::shared_ptr<AudioUnit> makeGain();
// One peaking band: frequency, gain and Q.
std::shared_ptr<AudioUnit> makeBand();
// A feedback delay: time (0 … 1000 ms), feedback and dry/wet mix.
std::shared_ptr<AudioUnit> makeDelay();

// Every demo component: the working effects first, then those that fail.
std::vector<Component> components();

} // namespace platform::audiounits::demo
