// Listing, endpoint search, reads and writes through the simulated display service, with the
// monitors' bus traffic checked byte for byte and the waits in virtual time.

#include "CDDC/CDDC.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::displays;
using Bytes = std::vector<uint8_t>;

const std::string kExternal(demo::externalUUID);
const std::string kBuiltIn(demo::builtInUUID);

// The endpoint table and the read wait belong to the library, not to the fixture, so both outlive
// a test. TearDown empties the table; a test that changes the wait has to put it back itself.
class CDDCTest : public ::testing::Test {
  protected:
    void SetUp() override { install(demo::deskDisplays()); }
    void TearDown() override {
        CDDCDisplay none[1];
        // An empty desk is installed first and listed, because it is a listing that drops the old
        // endpoints. Uninstalling the service straight away would leave this test's entries in the
        // table for the next one.
        installDisplays(std::make_shared<SimulatedDisplays>());
        cddc_list_displays(none, 1); // releases the endpoints of this test
        installDisplays(nullptr);
    }
    // Replaces the whole desk, also in the middle of a test. The endpoint table still describes
    // the previous desk until list() is called, so the two calls go together.
    void install(std::vector<DisplaySpec> desk) {
        displays = std::make_shared<SimulatedDisplays>(std::move(desk));
        installDisplays(displays);
    }
    // Keeps the result in count as well as returning it. The default capacity equals the length of
    // records.
    int32_t list(int32_t capacity = 8) { return count = cddc_list_displays(records, capacity); }
    // Measures on the runtime's virtual clock, so the waits inside fn show up as exact figures
    // that tests can compare for equality. The division drops fractions of a microsecond.
    uint64_t elapsedMicros(const std::function<void()>& fn) {
        const uint64_t start = rt.clock().uptimeNanos();
        fn();
        return (rt.clock().uptimeNanos() - start) / 1000;
    }
    // A copy of the demo monitor with its own ID and UUID, for desks that need several externals
    // which can be told apart.
    static DisplaySpec external(uint32_t id, std::string uuid) {
        DisplaySpec s = demo::externalDisplay();
        s.displayID = id;
        s.uuid = std::move(uuid);
        return s;
    }

    runtime::TestRuntime rt;
    std::shared_ptr<SimulatedDisplays> displays;
    CDDCDisplay records[8] = {};
    int32_t count = 0;
};

TEST_F(CDDCTest, TheDemoDeskListsBothDisplaysAndOneEndpoint) {
    ASSERT_EQ(list(), 2);
    const CDDCDisplay& mac = records[0];
    EXPECT_EQ(mac.displayID, demo::builtInID);
    EXPECT_EQ(std::string(mac.uuid), kBuiltIn);
    EXPECT_STREQ(mac.productName, "Color LCD");
    EXPECT_STREQ(mac.manufacturer, "APP");
    EXPECT_STREQ(mac.edidUUID, "");
    EXPECT_TRUE(mac.isBuiltIn);
    EXPECT_FALSE(mac.hasDDCEndpoint) << "a built-in display never gets an endpoint";

    const CDDCDisplay& ext = records[1];
    EXPECT_EQ(std::string(ext.uuid), kExternal);
    EXPECT_STREQ(ext.productName, "Strandvik 27Q");
    EXPECT_STREQ(ext.alphaSerial, "H4ZR900123");
    // The first eight hex digits repeat the two numbers checked below: 0x4ECB is vendor 20171 and
    // 0x7432 is model 29746.
    EXPECT_STREQ(ext.edidUUID, "4ECB7432-0000-0000-1F21-0104B53C2278");
    EXPECT_EQ(ext.vendor, 20171u);
    EXPECT_EQ(ext.model, 29746u);
    EXPECT_EQ(ext.serial, 808531533u);
    EXPECT_FALSE(ext.isBuiltIn);
    EXPECT_TRUE(ext.hasDDCEndpoint);
    EXPECT_EQ(cddc_endpoint_count(), 1);
    EXPECT_EQ(cddc_endpoint_chip_address(kExternal.c_str()), 0x37);
    // Only the endpoint's I2C service is still held; every registry object was released.
    EXPECT_EQ(displays->liveHandles(), 1u);
    list();
    EXPECT_EQ(displays->liveHandles(), 1u) << "a new listing releases the old services";
}

