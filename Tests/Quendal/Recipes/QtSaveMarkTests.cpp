// The save mark, the changes popover and the switch question drawn by the Qt backend and used
// with real mouse clicks and key presses; and their pictures, light and dark. The pictures go
// to QUENDAL_RECIPES_SNAPSHOTS when it names a folder (to look at them), else to a temporary
// folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <filesystem>
#include <memory>

#include "../../ViewKitQt/QtTestApp.h"
#include "Quendal/Recipes/AutoSwitchSheet.h"
#include "Quendal/Recipes/RecipeChangesPopover.h"
#include "Quendal/Recipes/RecipeSaveMark.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "SaveBarWorld.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

using namespace recipesapp;
using namespace recipestest;
using quendalkit::SaveBarController;
using testing_support::FakeSurface;
using testing_support::FaultAt;
using viewkit::ColorScheme;
using viewkitqt::QtWindow;
namespace q = viewkit::q;

namespace {

// Work done by the runtime, the view host or Qt's event queue can leave work for the other two, so
// the round is repeated. It does not move test time forward by a delay; tests do that themselves
// with advance.
void settle(runtime::TestRuntime& rt, QtWindow& w) {
    for (int i = 0; i < 3; ++i) {
        rt.runUntilIdle();
        w.host().settle();
        QApplication::processEvents();
    }
}

// Sizes the window to its content at `width`, as a popover or sheet window is.
void fitHeight(runtime::TestRuntime& rt, QtWindow& w, double width) {
    // The content has to be up to date before it is measured. The height is rounded up, so 240.2
    // becomes 241 and the last row is not cut off, and the second settle lays the views out at the
    // new size.
    settle(rt, w);
    w.resize({width, std::ceil(w.host().idealSize(width).height)});
    settle(rt, w);
}

// Looks in the window's own tree before its sheets and popovers, and returns null when neither has
// a match. It does not ask whether the view is visible; shownWidget does.
const viewkit::Node* nodeFor(QtWindow& w, const viewkit::Query& query) {
    if (const viewkit::Node* r = w.host().host().root())
        if (const viewkit::Node* n = qttest::findNode(*r, query)) return n;
    for (const viewkit::Node* p : w.host().host().presentations())
        if (const viewkit::Node* n = qttest::findNode(*p, query)) return n;
    return nullptr;
}

// Adds a parent before its children, so the outermost match comes first in the list.
void collect(const viewkit::Node& n, const viewkit::Query& query, std::vector<const viewkit::Node*>& out) {
    if (query.matches(n)) out.push_back(&n);
    n.forEachChild([&](const viewkit::Node& c) { collect(c, query, out); });
}

// The shown widget of the first view the query matches (a first-that-fits container keeps
// the alternatives it did not choose, hidden).
QWidget* shownWidget(QtWindow& w, const viewkit::Query& query) {
    std::vector<const viewkit::Node*> nodes;
    if (const viewkit::Node* r = w.host().host().root()) collect(*r, query, nodes);
    for (const viewkit::Node* p : w.host().host().presentations()) collect(*p, query, nodes);
    // Visibility is asked relative to the widget's own window, so this also works in a window that
    // has not been shown, as for the switch question's pictures.
    for (const viewkit::Node* n : nodes)
        if (QWidget* widget = w.host().widgetFor(n->id); widget && widget->isVisibleTo(widget->window())) return widget;
    return nullptr;
}

// A click in the middle of the view's widget, sent to the window it is in.
void click(runtime::TestRuntime& rt, QtWindow& w, const viewkit::Query& query) {
    QWidget* target = shownWidget(w, query);
    // A fatal assertion in a helper only leaves the helper: the click is skipped and the calling
    // test goes on.
    ASSERT_NE(target, nullptr) << query.describe();
    // The target may sit in a popover, which is a window of its own, so the point is mapped to
    // that window. Sending the click to the window handle lets Qt choose the receiver, and a
    // widget lying over the target would get it instead.
    QWidget* top = target->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, target->rect().center()));
    settle(rt, w);
}

// A key to the window in front: the top sheet or popover, else the window.
void key(runtime::TestRuntime& rt, QtWindow& w, Qt::Key k) {
    // The last presentation window is taken as the one in front.
    auto windows = w.host().presentationWindows();
    QWidget* front = windows.empty() ? w.widget() : windows.back();
    QTest::keyClick(front->windowHandle(), k);
    settle(rt, w);
}

