// Failed writes as the person meets them in the running app's Qt windows, with real clicks: a
// take whose switch cannot be written says so on the review, scrolled into view, and takes its
// recipe back; a "Put everything back" that cannot be written says so on the done step, and one
// that works says so on the review it returns to; going back in a recipe that cannot be written
// is drawn as a failure on the recipes page; the Audio page says when audio.json could not be
// written; a way back the store could not write shows as not put back in the changes until "Try
// again" lands; a new recipe that cannot be written keeps its sheet open and says so; a copy's
// "Put back" that cannot be written says so and stays to try again.

#include <gtest/gtest.h>

#include "../QuendalKit/RecipeStoreHarness.h"
#include "../QuendalKit/SharedSetup/SetupTrees.h"
#include "QtPagesFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <filesystem>

#include "AudioCore/AudioSettings.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Dump.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"

namespace {

using namespace shell;
using namespace seams;
namespace fs = std::filesystem;
namespace q = viewkit::q;
using TakeStage = vennickapp::TakeSession::Stage;
using testing_support::FaultAt;

// The widget lies inside the visible part of the scroll area it is in.
bool inView(QWidget* w) {
    if (!w || !w->isVisible()) return false;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            const QRect shown = area->viewport()->rect();
            const QRect at(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
            return shown.intersects(at);
        }
    return true;
}

// Virtual time in steps, so the cook-in's beats and the saves run, with Qt's events between.
struct QtFailedWrites : pagecontrolstest::QtPages {
    void pass(double seconds) {
        for (double t = 0; t < seconds; t += 0.25) {
            rt.advance(runtime::seconds(0.25));
            settle(1);
        }
    }
};

} // namespace

TEST_F(QtFailedWrites, ATakeWhoseSwitchCannotBeWrittenSaysSoInViewAndItsPutBackSaysWhatItDid) {
    start();
    // The windows lines need the accessibility grant to go on.
    Shared::demoMac().permissions->set(platform::permissions::Grant::accessibility,
                                       platform::permissions::GrantState::granted);
    auto& venue = Shared::vennick();
    // A setup of every part: its review runs past the window's height.
    auto setup = fullSetup();
    setup.object()->set("title", support::JSONValue("Evening desk"));
    venue.openFileSetup(*quendalkit::SharedSetup::fromJSON(setup), std::nullopt, "evening.norvane-setup");
    auto session = venue.take.get();
    ASSERT_NE(session, nullptr);
    session->stage.set(TakeStage::review());
    Shared::showWindow(std::nullopt, true);
    settle();
    // A short window: the take button is at the foot of a review taller than the page.
    QWidget* take = widget(q::button("Apply as “Evening desk”"));
    ASSERT_NE(take, nullptr) << viewkit::plainText(*mainHost()->host().root());
    take->window()->resize(1000, 300);
    settle();

    const std::size_t before = Shared::recipes().recipes().size();
    {
        // The recipe is stored; then the first write of the switch (its journal) cannot be written.
        bool failed = false;
        FaultAt full([&](std::string_view) {
            if (failed || Shared::recipes().recipes().size() == before) return false;
            return failed = true;
        });
        click(widget(q::button("Apply as “Evening desk”")));
        pass(2);
    }
    settle();
    EXPECT_EQ(session->stage.get(), TakeStage::review());
    EXPECT_EQ(Shared::recipes().recipes().size(), before) << "the taken recipe went again";
    QWidget* said = widget(q::text(std::string(vennickapp::TakeSession::couldNotSaveRecipe)));
    ASSERT_NE(said, nullptr) << "said on the review";
    EXPECT_TRUE(inView(said)) << "and scrolled into view";
    QScrollArea* page = nullptr;
    for (QWidget* p = said->parentWidget(); p && !page; p = p->parentWidget()) page = qobject_cast<QScrollArea*>(p);
    ASSERT_NE(page, nullptr);
    EXPECT_GT(page->verticalScrollBar()->value(), 0)
        << "the page was scrolled down to it; max " << page->verticalScrollBar()->maximum() << " window "
        << said->window()->height() << " at " << said->mapTo(page->widget(), QPoint(0, 0)).y();
    EXPECT_EQ(node(q::containing("is on")), nullptr);

    // Taken again with room on the disk: done. Its put-back cannot be written and says so there.
    click(widget(q::button("Apply as “Evening desk”")));
    pass(2);
    ASSERT_EQ(session->stage.get(), TakeStage::done());
    {
        FaultAt full("rename");
        click(widget(q::button("Put everything back")));
        settle();
    }
    EXPECT_EQ(session->stage.get(), TakeStage::done());
    QWidget* refused = widget(q::text(std::string(quendalkit::RecipeStore::kRefusedToReplace)));
    ASSERT_NE(refused, nullptr) << "said where it was pressed";
    EXPECT_TRUE(inView(refused));
    // Pressed again with room: the review it returns to says what it did.
    click(widget(q::button("Put everything back")));
    settle();
    EXPECT_EQ(session->stage.get(), TakeStage::review());
    EXPECT_NE(widget(q::text("Put everything back. “Evening desk” is off this Mac.")), nullptr);
    EXPECT_EQ(Shared::recipes().recipes().size(), before);
}

