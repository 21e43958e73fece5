// Messages, reply checks and the retry loop, over a scripted link: no platform service involved.

#include "CDDC/CDDCTiming.h"
#include "CDDC/CDDCWire.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each request ends in a checksum over 0x6E, the data address and the preceding bytes. For the
// write of 0x1234 to 0x16 that is 0x6E ^ 0x51 ^ 0x84 ^ 0x03 ^ 0x16 ^ 0x12 ^ 0x34 = 0x88.
TEST(CDDCWire, RequestsAreByteExact) {
    struct Case {
        const char* name;
        Bytes bytes;
        Bytes expected;
        uint8_t address;
    };
    // Both buffers are reused, so each case copies its bytes before the next prepare call
    // overwrites them.
    uint8_t r[4], w[6];
    std::vector<Case> cases;
    cddc_prepare_read(0x10, r);
    cases.push_back({"read brightness", Bytes(r, r + 4), {0x82, 0x01, 0x10, 0xAC}, cddc_data_address(0x10)});
    cddc_prepare_read(0xF4, r);
    cases.push_back({"read 0xF4 under 0x50", Bytes(r, r + 4), {0x82, 0x01, 0xF4, 0x49}, cddc_data_address(0xF4)});
    cddc_prepare_read(0xBC, r);
    // Code 0xBC cancels the XOR of everything before it, which makes the checksum 0. It must still
    // be sent as the fourth byte.
    cases.push_back({"checksum 0 is still sent", Bytes(r, r + 4), {0x82, 0x01, 0xBC, 0x00}, cddc_data_address(0xBC)});
    cddc_prepare_write(0x10, 50, w);
    cases.push_back(
        {"write 50 to brightness", Bytes(w, w + 6), {0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}, cddc_data_address(0x10)});
    cddc_prepare_write(0x16, 0x1234, w);
    cases.push_back(
        {"high byte first", Bytes(w, w + 6), {0x84, 0x03, 0x16, 0x12, 0x34, 0x88}, cddc_data_address(0x16)});
    for (const auto& c : cases) {
        EXPECT_EQ(c.bytes, c.expected) << c.name;
        // A receiver that XORs the display address, the sub-address and every byte gets 0.
        uint8_t sum = 0x6E ^ c.address;
        for (auto b : c.bytes) sum ^= b;
        EXPECT_EQ(sum, 0) << c.name;
    }
    // Neighbouring codes pin the exception down: 0xF4 uses 0x50, while 0xF3 keeps the usual 0x51.
    EXPECT_EQ(cddc_data_address(0xF4), 0x50);
    EXPECT_EQ(cddc_data_address(0xF3), 0x51);
}

TEST(CDDCWire, RepliesAreCheckedInOrder) {
    const Bytes good{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2, 0x00};
    uint16_t cur = 0, max = 0;
    ASSERT_EQ(cddc_check_reply(good.data(), 0x10, &cur, &max), CDDC_REPLY_VALID);
    EXPECT_EQ(cur, 50);
    EXPECT_EQ(max, 100);

    // Returns the good reply with one byte changed. With fixChecksum the checksum is made to match
    // again, so a rejection must come from the changed byte itself; without it the checksum is
    // what fails.
    auto with = [&](size_t at, uint8_t v, bool fixChecksum) {
        Bytes b = good;
        b[at] = v;
        if (fixChecksum) {
            // Replies are summed from 0x50, not from the 0x6E and data address used for requests.
            // Bytes 0 to 9 enter the sum; for the unchanged reply the result is 0xF2.
            uint8_t s = 0x50;
            for (int i = 0; i < 10; ++i) s ^= b[i];
            b[10] = s;
        }
        return b;
    };
    struct Case {
        const char* name;
        Bytes reply;
        uint8_t code;
        int expected;
    };
    // An unsupported result counts only in a reply that passes the checksum; with a bad one the
    // same byte gives CDDC_REPLY_INVALID and so allows a retry. The "wrong code" case is a sound
    // reply to a different question.
    const Case cases[] = {
        {"unsupported code", with(3, 0x01, true), 0x10, CDDC_REPLY_UNSUPPORTED},
        {"other result byte", with(3, 0x02, true), 0x10, CDDC_REPLY_INVALID},
        {"wrong checksum", with(10, 0xF3, false), 0x10, CDDC_REPLY_INVALID},
        {"wrong code", good, 0x12, CDDC_REPLY_INVALID},
        {"wrong opcode", with(2, 0x03, true), 0x10, CDDC_REPLY_INVALID},
        {"wrong source", with(0, 0x6F, true), 0x10, CDDC_REPLY_INVALID},
        {"wrong length", with(1, 0x80, true), 0x10, CDDC_REPLY_INVALID},
        {"unsupported with a bad checksum", with(3, 0x01, false), 0x10, CDDC_REPLY_INVALID},
        {"byte 11 is not examined", with(11, 0xAA, false), 0x10, CDDC_REPLY_VALID},
        {"byte 5 is not examined", with(5, 0x01, true), 0x10, CDDC_REPLY_VALID},
    };
    // Null out pointers are passed even for the replies that are valid, so the check has to accept
    // them.
    for (const auto& c : cases)
        EXPECT_EQ(cddc_check_reply(c.reply.data(), c.code, nullptr, nullptr), c.expected) << c.name;
}

