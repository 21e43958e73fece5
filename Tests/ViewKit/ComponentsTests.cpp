// The shared components' metrics and colours, read from the built tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

#include "Runtime/TestRuntime.h"
#include "ViewKit/GridLayout.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace viewkit;

// Finds the nth decoration of one type, counting from 0. The type is compared first, so nth drops
// only on a match: with nth = 1 the first padding is passed over and the second returned, whatever
// lies between them. The result points into the node's own list and is null when there are too few
// matches.
const Decoration* decoration(const Node& n, Decoration::Type t, int nth = 0) {
    for (const auto& d : n.d().decorations)
        if (d.type == t && nth-- == 0) return &d;
    return nullptr;
}

std::string hex(const Color& c, ColorScheme s) { return c.resolve(s).hex(); }

TEST(BrandTest, TextStylesAreTheSystemFontAtTheirSizes) {
    struct Case {
        const char* name;
        Font font;
        double size;
        FontWeight weight;
    };
    // Each size here, 14.5 included, is exact in binary, so plain equality is enough. Body and
    // headline share size 15 and differ only in weight.
    const std::vector<Case> cases = {
        {"caption2", Brand::caption2, 12, FontWeight::regular},
        {"caption", Brand::caption, 13, FontWeight::regular},
        {"subheadline", Brand::subheadline, 14, FontWeight::regular},
        {"callout", Brand::callout, 14.5, FontWeight::regular},
        {"body", Brand::body, 15, FontWeight::regular},
        {"headline", Brand::headline, 15, FontWeight::semibold},
        {"title3", Brand::title3, 17, FontWeight::semibold},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.font.size, c.size) << c.name;
        EXPECT_EQ(c.font.weight, c.weight) << c.name;
        EXPECT_EQ(c.font.design, FontDesign::standard) << c.name;
    }
}

TEST(BrandTest, ColoursAndAppearanceDependentColours) {
    EXPECT_EQ(hex(Brand::violet, ColorScheme::light), "#5B2BD8");
    EXPECT_EQ(hex(Brand::violetBright, ColorScheme::dark), "#7C4DFF");
    EXPECT_EQ(hex(Brand::accentText, ColorScheme::light), "#5B2BD8");
    EXPECT_EQ(hex(Brand::accentText, ColorScheme::dark), "#A98BFF");
    // Channels are fractions of 255: 0x12 is 18, so red is 18 / 255, about 0.071. The two
    // arguments are the light and the dark colour, in that order.
    const RGBA c = Color::dynamic(0x123456, 0xABCDEF).resolve(ColorScheme::light);
    EXPECT_DOUBLE_EQ(c.r, 0x12 / 255.0);
    EXPECT_DOUBLE_EQ(c.g, 0x34 / 255.0);
    EXPECT_DOUBLE_EQ(c.b, 0x56 / 255.0);
    EXPECT_DOUBLE_EQ(c.a, 1.0);
    EXPECT_EQ(Color::dynamic(0x123456, 0xABCDEF).resolve(ColorScheme::dark).rgb24(), 0xABCDEFu);
    // The hex gains two alpha digits once the colour is not opaque: 0.5 * 255 is 127.5, which is
    // written as 80, or 128.
    EXPECT_EQ(Color::dynamic(0x123456, 0xABCDEF).opacity(0.5).resolve(ColorScheme::dark).hex(), "#ABCDEF80");
}

// Each test gets a fresh runtime. It belongs to the fixture, so it outlives the hosts a test body
// creates on it.
class ComponentTest : public ::testing::Test {
  protected:
    runtime::TestRuntime rt;
};

