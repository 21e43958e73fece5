/*
 * Supplies the wording for the findings and notes of the part checks, with small helpers to join
 * and compare text. A check takes a subject, adds a position from n or a value from quoted, and
 * closes with a fixed ending, and cat puts them together in that order. Subjects can grow in
 * stages: a rule's label starts an action's label, which in turn starts a step's label. Nothing is
 * inserted between pieces, so their own spaces and punctuation have to fit. The constants are
 * views of literals and stay valid for the whole run.
 */
#pragma once
// The words of the part checks: for each part, the subjects its messages open with and the
// fixed pieces that follow them. A message is a subject, the values it names and the fixed
// pieces, side by side (`cat`). Internal to the SharedSetup target.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace quendalkit::checkertexts {

// The pieces side by side.
template <class... Piece> std::string cat(const Piece&... pieces) {
    // Needs at least one piece, because the sum below has no meaning for an empty pack. A piece
    // has to convert to a string_view, so numbers go through n first.
    std::string out;
    // Adds up the lengths so that the string is sized once: "Rule " and "3" ask for 5 + 1 = 6
    // characters.
    out.reserve((std::string_view(pieces).size() + ...));
    (out.append(std::string_view(pieces)), ...);
    // The result owns its text, so it does not depend on the pieces afterwards. A view of it is
    // good only while the string lives, so keep the string in a variable if the view is needed
    // beyond one call.
    return out;
}

// A value in typographic quotes.
inline std::string quoted(std::string_view s) { return cat("“", s, "”"); }

