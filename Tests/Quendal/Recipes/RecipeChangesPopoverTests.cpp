// The changes popover, opened from the save mark over a real save bar: rows and their notes
// per kind of change, keep, add, put back with its undo, "Keep changes", the new-recipe form
// with its failure shown under it, a failed save with "Try again", no active recipe, and the
// height that keeps it on the screen.

#include <gtest/gtest.h>

#include <cerrno>

#include "Quendal/Recipes/RecipeChangesPopover.h"
#include "Quendal/Recipes/RecipeSaveMark.h"
#include "SaveBarWorld.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace recipesapp;
using namespace recipestest;
using quendalkit::SaveBarController;
using testing_support::FaultAt;
using viewkit::ColorScheme;
namespace q = viewkit::q;

namespace {

constexpr std::uint32_t kReview = 0x9A5B00;

// The "Put back" buttons (each is labelled with its section's title).
const viewkit::Query putBackButtons("Put back buttons", [](const viewkit::Node& n) {
    return n.kind == viewkit::Kind::button && n.title().rfind("Put back", 0) == 0;
});

struct ChangesPopover : ::testing::Test, SaveBarWorld {
    std::unique_ptr<viewkit::TestHost> host;
    std::optional<double> screenHeight;
    // When set, the host's presenter gives it and the screen's height is left to it.
    std::shared_ptr<viewkit::Desktop> desktop;

    viewkit::TestHost& show() {
        ScreenHeightSource source = [this] { return screenHeight; };
        if (desktop)
            host = std::make_unique<viewkit::TestHost>(h.rt, viewkit::make<RecipeSaveMark>(viewkit::Edge::top), desktop,
                                                       viewkit::Size{900, 900});
        else
            host = std::make_unique<viewkit::TestHost>(
                h.rt, viewkit::make<RecipeSaveMark>(viewkit::Edge::top).environment(screenHeightKey, source),
                viewkit::Size{900, 900});
        host->environmentObject(*bar).environmentObject(store());
        host->settle();
        return *host;
    }
    // Opens the popover from the mark, as a click would.
    viewkit::TestHost& openPopover() {
        if (!host) show();
        host->settle();
        host->find(q::role(viewkit::Role::button)).press();
        EXPECT_TRUE(host->hasPopover());
        return *host;
    }
    viewkit::NodeRef popover() { return host->popovers().back(); }
    bool shows(const std::string& text) { return host->hasPopover() && popover().contains(q::text(text)); }
    std::uint32_t colourOf(const std::string& text) { return popover().find(q::text(text)).foreground().rgb24(); }
    void settleSaves() { host->advance(SaveBarController::kSaveDelay); }
};

} // namespace

TEST_F(ChangesPopover, EachKindOfChangeHasItsNoteColourAndWayIntoTheRecipe) {
    // The audio part already differed at launch; windows is edited and held by Desk; the
    // input part is edited but Desk lacks it.
    open({{"audio", part(R"({"gain":9})")}, {"windows", kWindows}});
    show();
    editWindows();
    editInput();
    settleSaves();
    openPopover();

    const std::string differed = "This setting already differed from Desk when Norvane opened.";
    const std::string notPart = "Not part of Desk. Live, not saved in a recipe.";
    // In the save bar's order, each followed by a divider.
    const std::string text = popover().dump();
    EXPECT_LT(text.find("Equalizer"), text.find("Windows"));
    EXPECT_LT(text.find("Windows"), text.find("Keys and mouse"));
    EXPECT_EQ(popover().findAll(q::kind(viewkit::Kind::divider)).size(), 3u);

    EXPECT_TRUE(shows(differed));
    EXPECT_EQ(colourOf("Equalizer"), kReview);
    EXPECT_EQ(colourOf(differed), kReview);
    EXPECT_TRUE(shows(notPart));
    EXPECT_EQ(colourOf("Keys and mouse"), kReview);
    EXPECT_TRUE(popover().contains(q::button("Add Keys and mouse to Desk")));
    EXPECT_EQ(colourOf("Windows"), viewkit::Color::primary().resolve(ColorScheme::light).rgb24());
    EXPECT_EQ(popover().findAll(q::button("Keep in recipe")).size(), 1u);
    EXPECT_EQ(popover().findAll(putBackButtons).size(), 3u);
    EXPECT_TRUE(popover().contains(q::label("Put back Equalizer")));
    // Short buttons sit side by side.
    EXPECT_EQ(popover().find(q::button("Keep in recipe")).frame().minY(),
              popover().find(q::label("Put back Equalizer")).frame().minY());
    // Windows was saved into Desk: the heading says so, and the saved edits can be kept.
    EXPECT_TRUE(shows("Saved to Desk"));
    EXPECT_TRUE(shows("Changed since you opened the window"));
    EXPECT_TRUE(popover().contains(q::button("Keep changes")));

    // Keep the launch-time part: its note and button go, the row stays while it differs.
    host->press(q::button("Keep in recipe"));
    EXPECT_FALSE(shows(differed));
    EXPECT_FALSE(popover().contains(q::button("Keep in recipe")));
    EXPECT_TRUE(bar->startupParts().empty());
    EXPECT_EQ(colourOf("Equalizer"), viewkit::Color::primary().resolve(ColorScheme::light).rgb24());

    // Add the missing part: Desk holds it now.
    host->press(q::button("Add Keys and mouse to Desk"));
    EXPECT_TRUE(store().active()->sections.contains("input"));
    EXPECT_FALSE(shows(notPart));
    EXPECT_TRUE(host->hasPopover());
}