TEST_F(ComponentTest, StatusChipTonesFollowTheAppearance) {
    struct Case {
        StatusChip::Tone tone;
        const char* light;
        const char* dark;
    };
    // Eight digits carry alpha: 80 is 128 / 255, about 0.50, and 8C is 140 / 255, about 0.55. The
    // neutral tone is therefore black or white made translucent, while the other three are opaque.
    const std::vector<Case> cases = {
        {StatusChip::good, "#0F7D37", "#4ADE80"},
        {StatusChip::warn, "#9A5B00", "#F2B450"},
        {StatusChip::bad, "#D0222F", "#FF7A84"},
        {StatusChip::neutral, "#00000080", "#FFFFFF8C"}, // the secondary colour
    };
    for (const auto& c : cases) {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            TestHost host(rt, StatusChip("Ready", c.tone));
            // The scheme is set after the host is built, so the chip has to follow a change of
            // appearance, not just start out right.
            host.setColorScheme(scheme);
            auto text = host.find(q::text("Ready"));
            EXPECT_EQ(text.foreground().hex(), scheme == ColorScheme::light ? c.light : c.dark)
                << StatusChip::toneName(c.tone);
            EXPECT_EQ(text.font(), Font::system(13, FontWeight::medium, FontDesign::rounded));

            // The chip's stack may be the root itself or the root's first child, so take whichever
            // is the hstack; the assertion below stops the test if neither is.
            const Node& row = host.root().node().children.front()->d().kind == Kind::hstack
                                  ? *host.root().node().children.front()
                                  : host.root().node();
            ASSERT_EQ(row.kind, Kind::hstack);
            EXPECT_EQ(row.d().spacing, 5);
            const Node& dot = *row.children[0];
            EXPECT_EQ(dot.d().shape.type, ShapeType::circle);
            EXPECT_EQ(dot.frame.size, (Size{6, 6}));
            // Compared as an unresolved colour, so the dot must share the label's tone itself, not
            // merely match it in one scheme.
            EXPECT_EQ(dot.d().paint.fill->color(), StatusChip::textColor(c.tone));
            EXPECT_EQ(decoration(row, Decoration::Type::padding)->insets, (EdgeInsets{3, 8, 3, 8}));
            // Two lists are in play: the description's decorations hold modifiers such as padding
            // and frame, while the node's own hold built nodes, here the capsule with its shape
            // and paint.
            const Node& capsule = *row.decorations.front();
            EXPECT_EQ(capsule.d().shape.type, ShapeType::capsule);
            EXPECT_EQ(capsule.d().paint.fill->color(), StatusChip::textColor(c.tone).opacity(0.12));
        }
    }
}

TEST_F(ComponentTest, BrandCardIsAPaddedFullWidthRoundedCard) {
    // The host is far wider than the short texts need, so a card that only hugged its content
    // would fail the width check below.
    TestHost host(rt, BrandCard({Text("one"), Text("two")}), {500, 400});
    const Node& column = *host.root().node().children.front();
    ASSERT_EQ(column.kind, Kind::vstack);
    EXPECT_EQ(column.d().alignment.horizontal, HorizontalAlignment::leading);
    EXPECT_EQ(column.d().spacing, 8);
    EXPECT_EQ(decoration(column, Decoration::Type::padding)->insets, EdgeInsets::all(12));
    const auto* frame = decoration(column, Decoration::Type::frame);
    EXPECT_EQ(frame->frame.maxWidth, infinity);
    EXPECT_EQ(frame->frame.alignment, Alignment::leading());
    // Exactly two shapes, the fill first and then the outline. This is an assertion because the
    // next lines index both.
    ASSERT_EQ(column.decorations.size(), 2u);
    const Desc& fill = column.decorations[0]->d();
    const Desc& outline = column.decorations[1]->d();
    EXPECT_EQ(fill.shape, Shape::roundedRectangle(10, true));
    EXPECT_EQ(fill.paint.fill->color(), Color::primary().opacity(0.07));
    EXPECT_EQ(outline.shape, Shape::roundedRectangle(10, true));
    EXPECT_EQ(outline.paint.stroke->color(), Color::primary().opacity(0.11));
    EXPECT_TRUE(outline.paint.strokeInside);
    EXPECT_EQ(outline.paint.lineWidth, 1);
    // As wide as the space offered, content at the leading edge inside the padding.
    EXPECT_EQ(host.root().frame().size.width, 500);
    EXPECT_EQ(host.find("one").frame().origin, (Point{12, 12}));
}

