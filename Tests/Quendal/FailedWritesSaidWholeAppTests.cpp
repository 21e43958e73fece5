// Writes whose failure the person would not hear of otherwise, in the running app on a data
// folder whose disk is full: a snippet or a copy the clipboard history cannot store, a saved
// display copy or a learned code that cannot be removed, typing-language.json, and a waiting
// line switched on while the switch is refused. Each failure is said where the person pressed,
// nothing is cleared as if it were saved, and the next launch finds the files as they were.
// Then the lines the pages show are true of the last attempt: the Backups page after an export
// that failed and one that worked, a recipe's notice after a later success, a section's
// "Saved in" after its edits could not be saved, and the clipboard's count.

#include "DeskDisplaySetup.h"
#include "ShellFixture.h"

#include "../ClipboardCore/SQLiteDiskFull.h"
#include "../QuendalKit/RecipeStoreHarness.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Clipboard/ClipboardPanel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Recipes/TypingLanguageController.h"
#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "Support/Files.h"
#include "Support/JSONValue.h"
#include "ViewKit/Query.h"

#include <algorithm>
#include <cerrno>

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;

namespace {

namespace fs = std::filesystem;
namespace q = viewkit::q;

// The data folder's disk is full while it lives: every file written fails with "No space left
// on device" and SQLite's writes to the clipboard history fail as on a full disk.
struct DiskFull {
    testing_support::SQLiteDiskFull history;
    explicit DiskFull(const fs::path& dataFolder) : history(dataFolder / "Clipboard") {
        support::files::setFaultCodeHook([](std::string_view step) { return step == "write" ? ENOSPC : 0; });
    }
    ~DiskFull() { support::files::setFaultCodeHook({}); }
    DiskFull(const DiskFull&) = delete;
    DiskFull& operator=(const DiskFull&) = delete;
};

struct FailedWritesSaid : ShellFixture {
    void SetUp() override {
        // The history opens through SQLite's file layer that a full disk can refuse.
        testing_support::SQLiteDiskFull::install();
        launch();
    }
    void launch() { launchRun(); }
    void relaunch() { relaunchRun(); }
    std::optional<std::string> fileText(const fs::path& path) const {
        auto text = support::files::read(path.is_absolute() ? path : dir / path);
        if (!text) return std::nullopt;
        return *text;
    }
    // recipes.json without its write count: a write refused part way is rolled back by a later
    // write of the same recipes, which counts on.
    std::optional<std::string> recipesText() const {
        auto text = fileText("recipes.json");
        if (!text) return text;
        if (const auto at = text->find("\"sequence\" :"); at != std::string::npos)
            text->erase(at, text->find('\n', at) - at);
        return text;
    }
    viewkit::TestHost& show(const AppPage& page) {
        Shared::showWindow(page, true);
        auto& host = mainWindow().host();
        host.settle();
        return host;
    }
    viewkit::TestHost& details(const quendalkit::UUID& id) {
        auto& host = show(AppPage::recipes());
        Shared::nav().setSelectedRecipe(id);
        host.settle();
        return host;
    }
    void settle(viewkit::TestHost& host, double seconds = 0.5) {
        rt.advance(runtime::seconds(seconds));
        host.settle();
    }

    // ---- the clipboard, with the history running and other apps' copies readable
    void startClipboard() {
        Shared::demoMac().permissions->set(platform::permissions::Grant::pasteboard,
                                           platform::permissions::GrantState::granted);
        Shared::features().setEnabled(quendalkit::Feature::clipboard, true);
        rt.advance(runtime::seconds(1));
        ASSERT_TRUE(Shared::clipboard().active());
    }
    // A text copied as the front app, from the desk window's "Copy as another app" card.
    void copyOnDesk(const std::string& text) {
        Shared::showDesk();
        auto* desk = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
        ASSERT_NE(desk, nullptr);
        auto& host = desk->host();
        host.settle();
        host.find(q::textField("Text to copy")).type(text);
        host.press(q::button("Copy Text"));
        rt.advance(runtime::seconds(1)); // the watcher's next poll, and the store's answer
    }
    // The history as stored: each clip's preview, whether it is pinned, and its use count.
    std::vector<std::string> history() {
        std::vector<std::string> out;
        auto store = Shared::clipboard().store();
        if (!store) return out;
        for (const auto& item : store->list(clipboardcore::ClipListFilter::all, "", 300))
            out.push_back(item.preview + (item.pinned ? " (pinned)" : "") + " ×" + std::to_string(item.useCount));
        return out;
    }

