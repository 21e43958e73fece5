/*
 * Checks how the set of enabled features is read from defaults, changed, published and turned into
 * permission questions. A test builds the store over in-memory defaults and a simulated system
 * that it can keep hold of, so it can look at the stored list or change the system version behind
 * the store's back. A change runs in a fixed order: the new set reaches subscribers first and is
 * written as a sorted list of names afterwards. A set equal to the current one stops before both
 * steps.
 */
#include "QuendalKit/FeatureStore.h"

#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using platform::defaults::MemoryDefaults;
using support::JSONArray;
using support::JSONValue;
using F = Feature;

namespace {

// The Mac the store asks for its system version.
std::shared_ptr<platform::system::SimulatedSystem> demoMac() { return platform::system::SimulatedSystem::demo(); }

// Also the expected result wherever the stored value is not a list of texts.
const std::set<Feature> kAll(allFeatures.begin(), allFeatures.end());

// Passing nullopt leaves the key absent, which is not the same as storing an empty list: the first
// turns every feature on, the second turns them all off.
std::shared_ptr<MemoryDefaults> storing(std::optional<JSONValue> value) {
    auto d = std::make_shared<MemoryDefaults>();
    if (value) d->set(FeatureStore::defaultsKey, *value);
    return d;
}

// The fallback text matches no feature name, so a missing or wrongly typed key fails a comparison
// instead of passing for an empty list.
std::vector<std::string> stored(const MemoryDefaults& d) {
    return d.stringArray(FeatureStore::defaultsKey).value_or(std::vector<std::string>{"<not a list of texts>"});
}

} // namespace

TEST(FeatureStore, CreationReadsTheStoredSet) {
    struct Case {
        const char* what;
        std::optional<JSONValue> value;
        std::set<Feature> enabled;
    };
    // A list of texts is taken as it stands, less the unknown names, even if nothing remains:
    // ["teleport"] gives the empty set. Any other value counts as nothing stored. One wrong
    // element spoils the whole list, so ["audio", 1] gives every feature and not just audio.
    const Case cases[] = {
        {"missing key", std::nullopt, kAll},
        {"known and unknown names", JSONValue::strings({"audio", "teleport"}), {F::audio}},
        {"exact names only", JSONValue::strings({"Audio", "remap"}), {F::remap}},
        {"duplicates", JSONValue::strings({"remap", "remap"}), {F::remap}},
        {"empty list", JSONValue(JSONArray{}), {}},
        {"only unknown names", JSONValue::strings({"teleport"}), {}},
        {"a single text", JSONValue("audio"), kAll},
        {"a number", JSONValue(3), kAll},
        {"a list with a number", JSONValue(JSONArray{JSONValue("audio"), JSONValue(1)}), kAll},
        {"a dictionary", JSONValue(support::JSONObject{}), kAll},
    };
    for (const auto& c : cases) {
        auto defaults = storing(c.value);
        // Seeding goes through set on the same defaults, so the count is compared with a baseline
        // and not with zero.
        const auto writesBefore = defaults->writeCount();
        FeatureStore store(defaults, demoMac());
        EXPECT_EQ(store.enabled(), c.enabled) << c.what;
        EXPECT_EQ(defaults->writeCount(), writesBefore) << c.what << ": creation writes nothing";
    }
    EXPECT_EQ(FeatureStore(storing(std::nullopt), demoMac()).key(), "quendal.enabledFeatures");
}

TEST(FeatureStore, WithNothingStoredEveryFeatureIsOnInDisplayOrder) {
    FeatureStore store(std::make_shared<MemoryDefaults>(), demoMac());
    // This order is the catalogue's, not the alphabetical one used for the stored list.
    EXPECT_EQ(store.enabledInOrder(),
              (std::vector{F::display, F::windows, F::clipboard, F::remap, F::audio, F::microphone}));
    EXPECT_TRUE(store.isEnabled(F::microphone));
}

