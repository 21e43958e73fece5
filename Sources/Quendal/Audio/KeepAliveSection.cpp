// The keep-speakers-awake section of the audio page and its device rows.

#include "Quendal/Audio/AudioPanel.h"
#include "Quendal/Audio/KeepAliveRow.h"
#include "Support/ShownText.h"
#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace audioapp {

using namespace viewkit;
using audiocore::AudioSettings;
using audiocore::AudioTransport;
using audiocore::KeepAliveSettings;

// Builds two lists before any row: outputs present now, and switched-on entries whose device is
// absent. The second list skips the UIDs gathered for the first, so a device that is present is
// not listed again as remembered. Both lists feed the same KeepAliveRow; only the connected flag
// and the icon choice differ.
Element AudioPanel::keepAliveSection() const {
    const AudioModel& model = *m;
    const auto& entries = model.settings().keepAlive;
    // A device without an entry counts as off, the same as one whose entry is disabled.
    auto switchedOn = [&](const std::string& uid) {
        auto it = entries.find(uid);
        return it != entries.end() && it->second.enabled;
    };
    // Connected: Bluetooth outputs, and other outputs whose tone is switched on.
    std::vector<audiocore::AudioDeviceInfo> connected;
    std::set<std::string> connectedUIDs;
    // A Bluetooth output gets a row even while its tone is off, so the switch can be reached.
    // Another output needs an enabled entry, so switching its tone off drops its row the next time
    // the section is built.
    for (const auto& d : model.outputDevices())
        if (d.transport == AudioTransport::bluetooth || switchedOn(d.uid)) {
            connected.push_back(d);
            connectedUIDs.insert(d.uid);
        }
    // Remembered: switched-on entries of devices that are not connected, by UID.
    std::vector<std::string> remembered;
    // Disabled entries of absent devices get no row, although they stay in the settings.
    for (const auto& [uid, entry] : entries)
        if (entry.enabled && !connectedUIDs.contains(uid)) remembered.push_back(uid);

    std::vector<Element> items{
        SectionLabel("Keep speakers awake"),
        seams::sectionControls(*sectionControls, "audio.keepAlive"),
    };
    // One remembered device is enough to show rows, so the hint needs both lists empty.
    if (connected.empty() && remembered.empty()) {
        items.push_back(
            Text("No Bluetooth speakers are connected.").font(Brand::caption).foregroundStyle(Color::secondary()));
    } else {
        items.push_back(Text("Plays an inaudible tone to keep speakers from turning off during silence.")
                            .font(Brand::caption2)
                            .foregroundStyle(Color::secondary())
                            .fixedSize(false, true));
        // Rows are keyed by UID rather than by name, so two outputs with the same name stay
        // distinct.
        items.push_back(ForEach(
            connected, [](const audiocore::AudioDeviceInfo& d) { return d.uid; },
            [](const audiocore::AudioDeviceInfo& d) {
                return make<KeepAliveRow>(d.uid, support::shown::name(d.name), true,
                                          d.transport == AudioTransport::bluetooth);
            }));
        // Only the UID is known here, so the name comes from the model, and false for Bluetooth
        // selects the plain speaker icon.
        items.push_back(ForEach(
            remembered, [](const std::string& uid) { return uid; },
            [&model](const std::string& uid) {
                return make<KeepAliveRow>(uid, support::shown::name(model.name(uid)), false, false);
            }));
    }
    return VStack(leading, 8, Children(std::move(items)));
}

// The order of the tests decides what wins. A running report shows "running" even if the device is
// not listed as connected; an error is shown only for a connected device, so an absent one with an
// old error reads "waiting for device". Connected with no report, or with one that neither runs
// nor has an error, reads "starting".
KeepAliveRow::Status KeepAliveRow::status(const std::optional<KeepAliveControl::DeviceStatus>& report, bool connected) {
    if (report && report->running) return {"running", true};
    if (!connected) return {"waiting for device", false};
    if (report && report->error) return {*report->error, false};
    return {"starting", false};
}

// Truncates toward zero, so -59.7 with "dBFS" gives "-59 dBFS". Adding 0.0 turns the negative zero
// that -0.4 truncates to into plain zero, so no "-0" appears. Infinity and NaN show a dash, and
// snprintf cuts a huge value to the buffer.
std::string KeepAliveRow::valueText(double value, const std::string& unit) {
    if (unit == "continuous") return unit;
    if (!std::isfinite(value)) return "– " + unit;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::trunc(value) + 0.0);
    return std::string(buffer) + " " + unit;
}

