// Symbol note scheduling: the note's span; trills and repeated-note
// tremolos from the attribute record; runs; the two-note tremolo.
#include "playback/symbol_scheduling.h"

#include <algorithm>
#include <cmath>

#include "score/ornaments.h"
#include "playback/devices/staff_device.h"
#include "playback/transport.h"
#include "score/links/element_links.h"
#include "score/time/measure_table.h"
#include "score/symbol_attributes.h"

namespace {

int64_t QuarterFraction(int32_t value) { return MulDivRound(value, kQuarterTicks, 256); }

bool IsBlackKey(int32_t pitch) {
  const int32_t c = ((pitch % 12) + 12) % 12;
  return c == 1 || c == 3 || c == 6 || c == 8 || c == 10;
}

// The trill's notes; the start of the symbol's own note after them, or -1
// when the trill is too short to play (the plain note then sounds).
int64_t ScheduleTrill(StaffPlayState* state, StaffHandle staff, int32_t index, int32_t pitch, int64_t start,
                      int64_t end, const SymbolAttributeRecord& r) {
  const int64_t length = std::max<int64_t>(2, QuarterFraction(static_cast<int16_t>(r.trill[0])));
  const int32_t percent = static_cast<int16_t>(r.trill[1]);
  const int64_t stop =
      percent == 0 ? end : start + MulDivRound(static_cast<int32_t>(std::min<int64_t>(end - start, INT32_MAX)), percent, 100);
  const int32_t upper = std::clamp(pitch + r.trillInterval, 0, 127);
  const int64_t h = std::min<int64_t>(length / 2, 2520);
  const bool upperFirst = r.trillOption != 0;
  if (stop - start < (upperFirst ? length : 2 * length) + h) return -1;
  int64_t t = start;
  int32_t code = 3000;
  if (upperFirst) {
    AddPendingNote(state, staff, index, code++, t, t + length, upper, -1, 1);
    t += length;
  }
  while (stop - t >= h + 2 * length) {
    AddPendingNote(state, staff, index, code, t, t + length, pitch, -1, 1);
    AddPendingNote(state, staff, index, code + 1, t + length, t + 2 * length, upper, -1, 1);
    t += 2 * length;
    code += 2;
  }
  return t;
}

void ScheduleTremolo(StaffPlayState* state, StaffHandle staff, int32_t index, int64_t start, int64_t end,
                     const SymbolAttributeRecord& r) {
  const int64_t length = std::max<int64_t>(2, QuarterFraction(r.tremoloValue));
  int64_t t = start;
  int32_t code = 4000;
  while (end - t > length) {
    AddPendingNote(state, staff, index, code++, t, t + length, -1, -1, 1);
    t += length;
  }
  if (end - t >= length / 2) AddPendingNote(state, staff, index, code, t, end, -1, -1, 0);
}

// Opening notes from the start, closing notes back from the end; the
// symbol's own note keeps what lies between.
void ScheduleOrnament(StaffPlayState* state, StaffHandle staff, int32_t index, int32_t pitch, int64_t d,
                      const SymbolAttributeRecord& r, int64_t* start, int64_t* end) {
  StaffSymbol opening[kMaxOrnamentNotes];
  StaffSymbol closing[kMaxOrnamentNotes];
  int16_t nOpen = 0, nClose = 0;
  ExpandOrnamentNotes(&r, static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX)), kQuarterTicks, pitch, &nOpen, opening,
                      &nClose, closing);
  auto velocity = [](const StaffSymbol& s) { return s.velocity == 255 ? -1 : int32_t{s.velocity}; };
  int32_t code = 1000;
  for (int16_t k = 0; k < nOpen; ++k) {
    const StaffSymbol& s = opening[k];
    // A step beyond the top key has no sound; its time still passes.
    if (s.pitch >= 0) AddPendingNote(state, staff, index, code, *start, *start + s.duration, s.pitch, velocity(s), 1);
    ++code;
    if (!((s.flags & 1) && k != nOpen - 1)) *start += s.duration;
  }
  for (int16_t k = static_cast<int16_t>(nClose - 1); k >= 0; --k) {
    const StaffSymbol& s = closing[k];
    if (s.pitch >= 0) AddPendingNote(state, staff, index, code, *end - s.duration, *end, s.pitch, velocity(s), 1);
    ++code;
    if (!(k > 0 && (closing[k - 1].flags & 1))) *end -= s.duration;
  }
}

constexpr int32_t kMaxLinkedNotes = 128;