    // ---- the display
    static viewkit::NodeRef tabPicker(viewkit::TestHost& host) {
        for (auto& p : host.findAll(q::picker(""))) {
            const auto options = p.options();
            if (std::find(options.begin(), options.end(), "Saved copies") != options.end()) return p;
        }
        ADD_FAILURE() << "no tab picker on the Displays page";
        return host.find(q::picker(""));
    }
};

} // namespace

TEST_F(FailedWritesSaid, ASnippetOrACopyTheHistoryCannotStoreIsSaidOnTheClipboardPageAndNothingIsClearedAsIfSaved) {
    startClipboard();
    copyOnDesk("Lunch at noon");
    auto& page = show(AppPage::clipboard());
    ASSERT_TRUE(page.exists("1 item saved"));
    const auto before = history();
    ASSERT_EQ(before.size(), 1u);
    {
        DiskFull full(dir);
        page.find(q::textField("Name")).type("Address");
        page.find(q::textField("Text to paste")).type("1 Main Street");
        page.press(q::button("Add snippet"));
        settle(page);
        EXPECT_TRUE(page.exists(q::containing("Could not save the snippet: the disk is full.")));
        EXPECT_EQ(page.find(q::textField("Name")).text(), "Address") << "the snippet's fields keep their text";
        EXPECT_EQ(page.find(q::textField("Text to paste")).text(), "1 Main Street");
        EXPECT_TRUE(page.exists("1 item saved"));

        copyOnDesk("Dinner at eight");
        page.settle();
        EXPECT_TRUE(page.exists(q::containing("Your last copy was not kept: the disk is full.")));
        EXPECT_TRUE(page.exists("1 item saved"));
    }
    EXPECT_EQ(history(), before);

    relaunch();
    ASSERT_TRUE(Shared::clipboard().active());
    EXPECT_EQ(history(), before) << "the next launch finds the history as it was";

    // Room again: the snippet is stored, its fields empty and the line goes; so does the copy's.
    auto& again = show(AppPage::clipboard());
    EXPECT_FALSE(again.exists(q::containing("Could not save the snippet")));
    again.find(q::textField("Name")).type("Address");
    again.find(q::textField("Text to paste")).type("1 Main Street");
    again.press(q::button("Add snippet"));
    settle(again);
    EXPECT_EQ(again.find(q::textField("Name")).text(), "");
    EXPECT_EQ(again.find(q::textField("Text to paste")).text(), "");
    EXPECT_TRUE(again.exists("2 items saved"));
    copyOnDesk("Dinner at eight");
    again.settle();
    EXPECT_FALSE(again.exists(q::containing("Your last copy was not kept")));
    EXPECT_TRUE(again.exists("3 items saved"));
}

