#pragma once
// The blocks the take flow's steps show a fit with: the section heads, the summary, the
// change count of one line, the lines that go on now (with switches when editable), the lines
// that stay off in their groups, the whole review body, what is on and what waits after a
// take, and the setup's needs. Plain functions of the session they read; the only changes
// they make go through its toggles.

#include "QuendalKit/SharedSetup/SetupDiff.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/Vennick/ReviewGrouping.h"
#include "ViewKit/Element.h"

namespace vennickapp {

class TakeSession;

namespace takereview {

viewkit::Element sectionHead(const std::string& title, const std::string& count);
viewkit::Element reviewSummary(const std::string& text);
viewkit::Element changeDisclosure(const quendalkit::LineChange& ch);
viewkit::Element goesOnSection(TakeSession& s, const quendalkit::ReviewGrouping& g, bool editable);
viewkit::Element staysOffSection(TakeSession& s, const quendalkit::ReviewGrouping& g);
viewkit::Element groupedLines(TakeSession& s, const quendalkit::FitPlan& plan, bool editable);
viewkit::Element waitingCards(TakeSession& s);
viewkit::Element reviewNeeds(const quendalkit::ReviewRequirements& requirements);
// The needs of the session's setup beside its stay groups (nothing without a grouping).
viewkit::Element sessionNeeds(const TakeSession& s);
// The session's `message` drawn as a failure, under the key the window scrolls into view
// (nothing without a message).
viewkit::Element messageLine(const TakeSession& s);
// A line that tells of something done, with a check.
viewkit::Element doneLine(const std::string& text);

// "1 line", "3 lines".
std::string lineCount(std::size_t n);
// "3 settings change · before → after", "1 setting changes · before → after".
std::string changeLabel(std::int64_t changed);

} // namespace takereview
} // namespace vennickapp
