#pragma once
// A simulated web in a fresh folder, and tasks run to their end on a real queue.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "Runtime/Runtime.h"
#include "Runtime/Task.h"
#include "SimulatedWeb/Server/Web.h"

namespace webtest {

inline std::filesystem::path freshFolder(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    auto dir =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("quendal-web-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir / "Simulated Web";
}

template <class T> using Outcome = std::expected<T, std::exception_ptr>;

inline runtime::Executor& workQueue() {
    static auto queue = runtime::RealRuntime::process().makeSerialQueue("gg.varn.quendal.test.web");
    return *queue;
}

// Spawns the task on a real queue; `handle` (when given) receives its handle at once.
template <class T> std::future<Outcome<T>> start(runtime::Task<T> task, runtime::TaskHandle* handle = nullptr) {
    auto promise = std::make_shared<std::promise<Outcome<T>>>();
    auto future = promise->get_future();
    auto h =
        runtime::spawn(workQueue(), std::move(task), [promise](Outcome<T> r) { promise->set_value(std::move(r)); });
    if (handle) *handle = h;
    return future;
}

template <class T> Outcome<T> await(runtime::Task<T> task) { return start(std::move(task)).get(); }

} // namespace webtest
