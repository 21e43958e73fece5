#pragma once
// Counting a focus ring in a window's pixels: accent-coloured pixels (blue well above red and
// green, over a light or a dark window) in the band just outside what a view draws.

#include <QImage>
#include <QRect>

namespace qttest {

inline bool ringColoured(QRgb p) { return qBlue(p) > qRed(p) + 60 && qBlue(p) > qGreen(p) + 25; }

// Ring-coloured pixels within `margin` pixels outside `r`; with `sides` false only the rows
// above and below it (where something else of the accent colour crosses its sides).
inline int ringPixelsAround(const QImage& image, const QRect& r, int margin, bool sides = true) {
    int n = 0;
    const QRect outer = r.adjusted(-margin, -margin, margin, margin);
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        if (!sides && y >= r.top() && y <= r.bottom()) continue;
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!r.contains(x, y) && image.rect().contains(x, y) && ringColoured(image.pixel(x, y))) ++n;
    }
    return n;
}

} // namespace qttest
