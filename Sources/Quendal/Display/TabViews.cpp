/*
 * Builds the display page: a header, a segmented picker, the chosen tab and a status line. The
 * bodies read observable values of the model, camera and registry, and turn them into elements;
 * button actions call back into those objects, whose changes then appear in a later build. The
 * text of result and log rows comes from small static functions that need no view, such as
 * summary() and timelineLine(). The tabs follow one flow: matching or applying a copy leaves a
 * report in the model, and the report decides whether restore buttons are offered.
 */
#include "DisplayCore/Redaction.h"
#include "Quendal/Display/Views.h"
#include "Quendal/Seams/FieldText.h"
#include "Quendal/Seams/SectionControlsSlot.h"
#include "Support/Unicode.h"
#include "ViewKit/BitmapImage.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace displayapp {

using namespace viewkit;
using displaycore::DiagnosticEvent;
using displaycore::FieldResult;

namespace {

Element mono12(std::string text) {
    return Text(std::move(text)).font(Font::system(12, FontWeight::regular, FontDesign::monospaced));
}

std::string label(displaycore::Control c) { return c.label(); }

// The camera's BGRA frame as an image.
std::optional<BitmapImage> imageOf(const displaycore::Frame& f) {
    // Rejects a frame whose buffer is too small for its stated size, since the loop below reads
    // without further checks. A 640 x 480 frame needs at least 2560 bytes per row and, at that
    // stride, 1228800 bytes in all.
    if (f.width <= 0 || f.height <= 0 || f.bytesPerRow < f.width * 4 ||
        f.bgra.size() < static_cast<std::size_t>(f.bytesPerRow * f.height))
        return std::nullopt;
    BitmapImage::Pixels p;
    p.width = static_cast<std::uint32_t>(f.width);
    p.height = static_cast<std::uint32_t>(f.height);
    // The output is packed, four bytes per pixel with no padding at the end of a row.
    p.rgba.resize(static_cast<std::size_t>(f.width * f.height * 4));
    for (std::int64_t y = 0; y < f.height; ++y)
        for (std::int64_t x = 0; x < f.width; ++x) {
            // Source rows may carry padding, so they advance by bytesPerRow and the target rows by
            // the width alone. With a width of 2 and 16 bytes per row, pixel (1, 1) is read at
            // byte 20 and written at byte 12.
            const std::uint8_t* s = &f.bgra[static_cast<std::size_t>(y * f.bytesPerRow + x * 4)];
            std::uint8_t* d = &p.rgba[static_cast<std::size_t>((y * f.width + x) * 4)];
            // Blue and red change places on the way from BGRA to RGBA.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            // The source alpha is ignored, so the preview is opaque whatever the camera delivers.
            d[3] = 255;
        }
    return BitmapImage::fromPixels(std::move(p));
}

} // namespace

// ---- learn tab

std::string LearnTab::diffLine(const displaycore::ScanDiffItem& i) {
    char buf[96];
    // The casts make the arguments match the format. A change of code 0x10 from 50 to 70 with a
    // maximum of 100 reads "VCP 0x10 changed 50 → 70 (max 100)". Even three values of the longest
    // 64-bit width fit the buffer with a two-digit code, and snprintf would cut anything longer.
    std::snprintf(buf, sizeof buf, "VCP 0x%02X changed %lld → %lld (max %lld)", static_cast<unsigned>(i.code),
                  static_cast<long long>(i.before), static_cast<long long>(i.after), static_cast<long long>(i.maximum));
    return buf;
}

