#pragma once
// Which features the user has switched on, kept in the user defaults under
// "quendal.enabledFeatures" (the sorted raw values; a missing key means all are on) and
// published so pages and the shell react at once. Used from the main queue.

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/System/SystemInfo.h"
#include "QuendalKit/Feature.h"
#include "Runtime/Published.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quendalkit {

class FeatureStore : public runtime::ObservableObject {
  public:
    static constexpr std::string_view defaultsKey = "quendal.enabledFeatures";

    // Reads the stored set; writes nothing. The permissions' system version comes from `system`,
    // the Mac's (required), asked afresh each time.
    FeatureStore(std::shared_ptr<platform::defaults::UserDefaults> defaults,
                 std::shared_ptr<platform::system::SystemInfo> system);

    const std::string& key() const { return key_; }
    const std::set<Feature>& enabled() const { return enabled_.get(); }
    // Each new set, after it is stored in memory and before it is written.
    [[nodiscard]] runtime::Subscription subscribeEnabled(std::function<void(const std::set<Feature>&)> fn);
    // The same, called with the current set at once.
    [[nodiscard]] runtime::Subscription observeEnabled(std::function<void(const std::set<Feature>&)> fn);

    bool isEnabled(Feature f) const { return enabled().contains(f); }
    // Switches one feature; switching it to the state it has changes nothing.
    void setEnabled(Feature f, bool on);
    // Replaces the set; an equal set neither notifies nor writes.
    void setEnabled(std::set<Feature> features);
    // A recipe's set: written first, then published; false (nothing changed) when the user
    // defaults could not be written.
    bool replaceEnabled(std::set<Feature> features);

    // The enabled features in display order.
    std::vector<Feature> enabledInOrder() const;
    // The permissions `f` needs on the system, in catalogue order.
    std::vector<Permission> requiredPermissions(Feature f) const;
    // Every permission at least one enabled feature needs on the system.
    std::set<Permission> neededPermissions() const;
    // The enabled features that need `p`, in display order.
    std::vector<Feature> features(Permission needing) const;

    // The set a stored value stands for: every feature when the value is missing or not a list
    // of texts; otherwise the features named, unknown names dropped.
    static std::set<Feature> decodeStored(const platform::defaults::Read<std::vector<std::string>>& stored);
    // The stored form: raw values in ascending text order.
    static std::vector<std::string> encodeStored(const std::set<Feature>& features);

  private:
    platform::system::OSVersion osVersion() const;

    std::shared_ptr<platform::defaults::UserDefaults> defaults_;
    std::shared_ptr<platform::system::SystemInfo> system_;
    std::string key_{defaultsKey};
    runtime::Published<std::set<Feature>> enabled_;
};

} // namespace quendalkit
