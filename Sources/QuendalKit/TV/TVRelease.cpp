/*
 * Reads the release document, checks its values against the service it came from, and checks a
 * downloaded file against its size and digest. fromJSON settles only presence, types and a
 * parsable URL; the rules on the values are in validate, so a release that was merely parsed may
 * still break them. verify works on the file alone and does not repeat those rules.
 */
#include "QuendalKit/TV/TVRelease.h"

#include <algorithm>

#include "QuendalKit/TV/TVInstallError.h"
#include "QuendalKit/URLParts.h"
#include "Runtime/Task.h"
#include "Support/Digest.h"
#include "Support/JSONValue.h"
#include "Support/Unicode.h"

namespace quendalkit {

namespace {

// Upper-case digits fail, so the caller lower-cases first.
bool isLowerHex(std::string_view s, std::size_t length) {
    return s.size() == length &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Changes only A to Z, whatever the locale.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

std::optional<TVRelease> TVRelease::fromJSON(std::string_view bytes) {
    auto parsed = support::parseJSON(bytes);
    if (!parsed) return std::nullopt;
    const support::JSONObject* object = parsed->object();
    if (!object) return std::nullopt;
    // A missing key and a value that is not a string both give null, so one test below refuses
    // either.
    auto text = [&](std::string_view key) -> const std::string* {
        const support::JSONValue* v = object->find(key);
        return v ? v->string() : nullptr;
    };
    const std::string* product = text("product");
    const std::string* versionName = text("versionName");
    const std::string* url = text("url");
    const std::string* sha256 = text("sha256");
    if (!product || !versionName || !url || !sha256) return std::nullopt;
    if (!URLParts::parse(*url)) return std::nullopt;
    TVRelease release{*product, *versionName, *url, *sha256, std::nullopt};
    // Absent or null leaves the size unknown, but a value that is no exact 64-bit integer refuses
    // the whole document.
    if (const support::JSONValue* size = object->find("size"); size && !size->isNull()) {
        auto exact = size->exactInt64();
        if (!exact) return std::nullopt;
        release.size = *exact;
    }
    return release;
}

std::string TVRelease::filename() const {
    auto parts = URLParts::parse(url);
    return parts ? parts->lastPathComponent() : std::string();
}

void TVRelease::validate(const std::string& service) const {
    const TVInstallError bad(TVInstallError::badRelease);
    if (product != "norvane-tv") throw bad;
    // Counts characters as a reader sees them, so a letter with a combining accent is one; 1 to 49
    // are accepted.
    const std::size_t characters = support::unicode::graphemeCount(versionName);
    if (characters == 0 || characters >= 50) throw bad;
    auto package = URLParts::parse(url);
    auto home = URLParts::parse(service);
    if (!package || !home) throw bad;
    // Ports are compared as written: ":443" on one side and no port on the other do not match,
    // even for https.
    if (package->scheme != home->scheme || package->host != home->host || package->port != home->port) throw bad;
    if (package->user || package->password) throw bad;
    const std::string name = package->lastPathComponent();
    // Rebuilding the path from its last component refuses deeper folders and trailing slashes:
    // "/tv/x/a.apk" gives "a.apk", and "/tv/a.apk" differs from the path.
    if (package->path != "/tv/" + name) throw bad;
    if (package->query || package->fragment) throw bad;
    if (name.size() >= 120 || !name.starts_with("norvane-tv-") || !name.ends_with(".apk")) throw bad;
    if (!std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                   c == '-';
        }))
        throw bad;
    if (!isLowerHex(asciiLower(sha256), 64)) throw bad;
    if (size && (*size < 1 || *size > maxSize)) throw bad;
}

void TVRelease::verify(const std::string& path, const runtime::CancelHandle& cancelled) const {
    // The size limit applies here even when the document gives no size.
    auto digest = support::digestFile(
        path, support::DigestAlgorithm::sha256, static_cast<std::uint64_t>(maxSize),
        [&] { return cancelled.isCancelled(); }, [] { throw runtime::CancelledError{}; });
    if (!digest) throw TVInstallError(TVInstallError::badChecksum);
    // Comparing the exact size first gives a cut-off download the same error as a wrong digest.
    if (size && static_cast<std::uint64_t>(*size) != digest->size) throw TVInstallError(TVInstallError::badChecksum);
    if (digest->hex != asciiLower(sha256)) throw TVInstallError(TVInstallError::badChecksum);
}

} // namespace quendalkit
