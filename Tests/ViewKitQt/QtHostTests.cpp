#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>
#include <QTextLayout>
#include <QWidget>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "QtTestApp.h"
#include "QtWheel.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtHostImpl.h" // the node widgets, for where a text is drawn
#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/QtWindow.h"
#include "ViewKitQt/Symbols.h"

using namespace viewkit;
using viewkitqt::QtHost;
using viewkitqt::QtWindow;

namespace {

class Counter final : public View {
  public:
    State<int> count{this, 0};
    State<bool> asButton{this, true};
    Element body() const override {
        return VStack(leading, 8,
                      {
                          Text("Count " + std::to_string(*count)).id("count"),
                          *asButton ? Button("Add", [this] { count.set(*count + 1); }).id("slot")
                                    : Text("Plain").id("slot"),
                          Button("Switch", [this] { asButton.set(false); }).id("switch"),
                      })
            .padding(20);
    }
};

// A rail of three steps, the current one selected, and a value that changes often.
class Rail final : public View {
  public:
    State<int> current{this, 1};
    Element body() const override {
        std::vector<Element> rows;
        for (int i = 1; i <= 3; ++i)
            rows.push_back(Text("Step " + std::to_string(i)).accessibilitySelected(*current == i));
        rows.push_back(Text("Live").accessibilityUpdatesFrequently());
        rows.push_back(Button("Next", [this] { current.set(*current + 1); }));
        return VStack(leading, 8, std::move(rows)).padding(20);
    }
};

QWidget* widgetAt(QtHost& host, const Query& q) {
    std::function<const Node*(const Node&)> find = [&](const Node& n) -> const Node* {
        if (q.matches(n)) return &n;
        const Node* hit = nullptr;
        n.forEachChild([&](const Node& c) {
            if (!hit) hit = find(c);
        });
        return hit;
    };
    const Node* n = host.host().root() ? find(*host.host().root()) : nullptr;
    return n ? host.widgetFor(n->id) : nullptr;
}

struct Fixture : ::testing::Test {
    Fixture() { qttest::app(); }
    runtime::TestRuntime rt;
};

} // namespace

using QtHostTest = Fixture;

TEST_F(QtHostTest, RebuildKeepsWidgetsOfKeptViewsAndReplacesAChangedKind) {
    QtWindow window("Counter", {400, 300});
    window.host().setRoot(make<Counter>());
    window.show(false);
    window.host().settle();
    QWidget* countText = widgetAt(window.host(), q::text("Count 0"));
    QWidget* button = widgetAt(window.host(), q::button("Add"));
    ASSERT_NE(countText, nullptr);
    ASSERT_NE(button, nullptr);
    const auto created = window.host().widgetsCreated();

    // A click runs the action; the rebuild updates the text in place.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    rt.runUntilIdle();
    window.host().settle();
    EXPECT_EQ(widgetAt(window.host(), q::text("Count 1")), countText);
    EXPECT_EQ(widgetAt(window.host(), q::button("Add")), button);
    EXPECT_EQ(window.host().widgetsCreated(), created);

    // The same place with another kind of view gets a new widget; the old one goes.
    QPointer<QWidget> old = button;
    QWidget* switcher = widgetAt(window.host(), q::button("Switch"));
    QTest::mouseClick(switcher, Qt::LeftButton, {}, switcher->rect().center());
    rt.runUntilIdle();
    window.host().settle();
    EXPECT_EQ(widgetAt(window.host(), q::button("Add")), nullptr);
    EXPECT_NE(widgetAt(window.host(), q::text("Plain")), nullptr);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(widgetAt(window.host(), q::text("Count 1")), countText);
}

TEST_F(QtHostTest, CardMetricsFollowTheSharedComponents) {
    QtWindow window("Card", {400, 300});
    window.host().setRoot(VStack(leading, 0, {BrandCard({Text("Inside"), Text("Second")}), Spacer()}).frame(400, 300));
    window.show(false);
    window.host().settle();
    QWidget* inside = widgetAt(window.host(), q::text("Inside"));
    QWidget* second = widgetAt(window.host(), q::text("Second"));
    ASSERT_TRUE(inside && second);
    const QPoint a = inside->mapTo(window.widget(), QPoint(0, 0));
    const QPoint b = second->mapTo(window.widget(), QPoint(0, 0));
    EXPECT_EQ(a, QPoint(12, 12));                     // padded 12 points
    EXPECT_EQ(b.y() - (a.y() + inside->height()), 8); // 8 points between items
    // The card is as wide as the space offered.
    QWidget* text = inside->parentWidget();
    while (text && text->width() < 400 && text != window.widget()) text = text->parentWidget();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->width(), 400);
}

