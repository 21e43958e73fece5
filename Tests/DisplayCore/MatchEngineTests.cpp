/*
 * Checks the arithmetic that proposes new brightness and gain values from two colour measurements,
 * the monitor's first and the reference second. Colour error is measured as red and blue relative
 * to green and corrected through those two gains, while light error is corrected through
 * brightness. Each proposal depends on its arguments alone, so a test is one call and its expected
 * numbers. Most cases sit at the edges: the ends of the ranges, rounding, a zero gain and
 * measurements without a usable ratio.
 */
#include "DisplayCore/Match/MatchEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace displaycore;

// In order: brightness 50 with maximum 100, then red, green and blue at 50 with their shared
// maximum 100.
const SamsungState kState{50, 100, 50, 50, 50, 100};
const MatchTolerance kTol;

TEST(MatchEngine, IdenticalMeasurementsMatch) {
    const auto p = MatchEngine::propose({0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}, kState, kTol);
    EXPECT_EQ(p.eLuminance, 0);
    EXPECT_EQ(p.eRed, 0);
    EXPECT_EQ(p.eBlue, 0);
    EXPECT_TRUE(p.converged);
    EXPECT_EQ(p.brightness, 50);
    EXPECT_EQ(p.red, 50);
    EXPECT_EQ(p.green, 50);
    EXPECT_EQ(p.blue, 50);
    EXPECT_FALSE(p.limit);
}

TEST(MatchEngine, ColourIsCorrectedThroughRedAndBlue) {
    // Red over green is 1.1 against 1, an error of +0.10; blue over green is 0.9, so -0.10. Red
    // weighs more than blue in luminance, so the opposite errors do not cancel and 0.014 remains.
    // Dividing 50 by 1.1 would give 45, but red goes to 48: the gains move by less than the
    // measured ratio. Green is the reference and stays.
    const auto p = MatchEngine::propose({0.22, 0.20, 0.18}, {0.20, 0.20, 0.20}, kState, kTol);
    EXPECT_NEAR(p.eRed, 0.10, 1e-12);
    EXPECT_NEAR(p.eBlue, -0.10, 1e-12);
    EXPECT_NEAR(p.eLuminance, 0.014, 0.001);
    EXPECT_EQ(p.red, 48);
    EXPECT_EQ(p.green, 50);
    EXPECT_EQ(p.blue, 52);
    EXPECT_EQ(p.brightness, 50);
    EXPECT_FALSE(p.converged);
    EXPECT_FALSE(p.limit);
}

