#pragma once
// The display page and its tabs: the display list and control rows, the match tab with its
// auto-match box, saved copies, learning of unknown codes and the diagnostics log. The views
// hold no data of their own: each reads the one display model from the environment and calls
// one model operation per action. The wording helpers below are what the rows show, kept apart
// so that their tables can be checked directly.

#include "DisplayCore/Catalog.h"
#include "Quendal/Display/AppModel.h"
#include "ViewKit/View.h"
#include "ViewKit/Views.h"

#include <optional>
#include <string>
#include <vector>

namespace displayapp {

// The colour of a status or outcome line.
enum class LineTone { primary, secondary, green, orange, red };
viewkit::Color colorOf(LineTone tone);

struct ToneText {
    std::string text;
    LineTone tone = LineTone::secondary;
    bool operator==(const ToneText&) const = default;
};

// ---- control tab

class SettingRow final : public viewkit::View {
  public:
    explicit SettingRow(displaycore::SettingSpec spec);
    viewkit::Element body() const override;

    viewkit::Environment<AppModel> m{this};

    // The write-outcome line under the row; `stayedAtEnd`: where the display stayed as the write
    // (a step) asked past its highest or lowest value.
    static ToneText outcomeLine(const displaycore::WriteOutcome& outcome,
                                std::optional<std::int64_t> stayedAtEnd = std::nullopt);
    // The picker's items for a choice entry at `current`, in order.
    static std::vector<viewkit::Option<std::int64_t>> pickerItems(const displaycore::SettingSpec& spec,
                                                                  std::int64_t current);
    // The slider's upper end for a control whose maximum is `maximum` (the lower end is 0).
    static double sliderMaximum(std::int64_t maximum) {
        return static_cast<double>(std::max<std::int64_t>(maximum, 1));
    }
    // What a slider value commits (and shows): the nearest integer.
    static std::int64_t rounded(double value);

  private:
    displaycore::SettingSpec spec_;
};

class LearnedRow final : public viewkit::View {
  public:
    explicit LearnedRow(displaycore::LearnedSetting setting);
    viewkit::Element body() const override;

    viewkit::Environment<AppModel> m{this};

    static ToneText outcomeLine(const displaycore::WriteOutcome& outcome);
    // What the stepper commits from `current`.
    static std::int64_t incremented(const displaycore::LearnedSetting& setting, std::int64_t current);
    static std::int64_t decremented(std::int64_t current);

  private:
    displaycore::LearnedSetting setting_;
};

class DisplayList final : public viewkit::View {
  public:
    viewkit::Element body() const override;

    viewkit::Environment<AppModel> m{this};
    viewkit::Environment<displaycore::DisplayRegistry> registry{this};

    enum class Status { cannotControl, spinner, notAnswering, use, selected };
    struct Row {
        std::string text;
        Status status;
        bool operator==(const Row&) const = default;
    };
    // The reach text and status element of one display.
    static Row row(bool hasEndpoint, std::optional<AppModel::Reach> reach, bool selected);
    static bool controllable(bool hasEndpoint, std::optional<AppModel::Reach> reach) {
        return hasEndpoint && reach == AppModel::Reach::responds;
    }

  private:
    viewkit::Element card(const displaycore::DisplayDescriptor& display) const;
};

class ControlTab final : public viewkit::View {
  public:
    viewkit::Element body() const override;
    viewkit::Environment<AppModel> m{this};
    viewkit::Environment<displaycore::DisplayRegistry> registry{this};

    static const std::vector<std::string>& groups();

  private:
    viewkit::Element controlList() const;
};

// ---- learn tab

class LearnTab final : public viewkit::View {
  public:
    viewkit::Element body() const override;
    viewkit::Environment<AppModel> m{this};
    viewkit::State<std::map<std::uint8_t, std::string>> names{this, {}};

    // Every code is read once in a full scan.
    static constexpr double scanTotal = 256;
    static std::string diffLine(const displaycore::ScanDiffItem& item);
};

// ---- match tab

class AutoMatchBox final : public viewkit::View {
  public:
    viewkit::Element body() const override;
    viewkit::Environment<AppModel> m{this};
    viewkit::Environment<CameraSource> camera{this};

    // Whether the hint to pick a display first shows.
    static bool needsDisplayHint(const AppModel& m);
};

class PatternTab final : public viewkit::View {
  public:
    viewkit::Element body() const override;
    viewkit::Environment<AppModel> m{this};
};

// ---- saved copies tab

class PresetsTab final : public viewkit::View {
  public:
    viewkit::Element body() const override;
    viewkit::Environment<AppModel> m{this};
    viewkit::State<std::optional<displaycore::Preset>> preview{this, std::nullopt};

    static std::string summary(const displaycore::FieldResult::Status& status);
};

// ---- log tab

class DiagnosticsTab final : public viewkit::View {
  public:
    viewkit::Element body() const override;
    viewkit::Environment<AppModel> m{this};
    viewkit::Environment<displaycore::DisplayRegistry> registry{this};

    static inline const std::string blackoutMessage = "User marked: screen went blank / No Signal";
    // The "Last DDC" line.
    static ToneText lastDDCLine(const displaycore::DiagnosticEvent& event,
                                const std::vector<displaycore::DisplayDescriptor>& displays);
    // One timeline line; red when the event failed.
    static ToneText timelineLine(const displaycore::DiagnosticEvent& event,
                                 const std::vector<displaycore::DisplayDescriptor>& displays);
    // The lines of the timeline, newest first.
    static std::vector<ToneText> timeline(const std::vector<displaycore::DiagnosticEvent>& events,
                                          const std::vector<displaycore::DisplayDescriptor>& displays);
    static std::string kindName(displaycore::DiagnosticEvent::Kind kind);
    // The event time in the standard time style, no date.
    static std::string timeText(support::Date date);
};

// ---- the page

class DisplayPanel final : public viewkit::View {
  public:
    enum class Tab { control, pattern, presets, learn, diagnostics };
    static const std::vector<Tab>& tabs();
    static std::string title(Tab tab);
    // The tab whose title equals `kvtTab` exactly, else control.
    static Tab initialTab(const std::optional<std::string>& kvtTab);

    // Opens on `first` (the shell: the tab KVT_TAB names).
    explicit DisplayPanel(Tab first = Tab::control) : tab(this, first) {}
    viewkit::Element body() const override;
    viewkit::Environment<AppModel> m{this};
    viewkit::State<Tab> tab;

  private:
    viewkit::Element header() const;
    viewkit::Element content() const;
};

// The recipe-section controls of the "display" save-bar section, as the shell hands them in
// (nothing when the page is shown without them).
viewkit::Element displaySectionControls();

} // namespace displayapp
