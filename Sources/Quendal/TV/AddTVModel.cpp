/*
 * Finds TVs on the local network and installs on the one selected, publishing what it does through
 * observable values. Two tasks on the main queue do the work: discovery_ repeats pass() to refresh
 * the list, and connection_ runs connect() from fetching adb through the TV's consent to the
 * install. Both tasks hold the model alive, so close() has to cancel them. Cancelling is
 * cooperative, which is why the coroutines check for it after waiting and before they publish.
 */
#include "Quendal/TV/AddTVModel.h"

#include <algorithm>
#include <exception>

#include "Platform/Network/LANNames.h"
#include "Quendal/TV/TVDownloads.h"
#include "Quendal/TV/TVPlatformTools.h"
#include "Quendal/TV/TVPortProbe.h"
#include "Quendal/TV/TVProcessRunner.h"
#include "Runtime/Runtime.h"

namespace tv {

using quendalkit::DiscoveredTV;
using quendalkit::TVAddress;
using quendalkit::TVAnnouncement;
using quendalkit::TVAuthorization;
using quendalkit::TVInstaller;
using quendalkit::TVInstallError;
using quendalkit::TVInstallStep;

// The callbacks copy mac, so they stay valid after the caller's reference is gone.
AddTVServices AddTVServices::onMac(const TVToolsMac& mac, std::shared_ptr<platform::network::LocalNetwork> lan,
                                   std::string service) {
    AddTVServices s;
    s.browser = TVBrowser::make(std::move(lan));
    s.probe = std::make_shared<TVPortProbe>(mac.lan);
    // adb finds the TVs of the LAN through the same table.
    TVProcessRunner::Environment tools;
    if (!mac.lanFile.empty())
        tools.emplace_back(platform::network::LANNames::environmentVariable, mac.lanFile.string());
    s.process = std::make_shared<TVProcessRunner>(std::move(tools));
    s.installedADB = [mac] { return TVPlatformTools::installedADB(mac); };
    s.getADB = [mac](std::shared_ptr<const quendalkit::TVProcessRunning> runner) {
        return TVPlatformTools::getADB(mac, std::move(runner));
    };
    s.stopPrivateServer = [mac](std::shared_ptr<const quendalkit::TVProcessRunning> runner) {
        TVPlatformTools::stopPrivateServer(mac, std::move(runner));
    };
    s.privateADB = TVPlatformTools::ownADB(mac).string();
    auto session = mac.session;
    // Makes a new TVDownloads at each call, and connect() calls it once for each attempt that gets
    // its tools.
    s.network = [service = std::move(service), session]() -> std::shared_ptr<const quendalkit::TVInstallNetwork> {
        return std::make_shared<TVDownloads>(service, session);
    };
    return s;
}

namespace {

std::uint64_t addTVUptime() { return runtime::clock().uptimeNanos(); }

// One common address is enough: lists {A, B} and {B, C} count as the same TV. An announcement
// without addresses matches nothing.
bool sharesAnAddress(const TVAnnouncement& a, const TVAnnouncement& b) {
    return std::any_of(a.addresses.begin(), a.addresses.end(), [&](const TVAddress& x) {
        return std::find(b.addresses.begin(), b.addresses.end(), x) != b.addresses.end();
    });
}

// The sentence an attempt's failure shows.
std::string addTVFailureText(const std::exception_ptr& error) {
    // Rethrown to get at the type behind the pointer. Only a TVInstallError brings its own
    // sentence, and an empty one gives way to the general text.
    try {
        std::rethrow_exception(error);
    } catch (const TVInstallError& e) {
        std::string text = e.errorDescription();
        return text.empty() ? AddTVModel::couldNotFinish : text;
    } catch (...) {
        return AddTVModel::couldNotFinish;
    }
}

} // namespace

std::shared_ptr<AddTVModel> AddTVModel::make(AddTVServices services) {
    std::shared_ptr<AddTVModel> model(new AddTVModel(std::move(services)));
    // A missing installedADB callback counts as no adb found, so needsTools is then true.
    const bool found = model->services_.installedADB && model->services_.installedADB().has_value();
    model->needsTools.set(!found);
    return model;
}

void AddTVModel::start() {
    // A second call while the handle is set starts no second loop. connect() and close() empty the
    // handle, after which start() works again.
    if (discovery_) return;
    discovery_ = runtime::spawn(runtime::mainQueue(), discoveryLoop(shared_from_this()));
}

runtime::Task<> AddTVModel::discoveryLoop(std::shared_ptr<AddTVModel> self) {
    const std::uint64_t began = addTVUptime();
    for (;;) {
        if (co_await runtime::isCancelled()) co_return;
        // Asked for in each round, so a browser that was stopped while the loop still runs is
        // started again.
        self->services_.browser->start();
        auto one = pass(self);
        co_await std::move(one);
        // Help appears once the time has passed and no TV is ready at the end of a round. This
        // loop only turns it on, so a TV found later does not take it away.
        const bool longEnough = addTVUptime() - began >= static_cast<std::uint64_t>(networkHelpAfter * 1e9);
        const auto& found = self->tvs.get();
        const bool anyReady = std::any_of(found.begin(), found.end(), [](const DiscoveredTV& t) { return t.isReady; });
        if (!self->showNetworkHelp.get() && longEnough && !anyReady) self->showNetworkHelp.set(true);
        try {
            co_await runtime::sleepFor(runtime::seconds(passPause));
        } catch (const runtime::CancelledError&) {
            // seen at the top of the loop
        }
    }
}

runtime::Task<> AddTVModel::refresh() { return pass(shared_from_this()); }

runtime::Task<> AddTVModel::pass(std::shared_ptr<AddTVModel> self) {
    auto announced = self->services_.browser->announcements();
    std::vector<TVAnnouncement> seen = co_await std::move(announced);
    // A copy from before the check. manual_ can change while the check is awaited, and the copy
    // shows afterwards which address this pass was for.
    const std::optional<TVAnnouncement> typed = self->manual_;
    std::vector<TVAnnouncement> list;
    // The typed TV goes first, and announcements that share an address with it are dropped, so it
    // is not listed twice.
    if (typed) {
        list.push_back(*typed);
        for (auto& a : seen)
            if (!sharesAnAddress(a, *typed)) list.push_back(std::move(a));
    } else {
        list = std::move(seen);
    }
    auto check = quendalkit::TVDiscovery::check(std::move(list), self->services_.probe);
    std::vector<DiscoveredTV> result = co_await std::move(check);
    if (co_await runtime::isCancelled()) co_return;
    // Drops a result that is out of date. If an address is typed while a pass without one is
    // checking, that pass would otherwise overwrite the list with one that lacks the typed TV.
    if (self->manual_ != typed) co_return;
    self->tvs.set(std::move(result));
}

void AddTVModel::checkAddress() {
    const std::optional<TVAddress> parsed = TVAddress::parse(address.get());
    // A text that does not parse leaves manual_ as it was, so an address accepted earlier stays in
    // the list.
    if (!parsed) {
        addressProblem.set(std::string(badAddress));
        return;
    }
    addressProblem.set(std::nullopt);
    manual_ = TVAnnouncement{"manual", parsed->host(), {*parsed}};
    // Checks at once instead of waiting for the loop's next round.
    runtime::spawn(runtime::mainQueue(), pass(shared_from_this()));
}

// Does nothing without a selected TV that has an address. The earlier attempt is cancelled first,
// so that it no longer reports into the stage the new one sets.
void AddTVModel::attempt(bool again) {
    const auto& tv = selected.get();
    if (!tv || !tv->address) return;
    connection_.cancel();
    connection_ = runtime::spawn(runtime::mainQueue(), connect(shared_from_this(), *tv->address, again));
}

runtime::Task<> AddTVModel::connect(std::shared_ptr<AddTVModel> self, TVAddress address, bool again) {
    std::exception_ptr error;
    try {
        // The stage is shown only if tools were lacking, but getADB is asked either way, since its
        // answer is the path the installer runs.
        if (self->needsTools.get()) self->stage.set(Stage::of(Stage::gettingTools));
        auto tools = self->services_.getADB(self->services_.process);
        std::string adb = co_await std::move(tools);
        // Kept before the cancellation check, so close() knows which adb was used even if this
        // attempt goes no further.
        self->executable_ = adb;
        co_await runtime::checkCancelled();
        self->needsTools.set(false);
        const TVInstaller installer{adb, self->services_.process, self->services_.network()};
        self->stage.set(Stage::waitingSince(runtime::clock().now()));
        auto ask = installer.ask(address, again);
        const TVAuthorization answer = co_await std::move(ask);
        // Stays false for a rejected or unreachable TV. Those cases set their stage and end the
        // attempt without an exception.
        bool allowed = false;
        switch (answer) {
        case TVAuthorization::ready: allowed = true; break;
        case TVAuthorization::waiting: {
            auto poll = waitForAllow(self, installer, address);
            allowed = co_await std::move(poll);
            break;
        }
        case TVAuthorization::rejected: self->stage.set(Stage::of(Stage::rejected)); break;
        case TVAuthorization::unreachable: self->stage.set(Stage::failedWith(unreachable)); break;
        }
        if (allowed) {
            co_await runtime::checkCancelled();
            // The search ends before the install starts. The loop is cancelled before the browser
            // is stopped, because a further round would start it again.
            self->discovery_.cancel();
            self->discovery_ = {};
            self->services_.browser->stop();
            // The callback is handed to the installer, so it holds the model weakly and does not
            // prolong its life.
            std::weak_ptr<AddTVModel> weak = self;
            std::function<void(const TVInstallStep&)> report = [weak](const TVInstallStep& step) {
                if (auto model = weak.lock()) model->stage.set(Stage::sendingStep(step));
            };
            auto install = installer.install(address, std::move(report));
            co_await std::move(install);
        }
    } catch (...) {
        // Carried out of the handler because co_await is not allowed inside a catch block, and the
        // check for cancellation below needs it.
        error = std::current_exception();
    }
    if (!error) co_return;
    // A cancelled attempt shows no failure: back() or a newer attempt may already have set the
    // stage, and this would overwrite it.
    if (co_await runtime::isCancelled()) co_return;
    self->stage.set(Stage::failedWith(addTVFailureText(error)));
}

// Polls with no limit on the number of rounds. It ends with true when the TV allows, and with
// false on a rejection or a seen cancellation. An unreachable TV is asked again here, whereas as
// the first answer in connect() it ends the attempt.
runtime::Task<bool> AddTVModel::waitForAllow(std::shared_ptr<AddTVModel> self, TVInstaller installer,
                                             TVAddress address) {
    for (;;) {
        if (co_await runtime::isCancelled()) co_return false;
        bool pollAgain = true;
        while (pollAgain) {
            pollAgain = false;
            // The pause comes before the question, as connect() has only just had an answer.
            co_await runtime::sleepFor(runtime::seconds(allowPoll));
            bool timedOut = false;
            std::optional<TVAuthorization> answer;
            try {
                auto poll = installer.authorization(address);
                answer = co_await std::move(poll);
            } catch (const TVInstallError& e) {
                // A poll that timed out counts as no answer yet and is repeated. Any other install
                // error goes up to connect(), which shows it.
                if (e.value() != TVInstallError::timedOut) throw;
                timedOut = true;
            }
            if (timedOut) {
                if (co_await runtime::isCancelled()) co_return false;
                pollAgain = true;
                continue;
            }
            switch (*answer) {
            case TVAuthorization::ready: co_return true;
            case TVAuthorization::rejected: self->stage.set(Stage::of(Stage::rejected)); co_return false;
            case TVAuthorization::waiting:
            case TVAuthorization::unreachable: break;
            }
        }
    }
}

void AddTVModel::back() {
    // Cancelled before the stage is reset, so the attempt's later failure is not shown over the
    // fresh stage.
    connection_.cancel();
    connection_ = {};
    selected.set(std::nullopt);
    stage.set(Stage{});
}

void AddTVModel::close() {
    discovery_.cancel();
    discovery_ = {};
    services_.browser->stop();
    connection_.cancel();
    connection_ = {};
    // The server is stopped only if the adb used was the app's own copy. With an adb found
    // elsewhere the paths differ, and its server is left running for whoever else uses it.
    if (executable_ && !services_.privateADB.empty() && *executable_ == services_.privateADB &&
        services_.stopPrivateServer) {
        // Told once: closing again (the sheet going after a quit closed it) tells it no more.
        executable_.reset();
        services_.stopPrivateServer(services_.process);
    }
}

} // namespace tv
