// A small recipes page written the way page descriptions read, and tested through the
// headless host: view state, environment objects, a menu, a disclosure row, a sheet bound to
// an optional item, an alert whose Cancel answers Return, and a 3-second timer in virtual time.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Runtime/Published.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace viewkit;

// Defines a recipes page with its models and runs it in a headless host on virtual time. Objects
// outside the page hold what is shared: the recipes, the window's navigation and the connected
// gear. The page's body reads them to choose between the list and the details of one recipe, and
// its buttons write back; a write to a published value posts a rebuild for a later main-queue
// turn. The open group and the last gear reading are view state, so they end with the page. The
// fixture fills the models before a test looks at the page.
struct Recipe {
    std::string id, name, symbol;
    std::vector<std::string> devices;
    // Compares every field and not just the id; remove depends on this through std::erase.
    friend bool operator==(const Recipe&, const Recipe&) = default;
};

// The active recipe is stored as an id and looked up on each use. If no recipe has that id, active
// gives null and others gives the whole list.
class RecipeStore final : public runtime::ObservableObject {
  public:
    runtime::Published<std::vector<Recipe>> recipes{this, {}};
    runtime::Published<std::optional<std::string>> activeID{this, std::nullopt};
    runtime::Published<std::optional<std::string>> notice{this, std::nullopt};

    // Null stands for both no id and an unknown id. Use the result at once or copy the recipe,
    // since setting recipes can replace the list it points into.
    const Recipe* recipe(const std::optional<std::string>& id) const {
        if (!id) return nullptr;
        for (const auto& r : recipes.get())
            if (r.id == *id) return &r;
        return nullptr;
    }
    const Recipe* active() const { return recipe(activeID.get()); }
    // Keeps the list's order and leaves out the active recipe: with Home active, the fixture's
    // list gives Studio and Travel. With no active id every recipe is returned.
    std::vector<Recipe> others() const {
        std::vector<Recipe> out;
        for (const auto& r : recipes.get())
            if (!activeID.get() || r.id != *activeID.get()) out.push_back(r);
        return out;
    }
    // Records only the id and a message; the recipe's devices are not touched. The message stays
    // until the page's dismiss button clears it or another text replaces it.
    void apply(const Recipe& r) {
        activeID.set(r.id);
        notice.set("Applied “" + r.name + "”");
    }
    void remove(const Recipe& r) {
        // Works on a copy, because r may refer to an element of the published list, as it does
        // when the delete alert passes *recipe(id). Erasing in that list itself could overwrite r
        // while it is still being compared.
        auto list = recipes.get();
        std::erase(list, r);
        recipes.set(list);
    }
    // The id stays the same, so the active and the selected recipe are still found after a rename.
    // An unknown id changes no name, but the list is set again all the same.
    void rename(const std::string& id, const std::string& name) {
        auto list = recipes.get();
        for (auto& r : list)
            if (r.id == id) r.name = name;
        recipes.set(list);
    }
};

// The id marks one presentation and recipeID the recipe to edit, so editing the same recipe twice
// gives two different items, each with its own sheet state.
struct UserSheet {
    int id;
    std::string recipeID;
};

class WindowNav final : public runtime::ObservableObject {
  public:
    // No value means list mode. An id without a recipe shows the list too, as the page goes by the
    // result of the lookup.
    runtime::Published<std::optional<std::string>> selectedRecipe{this, std::nullopt};
    runtime::Published<std::string> page{this, "recipes"};
    runtime::Published<std::optional<UserSheet>> userSheet{this, std::nullopt};
    // A plain int and not published, since counting up changes nothing on screen. Edit uses the
    // number and then raises it, so the first sheet gets 1 and the second 2.
    int nextSheet = 1;
};

// What is plugged in; the page reads it on appearing and on every timer tick.
class GearSource {
  public:
    std::vector<std::string> connected;
    // Counts the calls of current, which lets a test see that the timer has stopped even when the
    // page is gone.
    int reads = 0;
    std::vector<std::string> current() {
        ++reads;
        return connected;
    }
};

// Counts the recipe's own devices that are connected, by exact string; connected gear the recipe
// does not name is ignored. With only "audio:desk" connected, Home's two devices give "1 of 2
// connected". A recipe without devices reads "No gear" instead of "0 of 0 connected".
std::string gearStatus(const Recipe& r, const std::vector<std::string>& connected) {
    std::size_t here = 0;
    for (const auto& d : r.devices)
        if (std::find(connected.begin(), connected.end(), d) != connected.end()) ++here;
    if (r.devices.empty()) return "No gear";
    return std::to_string(here) + " of " + std::to_string(r.devices.size()) + " connected";
}

