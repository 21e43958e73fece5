#pragma once
// The simulated Mac's displays: the online screens in connection order, the I/O registry the
// DDC/CI layer walks to find each display's AV service proxy, the I2C services that reach each
// external display's simulated monitor, reconfiguration callbacks when displays come and go,
// sleep and wake, and what each screen shows (its desktop or a full-screen overlay) and thus
// the light it sends to the camera.
//
// The C entry points of DisplayServiceC.h act on the installed instance (installDisplays).

#include "Platform/Displays/DisplayService.h"
#include "Platform/Displays/DisplaySpec.h"
#include "Platform/Displays/SimulatedMonitor.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::displays {

class SimulatedDisplays final : public DisplayService, public std::enable_shared_from_this<SimulatedDisplays> {
  public:
    // The displays are online from the start, in this order, without callbacks.
    explicit SimulatedDisplays(std::vector<DisplaySpec> desk = {});
    ~SimulatedDisplays() override;

    // Topology. Each change calls the reconfiguration callbacks twice per display: once with
    // the begin flag, then with what happened.
    void connect(DisplaySpec spec);                                 // begin, then added|enabled
    bool disconnect(std::uint32_t displayID);                       // begin, then removed|disabled
    void reconfigure(std::uint32_t displayID, std::uint32_t flags); // begin, then `flags`
    // One callback call with exactly these flags, as the platform might send it.
    void deliverCallback(std::uint32_t displayID, std::uint32_t flags);
    // The monitor stops answering at once (unplugged mid-call); the topology change follows
    // only when disconnect is called.
    void vanish(std::uint32_t displayID);

    // The system goes to sleep (monitors stop answering) or wakes up; observers hear of it on
    // the main queue.
    void systemWillSleep();
    void systemDidWake();

    // Keeps the monitors' settings in `file` on the simulated Mac's disk, as a monitor keeps
    // them while it is off or unplugged: what the file holds is put back on the monitors online
    // now and on each one connected later (matched by the display's UUID), and each change of a
    // setting, over DDC/CI or from a monitor's own menu, is written there at once. A file that
    // cannot be read is set aside and the monitors start with their factory settings. A write
    // that fails leaves the settings for this run.
    void keepSettingsIn(std::filesystem::path file);

    std::shared_ptr<SimulatedMonitor> monitor(std::uint32_t displayID) const;
    std::optional<DisplaySpec> spec(std::uint32_t displayID) const;
    std::vector<std::uint32_t> onlineIDs() const;
    // Handles held by callers of the C entry points (leak checks).
    std::size_t liveHandles() const;
    std::size_t callbackCount() const;
    std::size_t powerObserverCount() const;

    // Light the screen sends out now (absent when it is not online); black while asleep.
    std::optional<LinearRGB> emittedLight(std::uint32_t displayID) const;

    // DisplayService
    std::int32_t registerReconfigurationCallback(ReconfigurationCallback callback, void* context) override;
    std::int32_t removeReconfigurationCallback(ReconfigurationCallback callback, void* context) override;
    [[nodiscard]] runtime::Subscription addPowerObserver(PowerEvent event, std::function<void()> fn) override;
    std::vector<ScreenInfo> screens() const override;
    void setOverlay(std::uint32_t display, std::optional<EncodedRGB> colour) override;

    // What the C entry points do (see DisplayServiceC.h).
    struct Entry;
    struct Handles;
    struct SettingsFile;
    std::int32_t onlineDisplayList(std::uint32_t max, std::uint32_t* ids, std::uint32_t* count) const;
    std::uint64_t createInfoDictionary(std::uint32_t display);
    std::uint32_t vendorNumber(std::uint32_t display) const;
    std::uint32_t modelNumber(std::uint32_t display) const;
    std::uint32_t serialNumber(std::uint32_t display) const;
    bool isBuiltin(std::uint32_t display) const;
    std::pair<std::uint32_t, std::uint32_t> pixelSize(std::uint32_t display) const; // 0, 0 when not online
    std::uint64_t rootEntry();
    std::uint64_t entryFromPath(const char* path);
    std::int32_t entryID(std::uint64_t entry, std::uint64_t* id) const;
    std::int32_t entryName(std::uint64_t entry, char name[128]) const;
    std::int32_t entryParent(std::uint64_t entry, std::uint64_t* parent);
    std::uint64_t createIterator(std::uint64_t root, bool recursive);
    std::uint64_t iteratorNext(std::uint64_t iterator);
    bool conformsTo(std::uint64_t entry, const char* className) const;
    std::uint64_t searchProperty(std::uint64_t entry, const char* key, bool recursive);
    int valueKind(std::uint64_t value) const;
    bool copyString(std::uint64_t value, char* buffer, std::size_t capacity) const;
    std::uint64_t dictionaryValue(std::uint64_t dictionary, const char* key);
    void release(std::uint64_t handle);
    std::uint64_t createAVService(std::uint64_t entry);
    std::int32_t writeI2C(std::uint64_t service, std::uint32_t chip, std::uint32_t dataAddress,
                          const std::uint8_t* bytes, std::uint32_t length);
    std::int32_t readI2C(std::uint64_t service, std::uint32_t chip, std::uint32_t dataAddress, std::uint8_t* buffer,
                         std::uint32_t length);

  private:
    void setSystemAsleep(bool asleep, PowerEvent event);
    struct Online {
        DisplaySpec spec;
        std::shared_ptr<SimulatedMonitor> monitor; // external displays only
        std::optional<EncodedRGB> overlay;
    };
    const Online* findLocked(std::uint32_t id) const;
    // The monitor an AV service of createAVService speaks to: success, or why there is none.
    std::int32_t serviceMonitor(std::uint64_t service, std::shared_ptr<SimulatedMonitor>& monitor);
    void rebuildRegistryLocked();
    void deliver(std::uint32_t displayID, std::uint32_t flags);
    // Makes the monitor of an external display, with its kept settings when they are kept.
    std::shared_ptr<SimulatedMonitor> makeMonitor(const DisplaySpec& spec) const;

    std::shared_ptr<SettingsFile> settingsFile_; // none: the settings last this run only

    mutable std::mutex lock_;
    std::vector<Online> online_;
    bool asleep_ = false;
    std::shared_ptr<Entry> root_;
    std::unique_ptr<Handles> handles_;

    mutable std::mutex callbackLock_;
    std::vector<std::pair<ReconfigurationCallback, void*>> callbacks_;
    std::shared_mutex delivering_; // held shared while callbacks run; removal waits for it

    struct PowerObserver {
        PowerEvent event;
        std::function<void()> fn;
        std::shared_ptr<std::atomic<bool>> live;
    };
    std::map<std::uint64_t, PowerObserver> powerObservers_;
    std::uint64_t nextObserver_ = 1;
};

// The display world the C entry points act on. Returns the previous one.
std::shared_ptr<SimulatedDisplays> installDisplays(std::shared_ptr<SimulatedDisplays> displays);
std::shared_ptr<SimulatedDisplays> installedDisplays();

// Waits on the I2C bus: moves a manual runtime clock forward, or sleeps for real.
void waitOnBus(std::uint32_t micros);

} // namespace platform::displays
