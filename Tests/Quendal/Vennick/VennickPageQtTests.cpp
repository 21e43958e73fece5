// The venue page in Qt windows with real mouse and key events: the tabs and both forms of the
// kind picker, typing in the search field with Return, the clear button, a card click, the
// keep-count switch and Escape on the take-down sheet; and pictures of the shelf, the own
// setups with the sheet and the file problem, light and dark (under the test's temporary
// folder, named in the output).

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <iostream>

#include "../../ViewKitQt/QtWindowSteps.h"
#include "Quendal/Vennick/FileProblemView.h"
#include "Quendal/Vennick/KeepCountSwitch.h"
#include "Quendal/Vennick/MySharedSetups.h"
#include "Quendal/Vennick/NoticesBar.h"
#include "Quendal/Vennick/ShelfCardView.h"
#include "Quendal/Vennick/VennickPage.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "Support/ShownText.h"
#include "Support/Unicode.h"
#include "VennickHarness.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

namespace {

using namespace vennickharness;
using namespace viewkit;
using viewkitqt::QtWindow;
using Tab = VennickController::BrowseTab;

// Just an id and a title, for views that are handed a card directly and not through a listing.
ShelfCard qtTitled(std::string id, std::string title) {
    ShelfCard c;
    c.id = std::move(id);
    c.title = std::move(title);
    return c;
}

// `extra` follows the gear list, so it must be empty or begin with a comma. The title "Card " plus
// the id is the text the tests look for.
std::string qtShelfCard(const std::string& id, const std::string& extra = {}) {
    return R"({"id":")" + id + R"(","title":"Card )" + id +
           R"(","parts":["audio","display"],"line":"A line about it","cook":{"handle":"mira","rank":"Line cook","kitchenDays":9},"keeps":3,"gear":[{"role":"headphones","model":"Corvel HS-40"},{"role":"display","model":"Lumen 24"}])" +
           extra + "}";
}

// The sheet a take-down button opens, shown by the window as the main window shows its user sheet.
class QtTakeDownWindow final : public View {
  public:
    QtTakeDownWindow(ShelfCard card, std::shared_ptr<VennickController> venue)
        : card_(std::move(card)), venue_(std::move(venue)) {}
    // Starts true, so the sheet is up as soon as the window shows. Dismissing it has to set this
    // to false through the binding.
    State<bool> open{this, true};
    Element body() const override {
        // The card and the controller are captured by value, since the sheet's content may be
        // built after `body()` has returned. The callback passed to the sheet does nothing here,
        // so the sheet leaves when `open` turns false.
        return Text("Behind the sheet").padding(40).sheet(open.binding(), [card = card_, venue = venue_] {
            return make<vennickapp::TakeDownSheet>(
                card, [] {}, venue);
        });
    }

  private:
    ShelfCard card_;
    std::shared_ptr<VennickController> venue_;
};

