/*
 * Decides from the stored setup state which features may run and which permission to ask for next,
 * and turns that state into JSON and back. The parked map takes part in both decisions: it holds
 * features back in allowed() and, through isStale(), makes currentGrant() return to a permission
 * that is already granted. Decoding goes through two helpers, read for single values and readPairs
 * for maps, which give nothing or an empty map on bad input, so one bad field leaves the others
 * alone.
 */
#include "QuendalKit/Onboarding/SetupProgress.h"

#include <algorithm>

namespace quendalkit {

std::string_view title(SetupStep step) {
    switch (step) {
    case SetupStep::gear: return "Your gear";
    case SetupStep::recipe: return "Recipe";
    case SetupStep::permissions: return "Permissions";
    case SetupStep::taste: return "Optional checks";
    case SetupStep::orderUp:
    case SetupStep::complete: return "Order up";
    }
    return "";
}

std::string_view title(TasteResult result) {
    switch (result) {
    case TasteResult::works: return "Works";
    case TasteResult::notWorking: return "On, not working";
    case TasteResult::parked: return "Parked";
    case TasteResult::needsCheck: return "Needs a check";
    }
    return "";
}

std::set<Feature> SetupProgress::allowed(const std::set<Feature>& features) const {
    if (step != SetupStep::orderUp && step != SetupStep::complete) return {};
    std::set<Feature> out;
    for (Feature f : features)
        if (!parked.contains(f)) out.insert(f);
    return out;
}

bool SetupProgress::isStale(Permission permission, const std::set<Feature>& targets) const {
    if (step != SetupStep::complete) return false;
    // Checked before the parked features, because a finding may go on naming the permission after
    // it was granted again.
    if (renewedGrants.contains(permission)) return false;
    for (Feature f : targets) {
        auto it = parked.find(f);
        if (it != parked.end() && it->second.result == TasteResult::notWorking &&
            it->second.grants.contains(permission))
            return true;
    }
    return false;
}

std::optional<Permission> SetupProgress::currentGrant(const std::vector<Permission>& order,
                                                      const std::map<Feature, std::set<Permission>>& requirements,
                                                      const std::set<Feature>& targets,
                                                      const std::function<bool(Permission)>& isGranted) const {
    // A permission being asked again goes ahead of the order and is returned without consulting
    // isGranted; only skipping it lets the search below run.
    if (askingAgain && !skipped.contains(*askingAgain)) return askingAgain;
    for (Permission p : order) {
        if (skipped.contains(p)) continue;
        // Without an isGranted callback each permission counts as missing. A granted one is passed
        // over only while it is not stale.
        if (isGranted && isGranted(p) && !isStale(p, targets)) continue;
        for (const auto& [feature, needs] : requirements) {
            if (!needs.contains(p)) continue;
            // Granting p cannot complete a feature that also needs a skipped permission, so such a
            // feature is no reason to ask. If one feature needs A and B and B is skipped, A is
            // asked for only when another feature needs A and nothing skipped.
            const bool blockedBySkip = std::ranges::any_of(needs, [&](Permission n) { return skipped.contains(n); });
            if (!blockedBySkip) return p;
        }
    }
    return std::nullopt;
}

bool SetupProgress::reserveReset(Permission permission) {
    const bool resettable = permission == Permission::accessibility || permission == Permission::inputMonitoring ||
                            permission == Permission::camera || permission == Permission::microphone ||
                            permission == Permission::systemAudio;
    auto it = resetAttempts.find(permission);
    // Looked up with find, not the index operator, so a refused call adds no entry to the stored
    // map.
    const int n = it == resetAttempts.end() ? 0 : it->second;
    // Counts of 0 and 1 pass and become 1 and 2; a third call finds 2 and is refused without a
    // change.
    if (!resettable || n >= 2) return false;
    resetAttempts[permission] = n + 1;
    return true;
}

} // namespace quendalkit

