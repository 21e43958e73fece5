/*
 * Compares the equalizer bit for bit with a plain reference cascade, and checks preamp, soft clip
 * and metering against directly computed values. In the cascade tests a profile takes two routes:
 * into the processor through update, and into a ReferenceEQ through expectedSections and
 * installInto. Both then process copies of the same seeded noise. Each side carries filter memory
 * from block to block, so they have to receive the same profiles and blocks in the same order, or
 * the comparison means nothing.
 */
#include "AudioCore/EQProcessor.h"

#include "DSPTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using audiocore::BiquadCoefficients;
using audiocore::EQBand;
using audiocore::EQProcessor;
using audiocore::EQProfile;
using Kind = BiquadCoefficients::Kind;

namespace {

using dsptest::kRate;

// The right channel uses the next seed, so the channels differ and mixed-up samples or filter
// states show in the comparison.
struct Stereo {
    std::vector<float> l, r;
    Stereo(std::size_t n, float amplitude, unsigned seed)
        : l(dsptest::noise(n, amplitude, seed)), r(dsptest::noise(n, amplitude, seed + 1)) {}
    // Compares bits, not values: -0.0 and 0.0 count as different. The constructor gives both
    // channels one length, so checking the left size is enough.
    bool operator==(const Stereo& o) const {
        if (l.size() != o.l.size()) return false;
        // An empty vector may return a null data pointer, which memcmp must not be given even for
        // zero bytes.
        if (l.empty()) return true;
        return std::memcmp(l.data(), o.l.data(), l.size() * 4) == 0 &&
               std::memcmp(r.data(), o.r.data(), r.size() * 4) == 0;
    }
};

// The cascade a profile should give: audible bands only, in order.
std::vector<BiquadCoefficients> expectedSections(const EQProfile& p, double rate = kRate) {
    std::vector<BiquadCoefficients> s;
    for (const auto& b : p.bands) {
        // A high-pass or low-pass band shapes the sound at 0 dB too, so only the other kinds can
        // be dropped for low gain.
        const bool byGain = b.kind == Kind::peak || b.kind == Kind::lowShelf || b.kind == Kind::highShelf;
        // The limit is strict and applies to boosts and cuts alike: 0.049 dB is dropped, 0.05 dB
        // stays.
        if (byGain && std::fabs(b.gainDB) < 0.05) continue;
        s.emplace_back(b.kind, b.freq, b.gainDB, b.q, rate);
    }
    return s;
}

void installInto(dsptest::ReferenceEQ& ref, const EQProfile& p) {
    auto sections = expectedSections(p);
    // Has to be worked out before the sections are moved away in the next statement. A lone
    // high-pass band at 0 dB preamp is not a bypass, since its section remains.
    const bool bypass = !p.enabled || (sections.empty() && std::fabs(p.preampDB) < 0.01);
    ref.install(std::move(sections), static_cast<float>(std::pow(10.0, p.preampDB / 20.0)), bypass);
}

EQProfile profileOf(std::vector<EQBand> bands, double preamp = 0) { return EQProfile{true, preamp, std::move(bands)}; }

} // namespace

TEST(EQProcessor, NeutralOrDisabledProfilesLeaveSamplesUntouched) {
    std::vector<EQBand> strong{EQBand{100, 12}, EQBand{80, 0, 0.7, Kind::highPass}};
    const std::vector<std::pair<std::string, std::optional<EQProfile>>> cases{
        {"nothing adopted yet", std::nullopt},
        {"flat profile", EQProfile::flat()},
        {"disabled profile with strong bands", EQProfile{false, -6, strong}},
        {"a 0.04 dB band is dropped", profileOf({EQBand{1000, 0.04}, EQBand{2000, -0.049}})},
        {"no bands and a preamp under 0.01 dB", profileOf({}, 0.009)},
    };
    for (const auto& [name, profile] : cases) {
        SCOPED_TRACE(name);
        EQProcessor eq(kRate);
        if (profile) eq.update(*profile);
        // With an amplitude of 1.8 some samples exceed 1.0, which also lets the peak check below
        // tell metering from a peak that was never updated.
        const Stereo in(512, 1.8f, 3); // includes samples above 1.0, which must not be clipped
        Stereo out = in;
        eq.process(out.l.data(), out.r.data(), 512);
        EXPECT_TRUE(out == in);
        EXPECT_GT(eq.takePeak(), 1.0f) << "a bypassed processor still meters";
    }
}

