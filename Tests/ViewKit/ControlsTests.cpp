// Controls as a person uses them through the test host, gestures and custom drawing, and the
// headless layout pass behind geometry readers, flow rows and view-that-fits.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace viewkit;

// The record that the page's controls edit, one field per control. The starting values matter to
// the tests: stepper titles are built from 500 and 30, and the empty name keeps "Add snippet"
// disabled until something is typed.
struct Settings {
    bool enabled = true;
    int maxItems = 500;
    int maxAgeDays = 30;
    double preamp = 0;
    // Holds the id of a picker option, not its title: "forGear" is what the tests read back as
    // "For your gear".
    std::string tab = "forGear";
    std::string name;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// A page with many kinds of control over a single State. The stepper titles are built from current
// values, so a press renames the control, and a later lookup has to use the new title. "Record
// clipboard history" and the menu's "Run inside" are bound to the same field, so switching one
// switches the other.
class SettingsPage final : public View {
  public:
    // The log is borrowed: slider and menu actions write to it, so it has to outlive the page and
    // the host that runs it.
    explicit SettingsPage(std::vector<std::string>* log) : log_(log) {}
    State<Settings> s{this};
    // Kept apart from the name field so that typing and submitting can be told apart: the text
    // field's submit action copies the name here, and nothing else does.
    State<std::string> submitted{this, ""};

    Element body() const override {
        // One binding to the whole record; member() narrows it to a field, so a control's write
        // lands in the same state that body reads for its titles and disabled flags.
        auto b = s.binding();
        // Two ways of being disabled appear here. "Add snippet" carries its own flag and follows
        // the name, while "Inside" has none and takes it from the stack around it, which follows
        // the enabled field.
        return VStack(leading, 12,
                      {
                          Toggle("Record clipboard history", b.member(&Settings::enabled)),
                          Stepper("Keep up to " + std::to_string(s->maxItems) + " items", b.member(&Settings::maxItems),
                                  100, 10000, 100),
                          Stepper("Forget after " + std::to_string(s->maxAgeDays) + " days",
                                  b.member(&Settings::maxAgeDays), 1, 365),
                          Slider(b.member(&Settings::preamp), -12, 6, 0.5,
                                 [this](bool editing) { log_->push_back(editing ? "begin" : "end"); }),
                          Picker<std::string>("Show", b.member(&Settings::tab),
                                              {{"forGear", "For your gear"}, {"popular", "Popular"}, {"new", "New"}})
                              .pickerStyle(PickerStyle::segmented)
                              .labelsHidden(),
                          TextField("Search", b.member(&Settings::name)).onSubmit([this] { submitted.set(s->name); }),
                          SecureField("Token", Binding<std::string>::constant("abc")),
                          Text("Submitted: " + *submitted),
                          Button("Add snippet", [] {}).disabled(s->name.empty()),
                          VStack({Button("Inside", [] {})}).disabled(!s->enabled),
                          Link("Google’s SDK terms", "https://example.invalid/platform-tools"),
                          Menu(Image("ellipsis.circle"),
                               {
                                   Toggle("Run inside", b.member(&Settings::enabled)),
                                   Divider(),
                                   Menu("Navigate", {Button("Back", [this] { log_->push_back("back"); }),
                                                     Button("Forward", [] {}).disabled()}),
                               })
                              .accessibilityLabel("More"),
                      });
    }

