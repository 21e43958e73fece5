/*
 * Holds the set of enabled features in memory, tells subscribers when it changes and writes it to
 * the user defaults. The constructor decodes the stored list, and later questions are answered
 * from the published set without reading the defaults again. Changes take one of two paths: the
 * setters publish first and then write, while the replacing call publishes only after a successful
 * write. Permission queries combine the set with the system version read at that moment.
 */
#include "QuendalKit/FeatureStore.h"

#include "Support/Required.h"

#include <algorithm>

namespace quendalkit {

// The published set is built by reading through the member defaults_, since the parameter has been
// moved from by then. This relies on defaults_ being declared before enabled_ in the class, and on
// defaults not being null.
FeatureStore::FeatureStore(std::shared_ptr<platform::defaults::UserDefaults> defaults,
                           std::shared_ptr<platform::system::SystemInfo> system)
    : defaults_(std::move(defaults)), system_(support::requireService(std::move(system), "FeatureStore", "system")),
      enabled_(this, decodeStored(defaults_->stringArray(defaultsKey))) {}

std::set<Feature> FeatureStore::decodeStored(const platform::defaults::Read<std::vector<std::string>>& stored) {
    // An empty stored list is still a value: it gives an empty set, so all features stay off after
    // a restart.
    if (!stored) return {allFeatures.begin(), allFeatures.end()};
    std::set<Feature> out;
    for (const auto& raw : *stored)
        if (auto f = featureFromRawValue(raw)) out.insert(*f);
    return out;
}

std::vector<std::string> FeatureStore::encodeStored(const std::set<Feature>& features) {
    std::vector<std::string> out;
    for (Feature f : features) out.emplace_back(id(f));
    // The set iterates in enum order, so display comes before audio; sorting the texts puts
    // "audio" first.
    std::sort(out.begin(), out.end());
    return out;
}

runtime::Subscription FeatureStore::subscribeEnabled(std::function<void(const std::set<Feature>&)> fn) {
    return enabled_.subscribe(std::move(fn));
}

runtime::Subscription FeatureStore::observeEnabled(std::function<void(const std::set<Feature>&)> fn) {
    return enabled_.observe(std::move(fn));
}

void FeatureStore::setEnabled(Feature f, bool on) {
    // Edits a copy, so the overload called below can still compare it with the current set.
    std::set<Feature> next = enabled();
    if (on) next.insert(f);
    else next.erase(f);
    setEnabled(std::move(next));
}

void FeatureStore::setEnabled(std::set<Feature> features) {
    std::erase_if(features, [](Feature f) { return !isBuilt(f); });
    if (features == enabled()) return;
    // Encoded before the set is moved away on the next line.
    const auto stored = encodeStored(features);
    enabled_.set(std::move(features));
    defaults_->setStrings(defaultsKey, stored);
}

bool FeatureStore::replaceEnabled(std::set<Feature> features) {
    std::erase_if(features, [](Feature f) { return !isBuilt(f); });
    if (features == enabled()) return true;
    // Publishing waits for this write, so subscribers never see a set from this call that could
    // not be stored.
    if (!defaults_->setStrings(defaultsKey, encodeStored(features))) {
        // Not written: the stored set from before stands again in memory too.
        (void)defaults_->setStrings(defaultsKey, encodeStored(enabled()));
        return false;
    }
    enabled_.set(std::move(features));
    return true;
}

std::vector<Feature> FeatureStore::enabledInOrder() const {
    std::vector<Feature> out;
    for (Feature f : allFeatures)
        if (isEnabled(f)) out.push_back(f);
    return out;
}

platform::system::OSVersion FeatureStore::osVersion() const { return system_->osVersion(); }

std::vector<Permission> FeatureStore::requiredPermissions(Feature f) const {
    return quendalkit::requiredPermissions(f, osVersion());
}

std::set<Permission> FeatureStore::neededPermissions() const {
    const auto os = osVersion();
    // Being a set, it merges repeats: windows and remap both need accessibility, which appears
    // once.
    std::set<Permission> out;
    for (Feature f : enabledInOrder())
        for (Permission p : quendalkit::requiredPermissions(f, os)) out.insert(p);
    return out;
}

std::vector<Feature> FeatureStore::features(Permission needing) const {
    const auto os = osVersion();
    std::vector<Feature> out;
    for (Feature f : allFeatures) {
        if (!isEnabled(f)) continue;
        auto needs = quendalkit::requiredPermissions(f, os);
        if (std::find(needs.begin(), needs.end(), needing) != needs.end()) out.push_back(f);
    }
    return out;
}

} // namespace quendalkit
