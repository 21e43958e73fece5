#pragma once
// The simulated Mac's "hidutil" tool: reads and writes HID event system properties, of which
// the key remapping property "UserKeyMapping" matters here. The mapping it holds is system
// state: it outlives any application until it is written again.
//
//   hidutil property --get UserKeyMapping      prints the mapping as a property list, or (null)
//   hidutil property --set '{"UserKeyMapping":[{"HIDKeyboardModifierMappingSrc":…,
//                                               "HIDKeyboardModifierMappingDst":…}, …]}'

#include "Platform/Processes/ProcessRunner.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::processes {

class SimulatedProcessRunner;

class SimulatedHIDUtil : public std::enable_shared_from_this<SimulatedHIDUtil> {
  public:
    using Mapping = std::vector<std::pair<std::uint64_t, std::uint64_t>>; // source → destination usages

    static std::shared_ptr<SimulatedHIDUtil> make();

    // The tool's command line (without the program name).
    ProcessResult run(const std::vector<std::string>& arguments);
    // Makes the tool answer at `path` of `runner`.
    void installInto(SimulatedProcessRunner& runner, std::string path = "/usr/bin/hidutil");

    // The system's user key mapping; absent when it was never set.
    std::optional<Mapping> userKeyMapping() const;
    // Something else set the mapping (another tool, an earlier run).
    void setUserKeyMapping(std::optional<Mapping> mapping);
    // Every value given to --set, in order.
    std::vector<std::string> setHistory() const;

    // Faults: the next reads or writes exit with `status` (non-zero) and change nothing.
    void failReads(int status, std::size_t count = 1);
    void failWrites(int status, std::size_t count = 1);

  private:
    SimulatedHIDUtil() = default;
    ProcessResult get(const std::string& key);
    ProcessResult set(const std::string& json);

    mutable std::mutex lock_;
    std::optional<Mapping> mapping_;
    std::vector<std::string> history_;
    int readFault_ = 0;
    std::size_t readFaults_ = 0;
    int writeFault_ = 0;
    std::size_t writeFaults_ = 0;
};

} // namespace platform::processes
