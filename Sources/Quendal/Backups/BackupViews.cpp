/*
 * Draws the backups page, the restore points with their line-by-line comparison, the review sheet
 * for a backup file, and the sheet and alert shown over the main window. Button presses go to the
 * controller, and what it publishes (status, problem, review, undo) decides what is drawn next. A
 * restore point goes from the loaded list through a comparison kept in this view's own state, with
 * a set of picked line ids, to the controller's partial restore. A backup file goes through the
 * controller's published review instead, which the presenter turns into a sheet whose main button
 * saves or restores. The two reviews are separate values: clearing one leaves the other alone.
 */
#include "Quendal/Backups/BackupViews.h"
#include "Support/Unicode.h"

#include "Quendal/Seams/SetAsideNote.h"
#include "ViewKit/GridLayout.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>

namespace backupsapp {

using namespace viewkit;

namespace {

// The wording is made against the clock at the moment of the call, so a date already on screen
// keeps its words until the body is built again.
std::string backupPointDate(support::Date date, const quendalkit::RecipeWording::Locale& locale) {
    return quendalkit::RecipeWording::restorePointDate(date, support::Date{runtime::clock().now()},
                                                       quendalkit::RecipeWording::Calendar::current(), locale);
}

} // namespace

// ---- connected gear

bool ConnectedGear::connected(std::string_view key) const {
    // Two forms of key are told apart by prefix. "audio:abc" drops its first six characters and
    // looks for "abc" among the audio UIDs; another key is looked up whole among the display keys.
    // An audio key that is not found never falls through to the displays.
    if (key.starts_with("audio:")) {
        const auto uid = key.substr(6);
        const auto& uids = audioUIDs.get();
        return std::find(uids.begin(), uids.end(), uid) != uids.end();
    }
    const auto& displays = displayKeys.get();
    return std::find(displays.begin(), displays.end(), key) != displays.end();
}

// ---- restore points

std::string RestorePointsView::restoreTitle(std::size_t pickedCount, std::size_t lines) {
    // Two picked out of five gives "Restore 2 of 5". The first number must not be larger than the
    // second, so ids in the picked set have to belong to the comparison on screen.
    return "Restore " + std::to_string(pickedCount) + " of " + std::to_string(lines);
}

// An open comparison takes the place of the list. When the section may hide, it does so for a
// failed load, a load still running and an empty list alike, but never while a comparison is open.
// The task hangs on the outer stack and not on the content, so points are still loaded while the
// content is empty and the section can appear once there are some.
Element RestorePointsView::body() const {
    // With nothing else saved, the points are still the way back (a recipes file set aside):
    // the section shows whenever there are any.
    const bool hidden = onlyWhenAny_ && !review.get() && (failure.get() || !points.get() || points.get()->empty());
    Element content = hidden ? Empty() : review.get() ? comparison(*review.get()) : list();
    const std::string key = controller->status.get().value_or(std::string());
    // Read again whenever the status changes (a save, restore, undo or its dismissal).
    return VStack(leading, 12, {std::move(content)})
        .maxWidth(Alignment::leading())
        .task(
            [self = *this]() -> runtime::Task<void> {
                // The task works on its own copy of the view, so nothing after this suspension
                // reaches back through the view value whose body started it.
                auto result = co_await self.controller->listPoints();
                if (result) {
                    self.points.set(std::make_shared<const std::vector<BackupController::Point>>(std::move(*result)));
                    // A good load has to clear an earlier failure, because the list tests for
                    // failure first and would go on showing the message over the new points.
                    self.failure.set(std::nullopt);
                } else {
                    // The points from an earlier load are kept, but the list shows this message in
                    // their place until a later load succeeds.
                    self.failure.set(std::string(loadFailedText));
                }
            },
            Key("status:" + key));
}

// The order of the tests matters: a failure first, then null points, which mean that no load has
// succeeded yet, then the loaded points. An empty vector is a finished load and gets its own text
// instead of the progress view.
Element RestorePointsView::list() const {
    std::vector<Element> items;
    items.push_back(SectionLabel("Restore points"));
    if (failure.get()) {
        items.push_back(Text(*failure.get()).font(Brand::body));
    } else if (!points.get()) {
        items.push_back(ProgressView());
    } else {
        if (points.get()->empty()) items.push_back(Text(std::string(emptyText)).font(Brand::body));
        items.push_back(ForEach(
            *points.get(), [](const BackupController::Point& p) { return p.id.string(); },
            [this](const BackupController::Point& p) { return Element(BrandCard({pointRow(p)})); }));
    }
    return VStack(leading, 12, Children(std::move(items)));
}

// What the point holds decides the row. A readable backup shows its reason, its summary and a way
// into the comparison; one from a newer version offers the updater; anything else gets a line of
// text and no button.
Element RestorePointsView::pointRow(const BackupController::Point& point) const {
    std::vector<Element> texts;
    texts.push_back(
        Text(backupPointDate(point.date, locale.get())).font(Brand::subheadline).fontWeight(FontWeight::semibold));
    Element action = Empty();
    if (point.backup()) {
        texts.push_back(Text(point.reason).font(Brand::caption));
        texts.push_back(Text(point.summary).font(Brand::caption).foregroundStyle(Color::secondary()));
        // The point is captured by value, so the button still has it if a reload replaces the
        // vector that this row was built from.
        action = Button("See changes", [this, point] {
                     seeChanges(point);
                 }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary));
    } else if (std::holds_alternative<BackupController::Point::Newer>(point.contents)) {
        texts.push_back(Text("Made by a newer Norvane").font(Brand::caption));
        action = Button("Update Norvane",
                        [this] {
                            // The callback may be unset, so it is tested here as well; the
                            // disabled state below follows only whether a check is possible.
                            if (updates->checkForUpdates) updates->checkForUpdates();
                        })
                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                     .disabled(!updates->canCheck.get());
    } else {
        texts.push_back(Text("Norvane could not read this point.").font(Brand::caption));
    }
    return HStack(center, 8, {VStack(leading, 4, Children(std::move(texts))), Spacer(), std::move(action)});
}

