/*
 * Draws the setup window: a rail of steps on the left and, beside it, the one section that matches
 * the controller's state. body() asks chosenSection() for a Built, which pairs content with
 * buttons; the content then scrolls above a footer that holds the buttons, or both share one
 * column when a snapshot is rendered. Progress, grants and findings are read from the controller
 * on each draw, and button closures call back into it. The view's own state covers small matters:
 * the skip question, the opened gear report and the Copied label.
 */
#include "Quendal/Onboarding/SetupView.h"
#include "Quendal/Seams/SettingsNotSaved.h"

#include "Platform/Pasteboard/Pasteboard.h"
#include "Quendal/Onboarding/GearReportView.h"
#include "Quendal/Seams/AppPage.h"
#include "QuendalKit/Feature.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "QuendalKit/Onboarding/TasteTest.h"
#include "Runtime/Runtime.h"
#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>
#include <cstdlib>

namespace onboarding {

using namespace viewkit;
using quendalkit::Feature;
using quendalkit::Fit;
using quendalkit::Permission;
using quendalkit::SetupStep;
using quendalkit::TasteFinding;
using quendalkit::TasteResult;

namespace {

// Keeps the order it is given and returns an empty string for no features. Callers with a set put
// it through inFeatureOrder() first.
std::string joinShortTitles(const std::vector<Feature>& features) {
    std::string out;
    for (std::size_t i = 0; i < features.size(); ++i)
        out += (i ? ", " : "") + std::string(quendalkit::shortTitle(features[i]));
    return out;
}

// Gives rows and titles the order of allFeatures instead of the set's own sorting.
std::vector<Feature> inFeatureOrder(const std::set<Feature>& features) {
    std::vector<Feature> out;
    for (Feature f : quendalkit::allFeatures)
        if (features.contains(f)) out.push_back(f);
    return out;
}

Element buttonRow(Children buttons) { return HStack(center, 8, std::move(buttons)); }

Element brandButton(std::string title, BrandButtonStyle::Kind kind, std::function<void()> action) {
    return Button(std::move(title), std::move(action)).buttonStyle(BrandButtonStyle(kind));
}

// A step's own primary button: the default one, pressed by Return.
Element stepButton(std::string title, std::function<void()> action) {
    // A section builds at most one of these, so Return has a single button to press.
    return brandButton(std::move(title), BrandButtonStyle::primary, std::move(action))
        .keyboardShortcut(KeyboardShortcut::defaultAction());
}

// Fixes only the vertical axis: the width still follows the column, and the height grows with the
// lines.
Element wrapping(Element text) { return std::move(text).fixedSize(false, true); }

// The hint under a due grant's reason, for the grants whose System Settings step needs one.
std::optional<std::string> grantHint(Permission p) {
    // A grant without a case here gets no hint, and grants() then leaves the line out altogether.
    switch (p) {
    case Permission::inputMonitoring: return "Press Quit & Reopen when macOS asks. Norvane comes back to this step.";
    case Permission::systemAudio:
        return "Norvane plays a short chime through the equalizer. Choose Allow when macOS asks.";
    case Permission::paste: return "In System Settings, choose Always Allow for Norvane.";
    case Permission::micDriver: return "If Norvane Mic takes a restart to appear, Norvane comes back to this step.";
    default: return std::nullopt;
    }
}

// A list of rows with a divider after each but the last.
Children withDividers(std::vector<Element> rows) {
    // Three rows become five elements, row, divider, row, divider, row; one row stays alone and an
    // empty list stays empty. The rows are moved out of the argument.
    std::vector<Element> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out.push_back(std::move(rows[i]));
        if (i + 1 < rows.size()) out.push_back(Divider());
    }
    return Children(std::move(out));
}

} // namespace

SetupView::SetupView(SetupController& s) : setup(this, s) {}

// Decides the layout in both body() and setupContent(): a snapshot has no scroll view and no
// footer, so the whole section is in the picture.
bool SetupView::rendersSnapshot() const { return setup->environment().snapshotPath.has_value(); }

Element SetupView::setupRow(const std::string& title, const std::optional<std::string>& detail, const std::string& chip,
                            StatusChip::Tone tone) {
    std::vector<Element> text;
    text.push_back(Text(title).font(Brand::headline));
    // A missing detail and an empty one are treated alike, so no blank second line takes up space
    // in the row.
    if (detail && !detail->empty())
        text.push_back(wrapping(Text(*detail).font(Brand::caption).foregroundStyle(Color::secondary())));
    return HStack(top, 12,
                  {
                      VStack(leading, 3, Children(std::move(text))),
                      Spacer(6),
                      Element(StatusChip(chip, tone)).fixedSize(),
                  });
}

