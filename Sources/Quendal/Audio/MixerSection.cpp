/*
 * Turns the running apps and the saved mix into a sorted list of volume rows, or into one sentence
 * saying why there is no list. body() draws the heading and calls content(), which checks the
 * equalizer first, then has rows() merge the two sources and channel() draw the result. The
 * controls keep no levels of their own: a change copies the model's current settings, alters one
 * app's entry in the mix and hands the copy back through setSettings. The end of a slider drag
 * also flushes the settings.
 */
#include "Quendal/Audio/MixerSection.h"

#include "Platform/Workspace/Workspace.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace audioapp {

using namespace viewkit;
using audiocore::AudioSettings;
using audiocore::MixSettings;

MixerSection::MixerSection() : sectionControls(this, seams::sectionControlsKey) {}

// Rounding has to come before the cast, which would otherwise cut the fraction off: 0.29 * 100
// comes out just below 29 in binary and would read as 28.
int MixerSection::percent(double volume) { return static_cast<int>(std::round(volume * 100)); }

std::vector<MixerSection::Row> MixerSection::rows(const std::vector<MixApp>& running, const MixSettings& mix,
                                                  const quendalkit::RecipeWording::Locale& locale) {
    // The map points into `running`, which outlives it here, so an app is copied only when its row
    // is built.
    std::map<std::string, const MixApp*> byID;
    for (const auto& app : running) byID.emplace(app.id, &app); // the first of an id wins
    // A set gives one row to an app that is both saved and playing. A running app with neither a
    // saved entry nor audio played so far gets no row.
    std::set<std::string> ids;
    for (const auto& [id, entry] : mix.apps()) ids.insert(id);
    for (const auto& app : running)
        if (app.hasPlayedAudio) ids.insert(app.id);

    std::vector<Row> out;
    for (const auto& id : ids) {
        // The name falls back in steps: the running app's own, then the one saved with the entry,
        // then notRunningName. A stopped app whose entry was saved with an empty name therefore
        // ends at the last.
        Row r{id, notRunningName, std::nullopt};
        if (auto it = byID.find(id); it != byID.end()) {
            r.app = *it->second;
            r.name = it->second->name;
        } else if (auto e = mix.apps().find(id); e != mix.apps().end() && !e->second.name.empty()) {
            r.name = e->second.name;
        }
        out.push_back(std::move(r));
    }
    const support::unicode::NameOrder order(locale.identifier);
    // Running apps go ahead of the others whatever their names, so a running "Zebra" stands above
    // a stopped "Alpha". Two names that neither precede nor follow each other count as a tie,
    // which the id settles. Ids are unique in this list, so rows with equal names keep their
    // places from one draw to the next.
    std::stable_sort(out.begin(), out.end(), [&](const Row& a, const Row& b) {
        if (a.app.has_value() != b.app.has_value()) return a.app.has_value();
        if (order(a.name, b.name)) return true;
        if (order(b.name, a.name)) return false;
        return a.id < b.id;
    });
    return out;
}

Element MixerSection::message(std::string text) const {
    return BrandCard({Text(std::move(text)).font(Brand::caption).foregroundStyle(Color::secondary())});
}

// The tile depends on whether the app can be located, not on whether it runs: a stopped app that
// is still installed keeps its initial, and one that can't be located gets the generic symbol.
Element MixerSection::icon(const Row& row) const {
    std::optional<std::string> location = row.app ? row.app->bundleURL : std::nullopt;
    // The workspace is asked only when the running app gave no bundle URL, and the model may have
    // no workspace at all.
    if (!location && model->workspace())
        if (auto installed = model->workspace()->application(row.id)) location = installed->path;
    Element face;
    if (location) {
        // The simulated Mac keeps no icon images: an installed app shows its initial on a tile.
        const std::string initial = row.name.empty() ? "?" : row.name.substr(0, 1);
        face = ZStack({
            RoundedRectangle(6).fill(Brand::violetBright.opacity(0.18)),
            Text(initial).font(Font::system(13, FontWeight::semibold)).foregroundStyle(Brand::accentText),
        });
    } else {
        face = ZStack({
            RoundedRectangle(6).fill(Color::primary().opacity(0.08)),
            Image("app").font(Font::system(13, FontWeight::medium)).foregroundStyle(Color::secondary()),
        });
    }
    // The app's name stands beside the tile as text, so reading the tile out too would add nothing
    // but a stray letter.
    return face.frame(26, 26).accessibilityHidden();
}