TEST_F(ChangesPopover, KeepChangesShowsOnlyWithSavedChangesAndClosesThePopover) {
    open();
    show();
    editInput();
    settleSaves();
    openPopover();
    // Only a part Desk lacks: nothing saved to keep.
    EXPECT_FALSE(popover().contains(q::button("Keep changes")));
    EXPECT_FALSE(shows("Saved to Desk"));
    EXPECT_TRUE(popover().contains(q::button("Make this a new recipe")));

    // While a save waits there is nothing saved either.
    editWindows();
    host->settle();
    EXPECT_FALSE(popover().contains(q::button("Keep changes")));
    settleSaves();
    ASSERT_TRUE(popover().contains(q::button("Keep changes")));
    host->press(q::button("Keep changes"));
    EXPECT_FALSE(host->hasPopover());
    // The saved edit is the new baseline; the part Desk lacks still counts.
    EXPECT_EQ(bar->changedSections(), std::vector<std::string>{"input"});
    EXPECT_TRUE(host->exists(q::label("Keys and mouse isn't in Desk")));
}

TEST_F(ChangesPopover, PutBackRemovesTheRowAndItsUndoBringsItBack) {
    open();
    show();
    editWindows();
    editAudio();
    settleSaves();
    openPopover();
    host->press(q::label("Put back Windows"));
    EXPECT_EQ(*h.windows->settings, kWindows);
    EXPECT_FALSE(popover().contains(q::text("Windows")));
    EXPECT_TRUE(popover().contains(q::text("Equalizer")));
    EXPECT_TRUE(shows("Windows put back"));
    host->press(q::button("Undo"));
    EXPECT_EQ(*h.windows->settings, part(R"({"snap":false})"));
    EXPECT_TRUE(popover().contains(q::text("Windows")));
    EXPECT_FALSE(popover().contains(q::button("Undo")));
}

