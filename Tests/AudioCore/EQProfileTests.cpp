/*
 * Treats the equalizer profile as a plain value and checks its default curve, its built-in
 * presets, the builder that turns a list of gains into bands, the automatic preamp and equality.
 * The tests share no state: they build small profiles and compare them with literal numbers. The
 * literals rely on field order, which is enabled, preamp and bands for a profile, and frequency,
 * gain, q and kind for a band, so reordering fields would change what they mean.
 */
#include "AudioCore/EQProfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using audiocore::EQBand;
using audiocore::EQProfile;
using Kind = audiocore::BiquadCoefficients::Kind;

TEST(EQProfile, DefaultIsTheFlatTenBandCurve) {
    const EQProfile p;
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.preampDB, 0.0);
    ASSERT_EQ(p.bands.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(p.bands[i], (EQBand{EQProfile::tenBandFrequencies[i], 0, 1.41, Kind::peak}));
    }
    EXPECT_EQ(EQProfile::tenBandFrequencies.front(), 32.0);
    EXPECT_EQ(EQProfile::tenBandFrequencies.back(), 16000.0);
    EXPECT_EQ(p, EQProfile::flat());
    EXPECT_EQ((EQBand{.freq = 250, .gainDB = 2}).id(), 250.0);
}

TEST(EQProfile, PresetsAreNamedTenBandCurves) {
    struct Want {
        std::string name;
        double preamp;
        std::vector<double> gains;
    };
    // The order counts as well as the content, since presets are looked up by index elsewhere,
    // such as presets()[1] for the bass boost.
    const std::vector<Want> want{
        {"Flat", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Bass boost", -3, {5, 4.5, 3.5, 2, 0.5, 0, 0, 0, 0, 0}},
        {"Treble boost", -3, {0, 0, 0, 0, 0, 0.5, 2, 3.5, 4.5, 5}},
        {"Vocal", -3, {-2, -1.5, -1, 0, 1.5, 3, 3.5, 2.5, 0.5, 0}},
        {"Loudness", -4, {5, 4, 2, 0, -1, -0.5, 0, 2, 4, 5}},
        {"Small speakers", -3, {-4, -2, 2, 3, 2, 0, 0, 1, 2, 2}},
    };
    const auto& presets = EQProfile::presets();
    ASSERT_EQ(presets.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(presets[i].first, want[i].name);
        const EQProfile& p = presets[i].second;
        EXPECT_TRUE(p.enabled);
        EXPECT_EQ(p.preampDB, want[i].preamp);
        ASSERT_EQ(p.bands.size(), 10u);
        for (std::size_t b = 0; b < 10; ++b) {
            EXPECT_EQ(p.bands[b], (EQBand{EQProfile::tenBandFrequencies[b], want[i].gains[b], 1.41, Kind::peak}));
        }
    }
    EXPECT_EQ(presets[0].second, EQProfile::flat());
}

TEST(EQProfile, TenBandStopsAtTheShorterList) {
    const std::vector<double> three{1, 2, 3};
    const EQProfile p = EQProfile::tenBand(three, -2);
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.preampDB, -2.0);
    ASSERT_EQ(p.bands.size(), 3u);
    // Only frequency and gain are given, so this holds only while the band's default q and kind
    // match what tenBand writes.
    EXPECT_EQ(p.bands[0], (EQBand{32, 1}));
    EXPECT_EQ(p.bands[2], (EQBand{125, 3}));

    // Gains beyond the tenth have no frequency to go with and are dropped.
    const std::vector<double> twelve(12, 1.0);
    EXPECT_EQ(EQProfile::tenBand(twelve, 0).bands.size(), 10u);
}

TEST(EQProfile, AutoPreampUndoesTheLoudestBoost) {
    EXPECT_EQ(EQProfile::presets()[1].second.autoPreampDB(), -5.0); // Bass boost
    EXPECT_EQ(EQProfile::flat().autoPreampDB(), 0.0);
    // The highest gain here is -1, and negating it would give +1; the result stops at 0, so a
    // profile of cuts is not made louder.
    const std::vector<double> cuts{-1, -6, -3};
    EXPECT_EQ(EQProfile::tenBand(cuts, 0).autoPreampDB(), 0.0);
    EXPECT_EQ((EQProfile{true, 0, {}}).autoPreampDB(), 0.0);
    // Bands of every kind count.
    const EQProfile mixed{true, 0, {EQBand{80, 7, 0.7, Kind::highPass}, EQBand{1000, 2}}};
    // The 7 dB sits on the high-pass band; counting only the peak band would give -2.
    EXPECT_EQ(mixed.autoPreampDB(), -7.0);
}

TEST(EQProfile, EqualityComparesEveryFieldAndBandOrder) {
    const EQProfile a{true, -1, {EQBand{100, 1}, EQBand{200, 2}}};
    EXPECT_EQ(a, (EQProfile{true, -1, {EQBand{100, 1}, EQBand{200, 2}}}));
    EXPECT_NE(a, (EQProfile{true, -1, {EQBand{200, 2}, EQBand{100, 1}}}));
    EXPECT_NE(a, (EQProfile{false, -1, {EQBand{100, 1}, EQBand{200, 2}}}));
    EXPECT_NE(a, (EQProfile{true, -1, {EQBand{100, 1}, EQBand{200, 2, 1.0}}}));
    // The q written out here equals the default, so kind is the only difference from the second
    // band of a.
    EXPECT_NE(a, (EQProfile{true, -1, {EQBand{100, 1}, EQBand{200, 2, 1.41, Kind::lowShelf}}}));
}
