/*
 * Checks how a TV release record is decoded from JSON, validated against the address of its
 * service, and compared with a downloaded file. The stages are separate: decoding looks at the
 * shape of the document, validation throws when a field breaks the naming, address, digest or size
 * rules, and verification throws when the file's bytes differ. Validation and verification start
 * from one good record and alter a copy, so a failure points at a single rule. The last test pins
 * the wording of the error type.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "../TempFolder.h"
#include "QuendalKit/TV/TVInstallError.h"
#include "QuendalKit/TV/TVRelease.h"
#include "Runtime/Task.h"
#include "Support/Digest.h"

using namespace quendalkit;

namespace {

const std::string service = "https://api.quendal.test/v1/";
const std::string digestA = std::string(64, 'a');

// The file lives under /tv/ at the root of the service's host, not below the /v1/ path that the
// service address carries. The validation table relies on that difference.
TVRelease good() { return {"norvane-tv", "1.4.2", "https://api.quendal.test/tv/norvane-tv-1.4.2.apk", digestA, 1234}; }

// Turns validate's throw into a bool for the table. An exception of another type is not caught
// here, so it fails the test instead of passing as a rejection.
bool valid(const TVRelease& r, const std::string& against = service) {
    try {
        r.validate(against);
        return true;
    } catch (const TVInstallError& e) {
        // A rejection must also carry badRelease. Another code is reported as a failure, yet the
        // function still returns false.
        EXPECT_EQ(e.value(), TVInstallError::badRelease);
        return false;
    }
}

// Gives the error code, or nullopt when nothing was thrown. Other exception types pass through,
// which is why the missing file and the cancelled run are checked with EXPECT_THROW instead.
template <class F> std::optional<TVInstallError::Case> errorOf(F&& f) {
    try {
        f();
    } catch (const TVInstallError& e) {
        return e.value();
    }
    return std::nullopt;
}

} // namespace

TEST(TVRelease, DecodesTheDocument) {
    // The unknown member "notes" must not stop decoding, so the service can add fields later.
    auto r = TVRelease::fromJSON(
        R"({"product":"norvane-tv","versionName":"1.4.2","url":"https://api.quendal.test/tv/norvane-tv-1.4.2.apk","sha256":")" +
        digestA + R"(","size":1234,"notes":"ignored"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, good());
    EXPECT_EQ(r->filename(), "norvane-tv-1.4.2.apk");
    // A null size reads as no size at all. Product "p" and digest "s" would fail validation, which
    // shows that decoding leaves those rules to validate.
    auto noSize =
        TVRelease::fromJSON(R"({"product":"p","versionName":"v","url":"https://h/tv/x.apk","sha256":"s","size":null})");
    ASSERT_TRUE(noSize);
    EXPECT_FALSE(noSize->size);
    // Each entry breaks one thing: a size that is text or a fraction, an unusable or absent url, a
    // product of the wrong type, a top level that is not an object, or JSON that is cut off.
    for (const char* bad :
         {R"({"product":"p","versionName":"v","url":"https://h/x","sha256":"s","size":"12"})",
          R"({"product":"p","versionName":"v","url":"https://h/x","sha256":"s","size":1.5})",
          R"({"product":"p","versionName":"v","url":"not a url","sha256":"s"})",
          R"({"product":"p","versionName":"v","sha256":"s"})",
          R"({"product":1,"versionName":"v","url":"https://h/x","sha256":"s"})", R"([])", R"("text")", "{"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(TVRelease::fromJSON(bad));
    }
}

TEST(TVRelease, ValidatesAgainstItsService) {
    struct Case {
        const char* what;
        std::function<void(TVRelease&)> change;
        bool ok;
        // The default lets a row leave out the service. Only the row with port 8443 replaces it,
        // because the release and the service must then name the same port.
        std::string against = service;
    };
    // The prefix is 11 bytes and ".apk" is 4, so 15 are taken off the wanted length: 104 ones give
    // a name of 119 bytes, the longest accepted.
    const std::string name119 = "norvane-tv-" + std::string(119 - 15, '1') + ".apk";
    const std::string name120 = "norvane-tv-" + std::string(120 - 15, '1') + ".apk";
    // The inner lambda holds its own copy of the address, because it runs in the loop below, long
    // after this call has returned.
    auto url = [](std::string u) { return [u](TVRelease& r) { r.url = u; }; };
    // Limits are tested on both sides: 63 and 65 digest digits fail, 49 characters of version pass
    // and 50 fail, and the size may run from 1 to maxSize. The "é" row has 49 characters in 50
    // UTF-8 bytes, so counting bytes would wrongly refuse it. Addresses are held to one exact
    // form: even port 443, the default for https, is refused when written out.
    const std::vector<Case> cases = {
        {"as published", [](TVRelease&) {}, true},
        {"no size", [](TVRelease& r) { r.size.reset(); }, true},
        {"upper-case digest", [](TVRelease& r) { r.sha256 = std::string(64, 'F'); }, true},
        {"63 digits", [](TVRelease& r) { r.sha256 = std::string(63, 'a'); }, false},
        {"65 digits", [](TVRelease& r) { r.sha256 = std::string(65, 'a'); }, false},
        {"a g in the digest", [](TVRelease& r) { r.sha256 = std::string(63, 'a') + "g"; }, false},
        {"other product", [](TVRelease& r) { r.product = "Norvane-tv"; }, false},
        {"49 characters", [](TVRelease& r) { r.versionName = std::string(48, 'v') + "é"; }, true},
        {"49 characters with combining marks",
         [](TVRelease& r) {
             r.versionName.clear();
             // Each round adds a letter and a combining accent, which together read as one
             // character. The result is 98 code points and 147 bytes, but still 49 characters, so
             // it must pass.
             for (int i = 0; i < 49; ++i) r.versionName += "e\u0301";
         },
         true},
        {"50 characters", [](TVRelease& r) { r.versionName = std::string(50, 'v'); }, false},
        {"empty version", [](TVRelease& r) { r.versionName.clear(); }, false},
        {"119-byte name", url("https://api.quendal.test/tv/" + name119), true},
        {"120-byte name", url("https://api.quendal.test/tv/" + name120), false},
        {"blank in the name", url("https://api.quendal.test/tv/norvane-tv-1%202.apk"), false},
        {"plus in the name", url("https://api.quendal.test/tv/norvane-tv-1+2.apk"), false},
        {"non-ASCII letter", url("https://api.quendal.test/tv/norvane-tv-%C3%A9.apk"), false},
        {"prefix in capitals", url("https://api.quendal.test/tv/NORVANE-TV-1.apk"), false},
        {"ending in capitals", url("https://api.quendal.test/tv/norvane-tv-1.APK"), false},
        {"other host", url("https://cdn.quendal.test/tv/norvane-tv-1.apk"), false},
        {"other scheme", url("http://api.quendal.test/tv/norvane-tv-1.apk"), false},
        {"explicit 443", url("https://api.quendal.test:443/tv/norvane-tv-1.apk"), false},
        {"same explicit port", url("https://api.quendal.test:8443/tv/norvane-tv-1.apk"), true,
         "https://api.quendal.test:8443/"},
        {"subfolder", url("https://api.quendal.test/tv/old/norvane-tv-1.apk"), false},
        {"outside tv", url("https://api.quendal.test/norvane-tv-1.apk"), false},
        {"under the service path", url("https://api.quendal.test/v1/tv/norvane-tv-1.apk"), false},
        {"dot segments", url("https://api.quendal.test/x/../tv/norvane-tv-1.apk"), false},
        {"query", url("https://api.quendal.test/tv/norvane-tv-1.apk?x=1"), false},
        {"empty query", url("https://api.quendal.test/tv/norvane-tv-1.apk?"), false},
        {"fragment", url("https://api.quendal.test/tv/norvane-tv-1.apk#top"), false},
        {"user name", url("https://me@api.quendal.test/tv/norvane-tv-1.apk"), false},
        {"size 0", [](TVRelease& r) { r.size = 0; }, false},
        {"size at the limit", [](TVRelease& r) { r.size = TVRelease::maxSize; }, true},
        {"size over the limit", [](TVRelease& r) { r.size = TVRelease::maxSize + 1; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each row keeps one row's change from leaking into the next.
        TVRelease r = good();
        c.change(r);
        EXPECT_EQ(valid(r, c.against), c.ok);
    }
}

TEST(TVRelease, VerifiesTheDownloadedFile) {
    TempFolder folder;
    // 3145745 bytes is an odd length, so a reader with an even-sized buffer has to handle a
    // partial last block.
    const std::string bytes(3 * 1048576 + 17, 'x');
    const std::string digest = support::hexDigest(support::DigestAlgorithm::sha256, bytes);
    folder.write("exact.apk", bytes);
    folder.write("longer.apk", bytes + "y");
    folder.write("shorter.apk", bytes.substr(1));
    folder.write("empty.apk", "");
    TVRelease r = good();
    r.sha256 = digest;
    r.size = static_cast<std::int64_t>(bytes.size());
    auto verify = [&](const TVRelease& release, const std::string& name) {
        return errorOf([&] { release.verify((folder / name).string()); });
    };
    EXPECT_EQ(verify(r, "exact.apk"), std::nullopt);
    EXPECT_EQ(verify(r, "longer.apk"), TVInstallError::badChecksum);
    EXPECT_EQ(verify(r, "shorter.apk"), TVInstallError::badChecksum);
    TVRelease upper = r;
    // Digits are unchanged by toupper, so only the letters a to f differ. The comparison must
    // ignore their case.
    for (char& c : upper.sha256) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(verify(upper, "exact.apk"), std::nullopt);
    TVRelease empty = r;
    // Without a declared size only the digest can decide. The empty file fails against the digest
    // of the large one and passes against the digest of no bytes, so being empty is no error in
    // itself.
    empty.size.reset();
    EXPECT_EQ(verify(empty, "empty.apk"), TVInstallError::badChecksum);
    empty.sha256 = support::hexDigest(support::DigestAlgorithm::sha256, "");
    EXPECT_EQ(verify(empty, "empty.apk"), std::nullopt);
    // A file that cannot be opened surfaces as a system error and is not reported as a wrong
    // checksum.
    EXPECT_THROW(r.verify((folder / "missing.apk").string()), std::system_error);
    runtime::CancelHandle cancelled = runtime::CancelHandle::make();
    // Cancelled before the call, on a file that would otherwise pass, so the exception can only
    // come from the handle.
    cancelled.cancel();
    EXPECT_THROW(r.verify((folder / "exact.apk").string(), cancelled), runtime::CancelledError);
}

TEST(TVRelease, AFileOverTheLimitStopsUnhashedAtTheLimit) {
    TempFolder folder;
    const auto path = folder / "huge.apk";
    { std::ofstream out(path, std::ios::binary); }
    // Sparse: 250 MiB and one byte without writing them.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(TVRelease::maxSize) + 1);
    TVRelease r = good();
    // With no declared size, a size mismatch cannot be what refuses the file.
    r.size.reset();
    // This is the digest of no bytes. If a file over the limit were treated as having hashed
    // nothing, it would match here and be accepted.
    r.sha256 = support::hexDigest(support::DigestAlgorithm::sha256, "");
    EXPECT_EQ(errorOf([&] { r.verify(path.string()); }), TVInstallError::badChecksum);
    // The limit itself still hashes: a file of exactly maxSize bytes gets to the digest check.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(TVRelease::maxSize));
    auto within = support::digestFile(path.string(), support::DigestAlgorithm::sha256, TVRelease::maxSize);
    ASSERT_TRUE(within);
    EXPECT_EQ(within->size, static_cast<std::uint64_t>(TVRelease::maxSize));
}

TEST(TVInstallError, SentencesForPeople) {
    // The sentences are compared byte for byte and contain typographic apostrophes, so this source
    // must stay in UTF-8.
    EXPECT_EQ(TVInstallError(TVInstallError::badRelease).errorDescription(),
              "Norvane couldn’t read the current TV release. Try again in a few minutes.");
    EXPECT_EQ(TVInstallError(TVInstallError::badChecksum).errorDescription(),
              "The download didn’t match the published checksum. Nothing was installed.");
    EXPECT_EQ(TVInstallError(TVInstallError::installFailed).errorDescription(),
              "The TV couldn’t install Norvane. Keep it on and try again.");
    EXPECT_EQ(TVInstallError(TVInstallError::timedOut).errorDescription(),
              "The TV took too long to answer. Check that it’s on, then try again.");
    EXPECT_EQ(TVInstallError(TVInstallError::tools).errorDescription(),
              "Google’s platform-tools couldn’t be set up. Check your connection and try again.");
}
