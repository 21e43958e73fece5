/*
 * Turns the platform's differing answers about privacy grants into one PermissionStatus, and sets
 * off the system prompts. LivePermissionChecker::status picks one source per permission: the
 * privacy database, the consent library that consentPreflight loads, or the pasteboard's access
 * behaviour. PermissionRequester::request is separate and returns nothing, so a caller sees its
 * effect only through a later status call. The sources number their answers differently, which is
 * why each has its own mapping.
 */
#include "QuendalKit/PermissionChecking.h"

#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/SystemInfo.h"
#include "Support/Required.h"

#include <dlfcn.h>

namespace quendalkit {

namespace pm = platform::permissions;

namespace {

// The consent preflight for one service: the library is loaded with immediate binding, asked,
// and closed again; a missing library or function reads as unknown.
// Where the consent library of `db` lies: on its own disk for a simulated database kept on one,
// else at the Mac's path itself.
std::filesystem::path consentLibraryOf(const std::shared_ptr<pm::Permissions>& db) {
    auto simulated = std::dynamic_pointer_cast<pm::SimulatedPermissions>(db);
    if (!simulated || simulated->macRoot().empty()) return std::filesystem::path(pm::kConsentLibraryPath);
    // The leading slash must go, because joining an absolute path with / discards the left side:
    // "/disk" / "/a/b" is "/a/b", while "/disk" / "a/b" is "/disk/a/b".
    return simulated->macRoot() / std::string_view(pm::kConsentLibraryPath).substr(1);
}

PermissionStatus consentPreflight(const std::shared_ptr<pm::Permissions>& db, const char* service) {
    const auto library = consentLibraryOf(db);
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return PermissionStatus::unknown;
    using Preflight = int (*)(const char*, const void*);
    auto preflight = reinterpret_cast<Preflight>(::dlsym(handle, "TCCAccessPreflight"));
    if (!preflight) {
        ::dlclose(handle);
        return PermissionStatus::unknown;
    }
    // The function pointer is valid only while the library is open, so the call comes before
    // dlclose and only the plain integer outlives it.
    const int answer = preflight(service, nullptr);
    ::dlclose(handle);
    if (answer == 0) return PermissionStatus::granted;
    if (answer == 1) return PermissionStatus::denied;
    return PermissionStatus::notDetermined;
}

// The numbering is unlike the consent preflight's: 0 means not yet asked here but granted there,
// so the two mappings must not be shared.
PermissionStatus fromCapture(int authorization) {
    switch (authorization) {
    case 3: return PermissionStatus::granted;
    case 0: return PermissionStatus::notDetermined;
    default: return PermissionStatus::denied; // restricted (1) or denied (2)
    }
}

} // namespace

LivePermissionChecker::LivePermissionChecker(std::shared_ptr<pm::Permissions> database,
                                             std::shared_ptr<platform::system::SystemInfo> system,
                                             std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard)
    : database_(support::requireService(std::move(database), "LivePermissionChecker", "privacy database")),
      system_(std::move(system)), pasteboard_(std::move(pasteboard)) {}

PermissionStatus LivePermissionChecker::status(Permission permission) const {
    const auto& db = database_;
    switch (permission) {
    case Permission::accessibility:
        // A yes-or-no check cannot tell "never asked" from "refused", so accessibility reads as
        // denied in both cases.
        return db->isProcessTrusted() ? PermissionStatus::granted : PermissionStatus::denied;
    case Permission::inputMonitoring:
        // Same numbering as the consent preflight: 0 granted, 1 denied, other values not
        // determined.
        switch (db->listenAccess()) {
        case 0: return PermissionStatus::granted;
        case 1: return PermissionStatus::denied;
        default: return PermissionStatus::notDetermined;
        }
    case Permission::camera: return fromCapture(db->captureAuthorization(pm::Grant::camera));
    case Permission::microphone: return fromCapture(db->captureAuthorization(pm::Grant::microphone));
    case Permission::systemAudio: return consentPreflight(db, "kTCCServiceAudioCapture");
    case Permission::paste: {
        if (!system_ || !pasteboard_) return PermissionStatus::unknown;
        // Before 15.4 the pasteboard is not consulted: 15.3 gives granted at once, while 15.4 goes
        // on to the access behaviour.
        if (!system_->isAtLeast(15, 4)) return PermissionStatus::granted;
        // Switching on the integer lets a value outside 0 to 3 fall to unknown.
        switch (static_cast<int>(pasteboard_->accessBehavior())) {
        case 0:
        case 1: return PermissionStatus::notDetermined;
        case 2: return PermissionStatus::granted;
        case 3: return PermissionStatus::denied;
        default: return PermissionStatus::unknown;
        }
    }
    case Permission::micDriver: return PermissionStatus::unknown;
    }
    return PermissionStatus::unknown;
}

PermissionStatus FakePermissionChecker::status(Permission permission) const {
    // Indexing with [] would not compile in this const method, and on a mutable map it would
    // insert granted, the enumerator with value 0.
    auto it = table.find(permission);
    return it == table.end() ? PermissionStatus::notDetermined : it->second;
}

void PermissionRequester::request(Permission permission, const std::shared_ptr<pm::Permissions>& database) {
    const auto& db = support::requireService(database, "PermissionRequester", "privacy database");
    switch (permission) {
    case Permission::accessibility: static_cast<void>(db->isProcessTrustedWithOptions(true)); break;
    case Permission::inputMonitoring: db->request(pm::Grant::inputMonitoring); break;
    case Permission::camera: db->request(pm::Grant::camera); break;
    case Permission::microphone: db->request(pm::Grant::microphone); break;
    // These are listed instead of using a default, so the compiler can warn when a new permission
    // is left out.
    case Permission::systemAudio:
    case Permission::paste:
    case Permission::micDriver: break;
    }
}

} // namespace quendalkit
