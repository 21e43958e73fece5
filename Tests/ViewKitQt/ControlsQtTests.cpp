// Every control kind used with real Qt mouse and keyboard events, delivered through the window
// so that Qt's own hit-testing decides which widget gets them.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <unistd.h>

#include "../ViewKit/KeyCases.h"
#include "QtSliderPoints.h"
#include "QtTestApp.h"
#include "QtWheel.h"
#include "Runtime/Published.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Dump.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/QtWindow.h"
#include "ViewKitQt/StatusItem.h"

using namespace viewkit;
using viewkitqt::QtHost;
using viewkitqt::QtWindow;

namespace {

using qttest::findNode;
using qttest::handleCentre;
using qttest::sliderIn;

const Node* nodeFor(QtHost& host, const Query& q) {
    if (const Node* r = host.host().root())
        if (const Node* n = findNode(*r, q)) return n;
    for (const Node* p : host.host().presentations())
        if (const Node* n = findNode(*p, q)) return n;
    return nullptr;
}

QWidget* widgetFor(QtHost& host, const Query& q) {
    const Node* n = nodeFor(host, q);
    return n ? host.widgetFor(n->id) : nullptr;
}

struct QtControls : ::testing::Test {
    QtControls() { qttest::app(); }
    runtime::TestRuntime rt;

    void settle(QtWindow& w) {
        for (int i = 0; i < 3; ++i) {
            rt.runUntilIdle();
            w.host().settle();
            QApplication::processEvents();
        }
    }
    // A click at a point of `target` (its own coordinates), sent to the window it is in.
    void clickAt(QWidget* target, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_NE(target, nullptr);
        QWidget* top = target->window();
        const QPoint p = target->mapTo(top, at);
        QTest::mouseClick(top->windowHandle(), button, {}, p);
    }
    void clickCenter(QWidget* target) { clickAt(target, target->rect().center()); }
    // The pop-up menu of a picker view, opened with a click; its list, shown.
    QAbstractItemView* openPopUp(QWidget* pickerView) {
        auto* combo = pickerView ? pickerView->findChild<QComboBox*>() : nullptr;
        if (!combo) return nullptr;
        clickCenter(combo);
        QApplication::processEvents();
        return combo->view()->isVisible() ? combo->view() : nullptr;
    }
};

class SwitchCard final : public View {
  public:
    State<bool> on{this, false};
    Element body() const override {
        return VStack(leading, 10,
                      {
                          BrandCard({HStack(center, 12,
                                            {
                                                Text("Clipboard history"),
                                                Spacer(8),
                                                Toggle("Clipboard history", on.binding())
                                                    .labelsHidden()
                                                    .toggleStyle(ToggleStyle::switchStyle),
                                            })}),
                          Text(*on ? "is on" : "is off"),
                      })
            .padding(20);
    }
};

} // namespace

TEST_F(QtControls, SwitchInsideACardTakesARealClick) {
    QtWindow window("Switch", {420, 200});
    window.host().setRoot(make<SwitchCard>());
    window.show(false);
    settle(window);
    QWidget* sw = widgetFor(window.host(), q::toggle("Clipboard history"));
    ASSERT_NE(sw, nullptr);
    // The switch is drawn at the trailing end of its widget.
    clickAt(sw, QPoint(sw->width() - 10, sw->height() / 2));
    settle(window);
    EXPECT_NE(nodeFor(window.host(), q::text("is on")), nullptr);
    clickAt(sw, QPoint(sw->width() - 10, sw->height() / 2));
    settle(window);
    EXPECT_NE(nodeFor(window.host(), q::text("is off")), nullptr);
}

namespace {

class RowsWithMenu final : public View {
  public:
    State<bool> rowShown{this, true};
    State<int> chosen{this, 0};
    Element body() const override {
        return VStack(leading, 8,
                      {
                          If(*rowShown,
                             [this] {
                                 return HStack(center, 8,
                                               {
                                                   Text("Row"),
                                                   Menu("Row actions",
                                                        {Button("Pin", [this] { chosen.set(*chosen + 1); }), Divider(),
                                                         Button("Remove", [this] { rowShown.set(false); })}),
                                               });
                             }),
                          Text("Chosen " + std::to_string(*chosen)),
                      })
            .every(1.0, [this] { rowShown.set(false); })
            .padding(20);
    }
};

QAction* actionTitled(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions())
        if (a->text() == title) return a;
    return nullptr;
}

} // namespace

TEST_F(QtControls, MenuOpensOnAClickAndItsItemRunsOnAClick) {
    QtWindow window("Menu", {420, 200});
    window.host().setRoot(make<RowsWithMenu>());
    window.show(false);
    settle(window);
    clickCenter(widgetFor(window.host(), q::menu("Row actions")));
    QApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* pin = actionTitled(menu, "Pin");
    ASSERT_NE(pin, nullptr);
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(pin).center());
    settle(window);
    EXPECT_NE(nodeFor(window.host(), q::text("Chosen 1")), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

namespace {

// A menu of items whose names hold an "&": a button, a switch, a picker and a submenu.
class AmpersandMenu final : public View {
  public:
    State<bool> on{this, false};
    State<int> size{this, 0};
    Element body() const override {
        return VStack({Menu("Salt & Pepper",
                            {
                                Button("Rock & Roll", [] {}),
                                Toggle("Fish & Chips", on.binding()),
                                Picker<int>("Size & Shape", size.binding(), {{0, "Small & Round"}, {1, "Tall"}}),
                                Menu("Bread & Butter", {Button("Toast & Jam", [] {})}),
                            })})
            .padding(20);
    }
};

// The text Qt shows for a text that marks mnemonics: "&&" stands for one "&", any other "&"
// only underlines the next letter.
QString shownOf(QString text) {
    text.replace(QLatin1String("&&"), QChar(0x1));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x1), QLatin1Char('&'));
    return text;
}

} // namespace

// An "&" in a name shows as written in every Qt text that reads it as a mnemonic mark: the menus'
// items, switches, pickers and submenus, the tray item's menu and an alert's buttons; none of them
// takes a shortcut from it.
TEST_F(QtControls, AnAmpersandInANameShowsAsWrittenInMenusTheTrayMenuAndAlertButtons) {
    QtWindow window("Menu", {420, 200});
    window.host().setRoot(make<AmpersandMenu>());
    window.show(false);
    settle(window);
    clickCenter(widgetFor(window.host(), q::menu("Salt & Pepper")));
    QApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> shown;
    bool shortcut = false;
    const auto collect = [&](auto&& self, QMenu* m) -> void {
        for (QAction* a : m->actions()) {
            shown.push_back(shownOf(a->text()).toStdString());
            shortcut = shortcut || !QKeySequence::mnemonic(a->text()).isEmpty();
            if (a->menu()) self(self, a->menu());
        }
    };
    collect(collect, menu);
    EXPECT_EQ(shown, (std::vector<std::string>{"Rock & Roll", "Fish & Chips", "Size & Shape", "Small & Round", "Tall",
                                               "Bread & Butter", "Toast & Jam"}));
    EXPECT_FALSE(shortcut) << "no item takes a mnemonic from its name";
    menu->close();
    QApplication::processEvents();

    viewkitqt::StatusItem tray("Tray", false);
    bool named = false; // the floating item's window, as a window list shows it
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && w->windowTitle() == "Tray") named = true;
    EXPECT_TRUE(named) << "the item's window bears the name it was given";
    tray.setMenu({{"Quit Salt & Pepper", [] {}}});
    QMenu* trayMenu = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->actions().size() == 1) trayMenu = m;
    ASSERT_NE(trayMenu, nullptr);
    EXPECT_EQ(shownOf(trayMenu->actions().front()->text()).toStdString(), "Quit Salt & Pepper");

    AlertRequest alert;
    alert.messageText = "Remove “Salt & Pepper”?";
    alert.buttons = {AlertButton("Remove Salt & Pepper"), AlertButton("Cancel")};
    window.host().presentAlert(alert, [](AlertResponse) {});
    QApplication::processEvents();
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
    ASSERT_NE(box, nullptr);
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (shownOf(b->text()) == "Remove Salt & Pepper") remove = b;
    ASSERT_NE(remove, nullptr) << "the button shows its name as written";
    EXPECT_TRUE(remove->shortcut().isEmpty());
    box->reject();
    settle(window);
}

