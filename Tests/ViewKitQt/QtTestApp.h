#pragma once
// One QApplication for the whole test program, on Qt's offscreen platform.

#include <QApplication>

#include "ViewKit/Node.h"
#include "ViewKit/Query.h"

namespace qttest {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "ViewKitQtTests";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// The first node of the tree, in reading order, that the query matches.
inline const viewkit::Node* findNode(const viewkit::Node& n, const viewkit::Query& q) {
    if (q.matches(n)) return &n;
    const viewkit::Node* hit = nullptr;
    n.forEachChild([&](const viewkit::Node& c) {
        if (!hit) hit = findNode(c, q);
    });
    return hit;
}

} // namespace qttest
