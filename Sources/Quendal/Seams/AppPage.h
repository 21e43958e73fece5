#pragma once
// The pages of the main window. A page is listed only when its feature is built; each later
// page adds its case here, its stable storage name and its entry in PageContent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace seams {

struct AppPage {
    enum class Kind : std::uint8_t {
        features,    // which features are switched on
        recipes,     // saved setups: list, details, new and rename
        display,     // external displays
        remap,       // key and mouse remapping (the keys-and-mouse page)
        clipboard,   // the clipboard history's settings
        audio,       // mixer, output equalizer and effects, keep-speakers-awake
        microphone,  // the virtual microphone and its effects chain
        backups,     // backup files and restore points
        vennick,     // the sharing venue: shelf, take flow, own setups
        permissions, // every grant: who needs it, its state, set up or repair
        welcome,     // the guided scan and starter recipe (reached from the recipes page)
    };
    Kind kind = Kind::features;

    static AppPage features() { return {Kind::features}; }
    static AppPage recipes() { return {Kind::recipes}; }
    static AppPage display() { return {Kind::display}; }
    static AppPage remap() { return {Kind::remap}; }
    static AppPage clipboard() { return {Kind::clipboard}; }
    static AppPage audio() { return {Kind::audio}; }
    static AppPage microphone() { return {Kind::microphone}; }
    static AppPage backups() { return {Kind::backups}; }
    static AppPage vennick() { return {Kind::vennick}; }
    static AppPage permissions() { return {Kind::permissions}; }
    static AppPage welcome() { return {Kind::welcome}; }

    // The page's stable name, kept in settings and given in QUENDAL_PAGE.
    std::string storageName() const;
    // The page of a stored name, or none.
    static std::optional<AppPage> named(std::string_view name);
    std::string title() const;
    std::string symbol() const;

    // The pages the main window lists, in order. The welcome page is not listed: it is
    // reached from the recipes page and by name.
    static std::vector<AppPage> all();

    friend bool operator==(const AppPage&, const AppPage&) = default;
};

} // namespace seams