struct VenuePageQt : ::testing::Test {
    VenuePageQt() {
        // Qt needs its application object before the first widget exists, so this comes ahead of
        // everything a test builds.
        qttest::app();
        h.venue->answer = [this](const ShelfRequest& r) -> ScriptedVenue::Reply {
            // The shelf has two pages: without a cursor it gives "a" and "b" and points on to "2",
            // and with any cursor it gives "c" and no `next`, which ends the paging.
            if (r.path == "api/shelf") {
                for (const auto& q : r.query)
                    if (q.name == "cursor") return ok(R"({"items":[)" + qtShelfCard("c") + "]}");
                return ok(R"({"items":[)" + qtShelfCard("a") + "," +
                          qtShelfCard("b", R"(,"parts":["keys"],"gear":[{"role":"keyboard","model":"MX Keys S"}])") +
                          R"(],"next":"2"})");
            }
            if (r.path == "api/shelf/mine")
                return ok(R"({"cook":{"handle":"mira","rank":"Line cook","keeps":4,"kitchenDays":12},"vennick":[)" +
                          qtShelfCard("own", R"(,"state":"held","reason":"a person looks at it")") + "," +
                          qtShelfCard("gone", R"(,"state":"removed")") + "]}");
            return ok("{}");
        };
        // These headphones match the model named in card "a", so the "For your gear" tab has
        // something that fits. The card click in the first test relies on it.
        h.connected = {DeviceSignature::make(DeviceSignature::Kind::audioOutput, "corvel", "Corvel HS-40",
                                             DeviceRole{"headphones"}, "Corvel HS-40")};
    }
    Harness h;
    void settle(QtWindow& w) { qttest::settle(h.rt, w, 4); }
    const Node* node(QtWindow& w, const Query& q) { return qttest::nodeIn(w, q); }
    QWidget* widget(QtWindow& w, const Query& q) { return qttest::widgetIn(w, q); }
    // The shown one of the views that match (a view-that-fits keeps its other forms hidden).
    QWidget* shownWidget(QtWindow& w, const Query& q) {
        QWidget* found = nullptr;
        std::function<void(const Node&)> walk = [&](const Node& n) {
            // `isVisibleTo` asks whether the widget is hidden somewhere below the window, so the
            // answer does not depend on the window itself being on screen. The first match in tree
            // order is kept.
            if (!found && q.matches(n))
                if (QWidget* c = w.host().widgetFor(n.id); c && c->isVisibleTo(w.widget())) found = c;
            n.forEachChild(walk);
        };
        if (const Node* r = w.host().host().root()) walk(*r);
        return found;
    }
    void clickAt(QWidget* target, QPoint at) { qttest::clickAt(target, at); }
    // Counts requests for the shelf's own path, follow-up pages included. The own setups and the
    // notices have other paths and do not add to it.
    std::size_t loads() const { return h.venue->to("api/shelf").size(); }
    // A fixed name per picture means a later run writes over the earlier one. A failed rendering
    // marks the test as failed but lets it go on.
    void shoot(QtWindow& w, const std::string& name) {
        const auto dir = std::filesystem::temp_directory_path() / "quendal-venue-snapshots";
        std::filesystem::create_directories(dir);
        const auto file = dir / (name + ".png");
        std::string error;
        EXPECT_TRUE(w.renderToPNG(file.string(), &error)) << error;
        std::cout << "snapshot " << file.string() << "\n";
    }
};

TEST_F(VenuePageQt, TheShelfTakesRealClicksAndKeys) {
    h.make();
    QtWindow window("Vennick", {720, 760});
    window.host().setRoot(ScrollView(make<vennickapp::VennickView>(h.controller).padding(24)));
    window.show(false);
    settle(window);
    ASSERT_EQ(loads(), 2u) << "For your gear gathers both pages";
    ASSERT_NE(node(window, q::text("Card a")), nullptr);

    // The tabs' segments, drawn at the leading end of their 420-point frame: "Popular" in the
    // middle, then "New" at the end, one page at a time, so that a later page exists.
    QWidget* tabs = widget(window, q::picker("Show"));
    ASSERT_NE(tabs, nullptr);
    const Rect track = window.host().contentRectFor(node(window, q::picker("Show"))->id);
    ASSERT_LT(track.width(), tabs->width());
    // Points are measured from the drawn track and not the widget, which is wider. With a track
    // 300 wide starting at 0, 0.6 gives x = 180 and 0.95 gives x = 285; a fraction of the widget
    // could land beside the segments.
    auto along = [&](double fraction) {
        return QPoint(int(track.minX() + track.width() * fraction), int(track.minY() + track.height() / 2));
    };
    clickAt(tabs, along(0.6));
    settle(window);
    EXPECT_EQ(h.controller->tab.get(), Tab::popular);
    clickAt(tabs, along(0.95));
    settle(window);
    EXPECT_EQ(h.controller->tab.get(), Tab::new_);
    // Two loads from opening the page, then one each for "Popular" and "New", which do not gather
    // the second page by themselves.
    EXPECT_EQ(loads(), 4u);
    QWidget* kinds = shownWidget(window, q::picker("Kind"));
    ASSERT_NE(kinds, nullptr);
    ASSERT_EQ(kinds->findChild<QComboBox*>(), nullptr) << "segments where they fit";
    // 19/20 of the width falls near the trailing end, in the last segment: a widget 600 wide is
    // clicked at x = 570.
    clickAt(kinds, QPoint(kinds->width() * 19 / 20, kinds->height() / 2));
    settle(window);
    EXPECT_EQ(h.controller->kind.get(), ShelfKind::clipboard);
    // The loaded cards have audio, display and keys parts but no clipboard, so the filter leaves
    // nothing. It works on the cards already there: the load count is still 4 further down.
    EXPECT_NE(node(window, q::text("No matches on this page")), nullptr);
    clickAt(widget(window, q::button("Show everything")), QPoint(10, 10));
    settle(window);
    EXPECT_EQ(h.controller->kind.get(), ShelfKind::everything);

    QWidget* field = widget(window, q::textField("Search by title, cook or gear"));
    ASSERT_NE(field, nullptr);
    QLineEdit* line = field->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    // The click gives the field the focus. The keys below are sent to the window, and Qt passes
    // them on to whichever widget has it.
    clickAt(line, line->rect().center());
    for (char c : std::string("warm")) QTest::keyClick(window.widget()->windowHandle(), c);
    settle(window);
    EXPECT_EQ(h.controller->search.get(), "warm");
    EXPECT_EQ(loads(), 4u) << "typing loads nothing";
    QTest::keyClick(window.widget()->windowHandle(), Qt::Key_Return);
    settle(window);
    // Return is what starts the search, with one more request.
    EXPECT_EQ(loads(), 5u);
    QWidget* clear = widget(window, q::label("Clear search"));
    ASSERT_NE(clear, nullptr);
    clickAt(clear, clear->rect().center());
    settle(window);
    EXPECT_EQ(h.controller->search.get(), "");
    // Clearing the field loads again at once, without Return.
    EXPECT_EQ(loads(), 6u);

    // The card is found by its accessibility text, taken from the first one that fits the
    // connected gear. `at(0)` throws if nothing fits, which fails the test here and not at a later
    // click.
    QWidget* card =
        widget(window, q::label(vennickapp::ShelfCardView::accessibilityText(h.controller->ranked().fitting.at(0))));
    ASSERT_NE(card, nullptr);
    clickAt(card, QPoint(card->width() / 2, 12));
    settle(window);
    ASSERT_TRUE(h.controller->take.get());
    EXPECT_NE(node(window, q::button("The shelf")), nullptr) << "the take flow, in place of the page";
}

