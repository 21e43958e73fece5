/*
 * Translates between control codes and text, catalogue names first and a hexadecimal form for the
 * rest, so that from() turns whatever key() returns back into the same control.
 */
#include "DisplayCore/Control.h"

#include "DisplayCore/Catalog.h"

#include <cstdio>

namespace displaycore {

const std::array<Control, 9>& Control::allCases() {
    static constexpr std::array<Control, 9> all{brightness, contrast,  colorPreset, red,  green,
                                                blue,       sharpness, volume,      input};
    return all;
}

// Collected once from the catalogue; the controller starts with this set as its permitted writes.
const std::set<Control>& Control::defaultWritable() {
    static const std::set<Control> writable = [] {
        std::set<Control> s;
        for (const auto& spec : Catalog::known())
            if (spec.hardwareVerified) s.insert(spec.control);
        return s;
    }();
    return writable;
}

std::optional<Control> Control::from(std::string_view key) {
    for (const auto& c : allCases())
        if (c.key() == key) return c;
    if (!key.starts_with("vcp")) return std::nullopt;
    const std::string_view digits = key.substr(3);
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (char ch : digits) {
        unsigned d;
        if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
        else if (ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
        else return std::nullopt;
        value = value * 16 + d;
        // Testing after each digit stops the number long before it could overflow, however long
        // the text is: "vcp1ff" goes 0x1, 0x1F, 0x1FF and is rejected there. Leading zeros do no
        // harm, so "vcp0010" gives 0x10.
        if (value > 0xFF) return std::nullopt;
    }
    return Control(static_cast<std::uint8_t>(value));
}

std::string Control::key() const {
    if (const SettingSpec* s = Catalog::spec(*this)) return s->key;
    // Three letters, two digits and the terminator take 6 of the 8 bytes.
    char buf[8];
    std::snprintf(buf, sizeof buf, "vcp%02x", rawValue);
    return buf;
}

std::string Control::label() const {
    if (const SettingSpec* s = Catalog::spec(*this)) return s->label;
    char buf[12];
    std::snprintf(buf, sizeof buf, "VCP 0x%02X", rawValue);
    return buf;
}

} // namespace displaycore