namespace support {

using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;
using quendalkit::TasteFinding;
using quendalkit::TasteResult;

namespace {

// A field's value when it reads as its type, else nothing (the field keeps its default).
template <class T> std::optional<T> read(const JSONObject& o, std::string_view key) {
    const JSONValue* j = o.find(key);
    // An explicit null reads the same as a missing key.
    if (!j || j->isNull()) return std::nullopt;
    auto v = Codec<T>::decode(*j);
    if (!v) return std::nullopt;
    return std::move(*v);
}

// A flat array of pairs (key raw name, value, key, value, ...) read whole or not at all; a key
// named twice keeps its later value.
template <class K, class V> std::map<K, V> readPairs(const JSONObject& o, std::string_view key) {
    const JSONValue* j = o.find(key);
    const JSONArray* a = j ? j->array() : nullptr;
    // The even size also keeps the index i + 1 below in range.
    if (!a || a->size() % 2 != 0) return {};
    std::map<K, V> out;
    for (std::size_t i = 0; i < a->size(); i += 2) {
        auto k = Codec<K>::decode((*a)[i]);
        auto v = Codec<V>::decode((*a)[i + 1]);
        if (!k || !v) return {};
        out.insert_or_assign(*k, std::move(*v));
    }
    return out;
}

// Writes the flat array that readPairs takes back, in the map's key order, so equal maps give the
// same array. An empty map gives an empty array.
template <class K, class V> JSONValue pairs(const std::map<K, V>& m) {
    JSONArray a;
    for (const auto& [k, v] : m) {
        a.push_back(Codec<K>::encode(k));
        a.push_back(Codec<V>::encode(v));
    }
    return JSONValue(std::move(a));
}

} // namespace

JSONValue Codec<TasteFinding>::encode(const TasteFinding& f) {
    return JSONValue(JSONObject::fromMembers({
        {"result", Codec<TasteResult>::encode(f.result)},
        {"grants", Codec<std::set<Permission>>::encode(f.grants)},
        {"detail", JSONValue(f.detail)},
    }));
}

Decoded<TasteFinding> Codec<TasteFinding>::decode(const JSONValue& j) {
    const JSONObject* o = j.object();
    if (!o) return decodeFailure(std::string("expected an object, found ") + std::string(kindName(j)));
    TasteFinding f;
    // The fallback is a result that isStale() does not look for, so a damaged finding cannot make
    // a granted permission count as missing. The feature still counts as parked if it came from
    // that map, since allowed() looks at the key alone.
    f.result = read<TasteResult>(*o, "result").value_or(TasteResult::needsCheck);
    f.grants = read<std::set<Permission>>(*o, "grants").value_or(std::set<Permission>{});
    f.detail = read<std::string>(*o, "detail").value_or("");
    return f;
}

JSONValue Codec<SetupProgress>::encode(const SetupProgress& p) {
    std::vector<JSONObject::Member> m;
    // Stored as the enum's number, 1 for gear up to 6 for complete, so renumbering the steps would
    // change the meaning of saved files.
    m.emplace_back("step", JSONValue(static_cast<long long>(p.step)));
    // An empty optional leaves its key out, and decode reads the missing key back as empty.
    if (p.scan) m.emplace_back("scan", support::encode(*p.scan));
    m.emplace_back("accepted", support::encode(p.accepted));
    if (p.recipeName) m.emplace_back("recipeName", JSONValue(*p.recipeName));
    m.emplace_back("selected", support::encode(p.selected));
    m.emplace_back("skipped", support::encode(p.skipped));
    if (p.askingAgain) m.emplace_back("askingAgain", support::encode(*p.askingAgain));
    m.emplace_back("grantedByTest", support::encode(p.grantedByTest));
    m.emplace_back("resetAttempts", pairs(p.resetAttempts));
    if (p.permissionFlow) m.emplace_back("permissionFlow", support::encode(*p.permissionFlow));
    m.emplace_back("parked", pairs(p.parked));
    m.emplace_back("findings", pairs(p.findings));
    if (p.build) m.emplace_back("build", JSONValue(*p.build));
    if (p.updateOKUntil) m.emplace_back("updateOKUntil", support::encode(*p.updateOKUntil));
    m.emplace_back("updateCheckIncomplete", JSONValue(p.updateCheckIncomplete));
    m.emplace_back("renewal", support::encode(p.renewal));
    m.emplace_back("renewalStarted", JSONValue(p.renewalStarted));
    m.emplace_back("renewedGrants", support::encode(p.renewedGrants));
    // Only while something waits: the record is otherwise as it always was.
    if (!p.waitingFiles.empty()) m.emplace_back("waitingFiles", support::encode(p.waitingFiles));
    return JSONValue(JSONObject::fromMembers(std::move(m)));
}

Decoded<SetupProgress> Codec<SetupProgress>::decode(const JSONValue& j) {
    const JSONObject* o = j.object();
    if (!o) return decodeFailure(std::string("expected an object, found ") + std::string(kindName(j)));
    // This step stands when the stored one is missing or refused: 0, 7 and 2.5 all leave complete,
    // where allowed() lets unparked features through. The range test below comes before the cast,
    // since casting a double that does not fit an int is undefined.
    SetupProgress p(SetupStep::complete);
    // A whole number 1 to 6 (2.0 included); anything else reads as complete.
    if (auto raw = read<double>(*o, "step"); raw && *raw >= 1 && *raw <= 6 && *raw == static_cast<int>(*raw))
        p.step = static_cast<SetupStep>(static_cast<int>(*raw));
    p.scan = read<quendalkit::GearScan>(*o, "scan");
    p.accepted = read<std::set<std::string>>(*o, "accepted").value_or(std::set<std::string>{});
    p.recipeName = read<std::string>(*o, "recipeName");
    p.selected = read<std::set<Feature>>(*o, "selected").value_or(std::set<Feature>{});
    p.skipped = read<std::set<Permission>>(*o, "skipped").value_or(std::set<Permission>{});
    p.askingAgain = read<Permission>(*o, "askingAgain");
    // A flow that fails to decode is dropped whole, while the permission sets around it are still
    // read.
    p.permissionFlow = read<quendalkit::PermissionFlow>(*o, "permissionFlow");
    p.grantedByTest = read<std::set<Permission>>(*o, "grantedByTest").value_or(std::set<Permission>{});
    // An unreadable array gives an empty map, and reserveReset() then counts from 0.
    p.resetAttempts = readPairs<Permission, int>(*o, "resetAttempts");
    p.parked = readPairs<Feature, TasteFinding>(*o, "parked");
    p.findings = readPairs<Feature, TasteFinding>(*o, "findings");
    p.build = read<std::string>(*o, "build");
    p.updateOKUntil = read<Date>(*o, "updateOKUntil");
    p.updateCheckIncomplete = read<bool>(*o, "updateCheckIncomplete").value_or(false);
    p.renewal = read<std::set<Feature>>(*o, "renewal").value_or(std::set<Feature>{});
    p.renewalStarted = read<bool>(*o, "renewalStarted").value_or(false);
    p.renewedGrants = read<std::set<Permission>>(*o, "renewedGrants").value_or(std::set<Permission>{});
    p.waitingFiles = read<std::vector<std::string>>(*o, "waitingFiles").value_or(std::vector<std::string>{});
    return p;
}

} // namespace support
