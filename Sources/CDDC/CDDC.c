/*
 * Keeps a table of I2C endpoints for external displays and sends single DDC/CI reads and writes
 * through it. cddc_list_displays() gathers the online displays, walks the device registry for each
 * external one's AV service and stores the services it finds under the display's UUID. cddc_read()
 * and cddc_write() look the UUID up and pass a link of three callbacks to the exchange functions.
 * A listing therefore has to come before any read or write, and each new listing replaces the
 * whole table.
 */
#include "CDDC/CDDC.h"

#include "CDDC/CDDCTiming.h"
#include "CDDC/CDDCWire.h"
#include "Platform/Displays/DisplayServiceC.h"

#include <string.h>

/* Texts are gathered into buffers larger than any record field, then copied only when they
 * fit the field with their NUL. */
enum { kGatherText = 256 };

typedef struct Endpoint {
    char uuid[64];
    ds_object service; /* owned: released when the table is rebuilt */
    uint8_t chip;
} Endpoint;

/* Working record of one display during a listing. Its texts are larger than the public fields, so
   an overlong one is dropped at the final copy instead of being cut short. */
typedef struct DisplayInfo {
    uint32_t displayID;
    uint32_t vendor;
    uint32_t model;
    uint32_t serial;
    char uuid[kGatherText];
    char edidUUID[kGatherText];
    char productName[kGatherText];
    char manufacturer[kGatherText];
    char alphaSerial[kGatherText];
    ds_object entry; /* owned */
} DisplayInfo;

static Endpoint endpoints[CDDC_MAX_DISPLAYS];
static int32_t endpointCount = 0;
/* One wait shared by all displays: a non-zero value passed to cddc_read() stays in force for later
   reads that pass 0. */
static uint32_t ddcReadWait = CDDC_DEFAULT_READ_WAIT_US;

/* A text that doesn't fit leaves the field as it was, which is empty here because callers zero the
   record first. A 64-byte field takes at most 63 characters plus the NUL. */
static void copyText(char* field, size_t capacity, const char* text) {
    const size_t len = strlen(text);
    if (len + 1 <= capacity) memcpy(field, text, len + 1);
}

/* Copies a text value into `out` (empty when it is not a text or does not fit); releases it. */
static int takeString(ds_object value, char* out, size_t capacity) {
    out[0] = '\0';
    if (!value) return 0;
    const int ok = ds_value_kind(value) == DS_VALUE_STRING && ds_value_copy_string(value, out, capacity);
    /* A failed copy may have left part of the text behind, so the buffer is emptied again. */
    if (!ok) out[0] = '\0';
    ds_release(value);
    return ok;
}

/* Looks at the provider class of the entry's parent. A missing parent or property counts as no,
   which leaves the caller with the default chip address. */
static int isMCDP29XXProxy(ds_object entry) {
    ds_object parent = 0;
    if (ds_registry_entry_get_parent(entry, &parent) != 0 || !parent) return 0;
    char provider[64];
    const int found =
        takeString(ds_registry_entry_create_property(parent, "EPICProviderClass"), provider, sizeof provider);
    ds_release(parent);
    return found && strcmp(provider, "AppleDCPMCDP29XX") == 0;
}

/* Finds the external AV service proxy that belongs to the display's framebuffer. */
static int getDisplayDDCTransport(ds_object displayEntry, ds_object* service, uint8_t* chip) {
    uint64_t displayRegistryID = 0;
    if (ds_registry_entry_get_id(displayEntry, &displayRegistryID) != 0) return 0;
    ds_object root = ds_registry_get_root_entry();
    if (!root) return 0;
    ds_object iterator = ds_registry_create_iterator(root, 1);
    int found = 0;
    /* The walk delivers entries as one flat sequence, so this flag carries the context: a
       framebuffer with the wanted ID sets it and the next framebuffer with another ID clears it. A
       proxy is accepted only while it is set, which ties the proxy to the right display. */
    int insideFramebuffer = 0;
    if (iterator) {
        ds_object e;
        /* `found` is tested before the next entry is fetched; the other way round, an entry
           fetched after the match would not be released. */
        while (!found && (e = ds_iterator_next(iterator)) != 0) {
            if (ds_object_conforms_to(e, "IOMobileFramebuffer")) {
                uint64_t id = 0;
                insideFramebuffer = ds_registry_entry_get_id(e, &id) == 0 && id == displayRegistryID;
            } else if (insideFramebuffer) {
                char name[128];
                if (ds_registry_entry_get_name(e, name) == 0 && strcmp(name, "DCPAVServiceProxy") == 0) {
                    ds_object candidate = ds_av_service_create_with_service(e);
                    if (candidate) {
                        char location[64];
                        takeString(ds_registry_entry_search_property(e, "Location", 1), location, sizeof location);
                        /* A missing location reads as an empty text and so fails this test. On a
                           match the caller takes over the service reference; otherwise it is
                           released here. */
                        if (strcmp(location, "External") == 0) {
                            *service = candidate;
                            *chip = isMCDP29XXProxy(e) ? CDDC_CHIP_ADDRESS_MCDP29XX : CDDC_CHIP_ADDRESS;
                            found = 1;
                        } else {
                            ds_release(candidate);
                        }
                    }
                }
            }
            ds_release(e);
        }
        ds_release(iterator);
    }
    ds_release(root);
    return found;
}

