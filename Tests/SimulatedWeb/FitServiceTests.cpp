// The fit-report service in process: what it keeps and what it refuses.
#include <gtest/gtest.h>

#include "SimulatedWeb/Fit/FitService.h"
#include "Support/JSONValue.h"
#include "WebTestSupport.h"

namespace {

// A report the service accepts. The other bodies are made from it by changing or removing one key,
// so each refusal has a single cause.
const std::string kFitReport =
    R"({"app":"1.4.0","gear":[{"detail":"USB microphone","fit":"untested","name":"Mic"}],"kind":"mac",)"
    R"("lines":[{"fit":"tested","id":"windows.layouts","on":true}],"mac":{"chip":"arm64","model":"Mac15,6","os":"15.5"},)"
    R"("off":[{"feature":"display"}]})";

// Each test gets its own folder, web and service. The web reads its time from clock through a
// lambda, so a test moves time on by adding seconds to the member.
class FitServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = webtest::freshFolder("fit");
        web = std::make_unique<simweb::Web>(simweb::Web::Options{folder, {"norvane.test"}, [this] { return clock; }});
        std::string error;
        // An ASSERT here ends SetUp before the service is built on a web that did not open.
        ASSERT_TRUE(web->open(error)) << error;
        fit = std::make_unique<simweb::fit::FitService>(*web);
    }
    void TearDown() override {
        // The service was built on a reference to the web, so it goes first, then the web, and the
        // folder on disk is removed last.
        fit.reset();
        web.reset();
        std::filesystem::remove_all(folder.parent_path());
    }
    // Sends one request straight to the web, without a socket. An empty type leaves the header out
    // altogether, and a request the web does not answer comes back as status 0, which matches no
    // expected status.
    simweb::WebReply post(std::string body, std::string type = "application/json", std::string method = "POST",
                          std::string path = "/api/fit") {
        simweb::WebRequest r;
        r.method = std::move(method);
        r.host = "norvane.test";
        r.path = path;
        r.target = path;
        if (!type.empty()) r.headers.emplace_back("content-type", std::move(type));
        r.body = std::move(body);
        auto reply = web->handle(r);
        return reply ? *reply : simweb::WebReply{0, ""};
    }
    // Gives a fixed marker when the body is not JSON or has no error text, so a caller can compare
    // strings without checking each step.
    static std::string reason(const simweb::WebReply& reply) {
        auto json = support::parseJSON(reply.body);
        if (!json || !(*json)["error"] || !(*json)["error"]->string()) return "<no reason>";
        return *(*json)["error"]->string();
    }
    // The value is JSON text, not a plain string, so a string needs its own quotes, as in
    // "\"pc\"". Parsing with fragments allowed lets such a bare value through.
    std::string with(const std::string& key, const std::string& value) {
        auto doc = *support::parseJSON(kFitReport);
        doc.object()->set(key, *support::parseJSON(value, {.allowFragments = true}));
        return *support::writeJSON(doc);
    }

    double clock = 800000000;
    std::filesystem::path folder;
    std::unique_ptr<simweb::Web> web;
    std::unique_ptr<simweb::fit::FitService> fit;
};

TEST_F(FitServiceTest, KeepsAReportAsSentAndAnswers204) {
    const auto reply = post(kFitReport, "application/json; charset=utf-8");
    EXPECT_EQ(reply.status, 204);
    EXPECT_TRUE(reply.body.empty());
    // A minute passes between the two posts, so the kept times differ by 60 and show that each
    // report is stamped when it arrives.
    clock += 60;
    EXPECT_EQ(post(kFitReport).status, 204);
    const auto kept = fit->reports();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].body, kFitReport);
    EXPECT_EQ(kept[0].at, 800000000);
    EXPECT_EQ(kept[1].at, 800000060);
    // A take's report grades a line that was on and worked "works".
    const auto worked = with("lines", R"([{"fit":"works","id":"microphone.chain","on":true}])");
    EXPECT_EQ(post(worked).status, 204);
    ASSERT_EQ(fit->reports().size(), 3u);
    EXPECT_EQ(fit->reports()[2].body, worked);
}

