#pragma once
// What the person chose on the simulated desk that outlasts a run of the app: the gear they
// left unplugged and whether the venue's people decide shares by hand. Kept in desk.json in
// the simulated Mac's folder, where the privacy prompts' answers are kept too, and put back
// when the desk is made at the next start; a file that cannot be read is set aside.

#include <array>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>

#include "QuendalKit/JSONStore.h"
#include "Support/Coding.h"

namespace desk {

// The demo gear that can be plugged in and out, in the order the desk lists it.
enum class Gear {
    usbHeadset,
    bluetoothHeadset,
    hdmiAudio,
    externalMonitor,
    logitechMouse,
    logitechKeyboard,
    usbKeyboard
};
inline constexpr Gear allGear[] = {Gear::usbHeadset,    Gear::bluetoothHeadset, Gear::hdmiAudio,  Gear::externalMonitor,
                                   Gear::logitechMouse, Gear::logitechKeyboard, Gear::usbKeyboard};

struct DeskChoices {
    std::set<Gear> unplugged;
    bool reviewByHand = false;
    bool operator==(const DeskChoices&) const = default;
};

// The file's name in the simulated world's folder.
inline constexpr std::string_view deskChoicesFile = "desk.json";

using DeskChoicesStore = quendalkit::JSONStore<DeskChoices>;

} // namespace desk

template <> struct support::EnumStrings<desk::Gear> {
    using G = desk::Gear;
    static constexpr std::array<std::pair<G, std::string_view>, 7> values{{
        {G::usbHeadset, "usbHeadset"},
        {G::bluetoothHeadset, "bluetoothHeadset"},
        {G::hdmiAudio, "hdmiAudio"},
        {G::externalMonitor, "externalMonitor"},
        {G::logitechMouse, "logitechMouse"},
        {G::logitechKeyboard, "logitechKeyboard"},
        {G::usbKeyboard, "usbKeyboard"},
    }};
};

template <> struct support::Record<desk::DeskChoices> {
    using T = desk::DeskChoices;
    static constexpr auto fields =
        std::make_tuple(defaulted("unplugged", &T::unplugged), defaulted("reviewByHand", &T::reviewByHand));
};
