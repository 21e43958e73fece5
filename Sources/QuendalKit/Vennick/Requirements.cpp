/*
 * Checks each need of a shared setup against what is known of the receiving Mac and words the
 * result as a row. rows builds each row with a provisional status and an empty detail, then fills
 * in the detail and corrects the status once the check is done. ReviewRequirements later reads the
 * kind, status, plugin name and subject of these rows to build its own text.
 */
#include "QuendalKit/Vennick/Requirements.h"

#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "QuendalKit/SharedSetup/SystemVersion.h"
#include "Support/Unicode.h"

#include <algorithm>

namespace quendalkit {

std::string RequirementRow::id() const {
    std::string_view name = kind == Kind::plugin ? "plugin" : kind == Kind::macOS ? "macOS" : "permission";
    return std::string(name) + "-" + title;
}

bool Requirements::atLeast(std::string_view have, std::string_view need) { return SystemVersion::atLeast(have, need); }

std::vector<RequirementRow> Requirements::rows(const SharedRequirements& requirements, const ReceiverEnvironment& env) {
    using Kind = RequirementRow::Kind;
    using Status = RequirementRow::Status;
    std::vector<RequirementRow> out;
    for (const auto& name : requirements.plugins) {
        const bool installed = std::any_of(env.plugins.begin(), env.plugins.end(),
                                           [&](const InstalledPlugin& p) { return ShelfRanking::same(p.name, name); });
        // The title holds the isolated name, so that its writing direction cannot disturb the
        // sentence, while pluginName and subject keep the raw name for comparing and for other
        // sentences.
        RequirementRow row{
            Kind::plugin, "Needs the plugin " + support::unicode::isolated(name), "", Status::ready, name, name};
        if (installed) {
            row.detail = "Installed on this Mac";
        } else {
            row.status = Status::missing;
            row.detail = "Not installed on this Mac. Norvane never installs plugins; the lines that need it stay off";
        }
        out.push_back(std::move(row));
    }
    // An absent or empty version means no demand, so no row is made.
    if (requirements.minMacOS && !requirements.minMacOS->empty()) {
        const auto& version = *requirements.minMacOS;
        RequirementRow row{Kind::macOS,  "Needs macOS " + version + " or newer", "", Status::ready,
                           std::nullopt, "macOS " + version + " or newer"};
        if (atLeast(env.macOS, version)) {
            row.detail = "This Mac has " + env.macOS;
        } else {
            row.status = Status::missing;
            row.detail = "This Mac has " + env.macOS + ". The lines that need it stay off";
        }
        out.push_back(std::move(row));
    }
    for (const auto& raw : requirements.permissions) {
        const auto permission = permissionFromRawValue(raw);
        // A permission name this code does not know is skipped, so it gives no row.
        if (!permission) continue;
        const std::string name(title(*permission));
        RequirementRow row{Kind::permission, "Needs " + name, "", Status::ask, std::nullopt, name};
        const auto it = env.permissions.find(*permission);
        // A permission missing from the environment counts as unknown and keeps the status ask it
        // was created with. Only granted and denied change it, to ready and missing.
        const auto status = it == env.permissions.end() ? PermissionStatus::unknown : it->second;
        if (status == PermissionStatus::granted) {
            row.status = Status::ready;
            row.detail = "Allowed for Norvane";
        } else if (status == PermissionStatus::denied) {
            row.status = Status::missing;
            row.detail =
                "Not allowed for Norvane on this Mac. Allow it in System Settings and the lines can be switched on";
        } else {
            row.detail = "Norvane will ask when it is needed";
        }
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace quendalkit
