#pragma once
// The wire between our adb stand-in and the simulated TV's debugging service: text lines over
// TCP, one request and one reply each, on port 5555.
//
//   adb → TV   "HELLO <key>"        TV → adb  "DEVICE" | "UNAUTHORIZED" | "DENIED" | "OFFLINE"
//   adb → TV   "INSTALL <size>" and then <size> bytes of the package (only after DEVICE)
//                                    TV → adb  "SUCCESS" | "FAILURE <code>"
//   adb → TV   "BYE <key>"          TV → adb  "OK"  (forgets a refusal: the next HELLO asks again)

#include "Support/Sockets.h"

#include <cstdint>
#include <string_view>

namespace platform::network::tvwire {

inline constexpr std::uint16_t port = 5555;
inline constexpr std::string_view hello = "HELLO", install = "INSTALL", bye = "BYE";
inline constexpr std::string_view device = "DEVICE", unauthorized = "UNAUTHORIZED", denied = "DENIED",
                                  offline = "OFFLINE", success = "SUCCESS", failure = "FAILURE", ok = "OK";
inline constexpr std::uint64_t maxPackage = 262'144'000; // the largest package the TV takes
inline constexpr std::size_t maxLine = 4096;

using support::sendAll;

} // namespace platform::network::tvwire
