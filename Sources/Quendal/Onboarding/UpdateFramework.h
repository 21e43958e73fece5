#pragma once
// The update framework as the shell uses it: automatic and user-initiated checks, status
// reports and installing on quit. The framework itself is not part of this system; this build
// carries a stand-in that reads no feed and reports that no update is available, unless an
// update is announced to it (tests, the simulated desk): one installing now, or on quit.

#include <functional>
#include <string>

#include "Runtime/Executor.h"

namespace onboarding {

class UpdateFramework {
  public:
    struct Delegate {
        std::function<void()> didFinishLoadingFeed;
        // After a check: whether an update was found, and whether the user started the check.
        std::function<void(bool found, bool userInitiated)> didFinishCheck;
        // An update is about to install now (the application will be replaced).
        std::function<void()> willInstallUpdate;
    };

    virtual ~UpdateFramework() = default;
    virtual void setDelegate(Delegate delegate) = 0;
    // Begins the automatic checks.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0; // user-initiated
    // Whether a downloaded update installs when the application quits.
    virtual bool willInstallOnQuit() const = 0;
};

// Answers every check, after a short wait on the main queue, with "no update"; an announced
// update installs now (the delegate hears of it at once) or when the application quits.
class NoUpdateFramework final : public UpdateFramework {
  public:
    static constexpr double checkSeconds = 0.5;
    static constexpr double firstAutomaticCheckSeconds = 2.0;

    ~NoUpdateFramework() override {
        pending_.cancel();
        checkRun_.cancel();
    }
    void setDelegate(Delegate delegate) override { delegate_ = std::move(delegate); }
    void start() override;
    void stop() override;
    bool canCheckForUpdates() const override { return started_ && !checking_; }
    void checkForUpdates() override { check(true); }
    bool willInstallOnQuit() const override { return installOnQuit_; }
    void announceUpdate(bool onQuit);

  private:
    void check(bool userInitiated);
    Delegate delegate_;
    bool started_ = false;
    bool checking_ = false;
    bool installOnQuit_ = false;
    runtime::CancelHandle pending_;  // the first automatic check
    runtime::CancelHandle checkRun_; // the check running now; its own handle, so starting one
                                     // never loses the waiting automatic check
};

} // namespace onboarding
