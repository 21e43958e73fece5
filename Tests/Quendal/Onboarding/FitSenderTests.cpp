// The fit sender against the simulated web's fit service, over real TLS on loopback.
#include "Quendal/Onboarding/FitSender.h"

#include "Platform/Network/URLSession.h"
#include "Runtime/Runtime.h"
#include "SimulatedWeb/Fit/FitService.h"
#include "SimulatedWeb/Server/Web.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <unistd.h>

namespace {

using simweb::WebFault;
using FaultKind = WebFault::Kind;

// The body is compared byte for byte with what the service kept, so the escaped slash in "USB\/C
// Mic" matters: parsing the report and writing it out again could turn it into a plain slash and
// fail the test.
const std::string kSentReport =
    R"({"app":"1.4.0","gear":[{"detail":"USB microphone","fit":"untested","name":"USB\/C Mic"}],"kind":"mac",)"
    R"("lines":[{"fit":"tested","id":"windows.layouts","on":true}],"mac":{"chip":"arm64","model":"Mac15,6","os":"15.5"},"off":[]})";

struct FitSenderOverTLS : ::testing::Test {
    std::filesystem::path folder;
    std::unique_ptr<simweb::Web> web;
    std::unique_ptr<simweb::fit::FitService> fit;
    std::shared_ptr<runtime::Executor> queue =
        runtime::RealRuntime::process().makeSerialQueue("gg.varn.quendal.test.fit");

    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders. The web gets a subfolder, so cleanup removes the parent to take both levels
        // away.
        folder =
            std::filesystem::temp_directory_path() / ("quendal-fit-" + std::to_string(::getpid())) / "Simulated Web";
        std::filesystem::remove_all(folder.parent_path());
        web = std::make_unique<simweb::Web>(simweb::Web::Options{folder, {"norvane.test"}, {}});
        std::string error;
        // A failed ASSERT here leaves SetUp early and the test body is skipped, but TearDown still
        // runs, possibly with fit still null; reset() on a null pointer does nothing.
        ASSERT_TRUE(web->open(error)) << error;
        fit = std::make_unique<simweb::fit::FitService>(*web);
        ASSERT_TRUE(web->start(error)) << error;
    }
    void TearDown() override {
        // The service was built on a reference to the web, so it goes first, and the folder is
        // deleted only once both are gone.
        fit.reset();
        web.reset();
        std::filesystem::remove_all(folder.parent_path());
    }

    // The idle limit goes to both the session and the sender. Each call builds a new session, so
    // no case inherits connections from an earlier one.
    onboarding::FitSender sender(double idle = 10) {
        platform::network::URLSession::Configuration c;
        c.caFile = web->certificates().caCertificate;
        c.connectTo = web->connectTo();
        c.idleTimeout = idle;
        return onboarding::FitSender(*quendalkit::ServiceAddress::parse("https://norvane.test/"), idle,
                                     std::make_shared<platform::network::URLSession>(c));
    }
    // Runs the send on a real queue and waits for its answer.
    bool sent(const onboarding::FitSender& s, std::string body) {
        std::promise<bool> promise;
        // The callback holds the promise by reference, which works because get() below blocks
        // until the answer is in. An exception and a plain false both come out as false here.
        runtime::spawn(*queue, s.post(std::move(body)),
                       [&](std::expected<bool, std::exception_ptr> r) { promise.set_value(r && *r); });
        return promise.get_future().get();
    }
};

