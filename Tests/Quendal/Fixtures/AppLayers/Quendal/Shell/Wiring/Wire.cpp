#include "../Root.h"
#include "../../Audio/Model.h"
#include <QApplication>
