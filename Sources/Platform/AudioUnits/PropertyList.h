#pragma once
// Property lists: the platform's form for an effect's full state. A value tree written as a
// binary property list ("bplist00") and read back from binary or XML form.
//
// Reading is meant for outside input: the bytes are bounded in size, the tree in depth and in
// the number of values, and anything past a bound is refused as a whole.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::audiounits {

struct PlistValue;
using PlistDictionary = std::map<std::string, PlistValue>;
using PlistArray = std::vector<PlistValue>;

struct PlistData {
    std::string bytes;
    bool operator==(const PlistData&) const = default;
};

struct PlistValue {
    std::variant<bool, std::int64_t, double, std::string, PlistData, PlistArray, PlistDictionary> value;

    PlistValue() : value(false) {}
    PlistValue(bool b) : value(b) {}
    PlistValue(int i) : value(std::int64_t{i}) {}
    PlistValue(std::int64_t i) : value(i) {}
    PlistValue(double d) : value(d) {}
    PlistValue(const char* s) : value(std::string(s)) {}
    PlistValue(std::string s) : value(std::move(s)) {}
    PlistValue(PlistData d) : value(std::move(d)) {}
    PlistValue(PlistArray a) : value(std::move(a)) {}
    PlistValue(PlistDictionary d) : value(std::move(d)) {}

    const PlistDictionary* dictionary() const { return std::get_if<PlistDictionary>(&value); }
    const std::string* string() const { return std::get_if<std::string>(&value); }
    // A real or an integer as a double.
    std::optional<double> number() const;
    std::optional<std::int64_t> integer() const;

    bool operator==(const PlistValue&) const = default;
};

struct PlistLimits {
    std::size_t maxBytes = 4u << 20; // 4 MiB
    int maxDepth = 32;               // containers nested in containers
    std::size_t maxValues = 100000;  // values in the whole tree
};

// Binary property list bytes; none when the tree cannot be written (a non-finite real).
std::optional<std::string> writeBinaryPlist(const PlistValue& root);
// XML form, for logs and tools.
std::optional<std::string> writeXMLPlist(const PlistValue& root);
// A tree from binary or XML bytes; none when the bytes do not read or pass a limit.
std::optional<PlistValue> readPlist(std::string_view bytes, const PlistLimits& limits = {});

} // namespace platform::audiounits
