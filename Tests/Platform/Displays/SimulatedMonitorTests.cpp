/*
 * Talks DDC/CI to a simulated monitor as a host does: request() frames a payload, and Bus writes
 * it to chip 0x37 and reads a twelve-byte reply. A reply is ready only after a delay, so Bus::get
 * moves the manual clock between write and read, while the effect of a set is read directly with
 * value(). On that base the tests check the reply bytes, the requests that are refused, the quirks
 * that alter a set and the faults that spoil an exchange. The last test turns brightness and gains
 * into emitted light.
 */
#include "Platform/Displays/SimulatedMonitor.h"

#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::displays;
using Bytes = std::vector<uint8_t>;

// The first byte holds the payload length with the top bit set, and the last is the XOR of 0x6E,
// the address and all bytes before it. For {0x01, 0x10} at 0x51 the result is 82 01 10 AC.
Bytes request(uint8_t address, Bytes payload) {
    Bytes b{static_cast<uint8_t>(0x80 | payload.size())};
    b.insert(b.end(), payload.begin(), payload.end());
    uint8_t sum = 0x6E ^ address;
    for (auto x : b) sum ^= x;
    b.push_back(sum);
    return b;
}

struct Bus {
    SimulatedMonitor& m;
    runtime::TestRuntime& rt;
    int32_t send(Bytes b, uint8_t address = 0x51, uint8_t chip = 0x37) {
        return m.i2cWrite(chip, address, b.data(), static_cast<uint32_t>(b.size()));
    }
    Bytes get(uint8_t code, uint32_t waitMicros = 50000, uint8_t address = 0x51) {
        send(request(address, {0x01, code}), address);
        rt.manualClock().advance(std::chrono::microseconds(waitMicros));
        // The 0xEE filler makes bytes that the read leaves alone stand out from real zeros.
        Bytes reply(12, 0xEE);
        m.i2cRead(0x37, address, reply.data(), 12);
        return reply;
    }
    void set(uint8_t code, uint16_t value) { send(request(0x51, {0x03, code, uint8_t(value >> 8), uint8_t(value)})); }
};

std::vector<VCPFeature> features() {
    return {{0x10, 70, 100},  {0x14, 2, 5},    {0x16, 100, 100},           {0x18, 100, 100},
            {0x1A, 100, 100}, {0x87, 48, 100}, {0xC9, 258, 65535, 0, true}};
}

