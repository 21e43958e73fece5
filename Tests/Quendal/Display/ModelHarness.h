#pragma once
// A display model over a world the test builds: the fake transport (its two sample displays or
// displays of the test's own), or the demo desk's simulated monitors over DDC/CI; all in virtual
// time.

#include "DisplayCore/FakeTransport.h"
#include "Platform/Camera/SimulatedCamera.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Quendal/Display/AppModel.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace displayapp::testing {

inline std::filesystem::path freshFolder(std::string_view name) {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::path(::testing::TempDir()) / ("displaymodel-" + std::to_string(::getpid()) + "-" +
                                                              std::string(name) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline displaycore::DisplayDescriptor external(std::string uuid, std::uint32_t serial, std::uint32_t displayID,
                                               std::optional<std::string> edid = std::nullopt) {
    return displaycore::DisplayDescriptor{
        uuid,  edid, displayID, displaycore::DisplayIdentity(4660, 22136, serial, std::nullopt, "Studio 27", "STU"),
        false, true};
}

inline displaycore::DisplayDescriptor builtIn() {
    return displaycore::DisplayDescriptor{
        "MAC-0", std::nullopt, 1, displaycore::DisplayIdentity(1552, 41050, 0, std::nullopt, "Color LCD", "APP"),
        true,    false};
}

inline void seed(displaycore::FakeTransport& fake, const std::string& uuid, std::int64_t level = 60) {
    for (const auto c : displaycore::Control::allCases()) fake.setValue({level, 100}, c, uuid);
    fake.setValue({2, 4}, displaycore::Control::colorPreset, uuid);
}

struct Harness {
    runtime::TestRuntime rt;
    std::filesystem::path folder = freshFolder("model");
    std::shared_ptr<platform::defaults::MemoryDefaults> defaults =
        std::make_shared<platform::defaults::MemoryDefaults>();
    std::shared_ptr<platform::displays::SimulatedDisplays> displays;
    std::shared_ptr<platform::camera::SimulatedCaptureDevices> cameras;
    // The Mac's system, on a version other than the demo's.
    std::shared_ptr<platform::system::SimulatedSystem> system =
        platform::system::SimulatedSystem::onVersion({14, 6, 1});
    std::shared_ptr<SimulatedDisplayWindows> windows;
    std::shared_ptr<AppModel> model;
    std::vector<std::string> statuses;
    std::vector<std::pair<std::string, std::string>> alerts;
    bool answerSwitch = true;
    // Runs while the risky-value question is open (the main queue keeps running inside it).
    std::function<void()> whileAsking;
    std::optional<std::filesystem::path> exportTo;
    std::vector<std::string> suggestedNames;
    runtime::Subscription statusWatch;

    ~Harness() {
        model.reset();
        platform::displays::installDisplays(nullptr);
    }

    AppModel::Setup setup(bool useFake) {
        AppModel::Setup s;
        s.useFake = useFake;
        s.displays = displays;
        s.cameras = cameras;
        s.defaults = defaults;
        s.system = system;
        s.displayFolder = folder;
        s.windows = windows;
        s.confirmSwitch = [this](const std::string& m, const std::string& i) {
            alerts.emplace_back(m, i);
            if (whileAsking) whileAsking();
            return answerSwitch;
        };
        s.chooseExportFile = [this](const std::string& name) {
            suggestedNames.push_back(name);
            return exportTo;
        };
        return s;
    }

    void watch() {
        statusWatch = model->status.subscribe([this](const std::string& s) { statuses.push_back(s); });
    }

    // The fake transport with its two sample displays (what KVT_FAKE=1 gives).
    void makeFake() {
        windows = std::make_shared<SimulatedDisplayWindows>(nullptr);
        model = AppModel::create(setup(true));
        watch();
    }
    // A fake transport of the test's own.
    void makeWith(std::shared_ptr<displaycore::FakeTransport> fake) {
        auto s = setup(true);
        s.transport = std::move(fake);
        model = AppModel::create(s);
        watch();
    }
    // The demo desk: the built-in panel and the external monitor over DDC/CI, the phone camera.
    void makeDesk() {
        displays = platform::displays::demo::makeDesk();
        platform::displays::installDisplays(displays);
        cameras = platform::camera::demo::makeCameras(displays);
        windows = std::make_shared<SimulatedDisplayWindows>(displays);
        model = AppModel::create(setup(false));
        watch();
    }

    void start(double settle = 3.0) {
        rt.runUntilIdle();
        model->registry()->start();
        advance(settle);
    }
    void advance(double s) { rt.advance(runtime::seconds(s)); }
    // Moves on in small steps until `done` holds (or the limit passes).
    template <class F> bool runUntil(F done, double limit = 600) {
        for (double t = 0; t < limit; t += 0.05) {
            if (done()) return true;
            rt.advance(runtime::seconds(0.05));
        }
        return done();
    }
    // A new picture of the displays: the registry scans again and publishes.
    void rescan(double settle = 1.0) {
        runtime::spawn(rt.main(), model->registry()->refreshNow());
        advance(settle);
    }
    std::shared_ptr<displaycore::FakeTransport> fake() const {
        return std::dynamic_pointer_cast<displaycore::FakeTransport>(model->transport());
    }
};

} // namespace displayapp::testing
