/*
 * Keeps effect entries in a resizable handle with a 16-bit count beside it, adjusts them when
 * score time is removed, and turns them into rectangles for drawing. The list functions go through
 * EffectEntryCount, which bounds the stored count by what the handle holds, and EffectEntries,
 * whose pointer is good until the memory moves. Around a structural change AnchorStaffEffects has
 * to run before and RestoreStaffEffectAnchors after; the entries themselves carry the anchors in
 * between.
 */
#include "score/instruments/staff_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/staff_record.h"

namespace {

constexpr FourCharTag kListTag = MakeTag("TFx1");
constexpr int32_t kEntrySize = static_cast<int32_t>(sizeof(StaffEffectEntry));

// Callers add and subtract in 64 bits and saturate here, so a sum beyond the 32-bit range stops at
// the limit instead of wrapping.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// 72 dpi offsets at the score's resolution, as the staff objects scale theirs.
int64_t ToScoreResolution(ScoreHandle score, int32_t value) {
  // A missing score or a resolution of 0 falls back to 72, which leaves the offset as it is. At
  // 144 an offset of -42 becomes -84; halves round away from zero, so 1 at 108 gives 2.
  const int32_t resolution = score && *score && (*score)->resolutionH > 0 ? (*score)->resolutionH : 72;
  return std::llround(static_cast<double>(value) * resolution / 72.0);
}

}  // namespace

void InitEffectParameters(EffectParameters* p) {
  std::memset(p, 0, sizeof *p);
  p->fixedFrequency = 1000, p->fixedResonance = 50, p->fixedGain = 50;
  p->lfoFrequency = 1000, p->lfoFrequencyMin = 500, p->lfoFrequencyMax = 2000;
  p->lfoResonance = 50, p->lfoGain = 50, p->lfoPeriod = 3000;
  p->wahFrequencyMin = 500, p->wahFrequencyMax = 2000, p->wahLevelMin = 20, p->wahLevelMax = 80;
  p->wahResonance = 50, p->wahGain = 50;
  p->distortionPower = p->distortionGain = p->distortionTone = 50;
  p->overdrivePower = p->overdriveGain = p->overdriveTone = 50;
  p->flangerDelayMax = 6000, p->flangerPeriod = 3000, p->flangerPower = 80;
  p->equalizerGain = 100, p->limiter = 100;
  p->fading = -100;
  p->lfoStereoMin = -50, p->lfoStereoMax = 50, p->lfoFadingMin = -50, p->lfoFadingMax = 50;
  p->lfoPanningPeriod = 3000;
  p->delayTime = 400, p->delayPower = 40;
  p->multiDelayTime = 400, p->multiDelayPower = 40;
  p->reverbTime = 3000, p->reverbPower = 40;
}

void InitStaffEffectEntry(StaffEffectEntry* e) {
  std::memset(e, 0, sizeof *e);
  e->style.tsFont = 3;
  e->style.tsFace = 1;
  e->style.tsSize = 9;
  e->shown = 1;
  InitEffectParameters(&e->parameters);
}

// Count 5 beside a handle of three entries gives 3. The division drops a partial entry at the end,
// and a null list or a count of 0 or less gives 0.
int32_t EffectEntryCount(int16_t count, Handle list) {
  if (!list || !*list || count <= 0) return 0;
  return std::min<int32_t>(count, GetHandleSize(list) / kEntrySize);
}

StaffEffectEntry* EffectEntries(Handle list) {
  return list && *list ? reinterpret_cast<StaffEffectEntry*>(*list) : nullptr;
}