TEST_F(QtFailedWrites, GoingBackInARecipeThatCannotBeWrittenIsDrawnAsAFailure) {
    start();
    auto& store = Shared::recipes();
    const auto desk = *store.create("Desk", "desktopcomputer", {"windows"});
    auto windowsPart = store.snapshot({"windows"}, true).at("windows");
    windowsPart.bytes.insert(windowsPart.bytes.size() - 1, R"(,"gapPoints":7)");
    // Desk holds a version from before today's save.
    auto later = *store.recipe(desk.id);
    later.previous = quendalkit::RecipeVersion{later.sections, later.updatedAt, later.updatedAt, false};
    later.sections["windows"] = windowsPart;
    ASSERT_TRUE(store.revertRecipe(later, store.recipe(desk.id)->sections, later.sections));
    const auto held = *store.recipe(desk.id);
    Shared::nav().setSelectedRecipe(desk.id);
    Shared::showWindow(AppPage::recipes(), true);
    settle();
    QWidget* back = widget(q::containing("Go back to the version before") && q::role(viewkit::Role::button));
    ASSERT_NE(back, nullptr);
    {
        FaultAt full("rename");
        click(back);
        settle();
    }
    EXPECT_EQ(*store.recipe(desk.id), held) << "nothing went back";
    EXPECT_NE(widget(q::text("Could not fully restore Desk. Could not save the current recipe.")), nullptr);
    EXPECT_NE(node(q::image("exclamationmark.triangle.fill")), nullptr) << "drawn as a failure";
    EXPECT_EQ(node(q::image("checkmark.circle.fill")), nullptr) << "with no check";
    // With room it goes back, and that is drawn with its check.
    click(widget(q::containing("Go back to the version before") && q::role(viewkit::Role::button)));
    settle();
    EXPECT_EQ(store.recipe(desk.id)->sections, held.previous->sections);
    EXPECT_NE(widget(q::text("Restored the earlier version of “Desk”.")), nullptr);
    EXPECT_NE(node(q::image("checkmark.circle.fill")), nullptr);
}

TEST_F(QtFailedWrites, TheAudioPageSaysWhenAudioJsonCouldNotBeWritten) {
    start();
    Shared::showWindow(AppPage::audio(), true);
    settle();
    QWidget* equalizer = widget(q::toggle("Equalizer"));
    ASSERT_NE(equalizer, nullptr);
    const bool was = Shared::audio().settings().eq.enabled;
    {
        FaultAt full("rename");
        click(equalizer);
        pass(1);
        Shared::audio().flushSettings();
        settle();
    }
    EXPECT_NE(Shared::audio().settings().eq.enabled, was) << "the change works now";
    EXPECT_NE(widget(q::text("Could not save the audio settings.")), nullptr);
    click(widget(q::toggle("Equalizer")));
    pass(1);
    Shared::audio().flushSettings();
    settle();
    EXPECT_EQ(node(q::text("Could not save the audio settings.")), nullptr) << "gone once a write lands";
}

namespace {

// The banner's "Put back" in the changes popover (the rows' buttons name their section).
viewkit::Query bannerPutBack() {
    return viewkit::Query("the banner's Put back", [](const viewkit::Node& n) {
        return n.kind == viewkit::Kind::button && n.title() == "Put back" && !(n.semantics() && n.semantics()->label);
    });
}

// Desk active, and Headset desk with another equalizer preamp, stored, not on.
struct TwoDesks {
    quendalkit::Recipe desk, headset;
    TwoDesks() {
        auto& store = Shared::recipes();
        desk = *store.create("Desk", "desktopcomputer", {"audio", "windows"});
        auto audio = *quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(desk.sections.at("audio"));
        audio.eq.defaultProfile.preampDB = -6;
        auto parts = desk.sections;
        parts["audio"] = *quendalkit::RecipeJSON::encode(audio);
        headset =
            *store.addTaken(quendalkit::Recipe::make("Headset desk", "headphones", {}, parts, false, desk.createdAt));
    }
};

} // namespace

