// The play order: rebuilding; item times; queries; user orders.
#include "foundation/saturate.h"
#include "playback/play_order/play_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/time/time_services.h"
#include "playback/play_order/jump_mark_edit.h"
#include "playback/playback_host.h"
#include "playback/transport.h"
#include "score/structure/score_maintenance.h"

#include "score/time/measure_attributes.h"
#include "score/score_handles.h"
#include "score/staff_record.h"
#include "score/time/tempo_map.h"
#include "synth/sounds/system_sounds.h"
#include "synth/tracks/track_playback.h"

namespace {

// Keeps the list of measures in the order they are played, with each item's pass number, play tick
// and score tick, and answers questions about it. A score without a list plays its measures once,
// straight through. RebuildPlayOrder sorts the marks, lets BuildPlayOrder choose between the
// user's list, no list and the unfolding of the marks, then updates the lyric verse counts. Typed
// or remapped lists are first collected as bare measures, then timed by FillPlayOrderTimes;
// ReplacePlayOrder installs a finished list and disposes of the old one.
constexpr FourCharTag kUserOrderTag = MakeTag("tmes");

// The smaller of the recorded count and the list's real length. Callers here test first that the
// score and its order exist.
int32_t StoredCount(ScoreHandle score) {
  const int32_t stored = RecordCount((*score)->playOrder);
  return (*score)->playOrderCount < stored ? (*score)->playOrderCount : stored;
}

// Only the measure is final here; pass and ticks are placeholders until FillPlayOrderTimes runs.
// The list is dereferenced again after the resize because its records may have moved.
bool Appended(PlayOrderItem** items, int32_t measure) {
  const int32_t n = RecordCount(items);
  if (!ResizeRecordHandle(items, n + 1)) return false;
  (*items)[n] = PlayOrderItem{0, 1, measure, 0};
  return true;
}

// Swapped under the synthesizer mutex: the render side walks the order.
}  // namespace

// The score takes over items, which may be null for a score that plays straight through; the
// caller must not free it afterwards.
void ReplacePlayOrder(ScoreHandle score, PlayOrderItem** items) {
  PlayOrderItem** old = items;
  LockSynthMutex();
  std::swap(old, (*score)->playOrder);
  (*score)->playOrderCount = static_cast<int16_t>(RecordCount(items));
  UnlockSynthMutex();
  // Disposed of after the lock is released: by then the score no longer points to the old list.
  DisposeRecordHandle(old);
  if (!IsDocumentPlaying(score)) DisposeTimeMaps(score);
}

namespace {

// A decimal number as "%hd" reads it: optional sign, digits; false when
// there is none. Saturates at the 16-bit limits.
bool ReadShort(const char*& p, const char* end, int32_t* value) {
  // Works on a copy of the position, so on failure both p and value stay as they were and the
  // caller's defaults survive.
  const char* q = p;
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  if (q >= end || *q < '0' || *q > '9') return false;
  int32_t v = 0;
  while (q < end && *q >= '0' && *q <= '9') {
    v = v * 10 + (*q++ - '0');
    // Clamping at every digit keeps the next multiplication within 32 bits. The clamp is 32768,
    // not 32767, so that -32768 can still be read.
    if (v > 32768) v = 32768;
  }
  v = negative ? -v : v;
  *value = SaturateToInt16(v);
  p = q;
  return true;
}

}  // namespace

// Fills everything but the measure, counting passes from 1. For measures 0, 1, 0, 1 of 1920 ticks
// each, the passes are 1, 1, 2, 2, the play ticks 0, 1920, 3840, 5760 and the score ticks 0, 1920,
// 0, 1920. An item outside the score keeps pass 1.
void FillPlayOrderTimes(ScoreHandle score, PlayOrderItem** items) {
  if (!score || !items) return;
  const int32_t n = RecordCount(items);
  int64_t running = 0;
  for (int32_t i = 0; i < n; ++i) {
    PlayOrderItem& item = (*items)[i];
    const int32_t m = static_cast<int16_t>(item.measure);
    int32_t pass = 1;
    // Compares with all earlier items, so the cost grows with the square of the list's length.
    if (m >= 0 && m < (*score)->measureCount)
      for (int32_t k = 0; k < i; ++k)
        if (static_cast<int16_t>((*items)[k].measure) == m) ++pass;
    item.pass = pass;
    // The sum runs in 64 bits and is capped on storing, so a very long order levels off instead of
    // wrapping to a negative tick.
    item.playTick = static_cast<int32_t>(running < INT32_MAX ? running : INT32_MAX);
    running += GetMeasureDuration(score, m);
    item.scoreTick = GetMeasureStartTime(score, m);
  }
}

