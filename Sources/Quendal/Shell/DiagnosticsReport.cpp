#include "Quendal/Shell/DiagnosticsReport.h"

#include "Quendal/Onboarding/SetupChecks.h"

#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "Quendal/Shell/Wiring/SharedState.h"
#include "QuendalKit/FeatureStore.h"

namespace shell {

std::string DiagnosticsReport::make() {
    std::string out;
    auto line = [&out](const std::string& s) { out += s + "\n"; };
    // The run's app version; outside a run, the one as built.
    const auto& run = wiring::slot();
    const seams::AppVersion version = run ? run->appVersion : seams::AppVersion::built();
    line(std::string(seams::AppInfo::name) + " " + version.version + " (" + version.build + ")");
    try {
        const auto& sys = *Shared::world().system;
        const auto d = sys.describe();
        line("macOS " + sys.osVersionString());
        line("Mac: " + d.machineName + " (" + d.model + "), " + d.processor);
        line("Data folder: " + Shared::dataDirectory().string());
        auto& store = Shared::features();
        std::string on, off;
        for (auto f : quendalkit::allFeatures) {
            std::string& list = store.isEnabled(f) ? on : off;
            list += (list.empty() ? "" : ", ") + std::string(quendalkit::id(f));
        }
        line("Features on: " + (on.empty() ? std::string("none") : on));
        line("Features off: " + (off.empty() ? std::string("none") : off));
        std::string needs;
        for (auto p : quendalkit::allPermissions)
            if (store.neededPermissions().contains(p))
                needs += (needs.empty() ? "" : ", ") + std::string(quendalkit::id(p));
        line("Permissions needed: " + (needs.empty() ? std::string("none") : needs));
        // Each grant as the platform reports it now (the driver is answered from the devices).
        std::string grants;
        const auto checker = wiring::setupPermissionChecker();
        for (auto p : quendalkit::allPermissions) {
            const char* state = "unknown";
            switch (checker->status(p)) {
            case quendalkit::PermissionStatus::granted: state = "granted"; break;
            case quendalkit::PermissionStatus::denied: state = "denied"; break;
            case quendalkit::PermissionStatus::notDetermined: state = "not determined"; break;
            case quendalkit::PermissionStatus::unknown: break;
            }
            grants += (grants.empty() ? "" : ", ") + std::string(quendalkit::id(p)) + " " + state;
        }
        line("Permissions: " + grants);
        if (const auto& r = Shared::recipesLoad()) {
            line("Recipes: " + std::to_string(r->file.recipes.size()) +
                 " (recipes.json: " + quendalkit::describe(r->outcome) + ")");
        } else {
            line("Recipes: not loaded");
        }
    } catch (const std::exception& e) {
        line(std::string("(part of the report could not be gathered: ") + e.what() + ")");
    }
    return out;
}

} // namespace shell
