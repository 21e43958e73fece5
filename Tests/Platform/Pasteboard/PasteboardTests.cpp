/*
 * Exercises a simulated pasteboard: its change count, the items and types it holds, file URLs,
 * named pasteboards and the rules for reading what another app copied. The name given when a
 * pasteboard is made is this app's identity; copy takes the writer's name, while clearing makes
 * this app the writer. With a privacy database attached, reads of foreign content consult the
 * grant stored there and may raise a prompt, and without one the pasteboard's own setting decides.
 * The general pasteboard and the table of named ones are shared by the whole process, so tests
 * that touch them put them back.
 */
#include "Platform/Pasteboard/Pasteboard.h"

#include <gtest/gtest.h>

using namespace platform::pasteboard;

TEST(Pasteboard, ChangeCountMovesOncePerOwnerChange) {
    auto pb = SimulatedPasteboard::make("gg.varn.quendal");
    EXPECT_EQ(pb->changeCount(), 0);
    // A copy by another app replaces the contents and returns the new count in one step, here 0 to
    // 1.
    EXPECT_EQ(pb->copy({textItem("one")}, "com.apple.TextEdit"), 1);
    EXPECT_EQ(pb->writerBundle(), "com.apple.TextEdit");

    // Our own write: clearing takes the pasteboard over; the representations written after
    // it do not move the count again.
    EXPECT_EQ(pb->clearContents(), 2);
    EXPECT_TRUE(pb->types().empty());
    pb->setString("two");
    pb->setData("{\\rtf1 two}", kTypeRTF);
    EXPECT_EQ(pb->changeCount(), 2);
    EXPECT_EQ(pb->writerBundle(), "gg.varn.quendal");
    // The string and the RTF data are two representations of one item, since both were written
    // after the same clear.
    ASSERT_EQ(pb->items().size(), 1u);
    EXPECT_EQ(pb->string(), "two");
    EXPECT_EQ(pb->data(kTypeRTF), "{\\rtf1 two}");
    EXPECT_EQ(pb->data(kTypeHTML), std::nullopt);
}

TEST(Pasteboard, TypesAreEveryItemsTypesOnceInOrder) {
    auto pb = SimulatedPasteboard::make();
    auto items = fileItems({"/Users/a/Report.pdf", "/Users/a/img.png"}, "Report.pdf\nimg.png");
    items[1].marked(kTransientType);
    pb->copy(items, "com.apple.finder");
    // The file URL type is in both items but is listed once, at its first position. The mark set
    // on the second item comes last.
    EXPECT_EQ(pb->types(), (std::vector<std::string>{std::string(kTypeFileURL), std::string(kTypeString),
                                                     std::string(kTransientType)}));
    EXPECT_EQ(pb->string(), "Report.pdf\nimg.png");
    EXPECT_EQ(pb->readFileURLs(), (std::vector<std::string>{"/Users/a/Report.pdf", "/Users/a/img.png"}));
}

TEST(Pasteboard, FileURLsRoundTripAndOtherSchemesAreLeftOut) {
    // These characters would break an unescaped URL: a space, a percent sign, non-ASCII letters,
    // and # and ?, which would begin a fragment or a query. The bare root checks that its only
    // slash is kept.
    const std::vector<std::string> paths{"/Users/a/My File 100%.txt", "/tmp/Ünïcode/naïve#1?.md", "/"};
    for (const auto& p : paths) {
        std::string url = fileURL(p);
        EXPECT_TRUE(url.starts_with("file:///")) << url;
        EXPECT_EQ(url.find(' '), std::string::npos);
        EXPECT_EQ(pathOfFileURL(url), p) << url;
    }
    EXPECT_EQ(pathOfFileURL("file://localhost/etc/hosts"), "/etc/hosts");
    // The trailing slash of a folder URL is dropped, so a folder has the same path with or without
    // it.
    EXPECT_EQ(pathOfFileURL("file:///Users/a/Folder/"), "/Users/a/Folder");
    EXPECT_EQ(pathOfFileURL("https://example.org/a"), std::nullopt);
    // A host other than localhost names a file on another machine, which has no local path.
    EXPECT_EQ(pathOfFileURL("file://server/share/a"), std::nullopt);
    // An escape needs two hex digits, and an encoded NUL would cut the path short in C calls, so
    // both URLs are refused whole.
    EXPECT_EQ(pathOfFileURL("file:///a%2"), std::nullopt);
    EXPECT_EQ(pathOfFileURL("file:///a%00b"), std::nullopt);

    auto pb = SimulatedPasteboard::make();
    std::vector<PasteboardItem> items(2);
    items[0].set(kTypeFileURL, "https://example.org/page");
    items[1].set(kTypeFileURL, fileURL("/Users/a/x.txt"));
    pb->copy(items);
    // The web address in the first item is passed over, and the file in the second is still
    // returned.
    EXPECT_EQ(pb->readFileURLs(), std::vector<std::string>{"/Users/a/x.txt"});

    pb->clearContents();
    pb->writeFileURLs(paths);
    EXPECT_EQ(pb->readFileURLs(), paths);
    // Each path becomes an item of its own, in the order given.
    EXPECT_EQ(pb->items().size(), paths.size());
}

