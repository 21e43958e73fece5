/*
 * Finds the macOS platform-tools archive in an XML manifest and checks a downloaded file against
 * that entry. fromManifest() parses the bytes, requires a single root element and has walk()
 * replay the tree as start, characters and end calls on a ManifestReader, which gathers the fields
 * of one archive at a time. What it gathers must pass make(), the one place here that calls the
 * private constructor, so an entry has a checked name, size and digest before verify() compares a
 * file with it.
 */
#include "QuendalKit/TV/PlatformToolsArchive.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <pugixml.hpp>

#include "QuendalKit/TV/TVInstallError.h"
#include "QuendalKit/TV/TVText.h"
#include "Runtime/Task.h"
#include "Support/Digest.h"

namespace quendalkit {

std::string PlatformToolsArchive::repository(std::string_view onHost) {
    return "https://" + std::string(onHost) + "/android/repository/";
}
std::string PlatformToolsArchive::manifest(std::string_view onHost) { return repository(onHost) + "repository2-3.xml"; }

std::optional<PlatformToolsArchive> PlatformToolsArchive::make(std::string file, std::int64_t size,
                                                               std::string_view sha1) {
    if (!file.starts_with("platform-tools_r") || !file.ends_with("-darwin.zip")) return std::nullopt;
    if (file.size() > 79) return std::nullopt;
    // No slash, percent sign or upper-case letter passes, so url() appends exactly one path
    // component to the repository address.
    if (!std::all_of(file.begin(), file.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '-';
        }))
        return std::nullopt;
    if (size < 1 || size > maxSize) return std::nullopt;
    // Lower-casing has to come before the digit test, which accepts only a to f, and it lets
    // operator== treat digests that differ only in case as equal.
    std::string lower(sha1);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.size() != 40 || !std::all_of(lower.begin(), lower.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    return PlatformToolsArchive(std::move(file), size, std::move(lower));
}

namespace {

// A decimal integer: an optional sign, then digits only, within the 64-bit range.
std::optional<std::int64_t> decimal(std::string_view v) {
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // The negative range reaches one further than the positive one, so "-9223372036854775808" is
    // accepted and the same digits without the sign are not.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so magnitude * 10 + digit cannot pass limit. For a positive
        // number at magnitude 922337203685477580, a digit 7 just fits, while for 8 the right side
        // drops to 922337203685477579 and the number is refused.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The lowest value is returned by name because its magnitude does not fit in int64_t and so
    // cannot be cast and then negated.
    if (negative)
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// Reads the manifest's events (element start, character data, element end) in document order.
class ManifestReader {
  public:
    std::optional<PlatformToolsArchive> found;

    void start(std::string_view name, const pugi::xml_node& element) {
        path_.emplace_back(name);
        text_.clear();
        if (name == "remotePackage") {
            pugi::xml_attribute p = element.attribute("path");
            inPackage_ = p && std::string_view(p.value()) == "platform-tools";
        }
        if (!inPackage_) return;
        if (name == "archive") {
            // Each archive starts with no fields, so a value left from an earlier one, such as the
            // url for another system, cannot complete this one.
            size_.reset();
            sha1_.reset();
            file_.reset();
            host_.reset();
        } else if (name == "checksum") {
            pugi::xml_attribute type = element.attribute("type");
            // The empty string is a marker that lasts until this element ends: end() then finds
            // sha1_ set and clears it instead of storing the text. A later sha1 checksum finds it
            // unset and is stored.
            if (!type || std::string_view(type.value()) != "sha1") sha1_ = std::string();
        }
    }

    void characters(std::string_view data) { text_.append(data); }

    void end(std::string_view name) {
        if (inPackage_) {
            const std::string v = tvtext::trimmedWhiteSpace(text_);
            // The element's own name is still on top of path_, so its parent is one below. The pop
            // must stay after these checks.
            const std::string_view parent = path_.size() >= 2 ? std::string_view(path_[path_.size() - 2]) : "";
            const bool inComplete = path_.size() >= 2 && parent == "complete";
            // size, checksum and url count only directly under complete; elements of the same name
            // elsewhere in an archive do not set these fields.
            if (name == "size" && inComplete) {
                size_ = decimal(v);
            } else if (name == "checksum" && inComplete) {
                if (!sha1_) sha1_ = v;
                else sha1_.reset();
            } else if (name == "url" && inComplete) {
                file_ = v;
            } else if (name == "host-os") {
                host_ = v;
            } else if (name == "archive" && !found) {
                // Deciding at the archive's end lets host-os stand before or after complete. When
                // make() refuses the entry, found stays empty and a later archive can still be
                // taken.
                if (host_ == "macosx" && file_ && size_ && sha1_)
                    found = PlatformToolsArchive::make(*file_, *size_, *sha1_);
            } else if (name == "remotePackage") {
                inPackage_ = false;
            }
        }
        if (!path_.empty()) path_.pop_back();
        text_.clear();
    }

  private:
    bool inPackage_ = false;
    std::vector<std::string> path_;
    std::string text_;
    std::optional<std::int64_t> size_;
    std::optional<std::string> sha1_; // empty: a checksum of another kind
    std::optional<std::string> file_;
    std::optional<std::string> host_;
};

// A document is one element with nothing but markup (declarations, comments, instructions) around it.
bool singleRoot(const pugi::xml_document& doc) {
    // pugixml accepts several top-level elements, while walk() starts at the first and stays
    // inside it, so the count keeps a second one from being silently ignored.
    int elements = 0;
    for (pugi::xml_node child : doc.children()) {
        switch (child.type()) {
        case pugi::node_element: ++elements; break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
            if (!tvtext::trimmedWhiteSpace(child.value()).empty()) return false;
            break;
        default: break;
        }
    }
    return elements == 1;
}

// Walks the tree in document order without recursion (a deep document cannot exhaust the stack).
void walk(const pugi::xml_document& doc, ManifestReader& reader) {
    pugi::xml_node node = doc.document_element();
    const pugi::xml_node root = node;
    while (node) {
        if (node.type() == pugi::node_element) {
            reader.start(node.name(), node);
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            // An element without children gets its end here; one with children gets it in the
            // climb below, after its last child. For a size holding 5 inside complete, the reader
            // sees start complete, start size, characters 5, end size, end complete.
            reader.end(node.name());
        } else if (node.type() == pugi::node_pcdata) {
            reader.characters(node.value());
        }
        // Next in document order: the next sibling, else close parents until one has one.
        while (node && !node.next_sibling()) {
            if (node == root) return;
            node = node.parent();
            reader.end(node.name());
            if (node == root) return;
        }
        // Keeps the walk inside the root when other nodes follow it.
        if (node == root) return;
        node = node.next_sibling();
    }
}

} // namespace

std::optional<PlatformToolsArchive> PlatformToolsArchive::fromManifest(std::string_view bytes) {
    pugi::xml_document doc;
    // Character references and the five predefined entities only: no DTD is read, so no entity
    // of one is expanded and nothing outside the document is fetched. Names are taken as
    // written, prefixes included.
    const unsigned options = pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute;
    pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
    if (!result || !singleRoot(doc)) return std::nullopt;
    ManifestReader reader;
    walk(doc, reader);
    return reader.found;
}

void PlatformToolsArchive::verify(const std::string& path, const runtime::CancelHandle& cancelled) const {
    // Cancelling leaves through the exception thrown by the last callback, so it is not reported
    // as TVInstallError::tools. make() guarantees a size of at least 1, so the casts to unsigned
    // keep its value.
    auto digest = support::digestFile(
        path, support::DigestAlgorithm::sha1, static_cast<std::uint64_t>(size_),
        [&] { return cancelled.isCancelled(); }, [] { throw runtime::CancelledError{}; });
    if (!digest || digest->size != static_cast<std::uint64_t>(size_) || digest->hex != sha1_)
        throw TVInstallError(TVInstallError::tools);
}

} // namespace quendalkit
