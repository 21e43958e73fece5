#pragma once
// The application's version and build, read from the main bundle (the project version and
// QUENDAL_BUILD_NUMBER as built); "dev" and "0" when the bundle has none.

#include <string>

namespace seams {

struct AppInfo {
    static std::string version();
    static std::string build();
    static constexpr const char* name = "Norvane"; // the name users see
    // The service's base address (the venue, the fit report, the TV release); QUENDAL_SERVICE_URL
    // overrides it.
    static constexpr const char* serviceURL = "https://norvane.test/";
    // The TV tools vendor's download host, where the platform-tools manifest and archive are
    // fetched from (on the demo desk, the simulated web's vendor).
    static constexpr const char* toolsHost = "dl.vendor-tools.test";
    // Where a person writes when sharing setups is closed for them and they think it a mistake.
    static constexpr const char* supportContact = "help@norvane.test";
    // The web search that helps find a missing Audio Unit plugin ("?q=" and the words follow).
    static constexpr const char* pluginSearchURL = "https://duckduckgo.com/";
};

} // namespace seams
