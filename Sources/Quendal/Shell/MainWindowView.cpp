/*
 * Lays out the app's interface in one of two shapes, fixed by `inDrawer_`: a narrow drawer with
 * everything stacked, or a main window with a sidebar beside a page column. WindowNav holds the
 * navigation state. The sidebar and the drawer's picker write the chosen page there and body()
 * reads it back, with a separate current page for each shape. While setup is showing it replaces
 * the pages in both shapes, though the drawer keeps its header and notes. body() also works out
 * which of the two is in front, so that at most one of them hosts the automatic-switch question
 * and lets its save mark speak.
 */
#include "Quendal/Shell/MainWindowView.h"

#include "Quendal/Backups/BackupViews.h"
#include "Quendal/Onboarding/SetupDrawerSummary.h"
#include "Quendal/Onboarding/SetupView.h"
#include "Quendal/Recipes/AutoSwitchSheet.h"
#include "Quendal/Recipes/RecipeSaveMark.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/PageContent.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Vennick/NoticesBar.h"
#include "Quendal/Vennick/ShareFlowView.h"
#include "Quendal/Vennick/VennickMilestoneOverlay.h"
#include "Quendal/Windows/DrawerWindowButtons.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Onboarding/TasteTest.h"
#include "Runtime/Runtime.h"
#include "ViewKit/ViewKit.h"

