// HID++ reports on any bytes: parsing never reads past the report, a parsed message carries
// what the bytes say, a request built from it parses back to it, and the reprogrammable
// controls' info and notification parsing hold their promises on its parameters.

#include "FuzzCheck.h"

#include "LogitechCore/HIDPP.h"
#include "LogitechCore/Reprog.h"

// The harness's own namespace keeps its using-directives to itself (the replay build
// compiles the harnesses together).
namespace fuzzhidppmessage {

using namespace logitechcore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so reading past the report is caught.
    std::vector<std::uint8_t> report(data, data + size);
    auto parsed = HIDPP::parse(report);
    if (!parsed) {
        fuzz::check(size < HIDPP::shortLength || !HIDPP::isReportID(report[0]), "only non-reports are refused");
        return 0;
    }
    fuzz::check(size >= HIDPP::shortLength && HIDPP::isReportID(report[0]), "a parsed report is a report");
    if (auto* m = std::get_if<HIDPP::Message>(&*parsed)) {
        fuzz::check(m->deviceIndex == report[1] && m->featureIndex == report[2], "a message keeps its indices");
        fuzz::check(m->function < 16 && m->softwareID < 16, "function and software ID are nibbles");
        fuzz::check(m->params.size() <= size - 4, "the parameters are inside the report");

        auto again = HIDPP::request(m->deviceIndex, m->featureIndex, m->function, m->params);
        fuzz::check(again.size() == HIDPP::shortLength || again.size() == HIDPP::longLength,
                    "requests are short or long");
        auto back = HIDPP::parse(again);
        fuzz::check(back.has_value(), "a built request parses");
        if (auto* r = std::get_if<HIDPP::Message>(&*back)) {
            fuzz::check(r->deviceIndex == m->deviceIndex && r->function == m->function &&
                            r->softwareID == HIDPP::softwareID,
                        "a built request keeps what it was built from");
        }

        auto info = Reprog::parseInfo(0, m->params);
        if (info) {
            fuzz::check(m->params.size() > 4 && info->cid != 0, "control info needs five bytes and a control");
            fuzz::check(!info->name().empty(), "every control has a name");
        }
        for (auto cid : Reprog::pressed(m->params)) fuzz::check(cid != 0, "only real controls are held");
    }
    (void)HIDPP::name(static_cast<std::uint16_t>(size >= 2 ? (report[0] << 8) | report[1] : 0));
    return 0;
}

} // namespace fuzzhidppmessage
