/*
 * Builds the control tab: cards for the external displays, rows for the catalog's settings and
 * rows for settings learned from the monitor. Each body() reads the model's published maps and
 * lays out elements from them, while buttons, pickers, sliders and steppers call back into the
 * model to select a display or write a value. ControlTab puts DisplayList first and adds
 * SettingRow and LearnedRow only when an external display is selected. The wording and number
 * rules sit in small functions such as outcomeLine, pickerItems, incremented and row, apart from
 * the layout.
 */
#include "DisplayCore/Catalog.h"
#include "Quendal/Display/Views.h"
#include "ViewKit/ViewKit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace displayapp {

using namespace viewkit;
using displaycore::Control;
using displaycore::WriteOutcome;

Color colorOf(LineTone tone) {
    switch (tone) {
    case LineTone::primary: return Color::primary();
    case LineTone::secondary: return Color::secondary();
    case LineTone::green: return Color::green();
    case LineTone::orange: return Color::orange();
    case LineTone::red: return Color::red();
    }
    // Reached only by a value that matches none of the cases above.
    return Color::secondary();
}

namespace {

Element toneText(const ToneText& t, Font font) { return Text(t.text).font(font).foregroundStyle(colorOf(t.tone)); }

// A control without an entry gets a default ControlState, so the rows need no separate case for
// one the model has not listed yet.
AppModel::ControlState stateOf(const AppModel& m, Control c) {
    const auto& states = m.states.get();
    const auto it = states.find(c);
    return it == states.end() ? AppModel::ControlState{} : it->second;
}

// The pointer leads into the model's own map, so use it only while building the row and do not
// keep it in a callback. Null means no write outcome is recorded for this control.
const WriteOutcome* outcomeOf(const AppModel& m, Control c) {
    const auto& outcomes = m.lastOutcomes.get();
    const auto it = outcomes.find(c);
    return it == outcomes.end() ? nullptr : &it->second;
}

// Orange when the monitor did not confirm the write: no readback, or back at the old value.
LineTone outcomeTone(const WriteOutcome& o) {
    if (!o.readback) return LineTone::orange;
    // With 40 before and 60 applied, reading 40 gives orange, while reading 55 gives green because
    // the value did move. When the value before the write is unknown, any readback counts as
    // green.
    if (*o.readback != o.applied && o.before && *o.readback == *o.before) return LineTone::orange;
    return LineTone::green;
}

Element sectionHeading(std::string text) {
    return Text(std::move(text)).font(Brand::caption2).bold().foregroundStyle(Color::secondary());
}

// Two digits at least, so 10 becomes "0x0A". A byte needs five characters with the closing zero,
// which fits the buffer.
std::string hex2(std::uint8_t code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(code));
    return buf;
}

} // namespace

// ---- setting row

SettingRow::SettingRow(displaycore::SettingSpec spec) : spec_(std::move(spec)) {}

// The order of the checks decides the wording. A display that stops at the end of its range must
// be caught before the adjusted and UNVERIFIED cases, or it would be reported as one of those.
ToneText SettingRow::outcomeLine(const WriteOutcome& o, std::optional<std::int64_t> stayedAtEnd) {
    if (o.verified()) return {"verified by readback", LineTone::green};
    // With 100 applied and both the readback and the known end at 80, the line says 80 is the
    // highest value; with 0 applied and both at 10, it says 10 is the lowest. A missing readback
    // never matches, because stayedAtEnd is known to hold a value here.
    if (stayedAtEnd && o.readback == stayedAtEnd)
        return {"display stays at " + std::to_string(*stayedAtEnd) +
                    (o.applied > *stayedAtEnd ? ", its highest value" : ", its lowest value"),
                LineTone::green};
    // The readback is read without a check, so adjusted() may be true only when there is one.
    if (o.adjusted()) return {"display settled on " + std::to_string(*o.readback), LineTone::green};
    if (o.readback) return {"UNVERIFIED (readback " + std::to_string(*o.readback) + ")", LineTone::orange};
    return {"UNVERIFIED (readback missing)", LineTone::orange};
}

