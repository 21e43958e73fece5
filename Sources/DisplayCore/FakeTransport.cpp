/*
 * Simulates monitors in memory, so the controller can run without hardware. A read or write first
 * runs the hook, then takes the lock and checks in turn for a connected display, a configured
 * failure and the stored value. One mutex guards all state and isn't recursive, so public methods
 * lock for themselves and findLocked expects the lock to be held. Values are kept per display,
 * whereas failures and steps apply to a control on all displays.
 */
#include "DisplayCore/FakeTransport.h"

namespace displaycore {

FakeTransport::FakeTransport(std::vector<DisplayDescriptor> displays) : displays_(std::move(displays)) {}

// The caller must hold lock_ and drop the pointer before releasing it, because setDisplays
// replaces the vector it points into.
const DisplayDescriptor* FakeTransport::findLocked(const std::string& uuid) const {
    for (const auto& d : displays_)
        if (d.uuid == uuid) return &d;
    return nullptr;
}

std::vector<DisplayDescriptor> FakeTransport::scan() {
    std::lock_guard guard(lock_);
    return displays_;
}

DDCResult<ControlValue> FakeTransport::read(Control control, const std::string& uuid) {
    std::function<void()> before;
    {
        std::lock_guard guard(lock_);
        // The hook is copied under the lock and called after release; calling it with the lock
        // held would deadlock as soon as it used the fake. Since it runs before the lookup,
        // whatever it changes already affects this operation.
        before = beforeOperation_;
    }
    if (before) before();
    std::lock_guard guard(lock_);
    // Counts attempts, including those that fail below.
    ++reads_;
    const DisplayDescriptor* d = findLocked(uuid);
    // A missing display or one without an endpoint wins over a configured failure.
    if (!d || !d->hasEndpoint) return std::unexpected(DDCFailure::disconnected());
    if (auto f = readFailures_.find(control); f != readFailures_.end()) return std::unexpected(f->second);
    if (auto v = values_.find(uuid); v != values_.end())
        if (auto c = v->second.find(control); c != v->second.end()) return c->second;
    // A connected display with no value for the control answers as if it didn't support it.
    return std::unexpected(DDCFailure::unsupported());
}

DDCResult<void> FakeTransport::write(Control control, std::int64_t value, const std::string& uuid) {
    std::function<void()> before;
    {
        std::lock_guard guard(lock_);
        before = beforeOperation_;
    }
    if (before) before();
    std::lock_guard guard(lock_);
    const DisplayDescriptor* d = findLocked(uuid);
    if (!d || !d->hasEndpoint) return std::unexpected(DDCFailure::disconnected());
    if (auto f = writeFailures_.find(control); f != writeFailures_.end()) return std::unexpected(f->second);
    // Logs the value as requested, before rounding and even when writes are ignored. Writes that
    // failed above are not logged.
    writes_.push_back({uuid, control, value});
    // Reports success but keeps the old value, so only a readback reveals that nothing changed.
    if (ignoreWrites_) return {};
    std::int64_t stored = value;
    // Integer division drops the remainder: with step 8, 53 becomes 53 / 8 * 8 = 48.
    if (auto s = step_.find(control); s != step_.end() && s->second > 0) stored = value / s->second * s->second;
    // Only an existing entry changes, and its maximum stays. Writing a control that has no value
    // succeeds without creating one, so a later read still says unsupported.
    if (auto v = values_.find(uuid); v != values_.end())
        if (auto c = v->second.find(control); c != v->second.end()) c->second.current = stored;
    return {};
}

void FakeTransport::setDisplays(std::vector<DisplayDescriptor> displays) {
    std::lock_guard guard(lock_);
    displays_ = std::move(displays);
}

void FakeTransport::setValue(ControlValue value, Control control, const std::string& uuid) {
    std::lock_guard guard(lock_);
    // Stores the value as given, without rounding to the step, and also for a uuid that isn't
    // among the displays.
    values_[uuid][control] = value;
}

std::optional<std::int64_t> FakeTransport::currentValue(Control control, const std::string& uuid) const {
    std::lock_guard guard(lock_);
    // Uses find because operator[] would insert an entry and can't be called on a const map.
    if (auto v = values_.find(uuid); v != values_.end())
        if (auto c = v->second.find(control); c != v->second.end()) return c->second.current;
    return std::nullopt;
}

void FakeTransport::failReads(Control control, std::optional<DDCFailure> failure) {
    std::lock_guard guard(lock_);
    // Passing nullopt removes the failure, so the control works again.
    if (failure) readFailures_[control] = *failure;
    else readFailures_.erase(control);
}

void FakeTransport::failWrites(Control control, std::optional<DDCFailure> failure) {
    std::lock_guard guard(lock_);
    if (failure) writeFailures_[control] = *failure;
    else writeFailures_.erase(control);
}

std::vector<FakeTransport::WriteRecord> FakeTransport::writes() const {
    std::lock_guard guard(lock_);
    return writes_;
}

std::int64_t FakeTransport::readCount() const {
    std::lock_guard guard(lock_);
    return reads_;
}

void FakeTransport::setBeforeOperation(std::function<void()> action) {
    std::lock_guard guard(lock_);
    beforeOperation_ = std::move(action);
}

void FakeTransport::setIgnoreWrites(bool ignore) {
    std::lock_guard guard(lock_);
    ignoreWrites_ = ignore;
}

bool FakeTransport::ignoreWrites() const {
    std::lock_guard guard(lock_);
    return ignoreWrites_;
}

void FakeTransport::setStep(Control control, std::optional<std::int64_t> step) {
    std::lock_guard guard(lock_);
    if (step) step_[control] = *step;
    else step_.erase(control);
}

std::vector<DisplayDescriptor> FakeTransport::sampleDisplays() {
    DisplayDescriptor builtIn{"FAKE-BUILTIN-0001",
                              std::nullopt,
                              1,
                              DisplayIdentity(1552, 41050, 0, std::nullopt, "Color LCD", "APP"),
                              true,
                              false};
    DisplayDescriptor external{"FAKE-EXTERNAL-0002",
                               "FAKE-EDID-0002",
                               2,
                               DisplayIdentity(20171, 29746, 808531533, "H4ZR900123", "Strandvik 27Q", "SVK"),
                               false,
                               true};
    return {builtIn, external};
}

// Sets values only. The displays must come from the constructor or setDisplays, otherwise reads
// still report disconnected. It takes no lock itself, because each setter does.
void FakeTransport::loadSampleValues() {
    const auto displays = sampleDisplays();
    // Relies on the external monitor being second in sampleDisplays().
    const std::string& uuid = displays[1].uuid;
    setValue({70, 100}, Control::brightness, uuid);
    setValue({75, 100}, Control::contrast, uuid);
    setValue({2, 4}, Control::colorPreset, uuid);
    setValue({100, 100}, Control::red, uuid);
    setValue({100, 100}, Control::green, uuid);
    setValue({100, 100}, Control::blue, uuid);
    setValue({48, 100}, Control::sharpness, uuid);
    setValue({30, 100}, Control::volume, uuid);
    setValue({15, 18}, Control::input, uuid);
    // The sample sharpness of 48 is already a multiple of 8, so it agrees with this step.
    setStep(Control::sharpness, 8);
}

} // namespace displaycore
