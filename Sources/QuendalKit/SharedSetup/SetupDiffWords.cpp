// The change details of the review in the pages' own words: a flattened settings path becomes
// the page's label, the device's name, a band or rule counted from 1 and the unit the page
// shows, so that no internal key reaches the person.

#include "QuendalKit/SharedSetup/SetupDiff.h"
#include "Support/Unicode.h"

#include "InputCore/KeyLabel.h"
#include "InputCore/Mods.h"
#include "WindowCore/WindowAction.h"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

namespace quendalkit::SetupDiff {

namespace {

// One step of a flattened path: a member name or a list index.
struct LabelStep {
    std::string key;
    std::optional<std::int64_t> index;
};

std::vector<LabelStep> labelSteps(std::string_view path) {
    std::vector<LabelStep> out;
    std::size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '.') {
            ++at;
            continue;
        }
        if (path[at] == '[') {
            const auto close = path.find(']', at);
            const auto digits = path.substr(at + 1, (close == std::string_view::npos ? path.size() : close) - at - 1);
            std::int64_t index = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), index);
            if (!digits.empty() && r.ec == std::errc{} && r.ptr == digits.data() + digits.size())
                out.push_back({{}, index});
            else out.push_back({std::string(digits), std::nullopt});
            at = close == std::string_view::npos ? path.size() : close + 1;
            continue;
        }
        auto end = path.find_first_of(".[", at);
        if (end == std::string_view::npos) end = path.size();
        out.push_back({std::string(path.substr(at, end - at)), std::nullopt});
        at = end;
    }
    return out;
}

bool labelIsHex(std::string_view s) {
    if (s.size() < 4) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// A stored device key that no connected device names, as words: "USB:Corvel:HS-40:0100"
// gives "Corvel HS-40 USB" (the transport last, hex ids left out).
std::string labelDeviceWords(std::string_view key) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= key.size()) {
        auto colon = key.find(':', start);
        if (colon == std::string_view::npos) colon = key.size();
        if (colon > start) parts.push_back(key.substr(start, colon - start));
        start = colon + 1;
    }
    std::string transport, out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto p = parts[i];
        if (labelIsHex(p)) continue;
        if (i == 0 && parts.size() > 1 &&
            (p == "USB" || p == "usb" || p == "BT" || p == "Bluetooth" || p == "builtin" || p == "BuiltIn" ||
             p == "HDMI" || p == "DP")) {
            transport = p == "usb" ? "USB" : std::string(p);
            continue;
        }
        if (!out.empty()) out += ' ';
        out += p;
    }
    if (!transport.empty()) out += (out.empty() ? "" : " ") + transport;
    return out.empty() ? std::string("a device") : out;
}

bool labelLooksLikeKey(std::string_view s) { return s.find(':') != std::string_view::npos; }

