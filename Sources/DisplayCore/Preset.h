#pragma once
// A display preset: the values of a monitor's controls as read when it was saved, the maxima the
// monitor reported, and the monitor's identity. Keys are control keys ("brightness", "vcpe0").

#include "DisplayCore/Control.h"
#include "DisplayCore/DisplayIdentity.h"
#include "Support/Coding.h"

#include <map>
#include <string>
#include <vector>

namespace displaycore {

struct Preset {
    support::UUID id;
    std::string name;
    support::Date createdAt;
    DisplayIdentity identity;
    std::map<std::string, std::int64_t> values;
    std::map<std::string, std::int64_t> maximums;
    std::string notes;

    Preset() = default;
    // From what was just read from a monitor: controls become their keys.
    static Preset fromControls(support::UUID id, std::string name, support::Date createdAt, DisplayIdentity identity,
                               const std::map<Control, std::int64_t>& values,
                               const std::map<Control, std::int64_t>& maximums, std::string notes);
    // From text keys as they are (shared setups, checkpoints); no maximums.
    static Preset fromKeys(support::UUID id, std::string name, support::Date createdAt, DisplayIdentity identity,
                           std::map<std::string, std::int64_t> valuesByKey, std::string notes);

    bool operator==(const Preset&) const = default;
};

struct PresetFile {
    std::int64_t version = 1;
    std::vector<Preset> presets;
};

} // namespace displaycore

// "createdAt" is an ISO 8601 date in UTC to whole seconds; all seven members are required.
template <> struct support::Codec<displaycore::Preset> {
    static support::JSONValue encode(const displaycore::Preset& p);
    static support::Decoded<displaycore::Preset> decode(const support::JSONValue& j);
};

template <> struct support::Record<displaycore::PresetFile> {
    using T = displaycore::PresetFile;
    static constexpr auto fields = std::make_tuple(required("version", &T::version), required("presets", &T::presets));
};
