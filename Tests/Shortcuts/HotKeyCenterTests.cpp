/*
 * Drives HotKeyCenter against a simulated registrar and checks the tokens it gives, the results it
 * reports, and when and on which thread handlers run. A press goes into the simulated registrar
 * and leaves work queued on the main queue, so a handler's effect shows after the runtime has been
 * run until idle. Most tests therefore register, press, drain the runtime and then read counters
 * that the handlers captured by reference. The fixture shares one registrar and one center, while
 * the tests that need a real main loop, a chosen first token or several registrars build their
 * own.
 */
#include "Shortcuts/HotKeyCenter.h"

#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>

using shortcuts::HotKeyCenter;
using shortcuts::Shortcut;
using Registration = HotKeyCenter::Registration;
namespace ev = platform::events;

namespace {

// The three combinations differ in key code and in modifiers, so a press of one cannot match
// another. With the US layout they show as F1, the left arrow and V.
const Shortcut kCmdF1(122, Shortcut::cmd);
const Shortcut kCtrlOptLeft(123, Shortcut::ctrl | Shortcut::opt);
const Shortcut kCmdShiftV(9, Shortcut::cmd | Shortcut::shift);

// Members are built in this order and destroyed in reverse, so the runtime outlives the center,
// and the registrar exists before the center takes it.
struct HotKeyCenterTest : ::testing::Test {
    runtime::TestRuntime rt;
    std::shared_ptr<ev::SimulatedHotKeys> keys = ev::SimulatedHotKeys::make();
    HotKeyCenter center{keys};

    // Drops the outcome of the press. Tests that need to tell a delivered press from one that is
    // no hot key call keys->press themselves.
    void press(const Shortcut& s) { keys->press(s.keyCode, s.modifiers); }
};

} // namespace

TEST_F(HotKeyCenterTest, TokensCountFromOneAndAFailedRegistrationConsumesItsNumber) {
    auto first = center.registerHotKey(kCmdF1, [] {});
    EXPECT_EQ(first.token, 1u);
    EXPECT_EQ(first.result, Registration::ok());

    // The failure is armed for one registration. That attempt uses up token 2 although it returns
    // none, so the same combination then succeeds with token 3.
    keys->failNextRegistration(-9868);
    auto refused = center.registerHotKey(kCtrlOptLeft, [] {});
    EXPECT_FALSE(refused.token);
    EXPECT_EQ(refused.result, Registration::failed(-9868));
    // A different status must compare unequal, which shows that the status takes part in the
    // comparison and not just the fact of failing.
    EXPECT_NE(refused.result, Registration::failed(-50));

    auto third = center.registerHotKey(kCtrlOptLeft, [] {});
    EXPECT_EQ(third.token, 3u);

    // Each registration carries the signature and its token.
    ASSERT_EQ(keys->registered().size(), 2u);
    // The four characters pack into one number, first character highest: Q is 0x51, N 0x4E, D 0x44
    // and L 0x4C, giving the 0x514E444C used on the next line.
    EXPECT_EQ(keys->registered()[0].id, (ev::EventHotKeyID{ev::fourCharCode("QNDL"), 1}));
    EXPECT_EQ(keys->registered()[1].id, (ev::EventHotKeyID{0x514E444C, 3}));
    EXPECT_EQ(keys->registered()[1].modifiers, Shortcut::ctrl | Shortcut::opt);
    // One handler for presses, installed at the first registration only.
    EXPECT_EQ(keys->handlerCount(), 1u);
}

TEST_F(HotKeyCenterTest, ACombinationAlreadyTakenIsInUseAndTheFirstStaysInForce) {
    int firstRuns = 0, secondRuns = 0;
    auto first = center.registerHotKey(kCmdF1, [&] { ++firstRuns; });
    auto second = center.registerHotKey(kCmdF1, [&] { ++secondRuns; });
    EXPECT_EQ(first.token, 1u);
    EXPECT_FALSE(second.token);
    EXPECT_EQ(second.result, Registration::inUse());

    // A clash with another application is reported just like a clash within the center.
    keys->occupyByOtherApp(kCmdShiftV.keyCode, kCmdShiftV.modifiers);
    auto taken = center.registerHotKey(kCmdShiftV, [] {});
    EXPECT_EQ(taken.result, Registration::inUse());
    EXPECT_EQ(taken.token, std::nullopt);

    press(kCmdF1);
    rt.runUntilIdle();
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 0);

    // The next token still counts the refused ones.
    EXPECT_EQ(center.registerHotKey(kCtrlOptLeft, [] {}).token, 4u);
}

