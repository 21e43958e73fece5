#pragma once
// The password managers and keychain apps whose copies the clipboard history never keeps: the
// ignore list a new history starts with, which a shared setup's list may add to but never drop.

#include <array>
#include <string_view>

namespace clipboardcore {

inline constexpr std::array<std::string_view, 11> passwordManagers{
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

} // namespace clipboardcore