TEST_F(QtFailedWrites, AWayBackThatCannotBeWrittenShowsNotPutBackInTheChangesUntilTryAgainLands) {
    start();
    TwoDesks two;
    show(AppPage::recipes());
    {
        // The disk fills after the journal and audio.json of the switch: its way back cannot be written.
        bool full = false;
        int renames = 0;
        FaultAt disk([&](std::string_view step) {
            if (step == "rename" && !full && ++renames == 2) full = true;
            return full && (step == "open" || step == "write");
        });
        Shared::recipes().apply(two.headset.id);
        ASSERT_TRUE(Shared::recipes().isUnsettled());
        settle();
        click(widget(q::label("Desk · Not put back")));
        settle();
        EXPECT_NE(widget(q::text("Could not put back Desk’s settings")), nullptr) << "said in the changes";
        EXPECT_NE(widget(q::text("Not put back to Desk’s settings yet.")), nullptr) << "on the equalizer's row";
        EXPECT_EQ(node(q::button("Keep in recipe")), nullptr) << "another recipe's settings are no keeping";
        // Tried again with the disk still full: still waiting, still said.
        click(widget(q::button("Try again")));
        settle();
        EXPECT_TRUE(Shared::recipes().isUnsettled());
        EXPECT_NE(widget(q::text("Could not put back Desk’s settings")), nullptr);
    }
    // With room it lands: Desk's own audio is back and nothing is left to show.
    click(widget(q::button("Try again")));
    settle();
    EXPECT_FALSE(Shared::recipes().isUnsettled());
    EXPECT_EQ(Shared::audio().settings().eq.defaultProfile.preampDB,
              quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(two.desk.sections.at("audio"))
                  ->eq.defaultProfile.preampDB);
    EXPECT_EQ(node(q::text("Could not put back Desk’s settings")), nullptr);
    EXPECT_NE(widget(q::label("Desk")), nullptr);
}

TEST_F(QtFailedWrites, ANewRecipeThatCannotBeWrittenKeepsItsSheetOpenAndSaysSo) {
    start();
    TwoDesks two;
    Shared::newRecipe();
    settle();
    QLineEdit* edit = lineEdit(q::textField("Name, e.g. Home desk or On the road"));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "Sofa");
    settle();
    const std::size_t listed = Shared::recipes().recipes().size();
    {
        FaultAt full("rename");
        click(widget(q::button("Save recipe")));
        settle();
    }
    QWidget* said = widget(q::text(std::string(quendalkit::RecipeStore::kCouldNotSave)));
    ASSERT_NE(said, nullptr) << "said in the sheet";
    EXPECT_TRUE(inView(said));
    EXPECT_NE(widget(q::button("Save recipe")), nullptr) << "the sheet stays open";
    EXPECT_EQ(Shared::recipes().recipes().size(), listed);
    EXPECT_EQ(Shared::recipes().activeID(), two.desk.id);
    click(widget(q::button("Save recipe")));
    settle();
    EXPECT_EQ(node(q::button("Save recipe")), nullptr) << "made with room, and the sheet closes";
    ASSERT_EQ(Shared::recipes().recipes().size(), listed + 1);
    EXPECT_EQ(Shared::recipes().active()->name, "Sofa");
}

TEST_F(QtFailedWrites, ACopysPutBackThatCannotBeWrittenStaysInTheChangesToTryAgain) {
    start();
    TwoDesks two;
    show(AppPage::recipes());
    auto& bar = Shared::saveBar();
    const auto theirs = *quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(two.headset.sections.at("audio"));
    ASSERT_TRUE(
        bar.copySection("audio.eq", two.desk.id, [&](const support::Data& current) -> std::optional<support::Data> {
            auto mine = quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(current);
            if (!mine) return std::nullopt;
            mine->eq = theirs.eq;
            return quendalkit::RecipeJSON::encode(*mine);
        }));
    settle();
    const auto copied = *Shared::recipes().recipe(two.desk.id);
    click(widget(q::label("Saved to Desk")));
    settle();
    QWidget* undo = widget(bannerPutBack());
    ASSERT_NE(undo, nullptr);
    {
        FaultAt full("rename");
        click(undo);
        settle();
    }
    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr) << "said where it was pressed";
    EXPECT_EQ(alert->text().toStdString(), "Could not undo the changes. Could not save the recipe.");
    clickAlertButton(alert, "OK");
    settle();
    EXPECT_EQ(*Shared::recipes().recipe(two.desk.id), copied);
    EXPECT_EQ(Shared::audio().settings().eq.defaultProfile.preampDB, -6) << "the copy stays live";
    ASSERT_TRUE(bar.confirmation());
    EXPECT_TRUE(bar.confirmation()->canUndo);
    // With room, the same Undo works (the popover opened again if the alert closed it).
    if (!widget(bannerPutBack())) click(widget(q::label("Saved to Desk")));
    settle();
    click(widget(bannerPutBack()));
    settle();
    EXPECT_EQ(Shared::recipes().recipe(two.desk.id)->sections, two.desk.sections);
    EXPECT_NE(Shared::audio().settings().eq.defaultProfile.preampDB, -6);
}
