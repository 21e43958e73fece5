#pragma once
// What a feature page asks of the shell: bring the main window forward, ask or tell on it,
// present a sheet on it, start a new recipe. The shell hands its actions to the pages in their
// environment (the main window's and the drawer's roots, and what they present); a page shown
// on its own finds none there unless whoever shows it hands them.
//
//     seams::ShellActionsValue shell{this};                          // a member of the view
//     if (*shell) (*shell)->confirm("Delete “Home”?", "It cannot be undone.", "Delete", [] { ... });

#include <functional>
#include <optional>
#include <string>

#include "ViewKit/Element.h"
#include "ViewKit/Environment.h"
#include "ViewKit/Presenter.h"
#include "ViewKit/View.h"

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

    // Brings the main window forward and shows `alert` on it; `done` gets its answer. Nothing
    // when there is no main window.
    void alertOnMainWindow(viewkit::AlertRequest alert, std::function<void(viewkit::AlertResponse)> done = {}) const;
};

// The shell's actions with every hook checked: a hook left empty is refused here, by name,
// rather than doing nothing when a page calls it.
ShellActions completeShellActions(ShellActions actions);

// The shell's actions as a page finds them in its environment: none where the page is shown on
// its own and was handed none.
using PageShellActions = std::optional<ShellActions>;
inline const viewkit::EnvironmentKey<PageShellActions> shellActionsKey{"shellActions", std::nullopt};

// A view's slot for them: `seams::ShellActionsValue shell{this};`.
class ShellActionsValue {
  public:
    explicit ShellActionsValue(viewkit::View* owner) : value_(owner, shellActionsKey) {}
    const PageShellActions& get() const { return value_.get(); }
    const PageShellActions& operator*() const { return value_.get(); }
    const PageShellActions* operator->() const { return &value_.get(); }

  private:
    viewkit::EnvironmentValue<PageShellActions> value_;
};

// Asks for one of the Mac's applications through the shell; without the shell's actions `done`
// gets none at once.
void chooseApp(const PageShellActions& shell, std::function<void(std::optional<std::string> bundleIdentifier)> done);

} // namespace seams
