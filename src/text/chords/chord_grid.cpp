/*
 * Keeps a score's chord grid, in which a measure holds one or more chords over equal parts of its
 * length, and transposes chords in a key. BuildChordGrid walks the flagged staves forward in time,
 * collects the notes sounding in a part and has them recognized as a chord; typed chords, marked
 * literal, are left as they are. The gridComputed flag makes this a single pass until it is
 * cleared elsewhere. A changed chord also clears accompanimentReady. Transposition respells the
 * chord's root and rewrites a bass note after a slash in its text.
 */
#include "text/chords/chord_grid.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/text/strings.h"
#include "score/objects/chord_storage.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "text/chords/chord_names.h"
#include "text/chords/chord_symbols.h"

namespace {

ChordGridBar** Grid(ScoreHandle score) { return reinterpret_cast<ChordGridBar**>((*score)->chordGrid); }

// Rounds down where plain division rounds toward zero: -1 gives -1 and -13 gives -2. Octave counts
// below zero depend on it.
int32_t FloorDiv12(int32_t v) { return v >= 0 ? v / 12 : -((-v + 11) / 12); }

// Where one staff's walk through its symbols has reached.
struct StaffWalk {
  StaffHandle staff;
  // First symbol that may still sound. It only moves forward, so parts must be visited in rising
  // time order.
  int32_t index;
};

// Appends the sounding pitches of symbols that overlap start..end, end excluded, so a note held
// over from an earlier part counts again.
void GatherNotes(ScoreHandle score, StaffWalk& walk, int32_t start, int32_t end, std::vector<ChordNote>& notes) {
  StaffHandle staff = walk.staff;
  int32_t count = (*staff)->symbolCount;
  // Symbols ending before the part can never sound in a later one.
  while (walk.index < count) {
    const StaffSymbol& s = (*(*staff)->symbols)[walk.index];
    // A long note stops the advance here even if shorter ones after it have ended, so the loop
    // below tests the end of each symbol again. The sum is taken in 64 bits so that it cannot
    // overflow.
    if (int64_t{GetSymbolTime(staff, walk.index)} + s.duration > start) break;
    ++walk.index;
  }
  for (int32_t i = walk.index; i < count; ++i) {
    const StaffSymbol& s = (*(*staff)->symbols)[i];
    int32_t t = GetSymbolTime(staff, i);
    // Relies on symbols being stored in time order.
    if (t >= end) break;
    if (s.pitch < 0 || int64_t{t} + s.duration <= start) continue;
    int32_t pitch = std::clamp(AddInstrumentTransposition(score, staff, s.pitch), 0, 127);
    notes.push_back({static_cast<int16_t>(pitch), 0, 0});
  }
}

}  // namespace

// The neck is not compared, so a change of neck alone does not count as a changed chord.
bool SameChordRecord(const ChordRecord* a, const ChordRecord* b) {
  return std::strncmp(a->text, b->text, sizeof a->text) == 0 && a->root == b->root && a->alteration == b->alteration &&
         a->third == b->third && a->seventh == b->seventh && a->fifth == b->fifth && a->ninth == b->ninth && a->thirteenth == b->thirteenth &&
         a->octave == b->octave && a->bass == b->bass && a->literal == b->literal;
}

// Returns 0 both when bar 0 holds the last typed chord and when there is none.
int32_t LastTypedChordBar(ScoreHandle score) {
  if (!score) return 0;
  for (int32_t bar = (*score)->chordGridCount - 1; bar >= 0; --bar) {
    const ChordGridBar* b = GetChordGridBar(score, bar);
    if (!b) continue;
    int32_t n = std::clamp<int32_t>(b->chordCount, 1, kChordGridSlots);
    for (int32_t i = 0; i < n; ++i)
      if (b->chords[i].literal) return bar;
  }
  return 0;
}

int32_t BuildChordGrid(ScoreHandle score) {
  if (!score || (*score)->staffCount <= 0) return 0;
  ResizeChordGrid(score, (*score)->measureCount);
  ChordGridSettings& settings = (*score)->chordGridSettings;
  // The grid is resized before this test, so it follows the measure count even when the chords are
  // not computed again.
  if (settings.gridComputed) return 0;
  settings.gridComputed = 1;
  std::vector<StaffWalk> walks;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if ((*staff)->chordGridFlag) walks.push_back({staff, 0});
  }
  int32_t changed = 0;
  std::vector<ChordNote> notes;
  for (int32_t bar = 0; bar < (*score)->chordGridCount; ++bar) {
    ChordGridBar* b = GetChordGridBar(score, bar);
    if (!b) break;
    int32_t parts = std::clamp<int32_t>(b->chordCount, 1, kChordGridSlots);
    int32_t barStart = GetMeasureStartTime(score, bar);
    int32_t partLength = GetMeasureDuration(score, bar) / parts;
    for (int32_t part = 0; part < parts; ++part) {
      ChordRecord& chord = b->chords[part];
      // Skipping a typed chord does not upset the walks, since the next GatherNotes call passes
      // over what has ended.
      if (chord.literal) continue;
      int32_t start = barStart + part * partLength;
      notes.clear();
      for (StaffWalk& walk : walks) GatherNotes(score, walk, start, start + partLength, notes);
      ChordRecord rebuilt;
      if (notes.empty()) {
        SetEmptyChord(&rebuilt);
      } else {
        // The negative pitch ends the list for the recognizer.
        notes.push_back({-1, 0, 0});
        KeyRecord key;
        GetPrevailingKey(score, bar, &key);
        char name[kChordNameSize];
        int16_t tones[kChordTonePlaces];
        RecognizeChordFromNotes(&key, settings.gridNamingFlags, 5, notes.data(), name, tones,
                                settings.gridChromatic != 0, false);
        ChordRecordFromTones(settings.gridNeck, &key, tones, &rebuilt);
        CopyStringBounded(rebuilt.text, name, sizeof rebuilt.text);
      }
      if (!SameChordRecord(&rebuilt, &chord)) {
        changed = 1;
        settings.accompanimentReady = 0;
      }
      // Stored even when it compares equal, since the neck, which the comparison leaves out, may
      // differ.
      chord = rebuilt;
    }
  }
  return changed;
}

