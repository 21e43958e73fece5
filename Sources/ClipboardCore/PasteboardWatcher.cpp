/*
 * Polls the pasteboard's change count and turns a changed count into at most one capture. A poll
 * runs on the main queue: it compares the count with lastCount_, takes the settings, finds the
 * source application, applies the skip rules and reads the data. The slower work then moves to the
 * store's queue, and the outcome comes back to the main queue. lastCount_ is the shared state:
 * start, ignore and poll all move it, and whatever it already covers is not captured.
 */
#include "ClipboardCore/PasteboardWatcher.h"

#include "ClipboardCore/CaptureRules.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/Runtime.h"
#include "Support/Required.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace clipboardcore {

std::shared_ptr<PasteboardWatcher> PasteboardWatcher::make(std::shared_ptr<ClipStore> store, SettingsProvider settings,
                                                           std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard,
                                                           std::shared_ptr<platform::workspace::Workspace> workspace) {
    // Both checks come before construction because the constructor already asks the pasteboard for
    // its count.
    support::requireService(pasteboard, "PasteboardWatcher", "pasteboard");
    support::requireService(workspace, "PasteboardWatcher", "workspace");
    return std::shared_ptr<PasteboardWatcher>(
        new PasteboardWatcher(std::move(store), std::move(settings), std::move(pasteboard), std::move(workspace)));
}

PasteboardWatcher::PasteboardWatcher(std::shared_ptr<ClipStore> store, SettingsProvider settings,
                                     std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard,
                                     std::shared_ptr<platform::workspace::Workspace> workspace)
    : store_(std::move(store)), settings_(std::move(settings)), pasteboard_(std::move(pasteboard)),
      workspace_(std::move(workspace)), lastCount_(pasteboard_->changeCount()) {}

PasteboardWatcher::~PasteboardWatcher() { timer_.cancel(); }

void PasteboardWatcher::start() {
    if (timer_) return;
    lastCount_ = pasteboard_->changeCount();
    // The timer holds only a weak reference, so it does not keep the watcher alive; the lock keeps
    // it alive for the length of one poll.
    timer_ = runtime::repeatEvery(runtime::mainQueue(), pollInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->poll();
    });
}

void PasteboardWatcher::stop() {
    timer_.cancel();
    // An empty handle makes isStarted false and lets start create a new timer.
    timer_ = runtime::CancelHandle();
}

// Never moves backwards: with lastCount_ at 12, ignore(10) keeps 12; storing 10 would make the
// next poll take change 12 again.
void PasteboardWatcher::ignore(std::int64_t changeCount) { lastCount_ = std::max(lastCount_, changeCount); }

void PasteboardWatcher::poll() {
    assert(runtime::mainQueue().isCurrent());
    const std::int64_t count = pasteboard_->changeCount();
    if (count == lastCount_) return;
    // Recorded before the early returns below, so a copy made while capturing is off, or one that
    // is skipped, is not taken up by a later poll.
    lastCount_ = count;

    const ClipboardSettings settings = settings_ ? settings_() : ClipboardSettings();
    if (!settings.enabled) return;

    // A copy is named after the app in front, which made it; this app's own copy (a report it
    // copied at a click) is its own, whichever app the desk has in front.
    std::optional<platform::workspace::RunningApp> front = workspace_->frontmostApplication();
    if (pasteboard_->heldByThisApp()) {
        const pid_t own = workspace_->ownPID();
        // Cleared first, so that if this application is not in the running list the copy has no
        // source rather than the wrong one.
        front.reset();
        for (const auto& app : workspace_->runningApplications())
            if (app.pid == own && !app.terminated) front = app;
    }
    std::optional<std::string> bundle = front ? front->bundleIdentifier : std::nullopt;
    std::optional<std::string> name = front ? front->localizedName : std::nullopt;
    const std::vector<std::string> types = pasteboard_->types();
    if (CaptureRules::shouldSkip(types, bundle, settings)) {
        ++skipped_;
        return;
    }

    auto pending = CaptureRules::readPendingCapture(*pasteboard_, settings, std::move(name), std::move(bundle));
    if (!pending) return;

    // Images are decoded, stored and pruned off the main queue; whether the store kept the copy
    // goes back to the main queue.
    store_->post([store = store_, pending = std::move(*pending), settings, onCapture = onCapture_]() mutable {
        auto capture = CaptureRules::finishImage(std::move(pending), settings);
        if (!capture) return;
        std::optional<ClipStoreError> failure;
        // The fallback error makes a refused add report a failure even when the store recorded
        // none.
        if (!store->add(*capture, support::Date{runtime::clock().now()}))
            failure = store->lastFailure().value_or(ClipStoreError{});
        // Runs after a failed add too, with the same settings snapshot the poll used.
        store->prune(settings.maxItems, settings.maxAgeDays, support::Date{runtime::clock().now()});
        if (onCapture) runtime::mainQueue().post([onCapture, failure] { onCapture(failure); });
    });
}

} // namespace clipboardcore
