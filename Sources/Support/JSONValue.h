#pragma once
// A JSON tree. Numbers are 64-bit floating point, except whole numbers read or
// built as integers, which are kept as exact 64-bit integers (signed, or
// unsigned above the signed range) so that they are written back unchanged;
// booleans are never numbers.
// Object members are kept sorted by key (byte order, which is code-point order
// for UTF-8), so writing a tree gives sorted keys without extra work.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace support {

class JSONValue;
using JSONArray = std::vector<JSONValue>;

class JSONObject {
  public:
    using Member = std::pair<std::string, JSONValue>;

    JSONObject() = default;
    // Builds an object from members in any order; a later duplicate key wins.
    static JSONObject fromMembers(std::vector<Member> members);

    const JSONValue* find(std::string_view key) const;
    JSONValue* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Inserts or replaces.
    void set(std::string key, JSONValue value);
    bool erase(std::string_view key);

    std::size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    auto begin() const { return members_.begin(); }
    auto end() const { return members_.end(); }

    bool operator==(const JSONObject& other) const;

  private:
    std::vector<Member> members_;
};

class JSONValue {
  public:
    enum class Kind { null, boolean, number, string, array, object };

    JSONValue() : v_(nullptr) {}
    JSONValue(std::nullptr_t) : v_(nullptr) {}
    JSONValue(bool b) : v_(b) {}
    JSONValue(double d) : v_(d) {}
    JSONValue(int i) : v_(static_cast<std::int64_t>(i)) {}
    JSONValue(long i) : v_(static_cast<std::int64_t>(i)) {}
    JSONValue(long long i) : v_(static_cast<std::int64_t>(i)) {}
    JSONValue(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    JSONValue(unsigned long i) : JSONValue(static_cast<unsigned long long>(i)) {}
    JSONValue(unsigned long long i) {
        if (i <= static_cast<unsigned long long>(INT64_MAX)) v_ = static_cast<std::int64_t>(i);
        else v_ = static_cast<std::uint64_t>(i);
    }
    JSONValue(std::string s) : v_(std::move(s)) {}
    JSONValue(std::string_view s) : v_(std::string(s)) {}
    JSONValue(const char* s) : v_(std::string(s)) {}
    JSONValue(JSONArray a) : v_(std::move(a)) {}
    JSONValue(JSONObject o) : v_(std::move(o)) {}

    Kind kind() const {
        auto i = v_.index();
        return i >= kSignedIndex ? Kind::number : static_cast<Kind>(i);
    }
    bool isNull() const { return kind() == Kind::null; }

    // Typed accessors: absent (or null) when the value is of another kind.
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    // A whole number held as an integer (any signed 64-bit value), or a
    // floating-point one of magnitude at most 2^53 - 1; absent for anything else.
    std::optional<std::int64_t> integer() const;
    // Exactly the value, when it is a whole number in the range (integers held
    // exactly, or a whole floating-point value inside the range); absent otherwise.
    std::optional<std::int64_t> exactInt64() const;
    std::optional<std::uint64_t> exactUInt64() const;
    // Whether the number is held as an exact integer rather than floating point.
    bool isExactInteger() const { return v_.index() >= kSignedIndex; }
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const JSONArray* array() const { return std::get_if<JSONArray>(&v_); }
    const JSONObject* object() const { return std::get_if<JSONObject>(&v_); }
    JSONArray* array() { return std::get_if<JSONArray>(&v_); }
    JSONObject* object() { return std::get_if<JSONObject>(&v_); }

    // The member of an object; absent for a missing key or a non-object.
    const JSONValue* operator[](std::string_view key) const;

    static JSONValue strings(const std::vector<std::string>& texts);

    // Numbers compare by value, whichever way they are held.
    bool operator==(const JSONValue& other) const;

  private:
    static constexpr std::size_t kSignedIndex = 6;
    std::variant<std::nullptr_t, bool, double, std::string, JSONArray, JSONObject, std::int64_t, std::uint64_t> v_;
};

inline bool JSONObject::operator==(const JSONObject& other) const { return members_ == other.members_; }

inline std::optional<bool> JSONValue::boolean() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

inline std::optional<double> JSONValue::number() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
    return std::nullopt;
}

struct JSONError {
    std::string message;
};

struct ParseOptions {
    // Whether a bare string, number, boolean or null may stand at the top level.
    bool allowFragments = false;
};

struct WriteOptions {
    bool pretty = false;
    // Write "/" as "\/" (the record coder's default); the generic tree writer leaves it bare.
    bool escapeSlashes = true;
};

// Deepest nesting of arrays and objects that is read or written; deeper
// documents are refused rather than risk the stack.
inline constexpr int kMaxJSONDepth = 512;

std::expected<JSONValue, JSONError> parseJSON(std::string_view bytes, ParseOptions options = {});
// Fails on a non-finite number, text that is not UTF-8, or nesting deeper than kMaxJSONDepth.
std::expected<std::string, JSONError> writeJSON(const JSONValue& value, WriteOptions options = {});

// The member `key` of a value that may be absent; absent as well for a non-object.
inline const JSONValue* member(const JSONValue* value, std::string_view key) { return value ? (*value)[key] : nullptr; }

// The tree operations shared setups, backups and the venue use on unknown JSON.
namespace json {
// Absent when the bytes are not JSON or the top level is not an object or array.
std::optional<JSONValue> parse(std::string_view bytes);
// Sorted keys, bare top-level values allowed, slashes not escaped; empty on failure.
std::string encoded(const JSONValue& value, bool pretty);
} // namespace json

} // namespace support
