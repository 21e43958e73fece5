#pragma once
// One open take: a shelf card, a shared-setup file, or the newer version of a taken setup. The
// controller opens it and holds it in `take`; the take flow drives it from there. Only what the
// controller asks of a take is here so far: how it was opened, `load()` and `prepare()`.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/Vennick/ShelfRecords.h"
#include "QuendalKit/Vennick/VennickState.h"
#include "Runtime/Task.h"

namespace vennickapp {

class VennickController;

class TakeSession {
  public:
    struct FromCard {
        quendalkit::ShelfCard card;
    };
    struct FromFile {
        quendalkit::SharedSetup setup;
        std::optional<std::string> madeBy;
        std::string name;
    };
    struct Updating {
        quendalkit::TakeRecord record;
        quendalkit::ShelfNotice notice;
    };
    using Source = std::variant<FromCard, FromFile, Updating>;

    TakeSession(std::weak_ptr<VennickController> controller, quendalkit::ShelfCard card);
    TakeSession(std::weak_ptr<VennickController> controller, quendalkit::SharedSetup file,
                std::optional<std::string> madeBy, std::string name);
    TakeSession(std::weak_ptr<VennickController> controller, quendalkit::TakeRecord updating,
                quendalkit::ShelfNotice notice);

    const Source& source() const { return source_; }
    // Set before loading when the user previews one of their own shared setups.
    bool isOwn = false;

    // Gets the setup ready to plan (a file's setup is ready already).
    runtime::Task<> load();
    // Sets the receiving Mac (none: the controller's) for planning the fit.
    void prepare(std::optional<quendalkit::ReceiverEnvironment> environment = std::nullopt);

    int loads() const { return loads_; }
    const std::optional<quendalkit::ReceiverEnvironment>& environment() const { return environment_; }

  private:
    std::weak_ptr<VennickController> controller_;
    Source source_;
    int loads_ = 0;
    std::optional<quendalkit::ReceiverEnvironment> environment_;
};

}  // namespace vennickapp
