// The picker's panel over a real history and the Mac's event system, in a small fake window
// host: each opening makes a fresh panel that shows only once its first listing arrived, and the
// Mac's keys go to it only while it shows.

#include "Quendal/Clipboard/PickerPanel.h"

#include "Platform/Events/EventPoster.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Clipboard/PickerView.h"
#include "Runtime/TestRuntime.h"
#include "Shortcuts/HotKeyCenter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

using namespace clipboardapp;
namespace ev = platform::events;
namespace pb = platform::pasteboard;

namespace {

// A window that only records what is done to it.
struct FakeWindow final : seams::ShellWindow {
    explicit FakeWindow(seams::WindowRequest r) : request(std::move(r)) {}
    // Throws, so a test that came to depend on drawing would fail loudly instead of passing on an
    // empty presenter.
    viewkit::Presenter& presenter() override { throw std::logic_error("the fake window presents nothing"); }
    void show(bool activate) override {
        visible = true;
        // Showing without activation leaves an existing key state alone; only hide() clears it.
        key = key || activate;
        ++shows;
    }
    // Tells nobody, so a test that plays the person closing the window must call the request's
    // onUserClose itself.
    void hide() override { visible = key = false; }
    bool isVisible() const override { return visible; }
    bool isKey() const override { return key; }
    viewkit::Rect frame() const override { return {}; }
    std::string screenName() const override { return "Screen"; }
    void setColorScheme(viewkit::ColorScheme) override {}
    bool renderToPNG(const std::string&, std::string*) override { return false; }
    void centreUnderPointer(double raise) override { centred.push_back(raise); }
    bool typeKey(const viewkit::KeyEvent& event) override {
        // Keeps the key code alone and reports the key as handled, so a test sees which keys
        // arrived and in what order.
        typed.push_back(event.keyCode);
        return true;
    }

    seams::WindowRequest request;
    bool visible = false, key = false;
    int shows = 0;
    std::vector<double> centred;
    std::vector<std::uint16_t> typed;
};

struct PanelWorld {
    runtime::TestRuntime rt{720000000};
    std::filesystem::path dir;
    std::shared_ptr<pb::SimulatedPasteboard> board = pb::SimulatedPasteboard::make();
    std::shared_ptr<ev::SimulatedHotKeys> keys = ev::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center{keys};
    std::shared_ptr<ev::SimulatedEventSystem> events = ev::SimulatedEventSystem::make();
    std::shared_ptr<ClipboardController> controller;
    // Nothing is ever taken out, so the size counts the windows made, shown or not. An entry may
    // be used only as long as the panel keeps that window.
    std::vector<FakeWindow*> made; // owned by the panel
    bool quitting = false;
    std::shared_ptr<PickerPanel> panel;

