// The limits of the "windows", "clipboard" and "display" parts, and the shortcut check of
// window and clipboard shortcuts: no shortcut on Emergency off or on plain typing, no password
// manager dropped from the clipboard's ignore list, and no monitor value but the four controls.

#include "QuendalKit/SharedSetup/Checker.h"
#include "QuendalKit/SharedSetup/CheckerTexts.h"

#include <algorithm>
#include <set>

namespace quendalkit {

namespace table = SharedSetupTable;
using checkertexts::among;
using checkertexts::cat;
using checkertexts::quoted;
namespace win = checkertexts::windows;
namespace clip = checkertexts::clipboard;
namespace disp = checkertexts::display;

namespace {

using checkertexts::n;

using checkertexts::isAlnum;

} // namespace

// The empty test comes first because reading s[0] of an empty view is not allowed. The first
// character has to be an ASCII letter or digit and the rest may add dots and hyphens, so
// "com.example.app" passes while ".hidden" and "my_app" fail. A single letter passes too, since
// nothing is left to test. The clipboard's ignored apps and a key rule's scope share this form.
bool Checker::isAppIdentifier(std::string_view s) {
    if (s.empty() || s.size() > 100 || !isAlnum(s[0])) return false;
    return std::all_of(s.begin() + 1, s.end(), [](char c) { return isAlnum(c) || c == '.' || c == '-'; });
}

// Gives back the usable names in their order in the file and records the others. With a vocabulary
// of a and b, the list a, b, a, 7 returns a and b, records the third entry as a repeat and the
// fourth as not written. The vocabulary pointer has to cover count entries. Since repeats are
// dropped, the result can't grow past count, however long items is.
std::vector<std::string> Checker::names(const JSONArray& items, const std::string& line,
                                        const std::string_view* vocabulary, std::size_t count, std::string_view what) {
    std::vector<std::string> accepted;
    const std::string_view* end = vocabulary + count;
    for (std::size_t j = 0; j < items.size(); ++j) {
        const std::string* name = items[j].string();
        if (!name || std::find(vocabulary, end, *name) == end) {
            record(item(line, j), "shape", cat(what, checkertexts::kEntryNotWritten), true);
        } else if (std::find(accepted.begin(), accepted.end(), *name) != accepted.end()) {
            record(item(line, j), "shape", cat(what, checkertexts::kLists, quoted(*name), checkertexts::kListsTwice),
                   true);
        } else {
            accepted.push_back(*name);
        }
    }
    return accepted;
}

// Works on what is left after the caller has checked the key and the modifiers. A key or modifier
// list without a value ends the check with no finding, while a list that is present but empty goes
// on and fails the second test.
void Checker::shortcut(std::optional<double> key, const std::optional<std::vector<std::string>>& mods,
                       const std::string& line, std::string_view what) {
    if (!key || !mods) return;
    auto holds = [&](std::string_view m) { return std::find(mods->begin(), mods->end(), m) != mods->end(); };
    // Asks that the emergency modifiers are among those held, not that they are the only ones, so
    // an added modifier still matches. The return below keeps a shortcut to one finding from this
    // method.
    if (*key == table::emergencyKey && std::all_of(table::emergencyMods.begin(), table::emergencyMods.end(), holds)) {
        record(line, "shortcut-safe", cat(what, checkertexts::shortcut::emergency), true);
        return;
    }
    if (std::none_of(table::shortcutNeedsOneOf.begin(), table::shortcutNeedsOneOf.end(), holds))
        record(line, "shortcut-safe", cat(what, checkertexts::shortcut::noModifier), false);
}

void Checker::windows(const JSONValue& value, const std::string& line) {
    const JSONObject* part = fields(
        &value, line, {"shortcutsEnabled", "gapPoints", "cycleHalves", "snapByDrag", "drawer", "disabled", "shortcuts"},
        {}, win::part);
    if (!part) return;
    flag(*part, "shortcutsEnabled", line, win::shortcutsSwitch);
    number(*part, "gapPoints", line, table::windowGap, win::gap, win::gapUnit, false);
    flag(*part, "cycleHalves", line, win::cycleHalves);
    flag(*part, "snapByDrag", line, win::snapByDrag);
    // A null or absent drawer is skipped, but an empty list still goes through the checks.
    if (const JSONValue* drawer = part->find("drawer"); drawer && !drawer->isNull()) {
        if (const JSONArray* layouts = list(*part, "drawer", line, table::drawerMax, win::drawer))
            names(*layouts, join(line, "drawer"), table::windowActions, win::drawer);
    }
    // A list without repeats can't be longer than the table of layouts, so the table's size serves
    // as the limit.
    if (const JSONArray* layouts = list(*part, "disabled", line, table::windowActions.size(), win::disabled))
        names(*layouts, join(line, "disabled"), table::windowActions, win::disabled);

    const JSONArray* shortcuts = list(*part, "shortcuts", line, table::windowActions.size(), win::shortcuts);
    if (!shortcuts) return;
    const std::string shortcutsLine = join(line, "shortcuts");
    // Lives outside the loop so that repeats are seen across shortcuts. The first shortcut for an
    // action gets in, and each later one for the same action is recorded.
    std::set<std::string, std::less<>> actions;
    for (std::size_t i = 0; i < shortcuts->size(); ++i) {
        // Messages count from 1 and the list index from 0: the first entry is "Window shortcut 1"
        // but is passed to item as 0.
        const std::string N = n(i + 1);
        const std::string S = item(shortcutsLine, i);
        const std::string subject = cat(win::shortcut, N);
        const JSONObject* shortcutObject = fields(&(*shortcuts)[i], S, {"action", "key", "modifiers"}, {}, subject);
        if (!shortcutObject) continue;
        if (const JSONValue* action = shortcutObject->find("action")) {
            const std::string* name = action->string();
            if (name && among(table::windowActions, *name)) {
                if (!actions.insert(*name).second)
                    record(join(S, "action"), "shape", cat(win::twoShortcuts, quoted(*name), win::twoShortcutsEnd),
                           true);
            } else {
                record(join(S, "action"), "shape", cat(win::shortcutLayout, N, checkertexts::kNotOneNorvaneWrites),
                       true);
            }
        }
        const auto key = number(*shortcutObject, "key", S, table::keyCode, cat(win::shortcutKey, N), "", true);
        // Stays without a value when list returns null, which makes shortcut skip its check. An
        // empty list gives an empty vector instead, and that is judged as a shortcut with no
        // modifier.
        std::optional<std::vector<std::string>> mods;
        const std::string modsSubject = cat(win::shortcutMods, N);
        // The new pointer is already in scope inside its own initializer, so a plain list(...)
        // would mean the pointer and not compile. Writing this-> reaches the method.
        if (const JSONArray* list = this->list(*shortcutObject, "modifiers", S, 4, modsSubject))
            mods = names(*list, join(S, "modifiers"), table::shortcutModifiers, modsSubject);
        shortcut(key, mods, S, subject);
    }
}

void Checker::clipboard(const JSONValue& value, const std::string& line) {
    const JSONObject* part = fields(&value, line,
                                    {"enabled", "hotkey", "maxItems", "maxAgeDays", "captureImages", "captureFiles",
                                     "maxImageMb", "maxTextKb", "autoPaste", "plainTextByDefault"},
                                    {"ignoredApps"}, clip::part);
    if (!part) return;
    flag(*part, "enabled", line, clip::historySwitch);

    const std::string hotkeyLine = join(line, "hotkey");
    if (const JSONObject* hotkey = fields(part->find("hotkey"), hotkeyLine, {"key", "modifiers"}, {}, clip::shortcut)) {
        const auto key = number(*hotkey, "key", hotkeyLine, table::keyCode, clip::shortcutKey, "", true);
        std::optional<std::vector<std::string>> mods;
        if (const JSONArray* list = this->list(*hotkey, "modifiers", hotkeyLine, 4, clip::shortcutMods))
            mods = names(*list, join(hotkeyLine, "modifiers"), table::shortcutModifiers, clip::shortcutMods);
        shortcut(key, mods, hotkeyLine, clip::shortcut);
    }

    number(*part, "maxItems", line, table::clipboardItems, clip::items, "", true);
    number(*part, "maxAgeDays", line, table::clipboardDays, clip::days, "days", true);
    flag(*part, "captureImages", line, clip::images);
    flag(*part, "captureFiles", line, clip::files);
    number(*part, "maxImageMb", line, table::clipboardImageMB, clip::largestImage, "MB", true);
    number(*part, "maxTextKb", line, table::clipboardTextKB, clip::largestText, "KB", true);
    flag(*part, "autoPaste", line, clip::autoPaste);
    flag(*part, "plainTextByDefault", line, clip::plainText);

    // An absent list ends the check here, so it is not treated as one that drops the defaults. An
    // empty list does go on, and then every default counts as left out.
    if (!part->contains("ignoredApps")) return;
    const JSONArray* apps = list(*part, "ignoredApps", line, table::ignoredAppsMax, clip::ignoredApps);
    if (!apps) return;
    const std::string appsLine = join(line, "ignoredApps");
    // The views point into the strings held by value, so the set must not outlive this call. An
    // app listed twice is merged with no finding, unlike in names.
    std::set<std::string_view> ids;
    for (std::size_t i = 0; i < apps->size(); ++i) {
        const std::string* id = (*apps)[i].string();
        if (id && isAppIdentifier(*id)) ids.insert(*id);
        else record(item(appsLine, i), "shape", std::string(clip::notAnAppID), true);
    }
    // Counts the defaults that the list lacks; added apps make no difference. If the table held
    // five and the list named three of them, missing would be 2 and the message would say "2
    // password managers". Entries refused by isAppIdentifier are not in ids, so a default that did
    // not pass that form itself would count as missing from any list.
    const auto missing = std::count_if(table::clipboardDefaultIgnored.begin(), table::clipboardDefaultIgnored.end(),
                                       [&](std::string_view app) { return !ids.contains(app); });
    if (missing >= 1) {
        record(appsLine, "clipboard-ignore-list",
               cat(clip::leavesOut, n(static_cast<std::size_t>(missing)), clip::passwordManager,
                   missing == 1 ? "" : clip::plural, clip::alwaysIgnores),
               true);
    }
}

void Checker::display(const JSONValue& value, const std::string& line) {
    // Noted before the part is read, so the note stands even when the checks below end early.
    note(std::string(disp::note));
    const JSONObject* part = fields(&value, line, {"monitor", "values"}, {}, disp::part);
    if (!part) return;
    if (const JSONValue* monitor = part->find("monitor"))
        gearIndex(*monitor, join(line, "monitor"), "display", disp::monitor);

    const std::string valuesLine = join(line, "values");
    const JSONValue* values = part->find("values");
    // Null here covers both an absent values member and one that is not an object; the two share a
    // message.
    const JSONObject* controls = values ? values->object() : nullptr;
    if (!controls) {
        record(valuesLine, "shape", std::string(disp::valuesMissing), true);
        return;
    }
    if (controls->empty()) {
        record(valuesLine, "shape", std::string(disp::noValues), true);
        return;
    }
    // The members are kept in ascending order of their names.
    for (const auto& [name, member] : *controls) {
        // A control with a range has its value checked against that range. One without is refused
        // by its name, whatever its value, so a new control has to be known to displayRange before
        // it can pass.
        if (auto span = table::displayRange(name)) {
            number(*controls, name, valuesLine, *span, cat(disp::valueOf, name), "", true);
        } else {
            record(join(valuesLine, name), "display-codes", cat(disp::codesOpen, quoted(name), disp::codes), true);
        }
    }
}

} // namespace quendalkit