TEST(EQProcessor, PreampAloneScalesAndSoftClips) {
    EQProcessor eq(kRate);
    // Ten bands at 0 dB are all dropped, leaving only the gain and the soft clip.
    eq.update(EQProfile::tenBand(std::vector<double>(10, 0.0), -3));
    const float g = static_cast<float>(std::pow(10.0, -3.0 / 20.0));
    // The gain is about 0.708, which puts values on both sides of the 0.9 knee: 1.26 becomes 0.892
    // and passes unchanged, 1.3 becomes 0.920 and is bent.
    std::vector<float> l{0.5f, -0.5f, 1.0f, 1.3f, -2.0f, 0.0f}, r{0.1f, 1.26f, -1.27f, 0.9f, 5.0f, -0.3f};
    const auto l0 = l, r0 = r;
    eq.process(l.data(), r.data(), l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(l[i], dsptest::referenceSoftClip(l0[i] * g)) << i;
        EXPECT_EQ(r[i], dsptest::referenceSoftClip(r0[i] * g)) << i;
    }
    EXPECT_EQ(l[0], 0.5f * g) << "transparent below 0.9";
}

TEST(EQProcessor, SoftClipStaysWithinOneAndReachesItForLargeInputs) {
    // Preamp of exactly x2 and no bands: the clip sees twice the input.
    EQProcessor eq(kRate);
    eq.update(profileOf({}, 20 * std::log10(2.0)));
    // Doubled, 1.0 gives (2 - 0.9) / 0.1 = 11 as the tanh argument, and -0.475 gives 0.5. Twice
    // -3e38 is beyond the float32 range of about 3.4e38 and must still come out no larger than 1.
    std::vector<float> l{1.0f, -0.475f, 0.45f, 0.8f, 1e6f, -3e38f}, r{-1.0f, 0.475f, 0.44f, 0.5f, 2.5f, 40.0f};
    eq.process(l.data(), r.data(), l.size());

    EXPECT_EQ(l[0], static_cast<float>(0.9 + 0.1 * std::tanh(11.0)));
    EXPECT_EQ(l[0], 1.0f) << "0.9 + 0.1 tanh(11) rounds to 1.0 in float32";
    EXPECT_EQ(r[0], -1.0f);
    // 0.475 is not exact in float32, so the tanh argument is only nearly 0.5 and the check allows
    // a few rounding steps.
    EXPECT_FLOAT_EQ(l[1], static_cast<float>(-(0.9 + 0.1 * std::tanh(0.5))));
    EXPECT_EQ(l[2], 0.9f) << "0.9 itself is unchanged";
    EXPECT_EQ(r[2], 0.88f);
    for (std::size_t i = 0; i < l.size(); ++i) {
        EXPECT_LE(std::fabs(l[i]), 1.0f) << i;
        EXPECT_LE(std::fabs(r[i]), 1.0f) << i;
    }
    EXPECT_EQ(eq.takePeak(), 1.0f);
    // Taking the peak clears it, so a second take without new audio gives zero.
    EXPECT_EQ(eq.takePeak(), 0.0f);
}

TEST(EQProcessor, KeptBandsFilterExactlyAsTheCascadeRules) {
    const std::vector<std::pair<std::string, EQProfile>> cases{
        {"a 0.05 dB band stays", profileOf({EQBand{1000, 0.05}})},
        {"a high-pass band at 0 dB stays", profileOf({EQBand{80, 0, 0.707, Kind::highPass}})},
        {"low-pass with gain", profileOf({EQBand{3000, -20, 0.5, Kind::lowPass}})},
        {"Loudness preset", EQProfile::presets()[4].second},
        {"thirteen mixed bands",
         profileOf({EQBand{30, 0, 0.7, Kind::highPass}, EQBand{100, 4, 0.7, Kind::lowShelf},
                    EQBand{8000, -3, 0.7, Kind::highShelf}, EQBand{18000, 0, 0.7, Kind::lowPass}, EQBand{32, 3},
                    EQBand{64, -2}, EQBand{125, 1}, EQBand{250, 2}, EQBand{500, -1}, EQBand{1000, 3}, EQBand{2000, -4},
                    EQBand{4000, 6}, EQBand{8000, 2}},
                   -2)},
    };
    for (const auto& [name, profile] : cases) {
        SCOPED_TRACE(name);
        EQProcessor eq(kRate);
        dsptest::ReferenceEQ ref;
        eq.update(profile);
        installInto(ref, profile);
        // Were the reference bypassed, two untouched buffers would agree without any filtering
        // being tested.
        ASSERT_FALSE(ref.bypass);
        // Neither side is reset between blocks, so a state lost or altered at a block boundary
        // shows from the second block on.
        for (unsigned block = 0; block < 4; ++block) {
            Stereo got(300, 0.9f, 10 + block);
            Stereo want = got;
            eq.process(got.l.data(), got.r.data(), 300);
            ref.process(want.l.data(), want.r.data(), 300);
            ASSERT_TRUE(got == want) << "block " << block;
        }
    }
}

