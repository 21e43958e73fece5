/*
 * Drives simulated displays through their C++ object, the JSON form of their specs and the C
 * functions that list displays, walk the registry and use the bus. Most tests make a desk with
 * demo::makeDesk, act on it, and compare what callbacks, observers and emittedLight report. The
 * ds_ functions take no desk: they answer from the one installDisplays put in place last, so a
 * test that installs one puts nullptr back at its end. Power notices wait in a queue until the
 * TestRuntime runs it.
 */
#include "Platform/Displays/SimulatedDisplays.h"

#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/DisplayServiceC.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::displays;

struct Recorded {
    std::vector<std::pair<uint32_t, uint32_t>> calls;
};

void record(uint32_t display, uint32_t flags, void* context) {
    static_cast<Recorded*>(context)->calls.emplace_back(display, flags);
}

TEST(SimulatedDisplays, TheDemoDeskDecodesFromItsJSON) {
    auto desk = demo::deskDisplays();
    ASSERT_EQ(desk.size(), 2u);
    EXPECT_TRUE(desk[0].builtIn);
    EXPECT_EQ(desk[1].quirk, "strandvik-27q");
    EXPECT_EQ(decodeDisplaySpec(encodeDisplaySpec(desk[1])).value(), desk[1]);
    EXPECT_FALSE(decodeDesk(R"({"displays": [{"uuid": "x"}]})")) << "displayID is required";
    EXPECT_FALSE(decodeDesk(R"({"displays": [{"displayID": 1, "uuid": "x", "link": "usb"}]})"));
}

TEST(SimulatedDisplays, ConnectAndDisconnectCallBackBeginThenWhatHappened) {
    runtime::TestRuntime rt;
    auto displays = demo::makeDesk();
    Recorded r;
    displays->registerReconfigurationCallback(&record, &r);
    // The same function and context registered again count once; otherwise each change below would
    // be recorded twice.
    displays->registerReconfigurationCallback(&record, &r);
    EXPECT_EQ(displays->callbackCount(), 1u);
    displays->disconnect(demo::externalID);
    displays->connect(demo::externalDisplay());
    // Each change makes two calls: the begin flag alone, then flags that say what happened.
    EXPECT_EQ(r.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{2, change::beginConfiguration},
                                                                   {2, change::removed | change::disabled},
                                                                   {2, change::beginConfiguration},
                                                                   {2, change::added | change::enabled}}));
    EXPECT_FALSE(displays->disconnect(99));
    displays->removeReconfigurationCallback(&record, &r);
    displays->reconfigure(1, change::moved);
    // Still four: neither the disconnect of unknown display 99 nor the change after the removal
    // added a call.
    EXPECT_EQ(r.calls.size(), 4u);
}

TEST(SimulatedDisplays, PowerNoticesArriveOnTheMainQueueWhileSubscribed) {
    runtime::TestRuntime rt;
    auto displays = demo::makeDesk();
    std::vector<std::string> heard;
    auto sleep = displays->addPowerObserver(PowerEvent::willSleep, [&] { heard.push_back("sleep"); });
    auto wake = displays->addPowerObserver(PowerEvent::didWake, [&] { heard.push_back("wake"); });
    displays->systemWillSleep();
    EXPECT_TRUE(heard.empty());
    rt.runUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string>{"sleep"});
    EXPECT_EQ(displays->emittedLight(demo::externalID), LinearRGB{}) << "dark while asleep";
    displays->systemDidWake();
    // The wake notice is already queued here, yet dropping the subscription before the queue runs
    // still keeps it from being heard.
    wake.reset();
    rt.runUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string>{"sleep"}) << "a dropped subscription hears nothing more";
    EXPECT_EQ(displays->powerObserverCount(), 1u);
}

TEST(SimulatedDisplays, OverlaysDecideWhatTheScreensEmit) {
    runtime::TestRuntime rt;
    auto displays = demo::makeDesk();
    displays->setOverlay(demo::builtInID, EncodedRGB::gray(1.0));
    displays->setOverlay(demo::externalID, EncodedRGB::gray(0.0));
    EXPECT_NEAR(displays->emittedLight(demo::builtInID)->g, 0.45, 1e-12);
    EXPECT_EQ(displays->emittedLight(demo::externalID), LinearRGB{});
    displays->setOverlay(demo::externalID, EncodedRGB::gray(1.0));
    const auto ext = *displays->emittedLight(demo::externalID);
    EXPECT_GT(ext.b, ext.g) << "the demo monitor runs blue";
    // An unknown display gives no value at all, which differs from the black of a sleeping or
    // covered one.
    EXPECT_FALSE(displays->emittedLight(42));
    const auto screens = displays->screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1].overlay, EncodedRGB::gray(1.0));
}

