/*
 * Exercises the feature checks and the setup state built on them, using a simulated clock so that
 * deadlines can be tested to the millisecond. TasteHarness joins a scripted probe and a counting
 * permission reader to a TasteTest; tests start a task, advance the clock and look at the slot the
 * task fills. The remaining tests call plain rules directly: which permissions block, how findings
 * are recorded and parked, when parked features resume, which permission is asked for next, and
 * how a permission flow or a check run may move.
 */
#include "QuendalKit/Onboarding/SetupCheckRun.h"
#include "QuendalKit/Onboarding/TasteTest.h"

#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using runtime::seconds;
using P = Permission;
using F = Feature;
using S = PermissionStatus;

namespace {

// Answers after a delay of its own, ignoring cancellation; counts its calls.
struct ScriptedProbe final : TasteProbing {
    std::map<Feature, double> delay; // seconds; a feature without one answers at once
    std::vector<Feature> calls;
    // The call is recorded before the wait, so calls also lists probes that never answered in
    // time.
    runtime::Task<TasteFinding> tryFeature(Feature f, TasteMode) override {
        calls.push_back(f);
        // Looks the feature up with contains and at, because operator[] would insert an entry into
        // delay for each feature asked about.
        const double d = delay.contains(f) ? delay.at(f) : 0;
        const TasteFinding answer{TasteResult::works, {}, "probe " + std::string(id(f))};
        auto start = [d, answer](std::function<void(TasteFinding)> resume) {
            // Even a delay of 0 goes through the main queue, so the answer arrives only when the
            // test runs the clock. The posted function owns copies of the answer and the resume
            // callback.
            runtime::mainQueue().postAfter(seconds(d), [resume, answer] { resume(answer); });
        };
        auto awaiter = runtime::awaitCallback<TasteFinding>(start);
        co_return co_await awaiter;
    }
};

// Wraps the fake so that tests can count permission reads. The list is mutable because status is
// const in the interface.
struct CountingChecker final : PermissionChecking {
    FakePermissionChecker fake;
    mutable std::vector<Permission> reads;
    PermissionStatus status(Permission p) const override {
        reads.push_back(p);
        return fake.status(p);
    }
};

struct TasteHarness {
    runtime::TestRuntime rt;
    std::shared_ptr<CountingChecker> checker = std::make_shared<CountingChecker>();
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
    // Declared last because it is built from checker and probe, and members are initialized in
    // declaration order. It is also destroyed first, while the runtime still exists.
    TasteTest test{checker, probe, nullptr};

    // Runs a task on the simulated main queue and returns a slot that stays empty until the task
    // succeeds. A task that ends with an exception also leaves it empty. The callback shares
    // ownership of the slot, so a late completion still has somewhere to write. Pass a handle to
    // be able to cancel.
    template <class T>
    std::shared_ptr<std::optional<T>> start(runtime::Task<T> task, runtime::TaskHandle* handle = nullptr) {
        auto out = std::make_shared<std::optional<T>>();
        auto h = runtime::spawn(rt.main(), std::move(task), [out](std::expected<T, std::exception_ptr> r) {
            if (r) *out = std::move(*r);
        });
        if (handle) *handle = h;
        return out;
    }
};

// Builds an expected finding: the result, the permissions it names, then the detail text.
TasteFinding f(TasteResult r, std::set<Permission> g, std::string d) { return {r, std::move(g), std::move(d)}; }

} // namespace

