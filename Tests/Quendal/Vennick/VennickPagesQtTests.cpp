// The venue's views in Qt windows: clicks pass through the milestone card to the page below,
// the notices bar's buttons take real clicks, and snapshots of the bar, the card and the burger
// in light and dark (written under the test's temporary folder, named in the output).

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <iostream>

#include "../../ViewKitQt/QtTestApp.h"
#include "Quendal/Vennick/MilestoneBurger.h"
#include "Quendal/Vennick/NoticesBar.h"
#include "Quendal/Vennick/VennickMilestoneView.h"
#include "QuendalKit/Vennick/NoticeBox.h"
#include "VennickHarness.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

namespace {

using namespace vennickharness;
using namespace viewkit;
using viewkitqt::QtWindow;

// Null means either that the host has no root yet or that no node matches, so the tests use it to
// check that a button is gone as well as that it is there.
const Node* nodeFor(viewkitqt::QtHost& host, const Query& q) {
    if (const Node* r = host.host().root()) return qttest::findNode(*r, q);
    return nullptr;
}

// qttest::app() runs in the constructor, before a test body opens its first QtWindow, because Qt
// widgets need a running application object. The harness is a member, so each test starts with its
// own.
struct VenueQt : ::testing::Test {
    VenueQt() { qttest::app(); }
    Harness h;
    // Work passes between three queues: a Qt event can set view state, the runtime then has tasks
    // to run, and the host has a tree to bring up to date. One round may leave work for the next,
    // so the three are drained in turn three times.
    void settle(QtWindow& w) {
        for (int i = 0; i < 3; ++i) {
            h.rt.runUntilIdle();
            w.host().settle();
            QApplication::processEvents();
        }
    }
    // The click goes to the top-level window's handle with the point mapped into that window, so
    // Qt itself decides which widget receives it. Sent straight to the target, it would skip the
    // hit testing that the card test depends on. The window must have been shown first, or there
    // is no handle. A failed ASSERT here leaves only this helper, not the calling test.
    void clickAt(QWidget* target, QPoint at) {
        ASSERT_NE(target, nullptr);
        QWidget* top = target->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, at));
    }
    std::filesystem::path shots() {
        auto p = std::filesystem::temp_directory_path() / "quendal-venue-snapshots";
        // A folder that already exists is no error, so repeated runs share it.
        std::filesystem::create_directories(p);
        return p;
    }
    void shoot(QtWindow& w, const std::string& name) {
        const auto file = shots() / (name + ".png");
        std::string error;
        // A failed render is recorded with the renderer's own message and the test goes on, so the
        // remaining snapshots are still attempted.
        EXPECT_TRUE(w.renderToPNG(file.string(), &error)) << error;
        std::cout << "snapshot " << file.string() << "\n";
    }
};

// The rank goes both into the kind and into the rank field; the two must agree for the card to
// describe one milestone.
quendalkit::VennickMilestone qtRankCard(CookRank r) {
    quendalkit::VennickMilestone m;
    m.kind = quendalkit::VennickMilestone::Kind::rankCard(r);
    m.rank = r;
    m.pickles = 3;
    return m;
}

// A page with the card laid over a large button. The button is 360 by 260 so that it reaches under
// the burger, and the card comes last in the ZStack so that it lies above. The press count is
// shown as text, which lets the test read the result from the view tree.
class Under final : public View {
  public:
    explicit Under(quendalkit::VennickMilestone m) : m_(std::move(m)) {}
    State<int> presses{this, 0};
    Element body() const override {
        return ZStack(Alignment::top(),
                      {
                          VStack(center, 8,
                                 {Button("Under the card", [this] { presses.set(*presses + 1); }).frame(360, 260),
                                  Text("pressed " + std::to_string(*presses))}),
                          Element(vennickapp::VennickMilestoneView(m_)).padding(EdgeInsets{20, 0, 0, 0}),
                      })
            .padding(20);
    }

  private:
    quendalkit::VennickMilestone m_;
};

TEST_F(VenueQt, ClicksOnTheCardReachThePageBelow) {
    QtWindow window("Card", {460, 420});
    window.host().setRoot(make<Under>(qtRankCard(CookRank::lineCook)));
    window.show(false);
    settle(window);
    // Searches depth first by the start of the label, since the rest of it carries the layer and
    // pickle counts. It is a std::function because it calls itself. forEachChild visits all
    // children, so the check on hit keeps the first match from being overwritten.
    std::function<const Node*(const Node&)> find = [&](const Node& n) -> const Node* {
        if (n.semantics() && n.semantics()->label && n.semantics()->label->starts_with("Burger with")) return &n;
        const Node* hit = nullptr;
        n.forEachChild([&](const Node& c) {
            if (!hit) hit = find(c);
        });
        return hit;
    };
    const Node* burger = find(*window.host().host().root());
    ASSERT_NE(burger, nullptr);
    QWidget* w = window.host().widgetFor(burger->id);
    ASSERT_NE(w, nullptr);
    // The burger only supplies the place to click; the button beneath it is what has to react,
    // raising the count from 0 to 1.
    clickAt(w, w->rect().center());
    settle(window);
    EXPECT_NE(nodeFor(window.host(), q::text("pressed 1")), nullptr);
}