// The result always contains the current value, so the picker has an entry to show as selected
// even when the monitor reports something outside the catalog's choices.
std::vector<Option<std::int64_t>> SettingRow::pickerItems(const displaycore::SettingSpec& spec, std::int64_t current) {
    std::vector<Option<std::int64_t>> items;
    // Offered only while the monitor is already at this value, so this entry is not added as a
    // target when another preset is active.
    if (spec.control == Control::colorPreset && current == displaycore::Catalog::customTone)
        items.push_back({displaycore::Catalog::customTone, "Custom (from RGB)"});
    if (spec.kind.choices)
        for (const auto& c : *spec.kind.choices) items.push_back({c.value, c.label});
    bool listed = false;
    for (const auto& i : items) listed = listed || i.value == current;
    // With choices 1, 2 and 3 and a current value of 7, a fourth entry "Value 7" is added at the
    // end.
    if (!listed) items.push_back({current, "Value " + std::to_string(current)});
    return items;
}

// Halves round away from zero, so 49.5 becomes 50.
std::int64_t SettingRow::rounded(double value) { return static_cast<std::int64_t>(std::llround(value)); }

Element SettingRow::body() const {
    const Control c = spec_.control;
    const AppModel::ControlState state = stateOf(*m, c);
    // A control outside the writable set still shows its value, but its picker or slider stays
    // off. A running write switches off the rows too.
    const bool enabled = m->controlsEnabled() && !m->busy.get() && Control::defaultWritable().contains(c);
    const auto& drafts = m->drafts.get();
    const auto draft = drafts.find(c);
    // A draft takes precedence over the monitor's value, so the slider follows the hand during a
    // drag. With 40 read and a draft of 55.5, the slider stands at 55.5 while the text on the
    // right still starts with 40.
    const double sliderValue = draft != drafts.end() ? draft->second : static_cast<double>(state.value.current);

    Element right = Empty();
    if (state.kind == AppModel::ControlState::Kind::failed)
        right = Text(state.failure).font(Brand::caption).foregroundStyle(Color::red());
    else if (state.kind == AppModel::ControlState::Kind::unknown)
        right = Text("—").font(Brand::caption).foregroundStyle(Color::secondary());
    else if (spec_.kind.isSlider())
        right = Text(std::to_string(state.value.current) + " / " + std::to_string(state.value.maximum))
                    .font(Brand::caption)
                    .monospacedDigit()
                    .foregroundStyle(Color::secondary());

    Element control = Empty();
    // Without a value read from the monitor there is no position to show, so a failed or unknown
    // control gets only its status text.
    if (state.kind == AppModel::ControlState::Kind::value) {
        // A plain pointer: the callbacks below do not keep the model alive, so it must outlive the
        // elements built here.
        AppModel* model = &*m;
        if (!spec_.kind.isSlider()) {
            const std::int64_t current = state.value.current;
            // The getter returns the value this row was built with. A choice is written at once,
            // without the draft that a slider uses.
            Binding<std::int64_t> selection([current] { return current; },
                                            [model, c](std::int64_t v) { model->commit(c, v); });
            control =
                Picker<std::int64_t>("", selection, pickerItems(spec_, current)).labelsHidden().disabled(!enabled);
        } else {
            // Moving the slider changes only the draft; nothing is written to the monitor until
            // the edit ends. The map is copied, changed and set as a whole, so the change goes
            // through the published value.
            Binding<double> value([sliderValue] { return sliderValue; },
                                  [model, c](double v) {
                                      auto d = model->drafts.get();
                                      d[c] = v;
                                      model->drafts.set(std::move(d));
                                  });
            // Called with true when an edit begins and false when it ends; only the end writes.
            // The value comes from the draft, or from the monitor's value if there is no draft,
            // and with neither nothing happens.
            auto ended = [model, c](bool editing) {
                if (editing) return;
                const auto& ds = model->drafts.get();
                const auto it = ds.find(c);
                double v = 0;
                if (it != ds.end()) v = it->second;
                else if (auto cur = model->value(c)) v = static_cast<double>(cur->current);
                else return;
                // A write counts as started only if busy goes from false to true across
                // commitStep. If it was already true, another write is running and the draft is
                // put back below.
                const bool wasBusy = model->busy.get();
                model->commitStep(c, rounded(v));
                if (!wasBusy && model->busy.get()) return; // the write is under way
                // A write that did not start (an edit ending while another write runs) leaves the
                // slider at the monitor's value, not where it was let go.
                const auto now = model->value(c);
                const auto after = model->drafts.get();
                // Nothing to put back if the monitor's value is unknown, the draft is gone, or the
                // two already agree. Otherwise, with the monitor at 40 and the slider let go at
                // 70, the draft returns to 40.
                if (!now || !after.contains(c) || after.at(c) == static_cast<double>(now->current)) return;
                auto d = after;
                d[c] = static_cast<double>(now->current);
                model->drafts.set(std::move(d));
            };
            // The number beside the slider uses the same rounding as the end of the edit, so it
            // shows the value that is handed to commitStep.
            control = HStack(
                center, 8,
                {
                    Slider(value, 0, sliderMaximum(state.value.maximum), static_cast<double>(m->stepOf(c)), ended)
                        .disabled(!enabled),
                    Text(std::to_string(rounded(sliderValue)))
                        .font(Brand::callout)
                        .monospacedDigit()
                        .frame(30, std::nullopt, Alignment::trailing()),
                });
        }
    }

    // The outcome does not depend on the control's state, so the result of the last write stays
    // visible even when the value itself could not be read.
    const WriteOutcome* outcome = outcomeOf(*m, c);
    const auto& ends = m->stayedAtEnd.get();
    const auto end = ends.find(c);
    return VStack(
        leading, 2,
        {
            HStack({Text(spec_.label).font(Brand::callout), Spacer(), right}),
            control,
            outcome ? toneText(outcomeLine(*outcome,
                                           end == ends.end() ? std::nullopt : std::optional<std::int64_t>(end->second)),
                               Brand::caption2)
                    : Empty(),
            spec_.note
                ? Text(*spec_.note).font(Brand::caption2).foregroundStyle(Color::secondary()).fixedSize(false, true)
                : Empty(),
        });
}

