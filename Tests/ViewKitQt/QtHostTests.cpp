#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "QtTestApp.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

using namespace viewkit;
using viewkitqt::QtHost;
using viewkitqt::QtWindow;

namespace {

class Sample final : public View {
  public:
    State<bool> on{this, true};
    State<int> count{this, 0};
    Element body() const override {
        return VStack(leading, 12, {
            PanelHeader("switch.2", "Features", std::string("Switch the parts you use")),
            SectionLabel("Features"),
            BrandCard({
                HStack(10, {Image("display").font(Font::system(18)), Text("External displays").font(Brand::headline), Spacer(),
                            Toggle("External displays", on.binding()).labelsHidden()}),
                Text("Brightness, contrast and color for external monitors.").font(Brand::caption).foregroundStyle(Color::secondary()),
            }),
            HStack(8, {StatusChip("Active", StatusChip::good), StatusChip("Needs a grant", StatusChip::warn), StatusChip("Off", StatusChip::neutral)}),
            HStack(8, {Button("Apply", [this] { count.set(*count + 1); }).buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                       Button("Later", [] {}).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                       Button("Cancel", [] {}).buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)),
                       Button("Native", [] {})}),
            Text("Pressed " + std::to_string(*count)),
            Image("no.such.symbol"),
        }).padding(20);
    }
};

}  // namespace

TEST(QtHostTests, RendersSampleToPNG) {
    qttest::app();
    runtime::TestRuntime rt;
    QtWindow window("Sample", {560, 420});
    window.host().setRoot(make<Sample>());
    window.show(false);
    rt.runUntilIdle();
    std::string error;
    ASSERT_TRUE(window.renderToPNG("/tmp/vkqt-sample.png", &error)) << error;
}
