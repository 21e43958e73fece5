#pragma once
// What the fuzz targets share: a check that stops the process (so the fuzzer saves the input)
// with a message saying which property failed, the record round trip every settings file
// must survive, and a reader that splits one input into several fields.

#include "Support/Coding.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    const std::string shown(detail);
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, shown.c_str());
    std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) fail(what, detail);
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A settings record read from any bytes either fails with a stated reason, or is a value that
// saves, and reads back from what was saved (with the same reading options) as the same value.
template <class T> void recordRoundTrip(std::string_view bytes) {
    auto decoded = support::decodeJSON<T>(bytes, {.allowFragments = true});
    if (!decoded) {
        check(!decoded.error().describe().empty(), "a refused record says why");
        return;
    }
    for (bool pretty : {false, true}) {
        auto saved = support::encodeJSON(*decoded, {.pretty = pretty});
        check(saved.has_value(), "a decoded record encodes", saved ? std::string_view() : saved.error().message);
        auto back = support::decodeJSON<T>(*saved, {.allowFragments = true});
        check(back.has_value(), "an encoded record decodes", back ? std::string_view() : back.error().describe());
        check(*back == *decoded, "a record reads back equal", *saved);
    }
}

// Takes fields off the front of an input: single bytes, then a length-prefixed piece
// (two bytes of length, little-endian), and whatever is left.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}
    bool empty() const { return rest_.empty(); }
    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        std::uint8_t b = rest_[0];
        rest_ = rest_.subspan(1);
        return b;
    }
    std::span<const std::uint8_t> piece() {
        std::size_t n = byte();
        n |= static_cast<std::size_t>(byte()) << 8;
        n = std::min(n, rest_.size());
        auto out = rest_.first(n);
        rest_ = rest_.subspan(n);
        return out;
    }
    std::string pieceText() {
        auto p = piece();
        return {reinterpret_cast<const char*>(p.data()), p.size()};
    }
    std::span<const std::uint8_t> remaining() {
        auto out = rest_;
        rest_ = {};
        return out;
    }
    std::string remainingText() {
        auto p = remaining();
        return {reinterpret_cast<const char*>(p.data()), p.size()};
    }

  private:
    std::span<const std::uint8_t> rest_;
};

} // namespace fuzz
