/*
 * Checks that WindowModel keeps its settings record, the windows.json file and the WindowManager
 * in step, whether a change comes from an edit, a restored backup or a recipe part. The ModelTest
 * fixture supplies a simulated workspace, window server and hot-key source plus a temporary
 * folder, and each test builds its model on top of them. Effects are observed from outside: file
 * bytes and folder listings for saving, the front window's frame for actions and key presses. Key
 * presses take effect only after the engine is switched on, and the tests drain the runtime before
 * reading the frame.
 */
#include "Quendal/Windows/WindowModel.h"

#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"
#include "Shortcuts/HotKeyCenter.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace windows;
using shortcuts::Shortcut;
using windowcore::WindowManager;
namespace ax = platform::accessibility;
namespace fs = std::filesystem;

namespace {

// Owns a unique temporary directory for its own lifetime, so every test starts with an empty
// folder and leaves nothing on disk.
struct Folder {
    fs::path path;
    Folder() {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string rather than a literal.
        std::string tmpl = (fs::temp_directory_path() / "quendal-windows-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~Folder() {
        // The error_code overload reports failure without throwing a filesystem error out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // a model built next sees the whole content.
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so tests that care about existence use names() or
    // fs::exists instead.
    std::string read(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Lists direct entries only, as a set, because directory iteration order is unspecified.
    // Comparing the whole set also catches stray files.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (auto& e : fs::directory_iterator(path)) out.insert(e.path().filename().string());
        return out;
    }
};

// Members are destroyed in reverse order, so center goes before the rest. Models are locals of the
// test bodies and therefore die before the fixture's services.
struct ModelTest : ::testing::Test {
    runtime::TestRuntime rt;
    Folder folder;
    std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace =
        platform::workspace::SimulatedWorkspace::make();
    std::shared_ptr<ax::SimulatedWindowServer> server = ax::SimulatedWindowServer::make();
    std::shared_ptr<platform::events::SimulatedHotKeys> keys = platform::events::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center{keys};

    void SetUp() override { ax::demo::populate(*server, *workspace); }

    // Each call makes a new manager over the same services and the same file path, so a second
    // call acts like a restart that has only the saved file to go on. The manager receives center
    // as a plain pointer, so the model must not outlive the fixture.
    std::unique_ptr<WindowModel> model() {
        return std::make_unique<WindowModel>(
            folder.path / "windows.json",
            std::make_shared<WindowManager>(WindowManager::Services{workspace, server, server, &center}));
    }
    // Needs a frontmost application with a focused window, since both results are dereferenced
    // unchecked; populate() in SetUp provides them.
    ax::Rect frontFrame() const {
        const auto front = workspace->frontmostApplication();
        return *server->frame(front->pid, *server->focusedWindow(front->pid));
    }
};

} // namespace

TEST_F(ModelTest, ADifferentRecordIsSavedAndAppliedAnEqualOneDoesNothing) {
    auto m = model();
    EXPECT_EQ(m->settings.get(), WindowSettings());
    EXPECT_TRUE(folder.names().empty()); // loading defaults writes nothing

    int published = 0;
    auto sub = m->objectChanged.connect([&] { ++published; });
    WindowSettings s = m->settings.get();
    s.gap = 8;
    s.drawerActions = std::set<WindowAction>{WindowAction::maximize};
    m->settings.set(s);
    // Only the fact of a notification is pinned, not how many one change causes.
    EXPECT_GT(published, 0);
    EXPECT_EQ(folder.read("windows.json"), R"({
  "custom" : {},
  "cycleHalves" : true,
  "disabled" : [],
  "drawerActions" : [
    "maximize"
  ],
  "gap" : 8,
  "shortcutsEnabled" : true,
  "snapByDrag" : true
})");
    EXPECT_EQ(m->manager().settings(), s);
    // Applied: the gap shows at the next action.
    m->perform(WindowAction::maximize);
    // The usable area is 1512 by 889 at (0, 33). A gap of 8 on every side gives x 8, y 33 + 8 =
    // 41, width 1512 - 16 = 1496 and height 889 - 16 = 873.
    EXPECT_EQ(frontFrame(), (ax::Rect{8, 41, 1496, 873}));

    // The same record again: no write.
    fs::remove(folder.path / "windows.json");
    m->settings.set(s);
    EXPECT_FALSE(fs::exists(folder.path / "windows.json"));