  private:
    std::vector<std::string>* log_;
};

class ControlsTest : public ::testing::Test {
  protected:
    // The page gets the address of log, which is valid because log is declared ahead of host.
    ControlsTest() : host(rt, make<SettingsPage>(&log)) {}
    // Declaration order is construction order, and destruction runs backwards: the host goes
    // first, while the runtime and the log it uses still exist. Moving host up would break both
    // ends.
    runtime::TestRuntime rt;
    std::vector<std::string> log;
    TestHost host;
};

// The handle t is found once and still reads the current value after the page has been rebuilt
// twice, so a handle follows its control and does not keep a snapshot.
TEST_F(ControlsTest, TogglesSwitchAndBindFieldsOfARecord) {
    auto t = host.find(q::toggle("Record clipboard history"));
    EXPECT_TRUE(t.isOn());
    t.toggle();
    EXPECT_FALSE(host.find(q::toggle("Record clipboard history")).isOn());
    EXPECT_FALSE(host.find(q::button("Inside")).isEnabled()); // disabled through its container
    // Pressing a disabled control throws instead of doing nothing, so a test cannot mistake a dead
    // button for a working one.
    EXPECT_THROW(host.press("Inside"), ViewKitError);
    host.press("Record clipboard history"); // pressing the label switches too
    EXPECT_TRUE(t.isOn());
    EXPECT_TRUE(host.find(q::button("Inside")).isEnabled());
}

// The cases run in order on one page, and a case may start from the title that the one before it
// left behind. Reordering them would make the lookups miss.
TEST_F(ControlsTest, SteppersMoveByTheirStepAndStopAtTheirBounds) {
    struct Case {
        std::string title;
        int presses;
        bool up;
        std::string after;
    };
    // The first row goes 500 + 3 × 100 = 800. In the second, seven presses bring 800 down to 100
    // and the other three change nothing. In the third, 335 presses reach 365 and the last 65 have
    // no effect. The days stepper is given no step and moves by 1.
    const std::vector<Case> cases = {
        {"Keep up to 500 items", 3, true, "Keep up to 800 items"},
        {"Keep up to 800 items", 10, false, "Keep up to 100 items"},  // stops at 100
        {"Forget after 30 days", 400, true, "Forget after 365 days"}, // stops at 365
        {"Forget after 365 days", 1, false, "Forget after 364 days"},
    };
    for (const auto& c : cases) {
        // Found once before the presses. The first press changes the title it was found by, so the
        // handle has to hold on to the stepper itself through the loop.
        auto s = host.find(q::stepper(c.title));
        for (int i = 0; i < c.presses; ++i) c.up ? s.increment() : s.decrement();
        EXPECT_TRUE(host.exists(q::stepper(c.after))) << c.title << " → " << host.dump();
    }
}

// With steps of 0.5, -3.4 lies between -3.5 and -3.0 and goes to the nearer -3.5. A target of 40
// is beyond the range and ends at the upper bound, 6. Both slides report a begin and an end, hence
// four log entries.
TEST_F(ControlsTest, SlidersSnapToTheirStepClampAndReportEditing) {
    auto s = host.find(q::slider());
    s.slide(-3.4);
    EXPECT_DOUBLE_EQ(s.value(), -3.5);
    s.slide(40);
    EXPECT_DOUBLE_EQ(s.value(), 6);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "end", "begin", "end"}));
}

// Selection is read and set by title, while the bound field holds the id.
TEST_F(ControlsTest, PickersChooseByTitleAndNameTheirOptionsWhenWrong) {
    auto p = host.find(q::role(Role::picker));
    EXPECT_EQ(p.selection(), "For your gear");
    p.pick("Popular");
    EXPECT_EQ(p.selection(), "Popular");
    try {
        // No option has this title. The error has to list the titles that do exist, in their
        // declared order, and FAIL is reached if nothing is thrown.
        p.pick("Old");
        FAIL();
    } catch (const ViewKitError& e) {
        EXPECT_NE(std::string(e.what()).find("\"For your gear\", \"Popular\", \"New\""), std::string::npos) << e.what();
    }
}

// Typing writes the name straight away, which enables "Add snippet", but the submitted text waits
// for submit().
TEST_F(ControlsTest, TextFieldsTypeAndSubmit) {
    EXPECT_FALSE(host.find(q::button("Add snippet")).isEnabled());
    auto f = host.find(q::textField("Search"));
    f.type("vocal");
    EXPECT_EQ(f.text(), "vocal");
    EXPECT_TRUE(host.find(q::button("Add snippet")).isEnabled());
    // The name is already "vocal" here, yet nothing follows the colon, because the submit action
    // has not run.
    EXPECT_TRUE(host.exists("Submitted: "));
    f.submit();
    EXPECT_TRUE(host.exists("Submitted: vocal"));
    // The field is bound to "abc", but the dump shows asterisks in its place, so a secret does not
    // end up in test output.
    EXPECT_NE(host.dump().find("SecureField \"Token\" = \"***\""), std::string::npos);
}

