#pragma once
// The venue credential ("pass") and the wrapper every call that carries it goes through.
// withPass fetches the current pass, runs the call with it, renews an expired pass once and
// repeats the call once, and has the source forget a pass the venue will not take again. It
// keeps no state of its own.

#include <functional>
#include <optional>
#include <string>

#include "QuendalKit/Vennick/ShelfClient.h"
#include "Runtime/Task.h"

namespace quendalkit {

class PassSource {
  public:
    virtual ~PassSource() = default;
    // The pass to send now; none when there is none.
    virtual runtime::Task<std::optional<std::string>> current() = 0;
    // Gets a fresh pass now; the outcome shows in the next current().
    virtual runtime::Task<> renew() = 0;
    // The venue will not take the current pass again: discard it. `message` is the failure's.
    virtual void forget(const std::string& message) = 0;
};

namespace PassWords {
inline constexpr const char* none = "This Mac has no pass for the shelf yet. Check your connection and try again.";
inline constexpr const char* noneAfterRenewal = "This Mac could not get a new pass for the shelf. Try again later.";
} // namespace PassWords

template <class T> using PassBody = std::function<runtime::Task<T>(ShelfClient client, std::string pass)>;

// Runs `body` with the current pass; see above. Throws ShelfFailure or runtime::CancelledError.
template <class T> runtime::Task<T> withPass(PassSource& source, ShelfClient client, PassBody<T> body) {
    std::optional<std::string> pass = co_await source.current();
    if (!pass) throw ShelfFailure::make(ShelfFailure::Case::invalidPass, PassWords::none);
    std::optional<ShelfFailure> failure;
    try {
        co_return co_await body(client, *pass);
    } catch (const ShelfFailure& f) {
        failure = f;
    }
    if (failure->kind() == ShelfFailure::Case::passExpired) {
        if (co_await runtime::isCancelled()) throw runtime::CancelledError{};
        co_await source.renew();
        std::optional<std::string> fresh = co_await source.current();
        if (!fresh) throw ShelfFailure::make(ShelfFailure::Case::invalidPass, PassWords::noneAfterRenewal);
        // The second attempt's outcome is final, whatever it is.
        co_return co_await body(client, *fresh);
    }
    if (failure->dropsThePass()) source.forget(failure->message());
    throw *failure;
}

} // namespace quendalkit
