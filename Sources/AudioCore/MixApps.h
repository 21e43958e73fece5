#pragma once
// Which apps play sound and which audio process objects belong to each: process objects are
// grouped into user-facing apps (helpers under the app responsible for them, system and own
// processes dropped), the apps that have played are remembered, and the tap plan says which
// apps get a process tap of their own.

#include "AudioCore/MixSettings.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace audiocore {

struct MixApp {
    // Reserved for system sounds; grouping never produces it.
    static constexpr std::string_view systemID = MixSettings::systemSoundsID;

    std::string id; // bundle identifier
    std::string name;
    std::optional<std::string> bundleURL;
    bool isPlaying = false;
    bool hasPlayedAudio = false;
    std::vector<std::uint32_t> processIDs;

    MixApp() = default;
    MixApp(std::string id, std::string name, std::optional<std::string> bundleURL, bool isPlaying,
           std::vector<std::uint32_t> processIDs, bool hasPlayedAudio)
        : id(std::move(id)), name(std::move(name)), bundleURL(std::move(bundleURL)), isPlaying(isPlaying),
          hasPlayedAudio(isPlaying || hasPlayedAudio), processIDs(std::move(processIDs)) {}

    bool operator==(const MixApp&) const = default;
};

// One audio process object.
struct MixProcess {
    struct Unowned {
        std::string id;
        std::string name;
        std::optional<std::string> url;
        bool operator==(const Unowned&) const = default;
    };

    std::uint32_t objectID = 0;
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    std::vector<std::int32_t> ancestors; // parents nearest first, then the responsible process and its parents
    bool isPlaying = false;
    std::optional<std::string> name;
    std::optional<std::string> bundleURL;

    // The row a process without a running owner gets, if any.
    std::optional<Unowned> unownedApp() const;
};

// One regular application of the workspace.
struct MixRunningApp {
    std::int32_t pid = 0;
    std::string id;
    std::string name;
    std::optional<std::string> url;
};

std::vector<MixApp> groupMixProcesses(const std::vector<MixProcess>& processes, const std::vector<MixRunningApp>& apps,
                                      std::int32_t ownPID);

struct MixPlaybackHistory {
    std::set<std::string> heard;
    // Forgets apps that left the list, marks those playing, and sets hasPlayedAudio.
    std::vector<MixApp> update(std::vector<MixApp> apps);
};

struct MixTapPlan {
    struct App {
        std::string id;
        std::vector<std::uint32_t> processes; // ascending
        bool operator==(const App&) const = default;
    };
    std::vector<App> apps; // by id ascending

    MixTapPlan() = default;
    // Live apps with process objects that have played or have a stored level.
    MixTapPlan(const MixSettings& mix, const std::vector<MixApp>& live);
    // Only the apps with a stored level.
    MixTapPlan adjusted(const MixSettings& mix) const;
    bool empty() const { return apps.empty(); }
    bool operator==(const MixTapPlan&) const = default;
};

// An app's effective level: 0 when muted, its volume as a float, 1 without an entry.
float mixLevel(const MixSettings& mix, std::string_view app);

} // namespace audiocore
