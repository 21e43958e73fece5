/*
 * Checks what Paster puts on a pasteboard for each kind of clip, and when it posts the paste
 * keystroke. The write tests hand a payload and an images folder to Paster::write and inspect the
 * simulated board afterwards; the last argument asks for plain text. Writing and pasting are
 * separate steps: postPaste touches only the permissions and the event poster, so its test needs
 * no board.
 */
#include "ClipboardCore/Paster.h"
#include "Platform/Events/EventPoster.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace clipboardcore;
namespace pb = platform::pasteboard;
namespace ev = platform::events;
namespace perm = platform::permissions;

namespace {
ClipPayload textPayload() {
    ClipPayload p;
    p.kind = ClipKind::text;
    p.text = "Bold words";
    p.rtf = "{\\rtf1 \\b Bold words}";
    p.html = "<b>Bold words</b>";
    return p;
}
// One name has a space in it, so the path must survive the trip into a file URL and back.
ClipPayload filesPayload() {
    ClipPayload p;
    p.kind = ClipKind::files;
    p.files = {"/Users/a/Report.pdf", "/Users/a/My img.png"};
    return p;
}
std::vector<std::string> typesOf(const pb::Pasteboard& board) { return board.types(); }
} // namespace

TEST(Paster, TextRichOrPlain) {
    auto board = pb::SimulatedPasteboard::make();
    // Two old items are put there first, so that types left over from them would show in the list
    // after the write.
    board->copy({pb::textItem("old"), pb::imageItem("old image")}, "com.apple.Preview");
    testsupport::TempFolder dir;

    std::int64_t count = Paster::write(*board, textPayload(), dir.path, false);
    EXPECT_EQ(count, board->changeCount());
    // The copy above was change 1 and the whole write is change 2, although it puts three types on
    // the board. A caller can hand this one number on to have the write recognised as its own.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(typesOf(*board), (std::vector<std::string>{"public.utf8-plain-text", "public.rtf", "public.html"}));
    EXPECT_EQ(board->data(pb::kTypeRTF), textPayload().rtf);

    EXPECT_EQ(Paster::write(*board, textPayload(), dir.path, true), 3);
    EXPECT_EQ(typesOf(*board), std::vector<std::string>{"public.utf8-plain-text"});
    EXPECT_EQ(board->string(), "Bold words");

    ClipPayload empty;
    Paster::write(*board, empty, dir.path, false);
    // A payload without text still puts an empty string on the board, which differs from the
    // nullopt of a board holding no text.
    EXPECT_EQ(board->string(), "");
}

TEST(Paster, FilesAsURLsOrAsLinesOfText) {
    auto board = pb::SimulatedPasteboard::make();
    testsupport::TempFolder dir;
    Paster::write(*board, filesPayload(), dir.path, false);
    EXPECT_EQ(board->readFileURLs(), filesPayload().files);
    // File URLs go on alone, without a text version beside them.
    EXPECT_EQ(board->string(), std::nullopt);

    Paster::write(*board, filesPayload(), dir.path, true);
    EXPECT_TRUE(board->readFileURLs().empty());
    // In plain form the paths are joined with a newline between them and none at the end.
    EXPECT_EQ(board->string(), "/Users/a/Report.pdf\n/Users/a/My img.png");
}

