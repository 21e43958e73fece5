#include <QApplication>
#include "SimulatedWeb/Server.h"
#include "QuendalKit/Recipe.h"
