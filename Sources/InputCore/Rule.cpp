/*
 * Decides whether a rule applies to the frontmost application, builds rules from their parts and
 * words them as a line of text for display.
 */
#include "InputCore/Rule.h"

#include <algorithm>

namespace inputcore {

// Without an application in front, only refuses and except accepts. An empty list therefore makes
// only match nothing and except match everything.
bool Scope::allows(const std::optional<std::string>& bundle) const {
    switch (mode) {
    case Mode::everywhere: return true;
    case Mode::only: return bundle && std::find(bundleIDs.begin(), bundleIDs.end(), *bundle) != bundleIDs.end();
    case Mode::except: return !bundle || std::find(bundleIDs.begin(), bundleIDs.end(), *bundle) == bundleIDs.end();
    }
    return false;
}

// Members not passed here keep their defaults: a random id, enabled, exact modifiers and a 200 ms
// hold.
Rule::Rule(std::string name, Trigger trigger, Mods requiredMods, Output tap, std::optional<Output> hold, Scope scope,
           std::optional<std::string> layer, std::vector<KeyboardLayout> layouts,
           std::vector<std::int64_t> keyboardTypes)
    : name(std::move(name)), trigger(trigger), requiredMods(requiredMods), tap(std::move(tap)), hold(std::move(hold)),
      scope(std::move(scope)), layer(std::move(layer)), layouts(std::move(layouts)),
      keyboardTypes(std::move(keyboardTypes)) {}

std::string Rule::summary() const {
    std::string s = requiredMods.symbols() + trigger.label();
    if (!hold) return s + " → " + tap.summary();
    return s + ": tap → " + tap.summary() + ", hold → " + hold->summary();
}

} // namespace inputcore
