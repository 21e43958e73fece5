// The mixer's vector loops against a plain per-frame reference written here
// from the ramp rules: same bits in the accumulators and the same ramp after.
#include "CMixerDSP/MixKernels.h"
#include "CMixerDSP/NorvaneMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The gain is worked out afresh for each frame and the ramp advances before it is used. With
// current 0, target 0.5, step 0.25 and remaining 2, the first frame gets 0.25 and the second 0.5.
// The ramp is left as the next block needs it.
void referenceMixAdd(float* accL, float* accR, const float* srcL, const float* srcR, uint32_t stride, uint32_t frames,
                     GainRamp& ramp) {
    for (uint32_t i = 0; i < frames; ++i) {
        float g;
        if (ramp.remaining != 0) {
            ramp.remaining -= 1;
            if (ramp.remaining != 0) {
                ramp.current = ramp.current + ramp.step;
            } else {
                // The last frame takes the target itself rather than one more step, so rounding
                // errors from the repeated additions do not remain in the gain.
                ramp.current = ramp.target;
            }
            g = ramp.remaining != 0 ? ramp.current : ramp.target;
        } else {
            g = ramp.target;
        }
        // A gain of 0 leaves the accumulators untouched. Adding the product would turn a -0.0 into
        // +0.0 and let a NaN in the source through.
        if (g != 0.0f) {
            // fma rounds once. A separate multiply and add may differ in the last bit, which the
            // bitwise comparison would report.
            accL[i] = std::fma(srcL[i * stride], g, accL[i]);
            accR[i] = std::fma(srcR[i * stride], g, accR[i]);
        }
    }
}

// Compares bits, so +0.0 and -0.0 differ and identical NaNs match. The check for empty keeps
// memcmp away from the null pointer that data() may return.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

bool sameRamp(const GainRamp& a, const GainRamp& b) { return std::memcmp(&a, &b, sizeof(GainRamp)) == 0; }

struct Layout {
    std::string name;
    uint32_t stride;
    bool rightFollowsLeft; // interleaved pair in one buffer
};

struct RampCase {
    std::string name;
    GainRamp ramp;
};

} // namespace

TEST(MixKernels, EveryFormMatchesThePlainReferenceOverAwkwardBlockSizes) {
    // The sizes sit on and around 64 so that loops working in blocks also meet an empty input, a
    // lone frame and leftovers.
    const std::vector<uint32_t> sizes{0, 1, 63, 64, 65, 999};
    const std::vector<Layout> layouts{{"planar", 1, false}, {"interleaved", 2, true}, {"strided pair apart", 2, false}};
    // The 64-frame ramp ends exactly with the block of 64, one frame before the end of 65, and has
    // one frame left after 63.
    const std::vector<RampCase> ramps{
        {"steady gain", GainRamp{0.7f, 0.7f, 0.0f, 0}},
        {"gain exactly 0", GainRamp{0.0f, 0.0f, 0.0f, 0}},
        {"ramp ending inside the block", GainRamp{0.1f, 0.9f, 0.8f / 40.0f, 40}},
        {"ramp longer than the block", GainRamp{0.2f, 1.0f, 0.8f / 4000.0f, 4000}},
        {"ramp from 0", GainRamp{0.0f, 0.5f, 0.5f / 64.0f, 64}},
    };

    std::vector<std::pair<std::string, cmixerdsp::MixAddFn>> forms{{"plain", &cmixerdsp::mixAddPlain},
                                                                   {"norvane_mix_add", &norvane_mix_add}};
    // The result can be null, in which case the vector form is left out and the other two are
    // still tested.
    if (auto vec = cmixerdsp::mixAddVector()) forms.emplace_back("vector", vec);

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (uint32_t frames : sizes) {
        // Interleaved right samples start one float in, so the last index read is 2 * (frames - 1)
        // + 1, within the buffer. The two extra floats keep it non-empty for 0 frames.
        std::vector<float> src(2 * frames + 2);
        for (auto& v : src) v = dist(rng);
        std::vector<float> srcRight(frames + 1);
        for (auto& v : srcRight) v = dist(rng);
        std::vector<float> acc0L(frames), acc0R(frames);
        for (auto& v : acc0L) v = dist(rng);
        for (auto& v : acc0R) v = dist(rng);

        for (const auto& layout : layouts) {
            const float* l = src.data();
            const float* r = layout.rightFollowsLeft ? src.data() + 1 : srcRight.data();
            std::vector<float> rightApart(2 * frames + 2);
            if (!layout.rightFollowsLeft && layout.stride == 2) {
                for (auto& v : rightApart) v = dist(rng);
                r = rightApart.data();
            }
            for (const auto& rc : ramps) {
                // Ramp and accumulators are changed by the call, so the reference and each form
                // start from their own copies.
                GainRamp want = rc.ramp;
                std::vector<float> wantL = acc0L, wantR = acc0R;
                referenceMixAdd(wantL.data(), wantR.data(), l, r, layout.stride, frames, want);
                for (const auto& [formName, fn] : forms) {
                    SCOPED_TRACE(formName + ", " + layout.name + ", " + rc.name + ", " + std::to_string(frames) +
                                 " frames");
                    GainRamp got = rc.ramp;
                    std::vector<float> gotL = acc0L, gotR = acc0R;
                    fn(gotL.data(), gotR.data(), l, r, layout.stride, frames, &got);
                    EXPECT_TRUE(sameBits(gotL, wantL));
                    EXPECT_TRUE(sameBits(gotR, wantR));
                    EXPECT_TRUE(sameRamp(got, want));
                }
            }
        }
    }
}

TEST(MixKernels, BlockPeakMatchesThePlainFormAndSkipsNaN) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    for (uint32_t frames : {0u, 1u, 63u, 64u, 65u, 999u}) {
        SCOPED_TRACE(frames);
        std::vector<float> l(frames), r(frames);
        for (auto& v : l) v = dist(rng);
        for (auto& v : r) v = dist(rng);
        // Puts NaN in every seventh left sample, including the first. With 65 frames, index 63 is
        // one of them and also holds the loudest right sample, so a NaN on one side must not hide
        // the other.
        for (uint32_t i = 0; i < frames; i += 7) l[i] = std::numeric_limits<float>::quiet_NaN();
        // Negative and beyond the range of the random samples, so a peak of 3.5 requires absolute
        // values to be compared.
        if (frames > 3) r[frames - 2] = -3.5f; // the loudest sample, in the scalar tail for odd sizes
        const float want = cmixerdsp::blockPeakPlain(l.data(), r.data(), frames);
        EXPECT_EQ(cmixerdsp::blockPeak(l.data(), r.data(), frames), want);
        EXPECT_FALSE(std::isnan(want));
        if (frames > 3) {
            EXPECT_EQ(want, 3.5f);
        }
        if (frames == 0) {
            EXPECT_EQ(want, 0.0f);
        }
    }
}
