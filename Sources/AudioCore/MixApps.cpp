/*
 * Turns raw audio process objects into one row per user-facing app, then decides which rows get a
 * tap. Grouping seeds a row for each running app and folds each process into its owner's row or,
 * failing that, a row under its own bundle identifier. The playback history then keeps
 * hasPlayedAudio set for as long as the app stays listed, and the tap plan reads that flag
 * together with the stored levels. Rows, plans and process lists come out in a fixed order, so
 * callers can compare results with ==.
 */
#include "AudioCore/MixApps.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace audiocore {

namespace {

bool containsIgnoringCase(std::string_view text, std::string_view word) {
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

// Trailing slashes go first, so "/Applications/Foo.app/" still yields "app". A name whose only dot
// comes first, such as ".app", has no extension, and letter case is kept.
std::string extensionOf(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(file.substr(dot + 1));
}

std::string stemOf(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = file.rfind('.');
    if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
    return std::string(file);
}

} // namespace

// Tries the stronger evidence first: a bundle path ending in .app outside /System/Library/, then
// an identifier that marks a helper or a WebKit process. Everything else returns nullopt, which
// makes groupMixProcesses drop the process.
std::optional<MixProcess::Unowned> MixProcess::unownedApp() const {
    if (!bundleID || bundleID->empty()) return std::nullopt;
    if (bundleURL && extensionOf(*bundleURL) == "app" && !bundleURL->starts_with("/System/Library/"))
        return Unowned{*bundleID, name ? *name : stemOf(*bundleURL), bundleURL};
    if (containsIgnoringCase(*bundleID, "helper") || bundleID->starts_with("com.apple.WebKit."))
        return Unowned{*bundleID, name ? *name : *bundleID, bundleURL};
    return std::nullopt;
}

std::vector<MixApp> groupMixProcesses(const std::vector<MixProcess>& processes, const std::vector<MixRunningApp>& apps,
                                      std::int32_t ownPID) {
    std::map<std::int32_t, const MixRunningApp*> byPID;
    for (auto& a : apps) byPID.emplace(a.pid, &a); // the first entry of a pid wins
    std::map<std::string, MixApp> result;

    std::vector<const MixRunningApp*> seeds;
    for (auto& a : apps) seeds.push_back(&a);
    // When several running instances share an id, the one with the lowest pid gives the row its
    // name and URL, whatever order the workspace lists them in.
    std::stable_sort(seeds.begin(), seeds.end(), [](auto* x, auto* y) { return x->pid < y->pid; });
    for (auto* a : seeds) {
        if (a->pid == ownPID || result.count(a->id)) continue;
        result.emplace(a->id, MixApp(a->id, a->name, a->url, false, {}, false));
    }

    std::vector<const MixProcess*> ordered;
    for (auto& p : processes) ordered.push_back(&p);
    std::stable_sort(ordered.begin(), ordered.end(), [](auto* x, auto* y) { return x->objectID < y->objectID; });
    for (auto* p : ordered) {
        if (p->pid == ownPID) continue;
        const MixRunningApp* owner = nullptr;
        // The owner is looked up from most to least direct: the process's own pid, then an app
        // with the same bundle identifier, then the nearest listed ancestor. A helper with pid 70
        // and ancestors 60, 50 lands under app 50 if 60 is not a listed app.
        if (auto it = byPID.find(p->pid); it != byPID.end()) {
            owner = it->second;
        } else {
            if (p->bundleID)
                for (auto& a : apps)
                    if (a.id == *p->bundleID) {
                        owner = &a;
                        break;
                    }
            if (!owner)
                for (auto q : p->ancestors)
                    if (auto it2 = byPID.find(q); it2 != byPID.end()) {
                        owner = it2->second;
                        break;
                    }
        }
        // A process with another pid can still resolve to this program through its bundle
        // identifier or an ancestor. The ancestor test after this one also works when this program
        // is not among the listed apps.
        if (owner && owner->pid == ownPID) continue;
        if (std::find(p->ancestors.begin(), p->ancestors.end(), ownPID) != p->ancestors.end()) continue;

        std::optional<MixProcess::Unowned> unowned;
        if (!owner) {
            unowned = p->unownedApp();
            if (!unowned) continue; // heard through the rest tap
        }
        const std::string& rowID = owner ? owner->id : unowned->id;
        auto existing = result.find(rowID);
        MixApp entry;
        entry.id = rowID;
        // A row that exists keeps its name and URL, so a helper cannot rename the app it is folded
        // into; its URL only fills a gap.
        if (existing != result.end()) entry.name = existing->second.name;
        else entry.name = owner ? owner->name : unowned->name;
        if (existing != result.end() && existing->second.bundleURL) entry.bundleURL = existing->second.bundleURL;
        else if (owner && owner->url) entry.bundleURL = owner->url;
        else if (unowned && unowned->url) entry.bundleURL = unowned->url;
        // One playing process makes the whole row play: a silent object 40 folded in after a
        // playing 38 leaves isPlaying true.
        entry.isPlaying = p->isPlaying || (existing != result.end() && existing->second.isPlaying);
        entry.hasPlayedAudio = entry.isPlaying;
        if (existing != result.end()) entry.processIDs = existing->second.processIDs;
        entry.processIDs.push_back(p->objectID);
        result[rowID] = std::move(entry);
    }

    std::vector<MixApp> out;
    out.reserve(result.size());
    for (auto& [id, app] : result) out.push_back(std::move(app));
    return out;
}

std::vector<MixApp> MixPlaybackHistory::update(std::vector<MixApp> apps) {
    std::set<std::string> present;
    for (auto& a : apps) present.insert(a.id);
    // Forgetting comes before marking, so an app that quits and returns counts as unheard until it
    // plays again.
    std::erase_if(heard, [&](const std::string& id) { return !present.count(id); });
    for (auto& a : apps)
        if (a.isPlaying) heard.insert(a.id);
    for (auto& a : apps) a.hasPlayedAudio = heard.count(a.id) > 0;
    return apps;
}

MixTapPlan::MixTapPlan(const MixSettings& mix, const std::vector<MixApp>& live) {
    for (auto& a : live) {
        // An app without process objects has nothing to tap, even when it has a stored level.
        if (a.processIDs.empty()) continue;
        if (!a.hasPlayedAudio && !mix.apps().count(a.id)) continue;
        App app{a.id, a.processIDs};
        // Sorted because plans are compared with ==, where the same processes in another order
        // would look like a change.
        std::sort(app.processes.begin(), app.processes.end());
        apps.push_back(std::move(app));
    }
    std::sort(apps.begin(), apps.end(), [](const App& x, const App& y) { return x.id < y.id; });
}

MixTapPlan MixTapPlan::adjusted(const MixSettings& mix) const {
    MixTapPlan p;
    for (auto& a : apps)
        if (mix.apps().count(a.id)) p.apps.push_back(a);
    return p;
}

float mixLevel(const MixSettings& mix, std::string_view app) {
    auto it = mix.apps().find(app);
    if (it == mix.apps().end()) return 1.0f;
    return it->second.muted ? 0.0f : static_cast<float>(it->second.volume);
}

} // namespace audiocore
