// Chord-grid accompaniment: pitch maps, chord spans, the copy into a staff.
#include "playback/accompaniment/accompaniment.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/memory/memory.h"
#include "playback/concert_pitch.h"
#include "playback/playback_host.h"
#include "score/objects/control_curves.h"
#include "score/links/element_links.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"
#include "score/objects/range_definitions.h"
#include "score/objects/range_lists.h"
#include "score/instruments/staff_effects.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/objects/staff_objects.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace {

// Marks pitches that the map drops; as a value above 127 it cannot be mistaken for a note.
constexpr uint8_t kSilent = 255;

int32_t SignedRemainder(int32_t a, int32_t b) { return a % b; }  // takes the sign of a, as C does

// Looks up slot k of a measure and gives null for a missing grid, measure or slot. The pointer
// leads into the grid's own block and lasts only as long as that block stays where it is.
const ChordRecord* GridChord(ScoreHandle score, int32_t measure, int32_t k) {
  Handle grid = (*score)->chordGrid;
  if (!grid || measure < 0) return nullptr;
  const int32_t bars = GetHandleSize(grid) / static_cast<int32_t>(sizeof(ChordGridBar));
  if (measure >= bars) return nullptr;
  const ChordGridBar& bar = reinterpret_cast<const ChordGridBar*>(*grid)[measure];
  // The stored count is clamped to the slot limit, so it cannot lead to an index past that limit.
  // GridChordCount clamps alike, which keeps a loop up to its result within what this function
  // accepts.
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

// Fills a table that turns pattern pitches, written as if over a chord on C, into pitches of the
// given chord. Classes 0, 4, 7, 10 and 2 select tones 0, 1, 2, 3 and 4; the remaining classes
// follow the root in parallel. When tone 0 is missing every entry is silent.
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
      // The remainder keeps its sign, so a tone above the root stays above it and one below stays
      // below: over root 48, 62 turns into 50 and 45 stays 45. Without a tone 3 its class plays
      // the root an octave higher; other missing tones fall back to root + c.
      if (t != kNoChordTone) m = root + SignedRemainder(t - root, 12);
      else if (which == 3) m = root + 12;
    }
    // Octave 0 keeps the written octave when the root is 48: pattern pitch 60 has base 60 and m
    // 48, which gives 60. An octave of 1 makes it 72.
    const int32_t target = m + base - 12 * (4 - octave);
    // A target of -1 becomes 65535 after the cast, so this single test catches results below 0 as
    // well as above 127.
    map[p] = static_cast<uint16_t>(target) < 128 ? static_cast<uint8_t>(target) : kSilent;
  }
  return 1;
}

// Gives four tones, the root between 48 and 59, and leaves the fifth slot empty.
ChordTones FixedDominantSeventh(int32_t k) {
  k = (k % 12 + 12) % 12;  // a pitch class, whatever a stored source holds
  return {{static_cast<int16_t>(48 + k), static_cast<int16_t>(52 + k), static_cast<int16_t>(55 + k),
           static_cast<int16_t>(58 + k), kNoChordTone}};
}

// A null chord, a negative root or a host without GetChordTones leaves every tone at kNoChordTone,
// which the staff generator treats as a gap.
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
    // Measured from the start of the measure each time, so no rounding error builds up: 100 ticks
    // in 3 parts end at 33, 66 and 100. The product is formed in 64 bits.
    const int32_t end = measureStart + static_cast<int32_t>(int64_t{k + 1} * duration / n);
    out.push_back({start, end});
    start = end;
  }
  return out;
}