int32_t CountMeasurePlays(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  // No order means every measure plays once; the measure number is not checked in this case.
  if (!(*score)->playOrder) return 1;
  const int32_t n = StoredCount(score);
  int32_t plays = 0;
  for (int32_t i = 0; i < n; ++i)
    if (static_cast<int16_t>((*(*score)->playOrder)[i].measure) == measure) ++plays;
  return plays;
}

// Gives the last tick that sounds, one less than the total: two measures of 1920 ticks give 3839,
// and the order 0, 1, 0 gives 5759.
int32_t GetPlayedLength(ScoreHandle score) {
  if (!score) return -1;
  int32_t length = -1;
  if (!(*score)->playOrder) {
    // The start of the measure after the last one is the end of the score.
    length = GetMeasureStartTime(score, (*score)->measureCount) - 1;
  } else {
    const int32_t n = StoredCount(score);
    if (n <= 0) return -1;
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t m = static_cast<int16_t>((*(*score)->playOrder)[i].measure);
      if (m >= 0) sum += GetMeasureDuration(score, m);
    }
    length = static_cast<int32_t>(sum - 1 < INT32_MAX ? sum - 1 : INT32_MAX);
  }
  // An audio file lasts as long as its sound, not to the end of its last bar.
  if (const int32_t end = GetAudioOnlyScoreEnd(score); end > 0) length = std::min(length, end - 1);
  return length;
}

// Applies only to an active user order; one unfolded from marks is rebuilt instead. With first 1
// and count 2, the order 0, 1, 2, 3, 2 becomes 0, 1: the items of measures 1 and 2 go, and measure
// 3 is now measure 1.
void RemoveMeasuresFromUserOrder(ScoreHandle score, int32_t first, int32_t count) {
  if (!score || !(*score)->playOrderOn || !(*score)->playOrder || count <= 0) return;
  PlayOrderItem* items = *(*score)->playOrder;
  int32_t n = StoredCount(score);
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    PlayOrderItem item = items[i];
    const int32_t m = static_cast<int16_t>(item.measure);
    if (m >= first && m < first + count) continue;
    if (m >= first + count) item.measure = m - count;
    // kept never passes i, so the list can be closed up in place.
    items[kept++] = item;
  }
  ResizeRecordHandle((*score)->playOrder, kept);
  (*score)->playOrderCount = static_cast<int16_t>(kept);
  FillPlayOrderTimes(score, (*score)->playOrder);
}

// Sets each lyric-carrying staff's number of verse lines from the verses its measures reach. It
// depends on the play order, so it has to run after the order is rebuilt.
void AssignLyricVerseCounts(ScoreHandle score) {
  if (!score || !*score) return;
  const auto carriesLyrics = [](StaffHandle staff) {
    return staff && ((*staff)->textBands.lyricsBandOn || (*staff)->kind == kAudioTrackStaff);
  };
  bool any = false;
  for (int32_t i = 0; i < (*score)->staffCount && !any; ++i) any = carriesLyrics(GetScoreStaff(score, i));
  // Without a staff that carries lyrics, the order need not be walked at all.
  if (!any) return;
  // Each measure's passes, counted in one walk of the order.
  const int32_t measures = std::max<int32_t>((*score)->measureCount, 0);
  std::vector<int32_t> plays(static_cast<size_t>(measures), (*score)->playOrder ? 0 : 1);
  if ((*score)->playOrder)
    for (int32_t i = 0, n = StoredCount(score); i < n; ++i) {
      const int32_t m = static_cast<int16_t>((*(*score)->playOrder)[i].measure);
      if (m >= 0 && m < measures) ++plays[static_cast<size_t>(m)];
    }
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!carriesLyrics(staff)) continue;
    // Starting from 0 leaves a staff with at least one line, even when no verse is found.
    int32_t highest = 0;
    for (int32_t m = 0; m < measures; ++m)
      // The last pass that sings a verse here gives the measure's highest one.
      for (int32_t pass = plays[static_cast<size_t>(m)] - 1; pass >= 0; --pass) {
        // Passes count from 0 here, unlike the pass stored in an item, which starts at 1. A
        // negative answer means no verse for that pass, and the next lower pass is tried.
        const int32_t verse = MapPitchAtMeasure(staff, m, pass);
        if (verse < 0) continue;
        highest = std::max(highest, verse);
        break;
      }
    (*staff)->textBands.lyricsBand.lineCount = static_cast<int16_t>(std::min<int32_t>(highest + 1, INT16_MAX));
  }
}

