// Tied continuations joined into their first note.
#include <algorithm>
#include <vector>

#include "score/links/element_links.h"
#include "score/structure/score_maintenance.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace {


int32_t Count(StaffHandle staff) { return staff && *staff ? (*staff)->symbolCount : 0; }

// The last member of the chord that starts at i.
int32_t ChordLast(StaffHandle staff, int32_t i) {
  const int32_t count = Count(staff);
  while (i + 1 < count && (GetStaffSymbol(staff, i)->flags & chordNext)) ++i;
  return i;
}

void DropRecord(StaffHandle staff, int32_t index) {
  StaffSymbol* s = GetStaffSymbol(staff, index);
  if (!s) return;
  ReleaseAttributeRecord(staff, s->attrIndex);
  s->attrIndex = -1;
}

// Inserts a rest after the index; false when the staff cannot grow.
bool InsertRestAfter(StaffHandle staff, int32_t index, const StaffSymbol& like, uint32_t duration) {
  if (InsertStaffSymbol(staff, index + 1) < 0) return false;
  StaffSymbol* rest = GetStaffSymbol(staff, index + 1);
  *rest = like;
  rest->pitch = -1;
  rest->attrIndex = -1;
  rest->flags &= static_cast<uint16_t>(~(chordNext | kBeamedToNext));
  rest->duration = duration;
  rest->splitLength = 0;
  return true;
}

// Longest first, equal lengths highest first; only the last lacks chordNext.
void SortChord(StaffHandle staff, int32_t first) {
  const int32_t last = ChordLast(staff, first);
  StaffSymbol* base = *(*staff)->symbols;
  std::stable_sort(base + first, base + last + 1, [](const StaffSymbol& a, const StaffSymbol& b) {
    return a.duration != b.duration ? a.duration > b.duration : a.pitch > b.pitch;
  });
  for (int32_t i = first; i <= last; ++i) {
    if (i < last) base[i].flags |= chordNext;
    else base[i].flags &= static_cast<uint16_t>(~chordNext);
  }
}

// Where the chord holding the symbol starts, in ticks from the staff's start.
int64_t SymbolStart(StaffHandle staff, int32_t index) {
  const int32_t first = FindChordStart(staff, index);
  int64_t time = 0;
  for (int32_t i = 0; i < first; ++i)
    if (!(GetStaffSymbol(staff, i)->flags & chordNext)) time += GetStaffSymbol(staff, i)->duration;
  return time;
}

}  // namespace

bool LinkTiedNotes(StaffHandle staff, int32_t earlier, int32_t later) {
  const int32_t count = Count(staff);
  if (earlier < 0 || later <= earlier || later >= count) return false;
  const StaffSymbol* a = GetStaffSymbol(staff, earlier);
  const StaffSymbol* b = GetStaffSymbol(staff, later);
  if (a->pitch < 0 || a->pitch != b->pitch) return false;
  const int32_t aFirst = FindChordStart(staff, earlier), bFirst = FindChordStart(staff, later);
  if (aFirst == bFirst || SymbolStart(staff, earlier) + a->duration != SymbolStart(staff, later)) return false;
  // The slur would lose its end with the note.
  if (const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, later);
      r && (r->slur.ends.inId || r->slur.ends.outId || r->tie.ends.outId))
    return false;
  const int32_t bLast = ChordLast(staff, bFirst);
  const bool adjacent = bFirst == ChordLast(staff, aFirst) + 1;
  uint32_t advance = GetStaffSymbol(staff, ChordLast(staff, aFirst))->duration;
  const uint32_t oldDuration = a->duration;
  const uint32_t newDuration = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a->duration} + b->duration, UINT32_MAX));
  const uint16_t beamed = b->flags & kBeamedToNext;

  // The later note leaves its chord; the time its chord carried stays.
  DropRecord(staff, later);
  StaffSymbol* bs = GetStaffSymbol(staff, later);
  // Where the later chord goes, the earlier one is beamed as it was.
  const bool vanishes = bFirst == bLast && adjacent;
  if (vanishes)
    for (int32_t i = aFirst; i <= ChordLast(staff, aFirst); ++i) {
      StaffSymbol* member = GetStaffSymbol(staff, i);
      member->flags = static_cast<uint16_t>((member->flags & ~kBeamedToNext) | beamed);
    }
  if (bFirst == bLast) {
    if (adjacent) {
      advance = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{advance} + bs->duration, UINT32_MAX));
      DeleteStaffSymbol(staff, later);
    } else {
      bs->pitch = -1;
    }
  } else if (later == bLast) {
    StaffSymbol* before = GetStaffSymbol(staff, later - 1);
    if (before->duration == bs->duration) {
      before->flags &= static_cast<uint16_t>(~chordNext);
      DeleteStaffSymbol(staff, later);
    } else {
      bs->pitch = -1;
    }
  } else {
    DeleteStaffSymbol(staff, later);
  }

  StaffSymbol* as = GetStaffSymbol(staff, earlier);
  as->splitLength = static_cast<int32_t>(oldDuration);
  as->duration = newDuration;
  // The shortest member carries the chord's time; what it lacks a rest
  // after the chord carries, what it has too much a rest member does.
  SortChord(staff, aFirst);
  const int32_t aLast = ChordLast(staff, aFirst);
  const StaffSymbol like = *GetStaffSymbol(staff, aLast);
  if (like.duration < advance) {
    InsertRestAfter(staff, aLast, like, advance - like.duration);
  } else if (like.duration > advance) {
    GetStaffSymbol(staff, aLast)->flags |= chordNext;
    if (!InsertRestAfter(staff, aLast, like, advance)) GetStaffSymbol(staff, aLast)->flags &= static_cast<uint16_t>(~chordNext);
  }
  InvalidateSymbolTimes(staff, aFirst);
  ScoreHandle score = (*staff)->score;
  MarkScoreDirty(score, kDirtyTiming);
  RefreshDirtyScore(score, kDirtyTiming);
  RebuildScoreLinks(score);
  return true;
}

