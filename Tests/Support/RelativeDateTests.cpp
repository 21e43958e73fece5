// Relative dates in English: the unit follows the distance, named words where English has them.
#include <gtest/gtest.h>

#include "Support/RelativeDate.h"

namespace {

TEST(RelativeDateTest, UnitFollowsTheDistanceWithNamedWords) {
    // A fixed now keeps the results independent of the clock; offsets are in seconds, negative for
    // the past.
    const support::Date now{800'000'000};
    struct Case {
        double offset;
        const char* text;
    } cases[] = {
        {0, "now"},
        {-30, "30 seconds ago"},
        {-90, "1 minute ago"},
        {-2 * 3600 - 5, "2 hours ago"},
        {-86400 - 60, "yesterday"},
        {-3 * 86400, "3 days ago"},
        {86400, "tomorrow"},
        {-8 * 86400, "last week"},
        {-20 * 86400, "2 weeks ago"},
        {-45 * 86400, "last month"},
        {-800 * 86400, "2 years ago"},
        {2 * 3600, "in 2 hours"},
    };
    // Counts are cut down, not rounded: -20 days is about 2.86 weeks and reads "2 weeks ago", -90
    // seconds is 1.5 minutes and reads "1 minute ago".
    for (const auto& c : cases)
        EXPECT_EQ(support::relativeDate(support::Date{now.seconds + c.offset}, now, "en_US"), c.text) << c.offset;
}

} // namespace
