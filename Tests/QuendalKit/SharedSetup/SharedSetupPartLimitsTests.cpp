// The limits of every part, as tables of (part value → violations, with line, limit, message
// and tampered flag, and the unusual notes in order), messages byte for byte. Each case starts
// from a sound value of the part (SetupTrees.h) and changes one thing; the part is checked
// alone in a setup over the full gear list (speaker 0, display 1, microphone 2, keyboard 3,
// mouse 4), so only that part's findings show.

#include "QuendalKit/SharedSetup/Checker.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"

#include "SetupTrees.h"

#include <gtest/gtest.h>

#include <set>

using namespace quendalkit;
using support::JSONArray;
using support::JSONObject;

namespace {

// A setup over the full gear list holding only `part`, with the given value.
JSONValue alone(std::string_view part, JSONValue value) {
    // The base is a valid setup whose gear, parts and settings are then overwritten, so the fields
    // outside those three add no finding to the tables below. The part's value arrives already
    // edited and is taken by value, which lets a case stay const while its copy is moved into the
    // tree here.
    JSONValue root = soundSetup();
    // The tables write gear as bare positions in this list, so its order is part of every gear
    // case: 0 is a speaker, 2 the microphone, and 5 the first position past the end. Messages
    // count from one, which is why a reference of 9 is reported as gear number 10 against a list
    // of 5. Reordering or extending the list changes those expectations.
    root.object()->set("gear", tree(kFullGear));
    // The part list and the settings key below come from the same argument, so the setup names
    // exactly the one part that it also carries a value for.
    root.object()->set("parts", JSONValue::strings({std::string(part)}));
    // A fresh object replaces the whole settings, so parts that the base setup brings along are
    // dropped. Adding to the existing settings instead would mix their notes into the exact lists
    // each case expects.
    JSONObject settings;
    settings.set(std::string(part), std::move(value));
    root.object()->set("settings", JSONValue(std::move(settings)));
    return root;
}

// One row of a table: a complete value for the part and the two complete lists that checking it
// must give. An empty list is a claim too, since the lists are compared whole: a row with {} for
// violations fails as soon as one finding appears.
struct PartCase {
    // Printed with a failed comparison. The source line reported is the same for every row, so
    // this name is what tells the rows apart.
    std::string name;
    JSONValue value; // the part's value
    // Each entry is one string, "path | limit | message | T or F", where the last letter is the
    // tampered flag. Rows that expect several list them by path, then limit, then message,
    // whatever order the edits were made in: burstSeconds stands before pulseEverySeconds although
    // that row changes the pulse first. A new row has to follow this order to match.
    std::vector<std::string> violations;
    // Notes are compared as plain messages, without path or flag. They are not in alphabetical
    // order: the equalizer's come first, then the output compressor's, then the keep-awake tone's.
    // A value past its limit is reported as a violation and gives no "close to the limit" note as
    // well.
    std::vector<std::string> notes;
};

// Checks each row on its own setup, so rows cannot influence each other and may be added or moved
// freely. Both comparisons use EXPECT and not ASSERT: a row that fails does not stop the rows
// after it, and its notes are still compared when its violations differ.
void runPartCases(std::string_view part, const std::vector<PartCase>& cases) {
    for (const auto& c : cases) {
        const auto report = SharedSetupLimits::check(alone(part, c.value));
        EXPECT_EQ(described(report), c.violations) << c.name;
        EXPECT_EQ(report.unusual, c.notes) << c.name;
    }
}

// Follows the two ends of a span, as in "outside the 0 to 30", hence the leading space. It carries
// no flag, so each row that uses it adds " | T" itself.
const std::string kChanged = " that Norvane itself allows. The setup was changed outside the app.";
// Opens with the unit, so the text in front must end in the bare number "+6". The apostrophe is
// the typographic one; because messages are compared byte for byte, a plain one here would fail
// every boost row.
const std::string kHurt = " dB, so nobody’s speakers or ears are hurt.";
// Follows the words for what was found, such as "holds a web address" or "holds a file path", and
// therefore opens with the full stop that ends that sentence.
const std::string kPartPrivacy =
    ". Shared setups carry model names only: no addresses, paths, serial numbers or names of people.";

} // namespace