namespace {

// The window's alert that is shown now, if any.
QMessageBox* shownMessageBox(QtWindow& window) {
    for (auto* b : window.widget()->findChildren<QMessageBox*>())
        if (b->isVisible()) return b;
    return nullptr;
}

} // namespace

TEST_F(QtHostTest, AlertAnswersReturnWithItsFirstButtonAndReportsTheResponse) {
    QtWindow window("Alert", {400, 300});
    window.host().setRoot(Text("Window"));
    window.show(true);
    window.host().settle();
    std::vector<AlertResponse> answers;
    AlertRequest r;
    r.messageText = "Delete “Home”?";
    r.informativeText = "It cannot be undone.";
    r.buttons = {"Cancel", AlertButton::withoutKey("Delete")};
    window.host().presentAlert(r, [&](AlertResponse a) { answers.push_back(a); });

    auto* box = window.widget()->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text().toStdString(), "Delete “Home”?");
    EXPECT_EQ(box->informativeText().toStdString(), "It cannot be undone.");
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text().toStdString(), "Cancel");
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(answers, std::vector<AlertResponse>{alertFirstButton});

    window.host().presentAlert(r, [&](AlertResponse a) { answers.push_back(a); });
    QApplication::processEvents();
    QMessageBox* second = shownMessageBox(window);
    ASSERT_NE(second, nullptr);
    QPushButton* act = nullptr;
    for (auto* b : second->findChildren<QPushButton*>())
        if (b->text() == "Delete") act = b;
    ASSERT_NE(act, nullptr);
    EXPECT_FALSE(act->isDefault());
    QTest::mouseClick(act, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(answers, (std::vector<AlertResponse>{alertFirstButton, alertSecondButton}));
}

// Text areas sit between the alert's texts and its buttons, under the texts, in the fixed-width
// font, read-only and wrapping; two areas stay apart, with their labels; the alert fits the
// screen however long a text is, a long one scrolling under the wheel; a style change, which has
// the message box lay itself out anew, keeps them in their place; and the buttons still answer.
TEST_F(QtHostTest, AnAlertsTextAreasLieBetweenItsTextAndButtonsAndTheAlertFitsTheScreen) {
    QtWindow window("Alert", {400, 300});
    window.host().setRoot(Text("Window"));
    window.show(true);
    window.host().settle();
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\n";
    std::vector<AlertResponse> answers;
    AlertRequest r;
    r.messageText = "Run these?";
    r.informativeText = "Both run.";
    r.textAreas = {{"First:", std::string(3000, 'w')}, {"Second:", lines}};
    r.buttons = {"Cancel", AlertButton::withoutKey("Run")};
    window.host().presentAlert(r, [&](AlertResponse a) { answers.push_back(a); });
    QApplication::processEvents();
    QMessageBox* box = shownMessageBox(window);
    ASSERT_NE(box, nullptr);
    const auto areas = box->findChildren<QPlainTextEdit*>();
    ASSERT_EQ(areas.size(), 2);
    QLabel* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    QPushButton* run = nullptr;
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == "Run") run = b;
    ASSERT_NE(run, nullptr);
    const auto top = [box](const QWidget* w) { return w->mapTo(box, QPoint(0, 0)).y(); };

    for (const char* when : {"as shown", "after a style change"}) {
        SCOPED_TRACE(when);
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(box->frameGeometry())) << "the alert fits the screen";
        EXPECT_LT(top(informative), top(areas[0]));
        EXPECT_LT(top(areas[0]) + areas[0]->height(), top(areas[1])) << "the areas apart";
        EXPECT_LE(top(areas[1]) + areas[1]->height(), top(run)) << "the buttons below the areas";
        EXPECT_LE(run->mapTo(box, QPoint(0, run->height())).y(), box->height()) << "the buttons inside the alert";
        EXPECT_GE(areas[0]->mapTo(box, QPoint(0, 0)).x(), informative->mapTo(box, QPoint(0, 0)).x())
            << "under the texts";
        for (auto* area : areas) {
            EXPECT_TRUE(area->isVisible());
            EXPECT_TRUE(area->isReadOnly());
            EXPECT_TRUE(QFontInfo(area->font()).fixedPitch());
            EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "wrapped, never cut at the edge";
        }
        EXPECT_EQ(areas[0]->toPlainText().toStdString(), std::string(3000, 'w'));
        EXPECT_GT(areas[0]->verticalScrollBar()->maximum(), 0)
            << "the long word wraps into more lines than there is room for";
        ASSERT_GT(areas[1]->verticalScrollBar()->maximum(), 0) << "too long for the screen: it scrolls";
        const int before = areas[1]->verticalScrollBar()->value();
        qttest::turnWheel(areas[1]->viewport(), -2);
        QApplication::processEvents();
        EXPECT_GT(areas[1]->verticalScrollBar()->value(), before);
        QEvent restyled(QEvent::StyleChange);
        QApplication::sendEvent(box, &restyled);
        QApplication::processEvents();
    }
    std::vector<std::string> labels;
    for (auto* l : box->findChildren<QLabel*>())
        if (l->text() == "First:" || l->text() == "Second:") labels.push_back(l->text().toStdString());
    EXPECT_EQ(labels.size(), 2u);
    QTest::mouseClick(run, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(answers, std::vector<AlertResponse>{alertSecondButton});
}

