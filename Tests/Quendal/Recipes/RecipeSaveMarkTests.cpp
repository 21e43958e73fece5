// The save mark: its text, colour and clickability for every save-bar state (one table of
// the precedence rules), then the mark over a real save bar in the headless host: what it
// shows as edits come and go, its announcements, its popover and the busy dot.

#include <gtest/gtest.h>

#include "Quendal/Recipes/CookinIndicator.h"
#include "Quendal/Recipes/RecipeSaveMark.h"
#include "SaveBarWorld.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace recipesapp;
using namespace recipestest;
using quendalkit::SaveBarController;
using testing_support::FaultAt;
using Tone = SaveMarkLook::Tone;
namespace q = viewkit::q;

namespace {

SaveBarController::Confirmation confirmation(std::string message, bool canUndo) {
    return {quendalkit::UUID::random(), std::move(message), canUndo, canUndo ? "Undo" : ""};
}

struct LookCase {
    const char* name;
    SaveMarkFacts facts;
    SaveMarkLook look;
};

} // namespace

TEST(SaveMarkLook, FirstRuleThatAppliesDecidesTextColourAndClickability) {
    const auto undoable = confirmation("Windows put back", true);
    const auto saved = confirmation("Saved to Desk", false);
    auto facts = [](auto change) {
        SaveMarkFacts f;
        f.activeName = "Desk";
        change(f);
        return f;
    };
    const LookCase cases[] = {
        {"idle", facts([](SaveMarkFacts&) {}), {"Desk", Tone::quiet, false, false}},
        {"no recipe",
         facts([](SaveMarkFacts& f) { f.activeName = "No recipe"; }),
         {"No recipe", Tone::quiet, false, false}},
        {"one change",
         facts([](SaveMarkFacts& f) { f.changedCount = 1; }),
         {"Desk · 1 change", Tone::quiet, true, false}},
        {"two changes",
         facts([](SaveMarkFacts& f) { f.changedCount = 2; }),
         {"Desk · 2 changes", Tone::quiet, true, false}},
        {"unadded part named by its part",
         facts([](SaveMarkFacts& f) {
             f.changedCount = 2;
             f.firstUnaddedPart = "Audio";
         }),
         {"Audio isn't in Desk", Tone::review, true, false}},
        {"start-up parts win over unadded",
         facts([](SaveMarkFacts& f) {
             f.changedCount = 2;
             f.firstUnaddedPart = "Audio";
             f.hasStartupParts = true;
         }),
         {"Desk · Review changes", Tone::review, true, false}},
        {"confirmation wins over review",
         facts([&](SaveMarkFacts& f) {
             f.changedCount = 1;
             f.hasStartupParts = true;
             f.confirmation = saved;
         }),
         {"Saved to Desk", Tone::confirmed, true, false}},
        {"plain confirmation alone is not clickable",
         facts([&](SaveMarkFacts& f) { f.confirmation = saved; }),
         {"Saved to Desk", Tone::confirmed, false, false}},
        {"undoable confirmation is clickable",
         facts([&](SaveMarkFacts& f) { f.confirmation = undoable; }),
         {"Windows put back", Tone::confirmed, true, false}},
        {"waiting save", facts([](SaveMarkFacts& f) { f.pending = true; }), {"Cookin'…", Tone::busy, false, true}},
        {"waiting save with changes",
         facts([&](SaveMarkFacts& f) {
             f.pending = true;
             f.changedCount = 1;
             f.confirmation = saved;
         }),
         {"Cookin'…", Tone::busy, true, true}},
        {"failed save wins over everything, plain dot",
         facts([&](SaveMarkFacts& f) {
             f.saveFailed = true;
             f.pending = true;
             f.confirmation = undoable;
             f.hasStartupParts = true;
         }),
         {"Not saved", Tone::failed, true, false}},
        {"failed save alone is clickable",
         facts([](SaveMarkFacts& f) { f.saveFailed = true; }),
         {"Not saved", Tone::failed, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveMarkLook got = SaveMarkLook::of(c.facts);
        EXPECT_EQ(got.label, c.look.label);
        EXPECT_EQ(got.tone, c.look.tone);
        EXPECT_EQ(got.hasDetails, c.look.hasDetails);
        EXPECT_EQ(got.showsIndicator, c.look.showsIndicator);
    }
}

TEST(SaveMarkLook, ColoursFollowTheAppearance) {
    using viewkit::ColorScheme;
    const struct {
        Tone tone;
        std::uint32_t light, dark;
    } cases[] = {
        {Tone::failed, 0xD0222F, 0xFF7A84},
        {Tone::confirmed, 0x0F7D37, 0x4ADE80},
        {Tone::review, 0x9A5B00, 0xF2B450},
        {Tone::busy, 0x5B2BD8, 0xA98BFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SaveMarkLook::color(c.tone).resolve(ColorScheme::light).rgb24(), c.light);
        EXPECT_EQ(SaveMarkLook::color(c.tone).resolve(ColorScheme::dark).rgb24(), c.dark);
    }
    EXPECT_EQ(SaveMarkLook::color(Tone::quiet).resolve(ColorScheme::dark),
              viewkit::Color::secondary().resolve(ColorScheme::dark));
}

namespace {

struct SaveMark : ::testing::Test, SaveBarWorld {
    std::unique_ptr<viewkit::TestHost> host;

    viewkit::TestHost& show(viewkit::ColorScheme scheme = viewkit::ColorScheme::light) {
        host = std::make_unique<viewkit::TestHost>(h.rt, viewkit::make<RecipeSaveMark>(viewkit::Edge::top),
                                                   viewkit::Size{420, 120});
        host->environmentObject(*bar).environmentObject(store());
        host->setColorScheme(scheme);
        host->settle();
        return *host;
    }
    // The mark's text node (the label is also the accessibility label of the whole mark).
    viewkit::NodeRef label(const std::string& text) {
        return host->find(q::kind(viewkit::Kind::text) && q::text(text));
    }
    bool chevron() { return host->exists(q::image("chevron.down")); }
    // The dot before the label: 6 points plain, 9 points for the busy indicator.
    double dotSize() { return host->find(q::kind(viewkit::Kind::shape)).frame().size.width; }
};

} // namespace

TEST_F(SaveMark, FollowsTheSaveBarFromIdleThroughEditsSaveAndConfirmation) {
    open();
    auto& host = show();
    // Idle: the recipe's name, secondary, a plain dot, no chevron, nothing to click.
    EXPECT_EQ(host.find(q::label("Desk")).help(), "Desk");
    EXPECT_EQ(label("Desk").foreground(), viewkit::Color::secondary().resolve(viewkit::ColorScheme::light));
    EXPECT_FALSE(chevron());
    EXPECT_FALSE(host.exists(q::role(viewkit::Role::button)));
    EXPECT_EQ(dotSize(), 6);

    // An edit waits to be saved: "Cookin'…" in the accent colour with the busy dot; it can be
    // clicked, since a changed section is listed.
    editWindows();
    host.settle();
    EXPECT_EQ(label("Cookin'…").foreground().rgb24(), 0x5B2BD8u);
    EXPECT_EQ(dotSize(), CookinIndicator::size);
    EXPECT_TRUE(host.exists(q::role(viewkit::Role::button)));

    // Saved: the confirmation in the confirmed colour; the section still counts as changed.
    host.advance(SaveBarController::kSaveDelay);
    EXPECT_EQ(label("Saved to Desk").foreground().rgb24(), 0x0F7D37u);
    EXPECT_TRUE(chevron());
    // The confirmation goes after 4 s: the count of changes, secondary, with the chevron.
    host.advance(SaveBarController::kConfirmationExpiry + 0.1);
    EXPECT_TRUE(host.exists(q::label("Desk · 1 change")));
    EXPECT_EQ(host.find(q::role(viewkit::Role::button)).hint(), RecipeSaveMark::hint);
    EXPECT_TRUE(chevron());
    EXPECT_EQ(dotSize(), 6);

    // An edit of a part Desk lacks: named by its part title, in the needs-review colour.
    editInput();
    host.advance(SaveBarController::kSaveDelay + SaveBarController::kConfirmationExpiry + 0.1);
    EXPECT_EQ(label("Keys and mouse isn't in Desk").foreground().rgb24(), 0x9A5B00u);

    // In the dark appearance the same state takes the dark value.
    host.setColorScheme(viewkit::ColorScheme::dark);
    host.settle();
    EXPECT_EQ(label("Keys and mouse isn't in Desk").foreground().rgb24(), 0xF2B450u);
}

TEST_F(SaveMark, TheEqualizerOfTheAudioPartIsNamedByItsPartAndStartUpPartsAskForReview) {
    // Audio already differed at launch: a start-up part.
    open({{"audio", part(R"({"gain":9})")}, {"windows", kWindows}});
    auto& host = show();
    EXPECT_TRUE(host.exists(q::label("Desk · Review changes")));
    EXPECT_EQ(label("Desk · Review changes").foreground().rgb24(), 0x9A5B00u);

    // Without start-up parts, an equalizer edit of a recipe without the audio part says "Audio".
    this->host.reset();
    desk.sections.erase("audio");
    open();
    auto& again = show();
    editAudio();
    again.advance(SaveBarController::kSaveDelay);
    EXPECT_TRUE(again.exists(q::label("Audio isn't in Desk")));
}

TEST_F(SaveMark, NoRecipeReadsNoRecipeAndALongNameIsCutButSpokenWhole) {
    h.seed({desk}, std::nullopt);
    bar = SaveBarController::make(*h.store, nullptr, h.dir / "save-draft.json");
    bar->start({});
    auto& host = show();
    EXPECT_TRUE(host.exists(q::label("No recipe")));
    EXPECT_FALSE(host.exists(q::role(viewkit::Role::button)));

    this->host.reset();
    desk.name = "The very long recipe name for the desk by the window upstairs in the study";
    open();
    auto& again = show();
    editWindows();
    again.advance(SaveBarController::kSaveDelay + SaveBarController::kConfirmationExpiry + 0.1);
    const std::string whole = desk.name + " · 1 change";
    auto mark = again.find(q::label(whole));
    EXPECT_EQ(mark.help(), whole);
    auto text = label(whole);
    EXPECT_EQ(text.node().style.lineLimitMax, std::optional<int>(1));
    EXPECT_EQ(text.node().style.truncation, viewkit::TruncationMode::tail);
}

TEST_F(SaveMark, AnnouncesNewConfirmationsAndFailuresButNotWhatWasThereAtFirst) {
    open();
    editWindows();
    {
        FaultAt fault("rename");
        h.rt.advance(runtime::seconds(SaveBarController::kSaveDelay));
    }
    ASSERT_TRUE(bar->saveFailed());
    // Shown while the save has already failed: no announcement for that.
    auto& host = show();
    EXPECT_TRUE(host.exists(q::label("Not saved")));
    EXPECT_TRUE(host.announcements().empty());

    // The failure clears (a save succeeds): the confirmation is announced once.
    (void)bar->save();
    host.settle();
    EXPECT_EQ(host.announcements(), (std::vector<std::string>{"Saved to Desk"}));
    // The confirmation going away says nothing.
    host.advance(SaveBarController::kConfirmationExpiry + 0.1);
    EXPECT_EQ(host.announcements().size(), 1u);

    // A new failure is announced once, however long it lasts.
    editAudio();
    {
        FaultAt fault("rename");
        host.advance(SaveBarController::kSaveDelay);
    }
    ASSERT_TRUE(bar->saveFailed());
    host.advance(3);
    EXPECT_EQ(host.announcements(), (std::vector<std::string>{"Saved to Desk", "Not saved"}));

    // A put back gives a new, undoable confirmation: announced, and the mark is clickable.
    bar->putBack("windows");
    host.settle();
    ASSERT_TRUE(bar->confirmation());
    EXPECT_EQ(host.announcements().back(), "Windows put back");
}

TEST_F(SaveMark, ClickingTogglesThePopoverOnlyWhileThereIsSomethingToReview) {
    open();
    auto& host = show();
    EXPECT_FALSE(host.hasPopover());
    editWindows();
    host.advance(SaveBarController::kSaveDelay);
    host.find(q::role(viewkit::Role::button)).press();
    ASSERT_TRUE(host.hasPopover());
    EXPECT_TRUE(host.exists(q::label("Put back Windows")));
    host.closePopover();
    EXPECT_FALSE(host.hasPopover());
    // Opening again starts a fresh popover; putting the only change back leaves the undo.
    host.find(q::role(viewkit::Role::button)).press();
    host.find(q::label("Put back Windows")).press();
    EXPECT_TRUE(host.hasPopover());
    EXPECT_TRUE(host.exists(q::button("Undo")));
    // Undo brings the change back; the popover still shows it.
    host.press("Undo");
    EXPECT_TRUE(host.exists(q::label("Put back Windows")));
}

TEST(CookinIndicator, PulsesUnlessMotionIsReducedThenStandsStillAtFullSize) {
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "motion");
        runtime::TestRuntime rt;
        viewkit::TestHost host(rt, viewkit::make<CookinIndicator>());
        host.setReduceMotion(reduce);
        host.settle();
        auto dot = host.find(q::kind(viewkit::Kind::shape));
        std::vector<double> opacities;
        for (int i = 0; i < 8; ++i) {
            host.advance(0.3);
            opacities.push_back(dot.presentedOpacity());
        }
        if (reduce) {
            for (double o : opacities) EXPECT_DOUBLE_EQ(o, 1.0);
            EXPECT_DOUBLE_EQ(dot.presentedScale(), 1.0);
            EXPECT_FALSE(host.host().isAnimating());
        } else {
            // It swells and fades back, again and again, between 0.4 and 1.
            const auto [lo, hi] = std::minmax_element(opacities.begin(), opacities.end());
            EXPECT_LT(*lo, 0.6);
            EXPECT_GT(*hi, 0.9);
            EXPECT_TRUE(host.host().isAnimating());
            host.advance(60);
            EXPECT_TRUE(host.host().isAnimating());
        }
    }
}

TEST(CookinLabel, ReadsAsOneElementWithOrWithoutADetail) {
    for (std::optional<std::string> detail :
         {std::optional<std::string>(), std::optional<std::string>("The shelf is looking at it")}) {
        runtime::TestRuntime rt;
        viewkit::TestHost host(rt, viewkit::make<CookinLabel>(detail));
        const std::string spoken = detail ? "Cookin'. The shelf is looking at it" : "Cookin'";
        auto label = host.find(q::label(spoken));
        EXPECT_TRUE(label.exists());
        EXPECT_TRUE(host.exists(q::text("Cookin'…")));
        EXPECT_EQ(host.exists(q::text("The shelf is looking at it")), detail.has_value());
    }
}
