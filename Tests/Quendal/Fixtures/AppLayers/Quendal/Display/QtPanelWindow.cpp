#include "Quendal/Display/Panel.h"

#include "ViewKitQt/QtWindow.h"
#include <QWidget>
#include <QtGui/QScreen>