// The counterpart of the tables: all parts together in one setup, where the order of notes across
// parts can be seen, which a part checked alone cannot show. It also ties the two ways into the
// checker, the raw tree and the typed document, to one result.
TEST(SharedSetupPartLimits, EverySoundPartPassesWithItsNotesInOrder) {
    const auto report = SharedSetupLimits::check(fullSetup());
    EXPECT_EQ(described(report), std::vector<std::string>{});
    // The whole list is compared, so a part whose notes move ahead of another part's fails here
    // even if every note is still given.
    EXPECT_EQ(report.unusual, fullSetupNotes());
    // The typed document reads the same tree and checks the same.
    const auto setup = SharedSetup::fromJSON(fullSetup());
    // ASSERT and not EXPECT, because the two lines after it dereference the result and must not
    // run when the tree could not be read.
    ASSERT_TRUE(setup);
    // Compares complete reports, not just the violations, so the typed document has to give the
    // same notes in the same order as well. A field lost or altered while reading would show up
    // here if it affects a finding or a note.
    EXPECT_EQ(SharedSetupLimits::check(*setup), report);
    // The full setup uses every item of its gear list, so all five positions are expected, in
    // rising order. The extra parentheses are needed: the macro would otherwise split its argument
    // at the commas inside the braces.
    EXPECT_EQ(setup->relevantGearIndices(), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// The 6 dB limit is checked on single values and again on a curve's total. A single value passes
// up to and including 6 and fails at 6.01; it draws a note at 5.4, nine tenths of the limit, and
// none at 5.39. The total is the pre-amp plus the biggest band boost: 3 + 4 = 7 fails, while 3 + 3
// = 6 passes and gives no note. A second band at -8 does not enter the sum.
TEST(SharedSetupPartLimits, AudioBoosts) {
    const JSONValue audio = tree(kSoundAudio);
    // Both are references into the fixture's list, so a change of wording there is followed here
    // but a change of order is not: entry 0 must stay the speaker curve's note and entry 1 the
    // keep-awake tone's. Rows whose edit silences one of them expect the other by itself.
    const std::string& speakerNote = kSoundAudioNotes[0];
    const std::string& toneNote = kSoundAudioNotes[1];
    // Findings write list positions in brackets while `edited` takes them as dotted steps, so
    // bands[0] here and bands.0 in the edits are the same band. The messages count from one and
    // call it band 1.
    const std::string band0 = "settings.audio.equalizer.curve.bands[0]";
    // Frequency and gain are set together because the message names the band by its frequency:
    // 249.5 Hz is bass, 250 mids, 2000 presence and 6000 treble. The kind and width stay those of
    // the sound curve, so they add nothing to the row.
    auto band = [&](double hz, double gain) {
        return edited(edited(audio, "equalizer.curve.bands.0.hz", JSONValue(hz)), "equalizer.curve.bands.0.gainDb",
                      JSONValue(gain));
    };
    // Takes the tree to change instead of always starting from the sound one, so it can be laid
    // over `band`: preamp(band(100, 4), 3) holds both edits, which the rows about a curve's total
    // need.
    auto preamp = [&](JSONValue base, double db) {
        return edited(std::move(base), "equalizer.curve.preampDb", JSONValue(db));
    };
    // Limits stack: a make-up gain of 10 lies within 0 to 18 and breaks only the boost limit, 20
    // breaks both. A pre-amp of 7 is reported for itself and not again in a total, though 7 + 5 is
    // over 6. In the speaker curve row 1.5 + 4.75 = 6.25 breaks the total, and since 4.75 is below
    // 5.4 the speaker's own note goes, leaving the tone's. A frequency given as text cannot name
    // its band, so the message falls back to the gain and a shape finding joins it.
    runPartCases(
        "audio",
        {
            {"sound", audio, {}, kSoundAudioNotes},
            {"a band of exactly +6 dB: a note",
             band(100, 6),
             {},
             {"Equalizer: bass +6 dB at 100 Hz is close to the +6 dB limit.", speakerNote, toneNote}},
            {"+6.01 dB",
             band(100, 6.01),
             {band0 +
              ".gainDb | boost-6db | Equalizer: bass +6.01 dB at 100 Hz. Shared setups cannot boost more than +6" +
              kHurt + " | F"},
             kSoundAudioNotes},
            {"+5.4 dB is the first note",
             band(100, 5.4),
             {},
             {"Equalizer: bass +5.4 dB at 100 Hz is close to the +6 dB limit.", speakerNote, toneNote}},
            {"+5.39 dB draws none", band(100, 5.39), {}, kSoundAudioNotes},
            {"at 250 Hz, mids",
             band(250, 7),
             {band0 + ".gainDb | boost-6db | Equalizer: mids +7 dB at 250 Hz. Shared setups cannot boost more than +6" +
              kHurt + " | F"},
             kSoundAudioNotes},
            {"just below 250 Hz, bass",
             band(249.5, 7),
             {band0 +
              ".gainDb | boost-6db | Equalizer: bass +7 dB at 249.5 Hz. Shared setups cannot boost more than +6" +
              kHurt + " | F"},
             kSoundAudioNotes},
            {"at 2000 Hz, presence",
             band(2000, 7),
             {band0 +
              ".gainDb | boost-6db | Equalizer: presence +7 dB at 2000 Hz. Shared setups cannot boost more than +6" +
              kHurt + " | F"},
             kSoundAudioNotes},
            {"at 6000 Hz, treble",
             band(6000, 7),
             {band0 +
              ".gainDb | boost-6db | Equalizer: treble +7 dB at 6000 Hz. Shared setups cannot boost more than +6" +
              kHurt + " | F"},
             kSoundAudioNotes},
            {"a band without a usable frequency is named by its gain",
             edited(band(100, 7), "equalizer.curve.bands.0.hz", JSONValue("100")),
             {band0 + ".gainDb | boost-6db | Equalizer: +7 dB. Shared setups cannot boost more than +6" + kHurt +
                  " | F",
              band0 + ".hz | shape | Equalizer: the frequency of band 1 is not a number. | T"},
             kSoundAudioNotes},
            {"a pre-amp of +7 dB: range and boost, no total",
             preamp(band(100, 5), 7),
             {"settings.audio.equalizer.curve.preampDb | boost-6db | Equalizer: pre-amp +7 dB. Shared setups cannot "
              "boost "
              "more than +6" +
                  kHurt + " | F",
              "settings.audio.equalizer.curve.preampDb | range | Equalizer: the pre-amp is 7 dB, outside the -12 to 6" +
                  kChanged + " | T"},
             kSoundAudioNotes},
            {"pre-amp +3 dB with +3 and -8 dB passes",
             edited(preamp(band(100, 3), 3), "equalizer.curve.bands.1.gainDb", JSONValue(-8)),
             {},
             kSoundAudioNotes},
            {"pre-amp +3 dB with +4 dB adds up to +7 dB",
             preamp(band(100, 4), 3),
             {"settings.audio.equalizer.curve | boost-curve | Equalizer: the pre-amp (+3 dB) and the biggest boost (+4 "
              "dB) add "
              "up to +7 dB. Shared setups cannot boost more than +6 dB in total on one curve. | F"},
             kSoundAudioNotes},
            {"pre-amp +6 dB and no bands: only a note",
             edited(preamp(audio, 6), "equalizer.curve.bands", tree("[]")),
             {},
             {"Equalizer: pre-amp +6 dB is close to the +6 dB limit.", speakerNote, toneNote}},
            {"a speaker curve's total carries its speaker",
             edited(edited(audio, "equalizer.speakerCurves.0.curve.preampDb", JSONValue(1.5)),
                    "equalizer.speakerCurves.0.curve.bands.0.gainDb", JSONValue(4.75)),
             {"settings.audio.equalizer.speakerCurves[0].curve | boost-curve | Equalizer (Studio Monitor 5): the "
              "pre-amp (+1.5 "
              "dB) and the biggest boost (+4.75 dB) add up to +6.25 dB. Shared setups cannot boost more than +6 dB in "
              "total on "
              "one curve. | F"},
             {toneNote}},
            {"a make-up gain of 10 dB is in its span but boosts too much",
             edited(audio, "effects.compressor.makeupDb", JSONValue(10)),
             {"settings.audio.effects.compressor.makeupDb | boost-6db | Output compressor: make-up gain +10 dB. Shared "
              "setups "
              "cannot boost more than +6" +
              kHurt + " | F"},
             kSoundAudioNotes},
            {"a make-up gain of 5.5 dB: a note after the curves'",
             edited(audio, "effects.compressor.makeupDb", JSONValue(5.5)),
             {},
             {speakerNote, "Output compressor: make-up gain +5.5 dB is close to the +6 dB limit.", toneNote}},
            {"a make-up gain of 20 dB: range too",
             edited(audio, "effects.compressor.makeupDb", JSONValue(20)),
             {"settings.audio.effects.compressor.makeupDb | boost-6db | Output compressor: make-up gain +20 dB. Shared "
              "setups "
              "cannot boost more than +6" +
                  kHurt + " | F",
              "settings.audio.effects.compressor.makeupDb | range | Output compressor make-up gain is 20 dB, outside "
              "the 0 to 18" +
                  kChanged + " | T"},
             kSoundAudioNotes},
        });
}

// Two limits here are tighter than the span of the same field. The ceiling's span is -12 to 0 but
// a shared setup stops at -1, so -0.5 breaks one limit and 1 breaks two. The tone's level spans
// -90 to -20 but stops at -50, so -49 gives one finding and -10 two. For the tone's frequency the
// limit and the span are both 15 to 2000, so 10 Hz gives two findings.
TEST(SharedSetupPartLimits, AudioLimiterAndKeepAwake) {
    const JSONValue audio = tree(kSoundAudio);
    const std::string& speakerNote = kSoundAudioNotes[0];
    const std::string limiter = "settings.audio.effects.limiter";
    const std::string tone = "settings.audio.keepAwake[0]";
    // Changes the level and leaves the tone's gear, frequency and timing sound. Louder means
    // closer to zero: -54.5 gives nothing, -54 and -50 give a note, and -49 gives a violation in
    // place of the note.
    auto level = [&](double db) { return edited(audio, "keepAwake.0.levelDb", JSONValue(db)); };
    // Begins right after the number and already ends in its flag, so a row puts "Keep-awake tone:
    // -40" in front and must not add a flag of its own.
    const std::string quieter =
        " dBFS. Shared setups keep this tone at -50 dBFS or quieter, so it is never something you hear. | F";
    // The limiter switch tells a wrong value from a wrong type: false breaks limiter-on, 0 is only
    // a shape finding. The tone's note hangs on its level, so the rows about frequency and pulses
    // keep it. The row with gear 9 also raises the level to -40, because only a message about the
    // tone can show that the "for ..." label is left out when no gear item matches; the level is
    // still checked although the reference is bad.
    runPartCases(
        "audio",
        {
            {"a ceiling of -1 dB", edited(audio, "effects.limiter.ceilingDb", JSONValue(-1)), {}, kSoundAudioNotes},
            {"a ceiling of -0.5 dB",
             edited(audio, "effects.limiter.ceilingDb", JSONValue(-0.5)),
             {limiter +
              ".ceilingDb | limiter-ceiling | The limiter ceiling is -0.5 dB. A shared setup cannot raise it above -1 "
              "dB. | T"},
             kSoundAudioNotes},
            {"a ceiling of +1 dB",
             edited(audio, "effects.limiter.ceilingDb", JSONValue(1)),
             {limiter + ".ceilingDb | limiter-ceiling | The limiter ceiling is 1 dB. A shared setup cannot raise it "
                        "above -1 dB. | T",
              limiter + ".ceilingDb | range | The limiter ceiling is 1 dB, outside the -12 to 0" + kChanged + " | T"},
             kSoundAudioNotes},
            {"the limiter off",
             edited(audio, "effects.limiter.enabled", JSONValue(false)),
             {limiter +
              ".enabled | limiter-on | The output limiter is switched off. It stays on in a shared setup, so a loud "
              "peak can never reach somebody’s speakers. | T"},
             kSoundAudioNotes},
            {"a limiter switch that is not a bool",
             edited(audio, "effects.limiter.enabled", JSONValue(0)),
             {limiter + ".enabled | shape | The limiter switch must be on or off. | T"},
             kSoundAudioNotes},
            {"a limiter release of 800 ms",
             edited(audio, "effects.limiter.releaseMs", JSONValue(800)),
             {limiter + ".releaseMs | range | The limiter release is 800 ms, outside the 10 to 500" + kChanged +
              " | T"},
             kSoundAudioNotes},
            {"-50 dBFS: a note",
             level(-50),
             {},
             {speakerNote, "Keep-awake tone for Studio Monitor 5 is -50 dBFS, close to the -50 dBFS limit."}},
            {"-54 dBFS: a note",
             level(-54),
             {},
             {speakerNote, "Keep-awake tone for Studio Monitor 5 is -54 dBFS, close to the -50 dBFS limit."}},
            {"-54.5 dBFS: nothing", level(-54.5), {}, {speakerNote}},
            {"-49 dBFS",
             level(-49),
             {tone + ".levelDb | keepawake-level | Keep-awake tone for Studio Monitor 5: -49" + quieter},
             {speakerNote}},
            {"-10 dBFS: range too",
             level(-10),
             {tone + ".levelDb | keepawake-level | Keep-awake tone for Studio Monitor 5: -10" + quieter,
              tone + ".levelDb | range | The keep-awake tone level is -10 dBFS, outside the -90 to -20" + kChanged +
                  " | T"},
             {speakerNote}},
            {"10 Hz",
             edited(audio, "keepAwake.0.frequencyHz", JSONValue(10)),
             {tone + ".frequencyHz | keepawake-frequency | Keep-awake tone for Studio Monitor 5: 10 Hz. The tone must "
                     "stay "
                     "between 15 and 2000 Hz. | F",
              tone + ".frequencyHz | range | The keep-awake tone frequency is 10 Hz, outside the 15 to 2000" +
                  kChanged + " | T"},
             kSoundAudioNotes},
            {"a tone for a gear item out of range has no label",
             edited(level(-40), "keepAwake.0.gear", JSONValue(9)),
             {tone + ".gear | gear-ref | Keep-awake item 1 points at gear number 10, but the setup lists 5. | T",
              tone + ".levelDb | keepawake-level | Keep-awake tone: -40" + quieter},
             {speakerNote}},
            {"pulses and bursts",
             edited(edited(audio, "keepAwake.0.pulseEverySeconds", JSONValue(601)), "keepAwake.0.burstSeconds",
                    JSONValue(0.04)),
             {tone + ".burstSeconds | range | The keep-awake burst is 0.04 s, outside the 0.05 to 10" + kChanged +
                  " | T",
              tone + ".pulseEverySeconds | range | The keep-awake pulse is 601 s, outside the 0 to 600" + kChanged +
                  " | T"},
             kSoundAudioNotes},
        });
}

// These rows cover values of the wrong form and show how far the check goes on after finding one.
// A part that is not an object ends with one finding and no notes. Inside a part, a bad member
// does not stop the rest: the missing equalizer still leaves the keep-awake tone's note, and an
// over-long plugin list is still read to its last entry.
TEST(SharedSetupPartLimits, AudioShapesGearAndPlugins) {
    const JSONValue audio = tree(kSoundAudio);
    // Expected alone where the edit takes the speaker curve's note away: with the equalizer gone,
    // or with that curve's band at 8 dB, which is a violation and no longer a note.
    const std::string& toneNote = kSoundAudioNotes[1];
    const std::string plugins = "settings.audio.effects.plugins";
    // Ten plugins are the most allowed, so eleven copies exceed it by one. The empty maker is part
    // of the sound value, since a maker may have 0 to 40 characters while a name needs at least 1.
    JSONArray eleven(11, tree(R"({"name": "Verb", "maker": "", "enabled": true})"));
    // The entry just past the allowed count gets a file path as its name. The row expects a
    // finding for it besides the one for the count, which fails if the walk ever stops at the
    // tenth plugin.
    eleven[10] = tree(R"({"name": "~/Verbs/Room", "maker": "", "enabled": true})");
    runPartCases(
        "audio",
        {
            {"a list",
             tree("[]"),
             {"settings.audio | shape | The audio part is missing or is not in the form Norvane writes. | T"},
             {}},
            {"a number",
             JSONValue(3),
             {"settings.audio | shape | The audio part is missing or is not in the form Norvane writes. | T"},
             {}},
            {"no equalizer",
             edited(audio, "equalizer", std::nullopt),
             {"settings.audio.equalizer | shape | The audio part is missing “equalizer”. | T",
              "settings.audio.equalizer | shape | The equalizer is missing or is not in the form Norvane writes. | T"},
             {toneNote}},
            {"a stray key in the effects",
             edited(audio, "effects.volume", JSONValue(3)),
             {"settings.audio.effects.volume | shape | The output effects has a field called “volume”, which Norvane "
              "does not write, so it is not allowed. | T"},
             kSoundAudioNotes},
            {"a band kind that is not one of the five",
             edited(edited(audio, "equalizer.curve.bands.0.kind", JSONValue("notch")), "equalizer.curve.bands.1.kind",
                    JSONValue(1)),
             {"settings.audio.equalizer.curve.bands[0].kind | shape | Equalizer: the kind of band 1 is not one Norvane "
              "writes. | T",
              "settings.audio.equalizer.curve.bands[1].kind | shape | Equalizer: the kind of band 2 is not one Norvane "
              "writes. | T"},
             kSoundAudioNotes},
            {"a band's width and an empty band",
             edited(edited(audio, "equalizer.curve.bands.0.q", JSONValue(20)), "equalizer.curve.bands.1", tree("{}")),
             {"settings.audio.equalizer.curve.bands[0].q | range | Equalizer: the width of band 1 is 20, outside the "
              "0.1 to 10" +
                  kChanged + " | T",
              "settings.audio.equalizer.curve.bands[1].gainDb | shape | Equalizer: band 2 is missing “gainDb”. | T",
              "settings.audio.equalizer.curve.bands[1].hz | shape | Equalizer: band 2 is missing “hz”. | T",
              "settings.audio.equalizer.curve.bands[1].kind | shape | Equalizer: band 2 is missing “kind”. | T",
              "settings.audio.equalizer.curve.bands[1].q | shape | Equalizer: band 2 is missing “q”. | T"},
             kSoundAudioNotes},
            {"a speaker curve pointing at the microphone keeps its model in the messages",
             edited(edited(audio, "equalizer.speakerCurves.0.gear", JSONValue(2)),
                    "equalizer.speakerCurves.0.curve.bands.0.gainDb", JSONValue(8)),
             {"settings.audio.equalizer.speakerCurves[0].curve.bands[0].gainDb | boost-6db | Equalizer (PodMic USB): "
              "treble +8 "
              "dB at 8000 Hz. Shared setups cannot boost more than +6" +
                  kHurt + " | F",
              "settings.audio.equalizer.speakerCurves[0].gear | gear-ref | Speaker curve 1 points at a microphone "
              "where a "
              "speaker is expected. | T"},
             {toneNote}},
            {"a speaker curve without a usable gear item is the plain equalizer",
             edited(audio, "equalizer.speakerCurves.0.gear", JSONValue(1.5)),
             {"settings.audio.equalizer.speakerCurves[0].gear | shape | Speaker curve 1 does not point at a piece of "
              "gear. | T"},
             {"Equalizer: treble +5.5 dB at 8000 Hz is close to the +6 dB limit.", toneNote}},
            {"preferred microphones: the speaker, and one past the end",
             edited(audio, "keepInput.gear", tree("[0, 5, 2]")),
             {"settings.audio.keepInput.gear[0] | gear-ref | Preferred microphone 1 points at a speaker where a "
              "microphone is "
              "expected. | T",
              "settings.audio.keepInput.gear[1] | gear-ref | Preferred microphone 2 points at gear number 6, but the "
              "setup lists "
              "5. | T"},
             kSoundAudioNotes},
            {"a plugin with an empty name; an empty maker passes",
             edited(audio, "effects.plugins.0.name", JSONValue("")),
             {plugins + "[0].name | text-length | The name of plugin 1 must be 1 to 40 characters (it has 0). | F"},
             kSoundAudioNotes},
            {"a plugin's maker: too long, a line break and an address",
             edited(audio, "effects.plugins.0.maker", JSONValue("www." + repeated("m", 40) + "\n")),
             {plugins + "[0].maker | no-personal-text | The maker of plugin 1 holds a web address" + kPartPrivacy +
                  " | F",
              plugins +
                  "[0].maker | text-length | The maker of plugin 1 cannot hold line breaks or control characters. | F",
              plugins + "[0].maker | text-length | The maker of plugin 1 must be 0 to 40 characters (it has 45). | F"},
             kSoundAudioNotes},
            {"a plugin name that is not text, and a switch that is not a bool",
             edited(audio, "effects.plugins.0", tree(R"({"name": 5, "maker": "Acme", "enabled": "on"})")),
             {plugins + "[0].enabled | shape | The switch of plugin 1 must be on or off. | T",
              plugins + "[0].name | shape | The name of plugin 1 must be text. | T"},
             kSoundAudioNotes},
            {"eleven plugins, all checked",
             edited(audio, "effects.plugins", JSONValue(eleven)),
             {plugins + " | range | Output effects: the plugins has 11 items; the most Norvane writes is 10. | T",
              plugins + "[10].name | no-personal-text | The name of plugin 11 holds a file path" + kPartPrivacy +
                  " | F"},
             kSoundAudioNotes},
            {"a plugin entry that is not an object",
             edited(audio, "effects.plugins.0", JSONValue("Verb")),
             {plugins + "[0] | shape | Output effects: plugin 1 is missing or is not in the form Norvane writes. | T"},
             kSoundAudioNotes},
        });
}

// The microphone's gain spans -12 to 24 dB, but a shared setup may not boost beyond 6. So 12
// breaks the boost limit alone, 30 breaks the boost limit and the span, 5.5 is let through with a
// note, and -12, the low end of the span, passes without one.
TEST(SharedSetupPartLimits, Microphone) {
    const JSONValue mic = tree(kSoundMicrophone);
    // The fixture's one note: once the gain is set to -12 the list is empty. Every row that leaves
    // the gain alone therefore expects this note, even when another member of the part is broken.
    const std::string& gainNote = kSoundMicrophoneNotes[0];
    // Replaces the value behind the fixture's note, so rows built with it spell out their notes in
    // full and do not use gainNote.
    auto gain = [&](double db) { return edited(mic, "gainDb", JSONValue(db)); };
    // A source of null means none was chosen and passes, while a source key that is absent is a
    // shape finding. The equalizer here is the curve itself, with no "curve" level as in the audio
    // part: wrapping it makes "curve" a stray field and leaves the three real members missing. The
    // curve total works as for audio, 4 + 3 = 7. The row with three notes fixes their order: gain,
    // then curve, then compressor.
    runPartCases(
        "microphone",
        {
            {"sound", mic, {}, kSoundMicrophoneNotes},
            {"no source chosen", edited(mic, "source", JSONValue(nullptr)), {}, {gainNote}},
            {"no source key",
             edited(mic, "source", std::nullopt),
             {"settings.microphone.source | shape | The microphone part is missing “source”. | T"},
             {gainNote}},
            {"a source of 1.5",
             edited(mic, "source", JSONValue(1.5)),
             {"settings.microphone.source | shape | The microphone source does not point at a piece of gear. | T"},
             {gainNote}},
            {"a source that is text",
             edited(mic, "source", JSONValue("2")),
             {"settings.microphone.source | shape | The microphone source does not point at a piece of gear. | T"},
             {gainNote}},
            {"a source that is a speaker",
             edited(mic, "source", JSONValue(0)),
             {"settings.microphone.source | gear-ref | The microphone source points at a speaker where a microphone is "
              "expected. | T"},
             {gainNote}},
            {"a gain of 12 dB is in its span but boosts too much",
             gain(12),
             {"settings.microphone.gainDb | boost-6db | Microphone: gain +12 dB. Shared setups cannot boost more than "
              "+6" +
              kHurt + " | F"},
             {}},
            {"a gain of 5.5 dB: a note", gain(5.5), {}, {"Microphone: gain +5.5 dB is close to the +6 dB limit."}},
            {"a gain of -12 dB: nothing", gain(-12), {}, {}},
            {"a gain of 30 dB: range too",
             gain(30),
             {"settings.microphone.gainDb | boost-6db | Microphone: gain +30 dB. Shared setups cannot boost more than "
              "+6" +
                  kHurt + " | F",
              "settings.microphone.gainDb | range | The microphone gain is 30 dB, outside the -12 to 24" + kChanged +
                  " | T"},
             {}},
            {"a rumble filter at 30 Hz",
             edited(mic, "highPass.hz", JSONValue(30)),
             {"settings.microphone.highPass.hz | range | The rumble filter frequency is 30 Hz, outside the 40 to 200" +
              kChanged + " | T"},
             {gainNote}},
            {"a gate attack of 0.05 ms",
             edited(mic, "gate.attackMs", JSONValue(0.05)),
             {"settings.microphone.gate.attackMs | range | The noise gate attack is 0.05 ms, outside the 0.1 to 100" +
              kChanged + " | T"},
             {gainNote}},
            {"the gate's threshold and release",
             edited(edited(mic, "gate.thresholdDb", JSONValue(-10)), "gate.releaseMs", JSONValue("long")),
             {"settings.microphone.gate.releaseMs | shape | The noise gate release is not a number. | T",
              "settings.microphone.gate.thresholdDb | range | The noise gate threshold is -10 dB, outside the -80 to "
              "-20" +
                  kChanged + " | T"},
             {gainNote}},
            {"an equalizer that wraps its curve",
             edited(mic, "equalizer", tree(R"({"curve": {"enabled": true, "preampDb": 0, "bands": []}})")),
             {"settings.microphone.equalizer.bands | shape | Microphone equalizer: the curve is missing “bands”. | T",
              "settings.microphone.equalizer.curve | shape | Microphone equalizer: the curve has a field called "
              "“curve”, "
              "which Norvane does not write, so it is not allowed. | T",
              "settings.microphone.equalizer.enabled | shape | Microphone equalizer: the curve is missing “enabled”. | "
              "T",
              "settings.microphone.equalizer.preampDb | shape | Microphone equalizer: the curve is missing “preampDb”. "
              "| T"},
             {gainNote}},
            {"a band out of its gain range",
             edited(mic, "equalizer.bands.0.gainDb", JSONValue(-14)),
             {"settings.microphone.equalizer.bands[0].gainDb | range | Microphone equalizer: the gain of band 1 is -14 "
              "dB, "
              "outside the -12 to 12" +
              kChanged + " | T"},
             {gainNote}},
            {"pre-amp +4 dB and +3 dB at 1000 Hz",
             edited(edited(edited(mic, "equalizer.preampDb", JSONValue(4)), "equalizer.bands.0.gainDb", JSONValue(3)),
                    "equalizer.bands.0.hz", JSONValue(1000)),
             {"settings.microphone.equalizer | boost-curve | Microphone equalizer: the pre-amp (+4 dB) and the biggest "
              "boost (+3 "
              "dB) add up to +7 dB. Shared setups cannot boost more than +6 dB in total on one curve. | F"},
             {gainNote}},
            {"notes in order: gain, curve, make-up gain",
             edited(edited(mic, "equalizer.bands.0.gainDb", JSONValue(5.75)), "compressor.makeupDb", JSONValue(6)),
             {},
             {gainNote, "Microphone equalizer: bass +5.75 dB at 200 Hz is close to the +6 dB limit.",
              "Microphone compressor: make-up gain +6 dB is close to the +6 dB limit."}},
            {"a compressor ratio of 20",
             edited(mic, "compressor.ratio", JSONValue(20)),
             {"settings.microphone.compressor.ratio | range | Microphone compressor ratio is 20, outside the 1 to 12" +
              kChanged + " | T"},
             {gainNote}},
            {"a plugin name with a line break",
             edited(mic, "plugins", tree(R"([{"name": "Verb", "maker": "", "enabled": true},
                                         {"name": "De\nEss", "maker": "", "enabled": true}])")),
             {"settings.microphone.plugins[1].name | text-length | The name of plugin 2 cannot hold line breaks or "
              "control "
              "characters. | F"},
             {gainNote}},
            {"a chain that is not a list",
             edited(mic, "plugins", tree("{}")),
             {"settings.microphone.plugins | shape | Microphone: the plugins must be a list. | T"},
             {gainNote}},
            {"no rumble filter",
             edited(mic, "highPass", std::nullopt),
             {"settings.microphone.highPass | shape | The microphone part is missing “highPass”. | T",
              "settings.microphone.highPass | shape | The rumble filter is missing or is not in the form Norvane "
              "writes. | T"},
             {gainNote}},
        });
}

// Besides spans and shapes, these rows pin down the shortcut rules: at least one of command,
// control or option must be held, shift alone does not count, and key 53 with all four modifiers
// is reserved. Those rules are applied only when key and modifiers can be read, so a key of 4.5 or
// modifiers given as text yield the shape finding alone.
TEST(SharedSetupPartLimits, Windows) {
    const JSONValue windows = tree(kSoundWindows);
    // The path of the first shortcut, without a closing " | ", so that rows can use it for the
    // shortcut as a whole or go on with a member such as ".key" or ".modifiers[1]".
    const std::string S0 = "settings.windows.shortcuts[0]";
    // Replaces the whole first shortcut, so the JSON must give all three members or the row picks
    // up missing-field findings. Its callers keep the action leftHalf, which the fixture's first
    // shortcut has too, so no clash with the second shortcut arises.
    auto shortcut = [&](std::string_view json) { return edited(windows, "shortcuts.0", tree(json)); };
    // Follows "Window shortcut 1" and already ends in its flag F. The reserved combination, by
    // contrast, is expected with T.
    const std::string noModifier = " has no ⌘, ⌃ or ⌥ in it, so it would take over ordinary typing. A "
                                   "shared shortcut needs at least one of them. | F";
    // The drawer may list at most 16 layouts. This list goes one past that with a repeated entry,
    // so a single row shows both findings: the count, and the duplicate at position 16.
    JSONArray seventeen;
    // Takes sixteen different layouts from the table. leftHalf has to be among them, or the entry
    // pushed after the loop would not be a repeat.
    for (std::size_t i = 0; i < 16; ++i) seventeen.push_back(JSONValue(SharedSetupTable::windowActions[i]));
    seventeen.push_back(JSONValue("leftHalf"));
    // Kept in a variable, unlike the tables before it, because the loop below adds more rows. In
    // the shortcut rows the modifiers stand in mixed order on purpose: the reserved combination is
    // found whatever their order. A doubled command still counts as one held command, so only the
    // duplicate is reported. In the fn row five entries exceed the most of four, and fn itself is
    // an unknown entry for a window shortcut, though key rules do accept it.
    std::vector<PartCase> cases{
        {"sound", windows, {}, {}},
        {"a gap of 30.5",
         edited(windows, "gapPoints", JSONValue(30.5)),
         {"settings.windows.gapPoints | range | The gap between windows is 30.5 points, outside the 0 to 30" +
          kChanged + " | T"},
         {}},
        {"a gap of -1",
         edited(windows, "gapPoints", JSONValue(-1)),
         {"settings.windows.gapPoints | range | The gap between windows is -1 points, outside the 0 to 30" + kChanged +
          " | T"},
         {}},
        {"a gap of \"8\"",
         edited(windows, "gapPoints", JSONValue("8")),
         {"settings.windows.gapPoints | shape | The gap between windows is not a number. | T"},
         {}},
        {"a drawer of null", edited(windows, "drawer", JSONValue(nullptr)), {}, {}},
        {"an empty drawer", edited(windows, "drawer", tree("[]")), {}, {}},
        {"17 layouts in the drawer, all walked",
         edited(windows, "drawer", JSONValue(seventeen)),
         {"settings.windows.drawer | range | The drawer layouts has 17 items; the most Norvane writes is 16. | T",
          "settings.windows.drawer[16] | shape | The drawer layouts lists “leftHalf” twice. | T"},
         {}},
        {"a drawer that is text",
         edited(windows, "drawer", JSONValue("leftHalf")),
         {"settings.windows.drawer | shape | The drawer layouts must be a list. | T"},
         {}},
        {"switched-off layouts that are no layouts",
         edited(windows, "disabled", tree(R"(["quarter", 3, "center"])")),
         {"settings.windows.disabled[0] | shape | The switched-off layouts has an entry Norvane does not write. | T",
          "settings.windows.disabled[1] | shape | The switched-off layouts has an entry Norvane does not write. | T"},
         {}},
        {"an action twice: the second one",
         edited(windows, "shortcuts.1.action", JSONValue("leftHalf")),
         {"settings.windows.shortcuts[1].action | shape | Two shortcuts are set for “leftHalf”. | T"},
         {}},
        {"an action that is no layout",
         edited(windows, "shortcuts.0.action", JSONValue("quarter")),
         {S0 + ".action | shape | The layout of window shortcut 1 is not one Norvane writes. | T"},
         {}},
        {"key 53 with the four modifiers",
         shortcut(R"({"action": "leftHalf", "key": 53, "modifiers": ["shift", "command", "option", "control"]})"),
         {S0 + " | shortcut-safe | Window shortcut 1 uses ⌃⌥⇧⌘⎋, which is reserved for Emergency "
               "off. | T"},
         {}},
        {"key 53 with three of them",
         shortcut(R"({"action": "leftHalf", "key": 53, "modifiers": ["shift", "option", "control"]})"),
         {},
         {}},
        {"shift alone",
         shortcut(R"({"action": "leftHalf", "key": 4, "modifiers": ["shift"]})"),
         {S0 + " | shortcut-safe | Window shortcut 1" + noModifier},
         {}},
        {"no modifiers",
         shortcut(R"({"action": "leftHalf", "key": 4, "modifiers": []})"),
         {S0 + " | shortcut-safe | Window shortcut 1" + noModifier},
         {}},
        {"shift and option", shortcut(R"({"action": "leftHalf", "key": 4, "modifiers": ["shift", "option"]})"), {}, {}},
        {"modifiers that are not a list: no shortcut finding",
         shortcut(R"({"action": "leftHalf", "key": 4, "modifiers": "shift"})"),
         {S0 + ".modifiers | shape | The modifiers of window shortcut 1 must be a list. | T"},
         {}},
        {"a key of 4.5: no shortcut finding",
         shortcut(R"({"action": "leftHalf", "key": 4.5, "modifiers": []})"),
         {S0 + ".key | shape | The key of window shortcut 1 must be a whole number (it is 4.5). | T"},
         {}},
        {"a key of 128",
         shortcut(R"({"action": "leftHalf", "key": 128, "modifiers": ["command"]})"),
         {S0 + ".key | range | The key of window shortcut 1 is 128, outside the 0 to 127" + kChanged + " | T"},
         {}},
        {"command twice passes with one command",
         shortcut(R"({"action": "leftHalf", "key": 4, "modifiers": ["command", "command"]})"),
         {S0 + ".modifiers[1] | shape | The modifiers of window shortcut 1 lists “command” twice. | T"},
         {}},
        {"fn is no shortcut modifier",
         shortcut(R"({"action": "leftHalf", "key": 4, "modifiers": ["fn", "command", "shift", "option", "control"]})"),
         {S0 + ".modifiers | range | The modifiers of window shortcut 1 has 5 items; the most Norvane writes is 4. | T",
          S0 + ".modifiers[0] | shape | The modifiers of window shortcut 1 has an entry Norvane does not write. | T"},
         {}},
        {"a shortcut that is not an object",
         edited(windows, "shortcuts.0", JSONValue(7)),
         {S0 + " | shape | Window shortcut 1 is missing or is not in the form Norvane writes. | T"},
         {}},
        {"a part that is text",
         JSONValue("windows"),
         {"settings.windows | shape | The windows part is missing or is not in the form Norvane writes. | T"},
         {}},
        {"switches that are not bools and a missing one",
         edited(edited(windows, "cycleHalves", JSONValue(1)), "snapByDrag", std::nullopt),
         {"settings.windows.cycleHalves | shape | The cycle-halves switch must be on or off. | T",
          "settings.windows.snapByDrag | shape | The windows part is missing “snapByDrag”. | T"},
         {}},
    };
    // Both ends of the span pass, and so does 12.5: the gap is a plain number and need not be
    // whole, unlike a shortcut's key. The rows at -1 and 30.5 in the table are the matching
    // failures.
    for (double gap : {0.0, 12.5, 30.0})
        cases.push_back({"gap " + Checker::num(gap), edited(windows, "gapPoints", JSONValue(gap)), {}, {}});
    runPartCases("windows", cases);
}

// The ignore list is the heart of this test. It may be absent, but if it is present it has to
// contain every default app; it may add others, up to 200 entries in total. The lists below are
// all grown from the defaults, so that each row breaks at most the one rule it is about.
TEST(SharedSetupPartLimits, Clipboard) {
    const JSONValue clipboard = tree(kSoundClipboard);
    const std::string C = "settings.clipboard";
    // The apps that must be on any list given, eleven of them as the row with the empty list
    // shows. Reading them from the table keeps the long lists complete when its entries change,
    // but the count 11 and the positions from 11 on in the expected messages would have to follow.
    JSONArray defaults;
    for (auto app : SharedSetupTable::clipboardDefaultIgnored) defaults.push_back(JSONValue(app));
    // One default is taken out so that the message has to use the singular, "1 password manager",
    // against "11 password managers" for the empty list.
    JSONArray oneShort = defaults;
    oneShort.erase(oneShort.begin() + 6); // com.apple.Passwords
    // Starts with the complete defaults so that no ignore-list finding mixes with the shape
    // findings. The entries added below therefore begin at position 11.
    JSONArray odd = defaults;
    // Five bad entries come first and land at 11 to 15: a leading dot, an empty text, a space
    // inside, a number, and 101 characters. The last two, "x" and a text of 100 characters, are
    // the shortest and longest allowed and must give no finding at 16 and 17. Changing the order
    // here moves the positions that the row expects.
    for (auto bad : {tree(R"(".com.example")"), tree(R"("")"), tree(R"("com.example app")"), tree("5"),
                     JSONValue(repeated("a", 101)), JSONValue("x"), JSONValue(repeated("b", 100))})
        odd.push_back(bad);
    // Fills the list to exactly 200, the most allowed. The current size goes into each name,
    // giving app11 up to app199, so that no two entries are alike.
    JSONArray full = defaults;
    while (full.size() < 200) full.push_back(JSONValue("com.example.app" + std::to_string(full.size())));
    // One entry more than allowed, with a well-formed name, so the count is the only thing wrong
    // with this list.
    JSONArray tooMany = full;
    tooMany.push_back(JSONValue("com.example.more"));
    // Follows the number of managers left out and ends in its flag T.
    const std::string leavesOut =
        " that Norvane always ignores. A shared setup can add apps to the list, never remove one. | T";
    // Holds everything after the path, since the message does not say which app is meant; only the
    // position in the path tells the bad entries apart.
    const std::string notAnID = " | shape | An ignored app is not written as an app identifier. | T";
    // The hotkey is held to the shortcut rules even while the history is switched off, so a bad
    // one cannot wait in a disabled part. App identifiers are compared with their case:
    // com.apple.passwords does not stand in for the default com.apple.Passwords and counts as one
    // left out. Of the four numbers changed in one row, three are outside their spans and 2.5 is
    // no whole number, which is a shape finding without a span in its message. The 99 there and
    // 10001 later sit just outside 100 to 10000.
    runPartCases(
        "clipboard",
        {
            {"sound", clipboard, {}, {}},
            {"no hotkey",
             edited(clipboard, "hotkey", std::nullopt),
             {C + ".hotkey | shape | The clipboard part is missing “hotkey”. | T",
              C + ".hotkey | shape | The clipboard shortcut is missing or is not in the form Norvane writes. | T"},
             {}},
            {"a hotkey of shift alone, with the history off",
             edited(edited(clipboard, "hotkey.modifiers", tree(R"(["shift"])")), "enabled", JSONValue(false)),
             {C + ".hotkey | shortcut-safe | The clipboard shortcut has no ⌘, ⌃ or ⌥ in it, so it would take over "
                  "ordinary typing. A shared shortcut needs at least one of them. | F"},
             {}},
            {"a hotkey on Emergency off",
             edited(clipboard, "hotkey",
                    tree(R"({"key": 53, "modifiers": ["control", "option", "shift", "command"]})")),
             {C + ".hotkey | shortcut-safe | The clipboard shortcut uses ⌃⌥⇧⌘⎋, which is reserved for "
                  "Emergency off. | T"},
             {}},
            {"hotkey modifiers twice and unknown",
             edited(clipboard, "hotkey.modifiers", tree(R"(["command", "Command", "command"])")),
             {C + ".hotkey.modifiers[1] | shape | The clipboard shortcut modifiers has an entry Norvane does not "
                  "write. | T",
              C + ".hotkey.modifiers[2] | shape | The clipboard shortcut modifiers lists “command” twice. | T"},
             {}},
            {"no ignore list", edited(clipboard, "ignoredApps", std::nullopt), {}, {}},
            {"an empty ignore list",
             edited(clipboard, "ignoredApps", tree("[]")),
             {C + ".ignoredApps | clipboard-ignore-list | The clipboard ignore list leaves out 11 password managers" +
              leavesOut},
             {}},
            {"only the defaults", edited(clipboard, "ignoredApps", JSONValue(defaults)), {}, {}},
            {"200 apps", edited(clipboard, "ignoredApps", JSONValue(full)), {}, {}},
            {"201 apps",
             edited(clipboard, "ignoredApps", JSONValue(tooMany)),
             {C + ".ignoredApps | range | The ignored apps has 201 items; the most Norvane writes is 200. | T"},
             {}},
            {"one default short",
             edited(clipboard, "ignoredApps", JSONValue(oneShort)),
             {C + ".ignoredApps | clipboard-ignore-list | The clipboard ignore list leaves out 1 password manager" +
              leavesOut},
             {}},
            {"a default in another case is another app",
             edited(clipboard, "ignoredApps.6", JSONValue("com.apple.passwords")),
             {C + ".ignoredApps | clipboard-ignore-list | The clipboard ignore list leaves out 1 password manager" +
              leavesOut},
             {}},
            {"app ids that are not written as app identifiers",
             edited(clipboard, "ignoredApps", JSONValue(odd)),
             {C + ".ignoredApps[11]" + notAnID, C + ".ignoredApps[12]" + notAnID, C + ".ignoredApps[13]" + notAnID,
              C + ".ignoredApps[14]" + notAnID, C + ".ignoredApps[15]" + notAnID},
             {}},
            {"an ignore list that is text",
             edited(clipboard, "ignoredApps", JSONValue("com.example")),
             {C + ".ignoredApps | shape | The ignored apps must be a list. | T"},
             {}},
            {"the numbers at and past their ends",
             edited(edited(edited(edited(clipboard, "maxItems", JSONValue(99)), "maxAgeDays", JSONValue(0)),
                           "maxImageMb", JSONValue(101)),
                    "maxTextKb", JSONValue(2.5)),
             {C + ".maxAgeDays | range | The days items are kept is 0 days, outside the 1 to 365" + kChanged + " | T",
              C + ".maxImageMb | range | The largest image kept is 101 MB, outside the 1 to 100" + kChanged + " | T",
              C + ".maxItems | range | The number of items kept is 99, outside the 100 to 10000" + kChanged + " | T",
              C + ".maxTextKb | shape | The largest text kept must be a whole number (it is 2.5). | T"},
             {}},
            {"100 and 10000 items",
             edited(edited(clipboard, "maxItems", JSONValue(100)), "maxTextKb", JSONValue(10240)),
             {},
             {}},
            {"10001 items",
             edited(clipboard, "maxItems", JSONValue(10001)),
             {C + ".maxItems | range | The number of items kept is 10001, outside the 100 to 10000" + kChanged +
              " | T"},
             {}},
            {"switches",
             edited(edited(clipboard, "autoPaste", JSONValue("yes")), "plainTextByDefault", JSONValue(nullptr)),
             {C + ".autoPaste | shape | The paste-straight-in switch must be on or off. | T",
              C + ".plainTextByDefault | shape | The plain-text switch must be on or off. | T"},
             {}},
        });
}

// Only brightness, contrast, color and sharpness may appear among the values. Names are matched
// with their case, so "Brightness" is refused just as inputSource is, under display-codes and not
// as a stray field. The values must be whole numbers: 70.5 is a shape finding although it lies
// between values that pass.
TEST(SharedSetupPartLimits, Display) {
    const JSONValue display = tree(kSoundDisplay);
    const std::string D = "settings.display";
    // Expected in every row: the note is given because the setup carries a display part, not
    // because of what the part holds. Even the row whose part is the number 5 gets it.
    const std::vector<std::string> note{"It changes monitor settings."};
    // Color runs from 1 to 4 and the rows try 0 and 5 on either side, while 0 is a good value for
    // brightness and sharpness. An empty values object is refused, since the part would change
    // nothing. A missing one gives two findings on the same path, from the part and from the
    // values check, but a list in its place gives only the second, because the key is there.
    runPartCases(
        "display",
        {
            {"sound", display, {}, note},
            {"brightness and colour", edited(display, "values", tree(R"({"brightness": 70, "color": 2})")), {}, note},
            {"every control at its ends",
             edited(display, "values", tree(R"({"brightness": 0, "contrast": 100, "color": 4, "sharpness": 0})")),
             {},
             note},
            {"colour 5",
             edited(display, "values.color", JSONValue(5)),
             {D + ".values.color | range | The color is 5, outside the 1 to 4" + kChanged + " | T"},
             note},
            {"colour 0",
             edited(display, "values.color", JSONValue(0)),
             {D + ".values.color | range | The color is 0, outside the 1 to 4" + kChanged + " | T"},
             note},
            {"a brightness of 70.5",
             edited(display, "values.brightness", JSONValue(70.5)),
             {D + ".values.brightness | shape | The brightness must be a whole number (it is 70.5). | T"},
             note},
            {"input switching",
             edited(display, "values.inputSource", JSONValue(17)),
             {D + ".values.inputSource | display-codes | Display: “inputSource” cannot be shared. Shared setups carry "
                  "only brightness, contrast, color and sharpness: never input switching, manufacturer codes or codes "
                  "learned "
                  "by scanning. | T"},
             note},
            {"a control in another case is no control",
             edited(display, "values", tree(R"({"Brightness": 50})")),
             {D + ".values.Brightness | display-codes | Display: “Brightness” cannot be shared. Shared setups carry "
                  "only brightness, contrast, color and sharpness: never input switching, manufacturer codes or codes "
                  "learned "
                  "by scanning. | T"},
             note},
            {"no values",
             edited(display, "values", tree("{}")),
             {D + ".values | shape | The display part holds no values. | T"},
             note},
            {"values missing",
             edited(display, "values", std::nullopt),
             {D + ".values | shape | The display part is missing “values”. | T",
              D + ".values | shape | The display values are missing. | T"},
             note},
            {"values that are a list",
             edited(display, "values", tree("[70]")),
             {D + ".values | shape | The display values are missing. | T"},
             note},
            {"a monitor that is the speaker",
             edited(display, "monitor", JSONValue(0)),
             {D + ".monitor | gear-ref | The monitor points at a speaker where a display is expected. | T"},
             note},
            {"a part that is not an object is still noted",
             JSONValue(5),
             {D + " | shape | The display part is missing or is not in the form Norvane writes. | T"},
             note},
        });
}

namespace {

// A keys part holding the given rules and key mappings.
JSONValue keysWith(std::string_view rules, std::string_view hid = "[]") {
    // The arguments are pasted in as JSON text and the whole is then parsed, so `rules` and `hid`
    // must each be a complete list, brackets included. A few rows pass something else, such as {},
    // to test exactly that.
    return tree(R"({"enabled": true, "invertMouseWheel": false, "rules": )" + std::string(rules) + R"(, "hid": )" +
                std::string(hid) + "}");
}

// A rule on a key code with modifiers and a tap (and more members, JSON written after a comma).
std::string rule(std::string_view trigger, std::string_view mods, std::string_view tap, std::string_view more = "") {
    // `more` is pasted behind the scope and so must be empty or begin with a comma. The 200 of
    // holdMs and the exact spacing of the scope matter as well: `replaced` looks for these pieces
    // of text to build its variants, and other spacing here would leave it nothing to find.
    return R"({"enabled": true, "trigger": )" + std::string(trigger) + R"(, "mods": )" + std::string(mods) +
           R"(, "anyExtraMods": false, "tap": )" + std::string(tap) +
           R"(, "holdMs": 200, "scope": {"mode": "everywhere", "apps": []})" + std::string(more) + "}";
}

// The text with its first `from` made `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // Only the first match is changed. The text searched for has to be there: otherwise find gives
    // npos and replace throws std::out_of_range, so a row built on a stale pattern stops with an
    // error and does not quietly test the unchanged rule.
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The trigger for a keyboard key. The number is printed without limits, so the caller decides
// whether the code is a good one.
std::string key(int code) { return R"({"type": "key", "code": )" + std::to_string(code) + "}"; }
std::string mouse(int button) { return R"({"type": "mouse", "button": )" + std::to_string(button) + "}"; }
// An action that passes every check, for rows whose subject is the trigger, the modifiers or
// another member of the rule.
const std::string kChord = R"({"type": "chord", "key": 0, "mods": ["command"]})";
// Turns the trigger off. Together with a protected key and no modifiers this is what
// keys-protected-key forbids.
const std::string kNothing = R"({"type": "nothing"})";
// The full modifier set of the reserved combination; it is a finding only together with key 53.
const std::string kFourMods = R"(["control", "option", "shift", "command"])";

// Builds a JSON list of n entries, n - 1 times `item` and then `last`: many(3, a, b) gives [a, a,
// b], and n = 0 gives []. A separate last entry lets a row put its fault just past an allowed
// count, to show that the whole list is walked.
std::string many(std::size_t n, const std::string& item, const std::string& last) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? ", " : "") + (i + 1 == n ? last : item);
    return out + "]";
}

} // namespace