std::filesystem::path snapshotFolder(const ::TempFolder& fallback) {
    const char* dir = std::getenv("QUENDAL_RECIPES_SNAPSHOTS");
    // A variable that is set but empty counts as unset; an empty path would put the pictures in
    // the working directory.
    return dir && *dir ? std::filesystem::path(dir) : fallback.path;
}

struct QtSaveMark : ::testing::Test, SaveBarWorld {
    // Qt needs its application object before the first widget, and this runs before any test body
    // creates a window.
    QtSaveMark() { qttest::app(); }
};

} // namespace

TEST_F(QtSaveMark, ARealClickOpensTheChangesAndPutsASectionBack) {
    open();
    QtWindow window("Mark", {420, 120});
    // The mark gets its controller and its store from the environment, so both are in place before
    // the root view is set.
    window.host().environmentObject(*bar).environmentObject(store());
    // The padding puts the mark's top 20 below the window's top, which is the 20 in the popover's
    // position check.
    window.host().setRoot(viewkit::make<RecipeSaveMark>(viewkit::Edge::top).padding(20));
    window.show(true);
    settle(h.rt, window);
    // Nothing to review: the mark is no button, a click opens nothing.
    click(h.rt, window, q::label("Desk"));
    EXPECT_TRUE(window.host().presentationWindows().empty());

    editWindows();
    // Waits out the save delay and then the confirmation, with 0.1 s to spare. The mark then shows
    // neither a pending save nor a message, but the button that opens the changes.
    h.rt.advance(runtime::seconds(SaveBarController::kSaveDelay + SaveBarController::kConfirmationExpiry + 0.1));
    settle(h.rt, window);
    click(h.rt, window, q::role(viewkit::Role::button));
    ASSERT_EQ(window.host().presentationWindows().size(), 1u);
    QWidget* pop = window.host().presentationWindows().front();
    EXPECT_TRUE(pop->isVisible());
    // Below the mark: the arrow edge is the mark's top for a mark at the top of a window.
    EXPECT_GT(pop->geometry().top(), window.widget()->mapToGlobal(QPoint(0, 0)).y() + 20);

    click(h.rt, window, q::label("Put back Windows"));
    // The surface itself has its old settings again; the section has not merely left the list of
    // changes.
    EXPECT_EQ(*h.windows->settings, kWindows);
    EXPECT_TRUE(bar->changedSections().empty());
    ASSERT_TRUE(bar->confirmation());
    EXPECT_EQ(bar->confirmation()->message, "Windows put back");
    window.hide();
}

TEST_F(QtSaveMark, TheQuestionAnswersEscapeWithStayAndReturnWithAddThenSwitch) {
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Return");
        quendalkit::Recipe travel = testing_support::recipeNamed("Travel", {{"input", part(R"({"rules":[2]})")}});
        travel.autoApply = true;
        travel.devices = {
            quendalkit::DeviceSignature::make(quendalkit::DeviceSignature::Kind::audioOutput, "usb", "USB Headset")};
        // Both passes share one world, and the edit or the answer in the first may have changed
        // this surface.
        h.input->settings = part(R"({"rules":[]})");
        // Desk is opened without an "input" section, so the edit that follows is something Desk
        // does not hold yet. That is what the question offers to add.
        open({{"audio", kAudio}, {"windows", kWindows}}, {travel});
        editInput();
        // The devices passed are the very ones Travel lists, and Travel has autoApply set. The
        // question is therefore waiting before the window exists, and the presenter must show it
        // as soon as it is mounted.
        store().considerAutoSwitch(travel.devices);
        ASSERT_TRUE(store().pendingSwitch());

        QtWindow window("Question", {700, 400});
        window.host().environmentObject(store());
        window.host().setRoot(viewkit::make<AutoSwitchPresenter>(true).padding(10));
        window.show(true);
        settle(h.rt, window);
        ASSERT_EQ(window.host().presentationWindows().size(), 1u);
        key(h.rt, window, escape ? Qt::Key_Escape : Qt::Key_Return);
        EXPECT_FALSE(store().pendingSwitch());
        EXPECT_TRUE(window.host().presentationWindows().empty());
        EXPECT_EQ(store().active()->name, escape ? "Desk" : "Travel");
        // Escape stays on Desk and leaves it without the section. Return first adds the section to
        // Desk and then makes Travel active, so the edit is not lost in the switch.
        EXPECT_EQ(store().recipe(desk.id)->sections.contains("input"), !escape);
        window.hide();
    }
}

