#include "Support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace support;
namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quendal-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        files::setFaultCodeHook(nullptr);
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }

    fs::path put(const std::string& name, std::string_view bytes) {
        fs::path p = dir / name;
        EXPECT_TRUE(files::writeExclusive(p, bytes));
        return p;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string contents(const fs::path& p) const { return files::read(p).value_or("<unreadable>"); }

    fs::path dir;
};

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

using Names = std::vector<std::string>;

} // namespace

TEST_F(FilesTest, WriteAtomicReplacesWholeWithPrivateMode) {
    fs::path p = dir / "audio.json";
    ASSERT_TRUE(files::writeAtomic(p, "first"));
    EXPECT_EQ(contents(p), "first");
    EXPECT_EQ(modeOf(p), 0600u);
    ASSERT_TRUE(files::writeAtomic(p, "second, longer"));
    EXPECT_EQ(contents(p), "second, longer");
    ASSERT_TRUE(files::writeAtomic(p, ""));
    EXPECT_EQ(contents(p), "");
    ASSERT_TRUE(files::writeAtomic(p, "shared", 0644));
    EXPECT_EQ(modeOf(p), 0644u);
    EXPECT_EQ(names(), Names{"audio.json"});

    auto missing = files::writeAtomic(dir / "no-such-folder" / "x.json", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_NE(missing.error().message.find("x.json"), std::string::npos);
}

TEST_F(FilesTest, WriteAtomicFailingAtEachStepLeavesTheOldFileWhole) {
    fs::path p = dir / "recipes.json";
    const std::string oldBytes(100000, 'o');
    const std::string newBytes(150000, 'n');
    for (const char* step : {"open", "write", "fsync", "rename"}) {
        ASSERT_TRUE(files::writeAtomic(p, oldBytes));
        files::setFaultHook([&](std::string_view s) { return s == step; });
        auto r = files::writeAtomic(p, newBytes);
        files::setFaultHook(nullptr);
        EXPECT_FALSE(r) << step;
        EXPECT_EQ(contents(p), oldBytes) << step;
        EXPECT_EQ(names(), Names{"recipes.json"}) << "a temporary file was left behind after a failed " << step;
    }
    // The rename has happened when the folder sync fails: the new file stands.
    files::setFaultHook([](std::string_view s) { return s == "fsync-dir"; });
    EXPECT_TRUE(files::writeAtomic(p, newBytes));
    files::setFaultHook(nullptr);
    EXPECT_EQ(contents(p), newBytes);
    EXPECT_EQ(names(), Names{"recipes.json"});
}

TEST_F(FilesTest, WriteAtomicFailingTheNthStepLeavesOldOrNew) {
    fs::path p = dir / "settings.json";
    for (int failAt = 1;; ++failAt) {
        ASSERT_TRUE(files::writeAtomic(p, "old"));
        int calls = 0;
        files::setFaultHook([&](std::string_view) { return ++calls == failAt; });
        auto r = files::writeAtomic(p, "new");
        files::setFaultHook(nullptr);
        std::string now = contents(p);
        EXPECT_TRUE(now == "old" || now == "new") << failAt;
        EXPECT_EQ(now == "new", r.has_value()) << failAt;
        EXPECT_EQ(names(), Names{"settings.json"}) << failAt;
        if (calls < failAt) {
            EXPECT_TRUE(r);
            EXPECT_EQ(now, "new");
            break;
        }
    }
}

TEST_F(FilesTest, WriteExclusiveRefusesAnExistingFile) {
    fs::path p = put("recipes.backup-v1.json", "copy");
    auto r = files::writeExclusive(p, "other");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EEXIST);
    EXPECT_EQ(contents(p), "copy");

    ASSERT_EQ(::symlink("nowhere", (dir / "link").c_str()), 0);
    EXPECT_FALSE(files::writeExclusive(dir / "link", "x"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    files::setFaultHook([](std::string_view s) { return s == "write"; });
    EXPECT_FALSE(files::writeExclusive(dir / "partial", "bytes"));
    files::setFaultHook(nullptr);
    EXPECT_FALSE(files::exists(dir / "partial"));
}

TEST_F(FilesTest, MoveNoReplaceNeverReplaces) {
    fs::path a = put("a", "A"), b = put("b", "B");
    auto r = files::moveNoReplace(a, b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EEXIST);
    EXPECT_EQ(contents(a), "A");
    EXPECT_EQ(contents(b), "B");

    // A dangling link is something standing there too.
    ASSERT_EQ(::symlink("nowhere", (dir / "link").c_str()), 0);
    EXPECT_FALSE(files::moveNoReplace(a, dir / "link"));
    EXPECT_EQ(contents(a), "A");

    ASSERT_TRUE(files::moveNoReplace(a, dir / "c"));
    EXPECT_FALSE(files::exists(a));
    EXPECT_EQ(contents(dir / "c"), "A");
    EXPECT_FALSE(files::moveNoReplace(dir / "gone", dir / "d"));
}

TEST_F(FilesTest, FirstFreeSiblingFillsGaps) {
    struct Case {
        Names present;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "recipes.json.bad"},
        {{"recipes.json.bad"}, "recipes.json.bad-2"},
        {{"recipes.json.bad", "recipes.json.bad-2"}, "recipes.json.bad-3"},
        {{"recipes.json.bad", "recipes.json.bad-3"}, "recipes.json.bad-2"},
        {{"recipes.json.bad-2"}, "recipes.json.bad"},
        {{"recipes.json.bad", "recipes.json.bad-2", "recipes.json.bad-3", "recipes.json.bad-5"}, "recipes.json.bad-4"},
    };
    for (const auto& c : cases) {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        for (const auto& n : c.present) put(n, "");
        EXPECT_EQ(files::firstFreeSibling(dir / "recipes.json", "bad"), dir / c.expected) << c.expected;
    }
}

TEST_F(FilesTest, SetAsideKeepsEveryUnreadableFile) {
    fs::path p = put("recipes.json", "first bad");
    auto kept = files::setAside(p);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, dir / "recipes.json.bad");
    put("recipes.json", "second bad");
    kept = files::setAside(p);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, dir / "recipes.json.bad-2");
    EXPECT_EQ(names(), (Names{"recipes.json.bad", "recipes.json.bad-2"}));
    EXPECT_EQ(contents(dir / "recipes.json.bad"), "first bad");
    EXPECT_EQ(contents(dir / "recipes.json.bad-2"), "second bad");

    auto missing = files::setAside(p);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);

    put("recipes.json", "third");
    files::setFaultHook([](std::string_view s) { return s == "rename"; });
    EXPECT_FALSE(files::setAside(p));
    files::setFaultHook(nullptr);
    EXPECT_EQ(contents(p), "third");
}