// Three kinds of rule are refused here whatever the rest of the setup says: one on the reserved
// combination, one that makes a protected key do nothing, and one that takes the main mouse
// button. Many rows come in pairs, a refused rule and its nearest allowed neighbour, so a check
// that grows too strict fails as well as one that grows too loose.
TEST(SharedSetupPartLimits, KeysSafety) {
    // All three findings are reported at the trigger, even when it is the tap or the hold action
    // that makes the rule wrong.
    const std::string T = "settings.keys.rules[0].trigger";
    const std::string emergency = T + " | keys-emergency-off | Rule 1 uses ⌃⌥⇧⌘⎋, which is "
                                      "Emergency off. Emergency off can never be remapped or switched off. | T";
    const std::string protectedKey = T +
                                     " | keys-protected-key | Rule 1 makes a key do nothing: Return, Space, Escape, "
                                     "Tab, Delete and the arrow keys must always work. | F";
    // Starts at the separator, so that the path goes in front. The message names rule 1, so it
    // fits a click rule in first place only.
    const std::string click =
        " | keys-primary-click | Rule 1 takes over the main mouse click. A shared setup cannot do "
        "that, or nobody could click it back. | F";
    // Wraps one rule into a complete keys part, which is why the paths in this test all read
    // rules[0] and the messages say "Rule 1".
    auto one = [](const std::string& r) { return keysWith("[" + r + "]"); };
    // The reserved combination needs all four modifiers; fn on top, or anyExtraMods, does not get
    // round it, and the action plays no part. A protected key may do nothing once a real modifier
    // is held, so Return with shift passes, but the unknown "hyper" does not count as one and both
    // findings appear. Doing nothing covers a tap or hold of type nothing and an empty sequence; a
    // missing tap does not count. Button 0 is refused as a trigger even with command held, yet
    // allowed as the result of an action.
    runPartCases(
        "keys",
        {
            {"sound", tree(kSoundKeys), {}, {}},
            {"Emergency off", one(rule(key(53), kFourMods, kChord)), {emergency}, {}},
            {"Emergency off with fn",
             one(rule(key(53), R"(["fn", "control", "option", "shift", "command"])", kChord)),
             {emergency},
             {}},
            {"Emergency off with any extra modifiers",
             tree(
                 R"({"enabled": true, "invertMouseWheel": false, "hid": [], "rules": [{"enabled": true, "trigger": {"type": "key", "code": 53},
             "mods": ["control", "option", "shift", "command"], "anyExtraMods": true, "tap": {"type": "layer", "name": "x"},
             "holdMs": 200, "scope": {"mode": "everywhere", "apps": []}}]})"),
             {emergency},
             {}},
            {"three of the four", one(rule(key(53), R"(["control", "option", "shift"])", kChord)), {}, {}},
            {"Return to nothing", one(rule(key(36), "[]", kNothing)), {protectedKey}, {}},
            {"Return with shift to nothing", one(rule(key(36), R"(["shift"])", kNothing)), {}, {}},
            {"Return with a modifier that is none",
             one(rule(key(36), R"(["hyper"])", kNothing)),
             {"settings.keys.rules[0].mods[0] | shape | Rule 1 modifiers has an entry Norvane does not write. | T",
              protectedKey},
             {}},
            {"Tab held to nothing",
             one(rule(key(48), "[]", kChord, R"(, "hold": {"type": "nothing"})")),
             {protectedKey},
             {}},
            {"Space to an empty sequence",
             one(rule(key(49), "[]", R"({"type": "sequence", "chords": []})")),
             {protectedKey},
             {}},
            {"Space to a sequence of one step",
             one(rule(key(49), "[]", R"({"type": "sequence", "chords": [{"key": 4, "mods": []}]})")),
             {},
             {}},
            {"an empty sequence on another key",
             one(rule(key(105), "[]", R"({"type": "sequence", "chords": []})")),
             {},
             {}},
            {"nothing with a stray key still does nothing",
             one(rule(key(126), "[]", R"({"type": "nothing", "key": 3})")),
             {"settings.keys.rules[0].tap.key | shape | Rule 1 action has a field called “key”, which Norvane does not "
              "write, so it is not allowed. | T",
              protectedKey},
             {}},
            {"the main click", one(rule(mouse(0), R"(["command"])", kChord)), {T + click}, {}},
            {"button 1", one(rule(mouse(1), "[]", kChord)), {}, {}},
            {"clicking the main button is allowed",
             one(rule(mouse(4), "[]", R"({"type": "mouseButton", "button": 0})")),
             {},
             {}},
            {"a rule without a tap does not do nothing",
             one(R"({"enabled": true, "trigger": {"type": "key", "code": 36}, "mods": [], "anyExtraMods": false, "holdMs": 200,
                 "scope": {"mode": "everywhere", "apps": []}})"),
             {"settings.keys.rules[0].tap | shape | Rule 1 action is missing. | T",
              "settings.keys.rules[0].tap | shape | Rule 1 is missing “tap”. | T"},
             {}},
        });
}

