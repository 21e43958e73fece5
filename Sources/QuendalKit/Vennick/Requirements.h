#pragma once
// A shared setup's needs as rows of the take flow's list: each plugin, the lowest system
// version and each grant, and whether this Mac meets it, lacks it, or will be asked. Reports
// only; nothing here installs or grants anything.

#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit {

struct RequirementRow {
    enum class Kind { plugin, macOS, permission };
    enum class Status { ready, missing, ask };

    Kind kind = Kind::plugin;
    std::string title;
    std::string detail;
    Status status = Status::ready;
    std::optional<std::string> pluginName; // plugin rows: the name as the setup lists it
    std::string subject;                   // the plugin, the version phrase or the grant's title

    // The kind's case name, "-", and the title: "plugin-Needs the plugin Room Verb".
    std::string id() const;

    bool operator==(const RequirementRow&) const = default;
};

namespace Requirements {

// Plugins first, then the system version, then the grants, each in the setup's order.
std::vector<RequirementRow> rows(const SharedRequirements& requirements, const ReceiverEnvironment& env);
// Whether the version `have` is the same as or newer than `need`, both dotted text.
bool atLeast(std::string_view have, std::string_view need);

} // namespace Requirements

} // namespace quendalkit
