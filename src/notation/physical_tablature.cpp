#include "notation/physical_tablature.h"

#include <algorithm>
#include <iterator>

#include "foundation/memory/memory.h"
#include "notation/fingering_search.h"
#include "notation/fretted_tablature.h"
#include "notation/tablature_record.h"

namespace {

// Harmonicas, button rows and sub-type 1000 have no frets.
bool IsFretted(const TablatureRecord* tab) {
  return tab->subType != 1000 && tab->subType != kHarmonicaTablature && tab->subType != kButtonRowTablature;
}

bool MatchesStrings(const TablatureRecord* tab, const int16_t* openPitches, int16_t count) {
  if (!IsFretted(tab) || tab->stringCount != count) return false;
  for (int16_t s = 0; s < count; ++s)
    if (tab->strings[s].openPitch != static_cast<uint16_t>(openPitches[s])) return false;
  return true;
}

}  // namespace

Handle BuildPhysicalTablature(const int16_t* openPitches, const int16_t* fretCounts, int16_t count) {
  Handle made = NewHandleClearTagged(static_cast<int32_t>(sizeof(TablatureRecord)), kTablatureTag);
  if (!made) return nullptr;
  TablatureRecord* tab = TablatureOf(made);
  tab->subType = kFrettedTablature;
  tab->sharedWithGroup = 1;
  tab->usePlaybackPitch = 0;
  tab->harmonicsByHead = 1;
  std::copy(std::begin(kDefaultFingeringWeights), std::end(kDefaultFingeringWeights), tab->fingeringWeights);
  tab->stringCount = std::clamp<int16_t>(count, 0, kMaxTablatureStrings);
  for (int16_t s = 0; s < tab->stringCount; ++s) {
    tab->strings[s].openPitch = static_cast<uint16_t>(std::clamp<int16_t>(openPitches[s], 0, 127));
    tab->strings[s].fretCount = static_cast<uint16_t>(std::max<int16_t>(fretCounts[s], 0));
    tab->strings[s].firstFret = 0;
  }
  return made;
}

int16_t FingerStaffOnModelStrings(StaffHandle leader, const int16_t* openPitches, const int16_t* fretCounts,
                                  int16_t count) {
  if (!leader || !*leader || count <= 0) return kFingeringFailed;
  if (const TablatureRecord* tab = TablatureOf(GetStaffTablature(leader)))
    if (MatchesStrings(tab, openPitches, count)) return kTablatureFingeringKept;
  Handle stand = BuildPhysicalTablature(openPitches, fretCounts, count);
  if (!stand) return kFingeringFailed;
  // The stand-in takes the staff's place only while the search runs, so
  // the staff's own tablature (and its fingering state) is not touched.
  Handle kept = (*leader)->tablature;
  (*leader)->tablature = stand;
  ComputeTablatureFingering(leader);
  (*leader)->tablature = kept;
  DisposeHandle(stand);
  return kFingeredOnModelStrings;
}