TEST_F(FilesTest, ReadFailsClearly) {
    auto folder = files::read(dir);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, EISDIR);
    auto missing = files::read(dir / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_NE(missing.error().message.find("missing.json"), std::string::npos);

    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(files::writeAtomic(dir / "big", big));
    EXPECT_EQ(contents(dir / "big"), big);
}

// A file larger than the caller's cap is refused by its size, before any of it is read.
TEST_F(FilesTest, AReadWithACapRefusesALargerFileBeforeReadingIt) {
    ASSERT_TRUE(files::writeAtomic(dir / "hundred", std::string(100, 'h')));
    EXPECT_EQ(files::read(dir / "hundred", 100).value_or(""), std::string(100, 'h'));
    auto over = files::read(dir / "hundred", 99);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, EFBIG);
    // A sparse file far past the cap: refused at once, nothing reserved for it.
    { std::ofstream(dir / "sparse") << "x"; }
    fs::resize_file(dir / "sparse", 1ull << 40);
    auto sparse = files::read(dir / "sparse", 1u << 20);
    ASSERT_FALSE(sparse);
    EXPECT_EQ(sparse.error().code, EFBIG);
}

TEST_F(FilesTest, CreateDirectoriesIsPrivate) {
    fs::path deep = dir / "a" / "b" / "c";
    ASSERT_TRUE(files::createDirectories(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(deep), 0700u);
    EXPECT_TRUE(files::createDirectories(deep));
    put("file", "x");
    auto r = files::createDirectories(dir / "file" / "sub");
    ASSERT_FALSE(r);
    EXPECT_EQ(files::createDirectories(dir / "file").error().code, ENOTDIR);
}

// A FIFO (or anything but a regular file) where a settings file should be is refused at once
// instead of blocking the reader forever.
TEST_F(FilesTest, ReadRefusesAFIFOWithoutBlocking) {
    const fs::path fifo = dir / "audio.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto r = files::read(fifo);
    ASSERT_FALSE(r);
    EXPECT_EQ(files::read("/dev/null").has_value(), false); // a device is not a file either
    EXPECT_EQ(contents(put("ok.json", "{}")), "{}");
}

// Temporaries an interrupted save left behind are removed; other files are left alone.
TEST_F(FilesTest, StaleTemporariesAreRemoved) {
    const fs::path file = put("audio.json", "{}");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {".audio.json.tmp-Ab3xYz", ".audio.json.tmp-Q1w2E3", ".audio.json.tmp-toolongname",
                             ".input.json.tmp-Ab3xYz", "audio.json.bad"})
        fs::last_write_time(put(name, "old"), old);
    put(".audio.json.tmp-N0wN0w", "a save running now");
    EXPECT_EQ(files::removeStaleTemporaries(file), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{".audio.json.tmp-N0wN0w", ".audio.json.tmp-toolongname",
                                                 ".input.json.tmp-Ab3xYz", "audio.json", "audio.json.bad"}));
}

