// The limits of the "audio" and "microphone" parts: equalizer curves, compressors, the output
// limiter, plugin chains, keep-awake tones, the preferred microphones and the microphone chain.
// Nothing louder than +6 dB of boost, a limiter that stays on, and tones nobody hears.

#include "QuendalKit/SharedSetup/Checker.h"
#include "QuendalKit/SharedSetup/CheckerTexts.h"

#include <algorithm>
#include <cmath>

namespace quendalkit {

namespace table = SharedSetupTable;
using checkertexts::among;
using checkertexts::cat;
using checkertexts::kNotOneNorvaneWrites;
using checkertexts::kSaid;
namespace aud = checkertexts::audio;

namespace {

// Allowed values this close to their limit draw a note: a tenth of the allowed room below it
// (6 − 0.1 × 6 for a boost, −50 − 0.1 × 40 for a keep-awake level).
constexpr double kBoostNoteFrom = 5.4;
constexpr double kKeepAwakeNoteFrom = -54;

using checkertexts::n;

// A gain with its sign: "+8", "0", "-3".
std::string signedNum(double x) { return cat(x > 0 ? aud::plus : "", Checker::num(x)); }

// Each bound belongs to the region above it: 250 Hz already counts as mids and 6000 Hz as treble.
// The last return has no upper end, so a frequency outside the allowed span, which number() still
// gives back, gets a region name too.
std::string_view region(double hz) {
    if (hz < 250) return aud::bass;
    if (hz < 2000) return aud::mids;
    if (hz < 6000) return aud::presence;
    return aud::treble;
}

} // namespace

// Only a value that is not an object ends the check here. After that each section is looked up and
// checked by itself, so a malformed equalizer does not hide findings in the effects, the
// keep-awake tones or the preferred microphones.
void Checker::audio(const JSONValue& value, const std::string& line) {
    const JSONObject* part = fields(&value, line, {"equalizer", "effects", "keepAwake", "keepInput"}, {}, aud::part);
    if (!part) return;

    const std::string eqLine = join(line, "equalizer");
    if (const JSONObject* eq =
            fields(part->find("equalizer"), eqLine, {"enabled", "curve", "speakerCurves"}, {}, aud::equalizer)) {
        flag(*eq, "enabled", eqLine, aud::equalizerSwitch);
        curve(eq->find("curve"), join(eqLine, "curve"), aud::equalizerCtx);
        if (const JSONArray* curves = list(*eq, "speakerCurves", eqLine, table::gearMax, aud::speakerCurves)) {
            const std::string curvesLine = join(eqLine, "speakerCurves");
            // The loop runs to the list's real size, not to gearMax: list() records an overlong
            // list but still gives it back, so the entries past the limit are checked as well.
            for (std::size_t i = 0; i < curves->size(); ++i) {
                const std::string itemLine = item(curvesLine, i);
                // Messages count from one while lines count from zero: the entry at
                // speakerCurves[2] is called number 3.
                const std::string subject = cat(aud::speakerCurve, n(i + 1));
                const JSONObject* speaker = fields(&(*curves)[i], itemLine, {"gear", "curve"}, {}, subject);
                if (!speaker) continue;
                std::string ctx(aud::equalizerCtx);
                if (const JSONValue* gear = speaker->find("gear")) {
                    // The index goes into gearModels_ without a bounds check here. This relies on
                    // gearIndex giving back only positions that exist in the gear list, and on
                    // gearModels_ being filled before the parts are walked. Gear of another role
                    // is recorded but still returned, so its model can appear in the context too.
                    if (auto index = gearIndex(*gear, join(itemLine, "gear"), "speaker", subject))
                        ctx += cat(aud::speakerOpen, gearModels_[static_cast<std::size_t>(*index)], aud::speakerClose);
                }
                // The curve is checked even when the gear reference was unusable; its messages
                // then carry the plain equalizer context without a model.
                curve(speaker->find("curve"), join(itemLine, "curve"), ctx);
            }
        }
    }

    const std::string effectsLine = join(line, "effects");
    if (const JSONObject* effects =
            fields(part->find("effects"), effectsLine, {"compressor", "limiter", "plugins"}, {}, aud::effects)) {
        compressor(effects->find("compressor"), join(effectsLine, "compressor"), aud::outputCompressor);
        limiter(effects->find("limiter"), join(effectsLine, "limiter"));
        plugins(*effects, "plugins", effectsLine, aud::outputEffects);
    }

    if (const JSONArray* tones = list(*part, "keepAwake", line, table::gearMax, aud::keepAwakeList)) {
        const std::string tonesLine = join(line, "keepAwake");
        for (std::size_t i = 0; i < tones->size(); ++i) keepAwake((*tones)[i], item(tonesLine, i), i + 1);
    }

    const std::string keepLine = join(line, "keepInput");
    if (const JSONObject* keep = fields(part->find("keepInput"), keepLine, {"enabled", "gear"}, {}, aud::keepInput)) {
        flag(*keep, "enabled", keepLine, aud::keepInputSwitch);
        if (const JSONArray* mics = list(*keep, "gear", keepLine, table::gearMax, aud::preferredMics)) {
            const std::string micsLine = join(keepLine, "gear");
            // The returned index is dropped, since the call is made for what it records about each
            // reference. Entries are not compared with each other here.
            for (std::size_t i = 0; i < mics->size(); ++i)
                gearIndex((*mics)[i], item(micsLine, i), "microphone", cat(aud::preferredMic, n(i + 1)));
        }
    }
}

void Checker::keepAwake(const JSONValue& value, const std::string& line, std::size_t position) {
    const std::string subject = cat(aud::keepAwakeItem, n(position));
    const JSONObject* tone = fields(
        &value, line, {"gear", "enabled", "levelDb", "frequencyHz", "pulseEverySeconds", "burstSeconds"}, {}, subject);
    if (!tone) return;
    // Stays empty when the gear is missing or unusable, so the messages below are still written,
    // just without a model.
    std::string label;
    if (const JSONValue* gear = tone->find("gear")) {
        if (auto index = gearIndex(*gear, join(line, "gear"), "speaker", subject))
            label = cat(aud::toneFor, gearModels_[static_cast<std::size_t>(*index)]);
    }
    flag(*tone, "enabled", line, aud::keepAwakeSwitch);

    const std::string loudest = num(table::keepAwakeLevelMaxDB);
    if (auto level = number(*tone, "levelDb", line, table::keepAwakeLevelDB, aud::keepAwakeLevel, "dBFS", false)) {
        // The limit itself is allowed, and the note starts exactly at its threshold. With the
        // limit at -50, a level of -49 is recorded, -50, -52 and -54 draw a note, and -60 passes
        // silently.
        if (*level > table::keepAwakeLevelMaxDB) {
            record(join(line, "levelDb"), "keepawake-level",
                   cat(aud::tone, label, kSaid, num(*level), aud::levelKeep, loudest, aud::levelQuiet), false);
        } else if (*level >= kKeepAwakeNoteFrom) {
            note(cat(aud::tone, label, aud::levelCloseIs, num(*level), aud::levelClose, loudest, aud::levelCloseEnd));
        }
    }
    if (auto hz = number(*tone, "frequencyHz", line, table::keepAwakeHz, aud::keepAwakeFrequency, "Hz", false)) {
        // number() has already recorded a value outside this same span but still returns it. This
        // adds the finding under the keep-awake limit, with both ends of the allowed range in its
        // message.
        if (!table::keepAwakeHz.contains(*hz)) {
            record(join(line, "frequencyHz"), "keepawake-frequency",
                   cat(aud::tone, label, kSaid, num(*hz), aud::frequencyStay, num(table::keepAwakeHz.lo),
                       aud::frequencyAnd, num(table::keepAwakeHz.hi), aud::frequencyEnd),
                   false);
        }
    }
    number(*tone, "pulseEverySeconds", line, table::keepAwakePulseSeconds, aud::keepAwakePulse, "s", false);
    number(*tone, "burstSeconds", line, table::keepAwakeBurstSeconds, aud::keepAwakeBurst, "s", false);
}

// Serves the output equalizer, the curves for single speakers and the microphone equalizer; only
// ctx and line tell them apart. Preamp and band gains are first judged one by one, then the preamp
// and the largest band gain are judged together.
void Checker::curve(const JSONValue* value, const std::string& line, std::string_view ctx) {
    const JSONObject* c = fields(value, line, {"enabled", "preampDb", "bands"}, {}, cat(ctx, aud::theCurve));
    if (!c) return;
    // The switch is checked for its type only. Its value is not used, so a curve that is turned
    // off must keep the same limits as one that is on.
    flag(*c, "enabled", line, aud::curveSwitch);
    const auto preamp = number(*c, "preampDb", line, table::preampDB, cat(ctx, aud::thePreamp), "dB", false);
    if (preamp) boost(*preamp, join(line, "preampDb"), ctx, aud::preampWhat);

    // Starting at zero means cuts never count against the preamp: with bands at -3 and -5 this
    // stays 0, and a preamp of 4 is judged as a total of 4, not 1.
    double biggest = 0;
    if (const JSONArray* bands = list(*c, "bands", line, table::bandsMax, cat(ctx, aud::theBands))) {
        const std::string bandsLine = join(line, "bands");
        for (std::size_t i = 0; i < bands->size(); ++i) {
            const std::string N = n(i + 1);
            const std::string bandLine = item(bandsLine, i);
            const JSONObject* band =
                fields(&(*bands)[i], bandLine, {"hz", "gainDb", "q", "kind"}, {}, cat(ctx, aud::band, N));
            if (!band) continue;
            const auto hz = number(*band, "hz", bandLine, table::bandHz, cat(ctx, aud::bandFrequency, N), "Hz", false);
            number(*band, "q", bandLine, table::bandQ, cat(ctx, aud::bandWidth, N), "", false);
            if (const JSONValue* kind = band->find("kind")) {
                const std::string* word = kind->string();
                // A kind that is not a string gives a null word, so that test must come before the
                // dereference. An absent kind does not get here; fields() has recorded the missing
                // key.
                if (!word || !among(table::bandKinds, *word))
                    record(join(bandLine, "kind"), "shape", cat(ctx, aud::bandKind, N, kNotOneNorvaneWrites), true);
            }
            const auto gain =
                number(*band, "gainDb", bandLine, table::bandGainDB, cat(ctx, aud::bandGain, N), "dB", false);
            // Without a usable gain there is nothing to label or add up. The frequency, width and
            // kind are read earlier so that their findings are recorded even then.
            if (!gain) continue;
            // A band at 100 Hz with a gain of 8 is labelled with the bass word, +8 and 100. When
            // the frequency is unusable the label falls back to the gain alone.
            const std::string label = hz ? cat(region(*hz), " ", signedNum(*gain), aud::dBAt, num(*hz), aud::hz)
                                         : cat(signedNum(*gain), aud::dB);
            if (*gain > table::maxBoostDB) {
                record(join(bandLine, "gainDb"), "boost-6db",
                       cat(ctx, kSaid, label, aud::bandCannot, num(table::maxBoostDB), aud::boostHurt), false);
            } else if (*gain >= kBoostNoteFrom) {
                note(cat(ctx, kSaid, label, aud::bandClose, num(table::maxBoostDB), aud::boostCloseEnd));
            }
            // A gain over the limit is kept here as well, and that is what switches off the total
            // check below.
            biggest = std::max(biggest, *gain);
        }
    }

    // The sum is judged only when both numbers pass alone, so one excessive gain is not reported a
    // second time as a total. A preamp of 4 with a largest band of 3 makes 7 and is recorded; a
    // preamp of 3 with several bands at 3 makes 6 and passes, because bands are not added to each
    // other.
    if (preamp && *preamp <= table::maxBoostDB && biggest <= table::maxBoostDB &&
        *preamp + biggest > table::maxBoostDB) {
        // Recorded at the curve's own line, since neither the preamp nor a band is wrong by
        // itself.
        record(line, "boost-curve",
               cat(ctx, aud::totalPreamp, signedNum(*preamp), aud::totalBiggest, signedNum(biggest), aud::totalAddUp,
                   num(*preamp + biggest), aud::boostCannot, num(table::maxBoostDB), aud::totalEnd),
               false);
    }
}

// The comparison uses the exact value and only the message rounds it, so 6.001 is refused while 6
// draws a note. Cuts and small boosts leave no trace.
void Checker::boost(double x, const std::string& line, std::string_view ctx, std::string_view what) {
    if (x > table::maxBoostDB) {
        record(line, "boost-6db",
               cat(ctx, kSaid, what, aud::boostWhat, num(x), aud::boostCannot, num(table::maxBoostDB), aud::boostHurt),
               false);
    } else if (x >= kBoostNoteFrom) {
        note(
            cat(ctx, kSaid, what, aud::boostWhat, num(x), aud::boostClose, num(table::maxBoostDB), aud::boostCloseEnd));
    }
}

void Checker::compressor(const JSONValue* value, const std::string& line, std::string_view ctx) {
    const JSONObject* comp =
        fields(value, line, {"enabled", "thresholdDb", "ratio", "attackMs", "releaseMs", "makeupDb"}, {}, ctx);
    if (!comp) return;
    flag(*comp, "enabled", line, cat(ctx, aud::compSwitch));
    number(*comp, "thresholdDb", line, table::compThresholdDB, cat(ctx, aud::compThreshold), "dB", false);
    number(*comp, "ratio", line, table::compRatio, cat(ctx, aud::compRatio), "", false);
    number(*comp, "attackMs", line, table::compAttackMs, cat(ctx, aud::compAttack), "ms", false);
    number(*comp, "releaseMs", line, table::compReleaseMs, cat(ctx, aud::compRelease), "ms", false);
    // Of the compressor's numbers only the makeup gain is also held to the boost rule; the others
    // need no more than their spans.
    if (auto makeup = number(*comp, "makeupDb", line, table::compMakeupDB, cat(ctx, aud::compMakeup), "dB", false))
        boost(*makeup, join(line, "makeupDb"), ctx, aud::makeupWhat);
}

void Checker::limiter(const JSONValue* value, const std::string& line) {
    const JSONObject* lim = fields(value, line, {"enabled", "ceilingDb", "releaseMs"}, {}, aud::limiter);
    if (!lim) return;
    // The comparison with false matters: flag() gives an empty optional for an absent or unusable
    // switch, and that does not equal false. Writing !flag(...) instead would report such a switch
    // as a limiter turned off.
    if (flag(*lim, "enabled", line, aud::limiterSwitch) == false)
        record(join(line, "enabled"), "limiter-on", std::string(aud::limiterOff), true);
    if (auto ceiling = number(*lim, "ceilingDb", line, table::limiterCeilingDB, aud::limiterCeiling, "dB", false)) {
        // Checked whether or not the limiter is on, so a setup can collect both findings. Both are
        // marked as tampered, unlike the boost findings.
        if (*ceiling > table::limiterCeilingMaxDB) {
            record(join(line, "ceilingDb"), "limiter-ceiling",
                   cat(aud::ceilingIs, num(*ceiling), aud::ceilingCannot, num(table::limiterCeilingMaxDB),
                       aud::ceilingEnd),
                   true);
        }
    }
    number(*lim, "releaseMs", line, table::limiterReleaseMs, aud::limiterRelease, "ms", false);
}

// Takes the enclosing object and its line, not the chain itself, because list() does the lookup
// and joins the key. An absent chain ends the check quietly; the caller's required keys cover that
// case.
void Checker::plugins(const JSONObject& object, std::string_view key, const std::string& line, std::string_view ctx) {
    const JSONArray* chain = list(object, key, line, table::pluginsPerChainMax, cat(ctx, aud::thePlugins));
    if (!chain) return;
    const std::string chainLine = join(line, key);
    for (std::size_t i = 0; i < chain->size(); ++i) {
        const std::string N = n(i + 1);
        const std::string entryLine = item(chainLine, i);
        const JSONObject* entry =
            fields(&(*chain)[i], entryLine, {"name", "maker", "enabled"}, {}, cat(ctx, aud::plugin, N));
        if (!entry) continue;
        // A name needs a length of at least 1, while the maker below may be empty. Serials are off
        // for both, which under the rule of looksPrivate leaves only addresses and paths to object
        // to.
        text(*entry, "name", entryLine, 1, table::pluginNameMax, cat(aud::pluginName, N), true, false);
        text(*entry, "maker", entryLine, 0, table::pluginNameMax, cat(aud::pluginMaker, N), true, false);
        flag(*entry, "enabled", entryLine, cat(aud::pluginSwitch, N));
    }
}

void Checker::microphone(const JSONValue& value, const std::string& line) {
    namespace mic = checkertexts::microphone;
    const JSONObject* part =
        fields(&value, line, {"enabled", "source", "gainDb", "highPass", "equalizer", "gate", "compressor", "plugins"},
               {}, mic::part);
    if (!part) return;
    flag(*part, "enabled", line, mic::micSwitch);
    // The key is required but may hold an explicit null, which is accepted as no microphone named.
    // Without the isNull test that null would go to gearIndex as if it were a reference.
    if (const JSONValue* source = part->find("source"); source && !source->isNull())
        gearIndex(*source, join(line, "source"), "microphone", mic::source);
    // The gain is measured against the boost limit alone; it is not added to the equalizer's
    // preamp or the compressor's makeup gain.
    if (auto gain = number(*part, "gainDb", line, table::micGainDB, mic::gain, "dB", false))
        boost(*gain, join(line, "gainDb"), mic::gainCtx, mic::gainWhat);

    const std::string highPassLine = join(line, "highPass");
    if (const JSONObject* highPass = fields(part->find("highPass"), highPassLine, {"enabled", "hz"}, {}, mic::rumble)) {
        flag(*highPass, "enabled", highPassLine, mic::rumbleSwitch);
        number(*highPass, "hz", highPassLine, table::micHighPassHz, mic::rumbleFrequency, "Hz", false);
    }

    // The lookup may give null, which curve() accepts and reports as absent, so no guard is needed
    // here. The compressor call below works the same way.
    curve(part->find("equalizer"), join(line, "equalizer"), mic::equalizerCtx);

    const std::string gateLine = join(line, "gate");
    if (const JSONObject* gate =
            fields(part->find("gate"), gateLine, {"enabled", "thresholdDb", "attackMs", "releaseMs"}, {}, mic::gate)) {
        flag(*gate, "enabled", gateLine, mic::gateSwitch);
        number(*gate, "thresholdDb", gateLine, table::gateThresholdDB, mic::gateThreshold, "dB", false);
        number(*gate, "attackMs", gateLine, table::gateAttackMs, mic::gateAttack, "ms", false);
        number(*gate, "releaseMs", gateLine, table::gateReleaseMs, mic::gateRelease, "ms", false);
    }

    compressor(part->find("compressor"), join(line, "compressor"), mic::compressorCtx);
    // Passes the part's own line, not a joined one, because plugins() appends the key; joining it
    // here would name the key twice.
    plugins(*part, "plugins", line, mic::pluginsCtx);
}

} // namespace quendalkit
