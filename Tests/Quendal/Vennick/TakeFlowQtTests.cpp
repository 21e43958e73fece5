// The take flow in a real Qt window, used with the mouse and the keyboard: a shelf card taken
// whole through the detail, match and review steps (a line switch flipped off and on again),
// the keep-count question answered with Return, the cook-in and the done step's buttons; a
// part chosen by a click on its row and added. Pictures of every step, light and dark, go to
// QUENDAL_VENNICK_SNAPSHOTS when it is set.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "../../QuendalKit/RecipeStoreHarness.h"
#include "../../QuendalKit/SharedSetup/SetupTrees.h"
#include "../../ViewKitQt/QtTestApp.h"
#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Vennick/TakeFlowView.h"
#include "Support/JSONValue.h"
#include "VennickHarness.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

namespace {

using namespace vennickharness;
using testing_support::FakeSurface;
using vennickapp::TakeFlowView;
using vennickapp::TakeSession;
using viewkitqt::QtWindow;
using Stage = TakeSession::Stage;
namespace q = viewkit::q;

// The list under "parts" and the keys under "settings" name the same two sections. A test that
// narrows one has to narrow the other as well, as the one-section test below does.
support::JSONValue qtTwoParts() {
    auto root = tree(R"({"formatVersion": 1, "title": "Evening desk", "line": "Calm", "parts": ["windows", "clipboard"],
                         "gear": [], "requirements": {"plugins": [], "minMacOS": null, "permissions": []}})");
    support::JSONObject settings;
    settings.set("windows", tree(kSoundWindows));
    settings.set("clipboard", tree(kSoundClipboard));
    root.object()->set("settings", support::JSONValue(std::move(settings)));
    return root;
}

// Builds the body answered for api/shelf/item. The id and handle are the ones on the card that
// shelf() makes, and the setup travels whole under "document", with a formatVersion of its own
// beside the item's.
std::string qtItem(const support::JSONValue& document) {
    support::JSONObject o;
    o.set("id", support::JSONValue("v-1"));
    o.set("title", support::JSONValue("Evening desk"));
    support::JSONObject cook;
    cook.set("handle", support::JSONValue("mira"));
    o.set("cook", support::JSONValue(std::move(cook)));
    o.set("version", support::JSONValue(3LL));
    o.set("state", support::JSONValue("public"));
    o.set("document", document);
    o.set("formatVersion", support::JSONValue(1LL));
    return support::json::encoded(support::JSONValue(std::move(o)), false);
}

// Members are destroyed in reverse order, so the window declared last goes before the harness
// whose recipes and navigation its view was given. TearDown drops it earlier still, after hiding
// it.
struct TakeFlowQt : ::testing::Test {
    Harness h;
    std::shared_ptr<FakeSurface> windows =
        std::make_shared<FakeSurface>("windows", "Windows", testing_support::part(R"({"gapPoints":2})"));
    std::shared_ptr<FakeSurface> clipboard =
        std::make_shared<FakeSurface>("clipboard", "Clipboard", testing_support::part(R"({"maxItems":50})"));
    std::unique_ptr<QtWindow> window;

