/*
 * Fakes for the network, adb and release service that AddTVModel works through, with a desk that
 * owns them and hands them over as one AddTVServices. A test sets the desk's fields, calls
 * model(), startLooking() and install(), then moves time with rt and reads the model's stage or
 * the calls the fakes recorded. The model holds the same fake objects as the desk, so an answer
 * changed halfway through a test takes effect at the next call.
 */
#pragma once
// The add-a-TV flow's world for tests, in virtual time: the simulated LAN's announcements through
// the real browser, and a scripted adb, port probe, tools and release service.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <variant>

#include "Quendal/TV/AddTVModel.h"
#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"
#include "Support/Digest.h"

namespace addtvtest {

using platform::network::LocalNetwork;
using quendalkit::DiscoveredTV;
using quendalkit::TVAddress;
using quendalkit::TVCommandOutput;
using quendalkit::TVInstallError;
using tv::AddTVModel;

// Ports that answer, by host; each answer takes `delay` seconds.
struct ScriptedPorts final : quendalkit::TVPortProbing {
    std::set<std::string> open;
    double delay = 0;
    runtime::Task<bool> isOpen(TVAddress address) const override {
        // The set is looked up after the wait, so a host added to open while a probe is under way
        // still answers.
        if (delay > 0) co_await runtime::sleepFor(runtime::seconds(delay));
        co_return open.count(address.host()) > 0;
    }
};

// adb as the TV answers it: the connect reply, then the get-state replies in turn (the last one
// repeats); a reply is a text with status 0, or a runner error.
struct ScriptedADB final : quendalkit::TVProcessRunning {
    using Reply = std::variant<std::string, TVInstallError::Case>;
    Reply connectReply = std::string("connected to 192.0.2.10:5555");
    // Must hold at least one reply, since run() takes the front without checking. It is mutable,
    // like the records below, because run() is const in the interface.
    mutable std::deque<Reply> states{std::string("device")};
    mutable std::vector<std::vector<std::string>> calls;
    mutable std::vector<double> statePolls; // when get-state ran (uptime seconds)

    static TVCommandOutput answer(const Reply& r) {
        if (const auto* error = std::get_if<TVInstallError::Case>(&r)) throw TVInstallError(*error);
        return {0, std::get<std::string>(r)};
    }
    // The executable and the time limit are ignored: a time-out happens only where a reply scripts
    // it.
    runtime::Task<TVCommandOutput> run(std::string, std::vector<std::string> arguments, double) const override {
        calls.push_back(arguments);
        const std::string& verb = arguments[0] == "-s" ? arguments[2] : arguments[0];
        if (verb == "connect") co_return answer(connectReply);
        if (verb == "get-state") {
            statePolls.push_back(static_cast<double>(runtime::clock().uptimeNanos()) / 1e9);
            Reply r = states.front();
            // Popped before answering, so a reply that throws is used up too and the next poll
            // moves on to the one after it.
            if (states.size() > 1) states.pop_front();
            co_return answer(r);
        }
        if (verb == "install") co_return TVCommandOutput{0, "Performing Streamed Install\nSuccess\n"};
        co_return TVCommandOutput{0, ""};
    }
    std::size_t count(const std::string& verb) const {
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& c) { return (c[0] == "-s" ? c[2] : c[0]) == verb; }));
    }
};

// The release service: a small package the installer can check.
struct ScriptedRelease final : quendalkit::TVInstallNetwork {
    std::filesystem::path folder;
    std::string bytes = "PK\x03\x04 norvane-tv 3.4\n" + std::string(2000, 'q');
    double takes = 0; // seconds before the document arrives
    // Digest and size are worked out from bytes at each call, so a test may change bytes
    // beforehand and the release still matches. Changed between release() and download(), the file
    // would no longer fit its digest.
    runtime::Task<quendalkit::TVRelease> release() const override {
        if (takes > 0) co_await runtime::sleepFor(runtime::seconds(takes));
        co_return quendalkit::TVRelease{"norvane-tv", "3.4", "https://api.quendal.test/tv/norvane-tv-3.4.apk",
                                        support::hexDigest(support::DigestAlgorithm::sha256, bytes),
                                        static_cast<std::int64_t>(bytes.size())};
    }
    runtime::Task<std::string> download(quendalkit::TVRelease) const override {
        const std::string path = (folder / "norvane-tv-3.4.apk").string();
        // The temporary stream closes at the end of this statement, so the whole package is on
        // disk before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        co_return path;
    }
};

