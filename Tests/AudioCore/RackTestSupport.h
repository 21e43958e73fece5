/*
 * Builds the slots, registry components and misbehaving audio units that rack tests load. A slot
 * names a component by type, subtype and manufacturer, and a component's factory makes the unit
 * when the rack asks for it. The units then record what was done to them in atomics, plain arrays
 * or a static, which the test reads afterwards.
 */
#pragma once
// Registries and slots for plugin rack tests.

#include "AudioCore/PluginRack.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/AudioUnits/DemoEffects.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace racktest {

namespace pau = platform::audiounits;
namespace d = platform::audiounits::demo;

// A subtype and maker that match no demo component leave the name as the constructor set it.
inline audiocore::PluginSlot slot(std::uint32_t subtype, std::uint32_t maker = d::tallow, bool inProcess = false,
                                  std::uint32_t type = d::effectType) {
    audiocore::PluginSlot s("fx", maker == d::tallow ? "Tallow Audio" : "Brisk Sound", type, subtype, maker);
    s.inProcess = inProcess;
    // Named after the demo component.
    for (const auto& c : d::components())
        if (c.description.subtype == subtype && c.description.manufacturer == maker) s.name = c.name;
    return s;
}

inline float dbGain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// A unit whose render fails on chosen calls, and which notes each call's frame count.
class Glitch final : public pau::AudioUnit {
  public:
    static constexpr std::uint32_t subtype = d::fourCC("glch");
    Glitch() : AudioUnit({d::effectType, subtype, d::tallow, 0, 0}, "Glitch", {}) {}
    // Calls count from zero, so failOn = 2 fails the third one, and the default -1 matches none.
    // The samples are negated even when the call fails, so a host that keeps a failed block shows
    // it by its sign.
    bool render(float* l, float* r, std::uint32_t n) noexcept override {
        const int call = calls.fetch_add(1);
        if (call < 8) frames[call] = n;
        for (std::uint32_t i = 0; i < n; ++i) l[i] = -l[i], r[i] = -r[i];
        return call != failOn;
    }
    std::atomic<int> calls{0};
    std::uint32_t frames[8]{};
    int failOn = -1;
};

// Emits NaN in one sample of every block while `emitting`, and counts its resets.
class NaNEmitter final : public pau::AudioUnit {
  public:
    static constexpr std::uint32_t subtype = d::fourCC("nanx");
    NaNEmitter() : AudioUnit({d::effectType, subtype, d::tallow, 0, 0}, "NaN Emitter", {}) {}
    bool render(float* l, float*, std::uint32_t n) noexcept override {
        if (emitting.load() && n > 0) l[n / 2] = std::nanf("");
        return true;
    }
    void reset() noexcept override { resets.fetch_add(1); }
    std::atomic<bool> emitting{true};
    std::atomic<int> resets{0};
};

// Notes the thread that released it.
class Probe final : public pau::AudioUnit {
  public:
    static constexpr std::uint32_t subtype = d::fourCC("prob");
    Probe() : AudioUnit({d::effectType, subtype, d::tallow, 0, 0}, "Probe", {}) {}
    ~Probe() override { releasedOn() = std::this_thread::get_id(); }
    bool render(float*, float*, std::uint32_t) noexcept override { return true; }
    // One id is shared by every Probe, so the latest destruction wins. The temporary in
    // component() writes it too.
    static std::thread::id& releasedOn() {
        static std::thread::id id;
        return id;
    }
};

// The made pointer must outlive the factory, and the handle it receives keeps the unit alive until
// the test drops it.
template <class U> pau::Component component(std::shared_ptr<U>* made = nullptr) {
    U probe;
    return pau::Component{probe.name(), "Tallow Audio", probe.componentDescription(), [made](bool) {
                              auto u = std::make_shared<U>();
                              if (made) *made = u;
                              return std::pair<std::shared_ptr<pau::AudioUnit>, std::optional<pau::PlatformError>>(
                                  u, std::nullopt);
                          }};
}

} // namespace racktest