// choose() takes the path of titles down to an item. A path that ends on a disabled item or on a
// submenu throws.
TEST_F(ControlsTest, MenusChooseThroughSubmenusAndRefuseDisabledItems) {
    auto more = host.find(q::label("More"));
    // Top level alone: the divider shows up as a dash, and the submenu is listed by its title
    // without "Back" and "Forward".
    EXPECT_EQ(more.options(), (std::vector<std::string>{"Run inside", "—", "Navigate"}));
    more.choose("Navigate", "Back");
    EXPECT_EQ(log, (std::vector<std::string>{"back"}));
    EXPECT_THROW(more.choose("Navigate", "Forward"), ViewKitError);
    EXPECT_THROW(more.choose("Navigate"), ViewKitError); // a submenu, not an item
    // The item shares the enabled field with the page's toggle, which is why the next line can
    // check the result there.
    more.choose("Run inside");                           // a toggle item flips
    EXPECT_FALSE(host.find(q::toggle("Record clipboard history")).isOn());
    // Menu items are not found until asked for.
    EXPECT_FALSE(host.exists(q::button("Back")));
    // The same query finds the button once it is told to look inside menus.
    EXPECT_TRUE(host.exists(q::button("Back").inMenus()));
}

// The test host records the address, so the check is made against that list.
TEST_F(ControlsTest, LinksOpenTheirAddressThroughTheWindow) {
    host.press("Google’s SDK terms");
    EXPECT_EQ(host.openedURLs(), (std::vector<std::string>{"https://example.invalid/platform-tools"}));
}

// A vertical slider drawn by hand: drag maps the pointer to a value, a double click resets it.
class VSlider final : public View {
  public:
    // The range and the height must not be empty: body divides by height when dragging and by
    // upper - lower when drawing.
    VSlider(Binding<double> value, double lower, double upper, double height)
        : value_(std::move(value)), lower_(lower), upper_(upper), height_(height) {}
    Element body() const override {
        // Locals are copied so that the closures below capture values and not this. They stay
        // usable whatever becomes of this view object.
        auto value = value_;
        const double lower = lower_, upper = upper_, height = height_;
        // Turns the pointer's position into a value. It goes by where the pointer is, not by how
        // far it moved, so a drag may start away from the knob and the value still jumps to the
        // pointer.
        auto set = [value, lower, upper, height](const DragValue& d) {
            const double t = d.location.y / height;
            // y grows downwards while the value grows upwards, hence the 1 - t. Positions outside
            // the control are clamped: y = -20 gives fraction 1, the upper bound, and y beyond the
            // height gives 0, the lower bound.
            const double fraction = t <= 0 ? 1 : 1 - std::min(t, 1.0);
            const double raw = lower + (upper - lower) * fraction;
            // Values closer to zero than 0.6 become exactly 0, which makes the middle easy to hit;
            // the rest round to halves. So 0.55 gives 0, 0.65 gives 0.5, and 1.09 gives
            // round(2.18) / 2 = 1.
            value.set(std::fabs(raw) < 0.6 ? 0 : std::round(raw * 2) / 2);
        };
        // The drawing closure reads the binding when it runs, so the knob is placed by the value
        // of that moment.
        return Canvas([value, lower, upper](Painter& p, Size size) {
                   // The inverse of the drag mapping. For value 1 in -12 to 12 at height 110: (1 -
                   // 13 / 24) × 110 = 50.4167, measured from the top.
                   const double y = (1 - (value.get() - lower) / (upper - lower)) * size.height;
                   p.fill(Path::roundedRect({{size.width / 2 - 2, 0}, {4, size.height}}, 2), Color::quaternary());
                   p.fill(Path::circle({size.width / 2, y}, 6), Color::accent());
               })
            .frame(22, height)
            .contentShape(Shape::rectangle())
            .onDrag(set, {}, 0)
            .onTapGesture(2, [value] { value.set(0); });
    }

