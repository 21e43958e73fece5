/*
 * Stands in for the Mac's System Settings: it takes a settings link, works out which pane and
 * which permission it names, and shows a switch for that permission. open() sets the pane and
 * grant that the title, the switch and the view then read. The switch position is not kept here
 * but read from the simulated permissions database on each call, and setSwitch writes it back
 * there. Both open() and setSwitch() emit objectChanged once their change is in place.
 */
#include "Quendal/Desk/SimulatedSystemSettings.h"

#include "Quendal/Seams/AppInfo.h"
#include "ViewKit/ViewKit.h"

namespace desk {

using namespace viewkit;
namespace perm = platform::permissions;

namespace {

constexpr std::string_view settingsPrivacyPane = "com.apple.preference.security";
constexpr std::string_view settingsSoundPane = "com.apple.Sound-Settings.extension";
constexpr std::string_view settingsPrivacyAnchor = "Privacy_";

// Two grants share a title: postEvent is shown as Accessibility too. The switch has no default, so
// a compiler can warn when a new grant lacks a case; the last return covers a value outside the
// enumerators.
std::string_view grantTitle(perm::Grant g) {
    switch (g) {
    case perm::Grant::accessibility: return "Accessibility";
    case perm::Grant::inputMonitoring: return "Input Monitoring";
    case perm::Grant::microphone: return "Microphone";
    case perm::Grant::camera: return "Camera";
    case perm::Grant::systemAudioRecording: return "Screen & System Audio Recording";
    case perm::Grant::pasteboard: return "Paste from Other Apps";
    case perm::Grant::postEvent: return "Accessibility";
    }
    return "Privacy & Security";
}

} // namespace

std::shared_ptr<SimulatedSystemSettings>
SimulatedSystemSettings::make(std::shared_ptr<perm::SimulatedPermissions> database) {
    return std::shared_ptr<SimulatedSystemSettings>(new SimulatedSystemSettings(std::move(database)));
}

std::string SimulatedSystemSettings::windowTitle() {
    return std::string("System Settings (simulated) — not part of ") + seams::AppInfo::name;
}

bool SimulatedSystemSettings::handles(const std::string& url) { return url.starts_with(scheme); }

// Splits what follows the scheme at the first question mark:
// "com.apple.preference.security?Privacy_Camera" gives that pane and the anchor "Privacy_Camera",
// whose service is "Camera". A link with another scheme returns false and leaves the current pane
// as it was.
bool SimulatedSystemSettings::open(const std::string& url) {
    if (!handles(url)) return false;
    std::string rest = url.substr(std::string_view(scheme).size());
    std::string anchor;
    if (auto q = rest.find('?'); q != std::string::npos) {
        // The anchor is copied before rest is cut at the question mark, since the cut discards it.
        anchor = rest.substr(q + 1);
        rest.resize(q);
    }
    pane_ = rest;
    // Cleared first, so a link to a pane without a grant, such as Sound, does not keep the
    // previous link's switch.
    grant_.reset();
    if (rest == settingsPrivacyPane && anchor.starts_with(settingsPrivacyAnchor))
        grant_ = perm::grantForService(std::string_view(anchor).substr(settingsPrivacyAnchor.size()));
    objectChanged.emit();
    return true;
}

std::string SimulatedSystemSettings::paneTitle() const {
    // The grant is tested first because pane_ is then the privacy pane as well, and the plain
    // title would hide the permission's name.
    if (grant_) return "Privacy & Security › " + std::string(grantTitle(*grant_));
    if (pane_ == settingsSoundPane) return "Sound";
    if (pane_ == settingsPrivacyPane) return "Privacy & Security";
    return "System Settings";
}

bool SimulatedSystemSettings::switchOn() const {
    // Without a grant or a database the switch reads off, as it does for each state other than
    // granted.
    return grant_ && database_ && database_->state(*grant_) == perm::GrantState::granted;
}

void SimulatedSystemSettings::setSwitch(bool on) {
    if (!grant_ || !database_) return;
    // Off is stored as denied. The write comes before the emit, so whoever reacts to it reads the
    // new state.
    database_->set(*grant_, on ? perm::GrantState::granted : perm::GrantState::denied);
    objectChanged.emit();
}

Element SystemSettingsView::body() const {
    SimulatedSystemSettings* m = &settings.get();
    std::vector<Element> rows{
        HStack(center, 10,
               {
                   Image("gearshape")
                       .font(Font::system(18, FontWeight::medium))
                       .foregroundStyle(Color::secondary())
                       .frame(32, 32)
                       .background(RoundedRectangle(8).fill(Color::gray().opacity(0.18)))
                       .accessibilityHidden(true),
                   VStack(leading, 3,
                          {
                              Text(m->paneTitle()).font(Font::system(19, FontWeight::semibold)),
                              Text(std::string("The simulated Mac's System Settings. This window is not part of ") +
                                   seams::AppInfo::name + ".")
                                  .font(Brand::caption)
                                  .foregroundStyle(Color::secondary())
                                  .fixedSize(false, true),
                          }),
                   Spacer(),
                   StatusChip("Simulated Mac", StatusChip::warn),
               }),
        Divider(),
    };
    if (m->grant()) {
        rows.push_back(Text("Allow the applications below to use this on your Mac.")
                           .font(Brand::caption)
                           .foregroundStyle(Color::secondary()));
        // The binding holds no value of its own: it reads and writes through the raw pointer m, so
        // the settings object must outlive it.
        Binding<bool> on([m] { return m->switchOn(); }, [m](bool v) { m->setSwitch(v); });
        rows.push_back(BrandCard(
            {HStack(center, 10,
                    {
                        Image("app.badge")
                            .font(Font::system(18, FontWeight::medium))
                            .foregroundStyle(Brand::accentText)
                            .accessibilityHidden(true),
                        Text(seams::AppInfo::name).font(Brand::body),
                        Spacer(),
                        Toggle(seams::AppInfo::name, on).labelsHidden().accessibilityLabel(seams::AppInfo::name),
                    })}));
    } else {
        rows.push_back(Text(std::string("This pane has no switch for ") + seams::AppInfo::name + ".")
                           .font(Brand::body)
                           .foregroundStyle(Color::secondary()));
    }
    // Takes up the spare height, keeping the rows at the top.
    rows.push_back(Spacer());
    return VStack(leading, 12, Children(std::move(rows))).padding(20);
}

seams::WindowRequest systemSettingsRequest(std::shared_ptr<SimulatedSystemSettings> settings) {
    seams::WindowRequest r;
    r.kind = seams::WindowRequest::Kind::secondary;
    r.title = SimulatedSystemSettings::windowTitle();
    r.size = SimulatedSystemSettings::size;
    r.content = viewkit::make<SystemSettingsView>(std::move(settings));
    return r;
}

} // namespace desk