// Draws one app's line. The values shown are read once, at the top, while the actions look the
// entry up again when they fire and so work on the mix as it is then. They capture the id and name
// by value because `row` belongs to a list local to content(), which is gone by the time a control
// is used.
Element MixerSection::channel(const Row& row) const {
    AudioModel* m = &*model;
    const auto& apps = m->settings().mix.apps();
    const auto entry = apps.find(row.id);
    const bool hasEntry = entry != apps.end();
    // An app without an entry reads as full volume and not muted. The binding and the mute action
    // fall back to the same 1.0, so the three have to change together.
    const double volume = hasEntry ? entry->second.volume : 1.0;
    const bool muted = hasEntry && entry->second.muted;
    const int pct = percent(volume);
    const bool live = row.app.has_value();
    const std::string id = row.id, name = row.name;
    // An app names itself: its name stands isolated in the row's labels.
    const std::string shown = support::unicode::isolated(name);

    auto volumeBinding = Binding<double>(
        [m, id] {
            const auto& a = m->settings().mix.apps();
            auto e = a.find(id);
            return e != a.end() ? e->second.volume : 1.0;
        },
        [m, id, name](double v) {
            AudioSettings next = m->settings();
            auto e = next.mix.apps().find(id);
            // The mute flag comes from the copy about to be written, so dragging the slider of a
            // muted app changes its level and leaves it muted. The name goes into the entry for
            // rows() to show once the app has quit.
            const bool mutedNow = e != next.mix.apps().end() && e->second.muted;
            next.mix.set(id, v, mutedNow, name);
            m->setSettings(std::move(next));
        });
    auto toggleMute = [m, id, name] {
        AudioSettings next = m->settings();
        auto e = next.mix.apps().find(id);
        const bool has = e != next.mix.apps().end();
        // Muting keeps the level: an app at 0.4 is stored as 0.4 and muted, and the next press
        // stores 0.4 and not muted. An app with no entry counts as not muted, so its first press
        // stores 1.0 and muted.
        next.mix.set(id, has ? e->second.volume : 1.0, !(has && e->second.muted), name);
        m->setSettings(std::move(next));
    };
    auto reset = [m, id] {
        AudioSettings next = m->settings();
        next.mix.reset(id);
        m->setSettings(std::move(next));
    };
    const std::string state = !live ? "Not running" : row.app->isPlaying ? "Playing" : "Running";
    const std::string muteTitle = (muted ? "Unmute " : "Mute ") + shown;

    // The percentage text is hidden from accessibility because the slider's own value already
    // speaks it, with "muted" added where that applies.
    return VStack(
               leading, 4,
               {
                   HStack(center, 10,
                          {
                              icon(row).opacity(live ? 1.0 : 0.55),
                              VStack(leading, 2,
                                     {
                                         Text(name)
                                             .font(Brand::caption)
                                             .fontWeight(FontWeight::semibold)
                                             .lineLimit(1)
                                             .help(name)
                                             .foregroundStyle(!live || muted ? Color::secondary() : Color::primary()),
                                         Text(state).font(Brand::caption2).foregroundStyle(Color::secondary()),
                                     })
                                  .frame(FrameSpec{.minWidth = 104,
                                                   .idealWidth = 144,
                                                   .maxWidth = 144,
                                                   .alignment = Alignment::leading()}),
                              Slider(volumeBinding, 0, 1, 0.01,
                                     [m](bool editing) {
                                         // The binding has handed over the steps of the drag by
                                         // now; its end is the moment to flush them.
                                         if (!editing) m->flushSettings();
                                     })
                                  .tint(muted || !live ? Color::secondary() : Brand::violetBright)
                                  .accessibilityLabel(shown + " volume")
                                  .accessibilityValue(std::to_string(pct) + "%" + (muted ? ", muted" : "")),
                              Text(muted ? "Muted" : std::to_string(pct) + "%")
                                  .font(Brand::caption)
                                  .monospacedDigit()
                                  .foregroundStyle(Color::secondary())
                                  .frame(43, std::nullopt, Alignment::trailing())
                                  .accessibilityHidden(),
                              Button(Image(muted ? "speaker.slash.fill" : "speaker.wave.2")
                                         .frame(26, 26)
                                         .background(muted ? Color::primary().opacity(0.1) : Color::clear(),
                                                     Shape::roundedRectangle(6)),
                                     toggleMute)
                                  .buttonStyle(BuiltinButtonStyle::plain)
                                  .accessibilityLabel(muteTitle)
                                  .help(muteTitle),
                              ZStack({
                                  Rectangle().fill(Color::clear()).frame(22, 26).accessibilityHidden(),
                                  If(hasEntry,
                                     [&] {
                                         // Without an entry there is nothing to reset, so the menu
                                         // is left out. The clear rectangle under it keeps the
                                         // same width of 22, which holds the columns in line from
                                         // row to row.
                                         return Menu(Image("ellipsis").frame(22, std::nullopt),
                                                     {Button("Reset", reset)
                                                          .accessibilityLabel("Reset " + shown + " volume")})
                                             .menuStyle(MenuStyle::borderlessButton)
                                             .menuIndicator(false)
                                             .accessibilityLabel(shown + " options")
                                             .help(shown + " options");
                                     }),
                              }),
                          }),
                   If(hasEntry && m->mixFailures.get().contains(id),
                      [] {
                          // The indent of 36 is the icon's width of 26 plus the stack's spacing of
                          // 10, which sets the note under the app's name.
                          return Text(failureNote)
                              .font(Brand::caption2)
                              .foregroundStyle(Color::secondary())
                              .fixedSize(false, true)
                              .padding(Edge::leading, 36);
                      }),
               })
        .padding(Edge::vertical, 5);
}