// A silent probe loses to the 8 s deadline; its late answer is dropped, and cancelling the
// caller neither shortens the wait nor loses the finding.
TEST(TasteGates, SilentProbeTimesOutAtEightSeconds) {
    TasteHarness h;
    // The probe would answer at 20 s, well after the 8 s deadline, so the deadline has to decide.
    h.probe->delay[F::clipboard] = 20;
    runtime::TaskHandle caller;
    auto result = h.start(h.test.check(F::clipboard, TasteMode::setup, TasteTest::checkDeadline), &caller);
    h.rt.advance(seconds(1));
    caller.cancel();
    // 1 s has passed already, so this brings the clock to 7.999 s. The slot must still be empty
    // although the caller was cancelled at 1 s; the next millisecond completes the 8 s.
    h.rt.advance(seconds(6.999));
    EXPECT_FALSE(*result);
    h.rt.advance(seconds(0.001));
    ASSERT_TRUE(*result);
    EXPECT_EQ(**result, f(TasteResult::needsCheck, {}, "Could not check Clipboard: it didn’t answer in time."));
    // Moves to 38 s, beyond the probe's answer at 20 s, to show that it does not overwrite the
    // finding and that no timer is left.
    h.rt.advance(seconds(30));
    EXPECT_EQ((*result)->result, TasteResult::needsCheck);
    EXPECT_EQ(h.rt.pendingCount(), 0u);

    // An answer before the deadline wins, at the moment it comes.
    h.probe->delay[F::display] = 2;
    auto quick = h.start(h.test.check(F::display, TasteMode::setup, TasteTest::checkDeadline));
    h.rt.advance(seconds(1.999));
    EXPECT_FALSE(*quick);
    h.rt.advance(seconds(0.001));
    EXPECT_EQ(**quick, f(TasteResult::works, {}, "probe display"));
    // Runs past the 8 s deadline that this check no longer needs, to show that nothing from it
    // stays queued.
    h.rt.advance(seconds(10));
    EXPECT_EQ(h.rt.pendingCount(), 0u);
}

// What tryFeature does before probing, per mode and grant state.
TEST(TasteGates, TryFeatureGuardsBeforeProbing) {
    // grants holds what the feature needs, states what the checker reports, and reads how many
    // statuses may be looked up. A permission absent from states stands for one the user has not
    // decided on.
    struct Row {
        const char* what;
        Feature feature;
        std::set<Permission> grants, skipped;
        TasteMode mode;
        std::map<Permission, PermissionStatus> states;
        TasteFinding expected;
        bool probed;
        std::size_t reads;
    };
    // The mode decides how strict the gate is. In setup an undecided microphone parks the feature,
    // while after an update only a status that definitelyBlocked accepts stops it, so the same
    // undecided microphone is probed. Skipped permissions come before any read, and only those the
    // feature needs are named: the first row skips the camera too, but its text leaves it out.
    const std::vector<Row> rows = {
        {"skipped: parked naming only the skipped, nothing read",
         F::remap,
         {P::accessibility, P::inputMonitoring},
         {P::inputMonitoring, P::camera},
         TasteMode::setup,
         {},
         f(TasteResult::parked, {P::inputMonitoring}, "Waiting for Input Monitoring. Your settings are kept."),
         false,
         0},
        {"display needs nothing",
         F::display,
         {},
         {},
         TasteMode::afterUpdate,
         {},
         f(TasteResult::works, {}, "probe display"),
         true,
         0},
        {"setup: mic not determined parks",
         F::microphone,
         {P::microphone, P::micDriver},
         {},
         TasteMode::setup,
         {{P::micDriver, S::granted}},
         f(TasteResult::parked, {P::microphone}, "Waiting for Microphone. Your settings are kept."),
         false,
         2},
        {"setup: unknown passes",
         F::microphone,
         {P::microphone, P::micDriver},
         {},
         TasteMode::setup,
         {{P::microphone, S::unknown}, {P::micDriver, S::granted}},
         f(TasteResult::works, {}, "probe microphone"),
         true,
         2},
        {"after update: denied driver is not blocking",
         F::microphone,
         {P::microphone, P::micDriver},
         {},
         TasteMode::afterUpdate,
         {{P::microphone, S::granted}, {P::micDriver, S::denied}},
         f(TasteResult::works, {}, "probe microphone"),
         true,
         2},
        {"after update: undecided input monitoring is off",
         F::remap,
         {P::accessibility, P::inputMonitoring},
         {},
         TasteMode::afterUpdate,
         {{P::accessibility, S::granted}},
         f(TasteResult::notWorking, {P::inputMonitoring},
           "Input Monitoring is off for Norvane. Your settings are kept."),
         false,
         2},
        {"after update: undecided microphone probes",
         F::microphone,
         {P::microphone},
         {},
         TasteMode::afterUpdate,
         {},
         f(TasteResult::works, {}, "probe microphone"),
         true,
         1},
    };
    for (const Row& r : rows) {
        // A new harness for each row, because the probe calls and permission reads are counted
        // from zero.
        TasteHarness h;
        h.checker->fake.table = r.states;
        auto out = h.start(h.test.tryFeature(r.feature, r.grants, r.skipped, r.mode));
        h.rt.advance(seconds(1));
        // Stops the test here if the task has not finished, since the next line dereferences the
        // optional.
        ASSERT_TRUE(*out) << r.what;
        EXPECT_EQ(**out, r.expected) << r.what;
        EXPECT_EQ(!h.probe->calls.empty(), r.probed) << r.what;
        EXPECT_EQ(h.checker->reads.size(), r.reads) << r.what;
    }
}

