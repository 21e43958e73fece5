/*
 * Checks how the macOS archive of the Android platform tools is described, found in a manifest and
 * verified after download. Small builders put the XML together from the inside out, so a test can
 * spoil one field and leave the rest valid. make is the gate for a file name, size and SHA-1;
 * fromManifest returns the first macosx entry that passes, or nothing. verify then holds a file on
 * disk against that size and digest and throws when they differ.
 */
#include <gtest/gtest.h>

#include "../TempFolder.h"
#include "QuendalKit/TV/PlatformToolsArchive.h"
#include "QuendalKit/TV/TVInstallError.h"
#include "Support/Digest.h"

using namespace quendalkit;

namespace {

const std::string sha1A = "0123456789abcdef0123456789abcdef01234567";
const std::string sha1B = "89abcdef0123456789abcdef0123456789abcdef";

// The size is text, not a number, so that a test can put a malformed value into the XML. The
// defaults are values that are accepted.
struct Archive {
    std::string host;
    std::string file;
    std::string size = "7000000";
    std::string checksum = sha1A;
    std::string checksumAttributes = R"( type="sha1")";
    std::string extra = {}; // more elements inside the archive, after complete
};

// Values go in without escaping, so an entity reference given as the size stays a reference. The
// host comes after the complete element, so a reader meets the file, size and checksum before it
// knows which system they are for.
std::string archiveXML(const Archive& a) {
    return "      <archive>\n        <complete>\n          <size>" + a.size + "</size>\n          <checksum" +
           a.checksumAttributes + ">" + a.checksum + "</checksum>\n          <url>" + a.file +
           "</url>\n        </complete>\n" + a.extra + "        <host-os>" + a.host + "</host-os>\n      </archive>\n";
}

std::string package(const std::string& path, const std::vector<Archive>& archives) {
    std::string xml =
        "  <remotePackage path=\"" + path +
        "\">\n    <type-details xsi:type=\"generic:genericDetailsType\"/>\n"
        "    <revision><major>35</major><minor>0</minor><micro>2</micro></revision>\n"
        "    <display-name>Android SDK Platform-Tools</display-name>\n"
        "    <uses-license ref=\"android-sdk-license\"/>\n    <channelRef ref=\"channel-0\"/>\n    <archives>\n";
    for (const auto& a : archives) xml += archiveXML(a);
    return xml + "    </archives>\n  </remotePackage>\n";
}

std::string manifest(const std::string& packages) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<sdk:sdk-repository xmlns:sdk=\"http://schemas.android.com/sdk/android/repo/repository2/03\" "
           "xmlns:common=\"http://schemas.android.com/repository/android/common/02\" "
           "xmlns:generic=\"http://schemas.android.com/repository/android/generic/02\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "  <license id=\"android-sdk-license\" type=\"text\">Terms &amp; conditions</license>\n"
           "  <channel id=\"channel-0\">stable</channel>\n" +
           packages + "</sdk:sdk-repository>\n";
}

const Archive darwin{"macosx", "platform-tools_r35.0.2-darwin.zip"};
// The underscore avoids the name linux, which some compilers predefine as a macro. This archive
// and the Windows one differ from the macOS one in size and digest, so a wrong pick shows up.
const Archive linux_{"linux", "platform-tools_r35.0.2-linux.zip", "6000000", sha1B};
const Archive windows{"windows", "platform-tools_r35.0.2-win.zip", "6500000", sha1B};

std::optional<PlatformToolsArchive> expected(const std::string& file = darwin.file, std::int64_t size = 7000000,
                                             const std::string& sha1 = sha1A) {
    // Built through make, so the values passed must be ones it accepts; otherwise this would be
    // empty and equal to a rejection.
    return PlatformToolsArchive::make(file, size, sha1);
}

} // namespace