// A snippet the history could not store keeps its typed name and text when the person leaves the
// Clipboard page and comes back, until it is stored or they clear the fields themselves.
TEST_F(FailedWritesSaid, ASnippetThatCouldNotBeSavedKeepsItsFieldsAcrossPagesUntilSavedOrCleared) {
    startClipboard();
    const auto leaveAndComeBack = [this]() -> viewkit::TestHost& {
        show(AppPage::audio());
        return show(AppPage::clipboard());
    };
    auto& page = show(AppPage::clipboard());
    {
        DiskFull full(dir);
        page.find(q::textField("Name")).type("Address");
        page.find(q::textField("Text to paste")).type("1 Main Street");
        page.press(q::button("Add snippet"));
        settle(page);
        ASSERT_TRUE(page.exists(q::containing("Could not save the snippet: the disk is full.")));
    }
    auto& back = leaveAndComeBack();
    EXPECT_EQ(back.find(q::textField("Name")).text(), "Address");
    EXPECT_EQ(back.find(q::textField("Text to paste")).text(), "1 Main Street");
    back.find(q::textField("Name")).type(""); // cleared by hand: it stays cleared
    auto& again = leaveAndComeBack();
    EXPECT_EQ(again.find(q::textField("Name")).text(), "");
    EXPECT_EQ(again.find(q::textField("Text to paste")).text(), "1 Main Street");
    again.find(q::textField("Name")).type("Home");
    again.press(q::button("Add snippet"));
    settle(again);
    EXPECT_TRUE(again.exists("1 item saved"));
    auto& stored = leaveAndComeBack();
    EXPECT_EQ(stored.find(q::textField("Name")).text(), "") << "stored: the fields empty";
    EXPECT_EQ(stored.find(q::textField("Text to paste")).text(), "");
}

TEST_F(FailedWritesSaid, ASavedDisplayCopyOrALearnedCodeThatCannotBeRemovedStaysAndTheDisplayPageSaysWhy) {
    auto& display = Shared::displayModel();
    ASSERT_TRUE(display.controlsEnabled());
    display.savePreset("Evening", "");
    rt.advance(runtime::seconds(2));
    ASSERT_EQ(display.presetsForSelected().size(), 1u);
    // A maker's code, as the Learn tab keeps one.
    display.saveLearned(displaycore::ScanDiffItem{0xDC, 0, 2, 8}, "Game mode");
    rt.advance(runtime::seconds(2));
    ASSERT_EQ(display.learned.get().size(), 1u);
    const fs::path presetsFile = display.store().url(), learnedFile = display.learnedStore().url();
    const auto presetsBefore = fileText(presetsFile), learnedBefore = fileText(learnedFile);
    ASSERT_TRUE(presetsBefore && learnedBefore);

    auto& page = show(AppPage::display());
    tabPicker(page).pick("Saved copies");
    page.settle();
    ASSERT_TRUE(page.exists("Evening"));
    {
        DiskFull full(dir);
        page.press(q::button("Delete"));
        page.settle();
    }
    EXPECT_TRUE(page.exists("Could not delete “Evening”: the disk is full."));
    EXPECT_TRUE(page.exists("Evening")) << "still listed, as presets.json still holds it";
    EXPECT_EQ(fileText(presetsFile), presetsBefore);

    tabPicker(page).pick("Control");
    settle(page, 2);
    ASSERT_TRUE(page.exists("Game mode"));
    {
        DiskFull full(dir);
        page.press(q::button("Forget"));
        page.settle();
    }
    EXPECT_TRUE(page.exists("Could not forget “Game mode”: the disk is full."));
    EXPECT_TRUE(page.exists("LEARNED FROM OSD")) << "the code is still learned";
    EXPECT_EQ(fileText(learnedFile), learnedBefore);

    relaunch();
    EXPECT_EQ(fileText(presetsFile), presetsBefore) << "the next launch finds the files as they were";
    EXPECT_EQ(fileText(learnedFile), learnedBefore);
    ASSERT_EQ(Shared::displayModel().presetsForSelected().size(), 1u);

    // Room again: the copy goes, and so does the line that said it could not.
    auto& again = show(AppPage::display());
    tabPicker(again).pick("Saved copies");
    again.settle();
    again.press(q::button("Delete"));
    again.settle();
    EXPECT_FALSE(again.exists("Evening"));
    EXPECT_FALSE(again.exists(q::containing("Could not delete")));
    EXPECT_TRUE(Shared::displayModel().presetsForSelected().empty());
}

