#pragma once
// Tests as data: a script file is a list of steps, each followed by the lines it is expected
// to produce ("= …"). A step runner turns one step into the lines it actually produced; a
// difference fails the test at the step's line. With QUENDAL_BLESS=1 in the environment the
// file is rewritten with what was produced (after a deliberate change of behaviour).
//
//   case <name>      starts a case (the runner resets its world)
//   # …              a comment; blank lines are kept

#include "InputCore/RemapEngine.h"

#include <functional>
#include <string>
#include <vector>

namespace scripts {

using StepRunner = std::function<std::vector<std::string>(const std::string& step)>;

// Runs every step of the file; `onCase` is called with the name of each case before its steps.
void run(const std::string& path, const std::function<void(const std::string& name)>& onCase, const StepRunner& step);

// Compares `actual` with the whole file at `path` (blessed the same way as scripts).
void expectFile(const std::string& path, const std::string& actual);
std::string readFile(const std::string& path);

std::vector<std::string> words(const std::string& line);
// "key:79", "mouse:3", "logi:0x53".
inputcore::Trigger parseTrigger(const std::string& word);
// "+⌃⇧", "+⌘fn", "+fn(1024)" → the modifiers.
inputcore::Mods parseMods(const std::string& word);

// ⌃⌥⇧⌘, then fn, then other bits in brackets: "⌘fn", "(1024)".
std::string describe(inputcore::Mods m);
std::string describe(const inputcore::Emit& e);
// "none" for an empty list; emits joined with "; ".
std::string describe(const std::vector<inputcore::Emit>& emits);
// "pass", "pass +⌃", "swallow", with ": " and the emits when there are any.
std::string describe(const inputcore::Decision& d);

} // namespace scripts
