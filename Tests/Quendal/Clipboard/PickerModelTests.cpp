// The picker's model over a real clip store, in virtual time: listing and the selection it
// keeps, moving without wrapping, filter cycling, the key table, and a newer listing winning
// over one it overtook.

#include "Quendal/Clipboard/PickerModel.h"

#include "Platform/Events/EventPoster.h"
#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Runtime/TestRuntime.h"
#include "Shortcuts/HotKeyCenter.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace clipboardapp;
using clipboardcore::ClipListFilter;
using PickerKey = PickerModel::Key;
namespace pb = platform::pasteboard;

namespace {

// A picker model is run against a controller and its on-disk clip history, while the pasteboard,
// hot keys and time are simulated. PickerWorld builds that stack, opens the store, copies four
// clips and lists them, so a test starts with a filled list. Keys go in through press(), which
// drains the runtime so that queued store work lands; previews(), selectedPreview() and onBoard()
// then read the result. Tests about the moment before a listing lands call the model directly and
// run the runtime themselves.
struct PickerWorld {
    // Declared first, so the runtime exists before the other members are built and is destroyed
    // after them.
    runtime::TestRuntime rt{720000000};
    std::filesystem::path dir;
    std::shared_ptr<pb::SimulatedPasteboard> board = pb::SimulatedPasteboard::make();
    std::shared_ptr<platform::events::SimulatedHotKeys> keys = platform::events::SimulatedHotKeys::make();
    // Built from keys, so it must stay below that member; the controller is handed its address, so
    // it must also outlive the controller.
    shortcuts::HotKeyCenter center{keys};
    std::shared_ptr<ClipboardController> controller;
    std::shared_ptr<PickerModel> model;
    bool closed = false;

    // Clips "one" (oldest) ... "four" (newest), one second apart.
    PickerWorld() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/quendal-picker-XXXXXX";
        dir = ::mkdtemp(tmpl);
        controller = ClipboardController::make({board,
                                                platform::workspace::SimulatedWorkspace::make(),
                                                platform::permissions::SimulatedPermissions::make(),
                                                platform::events::SimulatedEventPoster::make(),
                                                &center,
                                                {},
                                                platform::keyboard::SimulatedInputSources::demo()},
                                               dir / "clipboard.json", dir / "Clipboard");
        controller->setActive(true);
        rt.runUntilIdle(); // the store opens on its queue
        // Each copy gets a second of virtual time to be captured before the next one replaces it
        // on the board.
        for (const char* t : {"one", "two", "three", "four"}) {
            board->copy({pb::textItem(t)}, "com.apple.TextEdit");
            rt.advance(runtime::seconds(1));
        }
        model = PickerModel::make(controller);
        model->closeWindow = [this] { closed = true; };
        // reload() only asks for the listing; the rows are there once the runtime has drained the
        // queue.
        model->reload();
        rt.runUntilIdle();
    }
    ~PickerWorld() {
        // The model goes before the controller it was made from, and both go before the folder
        // that holds the history's files.
        model.reset();
        controller.reset();
        // With an error code, a failed removal cannot throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::vector<std::string> previews() const {
        std::vector<std::string> out;
        for (const auto& i : model->items()) out.push_back(i.preview);
        return out;
    }
    std::string selectedPreview() const {
        // No selection reads as an empty string, so a test comparing previews fails with a message
        // instead of dereferencing an empty result.
        auto item = model->selectedItem();
        return item ? item->preview : "";
    }
    bool press(PickerKey k) {
        // The answer is taken before the queue drains. It says whether the model used the key;
        // false leaves it to the search field.
        bool consumed = model->handle(k);
        rt.runUntilIdle();
        return consumed;
    }
    std::string onBoard() const { return board->string(pb::kTypeString).value_or(""); }
};

PickerKey key(std::uint16_t code, bool command = false, bool shift = false, std::string chars = {}) {
    return PickerKey{code, std::move(chars), command, shift};
}
// The key code is 35 whatever the characters are, so command-2 and command-P can both work only if
// the model tells them apart by their characters.
PickerKey command(std::string chars, bool shift = false) { return PickerKey{35, std::move(chars), true, shift}; }

} // namespace

TEST(PickerModel, OpensOnTheNewestClipAndMovesWithoutWrapping) {
    PickerWorld p;
    EXPECT_EQ(p.previews(), (std::vector<std::string>{"four", "three", "two", "one"}));
    EXPECT_EQ(p.selectedPreview(), "four");
    EXPECT_TRUE(p.press(key(PickerModel::upArrow)));
    EXPECT_EQ(p.selectedPreview(), "four") << "up on the first row stays";
    // Four presses from "four" over four rows: three, two, one, and the last press has nowhere to
    // go.
    p.press(key(PickerModel::downArrow));
    p.press(key(PickerModel::downArrow));
    p.press(key(PickerModel::downArrow));
    p.press(key(PickerModel::downArrow));
    EXPECT_EQ(p.selectedPreview(), "one") << "down on the last row stays";

    // Only "two" and "three" contain a t, so the selected "one" drops out of the list.
    p.model->setQuery("t");
    p.rt.runUntilIdle();
    EXPECT_EQ(p.previews(), (std::vector<std::string>{"three", "two"}));
    EXPECT_EQ(p.selectedPreview(), "three") << "the selection left the list: the first row";
    p.press(key(PickerModel::downArrow));
    p.model->setQuery("tw");
    p.rt.runUntilIdle();
    EXPECT_EQ(p.selectedPreview(), "two") << "a listed selection stays";
}