// Actions are sorted by their type first. The types that type text, open an address or app, or run
// a command are refused as a whole, with one finding at the action and none on their members.
// Commands are looked up by id in the table, case included. An unknown or absent type ends the
// check of that action with one shape finding.
TEST(SharedSetupPartLimits, KeysActionsAndCommands) {
    const std::string A = "settings.keys.rules[0].tap";
    // Follows a phrase like "would type text". It is the same sentence for all four refused types,
    // so only the phrase in front shows which one was met.
    const std::string noRun = ". A shared setup cannot type text, open addresses, launch apps or run commands. | T";
    // Opens with the closing quotation mark, so a row ends its own text with the bare id:
    // “system.shutdown and then this. When there is no id to show, the message has a question mark
    // in its place.
    const std::string mayNot = "”) that a shared setup may not run. Only Norvane’s own window, clipboard, "
                               "navigation and Mission Control actions are allowed. | T";
    // Puts the action on key 4 without modifiers, a trigger that draws no finding of its own, so
    // whatever is reported comes from the action.
    auto tap = [](std::string_view action) { return keysWith("[" + rule(key(4), "[]", std::string(action)) + "]"); };
    // An id that is a number gives the keys-command finding alone, while an absent id gives a
    // missing-field finding too; the layer action without a name also gets two. A hold action is
    // checked like a tap, with "hold action" in the message. The nine steps exceed the most of
    // eight, and the ninth has both members wrong to show that steps past the count are still
    // read. Unlike a window shortcut, a chord accepts fn, so only its repeat is reported.
    std::vector<PartCase> cases{
        {"window.leftHalf", tap(R"({"type": "command", "id": "window.leftHalf"})"), {}, {}},
        {"common.copy", tap(R"({"type": "command", "id": "common.copy"})"), {}, {}},
        {"system.shutdown",
         tap(R"({"type": "command", "id": "system.shutdown"})"),
         {A + ".id | keys-command | Rule 1 action runs a command (“system.shutdown" + mayNot},
         {}},
        {"a command in another case",
         tap(R"({"type": "command", "id": "Common.copy"})"),
         {A + ".id | keys-command | Rule 1 action runs a command (“Common.copy" + mayNot},
         {}},
        {"a command without an id",
         tap(R"({"type": "command"})"),
         {A + ".id | keys-command | Rule 1 action runs a command (“?" + mayNot,
          A + ".id | shape | Rule 1 action is missing “id”. | T"},
         {}},
        {"a command id that is a number",
         tap(R"({"type": "command", "id": 7})"),
         {A + ".id | keys-command | Rule 1 action runs a command (“?" + mayNot},
         {}},
        {"text",
         tap(R"({"type": "text", "text": "hello"})"),
         {A + " | keys-no-run | Rule 1 action would type text" + noRun},
         {}},
        {"an address",
         tap(R"({"type": "openURL", "url": "https://example.com"})"),
         {A + " | keys-no-run | Rule 1 action would open a web address" + noRun},
         {}},
        {"an app",
         tap(R"({"type": "openApp", "app": "Terminal"})"),
         {A + " | keys-no-run | Rule 1 action would open an app" + noRun},
         {}},
        {"a shell command",
         tap(R"({"type": "shell", "command": "rm -rf ~"})"),
         {A + " | keys-no-run | Rule 1 action would run a command" + noRun},
         {}},
        {"a hold that opens an address",
         keysWith("[" + rule(key(4), "[]", kChord, R"(, "hold": {"type": "openURL", "url": "x"})") + "]"),
         {"settings.keys.rules[0].hold | keys-no-run | Rule 1 hold action would open a web address" + noRun},
         {}},
        {"a type nobody knows",
         tap(R"({"type": "macro"})"),
         {A + " | shape | Rule 1 action is not one Norvane writes. | T"},
         {}},
        {"no type", tap(R"({"key": 4})"), {A + " | shape | Rule 1 action is not one Norvane writes. | T"}, {}},
        {"an empty action", tap("{}"), {A + " | shape | Rule 1 action is not one Norvane writes. | T"}, {}},
        {"an action that is text", tap(R"("copy")"), {A + " | shape | Rule 1 action is missing. | T"}, {}},
        {"a media key nobody knows",
         tap(R"({"type": "media", "key": "eject"})"),
         {A + ".key | shape | Rule 1 action media key is not one Norvane writes. | T"},
         {}},
        {"a media key", tap(R"({"type": "media", "key": "volumeUp"})"), {}, {}},
        {"a chord with a key past 127 and fn twice",
         tap(R"({"type": "chord", "key": 130, "mods": ["fn", "fn"]})"),
         {A + ".key | range | Rule 1 action key is 130, outside the 0 to 127" + kChanged + " | T",
          A + ".mods[1] | shape | Rule 1 action modifiers lists “fn” twice. | T"},
         {}},
        {"a sequence of nine steps, all walked",
         tap(R"({"type": "sequence", "chords": )" + many(9, R"({"key": 4, "mods": []})", R"({"key": 4.5, "mods": 1})") +
             "}"),
         {A + ".chords | range | Rule 1 action key sequence has 9 items; the most Norvane writes is 8. | T",
          A + ".chords[8].key | shape | Rule 1 action step 9 key must be a whole number (it is 4.5). | T",
          A + ".chords[8].mods | shape | Rule 1 action step 9 modifiers must be a list. | T"},
         {}},
        {"a mouse button past 15",
         tap(R"({"type": "mouseButton", "button": 16})"),
         {A + ".button | range | Rule 1 action mouse button is 16, outside the 0 to 15" + kChanged + " | T"},
         {}},
        {"a layer action with an empty name",
         tap(R"({"type": "layer", "name": ""})"),
         {A +
          ".name | layer-name | Rule 1 action uses a layer name that is not 1 to 24 letters, digits, spaces, dashes or "
          "underscores. | F"},
         {}},
        {"a layer action without a name",
         tap(R"({"type": "layer"})"),
         {A + ".name | layer-name | Rule 1 action uses a layer name that is not 1 to 24 letters, digits, spaces, "
              "dashes or "
              "underscores. | F",
          A + ".name | shape | Rule 1 action is missing “name”. | T"},
         {}},
    };
    // Every command of the table passes.
    for (const auto& id : SharedSetupTable::commands())
        cases.push_back({id, tap(R"({"type": "command", "id": ")" + id + R"("})"), {}, {}});
    runPartCases("keys", cases);
}

// Covers what is left of a keys part: the number of rules, the other members of a rule and the key
// mappings. Two thresholds apply to the count: above 40 rules the setup passes with a note, above
// 500 it is refused, and the note is still given then.
TEST(SharedSetupPartLimits, KeysRulesAndMappings) {
    const std::string P = "settings.keys.rules[0]";
    // The same message serves a name that is empty, too long or holds a forbidden character, so
    // the rows differ only in the name they try.
    const std::string layerName =
        " | layer-name | Rule 1 uses a layer name that is not 1 to 24 letters, digits, spaces, "
        "dashes or underscores. | F";
    // One message for every bad keyboard type: 256 and -1 are outside 0 to 255, but 1.5 and the
    // text "40" are reported as range as well and not as shape.
    const std::string typeRange = " | range | Rule 1 has a keyboard type outside 0 to 255. | T";
    const std::string appForm = " | shape | Rule 1 names an app in a form Norvane does not write. | T";
    // Adds members to an otherwise sound rule. The text given must begin with a comma, as it is
    // pasted behind the last member of the rule.
    auto with = [](std::string_view more) { return keysWith("[" + rule(key(4), "[]", kChord, more) + "]"); };
    // The sound rule that others are made from with `replaced`. "200" occurs in it once, as the
    // hold time, so replacing that text touches nothing else.
    const std::string plain = rule(key(4), "[]", kChord);
    // Put last in the list of 501, where its finding at rules[500] proves that the rule past the
    // allowed count was looked at.
    const std::string mainClick = rule(mouse(0), "[]", kChord);
    // Follows the sentence that names both keys, hence the leading space. The pair is judged as a
    // whole: F18 may be a target but not a source.
    const std::string hidRule = " Shared setups only make the mappings Norvane’s own presets make (Caps Lock or a "
                                "right-hand ⌘ or ⌥ becoming F18 or F19); anything else could lock a keyboard. | T";
    // The 501 rules also make the setup too large, 90 KB against 64, and that finding has an empty
    // path, so it comes before the others. The long layer name that passes has exactly 24
    // characters and uses letters, digits, a space, a dash and an underscore; 25 letters or a dot
    // fail. App names follow the clipboard's limits of 1 to 100 characters. A mapping with a
    // number for a key, or without its target, is a shape finding and is not judged by keys-hid.
    runPartCases(
        "keys",
        {
            {"40 rules: no note", keysWith(many(40, plain, plain)), {}, {}},
            {"41 rules: a note",
             keysWith(many(41, plain, plain)),
             {},
             {"It has 41 key and mouse rules (more than 40)."}},
            {"501 rules, all walked (and too big to share)",
             keysWith(many(501, plain, mainClick)),
             {" | size | This setup is 90 KB. The most a shared setup can be is 64 KB. | F",
              "settings.keys.rules | range | The rules has 501 items; the most Norvane writes is 500. | T",
              "settings.keys.rules[500].trigger | keys-primary-click | Rule 501 takes over the main mouse click. A "
              "shared setup "
              "cannot do that, or nobody could click it back. | F"},
             {"It has 501 key and mouse rules (more than 40)."}},
            {"rules that are not a list",
             keysWith("{}"),
             {"settings.keys.rules | shape | The rules must be a list. | T"},
             {}},
            {"a rule that is not an object",
             keysWith("[3]"),
             {P + " | shape | Rule 1 is missing or is not in the form Norvane writes. | T"},
             {}},
            {"a rule with an id and a name",
             with(R"(, "id": "0F1E", "name": "Copy")"),
             {P + ".id | shape | Rule 1 has a field called “id”, which Norvane does not write, so it is not allowed. | "
                  "T",
              P + ".name | shape | Rule 1 has a field called “name”, which Norvane does not write, so it is not "
                  "allowed. | T"},
             {}},
            {"a rule without a trigger",
             keysWith(
                 R"([{"enabled": true, "mods": [], "anyExtraMods": false, "tap": {"type": "nothing"}, "holdMs": 200,
                       "scope": {"mode": "everywhere", "apps": []}}])"),
             {P + ".trigger | shape | Rule 1 is missing “trigger”. | T",
              P + ".trigger | shape | Rule 1 trigger is missing. | T"},
             {}},
            {"a trigger nobody knows",
             keysWith("[" + rule(R"({"type": "gesture", "code": 4})", "[]", kChord) + "]"),
             {P + ".trigger | shape | Rule 1 trigger is not one Norvane writes. | T"},
             {}},
            {"a key trigger without a code",
             keysWith("[" + rule(R"({"type": "key", "button": 4})", "[]", kChord) + "]"),
             {P + ".trigger.button | shape | Rule 1 trigger has a field called “button”, which Norvane does not "
                  "write, so it is not allowed. | T",
              P + ".trigger.code | shape | Rule 1 trigger is missing “code”. | T"},
             {}},
            {"a Logitech control past 65535",
             keysWith("[" + rule(R"({"type": "logi", "control": 65536})", "[]", kChord) + "]"),
             {P + ".trigger.control | range | Rule 1 Logitech control is 65536, outside the 0 to 65535" + kChanged +
              " | T"},
             {}},
            {"hold times of 50 ms and 250.5 ms",
             keysWith("[" + replaced(plain, "200", "50") + ", " + replaced(plain, "200", "250.5") + "]"),
             {P + ".holdMs | range | Rule 1 hold time is 50 ms, outside the 100 to 600" + kChanged + " | T",
              "settings.keys.rules[1].holdMs | shape | Rule 2 hold time must be a whole number (it is 250.5). | T"},
             {}},
            {"layer names of 1 and 24 characters", with(R"(, "layer": "A")"), {}, {}},
            {"24 characters", with(R"(, "layer": "Nav-2_ layer of twenty4c")"), {}, {}},
            {"an empty layer name", with(R"(, "layer": "")"), {P + ".layer" + layerName}, {}},
            {"25 characters", with(R"(, "layer": ")" + repeated("n", 25) + R"(")"), {P + ".layer" + layerName}, {}},
            {"a dot", with(R"(, "layer": "nav.2")"), {P + ".layer" + layerName}, {}},
            {"keyboard types 256, 1.5, -1 and \"40\"",
             with(R"(, "keyboardTypes": [0, 255, 256, 1.5, -1, "40"])"),
             {P + ".keyboardTypes[2]" + typeRange, P + ".keyboardTypes[3]" + typeRange,
              P + ".keyboardTypes[4]" + typeRange, P + ".keyboardTypes[5]" + typeRange},
             {}},
            {"ansi twice",
             with(R"(, "layouts": ["ansi", "ansi", "dvorak"])"),
             {P + ".layouts[1] | shape | Rule 1 keyboard layouts lists “ansi” twice. | T",
              P + ".layouts[2] | shape | Rule 1 keyboard layouts has an entry Norvane does not write. | T"},
             {}},
            {"apps of 1 and 100 characters",
             keysWith("[" + replaced(plain, R"("apps": [])", R"("apps": ["a", ")" + repeated("b", 100) + R"("])") +
                      "]"),
             {},
             {}},
            {"apps that are not app identifiers, and a mode nobody knows",
             keysWith("[" +
                      replaced(plain, R"("mode": "everywhere", "apps": [])",
                               R"("mode": "all", "apps": ["-x", "a b", ")" + repeated("c", 101) + R"(", 5])") +
                      "]"),
             {P + ".scope.apps[0]" + appForm, P + ".scope.apps[1]" + appForm, P + ".scope.apps[2]" + appForm,
              P + ".scope.apps[3]" + appForm,
              P + ".scope.mode | shape | Rule 1 scope mode is not one Norvane writes. | T"},
             {}},
            {"caps lock to F18, right option to F19",
             keysWith("[]", R"([{"from": "capsLock", "to": "f18"},
                                                                   {"from": "rightOption", "to": "f19"}])"),
             {},
             {}},
            {"caps lock to escape",
             keysWith("[]", R"([{"from": "capsLock", "to": "escape"}])"),
             {"settings.keys.hid[0] | keys-hid | Key mapping 1 changes “capsLock” into “escape”." + hidRule},
             {}},
            {"F18 to caps lock",
             keysWith("[]", R"([{"from": "f18", "to": "capsLock"}])"),
             {"settings.keys.hid[0] | keys-hid | Key mapping 1 changes “f18” into “capsLock”." + hidRule},
             {}},
            {"a usage number",
             keysWith("[]", R"([{"from": 57, "to": "f18"}])"),
             {"settings.keys.hid[0] | shape | Key mapping 1 is not in the form Norvane writes. | T"},
             {}},
            {"nine mappings",
             keysWith("[]", many(9, R"({"from": "capsLock", "to": "f18"})", R"({"from": "capsLock"})")),
             {"settings.keys.hid | range | The key mappings has 9 items; the most Norvane writes is 8. | T",
              "settings.keys.hid[8] | shape | Key mapping 9 is not in the form Norvane writes. | T",
              "settings.keys.hid[8].to | shape | Key mapping 9 is missing “to”. | T"},
             {}},
            {"a part that is a list",
             tree("[]"),
             {"settings.keys | shape | The keys and mouse part is missing or is not in the form Norvane writes. | T"},
             {}},
            {"switches",
             tree(R"({"enabled": 1, "invertMouseWheel": "no", "rules": [], "hid": []})"),
             {"settings.keys.enabled | shape | The keys and mouse switch must be on or off. | T",
              "settings.keys.invertMouseWheel | shape | The mouse wheel switch must be on or off. | T"},
             {}},
        });
}

