#pragma once
/* DDC/CI over I2C: lists the online displays, finds the I2C endpoint of each external display,
 * and reads or writes one VCP code at a time. Not thread-safe: one caller at a time (the
 * display controller's worker queue). */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CDDCStatus;
enum {
    CDDC_OK = 0,
    CDDC_RESERVED = 1,    /* never returned */
    CDDC_NO_ENDPOINT = 2, /* no endpoint is known for the UUID */
    CDDC_UNSUPPORTED = 3, /* the display does not support the code */
    CDDC_NO_REPLY = 4,    /* no valid reply after every attempt */
    CDDC_IO_ERROR = 5,    /* the I2C call failed; its result code is handed back */
    CDDC_DENIED = 6       /* the code is never written; nothing was sent */
};

typedef struct CDDCDisplay {
    uint32_t displayID;
    char uuid[64];
    char edidUUID[64];
    char productName[64];
    char manufacturer[32];
    char alphaSerial[32];
    uint32_t vendor;
    uint32_t model;
    uint32_t serial;
    bool isBuiltIn;
    bool hasDDCEndpoint;
} CDDCDisplay;

/* Fills up to `capacity` (at most 8) records and returns how many; rebuilds the endpoint table. */
int32_t cddc_list_displays(CDDCDisplay* records, int32_t capacity);

/* A read wait of 0 keeps the current one (initially 50000 µs); attempts below 1 make one. The
 * out values are written only on CDDC_OK; io_error (may be NULL) is 0 unless CDDC_IO_ERROR. */
CDDCStatus cddc_read(const char* uuid, uint8_t code, uint32_t read_wait_us, int32_t attempts, uint16_t* current,
                     uint16_t* maximum, int32_t* io_error);
CDDCStatus cddc_write(const char* uuid, uint8_t code, uint16_t value, int32_t* io_error);

/* Introspection: the endpoints of the last listing and the read wait in force. */
int32_t cddc_endpoint_count(void);
/* The chip address of the UUID's endpoint, or 0 when it has none. */
uint8_t cddc_endpoint_chip_address(const char* uuid);
uint32_t cddc_current_read_wait(void);

#ifdef __cplusplus
}
#endif