Element LearnTab::body() const {
    // Button actions capture this pointer and not the view, so they do not depend on the view
    // object that built them.
    AppModel* model = &*m;
    const bool busy = m->busy.get();
    // Each button waits for the result of the step before it: the scan needs a target, "before"
    // needs a full scan, and the comparison needs a "before" scan. Step 3 happens on the monitor
    // itself and so has no button. While the model is busy, all three are off.
    std::vector<Element> items{
        Text("Find monitor settings the app doesn’t know yet. Steps:").font(Brand::subheadline).bold(),
        Text(
            "1 Scan  →  2 Take “before”  →  3 change ONE item in the monitor’s OSD  →  4 Compare  →  name what changed. It then appears under Control with one-tap values.")
            .font(Brand::caption)
            .foregroundStyle(Color::secondary())
            .fixedSize(false, true),
        HStack(center, 8,
               {
                   Button("1 · Scan display", [model] { model->runFullScan(); }).disabled(!m->target.get() || busy),
                   Button("2 · Take “before”", [model] { model->takeBefore(); }).disabled(!m->fullScan.get() || busy),
                   Button("4 · Compare", [model] { model->compare(); }).disabled(!m->beforeScan.get() || busy),
               }),
    };
    // The bar is there only while the model holds a progress value, and it counts towards
    // scanTotal.
    if (const auto progress = m->scanProgress.get())
        items.push_back(
            ProgressView(static_cast<double>(*progress), scanTotal).progressViewStyle(ProgressStyle::linear));
    if (const auto& scan = m->fullScan.get())
        items.push_back(Text(std::to_string(scan->size()) + " DDC codes answer on this display.")
                            .font(Brand::caption)
                            .foregroundStyle(Color::secondary()));
    // No diff means that nothing has been compared yet, while an empty diff means that the
    // comparison found no change. Only the second shows the message below.
    if (const auto& diff = m->diff.get()) {
        if (diff->empty())
            items.push_back(Text("Nothing changed. That OSD item may not be reachable over DDC.").font(Brand::callout));
        auto namesState = names;
        // Rows are keyed by VCP code, the same key under which the typed names are stored, so a
        // name stays with its code when the list changes.
        items.push_back(ForEach(
            *diff, [](const auto& i) { return static_cast<int>(i.code); },
            [model, namesState](const auto& item) {
                const std::uint8_t code = item.code;
                Binding<std::string> name(
                    [namesState, code] {
                        // A code without a typed name reads as empty text, and reading adds no
                        // entry. The setter creates or replaces the entry of its own code, so
                        // typing in one row leaves the others alone.
                        const auto& n = namesState.get();
                        const auto it = n.find(code);
                        return it == n.end() ? std::string() : it->second;
                    },
                    [namesState, code](std::string v) { namesState.mutate([&](auto& n) { n[code] = std::move(v); }); });
                return VStack(
                    leading, 4,
                    {
                        VStack(leading, 4,
                               {
                                   Text(diffLine(item)).font(Brand::callout).monospacedDigit(),
                                   HStack(center, 8,
                                          {
                                              TextField("Name it (e.g. Game mode)", seams::asItRuns(name))
                                                  .textFieldStyle(TextFieldStyle::roundedBorder),
                                              Button("Save",
                                                     [model, item, name] { model->saveLearned(item, name.get()); }),
                                          }),
                               }),
                        Divider(),
                    });
            }));
        items.push_back(
            Text(
                "Learn each OSD item a few times at different values to collect its one-tap values. Factory-reset, power and settings-save codes are never offered.")
                .font(Brand::caption2)
                .foregroundStyle(Color::secondary())
                .fixedSize(false, true));
    }
    return VStack(leading, 10, std::move(items));
}

// ---- match tab

bool AutoMatchBox::needsDisplayHint(const AppModel& m) {
    // No selection asks for the hint, and so does a selected built-in screen. A selected id for
    // which the model has no display gives no hint, because selected() is then empty.
    if (!m.selectedUUID.get()) return true;
    const auto s = m.selected();
    return s && s->isBuiltIn;
}