TEST_F(QtControls, MenuWhoseRowGoesAwayWhileOpenClosesAndTheWindowKeepsWorking) {
    QtWindow window("Menu", {420, 200});
    window.host().setRoot(make<RowsWithMenu>());
    window.show(false);
    settle(window);
    QPointer<QWidget> menuView = widgetFor(window.host(), q::menu("Row actions"));
    ASSERT_FALSE(menuView.isNull());
    // While the menu is open a timer of the page drops the row (and the menu's view with it).
    bool rebuilt = false;
    QTimer::singleShot(0, [&] {
        rt.advance(runtime::seconds(1.0));
        window.host().settle();
        rebuilt = true;
    });
    clickCenter(menuView);
    for (int i = 0; i < 5 && !rebuilt; ++i) QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(rebuilt);
    EXPECT_TRUE(menuView.isNull());
    EXPECT_EQ(nodeFor(window.host(), q::menu("Row actions")), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr); // the menu closed with its view
    EXPECT_NE(nodeFor(window.host(), q::text("Chosen 0")), nullptr);
}

namespace {

class AllControls final : public View {
  public:
    State<int> taps{this, 0};
    State<int> count{this, 5};
    State<double> level{this, 0.2};
    State<int> mode{this, 0};
    State<int> size{this, 0};
    State<std::string> name{this};
    State<bool> more{this, false};
    Element body() const override {
        return VStack(leading, 10,
                      {
                          Button("Tap", [this] { taps.set(*taps + 1); }),
                          Stepper("Count", count.binding(), 0, 10),
                          Slider(level.binding(), 0, 1, 0.1).frame(200, std::nullopt),
                          Picker<int>("Mode", mode.binding(), {{0, "One"}, {1, "Two"}})
                              .pickerStyle(PickerStyle::segmented)
                              .labelsHidden()
                              .fixedSize(),
                          Picker<int>("Size", size.binding(), {{0, "Small"}, {1, "Large"}})
                              .pickerStyle(PickerStyle::menu)
                              .labelsHidden()
                              .fixedSize(),
                          TextField("Name", name.binding()).frame(200, std::nullopt),
                          DisclosureGroup("More", more.binding(), {Text("Inside")}),
                          Text("taps " + std::to_string(*taps) + " count " + std::to_string(*count) + " level " +
                               std::to_string(int(*level * 10 + 0.5)) + " mode " + std::to_string(*mode) + " size " +
                               std::to_string(*size) + " name " + *name),
                      })
            .padding(20);
    }
};

} // namespace

