/*
 * Turns a fitted setup's display request into a preset stored through the caller's callback, then
 * brings the recipe into line with the result. Where the author's version exists it gets the same
 * change, so the "display" part names the stored preset in both or is gone from both.
 */
#include "Quendal/Vennick/SharedDisplayPreset.h"

#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "Support/JSONValue.h"

namespace vennickapp {

std::optional<std::string> placeSharedDisplayPreset(quendalkit::SharedSetupFitResult& fitted,
                                                    const AddSharedPreset& add,
                                                    std::optional<PlacedDisplayPreset>* placed) {
    if (!fitted.displayPreset) return std::nullopt;
    const auto& request = *fitted.displayPreset;
    auto& recipe = fitted.recipe;

    const quendalkit::GearMatch* display = nullptr;
    for (const auto& m : fitted.plan.matches)
        if (quendalkit::ShelfRanking::normalizedRole(m.author.role) == "display") {
            display = &m;
            break;
        }
    std::optional<std::string> stored;
    const support::UUID id = support::UUID::random();
    if (display && display->receiver && add) stored = add(request.name, display->receiver->key, request.values, id);

    if (stored) {
        const quendalkit::Data part(
            support::json::encoded(support::JSONObject::fromMembers({{"preset", *stored}}), false));
        recipe.sections["display"] = part;
        if (recipe.authorsOriginal) recipe.authorsOriginal->fittedSections["display"] = part;
        // `stored` is set only after `display` and its `receiver` were checked, so both can be
        // dereferenced here. The name is the one `add` gave back, which may differ from
        // request.name.
        if (placed) *placed = PlacedDisplayPreset{*stored, display->receiver->key, id};
        return std::nullopt;
    }
    recipe.sections.erase("display");
    if (recipe.authorsOriginal) recipe.authorsOriginal->fittedSections.erase("display");
    return std::string(monitorSettingsNotAdded);
}

} // namespace vennickapp