// The comparison has three outcomes: an error, no value, or a review to show. Each error gets the
// same general compare text here, so the controller's more exact problem, such as edits still
// pending, is not what the person reads.
void RestorePointsView::seeChanges(const BackupController::Point& point) const {
    auto compared = controller->compare(point);
    if (!compared) {
        controller->fail(BackupController::Problem::message(std::string(BackupController::compareFailedText)));
        return;
    }
    // The controller gives no value when the point holds no readable backup. There is nothing to
    // compare, so no comparison is opened and no line stays picked.
    if (!*compared) {
        picked.set({});
        return;
    }
    // Every change starts picked, so a comparison of four lines opens with "Restore 4 of 4". The
    // ids are gathered before the result is moved into the review below, after which it must not
    // be read.
    std::set<std::int64_t> all;
    for (const auto& line : (*compared)->comparison->lines()) all.insert(line.id);
    review.set(std::make_shared<const BackupController::PointReview>(std::move(**compared)));
    picked.set(std::move(all));
}

// Draws one card for each changed setting, with its present value, the value it would get and a
// check box. The ids in the picked set are the only link between the boxes and the restore, so
// they must come from this comparison.
Element RestorePointsView::comparison(const BackupController::PointReview& r) const {
    const auto& lines = r.comparison->lines();
    std::vector<Element> items;
    // Going back clears only the review. The picked set is left as it is, and the next comparison
    // opened replaces it.
    items.push_back(PanelHeader(
        "clock.arrow.circlepath", backupPointDate(r.point.date, locale.get()), "Choose which changes to restore.",
        Button("Back", [this] { review.set(nullptr); }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))));
    const ConnectedGear& connectedGear = gear.get();
    items.push_back(ForEach(
        lines, [](const quendalkit::BackupComparison::Line& l) { return Key(l.id); },
        [this, &connectedGear](const quendalkit::BackupComparison::Line& line) {
            std::vector<Element> label;
            label.push_back(
                Text(support::unicode::isolated(line.title)).font(Brand::subheadline).fontWeight(FontWeight::semibold));
            label.push_back(Text(support::unicode::isolated(line.now) + " → " + support::unicode::isolated(line.after))
                                .font(Brand::body));
            // This only informs: a line for a device that is not connected keeps its check box and
            // can still be restored. Lines that name no device never get the note.
            if (line.device && !connectedGear.connected(*line.device))
                label.push_back(
                    Text(std::string(disconnectedText)).font(Brand::caption).foregroundStyle(Color::secondary()));
            // The id is copied into both closures, as they run after the loop's line reference may
            // be gone. The picked set is read anew at each call and not captured, so a box always
            // shows the present choice.
            Binding<bool> on([this, id = line.id] { return picked.get().contains(id); },
                             [this, id = line.id](bool value) {
                                 // The set is changed in place, so the choices for other lines
                                 // stay. Repeating the same value does no harm, as inserting a
                                 // present id or erasing an absent one changes nothing.
                                 picked.mutate([&](std::set<std::int64_t>& s) {
                                     if (value) s.insert(id);
                                     else s.erase(id);
                                 });
                             });
            // The box before the texts, as a check box reads; the texts name it.
            return Element(BrandCard({HStack(top, 10,
                                             {
                                                 Toggle(std::string(), on)
                                                     .toggleStyle(ToggleStyle::checkbox)
                                                     .labelsHidden()
                                                     .accessibilityLabel(line.title),
                                                 VStack(leading, 4, Children(std::move(label))),
                                                 Spacer(),
                                             })}));
        }));
    items.push_back(Text(lines.empty() ? "Everything is already the same." : "Everything else is already the same.")
                        .font(Brand::caption)
                        .foregroundStyle(Color::secondary()));
    if (!lines.empty()) {
        // The button holds its own copy of the review, because a successful restore clears the
        // state that this view is drawing from.
        items.push_back(Button(restoreTitle(picked.get().size(), lines.size()),
                               [this, r] {
                                   // The comparison closes only on success. After a refusal, for
                                   // instance because the live settings no longer match those
                                   // compared, it stays open with the same lines picked, and the
                                   // controller publishes the reason as a problem.
                                   if (controller->restore(r, picked.get())) review.set(nullptr);
                               })
                            .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                            .disabled(picked.get().empty()));
    }
    return VStack(leading, 12, Children(std::move(items)));
}

