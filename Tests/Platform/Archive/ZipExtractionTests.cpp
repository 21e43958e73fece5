#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "Platform/Archive/ZipExtraction.h"

using platform::archive::extractZip;
using platform::archive::ZipLimits;
namespace fs = std::filesystem;

extern char** environ;

namespace {

struct ZipItem {
    std::string path;
    mode_t type = AE_IFREG;
    std::string data;        // a file's bytes
    std::string link;        // a link's target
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
        archive_write_header(a, e);
        if (item.type == AE_IFREG && !item.data.empty()) archive_write_data(a, item.data.data(), item.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

std::uint32_t zipRead(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}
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
    const std::size_t end = b.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    std::size_t at = zipRead(b, end + 16, 4);
    const std::uint32_t count = zipRead(b, end + 10, 2);
    bool found = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(zipRead(b, at, 4), 0x02014b50u);
        const std::size_t nameLength = zipRead(b, at + 28, 2), extra = zipRead(b, at + 30, 2), comment = zipRead(b, at + 32, 2);
        if (b.compare(at + 46, nameLength, name) == 0) {
            found = true;
            if (mode) zipWrite(b, at + 38, 4, *mode << 16);
            if (size) {
                zipWrite(b, at + 24, 4, *size);
                zipWrite(b, zipRead(b, at + 42, 4) + 22, 4, *size);  // the local header's too
            }
        }
        at += 46 + nameLength + extra + comment;
    }
    ASSERT_TRUE(found) << name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << b;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int runDitto(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = QUENDAL_DITTO;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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
        root = fs::temp_directory_path() / ("quendal-zip-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        zip = root / "archive.zip";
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
    EXPECT_EQ(fs::read_symlink(out / "platform-tools/current"), "lib/../lib");
    struct stat st {};
    ASSERT_EQ(::stat((out / "platform-tools/adb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(ZipExtractionTest, AnArchiveWithAnyEntryLeadingOutIsRefusedWholeBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        ZipItem hostile;
    };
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
    writeZip(zip, {folderItem("inner"), linkItem("hop", "inner"), fileItem("hop/file", "x")});
    std::string error;
    EXPECT_FALSE(extractZip(zip, out, {}, error));
    EXPECT_FALSE(fs::exists(out / "inner/file"));
}

TEST_F(ZipExtractionTest, TheUnpackedSizeIsCappedEvenWhenTheArchiveUnderstatesIt) {
    writeZip(zip, {fileItem("a", std::string(3000, 'a')), fileItem("b", std::string(3000, 'b'))});
    std::string error;
    EXPECT_FALSE(extractZip(zip, out, ZipLimits{5000, 100}, error));
    EXPECT_FALSE(fs::exists(out / "a"));  // refused on the declared sizes, before writing
    EXPECT_TRUE(extractZip(zip, out, ZipLimits{6000, 100}, error)) << error;
    EXPECT_FALSE(extractZip(zip, root / "few", ZipLimits{6000, 1}, error));

    // Headers that claim almost nothing: the bytes themselves are not kept past the cap.
    writeZip(zip, {fileItem("big", std::string(9000, 'z'))});
    patchZipEntry(zip, "big", std::nullopt, 1);
    EXPECT_FALSE(extractZip(zip, root / "lying", ZipLimits{5000, 100}, error));
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(root / "lying" / "big") || fs::file_size(root / "lying" / "big", ec) <= 5000u);
}

TEST_F(ZipExtractionTest, DittoExitsZeroWhenUnpackedAndOneOtherwise) {
    writeZip(zip, {fileItem("platform-tools/adb", "tool", 0755)});
    EXPECT_EQ(runDitto({"-x", "-k", zip.string(), out.string()}), 0);
    EXPECT_EQ(readText(out / "platform-tools/adb"), "tool");

    writeZip(zip, {fileItem("../escaped", "x")});
    EXPECT_EQ(runDitto({"-x", "-k", zip.string(), (root / "second").string()}), 1);
    EXPECT_FALSE(fs::exists(root / "escaped"));
    EXPECT_EQ(runDitto({"-x", "-k", (root / "missing.zip").string(), (root / "third").string()}), 1);
    EXPECT_EQ(runDitto({"-c", "-k", zip.string(), (root / "fourth").string()}), 1);
}

}  // namespace
