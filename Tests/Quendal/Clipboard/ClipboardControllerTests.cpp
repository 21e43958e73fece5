// The clipboard controller on a simulated Mac, in virtual time: settings changes and the hot
// key, switching on and off, a database that cannot be opened and a fresh history, choosing and
// pasting a clip, snippets, the recipe surface and taking in a restored backup.

#include "Quendal/Clipboard/ClipboardController.h"

#include "ClipboardCore/Paster.h"
#include "Platform/Events/EventPoster.h"
#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"
#include "Shortcuts/HotKeyCenter.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace clipboardapp;
using clipboardcore::ClipboardSettings;
using clipboardcore::ClipItem;
using clipboardcore::ClipListFilter;
namespace pb = platform::pasteboard;
namespace ev = platform::events;
namespace perm = platform::permissions;
using runtime::seconds;

namespace {

// Bytes come back unchanged because the stream is binary. A file that cannot be opened gives an
// empty string, not an error, so a comparison with non-empty text also checks that the file is
// there.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Members are built in this order and destroyed in reverse, so the runtime comes first and
// outlives everything that runs on it, and the simulated keys exist before the hot key center that
// takes them.
struct Desk {
    runtime::TestRuntime rt{720000000};
    std::filesystem::path dir;
    std::shared_ptr<pb::SimulatedPasteboard> board = pb::SimulatedPasteboard::make();
    std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace =
        platform::workspace::SimulatedWorkspace::make();
    std::shared_ptr<perm::SimulatedPermissions> permissions = perm::SimulatedPermissions::make();
    std::shared_ptr<ev::SimulatedEventPoster> poster = ev::SimulatedEventPoster::make();
    std::shared_ptr<ev::SimulatedHotKeys> keys = ev::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center{keys};
    std::shared_ptr<ClipboardController> controller;
    // These two stand in for the picker window. The host callbacks change them and the controller
    // reads the visibility back, so they show what it asked for, not what it believes.
    int opened = 0;
    bool pickerVisible = false;

