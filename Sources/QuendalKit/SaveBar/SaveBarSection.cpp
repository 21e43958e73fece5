/*
 * Fills a section's left-out functions with whole-part defaults, so callers can call each of them
 * without testing for an empty std::function.
 */
#include "QuendalKit/SaveBar/SaveBarSection.h"

namespace quendalkit {

// The fallback reads the member id, already set from id_ because id is declared before recipePart;
// reordering the members would break it.
SaveBarSection::SaveBarSection(std::string id_, std::string title_, std::optional<std::string> recipePart_,
                               Fingerprint fingerprint_, Copy copy_, Test isRecipeValue_, Test hasCheckpointValue_)
    : id(std::move(id_)), title(std::move(title_)), recipePart(recipePart_ ? std::move(*recipePart_) : id),
      fingerprint(std::move(fingerprint_)), copy(std::move(copy_)), isRecipeValue(std::move(isRecipeValue_)),
      hasCheckpointValue(std::move(hasCheckpointValue_)) {
    if (!fingerprint) fingerprint = [](const Data& part) { return std::optional<Data>(part); };
    if (!copy) copy = [](const Data& source, const Data&) { return std::optional<Data>(source); };
    if (!isRecipeValue) isRecipeValue = [](const Data&) { return true; };
    if (!hasCheckpointValue) hasCheckpointValue = [](const Data&) { return true; };
}

} // namespace quendalkit
