// The note lookups that the part reader and the direction readers share.
#include "import/musicxml/musicxml_notes.h"

#include <algorithm>
#include <cstring>

#include "import/musicxml/musicxml_tree.h"
#include "score/staff_symbols.h"
#include "score/time/accidentals.h"
#include "score/time/key_signatures.h"

// The end of the chord is known only from chordNext, so the walk from the first symbol at the time
// includes the first one lacking that flag and then stops.
int32_t FindChordNoteAt(StaffHandle staff, int32_t time, int32_t pitch) {
  const int32_t index = FindSymbolIndexAtTime(staff, time);
  // The found symbol's time is shared state that the next search may change, so it is read at
  // once.
  if (index < 0 || GetLastFoundSymbolTime() != time) return -1;
  for (int32_t i = index; const StaffSymbol* s = GetStaffSymbol(staff, i); i++) {
    if (pitch < -1 ? s->pitch >= 0 : s->pitch == pitch) return i;
    if (!(s->flags & chordNext)) break;
  }
  return -1;
}

int32_t GetNoteStaffStep(StaffHandle staff, int32_t index, int32_t* shownAccidental) {
  static const int32_t kStepOfSemitone[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  const StaffSymbol* note = GetStaffSymbol(staff, index);
  if (!note) return 0;
  const int32_t tick = GetSymbolTime(staff, index);
  // A negative clef pitch counts as 0, which keeps the table index valid.
  const int32_t c = std::max(0, GetClefPitchAtTime(staff, tick));
  int32_t line = 0, accidental = 2;
  ComputeNoteLineAndAccidental(staff, note, &line, &accidental, index, tick);
  if (shownAccidental) *shownAccidental = accidental;
  return line - (kStepOfSemitone[c % 12] + 7 * (c / 12) + 8);
}

// 1 "above", 0 "below", -1 missing or anything else (compared exactly).
int32_t GetPlacementCode(const XmlNode* element) {
  const char* placement = GetXmlAttribute(element, "placement");
  if (!placement) return -1;
  return std::strcmp(placement, "above") == 0 ? 1 : std::strcmp(placement, "below") == 0 ? 0 : -1;
}
