/*
 * Signs a small script with three generated identities and checks how the verdict depends on the
 * bytes, the certificate root and the requirement text. Each test gets a fresh folder: SetUp
 * creates the signing files and an unsigned tool, sign() writes a separate signature file for the
 * tool's current bytes, and check() judges a file against the vendor requirement and this folder's
 * root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/Security/CodeSigning.h"

using namespace platform::security;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view toolRequirement = "anchor apple generic and certificate leaf[subject.OU] = \"EQHXZ8M8AV\"";

class CodeSigningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quendal-codesign-" + std::to_string(::getpid()));
        fs::remove_all(root);
        std::string error;
        // A fatal failure here makes the framework skip the test body, so no test goes on without
        // its signing files; TearDown still removes the folder.
        ASSERT_TRUE(ensureCodeSigning(root / "Signing", files, error)) << error;
        fs::create_directories(root / "tools");
        tool = root / "tools" / "adb";
        write(tool, "#!/bin/sh\necho tool\n");
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }
    CodeValidity check(const fs::path& file) const {
        // compile() gives an empty result for text it refuses, so the dereference relies on
        // toolRequirement being well formed, which a test of its own confirms.
        return checkCode(file, *CodeRequirement::compile(toolRequirement), files.root);
    }
    void sign(const SigningIdentity& identity) const {
        std::string error;
        // ASSERT_TRUE leaves only this helper, not the calling test, whose later checks still run
        // after a failed signing.
        ASSERT_TRUE(signCode(tool, identity, error)) << error;
    }

    fs::path root, tool;
    CodeSigningFiles files;
};

TEST_F(CodeSigningTest, TheRootAndIdentitiesAreMadeOnceWithOwnerOnlyKeys) {
    struct stat st {};
    ASSERT_EQ(::stat((root / "Signing").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto& key : {files.vendor.key, files.otherTeam.key, files.stranger.key}) {
        ASSERT_EQ(::stat(key.c_str(), &st), 0) << key;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
    }
    // The root's own key is not kept anywhere in the folder.
    std::size_t keys = 0;
    for (const auto& e : fs::directory_iterator(root / "Signing"))
        keys += e.path().filename().string().ends_with("-key.pem");
    EXPECT_EQ(keys, 3u);

    std::ifstream first(files.root);
    const std::string before{std::istreambuf_iterator<char>(first), {}};
    CodeSigningFiles again;
    std::string error;
    // A second call on the same folder must reuse the root: a new one would differ in bytes and no
    // longer vouch for what was signed before.
    ASSERT_TRUE(ensureCodeSigning(root / "Signing", again, error)) << error;
    std::ifstream second(again.root);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), before);
}

TEST_F(CodeSigningTest, TheRequirementLanguageKnowsTheAnchorAndTheLeafsUnit) {
    EXPECT_EQ(toolRequirement.size(), 68u);
    auto compiled = CodeRequirement::compile(toolRequirement);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->leafOU(), "EQHXZ8M8AV");
    auto anchorOnly = CodeRequirement::compile("anchor apple generic");
    ASSERT_TRUE(anchorOnly);
    EXPECT_EQ(anchorOnly->leafOU(), std::nullopt);
    // The last three differ from the accepted form only in how the unit is quoted: no quotes,
    // nothing between them, and a quote inside the value.
    for (const char* bad : {"", "anchor apple", "anchor apple generic or true",
                            "anchor apple generic and certificate leaf[subject.OU] = EQHXZ8M8AV",
                            "anchor apple generic and certificate leaf[subject.OU] = \"\"",
                            "anchor apple generic and certificate leaf[subject.OU] = \"A\"B\""})
        EXPECT_FALSE(CodeRequirement::compile(bad)) << bad;
}

TEST_F(CodeSigningTest, OnlyTheVendorsSignatureOverTheseVeryBytesPasses) {
    EXPECT_EQ(check(tool), CodeValidity::notSigned);

    sign(files.vendor);
    EXPECT_TRUE(fs::is_regular_file(root / "tools" / "_CodeSignature" / "adb.cms"));
    EXPECT_EQ(check(tool), CodeValidity::valid);
    EXPECT_EQ(checkCode(tool, *CodeRequirement::compile("anchor apple generic"), files.root), CodeValidity::valid);

    // One changed byte.
    write(tool, "#!/bin/sh\necho tooL\n");
    // The old signature file is still there, so the verdict is invalid and not notSigned.
    EXPECT_EQ(check(tool), CodeValidity::invalid);

    // Another team under the same root: a valid signature the requirement refuses.
    sign(files.otherTeam);
    EXPECT_EQ(check(tool), CodeValidity::requirementFailed);
    EXPECT_EQ(checkCode(tool, *CodeRequirement::compile("anchor apple generic"), files.root), CodeValidity::valid);

    // The vendor's name and team, but not from the root.
    sign(files.stranger);
    EXPECT_EQ(check(tool), CodeValidity::invalid);

    // Another Mac's root trusts none of ours.
    sign(files.vendor);
    CodeSigningFiles elsewhere;
    std::string error;
    ASSERT_TRUE(ensureCodeSigning(root / "Elsewhere", elsewhere, error)) << error;
    EXPECT_EQ(checkCode(tool, *CodeRequirement::compile(toolRequirement), elsewhere.root), CodeValidity::invalid);

    // A signature that is not CMS at all.
    write(signaturePath(tool), "not a signature");
    EXPECT_EQ(check(tool), CodeValidity::invalid);
}

TEST_F(CodeSigningTest, StrictCheckingRefusesLinkedFiles) {
    sign(files.vendor);
    const fs::path link = root / "tools" / "adb-link";
    fs::create_symlink(tool, link);
    // The link gets a signature path of its own, so a missing signature file cannot be the cause
    // of notSigned; with 0 as the last argument the same pair passes.
    fs::create_symlink(signaturePath(tool), signaturePath(link));
    EXPECT_EQ(check(link), CodeValidity::notSigned);
    EXPECT_EQ(checkCode(link, *CodeRequirement::compile(toolRequirement), files.root, 0), CodeValidity::valid);
}

} // namespace