// camelCase as lower-case words, with the unit a trailing DB, Hz, Ms, MB, KB or Days stands for.
std::pair<std::string, std::string> labelCamel(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> units{{
        {"DB", "dB"},
        {"Db", "dB"},
        {"Hz", "Hz"},
        {"Ms", "ms"},
        {"MB", "MB"},
        {"KB", "KB"},
        {"Days", "days"},
        {"Seconds", "s"},
    }};
    std::string unit;
    for (const auto& [tail, word] : units)
        if (key.size() > tail.size() && key.ends_with(tail)) {
            key.remove_suffix(tail.size());
            unit = word;
            break;
        }
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool upper = c >= 'A' && c <= 'Z';
        const bool prevUpper = i > 0 && key[i - 1] >= 'A' && key[i - 1] <= 'Z';
        if (c == '_') {
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        if (upper && i > 0 && !prevUpper && out.back() != ' ') out += ' ';
        out += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return {out, unit};
}

struct LabelWord {
    std::string_view key;
    std::string_view text;
    std::string_view unit;
};

// The settings whose page label is not their key's words.
constexpr std::array<LabelWord, 31> kLabelWords{{
    {"freq", "frequency", "Hz"},
    {"q", "Q", ""},
    {"kind", "type", ""},
    {"enabled", "", ""},
    {"preampDB", "preamp", "dB"},
    {"gainDB", "gain", "dB"},
    {"sourceUID", "microphone", ""},
    {"preferredUIDs", "microphone", ""},
    {"targetUID", "output device", ""},
    {"highPassEnabled", "high-pass filter", ""},
    {"highPassHz", "high-pass frequency", "Hz"},
    {"limiterEnabled", "limiter", ""},
    {"invertMouseWheel", "reverse mouse scrolling", ""},
    {"allowExtraModifiers", "also when extra modifiers are held", ""},
    {"requiredMods", "modifiers", ""},
    {"mods", "modifiers", ""},
    {"holdMs", "hold after", "ms"},
    {"bundleIDs", "apps", ""},
    {"keyCode", "key", ""},
    {"manufacturer", "maker", ""},
    {"manufacturerCode", "maker code", ""},
    {"inProcess", "in process", ""},
    {"disabled", "shortcut switched off", ""},
    {"drawerActions", "drawer button", ""},
    {"src", "from key", ""},
    {"dst", "to key", ""},
    {"maxImageMB", "largest image", "MB"},
    {"maxTextKB", "largest text", "KB"},
    {"shortcutsEnabled", "keyboard shortcuts", ""},
    {"snapByDrag", "snap by dragging", ""},
    {"cycleHalves", "cycle window sizes", ""},
}};

// The clipboard page's own switch and stepper labels.
constexpr std::array<LabelWord, 7> kClipboardWords{{
    {"enabled", "record clipboard history", ""},
    {"autoPaste", "paste straight into the front app", ""},
    {"plainTextByDefault", "paste as plain text by default", ""},
    {"captureImages", "keep images", ""},
    {"captureFiles", "keep copied files", ""},
    {"maxItems", "keep up to", "items"},
    {"maxAgeDays", "forget after", "days"},
}};

// The label of one member and its unit.
std::pair<std::string, std::string> labelOf(std::string_view key, std::string_view part = {}) {
    if (part == "clipboard")
        for (const auto& w : kClipboardWords)
            if (w.key == key) return {std::string(w.text), std::string(w.unit)};
    for (const auto& w : kLabelWords)
        if (w.key == key) return {std::string(w.text), std::string(w.unit)};
    return labelCamel(key);
}

// The page a part's settings sit on, and the group a first member names there.
std::string labelPlace(std::string_view part, std::vector<LabelStep>& steps) {
    auto take = [&](std::size_t n) {
        steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(std::min(n, steps.size())));
    };
    const std::string_view first = steps.empty() ? std::string_view{} : std::string_view(steps.front().key);
    if (part == "audio") {
        if (first == "eq") {
            take(1);
            if (!steps.empty() && (steps.front().key == "plugins")) {
                take(1);
                return "System effects";
            }
            if (!steps.empty() && steps.front().key == "dynamics") {
                take(1);
                return "Equalizer, dynamics";
            }
            if (!steps.empty() && steps.front().key == "defaultProfile") {
                take(1);
                return "Equalizer, every other output";
            }
            if (!steps.empty() && steps.front().key == "profiles") take(1);
            return "Equalizer";
        }
        if (first == "mic") {
            take(1);
            if (!steps.empty() && steps.front().key == "plugins") {
                take(1);
                return "Microphone effects";
            }
            return "Microphone";
        }
        if (first == "mix") return take(1), "App mixer";
        if (first == "keepAlive") return take(1), "Keep audio awake";
        if (first == "inputPin") return take(1), "Preferred microphones";
        return "Audio";
    }
    if (part == "input") {
        if (first == "rules") return take(1), "Key rule";
        if (first == "hidMappings") return take(1), "Key mapping";
        return "Keys and mouse";
    }
    if (part == "windows") {
        if (first == "custom") return take(1), "Window shortcut";
        return "Windows";
    }
    if (part == "clipboard") return "Clipboard";
    if (part == "display") return "Display";
    if (part == "microphone") return "Microphone";
    auto [words, unit] = labelCamel(part);
    if (!words.empty())
        words[0] = static_cast<char>(words[0] >= 'a' && words[0] <= 'z' ? words[0] - 'a' + 'A' : words[0]);
    return words.empty() ? std::string("Settings") : words;
}