// The two-note tremolo of a chord that starts a flagged tie: the stroke
// counts from the first member whose record carries them, the linked chord
// through the tie's partner staff and id.
void ScheduleLinkedTremolo(StaffHandle staff, StaffPlayState* state, int32_t symbolIndex, int64_t start,
                           int64_t end) {
  const int32_t first = FindChordStart(staff, symbolIndex);
  const int32_t count = static_cast<int32_t>((*staff)->symbolCount);
  int32_t counts[2] = {0, 0};
  bool countsFound = false;
  uint32_t id = 0;
  StaffHandle partner = nullptr;
  for (int32_t i = first; i >= 0 && i < count; ++i) {
    const StaffSymbol* member = GetStaffSymbol(staff, i);
    if (const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, i)) {
      if (!countsFound && r->play.linkCount >= 1 && r->play.linkFlag) {
        counts[0] = r->play.strokeCounts[0];
        counts[1] = r->play.strokeCounts[1];
        countsFound = true;
      }
      if (!id && r->tie.ends.outId > 0 && r->tie.bytes[2]) id = GetElementLinkOut(staff, i, &partner, kLinkTie);
    }
    if (!(member->flags & chordNext)) break;
  }
  // Fixed room: the render side steps the score. The pending table holds
  // far fewer notes than a chord could, so the notes past it would be
  // dropped anyway.
  LinkedNote linked[kMaxLinkedNotes];
  int32_t linkedCount = 0;
  const bool firstOfChord = symbolIndex == first;
  if (firstOfChord && id && partner) {
    const int32_t target = FindElementLinkIn(partner, id, staff, kLinkTie);
    const int32_t partnerCount = static_cast<int32_t>((*partner)->symbolCount);
    for (int32_t i = target >= 0 ? FindChordStart(partner, target) : -1;
         i >= 0 && i < partnerCount && linkedCount < kMaxLinkedNotes; ++i) {
      const StaffSymbol* note = GetStaffSymbol(partner, i);
      const int32_t pitch = note->playPitch <= 127 ? note->playPitch : note->pitch;
      linked[linkedCount++] = {i, note->pitch < 0 ? -1 : pitch, note->velocity};
      if (!(note->flags & chordNext)) break;
    }
  }
  const StaffSymbol* head = GetStaffSymbol(staff, first);
  ScheduleTwoNoteTremolo(state, staff, symbolIndex, start, end, head ? int64_t{head->duration} : 0, counts[0], counts[1],
                         firstOfChord, partner == staff, std::span<const LinkedNote>(linked, static_cast<size_t>(linkedCount)));
}

}  // namespace

bool ScheduleRunNotes(StaffPlayState* state, StaffHandle staff, int32_t symbolIndex, int32_t pitch, int64_t start,
                      int64_t end, int64_t d, const SymbolRun& run) {
  if (run.count == 0 || (run.kind != 1 && run.kind != 3)) return false;
  const int32_t n = std::abs(static_cast<int32_t>(run.count));
  const int32_t direction = run.count < 0 ? -1 : 1;
  const bool black = IsBlackKey(pitch);
  // The run notes are walked twice, counted and then scheduled: the render
  // side steps the score, so nothing here allocates.
  auto forEachRunNote = [&](auto&& use) {
    int32_t index = 0;
    for (int32_t k = 1; k <= n - 1; ++k) {
      const int32_t p = pitch + direction * k;
      if (p < 0 || p > 127) break;
      if (run.kind == 1 || IsBlackKey(p) == black) use(index++, p);
    }
    return index;
  };
  const int32_t count = forEachRunNote([](int32_t, int32_t) {});
  if (count == 0) return false;
  const int32_t base = run.kind == 1 ? 6000 : 5000;
  if (run.allAtOnce) {
    const int64_t length = std::max<int64_t>(2, d);
    forEachRunNote([&](int32_t k, int32_t p) {
      AddPendingNote(state, staff, symbolIndex, base + k, start, start + length, p, -1, 1);
    });
    return true;
  }
  const int64_t t0 = start + QuarterFraction(run.offset);
  const int64_t step = (end - t0) / static_cast<int64_t>(count + 1);
  if (step < 2) return false;
  AddPendingNote(state, staff, symbolIndex, 0, start, t0 + step, -1, -1, 0);
  forEachRunNote([&](int32_t k, int32_t p) {
    const int64_t at = t0 + static_cast<int64_t>(k + 1) * step;
    AddPendingNote(state, staff, symbolIndex, base + k, at, at + step, p, -1, 1);
  });
  return true;
}

