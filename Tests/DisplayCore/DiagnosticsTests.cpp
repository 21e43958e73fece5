/*
 * Checks the diagnostics path from recorded events to the exported JSON, along with the redaction
 * and date text it depends on. Events enter a bounded log stamped by the runtime's clock, and the
 * exporter combines them with a display list and system information. In a redacted export, display
 * fields become tokens and event messages are scrubbed of the identifiers of known displays. The
 * log also remembers displays that scans reported, so a monitor that has since been unplugged is
 * still covered.
 */
#include "DisplayCore/DiagnosticsExporter.h"
#include "DisplayCore/DiagnosticsLog.h"
#include "DisplayCore/ISO8601.h"
#include "DisplayCore/Preset.h"
#include "DisplayCore/Redaction.h"
#include "Platform/System/SystemInfo.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

using namespace displaycore;
using Kind = DiagnosticEvent::Kind;

TEST(DiagnosticsLog, KeepsTheNewest500) {
    runtime::TestRuntime rt;
    DiagnosticsLog log;
    int changes = 0;
    log.setOnChange([&] { ++changes; });
    // With 500 kept out of 600, the first hundred drop off and "101" becomes the oldest.
    for (int i = 1; i <= 600; ++i) log.record(Kind::info, std::to_string(i));
    const auto events = log.events();
    ASSERT_EQ(events.size(), 500u);
    EXPECT_EQ(events.front().message, "101");
    EXPECT_EQ(events.back().message, "600");
    EXPECT_EQ(changes, 600);
    log.clear();
    EXPECT_TRUE(log.events().empty());
    // Clearing notifies once too, on top of the 600 records.
    EXPECT_EQ(changes, 601);
}

TEST(DiagnosticsLog, TheNewestDDCEvent) {
    runtime::TestRuntime rt;
    DiagnosticsLog log;
    log.record(Kind::info, "a");
    // Other kinds don't count, so a log holding only an info event has no DDC event to return.
    EXPECT_FALSE(log.lastDDCEvent());
    log.record(Kind::ddc, "first", TransportKind::fake, true);
    log.record(Kind::ddc, "second", TransportKind::hardware, false);
    log.record(Kind::topology, "later");
    // The topology event is newer but is passed over, and the failed "second" wins over the
    // successful "first": order decides, not outcome.
    EXPECT_EQ(log.lastDDCEvent()->message, "second");
    EXPECT_EQ(log.lastDDCEvent()->transport, TransportKind::hardware);
}

TEST(DiagnosticsLog, EventsHaveFreshIdsAndTheRuntimeClocksTime) {
    // The runtime is created before the log because record() takes its timestamp from the
    // runtime's clock.
    runtime::TestRuntime rt(1000);
    DiagnosticsLog log;
    log.record(Kind::info, "x");
    rt.advance(runtime::seconds(2));
    log.record(Kind::info, "x");
    const auto e = log.events();
    // The two events carry the same message, so the id is what tells them apart.
    EXPECT_NE(e[0].id, e[1].id);
    EXPECT_EQ(e[0].timestamp.seconds, 1000);
    EXPECT_EQ(e[1].timestamp.seconds, 1002);
    auto keyed = support::encodeJSON(e[0]).value();
    // Absent optionals are left out of the JSON, and decoding without them still gives an equal
    // event.
    EXPECT_EQ(keyed.find("transport"), std::string::npos);
    EXPECT_EQ(keyed.find("\"ok\""), std::string::npos);
    EXPECT_EQ(support::decodeJSON<DiagnosticEvent>(keyed).value(), e[0]);
}

TEST(DiagnosticsLog, ACallbackMayRecordAndManyThreadsMayWrite) {
    runtime::TestRuntime rt;
    DiagnosticsLog log;
    // Atomic because the callback also runs while four threads are recording.
    std::atomic<int> nested{0};
    log.setOnChange([&] {
        // The nested record triggers the callback again. Only the first call sees 0, so the
        // recursion stops after one extra event. Calling back while holding a lock that record()
        // or events() needs would hang here.
        if (nested.fetch_add(1) == 0) log.record(Kind::info, "from the callback");
        (void)log.events();
    });
    log.record(Kind::info, "start");
    EXPECT_EQ(log.events().size(), 2u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) log.record(Kind::ddc, "x", TransportKind::fake, true);
        });
    for (auto& t : threads) t.join();
    // 802 events were recorded, 2 before the threads and 4 times 200 in them, and the cap holds
    // under concurrent writers.
    EXPECT_EQ(log.events().size(), 500u);
}