// Each folder made is synced into its parent (the fsync-dir step is asked once per new folder).
TEST_F(FilesTest, NewFoldersAreSyncedIntoTheirParents) {
    int syncs = 0;
    files::setFaultHook([&](std::string_view step) {
        syncs += step == "fsync-dir";
        return false;
    });
    EXPECT_TRUE(files::createDirectories(dir / "a" / "b" / "c"));
    EXPECT_EQ(syncs, 3);
    EXPECT_TRUE(files::createDirectories(dir / "a" / "b" / "c")); // already there: nothing to sync
    EXPECT_EQ(syncs, 3);
    files::setFaultHook(nullptr);
}

// The code hook fails any step with the errno a test picks (a full disk, say), reads and
// removals included; the write-only hook leaves reads and removals alone.
TEST_F(FilesTest, CodeHookFailsAnyStepWithTheChosenErrno) {
    fs::path p = put("audio.json", "old");
    struct Case {
        const char* step;
        int code;
        std::function<files::FileResult<>()> run;
    };
    const std::vector<Case> cases = {
        {"write", ENOSPC, [&] { return files::writeAtomic(p, "new"); }},
        {"fsync", EIO, [&] { return files::writeAtomic(p, "new"); }},
        {"rename", EROFS, [&] { return files::writeAtomic(p, "new"); }},
        {"mkdir", ENOSPC, [&] { return files::createDirectories(dir / "Pellowrand"); }},
        {"open", EACCES, [&] { return files::writeExclusive(dir / "fresh", "x"); }},
        {"remove", EPERM, [&] { return files::removeFile(p); }},
        {"read", EIO,
         [&]() -> files::FileResult<> {
             auto r = files::read(p);
             if (!r) return std::unexpected(r.error());
             return {};
         }},
    };
    for (const auto& c : cases) {
        files::setFaultCodeHook([&](std::string_view s) { return s == c.step ? c.code : 0; });
        auto r = c.run();
        files::setFaultCodeHook(nullptr);
        ASSERT_FALSE(r) << c.step;
        EXPECT_EQ(r.error().code, c.code) << c.step;
        EXPECT_NE(r.error().message.find(std::strerror(c.code)), std::string::npos)
            << c.step << ": " << r.error().message;
        EXPECT_EQ(contents(p), "old") << c.step;
    }
    EXPECT_FALSE(files::exists(dir / "Pellowrand"));
    EXPECT_FALSE(files::exists(dir / "fresh"));

    files::setFaultHook([](std::string_view) { return true; });
    EXPECT_TRUE(files::read(p)) << "the write-step hook is not asked for reads";
    EXPECT_TRUE(files::removeFile(p)) << "nor for removals";
    files::setFaultHook(nullptr);
}

TEST_F(FilesTest, RemoveFileSyncsTheFolderAndReportsAFileAlreadyGone) {
    fs::path p = put("clipboard.json", "{}");
    std::vector<std::string> steps;
    files::setFaultCodeHook([&](std::string_view s) {
        steps.emplace_back(s);
        return 0;
    });
    EXPECT_TRUE(files::removeFile(p));
    files::setFaultCodeHook(nullptr);
    EXPECT_EQ(steps, (std::vector<std::string>{"remove", "fsync-dir"}));
    EXPECT_FALSE(files::exists(p));
    auto again = files::removeFile(p);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ENOENT);
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(files::removeFile(dir / "folder")) << "only files are removed";
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