namespace shell {

using namespace viewkit;

namespace {
// Fixes the width and lets the height grow without limit, so the column fills its container. The
// alignment decides where shorter content sits. The sidebar and the drawer both use it.
FrameSpec fixedWidthFullHeight(double width, Alignment alignment) {
    FrameSpec f;
    f.width = width;
    f.maxHeight = infinity;
    f.alignment = alignment;
    return f;
}
} // namespace

MainWindowView::MainWindowView(Run& run, bool inDrawer)
    : setup(this, run.setupController()), run_(run), inDrawer_(inDrawer) {}

// The same notes as quickViewNoteItems(), in the same order, without the good or warning mark. The
// texts can be moved out because the list is a temporary of this call.
std::vector<std::string> MainWindowView::quickViewNotes(const onboarding::SetupController& setup,
                                                        const std::set<quendalkit::Feature>& enabled, support::Date now,
                                                        const std::string& version) {
    std::vector<std::string> texts;
    for (auto& note : quickViewNoteItems(setup, enabled, now, version)) texts.push_back(std::move(note.text));
    return texts;
}

// Collects the notes in a fixed order: blocked permissions, parked grants, then the last update.
// The three checks are independent, so from none to three notes come back. Time and version are
// arguments, so the result does not depend on a clock read in here.
std::vector<MainWindowView::QuickViewNote>
MainWindowView::quickViewNoteItems(const onboarding::SetupController& setup,
                                   const std::set<quendalkit::Feature>& enabled, support::Date now,
                                   const std::string& version) {
    using quendalkit::Permission;
    std::vector<QuickViewNote> notes;
    std::set<Permission> needed, blocked;
    // Merges the needs of the enabled features into one set, so a permission that two features
    // share is named once.
    for (const auto& [feature, needs] : setup.requirements(enabled)) needed.insert(needs.begin(), needs.end());
    // A permission with no recorded state is skipped and not reported as off; only a state that
    // definitelyBlocked() confirms counts.
    for (Permission p : needed)
        if (auto it = setup.states().find(p);
            it != setup.states().end() && quendalkit::TasteTest::definitelyBlocked(p, it->second))
            blocked.insert(p);
    // All blocked permissions share one note, and the verb follows their number: one gives "is
    // off", two or more give "are off".
    if (!blocked.empty())
        notes.push_back(
            {quendalkit::TasteTest::names(blocked) + (blocked.size() == 1 ? " is off" : " are off") + " for Norvane"});
    if (const auto parked = setup.parkedGrants(); !parked.empty())
        notes.push_back({"Finish setup · " + quendalkit::TasteTest::names(parked)});
    const auto& progress = setup.progress();
    // The good note shows only while the deadline is strictly ahead: with a deadline of 100 it
    // appears at 99 and is gone at 100. Because of the else, it and the incomplete-check note
    // never appear together.
    if (progress.updateOKUntil && *progress.updateOKUntil > now)
        notes.push_back({"Updated to " + version + ". Everything was checked and still works.", true});
    else if (setup.updateCheckIncomplete())
        notes.push_back({"Updated to " + version + ". The check could not finish; features started as before."});
    return notes;
}

Element MainWindowView::sidebar() const {
    seams::WindowNav& n = nav.get();
    std::vector<Element> rows;
    for (const seams::AppPage& page : seams::AppPage::all()) {
        // Selection is worked out from the navigation state on each pass; the rows store nothing
        // themselves.
        const bool selected = n.page() == page;
        Element row = HStack(center, 8,
                             {
                                 Image(page.symbol())
                                     .font(Font::system(14, FontWeight::medium))
                                     .foregroundStyle(selected ? Fill(Brand::accentText) : Fill(Color::secondary()))
                                     .frame(20, 20),
                                 Text(page.title())
                                     .font(Brand::subheadline)
                                     .fontWeight(selected ? FontWeight::semibold : FontWeight::regular),
                             })
                          .padding(EdgeInsets{6, 10, 6, 10})
                          .maxWidth(Alignment::leading())
                          .background(RoundedRectangle(7, true).fill(selected ? Fill(Brand::accentText.opacity(0.13))
                                                                              : Fill(Color::clear())));
        // `page` is copied into the action, which runs long after the loop has ended, while `n`
        // refers to the shared navigation state.
        rows.push_back(Button(row, [&n, page] { n.setPage(page); })
                           .buttonStyle(BuiltinButtonStyle::plain)
                           .accessibilityLabel(page.title())
                           .id(Key(page.storageName())));
    }
    return VStack(leading, 4,
                  {
                      HStack(center, 8, {LogoMark(26), Wordmark(17)}).padding(EdgeInsets{4, 6, 12, 6}),
                      VStack(leading, 2, Children(std::move(rows))),
                      Spacer(),
                      Text("Version " + appVersion->version)
                          .font(Brand::caption2)
                          .foregroundStyle(Color::tertiary())
                          .padding(EdgeInsets{0, 6, 0, 6}),
                  })
        .padding(12)
        .frame(fixedWidthFullHeight(sidebarWidth, Alignment::topLeading()))
        .background(Rectangle().fill(Color::primary().opacity(0.035)));
}

// `inFront` is passed to the save mark through the environment, so the mark here speaks only while
// the drawer is the window in front. The buttons capture the Run and not this view, so their
// actions do not depend on the view object.
Element MainWindowView::drawerHeader(bool inFront) const {
    return HStack(
               center, 8,
               {
                   LogoMark(22),
                   Wordmark(15),
                   Spacer(),
                   // The drawer hangs under the menu bar: the changes open below the mark.
                   make<recipesapp::RecipeSaveMark>(Edge::top).environment(recipesapp::saveMarkAnnouncesKey, inFront),
                   Button(Image("macwindow").font(Font::system(15)),
                          [&run = run_] { run.showWindow(std::nullopt, true); })
                       .buttonStyle(BuiltinButtonStyle::plain)
                       .accessibilityLabel("Open the Norvane window")
                       .help("Open the Norvane window"),
                   Button(Image("power").font(Font::system(15)), [&run = run_] { run.requestQuit(); })
                       .buttonStyle(BuiltinButtonStyle::plain)
                       .accessibilityLabel("Quit Norvane")
                       .help("Quit Norvane"),
               })
        .foregroundStyle(Color::secondary())
        .padding(EdgeInsets{12, 16, 10, 16});
}

Element MainWindowView::quickViewNoteList(const std::vector<QuickViewNote>& notes) {
    // Returning early also leaves out the padding, so a drawer without notes shows no gap below
    // its header.
    if (notes.empty()) return Empty();
    std::vector<Element> lines;
    // Each line is keyed by its text, so the texts in one list have to differ. Those from
    // quickViewNoteItems() do, as each kind of note has its own wording.
    for (const auto& n : notes)
        lines.push_back(
            HStack(top, 6,
                   {Image(n.good ? "checkmark.circle" : "exclamationmark.circle")
                        .font(Brand::caption)
                        .foregroundStyle(StatusChip::textColor(n.good ? StatusChip::good : StatusChip::warn)),
                    Text(n.text).font(Brand::caption).fixedSize(false, true)})
                .id(Key("note:" + n.text)));
    return VStack(leading, 4, Children(std::move(lines)))
        .maxWidth(Alignment::leading())
        .padding(EdgeInsets{0, 16, 8, 16});
}

Element MainWindowView::titleStrip(bool inFront) const {
    // The save mark at the top of the page column, where a title bar would hold it; the
    // changes open below it.
    return HStack(center, 0,
                  {Spacer(),
                   make<recipesapp::RecipeSaveMark>(Edge::top).environment(recipesapp::saveMarkAnnouncesKey, inFront)})
        .padding(EdgeInsets{10, pagePadding, 0, pagePadding});
}

// One of three branches fills `content`: the drawer, the setup in the main window, or the sidebar
// with the pages. What applies to all of them, the environment flag, is added after the branches.
Element MainWindowView::body() const {
    seams::WindowNav& n = nav.get();
    // The window in front: the main window while it is open, else the open drawer. It shows
    // the automatic-switch question (the shell opens the main window when neither is open) and
    // its save mark speaks.
    const bool hostsSwitch = inDrawer_ ? !n.windowOpen() && n.drawerOpen() : n.windowOpen();
    // May be null, and asking for it here does not create it. It is read once, so the notices, the
    // share sheet and the milestone overlay all work from the same answer in one pass.
    const std::shared_ptr<vennickapp::VennickController> venue = run_.vennickIfMade();
    // Borrows `venue` by reference, which holds because it is only called inside this function.
    const auto notices = [&venue] { return venue ? Element(make<vennickapp::NoticesBar>(venue)) : Empty(); };
    Element content;
    onboarding::SetupController& c = setup.get();
    const bool showsSetup = c.showsSetup();
    if (inDrawer_) {
        std::vector<Element> parts;
        parts.push_back(make<recipesapp::AutoSwitchPresenter>(hostsSwitch));
        parts.push_back(drawerHeader(hostsSwitch));
        // Added before the setup test, so the notes show during setup too. The clock is read on
        // each pass, so an expired update note disappears the next time the view is built, not at
        // the deadline itself.
        parts.push_back(quickViewNoteList(quickViewNoteItems(
            c, run_.features().enabled(), support::Date{runtime::clock().now()}, appVersion->version)));
        // The window buttons are left out during setup, like the pages.
        if (!showsSetup) parts.push_back(make<windows::DrawerWindowButtons>(run_.windowModel(), run_.features()));
        if (showsSetup) {
            // Where the setup stands, in place of the pages.
            parts.push_back(Divider());
            parts.push_back(ScrollView(make<onboarding::SetupDrawerSummary>(c)));
        } else if (seams::AppPage::all().size() > 1) {
            // With a single page there is nothing to choose, so no picker is built. Each option
            // pairs the page's storage name, the value the picker works with, with its title as
            // the label.
            std::vector<Option<std::string>> options;
            for (const seams::AppPage& p : seams::AppPage::all()) options.push_back({p.storageName(), p.title()});
            Binding<std::string> chosen([&n] { return n.drawerPage().storageName(); },
                                        [&n](std::string name) {
                                            // The picker hands back a storage name, which is
                                            // turned into a page again here. A name that matches
                                            // no page is ignored, and the drawer stays where it
                                            // was.
                                            if (auto p = seams::AppPage::named(name)) n.setDrawerPage(*p);
                                        });
            // Segments while they fit the drawer's width, else a pop-up menu of the pages.
            const bool fits = options.size() <= 3;
            parts.push_back(Picker("Section", chosen, options)
                                .pickerStyle(fits ? PickerStyle::segmented : PickerStyle::menu)
                                .labelsHidden()
                                .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::leading()})
                                .padding(EdgeInsets{0, 16, 8, 16}));
        }
        if (!showsSetup) {
            // Uses drawerPage(), not page(): the drawer and the main window can stand on different
            // pages, and moving one leaves the other alone.
            parts.push_back(Divider());
            // Another page starts at its top.
            parts.push_back(ScrollView(VStack(leading, 0, {notices(), pageContent(run_, n.drawerPage())})
                                           .padding(16)
                                           .maxWidth(Alignment::leading()))
                                .scrollsToTop(Key(n.drawerPage().storageName())));
        }
        // Stacks the parts in the order they were pushed, so moving a push_back above moves that
        // part on screen.
        content =
            VStack(leading, 0, Children(std::move(parts))).frame(fixedWidthFullHeight(drawerWidth, Alignment::top()));
    } else if (showsSetup) {
        // Setup fills the whole window: the sidebar, the title strip and the presenters of the
        // branch below are not built while it shows.
        content = make<onboarding::SetupView>(c);
    } else {
        // The title strip sits outside the scroll view, so the save mark stays in place while the
        // page scrolls. An optional scroll target from the navigation state is turned into a key,
        // and none is passed when there is no target.
        content = HStack(
            top, 0,
            {
                sidebar(),
                Divider(),
                VStack(leading, 0,
                       {
                           make<recipesapp::AutoSwitchPresenter>(hostsSwitch),
                           make<backupsapp::BackupPresenter>(run_.backups(), run_.backupUpdates()),
                           make<recipesapp::SaveBarProblemPresenter>(),
                           // The share sheet while the venue holds an open share.
                           venue ? Element(make<vennickapp::ShareFlowPresenter>(venue)) : Empty(),
                           titleStrip(hostsSwitch),
                           // The notices above every page; the milestone card over the page area.
                           // Another page starts at its top.
                           ScrollView(VStack(leading, 0,
                                             {notices(), pageContent(run_, n.page()).id(Key(n.page().storageName()))})
                                          .padding(pagePadding)
                                          .maxWidth(Alignment::topLeading()))
                               .scrollsToTop(Key(n.page().storageName()))
                               .scrollTo(n.scrollTarget() ? std::optional<Key>(Key(*n.scrollTarget())) : std::nullopt)
                               .overlay(venue ? Element(make<vennickapp::VennickMilestoneOverlay>(venue)) : Empty(),
                                        Alignment::top()),
                       }),
            });
    }
    // Set on the finished content, so views in all three branches can read which kind of window
    // they are in.
    content = std::move(content).environment(isMainWindowKey, !inDrawer_);
    // Reads and writes the sheet held by WindowNav; this view keeps no copy, so a change made
    // elsewhere through the navigation state is what the next read returns.
    Binding<std::optional<seams::WindowNav::UserSheet>> sheet(
        [&n] { return n.userSheet(); },
        [&n](std::optional<seams::WindowNav::UserSheet> s) { n.setUserSheet(std::move(s)); });
    // Only the main window presents the user sheet; the drawer's actions bring it forward first.
    if (inDrawer_) return content;
    // The sheet's id serves as its identity and its stored content is shown as it stands, so
    // whoever sets the sheet decides what it contains.
    return std::move(content).sheet(
        sheet, [](const seams::WindowNav::UserSheet& s) { return s.id.string(); },
        [](const seams::WindowNav::UserSheet& s) { return s.content; });
}

} // namespace shell
