#pragma once
// The connection generation: a counter, starting at 1, that every change of the display topology
// or power state moves on. A target is only good for the generation it carries.

#include <cstdint>
#include <mutex>

namespace displaycore {

class ConnectionGeneration {
  public:
    std::uint64_t current() const {
        std::lock_guard guard(lock_);
        return value_;
    }
    std::uint64_t bump() {
        std::lock_guard guard(lock_);
        return ++value_;
    }

  private:
    mutable std::mutex lock_;
    std::uint64_t value_ = 1;
};

} // namespace displaycore