    // A fresh model reads what was saved.
    m->settings.set(WindowSettings());
    // Going through the defaults first makes s a real change again; setting it directly would be
    // skipped as equal and leave no file to read.
    m->settings.set(s);
    EXPECT_EQ(model()->settings.get(), s);
}

TEST_F(ModelTest, AFileWithUnknownActionsKeepsTheKnownOnesAndAnUnreadableOneIsSetAside) {
    folder.write(
        "windows.json",
        R"({"custom": {"center": {"keyCode": 8, "modifiers": 2304}, "spiral": {"keyCode": 1, "modifiers": 256}},
        "disabled": ["restore", "spiral"], "drawerActions": null, "gap": 4})");
    auto m = model();
    EXPECT_EQ(m->settings.get().custom, (std::map<WindowAction, Shortcut>{{WindowAction::center, Shortcut(8, 2304)}}));
    EXPECT_EQ(m->settings.get().disabled, std::set<WindowAction>{WindowAction::restore});
    // An explicit null reads as "not set", which is different from an empty set of actions.
    EXPECT_FALSE(m->settings.get().drawerActions);
    EXPECT_EQ(m->settings.get().gap, 4);
    EXPECT_EQ(folder.names(), std::set<std::string>{"windows.json"}); // read, not rewritten or moved

    // The first text is not JSON at all; the second parses but has the wrong type for gap. Both
    // must be rejected as a whole.
    for (const char* bad : {"{not json", R"({"gap": "wide"})"}) {
        // A fresh folder per case keeps the first case's windows.json.bad out of the second
        // listing.
        Folder f;
        f.write("windows.json", bad);
        WindowModel broken(f.path / "windows.json", std::make_shared<WindowManager>(
                                                        WindowManager::Services{workspace, server, server, &center}));
        EXPECT_EQ(broken.settings.get(), WindowSettings()) << bad;
        EXPECT_EQ(f.names(), std::set<std::string>{"windows.json.bad"}) << bad;
        EXPECT_EQ(f.read("windows.json.bad"), bad);
        // The next change writes a fresh file and leaves the set-aside one alone.
        WindowSettings s;
        s.snapByDrag = false;
        broken.settings.set(s);
        EXPECT_EQ(f.names(), (std::set<std::string>{"windows.json", "windows.json.bad"}));
    }
}