TEST_F(ComponentTest, BrandButtonStyleKindsPressedAndDisabled) {
    struct Case {
        BrandButtonStyle::Kind kind;
        const char* foreground;
        const char* background;
    };
    // The alpha digits give the strength of each translucent colour: 1F is 31 / 255, about 0.12,
    // D9 is 217 / 255, about 0.85, and 1A is 26 / 255, about 0.10.
    const std::vector<Case> cases = {
        {BrandButtonStyle::primary, "#FFFFFF", "#5B2BD8"},
        {BrandButtonStyle::secondary, "#5B2BD8", "#5B2BD81F"},
        {BrandButtonStyle::plain, "#000000D9", "#0000001A"},
    };
    for (const auto& c : cases) {
        // The button's disabled flag is read from state that the toggle writes through its
        // binding, so switching the toggle disables the button in the same live tree.
        struct Page final : View {
            BrandButtonStyle::Kind kind;
            explicit Page(BrandButtonStyle::Kind k) : kind(k) {}
            State<bool> off{this, false};
            Element body() const override {
                return VStack({Button("Go", [] {}).buttonStyle(BrandButtonStyle(kind)).disabled(*off),
                               Toggle("Off", off.binding())});
            }
        };
        TestHost host(rt, make<Page>(c.kind));
        auto button = host.find(q::button("Go"));
        // Both lambdas look the label up again at each call, so every check sees the tree as it is
        // after the latest press or rebuild, not a reference kept from before.
        auto body = [&]() -> const Node& { return *button.node().label; };
        auto opacity = [&] { return decoration(body(), Decoration::Type::opacity)->value; };
        EXPECT_EQ(body().style.font, Font::system(14, FontWeight::semibold, FontDesign::rounded));
        EXPECT_EQ(body().style.foregroundRGBA().hex(), c.foreground);
        EXPECT_EQ(decoration(body(), Decoration::Type::padding)->insets, (EdgeInsets{6, 13, 6, 13}));
        const Desc& capsule = body().decorations.front()->d();
        EXPECT_EQ(capsule.shape.type, ShapeType::capsule);
        EXPECT_EQ(capsule.paint.fill->color().resolve(ColorScheme::light).hex(), c.background);
        EXPECT_EQ(opacity(), 1.0);
        // The order matters: the button is pressed while still enabled, and its return to 1.0 is
        // checked before it is disabled. That way 0.75 and 0.4 are each seen as a change from full
        // opacity.
        button.pressAndHold();
        EXPECT_EQ(opacity(), 0.75);
        button.release();
        EXPECT_EQ(opacity(), 1.0);
        host.find(q::toggle("Off")).setOn(true);
        EXPECT_EQ(opacity(), 0.4);
        EXPECT_FALSE(button.isEnabled());
    }
}

namespace {
// WCAG relative luminance and contrast of opaque sRGB colours.
double brandLuminance(const RGBA& c) {
    // Undoes the sRGB curve, which is a straight line near black and a power above it. White gives
    // 1 for each channel, and the three weights below add up to 1, so luminance runs from 0 to 1.
    // Alpha is ignored, so translucent colours must be flattened first.
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}
double brandContrast(const RGBA& a, const RGBA& b) {
    const double la = brandLuminance(a), lb = brandLuminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter and the result
    // is at least 1. White on black gives 1.05 / 0.05 = 21; the added 0.05 also keeps black from
    // dividing by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// `top` laid over the opaque `under`.
RGBA brandOver(const RGBA& top, const RGBA& under) {
    // Source-over blending with the alpha of the top colour. Black at 0.12 over white gives 0 *
    // 0.12 + 1 * 0.88 = 0.88 per channel. The result is opaque, as brandLuminance needs.
    return {top.r * top.a + under.r * (1 - top.a), top.g * top.a + under.g * (1 - top.a),
            top.b * top.a + under.b * (1 - top.a), 1};
}
} // namespace

// On the window's background the main action is the one that stands out, in the dark as in the
// light: its fill stands well apart from the window and from a second action's, and both
// labels read on their fills.
TEST(BrandButtonColours, TheMainActionStandsOutFromASecondOneInBothAppearances) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const RGBA window = systemColor(Color::Semantic::windowBackground, scheme);
        const RGBA primary = brandOver(BrandButtonStyle::background(BrandButtonStyle::primary).resolve(scheme), window);
        // The second action's fill is translucent, so its contrast only has a meaning once it is
        // laid over the window.
        const RGBA secondary =
            brandOver(BrandButtonStyle::background(BrandButtonStyle::secondary).resolve(scheme), window);
        const double primaryOnWindow = brandContrast(primary, window);
        const double secondaryOnWindow = brandContrast(secondary, window);
        EXPECT_GE(primaryOnWindow, 2.5);
        // This bound is stricter than the floor of 2.5 only when the second action exceeds 2.5 /
        // 1.5, about 1.67. At 2.0, for instance, the main action would need 3.0.
        EXPECT_GE(primaryOnWindow, 1.5 * secondaryOnWindow) << "the second action is the quieter one";
        EXPECT_GE(brandContrast(primary, secondary), 2.0) << "not two close purples";
        // Each label is laid over its own flattened fill, not over the window, because that is
        // what it is read against. 4.5 is the WCAG AA minimum for normal text.
        EXPECT_GE(
            brandContrast(brandOver(BrandButtonStyle::foreground(BrandButtonStyle::primary).resolve(scheme), primary),
                          primary),
            4.5);
        EXPECT_GE(brandContrast(
                      brandOver(BrandButtonStyle::foreground(BrandButtonStyle::secondary).resolve(scheme), secondary),
                      secondary),
                  4.5);
    }
}

