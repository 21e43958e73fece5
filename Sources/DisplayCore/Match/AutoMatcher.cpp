/*
 * Matches the target monitor to a second screen by camera. run() reads the starting values, then
 * rounds() locates both screens and repeats a cycle: show gray patches, measure, ask MatchEngine
 * for new settings, write them and check the readback. Expected failures travel as MatchFailure,
 * whereas exceptions are caught in run() so that the patches are closed before they continue. The
 * cycle ends on a match, when nothing is left to write, or at the round limit.
 */
#include "DisplayCore/Match/AutoMatcher.h"

#include "DisplayCore/Timing.h"

#include <cstdio>

namespace displaycore {

namespace {

void info(DisplayController& controller, std::string message) {
    controller.log()->record(DiagnosticEvent::Kind::info, std::move(message));
}

// Rethrowing is the way to reach the type behind an exception_ptr. The pointer must not be null.
std::string exceptionText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown error";
    }
}

// One overload per error type, so callers can return any of them through any expected with
// MatchFailure.
std::unexpected<MatchFailure> fail(MatchError e) { return std::unexpected(MatchFailure{std::move(e)}); }
std::unexpected<MatchFailure> fail(DDCFailure e) { return std::unexpected(MatchFailure{e}); }
std::unexpected<MatchFailure> fail(CameraError e) { return std::unexpected(MatchFailure{std::move(e)}); }

} // namespace

std::string MatchError::text() const {
    switch (kind) {
    case Kind::cannotLocate: return "Could not find both screens in the camera view: " + reason;
    case Kind::writeNotAccepted: return control.label() + " write was not accepted by the monitor; stopped.";
    case Kind::clipped:
        return "The camera image is overexposed. Move the phone back or dim the room light, then retry.";
    }
    return {};
}

std::string MatchFailure::text() const {
    if (const auto* m = std::get_if<MatchError>(&error)) return m->text();
    if (const auto* d = std::get_if<DDCFailure>(&error)) return d->description();
    // Reached only when the other two alternatives are ruled out. A new alternative in the variant
    // needs its own branch above, or std::get throws.
    return std::get<CameraError>(error).message;
}

// The errors are fractions and are shown as signed percentages: 0.05 prints as "+5%".
std::string AutoMatcher::roundLine(std::int64_t index, const MatchProposal& p) {
    char buf[192];
    std::snprintf(buf, sizeof buf, "round %lld: Samsung vs MacBook  brightness %+.0f%%  red %+.0f%%  blue %+.0f%%",
                  static_cast<long long>(index), p.eLuminance * 100, p.eRed * 100, p.eBlue * 100);
    return buf;
}

AutoMatcher::AutoMatcher(std::shared_ptr<DisplayController> controller, DisplayTarget target,
                         std::shared_ptr<PatchPresenter> presenter, std::shared_ptr<FrameSource> camera,
                         MatchConfig config)
    : controller_(std::move(controller)), target_(std::move(target)), presenter_(std::move(presenter)),
      camera_(std::move(camera)), config_(config) {}

// Gives the screens and camera time to follow a change. Cancellation is checked even when the
// configured wait is zero.
runtime::Task<void> AutoMatcher::settle() {
    if (config_.settleSeconds > 0) co_await runtime::sleepFor(runtime::seconds(config_.settleSeconds));
    co_await runtime::checkCancelled();
}

// Lights one screen at a time, so the brightest region in each frame can be attributed to that
// screen. The regions stay in use for all rounds, so the camera and screens must not move
// afterwards.
runtime::Task<std::expected<AutoMatcher::Located, MatchFailure>>
AutoMatcher::locate(const std::function<void(const std::string&)>& progress) {
    progress("Locating the Samsung…");
    co_await presenter_->show(1.0, std::nullopt);
    co_await settle();
    auto first = co_await camera_->frame();
    if (!first) co_return fail(first.error());
    auto samsung = FrameAnalyzer::brightestRegion(*first);
    if (!samsung) co_return fail(MatchError::cannotLocate(std::string(locateReason::samsungDark)));

    progress("Locating the MacBook…");
    co_await presenter_->show(std::nullopt, 1.0);
    co_await settle();
    auto second = co_await camera_->frame();
    if (!second) co_return fail(second.error());
    auto mac = FrameAnalyzer::brightestRegion(*second);
    if (!mac) co_return fail(MatchError::cannotLocate(std::string(locateReason::macDark)));

    // Two regions that largely coincide mean that the frames didn't tell the screens apart, and
    // measuring them would compare an area with itself.
    if (samsung->overlapFraction(*mac) > timing::sameAreaOverlap)
        co_return fail(MatchError::cannotLocate(std::string(locateReason::sameArea)));
    co_return Located{*samsung, *mac};
}