TEST_F(QtControls, EveryControlKindTakesRealMouseAndKeyEvents) {
    QtWindow window("Controls", {480, 480});
    window.host().setRoot(make<AllControls>());
    window.show(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    settle(window);
    auto& host = window.host();
    auto shows = [&](const std::string& text) { return nodeFor(host, q::containing(text)) != nullptr; };

    clickCenter(widgetFor(host, q::button("Tap")));
    settle(window);
    EXPECT_TRUE(shows("taps 1 "));

    QWidget* stepper = widgetFor(host, q::stepper("Count"));
    ASSERT_NE(stepper, nullptr);
    clickAt(stepper, QPoint(stepper->width() - 7, stepper->height() / 2 - 5)); // the upper arrow
    settle(window);
    EXPECT_TRUE(shows("count 6 "));
    clickAt(stepper, QPoint(stepper->width() - 7, stepper->height() / 2 + 5));
    clickAt(stepper, QPoint(stepper->width() - 7, stepper->height() / 2 + 5));
    settle(window);
    EXPECT_TRUE(shows("count 4 "));

    // A click gives the slider the focus; End (left alone by the key rules) reaches it.
    QWidget* slider = widgetFor(host, q::slider());
    ASSERT_NE(slider, nullptr);
    clickAt(slider, QPoint(4, slider->height() / 2));
    QTest::keyClick(window.widget()->windowHandle(), Qt::Key_End);
    settle(window);
    EXPECT_TRUE(shows("level 10 "));

    QWidget* segments = widgetFor(host, q::picker("Mode"));
    ASSERT_NE(segments, nullptr);
    clickAt(segments, QPoint(segments->width() * 3 / 4, segments->height() / 2));
    settle(window);
    EXPECT_TRUE(shows("mode 1 "));

    QAbstractItemView* list = openPopUp(widgetFor(host, q::picker("Size")));
    ASSERT_NE(list, nullptr);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    settle(window);
    EXPECT_TRUE(shows("size 1 "));

    QWidget* field = widgetFor(host, q::textField("Name"));
    ASSERT_NE(field, nullptr);
    clickCenter(field->findChild<QLineEdit*>());
    for (char c : std::string("Ana")) QTest::keyClick(window.widget()->windowHandle(), c);
    settle(window);
    EXPECT_TRUE(shows("name Ana"));

    QWidget* disclosure = widgetFor(host, q::disclosure("More"));
    ASSERT_NE(disclosure, nullptr);
    EXPECT_EQ(nodeFor(host, q::text("Inside")), nullptr);
    clickAt(disclosure, QPoint(8, 8));
    settle(window);
    EXPECT_NE(nodeFor(host, q::text("Inside")), nullptr);
}

namespace {
// A page taller than its window with a pop-up menu near its top.
class PageWithAMenu final : public View {
  public:
    State<int> kind{this, 0};
    Element body() const override {
        std::vector<Element> rows{Text("kind " + std::to_string(*kind))};
        for (int i = 0; i < 3; ++i) rows.push_back(Text("above " + std::to_string(i)));
        rows.push_back(Picker<int>("Kind", kind.binding(), {{0, "All"}, {1, "Equalizer"}, {2, "Windows"}})
                           .pickerStyle(PickerStyle::menu)
                           .labelsHidden()
                           .fixedSize());
        for (int i = 0; i < 40; ++i) rows.push_back(Text("row " + std::to_string(i)));
        return ScrollView(VStack(leading, 8, Children(std::move(rows))).padding(12));
    }
};
} // namespace

// The wheel over a pop-up menu, delivered through the window as the mouse's is: the menu keeps
// its choice and the page under it scrolls.
TEST_F(QtControls, TheWheelOverAPopUpMenuScrollsThePageAndLeavesTheChoice) {
    QtWindow window("Menu", {300, 200});
    window.host().setRoot(make<PageWithAMenu>());
    window.show(false);
    settle(window);
    auto* area = window.widget()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QWidget* menu = widgetFor(window.host(), q::picker("Kind"));
    ASSERT_NE(menu, nullptr);
    auto* combo = menu->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(area->verticalScrollBar()->value(), 0);

    QWidget* top = combo->window();
    auto turn = [&](int delta) {
        const QPointF at = combo->mapTo(top, combo->rect().center());
        QWheelEvent wheel(at, top->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(top->windowHandle(), &wheel);
        settle(window);
    };
    turn(-120); // down
    EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the page scrolls";
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_NE(nodeFor(window.host(), q::text("kind 0")), nullptr) << "the menu kept its choice";
    EXPECT_FALSE(combo->hasFocus()) << "the wheel takes no focus";

    // Back up to the top, and on past it: still nothing chosen.
    for (int i = 0; i < 3; ++i) turn(120);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_NE(nodeFor(window.host(), q::text("kind 0")), nullptr);
}

namespace {
// Two drag areas: one that needs no distance (a slider track's), one that needs 10 points and
// also takes a tap.
class DragAreas final : public View {
  public:
    State<std::string> seen{this, ""};
    Element body() const override {
        auto area = [this](std::string name, double minimum) {
            return Rectangle()
                .fill(Color::quaternary())
                .frame(120, 60)
                .contentShape(Shape::rectangle())
                .onDrag(
                    [this, name](const DragValue& d) {
                        seen.set(*seen + name + " " + std::to_string(int(d.location.x)) + "," +
                                 std::to_string(int(d.location.y)) + "; ");
                    },
                    [this, name](const DragValue&) { seen.set(*seen + name + " end; "); }, minimum)
                .onTapGesture(1, [this, name] { seen.set(*seen + name + " tap; "); })
                .accessibilityIdentifier(name);
        };
        return VStack(leading, 10, {area("zero", 0), area("ten", 10), Text("seen " + *seen)}).padding(20);
    }
};
} // namespace

// A drag with no minimum distance starts at the press: a plain click delivers the first change
// (at the press point) and the end, and no tap. One with a distance still waits for the pointer
// to move that far, and a click there is a tap.
TEST_F(QtControls, ADragWithoutMinimumDistanceStartsAtThePress) {
    QtWindow window("Drags", {320, 240});
    window.host().setRoot(make<DragAreas>());
    window.show(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    settle(window);
    auto& host = window.host();
    auto seen = [&](const std::string& events) { return nodeFor(host, q::text("seen " + events)) != nullptr; };

    clickAt(widgetFor(host, q::identifier("zero")), QPoint(30, 40));
    settle(window);
    EXPECT_TRUE(seen("zero 30,40; zero end; "));

    clickAt(widgetFor(host, q::identifier("ten")), QPoint(30, 40));
    settle(window);
    EXPECT_TRUE(seen("zero 30,40; zero end; ten tap; "));

    // Pressed and moved 4 points: the zero area follows; the ten area starts no drag, so its
    // release is a click.
    for (const char* name : {"zero", "ten"}) {
        QWidget* w = widgetFor(host, q::identifier(name));
        ASSERT_NE(w, nullptr);
        QWindow* top = w->window()->windowHandle();
        const QPoint from = w->mapTo(w->window(), QPoint(10, 10));
        QTest::mousePress(top, Qt::LeftButton, {}, from);
        QTest::mouseMove(top, from + QPoint(4, 0));
        QTest::mouseRelease(top, Qt::LeftButton, {}, from + QPoint(4, 0));
        settle(window);
    }
    EXPECT_TRUE(seen("zero 30,40; zero end; ten tap; zero 10,10; zero 14,10; zero end; ten tap; "))
        << dumpTree(*host.host().root());
}

// A translucent tint (the secondary label colour of a dimmed row) reaches the slider's palette
// laid over the window background: in dark mode it is darker than an opaque live tint, not the
// near-white of the colour without its transparency.
TEST_F(QtControls, ATranslucentSliderTintIsLaidOverTheWindowBackground) {
    class Tints final : public View {
      public:
        explicit Tints(ColorScheme scheme) : scheme_(scheme) {}
        State<double> value{this, 0.5};
        Element body() const override {
            return VStack(leading, 10,
                          {
                              Slider(value.binding(), 0, 1).tint(Color::secondary()).accessibilityLabel("dim"),
                              Slider(value.binding(), 0, 1).tint(Color::accent()).accessibilityLabel("live"),
                          })
                .padding(20)
                .colorScheme(scheme_);
        }

      private:
        ColorScheme scheme_;
    };
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        QtWindow window("Tints", {320, 160});
        window.host().setRoot(make<Tints>(scheme));
        window.show(true);
        settle(window);
        auto highlight = [&](const char* label) {
            QWidget* w = widgetFor(window.host(), q::label(label));
            auto* s = qobject_cast<QSlider*>(w);
            if (!s && w) s = w->findChild<QSlider*>();
            return s ? s->palette().color(QPalette::Highlight) : QColor();
        };
        const QColor dim = highlight("dim");
        ASSERT_TRUE(dim.isValid());
        EXPECT_EQ(dim.alpha(), 255);
        const RGBA over = systemColor(Color::Semantic::secondary, scheme);
        const RGBA under = systemColor(Color::Semantic::windowBackground, scheme);
        EXPECT_NEAR(dim.redF(), over.r * over.a + under.r * (1 - over.a), 1.0 / 255);
        if (scheme == ColorScheme::dark) {
            EXPECT_LT(dim.lightnessF(), 0.75) << "not near-white";
        }
        EXPECT_EQ(highlight("live"), viewkitqt::toQColor(Color::accent(), scheme));
    }
}

namespace {
class Fields final : public View {
  public:
    explicit Fields(ColorScheme scheme) : scheme_(scheme) {}
    State<std::string> name{this, ""};
    State<std::string> notes{this, ""};
    Element body() const override {
        return VStack(leading, 10,
                      {
                          TextField("Name", name.binding())
                              .textFieldStyle(TextFieldStyle::roundedBorder)
                              .accessibilityLabel("one"),
                          TextField("Notes", notes.binding(), Axis::vertical).frame(200, 60).accessibilityLabel("many"),
                          TextField("Find", name.binding())
                              .textFieldStyle(TextFieldStyle::plain)
                              .accessibilityLabel("plain")
                              .padding(6)
                              .background(Rectangle().fill(Color::sRGB(1, 0, 0))),
                      })
            .padding(20)
            .background(Rectangle().fill(Color(Color::Semantic::windowBackground)))
            .colorScheme(scheme_);
    }

  private:
    ColorScheme scheme_;
};
} // namespace

// Text fields follow the appearance of the view they are in, not the application's palette:
// a dark sheet gets dark fields with light text, a light one light fields with dark text; a
// plain field shows what is behind it.
TEST_F(QtControls, TextFieldsFollowTheAppearance) {
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        QtWindow window("Fields", {320, 200});
        window.host().setRoot(make<Fields>(scheme));
        window.show(true);
        settle(window);
        for (const char* label : {"one", "many"}) {
            SCOPED_TRACE(label);
            QWidget* w = widgetFor(window.host(), q::label(label));
            ASSERT_NE(w, nullptr);
            QWidget* edit = w->findChild<QLineEdit*>();
            if (!edit) edit = w->findChild<QPlainTextEdit*>();
            ASSERT_NE(edit, nullptr);
            const QImage picture = edit->grab().toImage();
            ASSERT_FALSE(picture.isNull());
            // Inside the frame, away from the placeholder at the leading edge and from a
            // scroll bar at the trailing one.
            const QColor inside = picture.pixelColor(picture.width() - 30, picture.height() / 2);
            const QColor text = edit->palette().color(QPalette::Text);
            if (scheme == ColorScheme::dark) {
                EXPECT_LT(inside.lightness(), 110) << inside.name().toStdString();
                EXPECT_GT(text.lightness(), 180) << text.name().toStdString();
            } else {
                EXPECT_GT(inside.lightness(), 200) << inside.name().toStdString();
                EXPECT_LT(text.lightness(), 80) << text.name().toStdString();
            }
        }
        // A plain field draws no fill of its own: the red behind it shows through.
        QWidget* plain = widgetFor(window.host(), q::label("plain"));
        ASSERT_NE(plain, nullptr);
        auto* line = plain->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        const QImage picture = window.widget()->grab().toImage();
        const QColor behind =
            picture.pixelColor(line->mapTo(window.widget(), QPoint(line->width() - 20, line->height() / 2)));
        EXPECT_GT(behind.red(), 200) << behind.name().toStdString();
        EXPECT_LT(behind.green(), 60) << behind.name().toStdString();
    }
}

namespace {
class RedPicture final : public View {
  public:
    explicit RedPicture(BitmapImage img) : img_(std::move(img)) {}
    Element body() const override {
        return VStack(leading, 0,
                      {Image(img_).resizable().scaledToFill().frame(60, 40).clipped().accessibilityIdentifier("pic")})
            .padding(10);
    }

  private:
    BitmapImage img_;
};
} // namespace

TEST_F(QtControls, BitmapImagesAreDrawn) {
    platform::pasteboard::Bitmap bm;
    bm.width = 20;
    bm.height = 20;
    for (int i = 0; i < 400; ++i) bm.rgba.insert(bm.rgba.end(), {230, 20, 20, 255});
    auto img = BitmapImage::fromPixels(bm);
    ASSERT_TRUE(img);
    QtWindow window("Image", {200, 120});
    window.host().setRoot(make<RedPicture>(*img));
    window.show(false);
    settle(window);
    const std::string path = (std::filesystem::temp_directory_path() / "viewkit-bitmap.png").string();
    ASSERT_TRUE(window.renderToPNG(path));
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    const double k = shot.width() / 200.0; // device pixels per point
    QWidget* pic = widgetFor(window.host(), q::identifier("pic"));
    ASSERT_NE(pic, nullptr);
    const QPoint centre = pic->mapTo(pic->window(), pic->rect().center());
    const QColor inside = shot.pixelColor(int(centre.x() * k), int(centre.y() * k));
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 60);
    const QColor outside = shot.pixelColor(int((centre.x() + 45) * k), int(centre.y() * k)); // past the 60-wide frame
    EXPECT_LT(outside.red() - outside.green(), 40); // not red beyond the clipped frame
    if (!::testing::Test::HasFailure()) std::filesystem::remove(path);
}

