/*
 * Wraps an update framework and publishes whether a check may start and what the last one found.
 * The constructor gives the framework callbacks that pass its events on to the registered hooks
 * and the reporter. Starting, stopping and checking each end by reading the framework's readiness
 * again.
 */
#include "Quendal/Onboarding/UpdateController.h"

#include "Quendal/Seams/AppInfo.h"

namespace onboarding {

void UpdateController::StandardController::checkForUpdates(const void*) {
    owner_.framework_->checkForUpdates();
    owner_.refresh();
}

UpdateController::UpdateController(std::string appVersion, std::unique_ptr<UpdateFramework> framework)
    : appVersion_(std::move(appVersion)),
      framework_(framework ? std::move(framework) : std::make_unique<NoUpdateFramework>()) {
    UpdateFramework::Delegate d;
    d.didFinishLoadingFeed = [this] {
        for (auto& hook : feedHooks_)
            if (hook) hook();
    };
    d.didFinishCheck = [this](bool found, bool userInitiated) {
        lastResult.set(found ? std::string("An update is available.") : std::string(upToDateTitle));
        refresh();
        // The reporter speaks only when the user asked and nothing was found; other outcomes just
        // update the published result.
        if (userInitiated && !found && reporter_) reporter_(upToDateTitle, upToDateMessage());
    };
    d.willInstallUpdate = [this] {
        if (installHook_) installHook_();
    };
    framework_->setDelegate(std::move(d));
}

UpdateController::~UpdateController() { framework_->stop(); }

UpdateController::StandardController& UpdateController::controller() {
    // Built on the first call and then kept, so later calls return the same object.
    if (!controller_) controller_ = std::make_unique<StandardController>(*this);
    return *controller_;
}

void UpdateController::start() {
    framework_->start();
    refresh();
}

void UpdateController::stop() {
    framework_->stop();
    refresh();
}

bool UpdateController::willInstallOnQuit() const { return framework_->willInstallOnQuit(); }

bool UpdateController::announceUpdate(bool onQuit) {
    // The cast yields null for any other framework, which is then left untouched.
    auto* standIn = dynamic_cast<NoUpdateFramework*>(framework_.get());
    if (!standIn) return false;
    standIn->announceUpdate(onQuit);
    return true;
}

std::string UpdateController::upToDateMessage() const {
    return std::string(seams::AppInfo::name) + " " + appVersion_ + " is currently the newest version available.";
}

void UpdateController::refresh() { canCheck.setIfChanged(framework_->canCheckForUpdates()); }

} // namespace onboarding
