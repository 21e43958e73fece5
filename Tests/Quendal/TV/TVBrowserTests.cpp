// Browsing the simulated LAN for TVs, in virtual time.

#include <gtest/gtest.h>

#include <chrono>

#include "Quendal/TV/TVBrowser.h"
#include "Runtime/TestRuntime.h"

using namespace std::chrono_literals;
using platform::network::BonjourService;
using platform::network::LocalNetwork;
using quendalkit::TVAddress;
using quendalkit::TVAnnouncement;

namespace {

struct BrowseDesk {
    runtime::TestRuntime rt;
    std::shared_ptr<LocalNetwork> lan = LocalNetwork::make();
    // Made over the LAN above, so it has to be declared after it.
    std::shared_ptr<tv::TVBrowser> browser = tv::TVBrowser::make(lan);

    // The domain keeps its trailing dot, which also shows up in the ids: "Den TV" becomes "Den
    // TV@local.".
    static BonjourService tvService(std::string name, std::string domain = "local.") {
        return {std::move(name), "_androidtvremote2._tcp", std::move(domain)};
    }
    using Found = std::shared_ptr<std::optional<std::vector<TVAnnouncement>>>;
    // Starts the task without running it to its end, so that a test can move time in steps and
    // look in between. The result stays empty until the task has ended, which tells "not yet" from
    // "found nothing".
    Found startAnnouncements() {
        auto out = std::make_shared<std::optional<std::vector<TVAnnouncement>>>();
        runtime::spawn(rt.main(), browser->announcements(), [out](auto r) {
            // A thrown error leaves the optional empty, so it looks unfinished and fails the
            // caller's check.
            if (r) *out = std::move(*r);
        });
        return out;
    }
    // For services that answer without time passing. A failed task is reported by the expectation
    // and then read as an empty list, so the optional is not dereferenced while empty.
    std::vector<TVAnnouncement> announcements() {
        auto out = startAnnouncements();
        rt.runUntilIdle();
        EXPECT_TRUE(*out);
        return out->value_or(std::vector<TVAnnouncement>{});
    }
    static std::vector<std::string> hosts(const TVAnnouncement& a) {
        std::vector<std::string> out;
        for (const auto& address : a.addresses) out.push_back(address.host());
        return out;
    }
};

TEST(TVBrowser, ATVOnTwoInterfacesIsOneAnnouncementWithItsAddressesInOrder) {
    BrowseDesk desk;
    // One TV seen on two interfaces, with its records out of order and one of them malformed. The
    // result puts IPv4 before IPv6 and the host name last. The IPv4 address ending in 10 comes
    // before the one ending in 9, as it would when sorted as text.
    desk.lan->announce({BrowseDesk::tvService("Living Room TV"),
                        {"en0", "en1"},
                        {LocalNetwork::recordIPv4("192.0.2.9"), LocalNetwork::recordIPv6("2001:db8::5"),
                         LocalNetwork::recordIPv4("192.0.2.10"), std::string(15, '\x02')},
                        "living-room-tv.local",
                        true});
    // A service of another type on the same LAN, which must show up neither in the endpoints nor
    // in the announcements.
    desk.lan->announce(
        {{"Printer", "_ipp._tcp", "local."}, {"en0"}, {LocalNetwork::recordIPv4("192.0.2.50")}, std::nullopt, true});
    desk.browser->start();
    desk.rt.runUntilIdle();
    EXPECT_EQ(desk.browser->endpoints().size(), 2u); // one per interface
    auto found = desk.announcements();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "Living Room TV@local.");
    EXPECT_EQ(found[0].name, "Living Room TV");
    // The 15-byte record is no socket address: dropped.
    EXPECT_EQ(BrowseDesk::hosts(found[0]),
              (std::vector<std::string>{"192.0.2.10", "192.0.2.9", "2001:db8::5", "living-room-tv.local"}));
}

TEST(TVBrowser, AServiceThatDoesNotResolveInTimeComesLastWithoutAddresses) {
    BrowseDesk other;
    // Started before anything is announced, so the services have to reach a browse that is already
    // running.
    other.browser->start();
    other.lan->announce(
        {BrowseDesk::tvService("Den TV"), {"en0"}, {LocalNetwork::recordIPv4("192.0.2.7")}, std::nullopt, true});
    // This one resolves but has no addresses, while the next never resolves. Only the second may
    // hold up the answer.
    other.lan->announce({BrowseDesk::tvService("Kitchen TV"), {"en0"}, {}, std::nullopt, true});
    other.lan->announce({BrowseDesk::tvService("Quiet TV"), {"en0"}, {}, std::nullopt, false});
    other.rt.runUntilIdle();
    auto pending = other.startAnnouncements();
    // 1900 ms is just short of the limit, and the 100 ms further on complete 2000 ms. The list is
    // delivered as a whole, so the two quick TVs wait for the quiet one.
    other.rt.advance(1900ms);
    EXPECT_FALSE(*pending); // the quiet one is still resolving
    other.rt.advance(100ms);
    ASSERT_TRUE(*pending);
    const auto& found = **pending;
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[2].id, "Quiet TV@local."); // answered last, at its time limit
    EXPECT_TRUE(found[2].addresses.empty());
    // The order of the two that resolved at once isn't fixed, so Den TV may be in either place.
    EXPECT_NE(found[0].id, found[1].id);
    EXPECT_TRUE(found[0].id == "Den TV@local." || found[1].id == "Den TV@local.");
}

TEST(TVBrowser, DenialSetsAccessDeniedUntilTheBrowseIsReadyAgain) {
    BrowseDesk desk;
    desk.lan->announce({BrowseDesk::tvService("Living Room TV"),
                        {"en0"},
                        {LocalNetwork::recordIPv4("192.0.2.10")},
                        std::nullopt,
                        true});
    desk.lan->setAccessGranted(false);
    // Access is already refused when the browse starts, so the denial is reported although a
    // matching TV is on the LAN.
    desk.browser->start();
    desk.rt.runUntilIdle();
    EXPECT_TRUE(desk.browser->accessDenied.get());
    EXPECT_TRUE(desk.browser->endpoints().empty());
    EXPECT_TRUE(desk.announcements().empty());
    desk.browser->stop(); // stopping keeps what the system said
    EXPECT_TRUE(desk.browser->accessDenied.get());
    desk.browser->start();
    // Access comes back while the new browse is running. The flag clears and the TV appears
    // without a further start().
    desk.lan->setAccessGranted(true);
    desk.rt.runUntilIdle();
    EXPECT_FALSE(desk.browser->accessDenied.get());
    EXPECT_EQ(desk.browser->endpoints().size(), 1u);
}

TEST(TVBrowser, ResultsOfAStoppedBrowseAreIgnored) {
    BrowseDesk desk;
    desk.browser->start();
    // The second start must not open another browse, as stop() below is called once and has to end
    // everything.
    desk.browser->start(); // one browse
    desk.lan->announce({BrowseDesk::tvService("Living Room TV"), {"en0"}, {}, std::nullopt, true});
    desk.browser->stop(); // its result report is still queued
    // Delivers the report that was queued before stop(). Taking it in would list a TV while no
    // browse is running.
    desk.rt.runUntilIdle();
    EXPECT_TRUE(desk.browser->endpoints().empty());
    // The TV is still announced, so a new browse finds it: stopping discards old reports but
    // doesn't keep later ones out.
    desk.browser->start();
    desk.rt.runUntilIdle();
    EXPECT_EQ(desk.browser->endpoints().size(), 1u);
}

} // namespace
