/*
 * Checks the timestamp reader against one instant written in several ways and against malformed
 * text, then the 64-bit FNV-1a hash and its hex form against fixed values.
 */
#include "Support/FNV1a.h"
#include "Support/ISO8601.h"

#include <gtest/gtest.h>

using support::ISO8601Fraction;

TEST(ISO8601Reader, FractionRequiredOrRefused) {
    const auto whole = support::parseISO8601("2026-12-17T11:30:00Z");
    ASSERT_TRUE(whole);
    EXPECT_DOUBLE_EQ(whole->unix(), 1797507000.0);
    // 13:30 at +02:00 is 11:30 UTC, so this differs from the first instant by just the fraction,
    // 0.125 s.
    const auto frac = support::parseISO8601("2026-12-17T13:30:00.125+02:00", ISO8601Fraction::required);
    ASSERT_TRUE(frac);
    EXPECT_DOUBLE_EQ(frac->seconds - whole->seconds, 0.125);
    EXPECT_FALSE(support::parseISO8601("2026-12-17T11:30:00.125Z"));
    EXPECT_FALSE(support::parseISO8601("2026-12-17T11:30:00Z", ISO8601Fraction::required));
    EXPECT_FALSE(support::parseISO8601("2026-12-17T11:30:00.Z", ISO8601Fraction::required));
    EXPECT_FALSE(support::parseISO8601("2026-12-17T11:30:00+2:00"));
    EXPECT_FALSE(support::parseISO8601("2026-12-17T11:30:00-05:00x"));
    EXPECT_EQ(support::parseISO8601("2026-12-17T06:30:00-05:00"), whole);
}

TEST(FNV1a, ReferenceVectors) {
    EXPECT_EQ(support::fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(support::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(support::fnv1a64("foobar"), 0x85944171f73967e8ull);
    EXPECT_EQ(support::lowerHex(0xaf63dc4c8601ec8cull), "af63dc4c8601ec8c");
    // No zero padding: sixteen digits appear when the top digit is nonzero, as above.
    EXPECT_EQ(support::lowerHex(0x10), "10");
}