TEST(Paster, ImagesComeBackAsPNGAndTIFF) {
    auto board = pb::SimulatedPasteboard::make();
    testsupport::TempFolder dir;
    // Five by three pixels of four bytes make the 60 bytes.
    pb::Bitmap bitmap{5, 3, std::vector<std::uint8_t>(60, 77)};
    const std::string png = *pb::encodePNG(bitmap);
    testsupport::writeFile(dir / "abc.png", png);
    ClipPayload p;
    p.kind = ClipKind::image;
    p.imageFile = "abc.png";
    Paster::write(*board, p, dir.path, false);
    // The PNG is the file's own bytes, not a new encoding; only the TIFF is made from it, and that
    // is compared by its pixels.
    EXPECT_EQ(board->data(pb::kTypePNG), png);
    ASSERT_TRUE(board->data(pb::kTypeTIFF));
    EXPECT_EQ(pb::decodeTIFF(*board->data(pb::kTypeTIFF)), bitmap);

    // A PNG file that does not decode still goes on as PNG, without a TIFF.
    testsupport::writeFile(dir / "broken.png", "not really a png");
    p.imageFile = "broken.png";
    Paster::write(*board, p, dir.path, false);
    EXPECT_EQ(typesOf(*board), std::vector<std::string>{"public.png"});

    // A removed file leaves the pasteboard cleared; the change count still moves on.
    p.imageFile = "gone.png";
    const std::int64_t before = board->changeCount();
    EXPECT_EQ(Paster::write(*board, p, dir.path, false), before + 1);
    EXPECT_TRUE(board->types().empty());
}

TEST(Paster, ImageNamesAreResolvedOnlyInsideTheImagesFolder) {
    auto board = pb::SimulatedPasteboard::make();
    testsupport::TempFolder dir;
    std::filesystem::create_directory(dir / "images");
    testsupport::writeFile(dir / "secret.png", "outside the images folder");
    // The link itself lies inside the images folder, but the file it leads to does not, so
    // checking the name alone would let it through.
    std::filesystem::create_symlink(dir / "secret.png", dir / "images" / "link.png");
    // The names climb out with two dots, give a full path, follow the link, are empty, or name the
    // parent folder itself. Each must leave the board empty.
    for (const std::string& name :
         std::vector<std::string>{"../secret.png", (dir / "secret.png").string(), "link.png", "", ".."}) {
        ClipPayload p;
        p.kind = ClipKind::image;
        p.imageFile = name;
        Paster::write(*board, p, dir / "images", false);
        EXPECT_TRUE(board->types().empty()) << name;
    }
}

TEST(Paster, PastesOnlyWithTheAccessibilityGrant) {
    auto permissions = perm::SimulatedPermissions::make();
    auto poster = ev::SimulatedEventPoster::make();

    // No grant has been set yet, and that is refused just like the explicit denial below. The clip
    // counts as copied, with a hint to show the user.
    auto refused = Paster::postPaste(*permissions, *poster);
    EXPECT_EQ(refused, Paster::Result::copiedOnly("Grant Accessibility to paste automatically"));
    permissions->set(perm::Grant::accessibility, perm::GrantState::denied);
    EXPECT_EQ(Paster::postPaste(*permissions, *poster).kind, Paster::Result::Kind::copiedOnly);
    EXPECT_TRUE(poster->posted().empty());

    permissions->set(perm::Grant::accessibility, perm::GrantState::granted);
    EXPECT_EQ(Paster::postPaste(*permissions, *poster), Paster::Result::pasted());
    const ev::InputEvent down{ev::EventType::keyDown, 9, ev::kEventFlagMaskCommand,
                              ev::EventSourceStateID::combinedSessionState, 0};
    // The release carries the same key and the same Command flag as the press.
    ev::InputEvent up = down;
    up.type = ev::EventType::keyUp;
    EXPECT_EQ(poster->posted(), (std::vector<ev::SimulatedEventPoster::Posted>{{ev::EventTapLocation::hid, down},
                                                                               {ev::EventTapLocation::hid, up}}));

    // An event that cannot be created is skipped; the paste still counts as posted.
    poster->clearPosted();
    // The first event created is the key press, so only the release is left to be posted.
    poster->failNextCreations(1);
    EXPECT_EQ(Paster::postPaste(*permissions, *poster), Paster::Result::pasted());
    EXPECT_EQ(poster->posted(), (std::vector<ev::SimulatedEventPoster::Posted>{{ev::EventTapLocation::hid, up}}));
}