    // Qt needs its application object before any widget exists, so that call comes first. The
    // venue's answers and the two surfaces are in place before make() builds the controller.
    void SetUp() override {
        qttest::app();
        h.venue->answer = [](const ShelfRequest& r) {
            if (r.path == "api/shelf/item") return ok(qtItem(qtTwoParts()));
            if (r.path == "api/shelf/take") return ok(R"({"again":false,"takeToken":"tok-1","counted":true})");
            return ok("{}");
        };
        for (auto& s : {windows, clipboard}) h.recipes->registerSurface(s);
        h.make();
    }
    void TearDown() override {
        if (window) window->hide();
        window.reset();
    }
    std::shared_ptr<TakeSession> shelf() {
        ShelfCard card;
        card.id = "v-1";
        card.title = "Evening desk";
        card.cook.handle = "mira";
        auto s = std::make_shared<TakeSession>(h.controller, card);
        h.controller->take.set(s);
        EXPECT_TRUE(h.run(s->load()));
        return s;
    }
    // Each call replaces the window, so widgets and nodes found earlier must not be used after it.
    // The window has to be shown before any click or key, because those are sent to its native
    // handle.
    void show(const std::shared_ptr<TakeSession>& s, viewkit::ColorScheme scheme = viewkit::ColorScheme::light) {
        if (window) window->hide();
        window = std::make_unique<QtWindow>("Take", viewkit::Size{640, 820});
        window->setColorScheme(scheme);
        window->host().setRoot(viewkit::make<TakeFlowView>(s)
                                   .environment(seams::isMainWindowKey, true)
                                   .environmentObject(*h.recipes)
                                   .environmentObject(h.nav)
                                   .padding(16));
        window->show(true);
        settle();
    }
    // Work moves between three places: tasks in the harness runtime, the view host's updates and
    // Qt's event queue. One can give another something to do, so the round is made four times; it
    // is a fixed count, not a wait until all are quiet.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            h.rt.runUntilIdle();
            window->host().settle();
            QApplication::processEvents();
        }
    }
    // Sheets are searched before the main window, so a button on an open sheet wins over one with
    // the same label underneath. A sheet's widget counts only while visible; the main window's is
    // returned as found. Null means no match.
    QWidget* widget(const viewkit::Query& query) {
        for (const viewkit::Node* p : window->host().host().presentations())
            if (const viewkit::Node* n = qttest::findNode(*p, query))
                if (QWidget* w = window->host().widgetFor(n->id); w && w->isVisibleTo(w->window())) return w;
        if (const viewkit::Node* root = window->host().host().root())
            if (const viewkit::Node* n = qttest::findNode(*root, query)) return window->host().widgetFor(n->id);
        return nullptr;
    }
    // The click goes to the top-level window at the widget's centre, so Qt itself picks what lies
    // under that point. A failed assertion here leaves only this helper; the test goes on, and its
    // next check has to notice.
    void click(const viewkit::Query& query) {
        QWidget* w = widget(query);
        ASSERT_NE(w, nullptr) << query.describe();
        ASSERT_TRUE(w->isEnabled()) << query.describe();
        QWidget* top = w->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
        settle();
    }
    // With a sheet open the key goes to the last one in the list, otherwise to the main window.
    // That is how Return reaches the count question below.
    void key(Qt::Key k) {
        auto sheets = window->host().presentationWindows();
        QWidget* front = sheets.empty() ? window->widget() : sheets.back();
        QTest::keyClick(front->windowHandle(), k);
        settle();
    }
    void picture(const std::string& name) {
        const char* dir = std::getenv("QUENDAL_VENNICK_SNAPSHOTS");
        if (!dir || !*dir) return;
        EXPECT_TRUE(window->renderToPNG((std::filesystem::path(dir) / ("take-" + name + ".png")).string()));
    }
};

TEST_F(TakeFlowQt, ACardTakenWholeWithClicksAndReturn) {
    auto s = shelf();
    ASSERT_EQ(s->stage.get(), Stage::detail());
    show(s);
    picture("detail");
    click(q::button("Fit to my gear"));
    EXPECT_EQ(s->stage.get(), Stage::match());
    picture("match");
    click(q::button("Review the changes"));
    ASSERT_EQ(s->stage.get(), Stage::review());
    picture("review");
    // Title and id are copied before anything is clicked, so they don't depend on the plan staying
    // as it is. The clicks ask for the toggle role as well as the label, to reach the switch
    // itself.
    const std::string line = s->plan.get()->lines.front().title;
    const std::string id = s->plan.get()->lines.front().id;
    click(q::label(line) && q::role(viewkit::Role::toggle));
    EXPECT_TRUE(s->switchedOff.get().contains(id));
    click(q::label(line) && q::role(viewkit::Role::toggle));
    EXPECT_FALSE(s->switchedOff.get().contains(id));
    click(q::button("Apply as “Evening desk”"));
    // The question appears because this harness was given no earlier answer. The one-section test
    // below commits a yes first and goes straight through.
    ASSERT_TRUE(s->askCount.get());
    ASSERT_EQ(window->host().presentationWindows().size(), 1u);
    picture("count");
    key(Qt::Key_Return);
    EXPECT_FALSE(s->askCount.get());
    // At most 20 steps of 0.05, one second of virtual time. It stops at the cook-in as soon as
    // that shows, to get its picture, but accepts a flow that is already done.
    for (int i = 0; i < 20 && s->stage.get() != Stage::cookin() && s->stage.get() != Stage::done(); ++i)
        h.advance(0.05);
    settle();
    if (s->stage.get() == Stage::cookin()) picture("cookin");
    h.advance(3);
    settle();
    ASSERT_EQ(s->stage.get(), Stage::done());
    ASSERT_TRUE(s->applied.get());
    picture("done");
    click(q::button("It works"));
    // The first click only opens a preview of the report; the second one moves it on. Whether
    // sending then succeeds is left open here.
    EXPECT_EQ(s->sending.get().kind, TakeSession::Sending::Kind::preview);
    click(q::button("Send report"));
    EXPECT_NE(s->sending.get().kind, TakeSession::Sending::Kind::preview);
    // The recipe's id is kept before "Put everything back", as it is needed afterwards to show
    // that the recipe is gone.
    const auto recipe = s->applied.get()->recipeID;
    ASSERT_TRUE(recipe);
    ASSERT_TRUE(h.recipes->recipe(*recipe));
    click(q::button("Put everything back"));
    EXPECT_FALSE(h.recipes->recipe(*recipe));
    EXPECT_EQ(s->stage.get(), Stage::review()); // the setup can be taken again
    click(q::button("Not now"));
    EXPECT_EQ(h.controller->take.get(), nullptr);
}