// The check after an update: one overall deadline, the unfinished features named.
TEST(TasteGates, AuditDeadlinePassesMidList) {
    TasteHarness h;
    h.probe->delay[F::windows] = 20; // silent: its own 8 s deadline is past the audit's 6 s
    // With the permission granted, windows gets past the gate and reaches its silent probe;
    // otherwise it would be reported at once and the deadline would not matter.
    h.checker->fake.table = {{P::accessibility, S::granted}};
    auto out = h.start(
        h.test.auditAfterUpdate({F::display, F::windows, F::audio}, {{F::windows, {P::accessibility}}}, seconds(6)));
    h.rt.advance(seconds(5.999));
    EXPECT_FALSE(*out);
    h.rt.advance(seconds(0.001));
    ASSERT_TRUE(*out);
    const UpdateAudit& a = **out;
    EXPECT_FALSE(a.finished);
    EXPECT_FALSE(a.allWork());
    EXPECT_EQ(a.findings.at(F::display), f(TasteResult::works, {}, "probe display"));
    // The audit replaces the pending windows check with its own text when 6 s are over, two
    // seconds before that check's own deadline.
    EXPECT_EQ(a.findings.at(F::windows).detail,
              "The check after the update could not finish. Windows started as before.");
    EXPECT_EQ(a.findings.at(F::audio),
              f(TasteResult::needsCheck, {}, "The check after the update could not finish. Audio started as before."));
    EXPECT_TRUE(a.park.empty());
    // Features are checked one after another in the given order. Display answered, windows was
    // still waiting, and audio was never started, though it still gets a finding.
    EXPECT_EQ(h.probe->calls, (std::vector<Feature>{F::display, F::windows}));
    h.rt.advance(seconds(30));
    EXPECT_EQ(h.probe->calls.size(), 2u); // the loop stopped at the deadline

    // A blocked grant parks its feature; with every feature checked the audit is finished.
    TasteHarness g;
    g.checker->fake.table = {{P::accessibility, S::denied}};
    auto done =
        g.start(g.test.auditAfterUpdate({F::display, F::windows}, {{F::windows, {P::accessibility}}}, seconds(6)));
    g.rt.advance(seconds(0.5));
    // finished says that each feature was checked, not that each one works: here windows is
    // blocked and parked, yet the audit is finished.
    ASSERT_TRUE(*done);
    EXPECT_TRUE((*done)->finished);
    EXPECT_EQ((*done)->park, (std::map<Feature, TasteFinding>{
                                 {F::windows, f(TasteResult::notWorking, {P::accessibility},
                                                "Accessibility is off for Norvane. Your settings are kept.")}}));

    // No features: finished at once, and everything works.
    TasteHarness e;
    auto none = e.start(e.test.auditAfterUpdate({}, {}, seconds(6)));
    e.rt.runUntilIdle();
    ASSERT_TRUE(*none);
    // An empty list leaves nothing unchecked and nothing failing, so both answers are true.
    EXPECT_EQ(**none, (UpdateAudit{{}, {}, true}));
    EXPECT_TRUE((*none)->allWork());
}