TEST_F(FailedWritesSaid,
       ATypingLanguageRuleThatCannotBeWrittenIsSaidOnTheRecipesDetailsAndTheNextLaunchComesToTheSameRule) {
    const auto desk = Shared::recipes().create("Desk", "desktopcomputer", {"windows"}).value();
    rt.advance(runtime::seconds(3));
    auto& typing = Shared::typingLanguage();
    ASSERT_EQ(typing.currentID(), std::optional<std::string>("com.apple.keylayout.US"));
    ASSERT_FALSE(typing.rule().manualOverride);
    const auto before = fileText("typing-language.json");
    ASSERT_TRUE(before);
    auto& page = details(desk.id);
    EXPECT_FALSE(page.exists("Could not save which typing language you use."));
    {
        DiskFull full(dir);
        // The person picks French in the Mac's input menu while Desk is on: a change by hand.
        ASSERT_EQ(Shared::demoMac().inputSources->select("com.apple.keylayout.French"),
                  platform::keyboard::SelectResult::ok);
        settle(page, 1);
    }
    ASSERT_TRUE(typing.rule().manualOverride);
    EXPECT_TRUE(page.exists("Could not save which typing language you use."))
        << "said with the recipe's typing language";
    EXPECT_EQ(fileText("typing-language.json"), before) << "the file is as it was";

    // The app starts again on the same Mac, where French is still selected: the next run's Mac
    // is its own, so it is left as the person left the first.
    Shared::quit();
    configure();
    ASSERT_EQ(Shared::demoMac().inputSources->select("com.apple.keylayout.French"),
              platform::keyboard::SelectResult::ok);
    ASSERT_TRUE(Shared::launch());
    rt.advance(runtime::seconds(5));
    // The next launch sees French with Desk on, as the failed run had noted it, and writes that.
    const auto& rule = Shared::typingLanguage().rule();
    EXPECT_TRUE(rule.manualOverride);
    EXPECT_EQ(rule.lastSourceID, std::optional<std::string>("com.apple.keylayout.French"));
    EXPECT_NE(fileText("typing-language.json"), before);
    auto& again = details(desk.id);
    EXPECT_FALSE(again.exists("Could not save which typing language you use."));
    ASSERT_EQ(Shared::demoMac().inputSources->select("com.apple.keylayout.US"), platform::keyboard::SelectResult::ok);
    rt.advance(runtime::seconds(1));
}

