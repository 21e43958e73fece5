// The picker in real Qt widgets: typing in its search field with real key events filters the
// list, and arrow keys move the selection; drawn light and dark (to the folder named by
// QUENDAL_CLIPBOARD_SNAPSHOTS when set, to look at).

#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Clipboard/ClipboardPanel.h"
#include "Quendal/Clipboard/PickerModel.h"
#include "Quendal/Clipboard/PickerView.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Events/EventPoster.h"
#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/SystemInfo.h"
#include "Platform/Workspace/Workspace.h"
#include "QuendalKit/FeatureStore.h"
#include "Runtime/TestRuntime.h"
#include "Shortcuts/HotKeyCenter.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "../../ViewKitQt/QtTestApp.h"

#include <cstdlib>
#include <optional>
#include <unistd.h>

using namespace clipboardapp;
namespace pb = platform::pasteboard;

namespace {

using qttest::app;

// A clipboard history in a scratch folder, and copying into it as an app would.
struct QtPicker : ::testing::Test {
    runtime::TestRuntime rt{720000000};
    std::filesystem::path dir;
    std::shared_ptr<pb::SimulatedPasteboard> board = pb::SimulatedPasteboard::make();
    // Kept as a member, unlike the other simulated services made in place, because copy() changes
    // which app is in front.
    std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace =
        platform::workspace::SimulatedWorkspace::make();
    std::shared_ptr<platform::events::SimulatedHotKeys> keys = platform::events::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center{keys};
    std::shared_ptr<ClipboardController> controller;