Element AutoMatchBox::body() const {
    AppModel* model = &*m;
    CameraSource* cam = &*camera;
    const bool matching = m->matching.get();
    // While previewing or matching, the camera picker is disabled, so the chosen camera cannot be
    // changed from here in the middle of either.
    const bool previewing = m->previewing.get();
    const auto& devices = camera->devices.get();

    std::vector<Option<std::string>> entries;
    // The placeholder's empty id is the value that the binding below gives when no camera is
    // selected, so the picker has an entry to match.
    if (devices.empty()) entries.push_back({"", "No camera found"});
    for (const auto& d : devices) entries.push_back({d.uniqueID, d.localizedName});
    // The getter turns a missing selection into an empty id; the setter stores whatever id the
    // picker hands over.
    Binding<std::string> selection([cam] { return cam->selectedID.get().value_or(""); },
                                   [cam](std::string id) { cam->selectedID.set(std::move(id)); });

    std::vector<Element> rows{
        Text("Auto match (camera)").font(Brand::subheadline).bold(),
        Text(
            "Put a camera where it sees BOTH screens at once and keep it still: an iPhone on a stand (Continuity Camera) or a webcam. The app lights each screen, measures, and adjusts the Samsung’s brightness and RGB gains until it matches the MacBook. No OSD needed.")
            .font(Brand::caption)
            .foregroundStyle(Color::secondary())
            .fixedSize(false, true),
        HStack(
            center, 8,
            {
                Picker<std::string>("", selection, std::move(entries)).labelsHidden().disabled(previewing || matching),
                Button(Image("arrow.clockwise"), [cam] { cam->refreshDevices(); })
                    .buttonStyle(BuiltinButtonStyle::borderless)
                    .help("Rescan cameras"),
            }),
        Button(previewing ? "Stop preview" : "Preview camera (aim it)", [model] { model->togglePreview(); })
            .disabled(matching || devices.empty()),
    };
    // A missing frame, or one that imageOf rejects, adds no row, so the box has no empty space for
    // the picture.
    if (const auto& frame = camera->preview.get())
        if (auto image = imageOf(*frame))
            rows.push_back(Image(*image)
                               .resizable()
                               .scaledToFit()
                               .frame(FrameSpec{.maxHeight = 150})
                               .clipShape(Shape::roundedRectangle(6))
                               .accessibilityHidden());
    rows.push_back(
        Text(
            "Tips: keep the room light steady, turn off Studio Light / Center Stage / tracking, and disable True Tone on the MacBook while matching.")
            .font(Brand::caption2)
            .foregroundStyle(Color::secondary())
            .fixedSize(false, true));
    // While a match runs, the main button tells its state and a Cancel button appears beside it.
    // Whether a match may start is left to the model's canAutoMatch().
    rows.push_back(HStack(
        center, 8,
        {
            Button(matching ? "Matching… (Esc cancels)" : "Match display to MacBook", [model] { model->startMatch(); })
                .buttonStyle(BuiltinButtonStyle::borderedProminent)
                .disabled(!m->canAutoMatch()),
            matching ? Button("Cancel", [model] { model->cancelMatch(); }) : Empty(),
        }));
    if (needsDisplayHint(*m))
        rows.push_back(
            Text("Pick a display on the Control tab first.").font(Brand::caption).foregroundStyle(Color::secondary()));
    const auto& log = m->matchLog.get();
    rows.push_back(
        ForEach(log.size(), [&log](std::size_t i) { return mono12(log[i]).foregroundStyle(Color::secondary()); }));
    // Once Undo put every value back there is nothing left to undo; a restore that missed some
    // keeps the button for another try.
    const auto& restored = m->lastRestore.get();
    // A restore that has not been run is not undone, but one with an empty result list is, because
    // all_of holds for no elements. If two of three fields were accepted, the result is false and
    // the button stays.
    const bool undone = restored && std::all_of(restored->begin(), restored->end(),
                                                [](const displaycore::FieldResult& f) { return f.isAccepted(); });
    // Undo needs a report to go back from, and waits until the match has ended. The log condition
    // ties it to a match: a report left by applying a saved copy, with an empty match log, does
    // not bring up this row.
    if (m->lastReport.get() && !matching && !log.empty() && !undone)
        rows.push_back(HStack(
            center, 8,
            {
                Button("Undo (restore earlier values)", [model] { model->restoreLast(); }).disabled(m->busy.get()),
                Text("Then choose Save a copy to reuse.").font(Brand::caption2).foregroundStyle(Color::secondary()),
            }));
    return VStack(leading, 8, std::move(rows));
}

