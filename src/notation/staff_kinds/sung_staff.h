// The sung staff (kind 9) in square notation: four lines 8/6 of the standard
// spacing apart, notes joined by a slur form one neume of up to four notes
// drawn as one figure chosen by its shape, rests become division bars, the
// clef is a C or F clef made of squares, and a neume carries one syllable.
// Main thread only; drawing at the output resolution, neumes laid out at the
// layout resolution and converted.
#pragma once
#include <cstdint>

#include "foundation/rect32.h"
#include "foundation/types.h"
#include "score/objects/text_items.h"
#include "score/staff_record.h"

constexpr int32_t kMaxNeumeNotes = 4;

struct NeumeNote {
  int32_t x, y;  // layout resolution
  int16_t pitch;
  uint8_t isShort;  // below 20160 ticks
  Rect32 box;       // layout resolution
  uint8_t accidental;  // 0 natural, 1 sharp, 2 nothing, 3 flat, 4 double sharp, 5 double flat
  uint8_t isLong;
  uint8_t stem;  // 0 free, 1 down, 2 up
  int16_t colour;
  int16_t sizePercent;
  int16_t tenutoMark;    // index among the note's marks, -1 none
  int16_t episemaMark;
};

struct NeumeGroup {
  int32_t shape;
  int32_t firstSymbol;
  int16_t count;  // at most 4
  NeumeNote notes[kMaxNeumeNotes];
};

// The shape code of a group's notes: by count, contour (a bit per pair of
// neighbours, set where the next note is lower, first pair highest) and short
// notes; -1 for a count outside 1..4.
int32_t NeumeShape(const NeumeGroup& group);

// Kind 9's slots; the staff's four lines, its suppressed bar lines, one
// verse, its voice and its lyrics band.
bool InstallStaffKind9Handlers(StaffHandle staff);
void UpdateSungStaffMetrics(StaffHandle staff);
// A note's y from its diatonic line against the clef's bottom line; a rest
// two spacings above the reference line, less its offset in points (out kind 2).
int16_t SungNoteY(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol, uint8_t* kind);
int16_t SungNoteYLayout(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol, uint8_t* kind);
// Mode 'c' a rest; otherwise the pitch of the line at the point's height
// ('n', 's', 'b' natural, sharp, flat; else as the key).
int16_t SungPointToNote(StaffHandle staff, Point point, char mode, StaffSymbol* symbol);
// The pitch of a diatonic line (7 an octave from pitch 0) with the mode's
// alteration (0 natural, 1 sharp, 2 the alteration table's or the key's, 3
// flat, 4 double sharp, 5 double flat), kept within 0..127, into the symbol;
// the accidental code (2 when the pitch had to be kept in range).
int32_t PitchFromLine(StaffHandle staff, int32_t line, int32_t tick, int32_t mode, uint8_t* alterations,
                      StaffSymbol* out);

void DrawSungStaffLines(StaffHandle staff, const Rect* area, int16_t startX, const Rect* clip, int32_t tick,
                        uint8_t startOfSystem);
void DrawSungStaffHeader(StaffHandle staff, const Rect* area, const Rect* clip, int32_t tick, uint8_t drawTime);
// Clef changes and key changes at m in the change colour; at the bar that
// closes a system, the guide (custos) at the height of the next system's
// first note; the measure number. Returns the x after the change signs.
int16_t DrawSungMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t unused, uint8_t drawBarLine);
// A neume from its first note (the later ones are skipped: the answer is
// the next symbol to draw), or one division bar for a run of rests.
int32_t DrawSungNotes(StaffHandle staff, int16_t x, int16_t measureX, StaffSymbol* symbols, int32_t tick,
                      int32_t index, int32_t count, int32_t measure, int32_t attributeOverride, uint8_t alone);
// The square of a note within its neume (layout resolution); 0 for a rest.
int16_t GetSungSymbolBounds(StaffHandle staff, int32_t index, Rect32* out);
// The C or F clef of squares at x and the key signature after it; the x reached.
int16_t DrawSungClefAndKey(StaffHandle staff, int16_t x, int32_t measure, bool drawClef, bool drawKey);

// The group of notes from `first` (slurred together, at most four, before
// `end`), its shape and layout; the index after its last note.
int32_t BuildNeumeGroup(StaffHandle staff, int32_t first, int32_t end, NeumeGroup* group);
void LayOutNeume(StaffHandle staff, NeumeGroup* group);
// A layout box of the group as drawn with its first square's left at x.
void NeumeToViewRect(StaffHandle staff, const NeumeGroup& group, const Rect32& box, int16_t x, Rect* out);
void DrawNeumeGroup(StaffHandle staff, const NeumeGroup& group, int16_t x);
// The square head centred on the point, corners cut by 30 % of its side,
// two diagonal corners rounded (the leaning form rounds the other two).
void DrawPunctum(float cx, float cy, float size);
void DrawPunctumLeaning(float cx, float cy, float size);

// One syllable slot per neume of the measure (a rest ends a slur).
int32_t CollectSungSyllableSlots(SyllableSlot* slots, StaffHandle staff, int32_t measure, bool withGeometry,
                                bool withTimes);
// The same, named after the staff kind's number.
inline int32_t CollectKind9SyllableSlots(SyllableSlot* slots, StaffHandle staff, int32_t measure, bool withGeometry,
                                         bool withTimes) {
  return CollectSungSyllableSlots(slots, staff, measure, withGeometry, withTimes);
}
// Slurs that open inside another one, and ends that close none, are removed
// so neumes never overlap.
void RepairSungSlurs(StaffHandle staff);
void RepairScoreSungSlurs(ScoreHandle score);
