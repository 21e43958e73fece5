/*
 * Sets the starting navigation state and keeps the rule that ties the selected recipe to the
 * recipes page; a drawer section is opened through that same rule.
 */
#include "Quendal/Seams/WindowNav.h"

namespace seams {

WindowNav::WindowNav()
    : page_(this, AppPage::all().front()), windowOpen_(this, false), userSheet_(this, std::nullopt),
      selectedRecipe_(this, std::nullopt), drawerOpen_(this, false), drawerPage_(this, AppPage::all().front()) {}

void WindowNav::setPage(AppPage page) {
    // Cleared before the page changes, so the new page never appears with the old selection still
    // set.
    if (page != AppPage::recipes()) setSelectedRecipe(std::nullopt);
    page_.setIfChanged(page);
}

void WindowNav::openDrawerSection(AppPage page) {
    setPage(page);
    setDrawerPage(page);
}

} // namespace seams
