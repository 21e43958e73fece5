#pragma once
// The shell's table from page to page view.

#include "Quendal/Seams/AppPage.h"
#include "ViewKit/Element.h"

namespace shell {

class Run;

// The page's view over `run`'s models.
viewkit::Element pageContent(Run& run, const seams::AppPage& page);

} // namespace shell