// Compares whole words byte by byte, so capitals matter and a partial word does not match. The
// length comes from the array's type, so callers can't pass a wrong one.
template <std::size_t N> bool among(const std::array<std::string_view, N>& words, std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

// A count or position as written in a message.
inline std::string n(std::size_t i) { return std::to_string(i); }

// An ASCII letter or digit.
inline bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Name lists (modifiers, layouts, drawer layouts): after the list's subject.
inline constexpr std::string_view kListsTwice = " twice."; // subject " lists “" NAME "” twice."
// Stands between the subject and a quoted name, with kListsTwice after it, so it needs a space at
// both ends.
inline constexpr std::string_view kLists = " lists ";
// Does not show the entry, because the same ending serves entries that are not text and have
// nothing to quote.
inline constexpr std::string_view kEntryNotWritten = " has an entry Norvane does not write.";
inline constexpr std::string_view kNotOneNorvaneWrites = " is not one Norvane writes.";
// Between a subject (or a context) and what it says about a value: "Equalizer: …".
inline constexpr std::string_view kSaid = ": ";

// ---- Audio and microphone: curves, compressors, the limiter, plugin chains, keep-awake tones
namespace audio {
inline constexpr std::string_view part = "The audio part";
inline constexpr std::string_view equalizer = "The equalizer";
inline constexpr std::string_view equalizerSwitch = "The equalizer switch";
inline constexpr std::string_view equalizerCtx = "Equalizer";
inline constexpr std::string_view speakerCurves = "The per-speaker curves";
inline constexpr std::string_view speakerCurve = "Speaker curve "; // + N
inline constexpr std::string_view effects = "The output effects";
// Has no article, unlike the subjects above, because a compressor piece follows it directly:
// "Output compressor" and " ratio" read "Output compressor ratio".
inline constexpr std::string_view outputCompressor = "Output compressor";
inline constexpr std::string_view outputEffects = "Output effects";
inline constexpr std::string_view keepAwakeList = "The keep-awake list";
inline constexpr std::string_view keepInput = "The keep-this-microphone setting";
inline constexpr std::string_view keepInputSwitch = "The keep-this-microphone switch";
inline constexpr std::string_view preferredMics = "The preferred microphones";
inline constexpr std::string_view preferredMic = "Preferred microphone "; // + N

// Keep-awake items
inline constexpr std::string_view keepAwakeItem = "Keep-awake item "; // + N
inline constexpr std::string_view keepAwakeSwitch = "The keep-awake switch";
inline constexpr std::string_view keepAwakeLevel = "The keep-awake tone level";
inline constexpr std::string_view keepAwakeFrequency = "The keep-awake tone frequency";
inline constexpr std::string_view keepAwakePulse = "The keep-awake pulse";
inline constexpr std::string_view keepAwakeBurst = "The keep-awake burst";
// The brackets go around a model name, so the opening piece brings the space and the closing one
// has none: "Equalizer (Model)".
inline constexpr std::string_view speakerOpen = " ("; // the speaker's model after "Equalizer"
inline constexpr std::string_view speakerClose = ")";
inline constexpr std::string_view tone = "Keep-awake tone"; // + label
inline constexpr std::string_view toneFor = " for ";        // + model
// Belongs between the level found and the limit, each followed by its unit. With -40 and a limit
// of -50 it reads "-40 dBFS. Shared setups keep this tone at -50 dBFS or quieter".
inline constexpr std::string_view levelKeep = " dBFS. Shared setups keep this tone at ";
inline constexpr std::string_view levelQuiet = " dBFS or quieter, so it is never something you hear.";
inline constexpr std::string_view levelCloseIs = " is ";
inline constexpr std::string_view levelClose = " dBFS, close to the ";
inline constexpr std::string_view levelCloseEnd = " dBFS limit.";
// Follows the frequency found and leads into the two bounds. With 90, 20 and 40 the pieces read
// "90 Hz. The tone must stay between 20 and 40 Hz."
inline constexpr std::string_view frequencyStay = " Hz. The tone must stay between ";
inline constexpr std::string_view frequencyAnd = " and ";
inline constexpr std::string_view frequencyEnd = " Hz.";

// Curves (ctx + the piece)
inline constexpr std::string_view theCurve = ": the curve";
inline constexpr std::string_view curveSwitch = "The curve switch";
// The colon is part of the curve pieces, so the context before them must end without punctuation:
// "Equalizer" gives "Equalizer: the pre-amp".
inline constexpr std::string_view thePreamp = ": the pre-amp";
inline constexpr std::string_view theBands = ": the bands";
inline constexpr std::string_view band = ": band ";                           // + N
inline constexpr std::string_view bandFrequency = ": the frequency of band "; // + N
inline constexpr std::string_view bandWidth = ": the width of band ";
inline constexpr std::string_view bandKind = ": the kind of band ";
inline constexpr std::string_view bandGain = ": the gain of band ";
// Starts in lower case because it is what a boost message speaks about, inside a sentence and not
// at its start.
inline constexpr std::string_view preampWhat = "pre-amp";
// A band's label: "bass +8 dB at 100 Hz", or "+8 dB" when its frequency is not usable.
inline constexpr std::string_view bass = "bass";         // below 250 Hz
inline constexpr std::string_view mids = "mids";         // 250 to below 2000 Hz
inline constexpr std::string_view presence = "presence"; // 2000 to below 6000 Hz
inline constexpr std::string_view treble = "treble";     // 6000 Hz and up
// Numbers are normally written without a plus in C++, so the sign is text of its own and belongs
// before positive values only.
inline constexpr std::string_view plus = "+";
inline constexpr std::string_view dB = " dB";
inline constexpr std::string_view dBAt = " dB at ";
inline constexpr std::string_view hz = " Hz";
// Four pieces around three numbers. A pre-amp of 3 and a largest boost of 6 read "the pre-amp (3
// dB) and the biggest boost (6 dB) add up to +9 dB in total on one curve." The plus before the
// total is fixed text, so a negative total would read wrongly.
inline constexpr std::string_view totalPreamp = ": the pre-amp (";
inline constexpr std::string_view totalBiggest = " dB) and the biggest boost (";
inline constexpr std::string_view totalAddUp = " dB) add up to +";
inline constexpr std::string_view totalEnd = " dB in total on one curve.";

// The boost rule, and a band's boost after its label
inline constexpr std::string_view bandCannot = ". Shared setups cannot boost more than +";
inline constexpr std::string_view bandClose = " is close to the +";
inline constexpr std::string_view boostWhat = " +"; // what " +" the boost
// Follows the boost and ends just before the limit, with boostHurt to close. With 9 and a limit of
// 6 it reads "pre-amp +9 dB. Shared setups cannot boost more than +6 dB" and then the reason.
inline constexpr std::string_view boostCannot = " dB. Shared setups cannot boost more than +";
inline constexpr std::string_view boostHurt = " dB, so nobody’s speakers or ears are hurt.";
// The milder wording for a boost near the limit: with 5 and 6 it reads "+5 dB is close to the +6
// dB limit."
inline constexpr std::string_view boostClose = " dB is close to the +";
inline constexpr std::string_view boostCloseEnd = " dB limit.";

// Compressors (ctx + the piece)
inline constexpr std::string_view compSwitch = " switch";
// These pieces open with a space and no colon, so they join the context as one phrase, in contrast
// to the curve pieces above.
inline constexpr std::string_view compThreshold = " threshold";
inline constexpr std::string_view compRatio = " ratio";
inline constexpr std::string_view compAttack = " attack";
inline constexpr std::string_view compRelease = " release";
inline constexpr std::string_view compMakeup = " make-up gain";
inline constexpr std::string_view makeupWhat = "make-up gain";

// The limiter
inline constexpr std::string_view limiter = "The output limiter";
inline constexpr std::string_view limiterSwitch = "The limiter switch";
// A whole message in itself, with no subject or value to add.
inline constexpr std::string_view limiterOff =
    "The output limiter is switched off. It stays on in a shared setup, so a loud peak can never reach somebody’s speakers.";
inline constexpr std::string_view limiterCeiling = "The limiter ceiling";
// Opens the message itself, so no subject goes before it. With -0.5 and a limit of -1 the pieces
// read "The limiter ceiling is -0.5 dB. A shared setup cannot raise it above -1 dB."
inline constexpr std::string_view ceilingIs = "The limiter ceiling is ";
inline constexpr std::string_view ceilingCannot = " dB. A shared setup cannot raise it above ";
inline constexpr std::string_view ceilingEnd = " dB.";
inline constexpr std::string_view limiterRelease = "The limiter release";

// Plugin chains
inline constexpr std::string_view thePlugins = ": the plugins";
// Goes after a context, as in "Equalizer: plugin 2", while the three pieces below open a message
// themselves and take just the number.
inline constexpr std::string_view plugin = ": plugin ";                 // + N
inline constexpr std::string_view pluginName = "The name of plugin ";   // + N
inline constexpr std::string_view pluginMaker = "The maker of plugin "; // + N
inline constexpr std::string_view pluginSwitch = "The switch of plugin ";
} // namespace audio

namespace microphone {
inline constexpr std::string_view part = "The microphone part";
inline constexpr std::string_view micSwitch = "The microphone switch";
inline constexpr std::string_view source = "The microphone source";
inline constexpr std::string_view gain = "The microphone gain";
// The same word as pluginsCtx further down, under a separate name, so rewording one leaves the
// messages of the other alone.
inline constexpr std::string_view gainCtx = "Microphone";
inline constexpr std::string_view gainWhat = "gain";
inline constexpr std::string_view rumble = "The rumble filter";
inline constexpr std::string_view rumbleSwitch = "The rumble filter switch";
inline constexpr std::string_view rumbleFrequency = "The rumble filter frequency";
inline constexpr std::string_view equalizerCtx = "Microphone equalizer";
inline constexpr std::string_view gate = "The noise gate";
inline constexpr std::string_view gateSwitch = "The noise gate switch";
inline constexpr std::string_view gateThreshold = "The noise gate threshold";
inline constexpr std::string_view gateAttack = "The noise gate attack";
inline constexpr std::string_view gateRelease = "The noise gate release";
inline constexpr std::string_view compressorCtx = "Microphone compressor";
inline constexpr std::string_view pluginsCtx = "Microphone";
} // namespace microphone

// ---- Windows, clipboard and display
namespace windows {
inline constexpr std::string_view part = "The windows part";
inline constexpr std::string_view shortcutsSwitch = "The shortcuts switch";
inline constexpr std::string_view gap = "The gap between windows";
// Has no leading space, like "days", "MB" and "ms" at the calls of number. The units made for cat,
// such as " dB", bring their own.
inline constexpr std::string_view gapUnit = "points";
inline constexpr std::string_view cycleHalves = "The cycle-halves switch";
inline constexpr std::string_view snapByDrag = "The snap-by-drag switch";
inline constexpr std::string_view drawer = "The drawer layouts";
inline constexpr std::string_view disabled = "The switched-off layouts";
inline constexpr std::string_view shortcuts = "The window shortcuts";
// Ends in a space because the position follows, as in "Window shortcut 2". The whole list has its
// own subject, the plural one above.
inline constexpr std::string_view shortcut = "Window shortcut ";                      // + N
inline constexpr std::string_view shortcutKey = "The key of window shortcut ";        // + N
inline constexpr std::string_view shortcutMods = "The modifiers of window shortcut "; // + N
// The position goes in the middle of the sentence: the number and then the shared ending complete
// it.
inline constexpr std::string_view shortcutLayout = "The layout of window shortcut ";  // + N, kNotOneNorvaneWrites
// The quoted layout name follows, and twoShortcutsEnd supplies the full stop that the quoted value
// lacks.
inline constexpr std::string_view twoShortcuts = "Two shortcuts are set for "; // + “ACTION” + twoShortcutsEnd
inline constexpr std::string_view twoShortcutsEnd = ".";
} // namespace windows

namespace clipboard {
inline constexpr std::string_view part = "The clipboard part";
inline constexpr std::string_view historySwitch = "The clipboard switch";
inline constexpr std::string_view shortcut = "The clipboard shortcut";
inline constexpr std::string_view shortcutKey = "The clipboard shortcut key";
inline constexpr std::string_view shortcutMods = "The clipboard shortcut modifiers";
inline constexpr std::string_view items = "The number of items kept";
inline constexpr std::string_view days = "The days items are kept";
inline constexpr std::string_view images = "The images switch";
inline constexpr std::string_view files = "The files switch";
inline constexpr std::string_view largestImage = "The largest image kept";
inline constexpr std::string_view largestText = "The largest text kept";
inline constexpr std::string_view autoPaste = "The paste-straight-in switch";
inline constexpr std::string_view plainText = "The plain-text switch";
inline constexpr std::string_view ignoredApps = "The ignored apps";
// Does not say which app is meant; the index goes with the finding through item in
// Checker::clipboard.
inline constexpr std::string_view notAnAppID = "An ignored app is not written as an app identifier.";
// Ends in a space for the count. With 1 the message goes on " password manager", and with 2 the
// plural piece is put in, giving "leaves out 2 password managers".
inline constexpr std::string_view leavesOut = "The clipboard ignore list leaves out ";
inline constexpr std::string_view passwordManager = " password manager"; // + "s" unless 1
inline constexpr std::string_view plural = "s";
// Starts with a space because it follows either the singular or the plural form. The wording says
// that the list may grow but not shrink, which matches a check that counts missing defaults and
// ignores additions.
inline constexpr std::string_view alwaysIgnores =
    " that Norvane always ignores. A shared setup can add apps to the list, never remove one.";
} // namespace clipboard

namespace display {
// Notes speak of the shared setup as "It", as manyRules does for keys, while findings open with
// the member concerned.
inline constexpr std::string_view note = "It changes monitor settings.";
inline constexpr std::string_view part = "The display part";
inline constexpr std::string_view monitor = "The monitor";
// The control's name is added as written in the file, which works because Checker::display uses
// this piece just for names that have a range.
inline constexpr std::string_view valueOf = "The "; // + the control's name
inline constexpr std::string_view valuesMissing = "The display values are missing.";
inline constexpr std::string_view noValues = "The display part holds no values.";
// Here the name has no range and may be any text, so it is quoted to set it apart from the
// sentence.
inline constexpr std::string_view codesOpen = "Display: ";
// The four controls are spelled out by hand. Change them together with what displayRange accepts,
// or the message will promise something else than the check allows.
inline constexpr std::string_view codes =
    " cannot be shared. Shared setups carry only brightness, contrast, color and sharpness: never input switching, manufacturer codes or codes learned by scanning.";
} // namespace display

// The shortcut check of window and clipboard shortcuts, after the shortcut's subject.
namespace shortcut {
// The symbols are fixed text and do not follow emergencyKey or emergencyMods. The same combination
// is written in the emergencyOff text for key rules, so a change to the table means editing both.
inline constexpr std::string_view emergency = " uses ⌃⌥⇧⌘⎋, which is reserved for Emergency off.";
// Names the modifiers of which one is required; ⇧ is not among them. The wording has to agree with
// shortcutNeedsOneOf.
inline constexpr std::string_view noModifier =
    " has no ⌘, ⌃ or ⌥ in it, so it would take over ordinary typing. A shared shortcut needs at least one of them.";
} // namespace shortcut

// ---- Keys and mouse
namespace keys {
inline constexpr std::string_view part = "The keys and mouse part";
inline constexpr std::string_view keysSwitch = "The keys and mouse switch";
inline constexpr std::string_view wheelSwitch = "The mouse wheel switch";
inline constexpr std::string_view mappings = "The key mappings";
inline constexpr std::string_view mapping = "Key mapping "; // + N: M
inline constexpr std::string_view rules = "The rules";
// The rule count goes after this piece and the threshold after the next. With 120 rules and a
// threshold of 100 it reads "It has 120 key and mouse rules (more than 100)."
inline constexpr std::string_view manyRules = "It has "; // + COUNT
inline constexpr std::string_view manyRulesMore = " key and mouse rules (more than ";
inline constexpr std::string_view manyRulesEnd = ").";

// After M
inline constexpr std::string_view changes = " changes ";
// Joins the two quoted key names, giving “a” into “b”, before the reason for the refusal follows.
inline constexpr std::string_view into = " into ";
inline constexpr std::string_view hidOnly =
    ". Shared setups only make the mappings Norvane’s own presets make (Caps Lock or a right-hand ⌘ or ⌥ becoming F18 or F19); anything else could lock a keyboard.";
// Used when a name is missing or not text, so it can't quote the keys as the refusal above does.
inline constexpr std::string_view mappingNotInForm = " is not in the form Norvane writes.";

// After R, the rule: "Rule " + N
inline constexpr std::string_view rule = "Rule ";
inline constexpr std::string_view ruleSwitch = " switch";
inline constexpr std::string_view extraMods = " extra-modifiers switch";
inline constexpr std::string_view holdTime = " hold time";
inline constexpr std::string_view modifiers = " modifiers";
inline constexpr std::string_view trigger = " trigger";
// Also used when a trigger is present but is not an object.
inline constexpr std::string_view triggerMissing = " trigger is missing.";
inline constexpr std::string_view triggerUnknown = " trigger is not one Norvane writes.";
inline constexpr std::string_view key = " key";
inline constexpr std::string_view mouseButton = " mouse button";
inline constexpr std::string_view logiControl = " Logitech control";
inline constexpr std::string_view action = " action";
// Extends the rule's label, and the result becomes the label for everything inside the action. A
// step then adds its own words, so the key in the second step of rule 4 reads "Rule 4 hold action
// step 2 key".
inline constexpr std::string_view holdAction = " hold action";
inline constexpr std::string_view scope = " scope";
inline constexpr std::string_view scopeMode = " scope mode";
inline constexpr std::string_view apps = " apps";
inline constexpr std::string_view appForm = " names an app in a form Norvane does not write.";
inline constexpr std::string_view keyboardLayouts = " keyboard layouts";
inline constexpr std::string_view keyboardTypes = " keyboard types";
// The bounds are written out here and checked through table::keyboardType, so the two have to
// change together.
inline constexpr std::string_view keyboardTypeRange = " has a keyboard type outside 0 to 255.";
// States the limits that isLayerName tests, for a rule's layer as well as for a layer action. The
// number 24 stands in both places.
inline constexpr std::string_view layerName =
    " uses a layer name that is not 1 to 24 letters, digits, spaces, dashes or underscores.";
inline constexpr std::string_view emergencyOff =
    " uses ⌃⌥⇧⌘⎋, which is Emergency off. Emergency off can never be remapped or switched off.";
// Lists the keys by hand, so it has to match protectedKeys. It is used for a rule without
// modifiers whose tap or hold does nothing.
inline constexpr std::string_view protectedKey =
    " makes a key do nothing: Return, Space, Escape, Tab, Delete and the arrow keys must always work.";
inline constexpr std::string_view primaryClick =
    " takes over the main mouse click. A shared setup cannot do that, or nobody could click it back.";

// After W, the action
inline constexpr std::string_view actionMissing = " is missing.";
// Needs an ending after it, as in the wording for a media key outside the table, where the shared
// "is not one" ending follows.
inline constexpr std::string_view mediaKey = " media key";
inline constexpr std::string_view keySequence = " key sequence";
inline constexpr std::string_view step = " step "; // + N
// Leaves a bracket open that mayNotRun closes after the quoted id, so the two must be used
// together: "Rule 4 action runs a command (“?”) that a shared setup may not run."
inline constexpr std::string_view runsCommand = " runs a command (";
inline constexpr std::string_view noCommandID = "?"; // quoted when the id is missing or not text
inline constexpr std::string_view mayNotRun =
    ") that a shared setup may not run. Only Norvane’s own window, clipboard, navigation and Mission Control actions are allowed.";
// Takes one of the verbs at the end of this group and then cannotRun: "Rule 4 action would type
// text. A shared setup cannot type text" and so on.
inline constexpr std::string_view would = " would ";
// Opens with the full stop that ends the verb's sentence, and names the refused kinds itself, so a
// new row in kNeverRun needs its words here as well.
inline constexpr std::string_view cannotRun =
    ". A shared setup cannot type text, open addresses, launch apps or run commands.";
// The four verbs have no space or full stop of their own, since the pieces on both sides bring
// them.
inline constexpr std::string_view typeText = "type text";
inline constexpr std::string_view openWebAddress = "open a web address";
inline constexpr std::string_view openApp = "open an app";
inline constexpr std::string_view runCommand = "run a command";
} // namespace keys

} // namespace quendalkit::checkertexts
