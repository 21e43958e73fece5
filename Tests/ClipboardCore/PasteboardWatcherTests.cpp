/*
 * Drives a PasteboardWatcher against a simulated pasteboard and workspace under a virtual clock,
 * and reads the outcome back from a real ClipStore in a temporary folder. A test changes the
 * board, lets time pass to the next poll, and then looks at the stored clips, the skip count and
 * the callbacks. The settings are asked for through a callback, so a test can change them between
 * copies. Nothing is captured until time advances or poll() is called and the queued work runs.
 */
#include "ClipboardCore/CaptureRules.h"
#include "ClipboardCore/PasteboardWatcher.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace clipboardcore;
namespace pb = platform::pasteboard;
namespace ws = platform::workspace;
using runtime::seconds;

namespace {

// The runtime is declared first, so it is built before the objects that schedule work on it and
// destroyed after them.
class WatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // This copy has to come before the watcher is made: it gives the tests a board that
        // already holds something which must not be captured.
        board->copy({pb::textItem("on the pasteboard before")}, "com.apple.TextEdit");
        workspace->activate("com.apple.TextEdit", "TextEdit");
        store = *ClipStore::open(dir.path / "Clipboard");
        // The callback counts its calls, which lets tests tell a poll that found a change from one
        // that did not.
        watcher = PasteboardWatcher::make(
            store,
            [this] {
                ++settingsAsked;
                return settings;
            },
            board, workspace);
        watcher->setOnCapture([this](const std::optional<clipboardcore::ClipStoreError>&) { ++captures; });
        watcher->start();
    }

    // Another application copies; the next poll (0.35 s later at most) sees it.
    void copy(std::vector<pb::PasteboardItem> items, const char* writer = "com.apple.TextEdit") {
        board->copy(std::move(items), std::string(writer));
        // One full poll interval passes, so exactly one poll falls due wherever in the interval
        // the copy was made.
        rt.advance(seconds(0.35));
    }
    std::vector<std::string> previews() {
        std::vector<std::string> out;
        // The list comes newest first, so expected values in the tests read from the latest copy
        // back.
        for (const auto& item : store->list(ClipListFilter::all, "", 300)) out.push_back(item.preview);
        return out;
    }

    runtime::TestRuntime rt{700000000};
    testsupport::TempFolder dir;
    std::shared_ptr<pb::SimulatedPasteboard> board = pb::SimulatedPasteboard::make();
    std::shared_ptr<ws::SimulatedWorkspace> workspace = ws::SimulatedWorkspace::make();
    std::shared_ptr<ClipStore> store;
    std::shared_ptr<PasteboardWatcher> watcher;
    ClipboardSettings settings;
    int settingsAsked = 0;
    int captures = 0;
};

std::string squarePNG(std::uint8_t shade) {
    // Four by four pixels of four bytes make the 64 bytes. Different shades give different images,
    // so they do not count as duplicates of each other.
    return *pb::encodePNG(pb::Bitmap{4, 4, std::vector<std::uint8_t>(64, shade)});
}

} // namespace

TEST_F(WatcherTest, CapturesCopiesOnThePollAndCallsBack) {
    rt.advance(seconds(1.05));    // polls at 0.35, 0.70 and 1.05 s
    EXPECT_EQ(store->count(), 0); // what was there at creation is never captured
    EXPECT_EQ(settingsAsked, 0);  // a poll without a change reads nothing more

    board->copy({pb::textItem("hello")}, "com.apple.TextEdit");
    // The clock stands at 1.05 + 0.34 = 1.39 s, just short of the fourth poll.
    rt.advance(seconds(0.34));
    EXPECT_EQ(store->count(), 0);
    rt.advance(seconds(0.01)); // the poll at 1.40 s
    EXPECT_EQ(previews(), std::vector<std::string>{"hello"});
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(settingsAsked, 1);
    auto item = store->list(ClipListFilter::all, "", 1)[0];
    EXPECT_EQ(item.sourceApp, "TextEdit");
    EXPECT_EQ(item.sourceBundle, "com.apple.TextEdit");
    // The time stored is that of the poll, 1.40 s after the start, and not that of the copy at
    // 1.05 s.
    EXPECT_NEAR(item.createdAt.seconds, 700000001.40, 1e-6);
}

TEST_F(WatcherTest, MarkedCopiesAreSkippedAndCounted) {
    // Each copy carries one of the skip types, so the seven skips counted below match one for each
    // type.
    for (const auto& type : CaptureRules::skipTypes()) copy({pb::textItem("secret " + type).marked(type)});
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(watcher->skipped(), 7u);
    EXPECT_EQ(captures, 0);
    copy({pb::textItem("ordinary")});
    EXPECT_EQ(store->count(), 1);
    EXPECT_EQ(watcher->skipped(), 7u);
}

