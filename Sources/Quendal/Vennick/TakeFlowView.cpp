#include "Quendal/Vennick/TakeFlowView.h"

#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;

TakeFlowView::TakeFlowView(std::shared_ptr<TakeSession> session) : s(this, std::move(session)) {}

Element TakeFlowView::body() const {
    TakeSession* session = &s.get();
    const bool loading = session->stage.get().kind == TakeSession::Stage::Kind::loading;
    // Closing the take returns the page to the shelf.
    std::weak_ptr<VennickController> controller = venue.get().weak_from_this();
    return VStack(leading, 14, {
                                   PanelHeader("fork.knife", session->title(), std::string("Taking a setup from the shelf"),
                                               Button("Cancel", [controller] {
                                                   if (auto v = controller.lock()) v->take.set(nullptr);
                                               }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                                                   .keyboardShortcut(KeyboardShortcut::cancelAction())),
                                   If(loading, [] {
                                       return BrandCard({HStack(center, 8, {ProgressView().controlSize(ControlSize::small),
                                                                            Text("Looking at it…").font(Brand::subheadline)
                                                                                .foregroundStyle(Color::secondary())})});
                                   }),
                               });
}

}  // namespace vennickapp