// ---- learned row

LearnedRow::LearnedRow(displaycore::LearnedSetting setting) : setting_(std::move(setting)) {}

// Has no wording for a display that settled elsewhere or stopped at its end; it gives the bare
// readback and leaves the judgment to the color. With 3 before and 5 applied, "readback 3" is
// orange and "readback 4" is green.
ToneText LearnedRow::outcomeLine(const WriteOutcome& o) {
    if (o.verified()) return {"verified by readback", LineTone::green};
    return {o.readback ? "readback " + std::to_string(*o.readback) : "readback missing", outcomeTone(o)};
}

// Goes up by one but not past the maximum: with a maximum of 10, 9 becomes 10 and 10 stays 10. If
// the monitor already stands above it, say at 12, the result is 12, so a step up never lowers the
// value.
std::int64_t LearnedRow::incremented(const displaycore::LearnedSetting& setting, std::int64_t current) {
    return std::min(current + 1, std::max(setting.maximum, current));
}

// Stops at 0, so a step down from 0 gives 0 again.
std::int64_t LearnedRow::decremented(std::int64_t current) { return std::max<std::int64_t>(current - 1, 0); }

Element LearnedRow::body() const {
    const Control c = setting_.control();
    const AppModel::ControlState state = stateOf(*m, c);
    // Unlike SettingRow, there is no check against the default writable set here.
    const bool enabled = m->controlsEnabled() && !m->busy.get();
    const bool hasValue = state.kind == AppModel::ControlState::Kind::value;
    AppModel* model = &*m;

    std::vector<Element> taps;
    // One button for each observed value, which writes exactly that value. These appear even
    // before a current value has been read; the stepper does not.
    for (const std::int64_t v : setting_.observed)
        taps.push_back(Button(std::to_string(v), [model, c, v] { model->commit(c, v); })
                           .buttonStyle(BuiltinButtonStyle::bordered)
                           .disabled(!enabled));
    if (hasValue) {
        // The stepper works from the monitor's value: every step commits, even at the ends.
        const int current = static_cast<int>(state.value.current);
        const auto setting = setting_;
        // Only the direction of the new number matters: above the current value means one step up,
        // anything else one step down. The limits come from incremented and decremented, not from
        // the stepper.
        Binding<int> step([current] { return current; },
                          [model, c, current, setting](int v) {
                              model->commit(c, v > current ? incremented(setting, current) : decremented(current));
                          });
        // The range starts at -1 so that minus still acts at 0: the stepper asks for -1 and
        // decremented turns it into 0. The upper bound, 1,073,741,824, still fits an int.
        taps.push_back(Stepper("", step, -1, 1 << 30).labelsHidden().disabled(!enabled));
    }

    const WriteOutcome* outcome = outcomeOf(*m, c);
    // Forget holds its own copy of the setting and is not tied to `enabled`, so a learned setting
    // can be removed while the value controls are off.
    return VStack(leading, 3,
                  {
                      HStack(center, 8,
                             {
                                 Text(setting_.name).font(Brand::callout),
                                 Text(hex2(setting_.code))
                                     .font(Brand::caption2)
                                     .fontDesign(FontDesign::monospaced)
                                     .foregroundStyle(Color::secondary()),
                                 Spacer(),
                                 hasValue ? Text("now " + std::to_string(state.value.current))
                                                .font(Brand::caption)
                                                .monospacedDigit()
                                                .foregroundStyle(Color::secondary())
                                          : Empty(),
                                 Button("Forget", [model, s = setting_] { model->forget(s); })
                                     .buttonStyle(BuiltinButtonStyle::link)
                                     .font(Brand::caption),
                             }),
                      HStack(center, 6, std::move(taps)),
                      outcome ? toneText(outcomeLine(*outcome), Brand::caption2) : Empty(),
                  });
}

