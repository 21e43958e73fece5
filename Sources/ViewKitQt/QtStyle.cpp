/*
 * Resolves the view layer's fonts, colours, fills and shapes into Qt values, and puts the
 * application's style, palette and font in place. The conversions take the colour scheme as an
 * argument and keep no state, except that the two font family names are looked up once and then
 * held. The scheme last applied is the one shared setting: applyAppearance writes it, and
 * currentAppearance and logoPixmap read it. Colours are resolved for the scheme first and become a
 * QColor last, so a result does not follow a later change of appearance and has to be made again.
 */
#include "ViewKitQt/QtStyle.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>

#include "ViewKit/LogoMark.h"
#include "ViewKitQt/QtPainter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace viewkitqt {

using viewkit::Color;
using viewkit::ColorScheme;

namespace {

// Light until applyAppearance is first called.
ColorScheme gAppearance = ColorScheme::light;

QFont::Weight qtWeight(viewkit::FontWeight w) {
    switch (w) {
    case viewkit::FontWeight::ultraLight: return QFont::ExtraLight;
    case viewkit::FontWeight::thin: return QFont::Thin;
    case viewkit::FontWeight::light: return QFont::Light;
    case viewkit::FontWeight::regular: return QFont::Normal;
    case viewkit::FontWeight::medium: return QFont::Medium;
    case viewkit::FontWeight::semibold: return QFont::DemiBold;
    case viewkit::FontWeight::bold: return QFont::Bold;
    case viewkit::FontWeight::heavy: return QFont::ExtraBold;
    case viewkit::FontWeight::black: return QFont::Black;
    }
    // Reached only by a value outside the weights listed above.
    return QFont::Normal;
}

// Points to Qt point sizes so that one point is one device-independent pixel, as on the
// platform the pages were designed for.
double pointScale() {
    double dpi = 96;
    // With no application the cast gives null, and 96 dpi stands.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = app->primaryScreen()) dpi = s->logicalDotsPerInchY();
    if (dpi <= 0) dpi = 96;
    // At 96 dpi this is 0.75: a size of 13 becomes 9.75 Qt points, which Qt draws at 9.75 * 96 /
    // 72 = 13 pixels.
    return 72.0 / dpi;
}

// The order of `families` is the order of preference. The result is one of the pointers passed in,
// never text from the installed list, so with string literals it stays valid after the call.
const char* firstInstalled(std::initializer_list<const char*> families, const char* fallback) {
    // The font database can be asked only once the application exists.
    if (!QCoreApplication::instance()) return fallback;
    const QStringList installed = QFontDatabase::families();
    for (const char* f : families)
        if (installed.contains(QString::fromUtf8(f), Qt::CaseInsensitive)) return f;
    return fallback;
}

} // namespace

const char* systemFontFamily() {
    // Looked up on the first call and kept for the life of the process, so that call belongs after
    // the application is created; before it, the fallback is what gets kept.
    static const char* family = firstInstalled({"Inter", "DejaVu Sans"}, "Sans Serif");
    return family;
}

const char* monospacedFontFamily() {
    static const char* family = firstInstalled({"DejaVu Sans Mono", "Liberation Mono"}, "Monospace");
    return family;
}

