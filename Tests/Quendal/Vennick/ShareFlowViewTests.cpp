// The share sheet in the headless host: what each step shows for the session and the
// controller as they stand, which calls its start job makes, and the sheet on the main window
// while the controller holds a session.

#include <gtest/gtest.h>

#include "../../QuendalKit/SharedSetup/ExportFixtures.h"
#include "Quendal/Vennick/ShareFlowView.h"
#include "VennickHarness.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace vennickharness;
using namespace viewkit;
using vennickapp::ShareFlowView;
using vennickapp::ShareSession;
using Step = ShareSession::Step;

Recipe sheetRecipe(bool withLanguage) {
    audiocore::AudioSettings a;
    a.eq.dynamics.limiterEnabled = true;
    a.eq.enabled = true;
    auto r = Recipe::make("Evening desk", "house", {}, {{"audio", exporttest::sectionOf(a)}}, false, Date{500});
    if (withLanguage) r.inputSourceID = "com.example.layout.German";
    return r;
}

struct SheetFixture : ::testing::Test {
    Harness h;
    ShareSession::Services services;
    SheetFixture() {
        services.supportContact = "help@example.test";
        h.make();
    }
    std::shared_ptr<ShareSession> open(Recipe r, ShareSession::Mode mode) {
        auto s = ShareSession::make(h.controller, std::move(r), std::move(mode), std::nullopt, std::nullopt, services);
        h.controller->setSharing(s);
        return s;
    }
    std::unique_ptr<TestHost> host(const std::shared_ptr<ShareSession>& s) {
        auto t = std::make_unique<TestHost>(h.rt, Element(ShareFlowView(s, h.controller)), Size{560, 900});
        h.rt.runUntilIdle();
        t->settle();
        return t;
    }
};

TEST_F(SheetFixture, FileSharesCallNothingAndClosedReasonsDecideTheFirstCard) {
    auto state = h.controller->state.get();
    state.sharingClosedReason = "Several setups you shared broke the shelf's rules";
    h.controller->commit(state);
    // A file share: no venue call, no closed card.
    auto file = open(sheetRecipe(true), ShareSession::Mode::file());
    auto t = host(file);
    EXPECT_TRUE(h.venue->sent.empty());
    EXPECT_TRUE(t->exists("What goes into the file"));
    EXPECT_TRUE(t->exists(q::toggle("Include typing language · Selected language")));
    EXPECT_FALSE(t->exists("You can no longer share setups"));
    // Without a typing language in the recipe, no switch for one, even in a file share.
    auto plain = open(sheetRecipe(false), ShareSession::Mode::file());
    auto tp = host(plain);
    EXPECT_FALSE(tp->exists(q::role(Role::toggle) && q::containing("Include typing language")));

    // A public share with the controller's reason: the closed card, its sentence ended once.
    auto share = open(sheetRecipe(false), ShareSession::Mode::share());
    auto t2 = host(share);
    EXPECT_EQ(h.venue->to("api/shelf/mine").size(), 1u);
    EXPECT_TRUE(t2->exists(
        "Sharing setups is closed for this Mac: Several setups you shared broke the shelf's rules. Everything "
        "else in Norvane keeps working. If you think this is a mistake, write to help@example.test."));
    t2->press(q::button("OK"));
    EXPECT_EQ(h.controller->sharing(), nullptr);

    // The session's own reason shows on the result step instead.
    auto closed = open(sheetRecipe(false), ShareSession::Mode::share());
    closed->closedReason.set("Held for review.");
    closed->step.set(Step::result);
    auto t3 = host(closed);
    EXPECT_TRUE(t3->exists("Held for review."));
    EXPECT_FALSE(t3->exists(q::containing("Sharing setups is closed")));
}

// "Save the file", dimmed while the description is not complete, says under it what is missing.
TEST_F(SheetFixture, AFileShareSaysWhySaveTheFileIsDimmed) {
    auto file = open(sheetRecipe(false), ShareSession::Mode::file());
    file->title.set("Evening desk");
    file->line.set("");
    file->step.set(Step::describe);
    auto t = host(file);
    EXPECT_FALSE(t->find(q::button("Save the file")).isEnabled());
    EXPECT_TRUE(t->exists("Say in one line what it is for.")) << t->text();
    file->line.set("Calm evening sound.");
    t->settle();
    EXPECT_TRUE(t->find(q::button("Save the file")).isEnabled());
    EXPECT_FALSE(t->exists(q::identifier("share.notYet")));
    file->title.set("  ");
    t->settle();
    EXPECT_FALSE(t->find(q::button("Save the file")).isEnabled());
    EXPECT_TRUE(t->exists("Give it a title.")) << t->text();
}

