#pragma once
// Which microphone is held as the system's default input: stored in the audio settings under
// "inputPin". Both keys are always written and both are required when reading.

#include "Support/Coding.h"

#include <string>
#include <vector>

namespace audiocore {

struct InputPinPolicy {
    bool enabled = false;
    std::vector<std::string> preferredUIDs; // most preferred first

    bool operator==(const InputPinPolicy&) const = default;
};

} // namespace audiocore

template <> struct support::Record<audiocore::InputPinPolicy> {
    using T = audiocore::InputPinPolicy;
    static constexpr auto fields =
        std::make_tuple(required("enabled", &T::enabled), required("preferredUIDs", &T::preferredUIDs));
};
