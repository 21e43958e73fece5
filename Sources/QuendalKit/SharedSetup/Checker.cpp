/*
 * Walks a parsed shared setup and collects findings instead of stopping at the first one. run goes
 * from the version through parts, gear, requirements and typing language to the settings, where
 * kPartChecks leads each part to its own rules. The common operations read one member, record what
 * is wrong with it and hand back what is still usable, so the walk can go on. Findings gather in
 * violations_ and remarks in unusual_, while the gear roles stored on the way serve later
 * references to gear. report comes last: it sorts the findings, drops repeats and gives both lists
 * away.
 */
#include "QuendalKit/SharedSetup/Checker.h"

#include "QuendalKit/SharedSetup/CheckerTexts.h"
#include "QuendalKit/SharedSetup/WholeNumber.h"
#include "Support/Unicode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>

namespace quendalkit {

namespace uni = support::unicode;
namespace table = SharedSetupTable;

namespace {

constexpr std::string_view kNotInForm = " is missing or is not in the form Norvane writes.";

std::string str(std::string_view s) { return std::string(s); }
using checkertexts::quoted;

using checkertexts::among;

// Tests bytes, not characters: the bytes of a multi-byte UTF-8 character are 0x80 or above and
// never count as control characters.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool holdsControl(std::string_view s) {
    // Without the cast, a signed char above 0x7F would be negative, pass the < 0x20 test and make
    // accented letters look like control characters.
    return std::any_of(s.begin(), s.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); });
}

bool isLowerASCII(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
using checkertexts::isAlnum;
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ^[a-z]{1,30}\z
bool isRoleWord(std::string_view s) {
    return !s.empty() && s.size() <= static_cast<std::size_t>(table::gearRoleMax) &&
           std::all_of(s.begin(), s.end(), isLowerASCII);
}

// ^[0-9]{1,2}(\.[0-9]{1,2})?\z
bool isMacOSVersion(std::string_view s) {
    // Reads up to three digits though two are allowed, so that a run such as 140 is counted as
    // three and refused instead of leaving a stray 0.
    auto digits = [&](std::size_t& i) {
        std::size_t start = i;
        while (i < s.size() && i - start < 3 && isDigit(s[i])) ++i;
        return i - start >= 1 && i - start <= 2;
    };
    // “14” ends after the first run and passes; “14.2” needs the dot and a second run that reaches
    // the end, so “14.” and “14.2.1” fail.
    std::size_t i = 0;
    if (!digits(i)) return false;
    if (i == s.size()) return true;
    if (s[i] != '.') return false;
    ++i;
    return digits(i) && i == s.size();
}

// One ASCII letter or digit, then up to 199 ASCII letters, digits, dots, underscores or
// hyphens, and nothing else: the whole text, a final line break included.
bool isInputSourceID(std::string_view s) {
    if (s.empty() || s.size() > 200 || !isAlnum(s[0])) return false;
    return std::all_of(s.begin() + 1, s.end(), [](char c) { return isAlnum(c) || c == '.' || c == '_' || c == '-'; });
}

// /(Users|Library|Volumes|private|var|System|Applications|tmp)/ anywhere.
bool holdsSystemFolder(std::string_view s) {
    static constexpr std::array<std::string_view, 8> folders{"Users", "Library", "Volumes",      "private",
                                                             "var",   "System",  "Applications", "tmp"};
    // Each slash is tried as the start of a match. “/tmp/x” matches, while “/tmp” at the end and
    // “/tmpfile/” do not, as a slash must follow the folder name; case counts.
    for (std::size_t slash = s.find('/'); slash != std::string_view::npos; slash = s.find('/', slash + 1)) {
        std::string_view rest = s.substr(slash + 1);
        for (auto f : folders)
            if (rest.size() > f.size() && rest.starts_with(f) && rest[f.size()] == '/') return true;
    }
    return false;
}

// ['’]s\s anywhere, with the white space of regular expressions.
bool holdsPossessive(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t next = i;
        const char32_t c = uni::nextCodePoint(s, next);
        // The s must be followed by something: “it's on” matches, “it's” at the end of the text
        // does not. The straight and the curly apostrophe both count.
        if ((c == '\'' || c == U'’') && next < s.size() && s[next] == 's' && next + 1 < s.size()) {
            std::size_t after = next + 1;
            if (uni::isWhiteSpace(uni::nextCodePoint(s, after))) return true;
        }
        i = next;
    }
    return false;
}