    Desk() {
        // mkdtemp writes the unique ending into this array, so it has to be writable and cannot be
        // a pointer to a literal. Each Desk gets its own folder, which lets one test use two
        // without sharing files.
        char tmpl[] = "/tmp/quendal-clipapp-XXXXXX";
        dir = ::mkdtemp(tmpl);
        make();
    }
    ~Desk() {
        // The controller holds a plain pointer to the center and uses files in the folder, so it
        // is let go before either disappears.
        controller.reset();
        // With an error code a failed removal is ignored; the throwing overload would end the
        // whole test run from inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Neither the settings file nor the history folder is created here. Tests depend on that when
    // they check that something has not been written or opened yet.
    void make() {
        controller = ClipboardController::make(
            {board, workspace, permissions, poster, &center, {}, platform::keyboard::SimulatedInputSources::demo()},
            dir / "clipboard.json", dir / "Clipboard");
        // The callbacks capture this, so a Desk must stay where it was built and must not be
        // copied or moved.
        controller->setPickerHost({[this] { ++opened, pickerVisible = true; }, [this] { pickerVisible = false; },
                                   [this] { return pickerVisible; }});
    }
    // Brings the copying app to the front before the pasteboard changes, then moves virtual time
    // on 0.35 s so that an active controller has recorded the clip when this returns.
    void copy(std::vector<pb::PasteboardItem> items, std::string bundle = "com.apple.TextEdit") {
        workspace->activate(bundle, "TextEdit");
        board->copy(std::move(items), bundle);
        rt.advance(seconds(0.35));
    }
    // The query runs on the store's queue and its answer arrives through the second callback,
    // which writes into a local. The runtime must therefore go idle before the return. If no
    // answer comes, the list is simply empty, so an empty result alone does not prove that a store
    // was open.
    std::vector<ClipItem> listed() {
        std::vector<ClipItem> out;
        controller->onStore<std::vector<ClipItem>>(
            [](clipboardcore::ClipStore& s) { return s.list(ClipListFilter::all, "", 50); },
            [&](std::vector<ClipItem> items) { out = std::move(items); });
        rt.runUntilIdle();
        return out;
    }
    // Tells only whether the file exists, so it can show that a change wrote nothing only until
    // the first save in this folder.
    bool settingsWritten() const { return support::files::exists(dir / "clipboard.json"); }
};

} // namespace

TEST(ClipboardController, SettingsChangesSaveAndRegisterTheHotKeyOnlyWhileActive) {
    Desk d;
    // There is no settings file in the new folder, so the controller starts from the defaults and
    // this value equals what it already holds.
    d.controller->setSettings(ClipboardSettings());
    EXPECT_FALSE(d.settingsWritten()) << "an equal value writes nothing";

    ClipboardSettings s;
    s.hotkey = shortcuts::Shortcut{8, shortcuts::Shortcut::cmd | shortcuts::Shortcut::shift};
    d.controller->setSettings(s);
    EXPECT_TRUE(d.settingsWritten());
    EXPECT_TRUE(d.keys->registered().empty()) << "inactive: saved, not registered";

    d.controller->setActive(true);
    d.rt.runUntilIdle(); // the store opens on its queue
    ASSERT_EQ(d.keys->registered().size(), 1u);
    EXPECT_EQ(d.keys->registered()[0].keyCode, 8u);
    EXPECT_FALSE(d.controller->hotkeyInUse());

    // Taken by another app: the rest works, a later change tries again.
    d.keys->occupyByOtherApp(9, shortcuts::Shortcut::cmd);
    s.hotkey = shortcuts::Shortcut{9, shortcuts::Shortcut::cmd};
    d.controller->setSettings(s);
    EXPECT_TRUE(d.controller->hotkeyInUse());
    // The key registered before the change is not kept as a fallback: it is released even though
    // its replacement was refused.
    EXPECT_TRUE(d.keys->registered().empty());
    s.hotkey = shortcuts::Shortcut{7, shortcuts::Shortcut::cmd};
    d.controller->setSettings(s);
    EXPECT_FALSE(d.controller->hotkeyInUse());

    // No runtime turn follows: the hot key and the store must be gone by the time the call
    // returns.
    d.controller->setActive(false);
    EXPECT_TRUE(d.keys->registered().empty());
    EXPECT_FALSE(d.controller->store());
}

TEST(ClipboardController, TheHotKeyTogglesThePicker) {
    Desk d;
    d.controller->togglePicker();
    EXPECT_EQ(d.opened, 0) << "no open store: nothing";
    d.controller->setActive(true);
    d.rt.runUntilIdle(); // the store opens on its queue
    // Takes the key from the settings instead of a literal, so the test still holds if the default
    // shortcut changes.
    const auto& key = d.controller->settings().hotkey;
    d.keys->press(key.keyCode, key.modifiers);
    d.rt.runUntilIdle();
    EXPECT_TRUE(d.pickerVisible);
    d.keys->press(key.keyCode, key.modifiers);
    d.rt.runUntilIdle();
    EXPECT_FALSE(d.pickerVisible);
    // Presses go open, close, open, so three of them make two openings.
    d.keys->press(key.keyCode, key.modifiers);
    d.rt.runUntilIdle();
    EXPECT_EQ(d.opened, 2) << "every opening is a fresh picker";
    // The flag turns false only through the host's close callback, so the controller has to ask
    // the host to close, and do so before returning.
    d.controller->setActive(false);
    EXPECT_FALSE(d.pickerVisible) << "switching off closes the picker";
}

TEST(ClipboardController, AnUnopenableDatabaseIsReportedAndAFreshHistoryKeepsTheOldFile) {
    Desk d;
    std::filesystem::create_directories(d.dir / "Clipboard");
    { std::ofstream(d.dir / "Clipboard" / "clipboard.sqlite") << "this is not a database, but it is the user's"; }
    d.controller->setActive(true);
    d.rt.runUntilIdle(); // the store opens on its queue
    EXPECT_FALSE(d.controller->active());
    EXPECT_TRUE(d.controller->openFailed());
    ASSERT_TRUE(d.controller->lastNotice());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // notice begins with the prefix; more detail may follow it.
    EXPECT_EQ(d.controller->lastNotice()->rfind(ClipboardController::openFailurePrefix, 0), 0u)
        << *d.controller->lastNotice();
    EXPECT_TRUE(d.keys->registered().empty());

    // True means the old file was set aside. The new history opens later on the store's queue, so
    // the controller is active only after the next idle run.
    EXPECT_TRUE(d.controller->startFreshHistory());
    d.rt.runUntilIdle(); // the fresh history opens on the store's queue
    EXPECT_TRUE(d.controller->active());
    EXPECT_FALSE(d.controller->openFailed());
    EXPECT_EQ(readFile(d.dir / "Clipboard" / "clipboard.sqlite.bad"), "this is not a database, but it is the user's");
    d.copy({pb::textItem("after the fresh start")});
    EXPECT_EQ(d.listed().size(), 1u) << "new copies are kept again";
}

TEST(ClipboardController, ChoosingWritesBackPastesAndIsNotCapturedAgain) {
    struct Case {
        const char* name;
        bool plainByDefault;
        bool plain;
        bool files;
        bool expectRich; // the RTF flavour (or file URLs) written too
    };
    // The rows follow one rule: files lose their URLs only when plain is asked for in the call,
    // while text loses its RTF for either the call or the setting. So the setting alone gives
    // false for text in row two and true for files in row three.
    const Case cases[] = {
        {"rich text", false, false, false, true},
        {"plain by default, text", true, false, false, false},
        {"plain by default, files stay files", true, false, true, true},
        {"plain asked, files", false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk for each row keeps the history, the granted permission and the posted events
        // of one case out of the next.
        Desk d;
        ClipboardSettings s;
        s.plainTextByDefault = c.plainByDefault;
        d.controller->setSettings(s);
        d.controller->setActive(true);
        d.rt.runUntilIdle(); // the store opens on its queue
        if (c.files) d.copy(pb::fileItems({"/Users/me/a.txt"}), "com.apple.finder");
        else d.copy({pb::textItem("hello", std::string("{\\rtf1 hello}"))});
        // A second clip pushes the first down to index 1 and replaces it on the pasteboard.
        // Without it, the clip would already be listed first and on the pasteboard, and choosing
        // it would prove nothing.
        d.copy({pb::textItem("later")});
        auto items = d.listed();
        ASSERT_EQ(items.size(), 2u);
        const ClipItem first = items[1];
        d.permissions->set(perm::Grant::accessibility, perm::GrantState::granted);

        d.controller->choose(first, c.plain);
        // Runs the work that is due without reaching the delayed paste, so the write-back can be
        // looked at before any key event is posted.
        d.rt.runUntilIdle();
        auto types = d.board->types();
        bool rich = std::find(types.begin(), types.end(),
                              c.files ? std::string(pb::kTypeFileURL) : std::string(pb::kTypeRTF)) != types.end();
        EXPECT_EQ(rich, c.expectRich);
        EXPECT_TRUE(d.poster->posted().empty()) << "the paste waits 0.08 s";
        d.rt.advance(seconds(0.1));
        EXPECT_EQ(d.poster->posted().size(), 2u) << "command-V down and up";

        // Well beyond the 0.35 s that copy() allows for a capture, so a recorded write-back would
        // have shown up in the list by now.
        d.rt.advance(seconds(1));
        auto after = d.listed();
        EXPECT_EQ(after.size(), 2u) << "the write-back is not captured";
        EXPECT_EQ(after[0].id, first.id) << "a chosen clip lists first";
    }
}

TEST(ClipboardController, WithoutAccessibilityTheClipIsOnlyCopied) {
    Desk d;
    d.controller->setActive(true);
    d.rt.runUntilIdle(); // the store opens on its queue
    d.copy({pb::textItem("hello")});
    auto item = d.listed().at(0);
    d.controller->choose(item, false);
    d.rt.advance(seconds(0.1));
    EXPECT_TRUE(d.poster->posted().empty());
    EXPECT_EQ(d.controller->lastNotice(), "Grant Accessibility to paste automatically");
    // The missing permission stops only the key events; the clip is still written, so the user can
    // paste by hand.
    EXPECT_EQ(d.board->string(pb::kTypeString), "hello");

    ClipboardSettings s;
    s.autoPaste = false;
    d.controller->setSettings(s);
    d.controller->choose(item, false);
    d.rt.advance(seconds(0.1));
    EXPECT_TRUE(d.poster->posted().empty());
}

TEST(ClipboardController, ImagesCopiedAsTIFFAreStoredAsPNGAndCounted) {
    Desk d;
    d.controller->setActive(true);
    d.rt.runUntilIdle(); // the store opens on its queue
    // Four bytes for each pixel: 8 * 8 * 4 = 256.
    pb::Bitmap bitmap{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 0x7F)};
    auto tiff = pb::encodeTIFF(bitmap);
    ASSERT_TRUE(tiff);
    d.copy({pb::imageItem(*tiff, pb::kTypeTIFF)}, "com.apple.Preview");
    auto items = d.listed();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, clipboardcore::ClipKind::image);
    EXPECT_EQ(d.controller->itemCount(), 1);