TEST_F(ChangesPopover, NewRecipeFormTrimsTheNameAndShowsAFailureUnderIt) {
    open();
    show();
    editWindows();
    settleSaves();
    openPopover();
    host->press(q::button("Make this a new recipe"));
    auto field = popover().find(q::textField("Recipe name"));
    EXPECT_EQ(field.text(), "Desk 2");
    EXPECT_FALSE(popover().contains(q::button("Keep changes")));
    EXPECT_TRUE(popover().find(q::button("Save")).isEnabled());
    field.type("  \t ");
    EXPECT_FALSE(popover().find(q::button("Save")).isEnabled());

    // The write fails: the save bar's problem shows here, under the form, and leaves the bar.
    field.type("  Studio  ");
    {
        FaultAt fault("rename");
        host->pressReturn(); // Save
    }
    EXPECT_TRUE(shows("Could not save the recipe."));
    EXPECT_EQ(colourOf("Could not save the recipe."), 0xD0222Fu);
    EXPECT_EQ(bar->problem(), std::nullopt);
    EXPECT_EQ(popover().find(q::textField("Recipe name")).text(), "  Studio  ");
    EXPECT_EQ(store().recipes().size(), 1u);

    // The problem stays while the name is edited; Escape cancels the form and forgets it.
    popover().find(q::textField("Recipe name")).type("Studio desk");
    EXPECT_TRUE(shows("Could not save the recipe."));
    host->pressEscape();
    ASSERT_TRUE(host->hasPopover());
    EXPECT_FALSE(popover().contains(q::textField("Recipe name")));
    EXPECT_FALSE(shows("Could not save the recipe."));
    EXPECT_TRUE(popover().contains(q::button("Keep changes")));

    // Again, and it works: the trimmed name, tied to no gear, active; the popover closes.
    host->press(q::button("Make this a new recipe"));
    popover().find(q::textField("Recipe name")).type(" Studio\n");
    host->press(q::button("Save"));
    EXPECT_FALSE(host->hasPopover());
    ASSERT_TRUE(store().active());
    EXPECT_EQ(store().active()->name, "Studio");
    EXPECT_TRUE(store().active()->devices.empty());
    EXPECT_TRUE(host->exists(q::label("Saved to Studio")));
}

// Unicode's blanks count as blanks in the form's name: a name of them alone cannot be saved, and
// they come off the ends of the name saved.
TEST_F(ChangesPopover, ANameOfUnicodeBlanksAloneIsBlankAndTheyComeOffTheSavedName) {
    open();
    show();
    editWindows();
    settleSaves();
    openPopover();
    host->press(q::button("Make this a new recipe"));
    for (const char* blank : {"\u00A0\u00A0", "\u2028", "\u3000\u00A0\u0085", "\u202F\v"}) {
        SCOPED_TRACE(blank);
        popover().find(q::textField("Recipe name")).type(blank);
        EXPECT_FALSE(popover().find(q::button("Save")).isEnabled());
    }
    popover().find(q::textField("Recipe name")).type("\u00A0Sofa\u2029\u3000");
    host->press(q::button("Save"));
    ASSERT_TRUE(store().active());
    EXPECT_EQ(store().active()->name, "Sofa");
}

TEST_F(ChangesPopover, AFailedSaveOffersTryAgain) {
    open();
    show();
    editWindows();
    {
        FaultAt fault("rename");
        settleSaves();
    }
    ASSERT_TRUE(bar->saveFailed());
    openPopover();
    EXPECT_TRUE(shows("Could not save to Desk"));
    EXPECT_EQ(colourOf("Could not save to Desk"), 0xD0222Fu);
    // The write's own cause, not the folder: the replacing step failed with an I/O error.
    EXPECT_TRUE(shows("Your changes are still live. The disk did not take the write (Input/output error)."));
    host->press(q::button("Try again"));
    EXPECT_FALSE(bar->saveFailed());
    EXPECT_FALSE(shows("Could not save to Desk"));
    EXPECT_EQ(store().active()->sections.at("windows"), part(R"({"snap":false})"));
}

// A full disk is said as such, never as the recipes file being out of reach.
TEST_F(ChangesPopover, AFailedSaveOnAFullDiskSaysTheDiskIsFull) {
    open();
    show();
    editWindows();
    support::files::setFaultCodeHook([](std::string_view step) { return step == "write" ? ENOSPC : 0; });
    settleSaves();
    support::files::setFaultCodeHook({});
    ASSERT_TRUE(bar->saveFailed());
    openPopover();
    EXPECT_TRUE(shows("Your changes are still live. The disk is full. Make room on it, then try again."));
    EXPECT_FALSE(shows("Your changes are still live. Check that Norvane can write to the recipes file."));
}

TEST_F(ChangesPopover, WithoutAnActiveRecipeOnlyAnUndoableConfirmationShows) {
    h.seed({desk}, std::nullopt);
    bar = SaveBarController::make(*h.store, nullptr, h.dir / "save-draft.json");
    bar->start({});
    show();
    editWindows();
    EXPECT_TRUE(bar->changedSections().empty()); // nothing to review against
    // A saved copy leaves an undoable confirmation: that alone shows.
    ASSERT_TRUE(
        bar->savePreset("Warm", false, [] { return std::optional<SaveBarController::Undo>([] { return true; }); }));
    openPopover();
    EXPECT_TRUE(shows("Saved to preset Warm"));
    EXPECT_TRUE(popover().contains(q::button("Undo")));
    EXPECT_FALSE(popover().contains(putBackButtons));
    EXPECT_FALSE(shows("Changed since you opened the window"));
    EXPECT_FALSE(popover().contains(q::button("Make this a new recipe")));
    host->press(q::button("Undo"));
    EXPECT_FALSE(bar->confirmation());
    // Nothing is left to show: the popover closes.
    EXPECT_FALSE(host->hasPopover());
}