// 8-4-4-4-12 hexadecimal digits with hyphens, anywhere.
bool holdsUUID(std::string_view s) {
    constexpr std::string_view shape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    // Written as a sum so that a text shorter than the 36 bytes of the shape gives no pass;
    // s.size() - shape.size() would wrap around to a huge number.
    for (std::size_t start = 0; start + shape.size() <= s.size(); ++start) {
        bool match = true;
        for (std::size_t k = 0; k < shape.size() && match; ++k) {
            const char c = s[start + k];
            match = shape[k] == '-' ? c == '-' : isHex(c);
        }
        if (match) return true;
    }
    return false;
}

// A piece of at least 8 characters more than 5 of which are numbers, between spaces.
bool holdsSerialLikePiece(std::string_view s) {
    std::size_t start = 0;
    // At the last piece end is s.size(), so start becomes one more than that and the loop stops.
    while (start <= s.size()) {
        std::size_t end = s.find(' ', start);
        if (end == std::string_view::npos) end = s.size();
        if (end > start) {
            const auto characters = uni::graphemes(s.substr(start, end - start));
            if (characters.size() >= 8) {
                const auto numbers = std::count_if(characters.begin(), characters.end(), uni::isNumeric);
                // “AB123456” has 8 characters and 6 numbers and is caught; “ABC12345” has 5
                // numbers and passes.
                if (numbers > 5) return true;
            }
        }
        start = end + 1;
    }
    return false;
}

} // namespace

// ---- Recording ----

Checker::Checker() = default;

// Here tampered goes with the limits shape, range and gear-ref, and is false for text-length,
// no-personal-text, gear-role, format and size.
void Checker::record(std::string line, std::string_view limit, std::string message, bool tampered) {
    violations_.push_back(SharedSetupViolation{std::move(line), str(limit), std::move(message), tampered});
}

void Checker::note(std::string text) { unusual_.push_back(std::move(text)); }

// Callable only on a checker given up as an rvalue, since it moves both lists out. Sorting by
// line, limit and message brings repeats together.
SharedSetupReport Checker::report() && {
    auto sameText = [](const SharedSetupViolation& a, const SharedSetupViolation& b) {
        return a.line == b.line && a.limit == b.limit && a.message == b.message;
    };
    // Stable, because tampered is not compared: where equal texts differ in that flag, the one
    // recorded first stays first.
    std::stable_sort(violations_.begin(), violations_.end(), [](const auto& a, const auto& b) {
        return std::tie(a.line, a.limit, a.message) < std::tie(b.line, b.limit, b.message);
    });
    // Equal findings now stand together in recording order; the first of each flag stays,
    // moved forward over the repeats.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < violations_.size();) {
        std::size_t end = i + 1;
        while (end < violations_.size() && sameText(violations_[i], violations_[end])) ++end;
        bool tamperedKept = false, ordinaryKept = false;
        for (std::size_t k = i; k < end; ++k) {
            // The reference picks the marker of this finding's own flag. Three equal findings
            // flagged true, false, true leave two: the first true and the false.
            bool& done = violations_[k].tampered ? tamperedKept : ordinaryKept;
            if (done) continue;
            done = true;
            // kept never passes k, so nothing still to be compared is overwritten; the test avoids
            // moving a finding onto itself.
            if (kept != k) violations_[kept] = std::move(violations_[k]);
            ++kept;
        }
        i = end;
    }
    violations_.resize(kept);
    return SharedSetupReport{std::move(violations_), std::move(unusual_)};
}

// ---- Texts of lines and numbers ----

// Lines are made for every finding, so each is built in one allocation.
std::string Checker::join(std::string_view a, std::string_view b) {
    // An empty line stands for the document itself, so a top-level key gets no leading dot:
    // “title”, but “requirements.plugins”.
    if (a.empty()) return str(b);
    return checkertexts::cat(a, ".", b);
}

std::string Checker::item(std::string_view line, std::size_t index) {
    // 24 characters hold any 64-bit index, which has at most 20 digits. to_chars writes no
    // terminating zero, so the view takes its length from the end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    return checkertexts::cat(line, "[", std::string_view(digits, static_cast<std::size_t>(end - digits)), "]");
}