TEST_F(CDDCTest, AReadIsTheDoubledRequestThenTheReplyAndTakes70ms) {
    list();
    auto monitor = displays->monitor(demo::externalID);
    // Clears the bus log so that the indices below start at the first request of this read.
    monitor->clearTransactions();
    uint16_t cur = 0, max = 0;
    int32_t io = -1;
    const uint64_t us =
        elapsedMicros([&] { EXPECT_EQ(cddc_read(kExternal.c_str(), 0x10, 0, 4, &cur, &max, &io), CDDC_OK); });
    EXPECT_EQ(cur, 70);
    EXPECT_EQ(max, 100);
    EXPECT_EQ(io, 0);
    // 10 ms before each of the two requests and 50 ms before the reply: 10 + 10 + 50 = 70 ms.
    EXPECT_EQ(us, 70000u);
    const auto log = monitor->transactions();
    ASSERT_EQ(log.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(log[i].kind, BusTransaction::Kind::write);
        EXPECT_EQ(log[i].chip, 0x37);
        EXPECT_EQ(log[i].dataAddress, 0x51);
        // The last byte is the XOR of 0x6E, the data address 0x51 and the bytes before it: 0x6E ^
        // 0x51 ^ 0x82 ^ 0x01 ^ 0x10 = 0xAC.
        EXPECT_EQ(log[i].bytes, (Bytes{0x82, 0x01, 0x10, 0xAC}));
    }
    EXPECT_EQ(log[1].atNanos - log[0].atNanos, 10'000'000u);
    EXPECT_EQ(log[2].kind, BusTransaction::Kind::read);
    // Bytes 6 and 7 carry the maximum, 0x0064 = 100, and bytes 8 and 9 the current value, 0x0046 =
    // 70. Byte 10 is the XOR of 0x50 and the ten bytes before it, here 0x86.
    EXPECT_EQ(log[2].bytes, (Bytes{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x46, 0x86, 0x00}));
}

TEST_F(CDDCTest, AWriteSendsSetVCPTwiceAndTheMonitorTakesIt) {
    list();
    auto monitor = displays->monitor(demo::externalID);
    monitor->clearTransactions();
    int32_t io = -1;
    const uint64_t us = elapsedMicros([&] { EXPECT_EQ(cddc_write(kExternal.c_str(), 0x10, 50, &io), CDDC_OK); });
    // Two sends with 10 ms before each. A write expects no reply, so the 50 ms read wait does not
    // occur.
    EXPECT_EQ(us, 20000u);
    const auto log = monitor->transactions();
    ASSERT_EQ(log.size(), 2u);
    // The value goes out high byte first, 0x00 0x32 for 50, and the checksum covers it: 0x6E ^
    // 0x51 ^ 0x84 ^ 0x03 ^ 0x10 ^ 0x00 ^ 0x32 = 0x9A.
    EXPECT_EQ(log[0].bytes, (Bytes{0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}));
    EXPECT_EQ(log[1].bytes, log[0].bytes);
    EXPECT_EQ(monitor->value(0x10), 50);
    EXPECT_EQ(monitor->requestsRefused(), 0);
}

TEST_F(CDDCTest, VCPF4IsAskedAndReadUnderDataAddress50) {
    list();
    auto monitor = displays->monitor(demo::externalID);
    monitor->clearTransactions();
    // cur starts at 9 because the expected reading is 0; an out value left alone would be noticed.
    uint16_t cur = 9, max = 0;
    EXPECT_EQ(cddc_read(kExternal.c_str(), 0xF4, 0, 1, &cur, &max, nullptr), CDDC_OK);
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(max, 1);
    for (const auto& t : monitor->transactions()) EXPECT_EQ(t.dataAddress, 0x50);
    // The data address is part of the checksum. Under 0x50 the last byte is 0x49; the same request
    // under 0x51 would end in 0x48.
    EXPECT_EQ(monitor->transactions()[0].bytes, (Bytes{0x82, 0x01, 0xF4, 0x49}));
}