TEST(PickerModel, TabCyclesTheFiltersBothWays) {
    PickerWorld p;
    // The steps share one model, so each starts from the filter the step before left. Five plain
    // tabs come round to all; shift-tab from there wraps back to pinned, then files.
    const std::vector<std::pair<PickerKey, ClipListFilter>> steps{
        {key(PickerModel::tab), ClipListFilter::text},
        {key(PickerModel::tab), ClipListFilter::images},
        {key(PickerModel::tab), ClipListFilter::files},
        {key(PickerModel::tab), ClipListFilter::pinned},
        {key(PickerModel::tab), ClipListFilter::all},
        {key(PickerModel::tab, false, true), ClipListFilter::pinned},
        {key(PickerModel::tab, false, true), ClipListFilter::files},
    };
    for (const auto& [k, filter] : steps) {
        EXPECT_TRUE(p.press(k));
        EXPECT_EQ(p.model->filter(), filter);
    }
    // The last step left the files filter on, and the four clips are text, so there is no row to
    // select.
    EXPECT_TRUE(p.previews().empty());
    EXPECT_FALSE(p.model->selected());
}

TEST(PickerModel, TheKeyTable) {
    struct Case {
        const char* name;
        PickerKey key;
        bool consumed;
        std::string pasted; // what the pasteboard holds afterwards ("" = untouched)
    };
    const Case cases[] = {
        {"return chooses", key(PickerModel::returnKey), true, "four"},
        {"keypad enter chooses", key(PickerModel::keypadEnter), true, "four"},
        {"command-2 chooses the second", command("2"), true, "three"},
        {"command-4", command("4"), true, "one"},
        {"command-5 with four clips", command("5"), false, ""},
        {"command-0", command("0"), false, ""},
        {"delete without command reaches the field", key(PickerModel::deleteKey), false, ""},
        {"typing reaches the field", PickerKey{0, "a", false, false}, false, ""},
        {"escape closes", key(PickerModel::escape), true, ""},
    };
    // A new world for each case, since a choice writes to the pasteboard.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PickerWorld p;
        // The setup leaves "four" on the board, so without this a Return that pasted "four" would
        // look the same as one that did nothing. No time passes before the key, so the model still
        // lists the four clips and row numbers count from "four".
        p.board->copy({pb::textItem("untouched")}, "com.example.other");
        EXPECT_EQ(p.press(c.key), c.consumed);
        p.rt.advance(runtime::seconds(1));
        EXPECT_EQ(p.onBoard(), c.pasted.empty() ? "untouched" : c.pasted);
    }
    PickerWorld p;
    p.press(key(PickerModel::escape));
    EXPECT_TRUE(p.closed);
}

TEST(PickerModel, CommandDeleteAndCommandP) {
    PickerWorld p;
    // Selects "three", the second of four rows. Once it is deleted, "two" holds that second place.
    p.press(key(PickerModel::downArrow));
    EXPECT_TRUE(p.press(key(PickerModel::deleteKey, true)));
    EXPECT_EQ(p.previews(), (std::vector<std::string>{"four", "two", "one"}));
    EXPECT_EQ(p.selectedPreview(), "two") << "the clip that moved into its place";
    EXPECT_EQ(p.controller->itemCount(), 3) << "the pages' count follows the store";
    // Moves to "one", the last row. Deleting it leaves no row at that position, so the selection
    // steps back to "two".
    p.press(key(PickerModel::downArrow));
    p.press(key(PickerModel::deleteKey, true));
    EXPECT_EQ(p.selectedPreview(), "two") << "on the last row: the new last row";

    // Pinning keeps the clip selected wherever it now lists; pressing again unpins.
    EXPECT_TRUE(p.press(command("p")));
    // A pinned clip lists ahead of newer unpinned ones, so "two" moves above "four".
    EXPECT_EQ(p.previews(), (std::vector<std::string>{"two", "four"}));
    EXPECT_EQ(p.selectedPreview(), "two");
    EXPECT_TRUE(p.model->selectedItem()->pinned);
    p.press(command("p"));
    EXPECT_FALSE(p.model->selectedItem()->pinned);

    // Two clips are left, and a delete leaves the selection on a remaining row, so two presses
    // empty the list without an arrow key between them.
    p.press(key(PickerModel::deleteKey, true));
    p.press(key(PickerModel::deleteKey, true));
    EXPECT_TRUE(p.previews().empty());
    EXPECT_EQ(p.controller->itemCount(), 0);
    EXPECT_FALSE(p.model->selected());
    EXPECT_TRUE(p.press(key(PickerModel::returnKey))) << "consumed with nothing selected";
    EXPECT_TRUE(p.press(key(PickerModel::deleteKey, true)));
    EXPECT_FALSE(p.press(command("p"))) << "command-P with nothing selected is not consumed";
}

