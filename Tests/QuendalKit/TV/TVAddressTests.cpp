/*
 * Checks how a typed TV address is parsed, and how announced TVs are probed for one that answers.
 * Parsing gives a lower-case host and the serial that adb uses, and numeric hosts are compared
 * with the system's own inet_pton. The discovery tests replace the network with FakeProber and the
 * clock with TestRuntime, so time passes only when a test advances it. That makes the order of
 * probes, cancelling halfway and the total duration exact enough to assert.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <map>
#include <set>
#include <unordered_set>

#include "QuendalKit/TV/TVAddress.h"
#include "Runtime/TestRuntime.h"

using namespace quendalkit;

namespace {

struct AddressCase {
    std::string text;
    std::optional<std::string> host; // nothing: rejected
    std::string serial = {};
};

// Sixteen bytes hold an IPv6 address, the larger of the two kinds. inet_pton returns 1 for valid
// text and 0 or -1 otherwise, hence the comparison with 1.
bool pton(int family, const std::string& s) {
    unsigned char out[16];
    return ::inet_pton(family, s.c_str(), out) == 1;
}

} // namespace

TEST(TVAddress, ParsesAndRejectsAsWrittenDown) {
    const std::string label63(63, 'a'), label64(64, 'a');
    // 254 and 255 bytes: labels of 63 joined by dots.
    const std::string host254 = label63 + "." + label63 + "." + label63 + "." + std::string(62, 'b');
    // The last label grows from 62 to 63 characters, which is still allowed, so only the total
    // length can cause the rejection.
    const std::string host255 = host254 + "c";
    // The port may be left out or be 5555, and the serial carries it either way. In "fe80::1:5555"
    // the end belongs to the address, since IPv6 needs brackets before a port, so the serial is
    // "[fe80::1:5555]:5555". Brackets around a name or an IPv4 address are dropped. Text of only
    // digits and dots has to be a valid IPv4 address. The rows with an explicit length keep the
    // NUL at which a plain literal would end.
    const std::vector<AddressCase> cases = {
        {"  TV.Local. \n", "tv.local.", "tv.local.:5555"},
        {"192.168.1.20:5555", "192.168.1.20", "192.168.1.20:5555"},
        {"192.168.1.20:5556", {}},
        {"tv.local:80", {}},
        {"[FE80::1%EN0]:5555", "fe80::1%en0", "[fe80::1%en0]:5555"},
        {"[fe80::1]", "fe80::1", "[fe80::1]:5555"},
        {"[fe80::1]:5556", {}},
        {"[fe80::1]x", {}},
        {"[fe80::1", {}},
        {"[tv.local]:5555", "tv.local", "tv.local:5555"},
        {"[10.0.0.2]", "10.0.0.2", "10.0.0.2:5555"},
        {"fe80::1%", {}},
        {"fe80::1%en0%en1", {}},
        {"fe80::1%en_0", {}},
        {"fe80::1:5555", "fe80::1:5555", "[fe80::1:5555]:5555"},
        {"::1", "::1", "[::1]:5555"},
        {"::ffff:192.168.1.20", "::ffff:192.168.1.20", "[::ffff:192.168.1.20]:5555"},
        {"fe80::g", {}},
        {label63 + ".local", label63 + ".local", label63 + ".local:5555"},
        {label64 + ".local", {}},
        {host254, host254, host254 + ":5555"},
        {host255, {}},
        {"-tv.local", {}},
        {"tv-.local", {}},
        {"my_tv.local", {}},
        {"my tv.local", {}},
        {"1-2.local", "1-2.local", "1-2.local:5555"},
        {"4k-tv", "4k-tv", "4k-tv:5555"},
        {"1.2.3.4", "1.2.3.4", "1.2.3.4:5555"},
        {"1.2.3", {}},
        {"123", {}},
        {"1.2.3.4.", {}},
        {"300.1.1.1", {}},
        {"tv..local", {}},
        {".tv.local", {}},
        {"tv.local..", {}},
        {"", {}},
        {"  ", {}},
        {"[]", {}},
        {"[]:5555", {}},
        {":5555", {}},
        {"télé.local", {}},
        {std::string("fe80::\0garbage", 14), {}}, // the system parser would stop at the NUL
        {std::string("[::1\0x]:5555", 12), {}},
        {std::string("1.2.3.4\0", 8), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = TVAddress::parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.host.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->host(), *c.host);
        EXPECT_EQ(parsed->serial(), c.serial);
        // The system's own parser agrees on every numeric host accepted.
        const std::string h = parsed->host();
        // Among accepted hosts only IPv6 ones contain a colon. The zone after % is cut off for the
        // system parser; without a % find returns npos and substr passes the whole host.
        if (h.find(':') != std::string::npos) {
            EXPECT_TRUE(pton(AF_INET6, h.substr(0, h.find('%'))));
        } else if (h.find_first_not_of("0123456789.") == std::string::npos) {
            EXPECT_TRUE(pton(AF_INET, h));
        }
    }
}

TEST(TVAddress, NumericTextIsAcceptedExactlyWhenTheSystemParserAcceptsIt) {
    // No answers are written down, because parsers may differ on forms such as leading zeros:
    // whatever inet_pton says on this system is the expected result.
    for (const std::string text :
         {"1.2.3.4", "01.2.3.4", "255.255.255.255", "256.0.0.1", "1.2.3.04", "0.0.0.0", "1.2.3.4.5"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TVAddress::parse(text).has_value(), pton(AF_INET, text));
    }
    for (const std::string text :
         {"::", "1::2::3", "::ffff:1.2.3.4", "2001:db8::1", "1:2:3:4:5:6:7:8:9", "fe80::1ff:fe23:4567:890a"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TVAddress::parse(text).has_value(), pton(AF_INET6, text));
    }
}

TEST(TVAddress, EqualAndHashedByHost) {
    // Case, port and brackets vanish in parsing, so both texts give the host tv.local. A trailing
    // dot stays in the host and makes a different address.
    auto a = TVAddress::parse("TV.local:5555");
    auto b = TVAddress::parse("[tv.local]");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(std::hash<TVAddress>{}(*a), std::hash<TVAddress>{}(*b));
    EXPECT_EQ((std::unordered_set<TVAddress>{*a, *b}.size()), 1u);
    EXPECT_NE(*a, *TVAddress::parse("tv.local."));
}

namespace {

// Answers from a table; each probe takes its time in virtual seconds and is recorded.
class FakeProber final : public TVPortProbing {
  public:
    // A host missing from open is closed, and one missing from takes answers after 0.1 s.
    std::map<std::string, bool> open;
    std::map<std::string, double> takes;
    mutable std::vector<std::string> probed;

    runtime::Task<bool> isOpen(TVAddress address) const override {
        // Recorded before the pause, so a probe that is cancelled halfway still counts as tried.
        probed.push_back(address.host());
        auto t = takes.find(address.host());
        co_await runtime::sleepFor(runtime::seconds(t == takes.end() ? 0.1 : t->second));
        auto o = open.find(address.host());
        co_return o != open.end() && o->second;
    }
};

TVAddress at(const std::string& text) { return *TVAddress::parse(text); }

// A negative cancelAt means no cancelling. Otherwise the clock first runs to cancelAt, and advance
// is added after that. The result is empty if the check has not ended by then.
std::optional<std::vector<DiscoveredTV>> runCheck(runtime::TestRuntime& rt, std::vector<TVAnnouncement> tvs,
                                                  std::shared_ptr<const TVPortProbing> prober, double advance = 100,
                                                  double cancelAt = -1) {
    std::optional<std::vector<DiscoveredTV>> got;
    auto handle =
        runtime::spawn(rt.main(), TVDiscovery::check(std::move(tvs), std::move(prober)), [&](auto r) { got = *r; });
    if (cancelAt >= 0) {
        rt.advance(runtime::seconds(cancelAt));
        handle.cancel();
    }
    rt.advance(runtime::seconds(advance));
    return got;
}

} // namespace

TEST(TVDiscovery, ListsEveryTVWithTheAddressThatAnswered) {
    runtime::TestRuntime rt;
    auto prober = std::make_shared<FakeProber>();
    prober->open = {{"10.0.0.2", true}, {"10.0.0.3", true}, {"10.0.0.9", true}};
    auto got = runCheck(rt,
                        {{"a", "Lounge", {at("10.0.0.1"), at("10.0.0.2"), at("10.0.0.9")}},
                         {"b", "Kitchen", {at("10.0.0.4"), at("10.0.0.5")}},
                         {"c", "Bedroom", {}}},
                        prober);
    ASSERT_TRUE(got);
    // The order is by name, not by announcement. A TV where nothing answered keeps its first
    // address, and one without addresses has none.
    const std::vector<DiscoveredTV> expected = {
        {"c", "Bedroom", std::nullopt, false},
        {"b", "Kitchen", at("10.0.0.4"), false},
        {"a", "Lounge", at("10.0.0.2"), true},
    };
    EXPECT_EQ(*got, expected);
    EXPECT_EQ(std::count(prober->probed.begin(), prober->probed.end(), "10.0.0.9"), 0); // later addresses untried
}

TEST(TVDiscovery, AnEmptyListProbesNothing) {
    runtime::TestRuntime rt;
    auto prober = std::make_shared<FakeProber>();
    auto got = runCheck(rt, {}, prober);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
    EXPECT_TRUE(prober->probed.empty());
}

TEST(TVDiscovery, NamesInFileBrowserOrderAndTiesByIdWhicheverProbeEndsFirst) {
    // With 0.1 s Den b finishes before Den a, which takes 1.0 s; with 3.0 s it finishes after. The
    // id settles the tie both times. "TV 2" comes before "TV 10" because the digits compare as a
    // number.
    for (double bFirst : {0.1, 3.0}) {
        runtime::TestRuntime rt;
        auto prober = std::make_shared<FakeProber>();
        prober->takes = {{"10.0.0.2", bFirst}, {"10.0.0.1", 1.0}};
        auto got = runCheck(rt,
                            {{"x", "TV 10", {at("10.0.0.3")}},
                             {"b", "Den", {at("10.0.0.2")}},
                             {"y", "TV 2", {at("10.0.0.4")}},
                             {"a", "Den", {at("10.0.0.1")}}},
                            prober);
        ASSERT_TRUE(got);
        std::vector<std::string> ids;
        for (auto& tv : *got) ids.push_back(tv.id);
        EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "y", "x"}));
    }
}

TEST(TVDiscovery, ACancelledCheckStillListsEveryTVNotReady) {
    runtime::TestRuntime rt;
    auto prober = std::make_shared<FakeProber>();
    // Both first probes need 2 s and the cancel comes at 1 s, so neither has answered. The second
    // addresses are open and would make the TVs ready if the check went on to them.
    prober->takes = {{"10.0.0.1", 2}, {"10.0.0.3", 2}};
    prober->open = {{"10.0.0.2", true}, {"10.0.0.4", true}};
    auto got =
        runCheck(rt, {{"a", "A", {at("10.0.0.1"), at("10.0.0.2")}}, {"b", "B", {at("10.0.0.3"), at("10.0.0.4")}}},
                 prober, 10, 1.0);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 2u);
    for (auto& tv : *got) EXPECT_FALSE(tv.isReady) << tv.id;
    EXPECT_EQ((*got)[0].address, at("10.0.0.1"));
    // The probes in flight ended when the prober gave up; the second addresses were skipped.
    EXPECT_EQ(prober->probed, (std::vector<std::string>{"10.0.0.1", "10.0.0.3"}));
}

TEST(TVDiscovery, TwentyTVsTakeAsLongAsTheSlowestOne) {
    runtime::TestRuntime rt;
    auto prober = std::make_shared<FakeProber>();
    std::vector<TVAnnouncement> tvs;
    for (int i = 1; i <= 20; ++i) {
        std::string host = "10.0.1." + std::to_string(i);
        prober->takes[host] = 2.0;
        tvs.push_back({"tv" + std::to_string(i), "TV " + std::to_string(i), {at(host)}});
    }
    std::optional<std::vector<DiscoveredTV>> got;
    runtime::spawn(rt.main(), TVDiscovery::check(tvs, prober), [&](auto r) { got = *r; });
    // Twenty probes of 2 s would take 40 s one after another. Nothing at 1.99 s and everything at
    // 2 s means that they ran side by side.
    rt.advance(runtime::seconds(1.99));
    EXPECT_FALSE(got);
    rt.advance(runtime::seconds(0.01));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 20u);
    EXPECT_EQ(got->front().name, "TV 1");
    // In plain text order "TV 10" would be second and "TV 9" last.
    EXPECT_EQ((*got)[1].name, "TV 2");
    EXPECT_EQ(got->back().name, "TV 20");
}