// Each pair is a dotted path and the JSON put there. Some lean on what the full setup already
// holds: a pre-amp of 5 dB is within its own limits and counts only through the total with a band,
// and key code 36 becomes a protected-key finding only on a rule that does nothing without
// modifiers, so rule 4 of the fixture must stay such a rule. Text values need quotes inside the
// raw string: 9 is a number, "8" is text and raises shape.
TEST(SharedSetupPartLimits, EveryRuleNameIsRaisedAndNoOther) {
    // One change of the full setup per rule; together they raise every name of the table.
    const std::pair<std::string_view, std::string_view> changes[] = {
        {"formatVersion", "2"},
        {"title", R"("")"},
        {"gear.0.model", R"("Ann’s monitor")"},
        {"gear.0.role", R"("Speaker")"},
        {"settings.display.monitor", "9"},
        {"settings.audio.equalizer.curve.bands.0.gainDb", "7"},
        {"settings.audio.equalizer.curve.preampDb", "5"},
        {"settings.audio.effects.limiter.enabled", "false"},
        {"settings.audio.effects.limiter.ceilingDb", "-0.5"},
        {"settings.audio.keepAwake.0.levelDb", "-30"},
        {"settings.audio.keepAwake.0.frequencyHz", "5"},
        {"settings.display.values.inputSource", "3"},
        {"settings.keys.rules.0",
         R"({"enabled": true, "trigger": {"type": "key", "code": 53}, "mods": ["shift", "control", "option", "command"],
             "anyExtraMods": false, "tap": {"type": "chord", "key": 4, "mods": []}, "holdMs": 200,
             "scope": {"mode": "everywhere", "apps": []}})"},
        {"settings.windows.gapPoints", R"("8")"},
        {"settings.keys.rules.4.trigger.code", "36"},
        {"settings.keys.rules.1.trigger.button", "0"},
        {"settings.keys.rules.1.tap", R"({"type": "shell", "command": "ls"})"},
        {"settings.keys.rules.2.tap", R"({"type": "command", "id": "system.sleep"})"},
        {"settings.keys.hid.0.to", R"("a")"},
        {"settings.keys.rules.1.layer", R"("a.b")"},
        {"settings.windows.shortcuts.0.modifiers", R"(["shift"])"},
        {"settings.clipboard.ignoredApps", "[]"},
        {"settings.clipboard.maxItems", "5"},
    };
    // A set, because one change may raise several limits and several changes the same one; only
    // which names occur matters, not how often or in what order.
    std::set<std::string> seen;
    // Every round edits a fresh full setup, so the changes do not add up and damage done by one
    // pair cannot hide the finding of the next. No round checks which limit its pair raised; the
    // names are only compared together at the end.
    for (const auto& [path, json] : changes)
        for (const auto& v : SharedSetupLimits::check(edited(fullSetup(), path, tree(json))).violations)
            seen.insert(v.limit);
    // The size, on a setup padded past 64 KB.
    seen.insert(SharedSetupLimits::check(edited(fullSetup(), "line", JSONValue(repeated("x", 70000))))
                    .violations.front()
                    .limit);
    // Equality works both ways: a name in the table that no change raises fails the test, and so
    // does a raised name that the table lacks. A new rule therefore needs a pair in `changes`. The
    // size limit is the exception, added from the padded setup by taking its first finding: size
    // has an empty path and so stands ahead of anything else the long line may raise.
    EXPECT_EQ(seen, std::set<std::string>(SharedSetupTable::ruleNames.begin(), SharedSetupTable::ruleNames.end()));
}