namespace {

// One save bar over its own recipe file, for a picture of one state of the mark.
struct MarkState {
    ::TempFolder dir;
    std::shared_ptr<FakeSurface> audio = std::make_shared<FakeSurface>("audio", "Audio", kAudio);
    std::shared_ptr<FakeSurface> windows = std::make_shared<FakeSurface>("windows", "Windows", kWindows);
    std::shared_ptr<FakeSurface> input =
        std::make_shared<FakeSurface>("input", "Keys and mouse", part(R"({"rules":[]})"));
    // The controller is made from a reference to the store, so it is declared after it and
    // destroyed before it. The folder comes first and outlives both.
    std::unique_ptr<quendalkit::RecipeStore> store;
    std::shared_ptr<SaveBarController> bar;

    explicit MarkState(std::string name) {
        auto doc = quendalkit::RecipeFile::empty();
        const auto r = testing_support::recipeNamed(std::move(name), {{"audio", kAudio}, {"windows", kWindows}});
        doc.recipes = {r};
        doc.activeID = r.id;
        // Equal to what the fake surfaces hold, so the mark starts with nothing changed. "input"
        // is in neither list, which makes an edit there a section the recipe does not have.
        doc.appliedSections = {{"audio", kAudio}, {"windows", kWindows}};
        // The file must be on disk before the store is created on the same path. The surfaces are
        // then registered before the controller starts.
        quendalkit::JSONStore<quendalkit::RecipeFile>(dir / "recipes.json").save(doc);
        store = std::make_unique<quendalkit::RecipeStore>(dir / "recipes.json");
        for (auto& s : {audio, windows, input}) store->registerSurface(s);
        bar = SaveBarController::make(*store, nullptr, dir / "save-draft.json");
        bar->start({});
    }
    void edit(const std::shared_ptr<FakeSurface>& s, std::string json) {
        s->settings = part(std::move(json));
        // Assigning the fake's settings tells nobody, so the controller has to be notified by
        // hand.
        bar->settingsDidChange();
    }
    // Controller and store are attached to the element and not to the window, so marks with
    // different states can stand in one window.
    viewkit::Element mark() const {
        return viewkit::make<RecipeSaveMark>(viewkit::Edge::top).environmentObject(*bar).environmentObject(*store);
    }
};

} // namespace

