// DDC/CI replies on any bytes. The first byte is the VCP code read, the second the number of
// attempts; the rest are the replies the display hands back, twelve bytes each (a short last
// one reads as an I/O error). Every reply is checked on its own, then the whole read exchange
// runs over a link that answers with them.

#include "FuzzCheck.h"

#include "CDDC/CDDCWire.h"

#include <algorithm>
#include <cstring>

namespace {

struct Replies {
    std::span<const std::uint8_t> rest;
    int sends = 0;
};

int32_t sendTo(void* context, uint8_t address, const uint8_t* bytes, uint32_t length) {
    (void)address;
    (void)bytes;
    fuzz::check(length == 4, "a read request is four bytes");
    ++static_cast<Replies*>(context)->sends;
    return 0;
}

int32_t receiveFrom(void* context, uint8_t address, uint8_t* buffer, uint32_t length) {
    (void)address;
    auto& r = *static_cast<Replies*>(context);
    if (r.rest.size() < length) {
        r.rest = {};
        return -1;
    }
    std::memcpy(buffer, r.rest.data(), length);
    r.rest = r.rest.subspan(length);
    return 0;
}

void noWait(void*, uint32_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t code = in.byte();
    const int attempts = in.byte() % 6; // 0 means one attempt
    auto replies = in.remaining();

    for (std::size_t at = 0; at + 12 <= replies.size(); at += 12) {
        const std::uint8_t* reply = replies.data() + at;
        std::uint16_t current = 0xDEAD, maximum = 0xBEEF;
        int verdict = cddc_check_reply(reply, code, &current, &maximum);
        fuzz::check(verdict == CDDC_REPLY_VALID || verdict == CDDC_REPLY_UNSUPPORTED || verdict == CDDC_REPLY_INVALID,
                    "a reply is valid, unsupported or invalid");
        if (verdict == CDDC_REPLY_VALID) {
            fuzz::check(reply[4] == code, "a valid reply answers the code asked for");
            fuzz::check(maximum == ((reply[6] << 8) | reply[7]) && current == ((reply[8] << 8) | reply[9]),
                        "a valid reply's values are its bytes");
        } else {
            fuzz::check(current == 0xDEAD && maximum == 0xBEEF, "a refused reply stores nothing");
        }
        fuzz::check(cddc_check_reply(reply, code, nullptr, nullptr) == verdict, "the check needs no out values");
    }

    Replies link{replies};
    CDDCLink l{&link, sendTo, receiveFrom, noWait};
    std::uint16_t current = 0, maximum = 0;
    std::int32_t ioError = 0;
    CDDCStatus status = cddc_exchange_read(&l, code, 40000, attempts, &current, &maximum, &ioError);
    fuzz::check(link.sends <= 2 * std::max(attempts, 1), "no more sends than the attempts allow");
    if (status == CDDC_OK) fuzz::check(ioError == 0, "a read that worked has no I/O error");
    return 0;
}
