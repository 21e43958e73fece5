#pragma once
// The add-a-TV flow while its sheet is open: keeps looking for TVs (a pass, then 3 s of rest),
// takes a typed address in place of an announced TV with that address, makes sure adb is at
// hand, asks the chosen TV to let this Mac in, polls every 2 s until the person at the TV
// answers, and installs the companion app. One stage at a time for the sheet. Main queue only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Quendal/TV/TVBrowser.h"
#include "QuendalKit/TV/TVAddress.h"
#include "QuendalKit/TV/TVInstaller.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"

namespace tv {

struct TVToolsMac;

// What the flow works through; the app's come from onMac(), tests hand in fakes.
struct AddTVServices {
    std::shared_ptr<TVBrowser> browser;
    std::shared_ptr<const quendalkit::TVPortProbing> probe;
    std::shared_ptr<const quendalkit::TVProcessRunning> process;
    std::function<std::optional<std::string>()> installedADB;
    std::function<runtime::Task<std::string>(std::shared_ptr<const quendalkit::TVProcessRunning>)> getADB;
    std::function<void(std::shared_ptr<const quendalkit::TVProcessRunning>)> stopPrivateServer;
    std::string privateADB; // where our own copy of adb lives
    // The release service for one attempt.
    std::function<std::shared_ptr<const quendalkit::TVInstallNetwork>()> network;

    // The platform tools on `mac`, the TVs of `lan`, the real runner and probe, and the release
    // service at `service` (its base address).
    static AddTVServices onMac(const TVToolsMac& mac, std::shared_ptr<platform::network::LocalNetwork> lan,
                               std::string service);
};

class AddTVModel final : public runtime::ObservableObject, public std::enable_shared_from_this<AddTVModel> {
  public:
    static constexpr double passPause = 3; // seconds between discovery passes
    static constexpr double allowPoll = 2; // seconds between authorization polls
    static constexpr double networkHelpAfter = 120;

    static constexpr const char* badAddress = "Enter the address from Settings › Network on your TV.";
    static constexpr const char* unreachable =
        "The TV couldn’t be reached. Check that it’s on and USB debugging is enabled.";
    static constexpr const char* couldNotFinish = "Norvane couldn’t finish. Check the connection and try again.";

    struct Stage {
        enum Kind { browse, gettingTools, waiting, sending, rejected, failed };
        Kind kind = browse;
        double since = 0;               // waiting: when asking began (seconds since 2001)
        quendalkit::TVInstallStep step; // sending: the step reported last
        std::string message;            // failed

        static Stage of(Kind k) {
            Stage s;
            s.kind = k;
            return s;
        }
        static Stage waitingSince(double date) { return {waiting, date, {}, {}}; }
        static Stage sendingStep(quendalkit::TVInstallStep s) { return {sending, 0, std::move(s), {}}; }
        static Stage failedWith(std::string text) { return {failed, 0, {}, std::move(text)}; }
        bool operator==(const Stage&) const = default;
    };

    // Calls installedADB() once, for needsTools.
    static std::shared_ptr<AddTVModel> make(AddTVServices services);

    runtime::Published<Stage> stage{this, Stage{}};
    runtime::Published<std::vector<quendalkit::DiscoveredTV>> tvs{this, {}};
    runtime::Published<std::optional<quendalkit::DiscoveredTV>> selected{this, std::nullopt};
    runtime::Published<std::optional<std::string>> addressProblem{this, std::nullopt};
    runtime::Published<bool> needsTools{this, true};
    runtime::Published<bool> showNetworkHelp{this, false};
    runtime::Published<std::string> address{this, {}};
    runtime::Published<bool> showSettings{this, false};

    const std::shared_ptr<TVBrowser>& browser() const { return services_.browser; }
    const std::optional<quendalkit::TVAnnouncement>& manual() const { return manual_; }
    const std::optional<std::string>& executable() const { return executable_; }
    bool discovering() const { return static_cast<bool>(discovery_); }

    void start();              // the discovery loop, unless one runs
    runtime::Task<> refresh(); // one discovery pass
    void close();              // stops discovery and the attempt; our own adb's server too
    void checkAddress();       // the typed address
    void attempt(bool again);  // connect to `selected` and install
    void back();               // abandon the attempt, back to the list

  private:
    explicit AddTVModel(AddTVServices services) : services_(std::move(services)) {}
    static runtime::Task<> discoveryLoop(std::shared_ptr<AddTVModel> self);
    static runtime::Task<> pass(std::shared_ptr<AddTVModel> self);
    static runtime::Task<> connect(std::shared_ptr<AddTVModel> self, quendalkit::TVAddress address, bool again);
    static runtime::Task<bool> waitForAllow(std::shared_ptr<AddTVModel> self, quendalkit::TVInstaller installer,
                                            quendalkit::TVAddress address);

    AddTVServices services_;
    runtime::TaskHandle discovery_;
    runtime::TaskHandle connection_;
    std::optional<quendalkit::TVAnnouncement> manual_;
    std::optional<std::string> executable_;
};

} // namespace tv
