// The running app on the demo desk in real Qt windows, its page controls used with real mouse,
// wheel and key events: "Copy from" a saved display copy on the External displays page reaches
// the monitor and the active recipe, and a copy that cannot be made says so on the main
// window; the clipboard page with the feature off says so and its live controls act on
// nothing until it is switched on again; the wheel over a pop-up menu on a page scrolls the
// page and changes nothing; Escape, or the picker closing, takes back a Return still waiting
// for the picker's search. Pictures of the clipboard page with the feature off, light and dark,
// go to QUENDAL_PAGE_SNAPSHOTS when it names a folder.

#include "QtPagesFixture.h"

using pagecontrolstest::QtPages;
using namespace shell;
namespace q = viewkit::q;

// Save "Evening" at brightness 70, move the brightness to 32, then "Copy from" → Evening →
// "Use it": the monitor is at 70 again (read back over DDC), the display model is in Evening
// by name, and the active recipe holds it. Asked again while another recipe became active, the
// copy is refused and the main window says so.
TEST_F(QtPages, ASavedDisplayCopyFromCopyFromReachesTheMonitorAndTheRecipe) {
    start();
    auto& display = Shared::model();
    ASSERT_TRUE(until([&] { return display.controlsEnabled() && !display.busy.get(); }));
    auto monitor = Shared::world().displays->monitor(platform::displays::demo::externalID);
    ASSERT_NE(monitor, nullptr);
    const auto desk = Shared::recipes().create("Desk", "desktopcomputer", {"windows"});
    const auto home = Shared::recipes().create("Home", "house", {"windows"});
    Shared::recipes().apply(desk.id);
    settle();
    ASSERT_EQ(Shared::recipes().activeID(), desk.id);

    display.commit(displaycore::Control::brightness, 70);
    ASSERT_TRUE(until([&] { return !display.busy.get() && monitor->value(0x10) == std::optional<std::uint16_t>(70); }));
    display.savePreset("Evening", "");
    ASSERT_TRUE(until([&] { return !display.busy.get() && !display.presetsForSelected().empty(); }));
    display.commit(displaycore::Control::brightness, 32);
    ASSERT_TRUE(until([&] { return !display.busy.get() && monitor->value(0x10) == std::optional<std::uint16_t>(32); }));
    ASSERT_EQ(display.lastPresetName.get(), std::nullopt) << "the display is in no saved copy by name";

    show(AppPage::display());
    choose(widget(q::menu("Copy from")), "Evening");
    QMessageBox* ask = shownAlert();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text().toStdString(), "Use \u201CEvening\u201D in Desk?");
    clickAlertButton(ask, "Use it");
    ASSERT_TRUE(until([&] { return !display.busy.get() && monitor->value(0x10) == std::optional<std::uint16_t>(70); }))
        << "the copy's brightness reaches the monitor";
    const auto read = display.states.get().find(displaycore::Control::brightness);
    ASSERT_NE(read, display.states.get().end());
    EXPECT_EQ(read->second.value.current, 70) << "read back over DDC";
    EXPECT_EQ(display.lastPresetName.get(), std::optional<std::string>("Evening"));
    ASSERT_TRUE(Shared::saveBar().confirmation());
    EXPECT_EQ(Shared::saveBar().confirmation()->message, "Saved to Desk");
    EXPECT_EQ(Shared::saveBar().problem(), std::nullopt);
    const auto saved = pagecontrolstest::storedRecipe(dir, "Desk");
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->sections.contains("display"));
    EXPECT_EQ(saved->sections.at("display"), support::Data(std::string(R"({"preset":"Evening"})")));
    EXPECT_EQ(shownAlert(), nullptr);

    // Asked, then another recipe becomes active before "Use it": refused, and said so in front
    // of the person, on the main window.
    choose(widget(q::menu("Copy from")), "Evening");
    ask = shownAlert();
    ASSERT_NE(ask, nullptr);
    Shared::recipes().apply(home.id);
    settle();
    clickAlertButton(ask, "Use it");
    settle();
    EXPECT_EQ(Shared::saveBar().problem(), std::optional<std::string>("Could not copy display. Open Copy from and try again."));
    QMessageBox* problem = shownAlert();
    ASSERT_NE(problem, nullptr) << "the problem shows on the main window";
    EXPECT_EQ(problem->text().toStdString(), "Could not copy display. Open Copy from and try again.");
    const auto homeSaved = pagecontrolstest::storedRecipe(dir, "Home");
    ASSERT_TRUE(homeSaved);
    EXPECT_FALSE(homeSaved->sections.contains("display")) << "nothing went into the other recipe";
    clickAlertButton(problem, "OK");
    settle();
    EXPECT_EQ(Shared::saveBar().problem(), std::nullopt) << "OK clears it";
    EXPECT_EQ(shownAlert(), nullptr);
}