int32_t AppendEffectEntry(int16_t* count, Handle* list) {
  if (!count || !list || *count < 0 || *count == INT16_MAX) return -1;
  // The new entry goes after those really held, which also corrects a wrong count: count 5 over
  // three entries appends at index 3 and leaves count 4.
  const int32_t n = EffectEntryCount(*count, *list);
  if (!*list) {
    *list = NewHandleTagged(0, kListTag);
    if (!*list) return -1;
  }
  SetHandleSize(*list, (n + 1) * kEntrySize);
  // On failure the count stays as it was, but a handle created above remains in *list, so the
  // caller has to store it.
  if (MemError() != noErr || GetHandleSize(*list) < (n + 1) * kEntrySize) return -1;
  InitStaffEffectEntry(&EffectEntries(*list)[n]);
  *count = static_cast<int16_t>(n + 1);
  return n;
}

int32_t AddStaffEffect(StaffHandle staff) {
  if (!staff || !*staff) return -1;
  // The append can allocate and so move the staff record, hence the locals. Both are stored back
  // even when it fails, since the list handle may be new.
  int16_t count = (*staff)->effectCount;
  Handle list = (*staff)->effects;
  const int32_t index = AppendEffectEntry(&count, &list);
  (*staff)->effectCount = count;
  (*staff)->effects = list;
  return index;
}

void RemoveEffectEntry(int32_t index, int16_t* count, Handle list) {
  if (!count) return;
  const int32_t n = EffectEntryCount(*count, list);
  if (index < 0 || index >= n) return;
  StaffEffectEntry* e = EffectEntries(list);
  // Closes the gap by sliding the later entries down one place; for the last entry this moves
  // nothing. Removing the sole entry leaves a handle of size 0, not a null one.
  std::memmove(e + index, e + index + 1, static_cast<size_t>(n - index - 1) * sizeof *e);
  SetHandleSize(list, (n - 1) * kEntrySize);
  *count = static_cast<int16_t>(n - 1);
}

void DeleteStaffEffect(StaffHandle staff, int32_t index) {
  if (!staff || !*staff) return;
  if (index < 0 || index >= EffectEntryCount((*staff)->effectCount, (*staff)->effects)) {
    ReportBigBadError("GamFXs", 1);
    return;
  }
  Handle list = (*staff)->effects;
  const int8_t state = HGetState(list);
  HLock(list);
  int16_t count = (*staff)->effectCount;
  RemoveEffectEntry(index, &count, list);
  (*staff)->effectCount = count;
  HSetState(list, state);
}

void ClearStaffEffects(StaffHandle staff) {
  if (!staff || !*staff) return;
  (*staff)->effectCount = 0;
  DisposeHandleRef(&(*staff)->effects);
}

Handle DuplicateStaffEffects(StaffHandle staff) {
  if (!staff || !*staff || !(*staff)->effects) return nullptr;
  return DuplicateHandle((*staff)->effects);
}

void ClearStaffEffectFlags(int16_t count, Handle list) {
  const int32_t n = EffectEntryCount(count, list);
  for (int32_t i = 0; i < n; ++i) EffectEntries(list)[i].copied = 0;
}

// Picks template entries by their top value, which acts here as a selector rather than a position.
// The copied mark keeps an entry from being taken twice, so ClearStaffEffectFlags has to run
// before the template is used again.
void CopyTemplateEffects(int16_t count, Handle list, int32_t value, StaffHandle staff) {
  const int32_t n = EffectEntryCount(count, list);
  for (int32_t i = 0; i < n; ++i) {
    if (EffectEntries(list)[i].copied || EffectEntries(list)[i].top != value) continue;
    EffectEntries(list)[i].copied = 1;
    const int32_t at = AddStaffEffect(staff);
    if (at < 0) continue;
    StaffEffectEntry& e = EffectEntries((*staff)->effects)[at];
    // Overwrites the defaults set by the append, mark included. The lines below replace the
    // selector in top with a drawing position and give a fixed length, so a template entry from 0
    // to 500 ends at 100800.
    e = EffectEntries(list)[i];
    e.top = -42;
    e.bottom = -10;
    e.endTick = Clamp32(static_cast<int64_t>(e.startTick) + 100800);
  }
}

