#pragma once
// Running tasks to their end in virtual time, and the displays the tests share.

#include "DisplayCore/DisplayController.h"
#include "DisplayCore/FakeTransport.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace displaycore::testsupport {

// Spawns the task on the main queue and moves virtual time on in small steps until it is done.
template <class T>
T runTask(runtime::TestRuntime& rt, runtime::Task<T> task, runtime::Duration limit = runtime::seconds(3600)) {
    std::optional<std::expected<T, std::exception_ptr>> result;
    runtime::spawn(rt.main(), std::move(task), [&](std::expected<T, std::exception_ptr> r) { result = std::move(r); });
    const auto step = runtime::milliseconds(5);
    for (runtime::Duration spent{0}; !result && spent < limit; spent += step) rt.advance(step);
    if (!result) throw std::runtime_error("task did not finish in time");
    if (!*result) std::rethrow_exception(result->error());
    if constexpr (!std::is_void_v<T>) return std::move(**result);
}

// An empty folder of its own under the test temporary folder.
inline std::filesystem::path freshFolder(std::string_view name) {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::path(::testing::TempDir()) / ("displaycore-" + std::to_string(::getpid()) + "-" +
                                                              std::string(name) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline DisplayDescriptor externalDisplay(std::string uuid = "EXT-1", std::uint32_t serial = 1234567,
                                         std::optional<std::string> alpha = "ALPHA1", std::string name = "Studio 27") {
    return DisplayDescriptor{uuid, "EDID-" + uuid, 5, DisplayIdentity(4660, 22136, serial, alpha, name, "STU"), false,
                             true};
}

inline DisplayDescriptor builtInDisplay() {
    return DisplayDescriptor{
        "MAC-0", std::nullopt, 1, DisplayIdentity(1552, 41050, 0, std::nullopt, "Color LCD", "APP"), true, false};
}

} // namespace displaycore::testsupport
