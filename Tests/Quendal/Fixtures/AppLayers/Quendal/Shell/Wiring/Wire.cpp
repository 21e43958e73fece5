#include "../../Audio/Model.h"
#include "../Root.h"
#include <QApplication>