// The checks run from the outermost cause to the innermost, so the message names the first thing
// that stands in the way. Their order matters: an equalizer that is switched off would otherwise
// be reported as one that isn't running.
Element MixerSection::content() const {
    const AudioModel& m = *model;
    if (!m.settings().eq.enabled) return message("The mixer needs the equalizer switched on.");
    const auto& state = m.eqState.get();
    if (state.kind != OutputEngine::State::Kind::running)
        return message("The mixer needs the equalizer to be running.");
    // This `muted` belongs to the engine's state and has nothing to do with an app's mute button.
    if (!state.muted) return message("The mixer is waiting for the equalizer to hear sound.");
    const auto list = rows(m.mixApps.get(), m.settings().mix, locale.get());
    if (list.empty()) return message("Nothing is making sound. Apps appear here when they play.");
    std::vector<Element> items;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Rows are keyed by app id because their positions shift when an app starts or quits and
        // the list is sorted anew.
        items.push_back(VStack(center, 0,
                               {
                                   If(i > 0, [] { return Divider(); }),
                                   channel(list[i]),
                               })
                            .id(Key(list[i].id)));
    }
    return BrandCard({VStack(center, 0, Children(std::move(items)))});
}

Element MixerSection::body() const {
    return VStack(leading, 8,
                  {
                      SectionLabel("Mixer"),
                      seams::sectionControls(*sectionControls, "audio.mix"),
                      content(),
                  });
}

} // namespace audioapp
