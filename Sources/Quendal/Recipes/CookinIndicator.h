#pragma once
// The busy signs: CookinIndicator, a violet dot that pulses while something is being worked
// on (steady at full size when the system reduces motion), and CookinLabel, the dot with
// "Cookin'…" and an optional detail line.

#include <optional>
#include <string>

#include "ViewKit/Animation.h"
#include "ViewKit/View.h"

namespace recipesapp {

class CookinIndicator final : public viewkit::View {
  public:
    static constexpr double size = 9;
    static constexpr double dimOpacity = 0.4;
    static constexpr double smallScale = 0.75;
    static constexpr double pulseSeconds = 0.6;

    viewkit::EnvironmentValue<bool> reduceMotion{this, viewkit::env::reduceMotion};
    viewkit::State<bool> on{this, false};

    viewkit::Element body() const override;
};

class CookinLabel final : public viewkit::View {
  public:
    static constexpr const char* word = "Cookin'…";

    explicit CookinLabel(std::optional<std::string> detail = std::nullopt) : detail_(std::move(detail)) {}
    viewkit::Element body() const override;
    // What assistive technology reads for the label.
    static std::string spokenLabel(const std::optional<std::string>& detail);

  private:
    std::optional<std::string> detail_;
};

} // namespace recipesapp
