#pragma once
// The view layer's Painter over a QPainter: what Canvas views and the logo mark draw with.

#include "ViewKit/Painter.h"

class QImage;
class QPainter;
class QPainterPath;
class QRectF;

namespace viewkitqt {

class QtPainter final : public viewkit::Painter {
  public:
    QtPainter(QPainter& painter, viewkit::ColorScheme scheme) : p_(painter), scheme_(scheme) {}

    void fill(const viewkit::Path& path, const viewkit::Fill& fill) override;
    void stroke(const viewkit::Path& path, const viewkit::Fill& fill, double lineWidth) override;
    void stroke(const viewkit::Path& path, const viewkit::Fill& fill, const viewkit::StrokeStyle& style) override;
    void fill(const viewkit::Path& path, const viewkit::Fill& fill, const viewkit::ShadowStyle& shadow) override;
    // `at` is the top-left corner of the text's line.
    void drawText(const std::string& text, viewkit::Point at, const viewkit::Font& font,
                  const viewkit::Fill& fill) override;
    void drawSymbol(const std::string& name, viewkit::Rect rect, const viewkit::Fill& fill) override;
    void drawImage(const viewkit::BitmapImage& image, viewkit::Rect rect) override;
    void save() override;
    void restore() override;
    void translate(double dx, double dy) override;
    void setOpacity(double opacity) override;
    viewkit::ColorScheme colorScheme() const override { return scheme_; }

  private:
    QPainter& p_;
    viewkit::ColorScheme scheme_;
};

// A bitmap as a QImage over its pixels (valid while the bitmap lives), and drawn scaled.
QImage toQImage(const viewkit::BitmapImage& image);
void drawBitmap(QPainter& p, const viewkit::BitmapImage& image, const QRectF& rect);

// A view-layer path as a Qt path.
QPainterPath toQPath(const viewkit::Path& path);

} // namespace viewkitqt
