/*
 * Checks a keychain stored as one JSON file: items are found by service and account together, the
 * file and its directory are open to their owner alone, and a file that cannot be parsed is left
 * as it is. Each test works under a temporary root that the fixture clears before and after.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Platform/Keychain/Keychain.h"
#include "Support/Files.h"

namespace {

namespace fs = std::filesystem;
using platform::keychain::FileKeychain;

struct KeychainTest : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("quendal-keychain-" + std::to_string(::getpid()));
    fs::path file = root / "Library/Keychains/login-keychain.json";
    void SetUp() override { fs::remove_all(root); }
    void TearDown() override { fs::remove_all(root); }
    // Gives 0 when the path cannot be examined, so a missing file fails the permission checks
    // instead of passing them.
    static unsigned mode(const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
};

TEST_F(KeychainTest, KeepsItemsByServiceAndAccountInAnOwnerOnlyFile) {
    FileKeychain keychain(file);
    EXPECT_FALSE(keychain.read("gg.varn.norvane.vennick", "pass"));
    ASSERT_TRUE(keychain.write("gg.varn.norvane.vennick", "pass", "secret-1"));
    ASSERT_TRUE(keychain.write("gg.varn.norvane.vennick", "other", "secret-2"));
    ASSERT_TRUE(keychain.write("another.service", "pass", "secret-3"));
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(file.parent_path()), 0700u);

    FileKeychain again(file);
    EXPECT_EQ(again.read("gg.varn.norvane.vennick", "pass"), "secret-1");
    EXPECT_EQ(again.read("another.service", "pass"), "secret-3");
    ASSERT_TRUE(again.remove("gg.varn.norvane.vennick", "pass"));
    // The removal went through the other object, so this one has to consult the file again and not
    // answer from what it wrote earlier.
    EXPECT_FALSE(keychain.read("gg.varn.norvane.vennick", "pass"));
    EXPECT_EQ(keychain.read("gg.varn.norvane.vennick", "other"), "secret-2");
    EXPECT_TRUE(keychain.remove("nothing", "here"));
}

TEST_F(KeychainTest, AnUnreadableFileIsNeverOverwritten) {
    ASSERT_TRUE(support::files::createDirectories(file.parent_path(), 0700));
    ASSERT_TRUE(support::files::writeAtomic(file, "{not json", 0600));
    FileKeychain keychain(file);
    EXPECT_FALSE(keychain.read("s", "a"));
    EXPECT_FALSE(keychain.write("s", "a", "x"));
    EXPECT_FALSE(keychain.remove("s", "a"));
    // A write that started over from an empty store would destroy whatever the damaged file still
    // holds, so the bytes must be unchanged.
    EXPECT_EQ(*support::files::read(file), "{not json");
}

} // namespace
