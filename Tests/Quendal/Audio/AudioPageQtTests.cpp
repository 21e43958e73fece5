// The audio page in real Qt widgets: a band's vertical slider dragged with the mouse and reset
// with a double click, and stepped with the arrow keys.

#include "AudioPageSupport.h"
#include "Quendal/Audio/EQBandsView.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include "../../ViewKitQt/FocusRingPixels.h"
#include "../../ViewKitQt/QtTestApp.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace {

using namespace audiotest;
namespace q = viewkit::q;

struct QtAudioPage : PageFixture {
    std::unique_ptr<viewkitqt::QtWindow> window;

    void SetUp() override {
        qttest::app();
        PageFixture::SetUp();
        change([](AudioSettings& s) { s.eq.enabled = true; });
        window = std::make_unique<viewkitqt::QtWindow>("Audio", viewkit::Size{640, 1400});
        window->host().environmentObject(*model).environmentObject(*features);
        window->host().setRoot(viewkit::make<AudioPanel>());
        window->show(false);
        settle();
    }
    void TearDown() override {
        window.reset();
        QApplication::processEvents();
        PageFixture::TearDown();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            rt.runUntilIdle();
            window->host().settle();
            QApplication::processEvents();
        }
    }
    QWidget* widgetFor(const viewkit::Query& query) {
        const viewkit::Node* root = window->host().host().root();
        const viewkit::Node* n = root ? qttest::findNode(*root, query) : nullptr;
        return n ? window->host().widgetFor(n->id) : nullptr;
    }
    void move(QWidget* top, QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), top->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(top->windowHandle(), &e);
        settle();
    }
    double gain(std::size_t band) { return model->eqProfile().bands.at(band).gainDB; }
};

TEST_F(QtAudioPage, DraggingABandWithTheMouseSnapsAndADoubleClickResetsIt) {
    QWidget* slider = widgetFor(q::label("250 Hz"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->height(), 110);
    QWidget* top = slider->window();
    const QPoint middle = slider->mapTo(top, QPoint(slider->width() / 2, slider->height() / 2));

    QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, middle);
    for (int dy : {-20, -40, -80}) move(top, middle + QPoint(0, dy));
    EXPECT_EQ(gain(3), 12) << "above the top of the track";
    move(top, middle + QPoint(0, 1));
    EXPECT_EQ(gain(3), 0) << "the dead zone around 0";
    move(top, middle + QPoint(0, 200));
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, middle + QPoint(0, 200));
    settle();
    EXPECT_EQ(gain(3), -12) << "below the bottom";
    EXPECT_EQ(model->settings().eq.defaultProfile.bands[3].gainDB, -12) << "written through the model";
    for (std::size_t i = 0; i < model->eqProfile().bands.size(); ++i) {
        if (i != 3) {
            EXPECT_EQ(gain(i), 0);
        }
    }

    const QPoint nearTop = slider->mapTo(top, QPoint(slider->width() / 2, 10));
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, nearTop);
    settle();
    EXPECT_EQ(gain(3), 0) << "a double click sets 0 wherever it lands";
}

// The band's drag needs no distance: a plain click on the track sets the value under it, and
// the write waiting in the model's save window goes to disk when the click ends.
TEST_F(QtAudioPage, APlainClickOnABandsTrackSetsItsValueAndSavesAtTheEnd) {
    QWidget* slider = widgetFor(q::label("250 Hz"));
    ASSERT_NE(slider, nullptr);
    QWidget* top = slider->window();
    // A change just before opens the save window, so the click's write waits in it.
    change([](AudioSettings& s) { s.eq.defaultProfile.bands[0].gainDB = 2; });
    const QPoint nearTop = slider->mapTo(top, QPoint(slider->width() / 2, 10));
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, nearTop);
    settle();
    const double expected = audioapp::VSlider::valueAt(10, slider->height(), -12, 12);
    ASSERT_NE(expected, 0);
    EXPECT_EQ(gain(3), expected) << "set at the press, before any move";
    EXPECT_TRUE(model->saveWaiting());
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, nearTop);
    settle();
    EXPECT_EQ(gain(3), expected);
    EXPECT_FALSE(model->saveWaiting());
    EXPECT_EQ(onDisk().eq.defaultProfile.bands[3].gainDB, expected) << "on disk once the click ends";
}