TEST(SimulatedMonitor, AnswersGetVCPWithAChecksummedReplyAfterItsDelay) {
    runtime::TestRuntime rt;
    SimulatedMonitor m(features(), deviceQuirk("plain"), 0x37);
    Bus bus{m, rt};
    // After the result byte 0x00 and the code come the maximum 0x0064 (100) and the current value
    // 0x0046 (70). The checksum 0x86 is the XOR of 0x50 and the ten bytes before it.
    EXPECT_EQ(bus.get(0x10), (Bytes{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x46, 0x86, 0x00}));
    EXPECT_EQ(bus.get(0x10, 39000), (Bytes{0x6E, 0x80, 0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
        << "too early: the null message";
    EXPECT_EQ(bus.get(0x33), (Bytes{0x6E, 0x88, 0x02, 0x01, 0x33, 0, 0, 0, 0, 0, 0x86, 0x00})) << "unsupported code";
}

TEST(SimulatedMonitor, DropsRequestsWithABadLengthOrChecksumOrAddress) {
    runtime::TestRuntime rt;
    SimulatedMonitor m(features(), deviceQuirk("plain"), 0x37);
    Bus bus{m, rt};
    Bytes bad = request(0x51, {0x03, 0x10, 0x00, 0x10});
    bad.back() ^= 1;
    bus.send(bad);
    bus.send(request(0x51, {0x03, 0x10, 0x00})); // length byte says 3 but the opcode wants 4
    // Without its last byte the request has no checksum, though its length byte still announces
    // four payload bytes.
    Bytes shortened = request(0x51, {0x03, 0x10, 0x00, 0x10});
    shortened.pop_back();
    bus.send(shortened);
    bus.send(request(0x50, {0x03, 0x10, 0x00, 0x10}), 0x51); // checksummed for another sub-address
    EXPECT_EQ(m.value(0x10), 70);
    EXPECT_EQ(m.requestsRefused(), 4);
    EXPECT_EQ(bus.send(request(0x51, {0x01, 0x10}), 0x51, 0x38), static_cast<int32_t>(0xE00002BC))
        << "wrong chip: no ack";
}

TEST(SimulatedMonitor, SetVCPFollowsTheQuirks) {
    runtime::TestRuntime rt;
    struct Case {
        const char* name;
        const char* quirk;
        uint8_t code;
        uint16_t value;
        std::vector<std::pair<uint8_t, uint16_t>> expected;
    };
    // Value 150 shows two policies: the plain monitor clamps it to 100, while strandvik-27q
    // ignores it and stays at 70.
    const Case cases[] = {
        {"plain: a value", "plain", 0x10, 40, {{0x10, 40}}},
        {"plain: clamped above the maximum", "plain", 0x10, 150, {{0x10, 100}}},
        {"plain: read-only code", "plain", 0xC9, 1, {{0xC9, 258}}},
        {"plain: a gain leaves the tone alone", "plain", 0x16, 80, {{0x16, 80}, {0x14, 2}}},
        {"stepped sharpness", "strandvik-27q", 0x87, 60, {{0x87, 56}}},
        {"above the maximum is dropped", "strandvik-27q", 0x10, 150, {{0x10, 70}}},
        {"a gain selects the custom tone", "strandvik-27q", 0x16, 80, {{0x16, 80}, {0x14, 5}}},
        {"a tone sets the gains", "strandvik-27q", 0x14, 4, {{0x14, 4}, {0x16, 100}, {0x18, 86}, {0x1A, 70}}},
        {"locked gains", "gain-lock", 0x18, 10, {{0x18, 100}}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh monitor, because a set can also change the tone or the gains.
        SimulatedMonitor m(features(), deviceQuirk(c.quirk), 0x37);
        Bus bus{m, rt};
        bus.set(c.code, c.value);
        for (const auto& [code, v] : c.expected) EXPECT_EQ(m.value(code), v) << c.name << " code " << int(code);
    }
    SimulatedMonitor m(features(), deviceQuirk("strandvik-27q"), 0x37);
    Bus bus{m, rt};
    const Bytes reply = bus.get(0x14);
    // Byte 7 is the low byte of the maximum. The feature table says 5, and a gain change does move
    // the tone to 5, beyond the 4 reported here.
    EXPECT_EQ(reply[7], 4) << "reports 4 as the colour preset's maximum";
}

TEST(SimulatedMonitor, FaultsAreConsumedOneReplyAtATime) {
    runtime::TestRuntime rt;
    SimulatedMonitor m(features(), deviceQuirk("plain"), 0x37);
    Bus bus{m, rt};
    m.setFaults({.badChecksumReplies = 1, .busyReplies = 0});
    Bytes first = bus.get(0x10);
    // Byte 10 is the checksum, 0x86 in a good reply for this code and value.
    EXPECT_NE(first[10], 0x86);
    EXPECT_EQ(bus.get(0x10)[10], 0x86);

    m.setFaults({.silentReplies = 1});
    EXPECT_EQ(bus.get(0x10), Bytes(12, 0));
    m.setFaults({.ignoreWrites = true});
    bus.set(0x10, 10);
    EXPECT_EQ(m.value(0x10), 70);
    // The ignored set still counts as taken; only its effect is missing.
    EXPECT_EQ(m.setRequestsTaken(), 1);

    // One more write succeeds, then the next fails and the monitor is gone.
    m.setFaults({.vanishAfter = 1});
    EXPECT_EQ(bus.send(request(0x51, {0x01, 0x10})), 0);
    EXPECT_EQ(bus.send(request(0x51, {0x01, 0x10})), static_cast<int32_t>(0xE00002C0));
    EXPECT_FALSE(m.present());
}

TEST(SimulatedMonitor, EmitsLightFromBrightnessAndGains) {
    runtime::TestRuntime rt;
    PanelSpec panel{.peak = 1.0, .floor = 0.0};
    SimulatedMonitor m(features(), deviceQuirk("plain"), 0x37, panel);
    const LinearRGB white = m.emission(EncodedRGB::gray(1.0));
    // With peak 1 and floor 0, brightness 70 of 100 gives 0.7 for white.
    EXPECT_NEAR(white.g, 0.7, 1e-12);
    m.osdSet(0x16, 50);
    // Red gain 50 of 100 passes through a power of 2.2: 0.5 becomes about 0.218, and times 0.7
    // about 0.152.
    EXPECT_NEAR(m.emission(EncodedRGB::gray(1.0)).r, 0.7 * std::pow(0.5, 2.2), 1e-12);
    EXPECT_NEAR(m.emission(EncodedRGB::gray(0.5)).g, 0.7 * srgbToLinear(0.5), 1e-12);
    m.setAsleep(true);
    EXPECT_EQ(m.emission(EncodedRGB::gray(1.0)), LinearRGB{});
}

} // namespace