    QtPicker() {
        // Qt needs its application object before the first widget is made, so this comes before
        // everything else.
        app();
        char tmpl[] = "/tmp/quendal-qtpicker-XXXXXX";
        dir = ::mkdtemp(tmpl);
        controller = ClipboardController::make({board,
                                                workspace,
                                                platform::permissions::SimulatedPermissions::make(),
                                                platform::events::SimulatedEventPoster::make(),
                                                &center,
                                                {},
                                                platform::keyboard::SimulatedInputSources::demo()},
                                               dir / "clipboard.json", dir / "Clipboard");
        controller->setActive(true);
        rt.runUntilIdle(); // the store opens on its queue
    }
    ~QtPicker() override {
        // The controller lets go of the history before its folder is deleted.
        controller.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void copy(std::vector<pb::PasteboardItem> items, const std::string& bundle, const std::string& name) {
        // The source app comes to the front before the copy, as it would when a person copies
        // there.
        workspace->activate(bundle, name);
        board->copy(std::move(items), bundle);
        // More than a minute passes after each copy, so it is captured before the next one and no
        // two clips fall within the same minute.
        rt.advance(runtime::seconds(61));
    }
};

} // namespace

TEST_F(QtPicker, RealTypingFiltersAndArrowsMoveTheSelection) {
    copy({pb::textItem("Invoice 2041 for the March workshop")}, "com.apple.mail", "Mail");
    // Four bytes for each pixel, 32 * 24 * 4 = 3072 in all.
    pb::Bitmap bitmap{32, 24, std::vector<std::uint8_t>(32 * 24 * 4, 0)};
    for (std::size_t i = 0; i < bitmap.rgba.size(); i += 4) {
        // i / 4 is the pixel and % 32 its column, so red climbs from 40 in column 0 to 40 + 31 * 6
        // = 226 in the last. That stays within a byte, and the picture has a visible gradient.
        bitmap.rgba[i] = static_cast<std::uint8_t>(40 + (i / 4) % 32 * 6);
        bitmap.rgba[i + 1] = 90;
        bitmap.rgba[i + 2] = 200;
        bitmap.rgba[i + 3] = 255;
    }
    copy({pb::imageItem(*pb::encodePNG(bitmap))}, "com.apple.Preview", "Preview");
    // Two files copied together make one clip, which matters for the count of six below.
    copy(pb::fileItems({"/Users/me/Desktop/notes.txt", "/Users/me/Desktop/plan.pdf"}), "com.apple.finder", "Finder");
    copy({pb::textItem("https://example.com/meeting-notes", std::string("{\\rtf1 link}"))}, "com.apple.Safari",
         "Safari");
    copy({pb::textItem("Meeting moved to 3 pm")}, "com.apple.Notes", "Notes");
    // The snippet is listed along with the five copied clips. It is saved through the queue, hence
    // the drain that follows.
    controller->addSnippet("Home address", "1 Main Street, Springfield");
    rt.runUntilIdle();

    const char* snapshots = std::getenv("QUENDAL_CLIPBOARD_SNAPSHOTS");
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        // Each scheme gets its own model and window, so nothing from the first pass carries over
        // to the second.
        auto model = PickerModel::make(controller);
        model->reload();
        rt.runUntilIdle();
        viewkitqt::QtWindow window("Clipboard", {PickerView::width, PickerView::height},
                                   viewkitqt::QtWindow::Style::panel);
        window.setColorScheme(scheme);
        window.host().setRoot(viewkit::make<PickerView>(model));
        window.show(true);
        // Several rounds of time and layout, because work done in one round can ask for another
        // before the window is at rest.
        for (int i = 0; i < 3; ++i) {
            rt.advance(runtime::seconds(0.1));
            window.host().settle();
        }
        ASSERT_EQ(model->items().size(), 6u);
        // Unset and empty both mean that no picture is written.
        if (snapshots && *snapshots) {
            std::string error;
            const std::string tag = scheme == viewkit::ColorScheme::dark ? "dark" : "light";
            EXPECT_TRUE(window.renderToPNG(std::string(snapshots) + "/picker-" + tag + ".png", &error)) << error;
        }
        // The dark pass exists for its picture; the typing below runs once, in the light window.
        if (scheme == viewkit::ColorScheme::dark) break;

        QLineEdit* field = window.widget()->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        // Keys arrive at the window, as the window system delivers them, and go to the focus.
        QWindow* handle = window.widget()->windowHandle();
        ASSERT_NE(handle, nullptr);
        field->setFocus();
        // Maps a letter to its key by distance from a: m is 12 past a, so it becomes Qt::Key_A +
        // 12, which is Key_M. This works for lowercase letters only.
        for (char c : std::string("meet"))
            QTest::keyClick(handle, static_cast<Qt::Key>(Qt::Key_A + (c - 'a')), Qt::NoModifier);
        rt.runUntilIdle();
        window.host().settle();
        EXPECT_EQ(model->query(), "meet");
        // The match ignores case: "meet" finds both "Meeting moved" and "meeting-notes".
        EXPECT_EQ(model->items().size(), 2u) << "the note and the link";
        QTest::keyClick(handle, Qt::Key_Down);
        rt.runUntilIdle();
        window.host().settle();
        // Checked first, since the next line dereferences the selection.
        ASSERT_TRUE(model->selectedItem());
        EXPECT_EQ(model->selectedItem()->id, model->items()[1].id) << "Down moves the selection, not the caret";
    }
}

// An empty history, and a search that finds nothing, say so in the middle of the list.
TEST_F(QtPicker, AnEmptyListSaysSoInItsMiddle) {
    auto model = PickerModel::make(controller);
    model->reload();
    rt.runUntilIdle();
    viewkitqt::QtWindow window("Clipboard", {PickerView::width, PickerView::height}, viewkitqt::QtWindow::Style::panel);
    window.host().setRoot(viewkit::make<PickerView>(model));
    window.show(true);
    // Finds the node with this exact text, then its widget, and returns the widget's centre in
    // window coordinates. The result is empty when the text is not in the tree or has no widget,
    // so a missing message fails the assertion and is not mistaken for a position.
    const auto centreOf = [&](const std::string& text) -> std::optional<int> {
        for (int i = 0; i < 3; ++i) {
            rt.advance(runtime::seconds(0.1));
            window.host().settle();
            // Delivers Qt's own pending events, such as layout requests, before positions are
            // read.
            QApplication::processEvents();
        }
        const viewkit::Node* root = window.host().host().root();
        const viewkit::Node* n = root ? qttest::findNode(*root, viewkit::q::text(text)) : nullptr;
        QWidget* w = n ? window.host().widgetFor(n->id) : nullptr;
        if (!w) return std::nullopt;
        // rect() is local to the widget, so its centre has to be mapped to the window before it
        // can be compared with the window's middle.
        return w->mapTo(window.widget(), w->rect().center()).x();
    };
    const int middle = window.widget()->width() / 2;
    const auto nothing = centreOf("Nothing copied yet");
    ASSERT_TRUE(nothing);
    // Three pixels of slack leave room for rounding and small margins, while text aligned to one
    // side would be far outside it.
    EXPECT_NEAR(*nothing, middle, 3);

    copy({pb::textItem("Meeting moved to 3 pm")}, "com.apple.Notes", "Notes");
    model->reload();
    // The history now holds a clip and the search rejects it, so the message must change from the
    // one for an empty history. centreOf() runs the time in which this listing lands.
    model->setQuery("zzz");
    const auto none = centreOf("No matches");
    ASSERT_TRUE(none);
    EXPECT_NEAR(*none, middle, 3);
}