TEST_F(VenueQt, BarButtonsTakeRealClicksAndSnapshots) {
    const Recipe taken = recipeNamed("Warm desk");
    // Recipes and state are seeded before make(), and recomputeNotices() follows it, so the bar
    // has its notices before a window is opened. The take of v1 points at a seeded recipe, while
    // the take of v2 has none.
    h.seedRecipes({taken});
    VennickState s;
    s.takes = {takeOf("v1", taken.id), takeOf("v2", std::nullopt)};
    ShelfNotice up;
    up.id = "n1";
    up.kind = ShelfNoticeKind::update;
    up.vennickId = "v1";
    up.title = "Warm desk";
    up.message = "Mira shared a new version of “Warm desk”.";
    up.note = "Quieter fans after six";
    // Copied from the update, so whatever is not set again below, such as the title, stays the
    // same in both notices.
    ShelfNotice gone = up;
    gone.id = "n2";
    gone.kind = ShelfNoticeKind::removed;
    gone.vennickId = "v2";
    gone.message = "“Desk at night” was taken off the shelf.";
    gone.note.clear();
    s.notices = {{up, Date{600}}, {gone, Date{601}}};
    h.seedState(s);
    h.make();
    h.controller->recomputeNotices();

    // Each appearance gets its own window over the same controller. Nothing is clicked here, so
    // both pictures show both notices and the stored state is untouched for the clicks below.
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QtWindow window("Notices", {560, 300});
        window.host().setRoot(VStack(leading, 0, {Element(vennickapp::NoticesBar(h.controller)), Text("The page")})
                                  .padding(20)
                                  .background(Rectangle().fill(Color(Color::Semantic::windowBackground)))
                                  .colorScheme(scheme));
        window.show(false);
        settle(window);
        shoot(window, std::string("notices-") + (scheme == ColorScheme::dark ? "dark" : "light"));
    }

    QtWindow window("Notices", {560, 300});
    window.host().setRoot(
        VStack(leading, 0, {Element(vennickapp::NoticesBar(h.controller)), Text("The page")}).padding(20));
    window.show(false);
    settle(window);
    const Node* skip = nodeFor(window.host(), q::button("Skip"));
    ASSERT_NE(skip, nullptr);
    QWidget* sw = window.host().widgetFor(skip->id);
    clickAt(sw, sw->rect().center());
    // The press changes the stored notices and then the tree, so the window must settle before
    // either is checked. Skip takes away n1 alone and leaves one notice on disk.
    settle(window);
    EXPECT_EQ(nodeFor(window.host(), q::button("Skip")), nullptr);
    ASSERT_EQ(h.onDisk().notices.size(), 1u);
    // Looked up only after the bar has been rebuilt without the skipped row, so the node and its
    // widget belong to the current tree.
    const Node* ok = nodeFor(window.host(), q::button("OK"));
    ASSERT_NE(ok, nullptr);
    QWidget* okw = window.host().widgetFor(ok->id);
    clickAt(okw, okw->rect().center());
    settle(window);
    EXPECT_TRUE(h.onDisk().notices.empty());
    EXPECT_EQ(nodeFor(window.host(), q::button("OK")), nullptr);
}

TEST_F(VenueQt, SnapshotsOfTheCardAndTheBurgerAtEachRank) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // Part of the file name, so the dark pictures do not overwrite the light ones.
        const std::string look = scheme == ColorScheme::dark ? "dark" : "light";
        {
            QtWindow window("Card", {460, 360});
            window.host().setRoot(Element(vennickapp::VennickMilestoneView(qtRankCard(CookRank::sousChef)))
                                      .padding(40)
                                      .background(Rectangle().fill(Color(Color::Semantic::windowBackground)))
                                      .colorScheme(scheme));
            window.show(false);
            settle(window);
            // 0.15 s into the timeline, while the layer is still coming down.
            h.advance(0.03 + 0.12);
            settle(window);
            shoot(window, "card-landing-" + look);
            // Brings the total to 1.35 s: the layer has landed, and the fold that starts at 3.39 s
            // is still far off.
            h.advance(1.2);
            settle(window);
            shoot(window, "card-landed-" + look);
        }
        std::vector<Element> burgers;
        // The row runs from no rank with outlines only, through each rank with four pickles, to a
        // head chef's burger at 0.58 scale.
        burgers.push_back(vennickapp::MilestoneBurger(std::nullopt, 0, 1, std::nullopt, false, true));
        for (CookRank r : quendalkit::cookrank::allCases)
            burgers.push_back(vennickapp::MilestoneBurger(r, 4, 1, std::nullopt, false, true));
        burgers.push_back(vennickapp::MilestoneBurger(CookRank::headChef, 2, 0.58, std::nullopt, false, true));
        QtWindow window("Burgers", {1080, 200});
        // Bottom alignment sets the small burger's plate level with the full-size ones.
        window.host().setRoot(HStack(bottom, 16, Children(std::move(burgers)))
                                  .padding(20)
                                  .background(Rectangle().fill(Color(Color::Semantic::windowBackground)))
                                  .colorScheme(scheme));
        window.show(false);
        settle(window);
        shoot(window, "burgers-" + look);
    }
}

} // namespace
