// Reading the bound display's controls and committing one value.
#include "Quendal/Display/AppModel.h"

#include "DisplayCore/Catalog.h"

#include <algorithm>

namespace displayapp {

using namespace displaycore;

namespace {
const std::array<Control, 4> kColourControls{Control::colorPreset, Control::red, Control::green, Control::blue};
bool isColour(Control c) {
    return std::find(kColourControls.begin(), kColourControls.end(), c) != kColourControls.end();
}
} // namespace

std::vector<Control> AppModel::readList() const {
    std::vector<Control> list(Control::allCases().begin(), Control::allCases().end());
    for (const auto& s : learned.get()) list.push_back(s.control());
    return list;
}

runtime::Task<void> AppModel::readAll() {
    const auto t = target.get();
    if (!t) co_return;
    hold();
    for (const Control c : readList()) {
        auto r = co_await controller_->read(c, *t, true);
        if (r) {
            setState(c, ControlState::of(*r));
            setDraft(c, static_cast<double>(r->current));
            continue;
        }
        setState(c, ControlState::failedWith(r.error().description()));
        if (r.error().kind == DDCFailure::Kind::stale) {
            status.set("Connection changed. Refreshing…");
            release();
            co_return;
        }
    }
    if (value(Control::brightness)) {
        status.set("Ready. These are hardware (DDC) settings, not software dimming.");
        setReach(t->uuid, Reach::responds);
    } else {
        status.set("Brightness could not be read. Controls stay disabled.");
        setReach(t->uuid, Reach::silent);
    }
    release();
}

runtime::Task<void> AppModel::refreshStates() {
    const auto t = target.get();
    if (!t) co_return;
    for (const Control c : readList()) {
        auto r = co_await controller_->read(c, *t, true);
        if (!r) continue;
        setState(c, ControlState::of(*r));
        setDraft(c, static_cast<double>(r->current));
    }
}

bool AppModel::confirmRisky(Control control, std::int64_t v) {
    const SettingSpec* spec = Catalog::spec(control);
    std::string name = std::to_string(v);
    if (spec && spec->kind.choices)
        for (const auto& choice : *spec->kind.choices)
            if (choice.value == v) {
                name = choice.label;
                break;
            }
    const std::string message = "Switch " + control.label() + " to " + name + "?";
    const std::string informative = spec && spec->note ? *spec->note : std::string("This can blank the screen.");
    if (setup_.showWindow) setup_.showWindow();
    // Without an alert to ask with, a risky value is never written.
    return setup_.confirmSwitch && setup_.confirmSwitch(message, informative);
}

void AppModel::commit(Control control, std::int64_t v) {
    if (!controlsEnabled() || !target.get() || busy.get()) return;
    // The target checked here is the one written to: the question below runs the main queue, and
    // an unplug or a new binding in the meantime replaces or empties `target`.
    const DisplayTarget kept = *target.get();
    const auto current = value(control);
    if (control == Control::colorPreset && v == Catalog::customTone) {
        status.set("Custom is entered by moving any RGB gain. Presets 1–4 are selectable.");
        setDraft(control, static_cast<double>(current ? current->current : Catalog::customTone));
        return;
    }
    const SettingSpec* spec = Catalog::spec(control);
    if (spec && spec->needsConfirm) {
        const auto self = shared_from_this(); // the model outlives its own question
        const bool confirmed = confirmRisky(control, v);
        // While the question was open the display may have gone, been bound again or become busy:
        // the answer was given for the kept target only, so anything else drops the write.
        const bool stillKept = controlsEnabled() && !busy.get() && target.get() && *target.get() == kept;
        if (!confirmed || !stillKept) {
            const auto now = value(control);
            setDraft(control, static_cast<double>(now ? now->current : current ? current->current : v));
            return;
        }
    }
    hold();
    // On its way to the display at once: finishWrites() waits for it.
    spawnMain(commitTask(control, kept, controller_->writeStartedNow(control, v, kept)));
}

void AppModel::commitStep(Control control, std::int64_t v) {
    const SettingSpec* spec = Catalog::spec(control);
    const auto current = value(control);
    if ((spec && (spec->needsConfirm || !spec->kind.isSlider())) || !current) return commit(control, v);
    if (!controlsEnabled() || !target.get() || busy.get()) return;
    // A step past either end is a step to that end: the range's, or the display's own where it
    // was seen to stay short of the range (a display at its own end writes nothing more).
    v = std::clamp<std::int64_t>(v, 0, std::max(current->maximum, current->current));
    auto ownEnd = [&](std::map<Control, std::int64_t>& ends, bool up) -> std::optional<std::int64_t> {
        const auto it = ends.find(control);
        if (it == ends.end()) return std::nullopt;
        // A value read beyond it (set on the display's own buttons) shows it was no end.
        if (up ? current->current > it->second : current->current < it->second) {
            ends.erase(it);
            return std::nullopt;
        }
        return it->second;
    };
    const auto top = ownEnd(observedTops_, true);
    const auto bottom = ownEnd(observedBottoms_, false);
    const bool pastTop = top && v > *top, pastBottom = bottom && v < *bottom;
    if (pastTop) v = *top;
    if (pastBottom) v = *bottom;
    if ((pastTop || pastBottom) && v == current->current) {
        setDraft(control, static_cast<double>(current->current));
        return;
    }
    const DisplayTarget kept = *target.get();
    hold();
    spawnMain(commitTask(control, kept,
                         stepOn(control, kept, stepOf(control), controller_->writeStartedNow(control, v, kept))));
}

std::int64_t AppModel::stepOf(Control control) const {
    if (auto it = observedSteps_.find(control); it != observedSteps_.end()) return it->second;
    const SettingSpec* spec = Catalog::spec(control);
    return spec ? std::max<std::int64_t>(spec->step, 1) : 1;
}

runtime::Task<DDCResult<WriteOutcome>> AppModel::stepOn(Control control, DisplayTarget t, std::int64_t keyStep,
                                                        runtime::Task<DDCResult<WriteOutcome>> first) {
    auto self = shared_from_this();
    auto result = co_await std::move(first);
    if (!result || !result->before) co_return result;
    const std::int64_t from = *result->before;
    const std::int64_t asked = result->applied;
    if (asked == from) co_return result;
    const std::int64_t direction = asked > from ? 1 : -1;
    const std::int64_t end = direction > 0 ? std::max(result->maximum, from) : 0;
    std::int64_t distance = (asked - from) * direction;
    std::int64_t written = asked;
    bool further = false;
    // The display kept its value: the next value it takes lies further on.
    while (result && result->readback && *result->readback == from && written != end) {
        distance *= 2;
        written = direction > 0 ? std::min(from + distance, end) : std::max(from - distance, end);
        further = true;
        result = co_await controller_->write(control, written, t);
    }
    // Stayed put all the way to the end of the range, from less than a step short of it: where
    // it is is the end of what it takes. (Further from the end, a display that keeps its value
    // did not take the write: that stays unconfirmed.)
    if (result && result->readback && *result->readback == from && written == end &&
        (end - from) * direction < keyStep) {
        (direction > 0 ? observedTops_ : observedBottoms_)[control] = from;
        foundEnds_[control] = from;
    }
    // A step of a key's size (or less) that had to go further, or that the display settled
    // short or beyond of, shows what the display moves in: the next steps use it.
    if (result && result->readback && *result->readback != from && (asked - from) * direction <= keyStep &&
        (further || *result->readback != asked))
        observedSteps_[control] = (*result->readback - from) * direction;
    co_return result;
}

void AppModel::finishWrites() { controller_->finishWork(); }

runtime::Task<void> AppModel::commitTask(Control control, DisplayTarget t,
                                         runtime::Task<DDCResult<WriteOutcome>> written) {
    auto result = co_await std::move(written);
    const std::string label = control.label();
    if (!result) {
        status.set(label + " not written: " + result.error().description());
        if (auto current = value(control)) setDraft(control, static_cast<double>(current->current));
        release();
        co_return;
    }
    const WriteOutcome outcome = *result;
    auto stayed = stayedAtEnd.get();
    std::optional<std::int64_t> end;
    if (auto found = foundEnds_.find(control); found != foundEnds_.end()) {
        end = found->second;
        stayed[control] = found->second;
        foundEnds_.erase(found);
    } else {
        stayed.erase(control);
    }
    if (stayed != stayedAtEnd.get()) stayedAtEnd.set(std::move(stayed));
    auto outcomes = lastOutcomes.get();
    outcomes[control] = outcome;
    lastOutcomes.set(std::move(outcomes));
    if (outcome.readback) {
        const auto previous = value(control);
        setState(control, ControlState::of({*outcome.readback, previous ? previous->maximum : outcome.maximum}));
        setDraft(control, static_cast<double>(*outcome.readback));
    }
    const std::string applied = std::to_string(outcome.applied);
    if (end && outcome.readback == end)
        status.set(label + ": display stays at " + std::to_string(*end) +
                   (outcome.applied > *end ? ", its highest value." : ", its lowest value."));
    else if (outcome.readback && *outcome.readback == outcome.applied)
        status.set(label + ": wrote " + applied + ", readback " + std::to_string(*outcome.readback) + " — verified.");
    else if (outcome.readback && outcome.before && *outcome.readback == *outcome.before)
        status.set(label + ": wrote " + applied + " but readback was " + std::to_string(*outcome.readback) +
                   " — UNVERIFIED.");
    else if (outcome.readback)
        status.set(label + ": display settled on " + std::to_string(*outcome.readback) + " (steps).");
    else status.set(label + ": wrote " + applied + " but readback was missing — UNVERIFIED.");

    if (isColour(control))
        for (const Control other : kColourControls) {
            if (other == control) continue;
            auto r = co_await controller_->read(other, t, true);
            if (!r) continue;
            setState(other, ControlState::of(*r));
            setDraft(other, static_cast<double>(r->current));
        }
    release();
}

} // namespace displayapp