  private:
    Binding<double> value_;
    double lower_, upper_, height_;
};

// Drives the hand-drawn slider by pointer positions and reads the outcome from the text beside it,
// which shares the slider's state.
TEST(GestureTest, DragsAndDoubleClicksReachACustomControl) {
    runtime::TestRuntime rt;
    struct Page final : View {
        State<double> gain{this, 0};
        Element body() const override {
            // The gain is shown times ten as a whole number, so half steps stay visible: 0.5 reads
            // "gain 5" and 12 reads "gain 120".
            return VStack(
                {Text("gain " + std::to_string(static_cast<int>(*gain * 10))), VSlider(gain.binding(), -12, 12, 110)});
        }
    };
    TestHost host(rt, make<Page>());
    auto canvas = host.find(q::role(Role::canvas));
    // The positions below depend on this size: 24 units over 110 points is about 0.218 per point,
    // with zero at y = 55.
    EXPECT_EQ(canvas.frame().size, (Size{22, 110}));
    canvas.drag({11, 55}, {11, -20}, 4); // above the top: the upper bound
    EXPECT_TRUE(host.exists("gain 120"));
    // The gain is 12 when this starts. Moving 2.5 points up still brings it to 0, since the end
    // position decides and not the distance.
    canvas.drag({11, 55}, {11, 52.5}); // raw 0.545: inside the dead zone
    EXPECT_TRUE(host.exists("gain 0"));
    canvas.drag({11, 55}, {11, 50}); // raw 1.09: 1.0
    EXPECT_TRUE(host.exists("gain 10"));
    // The track is 4 wide and centred in 22, so it starts at 9. The knob has radius 6 around (11,
    // 50.4167), so its box starts at (5, 44.4167): the knob shows the snapped value 1, not the
    // pointer's y of 50.
    EXPECT_EQ(canvas.drawing(), (std::vector<std::string>{"fill roundedRect(9,0 4x110 r2) #0000001A",
                                                          "fill ellipse(5,44.4167 12x12) #007AFF"}));
    canvas.tap(2);
    EXPECT_TRUE(host.exists("gain 0"));
    // The control handles a double tap and nothing for three, and a gesture without a handler is
    // an error.
    EXPECT_THROW(canvas.tap(3), ViewKitError);
}

// The row width is fixed at 250 and the height is left to the content, so the final check also
// shows how many rows there were.
TEST(LayoutTest, FlowRowsWrapAndAWideChildStandsAlone) {
    runtime::TestRuntime rt;
    // A fixed frame around the text keeps the numbers below independent of font metrics.
    auto chip = [](std::string t, double w) { return Text(std::move(t)).frame(w, 20); };
    TestHost host(rt,
                  Flow(6, {chip("a", 100), chip("b", 100), chip("c", 100), chip("wide", 400), chip("d", 50)})
                      .frame(250, std::nullopt),
                  {250, 400});
    const Rect a = host.find("a").frame(), b = host.find("b").frame(), c = host.find("c").frame();
    const Rect wide = host.find("wide").frame(), d = host.find("d").frame();
    EXPECT_EQ(a.origin, (Point{0, 0}));
    // 100 plus the gap of 6. The row then ends at 206, and a third chip would start at 212.
    EXPECT_EQ(b.origin, (Point{106, 0}));
    EXPECT_EQ(c.origin, (Point{0, 26}));    // 212 + 100 > 250: next row
    EXPECT_EQ(wide.origin, (Point{0, 52})); // alone on its row, at full width
    EXPECT_EQ(wide.size.width, 400);
    // d is just 50 wide but cannot join the row above, which is already 400 wide. Rows are 26
    // apart: 20 high plus the gap.
    EXPECT_EQ(d.origin, (Point{0, 78}));
    // Four rows of 20 and three gaps of 6 make 98. The child that is 400 wide does not widen the
    // flow.
    EXPECT_EQ(host.root().frame().size, (Size{250, 98}));
}