std::string Checker::num(double x) {
    // Large enough for two decimals of the largest double.
    char buffer[400];
    // Whole values below 1e12 fit a long long and print without decimals; the test comes before
    // the cast, which would be undefined for values too large for the type.
    if (std::trunc(x) == x && std::fabs(x) < 1e12) {
        auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(x)).ptr;
        return std::string(buffer, end);
    }
    auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
    std::string out(buffer, result.ptr);
    // Trailing zeros go first, then a bare dot: 2.50 becomes 2.5, and 0.001, printed as 0.00,
    // becomes 0.
    if (out.find('.') != std::string::npos) {
        while (!out.empty() && out.back() == '0') out.pop_back();
        if (!out.empty() && out.back() == '.') out.pop_back();
    }
    return out;
}

// ---- Common operations ----

const JSONObject* Checker::fields(const JSONValue* value, const std::string& line, Keys required, Keys optional,
                                  std::string_view what) {
    // A null value means the field was absent, and is recorded like a wrong type. Beyond that the
    // object is returned even with unknown or missing fields, so callers must still test each
    // find.
    const JSONObject* object = value ? value->object() : nullptr;
    if (!object) {
        record(line, "shape", str(what) + str(kNotInForm), true);
        return nullptr;
    }
    auto listed = [](Keys keys, std::string_view key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    for (const auto& [key, member] : *object) {
        if (listed(required, key) || listed(optional, key)) continue;
        record(join(line, key), "shape",
               str(what) + " has a field called " + quoted(key) +
                   ", which Norvane does not write, so it is not allowed.",
               true);
    }
    for (auto key : required) {
        if (!object->contains(key))
            record(join(line, key), "shape", checkertexts::cat(what, " is missing “", key, "”."), true);
    }
    return object;
}

const std::string* Checker::text(const JSONObject& object, std::string_view key, const std::string& line,
                                 std::size_t min, std::size_t max, std::string_view what, bool personal, bool serials) {
    const JSONValue* value = object.find(key);
    // An absent field gives no finding here: fields has recorded it where it is required.
    if (!value) return nullptr;
    const std::string L = join(line, key);
    const std::string* s = value->string();
    if (!s) {
        record(L, "shape", str(what) + " must be text.", true);
        return nullptr;
    }
    // Length is counted in UTF-16 units, so an emoji outside the basic plane counts as two.
    const std::size_t n = uni::utf16Length(*s);
    if (n < min || n > max) {
        record(L, "text-length",
               str(what) + " must be " + std::to_string(min) + " to " + std::to_string(max) + " characters (it has " +
                   std::to_string(n) + ").",
               false);
    }
    if (holdsControl(*s))
        record(L, "text-length", str(what) + " cannot hold line breaks or control characters.", false);
    if (personal) {
        if (auto d = looksPrivate(*s, serials)) {
            record(
                L, "no-personal-text",
                str(what) + " holds " + str(*d) +
                    ". Shared setups carry model names only: no addresses, paths, serial numbers or names of people.",
                false);
        }
    }
    // The text is returned even when a limit was broken; null means absent or not text.
    return s;
}

std::optional<double> Checker::number(const JSONObject& object, std::string_view key, const std::string& line,
                                      table::Span span, std::string_view what, std::string_view unit, bool whole) {
    const JSONValue* value = object.find(key);
    if (!value) return std::nullopt;
    const std::string L = join(line, key);
    auto x = value->number();
    if (!x || !std::isfinite(*x)) {
        record(L, "shape", str(what) + " is not a number.", true);
        return std::nullopt;
    }
    // 2.5 for a whole number ends here without a value, while a value outside the span is recorded
    // and still returned, so the caller must not take the result as in range.
    if (whole && !wholeNumber(*value)) {
        record(L, "shape", str(what) + " must be a whole number (it is " + num(*x) + ").", true);
        return std::nullopt;
    }
    if (!span.contains(*x)) {
        std::string message = str(what) + " is " + num(*x);
        if (!unit.empty()) message += " " + str(unit);
        message += ", outside the " + num(span.lo) + " to " + num(span.hi) +
                   " that Norvane itself allows. The setup was changed outside the app.";
        record(L, "range", std::move(message), true);
    }
    return x;
}

std::optional<bool> Checker::flag(const JSONObject& object, std::string_view key, const std::string& line,
                                  std::string_view what) {
    const JSONValue* value = object.find(key);
    if (!value) return std::nullopt;
    // Tests whether a boolean is there, not whether it is true, so a stored false is returned and
    // not reported.
    if (auto b = value->boolean()) return b;
    record(join(line, key), "shape", str(what) + " must be on or off.", true);
    return std::nullopt;
}

const JSONArray* Checker::list(const JSONObject& object, std::string_view key, const std::string& line, std::size_t max,
                               std::string_view what) {
    const JSONValue* value = object.find(key);
    if (!value) return nullptr;
    const JSONArray* array = value->array();
    if (!array) {
        record(join(line, key), "shape", str(what) + " must be a list.", true);
        return nullptr;
    }
    if (array->size() > max) {
        // A list this long is still walked, and a hostile one may raise a finding per item:
        // room for them all at once, rather than growing the list again and again.
        violations_.reserve(violations_.size() + array->size());
        record(join(line, key), "range",
               str(what) + " has " + std::to_string(array->size()) + " items; the most Norvane writes is " +
                   std::to_string(max) + ".",
               true);
    }
    // Too many items are recorded but the list is still returned; callers cannot rely on the array
    // being within max.
    return array;
}

std::optional<std::int64_t> Checker::gearIndex(const JSONValue& value, const std::string& line, std::string_view role,
                                               std::string_view what) {
    auto i = wholeNumber(value);
    if (!i) {
        record(line, "shape", str(what) + " does not point at a piece of gear.", true);
        return std::nullopt;
    }
    // Counts the entries checkGear has stored, so the gear list must be checked first. Indexes
    // start at 0 while the message counts from 1: index 3 with three items reads as gear number 4
    // of 3.
    const auto count = static_cast<std::int64_t>(gearRoles_.size());
    if (*i < 0 || *i >= count) {
        record(line, "gear-ref",
               str(what) + " points at gear number " + std::to_string(*i + 1) + ", but the setup lists " +
                   std::to_string(count) + ".",
               true);
        return std::nullopt;
    }
    const std::string& actual = gearRoles_[static_cast<std::size_t>(*i)];
    // A wrong role is recorded but the index is still returned, as it does name an entry.
    if (actual != role) {
        record(line, "gear-ref", str(what) + " points at a " + actual + " where a " + str(role) + " is expected.",
               true);
    }
    return i;
}

std::optional<std::string_view> Checker::looksPrivate(std::string_view text, bool serials) {
    // Only the web address and serial word tests use the lowercased text; paths are matched with
    // their case as written.
    const std::string lower = uni::lowercased(text);
    auto holds = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (holds("://") || holds("www.") || holds("mailto:")) return "a web address";
    if (text.starts_with('/') || text.starts_with('~') || text.find('\\') != std::string_view::npos ||
        holdsSystemFolder(text)) {
        return "a file path";
    }
    // Plugin and language names stop here, so a colon or a long run of digits is allowed in them;
    // gear models go on to the tests below.
    if (!serials) return std::nullopt;
    if (holdsPossessive(text)) return "a person’s name";
    if (holds("serial") || holds("s/n")) return "a serial number";
    if (holdsUUID(text) || text.find(':') != std::string_view::npos) return "an identifier of a device";
    if (holdsSerialLikePiece(text)) return "a serial number";
    return std::nullopt;
}

// ---- The document ----

void Checker::run(const JSONValue& root) {
    const JSONObject* object = root.object();
    if (!object) {
        record("", "shape", "This is not a shared setup: it could not be read.", true);
        return;
    }
    // Any version other than the table's ends the run with this one finding, so the fields of a
    // newer format are not reported as unknown.
    if (const JSONValue* version = object->find("formatVersion")) {
        if (wholeNumber(*version) != std::optional<std::int64_t>(table::formatVersion)) {
            const auto x = version->number();
            record("formatVersion", "format",
                   x && *x > table::formatVersion
                       ? "This setup was made with a newer Norvane. Update Norvane to open it."
                       : "This setup is in a format Norvane does not know.",
                   false);
            return;
        }
    }
    fields(&root, "", {"formatVersion", "title", "line", "parts", "gear", "requirements", "settings"},
           {"typingLanguage"}, "The setup");
    // fields has just recorded the missing version; without one the format is unknown and the rest
    // is not checked.
    if (!object->contains("formatVersion")) return;

    text(*object, "title", "", 1, table::titleMax, "The title", false, false);
    text(*object, "line", "", 1, table::lineMax, "The description", false, false);
    // named goes to checkSettings, and the gear must be read before it, because gearIndex looks
    // roles up in what checkGear stored.
    const auto named = checkParts(*object);
    checkGear(*object);
    checkRequirements(*object);
    if (const JSONValue* language = object->find("typingLanguage")) checkTypingLanguage(*language);

    const JSONValue* settings = object->find("settings");
    if (!settings || !settings->object()) {
        record("settings", "shape", "The settings are missing or not in the form Norvane writes.", true);
        return;
    }
    checkSettings(*settings->object(), named);
    checkSize(root);
}

std::vector<std::string> Checker::checkParts(const JSONObject& root) {
    std::vector<std::string> named;
    const JSONArray* parts = list(root, "parts", "", table::parts.size(), "The list of parts");
    if (!parts) return named;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        const std::string* name = (*parts)[i].string();
        if (!name || !among(table::parts, *name)) {
            record(item("parts", i), "shape", "The list of parts has an entry Norvane does not write.", true);
        } else if (std::find(named.begin(), named.end(), *name) != named.end()) {
            record(item("parts", i), "shape", "The list of parts lists " + quoted(*name) + " twice.", true);
        } else {
            // named takes the first of each known name only, so unknown and repeated entries do
            // not also count against the order.
            named.push_back(*name);
        }
    }
    if (parts->empty()) record("parts", "shape", "A setup must hold at least one part.", true);
    // Known names picked in table order give the order the list should have; equal lists mean it
    // was kept.
    std::vector<std::string> inOrder;
    for (auto part : table::parts)
        if (std::find(named.begin(), named.end(), part) != named.end()) inOrder.push_back(str(part));
    if (inOrder != named) record("parts", "shape", "The parts are not listed in the order Norvane writes them.", true);
    return named;
}