/* Gathers up to CDDC_MAX_DISPLAYS online displays with a UUID and a resolvable location. */
static int32_t getOnlineDisplayInfos(DisplayInfo* infos) {
    uint32_t ids[CDDC_MAX_DISPLAYS];
    uint32_t count = 0;
    if (ds_get_online_display_list(CDDC_MAX_DISPLAYS, ids, &count) != 0) return 0;
    if (count > CDDC_MAX_DISPLAYS) count = CDDC_MAX_DISPLAYS;
    int32_t gathered = 0;
    for (uint32_t i = 0; i < count && gathered < CDDC_MAX_DISPLAYS; ++i) {
        DisplayInfo* info = &infos[gathered];
        /* A skipped display does not advance `gathered`, so the slot may hold leftovers from the
           display before it. */
        memset(info, 0, sizeof *info);
        ds_object dictionary = ds_display_create_info_dictionary(ids[i]);
        if (!dictionary) continue;
        info->displayID = ids[i];
        info->vendor = ds_display_vendor_number(ids[i]);
        info->model = ds_display_model_number(ids[i]);
        info->serial = ds_display_serial_number(ids[i]);
        ds_object uuid = ds_dictionary_copy_value(dictionary, "kCGDisplayUUID");
        ds_object location = ds_dictionary_copy_value(dictionary, "IODisplayLocation");
        ds_release(dictionary);
        char path[kGatherText];
        /* The kinds are read before takeString() releases the values. Both flags test the type,
           not the length, so a display whose UUID is too long is still listed, with an empty UUID. */
        const int hasUUID = uuid && ds_value_kind(uuid) == DS_VALUE_STRING;
        const int hasLocation = location && ds_value_kind(location) == DS_VALUE_STRING;
        takeString(uuid, info->uuid, sizeof info->uuid);
        takeString(location, path, sizeof path);
        if (!hasUUID || !hasLocation) continue;
        info->entry = ds_registry_entry_copy_from_path(path);
        if (!info->entry) continue;

        takeString(ds_registry_entry_search_property(info->entry, "EDID UUID", 1), info->edidUUID,
                   sizeof info->edidUUID);
        ds_object attributes = ds_registry_entry_search_property(info->entry, "DisplayAttributes", 1);
        if (attributes) {
            ds_object product = ds_value_kind(attributes) == DS_VALUE_DICTIONARY
                                    ? ds_dictionary_copy_value(attributes, "ProductAttributes")
                                    : 0;
            if (product && ds_value_kind(product) == DS_VALUE_DICTIONARY) {
                ds_object name = ds_dictionary_copy_value(product, "ProductName");
                /* The fallback name applies only when the product attributes have no name at all;
                   a name that is not a text leaves the field empty. */
                if (name) takeString(name, info->productName, sizeof info->productName);
                else copyText(info->productName, sizeof info->productName, "Unknown Display");
                takeString(ds_dictionary_copy_value(product, "ManufacturerID"), info->manufacturer,
                           sizeof info->manufacturer);
                takeString(ds_dictionary_copy_value(product, "AlphanumericSerialNumber"), info->alphaSerial,
                           sizeof info->alphaSerial);
            }
            ds_release(product);
            ds_release(attributes);
        }
        ++gathered;
    }
    return gathered;
}

