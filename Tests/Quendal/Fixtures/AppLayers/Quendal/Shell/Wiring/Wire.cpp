#include "../../Audio/Model.h"
#include "../Root.h"
#include "../Run.h"
#include "ViewKitQt/QtWindow.h"
#include <QApplication>
