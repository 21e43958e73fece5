#include "Quendal/Display/Panel.h"

#include <QWidget>
#include <QtGui/QScreen>