void Checker::checkGear(const JSONObject& root) {
    const JSONArray* gear = list(root, "gear", "", table::gearMax, "The gear list");
    if (!gear) return;
    gearRoles_.reserve(gear->size());
    gearModels_.reserve(gear->size());
    for (std::size_t i = 0; i < gear->size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string line = item("gear", i);
        const JSONObject* entry = fields(&(*gear)[i], line, {"role", "model"}, {}, "Gear item " + n);
        if (!entry) {
            // An empty role and model hold the place of an unreadable entry, so later entries keep
            // their index and gearIndex finds the right one.
            gearRoles_.emplace_back();
            gearModels_.emplace_back();
            continue;
        }
        std::string role;
        if (const JSONValue* r = entry->find("role")) {
            if (const std::string* s = r->string()) {
                // Stored even when it is no proper role word, so that gearIndex compares the role
                // as written.
                role = *s;
                if (!isRoleWord(*s)) {
                    record(join(line, "role"), "gear-role",
                           "Gear item " + n + " has a role that is not a short lowercase word (up to " +
                               std::to_string(table::gearRoleMax) + " letters).",
                           false);
                }
            } else {
                record(join(line, "role"), "shape", "Gear item " + n + " has a role that is not text.", true);
            }
        }
        const std::string* model =
            text(*entry, "model", line, 1, table::gearModelMax, "The model of gear item " + n, true, true);
        gearRoles_.push_back(std::move(role));
        gearModels_.push_back(model ? *model : std::string());
    }
}

