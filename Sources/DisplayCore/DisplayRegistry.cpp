/*
 * Turns display and power events into fresh scans and publishes the results. An event advances the
 * controller's generation, adds a log line and leads to scheduleRefresh, which keeps one delayed
 * task; that task ends in refreshNow, where the scan is awaited and published. Callbacks and
 * observers post to the main queue before they touch published state or the refresh task, and hold
 * the registry weakly, so waiting work doesn't prolong its life. create() must come first, because
 * weak_from_this needs a shared owner, then start().
 */
#include "DisplayCore/DisplayRegistry.h"

#include <algorithm>

#include "DisplayCore/Timing.h"
#include "Runtime/Runtime.h"

namespace displaycore {

using platform::displays::PowerEvent;
namespace change = platform::displays::change;

DisplayRegistry::DisplayRegistry(std::shared_ptr<DisplayController> controller,
                                 std::shared_ptr<platform::displays::DisplayService> service)
    : controller_(std::move(controller)), service_(std::move(service)) {}

std::shared_ptr<DisplayRegistry> DisplayRegistry::create(std::shared_ptr<DisplayController> controller,
                                                         std::shared_ptr<platform::displays::DisplayService> service) {
    // The constructor is private, so make_shared can't reach it and new is used here.
    std::shared_ptr<DisplayRegistry> registry(new DisplayRegistry(std::move(controller), std::move(service)));
    std::weak_ptr<DisplayRegistry> weak = registry;
    // The log stores this closure, so a strong pointer to the log inside it would form a cycle and
    // neither would be freed.
    std::weak_ptr<DiagnosticsLog> weakLog = registry->controller_->log();
    registry->controller_->log()->setOnChange([weak, weakLog] {
        // Log lines can be recorded off the main queue, as callback() does, while events may be
        // set only on it.
        runtime::mainQueue().post([weak, weakLog] {
            auto self = weak.lock();
            auto log = weakLog.lock();
            if (!self || !log) return;
            // Reads the list when the block runs, not when it was posted, so a late block still
            // publishes the newest lines.
            self->events.set(log->events());
        });
    });
    return registry;
}

DisplayRegistry::~DisplayRegistry() {
    // The service holds a raw this as its context, so the registration has to end before the
    // object does. The flag limits this to a registry whose start() really registered.
    if (callbackRegistered_ && service_) service_->removeReconfigurationCallback(&DisplayRegistry::callback, this);
    observers_.clear();
    refreshTask_.cancel();
}

void DisplayRegistry::start() {
    if (started_) return;
    started_ = true;
    // Without a service there are no events to observe, but the first scan below still takes
    // place.
    if (service_) {
        service_->registerReconfigurationCallback(&DisplayRegistry::callback, this);
        callbackRegistered_ = true;
        std::weak_ptr<DisplayRegistry> weak = weak_from_this();
        observers_.push_back(service_->addPowerObserver(PowerEvent::willSleep, [weak] {
            runtime::mainQueue().post([weak] {
                if (auto self = weak.lock())
                    self->invalidate("system will sleep", DiagnosticEvent::Kind::sleepWake, timing::sleepRefreshDelay);
            });
        }));
        observers_.push_back(service_->addPowerObserver(PowerEvent::didWake, [weak] {
            runtime::mainQueue().post([weak] {
                if (auto self = weak.lock())
                    self->invalidate("system did wake", DiagnosticEvent::Kind::sleepWake, timing::wakeRefreshDelay);
            });
        }));
    }
    // The transport kind is used only for the wording of the start line.
    const bool fake = controller_->transport()->kind() == TransportKind::fake;
    controller_->log()->record(DiagnosticEvent::Kind::info,
                               std::string("Registry started (") + (fake ? "fake" : "hardware") + " transport)");
    scheduleRefresh(0);
}

// Runs on the main queue. The generation advances before the delay starts, so work aimed at the
// old picture is already outdated while the refresh waits; needsRefresh stays true until
// refreshNow has published.
void DisplayRegistry::invalidate(std::string reason, DiagnosticEvent::Kind kind, double delay) {
    controller_->generation()->bump();
    controller_->log()->record(kind, std::move(reason));
    needsRefresh.set(true);
    scheduleRefresh(delay);
}

// Static so that it can serve as a plain function pointer; context is the this passed in start().
// It may run off the main queue.
void DisplayRegistry::callback(std::uint32_t displayID, std::uint32_t flags, void* context) {
    if (!context) return;
    auto* self = static_cast<DisplayRegistry*>(context);
    // Only the immutable controller is touched here; everything else goes through the main queue.
    self->controller_->generation()->bump();
    self->controller_->log()->record(DiagnosticEvent::Kind::topology,
                                     "display " + std::to_string(displayID) + " reconfigured: " + describe(flags));
    // A begin notice advances the generation and is logged, but starts no scan. The scan follows a
    // call without that flag, when the new arrangement can be read.
    if (!(flags & change::beginConfiguration)) {
        std::weak_ptr<DisplayRegistry> weak = self->weak_from_this();
        runtime::mainQueue().post([weak] {
            if (auto registry = weak.lock()) registry->scheduleRefresh(timing::reconfigurationRefreshDelay);
        });
    }
}

// Joins the words of the set bits in table order, whatever their numeric order: added together
// with setMain gives "added,main". With no known bit set the result is "other".
std::string DisplayRegistry::describe(std::uint32_t flags) {
    static constexpr std::pair<std::uint32_t, const char*> kWords[] = {
        {change::beginConfiguration, "begin"},
        {change::added, "added"},
        {change::removed, "removed"},
        {change::enabled, "enabled"},
        {change::disabled, "disabled"},
        {change::moved, "moved"},
        {change::setMain, "main"},
        {change::setMode, "mode"},
        {change::mirror, "mirror"},
        {change::unmirror, "unmirror"},
    };
    std::string out;
    for (const auto& [bit, word] : kWords) {
        if (!(flags & bit)) continue;
        if (!out.empty()) out += ',';
        out += word;
    }
    return out.empty() ? "other" : out;
}

void DisplayRegistry::scheduleRefresh(double after) {
    // NaN or a negative delay refreshes at once; a huge one waits a day at most.
    if (!(after > 0)) after = 0;
    after = std::min(after, 86400.0);
    // A burst of events ends in one scan: each call cancels the waiting task and starts the delay
    // anew, so the last call decides the time.
    refreshTask_.cancel();
    refreshTask_ = runtime::spawn(runtime::mainQueue(), delayedRefresh(weak_from_this(), after));
}

bool DisplayRegistry::hasPendingRefresh() const { return refreshTask_ && !refreshTask_.isDone(); }

// Static with a weak pointer: a member coroutine would use this after the sleep, when the registry
// may be gone.
runtime::Task<void> DisplayRegistry::delayedRefresh(std::weak_ptr<DisplayRegistry> registry, double delay) {
    if (delay > 0) co_await runtime::sleepFor(runtime::seconds(delay));
    // A task cancelled during its sleep has been replaced or its registry destroyed, so it must
    // not scan.
    if (co_await runtime::isCancelled()) co_return;
    if (auto self = registry.lock()) co_await self->refreshNow();
}

runtime::Task<void> DisplayRegistry::refreshNow() {
    // Keeps the registry alive across the await, since the members are written after it.
    auto self = shared_from_this();
    auto controller = controller_;
    DisplayController::Snapshot result = co_await controller->refresh();
    snapshot.set(result);
    displays.set(result.displays);
    needsRefresh.set(false);
    // Builds a line such as "scan gen 3: A [built-in] [no DDC endpoint], B", where B is external
    // and has an endpoint.
    std::string message = "scan gen " + std::to_string(result.generation) + ": ";
    for (std::size_t i = 0; i < result.displays.size(); ++i) {
        const auto& d = result.displays[i];
        if (i) message += ", ";
        message += d.identity.productName;
        if (d.isBuiltIn) message += " [built-in]";
        if (!d.hasEndpoint) message += " [no DDC endpoint]";
    }
    controller->log()->record(DiagnosticEvent::Kind::topology, std::move(message));
}

bool DisplayRegistry::snapshotIsCurrent() const {
    // False from the moment the generation advances until a scan carrying the new number is
    // published.
    return snapshot.get().generation == controller_->generation()->current();
}

void DisplayRegistry::markBlackout() {
    controller_->log()->record(DiagnosticEvent::Kind::userMark, "User marked: screen went blank / No Signal");
}

} // namespace displaycore