TEST_F(WatcherTest, CopiesWhileAnIgnoredAppIsFrontmostAreSkipped) {
    // The copy came from TextEdit, but the password manager is in front when the poll sees it.
    board->copy({pb::textItem("from TextEdit")}, "com.apple.TextEdit");
    workspace->activate("org.keepassxc.keepassxc", "KeePassXC");
    rt.advance(seconds(0.35));
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(watcher->skipped(), 1u);

    // KeePassXC stays in front; only the emptied list lets its copy through. The provider hands
    // the change to the next capture without restarting the watcher.
    settings.ignoredBundles.clear();
    copy({pb::textItem("now allowed")}, "org.keepassxc.keepassxc");
    EXPECT_EQ(previews(), std::vector<std::string>{"now allowed"});
    EXPECT_EQ(store->list(ClipListFilter::all, "", 1)[0].sourceApp, "KeePassXC");
}

TEST_F(WatcherTest, SizeLimitsAndBlankTexts) {
    settings.maxTextKB = 1;
    // With the limit at 1 KB, 1024 bytes are still accepted and 1025 are one too many.
    copy({pb::textItem(std::string(1024, 'a'))});
    copy({pb::textItem(std::string(1025, 'b'))});
    copy({pb::textItem("  \n \n\t")});
    // An empty text does not use up the copy: the image beside it is taken instead.
    copy({pb::textItem(""), pb::imageItem(squarePNG(1))});
    ASSERT_EQ(store->count(), 2);
    // The long text is stored, but its preview is cut to 400 characters.
    EXPECT_EQ(previews(), (std::vector<std::string>{"Image", std::string(400, 'a')}));
    EXPECT_EQ(watcher->skipped(), 0u); // dropped silently, not skipped by rule
    EXPECT_EQ(captures, 2);
}

TEST_F(WatcherTest, KindsFollowTheCaptureSettings) {
    auto finder = pb::fileItems({"/Users/a/Report.pdf"}, "Report.pdf");
    copy(finder, "com.apple.finder");
    settings.captureFiles = false;
    // The items still hold the file, but with file capture off their text is used. The new text
    // tells this second clip apart from the first.
    finder[0].set(pb::kTypeString, "Report copy.pdf");
    copy(finder, "com.apple.finder");
    auto items = store->list(ClipListFilter::all, "", 10);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, ClipKind::text);
    EXPECT_EQ(items[0].preview, "Report copy.pdf");
    EXPECT_EQ(items[1].kind, ClipKind::files);
    EXPECT_EQ(items[1].files, std::vector<std::string>{"/Users/a/Report.pdf"});

    settings.captureImages = false;
    // With images off, a copy that also has text is kept as text, while the image-only copy after
    // it leaves nothing.
    copy({pb::imageItem(squarePNG(2)), pb::textItem("a caption")});
    copy({pb::imageItem(squarePNG(3))});
    EXPECT_EQ(previews(), (std::vector<std::string>{"a caption", "Report copy.pdf", "Report.pdf"}));

    settings.captureImages = true;
    const std::string tiff = *pb::tiffRepresentation(squarePNG(4));
    copy({pb::imageItem(tiff, pb::kTypeTIFF)}, "com.apple.Preview");
    auto image = store->list(ClipListFilter::images, "", 1);
    ASSERT_EQ(image.size(), 1u);
    const std::string stored = testsupport::readFile(store->imagesDir() / *image[0].imageFile);
    // Pixels are compared rather than bytes, since the stored PNG was made from a TIFF and need
    // not be encoded like the one squarePNG makes.
    EXPECT_EQ(pb::decodePNG(stored), pb::decodePNG(squarePNG(4))); // kept as PNG
}

TEST_F(WatcherTest, TwoChangesBetweenPollsCaptureTheStateAtThePoll) {
    board->copy({pb::textItem("first")});
    board->copy({pb::textItem("second")});
    rt.advance(seconds(0.35));
    EXPECT_EQ(previews(), std::vector<std::string>{"second"});
    // The two changes count as one: a single poll finds the board changed and asks for the
    // settings once.
    EXPECT_EQ(settingsAsked, 1);
}