TEST_F(ModelTest, ReloadAfterBackupReadsTheFileWithoutWritingItBack) {
    auto m = model();
    m->setEngineOn(true);
    // A backup restored a compact file with its own shortcut for maximize.
    const std::string restored = R"({"custom":{"maximize":{"keyCode":46,"modifiers":4352}},"gap":2})";
    folder.write("windows.json", restored);
    m->reloadAfterBackup();
    // The model saves in an indented layout, so any write-back would change these compact bytes
    // even with equal settings.
    EXPECT_EQ(folder.read("windows.json"), restored);
    EXPECT_EQ(m->settings.get().gap, 2);
    keys->press(46, 4352);
    rt.runUntilIdle();
    // Shows that the reload also reached the registered keys and the manager: the restored
    // shortcut fired, and gap 2 gives 33 + 2 = 35, 1512 - 4 = 1508 and 889 - 4 = 885.
    EXPECT_EQ(frontFrame(), (ax::Rect{2, 35, 1508, 885}));

    // No file: defaults, and still nothing written.
    fs::remove(folder.path / "windows.json");
    m->reloadAfterBackup();
    EXPECT_EQ(m->settings.get(), WindowSettings());
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(ModelTest, PressingAShortcutOnTheKeyboardMovesTheFrontWindowThroughTheModel) {
    auto m = model();
    keys->press(124, Shortcut::ctrl | Shortcut::opt); // right half, with the feature off
    rt.runUntilIdle();
    // Still the frame the demo window started with.
    EXPECT_EQ(frontFrame(), (ax::Rect{180, 140, 820, 560}));

    m->setEngineOn(true);
    keys->press(124, Shortcut::ctrl | Shortcut::opt);
    rt.runUntilIdle();
    // Half of the 1512 width is 756, so the right half starts at x 756.
    EXPECT_EQ(frontFrame(), (ax::Rect{756, 33, 756, 889}));

    // A recorded shortcut replaces the default at once.
    WindowSettings s = m->settings.get();
    s.custom[WindowAction::leftHalf] = Shortcut(4, Shortcut::ctrl | Shortcut::cmd); // ⌃⌘H
    m->settings.set(s);
    // This was the default for the left half. The frame must stay on the right, proving that the
    // old key was released and not kept beside the new one.
    keys->press(123, Shortcut::ctrl | Shortcut::opt);
    rt.runUntilIdle();
    EXPECT_EQ(frontFrame(), (ax::Rect{756, 33, 756, 889}));
    keys->press(4, Shortcut::ctrl | Shortcut::cmd);
    rt.runUntilIdle();
    EXPECT_EQ(frontFrame(), (ax::Rect{0, 33, 756, 889}));

    m->setEngineOn(false);
    EXPECT_TRUE(keys->registered().empty());
}

TEST_F(ModelTest, ConflictsNameDuplicatesAndShortcutsHeldElsewhere) {
    keys->occupyByOtherApp(8, Shortcut::ctrl | Shortcut::opt); // ⌃⌥C, center's default
    auto m = model();
    EXPECT_TRUE(m->conflicts.get().empty()); // nothing registered while the feature is off
    m->setEngineOn(true);
    EXPECT_EQ(m->conflicts.get(),
              (std::map<WindowAction, ShortcutConflict>{{WindowAction::center, ShortcutConflict::inUse}}));

    WindowSettings s;
    // Restore takes maximize's default while maximize keeps it, so both actions are reported.
    // Moving center to a free combination clears its inUse entry in the same change.
    s.custom[WindowAction::restore] = windowcore::defaultShortcut(WindowAction::maximize);
    s.custom[WindowAction::center] = Shortcut(8, Shortcut::ctrl | Shortcut::cmd);
    m->settings.set(s);
    EXPECT_EQ(m->conflicts.get(),
              (std::map<WindowAction, ShortcutConflict>{{WindowAction::maximize, ShortcutConflict::duplicate},
                                                        {WindowAction::restore, ShortcutConflict::duplicate}}));
    // A disabled action no longer competes for its shortcut, which leaves maximize as the sole
    // holder.
    s.disabled.insert(WindowAction::restore);
    m->settings.set(s);
    EXPECT_TRUE(m->conflicts.get().empty());
}

TEST_F(ModelTest, TheWindowsRecipeSurface) {
    auto m = model();
    EXPECT_EQ(m->recipeKey(), "windows");
    EXPECT_EQ(m->recipeTitle(), "Windows");
    EXPECT_EQ(m->captureRecipeData()->view(),
              R"({"custom":{},"cycleHalves":true,"disabled":[],"gap":0,"shortcutsEnabled":true,"snapByDrag":true})");

    // Leaves out some keys, lists disabled in unsorted order and carries an unknown key, to show
    // that none of this stops a part from being applied.
    const support::Data part(
        std::string(R"({"gap":6,"disabled":["smaller","larger"],"cycleHalves":false,"future":1})"));
    EXPECT_TRUE(m->applyRecipeData(part));
    EXPECT_EQ(m->settings.get().gap, 6);
    EXPECT_FALSE(m->settings.get().cycleHalves);
    EXPECT_EQ(m->manager().settings(), m->settings.get());
    EXPECT_NE(folder.read("windows.json").find("\"gap\" : 6"), std::string::npos);
    // The canonical form fills in absent keys, drops the unknown one and sorts disabled, so parts
    // that mean the same compare equal as bytes.
    EXPECT_EQ(
        m->canonicalRecipeData(part).view(),
        R"({"custom":{},"cycleHalves":false,"disabled":["larger","smaller"],"gap":6,"shortcutsEnabled":true,"snapByDrag":true})");
    EXPECT_EQ(m->canonicalRecipeData(part), m->canonicalRecipeData(*m->captureRecipeData()));

    // A part that does not read leaves everything as it was.
    const auto before = m->settings.get();
    EXPECT_FALSE(m->applyRecipeData(support::Data(std::string(R"({"gap":"6"})"))));
    // Valid JSON, but an array where an object is needed.
    EXPECT_FALSE(m->applyRecipeData(support::Data(std::string("[]"))));
    EXPECT_EQ(m->settings.get(), before);
    // Data that cannot be read comes back unchanged.
    EXPECT_EQ(m->canonicalRecipeData(support::Data(std::string("nope"))).view(), "nope");
}

TEST_F(ModelTest, APartThatCannotBeSavedIsNotApplied) {
    auto m = model();
    // A folder where the file should go: the file cannot be replaced.
    fs::create_directories(folder.path / "windows.json" / "in-the-way");
    // Applying a part is all or nothing: when the save fails, the settings stay at gap 0. A direct
    // edit, below, takes effect regardless.
    EXPECT_FALSE(m->applyRecipeData(support::Data(std::string(R"({"gap":6})"))));
    EXPECT_EQ(m->settings.get().gap, 0);
    EXPECT_TRUE(m->saveFailed.get());
    // An edit that cannot be saved is still in force, and the failure is published.
    WindowSettings s;
    s.gap = 3;
    m->settings.set(s);
    EXPECT_EQ(m->manager().settings().gap, 3);
    EXPECT_TRUE(m->saveFailed.get());
    fs::remove_all(folder.path / "windows.json");
    // The value has to differ from 3, because an equal record triggers no save and the failure
    // flag would stay set.
    s.gap = 4;
    m->settings.set(s);
    EXPECT_FALSE(m->saveFailed.get());
}
