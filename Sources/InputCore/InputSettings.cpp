#include "InputCore/InputSettings.h"

#include <algorithm>

namespace inputcore {

namespace {
constexpr const char* kBackName = "Back button → Back";
constexpr const char* kForwardName = "Forward button → Forward";

bool isOldSeed(const Rule& r) {
    return (r.name == kBackName && r.trigger == Trigger::mouse(3) && r.tap == Output::command("common.back")) ||
           (r.name == kForwardName && r.trigger == Trigger::mouse(4) && r.tap == Output::command("common.forward"));
}
} // namespace

Rule seededBackRule() { return Rule(kBackName, Trigger::mouse(3), Mods(), Output::command("common.back")); }
Rule seededForwardRule() { return Rule(kForwardName, Trigger::mouse(4), Mods(), Output::command("common.forward")); }

void InputSettings::applyDefaults() {
    if (defaultsVersion > 2) return;
    // Rules seeded by versions before 2 are replaced by fresh ones; what the user made or
    // changed for those buttons stays and suppresses the seeding.
    if (defaultsVersion != 2) std::erase_if(rules, isOldSeed);
    auto hasTrigger = [&](Trigger a, Trigger b) {
        return std::any_of(rules.begin(), rules.end(), [&](const Rule& r) { return r.trigger == a || r.trigger == b; });
    };
    if (!hasTrigger(Trigger::mouse(3), Trigger::logi(0x53))) rules.push_back(seededBackRule());
    if (!hasTrigger(Trigger::mouse(4), Trigger::logi(0x56))) rules.push_back(seededForwardRule());
    defaultsVersion = currentDefaultsVersion;
}

} // namespace inputcore