// ---- the frame

SetupView::Section SetupView::section() const {
    const auto& s = setup.get();
    // A visible renewal comes before the step, because it runs after setup is complete and the
    // step alone would then give no section. Within it, started checks come before started grants,
    // so the checks show when both are set.
    if (s.renewalVisible()) {
        if (s.tasteStarted()) return Section::taste;
        if (s.progress().renewalStarted) return Section::grants;
        return Section::renewal;
    }
    switch (s.step()) {
    case SetupStep::gear: return Section::gear;
    case SetupStep::recipe: return Section::recipe;
    case SetupStep::permissions: return Section::grants;
    case SetupStep::taste: return Section::taste;
    case SetupStep::orderUp: return Section::orderUp;
    // A completed setup with no renewal showing has nothing to draw beside the rail.
    case SetupStep::complete: return Section::none;
    }
    return Section::none;
}

SetupStep SetupView::railStep() const {
    const auto& s = setup.get();
    // The renewal has no steps of its own, so it borrows two from the rail: the checks while they
    // are on, otherwise the permissions.
    if (s.renewalVisible()) return s.tasteStarted() ? SetupStep::taste : SetupStep::permissions;
    return s.step();
}

SetupView::RailStatus SetupView::railStatus(SetupStep step) const {
    const SetupStep current = railStep();
    // Compares the enumerators' values, so SetupStep must list its steps in the order the user
    // meets them.
    const bool before = static_cast<int>(step) < static_cast<int>(current);
    // Tested before the done case, which would otherwise hide that features are still parked. With
    // the checks as the current step and one feature parked, the permissions row is paused while
    // gear and recipe are done.
    if (step == SetupStep::permissions && before && !setup->parkedFeatures().empty()) return RailStatus::paused;
    if (step == current) return RailStatus::current;
    if (before) return RailStatus::done;
    return RailStatus::toDo;
}

