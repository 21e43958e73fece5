#pragma once
// The seven system permissions (privacy grants) the features need: titles, why each is asked
// for, where in System Settings it is granted, and the privacy-consent service name under
// which its grant can be reset. The raw values are the stored form everywhere.

#include "Support/Coding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quendalkit {

enum class Permission { accessibility, inputMonitoring, camera, microphone, systemAudio, paste, micDriver };

// All permissions in catalogue order.
inline constexpr std::array<Permission, 7> allPermissions{
    Permission::accessibility, Permission::inputMonitoring, Permission::camera,    Permission::microphone,
    Permission::systemAudio,   Permission::paste,           Permission::micDriver,
};

// The order in which onboarding asks for the grants.
inline constexpr std::array<Permission, 7> permissionSetupOrder{
    Permission::accessibility, Permission::inputMonitoring, Permission::systemAudio, Permission::paste,
    Permission::microphone,    Permission::micDriver,       Permission::camera,
};

// What a permission check reports.
enum class PermissionStatus { granted, denied, notDetermined, unknown };

std::string_view id(Permission p); // the raw value
std::optional<Permission> permissionFromRawValue(std::string_view raw);
std::string_view title(Permission p);
std::string_view why(Permission p);
// The System Settings address where the user grants it.
std::string settingsURL(Permission p);
// The service name in the privacy-consent database; absent for paste and micDriver.
std::optional<std::string_view> resetService(Permission p);

} // namespace quendalkit

template <> struct support::EnumStrings<quendalkit::Permission> {
    using P = quendalkit::Permission;
    static constexpr std::array<std::pair<P, std::string_view>, 7> values{{
        {P::accessibility, "accessibility"},
        {P::inputMonitoring, "inputMonitoring"},
        {P::camera, "camera"},
        {P::microphone, "microphone"},
        {P::systemAudio, "systemAudio"},
        {P::paste, "paste"},
        {P::micDriver, "micDriver"},
    }};
};
