#include "../../Audio/Model.h"
#include "../Root.h"
#include "ViewKitQt/QtWindow.h"
#include <QApplication>