Element SetupView::rail() const {
    std::vector<Element> rows;
    // orderUp has no row of its own, so at that step no row is marked as current.
    for (SetupStep step : {SetupStep::gear, SetupStep::recipe, SetupStep::permissions, SetupStep::taste}) {
        const RailStatus status = railStatus(step);
        const bool current = status == RailStatus::current;
        // The starting values are the look of a step still to do, which is why its case in the
        // switch only breaks.
        std::string symbol = "circle";
        Color colour = Color::secondary();
        switch (status) {
        case RailStatus::paused:
            symbol = "pause.circle.fill";
            colour = StatusChip::textColor(StatusChip::warn);
            break;
        case RailStatus::current:
            symbol = "circle.inset.filled";
            colour = Brand::accentText;
            break;
        case RailStatus::done:
            symbol = "checkmark.circle.fill";
            colour = StatusChip::textColor(StatusChip::good);
            break;
        case RailStatus::toDo: break;
        }
        Element row = HStack(center, 10,
                             {
                                 Image(symbol).font(Font::system(14)).foregroundStyle(colour),
                                 Text(std::string(quendalkit::title(step)))
                                     .font(Font::system(15, current ? FontWeight::semibold : FontWeight::regular,
                                                        FontDesign::rounded)),
                                 Spacer(),
                             })
                          .padding(8)
                          .background(RoundedRectangle(9, true).fill(current ? Fill(Brand::violet.opacity(0.16))
                                                                             : Fill(Color::clear())));
        // The current step reads as the selected one; the rows only show progress.
        if (current) row = std::move(row).accessibilityValue("selected");
        // The key comes from the step and not from its status, so a row keeps its identity when it
        // moves from current to done.
        rows.push_back(std::move(row).id(Key("rail:" + std::to_string(static_cast<int>(step)))));
    }
    std::vector<Element> parts;
    parts.push_back(HStack(center, 10, {LogoMark(40, true), Wordmark(24)}).padding(EdgeInsets{0, 0, 14, 0}));
    parts.push_back(
        Element(SectionLabel(setup->renewalVisible() ? "Finish setup" : "Setup")).padding(EdgeInsets{0, 8, 0, 0}));
    // The rows are moved into parts, so the rows vector must not be read after this loop.
    for (auto& r : rows) parts.push_back(std::move(r));
    parts.push_back(Spacer());
    return VStack(leading, 8, Children(std::move(parts)))
        .padding(EdgeInsets{16 + 22, 16, 16, 16})
        .frame(FrameSpec{.width = railWidth, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .background(Rectangle().fill(Color::primary().opacity(0.035)));
}

SetupView::Built SetupView::chosenSection() const {
    switch (section()) {
    case Section::renewal: return renewal();
    case Section::gear: return gear();
    case Section::recipe: return recipe();
    case Section::grants: return grants();
    case Section::taste: return taste();
    case Section::orderUp: return orderUp();
    case Section::none: break;
    }
    // An empty Built has empty buttons too, so body() draws no footer under it.
    return {};
}

Element SetupView::waitingFiles() const {
    const auto& names = setup->heldForSetup();
    if (names.empty()) return Empty();
    // Builds the quoted list that opens the sentence. One held file gives “a” waits, two give “a”,
    // “b” wait, so the verb below depends on the number of names.
    std::string shown;
    for (std::size_t i = 0; i < names.size(); ++i)
        shown += (i ? ", “" : "“") + support::unicode::isolated(names[i]) + "”";
    const std::string page = seams::AppPage::vennick().title();
    return Element(BrandCard(
                       {HStack(top, 10,
                               {
                                   Image("arrow.down.doc").foregroundStyle(Brand::accentText).accessibilityHidden(true),
                                   wrapping(Text(shown + (names.size() == 1 ? " waits" : " wait") +
                                                 ": it opens on the " + page + " page when setup is done.")
                                                .font(Brand::body)),
                               })}))
        .id(Key("waiting files"));
}

Element SetupView::setupContent(Built chosen, bool withButtons) const {
    // Two frames work together: the inner one limits the column to its greatest width, and this
    // outer one fills the rest of the pane and keeps the column at its top left.
    FrameSpec outer{.maxWidth = infinity, .alignment = Alignment::topLeading()};
    // Only the snapshot stretches to the full height. In the window the scroll view has that
    // frame, and the content keeps its own height inside it.
    if (rendersSnapshot()) outer.maxHeight = infinity;
    return VStack(leading, 16,
                  {waitingFiles(), std::move(chosen.content), withButtons ? std::move(chosen.buttons) : Empty()})
        .padding(EdgeInsets{28 + 10, 28, 28, 28})
        .frame(FrameSpec{.maxWidth = columnMaxWidth, .alignment = Alignment::leading()})
        .frame(outer);
}

Element SetupView::footer(Element buttons) const {
    // The step's buttons stay in view below the scrolling column, at its padding and width.
    return VStack(leading, 0,
                  {
                      Divider(),
                      // Where the setup stands could not be written: said beside the buttons.
                      setup->saveFailed()
                          ? seams::settingsNotSaved("where your setup stands")
                                .padding(EdgeInsets{10, 28, 0, 28})
                                .frame(FrameSpec{.maxWidth = columnMaxWidth, .alignment = Alignment::leading()})
                          : Empty(),
                      std::move(buttons)
                          .padding(EdgeInsets{12, 28, 14, 28})
                          .frame(FrameSpec{.maxWidth = columnMaxWidth, .alignment = Alignment::leading()})
                          .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::leading()}),
                  });
}

Element SetupView::body() const {
    Built chosen = chosenSection();
    // Must be read before the next line moves the buttons out of chosen.
    const bool hasButtons = !chosen.buttons.isEmpty();
    Element buttons = std::move(chosen.buttons);
    Element column = Empty();
    if (rendersSnapshot()) {
        // Put back because setupContent() takes the buttons from chosen when it is told to draw
        // them.
        chosen.buttons = std::move(buttons);
        column = setupContent(std::move(chosen), true);
    } else {
        column = VStack(leading, 0,
                        {
                            ScrollView(Axis::vertical, setupContent(std::move(chosen), false), true)
                                .frame(FrameSpec{.maxHeight = infinity}),
                            hasButtons ? footer(std::move(buttons)) : Empty(),
                        });
    }
    // The closures below keep this raw pointer, so the controller must outlive the view and its
    // dialog.
    auto* c = &setup.get();
    // The grant whose skipping awaits an answer. "Not now" in grants() sets it, and the dialog is
    // open for as long as it has a value.
    const std::optional<Permission> asked = *skipGrant;
    std::vector<AlertButton> answers;
    if (asked) {
        const Permission p = *asked;
        // Captures the permission and a copy of the view, because the press comes after this body
        // has returned. The grant is skipped first, and then the question is cleared.
        answers.emplace_back(skipLabel(p), [c, p, self = *this] {
            c->skip(p);
            self.skipGrant.set(std::nullopt);
        });
    }
    answers.emplace_back(
        "Go back", [self = *this] { self.skipGrant.set(std::nullopt); }, ButtonRole::cancel);
    // The general title is for draws in which no grant is being asked about and the dialog is
    // closed.
    const std::string title = asked ? "Skip " + std::string(quendalkit::title(*asked)) + "?" : "Skip this grant?";
    return HStack(center, 0, {rail(), Divider(), std::move(column)})
        .frame(FrameSpec{.minWidth = minWidth,
                         .maxWidth = infinity,
                         .minHeight = minHeight,
                         .maxHeight = infinity,
                         .alignment = Alignment::topLeading()})
        .tint(Brand::violetBright)
        .confirmationDialog(title,
                            Binding<bool>([self = *this] { return self.skipGrant->has_value(); },
                                          [self = *this](bool shown) {
                                              // Closing the dialog in any way clears the question,
                                              // or the next draw would open it again. A request to
                                              // show is ignored, because opening needs a
                                              // permission and only "Not now" supplies one.
                                              if (!shown) self.skipGrant.set(std::nullopt);
                                          }),
                            std::move(answers), "The features that use this grant stay off. Your settings are kept.")
        .onAppear([c] { c->refreshGrants(); });
}