TEST(Redaction, Tokens) {
    // The label is only put in front: the same value gives the same eight hex digits under "uuid"
    // and "sn". Lines about one display can therefore still be matched up after redaction.
    EXPECT_EQ(Redaction::token("abc", "uuid"), "uuid#ba7816bf");
    EXPECT_EQ(Redaction::token("abc", "sn"), "sn#ba7816bf");
    EXPECT_EQ(Redaction::token("", "edid"), "edid#e3b0c442");
}

// Fixes the vendor at 1, the model at 2 and the product name at "Panel 9", so tests vary only the
// identifiers that redaction deals with.
DisplayDescriptor display(std::string uuid, std::optional<std::string> edid, std::uint32_t serial,
                          std::optional<std::string> alpha) {
    return {
        std::move(uuid), std::move(edid), 7, DisplayIdentity(1, 2, serial, std::move(alpha), "Panel 9"), false, true};
}

TEST(Redaction, ScrubReplacesIdentifiersLiterally) {
    const auto d = display("AAAA-1111", "EDID-22", 123456, "SER-9");
    const auto t = [&](std::string_view text) { return Redaction::scrub(text, {d}); };
    // Every occurrence is replaced, not just the first.
    EXPECT_EQ(t("read on AAAA-1111 and AAAA-1111"),
              "read on " + Redaction::token("AAAA-1111", "uuid") + " and " + Redaction::token("AAAA-1111", "uuid"));
    EXPECT_EQ(t("aaaa-1111"), "aaaa-1111") << "case-sensitive";
    // Each kind of identifier gets its own label, so the token still tells what stood there.
    EXPECT_EQ(t("EDID-22 SER-9 123456"), Redaction::token("EDID-22", "edid") + " " +
                                             Redaction::token("SER-9", "serial") + " " +
                                             Redaction::token("123456", "sn"));
    // The sixth digit makes the difference: 123456 above is replaced in free text, 12345 is not.
    EXPECT_EQ(Redaction::scrub("serial 12345", {display("U", std::nullopt, 12345, std::nullopt)}), "serial 12345")
        << "5 digits stay";
    EXPECT_EQ(Redaction::scrub("Panel 9 vendor 1 model 2", {d}), "Panel 9 vendor 1 model 2");
    EXPECT_EQ(Redaction::scrub("nothing here", {d}), "nothing here");
    // An empty search text would match at every position, so such identifiers have to be skipped.
    EXPECT_EQ(Redaction::scrub("x", {display("", std::nullopt, 0, std::string(""))}), "x")
        << "empty identifiers are not replaced";
}

TEST(ISO8601, FormatsAndParsesWholeSecondsInUTC) {
    const support::Date d = support::Date::fromUnix(1738311300); // 2025-01-31T08:15:00Z
    EXPECT_EQ(formatISO8601(d), "2025-01-31T08:15:00Z");
    // Fractions are cut off, not rounded: 0.9 s past the second still prints :00.
    EXPECT_EQ(formatISO8601(support::Date{d.seconds + 0.9}), "2025-01-31T08:15:00Z");
    // Date counts its seconds from the start of 2001, so fromUnix has to shift by the 978307200
    // seconds between the two epochs.
    EXPECT_EQ(formatISO8601(support::Date{0}), "2001-01-01T00:00:00Z");
    EXPECT_EQ(parseISO8601("2025-01-31T08:15:00Z")->seconds, d.seconds);
    // An offset is applied while parsing: 09:15 at +01:00 is 08:15 UTC, the same moment as above.
    EXPECT_EQ(parseISO8601("2025-01-31T09:15:00+01:00")->seconds, d.seconds);
    // Refused are fractional seconds, a missing zone, a space for the T, days and months that
    // don't exist, and trailing text.
    for (const char* bad : {"2025-01-31T08:15:00.5Z", "2025-01-31T08:15:00", "2025-01-31 08:15:00Z",
                            "2025-02-30T00:00:00Z", "2025-13-01T00:00:00Z", "", "2025-01-31T08:15:00ZZ"})
        EXPECT_FALSE(parseISO8601(bad)) << bad;
    EXPECT_TRUE(parseISO8601("2024-02-29T00:00:00Z"));
}

