// An effect's editor window in the running app, in real Qt windows, worked with the mouse and the
// keys as a person works it: what is edited in Delay's window outlives every step that loads the
// effect again (its switch to "Run inside Norvane", the equalizer's output moved to a device of
// another rate and back) and a quit from the tray with the window still open. audio.json, the
// active recipe and the quit's restore point hold it, and after a restart the speakers play it.
// Unplugging the equalizer's device on the desk takes the running chip and the editor button
// off the effect's row until the device is back.

#include "QtPagesFixture.h"

#include "../ViewKitQt/QtSliderPoints.h"
#include "DeskSpeakers.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSlider>

#include <cmath>
#include <complex>
#include <numbers>

#include "AudioCore/PluginRack.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Shell/App.h"
#include "Quendal/Shell/Run.h"
#include "QuendalKit/Recipes/Gear.h"

namespace {

using namespace shell;
using namespace seams;
namespace q = viewkit::q;
namespace au = platform::audiounits;
namespace fs = std::filesystem;

// What the demo Delay does to a steady sine at `hz` on a 48 kHz chain: the dry part plus the
// feedback line read `timeMs` back, mixed by `mix`, in dB.
double delayGainDB(double hz, double mix, double feedback = 0.3, double timeMs = 250) {
    const double samples = std::floor(timeMs * 0.001 * 48000);
    const std::complex<double> back = std::polar(1.0, -2 * std::numbers::pi * hz * samples / 48000);
    return 20 * std::log10(std::abs((1 - mix) + mix * back / (1.0 - feedback * back)));
}

double mixIn(const std::optional<support::Data>& state) {
    if (!state) return -1;
    const auto tree = au::readPlist(state->view());
    if (!tree || !tree->dictionary()) return -1;
    const auto* params = tree->dictionary()->at("parameters").dictionary();
    return params ? params->at("mix").number().value_or(-1) : -1;
}

struct QtEffectEdits : pagecontrolstest::QtPages {
    // The user defaults outlive a quit, as they do on the Mac.
    std::shared_ptr<platform::defaults::MemoryDefaults> defaults =
        std::make_shared<platform::defaults::MemoryDefaults>();
    bool quitAsked = false;

