// Display presets against a live monitor: snapshot, plan, apply and restore.

#include "DisplayCore/Catalog.h"
#include "DisplayCore/DisplayController.h"

#include <algorithm>

namespace displaycore {

namespace {

// restore writes the gains in this order: red, green, blue.
const std::array<Control, 3> kGains{Control::red, Control::green, Control::blue};
const std::array<Control, 4> kColourGroup{Control::colorPreset, Control::red, Control::green, Control::blue};

bool isGain(Control c) { return std::find(kGains.begin(), kGains.end(), c) != kGains.end(); }
bool inColourGroup(Control c) { return std::find(kColourGroup.begin(), kColourGroup.end(), c) != kColourGroup.end(); }

} // namespace

// Reads the controls one after another, each awaited before the next. A failed read is filed under
// failures and the loop goes on, so the reading can be partial: a control without a value has its
// error there instead.
runtime::Task<PresetReading> DisplayController::snapshot(DisplayTarget target, std::vector<Control> extra) {
    std::vector<Control> list(Control::allCases().begin(), Control::allCases().end());
    list.insert(list.end(), extra.begin(), extra.end());
    PresetReading reading;
    for (const Control c : list) {
        auto value = co_await read(c, target, true);
        if (value) {
            reading.values[c] = value->current;
            reading.maximums[c] = value->maximum;
        } else {
            reading.failures[c] = value.error();
        }
    }
    co_return reading;
}

std::vector<PresetPlanItem> DisplayController::plan(const Preset& preset) const {
    struct Planned {
        Control control;
        std::int64_t saved;
    };
    // This order is kept through to the returned items, and apply writes in it: catalogue controls
    // first, then the other codes ascending.
    std::vector<Planned> order;
    for (const Control c : Control::allCases())
        if (auto it = preset.values.find(c.key()); it != preset.values.end()) order.push_back({c, it->second});

    // Codes without a catalogue entry, by code. A code spelt in another form than its own key
    // (upper-case digits, a leading zero) is planned once, with the value under its own key
    // when there is one, else under the first other spelling.
    std::map<std::uint8_t, std::int64_t> others;
    // Keys that are no control code are dropped, and catalogued codes were already looked up above
    // by their own key. Assignment lets the value under the own key win whichever spelling the
    // loop meets first, while try_emplace never replaces a value already there.
    for (const auto& [key, value] : preset.values) {
        auto c = Control::from(key);
        if (!c || Catalog::spec(*c)) continue;
        if (key == c->key()) others[c->rawValue] = value;
        else others.try_emplace(c->rawValue, value);
    }
    for (const auto& [code, value] : others) order.push_back({Control(code), value});

    const auto writable = writableControls();
    std::optional<std::int64_t> tone;
    if (auto it = preset.values.find(Control::colorPreset.key()); it != preset.values.end()) tone = it->second;

    // The first test that matches gives the reason, so a denied code is reported as never written
    // even when it is also not enabled.
    std::vector<PresetPlanItem> items;
    for (const auto& [control, saved] : order) {
        const SettingSpec* spec = Catalog::spec(control);
        PresetPlanItem::Status status = PresetPlanItem::Status::willApply();
        if (Catalog::denied().contains(control.rawValue)) {
            status = PresetPlanItem::Status::skip(skipReason::neverWritten);
        } else if (!writable.contains(control)) {
            status = PresetPlanItem::Status::skip(skipReason::notEnabled);
        } else if (spec && !spec->inPreset) {
            status = PresetPlanItem::Status::skip(skipReason::notInPresets);
        } else if (control == Control::colorPreset && saved == Catalog::customTone) {
            status = PresetPlanItem::Status::skip(skipReason::customTone);
        } else if (isGain(control) && tone && Catalog::tonePresetRange.contains(*tone)) {
            status = PresetPlanItem::Status::skip(skipReason::setByColorPreset);
        } else if (spec && spec->kind.isSlider()) {
            // Only a value above the maximum saved with the preset is skipped: with a maximum of
            // 50, a saved 80 is skipped and 50 still applies. Without a saved maximum the value
            // passes.
            if (auto m = preset.maximums.find(control.key()); m != preset.maximums.end() && saved > m->second)
                status = PresetPlanItem::Status::skip(skipReason::exceedsRange);
        }
        items.push_back({control, saved, status});
    }
    return items;
}

// Works in two passes, first reading a baseline of everything it may disturb, then writing. A
// failure in either pass ends the run but still returns the report, with the fields not reached
// left at notRun; only an identity mismatch gives an error instead.
runtime::Task<DDCResult<ApplyReport>> DisplayController::apply(Preset preset, DisplayTarget target) {
    if (!target.identity.matches(preset.identity)) co_return std::unexpected(DDCFailure::identityMismatch());

    ApplyReport report;
    report.target = target;
    const auto items = plan(preset);
    // These pointers stay valid across the awaits because items is a const local of the coroutine
    // and is never resized.
    std::vector<const PresetPlanItem*> writes;
    for (const auto& item : items) {
        if (item.status.isWillApply()) {
            report.fields.push_back({item.control, FieldResult::Status::notRun()});
            writes.push_back(&item);
        } else {
            report.fields.push_back({item.control, FieldResult::Status::skipped(*item.status.skipped)});
        }
    }
    // Null for a control that was read only for the baseline. Each planned write has a field, so
    // the write loop uses the result unchecked.
    auto fieldOf = [&](Control c) -> FieldResult* {
        for (auto& f : report.fields)
            if (f.control == c) return &f;
        return nullptr;
    };

    std::vector<Control> baselineList;
    for (const auto* w : writes) baselineList.push_back(w->control);
    // restore chooses between the colour preset and the gains from their old values, so touching
    // one of the four means reading them all. If only red is written, the colour preset, green and
    // blue join the baseline.
    const bool touchesColour = std::any_of(writes.begin(), writes.end(), [](const PresetPlanItem* w) {
        return w->control == Control::colorPreset || isGain(w->control);
    });
    if (touchesColour)
        for (const Control c : kColourGroup)
            if (std::find(baselineList.begin(), baselineList.end(), c) == baselineList.end()) baselineList.push_back(c);

    // All reads come before the first write, so a control that cannot be read stops the run while
    // there is nothing yet to undo.
    for (const Control c : baselineList) {
        auto value = co_await read(c, target, true);
        if (!value) {
            if (FieldResult* f = fieldOf(c)) f->status = FieldResult::Status::failed(value.error());
            co_return report;
        }
        report.baseline[c] = value->current;
    }

    for (const auto* w : writes) {
        auto outcome = co_await write(w->control, w->saved, target);
        FieldResult* f = fieldOf(w->control);
        if (!outcome) {
            f->status = FieldResult::Status::failed(outcome.error());
            co_return report;
        }
        const bool accepted = outcome->accepted();
        // A write that came back but was not accepted is also recorded as applied, with its
        // outcome. restore selects on that kind and so puts this control back too.
        f->status = FieldResult::Status::applied(*outcome);
        if (!accepted) co_return report;
    }
    co_return report;
}

// Puts back the controls whose field is marked applied, using the baseline values. Unlike apply,
// it carries on after a failed write and returns one result per write tried.
runtime::Task<std::vector<FieldResult>> DisplayController::restore(ApplyReport report) {
    std::set<Control> touched;
    for (const auto& f : report.fields)
        if (f.status.kind == FieldResult::Status::Kind::applied) touched.insert(f.control);

    std::vector<std::pair<Control, std::int64_t>> writes;
    const bool colourTouched =
        std::any_of(touched.begin(), touched.end(), [](Control c) { return c == Control::colorPreset || isGain(c); });
    if (colourTouched) {
        // Colour goes back first and as a unit: a baseline tone within the preset range is written
        // alone, otherwise the baseline gains are written, including those the preset never
        // touched.
        auto tone = report.baseline.find(Control::colorPreset);
        if (tone != report.baseline.end() && Catalog::tonePresetRange.contains(tone->second)) {
            writes.emplace_back(Control::colorPreset, tone->second);
        } else {
            for (const Control g : kGains)
                if (auto b = report.baseline.find(g); b != report.baseline.end()) writes.emplace_back(g, b->second);
        }
    }
    // The colour group is left out here because it was settled above; writing its gains again
    // would follow the restored tone.
    for (const auto& [c, value] : report.baseline) // std::map: ascending code order
        if (touched.contains(c) && !inColourGroup(c)) writes.emplace_back(c, value);

    std::vector<FieldResult> results;
    for (const auto& [c, value] : writes) {
        auto outcome = co_await write(c, value, report.target);
        if (outcome) results.push_back({c, FieldResult::Status::applied(*outcome)});
        else results.push_back({c, FieldResult::Status::failed(outcome.error())});
    }
    co_return results;
}

} // namespace displaycore
