// Ornaments expanded into timed notes, for playback and the singing voice.
#include "score/ornaments.h"

#include <cstring>

#include "score/time/measure_table.h"

void AppendOrnamentNote(StaffSymbol* notes, int16_t* count, int32_t pitch, int32_t velocity, int32_t duration,
                        bool tied, bool atFront) {
  if (!notes || !count || *count < 0 || *count >= kMaxOrnamentNotes) return;
  StaffSymbol* at = notes + *count;
  if (atFront) {
    std::memmove(notes + 1, notes, sizeof(StaffSymbol) * static_cast<size_t>(*count));
    at = notes;
  }
  std::memset(at, 0, sizeof *at);
  at->pitch = static_cast<int8_t>(pitch & 0xFF);
  at->velocity = velocity < 0 ? 255 : static_cast<uint8_t>(velocity);
  at->flags = tied ? 1 : 0;
  at->duration = static_cast<uint32_t>(duration < 0 ? 0 : duration);
  ++*count;
}

void ExpandOrnamentNotes(const SymbolAttributeRecord* r, int32_t duration, int32_t unit, int32_t pitch,
                         int16_t* openingCount, StaffSymbol* opening, int16_t* closingCount, StaffSymbol* closing) {
  *openingCount = 0;
  *closingCount = 0;
  if (!r) return;
  const int64_t base = MulDivRound(unit, r->ornamentNoteLength, 256);
  // Shifts past the width of the length would be undefined; they leave nothing.
  auto lengthOf = [&](const OrnamentStep& s) -> int64_t { return s.lengthShift >= 31 ? 0 : base >> s.lengthShift; };
  int64_t total = 0;
  for (int32_t k = 0; k < 10; ++k) {
    const OrnamentStep& s = r->ornamentSteps[k];
    if (!s.used || s.atEnd) continue;
    bool laterTaken = false;
    for (int32_t j = k + 1; j < 10 && !laterTaken; ++j) laterTaken = r->ornamentSteps[j].used && !r->ornamentSteps[j].atEnd;
    const int64_t length = lengthOf(s);
    const int64_t added = !s.tied || !laterTaken ? length : 0;
    total += added;
    if (total > duration) {
      total -= added;
      break;
    }
    AppendOrnamentNote(opening, openingCount, pitch + s.pitchOffset, s.velocity, static_cast<int32_t>(length), s.tied,
                       false);
  }
  if (r->graceGroupOn) {
    const int64_t g = MulDivRound(unit, r->graceNoteLength, 256);
    for (int16_t offset : r->graceNotes) {
      if (offset == 127) continue;
      if (total + g < duration) {
        AppendOrnamentNote(opening, openingCount, pitch + offset, 255, static_cast<int32_t>(g), false, false);
        total += g;
      }
    }
  }
  bool first = true;
  for (int32_t k = 9; k >= 0; --k) {
    const OrnamentStep& s = r->ornamentSteps[k];
    if (!s.used || !s.atEnd) continue;
    const int64_t length = lengthOf(s);
    if (!first && !s.tied) total += length;
    first = false;
    if (total > duration) break;
    AppendOrnamentNote(closing, closingCount, pitch + s.pitchOffset, s.velocity, static_cast<int32_t>(length), s.tied,
                       true);
  }
}