TEST(CDDCWire, DeniedCodes) {
    const std::vector<int> denied{0x02, 0x04, 0x05, 0x06, 0x08, 0x0A, 0xB0, 0xC6, 0xC8, 0xC9, 0xCA, 0xD6, 0xDF};
    int count = 0;
    // The counter is an int because a uint8_t would wrap to 0 after 255 and the loop would not
    // end.
    for (int code = 0; code < 256; ++code) {
        const bool expected = std::find(denied.begin(), denied.end(), code) != denied.end();
        EXPECT_EQ(cddc_is_write_denied(static_cast<uint8_t>(code)) != 0, expected) << code;
        // Adds up the return values themselves, so the total of 13 also requires denied codes to
        // return 1 and not just something nonzero.
        count += cddc_is_write_denied(static_cast<uint8_t>(code));
    }
    EXPECT_EQ(count, 13);
}

// A link that answers from a script and writes down what happened.
struct ScriptedLink {
    struct Step {
        int32_t sendResult = 0;    // for each send
        int32_t receiveResult = 0; // for the receive
        Bytes reply;               // what the receive fills in
    };
    std::deque<int32_t> sends; // results of successive sends (0 when empty)
    // Result and bytes of successive receives. Once the script is empty a receive reports success
    // but leaves the buffer untouched, which the tests expect to be treated as an invalid reply.
    std::deque<std::pair<int32_t, Bytes>> receives;
    std::vector<std::string> events;
    uint64_t waited = 0;

    // The callbacks capture nothing and find their script through the context pointer, so the
    // ScriptedLink must stay in place for as long as the returned link is used.
    CDDCLink link() {
        return CDDCLink{this,
                        [](void* c, uint8_t a, const uint8_t* b, uint32_t n) {
                            auto* s = static_cast<ScriptedLink*>(c);
                            char buf[64];
                            std::snprintf(buf, sizeof buf, "send %02X:%u", a, n);
                            s->events.push_back(buf);
                            (void)b;
                            // Written as int32_t{0} because the return type is deduced and both
                            // returns must have the same type.
                            if (s->sends.empty()) return int32_t{0};
                            int32_t r = s->sends.front();
                            s->sends.pop_front();
                            return r;
                        },
                        [](void* c, uint8_t a, uint8_t* buf, uint32_t n) {
                            auto* s = static_cast<ScriptedLink*>(c);
                            char text[64];
                            std::snprintf(text, sizeof text, "recv %02X:%u", a, n);
                            s->events.push_back(text);
                            if (s->receives.empty()) return int32_t{0};
                            // Copies the front element; a reference would dangle after the
                            // pop_front() that follows.
                            auto [r, bytes] = s->receives.front();
                            s->receives.pop_front();
                            // Bounded by both lengths: a script longer than the buffer is cut off,
                            // and a shorter one leaves the remaining bytes as they were.
                            for (size_t i = 0; i < bytes.size() && i < n; ++i) buf[i] = bytes[i];
                            return r;
                        },
                        [](void* c, uint32_t us) {
                            auto* s = static_cast<ScriptedLink*>(c);
                            s->events.push_back("wait " + std::to_string(us));
                            // No real time passes; waits are just added up, so the tests can
                            // compare exact totals.
                            s->waited += us;
                        }};
    }
};

const Bytes kBrightness50{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2, 0x00};
// The result byte is 1 and the checksum is correct, 0xA5, so this is a genuine "unsupported"
// answer and not a damaged reply.
const Bytes kUnsupported10{0x6E, 0x88, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA5, 0x00};
const Bytes kGarbage{0x6E, 0x80, 0xBE};

TEST(CDDCWire, AValidReplyOnTheFirstAttempt) {
    ScriptedLink s;
    s.receives.push_back({0, kBrightness50});
    auto link = s.link();
    uint16_t cur = 0, max = 0;
    int32_t io = -1;
    EXPECT_EQ(cddc_exchange_read(&link, 0x10, 40000, 4, &cur, &max, &io), CDDC_OK);
    EXPECT_EQ(cur, 50);
    EXPECT_EQ(max, 100);
    EXPECT_EQ(io, 0);
    // The order matters as much as the calls: a wait precedes each send, including the first, and
    // the caller's 40000 microseconds lie between the second send and the receive.
    EXPECT_EQ(s.events, (std::vector<std::string>{"wait 10000", "send 51:4", "wait 10000", "send 51:4", "wait 40000",
                                                  "recv 51:12"}));
}