// The result is cleared before the name is read, so the two must not share a buffer, and `out`
// needs room for kChordNameSize. A name that does not parse is copied unchanged.
char* TransposeChordNameInKey(const char* name, char* out, uint32_t flags, const KeyRecord* key, int32_t semitones) {
  if (!out) return out;
  out[0] = 0;
  if (!name) return out;
  ChordRecord record{};
  if (!ParseChordSymbol(name, key, flags, &record) || record.root < 0) {
    CopyStringBounded(out, name, kChordNameSize);
    return out;
  }
  if (semitones != 0) TransposeChordName(key, &record, semitones);
  record.literal = 0;
  FormatChordName(&record, flags, key, out);
  return out;
}

// Moves root, alteration and octave, and in the text only the bass after a slash. Up 2 from B the
// sum is 11 + 2 = 13, which adds an octave; back down it is 1 - 2 = -1, which takes it off again.
// Returns 0 for a chord without a root.
int32_t TransposeChordName(const KeyRecord* key, ChordRecord* chord, int32_t semitones) {
  if (chord->root < 0 || chord->root > 6) return 0;
  int32_t sum = kStepSemitones[chord->root] + AlterationSemitones(chord->alteration) + semitones;
  // Whole octaves too, so that a move and its reverse give the chord back.
  chord->octave = static_cast<int16_t>(chord->octave + FloorDiv12(sum));
  SpellPitchClassInKey(sum, key, &chord->root, &chord->alteration);
  char* slash = std::strchr(chord->text, '/');
  // A digit after the slash, as in "6/9", is a figure and not a bass note. The unsigned cast keeps
  // accented letters above '9'.
  if (slash && static_cast<unsigned char>(slash[1]) > '9') {
    char upper[32];
    CopyStringBounded(upper, slash + 1, sizeof upper);
    UpperCaseStringFoldAccents(upper);
    const char* p = upper;
    int32_t step = ParseNoteNamePrefix(&p);
    int32_t pitch = ParseNoteName(slash + 1, nullptr);
    if (step >= 0 && pitch >= 0) {
      while (*p == '#' || *p == 'B') ++p;
      // Measured on the upper-case copy but applied to the original text, which requires folding
      // to keep the length.
      size_t nameLength = static_cast<size_t>(p - upper);
      int8_t bassStep;
      uint8_t bassAlteration;
      SpellPitchClassInKey(pitch + semitones, key, &bassStep, &bassAlteration);
      char rebuilt[32];
      NoteNameAt(rebuilt, bassStep);
      if (bassAlteration == kAlterationSharp) AppendStringBounded(rebuilt, "#", sizeof rebuilt);
      else if (bassAlteration == kAlterationFlat) AppendStringBounded(rebuilt, "b", sizeof rebuilt);
      AppendStringBounded(rebuilt, slash + 1 + nameLength, sizeof rebuilt);
      // The text is cut after the slash only now, because the tail behind the old bass had to be
      // copied into `rebuilt` first.
      slash[1] = 0;
      AppendStringBounded(chord->text, rebuilt, sizeof chord->text);
    }
  }
  return 1;
}

// Without a key, the one prevailing at the first bar spells the whole range, even if the key
// changes inside it. Typed chords are moved too.
void TransposeChordGridBars(ScoreHandle score, int32_t firstMeasure, int32_t lastMeasure, int32_t semitones,
                            const KeyRecord* key) {
  if (!score || !Grid(score)) return;
  int32_t first = std::max(firstMeasure, 0);
  int32_t last = std::min<int32_t>(lastMeasure, (*score)->chordGridCount - 1);
  if (first > last) return;
  KeyRecord prevailing;
  if (!key) {
    GetPrevailingKey(score, first, &prevailing);
    key = &prevailing;
  }
  for (int32_t bar = first; bar <= last; ++bar) {
    ChordGridBar* b = GetChordGridBar(score, bar);
    int32_t n = std::clamp<int32_t>(b->chordCount, 1, kChordGridSlots);
    for (int32_t i = 0; i < n; ++i) TransposeChordName(key, &b->chords[i], semitones);
  }
  // The display's notification hook is empty in the player.
}
