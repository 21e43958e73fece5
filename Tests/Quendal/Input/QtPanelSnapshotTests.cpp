// The keys-and-mouse page, its cards and the rule editor drawn by the Qt backend, light and
// dark. The pictures go to QUENDAL_KEYS_SNAPSHOTS when it names a folder (to look at them),
// else to a temporary folder.

#include "Quendal/Input/InputPanel.h"
#include "Quendal/Input/RuleEditor.h"

#include "InputCore/HIDMapping.h"
#include "InputWorld.h"
#include "QtTestApp.h"
#include "Quendal/Shell/Shared.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace inputcore;

namespace {} // namespace

// Fills a live controller with a dual-role rule, a disabled shell rule, a key mapping and an
// import report, then draws it in four passes: page and editor, light and dark. Both views read
// that one controller from the window's environment, so it must be filled and settled before the
// loop. The test checks that each PNG is written, not how it looks.
TEST(QtInputPanelSnapshots, PageCardsAndEditorDrawLightAndDark) {
    inputtest::app();
    inputtest::World world;
    world.make();
    world.controller->setActive(true);
    world.settle(3);
    auto& c = *world.controller;
    // A copy: the edits below reach the controller together, at settings.set(s).
    auto s = c.settings.get();
    Rule dual("Hyper caps", Trigger::key(57), Mods{}, Output::chord(Chord(53, Mods{})), Output::modifiers(Mods::hyper));
    dual.layouts = {KeyboardLayout::iso};
    dual.scope = {Scope::Mode::only, {"com.apple.Safari"}};
    s.rules.push_back(dual);
    // An imported rule that runs a command line, still off: its card carries the warning.
    Rule shell("Launch terminal", Trigger::key(105), Mods{}, Output::shell("open -a Terminal"));
    shell.enabled = false;
    s.rules.push_back(shell);
    s.hidMappings = {{HIDMapping::capsLock, keyboardUsage(0x6D)}};
    c.settings.set(s);
    c.importReport.set(input::InputController::ImportReport{
        3, 1, 2, {"“Launch terminal” runs the shell command “open -a Terminal”"}, {}});
    world.settle();

    const char* dir = std::getenv("QUENDAL_KEYS_SNAPSHOTS");
    inputtest::Folder tmp;
    // An unset and an empty variable both fall back to the temporary folder.
    const std::filesystem::path out = dir && *dir ? std::filesystem::path(dir) : tmp.path;
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        const std::string tag = scheme == viewkit::ColorScheme::dark ? "dark" : "light";
        for (int editor = 0; editor < 2; ++editor) {
            viewkitqt::QtWindow window("Keys", {760, 1900});
            window.setColorScheme(scheme);
            window.host().environmentObject(c);
            // Only the editor shows this copy; the stored rule the page draws keeps no keyboard
            // type or layer.
            Rule r = dual;
            r.keyboardTypes = {40};
            r.layer = "nav";
            viewkit::Element root = editor
                                        ? viewkit::make<input::RuleEditor>(
                                              r, [](Rule) {}, [] {})
                                        : viewkit::make<input::InputPanel>().environment(shell::isMainWindowKey, true);
            window.host().setRoot(std::move(root).padding(24));
            window.host().settle();
            // Queued work may change view state, so the host settles again before the picture is
            // taken.
            world.rt.runUntilIdle();
            window.host().settle();
            // For example, editor 1 in the dark pass gives editor-dark.png.
            const auto path = out / ((editor ? "editor-" : "page-") + tag + ".png");
            std::string error;
            EXPECT_TRUE(window.renderToPNG(path.string(), &error)) << error;
            EXPECT_TRUE(std::filesystem::exists(path));
        }
    }
    // Each window ended with its pass, so no view is left to redraw during this cleanup.
    c.importReport.set(std::nullopt);
    shell::Shared::reset();
}