    // The app on the demo desk with audio on and the system-audio grant given, its speakers
    // playing in step with virtual time.
    void startApp() {
        auto setup = shelltest::demoSetup(&windows, dir);
        setup.defaults = defaults;
        quitAsked = false;
        setup.requestQuit = [this] { quitAsked = true; };
        configureHearingAudio(std::move(setup));
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(1));
        settle();
    }
    shelltest::DeskSpeakers speakers() { return {rt, *Shared::demoMac().audio}; }
    // The level the speakers play the music player's 1 kHz tone at, after `ms` of playing.
    double played(double ms = 2000) {
        auto s = speakers();
        s.play(ms);
        return s.toneDB(1000);
    }
    std::shared_ptr<au::AudioUnit> unit(const support::UUID& id) {
        return Shared::audio().engines().output->rack()->unit(id);
    }
    audiocore::PluginSlot storedSlot() {
        rt.advance(runtime::seconds(0.5)); // past the model's write window
        return quendalkit::JSONStore<audiocore::AudioSettings>(dir / "audio.json").load({}).eq.plugins.at(0);
    }
    QWidget* shownTitled(const QString& title) {
        settle();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == title) return w;
        return nullptr;
    }
    QWidget* editorButton() { return widget(q::label("Open Delay")); }
    bool editorButtonOn() {
        QWidget* w = editorButton();
        return w && w->isEnabled();
    }
    // Adds Delay to the equalizer's effects from the Audio page, as a person does, and gives
    // its slot once its unit has loaded.
    std::optional<support::UUID> addDelay() {
        show(AppPage::audio());
        click(widget(q::button("Add plugin")));
        settle();
        click(widget(q::label("Add Delay by Tallow Audio")));
        if (!until([&] { return editorButtonOn(); })) return std::nullopt;
        return Shared::audio().plugins(audioapp::PluginTarget::output).at(0).id;
    }
    // Clicks the Delay's editor button and gives its window.
    QWidget* openEditor() {
        click(editorButton());
        settle();
        return shownTitled("Delay");
    }
    // Keys pressed on the editor's Mix slider after a click on its handle has focused it.
    void keysOnMix(QWidget* editor, std::initializer_list<std::pair<Qt::Key, int>> keys) {
        QSlider* mix = nullptr;
        for (QSlider* s : editor->findChildren<QSlider*>())
            if (s->accessibleName() == "Mix") mix = s;
        ASSERT_NE(mix, nullptr);
        QTest::mouseClick(editor->windowHandle(), Qt::LeftButton, {}, qttest::handleCentre(mix));
        for (const auto& [key, times] : keys)
            for (int i = 0; i < times; ++i)
                QTest::keyClick(editor->windowHandle(), key); // as the window system delivers them
        settle();
    }
    // Picks an item of one of the page's pop-up menus with the mouse and the keys: the menu
    // opened with a click, the arrow keys to the item, Return.
    void pick(const std::string& picker, const QString& item) {
        QWidget* w = widget(q::picker(picker));
        ASSERT_NE(w, nullptr) << picker;
        auto* combo = qobject_cast<QComboBox*>(w);
        if (!combo) combo = w->findChild<QComboBox*>();
        ASSERT_NE(combo, nullptr);
        const int row = combo->findText(item);
        ASSERT_GE(row, 0) << item.toStdString();
        click(combo);
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(list && list->isVisible()) << "the menu opens";
        for (int at = combo->currentIndex(); at != row; at += row > at ? 1 : -1)
            QTest::keyClick(list, row > at ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        settle();
    }
    // The row's line with the effect's maker and its status indicator.
    const viewkit::Node* statusLine() {
        const viewkit::Node* root = mainHost() ? mainHost()->host().root() : nullptr;
        return root ? lineHolding(*root, "Tallow Audio") : nullptr;
    }
    static const viewkit::Node* lineHolding(const viewkit::Node& n, const std::string& text) {
        const viewkit::Node* found = nullptr;
        n.forEachChild([&](const viewkit::Node& c) {
            if (found) return;
            if (q::text(text).matches(c)) found = &n;
            else found = lineHolding(c, text);
        });
        return found;
    }
    bool showsRunning() {
        settle(1);
        const viewkit::Node* line = statusLine();
        return line && pagecontrolstest::nodeUnder(*line, q::text("Running"));
    }
};

} // namespace

