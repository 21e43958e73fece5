#pragma once
// Which displays are online, as observable state on the main queue. The registry asks the
// controller to scan and reacts to what can change the picture: reconfiguration callbacks,
// the system going to sleep and waking. Each advances the connection generation (so reads and
// writes aimed at an older picture are refused), is logged, and schedules a fresh scan.

#include "DisplayCore/DiagnosticsLog.h"
#include "DisplayCore/DisplayController.h"
#include "Platform/Displays/DisplayService.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"

#include <memory>
#include <vector>

namespace displaycore {

class DisplayRegistry : public runtime::ObservableObject, public std::enable_shared_from_this<DisplayRegistry> {
  public:
    // Takes over the log's change callback so that `events` follows the log.
    static std::shared_ptr<DisplayRegistry> create(std::shared_ptr<DisplayController> controller,
                                                   std::shared_ptr<platform::displays::DisplayService> service);
    // Unregisters the reconfiguration callback, drops the observers and cancels a pending refresh.
    ~DisplayRegistry() override;

    // Published on the main queue; set only by the registry.
    runtime::Published<std::vector<DisplayDescriptor>> displays{this, {}};
    runtime::Published<DisplayController::Snapshot> snapshot{this, {}};
    runtime::Published<std::vector<DiagnosticEvent>> events{this, {}};
    runtime::Published<bool> needsRefresh{this, false};

    const std::shared_ptr<DisplayController>& controller() const { return controller_; }

    // Begins observing (once): callback, sleep and wake observers, the start line, a refresh.
    void start();
    // Replaces any pending delayed refresh with one after `after` seconds.
    void scheduleRefresh(double after);
    // Scans and publishes; completes after publishing and logging.
    runtime::Task<void> refreshNow();
    bool snapshotIsCurrent() const;
    void markBlackout();
    bool hasPendingRefresh() const;

    static std::string describe(std::uint32_t flags);

  private:
    DisplayRegistry(std::shared_ptr<DisplayController> controller,
                    std::shared_ptr<platform::displays::DisplayService> service);
    void invalidate(std::string reason, DiagnosticEvent::Kind kind, double delay);
    static void callback(std::uint32_t displayID, std::uint32_t flags, void* context);
    static runtime::Task<void> delayedRefresh(std::weak_ptr<DisplayRegistry> registry, double delay);

    std::shared_ptr<DisplayController> controller_;
    std::shared_ptr<platform::displays::DisplayService> service_;
    runtime::TaskHandle refreshTask_;
    std::vector<runtime::Subscription> observers_;
    bool started_ = false;
    bool callbackRegistered_ = false;
};

} // namespace displaycore
