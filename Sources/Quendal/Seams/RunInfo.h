#pragma once
// What a page reads of the run it is shown in: the app's version and build, and the locale of
// the run's Mac (names are ordered and dates and numbers written for it). The shell puts both
// on the main window's and the drawer's roots; a page shown on its own finds the version as
// built and the neutral locale.
//
//     viewkit::EnvironmentValue<quendalkit::RecipeWording::Locale> locale{this, seams::localeKey};

#include "Quendal/Seams/AppInfo.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "ViewKit/Environment.h"

namespace seams {

inline const viewkit::EnvironmentKey<AppVersion> appVersionKey{"appVersion", AppVersion::built()};
inline const viewkit::EnvironmentKey<quendalkit::RecipeWording::Locale> localeKey{"locale",
                                                                                  quendalkit::RecipeWording::Locale{}};

} // namespace seams
