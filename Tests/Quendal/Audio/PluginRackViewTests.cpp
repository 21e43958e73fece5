// The plugin rack view in the headless test host over racks that load the demo effects: the
// add popover and its search, the rows' controls, and editor windows on headless windows.

#include "PanelTestSupport.h"

#include "AudioCore/PluginCatalog.h"
#include "Quendal/Audio/PluginRackView.h"
#include "Quendal/Audio/WindowEditorHost.h"

#include "../HeadlessWindows.h"

using namespace audiotest;
using audioapp::PluginCatalogSource;
using audioapp::PluginRackView;

namespace {

// Goes through PluginCatalog instead of a list written by hand, so the order the tests expect is
// the catalogue's own.
std::vector<PluginInfo> demoCatalog() {
    return audiocore::PluginCatalog::effects(platform::audiounits::ComponentRegistry::demo());
}

std::vector<std::string> names(const std::vector<PluginInfo>& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i.name);
    return out;
}

// Shows a plugin rack whose catalogue scans are held until finishScans, so a test can look at the
// page while a scan is pending. Plugins get into the chain either through the popover, as a user
// would add them, or through add(), which goes to the model.
struct Rack : PanelFixture {
    std::shared_ptr<HeldExecutor> scans = std::make_shared<HeldExecutor>();
    int scanCount = 0;
    // What a scan returns, and also where entry() looks up names. Clearing it changes the result
    // of the next scan, and add() then throws for any name.
    std::vector<PluginInfo> catalog = demoCatalog();

    // Shows the rack of `target`; the catalogue scans wait on `scans` until the test runs them.
    void open(PluginTarget target = PluginTarget::mic) {
        AudioSettings s;
        s.mic.enabled = true;
        s.eq.enabled = true;
        // The list is read when the scan runs, not when the view asks for it, so a test may still
        // change `catalog` while a scan is held.
        PluginCatalogSource source{[this] {
                                       ++scanCount;
                                       return catalog;
                                   },
                                   scans};
        show(viewkit::make<PluginRackView>(target).environment(audioapp::pluginCatalogKey, source), s);
        model->setActive(true, true);
        rt.runUntilIdle();
    }
    // Runs the first held scan until none is left, so one that is queued meanwhile runs as well,
    // and then lets the page take in the results.
    void finishScans() {
        while (!scans->held.empty()) scans->runAt(0);
        host->settle();
    }
    // Throws on an unknown name, so a misspelt one stops the test here and does not add an empty
    // plugin.
    PluginInfo entry(const std::string& name) {
        for (const auto& i : catalog)
            if (i.name == name) return i;
        throw std::runtime_error("no effect " + name);
    }
    // Adds through the model, without the popover. The runtime has to run before the rack has
    // loaded the plugin, and the page has to settle before its row and status can be checked.
    void add(const std::string& name, PluginTarget target = PluginTarget::mic) {
        model->addPlugin(entry(name), target);
        rt.runUntilIdle();
        host->settle();
    }
    // Needs an open popover. The prefix "Add " with its space keeps out the other buttons there,
    // such as Done, and leaves one label for each effect in the order shown.
    std::vector<std::string> shownEntries() {
        std::vector<std::string> out;
        for (auto& b : host->popovers().at(0).findAll(q::role(viewkit::Role::button)))
            if (auto label = b.accessibilityLabel(); label && label->starts_with("Add ")) out.push_back(*label);
        return out;
    }
};

} // namespace