// A shared-setup file handed over before the page first showed opens its take in place of the
// shelf, which then is not loaded: a click on the take's way back brings the shelf's cards, not
// an empty page. A file problem does not keep the shelf from loading: its OK shows the cards.
TEST_F(VenuePageQt, AClickOutOfATakeOrFileProblemOpenSinceThePageAppearedShowsTheShelf) {
    for (const bool problem : {false, true}) {
        SCOPED_TRACE(problem ? "file problem" : "take");
        // A new controller for each pass, so the take left from the first cannot show in the
        // second. The take or problem is set before the window exists, which is the order this
        // test is about.
        h.make();
        if (problem)
            h.controller->fileProblem.set(VennickController::FileProblem{
                support::UUID::random(), "desk.norvane-setup", "This file was not opened", "Why not.", {}, true});
        else
            h.controller->take.set(std::make_shared<vennickapp::TakeSession>(h.controller, qtTitled("t", "Warm desk")));
        QtWindow window("Vennick", {720, 760});
        window.host().setRoot(ScrollView(make<vennickapp::VennickView>(h.controller).padding(24)));
        window.show(false);
        settle(window);
        // Makes sure the cards are hidden to begin with; otherwise finding "Card a" after the
        // click would prove nothing.
        EXPECT_EQ(node(window, q::text("Card a")), nullptr);
        QWidget* back = widget(window, q::button(problem ? "OK" : "The shelf"));
        ASSERT_NE(back, nullptr);
        clickAt(back, back->rect().center());
        settle(window);
        EXPECT_NE(node(window, q::text("Card a")), nullptr) << "the shelf, not an empty page";
    }
}

