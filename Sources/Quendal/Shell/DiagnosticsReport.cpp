/*
 * Builds a plain-text report on the app and its Mac: versions, features, permissions, recipes, and
 * the audio, input and display state of a live run. The make method appends to one string, calling
 * a helper for each larger section, and the helpers read the run's models without changing
 * settings. Names from outside are quoted with hidden characters revealed. Display serials and
 * keys become tokens as their lines are written, while hardware addresses and the data folder's
 * path are replaced in a last pass over the finished text. That pass must therefore stay last, so
 * that it also covers lines added later, the error line included.
 */
#include "Quendal/Shell/DiagnosticsReport.h"

#include "Quendal/Onboarding/SetupChecks.h"

#include "AudioCore/AudioSettings.h"
#include "DisplayCore/Redaction.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "Support/Unicode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "Quendal/Shell/Wiring/SharedState.h"
#include "QuendalKit/FeatureStore.h"

namespace shell {

namespace {

// A name from outside (a device's, a plugin's): quoted, every invisible or reordering
// character written out, so that what the report shows is what the name holds.
std::string shown(std::string_view name) { return "\u201C" + support::unicode::revealed(name) + "\u201D"; }

// %g keeps six significant digits and drops trailing zeros, so -3.50 shows as "-3.5" and 1000.0 as
// "1000". From a million up it turns to exponent form, 1000000 showing as "1e+06".
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string onOff(bool on) { return on ? "on" : "off"; }

// Each display the registry lists: its name, identity (serials and EDID UUID as stable tokens,
// never as they are), its key's token, its connection and the last answer the model had from it.
void displays(std::string& out, const displayapp::AppModel& model) {
    using Reach = displayapp::AppModel::Reach;
    const auto& registry = *model.registry();
    const auto& list = registry.displays.get();
    // The count and the list come from the same snapshot. While a rescan is running the old list
    // is still shown, marked as such in the heading.
    out +=
        "Displays (" + std::to_string(list.size()) + (registry.snapshotIsCurrent() ? "" : ", being rescanned") + "):\n";
    if (list.empty()) out += "- none\n";
    for (const auto& d : list) {
        const auto& id = d.identity;
        std::string line = "- " + shown(d.displayName());
        line += ": vendor " + std::to_string(id.vendor) + ", model " + std::to_string(id.model);
        // A numeric serial of 0 is taken as absent. A display may have both a numeric and a text
        // serial, and then both tokens are shown.
        if (id.serial) line += ", serial " + displaycore::Redaction::token(std::to_string(id.serial), "serial");
        if (id.alphaSerial) line += ", serial " + displaycore::Redaction::token(*id.alphaSerial, "serial");
        if (d.edidUUID) line += ", EDID UUID " + displaycore::Redaction::token(*d.edidUUID, "edid");
        line += ", key " + displaycore::Redaction::token(displaycore::displayKey(d), "key");
        // The built-in panel's line ends here, so it carries no link, answer, selection or
        // brightness.
        if (d.isBuiltIn) {
            out += line + "; built-in, never written\n";
            continue;
        }
        line += d.hasEndpoint ? "; DDC/CI link" : "; no DDC/CI link";
        const auto& reach = model.reach.get();
        const auto it = reach.find(d.uuid);
        // The link is tested before the stored answer, so an answer kept from when the display had
        // a link is not reported for one that has none now. With a link but no entry under its
        // UUID, the display has not been asked yet.
        if (!d.hasEndpoint) line += "; not asked";
        else if (it == reach.end()) line += "; not asked yet";
        else if (it->second == Reach::checking) line += "; being asked";
        else if (it->second == Reach::responds) line += "; answered a brightness read";
        else line += "; did not answer a brightness read";
        if (model.selectedUUID.get() == d.uuid) {
            line += "; selected";
            // The model's value is asked for by control alone, with no display named, so
            // brightness is reported only on the selected display's line. It shows as current over
            // maximum, such as "brightness 50 / 100", and is left out when the model has no value.
            if (auto b = model.value(displaycore::Control::brightness))
                line += ", brightness " + std::to_string(b->current) + " / " + std::to_string(b->maximum);
        }
        out += line + "\n";
    }
}

// Each audio device with what it is to the app; then the Logitech devices the hub sees.
void devices(std::string& out, const audioapp::AudioModel* audio, const input::InputController* input) {
    out += "Audio devices:\n";
    // A missing audio model and an empty device list read the same here; the audio chains' lines
    // later tell whether the model was started.
    if (!audio || audio->devices.get().empty()) out += "- none\n";
    if (audio) {
        const auto settings = audio->settings();
        const auto defaultOut = audio->defaultOutputUID.get();
        const auto defaultIn = audio->defaultInputUID.get();
        for (const auto& d : audio->devices.get()) {
            // One device can hold several roles, so they are collected first and joined after. A
            // headset may read "output (2 ch), input (1 ch), default output", while a device with
            // no role ends at the colon.
            std::vector<std::string> roles;
            if (d.isQuendalInternal()) roles.push_back("the app\u2019s own");
            if (d.hasOutput()) roles.push_back("output (" + std::to_string(d.outputChannels) + " ch)");
            if (d.hasInput()) roles.push_back("input (" + std::to_string(d.inputChannels) + " ch)");
            if (defaultOut == d.uid) roles.push_back("default output");
            if (defaultIn == d.uid) roles.push_back("default input");
            if (settings.eq.targetUID == d.uid) roles.push_back("the output chain\u2019s device");
            if (settings.mic.sourceUID == d.uid) roles.push_back("the microphone chain\u2019s source");
            if (std::ranges::find(settings.inputPin.preferredUIDs, d.uid) != settings.inputPin.preferredUIDs.end())
                roles.push_back("a pinned input");
            // The UID is shown in full here apart from hidden characters being written out; a
            // hardware address within it becomes a token in the last pass of make.
            std::string line = "- " + shown(d.name) + " (" + support::unicode::revealed(d.uid) + "):";
            for (std::size_t i = 0; i < roles.size(); ++i) line += (i ? ", " : " ") + roles[i];
            out += line + "\n";
        }
    }
    // Unlike the audio heading, this one is left out altogether when there is no input controller
    // or no device.
    if (input && !input->logiDevices.get().empty()) {
        out += "Logitech devices:\n";
        for (const auto& d : input->logiDevices.get()) {
            // The role is worked out from the device's name and the Logitech kind, not read from
            // the device or from a stored setting.
            const auto role = quendalkit::roleOf(quendalkit::DeviceSignature::Kind::logitech, d.name);
            out += "- " + shown(d.name) + ": " + role.rawValue + "\n";
        }
    }
}

// Sums up one equalizer profile for either chain. A disabled profile is reported as off without
// its bands, even when it has some set.
std::string profile(const audiocore::EQProfile& p) {
    if (!p.enabled) return "equalizer off";
    std::string bands;
    for (const auto& b : p.bands) {
        // A peak band at 0 dB changes nothing, so it is skipped; bands of other kinds are listed
        // whatever their gain. When no band is left the text says "flat", though the preamp is
        // still given.
        if (b.gainDB == 0 && b.kind == audiocore::BiquadCoefficients::Kind::peak) continue;
        if (!bands.empty()) bands += ", ";
        bands += number(b.freq) + " Hz " + std::string(audiocore::kindText(b.kind)) + " " + number(b.gainDB) + " dB";
    }
    return "equalizer preamp " + number(p.preampDB) + " dB, " + (bands.empty() ? std::string("flat") : bands);
}

// Lists the slots in their stored order, numbered from 1, with disabled ones kept and marked
// "off". Two slots read as "plugins: 1. … (on), 2. … (off)".
std::string plugins(const std::vector<audiocore::PluginSlot>& slots) {
    if (slots.empty()) return "no plugins";
    std::string out = "plugins";
    for (std::size_t i = 0; i < slots.size(); ++i)
        out += std::string(i ? "," : ":") + " " + std::to_string(i + 1) + ". " + shown(slots[i].name) + " by " +
               shown(slots[i].manufacturer) + " (" + onOff(slots[i].enabled) + ")";
    return out;
}

// With a threshold of -18, a ratio of 4 and a makeup of 6 this reads "compressor -18 dB, 4:1,
// makeup 6 dB".
std::string compressor(const audiocore::CompressorSettings& c) {
    if (!c.enabled) return "compressor off";
    return "compressor " + number(c.thresholdDB) + " dB, " + number(c.ratio) + ":1, makeup " + number(c.makeupDB) +
           " dB";
}

// Turns a device UID into a readable name in three steps: the connected device's name, else the
// name remembered in the settings, else the UID itself. The last two are marked as not connected.
// No UID at all gives the caller's text, since what that means differs between the two chains.
std::string deviceNamed(const audioapp::AudioModel& audio, const std::optional<std::string>& uid,
                        const std::string& none) {
    if (!uid) return none;
    for (const auto& d : audio.devices.get())
        if (d.uid == *uid) return shown(d.name);
    // The names are copied into a local, which keeps the iterator below valid until the return.
    const auto known = audio.settings().knownNames;
    const auto it = known.find(*uid);
    return (it != known.end() ? shown(it->second) : support::unicode::revealed(*uid)) + " (not connected)";
}

// The output and microphone chains as they are set.
void chains(std::string& out, const audioapp::AudioModel& audio) {
    const auto s = audio.settings();
    const auto& eq = s.eq;
    std::string output = "Output chain: " + onOff(eq.enabled) + "; device " +
                         deviceNamed(audio, eq.targetUID, "the system\u2019s default output");
    // Equalizer profiles are kept per output device. With a chosen device its own profile is
    // reported, otherwise the default profile, matching the device named just before.
    output += "; " + profile(eq.targetUID ? eq.profile(*eq.targetUID) : eq.defaultProfile);
    output += "; " + compressor(eq.dynamics.compressor);
    output += "; limiter " + (eq.dynamics.limiterEnabled ? "at " + number(eq.dynamics.ceilingDB) + " dB" : "off");
    output += "; " + plugins(eq.plugins);
    out += output + "\n";
    const auto& mic = s.mic;
    std::string line =
        "Microphone chain: " + onOff(mic.enabled) + "; source " + deviceNamed(audio, mic.sourceUID, "none chosen");
    line += "; gain " + number(mic.gainDB) + " dB";
    line += "; high-pass " + (mic.highPassEnabled ? "at " + number(mic.highPassHz) + " Hz" : "off");
    line += "; " + profile(mic.eq);
    line += "; gate " + (mic.gate.enabled ? "at " + number(mic.gate.thresholdDB) + " dB" : "off");
    line += "; " + compressor(mic.compressor);
    line += "; " + plugins(mic.plugins);
    out += line + "\n";
}

// The cast matters: the report holds UTF-8 bytes such as those of curly quotes, which can be
// negative as char, and the ctype functions are undefined for negative values other than EOF.
bool hexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool letterOrDigit(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The length of the hardware address that starts at `at` (six or more two-digit hexadecimal
// groups joined by one kind of separator, '-' or ':', standing apart from letters and digits:
// a Bluetooth or network address), or 0.
std::size_t addressAt(std::string_view text, std::size_t at) {
    // A match may not begin inside a longer word or number, so the preceding character is looked
    // at as well.
    if (at > 0 && letterOrDigit(text[at - 1])) return 0;
    std::size_t end = at;
    int groups = 0;
    char separator = 0;
    while (end + 2 <= text.size() && hexDigit(text[end]) && hexDigit(text[end + 1])) {
        ++groups;
        end += 2;
        // The separator is consumed only when two hexadecimal digits follow it, and it must be the
        // same as the first one. In "aa:bb:cc:dd:ee:ff:output" the scan therefore stops after "ff"
        // and the length is 17, leaving ":output" in the text.
        const bool joined = end + 3 <= text.size() && (text[end] == '-' || text[end] == ':') &&
                            (separator == 0 || text[end] == separator) && hexDigit(text[end + 1]) &&
                            hexDigit(text[end + 2]);
        if (!joined) break;
        separator = text[end];
        ++end;
    }
    // Fewer than six groups, as in a time like "12:30:45", is no address. Nor is a run that goes
    // straight on into a letter or digit, such as "aa:bb:cc:dd:ee:ff0".
    if (groups < 6 || (end < text.size() && letterOrDigit(text[end]))) return 0;
    return end - at;
}

// `text` with its identifiers as tokens, as display serials are: every hardware address (a
// Bluetooth device's UID holds one) and the data folder's path (the home folder and the user's
// name), wherever they show, the folder's in the paths under it too. The address's token does
// not depend on its letters' case or its separators, so one device has one token.
std::string tokened(std::string_view text, const std::string& dataFolder) {
    // The folder is replaced before the addresses: a path that itself holds an address would no
    // longer match the folder's text once that address had become a token.
    std::string t(text);
    if (dataFolder.size() > 1) { // never the root alone, which every path holds
        const std::string folderToken = displaycore::Redaction::token(dataFolder, "folder");
        // The search goes on behind the inserted token, so the token itself is not searched again
        // and the loop ends even if it held the folder's text.
        for (std::size_t at = 0; (at = t.find(dataFolder, at)) != std::string::npos; at += folderToken.size())
            t.replace(at, dataFolder.size(), folderToken);
    }
    std::string out;
    out.reserve(t.size());
    // The scan reads t and writes to out, so the look back at the preceding character in addressAt
    // sees the text as it was before any address was replaced.
    for (std::size_t i = 0; i < t.size();) {
        if (const std::size_t n = addressAt(t, i)) {
            // Digits are put in upper case and separators turned into '-' before the token is
            // made, so "aa:bb:cc:dd:ee:ff" and "AA-BB-CC-DD-EE-FF" give the same one.
            std::string address;
            for (std::size_t k = i; k < i + n; ++k)
                address += hexDigit(t[k]) ? static_cast<char>(std::toupper(static_cast<unsigned char>(t[k]))) : '-';
            out += displaycore::Redaction::token(address, "address");
            i += n;
        } else {
            out += t[i++];
        }
    }
    return out;
}

} // namespace

std::string DiagnosticsReport::make(Run& shell) {
    std::string out;
    std::string dataFolder;
    auto line = [&out](const std::string& s) { out += s + "\n"; };
    // The run's app version; outside a run, the one as built.
    auto* run = shell.live();
    const seams::AppVersion version = run ? run->appVersion : seams::AppVersion::built();
    line(std::string(seams::AppInfo::name) + " " + version.version + " (" + version.build + ")");
    // Sections are appended as they are gathered, so an exception loses only what was still to
    // come. The lines before it stay and the last line gives the reason.
    try {
        const auto& sys = *shell.demoMac().system;
        const auto d = sys.describe();
        line("macOS " + sys.osVersionString());
        line("Mac: " + d.machineName + " (" + d.model + "), " + d.processor);
        dataFolder = shell.dataDirectory().string();
        line("Data folder: " + dataFolder);
        auto& store = shell.features();
        std::string on, off;
        for (auto f : quendalkit::allFeatures) {
            // The reference picks the list this feature belongs to, so each feature appears in
            // exactly one of the two, in the order of allFeatures.
            std::string& list = store.isEnabled(f) ? on : off;
            list += (list.empty() ? "" : ", ") + std::string(quendalkit::id(f));
        }
        line("Features on: " + (on.empty() ? std::string("none") : on));
        line("Features off: " + (off.empty() ? std::string("none") : off));
        std::string needs;
        for (auto p : quendalkit::allPermissions)
            if (store.neededPermissions().contains(p))
                needs += (needs.empty() ? "" : ", ") + std::string(quendalkit::id(p));
        line("Permissions needed: " + (needs.empty() ? std::string("none") : needs));
        // Each grant as the platform reports it now (the driver is answered from the devices).
        std::string grants;
        const auto checker = wiring::setupPermissionChecker(shell);
        for (auto p : quendalkit::allPermissions) {
            // Starts as "unknown", which also stands for a status that none of the cases names.
            const char* state = "unknown";
            switch (checker->status(p)) {
            case quendalkit::PermissionStatus::granted: state = "granted"; break;
            case quendalkit::PermissionStatus::denied: state = "denied"; break;
            case quendalkit::PermissionStatus::notDetermined: state = "not determined"; break;
            case quendalkit::PermissionStatus::unknown: break;
            }
            grants += (grants.empty() ? "" : ", ") + std::string(quendalkit::id(p)) + " " + state;
        }
        line("Permissions: " + grants);
        // A missing load result is told apart from a loaded file with no recipes, which reads
        // "Recipes: 0" with its outcome.
        if (const auto& r = shell.recipesLoad()) {
            line("Recipes: " + std::to_string(r->file.recipes.size()) +
                 " (recipes.json: " + quendalkit::describe(r->outcome) + ")");
        } else {
            line("Recipes: not loaded");
        }
        // The run's own models as they are; one the run has not made yet is not made for this.
        if (run) {
            // The devices helper copes with null models, while displays and chains take references
            // and so are called only once their model exists.
            devices(out, run->audio.get(), run->input.get());
            if (run->model) displays(out, *run->model);
            else line("Displays: not looked for yet");
            if (run->audio) chains(out, *run->audio);
            else line("Output chain: not started; Microphone chain: not started");
        }
    } catch (const std::exception& e) {
        line(std::string("(part of the report could not be gathered: ") + e.what() + ")");
    }
    return tokened(out, dataFolder);
}

} // namespace shell