namespace {
class ScrollingList final : public View {
  public:
    State<int> selected{this, 0};
    Element body() const override {
        std::vector<int> rows(30);
        for (int i = 0; i < 30; ++i) rows[static_cast<std::size_t>(i)] = i;
        return ScrollView(VStack(leading, 0,
                                 {ForEach(
                                     rows, [](int i) { return i; },
                                     [this](int i) {
                                         return Text((i == *selected ? "> row " : "row ") + std::to_string(i))
                                             .frame(std::nullopt, 20);
                                     })}))
            .scrollTo(Key(*selected))
            .frame(200, 100)
            .focusable()
            .onKeyPress([this](const KeyEvent& e) {
                if (e.keyCode != keycode::downArrow) return KeyResult::ignored;
                selected.set(std::min(29, *selected + 1));
                return KeyResult::handled;
            });
    }
};
} // namespace

TEST_F(QtControls, AClickFocusesAListAndItsSelectionScrollsIntoView) {
    QtWindow window("List", {260, 160});
    window.host().setRoot(make<ScrollingList>());
    window.show(false);
    settle(window);
    QWidget* row = widgetFor(window.host(), q::text("row 1"));
    ASSERT_NE(row, nullptr);
    clickCenter(row);
    ASSERT_NE(window.host().host().focusedNode(), 0u);
    auto* area = window.widget()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    for (int i = 0; i < 9; ++i) QTest::keyClick(window.widget()->windowHandle(), Qt::Key_Down);
    settle(window);
    QWidget* selectedRow = widgetFor(window.host(), q::text("> row 9"));
    ASSERT_NE(selectedRow, nullptr);
    const int value = area->verticalScrollBar()->value();
    EXPECT_GT(value, 0);
    // The selected row lies inside the visible part.
    const QPoint top = selectedRow->mapTo(area->widget(), QPoint(0, 0));
    EXPECT_GE(top.y(), value);
    EXPECT_LE(top.y() + selectedRow->height(), value + area->viewport()->height());
}

namespace {
class RowCount final : public runtime::ObservableObject {
  public:
    runtime::Published<int> count{this, 200};
};

// Rows of 20 points (two hundred at first) in a 100-point scroll view, built lazily.
class LazyRowsList final : public View {
  public:
    Environment<RowCount> rowCount{this};
    Element body() const override {
        std::vector<int> rows(static_cast<std::size_t>(rowCount->count.get()));
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
        return ScrollView(LazyVStack(
                              leading, 0, 20, rows, [](int i) { return i; },
                              [](int i) { return Text("row " + std::to_string(i)).frame(std::nullopt, 20); }))
            .frame(200, 100);
    }
};
} // namespace

TEST_F(QtControls, ALazyListHasWidgetsForItsBuiltRowsOnlyAndMoreAsTheWheelAndTheScrollBarMoveIt) {
    RowCount rowCount;
    QtWindow window("Lazy", {260, 160});
    window.host().environmentObject(rowCount);
    window.host().setRoot(make<LazyRowsList>());
    window.show(false);
    settle(window);
    auto* area = window.widget()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_EQ(area->widget()->height(), 4000); // every row counts in the content
    EXPECT_NE(widgetFor(window.host(), q::text("row 0")), nullptr);
    EXPECT_EQ(nodeFor(window.host(), q::text("row 30")), nullptr);
    const auto fewWidgets = window.host().widgetCount();
    EXPECT_LT(fewWidgets, 40u);

    // The wheel, turned down until the bar passes 2000.
    QWidget* viewport = area->viewport();
    for (int i = 0; i < 300 && bar->value() < 2000; ++i) {
        QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    settle(window);
    const int value = bar->value();
    ASSERT_GE(value, 2000);
    auto rowAt = [&](int offset) {
        return widgetFor(window.host(), q::text("row " + std::to_string(offset / 20 + 1)));
    };
    QWidget* row = rowAt(value);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mapTo(area->widget(), QPoint(0, 0)).y(), (value / 20 + 1) * 20); // where its row is
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(nodeFor(window.host(), q::text("row 0")), nullptr);
    EXPECT_LE(window.host().widgetCount(), fewWidgets + 10);

    // A click in the bar's track below the handle scrolls on.
    clickAt(bar, QPoint(bar->width() / 2, bar->height() * 9 / 10));
    settle(window);
    ASSERT_GT(bar->value(), value);
    QWidget* later = rowAt(bar->value());
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->mapTo(area->widget(), QPoint(0, 0)).y(), (bar->value() / 20 + 1) * 20);

    // Back up the wheel, then a hundred rows more below, none of them near: nothing is built, and
    // the content grows all the same.
    for (int i = 0; i < 300 && bar->value() > 2000; ++i) {
        QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    settle(window);
    window.host().host().setNeedsRebuild(); // the rows around where the wheel stopped
    settle(window);
    const auto created = window.host().widgetsCreated();
    rowCount.count.set(300);
    rt.runUntilIdle();
    EXPECT_EQ(window.host().widgetsCreated(), created);
    EXPECT_EQ(area->widget()->height(), 6000);
}

