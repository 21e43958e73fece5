#include "Quendal/Shell/PageContent.h"

#include "Quendal/Shell/FeaturesPage.h"
#include "ViewKit/View.h"

namespace shell {

viewkit::Element pageContent(const AppPage& page) {
    switch (page.kind) {
    case AppPage::Kind::features: return viewkit::make<FeaturesPage>();
    }
    return {};
}

}  // namespace shell