TEST(PickerModel, TheNewestListingWins) {
    PickerWorld p;
    // Three searches typed before any listing came back: only the last one is shown.
    p.model->setQuery("o");
    p.model->setQuery("on");
    p.model->setQuery("one");
    // Read before the runtime runs, so none of the three listings has landed. "on" and "one" both
    // match just the clip "one", so the rows alone could not show which listing was used; a rise
    // of exactly one shows that the overtaken ones were never published.
    std::uint64_t before = p.model->listingsPublished();
    p.rt.runUntilIdle();
    EXPECT_EQ(p.previews(), (std::vector<std::string>{"one"}));
    EXPECT_EQ(p.model->listingsPublished(), before + 1);
}

// Typing and pressing Return (or Command-digits) before the search's listing comes back: the
// store's queue has not run yet (virtual time stands still), so the list shown is the old one,
// whose first row is the newest clip, maybe a password. The key waits for the new list and
// acts on it.
TEST(PickerModel, ChoiceKeysWaitForTheOutstandingListing) {
    struct Case {
        const char* name;
        std::string query;
        PickerKey key;
        std::string pasted; // "" = nothing written
    };
    // For "t" the new list is three, two, so command-2 must give "two"; the old list's second row
    // was "three", which would betray a choice made too early.
    const Case cases[] = {
        {"return", "one", key(PickerModel::returnKey), "one"},
        {"keypad enter", "two", key(PickerModel::keypadEnter), "two"},
        {"command-2 of the new list", "t", command("2"), "two"},
        {"command-3 with two listed: nothing", "t", command("3"), ""},
        {"no match: nothing", "zebra", key(PickerModel::returnKey), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PickerWorld p;
        p.board->copy({pb::textItem("untouched")}, "com.example.other");
        const auto count = p.board->changeCount();
        ASSERT_EQ(p.selectedPreview(), "four") << "the old list's first clip";

        p.model->setQuery(c.query);
        // If no listing were outstanding the key would act at once, and the checks below would say
        // nothing about holding it.
        ASSERT_TRUE(p.model->listingOutstanding());
        // Calls handle() and not press(), which would drain the queue and let the listing land.
        // Even command-3 and the search without matches are consumed, because the row count is not
        // known yet.
        EXPECT_TRUE(p.model->handle(c.key)) << "held, so consumed";
        EXPECT_EQ(p.board->changeCount(), count) << "nothing chosen from the old list";
        p.rt.advance(runtime::seconds(1));
        EXPECT_FALSE(p.model->listingOutstanding());
        EXPECT_EQ(p.onBoard(), c.pasted.empty() ? "untouched" : c.pasted);
    }

    // Keys with nothing outstanding act at once, as before; a later choice key replaces a held one.
    PickerWorld p;
    p.model->setQuery("t");
    // Return alone would paste "three", the first match; command-2 takes over the wait and pastes
    // "two".
    p.model->handle(key(PickerModel::returnKey));
    p.model->handle(command("2"));
    p.rt.advance(runtime::seconds(1));
    EXPECT_EQ(p.onBoard(), "two");
}

TEST(PickerModel, TheFirstListingIsAwaitedForABoundedTime) {
    {
        PickerWorld p;
        // The world's own model has already listed, so a second one over the same controller is
        // needed to see the first listing arrive.
        auto fresh = PickerModel::make(p.controller);
        EXPECT_FALSE(fresh->hasListed());
        int shown = 0;
        fresh->reload();
        fresh->whenFirstListed(PickerModel::firstListingBound, [&] { ++shown; });
        EXPECT_EQ(shown, 0) << "not before the list is there";
        p.rt.runUntilIdle();
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(fresh->hasListed());
        // A second is well past the bound, so a timeout still armed after the listing would raise
        // the count to 2.
        p.rt.advance(runtime::seconds(1));
        EXPECT_EQ(shown, 1) << "once";
        fresh->whenFirstListed(PickerModel::firstListingBound, [&] { ++shown; });
        EXPECT_EQ(shown, 2) << "already listed: at once";
    }
    // A listing that never lands (the history closed meanwhile): shown after the bound anyway.
    PickerWorld p;
    auto fresh = PickerModel::make(p.controller);
    int shown = 0;
    fresh->reload();
    fresh->whenFirstListed(PickerModel::firstListingBound, [&] { ++shown; });
    // Closing the history before the runtime runs means the listing asked for above never arrives.
    p.controller->setActive(false);
    // No call after 0.2 seconds and one after 0.3 puts the bound between the two.
    p.rt.advance(runtime::seconds(0.2));
    EXPECT_EQ(shown, 0);
    p.rt.advance(runtime::seconds(0.1));
    EXPECT_EQ(shown, 1);
    // Running out of time does not count as having listed.
    EXPECT_FALSE(fresh->hasListed());
}