void Checker::checkRequirements(const JSONObject& root) {
    const JSONObject* requirements = fields(root.find("requirements"), "requirements",
                                            {"plugins", "minMacOS", "permissions"}, {}, "The requirements");
    if (!requirements) return;
    if (const JSONArray* plugins =
            list(*requirements, "plugins", "requirements", table::pluginNamesMax, "The plugin list")) {
        for (std::size_t i = 0; i < plugins->size(); ++i) {
            const std::string line = item("requirements.plugins", i);
            const std::string* name = (*plugins)[i].string();
            if (!name) {
                record(line, "shape", "A plugin name must be text.", true);
                continue;
            }
            const std::size_t n = uni::utf16Length(*name);
            if (n < 1 || n > static_cast<std::size_t>(table::pluginNameMax)) {
                record(line, "text-length",
                       "A plugin name must be 1 to " + std::to_string(table::pluginNameMax) + " characters.", false);
            }
            if (auto d = looksPrivate(*name, false)) {
                record(line, "no-personal-text",
                       "A plugin name holds " + str(*d) + ". Plugins are named, never included.", false);
            }
        }
    }
    if (const JSONValue* minMacOS = requirements->find("minMacOS")) {
        const std::string* s = minMacOS->string();
        // JSON null passes as the empty choice; other types, and texts not of the form 14 or 14.2,
        // are recorded.
        if (!minMacOS->isNull() && !(s && isMacOSVersion(*s))) {
            record("requirements.minMacOS", "shape", "The macOS version must look like 14 or 14.2, or be empty.", true);
        }
    }
    if (const JSONArray* permissions =
            list(*requirements, "permissions", "requirements", table::permissionsMax, "The permission list")) {
        std::vector<std::string> seen;
        for (std::size_t i = 0; i < permissions->size(); ++i) {
            const std::string line = item("requirements.permissions", i);
            const std::string* name = (*permissions)[i].string();
            if (name && among(table::permissions, *name)) {
                if (std::find(seen.begin(), seen.end(), *name) != seen.end()) {
                    record(line, "shape", "The permission list lists " + quoted(*name) + " twice.", true);
                } else {
                    seen.push_back(*name);
                }
            } else {
                record(line, "shape", "The permission list has an entry Norvane does not write.", true);
            }
        }
    }
}

