#pragma once
/* The simulated Mac's display entry points in plain C: the online display list and each
 * display's numbers and information dictionary, the I/O registry (entries, properties,
 * iteration in the service plane), the I2C service of a display's AV service proxy, and a
 * bus wait. They act on the display world installed with platform::displays::installDisplays;
 * with none installed there are no displays and every I2C call fails.
 *
 * Objects (registry entries, iterators, property values, I2C services) are opaque handles;
 * 0 means none. Every handle returned is owned by the caller and released with ds_release. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t ds_object;
typedef int32_t ds_return; /* 0 on success, else an I/O-kit style error code */

enum { DS_VALUE_NONE = 0, DS_VALUE_STRING = 1, DS_VALUE_NUMBER = 2, DS_VALUE_DICTIONARY = 3 };

/* Online displays, in the platform's order; at most `max` identifiers are written. */
ds_return ds_get_online_display_list(uint32_t max, uint32_t* ids, uint32_t* count);
/* A dictionary with "kCGDisplayUUID" (text) and "IODisplayLocation" (a registry path), or 0. */
ds_object ds_display_create_info_dictionary(uint32_t display);
uint32_t ds_display_vendor_number(uint32_t display);
uint32_t ds_display_model_number(uint32_t display);
uint32_t ds_display_serial_number(uint32_t display);
int ds_display_is_builtin(uint32_t display);
/* The current mode's width and height in pixels; 0 for a display that is not online. */
size_t ds_display_pixels_wide(uint32_t display);
size_t ds_display_pixels_high(uint32_t display);

ds_object ds_registry_get_root_entry(void);
ds_object ds_registry_entry_copy_from_path(const char* path);
ds_return ds_registry_entry_get_id(ds_object entry, uint64_t* id);
/* Copies the entry's name (at most 127 bytes and a NUL) into `name`. */
ds_return ds_registry_entry_get_name(ds_object entry, char name[128]);
/* The entry's parent in the service plane. */
ds_return ds_registry_entry_get_parent(ds_object entry, ds_object* parent);
/* Iterates the service plane below `root` (depth first, in registry order). */
ds_object ds_registry_create_iterator(ds_object root, int recursive);
ds_object ds_iterator_next(ds_object iterator);
int ds_object_conforms_to(ds_object entry, const char* class_name);
/* A property of the entry, or (recursive) of the first entry below it that has one. */
ds_object ds_registry_entry_search_property(ds_object entry, const char* key, int recursive);
ds_object ds_registry_entry_create_property(ds_object entry, const char* key);

int ds_value_kind(ds_object value);
/* 1 when the value is a text that fits `capacity` bytes with its NUL (then copied), else 0. */
int ds_value_copy_string(ds_object value, char* buffer, size_t capacity);
ds_object ds_dictionary_copy_value(ds_object dictionary, const char* key);

void ds_release(ds_object object);

/* An I2C service for a registry entry (an AV service proxy), or 0. */
ds_object ds_av_service_create_with_service(ds_object entry);
ds_return ds_av_service_write_i2c(ds_object service, uint32_t chip_address, uint32_t data_address, const uint8_t* bytes,
                                  uint32_t length);
ds_return ds_av_service_read_i2c(ds_object service, uint32_t chip_address, uint32_t data_address, uint8_t* buffer,
                                 uint32_t length);

/* Waits on the bus: virtual time when the runtime's clock is a manual clock, else a real sleep. */
void ds_wait_microseconds(uint32_t micros);

#ifdef __cplusplus
}
#endif
