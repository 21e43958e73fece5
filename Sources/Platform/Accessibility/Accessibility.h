#pragma once
// The accessibility interface of the simulated Mac, as far as window management reaches it:
// an application's element (by process id) and its windows' elements, read and written by
// attribute name. A trusted process may read and write; an untrusted one gets apiDisabled
// from every call. Attribute values are typed: positions and sizes for a window's frame, a
// flag for the application's enhanced user interface, an element for the focused window.

#include "Platform/Accessibility/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::accessibility {

using pid_t = int;

enum class AXError : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notImplemented = -25208,
    apiDisabled = -25211,
    noValue = -25212,
};

// An application's element (window 0, menu 0), one of its windows, or an element of its menu
// bar (menu non-zero: the bar itself, a top menu, a menu or a menu item).
struct AXElement {
    pid_t pid = 0;
    std::uint64_t window = 0;
    std::uint64_t menu = 0;
    bool isApplication() const { return window == 0 && menu == 0; }
    // The system-wide element: its "AXFocusedApplication" is the frontmost application.
    static constexpr AXElement systemWide() { return AXElement{-1, 0, 0}; }
    bool isSystemWide() const { return pid == -1 && window == 0 && menu == 0; }
    bool isMenuElement() const { return menu != 0; }
    bool operator==(const AXElement&) const = default;
};

namespace attribute {
inline constexpr std::string_view focusedApplication = "AXFocusedApplication"; // AXElement, on the system-wide element
inline constexpr std::string_view focusedWindow = "AXFocusedWindow";           // AXElement, on an application
inline constexpr std::string_view windows = "AXWindows";                       // list of AXElement, on an application
inline constexpr std::string_view enhancedUserInterface = "AXEnhancedUserInterface"; // bool, on an application
inline constexpr std::string_view position = "AXPosition";                           // Point, top-left coordinates
inline constexpr std::string_view size = "AXSize";                                   // Size
inline constexpr std::string_view title = "AXTitle";                                 // text
inline constexpr std::string_view minimized = "AXMinimized";                         // bool, on a window
// Menus: the application's menu bar, and on every menu element its children, its title and
// whether it is enabled; a menu item's shortcut (command is implied unless the modifier mask
// says otherwise: 1 shift, 2 option, 4 control, 8 no command).
inline constexpr std::string_view menuBar = "AXMenuBar";                             // AXElement, on an application
inline constexpr std::string_view children = "AXChildren";                           // list of AXElement
inline constexpr std::string_view enabled = "AXEnabled";                             // bool
inline constexpr std::string_view menuItemCmdChar = "AXMenuItemCmdChar";             // text
inline constexpr std::string_view menuItemCmdModifiers = "AXMenuItemCmdModifiers";   // integer
inline constexpr std::string_view menuItemCmdVirtualKey = "AXMenuItemCmdVirtualKey"; // integer
} // namespace attribute

namespace action {
inline constexpr std::string_view press = "AXPress";
}

using AXValue =
    std::variant<std::monostate, bool, Point, Size, std::string, AXElement, std::vector<AXElement>, std::int64_t>;

class Accessibility {
  public:
    virtual ~Accessibility() = default;
    // Whether this process has been granted accessibility control.
    virtual bool isProcessTrusted() const = 0;
    virtual AXError copyAttributeValue(const AXElement& element, std::string_view attribute, AXValue& out) = 0;
    virtual AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) = 0;
    // Performs an action ("AXPress") on an element.
    virtual AXError performAction(const AXElement& element, std::string_view action) {
        (void)element;
        (void)action;
        return AXError::actionUnsupported;
    }
};

// The process's accessibility service (the shared simulated window server, see
// SimulatedWindowServer.h, unless another was installed).
std::shared_ptr<Accessibility> sharedAccessibility();
// Installs `service` for the process; nullptr restores the shared simulated window server.
// Returns the previous service.
std::shared_ptr<Accessibility> installSharedAccessibility(std::shared_ptr<Accessibility> service);

} // namespace platform::accessibility
