#pragma once
// The shell's table from page to page view.

#include "Quendal/Seams/AppPage.h"
#include "ViewKit/Element.h"

namespace shell {

class Run;

// The page's view over `run`'s models.
viewkit::Element pageContent(Run& run, const seams::AppPage& page);
viewkit::Element pageContent(const seams::AppPage& page); // over the current run (tests)

} // namespace shell