namespace {

// Pages of forty rows in a 120-point scroll view that starts each page at its top, with a
// button below the rows; the buttons that turn the page sit after the scroll view.
class PagesInOneScroller final : public View {
  public:
    State<int> page{this, 0};
    State<int> touches{this, 0};
    Element body() const override {
        std::vector<Element> rows;
        for (int i = 0; i < 40; ++i)
            rows.push_back(Text("p" + std::to_string(*page) + " row " + std::to_string(i)).frame(std::nullopt, 20));
        rows.push_back(Button("Bottom", [] {}));
        return VStack(
            leading, 4,
            {
                ScrollView(VStack(leading, 0, Children(std::move(rows)))).scrollsToTop(Key(*page)).frame(220, 120),
                Button("Turn", [this] { page.set(*page + 1); }),
                Button("Touch " + std::to_string(*touches), [this] { touches.set(*touches + 1); }),
            });
    }
};

} // namespace

// The scroll bar goes back to the top for another page and stays for the same one; Tab to the
// button below the visible rows scrolls it into view.
TEST_F(QtControls, AnotherPageStartsAtItsTopAndTabScrollsToTheFocusedButton) {
    QtWindow window("Pages", {260, 220});
    window.host().setRoot(make<PagesInOneScroller>());
    window.show(false);
    settle(window);
    auto* area = window.widget()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(400);
    settle(window);
    clickCenter(widgetFor(window.host(), q::button("Touch 0")));
    settle(window);
    EXPECT_EQ(bar->value(), 400) << "the same page keeps its place";
    clickCenter(widgetFor(window.host(), q::button("Turn")));
    settle(window);
    ASSERT_NE(nodeFor(window.host(), q::text("p1 row 0")), nullptr);
    EXPECT_EQ(bar->value(), 0) << "another page starts at its top";

    QTest::keyClick(window.widget()->windowHandle(), Qt::Key_Tab);
    settle(window);
    QWidget* bottom = widgetFor(window.host(), q::button("Bottom"));
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(window.host().host().focusedNode(), nodeFor(window.host(), q::button("Bottom"))->id);
    const QRect shown = area->viewport()->rect();
    const QRect at(bottom->mapTo(area->viewport(), QPoint(0, 0)), bottom->size());
    EXPECT_TRUE(shown.contains(at)) << "the focused button is in view, bar at " << bar->value();
}

namespace {
class Meter final : public runtime::ObservableObject {
  public:
    runtime::Published<int> level{this, 0};
};

// About 500 views: 100 rows of a stack, two texts, a spacer and a switch; three of them show
// the meter.
class BigPage final : public View {
  public:
    Environment<Meter> meter{this};
    Element body() const override {
        std::vector<Element> rows;
        for (int i = 0; i < 100; ++i)
            rows.push_back(HStack(center, 8,
                                  {Text("Row " + std::to_string(i)),
                                   Text(i < 3 ? "level " + std::to_string(meter->level.get()) : "steady"), Spacer(),
                                   Toggle("On", Binding<bool>([] { return true; }, [](bool) {})).labelsHidden()}));
        return ScrollView(VStack(leading, 2, rows));
    }
};
} // namespace

TEST_F(QtControls, ARebuildThatChangesThreeViewsRefreshesThoseWidgetsOnly) {
    Meter meter;
    QtWindow window("Big", {400, 600});
    window.host().environmentObject(meter);
    window.host().setRoot(make<BigPage>());
    window.show(false);
    settle(window);
    const auto widgets = window.host().widgetCount();
    EXPECT_GT(widgets, 500u);
    const auto created = window.host().widgetsCreated();
    const auto before = window.host().widgetsRefreshed();
    meter.level.set(7);
    rt.runUntilIdle(); // one rebuild, its change list applied
    EXPECT_EQ(window.host().widgetsRefreshed() - before, 3u);
    EXPECT_EQ(window.host().widgetsCreated(), created);
    EXPECT_NE(nodeFor(window.host(), q::text("level 7")), nullptr);
    EXPECT_EQ(widgetFor(window.host(), q::text("level 7")), widgetFor(window.host(), q::text("level 7")));
    // What is shown follows: the widget of the first meter text now draws the new text.
    const Node* n = nodeFor(window.host(), q::text("level 7"));
    ASSERT_NE(n, nullptr);
    QWidget* text = window.host().widgetFor(n->id);
    ASSERT_NE(text, nullptr);
    // A longer text is laid out again: its widget grows.
    const int narrow = text->width();
    meter.level.set(7777777);
    rt.runUntilIdle();
    EXPECT_EQ(window.host().widgetFor(nodeFor(window.host(), q::text("level 7777777"))->id), text);
    EXPECT_GT(text->width(), narrow);
}

TEST_F(QtControls, WindowsBeyondTheMainOneCoversPanelsAndThePointer) {
    const auto screens = QtWindow::screens();
    ASSERT_FALSE(screens.empty());
    // A borderless window over a whole screen, above the others.
    QtWindow patch("Patch", {100, 100}, QtWindow::Style::cover);
    patch.host().setRoot(Rectangle().fill(Color::white()));
    EXPECT_FALSE(patch.cover("no such screen"));
    ASSERT_TRUE(patch.cover(screens.front().name));
    patch.show(false);
    settle(patch);
    EXPECT_EQ(patch.widget()->geometry(),
              QRect(int(screens.front().frame.minX()), int(screens.front().frame.minY()),
                    int(screens.front().frame.width()), int(screens.front().frame.height())));
    EXPECT_TRUE(patch.widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(patch.widget()->windowFlags() & Qt::FramelessWindowHint);

    // The pointer: hidden once per hide, shown again by as many shows.
    viewkitqt::hidePointer();
    viewkitqt::hidePointer();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    viewkitqt::showPointer();
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    viewkitqt::showPointer();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    viewkitqt::showPointer(); // one too many is harmless
    EXPECT_EQ(viewkitqt::pointerHideCount(), 0);

    // A floating key panel takes keys (its views' rules and monitors) and closes when another
    // window takes the focus.
    auto log = std::make_shared<std::vector<std::string>>();
    QtWindow panel("Picker", {300, 200}, QtWindow::Style::panel);
    panel.host().setRoot(
        Button("Choose", [log] { log->push_back("chosen"); }).keyboardShortcut(KeyboardShortcut::defaultAction()));
    bool closed = false;
    panel.setOnAutoHide([&] { closed = true; });
    panel.centreOn(screens.front().name, 0.1);
    panel.show(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.widget()));
    QTest::keyClick(panel.widget()->windowHandle(), Qt::Key_Return);
    settle(panel);
    EXPECT_EQ(*log, (std::vector<std::string>{"chosen"}));
    // A window that stands outside the app's own (the simulated desk around it) takes the focus
    // but not the key status: the panel stays, still the app's key window.
    QtWindow desk("Desk", {200, 100});
    desk.setStandsOutside(true);
    desk.show(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(desk.widget()));
    QApplication::processEvents();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.isActive());
    QtWindow other("Other", {200, 100});
    other.show(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.widget()));
    QApplication::processEvents();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.isActive());
}

