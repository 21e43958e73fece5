/*
 * Turns font values into short readable text. Font::describe writes the size first, then the
 * weight through weightName, and adds the design and the digit and italic options where they
 * differ from the defaults.
 */
#include "ViewKit/Font.h"

#include <cstdio>

namespace viewkit {

const char* weightName(FontWeight w) {
    switch (w) {
    case FontWeight::ultraLight: return "ultraLight";
    case FontWeight::thin: return "thin";
    case FontWeight::light: return "light";
    case FontWeight::regular: return "regular";
    case FontWeight::medium: return "medium";
    case FontWeight::semibold: return "semibold";
    case FontWeight::bold: return "bold";
    case FontWeight::heavy: return "heavy";
    case FontWeight::black: return "black";
    }
    return "?";
}

const char* designName(FontDesign d) {
    switch (d) {
    // Spelled "default" here, though describe leaves this design out altogether.
    case FontDesign::standard: return "default";
    case FontDesign::rounded: return "rounded";
    case FontDesign::monospaced: return "monospaced";
    case FontDesign::serif: return "serif";
    }
    return "?";
}

std::string Font::describe() const {
    char buf[32];
    // %g drops trailing zeros, so 13.0 prints as "13" and 12.5 as "12.5".
    std::snprintf(buf, sizeof buf, "%g", size);
    std::string s = buf;
    s += ' ';
    s += weightName(weight);
    // A 12.5 point bold monospaced italic font gives "12.5 bold monospaced italic".
    if (design != FontDesign::standard) {
        s += ' ';
        s += designName(design);
    }
    if (monospacedDigit) s += " monospaced-digits";
    if (italic) s += " italic";
    return s;
}

} // namespace viewkit
