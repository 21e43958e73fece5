/*
 * Builds small zip archives, damages or edits some of them byte by byte, and checks what
 * extractZip and the command-line tool make of them. The usual path is writeZip, then an optional
 * patch of the finished bytes, then extraction into a folder that does not exist yet, so its
 * absence afterwards proves that nothing was written. Refusals are told apart by words in the
 * error text. The patch helpers keep the archive's length unchanged, because the zip records point
 * at one another by offset.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "Platform/Archive/ZipExtraction.h"

using platform::archive::extractZip;
using platform::archive::ZipLimits;
namespace fs = std::filesystem;

// POSIX leaves the declaration of environ to the program; runDitto hands it on so that the child
// runs in the test's own environment.
extern char** environ;

namespace {

struct ZipItem {
    std::string path;
    mode_t type = AE_IFREG;
    std::string data; // a file's bytes
    std::string link; // a link's target
    mode_t perm = 0644;
};

ZipItem fileItem(std::string path, std::string data, mode_t perm = 0644) {
    ZipItem i;
    i.path = std::move(path);
    i.data = std::move(data);
    i.perm = perm;
    return i;
}
ZipItem folderItem(std::string path) {
    ZipItem i;
    i.path = std::move(path);
    i.type = AE_IFDIR;
    i.perm = 0755;
    return i;
}
ZipItem linkItem(std::string path, std::string target) {
    ZipItem i;
    i.path = std::move(path);
    i.type = AE_IFLNK;
    i.link = std::move(target);
    i.perm = 0777;
    return i;
}
ZipItem specialItem(std::string path, mode_t type) {
    ZipItem i;
    i.path = std::move(path);
    i.type = type;
    return i;
}

// Only the fields that fit an item's type are used: data for files and link for symbolic links. A
// failed open ends just this helper and not the calling test, though the test is still marked as
// failed.
void writeZip(const fs::path& file, const std::vector<ZipItem>& items) {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    for (const auto& item : items) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.path.c_str());
        archive_entry_set_filetype(e, item.type);
        archive_entry_set_perm(e, item.perm);
        if (item.type == AE_IFLNK) archive_entry_set_symlink(e, item.link.c_str());
        if (item.type == AE_IFREG) archive_entry_set_size(e, static_cast<std::int64_t>(item.data.size()));
        if (item.type == AE_IFCHR) archive_entry_set_rdev(e, makedev(1, 3));
        // Type, mode, size and link target have to be set before the header is written, as the
        // data that follows belongs to that header. A file of no bytes gets a header alone.
        archive_write_header(a, e);
        if (item.type == AE_IFREG && !item.data.empty()) archive_write_data(a, item.data.data(), item.data.size());
        archive_entry_free(e);
    }
    // Closing writes the central directory and the end record, which the patch helpers search for,
    // so the archive must be closed before it is reopened.
    archive_write_close(a);
    archive_write_free(a);
}

std::string readZipBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Zip numbers are stored low byte first, so the loop runs from the last byte down and shifts each
// earlier one in below it: 50 4B 01 02 reads as 0x02014b50. At most four bytes fit the result, and
// the caller must keep the range inside the string.
std::uint32_t zipRead(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}
// The reverse of zipRead: it overwrites bytes in place, low byte first, so nothing after them
// shifts and the stored offsets keep pointing at the right records.
void zipWrite(std::string& b, std::size_t at, int bytes, std::uint32_t v) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Rewrites one entry's records, where a writer will not make what a hostile
// archive holds: its Unix mode (a device node) or an understated unpacked size.
void patchZipEntry(const fs::path& file, const std::string& name, std::optional<std::uint32_t> mode,
                   std::optional<std::uint32_t> size) {
    std::ifstream in(file, std::ios::binary);
    std::string b{std::istreambuf_iterator<char>(in), {}};
    in.close();
    // The end record comes last, so searching backwards skips any earlier bytes that happen to
    // match its signature. It gives the number of entries at offset 10 and the start of the
    // central directory at offset 16.
    const std::size_t end = b.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    std::size_t at = zipRead(b, end + 16, 4);
    const std::uint32_t count = zipRead(b, end + 10, 2);
    bool found = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(zipRead(b, at, 4), 0x02014b50u);
        // A central record has 46 fixed bytes followed by a name, an extra field and a comment of
        // varying length. All three lengths are needed to find the next record, and the signature
        // check above stops the walk if it ever lands wrong.
        const std::size_t nameLength = zipRead(b, at + 28, 2), extra = zipRead(b, at + 30, 2),
                          comment = zipRead(b, at + 32, 2);
        if (b.compare(at + 46, nameLength, name) == 0) {
            found = true;
            // The Unix mode sits in the upper half of the external attributes: a character device
            // with 0644 is 0x21A4 and is stored as 0x21A40000. The lower half becomes zero.
            if (mode) zipWrite(b, at + 38, 4, *mode << 16);
            if (size) {
                // The unpacked size is held twice, at offset 24 of the central record and at
                // offset 22 of the local header, whose position is read from offset 42. Both are
                // changed, or they would contradict each other; the packed size is left alone.
                zipWrite(b, at + 24, 4, *size);
                zipWrite(b, zipRead(b, at + 42, 4) + 22, 4, *size); // the local header's too
            }
        }
        at += 46 + nameLength + extra + comment;
    }
    ASSERT_TRUE(found) << name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << b;
}

// Every central directory record: its name and where it starts.
std::vector<std::pair<std::string, std::size_t>> zipCentralRecords(const std::string& b) {
    std::vector<std::pair<std::string, std::size_t>> out;
    const std::size_t end = b.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) return out;
    std::size_t at = zipRead(b, end + 16, 4);
    const std::uint32_t count = zipRead(b, end + 10, 2);
    // Unlike the patching walk, this one ends quietly when a record's fixed part would run past
    // the end, so a caller has to check how many records it got.
    for (std::uint32_t i = 0; i < count && at + 46 <= b.size(); ++i) {
        const std::size_t nameLength = zipRead(b, at + 28, 2), extra = zipRead(b, at + 30, 2),
                          comment = zipRead(b, at + 32, 2);
        out.emplace_back(b.substr(at + 46, nameLength), at);
        at += 46 + nameLength + extra + comment;
    }
    return out;
}

// Replaces every occurrence of `from` in the archive's bytes (its names, local and central)
// by `to`, of the same length: names a writer will not make (NUL and control bytes).
void patchZipBytes(const fs::path& file, const std::string& from, const std::string& to) {
    // Lengths must match because names are stored with their length and other records are found by
    // offset; one byte more or less would break the archive in ways the test did not intend.
    ASSERT_EQ(from.size(), to.size());
    std::string b = readZipBytes(file);
    std::size_t found = 0;
    // The search goes on after the replacement, so new text that contains the old is not replaced
    // again. File contents are searched too, so a placeholder has to be a string that occurs in
    // the names alone.
    for (std::size_t at = b.find(from); at != std::string::npos; at = b.find(from, at + to.size())) {
        b.replace(at, from.size(), to);
        ++found;
    }
    ASSERT_GT(found, 0u) << from;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << b;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the command-line tool and returns its exit code, or -1 if it could not be started or was
// ended by a signal. Tests that expect 1 therefore fail on a crash as well as on a success.
int runDitto(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = QUENDAL_DITTO;
    argv.push_back(program.data());
    // The argument array needs writable strings, so the arguments are copied. The copies are
    // complete before their pointers are taken and are not resized afterwards, which keeps the
    // pointers valid until the child has started.
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's error output is discarded, so the refusals these tests provoke do not clutter
    // the log; the exit code is what they check.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ZipExtractionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process number keeps test programs that run at the same time apart. Removing the
        // folder first clears anything left by an earlier run that ended before TearDown and had
        // the same number.
        root = fs::temp_directory_path() / ("quendal-zip-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        zip = root / "archive.zip";
        // The target folder is named but not created, because many tests take its absence after a
        // refusal as proof that nothing was written.
        out = root / "work";
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root, zip, out;
};

TEST_F(ZipExtractionTest, UnpacksFilesFoldersInwardLinksAndModesWithoutSpecialBits) {
    writeZip(zip, {folderItem("platform-tools/"), fileItem("platform-tools/adb", "#!/bin/sh\n", 04755),
                   folderItem("platform-tools/lib/"), fileItem("platform-tools/lib/data.txt", "data"),
                   linkItem("platform-tools/current", "lib/../lib")});
    std::string error;
    ASSERT_TRUE(extractZip(zip, out, {}, error)) << error;
    EXPECT_EQ(readText(out / "platform-tools/adb"), "#!/bin/sh\n");
    EXPECT_EQ(readText(out / "platform-tools/lib/data.txt"), "data");
    // The link keeps its target text exactly as archived, even though lib/../lib could be
    // shortened to lib.
    EXPECT_EQ(fs::read_symlink(out / "platform-tools/current"), "lib/../lib");
    struct stat st {};
    ASSERT_EQ(::stat((out / "platform-tools/adb").c_str(), &st), 0);
    // The mask 07777 includes the set-user-ID, set-group-ID and sticky bits as well as the
    // permissions, so the archived 04755 has to arrive as 0755; a mask of 0777 would hide a bit
    // that survived.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(ZipExtractionTest, AnArchiveWithAnyEntryLeadingOutIsRefusedWholeBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        ZipItem hostile;
    };
    // Each row leads out in its own way. In the climbing link a/../../b, the path goes down one
    // level, back to the top and then one above it, although it begins with an ordinary name.
    const std::vector<Case> cases = {
        {"dot-dot", fileItem("platform-tools/../../escaped", "x")},
        {"leading dot-dot", fileItem("../escaped", "x")},
        {"absolute", fileItem((fs::temp_directory_path() / "quendal-zip-escaped").string(), "x")},
        {"absolute link", linkItem("platform-tools/out", "/etc")},
        {"outward link", linkItem("platform-tools/out", "../../..")},
        {"link climbing above the top", linkItem("up", "a/../../b")},
        {"device node", specialItem("platform-tools/null", AE_IFCHR)},
    };
    // A zip writer makes no special files: they are written plain and their mode patched.
    const auto writeHostile = [this](const ZipItem& hostile) {
        // The offending entry always comes second. An extractor that checked entries while writing
        // them would already have unpacked adb by then, and the check for that file would catch
        // it.
        if (hostile.type != AE_IFCHR) return writeZip(zip, {fileItem("platform-tools/adb", "ok"), hostile});
        writeZip(zip, {fileItem("platform-tools/adb", "ok"), fileItem(hostile.path, "")});
        patchZipEntry(zip, hostile.path, S_IFCHR | 0644, std::nullopt);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        writeHostile(c.hostile);
        std::string error;
        EXPECT_FALSE(extractZip(zip, out, {}, error));
        EXPECT_NE(error.find("refused"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(out / "platform-tools/adb"));
        EXPECT_FALSE(fs::exists(root / "escaped"));
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "quendal-zip-escaped"));
    }
}

TEST_F(ZipExtractionTest, AWriteThroughALinkMadeByTheArchiveIsRefused) {
    fs::create_directories(root / "outside");
    // The link points inside the archive and would be acceptable alone; what is refused is the
    // file whose path passes through it. Had the link been followed, the file would have appeared
    // as inner/file.
    writeZip(zip, {folderItem("inner"), linkItem("hop", "inner"), fileItem("hop/file", "x")});
    std::string error;
    EXPECT_FALSE(extractZip(zip, out, {}, error));
    EXPECT_FALSE(fs::exists(out / "inner/file"));
}

TEST_F(ZipExtractionTest, TheUnpackedSizeIsCappedEvenWhenTheArchiveUnderstatesIt) {
    writeZip(zip, {fileItem("a", std::string(3000, 'a')), fileItem("b", std::string(3000, 'b'))});
    std::string error;
    EXPECT_FALSE(extractZip(zip, out, ZipLimits{5000, 100}, error));
    EXPECT_FALSE(fs::exists(out / "a")); // refused on the declared sizes, before writing
    // The two files hold 6,000 bytes together: a cap of 5,000 refuses them and a cap of exactly
    // 6,000 lets them through, so the limit is inclusive. The second limit counts entries, and two
    // do not fit in one.
    EXPECT_TRUE(extractZip(zip, out, ZipLimits{6000, 100}, error)) << error;
    EXPECT_FALSE(extractZip(zip, root / "few", ZipLimits{6000, 1}, error));

    // Headers that claim almost nothing: the bytes themselves are not kept past the cap.
    writeZip(zip, {fileItem("big", std::string(9000, 'z'))});
    patchZipEntry(zip, "big", std::nullopt, 1);
    EXPECT_FALSE(extractZip(zip, root / "lying", ZipLimits{5000, 100}, error));
    std::error_code ec;
    // Having no file is as good as a short one here. Existence is tested first because file_size
    // returns the largest possible number when it fails, which would look like an enormous file.
    EXPECT_TRUE(!fs::exists(root / "lying" / "big") || fs::file_size(root / "lying" / "big", ec) <= 5000u);
}

TEST_F(ZipExtractionTest, DittoExitsZeroWhenUnpackedAndOneOtherwise) {
    writeZip(zip, {fileItem("platform-tools/adb", "tool", 0755)});
    EXPECT_EQ(runDitto({"-x", "-k", zip.string(), out.string()}), 0);
    EXPECT_EQ(readText(out / "platform-tools/adb"), "tool");

    writeZip(zip, {fileItem("../escaped", "x")});
    EXPECT_EQ(runDitto({"-x", "-k", zip.string(), (root / "second").string()}), 1);
    EXPECT_FALSE(fs::exists(root / "escaped"));
    // An archive that cannot be opened and a mode other than unpacking both end in 1, the same
    // code as a refusal, so a caller of the tool cannot tell the three apart by the code.
    EXPECT_EQ(runDitto({"-x", "-k", (root / "missing.zip").string(), (root / "third").string()}), 1);
    EXPECT_EQ(runDitto({"-c", "-k", zip.string(), (root / "fourth").string()}), 1);
}

// A link's target is judged where it really leads: through the links the archive makes,
// whenever they are made, and a loop is refused too.
TEST_F(ZipExtractionTest, ALinkLeadingOutThroughOtherLinksIsRefusedBeforeAnythingIsWritten) {
    // The file lies beside the output folder, one level above the archive's top, so a link that
    // climbs one step too far would really reach it.
    std::ofstream(root / "secret.txt") << "outside";
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
    };
    // Joining the text is not enough. In d/a/../secret.txt, cancelling a against the dots leaves
    // d/secret.txt, which is inside; but d/a leads to the top, so the step up from there leaves
    // it. The row with the later link shows that links have to be gathered before any is judged.
    const std::vector<Case> cases = {
        {"through a link made earlier",
         {folderItem("d/"), linkItem("d/a", ".."), linkItem("e", "d/a/.."), linkItem("f", "d/a/../secret.txt")}},
        {"the climb alone", {folderItem("d/"), linkItem("d/a", ".."), linkItem("e", "d/a/..")}},
        {"through a link made later", {linkItem("a", "s/b/../secret.txt"), folderItem("s/"), linkItem("s/b", "..")}},
        {"a chain of links",
         {folderItem("s/"), linkItem("s/up", ".."), linkItem("s/hop", "up"), linkItem("g", "s/hop/../x")}},
        {"a loop", {linkItem("p", "q"), linkItem("q", "p")}},
        {"a file under a file", {fileItem("a", "x"), fileItem("a/b", "y")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        writeZip(zip, c.items);
        std::string error;
        EXPECT_FALSE(extractZip(zip, out, {}, error));
        EXPECT_NE(error.find("refused"), std::string::npos) << error;
        // Stricter than checking for one file: the output folder itself must not exist, so the
        // refusal has to come before the first folder is made.
        EXPECT_FALSE(fs::exists(out)) << "nothing is written";
        EXPECT_EQ(runDitto({"-x", "-k", zip.string(), out.string()}), 1);
        EXPECT_FALSE(fs::exists(out));
    }

    // Links through links that stay inside still unpack.
    writeZip(zip, {folderItem("d/"), fileItem("d/data", "inside"), linkItem("d/a", ".."), linkItem("g", "d/a/d/data")});
    // Here d/a leads to the top, so d/a/d/data is simply d/data, and reading g gives that file's
    // text. This guards against refusing links merely for passing through other links.
    std::string error;
    ASSERT_TRUE(extractZip(zip, out, {}, error)) << error;
    EXPECT_EQ(readText(out / "g"), "inside");
}

// An archive cut short anywhere, or with damaged bytes, is a clear error: the library may have
// no text for a fatal read error, and the tool must not stop on a signal.
TEST_F(ZipExtractionTest, AnArchiveCutShortOrDamagedIsAClearErrorNeverACrash) {
    std::string varied; // bytes that pack poorly, as a program's do
    // A fixed seed gives the same bytes on every run, so the cuts and the damage below hit the
    // same places. The unsigned multiplication wraps by definition, and the top byte is used
    // because the low bits of such a generator repeat quickly.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 40000; ++i) {
        seed = seed * 1103515245u + 12345u;
        varied += static_cast<char>(seed >> 24);
    }
    writeZip(zip,
             {folderItem("platform-tools/"), fileItem("platform-tools/adb", varied, 0755),
              fileItem("platform-tools/NOTICE.txt", std::string(5000, 'n')), linkItem("platform-tools/tool", "adb")});
    const std::string whole = readZipBytes(zip);
    // The cuts below subtract up to 60 from the size, and an unsigned difference would wrap on a
    // tiny archive, so the test stops here if the archive is unexpectedly small.
    ASSERT_GT(whole.size(), 200u);
    const fs::path cut = root / "cut.zip";
    // The cuts fall in the first header, in the data and around the end record, which takes 22
    // bytes without a comment: removing 22 drops it entirely, removing 21 leaves its first byte,
    // and removing 1 leaves it one byte short. A length of 0 covers the empty file.
    for (std::size_t at :
         {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{30}, std::size_t{100}, whole.size() / 3,
          whole.size() / 2, whole.size() - 60, whole.size() - 22, whole.size() - 21, whole.size() - 1}) {
        SCOPED_TRACE(at);
        std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, at);
        fs::remove_all(out);
        std::string error;
        EXPECT_FALSE(extractZip(cut, out, {}, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(runDitto({"-x", "-k", cut.string(), out.string()}), 1);
    }
    // The directory intact, the compressed bytes of the first file spoiled.
    std::string spoiled = whole;
    // Combining with a nonzero value changes each of the 200 bytes for certain. The range lies in
    // the packed data of adb, whose poorly packing bytes make it long enough, so the directory
    // still lists everything and the failure comes from reading the contents.
    for (std::size_t i = 2000; i < 2200; ++i) spoiled[i] = static_cast<char>(spoiled[i] ^ 0x5a);
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << spoiled;
    fs::remove_all(out);
    std::string error;
    EXPECT_FALSE(extractZip(cut, out, {}, error));
    EXPECT_NE(error.find("cannot read the archive"), std::string::npos) << error;
    EXPECT_EQ(runDitto({"-x", "-k", cut.string(), (root / "spoiled").string()}), 1);
}

// What the library would refuse or drop, each in its own way and order, is refused by a check
// of ours, whatever the library does.
TEST_F(ZipExtractionTest, NamesAndEntriesTheLibraryMightMisreadAreRefusedByOurOwnChecks) {
    // The patch runs on the finished archive and may be empty. The reason is a piece of the
    // expected message, so a row passes only if the check meant for it did the refusing, not just
    // any check.
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
        std::function<void(const fs::path&)> patch;
        const char* reason;
    };
    // These two helpers build patches that run later, after the table is complete. The name is
    // kept as a bare pointer, so it must be a string literal; the byte strings are copied because
    // they may hold a NUL.
    const auto mode = [](const char* name, std::uint32_t type) {
        return [name, type](const fs::path& f) { patchZipEntry(f, name, type | 0644, std::nullopt); };
    };
    const auto bytes = [](std::string from, std::string to) {
        return [from, to](const fs::path& f) { patchZipBytes(f, from, to); };
    };
    const std::vector<Case> cases = {
        {"a name given twice",
         {fileItem("platform-tools/adb", "one"), fileItem("platform-tools/adb", "two")},
         {},
         "twice"},
        {"the same name spelt twice",
         {fileItem("platform-tools/adb", "one"), fileItem("platform-tools//./adb", "two")},
         {},
         "twice"},
        {"a folder and a file of one name",
         {folderItem("platform-tools/x/"), fileItem("platform-tools/x", "")},
         {},
         "twice"},
        {"a NUL in a name",
         {fileItem("platform-tools/adb", "ok"), fileItem("platform-tools/adbQ", "evil")},
         bytes("adbQ", std::string("adb\0", 4)),
         "NUL"},
        {"a control byte in a name",
         {fileItem("platform-tools/aQb", "x")},
         bytes("aQb", "a\x01"
                      "b"),
         "control"},
        {"a backslash in a name", {fileItem("platform-tools\\..\\..\\escaped", "x")}, {}, "backslash"},
        {"a character device",
         {fileItem("platform-tools/adb", "ok"), fileItem("platform-tools/dev", "")},
         mode("platform-tools/dev", S_IFCHR),
         "not a file"},
        {"a block device", {fileItem("platform-tools/dev", "")}, mode("platform-tools/dev", S_IFBLK), "not a file"},
        {"a FIFO", {fileItem("platform-tools/fifo", "")}, mode("platform-tools/fifo", S_IFIFO), "not a file"},
        {"a socket", {fileItem("platform-tools/sock", "")}, mode("platform-tools/sock", S_IFSOCK), "not a file"},
        {"two entries sharing one local header",
         {fileItem("platform-tools/a", "first"), fileItem("platform-tools/b", "second")},
         [](const fs::path& f) {
             // The second central record is given the first one's name and local header offset, so
             // both describe the same data. The names are equally long, so they can be overwritten
             // in place. The entries now share a name as well, and the expected text shows that
             // the shared header is reported ahead of the duplicate.
             std::string b = readZipBytes(f);
             const auto records = zipCentralRecords(b);
             ASSERT_EQ(records.size(), 2u);
             const std::size_t first = records[0].second, second = records[1].second;
             b.replace(second + 46, records[0].first.size(), records[0].first);
             zipWrite(b, second + 42, 4, zipRead(b, first + 42, 4));
             std::ofstream(f, std::ios::binary | std::ios::trunc) << b;
         },
         "sharing one local header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        writeZip(zip, c.items);
        // A row without a patch holds an empty function, and calling that would throw.
        if (c.patch) c.patch(zip);
        std::string error;
        EXPECT_FALSE(extractZip(zip, out, {}, error));
        EXPECT_NE(error.find("refused"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(out)) << "nothing is written";
        EXPECT_FALSE(fs::exists(root / "escaped"));
    }
}

// A deep name would make a folder for each level, all outside the entry count and the cap: a
// name is held to the length and depth platform-tools needs, and every folder, listed or implied
// by a name, counts as an entry and for a block of the cap.
TEST_F(ZipExtractionTest, DeepNamesAndFoldersPastTheLimitsAreRefusedBeforeAnythingIsWritten) {
    // Builds a path of the given depth from one-letter folders: two levels and the leaf x give
    // a/a/x. Each level costs two characters, so 33 levels test the depth without coming near the
    // length limit.
    const auto deep = [](std::size_t levels, const std::string& leaf) {
        std::string name;
        for (std::size_t i = 0; i < levels; ++i) name += "a/";
        return name + leaf;
    };
    std::vector<ZipItem> manyFolders;
    // These are listed folders with no contents, so any size they count for comes from the folders
    // themselves. They must be refused on total size under the default limits.
    for (int i = 0; i < 30'000; ++i) manyFolders.push_back(folderItem("f" + std::to_string(i) + "/"));
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
        ZipLimits limits;
        const char* reason;
    };
    const ZipLimits small{20'000, 100}; // a cap of 20,000 bytes: five folders' worth
    const ZipLimits few{1u << 20, 10};  // ten entries
    // Folders count even when only a name implies them: a/b/c/d/e/f/g/h/i/j/file makes ten folders
    // and one file, eleven entries against a limit of ten. That row has a cap of 1 MiB, so the
    // number of entries is what stops it and not the size.
    const std::vector<Case> cases = {
        {"three names of 32,000 levels",
         {fileItem(deep(32'000, "x"), "x"), fileItem(deep(31'999, "y"), "y"), fileItem(deep(31'998, "z"), "z")},
         {},
         "longer than allowed"},
        {"a short name of 33 levels", {fileItem(deep(33, "x"), "x")}, {}, "deeper than allowed"},
        {"a long name of one level",
         {fileItem("platform-tools/" + std::string(1100, 'n'), "x")},
         {},
         "longer than allowed"},
        {"a link deeper than allowed",
         {linkItem("platform-tools/deep", deep(40, "x"))},
         {},
         "link target longer or deeper"},
        {"thirty thousand folders", manyFolders, {}, "larger unpacked"},
        {"six folders against a cap of five",
         {folderItem("a/"), folderItem("b/"), folderItem("c/"), folderItem("d/"), folderItem("e/"), folderItem("f/")},
         small,
         "larger unpacked"},
        {"a name implying six folders", {fileItem("a/b/c/d/e/f/file", "x")}, small, "larger unpacked"},
        {"a name implying ten folders", {fileItem("a/b/c/d/e/f/g/h/i/j/file", "x")}, few, "too many entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        writeZip(zip, c.items);
        std::string error;
        EXPECT_FALSE(extractZip(zip, out, c.limits, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error.substr(0, 300);
        // The names here run to 64,000 characters, so a message that quoted one in full would fail
        // this bound.
        EXPECT_LT(error.size(), 400u) << "a long name is shown cut";
        EXPECT_FALSE(fs::exists(out)) << "nothing is written";
    }

    // Within the limits the same shapes unpack: names as platform-tools has them, and as many
    // folders as the cap holds.
    fs::remove_all(out);
    // The accepted side of the limits: thirty levels where 33 are refused, and a name of 200
    // letters where 1,100 are refused. The link climbs one level out of platform-tools, which is
    // still inside the top, and then goes down all thirty, so reading it must give the deep file's
    // text.
    writeZip(zip, {fileItem(deep(30, "x"), "x"), fileItem("platform-tools/" + std::string(200, 'n'), "y"),
                   linkItem("platform-tools/lib", "../" + deep(30, "x"))});
    std::string error;
    ASSERT_TRUE(extractZip(zip, out, {}, error)) << error;
    EXPECT_EQ(readText(out / "platform-tools/lib"), "x");
    fs::remove_all(out);
    // Four folders count here, a, b, c and the implied c/d, plus 3,000 bytes of data. For this to
    // fit in 20,000 while six empty folders do not, a folder has to count for more than 3,333 and
    // at most 4,250 bytes.
    writeZip(zip, {folderItem("a/"), folderItem("b/"), fileItem("c/d/file", std::string(3000, 'x'))});
    EXPECT_TRUE(extractZip(zip, out, small, error)) << error;
}

// A refused name may hold any byte: what is shown and logged has each character that draws
// nothing or reorders the text around it (control, bidirectional, invisible) written as its code
// point and each byte that is not UTF-8 as that byte, and keeps the rest of the name as it is.
// Each name leads out of the top, so those its bytes do not refuse are refused for that.
TEST_F(ZipExtractionTest, ARefusalShowsAHostileNamesCharactersEscaped) {
    // The placeholder is written by the archive library and then swapped for the real bytes, so
    // the two must be equally long in bytes, not in characters: U+202E takes three bytes in UTF-8
    // and therefore stands in for QQQ.
    struct Case {
        const char* what;
        std::string placeholder, bytes, shown;
    };
    const Case cases[] = {
        {"a NUL", "adbQ", std::string("adb\0", 4), "adb\\u{0}"},
        {"a terminal's escape", "QWWWz", "\x1b[2Jz", "\\u{1B}[2Jz"},
        {"a bell and a delete", "aQQb",
         "a\x07\x7f"
         "b",
         "a\\u{7}\\u{7F}b"},
        {"a byte that is not UTF-8", "caf\xc3\xa9QQ", "caf\xc3\xa9\xff\x01", "caf\xc3\xa9\\xFF\\u{1}"},
        {"a right-to-left override", "QQQexe.txt", "\u202Eexe.txt", "\\u{202E}exe.txt"},
        {"an isolate and a mark", "QQQaQQQ", "\u2067a\u200F", "\\u{2067}a\\u{200F}"},
        {"a zero-width space and a byte-order mark", "adQQQbQQQ", "ad\u200Bb\uFEFF", "ad\\u{200B}b\\u{FEFF}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        writeZip(zip, {fileItem("platform-tools/" + c.placeholder + "/../../x", "x")});
        patchZipBytes(zip, c.placeholder, c.bytes);
        std::string error;
        EXPECT_FALSE(extractZip(zip, out, {}, error));
        EXPECT_NE(error.find("platform-tools/" + c.shown), std::string::npos) << error;
        // Finding the escaped form is not enough, since a message could hold both; this makes sure
        // that the original bytes do not appear as well.
        EXPECT_EQ(error.find(c.bytes), std::string::npos) << "none of it raw: " << error;
        EXPECT_TRUE(std::none_of(error.begin(), error.end(), [](char ch) {
            // Converted to unsigned first: where char is signed, 0xff would be negative, would
            // count as below 0x20 and would never equal 0xff. Ordinary UTF-8 bytes, such as those
            // of the accented letter, have to pass.
            const auto b = static_cast<unsigned char>(ch);
            return b < 0x20 || b == 0x7f || b == 0xff;
        })) << error;
    }
}

// The cap follows from what platform-tools is: a ceiling above its real size, and a ratio to
// the archive's size that only a bomb passes.
TEST_F(ZipExtractionTest, ABombIsRefusedByTheRatioToTheArchivesSize) {
    const ZipLimits limits;
    struct Row {
        std::uint64_t archive, cap;
    };
    // The rows pin the cap to twelve times the archive's size, held between 1 MiB and 256 MiB. For
    // 50,000 bytes the product is 600,000, so the floor applies; 13 MiB gives 156 MiB; 100 MiB
    // would give 1,200 and meets the ceiling. The last row would overflow if multiplied directly
    // and must still give the ceiling.
    for (const Row& row :
         {Row{0, 1u << 20}, Row{50'000, 1u << 20}, Row{1u << 20, 12u << 20}, Row{13u << 20, 156u << 20},
          Row{100u << 20, 256u << 20}, Row{~std::uint64_t{0}, 256u << 20}}) {
        EXPECT_EQ(platform::archive::unpackedCap(limits, row.archive), row.cap) << row.archive;
    }

    // 8 MiB of zeros packs into some kilobytes: refused on its declared size before writing.
    writeZip(zip,
             {fileItem("platform-tools/adb", "ok"), fileItem("platform-tools/zeros", std::string(8u << 20, '\0'))});
    // Keeps the premise honest: below 100,000 bytes the cap is under 1.2 million, far less than
    // the 8,388,608 bytes of zeros, so the refusal really comes from the ratio.
    ASSERT_LT(fs::file_size(zip), 100'000u);
    std::string error;
    EXPECT_FALSE(extractZip(zip, out, {}, error));
    EXPECT_NE(error.find("larger unpacked"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(out));

    // Its headers claiming one byte: what is written stops at the cap (or at the claimed size).
    patchZipEntry(zip, "platform-tools/zeros", std::nullopt, 1);
    EXPECT_FALSE(extractZip(zip, out, {}, error));
    std::error_code ec;
    // On failure file_size returns the largest possible number, so this check also requires that
    // the file was created: the false header passes the check on declared sizes, and it is the
    // writing that has to stop by 1 MiB.
    EXPECT_LE(fs::file_size(out / "platform-tools/zeros", ec), 1u << 20);
}

} // namespace