// The alert every destructive question uses: "Cancel" first (answers Return), the acting
// button second with no key equivalent; only the second button acts.
void confirm(Presenter& window, std::string title, std::string message, std::string action,
             std::function<void()> perform) {
    AlertRequest a;
    a.messageText = std::move(title);
    a.informativeText = std::move(message);
    // The handler below goes by position and not by title, so swapping these two would make Cancel
    // run the action.
    a.buttons = {"Cancel", AlertButton::withoutKey(std::move(action))};
    // The handler owns perform, because the answer can come long after confirm has returned.
    window.presentAlert(std::move(a), [perform = std::move(perform)](AlertResponse r) {
        if (r == alertSecondButton) perform();
    });
}

// Collects the new name in its own state and writes it to the store on Save only; Cancel just
// dismisses. The field starts empty and not with the present name, so Save stays disabled until
// something is typed.
class RenameSheet final : public View {
  public:
    explicit RenameSheet(std::string recipeID) : recipeID_(std::move(recipeID)) {}
    Environment<RecipeStore> recipes{this};
    EnvironmentValue<DismissAction> dismiss{this, env::dismiss};
    State<std::string> name{this, ""};

    Element body() const override {
        return VStack(leading, 12,
                      {
                          PanelHeader("pencil", "Rename"),
                          TextField("Name", name.binding()).textFieldStyle(TextFieldStyle::roundedBorder),
                          HStack({
                              Spacer(),
                              Button("Cancel", [this] { (*dismiss)(); })
                                  .keyboardShortcut(KeyboardShortcut::cancelAction()),
                              Button("Save",
                                     [this] {
                                         // Stored before the dismissal, as the name and the recipe
                                         // id both belong to the sheet that is about to end.
                                         recipes->rename(recipeID_, *name);
                                         (*dismiss)();
                                     })
                                  .keyboardShortcut(KeyboardShortcut::defaultAction())
                                  .disabled(name->empty()),
                          }),
                      })
            .padding(20);
    }

  private:
    std::string recipeID_;
};

class RecipesPage final : public View {
  public:
    Environment<RecipeStore> recipes{this};
    Environment<WindowNav> nav{this};
    Environment<GearSource> gear{this};
    Environment<Presenter> window{this};
    // Held by the page and bound to the disclosure row, so that the buttons of the recipe rows can
    // close the group as well.
    State<bool> othersExpanded{this, false};
    // The last reading of the gear source, empty until onAppear has run. The rows show this copy,
    // so a change of gear appears after the next tick and not at once.
    State<std::vector<std::string>> scannedGear{this};

    Element body() const override {
        // One lookup decides both the header and the content, so the two cannot disagree.
        const Recipe* selected = recipes->recipe(nav->selectedRecipe.get());
        // Appearing takes a first reading, so the gear texts need not wait three seconds for the
        // first tick. The sheet follows the optional item in nav: a value opens it, the item's id
        // tells one sheet from the next, and dismissing clears the value.
        return VStack(leading, 14,
                      {
                          selected ? detailsHeader(*selected) : listHeader(),
                          If(recipes->notice.get().has_value(), [this] { return noticeRow(); }),
                          selected ? details(*selected) : recipeList(),
                      })
            .onAppear([this] { scannedGear.set(gear->current()); })
            .every(3.0, [this] { scannedGear.set(gear->current()); })
            .onDisappear([this] { othersExpanded.set(false); })
            .sheet(
                bind(nav->userSheet), [](const UserSheet& s) { return s.id; },
                [](const UserSheet& s) { return RenameSheet(s.recipeID); });
    }

  private:
    Element listHeader() const {
        return PanelHeader("fork.knife", "Recipes", std::nullopt,
                           Menu("New recipe",
                                {
                                    Button("Save this setup as a recipe", [] {}),
                                    Button("Scan my gear", [this] { nav->page.set("welcome"); }),
                                })
                               .fixedSize());
    }

