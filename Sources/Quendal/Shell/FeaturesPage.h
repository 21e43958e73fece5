#pragma once
// The features page: one card per feature (symbol, title, summary, the permissions it needs)
// with a switch over the enabled-feature store, and the permissions the enabled features need.

#include "QuendalKit/FeatureStore.h"
#include "ViewKit/View.h"

namespace shell {

class FeaturesPage final : public viewkit::View {
  public:
    viewkit::Element body() const override;

    viewkit::Environment<quendalkit::FeatureStore> store{this};
    viewkit::EnvironmentValue<bool> isMainWindow;

    FeaturesPage();

  private:
    viewkit::Element card(quendalkit::Feature feature) const;
    viewkit::Element permissions() const;
};

} // namespace shell
