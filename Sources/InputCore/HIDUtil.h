#pragma once
// Key replacements below the event system through the system tool hidutil and its property
// "UserKeyMapping". Before it changes the system mapping for the first time it remembers the
// mapping that was there; restore() puts that back. The tool is always started with an
// argument vector, never through a shell.

#include "InputCore/HIDMapping.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::processes {
class ProcessRunner;
}

namespace inputcore {

class HIDUtil {
  public:
    // Runs the tool at `path` through `runner` (required).
    explicit HIDUtil(std::shared_ptr<platform::processes::ProcessRunner> runner, std::string path = "/usr/bin/hidutil");
    HIDUtil(const HIDUtil&) = delete;
    HIDUtil& operator=(const HIDUtil&) = delete;

    // Makes `mappings` the system's key mapping; true when the tool's write succeeded.
    bool apply(const std::vector<HIDMapping>& mappings);
    // Puts back the mapping found before the first apply (an empty one when nothing is
    // remembered) and forgets it once the write succeeded; true then. After a failed write
    // the mapping stays remembered for the next restore.
    bool restore();
    // The system mapping as the tool reports it now; empty when the tool fails.
    std::vector<HIDMapping> current() const;
    // What restore() would put back; absent when nothing is remembered.
    std::optional<std::vector<HIDMapping>> remembered() const;

    const std::string& path() const { return path_; }

    // The value given to the write command: compact JSON, Src before Dst, decimal numbers.
    static std::string json(const std::vector<HIDMapping>& mappings);
    // Reads the tool's printed property (one key per line, each mapping closed by a "}" line).
    static std::vector<HIDMapping> parse(std::string_view printed);

  private:
    struct RunResult {
        bool ok = false;
        std::string out;
    };
    RunResult run(const std::vector<std::string>& arguments) const;
    RunResult read() const;
    RunResult write(const std::vector<HIDMapping>& mappings) const;

    std::shared_ptr<platform::processes::ProcessRunner> runner_;
    std::string path_;
    std::mutex lock_;
    mutable std::mutex rememberedLock_;
    std::optional<std::vector<HIDMapping>> before_;
};

} // namespace inputcore
