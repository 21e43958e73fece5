#pragma once
// What a feature page asks of the shell: bring the main window forward, ask or tell on it,
// present a sheet on it, start a new recipe. The shell fills the hooks in when it is configured;
// a hook that is not filled in (a page shown on its own) does nothing.
//
//     seams::confirm("Delete “Home”?", "It cannot be undone.", "Delete", [] { ... });

#include <functional>
#include <optional>
#include <string>

#include "ViewKit/Element.h"
#include "ViewKit/Environment.h"
#include "ViewKit/Presenter.h"

namespace quendalkit {
enum class Permission; // QuendalKit/Permission.h
}

namespace seams {

// True for the pages the main window shows, false when the same view runs in the drawer.
inline const viewkit::EnvironmentKey<bool> isMainWindowKey{"isMainWindow", false};

struct ShellActions {
    // Opens the main window (creating it when needed) on the page of that storage name, or on
    // its current page when none is given, brings it in front and activates the application.
    std::function<void(std::optional<std::string> page)> showWindow;
    // The main window's presenter, or none when there is no main window.
    std::function<viewkit::Presenter*()> mainPresenter;
    // Brings the main window forward and asks on it in a sheet alert: "Cancel", then `action`;
    // `perform` runs only when the action ends the alert.
    std::function<void(std::string title, std::string message, std::string action, std::function<void()> perform)>
        confirm;
    // Brings the main window forward and presents `content` as its sheet.
    std::function<void(viewkit::Element content)> presentSheet;
    // Forgets the selected recipe and presents the new-recipe sheet on the recipes page.
    std::function<void()> newRecipe;
    // Opens an address as the system does: a System Settings address opens that pane.
    std::function<void(const std::string& url)> openURL;
    // Brings the main window forward and asks there for one of the Mac's applications (the app
    // chooser, Controls/AppChooser.h); `done` gets its bundle identifier, or none.
    std::function<void(std::function<void(std::optional<std::string> bundleIdentifier)> done)> chooseApp;
    // Walks the person through a grant with the permission assistant beside System Settings,
    // as the Permissions page's button for it does.
    std::function<void(quendalkit::Permission permission)> presentPermission;
};

// The hooks, as the shell filled them in.
ShellActions& shellActions();

// Each calls its hook when it is filled in.
void showMainWindow(std::optional<std::string> page = std::nullopt);
viewkit::Presenter* mainPresenter();
void confirm(std::string title, std::string message, std::string action, std::function<void()> perform);
void presentSheet(viewkit::Element content);
void newRecipe();
void openURL(const std::string& url);
// Without the hook `done` gets none at once.
void chooseApp(std::function<void(std::optional<std::string> bundleIdentifier)> done);
void presentPermission(quendalkit::Permission permission);

// Brings the main window forward and shows `alert` on it; `done` gets its answer. Nothing
// without a main window.
void alertOnMainWindow(viewkit::AlertRequest alert, std::function<void(viewkit::AlertResponse)> done = {});

} // namespace seams