// Supplies one set of displays and events to the plain and the redacted export, so their results
// can be compared field by field.
class ExportTest : public ::testing::Test {
  protected:
    std::vector<DiagnosticEvent> events() {
        const support::Date at = support::Date::fromUnix(1738311300);
        return {DiagnosticEvent(at, Kind::ddc, TransportKind::hardware,
                                "read Brightness = 50/100 on AAAA-1111 in 70 ms", true),
                DiagnosticEvent(at, Kind::userMark, std::nullopt, "User marked: screen went blank / No Signal"),
                DiagnosticEvent(at, Kind::info, std::nullopt, "serials 123456 and 12345, SER-9, EDID-22")};
    }
    // The first display has every identifier, the second a five-digit serial and no EDID or
    // alphanumeric serial, the third a serial of 0. The third event's message mentions both
    // numeric serials, to set scrubbed text against the display list.
    std::vector<DisplayDescriptor> displays{display("AAAA-1111", "EDID-22", 123456, "SER-9"),
                                            display("BBBB-2222", std::nullopt, 12345, std::nullopt),
                                            display("CCCC-3333", std::nullopt, 0, std::nullopt)};
    support::Date now = support::Date::fromUnix(1738314000);
    // The Mac the displays are on, on a version of its own.
    std::shared_ptr<platform::system::SimulatedSystem> mac = platform::system::SimulatedSystem::onVersion({14, 7, 2});
};

TEST_F(ExportTest, PlainExport) {
    // The time and the system are passed in, so the result doesn't depend on when or where the
    // test runs.
    const std::string json = DiagnosticsExporter::exportDocument(displays, events(), false, now, *mac).value();
    auto doc = support::decodeJSON<DiagnosticsExport>(json).value();
    EXPECT_FALSE(doc.redacted);
    EXPECT_EQ(doc.generatedAt, "2025-01-31T09:00:00Z");
    EXPECT_EQ(doc.macOS, "Version 14.7.2 (Build 24F74)");
    ASSERT_EQ(doc.displays.size(), 3u);
    EXPECT_EQ(doc.displays[0],
              (DiagnosticsExport::Display{"Panel 9", 1, 2, false, true, "AAAA-1111", "123456", "SER-9"}));
    EXPECT_EQ(doc.events[0], (DiagnosticsExport::Event{"2025-01-31T08:15:00Z", "ddc", "hardware", true,
                                                       "read Brightness = 50/100 on AAAA-1111 in 70 ms"}));
    // The encoder writes a slash as \/, so the raw text has to be searched in that form.
    EXPECT_NE(json.find(R"("User marked: screen went blank \/ No Signal")"), std::string::npos) << json;
    EXPECT_EQ(json.find("displayID"), std::string::npos);
    EXPECT_EQ(json.find("edid"), std::string::npos) << "the EDID UUID is not exported";
    EXPECT_EQ(json.find("manufacturer"), std::string::npos);
    // These positions pin the key order in the text, which decoding alone wouldn't show.
    EXPECT_LT(json.find("\"displays\""), json.find("\"events\""));
    EXPECT_LT(json.find("\"generatedAt\""), json.find("\"macOS\""));
    // The second display has no alphanumeric serial; the second event no transport or outcome.
    auto tree = support::parseJSON(json).value();
    const auto& second = (*(*tree["displays"]).array())[1];
    EXPECT_FALSE(second["alphaSerial"]);
    const auto& mark = (*(*tree["events"]).array())[1];
    EXPECT_FALSE(mark["transport"]);
    EXPECT_FALSE(mark["ok"]);
}

TEST_F(ExportTest, RedactedExportLeaksNoIdentifier) {
    const std::string json = DiagnosticsExporter::exportDocument(displays, events(), true, now, *mac).value();
    // 12345 isn't in this list because the third message keeps it: a five-digit serial is scrubbed
    // from the display list but not from free text.
    for (const char* secret : {"AAAA-1111", "BBBB-2222", "CCCC-3333", "EDID-22", "SER-9", "123456"})
        EXPECT_EQ(json.find(secret), std::string::npos) << secret;
    EXPECT_NE(json.find("Panel 9"), std::string::npos);
    auto doc = support::decodeJSON<DiagnosticsExport>(json).value();
    EXPECT_TRUE(doc.redacted);
    EXPECT_EQ(doc.displays[0].uuid, Redaction::token("AAAA-1111", "uuid"));
    EXPECT_EQ(doc.displays[0].serial, Redaction::token("123456", "sn"));
    EXPECT_EQ(doc.displays[0].alphaSerial, Redaction::token("SER-9", "serial"));
    EXPECT_EQ(doc.displays[1].serial, Redaction::token("12345", "sn")) << "every serial in the display list";
    // Even a serial of 0 becomes a token in the display list, so the export doesn't reveal that it
    // was zero.
    EXPECT_EQ(doc.displays[2].serial, Redaction::token("0", "sn"));
    // A missing serial stays missing instead of turning into a token.
    EXPECT_FALSE(doc.displays[1].alphaSerial);
    EXPECT_EQ(doc.displays[0].vendor, 1u);
    EXPECT_EQ(doc.events[2].message, "serials " + Redaction::token("123456", "sn") + " and 12345, " +
                                         Redaction::token("SER-9", "serial") + ", " +
                                         Redaction::token("EDID-22", "edid"));
}