TEST_F(Rack, AnEmptyChainShowsItsTextAndTheFirstAddShowsARowAndTheFooter) {
    const char* empty = "None yet. Add compressors, de-essers, EQs, reverbs: any Audio Unit effect installed on "
                        "this Mac, including Apple’s own.";
    const char* footer = "Plugins run in order, after the built-in processing. Their settings are saved with the "
                         "chain, presets and recipes.";
    open();
    EXPECT_TRUE(host->exists("EFFECT PLUGINS"));
    // The scan is still held at this point, so the text for an empty chain does not wait for the
    // catalogue.
    EXPECT_TRUE(host->exists(empty));
    EXPECT_FALSE(host->exists(footer));
    finishScans();
    EXPECT_EQ(scanCount, 1) << "one scan when the view appears";

    host->press(q::button("Add plugin"));
    ASSERT_TRUE(host->hasPopover());
    EXPECT_EQ(shownEntries().size(), catalog.size());
    host->press(q::label("Add Gain by Tallow Audio"));
    EXPECT_FALSE(host->hasPopover()) << "choosing closes the popover";
    // The popover closes on the press itself, but loading the plugin takes a run of the runtime.
    // Without it the "Running" checked below could not be relied on.
    rt.runUntilIdle();
    host->settle();
    const auto slots = model->plugins(PluginTarget::mic);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].name, "Gain");
    EXPECT_TRUE(model->plugins(PluginTarget::output).empty()) << "the view's own chain only";
    EXPECT_FALSE(host->exists(empty));
    EXPECT_TRUE(host->exists(footer));
    EXPECT_TRUE(host->exists("Tallow Audio"));
    EXPECT_TRUE(host->exists("Running")) << "loaded by the rack";
    EXPECT_EQ(scanCount, 1) << "opening the popover does not rescan";
}

// Tries the filter on its own first, then through the popover's search field, where the entries on
// show must follow the typing.
TEST_F(Rack, SearchTrimsIgnoresCaseAndMatchesNameOrMaker) {
    const std::vector<std::string> all = names(catalog);
    struct Case {
        const char* search;
        std::vector<std::string> shown;
    };
    // None of the five names for "sound" contains the word, so they match by maker. "gain" matches
    // by name and gives "Sandbox Gain" before "Gain", because the filter keeps the catalogue's
    // order, which goes by maker first.
    const std::vector<Case> cases = {
        {"", all},
        {"   \t\n", all},
        {"tallow", {"Delay", "Gain", "Parametric Band", "Tremolo"}},
        {"  SOUND ", {"Legacy Tape", "Mono Chorus", "Sandbox Gain", "Stubborn Limiter", "Vintage 44k"}},
        {"gain", {"Sandbox Gain", "Gain"}},
        {"O", all}, // in every maker's name, and in some effects' names too: each listed once
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(names(PluginRackView::filtered(catalog, c.search)), c.shown);
    }
    // Spells out the whole catalogue, since the cases that expect `all` compare it with itself and
    // would also hold for an empty list.
    ASSERT_EQ(all, (std::vector<std::string>{"Legacy Tape", "Mono Chorus", "Sandbox Gain", "Stubborn Limiter",
                                             "Vintage 44k", "Delay", "Gain", "Parametric Band", "Tremolo"}))
        << "by maker, then name";

    open();
    finishScans();
    host->press(q::button("Add plugin"));
    auto field = host->find(q::textField("Search effects or makers"));
    field.type("t");
    EXPECT_TRUE(field.exists()) << "the field keeps its place while the list changes under it";
    host->settle();
    EXPECT_TRUE(field.exists());
    host->find(q::textField("Search effects or makers")).type("tallow");
    EXPECT_EQ(shownEntries(),
              (std::vector<std::string>{"Add Delay by Tallow Audio", "Add Gain by Tallow Audio",
                                        "Add Parametric Band by Tallow Audio", "Add Tremolo by Tallow Audio"}));
    host->find(q::textField("Search effects or makers")).type("zzz");
    EXPECT_TRUE(host->popovers().at(0).contains(q::text("No matching effects.")));
    host->pressEscape();
    EXPECT_FALSE(host->hasPopover()) << "Escape is Done";

    // Escape closed the popover with "zzz" still in the field, so a search that was kept would
    // leave this list empty.
    host->press(q::button("Add plugin"));
    EXPECT_EQ(host->find(q::textField("Search effects or makers")).text(), "") << "cleared at each opening";
    EXPECT_EQ(shownEntries().size(), all.size());
    host->press(q::button("Done"));
    EXPECT_FALSE(host->hasPopover());
}

