/*
 * Checks the notification rules of observable values and signals: how long a subscription lasts,
 * which writes are announced, and what callbacks may do to the signal that is calling them. The
 * callbacks write to counters or logs, so both the number and the order of calls are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Published.h"

using namespace runtime;

TEST(Published, SubscriptionLivesUntilDestroyedOrReset) {
    Published<int> p(1);
    std::vector<int> seen;
    {
        Subscription s = p.subscribe([&](const int& v) { seen.push_back(v); });
        p.set(2);
        Subscription moved = std::move(s); // moving keeps the connection
        EXPECT_FALSE(s);
        p.set(3);
    }
    p.set(4); // destroyed: not called
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));

    Subscription s = p.subscribe([&](const int& v) { seen.push_back(v); });
    s.reset();
    // A second reset must be harmless.
    s.reset();
    p.set(5);
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(p.get(), 5);
    EXPECT_EQ(static_cast<const int&>(p), 5);
}

TEST(Published, SetAlwaysNotifiesSetIfChangedOnlyOnChangeAndOwnerHearsBoth) {
    struct Model : ObservableObject {
        Published<std::string> name{this, "a"};
    } model;
    int valueCalls = 0, modelCalls = 0;
    auto s1 = model.name.subscribe([&](const std::string&) { ++valueCalls; });
    auto s2 = model.objectChanged.connect([&] { ++modelCalls; });

    model.name.set("a");
    EXPECT_FALSE(model.name.setIfChanged("a"));
    EXPECT_TRUE(model.name.setIfChanged("b"));
    // Two of the three writes count: set announces even the unchanged "a", setIfChanged skips it
    // and then announces "b".
    EXPECT_EQ(valueCalls, 2);
    EXPECT_EQ(modelCalls, 2);

    std::vector<std::string> observed;
    // Unlike subscribe, observe also delivers the current value at once, hence the leading "b".
    auto s3 = model.name.observe([&](const std::string& v) { observed.push_back(v); });
    model.name.set("c");
    EXPECT_EQ(observed, (std::vector<std::string>{"b", "c"}));
}

// Emitting 1 logs "first 1", drops the first two connections and emits 2 from inside, which
// reaches just the third. The outer emit then skips the second and ends with "third 1".
TEST(Signal, UnsubscribingAndEmittingInsideCallbacksIsSafe) {
    Signal<int> sig;
    std::vector<std::string> log;
    Subscription first, second, third;
    first = sig.connect([&](const int& v) {
        log.push_back("first " + std::to_string(v));
        first.reset();           // itself
        second.reset();          // a later one: not called in this emit either
        if (v == 1) sig.emit(2); // re-entrant
    });
    second = sig.connect([&](const int& v) { log.push_back("second " + std::to_string(v)); });
    third = sig.connect([&](const int& v) {
        log.push_back("third " + std::to_string(v));
        if (v == 2) {
            Subscription late = sig.connect([&](const int&) { log.push_back("late"); }); // not in this emit
            late.reset();
        }
    });
    sig.emit(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "third 2", "third 1"}));
    EXPECT_EQ(sig.connectionCount(), 1u);

    // A subscription may outlive its signal.
    auto sig2 = std::make_unique<Signal<>>();
    Subscription orphan = sig2->connect([] {});
    sig2.reset();
    orphan.reset();
}

TEST(Signal, CallbackMayDestroyTheSignal) {
    auto sig = std::make_unique<Signal<>>();
    int calls = 0;
    // Destroying the signal does not cut the emit short, whereas resetting a single subscription
    // does silence its callback.
    Subscription a = sig->connect([&] {
        ++calls;
        sig.reset();
    });
    Subscription b = sig->connect([&] { ++calls; });
    sig->emit();
    EXPECT_EQ(calls, 2); // callbacks connected at emit time still run
}
