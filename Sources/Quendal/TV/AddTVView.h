#pragma once
// The add-a-TV sheet: the TVs found or typed, the TV's own setting steps, the wait for Allow on
// the TV and the install's progress, each stage with its own footer. It owns one AddTVModel for
// the presentation: shown, it starts looking; gone, it closes the model.

#include <functional>
#include <string>

#include "Quendal/TV/AddTVModel.h"
#include "ViewKit/ViewKit.h"

namespace tv {

// Shown while browsing the local network is denied: a way to the setting that allows it.
class BrowserNetworkNotice final : public viewkit::View {
  public:
    static constexpr const char* settingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_LocalNetwork";

    explicit BrowserNetworkNotice(std::shared_ptr<TVBrowser> browser) : browser(this, std::move(browser)) {}
    viewkit::Observed<TVBrowser> browser;
    viewkit::EnvironmentValue<viewkit::OpenURLAction> openURL{this, viewkit::env::openURL};
    viewkit::Element body() const override;
};

class AddTVView final : public viewkit::View {
  public:
    static constexpr double width = 590, height = 510;

    // Where each sheet's model gets its services (the app's by default once the shell sets it).
    static void setServices(std::function<AddTVServices()> make);
    // The vendor's release page of the platform tools, for the terms link.
    static std::string termsURL();
    // Closes the model of every sheet still open (at quit): no TV is looked for or dialled,
    // and no attempt goes on, once the app quits.
    static void closeAll();

    viewkit::EnvironmentValue<viewkit::DismissAction> dismiss{this, viewkit::env::dismiss};
    viewkit::StateObject<AddTVModel> model{this, &AddTVView::makeModel};
    viewkit::EnvironmentValue<viewkit::OpenURLAction> openURL{this, viewkit::env::openURL};

    viewkit::Element body() const override;

  private:
    static std::shared_ptr<AddTVModel> makeModel();
    viewkit::Element title() const;
    viewkit::Element content() const;
    viewkit::Element browse() const;
    viewkit::Element row(const quendalkit::DiscoveredTV& tv) const;
    viewkit::Element tvSettings() const;
    viewkit::Element manualAddress() const;
    viewkit::Element waiting(double since) const;
    viewkit::Element sending(const quendalkit::TVInstallStep& step) const;
    viewkit::Element footer() const;
    static viewkit::Element installRow(const std::string& title, const std::string& state,
                                       viewkit::StatusChip::Tone tone);
};

} // namespace tv
