// The venue's views in the main window: gear tags, the burger, the milestone card's timeline,
// the notices bar and the sharing-closed card, shown in the headless host in virtual time.

#include <gtest/gtest.h>

#include "../../Support/DrawnOrder.h"

#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Vennick/GearTags.h"
#include "Quendal/Vennick/MilestoneBurger.h"
#include "Quendal/Vennick/NoticesBar.h"
#include "Quendal/Vennick/VennickMilestoneOverlay.h"
#include "Quendal/Vennick/VennickMilestoneView.h"
#include "QuendalKit/Vennick/NoticeBox.h"
#include "VennickHarness.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace vennickharness;
using namespace viewkit;
using vennickapp::GearTag;
using vennickapp::GearTags;
using vennickapp::MilestoneBurger;
using Fit = quendalkit::ShelfRanking::GearFit;
using Piece = MilestoneBurger::Piece;

// A view by its identifier or label, also inside views hidden from accessibility (the card is).
const Node* nodeNamed(const Node& n, const std::string& name) {
    // An identifier must match in full, a label only at its start, so "Burger with" finds the
    // burger whatever its counts. The node itself is tried before its children, which makes an
    // outer match win over an inner one.
    if (const Semantics* sem = n.semantics())
        if (sem->identifier == name || (sem->label && sem->label->starts_with(name))) return &n;
    const Node* hit = nullptr;
    // All children are visited, so once there is a hit the rest are skipped and the first in tree
    // order is kept.
    n.forEachChild([&](const Node& c) {
        if (!hit) hit = nodeNamed(c, name);
    });
    return hit;
}
// A piece of the burger by its place in the drawing: the plate, the five layers, the pickles.
NodeRef named(TestHost& host, const std::string& name) {
    // Pieces are found by position because they follow the drawing order: child 0 is the plate,
    // children 1 to 5 are the layers and the pickles start at 6. Layers count from 1 and pickles
    // from 0, so "burger.layer.4" is child 4 and "burger.pickle.3" is child 9. Any other name
    // beginning with "burger." gives the plate. A change in the drawing order has to be followed
    // here.
    if (name.starts_with("burger.")) {
        const Node* burger = host.host().root() ? nodeNamed(*host.host().root(), "Burger with") : nullptr;
        if (!burger) throw std::runtime_error("no burger in\n" + host.dump());
        std::size_t index = 0;
        if (name.starts_with("burger.layer.")) index = std::stoul(name.substr(13));
        else if (name.starts_with("burger.pickle.")) index = 6 + std::stoul(name.substr(14));
        // A burger with few pickles has fewer children, so asking for a pickle it lacks throws
        // instead of reading past the end.
        if (index >= burger->children.size()) throw std::runtime_error("no piece " + name);
        return NodeRef(host, burger->children[index]->id, name);
    }
    // Other names go through the general search. Throwing with a dump of the tree makes the
    // failing test show what was there.
    const Node* n = host.host().root() ? nodeNamed(*host.host().root(), name) : nullptr;
    if (!n) throw std::runtime_error("nothing named " + name + " in\n" + host.dump());
    return NodeRef(host, n->id, name);
}
bool hasNamed(TestHost& host, const std::string& name) {
    // Answers false for an empty host or a missing view, where named() would throw, so it suits
    // checks that something is absent.
    return host.host().root() && nodeNamed(*host.host().root(), name);
}

// ---- gear tags

std::vector<SharedGear> gearOf(std::initializer_list<const char*> models) {
    // Each item has the same kind and differs only in its model, so differences between chips come
    // from the fits passed alongside.
    std::vector<SharedGear> g;
    for (const char* m : models) g.emplace_back("speaker", m);
    return g;
}