TEST_F(HotKeyCenterTest, APressRunsTheHandlerLaterOnTheMainQueue) {
    std::vector<std::string> runs;
    center.registerHotKey(kCmdF1, [&] {
        EXPECT_TRUE(runtime::mainQueue().isCurrent());
        runs.push_back("F1");
    });
    center.registerHotKey(kCtrlOptLeft, [&] { runs.push_back("left"); });

    // The presses come in the reverse order of the registrations, so the expected list shows that
    // handlers run in the order of the presses.
    EXPECT_EQ(keys->press(kCtrlOptLeft.keyCode, kCtrlOptLeft.modifiers), ev::SimulatedHotKeys::Press::delivered);
    press(kCmdF1);
    EXPECT_TRUE(runs.empty()); // never from inside the press
    rt.runUntilIdle();
    EXPECT_EQ(runs, (std::vector<std::string>{"left", "F1"}));

    // Releases, other modifiers and unreadable events run nothing.
    keys->release(kCmdF1.keyCode, kCmdF1.modifiers);
    // F1 is registered with command alone. With shift added it is another combination, which the
    // registrar does not recognise.
    EXPECT_EQ(keys->press(kCmdF1.keyCode, Shortcut::cmd | Shortcut::shift), ev::SimulatedHotKeys::Press::notHotKey);
    // Spoils one press. The one after the drain is delivered again, taking the count from 2 to 3.
    keys->corruptNextPress();
    press(kCmdF1);
    rt.runUntilIdle();
    EXPECT_EQ(runs.size(), 2u);

    press(kCmdF1);
    rt.runUntilIdle();
    EXPECT_EQ(runs.size(), 3u);
}

TEST_F(HotKeyCenterTest, UnregisteringTwiceOrAnUnknownTokenDoesNothing) {
    int runs = 0;
    auto token = center.registerHotKey(kCmdF1, [&] { ++runs; }).token.value();
    center.unregister(token);
    center.unregister(token);
    // Token 77 was not handed out. The count of one unregister call below shows that neither this
    // call nor the repeated one reached the registrar.
    center.unregister(77);
    EXPECT_EQ(keys->unregisterCalls(), 1u);
    EXPECT_TRUE(keys->registered().empty());
    press(kCmdF1);
    rt.runUntilIdle();
    EXPECT_EQ(runs, 0);
    // The combination is free again.
    EXPECT_EQ(center.registerHotKey(kCmdF1, [] {}).result, Registration::ok());
}

TEST_F(HotKeyCenterTest, UnregisterAllSilencesEveryShortcutAndTokensGoOnCounting) {
    int runs = 0;
    center.registerHotKey(kCmdF1, [&] { ++runs; });
    center.registerHotKey(kCtrlOptLeft, [&] { ++runs; });
    center.unregisterAll();
    EXPECT_TRUE(keys->registered().empty());
    EXPECT_EQ(keys->unregisterCalls(), 2u);
    press(kCmdF1);
    press(kCtrlOptLeft);
    rt.runUntilIdle();
    EXPECT_EQ(runs, 0);
    // With nothing left to remove, a second call must not reach the registrar, so its count stays
    // at 2.
    center.unregisterAll();
    EXPECT_EQ(keys->unregisterCalls(), 2u);

    auto next = center.registerHotKey(kCmdF1, [&] { ++runs; });
    // Tokens 1 and 2 are not reused after their shortcuts are gone, so an old token cannot remove
    // a newer shortcut.
    EXPECT_EQ(next.token, 3u);
    EXPECT_EQ(keys->handlerCount(), 1u); // the handler stays installed
    press(kCmdF1);
    rt.runUntilIdle();
    EXPECT_EQ(runs, 1);
}

TEST_F(HotKeyCenterTest, APressAfterTheCenterIsGoneRunsNothing) {
    int runs = 0;
    {
        // This center dies at the end of the block, after its press was queued and before the
        // queue runs. The queued delivery must cope with that, since the handler's center no
        // longer exists.
        HotKeyCenter shortLived(keys);
        shortLived.registerHotKey(kCmdShiftV, [&] { ++runs; });
        press(kCmdShiftV); // queued while the center still exists
    }
    rt.runUntilIdle();
    press(kCmdShiftV);
    rt.runUntilIdle();
    EXPECT_EQ(runs, 0);
}

