// The take session's follow-up to a take: the did-it-work report and the something-off flag.
#include <utility>

#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"

namespace vennickapp {

// Gives text only while a setup and plan exist and the session is at the preview stage. It builds
// from the same inputs as sendReport, so the preview matches what would be sent unless the gear
// changes in between. With the controller gone, it falls back to an empty gear scan and the
// built-in version.
std::optional<std::string> TakeSession::reportText() const {
    if (!setup.get() || !plan.get() || sending.get().kind != Sending::Kind::preview) return std::nullopt;
    auto c = controller_.lock();
    const quendalkit::GearScan scan = c ? c->takeHooks().scanGear() : quendalkit::GearScan{};
    const std::string version = c ? c->takeHooks().appVersion : seams::AppVersion::built().version;
    return quendalkit::TakeReport::text(version, scan, *plan.get(), switchedOn(*plan.get()), sending.get().outcome);
}

void TakeSession::sendReport() {
    if (!plan.get() || sending.get().kind != Sending::Kind::preview) return;
    auto c = controller_.lock();
    const quendalkit::GearScan scan = c ? c->takeHooks().scanGear() : quendalkit::GearScan{};
    const std::string version = c ? c->takeHooks().appVersion : seams::AppVersion::built().version;
    auto body =
        quendalkit::TakeReport::json(version, scan, *plan.get(), switchedOn(*plan.get()), sending.get().outcome);
    if (!body || !c) {
        // A report that cannot be written is never sent.
        sending.set(Sending{Sending::Kind::failed});
        return;
    }
    // Leaving preview before the job starts makes a second press return at the guard above, so one
    // preview sends one report.
    sending.set(Sending{Sending::Kind::sending});
    c->spawnJob(runReport(shared_from_this(), std::move(*body)));
}

runtime::Task<> TakeSession::runReport(std::shared_ptr<TakeSession> session, std::string body) {
    bool sent = false;
    auto c = session->controller_.lock();
    auto send = c ? c->takeHooks().sendFit : nullptr;
    // The hook is already copied into send, so the controller is not kept alive by a slow network
    // call.
    c.reset();
    if (send) {
        try {
            sent = co_await send(std::move(body));
        } catch (const runtime::CancelledError&) {
            // Cancellation passes through and leaves the stage at sending; other errors end as
            // failed.
            throw;
        } catch (...) {
            sent = false;
        }
    }
    session->sending.set(Sending{sent ? Sending::Kind::sent : Sending::Kind::failed});
}

void TakeSession::markSomethingOff() {
    const auto taken = card();
    auto c = controller_.lock();
    if (!taken || !c) return;
    flag.set(Flag{Flag::Kind::asking, {}});
    c->spawnJob(runFlag(shared_from_this(), taken->id));
}

runtime::Task<> TakeSession::runFlag(std::shared_ptr<TakeSession> session, std::string id) {
    auto c = session->controller_.lock();
    if (!c) co_return;
    std::optional<std::string> failure;
    try {
        quendalkit::PassBody<void> call = [id](quendalkit::ShelfClient client, std::string pass) {
            return client.flag(std::move(pass), id);
        };
        co_await c->withPass<void>(std::move(call));
    } catch (...) {
        failure = session->venueFailureText();
    }
    if (failure) {
        session->flag.set(Flag{Flag::Kind::failed, std::move(*failure)});
        co_return;
    }
    session->flag.set(Flag{Flag::Kind::flagged, {}});
    // Opens the report preview with the something-off outcome, which is what lets reportText and
    // sendReport get past their stage checks after a flag.
    session->sending.set(Sending{Sending::Kind::preview, quendalkit::TakeReport::Outcome::somethingOff});
}

} // namespace vennickapp
