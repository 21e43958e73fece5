#pragma once
// Everything that can go wrong in a venue call, as one typed failure carrying the sentence the
// person is shown, and the mapping from an unsuccessful reply (status, error body, path) to it.
// A failure is thrown from the client's tasks; a cancelled call throws runtime::CancelledError.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/SharedSetup/SharedSetupReport.h"

namespace quendalkit {

// Why the venue refused a keep answer.
enum class KeptRefusal { tooEarly, tooLate, alreadyAnswered, notCounted };
std::optional<KeptRefusal> keptRefusal(std::string_view rawValue);
std::string_view rawValue(KeptRefusal r);
// Only an answer sent too early may be sent again later.
inline bool retryLater(KeptRefusal r) { return r == KeptRefusal::tooEarly; }

class ShelfFailure : public std::exception {
  public:
    enum class Case {
        badRequest,
        invalidPass,
        passExpired,
        revoked,
        rateLimited,
        unavailable,
        needsTake,
        notFound,
        gone,
        handleTaken,
        refused,
        sharingClosed,
        tooBig,
        keptRefused,
        unknownTake,
        other,
        offline,
    };

    // A case whose payload is its message alone.
    static ShelfFailure make(Case c, std::string message);
    static ShelfFailure refused(std::string message, std::vector<SharedSetupViolation> violations);
    static ShelfFailure keptRefused(KeptRefusal refusal, std::string message);
    static ShelfFailure other(std::int64_t status, std::optional<std::string> code, std::string message);
    // No HTTP reply; `host` is the service's host, named in the message.
    static ShelfFailure offline(std::string host);
    // A successful reply that could not be read (always status 200, whatever came).
    static ShelfFailure unreadable();

    Case kind() const { return case_; }
    const std::string& message() const { return message_; }
    const std::vector<SharedSetupViolation>& violations() const { return violations_; }
    std::optional<KeptRefusal> refusal() const { return refusal_; }
    std::int64_t status() const { return status_; }
    const std::optional<std::string>& code() const { return code_; }

    // The same call may succeed later without any change.
    bool isTemporary() const;
    // The credential will not be accepted again and must be discarded.
    bool dropsThePass() const;

    const char* what() const noexcept override { return message_.c_str(); }
    // Same case and payload (the host of an offline failure is part of its message).
    bool operator==(const ShelfFailure& o) const;

  private:
    Case case_ = Case::other;
    std::string message_;
    std::vector<SharedSetupViolation> violations_;
    std::optional<KeptRefusal> refusal_;
    std::int64_t status_ = 0;
    std::optional<std::string> code_;
};

namespace ShelfErrors {

// The sentences a failure falls back on when the venue sends none.
namespace words {
inline constexpr const char* invalidPass =
    "This Mac’s pass for the shelf is no longer accepted. Norvane will get a new one.";
inline constexpr const char* passExpired = "This Mac’s pass for the shelf needs renewing. Try again in a moment.";
inline constexpr const char* sharingClosed =
    "Sharing setups is closed for you. Taking setups and the rest of Norvane keep working.";
inline constexpr const char* badRequest = "This could not be sent. Update Norvane and try again.";
inline constexpr const char* notNow = "The shelf could not do that just now. Try again later.";
inline constexpr const char* needsTake = "Take this shared setup first.";
inline constexpr const char* unknownTake = "That take is not known.";
inline constexpr const char* notFound = "That shared setup is not there any more.";
inline constexpr const char* handleTaken = "Someone already has that handle. Pick another.";
inline constexpr const char* keptRefused = "That answer was not needed.";
inline constexpr const char* gone = "That shared setup was taken down. Share it again as a new one.";
inline constexpr const char* tooBig = "That is too big to send.";
inline constexpr const char* refused = "This setup was not shared. Fix the lines below and try again.";
inline constexpr const char* rateLimited = "Too many tries. Wait a while and try again.";
inline constexpr const char* unavailable = "Something went wrong on our side. Try again in a little while.";
inline constexpr const char* unreadable = "The shelf answered in a way this version of Norvane does not understand.";
inline constexpr const char* notSent = "This could not be sent.";
} // namespace words

// The venue's JSON error body; every key optional.
struct Body {
    std::optional<std::string> error;
    std::optional<std::string> message;
    std::optional<std::vector<SharedSetupViolation>> violations;
};
// The body read from bytes; empty (no keys) when it cannot be read in full.
Body readBody(std::string_view bytes);

// The failure an unsuccessful reply stands for. Only the ending of `path` matters.
ShelfFailure map(std::int64_t status, std::string_view body, std::string_view path);

} // namespace ShelfErrors

} // namespace quendalkit