// The second argument is ignored, and the result is 1 for any score that isn't null.
int16_t RebuildPlayOrder(ScoreHandle score, int16_t) {
  if (!score) return 0;
  const bool marks = CountJumpMarks(score) > 0;
  if (marks) {
    BeginScoreChange(score);
    // Unfolding takes the first matching mark in list order, so the list must be sorted before it
    // is read.
    SortJumpMarks(score, -1);
  }
  BuildPlayOrder(score);
  if (marks) EndScoreChange(score);
  AssignLyricVerseCounts(score);
  return 1;
}

// ---- The user order ---------------------------------------------------------------------------

int16_t ParsePlayOrder(ScoreHandle score, const char* text, int32_t length, void* editField) {
  if (!score) return 0;
  PlayOrderItem** items = NewRecordHandle<PlayOrderItem>(0, kUserOrderTag);
  if (!items) return 0;
  const int32_t measures = (*score)->measureCount;
  // Blanks, control characters, commas and bytes from 128 up separate the tokens. The parameter is
  // unsigned so that the upper bytes compare as 128 and more.
  auto separator = [](unsigned char c) { return c <= 32 || c >= 128 || c == ','; };
  int32_t at = 0;
  // A null text counts as empty. Empty text gives a list with no items, which still replaces the
  // old order.
  const int32_t n = text ? length : 0;
  while (at < n) {
    while (at < n && separator(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= n) break;
    const char* p = text + at;
    const int32_t tokenStart = at;
    while (at < n && !separator(static_cast<unsigned char>(text[at]))) ++at;
    const char* tokenEnd = text + at;
    const bool dash = std::memchr(p, '-', static_cast<size_t>(tokenEnd - p)) != nullptr;
    int32_t a = -1;
    // A dash presets the upper end to 9999, so an open range runs on to the last measure. In a
    // score of 8 measures "5-" gives indices 4 to 7, "3-5" gives 2 to 4, and "4" gives just 3.
    int32_t b = dash ? 9999 : -1;
    if (ReadShort(p, tokenEnd, &a) && p < tokenEnd && *p == '-') {
      ++p;
      ReadShort(p, tokenEnd, &b);
    }
    int32_t first = a - 1;
    int32_t last = b - 1;
    // A token that doesn't begin with a number leaves a at -1 and fails here too. One bad token
    // rejects the whole text, and the new list is freed before the score has seen it.
    if (first < 0 || first >= measures) {
      if (editField) {
        // The wrong token is shown selected in the field the order was typed in.
        if (auto select = PlaybackHost().SelectFieldText)
          select(editField, tokenStart, at);
        SysBeep(60);
      }
      DisposeRecordHandle(items);
      return 0;
    }
    // A single number leaves b at -1, so last is -2 and becomes first.
    if (last < 0) last = first;
    if (last >= measures) last = measures - 1;
    for (int32_t m = first; m <= last; ++m)
      if (!Appended(items, m)) {
        DisposeRecordHandle(items);
        return 0;
      }
  }
  // Times are filled in before the exchange, so the list is complete when the score receives it.
  FillPlayOrderTimes(score, items);
  ReplacePlayOrder(score, items);
  return 1;
}

// The list passed in is neither changed nor freed; the caller ends up owning both.
PlayOrderItem** MapPlayOrderToMeasures(ScoreHandle score, PlayOrderItem** items) {
  if (!score || !items) return nullptr;
  PlayOrderItem** mapped = NewRecordHandle<PlayOrderItem>(0, kUserOrderTag);
  if (!mapped) return nullptr;
  RefreshDirtyScore(score, kDirtyAll);  // the displayed numbers are current
  MeasureTableHandle table = GetCurrentMeasureTable(score);
  // Bounded by both the table and the score, so that neither is read past its end.
  const int32_t count = table ? std::min<int32_t>(RecordCount(table), (*score)->measureCount) : 0;
  int32_t highest = 0;
  for (int32_t m = 0; m < count; ++m) highest = std::max<int32_t>(highest, (*table)[m].displayedNumber);
  const int32_t n = RecordCount(items);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t number = (*items)[i].measure + 1;
    // An open range ("5-") runs to the last measure index, past the last number shown.
    if (number > highest && highest > 0) continue;
    int32_t first = -1;
    // Uncounted measures are passed over, so the number leads to the counted measure that shows
    // it.
    for (int32_t m = 0; m < count && first < 0; ++m)
      if (!(*table)[m].notCounted && (*table)[m].displayedNumber == number) first = m;
    bool ok = true;
    if (first < 0) {
      ok = Appended(mapped, (*items)[i].measure);
    } else {
      ok = Appended(mapped, first);
      // With measures showing 1, 2, 2 and 3, the third of them uncounted, an item of measure 1
      // stands for number 2 and becomes indices 1 and 2.
      for (int32_t m = first + 1; ok && m < count && (*table)[m].notCounted; ++m) ok = Appended(mapped, m);
    }
    if (!ok) {
      DisposeRecordHandle(mapped);
      return nullptr;
    }
  }
  FillPlayOrderTimes(score, mapped);
  return mapped;
}

