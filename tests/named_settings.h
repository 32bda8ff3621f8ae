// The encoder settings a test or bench case varies, the searches and the
// reference kind spelled by name as the writer takes them, and the one
// mapping from them to the configuration the gateway makes.
#pragma once

#include "library/settings.h"
#include "include/reelcast/settings.h"
#include "core/config.h"

namespace reelcast::test {

struct NamedSettings {
  const char* psearch = "LOGARITHMIC";
  const char* bsearch = "CROSS2";
  const char* reference = "ORIGINAL";
  const char* decisions = "CLASSIC";
  int rangePixels = 10;
  int qscaleI = 8;
  int qscaleP = 10;
  int qscaleB = 25;
};

// The settings s names, the rest at their defaults.
inline Settings SettingsOf(const NamedSettings& s) {
  Settings settings;
  settings.psearch = PSearchNamed(s.psearch);
  settings.bsearch = BSearchNamed(s.bsearch);
  settings.searchRange = s.rangePixels;
  settings.reference = ReferenceNamed(s.reference);
  settings.decisions = DecisionsNamed(s.decisions);
  settings.qscaleI = s.qscaleI;
  settings.qscaleP = s.qscaleP;
  settings.qscaleB = s.qscaleB;
  return settings;
}

// The configuration the gateway makes of s for `pictures` pictures.
inline Config ConfigOf(const NamedSettings& s, int pictures) {
  return MakeConfig(SettingsOf(s), pictures);
}

}  // namespace reelcast::test