TEST_F(QtSaveMark, PicturesOfTheMarkThePopoverAndTheQuestion) {
    using namespace viewkit;
    open({{"audio", part(R"({"gain":9})")}, {"windows", kWindows}}); // audio differed at launch
    ::TempFolder tmp;
    const auto out = snapshotFolder(tmp);
    runtime::TestRuntime& rt = h.rt;

    // The mark in each of its states, one under the other.
    MarkState idle("Desk"), counted("Desk"), review("Desk"), failed("Desk"), saved("Desk"), cooking("Desk"),
        longName("The desk by the big window upstairs in the study");
    {
        // Only this state has an edit waiting, and time passes while the fault is in force, so its
        // save is the one that fails. The fault ends with the block, before the other states save.
        FaultAt fault("rename");
        failed.edit(failed.windows, R"({"snap":false})");
        rt.advance(runtime::seconds(SaveBarController::kSaveDelay));
    }
    // Two edits to sections the recipe has, then one to "input", which it lacks: a count of
    // changes against something to review.
    counted.edit(counted.windows, R"({"snap":false})");
    counted.edit(counted.audio, R"({"gain":3})");
    review.edit(review.input, R"({"rules":[1]})");
    longName.edit(longName.windows, R"({"snap":false})");
    // Long enough for these saves to finish and their confirmations to disappear.
    rt.advance(runtime::seconds(SaveBarController::kSaveDelay + SaveBarController::kConfirmationExpiry + 0.1));
    // Edited after the long wait, so the single save delay below brings its confirmation up and
    // stops before that expires.
    saved.edit(saved.windows, R"({"snap":false})");
    // With the audio that already differed, these two edits give the popover its three kinds of
    // row.
    editWindows();
    editInput();
    rt.advance(runtime::seconds(SaveBarController::kSaveDelay));
    // Edited last with no advance after it, so its save stays pending through all the pictures.
    cooking.edit(cooking.windows, R"({"snap":false})");
    ASSERT_TRUE(failed.bar->saveFailed());
    ASSERT_TRUE(saved.bar->confirmation());
    ASSERT_TRUE(cooking.bar->pending());

    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        const std::string tag = scheme == ColorScheme::dark ? "dark" : "light";
        {
            QtWindow window("Marks", {300, 330});
            window.setColorScheme(scheme);
            // The padding leaves 260 of the window's 300, so the limit of 240 is what narrows the
            // long name. The outer frame fills the window and keeps the column at its top left.
            window.host().setRoot(
                VStack(leading, 12,
                       {idle.mark(), counted.mark(), review.mark(), failed.mark(), saved.mark(), cooking.mark(),
                        longName.mark().frame(FrameSpec{.maxWidth = 240, .alignment = Alignment::leading()})})
                    .padding(20)
                    .frame(
                        FrameSpec{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()}));
            settle(rt, window);
            std::string error;
            EXPECT_TRUE(window.renderToPNG((out / ("save-mark-" + tag + ".png")).string(), &error)) << error;
        }
        {
            // The popover's content, as the mark opens it: one row of each kind.
            QtWindow window("Changes", {RecipeChangesPopover::width, 470});
            window.setColorScheme(scheme);
            window.host().environmentObject(*bar).environmentObject(store());
            window.host().setRoot(make<RecipeChangesPopover>());
            // The height of 470 is only a starting value; the content decides the final one.
            fitHeight(rt, window, RecipeChangesPopover::width);
            std::string error;
            EXPECT_TRUE(window.renderToPNG((out / ("changes-popover-" + tag + ".png")).string(), &error)) << error;
        }
        {
            // A failed save, and the new-recipe form after a failed save.
            QtWindow window("Changes", {RecipeChangesPopover::width, 520});
            window.setColorScheme(scheme);
            window.host().environmentObject(*failed.bar).environmentObject(*failed.store);
            window.host().setRoot(make<RecipeChangesPopover>(std::string("Desk 2")));
            // This window is clicked, and the click goes through a window handle, which a widget
            // has once it has been shown.
            window.show(false);
            settle(rt, window);
            {
                // The click settles before it returns, so the save runs and fails inside this
                // block.
                FaultAt fault("rename");
                click(rt, window, q::button("Save"));
            }
            // Measured after the click, because the error message is part of the height.
            fitHeight(rt, window, RecipeChangesPopover::width);
            EXPECT_NE(nodeFor(window, q::text("Could not save the recipe.")), nullptr);
            std::string error;
            EXPECT_TRUE(window.renderToPNG((out / ("changes-popover-form-" + tag + ".png")).string(), &error)) << error;
            window.hide();
        }
        for (const char* current : {"Desk", "The desk by the big window upstairs"}) {
            QtWindow window("Question", {AutoSwitchSheet::width, 240});
            window.setColorScheme(scheme);
            window.host().environmentObject(store());
            // Built by hand and not raised by the store, so the current recipe's name can be long
            // without a recipe of that name.
            window.host().setRoot(make<AutoSwitchSheet>(
                quendalkit::PendingSwitch{desk.id, "Travel", desk.id, current, {"Audio", "Keys and mouse"}}));
            fitHeight(rt, window, AutoSwitchSheet::width);
            // With short names the three buttons fit side by side; with long ones they stack.
            std::vector<int> tops;
            // Listed in the order in which they stack, which the comparisons below depend on.
            for (const std::string& title : {quendalkit::RecipeWording::stay(current), std::string("Switch without it"),
                                             quendalkit::RecipeWording::saveThenSwitch(current)}) {
                // Both arrangements are in the view tree, so the search must skip the hidden one,
                // whose positions mean nothing.
                QWidget* w = shownWidget(window, q::button(title));
                ASSERT_NE(w, nullptr) << title;
                tops.push_back(w->mapTo(w->window(), QPoint(0, 0)).y());
            }
            // Compared as a string, since two character pointers would compare addresses. "Desk"
            // expects one shared top for the three buttons, the long name a larger top for each
            // next one.
            if (current == std::string("Desk")) {
                EXPECT_EQ(tops[0], tops[1]);
                EXPECT_EQ(tops[1], tops[2]);
            } else {
                EXPECT_LT(tops[0], tops[1]);
                EXPECT_LT(tops[1], tops[2]);
            }
            std::string error;
            // The long name adds "long-", as in switch-sheet-long-dark.png, so that the four
            // pictures do not overwrite each other.
            const std::string name =
                std::string("switch-sheet-") + (current == std::string("Desk") ? "" : "long-") + tag + ".png";
            EXPECT_TRUE(window.renderToPNG((out / name).string(), &error)) << error;
        }
    }
}
