/*
 * Builds the window request for the simulated desk: windowRequest wraps the shared model in a
 * DeskView and takes the sizes from that view's constants.
 */
#include "Quendal/Desk/DeskWindow.h"

#include "Quendal/Desk/DeskView.h"
#include "Quendal/Seams/AppInfo.h"
#include "ViewKit/ViewKit.h"

namespace desk {

std::string windowTitle() { return std::string("Simulated desk — not part of ") + seams::AppInfo::name; }

seams::WindowRequest windowRequest(std::shared_ptr<DeskModel> model) {
    seams::WindowRequest r;
    r.kind = seams::WindowRequest::Kind::desk;
    r.title = windowTitle();
    r.size = {DeskView::width, DeskView::height};
    // narrowestWhole comes to 400 + 2 * 18 + 16 = 452.
    r.roomySize = viewkit::Size{DeskView::narrowestWhole, 560};
    r.content = viewkit::make<DeskView>(std::move(model));
    return r;
}

} // namespace desk
