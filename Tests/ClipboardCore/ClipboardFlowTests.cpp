// The engine end to end on a simulated Mac: copies in several applications are captured,
// searched, chosen and pasted back the way the clipboard controller drives it.

#include "ClipboardCore/PasteboardWatcher.h"
#include "ClipboardCore/Paster.h"
#include "Platform/Events/EventPoster.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace clipboardcore;
namespace pb = platform::pasteboard;
namespace ws = platform::workspace;
namespace ev = platform::events;
namespace perm = platform::permissions;
using runtime::seconds;

namespace {

// Wires a real store and watcher to a simulated pasteboard, workspace, permissions and event
// poster, all on a clock that moves only when a test moves it.
struct Desk {
    runtime::TestRuntime rt{720000000};
    testsupport::TempFolder dir;
    std::shared_ptr<pb::SimulatedPasteboard> board = pb::SimulatedPasteboard::make();
    std::shared_ptr<ws::SimulatedWorkspace> workspace = ws::SimulatedWorkspace::make();
    std::shared_ptr<perm::SimulatedPermissions> permissions = perm::SimulatedPermissions::make();
    std::shared_ptr<ev::SimulatedEventPoster> poster = ev::SimulatedEventPoster::make();
    ClipboardSettings settings;
    std::shared_ptr<ClipStore> store;
    std::shared_ptr<PasteboardWatcher> watcher;
    std::optional<std::string> notice;

    Desk() {
        store = *ClipStore::open(dir.path / "Clipboard");
        // The watcher gets a function that reads the settings, not a copy of them, so a test can
        // change a setting later and the next copy obeys it. The function holds a pointer to this
        // object, which must therefore stay where it is.
        watcher = PasteboardWatcher::make(
            store, [this] { return settings; }, board, workspace);
        watcher->start();
    }

    void copyIn(const std::string& bundle, const std::string& name, std::vector<pb::PasteboardItem> items) {
        // The application becomes active before the copy so that the capture is credited to it.
        // The clock then moves on far enough for the watcher to notice the change before another
        // copy replaces it.
        workspace->activate(bundle, name);
        board->copy(std::move(items), bundle);
        rt.advance(seconds(0.35));
    }

    // What choosing a clip in the picker does.
    void choose(const ClipItem& item, bool plain) {
        auto payload = store->payload(item.id);
        if (!payload) return;
        // Plain text can be forced for one choice or be the default, but the default applies to
        // text clips only.
        bool usePlain = plain || (settings.plainTextByDefault && payload->kind == ClipKind::text);
        // The result of the write goes straight to the watcher, before the clock can move, so that
        // the store's own clip is not taken for a new copy.
        watcher->ignore(Paster::write(*board, *payload, store->imagesDir(), usePlain));
        store->markUsed(item.id, support::Date{runtime::clock().now()});
        if (settings.autoPaste) {
            // The paste is posted for later, so a test has to advance the clock by 0.08 s before
            // an event or a notice can appear.
            runtime::mainQueue().postAfter(seconds(0.08), [this] {
                auto result = Paster::postPaste(*permissions, *poster);
                // The clip is already on the pasteboard at this point, so a paste that could not
                // be sent leaves a message for the user and not an error.
                if (result.kind == Paster::Result::Kind::copiedOnly) notice = result.reason;
            });
        }
    }
};

} // namespace

