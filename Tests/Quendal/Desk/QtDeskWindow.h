#pragma once
// The desk window shown for real in one appearance, drawn to "<QUENDAL_DESK_SNAPSHOTS>/<name>-
// light.png" (or -dark) when that variable names a folder.

#include "DeskWorld.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "Quendal/Desk/DeskView.h"
#include "Quendal/Desk/DeskWindow.h"
#include "ViewKitQt/QtWindow.h"

#include <gtest/gtest.h>

namespace desktest {

inline std::unique_ptr<viewkitqt::QtWindow>
showDeskWindow(DeskWorld& w, viewkit::ColorScheme scheme, const std::string& snapshotName,
               viewkit::Size size = {desk::DeskView::width, desk::DeskView::height}) {
    auto window = std::make_unique<viewkitqt::QtWindow>(desk::windowTitle(), size);
    window->setColorScheme(scheme);
    window->host().setRoot(viewkit::make<desk::DeskView>(w.desk));
    window->show(true);
    window->host().settle();
    if (const char* folder = std::getenv("QUENDAL_DESK_SNAPSHOTS"); folder && *folder) {
        std::string error;
        const std::string tag = scheme == viewkit::ColorScheme::dark ? "dark" : "light";
        EXPECT_TRUE(window->renderToPNG(std::string(folder) + "/" + snapshotName + "-" + tag + ".png", &error))
            << error;
    }
    return window;
}

} // namespace desktest