// The same picker is offered in two styles, the wide one first. Both candidates are bound to one
// state, so switching between them does not lose the choice.
TEST(LayoutTest, ViewThatFitsShowsTheFirstCandidateThatFits) {
    runtime::TestRuntime rt;
    struct Page final : View {
        State<std::string> kind{this, "All"};
        Element body() const override {
            const std::vector<Option<std::string>> kinds = {{"All", "Everything"},
                                                            {"Recipes", "Recipes"},
                                                            {"EQ", "Equalizer"},
                                                            {"Mic", "Microphone"},
                                                            {"Keys", "Keys and mouse"}};
            // Order is preference: the first candidate that fits the width is taken, so the
            // segmented picker has to come before the menu.
            return ViewThatFits(Axis::horizontal,
                                {
                                    Picker<std::string>("Kind", kind.binding(), kinds)
                                        .pickerStyle(PickerStyle::segmented)
                                        .labelsHidden(),
                                    Picker<std::string>("Kind", kind.binding(), kinds).pickerStyle(PickerStyle::menu),
                                });
        }
    };
    TestHost host(rt, make<Page>(), {800, 600});
    // One picker in the dump, so the candidate that was not chosen leaves no node behind. The dump
    // does not name the style, which is why it is read from the node next.
    EXPECT_EQ(host.dump(),
              "Picker \"Kind\" = \"Everything\" [Everything | Recipes | Equalizer | Microphone | Keys and mouse]\n");
    EXPECT_EQ(host.find(q::role(Role::picker)).node().style.pickerStyle, PickerStyle::segmented);
    // Same page, narrower window: the five segments no longer fit in 300, and the choice between
    // the candidates is made again.
    host.setWindowSize({300, 600});
    EXPECT_EQ(host.find(q::role(Role::picker)).node().style.pickerStyle, PickerStyle::menu);
    host.find(q::role(Role::picker)).pick("Microphone");
    EXPECT_EQ(host.find(q::role(Role::picker)).selection(), "Microphone");
}

// The reader's closure turns the size it receives into text, so the offered size can be checked
// like other content.
TEST(LayoutTest, GeometryReadersGetTheSizeTheyAreGiven) {
    runtime::TestRuntime rt;
    TestHost host(rt, VStack(0, {
                                    GeometryReader([](Size s) {
                                        return Text(std::to_string(static_cast<int>(s.width)) + "x" +
                                                    std::to_string(static_cast<int>(s.height)));
                                    }).frame(300, 120),
                                    Text("below"),
                                }));
    EXPECT_TRUE(host.exists("300x120"));
    // The stack has no spacing, so the next child starts exactly where the reader's 120 points
    // end.
    EXPECT_EQ(host.find("below").frame().origin.y, 120);
}

// The height is fixed from outside and the content keeps its own, so the last line ends below the
// visible 150 points.
TEST(LayoutTest, AScrollViewWithAFixedHeightHoldsTallerContent) {
    runtime::TestRuntime rt;
    TestHost host(rt,
                  ScrollView(VStack(2, {ForEach(30, [](std::size_t i) { return Text("line " + std::to_string(i)); })}))
                      .frame(std::nullopt, 150));
    auto scroll = host.find(q::role(Role::scrollView));
    EXPECT_EQ(scroll.frame().size.height, 150);
    EXPECT_GT(host.find("line 29").frame().maxY(), 150);
    // Lines outside the visible part are built and found as well.
    EXPECT_EQ(host.count(q::containing("line ")), 30u);
}