TEST_F(Rack, ScanningShowsProgressAndARescanReadsTheCatalogueAgain) {
    open();
    // Opened before finishScans, so the scan begun when the view appeared is still pending and the
    // popover has to show its progress.
    host->press(q::button("Add plugin"));
    const auto progress = q::role(viewkit::Role::progressIndicator);
    ASSERT_TRUE(host->popovers().at(0).contains(progress));
    EXPECT_EQ(host->popovers().at(0).find(progress).title(), "Looking for plugins…");
    EXPECT_FALSE(host->find(q::button("Rescan plugins")).isEnabled());
    finishScans();
    EXPECT_FALSE(host->popovers().at(0).contains(progress));
    EXPECT_TRUE(host->find(q::button("Rescan plugins")).isEnabled());

    catalog.clear(); // every effect uninstalled meanwhile
    // A list from the first scan is already there, yet progress shows again and the button is
    // disabled until the new result comes, so a second rescan cannot be started on top of this
    // one.
    host->press(q::button("Rescan plugins"));
    EXPECT_TRUE(host->popovers().at(0).contains(progress));
    EXPECT_FALSE(host->find(q::button("Rescan plugins")).isEnabled());
    finishScans();
    // One scan from the view appearing and one from the button.
    EXPECT_EQ(scanCount, 2);
    EXPECT_TRUE(host->exists("No effect plugins found."));
}

// Uses the output chain, so moving and saving are checked on a chain other than the default one of
// this fixture. It tries a single row first, then three, where the first, the last and those
// between differ in what they allow.
TEST_F(Rack, MovesAreLimitedAtTheEndsAndSwapNeighbours) {
    open(PluginTarget::output);
    finishScans();
    add("Gain", PluginTarget::output);
    EXPECT_FALSE(host->find(q::label("Move Gain up")).isEnabled());
    EXPECT_FALSE(host->find(q::label("Move Gain down")).isEnabled()) << "a single row moves nowhere";
    add("Delay", PluginTarget::output);
    add("Tremolo", PluginTarget::output);
    // Reads the chain from the model at each call, so it gives the order after the latest move.
    auto slotNames = [&] {
        std::vector<std::string> out;
        for (const auto& s : model->plugins(PluginTarget::output)) out.push_back(s.name);
        return out;
    };
    EXPECT_FALSE(host->find(q::label("Move Gain up")).isEnabled());
    EXPECT_TRUE(host->find(q::label("Move Gain down")).isEnabled());
    EXPECT_TRUE(host->find(q::label("Move Tremolo up")).isEnabled());
    EXPECT_FALSE(host->find(q::label("Move Tremolo down")).isEnabled());
    // The chain starts as Gain, Delay, Tremolo in the order of adding. Moving Gain down swaps it
    // with Delay; moving Tremolo up then swaps it with Gain, which ends as Delay, Tremolo, Gain.
    host->press(q::label("Move Gain down"));
    EXPECT_EQ(slotNames(), (std::vector<std::string>{"Delay", "Gain", "Tremolo"}));
    host->press(q::label("Move Tremolo up"));
    EXPECT_EQ(slotNames(), (std::vector<std::string>{"Delay", "Tremolo", "Gain"}));
    EXPECT_EQ(stored().eq.plugins, model->plugins(PluginTarget::output)) << "saved";
    EXPECT_FALSE(host->find(q::label("Move Gain down")).isEnabled()) << "now last";
    const std::string text = host->text();
    EXPECT_LT(text.find("Delay"), text.find("Tremolo"));
    // The line break limits the match to a place where Gain ends a line, so longer text that goes
    // on after the word is not taken for the row.
    EXPECT_LT(text.find("Tremolo"), text.find("Gain\n"));
}

