#include "ClipboardCore/ClipboardSettings.h"

#include <limits>

namespace clipboardcore {

const std::vector<std::string>& ClipboardSettings::defaultIgnored() {
    static const std::vector<std::string> bundles{
        "com.1password.1password",
        "com.1password.1password7",
        "com.agilebits.onepassword7",
        "com.agilebits.onepassword-osx",
        "com.bitwarden.desktop",
        "com.apple.keychainaccess",
        "com.apple.Passwords",
        "org.keepassxc.keepassxc",
        "com.dashlane.dashlanephonefinal",
        "com.lastpass.lastpassmacdesktop",
        "in.sinew.Enpass-Desktop",
    };
    return bundles;
}

namespace {
std::int64_t saturatingProduct(std::int64_t count, std::int64_t unit) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(count, unit, &out)) {
        return count < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return out;
}
} // namespace

std::int64_t ClipboardSettings::maxTextBytes() const { return saturatingProduct(maxTextKB, 1024); }
std::int64_t ClipboardSettings::maxImageBytes() const { return saturatingProduct(maxImageMB, 1048576); }

} // namespace clipboardcore