TEST_F(SheetFixture, RowMarksCountsAndTheUpdateLine) {
    EXPECT_EQ(ShareFlowView::leftCountText(1), "1 thing left out of this part (listed below)");
    EXPECT_EQ(ShareFlowView::leftCountText(3), "3 things left out of this part (listed below)");
    auto record = sharedOf("v-1");
    record.parts = {"audio"};
    auto s = open(sheetRecipe(false), ShareSession::Mode::update(record));
    auto rows = s->rows.get();
    ASSERT_EQ(rows.size(), 2u); // audio and microphone
    rows[0].changed = false;
    rows[1].changed = true;
    rows[1].violations = {{"settings.microphone", "shape", "bad"}};
    s->rows.set(rows);
    auto t = host(s);
    EXPECT_TRUE(t->exists("No change"));
    EXPECT_TRUE(t->exists("Past the limit")); // violations beat "Changed"
    EXPECT_FALSE(t->exists("Changed"));
    EXPECT_TRUE(t->exists("Norvane couldn’t read some of these settings."));
    EXPECT_FALSE(t->exists(q::toggle("Include typing language · Selected language"))); // files only

    rows[1].violations.clear();
    rows[1].changed = false;
    s->rows.set(rows);
    t->settle();
    EXPECT_TRUE(t->exists("Nothing has changed since you last shared it."));
    EXPECT_FALSE(t->find(q::button("Next")).isEnabled());
}

TEST_F(SheetFixture, ResultCardsByState) {
    struct Case {
        quendalkit::ShelfState state;
        std::optional<std::string> reason;
        std::string title;
        std::string line; // empty: no card line looked at
        bool preview;
    };
    const std::vector<Case> cases = {
        {quendalkit::ShelfState::checking, std::nullopt, "Sent for a check", "We’ll look at it soon.", true},
        {quendalkit::ShelfState::held, "Names a brand?", "Sent for a check",
         "We’ll look at it soon. Reason: Names a brand?", true},
        {quendalkit::ShelfState::public_, std::nullopt, "Evening desk is a vennick now",
         "Shown as mira. Nobody has taken it yet.", false},
        {quendalkit::ShelfState::refused, std::nullopt, "It was not accepted", "The shelf did not accept it.", false},
        {quendalkit::ShelfState::removed, std::nullopt, "It is off the shelf", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto s = open(sheetRecipe(false), ShareSession::Mode::share());
        s->outcome.set(quendalkit::ShareOutcome{"v-1", c.state, 1, c.reason, "mira"});
        s->step.set(Step::result);
        auto t = host(s);
        EXPECT_TRUE(t->exists(c.title));
        if (!c.line.empty()) {
            EXPECT_TRUE(t->exists(c.line)) << t->text();
        }
        EXPECT_EQ(t->exists(q::button("See the private preview")), c.preview);
        EXPECT_TRUE(t->exists(q::button("My shared setups")));
    }
}

TEST_F(SheetFixture, TheSheetFollowsTheControllersShare) {
    TestHost t(h.rt, Element(vennickapp::ShareFlowPresenter(h.controller)));
    h.rt.runUntilIdle();
    t.settle();
    EXPECT_FALSE(t.hasSheet());
    auto s = open(sheetRecipe(false), ShareSession::Mode::share());
    h.rt.runUntilIdle();
    t.settle();
    ASSERT_TRUE(t.hasSheet());
    EXPECT_TRUE(t.exists("What goes into your vennick"));
    const Rect page = t.find(q::role(Role::scrollView)).frame();
    EXPECT_EQ(page.size.width, 560);
    EXPECT_EQ(page.size.height, 640);
    t.pressEscape(); // "Cancel"
    h.rt.runUntilIdle();
    t.settle();
    EXPECT_EQ(h.controller->sharing(), nullptr);
    EXPECT_FALSE(t.hasSheet());
}

} // namespace