// A tree deeper than any path may be long, with a folder no one may read, is removed whole; a
// link in it is removed, never followed.
TEST_F(FilesTest, RemoveTreeRemovesATreeOfAnyDepthWithoutFollowingLinks) {
    const fs::path outside = put("outside.txt", "kept");
    const fs::path tree = dir / "tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
    int fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::symlinkat(outside.c_str(), fd, "link"), 0);
    for (int i = 0; i < 3000; ++i) { // some 6,000 bytes of path: past what the system takes at once
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0) << i;
        if (i % 500 == 0) {
            ASSERT_EQ(::mkdirat(fd, "shut", 0700), 0);
            const int shut = ::openat(fd, "shut", O_RDONLY | O_DIRECTORY);
            const int file = ::openat(shut, "file", O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(file, 0);
            ::close(file);
            ::close(shut);
            ASSERT_EQ(::fchmodat(fd, "shut", 0, 0), 0);
        }
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    ::close(fd);
    for (int i = 0; i < 200; ++i) put("tree/wide-" + std::to_string(i), "x");
    ASSERT_EQ(::mkdir((tree / "wide").c_str(), 0700), 0);

    ASSERT_TRUE(files::removeTree(tree / ""));
    EXPECT_FALSE(files::exists(tree));
    EXPECT_EQ(contents(outside), "kept");
    EXPECT_EQ(names(), Names{"outside.txt"});
    // Nothing there, a file and a link are done as well.
    EXPECT_TRUE(files::removeTree(tree));
    EXPECT_TRUE(files::removeTree(outside));
    EXPECT_FALSE(files::exists(outside));
}

// A write check holds the writes of its files only, by either name of them, for as long as it
// lives: each write asks it first and fails with its answer; what the check writes itself goes on,
// and a check may end its own hold.
TEST_F(FilesTest, AWriteCheckHoldsItsFilesWritesUntilItEnds) {
    const fs::path held = dir / "audio.json";
    ASSERT_TRUE(files::writeAtomic(held, "old"));
    int asked = 0;
    int answer = ENOSPC;
    files::WriteCheck check;
    check = files::WriteCheck({dir / "sub" / ".." / "audio.json"}, [&] {
        ++asked;
        // Put right first: the check's own write of the held file goes on.
        EXPECT_TRUE(files::writeAtomic(held, "put back"));
        if (answer == 0) check = {};
        return answer;
    });
    auto refused = files::writeAtomic(held, "new");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ENOSPC);
    // Read past the hold (which holds reads too): the bytes on disk.
    const auto onDisk = [&] {
        std::ifstream in(held, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(onDisk(), "put back") << "what the check wrote, and not the refused bytes";
    EXPECT_TRUE(files::writeAtomic(dir / "other.json", "x")) << "another file is not held";
    EXPECT_EQ(asked, 1);
    answer = 0;
    ASSERT_TRUE(files::writeAtomic(held, "new"));
    EXPECT_EQ(*files::read(held), "new");
    EXPECT_FALSE(check) << "the check ended its own hold";
    ASSERT_TRUE(files::writeAtomic(held, "later"));
    EXPECT_EQ(asked, 2) << "not asked once the hold ended";
}

// The same check holds the file's reads and removals: a reader sees the file only once the check
// let it go on (having put it right first), and a refused read or removal fails with the check's
// answer. settleHeld asks it as they do, for a reader that first looks whether the file is there.
TEST_F(FilesTest, AWriteCheckHoldsItsFilesReadsAndRemovalsToo) {
    const fs::path held = dir / "presets.json";
    ASSERT_TRUE(files::writeAtomic(held, "half"));
    int asked = 0;
    int answer = ENOSPC;
    files::WriteCheck check({held}, [&] {
        ++asked;
        if (answer == 0) {
            EXPECT_TRUE(files::writeAtomic(held, "put back"));
        }
        return answer;
    });
    auto refused = files::read(held);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ENOSPC);
    auto settled = files::settleHeld(held);
    ASSERT_FALSE(settled);
    EXPECT_EQ(settled.error().code, ENOSPC);
    auto kept = files::removeFile(held);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().code, ENOSPC);
    EXPECT_TRUE(files::exists(held));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(files::settleHeld(dir / "other.json")) << "another file is not held";
    answer = 0;
    EXPECT_TRUE(files::settleHeld(held));
    EXPECT_EQ(*files::read(held), "put back") << "read once put right";
    EXPECT_EQ(asked, 5);
}
