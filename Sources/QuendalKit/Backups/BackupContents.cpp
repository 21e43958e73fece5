/*
 * Turns a QuendalBackup into a checked BackupContents by decoding its components one after another
 * and stopping at the first that fails. Recipes, saved copies and display files feed the summary,
 * and the audio, input and display data also yield the device keys; the draft, window and
 * clipboard settings are decoded just to prove that they read. Errors of the separate decoders are
 * folded into one type, which asProblem narrows again to a QuendalBackup::Problem for the message
 * text. The backup itself moves into the result last, after the final read from it.
 */
#include "QuendalKit/Backups/BackupContents.h"

#include "AudioCore/AudioSettings.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "DisplayCore/LearnedStore.h"
#include "DisplayCore/PresetStore.h"
#include "InputCore/InputSettings.h"
#include "WindowCore/WindowSettings.h"

namespace quendalkit {

namespace {

using C = QuendalBackup::Component;
using Error = BackupContentsError;

// Zero takes the plural: 0 gives "0 recipes", 1 gives "1 recipe".
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// An unsupported version keeps its number so that asProblem can report a newer backup. Other
// preset store errors share one fixed text, while file and JSON errors keep their own message.
Error fromStore(const displaycore::StoreError& e) {
    if (const auto* p = std::get_if<displaycore::PresetStoreError>(&e)) {
        if (p->kind == displaycore::PresetStoreError::Kind::unsupportedVersion)
            return {Error::DisplayVersion{p->version}};
        return {std::string("a display file cannot be read")};
    }
    if (const auto* f = std::get_if<support::files::FileError>(&e)) return {f->message};
    return {std::get<support::JSONError>(e).message};
}

// Keeps absent apart from broken: a missing component succeeds with an empty optional, while bytes
// that fail to decode give an error led by the component's raw name, as in "audio: ...".
template <class Settings> std::expected<std::optional<Settings>, Error> settingsOf(const QuendalBackup& backup, C c) {
    auto bytes = backup[c];
    if (!bytes) return std::optional<Settings>();
    auto decoded = support::decodeJSON<Settings>(bytes->view());
    if (!decoded)
        return std::unexpected(Error{std::string(QuendalBackup::rawValue(c)) + ": " + decoded.error().describe()});
    return std::optional<Settings>(std::move(*decoded));
}

// alphaSerial wins over the numeric serial when set: vendor 10, model 20, serial 30 gives
// "display:10:20:30", but "display:10:20:AB" if alphaSerial is "AB".
std::string displayKey(const displaycore::DisplayIdentity& id) {
    return "display:" + std::to_string(id.vendor) + ":" + std::to_string(id.model) + ":" +
           (id.alphaSerial ? *id.alphaSerial : std::to_string(id.serial));
}

} // namespace

std::string BackupSummary::description() const {
    return counted(recipes, "recipe", "recipes") + ", " + counted(presets, "saved copy", "saved copies") +
           " and settings for " + counted(devices, "device", "devices");
}

QuendalBackup::Problem BackupContentsError::asProblem() const {
    if (const auto* p = std::get_if<QuendalBackup::Problem>(&cause)) return *p;
    if (const auto* v = std::get_if<DisplayVersion>(&cause))
        return QuendalBackup::Problem::newer(static_cast<int>(v->version));
    return QuendalBackup::Problem::other(std::get<std::string>(cause));
}

std::string BackupContentsError::message() const { return asProblem().description(); }

std::expected<BackupContents, BackupContentsError> BackupContents::make(QuendalBackup backup) {
    auto recipes = backup.recipeContents();
    if (!recipes) return std::unexpected(Error{recipes.error()});

    std::vector<displaycore::Preset> displayPresets;
    if (auto bytes = backup[C::displayPresets]) {
        auto decoded = displaycore::PresetStore::decode(bytes->view());
        if (!decoded) return std::unexpected(fromStore(decoded.error()));
        displayPresets = std::move(*decoded);
    }
    std::vector<displaycore::LearnedSetting> learned;
    if (auto bytes = backup[C::displayLearned]) {
        auto decoded = displaycore::LearnedStore::decode(bytes->view());
        if (!decoded) return std::unexpected(fromStore(decoded.error()));
        learned = std::move(*decoded);
    }
    if (auto draft = backup.validateDraft(); !draft) return std::unexpected(Error{draft.error()});

    auto audio = settingsOf<audiocore::AudioSettings>(backup, C::audio);
    if (!audio) return std::unexpected(audio.error());
    auto input = settingsOf<inputcore::InputSettings>(backup, C::input);
    if (!input) return std::unexpected(input.error());
    if (auto w = settingsOf<windowcore::WindowSettings>(backup, C::windows); !w) return std::unexpected(w.error());
    if (auto c = settingsOf<clipboardcore::ClipboardSettings>(backup, C::clipboard); !c)
        return std::unexpected(c.error());

    // A device named in several places counts once: a uid with both an eq profile and a keepAlive
    // entry adds a single "audio:" key. The prefixes keep the kinds of device from colliding.
    std::set<std::string> keys;
    if (const auto& a = *audio) {
        for (const auto& [uid, _] : a->eq.profiles) keys.insert("audio:" + uid);
        for (const auto& [uid, _] : a->keepAlive) keys.insert("audio:" + uid);
        for (const auto& uid : a->inputPin.preferredUIDs) keys.insert("audio:" + uid);
        if (a->eq.targetUID) keys.insert("audio:" + *a->eq.targetUID);
        if (a->mic.sourceUID) keys.insert("audio:" + *a->mic.sourceUID);
    }
    if (const auto& i = *input)
        for (const auto& rule : i->rules)
            for (auto type : rule.keyboardTypes) keys.insert("keyboard:" + std::to_string(type));
    for (const auto& p : displayPresets) keys.insert(displayKey(p.identity));
    for (const auto& l : learned) keys.insert(displayKey(l.identity));

    auto saved = backup.presetCount();
    if (!saved) return std::unexpected(Error{saved.error()});

    BackupContents out;
    // The key count has to be read here, because the next line moves the set away.
    out.summary = {recipes->size(), *saved + displayPresets.size(), keys.size()};
    out.deviceKeys = std::move(keys);
    out.backup = std::move(backup);
    return out;
}

} // namespace quendalkit
