#include "Quendal/Vennick/TakeSession.h"

#include <utility>

#include "Quendal/Vennick/VennickController.h"

namespace vennickapp {

TakeSession::TakeSession(std::weak_ptr<VennickController> controller, quendalkit::ShelfCard card)
    : controller_(std::move(controller)), source_(FromCard{std::move(card)}) {}

TakeSession::TakeSession(std::weak_ptr<VennickController> controller, quendalkit::SharedSetup file,
                         std::optional<std::string> madeBy, std::string name)
    : controller_(std::move(controller)), source_(FromFile{std::move(file), std::move(madeBy), std::move(name)}) {}

TakeSession::TakeSession(std::weak_ptr<VennickController> controller, quendalkit::TakeRecord updating,
                         quendalkit::ShelfNotice notice)
    : controller_(std::move(controller)), source_(Updating{std::move(updating), std::move(notice)}) {}

runtime::Task<> TakeSession::load() {
    ++loads_;
    co_return;
}

void TakeSession::prepare(std::optional<quendalkit::ReceiverEnvironment> environment) {
    if (!environment)
        if (auto c = controller_.lock()) environment = c->receiverEnvironment();
    environment_ = std::move(environment);
}

}  // namespace vennickapp