TEST(PlatformToolsArchive, EntryRules) {
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF01234567";
    auto ok = PlatformToolsArchive::make("platform-tools_r35.0.2-darwin.zip", 1, upper);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->sha1(), sha1A);
    EXPECT_EQ(ok->url(), "https://dl.vendor-tools.test/android/repository/platform-tools_r35.0.2-darwin.zip");
    EXPECT_EQ(PlatformToolsArchive::manifest(), "https://dl.vendor-tools.test/android/repository/repository2-3.xml");
    EXPECT_EQ(PlatformToolsArchive::codeRequirement.size(), 68u);
    // The fixed parts take 27 characters, 16 for "platform-tools_r" and 11 for "-darwin.zip". So
    // 52 ones make a name of 79, the longest accepted, and 53 make 80.
    const std::string name79 = "platform-tools_r" + std::string(79 - 27, '1') + "-darwin.zip";
    const std::string name80 = "platform-tools_r" + std::string(80 - 27, '1') + "-darwin.zip";
    struct Case {
        std::string file;
        std::int64_t size;
        std::string sha1;
        bool ok;
    };
    // Each refused row breaks one rule: name length, a capital, a space, the suffix, a size
    // outside 1 to maxSize, or a digest that is not 40 hex digits. The last row does have 40
    // characters and fails only for its g.
    const std::vector<Case> cases = {
        {name79, 1, sha1A, true},
        {name80, 1, sha1A, false},
        {"Platform-tools_r35-darwin.zip", 1, sha1A, false},
        {"platform-tools_r35 1-darwin.zip", 1, sha1A, false},
        {"platform-tools_r35.zip", 1, sha1A, false},
        {"platform-tools_r35-linux.zip", 1, sha1A, false},
        {"platform-tools_r35-darwin.zip", 0, sha1A, false},
        {"platform-tools_r35-darwin.zip", PlatformToolsArchive::maxSize, sha1A, true},
        {"platform-tools_r35-darwin.zip", PlatformToolsArchive::maxSize + 1, sha1A, false},
        {"platform-tools_r35-darwin.zip", 1, sha1A.substr(1), false},
        {"platform-tools_r35-darwin.zip", 1, sha1A + "0", false},
        {"platform-tools_r35-darwin.zip", 1, sha1A.substr(1) + "g", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.size) + " " + c.sha1);
        EXPECT_EQ(PlatformToolsArchive::make(c.file, c.size, c.sha1).has_value(), c.ok);
    }
}

