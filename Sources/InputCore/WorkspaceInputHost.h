#pragma once
// The input engine's host over the simulated Mac's services: the accessibility and
// input-monitoring grants from the permission service, the frontmost application and its
// changes from the workspace. Opening applications and addresses goes through the handlers the
// application gives (the workspace service does not open anything); without them nothing opens.

#include "InputCore/InputHost.h"

#include <functional>
#include <memory>

namespace platform::workspace {
class Workspace;
}
namespace platform::permissions {
class Permissions;
}

namespace inputcore {

class WorkspaceInputHost final : public InputHost {
  public:
    struct Openers {
        std::function<std::optional<std::string>(const std::string& bundleID)> applicationPath;
        std::function<void(const std::string& path)> openApplication;
        std::function<void(const std::string& url)> openURL;
    };

    // The workspace and the permission service are required.
    WorkspaceInputHost(std::shared_ptr<platform::workspace::Workspace> workspace,
                       std::shared_ptr<platform::permissions::Permissions> permissions, Openers openers = {});

    bool isAccessibilityTrusted() const override;
    bool canListenToEvents() const override;
    std::optional<std::string> frontmostBundleID() const override;
    runtime::Subscription
    observeActivations(std::function<void(const std::optional<std::string>& bundleID)> handler) override;
    std::optional<std::string> applicationPath(const std::string& bundleID) const override;
    void openApplication(const std::string& path) override;
    void openURL(const std::string& url) override;

  private:
    std::shared_ptr<platform::workspace::Workspace> workspace_;
    std::shared_ptr<platform::permissions::Permissions> permissions_;
    Openers openers_;
};

} // namespace inputcore