// Whatever an alert is handed, it lays out no more than its bounds: an area of 3.5 MB holds its
// first units and "…", a message, an informative text, a label and a button's title of megabytes
// theirs, and the alert still answers.
TEST_F(QtHostTest, AnAlertHandedMegabytesLaysOutOnlyItsBounds) {
    QtWindow window("Alert", {400, 300});
    window.host().setRoot(Text("Window"));
    window.show(true);
    window.host().settle();
    const std::string huge = "echo " + std::string(3'500'000, 'x');
    std::vector<AlertResponse> answers;
    AlertRequest r;
    // Words of a few letters each, so that the texts wrap (a word longer than the screen is wide
    // is not broken in the message's texts, only in an area).
    auto words = [](char letter) {
        std::string s;
        while (s.size() < 3'500'000) s += std::string(7, letter) + " ";
        return s;
    };
    r.messageText = words('m');
    r.informativeText = words('i');
    r.textAreas = {{words('l'), huge}};
    r.buttons = {"Cancel", AlertButton::withoutKey(std::string(3'500'000, 'b'))};
    // A button's title is cut too (its width is the title's, as on any button).
    window.host().presentAlert(r, [&](AlertResponse a) { answers.push_back(a); });
    QApplication::processEvents();
    QMessageBox* box = shownMessageBox(window);
    ASSERT_NE(box, nullptr);
    const auto areas = box->findChildren<QPlainTextEdit*>();
    ASSERT_EQ(areas.size(), 1);
    const QString shown = areas[0]->toPlainText();
    EXPECT_EQ(static_cast<std::size_t>(shown.size()), AlertTextArea::maxShownUnits);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("echo xxx")));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "the cut is marked";
    EXPECT_EQ(static_cast<std::size_t>(box->text().size()), AlertRequest::maxTextUnits);
    EXPECT_EQ(static_cast<std::size_t>(box->informativeText().size()), AlertRequest::maxTextUnits);
    bool labelCut = false;
    QPushButton* run = nullptr;
    for (auto* l : box->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("lll")))
            labelCut = static_cast<std::size_t>(l->text().size()) == AlertRequest::maxTextUnits;
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text().startsWith(QStringLiteral("bbb"))) run = b;
    EXPECT_TRUE(labelCut);
    ASSERT_NE(run, nullptr);
    EXPECT_LE(static_cast<std::size_t>(run->text().size()), AlertRequest::maxTextUnits);
    QTest::mouseClick(run, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(answers, std::vector<AlertResponse>{alertSecondButton});
}

namespace {

class AlertGate final : public runtime::ObservableObject {
  public:
    runtime::Published<bool> open{this, false};
};

QPushButton* alertButtonTitled(QMessageBox* box, const char* title) {
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == title) return b;
    return nullptr;
}

} // namespace

