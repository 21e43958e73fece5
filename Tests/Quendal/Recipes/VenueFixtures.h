#pragma once
// Short ways to write venue records and calls in tests.

#include <functional>
#include <optional>
#include <string>

#include "Quendal/Recipes/VenueState.h"

namespace recipestest {

inline recipesapp::TakeRecord takeRecord(std::string vennickId, std::string handle,
                                         std::optional<recipesapp::UUID> recipe) {
    recipesapp::TakeRecord t;
    t.vennickId = std::move(vennickId);
    t.title = "Taken setup";
    t.handle = std::move(handle);
    t.recipeID = recipe;
    return t;
}

inline recipesapp::SharedRecord sharedRecord(std::string vennickId, std::optional<recipesapp::UUID> recipe,
                                             std::string state) {
    recipesapp::SharedRecord s;
    s.vennickId = std::move(vennickId);
    s.recipeID = recipe;
    s.title = "Shared setup";
    s.state = std::move(state);
    s.version = 1;
    return s;
}

inline recipesapp::VenueRecords records(std::vector<recipesapp::TakeRecord> takes,
                                        std::vector<recipesapp::SharedRecord> shared) {
    recipesapp::VenueRecords r;
    r.takes = std::move(takes);
    r.shared = std::move(shared);
    return r;
}

// The venue calls that `set` fills in; the others stay missing.
inline recipesapp::VenueState::Calls calls(const std::function<void(recipesapp::VenueState::Calls&)>& set) {
    recipesapp::VenueState::Calls c;
    set(c);
    return c;
}

// What a take of `title` by "mira" leaves in a recipe, with the author's fitted parts.
inline quendalkit::AuthorsOriginal original(std::string title, quendalkit::PartMap fitted) {
    quendalkit::AuthorsOriginal o;
    o.title = std::move(title);
    o.madeBy = "mira";
    o.setup = quendalkit::Data(std::string("{}"));
    o.fittedSections = std::move(fitted);
    return o;
}

} // namespace recipestest