Element PatternTab::body() const {
    AppModel* model = &*m;
    const auto selected = m->selected();
    // This is the same condition as AutoMatchBox::needsDisplayHint, so the button is off exactly
    // when the hint is shown. Keep the two alike. Closing patterns stays possible without a
    // selection.
    const bool patternsOff = !m->selectedUUID.get() || (selected && selected->isBuiltIn);
    return VStack(
               leading, 12,
               {
                   make<AutoMatchBox>(),
                   Divider(),
                   Text("Manual match (by eye)").font(Brand::subheadline).bold(),
                   Button("Open test pattern on both displays", [model] { model->openPatterns(); })
                       .disabled(patternsOff),
                   Text(
                       "Drag the windows side by side and compare white, gray and the 40–60 % steps. Use the Control tab sliders. You judge the match.")
                       .font(Brand::caption)
                       .foregroundStyle(Color::secondary())
                       .fixedSize(false, true),
                   Button("Close patterns", [model] { model->closePatterns(); }),
               })
        .padding(EdgeInsets{0, 0, 0, 6});
}

// ---- saved copies tab

std::string PresetsTab::summary(const FieldResult::Status& s) {
    using K = FieldResult::Status::Kind;
    // An applied status must carry an outcome and a failed one a failure, since both are
    // dereferenced without a check.
    switch (s.kind) {
    case K::applied: {
        const auto& o = *s.outcome;
        // Only a readback equal to the written value counts as verified. Before 50, applied 70 and
        // read 70 gives "50 → 70 verified"; an unknown earlier value shows as "?".
        if (o.readback && *o.readback == o.applied)
            return (o.before ? std::to_string(*o.before) : std::string("?")) + " → " + std::to_string(o.applied) +
                   " verified";
        // A different readback or none ends here: writing 70 and reading 68 gives "wrote 70,
        // UNVERIFIED (read 68)", and without a readback the text says "read none".
        return "wrote " + std::to_string(o.applied) + ", UNVERIFIED (read " +
               (o.readback ? std::to_string(*o.readback) : std::string("none")) + ")";
    }
    case K::failed: return "failed: " + s.failure->description();
    case K::skipped: return "skipped (" + s.reason + ")";
    case K::notRun: return "not run";
    }
    // A kind that no case handles gives an empty text.
    return {};
}

