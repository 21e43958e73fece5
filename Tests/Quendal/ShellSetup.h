#pragma once
// What the shell tests start the app with: a fresh data folder per test, in-memory defaults
// and the demo Mac's system information.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/ShellEnvironment.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Onboarding/SetupProgress.h"
#include "QuendalKit/Permission.h"
#include "ViewKit/Node.h"
#include "ViewKit/Query.h"

namespace shelltest {

// The first node at or under `n` that `query` matches, in the tree's order.
inline const viewkit::Node* nodeUnder(const viewkit::Node& n, const viewkit::Query& query) {
    if (query.matches(n)) return &n;
    const viewkit::Node* hit = nullptr;
    n.forEachChild([&](const viewkit::Node& c) {
        if (!hit) hit = nodeUnder(c, query);
    });
    return hit;
}

// An empty folder named after the prefix, the process and the running test.
inline std::filesystem::path freshDataDir(const std::string& prefix) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() /
               (prefix + "-" + std::to_string(::getpid()) + "-" + (test ? test->name() : "run"));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A setup finished on the running build, as a user who went through it leaves onboarding.json;
// kept when the folder holds one already (a restart, a test's own progress).
inline void storeCompletedSetup(const std::filesystem::path& dir) {
    const auto file = dir / "onboarding.json";
    if (std::filesystem::exists(file)) return;
    quendalkit::SetupProgress done(quendalkit::SetupStep::complete);
    done.build = seams::AppVersion::built().build;
    ASSERT_TRUE(quendalkit::JSONStore<quendalkit::SetupProgress>(file).save(done));
}

inline shell::Shared::Setup demoSetup(seams::WindowSystem* windows, const std::filesystem::path& dir) {
    shell::Shared::Setup s;
    s.defaults = std::make_shared<platform::defaults::MemoryDefaults>();
    s.system = platform::system::SimulatedSystem::demo();
    s.dataDirectory = dir;
    s.windows = windows;
    s.environment = seams::ShellEnvironment{};
    s.processSlots = shell::installProcessSlots;
    storeCompletedSetup(dir);
    return s;
}

// The simulated Mac's privacy grant behind each of the app's permissions (none: the
// microphone driver, which is no privacy grant).
inline std::optional<platform::permissions::Grant> macGrant(quendalkit::Permission p) {
    using platform::permissions::Grant;
    using quendalkit::Permission;
    switch (p) {
    case Permission::accessibility: return Grant::accessibility;
    case Permission::inputMonitoring: return Grant::inputMonitoring;
    case Permission::camera: return Grant::camera;
    case Permission::microphone: return Grant::microphone;
    case Permission::systemAudio: return Grant::systemAudioRecording;
    case Permission::paste: return Grant::pasteboard;
    case Permission::micDriver: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace shelltest