TEST(ChangesPopoverHeight, CapIsTheScreenLessSixtyUpTo430) {
    EXPECT_EQ(RecipeChangesPopover::heightCap(std::nullopt), 430);
    EXPECT_EQ(RecipeChangesPopover::heightCap(400), 340);
    EXPECT_EQ(RecipeChangesPopover::heightCap(489), 429);
    EXPECT_EQ(RecipeChangesPopover::heightCap(490), 430);
    EXPECT_EQ(RecipeChangesPopover::heightCap(1200), 430);
}

TEST_F(ChangesPopover, ShortContentIsShownWholeLongContentScrollsWithinTheCap) {
    desk.name = "The desk by the big window upstairs";
    open();
    screenHeight = 400;
    show();
    editInput();
    settleSaves();
    openPopover();
    EXPECT_FALSE(popover().contains(q::kind(viewkit::Kind::scrollView)));
    EXPECT_EQ(popover().find(q::kind(viewkit::Kind::layout)).frame().size.width, RecipeChangesPopover::width);
    // The add button does not fit beside "Put back": they stand under each other.
    const auto add = popover().find(q::button("Add Keys and mouse to The desk by the big window upstairs")).frame();
    const auto back = popover().find(q::label("Put back Keys and mouse")).frame();
    EXPECT_GT(back.minY(), add.maxY() - 0.5);
    EXPECT_EQ(back.minX(), add.minX());

    // Many changed sections: the rows scroll in a view exactly as high as the cap.
    host.reset();
    std::vector<quendalkit::SaveBarSection> many;
    for (int i = 0; i < 9; ++i)
        many.emplace_back("windows." + std::to_string(i), "Windows " + std::to_string(i), "windows");
    bar = SaveBarController::make(*h.store, nullptr, h.dir / "save-draft.json");
    bar->start(many);
    show();
    editWindows();
    settleSaves();
    openPopover();
    auto scroller = popover().find(q::kind(viewkit::Kind::scrollView));
    EXPECT_EQ(scroller.frame().size.height, 340);
    EXPECT_EQ(popover().findAll(putBackButtons).size(), 9u);
}

namespace {
// A desktop whose key window stands on a screen of a given visible height.
class ScreenOfHeight final : public viewkit::Desktop {
  public:
    explicit ScreenOfHeight(double height) : height_(height) {}
    std::optional<double> keyWindowAvailableHeight() const override { return height_; }

  private:
    double height_;
};
} // namespace

// Without a height handed to it, the popover keeps within the screen its host's desktop tells.
TEST_F(ChangesPopover, TheCapComesFromTheHostsDesktopWhenNoHeightIsHanded) {
    open();
    std::vector<quendalkit::SaveBarSection> many;
    for (int i = 0; i < 9; ++i)
        many.emplace_back("windows." + std::to_string(i), "Windows " + std::to_string(i), "windows");
    bar = SaveBarController::make(*h.store, nullptr, h.dir / "save-draft.json");
    bar->start(many);
    for (const auto& [height, cap] : {std::pair{400.0, 340.0}, std::pair{300.0, 240.0}}) {
        desktop = std::make_shared<ScreenOfHeight>(height);
        host.reset();
        show();
        editWindows();
        settleSaves();
        openPopover();
        EXPECT_EQ(popover().find(q::kind(viewkit::Kind::scrollView)).frame().size.height, cap) << height;
    }
    // The plain desktop has no key window: the tallest cap.
    desktop = std::make_shared<viewkit::Desktop>();
    host.reset();
    show();
    settleSaves();
    openPopover();
    EXPECT_EQ(popover().find(q::kind(viewkit::Kind::scrollView)).frame().size.height,
              RecipeChangesPopover::tallestHeight);
}
