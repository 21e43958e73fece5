#pragma once
#include <QWindow>