TEST(ClipboardFlow, CopiesAreCapturedSearchedAndPastedBack) {
    Desk desk;
    desk.copyIn("com.apple.TextEdit", "TextEdit", {pb::textItem("Quarterly report: revenue up 50%")});
    desk.copyIn("org.keepassxc.keepassxc", "KeePassXC", {pb::textItem("hunter2")});
    desk.copyIn("com.apple.Safari", "Safari", {pb::textItem("one-time code 123456").marked(pb::kConcealedType)});
    desk.copyIn("com.apple.Preview", "Preview",
                {pb::imageItem(*pb::encodePNG(pb::Bitmap{2, 2, std::vector<std::uint8_t>(16, 9)}))});
    desk.copyIn("com.apple.finder", "Finder", pb::fileItems({"/Users/a/Budget 2024.xlsx"}, "Budget 2024.xlsx"));
    desk.copyIn("com.apple.mail", "Mail", {pb::textItem("Re: Budget", "{\\rtf1 Re: Budget}")});

    // Six copies leave four clips. The password manager's text is an ordinary one and is skipped
    // for its source, while the one-time code comes from a browser and is skipped for its
    // concealed mark.
    EXPECT_EQ(desk.store->count(), 4);
    EXPECT_EQ(desk.watcher->skipped(), 2u);
    EXPECT_TRUE(desk.store->list(ClipListFilter::all, "hunter2", 300).empty());
    EXPECT_TRUE(desk.store->list(ClipListFilter::all, "123456", 300).empty());

    auto budget = desk.store->list(ClipListFilter::all, "BUDGET", 300);
    // The mail matches by its text and the spreadsheet by its file name. The mail was copied last,
    // so it comes first.
    ASSERT_EQ(budget.size(), 2u);
    EXPECT_EQ(budget[0].preview, "Re: Budget");
    EXPECT_EQ(budget[1].kind, ClipKind::files);
    auto percent = desk.store->list(ClipListFilter::text, "50%", 300);
    ASSERT_EQ(percent.size(), 1u);

    // Without the Accessibility grant the clip is on the pasteboard and the user is told why
    // nothing was pasted.
    desk.workspace->activate("com.apple.TextEdit", "TextEdit");
    desk.choose(percent[0], false);
    EXPECT_EQ(desk.board->string(), "Quarterly report: revenue up 50%");
    desk.rt.advance(seconds(0.08));
    EXPECT_EQ(desk.notice, "Grant Accessibility to paste automatically");
    EXPECT_TRUE(desk.poster->posted().empty());
    // Gives the watcher time to look at the pasteboard again after the write.
    desk.rt.advance(seconds(1.0));
    // The write-back is not captured again; the chosen clip lists first.
    EXPECT_EQ(desk.store->count(), 4);
    auto top = desk.store->list(ClipListFilter::all, "", 300)[0];
    EXPECT_EQ(top.id, percent[0].id);
    // One use from the capture and one from the choice. This is the telling check: a write-back
    // captured by mistake would merge into the same clip, leaving the count of clips at 4 but
    // raising this number to 3.
    EXPECT_EQ(top.useCount, 2);

    // With the grant, command-V follows 0.08 s after the choice.
    desk.notice.reset();
    desk.permissions->set(perm::Grant::accessibility, perm::GrantState::granted);
    desk.choose(budget[1], false);
    EXPECT_EQ(desk.board->readFileURLs(), std::vector<std::string>{"/Users/a/Budget 2024.xlsx"});
    // Stops just short of the delay, so the next step of 0.01 s shows that the paste comes neither
    // early nor late.
    desk.rt.advance(seconds(0.07));
    EXPECT_TRUE(desk.poster->posted().empty());
    desk.rt.advance(seconds(0.01));
    auto posted = desk.poster->posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].event.keyCode, 9);
    EXPECT_EQ(posted[0].event.flags, ev::kEventFlagMaskCommand);
    EXPECT_EQ(posted[0].event.marker, 0);
    EXPECT_EQ(desk.notice, std::nullopt);

    // Plain text by default writes the bare string of a rich clip, but a file list stays files.
    desk.settings.plainTextByDefault = true;
    desk.settings.autoPaste = false;
    desk.poster->clearPosted();
    desk.choose(budget[0], false);
    // The mail clip also holds RTF, and the choice did not ask for plain text, so the setting
    // alone must have kept the rich form off the pasteboard.
    EXPECT_EQ(desk.board->types(), std::vector<std::string>{"public.utf8-plain-text"});
    desk.choose(budget[1], false);
    // The same setting leaves the file list alone, because its kind is not text.
    EXPECT_EQ(desk.board->readFileURLs().size(), 1u);
    desk.rt.advance(seconds(1.0));
    EXPECT_TRUE(desk.poster->posted().empty());
    EXPECT_EQ(desk.store->count(), 4);
}

// Nothing here calls prune directly. The limits take effect through the watcher when a new copy
// arrives.
TEST(ClipboardFlow, HistoryIsPrunedByCountAndAgeAsCopiesArrive) {
    Desk desk;
    desk.settings.maxItems = 3;
    for (int i = 0; i < 6; ++i) desk.copyIn("com.apple.Notes", "Notes", {pb::textItem("note " + std::to_string(i))});
    auto id = desk.store->list(ClipListFilter::all, "note 0", 1);
    EXPECT_TRUE(id.empty());
    // Of notes 0 to 5 the last three remain: 3, 4 and 5.
    EXPECT_EQ(desk.store->count(), 3);
    desk.store->setPinned(desk.store->list(ClipListFilter::all, "note 3", 1)[0].id, true);

    desk.settings.maxAgeDays = 1;
    // Moves the clock two days ahead, twice the allowed age. Notes 4 and 5 are removed when the
    // next copy arrives, while note 3 stays because it is pinned.
    desk.rt.manualClock().setNow(desk.rt.manualClock().now() + 2 * 86400.0);
    desk.copyIn("com.apple.Notes", "Notes", {pb::textItem("two days later")});
    std::vector<std::string> left;
    for (const auto& item : desk.store->list(ClipListFilter::all, "", 300)) left.push_back(item.preview);
    // The pinned note lists first although the other clip is two days newer.
    EXPECT_EQ(left, (std::vector<std::string>{"note 3", "two days later"}));
}
