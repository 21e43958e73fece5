#pragma once
// The shell's table from page to page view.

#include "Quendal/Seams/AppPage.h"
#include "ViewKit/Element.h"

namespace shell {

viewkit::Element pageContent(const seams::AppPage& page);

} // namespace shell