void ShiftEffectRanges(int32_t count, StaffEffectEntry* list, int32_t a, int32_t b, bool keep) {
  if (!list || b <= a) return;
  const int64_t d = static_cast<int64_t>(b) - a;
  for (int32_t i = 0; i < count; ++i) {
    int64_t s = list[i].startTick, e = list[i].endTick;
    if (s >= b) {
      s -= d, e -= d;
    } else if (keep) {
      // The end must move first, because its shift is taken from the old start.
      if (s >= a) e += a - s, s = a;
    } else if (s > a) {
      s = a;
      e = e >= b ? e - d : a;
    } else {
      if (e >= b) e -= d;
      else if (e > a) e = a;
    }
    list[i].startTick = Clamp32(s);
    list[i].endTick = Clamp32(e);
  }
}

void AdjustEffectListForMeasureDelete(ScoreHandle score, int16_t count, Handle list, int32_t first,
                                      int32_t measures) {
  if (!score || measures <= 0) return;
  const int32_t n = EffectEntryCount(count, list);
  // Both times come from the measure table, so the measures must still be in it. Entries emptied
  // by the shift stay in the list, unlike in CutStaffEffectRange.
  ShiftEffectRanges(n, EffectEntries(list), GetMeasureStartTime(score, first),
                    GetMeasureStartTime(score, first + measures), false);
}

void CutStaffEffectRange(StaffHandle staff, int32_t a, int32_t b, bool keep) {
  if (!staff || !*staff) return;
  Handle list = (*staff)->effects;
  ShiftEffectRanges(EffectEntryCount((*staff)->effectCount, list), EffectEntries(list), a, b, keep);
  if (keep) return;
  int16_t count = static_cast<int16_t>(EffectEntryCount((*staff)->effectCount, list));
  // Backwards, because a removal slides the later entries down and would make a forward loop skip
  // one. Entries that were empty before the cut go too.
  for (int32_t i = count - 1; i >= 0; --i)
    if (EffectEntries(list)[i].endTick <= EffectEntries(list)[i].startTick) RemoveEffectEntry(i, &count, list);
  (*staff)->effectCount = count;
}

void RemoveStaffEffectsInMeasures(StaffHandle staff, int32_t first, int32_t measures) {
  if (!staff || !*staff || !(*staff)->score || measures <= 0) return;
  ScoreHandle score = (*staff)->score;
  CutStaffEffectRange(staff, GetMeasureStartTime(score, first), GetMeasureStartTime(score, first + measures), false);
}

void AnchorStaffEffects(ScoreHandle score, int16_t mode) {
  auto anchor = ScoreEngraving().AnchorFromPosition;
  if (!score || !*score || !anchor) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    if (!staff) continue;
    const int32_t n = EffectEntryCount((*staff)->effectCount, (*staff)->effects);
    for (int32_t i = 0; i < n; ++i) {
      int32_t part = 0;
      const int32_t tick = EffectEntries((*staff)->effects)[i].startTick;
      const int32_t a = anchor(score, s, 0, tick, mode, &part);
      StaffEffectEntry& e = EffectEntries((*staff)->effects)[i];  // the call may have moved memory
      // Stored unsigned and cast back to signed on restore, so a result of -1 survives as
      // 0xFFFFFFFF.
      e.anchor = static_cast<uint32_t>(a);
      e.anchorOffset = static_cast<uint32_t>(part);
    }
  }
}