TEST_F(WatcherTest, DuplicatesMoveToTheTop) {
    copy({pb::textItem("alpha")});
    copy({pb::textItem("beta")});
    // The writer differs from the first copy's, yet the equal text is still one clip: it moves
    // ahead of beta and its use count reaches 2.
    copy({pb::textItem("alpha")}, "com.apple.mail");
    EXPECT_EQ(previews(), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(store->list(ClipListFilter::all, "", 1)[0].useCount, 2);
}

TEST_F(WatcherTest, EachCaptureIsFollowedByPruning) {
    settings.maxItems = 2;
    for (const char* t : {"one", "two", "three"}) copy({pb::textItem(t)});
    EXPECT_EQ(previews(), (std::vector<std::string>{"three", "two"}));

    // The item limit is raised out of the way so that age alone decides. The older clips are then
    // 31 days old against a limit of 30.
    settings.maxItems = 1000;
    settings.maxAgeDays = 30;
    rt.manualClock().setNow(rt.manualClock().now() + 31 * 86400.0); // the date moves on a month
    copy({pb::textItem("a month later")});
    EXPECT_EQ(previews(), std::vector<std::string>{"a month later"});
}

TEST_F(WatcherTest, OwnWritesAndDisabledCaptureAreConsumed) {
    board->clearContents();
    board->setString("written back by us");
    // The count is read after both writes, so it covers the clearing as well as the string.
    watcher->ignore(board->changeCount());
    rt.advance(seconds(0.35));
    EXPECT_EQ(store->count(), 0);
    // Were the lower number accepted, the next poll would take the string written above for a new
    // copy.
    watcher->ignore(0); // never moves back
    rt.advance(seconds(0.35));
    EXPECT_EQ(store->count(), 0);

    settings.enabled = false;
    copy({pb::textItem("while disabled")});
    settings.enabled = true;
    rt.advance(seconds(1.0));
    EXPECT_EQ(store->count(), 0); // the change was consumed, not kept for later
    copy({pb::textItem("enabled again")});
    EXPECT_EQ(previews(), std::vector<std::string>{"enabled again"});
}

TEST_F(WatcherTest, CopiesWhileStoppedAreNeverCaptured) {
    watcher->stop();
    EXPECT_FALSE(watcher->isStarted());
    copy({pb::textItem("while stopped")});
    // Starting again takes the board's present state as already seen, so the copy made in between
    // is passed over.
    watcher->start();
    watcher->start(); // a second start changes nothing
    rt.advance(seconds(1.0));
    EXPECT_EQ(store->count(), 0);
    copy({pb::textItem("after")});
    EXPECT_EQ(previews(), std::vector<std::string>{"after"});
}

TEST_F(WatcherTest, ADroppedWatcherStopsPolling) {
    board->copy({pb::textItem("pending")});
    watcher.reset();
    rt.advance(seconds(2.0));
    EXPECT_EQ(store->count(), 0);
    // Dropping the last reference also removes the timer; no further poll is left waiting in the
    // runtime.
    EXPECT_EQ(rt.pendingCount(), 0u);
}

TEST_F(WatcherTest, ACaptureInFlightIsStoredAfterTheStoreIsDropped) {
    board->copy({pb::textItem("in flight")});
    // Run only a poll: its capture task waits on the store's queue.
    watcher->poll();
    EXPECT_EQ(captures, 0);
    // The path is taken while the store still exists, because the pointer is given up on the next
    // line.
    auto folder = store->directory();
    store.reset();
    watcher.reset();
    // The queued capture completes with both of the fixture's references gone, so it cannot depend
    // on them to keep the store alive.
    rt.runUntilIdle();
    auto reopened = ClipStore::open(folder);
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->count(), 1);
}

template <class W>
constexpr bool kWatchesTheProcesssPasteboard = requires(std::shared_ptr<ClipStore> s,
                                                        PasteboardWatcher::SettingsProvider p) {
    W::make(s, p);
};

// Beside a first Mac installed as the process's, the fixture's watcher hears only its own
// pasteboard and names copies after its own front application; it cannot be made without its
// workspace.
TEST_F(WatcherTest, AWatcherHearsOnlyTheMacItWasHanded) {
    auto firstBoard = pb::SimulatedPasteboard::make();
    auto firstWorkspace = ws::SimulatedWorkspace::make();
    firstWorkspace->activate("com.apple.Safari", "Safari");
    // Both install calls return what was installed before. The end of the test puts it back, since
    // the setting is shared by the whole process and would otherwise reach later tests.
    auto oldBoard = pb::installGeneralPasteboard(firstBoard);
    auto oldWorkspace = ws::installSharedWorkspace(firstWorkspace);

    EXPECT_FALSE(kWatchesTheProcesssPasteboard<PasteboardWatcher>);
    EXPECT_THROW(PasteboardWatcher::make(
                     store, [] { return ClipboardSettings(); }, board, nullptr),
                 std::invalid_argument);

    firstBoard->copy({pb::textItem("on the first Mac")}, "com.apple.Safari");
    rt.advance(seconds(0.35));
    EXPECT_EQ(store->count(), 0);
    copy({pb::textItem("on the second Mac")});
    EXPECT_EQ(previews(), std::vector<std::string>{"on the second Mac"});
    // Safari is in front on the first Mac, so a watcher asking the process's workspace would have
    // named Safari here.
    EXPECT_EQ(store->list(ClipListFilter::all, "", 1)[0].sourceBundle, "com.apple.TextEdit");

    ws::installSharedWorkspace(oldWorkspace);
    pb::installGeneralPasteboard(oldBoard);
}
