/*
 * Checks the filter coefficients against two independent sources, a table of computed values and
 * impulse responses recorded from sox, then against known properties of the filter shapes. Rows of
 * both tables start with the same five cells, which parseBand() turns into a band and make() into
 * coefficients; the cells after those hold the expected numbers. The remaining cases cover input
 * clamping, the identity filter and the text names of the kinds.
 */
#include "AudioCore/BiquadCoefficients.h"

#include "DSPTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using audiocore::BiquadCoefficients;
using audiocore::BiquadState;
using Kind = BiquadCoefficients::Kind;

namespace {

struct Band {
    Kind kind;
    double freq, gainDB, q, sampleRate;
    std::string label;
};

// Expects kind, frequency, gain, Q and sample rate in cells 0 to 4. A short row or an unknown kind
// throws, so a damaged table fails the test instead of being skipped.
Band parseBand(const std::vector<std::string>& cells) {
    const auto kind = audiocore::kindFromText(cells.at(0));
    if (!kind) throw std::runtime_error("unknown kind " + cells.at(0));
    Band b{*kind, std::stod(cells.at(1)), std::stod(cells.at(2)), std::stod(cells.at(3)), std::stod(cells.at(4)), {}};
    // Plain indexing is enough here because at() has already reached cells 0 to 4 above.
    b.label = cells[0] + " " + cells[1] + " Hz " + cells[2] + " dB Q " + cells[3] + " @ " + cells[4];
    return b;
}

BiquadCoefficients make(const Band& b) { return BiquadCoefficients(b.kind, b.freq, b.gainDB, b.q, b.sampleRate); }

} // namespace

