#pragma once
// The add-a-TV sheet: the TVs found or typed, the TV's own setting steps, the wait for Allow on
// the TV and the install's progress, each stage with its own footer. It owns one AddTVModel for
// the presentation: shown, it starts looking; gone, it closes the model.

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The add-a-TV sheets of one run: where each sheet's model gets its services, and the models of
// the sheets still open. Main queue only.
class AddTVSheets {
  public:
    explicit AddTVSheets(std::function<AddTVServices()> services);
    // A new sheet's model, over fresh services.
    std::shared_ptr<AddTVModel> makeModel();
    // Closes the model of every sheet still open (at quit): no TV is looked for or dialled,
    // and no attempt goes on, once the app quits.
    void closeAll();

  private:
    std::function<AddTVServices()> services_;
    std::vector<std::weak_ptr<AddTVModel>> models_;
};

class AddTVView final : public viewkit::View {
  public:
    static constexpr double width = 590, height = 510;

    // Its model comes from `sheets`, which must be given.
    explicit AddTVView(std::shared_ptr<AddTVSheets> sheets);
    // The vendor's release page of the platform tools, for the terms link.
    static std::string termsURL();

    viewkit::EnvironmentValue<viewkit::DismissAction> dismiss{this, viewkit::env::dismiss};
    viewkit::StateObject<AddTVModel> model;
    viewkit::EnvironmentValue<viewkit::OpenURLAction> openURL{this, viewkit::env::openURL};

    viewkit::Element body() const override;

  private:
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
