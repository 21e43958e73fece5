/*
 * Supplies the shared parts of the hardware layer: typed reads over the virtual propertyData(),
 * the slot holding the process's current machine, refusals for hardware without taps or aggregate
 * devices, and the tap description builders. A typed read fetches the variant and as() takes out
 * the wanted alternative. sharedHardware() and install() work on one slot under one lock, and
 * hardware() adds a per-thread owner on top.
 */
#include "Platform/Audio/AudioHardware.h"

#include "Platform/Audio/SimulatedAudioHardware.h"

#include <mutex>

namespace platform::audio {

namespace {
template <class T> std::expected<T, Status> as(std::expected<PropertyValue, Status> v) {
    // An error from the read is passed on unchanged. It must be checked first, because v holds no
    // variant then.
    if (!v) return std::unexpected(v.error());
    if (auto* t = std::get_if<T>(&*v)) return std::move(*t);
    // No conversion is tried: a rate held as the double 48000 fails in readUInt32() with '!siz'.
    return std::unexpected(status::badPropertySize);
}
} // namespace

std::expected<std::uint32_t, Status> AudioHardware::readUInt32(ObjectID object, const PropertyAddress& address) {
    return as<std::uint32_t>(propertyData(object, address));
}

std::expected<double, Status> AudioHardware::readFloat64(ObjectID object, const PropertyAddress& address) {
    return as<double>(propertyData(object, address));
}

std::expected<Text, Status> AudioHardware::readText(ObjectID object, const PropertyAddress& address) {
    return as<Text>(propertyData(object, address));
}

std::expected<std::vector<ObjectID>, Status>
AudioHardware::readObjectList(ObjectID object, const PropertyAddress& address, const PropertyValue* qualifier) {
    return as<std::vector<ObjectID>>(propertyData(object, address, qualifier));
}

std::expected<StreamFormat, Status> AudioHardware::readFormat(ObjectID object, const PropertyAddress& address) {
    return as<StreamFormat>(propertyData(object, address));
}

std::expected<BufferLayout, Status> AudioHardware::readBufferLayout(ObjectID object, const PropertyAddress& address) {
    return as<BufferLayout>(propertyData(object, address));
}

namespace {
std::mutex installedLock;
std::shared_ptr<AudioHardware>& installedSlot() {
    static std::shared_ptr<AudioHardware> slot;
    return slot;
}
std::shared_ptr<AudioHardware> emptyMachine() {
    // Lives for the whole process, like the machine it stands for.
    static auto* machine = new std::shared_ptr<AudioHardware>(std::make_shared<SimulatedAudioHardware>());
    return *machine;
}
} // namespace

std::shared_ptr<AudioHardware> sharedHardware() {
    std::lock_guard g(installedLock);
    auto& slot = installedSlot();
    // The slot is filled on first use, so a process that installs nothing gets the empty machine
    // here, the same one on each call.
    if (!slot) slot = emptyMachine();
    return slot;
}

AudioHardware& hardware() {
    // The reference stays good after another install() drops the machine: this thread keeps
    // it alive until its next call here.
    thread_local std::shared_ptr<AudioHardware> held;
    // sharedHardware() has released installedLock by now, so if this assignment drops the last
    // owner of an older machine, its destructor runs outside the lock.
    held = sharedHardware();
    return *held;
}

std::shared_ptr<AudioHardware> install(std::shared_ptr<AudioHardware> hw) {
    std::lock_guard g(installedLock);
    // Null when nothing was installed or asked for yet. Passing that null back to install() brings
    // in the same empty machine, which is what ScopedHardware relies on.
    auto previous = std::move(installedSlot());
    installedSlot() = hw ? std::move(hw) : emptyMachine();
    return previous;
}

std::expected<ObjectID, Status> AudioHardware::createProcessTap(const TapDescription&) {
    return std::unexpected(status::unsupportedOperation);
}
Status AudioHardware::destroyProcessTap(ObjectID) { return status::unsupportedOperation; }
std::expected<ObjectID, Status> AudioHardware::createAggregateDevice(const support::JSONValue&) {
    return std::unexpected(status::unsupportedOperation);
}
Status AudioHardware::destroyAggregateDevice(ObjectID) { return status::unsupportedOperation; }

TapDescription TapDescription::scoped(std::vector<ObjectID> processes, std::string deviceUID, std::uint32_t stream) {
    TapDescription d;
    d.processes = std::move(processes);
    d.deviceUID = std::move(deviceUID);
    d.stream = stream;
    return d;
}
TapDescription TapDescription::scopedExcluding(std::vector<ObjectID> processes, std::string deviceUID,
                                               std::uint32_t stream) {
    TapDescription d = scoped(std::move(processes), std::move(deviceUID), stream);
    // Built on scoped(), so the two differ in this flag alone.
    d.exclusive = true;
    return d;
}
TapDescription TapDescription::stereoMixdown(std::vector<ObjectID> processes) {
    // deviceUID and stream keep their defaults here, unlike in scoped().
    TapDescription d;
    d.processes = std::move(processes);
    return d;
}
TapDescription TapDescription::stereoGlobalExcluding(std::vector<ObjectID> processes) {
    TapDescription d;
    d.processes = std::move(processes);
    d.exclusive = true;
    return d;
}

} // namespace platform::audio
