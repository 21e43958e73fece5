/*
 * Builds failures through the static factories and turns an unsuccessful reply into one of them.
 * map reads the body once through readBody, then chooses a case by status first and by the body's
 * error code second. The sentence shown is the venue's own when it sent a non-empty one, otherwise
 * a fallback from words. The factories all end in make, so a field that a case does not use keeps
 * its default, and operator== can compare every field whatever the case.
 */
#include "QuendalKit/Vennick/ShelfFailure.h"

#include "Support/Coding.h"

namespace quendalkit {

namespace {
// Read in both directions, by keptRefusal and rawValue, so a new refusal needs a row here to be
// understood and written. The text is compared exactly, case included.
constexpr std::pair<KeptRefusal, std::string_view> kRefusals[] = {
    {KeptRefusal::tooEarly, "too_early"},
    {KeptRefusal::tooLate, "too_late"},
    {KeptRefusal::alreadyAnswered, "already_answered"},
    {KeptRefusal::notCounted, "not_counted"},
};
} // namespace

// An unlisted word gives none here; map is what turns that into tooLate.
std::optional<KeptRefusal> keptRefusal(std::string_view raw) {
    for (const auto& [r, s] : kRefusals)
        if (s == raw) return r;
    return std::nullopt;
}

std::string_view rawValue(KeptRefusal r) {
    for (const auto& [k, s] : kRefusals)
        if (k == r) return s;
    return {};
}

// Status, code, refusal and violations stay at their defaults. A notFound built from a 404
// therefore reports status() 0, not 404; only failures built by other carry the number.
ShelfFailure ShelfFailure::make(Case c, std::string message) {
    ShelfFailure f;
    f.case_ = c;
    f.message_ = std::move(message);
    return f;
}

ShelfFailure ShelfFailure::refused(std::string message, std::vector<SharedSetupViolation> violations) {
    ShelfFailure f = make(Case::refused, std::move(message));
    f.violations_ = std::move(violations);
    return f;
}

ShelfFailure ShelfFailure::keptRefused(KeptRefusal refusal, std::string message) {
    ShelfFailure f = make(Case::keptRefused, std::move(message));
    f.refusal_ = refusal;
    return f;
}

ShelfFailure ShelfFailure::other(std::int64_t status, std::optional<std::string> code, std::string message) {
    ShelfFailure f = make(Case::other, std::move(message));
    f.status_ = status;
    f.code_ = std::move(code);
    return f;
}

ShelfFailure ShelfFailure::offline(std::string host) {
    return make(Case::offline, "Could not reach " + host + ". Check your internet connection and try again.");
}

// Shares Case::other with unmapped statuses, so kind() alone does not tell the two apart; the
// status of 200 does.
ShelfFailure ShelfFailure::unreadable() { return other(200, std::nullopt, ShelfErrors::words::unreadable); }

// passExpired is neither in this group nor in dropsThePass, so a caller has to handle it by its
// kind.
bool ShelfFailure::isTemporary() const {
    return case_ == Case::rateLimited || case_ == Case::unavailable || case_ == Case::offline;
}

bool ShelfFailure::dropsThePass() const { return case_ == Case::invalidPass || case_ == Case::revoked; }

bool ShelfFailure::operator==(const ShelfFailure& o) const {
    return case_ == o.case_ && message_ == o.message_ && violations_ == o.violations_ && refusal_ == o.refusal_ &&
           status_ == o.status_ && code_ == o.code_;
}

namespace ShelfErrors {

Body readBody(std::string_view bytes) {
    auto tree = support::parseJSON(bytes);
    if (!tree || !tree->object()) return {};
    const auto& o = *tree->object();
    Body body;
    auto error = support::decodeOptionalMember<std::string>(o, "error");
    auto message = support::decodeOptionalMember<std::string>(o, "message");
    auto violations = support::decodeOptionalMember<std::vector<SharedSetupViolation>>(o, "violations");
    // The outer optional is empty when a key has the wrong type, the inner one when the key is
    // missing or null. One bad key discards the whole body: {"error":"revoked","message":5} yields
    // no code, so a 403 carrying it maps to other instead of revoked.
    if (!error || !message || !violations) return {};
    body.error = std::move(*error);
    body.message = std::move(*message);
    body.violations = std::move(*violations);
    return body;
}

ShelfFailure map(std::int64_t status, std::string_view bytes, std::string_view path) {
    using C = ShelfFailure::Case;
    const Body body = readBody(bytes);
    const std::optional<std::string>& code = body.error;
    // An empty message counts as none, so the person is never shown a blank sentence.
    auto text = [&](const char* fallback) {
        return body.message && !body.message->empty() ? *body.message : std::string(fallback);
    };
    auto is = [&](std::string_view c) { return code && *code == c; };
    auto other = [&] { return ShelfFailure::other(status, code, text(words::notNow)); };

    switch (status) {
    case 400:
        if (is("invalid_pass")) return ShelfFailure::make(C::invalidPass, text(words::invalidPass));
        return ShelfFailure::make(C::badRequest, text(words::badRequest));
    case 401: return ShelfFailure::make(C::passExpired, text(words::passExpired));
    case 403:
        // A revoked pass falls back on the same sentence as an invalid one, but keeps its own
        // case.
        if (is("revoked")) return ShelfFailure::make(C::revoked, text(words::invalidPass));
        if (is("needs_take")) return ShelfFailure::make(C::needsTake, text(words::needsTake));
        if (is("sharing_closed")) return ShelfFailure::make(C::sharingClosed, text(words::sharingClosed));
        return other();
    case 404:
        if (is("unknown_take")) return ShelfFailure::make(C::unknownTake, text(words::unknownTake));
        return ShelfFailure::make(C::notFound, text(words::notFound));
    case 409:
        // Must come before the keep branch, which dereferences code.
        if (!code) return other();
        // Tested before the path, so this code wins on any call.
        if (is("handle_taken")) return ShelfFailure::make(C::handleTaken, text(words::handleTaken));
        // A code missing from kRefusals becomes tooLate, for which retryLater is false, so an
        // unknown refusal does not invite another attempt. The match is on the very end of the
        // path: anything after "kept" sends the reply to other.
        if (path.ends_with("kept"))
            return ShelfFailure::keptRefused(keptRefusal(*code).value_or(KeptRefusal::tooLate),
                                             text(words::keptRefused));
        return other();
    case 410: return ShelfFailure::make(C::gone, text(words::gone));
    case 413: return ShelfFailure::make(C::tooBig, text(words::tooBig));
    case 422:
        // A refusal without violations still maps to refused, with an empty list.
        if (is("refused"))
            return ShelfFailure::refused(text(words::refused),
                                         body.violations.value_or(std::vector<SharedSetupViolation>{}));
        return other();
    case 429: return ShelfFailure::make(C::rateLimited, text(words::rateLimited));
    default:
        // 503 becomes unavailable, which isTemporary accepts, while an unlisted status such as 418
        // becomes other and keeps its number and code.
        if (status >= 500) return ShelfFailure::make(C::unavailable, text(words::unavailable));
        return other();
    }
}

} // namespace ShelfErrors

} // namespace quendalkit
