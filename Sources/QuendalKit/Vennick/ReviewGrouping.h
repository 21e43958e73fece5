#pragma once
// The review of a fit: the lines that can go on now, flat or by part, and the lines that stay
// off grouped by what they lack (one missing speaker, one set of plugins, one reason), with
// the counts, the summary sentence and the sentence about the setup's requirements.

#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/Vennick/Requirements.h"

#include <optional>
#include <string>
#include <vector>

namespace quendalkit {

// The review form of one plan line.
struct ReviewLine {
    std::string id;
    std::string part;
    std::string title;
    std::optional<std::string> note;      // the attention note, while the line is not off
    std::optional<std::string> offReason; // the reason of an off line
    std::optional<OffCause> cause;

    ReviewLine(std::string id, std::string part, std::string title, std::optional<std::string> note = std::nullopt,
               std::optional<std::string> offReason = std::nullopt, std::optional<OffCause> cause = std::nullopt);
    explicit ReviewLine(const SetupLine& line);

    bool isOff() const { return offReason.has_value(); }
    bool operator==(const ReviewLine&) const = default;
};

struct ReviewGrouping {
    struct Item {
        std::string id;
        std::string part;
        std::string title;
        std::optional<std::string> note;
        bool isOn = false; // false: the person switched it off

        bool operator==(const Item&) const = default;
    };

    struct PartBlock {
        std::string part;
        std::vector<Item> items;

        std::size_t onCount() const;
        bool showsSwitch() const { return items.size() > 1; }
        bool switchOn() const { return onCount() > 0; }
        bool switchTurnsOn() const { return onCount() == 0; }
        std::vector<std::string> lineIDs() const;

        bool operator==(const PartBlock&) const = default;
    };

    enum class StayKind { gear, plugin, other };

    struct StayLine {
        std::string id;
        std::string part;
        std::string title;
        bool operator==(const StayLine&) const = default;
    };

    struct StayGroup {
        std::string id; // the reason key, unique within a grouping
        std::string title;
        StayKind kind = StayKind::other;
        std::vector<StayLine> lines;
        std::vector<std::string> pluginNames;
        std::optional<std::string> footnote;

        bool showsParts() const;
        std::string countText() const;

        bool operator==(const StayGroup&) const = default;
    };

    std::vector<Item> goesOn;
    bool isGrouped = false;
    std::vector<PartBlock> blocks;
    std::vector<StayGroup> stays;
    std::size_t lineCount = 0;

    ReviewGrouping(const FitPlan& plan, const std::vector<SharedGear>& gear);
    ReviewGrouping(const std::vector<ReviewLine>& lines, const std::vector<SharedGear>& gear);

    std::size_t onCount() const;
    std::size_t canGoOnCount() const { return goesOn.size(); }
    std::size_t stayCount() const;
    bool nothingCanGoOn() const { return lineCount > 0 && goesOn.empty(); }
    std::vector<Item> switchedOffByPerson() const;
    std::vector<Item> onNow() const;
    std::vector<PartBlock> onNowByPart() const;
    std::string goesOnCountText() const;
    std::string stayCountText() const;
    std::optional<std::string> summary() const;

    // "A", "A and B", "A, B and C"; empty for none.
    static std::string list(const std::vector<std::string>& names);
    // "No Studio Display monitor connected"; "No matching gear connected" for none.
    static std::string gearTitle(const std::optional<SharedGear>& gear);
    // "The plugin X is not installed" or "The plugins X and Y are not installed".
    static std::string pluginTitle(const std::vector<std::string>& names);

    bool operator==(const ReviewGrouping&) const = default;

  private:
    struct Reason {
        std::string key;
        std::string title;
        StayKind kind;
        std::vector<std::string> plugins;
    };
    static Reason reason(const ReviewLine& line, const std::vector<SharedGear>& gear);
};

// The review's account of the setup's requirements.
struct ReviewRequirements {
    std::vector<RequirementRow> missingPlugins; // missing plugins no stay group tells of already
    std::optional<std::string> sentence;

    ReviewRequirements(const std::vector<RequirementRow>& rows, const std::vector<ReviewGrouping::StayGroup>& stays);

    bool operator==(const ReviewRequirements&) const = default;
};

} // namespace quendalkit