bool labelIsNumber(std::string_view text) {
    if (text.empty()) return false;
    double value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc{} && r.ptr == text.data() + text.size();
}

// A device by the name the desk gives it, else by the words of its key.
std::string labelDeviceName(const std::string& key, const DetailNames& names) {
    if (auto it = names.devices.find(key); it != names.devices.end() && !it->second.empty()) return it->second;
    return labelDeviceWords(key);
}

// Where a change is and what it changes: every step of the path but the last names a place, the
// last the setting (with the unit its values are in).
struct LabelPlaceWords {
    std::string place; // the part's own place, the first of `where`
    std::vector<std::string> where;
    std::string setting;
    std::string unit;
    bool wordedValue = false; // a filter type or scope mode, stored as one camelCase word
};

LabelPlaceWords labelPlaceWords(std::string_view part, std::string_view path, const DetailNames& names) {
    auto steps = labelSteps(path);
    std::string place = labelPlace(part, steps);
    const bool rules = place == "Key rule" || place == "Key mapping";

    std::string setting, unit;
    std::vector<std::string> where{place};
    bool switchSeen = false;
    bool wordedValue = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        const bool last = i + 1 == steps.size();
        if (s.index) {
            const auto n = std::to_string(*s.index + 1);
            const bool effects = place.ends_with("effects");
            if ((rules || effects) && i == 0) {
                // A rule or an effect by the name its page shows, else by its place in the list.
                const auto close = path.find(']');
                const auto named = names.values.find(std::string(path.substr(0, close + 1)) + ".name");
                // (not when the name itself is what changes)
                const bool hasName = close != std::string_view::npos && named != names.values.end() &&
                                     !named->second.empty() && !path.ends_with(".name");
                const std::string shown = hasName ? "“" + support::unicode::isolated(named->second) + "”" : n;
                if (rules) where.back() += " " + shown;
                else where.push_back(hasName ? shown : "effect " + n);
            } else if (place == "Equalizer" || place.starts_with("Equalizer,") || place == "Microphone") {
                if (!where.empty() && where.back() == "bands") where.back() = "band " + n;
                else where.push_back("item " + n);
            } else if (last && !setting.empty()) {
                setting += " " + n;
            } else if (!where.empty() && where.size() > 1) {
                where.back() += " " + n;
            } else {
                where.push_back("item " + n);
            }
            continue;
        }
        if (s.key.empty() || s.key == "_0") continue;
        if (s.key == "enabled") switchSeen = true;
        if (labelLooksLikeKey(s.key) || names.devices.contains(s.key)) {
            where.push_back(labelDeviceName(s.key, names));
            continue;
        }
        const bool nextIsIndex = i + 1 < steps.size() && steps[i + 1].index;
        if (last || (nextIsIndex && i + 2 == steps.size())) {
            auto [text, u] = labelOf(s.key, part);
            setting = text;
            unit = u;
            wordedValue = s.key == "kind" || s.key == "mode";
            if (s.key == "bands") setting = "band";
            continue;
        }
        if (s.key == "chord" && part == "input") continue; // the action's kind, shown by its key
        if (part == "windows")
            if (auto action = windowcore::windowAction(s.key)) {
                where.push_back(std::string(windowcore::title(*action)));
                continue;
            }
        auto [text, u] = labelOf(s.key);
        if (s.key == "eq") text = "equalizer";
        if (!text.empty()) where.push_back(text);
    }

    // A path ending in a tagged value's payload ("hold.modifiers._0") is named by its last member.
    if (setting.empty() && !switchSeen && where.size() > 1) {
        setting = where.back();
        where.pop_back();
    }

    return {std::move(place), std::move(where), std::move(setting), std::move(unit), wordedValue};
}