namespace {

class SheetOpener final : public View {
  public:
    State<bool> shown{this, false};
    State<std::string> typed{this, ""};
    Element body() const override {
        auto self = *this;
        return Button("Open sheet", [self] { self.shown.set(true); }).padding(20).sheet(shown.binding(), [self] {
            return TextField("Search", self.typed.binding()).frame(240, std::nullopt).padding(20);
        });
    }
};

} // namespace

// A sheet takes the keyboard from the window it covers: typing after a click opens it reaches
// the sheet's field, not the window behind.
TEST_F(QtControls, ASheetTakesTheKeyboardFromItsWindow) {
    QtWindow window("Window", {400, 300});
    window.host().setRoot(make<SheetOpener>());
    window.show(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    settle(window);
    clickCenter(widgetFor(window.host(), q::button("Open sheet")));
    settle(window);
    const auto sheets = window.host().presentationWindows();
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheets.front()));
    EXPECT_EQ(QApplication::activeWindow(), sheets.front());
}

namespace {
// Every kind of value control on a page taller than its window: a slider whose page acts when
// an edit ends (as the display row commits), a slider without a step, a stepper, a pop-up menu
// and a field.
class ValueControlsPage final : public View {
  public:
    explicit ValueControlsPage(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
    State<double> brightness{this, 40};
    State<double> threshold{this, -20.3};
    State<int> count{this, 5};
    State<int> kind{this, 0};
    State<std::string> name{this, "Desk"};
    Element body() const override {
        auto log = log_;
        auto b = brightness;
        // As the display row's: the binding reads the value the view was built with.
        Binding<double> built([v = *brightness] { return v; }, [b](double v) { b.set(v); });
        std::vector<Element> rows{
            Slider(built, 0, 100, 1,
                   [log, b](bool editing) {
                       log->push_back(editing ? "begin" : "commit " + std::to_string(int(std::lround(*b))));
                   })
                .frame(200, std::nullopt)
                .accessibilityLabel("Brightness"),
            Slider(threshold.binding(), -50, 0).frame(200, std::nullopt).accessibilityLabel("Threshold"),
            Stepper("Count", count.binding(), 0, 10),
            Picker<int>("Kind", kind.binding(), {{0, "All"}, {1, "Equalizer"}, {2, "Windows"}})
                .pickerStyle(PickerStyle::menu)
                .labelsHidden()
                .fixedSize(),
            TextField("Name", name.binding()).frame(200, std::nullopt),
        };
        char shown[160];
        std::snprintf(shown, sizeof shown, "brightness %.2f threshold %.2f count %d kind %d name %s", *brightness,
                      *threshold, *count, *kind, name->c_str());
        rows.push_back(Text(shown));
        for (int i = 0; i < 40; ++i) rows.push_back(Text("row " + std::to_string(i)));
        return ScrollView(VStack(leading, 8, Children(std::move(rows))).padding(12));
    }

  private:
    std::shared_ptr<std::vector<std::string>> log_;
};

using keycases::joined;

// The page in a window that has the keys, and what its slider's edits did.
struct QtValueControls : QtControls {
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    QtWindow window{"Values", {320, 260}};
    void SetUp() override {
        window.host().setRoot(make<ValueControlsPage>(log));
        window.show(true);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
        settle(window);
    }
};

} // namespace

// The wheel over a slider, a stepper, a pop-up menu or a field, delivered as the window system
// does: the page scrolls and no value changes, no edit begins.
TEST_F(QtValueControls, TheWheelOverEveryValueControlScrollsThePageAndChangesNothing) {
    auto& host = window.host();
    auto* area = window.widget()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    struct Over {
        const char* name;
        Query query;
        bool inner; // the Qt control inside the view's widget
    };
    const std::vector<Over> controls = {
        {"slider with a step", q::label("Brightness"), true},
        {"slider without a step", q::label("Threshold"), true},
        {"stepper", q::stepper("Count"), false},
        {"pop-up menu", q::picker("Kind"), true},
        {"field", q::textField("Name"), true},
    };
    const char* values = "brightness 40.00 threshold -20.30 count 5 kind 0 name Desk";
    ASSERT_NE(nodeFor(host, q::text(values)), nullptr);
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        bar->setValue(0);
        settle(window);
        QWidget* view = widgetFor(host, c.query);
        ASSERT_NE(view, nullptr);
        QWidget* target = view;
        if (c.inner) {
            if (auto* s = view->findChild<QSlider*>()) target = s;
            else if (auto* combo = view->findChild<QComboBox*>()) target = combo;
            else if (auto* line = view->findChild<QLineEdit*>()) target = line;
        }
        // Down and back up at the same point of the window: the page moves under the pointer.
        const QPointF at = target->mapTo(target->window(), QPointF(target->rect().center()));
        qttest::turnWheel(target->window(), at, -1);
        settle(window);
        EXPECT_GT(bar->value(), 0) << "the page scrolls";
        qttest::turnWheel(target->window(), at, 3); // back up, and on past the top
        settle(window);
        EXPECT_EQ(bar->value(), 0);
    }
    bar->setValue(0);
    settle(window);
    EXPECT_NE(nodeFor(host, q::text(values)), nullptr) << "every value as it was";
    EXPECT_EQ(joined(*log), "") << "no edit began";
}

