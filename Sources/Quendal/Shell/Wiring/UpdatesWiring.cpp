// The update controller: a restore point before an update installs, and its reports as alerts.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Quendal/Backups/BackupController.h"
#include "Quendal/Onboarding/UpdateController.h"
#include "Quendal/Seams/AppInfo.h"
#include "ViewKit/View.h"

namespace shell {

onboarding::UpdateController& Run::updates() { return *made(Stage::updates).updates; }

void Run::makeUpdates(State& s) {
    s.updates = std::make_unique<onboarding::UpdateController>(s.appVersion.version);
    // The settings as they are before an update replaces the application.
    s.updates->onWillInstall([this] {
        if (state_ && !state_->quitting) backups().before(backupsapp::BackupController::Reason::update);
    });
    // The answer stands on the main window, brought forward, as the app's other alerts do: a
    // check started from the tray with the window closed is not answered by a bare box alone.
    s.updates->setReporter([this](const std::string& title, const std::string& message) {
        if (!state_ || state_->quitting) return;
        showWindow(std::nullopt, true);
        seams::ShellWindow* w = window();
        if (!w) return;
        viewkit::AlertRequest r;
        r.messageText = title;
        r.informativeText = message;
        r.style = viewkit::AlertRequest::Style::informational;
        r.buttons = {viewkit::AlertButton("OK")};
        w->presenter().presentAlert(std::move(r), [this](viewkit::AlertResponse) {});
    });
}

} // namespace shell
