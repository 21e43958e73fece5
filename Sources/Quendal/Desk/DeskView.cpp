/*
 * Builds the window of the simulated desk as a tree of cards, drawn from the model's state as it
 * stands when body() runs. Control goes back the other way: buttons and pickers hold a pointer to
 * the model and call its methods, while the view keeps just the input not yet sent, such as the
 * text to copy or the chosen shelf item. Where a part of the state is absent, its card shows a
 * note instead or gives way to Empty. The drawing of the screens rests on one scale and one
 * origin, so that screens and windows line up. body() sets the cards in two columns and has the
 * model refresh at a steady interval, which brings in what changed without a click here.
 */
#include "Quendal/Desk/DeskView.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "InputCore/KeyLabel.h"
#include "Quendal/Seams/AppInfo.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace desk {

using namespace viewkit;

namespace {

// The heading and the content go into one vector because BrandCard is given a single list of
// children. The content is taken by value and moved from, so a caller can pass a braced list or
// hand over its own vector; three rows come out as four children, the heading first.
Element card(std::string title, std::vector<Element> content) {
    std::vector<Element> all;
    all.push_back(SectionLabel(std::move(title)));
    for (auto& e : content) all.push_back(std::move(e));
    return BrandCard(Children(std::move(all)));
}

// The quiet caption style for hints and empty states. It returns a plain Element, so a caller can
// still add a line limit or a size rule where its text may run long.
Element note(std::string text) {
    return Text(std::move(text)).font(Brand::caption).foregroundStyle(Color::secondary());
}

} // namespace

// The sentence under the title is put together from AppInfo's name, so it follows the app when
// that name changes. The picture is hidden from accessibility because the title beside it already
// says what the window is.
Element DeskView::header() const {
    return HStack(
        center, 12,
        {
            Image("laptopcomputer")
                .font(Font::system(18, FontWeight::medium))
                .foregroundStyle(Color::secondary())
                .frame(36, 36)
                .background(RoundedRectangle(8).fill(Color::gray().opacity(0.18)))
                .accessibilityHidden(true),
            VStack(
                leading, 3,
                {
                    Text("Simulated desk").font(Font::system(19, FontWeight::semibold)),
                    note(
                        std::string(
                            "The Mac around the app: its gear, its other apps and its keyboard. This window is not part of ") +
                        seams::AppInfo::name + "."),
                }),
            Spacer(),
            StatusChip("Simulated Mac", StatusChip::warn),
        });
}

// Makes one row for each piece of gear, in the order the state holds them. Status is told by word
// as well as by colour, and the coloured dot is hidden from accessibility since the word stands
// next to it.
Element DeskView::gearCard() const {
    std::vector<Element> rows;
    for (const auto& g : model->state().gear) {
        // The button offers the opposite of the present state: a connected piece reads “Unplug”.
        // The action below captures the same !g.connected, so label and effect are fixed together
        // when the row is built and can't disagree.
        const std::string action = g.connected ? "Unplug" : "Plug in";
        // The test for simulated comes first and wins: a piece that is connected but not simulated
        // reads “Not simulated”, and its button is disabled. The tone below tests in the same
        // order, so keep the two chains alike when a status is added.
        const std::string status = !g.simulated ? "Not simulated" : g.connected ? "Connected" : "Unplugged";
        const Color tone = !g.simulated  ? StatusChip::textColor(StatusChip::warn)
                           : g.connected ? StatusChip::textColor(StatusChip::good)
                                         : StatusChip::textColor(StatusChip::neutral);
        // The press comes long after this loop, so its action holds copies of the gear's id and of
        // the wanted state; g refers into the model's state, which a refresh may have rebuilt by
        // then. The key is made from the gear itself and not from its position, so a row keeps its
        // identity when the list changes order.
        rows.push_back(HStack(center, 10,
                              {
                                  Image(g.symbol)
                                      .foregroundStyle(g.connected ? Color::primary() : Color::tertiary())
                                      .frame(22, std::nullopt)
                                      .accessibilityHidden(true),
                                  VStack(leading, 2,
                                         {
                                             Text(support::shown::name(g.name))
                                                 .font(Brand::subheadline)
                                                 .fontWeight(FontWeight::semibold)
                                                 .lineLimit(1),
                                             HStack(center, 5,
                                                    {
                                                        Circle().fill(tone).frame(6, 6).accessibilityHidden(true),
                                                        Text(status)
                                                            .font(Brand::caption2)
                                                            .fontWeight(FontWeight::medium)
                                                            .foregroundStyle(tone),
                                                        Text("· " + g.detail)
                                                            .font(Brand::caption2)
                                                            .foregroundStyle(Color::secondary())
                                                            .lineLimit(1),
                                                    }),
                                         }),
                                  Spacer(6),
                                  Button(action, [m = &model.get(), gear = g.gear,
                                                  on = !g.connected] { m->setConnected(gear, on); })
                                      .disabled(!g.simulated)
                                      .accessibilityLabel(action + " " + support::shown::name(g.name))
                                      .frame(78, std::nullopt),
                              })
                           .id(Key(static_cast<int>(g.gear))));
    }
    // The person's own headset lives in its own field of the state and not in the gear list, so
    // its row is added after the loop and is there even when the list is empty.
    rows.push_back(ownHeadsetRow());
    return card("Gear", std::move(rows));
}

// A headset named as the person types it, which the app must show as it shows any device.
Element DeskView::ownHeadsetRow() const {
    // The actions keep this plain pointer and own nothing, so the model has to outlive the
    // elements built here. The other cards rely on the same rule.
    DeskModel* m = &model.get();
    const auto& plugged = model->state().ownHeadset;
    // The action runs after this method has returned, so it carries a copy of the view instead of
    // a pointer to it. The name is looked up through that copy at the press, not stored as text
    // when the row is built.
    auto self = *this;
    return VStack(
        leading, 6,
        {
            HStack(center, 8,
                   {
                       TextField("Your own headset’s name", ownHeadsetName.binding()),
                       // The name is read when pressed: a field's text reaches its state as the field is left.
                       Button(plugged ? "Rename" : "Plug in",
                              [m, self] {
                                  // An empty field does nothing, whether the button reads “Plug
                                  // in” or “Rename”. Both labels lead to this one call, so a
                                  // rename is a plug under the new name. A name made of spaces is
                                  // not empty and goes to the model as typed.
                                  if (!(*self.ownHeadsetName).empty()) m->plugOwnHeadset(*self.ownHeadsetName);
                              })
                           .accessibilityLabel(plugged ? "Rename your own headset" : "Plug in your own headset"),
                       plugged ? Element(Button("Unplug", [m] { m->unplugOwnHeadset(); })
                                             .accessibilityLabel("Unplug your own headset"))
                               : Empty(),
                   }),
            note(plugged
                     ? "Your own headset is plugged in as " + support::shown::name(*plugged) + ", the input and output."
                     : "Your own headset: a USB headset named as you type it.")
                .fixedSize(false, true),
        });
}

