#pragma once
// One QApplication for the whole test program, on Qt's offscreen platform.

#include <QApplication>

namespace inputtest {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "QuendalInputTests";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

} // namespace inputtest