TEST(TasteRules, BlockingNamesRequirementsAffected) {
    const std::vector<std::tuple<PermissionStatus, std::set<Permission>>> blocked = {
        {S::granted, {}},
        {S::denied, {P::accessibility, P::inputMonitoring, P::camera, P::microphone, P::systemAudio, P::paste}},
        {S::notDetermined, {P::accessibility, P::inputMonitoring}},
        {S::unknown, {}},
    };
    // Tries each permission against each status, so a permission that wrongly starts to block is
    // caught as well as one that stops. The driver is in none of the expected sets, and an
    // undecided status blocks only accessibility and input monitoring.
    for (const auto& [status, expected] : blocked)
        for (Permission p : allPermissions)
            EXPECT_EQ(TasteTest::definitelyBlocked(p, status), expected.contains(p)) << id(p);

    EXPECT_EQ(TasteTest::names({P::camera, P::accessibility}), "Accessibility, Camera");
    // The names follow the order of the permissions in the set, not the alphabet and not the order
    // written here.
    EXPECT_EQ(TasteTest::names({P::micDriver, P::systemAudio}), "System Audio Recording, Norvane Mic driver");
    EXPECT_EQ(TasteTest::names({}), "");

    EXPECT_EQ(TasteTest::requirements(F::display, true, true, true), std::set<Permission>{});
    EXPECT_EQ(TasteTest::requirements(F::clipboard, true, true, false), std::set<Permission>{});
    // The flags matter only to some features. Clipboard needs paste with false, false, true and
    // nothing with true, true, false, while display needs nothing even with all three set.
    EXPECT_EQ(TasteTest::requirements(F::clipboard, false, false, true), std::set<Permission>{P::paste});
    EXPECT_EQ(TasteTest::requirements(F::remap, false, false, false),
              (std::set<Permission>{P::accessibility, P::inputMonitoring}));
    EXPECT_EQ(TasteTest::requirements(F::audio, false, true, true), std::set<Permission>{});
    EXPECT_EQ(TasteTest::requirements(F::microphone, false, true, false),
              (std::set<Permission>{P::microphone, P::micDriver}));

    const std::map<Feature, std::set<Permission>> needs{{F::windows, {P::accessibility}},
                                                        {F::remap, {P::accessibility, P::inputMonitoring}}};
    // The reverse lookup of needs: it finds each feature whose set contains the permission. A
    // feature with an empty set is affected by none.
    EXPECT_EQ(TasteTest::affected(P::accessibility, needs), (std::set<Feature>{F::windows, F::remap}));
    EXPECT_EQ(TasteTest::affected(P::accessibility, {{F::display, {}}}), std::set<Feature>{});

    // Parking takes two things: a result of notWorking or parked, and at least one named
    // permission. Without a permission there is nothing to wait for, and needsCheck is not a
    // failure.
    EXPECT_TRUE(TasteTest::parksAfterUpdate(f(TasteResult::notWorking, {P::camera}, "")));
    EXPECT_TRUE(TasteTest::parksAfterUpdate(f(TasteResult::parked, {P::camera}, "")));
    EXPECT_FALSE(TasteTest::parksAfterUpdate(f(TasteResult::notWorking, {}, "")));
    EXPECT_FALSE(TasteTest::parksAfterUpdate(f(TasteResult::needsCheck, {P::camera}, "")));
}