// Clipboard switched off on the Features page with a click: its page says so and how to switch
// it on, and what needs the running history is disabled ("Show" opens nothing); "Switch
// Clipboard On", clicked, brings it all back and "Show" opens the picker.
TEST_F(QtPages, TheClipboardPageWithTheFeatureOffSaysSoAndItsLiveControlsRest) {
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        const std::string look = scheme == viewkit::ColorScheme::dark ? "dark" : "light";
        SCOPED_TRACE(look);
        if (scheme == viewkit::ColorScheme::dark) {
            Shared::quit();
            settle();
            Shared::reset();
            rt.advance(runtime::seconds(5));
        }
        start(scheme);
        Shared::features().setEnabled(quendalkit::Feature::clipboard, true);
        settle();
        show(AppPage::features());
        QWidget* feature = widget(q::toggle("Clipboard"));
        ASSERT_NE(feature, nullptr);
        QWidget* top = feature->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, feature->mapTo(top, QPoint(feature->width() - 10, feature->height() / 2)));
        settle();
        ASSERT_FALSE(Shared::features().isEnabled(quendalkit::Feature::clipboard)) << "switched off with a click";

        Shared::nav().setPage(AppPage::clipboard());
        settle();
        ASSERT_NE(node(q::text(clipboardapp::ClipboardPanel::featureOffText())), nullptr);
        EXPECT_EQ(clipboardapp::ClipboardPanel::featureOffText(), "Clipboard is switched off on the Features page.");
        for (const auto& query : {q::toggle("Record clipboard history"), q::button("Show"), q::button("Clear history")}) {
            QWidget* w = widget(query);
            ASSERT_NE(w, nullptr);
            EXPECT_FALSE(w->isEnabled()) << "disabled while the history cannot run";
        }
        EXPECT_TRUE(widget(q::toggle("Keep images"))->isEnabled()) << "a stored preference stays editable";
        render("clipboard-off-" + look);
        Shared::clipboard().togglePicker();
        settle();
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible() && w->windowTitle() == "Clipboard") << "no picker with the feature off";

        click(widget(q::button(clipboardapp::ClipboardPanel::switchOnTitle)));
        ASSERT_TRUE(until([] { return Shared::clipboard().active(); })) << "the history opens";
        EXPECT_TRUE(Shared::features().isEnabled(quendalkit::Feature::clipboard));
        EXPECT_EQ(node(q::text(clipboardapp::ClipboardPanel::featureOffText())), nullptr);
        QWidget* showButton = widget(q::button("Show"));
        ASSERT_NE(showButton, nullptr);
        EXPECT_TRUE(showButton->isEnabled());
        click(showButton);
        EXPECT_TRUE(until([] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == "Clipboard") return true;
            return false;
        })) << "Show opens the picker";
    }
}

