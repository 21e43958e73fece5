#pragma once
// The picker's content: the search header with its filter segments, the clips as rows (with
// thumbnails for images, decoded off the main queue), and a footer of key hints. Keys go to
// the picker's model (its key table); the view adds clicking, double-clicking and scrolling
// the selection into view.

#include "ClipboardCore/ClipItem.h"
#include "Quendal/Clipboard/PickerModel.h"
#include "ViewKit/BitmapImage.h"
#include "ViewKit/View.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace clipboardapp {

class PickerView final : public viewkit::View {
  public:
    static constexpr double width = 640;
    static constexpr double height = 460;

    explicit PickerView(std::shared_ptr<PickerModel> model);

    viewkit::Observed<PickerModel> model;
    viewkit::State<bool> focused{this, false};
    viewkit::State<bool> shown{this, false};                                     // the first display scrolls nowhere
    viewkit::State<std::optional<std::uint64_t>> keyMonitor{this, std::nullopt}; // while shown

    viewkit::Element body() const override;

    // The key as the model's key table reads it.
    static PickerModel::Key key(const viewkit::KeyEvent& event);

  private:
    viewkit::Element header() const;
    viewkit::Element list() const;
    viewkit::Element footer() const;

    std::shared_ptr<PickerModel> shared_;
};

class ClipRow final : public viewkit::View {
  public:
    ClipRow(clipboardcore::ClipItem item, std::size_t index, bool selected, std::filesystem::path imagesDir);
    // What a row not shown yet counts for in the list's height: one line of title and the
    // detail line, padded.
    static constexpr double estimatedHeight = 46;

    viewkit::Element body() const override;
    // The row's title: the snippet title as it is, else the preview trimmed at both ends.
    static std::string title(const clipboardcore::ClipItem& item);

  private:
    clipboardcore::ClipItem item_;
    std::size_t index_;
    bool selected_;
    std::filesystem::path imagesDir_;
};

class ThumbnailView final : public viewkit::View {
  public:
    static constexpr std::uint32_t maxPixelSize = 96;

    ThumbnailView(std::optional<std::string> file, std::filesystem::path imagesDir);

    viewkit::State<std::optional<viewkit::BitmapImage>> image{this, std::nullopt};

    viewkit::Element body() const override;
    // A thumbnail of at most 96 pixels on its longer side, or none when the file does not decode.
    static std::optional<viewkit::BitmapImage> thumb(const std::filesystem::path& file);

  private:
    std::optional<std::string> file_;
    std::filesystem::path imagesDir_;
};

} // namespace clipboardapp
