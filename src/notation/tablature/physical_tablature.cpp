#include "notation/tablature/physical_tablature.h"

#include <algorithm>
#include <iterator>

#include "foundation/memory/memory.h"
#include "notation/tablature/fingering_search.h"
#include "notation/tablature/fretted_tablature.h"
#include "notation/tablature/tablature_record.h"
#include "score/staff_symbols.h"

namespace {

constexpr uint16_t kFixedFingering = 0x20;  // the search leaves such a note where it is

// Harmonicas, button rows and sub-type 1000 have no frets.
bool IsFretted(const TablatureRecord* tab) {
  return tab->subType != 1000 && tab->subType != kHarmonicaTablature && tab->subType != kButtonRowTablature;
}

bool MatchesStrings(const TablatureRecord* tab, const int16_t* openPitches, int16_t count, bool reversed) {
  if (!IsFretted(tab) || tab->stringCount != count) return false;
  for (int16_t s = 0; s < count; ++s) {
    const int16_t model = reversed ? static_cast<int16_t>(count - 1 - s) : s;
    if (tab->strings[s].openPitch != static_cast<uint16_t>(openPitches[model])) return false;
  }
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
  if (const TablatureRecord* tab = TablatureOf(GetStaffTablature(leader))) {
    int16_t kept = kFingeringFailed;
    if (MatchesStrings(tab, openPitches, count, false)) kept = kTablatureFingeringKept;
    else if (MatchesStrings(tab, openPitches, count, true)) kept = kTablatureFingeringKeptReversed;
    if (kept != kFingeringFailed) {
      // A score played before it was drawn has not been fingered yet.
      EnsureTablatureFingering(leader);
      return kept;
    }
  }
  // Positions fixed on the staff's own strings say nothing about the model's.
  ScoreHandle score = (*leader)->score;
  const int32_t first = (*leader)->index;
  const int32_t staves = score ? std::max(1, CountStaffGroupStaves(score, first)) : 1;
  for (int32_t si = first; score && si < first + staves && si < (*score)->staffCount; ++si) {
    StaffHandle st = GetScoreStaff(score, si);
    for (int32_t i = 0; st && i < (*st)->symbolCount; ++i) {
      StaffSymbol* s = GetStaffSymbol(st, i);
      s->flags = static_cast<uint16_t>(s->flags & ~kFixedFingering);
    }
  }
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
