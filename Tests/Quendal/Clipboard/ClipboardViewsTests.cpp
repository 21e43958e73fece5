// The clipboard page and the picker's view in the headless host: every setting through the
// controller, steppers at their bounds, snippets, ignored apps, clearing after a confirmation,
// the notice for an unopenable history (in use, or damaged) and what each offers; the
// picker's rows, empty states and keys.

#include "Quendal/Clipboard/ClipboardPanel.h"
#include "Quendal/Clipboard/PickerView.h"
#include "Quendal/Controls/AppChooser.h"
#include "Quendal/Seams/ShellActions.h"

#include "ClipboardCore/ClipStore.h"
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
#include "Support/Files.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <set>
#include <unistd.h>

using namespace clipboardapp;
using namespace viewkit;
namespace pb = platform::pasteboard;

namespace {

// Lists the direct entries of a folder by bare name. The error_code form of the iterator yields an
// end iterator for a folder that can't be opened, so a missing folder gives an empty set and the
// comparison fails, rather than an exception ending the test. A set makes the order of the listing
// irrelevant.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
}

// A whole clipboard feature on simulated services and a real temporary folder. Member order
// matters: the center is built from the hot keys above it, and the runtime, declared first, is
// destroyed last. A host from host() runs on this runtime and keeps a pointer back to the page, so
// the page must outlive it and stay where it is.
struct Page {
    runtime::TestRuntime rt{720000000};
    std::filesystem::path dir;
    std::shared_ptr<pb::SimulatedPasteboard> board = pb::SimulatedPasteboard::make();
    std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace =
        platform::workspace::SimulatedWorkspace::make();
    std::shared_ptr<platform::events::SimulatedHotKeys> keys = platform::events::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center{keys};
    std::shared_ptr<ClipboardController> controller;
    quendalkit::FeatureStore features{std::make_shared<platform::defaults::MemoryDefaults>(),
                                      platform::system::SimulatedSystem::demo()};
    // Each confirmation asked for, as "title / action". The answer is not given by itself: the
    // action waits in `confirmed` until the test calls it, and a later question replaces it.
    std::vector<std::string> asked;
    std::function<void()> confirmed;

    // `prepare` puts the history folder in the state a test needs before the page switches on.
    explicit Page(bool corruptDatabase = false, std::function<void(const std::filesystem::path&)> prepare = {},
                  std::shared_ptr<platform::system::SystemInfo> system = platform::system::SimulatedSystem::demo()) {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/quendal-clippage-XXXXXX";
        dir = ::mkdtemp(tmpl);
        // Plain text where SQLite expects its file header, written before the controller exists so
        // that its first open already meets it.
        if (corruptDatabase) {
            std::filesystem::create_directories(dir / "Clipboard");
            std::ofstream(dir / "Clipboard" / "clipboard.sqlite") << "not a database";
        }
        // The folder passed in may not exist yet, so a `prepare` that writes files creates it
        // first, directly or by opening a store there.
        if (prepare) prepare(dir / "Clipboard");
        workspace->install({"/Applications/Keychain Access.app", "com.apple.keychainaccess", "Keychain Access"});
        workspace->install({"/Applications/Notes.app", "com.apple.Notes", "Notes"});
        workspace->install({"/Applications/Tool", "", "Tool"});
        controller = ClipboardController::make({board, workspace, platform::permissions::SimulatedPermissions::make(),
                                                platform::events::SimulatedEventPoster::make(), &center, system,
                                                platform::keyboard::SimulatedInputSources::demo()},
                                               dir / "clipboard.json", dir / "Clipboard");
        // Has to come before setActive, which sets the opening going: some tests hold a lock
        // through that very opening and expect it to fail.
        controller->setBusyTimeoutForTesting(0); // another connection's lock fails at once
        controller->setActive(true);
        rt.runUntilIdle(); // the store opens on its queue
        rt.runUntilIdle();
    }
    ~Page() {
        // The fixture gives up its controller before the folder under it is deleted. The
        // error_code form keeps a failed removal from throwing out of the destructor.
        controller.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The shell's actions the page is handed; a test fills in the hooks it follows.
    seams::ShellActions shell;
    // Builds the page as the shell would, with its confirmation hook, shell actions and the two
    // observed objects. The shell value is wrapped here, so tests set their hooks on `shell`
    // before this call.
    std::unique_ptr<TestHost> host() {
        ConfirmAction confirm = [this](std::string title, std::string, std::string action,
                                       std::function<void()> perform) {
            // Stands in for the dialog: it records the question and keeps the action without
            // running it, which lets a test look at the page between the question and the answer.
            asked.push_back(title + " / " + action);
            confirmed = std::move(perform);
        };
        auto h = std::make_unique<TestHost>(rt,
                                            make<ClipboardPanel>()
                                                .environment(confirmKey, confirm)
                                                .environment(seams::shellActionsKey, seams::PageShellActions(shell)),
                                            Size{560, 1100});
        h->environmentObject(*controller);
        h->environmentObject(features);
        return h;
    }
    // Opens a new store on clipboard.json at every call, so a check on it sees what has reached
    // the disk, where controller->settings() shows what is in memory.
    clipboardcore::ClipboardSettings stored() const {
        return quendalkit::JSONStore<clipboardcore::ClipboardSettings>(dir / "clipboard.json").load({});
    }
};

} // namespace

