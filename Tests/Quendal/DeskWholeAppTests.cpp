// The whole app on the demo desk, driven as a person drives it: keys clicked on the desk's
// keyboard go through the simulated Mac's one event path (the taps, the hot keys, the key panel,
// the front app), and what the app does shows on the desk.
#include "ShellFixture.h"

#include "InputCore/KeyLabel.h"
#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Seams/AppPage.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"

#include <algorithm>
#include <sstream>

using namespace shell;
namespace q = viewkit::q;
namespace ax = platform::accessibility;

namespace {

struct DeskWholeApp : shelltest::ShellFixture {
    // The app launched with remapping, windows and the clipboard on and their grants given, and
    // the desk's window open with Quillpad in front.
    viewkit::TestHost& start() {
        using platform::permissions::Grant;
        configure();
        Shared::launch();
        for (Grant g : {Grant::accessibility, Grant::inputMonitoring})
            Shared::world().permissions->set(g, platform::permissions::GrantState::granted);
        for (auto f : {quendalkit::Feature::remap, quendalkit::Feature::clipboard, quendalkit::Feature::windows})
            Shared::features().setEnabled(f, true);
        rt.advance(runtime::seconds(3));
        Shared::showDesk();
        auto* window = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
        EXPECT_NE(window, nullptr);
        auto& desk = window->host();
        desk.settle();
        bringToFront(desk, "Quillpad");
        return desk;
    }
    void bringToFront(viewkit::TestHost& desk, const std::string& app) {
        desk.find(q::picker("In front")).pick(app);
        rt.advance(runtime::seconds(0.3));
        desk.settle();
    }
    // A click on a key of the desk's keyboard, and the time the app takes to answer it.
    void click(viewkit::TestHost& desk, std::uint16_t keyCode) {
        desk.press(q::label(inputcore::KeyLabel::name(keyCode)));
        rt.advance(runtime::seconds(0.3));
        desk.settle();
    }
    // The desk's "Delivered to apps" list.
    std::vector<std::string> deliveredLines(viewkit::TestHost& desk) {
        std::vector<std::string> out;
        std::istringstream lines(desk.text());
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("Key ") || line.starts_with("Flags ")) out.push_back(line);
        return out;
    }
    void clearDelivered(viewkit::TestHost& desk) {
        if (desk.find(q::button("Clear")).isEnabled()) desk.press(q::button("Clear"));
    }
    // The clipboard picker on screen, drawn.
    shelltest::HeadlessWindow* picker() {
        for (auto* w : windows.made)
            if (w->request().title == "Clipboard" && w->isVisible()) {
                w->host().render();
                return w;
            }
        return nullptr;
    }
    bool pickerShown() { return picker() != nullptr; }
    ax::Rect frontWindowFrame() {
        auto& world = Shared::world();
        auto front = world.workspace->frontmostApplication();
        if (!front) return {};
        auto window = world.windowServer->focusedWindow(front->pid);
        return window ? world.windowServer->frame(front->pid, *window).value_or(ax::Rect{}) : ax::Rect{};
    }
    std::string frontText(viewkit::TestHost& desk, const std::string& app) {
        const std::string label = app + "\u2019s text";
        return desk.exists(q::label(label)) ? desk.find(q::label(label)).text() : std::string();
    }
};

constexpr std::uint16_t leftControl = 59, leftOption = 58, leftCommand = 55, keyV = 9, returnKey = 36,
                        leftArrow = 123, rightArrow = 124, f5 = 96;

}  // namespace

// ⌃⌘V clicked on the desk reaches the clipboard's hot key (not Quillpad), the picker opens and
// takes the desk's keys as the key window; Return pastes: ⌘V goes through the event system into
// Quillpad, whose text gets the clip, and the desk lists both.
TEST_F(DeskWholeApp, ThePickerHotKeyTypedOnTheDeskPastesTheClipIntoTheFrontApp) {
    auto& desk = start();
    ASSERT_TRUE(Shared::clipboard().active());
    desk.find(q::textField("Text to copy")).type("Lunch at noon");
    desk.press("Copy Text");
    rt.advance(runtime::seconds(1)); // the watcher takes the copy in
    ASSERT_GE(Shared::clipboard().itemCount(), 1);
    const std::string before = frontText(desk, "Quillpad");

    clearDelivered(desk);
    click(desk, leftControl);
    click(desk, leftCommand);
    click(desk, keyV);
    EXPECT_TRUE(pickerShown()) << "the hot key typed on the desk opens the picker";
    const auto lines = deliveredLines(desk);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l == "Key down  V · code 9 · ⌃⌘"; }))
        << "⌃⌘V went to the hot key, not to Quillpad: " << ::testing::PrintToString(lines);
    EXPECT_EQ(frontText(desk, "Quillpad"), before);

    click(desk, leftCommand);
    click(desk, leftControl);
    click(desk, returnKey);
    rt.advance(runtime::seconds(0.5));
    desk.settle();
    EXPECT_FALSE(pickerShown()) << "choosing closes the picker";
    const auto after = deliveredLines(desk);
    EXPECT_NE(std::find(after.begin(), after.end(), "Key down  V · code 9 · ⌘"), after.end()) << ::testing::PrintToString(after);
    EXPECT_NE(std::find(after.begin(), after.end(), std::string("Key down  ↩ · code 36  → Norvane")), after.end())
        << "Return went to the picker: " << ::testing::PrintToString(after);
    EXPECT_EQ(frontText(desk, "Quillpad"), before + "Lunch at noon") << "the paste reached Quillpad, and Return did not";
    Shared::quit();
}