TEST(Pasteboard, StringReadsTheFirstItemHoldingIt) {
    auto pb = SimulatedPasteboard::make();
    std::vector<PasteboardItem> items{imageItem("png-bytes"), textItem("caption"), textItem("second")};
    pb->copy(items);
    // The image item has no string, so the search goes on to the second item and stops there; the
    // third is not reached.
    EXPECT_EQ(pb->string(), "caption");
    EXPECT_EQ(pb->data(kTypePNG), "png-bytes");
}

TEST(Pasteboard, ProcessPasteboardCanBeReplaced) {
    auto mine = SimulatedPasteboard::make();
    auto previous = installGeneralPasteboard(mine);
    EXPECT_EQ(generalPasteboard(), mine);
    // Installing null does not leave the process without a pasteboard: a non-null one other than
    // the replaced one answers afterwards.
    installGeneralPasteboard(nullptr);
    EXPECT_NE(generalPasteboard(), mine);
    EXPECT_NE(generalPasteboard(), nullptr);
    // The general pasteboard is process-wide, so the earlier one is put back for the tests that
    // follow.
    installGeneralPasteboard(previous);
}

// Named pasteboards stand apart from the general one and go when released globally.
TEST(NamedPasteboards, UniqueNamesKeptUntilReleased) {
    using namespace platform::pasteboard;
    auto general = SimulatedPasteboard::make();
    general->copy({PasteboardItem{{{"public.utf8-plain-text", "mine"}}}});
    // The registry outlives a single test, so the counts are compared with this starting value and
    // not with 0.
    const std::size_t before = namedPasteboardCount();
    auto a = pasteboardWithUniqueName();
    auto b = pasteboardWithUniqueName();
    EXPECT_NE(a.name, b.name);
    EXPECT_EQ(namedPasteboardCount(), before + 2);
    a.pasteboard->clearContents();
    EXPECT_TRUE(a.pasteboard->setData("Norvane", "public.utf8-plain-text"));
    EXPECT_EQ(pasteboardNamed(a.name)->data("public.utf8-plain-text"), "Norvane");
    EXPECT_EQ(b.pasteboard->data("public.utf8-plain-text"), std::nullopt);
    EXPECT_EQ(general->data("public.utf8-plain-text"), "mine");
    releaseGlobally(a.name);
    releaseGlobally(b.name);
    // Looking up a released name gives null and does not create a new pasteboard under it.
    EXPECT_EQ(pasteboardNamed(a.name), nullptr);
    EXPECT_EQ(namedPasteboardCount(), before);
}

// With a privacy database the access behaviour is the database's, numbers past the four
// known ones included.
TEST(NamedPasteboards, AccessBehaviourFromThePrivacyDatabase) {
    using namespace platform::pasteboard;
    auto pb = SimulatedPasteboard::make();
    auto db = platform::permissions::SimulatedPermissions::make();
    EXPECT_EQ(pb->accessBehavior(), AccessBehavior::alwaysAllow);
    pb->usePrivacyDatabase(db);
    // Attaching the database replaces the pasteboard's own alwaysAllow with the stored value,
    // which is the default while nothing has been decided.
    EXPECT_EQ(pb->accessBehavior(), AccessBehavior::defaultBehavior);
    db->setPasteboardAccessBehavior(4);
    // Compared as a number because 4 lies past the known enumerators; it must pass through
    // unchanged.
    EXPECT_EQ(static_cast<int>(pb->accessBehavior()), 4);
    pb->setAccessBehavior(AccessBehavior::alwaysDeny);
    // With a database attached the setter writes through to it, so the pasteboard grant changes as
    // well.
    EXPECT_EQ(db->state(platform::permissions::Grant::pasteboard), platform::permissions::GrantState::denied);
}