std::string SetupView::skipLabel(Permission permission) const {
    const auto users = setup->users(permission);
    // Names what the user gives up: with two users the button reads "Park" and both short titles,
    // separated by a comma. A grant that no feature uses gets the plain wording.
    return users.empty() ? "Skip grant" : "Park " + joinShortTitles(users);
}

// ---- gear and recipe

void SetupView::setUpByHand() const {
    auto* c = &setup.get();
    // The empty set is stored before setup finishes, so the features page opens with nothing
    // switched on. "Not now" on the proposed recipe takes this same path.
    c->onboarding().features().setEnabled(std::set<Feature>{});
    c->finishSetup(seams::AppPage::features());
}

Element SetupView::scanButton(const char* idle, int kind) const {
    auto* c = &setup.get();
    const bool working = c->working();
    // Only the primary kind says that a scan is running and answers to Return; another kind keeps
    // its idle title. Disabling the button during the scan is left to the caller.
    if (kind == BrandButtonStyle::primary) return stepButton(working ? "Looking…" : idle, [c] { c->scanGear(); });
    return brandButton(idle, static_cast<BrandButtonStyle::Kind>(kind), [c] { c->scanGear(); });
}

SetupView::Built SetupView::gear() const {
    auto* c = &setup.get();
    const auto& progress = c->progress();
    const bool working = c->working();
    // Before the first scan the section explains what will be looked at; once a scan is stored it
    // lists what was found. The stored scan alone decides, so scanning again keeps the old list up
    // for as long as the old scan stays in progress.
    if (!progress.scan) {
        return Built{
            Group({
                BrandCard({
                    wrapping(
                        Text(
                            "Norvane looks at the screens, keyboard, mouse, microphone and speakers connected to this Mac, then proposes one setup you can review.")
                            .font(Brand::body)),
                    Text("The scan stays on this Mac.").font(Brand::caption).foregroundStyle(Color::secondary()),
                }),
            }),
            buttonRow(
                {
                    scanButton("Scan my setup", BrandButtonStyle::primary),
                    brandButton("Set up by hand", BrandButtonStyle::plain, [self = *this] { self.setUpByHand(); }),
                })
                .disabled(working)};
    }
    // The plan is not stored but worked out from the scan on each draw. recipe() and the gear
    // report in orderUp() pass the same arguments, so the three places agree on what is proposed.
    const auto plan = quendalkit::StarterRecipes::plan(*progress.scan, true);
    std::vector<Element> rows;
    for (const auto& note : plan.gear) {
        // Only tested and checked gear gets the good tone. Other fits are neutral and not a
        // warning, since they tell of no fault.
        const bool good = note.fit == Fit::tested || note.fit == Fit::checked;
        rows.push_back(setupRow(note.name, note.detail, std::string(quendalkit::label(note.fit)),
                                good ? StatusChip::good : StatusChip::neutral)
                           .id(Key("gear:" + note.id)));
    }
    Element card =
        rows.empty() ? BrandCard({wrapping(
                           Text("No external gear found. The proposal is for this Mac on its own.").font(Brand::body))})
                     : BrandCard(withDividers(std::move(rows)));
    return Built{Group({
                     PanelHeader("sparkle.magnifyingglass", "Found on this Mac",
                                 progress.scan->mac.model + " · macOS " + progress.scan->mac.os),
                     std::move(card),
                 }),
                 buttonRow({
                     stepButton("See the proposed setup", [c] { c->showRecipe(); }).disabled(working),
                     brandButton("Scan again", BrandButtonStyle::plain, [c] { c->scanGear(); }).disabled(working),
                 })};
}