// A disabled alert button ignores a real click and Return; enabled by its view while the alert
// is up, the same click answers and acts.
TEST_F(QtHostTest, ADisabledAlertButtonIgnoresClicksUntilItsViewEnablesIt) {
    struct Page final : View {
        Environment<AlertGate> gate{this};
        State<bool> asking{this, true};
        State<int> checks{this, 0};
        Element body() const override {
            return Text("Checks " + std::to_string(*checks))
                .alert("Update to open this file", asking.binding(),
                       {AlertButton("Check", [this] { checks.set(*checks + 1); }).disabled(!gate->open.get()),
                        AlertButton("Cancel", ButtonRole::cancel)});
        }
    };
    AlertGate gate;
    QtWindow window("Alert", {400, 300});
    window.host().environmentObject(gate);
    window.host().setRoot(make<Page>());
    window.show(true);
    window.host().settle();
    QApplication::processEvents();

    QPointer<QMessageBox> box;
    for (auto* b : window.widget()->findChildren<QMessageBox*>())
        if (b->isVisible()) box = b;
    ASSERT_FALSE(box.isNull());
    QPushButton* check = alertButtonTitled(box, "Check");
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    window.host().settle();
    EXPECT_TRUE(box->isVisible()) << "a disabled button answers nothing";
    EXPECT_NE(widgetAt(window.host(), q::text("Checks 0")), nullptr);

    gate.open.set(true);
    window.host().settle();
    QApplication::processEvents();
    EXPECT_TRUE(check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    QApplication::processEvents();
    window.host().settle();
    EXPECT_NE(widgetAt(window.host(), q::text("Checks 1")), nullptr);
    EXPECT_TRUE(!box || !box->isVisible());
}

TEST_F(QtHostTest, SymbolsDrawSomethingForEveryNameIncludingUnknownOnes) {
    auto inked = [](const std::string& name) {
        QImage img(24, 24, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        viewkitqt::drawSymbol(p, name, QRectF(0, 0, 24, 24), Qt::black);
        p.end();
        int n = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) n += qAlpha(img.pixel(x, y)) > 0;
        return n;
    };
    for (const auto& name : viewkitqt::knownSymbols()) EXPECT_GT(inked(name), 10) << name;
    EXPECT_FALSE(viewkitqt::isKnownSymbol("no.such.symbol"));
    // The recipe icons and the chips' and notices' symbols have their own glyphs.
    for (const char* name :
         {"house", "briefcase", "airplane", "laptopcomputer", "headphones", "music.mic", "cup.and.saucer", "building.2",
          "car", "gamecontroller", "tv", "fork.knife", "circle.dashed", "checkmark.circle.fill", "computermouse"})
        EXPECT_TRUE(viewkitqt::isKnownSymbol(name)) << name;
    EXPECT_GT(inked("no.such.symbol"), 10);
    for (const char* feature :
         {"display", "rectangle.split.2x2", "doc.on.clipboard", "keyboard", "slider.vertical.3", "mic"})
        EXPECT_TRUE(viewkitqt::isKnownSymbol(feature)) << feature;
    // The audio page's device, mute and app symbols.
    for (const char* name :
         {"speaker.wave.2", "speaker.slash.fill", "dot.radiowaves.left.and.right", "app", "ellipsis"})
        EXPECT_TRUE(viewkitqt::isKnownSymbol(name)) << name;
    // The sidebar's page symbols and the onboarding, backup, TV and display warnings' symbols.
    for (const char* name :
         {"archivebox", "lock.shield", "sparkle.magnifyingglass", "fork.knife.circle", "questionmark.circle",
          "exclamationmark.circle", "arrow.down.circle", "app.badge", "display.trianglebadge.exclamationmark"})
        EXPECT_TRUE(viewkitqt::isKnownSymbol(name)) << name;
    // The venue page's header, file problem and clear-search symbols.
    for (const char* name : {"books.vertical", "doc.badge.ellipsis", "xmark.circle.fill", "magnifyingglass"})
        EXPECT_TRUE(viewkitqt::isKnownSymbol(name)) << name;
}

TEST_F(QtHostTest, RendersToPNGInTheChosenAppearance) {
    const auto dir = std::filesystem::temp_directory_path() / "vkqt-render";
    std::filesystem::create_directories(dir);
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        QtWindow window("Render", {320, 200});
        window.setColorScheme(scheme);
        window.host().setRoot(VStack({Text("Hello"), StatusChip("Active", StatusChip::good)}));
        const auto file = dir / (scheme == ColorScheme::dark ? "dark.png" : "light.png");
        std::string error;
        ASSERT_TRUE(window.renderToPNG(file.string(), &error)) << error;
        QImage img(QString::fromStdString(file.string()));
        ASSERT_EQ(img.size(), QSize(320, 200));
        const QColor corner = img.pixelColor(2, 2);
        if (scheme == ColorScheme::dark) EXPECT_LT(corner.lightness(), 80);
        else EXPECT_GT(corner.lightness(), 200);
    }
    QtWindow window("Render", {100, 100});
    std::string error;
    EXPECT_FALSE(window.renderToPNG("/no/such/folder/x.png", &error));
    EXPECT_NE(error.find("does not exist"), std::string::npos);
}

