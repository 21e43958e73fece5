#include "QuendalKit/KnownGear.h"

#include "Support/Unicode.h"

namespace quendalkit::KnownGear {

namespace uni = support::unicode;

bool isTested(std::string_view name) {
    // Folded once each: the starter plan asks this for every device it lists.
    static const auto foldedModels = [] {
        std::array<std::string, tested.size()> out;
        for (std::size_t i = 0; i < tested.size(); ++i) out[i] = uni::caseFolded(tested[i]);
        return out;
    }();
    const std::string folded = uni::caseFolded(name);
    for (const auto& model : foldedModels)
        if (folded.find(model) != std::string::npos) return true;
    return false;
}

namespace {
bool isLineTerminator(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0x0B || c == 0x0C;
}
} // namespace

std::string publicName(std::string_view name) {
    // The shortest prefix ending in an apostrophe (' or ’), a lower-case s and white
    // space; the prefix cannot run across a line break.
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t next = i;
        char32_t c = uni::nextCodePoint(name, next);
        if (c == '\'' || c == U'’') {
            if (next < name.size() && name[next] == 's') {
                std::size_t after = next + 1, end = after;
                int spaces = 0;
                while (end < name.size()) {
                    std::size_t probe = end;
                    if (!uni::isWhiteSpace(uni::nextCodePoint(name, probe))) break;
                    end = probe;
                    ++spaces;
                }
                if (spaces > 0) {
                    if (end < name.size()) return std::string(name.substr(end));
                    return std::string(name);
                }
            }
        } else if (isLineTerminator(c)) {
            break;
        }
        i = next;
    }
    return std::string(name);
}

} // namespace quendalkit::KnownGear
