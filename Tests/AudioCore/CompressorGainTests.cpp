/*
 * Checks the compressor's gain curve on a few hand-computed levels, then holds the vector form,
 * where the processor has one, to the plain form over a wide grid of levels, parameters and
 * lengths.
 */
#include "AudioCore/CompressorGain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using audiocore::CompressorGainParams;

TEST(CompressorGain, PlainFormFollowsTheCurve) {
    // The fields are the threshold in dB, the slope 1 - 1/ratio and a linear make-up gain. At 3:1
    // the slope is 2/3, so a level of -8 dB, 12 dB over the threshold, is reduced by 12 * 2/3 = 8
    // dB.
    const CompressorGainParams p{-20, 1.0 - 1.0 / 3.0, 1.5};
    const std::vector<double> env{0.0, 0.05, 0.1, std::pow(10.0, -8.0 / 20.0), 1.0};
    std::vector<double> g(env.size());
    audiocore::compressorGainsPlain(env.data(), g.data(), env.size(), p);
    EXPECT_EQ(g[0], 1.5) << "silence reads as -180 dBFS";
    EXPECT_EQ(g[1], 1.5);
    EXPECT_NEAR(g[2], 1.5, 1e-12) << "at the threshold";
    EXPECT_NEAR(20 * std::log10(g[3] / 1.5), -8.0, 1e-12) << "12 dB over at 3:1";
    EXPECT_NEAR(20 * std::log10(g[4] / 1.5), -20.0 * 2.0 / 3.0, 1e-12);
}

TEST(CompressorGain, VectorFormAgreesWithThePlainForm) {
    const auto vec = audiocore::compressorGainsVector();
    if (vec == nullptr) GTEST_SKIP() << "no vector form on this processor";

    // Envelopes from -200 dBFS to +60 dBFS in 0.1 dB steps, with zeros mixed in.
    std::vector<double> env;
    // Dividing by 200 combines tenths of a dB with the 20 of the amplitude formula. The loop
    // yields 2601 values, the largest length used below.
    for (int tenths = -2000; tenths <= 600; ++tenths) env.push_back(std::pow(10.0, tenths / 200.0));
    // The odd step moves the zeros through every position within a group of 2, 4 or 8 values.
    for (std::size_t i = 0; i < env.size(); i += 37) env[i] = 0.0;

    // Threshold -185 lies below the -180 dB that silence reads as, so there even zeros are
    // compressed.
    for (double threshold : {-60.0, -20.0, -1.0, 0.0, 12.0, -185.0}) {
        for (double ratio : {1.0, 2.0, 3.0, 10.0, 1e9}) {
            const CompressorGainParams p{threshold, 1.0 - 1.0 / ratio, threshold > -100 ? 1.4125 : 1.0};
            for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 999u, 2601u}) {
                SCOPED_TRACE("threshold " + std::to_string(threshold) + ", ratio " + std::to_string(ratio) + ", " +
                             std::to_string(n) + " frames");
                std::vector<double> want(n), got(n);
                audiocore::compressorGainsPlain(env.data(), want.data(), n, p);
                vec(env.data(), got.data(), n, p);
                double worst = 0;
                // The error is relative, because strong reduction makes the gains tiny and an
                // absolute limit would hide mistakes in them.
                for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(got[i] - want[i]) / want[i]);
                EXPECT_LT(worst, 1e-13);
            }
        }
    }
}