    d.controller->addSnippet("Address", "1 Main Street");
    d.rt.runUntilIdle();
    // Snippets count along with copied clips: one image and one snippet make 2.
    EXPECT_EQ(d.controller->itemCount(), 2);
}

TEST(ClipboardController, RecipeSurfaceAndBackupReload) {
    // The feature is never switched on here: capturing, applying and reloading settings need no
    // open store.
    Desk d;
    auto surface = d.controller->recipeSurface();
    EXPECT_EQ(surface->recipeKey(), "clipboard");
    EXPECT_EQ(surface->recipeTitle(), "Clipboard");
    auto part = surface->captureRecipeData();
    ASSERT_TRUE(part);
    std::string lacking = part->bytes;
    // The comma goes with the key so that the rest is still valid JSON and the refusal comes from
    // the missing key, not from broken syntax. The text must match the encoder's output exactly; a
    // new default or spacing stops the test at the assertion below.
    auto at = lacking.find("\"maxTextKB\":1024,");
    ASSERT_NE(at, std::string::npos);
    lacking.erase(at, std::string("\"maxTextKB\":1024,").size());
    EXPECT_FALSE(surface->applyRecipeData(quendalkit::Data(lacking))) << "every key is required";
    EXPECT_FALSE(d.settingsWritten());

    ClipboardSettings s;
    s.maxItems = 50;
    EXPECT_TRUE(surface->applyRecipeData(*quendalkit::RecipeJSON::encode(s)));
    EXPECT_EQ(d.controller->settings().maxItems, 50);

    // A restored clipboard.json is taken in without being written back.
    ClipboardSettings restored;
    restored.maxItems = 7;
    // Saved through a separate store, as a restore would do it, so the controller still holds 50
    // until it is told to reload.
    ASSERT_TRUE(quendalkit::JSONStore<ClipboardSettings>(d.dir / "clipboard.json").save(restored));
    std::string before = readFile(d.dir / "clipboard.json");
    // Writing the same content again would leave the bytes equal, so the modification time is
    // compared as well.
    auto stamp = std::filesystem::last_write_time(d.dir / "clipboard.json");
    d.controller->reloadAfterBackup();
    EXPECT_EQ(d.controller->settings().maxItems, 7);
    EXPECT_EQ(readFile(d.dir / "clipboard.json"), before);
    EXPECT_EQ(std::filesystem::last_write_time(d.dir / "clipboard.json"), stamp);
}