// Each case allows four attempts. A full attempt takes 70 ms and each retry is preceded by 50 ms,
// so four fruitless attempts take 4 * 70 + 3 * 50 = 430 ms, and one bad reply followed by a good
// one takes 70 + 50 + 70 = 190 ms. An unsupported code is a valid answer and ends the loop after
// the first attempt.
TEST_F(CDDCTest, StatusesFromMonitorFaults) {
    const int32_t kErr = static_cast<int32_t>(0xE00002BC);
    struct Case {
        const char* name;
        MonitorFaults faults;
        uint8_t code;
        CDDCStatus status;
        int32_t io;
        uint64_t micros;
    };
    // Failed sends shorten an attempt. With every write failing, each attempt ends after its first
    // 10 ms. The vanishing monitor takes one request and fails the second at 20 ms; the three
    // retries then cost 50 + 10 ms each.
    const Case cases[] = {
        {"healthy", {}, 0x10, CDDC_OK, 0, 70000},
        {"unsupported code: at once", {}, 0x33, CDDC_UNSUPPORTED, 0, 70000},
        {"one bad checksum, then a good reply", {.badChecksumReplies = 1}, 0x10, CDDC_OK, 0, 190000},
        {"bad checksums throughout: no reply, not an I/O error",
         {.badChecksumReplies = 99},
         0x10,
         CDDC_NO_REPLY,
         0,
         430000},
        {"silent", {.silentReplies = 99}, 0x10, CDDC_NO_REPLY, 0, 430000},
        {"busy", {.busyReplies = 99}, 0x10, CDDC_NO_REPLY, 0, 430000},
        {"failing bus writes", {.failingWrites = 99}, 0x10, CDDC_IO_ERROR, kErr, 4 * 10000 + 3 * 50000},
        {"failing bus reads", {.failingReads = 99}, 0x10, CDDC_IO_ERROR, kErr, 430000},
        {"vanishes after the first request",
         {.vanishAfter = 1},
         0x10,
         CDDC_IO_ERROR,
         static_cast<int32_t>(0xE00002C0),
         20000 + 3 * 60000},
    };
    for (const auto& c : cases) {
        // A fresh desk for each case keeps the faults of one case out of the next. Listing comes
        // before setFaults, so the endpoint is found while the monitor is still healthy.
        install(demo::deskDisplays());
        list();
        displays->monitor(demo::externalID)->setFaults(c.faults);
        uint16_t cur = 0, max = 0;
        // Starts at -1, so an expected 0 proves that the call wrote the value.
        int32_t io = -1;
        CDDCStatus status = -1;
        const uint64_t us =
            elapsedMicros([&] { status = cddc_read(kExternal.c_str(), c.code, 0, 4, &cur, &max, &io); });
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(io, c.io) << c.name;
        EXPECT_EQ(us, c.micros) << c.name;
    }
}

// The wait passed to a read is remembered for later reads, and 0 means "use the remembered one".
// The monitor here needs 80 ms, so attempts that wait 50 ms find no reply while one that waits 90
// ms does.
TEST_F(CDDCTest, TheReadWaitLastsAndZeroKeepsIt) {
    auto desk = demo::deskDisplays();
    desk[1].quirk = "slow-reply"; // needs 80 ms
    install(desk);
    list();
    EXPECT_EQ(cddc_current_read_wait(), 50000u);
    uint16_t cur = 0, max = 0;
    EXPECT_EQ(cddc_read(kExternal.c_str(), 0x10, 0, 2, &cur, &max, nullptr), CDDC_NO_REPLY);
    EXPECT_EQ(cddc_read(kExternal.c_str(), 0x10, 90000, 1, &cur, &max, nullptr), CDDC_OK);
    EXPECT_EQ(cddc_current_read_wait(), 90000u);
    EXPECT_EQ(cddc_read(kExternal.c_str(), 0x10, 0, 1, &cur, &max, nullptr), CDDC_OK) << "0 keeps 90000";
    EXPECT_EQ(cddc_current_read_wait(), 90000u);
    // Run for its side effect: it sets the remembered wait back to 50 ms, on which the exact
    // timings of the other tests depend.
    cddc_read(kExternal.c_str(), 0x10, 50000, 1, &cur, &max, nullptr);
}

TEST_F(CDDCTest, DeniedWritesNeverReachTheBusEvenWithoutAnEndpoint) {
    list();
    auto monitor = displays->monitor(demo::externalID);
    monitor->clearTransactions();
    for (uint8_t code : {0x02, 0x04, 0x05, 0x06, 0x08, 0x0A, 0xB0, 0xC6, 0xC8, 0xC9, 0xCA, 0xD6, 0xDF}) {
        int32_t io = -1;
        EXPECT_EQ(cddc_write(kExternal.c_str(), code, 1, &io), CDDC_DENIED) << int(code);
        EXPECT_EQ(io, 0);
        // The code is checked before the endpoint is looked up, so an unknown display yields
        // CDDC_DENIED here and not CDDC_NO_ENDPOINT.
        EXPECT_EQ(cddc_write("no such display", code, 1, nullptr), CDDC_DENIED) << int(code);
    }
    EXPECT_TRUE(monitor->transactions().empty());
    uint16_t cur = 0, max = 0;
    EXPECT_EQ(cddc_read(kExternal.c_str(), 0xD6, 0, 1, &cur, &max, nullptr), CDDC_OK)
        << "reads of denied codes are sent";
}

