#pragma once
// Reading this application's grants and asking for them. Every read asks the platform afresh;
// nothing is cached. Readers hold a PermissionChecking so they can be given the live platform,
// the setup flow's checker or a fixed table.

#include "QuendalKit/Permission.h"

#include <map>
#include <memory>

namespace platform::permissions {
class Permissions;
}
namespace platform::system {
class SystemInfo;
}
namespace platform::pasteboard {
class Pasteboard;
}

namespace quendalkit {

class PermissionChecking {
  public:
    virtual ~PermissionChecking() = default;
    virtual PermissionStatus status(Permission permission) const = 0;
};

// The live platform: the accessibility trust check, HID listen access, the capture
// authorizations, the consent preflight for system audio recording (the consent library is
// opened and closed again on every read), and the general pasteboard's access behaviour from
// macOS 15.4 on. Never shows a prompt. It reads the privacy database it is made with (and the
// consent library on that database's disk).
class LivePermissionChecker final : public PermissionChecking {
  public:
    // Over one simulated Mac's privacy database (required), system and pasteboard. The paste
    // grant reads the last two; a checker made without them answers it unknown.
    explicit LivePermissionChecker(std::shared_ptr<platform::permissions::Permissions> database,
                                   std::shared_ptr<platform::system::SystemInfo> system = nullptr,
                                   std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard = nullptr);
    PermissionStatus status(Permission permission) const override;

  private:
    std::shared_ptr<platform::permissions::Permissions> database_;
    std::shared_ptr<platform::system::SystemInfo> system_;
    std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard_;
};

// Answers from a table; a permission without an entry is notDetermined.
class FakePermissionChecker final : public PermissionChecking {
  public:
    explicit FakePermissionChecker(std::map<Permission, PermissionStatus> table = {}) : table(std::move(table)) {}
    PermissionStatus status(Permission permission) const override;
    std::map<Permission, PermissionStatus> table;
};

// The system prompts: accessibility (the trust check with its prompt option), input
// monitoring, camera and microphone. System audio recording, paste and the microphone driver
// have none here. The answer is never delivered: callers read the status again. The prompt is
// that of the privacy database given (required).
struct PermissionRequester {
    PermissionRequester() = delete;
    static void request(Permission permission, const std::shared_ptr<platform::permissions::Permissions>& database);
};

} // namespace quendalkit