// A window shortcut clicked on the desk (⌃⌥→, then ⌃⌥←) moves Quillpad's window, as the
// window server's accessibility state holds its frame.
TEST_F(DeskWholeApp, AWindowShortcutTypedOnTheDeskMovesTheFrontWindow) {
    auto& desk = start();
    const auto screen = ax::demo::deskScreens().front().visibleFrame;
    click(desk, leftControl);
    click(desk, leftOption);
    click(desk, rightArrow);
    auto frame = frontWindowFrame();
    EXPECT_EQ(frame, (ax::Rect{screen.x + screen.width / 2, screen.y, screen.width / 2, screen.height}));
    click(desk, leftArrow);
    frame = frontWindowFrame();
    EXPECT_EQ(frame, (ax::Rect{screen.x, screen.y, screen.width / 2, screen.height}));
    const auto lines = deliveredLines(desk);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Key down  ←"); }));
    for (const auto& l : lines) {
        if (l.starts_with("Key down  ←") || l.starts_with("Key up  ←")) {
            EXPECT_TRUE(l.ends_with("  → hot key")) << l;
        }
    }
    Shared::quit();
}

// The app chooser, one for every caller: "Only in… → Add app" in the rule editor lists the
// Mac's Applications folder, Quillpad is picked there, and the rule (F5 types "hi") fires in
// Quillpad and not in Postwick.
TEST_F(DeskWholeApp, TheChooserPicksQuillpadAndARuleOnlyInItFiresThereAndNotElsewhere) {
    auto& desk = start();
    Shared::showWindow(AppPage::remap(), true);
    rt.advance(runtime::seconds(0.1));
    auto& page = dynamic_cast<shelltest::HeadlessWindow*>(Shared::window())->host();
    page.settle();
    page.press(q::button("Add rule"));
    page.find(q::label("Trigger")).press();
    page.pressKey(f5, 0);
    page.find(q::picker("Output kind")).pick("Type text");
    page.find(q::textField("Text to type, e.g. .")).type("hi");
    page.find(q::picker("Where")).pick("Only in\u2026");
    page.press(q::button("Add app"));
    page.settle();
    // The chooser lists the apps of the Applications folder (the file manager is not there).
    ASSERT_TRUE(page.exists(q::label("Quillpad")));
    EXPECT_TRUE(page.exists(q::label("Postwick")));
    EXPECT_TRUE(page.exists(q::label("Keychain Access")));
    EXPECT_FALSE(page.exists(q::label("Finder")));
    EXPECT_FALSE(page.find(q::button("Open")).isEnabled());
    page.find(q::label("Quillpad")).tap();
    page.press(q::button("Open"));
    page.settle();
    EXPECT_FALSE(page.exists(q::button("Open"))) << "the chooser closed";
    EXPECT_TRUE(page.exists(std::string(ax::demo::editorBundle)));
    page.press(q::button("Save"));
    rt.advance(runtime::seconds(0.5));
    const auto rules = Shared::input().settings.get().rules;
    ASSERT_FALSE(rules.empty());
    EXPECT_EQ(rules.back().scope.bundleIDs, std::vector<std::string>{std::string(ax::demo::editorBundle)});

    const std::string quillpad = frontText(desk, "Quillpad");
    click(desk, f5);
    EXPECT_EQ(frontText(desk, "Quillpad"), quillpad + "hi") << "the rule fired in Quillpad";

    bringToFront(desk, "Postwick");
    const std::string postwick = frontText(desk, "Postwick");
    clearDelivered(desk);
    click(desk, f5);
    EXPECT_EQ(frontText(desk, "Postwick"), postwick) << "not in Postwick";
    const auto lines = deliveredLines(desk);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Key down  F5 · code 96 · fn"), lines.end()) << ::testing::PrintToString(lines);
    bringToFront(desk, "Quillpad");
    EXPECT_EQ(frontText(desk, "Quillpad"), quillpad + "hi");
    Shared::quit();
}