Element KeepAliveRow::statusDot() const {
    const auto& reports = model->keepAliveStatus.get();
    std::optional<KeepAliveControl::DeviceStatus> report;
    if (auto it = reports.find(uid); it != reports.end()) report = it->second;
    const Status st = status(report, connected);
    return Text(st.text).font(Brand::caption2).foregroundStyle(st.running ? Color::green() : Color::orange());
}

// The text is computed from the value at build time, so it follows the slider only when the row is
// built again. Slider changes go through the binding, while flushSettings waits until editing
// ends.
Element KeepAliveRow::tuner(std::string title, Binding<double> value, double lower, double upper, double step,
                            std::string unit) const {
    const std::string shown = valueText(value.get(), unit);
    return HStack(center,
                  {
                      Text(title).font(Brand::caption).frame(78, std::nullopt, Alignment::leading()),
                      Slider(value, lower, upper, step,
                             [m = &*model](bool editing) {
                                 if (!editing) m->flushSettings();
                             })
                          .accessibilityLabel(title),
                      Text(shown).font(Brand::caption).monospacedDigit().frame(82, std::nullopt, Alignment::trailing()),
                  });
}

Element KeepAliveRow::body() const {
    AudioModel* m = &*model;
    const KeepAliveSettings s = m->keepAliveSettings(uid);
    const std::string id = uid;
    // Each write starts from the entry as this row read it, changes one field and stores it.
    auto write = [m, id, s](auto change) {
        KeepAliveSettings entry = s;
        change(entry);
        // The rest of the settings is read at the time of the write, so another device's entry
        // changed since this row was built is kept.
        AudioSettings next = m->settings();
        // Indexing the map creates the entry if the device had none, which is how a first change
        // to a new device gets stored.
        next.keepAlive[id] = entry;
        m->setSettings(std::move(next));
    };
    // The member pointer lets three tuners share one binding. The returned closures hold the
    // snapshot, the field and the writer by value, so they stay valid after body returns; reading
    // gives the snapshot, not the live setting.
    auto number = [&](double KeepAliveSettings::*field) {
        return Binding<double>([s, field] { return s.*field; },
                               [write, field](double v) { write([&](KeepAliveSettings& e) { e.*field = v; }); });
    };
    auto enabled = Binding<bool>([s] { return s.enabled; },
                                 [write](bool on) { write([&](KeepAliveSettings& e) { e.enabled = on; }); });

    Element label = HStack(center,
                           {
                               Image(bluetooth ? "dot.radiowaves.left.and.right" : "speaker.wave.2")
                                   .frame(18, std::nullopt)
                                   .foregroundStyle(Color::secondary())
                                   .accessibilityHidden(),
                               Text(name).lineLimit(1),
                               Spacer(),
                               If(s.enabled, [this] { return statusDot(); }),
                           })
                        .accessibilityElement(Semantics::Children::combine);
    // The unit passed for the pulse doubles as a flag for valueText: exactly 0 shows "continuous"
    // without a number, while 5 shows "5 s".
    Element content =
        VStack(leading, 4,
               {
                   tuner("Level", number(&KeepAliveSettings::levelDB), -90, -30, 1, "dBFS"),
                   tuner("Tone", number(&KeepAliveSettings::frequencyHz), 20, 1000, 5, "Hz"),
                   tuner("Pulse every", number(&KeepAliveSettings::pulseEverySeconds), 0, 120, 5,
                         s.pulseEverySeconds == 0 ? "continuous" : "s"),
                   Text(tip).font(Brand::caption2).foregroundStyle(Color::secondary()).fixedSize(false, true),
               })
            .padding(Edge::leading, 24);
    // The switch sits beside the disclosure row, not inside it, so the tone can be switched
    // without expanding the tuners.
    return HStack(top, 8,
                  {
                      DisclosureRow(std::move(label), {std::move(content)}),
                      Toggle("Keep " + name + " awake", enabled)
                          .labelsHidden()
                          .toggleStyle(ToggleStyle::switchStyle)
                          .controlSize(ControlSize::regular)
                          .frame(std::nullopt, 32),
                  });
}

} // namespace audioapp
