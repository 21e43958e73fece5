#pragma once
// Recording engines, a scripted audio system and a model fixture for the audio model's tests.

#include "AudioCore/PluginRack.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Audio/AudioModel.h"
#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"
#include "Support/Coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace audiotest {

using namespace audiocore;
using namespace audioapp;
namespace pm = platform::permissions;

// Every engine call in the order it happened, with where it ran: "@control" for the model's
// control queue, "@main" for the main queue or the test body.
struct CallLog {
    std::vector<std::string> calls;
    void add(const std::string& what) {
        auto* running = runtime::detail::runningExecutor();
        std::string where = running ? running->label() : "main";
        if (where == AudioModel::controlQueueLabel) where = "control";
        calls.push_back(what + "@" + where);
    }
    void clear() { calls.clear(); }
};

struct FakePinner : PinnerEngine {
    explicit FakePinner(std::shared_ptr<CallLog> log) : log(std::move(log)) {}
    void setOnStatus(std::function<void(const Status&)> h) override { onStatus = std::move(h); }
    void start(const InputPinPolicy& p) override {
        policies.push_back(p);
        log->add("pin.start");
    }
    void stop() override { log->add("pin.stop"); }
    std::shared_ptr<CallLog> log;
    std::function<void(const Status&)> onStatus;
    std::vector<InputPinPolicy> policies;
};

struct FakeKeepAlive : KeepAliveControl {
    explicit FakeKeepAlive(std::shared_ptr<CallLog> log) : log(std::move(log)) {}
    void setOnStatus(std::function<void(const std::vector<DeviceStatus>&)> h) override { onStatus = std::move(h); }
    void apply(const std::map<std::string, KeepAliveSettings>& s) override {
        applied.push_back(s);
        log->add("keepAlive.apply");
    }
    void stop() override { log->add("keepAlive.stop"); }
    std::shared_ptr<CallLog> log;
    std::function<void(const std::vector<DeviceStatus>&)> onStatus;
    std::vector<std::map<std::string, KeepAliveSettings>> applied;
};

// Plays its plugin chain through a real rack over the demo effects, as the engine does.
struct FakeOutput : OutputEngine {
    explicit FakeOutput(std::shared_ptr<CallLog> log)
        : log(std::move(log)), rack_(PluginRack::make(platform::audiounits::ComponentRegistry::demo())) {}
    void setCallbacks(Callbacks c) override { callbacks = std::move(c); }
    void apply(const OutputEQSettings& s, const MixSettings& mix) override {
        applied.emplace_back(s, mix);
        rack_->apply(s.enabled ? s.plugins : std::vector<PluginSlot>{}, 48000);
        log->add("eq.apply");
    }
    void restartCapture() override { log->add("eq.restart"); }
    void stop() override { log->add("eq.stop"); }
    std::shared_ptr<PluginRack> rack() override { return rack_; }
    std::shared_ptr<CallLog> log;
    Callbacks callbacks;
    std::vector<std::pair<OutputEQSettings, MixSettings>> applied;
    std::shared_ptr<PluginRack> rack_;
};

struct FakeMic : MicControl {
    explicit FakeMic(std::shared_ptr<CallLog> log)
        : log(std::move(log)), rack_(PluginRack::make(platform::audiounits::ComponentRegistry::demo())) {}
    void setOnState(std::function<void(const State&)> h) override { onState = std::move(h); }
    void setOnLevels(std::function<void(float, float)> h) override { onLevels = std::move(h); }
    void apply(const MicSettings& s) override {
        applied.push_back(s);
        rack_->apply(s.plugins, 48000);
        log->add("mic.apply");
    }
    void stop() override { log->add("mic.stop"); }
    std::shared_ptr<PluginRack> rack() override { return rack_; }
    std::shared_ptr<CallLog> log;
    std::function<void(const State&)> onState;
    std::function<void(float, float)> onLevels;
    std::vector<MicSettings> applied;
    std::shared_ptr<PluginRack> rack_;
};