// The last attempt decides the status. Garbage followed by a bus error ends as CDDC_IO_ERROR,
// while a bus error followed by garbage ends as CDDC_NO_REPLY with an I/O result of 0.
TEST(CDDCWire, AttemptsAndTheirEndings) {
    struct Case {
        const char* name;
        int32_t attempts;
        std::deque<int32_t> sends;
        std::deque<std::pair<int32_t, Bytes>> receives;
        CDDCStatus status;
        int32_t ioError;
        uint64_t waited; // microseconds
        size_t sendCount;
    };
    const int32_t kErr = static_cast<int32_t>(0xE00002BC);
    // An attempt takes up to two entries from sends, so {0, 0, kErr} fails the first send of the
    // second attempt. Its time is 70000 for the garbage attempt, 50000 before the retry and 10000
    // before the failing send, with three sends in all.
    const Case cases[] = {
        {"never valid: every attempt, then no reply", 4, {}, {}, CDDC_NO_REPLY, 0, 4 * 70000 + 3 * 50000, 8},
        {"unsupported ends at once", 4, {}, {{0, kUnsupported10}}, CDDC_UNSUPPORTED, 0, 70000, 2},
        {"0 attempts make one, without a retry wait", 0, {}, {}, CDDC_NO_REPLY, 0, 70000, 2},
        {"-3 attempts make one", -3, {}, {}, CDDC_NO_REPLY, 0, 70000, 2},
        {"a failed first send skips the second and the receive", 1, {kErr}, {}, CDDC_IO_ERROR, kErr, 10000, 1},
        {"a failed second send", 1, {0, kErr}, {}, CDDC_IO_ERROR, kErr, 20000, 2},
        {"a failed receive", 1, {}, {{kErr, {}}}, CDDC_IO_ERROR, kErr, 70000, 2},
        {"an I/O error, then garbage: no reply",
         2,
         {kErr},
         {{0, kGarbage}},
         CDDC_NO_REPLY,
         0,
         10000 + 50000 + 70000,
         3},
        {"garbage, then an I/O error: the error",
         2,
         {0, 0, kErr},
         {{0, kGarbage}},
         CDDC_IO_ERROR,
         kErr,
         70000 + 50000 + 10000,
         3},
        {"garbage, then valid", 3, {}, {{0, kGarbage}, {0, kBrightness50}}, CDDC_OK, 0, 2 * 70000 + 50000, 4},
    };
    for (const auto& c : cases) {
        ScriptedLink s;
        s.sends = c.sends;
        s.receives = c.receives;
        auto link = s.link();
        // 7 occurs in none of the replies, so it shows whether cur was written.
        uint16_t cur = 7, max = 7;
        int32_t io = -1;
        EXPECT_EQ(cddc_exchange_read(&link, 0x10, 50000, c.attempts, &cur, &max, &io), c.status) << c.name;
        EXPECT_EQ(io, c.ioError) << c.name;
        EXPECT_EQ(s.waited, c.waited) << c.name;
        EXPECT_EQ(std::count_if(s.events.begin(), s.events.end(), [](auto& e) { return e.starts_with("send"); }),
                  static_cast<long>(c.sendCount))
            << c.name;
        if (c.status != CDDC_OK) {
            EXPECT_EQ(cur, 7) << c.name << ": out values are written only on success";
        }
        // A single attempt must open with the 10000 wait before a send, not with the 50000 wait
        // that precedes a retry.
        if (c.attempts <= 1) {
            EXPECT_EQ(s.events.front(), "wait 10000") << c.name;
        }
    }
}

// The status must come from the link's result, not from the optional out value. The 5 shows that a
// nonzero result other than the platform codes is an error too.
TEST(CDDCWire, AnIOErrorWithoutAnOutValueIsStillAnIOError) {
    ScriptedLink s;
    s.sends = {static_cast<int32_t>(0xE00002C0)};
    auto link = s.link();
    EXPECT_EQ(cddc_exchange_read(&link, 0x10, 50000, 1, nullptr, nullptr, nullptr), CDDC_IO_ERROR);
    ScriptedLink w;
    w.sends = {5};
    auto wl = w.link();
    EXPECT_EQ(cddc_exchange_write(&wl, 0x10, 50, nullptr), CDDC_IO_ERROR);
}

TEST(CDDCWire, WritesAreSentTwiceAndNeverRetried) {
    ScriptedLink s;
    auto link = s.link();
    int32_t io = -1;
    EXPECT_EQ(cddc_exchange_write(&link, 0x10, 50, &io), CDDC_OK);
    EXPECT_EQ(io, 0);
    // Without a reply to check, a write is finished after two sends. The log would show any
    // further attempt.
    EXPECT_EQ(s.events, (std::vector<std::string>{"wait 10000", "send 51:6", "wait 10000", "send 51:6"}));

    ScriptedLink failing;
    failing.sends = {static_cast<int32_t>(0xE00002BC)};
    auto fl = failing.link();
    EXPECT_EQ(cddc_exchange_write(&fl, 0x10, 50, &io), CDDC_IO_ERROR);
    EXPECT_EQ(io, static_cast<int32_t>(0xE00002BC));
    // A failed first send ends the write: no second copy follows, and no wait either.
    EXPECT_EQ(failing.events, (std::vector<std::string>{"wait 10000", "send 51:6"}));
}

} // namespace