// Shows which app is in front, lets the person choose another, and shows what was typed into that
// app's window. With no apps there is nothing to choose, so the card holds a note alone and the
// picker below can count on at least one app.
Element DeskView::appsCard() const {
    const auto& s = model->state();
    if (s.apps.empty()) return card("Front app", {note("No app runs on the simulated Mac.")});
    std::vector<Option<int>> options;
    bool frontListed = false;
    for (const auto& a : s.apps) {
        options.push_back({a.pid, a.name});
        // frontPID is optional, and an empty one equals no pid, so the flag stays false both when
        // nothing is in front and when the front app is missing from the list.
        frontListed = frontListed || s.frontPID == a.pid;
    }
    // The picker needs an option for what it shows, so a front app outside the list gets an entry
    // of its own with the value 0. With apps 10 and 20 and pid 50 in front under the name
    // “Helper”, the options are 0 “Helper”, 10 and 20; without a name the first one reads “None”.
    if (!frontListed) options.insert(options.begin(), {0, s.frontName.empty() ? std::string("None") : s.frontName});
    DeskModel* m = &model.get();
    // The getter answers 0 when the front app was not listed at the time of building, which
    // matches the extra option put in above. Otherwise it reads the state anew, so the picker
    // follows a change of front app made elsewhere.
    Binding<int> front([m, frontListed] { return frontListed ? m->state().frontPID.value_or(0) : 0; },
                       [m](int pid) {
                           // The entry with value 0 stands for no process that could be activated,
                           // so choosing it is ignored. For a real pid, bringToFront also orders
                           // that app's windows forward and refreshes the state, and the drawing
                           // of the screens follows from the same call.
                           if (pid > 0) m->bringToFront(pid);
                       });
    std::vector<Element> rows{
        HStack(center, 10,
               {Text("In front").font(Brand::subheadline),
                Picker<int>("In front", front, std::move(options)).labelsHidden().fixedSize(), Spacer()}),
    };
    // What the keys typed into the front app's window made of its text.
    if (s.showsTyping && !s.frontName.empty())
        rows.push_back(s.frontText.empty() ? note("Nothing typed into " + s.frontName + "’s window yet.")
                                           : Text(s.frontText)
                                                 .font(Font::system(12, FontWeight::regular, FontDesign::monospaced))
                                                 .lineLimit(3)
                                                 .accessibilityLabel(s.frontName + "’s text"));
    rows.push_back(note(
        "Rules for one app, and the app the clipboard names as a copy's source, follow the app in front. Keys that reach it type into its window."));
    // The line is left out until a press has been recorded. It holds the app's name and the whole
    // path of menu titles, which can grow long, hence the limit of two lines.
    if (s.lastMenuPress) rows.push_back(note("Last menu item an app pressed: " + *s.lastMenuPress).lineLimit(2));
    return card("Front app", std::move(rows));
}

