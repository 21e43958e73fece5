/*
 * Turns a plug-in bundle folder into a record of its identifier, executable name and factory
 * function, or into a sentence saying what is wrong. Control runs straight through
 * readPlugInBundle: check the folder, parse Contents/Info.plist, read two required strings, then
 * go from the plug-in type to its factory IDs and from an ID to a function name. The helpers rest
 * on the property-list layout, where a dictionary is a flat run of key elements, each followed by
 * its value. Nothing is loaded or run here and no state is kept between calls.
 */
#include "Platform/Audio/PlugInBundle.h"

#include <pugixml.hpp>

#include <cstring>
#include <system_error>

namespace platform::audio {

namespace {

// Gives 0 to 15, or -1 for any other character, so callers must test the sign before using the
// result. For example 'b' gives 1 + 10 = 11.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The element after <key>name</key> in a property-list dictionary, or a null node. The first
// of duplicate keys counts.
pugi::xml_node valueOf(pugi::xml_node dict, std::string_view key) {
    for (pugi::xml_node k = dict.child("key"); k; k = k.next_sibling("key")) {
        if (key != k.text().get()) continue;
        // If a key has no value, the next sibling is the following key element, which is returned
        // as if it were the value. Callers therefore check the element name with isElement.
        pugi::xml_node v = k.next_sibling();
        return v.type() == pugi::node_element ? v : pugi::xml_node();
    }
    return {};
}

// A null node gives false, so a failed lookup can be passed in without a check of its own.
bool isElement(pugi::xml_node node, const char* name) {
    return node && node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

// Missing, wrongly typed and empty values each get their own error text, so a returned string is
// never empty.
std::expected<std::string, std::string> stringValue(pugi::xml_node dict, const char* key) {
    pugi::xml_node v = valueOf(dict, key);
    if (!v) return std::unexpected(std::string("Info.plist has no ") + key);
    if (!isElement(v, "string")) return std::unexpected(std::string("Info.plist: ") + key + " is not a string");
    std::string s = v.text().get();
    if (s.empty()) return std::unexpected(std::string("Info.plist: ") + key + " is empty");
    return s;
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace

std::optional<UUIDBytes> parseUUID(std::string_view text) {
    // 8-4-4-4-12 hex digits.
    if (text.size() != 36) return std::nullopt;
    UUIDBytes out{};
    std::size_t byte = 0;
    // Every group has an even number of digits, so a pair never straddles a hyphen: i runs 0, 2,
    // 4, 6, then the hyphen at 8, then 9, 11. The 32 digits give exactly 16 bytes, which keeps
    // byte within the array.
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int hi = hexDigit(text[i]), lo = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit is the high half: "7f" gives 7 * 16 + 15 = 127.
        out[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return byte == 16 ? std::optional(out) : std::nullopt;
}

std::expected<PlugInBundle, std::string> readPlugInBundle(const std::filesystem::path& folder) {
    // With an error code passed, a path that cannot be examined counts as absent instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::unexpected(std::string("not a bundle folder"));
    const std::filesystem::path plistPath = folder / "Contents" / "Info.plist";
    if (!std::filesystem::is_regular_file(plistPath, ec))
        return std::unexpected(std::string("Contents/Info.plist is missing"));

    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_file(plistPath.c_str());
    if (!parsed)
        return std::unexpected(std::string("Contents/Info.plist is not a property list: ") + parsed.description() +
                               " at offset " + std::to_string(parsed.offset));
    // Looking up a child of a null node gives another null node, so one test of dict covers both
    // levels.
    pugi::xml_node dict = doc.child("plist").child("dict");
    if (!isElement(doc.document_element(), "plist") || !dict)
        return std::unexpected(std::string("Contents/Info.plist holds no property-list dictionary"));

    PlugInBundle bundle;
    bundle.folder = folder;
    auto identifier = stringValue(dict, "CFBundleIdentifier");
    if (!identifier) return std::unexpected(identifier.error());
    bundle.identifier = std::move(*identifier);
    auto executable = stringValue(dict, "CFBundleExecutable");
    if (!executable) return std::unexpected(executable.error());
    // The name is joined to Contents/MacOS; anything but a plain file name could reach outside.
    if (!isPlainFileName(*executable))
        return std::unexpected("Info.plist: CFBundleExecutable \"" + *executable + "\" is not a file name");
    bundle.executable = std::move(*executable);

    // CFPlugInTypes maps the plug-in type to factory UUIDs; CFPlugInFactories maps a factory
    // UUID to the name of its function. UUIDs compare as bytes, so their case does not matter.
    pugi::xml_node types = valueOf(dict, "CFPlugInTypes");
    pugi::xml_node factories = valueOf(dict, "CFPlugInFactories");
    if (!isElement(types, "dict")) return std::unexpected(std::string("Info.plist has no CFPlugInTypes dictionary"));
    if (!isElement(factories, "dict"))
        return std::unexpected(std::string("Info.plist has no CFPlugInFactories dictionary"));

    pugi::xml_node factoryIDs;
    for (pugi::xml_node k = types.child("key"); k; k = k.next_sibling("key")) {
        // A key that is not a UUID parses to nullopt and matches nothing. The first matching key
        // decides, even if its value then turns out not to be an array.
        if (parseUUID(k.text().get()) == kPlugInTypeUUID) {
            factoryIDs = k.next_sibling();
            break;
        }
    }
    if (!isElement(factoryIDs, "array"))
        return std::unexpected(std::string("Info.plist maps no factory to the audio server plug-in type"));

    for (pugi::xml_node id = factoryIDs.child("string"); id; id = id.next_sibling("string")) {
        auto uuid = parseUUID(id.text().get());
        // This skip also protects the comparison below: two nullopt values compare equal, so a
        // malformed ID would otherwise match a malformed factory key.
        if (!uuid) continue;
        for (pugi::xml_node k = factories.child("key"); k; k = k.next_sibling("key")) {
            if (parseUUID(k.text().get()) != uuid) continue;
            pugi::xml_node fn = k.next_sibling();
            // An entry without a usable name does not end the search; later keys with the same
            // UUID and then the remaining IDs are still tried, in file order.
            if (isElement(fn, "string") && *fn.text().get()) {
                bundle.factoryFunction = fn.text().get();
                return bundle;
            }
        }
    }
    return std::unexpected(
        std::string("Info.plist: no factory of the audio server plug-in type is in CFPlugInFactories"));
}

} // namespace platform::audio
