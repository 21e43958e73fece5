#pragma once
// Conversions from the view layer's fonts, colours, fills and shapes to Qt's, and the look of
// the whole application in the light or dark appearance.

#include <optional>
#include <string_view>

#include "ViewKit/Color.h"
#include "ViewKit/Font.h"
#include "ViewKit/Node.h"

class QBrush;
class QColor;
class QFont;
class QPainterPath;
class QPalette;
class QPixmap;
class QRectF;

namespace viewkitqt {

// The system font at `font.size` points, drawn at one pixel per point. `tracking` is extra
// space between letters, in points.
QFont toQFont(const viewkit::Font& font, double tracking = 0);
// The families used for the system font, its rounded design and its monospaced design.
const char* systemFontFamily();
const char* monospacedFontFamily();

QColor toQColor(const viewkit::RGBA& c);
QColor toQColor(const viewkit::Color& c, viewkit::ColorScheme scheme);
// A colour for a palette role of a native control: styles paint palette colours as if opaque,
// so a translucent colour (the secondary label colour, say) is laid over the window background
// of the appearance first, as it would show when drawn there.
QColor toPaletteColor(const viewkit::Color& c, viewkit::ColorScheme scheme);
// A colour or a gradient laid over `rect`.
QBrush toBrush(const viewkit::Fill& fill, viewkit::ColorScheme scheme, const QRectF& rect);
QPainterPath shapePath(const viewkit::Shape& shape, const QRectF& rect);

// The palette of native controls and dialogs in an appearance.
QPalette paletteFor(viewkit::ColorScheme scheme);
// Sets the application's widget style and palette for the appearance (call after the
// QApplication exists).
void applyAppearance(viewkit::ColorScheme scheme);
viewkit::ColorScheme currentAppearance();
// The app's mark, `side` pixels square, in the current appearance (the tray item's, an alert's).
QPixmap logoPixmap(int side);

// Whether the desktop asks for less motion: its own widget style animates nothing (Qt's
// animation-duration hint is 0), or its GTK settings turn animations off. Read on first use and
// again when the desktop's theme, the application's style or those settings change; every host
// gets it as env::reduceMotion and follows a change.
bool desktopReducesMotion();
// Reads the desktop's setting again and hands a change to every open host.
void refreshDesktopMotion();
// Remembers the desktop's own widget style (by name) before the app puts its own in place, so
// that the motion hint still comes from the desktop.
void keepDesktopStyle();

} // namespace viewkitqt
