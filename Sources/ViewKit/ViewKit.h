#pragma once
// Everything a page needs: views, modifiers, view members, presentations and the shared
// components. See README.md in this folder.

#include "ViewKit/Animation.h"
#include "ViewKit/Binding.h"
#include "ViewKit/Color.h"
#include "ViewKit/Components.h"
#include "ViewKit/Element.h"
#include "ViewKit/Environment.h"
#include "ViewKit/Font.h"
#include "ViewKit/Geometry.h"
#include "ViewKit/Layout.h"
#include "ViewKit/Painter.h"
#include "ViewKit/Presenter.h"
#include "ViewKit/Task.h"
#include "ViewKit/View.h"
#include "ViewKit/Views.h"
