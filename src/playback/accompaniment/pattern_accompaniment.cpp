// Pattern accompaniment: the drum staves and the copies of the tracks.
#include "playback/accompaniment/pattern_accompaniment.h"

#include <algorithm>
#include <cstdio>

#include "playback/playback_host.h"
#include "score/time/measure_table.h"
#include "score/objects/range_lists.h"
#include "score/instruments/staff_effects.h"
#include "score/structure/staff_cleanup.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"

namespace {

// Put on hidden pattern staves alone: the search below relies on it to tell them from other hidden
// drum staves, and DeletePatternStaves removes staves by it.
constexpr uint32_t kPatternStaffTag = 1;

int16_t OutOfMemory() {
  if (auto alert = PlaybackHost().AlertMessage) alert("No more mem");
  return 0;
}

StaffHandle FindOrMakeDrumStaff(ScoreHandle score, const PatternTrack& track, bool visible) {
  // A visible staff is reused on kind and instrument alone, while a hidden one must also carry the
  // tag, so that pattern notes never land in a hidden drum staff that was not generated here.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle s = GetScoreStaff(score, i);
    if ((*s)->kind == kDrumStaff && (*s)->instrumentIndex == static_cast<int16_t>(track.instrumentId) &&
        ((*s)->visible != 0) == visible && (visible || (*s)->generatedTag == kPatternStaffTag))
      return s;
  }
  StaffHandle s = visible ? CreateStaffWithInstrument(score, kDrumStaff, 0, true) : CreateStaffKeepDirty(score, kDrumStaff, 0);
  if (!s) return nullptr;
  std::snprintf((*s)->name, sizeof (*s)->name, "%s", track.name);
  (*s)->instrumentIndex = static_cast<int16_t>(track.instrumentId);
  (*s)->visible = visible ? 1 : 0;
  (*s)->playEnabled = 1;
  if (!visible) (*s)->generatedTag = kPatternStaffTag;
  return s;
}

bool WriteTrack(ScoreHandle score, StaffHandle staff, const PatternRecord& pattern, const PatternTrack& track,
                const PatternPlacement& p) {
  // An empty track counts as success, since there is nothing to write.
  const int32_t n = track.noteCount;
  if (n <= 0 || !track.notes) return true;
  const int32_t length = std::max<int32_t>(1, pattern.lengthInMeasures);
  // Length of one pattern measure in ticks: 3/4 gives three quarters of kWholeTicks. The
  // denominator is held to at least 1 against a division by zero.
  const int64_t measure = MulDivRound(kWholeTicks, pattern.numerator, std::max<int16_t>(1, pattern.denominator));
  const int64_t full = length * measure;
  if (full <= 0) return true;
  // The double modulo keeps the phase within the pattern for negative offsets too: with length 4,
  // an offset of -1 gives (-1 + 4) % 4 = 3 measures.
  const int64_t phase = ((p.startOffset % length + length) % length) * measure;
  const int64_t first = GetMeasureStartTime(score, std::max(0, p.firstMeasure));
  // lastMeasure is inclusive, so the exclusive end is the start of the measure after it.
  const int64_t end = GetMeasureStartTime(score, p.lastMeasure + 1);
  const StaffSymbol* notes = *track.notes;
  // A chord member adds no time while another follows, so the chord's last note moves the position
  // on by its duration.
  auto advance = [&](int32_t i) -> int64_t { return (notes[i].flags & chordNext) && i + 1 < n ? 0 : notes[i].duration; };
  // The first repetition begins before the range by the phase, which puts the phase point exactly
  // on the first measure.
  int64_t repStart = first - phase;
  int64_t pos = 0;
  int32_t i = 0;
  while (pos < phase && i < n) pos += advance(i++);
  if (i >= n && pos < phase) pos = full;  // the notes end before the phase: the next repetition
  // A track may end early: with two measures, a phase of one and notes in the first measure alone,
  // writing starts one measure into the range.
  if (i >= n) {
    repStart += full;
    pos = 0;
    i = 0;
  }
  // The next repetition starts a full pattern length after the last, not where the notes end, so a
  // short track leaves silence. The guard caps the walk at 4,194,304 symbols.
  for (int64_t guard = 0; repStart + pos < end && guard < (int64_t{1} << 22); ++guard) {
    const int64_t time = repStart + pos;
    StaffSymbol copy = notes[i];
    // Rests have a negative pitch and only advance the time.
    if (copy.pitch >= 0 && time >= first) {
      // The copy gets its own absolute time, so it needs no chord flag, and it must not point at
      // the pattern note's attributes.
      copy.attrIndex = -1;
      copy.flags = static_cast<uint16_t>(copy.flags & ~chordNext);
      if (AddSymbolToStaff(staff, &copy, static_cast<int32_t>(time), 0) < 0) return false;
    }
    pos += advance(i);
    if (++i >= n) {
      repStart += full;
      pos = 0;
      i = 0;
    }
  }
  return true;
}

}  // namespace

int16_t GeneratePatternAccompaniment(ScoreHandle score, const std::vector<PatternPlacement>& placements, bool visible) {
  if (!score || CountPatterns(score) <= 0) return 1;
  for (const PatternPlacement& p : placements) {
    if (p.disabled) continue;
    const PatternRecord* pattern = GetPattern(score, p.pattern);
    if (!pattern) continue;
    for (int32_t t = 0; t < pattern->trackCount; ++t) {
      const PatternTrack* track = GetPatternTrack(score, p.pattern, t);
      if (!track || track->noteCount <= 0) continue;
      StaffHandle staff = FindOrMakeDrumStaff(score, *track, visible);
      if (!staff) return OutOfMemory();
      // The pattern record may have moved while the staff was made.
      pattern = GetPattern(score, p.pattern);
      track = GetPatternTrack(score, p.pattern, t);
      if (!WriteTrack(score, staff, *pattern, *track, p)) return OutOfMemory();
      // The mark range list's effect entries for this pattern are its templates.
      if (RangeList list = (*score)->markRangeList) {
        const auto* header = reinterpret_cast<const RangeListHeader*>(*list);
        ClearStaffEffectFlags(header->effectCount, header->effects);
        CopyTemplateEffects(header->effectCount, header->effects, p.pattern, staff);
      }
    }
  }
  return 1;
}

std::vector<PatternPlacement> GetPatternPlacements(ScoreHandle score) {
  std::vector<PatternPlacement> out;
  RangeList list = score ? (*score)->markRangeList : nullptr;
  const int32_t n = CountRanges(list);
  const auto* header = list ? reinterpret_cast<const RangeListHeader*>(*list) : nullptr;
  for (int32_t r = 0; r < n; ++r) {
    const MeasureRange* range = GetRange(list, r);
    if (!range) continue;
    // Groups from 128 up have no entry in groupHidden and count as shown.
    const bool hidden = range->group < 128 && header->groupHidden[range->group];
    out.push_back({range->id, range->start, range->end, range->values[0], hidden});
  }
  return out;
}

int16_t GeneratePatternAccompaniment(ScoreHandle score, bool visible) {
  return GeneratePatternAccompaniment(score, GetPatternPlacements(score), visible);
}

void DeletePatternStaves(ScoreHandle score) { DeleteGeneratedStaves(score, kPatternStaffTag); }