TEST(TasteRules, RecordAuditResumeWatchAndRenewalStart) {
    // recordDiagnostic: a blocked requirement parks whatever the finding said.
    SetupProgress p(SetupStep::taste);
    p.recordDiagnostic(f(TasteResult::works, {}, "ok"), F::windows, {P::accessibility},
                       {{P::accessibility, S::denied}});
    // The two maps can disagree. findings keeps what the check reported, while parked is derived
    // from the permission statuses.
    EXPECT_EQ(p.findings.at(F::windows), f(TasteResult::works, {}, "ok"));
    EXPECT_EQ(p.parked.at(F::windows),
              f(TasteResult::parked, {P::accessibility}, "Waiting for Accessibility. Your settings are kept."));
    p.recordDiagnostic(f(TasteResult::notWorking, {}, "no"), F::windows, {P::accessibility}, {});
    EXPECT_TRUE(p.parked.contains(F::windows)); // not working leaves it as it was
    // Only a working result with its requirement granted takes the feature out of parked.
    p.recordDiagnostic(f(TasteResult::works, {}, "ok"), F::windows, {P::accessibility},
                       {{P::accessibility, S::granted}});
    EXPECT_FALSE(p.parked.contains(F::windows));
    // A finding that is itself parked is stored with its own text, even when no requirements are
    // passed.
    p.recordDiagnostic(f(TasteResult::parked, {P::camera}, "wait"), F::display, {}, {});
    EXPECT_EQ(p.parked.at(F::display).detail, "wait");

    // applyingAudit: a clean audit opens the one-day note; an already parked feature keeps it shut.
    SetupProgress q(SetupStep::complete);
    // Leftovers from an earlier setup, set so that the result can be seen to clear them.
    q.skipped = {P::camera};
    q.resetAttempts = {{P::camera, 2}};
    q.askingAgain = P::camera;
    q.renewalStarted = true;
    const UpdateAudit clean{{{F::display, f(TasteResult::works, {}, "ok")}}, {}, true};
    const auto after = q.applyingAudit(clean, "43", support::Date{1000});
    // One day is 86400 s, so an audit at 1000 keeps the note open until 87400.
    EXPECT_EQ(after.updateOKUntil, support::Date{87400});
    EXPECT_FALSE(after.updateCheckIncomplete);
    EXPECT_EQ(after.build, "43");
    EXPECT_TRUE(after.skipped.empty() && after.resetAttempts.empty() && !after.askingAgain && !after.renewalStarted);
    q.parked[F::audio] = f(TasteResult::parked, {P::systemAudio}, "");
    EXPECT_FALSE(q.applyingAudit(clean, "43", support::Date{1000}).updateOKUntil);
    // The feature appears both in the findings and in the park map, and false marks the audit as
    // unfinished. The result must therefore hold a renewal entry and the incomplete mark at the
    // same time.
    const UpdateAudit lost{{{F::audio, f(TasteResult::notWorking, {P::systemAudio}, "off")}},
                           {{F::audio, f(TasteResult::notWorking, {P::systemAudio}, "off")}},
                           false};
    const auto parked = SetupProgress(SetupStep::complete).applyingAudit(lost, "44", support::Date{0});
    EXPECT_EQ(parked.renewal, std::set<Feature>{F::audio});
    EXPECT_TRUE(parked.updateCheckIncomplete);
    EXPECT_EQ(parked.parked.at(F::audio).detail, "off");

    // resumeRenewedFeatures: a not-working park waits for its grants to be renewed.
    SetupProgress r = parked;
    r.renewalStarted = true;
    const std::map<Feature, std::set<Permission>> needs{{F::audio, {P::systemAudio}}};
    auto granted = [](Permission) { return true; };
    // A granted status is not enough. The permission was reported as granted before too, so the
    // feature waits until it is listed in renewedGrants.
    EXPECT_TRUE(r.resumeRenewedFeatures(needs, granted).empty());
    EXPECT_TRUE(r.parked.contains(F::audio));
    r.renewedGrants = {P::systemAudio};
    // The reverse also fails: renewed, but not granted at this moment. Only the next call, with
    // both conditions met, resumes the feature.
    EXPECT_TRUE(r.resumeRenewedFeatures(needs, [](Permission) { return false; }).empty());
    EXPECT_EQ(r.resumeRenewedFeatures(needs, granted), std::set<Feature>{F::audio});
    EXPECT_FALSE(r.parked.contains(F::audio));
    EXPECT_EQ(r.findings.at(F::audio).detail, "Permissions are on. You can run an optional check from Permissions.");
    // Resuming the last waiting feature ends the renewal, so its bookkeeping is cleared.
    EXPECT_TRUE(r.renewal.empty() && !r.renewalStarted && r.renewedGrants.empty());
    SetupProgress notStarted = parked;
    EXPECT_TRUE(notStarted.resumeRenewedFeatures(needs, granted).empty());

    // LateGrantWatch and RenewalStart.
    LateGrantWatch w;
    std::vector<bool> seen;
    // Reports only a change to granted. The first granted reading is just a starting point, the
    // fourth follows denied and unknown and counts as an arrival, and the fifth repeats it. An
    // unknown in between does not hide the arrival.
    for (S s : {S::granted, S::denied, S::unknown, S::granted, S::granted}) seen.push_back(w.grantArrived(s));
    EXPECT_EQ(seen, (std::vector<bool>{false, false, false, true, false}));
    EXPECT_FALSE(RenewalStart::allowed(std::nullopt, {10}, false));
    EXPECT_TRUE(RenewalStart::allowed(std::nullopt, {10}, true));
    // Half a second after the previous start is too soon, while a full second is enough. With no
    // previous start only the last argument decides.
    EXPECT_FALSE(RenewalStart::allowed(support::Date{10}, {10.5}, true));
    EXPECT_TRUE(RenewalStart::allowed(support::Date{10}, {11}, true));
}