// Puts a plugin that loads beside one that fails, so the status, colour and editor button of both
// can be compared on one page.
TEST_F(Rack, RowsShowTheirStatusAndTheirSwitchMenuAndEditorButton) {
    open();
    finishScans();
    add("Gain");
    add("Legacy Tape"); // loads only inside the app: fails out of process
    auto slots = model->plugins(PluginTarget::mic);
    ASSERT_EQ(slots.size(), 2u);
    ASSERT_TRUE(model->pluginStatus.get().at(slots[1].id).isFailed());
    // Taken from the status and not written out, so the row is checked against whatever reason the
    // engine gives. It must not be empty, or looking for it on the page would mean nothing.
    const std::string failure = model->pluginStatus.get().at(slots[1].id).message();
    EXPECT_FALSE(failure.empty());

    EXPECT_EQ(host->count(q::text("Running")), 1u);
    EXPECT_TRUE(host->exists("Not running"));
    EXPECT_EQ(host->find(failure).foreground(), viewkit::Color::red().resolve(viewkit::ColorScheme::light));
    EXPECT_TRUE(host->find(q::label("Open Gain")).isEnabled());
    EXPECT_EQ(host->find(q::label("Open Gain")).help(), "Open the plugin’s window");
    EXPECT_FALSE(host->find(q::label("Open Legacy Tape")).isEnabled()) << "only a ready slot opens its editor";

    // A switched-off ready slot shows no chip; switching it on shows "Running" again.
    auto sw = host->find(q::toggle("Gain"));
    EXPECT_TRUE(sw.isOn());
    sw.setOn(false);
    EXPECT_FALSE(model->plugins(PluginTarget::mic)[0].enabled);
    rt.runUntilIdle();
    host->settle();
    EXPECT_FALSE(host->exists("Running"));
    host->find(q::toggle("Gain")).setOn(true);
    rt.runUntilIdle();
    host->settle();
    EXPECT_TRUE(host->exists("Running"));

    // The menu runs the failing one inside the app, where it loads; then removes the other.
    host->find(q::label("More for Legacy Tape")).choose("Run inside Norvane");
    // The setting changes as soon as the entry is chosen, but the plugin is loaded again only when
    // the runtime runs, so its new status is checked after that.
    EXPECT_TRUE(model->plugins(PluginTarget::mic)[1].inProcess);
    rt.runUntilIdle();
    host->settle();
    EXPECT_EQ(host->count(q::text("Running")), 2u);
    EXPECT_FALSE(host->exists(failure));
    host->find(q::label("More for Gain")).choose("Remove");
    slots = model->plugins(PluginTarget::mic);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].name, "Legacy Tape");
    // The saved chain must match the model's after the removal, including the other slot's choice
    // to run inside the app.
    EXPECT_EQ(stored().mic.plugins, slots);
}

namespace {

// Headless windows that log what happens to them: shown, hidden, destroyed.
struct LoggedWindow final : seams::ShellWindow {
    LoggedWindow(std::unique_ptr<seams::ShellWindow> w, std::shared_ptr<std::vector<std::string>> log)
        : inner(std::move(w)), log(std::move(log)) {}
    ~LoggedWindow() override { log->push_back("gone"); }
    viewkit::Presenter& presenter() override { return inner->presenter(); }
    void show(bool activate) override {
        log->push_back("show");
        inner->show(activate);
    }
    void hide() override {
        log->push_back("hide");
        inner->hide();
    }
    bool isVisible() const override { return inner->isVisible(); }
    bool isKey() const override { return inner->isKey(); }
    viewkit::Rect frame() const override { return inner->frame(); }
    std::string screenName() const override { return inner->screenName(); }
    void setColorScheme(viewkit::ColorScheme s) override { inner->setColorScheme(s); }
    bool renderToPNG(const std::string& path, std::string* error) override { return inner->renderToPNG(path, error); }
    void centreUnderPointer(double raise) override {
        log->push_back("centre");
        inner->centreUnderPointer(raise);
    }
    std::unique_ptr<seams::ShellWindow> inner;
    std::shared_ptr<std::vector<std::string>> log;
};

// Gives each window a log of its own, in the order they are made, so logs[0] goes with
// headless.made[0]. Logs are never removed: their number counts the windows made so far, not those
// open.
struct LoggedWindows final : seams::WindowSystem {
    explicit LoggedWindows(runtime::TestRuntime& rt) : headless(rt) {}
    std::unique_ptr<seams::ShellWindow> makeWindow(seams::WindowRequest r) override {
        logs.push_back(std::make_shared<std::vector<std::string>>());
        return std::make_unique<LoggedWindow>(headless.makeWindow(std::move(r)), logs.back());
    }
    void placeDrawer(seams::ShellWindow&) override {}
    void setColorScheme(viewkit::ColorScheme) override {}
    shelltest::HeadlessWindows headless;
    std::vector<std::shared_ptr<std::vector<std::string>>> logs;
};

using Log = std::vector<std::string>;

} // namespace

