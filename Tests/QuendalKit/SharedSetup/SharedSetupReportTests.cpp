// The check report: the questions callers ask of it, and the JSON form of a violation.

#include "QuendalKit/SharedSetup/SharedSetupReport.h"

#include "SetupTrees.h"

#include <gtest/gtest.h>

using namespace quendalkit;

namespace {
// Reports are built by hand and asked four questions, and single violations are compared, shown
// and passed through JSON. The helper fixes the line to "title", so a case names just the limit,
// the tampered flag and, where it matters, the message. The table covers whole reports; the two
// tests after it look at one violation at a time.
SharedSetupViolation v(std::string limit, bool tampered, std::string message = "Seen.") {
    return SharedSetupViolation{"title", std::move(limit), std::move(message), tampered};
}
} // namespace

TEST(SharedSetupReport, Questions) {
    struct Case {
        std::string_view name;
        SharedSetupReport report;
        bool ok, ordinary, tampered;
        std::vector<std::string> limits;
    };
    // The first inner list holds violations, the second notes. A note alone keeps ok() true but
    // makes ordinary() false. One tampered violation among others is enough for tampered().
    const Case cases[] = {
        {"empty", {}, true, true, false, {}},
        {"one unusual note", {{}, {"It changes monitor settings."}}, true, false, false, {}},
        {"untampered shape", {{v("shape", false), v("size", false)}, {}}, false, false, false, {"shape", "size"}},
        {"one tampered",
         {{v("text-length", false), v("range", true)}, {}},
         false,
         false,
         true,
         {"range", "text-length"}},
        {"limits once each, sorted",
         {{v("size", false), v("shape", true), v("shape", true, "Other.")}, {}},
         false,
         false,
         true,
         {"shape", "size"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.report.ok(), c.ok) << c.name;
        EXPECT_EQ(c.report.ordinary(), c.ordinary) << c.name;
        EXPECT_EQ(c.report.tampered(), c.tampered) << c.name;
        EXPECT_EQ(c.report.limits(), c.limits) << c.name;
    }
}

TEST(SharedSetupReport, ViolationEqualityAndReviewMessage) {
    EXPECT_NE(v("range", true), v("range", false)); // tampered counts
    EXPECT_EQ(v("range", true), v("range", true));
    // A tampered violation shows a fixed sentence in place of its own message.
    EXPECT_EQ(v("shape", true, "The title must be text.").reviewMessage(),
              "Norvane couldn’t read some of these settings.");
    EXPECT_EQ(v("text-length", false, "The title must be 1 to 60 characters (it has 61).").reviewMessage(),
              "The title must be 1 to 60 characters (it has 61).");
}

TEST(SharedSetupReport, ViolationJSONHasNoTamperedKey) {
    auto decoded = support::json::decode<SharedSetupViolation>(
        tree(R"({"line": "title", "limit": "text-length", "message": "Too long \u2026"})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (SharedSetupViolation{"title", "text-length", "Too long …", false}));
    // Encoded with tampered true, yet the key is not written: the flag does not survive JSON, and
    // reading gives false, as above.
    EXPECT_EQ(support::json::encoded(support::encode(SharedSetupViolation{"a/b", "range", "M", true}), false),
              R"({"limit":"range","line":"a/b","message":"M"})");
    // The message is required.
    EXPECT_FALSE(support::json::decode<SharedSetupViolation>(tree(R"({"line": "title", "limit": "shape"})")));
}