TEST_F(FailedWritesSaid, SwitchingOnAWaitingDisplayLineWhoseSwitchIsRefusedSaysSoAndTheLineWaitsAsBefore) {
    using platform::permissions::Grant;
    for (Grant g : {Grant::accessibility, Grant::inputMonitoring, Grant::postEvent})
        Shared::demoMac().permissions->set(g, platform::permissions::GrantState::granted);
    const auto made = shelltest::deskDisplaySetup(R"({"brightness": 35, "contrast": 61})");
    ASSERT_TRUE(made);
    const auto& setup = *made;

    // The monitor is away when the setup is taken: its line waits. The taken recipe is on, as taken.
    const auto taken = shelltest::takeWhileMonitorAway(rt, setup);
    ASSERT_TRUE(taken);
    const auto& [stored, line, spec] = *taken;
    ASSERT_TRUE(Shared::recipes().apply(stored.id).empty());
    rt.advance(runtime::seconds(3));
    Shared::demoMac().displays->connect(spec);
    rt.advance(runtime::seconds(6));
    ASSERT_FALSE(Shared::recipes().hasChangedTakenCopy(stored.id));
    const auto brightnessNow = [] {
        auto monitor = Shared::demoMac().displays->monitor(platform::displays::demo::externalID);
        return monitor ? monitor->value(0x10) : std::nullopt;
    };
    const auto brightness = brightnessNow();
    ASSERT_TRUE(brightness);
    ASSERT_NE(brightness, std::optional<std::uint16_t>(35));
    const auto recipesBefore = recipesText();
    const auto presetsBefore = Shared::displayModel().presets.get();

    auto& page = details(stored.id);
    {
        // Every write the switch makes is refused: it cannot go on.
        testing_support::FaultAt refused([](std::string_view) { return Shared::recipes().isReplacingSettings(); });
        page.press(q::button("Switch on"));
        settle(page, 2);
    }
    const std::string said =
        "“" + line.title + "” was not switched on: " + std::string(quendalkit::RecipeStore::kRefusedToReplace);
    EXPECT_TRUE(page.exists(said)) << page.text();
    EXPECT_TRUE(Shared::recipes().noticeIsFailure());
    EXPECT_FALSE(page.exists("Switched on: " + line.title + "."));
    EXPECT_TRUE(page.exists(q::button("Switch on"))) << "the line waits, to be switched on again";
    EXPECT_EQ(Shared::recipes().recipe(stored.id), stored);
    EXPECT_EQ(Shared::displayModel().presets.get(), presetsBefore) << "the monitor preset the fit stored went again";
    EXPECT_FALSE(Shared::vennick().state.get().pendingPresets);
    EXPECT_EQ(brightnessNow(), brightness) << "the monitor as it was";
    EXPECT_EQ(recipesText(), recipesBefore);

    relaunch();
    EXPECT_EQ(recipesText(), recipesBefore) << "the next launch finds the files as they were";
    EXPECT_EQ(Shared::displayModel().store().load(), presetsBefore) << "presets.json holds no preset of the line";
    EXPECT_EQ(Shared::recipes().recipe(stored.id), stored);

    // With room the same press switches it on and the monitor takes the values.
    auto& again = details(stored.id);
    again.press(q::button("Switch on"));
    settle(again, 5);
    EXPECT_TRUE(again.exists("Switched on: " + line.title + "."));
    EXPECT_FALSE(again.exists(said));
    EXPECT_EQ(brightnessNow(), std::optional<std::uint16_t>(35));
}