QFont toQFont(const viewkit::Font& font, double tracking) {
    QFont f(QString::fromUtf8(font.design == viewkit::FontDesign::monospaced ? monospacedFontFamily()
                                                                             : systemFontFamily()));
    if (font.design == viewkit::FontDesign::serif) f.setStyleHint(QFont::Serif);
    // The floor of 1 keeps the size positive, as setPointSizeF requires.
    f.setPointSizeF(std::max(1.0, font.size) * pointScale());
    f.setWeight(qtWeight(font.weight));
    f.setItalic(font.italic);
    f.setKerning(true);
    f.setHintingPreference(QFont::PreferNoHinting);
    // Absolute spacing is in pixels, which pointScale makes equal to points here.
    if (tracking != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

QColor toQColor(const viewkit::RGBA& c) {
    // fromRgbF refuses an alpha outside 0 to 1, so alpha is clamped first.
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(std::clamp(c.a, 0.0, 1.0)));
}

QColor toQColor(const Color& c, ColorScheme scheme) { return toQColor(c.resolve(scheme)); }

QColor toPaletteColor(const Color& c, ColorScheme scheme) {
    const viewkit::RGBA top = c.resolve(scheme);
    const double a = std::isfinite(top.a) ? std::clamp(top.a, 0.0, 1.0) : 1.0;
    if (a >= 1) return toQColor(top);
    const viewkit::RGBA under = viewkit::systemColor(Color::Semantic::windowBackground, scheme);
    // Plain source-over blending: 0.2 at alpha 0.25 over 1.0 gives 0.05 + 0.75 = 0.8. The result
    // is then opaque.
    auto mix = [a](double over, double base) { return over * a + base * (1 - a); };
    return toQColor(viewkit::RGBA{mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 1});
}

QBrush toBrush(const viewkit::Fill& fill, ColorScheme scheme, const QRectF& rect) {
    if (!fill.isGradient()) return QBrush(toQColor(fill.color(), scheme));
    const auto& g = fill.gradient();
    // Start and end are fractions of `rect`, turned into its coordinates: with left 10 and width
    // 200, an x of 0.5 lands at 110. The brush therefore suits only that rectangle.
    QLinearGradient lg(rect.left() + g.start.x * rect.width(), rect.top() + g.start.y * rect.height(),
                       rect.left() + g.end.x * rect.width(), rect.top() + g.end.y * rect.height());
    const auto n = g.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Stops are spread evenly, three colours at 0, 0.5 and 1. A single colour sits at 0, which
        // avoids dividing by zero.
        const double at = n == 1 ? 0.0 : double(i) / double(n - 1);
        lg.setColorAt(at, toQColor(g.colors[i], scheme));
    }
    return QBrush(lg);
}

QPainterPath shapePath(const viewkit::Shape& shape, const QRectF& r) {
    QPainterPath p;
    switch (shape.type) {
    case viewkit::ShapeType::rectangle: p.addRect(r); break;
    case viewkit::ShapeType::roundedRectangle: {
        // Capped at half of each side, so the corners never overlap: a radius of 16 on a 100 by 20
        // rectangle becomes 10.
        const double radius = std::min({shape.cornerRadius, r.width() / 2, r.height() / 2});
        p.addRoundedRect(r, radius, radius);
        break;
    }
    case viewkit::ShapeType::capsule: {
        const double radius = std::min(r.width(), r.height()) / 2;
        p.addRoundedRect(r, radius, radius);
        break;
    }
    case viewkit::ShapeType::circle: {
        // The largest circle that fits, centred: in a 100 by 20 rectangle at the origin it spans x
        // 40 to 60.
        const double d = std::min(r.width(), r.height());
        p.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        break;
    }
    case viewkit::ShapeType::ellipse: p.addEllipse(r); break;
    }
    return p;
}

QPalette paletteFor(ColorScheme scheme) {
    using S = Color::Semantic;
    auto c = [scheme](S s) { return toQColor(viewkit::systemColor(s, scheme)); };
    QPalette p;
    const QColor window = c(S::windowBackground);
    const QColor base = c(S::controlBackground);
    const QColor text = c(S::primary);
    QColor secondary = text;
    secondary.setAlphaF(0.5f);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, base);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, secondary);
    p.setColor(QPalette::Highlight, c(S::accent));
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    p.setColor(QPalette::Link, c(S::accent));
    p.setColor(QPalette::Mid, c(S::separator));
    // setColor without a group writes the role for every group, so the disabled colours must come
    // after the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, secondary);
    p.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    // A disabled field looks it even when empty: a fainter placeholder on a fill halfway to the
    // window's, so it does not pass for one that takes typing.
    QColor faint = text;
    faint.setAlphaF(0.25f);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, faint);
    const QColor recessed = QColor::fromRgbF((base.redF() + window.redF()) / 2, (base.greenF() + window.greenF()) / 2,
                                             (base.blueF() + window.blueF()) / 2);
    p.setColor(QPalette::Disabled, QPalette::Base, recessed);
    return p;
}

void applyAppearance(ColorScheme scheme) {
    // Stored before the check below, so currentAppearance answers correctly even where there is no
    // QApplication to style.
    gAppearance = scheme;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    keepDesktopStyle();
    // create returns null when the style is not available, and the current one then stays.
    // QApplication takes ownership of the style it is given.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(paletteFor(scheme));
    QFont f = toQFont(viewkit::Font::system(13));
    QApplication::setFont(f);
}

ColorScheme currentAppearance() { return gAppearance; }

QPixmap logoPixmap(int side) {
    QPixmap pm(side, side);
    // A new pixmap's pixels are uninitialised, so they are cleared before the mark is drawn over
    // them.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    QtPainter painter(p, currentAppearance());
    viewkit::LogoMark::draw(painter, {double(side), double(side)}, true);
    return pm;
}

} // namespace viewkitqt
