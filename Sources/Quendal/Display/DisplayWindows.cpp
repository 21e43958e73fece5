/*
 * Replaces real windows with plain records: a list of screen ids that count as having a pattern
 * open, and a map of key handlers. Opening patterns checks each id against the display service,
 * while patches are delegated to a presenter on that same service. A handler stays in the map
 * until its token is destroyed, and pressKey offers a key to the handlers one after another until
 * one takes it.
 */
#include "Quendal/Display/DisplayWindows.h"

#include "DisplayCore/Match/ScreenPatchPresenter.h"

#include <algorithm>
#include <map>

namespace displayapp {

struct SimulatedDisplayWindows::Monitors {
    std::map<std::uint64_t, std::function<bool(int)>> byID;
    std::uint64_t next = 1;
};

namespace {
class Token final : public KeyMonitorToken {
  public:
    // The owner is held weakly so that a token may outlive the windows object; its destructor then
    // skips the removal.
    Token(std::weak_ptr<void> owner, std::function<void()> remove)
        : owner_(std::move(owner)), remove_(std::move(remove)) {}
    ~Token() override {
        if (owner_.lock()) remove_();
    }

  private:
    std::weak_ptr<void> owner_;
    std::function<void()> remove_;
};
} // namespace

SimulatedDisplayWindows::SimulatedDisplayWindows(std::shared_ptr<platform::displays::DisplayService> service)
    : service_(std::move(service)), monitors_(std::make_shared<Monitors>()) {}

int SimulatedDisplayWindows::openPatterns(const std::vector<std::uint32_t>& screens) {
    patterns_.clear();
    const auto present = service_ ? service_->screens() : std::vector<platform::displays::ScreenInfo>{};
    // Ids are kept in the order asked for, and an id listed twice is counted twice.
    for (const auto id : screens)
        if (std::any_of(present.begin(), present.end(), [&](const auto& s) { return s.displayID == id; }))
            patterns_.push_back(id);
    return static_cast<int>(patterns_.size());
}

std::shared_ptr<displaycore::PatchPresenter> SimulatedDisplayWindows::makePatches(std::uint32_t samsungID,
                                                                                  std::uint32_t macID) {
    return std::make_shared<displaycore::ScreenPatchPresenter>(service_, samsungID, macID);
}

std::unique_ptr<KeyMonitorToken> SimulatedDisplayWindows::addKeyDownMonitor(std::function<bool(int)> onKeyDown) {
    // Ids only count up, so the map's order is the order in which monitors were added.
    const std::uint64_t id = monitors_->next++;
    monitors_->byID[id] = std::move(onKeyDown);
    std::weak_ptr<Monitors> weak = monitors_;
    return std::make_unique<Token>(monitors_, [weak, id] {
        if (auto m = weak.lock()) m->byID.erase(id);
    });
}

bool SimulatedDisplayWindows::pressKey(int keyCode) {
    auto handlers = monitors_->byID; // a handler may remove monitors
    // A handler that an earlier one removed during this press is still called, because the copy
    // holds it.
    for (auto& [id, fn] : handlers)
        if (fn && fn(keyCode)) return true;
    return false;
}

std::size_t SimulatedDisplayWindows::monitorCount() const { return monitors_->byID.size(); }

} // namespace displayapp