// A band clicked at its middle (0 dB, the dead zone) has the keyboard focus and its ring; each
// Up key then moves it one step of its label, and audio.json keeps what the label shows.
TEST_F(QtAudioPage, ABandsArrowKeysStepWhatItsLabelShowsAndThatIsSaved) {
    QWidget* slider = widgetFor(q::label("250 Hz"));
    ASSERT_NE(slider, nullptr);
    QWidget* top = slider->window();
    const QPoint middle = slider->mapTo(top, QPoint(slider->width() / 2, slider->height() / 2));
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, middle);
    settle();
    ASSERT_EQ(gain(3), 0);
    const viewkit::Node* band = qttest::findNode(*window->host().host().root(), q::label("250 Hz"));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(window->host().host().focusedNode(), band->id) << "the click gave the band the focus";
    // The ring: accent-coloured pixels just above and below the band's track (the response
    // curve, violet too, crosses its sides).
    const QImage image = window->widget()->grab().toImage();
    const QRect track(slider->mapTo(window->widget(), QPoint(0, 0)), slider->size());
    const int ring = qttest::ringPixelsAround(image, track, 3, false);
    EXPECT_GE(ring, 12) << "a focus ring around the focused band";

    QTest::keyClick(top->windowHandle(), Qt::Key_Up);
    settle();
    EXPECT_EQ(gain(3), 1) << "one key, one step of the label";
    EXPECT_NE(qttest::findNode(*window->host().host().root(), q::text("+1")), nullptr) << "the label says +1";
    QTest::keyClick(top->windowHandle(), Qt::Key_Up);
    QTest::keyClick(top->windowHandle(), Qt::Key_Down);
    QTest::keyClick(top->windowHandle(), Qt::Key_Up);
    settle();
    EXPECT_EQ(gain(3), 2);
    rt.advance(runtime::seconds(1));
    settle();
    EXPECT_FALSE(model->saveWaiting());
    EXPECT_EQ(onDisk().eq.defaultProfile.bands[3].gainDB, 2) << "audio.json keeps what the label shows";
    EXPECT_NE(qttest::findNode(*window->host().host().root(), q::text("+2")), nullptr);
}

} // namespace

namespace {

TEST_F(QtAudioPage, MixerSlidersTakeTheirTint) {
    engineSays(OutputEngine::State::running("Speakers", true));
    output->callbacks.onMixApps({MixApp("com.tunes", "Tunes", std::nullopt, true, {1}, true)});
    change([](AudioSettings& s) { s.mix.set("com.rec", 0.5, false, "Recorder"); });
    settle();
    auto sliderOf = [&](const char* label) -> QSlider* {
        QWidget* w = widgetFor(q::label(label));
        if (!w) return nullptr;
        if (auto* s = qobject_cast<QSlider*>(w)) return s;
        return w->findChild<QSlider*>();
    };
    QSlider* live = sliderOf("Tunes volume");
    QSlider* stopped = sliderOf("Recorder volume");
    ASSERT_NE(live, nullptr);
    ASSERT_NE(stopped, nullptr);
    const auto light = viewkit::ColorScheme::light;
    EXPECT_EQ(live->palette().color(QPalette::Highlight).rgb(),
              viewkit::Brand::violetBright.resolve(light).rgb24() | 0xFF000000u);
    // The dimmed row's translucent secondary colour, as it shows over the window background.
    const auto over = viewkit::Color::secondary().resolve(light);
    const auto under = viewkit::systemColor(viewkit::Color::Semantic::windowBackground, light);
    const QColor dim = stopped->palette().color(QPalette::Highlight);
    EXPECT_EQ(dim.alpha(), 255);
    EXPECT_NEAR(dim.greenF(), over.g * over.a + under.g * (1 - over.a), 1.0 / 255);
}

} // namespace
