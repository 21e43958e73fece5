// The tap chain's IO procedure over fabricated cycles: output layouts, the unmuted and
// suspended cases, the shared gain and gain updates.
#include "AudioCore/AudioLog.h"
#include "AudioCore/TapChain.h"
#include "OutputWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace audiocore;
namespace pa = platform::audio;
namespace demo = platform::audio::demo;

namespace {

struct Chain : OutputWorld {
    std::unique_ptr<TapChain> chain;
    std::vector<std::vector<float>> in;
    std::vector<pa::AudioBuffer> input;
    static constexpr std::uint32_t frames = 256;

    // A chain with the music player's own tap; every input sample is 0.25.
    void build(bool muted, float sharedGain = 1.0f, MixSettings mix = {},
               std::shared_ptr<OutputEffects> effects = nullptr, EQProfile profile = EQProfile::flat(),
               OutputDynamicsSettings dynamics = {}) {
        TapChain::Config c;
        c.profile = std::move(profile);
        c.dynamics = dynamics;
        c.effects = std::move(effects);
        c.hw = hw;
        c.deviceUID = std::string(demo::builtInSpeakersUID);
        c.muted = muted;
        c.plan.apps = {{std::string(demo::musicID), {placed.find(demo::musicID)->process}}};
        c.mix = mix;
        c.reason = "test";
        c.sharedGain = sharedGain;
        c.ownPID = placed.ownPID;
        auto made = TapChain::make(c);
        ASSERT_TRUE(made) << made.error().sentence();
        chain = std::move(*made);
        const auto n = chain->routing().inputBufferCount;
        in.assign(n, std::vector<float>(frames * 2, 0.25f));
        input.clear();
        for (auto& b : in) input.push_back({2, frames * 8, b.data()});
    }
    // Runs one cycle into buffers of the given channel counts; returns them.
    std::vector<std::vector<float>> cycle(const std::vector<std::uint32_t>& layout) {
        std::vector<std::vector<float>> out;
        for (auto ch : layout) out.emplace_back(frames * ch, 9.0f);
        std::vector<pa::AudioBuffer> buffers;
        for (std::size_t i = 0; i < layout.size(); ++i)
            buffers.push_back({layout[i], static_cast<std::uint32_t>(out[i].size() * 4), out[i].data()});
        chain->render(input, buffers);
        return out;
    }
};

// An effects stage that turns one chosen block into NaN and counts the resets it is given.
struct Poison final : OutputEffects {
    int block = 0, poisonBlock = -1, resets = 0;
    void process(float* left, float*, std::size_t frames) noexcept override {
        if (block++ == poisonBlock && frames > 0) left[frames / 2] = std::numeric_limits<float>::quiet_NaN();
    }
    void reset() noexcept override { ++resets; }
    void apply(std::vector<PluginSlot>, double) override {}
};

bool finite(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

} // namespace

// With the default settings (flat equalizer, limiter off) nothing else stops a bad sample:
// the end of the chain plays such a block as silence and the next block is heard again.
TEST_F(Chain, ANonFiniteBlockPlaysAsSilenceAndTheStagesStartAfresh) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.25f};
    for (float sample : bad) {
        SCOPED_TRACE(sample);
        auto poison = std::make_shared<Poison>();
        build(true, 1.0f, {}, poison);
        for (int i = 0; i < 6; ++i) cycle({2}); // past the 20 ms fade-in
        poison->block = 0;
        if (std::isfinite(sample)) poison->poisonBlock = 0; // the effect emits NaN
        in[0][2 * 37] = sample;
        auto out = cycle({2});
        EXPECT_TRUE(finite(out[0]));
        EXPECT_TRUE(std::all_of(out[0].begin(), out[0].end(), [](float x) { return x == 0.0f; }));
        EXPECT_EQ(poison->resets, 1);
        in[0][2 * 37] = 0.25f;
        out = cycle({2});
        EXPECT_TRUE(finite(out[0]));
        EXPECT_FLOAT_EQ(out[0][100], 0.5f) << "the next block is heard again";
        EXPECT_EQ(poison->resets, 1);
    }
}