Element PresetsTab::body() const {
    AppModel* model = &*m;
    std::vector<Element> rows;
    // The error comes first, so it stays above the list however many copies there are.
    if (const auto& err = m->presetError.get())
        rows.push_back(Text(*err).font(Brand::caption).foregroundStyle(Color::red()));
    if (!m->target.get())
        rows.push_back(
            Text("Select a display to see its saved copies.").font(Brand::callout).foregroundStyle(Color::secondary()));
    // The preview state holds at most one copy, so opening one closes another. The click handler
    // needs the state itself to read and change it later, while this build only needs its present
    // value.
    auto previewState = preview;
    const auto open = preview.get();
    // Rows are keyed by the copy's id and not its name, so two copies with the same name stay
    // apart.
    rows.push_back(ForEach(
        m->presetsForSelected(), [](const auto& p) { return p.id.string(); },
        [model, previewState, open](const displaycore::Preset& p) {
            std::vector<Element> block{HStack(
                center, 8,
                {
                    Text(support::unicode::isolated(p.name)).font(Brand::callout).bold(),
                    Spacer(),
                    Button("Preview",
                           [previewState, p] {
                               // The state is read at the moment of the click. Clicking A opens
                               // it, clicking B then replaces it, and clicking B again closes the
                               // preview.
                               const auto cur = previewState.get();
                               if (cur && cur->id == p.id) previewState.set(std::nullopt);
                               else previewState.set(p);
                           })
                        .buttonStyle(BuiltinButtonStyle::link),
                    Button("Delete", [model, p] { model->deletePreset(p); }).buttonStyle(BuiltinButtonStyle::link),
                })};
            if (!p.notes.empty())
                block.push_back(Text(p.notes).font(Brand::caption).foregroundStyle(Color::secondary()));
            // The plan is worked out only for the open copy, and again on each build, so it is not
            // a stored result of the click. The others cost nothing here.
            if (open && open->id == p.id)
                block.push_back(ForEach(
                    model->controller()->plan(p), [](const auto& i) { return static_cast<int>(i.control.rawValue); },
                    [](const displaycore::PresetPlanItem& i) {
                        // The skip reason is read only when the item will not be applied, so each
                        // item that is not going to apply must have one.
                        return HStack(center, 8,
                                      {
                                          Text(label(i.control)).font(Brand::caption),
                                          Spacer(),
                                          Text(std::to_string(i.saved)).font(Brand::caption).monospacedDigit(),
                                          Text(i.status.isWillApply() ? "will apply" : "skipped: " + *i.status.skipped)
                                              .font(Brand::caption2)
                                              .foregroundStyle(Color::secondary()),
                                      });
                    }));
            return VStack(leading, 4, {VStack(leading, 4, std::move(block)), Divider()});
        }));
    // Everything below depends on a report, so the restore button and the restore results appear
    // only after an apply. The report is the model's last one, whichever saved copy is open in the
    // preview above.
    if (const auto& report = m->lastReport.get()) {
        rows.push_back(Text("Last apply").font(Brand::subheadline).bold());
        rows.push_back(ForEach(
            report->fields, [](const auto& f) { return static_cast<int>(f.control.rawValue); },
            [](const FieldResult& f) {
                // Green is kept for a verified success. A value that was written but not confirmed
                // stays in the secondary colour, like a skipped or failed one, and the text tells
                // them apart.
                return HStack(center, 8,
                              {
                                  Text(label(f.control)).font(Brand::caption),
                                  Spacer(),
                                  Text(summary(f.status))
                                      .font(Brand::caption)
                                      .foregroundStyle(f.isVerifiedSuccess() ? Color::green() : Color::secondary()),
                              });
            }));
        // Restoring writes to the display, so the button also needs the controls to be enabled and
        // the model to be idle.
        rows.push_back(Button("Restore values from before apply", [model] {
                           model->restoreLast();
                       }).disabled(!m->controlsEnabled() || m->busy.get()));
        // Restore results use the same summary() as the apply rows, so a restored value that could
        // not be confirmed also reads as UNVERIFIED.
        if (const auto& restored = m->lastRestore.get())
            rows.push_back(ForEach(
                *restored, [](const auto& f) { return static_cast<int>(f.control.rawValue); },
                [](const FieldResult& f) {
                    return Text("restore " + label(f.control) + ": " + summary(f.status))
                        .font(Brand::caption2)
                        .foregroundStyle(Color::secondary());
                }));
    }
    return VStack(leading, 10, std::move(rows));
}

// ---- log tab

std::string DiagnosticsTab::kindName(DiagnosticEvent::Kind k) {
    switch (k) {
    case DiagnosticEvent::Kind::topology: return "topology";
    case DiagnosticEvent::Kind::sleepWake: return "sleepWake";
    case DiagnosticEvent::Kind::ddc: return "ddc";
    case DiagnosticEvent::Kind::userMark: return "userMark";
    case DiagnosticEvent::Kind::info: return "info";
    }
    // A value outside the cases above is named like an info event.
    return "info";
}

namespace {
// Every kind other than fake reads as "hardware", so a newly added kind would too.
std::string transportWord(displaycore::TransportKind t) {
    return t == displaycore::TransportKind::fake ? "fake" : "hardware";
}
} // namespace

std::string DiagnosticsTab::timeText(support::Date date) {
    // The offset moves the date onto the Unix epoch. Rounding down keeps times before 1970 in the
    // right second: -0.5 becomes -1, where a plain cast would give 0.
    const std::time_t t = static_cast<std::time_t>(std::floor(date.seconds + support::Date::kUnixOffset));
    std::tm tm{};
    // The _r form fills the local variable rather than a buffer shared by the whole process.
    localtime_r(&t, &tm);
    char buf[64];
    // "%X" is the time of day in the form of the current C locale. A return of 0 means that
    // nothing usable was written to the buffer, so the text is left empty.
    if (std::strftime(buf, sizeof buf, "%X", &tm) == 0) return {};
    return buf;
}