// A clip deleted in the picker with a real ⌘⌫ (Control and Backspace here) leaves the
// Clipboard page counting what the history still holds.
TEST_F(QtPicker, ARealDeleteInThePickerTakesThePagesCountDown) {
    copy({pb::textItem("Invoice 2041 for the March workshop")}, "com.apple.mail", "Mail");
    copy({pb::textItem("Meeting moved to 3 pm")}, "com.apple.Notes", "Notes");
    copy({pb::textItem("https://example.com/meeting-notes")}, "com.apple.Safari", "Safari");
    rt.runUntilIdle();
    quendalkit::FeatureStore features{std::make_shared<platform::defaults::MemoryDefaults>(),
                                      platform::system::SimulatedSystem::demo()};
    viewkitqt::QtWindow page("Clipboard page", {560, 1100});
    // ClipboardPanel takes no arguments; the controller and features reach it through the
    // environment, so they are handed over before the root is set.
    page.host().environmentObject(*controller);
    page.host().environmentObject(features);
    page.host().setRoot(viewkit::make<ClipboardPanel>());
    // Shown without activation, which leaves the keyboard to the picker window opened later.
    page.show(false);
    page.host().settle();
    // Settles before looking, so a change in the controller has been drawn into the page's tree by
    // the time the text is searched for.
    auto shows = [&](const std::string& text) {
        page.host().settle();
        return qttest::findNode(*page.host().host().root(), viewkit::q::text(text)) != nullptr;
    };
    // The starting point, without which the later counts would not prove a change.
    ASSERT_TRUE(shows("3 items saved"));

    // The picker and the page share only the controller, so a new count on the page must have come
    // through it.
    auto model = PickerModel::make(controller);
    model->reload();
    rt.runUntilIdle();
    viewkitqt::QtWindow picker("Clipboard", {PickerView::width, PickerView::height}, viewkitqt::QtWindow::Style::panel);
    picker.host().setRoot(viewkit::make<PickerView>(model));
    picker.show(true);
    picker.host().settle();
    QLineEdit* field = picker.widget()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // The key press starts in the focused search field, so this also checks that the shortcut gets
    // past the field to the list.
    field->setFocus();
    QWindow* handle = picker.widget()->windowHandle();
    ASSERT_NE(handle, nullptr);
    QTest::keyClick(handle, Qt::Key_Backspace, Qt::ControlModifier);
    rt.runUntilIdle();
    picker.host().settle();
    ASSERT_EQ(model->items().size(), 2u) << "the selected clip went";
    EXPECT_EQ(controller->itemCount(), 2);
    EXPECT_TRUE(shows("2 items saved"));
    // Deletes the remaining two clips without moving; the selection has to land on a remaining
    // clip each time for this to reach zero.
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(handle, Qt::Key_Backspace, Qt::ControlModifier);
        rt.runUntilIdle();
        picker.host().settle();
    }
    EXPECT_TRUE(model->items().empty());
    EXPECT_TRUE(shows("0 items saved"));
}