// Must outlive the models it makes, because the service callbacks keep a pointer to it. Declare
// the desk before the model in a test.
struct AddTVDesk {
    runtime::TestRuntime rt;
    std::filesystem::path folder;
    std::shared_ptr<LocalNetwork> lan = LocalNetwork::make();
    std::shared_ptr<ScriptedPorts> ports = std::make_shared<ScriptedPorts>();
    std::shared_ptr<ScriptedADB> adb = std::make_shared<ScriptedADB>();
    std::shared_ptr<ScriptedRelease> service = std::make_shared<ScriptedRelease>();
    std::optional<std::string> installed = "/desk/usr/local/bin/adb"; // what installedADB finds
    std::string fetched = "/data/TV/platform-tools/adb";              // what getADB gives
    double fetchTakes = 0;                                            // seconds
    std::optional<std::variant<TVInstallError::Case, std::string>> fetchFails;
    int fetches = 0, serverStops = 0;

    AddTVDesk() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quendal-addtv-XXXXXX").string();
        folder = ::mkdtemp(tmpl.data());
        service->folder = folder;
    }
    ~AddTVDesk() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // Counted before the wait, so a fetch given up halfway still shows in fetches. fetchFails is
    // read after the wait: an error case is thrown as TVInstallError, a text as a plain
    // runtime_error.
    static runtime::Task<std::string> fetchADB(AddTVDesk* desk) {
        ++desk->fetches;
        if (desk->fetchTakes > 0) co_await runtime::sleepFor(runtime::seconds(desk->fetchTakes));
        if (desk->fetchFails) {
            if (const auto* c = std::get_if<TVInstallError::Case>(&*desk->fetchFails)) throw TVInstallError(*c);
            throw std::runtime_error(std::get<std::string>(*desk->fetchFails));
        }
        // An installed adb wins, so the model can ask here in either case and fetches goes up even
        // when nothing needs downloading.
        co_return desk->installed.value_or(desk->fetched);
    }

    std::shared_ptr<AddTVModel> model() { return AddTVModel::make(services()); }
    tv::AddTVServices services() {
        tv::AddTVServices s;
        s.browser = tv::TVBrowser::make(lan);
        s.probe = ports;
        s.process = adb;
        s.installedADB = [this] { return installed; };
        s.getADB = [this](std::shared_ptr<const quendalkit::TVProcessRunning>) { return fetchADB(this); };
        s.stopPrivateServer = [this](std::shared_ptr<const quendalkit::TVProcessRunning>) { ++serverStops; };
        // Copied now, unlike installed, which is read at each call: set fetched before making the
        // model.
        s.privateADB = fetched;
        s.network = [this]() -> std::shared_ptr<const quendalkit::TVInstallNetwork> { return service; };
        return s;
    }

    void announce(const std::string& name, const std::vector<std::string>& ipv4) {
        std::vector<std::string> records;
        for (const auto& a : ipv4) records.push_back(LocalNetwork::recordIPv4(a));
        lan->announce({{name, "_androidtvremote2._tcp", "local."}, {"en0"}, records, std::nullopt, true});
    }
    static DiscoveredTV tvNamed(const AddTVModel& m, const std::string& id) {
        for (const auto& t : m.tvs.get())
            if (t.id == id) return t;
        // Fails the test without stopping it; the caller goes on with an empty TV.
        ADD_FAILURE() << "no TV " << id;
        return {};
    }
    static std::vector<std::string> ids(const AddTVModel& m) {
        std::vector<std::string> out;
        for (const auto& t : m.tvs.get()) out.push_back(t.id);
        // Sorted so that tests can compare ids whatever the list's own order; capitals come before
        // "manual".
        std::sort(out.begin(), out.end());
        return out;
    }
    // The sheet appears on a LAN the browser already sees, so the first pass lists its TVs.
    void startLooking(AddTVModel& m) {
        // The browser runs first until idle so that it has the announcements before the model's
        // first pass reads them.
        m.browser()->start();
        rt.runUntilIdle();
        m.start();
        rt.runUntilIdle();
    }
    // Picks the listed TV and presses Install.
    void install(AddTVModel& m, const std::string& id) {
        m.selected.set(tvNamed(m, id));
        m.attempt(false);
    }
};

} // namespace addtvtest
