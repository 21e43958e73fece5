/*
 * Answers the input engine's questions by asking the shared workspace and permission services on
 * each call, so no grant or frontmost application is cached here. Activation changes are passed on
 * from the workspace's signal. Path lookup and opening go to optional handlers, each checked on
 * its own before use.
 */
#include "InputCore/WorkspaceInputHost.h"

#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Support/Required.h"

namespace inputcore {

WorkspaceInputHost::WorkspaceInputHost(std::shared_ptr<platform::workspace::Workspace> workspace,
                                       std::shared_ptr<platform::permissions::Permissions> permissions, Openers openers)
    : workspace_(support::requireService(std::move(workspace), "WorkspaceInputHost", "workspace")),
      permissions_(support::requireService(std::move(permissions), "WorkspaceInputHost", "privacy database")),
      openers_(std::move(openers)) {}

bool WorkspaceInputHost::isAccessibilityTrusted() const { return permissions_->isProcessTrusted(); }

bool WorkspaceInputHost::canListenToEvents() const {
    return permissions_->isGranted(platform::permissions::Grant::inputMonitoring);
}

std::optional<std::string> WorkspaceInputHost::frontmostBundleID() const {
    auto app = workspace_->frontmostApplication();
    if (!app) return std::nullopt;
    return app->bundleIdentifier;
}

runtime::Subscription
WorkspaceInputHost::observeActivations(std::function<void(const std::optional<std::string>&)> handler) {
    // The handler moves into the connected lambda, which calls it unchecked, so it must not be
    // empty.
    return workspace_->didActivate.connect(
        [handler = std::move(handler)](const platform::workspace::RunningApp& app) { handler(app.bundleIdentifier); });
}

std::optional<std::string> WorkspaceInputHost::applicationPath(const std::string& bundleID) const {
    // Calling an empty std::function throws, so a missing handler gives nothing, the same answer
    // as a lookup that finds no path.
    if (!openers_.applicationPath) return std::nullopt;
    return openers_.applicationPath(bundleID);
}

void WorkspaceInputHost::openApplication(const std::string& path) {
    if (openers_.openApplication) openers_.openApplication(path);
}

void WorkspaceInputHost::openURL(const std::string& url) {
    if (openers_.openURL) openers_.openURL(url);
}

} // namespace inputcore
