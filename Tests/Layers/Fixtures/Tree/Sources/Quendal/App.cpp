#include "QuendalKit/Recipe.h"
#include "SimulatedWeb/Server.h"
#include <QApplication>