// ---- backups page

runtime::ObservableObject& BackupsView::followed(runtime::ObservableObject* model) {
    // The result is a reference, so a missing model needs a real object behind it. The static one
    // lives as long as the program and is shared by all callers without a model.
    static runtime::ObservableObject nothing;
    return model ? *model : nothing;
}

Element BackupsView::body() const {
    BackupController& c = controller.get();
    // Used twice: without saved settings there is no export button, and the restore points below
    // show only if there are any. Opening a file is offered either way.
    const bool saved = hasSavedSettings();
    std::vector<Element> items;
    items.push_back(PanelHeader("archivebox", "Backups", "Saved automatically on this Mac"));
    std::vector<Element> buttons;
    // The status line tells of the last act: a new export or open starts another, whatever comes
    // of it. A restore's line stays while its Undo is offered beside it.
    auto startsAnew = [&c] {
        if (!c.undoBackup.get()) c.status.set(std::nullopt);
    };
    if (saved)
        buttons.push_back(Button("Export a backup file", [&c, startsAnew] {
                              startsAnew();
                              c.prepareExport();
                          }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
    buttons.push_back(Button("Open a backup file", [&c, startsAnew] {
                          startsAnew();
                          c.chooseFile();
                      }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
    items.push_back(HStack(center, 8, Children(std::move(buttons))));
    // The failure text and the point to retry are separate. The text can stand alone, and the
    // retry button appears only while the controller still holds a point.
    if (const auto& failed = c.pointFailure.get()) {
        std::vector<Element> row;
        row.push_back(Label(*failed, "exclamationmark.circle").font(Brand::caption));
        row.push_back(Spacer());
        if (c.failedPoint()) {
            row.push_back(Button("Try again",
                                 [&c] {
                                     // Read again: a point kept meanwhile has cleared it.
                                     if (const auto& point = c.failedPoint()) {
                                         // A copy is needed because keeping a point clears the one
                                         // the controller holds, and the arguments would otherwise
                                         // refer into it during the call.
                                         const auto again = *point;
                                         (void)c.keepPoint(again.backup, again.reason);
                                     }
                                 })
                              .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                              .fixedSize());
        }
        items.push_back(BrandCard({HStack(center, 8, Children(std::move(row)))}));
    }
    if (const auto& status = c.status.get()) {
        std::vector<Element> row;
        // Its words wrap in a narrow drawer, beside an Undo that keeps its size.
        row.push_back(HStack(firstTextBaseline, 6,
                             {Image("checkmark.circle").font(Brand::caption),
                              Text(*status).font(Brand::caption).fixedSize(false, true)})
                          .maxWidth(Alignment::leading()));
        // Undo is drawn only while the controller holds the settings from before a restore. A
        // successful undo clears them, so its own message appears without the button.
        if (c.undoBackup.get())
            row.push_back(Button("Undo", [&c] { c.undoRestore(); })
                              .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                              .fixedSize()); // the line wraps in a narrow drawer, the button keeps its word whole
        // The whole row depends on the status, so dismissing the message takes Undo out of view
        // with it. The changed status also makes the restore points load again.
        row.push_back(Button(Image("xmark"), [&c] { c.status.set(std::nullopt); })
                          .buttonStyle(BuiltinButtonStyle::plain)
                          .accessibilityLabel("Dismiss backup message"));
        items.push_back(
            HStack(center, 8, Children(std::move(row))).foregroundStyle(Color::dynamic(statusLight, statusDark)));
    }
    // An unset callback and a callback with nothing to report both come out as no value, and then
    // no note is drawn.
    if (const auto aside = saved_.recipesSetAside ? saved_.recipesSetAside() : std::nullopt)
        items.push_back(seams::setAsideNote(
            aside->what, aside->kept,
            "To put your recipes back, press “See changes” on a restore point from before this below and restore its recipes.",
            aside->dismiss));
    items.push_back(make<RestorePointsView>(c, *updates_, !saved));
    return VStack(leading, 12, Children(std::move(items))).maxWidth(Alignment::leading());
}

// ---- review sheet

std::string BackupReviewSheet::grouped(std::size_t n, const quendalkit::RecipeWording::Locale& locale) {
    return quendalkit::RecipeWording::countText(n, locale);
}

std::string BackupReviewSheet::abbreviatedDate(support::Date date, const quendalkit::RecipeWording::Locale& locale) {
    return quendalkit::RecipeWording::abbreviatedDate(date, quendalkit::RecipeWording::Calendar::current(), locale);
}

// No summary means that the live settings could not be read or summed up when the file was opened,
// so the text names no counts. If all three counts are zero, a list of them would say nothing, so
// a sentence says that only app settings are replaced. One device and no recipes is enough for the
// described form.
std::string BackupReviewSheet::replacesText(const std::optional<quendalkit::BackupSummary>& current) {
    if (!current) return "The current recipes, saved copies and app settings on this Mac.";
    if (current->recipes == 0 && current->presets == 0 && current->devices == 0)
        return "This Mac has no recipes, saved copies or separate device settings. The current app settings will be replaced.";
    return "Your " + current->description() + ", along with the current app settings.";
}

Element BackupReviewSheet::summary(const quendalkit::BackupSummary& s) const {
    const quendalkit::RecipeWording::Locale& locale = this->locale.get();
    // The children are read in pairs, a label and then its count, so a new entry must add both or
    // the later ones change columns.
    return CustomLayout(std::make_shared<TwoColumnGrid>(24, 6),
                        {
                            Text("Recipes"),
                            Text(grouped(s.recipes, locale)),
                            Text("Saved copies"),
                            Text(grouped(s.presets, locale)),
                            Text("Devices with their own settings"),
                            Text(grouped(s.devices, locale)),
                        })
        .font(Brand::subheadline);
}

// The two paths end the sheet at different times. Saving leaves the review published until a place
// is chosen, so cancelling the save panel returns to the sheet. Restoring clears it before any
// work starts, so a failure shows as an alert and not in the sheet.
void BackupReviewSheet::proceed() const {
    if (item_.action == BackupController::Action::exportBackup) controller->save(item_);
    else controller->restore(item_);
}

Element BackupReviewSheet::body() const {
    const bool isExport = item_.action == BackupController::Action::exportBackup;
    const auto& backup = item_.contents.backup;
    std::vector<Element> items;
    items.push_back(Text(isExport ? "Export a backup file" : "Restore this backup?")
                        .font(Font::system(20, FontWeight::semibold, FontDesign::rounded))
                        .accessibilityHeader());
    // For an export this is the name proposed to the save panel; for a restore it is the name of
    // the file that was opened.
    items.push_back(
        Label(support::unicode::isolated(item_.fileName), "archivebox").font(Brand::subheadline).lineLimit(2));
    items.push_back(Text("Made with Norvane " + support::unicode::isolated(backup.appVersion) + " · " +
                         abbreviatedDate(backup.createdAt, locale.get()))
                        .font(Brand::caption)
                        .foregroundStyle(Color::secondary()));
    // These counts are those of the backup itself. What would be lost on this Mac is told
    // separately below, from the summary taken when the file was opened.
    items.push_back(summary(item_.contents.summary));
    if (isExport) {
        items.push_back(Text("Includes all recipes, saved copies and device settings.")
                            .font(Brand::caption)
                            .foregroundStyle(Color::secondary()));
    } else {
        items.push_back(
            VStack(leading, 4,
                   {
                       Text("Replaces current data").font(Brand::subheadline).fontWeight(FontWeight::semibold),
                       Text(replacesText(item_.current)),
                       Text("Norvane keeps a copy before restoring."),
                   })
                .font(Brand::caption)
                .foregroundStyle(Color::secondary()));
    }
    BackupController& c = controller.get();
    items.push_back(HStack(center, 8,
                           {
                               Spacer(),
                               Button("Cancel", [&c] { c.review.set(std::nullopt); })
                                   .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                                   .keyboardShortcut(KeyboardShortcut::cancelAction()),
                               Button(isExport ? "Save" : "Restore", [this] { proceed(); })
                                   .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                   .keyboardShortcut(KeyboardShortcut::defaultAction()),
                           }));
    return VStack(leading, 14, Children(std::move(items))).padding(24).frame(width, std::nullopt);
}

// ---- the main window's presentations

Element BackupPresenter::body() const {
    // The closures below run after this call has returned, so they hold pointers to the two
    // models, which must outlive the presented sheet and alert.
    BackupController* c = &controller.get();
    BackupUpdates* u = &updates.get();
    Binding<std::optional<BackupController::Review>> review([c] { return c->review.get(); },
                                                            [c](std::optional<BackupController::Review> now) {
                                                                // Only a dismissal is passed on. A value written
                                                                // through the binding is ignored, so a review can
                                                                // start only in the controller.
                                                                if (!now) c->review.set(std::nullopt);
                                                            });
    Binding<bool> showing([c] { return c->problem.get().has_value(); },
                          [c](bool on) {
                              // The flag is derived from the problem, so only turning it off has
                              // an effect: it clears the problem. Turning it on could not say
                              // which problem to show.
                              if (!on) c->problem.set(std::nullopt);
                          });
    const auto& problem = c->problem.get();
    std::vector<AlertButton> buttons;
    std::string message;
    // A file from a newer version gets a title and an update button but an empty message. Other
    // problems carry their own text and a single OK. With no problem the second branch still runs,
    // but the alert is not showing.
    if (problem && problem->kind == BackupController::Problem::Kind::newer) {
        // Disabled while the updater cannot check; the alert stays up until it can.
        buttons = {AlertButton("Check for Updates",
                               [u] {
                                   // Asked again at the press, as the updater's state may have
                                   // changed since the button was drawn.
                                   if (u->canCheck.get() && u->checkForUpdates) u->checkForUpdates();
                               })
                       .disabled(!u->canCheck.get()),
                   AlertButton("Cancel", ButtonRole::cancel)};
    } else {
        buttons = {AlertButton("OK")};
        if (problem) message = problem->text;
    }
    // An invisible rectangle of no size, hidden from accessibility too, serves only as the view
    // that the sheet and the alert are attached to. The sheet is identified by the review's random
    // id, so opening the same file twice counts as two different sheets.
    return Rectangle()
        .fill(Color::clear())
        .frame(0, 0)
        .accessibilityHidden()
        .sheet(
            review, [](const BackupController::Review& r) { return r.id.string(); },
            [c](const BackupController::Review& r) { return make<BackupReviewSheet>(*c, r); })
        .alert(c->problemTitle(), showing, std::move(buttons), std::move(message));
}

} // namespace backupsapp