TEST_F(TakeFlowQt, APartIsChosenByAClickOnItsRow) {
    auto s = shelf();
    show(s);
    click(q::button("Take one part"));
    ASSERT_EQ(s->stage.get(), Stage::partPicker());
    picture("part");
    // The first part is chosen on arrival; a click on the second row's title chooses it.
    QWidget* second = widget(q::text("Clipboard"));
    ASSERT_NE(second, nullptr);
    QWidget* top = second->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, second->mapTo(top, second->rect().center()));
    settle();
    // The chosen row carries the selected trait, on its widget too.
    const viewkit::Query selectedRow("the selected row",
                                     [](const viewkit::Node& n) { return n.semantics() && n.semantics()->isSelected; });
    const viewkit::Node* chosen = qttest::findNode(*window->host().host().root(), selectedRow);
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(qttest::findNode(*chosen, q::text("Clipboard")), nullptr);
    // The selected trait is checked on the node first. The accessibility check runs only if that
    // node has a widget of its own.
    if (QWidget* w = window->host().widgetFor(chosen->id)) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->state().selected);
    }
    click(q::button("Add and try it now"));
    // Any of four results will do: a part on trial, the count question, a preset note or a
    // message. The check is only that the button led somewhere.
    EXPECT_TRUE(s->pendingPart || s->askCount.get() || s->presetNote.get() || s->message.get());
}

TEST_F(TakeFlowQt, AOneSectionCardGoesIntoARecipeOfTheirChoiceAndBack) {
    VennickState counted;
    counted.count = CountChoice::yes;
    h.controller->commit(counted);
    auto doc = qtTwoParts();
    doc.object()->set("parts", tree(R"(["windows"])"));
    support::JSONObject settings;
    settings.set("windows", tree(kSoundWindows));
    doc.object()->set("settings", support::JSONValue(std::move(settings)));
    // The document is captured by value, because this callback stays with the harness and may be
    // called after the local one has changed.
    h.venue->answer = [doc](const ShelfRequest& r) {
        if (r.path == "api/shelf/item") return ok(qtItem(doc));
        if (r.path == "api/shelf/take") return ok(R"({"again":false,"takeToken":"tok-1","counted":true})");
        return ok("{}");
    };
    const auto home = *h.recipes->create("Home", "house", {});
    h.recipes->create("Work", "house", {}); // the active one, listed first
    auto s = shelf();
    show(s);
    click(q::button("Fit to my gear"));
    click(q::button("Review the changes"));
    click(q::button("Choose a recipe"));
    ASSERT_EQ(s->stage.get(), Stage::destination());
    picture("destination");
    // The picker with the keyboard: down from the active recipe to Home.
    QWidget* pickerWidget = widget(q::picker("Recipe"));
    ASSERT_NE(pickerWidget, nullptr);
    // The node's widget may be the combo box itself or a container around it, so both are tried.
    auto* combo = qobject_cast<QComboBox*>(pickerWidget);
    if (!combo) combo = pickerWidget->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "Work");
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    settle();
    EXPECT_EQ(combo->currentText(), "Home");
    // The button's label shows that the session followed the keyboard choice, not just that the
    // combo box shows other text. Return then has to add to Home.
    ASSERT_NE(widget(q::button("Add to Home")), nullptr);
    key(Qt::Key_Return);
    for (int i = 0; i < 20 && s->stage.get() != Stage::done(); ++i) h.advance(0.05);
    settle();
    ASSERT_EQ(s->savedSection.get(), std::optional<std::string>("Home"));
    picture("section-taken");
    // A copy of the sections with the new part in them. After "Put back" they must differ from it,
    // which shows that the recipe itself was changed back and not only the step.
    const auto taken = h.recipes->recipe(home.id)->sections;
    click(q::button("Put back"));
    EXPECT_NE(h.recipes->recipe(home.id)->sections, taken);
    EXPECT_EQ(s->stage.get(), Stage::destination()); // back to choosing, with the sentence that it was put back
    ASSERT_NE(widget(q::text(std::string(TakeSession::putBackEarlier))), nullptr);
    click(q::button("Back"));
    click(q::button("Not now"));
    EXPECT_EQ(h.controller->take.get(), nullptr);
}

TEST_F(TakeFlowQt, PicturesOfTheStepsInTheDark) {
    const char* dir = std::getenv("QUENDAL_VENNICK_SNAPSHOTS");
    if (!dir || !*dir) GTEST_SKIP() << "QUENDAL_VENNICK_SNAPSHOTS is not set";
    auto s = shelf();
    // The stages are set directly on one loaded session instead of being clicked through. Each
    // gets a new dark window, and its picture is named after the number of the stage's kind.
    for (auto stage :
         {Stage::detail(), Stage::match(), Stage::review(), Stage::partPicker(), Stage::failed("The venue said no.")}) {
        s->stage.set(stage);
        show(s, viewkit::ColorScheme::dark);
        picture("dark-" + std::to_string(static_cast<int>(stage.kind)));
    }
}

} // namespace