// Like the mapping above but matched on sourceMeasure, which counts from 1 and is 0 for a measure
// without a source. With sources 1, 3, 0, 4, an item of measure 2 looks for 3 and becomes indices
// 1 and 2, while an item of measure 1 finds no 2 and is dropped.
PlayOrderItem** RemapPlayOrder(ScoreHandle score, PlayOrderItem** items) {
  if (!score || !items) return nullptr;
  PlayOrderItem** mapped = NewRecordHandle<PlayOrderItem>(0, MakeTag("cvjp"));
  if (!mapped) return nullptr;
  MeasureTableHandle table = GetCurrentMeasureTable(score);
  const int32_t count = table ? std::min<int32_t>(RecordCount(table), (*score)->measureCount) : 0;
  const int32_t n = RecordCount(items);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t source = static_cast<int16_t>((*items)[i].measure) + 1;
    int32_t first = -1;
    for (int32_t m = 0; m < count && first < 0; ++m)
      if ((*table)[m].sourceMeasure == source) first = m;
    if (first < 0) continue;
    bool ok = Appended(mapped, first);
    for (int32_t m = first + 1; ok && m < count && (*table)[m].sourceMeasure == 0; ++m) ok = Appended(mapped, m);
    if (!ok) {
      DisposeRecordHandle(mapped);
      return nullptr;
    }
  }
  FillPlayOrderTimes(score, mapped);
  return mapped;
}

// ---- Building --------------------------------------------------------------------------------

void BuildPlayOrder(ScoreHandle score) {
  if (!score) return;
  // While the user order is on, marks have no say: the list stays and only its times are
  // refreshed, since measure lengths may have changed.
  if ((*score)->playOrderOn) {
    if ((*score)->playOrder) FillPlayOrderTimes(score, (*score)->playOrder);
    return;
  }
  if (!(*score)->jumpMarks || (*score)->jumpMarkCount <= 0) {
    // With no marks the list is removed, which the queries above read as straight play.
    ReplacePlayOrder(score, nullptr);
    return;
  }
  UnfoldJumpMarks(score);
}

// Measures may be reported more than once, so the callback has to cope with repeats. The number of
// marks is fixed on entry, so it must not delete any.
void ForEachJumpTargetMeasure(ScoreHandle score, void (*add)(ScoreHandle, int32_t)) {
  const int32_t n = CountJumpMarks(score);
  if (n <= 0 || !add) return;
  for (int32_t i = 0; i < n; ++i) {
    // Read afresh each time: the callback may allocate.
    const JumpMark mark = GetJumpMarks(score)[i];
    // Measure 0 is reported again for each mark, but not at all when the score has none.
    add(score, 0);
    switch (mark.kind) {
      case kJumpSegno:
      case kJumpCoda:
      case kJumpTuneStart:
      case kJumpVoltaStart:
      case kJumpRepeatStart: add(score, mark.bar); break;
      // For a volta ending in the last bar this is one past the last measure, so the receiver has
      // to check the range.
      case kJumpVoltaEnd: add(score, mark.bar + 1); break;
      case kJumpToMeasure: add(score, mark.number); break;
      default: break;
    }
  }
}
