#pragma once
// Explicit identities: the ids of list items (ForEach), of `.id(...)` and of presented items.
// A key is a 64-bit digest of the value; two equal values give the same key.

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace viewkit {

namespace detail {
constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    // splitmix64 step over the combined value: cheap, well spread.
    std::uint64_t z = h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
std::uint64_t hashBytes(std::string_view s);
} // namespace detail

class Key {
  public:
    Key() = default;
    Key(std::string_view s) : hash_(detail::hashBytes(s)), text_(s) {} // NOLINT
    Key(const char* s) : Key(std::string_view(s)) {}                   // NOLINT
    Key(const std::string& s) : Key(std::string_view(s)) {}            // NOLINT
    template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>) Key(T v)
        : hash_(detail::mix(0x51ED270B27A2C1ull, static_cast<std::uint64_t>(v))),
          text_(std::to_string(static_cast<long long>(v))) {} // NOLINT
    // Any other value with a std::hash specialisation.
    template <class T>
    requires(!std::is_integral_v<T> && !std::is_enum_v<T> && !std::is_convertible_v<const T&, std::string_view> &&
             requires(const T& t) {
                 { std::hash<T>{}(t) } -> std::convertible_to<std::size_t>;
             }) Key(const T& v)
        : hash_(detail::mix(0x7A11F00Dull, std::hash<T>{}(v))) {} // NOLINT

    std::uint64_t hash() const { return hash_; }
    const std::string& text() const { return text_; }
    friend bool operator==(const Key& a, const Key& b) { return a.hash_ == b.hash_; }

  private:
    std::uint64_t hash_ = 0;
    std::string text_;
};

} // namespace viewkit
