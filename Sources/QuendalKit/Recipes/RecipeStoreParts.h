#pragma once
// Small pieces the recipe store's source files share (not part of the kit's interface; included
// only by RecipeStore*.cpp).

#include "QuendalKit/Recipes/RecipeStore.h"

#include <cstddef>
#include <string>
#include <utility>

namespace quendalkit::storeparts {

// Callbacks are copied before they are called, so one may replace itself while it runs.
template <class F, class... Args> auto call(const F& callback, Args&&... args) {
    F copy = callback;
    return copy(std::forward<Args>(args)...);
}

// Runs `work` with `flag` set, then `after`; also when the work throws (the error goes on after).
template <class Work, class After> void whileSet(bool& flag, Work&& work, After&& after) {
    flag = true;
    try {
        work();
    } catch (...) {
        flag = false;
        after();
        throw;
    }
    flag = false;
    after();
}

inline std::string joined(const RecipeStore::Failures& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i];
    }
    return text;
}

} // namespace quendalkit::storeparts
