#pragma once
// The single front door to the monitors. Every scan, read and write runs on one serial worker
// queue ("display.ddc.worker"), so DDC/CI traffic never overlaps; each request is checked
// against the connection generation so that a target resolved before a display was unplugged,
// replaced, put to sleep or woken is refused instead of reaching the wrong monitor. Writes are
// checked, clamped to the display's maximum, logged, read back and classified.
//
// The asynchronous operations are tasks: they suspend the caller while the work runs on the
// worker queue and resume it on its own executor. The controller must outlive them.

#include "DisplayCore/ConnectionGeneration.h"
#include "DisplayCore/DDCTransport.h"
#include "DisplayCore/DiagnosticsLog.h"
#include "DisplayCore/Preset.h"
#include "DisplayCore/PresetPlan.h"
#include "DisplayCore/ScanDiff.h"
#include "DisplayCore/WriteOutcome.h"
#include "Runtime/Runtime.h"
#include "Runtime/Task.h"
#include <exception>
#include <expected>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

namespace displaycore {

inline constexpr std::string_view kWorkerQueueLabel = "display.ddc.worker";

class DisplayController : public std::enable_shared_from_this<DisplayController> {
  public:
    struct Snapshot {
        std::uint64_t generation = 0;
        std::vector<DisplayDescriptor> displays;
        bool operator==(const Snapshot&) const = default;
    };

    static std::shared_ptr<DisplayController> create(std::shared_ptr<DDCTransport> transport,
                                                     std::shared_ptr<ConnectionGeneration> generation,
                                                     std::shared_ptr<DiagnosticsLog> log);

    const std::shared_ptr<DDCTransport>& transport() const { return transport_; }
    const std::shared_ptr<ConnectionGeneration>& generation() const { return generation_; }
    const std::shared_ptr<DiagnosticsLog>& log() const { return log_; }
    const std::shared_ptr<runtime::Executor>& queue() const { return queue_; }

    std::set<Control> writableControls() const;
    void setWritableControls(std::set<Control> controls);

    // Scans on the worker queue; the snapshot carries the generation read before the scan.
    runtime::Task<Snapshot> refresh();
    static DDCResult<DisplayTarget> target(const DisplayDescriptor& descriptor, const Snapshot& snapshot);
    static DDCResult<DisplayTarget> resolve(const DisplayIdentity& identity, const Snapshot& snapshot);
    runtime::Task<DDCResult<ControlValue>> read(Control control, DisplayTarget target, bool logFailures = true);
    runtime::Task<DDCResult<WriteOutcome>> write(Control control, std::int64_t value, DisplayTarget target);
    // The same write, posted to the worker queue at this call rather than when the task first
    // runs: a wait for the worker's work so far (finishWork) includes it.
    runtime::Task<DDCResult<WriteOutcome>> writeStartedNow(Control control, std::int64_t value, DisplayTarget target);
    // Waits until the worker queue has run what was posted to it so far (the writes on their way
    // to the display among it). Not on the worker queue.
    void finishWork();

    // Runs `work` on the worker queue and hands its result back to the awaiting caller.
    template <class T> runtime::Task<T> onWorker(std::function<T()> work);

    // Learning: every code 0 to 255 once (progress after each), or the given codes again.
    // Codes that fail are left out; reads are not logged.
    runtime::Task<ScanResult> scanAll(DisplayTarget target, std::function<void(int)> progress = {});
    runtime::Task<ScanResult> rescan(std::vector<std::uint8_t> codes, DisplayTarget target);

    // Presets.
    runtime::Task<PresetReading> snapshot(DisplayTarget target, std::vector<Control> extra = {});
    std::vector<PresetPlanItem> plan(const Preset& preset) const;
    runtime::Task<DDCResult<ApplyReport>> apply(Preset preset, DisplayTarget target);
    runtime::Task<std::vector<FieldResult>> restore(ApplyReport report);

  private:
    DisplayController(std::shared_ptr<DDCTransport> transport, std::shared_ptr<ConnectionGeneration> generation,
                      std::shared_ptr<DiagnosticsLog> log);

    // Worker-queue work.
    Snapshot refreshOnWorker();
    DDCResult<DisplayDescriptor> validate(const DisplayTarget& target) const;
    DDCResult<ControlValue> readOnWorker(Control control, const DisplayTarget& target, bool quiet);
    DDCResult<WriteOutcome> writeOnWorker(Control control, std::int64_t value, const DisplayTarget& target);
    void logDDC(std::string message, bool ok);

    std::shared_ptr<DDCTransport> transport_;
    std::shared_ptr<ConnectionGeneration> generation_;
    std::shared_ptr<DiagnosticsLog> log_;
    std::shared_ptr<runtime::Executor> queue_;

    mutable std::mutex writableLock_;
    std::set<Control> writable_;

    // Worker queue only.
    std::vector<DisplayDescriptor> displays_;
    std::map<std::tuple<std::string, Control, std::uint64_t>, std::int64_t> ranges_;
};

template <class T> runtime::Task<T> DisplayController::onWorker(std::function<T()> work) {
    // The awaiter is a named local: g++ 12 mishandles temporaries that own lambdas inside a
    // co_await expression. An exception from the work is carried back and thrown in the
    // awaiting task (its failure), never left to end the worker thread.
    using Outcome = std::expected<T, std::exception_ptr>;
    auto self = shared_from_this();
    std::function<void(std::function<void(Outcome)>)> start =
        [self, work = std::move(work)](std::function<void(Outcome)> resume) {
            self->queue_->post([work, resume = std::move(resume)] {
                Outcome out = std::unexpected(std::exception_ptr());
                try {
                    out = Outcome(work());
                } catch (...) {
                    out = std::unexpected(std::current_exception());
                }
                resume(std::move(out));
            });
        };
    auto awaiter = runtime::awaitCallback<Outcome>(std::move(start));
    Outcome result = co_await awaiter;
    if (!result) std::rethrow_exception(result.error());
    co_return std::move(*result);
}

} // namespace displaycore
