// Engrave-mode horizontal spacing: the settings block every score keeps
// (also the preferred block of the preferences) and the space a distance in
// ticks asks for. Spaces are points at staff size 72.
#pragma once
#include <cstdint>

#include "score/document_record.h"
#include "score/staff_record.h"
#include "score/objects/text_items.h"
#include "text/strings/style_record.h"

struct EngraveSettings {
  uint8_t on;
  uint8_t autoWidth;
  uint8_t perStaff;
  uint8_t unused;
  int16_t whole, half, quarter, eighth, sixteenth, thirtySecond, sixtyFourth;
  int16_t noteGap, accidental, markUnit, flagExtra, minimumFactor, maximumFactor, emptyFactor, lyricFactor;
};

void InitEngraveSettings(EngraveSettings* settings);
// The space for d ticks: the note values' spaces, interpolated between them.
int32_t SpacingForDuration(const EngraveSettings* settings, int32_t d);

// One distinct note time of a measure and what needs room at it.
struct EngravePosition {
  int16_t staff;         // the staff that made it
  int32_t time;          // ticks from the score's start
  uint8_t accidental;    // a displayed accidental on the first piece
  uint8_t doubleAccidental;
  uint8_t parenthesized; // an accidental in parentheses
  uint8_t headParenthesized;
  uint8_t flagNote;      // an unbeamed note shorter than a quarter
  int16_t leftMarks, rightMarks;
  int32_t lyricBefore, lyricAfter;
  int32_t x;             // written by the spacing: 72 dpi from the note area's start
  int16_t width;         // the widest head or rest there with its flag and dots (spaces as the gaps)
};
// The box of a head or rest of this length at staff size 72, in the
// spacing's units: heads, rests by their flags, a note's flag, dots.
int16_t EngraveSymbolWidth(int32_t length, bool rest, bool flagged);
// Shared mode: positions sorted by time get their x from 0; the last one
// stands for the measure's end. S is the widest staff size (72 when 0).
// The natural width (the last x, at least 1).
int32_t SpaceSharedPositions(const EngraveSettings* settings, EngravePosition* positions, int32_t count,
                             int32_t staffSize, int32_t markSpacing);
// The width factor auto width gives a measure: natural width x 161280 /
// duration within the minimum and maximum factors; the empty factor without notes.
int32_t EngraveWidthFactor(const EngraveSettings* settings, int32_t naturalWidth, int32_t duration, bool empty);

// ---- The score's settings ----------------------------------------------------------
// The score keeps its block as the file stores it (big-endian): on, auto
// width, whole .. sixteenth, note gap, accidental, mark unit, flag extra,
// minimum, maximum and empty factors, lyric factor, thirty-second,
// sixty-fourth (16-bit each), per staff. A block whose spaces are all 0 (a
// score made here) reads as the defaults with its two switches.
constexpr int32_t kEngraveBlockSize = 33;
void ReadEngraveSettings(const uint8_t* block, EngraveSettings* out);
void WriteEngraveSettings(const EngraveSettings* settings, uint8_t* block);
void GetScoreEngraveSettings(ScoreHandle score, EngraveSettings* out);
void ResetScoreEngraveSettings(ScoreHandle score);
// The preferences' block, copied into new scores; unless keepOn the copy is off.
EngraveSettings& PreferredEngraveSettings();
void ApplyPreferredEngraveSettings(ScoreHandle score, bool keepOn);
bool IsEngraveSpacingOn(ScoreHandle score, StaffHandle staff);
bool StaffUsesEngraveSpacing(StaffHandle staff);

// ---- Positions per measure ---------------------------------------------------------------
// The score's table of computed measures ('ctq1'): an index entry per
// measure (offset, count, natural width), then the positions. The handle
// grows by doubling while a pass stores measure after measure: the bytes in
// use are kept in the header, the room past them is spare.
struct EngravePositionTable {
  int32_t measureCount;
  int32_t usedBytes;
  struct Entry {
    int32_t offset;  // 0: not computed
    int32_t count;
    int32_t naturalWidth;
  };
};
// The position at (time, staff) of the working table, made when missing; 0
// when the table cannot grow (reported).
int32_t AddPositionTaquet(int32_t time, int16_t staff, bool perStaff, int32_t hint);
int ComparePositionTimes(const EngravePosition& a, const EngravePosition& b);
int32_t GetWorkingPositionCount();
const EngravePosition* GetWorkingPosition(int32_t index);
// Positions of measure m into the working table, x from them, the natural
// width and (with auto width) the width factor; the measure the next call
// starts looking for symbols from.
int32_t ComputeMeasureSpacing(ScoreHandle score, int32_t m, int32_t hint);
void StoreMeasureEngravePositions(ScoreHandle score, int32_t m);
// m's positions into the working table, computed when missing; m's natural width.
int32_t LoadMeasureEngravePositions(ScoreHandle score, int32_t m);
void FreeEngravePositions(ScoreHandle score);
void ComputeScoreEngraveSpacing(DocumentRecord* document);
// The same for a score alone (tests, tools).
void ComputeScoreEngraveSpacingOf(ScoreHandle score);
// The lyric style current for measuring at 72 dpi: font, face without its
// top bit, size scaled with the staff when its texts follow its size.
void SetLyricTextStyle(StaffHandle staff, const TextStyle* style);
// The printed width of each syllable of a (styled) lyric line into the
// slots' textEndX, measured from 0 in the current port's text state.
void MeasureSyllableWidths(StaffHandle staff, const char* lineText, SyllableSlot* slots, int32_t count);
// A syllable's spaces (slot k of spaces) widen the position; whether it grew.
bool WidenPositionForSyllable(int16_t alignment, const int32_t* spaces, int32_t k, EngravePosition* position);

// ---- Questions ----------------------------------------------------------------------------
// The x of tick offset t in measure m with the natural width mapped to W.
int32_t EngraveXOfTimeInMeasure(ScoreHandle score, bool layoutTable, int32_t m, int32_t t, int32_t W);
// -1 without a measure table or outside the measures; else the x of the
// time in its measure's note area plus the note area's x.
int32_t GetEngraveXOfTimeInNotes(ScoreHandle score, int32_t time);
int32_t GetEngraveXOfTime(ScoreHandle score, int32_t time);
// The time at fraction f (0..1) of measure m's natural width.
int32_t EngraveTimeOfFraction(ScoreHandle score, int32_t m, double f);
// -1 outside the measures.
int32_t GetEngraveTimeAtX(ScoreHandle score, int32_t x);
// Pairs (tick offset, x) of measure m sorted by time, from (0, 0) to
// (duration, natural width); a handle the caller frees ('enph').
struct EngraveTimeX {
  int32_t time;
  float x;
};
Handle BuildMeasureTimeXMap(ScoreHandle score, int32_t m);

// ---- In the page layout's measure table ---------------------------------------------------
// The room a measure's notes take in the layout table (right of its header).
int32_t GetMeasureTrailingWidth(ScoreHandle score, int32_t m);
// The layout x of a time: its engrave x in its measure over that room, from
// where the measure's notes start; 0 before the first measure.
int32_t GetEngraveLayoutXOfTime(ScoreHandle score, int32_t time);
// The time at a layout x: just before a measure's start over the left half
// of its header, just before the next measure's past its notes.
int32_t GetEngraveTimeAtLayoutX(ScoreHandle score, int32_t x);
// The view x of the position at a time in measure m (its exact time, else
// the measure's first position).
int32_t GetEngraveViewXOfPosition(DocumentRecord* document, int32_t m, int32_t time);