namespace {

namespace ax = platform::accessibility;

// The smallest rectangle that holds all the screens, in the window server's coordinates. Screens
// at x 0 to 1440, y 0 to 900 and at x -1920 to 0, y 0 to 1080 give x -1920, y 0, width 3360,
// height 1080. An empty list gives a default rectangle, and screensScale guards its division
// against a width of zero.
ax::Rect screensBounds(const std::vector<ScreenRow>& screens) {
    if (screens.empty()) return {};
    // The search starts from the first frame and not from zero. Starting from zero would stretch
    // the result to the origin when the screens lie wholly to one side of it, and leave a blank
    // strip in the drawing.
    double minX = screens[0].frame.minX(), minY = screens[0].frame.minY(), maxX = screens[0].frame.maxX(),
           maxY = screens[0].frame.maxY();
    for (const auto& sc : screens) {
        minX = std::min(minX, sc.frame.minX());
        minY = std::min(minY, sc.frame.minY());
        maxX = std::max(maxX, sc.frame.maxX());
        maxY = std::max(maxY, sc.frame.maxY());
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

// Each app's windows in a colour of their own.
Color appTint(std::size_t index) {
    static const Color tints[] = {Color::blue(),   Color::orange(), Color::green(),
                                  Color::purple(), Color::pink(),   Color::yellow()};
    // The index wraps around, so a list longer than the palette stays in range: index 5 is yellow
    // and index 6 is blue again, the same as index 0.
    return tints[index % std::size(tints)];
}

// Children placed at rectangles of their own inside a drawing of a fixed size; later children
// stand over earlier ones.
class PlacedRects final : public Layout {
  public:
    // The rectangle at position i belongs to the child at position i, measured from the drawing's
    // own top left corner. Nothing here checks the pairing, so the caller has to fill both lists
    // in the same order.
    PlacedRects(Size size, std::vector<Rect> rects) : size_(size), rects_(std::move(rects)) {}
    // The proposed size is ignored on purpose: the rectangles were worked out for exactly this
    // size, and a stretched or squeezed drawing would no longer match them.
    Size sizeThatFits(ProposedSize, const LayoutSubviews&) const override { return size_; }
    void placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const override {
        // Stops at the shorter of the two lists, so a child without a rectangle is left unplaced
        // here and a spare rectangle is passed over. The corner of bounds is added because the
        // parent may put the drawing anywhere: with bounds at 20, 100, a rectangle at 240, 10 goes
        // to 260, 110.
        for (std::size_t i = 0; i < subviews.size() && i < rects_.size(); ++i)
            subviews[i].place({bounds.minX() + rects_[i].minX(), bounds.minY() + rects_[i].minY()},
                              ProposedSize{rects_[i].width(), rects_[i].height()});
    }
    std::string describe() const override { return "PlacedRects(" + std::to_string(rects_.size()) + ")"; }

  private:
    Size size_;
    std::vector<Rect> rects_;
};

// Carries the four numbers over from the window server's type to ViewKit's and neither scales nor
// flips them. A frame has to go through drawnFrame first to land inside the drawing.
Rect viewRect(const ax::Rect& r) { return {{r.x, r.y}, {r.width, r.height}}; }

// Writes a frame for people, in the desk's own coordinates: x 0, y 25, width 1440.4 and height
// 874.6 become “0, 25 · 1440 × 875”. Each number is rounded alone, with halves going away from
// zero, so the shown x and width may add up to one more or less than the rounded right edge.
std::string frameText(const ax::Rect& r) {
    auto n = [](double v) { return std::to_string(static_cast<long long>(std::lround(v))); };
    return n(r.x) + ", " + n(r.y) + " · " + n(r.width) + " × " + n(r.height);
}

} // namespace

// Drawing points for one point of the simulated desk, chosen so that the screens together fill the
// drawing's width: 600 points for screens that span 3000 give 0.2. The height has no say, so
// screens stacked above each other make the card taller. Without any width the answer is 0, which
// avoids a division by zero and shrinks the frames to nothing.
double DeskView::screensScale(const std::vector<ScreenRow>& screens) {
    const auto bounds = screensBounds(screens);
    return bounds.width > 0 ? screensWidth / bounds.width : 0;
}

// Moves a frame from the desk into the drawing: first the corner of the screens' bounds is taken
// off, then everything is scaled. With bounds starting at x -1920, y 0 and a scale of 0.2, a
// window at -1820, 100 sized 500 by 300 is drawn at 20, 20 sized 100 by 60. Scaling before the
// shift would misplace it whenever the bounds don't start at zero. The result isn't clamped, so a
// window off the screens also lands off the drawing.
platform::accessibility::Rect DeskView::drawnFrame(const std::vector<ScreenRow>& screens,
                                                   const platform::accessibility::Rect& frame) {
    const auto bounds = screensBounds(screens);
    const double k = screensScale(screens);
    return {(frame.x - bounds.x) * k, (frame.y - bounds.y) * k, frame.width * k, frame.height * k};
}

// Draws the screens and then the windows into one stack, where later children cover earlier ones.
// The model lists windows back to front, so adding them in that order puts the front one on top.
// The lists layers and places grow in step, one entry each per screen or window. Without screens
// the card is left out.
Element DeskView::screensCard() const {
    const auto& s = model->state();
    if (s.screens.empty()) return Empty();
    DeskModel* m = &model.get();
    const double k = screensScale(s.screens);
    // Rounded up so that the clipping below doesn't cut a fraction of a point off the lowest
    // screen: a height of 1117 at a scale of 0.2 is 223.4 and becomes 224.
    const double height = std::ceil(screensBounds(s.screens).height * k);
    std::vector<Element> layers;
    std::vector<Rect> places;
    for (const auto& sc : s.screens) {
        const auto at = drawnFrame(s.screens, sc.frame);
        // The strip is as high as the gap between the top of the screen and the top of its visible
        // frame, to scale: 25 points at 0.2 give 5. It is held to at least 2 points, so it can
        // still be seen at a small scale, and a screen without a gap gets the thin strip too.
        const double menuBar = std::max(2.0, (sc.visibleFrame.minY() - sc.frame.minY()) * k);
        // The picture of a screen is mere background and is hidden from accessibility. Its key
        // starts with “screen:” because screens and windows are children of the same layout, and a
        // bare number could clash with the key of another child.
        layers.push_back(
            ZStack(bottomLeading,
                   {
                       RoundedRectangle(4).fill(Color::dynamic(0xA9BDD6, 0x233042)),
                       VStack(leading, 0,
                              {Rectangle().fill(Color::dynamic(0xF4F6FA, 0x3A4556)).frame(std::nullopt, menuBar),
                               Spacer()}),
                       Text(sc.name)
                           .font(Font::system(10, FontWeight::medium))
                           .foregroundStyle(Color::secondary())
                           .lineLimit(1)
                           .padding(5),
                   })
                .frame(at.width, at.height)
                .accessibilityHidden(true)
                .id(Key("screen:" + std::to_string(sc.displayID))));
        // Has to stay paired with the push to layers just above: one without the other would shift
        // each later screen and window to a neighbour's place.
        places.push_back(viewRect(at));
    }
    std::map<int, std::size_t> tintOf;
    // The size is read before the entry goes in, so the apps are numbered from zero in list order:
    // pids 310, 42 and 77 get 0, 1 and 2. A pid that comes twice keeps its first number. The
    // colour thus hangs on the app's position in the list, and can change when an app before it
    // quits.
    for (const auto& a : s.apps) tintOf.emplace(a.pid, tintOf.size());
    const WindowRow* front = nullptr;
    for (const auto& w : s.windows) {
        // Points into the state's own list and is used again for the line under the drawing, so
        // the state must not be refreshed before this method returns. It stays null when no window
        // has the focus, and the card then says so.
        if (w.front) front = &w;
        const auto at = drawnFrame(s.screens, w.frame);
        // A window whose process isn't in the app list takes the tint after the last numbered one,
        // so such windows share a colour: with two apps listed, that is index 2. The contains
        // check has to come first, because the brackets would add a missing pid with the value 0
        // and change the size that the next lookup relies on.
        const Color tint = appTint(tintOf.contains(w.pid) ? tintOf[w.pid] : tintOf.size());
        // The title bar is a fifth of the drawn height, kept between 4 and 12 points: a window
        // drawn 10 high gets 4, one of 40 gets 8 and one of 200 gets 12. Small windows keep a
        // visible strip of their app's colour, and large ones keep room for the text.
        const double bar = std::min(12.0, std::max(4.0, at.height * 0.2));
        Element face =
            ZStack(topLeading,
                   {
                       RoundedRectangle(3).fill(Color::dynamic(0xFFFFFF, 0x2C2C2E)),
                       VStack(leading, 0,
                              {
                                  Rectangle().fill(tint.opacity(w.front ? 0.75 : 0.4)).frame(std::nullopt, bar),
                                  Text(w.app)
                                      .font(Font::system(9, FontWeight::semibold))
                                      .lineLimit(1)
                                      .padding(EdgeInsets{3, 4, 0, 4}),
                                  Text(w.title)
                                      .font(Font::system(9))
                                      .foregroundStyle(Color::secondary())
                                      .lineLimit(1)
                                      .padding(EdgeInsets{1, 4, 0, 4}),
                                  Spacer(),
                              }),
                   })
                .frame(at.width, at.height)
                .overlay(RoundedRectangle(3).strokeBorder(w.front ? Color::accent() : Color::gray().opacity(0.6),
                                                          w.front ? 2 : 1));
        // Window numbers are looked up together with their owner, so both the action and the key
        // carry the pid and the number. They are copied, since w refers into the state. A window
        // that has closed since the last refresh makes bringWindowToFront return false without
        // touching the desk; otherwise that call refreshes the state itself, and the new order
        // shows in the drawing.
        layers.push_back(
            Button(std::move(face), [m, pid = w.pid, number = w.number] { m->bringWindowToFront(pid, number); })
                .buttonStyle(BuiltinButtonStyle::plain)
                .accessibilityLabel(w.app + " — " + w.title)
                .help(w.app + " — " + w.title + " · " + frameText(w.frame))
                .id(Key("window:" + std::to_string(w.pid) + ":" + std::to_string(w.number))));
        places.push_back(viewRect(at));
    }
    // The drawing has a fixed size and is clipped, so a window that hangs over the outer edge of
    // the screens is cut there and doesn't cover the text around it. The line below the drawing
    // gives the front window's real frame from the window server, not the scaled one.
    return card(
        "Screens",
        {
            note(
                "The simulated Mac's screens to scale, with the apps' windows where the window server has them. Click a window to bring it to the front."),
            CustomLayout(std::make_shared<PlacedRects>(Size{screensWidth, height}, std::move(places)),
                         Children(std::move(layers)))
                .frame(screensWidth, height, Alignment::topLeading())
                .clipped(),
            front ? HStack(firstTextBaseline, 6,
                           {
                               Circle().fill(Color::accent()).frame(7, 7).accessibilityHidden(true),
                               Text("In front: " + front->app + " — " + front->title)
                                   .font(Brand::caption)
                                   .fontWeight(FontWeight::semibold)
                                   .lineLimit(1),
                               Text(frameText(front->frame))
                                   .font(Brand::caption)
                                   .monospacedDigit()
                                   .foregroundStyle(Color::secondary())
                                   .lineLimit(1),
                               Spacer(),
                           })
                  : note("No window is in front."),
        });
}

// Lists the devices that have buttons, with a button to click for each control. An unplugged
// device stays in the list with its buttons disabled, so the card doesn't jump about as gear comes
// and goes; without any device the card is left out.
Element DeskView::buttonsCard() const {
    const auto& s = model->state();
    if (s.buttonDevices.empty()) return Empty();
    DeskModel* m = &model.get();
    std::vector<Element> rows;
    for (const auto& d : s.buttonDevices) {
        std::vector<Element> buttons;
        std::string taken;
        for (const auto& c : d.controls) {
            // Collects the names of the diverted controls into one phrase. The comma goes before
            // each name but the first, so “Back” and “Forward” give “Back, Forward”, and an empty
            // string afterwards means that no control is diverted.
            if (c.diverted) taken += (taken.empty() ? "" : ", ") + c.name;
            // The action needs the device as well as the control, because two devices may have a
            // control with the same cid. The key uses the cid alone, which is enough as long as it
            // is unique within this device's own row of buttons.
            buttons.push_back(Button(c.name, [m, gear = d.gear, cid = c.cid] { m->pressControl(gear, cid); })
                                  .controlSize(ControlSize::small)
                                  .disabled(!d.connected)
                                  .accessibilityLabel("Press " + c.name + " on " + support::shown::name(d.name))
                                  .id(Key(static_cast<int>(c.cid))));
        }
        // The note under the buttons picks the most pressing fact first: an unplugged device asks
        // to be plugged in even if some of its controls are still marked as diverted, and the list
        // of diverted names appears only for a connected one.
        rows.push_back(
            VStack(leading, 6,
                   {
                       HStack(center, 8,
                              {
                                  Text(d.name).font(Brand::subheadline).fontWeight(FontWeight::semibold).lineLimit(1),
                                  d.connected ? Empty() : StatusChip("Unplugged", StatusChip::neutral),
                                  Spacer(),
                              }),
                       Flow(6, Children(std::move(buttons))),
                       note(!d.connected    ? std::string("Plug it in under “Gear” to press its buttons.")
                            : taken.empty() ? std::string("No app took over a button: each acts as the device's own.")
                                            : "Taken over by an app (diverted): " + taken + "."),
                   })
                .id(Key(static_cast<int>(d.gear))));
    }
    // The standing hint gives way to the model's note once there is one, in the same place, so the
    // outcome of a press appears where the person was just told to click.
    rows.push_back(
        note(
            s.buttonNote.empty()
                ? std::string(
                      "Click a button to press it. One an app took over reports to that app over HID++; the others act as the mouse's buttons or the keyboard's keys, and show in “Delivered to apps”.")
                : s.buttonNote)
            .lineLimit(3));
    return card("Mouse and Logitech buttons", std::move(rows));
}

// The answer is optional in the state: an empty value means there is nothing to set, and the card
// is left out, whereas false is a real answer and shows as “Don’t Allow”.
Element DeskView::promptsCard() const {
    const auto& s = model->state();
    if (!s.promptsAllow) return Empty();
    DeskModel* m = &model.get();
    // The getter runs later than the check above, and the state may have lost its answer by then,
    // so it falls back to false instead of reading an empty optional.
    Binding<bool> allow([m] { return m->state().promptsAllow.value_or(false); },
                        [m](bool on) { m->setPromptsAllow(on); });
    return card(
        "Privacy prompts",
        {
            HStack(center, 10,
                   {Text("When an app asks").font(Brand::subheadline),
                    Picker<bool>("When an app asks", allow, {{true, "Allow"}, {false, "Don’t Allow"}})
                        .labelsHidden()
                        .fixedSize(),
                    Spacer()}),
            note(
                "How you answer the system’s question when the app asks for a permission. System Settings’ switches still change it afterwards."),
        });
}

// Puts text or an image on the simulated pasteboard in the name of a chosen app, optionally marked
// as concealed, and shows what the pasteboard holds now. The choice, the text and the mark are the
// view's own state; the model hears of them when a copy button is pressed.
Element DeskView::copyCard() const {
    const auto& s = model->state();
    DeskModel* m = &model.get();
    // The stored choice goes through the model before it is used, and the result may differ from
    // what was chosen. An empty result means there is no app to copy as, and it disables both copy
    // buttons.
    const std::string target = m->copyTarget(*copyAs);
    std::vector<Option<std::string>> options;
    // The option's value is the bundle ID, by which the copy names its app, so an app without one
    // can't be offered. The list can therefore come out empty while apps are running, and the card
    // then shows its note in place of the picker.
    for (const auto& a : s.apps)
        if (!a.bundleID.empty()) options.push_back({a.bundleID, a.name});
    // Builds one line from the parts that are known, for instance “Pasteboard change 12 · written
    // by Notes · ” followed by the types. The writer and the types are each left out, with their
    // separator, when the state has none.
    std::string shown = "Pasteboard change " + std::to_string(s.changeCount);
    if (s.writer) shown += " · written by " + *s.writer;
    if (!s.pasteboardTypes.empty()) {
        shown += " · ";
        // Names at most the first three types and drops the rest without a sign, as some copies
        // carry a long list. The comma is put before each type after the first.
        for (std::size_t i = 0; i < s.pasteboardTypes.size() && i < 3; ++i)
            shown += (i ? ", " : "") + s.pasteboardTypes[i];
    }
    auto self = *this;
    // The getter resolves the choice in the same way as the target above, so the picker shows the
    // app that the buttons will really copy as, not a stored choice that no longer applies.
    // Setting it changes the view's state and leaves the model alone.
    Binding<std::string> as([m, self] { return m->copyTarget(*self.copyAs); },
                            [self](std::string v) { self.copyAs.set(std::move(v)); });
    // The two copy actions differ in when they read things: the target is the one found when the
    // card was built, while the text and the concealed mark are read through the copied view at
    // the press.
    return card(
        "Copy as another app",
        {
            options.empty()
                ? note("No app runs to copy as.")
                : HStack(center, 10,
                         {Text("Copy as").font(Brand::subheadline),
                          Picker<std::string>("Copy as", as, std::move(options)).labelsHidden().fixedSize(), Spacer()}),
            TextField("Text to copy", copyText.binding()),
            Toggle("Mark the copy as concealed, as password managers do", concealed.binding())
                .toggleStyle(ToggleStyle::checkbox),
            HStack(center, 8,
                   {
                       Button("Copy Text", [m, target, self] { m->copyText(target, *self.copyText, *self.concealed); })
                           .disabled(target.empty()),
                       Button("Copy Image", [m, target, self] { m->copyImage(target, *self.concealed); })
                           .disabled(target.empty()),
                       Spacer(),
                   }),
            note(shown).lineLimit(2),
        });
}

// Draws the keyboard row by row from the model's fixed layout, with held keys lit up, and below it
// the events that reached the apps. The same keys serve the built-in keyboard and the USB one;
// which of them types is a setting in the model, and the card's title follows it.
Element DeskView::keyboardCard() const {
    const auto& s = model->state();
    DeskModel* m = &model.get();
    std::vector<Element> rows;
    for (const auto& row : DeskModel::keyboardRows()) {
        std::vector<Element> keys;
        for (const auto& k : row) {
            const bool down = s.heldKeys.contains(k.code);
            // A wide key also covers the gaps it replaces, so that rows with different keys end
            // flush. With a keyWidth of 30, a key of width 2 is 60 + 4 = 64, just as wide as two
            // single keys and the gap between them; width 1.5 gives 45 + 2 = 47. The 4 here is the
            // spacing of the row's HStack below, and the two have to change together.
            const double w = keyWidth * k.width + 4 * (k.width - 1);
            // What is drawn on the key is its short label, but accessibility gets the name from
            // KeyLabel, since a bare symbol may not read well aloud. The colour comes from the
            // held keys in the state, so a key that stays down looks pressed until the model lets
            // it go.
            keys.push_back(
                Button(Text(k.label)
                           .font(Font::system(12, FontWeight::medium))
                           .foregroundStyle(down ? Color::white() : Color::primary())
                           .frame(w, 26)
                           .background(RoundedRectangle(5).fill(down ? Color::accent() : Color::gray().opacity(0.16)))
                           .overlay(RoundedRectangle(5).strokeBorder(Color::gray().opacity(0.35), 1)),
                       [m, code = k.code] { m->press(code); })
                    .buttonStyle(BuiltinButtonStyle::plain)
                    .accessibilityLabel(inputcore::KeyLabel::name(k.code))
                    .id(Key(static_cast<int>(k.code))));
        }
        rows.push_back(HStack(center, 4, Children(std::move(keys))));
    }
    std::vector<Element> delivered;
    if (s.delivered.empty()) delivered.push_back(note("Nothing delivered yet: click a key."));
    // Shows the lines in the order the state holds them. The heading further down counts with
    // deliveredCount and not with the length of this list, and “Clear” is enabled by that count
    // too.
    for (std::size_t i = 0; i < s.delivered.size(); ++i)
        delivered.push_back(
            Text(s.delivered[i]).font(Font::system(12, FontWeight::regular, FontDesign::monospaced)).lineLimit(1));
    // Three cases because of the wording: none, “1 key.” and “2 keys.”
    const std::string mapping = s.keyReplacements == 0
                                    ? "The system key mapping (hidutil) replaces no key."
                                    : "The system key mapping (hidutil) replaces " + std::to_string(s.keyReplacements) +
                                          (s.keyReplacements == 1 ? " key." : " keys.");
    // Whether other keys are held too is asked of the model by a method of its own and not read
    // from the state, so the toggle needs no copy of it here.
    Binding<bool> holding([m] { return m->holding(); }, [m](bool on) { m->setHolding(on); });
    // The keys type on the built-in keyboard, or on the plain USB keyboard while it is plugged in.
    std::string usbName;
    bool usbPlugged = false;
    // Looks for the simulated USB keyboard in the gear list. The name stays empty when there is
    // none, and that emptiness is what leaves out the “Type on” row below; a keyboard that exists
    // but is unplugged keeps the row, with the picker disabled.
    for (const auto& g : s.gear)
        if (g.gear == Gear::usbKeyboard && g.simulated) {
            usbName = g.name;
            usbPlugged = g.connected;
        }
    // The picker works with numbers and the model with a yes or no: 0 is the built-in keyboard and
    // 1 the USB one. The option values in the row below have to match this pair.
    Binding<int> typingOn([m] { return m->state().typingOnUSBKeyboard ? 1 : 0; },
                          [m](int v) { m->setTypingOnUSBKeyboard(v == 1); });
    std::vector<Element> top;
    if (!usbName.empty()) {
        top.push_back(HStack(center, 10,
                             {
                                 Text("Type on").font(Brand::subheadline),
                                 Picker<int>("Type on", typingOn, {{0, "Built-in keyboard"}, {1, usbName}})
                                     .pickerStyle(PickerStyle::segmented)
                                     .labelsHidden()
                                     .fixedSize()
                                     .disabled(!usbPlugged),
                                 Spacer(),
                             }));
    }
    // The longer hint appears while typing goes to the USB keyboard, because unplugging it is a
    // special case: its held keys are dropped with no key-up, which is how a key can seem stuck to
    // an app.
    top.push_back(note(
        s.typingOnUSBKeyboard
            ? "Click a key to type it. Modifier keys stay down until clicked again. Unplugging this keyboard in “Gear” drops the keys held down on it without a key-up, as pulling its cable does."
            : "Click a key to type it. Modifier keys stay down until clicked again."));
    // “Release All Keys” is enabled only while some key is held. It matters because modifier keys
    // stay down after a click, and the toggle beside it can make other keys do so as well.
    return card(s.typingOnUSBKeyboard ? usbName : std::string("Built-in keyboard"),
                {
                    VStack(leading, 8, Children(std::move(top))),
                    VStack(leading, 4, Children(std::move(rows))),
                    HStack(center, 10,
                           {
                               Toggle("Hold other keys down too", holding).toggleStyle(ToggleStyle::checkbox),
                               Spacer(),
                               Button("Release All Keys", [m] { m->releaseAll(); }).disabled(s.heldKeys.empty()),
                           }),
                    note(mapping),
                    Divider(),
                    HStack(center, 10,
                           {
                               Text("Delivered to apps").font(Brand::subheadline).fontWeight(FontWeight::semibold),
                               Text(std::to_string(s.deliveredCount) + (s.deliveredCount == 1 ? " event" : " events"))
                                   .font(Brand::caption)
                                   .foregroundStyle(Color::secondary())
                                   .monospacedDigit(),
                               Spacer(),
                               Button("Clear", [m] { m->clearDelivered(); }).disabled(s.deliveredCount == 0),
                           }),
                    VStack(leading, 2, Children(std::move(delivered))),
                });
}

// Shows what each monitor holds for its values, in two columns, with buttons that step them as the
// monitor's own would. The state has already worked out the text to show and the next lower and
// higher value, so this card does no arithmetic on the values.
Element DeskView::monitorsCard() const {
    const auto& s = model->state();
    if (s.monitors.empty()) return card("Monitors", {note("No monitor that speaks DDC/CI is connected.")});
    DeskModel* m = &model.get();
    std::vector<Element> blocks;
    for (const auto& mon : s.monitors) {
        std::vector<Element> columns[2];
        // Rounded up, so the left column takes the odd one: seven values split into four and
        // three, and a single value goes to the left. The columns are read downwards, the first
        // half on the left.
        const std::size_t half = (mon.values.size() + 1) / 2;
        for (std::size_t i = 0; i < mon.values.size(); ++i) {
            const auto& v = mon.values[i];
            // The monitor's own down and up buttons for this value.
            auto press = [&](std::string symbol, std::string verb, int direction, bool enabled) {
                // This helper captures by reference and is called only within the same pass of the
                // loop, while mon and v are alive. The button's action outlives that pass, so it
                // copies the display ID, the code and the direction.
                return Button(Image(std::move(symbol)).font(Brand::caption2),
                              [m, id = mon.displayID, code = v.code, direction] {
                                  // The direction is -1 for the button marked minus and +1 for
                                  // plus. The model finds the value to step to; the view merely
                                  // disables the button when the state has no lower or no higher
                                  // value, as at the end of a range. A read-only value gets a lock
                                  // and no buttons.
                                  m->stepMonitorValue(id, code, direction);
                              })
                    .buttonStyle(BuiltinButtonStyle::borderless)
                    .disabled(!enabled)
                    .help(verb + " on the monitor's own menu")
                    .accessibilityLabel(verb + " " + v.name + " on " + support::shown::name(mon.name));
            };
            // The value's own − and + (or its lock) stand right after it, the room left over
            // between them and the next column's names.
            columns[i < half ? 0 : 1].push_back(
                HStack(firstTextBaseline, 6,
                       {
                           Text(v.name)
                               .font(Brand::caption)
                               .foregroundStyle(Color::secondary())
                               .lineLimit(1)
                               .frame(FrameSpec{.width = 136, .alignment = leading}),
                           Text(v.shown).font(Brand::caption).monospacedDigit().lineLimit(1),
                           v.readOnly ? Element(Image("lock")
                                                    .font(Brand::caption2)
                                                    .foregroundStyle(Color::tertiary())
                                                    .help("Read-only")
                                                    .accessibilityLabel("read-only"))
                                      : Element(HStack(center, 2,
                                                       {press("minus", "Step down", -1, v.lower.has_value()),
                                                        press("plus", "Step up", +1, v.higher.has_value())})),
                           Spacer(),
                       })
                    .id(Key(static_cast<int>(v.code))));
        }
        // The block is keyed by display ID, because two monitors of the same model can have the
        // same name. For the same reason the ID is written next to the name.
        blocks.push_back(VStack(leading, 6,
                                {
                                    HStack(center, 8,
                                           {
                                               Text(mon.name).font(Brand::subheadline).fontWeight(FontWeight::semibold),
                                               Text("display " + std::to_string(mon.displayID))
                                                   .font(Brand::caption2)
                                                   .foregroundStyle(Color::tertiary()),
                                               Spacer(),
                                               mon.answering ? StatusChip("Answers DDC/CI", StatusChip::good)
                                                             : StatusChip("Not answering", StatusChip::bad),
                                           }),
                                    HStack(top, 28,
                                           {VStack(leading, 3, Children(std::move(columns[0]))).maxWidth(),
                                            VStack(leading, 3, Children(std::move(columns[1]))).maxWidth()}),
                                })
                             .id(Key(static_cast<int>(mon.displayID))));
    }
    // Goes in at the front after the loop, so the explanation stands above the monitors. It is
    // added only when there is at least one, as the empty case has returned with its own note.
    blocks.insert(
        blocks.begin(),
        note(
            "What each monitor holds now, as its on-screen menu would show it. − and + step a value as the monitor's own buttons do; the app sees the change when it next reads the monitor. Values marked with a lock are read-only.")
            .lineLimit(3));
    return card("Monitors", std::move(blocks));
}

// Plays the parts of the system around an app's update: announcing one, handing the app a
// document, and replacing its build. Each announcement or replacement leaves a note in the state,
// which then takes the place of the standing hint under its buttons.
Element DeskView::updatesCard() const {
    const auto& s = model->state();
    DeskModel* m = &model.get();
    std::vector<Element> rows;
    // The flag passed to the model tells the two kinds apart: false for an update that installs
    // now, true for one that waits until the app quits. Both buttons depend on the same condition,
    // so they are enabled and disabled together.
    rows.push_back(HStack(center, 8,
                          {
                              Button("Install now", [m] { m->announceUpdate(false); })
                                  .disabled(!s.updatesOffered)
                                  .accessibilityLabel("Announce an update that installs now"),
                              Button("Install on quit", [m] { m->announceUpdate(true); })
                                  .disabled(!s.updatesOffered)
                                  .accessibilityLabel("Announce an update that installs on quit"),
                              Spacer(),
                          }));
    // A file handed to the app as the system hands a document over (a backup file opens its review).
    viewkit::Presenter* panels = &presenter.get();
    rows.push_back(HStack(center, 8,
                          {
                              Button(std::string("Open in ") + seams::AppInfo::name + "…",
                                     [m, panels] {
                                         // The request is built at the click and not with the
                                         // card, so the panel starts in the folder that
                                         // documentsStart gives at that moment.
                                         viewkit::OpenPanelRequest request;
                                         request.allowsMultipleSelection = false;
                                         request.directory = m->documentsStart();
                                         // The panel answers through a callback, which may come
                                         // after the click has been dealt with, so the callback
                                         // captures the model pointer by value and nothing from
                                         // this scope by reference.
                                         panels->runOpenPanel(std::move(request),
                                                              [m](std::optional<std::vector<std::string>> chosen) {
                                                                  // Without an answer, or with an empty list, nothing
                                                                  // is opened. The request allows a single file, so
                                                                  // the first path is the whole choice; the check for
                                                                  // an empty list has to come before front().
                                                                  if (chosen && !chosen->empty())
                                                                      m->openDocument(chosen->front());
                                                              });
                                     })
                                  .disabled(!m->opensDocuments()),
                              Spacer(),
                          }));
    rows.push_back(note(s.updateNote.empty()
                            ? std::string("The update framework announces an update of ") + seams::AppInfo::name +
                                  ", as its feed would; nothing is downloaded or installed."
                            : s.updateNote));
    // The button is tied to its own condition, newerBuildOffered, and not to the one for announced
    // updates, so one way of updating can be on offer while the other isn't.
    rows.push_back(HStack(center, 8,
                          {
                              Button("Put a newer build in place", [m] { m->placeNewerBuild(); })
                                  .disabled(!s.newerBuildOffered)
                                  .accessibilityLabel("Put a newer build in place and reopen the app"),
                              Spacer(),
                          }));
    rows.push_back(
        note(s.buildNote.empty()
                 ? std::string("The app reopens from the next build of its bundle and checks its features again.")
                 : s.buildNote));
    return card("App update", std::move(rows));
}

// Shows the simulated TV as a person in front of it would see it, with its address, its debugging
// switch and its question about a new computer, and adds pickers for faults. Without a TV in the
// network a note takes the place of it all.
Element DeskView::tvCard() const {
    using platform::network::SimulatedTV;
    const auto& s = model->state();
    if (!s.tv) return card("Simulated TV", {note("No TV is in the network.")});
    // Good for building the rows, but the bindings below don't capture it: a refresh can replace
    // the TV or take it away, so their getters ask the model again and check that there still is
    // one.
    const SimulatedTV::State& tv = *s.tv;
    DeskModel* m = &model.get();
    std::vector<Element> rows;
    rows.push_back(
        HStack(center, 10,
               {
                   Image("tv")
                       .foregroundStyle(tv.debugging ? Color::primary() : Color::tertiary())
                       .frame(22, std::nullopt)
                       .accessibilityHidden(true),
                   VStack(leading, 2,
                          {
                              Text(tv.name).font(Brand::subheadline).fontWeight(FontWeight::semibold).lineLimit(1),
                              // What a person types to reach it, and where the simulated LAN really delivers that.
                              Text(support::shown::name(tv.hostName) + " · " + tv.lanAddress)
                                  .font(Brand::caption2)
                                  .monospacedDigit()
                                  .foregroundStyle(Color::secondary())
                                  .lineLimit(1),
                              Text(tv.address + ":5555")
                                  .font(Brand::caption2)
                                  .monospacedDigit()
                                  .foregroundStyle(Color::tertiary())
                                  .lineLimit(1),
                          }),
                   Spacer(),
                   tv.debugging ? StatusChip("Debugging on", StatusChip::good)
                                : StatusChip("Debugging off", StatusChip::neutral),
               }));
    Binding<bool> debugging([m] { return m->state().tv && m->state().tv->debugging; },
                            [m](bool on) { m->setTVDebugging(on); });
    rows.push_back(Toggle("Network debugging", debugging));
    // The question is an optional text that holds the fingerprint itself, so its presence decides
    // whether the block appears and its value is what the note prints. The three answers go
    // through the same method of the model, and the block is gone once the state no longer holds a
    // question.
    if (tv.question) {
        rows.push_back(
            VStack(leading, 6,
                   {
                       Text("Allow debugging?").font(Brand::subheadline).fontWeight(FontWeight::semibold),
                       note("The computer’s key fingerprint is " + *tv.question + "."),
                       HStack(center, 8,
                              {
                                  Button("Allow", [m] { m->answerTV(SimulatedTV::Answer::allow); })
                                      .accessibilityLabel("Allow debugging once"),
                                  Button("Always allow", [m] { m->answerTV(SimulatedTV::Answer::alwaysAllow); })
                                      .accessibilityLabel("Always allow debugging from this computer"),
                                  Button("Don’t allow", [m] { m->answerTV(SimulatedTV::Answer::dontAllow); })
                                      .accessibilityLabel("Don’t allow debugging"),
                                  Spacer(),
                              }),
                   }));
    }
    rows.push_back(note(tv.installedVersion ? "Companion app " + *tv.installedVersion + " installed."
                                            : std::string("The companion app is not installed.")));
    // Falls back to no fault when the TV has gone since the card was built, so the picker still
    // has a valid option to show.
    Binding<SimulatedTV::Fault> fault([m] { return m->state().tv ? m->state().tv->fault : SimulatedTV::Fault::none; },
                                      [m](SimulatedTV::Fault f) { m->setTVFault(f); });
    rows.push_back(Picker<SimulatedTV::Fault>("Fault", fault,
                                              {
                                                  {SimulatedTV::Fault::none, "Answers"},
                                                  {SimulatedTV::Fault::silent, "Silent"},
                                                  {SimulatedTV::Fault::offline, "Offline"},
                                                  {SimulatedTV::Fault::refuseInstall, "Refuses installs"},
                                              }));
    // The second picker depends on a part of the state of its own and not on the TV: an empty
    // value leaves the row out, while the value none shows it at “As made”. The fault is set in
    // the model; the view doesn't touch the download.
    if (m->state().vendorFault) {
        using VendorFault = simweb::vendor::VendorService::Fault;
        Binding<VendorFault> vendorFault([m] { return m->state().vendorFault.value_or(VendorFault::none); },
                                         [m](VendorFault f) { m->setVendorFault(f); });
        rows.push_back(Picker<VendorFault>("Tools download", vendorFault,
                                           {
                                               {VendorFault::none, "As made"},
                                               {VendorFault::tamperedArchive, "Tampered archive"},
                                               {VendorFault::unsignedTool, "Unsigned adb"},
                                               {VendorFault::zipSlip, "Entry leading out"},
                                               {VendorFault::wrongDigest, "Wrong digest"},
                                               {VendorFault::wrongSize, "Wrong size"},
                                           }));
    }
    return card("Simulated TV", std::move(rows));
}

// Lets the person act for the others at the sharing venue: the cooks whose setups this Mac took,
// and the people who judge what it shared. The rows come from the venue's part of the state, and
// the buttons send an item's id or a cook's handle back to the model, which makes the change.
Element DeskView::webCard() const {
    using simweb::venue::VenueService;
    const auto& s = model->state();
    if (!s.venue)
        return card("Simulated web", {note("The simulated web is not running: the app has no venue to reach.")});
    const VenueDesk& v = *s.venue;
    DeskModel* m = &model.get();
    std::vector<Element> rows;
    // The chip knows two states, so each fault counts as “Not answering”, also the server error,
    // where a reply with status 503 does come back. The picker below tells the faults apart.
    rows.push_back(
        HStack(center, 10,
               {
                   Image("globe")
                       .foregroundStyle(v.fault == VenueFault::none ? Color::primary() : Color::tertiary())
                       .frame(22, std::nullopt)
                       .accessibilityHidden(true),
                   VStack(leading, 2,
                          {
                              Text("Sharing venue").font(Brand::subheadline).fontWeight(FontWeight::semibold),
                              Text(v.address)
                                  .font(Brand::caption2)
                                  .monospacedDigit()
                                  .foregroundStyle(Color::secondary())
                                  .textSelection(true),
                          }),
                   Spacer(),
                   v.fault == VenueFault::none ? StatusChip("Answering", StatusChip::good)
                                               : StatusChip("Not answering", StatusChip::bad),
               }));
    Binding<VenueFault> fault([m] { return m->state().venue ? m->state().venue->fault : VenueFault::none; },
                              [m](VenueFault f) { m->setVenueFault(f); });
    rows.push_back(Picker<VenueFault>("Venue replies", fault,
                                      {
                                          {VenueFault::none, "As made"},
                                          {VenueFault::offline, "Offline"},
                                          {VenueFault::serverError, "Server error (503)"},
                                          {VenueFault::silent, "Silent"},
                                      }));

    // What a Mac shared is the venue's to keep, not the desk's: its title and its cook's handle
    // are cut before the rows measure them.
    auto itemLine = [](const std::string& title, std::string detail) {
        // Both lines are held to one line each, so that a long title or detail can't push the
        // row's buttons around. Callers pass a title that has been through shown::title.
        return VStack(
            leading, 2,
            {
                Text(title).font(Brand::subheadline).fontWeight(FontWeight::semibold).lineLimit(1),
                Text(std::move(detail)).font(Brand::caption2).foregroundStyle(Color::secondary()).lineLimit(1),
            });
    };
    auto small = [](std::string title, std::string label, std::function<void()> action, bool enabled = true) {
        // The visible title is short and repeats from row to row, so the accessibility label is
        // passed separately and names the setup or cook it acts on: “Take Down” on the button,
        // “Take down” and the setup's title when read aloud.
        return Button(std::move(title), std::move(action))
            .controlSize(ControlSize::small)
            .disabled(!enabled)
            .accessibilityLabel(std::move(label));
    };

    rows.push_back(Divider());
    rows.push_back(Text("Setups taken from the shelf").font(Brand::subheadline).fontWeight(FontWeight::semibold));
    if (v.taken.empty())
        rows.push_back(note(
            "No Mac has taken a setup from the shelf yet. Once one has, its cook can update it or take it down here."));
    for (const auto& item : v.taken) {
        // A removed setup keeps its row but can't be acted on. “Send Update” asks for more than
        // this, namely the state “public”, so a held setup can be taken down but not updated.
        const bool up = item.state != "removed";
        const std::string title = support::shown::title(item.title);
        // The actions copy the item's id, since item refers into the state, which may have been
        // rebuilt before the click. The title shown is a form made for display and isn't sent
        // back.
        rows.push_back(HStack(center, 8,
                              {
                                  itemLine(title, "by " + support::shown::name(item.handle) + " · version " +
                                                      std::to_string(item.version) + " · " + item.state),
                                  Spacer(6),
                                  small(
                                      "Send Update", "Send an update of " + title,
                                      [m, id = item.id] { m->publishUpdate(id); }, item.state == "public"),
                                  small(
                                      "Take Down", "Take down " + title, [m, id = item.id] { m->takeDown(id); }, up),
                              })
                           .id(Key(item.id)));
    }

    rows.push_back(Divider());
    rows.push_back(Text("Setups this Mac shared").font(Brand::subheadline).fontWeight(FontWeight::semibold));
    if (v.shared.empty())
        rows.push_back(note("Nothing shared yet. A share waits here as “checking” until the venue's people decide."));
    for (const auto& item : v.shared) {
        // Each decision is enabled when the share isn't removed and isn't already in the state
        // that the decision leads to. For a share that is “held”, “Approve” and “Refuse” are on
        // and “Hold” is off; for one that is “removed”, all six buttons are off.
        const bool up = item.state != "removed";
        const std::string title = support::shown::title(item.title);
        // The three decisions go through decideShare with the new state as a word, and the same
        // words are compared with item.state to disable a button. If a word changes in one place,
        // the button for the present state would stay enabled.
        rows.push_back(
            VStack(
                leading, 6,
                {
                    itemLine(title, item.state + " · " + std::to_string(item.keeps) +
                                        (item.keeps == 1 ? " keep" : " keeps") + " · version " +
                                        std::to_string(item.version)),
                    HStack(center, 6,
                           {
                               small(
                                   "Approve", "Approve " + title, [m, id = item.id] { m->decideShare(id, "public"); },
                                   up && item.state != "public"),
                               small(
                                   "Hold", "Hold " + title, [m, id = item.id] { m->decideShare(id, "held"); },
                                   up && item.state != "held"),
                               small(
                                   "Refuse", "Refuse " + title, [m, id = item.id] { m->decideShare(id, "refused"); },
                                   up && item.state != "refused"),
                               small(
                                   "Keep", "Keep " + title, [m, id = item.id] { m->keepShare(id); }, up),
                               small(
                                   "Raise Rank",
                                   "Raise the rank of " + support::shown::name(item.handle) + " with " + title,
                                   [m, id = item.id] { m->raiseRank(id); }, up),
                               small(
                                   "Take Down", "Take down " + title, [m, id = item.id] { m->takeDown(id); }, up),
                               Spacer(),
                           }),
                })
                .id(Key(item.id)));
    }
    for (const auto& cook : v.cooks) {
        // Whether sharing is closed is told by the presence of a reason; the reason's text isn't
        // shown here. The button offers the opposite and passes !closed, so an open cook is closed
        // and a closed one is opened.
        const bool closed = cook.closedReason.has_value();
        const std::string handle = support::shown::name(cook.handle);
        // The text uses the handle as made for display, while the action and the key use the
        // stored one, since the two may differ and the model is to act on the stored handle. The
        // “cook:” prefix keeps these keys apart from the item ids, as both kinds of row are
        // children of the same card.
        rows.push_back(HStack(center, 8,
                              {
                                  Text(handle).font(Brand::subheadline),
                                  Text(closed ? "sharing closed" : "sharing open")
                                      .font(Brand::caption2)
                                      .foregroundStyle(Color::secondary()),
                                  Spacer(),
                                  small(closed ? "Open Sharing" : "Close Sharing",
                                        (closed ? "Open sharing for " : "Close sharing for ") + handle,
                                        [m, handle = cook.handle, closed] { m->setSharingClosed(handle, !closed); }),
                              })
                           .id(Key("cook:" + cook.handle)));
    }

    rows.push_back(Divider());
    rows.push_back(HStack(center, 8,
                          {
                              Text("The app's pass").font(Brand::subheadline),
                              Spacer(),
                              small("Expire", "Expire the app's pass", [m] { m->expirePass(); }),
                              small("Revoke", "Revoke the app's pass", [m] { m->revokePass(); }),
                          }));
    // A note from the venue passes through shown::sentence before it is displayed, as it may quote
    // titles or handles that other people wrote; the standing hint is the view's own text and
    // needs no such step.
    rows.push_back(
        note(
            v.note.empty()
                ? std::string(
                      "The venue's other people: cooks who update or take down what this Mac took, and the people who check, keep and rank what it shared. The app hears of it at its next daily check.")
                : support::shown::sentence(v.note))
            .lineLimit(3));
    return card("Simulated web", std::move(rows));
}

// Shows how shares are decided and what the shelf serves, and can make the shelf serve a changed
// document to try out how the app takes it. A missing shelf and an empty one are different cases:
// the first gives just a note, the second still shows the review settings.
Element DeskView::venueCard() const {
    const auto& s = model->state();
    if (!s.shelfItems) return card("Sharing venue", {note("The sharing venue is not running.")});
    DeskModel* m = &model.get();
    // How the venue's people decide the shares this Mac sends.
    std::vector<Element> review;
    // The venue and the shelf items are separate optionals in the state, so the presence of one
    // doesn't prove the other, and the review rows are built only when the venue is there.
    if (s.venue) {
        // As with the keyboards, the picker maps a yes or no to numbers: 0 is approval after a
        // wait and 1 is a decision by hand. The getter checks for the venue again, as it can be
        // gone by the time it is read.
        Binding<int> byHand([m] { return m->state().venue && m->state().venue->reviewByHand ? 1 : 0; },
                            [m](int v) { m->setReviewByHand(v == 1); });
        review.push_back(HStack(center, 10,
                                {
                                    Text("Shares").font(Brand::subheadline),
                                    Picker<int>("Shares", byHand, {{0, "Approved after 20 s"}, {1, "Decided by hand"}})
                                        .pickerStyle(PickerStyle::segmented)
                                        .labelsHidden()
                                        .fixedSize(),
                                    Spacer(),
                                }));
        review.push_back(
            note(
                s.venue->reviewByHand
                    ? std::string(
                          "A share from this Mac stays “checking” until “Approve”, “Hold” or “Refuse” in “Simulated web” decides it.")
                    : std::string(
                          "The venue approves a share from this Mac 20 s after it came, when it is within the shelf's limits, unless “Simulated web” decided it first."))
                .lineLimit(3));
        review.push_back(Divider());
    }
    std::vector<Option<std::string>> options;
    // The id is the option's value and the title just its text, so two setups with the same title
    // can still be told apart by the picker. A tampered item is marked in the list, which shows at
    // a glance which ones still need restoring.
    for (const auto& item : *s.shelfItems)
        options.push_back(
            {item.id, support::shown::title(item.title) + (s.tamperedItems.contains(item.id) ? " (tampered)" : "")});
    // Has to come before front() is called below, which requires at least one option. The review
    // rows built so far are kept, with the note added under them.
    if (options.empty()) {
        review.push_back(note("The shelf has no public setup."));
        return card("Sharing venue", std::move(review));
    }
    // The chosen item, else the first on the shelf.
    std::string chosen = options.front().value;
    // The stored choice may be empty or name an item that has left the shelf, in which case the
    // first one stands in. shelfItem itself is left as it is, so the earlier choice is back if its
    // item returns.
    for (const auto& o : options)
        if (o.value == *shelfItem) chosen = o.value;
    // Worked out for the chosen item alone; it enables one of the two serve buttons and disables
    // the other, so an item can't be tampered with twice or restored without need.
    const bool tampered = s.tamperedItems.contains(chosen);
    auto self = *this;
    // The getter returns the item settled on above and not shelfItem, so that the picker shows
    // what the buttons act on even when the stored choice no longer applies. The setter goes
    // through a copy of the view, as it runs after this method has returned.
    Binding<std::string> item([chosen] { return chosen; }, [self](std::string v) { self.shelfItem.set(std::move(v)); });
    // The buttons capture the chosen id by value, and a new choice takes effect when the card is
    // built again. The number of copies in the texts comes from the model's constant, so the
    // wording keeps up if that number changes.
    return card(
        "Sharing venue",
        {
            VStack(leading, 8, Children(std::move(review))),
            HStack(center, 10,
                   {Text("Shelf item").font(Brand::subheadline),
                    Picker<std::string>("Shelf item", item, std::move(options)).labelsHidden(), Spacer()}),
            HStack(center, 8,
                   {
                       Button("Serve a tampered copy", [m, chosen] { m->tamperShelfItem(chosen); })
                           .disabled(tampered)
                           .accessibilityLabel("Serve this item with a tampered document"),
                       Button("Serve as stored", [m, chosen] { m->restoreShelfItem(chosen); }).disabled(!tampered),
                       Spacer(),
                   }),
            note(
                tampered
                    ? std::string(
                          "The shelf serves this item with a document changed behind its back; taking it should refuse it.")
                    : std::string("The shelf serves this item as it was shared.")),
            HStack(center, 8,
                   {
                       Button("Fill the shelf", [m, chosen] { m->fillShelf(chosen); })
                           .accessibilityLabel("Put " + std::to_string(DeskModel::shelfCopies) +
                                               " copies of this item on the shelf"),
                       Spacer(),
                   }),
            note("Puts " + std::to_string(DeskModel::shelfCopies) +
                 " copies of this item on the shelf, so that its lists run past one page."),
        });
}

// Sets the window out as a header above two columns: the left one has a fixed width and the right
// one, with the wide drawings of screens and keyboard, takes the rest. The cards for screens,
// buttons and prompts may be Empty.
Element DeskView::body() const {
    DeskModel* m = &model.get();
    // The repeated refresh is what shows changes made outside this view, such as a window the app
    // opened or a TV that began to ask. Without it the cards would stay as they were until one of
    // the desk's own actions refreshed the state.
    return ScrollView(VStack(leading, 14,
                             {
                                 header(),
                                 HStack(top, 14,
                                        {
                                            VStack(leading, 14,
                                                   {gearCard(), appsCard(), buttonsCard(), promptsCard(), copyCard(),
                                                    updatesCard(), venueCard()})
                                                .frame(leftColumnWidth, std::nullopt),
                                            VStack(leading, 14,
                                                   {screensCard(), keyboardCard(), monitorsCard(), tvCard(), webCard()})
                                                .maxWidth(),
                                        }),
                             })
                          .padding(18))
        .every(1.0, [m] { m->refresh(); });
}

} // namespace desk
