// The sample page of ViewKit/README.md ("Keys, images, scrolling and animation"), as written
// there, and used the way its text says.

#include <gtest/gtest.h>

#include "Platform/Pasteboard/ImageRep.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace viewkit;

namespace {

// Builds a clip list with a search field, a pulsing dot and arrow-key selection, and runs it in a
// headless host. The selection is an index into the clips, while rows and the scroll target are
// keyed by clip id: a key press changes the index, and the rebuilt body turns it into the id to
// scroll to and the row to highlight. A second host with reduced motion checks that the dot then
// stays still.
struct Clip {
    int id;
    std::string title;
    std::optional<BitmapImage> thumbnail;
};

class ClipList final : public View {
  public:
    explicit ClipList(std::vector<Clip> clips) : clips_(std::move(clips)) {}
    State<int> selected{this, 0};
    State<std::string> query{this};
    State<bool> searchFocused{this, false};
    EnvironmentValue<bool> reduceMotion{this, env::reduceMotion};
    State<bool> pulse{this, false};

    Element body() const override {
        return VStack(leading, 0,
                      {
                          HStack(center, 8,
                                 {
                                     Circle()
                                         .fill(Brand::violetBright)
                                         .frame(9, 9)
                                         .opacity(*pulse ? 1.0 : 0.4)
                                         .scaleEffect(*pulse ? 1.0 : 0.75),
                                     TextField("Search clipboard", query.binding()).focused(searchFocused.binding()),
                                 })
                              .padding(12),
                          ScrollView(VStack(leading, 2,
                                            {ForEach(
                                                clips_, [](const Clip& c) { return c.id; },
                                                [this](const Clip& c) { return row(c); })}))
                              .scrollTo(Key(clips_.empty() ? 0 : clips_[std::size_t(*selected)].id))
                              .frame(std::nullopt, 200),
                      })
            .onKeyPress([this](const KeyEvent& e) {
                if (e.keyCode == keycode::downArrow) return move(+1);
                if (e.keyCode == keycode::upArrow) return move(-1);
                return KeyResult::ignored; // typing goes on to the search field
            })
            .onAppear([this] {
                searchFocused.set(true);
                // With reduced motion the dot goes straight to its bright, full-size look;
                // otherwise the same change is made inside a repeating animation, which keeps the
                // host animating.
                if (*reduceMotion) pulse.set(true);
                else withAnimation(Animation::easeInOut(0.6).repeatForever(), [this] { pulse.set(true); });
            });
    }

  private:
    KeyResult move(int by) const {
        // Leaves before the clamp, whose upper bound would be -1 for an empty list, and std::clamp
        // needs the lower bound not to exceed the upper.
        if (clips_.empty()) return KeyResult::handled;
        // Stops at both ends instead of wrapping: with 20 clips, Down at index 19 stays at 19.
        selected.set(std::clamp(*selected + by, 0, int(clips_.size()) - 1));
        return KeyResult::handled;
    }
    // Called for elements of clips_ only, so the list has at least one clip when the selected one
    // is indexed below.
    Element row(const Clip& c) const {
        Element lead = c.thumbnail ? Image(*c.thumbnail).resizable().scaledToFill().frame(44, 34).clipped()
                                   : Image("photo").frame(44, 34);
        return HStack(center, 10, {lead, Text(c.title).lineLimit(2), Spacer()})
            .padding(EdgeInsets{5, 8, 5, 8})
            .background(RoundedRectangle(8).fill(
                c.id == clips_[std::size_t(*selected)].id ? Color::accent().opacity(0.22) : Color::clear()));
    }
    std::vector<Clip> clips_;
};

} // namespace

TEST(NewPrimitivesSample, KeysImagesScrollingAndAnimation) {
    runtime::TestRuntime rt;
    platform::pasteboard::Bitmap px;
    px.width = 192;
    px.height = 96;
    // Four bytes a pixel: 192 × 96 × 4 = 73728 bytes.
    px.rgba.assign(std::size_t(192) * 96 * 4, 200);
    // The longer side goes from 192 to 96 and the ratio is kept, hence the 96x48 in the dump
    // below.
    auto photo = BitmapImage::fromPixels(px)->thumbnail(96);
    std::vector<Clip> clips;
    for (int i = 0; i < 20; ++i)
        clips.push_back({i + 1, "Clip " + std::to_string(i + 1), i == 0 ? std::optional(photo) : std::nullopt});
    TestHost host(rt, make<ClipList>(clips));

    EXPECT_EQ(host.focused()->kind(), Kind::textField); // typing goes to the search at once
    host.find(q::textField("Search clipboard")).type("cl");
    // From index 0, twelve presses lead to index 12, the clip with id 13.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(host.pressKey(keycode::downArrow), KeyOutcome::handler);
    EXPECT_TRUE(host.find(q::text("Clip 13")).isScrolledIntoView());
    EXPECT_FALSE(host.find(q::text("Clip 1")).isScrolledIntoView());
    EXPECT_NE(host.dump().find("Image bitmap 96x48 fill"), std::string::npos);
    EXPECT_TRUE(host.host().isAnimating()); // the dot pulses

    TestHost still(rt, make<ClipList>(clips));
    // Set before the render, because onAppear reads the value once and does not look again.
    still.setReduceMotion(true);
    still.render();
    EXPECT_FALSE(still.host().isAnimating());
}
