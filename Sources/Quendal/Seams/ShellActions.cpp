/*
 * Carries out the page requests that need more than one plain hook call, and checks a set of hooks
 * before it is handed out. alertOnMainWindow() chains showWindow and mainPresenter, so it relies
 * on both being set, which completeShellActions() makes sure of.
 */
#include "Quendal/Seams/ShellActions.h"

#include "Support/Required.h"

namespace seams {

void ShellActions::alertOnMainWindow(viewkit::AlertRequest alert,
                                     std::function<void(viewkit::AlertResponse)> done) const {
    // The window comes first because showWindow creates it when needed; asked earlier,
    // mainPresenter could have none to give. No page name leaves the window on its current page.
    showWindow(std::nullopt);
    viewkit::Presenter* presenter = mainPresenter();
    // `done` is not called on this path, so a caller must not count on an answer.
    if (!presenter) return;
    presenter->presentAlert(std::move(alert), [done = std::move(done)](viewkit::AlertResponse response) {
        if (done) done(response);
    });
}

ShellActions completeShellActions(ShellActions actions) {
    constexpr std::string_view owner = "ShellActions";
    support::requireService(actions.showWindow, owner, "showWindow");
    support::requireService(actions.mainPresenter, owner, "mainPresenter");
    support::requireService(actions.confirm, owner, "confirm");
    support::requireService(actions.presentSheet, owner, "presentSheet");
    support::requireService(actions.newRecipe, owner, "newRecipe");
    support::requireService(actions.openURL, owner, "openURL");
    support::requireService(actions.chooseApp, owner, "chooseApp");
    support::requireService(actions.presentPermission, owner, "presentPermission");
    return actions;
}

void chooseApp(const PageShellActions& shell, std::function<void(std::optional<std::string>)> done) {
    // `done` is moved away only on this returning path; the line below still owns it and answers
    // before chooseApp() returns.
    if (shell) return shell->chooseApp(std::move(done));
    if (done) done(std::nullopt);
}

} // namespace seams
