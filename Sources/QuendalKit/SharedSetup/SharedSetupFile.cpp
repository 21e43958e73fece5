#include "QuendalKit/SharedSetup/SharedSetupFile.h"

#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/SharedSetup/WholeNumber.h"
#include "Support/Files.h"
#include "Support/Unicode.h"

#include <algorithm>

namespace quendalkit {

namespace uni = support::unicode;

namespace SharedSetupFile {

std::string Problem::message() const {
    switch (kind) {
    case Kind::newerFile: return "This file was made with a newer Norvane. Update Norvane to open it.";
    case Kind::violations:
        if (violations.empty()) return "This setup breaks Norvane’s limits.";
        return violations.front().message;
    case Kind::unreadable: return "This file is not a shared setup that Norvane can read.";
    case Kind::tooBig: return "This file is too big to be a shared setup.";
    }
    return {};
}

std::expected<std::string, Problem> encode(const SharedSetup& setup, std::string_view madeBy) {
    JSONValue tree = setup.json();
    auto report = SharedSetupLimits::check(tree);
    if (!report.ok()) return std::unexpected(Problem::violated(std::move(report.violations)));
    // Control characters are refused here, where the label is written; reading accepts them.
    const bool control =
        std::any_of(madeBy.begin(), madeBy.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (control || uni::utf16Length(madeBy) > madeByMax) return std::unexpected(Problem::unreadable());
    support::JSONObject envelope;
    envelope.set("fileVersion", JSONValue(fileVersion));
    envelope.set("madeBy", JSONValue(madeBy));
    envelope.set("setup", std::move(tree));
    auto bytes = support::writeJSON(JSONValue(std::move(envelope)), {.pretty = false, .escapeSlashes = false});
    if (!bytes) return std::unexpected(Problem::unreadable());
    if (bytes->size() > maxFileBytes) return std::unexpected(Problem::tooBig());
    return std::move(*bytes);
}

Opened decode(std::string_view bytes) {
    // Every outcome is returned as the one local result, so a report of tens of thousands of
    // violations is moved out rather than copied.
    Opened out;
    if (bytes.size() > maxFileBytes) {
        out.problem = Problem::tooBig();
        return out;
    }
    auto tree = support::json::parse(bytes);
    const support::JSONObject* envelope = tree ? tree->object() : nullptr;
    if (!envelope) {
        out.problem = Problem::unreadable();
        return out;
    }

    std::int64_t version = 0; // 0: missing, or not a whole number
    if (const JSONValue* v = envelope->find("fileVersion")) version = wholeNumber(*v).value_or(0);
    if (version > fileVersion) {
        out.problem = Problem::newerFile(version);
        return out;
    }
    const JSONValue* madeBy = envelope->find("madeBy");
    const JSONValue* setup = envelope->find("setup");
    const std::string* label = madeBy ? madeBy->string() : nullptr;
    if (version != fileVersion || envelope->size() != 3 || !setup || !label || uni::utf16Length(*label) > madeByMax) {
        out.problem = Problem::unreadable();
        return out;
    }

    out.madeBy = *label;
    out.report = SharedSetupLimits::check(*setup);
    if (!out.report.ok()) {
        out.problem = Problem::violated(out.report.violations);
        return out;
    }
    out.setup = SharedSetup::fromJSON(*setup);
    if (!out.setup) out.problem = Problem::unreadable();
    return out;
}

} // namespace SharedSetupFile

namespace SharedSetupFiles {

namespace fs = std::filesystem;

fs::path folder(const Environment& environment, const fs::path& home) {
    auto it = environment.find("QUENDAL_DATA_DIR");
    if (it != environment.end() && !it->second.empty()) return fs::path(it->second) / "Files";
    return home / "Norvane";
}

namespace {

// One path component: "/", ":" and control characters become "-", and a name that would be
// empty or mean this folder or its parent is made of dashes.
std::string cleanedName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t start = i;
        const char32_t c = uni::nextCodePoint(name, i);
        if (c == '/' || c == ':' || c < 0x20 || c == 0x7F) out.push_back('-');
        else if (c == U'\uFFFD') out.append("\uFFFD"); // bytes that are not UTF-8 are replaced too
        else out.append(name.substr(start, i - start));
    }
    if (out.empty()) return "-";
    if (out == ".") return "-";
    if (out == "..") return "--";
    return out;
}

// The longest start of `text` of at most `room` bytes that ends between two characters.
std::string_view cut(std::string_view text, std::size_t room) {
    if (text.size() <= room) return text;
    std::size_t end = 0;
    for (auto character : uni::graphemes(text)) {
        if (end + character.size() > room) break;
        end += character.size();
    }
    if (end == 0) {
        // One character longer than the room: cut between code points instead.
        for (std::size_t i = 0; i < text.size();) {
            std::size_t next = i;
            uni::nextCodePoint(text, next);
            if (next > room) break;
            end = i = next;
        }
    }
    return text.substr(0, end);
}

} // namespace

std::optional<fs::path> freeURL(const fs::path& folder, std::string_view fileName,
                                const std::function<bool(const fs::path&)>& exists) {
    const std::string name = cleanedName(fileName);
    // The extension is what follows the last dot, unless that dot begins or ends the name.
    std::string base = name, extension;
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
        base = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    const std::string widestNumber = " " + std::to_string(freeNameAttempts);
    if (!extension.empty() && 1 + extension.size() + widestNumber.size() >= maxNameBytes) {
        base = name; // no room for a name in front of so long an extension: keep it all as the name
        extension.clear();
    }
    const std::string tail = extension.empty() ? std::string() : "." + extension;
    for (int n = 1; n <= freeNameAttempts; ++n) {
        const std::string number = n == 1 ? std::string() : " " + std::to_string(n);
        const std::string candidate =
            std::string(cut(base, maxNameBytes - number.size() - tail.size())) + number + tail;
        fs::path url = folder / candidate;
        if (!(exists ? exists(url) : support::files::exists(url))) return url;
    }
    return std::nullopt;
}

} // namespace SharedSetupFiles

} // namespace quendalkit