    Element detailsHeader(const Recipe& r) const {
        // Copied out of r, since the closures below run on a later press, when the recipe r refers
        // to may have been replaced.
        const std::string id = r.id;
        const std::string name = r.name;
        return VStack(leading, 8,
                      {
                          Button("Recipes", "chevron.left", [this] { nav->selectedRecipe.set(std::nullopt); })
                              .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                          PanelHeader(r.symbol, r.name, std::nullopt,
                                      HStack({
                                                 Button("Edit",
                                                        [this, id] {
                                                            nav->userSheet.set(UserSheet{nav->nextSheet++, id});
                                                        }),
                                                 Button("Delete", ButtonRole::destructive,
                                                        [this, id, name] {
                                                            confirm(*window, "Delete “" + name + "”?",
                                                                    "Your current settings are not changed.",
                                                                    "Delete recipe", [this, id] {
                                                                        // Looked up afresh when the answer arrives. The
                                                                        // recipe may have been renamed while the alert was
                                                                        // up, and remove compares whole recipes, so a copy
                                                                        // taken earlier would match nothing.
                                                                        if (const Recipe* r = recipes->recipe(id))
                                                                            recipes->remove(*r);
                                                                        // Outside the if, so the page goes back to the list
                                                                        // even when the recipe was already gone.
                                                                        nav->selectedRecipe.set(std::nullopt);
                                                                    });
                                                        }),
                                             })
                                          .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))),
                      });
    }

    // Needs a notice, as it dereferences the optional. Body therefore passes it to If as a
    // function next to the has_value test, and not as a finished element.
    Element noticeRow() const {
        return HStack(center, 8,
                      {
                          Image("checkmark.circle.fill").foregroundStyle(Color::green()),
                          Text(*recipes->notice.get()).font(Brand::subheadline),
                          Spacer(),
                          Button(Image("xmark"), [this] { recipes->notice.set(std::nullopt); })
                              .buttonStyle(BuiltinButtonStyle::plain)
                              .accessibilityLabel("Dismiss recipe message"),
                      })
            .padding(10)
            .background(RoundedRectangle(10).fill(Color::green().opacity(0.1)));
    }

    Element details(const Recipe& r) const {
        return BrandCard({Text(gearStatus(r, *scannedGear)).font(Brand::caption)});
    }

    // Shows the active recipe first and the rest in a group below it, which is left out when there
    // is nothing to put in it. Without an active recipe they all land in the group.
    Element recipeList() const {
        std::vector<Element> items;
        if (recipes->recipes.get().empty()) {
            items.push_back(BrandCard({
                Text("No recipes yet").font(Font::system(15, FontWeight::semibold, FontDesign::rounded)),
                Button("Save this setup as a recipe", [] {}).buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
            }));
        }
        if (const Recipe* a = recipes->active()) items.push_back(row(*a, true));
        const auto others = recipes->others();
        if (!others.empty()) {
            // The count is part of the label and so of the name the tests search by: three recipes
            // with one active read "Other recipes (2)".
            items.push_back(DisclosureRow(Text("Other recipes (" + std::to_string(others.size()) + ")"),
                                          {VStack(leading, 8,
                                                  {ForEach(
                                                      others, [](const Recipe& r) { return r.id; },
                                                      [this](const Recipe& r) { return row(r, false); })})
                                               .padding(Edge::top, 8)},
                                          othersExpanded.binding()));
        }
        return Group(items);
    }

    Element row(const Recipe& r, bool active) const {
        // Apply needs the id and the name, so its closure holds a whole recipe; opening the
        // details needs the id alone. Neither keeps the reference r.
        const Recipe copy = r;
        return BrandCard(
            {HStack(center, 12,
                    {
                        Button(HStack(center, 10,
                                      {
                                          Image(r.symbol).foregroundStyle(Brand::accentText).frame(22, std::nullopt),
                                          VStack(leading, 4,
                                                 {
                                                     Text(r.name).font(
                                                         Font::system(17, FontWeight::semibold, FontDesign::rounded)),
                                                     Text(gearStatus(r, *scannedGear))
                                                         .font(Brand::caption)
                                                         .foregroundStyle(Color::secondary())
                                                         .lineLimit(1),
                                                 }),
                                          Spacer(),
                                      }),
                               [this, id = r.id] {
                                   nav->selectedRecipe.set(id);
                                   // The page stays alive while it shows the details, and its
                                   // state with it, so without this the group would still be open
                                   // on the way back.
                                   othersExpanded.set(false);
                               })
                            .buttonStyle(BuiltinButtonStyle::plain)
                            .accessibilityHint("Open recipe details"),
                        active ? Element(StatusChip("Active", StatusChip::good)) : Empty(),
                        Button(active ? "Reapply" : "Apply",
                               [this, copy] {
                                   recipes->apply(copy);
                                   othersExpanded.set(false);
                               })
                            .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                    })});
    }
};

