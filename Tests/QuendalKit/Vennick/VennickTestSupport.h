#pragma once
// A transport that records what is sent and answers from a script, and a way to run a task to
// its end in virtual time.

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "QuendalKit/Vennick/ShelfClient.h"
#include "Runtime/TestRuntime.h"

namespace vennicktest {

using namespace quendalkit;

class RecordingTransport final : public ShelfTransport {
  public:
    std::vector<ShelfRequest> sent;
    std::deque<ShelfExchange> replies; // answered in order; when empty: 200 "{}"

    runtime::Task<ShelfExchange> send(ShelfRequest request) override {
        sent.push_back(std::move(request));
        if (replies.empty()) co_return ShelfResponse{200, "{}"};
        ShelfExchange next = std::move(replies.front());
        replies.pop_front();
        co_return next;
    }
    std::string host() const override { return "norvane.test"; }

    void reply(std::int64_t status, std::string body) { replies.push_back(ShelfResponse{status, std::move(body)}); }
    void fail(ShelfTransportError::Kind kind) { replies.push_back(std::unexpected(ShelfTransportError{kind, "test"})); }
};

template <class T> using Outcome = std::expected<T, std::exception_ptr>;

// Runs the task on the test runtime's main queue until it ends.
template <class T> Outcome<T> run(runtime::TestRuntime& rt, runtime::Task<T> task) {
    std::optional<Outcome<T>> out;
    runtime::spawn(rt.main(), std::move(task), [&](Outcome<T> r) { out = std::move(r); });
    rt.runUntilIdle();
    EXPECT_TRUE(out.has_value()) << "the task did not end";
    if (!out) return std::unexpected(std::make_exception_ptr(std::logic_error("unfinished")));
    return std::move(*out);
}

// The venue failure a task ended with; none when it ended otherwise.
template <class T> std::optional<ShelfFailure> failureOf(const Outcome<T>& o) {
    if (o) return std::nullopt;
    try {
        std::rethrow_exception(o.error());
    } catch (const ShelfFailure& f) {
        return f;
    } catch (...) {
        return std::nullopt;
    }
}

template <class T> bool cancelled(const Outcome<T>& o) {
    if (o) return false;
    try {
        std::rethrow_exception(o.error());
    } catch (const runtime::CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vennicktest