TEST_F(QtEffectEdits, AnEditInItsWindowOutlivesTheEffectsReloadsAndAQuitFromTheTrayWithTheWindowOpen) {
    startApp();
    const auto recipe = Shared::recipes().create("Desk", "desktopcomputer", {"audio"}).value();
    auto sound = Shared::audio().settings();
    sound.eq.enabled = true;
    Shared::audio().setSettings(sound);
    rt.advance(runtime::seconds(1));
    const double dry = played(1500);
    ASSERT_EQ(Shared::audio().eqState.get().kind, audioapp::OutputEngine::State::Kind::running);

    const auto added = addDelay();
    ASSERT_TRUE(added) << "the Delay loads";
    const auto id = *added;
    EXPECT_NEAR(played() - dry, delayGainDB(1000, 0.5), 0.2) << "as it comes, at a mix of 0.50";

    // Mix from 0.50 to 0.85 in its window: to the end, then fifteen steps back.
    QWidget* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    keysOnMix(editor, {{Qt::Key_End, 1}, {Qt::Key_Left, 15}});
    ASSERT_NEAR(unit(id)->parameter(au::demo::delayParam::mix), 0.85, 1e-4);
    EXPECT_NEAR(played() - dry, delayGainDB(1000, 0.85), 0.2) << "the speakers play the edit";

    // "Run inside Norvane" loads the effect again (closing its window): the edit stays with it.
    const auto first = unit(id);
    choose(widget(q::label("More for Delay")), "Run inside Norvane");
    ASSERT_TRUE(until([&] { return unit(id) && unit(id) != first && editorButtonOn(); })) << "loaded again";
    EXPECT_EQ(shownTitled("Delay"), nullptr) << "the window of the unit that went";
    EXPECT_NEAR(unit(id)->parameter(au::demo::delayParam::mix), 0.85, 1e-4);
    EXPECT_NEAR(played() - dry, delayGainDB(1000, 0.85), 0.2);
    auto slot = storedSlot();
    EXPECT_TRUE(slot.inProcess);
    EXPECT_NEAR(mixIn(slot.state), 0.85, 1e-4) << "audio.json holds the edit";

    // The equalizer's output to the buds, which run at 24 kHz, and back to the speakers: each
    // move loads the effect again at the device's rate.
    auto before = unit(id);
    pick("Output", "Pell Buds");
    ASSERT_TRUE(until([&] { return unit(id) && unit(id) != before; })) << "loaded again at the buds' rate";
    EXPECT_NEAR(unit(id)->parameter(au::demo::delayParam::mix), 0.85, 1e-4);
    before = unit(id);
    pick("Output", "Built-in Speakers");
    ASSERT_TRUE(until([&] { return unit(id) && unit(id) != before && editorButtonOn(); }))
        << "and at the speakers' rate";
    EXPECT_NEAR(unit(id)->parameter(au::demo::delayParam::mix), 0.85, 1e-4);
    EXPECT_NEAR(played() - dry, delayGainDB(1000, 0.85), 0.2);
    EXPECT_NEAR(mixIn(storedSlot().state), 0.85, 1e-4);

    // Edited once more, to 0.70, and the app quit from the tray with the window open.
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    keysOnMix(editor, {{Qt::Key_End, 1}, {Qt::Key_Left, 30}});
    ASSERT_NEAR(unit(id)->parameter(au::demo::delayParam::mix), 0.70, 1e-4);
    ASSERT_NE(shownTitled("Delay"), nullptr);
    for (const auto& item : shell::trayMenu(*shell::Run::current()))
        if (item.title == "Quit Norvane") item.action();
    ASSERT_TRUE(quitAsked) << "the tray's Quit";
    const auto rack = Shared::audio().engines().output->rack();
    Shared::quit(); // as the app does once its event loop has ended
    // Closed by the quit itself on the main thread, not left to the rack, which may end on its
    // own queue once the main loop has stopped.
    EXPECT_TRUE(rack->openEditors().empty()) << "the window closed by the quit";
    settle();
    const auto stored = quendalkit::JSONStore<audiocore::AudioSettings>(dir / "audio.json").load({});
    ASSERT_EQ(stored.eq.plugins.size(), 1u);
    EXPECT_NEAR(mixIn(stored.eq.plugins[0].state), 0.70, 1e-4) << "audio.json";
    const auto kept = pagecontrolstest::storedRecipe(dir, "Desk");
    ASSERT_TRUE(kept && kept->id == recipe.id && kept->sections.contains("audio"));
    const auto part = support::decodeJSON<audiocore::AudioSettings>(kept->sections.at("audio").view());
    ASSERT_TRUE(part && part->eq.plugins.size() == 1);
    EXPECT_NEAR(mixIn(part->eq.plugins[0].state), 0.70, 1e-4) << "the active recipe";
    auto points = backupsapp::BackupController::pointsIn(dir).list();
    ASSERT_TRUE(points && !points->empty());
    const auto newest =
        std::max_element(points->begin(), points->end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    ASSERT_NE(newest->backup(), nullptr);
    const auto audioFile = (*newest->backup())[quendalkit::QuendalBackup::Component::audio];
    ASSERT_TRUE(audioFile);
    const auto pointAudio = support::decodeJSON<audiocore::AudioSettings>(audioFile->view());
    ASSERT_TRUE(pointAudio && pointAudio->eq.plugins.size() == 1);
    EXPECT_NEAR(mixIn(pointAudio->eq.plugins[0].state), 0.70, 1e-4) << "the quit's restore point";

    // Started again: the Delay loads with what was edited, and the speakers play it.
    startApp();
    ASSERT_TRUE(until([&] {
        const auto& s = Shared::audio().pluginStatus.get();
        return s.contains(id) && s.at(id).isReady() && unit(id);
    })) << "the Delay loads at start";
    EXPECT_NEAR(unit(id)->parameter(au::demo::delayParam::mix), 0.70, 1e-4);
    EXPECT_NEAR(played() - dry, delayGainDB(1000, 0.70), 0.2);
}

TEST_F(QtEffectEdits, UnpluggingTheEqualizersDeviceTakesTheRunningChipAndTheEditorButtonOffItsEffect) {
    startApp();
    auto sound = Shared::audio().settings();
    sound.eq.enabled = true;
    Shared::audio().setSettings(sound);
    show(AppPage::audio());
    pick("Output", "Corvel HS-40 USB Headset");
    click(widget(q::button("Add plugin")));
    settle();
    click(widget(q::label("Add Delay by Tallow Audio")));
    ASSERT_TRUE(until([&] { return editorButtonOn() && showsRunning(); })) << "running on the headset";

    Shared::showDesk();
    click(widgetIn(Shared::desk(), q::label("Unplug Corvel HS-40 USB Headset")));
    rt.advance(runtime::seconds(2)); // the audio model hears of it
    settle();
    EXPECT_FALSE(showsRunning()) << "its rack unloaded it";
    ASSERT_NE(editorButton(), nullptr);
    EXPECT_FALSE(editorButton()->isEnabled()) << "no window to open";
    click(editorButton());
    EXPECT_EQ(shownTitled("Delay"), nullptr);

    click(widgetIn(Shared::desk(), q::label("Plug in Corvel HS-40 USB Headset")));
    EXPECT_TRUE(until([&] { return editorButtonOn() && showsRunning(); })) << "back with its device";
}

TEST_F(QtEffectEdits, AnEditInAnOpenWindowGoesIntoItsRecipeWhenAnotherIsApplied) {
    startApp();
    ASSERT_TRUE(Shared::recipes().create("Sofa", "sofa", {"audio"}));
    ASSERT_TRUE(Shared::recipes().create("Desk", "desktopcomputer", {"audio"}));
    ASSERT_EQ(Shared::recipes().active()->name, "Desk");
    auto sound = Shared::audio().settings();
    sound.eq.enabled = true;
    Shared::audio().setSettings(sound);
    const auto added = addDelay();
    ASSERT_TRUE(added) << "the Delay loads";
    const auto id = *added;
    QWidget* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    keysOnMix(editor, {{Qt::Key_End, 1}, {Qt::Key_Left, 15}});
    ASSERT_NEAR(unit(id)->parameter(au::demo::delayParam::mix), 0.85, 1e-4);

    // Sofa applied from the recipes page with Delay's window still open.
    show(AppPage::recipes());
    click(widget(q::disclosure("1 other recipe")));
    settle();
    click(widget(q::button("Apply")));
    settle();
    ASSERT_EQ(Shared::recipes().active()->name, "Sofa");
    const auto desk = pagecontrolstest::storedRecipe(dir, "Desk");
    ASSERT_TRUE(desk && desk->sections.contains("audio"));
    const auto part = support::decodeJSON<audiocore::AudioSettings>(desk->sections.at("audio").view());
    ASSERT_TRUE(part && part->eq.plugins.size() == 1);
    EXPECT_NEAR(mixIn(part->eq.plugins[0].state), 0.85, 1e-4) << "Desk keeps what was edited";
}

// Desk and Sofa hold the same Delay slot at different mixes; the app switches between them by
// their gear (the headset plugged in on the desk, and out again) and by Apply on the recipes
// page, each time with an edit in Delay's open window. After every switch the running Delay
// plays the recipe switched to, audio.json holds it, the recipe left holds its edit, and an
// edit made afterwards lands in the recipe switched to, never later in another.
TEST_F(QtEffectEdits, AnEffectInTwoRecipesPlaysTheAppliedOneAndEachEditLandsInTheRecipeItWasMadeUnder) {
    startApp();
    auto sound = Shared::audio().settings();
    sound.eq.enabled = true;
    Shared::audio().setSettings(sound);
    const auto added = addDelay();
    ASSERT_TRUE(added) << "the Delay loads";
    const auto id = *added;
    auto live = [&] { return unit(id)->parameter(au::demo::delayParam::mix); };
    // Mix set in the open window from its end, a hundredth a step.
    auto setMix = [&](QWidget* editor, int hundredths) {
        keysOnMix(editor, {{Qt::Key_End, 1}, {Qt::Key_Left, 100 - hundredths}});
    };
    QWidget* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    setMix(editor, 69);
    QTest::keyClick(editor->windowHandle(), Qt::Key_Escape); // Done
    settle();
    ASSERT_EQ(shownTitled("Delay"), nullptr);

    // Desk, then Sofa made from it, each by "New recipe" → "Save this setup as a recipe".
    auto newRecipe = [&](const char* name) {
        show(AppPage::recipes());
        choose(widget(q::menu("New recipe")), "Save this setup as a recipe");
        QWidget* field = widget(q::textField("Name, e.g. Home desk or On the road"));
        ASSERT_NE(field, nullptr);
        auto* edit = qobject_cast<QLineEdit*>(field) ? qobject_cast<QLineEdit*>(field) : field->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, name);
        settle();
        click(widget(q::button("Save recipe")));
        settle();
        ASSERT_EQ(Shared::recipes().active()->name, name);
    };
    newRecipe("Desk");
    newRecipe("Sofa");
    const auto desk = *pagecontrolstest::storedRecipe(dir, "Desk");
    const auto sofa = *pagecontrolstest::storedRecipe(dir, "Sofa");
    // Their gear, as the recipe details set it: Desk the monitor, Sofa the monitor and the
    // headset; both switched to automatically.
    std::vector<quendalkit::DeviceSignature> monitor, both;
    for (const auto& d : shell::Shared::gear()) {
        const bool headset = d.key.find(platform::audio::demo::usbHeadsetUID) != std::string::npos;
        if (d.kind == quendalkit::DeviceSignature::Kind::display) monitor.push_back(d);
        if (headset || d.kind == quendalkit::DeviceSignature::Kind::display) both.push_back(d);
    }
    ASSERT_EQ(monitor.size(), 1u);
    ASSERT_EQ(both.size(), 3u);
    // The gear timer's first look is over before either follows its gear; from then on only a
    // change of gear switches.
    rt.advance(runtime::seconds(5));
    ASSERT_TRUE(Shared::recipes().setDevices(desk.id, monitor) && Shared::recipes().setAutoApply(desk.id, true));
    ASSERT_TRUE(Shared::recipes().setDevices(sofa.id, both) && Shared::recipes().setAutoApply(sofa.id, true));

    auto recipeMix = [&](const char* name) {
        const auto r = pagecontrolstest::storedRecipe(dir, name);
        if (!r || !r->sections.contains("audio")) return -1.0;
        const auto part = support::decodeJSON<audiocore::AudioSettings>(r->sections.at("audio").view());
        return part && part->eq.plugins.size() == 1 ? mixIn(part->eq.plugins[0].state) : -1.0;
    };
    auto baselineMix = [&] {
        const auto& applied = Shared::recipes().activeBaseline();
        if (!applied.contains("audio")) return -1.0;
        const auto part = support::decodeJSON<audiocore::AudioSettings>(applied.at("audio").view());
        return part && part->eq.plugins.size() == 1 ? mixIn(part->eq.plugins[0].state) : -1.0;
    };
    auto applyOnPage = [&](const char* name) {
        show(AppPage::recipes());
        const std::string label = Shared::recipes().active()->name == name ? "Reapply" : "Apply";
        if (label == "Apply") {
            click(widget(q::disclosure("1 other recipe")));
            settle();
        }
        click(widget(q::button(label)));
        settle();
    };
    auto desktop = [&](const char* act) {
        Shared::showDesk();
        click(widgetIn(Shared::desk(), q::label(std::string(act) + " Corvel HS-40 USB Headset")));
    };
    // After a switch to `to` with an edit at `left` under `from`: what plays, what is stored,
    // and what the Audio page says, once the save bar's wait has passed.
    auto expectSwitched = [&](const char* to, double playing, const char* from, double left, const char* how) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(until([&] { return Shared::recipes().active()->name == to; })) << "switched to " << to;
        ASSERT_TRUE(until([&] { return unit(id) != nullptr; }));
        rt.advance(runtime::seconds(3));
        settle();
        ASSERT_EQ(Shared::recipes().active()->name, to);
        EXPECT_NEAR(live(), playing, 1e-4) << "the running Delay plays " << to;
        if (QWidget* open = shownTitled("Delay")) {
            for (const QSlider* s : open->findChildren<QSlider*>()) {
                if (s->accessibleName() == "Mix") {
                    EXPECT_NEAR(double(s->value()) / s->maximum(), playing, 2e-3) << "its open window shows it";
                }
            }
        }
        EXPECT_NEAR(mixIn(storedSlot().state), playing, 1e-4) << "audio.json";
        EXPECT_NEAR(recipeMix(to), playing, 1e-4) << to;
        EXPECT_NEAR(baselineMix(), playing, 1e-4) << "the applied baseline";
        EXPECT_NEAR(recipeMix(from), left, 1e-4) << from << " keeps its edit";
        EXPECT_TRUE(Shared::saveBar().changedSections().empty()) << "nothing left unsaved";
        show(AppPage::audio());
        EXPECT_NE(node(q::text(std::string("Saved in ") + to)), nullptr);
        EXPECT_EQ(node(q::text(std::string("Saved in ") + from)), nullptr);
    };

    // Desk applied on the page, the headset unplugged: Desk fits and stays.
    applyOnPage("Desk");
    expectSwitched("Desk", 0.69, "Sofa", 0.69, "Desk applied");
    desktop("Unplug");
    rt.advance(runtime::seconds(5));
    ASSERT_EQ(Shared::recipes().active()->name, "Desk");

    // 1. Desk at 0.37 in the open window; the headset plugged in switches to Sofa.
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    setMix(editor, 37);
    desktop("Plug in");
    expectSwitched("Sofa", 0.69, "Desk", 0.37, "by gear to Sofa");

    // 2. Sofa at 0.17, closed with Done: saved in Sofa; then Desk applied on the page.
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    setMix(editor, 17);
    QTest::keyClick(editor->windowHandle(), Qt::Key_Escape);
    settle();
    rt.advance(runtime::seconds(3));
    EXPECT_NEAR(mixIn(storedSlot().state), 0.17, 1e-4) << "audio.json after Done under Sofa";
    EXPECT_NEAR(recipeMix("Sofa"), 0.17, 1e-4) << "saved in Sofa";
    EXPECT_NEAR(recipeMix("Desk"), 0.37, 1e-4);
    applyOnPage("Desk");
    expectSwitched("Desk", 0.37, "Sofa", 0.17, "on the page to Desk");

    // 3. Desk at 0.52 in the open window; Sofa applied on the page.
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    setMix(editor, 52);
    applyOnPage("Sofa");
    expectSwitched("Sofa", 0.17, "Desk", 0.52, "on the page to Sofa");

    // 4. Sofa at 0.83 in the open window; the headset unplugged switches to Desk.
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    setMix(editor, 83);
    desktop("Unplug");
    expectSwitched("Desk", 0.52, "Sofa", 0.83, "by gear to Desk");

    // 5. Desk at 0.61 in the open window and "Reapply": Desk keeps the edit, which plays on.
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    setMix(editor, 61);
    applyOnPage("Desk");
    expectSwitched("Desk", 0.61, "Sofa", 0.83, "Reapply");
}
