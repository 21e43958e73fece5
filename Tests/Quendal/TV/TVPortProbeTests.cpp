// The adb-port probe in virtual time, against the simulated TV on loopback.

#include <gtest/gtest.h>

#include <chrono>

#include "Platform/Network/LANNames.h"
#include "Platform/Network/SimulatedTV.h"
#include "Platform/Network/TCPConnection.h"
#include "Quendal/TV/TVPortProbe.h"
#include "Runtime/TestRuntime.h"

using namespace std::chrono_literals;
using platform::network::TCPConnection;
using quendalkit::TVAddress;

namespace {

// Runs one probe at a time on a test runtime whose clock moves only when a test advances it. A
// test calls ask, lets the runtime run, then reads the result; the completion callback writes into
// this object, so the desk must stay in place while a probe is pending.
struct ProbeDesk {
    runtime::TestRuntime rt;
    tv::TVPortProbe probe;
    explicit ProbeDesk(std::shared_ptr<const platform::network::LANNames> lan = nullptr) : probe(std::move(lan)) {}
    // Empty while the probe is pending; once it ends, holds either its bool or the exception it
    // threw.
    std::optional<std::expected<bool, std::exception_ptr>> answer;
    runtime::TaskHandle handle;

    // The host must parse as a TVAddress, since the result is dereferenced unchecked. Clearing the
    // old answer keeps a second ask from passing on the first one's result.
    void ask(const std::string& host) {
        answer.reset();
        handle =
            runtime::spawn(rt.main(), probe.isOpen(*TVAddress::parse(host)), [this](auto r) { answer = std::move(r); });
    }
    // Gives nullopt both for a pending probe and for one that threw, so comparing with false also
    // proves that the probe ended without an exception. Tests that mean "still pending" look at
    // answer itself.
    std::optional<bool> answered() const {
        if (!answer) return std::nullopt;
        return answer->has_value() ? std::optional<bool>(**answer) : std::nullopt;
    }
};

TEST(TVPortProbe, AListeningTVAnswersAtOnceAndAClosedPortAtTheDeadline) {
    ProbeDesk desk;
    auto tv = platform::network::SimulatedTV::start("Den TV");
    ASSERT_TRUE(tv);
    desk.ask(tv->address());
    desk.rt.runUntilIdle();
    EXPECT_EQ(desk.answered(), true);

    tv->setDebugging(false); // the port closes: refused, so the connection waits
    desk.ask(tv->address());
    desk.rt.runUntilIdle();
    EXPECT_FALSE(desk.answer);
    // 1900 ms plus the 100 ms below brackets the deadline: still pending just before 2 s, false at
    // 2 s.
    desk.rt.advance(1900ms);
    EXPECT_FALSE(desk.answer);
    desk.rt.advance(100ms);
    EXPECT_EQ(desk.answered(), false);
}

TEST(TVPortProbe, AnAddressBeyondLoopbackIsNeverDialled) {
    ProbeDesk desk;
    // The count is shared by the whole process, so only its difference matters.
    const auto before = TCPConnection::dialled();
    for (const char* host : {"192.0.2.10", "2001:db8::5", "living-room.local"}) {
        SCOPED_TRACE(host);
        desk.ask(host);
        // The clock is not advanced, so these hosts must get false at once, not by waiting out the
        // deadline.
        desk.rt.runUntilIdle();
        EXPECT_EQ(desk.answered(), false);
    }
    EXPECT_EQ(TCPConnection::dialled(), before);
}

// On the simulated LAN a TV answers to its name and LAN addresses, dialled at the loopback
// address the LAN's table gives them; what the table does not map is still never dialled.
TEST(TVPortProbe, TheLANsNamesAndAddressesAreDialledWhereTheTableSaysAndNothingElse) {
    auto tv = platform::network::SimulatedTV::start("Den TV", "192.168.1.37");
    ASSERT_TRUE(tv);
    EXPECT_EQ(tv->state().hostName, "den-tv.local");
    using platform::network::LANNames;
    ProbeDesk desk(std::make_shared<const LANNames>(
        std::vector<LANNames::Host>{{tv->address(), {tv->state().hostName, tv->state().lanAddress, "fe80::1c"}}}));
    // The open cases also cover letter case, a trailing dot and a zone suffix: "fe80::1c%en0" has
    // to match the table's "fe80::1c".
    const struct {
        const char* host;
        bool open;
    } cases[] = {
        {"den-tv.local", true},  {"Den-TV.Local.", true}, {"192.168.1.37", true}, {"fe80::1c%en0", true},
        {"192.168.1.38", false}, {"192.0.2.10", false},   {"2001:db8::5", false}, {"living-room.local", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const auto before = TCPConnection::dialled();
        desk.ask(c.host);
        desk.rt.runUntilIdle();
        EXPECT_EQ(desk.answered(), c.open);
        // An open host costs exactly one dial, an unmapped one none.
        EXPECT_EQ(TCPConnection::dialled(), before + (c.open ? 1 : 0));
    }
}

TEST(TVPortProbe, ACancelledProbeAnswersFalseAtTheNextTurn) {
    ProbeDesk desk;
    auto tv = platform::network::SimulatedTV::start("Den TV");
    ASSERT_TRUE(tv);
    tv->setDebugging(false);
    desk.ask(tv->address());
    desk.rt.runUntilIdle();
    // The probe must still be waiting here, or the cancel would have nothing to end.
    ASSERT_FALSE(desk.answer);
    desk.handle.cancel();
    desk.rt.runUntilIdle();
    EXPECT_EQ(desk.answered(), false);
    // The deadline was ended with it: nothing more is due.
    desk.rt.advance(3s);
    EXPECT_EQ(desk.rt.pendingCount(), 0u);
}

} // namespace