TEST(ClipboardController, SwitchingOnOpensTheStoreOnItsQueueNotTheMainQueue) {
    Desk d;
    d.controller->setActive(true);
    // Nothing of the open has run on the calling (main) queue: not even the folder exists yet.
    EXPECT_TRUE(d.controller->opening());
    EXPECT_FALSE(d.controller->active());
    EXPECT_FALSE(d.controller->store());
    EXPECT_FALSE(std::filesystem::exists(d.dir / "Clipboard"));
    EXPECT_TRUE(d.keys->registered().empty());
    d.rt.runUntilIdle();
    EXPECT_TRUE(d.controller->active());
    ASSERT_TRUE(d.controller->store());
    EXPECT_EQ(d.controller->store()->queue().label(), "gg.varn.quendal.clipstore");
    EXPECT_EQ(d.keys->registered().size(), 1u);

    // Switched off while the open is on its way: the store that lands is dropped.
    Desk e;
    e.controller->setActive(true);
    // Comes before the queue has had a turn, so there is no store to close yet, only an open still
    // pending that must be disowned.
    e.controller->setActive(false);
    e.rt.runUntilIdle();
    EXPECT_FALSE(e.controller->active());
    EXPECT_FALSE(e.controller->store());
    EXPECT_TRUE(e.keys->registered().empty());
    // This clip is still on the pasteboard when the feature goes on again, so the empty list also
    // shows that opening does not take in what was copied earlier.
    e.copy({pb::textItem("copied while off")});
    e.controller->setActive(true);
    e.rt.runUntilIdle();
    EXPECT_TRUE(e.listed().empty());
}