// Eighty clips: widgets are made only for the rows near the visible part; real Down keys take the
// selection far below, and the list builds that row and scrolls it into view.
TEST_F(QtPicker, RealArrowKeysScrollALongListToRowsBuiltOnTheWay) {
    // The newest clip lists first, so "clip 80" is the top row and "clip 20" the sixty-first.
    for (int i = 1; i <= 80; ++i) copy({pb::textItem("clip " + std::to_string(i))}, "com.apple.Notes", "Notes");
    rt.runUntilIdle();
    auto model = PickerModel::make(controller);
    model->reload();
    rt.runUntilIdle();
    ASSERT_EQ(model->items().size(), 80u);
    viewkitqt::QtWindow window("Clipboard", {PickerView::width, PickerView::height}, viewkitqt::QtWindow::Style::panel);
    window.host().setRoot(viewkit::make<PickerView>(model));
    window.show(true);
    // Three rounds, because scrolling and building rows can each call for another layout pass.
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            rt.advance(runtime::seconds(0.1));
            window.host().settle();
            QApplication::processEvents();
        }
    };
    settle();
    // Null means that the row has no node in the tree or that its node has no widget; either way
    // nothing was built for it.
    auto rowWidget = [&](const std::string& title) -> QWidget* {
        const viewkit::Node* n = window.host().host().root()
                                     ? qttest::findNode(*window.host().host().root(), viewkit::q::text(title))
                                     : nullptr;
        return n ? window.host().widgetFor(n->id) : nullptr;
    };
    EXPECT_NE(rowWidget("clip 80"), nullptr);
    EXPECT_EQ(rowWidget("clip 20"), nullptr) << "no widget for a row far below";
    // The count with the list at its top, kept to compare with the count after the long scroll.
    const auto widgets = window.host().widgetCount();

    QWindow* handle = window.widget()->windowHandle();
    ASSERT_NE(handle, nullptr);
    window.widget()->findChild<QLineEdit*>()->setFocus();
    // Starts on "clip 80", so sixty steps down end on 80 - 60 = 20. Settling after each press lets
    // the list build the next rows before the selection moves on.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(handle, Qt::Key_Down);
        rt.runUntilIdle();
        window.host().settle();
    }
    settle();
    ASSERT_TRUE(model->selectedItem());
    EXPECT_EQ(ClipRow::title(*model->selectedItem()), "clip 20");
    QWidget* row = rowWidget("clip 20");
    ASSERT_NE(row, nullptr);
    auto* area = window.widget()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // The row's top in the coordinates of the scrolled content. The scroll bar's value is the
    // content position at the viewport's upper edge, so the row is fully visible when its top is
    // not above that value and its bottom not below value plus viewport height.
    const int top = row->mapTo(area->widget(), QPoint(0, 0)).y();
    const int value = area->verticalScrollBar()->value();
    EXPECT_GE(top, value);
    EXPECT_LE(top + row->height(), value + area->viewport()->height());
    // The first row, now far above, has given up its widget as well.
    EXPECT_EQ(rowWidget("clip 80"), nullptr);
    // The allowance of 40 covers differences in what lies near the visible part; the total must
    // not grow with the rows passed on the way.
    EXPECT_LE(window.host().widgetCount(), widgets + 40);
    if (const char* snapshots = std::getenv("QUENDAL_CLIPBOARD_SNAPSHOTS"); snapshots && *snapshots) {
        std::string error;
        EXPECT_TRUE(window.renderToPNG(std::string(snapshots) + "/picker-scrolled.png", &error)) << error;
    }
}