// Fits are matched to gear by position. With three items and one fit, the second and third count
// as missing; with one item and three fits, the extra two are ignored. Two equal models keep
// separate fits, so nothing is looked up by name.
TEST(GearTagsTest, EachItemGetsItsFitOrMissingAndSaysSo) {
    struct Case {
        std::vector<SharedGear> gear;
        std::vector<Fit> fits;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {gearOf({"MX Keys S", "PodMic", "U2720Q"}),
         {Fit::have},
         {"MX Keys S, you have it", "PodMic, you do not have it", "U2720Q, you do not have it"}},
        {gearOf({"PodMic"}), {Fit::sameKind, Fit::have, Fit::have}, {"PodMic, you have the same kind of gear"}},
        {gearOf({"PodMic", "PodMic"}),
         {Fit::have, Fit::missing},
         {"PodMic, you have it", "PodMic, you do not have it"}},
    };
    for (const Case& c : cases) {
        runtime::TestRuntime rt;
        TestHost host(rt, GearTags(c.gear, c.fits));
        std::vector<std::string> labels;
        // A chip without a label adds an empty string instead of being dropped, so it shows up as
        // a mismatch in its own place.
        for (const auto& chip : host.findAll(q::role(Role::text)))
            labels.push_back(chip.accessibilityLabel().value_or(""));
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(GearTagsTest, MissingIsStruckThroughAndSecondaryHaveFollowsTheAppearance) {
    runtime::TestRuntime rt;
    // Only the first item has a fit, so the second is treated as missing without being marked so.
    TestHost host(rt, GearTags(gearOf({"Studio Display", "AirPods Pro"}), {Fit::have}));
    const auto have = host.find(q::text("Studio Display"));
    const auto missing = host.find(q::text("AirPods Pro"));
    EXPECT_FALSE(have.node().style.strikethrough.has_value());
    ASSERT_TRUE(missing.node().style.strikethrough.has_value());
    EXPECT_EQ(*missing.node().style.strikethrough, Color::secondary());
    EXPECT_EQ(missing.foreground(), Color::secondary().resolve(ColorScheme::light));
    EXPECT_EQ(have.foreground().hex(), "#0F7D37");
    EXPECT_EQ(have.font(), GearTag::font);
    // The chip is searched for again after the change, and its colour must move from the dark
    // green to the lighter one. The colour therefore depends on the scheme in force, not on the
    // one the chip was built under.
    host.setColorScheme(ColorScheme::dark);
    EXPECT_EQ(host.find(q::text("Studio Display")).foreground().hex(), "#4ADE80");
}

TEST(GearTagsTest, EmptyListTakesNoRoomAndAWideChipStandsAloneOnItsRow) {
    runtime::TestRuntime rt;
    TestHost empty(rt, VStack(leading, 0, {Text("above"), GearTags({}, {}), Text("below")}));
    // The stack has no spacing, so the lower text can touch the upper one only if the empty list
    // has no height at all.
    EXPECT_EQ(empty.find(q::text("below")).frame().minY(), empty.find(q::text("above")).frame().maxY());

    // Sixty wide letters cannot fit in the 200-point frame, which forces the case where a chip is
    // wider than its row.
    const std::string wide(60, 'W');
    TestHost host(rt, Element(GearTags(gearOf({"PodMic", wide.c_str(), "U2720Q"}), {}))
                          .frame(FrameSpec{.width = 200, .alignment = Alignment::topLeading()}));
    const Rect first = host.find(q::text("PodMic")).frame();
    const Rect big = host.find(q::text(wide)).frame();
    const Rect last = host.find(q::text("U2720Q")).frame();
    EXPECT_GT(big.minY(), first.maxY()); // a row of its own, 5 points under the first
    EXPECT_GT(last.minY(), big.maxY());
    // 60 letters at 12.5 points and at least 0.55 of that each give 412.5, more than twice the
    // frame, so a chip cut or squeezed to 200 would fail.
    EXPECT_GE(big.width(), 60 * 12.5 * 0.55); // whole, at its natural width
    EXPECT_EQ(big.minX(), first.minX());
}

// ---- the burger

const Piece& pieceOf(const MilestoneBurger::Geometry& g, Piece::Kind kind, int which) {
    // The number is ignored for the plate, counts from 1 for layers and from 0 for pickles. The
    // result refers into the geometry passed in, so that geometry must be kept in a variable for
    // as long as the piece is used.
    for (const Piece& p : g.pieces)
        if (p.kind == kind &&
            (kind == Piece::Kind::plate || (kind == Piece::Kind::layer ? int(*p.layer) == which : p.pickle == which)))
            return p;
    throw std::runtime_error("no such piece");
}

// The arguments are the rank, the pickle count, the scale, the rank whose layer is falling,
// whether a pickle is falling, and whether it has landed. geometry() works without a host, so
// places and lifts can be checked as plain numbers.
TEST(MilestoneBurgerTest, GeometryTable) {
    // sousChef falling and not landed: the lower three filled in place, lettuce filled 64 up and
    // transparent, the top bun an outline.
    const auto g = MilestoneBurger(CookRank::sousChef, 0, 1, CookRank::sousChef, false, false).geometry();
    EXPECT_EQ(g.earnedLayers, 4);
    for (int layer : {1, 2, 3}) {
        const Piece& p = pieceOf(g, Piece::Kind::layer, layer);
        EXPECT_FALSE(p.outline);
        EXPECT_EQ(p.lift, 0);
        EXPECT_EQ(p.opacity, 1);
    }
    const Piece& lettuce = pieceOf(g, Piece::Kind::layer, 4);
    // A falling layer is already filled, although it is invisible until the fall begins. Its frame
    // is its resting place, and the height it falls from is kept apart in the lift.
    EXPECT_FALSE(lettuce.outline);
    EXPECT_EQ(lettuce.color, vennickapp::BurgerPalette::lettuce);
    EXPECT_EQ(lettuce.lift, 64);
    EXPECT_EQ(lettuce.opacity, 0);
    // The centre height works out at 59, and half the 10-point thickness above that gives the top
    // edge at 54. Half of 120 to the left of 66 gives 6.
    EXPECT_EQ(lettuce.frame, (Rect{{6, 54}, {120, 10}})); // centred at 66, 118 - 54 - 5
    const Piece& top = pieceOf(g, Piece::Kind::layer, 5);
    EXPECT_TRUE(top.outline);
    EXPECT_EQ(top.corners, (CornerRadii{54, 54, 8, 8}));
    EXPECT_EQ(g.outline.dash, (std::vector<double>{4, 3}));
    EXPECT_EQ(g.outline.cap, LineCap::butt);
    EXPECT_EQ(g.outline.join, LineJoin::miter);
    EXPECT_EQ(g.label, "Burger with 4 of 5 layers and 0 pickles");

    // A pickle milestone with 4: the fourth at x 36, 8 higher than the first, falling from 38 up.
    const auto p4 = MilestoneBurger(CookRank::dishwasher, 4, 1, std::nullopt, true, false).geometry();
    // The first and fourth pickles share a column, so four pickles need a second row. A pickle is
    // 22 wide, hence the 11 added to reach its centre.
    const Piece& first = pieceOf(p4, Piece::Kind::pickle, 0);
    const Piece& fourth = pieceOf(p4, Piece::Kind::pickle, 3);
    EXPECT_EQ((fourth.frame.minX() + 11), 36);
    EXPECT_EQ((first.frame.minX() + 11), 36);
    EXPECT_EQ(fourth.frame.minY(), first.frame.minY() - 8);
    EXPECT_EQ(first.frame, (Rect{{25, 118 - 30 - 9}, {22, 9}}));
    EXPECT_EQ(fourth.lift, 38);
    EXPECT_EQ(fourth.opacity, 0);
    // Only the newest pickle falls; those earned before it are already at rest.
    EXPECT_EQ(pieceOf(p4, Piece::Kind::pickle, 2).lift, 0);

    // Rank none and no pickles: the plate and five outlines.
    const auto none = MilestoneBurger(std::nullopt, 0, 1, std::nullopt, false, true).geometry();
    EXPECT_EQ(none.pieces.size(), 6u);
    EXPECT_EQ(none.pieces[0].kind, Piece::Kind::plate);
    // The plate's lower edge, 110 + 8, is the 118 from which the other heights are measured
    // upwards.
    EXPECT_EQ(none.pieces[0].frame, (Rect{{0, 110}, {132, 8}}));
    for (int layer = 1; layer <= 5; ++layer) EXPECT_TRUE(pieceOf(none, Piece::Kind::layer, layer).outline);
    EXPECT_EQ(none.label, "Burger with 0 of 5 layers and 0 pickles");

    // Counts out of range are clamped; the scale applies to every length but keeps a 1-point line.
    EXPECT_EQ(MilestoneBurger(CookRank::headChef, 7, 1, std::nullopt, false, true).geometry().label,
              "Burger with 5 of 5 layers and 4 pickles");
    // A negative count becomes 0, just as 7 becomes 4 above, so no pickle is laid out for a count
    // the burger cannot show.
    EXPECT_EQ(MilestoneBurger(CookRank::headChef, -1, 1, std::nullopt, false, true).geometry().pickles, 0);
    const auto small = MilestoneBurger(CookRank::lineCook, 2, 0.58, std::nullopt, false, true).geometry();
    EXPECT_DOUBLE_EQ(small.size.width, 132 * 0.58);
    // The line is 1.5 wide at full size, and 1.5 * 0.58 would be 0.87, so the lower limit of 1
    // takes over. The dashes have no such limit and shrink to 2.32.
    EXPECT_DOUBLE_EQ(small.outline.lineWidth, 1.0);
    EXPECT_DOUBLE_EQ(small.outline.dash[0], 4 * 0.58);
    // The pickles rest higher as layers are added: 55 above the foot with three layers, against 30
    // with one.
    EXPECT_DOUBLE_EQ((pieceOf(small, Piece::Kind::pickle, 1).frame.minY() + 4.5 * 0.58), (118 - 55 - 4.5) * 0.58);
}

TEST(MilestoneBurgerTest, DrawsOutlinesDashedInsideAndPicklesWithTheirShade) {
    // The stroke is 1.5 wide, so its path is drawn in by 0.75 on each side to keep the whole line
    // inside the piece: 108 by 40 becomes 106.5 by 38.5. The lower corners shrink from 8 to 7.25.
    // The upper ones would be 53.25 but are held to half the height, 19.25.
    const auto g = MilestoneBurger(CookRank::dishwasher, 1, 1, std::nullopt, false, true).geometry();
    RecordingPainter outline;
    MilestoneBurger::draw(pieceOf(g, Piece::Kind::layer, 5), g.outline, outline);
    ASSERT_EQ(outline.operations().size(), 1u);
    EXPECT_EQ(outline.operations()[0], "stroke roundedRect(0.75,0.75 106.5x38.5 r19.25,19.25,7.25,7.25 continuous) "
                                       "#00000034 w1.5 dash4,3 butt miter limit10");
    RecordingPainter pickle;
    // Pieces are drawn from their own origin, so the pickle's place in the burger does not appear
    // in the operations. The shade must come second to lie on the fill; it is inset 2 points at
    // each side and covers the bottom 2 of the 9 points.
    MilestoneBurger::draw(pieceOf(g, Piece::Kind::pickle, 0), g.outline, pickle);
    ASSERT_EQ(pickle.operations().size(), 2u);
    EXPECT_EQ(pickle.operations()[0], "fill roundedRect(0,0 22x9 r4.5,4.5,4.5,4.5 continuous) #7BC043");
    EXPECT_EQ(pickle.operations()[1], "fill roundedRect(2,7 18x2 r1,1,1,1 continuous) #00000029");
}

// ---- the milestone card

quendalkit::VennickMilestone pageRankCard(CookRank r) {
    // As a rank card, the milestone drops the layer of its own rank; the two pickles are there
    // from the start and stay still.
    quendalkit::VennickMilestone m;
    m.kind = quendalkit::VennickMilestone::Kind::rankCard(r);
    m.rank = r;
    m.pickles = 2;
    return m;
}

quendalkit::VennickMilestone pagePickleCard() {
    // Four pickles make the fourth the falling one, which the tests address as "burger.pickle.3".
    quendalkit::VennickMilestone m;
    m.kind = quendalkit::VennickMilestone::Kind::plain(quendalkit::VennickMilestone::Kind::Case::pickle);
    m.rank = CookRank::dishwasher;
    m.pickles = 4;
    return m;
}

// Holds one milestone card in a headless host. The runtime is declared before the host, so it is
// destroyed after it, and the host can use it until the end.
struct Card {
    runtime::TestRuntime rt{1000.0};
    std::unique_ptr<TestHost> host;
    explicit Card(const quendalkit::VennickMilestone& m, bool reduce = false) {
        host = std::make_unique<TestHost>(rt, Element(vennickapp::VennickMilestoneView(m)));
        // Set before the first settle, so the card is first settled with reduced motion already on
        // and has no chance to begin its fall.
        if (reduce) host->setReduceMotion(true);
        host->settle();
    }
    // Looks the piece up anew on each call, so the tests call it again after advancing time
    // instead of relying on a node found earlier.
    NodeRef piece(const std::string& id) { return named(*host, id); }
    // The card's stack: the view that folds, fades and lets clicks through.
    NodeRef card() { return NodeRef(*host, host->host().root()->children.at(0)->id, "card"); }
};

// The advances add up to 0.13, 1.03, 3.38, 3.49 and 3.60 s. They are chosen to fall during the
// drop, after the landing, just before the fold, in its middle and after its end, so changing one
// shifts all the later checks.
TEST(VennickMilestoneViewTest, RankCardLandsWithItsSpringHoldsAndFoldsBeforeItsEnd) {
    const auto m = pageRankCard(CookRank::sousChef);
    Card c(m);
    EXPECT_EQ(c.host->announcements(), (std::vector<std::string>{m.title() + ". " + m.detail()}));
    auto lettuce = c.piece("burger.layer.4");
    // The same 64 as the lift in the geometry, negative because y grows downwards.
    EXPECT_EQ(lettuce.presentedOffset().y, -64); // prepared: above its place, invisible
    EXPECT_EQ(lettuce.presentedOpacity(), 0);
    c.host->advance(0.03 + 0.1);
    lettuce = c.piece("burger.layer.4");
    EXPECT_LT(lettuce.presentedOffset().y, -1); // on its way down
    EXPECT_GT(lettuce.presentedOffset().y, -64);
    c.host->advance(0.9);
    EXPECT_NEAR(c.piece("burger.layer.4").presentedOffset().y, 0, 0.1);
    EXPECT_EQ(c.piece("burger.layer.4").presentedOpacity(), 1);

    // Folding starts at duration - 0.21 (3.39 s) and has ended by 3.59.
    const auto root = [&] { return c.card(); };
    // Stops at 3.38 s, 0.01 s before the fold, to show that the card stays whole until then.
    c.host->advance(3.38 - 1.03);
    EXPECT_EQ(root().presentedScales().y, 1);
    EXPECT_EQ(root().presentedOpacity(), 1);
    c.host->advance(0.11); // 3.49: halfway through the fold
    const auto mid = root().presentedScales();
    // Height shrinks from 1 towards 0.2 while the top edge stays in place, so the card folds
    // upwards.
    EXPECT_LT(mid.y, 1);
    EXPECT_GT(mid.y, 0.2);
    EXPECT_EQ(mid.anchor, UnitPoint::top());
    c.host->advance(0.11);
    EXPECT_NEAR(root().presentedScales().x, 0.86, 1e-9);
    EXPECT_NEAR(root().presentedScales().y, 0.2, 1e-9);
    EXPECT_EQ(root().presentedOpacity(), 0);
    // The folded card has to stay out of the way of clicks as well as out of sight.
    EXPECT_FALSE(root().takesClicks());
}

// The first take's card quotes the item's title in the app's sentence: an override, an isolate
// left open or a Hebrew title reads as on the item's card and every step of the take, and the
// sentence's own words stay in order around it.
TEST(VennickMilestoneViewTest, TheFirstTakesCardDrawsItsSentenceInOrderWhateverTheTitleSays) {
    const std::string& hebrew = drawn::hebrewTitle;
    const std::string& hebrewDrawn = drawn::hebrewTitleDrawn;
    for (const auto& c : drawn::hostileTitles()) {
        for (const bool inRecipes : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (inRecipes ? " in recipes" : " in presets"));
            // Built with reduced motion, so the card stands still and whole while its text is
            // read. There is no rank, only the first pickle.
            Card card(quendalkit::VennickMilestone{quendalkit::VennickMilestone::Kind::firstTake(c.title, inRecipes),
                                                   std::nullopt, 1},
                      true);
            const std::string page = card.host->text();
            const std::string drawnPage = drawn::lines(page);
            // Apart from the Hebrew title, which is expected in its drawn order, the page must
            // come out exactly as its text reads. This catches a title that reorders the words
            // around it.
            EXPECT_EQ(drawnPage, drawn::withIsolated(page, hebrew, hebrewDrawn)) << page;
            // Uses the title as it should be shown, not as it was given, since the two can differ.
            // The ending depends on whether the take went to recipes or to presets.
            const std::string said = "\u201C" + c.shown + "\u201D is in your " +
                                     (inRecipes ? "recipes. One button puts everything back." : "presets.");
            EXPECT_NE(drawnPage.find(said), std::string::npos) << drawnPage;
        }
    }
}

TEST(VennickMilestoneViewTest, PickleCardUsesTheQuickSpringAndFoldsAt239) {
    const auto m = pagePickleCard();
    // A pickle's spring is about twice as quick as a layer's, 0.25 against 0.48, which is why 0.5
    // s of falling is enough below.
    EXPECT_EQ(vennickapp::VennickMilestoneView::springResponse(m), 0.25);
    EXPECT_EQ(vennickapp::VennickMilestoneView::springResponse(pageRankCard(CookRank::prepCook)), 0.48);
    Card c(m);
    EXPECT_EQ(c.piece("burger.pickle.3").presentedOffset().y, -38);
    c.host->advance(0.03 + 0.5); // the quicker spring has settled
    EXPECT_NEAR(c.piece("burger.pickle.3").presentedOffset().y, 0, 0.1);
    const auto root = [&] { return c.card(); };
    // Reaches 2.385 s, just short of the fold at 2.39. The next 0.02 s leads to 2.405, where
    // fading has barely begun, so the two checks pin the start of the fold closely.
    c.host->advance(2.385 - 0.53);
    EXPECT_EQ(root().presentedOpacity(), 1);
    c.host->advance(0.02);
    EXPECT_LT(root().presentedOpacity(), 1);
}

TEST(VennickMilestoneViewTest, ReducedMotionKeepsTheCardStillAndWholeAndSpeaksAnyway) {
    const auto m = pageRankCard(CookRank::lineCook);
    Card c(m, true);
    EXPECT_EQ(c.host->announcements().size(), 1u);
    EXPECT_EQ(c.piece("burger.layer.3").presentedOffset().y, 0);
    // At 3.55 s a moving card would be almost folded, so full size and opacity here show that the
    // fold is left out too, not only the fall.
    c.host->advance(3.55);
    const NodeRef root = c.card();
    EXPECT_EQ(root.presentedOpacity(), 1);
    EXPECT_EQ(root.presentedScales().y, 1);
}

TEST(VennickMilestoneViewTest, ReduceMotionMidFallLandsAtOnceAndKeepsTheCard) {
    Card c(pageRankCard(CookRank::headChef));
    c.host->advance(0.1);
    EXPECT_LT(c.piece("burger.layer.5").presentedOffset().y, -1);
    // No time is advanced between this and the checks, so the layer must jump to its place instead
    // of finishing its spring.
    c.host->setReduceMotion(true);
    EXPECT_EQ(c.piece("burger.layer.5").presentedOffset().y, 0);
    EXPECT_EQ(c.piece("burger.layer.5").presentedOpacity(), 1);
    // The total is now 3.6 s, past the end of the usual fold. A timeline that began with motion
    // must drop its fold as well once motion is reduced.
    c.host->advance(3.5);
    EXPECT_EQ(c.card().presentedOpacity(), 1);
}

TEST(VennickMilestoneViewTest, OverlayGivesASecondMilestoneAFreshCard) {
    Harness h;
    auto& venue = h.make();
    // The host and the controller share the harness's runtime, so advancing the host moves the
    // same clock for both.
    TestHost host(h.rt, Element(vennickapp::VennickMilestoneOverlay(h.controller)));
    EXPECT_FALSE(hasNamed(host, "Burger with"));
    venue.milestone.set(pageRankCard(CookRank::dishwasher));
    host.settle();
    host.advance(1.5);
    EXPECT_EQ(named(host, "burger.layer.1").presentedOffset().y, 0);
    // Replaces the first milestone without clearing it in between. A card carried over would
    // already be 1.5 s into its timeline, so the new layer standing at its starting height shows
    // that the card was built afresh. The second announcement confirms it.
    venue.milestone.set(pageRankCard(CookRank::prepCook));
    host.settle();
    EXPECT_EQ(named(host, "burger.layer.2").presentedOffset().y, -64); // its own timeline
    EXPECT_EQ(host.announcements().size(), 2u);
    EXPECT_FALSE(named(host, "burger.layer.2").takesClicks());
    venue.milestone.set(std::nullopt);
    host.settle();
    EXPECT_FALSE(hasNamed(host, "Burger with"));
}

// ---- the notices bar

ShelfNotice pageNotice(std::string id, ShelfNoticeKind kind, std::string vennickId, std::string message = "",
                       std::string note = "") {
    // The tests vary what the bar decides on: kind, take, message and note. An empty message
    // matters, because the row then shows the title instead.
    ShelfNotice n;
    n.id = std::move(id);
    n.kind = kind;
    n.vennickId = std::move(vennickId);
    n.title = "Warm desk";
    n.version = 2;
    n.message = std::move(message);
    n.note = std::move(note);
    n.at = "2026-12-01T10:00:00Z";
    return n;
}

struct Bar {
    Harness h;
    std::unique_ptr<TestHost> host;
    int windowShown = 0;
    // The shell's confirm as the alert it shows: "Cancel" first (Return), the action without a key.
    void open() {
        h.make();
        seams::ShellActions actions;
        // Only counted, so a test can tell that the window was asked for before the question
        // appeared.
        actions.showWindow = [this](std::optional<std::string>) { ++windowShown; };
        // The host does not exist yet when this is set up. It is reached through the captured this
        // when a question is asked, by which time open() has filled it in.
        actions.confirm = [this](std::string title, std::string message, std::string action,
                                 std::function<void()> perform) {
            AlertRequest a;
            a.messageText = std::move(title);
            a.informativeText = std::move(message);
            a.buttons = {"Cancel", AlertButton::withoutKey(std::move(action))};
            host->presentAlert(a, [perform](AlertResponse r) {
                // The action is the second button, so any other answer, including Return on
                // Cancel, leaves everything as it was.
                if (r == alertSecondButton) perform();
            });
        };
        host = std::make_unique<TestHost>(
            h.rt, VStack(leading, 0, {Element(vennickapp::NoticesBar(h.controller)), Text("Page")})
                      .environment(seams::shellActionsKey, seams::PageShellActions(std::move(actions))));
    }
};

TEST(NoticesBarTest, NoNoticesTakeNoRoom) {
    Bar b;
    b.open();
    // The text below starts at 0 only if the bar adds neither a row nor any padding.
    EXPECT_EQ(b.host->find(q::text("Page")).frame().minY(), 0);
    EXPECT_EQ(b.host->text(), "Page\n");
}

TEST(NoticesBarTest, RowsShowMessageOrTitleNoteAndTheirButtons) {
    Bar b;
    const Recipe taken = recipeNamed("Warm desk");
    b.h.seedRecipes({taken});
    VennickState s;
    s.takes = {takeOf("v1", taken.id), takeOf("v2", std::nullopt)};
    // The update has no message, so its row falls back to the title and quotes the note. The
    // removed notice has a message, which takes the title's place. Its take has no recipe and
    // nothing saved from before, so it offers only OK.
    s.notices = {{pageNotice("n1", ShelfNoticeKind::update, "v1", "", "Quieter fans"), Date{600}},
                 {pageNotice("n2", ShelfNoticeKind::removed, "v2", "Taken off the shelf by its cook."), Date{601}}};
    b.h.seedState(s);
    b.open();
    b.h.controller->recomputeNotices();
    b.host->settle();
    EXPECT_EQ(b.host->text(),
              "Warm desk\n“Quieter fans”\nSee update\nSkip\nTaken off the shelf by its cook.\nOK\nPage\n");
    EXPECT_FALSE(b.host->exists(q::text(std::string(vennickapp::NoticesBar::changedCopy))));
    EXPECT_TRUE(b.host->exists(q::image("arrow.triangle.2.circlepath")));
    EXPECT_TRUE(b.host->exists(q::image("exclamationmark.circle.fill")));

    // "Skip" removes the update from vennick.json and from the bar.
    b.host->press("Skip");
    // Read back from disk, so the notice must be gone from the stored state and not just from the
    // view.
    EXPECT_EQ(b.h.onDisk().notices.size(), 1u);
    EXPECT_EQ(b.h.onDisk().notices[0].notice.id, "n2");
    EXPECT_FALSE(b.host->exists(q::text("See update")));
    b.host->press("OK");
    EXPECT_TRUE(b.h.onDisk().notices.empty());
    EXPECT_EQ(b.host->text(), "Page\n");
}

TEST(NoticesBarTest, PutBackAsksReturnCancelsAndTheAnswerPutsTheSettingsBack) {
    Bar b;
    Recipe taken = recipeNamed("Warm desk");
    // The second recipe shows that putting back removes the taken copy alone: the count goes from
    // 2 to 1, not to 0.
    b.h.seedRecipes({taken, recipeNamed("Home")});
    VennickState s;
    TakeRecord t = takeOf("v2", taken.id);
    // The settings as they stood before the take, stored by part. Having them is what makes the
    // bar offer "Put back", and the part names appear in the question's wording.
    t.before = {{"audio", Data(std::string(R"({"gain":1})"))}, {"windows", Data(std::string(R"({"snap":true})"))}};
    t.beforeParts = {"audio", "windows"};
    s.takes = {t};
    s.notices = {{pageNotice("n2", ShelfNoticeKind::removed, "v2"), Date{601}}};
    b.h.seedState(s);
    b.open();
    b.h.controller->recomputeNotices();
    b.host->settle();
    ASSERT_TRUE(b.host->exists(q::text("Put back")));
    EXPECT_EQ(
        vennickapp::NoticesBar(b.h.controller).putBackWords(b.h.controller->notices.get()[0]),
        "Your settings for audio and windows go back to how they were just before you took it, and the copy you took "
        "is removed. Anything you changed in those parts since then is lost.");
    // The same notice is answered three times: cancelled, refused by the recipe store, then
    // carried out. The first two must leave both recipes and the button in place, or the next
    // round would have nothing to press.
    b.host->press("Put back");
    EXPECT_EQ(b.windowShown, 1);
    EXPECT_EQ(b.host->alert().messageText, "Put back “Warm desk”?");
    EXPECT_EQ(b.host->alertButtons(), (std::vector<std::string>{"Cancel", "Put back"}));
    b.host->pressReturn(); // Cancel
    EXPECT_EQ(b.h.recipes->recipes().size(), 2u);
    EXPECT_TRUE(b.host->exists(q::text("Put back")));
    // A put back the recipe store refuses keeps the notice and the copy.
    b.h.recipes->beforeReplacingSettings = [] { return false; };
    b.host->press("Put back");
    b.host->answerAlert("Put back");
    EXPECT_EQ(b.h.recipes->recipes().size(), 2u);
    EXPECT_TRUE(b.host->exists(q::text("Put back")));
    // Lets the store accept the change, so the same press and answer that failed a moment ago now
    // go through.
    b.h.recipes->beforeReplacingSettings = [] { return true; };
    b.host->press("Put back");
    b.host->answerAlert("Put back");
    EXPECT_EQ(b.h.recipes->recipes().size(), 1u); // the taken copy is gone
    EXPECT_FALSE(b.host->exists(q::text("Put back")));
    EXPECT_TRUE(b.h.onDisk().notices.empty());
}

TEST(NoticesBarTest, RemovedNoticeWithNothingToPutBackOffersOnlyOK) {
    Bar b;
    VennickState s;
    // This take kept no earlier settings, so there is nothing to restore and OK is the only way to
    // dismiss the row.
    s.takes = {takeOf("v2", std::nullopt)};
    s.notices = {{pageNotice("n2", ShelfNoticeKind::removed, "v2"), Date{601}}};
    b.h.seedState(s);
    b.open();
    b.h.controller->recomputeNotices();
    b.host->settle();
    EXPECT_FALSE(b.host->exists(q::text("Put back")));
    EXPECT_TRUE(b.host->exists(q::text("OK")));
    // With no parts to name, the list in the sentence is empty and the spaces on either side of it
    // meet. The first 27 characters reach just past that point.
    EXPECT_EQ(vennickapp::NoticesBar(b.h.controller).putBackWords(b.h.controller->notices.get()[0]).substr(0, 27),
              "Your settings for  go back ");
}

TEST(SharingClosedCardTest, ShowsTheMessageAsHandedInSelectable) {
    runtime::TestRuntime rt;
    // The double space and the code in brackets are there to show that the message is passed
    // through unchanged, with no trimming or rewording.
    const std::string message = "Closed: the venue saw 40 flags in a day.  (code 7)";
    TestHost host(rt, vennickapp::SharingClosedCard(message));
    EXPECT_EQ(host.text(),
              "You can no longer share setups\n" + message + "\nYour own recipes are still yours and still working.\n");
    // Only the message can be selected, so a cook can copy it; the heading cannot.
    EXPECT_TRUE(host.find(q::text(message)).node().style.textSelectable);
    EXPECT_FALSE(host.find(q::text("You can no longer share setups")).node().style.textSelectable);
}

} // namespace
