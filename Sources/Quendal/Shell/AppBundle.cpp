/*
 * Keeps an application bundle on the simulated Mac's disk as two things that belong together: an
 * information list in XML and a symbolic link to the real program. Writing goes through place,
 * which builds the list from a MainBundle and then sets the link; read takes the same keys back
 * out. At start useOnDisk picks between the bundle found there and the running one, and
 * placeNewerBuild later rewrites the bundle with a higher build. The disk and the process's
 * installed MainBundle are the shared state.
 */
#include "Quendal/Shell/AppBundle.h"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>

#include "Support/Files.h"

namespace shell {

namespace fs = std::filesystem;
using platform::system::MainBundle;

namespace {

// Quotes need no escape, since the values stand only as element text, not in attributes. For
// example "A&B" becomes "A&amp;B", which the XML parser turns back into "A&B" on reading.
std::string bundlePlistEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string bundleInformationList(const MainBundle& bundle) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n";
    auto entry = [&](const char* key, const std::string& value) {
        out << "\t<key>" << key << "</key>\n\t<string>" << bundlePlistEscaped(value) << "</string>\n";
    };
    entry("CFBundleExecutable", AppBundle::executableName);
    // An absent value leaves its key out altogether, so reading the list back gives none again and
    // not an empty string.
    if (bundle.identifier) entry("CFBundleIdentifier", *bundle.identifier);
    entry("CFBundlePackageType", "APPL");
    if (bundle.shortVersion) entry("CFBundleShortVersionString", *bundle.shortVersion);
    if (bundle.version) entry("CFBundleVersion", *bundle.version);
    out << "</dict>\n</plist>\n";
    return out.str();
}

std::optional<std::string> bundlePlistValue(const pugi::xml_document& doc, const char* key) {
    // A plist dict is a flat run of siblings in which each key is followed by its value, so the
    // value is the node after the matching key. A value that is not a string counts as none.
    for (pugi::xml_node node = doc.child("plist").child("dict").first_child(); node; node = node.next_sibling()) {
        if (std::strcmp(node.name(), "key") != 0 || std::strcmp(node.text().get(), key) != 0) continue;
        pugi::xml_node value = node.next_sibling();
        if (std::strcmp(value.name(), "string") != 0) return std::nullopt;
        return std::string(value.text().get());
    }
    return std::nullopt;
}

bool linkBundleProgram(const fs::path& bundleFolder, const fs::path& program) {
    std::error_code ec;
    const fs::path link = bundleFolder / "Contents/MacOS" / AppBundle::executableName;
    fs::create_directories(link.parent_path(), ec);
    // A link that already names the program is left untouched. Otherwise whatever lies there is
    // removed first, because create_symlink fails on an existing path; its error alone decides the
    // result.
    if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == program) return true;
    fs::remove(link, ec);
    fs::create_symlink(program, link, ec);
    return !ec;
}

} // namespace

fs::path AppBundle::folder(const fs::path& macRoot, const MainBundle& bundle) {
    // The Mac path is absolute, and joining an absolute path would drop macRoot. Without its root,
    // "/Applications/X.app" lands under macRoot.
    return macRoot / fs::path(bundle.path).relative_path();
}

bool AppBundle::place(const fs::path& macRoot, const MainBundle& bundle, const fs::path& program) {
    const fs::path at = folder(macRoot, bundle);
    if (!support::files::createDirectories(at / "Contents", 0755)) return false;
    if (!support::files::writeAtomic(at / "Contents/Info.plist", bundleInformationList(bundle), 0644)) return false;
    return linkBundleProgram(at, program);
}

std::optional<MainBundle> AppBundle::read(const fs::path& macRoot, const std::string& macPath) {
    MainBundle bundle;
    bundle.path = macPath;
    pugi::xml_document doc;
    if (!doc.load_file((folder(macRoot, bundle) / "Contents/Info.plist").c_str())) return std::nullopt;
    bundle.identifier = bundlePlistValue(doc, "CFBundleIdentifier");
    bundle.shortVersion = bundlePlistValue(doc, "CFBundleShortVersionString");
    bundle.version = bundlePlistValue(doc, "CFBundleVersion");
    return bundle;
}

MainBundle AppBundle::useOnDisk(const fs::path& macRoot, const fs::path& program) {
    const MainBundle running = platform::system::mainBundle();
    auto onDisk = read(macRoot, running.path);
    // A list with another identifier, or none where the running bundle has one, is overwritten by
    // the running bundle's.
    if (!onDisk || onDisk->identifier != running.identifier) {
        (void)place(macRoot, running, program);
        return running;
    }
    (void)linkBundleProgram(folder(macRoot, *onDisk), program);
    platform::system::installMainBundle(*onDisk);
    return *onDisk;
}

std::optional<std::string> AppBundle::placeNewerBuild(const fs::path& macRoot) {
    const MainBundle current = platform::system::mainBundle();
    auto bundle = read(macRoot, current.path);
    if (!bundle) return std::nullopt;
    long build = 0;
    try {
        // stol reads the leading digits: "41" gives 42 as the next build. A missing, non-numeric
        // or out-of-range version counts as 0, so the next is 1.
        build = bundle->version ? std::stol(*bundle->version) : 0;
    } catch (const std::exception&) {
        build = 0;
    }
    bundle->version = std::to_string(build + 1);
    const fs::path link = folder(macRoot, *bundle) / "Contents/MacOS" / executableName;
    std::error_code ec;
    // The program is taken from the present link; when that cannot be read, nothing is written.
    const fs::path program = fs::read_symlink(link, ec);
    if (ec || !place(macRoot, *bundle, program)) return std::nullopt;
    return bundle->version;
}

} // namespace shell