runtime::Task<std::expected<AutoMatcher::Measured, MatchFailure>> AutoMatcher::measure(const Located& regions) {
    co_await settle();
    // At least one frame, so the division at the end never has a zero divisor.
    const std::int64_t frames = std::max<std::int64_t>(1, config_.framesPerMeasure);
    RGB samsung, mac;
    for (std::int64_t k = 0; k < frames; ++k) {
        // Pauses only between frames, and not at all when settling is switched off.
        if (k > 0 && config_.settleSeconds > 0) co_await runtime::sleepFor(runtime::seconds(timing::framePauseSeconds));
        auto frame = co_await camera_->frame();
        if (!frame) co_return fail(frame.error());
        const Measurement s = FrameAnalyzer::measure(*frame, regions.samsung, timing::measureInset);
        const Measurement m = FrameAnalyzer::measure(*frame, regions.mac, timing::measureInset);
        // Tested on each frame before it is added, because an average could hide a single clipped
        // frame. Clipped channels no longer show the true ratio between the screens.
        if (s.peakEncoded > timing::clippingPeak || m.peakEncoded > timing::clippingPeak)
            co_return fail(MatchError::clipped());
        samsung = {samsung.r + s.rgb.r, samsung.g + s.rgb.g, samsung.b + s.rgb.b};
        mac = {mac.r + m.rgb.r, mac.g + m.rgb.g, mac.b + m.rgb.b};
    }
    const double n = static_cast<double>(frames);
    co_return Measured{{samsung.r / n, samsung.g / n, samsung.b / n}, {mac.r / n, mac.g / n, mac.b / n}};
}

runtime::Task<std::expected<MatchReport, MatchFailure>>
AutoMatcher::run(std::function<void(const std::string&)> progress) {
    // Calling an empty std::function would throw, so a missing callback becomes one that does
    // nothing.
    if (!progress) progress = [](const std::string&) {};
    info(*controller_, "auto match started");

    std::map<Control, std::int64_t> baseline, maxima;
    // Read before any patch is shown, so a failure here can return without calling finish(). The
    // preset is read for the baseline only; rounds() doesn't write it.
    for (const Control c : {Control::brightness, Control::colorPreset, Control::red, Control::green, Control::blue}) {
        auto value = co_await controller_->read(c, target_, true);
        if (!value) co_return fail(value.error());
        baseline[c] = value->current;
        maxima[c] = value->maximum;
    }

    // C++ doesn't allow co_await inside a catch handler. The exception is therefore stored,
    // finish() is awaited outside, and the exception is thrown again afterwards.
    std::exception_ptr thrown;
    std::optional<std::expected<MatchReport, MatchFailure>> result;
    try {
        result = co_await rounds(progress, baseline, maxima);
    } catch (...) {
        thrown = std::current_exception();
    }
    // Reached on success, failure and exception alike, so the patches don't outlast the run.
    co_await presenter_->finish();
    if (thrown) {
        info(*controller_, "auto match stopped: " + exceptionText(thrown));
        std::rethrow_exception(thrown);
    }
    // The optional is filled here, since no exception occurred; the test is on the expected inside
    // it.
    if (!*result) {
        info(*controller_, "auto match stopped: " + result->error().text());
        co_return std::move(*result);
    }
    info(*controller_, std::string("auto match finished, converged=") + ((*result)->converged ? "true" : "false"));
    co_return std::move(*result);
}