TEST(HotKeyCenter, TokensNeverWrap) {
    runtime::TestRuntime rt;
    auto keys = ev::SimulatedHotKeys::make();
    // The second argument is the first token to give out, 4294967294. The following number is the
    // largest 32-bit value and is refused instead of being used or wrapping to 0.
    HotKeyCenter center(keys, std::numeric_limits<std::uint32_t>::max() - 1);
    EXPECT_EQ(center.registerHotKey(kCmdF1, [] {}).token, 4'294'967'294u);
    auto exhausted = center.registerHotKey(kCtrlOptLeft, [] {});
    EXPECT_FALSE(exhausted.token);
    EXPECT_EQ(exhausted.result, Registration::failed(HotKeyCenter::tokensExhaustedStatus));
    EXPECT_EQ(keys->registered().size(), 1u);
}

TEST(HotKeyCenter, APressFromAnotherThreadRunsTheHandlerOnTheMainThread) {
    runtime::RealRuntime rt;
    // The runtime installed before is kept and put back at the end, because rt is a local and must
    // not stay installed after this test.
    runtime::Runtime* previous = runtime::install(&rt);
    auto keys = ev::SimulatedHotKeys::make();
    HotKeyCenter center(keys);

    // Starts false, so when the timer ends the loop instead of the handler, the final check fails.
    std::atomic<bool> ranOnMain{false};
    const auto mainThread = std::this_thread::get_id();
    center.registerHotKey(kCmdF1, [&] {
        ranOnMain = std::this_thread::get_id() == mainThread && rt.main().isCurrent();
        rt.quit();
    });
    // A safety net so a broken delivery fails the test instead of hanging it.
    rt.main().postAfter(runtime::seconds(30), [&] { rt.quit(); });
    std::thread keyboard([&] { keys->press(kCmdF1.keyCode, kCmdF1.modifiers); });
    rt.runMainLoop();
    keyboard.join();
    EXPECT_TRUE(ranOnMain);
    runtime::install(previous);
}

// The requires expression depends on C, so a missing shared() makes this false. Written directly
// against HotKeyCenter it would fail to compile.
template <class C> constexpr bool kHasProcessCenter = requires { C::shared(); };

// Each Mac makes its own center on its own registrar and hands it on; none stands for the
// process. A center keeps to the registrar it was handed, whichever one the process installs.
TEST(HotKeyCenter, ACenterKeepsToTheRegistrarItWasHanded) {
    runtime::TestRuntime rt;
    EXPECT_FALSE(kHasProcessCenter<HotKeyCenter>);
    EXPECT_THROW(static_cast<void>(HotKeyCenter(nullptr)), std::invalid_argument);

    auto first = ev::SimulatedHotKeys::make();
    // The process gets one registrar and the center another, so a center that looked up the
    // installed one would show its registration on the wrong side.
    auto previous = ev::installHotKeyRegistrar(first);
    auto second = ev::SimulatedHotKeys::make();
    HotKeyCenter center(second);
    int runs = 0;
    ASSERT_EQ(center.registerHotKey(kCmdShiftV, [&] { ++runs; }).result, Registration::ok());
    EXPECT_TRUE(first->registered().empty());
    EXPECT_EQ(second->registered().size(), 1u);
    EXPECT_EQ(first->press(kCmdShiftV.keyCode, kCmdShiftV.modifiers), ev::SimulatedHotKeys::Press::notHotKey);
    second->press(kCmdShiftV.keyCode, kCmdShiftV.modifiers);
    rt.runUntilIdle();
    EXPECT_EQ(runs, 1);
    ev::installHotKeyRegistrar(previous);
}

TEST(HotKeyCenter, RegistrationsFromManyThreadsGetDistinctTokens) {
    auto keys = ev::SimulatedHotKeys::make();
    HotKeyCenter center(keys);
    constexpr int kThreads = 8, kEach = 50;
    // Sized before the threads start, and each thread appends to its own inner list, so the lists
    // need no lock.
    std::vector<std::vector<std::uint32_t>> tokens(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Key codes are t * 50 + i, so thread 2 at step 7 uses 107. No two registrations
                // share a combination, and none is refused as in use.
                auto r =
                    center.registerHotKey(Shortcut(static_cast<std::uint32_t>(t * kEach + i), Shortcut::cmd), [] {});
                if (r.token) tokens[t].push_back(*r.token);
                // Steps 4, 9, 14 and so on unregister the thread's first token. The first of these
                // removes it and the later ones repeat a spent token while other threads register.
                if (i % 5 == 4) center.unregister(tokens[t].front());
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::uint32_t> all;
    for (const auto& list : tokens) all.insert(list.begin(), list.end());
    // 400 distinct tokens with smallest 1 and largest 400 leave no room for a gap or a duplicate.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), static_cast<std::uint32_t>(kThreads * kEach));
    center.unregisterAll();
    EXPECT_TRUE(keys->registered().empty());
}
