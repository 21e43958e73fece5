#pragma once
// The display model's checkpoint: the identity of the selected display (absent when none
// is selected) and its known current control values by control key. "values" is
// required, so a {"preset": name} object never reads as a checkpoint.

#include "DisplayCore/DisplayIdentity.h"
#include "Support/Coding.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quendalkit {

struct DisplayCheckpoint {
    std::optional<displaycore::DisplayIdentity> identity;
    std::map<std::string, std::int64_t> values;
    bool operator==(const DisplayCheckpoint&) const = default;
};

} // namespace quendalkit

template <> struct support::Record<quendalkit::DisplayCheckpoint> {
    using T = quendalkit::DisplayCheckpoint;
    static constexpr auto fields = std::make_tuple(optional("identity", &T::identity), required("values", &T::values));
};