// Follows one slot through three windows, each ended in another way: closed by the user, closed by
// a reload, and closed by removing the slot. Each new window shows up as one more log.
TEST_F(Rack, TheEditorButtonOpensOneWindowThatARemovalCloses) {
    LoggedWindows windows(rt);
    open();
    // Comes after open(), which builds the model, and before the first press, so the editor gets
    // its window from the logging window system.
    model->setEditorHost(std::make_shared<audioapp::WindowEditorHost>(windows));
    finishScans();
    add("Gain");
    host->press(q::label("Open Gain"));
    ASSERT_EQ(windows.logs.size(), 1u);
    // A plain pointer to the headless window that the logging wrapper owns. It must not be used
    // once the log says "gone", which is why the checks after that read the log.
    auto* w = windows.headless.made[0];
    EXPECT_EQ(w->request().kind, seams::WindowRequest::Kind::secondary);
    EXPECT_EQ(w->request().title, "Gain");
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isKey());
    EXPECT_EQ(*windows.logs[0], (Log{"centre", "show"}));
    EXPECT_TRUE(w->host().exists("Gain")) << "the generic editor";
    EXPECT_EQ(w->host().count(q::slider()), 1u);

    host->press(q::label("Open Gain"));
    EXPECT_EQ(windows.logs.size(), 1u) << "a second open brings the first forward";
    // No second "centre": bringing the window forward leaves it where it is on the screen.
    EXPECT_EQ(*windows.logs[0], (Log{"centre", "show", "show"}));

    // The user edits and closes it: the state is saved, and the window goes afterwards, not
    // inside its own close.
    const auto id = model->plugins(PluginTarget::mic)[0].id;
    w->host().find(q::slider()).slide(-9);
    w->userClose();
    EXPECT_EQ(windows.logs[0]->back(), "show");
    // The rack drops the editor during the close, while the window object lives on until the
    // runtime runs.
    EXPECT_TRUE(mic->rack()->openEditors().empty());
    rt.runUntilIdle();
    EXPECT_EQ(windows.logs[0]->back(), "gone");
    ASSERT_TRUE(model->plugins(PluginTarget::mic)[0].state);
    // Compares the saved state with what the loaded plugin reports now, so the value set with the
    // slider must have reached the file. The ASSERT before it makes sure that a state was stored
    // at all.
    EXPECT_EQ(stored().mic.plugins[0].state, mic->rack()->captureStates().at(id));

    // Opened again, then the slot is reloaded inside the app: its window closes. Then the
    // same after a removal.
    host->press(q::label("Open Gain"));
    // The first window is gone, so opening the editor again makes a new one instead of bringing an
    // old one forward.
    ASSERT_EQ(windows.logs.size(), 2u);
    EXPECT_TRUE(windows.headless.made[1]->isVisible());
    host->find(q::label("More for Gain")).choose("Run inside Norvane");
    rt.runUntilIdle();
    host->settle();
    // When the app ends the editor, the window is hidden first and then destroyed. The reload does
    // not open it again: the next press makes a third window.
    EXPECT_EQ(*windows.logs[1], (Log{"centre", "show", "hide", "gone"}));
    host->press(q::label("Open Gain"));
    ASSERT_EQ(windows.logs.size(), 3u);
    host->find(q::label("More for Gain")).choose("Remove");
    rt.runUntilIdle();
    // Removing the slot ends in the same steps as the reload, and the rack is left with no open
    // editor for a slot that no longer exists.
    EXPECT_EQ(*windows.logs[2], (Log{"centre", "show", "hide", "gone"}));
    EXPECT_TRUE(mic->rack()->openEditors().empty());
    EXPECT_TRUE(model->plugins(PluginTarget::mic).empty());
}
