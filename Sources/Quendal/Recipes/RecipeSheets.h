#pragma once
// Pieces shared by the new-recipe and rename sheets.

#include <array>
#include <string>
#include <string_view>

#include "ViewKit/Binding.h"
#include "ViewKit/Element.h"

namespace recipesapp {

// The icons a recipe can have, in the order the sheets offer them.
inline constexpr std::array<std::string_view, 12> recipeSymbols = {
    "house",          "briefcase",  "airplane", "laptopcomputer", "headphones", "music.mic",
    "cup.and.saucer", "building.2", "car",      "gamecontroller", "tv",         "fork.knife",
};

// The name without white space and line breaks, Unicode's among them, at either end.
std::string trimmedName(std::string_view name);

// The row of the twelve icon buttons; the chosen one is filled.
viewkit::Element iconRow(viewkit::Binding<std::string> symbol);

} // namespace recipesapp