// The clipboard page with a history another program holds: the card says so and offers
// "Try again", which a real click takes once the other program let go; drawn light and dark.
TEST(QtClipboardPage, ARealClickTriesAHeldHistoryAgain) {
    app();
    runtime::TestRuntime rt{720000000};
    char tmpl[] = "/tmp/quendal-qtclippage-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    {
        // The store lives only in this block, so it has written its one clip and closed before the
        // second connection takes the file.
        auto store = clipboardcore::ClipStore::open(dir / "Clipboard");
        ASSERT_TRUE(store);
        clipboardcore::ClipCapture capture;
        capture.text = "kept";
        (*store)->add(capture, support::Date::fromUnix(1000));
    }
    auto holder = clipboardcore::SQLiteDB::open(dir / "Clipboard" / "clipboard.sqlite");
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->exec("PRAGMA locking_mode=EXCLUSIVE"));
    ASSERT_TRUE(holder->exec("UPDATE items SET used=used+1"));

    auto keys = platform::events::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center{keys};
    auto controller = ClipboardController::make({pb::SimulatedPasteboard::make(),
                                                 platform::workspace::SimulatedWorkspace::make(),
                                                 platform::permissions::SimulatedPermissions::make(),
                                                 platform::events::SimulatedEventPoster::make(),
                                                 &center,
                                                 {},
                                                 platform::keyboard::SimulatedInputSources::demo()},
                                                dir / "clipboard.json", dir / "Clipboard");
    // Set before activation, so the open fails at once on the held lock instead of waiting for it.
    controller->setBusyTimeoutForTesting(0);
    controller->setActive(true);
    rt.runUntilIdle();
    // The open runs on the queue, so its failure can be read only after the drain.
    ASSERT_EQ(controller->openFailure(), ClipboardController::OpenFailure::inUse);

    quendalkit::FeatureStore features{std::make_shared<platform::defaults::MemoryDefaults>(),
                                      platform::system::SimulatedSystem::demo()};
    const char* snapshots = std::getenv("QUENDAL_CLIPBOARD_SNAPSHOTS");
    // The order matters: the dark pass clicks while the file is still held, and the light pass
    // lets it go and ends with the history open.
    for (auto scheme : {viewkit::ColorScheme::dark, viewkit::ColorScheme::light}) {
        viewkitqt::QtWindow window("Clipboard", {560, 1100});
        window.setColorScheme(scheme);
        window.host().environmentObject(*controller);
        window.host().environmentObject(features);
        window.host().setRoot(viewkit::make<ClipboardPanel>());
        window.show(false);
        window.host().settle();
        QApplication::processEvents();
        if (snapshots && *snapshots) {
            std::string error;
            const std::string tag = scheme == viewkit::ColorScheme::dark ? "dark" : "light";
            EXPECT_TRUE(window.renderToPNG(std::string(snapshots) + "/clipboard-in-use-" + tag + ".png", &error))
                << error;
        }
        const viewkit::Node* root = window.host().host().root();
        ASSERT_NE(root, nullptr);
        EXPECT_NE(qttest::findNode(*root, viewkit::q::containing("in use by another program")), nullptr);
        // The history is only busy, not damaged, so the card must not offer to replace it.
        EXPECT_EQ(qttest::findNode(*root, viewkit::q::button("Start a fresh history")), nullptr);
        const viewkit::Node* button = qttest::findNode(*root, viewkit::q::button("Try again"));
        ASSERT_NE(button, nullptr);
        // Nodes describe the view; the click needs the real widget made for the button.
        QWidget* target = window.host().widgetFor(button->id);
        ASSERT_NE(target, nullptr);
        if (scheme == viewkit::ColorScheme::dark) {
            // Still held: trying again fails the same way and keeps the card.
            QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
            rt.runUntilIdle();
            window.host().settle();
            EXPECT_EQ(controller->openFailure(), ClipboardController::OpenFailure::inUse);
            continue;
        }
        // Assigning an error to the expected value destroys the database inside it, which closes
        // the connection and drops its lock. The error's text is not used.
        holder = std::unexpected(clipboardcore::SQLiteError{"let go"});
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        rt.runUntilIdle();
        window.host().settle();
        EXPECT_TRUE(controller->active());
        // The one clip written at the start; the holder's update changed a counter in its row and
        // added nothing.
        EXPECT_EQ(controller->itemCount(), 1) << "the history as it was";
        // Fetched again because the page was rebuilt after the click, and a node from the earlier
        // tree may no longer exist.
        root = window.host().host().root();
        EXPECT_EQ(qttest::findNode(*root, viewkit::q::button("Try again")), nullptr);
        EXPECT_NE(qttest::findNode(*root, viewkit::q::text("1 item saved")), nullptr);
    }
    controller.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A hand-edited clipboard.json holding counts past any 32-bit number: the page shows them as