namespace {

// Staff objects of this type are left out when a pattern's dynamics are repeated.
constexpr int32_t kTempoMark = 22;

// A copied link end not yet resolved carries its id negated.
uint32_t Unresolved(uint32_t id) { return id == 0 ? 0 : static_cast<uint32_t>(-static_cast<int32_t>(id & 0x7FFFFFFFu)); }
// The negated form has its top bit set: id 7 becomes 0xFFFFFFF9, which reads as -7. An id of 0
// means no link and is left at 0.
bool IsUnresolved(uint32_t id) { return static_cast<int32_t>(id) < 0; }

void MarkLinksUnresolved(SymbolAttributeRecord& r) {
  for (LinkEnds* e : {&r.slur.ends, &r.tie.ends}) {
    e->outId = Unresolved(e->outId);
    e->inId = Unresolved(e->inId);
  }
}

// Inserts the copy at the tick and gives it a copy of the pattern's attribute
// record; false when memory ran out.
bool InsertCopy(StaffHandle staff, StaffHandle pattern, const StaffSymbol& source, StaffSymbol copy, int32_t tick) {
  // The attribute index refers to the pattern staff's table, so the copy starts without one and
  // gets a record of its own below.
  const bool withRecord = source.attrIndex >= 0 && GetAttributeRecord(pattern, source.attrIndex);
  copy.attrIndex = -1;
  const bool rest = copy.pitch < 0;
  if (rest) {
    // A rest without a record adds nothing to the staff; the caller moves the time on by itself.
    if (!withRecord) return true;
    copy.pitch = 1;  // inserted as a note so that the record has a symbol to sit on
  }
  const int32_t index = AddSymbolToStaff(staff, &copy, tick, 0);
  if (index < 0) return false;
  if (withRecord) {
    SymbolAttributeRecord record;
    // The links are marked in a copy of the record, so the pattern keeps its own ids for the next
    // repetition.
    if (GetSymbolAttributeRecord(pattern, source.attrIndex, &record)) {
      MarkLinksUnresolved(record);
      StoreSymbolAttributes(staff, index, &record);
      FreeAttributeRecordCopy(&record);
    }
  }
  // The record is now stored under this index, so the symbol can become the rest it stands for.
  if (rest) GetStaffSymbol(staff, index)->pitch = kRestPitch;
  return true;
}

// The pattern staff's curves and dynamics, repeated every `length` ticks
// from `origin` into [start, end).
void CopyPatternControls(StaffHandle staff, StaffHandle pattern, int64_t origin, int64_t start, int64_t end,
                         int32_t length) {
  // The origin may lie before the span, since a repetition can be under way when a chord begins.
  // With length 480, start 1000 and origin 900, a point at tick 50 is dropped at 950 and first
  // kept at 1430. As the span excludes its end, neighbouring spans do not both take the same
  // point.
  for (int32_t c = 0; c < CountStaffCurves(pattern); ++c) {
    const ControlCurve* curve = GetStaffCurve(pattern, c);
    if (!curve || !curve->points) continue;
    const FourCharTag code = curve->code;
    const int32_t n = GetHandleSize(reinterpret_cast<Handle>(curve->points)) / static_cast<int32_t>(sizeof(ControlPoint));
    const int32_t target = FindOrAddStaffCurve(staff, code);
    if (target < 0) continue;
    for (int64_t rep = origin; rep < end; rep += length)
      for (int32_t k = 0; k < n; ++k) {
        // The point is taken by value through a fresh lookup, so no pointer into the pattern's
        // curve is held while AddCurvePoint changes the target staff.
        const ControlPoint point = (*GetStaffCurve(pattern, c)->points)[k];
        const int64_t t = rep + point.tick;
        // Points at or past the pattern's length are skipped; they would fall into the time of the
        // next repetition.
        if (point.tick >= static_cast<uint32_t>(length) || t < start || t >= end) continue;
        AddCurvePoint(staff, target, static_cast<uint32_t>(t), point.value, point.gap);
      }
  }
  int32_t count = 0;
  GetStaffObjects(pattern, &count);
  for (int64_t rep = origin; rep < end; rep += length)
    for (int32_t k = 0; k < count; ++k) {
      int32_t n = 0;
      // Copied by value before AddDynamicsObject; the new entry is then reached through a second
      // lookup on the target staff.
      const DynamicsObject o = GetStaffObjects(pattern, &n)[k];
      const int64_t t = rep + o.startTick;
      if (o.objectType == static_cast<uint32_t>(kTempoMark) || o.startTick < 0 || o.startTick >= length || t < start ||
          t >= end)
        continue;
      const int32_t index = AddDynamicsObject(staff);
      // A failure here ends the copying without an error to the caller, and the notes and objects
      // already added stay.
      if (index < 0) return;
      DynamicsObject& copy = GetStaffObjects(staff, &n)[index];
      copy = o;
      copy.startTick = static_cast<int32_t>(t);
      // The end keeps its distance from the start and may pass the span's end; the sum is formed
      // in 64 bits and capped at the largest int32_t.
      copy.endTick = static_cast<int32_t>(std::min<int64_t>(rep + o.endTick, INT32_MAX));
    }
}

}  // namespace