TEST_F(CDDCTest, NoEndpointBeforeListingForBuiltInsAndUnknownUUIDs) {
    uint16_t cur = 0, max = 0;
    int32_t io = -1;
    // Holds in any test order because TearDown leaves the endpoint table empty.
    EXPECT_EQ(cddc_read(kExternal.c_str(), 0x10, 0, 1, &cur, &max, &io), CDDC_NO_ENDPOINT)
        << "before the first listing";
    list();
    EXPECT_EQ(cddc_read(kBuiltIn.c_str(), 0x10, 0, 1, &cur, &max, &io), CDDC_NO_ENDPOINT);
    EXPECT_EQ(cddc_write(kBuiltIn.c_str(), 0x10, 1, &io), CDDC_NO_ENDPOINT);
    // The first ten characters of a listed UUID must not match it.
    EXPECT_EQ(cddc_read(kExternal.substr(0, 10).c_str(), 0x10, 0, 1, &cur, &max, &io), CDDC_NO_ENDPOINT)
        << "UUIDs compare exactly";
    EXPECT_EQ(cddc_read(nullptr, 0x10, 0, 1, &cur, &max, &io), CDDC_NO_ENDPOINT);
}

TEST_F(CDDCTest, CapacityClampsTheRecordsAndTheEndpoints) {
    list();
    ASSERT_EQ(cddc_endpoint_count(), 1);
    // Capacity 0 or below returns 0 but still counts as a listing: the endpoint found by the call
    // above is gone afterwards.
    EXPECT_EQ(list(0), 0);
    EXPECT_EQ(cddc_endpoint_count(), 0) << "the table is rebuilt even when nothing is written";
    EXPECT_EQ(list(-5), 0);
    EXPECT_EQ(displays->liveHandles(), 0u) << "entries of displays beyond the capacity are released too";
    // The built-in display is listed first and takes the single slot.
    EXPECT_EQ(list(1), 1);
    EXPECT_EQ(cddc_endpoint_count(), 0) << "the external display was beyond the capacity";
    uint16_t cur = 0, max = 0;
    EXPECT_EQ(cddc_read(kExternal.c_str(), 0x10, 0, 1, &cur, &max, nullptr), CDDC_NO_ENDPOINT);
    EXPECT_EQ(list(100), 2);
}

TEST_F(CDDCTest, OnlyTheFirstEightOnlineDisplaysAreConsidered) {
    std::vector<DisplaySpec> desk{demo::builtInDisplay()};
    // Ten displays in all: the built-in one and EXT-0 to EXT-8. The first eight end with EXT-6,
    // which is why records[7] holds it and seven endpoints exist.
    for (uint32_t i = 0; i < 9; ++i) desk.push_back(external(10 + i, "EXT-" + std::to_string(i)));
    install(desk);
    EXPECT_EQ(list(), 8);
    EXPECT_STREQ(records[7].uuid, "EXT-6");
    EXPECT_EQ(cddc_endpoint_count(), 7);
    // Address 0 stands for "no endpoint".
    EXPECT_EQ(cddc_endpoint_chip_address("EXT-7"), 0);
}