TEST_F(ExportTest, NothingToExport) {
    auto doc =
        support::decodeJSON<DiagnosticsExport>(DiagnosticsExporter::exportDocument({}, {}, true, now, *mac).value())
            .value();
    // Empty input still gives a complete document that decodes, with two empty lists.
    EXPECT_TRUE(doc.displays.empty());
    EXPECT_TRUE(doc.events.empty());
    EXPECT_EQ(DiagnosticsExporter::plainFileName, "display-diagnostics.json");
    EXPECT_EQ(DiagnosticsExporter::redactedFileName, "display-diagnostics-redacted.json");
}

} // namespace

// A date that is not finite, or past what the text form holds, is refused rather than written
// as some other date; the checks come before any conversion.
TEST(ISO8601, BadDatesHaveNoText) {
    // 1e12 is finite but lies more than 31,000 years after 2001, past the four-digit years the
    // text form holds.
    const double bad[] = {
        std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1e300, -1e300,
        1e12};
    for (double s : bad) EXPECT_EQ(iso8601Text(support::Date{s}), std::nullopt) << s;
    // The last second of the year 9999 is still accepted, which marks the upper bound.
    EXPECT_EQ(iso8601Text(support::Date::fromUnix(253402300799.0)), "9999-12-31T23:59:59Z");
    EXPECT_EQ(iso8601Text(support::Date{0}), "2001-01-01T00:00:00Z");
    // A preset with such a date cannot be written at all.
    Preset p;
    p.name = "Bad";
    p.createdAt = support::Date{std::nan("")};
    // The failed date fails the whole encoding, so no partly written preset comes out.
    EXPECT_FALSE(support::encodeJSON(p));
    p.createdAt = support::Date{1e300};
    EXPECT_FALSE(support::encodeJSON(p));
    p.createdAt = support::Date{760000000};
    EXPECT_TRUE(support::encodeJSON(p));
}

// A monitor unplugged before the export still has its identifiers scrubbed from the lines that
// name it: the log remembers every display a scan found.
TEST_F(ExportTest, ARedactedExportScrubsEveryDisplayTheLogHasSeen) {
    DiagnosticsLog log;
    const auto gone = display("DDDD-4444", "EDID-44", 765432, "OLD-1");
    // Noting adds to what the log has seen. The second call leaves out the old monitor without
    // forgetting it, and noting displays[0] twice keeps one entry, hence the count of 2 at the
    // end.
    log.noteDisplays({gone, displays[0]});
    log.noteDisplays({displays[0]}); // the old monitor is unplugged
    for (const auto& e : events()) log.record(e);
    // This line names the unplugged monitor by all four identifiers, none of which the connected
    // list could supply.
    log.record(DiagnosticEvent(now, Kind::ddc, TransportKind::hardware,
                               "read Contrast on DDDD-4444 (EDID-44, 765432, OLD-1)", true));
    const std::vector<DisplayDescriptor> connected{displays[0]};
    // Scrubbing draws on the displays the log has seen, while the exported list comes from
    // connected alone.
    const std::string json = DiagnosticsExporter::exportDocumentFromLog(connected, log, true, now, *mac).value();
    for (const char* secret : {"DDDD-4444", "EDID-44", "765432", "OLD-1", "AAAA-1111", "SER-9"})
        EXPECT_EQ(json.find(secret), std::string::npos) << secret;
    EXPECT_NE(json.find(Redaction::token("DDDD-4444", "uuid")), std::string::npos);
    // Only the connected display is listed.
    auto doc = support::decodeJSON<DiagnosticsExport>(json).value();
    ASSERT_EQ(doc.displays.size(), 1u);
    // The plain export keeps everything as it is.
    EXPECT_NE(DiagnosticsExporter::exportDocumentFromLog(connected, log, false, now, *mac).value().find("DDDD-4444"),
              std::string::npos);
    EXPECT_EQ(log.seenDisplays().size(), 2u);
}
