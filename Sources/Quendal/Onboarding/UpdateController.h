#pragma once
// The application's one update controller (main queue): whether a user-initiated check may
// start now, the framework's standard controller that pages send the check to, and what runs
// when the framework has loaded its feed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quendal/Onboarding/UpdateFramework.h"
#include "Runtime/Published.h"

namespace onboarding {

class UpdateController : public runtime::ObservableObject {
  public:
    // The framework's standard controller: created with the update controller's framework.
    class StandardController {
      public:
        explicit StandardController(UpdateController& owner) : owner_(owner) {}
        // The framework's user-initiated check; `sender` is not used.
        void checkForUpdates(const void* sender = nullptr);
        UpdateFramework& updater() { return *owner_.framework_; }

      private:
        UpdateController& owner_;
    };

    // `appVersion` is the running app's, the one a check finds up to date.
    explicit UpdateController(std::string appVersion, std::unique_ptr<UpdateFramework> framework = nullptr);
    ~UpdateController() override;

    // True when a user-initiated check may start now.
    runtime::Published<bool> canCheck{this, false};
    // What the last check found, for the user: "" before any.
    runtime::Published<std::string> lastResult{this, std::string()};

    StandardController& controller();
    // Starts the framework's automatic checks (at launch, after the recipes).
    void start();
    void stop();
    bool willInstallOnQuit() const;

    // Runs after each feed load (the venue's daily job plugs in here).
    void onFeedLoaded(std::function<void()> hook) { feedHooks_.push_back(std::move(hook)); }
    // Runs when the framework is about to install an update now (a restore point is kept).
    void onWillInstall(std::function<void()> hook) { installHook_ = std::move(hook); }
    // The framework's stand-in, when this build runs it: announces an update installing now or
    // on quit. False when the framework is another.
    bool announceUpdate(bool onQuit);
    // Shows the answer to a user-initiated check (the shell shows it on the main window).
    void setReporter(std::function<void(const std::string& title, const std::string& message)> reporter) {
        reporter_ = std::move(reporter);
    }

    static constexpr const char* upToDateTitle = "You’re up to date!";
    std::string upToDateMessage() const;

  private:
    void refresh();
    std::string appVersion_;
    std::unique_ptr<UpdateFramework> framework_;
    std::unique_ptr<StandardController> controller_;
    std::vector<std::function<void()>> feedHooks_;
    std::function<void()> installHook_;
    std::function<void(const std::string&, const std::string&)> reporter_;
};

} // namespace onboarding