TEST(PlatformToolsArchive, ReadsTheManifest) {
    Archive patched = darwin;
    // The patch has a size and a url of its own inside the same archive. Neither may replace the
    // values from the complete element.
    patched.extra = "        <patches>\n          <patch>\n            <based-on><major>34</major></based-on>\n"
                    "            <size>12</size>\n            <url>platform-tools_r34-darwin-patch.zip</url>\n"
                    "          </patch>\n        </patches>\n";
    Archive untyped = darwin;
    untyped.checksumAttributes = "";
    Archive sha256 = darwin;
    // The digest still has the length of a SHA-1, so the type alone has to rule it out.
    sha256.checksumAttributes = R"( type="sha-256")";
    Archive secondDarwin{"macosx", "platform-tools_r36.0.0-darwin.zip", "8000000", sha1B};
    Archive upperDigest = darwin;
    upperDigest.checksum = "0123456789ABCDEF0123456789ABCDEF01234567";
    Archive badSize = darwin;
    // Read as a floating-point number this would be 7000000, but the archive has to be refused.
    badSize.size = "7e6";
    struct Case {
        const char* what;
        std::string document;
        std::optional<PlatformToolsArchive> found;
    };
    const std::string full = manifest(package("platform-tools", {linux_, windows, darwin}));
    // The cut-off document contains the whole macosx archive and still gives nothing, so a find
    // counts only if the document is well formed to its end. The row with two roots checks the
    // same after the closing tag. The package path must match in full: "platform-tools-preview" is
    // another package.
    const std::vector<Case> cases = {
        {"linux, windows, macosx", full, expected()},
        {"SHA-1 in capitals is lowered", manifest(package("platform-tools", {upperDigest})), expected()},
        {"first macosx wins", manifest(package("platform-tools", {darwin, secondDarwin})), expected()},
        {"a rejected first macosx leaves the next one", manifest(package("platform-tools", {badSize, secondDarwin})),
         expected("platform-tools_r36.0.0-darwin.zip", 8000000, sha1B)},
        {"untyped checksum", manifest(package("platform-tools", {untyped})), std::nullopt},
        {"checksum of another kind", manifest(package("platform-tools", {sha256})), std::nullopt},
        {"patches change nothing", manifest(package("platform-tools", {patched})), expected()},
        {"another package first",
         manifest(package("build-tools;35.0.0", {secondDarwin}) + package("platform-tools", {darwin})), expected()},
        {"only another package", manifest(package("platform-tools-preview", {darwin})), std::nullopt},
        {"no macosx", manifest(package("platform-tools", {linux_, windows})), std::nullopt},
        {"cut off after a complete archive", full.substr(0, full.find("</archives>")), std::nullopt},
        {"not XML", "platform-tools", std::nullopt},
        {"empty", "", std::nullopt},
        {"two roots", full + "<more/>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlatformToolsArchive::fromManifest(c.document), c.found);
    }
}

TEST(PlatformToolsArchive, EntitiesOfADocumentTypeAreNeverExpanded) {
    // Each numbered entity is ten of the one before: lol1 is ten "lol", and lol9 is 10^9 of them,
    // about 3 GB of text if expanded.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n  <!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        laughs += "  <!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n";
    std::string body = manifest(package("platform-tools", {darwin}));
    // The body loses its own XML declaration, because one already stands at the top and a second
    // further down would be malformed.
    body = body.substr(body.find("<sdk:"));
    // The reference replaces the six letters of the channel text, which the search does not need,
    // so the archive is still found.
    const std::string withLaughs = laughs + body.replace(body.find("stable"), 6, "&lol9;");
    // Read at once, and what the entity stands for is never produced.
    auto found = PlatformToolsArchive::fromManifest(withLaughs);
    EXPECT_EQ(found, expected());
    Archive entitySize = darwin;
    // Here the reference stands where a value is needed. Unexpanded it is not a number, so the
    // archive is refused.
    entitySize.size = "&lol9;";
    std::string sized = manifest(package("platform-tools", {entitySize}));
    EXPECT_EQ(PlatformToolsArchive::fromManifest(laughs + sized.substr(sized.find("<sdk:"))), std::nullopt);
}

TEST(PlatformToolsArchive, VerifiesTheDownloadedArchive) {
    TempFolder folder;
    // An odd length just above 1 MiB, so that reading in power-of-two blocks ends with a short
    // block, which has to be hashed too.
    const std::string bytes(1048576 + 3, 'z');
    folder.write("right.zip", bytes);
    folder.write("longer.zip", bytes + "!");
    folder.write("shorter.zip", bytes.substr(1));
    auto archive =
        PlatformToolsArchive::make("platform-tools_r35.0.2-darwin.zip", static_cast<std::int64_t>(bytes.size()),
                                   support::hexDigest(support::DigestAlgorithm::sha1, bytes));
    ASSERT_TRUE(archive);
    // Turns an install error into its case and a normal return into nothing; other exceptions pass
    // through.
    auto error = [&](const std::string& name) -> std::optional<TVInstallError::Case> {
        try {
            archive->verify((folder / name).string());
        } catch (const TVInstallError& e) {
            return e.value();
        }
        return std::nullopt;
    };
    EXPECT_EQ(error("right.zip"), std::nullopt);
    EXPECT_EQ(error("longer.zip"), TVInstallError::tools);
    EXPECT_EQ(error("shorter.zip"), TVInstallError::tools);
    // A file that cannot be opened gives a system error, not the tools error, which keeps a local
    // disk problem apart from a bad download.
    EXPECT_THROW(archive->verify((folder / "none.zip").string()), std::system_error);
}
