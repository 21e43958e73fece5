/*
 * Checks how a reply's status, body and path become one shelf failure with a case, a message and
 * sometimes a code or a refusal. A large table feeds the mapping and compares each result; smaller
 * tests cover the violations a refusal carries and which failures are temporary or cost the user
 * the pass. The status picks the group, the error code refines it, and for some conflicts the path
 * decides. A message in a readable body replaces the built-in sentence, so the expected wording is
 * either the venue's own or a shared constant.
 */
#include <gtest/gtest.h>

#include "QuendalKit/Vennick/ShelfFailure.h"

using namespace quendalkit;
using C = ShelfFailure::Case;
namespace words = ShelfErrors::words;

namespace {

// The last two members have defaults, so a row names them only when it expects a code or a
// refusal. A row with a refusal must write std::nullopt for the code first, since the values are
// matched by position.
struct Row {
    int status;
    const char* body; // the reply body
    const char* path;
    C expected;
    std::string message;
    std::optional<std::string> code = std::nullopt; // for `other`
    std::optional<KeptRefusal> refusal = std::nullopt;
};

TEST(ShelfErrorsTest, MapsEveryStatusCodeAndPathAsTheTableSays) {
    // A 401 means an expired pass whatever the body says, while 403 needs an exact code: "Revoked"
    // with a capital ends as other. On the kept path a 409 with an unknown code counts as too
    // late, but with no code it is other, and handle_taken keeps its meaning there. The same
    // too_early on the take path is no refusal. A violation without its limit makes the body
    // unreadable, so that row loses even its code, and an empty message gives way to the built-in
    // one.
    const std::vector<Row> rows = {
        {400, R"({"error":"invalid_pass"})", "api/shelf/mine", C::invalidPass, words::invalidPass},
        {400, R"({"error":"bad_json"})", "api/shelf/mine", C::badRequest, words::badRequest},
        {400, "", "api/shelf/mine", C::badRequest, words::badRequest},
        {401, R"({"error":"anything"})", "api/shelf/day", C::passExpired, words::passExpired},
        {401, "not json", "api/shelf/day", C::passExpired, words::passExpired},
        {403, R"({"error":"revoked"})", "api/shelf/day", C::revoked, words::invalidPass},
        {403, R"({"error":"Revoked"})", "api/shelf/day", C::other, words::notNow, "Revoked"},
        {403, R"({"error":"needs_take"})", "api/shelf/flag", C::needsTake, words::needsTake},
        {403, R"({"error":"sharing_closed"})", "api/shelf/share", C::sharingClosed, words::sharingClosed},
        {403, "", "api/shelf/share", C::other, words::notNow},
        {404, R"({"error":"unknown_take"})", "api/shelf/kept", C::unknownTake, words::unknownTake},
        {404, "", "api/shelf/item", C::notFound, words::notFound},
        {409, "", "api/shelf/kept", C::other, words::notNow},
        {409, R"({"error":"handle_taken"})", "api/shelf/kept", C::handleTaken, words::handleTaken},
        {409, R"({"error":"handle_taken"})", "api/shelf/share", C::handleTaken, words::handleTaken},
        {409, R"({"error":"too_early"})", "api/shelf/kept", C::keptRefused, words::keptRefused, std::nullopt,
         KeptRefusal::tooEarly},
        {409, R"({"error":"already_answered"})", "api/shelf/kept", C::keptRefused, words::keptRefused, std::nullopt,
         KeptRefusal::alreadyAnswered},
        {409, R"({"error":"not_counted"})", "api/shelf/kept", C::keptRefused, words::keptRefused, std::nullopt,
         KeptRefusal::notCounted},
        {409, R"({"error":"too_late"})", "api/shelf/kept", C::keptRefused, words::keptRefused, std::nullopt,
         KeptRefusal::tooLate},
        {409, R"({"error":"whatever"})", "api/shelf/kept", C::keptRefused, words::keptRefused, std::nullopt,
         KeptRefusal::tooLate},
        {409, R"({"error":"too_early"})", "api/shelf/take", C::other, words::notNow, "too_early"},
        {410, "", "api/shelf/update", C::gone, words::gone},
        {413, R"({"error":"x"})", "api/shelf/share", C::tooBig, words::tooBig},
        {422, R"({"error":"refused","message":"","violations":[]})", "api/shelf/share", C::refused, words::refused},
        {422, R"({"error":"refused"})", "api/shelf/share", C::refused, words::refused},
        {422, R"({"error":"refused","violations":[{"line":"title","message":"Too long"}]})", "api/shelf/share",
         C::other, words::notNow},
        {422, R"({"error":"nope"})", "api/shelf/share", C::other, words::notNow, "nope"},
        {429, "", "api/shelf", C::rateLimited, words::rateLimited},
        {500, "", "api/shelf", C::unavailable, words::unavailable},
        {502, "", "api/shelf", C::unavailable, words::unavailable},
        {503, R"({"error":"maintenance"})", "api/shelf", C::unavailable, words::unavailable},
        {418, "", "api/shelf", C::other, words::notNow},
        {499, "", "api/shelf", C::other, words::notNow},
        {302, "", "api/shelf", C::other, words::notNow},
        // The venue's own sentence wins wherever it reaches.
        {422, R"({"error":"refused","message":"Your title is rude."})", "api/shelf/share", C::refused,
         "Your title is rude."},
        {409, R"({"error":"too_early","message":"Wait a week."})", "api/shelf/kept", C::keptRefused, "Wait a week.",
         std::nullopt, KeptRefusal::tooEarly},
        {403, R"({"error":"revoked","message":"Gone for good."})", "api/shelf/day", C::revoked, "Gone for good."},
        {500, R"({"message":"We are mending the shelf."})", "api/shelf", C::unavailable, "We are mending the shelf."},
        // A key of the wrong type makes the whole body unreadable.
        {400, R"({"error":"invalid_pass","message":5})", "api/shelf/mine", C::badRequest, words::badRequest},
    };
    for (const auto& r : rows) {
        // Names the row in each failure message, as all rows share the same expectations.
        SCOPED_TRACE(std::to_string(r.status) + " " + r.body + " " + r.path);
        const ShelfFailure f = ShelfErrors::map(r.status, r.body, r.path);
        EXPECT_EQ(f.kind(), r.expected);
        EXPECT_EQ(f.message(), r.message);
        // Status and code are compared only for other; rows with a different case leave the code
        // unset, and nothing is checked about it there.
        if (r.expected == C::other) {
            EXPECT_EQ(f.status(), r.status);
            EXPECT_EQ(f.code(), r.code);
        }
        // Compared for every row, so a failure that is not a kept refusal must also carry no
        // refusal.
        EXPECT_EQ(f.refusal(), r.refusal);
    }
}

TEST(ShelfErrorsTest, RefusedCarriesTheVenuesViolationsUntampered) {
    const ShelfFailure f = ShelfErrors::map(
        422,
        R"({"error":"refused","violations":[{"line":"gear[0].model","limit":"private","message":"It names a person."}]})",
        "api/shelf/share");
    // The two assertions stop the test before it indexes a list that may be empty.
    ASSERT_EQ(f.kind(), C::refused);
    ASSERT_EQ(f.violations().size(), 1u);
    // The first three values come through word for word. The reply has no key for the fourth,
    // which is expected to be false.
    EXPECT_EQ(f.violations()[0], (SharedSetupViolation{"gear[0].model", "private", "It names a person.", false}));
}

TEST(ShelfErrorsTest, TemporaryAndPassDroppingCases) {
    // These cases can be made from a case and a message alone. Offline, other and kept refusals
    // carry more and are built by their own functions below.
    for (C c : {C::badRequest, C::invalidPass, C::passExpired, C::revoked, C::rateLimited, C::unavailable, C::needsTake,
                C::notFound, C::gone, C::handleTaken, C::sharingClosed, C::tooBig, C::unknownTake}) {
        const ShelfFailure f = ShelfFailure::make(c, "x");
        EXPECT_EQ(f.isTemporary(), c == C::rateLimited || c == C::unavailable) << static_cast<int>(c);
        // An expired pass is not dropped, although it too concerns the pass; only an invalid or
        // revoked one is.
        EXPECT_EQ(f.dropsThePass(), c == C::invalidPass || c == C::revoked) << static_cast<int>(c);
    }
    EXPECT_TRUE(ShelfFailure::offline("norvane.test").isTemporary());
    EXPECT_EQ(ShelfFailure::offline("norvane.test").message(),
              "Could not reach norvane.test. Check your internet connection and try again.");
    // Being temporary follows the case, not the number: a 500 that went through the mapping is
    // unavailable and temporary, while this one, built directly as other, is not.
    EXPECT_FALSE(ShelfFailure::other(500, std::nullopt, "x").isTemporary());
    EXPECT_FALSE(ShelfFailure::keptRefused(KeptRefusal::tooEarly, "x").dropsThePass());
    // Too early is the one refusal that time can cure, so it alone asks for another try.
    EXPECT_TRUE(retryLater(KeptRefusal::tooEarly));
    EXPECT_FALSE(retryLater(KeptRefusal::tooLate));
    EXPECT_FALSE(retryLater(KeptRefusal::alreadyAnswered));
    EXPECT_FALSE(retryLater(KeptRefusal::notCounted));
    // Refusal codes match exactly, capitals included. The fallback to too late belongs to the
    // mapping, not to this lookup.
    EXPECT_EQ(keptRefusal("Too_Early"), std::nullopt);
    // An unreadable success is not a case of its own but other with status 200 and no code, so
    // callers can tell it apart only by those values.
    EXPECT_EQ(ShelfFailure::unreadable(), ShelfFailure::other(200, std::nullopt, words::unreadable));
    // The message takes part in equality, so two failures of the same case with different wording
    // are not equal.
    EXPECT_NE(ShelfFailure::make(C::gone, "a"), ShelfFailure::make(C::gone, "b"));
}

} // namespace
