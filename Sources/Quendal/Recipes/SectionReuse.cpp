/*
 * Turns a save-bar section into lists of sources to copy from, and turns a chosen source back into
 * a complete recipe part. Sources come from other recipes, from the preset library or display
 * feature, and from built-ins; each carries a blob plus the marks that say how to read it. The
 * confirmation wording and the apply step both branch on the source's kind and on which members
 * its blob has, so the two must stay in step. Audio sections all live inside one shared part, so
 * applying one decodes the whole part, changes that section's fields and encodes everything again.
 * Saving goes the other way: the live part is fetched, cut down to the section's own data and
 * handed to the library or the display feature.
 */
#include "Quendal/Recipes/SectionReuse.h"

#include "AudioCore/AudioSettings.h"
#include "InputCore/InputPresets.h"
#include "InputCore/InputSettings.h"
#include "Quendal/Recipes/PresetSurfaces.h"
#include "QuendalKit/Recipes/DisplayCheckpoint.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "QuendalKit/Recipes/SavedCopyPayloads.h"
#include "QuendalKit/SaveBar/AudioSlices.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SaveBar/SaveBarSurfaces.h"
#include "Support/Unicode.h"

#include <algorithm>
#include <map>

namespace recipesapp {

using audiocore::AudioSettings;
using audiocore::EQProfile;
using quendalkit::PresetEntry;
using quendalkit::PresetLocation;
using Kind = SectionReuse::Source::Kind;
namespace RecipeJSON = quendalkit::RecipeJSON;

namespace {

// Passed to the library's grouping calls, which need a comparison of blobs. The lists here use
// just the groups of entries, so no entry has to be found equal to anything.
const quendalkit::PresetCatalog::Matches never = [](const Data&, const Data&) { return false; };

// Several sections share the part named "audio". For these a part holds more than the section, so
// a saved copy has to be cut out of it and merged back in; for other sections the copy is the part
// itself.
bool isAudioSection(const quendalkit::SaveBarSection& s) { return s.recipePart == "audio"; }

// The blob parsed as a JSON object; none for anything else.
std::optional<support::JSONObject> object(const Data& data) {
    auto v = support::json::parse(data.view());
    if (!v || !v->object()) return std::nullopt;
    return *v->object();
}

// Tells apart the shapes a stored copy can have, for example an equalizer copy with
// "outputSettings" from a bare curve. Data that is not a JSON object counts as lacking the member.
bool hasMember(const Data& data, std::string_view key) {
    auto o = object(data);
    return o && o->contains(key);
}

using support::unicode::lowercased;

// The data is passed separately from the entry because a source may offer just a piece of what the
// entry stores.
SectionReuse::Source fromEntry(const PresetEntry& entry, Data data, Kind kind) {
    SectionReuse::Source s;
    s.id = presetIDText(entry.id);
    s.name = entry.name;
    s.data = std::move(data);
    s.kind = kind;
    // Only saved copies keep their entry. Updating needs it, so a built-in curve can be applied
    // but never overwritten.
    if (kind == Kind::savedCopy) s.entry = entry;
    return s;
}

// The two rules are the same rule for the summary: same id, or same trigger, modifiers, layer,
// scope, layouts and keyboard types.
bool sameRule(const inputcore::Rule& a, const inputcore::Rule& b) {
    // An equal id is enough, even if the trigger was edited. Without it, the fields that decide
    // when a rule applies must all agree, so a rule that differs in its result alone still pairs
    // up and counts as changed.
    if (a.id == b.id) return true;
    return a.trigger == b.trigger && a.requiredMods == b.requiredMods && a.layer == b.layer && a.scope == b.scope &&
           a.layouts == b.layouts && a.keyboardTypes == b.keyboardTypes;
}

constexpr std::string_view kCouldNotUpdate = "Could not update the saved copy.";

} // namespace

// The prefix keeps a personal and a factory preset apart even if the rest of their ids were the
// same text. An id that is not personal must have a factory id, as it is dereferenced unchecked.
std::string presetIDText(const quendalkit::PresetID& id) {
    if (const auto* uuid = id.personalID()) return "personal:" + uuid->string();
    return "factory:" + *id.factoryID();
}

std::optional<SectionReuse> SectionReuse::make(std::string_view id, ReuseModels models) {
    for (auto& section : quendalkit::SaveBarSurfaces::sections())
        if (section.id == id) return SectionReuse(std::move(section), models);
    return std::nullopt;
}

// The microphone offers the same curves as the equalizer; the apply step puts them into the
// microphone's own settings. Other sections pass an empty list to the library.
std::vector<quendalkit::FactoryPreset> SectionReuse::factoryList() const {
    if (section_.id == "audio.eq" || section_.id == "audio.mic") return PresetSurfaces::factoryEQ();
    return {};
}

// Returns the section's whole recipe part, so for an audio section the other audio sections are in
// it too. The sync flag goes straight to the store's snapshot: the saving methods pass true, the
// check for a possible update passes false.
std::optional<Data> SectionReuse::livePart(bool sync) const {
    if (!models_.recipes) return std::nullopt;
    auto parts = models_.recipes->snapshot({section_.recipePart}, sync);
    auto it = parts.find(section_.recipePart);
    if (it == parts.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SectionReuse::equalizerDevice() const {
    return models_.audio ? models_.audio->eqDeviceUID() : std::nullopt;
}

// ---- sources

std::vector<SectionReuse::Source> SectionReuse::otherRecipes(const quendalkit::RecipeStore& store) const {
    std::vector<Source> out;
    for (const auto& recipe :
         quendalkit::RecipeWording::otherRecipes(store.recipes(), store.activeID(), models_.locale)) {
        // A recipe that does not hold this part has nothing to copy and is left out.
        auto it = recipe.sections.find(section_.recipePart);
        if (it == recipe.sections.end()) continue;
        Source s;
        s.id = recipe.id.string();
        s.name = recipe.name;
        // This is the recipe's entire part. With "audio.mix" it also contains the equalizer and
        // microphone, which is why recipe sources are applied through the section's own copy
        // function.
        s.data = it->second;
        s.kind = Kind::recipe;
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<SectionReuse::Source> SectionReuse::savedCopies(const quendalkit::PresetLibrary& library) const {
    std::vector<Source> out;
    if (section_.id == "display") {
        if (!models_.display) return out;
        for (const auto& preset : models_.display->presetsForSelected()) {
            // The blob names the preset and nothing more; the values stay in displayPreset. The
            // kind is recipe so that applying it goes through the section's copy function instead
            // of taking this small object as the new part.
            auto data = RecipeJSON::encode(std::map<std::string, std::string>{{"preset", preset.name}});
            if (!data) continue;
            Source s;
            s.id = preset.id.string();
            s.name = preset.name;
            s.data = std::move(*data);
            s.kind = Kind::recipe;
            s.displayPreset = preset;
            out.push_back(std::move(s));
        }
        return out;
    }

    const auto groups = library.groups(PresetLocation(section_.id), factoryList(), std::nullopt, never);
    for (const auto& e : groups.yours) out.push_back(fromEntry(e, e.data, Kind::savedCopy));
    // A built-in the user has edited is listed with the user's copies, even when hidden. The
    // built-in list skips edited ones, so an entry does not show up in both.
    for (const auto* list : {&groups.builtIn, &groups.hidden})
        for (const auto& e : *list)
            if (e.changed) out.push_back(fromEntry(e, e.data, Kind::savedCopy));

    // Older equalizer copies also stored the mixer. Their mix is offered here as a source of its
    // own, and copies that do not decode in that form are passed over.
    if (section_.id == "audio.mix") {
        for (const auto& e : library.groups(PresetLocation("audio.eq"), {}, std::nullopt, never).yours) {
            auto preset = RecipeJSON::decode<quendalkit::SystemSoundPreset>(e.data);
            if (!preset) continue;
            auto mix = RecipeJSON::encode(preset->mix);
            if (!mix) continue;
            // The data is the mix alone, but the entry remains the full combined copy, so an
            // update can write the mix back without losing the equalizer.
            Source s = fromEntry(e, std::move(*mix), Kind::savedCopy);
            s.legacyMix = true;
            out.push_back(std::move(s));
        }
    }
    // Older routing copies hold both the input pin and the keep-awake settings. The whole payload
    // stays in the data, and the legacyRouting flag tells the apply step to pick this section's
    // member from it.
    if (section_.id == "audio.inputPin" || section_.id == "audio.keepAlive") {
        for (const auto& e : library.groups(PresetLocation("audio.routing"), {}, std::nullopt, never).yours) {
            if (!RecipeJSON::decode<quendalkit::RoutingPayload>(e.data)) continue;
            Source s = fromEntry(e, e.data, Kind::savedCopy);
            s.legacyRouting = true;
            out.push_back(std::move(s));
        }
    }

    // The sort runs over current and older copies together. It is stable, so copies with the same
    // name stay in the order they were collected.
    support::unicode::NameOrder order(models_.locale.identifier);
    std::stable_sort(out.begin(), out.end(), [&](const Source& a, const Source& b) { return order(a.name, b.name); });
    return out;
}

std::vector<SectionReuse::Source> SectionReuse::builtIns(const quendalkit::PresetLibrary& library) const {
    std::vector<Source> out;
    if (section_.id == "input") {
        for (const auto& preset : inputcore::InputPresets::all()) {
            // The example fills in rules and key mappings; the remaining fields are defaults.
            // Applying an example therefore takes those two fields and leaves the user's other
            // input settings alone.
            inputcore::InputSettings settings;
            settings.rules = preset.rules;
            settings.hidMappings = preset.hid;
            auto data = RecipeJSON::encode(settings);
            if (!data) continue;
            Source s;
            s.id = preset.id;
            s.name = preset.title;
            s.data = std::move(*data);
            s.kind = Kind::example;
            out.push_back(std::move(s));
        }
        return out;
    }
    const auto groups = library.groups(PresetLocation(section_.id), factoryList(), std::nullopt, never);
    for (const auto& e : groups.builtIn)
        if (!e.changed) out.push_back(fromEntry(e, e.data, Kind::curve));
    return out;
}

// ---- wording

std::string SectionReuse::confirmation(const Source& source, const std::optional<std::string>& recipeName,
                                       bool alreadySaved, const std::optional<Data>& current,
                                       const std::optional<Data>& candidate) const {
    // The phrase must match what the apply step will replace. An equalizer copy without
    // "outputSettings" changes one curve and says so, while one with that member replaces the
    // equalizer settings and falls through to the section title.
    const std::string& id = section_.id;
    std::string phrase;
    if (id == "input")
        phrase = source.kind == Kind::example ? "key and mouse rules and key mappings" : "keys and mouse settings";
    else if (id == "audio.eq" && source.kind != Kind::recipe && !hasMember(source.data, "outputSettings"))
        phrase = "equalizer curve";
    else if (id == "audio.mic" && source.kind == Kind::curve) phrase = "microphone equalizer curve";
    else if (id == "audio.mix") phrase = "app volumes and mute settings";
    else if (id == "audio.outputfx") phrase = "output effects";
    else if (id == "audio.keepAlive") phrase = "speaker keep-awake settings";
    else phrase = lowercased(section_.title) + " settings";

    // Without an active recipe only this Mac is affected. When alreadySaved is set the sentence
    // names the recipe alone; otherwise it announces both the change on this Mac and the save into
    // the recipe.
    std::string text;
    if (!recipeName) text = "Replaces the " + phrase + " on this Mac.";
    else if (alreadySaved) text = "Replaces the " + phrase + " in “" + support::unicode::isolated(*recipeName) + "”.";
    else
        text = "Replaces the " + phrase + " on this Mac. Saves the result in “" +
               support::unicode::isolated(*recipeName) + "”.";

    // The rule summary is an extra: if either blob is absent or does not decode, or no rule
    // differs, the sentence stands without it.
    if (id == "input" && current && candidate) {
        auto before = RecipeJSON::decode<inputcore::InputSettings>(*current);
        auto after = RecipeJSON::decode<inputcore::InputSettings>(*candidate);
        if (before && after) {
            std::string rules = describeRules(before->rules, after->rules);
            if (!rules.empty()) text += " " + rules;
        }
    }
    return text;
}

// Pairs each new rule with an old one, then counts. Take old rules 1, 2 and 3, and new rules 1
// with a different result and 4 that equals 2 except for its id: 1 is changed, 4 pairs with 2 and
// counts as nothing, and 3 is left over as removed. The pieces are "1 rule changes" and "1 rule is
// removed".
std::string SectionReuse::describeRules(const std::vector<inputcore::Rule>& before,
                                        const std::vector<inputcore::Rule>& after) {
    std::vector<inputcore::Rule> unmatched = before;
    int changed = 0, added = 0;
    for (const auto& a : after) {
        auto it =
            std::find_if(unmatched.begin(), unmatched.end(), [&](const inputcore::Rule& b) { return sameRule(a, b); });
        if (it == unmatched.end()) {
            ++added;
            continue;
        }
        inputcore::Rule b = *it;
        // A matched rule leaves the pool, so two equal new rules cannot both claim one old rule;
        // the second counts as added.
        unmatched.erase(it);
        // Ids are levelled before comparing, so a rule that merely got a new id is not reported as
        // changed.
        b.id = a.id;
        if (!(b == a)) ++changed;
    }
    // Whatever no new rule claimed is gone from the new set.
    const int removed = static_cast<int>(unmatched.size());
    std::vector<std::string> pieces;
    auto piece = [&](int n, const char* one, const char* many) {
        if (n > 0) pieces.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
    };
    piece(changed, "rule changes", "rules change");
    piece(added, "rule is added", "rules are added");
    piece(removed, "rule is removed", "rules are removed");
    if (pieces.empty()) return "";
    return quendalkit::RecipeWording::list(pieces) + ".";
}

// ---- applying and saving

std::optional<Data> SectionReuse::replacing(const Data& current, const Source& source,
                                            const std::optional<std::string>& equalizerDevice) const {
    // Starts from the live settings and swaps in two fields, so input settings outside the rules
    // and key mappings survive.
    if (source.kind == Kind::example) {
        auto now = RecipeJSON::decode<inputcore::InputSettings>(current);
        auto example = RecipeJSON::decode<inputcore::InputSettings>(source.data);
        if (!now || !example) return std::nullopt;
        now->rules = example->rules;
        now->hidMappings = example->hidMappings;
        return RecipeJSON::encode(*now);
    }
    if (source.kind == Kind::recipe) return section_.copy(source.data, current);
    // Outside audio a saved copy is the complete part, matching what personalData hands out for
    // those sections, so it replaces the live part as it is.
    if (!isAudioSection(section_)) return source.data;

    // From here the whole audio part is decoded and one section's fields are changed. Encoding the
    // same object at the end keeps the other audio sections as they were.
    auto settings = RecipeJSON::decode<AudioSettings>(current);
    if (!settings) return std::nullopt;
    const std::string& id = section_.id;
    // Three shapes are accepted: a copy with "outputSettings", an older combined
    // equalizer-and-mixer preset, and a bare curve. If "outputSettings" is present but does not
    // decode, the data is still tried as the other two.
    if (id == "audio.eq") {
        if (auto o = object(source.data)) {
            if (const auto* member = o->find("outputSettings")) {
                if (auto eq = support::decode<audiocore::OutputEQSettings>(*member)) {
                    AudioSettings candidate = *settings;
                    candidate.eq = std::move(*eq);
                    auto encoded = RecipeJSON::encode(candidate);
                    if (!encoded) return std::nullopt;
                    // The stored equalizer goes into a copy of the live settings first, and the
                    // section's copy function then merges it, as it does for a recipe source.
                    return section_.copy(*encoded, current);
                }
            }
        }
        std::optional<EQProfile> profile;
        if (auto preset = RecipeJSON::decode<quendalkit::SystemSoundPreset>(source.data)) profile = preset->profile;
        else profile = RecipeJSON::decode<EQProfile>(source.data);
        if (!profile) return std::nullopt;
        // The curve replaces the device's own profile only if the device already has one. With a
        // profile for device A alone, a curve applied while B is in use goes to the default
        // profile, and no entry for B is created.
        if (equalizerDevice && settings->eq.profiles.contains(*equalizerDevice))
            settings->eq.profiles[*equalizerDevice] = std::move(*profile);
        else settings->eq.defaultProfile = std::move(*profile);
    } else if (id == "audio.mic") {
        // A bare curve is tried first and changes just the microphone's equalizer. Only data that
        // does not decode as a curve is read as full microphone settings.
        if (auto curve = RecipeJSON::decode<EQProfile>(source.data)) {
            settings->mic.eq = std::move(*curve);
        } else {
            auto mic = RecipeJSON::decode<audiocore::MicSettings>(source.data);
            if (!mic) return std::nullopt;
            // A copy without the "enabled" member does not say whether the microphone processing
            // is on. The live on/off state and source are carried over, so decoding defaults
            // cannot switch them.
            if (!hasMember(source.data, "enabled")) {
                mic->enabled = settings->mic.enabled;
                mic->sourceUID = settings->mic.sourceUID;
            }
            settings->mic = std::move(*mic);
        }
    } else if (id == "audio.mix") {
        auto mix = RecipeJSON::decode<audiocore::MixSettings>(source.data);
        if (!mix) return std::nullopt;
        settings->mix = std::move(*mix);
    } else if (id == "audio.outputfx") {
        auto fx = RecipeJSON::decode<quendalkit::OutputFXPayload>(source.data);
        if (!fx) return std::nullopt;
        // These two fields sit inside the equalizer settings, so they are set one by one;
        // assigning the whole struct would overwrite the curves as well.
        settings->eq.dynamics = fx->dynamics;
        settings->eq.plugins = fx->plugins;
    } else if (id == "audio.inputPin") {
        if (source.legacyRouting) {
            auto r = RecipeJSON::decode<quendalkit::RoutingPayload>(source.data);
            if (!r) return std::nullopt;
            settings->inputPin = r->inputPin;
        } else {
            auto pin = RecipeJSON::decode<audiocore::InputPinPolicy>(source.data);
            if (!pin) return std::nullopt;
            settings->inputPin = *pin;
        }
    } else if (id == "audio.keepAlive") {
        if (source.legacyRouting) {
            auto r = RecipeJSON::decode<quendalkit::RoutingPayload>(source.data);
            if (!r) return std::nullopt;
            settings->keepAlive = r->keepAlive;
        } else {
            auto map = RecipeJSON::decode<std::map<std::string, audiocore::KeepAliveSettings>>(source.data);
            if (!map) return std::nullopt;
            settings->keepAlive = std::move(*map);
        }
    } else {
        return std::nullopt;
    }
    return RecipeJSON::encode(*settings);
}

// The inverse of applying a saved copy: cuts the section's data out of a full part. Each shape
// written here must be one that replacing can read.
std::optional<Data> SectionReuse::personalData(const Data& part) const {
    if (!isAudioSection(section_)) return part;
    auto settings = RecipeJSON::decode<AudioSettings>(part);
    if (!settings) return std::nullopt;
    const std::string& id = section_.id;
    if (id == "audio.eq") {
        // The device recorded in the settings being saved wins over the audio feature's current
        // one, which is asked only when the settings name none.
        std::string device;
        if (settings->eq.targetUID) device = *settings->eq.targetUID;
        else if (auto uid = equalizerDevice()) device = *uid;
        auto profile = RecipeJSON::encode(settings->eq.profile(device));
        if (!profile) return std::nullopt;
        // The copy is the device's curve as a JSON object with the full equalizer settings added
        // as one more member. Replacing and the confirmation text look for that member to tell it
        // from a plain curve.
        auto copy = object(*profile);
        if (!copy) return std::nullopt;
        audiocore::OutputEQSettings eq = quendalkit::audioslices::equalizer(*settings);
        // The verified mark is not carried into a copy. As canUpdate compares two results of this
        // method, a difference in that mark alone does not make a copy look outdated.
        eq.permissionVerified = false;
        auto eqData = RecipeJSON::encode(eq);
        if (!eqData) return std::nullopt;
        auto eqJSON = support::json::parse(eqData->view());
        if (!eqJSON) return std::nullopt;
        copy->set("outputSettings", std::move(*eqJSON));
        std::string text = support::json::encoded(support::JSONValue(std::move(*copy)), false);
        if (text.empty()) return std::nullopt;
        return Data(std::move(text));
    }
    if (id == "audio.mic") return RecipeJSON::encode(settings->mic);
    if (id == "audio.mix") return RecipeJSON::encode(settings->mix);
    if (id == "audio.outputfx") return RecipeJSON::encode(quendalkit::audioslices::outputEffects(*settings));
    if (id == "audio.inputPin") return RecipeJSON::encode(settings->inputPin);
    if (id == "audio.keepAlive") return RecipeJSON::encode(settings->keepAlive);
    return std::nullopt;
}

// Offers an update only for the copy in use, and only if it would store something new. A display
// copy is compared by its values; other copies are compared by trying them on the live part.
bool SectionReuse::canUpdate(const Source& source, const quendalkit::PresetLibrary& library) const {
    if (source.displayPreset) {
        if (!models_.display) return false;
        if (models_.display->lastSavedCopyID() != source.displayPreset->id) return false;
        auto checkpoint = models_.display->displayCheckpoint();
        if (checkpoint.values.empty()) return false;
        return source.displayPreset->values != checkpoint.values;
    }
    if (!source.entry) return false;
    auto selected = library.selectedID(PresetLocation(section_.id));
    if (!selected || *selected != source.entry->id) return false;
    auto live = livePart(false);
    if (!live) return false;
    // The copy is applied to the live part and both versions are cut to copy form. A setting the
    // copy does not hold takes the live value on both sides: a microphone copy without "enabled"
    // shows no difference when just that switch was flipped.
    auto candidate = replacing(*live, source, equalizerDevice());
    if (!candidate) return false;
    auto a = personalData(*live);
    auto b = personalData(*candidate);
    if (!a || !b) return false;
    return *a != *b;
}

bool SectionReuse::saveCopy(const std::string& name, const std::string& notes,
                            quendalkit::PresetLibrary& library) const {
    if (section_.id == "display") {
        // The display feature stores its own copies and must be ready and idle. True here means
        // the request was handed over, as savePreset's outcome is not looked at.
        if (!models_.display || !models_.display->controlsEnabled() || models_.display->busy()) return false;
        models_.display->savePreset(name, notes);
        return true;
    }
    auto live = livePart(true);
    if (!live) return false;
    auto data = personalData(*live);
    if (!data) return false;
    return library.saveNew(name, std::move(*data), PresetLocation(section_.id));
}

void SectionReuse::replaceCopy(const Source& source, quendalkit::PresetLibrary& library,
                               quendalkit::SaveBarController& bar) const {
    // Display copies are not library entries, so the display feature replaces them and gets the
    // bar passed along.
    if (source.displayPreset) {
        if (models_.display) models_.display->replaceSavedCopy(*source.displayPreset, bar);
        else bar.setProblem(std::string(kCouldNotUpdate));
        return;
    }
    auto fail = [&bar] { bar.setProblem(std::string(kCouldNotUpdate)); };
    if (!source.entry) return fail();
    auto live = livePart(true);
    if (!live) return fail();
    auto payload = personalData(*live);
    if (!payload) return fail();

    Data data;
    std::string control = section_.id;
    // The payload is the mix alone, while the stored entry also holds the equalizer. Just the
    // "mix" member is exchanged, and the result goes back under "audio.eq", where the entry lives.
    if (source.legacyMix) {
        auto stored = object(source.entry->data);
        auto mix = support::json::parse(payload->view());
        if (!stored || !mix) return fail();
        stored->set("mix", std::move(*mix));
        data = Data(support::json::encoded(support::JSONValue(std::move(*stored)), false));
        control = "audio.eq";
    } else if (source.legacyRouting) {
        control = "audio.routing";
        std::optional<Data> updated;
        // The stored payload is read again from the library rather than from the source, so the
        // member belonging to the other section is the one stored now. If the entry is no longer
        // listed, nothing is written and the failure is reported.
        for (const auto& e : library.groups(PresetLocation(control), {}, std::nullopt, never).yours)
            if (e.id == source.entry->id) updated = updatingLegacyRouting(e.data, *live);
        if (!updated) return fail();
        data = std::move(*updated);
    } else {
        data = std::move(*payload);
    }

    const PresetEntry entry = *source.entry;
    const PresetLocation location(control);
    quendalkit::PresetLibrary* lib = &library;
    // The outer closure borrows this method's locals, so it must run before savePreset returns.
    // The undo it produces may be called later; it holds its own copy of the update and a plain
    // pointer to the library, which must outlive it.
    const bool saved = bar.savePreset(source.name, false, [&]() -> std::optional<quendalkit::SaveBarController::Undo> {
        auto update = lib->update(entry, data, location, true, std::nullopt, nullptr);
        if (!update) return std::nullopt;
        return quendalkit::SaveBarController::Undo([lib, u = *update] { return lib->undo(u, nullptr, true); });
    });
    if (!saved) fail();
}

// Changes one member and keeps the other. Updating from "audio.inputPin" leaves the stored
// keep-awake settings untouched, and the reverse holds for "audio.keepAlive"; other sections get
// none.
std::optional<Data> SectionReuse::updatingLegacyRouting(const Data& stored, const Data& live) const {
    if (section_.id != "audio.inputPin" && section_.id != "audio.keepAlive") return std::nullopt;
    auto payload = RecipeJSON::decode<quendalkit::RoutingPayload>(stored);
    auto settings = RecipeJSON::decode<AudioSettings>(live);
    if (!payload || !settings) return std::nullopt;
    if (section_.id == "audio.inputPin") payload->inputPin = settings->inputPin;
    else payload->keepAlive = settings->keepAlive;
    return RecipeJSON::encode(*payload);
}

} // namespace recipesapp
