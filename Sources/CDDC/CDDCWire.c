/*
 * Builds DDC/CI messages, checks replies and runs the traffic over the function pointers of a
 * CDDCLink. A read builds one request, then in each attempt sends it twice, waits, receives and
 * checks, until a reply is valid or says unsupported, or the attempts run out. A write is the same
 * doubled send with no reply to check. Nothing is kept between calls, so results leave only
 * through return values and output pointers.
 */
#include "CDDC/CDDCWire.h"

#include "CDDC/CDDCTiming.h"

#include <string.h>

static const uint8_t kDenied[] = {0x02, 0x04, 0x05, 0x06, 0x08, 0x0A, 0xB0, 0xC6, 0xC8, 0xC9, 0xCA, 0xD6, 0xDF};

uint8_t cddc_data_address(uint8_t code) { return code == 0xF4 ? CDDC_DATA_ADDRESS_F4 : CDDC_DATA_ADDRESS; }

uint8_t cddc_request_checksum(uint8_t data_address, const uint8_t* bytes, size_t count) {
    /* The data address travels outside `bytes`, as its own send argument, yet counts in the
       checksum: 0x6E ^ 0x51 starts the sum at 0x3F. */
    uint8_t sum = (uint8_t)(CDDC_DISPLAY_ADDRESS ^ data_address);
    for (size_t i = 0; i < count; ++i) sum ^= bytes[i];
    return sum;
}

size_t cddc_create_packet(uint8_t data_address, const uint8_t* payload, size_t n, uint8_t* out) {
    out[0] = (uint8_t)(0x80u | (n & 0x7Fu));
    if (n) memcpy(out + 1, payload, n);
    /* The sum covers the length byte, so out[0] must be set first. A read of code 0x10 gives 82 01
       10, and 3F ^ 82 ^ 01 ^ 10 = AC. */
    out[n + 1] = cddc_request_checksum(data_address, out, n + 1);
    return n + 2;
}

void cddc_prepare_read(uint8_t code, uint8_t out[4]) {
    const uint8_t payload[2] = {0x01, code};
    cddc_create_packet(cddc_data_address(code), payload, 2, out);
}

void cddc_prepare_write(uint8_t code, uint16_t value, uint8_t out[6]) {
    /* The value goes high byte first: 0x0102 is sent as 01 02. */
    const uint8_t payload[4] = {0x03, code, (uint8_t)(value >> 8), (uint8_t)(value & 0xFF)};
    cddc_create_packet(cddc_data_address(code), payload, 4, out);
}

int cddc_check_reply(const uint8_t reply[12], uint8_t code, uint16_t* current, uint16_t* maximum) {
    if (reply[0] != 0x6E || reply[1] != 0x88 || reply[2] != 0x02 || reply[4] != code) return CDDC_REPLY_INVALID;
    uint8_t sum = CDDC_REPLY_SEED;
    for (int i = 0; i < 10; ++i) sum ^= reply[i];
    /* Tested before the result byte, so a damaged reply is retried rather than taken for
       unsupported, which would end the attempts. */
    if (reply[10] != sum) return CDDC_REPLY_INVALID;
    if (reply[3] == 0x01) return CDDC_REPLY_UNSUPPORTED;
    if (reply[3] != 0x00) return CDDC_REPLY_INVALID;
    if (maximum) *maximum = (uint16_t)((reply[6] << 8) | reply[7]);
    if (current) *current = (uint16_t)((reply[8] << 8) | reply[9]);
    return CDDC_REPLY_VALID;
}

int cddc_is_write_denied(uint8_t code) {
    for (size_t i = 0; i < sizeof kDenied; ++i)
        if (kDenied[i] == code) return 1;
    return 0;
}

int32_t cddc_send_message(const CDDCLink* link, uint8_t data_address, const uint8_t* bytes, uint32_t length) {
    link->wait(link->context, CDDC_SEND_WAIT_US);
    int32_t result = link->send(link->context, data_address, bytes, length);
    if (result != 0) return result;
    link->wait(link->context, CDDC_SEND_WAIT_US);
    return link->send(link->context, data_address, bytes, length);
}

int32_t cddc_receive_reply(const CDDCLink* link, uint8_t data_address, uint32_t read_wait_us, uint8_t reply[12]) {
    /* Zeros fail the first test in cddc_check_reply, so a receive that reports success without
       filling the buffer cannot pass for a reply. */
    memset(reply, 0, CDDC_REPLY_LENGTH);
    link->wait(link->context, read_wait_us);
    return link->receive(link->context, data_address, reply, CDDC_REPLY_LENGTH);
}

CDDCStatus cddc_exchange_read(const CDDCLink* link, uint8_t code, uint32_t read_wait_us, int32_t attempts,
                              uint16_t* current, uint16_t* maximum, int32_t* io_error) {
    if (io_error) *io_error = 0;
    uint8_t request[4];
    cddc_prepare_read(code, request);
    const uint8_t address = cddc_data_address(code);
    const int32_t n = attempts < 1 ? 1 : attempts;
    int32_t last = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) link->wait(link->context, CDDC_RETRY_WAIT_US);
        int32_t result = cddc_send_message(link, address, request, sizeof request);
        if (result != 0) {
            last = result;
            continue;
        }
        uint8_t reply[CDDC_REPLY_LENGTH];
        result = cddc_receive_reply(link, address, read_wait_us, reply);
        if (result != 0) {
            last = result;
            continue;
        }
        uint16_t cur = 0, max = 0;
        switch (cddc_check_reply(reply, code, &cur, &max)) {
        case CDDC_REPLY_UNSUPPORTED: return CDDC_UNSUPPORTED;
        case CDDC_REPLY_VALID:
            if (current) *current = cur;
            if (maximum) *maximum = max;
            return CDDC_OK;
        /* A malformed reply clears the error of an earlier attempt, so the final status describes
           the last attempt: a failed send followed by a bad reply ends as CDDC_NO_REPLY, the
           reverse order as CDDC_IO_ERROR. */
        default: last = 0; break;
        }
    }
    if (last == 0) return CDDC_NO_REPLY;
    if (io_error) *io_error = last;
    return CDDC_IO_ERROR;
}

CDDCStatus cddc_exchange_write(const CDDCLink* link, uint8_t code, uint16_t value, int32_t* io_error) {
    if (io_error) *io_error = 0;
    uint8_t message[6];
    cddc_prepare_write(code, value, message);
    /* With no reply to read, success means only that both sends were accepted by the link. */
    const int32_t result = cddc_send_message(link, cddc_data_address(code), message, sizeof message);
    if (result == 0) return CDDC_OK;
    if (io_error) *io_error = result;
    return CDDC_IO_ERROR;
}
