/*
 * Drives the key-mapping tool as a child process: mappings go out as a JSON argument and come back
 * as printed text, which is checked for valid UTF-8 and parsed line by line. Applying first saves
 * the mapping then in force, unless one is already saved, and restoring writes the saved one back.
 * One mutex is held across each whole apply or restore, so the two can't interleave; a second
 * guards only the saved value and is never held while the tool runs. Where both are needed, the
 * first is taken before the second.
 */
#include "InputCore/HIDUtil.h"

#include "Platform/Processes/ProcessRunner.h"
#include "Support/Required.h"

#include <algorithm>
#include <charconv>

namespace inputcore {

namespace {

constexpr std::string_view kSrc = "HIDKeyboardModifierMappingSrc";
constexpr std::string_view kDst = "HIDKeyboardModifierMappingDst";

// Decodes each sequence to reject what the lead and continuation bits alone would let through:
// overlong forms, surrogates and values above 0x10FFFF. C0 80, for example, decodes to 0, below
// the two-byte minimum of 0x80, and fails.
bool validUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0, min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // i + n is the index of the last continuation byte, so a sequence cut short by the end of
        // the text fails before anything past it is read.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::string_view trim(std::string_view s, std::string_view chars) {
    const auto first = s.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(chars);
    return s.substr(first, last - first + 1);
}

// Digits with an optional leading "+"; "-" only before a zero value.
std::optional<std::uint64_t> unsignedValue(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // The sign is already stripped, so a second one fails here. After this check only overflow can
    // make from_chars fail.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (negative && v != 0) return std::nullopt;
    return v;
}

// From "HIDKeyboardModifierMappingSrc = 30064771129;" it takes 30064771129, once the spaces and
// semicolon are trimmed. A line without a readable number leaves pending as it was.
void takeValue(std::string_view line, std::optional<std::uint64_t>& pending) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const auto value = trim(line.substr(eq + 1), " ;");
    if (value.empty()) return;
    if (auto v = unsignedValue(value)) pending = *v;
}

} // namespace

HIDUtil::HIDUtil(std::shared_ptr<platform::processes::ProcessRunner> runner, std::string path)
    : runner_(support::requireService(std::move(runner), "HIDUtil", "process runner")), path_(std::move(path)) {}

std::string HIDUtil::json(const std::vector<HIDMapping>& mappings) {
    std::string s = "{\"UserKeyMapping\":[";
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        if (i) s += ",";
        s += "{\"" + std::string(kSrc) + "\":" + std::to_string(mappings[i].src) + ",\"" + std::string(kDst) +
             "\":" + std::to_string(mappings[i].dst) + "}";
    }
    return s + "]}";
}

std::vector<HIDMapping> HIDUtil::parse(std::string_view printed) {
    std::vector<HIDMapping> out;
    std::optional<std::uint64_t> src, dst;
    std::size_t start = 0;
    while (start <= printed.size()) {
        auto end = printed.find('\n', start);
        if (end == std::string_view::npos) end = printed.size();
        const std::string_view raw = printed.substr(start, end - start);
        start = end + 1;
        if (raw.empty()) continue;
        const std::string_view line = trim(raw, " \t");
        if (line.starts_with(kSrc)) takeValue(line, src);
        if (line.starts_with(kDst)) takeValue(line, dst);
        // A pair counts only if both halves came before the closing brace; the reset keeps half a
        // pair from joining the next block. Repeated pairs are kept once, in first-seen order.
        if (line.starts_with("}")) {
            if (src && dst) {
                const HIDMapping m{*src, *dst};
                if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
            }
            src.reset();
            dst.reset();
        }
    }
    return out;
}

HIDUtil::RunResult HIDUtil::run(const std::vector<std::string>& arguments) const {
    auto r = runner_->run(path_, arguments);
    if (!r.started) return {false, r.startError};
    RunResult result{r.exitStatus == 0, std::move(r.output)};
    // Invalid text is dropped without changing ok, so parse then finds no mappings in it.
    if (!validUTF8(result.out)) result.out.clear();
    return result;
}

HIDUtil::RunResult HIDUtil::read() const { return run({"property", "--get", "UserKeyMapping"}); }

HIDUtil::RunResult HIDUtil::write(const std::vector<HIDMapping>& mappings) const {
    return run({"property", "--set", json(mappings)});
}

std::vector<HIDMapping> HIDUtil::current() const {
    auto r = read();
    return r.ok ? parse(r.out) : std::vector<HIDMapping>{};
}

bool HIDUtil::apply(const std::vector<HIDMapping>& mappings) {
    std::lock_guard guard(lock_);
    bool remembering;
    {
        std::lock_guard r(rememberedLock_);
        remembering = before_.has_value();
    }
    // A later apply must not read again: it would save the mapping set by an earlier apply, and
    // restore would put that one back.
    if (!remembering) {
        auto r = read();
        std::lock_guard g(rememberedLock_);
        before_ = r.ok ? parse(r.out) : std::vector<HIDMapping>{};
    }
    return write(mappings).ok;
}

bool HIDUtil::restore() {
    std::lock_guard guard(lock_);
    std::vector<HIDMapping> back;
    {
        std::lock_guard r(rememberedLock_);
        // Copied out so that remembered() needn't wait for the tool. With nothing saved, an empty
        // list is written.
        back = before_.value_or(std::vector<HIDMapping>{});
    }
    // The remembered mapping is forgotten only once it is back: after a failed write a later
    // restore can still put it back.
    if (!write(back).ok) return false;
    std::lock_guard r(rememberedLock_);
    before_.reset();
    return true;
}

std::optional<std::vector<HIDMapping>> HIDUtil::remembered() const {
    std::lock_guard guard(rememberedLock_);
    return before_;
}

} // namespace inputcore
