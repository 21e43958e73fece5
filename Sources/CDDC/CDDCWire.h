#pragma once
/* The pure part of DDC/CI: message building with checksums, the reply check, the write-denied
 * codes, and the send/receive/retry loop over an abstract link, so all of it can be exercised
 * without any platform service. */

#include "CDDC/CDDC.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CDDC_REPLY_VALID = 0, CDDC_REPLY_UNSUPPORTED = 1, CDDC_REPLY_INVALID = 2 };

/* 0x51, or 0x50 for VCP code 0xF4. */
uint8_t cddc_data_address(uint8_t code);
/* XOR of 0x6E, the data address and `count` message bytes. */
uint8_t cddc_request_checksum(uint8_t data_address, const uint8_t* bytes, size_t count);
/* Length byte (0x80 | n), the n payload bytes, checksum; returns n + 2. `out` holds n + 2 bytes. */
size_t cddc_create_packet(uint8_t data_address, const uint8_t* payload, size_t n, uint8_t* out);
/* Get VCP Feature: 4 bytes. */
void cddc_prepare_read(uint8_t code, uint8_t out[4]);
/* Set VCP Feature: 6 bytes. */
void cddc_prepare_write(uint8_t code, uint16_t value, uint8_t out[6]);
/* Checks a 12-byte reply to a read of `code`; on CDDC_REPLY_VALID stores current and maximum. */
int cddc_check_reply(const uint8_t reply[12], uint8_t code, uint16_t* current, uint16_t* maximum);
int cddc_is_write_denied(uint8_t code);

typedef struct CDDCLink {
    void* context;
    int32_t (*send)(void* context, uint8_t data_address, const uint8_t* bytes, uint32_t length);
    int32_t (*receive)(void* context, uint8_t data_address, uint8_t* buffer, uint32_t length);
    void (*wait)(void* context, uint32_t micros);
} CDDCLink;

/* Waits 10 ms and sends; when that worked, waits 10 ms and sends again. Returns the last result. */
int32_t cddc_send_message(const CDDCLink* link, uint8_t data_address, const uint8_t* bytes, uint32_t length);
/* Clears the buffer, waits `read_wait_us`, reads 12 bytes. */
int32_t cddc_receive_reply(const CDDCLink* link, uint8_t data_address, uint32_t read_wait_us, uint8_t reply[12]);
/* The read attempts of cddc_read, over a link. */
CDDCStatus cddc_exchange_read(const CDDCLink* link, uint8_t code, uint32_t read_wait_us, int32_t attempts,
                              uint16_t* current, uint16_t* maximum, int32_t* io_error);
/* The doubled send of a Set VCP Feature, over a link (denied codes are not checked here). */
CDDCStatus cddc_exchange_write(const CDDCLink* link, uint8_t code, uint16_t value, int32_t* io_error);

#ifdef __cplusplus
}
#endif
