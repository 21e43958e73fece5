#include "ViewKit/View.h"
#include <QWidget>
#include <QtGui/QPainter>
