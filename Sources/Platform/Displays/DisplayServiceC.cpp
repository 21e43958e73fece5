/*
 * Forwards the plain C display calls to whichever SimulatedDisplays is installed. Each forwarding
 * call takes its own shared pointer to that world, so the world stays alive until the call returns
 * even if another thread installs a different one. Handles are numbers issued by one world and
 * mean nothing to another, so they should be released before the installed world changes.
 */
#include "Platform/Displays/DisplayServiceC.h"

#include "Platform/Displays/SimulatedDisplays.h"

using platform::displays::installedDisplays;
namespace ioreturn = platform::displays::ioreturn;

extern "C" {

// With no world installed this still succeeds and reports zero displays, so callers see an empty
// desk and not an error.
ds_return ds_get_online_display_list(uint32_t max, uint32_t* ids, uint32_t* count) {
    auto d = installedDisplays();
    if (!d) {
        if (count) *count = 0;
        return ioreturn::success;
    }
    return d->onlineDisplayList(max, ids, count);
}

// Gives 0 for an unknown display as well as for no installed world.
ds_object ds_display_create_info_dictionary(uint32_t display) {
    auto d = installedDisplays();
    return d ? d->createInfoDictionary(display) : 0;
}

uint32_t ds_display_vendor_number(uint32_t display) {
    auto d = installedDisplays();
    return d ? d->vendorNumber(display) : 0;
}

uint32_t ds_display_model_number(uint32_t display) {
    auto d = installedDisplays();
    return d ? d->modelNumber(display) : 0;
}

uint32_t ds_display_serial_number(uint32_t display) {
    auto d = installedDisplays();
    return d ? d->serialNumber(display) : 0;
}

// The && binds before the ?:, so a missing world gives 0 without touching the null pointer.
int ds_display_is_builtin(uint32_t display) {
    auto d = installedDisplays();
    return d && d->isBuiltin(display) ? 1 : 0;
}

size_t ds_display_pixels_wide(uint32_t display) {
    auto d = installedDisplays();
    return d ? d->pixelSize(display).first : 0;
}

size_t ds_display_pixels_high(uint32_t display) {
    auto d = installedDisplays();
    return d ? d->pixelSize(display).second : 0;
}

ds_object ds_registry_get_root_entry(void) {
    auto d = installedDisplays();
    return d ? d->rootEntry() : 0;
}

ds_object ds_registry_entry_copy_from_path(const char* path) {
    auto d = installedDisplays();
    return d ? d->entryFromPath(path) : 0;
}

// The registry calls that return a status answer badArgument with no world, since no handle can be
// valid then.
ds_return ds_registry_entry_get_id(ds_object entry, uint64_t* id) {
    auto d = installedDisplays();
    return d ? d->entryID(entry, id) : ioreturn::badArgument;
}

ds_return ds_registry_entry_get_name(ds_object entry, char name[128]) {
    auto d = installedDisplays();
    return d ? d->entryName(entry, name) : ioreturn::badArgument;
}

ds_return ds_registry_entry_get_parent(ds_object entry, ds_object* parent) {
    auto d = installedDisplays();
    return d ? d->entryParent(entry, parent) : ioreturn::badArgument;
}

// Any nonzero value of recursive asks for the whole subtree; 0 lists direct children.
ds_object ds_registry_create_iterator(ds_object root, int recursive) {
    auto d = installedDisplays();
    return d ? d->createIterator(root, recursive != 0) : 0;
}

ds_object ds_iterator_next(ds_object iterator) {
    auto d = installedDisplays();
    return d ? d->iteratorNext(iterator) : 0;
}

int ds_object_conforms_to(ds_object entry, const char* class_name) {
    auto d = installedDisplays();
    return d && d->conformsTo(entry, class_name) ? 1 : 0;
}

ds_object ds_registry_entry_search_property(ds_object entry, const char* key, int recursive) {
    auto d = installedDisplays();
    return d ? d->searchProperty(entry, key, recursive != 0) : 0;
}

// Same search as above with recursion off, so just the entry's own properties count.
ds_object ds_registry_entry_create_property(ds_object entry, const char* key) {
    auto d = installedDisplays();
    return d ? d->searchProperty(entry, key, false) : 0;
}

// A handle to an entry, iterator or service is no value and gives DS_VALUE_NONE too.
int ds_value_kind(ds_object value) {
    auto d = installedDisplays();
    return d ? d->valueKind(value) : DS_VALUE_NONE;
}

int ds_value_copy_string(ds_object value, char* buffer, size_t capacity) {
    auto d = installedDisplays();
    return d && d->copyString(value, buffer, capacity) ? 1 : 0;
}

ds_object ds_dictionary_copy_value(ds_object dictionary, const char* key) {
    auto d = installedDisplays();
    return d ? d->dictionaryValue(dictionary, key) : 0;
}

// Accepting 0 lets callers release the result of a failed call without a check.
void ds_release(ds_object object) {
    if (object == 0) return;
    if (auto d = installedDisplays()) d->release(object);
}

ds_object ds_av_service_create_with_service(ds_object entry) {
    auto d = installedDisplays();
    return d ? d->createAVService(entry) : 0;
}

// Without a world the I2C calls report noDevice, the same code as for a monitor that is gone.
ds_return ds_av_service_write_i2c(ds_object service, uint32_t chip_address, uint32_t data_address, const uint8_t* bytes,
                                  uint32_t length) {
    auto d = installedDisplays();
    return d ? d->writeI2C(service, chip_address, data_address, bytes, length) : ioreturn::noDevice;
}

ds_return ds_av_service_read_i2c(ds_object service, uint32_t chip_address, uint32_t data_address, uint8_t* buffer,
                                 uint32_t length) {
    auto d = installedDisplays();
    return d ? d->readI2C(service, chip_address, data_address, buffer, length) : ioreturn::noDevice;
}

// Needs no installed world, as the wait depends on the runtime's clock alone.
void ds_wait_microseconds(uint32_t micros) { platform::displays::waitOnBus(micros); }

} // extern "C"