ToneText DiagnosticsTab::lastDDCLine(const DiagnosticEvent& e,
                                     const std::vector<displaycore::DisplayDescriptor>& displays) {
    // An event with no recorded result is treated as an error here, unlike in timelineLine, where
    // only an explicit false turns the line red.
    const bool ok = e.ok.value_or(false);
    // The message passes through scrub() together with the known displays before it is shown, as
    // in the timeline. A missing transport prints as "[?]".
    return {"Last DDC: [" + (e.transport ? transportWord(*e.transport) : std::string("?")) + "] " +
                (ok ? "ok" : "ERROR") + " — " + displaycore::Redaction::scrub(e.message, displays),
            ok ? LineTone::secondary : LineTone::red};
}

ToneText DiagnosticsTab::timelineLine(const DiagnosticEvent& e,
                                      const std::vector<displaycore::DisplayDescriptor>& displays) {
    // The transport is added only when the event has one, so a line begins like "14:05:09
    // ddc/hardware: " or "14:05:09 topology: ".
    std::string line = timeText(e.timestamp) + " " + kindName(e.kind);
    if (e.transport) line += "/" + transportWord(*e.transport);
    line += ": " + displaycore::Redaction::scrub(e.message, displays);
    // Comparing the optional with false is true only when a result exists and is false; an event
    // without a result keeps the primary tone.
    return {std::move(line), e.ok == false ? LineTone::red : LineTone::primary};
}

std::vector<ToneText> DiagnosticsTab::timeline(const std::vector<DiagnosticEvent>& events,
                                               const std::vector<displaycore::DisplayDescriptor>& displays) {
    std::vector<ToneText> lines;
    lines.reserve(events.size());
    // Events are walked from the back, so the last one stored becomes the first line. body() walks
    // them the same way but also needs each event's id, so it calls timelineLine itself; keep both
    // orders alike.
    for (auto it = events.rbegin(); it != events.rend(); ++it) lines.push_back(timelineLine(*it, displays));
    return lines;
}

Element DiagnosticsTab::body() const {
    AppModel* model = &*m;
    // The same display list feeds the rows below and the redaction of each message, so both follow
    // the displays known at this build.
    const auto& displays = registry->displays.get();
    std::vector<Element> rows;
    rows.push_back(ForEach(
        displays, [](const auto& d) { return d.uuid; },
        [](const displaycore::DisplayDescriptor& d) {
            return VStack(leading, 1,
                          {
                              Text(d.displayName()).font(Brand::callout).bold(),
                              Text("vendor " + std::to_string(d.identity.vendor) + " · model " +
                                   std::to_string(d.identity.model) +
                                   " · DDC endpoint: " + (d.hasEndpoint ? "yes (IOAVService)" : "none"))
                                  .font(Brand::caption)
                                  .foregroundStyle(Color::secondary()),
                          });
        }));
    // Without a DDC event in the log there is no such row.
    if (const auto last = m->controller()->log()->lastDDCEvent()) {
        const ToneText t = lastDDCLine(*last, displays);
        rows.push_back(Text(t.text).font(Brand::caption).foregroundStyle(colorOf(t.tone)));
    }
    auto log = m->controller()->log();
    // The Rescan action takes shared ownership of the registry, so it stays alive as long as the
    // button can call it.
    auto reg = registry.get().shared_from_this();
    rows.push_back(
        HStack(center, 8,
               {
                   Button("Mark blackout", [log] { log->record(DiagnosticEvent::Kind::userMark, blackoutMessage); }),
                   Button("Export redacted", [model] { model->exportDiagnostics(true); }),
                   Button("Rescan", [reg] { reg->scheduleRefresh(0); }),
               }));
    rows.push_back(Text("Timeline (latest first, last " + std::to_string(displaycore::DiagnosticsLog::capacity) + ")")
                       .font(Brand::caption)
                       .bold());
    const auto& events = registry->events.get();
    std::vector<Element> lines;
    lines.reserve(events.size());
    // Each line carries its event's id as its key, so a line is still known by its event after
    // newer ones push it down. Its position would change with every new event.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        const ToneText t = timelineLine(*it, displays);
        lines.push_back(mono12(t.text)
                            .foregroundStyle(colorOf(t.tone))
                            .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::leading()})
                            .id(Key(it->id.string())));
    }
    // The list has a fixed height and scrolls inside it, so a full log does not push the closing
    // hint far down the page.
    rows.push_back(ScrollView(Axis::vertical, VStack(leading, 2, std::move(lines)), true).frame(std::nullopt, 150));
    rows.push_back(
        Text("A blank screen that macOS still recognises leaves no event. Use “Mark blackout” when it happens.")
            .font(Brand::caption2)
            .foregroundStyle(Color::secondary()));
    return VStack(leading, 8, std::move(rows));
}

