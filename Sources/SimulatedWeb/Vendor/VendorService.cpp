/*
 * Builds three platform-tools archives, keeps their bytes in memory and serves one of them with a
 * manifest that describes it. The constructor reads the archives from the web's folder, or signs a
 * copy of the tool and zips it, then mounts two routes that call manifest() and archive() at each
 * request. The current fault steers both: archive() picks or alters the bytes, and manifest()
 * derives the digest and size it states. A fault set between requests thus takes effect at the
 * next one.
 */
#include "SimulatedWeb/Vendor/VendorService.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "QuendalKit/TV/PlatformToolsArchive.h"
#include "Support/Digest.h"

namespace simweb::vendor {

namespace {

namespace fs = std::filesystem;

// Reads the file whole in binary mode; one that cannot be opened throws rather than reading as
// empty.
std::string vendorRead(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A zip of (path, bytes, mode) entries, written to `file`.
std::string vendorZip(const fs::path& file, const std::vector<std::tuple<std::string, std::string, int>>& entries) {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) {
        archive_write_free(a);
        throw std::runtime_error("cannot write " + file.string());
    }
    for (const auto& [path, bytes, mode] : entries) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, path.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, static_cast<mode_t>(mode));
        archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
        archive_write_header(a, e);
        archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(e);
    }
    // Closing writes the zip's central directory, so the file is read back only after it.
    archive_write_close(a);
    archive_write_free(a);
    return vendorRead(file);
}

// The url is the bare file name, relative to the manifest's own folder, which is why the
// constructor mounts the archive beside the manifest.
std::string vendorArchiveXML(const std::string& file, std::size_t size, const std::string& sha1,
                             const std::string& host) {
    return "        <archive>\n          <complete>\n            <size>" + std::to_string(size) +
           "</size>\n            <checksum type=\"sha1\">" + sha1 + "</checksum>\n            <url>" + file +
           "</url>\n          </complete>\n          <host-os>" + host + "</host-os>\n        </archive>\n";
}

} // namespace

VendorService::VendorService(Web& web, Options options) {
    const fs::path folder = web.webJSONFile().parent_path() / "Vendor";
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    const fs::path goodFile = folder / kArchiveFile, unsignedFile = folder / "unsigned.zip",
                   slipFile = folder / "zip-slip.zip";
    // Reuse needs all three files: if one is missing, all are made again, so that they hold the
    // same tool. Files found are taken as they are, so another tool or signer in the options shows
    // only once they are deleted.
    if (fs::exists(goodFile) && fs::exists(unsignedFile) && fs::exists(slipFile)) {
        archives_ = {vendorRead(goodFile), vendorRead(unsignedFile), vendorRead(slipFile)};
    } else {
        const fs::path tool = folder / "adb";
        // Signing works on this copy, not on the executable named in the options.
        fs::copy_file(options.adbExecutable, tool, fs::copy_options::overwrite_existing, ec);
        if (ec) throw std::runtime_error("cannot copy the tool: " + ec.message());
        std::string error;
        if (!platform::security::signCode(tool, options.signer, error)) throw std::runtime_error(error);
        const std::string adb = vendorRead(tool), signature = vendorRead(platform::security::signaturePath(tool));
        archives_.good = vendorZip(
            goodFile, {{"platform-tools/adb", adb, 0755}, {"platform-tools/_CodeSignature/adb.cms", signature, 0644}});
        archives_.unsignedTool = vendorZip(unsignedFile, {{"platform-tools/adb", adb, 0755}});
        // Apart from its last entry this archive equals the good one, signature included, so the
        // path alone sets it apart. That path leads one level above the folder the zip is unpacked
        // in.
        archives_.zipSlip = vendorZip(slipFile, {{"platform-tools/adb", adb, 0755},
                                                 {"platform-tools/_CodeSignature/adb.cms", signature, 0644},
                                                 {"platform-tools/../../escaped", "outside\n", 0644}});
    }
    const std::string host = options.host;
    // Both handlers capture `this`, so the service must live as long as the web may call them.
    web.mount(host, "/android/repository/repository2-3.xml",
              [this](const WebRequest&) { return WebReply(200, manifest(), "application/xml"); });
    web.mount(host, std::string("/android/repository/") + kArchiveFile,
              [this](const WebRequest&) { return WebReply(200, archive(), "application/zip"); });
}

void VendorService::setFault(Fault fault) { fault_ = fault; }
VendorService::Fault VendorService::fault() const { return fault_; }

std::string VendorService::archive() const {
    switch (fault_.load()) {
    case Fault::unsignedTool: return archives_.unsignedTool;
    case Fault::zipSlip: return archives_.zipSlip;
    case Fault::tamperedArchive: {
        std::string changed = archives_.good;
        // Flipping one bit of the middle byte changes the content but not the length, so the
        // manifest's size still fits and its digest does not. In an archive of 1001 bytes this is
        // the byte at 500.
        changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x20);
        return changed;
    }
    // The two manifest faults come here as well: the archive they serve is the good one.
    default: return archives_.good;
    }
}

std::string VendorService::manifest() const {
    // What the manifest vouches for: the archive as published (a tampered one was changed later).
    const std::string published = fault_ == Fault::tamperedArchive ? archives_.good : archive();
    std::string sha1 = support::hexDigest(support::DigestAlgorithm::sha1, published);
    std::size_t size = published.size();
    // The digest of the archive with one byte added: well formed, yet not that of the file served.
    if (fault_ == Fault::wrongDigest) sha1 = support::hexDigest(support::DigestAlgorithm::sha1, published + "x");
    // The digest stays right: an archive of 1000 bytes is stated as 1001.
    if (fault_ == Fault::wrongSize) size += 1;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<sdk:sdk-repository xmlns:sdk=\"http://schemas.android.com/sdk/android/repo/repository2/03\" xmlns:common=\"http://schemas.android.com/repository/android/common/02\" xmlns:generic=\"http://schemas.android.com/repository/android/generic/02\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "  <license id=\"android-sdk-license\" type=\"text\">Terms of the simulated vendor.</license>\n"
           "  <channel id=\"channel-0\">stable</channel>\n"
           "  <remotePackage path=\"platform-tools\">\n"
           "    <type-details xsi:type=\"generic:genericDetailsType\"/>\n"
           "    <revision><major>35</major><minor>0</minor><micro>2</micro></revision>\n"
           "    <display-name>Android SDK Platform-Tools</display-name>\n"
           "    <uses-license ref=\"android-sdk-license\"/>\n"
           "    <channelRef ref=\"channel-0\"/>\n"
           "    <archives>\n" +
           vendorArchiveXML("platform-tools_r35.0.2-linux.zip", 7000000, std::string(40, '1'), "linux") +
           vendorArchiveXML("platform-tools_r35.0.2-win.zip", 7000000, std::string(40, '2'), "windows") +
           vendorArchiveXML(kArchiveFile, size, sha1, "macosx") +
           "    </archives>\n  </remotePackage>\n</sdk:sdk-repository>\n";
}

} // namespace simweb::vendor
