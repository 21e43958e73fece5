#pragma once
// A simulated Mac's root folder in a fresh temporary folder, with helpers that install audio
// server plug-in bundles into its plug-in folder. Removed with everything in it at the end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace plugintest {

namespace fs = std::filesystem;

inline constexpr const char* kMicUID = "QuendalMicDevice_UID";

class TempRoot {
  public:
    TempRoot() {
        std::string pattern = (fs::temp_directory_path() / "quendal-root-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        root_ = pattern;
        fs::create_directories(plugIns());
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const fs::path& path() const { return root_; }
    fs::path plugIns() const { return root_ / "Library" / "Audio" / "Plug-Ins" / "HAL"; }

    // The built QuendalMic bundle, copied in under `name`.
    fs::path installMic(const std::string& name = "QuendalMic.driver") const {
        fs::path to = plugIns() / name;
        fs::copy(QUENDALMIC_BUNDLE, to, fs::copy_options::recursive);
        return to;
    }

    // An Info.plist naming the executable, the identifier and one factory for `type`.
    static std::string plist(const std::string& identifier, const std::string& executable, const std::string& factory,
                             const std::string& type = "443abab8-e7b3-491a-b985-beb9187030db") {
        const std::string factoryID = "0d5f3c8e-2b61-4f0a-9c7d-41e8a6b2f917";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
               "<key>CFBundleIdentifier</key><string>" +
               identifier +
               "</string>\n"
               "<key>CFBundleExecutable</key><string>" +
               executable +
               "</string>\n"
               "<key>CFPlugInFactories</key><dict><key>" +
               factoryID + "</key><string>" + factory +
               "</string></dict>\n"
               "<key>CFPlugInTypes</key><dict><key>" +
               type + "</key><array><string>" + factoryID + "</string></array></dict>\n</dict></plist>\n";
    }

    // A bundle folder with the given Info.plist text (none when empty) and, unless told
    // otherwise, a copy of the probe library as Contents/MacOS/Probe.
    fs::path installBundle(const std::string& name, const std::string& plistText, bool withProbe = true) const {
        fs::path bundle = plugIns() / name;
        fs::create_directories(bundle / "Contents" / "MacOS");
        if (!plistText.empty()) write(bundle / "Contents" / "Info.plist", plistText);
        if (withProbe) fs::copy_file(PROBE_PLUGIN, bundle / "Contents" / "MacOS" / "Probe");
        return bundle;
    }

    // A probe bundle whose plist picks `factory`.
    fs::path installProbe(const std::string& name, const std::string& factory, const std::string& identifier) const {
        return installBundle(name, plist(identifier, "Probe", factory));
    }

    static void write(const fs::path& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }

  private:
    fs::path root_;
};

} // namespace plugintest
