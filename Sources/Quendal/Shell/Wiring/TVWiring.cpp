// The add-a-TV sheet on the main window.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Quendal/Seams/WindowNav.h"
#include "Quendal/TV/AddTVView.h"

namespace shell {

void Shared::addTV() {
    showWindow(std::nullopt, true);
    nav().setUserSheet(seams::WindowNav::UserSheet{support::UUID::random(), viewkit::make<tv::AddTVView>()});
}

}  // namespace shell