TEST(NameFilters, ContentTypesBecomePatterns) {
    EXPECT_EQ(viewkitqt::nameFilterFor({"public.json"}), "Files (*.json)");
    EXPECT_EQ(viewkitqt::nameFilterFor({"norvane-setup", "gg.varn.norvane-backup"}),
              "Files (*.norvane-setup *.norvane-backup)");
    EXPECT_EQ(viewkitqt::nameFilterFor({}), "All files (*)");
}

// A wrapped text is measured, then placed and measured again at the width it asked for. Qt may
// break the lines differently at that narrower width (it counts the space at a break), and the
// text then sat centred, shifted right, in its frame.
TEST_F(QtHostTest, AWrappedTextFillsItsFrameFromTheLeadingEdgeAtEveryWidth) {
    const std::string tip = "Plays an inaudible tone to keep speakers from turning off during silence.";
    QtWindow window("Wrap", {500, 300});
    window.show(false);
    for (double size : {12.0, 13.0}) {
        for (double width = 200; width <= 420; width += 1) {
            window.host().setRoot(
                VStack(leading, 0,
                       {Rectangle().frame(std::nullopt, 2), Text(tip).font(Font::system(size)).fixedSize(false, true)})
                    .frame(width, 300, topLeading)
                    .frame(500, 300, topLeading));
            window.host().settle();
            auto* text = static_cast<viewkitqt::NodeWidget*>(widgetAt(window.host(), q::text(tip)));
            ASSERT_NE(text, nullptr);
            const Rect content = text->contentRect();
            EXPECT_EQ(content.origin.x, 0) << size << " pt at " << width;
            EXPECT_EQ(content.size.width, text->width()) << size << " pt at " << width;
        }
    }
}

namespace {

// The rows of a drawn widget that hold ink: a pixel darker than the light window behind it.
std::pair<int, int> inkRows(QWidget& w) {
    const QImage img = w.grab().toImage();
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).lightness() < 110) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return {top, bottom};
}

} // namespace

// A word wider than its frame (an outside name, a cut command quoted whole) breaks where it meets
// the frame's edge: the text is measured and drawn in as many lines as it needs, the words after
// it included, and none reaches past the frame.
TEST_F(QtHostTest, AWordWiderThanItsFrameBreaksIntoLinesThatFitTheFrame) {
    const std::string word(200, 'x');
    const std::string said = "Skipped \u201C" + word + "\u2026\u201D here.";
    const QFontMetricsF m(viewkitqt::toQFont(Font::system(12)));
    const int lineHeight = int(std::ceil(m.lineSpacing()));
    const int needed = int(std::ceil(m.horizontalAdvance(QString::fromStdString(word)) / 300)) + 1;
    QtWindow window("Long word", {500, 600});
    window.setColorScheme(ColorScheme::light);
    window.show(false);
    window.host().setRoot(VStack(leading, 0, {Text(said).font(Font::system(12)).fixedSize(false, true)})
                              .frame(300, 600, topLeading)
                              .frame(500, 600, topLeading));
    window.host().settle();
    auto* text = static_cast<viewkitqt::NodeWidget*>(widgetAt(window.host(), q::text(said)));
    ASSERT_NE(text, nullptr);
    EXPECT_LE(text->width(), 300);
    EXPECT_GE(text->height(), needed * lineHeight);
    // The last line ("here.") is drawn, in the last line's band.
    const auto [top, bottom] = inkRows(*text);
    EXPECT_GE(bottom, text->height() - lineHeight) << "ink from " << top << " to " << bottom;
}

