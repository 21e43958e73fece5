#include <QWidget>
#include <QtGui/QPainter>
#include "ViewKit/View.h"