TEST(FeatureStore, ChangesArePublishedThenWrittenSorted) {
    runtime::TestRuntime rt;
    auto defaults = std::make_shared<MemoryDefaults>();
    FeatureStore store(defaults, demoMac());
    std::vector<std::set<Feature>> seen;
    // The count is taken inside the callback, because once setEnabled has returned the write is
    // done and the order can no longer be seen.
    std::vector<std::size_t> writesWhenSeen;
    int objectChanges = 0;
    auto sub = store.subscribeEnabled([&](const std::set<Feature>& s) {
        seen.push_back(s);
        writesWhenSeen.push_back(defaults->writeCount());
    });
    auto whole = store.objectChanged.connect([&] { ++objectChanges; });

    store.setEnabled(F::display, false);
    EXPECT_EQ(stored(*defaults), (std::vector<std::string>{"audio", "clipboard", "microphone", "remap", "windows"}));
    // One entry also shows that subscribing alone delivers nothing; observeEnabled is the call
    // that starts with the current set.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(writesWhenSeen[0], 0u); // published before the write
    EXPECT_EQ(objectChanges, 1);

    store.setEnabled(F::display, true);
    EXPECT_EQ(stored(*defaults),
              (std::vector<std::string>{"audio", "clipboard", "display", "microphone", "remap", "windows"}));

    store.setEnabled({F::windows, F::audio});
    EXPECT_EQ(stored(*defaults), (std::vector<std::string>{"audio", "windows"}));
    store.setEnabled(std::set<Feature>{});
    EXPECT_EQ(stored(*defaults), std::vector<std::string>{});
    // One notice for each change so far: display off, display on, two features, none. Emptying the
    // set is published like any other change.
    EXPECT_EQ(seen.size(), 4u);

    // A new store reads back what was written.
    store.setEnabled({F::remap, F::clipboard});
    EXPECT_EQ(FeatureStore(defaults, demoMac()).enabled(), (std::set{F::clipboard, F::remap}));
}

TEST(FeatureStore, AnEqualSetNeitherNotifiesNorWrites) {
    auto defaults = storing(JSONValue::strings({"remap", "windows"}));
    FeatureStore store(defaults, demoMac());
    const auto writes = defaults->writeCount();
    int notices = 0;
    auto sub = store.subscribeEnabled([&](const auto&) { ++notices; });
    auto whole = store.objectChanged.connect([&] { ++notices; });

    // The same two features in another order make an equal set.
    store.setEnabled({F::windows, F::remap});
    store.setEnabled(F::remap, true);  // already on
    store.setEnabled(F::audio, false); // already off
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(defaults->writeCount(), writes);

    // With nothing stored, enabling an enabled feature writes nothing either: the key stays missing.
    auto empty = std::make_shared<MemoryDefaults>();
    FeatureStore allOn(empty, demoMac());
    allOn.setEnabled(F::audio, true);
    EXPECT_EQ(empty->writeCount(), 0u);
    // The key has to stay missing, since a missing key means every feature while a stored list
    // fixes the set to the names in it.
    EXPECT_EQ(empty->stringArray(FeatureStore::defaultsKey).error(), platform::defaults::Problem::missing);
}

TEST(FeatureStore, ObserveGivesTheCurrentSetFirst) {
    FeatureStore store(storing(JSONValue::strings({"audio"})), demoMac());
    std::vector<std::set<Feature>> seen;
    auto sub = store.observeEnabled([&](const auto& s) { seen.push_back(s); });
    store.setEnabled(F::microphone, true);
    EXPECT_EQ(seen, (std::vector<std::set<Feature>>{{F::audio}, {F::audio, F::microphone}}));
}

TEST(FeatureStore, PermissionQuestionsFollowTheEnabledFeaturesAndTheSystem) {
    // 15.3 is the last minor version before the clipboard starts to need the paste grant at 15.4.
    auto system = platform::system::SimulatedSystem::onVersion({15, 3, 0});
    FeatureStore store(storing(JSONValue::strings({"windows", "remap"})), system);
    EXPECT_EQ(store.features(Permission::accessibility), (std::vector{F::windows, F::remap}));
    EXPECT_EQ(store.features(Permission::inputMonitoring), std::vector{F::remap});
    // Both features need accessibility, but the answer is a set and holds it once.
    EXPECT_EQ(store.neededPermissions(), (std::set{Permission::accessibility, Permission::inputMonitoring}));

    store.setEnabled({F::audio});
    EXPECT_TRUE(store.features(Permission::accessibility).empty());
    EXPECT_EQ(store.neededPermissions(), std::set{Permission::systemAudio});

    store.setEnabled({F::clipboard});
    EXPECT_TRUE(store.neededPermissions().empty());
    EXPECT_TRUE(store.features(Permission::paste).empty());
    EXPECT_TRUE(store.requiredPermissions(F::clipboard).empty());
    // Only the system changes here; the store gets no call, yet its next answers include the paste
    // grant.
    system->setOSVersion({15, 4, 0}); // asked afresh each time
    EXPECT_EQ(store.neededPermissions(), std::set{Permission::paste});
    EXPECT_EQ(store.features(Permission::paste), std::vector{F::clipboard});
    EXPECT_EQ(store.requiredPermissions(F::clipboard), std::vector{Permission::paste});
    EXPECT_EQ(store.requiredPermissions(F::remap),
              (std::vector{Permission::accessibility, Permission::inputMonitoring}));

    // Every permission is needed only because the shared system now reports 15.4; at 15.3 paste
    // would be absent from the set.
    FeatureStore all(std::make_shared<MemoryDefaults>(), system);
    EXPECT_EQ(all.neededPermissions(), std::set<Permission>(allPermissions.begin(), allPermissions.end()));
}