TEST_F(VenuePageQt, TheKeepCountSwitchTakesARealClick) {
    h.make();
    QtWindow window("Count", {560, 360});
    window.host().setRoot(make<vennickapp::KeepCountSection>(h.controller).padding(20));
    window.show(false);
    settle(window);
    QWidget* toggle = widget(window, q::toggle(std::string(vennickapp::KeepCountSection::label)));
    ASSERT_NE(toggle, nullptr);
    // The switch is drawn at the trailing end of its widget.
    clickAt(toggle, QPoint(toggle->width() - 10, toggle->height() / 2));
    settle(window);
    // Read back from `vennick.json`, so this shows that the answer was saved and not just drawn.
    // The first click turns no answer into yes, and the second turns yes into no.
    EXPECT_EQ(h.onDisk().count, quendalkit::CountChoice::yes);
    EXPECT_NE(node(window, q::text(std::string(vennickapp::KeepCountSection::answered))), nullptr);
    clickAt(toggle, QPoint(toggle->width() - 10, toggle->height() / 2));
    settle(window);
    EXPECT_EQ(h.onDisk().count, quendalkit::CountChoice::no);
}

TEST_F(VenuePageQt, TheKindPickerIsAPopUpInANarrowWindow) {
    h.make();
    // With 16 points of padding on both sides, 380 leaves 348 for the content, too little for the
    // row of segments.
    QtWindow window("Vennick", {380, 900});
    window.host().setRoot(ScrollView(make<vennickapp::VennickView>(h.controller).padding(16)));
    window.show(false);
    settle(window);
    QWidget* kinds = shownWidget(window, q::picker("Kind"));
    ASSERT_NE(kinds, nullptr);
    auto* combo = kinds->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr) << "a pop-up where the segments do not fit";
    clickAt(combo, combo->rect().center());
    // The pop-up list opens through Qt's event loop, so pending events are handled before its
    // visibility is checked.
    QApplication::processEvents();
    ASSERT_TRUE(combo->view()->isVisible());
    // The keys go to the list, which is a pop-up of its own. One step down from "everything"
    // reaches "recipes", and Return takes it.
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    settle(window);
    EXPECT_EQ(h.controller->kind.get(), ShelfKind::recipes);
}

TEST_F(VenuePageQt, EscapeClosesTheTakeDownSheetWithoutTakingItDown) {
    h.make();
    QtWindow window("Own", {600, 400});
    window.host().setRoot(make<QtTakeDownWindow>(qtTitled("own", "Warm desk"), h.controller));
    window.show(false);
    settle(window);
    // The sheet is a Qt window of its own. Escape is sent to that one below, so it has to exist
    // first, or `back()` would read an empty list.
    ASSERT_EQ(window.host().presentationWindows().size(), 1u);
    shoot(window, "takedown-sheet-light");
    QTest::keyClick(window.host().presentationWindows().back()->windowHandle(), Qt::Key_Escape);
    settle(window);
    EXPECT_TRUE(window.host().presentationWindows().empty());
    // Closing alone is not enough: no take-down request may have left either.
    EXPECT_TRUE(h.venue->to("api/shelf/takedown").empty());
}

