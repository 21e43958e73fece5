#pragma once
// Where a feature page puts the row of one of its sections: the element the shell hands in
// through the page environment's section-controls function for that section id, or nothing
// when none is set (a page shown on its own, in tests).

#include "Quendal/Seams/SectionControlsSeam.h"
#include "ViewKit/View.h"
#include "ViewKit/Views.h"

#include <string>
#include <utility>

namespace seams {

class SectionControlsSlot final : public viewkit::View {
  public:
    explicit SectionControlsSlot(std::string sectionID) : sectionID_(std::move(sectionID)) {}

    viewkit::EnvironmentValue<SectionControlsBuilder> controls{this, sectionControlsKey};

    viewkit::Element body() const override { return *controls ? (*controls)(sectionID_) : viewkit::Empty(); }

  private:
    std::string sectionID_;
};

} // namespace seams
