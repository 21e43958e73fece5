#pragma once
// The simulated desk's window content: the demo gear with a plug for each, the front app, the
// screens with the apps' windows, the mouse's and the Logitech devices' buttons, a copy made as
// another app, the built-in keyboard with what the event system delivered, each
// monitor's VCP values with its own buttons to step them, an update of the app to announce, the TV in the network, the
// sharing venue on the simulated web with its other people, and its shelf serving a tampered document. It stands for
// the Mac around the app and says so.

#include <memory>
#include <string>

#include "Quendal/Desk/DeskModel.h"
#include "ViewKit/Presenter.h"
#include "ViewKit/View.h"

namespace desk {

class DeskView final : public viewkit::View {
  public:
    explicit DeskView(std::shared_ptr<DeskModel> model) : model(this, std::move(model)) {}

    viewkit::Observed<DeskModel> model;
    viewkit::Environment<viewkit::Presenter> presenter{this};
    viewkit::State<std::string> copyAs{this};
    viewkit::State<std::string> copyText{this, std::string("Copied on the simulated desk")};
    viewkit::State<bool> concealed{this, false};
    viewkit::State<std::string> shelfItem{this};
    viewkit::State<std::string> ownHeadsetName{this, std::string("My Headset")};

    viewkit::Element body() const override;

    static constexpr double width = 1080;
    static constexpr double height = 800;
    static constexpr double keyWidth = 32;
    static constexpr double leftColumnWidth = 400;
    // The narrowest the window shows its left column at whole (its gear rows and their buttons):
    // the column, the padding either side and the room of a scroll bar.
    static constexpr double narrowestWhole = leftColumnWidth + 2 * 18 + 16;
    static constexpr double screensWidth = 600; // the screens are drawn this wide, to scale
    // The scale the screens are drawn at, and where a rectangle of the window server is drawn
    // inside the drawing.
    static double screensScale(const std::vector<ScreenRow>& screens);
    static platform::accessibility::Rect drawnFrame(const std::vector<ScreenRow>& screens,
                                                    const platform::accessibility::Rect& frame);

  private:
    viewkit::Element header() const;
    viewkit::Element gearCard() const;
    viewkit::Element ownHeadsetRow() const;
    viewkit::Element appsCard() const;
    viewkit::Element screensCard() const;
    viewkit::Element buttonsCard() const;
    viewkit::Element promptsCard() const;
    viewkit::Element copyCard() const;
    viewkit::Element keyboardCard() const;
    viewkit::Element monitorsCard() const;
    viewkit::Element updatesCard() const;
    viewkit::Element tvCard() const;
    viewkit::Element webCard() const;
    viewkit::Element venueCard() const;
};

} // namespace desk
