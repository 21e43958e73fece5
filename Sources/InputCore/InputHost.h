#pragma once
// What the input engine needs of the rest of the system besides events: the two grants an
// event tap needs, the frontmost application and its changes, and opening applications and
// addresses. The application wires it to the workspace and permission services; tests give
// their own.

#include "Runtime/Published.h"

#include <functional>
#include <optional>
#include <string>

namespace inputcore {

class InputHost {
  public:
    virtual ~InputHost() = default;

    // The accessibility trust check.
    virtual bool isAccessibilityTrusted() const = 0;
    // The input-monitoring check (listening to other applications' events).
    virtual bool canListenToEvents() const = 0;

    // The bundle identifier of the frontmost application; absent when none is in front or it
    // has none.
    virtual std::optional<std::string> frontmostBundleID() const = 0;
    // Called, on the thread that delivers workspace notices, with the bundle identifier of each
    // application that comes to the front (absent when it has none).
    [[nodiscard]] virtual runtime::Subscription
    observeActivations(std::function<void(const std::optional<std::string>& bundleID)> handler) = 0;

    // Where the application with that bundle identifier is installed; absent when none is.
    virtual std::optional<std::string> applicationPath(const std::string& bundleID) const = 0;
    // Opens the application at `path` with a default configuration.
    virtual void openApplication(const std::string& path) = 0;
    // Opens an address (already checked to be one).
    virtual void openURL(const std::string& url) = 0;
};

} // namespace inputcore
