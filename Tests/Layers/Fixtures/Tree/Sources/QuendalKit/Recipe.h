#pragma once
#include "Support/Text.h"