TEST_F(FitServiceTest, RefusesWhatTheAppDoesNotSend) {
    struct Case {
        const char* what;
        simweb::WebReply reply;
        int status;
        std::string reason;
    };
    // Takes a whole top-level key out, where with() replaces or adds one.
    auto withoutKey = [&](const std::string& key) {
        auto doc = *support::parseJSON(kFitReport);
        doc.object()->erase(key);
        return *support::writeJSON(doc);
    };
    // The posts run while this array is being built, so each reply is already there when the loop
    // below begins. An empty reason means that some reason must be given, without fixing its
    // wording.
    const Case cases[] = {
        {"GET", post("", "", "GET"), 400, "a report is sent with POST"},
        {"no content type", post(kFitReport, ""), 400, "the report must be sent as application/json"},
        {"text", post(kFitReport, "text/plain"), 400, "the report must be sent as application/json"},
        {"not JSON", post("{\"app\":"), 400, ""},
        {"an array", post("[]"), 400, "the report is not a JSON object"},
        {"another kind", post(with("kind", "\"pc\"")), 400, "\"kind\" must be \"mac\""},
        {"an extra key", post(with("uid", "\"x\"")), 400, "unknown key \"uid\""},
        {"a missing key", post(withoutKey("off")), 400, "missing key \"off\""},
        {"mac with a number", post(with("mac", R"({"chip":"arm64","model":7,"os":"15.5"})")), 400,
         "\"mac\" must hold the strings chip, model and os"},
        {"a line whose on is a string", post(with("lines", R"([{"fit":"tested","id":"a.b","on":"yes"}])")), 400,
         "\"lines\" must be a list of {fit, id, on}"},
        {"an unknown fit", post(with("gear", R"([{"detail":"d","fit":"great","name":"n"}])")), 400,
         "\"gear\" must be a list of {detail, fit, name}"},
        {"gear that works", post(with("gear", R"([{"detail":"d","fit":"works","name":"n"}])")), 400,
         "\"gear\" must be a list of {detail, fit, name}"},
        {"a line of an unknown fit", post(with("lines", R"([{"fit":"great","id":"a.b","on":true}])")), 400,
         "\"lines\" must be a list of {fit, id, on}"},
        {"off with a reason", post(with("off", R"([{"feature":"display","reason":"x"}])")), 400,
         "\"off\" must be a list of {feature}"},
        {"too large", post(std::string(simweb::fit::kMaxReportBody + 1, ' ')), 413, "the report is larger than 64 KiB"},
        {"another path", post(kFitReport, "application/json", "POST", "/api/fit/more"), 404, "no such route"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.reply.status, c.status);
        if (!c.reason.empty()) EXPECT_EQ(reason(c.reply), c.reason);
        else EXPECT_NE(reason(c.reply), "<no reason>");
    }
    // Checked once after the whole table: not one of the refused bodies may have been stored.
    EXPECT_TRUE(fit->reports().empty());
}

TEST_F(FitServiceTest, KeepsQuotesAndSQLAsPlainText) {
    // The value holds a quote and a statement that would drop the table if it were pasted into
    // SQL. The second post shows that the table is still there.
    const std::string body = with("app", R"("1.0'); DROP TABLE fit_reports; --")");
    EXPECT_EQ(post(body).status, 204);
    EXPECT_EQ(post(kFitReport).status, 204);
    const auto kept = fit->reports();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].body, body);
}

// A report carries no pass and comes from loopback like any other: however many are sent, only
// the newest so many are kept, each whole, and every sender still hears that it was taken.
TEST_F(FitServiceTest, KeepsOnlyTheNewestReports) {
    // Each report is a little over 60,000 bytes, near the size limit but within it, and its number
    // in the gear name tells it from the others.
    const auto report = [&](int n) {
        return with("gear", R"([{"detail":")" + std::string(60 * 1000, 'd') + R"(","fit":"untested","name":"Report )" +
                                std::to_string(n) + R"("}])");
    };
    ASSERT_GT(report(0).size(), 60u * 1000);
    ASSERT_LE(report(0).size(), simweb::fit::kMaxReportBody);
    for (int n = 0; n < 1000; ++n) {
        ASSERT_EQ(post(report(n)).status, 204) << n;
        clock += 1;
    }
    const auto kept = fit->reports();
    ASSERT_EQ(kept.size(), simweb::fit::kKeptReports);
    // The number of the oldest report still kept. If 10 were kept out of 1000, it would be 990,
    // and reports 990 to 999 would remain.
    const int first = 1000 - static_cast<int>(simweb::fit::kKeptReports);
    EXPECT_EQ(kept.front().body, report(first));
    // The clock moves one second after each post, so report n is stamped with the start time plus
    // n.
    EXPECT_EQ(kept.front().at, 800000000 + first);
    EXPECT_EQ(kept.back().body, report(999));
}

TEST_F(FitServiceTest, TheWebsFaultsApply) {
    // The fault answers one request and is then used up. It replies in the service's place, so one
    // report is kept although the log holds both requests.
    web->injectFault("norvane.test", "/api/fit", simweb::WebFault{simweb::WebFault::Kind::status, 503, "{}", 0});
    EXPECT_EQ(post(kFitReport).status, 503);
    EXPECT_EQ(post(kFitReport).status, 204);
    EXPECT_EQ(fit->reports().size(), 1u);
    EXPECT_EQ(web->requestLog().size(), 2u);
}

} // namespace