// ---- the page

const std::vector<DisplayPanel::Tab>& DisplayPanel::tabs() {
    // This order is the order of the picker's segments. A new tab needs an entry here to be
    // reachable, and a case in both title() and content().
    static const std::vector<Tab> t{Tab::control, Tab::pattern, Tab::presets, Tab::learn, Tab::diagnostics};
    return t;
}

std::string DisplayPanel::title(Tab tab) {
    switch (tab) {
    case Tab::control: return "Control";
    case Tab::pattern: return "Match";
    case Tab::presets: return "Saved copies";
    case Tab::learn: return "Learn";
    case Tab::diagnostics: return "Log";
    }
    return "Control";
}

DisplayPanel::Tab DisplayPanel::initialTab(const std::optional<std::string>& kvtTab) {
    // The text must equal a tab's title exactly, as the picker shows it: "Saved copies" opens that
    // tab, while "presets" or "saved copies" falls back to Control, as does no text at all.
    if (kvtTab)
        for (const Tab t : tabs())
            if (title(t) == *kvtTab) return t;
    return Tab::control;
}

Element displaySectionControls() { return make<seams::SectionControlsSlot>("display"); }

Element DisplayPanel::header() const {
    // The transport is checked first because it may be absent; the badge is then left out, as it
    // is for a transport of another kind.
    const bool fake = m->transport() && m->transport()->kind() == displaycore::TransportKind::fake;
    return HStack(center, 8,
                  {
                      Image("display").font(Brand::title3),
                      Text("External displays").font(Brand::headline),
                      Spacer(),
                      fake ? Text("FAKE TRANSPORT")
                                 .font(Brand::caption2)
                                 .bold()
                                 .padding(EdgeInsets{2, 6, 2, 6})
                                 .background(Capsule().fill(Color::orange().opacity(0.25)))
                           : Empty(),
                  });
}

// Only the chosen tab is built, so the other tabs' bodies cost nothing while they are out of
// sight.
Element DisplayPanel::content() const {
    switch (*tab) {
    case Tab::control: return make<ControlTab>();
    case Tab::pattern: return make<PatternTab>();
    case Tab::presets: return make<PresetsTab>();
    case Tab::learn: return make<LearnTab>();
    case Tab::diagnostics: return make<DiagnosticsTab>();
    }
    return Empty();
}

Element DisplayPanel::body() const {
    std::vector<Option<Tab>> options;
    for (const Tab t : tabs()) options.push_back({t, title(t)});
    // The tab's value serves as the key of the content, which gives each tab an identity of its
    // own in the same position. The registry and the camera are handed down at this point, so a
    // tab that reads either must sit below it: the log tab uses the registry and the auto-match
    // box the camera. The status line stands outside the tab content and therefore stays in view
    // on each tab.
    return VStack(
        leading, 12,
        {
            header(),
            displaySectionControls(),
            Picker<Tab>("", tab.binding(), std::move(options)).pickerStyle(PickerStyle::segmented).labelsHidden(),
            content().id(Key(static_cast<int>(*tab))).environmentObject(m->registry()).environmentObject(m->camera()),
            Divider(),
            HStack(top, 0,
                   {
                       Text(m->status.get())
                           .font(Brand::caption)
                           .foregroundStyle(Color::secondary())
                           .fixedSize(false, true),
                       Spacer(),
                   }),
        });
}

} // namespace displayapp
