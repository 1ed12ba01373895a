// The draw queue of a staff range: one item per drawn chord piece, queued
// while the notes are walked, so that stems, flags and beams are drawn once
// a whole beamed group is known. Also the beam-count rule for the sides of
// an item, parallel beam strokes, beamed groups with their slope limit,
// stems and flags. Output resolution, mirrored calls, the current port.
// Process-wide state, main thread only.
#pragma once
#include <cstdint>

#include "notation/notes/note_values.h"
#include "score/staff_record.h"

struct DrawQueueItem {
  float x;           // the head's left
  float stemOffset;  // from x to the stem
  float headWidth;
  int16_t beamCount;  // flag level: 0 none, n flags or beams; -20 no stem of its own
  int32_t noteValue;
  float stemTop, stemBottom;  // stemBottom < stemTop: no stem (a rest)
  float headY;                 // the head's or rest's y; NaN when not known
  uint8_t stemDown;
  uint8_t subBeatBreak;
  uint8_t beamedToNext;
  uint8_t beamedAsNotated;
  uint8_t linkOut, linkIn;
  uint8_t stemOwn;
  uint8_t spare;
  float beamY;
  TupletBlock tuplet;
  int32_t symbolIndex;
  int16_t colour;
  int16_t noteSize;
  const StaffSymbol* symbol;
  int32_t tick;  // the piece's tick, -1 when not known (told to a drawn-mark observer)
};

// The beam look of a staff (thickness and gap in quarter points, slope
// limit in percent of a spacing per item, 100 = none, hook length in points).
struct StaffNoteStyle {
  uint8_t thickness = 12;
  uint8_t gap = 5;
  uint8_t slopeLimit = 100;
  int8_t hookLength = 5;
  uint8_t straightFlags = 0;
};
StaffNoteStyle GetStaffNoteStyle(StaffHandle staff);
// Tests and callers with a style of their own; null staff clears them all.
void SetStaffNoteStyle(StaffHandle staff, const StaffNoteStyle* style);

// ---- The queue ----------------------------------------------------------------------
// The queue grows as needed, so that a system with any number of pieces gets
// all its stems; it is bounded only by memory (a refused growth is reported
// like a full queue: the last index).
void EmptyDrawQueue();
int32_t GetDrawQueueCount();
DrawQueueItem* GetDrawQueueItem(int32_t index);
int32_t AddDrawQueueItem(int16_t beamCount, int32_t noteValue, uint8_t stemDown, uint8_t beamedToNext,
                         uint8_t beamedAsNotated, uint8_t subBeatBreak, int16_t groupingMode, uint8_t linkOut,
                         uint8_t linkIn, uint8_t stemOwn, int32_t symbolIndex, int16_t colour, int16_t noteSize,
                         bool highlight, const StaffSymbol* symbol, float headWidth, float x);
void SetDrawQueueSubBeatLevel(int16_t level);
// The colour index of highlighted symbols (process-wide).
void SetSymbolHighlightColour(int16_t index);
int16_t GetSymbolHighlightColour();
// Beam thickness and gap of the range, quarter points.
void SetDrawQueueBeams(float thickness, float gap);

// ---- Beams --------------------------------------------------------------------------
// The beam counts to draw on the left and right of item k of the run f..l (-2 none).
void GetItemBeamSides(int32_t f, int32_t l, int32_t k, bool rhythm, int16_t* left, int16_t* right);
int16_t GetItemBeamCount(int32_t index, bool rhythm);
// count parallel strokes from (x1, y1) to (x2, y2), each one step lower
// (higher when upward); their total height.
float DrawBeamLines(int16_t count, bool upward, float thickness, float gap, float x1, float y1, float x2, float y2);
// With a tablature its stem placement applies; when it shows rhythm, whole
// notes and longer get stems with strokes and every count moves up a flag.
void DrawBeamedGroup(StaffHandle staff, int32_t first, int32_t last, bool draw, Handle tablature = nullptr);
// One item's stem and flags; with record, the items index..last go to the
// tuplet list when the item belongs to a tuplet.
void DrawStemAndFlags(StaffHandle staff, int32_t index, int32_t last, bool record, bool draw,
                      Handle tablature = nullptr);
// Does the tablature draw its notes with rhythm stems (notes shown and rhythm mode)?
bool TablatureShowsRhythm(Handle tablature);
void AddBeamSegment(int16_t level, uint8_t stemDown, bool draw, float x1, float y1, float x2, float y2);
// count horizontal strokes from (x, y), each step lower.
void DrawParallelStrokes(float x, float y, int16_t count, float length, float step, float thickness);
// Flags drawn as straight strokes: downward from an up stem's top, upward
// from a down stem's bottom.
void DrawStraightFlagsDownward(StaffHandle staff, const DrawQueueItem* item, float x, float y, int16_t count);
void DrawStraightFlagsUpward(StaffHandle staff, const DrawQueueItem* item, float x, float y, int16_t count);
// The stem-wide pen of the given height (quarter points; 2 when thin) in
// the current colour; *penHeight the height set, *quarter value / 4 scaled.
void SetThinStrokePen(bool thin, float* penHeight, float* quarter, int16_t height, int16_t value);
// Joined staves coloured by their place in the group.
int16_t GetVoiceColourIndex(int32_t place);

// ---- The tuplet list -------------------------------------------------------------------
// Items that belong to a tuplet, recorded as their stems are drawn and drawn
// (brackets and numbers) once the whole range is done.
struct TupletListRecord {
  uint8_t zero;
  uint8_t start;      // the first item of a recorded run
  uint8_t run;        // recorded by a beamed group, not as a single item
  int16_t headWidth;  // the staff's, truncated
  uint8_t side;       // bit 13 of the run's first tuplet word
  int16_t size;
  int16_t second;
  DrawQueueItem item;
};
// Appends one record per item first..last when record is set and the first
// item belongs to a tuplet; a refused growth leaves the list as it was.
void RecordTupletItems(bool run, int16_t headWidth, int32_t first, int32_t last, bool record, uint8_t side,
                       int16_t size, int16_t second);
int32_t GetTupletListCount();
TupletListRecord* GetTupletListRecord(int32_t index);
void EmptyTupletList();
// Drops the records after the first count.
void TruncateTupletList(int32_t count);
// By the cached tick of the records' symbols.
int CompareTupletItemsByTime(const TupletListRecord& a, const TupletListRecord& b);
// Puts a copy of an item at the end of the queue; its index (the last when refused).
int32_t PushDrawQueueItem(const DrawQueueItem& item);
