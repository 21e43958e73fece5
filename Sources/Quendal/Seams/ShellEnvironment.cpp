/*
 * Reads the variables through a lookup function into one record, so the same parsing serves the
 * process's environment and a lookup made by a test. fromProcess() supplies the getenv lookup,
 * read() decides what an empty or unknown value means for each variable, and page names and window
 * sizes go through AppPage::named() and parseSize().
 */
#include "Quendal/Seams/ShellEnvironment.h"

#include <cstdlib>
#include <regex>

namespace seams {

ShellEnvironment ShellEnvironment::read(const Lookup& get) {
    ShellEnvironment e;
    // Only the exact text "1" switches on: "true", "01" and an empty value all count as off.
    auto is1 = [&](const char* name) { return get(name) == std::optional<std::string>("1"); };
    // An empty value counts as unset here, so the field stays none and the reader's fallback
    // applies.
    if (auto v = get("QUENDAL_DATA_DIR"); v && !v->empty()) e.dataDirectory = *v;
    if (auto v = get("QUENDAL_MAC_ROOT"); v && !v->empty()) e.macRoot = *v;
    if (auto v = get("QUENDAL_SERVICE_URL"); v && !v->empty()) e.serviceURL = *v;
    if (auto v = get("XDG_DATA_HOME"); v && !v->empty()) e.dataHome = *v;
    if (auto v = get("HOME"); v && !v->empty()) e.home = *v;
    if (auto v = get("XDG_CONFIG_HOME"); v && !v->empty()) e.configHome = *v;
    // Must stay below the read of dataDirectory: QUENDAL_DEMO=1 without a data folder leaves demo
    // false.
    e.demo = is1("QUENDAL_DEMO") && e.dataDirectory.has_value();
    e.noStart = is1("QUENDAL_NO_START");
    e.dailyTimer = get("NORVANE_DAILY_TIMER");
    e.dailyTimerFirst = get("NORVANE_DAILY_TIMER_FIRST");
    // A value that is not empty sets exactly one of the two fields: "audio" fills page, "sound"
    // fills unknownPage.
    if (auto v = get("QUENDAL_PAGE"); v && !v->empty()) {
        e.page = AppPage::named(*v);
        if (!e.page) e.unknownPage = *v;
    }
    // The match is exact, so "Dark" or any other word leaves the appearance none.
    if (auto v = get("QUENDAL_APPEARANCE")) {
        if (*v == "dark") e.appearance = viewkit::ColorScheme::dark;
        else if (*v == "light") e.appearance = viewkit::ColorScheme::light;
    }
    e.snapshotDrawer = get("QUENDAL_VIEW") == std::optional<std::string>("drawer");
    e.showDesk = get("QUENDAL_VIEW") == std::optional<std::string>("desk");
    e.snapshotAddTV = get("QUENDAL_VIEW") == std::optional<std::string>("addTV");
    if (auto v = get("NORVANE_WINDOW_SIZE")) e.windowSize = parseSize(*v);
    e.debugWindow = is1("KVT_DEBUG_WINDOW");
    e.welcomeStep = get("QUENDAL_WELCOME_STEP");
    e.welcomeWait = get("QUENDAL_WELCOME_WAIT");
    // Unlike the folders above, an empty value counts here: it asks for a snapshot under the
    // default name.
    if (auto v = get("KVT_SNAPSHOT")) e.snapshotPath = v->empty() ? std::string("snapshot.png") : *v;
    e.displayTab = get("KVT_TAB");
    e.fakeDisplays = is1("KVT_FAKE");
    if (auto v = get("QUENDAL_RESOURCES_DIR"); v && !v->empty()) e.resourcesDirectory = *v;
    return e;
}

ShellEnvironment ShellEnvironment::fromProcess() {
    return read([](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        // Copied into a string at once, since a later change to the environment may invalidate
        // getenv's pointer. Unset gives none and empty gives "", a difference read() depends on.
        return std::string(v);
    });
}

std::optional<viewkit::Size> ShellEnvironment::parseSize(const std::string& text) {
    // At most five digits a side keeps std::stod well within range, so it cannot throw on a match.
    static const std::regex form(R"(^\s*(\d{1,5})\s*[xX]\s*(\d{1,5})\s*$)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return std::nullopt;
    const double w = std::stod(m[1].str()), h = std::stod(m[2].str());
    // Both limits are themselves allowed: "100x10000" passes, while "99x640" and "20000x640" fit
    // the pattern but give none.
    if (w < 100 || h < 100 || w > 10000 || h > 10000) return std::nullopt;
    return viewkit::Size{w, h};
}

bool DemoData::isOn(const ShellEnvironment& env) { return env.demo; }

} // namespace seams