// The wheel over the equalizer's output menu on the Audio page scrolls the page and leaves the
// output as it was.
TEST_F(QtPages, TheWheelOverAPagesPopUpMenuScrollsThePageAndChangesNothing) {
    start();
    auto& audio = Shared::audio();
    auto s = audio.settings();
    s.eq.enabled = true;
    audio.setSettings(s);
    show(AppPage::audio());
    QWidget* picker = widget(q::picker("Output"));
    ASSERT_NE(picker, nullptr);
    auto* combo = picker->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    ASSERT_GE(combo->count(), 2);
    QScrollArea* area = nullptr;
    for (QWidget* p = combo->parentWidget(); p && !area; p = p->parentWidget()) area = qobject_cast<QScrollArea*>(p);
    ASSERT_NE(area, nullptr);
    area->ensureWidgetVisible(combo);
    QApplication::processEvents();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page is taller than the window";
    const int before = bar->value();
    const bool down = before < bar->maximum();
    const auto target = audio.settings().eq.targetUID;
    const int index = combo->currentIndex();

    QWidget* top = combo->window();
    const QPointF at = combo->mapTo(top, combo->rect().center());
    QWheelEvent wheel(at, top->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(top->windowHandle(), &wheel);
    settle();
    EXPECT_NE(bar->value(), before) << "the page scrolls";
    EXPECT_EQ(audio.settings().eq.targetUID, target) << "the output stays";
    EXPECT_EQ(combo->currentIndex(), index);
}

// Return pressed while the picker's search is still listing waits for the list, then pastes;
// Escape after it, or the picker closing before the list lands, takes the choice back.
TEST_F(QtPages, EscapeOrThePickerClosingDropsAReturnWaitingForTheSearch) {
    start();
    Shared::features().setEnabled(quendalkit::Feature::clipboard, true);
    ASSERT_TRUE(until([] { return Shared::clipboard().active(); }));
    auto board = Shared::clipboard().pasteboard();
    ASSERT_NE(board, nullptr);
    auto simulated = std::dynamic_pointer_cast<platform::pasteboard::SimulatedPasteboard>(board);
    ASSERT_NE(simulated, nullptr);
    simulated->copy({platform::pasteboard::textItem("alpha")}, "com.apple.TextEdit");
    rt.advance(runtime::seconds(2));
    simulated->copy({platform::pasteboard::textItem("beta")}, "com.apple.TextEdit");
    rt.advance(runtime::seconds(2));
    ASSERT_TRUE(until([] { return Shared::clipboard().itemCount() == 2; }));

    auto picker = [] () -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Clipboard") return w;
        return nullptr;
    };
    // Opens the picker, types "a" (its listing not yet done) and presses Return.
    auto searchAndReturn = [&]() -> QWindow* {
        Shared::clipboard().togglePicker();
        if (!until([&] { return picker() && picker()->isActiveWindow(); })) return nullptr;
        QWindow* handle = picker()->windowHandle();
        QTest::keyClick(handle, Qt::Key_A);
        QTest::keyClick(handle, Qt::Key_Return);
        return handle;
    };

    // Return alone: the list lands and the first match is pasted back.
    const auto changes = board->changeCount();
    ASSERT_NE(searchAndReturn(), nullptr);
    settle();
    EXPECT_EQ(board->changeCount(), changes + 1) << "the waiting Return chose when the list came";
    EXPECT_EQ(picker(), nullptr);

    // Return, then Escape before the list lands: nothing is pasted.
    const auto afterFirst = board->changeCount();
    QWindow* handle = searchAndReturn();
    ASSERT_NE(handle, nullptr);
    QTest::keyClick(handle, Qt::Key_Escape);
    settle();
    rt.advance(runtime::seconds(1));
    settle();
    EXPECT_EQ(picker(), nullptr);
    EXPECT_EQ(board->changeCount(), afterFirst) << "Escape took the choice back";

    // Return, then the picker closes (its hot key pressed again) before the list lands.
    ASSERT_NE(searchAndReturn(), nullptr);
    Shared::clipboard().togglePicker();
    settle();
    rt.advance(runtime::seconds(1));
    settle();
    EXPECT_EQ(picker(), nullptr);
    EXPECT_EQ(board->changeCount(), afterFirst) << "a closed picker pastes nothing";
}