class SamplePageTest : public ::testing::Test {
  protected:
    SamplePageTest() : host(rt, make<RecipesPage>()) {
        // The recipes cover the three gear texts: with "audio:desk" connected, Home reads "1 of 2
        // connected", Studio "0 of 1 connected" and Travel "No gear".
        store.recipes.set({{"home", "Home", "house", {"audio:desk", "display:1"}},
                           {"studio", "Studio", "mic", {"audio:interface"}},
                           {"travel", "Travel", "airplane", {}}});
        store.activeID.set("home");
        gear.connected = {"audio:desk"};
        // The host works with the fixture's own objects, so a test can change them directly and
        // watch the page follow.
        host.environmentObject(store).environmentObject(nav).environmentObject(gear);
    }

    runtime::TestRuntime rt;
    RecipeStore store;
    WindowNav nav;
    GearSource gear;
    // Declared last on purpose of order: members are built from top to bottom and destroyed in
    // reverse, so the host gets a finished runtime and goes away before the runtime and the
    // models.
    TestHost host;
};

TEST_F(SamplePageTest, ListModeShowsHeaderActiveRowAndCollapsedOthers) {
    // The whole tree is compared, so any change to the page's structure shows here. The closed
    // group has no children in it, and a button without a title of its own is named by the texts
    // inside it, joined by a space.
    EXPECT_EQ(host.dump(), "VStack\n"
                           "  HStack\n"
                           "    Image fork.knife\n"
                           "    VStack\n"
                           "      Text \"Recipes\"\n"
                           "    Menu \"New recipe\"\n"
                           "      Button \"Save this setup as a recipe\"\n"
                           "      Button \"Scan my gear\"\n"
                           "  VStack\n"
                           "    HStack\n"
                           "      Button \"Home 1 of 2 connected\"\n"
                           "        HStack\n"
                           "          Image house\n"
                           "          VStack\n"
                           "            Text \"Home\"\n"
                           "            Text \"1 of 2 connected\"\n"
                           "      HStack\n"
                           "        Text \"Active\"\n"
                           "      Button \"Reapply\"\n"
                           "  DisclosureGroup \"Other recipes (2)\" ▸\n");
    EXPECT_EQ(host.find(q::button("Home 1 of 2 connected")).hint(), "Open recipe details");
}

TEST_F(SamplePageTest, MenuItemsAreChosenByTitle) {
    auto menu = host.find(q::menu("New recipe"));
    EXPECT_EQ(menu.options(), (std::vector<std::string>{"Save this setup as a recipe", "Scan my gear"}));
    menu.choose("Scan my gear");
    EXPECT_EQ(nav.page.get(), "welcome");
    // An unknown title throws, so a misspelt item in a test cannot pass unnoticed.
    EXPECT_THROW(menu.choose("Nope"), ViewKitError);
    EXPECT_THROW(menu.press(), ViewKitError); // a menu is opened, not pressed
}

TEST_F(SamplePageTest, DisclosureRowKeepsItsStateInThePageAndApplyClosesIt) {
    // Rows of a closed group are not in the tree at all, which is why Studio cannot be found yet.
    EXPECT_FALSE(host.exists("Studio"));
    host.press("Other recipes (2)"); // the label row toggles
    EXPECT_TRUE(host.find(q::disclosure("Other recipes (2)")).isExpanded());
    EXPECT_TRUE(host.exists("Studio"));

    // A model change rebuilds the page; the page's view state survives it.
    store.notice.set("Something happened");
    host.settle();
    EXPECT_TRUE(host.exists("Studio"));
    EXPECT_TRUE(host.exists("Something happened"));

    // Apply on a row inside the group makes it active and closes the group.
    host.findAll(q::button("Apply"))[0].press();
    // Home's button comes earlier in the tree but reads "Reapply", so the first exact match for
    // "Apply" belongs to Studio.
    EXPECT_EQ(store.activeID.get(), "studio");
    // The label still says 2: Studio has left the group and Home has joined Travel in it.
    EXPECT_FALSE(host.find(q::disclosure("Other recipes (2)")).isExpanded());
    EXPECT_EQ(host.find(q::role(Role::text) && q::containing("Applied")).text(), "Applied “Studio”");

    host.press(q::label("Dismiss recipe message"));
    EXPECT_FALSE(host.exists(q::containing("Applied")));
}

TEST_F(SamplePageTest, ModelChangesShowOnTheNextMainQueueTurn) {
    // Builds the page first, so that the missing text below means a rebuild still to come and not
    // a page that was never built.
    host.render();
    store.notice.set("Saved");
    EXPECT_FALSE(host.exists("Saved")); // not yet rebuilt: the rebuild is posted
    EXPECT_TRUE(host.host().rebuildPending());
    rt.runUntilIdle();
    EXPECT_TRUE(host.exists("Saved"));
}