// The faults fall into three groups. Without usable display information the record itself is lost;
// without a usable proxy or I2C service the record stays but has no endpoint; without product data
// just the name suffers.
TEST_F(CDDCTest, BrokenRegistriesLoseRecordsOrEndpoints) {
    struct Case {
        const char* name;
        std::function<void(DisplaySpec&)> edit;
        int32_t records;
        bool endpoint;
        // Null when the external display is expected to have no record at all, in which case there
        // is no records[1] to check.
        const char* productName;
    };
    // The name field takes 63 characters plus the terminator. A name of 64 is not cut short but
    // leaves the field empty, and a UUID that does not fit costs the display its endpoint. A
    // missing name gives "Unknown Display", whereas missing attributes give an empty string.
    const Case cases[] = {
        {"no information dictionary", [](DisplaySpec& s) { s.faults.noInfoDictionary = true; }, 1, false, nullptr},
        {"no UUID", [](DisplaySpec& s) { s.faults.noUUIDInInfo = true; }, 1, false, nullptr},
        {"no location", [](DisplaySpec& s) { s.faults.noLocationInInfo = true; }, 1, false, nullptr},
        {"a location that does not resolve", [](DisplaySpec& s) { s.faults.locationUnresolvable = true; }, 1, false,
         nullptr},
        {"unreadable registry ID", [](DisplaySpec& s) { s.faults.registryIDUnreadable = true; }, 2, false,
         "Strandvik 27Q"},
        {"no I2C service", [](DisplaySpec& s) { s.faults.avServiceFails = true; }, 2, false, "Strandvik 27Q"},
        {"a proxy without a location", [](DisplaySpec& s) { s.faults.proxyWithoutLocation = true; }, 2, false,
         "Strandvik 27Q"},
        {"no proxy at all", [](DisplaySpec& s) { s.link = Link::none; }, 2, false, "Strandvik 27Q"},
        {"an embedded proxy", [](DisplaySpec& s) { s.link = Link::embedded; }, 2, false, "Strandvik 27Q"},
        {"no product name", [](DisplaySpec& s) { s.productName.reset(); }, 2, true, "Unknown Display"},
        {"no display attributes", [](DisplaySpec& s) { s.hasDisplayAttributes = false; }, 2, true, ""},
        {"no product attributes", [](DisplaySpec& s) { s.hasProductAttributes = false; }, 2, true, ""},
        {"a product name too long for its field", [](DisplaySpec& s) { s.productName = std::string(64, 'x'); }, 2, true,
         ""},
        {"a product name that just fits", [](DisplaySpec& s) { s.productName = std::string(63, 'x'); }, 2, true,
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"a UUID too long for its field", [](DisplaySpec& s) { s.uuid = std::string(70, 'U'); }, 2, false,
         "Strandvik 27Q"},
    };
    for (const auto& c : cases) {
        auto desk = demo::deskDisplays();
        c.edit(desk[1]);
        install(desk);
        ASSERT_EQ(list(), c.records) << c.name;
        EXPECT_EQ(cddc_endpoint_count(), c.endpoint ? 1 : 0) << c.name;
        if (c.productName) {
            EXPECT_STREQ(records[1].productName, c.productName) << c.name;
            EXPECT_EQ(records[1].hasDDCEndpoint, c.endpoint) << c.name;
        } else {
            EXPECT_EQ(records[0].displayID, demo::builtInID) << c.name << ": the slot is not used up";
        }
        // One handle is the endpoint's I2C service. Without an endpoint the count must be 0, so
        // each early way out of the search has to release what it had obtained.
        EXPECT_EQ(displays->liveHandles(), c.endpoint ? 1u : 0u) << c.name << ": handles left over";
    }
}

// The chip address is chosen per endpoint when displays are listed, and later traffic has to use
// it: 0xB7 behind this converter, 0x37 for the directly linked monitor.
TEST_F(CDDCTest, ADisplayBehindAnMCDP29xxConverterAnswersAt0xB7) {
    auto desk = demo::deskDisplays();
    desk[1].link = Link::externalMCDP29xx;
    desk[1].quirk = "mcdp29xx-dock";
    install(desk);
    list();
    EXPECT_EQ(cddc_endpoint_chip_address(kExternal.c_str()), 0xB7);
    uint16_t cur = 0, max = 0;
    EXPECT_EQ(cddc_read(kExternal.c_str(), 0x12, 0, 1, &cur, &max, nullptr), CDDC_OK);
    EXPECT_EQ(cur, 75);
    for (const auto& t : displays->monitor(demo::externalID)->transactions()) EXPECT_EQ(t.chip, 0xB7);
}

// The endpoint table is a snapshot. After the unplug the old entry is still found and the bus
// reports the error; after the next listing the lookup itself fails. A monitor that returns is
// picked up by another listing.
TEST_F(CDDCTest, AnUnpluggedMonitorFailsUntilTheNextListingDropsIt) {
    list();
    displays->disconnect(demo::externalID);
    uint16_t cur = 0, max = 0;
    int32_t io = 0;
    EXPECT_EQ(cddc_read(kExternal.c_str(), 0x10, 0, 1, &cur, &max, &io), CDDC_IO_ERROR);
    EXPECT_EQ(io, static_cast<int32_t>(0xE00002C0));
    EXPECT_EQ(list(), 1);
    EXPECT_EQ(cddc_read(kExternal.c_str(), 0x10, 0, 1, &cur, &max, &io), CDDC_NO_ENDPOINT);
    displays->connect(demo::externalDisplay());
    EXPECT_EQ(list(), 2);
    EXPECT_EQ(cddc_read(kExternal.c_str(), 0x10, 0, 1, &cur, &max, &io), CDDC_OK);
}

} // namespace
