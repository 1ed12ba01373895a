// Chord-grid accompaniment: pitch maps, chord spans, the copy into a staff.
#include "playback/accompaniment.h"

#include <algorithm>
#include <cstdio>

#include "foundation/memory/memory.h"
#include "playback/playback_host.h"
#include "score/measure_table.h"
#include "score/staff_symbols.h"

namespace {

// Map entry for a pitch that must not sound; it lies outside the valid pitches 0 to 127.
constexpr uint8_t kSilent = 255;

int32_t SignedRemainder(int32_t a, int32_t b) { return a % b; }  // takes the sign of a, as C does

// Null when there is no grid or when the measure or slot lies outside it. The result points into
// the grid handle's block, so it must not be kept once that block is resized or freed.
const ChordRecord* GridChord(ScoreHandle score, int32_t measure, int32_t k) {
  Handle grid = (*score)->chordGrid;
  if (!grid || measure < 0) return nullptr;
  const int32_t bars = GetHandleSize(grid) / static_cast<int32_t>(sizeof(ChordGridBar));
  if (measure >= bars) return nullptr;
  const ChordGridBar& bar = reinterpret_cast<const ChordGridBar*>(*grid)[measure];
  if (k < 0 || k >= std::clamp<int32_t>(bar.chordCount, 0, kChordGridSlots)) return nullptr;
  return &bar.chords[k];
}

int32_t GridChordCount(ScoreHandle score, int32_t measure) {
  Handle grid = (*score)->chordGrid;
  if (!grid || measure < 0) return 0;
  const int32_t bars = GetHandleSize(grid) / static_cast<int32_t>(sizeof(ChordGridBar));
  if (measure >= bars) return 0;
  return std::clamp<int32_t>(reinterpret_cast<const ChordGridBar*>(*grid)[measure].chordCount, 0, kChordGridSlots);
}

bool InsertNote(StaffHandle staff, int32_t pitch, int32_t tick, int32_t duration) {
  StaffSymbol note;
  InitStaffSymbol(&note, pitch, duration);
  return AddSymbolToStaff(staff, &note, tick, 0) >= 0;
}

}  // namespace

// Patterns are written over a chord on C: pitch classes 0, 4, 7, 10 and 2 stand for tones 0 to 4
// of the chord. Each of the 128 pitches is replaced by the matching tone in its own octave. Other
// classes move in parallel with the root. A chord without a root silences the whole map.
int16_t MapPitchesToChord(const ChordTones& tones, uint8_t map[128], int32_t octave) {
  const int32_t root = tones.tone[0];
  if (root == kNoChordTone) {
    std::fill(map, map + 128, kSilent);
    return 1;
  }
  for (int32_t p = 0; p < 128; ++p) {
    const int32_t base = p - p % 12;
    const int32_t c = p % 12;
    int32_t m = root + c;
    int32_t which = -1;  // index into the tones
    switch (c) {
      case 0: which = 0; break;
      case 2: which = 4; break;
      case 4: which = 1; break;
      case 7: which = 2; break;
      case 10: which = 3; break;
      default: break;
    }
    if (which >= 0) {
      const int32_t t = tones.tone[which];
      // Folds the tone to less than an octave from the root and keeps its side: over root 48, tone
      // 62 becomes 50 and tone 45 stays 45. A missing tone keeps its distance from C, except that
      // a missing tone 3 becomes the root an octave up.
      if (t != kNoChordTone) m = root + SignedRemainder(t - root, 12);
      else if (which == 3) m = root + 12;
    }
    // With octave 0 and root 48, pattern pitch 52 has base 48 and m 52, so it stays 52; each
    // octave more adds 12.
    const int32_t target = m + base - 12 * (4 - octave);
    // The unsigned cast turns negative targets into large numbers, so one comparison rejects both
    // ends.
    map[p] = static_cast<uint16_t>(target) < 128 ? static_cast<uint8_t>(target) : kSilent;
  }
  return 1;
}

ChordTones FixedDominantSeventh(int32_t k) {
  return {{static_cast<int16_t>(48 + k), static_cast<int16_t>(52 + k), static_cast<int16_t>(55 + k),
           static_cast<int16_t>(58 + k), kNoChordTone}};
}

// The tones all stay kNoChordTone for a null chord, a negative root or a host without the
// function; callers take that as no chord.
ChordTones ChordRecordTones(const ChordRecord* chord) {
  ChordTones out{{kNoChordTone, kNoChordTone, kNoChordTone, kNoChordTone, kNoChordTone}};
  if (!chord || chord->root < 0) return out;
  if (auto tones = PlaybackHost().GetChordTones) tones(chord, out.tone);
  return out;
}

std::vector<ChordSpan> SplitMeasureIntoChordSpans(int32_t measureStart, int32_t duration, int32_t n) {
  std::vector<ChordSpan> out;
  int32_t start = measureStart;
  for (int32_t k = 0; k < n; ++k) {
    // Each end is computed from the measure's start, so rounding does not add up and the last span
    // ends exactly with the measure. A duration of 100 in 3 parts ends at 33, 66 and 100.
    const int32_t end = measureStart + static_cast<int32_t>(int64_t{k + 1} * duration / n);
    out.push_back({start, end});
    start = end;
  }
  return out;
}