TEST(MatchEngine, LightIsCorrectedThroughBrightness) {
    auto p = MatchEngine::propose({0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, kState, kTol);
    EXPECT_NEAR(p.eLuminance, 0.5, 1e-12);
    EXPECT_EQ(p.red, 50);
    EXPECT_EQ(p.blue, 50);
    EXPECT_EQ(p.brightness, 35); // 50 * (1 / 1.5)^0.85 = 35.42
    EXPECT_FALSE(p.limit);

    SamsungState dark = kState;
    // Brightness is already at 0 and the picture is still too light, so the value cannot move and
    // the limit says why.
    dark.brightness = 0;
    p = MatchEngine::propose({0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, dark, kTol);
    EXPECT_EQ(p.brightness, 0);
    EXPECT_EQ(p.limit, MatchProposal::Limit::tooBright);

    SamsungState full = kState;
    full.brightness = 100;
    p = MatchEngine::propose({0.2, 0.2, 0.2}, {0.25, 0.25, 0.25}, full, kTol);
    EXPECT_EQ(p.brightness, 100); // wants about 120.9
    EXPECT_EQ(p.limit, MatchProposal::Limit::tooDim);
}

TEST(MatchEngine, GainHeadroomScalesAllThreeAndBrightnessMakesUpForIt) {
    const SamsungState top{50, 100, 100, 100, 100, 100};
    // Red is short by a tenth and would need a gain of about 104. It stops at 100, and green and
    // blue shrink by the same factor, 100 / 104, to 96, which keeps the ratio between the three.
    // The light lost that way is won back by raising brightness from 50 to 54.
    const auto p = MatchEngine::propose({0.18, 0.20, 0.20}, {0.20, 0.20, 0.20}, top, kTol);
    EXPECT_EQ(p.red, 100);
    EXPECT_EQ(p.green, 96);
    EXPECT_EQ(p.blue, 96);
    EXPECT_EQ(p.brightness, 54);
}

TEST(MatchEngine, OneStepWhenTheCorrectionRoundsAway) {
    // Gains of 10: an error just above the tolerance asks for 9.88, which rounds back to 10,
    // so the gain moves by one step toward a smaller error.
    const SamsungState low{50, 100, 10, 10, 10, 100};
    auto p = MatchEngine::propose({0.2062, 0.2, 0.2}, {0.2, 0.2, 0.2}, low, kTol);
    EXPECT_GT(p.eRed, kTol.chroma);
    EXPECT_EQ(p.red, 9);
    p = MatchEngine::propose({0.1938, 0.2, 0.2}, {0.2, 0.2, 0.2}, low, kTol);
    EXPECT_EQ(p.red, 11);
    // Inside the tolerance it never does.
    p = MatchEngine::propose({0.204, 0.2, 0.2}, {0.2, 0.2, 0.2}, low, kTol);
    EXPECT_LT(p.eRed, kTol.chroma);
    EXPECT_EQ(p.red, 10);
    // Brightness: just above the luminance tolerance.
    p = MatchEngine::propose({0.2105, 0.2105, 0.2105}, {0.2, 0.2, 0.2}, {10, 100, 50, 50, 50, 100}, kTol);
    // 0.2105 / 0.2 is 1.0525, and 10 * (1 / 1.0525)^0.85 is 9.57, which rounds back to 10. Without
    // the single step the same proposal would come back each time and the error would stay.
    EXPECT_EQ(p.brightness, 9);
    p = MatchEngine::propose({0.209, 0.209, 0.209}, {0.2, 0.2, 0.2}, {10, 100, 50, 50, 50, 100}, kTol);
    EXPECT_EQ(p.brightness, 10);
}

TEST(MatchEngine, AZeroGainCountsAsUnchangedInThePrediction) {
    // For a gain of 0 the ratio of new to old would be 0 / 0. Brightness staying at 50 shows that
    // no such result reaches the light prediction.
    const SamsungState zeroRed{50, 100, 0, 50, 50, 100};
    const auto p = MatchEngine::propose({0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}, zeroRed, kTol);
    EXPECT_EQ(p.red, 0);
    EXPECT_EQ(p.brightness, 50);
}

TEST(MatchEngine, UndefinedRatiosKeepEveryValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In turn: no green in the measurement, no green in the reference, a black reference, a value
    // that is not a number, and an infinite one. The result must not count as converged, or a
    // failed measurement would pass for a match.
    const RGB cases[][2] = {{{0.2, 0.0, 0.2}, {0.2, 0.2, 0.2}},
                            {{0.2, 0.2, 0.2}, {0.2, 0.0, 0.2}},
                            {{0.2, 0.2, 0.2}, {0, 0, 0}},
                            {{nan, 0.2, 0.2}, {0.2, 0.2, 0.2}},
                            {{0.2, 0.2, 0.2}, {inf, 0.2, 0.2}}};
    for (const auto& c : cases) {
        const auto p = MatchEngine::propose(c[0], c[1], kState, kTol);
        EXPECT_FALSE(p.converged);
        EXPECT_EQ(p.brightness, 50);
        EXPECT_EQ(p.red, 50);
        EXPECT_EQ(p.green, 50);
        EXPECT_EQ(p.blue, 50);
        EXPECT_FALSE(p.limit);
    }
    // Nearly undefined is still finite and stays in range.
    const auto p = MatchEngine::propose({1e-300, 0.2, 0.2}, {0.2, 0.2, 0.2}, kState, kTol);
    EXPECT_GE(p.red, 0);
    EXPECT_LE(p.red, 100);
}

TEST(MatchProposal, LimitTexts) {
    using L = MatchProposal::Limit;
    EXPECT_EQ(MatchProposal::text(L::tooDim), "Samsung is at maximum brightness and still dimmer than the MacBook");
    EXPECT_EQ(MatchProposal::text(L::tooBright),
              "Samsung is at minimum brightness and still brighter than the MacBook");
    // The text leads back to its limit, but only when it is given whole: rewording a text also
    // changes what limitFrom() accepts.
    EXPECT_EQ(MatchProposal::limitFrom(MatchProposal::text(L::tooBright)), L::tooBright);
    EXPECT_FALSE(MatchProposal::limitFrom("too dim"));
}

TEST(MatchConfig, Defaults) {
    const MatchConfig c;
    EXPECT_EQ(c.gray, 0.5);
    EXPECT_EQ(c.maxIterations, 8);
    EXPECT_EQ(c.settleSeconds, 1.2);
    EXPECT_EQ(c.framesPerMeasure, 3);
    EXPECT_EQ(c.tolerance, (MatchTolerance{0.03, 0.05}));
}

} // namespace