// Another app's copy is read only while the user's choice lets this app read it: asked once
// while the choice is to be asked, nothing at all (items, data, file URLs) while it is deny or
// after the prompt was refused or left unanswered. This app's own copies always read.
TEST(NamedPasteboards, AnotherAppsCopyReadsOnlyWhileTheChoiceAllowsIt) {
    using platform::permissions::Grant;
    using platform::permissions::GrantState;
    struct Case {
        const char* what;
        std::optional<int> behavior; // none: never decided
        GrantState answer;           // what the prompt is answered
        const char* writer;
        bool reads;
        std::size_t prompts;
        GrantState after;
    };
    // The behaviour numbers are 1 to ask, 2 to allow, 3 to deny and 4 for an unknown later value.
    // A foreign copy with the unknown value is still read, without a prompt, and the grant stays
    // undecided.
    for (const Case& c : std::vector<Case>{
             {"undecided, another app's copy: asked, Allow given", std::nullopt, GrantState::granted,
              "com.apple.TextEdit", true, 1, GrantState::granted},
             {"undecided, the prompt refused", std::nullopt, GrantState::denied, "com.apple.TextEdit", false, 1,
              GrantState::denied},
             {"undecided, the prompt left unanswered", std::nullopt, GrantState::notDetermined, "com.apple.TextEdit",
              false, 1, GrantState::notDetermined},
             {"ask each time: asked", 1, GrantState::granted, "com.apple.TextEdit", true, 1, GrantState::granted},
             {"always allow: not asked", 2, GrantState::granted, "com.apple.TextEdit", true, 0, GrantState::granted},
             {"always deny: not asked, nothing read", 3, GrantState::granted, "com.apple.TextEdit", false, 0,
              GrantState::denied},
             {"a value the system may add later: read as before", 4, GrantState::granted, "com.apple.TextEdit", true, 0,
              GrantState::notDetermined},
             {"its own copy: not asked", std::nullopt, GrantState::denied, "gg.varn.quendal", true, 0,
              GrantState::notDetermined},
             {"its own copy while denied", 3, GrantState::denied, "gg.varn.quendal", true, 0, GrantState::denied},
         }) {
        SCOPED_TRACE(c.what);
        auto db = platform::permissions::SimulatedPermissions::make();
        db->setPromptAnswer(Grant::pasteboard, c.answer);
        // Leaving the behaviour unset keeps the database undecided, which is a case of its own and
        // differs from setting 1.
        if (c.behavior) db->setPasteboardAccessBehavior(*c.behavior);
        auto pb = SimulatedPasteboard::make("gg.varn.quendal");
        pb->usePrivacyDatabase(db);
        auto items = fileItems({"/Users/a/Report.pdf"}, "Report.pdf");
        items.front().set(kTypePNG, "png bytes");
        // The item has the same writer name as the pasteboard in the own-copy rows, and that match
        // is what lets it be read without asking.
        pb->copy(items, std::string(c.writer));
        if (c.reads) {
            EXPECT_EQ(pb->string(), "Report.pdf");
            EXPECT_EQ(pb->data(kTypePNG), "png bytes");
            EXPECT_EQ(pb->items(), items);
            EXPECT_EQ(pb->readFileURLs(), std::vector<std::string>{"/Users/a/Report.pdf"});
        } else {
            EXPECT_EQ(pb->string(), std::nullopt);
            EXPECT_EQ(pb->data(kTypePNG), std::nullopt);
            EXPECT_TRUE(pb->items().empty());
            EXPECT_TRUE(pb->readFileURLs().empty());
        }
        // The four reads above share one prompt once it is answered, because the answer is stored
        // as the grant. An unanswered prompt stores nothing, so string, data, items and file URLs
        // each ask again, giving 4.
        const bool unanswered = c.answer == GrantState::notDetermined && c.prompts > 0;
        EXPECT_EQ(db->promptCount(Grant::pasteboard), unanswered ? 4u : c.prompts)
            << "asked once, not on every read, unless the prompt went unanswered";
        EXPECT_EQ(db->state(Grant::pasteboard), c.after);
        // The types stay visible: the system tells them without asking.
        EXPECT_EQ(pb->types().size(), 3u);
    }
}

// A grant taken back in System Settings stops the reads at once; given again, they read.
TEST(NamedPasteboards, ARevokedGrantReadsNothingUntilGivenAgain) {
    using platform::permissions::Grant;
    using platform::permissions::GrantState;
    auto db = platform::permissions::SimulatedPermissions::make();
    db->set(Grant::pasteboard, GrantState::granted);
    auto pb = SimulatedPasteboard::make("gg.varn.quendal");
    pb->usePrivacyDatabase(db);
    pb->copy({textItem("first")}, "com.apple.TextEdit");
    EXPECT_EQ(pb->string(), "first");
    db->set(Grant::pasteboard, GrantState::denied);
    // The same content was readable a moment ago, so the grant has to be looked up on each read
    // and not remembered from the first one.
    EXPECT_EQ(pb->string(), std::nullopt);
    // Clearing makes this app the writer, which is why the next string reads even though the grant
    // is denied.
    pb->clearContents();
    pb->setString("ours");
    EXPECT_EQ(pb->string(), "ours") << "this app's own copy still reads";
    pb->copy({textItem("second")}, "com.apple.TextEdit");
    EXPECT_EQ(pb->string(), std::nullopt);
    db->set(Grant::pasteboard, GrantState::granted);
    // The text was copied while access was denied. It was kept and merely withheld, so the new
    // grant reveals it without another copy.
    EXPECT_EQ(pb->string(), "second");

    // Without a database, the choice set on the pasteboard itself decides.
    auto plain = SimulatedPasteboard::make("gg.varn.quendal");
    plain->copy({textItem("x")}, "com.apple.TextEdit");
    plain->setAccessBehavior(AccessBehavior::alwaysDeny);
    EXPECT_EQ(plain->string(), std::nullopt);
    plain->setAccessBehavior(AccessBehavior::alwaysAllow);
    EXPECT_EQ(plain->string(), "x");
}
