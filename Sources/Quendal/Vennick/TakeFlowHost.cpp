/*
 * Draws the open take over the given page, keyed by its id so another take starts a fresh view.
 */
#include "Quendal/Vennick/TakeFlowHost.h"

#include "Quendal/Vennick/TakeFlowView.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

viewkit::Element TakeFlowHost::body() const {
    if (auto take = c->take.get()) return viewkit::make<TakeFlowView>(take).id(viewkit::Key(take->id.string()));
    return page_;
}

}  // namespace vennickapp
