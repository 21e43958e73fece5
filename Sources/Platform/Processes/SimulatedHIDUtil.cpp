/*
 * Answers hidutil command lines from a key mapping held in memory. The command line is dispatched
 * to a read or a write, and both give a finished process result with the text the tool prints. One
 * mutex guards the mapping, the history of written values and the pending faults, so calls from
 * several threads take turns. Tests can also read or replace the mapping directly, which passes by
 * the faults and the history.
 */
#include "Platform/Processes/SimulatedHIDUtil.h"

#include "Platform/Processes/SimulatedProcessRunner.h"
#include "Support/JSONValue.h"

#include <cmath>

namespace platform::processes {

namespace {

constexpr const char* kKey = "UserKeyMapping";
constexpr const char* kSrc = "HIDKeyboardModifierMappingSrc";
constexpr const char* kDst = "HIDKeyboardModifierMappingDst";

// The result of a tool that did start, whatever its status; a non-zero status is still a started
// process.
ProcessResult exited(int status, std::string out, std::string err = {}) {
    ProcessResult r;
    r.started = true;
    r.exitStatus = status;
    r.output = std::move(out);
    r.errorOutput = std::move(err);
    return r;
}

// The property list form the tool prints: one key per line, keys in sorted order.
std::string printed(const std::optional<SimulatedHIDUtil::Mapping>& mapping) {
    // A mapping never set and an empty one print differently: "(null)" against an empty pair of
    // parentheses.
    if (!mapping) return "(null)\n";
    if (mapping->empty()) return "(\n)\n";
    std::string s = "(\n";
    for (std::size_t i = 0; i < mapping->size(); ++i) {
        const auto& [src, dst] = (*mapping)[i];
        s += "        {\n";
        // The destination comes first because "Dst" sorts before "Src": the pair (1, 2) prints Dst
        // = 2, then Src = 1.
        s += "        " + std::string(kDst) + " = " + std::to_string(dst) + ";\n";
        s += "        " + std::string(kSrc) + " = " + std::to_string(src) + ";\n";
        s += i + 1 < mapping->size() ? "    },\n" : "    }\n";
    }
    return s + ")\n";
}

// Accepts whole numbers from 0 to 2^53 - 1, the range in which a double holds each integer
// exactly. So 4.5 is refused because truncation gives 4, and -1 because it is negative; a missing
// value is refused too.
std::optional<std::uint64_t> usage(const support::JSONValue* v) {
    if (!v) return std::nullopt;
    auto d = v->number();
    if (!d || !std::isfinite(*d) || *d < 0 || std::trunc(*d) != *d || *d > 9007199254740991.0) return std::nullopt;
    return static_cast<std::uint64_t>(*d);
}

constexpr const char* kUsage = "usage: hidutil property [--get <key> | --set <json>]\n";

} // namespace

std::shared_ptr<SimulatedHIDUtil> SimulatedHIDUtil::make() {
    return std::shared_ptr<SimulatedHIDUtil>(new SimulatedHIDUtil());
}

void SimulatedHIDUtil::installInto(SimulatedProcessRunner& runner, std::string path) {
    // The installed function holds a shared pointer, so the tool lives as long as the runner keeps
    // it. shared_from_this needs an existing shared owner, which the private constructor and
    // make() ensure.
    runner.install(std::move(path),
                   [self = shared_from_this()](const std::vector<std::string>& args) { return self->run(args); });
}

ProcessResult SimulatedHIDUtil::run(const std::vector<std::string>& args) {
    if (args.size() == 3 && args[0] == "property" && args[1] == "--get") return get(args[2]);
    if (args.size() == 3 && args[0] == "property" && args[1] == "--set") return set(args[2]);
    return exited(1, {}, kUsage);
}

ProcessResult SimulatedHIDUtil::get(const std::string& key) {
    std::lock_guard guard(lock_);
    // A pending fault is used up before the key is looked at, so a read of an unknown key spends
    // one as well.
    if (readFaults_ > 0) {
        --readFaults_;
        return exited(readFault_, {}, "hidutil: could not reach the HID event system\n");
    }
    if (key != kKey) return exited(0, "(null)\n");
    return exited(0, printed(mapping_));
}

ProcessResult SimulatedHIDUtil::set(const std::string& json) {
    std::lock_guard guard(lock_);
    // Recorded before the fault and the parsing, so the history also holds values that were
    // refused.
    history_.push_back(json);
    if (writeFaults_ > 0) {
        --writeFaults_;
        return exited(writeFault_, {}, "hidutil: could not reach the HID event system\n");
    }
    auto tree = support::parseJSON(json);
    const support::JSONObject* top = tree ? tree->object() : nullptr;
    if (!top) return exited(1, {}, "hidutil: the value is not a JSON dictionary\n");
    // Starts from the present mapping: a dictionary without the key changes nothing, yet exits 0
    // and prints what is there.
    std::optional<Mapping> next = mapping_;
    if (const support::JSONValue* list = top->find(kKey)) {
        const support::JSONArray* entries = list->array();
        if (!entries) return exited(1, {}, "hidutil: UserKeyMapping must be an array\n");
        // Entries are gathered aside, so one bad entry refuses the whole list and leaves the old
        // mapping in place. An empty array gives an empty mapping, not an absent one.
        Mapping m;
        for (const auto& e : *entries) {
            auto src = usage(e[kSrc]), dst = usage(e[kDst]);
            if (!src || !dst) return exited(1, {}, "hidutil: a mapping needs a source and a destination usage\n");
            m.emplace_back(*src, *dst);
        }
        next = std::move(m);
    }
    mapping_ = next;
    return exited(0, std::string(kKey) + ":" + printed(mapping_));
}

std::optional<SimulatedHIDUtil::Mapping> SimulatedHIDUtil::userKeyMapping() const {
    std::lock_guard guard(lock_);
    return mapping_;
}

void SimulatedHIDUtil::setUserKeyMapping(std::optional<Mapping> mapping) {
    std::lock_guard guard(lock_);
    mapping_ = std::move(mapping);
}

std::vector<std::string> SimulatedHIDUtil::setHistory() const {
    std::lock_guard guard(lock_);
    return history_;
}

// Replaces faults still pending instead of adding to them. After failReads(1, 2) the next two
// reads exit 1 and the third answers again; a count of 0 cancels.
void SimulatedHIDUtil::failReads(int status, std::size_t count) {
    std::lock_guard guard(lock_);
    readFault_ = status;
    readFaults_ = count;
}

void SimulatedHIDUtil::failWrites(int status, std::size_t count) {
    std::lock_guard guard(lock_);
    writeFault_ = status;
    writeFaults_ = count;
}

} // namespace platform::processes