// Each line a page shows is true of the last attempt: a failure takes away the success line
// of an earlier one, a success takes away a failure said before, and a count is said as it is.
TEST_F(FailedWritesSaid, EveryStatusLineIsTrueOfTheLastAttempt) {
    startClipboard();
    // "Tidy", taken from a shared setup, whose author's original can be gone back to.
    std::vector<quendalkit::SharedGear> gear;
    for (const auto& d : shell::Shared::gear()) gear.emplace_back(d);
    auto windowsPart = support::json::parse(R"({"gapPoints": 6})");
    ASSERT_TRUE(windowsPart);
    const auto setup =
        quendalkit::SharedSetup::make("Tidy", "Tidy windows", {"windows"}, gear, {}, {{"windows", *windowsPart}});
    const auto env = Shared::vennick().receiverEnvironment();
    auto taken = quendalkit::SharedSetupFit::fit(setup, quendalkit::SharedSetupFit::plan(setup, env), env,
                                                 std::string("Mira"), support::Date{});
    const auto tidy = Shared::recipes().addTaken(taken.recipe).value();
    // "Desk", holding the clipboard's settings.
    const auto desk = Shared::recipes().create("Desk", "desktopcomputer", {"clipboard", "windows"}).value();
    rt.advance(runtime::seconds(3));

    // The page where each attempt is made, as the person sees it after it.
    auto backupsPage = [&]() -> viewkit::TestHost& { return show(AppPage::backups()); };
    auto tidyPage = [&]() -> viewkit::TestHost& { return details(tidy.id); };
    auto clipboardPage = [&]() -> viewkit::TestHost& { return show(AppPage::clipboard()); };
    int exports = 0;
    auto exportBackup = [&] {
        auto& page = backupsPage();
        if (page.hasAlert()) page.pressReturn(); // the last problem read and closed
        page.press(q::button("Export a backup file"));
        ASSERT_TRUE(page.hasSheet());
        page.pressReturn(); // Save
        ASSERT_TRUE(page.hasSavePanel());
        page.answerSavePanel((dir / ("export-" + std::to_string(++exports) + ".norvane-backup")).string());
        page.settle();
    };
    auto onTidy = [&] {
        if (Shared::recipes().activeID() != tidy.id) {
            ASSERT_TRUE(Shared::recipes().apply(tidy.id).empty());
        }
        settle(tidyPage(), 3);
    };
    auto goToOriginal = [&] {
        tidyPage().press(q::button("Go back to Mira’s original, as fitted to my gear"));
        tidyPage().settle();
    };
    auto onDesk = [&] {
        if (Shared::recipes().activeID() != desk.id) {
            ASSERT_TRUE(Shared::recipes().apply(desk.id).empty());
        }
        settle(clipboardPage(), 3);
    };
    auto editClipboard = [&] {
        clipboardPage().find(q::containing("Keep up to")).increment(); // a value no recipe holds yet
        settle(clipboardPage(), 3);                                    // the save bar saves 2 s after the edit
    };
    int copies = 0;
    auto copy = [&] {
        copyOnDesk("copy " + std::to_string(++copies));
        clipboardPage().settle();
    };
    // What a page says, on it or in the alert it puts up.
    auto says = [](viewkit::TestHost& page, const std::string& line) {
        if (page.exists(q::text(line))) return true;
        return page.hasAlert() && (page.alert().messageText == line || page.alert().informativeText == line);
    };

    const std::string refused(quendalkit::RecipeStore::kRefusedToReplace);
    const std::string exportFailed(backupsapp::BackupController::generalText);
    auto nothing = [] {};
    struct Case {
        const char* name;
        std::function<void()> before, act; // `before` each attempt, with room on the disk
        std::function<viewkit::TestHost&()> page;
        bool firstFull, secondFull; // whether each attempt is made on a full disk
        std::string first, second;  // what the page says after each
    };
    const Case cases[] = {
        {"an export that fails after one that worked", nothing, exportBackup, backupsPage, false, true, "Backup saved.",
         exportFailed},
        {"an export that works after one that failed", nothing, exportBackup, backupsPage, true, false, exportFailed,
         "Backup saved."},
        {"a recipe's go-back that works after one that failed", onTidy, goToOriginal, tidyPage, true, false,
         "Could not fully restore Tidy. " + refused, ""},
        {"a section whose edit could not be saved into its recipe", onDesk, editClipboard, clipboardPage, false, true,
         "Saved in Desk", "Not saved in Desk"},
        {"a section whose next edit is saved", onDesk, editClipboard, clipboardPage, true, false, "Not saved in Desk",
         "Saved in Desk"},
        {"the history's count, one and then two", nothing, copy, clipboardPage, false, false, "1 item saved",
         "2 items saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool second : {false, true}) {
            c.before();
            if (HasFatalFailure()) return;
            {
                std::optional<DiskFull> disk;
                if (second ? c.secondFull : c.firstFull) disk.emplace(dir);
                c.act();
                if (HasFatalFailure()) return;
            }
            auto& page = c.page();
            const std::string& now = second ? c.second : c.first;
            if (!now.empty()) {
                EXPECT_TRUE(says(page, now)) << (second ? "second: " : "first: ") << now << "\n" << page.text();
            }
            if (second) {
                EXPECT_FALSE(says(page, c.first)) << "still said: " << c.first << "\n" << page.text();
            }
        }
    }
}

TEST(ClipboardCountWording, OneItemIsSingularAndEveryOtherCountPlural) {
    const std::pair<std::int64_t, const char*> counts[] = {
        {0, "0 items saved"}, {1, "1 item saved"}, {2, "2 items saved"}, {301, "301 items saved"}};
    for (const auto& [count, text] : counts) EXPECT_EQ(clipboardapp::ClipboardPanel::itemsSavedText(count), text);
}