// stored, and a real click on either stepper's lower arrow steps from that value into the
// stepper's range, never from a value cut down to fit.
TEST(QtClipboardPage, AStepperClickFromAHandEditedCountGoesFromTheStoredValue) {
    app();
    runtime::TestRuntime rt{720000000};
    char tmpl[] = "/tmp/quendal-qtclipcount-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    clipboardcore::ClipboardSettings edited;
    edited.maxItems = 3000000000;     // past 2^31: as an int it reads -1294967296
    edited.maxAgeDays = 4294967326LL; // 2^32 + 30: as an int it reads 30
    // Written before the controller is made, so the controller reads these counts from the file as
    // a hand edit would have left them.
    ASSERT_TRUE(quendalkit::JSONStore<clipboardcore::ClipboardSettings>(dir / "clipboard.json").save(edited));

    auto keys = platform::events::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center{keys};
    // This controller is never activated: the steppers work on the settings, which do not need the
    // history open.
    auto controller = ClipboardController::make({pb::SimulatedPasteboard::make(),
                                                 platform::workspace::SimulatedWorkspace::make(),
                                                 platform::permissions::SimulatedPermissions::make(),
                                                 platform::events::SimulatedEventPoster::make(),
                                                 &center,
                                                 {},
                                                 platform::keyboard::SimulatedInputSources::demo()},
                                                dir / "clipboard.json", dir / "Clipboard");
    quendalkit::FeatureStore features{std::make_shared<platform::defaults::MemoryDefaults>(),
                                      platform::system::SimulatedSystem::demo()};
    viewkitqt::QtWindow window("Clipboard", {560, 1100});
    window.host().environmentObject(*controller);
    window.host().environmentObject(features);
    window.host().setRoot(viewkit::make<ClipboardPanel>());
    window.show(false);
    window.host().settle();
    QApplication::processEvents();

    struct Case {
        std::string shown;
        // Names the setting to check, so one loop body can read either count both from the
        // controller and from the file.
        std::int64_t clipboardcore::ClipboardSettings::*member;
        std::int64_t afterStepDown; // the top of the stepper's range
    };
    // The days case catches a count cut to 32 bits: 30 is inside the range, so a step down would
    // give less than 30 and not 365. The items case would turn negative and could not land on
    // 10000.
    for (const Case& c : std::vector<Case>{
             {"Keep up to 3000000000 items", &clipboardcore::ClipboardSettings::maxItems, 10000},
             {"Forget after 4294967326 days (pinned items stay)", &clipboardcore::ClipboardSettings::maxAgeDays, 365},
         }) {
        SCOPED_TRACE(c.shown);
        // Looked up anew on each pass, since the click in the pass before changed the page.
        const viewkit::Node* root = window.host().host().root();
        ASSERT_NE(root, nullptr);
        // The label includes the number, so finding the stepper already proves that the full count
        // is displayed.
        const viewkit::Node* stepper = qttest::findNode(*root, viewkit::q::stepper(c.shown));
        ASSERT_NE(stepper, nullptr) << "the count as stored";
        QWidget* target = window.host().widgetFor(stepper->id);
        ASSERT_NE(target, nullptr);
        // Seven pixels in from the right edge and five below the middle falls on the lower of the
        // two arrows.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() - 7, target->height() / 2 + 5));
        rt.runUntilIdle();
        window.host().settle();
        QApplication::processEvents();
        EXPECT_EQ(controller->settings().*c.member, c.afterStepDown);
        // A separate store reads the file again, so this checks what reached the disk and not the
        // controller's copy in memory.
        EXPECT_EQ(quendalkit::JSONStore<clipboardcore::ClipboardSettings>(dir / "clipboard.json").load({}).*c.member,
                  c.afterStepDown)
            << "written as stepped";
    }
    controller.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
