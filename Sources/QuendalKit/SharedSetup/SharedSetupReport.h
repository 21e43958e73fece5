#pragma once
// What a limits check reports: each broken limit, and notes on allowed values that are out
// of the ordinary. The export, the file envelope and the venue's replies all carry these.

#include "Support/Coding.h"

#include <string>
#include <vector>

namespace quendalkit {

struct SharedSetupViolation {
    std::string line;    // path of the value in the document: "typingLanguage.id", "gear[2].model"
    std::string limit;   // the rule that was broken, one of SharedSetupTable::ruleNames
    std::string message; // the sentence shown to the person
    // The value is one the app itself never writes: the setup was changed outside it. Never
    // written to JSON; a decoded violation has it off.
    bool tampered = false;

    // The sentence for the take flow's review: a generic one for a "shape" finding.
    std::string reviewMessage() const;

    bool operator==(const SharedSetupViolation&) const = default;
};

struct SharedSetupReport {
    std::vector<SharedSetupViolation> violations; // ordered by line, limit, message; each once
    std::vector<std::string> unusual;             // in the order they were found

    bool ok() const { return violations.empty(); }
    bool ordinary() const { return violations.empty() && unusual.empty(); }
    bool tampered() const;
    // The distinct limits broken, ascending.
    std::vector<std::string> limits() const;

    bool operator==(const SharedSetupReport&) const = default;
};

} // namespace quendalkit

template <> struct support::Record<quendalkit::SharedSetupViolation> {
    using T = quendalkit::SharedSetupViolation;
    static constexpr auto fields =
        std::make_tuple(required("line", &T::line), required("limit", &T::limit), required("message", &T::message));
};
