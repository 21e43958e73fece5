/*
 * Swaps display identifiers in a text for hash tokens. scrub takes the displays one after another,
 * gets each replacement from token and lets replaceAll put it in, each pass working on the result
 * of the one before.
 */
#include "DisplayCore/Redaction.h"

#include <openssl/sha.h>

namespace displaycore::Redaction {

std::string token(std::string_view value, std::string_view label) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(value.data()), value.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(label);
    out += '#';
    for (int i = 0; i < 4; ++i) {
        // High half of the byte first: 0xA7 gives "a7", so four bytes give eight digits.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

namespace {
void replaceAll(std::string& text, std::string_view needle, const std::string& with) {
    if (needle.empty()) return; // an empty identifier occurs everywhere and names nothing
    std::string out;
    std::size_t from = 0;
    // The search goes on behind the match in the old text, so inserted tokens are not searched in
    // this pass.
    for (std::size_t at; (at = text.find(needle, from)) != std::string::npos; from = at + needle.size()) {
        out.append(text, from, at - from);
        out += with;
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}
} // namespace

std::string scrub(std::string_view text, const std::vector<DisplayDescriptor>& displays) {
    std::string t(text);
    for (const auto& d : displays) {
        replaceAll(t, d.uuid, token(d.uuid, "uuid"));
        if (d.edidUUID) replaceAll(t, *d.edidUUID, token(*d.edidUUID, "edid"));
        if (d.identity.alphaSerial) replaceAll(t, *d.identity.alphaSerial, token(*d.identity.alphaSerial, "serial"));
        const std::string serial = std::to_string(d.identity.serial);
        // Short numbers would also hit unrelated digits: a serial of 12 would alter "120 Hz".
        if (serial.size() >= 6) replaceAll(t, serial, token(serial, "sn"));
    }
    return t;
}

} // namespace displaycore::Redaction
