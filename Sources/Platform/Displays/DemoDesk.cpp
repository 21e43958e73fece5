/*
 * Holds the demo desk as one JSON text and derives its C++ forms from it. The text goes through
 * decodeDesk, the same decoder other desks use, and the resulting list either feeds a new
 * SimulatedDisplays or gives up one of its two descriptions. The IDs, UUIDs and order in the text
 * must agree with the constants in the header and with the positions the accessors use.
 */
#include "Platform/Displays/DemoDesk.h"

#include <cstdio>
#include <cstdlib>

namespace platform::displays::demo {

// Feature codes are decimal here but hexadecimal in the quirk table: 135 is 0x87, the code that
// table steps by 8, and its value 48 is such a step. Fields left out take the defaults of
// DisplaySpec.
std::string_view deskJSON() {
    return R"json({
  "displays": [
    {
      "displayID": 1,
      "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
      "vendor": 1552, "model": 41050, "serial": 0,
      "builtIn": true,
      "pixelWidth": 3024, "pixelHeight": 1964,
      "productName": "Color LCD",
      "manufacturer": "APP",
      "link": "embedded",
      "panel": {"peak": 0.6, "whiteRed": 1.0, "whiteGreen": 1.0, "whiteBlue": 1.0, "floor": 0.0},
      "builtInBrightness": 0.75,
      "desktop": {"r": 0.20, "g": 0.28, "b": 0.45}
    },
    {
      "displayID": 2,
      "uuid": "9C4B7D21-5E8A-4F3B-A1C6-2D7E9F0B4A18",
      "edidUUID": "4ECB7432-0000-0000-1F21-0104B53C2278",
      "vendor": 20171, "model": 29746, "serial": 808531533,
      "pixelWidth": 2560, "pixelHeight": 1440,
      "productName": "Strandvik 27Q",
      "manufacturer": "SVK",
      "alphaSerial": "H4ZR900123",
      "link": "external",
      "quirk": "strandvik-27q",
      "panel": {"peak": 1.0, "whiteRed": 0.98, "whiteGreen": 0.99, "whiteBlue": 1.08, "floor": 0.06},
      "desktop": {"r": 0.20, "g": 0.28, "b": 0.45},
      "features": [
        {"code": 2, "current": 1, "maximum": 2, "readOnly": true},
        {"code": 16, "current": 70, "maximum": 100},
        {"code": 18, "current": 75, "maximum": 100},
        {"code": 20, "current": 2, "maximum": 5},
        {"code": 22, "current": 100, "maximum": 100},
        {"code": 24, "current": 100, "maximum": 100},
        {"code": 26, "current": 100, "maximum": 100},
        {"code": 96, "current": 15, "maximum": 18},
        {"code": 98, "current": 30, "maximum": 100},
        {"code": 135, "current": 48, "maximum": 100},
        {"code": 172, "current": 13500, "maximum": 65535, "type": 1, "readOnly": true},
        {"code": 174, "current": 6000, "maximum": 65535, "type": 1, "readOnly": true},
        {"code": 182, "current": 3, "maximum": 8, "readOnly": true},
        {"code": 200, "current": 18, "maximum": 255, "readOnly": true},
        {"code": 201, "current": 258, "maximum": 65535, "readOnly": true},
        {"code": 204, "current": 2, "maximum": 37},
        {"code": 214, "current": 1, "maximum": 5},
        {"code": 220, "current": 0, "maximum": 8},
        {"code": 223, "current": 514, "maximum": 65535, "readOnly": true},
        {"code": 224, "current": 0, "maximum": 1},
        {"code": 226, "current": 10, "maximum": 20},
        {"code": 244, "current": 0, "maximum": 1}
      ]
    }
  ]
})json";
}

// The text is compiled in, so a decoding failure is a programming error; it prints the reason and
// aborts instead of returning an empty desk.
std::vector<DisplaySpec> deskDisplays() {
    auto desk = decodeDesk(deskJSON());
    if (!desk) {
        std::fprintf(stderr, "demo display desk does not decode: %s\n", desk.error().describe().c_str());
        std::abort();
    }
    // The list is a part of the local result, so without the move it would be copied.
    return std::move(*desk);
}

// Decodes the whole text again on each call, so the caller owns the copy and may alter it.
DisplaySpec builtInDisplay() { return deskDisplays().at(0); }
DisplaySpec externalDisplay() { return deskDisplays().at(1); }

// Builds a separate world per call and does not install it.
std::shared_ptr<SimulatedDisplays> makeDesk() { return std::make_shared<SimulatedDisplays>(deskDisplays()); }

} // namespace platform::displays::demo