// A press on a slider's track moves the value to the point at once and is an edit that begins
// at the press and goes on as a drag of the handle until the release; a press on the handle
// is the same edit without the jump.
TEST_F(QtValueControls, APressOnASlidersTrackMovesItThereAndIsOneEditToTheRelease) {
    auto& host = window.host();
    QSlider* slider = sliderIn(widgetFor(host, q::label("Brightness")));
    ASSERT_NE(slider, nullptr);
    QWindow* top = slider->window()->windowHandle();
    auto at = [&](double fraction) { return qttest::trackPoint(slider, fraction); };
    auto brightness = [&] {
        const Node* n = nodeFor(host, q::label("Brightness"));
        return n ? n->number : -1;
    };

    QTest::mousePress(top, Qt::LeftButton, {}, at(0.8));
    settle(window);
    EXPECT_EQ(joined(*log), "begin");
    EXPECT_NEAR(brightness(), 80, 4) << "the value is where the press was, not a page step on";
    QTest::mouseMove(top, at(0.5));
    QMouseEvent move(QEvent::MouseMove, QPointF(at(0.3)), slider->window()->mapToGlobal(QPointF(at(0.3))), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(top, &move);
    settle(window);
    const double dragged = brightness();
    EXPECT_NEAR(dragged, 30, 4) << "the press goes on as a drag";
    EXPECT_EQ(joined(*log), "begin");
    QTest::mouseRelease(top, Qt::LeftButton, {}, at(0.3));
    settle(window);
    EXPECT_EQ(joined(*log), "begin, commit " + std::to_string(int(dragged)));

    // A click on the handle: one edit, and the value stays.
    log->clear();
    QTest::mouseClick(top, Qt::LeftButton, {}, handleCentre(slider));
    settle(window);
    EXPECT_EQ(joined(*log), "begin, commit " + std::to_string(int(dragged)));
    EXPECT_EQ(brightness(), dragged);
}

// Keys on a focused value control are the key rules': one of the control's own steps (not
// Qt's thousandth of the range), and on a slider an edit that ends a pause after the last key
// or when the focus moves on. A pop-up menu steps to the next choice.
TEST_F(QtValueControls, KeysStepAFocusedValueControlByItsOwnStepAndEndTheEdit) {
    auto& host = window.host();
    QWindow* top = window.widget()->windowHandle();
    auto shows = [&](const std::string& text) { return nodeFor(host, q::containing(text)) != nullptr; };
    auto key = [&](Qt::Key k) {
        QTest::keyClick(top, k);
        settle(window);
    };

    // A click on the handle gives the slider the focus (and is an edit of its own).
    QSlider* slider = sliderIn(widgetFor(host, q::label("Brightness")));
    ASSERT_NE(slider, nullptr);
    QTest::mouseClick(top, Qt::LeftButton, {}, handleCentre(slider));
    settle(window);
    ASSERT_EQ(joined(*log), "begin, commit 40");
    EXPECT_TRUE(slider->hasFocus());
    log->clear();
    // Faster than the rebuilds: each key still counts.
    QTest::keyClick(top, Qt::Key_Right);
    QTest::keyClick(top, Qt::Key_Right);
    settle(window);
    EXPECT_TRUE(shows("brightness 42.00 "));
    EXPECT_EQ(joined(*log), "begin") << "the edit goes on while the keys come";
    rt.advance(runtime::seconds(keyEditPause + 0.05));
    settle(window);
    EXPECT_EQ(joined(*log), "begin, commit 42");
    key(Qt::Key_Left);
    // Tab moves on to the next slider and ends the edit at once.
    key(Qt::Key_Tab);
    EXPECT_EQ(joined(*log), "begin, commit 42, begin, commit 41");
    QSlider* continuous = sliderIn(widgetFor(host, q::label("Threshold")));
    ASSERT_NE(continuous, nullptr);
    EXPECT_TRUE(continuous->hasFocus());
    key(Qt::Key_Right);
    EXPECT_TRUE(shows("threshold -20.00 ")) << "half a decibel's grid, not a twentieth";
    key(Qt::Key_Home);
    EXPECT_TRUE(shows("threshold -50.00 "));
    key(Qt::Key_End);
    EXPECT_TRUE(shows("threshold 0.00 "));

    // The stepper: a click on its arrow focuses it; the arrow keys step it.
    QWidget* stepper = widgetFor(host, q::stepper("Count"));
    ASSERT_NE(stepper, nullptr);
    clickAt(stepper, QPoint(stepper->width() - 7, stepper->height() / 2 - 5));
    settle(window);
    EXPECT_TRUE(shows("count 6 "));
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Down);
    EXPECT_TRUE(shows("count 7 "));

    // The pop-up menu: a press opens it and gives it the focus; closed again, Down chooses the
    // next entry.
    QAbstractItemView* list = openPopUp(widgetFor(host, q::picker("Kind")));
    ASSERT_NE(list, nullptr);
    QTest::keyClick(list, Qt::Key_Escape);
    settle(window);
    ASSERT_FALSE(list->isVisible());
    key(Qt::Key_Down);
    EXPECT_TRUE(shows("kind 1 "));
    EXPECT_TRUE(shows("count 7 ")) << "the keys left the stepper with the focus";
}

namespace {

// Two steps, each with one button at the same place: "Apply and continue" moves to the next
// step, whose "Not now" counts its clicks.
class TwoSteps final : public View {
  public:
    explicit TwoSteps(int* notNow) : notNow_(notNow) {}
    State<int> step{this, 0};
    Element body() const override {
        int* counted = notNow_;
        auto s = step.binding();
        return VStack(leading, 10,
                      {
                          *step == 0 ? Button("Apply and continue", [s] { s.set(1); })
                                     : Button("Not now", [counted] { ++*counted; }),
                          Text(*step == 0 ? "Step one" : "Step two"),
                      })
            .padding(20);
    }

  private:
    int* notNow_;
};

// A press and release at `at` in `window`'s coordinates, at the given time stamp, as the window
// system delivers them.
void clickStamped(QWidget* top, QPoint at, quint64 stamp) {
    const QPointF local(at), global(top->mapToGlobal(at));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, local, local, global, Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        e.setTimestamp(stamp);
        QApplication::sendEvent(top->windowHandle(), &e);
    }
    QApplication::processEvents();
}

} // namespace

// A double click on a step's button runs it once: the second click lands on the next step's
// button that stands in its place in the moment it appeared, and is not taken. A click there
// after the double-click time is a click of its own.
TEST_F(QtControls, TheSecondClickOfADoubleClickIsNotTakenByTheButtonThatTookThePlaceOfTheFirst) {
    int notNow = 0;
    QtWindow window("Steps", {420, 200});
    window.host().setRoot(make<TwoSteps>(&notNow));
    window.show(false);
    settle(window);
    QWidget* apply = widgetFor(window.host(), q::button("Apply and continue"));
    ASSERT_NE(apply, nullptr);
    QWidget* top = apply->window();
    const QPoint at = apply->mapTo(top, apply->rect().center());
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const quint64 t0 = 1'000'000;

    clickStamped(top, at, t0);
    settle(window);
    ASSERT_NE(nodeFor(window.host(), q::text("Step two")), nullptr);
    QWidget* later = widgetFor(window.host(), q::button("Not now"));
    ASSERT_NE(later, nullptr);
    ASSERT_TRUE(later->geometry().contains(later->parentWidget()->mapFrom(top, at))) << "it stands where Apply was";
    clickStamped(top, at, t0 + quint64(interval) / 4);
    settle(window);
    EXPECT_EQ(notNow, 0) << "the double click's second click";

    clickStamped(top, at, t0 + quint64(interval) * 3);
    settle(window);
    EXPECT_EQ(notNow, 1) << "a click of its own";
}

namespace {

// The dark pixels of a widget drawn on white.
int inkOf(QWidget* w) {
    const QImage img = w->grab().toImage();
    int ink = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) ++ink;
    return ink;
}

} // namespace

