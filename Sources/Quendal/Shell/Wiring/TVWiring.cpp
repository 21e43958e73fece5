// The add-a-TV sheet on the main window.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Quendal/Seams/WindowNav.h"
#include "Quendal/TV/AddTVView.h"
#include "Quendal/TV/TVPlatformTools.h"

namespace shell {

void Run::addTV() {
    showWindow(std::nullopt, true);
    if (nav().userSheet()) return; // the sheet up is kept
    nav().setUserSheet(seams::WindowNav::UserSheet{
        support::UUID::random(), viewkit::make<tv::AddTVView>(state_ ? state_->addTVSheets : nullptr)});
}

void Run::clearTVWorkingFolders() { (void)tv::TVPlatformTools::removeLeftWorkingFolders(dataDirectory()); }

} // namespace shell