TEST(EQProcessor, HighPassRemovesDC) {
    EQProcessor eq(kRate);
    eq.update(profileOf({EQBand{80, 0, 0.707, Kind::highPass}}));
    // One second of constant input, with opposite signs per channel. A high-pass has zero gain at
    // DC, and the start-up transient of an 80 Hz filter has died away long before the last sample.
    std::vector<float> l(48000, 0.5f), r(48000, -0.5f);
    eq.process(l.data(), r.data(), l.size());
    EXPECT_LT(std::fabs(l.back()), 1e-6f);
    EXPECT_LT(std::fabs(r.back()), 1e-6f);
}

TEST(EQProcessor, ClampedBandsFilterLikeTheirClampedTwins) {
    // Frequencies are held between 10 Hz and 0.49 times the sample rate, here 0.49 * 48000 =
    // 23520, and Q is held at 0.05 or more.
    const std::vector<std::pair<EQBand, EQBand>> twins{
        {EQBand{5, 6}, EQBand{10, 6}},
        {EQBand{30000, 4}, EQBand{23520, 4}},
        {EQBand{1000, 6, 0}, EQBand{1000, 6, 0.05}},
    };
    for (const auto& [given, clamped] : twins) {
        SCOPED_TRACE(given.freq);
        // Two processors are needed because filter memory belongs to the processor; one run after
        // the other on a single instance would start from different states.
        EQProcessor a(kRate), b(kRate);
        a.update(profileOf({given}));
        b.update(profileOf({clamped}));
        Stereo x(777, 0.7f, 5), y = x;
        a.process(x.l.data(), x.r.data(), 777);
        b.process(y.l.data(), y.r.data(), 777);
        EXPECT_TRUE(x == y);
    }
}