TEST_F(ComponentTest, SectionLabelIsUpperCasedRoundedAndSecondary) {
    // The second label needs Unicode upper-casing: ö becomes Ö and ß becomes two letters, SS.
    // Looking up the upper-case text also shows that the tree itself holds it, rather than it
    // being changed only in drawing.
    TestHost host(rt, VStack({SectionLabel("When I press"), SectionLabel("Größe")}));
    auto label = host.find(q::text("WHEN I PRESS"));
    EXPECT_EQ(label.font(), Font::system(12, FontWeight::semibold, FontDesign::rounded));
    EXPECT_EQ(label.node().style.tracking, 0.9);
    EXPECT_EQ(label.node().style.foreground->color(), Color::secondary());
    EXPECT_TRUE(host.exists("GRÖSSE"));
}

TEST_F(ComponentTest, PanelHeaderTileTitleSubtitleAndTrailingContent) {
    TestHost host(rt,
                  PanelHeader({.symbol = "keyboard",
                               .title = "Keys and mouse",
                               .subtitle = "Remap, transform, layer",
                               .trailing = Button("Add", [] {})}),
                  {600, 200});
    // This dump shows structure and texts only, so spacing, sizes, fonts and colours are checked
    // one by one below.
    EXPECT_EQ(host.dump(), "HStack\n"
                           "  Image keyboard\n"
                           "  VStack\n"
                           "    Text \"Keys and mouse\"\n"
                           "    Text \"Remap, transform, layer\"\n"
                           "  Button \"Add\"\n");
    const Node& row = *host.root().node().children.front();
    EXPECT_EQ(row.d().spacing, 10);
    EXPECT_EQ(row.d().alignment.vertical, VerticalAlignment::center);
    auto tile = host.find(q::image("keyboard"));
    EXPECT_EQ(tile.font(), Font::system(16, FontWeight::semibold));
    EXPECT_EQ(tile.foreground().hex(), "#FFFFFF");
    EXPECT_EQ(tile.frame().size, (Size{34, 34}));
    const Fill& gradient = *tile.node().decorations.front()->d().paint.fill;
    // Stops the test here if the fill is a plain colour, since the next line reads its gradient.
    ASSERT_TRUE(gradient.isGradient());
    EXPECT_EQ(gradient.gradient().colors, (std::vector<Color>{Brand::violet, Brand::violetDeep}));
    EXPECT_EQ(host.find("Keys and mouse").font(), Font::system(19, FontWeight::semibold, FontDesign::rounded));
    EXPECT_EQ(host.find("Remap, transform, layer").node().style.foreground->color(), Color::secondary());
    EXPECT_DOUBLE_EQ(host.find(q::button("Add")).frame().maxX(), 600); // after the flexible space

    TestHost plain(rt, PanelHeader("tv", "Add a TV"));
    // Only the title counts as text, so a header without a subtitle must not leave an empty Text
    // behind.
    EXPECT_EQ(plain.count(q::role(Role::text)), 1u); // no subtitle
}

