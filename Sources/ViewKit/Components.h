#pragma once
// The shared visual components every page is built from.

#include "ViewKit/Brand.h"
#include "ViewKit/BrandButtonStyle.h"
#include "ViewKit/BrandCard.h"
#include "ViewKit/DisclosureRow.h"
#include "ViewKit/LogoMark.h"
#include "ViewKit/PanelHeader.h"
#include "ViewKit/SectionLabel.h"
#include "ViewKit/StatusChip.h"
#include "ViewKit/Wordmark.h"
