// Requirement rows: a setup's plugins, lowest system version and grants against this Mac,
// with their wording, and the version comparison they use.

#include "QuendalKit/Vennick/Requirements.h"

#include <gtest/gtest.h>

using namespace quendalkit;

namespace {

using RowKind = RequirementRow::Kind;
using RowStatus = RequirementRow::Status;

// "id | detail | status | pluginName | subject"
std::vector<std::string> rowTexts(const std::vector<RequirementRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        // Any status other than ready or missing is printed as "ask".
        const char* status = r.status == RowStatus::ready     ? "ready"
                             : r.status == RowStatus::missing ? "missing"
                                                              : "ask";
        // A row without a plugin name prints "-", which keeps it apart from a row whose name is an
        // empty string.
        out.push_back(r.id() + " | " + r.detail + " | " + status + " | " + r.pluginName.value_or("-") + " | " +
                      r.subject);
    }
    return out;
}

} // namespace

// Each case runs one set of requirements against one Mac and compares every row as text, so
// wording, order and status are all pinned together.
TEST(Requirements, RowsTable) {
    const std::string notInstalled =
        "Not installed on this Mac. Norvane never installs plugins; the lines that need it stay off";
    struct Case {
        std::string name;
        SharedRequirements requirements;
        std::vector<InstalledPlugin> plugins;
        std::string macOS;
        std::map<Permission, PermissionStatus> permissions;
        std::vector<std::string> expected;
    };
    // Plugins are matched after trimming the ends and folding case, yet the row shows the setup's
    // spelling, blanks included. A name listed twice gives two rows, and the line break inside
    // "Tape\nEcho" keeps it from matching "Tape Echo". A denied grant is missing, while one that
    // is unknown, undetermined or absent from the map is "ask". The "screenRecording" entry
    // produces no row. In the last case 14.10 meets 14.2 because the parts are compared as
    // numbers, 10 against 2.
    const std::vector<Case> cases{
        {"nothing needed", {{}, std::nullopt, {}}, {{"Room Verb", ""}}, "15.1", {}, {}},
        {"an empty lowest version gives no row", {{}, "", {}}, {}, "15.1", {}, {}},
        {"a plugin trimmed and without case, kept as the setup wrote it",
         {{"Room Verb", "Tape Echo", "Room Verb"}, std::nullopt, {}},
         {{"  room verb\t", "Acme"}, {"Tape\nEcho", ""}},
         "15.1",
         {},
         {"plugin-Needs the plugin Room Verb | Installed on this Mac | ready | Room Verb | Room Verb",
          "plugin-Needs the plugin Tape Echo | " + notInstalled + " | missing | Tape Echo | Tape Echo",
          "plugin-Needs the plugin Room Verb | Installed on this Mac | ready | Room Verb | Room Verb"}},
        {"non-ASCII names by Unicode case: é/É, a Greek name, an umlaut; an unaccented spelling is another plugin",
         {{"ÉQUALISEUR", "ΗΧΏ", " über delay ", "Equaliseur"}, std::nullopt, {}},
         {{"équaliseur", ""}, {"Ηχώ", ""}, {"Über Delay", ""}},
         "15.1",
         {},
         {"plugin-Needs the plugin ÉQUALISEUR | Installed on this Mac | ready | ÉQUALISEUR | ÉQUALISEUR",
          "plugin-Needs the plugin ΗΧΏ | Installed on this Mac | ready | ΗΧΏ | ΗΧΏ",
          "plugin-Needs the plugin  über delay  | Installed on this Mac | ready |  über delay  |  über delay ",
          "plugin-Needs the plugin Equaliseur | " + notInstalled + " | missing | Equaliseur | Equaliseur"}},
        {"no plugins installed at all",
         {{" Room Verb "}, std::nullopt, {}},
         {},
         "15.1",
         {},
         {"plugin-Needs the plugin  Room Verb  | " + notInstalled + " | missing |  Room Verb  |  Room Verb "}},
        {"plugins, then the version, then grants in the setup's order",
         {{"Room Verb"}, "14.2", {"paste", "screenRecording", "accessibility", "camera", "micDriver"}},
         {},
         "14.1",
         {{Permission::accessibility, PermissionStatus::granted},
          {Permission::camera, PermissionStatus::denied},
          {Permission::micDriver, PermissionStatus::unknown}},
         {"plugin-Needs the plugin Room Verb | " + notInstalled + " | missing | Room Verb | Room Verb",
          "macOS-Needs macOS 14.2 or newer | This Mac has 14.1. The lines that need it stay off | missing | - | macOS "
          "14.2 "
          "or newer",
          "permission-Needs Paste from Other Apps | Norvane will ask when it is needed | ask | - | Paste from Other "
          "Apps",
          "permission-Needs Accessibility | Allowed for Norvane | ready | - | Accessibility",
          "permission-Needs Camera | Not allowed for Norvane on this Mac. Allow it in System Settings and the lines "
          "can be "
          "switched on | missing | - | Camera",
          "permission-Needs Norvane Mic driver | Norvane will ask when it is needed | ask | - | Norvane Mic driver"}},
        {"a version reached",
         {{}, "14.2", {"systemAudio", "inputMonitoring", "microphone"}},
         {},
         "14.10",
         {{Permission::systemAudio, PermissionStatus::notDetermined}},
         {"macOS-Needs macOS 14.2 or newer | This Mac has 14.10 | ready | - | macOS 14.2 or newer",
          "permission-Needs System Audio Recording | Norvane will ask when it is needed | ask | - | System Audio "
          "Recording",
          "permission-Needs Input Monitoring | Norvane will ask when it is needed | ask | - | Input Monitoring",
          "permission-Needs Microphone | Norvane will ask when it is needed | ask | - | Microphone"}},
    };
    for (const auto& c : cases) {
        // A fresh environment for each case keeps plugins and grants from leaking into the next
        // one.
        ReceiverEnvironment env;
        env.plugins = c.plugins;
        env.macOS = c.macOS;
        env.permissions = c.permissions;
        const auto rows = Requirements::rows(c.requirements, env);
        EXPECT_EQ(rowTexts(rows), c.expected) << c.name;
        for (const auto& r : rows) {
            // Details are written without a closing full stop, even those made of two sentences,
            // so a new wording must follow suit.
            EXPECT_FALSE(r.detail.ends_with(".")) << c.name;
            // A plugin name is present exactly on plugin rows; version and permission rows must
            // leave it unset.
            EXPECT_EQ(r.pluginName.has_value(), r.kind == RowKind::plugin) << c.name;
        }
    }
}

// The first argument is the version this Mac has, the second the one needed; equal versions pass.
TEST(Requirements, AtLeast) {
    struct Case {
        std::string have, need;
        bool expected;
    };
    // Parts are compared as numbers from the left, and the first difference decides, so 14.1.9
    // stays below 14.2. Missing parts count as 0, which makes 14 equal to 14.0.0. An empty part is
    // skipped: 14..2 reads as 14.2, since reading it as 14.0.2 would fail. A sign is accepted, so
    // +15 passes 14 and -1 falls below an empty version. The part "2 beta" isn't read as 2, so
    // that version falls short of 14.2.
    const std::vector<Case> cases{
        {"14.2.1", "14.2", true}, {"14.10", "14.9", true},      {"15", "14.2", true},     {"14", "14.0.0", true},
        {"14.2", "14.2", true},   {"14..2", "14.2", true},      {"+15", "14", true},      {"14.1", "14.2", false},
        {"", "14.2", false},      {"14.2 beta", "14.2", false}, {"14.9", "14.10", false}, {"-1", "", false},
        {"", "", true},           {"14.1.9", "14.2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Requirements::atLeast(c.have, c.need), c.expected) << c.have << " vs " << c.need;
}
