/*
 * Parses the built-in demo shelf on the first call of demoShelf() and hands out the same read-only
 * object afterwards.
 */
#include "SimulatedWeb/Venue/DemoShelf.h"

#include <stdexcept>

#include "Support/Coding.h"

namespace simweb::venue {

namespace {

// The fixture, DemoShelf.json beside this file, built in.
constexpr const char* kDemoShelfJSON =
#include "DemoShelf.json.inc"
    ;

DemoShelf load() {
    auto tree = support::parseJSON(kDemoShelfJSON);
    if (!tree || !tree->object()) throw std::logic_error("the demo shelf fixture is not JSON");
    DemoShelf shelf;
    // Just the outer object is checked above: the members are dereferenced directly, so the
    // fixture must hold each key with the right kind.
    for (const auto& c : *(*tree)["cooks"]->array())
        shelf.cooks.push_back({*c["handle"]->string(), static_cast<int>(*c["kitchenDays"]->integer())});
    for (const auto& i : *(*tree)["items"]->array())
        shelf.items.push_back({*i["id"]->string(), *i["cook"]->string(), *i["share"],
                               static_cast<int>(*i["keeps"]->integer()), static_cast<int>(*i["ageDays"]->integer())});
    return shelf;
}

} // namespace

const DemoShelf& demoShelf() {
    // Initialized once, even when threads call together.
    static const DemoShelf shelf = load();
    return shelf;
}

} // namespace simweb::venue