// Joins slurs and ties between copied symbols. Each unresolved outgoing end looks for the symbol
// whose incoming end carries the same negated id, and both get one new id: an out end and an in
// end that both hold -7 end up sharing a fresh number. Symbols before `first` are left alone. It
// has to run after each pass over the pattern, because the next pass brings the same negated ids
// again.
void RelinkCopiedAttributes(StaffHandle staff, int32_t first) {
  if (!staff) return;
  ScoreHandle score = (*staff)->score;
  const int32_t n = (*staff)->symbolCount;
  const uint16_t self = static_cast<uint16_t>((*staff)->index);
  for (int32_t i = std::max(0, first); i < n; ++i) {
    SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, i);
    if (!r) continue;
    for (int32_t kind = 0; kind < 2; ++kind) {
      LinkEnds& out = kind == 0 ? r->slur.ends : r->tie.ends;
      if (!IsUnresolved(out.outId)) continue;
      LinkEnds* partner = nullptr;
      for (int32_t k = std::max(0, first); k < n && !partner; ++k) {
        if (k == i) continue;
        SymbolAttributeRecord* other = GetSymbolAttributeRecordPtr(staff, k);
        LinkEnds* in = other ? (kind == 0 ? &other->slur.ends : &other->tie.ends) : nullptr;
        if (in && in->inId == out.outId) partner = in;
      }
      // The partner was not copied, for instance because the map silenced it or the span ended
      // first, so the link is dropped.
      if (!partner) {
        out.outId = 0;
        continue;
      }
      // A new number for each pair keeps the repetitions apart from one another and from the
      // pattern. Without a score the id is 0 and both ends are left unlinked.
      const uint32_t id = score ? BumpLinkCounter(score) : 0;
      out.outId = id;
      out.outStaff = self;
      partner->inId = id;
      partner->inStaff = self;
    }
  }
}