// Reference values computed independently from the cookbook in Python
// (Fixtures/make_biquad_reference.py), magnitudes as |H(e^jw)| of a complex ratio.
TEST(BiquadCoefficients, MatchTheCookbookReferenceTableWithClamps) {
    const auto rows = dsptest::readCsv("biquad_reference.csv");
    // Guards against a table that was cut short: with no rows the loop would check nothing and the
    // test would pass.
    ASSERT_GE(rows.size(), 20u);
    for (const auto& row : rows) {
        const Band band = parseBand(row);
        SCOPED_TRACE(band.label);
        const BiquadCoefficients c = make(band);
        // Cells 5 to 9 are in the order b0, b1, b2, a1, a2, the same order as `got`.
        const double want[5] = {std::stod(row[5]), std::stod(row[6]), std::stod(row[7]), std::stod(row[8]),
                                std::stod(row[9])};
        const double got[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "coefficient " << i;

        // From cell 10 on, each cell is a frequency and a level joined by a colon: "1000:6" would
        // mean 6 dB at 1000 Hz. The number of such cells may differ from row to row.
        for (std::size_t i = 10; i < row.size(); ++i) {
            const auto colon = row[i].find(':');
            const double hz = std::stod(row[i].substr(0, colon));
            const double db = std::stod(row[i].substr(colon + 1));
            EXPECT_NEAR(c.magnitudeDB(hz, band.sampleRate), db, 1e-8) << hz << " Hz";
        }
    }
}

// Impulse responses of sox's own equalizer, bass, treble, highpass and
// lowpass effects on the same bands (Fixtures/make_sox_responses.py).
TEST(BiquadCoefficients, FilterLikeSoxOnTheSameBands) {
    const auto rows = dsptest::readCsv("sox_impulse_responses.csv");
    ASSERT_GE(rows.size(), 20u);
    for (const auto& row : rows) {
        const Band band = parseBand(row);
        SCOPED_TRACE(band.label);
        const BiquadCoefficients c = make(band);
        BiquadState s;
        double worst = 0;
        // Written as n + 5 < size because size - 5 would wrap round to a huge unsigned number on a
        // row with fewer than five cells.
        for (std::size_t n = 0; n + 5 < row.size(); ++n) {
            const double x = n == 0 ? 1.0 : 0.0;
            const double y = c.b0 * x + s.z1;
            // One step of the transposed direct form II. z1 must be updated before z2, since it
            // needs z2 from the previous sample. For the impulse, starting from zero state, the
            // first output is b0 and the second is b1 - a1 * b0.
            s.z1 = c.b1 * x - c.a1 * y + s.z2;
            s.z2 = c.b2 * x - c.a2 * y;
            worst = std::max(worst, std::fabs(y - std::stod(row[n + 5])));
        }
        EXPECT_LT(worst, 2e-8);
    }
}

TEST(BiquadCoefficients, ClampsFrequencyAndQ) {
    struct Case {
        std::string name;
        Band given, behavesAs;
    };
    // The upper limit is 0.49 of the sample rate: 0.49 * 48000 = 23520 and 0.49 * 44100 = 21609.
    // The lower limits are 10 Hz and Q 0.05.
    const std::vector<Case> cases{
        {"5 Hz counts as 10 Hz", {Kind::peak, 5, 6, 1.41, 48000, {}}, {Kind::peak, 10, 6, 1.41, 48000, {}}},
        {"negative frequency counts as 10 Hz",
         {Kind::highPass, -40, 0, 0.7, 48000, {}},
         {Kind::highPass, 10, 0, 0.7, 48000, {}}},
        {"30 kHz at 48 kHz counts as 23520 Hz",
         {Kind::peak, 30000, 4, 1.41, 48000, {}},
         {Kind::peak, 23520, 4, 1.41, 48000, {}}},
        {"30 kHz low-pass at 44.1 kHz counts as 21609 Hz",
         {Kind::lowPass, 30000, 0, 0.7, 44100, {}},
         {Kind::lowPass, 0.49 * 44100, 0, 0.7, 44100, {}}},
        {"Q 0 counts as 0.05", {Kind::peak, 1000, 6, 0, 48000, {}}, {Kind::peak, 1000, 6, 0.05, 48000, {}}},
        {"negative Q counts as 0.05",
         {Kind::lowShelf, 100, 6, -3, 48000, {}},
         {Kind::lowShelf, 100, 6, 0.05, 48000, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BiquadCoefficients got = make(c.given);
        // Exact equality is intended: a clamped input must give the very coefficients of the limit
        // itself.
        EXPECT_EQ(got, make(c.behavesAs));
        // Two equal infinities would pass the comparison above, so finiteness is checked
        // separately.
        for (double b : {got.b0, got.b1, got.b2, got.a1, got.a2}) EXPECT_TRUE(std::isfinite(b));
    }
}

TEST(BiquadCoefficients, ShapesHaveTheirTextbookResponses) {
    const double fs = 48000;
    EXPECT_NEAR(BiquadCoefficients(Kind::peak, 1000, 6, 1.41, fs).magnitudeDB(1000, fs), 6.0, 1e-9);
    // A shelf only approaches its gain away from the corner, so it is measured a decade below 100
    // Hz and with a wider tolerance than the peak at its centre.
    EXPECT_NEAR(BiquadCoefficients(Kind::lowShelf, 100, -8, 0.707, fs).magnitudeDB(10, fs), -8.0, 0.05);
    EXPECT_NEAR(BiquadCoefficients(Kind::highShelf, 8000, 6, 0.707, fs).magnitudeDB(23000, fs), 6.0, 0.1);
    // With Q = 1/√2 the magnitude at the corner is 1/√2 as well, and 20 * log10(0.7071) is about
    // -3.0103 dB.
    EXPECT_NEAR(BiquadCoefficients(Kind::highPass, 1000, 0, M_SQRT1_2, fs).magnitudeDB(1000, fs), -3.0103, 1e-3);
    EXPECT_NEAR(BiquadCoefficients(Kind::lowPass, 1000, 0, M_SQRT1_2, fs).magnitudeDB(1000, fs), -3.0103, 1e-3);
    // 20 Hz lies two octaves below 80 Hz, and a second-order slope of about 12 dB per octave gives
    // roughly -24 dB there.
    EXPECT_LT(BiquadCoefficients(Kind::highPass, 80, 0, 0.707, fs).magnitudeDB(20, fs), -20.0);
    // The pass-band gain of high- and low-pass ignores the band gain.
    EXPECT_EQ(BiquadCoefficients(Kind::lowPass, 500, 12, 1, fs), BiquadCoefficients(Kind::lowPass, 500, -3, 1, fs));
}

TEST(BiquadCoefficients, IdentityPassesThrough) {
    const BiquadCoefficients id = BiquadCoefficients::identity();
    EXPECT_EQ(id, BiquadCoefficients());
    EXPECT_EQ(id, BiquadCoefficients(1, 0, 0, 0, 0));
    EXPECT_EQ(id.magnitudeDB(1234, 48000), 0.0);
    EXPECT_NE(id, BiquadCoefficients(Kind::peak, 1000, 1, 1, 48000));
}

TEST(BiquadCoefficients, KindsHaveTheirTextsInOrder) {
    const std::vector<std::string> texts{"peak", "lowShelf", "highShelf", "highPass", "lowPass"};
    ASSERT_EQ(BiquadCoefficients::allKinds.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(audiocore::kindText(BiquadCoefficients::allKinds[i]), texts[i]);
        EXPECT_EQ(audiocore::kindFromText(texts[i]), BiquadCoefficients::allKinds[i]);
    }
    // Matching is exact: a different case or a trailing space is enough to be refused.
    for (const char* bad : {"Peak", "", "bandPass", "peak "}) EXPECT_FALSE(audiocore::kindFromText(bad)) << bad;
}