SetupView::Built SetupView::recipe() const {
    auto* c = &setup.get();
    const auto& progress = c->progress();
    // Without a scan there is nothing to plan from, so the section is empty and has no buttons.
    if (!progress.scan) return Built{};
    const auto plan = quendalkit::StarterRecipes::plan(*progress.scan, true);
    std::vector<Element> lines;
    for (const auto& line : plan.lines) {
        // The switch's closures keep this copy of the id, because plan is local and gone by the
        // time the user presses. The switch holds no state: it reads the accepted set and reports
        // a change through choose().
        const std::string id = line.id;
        const std::string title(quendalkit::shortTitle(line.feature));
        Element label = VStack(leading, 3,
                               {
                                   Text(title).font(Brand::headline),
                                   wrapping(Text(line.detail).font(Brand::caption).foregroundStyle(Color::secondary())),
                               });
        // The texts take the row's width so the switches line up at the card's trailing edge.
        lines.push_back(HStack(center, 12,
                               {
                                   std::move(label).maxWidth(Alignment::leading()),
                                   Toggle(title, Binding<bool>([c, id] { return c->progress().accepted.contains(id); },
                                                               [c, id](bool on) { c->choose(id, on); }))
                                       .labelsHidden()
                                       .toggleStyle(ToggleStyle::switchStyle)
                                       .accessibilityLabel(title + ": " + line.detail),
                               })
                            .id(Key("line:" + id)));
    }
    // A set, so a grant shared by several features counts once. If one feature needs A and B and
    // another needs only B, the summary says 2 grants.
    std::set<Permission> needed;
    for (const auto& [feature, needs] : c->proposed()) needed.insert(needs.begin(), needs.end());
    std::vector<Element> summary;
    if (needed.empty()) {
        summary.push_back(Text("This setup needs no grants").font(Brand::headline));
    } else {
        summary.push_back(
            Text("This setup needs " + std::to_string(needed.size()) + (needed.size() == 1 ? " grant" : " grants"))
                .font(Brand::headline));
        summary.push_back(wrapping(
            Text(quendalkit::TasteTest::names(needed)).font(Brand::caption).foregroundStyle(Color::secondary())));
    }
    return Built{
        Group({
            PanelHeader("fork.knife", "Proposed recipe: " + plan.name, "Made for the gear connected right now"),
            BrandCard(withDividers(std::move(lines))),
            BrandCard(Children(std::move(summary))),
        }),
        buttonRow({
            stepButton("Apply " + plan.name + " and continue", [c] { c->applyRecipe(); }),
            brandButton("Not now", BrandButtonStyle::plain, [self = *this] { self.setUpByHand(); }),
        })};
}

// ---- permissions

std::string SetupView::grantAction(Permission p) const {
    const auto& progress = setup->progress();
    // A flow already open for this same grant comes first, so the button offers to resume it even
    // when the grant is also stale.
    if (progress.permissionFlow && progress.permissionFlow->permission == p) return "Resume…";
    if (progress.isStale(p, setup->activeTargets())) return "Repair…";
    return "Set up…";
}

Element SetupView::grantRows() const {
    const auto& s = setup.get();
    // Read once before the loop, so the rows are all judged against the same due grant.
    const auto due = s.currentGrant();
    std::vector<Element> rows;
    for (Permission g : s.grants()) {
        std::string chip = "Now";
        StatusChip::Tone tone = StatusChip::neutral;
        // Skipped is tested first and hides the other states. For a list where A is granted, B is
        // due and C is still missing, the chips read On, Now and Next; a grant that is due says
        // Now even if it reads as granted.
        if (s.progress().skipped.contains(g)) {
            chip = "Skipped";
            tone = StatusChip::warn;
        } else if (s.isGranted(g) && due != g) {
            chip = "On";
            tone = StatusChip::good;
        } else if (due != g) {
            chip = "Next";
        }
        rows.push_back(setupRow(std::string(quendalkit::title(g)), "Used by " + joinShortTitles(s.users(g)), chip, tone)
                           .id(Key("grant:" + std::string(quendalkit::id(g)))));
    }
    return BrandCard(withDividers(std::move(rows)));
}

