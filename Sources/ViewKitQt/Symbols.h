#pragma once
// System symbols drawn with Qt: each known name is a small vector drawing on a 24-point grid,
// fitted into the rectangle it is given and painted in one colour. A name we do not know draws
// a neutral glyph (a dotted rounded square), never nothing.

#include <string>
#include <string_view>
#include <vector>

class QColor;
class QPainter;
class QRectF;

namespace viewkitqt {

// `weight` thickens the lines: 1 is regular, 1.3 semibold, 1.5 bold.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& color, double weight = 1.0);
bool isKnownSymbol(std::string_view name);
std::vector<std::string> knownSymbols();

} // namespace viewkitqt
