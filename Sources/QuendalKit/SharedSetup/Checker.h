#pragma once
// The limits checker behind SharedSetupLimits. Internal to the SharedSetup target: the
// document-level checks live in Checker.cpp, and each part's own rules are written with the
// common operations below (fields, text, number, flag, list, gearIndex).
//
// A checker lives for one check: `run` fills it, `report` hands the result over once.

#include "QuendalKit/SharedSetup/SharedSetupReport.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"
#include "Support/JSONValue.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit {

using support::JSONArray;
using support::JSONObject;
using support::JSONValue;

class Checker {
  public:
    using Keys = std::initializer_list<std::string_view>;

    Checker();
    // One checker per check: nothing is meant to be carried from one to another.
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    void run(const JSONValue& root);
    // The violations ordered by line, then limit, then message (stable); notes as recorded.
    SharedSetupReport report() &&;

    // Records a violation; the report holds it once however often an equal one (all four
    // fields) is recorded, where the first of them was recorded.
    void record(std::string line, std::string_view limit, std::string message, bool tampered);
    // Records an unusual note; notes are kept as they come, repeats included.
    void note(std::string text);

    // ---- Common operations of the checks ----
    // In text, number, flag and list the value is looked up under `key` in `object`, a
    // finding's line is join(line, key), and an absent key gives nothing and records nothing.

    // The object, or nothing when the value is absent or not an object (recorded). Unknown keys
    // and missing required keys are recorded, and the object is still given back.
    const JSONObject* fields(const JSONValue* value, const std::string& line, Keys required, Keys optional,
                             std::string_view what);
    const std::string* text(const JSONObject& object, std::string_view key, const std::string& line, std::size_t min,
                            std::size_t max, std::string_view what, bool personal, bool serials);
    // The number, also when it lies outside the span (recorded); nothing when it is not a
    // finite number, or not whole where `whole` asks for it.
    std::optional<double> number(const JSONObject& object, std::string_view key, const std::string& line,
                                 SharedSetupTable::Span span, std::string_view what, std::string_view unit, bool whole);
    std::optional<bool> flag(const JSONObject& object, std::string_view key, const std::string& line,
                             std::string_view what);
    // The array, also when it is longer than `max` (recorded).
    const JSONArray* list(const JSONObject& object, std::string_view key, const std::string& line, std::size_t max,
                          std::string_view what);
    // The gear index a value names, checked against the gear list's roles; `line` is recorded
    // as given. A reference to gear of another role is recorded and still given back.
    std::optional<std::int64_t> gearIndex(const JSONValue& value, const std::string& line, std::string_view role,
                                          std::string_view what);

    // What a text gives away, as a description ("a web address", "a file path", "a person’s
    // name", "a serial number", "an identifier of a device"); nothing when it looks like a
    // plain name. With `serials` off only addresses and paths count.
    static std::optional<std::string_view> looksPrivate(std::string_view text, bool serials);
    // A number as messages write it: a whole number below 10^12 as an integer, anything else
    // with at most two decimals. Free of the process locale.
    static std::string num(double x);
    static std::string join(std::string_view a, std::string_view b);
    // An app's bundle identifier as shared setups write it: an ASCII letter or digit, then up
    // to 99 ASCII letters, digits, dots or dashes.
    static bool isAppIdentifier(std::string_view s);
    // The line of a list item: "parts" and 2 give "parts[2]".
    static std::string item(std::string_view line, std::size_t index);

    // ---- The parts ----
    // Each checks the value of its settings key at `line` ("settings.audio", ...), recording
    // what it finds; none stops the walk of the setup.
    void audio(const JSONValue& value, const std::string& line);
    void microphone(const JSONValue& value, const std::string& line);
    void windows(const JSONValue& value, const std::string& line);
    void clipboard(const JSONValue& value, const std::string& line);
    void display(const JSONValue& value, const std::string& line);
    void keys(const JSONValue& value, const std::string& line);

    // What the audio and microphone parts share. `ctx` names the curve, compressor or chain
    // in messages ("Equalizer", "Microphone compressor", ...); an absent value is reported.
    void curve(const JSONValue* value, const std::string& line, std::string_view ctx);
    void compressor(const JSONValue* value, const std::string& line, std::string_view ctx);
    void limiter(const JSONValue* value, const std::string& line);
    void plugins(const JSONObject& object, std::string_view key, const std::string& line, std::string_view ctx);
    // A boost above +6 dB is refused; one from 5.4 dB up draws a note.
    void boost(double x, const std::string& line, std::string_view ctx, std::string_view what);

    // A window or clipboard shortcut: never Emergency off, and never without ⌘, ⌃ or ⌥.
    // `key` and `mods` are what the key's number check and the modifier walk accepted.
    void shortcut(std::optional<double> key, const std::optional<std::vector<std::string>>& mods,
                  const std::string& line, std::string_view what);

    // One key rule (`n` its number in messages), and one tap or hold action: whether it does nothing.
    void rule(const JSONValue& value, const std::string& line, std::size_t n);
    bool output(const JSONValue* value, const std::string& line, std::string_view what);

    // Walks a list of names from a vocabulary (items at line[j]): the first of each name is
    // accepted, a repeat or anything else is recorded. Gives the accepted names, in order.
    template <std::size_t N>
    std::vector<std::string> names(const JSONArray& items, const std::string& line,
                                   const std::array<std::string_view, N>& vocabulary, std::string_view what);

    // Each gear item's role and model as written ("" when the item or the field is unusable).
    const std::vector<std::string>& gearRoles() const { return gearRoles_; }
    const std::vector<std::string>& gearModels() const { return gearModels_; }

  private:
    void keepAwake(const JSONValue& value, const std::string& line, std::size_t n);
    std::vector<std::string> names(const JSONArray& items, const std::string& line, const std::string_view* vocabulary,
                                   std::size_t count, std::string_view what);

    void checkGear(const JSONObject& root);
    void checkRequirements(const JSONObject& root);
    void checkTypingLanguage(const JSONValue& value);
    void checkSettings(const JSONObject& root, const std::vector<std::string>& named);
    std::vector<std::string> checkParts(const JSONObject& root);
    void checkSize(const JSONValue& root);

    // In recording order, repeats included: report() drops the repeats after sorting, where
    // equal findings stand together, which is far cheaper than looking for each one as it
    // comes (a hostile setup can raise hundreds of thousands).
    std::vector<SharedSetupViolation> violations_;
    std::vector<std::string> unusual_;
    std::vector<std::string> gearRoles_;
    std::vector<std::string> gearModels_;
};

template <std::size_t N>
std::vector<std::string> Checker::names(const JSONArray& items, const std::string& line,
                                        const std::array<std::string_view, N>& vocabulary, std::string_view what) {
    return names(items, line, vocabulary.data(), N, what);
}

} // namespace quendalkit
