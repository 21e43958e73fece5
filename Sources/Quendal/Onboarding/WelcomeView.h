#pragma once
// The welcome page: a short guided flow for the gear connected now. It scans this Mac, shows
// what it found, proposes one starter recipe line by line, applies the accepted lines as a new
// recipe (with a way to put everything back) and offers to send the fit report. The scanner,
// the plan builder, the apply and the sender do the work; the page holds where the flow is.
//
// QUENDAL_WELCOME_STEP (and QUENDAL_WELCOME_WAIT) move the page to a screen by itself, for
// demonstrations and snapshots.

#include "Quendal/Onboarding/MacServices.h"
#include "Quendal/Onboarding/Starter.h"
#include "Quendal/Seams/RunInfo.h"
#include "Quendal/Seams/WindowNav.h"
#include "QuendalKit/Onboarding/GearScan.h"
#include "QuendalKit/Onboarding/StarterPlan.h"
#include "Runtime/Task.h"
#include "ViewKit/View.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace onboarding {

// What the page sends the fit report with: none by default, where the app's sender goes
// through the page's URL session; a test sets another.
using FitReportSend = std::function<runtime::Task<bool>(std::string data)>;
extern const viewkit::EnvironmentKey<FitReportSend> fitReportSendKey;
// `given` (the key's value) when set, else the app's sender through `session` to the services' base
// address (`serviceURL` when given, else the app's own).
FitReportSend fitReportSender(FitReportSend given, std::optional<std::string> serviceURL,
                              std::shared_ptr<platform::network::URLSession> session);

class WelcomeView final : public viewkit::View {
  public:
    enum class Step { intro, found, plan, applied, share };
    enum class Sent { no, sending, yes, failed };

    // The scan reads `mac`'s system and HID devices and the shell's models; the report is
    // copied to its pasteboard and sent through its URL session; the plan is applied to what
    // `shell` hands.
    WelcomeView(MacServices mac, OnboardingShell shell);
    viewkit::Element body() const override;

    viewkit::Environment<seams::WindowNav> nav{this};
    viewkit::EnvironmentValue<FitReportSend> sender;
    // The version the fit report names (the running app's).
    viewkit::EnvironmentValue<seams::AppVersion> appVersion{this, seams::appVersionKey};
    viewkit::State<Step> step{this, Step::intro};
    viewkit::State<std::optional<quendalkit::GearScan>> scan{this};
    viewkit::State<std::optional<quendalkit::StarterPlan>> plan{this};
    viewkit::State<std::set<std::string>> accepted{this};
    viewkit::State<std::optional<Starter::Applied>> applied{this};
    viewkit::State<Sent> sent{this, Sent::no};
    viewkit::State<bool> copied{this, false};
    // The report being sent, and which press sent it (a new press restarts the send).
    viewkit::State<std::optional<std::string>> outgoing{this};
    viewkit::State<int> sends{this, 0};

    // The demonstration's step and wait, as given (the shell passes its environment's).
    static constexpr const char* demoStepName = "QUENDAL_WELCOME_STEP";

  private:
    void runScan() const;
    std::optional<Starter::Applied> apply() const;
    bool putBack(const Starter::Applied& done) const;
    std::string reportText() const;
    void send() const;
    void copy() const;
    void demonstrate(const std::string& value) const;

    viewkit::Element intro() const;
    viewkit::Element found() const;
    viewkit::Element planScreen() const;
    viewkit::Element appliedScreen() const;
    viewkit::Element share() const;
    viewkit::Element offList() const;
    static viewkit::Element row(const std::string& symbol, const std::string& title, const std::string& detail,
                                quendalkit::Fit fit);

    MacServices mac_;
    OnboardingShell shell_;
};

} // namespace onboarding