TEST(SimulatedDisplays, TheCEntryPointsWalkTheRegistry) {
    runtime::TestRuntime rt;
    auto displays = demo::makeDesk();
    installDisplays(displays);
    uint32_t ids[8];
    uint32_t n = 0;
    EXPECT_EQ(ds_get_online_display_list(8, ids, &n), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ds_get_online_display_list(1, ids, &n), 0);
    // The count is the number of IDs written, here limited by the room for one, not the number
    // online.
    EXPECT_EQ(n, 1u);

    ds_object info = ds_display_create_info_dictionary(demo::externalID);
    ds_object location = ds_dictionary_copy_value(info, "IODisplayLocation");
    char path[128];
    ASSERT_TRUE(ds_value_copy_string(location, path, sizeof path));
    EXPECT_STREQ(path, "IOService:/dispext0");
    // The path has 19 characters and a terminator, so four bytes cannot hold it.
    char tiny[4];
    EXPECT_FALSE(ds_value_copy_string(location, tiny, sizeof tiny)) << "a text that does not fit is not copied";

    ds_object root = ds_registry_get_root_entry();
    ds_object it = ds_registry_create_iterator(root, 1);
    std::vector<std::string> names;
    // The caller owns each entry the iterator returns, so the loop's step releases it before the
    // next is assigned.
    for (ds_object e; (e = ds_iterator_next(it)) != 0; ds_release(e)) {
        // The call is given no buffer size, so the array itself must have room for the longest
        // name.
        char name[128];
        ds_registry_entry_get_name(e, name);
        names.push_back(name);
    }
    // Both displays use the same service names; only the place after disp0 or dispext0 tells whose
    // service it is.
    EXPECT_EQ(names,
              (std::vector<std::string>{"disp0", "AppleCLCD2", "dcpav-service-epic", "DCPAVServiceProxy", "dispext0",
                                        "IOMobileFramebufferExternal", "dcpav-service-epic", "DCPAVServiceProxy"}));
    for (ds_object o : {info, location, root, it}) ds_release(o);
    // Zero proves that every handle was given back, the root entry's and the iterator's included.
    EXPECT_EQ(displays->liveHandles(), 0u);
    installDisplays(nullptr);
    EXPECT_EQ(ds_get_online_display_list(8, ids, &n), 0);
    EXPECT_EQ(n, 0u) << "no world installed: no displays";
    EXPECT_NE(ds_av_service_write_i2c(1, 0x37, 0x51, nullptr, 0), 0);
}

TEST(SimulatedDisplays, BusWaitsMoveAManualClock) {
    runtime::TestRuntime rt;
    const uint64_t before = rt.clock().uptimeNanos();
    ds_wait_microseconds(50000);
    // 50,000 microseconds are 50,000,000 nanoseconds, and the test clock moves by exactly that.
    EXPECT_EQ(rt.clock().uptimeNanos() - before, 50'000'000u);
}

TEST(SimulatedDisplays, EveryQuirkKeyIsDistinctAndUnknownKeysArePlain) {
    std::set<std::string_view> keys;
    for (const auto& q : deviceQuirks()) EXPECT_TRUE(keys.insert(q.key).second) << q.key;
    // A key missing from the table falls back to the plain quirk, so the lookup has a result even
    // then.
    EXPECT_EQ(deviceQuirk("no such monitor").key, "plain");
    EXPECT_EQ(deviceQuirk("").key, "plain");
}

} // namespace

TEST(SimulatedDisplays, EachDisplayReportsItsPixelSize) {
    runtime::TestRuntime rt;
    auto displays = demo::makeDesk();
    installDisplays(displays);
    EXPECT_EQ(ds_display_pixels_wide(demo::builtInID), 3024u);
    EXPECT_EQ(ds_display_pixels_high(demo::builtInID), 1964u);
    EXPECT_EQ(ds_display_pixels_wide(demo::externalID), 2560u);
    EXPECT_EQ(ds_display_pixels_high(demo::externalID), 1440u);
    displays->disconnect(demo::externalID);
    EXPECT_EQ(ds_display_pixels_wide(demo::externalID), 0u) << "not online";
    // The same display ID comes back with another size, which shows that the size follows the spec
    // last connected.
    auto spec = demo::externalDisplay();
    spec.pixelWidth = 5120;
    spec.pixelHeight = 1440;
    displays->connect(spec);
    EXPECT_EQ(ds_display_pixels_wide(demo::externalID), 5120u);
    installDisplays(nullptr);
    EXPECT_EQ(ds_display_pixels_high(demo::builtInID), 0u) << "no world installed";
}