TEST(SetupProgressRules, AllowedStaleCurrentGrantReserveReset) {
    for (SetupStep s : allSetupSteps) {
        SetupProgress p(s);
        p.parked[F::audio] = f(TasteResult::parked, {}, "");
        // Features run only in these two steps. In the others allowed returns an empty set, and a
        // parked feature is left out in every step.
        const bool runs = s == SetupStep::orderUp || s == SetupStep::complete;
        EXPECT_EQ(p.allowed({F::audio, F::windows}), runs ? std::set<Feature>{F::windows} : std::set<Feature>{})
            << title(s);
    }
    EXPECT_EQ(title(SetupStep::complete), "Order up");
    EXPECT_EQ(title(TasteResult::notWorking), "On, not working");

    SetupProgress s(SetupStep::complete);
    s.parked[F::audio] = f(TasteResult::notWorking, {P::systemAudio}, "");
    s.parked[F::windows] = f(TasteResult::parked, {P::accessibility}, "");
    // A permission is stale when setup is complete and one of the given features is parked as
    // notWorking because of it. The checks below each remove one condition: another feature, a
    // plain park, a renewed grant, an earlier step.
    EXPECT_TRUE(s.isStale(P::systemAudio, {F::audio}));
    EXPECT_FALSE(s.isStale(P::systemAudio, {F::windows}));
    EXPECT_FALSE(s.isStale(P::accessibility, {F::windows})); // parked, not "not working"
    s.renewedGrants = {P::systemAudio};
    EXPECT_FALSE(s.isStale(P::systemAudio, {F::audio}));
    s.renewedGrants.clear();
    s.step = SetupStep::orderUp;
    EXPECT_FALSE(s.isStale(P::systemAudio, {F::audio}));

    const std::vector<Permission> order(permissionSetupOrder.begin(), permissionSetupOrder.end());
    const std::map<Feature, std::set<Permission>> req{{F::remap, {P::accessibility, P::inputMonitoring}},
                                                      {F::windows, {P::accessibility}}};
    auto none = [](Permission) { return false; };
    SetupProgress g(SetupStep::permissions);
    EXPECT_EQ(g.currentGrant(order, req, {}, none), P::accessibility);
    g.skipped = {P::inputMonitoring};
    // Skipping one permission drops the whole feature that needs it. Remap falls away, but windows
    // still needs accessibility, so that is asked for. In the next check remap is alone and
    // nothing is left to ask, although accessibility was not skipped.
    EXPECT_EQ(g.currentGrant(order, req, {}, none), P::accessibility);
    EXPECT_EQ(g.currentGrant(order, {{F::remap, {P::accessibility, P::inputMonitoring}}}, {}, none), std::nullopt);
    g.skipped.clear();
    EXPECT_EQ(g.currentGrant(order, req, {}, [](Permission p) { return p == P::accessibility; }), P::inputMonitoring);
    g.askingAgain = P::camera; // asked again even though granted and required by nothing
    EXPECT_EQ(g.currentGrant(order, req, {}, [](Permission) { return true; }), P::camera);
    // Skipping is stronger than asking again: askingAgain still names the camera, yet nothing is
    // requested.
    g.skipped = {P::camera};
    EXPECT_EQ(g.currentGrant(order, req, {}, [](Permission) { return true; }), std::nullopt);
    // A stale grant is asked for again although it reads as granted.
    SetupProgress st(SetupStep::complete);
    st.parked[F::windows] = f(TasteResult::notWorking, {P::accessibility}, "");
    EXPECT_EQ(st.currentGrant(order, req, {F::windows}, [](Permission) { return true; }), P::accessibility);

    SetupProgress r(SetupStep::complete);
    // Paste and the driver cannot be reset, and a refusal leaves no entry behind. The camera gets
    // two attempts; the third is refused and the count stays at 2.
    EXPECT_FALSE(r.reserveReset(P::paste));
    EXPECT_FALSE(r.reserveReset(P::micDriver));
    EXPECT_TRUE(r.resetAttempts.empty());
    EXPECT_TRUE(r.reserveReset(P::camera));
    EXPECT_TRUE(r.reserveReset(P::camera));
    EXPECT_FALSE(r.reserveReset(P::camera));
    EXPECT_EQ(r.resetAttempts, (std::map<Permission, int>{{P::camera, 2}}));
}

