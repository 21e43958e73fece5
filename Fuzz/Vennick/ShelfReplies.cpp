// Venue replies on any bytes, through the client as the app calls it: every one of the twelve
// calls gets the reply (a status chosen by the first byte, the rest as the body). A call ends in
// its record or in a venue failure with a sentence, never another error; a failed success is
// the unreadable-answer failure; any other status is exactly what the error mapping makes of it.

#include "FuzzCheck.h"

#include <optional>

#include "QuendalKit/Vennick/ShelfClient.h"
#include "Runtime/TestRuntime.h"

// The harness's own namespace keeps its using-directives to itself (the replay build
// compiles the harnesses together).
namespace fuzzshelfreplies {

using namespace quendalkit;

namespace {

struct OneReply final : ShelfTransport {
    ShelfResponse reply;
    std::string path;
    runtime::Task<ShelfExchange> send(ShelfRequest r) override {
        path = r.path;
        co_return reply;
    }
    std::string host() const override { return "norvane.test"; }
};

constexpr std::int64_t kStatuses[] = {200, 201, 204, 299, 300, 307, 400, 401, 403, 404,
                                      409, 410, 413, 418, 422, 429, 499, 500, 503, 599};

template <class T>
void call(runtime::TestRuntime& rt, const std::shared_ptr<OneReply>& transport, runtime::Task<T> task) {
    std::optional<std::expected<T, std::exception_ptr>> out;
    runtime::spawn(rt.main(), std::move(task), [&](std::expected<T, std::exception_ptr> r) { out = std::move(r); });
    rt.runUntilIdle();
    fuzz::check(out.has_value(), "every call ends");
    if (*out) {
        fuzz::check(transport->reply.status >= 200 && transport->reply.status <= 299, "only a success succeeds");
        return;
    }
    try {
        std::rethrow_exception(out->error());
    } catch (const ShelfFailure& f) {
        fuzz::check(!f.message().empty(), "a failure has a sentence");
        const std::int64_t status = transport->reply.status;
        if (status >= 200 && status <= 299) {
            fuzz::check(f == ShelfFailure::unreadable(), "an unreadable success says so, with status 200");
        } else {
            fuzz::check(f == ShelfErrors::map(status, transport->reply.data, transport->path), "the mapping decides");
        }
    } catch (...) {
        fuzz::fail("a call failed with something that is not a venue failure");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::int64_t status = kStatuses[in.byte() % std::size(kStatuses)];
    const std::string body = in.remainingText();

    runtime::TestRuntime rt;
    auto transport = std::make_shared<OneReply>();
    transport->reply = ShelfResponse{status, body};
    ShelfClient client(transport);
    ShareRequest request;
    request.title = "t";
    call(rt, transport, client.list(ShelfTab::popular, std::string("display"), std::string("q"), std::string("100")));
    call(rt, transport, client.count());
    call(rt, transport, client.item("p", "i"));
    call(rt, transport, client.take("p", "i", true, std::string("audio")));
    call(rt, transport, client.kept("t", false));
    call(rt, transport, client.flag("p", "i"));
    call(rt, transport, client.notices("p"));
    call(rt, transport, client.share("p", request));
    call(rt, transport, client.update("p", "i", std::string("n"), request));
    call(rt, transport, client.takedown("p", "i"));
    call(rt, transport, client.mine("p"));
    call(rt, transport, client.day("p"));

    // The error body and the dates alone.
    const auto parsed = ShelfErrors::readBody(body);
    if (parsed.violations)
        for (const auto& v : *parsed.violations)
            fuzz::check(!v.tampered, "a violation from the venue is never tampered");
    if (auto date = ShelfDates::parse(body)) fuzz::check(date->seconds == date->seconds, "a parsed date is a number");
    return 0;
}

} // namespace fuzzshelfreplies