int16_t CopyPatternIntoStaff(StaffHandle staff, const AccompanimentTrack& track, int32_t start, int32_t end,
                             const uint8_t map[128], int32_t patternOffset, int32_t firstSymbol) {
  // An empty span is a success; 0 is returned only when a symbol could not be added.
  if (!staff || end <= start) return 1;
  if (track.kind >= 0 && track.kind <= 2) {
    // Pattern pitches for the held chord, one for each class the map knows as a chord tone. Kind 0
    // takes the first three, kind 1 four and kind 2 all five, each lasting the whole span.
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
  // Where in the pattern the span begins, from 0 to length - 1 even for a negative offset: -100 in
  // 480 gives 380.
  const int32_t phase = ((patternOffset % length) + length) % length;
  // The symbol at the phase and the time it falls on; a chord's time passes after its last note.
  int64_t sum = 0;
  int32_t i = 0;
  // Finds the first symbol that begins at or after the phase. A note already under way at that
  // point is not started again. The guard ends the search after n + 1 symbols when the durations
  // do not reach the phase.
  for (int32_t guard = 0; sum < phase && guard <= n; ++guard) {
    const StaffSymbol* s = GetStaffSymbol(pattern, i);
    if (!(s->flags & chordNext)) sum += s->duration;
    i = (i + 1) % n;
  }
  // With phase 100 and a first note of 480 ticks, sum is 480 and the next symbol falls on start +
  // 380.
  int64_t time = start + sum - phase;
  // Where the pattern's repetitions begin, for its curves and dynamics.
  const int64_t origin = int64_t{start} - phase;
  const bool drums = (*staff)->kind == kDrumStaff;
  int32_t guard = 0;
  int64_t passStart = -1;  // a pass over the pattern that takes no time would never reach the end
  // The counter limits the loop to about a million symbols, whatever the durations are.
  while (time < end && guard++ < 1 << 20) {
    if (i == 0) {
      if (time == passStart) break;
      passStart = time;
    }
    const StaffSymbol* s = GetStaffSymbol(pattern, i);
    // Taken by value, so adding to the staff cannot disturb it. The source keeps the attribute
    // index and the chord flag that are still needed after the copy has been changed.
    const StaffSymbol source = *s;
    StaffSymbol copy = source;
    copy.flags = static_cast<uint16_t>(copy.flags & ~3u);
    // A chord flag on the pattern's last symbol has nothing to join, so the time moves on there.
    const bool chordGoesOn = (source.flags & chordNext) && i + 1 < n;
    if (time >= start) {
      if (drums) {
        // Drum pitches are copied as they are, without the chord map, and rests are left out here.
        if (copy.pitch >= 0 && !InsertCopy(staff, pattern, source, copy, static_cast<int32_t>(time))) return 0;
      } else if (copy.pitch >= 0) {
        const uint8_t target = map[copy.pitch & 127];
        // A silenced note takes its attribute record with it, but its duration still counts below.
        if (target != kSilent) {
          copy.pitch = static_cast<int8_t>(target);
          copy.playPitch = target;
          if (!InsertCopy(staff, pattern, source, copy, static_cast<int32_t>(time))) return 0;
        }
      } else if (!InsertCopy(staff, pattern, source, copy, static_cast<int32_t>(time))) {
        return 0;
      }
    }
    if (drums || !chordGoesOn) time += source.duration;
    i = (i + 1) % n;
    // A pass is complete: pair its links before the next one repeats their ids. A pass cut off by
    // the span's end is left for a later call or for the generator's final one.
    if (i == 0) RelinkCopiedAttributes(staff, firstSymbol);
  }
  // Curves and dynamics come last and cover just this span; the next chord's call adds its own
  // share.
  CopyPatternControls(staff, pattern, origin, start, end, length);
  return 1;
}

namespace {

// The tones of the chord a staff plays in [start, end), named in the key in force there.
ChordTones StaffChordTones(ScoreHandle score, int32_t staffIndex, int32_t start, int32_t end, int32_t toneCount) {
  // Stays without tones, which the caller takes as a gap, when the staff or the host's naming
  // function is missing or no note sounds in the span.
  ChordTones out{{kNoChordTone, kNoChordTone, kNoChordTone, kNoChordTone, kNoChordTone}};
  StaffHandle staff = GetScoreStaff(score, staffIndex);
  auto name = PlaybackHost().FormatChordNameWithExtensions;
  if (!staff || !name) return out;
  constexpr int32_t kMaxNotes = 100;
  int16_t pitches[kMaxNotes];
  int32_t n = 0;
  for (int32_t i = 0; i < (*staff)->symbolCount && n < kMaxNotes; ++i) {
    const StaffSymbol* s = GetStaffSymbol(staff, i);
    const int32_t t = GetSymbolTime(staff, i);
    // The early exit relies on the symbols being in order of time.
    if (t >= end) break;
    // A note that began earlier counts while it still sounds: for a span from 480, one at 400
    // lasting 100 is in, one lasting 80 is out.
    if (s->pitch < 0 || int64_t{t} + s->duration <= start) continue;
    pitches[n++] = static_cast<int16_t>(std::clamp(AddInstrumentTransposition(score, staff, s->pitch), 0, 127));
  }
  if (n == 0) return out;
  KeyRecord key;
  GetKeyAtTime(staff, start, &key);
  // The shift of one reference pitch, reduced to 0 to 11: an instrument sounding 2 lower gives 10.
  // The key must be moved by it because the pitches above were transposed too, and both go to the
  // naming function together.
  const int32_t transposition = ((AddInstrumentTransposition(score, staff, 60) - 60) % 12 + 12) % 12;
  if (transposition != 0) {
    KeyRecord moved;
    TransposeKey(&key, transposition, &moved);
    key = moved;
  }
  char chordName[128];
  // The name is thrown away; the call is made for the tones it writes.
  name(&key, toneCount, pitches, n, chordName, out.tone);
  return out;
}

}  // namespace

// Fills a staff with everything the track plays. For each placement it goes through the measures,
// splits each by the number of its grid chords, finds the tones for every part and copies the
// pattern through the resulting map. On failure it returns 0 and leaves a partly filled staff,
// which GenerateAccompanimentTrack deletes.
int16_t GenerateAccompanimentStaff(ScoreHandle score, AccompanimentTrack* track, int32_t trackIndex, StaffHandle staff,
                                   const std::vector<AccompanimentPlacement>& placements, bool visible, bool fill) {
  if (!score || !track || !staff) return 0;
  ClearStaffSymbols(staff);
  track->staffIndex = (*staff)->index;
  std::snprintf((*staff)->name, sizeof (*staff)->name, "%s", track->name);
  (*staff)->playEnabled = 1;
  if (track->kind == 3 && track->style.patternStaff) {
    ClefRecord clef;
    MakeClef(track->style.clefCode, &clef);
    SetClefAtMeasure(score, staff, 0, &clef, 0);
  }
  (*staff)->visible = visible ? 1 : 0;
  (*staff)->instrumentIndex = track->instrument;
  // Kinds 0, 1 and 2 ask for three, four and five tones, matching the held notes; a pattern may
  // use all five.
  const int32_t toneCount = track->kind == 3 ? 5 : std::clamp<int32_t>(3 + track->kind, 3, 5);
  if (fill) {
    for (const AccompanimentPlacement& p : placements) {
      if (p.disabled) continue;
      const int32_t firstSymbol = (*staff)->symbolCount;
      // Only the place within the pattern counts: kept reduced, so stored offsets cannot overflow it.
      const int64_t length = std::max<int32_t>(track->style.patternLength, 1);
      // For example, 3 units of 480 ticks in a pattern of 960 start at 480. The product is formed
      // in 64 bits before it is reduced.
      int64_t offset = int64_t{p.startOffset} * track->style.phaseUnit % length;
      // The last measure is included, and placements reaching past the score's end stop with it.
      for (int32_t m = std::max(0, p.firstMeasure); m <= p.lastMeasure && m < (*score)->measureCount; ++m) {
        const int32_t n = GridChordCount(score, m);
        // The grid decides how a measure is divided even when the tones come from elsewhere; a
        // measure without chords is passed over and leaves the offset as it is.
        if (n <= 0) continue;
        const std::vector<ChordSpan> spans = SplitMeasureIntoChordSpans(GetMeasureStartTime(score, m), GetMeasureDuration(score, m), n);
        for (int32_t k = 0; k < n; ++k) {
          ChordTones tones;
          // Sources from -2 downward are fixed chords (-2 is k = 0, -9 is k = 7), 0 and up are
          // staff indexes, and -1 reads the chord grid.
          if (track->source <= -2) tones = FixedDominantSeventh(-2 - track->source);
          else if (track->source >= 0) tones = StaffChordTones(score, track->source, spans[k].start, spans[k].end, toneCount);
          else tones = ChordRecordTones(GridChord(score, m, k));
          // After a part without a chord the pattern begins again from its first symbol.
          if (tones.tone[0] == kNoChordTone) {
            offset = 0;
            continue;
          }
          uint8_t map[128];
          MapPitchesToChord(tones, map, track->octave);
          if (!CopyPatternIntoStaff(staff, *track, spans[k].start, spans[k].end, map, static_cast<int32_t>(offset),
                                    firstSymbol)) {
            track->staffIndex = -1;
            return 0;
          }
          // Carrying the offset on lets the pattern run through chord changes and bar lines.
          offset = (offset + spans[k].end - spans[k].start) % length;
        }
      }
      // Settles the links of a last pass that ended before the pattern did.
      RelinkCopiedAttributes(staff, firstSymbol);
      // The range list's effect entries for this track are its templates.
      if (RangeList list = (*score)->rangeList) {
        const auto* header = reinterpret_cast<const RangeListHeader*>(*list);
        ClearStaffEffectFlags(header->effectCount, header->effects);
        CopyTemplateEffects(header->effectCount, header->effects, trackIndex, staff);
      }
    }
  }
  // Only hidden staves get the tag by which DeleteAccompanimentStaves removes them; a visible one
  // needs the score's layout brought up to date instead.
  if (!visible) {
    (*staff)->generatedTag = kAccompanimentStaffTag;
    (*staff)->sourceStaff = -1;
    (*staff)->ruleIndex = static_cast<int16_t>(trackIndex);
  } else {
    UpdateScoreStaffGeometry(score);
    MarkScoreDirty(score, kDirtyAll);
  }
  return 1;
}

// ---- The score's tracks ----------------------------------------------------------

int32_t CountAccompanimentTracks(ScoreHandle score) {
  if (!score) return 0;
  // The definitions are counted by asking for one after another until the lookup gives null, so a
  // track's index is its definition's index.
  int32_t n = 0;
  while (GetRangeDefinition(score, n)) ++n;
  return n;
}

// Translates a range definition into a track. The numbers are stored unsigned, and the casts bring
// the negative ones back: 65534 is read as source -2.
bool GetAccompanimentTrack(ScoreHandle score, int32_t index, AccompanimentTrack* out) {
  const RangeDefinition* d = GetRangeDefinition(score, index);
  if (!d || !out) return false;
  *out = AccompanimentTrack{};
  std::memcpy(out->name, d->name, sizeof out->name);
  // The whole field was copied, so its last byte is set to end the name.
  out->name[sizeof out->name - 1] = 0;
  out->source = static_cast<int16_t>(d->valueA);
  // Stored kinds above 3 are read as 0, the held three-note chord.
  out->kind = d->valueB <= 3 ? static_cast<int16_t>(d->valueB) : 0;
  out->instrument = static_cast<int16_t>(d->clipValueA);
  out->staffIndex = static_cast<int16_t>(d->valueC);
  out->octave = static_cast<int16_t>(d->clipValueB);
  out->extensions = d->clipValueC;
  // Without a clip the style stays zeroed; a track of kind 3 then has no pattern and adds no
  // notes.
  if (const RangeClip* clip = d->clip; clip && clip->staff) {
    out->style.patternStaff = clip->staff;
    // A clip whose end does not lie after its start gets length 0, which the copy treats as
    // nothing to play.
    out->style.patternLength = clip->end > clip->start ? static_cast<int32_t>(std::min<uint32_t>(clip->end - clip->start, INT32_MAX)) : 0;
    out->style.phaseUnit = clip->valueA ? clip->valueA : kQuarterTicks;
    out->style.clefCode = static_cast<int16_t>(clip->valueC);
  }
  return true;
}

// Writes back the plain fields of the track. The style is not among them: it belongs to the
// definition's clip, which SetAccompanimentTrackStyle replaces.
void StoreAccompanimentTrack(ScoreHandle score, int32_t index, const AccompanimentTrack& track) {
  RangeDefinition* d = GetRangeDefinition(score, index);
  if (!d) return;
  std::snprintf(d->name, sizeof d->name, "%s", track.name);
  d->valueA = static_cast<uint16_t>(track.source);
  d->valueB = static_cast<uint16_t>(track.kind);
  d->clipValueA = static_cast<uint16_t>(track.instrument);
  d->valueC = static_cast<uint16_t>(track.staffIndex);
  d->clipValueB = static_cast<uint16_t>(track.octave);
  d->clipValueC = track.extensions;
}

std::vector<AccompanimentPlacement> GetAccompanimentPlacements(ScoreHandle score, int32_t index) {
  std::vector<AccompanimentPlacement> out;
  RangeList list = score ? (*score)->rangeList : nullptr;
  const int32_t n = CountRanges(list);
  const auto* header = list ? reinterpret_cast<const RangeListHeader*>(*list) : nullptr;
  for (int32_t r = 0; r < n; ++r) {
    const MeasureRange* range = GetRange(list, r);
    // A range belongs to the track whose index it carries as its id.
    if (!range || range->id != index) continue;
    // Ranges in a hidden group are returned as disabled, so the generator skips them; group
    // numbers from 128 up have no hidden flag.
    const bool hidden = range->group < 128 && header->groupHidden[range->group];
    out.push_back({range->start, range->end, range->values[0], hidden});
  }
  return out;
}

int32_t AddAccompanimentTrack(ScoreHandle score, const char* name, int16_t kind, int16_t instrument) {
  const int32_t index = AddRangeDefinition(score);
  if (index < 0) return -1;
  AccompanimentTrack track{};
  // Read first so that storing the track again leaves the fields not set here as the new
  // definition had them.
  GetAccompanimentTrack(score, index, &track);
  std::snprintf(track.name, sizeof track.name, "%s", name ? name : "");
  track.kind = kind;
  track.instrument = instrument;
  StoreAccompanimentTrack(score, index, track);
  return index;
}

int32_t AddAccompanimentPlacement(ScoreHandle score, int32_t track, int32_t firstMeasure, int32_t lastMeasure,
                                  int32_t startOffset) {
  // Nothing is added without a range list, for an unknown track, for a negative first measure or
  // for a last one before the first.
  if (!score || !(*score)->rangeList || !GetRangeDefinition(score, track) || firstMeasure < 0 || lastMeasure < firstMeasure)
    return -1;
  const auto id = static_cast<uint16_t>(track);
  const int32_t r = AddRange((*score)->rangeList, -1, id, static_cast<uint16_t>(firstMeasure),
                             static_cast<uint16_t>(std::min(lastMeasure, 65535)), id);
  if (r < 0) return -1;
  GetRange((*score)->rangeList, r)->values[0] = static_cast<uint16_t>(startOffset);
  NormaliseRanges((*score)->rangeList);
  return r;
}

// Gives the track its own copy of the pattern staff, so later edits to the original do not reach
// it. The new clip is built completely before the definition is changed; every failure on the way
// returns with the old style still in place.
bool SetAccompanimentTrackStyle(ScoreHandle score, int32_t index, StaffHandle pattern, int32_t patternLength,
                                int32_t phaseUnit, int16_t clefCode) {
  RangeDefinition* d = GetRangeDefinition(score, index);
  if (!d || !pattern || patternLength <= 0) return false;
  auto* clip = reinterpret_cast<RangeClip*>(NewPtrClearTagged(sizeof(RangeClip), MakeTag("T019")));
  if (!clip) return false;
  StaffHandle copy = NewStaffRecord();
  if (!copy) {
    DisposePtr(clip);
    return false;
  }
  const int32_t n = (*pattern)->symbolCount;
  if (n > 0 && InsertStaffSymbols(copy, 0, n, 0) < 0) {
    DisposeStaffContents(copy);
    DisposePtr(clip);
    return false;
  }
  // When the table cannot be duplicated, the notes are kept and their indexes are set to -1 below,
  // so that none refers to a record the copy does not have.
  Handle attributes = (*pattern)->attrTable ? DuplicateStaffAttributeTable(pattern) : nullptr;
  const bool withAttributes = attributes != nullptr;
  for (int32_t i = 0; i < n; ++i) {
    StaffSymbol s = *GetStaffSymbol(pattern, i);
    if (!withAttributes) s.attrIndex = -1;
    *GetStaffSymbol(copy, i) = s;
  }
  (*copy)->attrTable = attributes;
  (*copy)->attrCount = withAttributes ? (*pattern)->attrCount : 0;
  // The pattern's curves and dynamics repeat with it; without memory it plays without them.
  (*copy)->curves = DuplicateStaffCurves(pattern);
  int32_t objects = 0;
  if (GetStaffObjects(pattern, &objects) && objects > 0) {
    auto list = DuplicateRecordHandle(reinterpret_cast<DynamicsObject**>((*pattern)->dynamics));
    (*copy)->dynamics = AsHandle(list);
    (*copy)->dynamicsCount = list ? static_cast<int16_t>(objects) : 0;
  }
  (*copy)->kind = (*pattern)->kind;
  // One byte less than the field is copied into the zeroed clip, so the name always ends with a
  // zero.
  std::memcpy(clip->name, (*pattern)->name, sizeof clip->name - 1);  // a styled name is cut, never read past
  clip->start = 0;
  clip->end = static_cast<uint32_t>(patternLength);
  clip->staffType = static_cast<int32_t>((*pattern)->kind);
  clip->valueA = static_cast<uint16_t>(std::clamp(phaseUnit, 0, 65535));
  clip->valueC = clefCode;
  clip->staff = copy;
  // Looked up again, so that the pointer taken before the allocations is not the one written
  // through.
  d = GetRangeDefinition(score, index);
  // The old clip must go only now: the given pattern may be that clip's own staff, and all copying
  // from it is done.
  FreeRangeClip(d->clip);
  d->clip = clip;
  d->valueB = 3;
  return true;
}

// Creates a staff, fills it and records its index in the track's definition. On failure it removes
// the staff, stores -1 and returns null, so the definition does not point at a deleted staff.
StaffHandle GenerateAccompanimentTrack(ScoreHandle score, int32_t trackIndex, bool visible, bool fill) {
  AccompanimentTrack track{};
  if (!GetAccompanimentTrack(score, trackIndex, &track)) return nullptr;
  StaffHandle staff = NewStaff(score, kStandardStaff);
  if (!staff) return nullptr;
  const std::vector<AccompanimentPlacement> placements = GetAccompanimentPlacements(score, trackIndex);
  if (!GenerateAccompanimentStaff(score, &track, trackIndex, staff, placements, visible, fill)) {
    // Takes the index from the staff itself, because the generator may already have set the
    // track's own to -1.
    DeleteStaff(score, (*staff)->index, false);
    track.staffIndex = -1;
    StoreAccompanimentTrack(score, trackIndex, track);
    return nullptr;
  }
  StoreAccompanimentTrack(score, trackIndex, track);
  return staff;
}

int16_t GenerateChordGridAccompaniment(ScoreHandle score, bool visible, bool fill) {
  if (!score) return 0;
  // The grid is built before any track reads its chords.
  if (auto build = PlaybackHost().BuildChordGrid) build(score);
  const int32_t n = CountAccompanimentTracks(score);
  for (int32_t t = 0; t < n; ++t) {
    AccompanimentTrack track{};
    GetAccompanimentTrack(score, t, &track);
    // Every index is cleared first, so a track that gets no staff this time does not keep one from
    // an earlier run.
    track.staffIndex = -1;
    StoreAccompanimentTrack(score, t, track);
  }
  int16_t result = 1;
  for (int32_t t = 0; t < n; ++t) {
    // A track without an active range gets no staff, and that is not an error.
    if (!(*score)->rangeList || !RangeListHasActiveId((*score)->rangeList, static_cast<uint16_t>(t))) continue;
    if (!GenerateAccompanimentTrack(score, t, visible, fill)) {
      // The first failure ends the run; staves made before it stay in the score.
      result = 0;
      break;
    }
  }
  SetConcertPitchDisplay(score, false);
  return result;
}

void DeleteAccompanimentStaves(ScoreHandle score) {
  if (!score) return;
  const int32_t n = CountAccompanimentTracks(score);
  for (int32_t t = 0; t < n; ++t) {
    AccompanimentTrack track{};
    GetAccompanimentTrack(score, t, &track);
    StaffHandle staff = GetScoreStaff(score, track.staffIndex);
    // The indexes are cleared before the deletion, while they still lead to the staves whose tags
    // are tested. Visible accompaniment staves are not tagged by the generator and so keep their
    // link to the track.
    if (staff && (*staff)->generatedTag != 0) {
      track.staffIndex = -1;
      StoreAccompanimentTrack(score, t, track);
    }
  }
  DeleteGeneratedStaves(score, kAccompanimentStaffTag);
}