    PanelWorld() {
        char tmpl[] = "/tmp/quendal-pickerpanel-XXXXXX";
        dir = ::mkdtemp(tmpl);
        controller = ClipboardController::make({board,
                                                platform::workspace::SimulatedWorkspace::make(),
                                                platform::permissions::SimulatedPermissions::make(),
                                                ev::SimulatedEventPoster::make(),
                                                &center,
                                                {},
                                                platform::keyboard::SimulatedInputSources::demo()},
                                               dir / "clipboard.json", dir / "Clipboard");
        controller->setActive(true);
        rt.runUntilIdle(); // the store opens on its queue
        board->copy({pb::textItem("one")}, "com.apple.TextEdit");
        rt.advance(runtime::seconds(1));
        panel = PickerPanel::make(services(), controller);
        // Connects the two: from here on the controller's togglePicker() reaches this panel.
        controller->setPickerHost(panel->host());
    }
    ~PanelWorld() {
        // The event system outlives the panel, so its key owner is cleared before the panel goes
        // and no key can be routed to a destroyed one.
        events->setKeyPanelOwner({});
        panel.reset();
        controller.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Makes a full set on each call, so a test can spoil one copy without touching the panel
    // already built. The lambdas hold this, so the world must outlive whatever receives them.
    PickerPanel::Services services() {
        PickerPanel::Services s;
        s.makeWindow = [this](seams::WindowRequest r) -> std::unique_ptr<seams::ShellWindow> {
            auto w = std::make_unique<FakeWindow>(std::move(r));
            // The plain pointer is noted before ownership passes to the caller.
            made.push_back(w.get());
            return w;
        };
        // Reads the flag at each call, so a test can start quitting between an opening and its
        // listing.
        s.mayShow = [this] { return !quitting; };
        s.events = events;
        s.keyEvent = [](const ev::SystemEvent& e) {
            return viewkit::keyDown(static_cast<std::uint16_t>(e.integerField(ev::EventField::keyboardKeycode)));
        };
        return s;
    }
    // A key typed on the Mac's keyboard: where it went.
    ev::SimulatedEventSystem::Destination type(std::uint16_t keyCode) {
        auto e = events->createKeyboardEvent(nullptr, keyCode, true);
        events->inject(*e);
        // Routing is settled by the injection, but the panel receives its key through the queue,
        // so typed is complete only after this.
        rt.runUntilIdle();
        return events->arrivals().back().to;
    }
};

using Destination = ev::SimulatedEventSystem::Destination;

TEST(PickerPanel, ShowsAFreshPanelOnlyOnceItsFirstListingArrived) {
    PanelWorld w;
    w.controller->togglePicker(); // its hot key
    // The window is made at once, while the listing is still queued; only showing it waits.
    ASSERT_EQ(w.made.size(), 1u);
    FakeWindow& first = *w.made[0];
    EXPECT_EQ(first.request.kind, seams::WindowRequest::Kind::panel);
    EXPECT_EQ(first.request.title, "Clipboard");
    EXPECT_EQ(first.request.size, (viewkit::Size{PickerView::width, PickerView::height}));
    EXPECT_EQ(first.centred, std::vector<double>{0.1});
    EXPECT_FALSE(first.visible) << "not before the history was listed";
    EXPECT_FALSE(w.panel->takesKeys());
    w.rt.runUntilIdle();
    EXPECT_TRUE(first.visible);
    EXPECT_TRUE(first.key) << "shown as the key window";
    EXPECT_TRUE(w.panel->takesKeys());
    EXPECT_TRUE(w.panel->host().visible());

    // An opening overtaken by another before it listed: only the newer panel shows.
    w.panel->open();
    // The second opening comes before the runtime runs, so neither listing has landed. With the
    // window from the hot key that makes three.
    w.panel->open();
    ASSERT_EQ(w.made.size(), 3u);
    FakeWindow& newest = *w.made[2];
    EXPECT_FALSE(newest.visible);
    EXPECT_FALSE(w.panel->takesKeys()) << "no keys for a panel not yet shown";
    w.rt.runUntilIdle();
    EXPECT_EQ(w.panel->window(), &newest);
    // One show only: the overtaken opening's listing must not show the newer window a second time.
    EXPECT_EQ(newest.shows, 1);
}

TEST(PickerPanel, NeitherOpensNorShowsWhileTheAppQuits) {
    PanelWorld w;
    w.quitting = true;
    w.panel->open();
    EXPECT_TRUE(w.made.empty());

    w.quitting = false;
    w.panel->open();
    // The question is asked again when the listing arrives, so a window already made still stays
    // hidden.
    w.quitting = true; // the app began to quit before the listing arrived
    w.rt.runUntilIdle();
    ASSERT_EQ(w.made.size(), 1u);
    EXPECT_EQ(w.made[0]->shows, 0);
    EXPECT_FALSE(w.panel->takesKeys());
}

TEST(PickerPanel, TakesTheMacsKeysOnlyWhileItShows) {
    PanelWorld w;
    EXPECT_EQ(w.type(0), Destination::frontApp) << "no picker yet";
    w.panel->open();
    // Each key typed has its own code, so the list of typed codes shows which ones reached the
    // window.
    EXPECT_EQ(w.type(1), Destination::frontApp) << "not shown yet";
    w.rt.runUntilIdle();
    EXPECT_EQ(w.type(125), Destination::keyPanel);
    FakeWindow& first = *w.made[0];
    // Exactly one code: keys 0 and 1, typed before the panel showed, were not kept and delivered
    // later.
    EXPECT_EQ(first.typed, std::vector<std::uint16_t>{125}) << "on the main queue, into the panel";

    // Closed by its hot key again: the keys go back to the front app.
    w.controller->togglePicker();
    EXPECT_FALSE(first.visible);
    EXPECT_EQ(w.type(2), Destination::frontApp);

    // The panel hid itself as the person turned to another window.
    w.panel->open();
    w.rt.runUntilIdle();
    FakeWindow& second = *w.made[1];
    ASSERT_TRUE(second.visible);
    second.hide();
    // The fake's hide() reports nothing, so the test sends the close notice. Key 3 shows that the
    // panel gave the keyboard back on that notice.
    second.request.onUserClose();
    EXPECT_EQ(w.type(3), Destination::frontApp);
    EXPECT_TRUE(second.typed.empty());
}

TEST(PickerPanel, RefusesAMissingService) {
    PanelWorld w;
    struct Case {
        const char* missing;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*drop)(PickerPanel::Services&);
    };
    const Case cases[] = {
        {"window maker", [](PickerPanel::Services& s) { s.makeWindow = nullptr; }},
        {"quitting check", [](PickerPanel::Services& s) { s.mayShow = nullptr; }},
        {"event system", [](PickerPanel::Services& s) { s.events = nullptr; }},
        {"key translation", [](PickerPanel::Services& s) { s.keyEvent = nullptr; }},
    };
    for (const auto& c : cases) {
        // A fresh set for each case, so exactly one service is absent and the message can name
        // only that one.
        auto services = w.services();
        c.drop(services);
        try {
            PickerPanel::make(std::move(services), w.controller);
            // Reached only when make() did not throw.
            ADD_FAILURE() << "made without its " << c.missing;
        } catch (const std::invalid_argument& e) {
            // The whole text is compared, so the names in the table have to match the wording of
            // the exception.
            EXPECT_EQ(std::string(e.what()), std::string("PickerPanel: no ") + c.missing + " was handed");
        }
    }
}

} // namespace
