// Chord-grid accompaniment: a track plays, over ranges of measures, held
// chords or a style pattern (a short staff written over C) bent onto the
// chords of the grid, written out before playback as a hidden generated
// staff (tag 2). Main thread only.
//
// Patterns are written over C: the pitch classes C, D, E, G and B-flat
// stand for the root, ninth, third, fifth and seventh of the chord.
#pragma once
#include <cstdint>
#include <vector>

#include "score/objects/chord_records.h"
#include "score/score_record.h"
#include "score/staff_record.h"

constexpr uint32_t kAccompanimentStaffTag = 2;
constexpr int16_t kNoChordTone = -1;

// A chord as its tones: root, third, fifth, seventh, ninth (-1 absent; all
// -1 without a root).
struct ChordTones {
  int16_t tone[5];
};

struct AccompanimentStyle {
  StaffHandle patternStaff;  // the pattern, written in C
  int32_t patternLength;     // ticks
  int32_t phaseUnit;         // ticks per unit of a placement's start offset
  int16_t clefCode;
};

struct AccompanimentTrack {
  char name[64];
  int16_t source;  // -1 the chord grid; -2 - k a dominant seventh on pitch class k; 0.. a staff's chords
  int16_t kind;    // 0 triads, 1 sevenths, 2 ninths (held); 3 a style pattern
  int16_t instrument;
  int16_t staffIndex;  // the generated staff, -1 none
  int16_t octave;
  uint8_t extensions;
  AccompanimentStyle style;
};

struct AccompanimentPlacement {
  int32_t firstMeasure;
  int32_t lastMeasure;
  int32_t startOffset;  // in style phase units
  bool disabled;
};

// The pitch map: one target per pattern pitch, 255 for none. Returns 1.
int16_t MapPitchesToChord(const ChordTones& tones, uint8_t map[128], int32_t octave);
// The fixed chord of a track source -2 - k.
ChordTones FixedDominantSeventh(int32_t pitchClass);
// A chord of the grid, through the text layer's chord tones (PlaybackHostProcs::GetChordTones).
ChordTones ChordRecordTones(const ChordRecord* chord);

// The spans a measure's n grid chords share: chord k ends at
// start + (k + 1) x duration / n.
struct ChordSpan {
  int32_t start;
  int32_t end;
};
std::vector<ChordSpan> SplitMeasureIntoChordSpans(int32_t measureStart, int32_t duration, int32_t chords);

// Writes the track's notes for one span; 0 when a note could not be inserted.
// A pattern's attribute records are copied with their link ids negated
// (not yet resolved) and relinked from `firstSymbol` on at each wrap.
int16_t CopyPatternIntoStaff(StaffHandle staff, const AccompanimentTrack& track, int32_t start, int32_t end,
                             const uint8_t map[128], int32_t patternOffset, int32_t firstSymbol = 0);
// Copied slur and tie ends from the symbol on: an outgoing end with a
// negated id meets the incoming end of the same id and both take a fresh
// id of the score; one without a partner is cleared.
void RelinkCopiedAttributes(StaffHandle staff, int32_t firstSymbol);
// Fills the staff for the track over its placements from the score's chord
// grid (fill set) and tags it as generated; 0 on a failed insertion. A
// track on a staff's chords (source 0 and up) hears that staff's notes.
int16_t GenerateAccompanimentStaff(ScoreHandle score, AccompanimentTrack* track, int32_t trackIndex, StaffHandle staff,
                                   const std::vector<AccompanimentPlacement>& placements, bool visible, bool fill);

// ---- The score's tracks ----------------------------------------------------------
// A score keeps its tracks as range definitions (index = track index) and
// their placements as the ranges of its kind-0 range list with the track's
// id (docs/native-format.md gives the fields).
int32_t CountAccompanimentTracks(ScoreHandle score);
// False outside the list. The style's staff stays the track's own.
bool GetAccompanimentTrack(ScoreHandle score, int32_t index, AccompanimentTrack* out);
// Writes the track's fields back (the style's staff is not touched).
void StoreAccompanimentTrack(ScoreHandle score, int32_t index, const AccompanimentTrack& track);
std::vector<AccompanimentPlacement> GetAccompanimentPlacements(ScoreHandle score, int32_t index);
// A new track of the kind on the chord grid, and a placement of it; -1 when memory ran out.
int32_t AddAccompanimentTrack(ScoreHandle score, const char* name, int16_t kind, int16_t instrument);
int32_t AddAccompanimentPlacement(ScoreHandle score, int32_t track, int32_t firstMeasure, int32_t lastMeasure,
                                  int32_t startOffset);
// Gives the track a style: a copy of the pattern staff (symbols, attribute
// records, curves and dynamics) with its length, phase unit and clef; false
// when memory ran out (the track keeps what it had).
bool SetAccompanimentTrackStyle(ScoreHandle score, int32_t index, StaffHandle pattern, int32_t patternLength,
                                int32_t phaseUnit, int16_t clefCode);

// Every track with an active placement becomes a generated staff: the grid
// is built first (through the text layer), and the concert-pitch display
// is applied again at the end. Returns 1; 0 when a staff could not be filled.
int16_t GenerateChordGridAccompaniment(ScoreHandle score, bool visible, bool fill);
// A new staff filled for the track; null (the staff deleted) on failure.
StaffHandle GenerateAccompanimentTrack(ScoreHandle score, int32_t trackIndex, bool visible, bool fill);
// Unhooks the tracks from their generated staves and deletes the staves of tag 2.
void DeleteAccompanimentStaves(ScoreHandle score);
