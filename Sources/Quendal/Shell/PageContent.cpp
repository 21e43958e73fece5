#include "Quendal/Shell/PageContent.h"

#include "Quendal/Clipboard/ClipboardPanel.h"
#include "Quendal/Recipes/RecipesView.h"
#include "Quendal/Shell/FeaturesPage.h"
#include "ViewKit/View.h"

namespace shell {

viewkit::Element pageContent(const AppPage& page) {
    switch (page.kind) {
    case AppPage::Kind::features: return viewkit::make<FeaturesPage>();
    case AppPage::Kind::recipes: return viewkit::make<recipesapp::RecipesView>();
    case AppPage::Kind::clipboard: return viewkit::make<clipboardapp::ClipboardPanel>();
    }
    return {};
}

}  // namespace shell