// Levels a file holds beyond their controls (a +99999 dB preamp, a +500 dB band, a compressor's
// +1000 dB make-up over a -1000 dB threshold, a +500 dB ceiling) play at the controls' ends,
// bit for bit, whether the chain is built with them or handed them while it runs.
TEST_F(Chain, LevelsBeyondTheirControlsPlayAtTheControlsEnds) {
    auto profile = [](double preamp, double band) {
        EQProfile p;
        p.preampDB = preamp;
        p.bands[5].gainDB = band;
        return p;
    };
    auto dynamics = [](double threshold, double makeup, double ceiling) {
        OutputDynamicsSettings d;
        d.compressor.enabled = true;
        d.compressor.thresholdDB = threshold;
        d.compressor.makeupDB = makeup;
        d.limiterEnabled = true;
        d.ceilingDB = ceiling;
        return d;
    };
    struct Levels {
        EQProfile profile;
        OutputDynamicsSettings dynamics;
    };
    struct Case {
        const char* what;
        Levels stored, ends;
    };
    const Case cases[] = {
        {"loud", {profile(99999, 500), dynamics(-1000, 1000, 500)}, {profile(6, 12), dynamics(-50, 18, 0)}},
        {"quiet", {profile(-99999, -500), dynamics(1000, -1000, -500)}, {profile(-12, -12), dynamics(0, 0, -12)}},
    };
    auto played = [&](const Levels& l, bool whileRunning) {
        if (whileRunning) {
            build(true);
            cycle({2});
            chain->updateProfile(l.profile);
            chain->updateDynamics(l.dynamics);
        } else {
            build(true, 1.0f, {}, nullptr, l.profile, l.dynamics);
        }
        std::vector<float> out;
        for (int i = 0; i < 8; ++i) {
            auto block = cycle({2});
            out.insert(out.end(), block[0].begin(), block[0].end());
        }
        return out;
    };
    for (const auto& c : cases) {
        for (bool whileRunning : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (whileRunning ? ", handed while running" : ", built with"));
            const auto ends = played(c.ends, whileRunning);
            ASSERT_TRUE(finite(ends));
            EXPECT_TRUE(std::any_of(ends.begin(), ends.end(), [](float x) { return x != 0.0f; }));
            EXPECT_EQ(played(c.stored, whileRunning), ends);
        }
    }
}

TEST_F(Chain, OutputLayouts) {
    build(true);
    // Two sources at 0.25 each: 0.5 per side once the chain is at full level.
    auto quad = cycle({4});
    EXPECT_TRUE(chain->didRender());
    EXPECT_FLOAT_EQ(quad[0][4 * 100], 0.5f);
    EXPECT_FLOAT_EQ(quad[0][4 * 100 + 1], 0.5f);
    EXPECT_FLOAT_EQ(quad[0][4 * 100 + 2], 0.0f);
    EXPECT_FLOAT_EQ(quad[0][4 * 100 + 3], 0.0f);
    auto mono = cycle({1, 1, 1});
    EXPECT_FLOAT_EQ(mono[0][10], 0.5f);
    EXPECT_FLOAT_EQ(mono[1][10], 0.5f);
    EXPECT_FLOAT_EQ(mono[2][10], 0.0f);
}

TEST_F(Chain, OneMonoBufferNeverCountsAsStereo) {
    build(true);
    cycle({1});
    EXPECT_FALSE(chain->didRender());
    EXPECT_EQ(norvane_mixer_first_render(chain->mixer()), 0u);
}

TEST_F(Chain, UnmutedWritesSilenceButMeasuresAndNotesTheFirstIO) {
    build(false);
    auto out = cycle({2});
    EXPECT_TRUE(std::all_of(out[0].begin(), out[0].end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(chain->didRender());
    EXPECT_NEAR(norvane_mixer_take_peak(chain->mixer()), 0.5f, 1e-6);
}

TEST_F(Chain, SuspendedIsSilentAndNotesNothing) {
    build(true);
    norvane_mixer_suspend(chain->mixer());
    auto out = cycle({2});
    EXPECT_EQ(out[0][20], 0.0f);
    EXPECT_FALSE(chain->didRender());
}

TEST_F(Chain, SharedGainAndGainUpdates) {
    MixSettings mix;
    mix.set(demo::musicID, 0.5, false, "Tunebox");
    build(true, 0.5f, mix);
    auto out = cycle({2});
    EXPECT_FLOAT_EQ(out[0][200], 0.5f * (0.25f + 0.125f));
    // The entry removed: the app's source rises back to 1.0 over 20 ms (960 frames).
    chain->updateGains(MixSettings());
    out = cycle({2});
    EXPECT_GT(out[0][255], 0.5f * 0.375f);
    EXPECT_LT(out[0][255], 0.5f * 0.5f);
    for (int i = 0; i < 4; ++i) out = cycle({2});
    EXPECT_FLOAT_EQ(out[0][255], 0.5f * 0.5f);
}

TEST_F(Chain, StoppingTwiceWritesOneTeardown) {
    clearAudioLog();
    build(true);
    chain->stop("replaced", std::nullopt, std::nullopt);
    EXPECT_FALSE(chain->hasIOProc());
    chain.reset();
    std::size_t teardowns = 0;
    for (auto& l : audioLogLines()) teardowns += l.text.starts_with("teardown ");
    EXPECT_EQ(teardowns, 1u);
    EXPECT_TRUE(hw->aggregateDevices().empty());
    EXPECT_TRUE(hw->processTaps().empty());
}