void RestoreStaffEffectAnchors(ScoreHandle score, int16_t mode) {
  auto position = ScoreEngraving().PositionFromAnchor;
  if (!score || !*score || !position) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    if (!staff) continue;
    const int32_t n = EffectEntryCount((*staff)->effectCount, (*staff)->effects);
    for (int32_t i = 0; i < n; ++i) {
      const StaffEffectEntry before = EffectEntries((*staff)->effects)[i];
      const int32_t start = position(score, s, 0, mode, static_cast<int32_t>(before.anchor),
                                     static_cast<int32_t>(before.anchorOffset));
      if (start < 0) continue;  // the anchor names nothing: the entry stays
      StaffEffectEntry& e = EffectEntries((*staff)->effects)[i];
      // Taken before the start is overwritten: 100..400 restored at 250 becomes 250..550.
      const int64_t length = static_cast<int64_t>(e.endTick) - e.startTick;
      e.startTick = start;
      e.endTick = Clamp32(start + length);
    }
  }
}

bool GetStaffEffectRect(ScoreHandle score, StaffHandle staff, int32_t index, Rect32* out) {
  if (!staff || !*staff || !out) return false;
  if (index < 0 || index >= EffectEntryCount((*staff)->effectCount, (*staff)->effects)) return false;
  if (!score) score = (*staff)->score;
  const StaffEffectEntry& e = EffectEntries((*staff)->effects)[index];
  // Score coordinates as the staff objects have them: base-table x, the
  // staff's top at the layout resolution.
  auto xOf = [score](int32_t tick) {
    // The first slot that is filled wins; with neither, the score's time map is asked, and without
    // a score x is 0.
    if (auto x = ScoreEngraving().GetBaseXOfTime) return x(score, tick);
    if (auto x = ScoreEngraving().GetXOfTime) return x(score, tick);
    return score ? TimeToXPosition(score, tick) : 0;
  };
  const int64_t origin = (*staff)->geometry.layoutFrame.top;
  const int64_t left = static_cast<int64_t>(xOf(e.startTick)) + ToScoreResolution(score, e.leftOffset);
  const int64_t right = static_cast<int64_t>(xOf(e.endTick)) + ToScoreResolution(score, e.rightOffset);
  out->left = Clamp32(left);
  out->right = Clamp32(right);
  out->top = Clamp32(origin + ToScoreResolution(score, e.top));
  out->bottom = Clamp32(origin + ToScoreResolution(score, e.bottom));
  return true;
}

bool GetStaffEffectViewRect(DocumentRecord* document, StaffHandle staff, int32_t index, int32_t system, Rect* out) {
  if (!out) return false;
  *out = Rect{0, 0, 0, 0};
  Rect32 span{};
  if (!GetStaffEffectRect(staff && *staff ? (*staff)->score : nullptr, staff, index, &span)) return false;
  // Without a conversion slot the rectangle stays empty, yet the result is still true; false means
  // a bad index or staff, or a null out.
  if (system >= 0) {
    if (auto convert = ScoreEngraving().ScoreSpanToViewRect) convert(document, staff, system, &span, out);
  } else if (auto convert = ScoreEngraving().ScoreRectToViewRect) {
    convert(document, &span, out);
  }
  return true;
}

void DrawStaffEffects(StaffHandle staff, DocumentRecord* document, int32_t system, int32_t a, int32_t b) {
  auto box = ScoreNotation().DrawStaffEffectBox;
  if (!box || !staff || !*staff || !(*staff)->effects) return;
  Handle list = (*staff)->effects;
  const int8_t state = HGetState(list);
  // The drawing slot gets a pointer into the list, so the block must not move during the loop.
  HLock(list);
  const int32_t count = EffectEntryCount((*staff)->effectCount, list);
  for (int32_t i = 0; i < count; ++i) {
    const StaffEffectEntry& e = EffectEntries(list)[i];
    if (e.hidden != 0) continue;
    // Both bounds count: for a 100 and b 200, 50..100 and 200..300 are drawn, 201..300 is not.
    const bool meets = (e.startTick >= a && e.startTick <= b) || (e.startTick < a && e.endTick >= a);
    if (!meets) continue;
    Rect r{};
    if (!GetStaffEffectViewRect(document, staff, i, system, &r)) continue;
    box(staff, &e, &r);
  }
  HSetState(list, state);
}