TEST_F(SamplePageTest, DeleteAsksWithCancelAnsweringReturn) {
    host.press("Home 1 of 2 connected");
    EXPECT_EQ(nav.selectedRecipe.get(), "home");
    host.press("Delete");
    ASSERT_TRUE(host.hasAlert());
    EXPECT_EQ(host.alert().messageText, "Delete “Home”?");
    EXPECT_EQ(host.alert().informativeText, "Your current settings are not changed.");
    EXPECT_EQ(host.alertButtons(), (std::vector<std::string>{"Cancel", "Delete recipe"}));
    // Return belongs to Cancel and the acting button has no key, so a hasty Return cannot delete
    // anything.
    EXPECT_EQ(host.alert().keyEquivalent(0), "\r");
    EXPECT_EQ(host.alert().keyEquivalent(1), "");
    // While the alert is up nothing else can be used.
    EXPECT_THROW(host.press("Edit"), ViewKitError);

    // Return picks Cancel, so the handler does nothing: all three recipes and the selection stay.
    host.pressReturn();
    EXPECT_FALSE(host.hasAlert());
    EXPECT_EQ(store.recipes.get().size(), 3u);
    EXPECT_EQ(nav.selectedRecipe.get(), "home");

    host.press("Delete");
    host.answerAlert("Delete recipe");
    // The second button runs the stored action: one of three recipes goes, and clearing the
    // selection brings the list back.
    EXPECT_EQ(store.recipes.get().size(), 2u);
    EXPECT_FALSE(nav.selectedRecipe.get().has_value());
    EXPECT_TRUE(host.exists(q::menu("New recipe"))); // back in list mode
}

TEST_F(SamplePageTest, EditPresentsASheetForANewItemAndItsDismissClearsIt) {
    nav.selectedRecipe.set("studio");
    host.press("Edit");
    ASSERT_TRUE(host.hasSheet());
    EXPECT_EQ(nav.userSheet.get()->id, 1);
    EXPECT_THROW(host.press("Delete"), ViewKitError); // behind the sheet

    auto field = host.sheet().find(q::textField("Name"));
    // The name state is still empty here, so Save is disabled, and pressing Return before typing
    // would not reach a usable default button.
    EXPECT_FALSE(host.find(q::button("Save")).isEnabled());
    field.type("Vocal booth");
    EXPECT_TRUE(host.find(q::button("Save")).isEnabled());
    host.pressReturn(); // the sheet's default button
    EXPECT_FALSE(host.hasSheet());
    EXPECT_FALSE(nav.userSheet.get().has_value());
    // The sheet knew the recipe by id only, so the new name is found under the old id.
    EXPECT_EQ(store.recipe(std::string("studio"))->name, "Vocal booth");

    // A fresh sheet item starts with fresh sheet state.
    host.press("Edit");
    // The second Edit makes an item with id 2, and a new id means new state, so "Vocal booth" is
    // not carried over.
    EXPECT_EQ(host.sheet().find(q::textField("Name")).text(), "");
    host.pressEscape(); // the Cancel button answers Escape
    EXPECT_FALSE(host.hasSheet());
}

TEST_F(SamplePageTest, GearTextsFollowTheThreeSecondTimerWhileShown) {
    EXPECT_TRUE(host.exists("1 of 2 connected"));
    // The gear source is not observable, so this change posts no rebuild by itself; only the next
    // timed reading brings it to the page.
    gear.connected = {"audio:desk", "display:1"};
    // Stops just short of the tick. The 0.1 seconds that follow complete the 3.0, and the new
    // reading is taken then.
    host.advance(2.9);
    EXPECT_TRUE(host.exists("1 of 2 connected"));
    host.advance(0.1);
    EXPECT_TRUE(host.exists("2 of 2 connected"));

    // Once the page is no longer shown its timer stops.
    const int reads = gear.reads;
    host.host().setRoot(Text("elsewhere"));
    // Lets the page disappear before time moves on, as its timer ends with it.
    host.settle();
    // A timer still running would read the gear ten times in these 30 seconds.
    host.advance(30);
    EXPECT_EQ(gear.reads, reads);
}

TEST_F(SamplePageTest, ComingBackStartsWithFreshViewState) {
    host.press("Other recipes (2)");
    // Ends the page but not the models, which belong to the fixture, so the view state alone is
    // lost.
    host.host().setRoot(Text("elsewhere"));
    host.settle();
    host.host().setRoot(make<RecipesPage>());
    host.settle();
    // The new page starts from the initial value false, although the group was open when the old
    // page went away.
    EXPECT_FALSE(host.find(q::disclosure("Other recipes (2)")).isExpanded());
}

} // namespace
