#pragma once
// One audio server plug-in, loaded from its bundle the way the audio service loads it: the
// executable opened with dlopen, the driver made by the factory the bundle names, asked for the
// driver interface and initialized with a host interface whose functions call back into the
// hardware that loaded it. The calls below wrap the driver's entry points in this layer's
// vocabulary; object IDs are the plug-in's own.
//
// The library is unloaded when the last reference goes, so a plug-in loaded again starts from
// its load-time state. A library already open in this process (by another bundle or another
// machine) is refused: both would share one copy of its state.

#include "Platform/Audio/AudioTypes.h"
#include "Platform/Audio/DeviceIO.h"
#include "Platform/Audio/PlugInBundle.h"
#include "Platform/AudioServerPlugIn/AudioServerPlugIn.h"

#include <atomic>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::audio {

// "'abcd'" for a printable four-character status, else its hexadecimal value.
std::string statusText(Status status);

// How a property's data is laid out, by selector. `none`: a property this layer cannot carry.
enum class PropertyKind { none, u32, objectID, objectList, u32List, f64, text, format, rateRanges };
PropertyKind propertyKind(Selector selector);

class LoadedPlugIn : public std::enable_shared_from_this<LoadedPlugIn> {
  public:
    // What the plug-in's host functions do. Any of them may be called from any thread, also
    // while the plug-in is inside a call from the host (Initialize, SetPropertyData, ...).
    struct Host {
        std::function<void(LoadedPlugIn&, AudioObjectID object, std::span<const PropertyAddress> changed)>
            propertiesChanged;
        std::function<void(LoadedPlugIn&, AudioObjectID device, std::uint64_t action, void* info)>
            requestConfigurationChange;
        // Storage holds text values by key; nullopt: nothing stored.
        std::function<std::optional<std::string>(const std::string& key)> copyFromStorage;
        std::function<void(const std::string& key, std::string value)> writeToStorage;
        std::function<void(const std::string& key)> deleteFromStorage;
    };

    // The error says in words why the plug-in could not be loaded.
    static std::expected<std::shared_ptr<LoadedPlugIn>, std::string> load(PlugInBundle bundle, Host host);
    ~LoadedPlugIn();
    LoadedPlugIn(const LoadedPlugIn&) = delete;
    LoadedPlugIn& operator=(const LoadedPlugIn&) = delete;

    const PlugInBundle& bundle() const { return bundle_; }

    // ---- properties (plug-in object IDs; object lists come back untranslated) ----
    bool hasProperty(AudioObjectID object, const PropertyAddress& address) const;
    std::expected<bool, Status> isPropertySettable(AudioObjectID object, const PropertyAddress& address) const;
    std::expected<std::uint32_t, Status> propertyDataSize(AudioObjectID object, const PropertyAddress& address,
                                                          const PropertyValue* qualifier) const;
    std::expected<PropertyValue, Status> propertyData(AudioObjectID object, const PropertyAddress& address,
                                                      const PropertyValue* qualifier) const;
    Status setPropertyData(AudioObjectID object, const PropertyAddress& address, const PropertyValue& value) const;

    // ---- configuration changes and IO ----
    Status performConfigurationChange(AudioObjectID device, std::uint64_t action, void* info) const;
    Status startIO(AudioObjectID device) const;
    Status stopIO(AudioObjectID device) const;
    // Whether the plug-in performs the operation; false when it cannot say.
    bool willDoIOOperation(AudioObjectID device, std::uint32_t operation) const;
    // Begin, do and end one IO operation on a stream. Real-time safe.
    Status doIOOperation(AudioObjectID device, AudioObjectID stream, std::uint32_t operation, std::uint32_t frames,
                         const IOCycle& cycle, void* buffer) const;

  private:
    struct HostBlock {
        AudioServerPlugInHostInterface iface; // first, so the host reference leads back here
        LoadedPlugIn* owner;
    };
    struct HeldString {
        std::string bytes;
        CFStringObject object;
    };

    LoadedPlugIn(PlugInBundle bundle, Host host, void* handle);
    static LoadedPlugIn& from(AudioServerPlugInHostRef host);
    const AudioServerPlugInDriverInterface& fn() const { return **driver_; }

    PlugInBundle bundle_;
    Host host_;
    HostBlock block_;
    void* handle_ = nullptr;
    AudioServerPlugInDriverRef driver_ = nullptr;
    bool referenced_ = false; // QueryInterface added a reference that Release gives back

    // Strings handed to the plug-in from storage stay valid until it is unloaded.
    std::mutex heldLock_;
    std::deque<HeldString> held_;
};

// A plug-in's device as the IO side of a simulated device: cycles read its input streams and
// write its output streams through the plug-in's IO operations.
class PlugInIOBackend final : public IOBackend {
  public:
    PlugInIOBackend(std::shared_ptr<const LoadedPlugIn> plugIn, AudioObjectID device,
                    std::vector<AudioObjectID> inputStreams, std::vector<AudioObjectID> outputStreams);

    Status startIO() override;
    void stopIO() override;
    void readInput(const IOCycle& cycle, std::size_t buffer, void* data, std::uint32_t frames,
                   std::uint32_t bytes) override;
    void writeOutput(const IOCycle& cycle, std::size_t buffer, void* data, std::uint32_t frames,
                     std::uint32_t bytes) override;

    // From now on the streams are left alone: input is silence, output is dropped (the
    // plug-in's stream layout no longer matches the buffers).
    void disable() { enabled_.store(false); }

  private:
    std::shared_ptr<const LoadedPlugIn> plugIn_;
    AudioObjectID device_;
    std::vector<AudioObjectID> inputs_, outputs_;
    std::atomic<bool> enabled_{true};
    std::atomic<bool> reads_{false}, writes_{false};
};

} // namespace platform::audio