// ---- display list

DisplayList::Row DisplayList::row(bool hasEndpoint, std::optional<AppModel::Reach> reach, bool selected) {
    static const std::string answers = "Answers DDC/CI. Brightness, contrast and color can be controlled.";
    // The checks go from the worst case to the best, and the first match decides. Without a link
    // the reach is not looked at, so an entry left in the map cannot make the display seem usable.
    if (!hasEndpoint)
        return {
            "macOS sees it, but no DDC/CI link was found. Try another cable or port, or turn on DDC/CI in the monitor’s own menu.",
            Status::cannotControl};
    // No entry yet is shown as checking, so a newly found display does not appear as silent before
    // it has been asked.
    if (!reach || *reach == AppModel::Reach::checking) return {"Checking whether it answers…", Status::spinner};
    // The selection plays no part here: a selected display that falls silent shows "Not answering"
    // instead of "Selected", and only the card's border still marks it.
    if (*reach == AppModel::Reach::silent)
        return {"Detected, but it did not answer a brightness read. Try another cable or port.", Status::notAnswering};
    // Only an answering display gets this far, so the Use button is never offered for one that
    // cannot be controlled.
    return {answers, selected ? Status::selected : Status::use};
}

Element DisplayList::card(const displaycore::DisplayDescriptor& d) const {
    const auto& reachMap = m->reach.get();
    const auto it = reachMap.find(d.uuid);
    const std::optional<AppModel::Reach> reach =
        it == reachMap.end() ? std::nullopt : std::optional<AppModel::Reach>(it->second);
    const bool selected = m->selectedUUID.get() == d.uuid;
    const bool canControl = controllable(d.hasEndpoint, reach);
    const Row r = row(d.hasEndpoint, reach, selected);
    AppModel* model = &*m;
    // Copied because the callbacks may run after the descriptor passed in is gone.
    const std::string uuid = d.uuid;

    Element status = Empty();
    switch (r.status) {
    case Status::cannotControl: status = StatusChip("Can’t be controlled", StatusChip::neutral); break;
    case Status::spinner: status = ProgressView().controlSize(ControlSize::small); break;
    case Status::notAnswering: status = StatusChip("Not answering", StatusChip::warn); break;
    case Status::use:
        status = Button("Use", [model, uuid] {
                     model->select(uuid);
                 }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary));
        break;
    case Status::selected: status = StatusChip("Selected", StatusChip::good); break;
    }

    return Element(BrandCard(
                       {HStack(center, 10,
                               {
                                   Image("display")
                                       .font(Font::system(18))
                                       .foregroundStyle(canControl ? Fill(Brand::accentText) : Fill(Color::secondary()))
                                       .frame(30, std::nullopt),
                                   VStack(leading, 2,
                                          {
                                              Text(d.identity.productName)
                                                  .font(Font::system(15, FontWeight::semibold, FontDesign::rounded)),
                                              Text(r.text)
                                                  .font(Brand::caption)
                                                  .foregroundStyle(Color::secondary())
                                                  .fixedSize(false, true),
                                          }),
                                   Spacer(6),
                                   status,
                               })}))
        .overlay(RoundedRectangle(10).strokeBorder(
            selected ? Fill(Brand::violetBright.opacity(0.6)) : Fill(Color::clear()), 1.5))
        .contentShape(Shape::roundedRectangle(10))
        .onTapGesture([model, uuid, canControl, selected] {
            // A tap anywhere on the card does the same as Use. It is ignored for a display that
            // cannot be controlled, and for the selected one, so that one is not selected a second
            // time.
            if (canControl && !selected) model->select(uuid);
        })
        .accessibilityIdentifier("display." + d.uuid);
}