// A text with a lead-in draws the lead-in semibold: wider and with more ink than the same words
// in one weight, of the same height, and it wraps as one text.
TEST_F(QtControls, ALeadInIsDrawnSemiboldBeforeTheRestOfItsText) {
    QtWindow window("Lead-in", {420, 200});
    window.host().setRoot(VStack(leading, 10,
                                 {
                                     LeadInText("Microphone: ", "Equalizer").font(Font::system(13)),
                                     Text("Microphone: Equalizer").font(Font::system(13)),
                                     Text("Equalizer").font(Font::system(13)),
                                     LeadInText("You switched off: ", "Clipboard history, Window layouts, Keys")
                                         .font(Font::system(13))
                                         .fixedSize(false, true)
                                         .frame(150, std::nullopt, Alignment::leading()),
                                 })
                              .padding(20)
                              .background(Color::white()));
    window.show(false);
    settle(window);
    std::vector<QWidget*> texts;
    std::function<void(const Node&)> walk = [&](const Node& n) {
        if (n.kind == Kind::text)
            if (QWidget* w = window.host().widgetFor(n.id)) texts.push_back(w);
        n.forEachChild(walk);
    };
    walk(*window.host().host().root());
    ASSERT_EQ(texts.size(), 4u);
    QWidget* lead = texts[0];
    QWidget* plain = texts[1];
    EXPECT_GT(lead->width(), plain->width()) << "the semibold lead-in is wider";
    EXPECT_GT(inkOf(lead), inkOf(plain)) << "and darker";
    EXPECT_EQ(lead->height(), plain->height());
    EXPECT_GE(texts[3]->height(), 2 * plain->height()) << "a long one wraps";
}

namespace {

// The open or save panel shown now, if any.
QFileDialog* shownPanel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

} // namespace

// An open or save panel's side bar lists the person's home and the folders in it, nothing of the
// machine around it (its own home, its root).
TEST_F(QtControls, APanelsSideBarListsOnlyThePersonsHomeAndItsFolders) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("quendal-person-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "Documents");
    std::filesystem::create_directories(home / "Desktop");
    QtWindow window("Panels", {420, 200});
    window.host().setRoot(Text("Panels"));
    window.show(false);
    settle(window);
    const QList<QUrl> expected = {QUrl::fromLocalFile(QString::fromStdString(home.string())),
                                  QUrl::fromLocalFile(QString::fromStdString((home / "Desktop").string())),
                                  QUrl::fromLocalFile(QString::fromStdString((home / "Documents").string()))};

    viewkit::SavePanelRequest save;
    save.directory = (home / "Documents").string();
    save.home = home.string();
    window.host().runSavePanel(save, [](std::optional<std::string>) {});
    QApplication::processEvents();
    QFileDialog* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->sidebarUrls(), expected);
    panel->reject();
    QApplication::processEvents();

    // Without a home named, the folder it starts in and its folders.
    viewkit::OpenPanelRequest open;
    open.directory = home.string();
    window.host().runOpenPanel(open, [](std::optional<std::vector<std::string>>) {});
    QApplication::processEvents();
    panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->sidebarUrls(), expected);
    panel->reject();
    QApplication::processEvents();
    std::filesystem::remove_all(home);
}

// A panel never leads above the simulated disk that holds the person's home (Users/<name>):
// the parent button at its root, a parent chosen in the look-in list, a folder typed into the
// name field all bring it back to the root, and a name typed outside is never answered.
TEST_F(QtControls, APanelNeverLeadsAboveTheDiskOfThePersonsHome) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("quendal-panel-disk-" + std::to_string(::getpid()));
    const fs::path disk = base / "Simulated Mac";
    const fs::path home = disk / "Users" / "desk";
    fs::create_directories(home / "Documents");
    QtWindow window("Panels", {420, 200});
    window.host().setRoot(Text("Panels"));
    window.show(false);
    settle(window);
    const QString root = QString::fromStdString(disk.string());
    auto onTheDisk = [&](const QString& path) {
        const QString clean = QDir::cleanPath(path);
        return clean == root || clean.startsWith(root + "/");
    };
    std::optional<std::string> answer;
    bool answered = false;
    viewkit::SavePanelRequest save;
    save.directory = home.string();
    save.home = home.string();
    window.host().runSavePanel(save, [&](std::optional<std::string> chosen) {
        answered = true;
        answer = std::move(chosen);
    });
    QApplication::processEvents();
    QFileDialog* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    auto* up = panel->findChild<QAbstractButton*>("toParentButton");
    auto* lookIn = panel->findChild<QComboBox*>("lookInCombo");
    auto* field = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(up && lookIn && field);

    // Up from the home to the root, and once more: still the root.
    for (int i = 0; i < 3; ++i) {
        if (up->isEnabled()) QTest::mouseClick(up, Qt::LeftButton);
        QApplication::processEvents();
        QApplication::processEvents();
    }
    EXPECT_EQ(QDir::cleanPath(panel->directory().absolutePath()).toStdString(), disk.string());

    // The machine's root chosen in the look-in list.
    lookIn->showPopup();
    QApplication::processEvents();
    QAbstractItemView* list = lookIn->view();
    QStringList listedOutside;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QString shown = list->model()->index(row, 0).data().toString();
        if (shown.startsWith("/") && !onTheDisk(shown)) listedOutside.push_back(shown);
    }
    EXPECT_TRUE(listedOutside.isEmpty()) << "the look-in list names " << listedOutside.join(", ").toStdString();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QString shown = list->model()->index(row, 0).data().toString();
        if (shown != "/") continue;
        const QModelIndex outside = list->model()->index(row, 0);
        list->scrollTo(outside);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(outside).center());
    }
    if (list->isVisible()) QTest::keyClick(list, Qt::Key_Escape); // nothing outside to choose
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(onTheDisk(panel->directory().absolutePath())) << panel->directory().absolutePath().toStdString();

    // Folders above the root typed into the name field, then a file outside typed as the name.
    const fs::path outsideFile = base / "escaped.json";
    for (const QString& typed :
         {QString("/"), QString("/etc"), QString("../../.."), QString::fromStdString(outsideFile.string())}) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_EQ(shownPanel(), panel) << typed.toStdString() << ": the panel stays up";
        EXPECT_TRUE(onTheDisk(panel->directory().absolutePath()))
            << typed.toStdString() << " led to " << panel->directory().absolutePath().toStdString();
        // What the panel lists is on the disk.
        auto* view = panel->findChild<QAbstractItemView*>("listView");
        ASSERT_NE(view, nullptr);
        QStringList outside;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            const QString entry =
                view->model()->index(row, 0, view->rootIndex()).data(QFileSystemModel::FilePathRole).toString();
            if (!onTheDisk(entry)) outside.push_back(entry);
        }
        EXPECT_TRUE(outside.isEmpty()) << outside.join(", ").toStdString();
    }
    EXPECT_FALSE(answered) << (answer ? *answer : std::string("none"));
    EXPECT_FALSE(fs::exists(outsideFile));

    // A name on the disk is answered.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::fromStdString((home / "Documents" / "kept.json").string()));
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, std::optional<std::string>((home / "Documents" / "kept.json").string()));
    QApplication::processEvents();

    // An open panel answers no file outside, typed or pasted.
    std::ofstream(outsideFile) << "{}";
    answered = false;
    viewkit::OpenPanelRequest open;
    open.directory = home.string();
    open.home = home.string();
    window.host().runOpenPanel(open, [&](std::optional<std::vector<std::string>>) { answered = true; });
    QApplication::processEvents();
    panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    field = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->setText(QString::fromStdString(outsideFile.string()));
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(answered);
    ASSERT_EQ(shownPanel(), panel);
    EXPECT_TRUE(onTheDisk(panel->directory().absolutePath()));
    panel->reject();
    QApplication::processEvents();
    fs::remove_all(base);
}