// Takes baseline and maxima by value, so the coroutine has its own copies across its awaits.
runtime::Task<std::expected<MatchReport, MatchFailure>>
AutoMatcher::rounds(std::function<void(const std::string&)> progress, std::map<Control, std::int64_t> baseline,
                    std::map<Control, std::int64_t> maxima) {
    auto located = co_await locate(progress);
    if (!located) co_return std::unexpected(located.error());

    MatchReport report;
    report.apply.target = target_;
    report.apply.baseline = baseline;
    std::map<Control, WriteOutcome> lastWrites;
    std::optional<MatchProposal> last;
    const std::int64_t maxIterations = std::max<std::int64_t>(1, config_.maxIterations);

    for (std::int64_t i = 1; i <= maxIterations; ++i) {
        co_await runtime::checkCancelled();
        progress("Measuring (round " + std::to_string(i) + ")…");
        co_await presenter_->show(config_.gray, config_.gray);
        auto measured = co_await measure(*located);
        if (!measured) co_return std::unexpected(measured.error());

        // Read again each round, because the monitor may have stored something other than what was
        // requested and the next proposal must start from the real values.
        std::map<Control, std::int64_t> now;
        for (const Control c : {Control::brightness, Control::red, Control::green, Control::blue}) {
            auto value = co_await controller_->read(c, target_, true);
            if (!value) co_return fail(value.error());
            now[c] = value->current;
        }
        // The red maximum is the only gain maximum passed on; those of green and blue are not
        // used.
        const SamsungState state{now[Control::brightness], maxima[Control::brightness], now[Control::red],
                                 now[Control::green],      now[Control::blue],          maxima[Control::red]};
        const MatchProposal p = MatchEngine::propose(measured->samsung, measured->mac, state, config_.tolerance);
        last = p;

        std::string line = roundLine(i, p);
        MatchIteration iteration{i, p.eLuminance, p.eRed, p.eBlue, {}, {}};

        // Tested before writing, so a matching round changes nothing and its record has no written
        // values.
        if (p.converged) {
            line += " — matched";
            iteration.line = line;
            report.iterations.push_back(iteration);
            progress(line);
            break;
        }

        bool wroteAny = false;
        const std::pair<Control, std::int64_t> proposals[] = {{Control::red, p.red},
                                                              {Control::blue, p.blue},
                                                              {Control::green, p.green},
                                                              {Control::brightness, p.brightness}};
        // Writes one control at a time in the order listed. A failure ends the run at once, and
        // the later controls are not attempted.
        for (const auto& [control, value] : proposals) {
            // An unchanged value is skipped, so wroteAny stays false when the proposal equals the
            // current state.
            if (value == now[control]) continue;
            auto outcome = co_await controller_->write(control, value, target_);
            if (!outcome) co_return fail(outcome.error());
            wroteAny = true;
            // Replaces the outcome from an earlier round, so the report has one entry per control,
            // that of its last write.
            lastWrites.insert_or_assign(control, *outcome);
            if (!outcome->accepted()) co_return fail(MatchError::writeNotAccepted(control));
            // Records what the monitor reported back, not what was proposed. The dereference
            // relies on accepted() being true only with a readback.
            iteration.wrote[control] = *outcome->readback;
        }
        if (!iteration.wrote.empty()) {
            line += " → ";
            bool firstEntry = true;
            // The map lists the controls in key order, which can differ from the order of writing.
            for (const auto& [control, value] : iteration.wrote) {
                if (!firstEntry) line += ", ";
                firstEntry = false;
                line += control.label() + " " + std::to_string(value);
            }
        }
        iteration.line = line;
        report.iterations.push_back(iteration);
        progress(line);
        // Without a write the next round would measure the same state again, so the loop stops
        // unmatched.
        if (!wroteAny) break;
    }

    // Reflects the last measurement, which precedes that round's writes. With a limit of 3, a
    // third round that still writes ends as not converged, even if those writes completed the
    // match.
    report.converged = last && last->converged;
    if (last && !last->converged) report.limit = last->limit;
    // Only controls that were written appear, in the order of allCases().
    for (const Control c : Control::allCases())
        if (auto it = lastWrites.find(c); it != lastWrites.end())
            report.apply.fields.push_back({c, FieldResult::Status::applied(it->second)});
    co_return report;
}

} // namespace displaycore