TEST(ClipboardPage, EverySwitchAndStepperSavesAtOnce) {
    Page p;
    auto hp = p.host();
    auto& h = *hp;
    // The file is read straight after the toggle, with no time advanced in between, so a save that
    // waited for a timer would fail here.
    h.find(q::toggle("Paste as plain text by default")).toggle();
    EXPECT_TRUE(p.stored().plainTextByDefault);
    h.find(q::toggle("Keep images")).toggle();
    EXPECT_FALSE(p.stored().captureImages);
    h.find(q::toggle("Record clipboard history")).toggle();
    EXPECT_FALSE(p.controller->settings().enabled);

    auto items = h.find(q::stepper("Keep up to 1000 items"));
    items.increment();
    EXPECT_EQ(p.stored().maxItems, 1100) << "moves in hundreds";
    // The label carries the value, so the stepper is looked up by its fixed part, again on every
    // round. At a hundred a step, ten presses take 1100 down to 100; the rest of the 200 press
    // against the lower bound and must leave it at 100.
    for (int i = 0; i < 200; ++i) h.find(q::containing("Keep up to")).decrement();
    EXPECT_EQ(p.controller->settings().maxItems, 100);
    EXPECT_TRUE(h.exists(q::stepper("Keep up to 100 items")));
    // 400 presses are more than the bound of 365, so even steps of a single day reach it and then
    // push against it.
    for (int i = 0; i < 400; ++i) h.find(q::containing("Forget after")).increment();
    EXPECT_EQ(p.controller->settings().maxAgeDays, 365);
    EXPECT_TRUE(h.exists(q::stepper("Forget after 365 days (pinned items stay)")));
}

// A write of clipboard.json that fails on a full disk says so, not that the data folder is out of
// reach; the line goes once a write lands.
TEST(ClipboardPage, AFailedWriteOfTheSettingsSaysItsCause) {
    Page p;
    auto hp = p.host();
    auto& h = *hp;
    // Only the "open" step of a write fails, with the code for a full disk; the other steps report
    // 0, no fault. The hook is set through a free function and not on the page, so it is cleared
    // right after the toggle: left in place, it would fail the second write below as well.
    support::files::setFaultCodeHook([](std::string_view step) { return step == "open" ? ENOSPC : 0; });
    h.find(q::toggle("Paste as plain text by default")).toggle();
    support::files::setFaultCodeHook({});
    h.settle();
    ASSERT_TRUE(p.controller->saveFailed());
    EXPECT_NE(h.text().find("Could not save the clipboard settings."), std::string::npos) << h.text();
    EXPECT_NE(h.text().find("Your change works now, but Norvane starts with the settings from before. The disk is "
                            "full. Make room on it, then try again."),
              std::string::npos)
        << h.text();
    // The other explanation, an unreachable folder, must not show beside the right one.
    EXPECT_EQ(h.text().find("write to its data folder"), std::string::npos);
    // Any setting will do here: changing a different one writes the file again, and that write
    // succeeding is what takes the message away.
    h.find(q::toggle("Keep images")).toggle();
    h.settle();
    EXPECT_FALSE(p.controller->saveFailed());
    EXPECT_EQ(h.text().find("Could not save the clipboard settings."), std::string::npos);
}

