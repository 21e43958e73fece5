/*
 * Plays out update checks as timers on the main queue: start schedules one automatic check after 2
 * seconds, and a check that runs ends half a second later with the feed-loaded call, then a "not
 * found" result.
 */
#include "Quendal/Onboarding/UpdateFramework.h"

#include "Runtime/Runtime.h"

namespace onboarding {

void NoUpdateFramework::start() {
    if (started_) return;
    started_ = true;
    pending_ = runtime::mainQueue().postAfter(runtime::seconds(firstAutomaticCheckSeconds), [this] { check(false); });
}

void NoUpdateFramework::stop() {
    started_ = false;
    checking_ = false;
    pending_.cancel();
    checkRun_.cancel();
}

void NoUpdateFramework::announceUpdate(bool onQuit) {
    if (onQuit) {
        installOnQuit_ = true;
        return;
    }
    if (delegate_.willInstallUpdate) delegate_.willInstallUpdate();
}

void NoUpdateFramework::check(bool userInitiated) {
    if (!started_ || checking_) return;
    checking_ = true;
    checkRun_ = runtime::mainQueue().postAfter(runtime::seconds(checkSeconds), [this, userInitiated] {
        // Cleared before the callbacks, so canCheckForUpdates is already true when the delegate
        // asks.
        checking_ = false;
        if (delegate_.didFinishLoadingFeed) delegate_.didFinishLoadingFeed();
        if (delegate_.didFinishCheck) delegate_.didFinishCheck(false, userInitiated);
    });
}

} // namespace onboarding