TEST_F(FitSenderOverTLS, OnlyA2xxCountsAsSent) {
    EXPECT_EQ(sender().url(), "https://norvane.test/api/fit");
    ASSERT_TRUE(sent(sender(), kSentReport));
    const auto kept = fit->reports();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].body, kSentReport);

    const auto log = web->requestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].target, "/api/fit");
    EXPECT_EQ(log[0].status, 204);
    // Counting catches a missing or repeated header; the value check inside the loop would pass if
    // the header were absent.
    int contentTypes = 0;
    for (const auto& [name, value] : log[0].headers) {
        if (name == "content-type") {
            ++contentTypes;
            EXPECT_EQ(value, "application/json");
        }
        EXPECT_NE(name, "authorization");
        EXPECT_NE(name, "cookie");
        EXPECT_EQ(name.find("pass"), std::string::npos) << name;
    }
    EXPECT_EQ(contentTypes, 1);

    struct Case {
        const char* what;
        WebFault fault;
    };
    // The first three cases are answers with a status outside 2xx; the last three yield no usable
    // answer at all.
    const Case failures[] = {
        {"404", {FaultKind::status, 404, R"({"error":"gone"})", 0}},
        {"500", {FaultKind::status, 500, R"({"error":"down"})", 0}},
        {"307", {FaultKind::status, 307, "", 0}},
        {"silence past the idle limit", {FaultKind::silent, 0, "", 0}},
        {"a dropped connection", {FaultKind::drop, 0, "", 0}},
        {"a certificate of another authority", {FaultKind::wrongAuthority, 0, "", 0}},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        web->injectFault("norvane.test", "/api/fit", c.fault);
        // The 0.3 second limit keeps the silent case short; with the default it would wait on a
        // limit of 10.
        EXPECT_FALSE(sent(sender(0.3), kSentReport));
        web->clearFaults();
    }
    EXPECT_EQ(fit->reports().size(), 1u); // nothing more was kept

    // A 3xx is an answer: the address it names is never asked for.
    web->mount("norvane.test", "/moved/", [](const simweb::WebRequest&) {
        simweb::WebReply r(307, "");
        // The target is the working endpoint, and a 307 keeps method and body, so a followed
        // redirect would show up as a second log entry and a second kept report.
        r.headers.emplace_back("Location", "https://norvane.test/api/fit");
        return r;
    });
    // Drops the earlier requests so that the count below covers this one send.
    web->clearLog();
    platform::network::URLSession::Configuration c;
    c.caFile = web->certificates().caCertificate;
    c.connectTo = web->connectTo();
    const onboarding::FitSender moved(*quendalkit::ServiceAddress::parse("https://norvane.test/moved/"), 10,
                                      std::make_shared<platform::network::URLSession>(c));
    EXPECT_FALSE(sent(moved, kSentReport));
    const auto after = web->requestLog();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].path, "/moved/api/fit");
    EXPECT_EQ(fit->reports().size(), 1u);
}

// The report goes through the sender's own session only: while the process's shared session
// reaches the service, a session that does not trust its certificate sends nothing.
TEST_F(FitSenderOverTLS, OnlyItsOwnSessionSends) {
    platform::network::URLSession::Configuration reaching;
    reaching.caFile = web->certificates().caCertificate;
    reaching.connectTo = web->connectTo();
    // The shared session is process-wide, so the old one is put back before the final checks,
    // whatever the send answered.
    const auto before = platform::network::sharedSession();
    platform::network::installSharedSession(std::make_shared<platform::network::URLSession>(reaching));
    platform::network::URLSession::Configuration untrusting;
    // No caFile is set, so the TLS handshake fails before any HTTP request is made, which is why
    // the log stays empty.
    untrusting.connectTo = web->connectTo();
    const onboarding::FitSender s(*quendalkit::ServiceAddress::parse("https://norvane.test/"), 10,
                                  std::make_shared<platform::network::URLSession>(untrusting));
    EXPECT_FALSE(sent(s, kSentReport));
    platform::network::installSharedSession(before);
    EXPECT_TRUE(web->requestLog().empty());
    EXPECT_TRUE(fit->reports().empty());
}

// With no session (the outside services did not start) a send answers "not sent" as an
// answer, not as a failure of its task.
TEST_F(FitSenderOverTLS, ASendWithoutASessionAnswersNotSent) {
    // Keeps the whole expected, since sent() would fold a thrown exception into the same false.
    std::promise<std::expected<bool, std::exception_ptr>> promise;
    runtime::spawn(*queue, onboarding::FitSender::send(std::nullopt, nullptr, kSentReport),
                   [&](std::expected<bool, std::exception_ptr> r) { promise.set_value(std::move(r)); });
    const auto answer = promise.get_future().get();
    // Must stop the test on failure, because reading *answer without a value is undefined.
    ASSERT_TRUE(answer.has_value()) << "the send's task ended without an answer";
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(fit->reports().empty());
}

} // namespace