// Returns 0 only when a symbol could not be added; an empty span or a track with nothing to play
// counts as success.
int16_t CopyPatternIntoStaff(StaffHandle staff, const AccompanimentTrack& track, int32_t start, int32_t end,
                             const uint8_t map[128], int32_t patternOffset) {
  if (!staff || end <= start) return 1;
  if (track.kind >= 0 && track.kind <= 2) {
    // Kinds 0, 1 and 2 hold three, four or five chord tones for the whole span. These are pattern
    // pitches and go through the map like any others.
    static constexpr int32_t kHeld[5] = {48, 52, 55, 58, 62};
    const int32_t count = 3 + track.kind;
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t pitch = map[kHeld[i]];
      if (pitch == 0 || pitch == kSilent) continue;
      if (!InsertNote(staff, pitch, start, end - start)) return 0;
    }
    return 1;
  }
  const StaffHandle pattern = track.style.patternStaff;
  const int32_t length = track.style.patternLength;
  if (track.kind != 3 || length <= 0 || !pattern || (*pattern)->symbolCount <= 0) return 1;
  const int32_t n = (*pattern)->symbolCount;
  // The double remainder brings negative offsets into range: -100 in a length of 480 gives 380.
  const int32_t phase = ((patternOffset % length) + length) % length;
  // The symbol at the phase and the time it falls on; a chord's time passes after its last note.
  int64_t sum = 0;
  int32_t i = 0;
  // Stops at the first symbol that begins at or after the phase; the guard ends the walk if the
  // durations never get there.
  for (int32_t guard = 0; sum < phase && guard <= n; ++guard) {
    const StaffSymbol* s = GetStaffSymbol(pattern, i);
    if (!(s->flags & chordNext)) sum += s->duration;
    i = (i + 1) % n;
  }
  // With phase 100 and a first note of 480, playing resumes with the second symbol at start + 380.
  int64_t time = start + sum - phase;
  const bool drums = (*staff)->kind == kDrumStaff;
  int32_t guard = 0;
  while (time < end && guard++ < 1 << 20) {
    const StaffSymbol* s = GetStaffSymbol(pattern, i);
    StaffSymbol copy = *s;
    copy.flags = static_cast<uint16_t>(copy.flags & ~3u);
    copy.attrIndex = -1;
    // The last symbol cannot continue a chord into the next repetition, so its time passes in any
    // case.
    const bool chordGoesOn = (s->flags & chordNext) && i + 1 < n;
    // Rests add nothing to the staff but still move the time on below. A note that begins before
    // the end keeps its full duration.
    if (copy.pitch >= 0 && time >= start) {
      if (!drums) {
        const uint8_t target = map[copy.pitch & 127];
        if (target != kSilent) {
          copy.pitch = static_cast<int8_t>(target);
          copy.playPitch = target;
          if (AddSymbolToStaff(staff, &copy, static_cast<int32_t>(time), 0) < 0) return 0;
        }
      } else if (AddSymbolToStaff(staff, &copy, static_cast<int32_t>(time), 0) < 0) {
        return 0;
      }
    }
    if (drums || !chordGoesOn) time += s->duration;
    i = (i + 1) % n;
  }
  return 1;
}

int16_t GenerateAccompanimentStaff(ScoreHandle score, AccompanimentTrack* track, int32_t trackIndex, StaffHandle staff,
                                   const std::vector<AccompanimentPlacement>& placements, bool visible, bool fill) {
  if (!score || !track || !staff) return 0;
  ClearStaffSymbols(staff);
  track->staffIndex = (*staff)->index;
  std::snprintf((*staff)->name, sizeof (*staff)->name, "%s", track->name);
  (*staff)->playEnabled = 1;
  (*staff)->visible = visible ? 1 : 0;
  (*staff)->instrumentIndex = track->instrument;
  if (fill) {
    for (const AccompanimentPlacement& p : placements) {
      if (p.disabled) continue;
      int32_t offset = p.startOffset * track->style.phaseUnit;
      for (int32_t m = std::max(0, p.firstMeasure); m <= p.lastMeasure && m < (*score)->measureCount; ++m) {
        const int32_t n = GridChordCount(score, m);
        if (n <= 0) continue;
        const std::vector<ChordSpan> spans = SplitMeasureIntoChordSpans(GetMeasureStartTime(score, m), GetMeasureDuration(score, m), n);
        for (int32_t k = 0; k < n; ++k) {
          // Sources from -2 downward name a fixed chord: -4 gives k = 2, the tones 50, 54, 57 and
          // 60.
          ChordTones tones = track->source <= -2 ? FixedDominantSeventh(-2 - track->source) : ChordRecordTones(GridChord(score, m, k));
          // A gap in the chords restarts the pattern, so the next chord begins at its first
          // symbol.
          if (tones.tone[0] == kNoChordTone) {
            offset = 0;
            continue;
          }
          uint8_t map[128];
          MapPitchesToChord(tones, map, track->octave);
          if (!CopyPatternIntoStaff(staff, *track, spans[k].start, spans[k].end, map, offset)) {
            track->staffIndex = -1;
            return 0;
          }
          // The offset runs on over chords and measures, so a chord change does not restart the
          // pattern.
          offset += spans[k].end - spans[k].start;
        }
      }
    }
  }
  if (!visible) {
    (*staff)->generatedTag = kAccompanimentStaffTag;
    (*staff)->sourceStaff = -1;
    (*staff)->ruleIndex = static_cast<int16_t>(trackIndex);
  }
  return 1;
}