// Devices and defaults as the test sets them; observers are called when told.
struct ScriptedSystem : AudioSystem {
    std::vector<AudioDeviceInfo> list;
    std::optional<std::string> input, output;
    std::vector<std::function<void()>> handlers;
    std::vector<AudioDeviceInfo> devices() override { return list; }
    std::optional<std::string> defaultInputUID() override { return input; }
    std::optional<std::string> defaultOutputUID() override { return output; }
    bool setDefaultInput(const std::string& uid) override { return input = uid, true; }
    CancelAction observe(std::function<void()> h) override {
        handlers.push_back(std::move(h));
        return [] {};
    }
    void changed() {
        for (auto& h : handlers) h();
    }
};

inline AudioDeviceInfo device(std::string uid, std::string name, AudioTransport t, int in, int out) {
    AudioDeviceInfo d;
    d.uid = std::move(uid);
    d.name = std::move(name);
    d.transport = t;
    d.inputChannels = in;
    d.outputChannels = out;
    return d;
}

// Holds posted work until the test runs it, in any order.
struct HeldExecutor : runtime::Executor {
    std::deque<std::function<void()>> held;
    std::string name = "held";
    void post(std::function<void()> w) override { held.push_back(std::move(w)); }
    runtime::CancelHandle postAfter(runtime::Duration, std::function<void()> w) override {
        held.push_back(std::move(w));
        return {};
    }
    const std::string& label() const override { return name; }
    bool isCurrent() const override { return false; }
    void runAt(std::size_t i) {
        auto w = std::move(held.at(i));
        held.erase(held.begin() + static_cast<long>(i));
        w();
    }
};

struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const char* prefix = "quendal-audio-") {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A privacy database kept on a simulated Mac's disk at `mac`, with the consent library beside
// it, so every grant the model reads comes from the database as on the desk.
inline std::shared_ptr<pm::SimulatedPermissions> privacyDatabaseOn(const std::filesystem::path& mac) {
    auto db = pm::SimulatedPermissions::open(mac, "gg.varn.quendal");
    EXPECT_TRUE(pm::installConsentLibrary(mac));
    return db;
}

// A model over recording engines and a scripted system, storing in a temporary folder.
struct ModelFixture : ::testing::Test {
    runtime::TestRuntime rt{1000.0};
    TempFolder data;
    TempFolder mac{"quendal-audio-mac-"};
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<ScriptedSystem> system = std::make_shared<ScriptedSystem>();
    std::shared_ptr<FakePinner> pinner = std::make_shared<FakePinner>(log);
    std::shared_ptr<FakeKeepAlive> keepAlive = std::make_shared<FakeKeepAlive>(log);
    std::shared_ptr<FakeOutput> output = std::make_shared<FakeOutput>(log);
    std::shared_ptr<FakeMic> mic = std::make_shared<FakeMic>(log);
    std::shared_ptr<pm::SimulatedPermissions> permissions = privacyDatabaseOn(mac.path);
    std::shared_ptr<runtime::Executor> deviceReads;
    std::shared_ptr<AudioModel> model;

    std::filesystem::path file() const { return data.path / "audio.json"; }
    void seed(const AudioSettings& s) { ASSERT_TRUE(quendalkit::JSONStore<AudioSettings>(file()).save(s)); }
    void build() {
        AudioModel::Services s;
        s.system = system;
        s.store = quendalkit::JSONStore<AudioSettings>(file());
        s.engines = {pinner, keepAlive, output, mic};
        s.permissions = permissions;
        s.audioUnits = platform::audiounits::ComponentRegistry::demo();
        s.deviceReads = deviceReads;
        model = AudioModel::make(std::move(s));
    }
    // What audio.json holds once the model's write window has closed: a change still waiting
    // in it is written first. onDisk() reads the file as it is now.
    AudioSettings stored() {
        if (model) model->flushSettings();
        return onDisk();
    }
    AudioSettings onDisk() { return quendalkit::JSONStore<AudioSettings>(file()).load(AudioSettings()); }
};

} // namespace audiotest