TEST(PermissionFlowMoves, OnlyForward) {
    using St = PermissionFlow::Stage;
    // Walks through the stages in order, relying on the enum being declared in that order. A flow
    // meant to be ready therefore also passes through checkAudio.
    auto reach = [](PermissionFlow& fl, St target) {
        if (target >= St::working) fl.begin();
        if (target >= St::waiting) fl.wait();
        if (target >= St::checkAudio) fl.needsAudioCheck();
        if (target >= St::ready) fl.finish();
    };
    // Each row gives a start, one call and the stage expected afterwards. Finishing works only
    // from waiting or checkAudio, and reopened moves a flow only from working to waiting. Calls
    // that do not fit leave the stage alone.
    const std::vector<std::tuple<St, const char*, St>> rows = {
        {St::prepare, "finish", St::prepare},
        {St::working, "finish", St::working},
        {St::checkAudio, "finish", St::ready},
        {St::waiting, "finish", St::ready},
        {St::working, "needsAudioCheck", St::working},
        {St::waiting, "needsAudioCheck", St::checkAudio},
        {St::working, "reopened", St::waiting},
        {St::waiting, "reopened", St::waiting},
        {St::checkAudio, "reopened", St::checkAudio},
        {St::ready, "reopened", St::ready},
        {St::prepare, "wait", St::prepare},
        {St::ready, "begin", St::ready},
    };
    for (const auto& [from, op, to] : rows) {
        PermissionFlow fl(P::systemAudio, false, true);
        reach(fl, from);
        // Confirms that reach got there, so that a wrong start is not mistaken for a wrong move.
        ASSERT_EQ(fl.stage(), from);
        // A std::string makes the comparisons below compare text; on const char* they would
        // compare addresses.
        const std::string name = op;
        if (name == "finish") fl.finish();
        else if (name == "needsAudioCheck") fl.needsAudioCheck();
        else if (name == "reopened") fl.reopened();
        else if (name == "wait") fl.wait();
        else if (name == "begin") fl.begin();
        EXPECT_EQ(fl.stage(), to) << op << " from " << support::rawValue(from);
    }
    PermissionFlow fl(P::camera, true, false);
    EXPECT_TRUE(fl.begin());
    // The return value tells whether the call moved the flow, so a second begin reports false and
    // the stage stays at working.
    EXPECT_FALSE(fl.begin());
    EXPECT_EQ(fl.stage(), St::working);
    PermissionFlow other(P::camera, true, false);
    other.begin();
    EXPECT_EQ(fl, other);
    // The return page takes part in equality, so two flows at the same stage can still differ.
    other.returnPage = "features";
    EXPECT_NE(fl, other);
}

TEST(SetupCheckRunToken, OneRunAtATime) {
    SetupCheckRun run;
    auto first = run.begin();
    ASSERT_TRUE(first);
    // While a run is active, begin returns an empty optional and leaves the active token as it
    // was.
    EXPECT_FALSE(run.begin());
    EXPECT_EQ(run.active(), first);
    // Cancelling frees the slot without needing the token, so a new run can begin at once.
    run.cancel();
    auto second = run.begin();
    ASSERT_TRUE(second);
    EXPECT_FALSE(run.finish(*first)); // the cancelled run cannot end the newer one
    EXPECT_EQ(run.active(), second);
    EXPECT_TRUE(run.finish(*second));
    EXPECT_FALSE(run.active());
    // A token ends its run once; using it again changes nothing and returns false.
    EXPECT_FALSE(run.finish(*second));
}