int64_t TwoNoteTremoloStroke(int32_t count1, int32_t count2) {
  // Counts come from files: beyond eight strokes either way a shift would leave the tick range.
  const int32_t shift = std::clamp(std::max(count1, count2), -8, 8);
  return shift >= 0 ? int64_t{kQuarterTicks} >> shift : int64_t{kQuarterTicks} << -shift;
}

void ScheduleTwoNoteTremolo(StaffPlayState* state, StaffHandle staff, int32_t symbolIndex, int64_t start, int64_t end,
                            int64_t firstDuration, int32_t count1, int32_t count2, bool firstOfChord, bool sameStaff,
                            std::span<const LinkedNote> linked) {
  const int64_t u = TwoNoteTremoloStroke(count1, count2);
  const int64_t e = end + firstDuration;
  int32_t code = 2000;
  if (2 * e > 2 * start + 3 * u)
    for (int64_t t = start; 2 * t < 2 * e - 3 * u; t += 2 * u) AddPendingNote(state, staff, symbolIndex, code++, t, t + u, -1, -1, 0);
  if (!firstOfChord) return;
  for (const LinkedNote& note : linked) {
    if (note.pitch < 0) continue;
    for (int64_t t = start + u;; t += 2 * u) {
      const int64_t stop = e - t >= u ? t + u : e;
      if (e - t < u && 2 * (e - t) < u) break;
      if (sameStaff) AddPendingNote(state, staff, note.symbolIndex, code++, t, stop, -1, -1, 0);
      else AddPendingNote(state, staff, symbolIndex, code++, t, stop, note.pitch, note.velocity, 1);
      if (stop >= e) break;
    }
  }
}

void ScheduleSymbolNotes(StaffHandle staff, StaffPlayState* state, int32_t symbolIndex, const StaffSymbol* symbol,
                         int32_t delay, int16_t withLinks) {
  // Rests and fillers (negative pitches) have no sound.
  if (!staff || !state || !symbol || symbol->pitch < 0) return;
  const TransportState& t = Transport();
  // Octave lines move the played pitch away from the written one.
  const int32_t played = symbol->playPitch <= 127 ? symbol->playPitch : symbol->pitch;
  const SymbolAttributeRecord* record = GetAttributeRecord(staff, symbol->attrIndex);
  if (record && record->freeSlot) record = nullptr;
  int64_t d = 0;
  if (!record && ((*staff)->kind == kDrumStaff || (*staff)->kind == kStaffKind8)) {
    d = 10080;
  } else {
    d = std::max<int64_t>(1, MulDivRound(static_cast<int32_t>(std::min<uint32_t>(symbol->duration, INT32_MAX)),
                                         symbol->playPercent, 100));
  }
  // 32767 marks a symbol without an offset.
  const int32_t rawOffset = (*staff)->kind == kTempoStaff || symbol->playOffset == 32767 ? 0 : symbol->playOffset;
  const int64_t offset = QuarterFraction(rawOffset);
  // Never before its written time: the delay is the lead that early notes have.
  const int64_t written = int64_t{t.MeasureStart} + state->NextSymbolTime;
  int64_t start = std::max<int64_t>(0, written + std::max<int64_t>(0, offset + delay));
  int64_t end = start + d;
  if (record) {
    ScheduleOrnament(state, staff, symbolIndex, played, d, *record, &start, &end);
    if (record->trillFlag) {
      const int64_t after = ScheduleTrill(state, staff, symbolIndex, played, start, end, *record);
      if (after >= 0) start = after;
    } else if (record->tremoloFlag && record->tremoloValue != 0) {
      ScheduleTremolo(state, staff, symbolIndex, start, end, *record);
      return;
    } else if (record->play.runCount != 0) {
      const SymbolRun run = {record->play.runKind, record->play.runAllAtOnce != 0, record->play.runOffset,
                             record->play.runCount};
      if (ScheduleRunNotes(state, staff, symbolIndex, played, start, end, d, run)) return;
    }
  }
  if (end <= start) return;
  if (withLinks && ChordStartsFlaggedLink1(staff, symbolIndex)) {
    ScheduleLinkedTremolo(staff, state, symbolIndex, start, end);
    return;
  }
  // The chord that starts the link plays this one's strokes.
  if (ChordEndsFlaggedLink1(staff, symbolIndex)) return;
  AddPendingNote(state, staff, symbolIndex, 0, start, end, played != symbol->pitch ? played : -1, -1, 0);
}
