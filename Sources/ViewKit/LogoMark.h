#pragma once
// The logo mark: three mixer faders at different levels, drawn `size` points square. With its
// background the faders are white on a rounded tile with the brand gradient; without it they
// are drawn in Brand.violet.

#include "ViewKit/View.h"

namespace viewkit {

class LogoMark final : public View {
  public:
    explicit LogoMark(double size, bool background = true) : size_(size), background_(background) {}
    Element body() const override;

    // The drawing itself, for any painter (the Qt backend also uses it for the tray icon).
    static void draw(Painter& painter, Size size, bool background);

  private:
    double size_;
    bool background_;
};

} // namespace viewkit