TEST(ClipboardController, AFreshStartWithTheFeatureOffRecordsNothing) {
    Desk d;
    std::filesystem::create_directories(d.dir / "Clipboard");
    { std::ofstream(d.dir / "Clipboard" / "clipboard.sqlite") << "damaged"; }
    d.controller->setActive(true);
    d.rt.runUntilIdle();
    ASSERT_EQ(d.controller->openFailure(), ClipboardController::OpenFailure::damaged);

    // The feature is switched off: the failure (and its notice) goes with it.
    d.controller->setActive(false);
    EXPECT_FALSE(d.controller->openFailed());
    EXPECT_FALSE(d.controller->lastNotice());

    EXPECT_TRUE(d.keys->registered().empty());

    // A fresh start from a page drawn before (the button pressed late) only sets the file aside:
    // no history opens, no hot key, nothing is recorded.
    EXPECT_TRUE(d.controller->startFreshHistory());
    // Read before the runtime runs again, so setting the file aside happens within the call and
    // not on the store's queue.
    EXPECT_EQ(readFile(d.dir / "Clipboard" / "clipboard.sqlite.bad"), "damaged");
    d.rt.runUntilIdle();
    EXPECT_FALSE(d.controller->active());
    EXPECT_FALSE(d.controller->store());
    EXPECT_TRUE(d.keys->registered().empty());
    d.copy({pb::textItem("4921")}, "com.apple.Safari");
    d.rt.advance(seconds(2));
    // The damaged file was moved away, so a file under this name could only be a newly opened
    // history.
    EXPECT_FALSE(std::filesystem::exists(d.dir / "Clipboard" / "clipboard.sqlite")) << "no history was opened";

    // Switched on again: an empty history, the PIN not in it.
    d.controller->setActive(true);
    d.rt.runUntilIdle();
    EXPECT_TRUE(d.controller->active());
    EXPECT_TRUE(d.listed().empty());
}

TEST(ClipboardController, ARecipeSurfaceWhoseControllerIsGoneCapturesAndAppliesNothing) {
    Desk d;
    auto surface = d.controller->recipeSurface();
    ClipboardSettings s;
    s.maxItems = 300;
    // Encoded from complete settings, so the refusal below comes from the missing controller and
    // not from a bad part.
    const auto part = *quendalkit::RecipeJSON::encode(s);
    // The surface must not keep the controller alive: it can outlive it and has to notice that it
    // is gone.
    d.controller.reset();
    // Returning defaults here would put settings the user never chose into a recipe, and applying
    // it later would overwrite the real ones.
    EXPECT_FALSE(surface->captureRecipeData()) << "not the default settings";
    EXPECT_FALSE(surface->applyRecipeData(part));
    EXPECT_FALSE(d.settingsWritten());
}
