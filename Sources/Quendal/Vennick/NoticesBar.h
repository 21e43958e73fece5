#pragma once
// The strip of notices about setups taken from the shelf, above every page of the main window:
// a newer version was shared ("See update", "Skip"), or the setup was taken off the shelf
// ("Put back" when it can be, "OK"). No notices, no strip. And the card that says sharing is
// closed for this Mac, with the venue's reason.

#include <memory>
#include <string>

#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Vennick/VennickController.h"
#include "ViewKit/View.h"

namespace vennickapp {

class NoticesBar final : public viewkit::View {
  public:
    explicit NoticesBar(std::shared_ptr<VennickController> venue) : controller{this, std::move(venue)} {}
    viewkit::Element body() const override;

    viewkit::Observed<VennickController> controller;
    // The shell's actions: the put-back question is asked on the main window.
    seams::ShellActionsValue shell{this};

    viewkit::Element row(const quendalkit::ShelfNotice& notice) const;
    // The explanation under the put-back question.
    std::string putBackWords(const quendalkit::ShelfNotice& notice) const;
    static std::string putBackQuestion(const quendalkit::ShelfNotice& notice);

    static inline const viewkit::Color amber = viewkit::Color::sRGB(224 / 255.0, 138 / 255.0, 0);
    static constexpr std::string_view changedCopy = "You changed your copy since you took it";

  private:
    void dismiss(const quendalkit::ShelfNotice& notice) const;
    void askPutBack(const quendalkit::ShelfNotice& notice) const;
};

class SharingClosedCard final : public viewkit::View {
  public:
    explicit SharingClosedCard(std::string message) : message_(std::move(message)) {}
    viewkit::Element body() const override;

    // The message of the own-setups page and the start of the share flow: the venue's reason
    // as sent, and where to write (a setting of the application).
    static std::string message(const std::string& reason, const std::string& contact);

  private:
    std::string message_;
};

} // namespace vennickapp