// A venue whose replies carry titles, lines, gear, handles, reasons and notices of 150 KB: the
// real windows lay every one of them out cut, the shelf's card, the notices bar and the own
// setups alike. The measure is the text each view and label lays out.
TEST_F(VenuePageQt, OverLongVenueTextsAreLaidOutCut) {
    // 153,600 plain ASCII characters, so bytes, characters and UTF-16 units are the same number
    // here.
    const std::string huge(150 * 1024, 'x');
    const std::string card = R"({"id":"long","title":")" + huge + R"(","line":")" + huge +
                             R"(","parts":["audio","display"],)" + R"("cook":{"handle":")" + huge + R"(","rank":")" +
                             huge + R"("},"gear":[{"role":"display","model":")" + huge +
                             R"("}],"state":"held","reason":")" + huge + R"(","note":")" + huge + R"("})";
    // Takes the place of the fixture's answers. The same card serves the shelf and the own setups,
    // so each page meets the long texts it shows.
    h.venue->answer = [&](const ShelfRequest& r) -> ScriptedVenue::Reply {
        if (r.path == "api/shelf") return ok(R"({"items":[)" + card + "]}");
        if (r.path == "api/shelf/mine")
            return ok(R"({"cook":{"handle":")" + huge + R"(","rank":")" + huge + R"("},"vennick":[)" + card + "]}");
        if (r.path == "api/shelf/notices")
            return ok(R"({"notices":[{"id":"n-1","kind":"removed","vennickId":"long","title":")" + huge +
                      R"(","version":2,"note":")" + huge + R"(","at":"2029-01-01T00:00:00Z","message":")" + huge +
                      R"("}]})");
        return ok("{}");
    };
    h.make();
    // The notices are asked for here, before any window is built, and the check below makes sure
    // that one arrived. Without it the bar would have no long text to cut.
    runtime::spawn(h.rt.main(), h.controller->refreshNotices(), [](auto) {});
    h.rt.runUntilIdle();
    ASSERT_EQ(h.controller->notices.get().size(), 1u);

    // The longest text laid out in the window, by its views and by its labels, in UTF-16 units.
    auto longest = [](QtWindow& w) {
        std::size_t units = 0;
        // The views are measured by the text they display, converted to UTF-16 units to compare
        // with `QString::size()`. The labels are measured as well, because what reaches Qt could
        // differ from what the view tree says.
        std::function<void(const Node&)> walk = [&](const Node& n) {
            if (n.kind == Kind::text) units = std::max(units, support::unicode::utf16Length(n.displayText()));
            n.forEachChild(walk);
        };
        if (const Node* r = w.host().host().root()) walk(*r);
        for (const QLabel* label : w.widget()->findChildren<QLabel*>())
            units = std::max(units, static_cast<std::size_t>(label->text().size()));
        return units;
    };
    // 59 letters and the ellipsis make 60 characters. In the same way, the gear below is cut to 80
    // and the notice to 400.
    const std::string cutTitle = std::string(59, 'x') + "…";
    // A sentence of the venue's may stand within a few words of the app's own.
    constexpr std::size_t longestAllowed = support::shown::sentenceBound + 100;
    for (const auto route : {VennickController::Route::shelf, VennickController::Route::mine}) {
        SCOPED_TRACE(route == VennickController::Route::mine ? "own setups" : "shelf");
        h.controller->route.set(route);
        QtWindow window("Vennick", {720, 1100});
        window.host().setRoot(
            ScrollView(VStack(leading, 12,
                              {make<vennickapp::NoticesBar>(h.controller), make<vennickapp::VennickView>(h.controller)})
                           .padding(24)));
        window.show(false);
        settle(window);
        EXPECT_NE(node(window, q::text(cutTitle)), nullptr) << "the card's title";
        // The gear's cut text is looked for on the shelf route alone; the title and the notice are
        // checked on both.
        if (route == VennickController::Route::shelf) {
            EXPECT_NE(node(window, q::text(std::string(79, 'x') + "…")), nullptr) << "its gear";
        }
        EXPECT_NE(node(window, q::text(std::string(399, 'x') + "…")), nullptr) << "the notice";
        EXPECT_LE(longest(window), longestAllowed);
    }
}

TEST_F(VenuePageQt, SnapshotsOfTheShelfOwnSetupsAndAFileProblem) {
    h.make();
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const std::string look = scheme == ColorScheme::dark ? "dark" : "light";
        // Three pictures for each scheme, six in all: 0 is the shelf, 1 the own setups, and 2 a
        // file problem set while the route is the shelf.
        for (int route = 0; route < 3; ++route) {
            h.controller->route.set(route == 1 ? VennickController::Route::mine : VennickController::Route::shelf);
            // The list has seven entries with one of them repeated, so the picture shows how the
            // view treats a long list and a duplicate.
            if (route == 2)
                h.controller->fileProblem.set(VennickController::FileProblem{
                    UUID::random(),
                    "warm.desk.v2.norvane-setup",
                    "This file was not opened",
                    std::string(quendalkit::VennickWords::tamperedWhy),
                    {"Too many rules.", "Too many rules.", "A gain of 40 dB is more than 24 dB.", "4", "5", "6", "7"},
                    true});
            QtWindow window("Vennick", {720, 1100});
            window.host().setRoot(ScrollView(make<vennickapp::VennickView>(h.controller).padding(24))
                                      .background(Rectangle().fill(Color(Color::Semantic::windowBackground)))
                                      .colorScheme(scheme));
            window.show(false);
            settle(window);
            shoot(window, std::string(route == 0 ? "shelf-" : route == 1 ? "own-setups-" : "file-problem-") + look);
            // The controller is shared by all passes. If the problem stayed set, the dark shelf
            // and own setups would be pictured with it.
            h.controller->fileProblem.set(std::nullopt);
        }
    }
}

} // namespace
