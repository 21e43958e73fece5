#pragma once
// The gear report card at the end of the setup: the fit report in readable form, with a way to
// send it to the service, copy it, or decline. Nothing is sent before the user presses "Send
// report"; a failed send shows a chip and can be tried again. The send goes through the
// fitReportSendKey environment value (the app's sender through the given session unless a test
// sets another); the copy goes to the given pasteboard.

#include "Quendal/Onboarding/WelcomeView.h"
#include "QuendalKit/Onboarding/GearScan.h"
#include "QuendalKit/Onboarding/StarterPlan.h"
#include "ViewKit/View.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace onboarding {

class GearReportView final : public viewkit::View {
  public:
    GearReportView(quendalkit::GearScan scan, quendalkit::StarterPlan plan, std::set<std::string> accepted,
                   std::function<void()> complete, const MacServices& mac,
                   std::optional<std::string> serviceURL = std::nullopt);
    viewkit::Element body() const override;

    viewkit::EnvironmentValue<FitReportSend> sender;
    // The version the fit report names (the running app's).
    viewkit::EnvironmentValue<seams::AppVersion> appVersion{this, seams::appVersionKey};
    viewkit::State<bool> sending{this, false};
    viewkit::State<std::optional<bool>> sent{this};
    viewkit::State<bool> copied{this, false};
    // Which press sent: a new press starts a new send.
    viewkit::State<int> sends{this, 0};

    // The readable report, as shown and copied.
    std::string text() const;

  private:
    void send() const;
    void copy() const;

    quendalkit::GearScan scan_;
    quendalkit::StarterPlan plan_;
    std::set<std::string> accepted_;
    std::function<void()> complete_;
    std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard_;
    std::shared_ptr<platform::network::URLSession> session_;
    std::optional<std::string> serviceURL_; // the services' base address the run was given
};

} // namespace onboarding