int32_t cddc_list_displays(CDDCDisplay* records, int32_t capacity) {
    /* The table owns its services, so they are released before the entries are cleared. This
       happens even when no display is found afterwards, so stale endpoints don't outlive a
       listing. */
    for (int32_t i = 0; i < endpointCount; ++i) ds_release(endpoints[i].service);
    memset(endpoints, 0, sizeof endpoints);
    endpointCount = 0;

    DisplayInfo infos[CDDC_MAX_DISPLAYS];
    const int32_t gathered = getOnlineDisplayInfos(infos);
    if (gathered == 0) return 0;

    /* A negative capacity or null `records` gives 0 and 20 gives 8. With 3 displays gathered and
       room for 2, the third gets neither a record nor an endpoint. */
    int32_t limit = capacity < 0 ? 0 : (capacity > CDDC_MAX_DISPLAYS ? CDDC_MAX_DISPLAYS : capacity);
    if (!records) limit = 0;
    const int32_t written = gathered < limit ? gathered : limit;
    for (int32_t i = 0; i < written; ++i) {
        const DisplayInfo* info = &infos[i];
        CDDCDisplay* r = &records[i];
        memset(r, 0, sizeof *r);
        r->displayID = info->displayID;
        copyText(r->uuid, sizeof r->uuid, info->uuid);
        copyText(r->edidUUID, sizeof r->edidUUID, info->edidUUID);
        copyText(r->productName, sizeof r->productName, info->productName);
        copyText(r->manufacturer, sizeof r->manufacturer, info->manufacturer);
        copyText(r->alphaSerial, sizeof r->alphaSerial, info->alphaSerial);
        r->vendor = info->vendor;
        r->model = info->model;
        r->serial = info->serial;
        r->isBuiltIn = ds_display_is_builtin(info->displayID) != 0;
        /* A display whose UUID did not fit its field has no name to be reached under; giving
         * it an endpoint keyed by the empty text could route another caller's traffic to it. */
        if (!r->isBuiltIn && r->uuid[0] != '\0' && endpointCount < CDDC_MAX_DISPLAYS) {
            ds_object service = 0;
            uint8_t chip = 0;
            if (getDisplayDDCTransport(info->entry, &service, &chip)) {
                r->hasDDCEndpoint = true;
                /* The table takes over the service reference here and holds it until the next
                   listing. */
                Endpoint* e = &endpoints[endpointCount++];
                copyText(e->uuid, sizeof e->uuid, r->uuid);
                e->service = service;
                e->chip = chip;
            }
        }
    }
    /* Every gathered display's registry entry is released, also those beyond the capacity. */
    for (int32_t i = 0; i < gathered; ++i) ds_release(infos[i].entry);
    return written;
}

/* Returns a pointer into the table, valid until the next listing clears it. An empty text matches
   nothing, because endpoints are stored only for non-empty UUIDs. */
static const Endpoint* findEndpoint(const char* uuid) {
    if (!uuid) return NULL;
    for (int32_t i = 0; i < endpointCount; ++i)
        if (strcmp(endpoints[i].uuid, uuid) == 0) return &endpoints[i];
    return NULL;
}

/* The context is the endpoint that linkFor() put into the link, so the exchange code needs to know
   neither the service nor the chip address. */
static int32_t endpointSend(void* context, uint8_t dataAddress, const uint8_t* bytes, uint32_t length) {
    const Endpoint* e = (const Endpoint*)context;
    return ds_av_service_write_i2c(e->service, e->chip, dataAddress, bytes, length);
}

static int32_t endpointReceive(void* context, uint8_t dataAddress, uint8_t* buffer, uint32_t length) {
    const Endpoint* e = (const Endpoint*)context;
    return ds_av_service_read_i2c(e->service, e->chip, dataAddress, buffer, length);
}

static void endpointWait(void* context, uint32_t micros) {
    (void)context;
    ds_wait_microseconds(micros);
}

static CDDCLink linkFor(const Endpoint* e) {
    /* The cast drops const because the link's context is an untyped pointer; the callbacks turn it
       back into a const endpoint. */
    CDDCLink link = {(void*)e, endpointSend, endpointReceive, endpointWait};
    return link;
}

CDDCStatus cddc_read(const char* uuid, uint8_t code, uint32_t read_wait_us, int32_t attempts, uint16_t* current,
                     uint16_t* maximum, int32_t* io_error) {
    if (io_error) *io_error = 0;
    const Endpoint* e = findEndpoint(uuid);
    if (!e) return CDDC_NO_ENDPOINT;
    /* Stored only after the lookup, so a read for an unknown UUID leaves the wait unchanged. After
       a read with 20000, a read of another display with 0 also waits 20000 µs. */
    if (read_wait_us != 0) ddcReadWait = read_wait_us;
    const CDDCLink link = linkFor(e);
    return cddc_exchange_read(&link, code, ddcReadWait, attempts, current, maximum, io_error);
}

CDDCStatus cddc_write(const char* uuid, uint8_t code, uint16_t value, int32_t* io_error) {
    if (io_error) *io_error = 0;
    /* Checked before the lookup, so a denied code gives CDDC_DENIED even for an unknown UUID, and
       nothing reaches the bus. */
    if (cddc_is_write_denied(code)) return CDDC_DENIED;
    const Endpoint* e = findEndpoint(uuid);
    if (!e) return CDDC_NO_ENDPOINT;
    const CDDCLink link = linkFor(e);
    return cddc_exchange_write(&link, code, value, io_error);
}

int32_t cddc_endpoint_count(void) { return endpointCount; }

uint8_t cddc_endpoint_chip_address(const char* uuid) {
    const Endpoint* e = findEndpoint(uuid);
    return e ? e->chip : 0;
}

uint32_t cddc_current_read_wait(void) { return ddcReadWait; }
