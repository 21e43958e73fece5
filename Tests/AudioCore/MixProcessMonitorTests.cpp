// The process watch over the simulated audio server and workspace.
#include "AudioCore/MixProcessMonitor.h"
#include "OutputWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace audiocore;
namespace pa = platform::audio;
namespace demo = platform::audio::demo;

namespace {
struct Monitor : OutputWorld {
    std::shared_ptr<runtime::Executor> queue = runtime::makeSerialQueue("gg.varn.quendal.eq");
    std::vector<std::vector<MixApp>> reports;
    std::shared_ptr<MixProcessMonitor> monitor = MixProcessMonitor::make(
        queue, [this](const std::vector<MixApp>& a) { reports.push_back(a); }, hw, ws);
    ~Monitor() override {
        if (monitor) monitor->stop();
    }
};
} // namespace

TEST_F(Monitor, ReportsOnlyChangesAndFollowsProcesses) {
    monitor->refresh();
    rt.advance(runtime::seconds(3)); // three polls of an unchanged system
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].size(), 3u);
    EXPECT_EQ(monitor->observedIDs().size(), hw->processObjects().size());
    EXPECT_EQ(hw->listenerCount(placed.find(demo::musicID)->process,
                                {pa::sel::processIsRunningOutput, pa::scope::global, pa::element::main}),
              1u);

    // The music player stops: its listener reports it at once.
    hw->setProcessRunningOutput(placed.find(demo::musicID)->process, false);
    rt.runUntilIdle();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1][1].isPlaying);
    EXPECT_TRUE(reports[1][1].hasPlayedAudio);

    // A process leaves: its listener goes with it.
    auto call = placed.find(demo::callID)->process;
    hw->removeProcess(call);
    rt.runUntilIdle();
    EXPECT_FALSE(monitor->observedIDs().count(call));
    EXPECT_EQ(reports.back()[0].processIDs, std::vector<std::uint32_t>{}); // the app is still running

    monitor->stop();
    monitor->stop();
    EXPECT_EQ(hw->listenerCount(pa::kSystemObject, {pa::sel::processObjectList, pa::scope::global, pa::element::main}),
              0u);
    hw->setProcessRunningOutput(placed.find(demo::musicID)->process, true);
    rt.advance(runtime::seconds(2));
    EXPECT_EQ(reports.size(), 3u);
}

// The engine's section goes with the engine; a monitor that outlives it (a pass in flight holds
// it) must not take that section again once stopped, in a late pass or in its destructor. Here
// the section stays alive but another thread holds it after the stop: a monitor that still took
// it would wait there, so that thread lets go after a bounded wait and says so.
TEST_F(Monitor, OnceStoppedItNeverTakesItsOwnersSectionAgain) {
    std::recursive_mutex section;
    monitor->setSection(&section);
    monitor->refresh();
    ASSERT_EQ(reports.size(), 1u);
    monitor->stop();

    std::mutex m;
    std::condition_variable cv;
    bool held = false, done = false, gaveUp = false;
    std::thread owner([&] {
        std::unique_lock guard(section);
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        gaveUp = !cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return held; });
    }
    monitor->refresh();
    hw->setProcessRunningOutput(placed.find(demo::musicID)->process, false);
    rt.advance(runtime::seconds(2));
    monitor.reset();
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    owner.join();
    EXPECT_FALSE(gaveUp) << "the stopped monitor waited for its owner's section";
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Monitor, AFailedListenerRegistrationIsTriedAgain) {
    auto music = placed.find(demo::musicID)->process;
    hw->injectFault(
        {music, pa::sel::processIsRunningOutput, pa::scope::wildcard, pa::op::listen, pa::status::unspecified, 1});
    monitor->refresh();
    EXPECT_FALSE(monitor->observedIDs().count(music));
    rt.advance(runtime::seconds(1));
    EXPECT_TRUE(monitor->observedIDs().count(music));
}

TEST_F(Monitor, AncestryWithoutTheResponsibleLookup) {
    auto helper = placed.find(demo::browserID)->soundPID;
    EXPECT_TRUE(MixProcessMonitor::ancestors(helper, *ws, false).empty());
    EXPECT_EQ(MixProcessMonitor::ancestors(helper, *ws),
              (std::vector<std::int32_t>{placed.find(demo::browserID)->pid}));
}