TEST(ClipboardPage, SnippetsAndClearingHistory) {
    Page p;
    p.board->copy({pb::textItem("some copy")}, "com.apple.TextEdit");
    // The copy is recorded once simulated time moves on, not at the moment of copying; without
    // this step the page would have no item to count.
    p.rt.advance(runtime::seconds(0.4));
    auto hp = p.host();
    auto& h = *hp;
    EXPECT_TRUE(h.exists(q::text("1 item saved")));
    // The button needs both fields. It is checked with neither filled, then with the name alone,
    // before the text makes the press possible.
    EXPECT_FALSE(h.find(q::button("Add snippet")).isEnabled());
    h.find(q::textField("Name")).type("Address");
    EXPECT_FALSE(h.find(q::button("Add snippet")).isEnabled()) << "the text is still empty";
    h.find(q::textField("Text to paste")).type("1 Main Street");
    h.press("Add snippet");
    h.advance(0.1);
    EXPECT_TRUE(h.exists(q::text("2 items saved")));
    EXPECT_EQ(h.find(q::textField("Name")).text(), "") << "both fields emptied";

    // Pressing only asks. The count goes from 2 (one copy, one snippet) to 1 when the stored
    // action runs, not before.
    h.press("Clear history");
    ASSERT_EQ(p.asked, (std::vector<std::string>{"Clear all unpinned history? / Clear"}));
    EXPECT_TRUE(h.exists(q::text("2 items saved"))) << "nothing cleared before the answer";
    p.confirmed();
    h.advance(0.1);
    EXPECT_TRUE(h.exists(q::text("1 item saved"))) << "the snippet is pinned and stays";
}

// "Add app" asks through the shell's one app chooser; here it shows in a host of its own, as the
// shell shows it as a sheet on the main window.
TEST(ClipboardPage, IgnoredApps) {
    Page p;
    std::unique_ptr<TestHost> chooser;
    // Takes the place of the shell's sheet: it builds the chooser in a second host on the same
    // runtime and hands it the page's callback, through which the choice comes back. The lambda
    // refers to the local `chooser`, so that is declared ahead of the page's host and outlives it.
    p.shell.chooseApp = [&](std::function<void(std::optional<std::string>)> done) {
        chooser = std::make_unique<TestHost>(p.rt, make<controls::AppChooser>(p.workspace, std::move(done)));
    };
    auto hp = p.host();
    auto& h = *hp;
    // One round through the chooser: a double tap on the named app picks it, no name means Cancel.
    // The ASSERT leaves this lambda only, not the test.
    auto choose = [&](const std::optional<std::string>& app) {
        h.press("Add app");
        ASSERT_TRUE(chooser);
        if (app) chooser->find(q::label(*app)).tap(2);
        else chooser->press(q::button("Cancel"));
        // Dropped after each round, so that the next ASSERT_TRUE(chooser) proves the button opened
        // a new one and did not find the last one still there.
        chooser.reset();
        h.settle();
    };
    EXPECT_TRUE(h.exists(q::text("NEVER RECORD COPIES FROM")));
    choose("Notes");
    EXPECT_EQ(p.stored().ignoredBundles.back(), "com.apple.Notes");
    EXPECT_TRUE(h.exists(q::text("Notes")));
    // Taken with Notes already in the list, and used in place of a fixed number because the list
    // can hold entries besides Notes. A repeat and a cancel must keep it; the removal at the end
    // must bring it down by one.
    const auto count = p.stored().ignoredBundles.size();
    choose("Notes");
    choose(std::nullopt);
    EXPECT_EQ(p.stored().ignoredBundles.size(), count) << "twice, cancelled: nothing added";

    // An identifier whose app is not installed is listed by the identifier itself.
    EXPECT_TRUE(h.exists(q::text(p.controller->settings().ignoredBundles.front())) ||
                h.exists(q::text("Keychain Access")));
    h.press(q::label("Remove Notes"));
    EXPECT_FALSE(h.exists(q::text("Notes")));
    EXPECT_EQ(p.stored().ignoredBundles.size(), count - 1);
}