Element DisplayList::body() const {
    const auto externals = m->externals();
    // A shared pointer to the registry, held by the button and by the completion callback, so that
    // the registry lives until the refresh has finished.
    auto reg = registry.get().shared_from_this();
    std::vector<Element> rows;
    rows.push_back(
        HStack(center, 8,
               {
                   SectionLabel(externals.size() < 2 ? "Display" : "Displays"),
                   Spacer(),
                   Button("Rescan", [reg] { runtime::spawn(runtime::mainQueue(), reg->refreshNow(), [reg](auto) {}); })
                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
               }));
    // Shown in place of cards; the list below then adds nothing. The heading above stays singular
    // for no display or one, and the Rescan button remains in reach.
    if (externals.empty())
        rows.push_back(BrandCard({VStack(
            leading, 6,
            {
                Label("No external display found", "display.trianglebadge.exclamationmark")
                    .font(Font::system(14.5, FontWeight::semibold, FontDesign::rounded)),
                Text(
                    "Connect a monitor and Norvane finds it by itself. The MacBook’s own screen is never changed; it is only used as the reference for matching.")
                    .font(Brand::caption)
                    .foregroundStyle(Color::secondary())
                    .fixedSize(false, true),
            })}));
    // Keyed by uuid, so a card belongs to its display and not to its position when displays come,
    // go or change order.
    rows.push_back(ForEach(
        externals, [](const auto& d) { return d.uuid; }, [this](const auto& d) { return card(d); }));
    return VStack(leading, 8, std::move(rows));
}

// ---- control tab

const std::vector<std::string>& ControlTab::groups() {
    // Sets the order of the sections and also which ones exist: a catalog setting whose group is
    // not spelled exactly like one of these gets no row.
    static const std::vector<std::string> g{"Picture", "Color", "Audio", "System"};
    return g;
}

Element ControlTab::controlList() const {
    std::vector<Element> sections;
    for (const auto& group : groups()) {
        std::vector<displaycore::SettingSpec> specs;
        // Settings keep the catalog's order within their group. A group without settings would
        // still show its heading.
        for (const auto& s : displaycore::Catalog::known())
            if (s.group == group) specs.push_back(s);
        std::string upper = group;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold.
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        sections.push_back(VStack(
            leading, 8,
            {
                sectionHeading(upper),
                ForEach(
                    specs, [](const auto& s) { return s.key; }, [](const auto& s) { return make<SettingRow>(s); }),
            }));
    }
    const auto& learned = m->learned.get();
    // Unlike the fixed groups, this section disappears with its heading when nothing has been
    // learned.
    if (!learned.empty())
        sections.push_back(VStack(
            leading, 8,
            {
                sectionHeading("LEARNED FROM OSD"),
                ForEach(
                    learned, [](const auto& l) { return l.id(); }, [](const auto& l) { return make<LearnedRow>(l); }),
            }));
    return VStack(leading, 12, std::move(sections));
}

Element ControlTab::body() const {
    std::vector<Element> items;
    items.push_back(make<DisplayList>());
    // Either sign is enough: a refresh that is due, or a snapshot that no longer matches. The
    // warning does not replace the rows below, which switch themselves off through the model.
    if (registry->needsRefresh.get() || !registry->snapshotIsCurrent())
        items.push_back(Label("Display connection changed. Refreshing; controls stay off until re-read.",
                              "arrow.triangle.2.circlepath")
                            .font(Brand::caption)
                            .foregroundStyle(Color::orange()));
    if (const auto selected = m->selected()) {
        // The built-in display gets this text instead of rows, so the tab offers no control that
        // could write to it. With nothing selected, neither is shown.
        if (selected->isBuiltIn) {
            items.push_back(
                Text("The MacBook display is the comparison reference. No hardware writes are ever sent to it.")
                    .font(Brand::callout)
                    .foregroundStyle(Color::secondary()));
        } else {
            // Shared, unlike the plain pointers in the rows, because reading every value goes on
            // after the click and the model must live until it is done.
            auto model = m->shared_from_this();
            // At full height: the page's own scroll view scrolls it (one scroll view per page).
            items.push_back(controlList().padding(EdgeInsets{0, 0, 0, 6}));
            // Off while a write or read keeps the model busy, and when there is no target to read
            // from.
            items.push_back(Button("Read from display", [model] {
                                runtime::spawn(runtime::mainQueue(), model->readAll(), [model](auto) {});
                            }).disabled(m->busy.get() || !m->target.get()));
        }
    }
    return VStack(leading, 10, std::move(items));
}

} // namespace displayapp
