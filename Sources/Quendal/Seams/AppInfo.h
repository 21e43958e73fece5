#pragma once
// The application's name and addresses, and the version and build a run of it shows: those of
// the bundle the run was handed (the project version and QUENDAL_BUILD_NUMBER as built); "dev"
// and "0" when the bundle has none.

#include <string>

namespace platform::system {
struct MainBundle;
}

namespace seams {

struct AppVersion {
    std::string version = "dev";
    std::string build = "0";
    // The version and build `bundle` gives.
    static AppVersion of(const platform::system::MainBundle& bundle);
    // Those of the bundle as built.
    static AppVersion built();
    bool operator==(const AppVersion&) const = default;
};

struct AppInfo {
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
