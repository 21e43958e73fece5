/*
 * Draws a switch bound to the controller's stored count choice, with two captions under it. The
 * switch reads the state through its binding and writes by committing a changed copy, so the
 * controller's state is the one place the answer lives.
 */
#include "Quendal/Vennick/KeepCountSwitch.h"

#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;
using quendalkit::CountChoice;

Element KeepCountSection::body() const {
    VennickController* venue = &controller.get();
    // Read apart from the switch because unasked and no both show as off; the caption is what
    // tells them apart.
    const CountChoice count = venue->state.get().count;
    Binding<bool> on([venue] { return venue->state.get().count == CountChoice::yes; },
                     [venue](bool value) {
                         // The whole state is copied and one field changed, so the commit carries
                         // the other fields along as they were. Neither position of the switch
                         // writes unasked.
                         auto copy = venue->state.get();
                         copy.count = value ? CountChoice::yes : CountChoice::no;
                         venue->commit(std::move(copy));
                     });
    return VStack(leading, 8,
                  {
                      Element(SectionLabel("Count what you keep")).padding(Edge::top, 4),
                      BrandCard({
                          Toggle(Text(std::string(label)).font(Brand::headline).fixedSize(false, true), on)
                              .toggleStyle(ToggleStyle::switchStyle),
                          Text(std::string(count == CountChoice::unasked ? notAsked : answered))
                              .font(Brand::caption)
                              .foregroundStyle(Color::secondary())
                              .fixedSize(false, true),
                          Text(std::string(explanation))
                              .font(Brand::caption)
                              .foregroundStyle(Color::secondary())
                              .fixedSize(false, true),
                      }),
                  });
}

} // namespace vennickapp