// The row fills the window through its unlimited maximum width, and the spacer takes what the two
// children leave.
TEST(LayoutTest, StacksShareTheirSpaceWithFlexibleChildren) {
    runtime::TestRuntime rt;
    TestHost host(
        rt,
        HStack(8, {Text("Name"), Spacer(), Button("Show", [] {})}).padding(10).frame(FrameSpec{.maxWidth = infinity}),
        {400, 300});
    EXPECT_EQ(host.root().frame().size.width, 400);
    const Rect show = host.find(q::button("Show")).frame();
    // 400 less the padding of 10.
    EXPECT_DOUBLE_EQ(show.maxX(), 390); // pushed to the trailing edge, inside the padding
    EXPECT_DOUBLE_EQ(host.find("Name").frame().minX(), 10);
}

TEST(LayoutTest, SpacersTakeOnlyWhatTheOtherChildrenLeave) {
    // An equal share would give the text half the row and wrap it; a spacer only takes the rest.
    runtime::TestRuntime rt;
    const std::string line = "A line that wants more than half the row";
    // Lays the text out alone first, to learn the size it takes when nothing competes with it.
    TestHost alone(rt, Text(line), {400, 300});
    const Size ideal = alone.find(line).frame().size;
    // These two bounds keep the test meaningful: above 200 an equal half of the 400 row would be
    // too narrow, and below 380 the text and the spacer's minimum of 20 both fit.
    ASSERT_GT(ideal.width, 200);
    ASSERT_LT(ideal.width, 380);
    TestHost host(rt, HStack(0, {Text(line), Spacer(20)}).frame(400, std::nullopt), {400, 300});
    EXPECT_EQ(host.find(line).frame().size, ideal);
    // The spacer keeps its minimum when the text needs the whole row.
    TestHost tight(rt, HStack(0, {Text(line), Spacer(20)}).frame(ideal.width, std::nullopt), {400, 300});
    // The row is exactly as wide as the text, so the spacer's 20 points come out of the text's
    // width.
    EXPECT_DOUBLE_EQ(tight.find(line).frame().size.width, ideal.width - 20);
}

TEST(LayoutTest, TextsInARowKeepTheirIdealWidthWhenTheRowHasRoomForAll) {
    // Equal shares would give the long text half the row and wrap it although both fit on one line.
    runtime::TestRuntime rt;
    const std::string longer = "A label that wants most of the row", shorter = "On";
    // Measures a text in a host of its own. The size is returned by value, so it outlives that
    // temporary host.
    auto idealOf = [&](const std::string& t) { return TestHost(rt, Text(t), {600, 300}).find(t).frame().size; };
    const Size longIdeal = idealOf(longer), shortIdeal = idealOf(shorter);
    const double both = longIdeal.width + 8 + shortIdeal.width;
    // If the longer text fitted in half the row, equal sharing would pass too and the cases would
    // prove nothing.
    ASSERT_GT(longIdeal.width, both / 2);
    struct Case {
        const char* name;
        Element row;
    };
    const Case cases[] = {
        {"long first", HStack(8, {Text(longer), Text(shorter)})},
        {"short first", HStack(8, {Text(shorter), Text(longer)})},
        {"with a spacer", HStack(8, {Text(longer), Spacer(), Text(shorter)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case with a spacer has a second gap of 8, so the extra 20 leave 12 points for the
        // spacer itself.
        TestHost host(rt, Element(c.row).frame(both + 20, std::nullopt), {600, 300});
        EXPECT_EQ(host.find(longer).frame().size, longIdeal);
        EXPECT_EQ(host.find(shorter).frame().size, shortIdeal);
    }
    // Without room for both the row still shares: the long one wraps, nothing overflows.
    TestHost tight(rt, HStack(8, {Text(longer), Text(shorter)}).frame(both - 40, std::nullopt), {600, 300});
    // With 40 points too few the long text gives way and grows in height. The half point on the
    // next line is tolerance for the layout arithmetic.
    EXPECT_GT(tight.find(longer).frame().size.height, longIdeal.height);
    EXPECT_LE(tight.find(shorter).frame().maxX(), both - 40 + 0.5);
}

} // namespace
