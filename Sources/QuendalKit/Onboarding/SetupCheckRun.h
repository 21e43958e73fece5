#pragma once
// One run of the optional checks at a time: begin() hands out a token only when no run is
// active, and only that token's finish() ends the run, so a run that was cancelled and
// replaced cannot clear the newer run's state.

#include "Support/UUID.h"

#include <optional>

namespace quendalkit {

class SetupCheckRun {
  public:
    const std::optional<support::UUID>& active() const { return active_; }
    std::optional<support::UUID> begin();
    bool finish(const support::UUID& token);
    void cancel() { active_.reset(); }

  private:
    std::optional<support::UUID> active_;
};

} // namespace quendalkit