bool MergeTiedNote(StaffHandle staff, int32_t member, int32_t limit, int32_t* state) {
  const StaffSymbol* m = GetStaffSymbol(staff, member);
  if (!m || m->pitch < 0) return false;
  const int32_t count = Count(staff);
  limit = std::min(limit, count - 1);
  const int32_t mFirst = FindChordStart(staff, member), mLast = ChordLast(staff, mFirst);
  const int64_t mDuration = m->duration;
  // Walk the chords after m's, adding up their time.
  int64_t passed = GetStaffSymbol(staff, mLast)->duration;
  int32_t c = -1;
  for (int32_t j = mLast + 1; j <= limit && c < 0;) {
    if (passed > mDuration) return false;
    const int32_t last = ChordLast(staff, j);
    for (int32_t k = j; k <= last && k <= limit; ++k) {
      const StaffSymbol* s = GetStaffSymbol(staff, k);
      if (s->pitch < 0) {
        if (s->pitch == kFillerPitch && state && *state == 0) *state = 1;
        return false;
      }
      if (s->pitch == m->pitch) {
        c = k;
        break;
      }
      if (state) *state = 2;
    }
    if (c >= 0) break;
    passed += GetStaffSymbol(staff, last)->duration;
    j = last + 1;
  }
  if (c < 0) return false;
  const int32_t cFirst = FindChordStart(staff, c), cLast = ChordLast(staff, cFirst);
  const bool cInChord = cLast > cFirst;
  const bool mAlone = mLast == mFirst;
  const bool mCarries = member == mLast;
  const StaffSymbol cs = *GetStaffSymbol(staff, c);
  const int64_t span = passed + cs.duration;
  const uint32_t oldDuration = static_cast<uint32_t>(mDuration);
  const uint32_t newDuration = static_cast<uint32_t>(std::min<int64_t>(std::max(mDuration, span), UINT32_MAX));

  StaffSymbol* ms = GetStaffSymbol(staff, member);
  ms->flags = static_cast<uint16_t>((ms->flags & ~kBeamedToNext) | (cs.flags & kBeamedToNext));
  ms->flags2 = static_cast<uint16_t>((cs.flags2 & 0xFF00) | (ms->flags2 & 0x00FF));
  std::copy(cs.marks, cs.marks + sizeof cs.marks, ms->marks);

  // The continuation goes; where it carries time that nothing else takes
  // over, it stays as a rest.
  if ((cInChord && c == cLast) || (!cInChord && !mCarries)) {
    DropRecord(staff, c);
    StaffSymbol* rest = GetStaffSymbol(staff, c);
    rest->pitch = -1;
  } else {
    DropRecord(staff, c);
    DeleteStaffSymbol(staff, c);
  }

  ms = GetStaffSymbol(staff, member);
  int32_t chordEnd = mLast;
  if (newDuration > oldDuration) {
    ms->splitLength = static_cast<int32_t>(oldDuration);
    ms->duration = newDuration;
  }
  if (mAlone && cInChord) {
    // A rest of m's old length carries the time m carried.
    ms->flags |= chordNext;
    if (InsertRestAfter(staff, member, *GetStaffSymbol(staff, member), oldDuration)) ++chordEnd;
  } else if (mCarries && !mAlone) {
    const uint32_t before = GetStaffSymbol(staff, member - 1)->duration;
    if (span > before) {
      const StaffSymbol like = *GetStaffSymbol(staff, member);
      InsertRestAfter(staff, chordEnd, like, static_cast<uint32_t>(span - before));
    }
  }
  SortChord(staff, mFirst);
  InvalidateSymbolTimes(staff, mFirst);
  return true;
}

void MergeTiedNotes(StaffHandle staff, int32_t first, int32_t last) {
  if (!GetStaffSymbol(staff, first)) return;
  const int32_t start = FindChordStart(staff, first);
  // Each merge removes or quiets a symbol, so the passes are bounded.
  for (int32_t guard = Count(staff); guard >= 0; --guard) {
    bool merged = false;
    for (int32_t k = ChordLast(staff, start); k >= start && !merged; --k) {
      int32_t state = 0;
      merged = MergeTiedNote(staff, k, last, &state);
    }
    if (!merged) break;
  }
  ScoreHandle score = (*staff)->score;
  MarkScoreDirty(score, kDirtyTiming);
  RefreshDirtyScore(score, kDirtyTiming);
  RebuildScoreLinks(score);
}
