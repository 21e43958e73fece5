#pragma once
// Environment values: named values handed down the tree. Define a key once,
//
//     inline const viewkit::EnvironmentKey<bool> isMainWindowKey{"isMainWindow", false};
//
// set it with `.environment(isMainWindowKey, true)` on any element, and read it in a view
// with `viewkit::EnvironmentValue<bool> isMainWindow{this, isMainWindowKey};`.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ViewKit/Desktop.h"
#include "ViewKit/Node.h"

namespace viewkit {

template <class T> struct EnvironmentKey {
    using Value = T;
    const char* name;
    T defaultValue;
    // Keys that read the resolved style (enabled state, appearance) instead of a stored value.
    T (*fromResolved)(const Resolved&) = nullptr;
};

// Ends the presentation the view is shown in (a sheet or popover); does nothing elsewhere.
class DismissAction {
  public:
    DismissAction() = default;
    explicit DismissAction(std::function<void()> f) : f_(std::move(f)) {}
    void operator()() const {
        if (f_) f_();
    }

  private:
    std::function<void()> f_;
};

// Opens a web address or a system-settings location through the host.
class OpenURLAction {
  public:
    OpenURLAction() = default;
    explicit OpenURLAction(std::function<void(const std::string&)> f) : f_(std::move(f)) {}
    void operator()(const std::string& url) const {
        if (f_) f_(url);
    }

  private:
    std::function<void(const std::string&)> f_;
};

namespace env {
inline bool readEnabled(const Resolved& r) { return r.enabled; }
inline ColorScheme readScheme(const Resolved& r) { return r.colorScheme; }
inline ControlSize readControlSize(const Resolved& r) { return r.controlSize; }

inline const EnvironmentKey<bool> isEnabled{"isEnabled", true, &readEnabled};
inline const EnvironmentKey<ColorScheme> colorScheme{"colorScheme", ColorScheme::light, &readScheme};
inline const EnvironmentKey<ControlSize> controlSize{"controlSize", ControlSize::regular, &readControlSize};
inline const EnvironmentKey<DismissAction> dismiss{"dismiss", DismissAction{}};
inline const EnvironmentKey<OpenURLAction> openURL{"openURL", OpenURLAction{}};
// The desktop of the host's presenter (Presenter::desktop()); never null.
inline const EnvironmentKey<std::shared_ptr<Desktop>> desktop{"desktop", std::make_shared<Desktop>()};
} // namespace env

} // namespace viewkit