// A sentence that wraps with an isolated right-to-left name in it: the isolates and the name may
// be drawn in fonts of taller lines than the text's own, and the text is measured as tall as it is
// laid out, so that its last line's descenders are not cut off at the frame's edge.
TEST_F(QtHostTest, AWrappedSentenceWithAnIsolatedNameIsAsTallAsItsLines) {
    const std::string said = "Your \u2068\u05E9\u05DC\u05D5\u05DD \u05E7\u05D5\u05DC 27Q\u2069 stays as it is; "
                             "the new setup goes to gypsy quay and yonder jetty, a good long way.";
    const QFont font = viewkitqt::toQFont(Font::system(13));
    QtWindow window("Isolated", {500, 400});
    window.show(false);
    for (double width : {180.0, 240.0, 300.0}) {
        window.host().setRoot(VStack(leading, 0, {Text(said).font(Font::system(13)).fixedSize(false, true)})
                                  .frame(width, 400, topLeading)
                                  .frame(500, 400, topLeading));
        window.host().settle();
        auto* text = static_cast<viewkitqt::NodeWidget*>(widgetAt(window.host(), q::text(said)));
        ASSERT_NE(text, nullptr);
        // As Qt lays the text out at the width it was given, line under line.
        QTextLayout layout(QString::fromStdString(said), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        double laidOut = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(text->contentRect().size.width);
            line.setPosition({0, laidOut});
            laidOut += line.height();
        }
        layout.endLayout();
        EXPECT_GE(text->contentRect().size.height + 0.5, laidOut) << "at " << width;
    }
}

namespace {

// Shows what the host's reduce-motion setting says.
class MotionProbe final : public View {
  public:
    EnvironmentValue<bool> reduceMotion{this, env::reduceMotion};
    Element body() const override { return Text(*reduceMotion ? "Still" : "Moving"); }
};

// A desktop style that animates nothing, as a desktop with animations turned off gives.
class StillStyle final : public QProxyStyle {
  public:
    StillStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_Widget_Animation_Duration) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

// The hosts read the desktop's reduce-motion setting, not a default, and follow it when the
// desktop's style changes while windows are open.
TEST_F(QtHostTest, ReduceMotionComesFromTheDesktopAndFollowsItsChanges) {
    QtWindow window("Motion", {300, 120});
    window.host().setRoot(make<MotionProbe>());
    window.show(false);
    window.host().settle();
    const bool before = viewkitqt::desktopReducesMotion();
    EXPECT_NE(widgetAt(window.host(), q::text(before ? "Still" : "Moving")), nullptr);

    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            rt.runUntilIdle();
            window.host().settle();
        }
    };
    QStyle* previous = QApplication::style();
    const QString previousName = previous ? previous->name() : QStringLiteral("Fusion");
    QApplication::setStyle(new StillStyle);
    settle();
    EXPECT_TRUE(viewkitqt::desktopReducesMotion());
    EXPECT_NE(widgetAt(window.host(), q::text("Still")), nullptr) << "the open window followed";
    QtWindow later("Later", {300, 120});
    later.host().setRoot(make<MotionProbe>());
    later.host().settle();
    EXPECT_NE(widgetAt(later.host(), q::text("Still")), nullptr) << "a new window starts with it";

    QApplication::setStyle(QStyleFactory::create(previousName));
    settle();
    EXPECT_EQ(viewkitqt::desktopReducesMotion(), before);
    EXPECT_NE(widgetAt(window.host(), q::text(before ? "Still" : "Moving")), nullptr);
}

TEST_F(QtHostTest, AccessibilityTraitsBecomeTheWidgetsStatesAndFollowRebuilds) {
    QtWindow window("Rail", {300, 300});
    window.host().setRoot(make<Rail>());
    window.show(false);
    window.host().settle();
    auto state = [&](const std::string& text) {
        QWidget* w = widgetAt(window.host(), q::text(text));
        EXPECT_NE(w, nullptr) << text;
        QAccessibleInterface* a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
        EXPECT_NE(a, nullptr) << text;
        return a ? a->state() : QAccessible::State{};
    };
    EXPECT_TRUE(state("Step 1").selected);
    EXPECT_FALSE(state("Step 2").selected);
    EXPECT_TRUE(viewkitqt::updatesFrequently(*widgetAt(window.host(), q::text("Live"))));
    EXPECT_FALSE(viewkitqt::updatesFrequently(*widgetAt(window.host(), q::text("Step 1"))));
    EXPECT_FALSE(state("Live").selected);

    QWidget* next = widgetAt(window.host(), q::button("Next"));
    ASSERT_NE(next, nullptr);
    QTest::mouseClick(next, Qt::LeftButton, {}, next->rect().center());
    rt.runUntilIdle();
    window.host().settle();
    EXPECT_FALSE(state("Step 1").selected) << "the kept widget's interface follows the rebuilt view";
    EXPECT_TRUE(state("Step 2").selected);
    QPushButton plain("Plain");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&plain)->role(), QAccessible::PushButton)
        << "Qt's own widgets keep their interface";
}
