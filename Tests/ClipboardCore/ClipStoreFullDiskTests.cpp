// The clip store when it cannot write: on a full disk (its database refused by SQLite's file
// layer, or its images folder by the file system) nothing it was asked to keep is kept, the
// history stays as it was, and the store tells why, as does the pasteboard watcher for a copy;
// a snippet whose title and pin could not be set is no snippet. With room the next one is kept.

#include "ClipboardCore/ClipStore.h"
#include "ClipboardCore/PasteboardWatcher.h"
#include "ClipboardCore/SQLiteDB.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"
#include "SQLiteDiskFull.h"
#include "Support/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace clipboardcore;
using testsupport::at;
using testsupport::TempFolder;
namespace pb = platform::pasteboard;

namespace {

struct FullDiskStore : ::testing::Test {
    void SetUp() override {
        testing_support::SQLiteDiskFull::install(); // before the store opens
        auto opened = ClipStore::open(dir.path / "Clipboard");
        ASSERT_TRUE(opened) << opened.error().description;
        store = *opened;
        ASSERT_TRUE(store->add(testsupport::textCapture("kept"), at(1000)));
    }
    // Every clip as stored: preview, pin, use count.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const auto& item : store->list(ClipListFilter::all, "", 300))
            out.push_back(item.preview + (item.pinned ? " pinned" : "") + " x" + std::to_string(item.useCount));
        return out;
    }
    std::optional<ClipStoreError::Cause> cause() const {
        auto failure = store->lastFailure();
        return failure ? std::optional<ClipStoreError::Cause>(failure->cause) : std::nullopt;
    }

    runtime::TestRuntime rt;
    TempFolder dir;
    std::shared_ptr<ClipStore> store;
};

std::string shadedPNG() {
    platform::pasteboard::Bitmap b{2, 2, std::vector<std::uint8_t>(16, 90)};
    return *platform::pasteboard::encodePNG(b);
}

} // namespace

TEST_F(FullDiskStore, NothingIsKeptTheHistoryStaysAsItWasAndTheStoreSaysTheDiskIsFull) {
    const auto before = rows();
    const struct {
        const char* name;
        std::function<bool()> keep; // true when the store says it kept it
    } cases[] = {
        {"a new text", [&] { return store->add(testsupport::textCapture("new text"), at(1001)).has_value(); }},
        {"a repeat, whose use count would move",
         [&] { return store->add(testsupport::textCapture("kept"), at(1002)).has_value(); }},
        {"a snippet", [&] { return store->addSnippet("Address", "1 Main Street", at(1003)).has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::SQLiteDiskFull full(dir.path / "Clipboard");
        EXPECT_FALSE(c.keep());
        EXPECT_EQ(cause(), ClipStoreError::Cause::full);
        EXPECT_EQ(rows(), before);
    }
    // An image whose PNG the full disk refuses: no row, no file.
    support::files::setFaultCodeHook([](std::string_view step) { return step == "write" ? ENOSPC : 0; });
    EXPECT_FALSE(store->add(testsupport::imageCapture(shadedPNG()), at(1004)));
    support::files::setFaultCodeHook({});
    EXPECT_EQ(cause(), ClipStoreError::Cause::full);
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(testsupport::namesIn(store->imagesDir()).empty());

    // Room again.
    EXPECT_TRUE(store->addSnippet("Address", "1 Main Street", at(1005)));
    EXPECT_EQ(rows().front(), "1 Main Street pinned x1");
}

TEST_F(FullDiskStore, ATextStoredWithoutTheSnippetsTitleAndPinIsNoSnippet) {
    // Another program refuses the second step, making the stored text the snippet.
    auto side = SQLiteDB::open(store->directory() / "clipboard.sqlite");
    ASSERT_TRUE(side);
    ASSERT_TRUE(side->exec(
        "CREATE TRIGGER refuse BEFORE UPDATE OF snippet ON items BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(store->addSnippet("Regards", "kept", at(1001)));
    ASSERT_TRUE(store->lastFailure());
    EXPECT_NE(store->lastFailure()->description.find("refused"), std::string::npos);
    ASSERT_TRUE(side->exec("DROP TRIGGER refuse"));
    EXPECT_TRUE(store->addSnippet("Regards", "kept", at(1002)));
}

TEST_F(FullDiskStore, TheWatcherTellsWhetherEachCopyWasKept) {
    auto board = pb::SimulatedPasteboard::make();
    auto workspace = platform::workspace::SimulatedWorkspace::make();
    workspace->activate("com.apple.TextEdit", "TextEdit");
    auto watcher = PasteboardWatcher::make(
        store, [] { return ClipboardSettings(); }, board, workspace);
    std::vector<std::optional<ClipStoreError::Cause>> outcomes;
    watcher->setOnCapture([&](const std::optional<ClipStoreError>& failure) {
        outcomes.push_back(failure ? std::optional<ClipStoreError::Cause>(failure->cause) : std::nullopt);
    });
    watcher->start();
    {
        testing_support::SQLiteDiskFull full(dir.path / "Clipboard");
        board->copy({pb::textItem("on a full disk")}, "com.apple.TextEdit");
        rt.advance(runtime::seconds(0.4));
    }
    board->copy({pb::textItem("with room")}, "com.apple.TextEdit");
    rt.advance(runtime::seconds(0.4));
    const std::vector<std::optional<ClipStoreError::Cause>> expected{ClipStoreError::Cause::full, std::nullopt};
    EXPECT_EQ(outcomes, expected);
    // The clip from 1970 is pruned by age with the copy that was kept; the refused one never came.
    EXPECT_EQ(rows(), std::vector<std::string>{"with room x1"});
}