SetupView::Built SetupView::grants() const {
    auto* c = &setup.get();
    const auto list = c->grants();
    const bool working = c->working();
    const auto due = c->currentGrant();
    // No due grant means that the list is finished, not that it is empty: granted and skipped rows
    // are still shown under the heading.
    if (!due) {
        return Built{
            Group({
                PanelHeader("lock.shield", "Permissions are ready", "Your setup can continue. Checks are optional."),
                list.empty() ? Empty() : grantRows(),
            }),
            buttonRow({
                stepButton("Continue", [c] { c->finishPermissionStep(); }).disabled(working),
                brandButton("Run optional checks", BrandButtonStyle::plain, [c] { c->showTaste(); })
                    .disabled(working || c->checking()),
            })};
    }
    const Permission p = *due;
    std::optional<std::string> subtitle;
    // Turns the place in the list into a count from one: the third of four gives "Grant 3 of 4". A
    // due grant that is not in the list gets no subtitle.
    if (auto it = std::find(list.begin(), list.end(), p); it != list.end())
        subtitle = "Grant " + std::to_string(it - list.begin() + 1) + " of " + std::to_string(list.size());
    // The same test as in SetupRenewal::renew(), so a grant started from here and one started by
    // the renewal are repaired under the same conditions.
    const bool repair = c->progress().isStale(p, c->activeTargets()) && c->canReset(p);
    std::vector<Element> parts;
    parts.push_back(PanelHeader("lock.shield", std::string(quendalkit::title(p)), subtitle));
    parts.push_back(wrapping(Text(std::string(quendalkit::why(p))).font(Brand::body)));
    if (auto hint = grantHint(p))
        parts.push_back(wrapping(Text(*hint).font(Brand::caption).foregroundStyle(Color::secondary())));
    // The controller's note is separate from the fixed hint, and both can show at once; the
    // warning colour sets it apart.
    if (const auto& note = c->note())
        parts.push_back(
            wrapping(Text(*note).font(Brand::caption).foregroundStyle(StatusChip::textColor(StatusChip::warn))));
    if (!list.empty()) parts.push_back(grantRows());
    Element buttons =
        buttonRow({
                      stepButton(grantAction(p), [c, p, repair] { c->presentPermission(p, repair, true, false); }),
                      brandButton("Not now", BrandButtonStyle::plain,
                                  [self = *this, c, p] {
                                      // Brings the window up before the question is set, since the
                                      // dialog belongs to this window. Nothing is skipped yet:
                                      // skip() runs only when the user confirms.
                                      c->onboarding().showWindow(std::nullopt, true);
                                      self.skipGrant.set(p);
                                  }),
                  })
            .disabled(working);
    return Built{Group(Children(std::move(parts))), std::move(buttons)};
}

// ---- optional checks and order up

Element SetupView::tasteRows(const std::set<Feature>& targets) const {
    const auto& s = setup.get();
    const auto& progress = s.progress();
    if (targets.empty()) return BrandCard({Text("No features selected.").font(Brand::body)});
    std::vector<Element> rows;
    for (Feature f : inFeatureOrder(targets)) {
        // Points into the controller's progress and is used only while this row is built, so no
        // change to progress may come between.
        const TasteFinding* shown = nullptr;
        // A feature parked as parked shows that finding, even over a newer check. One parked as
        // needing a check falls through to its check finding, and with neither the row stays at
        // Next.
        if (auto it = progress.parked.find(f); it != progress.parked.end() && it->second.result == TasteResult::parked)
            shown = &it->second;
        else if (auto jt = progress.findings.find(f); jt != progress.findings.end()) shown = &jt->second;
        std::optional<std::string> detail;
        std::string chip = "Next";
        StatusChip::Tone tone = StatusChip::neutral;
        // A check in progress wins over an older finding for the chip. The microphone asks the
        // user to speak instead of repeating old detail, because its check needs sound.
        if (s.trying() == f) {
            chip = "Trying";
            if (f == Feature::microphone) detail = "Speak into your microphone.";
            else if (shown) detail = shown->detail;
        } else if (shown) {
            detail = shown->detail;
            chip = std::string(quendalkit::title(shown->result));
            switch (shown->result) {
            case TasteResult::works: tone = StatusChip::good; break;
            case TasteResult::notWorking: tone = StatusChip::bad; break;
            case TasteResult::parked:
            case TasteResult::needsCheck: tone = StatusChip::warn; break;
            }
        }
        rows.push_back(setupRow(std::string(quendalkit::shortTitle(f)), detail, chip, tone)
                           .id(Key("taste:" + std::string(quendalkit::id(f)))));
    }
    return BrandCard(Children(std::move(rows)));
}