TEST_F(ComponentTest, DisclosureRowKeepsItsOwnStateUnlessBound) {
    // One row is given no binding and has to keep its own state; the other is driven by the page's
    // state, which starts out true. The last Text mirrors that state, so the test can see what the
    // bound row writes back.
    struct Page final : View {
        State<bool> outside{this, true};
        Element body() const override {
            return VStack({
                DisclosureRow("Own", {Text("own content")}),
                DisclosureRow("Bound", {Text("bound content")}, outside.binding()),
                Text(*outside ? "open" : "closed"),
            });
        }
    };
    TestHost host(rt, make<Page>());
    EXPECT_FALSE(host.find(q::disclosure("Own")).isExpanded()); // collapsed at first
    EXPECT_FALSE(host.exists("own content"));
    EXPECT_TRUE(host.exists("bound content"));
    EXPECT_EQ(host.find(q::disclosure("Own")).node().style.disclosureStyle, DisclosureStyle::row);
    host.press("Own");
    EXPECT_TRUE(host.exists("own content"));
    host.press("Bound");
    // The page's own Text has changed, which proves that the press went through the binding and
    // did not just collapse the row.
    EXPECT_TRUE(host.exists("closed"));
    EXPECT_FALSE(host.exists("bound content"));
}

TEST_F(ComponentTest, LogoMarkAndWordmark) {
    TestHost host(rt, HStack(center, 10, {LogoMark(40, true), LogoMark(20, false), Wordmark(24)}));
    auto marks = host.findAll(q::role(Role::canvas));
    // The wordmark is not a canvas, so just the two marks are counted, and both can be indexed
    // below.
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].frame().size, (Size{40, 40}));
    const auto withTile = marks[0].drawing();
    const auto bare = marks[1].drawing();
    ASSERT_FALSE(withTile.empty());
    // rfind with position 0 can match only at the very start, so this tests for a prefix: the tile
    // must be the first thing drawn, and at the mark's full size.
    EXPECT_EQ(withTile.front().rfind("fill roundedRect(0,0 40x40", 0), 0u) << withTile.front();
    EXPECT_NE(withTile.front().find("gradient(#7C4DFF,#3F1DAA)"), std::string::npos);
    // Without the tile exactly one drawing command is missing. The assertion that withTile is not
    // empty keeps this subtraction from wrapping below zero.
    EXPECT_EQ(bare.size(), withTile.size() - 1); // the faders only
    EXPECT_NE(bare.back().find("#5B2BD8"), std::string::npos);
    EXPECT_EQ(marks[0].accessibilityLabel(), "Norvane");
    auto word = host.find("Norvane");
    EXPECT_EQ(word.font(), Font::system(24, FontWeight::bold, FontDesign::rounded));
    EXPECT_EQ(word.foreground().hex(), "#5B2BD8");
}

} // namespace

TEST(TwoColumnGridTest, LabelsLeadAndValuesTrailInTheirColumns) {
    runtime::TestRuntime rt;
    // Cells are given row by row, a label and then its value; 24 is the gap between the columns
    // and 6 the gap between the rows.
    TestHost host(rt, VStack(leading, 0,
                             {CustomLayout(std::make_shared<TwoColumnGrid>(24, 6),
                                           {Text("Recipes"), Text("1,234"), Text("Devices with settings"), Text("7")}),
                              Spacer()})
                          .padding(10));
    const Rect recipes = host.find("Recipes").frame(), devices = host.find("Devices with settings").frame();
    const Rect many = host.find("1,234").frame(), seven = host.find("7").frame();
    EXPECT_EQ(recipes.minX(), devices.minX());
    EXPECT_DOUBLE_EQ(many.maxX(), seven.maxX()) << "the counts are trailing-aligned";
    // The value column starts 24 after the widest label and is as wide as its widest value. If
    // "1,234" were 40 wide and "7" were 10, "7" would start 24 + 30 = 54 after the label's end.
    EXPECT_DOUBLE_EQ(seven.minX(), devices.maxX() + 24 + (many.width() - seven.width()));
    EXPECT_DOUBLE_EQ(devices.minY(), recipes.maxY() + 6);
    EXPECT_DOUBLE_EQ(seven.minY(), devices.minY());
    EXPECT_EQ(TwoColumnGrid(24, 6).describe(), "TwoColumnGrid(24, 6)");
}