// A value of the setting as its page shows it: key codes and modifiers as keys, component codes
// as their four characters, device keys and window actions by name, numbers with their unit.
std::string labelValueWords(const std::string& text, std::string_view part, std::string_view path,
                            const LabelPlaceWords& at, const DetailNames& names) {
    // Key codes and modifier masks of key rules as the rules page shows them: "D", "⇧⌘".
    const bool keyCode = part == "input" && !path.starts_with("hidMappings") &&
                         (path.ends_with(".key") || path.ends_with("trigger.key._0"));
    const bool modifiers =
        part == "input" && (path.ends_with("mods") || path.ends_with("Mods") || path.ends_with("modifiers._0"));
    // An effect's component codes, four characters packed in a number.
    const bool fourCharCode = at.place.ends_with("effects") && (path.ends_with(".type") || path.ends_with(".subtype") ||
                                                                path.ends_with(".manufacturerCode"));
    // A window shortcut's key and its modifiers, which are stored in the hot-key form.
    const bool windowKey = at.place == "Window shortcut" && path.ends_with(".keyCode");
    const bool windowModifiers = at.place == "Window shortcut" && path.ends_with(".modifiers");

    if (keyCode || modifiers || windowKey || windowModifiers) {
        std::int64_t raw = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), raw);
        if (r.ec == std::errc{} && r.ptr == text.data() + text.size()) {
            if (keyCode || windowKey) return inputcore::KeyLabel::name(raw);
            const auto mods =
                windowModifiers ? inputcore::Mods::fromCarbon(static_cast<std::uint32_t>(raw)) : inputcore::Mods(raw);
            const auto symbols = mods.symbols();
            return symbols.empty() ? std::string("none") : symbols;
        }
    }
    if (part == "windows")
        if (auto action = windowcore::windowAction(text)) return std::string(windowcore::title(*action));
    if (fourCharCode) {
        std::int64_t raw = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), raw);
        if (r.ec == std::errc{} && r.ptr == text.data() + text.size() && raw > 0 && raw <= 0xFFFFFFFF) {
            std::string code;
            for (int shift = 24; shift >= 0; shift -= 8) {
                const char c = static_cast<char>((raw >> shift) & 0xFF);
                if (c < 0x20 || c > 0x7E) return text;
                code += c;
            }
            return "‘" + code + "’";
        }
    }
    if (names.devices.contains(text) || labelLooksLikeKey(text)) return labelDeviceName(text, names);
    if (!at.unit.empty() && labelIsNumber(text)) return text + " " + at.unit;
    if (at.wordedValue) return labelCamel(text).first;
    return text;
}

// The line: the places, the setting, and its value before and after. An empty value is worded,
// so that blanking a setting reads as a change; a value that holds the arrow is quoted, so that
// it cannot be read as two values. No value is "not set" before and "removed" after.
std::string labelLine(const LabelPlaceWords& at, const std::optional<std::string>& was,
                      const std::optional<std::string>& now) {
    auto shown = [&](const std::string& words) -> std::string {
        if (words.empty()) return at.setting == "name" ? "no name" : "empty";
        if (words.find("→") != std::string::npos) return "“" + words + "”";
        return words;
    };
    std::string out;
    for (const auto& w : at.where) {
        if (w.empty()) continue;
        if (!out.empty()) out += ", ";
        out += w;
    }
    out += ": ";
    // "no name" names the setting itself: "Key rule 1: no name → Back".
    const bool namelessBefore = at.setting == "name" && was && was->empty();
    if (!at.setting.empty() && !namelessBefore) out += at.setting + " ";
    out += was ? shown(*was) : std::string("not set");
    out += " → ";
    out += now ? shown(*now) : std::string("removed");
    return out;
}

} // namespace

std::string detail(std::string_view part, std::string_view path, const std::string* was, const std::string* now,
                   const DetailNames& names) {
    const LabelPlaceWords at = labelPlaceWords(part, path, names);
    auto words = [&](const std::string* text) -> std::optional<std::string> {
        if (!text) return std::nullopt;
        return labelValueWords(*text, part, path, at, names);
    };
    return labelLine(at, words(was), words(now));
}

} // namespace quendalkit::SetupDiff
