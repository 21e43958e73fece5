#include "Quendal/Seams/ShellActions.h"

namespace seams {

ShellActions& shellActions() {
    static ShellActions actions;
    return actions;
}

void showMainWindow(std::optional<std::string> page) {
    if (auto& hook = shellActions().showWindow) hook(std::move(page));
}

viewkit::Presenter* mainPresenter() {
    auto& hook = shellActions().mainPresenter;
    return hook ? hook() : nullptr;
}

void confirm(std::string title, std::string message, std::string action, std::function<void()> perform) {
    if (auto& hook = shellActions().confirm)
        hook(std::move(title), std::move(message), std::move(action), std::move(perform));
}

void presentSheet(viewkit::Element content) {
    if (auto& hook = shellActions().presentSheet) hook(std::move(content));
}

void newRecipe() {
    if (auto& hook = shellActions().newRecipe) hook();
}

void openURL(const std::string& url) {
    if (auto& hook = shellActions().openURL) hook(url);
}

void presentPermission(quendalkit::Permission permission) {
    if (auto& hook = shellActions().presentPermission) hook(permission);
}

void chooseApp(std::function<void(std::optional<std::string>)> done) {
    if (auto& hook = shellActions().chooseApp) return hook(std::move(done));
    if (done) done(std::nullopt);
}

void alertOnMainWindow(viewkit::AlertRequest alert, std::function<void(viewkit::AlertResponse)> done) {
    showMainWindow();
    viewkit::Presenter* presenter = mainPresenter();
    if (!presenter) return;
    presenter->presentAlert(std::move(alert), [done = std::move(done)](viewkit::AlertResponse response) {
        if (done) done(response);
    });
}

} // namespace seams