// The access note: asked each read, or refused (then it says that nothing copied in other apps
// is kept, and its button opens the setting, since a prompt answered is not asked again); gone
// once always allowed, and while the feature is off, when no feature needs the grant.
TEST(ClipboardPage, TheAccessNoteShowsUntilAlwaysAllowed) {
    Page p;
    std::vector<std::string> opened;
    p.shell.openURL = [&opened](const std::string& url) { opened.push_back(url); };
    p.board->setAccessBehavior(pb::AccessBehavior::ask);
    auto hp = p.host();
    auto& h = *hp;
    EXPECT_TRUE(h.exists(q::button("Grant Paste from Other Apps")));
    EXPECT_FALSE(h.exists(q::text(ClipboardPanel::deniedText)));
    p.board->setAccessBehavior(pb::AccessBehavior::alwaysDeny);
    // Changing the simulated board does not itself redraw the page, so a toggle follows each
    // change of access or feature state here.
    h.find(q::toggle("Keep images")).toggle(); // any change redraws
    EXPECT_TRUE(h.exists(q::text(ClipboardPanel::deniedText)));
    h.press(q::button("Grant Paste from Other Apps"));
    EXPECT_EQ(opened,
              std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Pasteboard"});
    // Access is still denied at this point, so it is the feature being off that hides the button.
    p.features.setEnabled(quendalkit::Feature::clipboard, false);
    h.find(q::toggle("Keep images")).toggle();
    EXPECT_FALSE(h.exists(q::button("Grant Paste from Other Apps"))) << "no feature needs it while off";
    // The feature is switched on again first; otherwise the missing button would prove nothing
    // about the new access state.
    p.features.setEnabled(quendalkit::Feature::clipboard, true);
    p.board->setAccessBehavior(pb::AccessBehavior::alwaysAllow);
    h.find(q::toggle("Keep images")).toggle();
    EXPECT_FALSE(h.exists(q::button("Grant Paste from Other Apps")));
}

// The note follows the controller's Mac: on macOS 14 the system never asks, whatever the
// process's own system says.
TEST(ClipboardPage, TheAccessNoteReadsTheControllersMac) {
    // The board answers `ask`, as at the start of the test above, where the button does show. What
    // differs is the system handed to the controller, so that is what must decide.
    Page p(false, {}, platform::system::SimulatedSystem::onVersion({14, 6, 0}));
    p.board->setAccessBehavior(pb::AccessBehavior::ask);
    auto hp = p.host();
    EXPECT_FALSE(hp->exists(q::button("Grant Paste from Other Apps")));
}

TEST(ClipboardPage, AnUnopenableHistoryOffersAFreshStart) {
    Page p(true);
    auto hp = p.host();
    auto& h = *hp;
    EXPECT_TRUE(h.exists(q::containing("Could not open the history database: ")));
    h.press("Start a fresh history");
    EXPECT_FALSE(h.exists(q::button("Start a fresh history")));
    // The unreadable file is put aside under a new name, not deleted.
    EXPECT_TRUE(support::files::exists(p.dir / "Clipboard" / "clipboard.sqlite.bad"));
}

namespace {

// A history of three clips, closed again.
void historyOfThree(const std::filesystem::path& folder) {
    // The store is local, so its connection closes on return. When the last connection to a WAL
    // database closes, SQLite normally moves the log into the main file and removes it, which
    // leaves the clips in clipboard.sqlite for the tests that lock or damage that file.
    auto store = clipboardcore::ClipStore::open(folder);
    ASSERT_TRUE(store);
    for (const char* t : {"one", "two", "three"}) {
        clipboardcore::ClipCapture capture;
        capture.text = t;
        (*store)->add(capture, support::Date::fromUnix(1000));
    }
}

// Reads a file byte for byte. One that doesn't exist gives an empty string, which the table test
// relies on for cases that have no log.
std::string bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces bytes in place by rewriting the whole file. The offset must lie within it, since
// std::string::replace throws past the end; the length stays the same as long as the new bytes fit
// before the end.
void overwrite(const std::filesystem::path& p, std::size_t offset, const std::string& bytes) {
    std::string content = bytesOf(p);
    content.replace(offset, bytes.size(), bytes);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

} // namespace

// Busy, locked, not a database, corrupt: the text on the page, what it offers, and what is on
// disk after the failed open and after the offer is taken.
TEST(ClipboardPage, DatabaseInUseIsTriedAgainAndADamagedOneStartsAfresh) {
    using Failure = ClipboardController::OpenFailure;
    using Names = std::set<std::string>;
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> prepare;
        Failure failure;
        const char* notice;      // the notice, or the start of it
        const char* offer;       // the button on the card
        // Compared in full, logs included. "images" is expected even in cases whose `prepare`
        // doesn't create it.
        Names namesAfterFailure; // the folder after the failed open: untouched
        // Without the -wal and -shm of the newly opened history, which the loop takes out before
        // comparing.
        Names namesAfterOffer;   // and after the offer is taken
        std::int64_t itemsAfter; // the count once the history is open
    };
    // Another connection, held while the page switches on; dropped before the offer is taken.
    std::optional<clipboardcore::SQLiteDB> holder;
    const Names three{"clipboard.sqlite", "images"};
    // The cases keep a bare pointer into this string, so it has to outlive the table.
    const std::string inUse =
        std::string(ClipboardController::openFailurePrefix) + std::string(ClipboardController::inUseReason);
    const Case cases[] = {
        {"busy: another program writes to the history",
         [&](const std::filesystem::path& folder) {
             historyOfThree(folder);
             holder = *clipboardcore::SQLiteDB::open(folder / "clipboard.sqlite");
             // In exclusive mode SQLite keeps its locks after a statement has committed, so the
             // UPDATE goes on shutting out other connections for as long as `holder` lives. The
             // mode also keeps the log's index in memory instead of a -shm file, which is why the
             // expected names have a -wal and no -shm.
             ASSERT_TRUE(holder->exec("PRAGMA locking_mode=EXCLUSIVE"));
             ASSERT_TRUE(holder->exec("UPDATE items SET used=used+1"));
         },
         Failure::inUse,
         inUse.c_str(),
         "Try again",
         {"clipboard.sqlite", "clipboard.sqlite-wal", "images"},
         three,
         3},
        {"locked: another program holds a write lock on a database not yet in WAL mode",
         [&](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             holder = *clipboardcore::SQLiteDB::open(folder / "clipboard.sqlite");
             // The table is committed first, so there is a real database file to lock. The insert
             // then stays in an open transaction, which leaves a rollback journal on disk: the
             // -journal name expected below. Dropping the connection rolls it back and the journal
             // goes, and as `notes` holds no clips the count afterwards is 0.
             ASSERT_TRUE(holder->exec("CREATE TABLE notes(x)"));
             ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE"));
             ASSERT_TRUE(holder->exec("INSERT INTO notes VALUES(1)"));
         },
         Failure::inUse,
         inUse.c_str(),
         "Try again",
         {"clipboard.sqlite", "clipboard.sqlite-journal", "images"},
         three,
         0},
        {"not a database, with a log and a shared-memory file beside it",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             // A page's worth of bytes without SQLite's header, so the file is refused as no
             // database at all. The two small files beside it show whether the companions are left
             // alone at first and moved along later.
             std::ofstream(folder / "clipboard.sqlite") << std::string(4096, 'x');
             std::ofstream(folder / "clipboard.sqlite-wal") << "log";
             std::ofstream(folder / "clipboard.sqlite-shm") << "shm";
         },
         Failure::damaged,
         "Could not open the history database: file is not a database",
         "Start a fresh history",
         {"clipboard.sqlite", "clipboard.sqlite-wal", "clipboard.sqlite-shm", "images"},
         {"clipboard.sqlite", "clipboard.sqlite.bad", "clipboard.sqlite.bad-wal", "clipboard.sqlite.bad-shm", "images"},
         0},
        {"corrupt: the schema page is damaged",
         [](const std::filesystem::path& folder) {
             historyOfThree(folder);
             // SQLite's file header takes the first 100 bytes, so byte 100 begins the b-tree
             // header of page one, the page that holds the schema. The file still passes as a
             // database but can't be read, which is a different error from the case above; the
             // table pins only the start of its notice.
             overwrite(folder / "clipboard.sqlite", 100, std::string(8, '\x7f'));
         },
         Failure::damaged,
         "Could not open the history database: ",
         "Start a fresh history",
         {"clipboard.sqlite", "clipboard.sqlite-wal", "clipboard.sqlite-shm", "images"},
         {"clipboard.sqlite", "clipboard.sqlite.bad", "clipboard.sqlite.bad-wal", "clipboard.sqlite.bad-shm", "images"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p(false, c.prepare);
        auto hp = p.host();
        auto& h = *hp;
        const auto folder = p.dir / "Clipboard";
        ASSERT_EQ(p.controller->openFailure(), c.failure);
        ASSERT_TRUE(p.controller->lastNotice());
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(p.controller->lastNotice()->rfind(c.notice, 0), 0u) << *p.controller->lastNotice();
        EXPECT_TRUE(h.exists(q::text(*p.controller->lastNotice())));
        EXPECT_TRUE(h.exists(q::button(c.offer)));
        const char* other = c.failure == Failure::inUse ? "Start a fresh history" : "Try again";
        EXPECT_FALSE(h.exists(q::button(other))) << "a database in use is never offered a fresh start";
        EXPECT_EQ(namesIn(folder), c.namesAfterFailure);
        // With no history open, no shortcut may be held either.
        EXPECT_TRUE(p.keys->registered().empty());
        // Read before the offer is taken, because the fresh history may put a log of its own under
        // this same name.
        const std::string log = bytesOf(folder / "clipboard.sqlite-wal");

        // The lock must go before the press: with no busy timeout, a second try against it would
        // fail just as the first did. In the damaged cases there is no connection and this does
        // nothing.
        holder.reset();
        h.press(c.offer);
        h.advance(0.1);
        EXPECT_TRUE(p.controller->active());
        EXPECT_FALSE(p.controller->lastNotice()) << "the notice goes with a successful open";
        EXPECT_FALSE(h.exists(q::button(c.offer)));
        EXPECT_TRUE(h.exists(q::text(std::to_string(c.itemsAfter) + " items saved")));
        auto names = namesIn(folder);
        names.erase("clipboard.sqlite-wal"); // the open history's own log
        names.erase("clipboard.sqlite-shm");
        EXPECT_EQ(names, c.namesAfterOffer);
        if (c.failure == Failure::damaged) {
            EXPECT_EQ(bytesOf(folder / "clipboard.sqlite.bad-wal"), log) << "the log went aside with its database";
        }
    }
}

// ---------------------------------------------------------------- picker view

namespace {

// A page with the given texts copied in order, and a model that has already listed them. The
// newest comes first, so the last text given is the top row. The page is declared before the model
// and so outlives it.
struct PickerHost {
    Page page;
    std::shared_ptr<PickerModel> model;
    explicit PickerHost(std::vector<std::string> copies) {
        for (const auto& t : copies) {
            page.board->copy({pb::textItem(t)}, "com.apple.TextEdit");
            // A pasteboard holds one content at a time, so each copy needs time to be recorded
            // before the next replaces it.
            page.rt.advance(runtime::seconds(1));
        }
        model = PickerModel::make(page.controller);
        model->reload();
        // The listing comes back through the runtime; without this the model would still have no
        // rows.
        page.rt.runUntilIdle();
    }
};

} // namespace

TEST(PickerViewTest, EmptyStatesRowsAndKeys) {
    {
        // An empty history and a search that finds nothing have different texts, and typing moves
        // the view from one to the other.
        PickerHost p({});
        TestHost h(p.page.rt, make<PickerView>(p.model), {PickerView::width, PickerView::height});
        EXPECT_TRUE(h.exists(q::text("Nothing copied yet")));
        h.find(q::textField("Search clipboard")).type("x");
        h.advance(0.1);
        EXPECT_TRUE(h.exists(q::text("No matches")));
    }
    std::vector<std::string> copies;
    // Padded with spaces and a line break so that trimming shows. Newest first, "clip 11" is row
    // 1, "clip 3" row 9 and "clip 2" row 10.
    for (int i = 1; i <= 11; ++i) copies.push_back("  clip " + std::to_string(i) + "\n");
    PickerHost p(copies);
    TestHost h(p.page.rt, make<PickerView>(p.model), {PickerView::width, PickerView::height});
    EXPECT_TRUE(h.exists(q::text("clip 11"))) << "previews trimmed at both ends";
    EXPECT_TRUE(h.exists(q::text("⌘9")));
    // Checked first because rows out of view aren't built: without it, a missing "⌘10" could
    // simply mean a missing row.
    ASSERT_TRUE(h.exists(q::text("clip 2"))) << "the tenth row is built";
    EXPECT_FALSE(h.exists(q::text("⌘10"))) << "the tenth row has no Command-digit";
    for (const char* hintText : {"↩", "⇧↩", "⌘P", "⌘⌫", "⇥", "⌘1–9"})
        EXPECT_TRUE(h.exists(q::text(hintText))) << hintText;
    EXPECT_TRUE(h.exists(q::picker("Filter")));

    // Keys reach the model's key table through the view.
    h.pressKey(keycode::downArrow);
    EXPECT_EQ(ClipRow::title(*p.model->selectedItem()), "clip 10");
    h.pressKey(keycode::tab, 0, "\t");
    EXPECT_EQ(p.model->filter(), clipboardcore::ClipListFilter::text);
}

// A long history: only the rows near the visible part are built, the arrow keys take the
// selection far down and the list follows it, and the rows built again at the top keep their
// Command-digit labels.
TEST(PickerViewTest, ALongListBuildsTheRowsInViewAndFollowsTheSelection) {
    std::vector<std::string> copies;
    for (int i = 1; i <= 120; ++i) copies.push_back("clip " + std::to_string(i));
    PickerHost p(copies);
    TestHost h(p.page.rt, make<PickerView>(p.model), {PickerView::width, PickerView::height});
    ASSERT_EQ(p.model->items().size(), 120u);
    EXPECT_TRUE(h.exists(q::text("clip 120")));
    // Row n shows clip 121 − n, so this is row 61.
    EXPECT_FALSE(h.exists(q::text("clip 60"))) << "a row far below is not built";
    EXPECT_LT(h.count(q::containing("clip ")), 20u);

    // 59 steps from row 1 lead to row 60, which shows clip 121 − 60 = 61. The top rows must be
    // gone by then, labels included, so the number of built rows stays small wherever the list
    // stands.
    for (int i = 0; i < 59; ++i) h.pressKey(keycode::downArrow);
    EXPECT_EQ(ClipRow::title(*p.model->selectedItem()), "clip 61");
    EXPECT_TRUE(h.find(q::text("clip 61")).isScrolledIntoView());
    EXPECT_FALSE(h.exists(q::text("clip 120")));
    EXPECT_FALSE(h.exists(q::text("⌘1")));
    EXPECT_LT(h.count(q::containing("clip ")), 20u);

    for (int i = 0; i < 59; ++i) h.pressKey(keycode::upArrow);
    EXPECT_EQ(ClipRow::title(*p.model->selectedItem()), "clip 120");
    EXPECT_TRUE(h.find(q::text("clip 120")).isScrolledIntoView());
    EXPECT_TRUE(h.exists(q::text("⌘1")));
    EXPECT_TRUE(h.exists(q::text("⌘9")));
}

// An image clip forty rows down: its row, and so its thumbnail, is not built at first; once the
// selection reaches it the row is built and the thumbnail loads.
TEST(PickerViewTest, AThumbnailFarDownLoadsWhenItsRowIsBuilt) {
    Page page;
    // Four bytes a pixel, 32 × 24 × 4 = 3072 in all. The image is copied before the 40 notes, so
    // it is the oldest of 41 clips and sits in the last row, 40 steps below the first.
    pb::Bitmap bitmap{32, 24, std::vector<std::uint8_t>(32 * 24 * 4, 200)};
    page.board->copy({pb::imageItem(*pb::encodePNG(bitmap))}, "com.apple.Preview");
    page.rt.advance(runtime::seconds(1));
    for (int i = 1; i <= 40; ++i) {
        page.board->copy({pb::textItem("note " + std::to_string(i))}, "com.apple.TextEdit");
        page.rt.advance(runtime::seconds(1));
    }
    auto model = PickerModel::make(page.controller);
    model->reload();
    page.rt.runUntilIdle();
    ASSERT_EQ(model->items().size(), 41u);
    TestHost h(page.rt, make<PickerView>(model), {PickerView::width, PickerView::height});
    // Gives a thumbnail time to load, so that finding none shows it was not asked for rather than
    // not finished.
    h.advance(0.1);
    EXPECT_EQ(h.dump().find("Image bitmap"), std::string::npos);
    EXPECT_FALSE(h.exists(q::image("photo")));
    for (int i = 0; i < 40; ++i) h.pressKey(keycode::downArrow);
    h.advance(0.1);
    ASSERT_EQ(model->selectedItem()->kind, clipboardcore::ClipKind::image);
    EXPECT_NE(h.dump().find("Image bitmap"), std::string::npos) << h.dump();
}

// The picker drawn before its first listing has come back says nothing about the history.
TEST(PickerViewTest, NoEmptyStateBeforeTheFirstListing) {
    PickerHost p({"a clip"});
    // The fixture's own model has been loaded already, so a second one on the same controller
    // provides the state before any listing.
    auto fresh = PickerModel::make(p.page.controller);
    TestHost h(p.page.rt, make<PickerView>(fresh), {PickerView::width, PickerView::height});
    EXPECT_FALSE(h.exists(q::text("Nothing copied yet")));
    EXPECT_FALSE(h.exists(q::text("a clip")));
    fresh->reload();
    h.advance(0.1);
    EXPECT_TRUE(h.exists(q::text("a clip")));

    // The same with a history that really is empty: there the text would be true from the start,
    // and must still wait for the listing to say so.
    PickerHost empty({});
    auto none = PickerModel::make(empty.page.controller);
    TestHost e(empty.page.rt, make<PickerView>(none), {PickerView::width, PickerView::height});
    EXPECT_FALSE(e.exists(q::text("Nothing copied yet")));
    none->reload();
    e.advance(0.1);
    EXPECT_TRUE(e.exists(q::text("Nothing copied yet")));
}