SetupView::Built SetupView::taste() const {
    auto* c = &setup.get();
    const auto& progress = c->progress();
    const auto targets = c->diagnosticTargets();
    const bool busy = c->checking() || c->working();
    std::vector<Element> parts;
    parts.push_back(
        PanelHeader("checkmark.seal", "Optional checks", "Diagnostic results won’t block you from using Norvane"));
    parts.push_back(tasteRows(targets));
    for (Feature f : inFeatureOrder(targets)) {
        // Goes over the targets a second time, below the rows, to add a card with buttons for each
        // problem that can be acted on.
        auto it = progress.findings.find(f);
        if (it == progress.findings.end()) continue;
        const TasteFinding& finding = it->second;
        // A working feature needs no card.
        if (finding.result != TasteResult::notWorking && finding.result != TasteResult::needsCheck) continue;
        // Once a feature is parked its problem has been dealt with, so the card goes away and only
        // the row above tells of it.
        if (auto pt = progress.parked.find(f); pt != progress.parked.end() && pt->second.result == TasteResult::parked)
            continue;
        // Only the first grant in this order gets a button. If a finding blames two, the second
        // can come up after the first is settled and the check has run again.
        const auto blamed = SetupController::ordered(finding.grants);
        std::vector<Element> buttons;
        // The finding asks for a check of the grant itself, so the button opens the assistant
        // without a repair.
        if (!blamed.empty() && finding.result == TasteResult::needsCheck) {
            const Permission g = blamed.front();
            buttons.push_back(
                brandButton("Check " + std::string(quendalkit::title(g)), BrandButtonStyle::primary, [c, g] {
                    (void)c->prepareParkedTargets(g);
                    // On a completed setup the call before this one moves the parked features that
                    // wait for this grant into the renewal. Its result is dropped, because false
                    // only means that there were none, and the grant is presented either way.
                    c->presentPermission(g, false, true, true);
                }));
        } else if (!blamed.empty() && !c->isGranted(blamed.front()) && c->canReset(blamed.front())) {
            // Reached when the blamed grant is off and can be reset; here the second argument of
            // presentPermission() asks for the repair.
            const Permission g = blamed.front();
            buttons.push_back(brandButton("Repair permission", BrandButtonStyle::primary, [c, g] {
                (void)c->prepareParkedTargets(g);
                c->presentPermission(g, true, true, true);
            }));
        } else {
            // No grant can be blamed or reset, so what remains is to run the check again or to
            // copy a report.
            buttons.push_back(brandButton("Try once more", BrandButtonStyle::secondary, [c] { c->runTaste(true); }));
            // Joins the feature's id and the detail, so only the pressed card says Copied, and the
            // label falls away if the finding's text changes. The colon ends the id, so the prefix
            // test further down cannot match an id that merely begins the same way.
            const std::string card = std::string(quendalkit::id(f)) + ":" + finding.detail;
            buttons.push_back(brandButton(
                *copiedDiagnostics == std::optional<std::string>(card) ? "Copied" : "Copy diagnostics",
                BrandButtonStyle::plain, [board = c->mac().pasteboard, c, copied = copiedDiagnostics, card] {
                    // With no pasteboard the press does nothing and the label stays as it was.
                    if (!board) return;
                    board->clearContents();
                    // The label changes only when the write reports success, so Copied is not
                    // claimed for a report that did not reach the pasteboard.
                    if (board->setString(c->onboarding().diagnosticsReport())) copied.set(card);
                }));
        }
        // Offered for whichever problem the card shows. park() needs a finding for the feature,
        // and this card exists only because there is one.
        buttons.push_back(brandButton("Park " + std::string(quendalkit::shortTitle(f)), BrandButtonStyle::plain,
                                      [c, f] { c->park(f); }));
        Element problemCard = Element(BrandCard({
                                          wrapping(Text(finding.detail).font(Brand::body)),
                                          buttonRow(Children(std::move(buttons))),
                                      }))
                                  .disabled(busy)
                                  .id(Key("problem:" + std::string(quendalkit::id(f))));
        // "Copied" says what the press did, for a moment; then the button offers the copy again.
        if (const auto& copied = *copiedDiagnostics;
            copied && copied->starts_with(std::string(quendalkit::id(f)) + ":"))
            problemCard = std::move(problemCard)
                              .task(
                                  [copiedState = copiedDiagnostics]() -> runtime::Task<void> {
                                      co_await runtime::sleepFor(runtime::seconds(copiedShownSeconds));
                                      // A cancelled wait must not clear the state, because by then
                                      // another card may have set its own label.
                                      if (co_await runtime::isCancelled()) co_return;
                                      copiedState.set(std::nullopt);
                                  },
                                  Key("copied:" + *copied));
        parts.push_back(std::move(problemCard));
    }
    std::vector<Element> row;
    // Stays enabled while checks run, unlike the problem cards, so the user can leave at any time;
    // the title then says that this stops the checks.
    row.push_back(stepButton(c->checking() ? "Stop checks and continue" : "Continue", [c] { c->finishTaste(); }));
    // One target without a finding is enough to offer the run. When each has one, the problem
    // cards are the way to try again.
    const bool unchecked = std::ranges::any_of(targets, [&](Feature f) { return !progress.findings.contains(f); });
    if (!c->checking() && unchecked)
        row.push_back(brandButton("Run checks", BrandButtonStyle::plain, [c] { c->runTaste(false); }));
    return Built{Group(Children(std::move(parts))), buttonRow(Children(std::move(row)))};
}

