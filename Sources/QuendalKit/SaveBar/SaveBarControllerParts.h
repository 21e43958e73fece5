#pragma once
// Small pieces the save bar controller's source files share (not part of the kit's interface;
// included only by SaveBarController*.cpp).

#include "QuendalKit/Recipes/Recipe.h"

#include <string>

namespace quendalkit::savebarparts {

inline const Data* find(const PartMap& parts, const std::string& key) {
    auto it = parts.find(key);
    return it == parts.end() ? nullptr : &it->second;
}

} // namespace quendalkit::savebarparts
