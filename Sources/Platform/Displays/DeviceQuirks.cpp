/*
 * Keeps the table of monitor deviations as compile-time data and looks entries up by key. A lookup
 * returns a reference into the table, which lives as long as the program, so callers may hold on
 * to it.
 */
#include "Platform/Displays/DeviceQuirks.h"

namespace platform::displays {

namespace {

// An entry names just the fields that differ; the rest keep the defaults of DeviceQuirk, such as
// the 40 ms reply delay of "plain". Keys must be unique, as the first match wins.
constexpr std::array<DeviceQuirk, 5> kQuirks{{
    {.key = "plain", .description = "MCCS as written: replies after 40 ms, clamps writes above the maximum"},
    {.key = "strandvik-27q",
     .description =
         "Sharpness in steps of 8; colour tones set the gains and moving a gain selects the custom tone 5; reports 4 as the colour preset's maximum; answers 0xF4 only under 0x50",
     .replyDelayMicros = 35'000,
     .steppedCode = 0x87,
     .step = 8,
     .tonesDriveGains = true,
     .tones = {{{88, 94, 100}, {100, 100, 100}, {100, 92, 82}, {100, 86, 70}}},
     .colorPresetMaximumReported = 4,
     .clampsAboveMaximum = false,
     .codeOnAddress50 = 0xF4},
    {.key = "slow-reply",
     .description = "Needs 80 ms before its reply can be read, longer than the usual read wait",
     .replyDelayMicros = 80'000},
    {.key = "gain-lock",
     .description = "Acknowledges RGB gain writes but keeps its gains (a locked picture mode)",
     .lockedCodes = {0x16, 0x18, 0x1A, 0}},
    {.key = "mcdp29xx-dock",
     .description = "Behind an MCDP29xx converter: answers at chip address 0xB7, replies after 45 ms",
     .replyDelayMicros = 45'000},
}};

} // namespace

std::span<const DeviceQuirk> deviceQuirks() { return kQuirks; }

const DeviceQuirk& deviceQuirk(std::string_view key) {
    for (const auto& q : kQuirks)
        if (q.key == key) return q;
    // This fallback is why "plain" must stay at index 0.
    return kQuirks[0];
}

} // namespace platform::displays
