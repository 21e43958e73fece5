// Camera auto-match, the camera preview, test patterns and the diagnostics export.
#include "Quendal/Display/AppModel.h"

#include "DisplayCore/DiagnosticsExporter.h"
#include "Runtime/Runtime.h"
#include "Support/Files.h"

#include <algorithm>

namespace displayapp {

using namespace displaycore;

namespace {
// The controls an auto-match run reads first and may write.
const std::array<Control, 5> kMatchControls{Control::brightness, Control::colorPreset, Control::red, Control::green,
                                            Control::blue};

// Resumes the task in a later turn of the main queue, after what was posted before.
runtime::Task<void> nextMainTurn() {
    std::function<void(std::function<void()>)> hop = [](std::function<void()> resume) {
        runtime::mainQueue().post(std::move(resume));
    };
    // The hop only posts the resume call, so the coroutine stays suspended until the main queue
    // has worked through everything that was queued before it.
    auto awaiter = runtime::awaitCallback<void>(std::move(hop));
    co_await awaiter;
}
} // namespace

// Fixed settings for each run, handed to AutoMatcher by matchRun. They depend on neither the
// display nor the camera.
MatchConfig AppModel::matchConfig() {
    MatchConfig config;
    config.gray = 0.5;
    config.maxIterations = 8;
    config.settleSeconds = 1.2;
    config.framesPerMeasure = 3;
    config.tolerance.chroma = 0.03;
    config.tolerance.luminance = 0.05;
    return config;
}

// A match needs a built-in display to compare against, besides usable controls and no other work
// in progress. startMatch asks again, so a press that comes too late does nothing.
bool AppModel::canAutoMatch() const {
    const auto& displays = registry_->displays.get();
    return controlsEnabled() && !matching.get() && !busy.get() &&
           std::any_of(displays.begin(), displays.end(), [](const DisplayDescriptor& d) { return d.isBuiltIn; });
}

// The preview and a running match share one camera. Switching the preview off takes effect at
// once, while switching it on goes through previewTask, because starting the camera has to be
// awaited.
void AppModel::togglePreview() {
    if (previewing.get()) {
        previewing.set(false);
        camera_->setPreview(false);
        // A running match still needs frames, so the camera is left on here. matchRun stops it at
        // its end when it finds the preview closed.
        if (!matching.get()) camera_->stop();
        return;
    }
    spawnMain(previewTask());
}

runtime::Task<void> AppModel::previewTask() {
    auto started = co_await camera_->start(true);
    // The flag is set only after the camera has started. A failed start leaves it false, so the
    // next toggle tries to start again instead of stopping.
    if (started) previewing.set(true);
    else status.set(started.error().message);
}

void AppModel::startMatch() {
    if (!canAutoMatch()) return;
    const auto t = target.get();
    const auto external = selected();
    if (!t || !external) return;
    const auto& displays = registry_->displays.get();
    auto builtIn =
        std::find_if(displays.begin(), displays.end(), [](const DisplayDescriptor& d) { return d.isBuiltIn; });
    if (builtIn == displays.end()) return;

    // Both marks are set before the task is spawned, so a second call is turned away by
    // canAutoMatch. The hold is given back by release() at the end of matchRun.
    matching.set(true);
    hold();
    matchLog.set({"Starting. Screens will flash gray full-screen. Press Esc to cancel."});
    lastRestore.set(std::nullopt);
    auto patches = windows_->makePatches(external->displayID, builtIn->displayID);
    // The key handler is registered through a monitor the model itself keeps, so it takes a weak
    // pointer rather than one that could keep the model alive.
    std::weak_ptr<AppModel> weak = weak_from_this();
    escMonitor_ = windows_->addKeyDownMonitor([weak](int keyCode) {
        if (keyCode != kEscapeKeyCode) return false;
        if (auto self = weak.lock()) self->matchTask_.cancel();
        return true;
    });
    // matchRun uses the model throughout without owning it. The completion handler carries the
    // shared pointer that keeps the model alive until the run is over.
    matchTask_ = runtime::spawn(runtime::mainQueue(), matchRun(*t, std::move(patches)),
                                [self = shared_from_this()](std::expected<void, std::exception_ptr>) {});
}

// This only requests the end. A cancel that arrives while the camera starts or the matcher runs
// surfaces in matchRun as CancelledError, and matching stays true until the cleanup there is done.
void AppModel::cancelMatch() {
    if (matching.get()) matchTask_.cancel();
}

// Runs in three stages: read the earlier values, let AutoMatcher work, then either keep its report
// for Undo or build one from the earlier values. The closing lines undo what startMatch set up.
runtime::Task<void> AppModel::matchRun(DisplayTarget t, std::shared_ptr<PatchPresenter> patches) {
    // What the run may change, as it was before: a cancelled or failed run hands back no report,
    // so this is what Undo restores then.
    ApplyReport baseline{t, {}, {}};
    // Kept beside the baseline for controls that cannot be read after the run, when their maximum
    // is no longer available from the display.
    std::map<Control, std::int64_t> maxima;
    for (const Control c : kMatchControls)
        if (auto r = co_await controller_->read(c, t, false)) {
            // A control that could not be read gets no entry, so the loop after a failed run skips
            // it and Undo has nothing to restore for it.
            baseline.baseline[c] = r->current;
            maxima[c] = r->maximum;
        }

    std::weak_ptr<AppModel> weak = weak_from_this();
    auto progress = [weak](const std::string& line) {
        // Posting lets the matcher report from outside the main queue, and the weak pointer covers
        // a line that lands after the model is gone.
        runtime::mainQueue().post([weak, line] {
            if (auto self = weak.lock()) {
                auto log = self->matchLog.get();
                log.push_back(line);
                self->matchLog.set(std::move(log));
            }
        });
    };
    // Unlike progress, this changes the log at once. It is used only after nextMainTurn, so
    // closing lines follow the progress lines already posted.
    auto append = [this](std::string line) {
        auto log = matchLog.get();
        log.push_back(std::move(line));
        matchLog.set(std::move(log));
    };

    // Once the try block is left normally, exactly one of these three tells the outcome. That is
    // why the last branch below can read *failure without testing it.
    std::optional<MatchReport> report;
    std::optional<std::string> failure;
    bool cancelled = false;
    try {
        auto started = co_await camera_->start(previewing.get());
        if (!started) {
            failure = started.error().message;
        } else {
            AutoMatcher matcher(controller_, t, patches, camera_, matchConfig());
            auto result = co_await matcher.run(progress);
            if (result) report = std::move(*result);
            else failure = result.error().text();
        }
    } catch (const runtime::CancelledError&) {
        // This handler stands ahead of the std::exception one so that a cancel is not reported as
        // a failure.
        cancelled = true;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Progress lines are posted; let them land before the closing line.
    co_await nextMainTurn();

    if (report) {
        lastReport.set(report->apply);
        // Tells restoreTask to add its result to the match log. applyTask clears the flag when a
        // preset's report takes over.
        reportOfMatch_ = true;
        std::string message;
        // A run that did not converge still hands back a report, so its changes can be undone too.
        // The limit only selects the wording.
        if (report->converged) message = "Matched in " + std::to_string(report->iterations.size()) + " rounds.";
        else if (report->limit == MatchProposal::Limit::tooBright)
            message = "Samsung is at minimum brightness and still brighter than the MacBook";
        else if (report->limit == MatchProposal::Limit::tooDim)
            message = "Samsung is at maximum brightness and still dimmer than the MacBook";
        else message = "Stopped without a full match.";
        append(message);
        status.set(message);
        co_await refreshStates();
    } else {
        if (cancelled) {
            append("Cancelled.");
            status.set("Auto match cancelled. Use Undo to return to the earlier values.");
        } else {
            append("Stopped: " + *failure);
            status.set("Auto match stopped: " + *failure);
        }
        co_await patches->finish();
        // Every control the run left changed (or that cannot be read back) goes back on Undo.
        for (const auto& [c, before] : baseline.baseline) {
            auto now = co_await controller_->read(c, t, false);
            // With brightness 60 before and 35 now, the entry records 35 as applied and read back,
            // and 60 as the value before. If the read fails, the control is listed anyway: 60
            // fills the applied value too, the readback is empty and the maximum comes from the
            // first read.
            if (now && now->current == before) continue;
            WriteOutcome outcome{c,
                                 now ? now->current : before,
                                 now ? now->current : before,
                                 before,
                                 now ? std::optional<std::int64_t>(now->current) : std::nullopt,
                                 now ? now->maximum : maxima[c]};
            baseline.fields.push_back({c, FieldResult::Status::applied(outcome)});
        }
        // A run that changed nothing leaves the earlier report (and its Undo) in place.
        if (!baseline.fields.empty()) {
            lastReport.set(std::move(baseline));
            reportOfMatch_ = true;
        }
        co_await refreshStates();
    }

    // Success, failure and cancel all meet here. The camera is stopped only if no preview is open,
    // which also covers a preview closed during the run.
    matching.set(false);
    release();
    escMonitor_.reset();
    if (!previewing.get()) camera_->stop();
}

void AppModel::openPatterns() {
    std::vector<std::uint32_t> screens;
    for (const auto& d : registry_->displays.get())
        if (d.isBuiltIn || (selectedUUID.get() && d.uuid == *selectedUUID.get())) screens.push_back(d.displayID);
    // The count is of windows that really opened. With no external display selected only the
    // built-in one is listed, so the first message is shown.
    const int opened = windows_->openPatterns(screens);
    if (opened < 2)
        status.set("Pattern opened on " + std::to_string(opened) + " display(s). Select the Samsung to open on both.");
    else status.set("Pattern open on both displays. Drag the windows side by side.");
    // Closing the windows one by one changes the line that says they are open (and nothing else).
    windows_->onPatternClosed = [weak = weak_from_this()](int stillOpen) {
        // The prefix matches both messages above and the line written here, so closing two windows
        // in turn gives "Pattern open on 1 display(s)." and then "Pattern closed.". Rewording any
        // of them must keep the prefix, or the updates stop.
        auto self = weak.lock();
        if (!self || !self->status.get().starts_with("Pattern open")) return;
        self->status.set(stillOpen > 0 ? "Pattern open on " + std::to_string(stillOpen) + " display(s)."
                                       : "Pattern closed.");
    };
}

void AppModel::exportDiagnostics(bool redacted) {
    const std::string suggested(redacted ? DiagnosticsExporter::redactedFileName : DiagnosticsExporter::plainFileName);
    if (setup_.showWindow) setup_.showWindow();
    if (!setup_.chooseExportFile) return;
    const auto url = setup_.chooseExportFile(suggested);
    // Leaving the chooser without a path ends the export quietly, with the status line unchanged.
    if (!url || url->empty()) return;
    // From the log, so that a redacted export also scrubs displays unplugged since they were seen.
    auto data = DiagnosticsExporter::exportDocumentFromLog(registry_->displays.get(), *controller_->log(), redacted,
                                                           support::Date{runtime::clock().now()}, *setup_.system);
    if (!data) {
        status.set("Export failed: " + data.error().message);
        return;
    }
    // A writer supplied in setup_ takes precedence. Otherwise the file is written here with mode
    // 0644, readable by other users and writable by its owner.
    auto written =
        setup_.writeExport ? setup_.writeExport(*url, *data) : support::files::writeAtomic(*url, *data, 0644);
    if (!written) {
        status.set("Export failed: " + written.error().message);
        return;
    }
    status.set(std::string("Diagnostics exported (") + (redacted ? "redacted" : "UNREDACTED") + ").");
}

} // namespace displayapp
