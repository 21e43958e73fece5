/*
 * Turns a page kind into its stored name, title and symbol by switches, and turns a stored name
 * back into a page by comparing it with what storageName() gives. Both directions thus share one
 * table of names. The lookup walks the listed pages first and then tries the welcome page, which
 * is not among them.
 */
#include "Quendal/Seams/AppPage.h"

namespace seams {

std::string AppPage::storageName() const {
    switch (kind) {
    case Kind::features: return "features";
    case Kind::recipes: return "recipes";
    case Kind::display: return "display";
    // The stored name is "keys", not the kind's own name, so named("remap") finds nothing.
    // Settings hold these strings: a changed one no longer finds its page.
    case Kind::remap: return "keys";
    case Kind::clipboard: return "clipboard";
    case Kind::audio: return "audio";
    case Kind::microphone: return "microphone";
    case Kind::backups: return "backups";
    case Kind::vennick: return "vennick";
    case Kind::permissions: return "permissions";
    case Kind::welcome: return "welcome";
    }
    // Reached only by a kind outside the enumerators, such as a cast number; title() and symbol()
    // give an empty string there.
    return "features";
}

std::optional<AppPage> AppPage::named(std::string_view name) {
    for (const AppPage& p : all())
        if (p.storageName() == name) return p;
    // all() leaves the welcome page out, so without this comparison "welcome" would give none.
    if (name == welcome().storageName()) return welcome();
    return std::nullopt;
}

std::string AppPage::title() const {
    switch (kind) {
    case Kind::features: return "Features";
    case Kind::recipes: return "Recipes";
    case Kind::display: return "External displays";
    case Kind::remap: return "Keys and mouse";
    case Kind::clipboard: return "Clipboard";
    case Kind::audio: return "Audio";
    case Kind::microphone: return "Microphone";
    case Kind::backups: return "Backups";
    case Kind::vennick: return "Vennick";
    case Kind::permissions: return "Permissions";
    case Kind::welcome: return "Welcome";
    }
    return {};
}

std::string AppPage::symbol() const {
    switch (kind) {
    case Kind::features: return "switch.2";
    case Kind::recipes: return "fork.knife";
    case Kind::display: return "display";
    case Kind::remap: return "keyboard";
    case Kind::clipboard: return "doc.on.clipboard";
    case Kind::audio: return "slider.vertical.3";
    case Kind::microphone: return "mic";
    case Kind::backups: return "archivebox";
    case Kind::vennick: return "fork.knife.circle";
    case Kind::permissions: return "lock.shield";
    case Kind::welcome: return "sparkle.magnifyingglass";
    }
    return {};
}

std::vector<AppPage> AppPage::all() {
    // WindowNav starts both the main window and the drawer on the first entry, so a new order can
    // change the start page. A page missing here is also unknown to named().
    return {features(), recipes(), vennick(),   audio(),   microphone(),
            display(),  remap(),   clipboard(), backups(), permissions()};
}

} // namespace seams