void Checker::checkTypingLanguage(const JSONValue& value) {
    const JSONObject* language = fields(&value, "typingLanguage", {"id", "name"}, {}, "Typing language");
    if (!language) return;
    const JSONValue* id = language->find("id");
    const std::string* idText = id ? id->string() : nullptr;
    // A bad ID ends the check, so the name is looked at only behind a good one.
    if (!idText || !isInputSourceID(*idText)) {
        record("typingLanguage.id", "shape", "The typing language has an invalid input source ID.", true);
        return;
    }
    // The name is checked for web addresses and file paths, but not for serial numbers or the
    // like.
    text(*language, "name", "typingLanguage", 1, 100, "Typing language name", true, false);
}

namespace {
// Each part's own rules, by part name.
using PartCheck = void (Checker::*)(const JSONValue& value, const std::string& line);
// A part in the table without an entry here would get no rules of its own; a new part needs a line
// in both.
constexpr std::array<std::pair<std::string_view, PartCheck>, 6> kPartChecks{{
    {"audio", &Checker::audio},
    {"microphone", &Checker::microphone},
    {"windows", &Checker::windows},
    {"keys", &Checker::keys},
    {"clipboard", &Checker::clipboard},
    {"display", &Checker::display},
}};
} // namespace

void Checker::checkSettings(const JSONObject& settings, const std::vector<std::string>& named) {
    auto isNamed = [&](std::string_view part) { return std::find(named.begin(), named.end(), part) != named.end(); };
    for (const auto& [key, value] : settings) {
        if (!among(table::parts, key)) {
            record(
                "settings." + key, "shape",
                quoted(key) +
                    " is not a part Norvane knows, so it is not allowed. A newer format needs a newer version number.",
                true);
        } else if (!isNamed(key)) {
            record("settings." + key, "shape",
                   "The settings hold " + quoted(key) + ", which the list of parts does not name.", true);
        }
    }
    // The reverse direction: together with the loop above, a mismatch between the named parts and
    // the settings' keys is recorded whichever side lacks the part.
    for (const auto& part : named) {
        if (!settings.contains(part)) {
            record("settings." + part, "shape",
                   "The list of parts names " + quoted(part) + ", but its settings are missing.", true);
        }
    }
    // Walks the table, not the settings, so unknown keys are passed over and the rules run in the
    // table's order; a part the list does not name is still checked.
    for (auto part : table::parts) {
        const JSONValue* value = settings.find(part);
        if (!value) continue;
        for (const auto& [name, check] : kPartChecks)
            if (name == part) (this->*check)(*value, "settings." + str(part));
    }
}

void Checker::checkSize(const JSONValue& root) {
    // The writer form of the file envelope, so a setup that passes here also fits the file.
    auto bytes = support::writeJSON(root, {.pretty = false, .escapeSlashes = false});
    if (!bytes) return;
    // Exactly maxBytes passes. The size is that of the compact text written above, so spacing in
    // the text the setup was read from does not count.
    if (bytes->size() > static_cast<std::size_t>(table::maxBytes)) {
        record("", "size",
               "This setup is " + std::to_string(bytes->size() / 1024) + " KB. The most a shared setup can be is " +
                   std::to_string(table::maxBytes / 1024) + " KB.",
               false);
    }
}

} // namespace quendalkit