SetupView::Built SetupView::orderUp() const {
    auto* c = &setup.get();
    const auto& progress = c->progress();
    std::vector<Element> rows;
    for (Feature f : inFeatureOrder(c->activeTargets())) {
        // Being in the parked map is enough here, whatever the result stored with it.
        const bool paused = progress.parked.contains(f);
        rows.push_back(setupRow(std::string(quendalkit::shortTitle(f)), std::nullopt, paused ? "Paused" : "On",
                                paused ? StatusChip::warn : StatusChip::good)
                           .id(Key("order:" + std::string(quendalkit::id(f)))));
    }
    std::vector<Element> parts;
    parts.push_back(
        PanelHeader("fork.knife", "Order up",
                    progress.recipeName.value_or("Your recipe") + " is on, and Norvane lives in the menu bar"));
    parts.push_back(BrandCard(Children(std::move(rows))));
    if (!c->parkedFeatures().empty())
        parts.push_back(wrapping(Text("Finish setup any time from the menu bar or the parked feature’s page.")
                                     .font(Brand::caption)
                                     .foregroundStyle(Color::secondary())));
    // sharing is set by the last button below. The report needs a scan, so without one the plain
    // buttons stay.
    if (*sharing && progress.scan) {
        // The report card carries its own buttons, in the column.
        parts.push_back(make<GearReportView>(
                            *progress.scan, quendalkit::StarterRecipes::plan(*progress.scan, true), progress.accepted,
                            [c] { c->finishSetup(seams::AppPage::recipes()); }, c->mac(), c->environment().serviceURL)
                            .id(Key("report")));
        // Empty buttons keep the footer away, and with it the step's own "Open Recipes"; the
        // closure given to the report finishes setup on the same page.
        return Built{Group(Children(std::move(parts))), {}};
    }
    return Built{Group(Children(std::move(parts))),
                 buttonRow({
                     stepButton("Open Recipes", [c] { c->finishSetup(seams::AppPage::recipes()); }),
                     brandButton("Run optional checks", BrandButtonStyle::plain, [c] { c->showTaste(); }),
                     brandButton("Help the next person with this gear?", BrandButtonStyle::plain,
                                 [self = *this] { self.sharing.set(true); }),
                 })};
}

// ---- the renewal after an update

SetupView::Built SetupView::renewal() const {
    auto* c = &setup.get();
    const auto& progress = c->progress();
    const auto list = c->grants();
    const auto targets = c->activeTargets();
    // Tells a feature parked until its grant is checked from one parked because the grant is gone.
    // A target that is not parked counts as neither.
    auto needsCheck = [&](Feature f) {
        auto it = progress.parked.find(f);
        return it != progress.parked.end() && it->second.result == TasteResult::needsCheck;
    };
    // One such target is enough to change the title and the button for the whole section.
    const bool pending = std::ranges::any_of(targets, needsCheck);
    std::string title = "Finish setup";
    if (!list.empty())
        title = pending ? "Check permissions after the update"
                        : "Renew " + std::to_string(list.size()) + (list.size() == 1 ? " grant" : " grants");
    std::vector<Element> parts;
    parts.push_back(PanelHeader("lock.shield", title, "Paused: " + joinShortTitles(inFeatureOrder(targets))));
    if (!list.empty()) {
        std::vector<Element> rows;
        for (Permission p : list) {
            // Judged grant by grant, so one list can mix both chips. needsCheck() comes first in
            // the condition, which means at() is reached only for a feature that is in the parked
            // map.
            const bool toCheck = std::ranges::any_of(
                targets, [&](Feature f) { return needsCheck(f) && progress.parked.at(f).grants.contains(p); });
            rows.push_back(setupRow(std::string(quendalkit::title(p)), "Used by " + joinShortTitles(c->users(p)),
                                    toCheck ? "Needs a check" : "Needs renewing", StatusChip::warn)
                               .id(Key("renew:" + std::string(quendalkit::id(p)))));
        }
        parts.push_back(BrandCard(Children(std::move(rows))));
    }
    return Built{Group(Children(std::move(parts))),
                 buttonRow({
                     stepButton(list.empty() || pending ? "Continue" : "Renew", [c] { c->renew(); }),
                     brandButton("Later", BrandButtonStyle::plain, [c] { c->leaveRenewal(); }),
                 })};
}

} // namespace onboarding
