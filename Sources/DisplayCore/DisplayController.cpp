/*
 * Runs display scans, reads and writes as jobs on a serial worker queue and hands their results to
 * awaiting tasks. A refresh yields a snapshot, target() or resolve() turns one of its displays
 * into a target stamped with the snapshot's generation, and each read or write job validates that
 * target before it touches the transport. The display list and the cached maximums have no lock
 * because they belong to the worker functions; the writable set has its own mutex.
 */
#include "DisplayCore/DisplayController.h"

#include "DisplayCore/Catalog.h"

#include <algorithm>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>

namespace displaycore {

namespace {

// Whole milliseconds, rounded down, so 2,999,999 ns gives 2. The comparison keeps the unsigned
// subtraction from wrapping.
std::int64_t elapsedMillis(std::uint64_t startNanos) {
    const std::uint64_t now = runtime::clock().uptimeNanos();
    return now > startNanos ? static_cast<std::int64_t>((now - startNanos) / 1'000'000) : 0;
}

} // namespace

DisplayController::DisplayController(std::shared_ptr<DDCTransport> transport,
                                     std::shared_ptr<ConnectionGeneration> generation,
                                     std::shared_ptr<DiagnosticsLog> log)
    : transport_(std::move(transport)), generation_(std::move(generation)), log_(std::move(log)),
      queue_(runtime::makeSerialQueue(std::string(kWorkerQueueLabel))), writable_(Control::defaultWritable()) {}

std::shared_ptr<DisplayController> DisplayController::create(std::shared_ptr<DDCTransport> transport,
                                                             std::shared_ptr<ConnectionGeneration> generation,
                                                             std::shared_ptr<DiagnosticsLog> log) {
    return std::shared_ptr<DisplayController>(
        new DisplayController(std::move(transport), std::move(generation), std::move(log)));
}

std::set<Control> DisplayController::writableControls() const {
    std::lock_guard guard(writableLock_);
    return writable_;
}

// Replaces the whole set. A write that has already passed its check on the worker is not stopped
// by the change.
void DisplayController::setWritableControls(std::set<Control> controls) {
    std::lock_guard guard(writableLock_);
    writable_ = std::move(controls);
}

void DisplayController::logDDC(std::string message, bool ok) {
    log_->record(DiagnosticEvent::Kind::ddc, std::move(message), transport_->kind(), ok);
}

// Coroutine calls below never take temporaries of class type inside a co_await expression:
// g++ 12 destroys such temporaries twice. Function objects are named locals first.

// ---- Refresh and targets ----

DisplayController::Snapshot DisplayController::refreshOnWorker() {
    // Taken before the scan: if the topology changes meanwhile, targets from this snapshot are
    // refused as stale. Read afterwards, the number could vouch for a list that is already out of
    // date.
    const std::uint64_t generation = generation_->current();
    auto displays = transport_->scan();
    log_->noteDisplays(displays);
    displays_ = displays;
    std::erase_if(ranges_, [&](const auto& entry) { return std::get<2>(entry.first) != generation; });
    return Snapshot{generation, std::move(displays)};
}

runtime::Task<DisplayController::Snapshot> DisplayController::refresh() {
    auto self = shared_from_this();
    std::function<Snapshot()> work = [self] { return self->refreshOnWorker(); };
    co_return co_await onWorker<Snapshot>(std::move(work));
}

// The generation comes from the snapshot, not from the counter, so a target made from an old
// snapshot fails validation instead of passing as new.
DDCResult<DisplayTarget> DisplayController::target(const DisplayDescriptor& descriptor, const Snapshot& snapshot) {
    if (descriptor.isBuiltIn) return std::unexpected(DDCFailure::builtInRefused());
    if (!descriptor.hasEndpoint) return std::unexpected(DDCFailure::disconnected());
    return DisplayTarget{descriptor.uuid, descriptor.identity, snapshot.generation};
}

DDCResult<DisplayTarget> DisplayController::resolve(const DisplayIdentity& identity, const Snapshot& snapshot) {
    std::vector<const DisplayDescriptor*> candidates;
    for (const auto& d : snapshot.displays)
        if (!d.isBuiltIn && d.identity.matches(identity)) candidates.push_back(&d);
    // An identity that is not strong is ambiguous even with one match or none. Only a strong
    // identity without a match is reported as disconnected.
    if (!identity.isStrong() || candidates.size() > 1) return std::unexpected(DDCFailure::ambiguousTarget());
    if (candidates.empty()) return std::unexpected(DDCFailure::disconnected());
    return target(*candidates.front(), snapshot);
}

DDCResult<DisplayDescriptor> DisplayController::validate(const DisplayTarget& target) const {
    if (target.generation != generation_->current()) return std::unexpected(DDCFailure::stale());
    auto it = std::find_if(displays_.begin(), displays_.end(), [&](const auto& d) { return d.uuid == target.uuid; });
    // A uuid that the last refresh did not find, or that now belongs to another identity, is stale
    // too, so a target cannot carry over to a different display.
    if (it == displays_.end() || it->identity != target.identity) return std::unexpected(DDCFailure::stale());
    if (!it->hasEndpoint) return std::unexpected(DDCFailure::disconnected());
    return *it;
}

// ---- Reads and writes ----

DDCResult<ControlValue> DisplayController::readOnWorker(Control control, const DisplayTarget& target, bool quiet) {
    // A refusal by validate() is returned without a log line; the lines below cover what the
    // transport answered.
    auto display = validate(target);
    if (!display) return std::unexpected(display.error());
    const std::uint64_t start = runtime::clock().uptimeNanos();
    auto value = transport_->read(control, display->uuid);
    const std::int64_t ms = elapsedMillis(start);
    if (!value) {
        if (!quiet)
            logDDC("read " + control.label() + " failed on " + display->uuid + ": " + value.error().description() +
                       " after " + std::to_string(ms) + " ms",
                   false);
        return value;
    }
    ranges_[{display->uuid, control, target.generation}] = value->maximum;
    if (!quiet)
        logDDC("read " + control.label() + " = " + std::to_string(value->current) + "/" +
                   std::to_string(value->maximum) + " on " + display->uuid + " in " + std::to_string(ms) + " ms",
               true);
    return value;
}

// The checks, a first read, the write and the readback form one job, so on the serial queue no
// other job's traffic comes between them.
DDCResult<WriteOutcome> DisplayController::writeOnWorker(Control control, std::int64_t value,
                                                         const DisplayTarget& target) {
    auto display = validate(target);
    if (!display) return std::unexpected(display.error());
    if (display->isBuiltIn) return std::unexpected(DDCFailure::builtInRefused());
    if (Catalog::denied().contains(control.rawValue)) return std::unexpected(DDCFailure::refused());
    if (!writableControls().contains(control)) return std::unexpected(DDCFailure::notWritable(control));

    auto before = readOnWorker(control, target, false);
    if (!before) return std::unexpected(before.error());

    std::int64_t maximum = before->maximum;
    if (auto r = ranges_.find({display->uuid, control, target.generation}); r != ranges_.end()) maximum = r->second;
    // A display may report a maximum below its own choice codes. If the input control answers 17
    // with maximum 4, the limit becomes max(4, 17, 18) = 18; with 4 alone, a request for 18 would
    // be written as 4.
    if (const SettingSpec* spec = Catalog::spec(control); spec && !spec->kind.isSlider()) {
        std::int64_t largestChoice = 0;
        for (const auto& c : *spec->kind.choices) largestChoice = std::max(largestChoice, c.value);
        maximum = std::max({maximum, before->current, largestChoice});
    }
    if (value < 0) return std::unexpected(DDCFailure::outOfRange(value, maximum));
    // A negative value was refused above, but one that is too large is clamped: with maximum 100,
    // 120 is written as 100.
    const std::int64_t applied = std::min(value, maximum);
    // The connection may have changed during the first read, so the generation is compared again
    // just before writing.
    if (generation_->current() != target.generation) return std::unexpected(DDCFailure::stale());

    const std::string label = control.label();
    if (auto written = transport_->write(control, applied, display->uuid); !written) {
        logDDC("write " + label + " " + std::to_string(applied) + " failed on " + display->uuid + ": " +
                   written.error().description(),
               false);
        return std::unexpected(written.error());
    }
    logDDC("write " + label + " " + std::to_string(before->current) + " -> " + std::to_string(applied) + " on " +
               display->uuid,
           true);

    // A changed generation or a failed read leaves this empty, and the write still counts as done.
    // The call bypasses readOnWorker, so it adds no read line to the log.
    std::optional<std::int64_t> readback;
    if (generation_->current() == target.generation)
        if (auto back = transport_->read(control, display->uuid)) readback = back->current;

    // Equality is tested first, so writing the value already set can count as verified. With 40
    // before and 50 written, 50 back is verified, 48 is adjusted by display, and 40 or no answer
    // stays UNVERIFIED. The caller gets the readback, not the verdict.
    std::string verdict = "UNVERIFIED";
    bool ok = false;
    if (readback && *readback == applied) {
        verdict = "verified";
        ok = true;
    } else if (readback && *readback != before->current) {
        verdict = "adjusted by display";
        ok = true;
    }
    logDDC("verify " + label + ": wrote " + std::to_string(applied) + ", readback " +
               (readback ? std::to_string(*readback) : std::string("none")) + " -> " + verdict,
           ok);
    return WriteOutcome{control, value, applied, before->current, readback, maximum};
}

// False for logFailures makes the read quiet altogether, which drops the success line too.
runtime::Task<DDCResult<ControlValue>> DisplayController::read(Control control, DisplayTarget target,
                                                               bool logFailures) {
    auto self = shared_from_this();
    std::function<DDCResult<ControlValue>()> work = [self, control, target, logFailures] {
        return self->readOnWorker(control, target, !logFailures);
    };
    co_return co_await onWorker<DDCResult<ControlValue>>(std::move(work));
}

runtime::Task<DDCResult<WriteOutcome>> DisplayController::write(Control control, std::int64_t value,
                                                                DisplayTarget target) {
    auto self = shared_from_this();
    std::function<DDCResult<WriteOutcome>()> work = [self, control, value, target] {
        return self->writeOnWorker(control, value, target);
    };
    co_return co_await onWorker<DDCResult<WriteOutcome>>(std::move(work));
}

namespace {

// A result made on the worker, handed to a task that may start awaiting it before or after.
template <class T> struct Handoff {
    std::mutex lock;
    std::optional<T> value;
    std::function<void(T)> resume;

    void give(T v) {
        std::function<void(T)> waiting;
        {
            std::lock_guard guard(lock);
            if (!resume) {
                value = std::move(v);
                return;
            }
            // Moved out under the lock but called after its release, so the resumed code does not
            // run while the mutex is held.
            waiting = std::move(resume);
        }
        waiting(std::move(v));
    }
};

template <class T> runtime::Task<T> awaitHandoff(std::shared_ptr<Handoff<std::expected<T, std::exception_ptr>>> h) {
    using Outcome = std::expected<T, std::exception_ptr>;
    // The handoff leaves this frame as the wait begins: while the task waits, only the worker's
    // work holds it, so a work dropped unrun ends the task as a dropped callback would.
    std::function<void(std::function<void(Outcome)>)> start = [&h](std::function<void(Outcome)> resume) {
        const auto held = std::move(h);
        // Declared after held, so it unlocks before held can free the handoff and the mutex inside
        // it.
        std::unique_lock guard(held->lock);
        if (!held->value) {
            held->resume = std::move(resume);
            return;
        }
        Outcome v = std::move(*held->value);
        guard.unlock();
        resume(std::move(v));
    };
    auto awaiter = runtime::awaitCallback<Outcome>(std::move(start));
    Outcome result = co_await awaiter;
    // An exception thrown in the job surfaces here, in the awaiting task.
    if (!result) std::rethrow_exception(result.error());
    co_return std::move(*result);
}

} // namespace

runtime::Task<DDCResult<WriteOutcome>> DisplayController::writeStartedNow(Control control, std::int64_t value,
                                                                          DisplayTarget target) {
    using Outcome = std::expected<DDCResult<WriteOutcome>, std::exception_ptr>;
    auto handoff = std::make_shared<Handoff<Outcome>>();
    // This function is not a coroutine, so the job is queued before the call returns. Successive
    // calls from one thread therefore queue their writes in call order, whenever their tasks are
    // awaited.
    queue_->post([self = shared_from_this(), handoff, control, value, target] {
        // A null placeholder that both branches below overwrite before give(); rethrowing a null
        // exception pointer would be undefined behaviour.
        Outcome out = std::unexpected(std::exception_ptr());
        try {
            out = Outcome(self->writeOnWorker(control, value, target));
        } catch (...) {
            out = std::unexpected(std::current_exception());
        }
        handoff->give(std::move(out));
    });
    return awaitHandoff<DDCResult<WriteOutcome>>(std::move(handoff));
}

void DisplayController::finishWork() {
    // On a serial queue an empty job runs after everything posted before it, so waiting for it
    // waits for the earlier work as well.
    runtime::runOnQueueAndWait(*queue_, [] {});
}

// ---- Learning scans ----

runtime::Task<ScanResult> DisplayController::scanAll(DisplayTarget target, std::function<void(int)> progress) {
    auto self = shared_from_this();
    ScanResult result;
    // An int counter, because an 8-bit one would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code <= 255; ++code) {
        const Control control(static_cast<std::uint8_t>(code));
        // Each code is a job of its own, so other queued work can run between two reads. The reads
        // are quiet because 256 lines would crowd out much of the log's 500 events.
        std::function<DDCResult<ControlValue>()> work = [self, control, target] {
            return self->readOnWorker(control, target, true);
        };
        auto value = co_await onWorker<DDCResult<ControlValue>>(std::move(work));
        // Codes that fail are simply missing from the result. Once the target is stale, the
        // remaining reads fail in validate() without reaching the transport, and progress still
        // counts up to 255.
        if (value) result[control.rawValue] = *value;
        if (progress) progress(code);
    }
    log_->record(DiagnosticEvent::Kind::info, "full scan: " + std::to_string(result.size()) + " codes answered");
    co_return result;
}

runtime::Task<ScanResult> DisplayController::rescan(std::vector<std::uint8_t> codes, DisplayTarget target) {
    auto self = shared_from_this();
    ScanResult result;
    for (const std::uint8_t code : codes) {
        const Control control(code);
        std::function<DDCResult<ControlValue>()> work = [self, control, target] {
            return self->readOnWorker(control, target, true);
        };
        auto value = co_await onWorker<DDCResult<ControlValue>>(std::move(work));
        // For a code listed twice the later successful read wins; a failed one leaves the earlier
        // value in place.
        if (value) result[code] = *value;
    }
    co_return result;
}

} // namespace displaycore
