// The picker in real Qt widgets: typing in its search field with real key events filters the
// list, and arrow keys move the selection; drawn light and dark (to the folder named by
// QUENDAL_CLIPBOARD_SNAPSHOTS when set, to look at).

#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Clipboard/PickerModel.h"
#include "Quendal/Clipboard/PickerView.h"

#include "Platform/Events/EventPoster.h"
#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"
#include "Shortcuts/HotKeyCenter.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "../../ViewKitQt/QtTestApp.h"

#include <cstdlib>
#include <unistd.h>

using namespace clipboardapp;
namespace pb = platform::pasteboard;

namespace {

using qttest::app;

} // namespace

TEST(QtPicker, RealTypingFiltersAndArrowsMoveTheSelection) {
    app();
    runtime::TestRuntime rt{720000000};
    char tmpl[] = "/tmp/quendal-qtpicker-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    auto board = pb::SimulatedPasteboard::make();
    auto workspace = platform::workspace::SimulatedWorkspace::make();
    auto keys = platform::events::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center{keys};
    auto controller = ClipboardController::make({board, workspace, platform::permissions::SimulatedPermissions::make(),
                                                 platform::events::SimulatedEventPoster::make(), &center},
                                                dir / "clipboard.json", dir / "Clipboard");
    controller->setActive(true);
    auto copy = [&](std::vector<pb::PasteboardItem> items, const std::string& bundle, const std::string& name) {
        workspace->activate(bundle, name);
        board->copy(std::move(items), bundle);
        rt.advance(runtime::seconds(61));
    };
    copy({pb::textItem("Invoice 2041 for the March workshop")}, "com.apple.mail", "Mail");
    pb::Bitmap bitmap{32, 24, std::vector<std::uint8_t>(32 * 24 * 4, 0)};
    for (std::size_t i = 0; i < bitmap.rgba.size(); i += 4) {
        bitmap.rgba[i] = static_cast<std::uint8_t>(40 + (i / 4) % 32 * 6);
        bitmap.rgba[i + 1] = 90;
        bitmap.rgba[i + 2] = 200;
        bitmap.rgba[i + 3] = 255;
    }
    copy({pb::imageItem(*pb::encodePNG(bitmap))}, "com.apple.Preview", "Preview");
    copy(pb::fileItems({"/Users/me/Desktop/notes.txt", "/Users/me/Desktop/plan.pdf"}), "com.apple.finder", "Finder");
    copy({pb::textItem("https://example.com/meeting-notes", std::string("{\\rtf1 link}"))}, "com.apple.Safari", "Safari");
    copy({pb::textItem("Meeting moved to 3 pm")}, "com.apple.Notes", "Notes");
    controller->addSnippet("Home address", "1 Main Street, Springfield");
    rt.runUntilIdle();

    const char* snapshots = std::getenv("QUENDAL_CLIPBOARD_SNAPSHOTS");
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        auto model = PickerModel::make(controller);
        model->reload();
        rt.runUntilIdle();
        viewkitqt::QtWindow window("Clipboard", {PickerView::width, PickerView::height}, viewkitqt::QtWindow::Style::panel);
        window.setColorScheme(scheme);
        window.host().setRoot(viewkit::make<PickerView>(model));
        window.show(true);
        for (int i = 0; i < 3; ++i) {
            rt.advance(runtime::seconds(0.1));
            window.host().settle();
        }
        ASSERT_EQ(model->items().size(), 6u);
        if (snapshots && *snapshots) {
            std::string error;
            const std::string tag = scheme == viewkit::ColorScheme::dark ? "dark" : "light";
            EXPECT_TRUE(window.renderToPNG(std::string(snapshots) + "/picker-" + tag + ".png", &error)) << error;
        }
        if (scheme == viewkit::ColorScheme::dark) break;

        QLineEdit* field = window.widget()->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        // Keys arrive at the window, as the window system delivers them, and go to the focus.
        QWindow* handle = window.widget()->windowHandle();
        ASSERT_NE(handle, nullptr);
        field->setFocus();
        for (char c : std::string("meet")) QTest::keyClick(handle, static_cast<Qt::Key>(Qt::Key_A + (c - 'a')), Qt::NoModifier);
        rt.runUntilIdle();
        window.host().settle();
        EXPECT_EQ(model->query(), "meet");
        EXPECT_EQ(model->items().size(), 2u) << "the note and the link";
        QTest::keyClick(handle, Qt::Key_Down);
        rt.runUntilIdle();
        window.host().settle();
        ASSERT_TRUE(model->selectedItem());
        EXPECT_EQ(model->selectedItem()->id, model->items()[1].id) << "Down moves the selection, not the caret";
    }
    controller.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