TEST(EQProcessor, FilterMemorySurvivesEqualLengthChangesAndResetsOtherwise) {
    // Bands at 0 dB make no section, so twoDB and threeDB both give two and addsBand gives three.
    // What decides a reset is the number of audible bands, not the ten entries in the profile.
    const std::vector<double> twoDB{2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<double> threeDB{3, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<double> addsBand{3, 1, 3, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> ten(10, 2.0);
    EQProfile eleven = EQProfile::tenBand(ten, 0);
    eleven.bands.push_back(EQBand{20000, 1});

    struct Step {
        std::string name;
        EQProfile profile;
        // True when the section count equals that of the step before; the counts run 2, 2, 3, 10,
        // 11, 11.
        bool keepsMemory;
    };
    const std::vector<Step> steps{
        {"first profile", EQProfile::tenBand(twoDB, 0), false},
        {"one gain 2 -> 3 dB keeps memory", EQProfile::tenBand(threeDB, 0), true},
        {"a band 0 -> 3 dB adds a section and resets", EQProfile::tenBand(addsBand, 0), false},
        {"ten audible bands", EQProfile::tenBand(ten, 0), false},
        {"an eleventh audible band resets", eleven, false},
        {"same length, other preamp keeps memory", EQProfile{true, -1, eleven.bands}, true},
    };

    EQProcessor eq(kRate);
    dsptest::ReferenceEQ ref;
    unsigned seed = 40;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The low bands ring for a long time, so a reset shows in the next block.
        Stereo warm(1024, 0.8f, seed++);
        Stereo warmRef = warm;
        // Runs under the previous step's profile and fills the filter memory. In the first step
        // neither side has a profile, so both pass the noise through.
        eq.process(warm.l.data(), warm.r.data(), 1024);
        ref.process(warmRef.l.data(), warmRef.r.data(), 1024);
        ASSERT_TRUE(warm == warmRef);

        eq.update(step.profile);
        // Must be read before installInto replaces the sections.
        const std::size_t before = ref.sections.size();
        installInto(ref, step.profile);
        // Checks the step table itself, so a wrong keepsMemory flag cannot quietly skip the check
        // at the end of the loop.
        EXPECT_EQ(ref.sections.size() == before, step.keepsMemory);

        Stereo got(256, 0.8f, seed++);
        Stereo want = got;
        eq.process(got.l.data(), got.r.data(), 256);
        ref.process(want.l.data(), want.r.data(), 256);
        EXPECT_TRUE(got == want);

        if (step.keepsMemory) {
            // The same block from zeroed state differs, so the memory truly carried over.
            dsptest::ReferenceEQ fresh;
            installInto(fresh, step.profile);
            // seed has already moved on, so seed - 1 recreates the noise that went into got.
            Stereo zeroed(256, 0.8f, seed - 1);
            fresh.process(zeroed.l.data(), zeroed.r.data(), 256);
            EXPECT_FALSE(zeroed == got);
        }
    }
}

TEST(EQProcessor, OnlyTheNewestPendingProfileIsAdopted) {
    EQProcessor eq(kRate);
    eq.update(profileOf({EQBand{100, 9}}));
    // Two sections against one in the first profile, so output from the superseded profile could
    // not match the reference.
    const EQProfile newest = profileOf({EQBand{1000, -6}, EQBand{5000, 3}});
    eq.update(newest);
    dsptest::ReferenceEQ ref;
    installInto(ref, newest);
    Stereo got(512, 0.5f, 77), want = got;
    eq.process(got.l.data(), got.r.data(), 512);
    ref.process(want.l.data(), want.r.data(), 512);
    EXPECT_TRUE(got == want);
}

// The grouped stereo loop against the plain per-section reference, for every
// group size and the awkward block lengths.
TEST(EQProcessor, FastCascadeMatchesReferenceOverBlockSizes) {
    // One processor takes all the sizes in turn. An empty block compares equal whatever happens,
    // so harm it did to the filter memory would show in the 1-frame block or later.
    const std::vector<std::size_t> sizes{0, 1, 63, 64, 65, 999};
    // Each entry is audible, so the number of bands taken equals the number of sections. The
    // leading high-pass keeps even the one-band profile from being a bypass.
    std::vector<EQBand> pool{EQBand{40, 0, 0.7, Kind::highPass},
                             EQBand{120, 5, 0.8, Kind::lowShelf},
                             EQBand{300, -4, 2},
                             EQBand{900, 3, 0.5},
                             EQBand{2500, -6, 4},
                             EQBand{6000, 2, 0.7, Kind::highShelf},
                             EQBand{9000, 7, 1.41},
                             EQBand{12000, 0, 0.9, Kind::lowPass},
                             EQBand{15000, -2},
                             EQBand{64, 4},
                             EQBand{32, -3}};
    for (std::size_t count = 1; count <= pool.size(); ++count) {
        const EQProfile p = profileOf(std::vector<EQBand>(pool.begin(), pool.begin() + count), -1);
        EQProcessor eq(kRate);
        dsptest::ReferenceEQ ref;
        eq.update(p);
        installInto(ref, p);
        unsigned seed = 100;
        for (std::size_t n : sizes) {
            SCOPED_TRACE(std::to_string(count) + " sections, " + std::to_string(n) + " frames");
            Stereo got(n, 1.0f, seed++), want = got;
            eq.process(got.l.data(), got.r.data(), n);
            ref.process(want.l.data(), want.r.data(), n);
            ASSERT_TRUE(got == want);
        }
    }
}

TEST(EQProcessor, PeakIsTheLargestOutputSinceTheLastTake) {
    EQProcessor eq(kRate);
    // At -6 dB the largest sample, -0.8, becomes about -0.40, well under the knee, so only the
    // gain acts.
    eq.update(profileOf({}, -6));
    std::vector<float> l{0.2f, -0.8f}, r{0.4f, 0.1f};
    eq.process(l.data(), r.data(), 2);
    // process works in place, so l[1] now holds the output. The meter reads the level after the
    // preamp, and as a magnitude.
    EXPECT_EQ(eq.peak(), std::fabs(l[1]));
    std::vector<float> quiet{0.01f, 0.01f};
    eq.process(quiet.data(), quiet.data(), 2);
    // The quiet block must not lower the held peak. Reading with peak above left it in place; this
    // take is what clears it.
    EXPECT_EQ(eq.takePeak(), std::fabs(l[1]));
    EXPECT_EQ(eq.peak(), 0.0f);
    EXPECT_EQ(eq.takePeak(), 0.0f);
}
