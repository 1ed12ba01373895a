// Measure tables: one MeasureEntry per measure, and every question of which
// measure holds a tick, where and when a measure starts, how long it lasts
// and at which x a tick lies. Ticks: a quarter is 40320, a whole 161280.
// Durations and sums are worked out in 64 bits; measure lengths from a time
// signature are capped so that no later sum overflows.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct ScoreRecord;
struct DocumentRecord;
using ScoreHandle = ScoreRecord**;

constexpr int32_t kQuarterTicks = 40320;
constexpr int32_t kWholeTicks = 161280;
constexpr int32_t kTempoGridTicks = 2520;
constexpr int32_t kMaxMeasureCount = 7999;
// 128 whole notes: the longest measure a signature may describe.
constexpr int32_t kMaxMeasureTicks = 128 * kWholeTicks;
constexpr int32_t kMaxTick = INT32_MAX;

struct TimeSignature {
  int16_t numerator;
  int16_t denominator;
  int16_t partA;  // the two halves of a compound numerator; partA = numerator, partB = 0 when simple
  int16_t partB;
  int16_t partDenominator;
  uint8_t byte0;  // 0 in a new signature
  uint8_t byte1;  // 1 in a new signature
  uint8_t commonTime;
  uint8_t spare;
  uint8_t accents[16];  // 128 bits: bit n set when beat n starts a beat group
};

struct MeasureEntry {
  uint16_t widthFactor;  // thousandths, 20..8000
  uint8_t changeMark;
  uint8_t barFlagA;
  uint8_t restJoin;
  uint8_t barFlagB;
  uint8_t barFlagC;
  uint8_t notCounted;
  uint8_t numberWhenUncounted;
  uint8_t numberHidden;
  uint8_t multiRest;
  uint8_t fixedHeader;
  uint16_t explicitNumber;
  // The measure this one was before the measures were renumbered, plus 1;
  // 0: none of its own (a new measure, or one split off the measure before).
  int16_t sourceMeasure;
  TimeSignature timeSig;
  int16_t startSpace;  // 72 dpi
  int16_t endSpace;    // 72 dpi
  float noteScale;     // thousandths; layout result
  uint32_t startTick;
  // Layout results, at the output resolution.
  int32_t xStart;
  int32_t jumpMarkWidth;
  int32_t changeWidth;
  int32_t endChangeWidth;
  int32_t notesOffset;
  int32_t noteAreaWidth;
  int32_t trailingSpace;
  int32_t totalWidth;
  uint32_t emptyWidth;
  uint16_t displayedNumber;
  uint16_t scaleBase;
  // Page layout's marks, in its own table (copied into the base table for the scrolling view).
  uint8_t firstOfSystem;
  uint8_t firstOfPage;
  uint8_t relaidOut;
  int32_t courtesyReserve;  // room kept at the previous system's end for this measure's courtesy signs
};

using MeasureTableHandle = MeasureEntry**;

// The play order item of the unfolded play sequence (16 bytes).
struct PlayOrderItem {
  int32_t playTick;  // key of the search
  int32_t pass;
  int32_t measure;   // read as 16-bit
  int32_t scoreTick;
};

// ---- Searching and arithmetic ----------------------------------------------
int32_t BinarySearchInt32Field(const void* base, int32_t count, int32_t stride, int32_t offset, int32_t value);
int32_t BinarySearchInt16Field(const void* base, int32_t count, int32_t stride, int32_t offset, int16_t value);
int32_t BinarySearchFloatField(const void* base, int32_t count, int32_t stride, int32_t offset, float value);
// b x a / c, rounded half away from zero, in 64-bit integers, clamped to 32 bits.
// c = 0 gives 0x7fffffff when a and b are both non-zero, else 0.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);

// ---- Time signatures --------------------------------------------------------
void MakeDefaultTimeSignature(TimeSignature* out);  // 4/4
bool IsValidTimeSignature(int32_t numerator, int32_t denominator);
int32_t GetTimeSignatureDuration(const TimeSignature* timeSig);
int32_t GetCompoundSignatureDuration(const TimeSignature* timeSig);
int32_t GetBeatGrouping(int32_t numerator);
void MakeBeatAccentSet(int32_t numerator, uint8_t* set);
bool TestBit128(int32_t n, const uint8_t* set);
void SetBit128(int32_t n, bool value, uint8_t* set);
bool IsCommonTimeEligible(const TimeSignature* timeSig);

// ---- Measure queries (each refreshes timing first) --------------------------
int32_t FindMeasureAtTime(ScoreHandle score, int32_t tick);
int32_t GetMeasureStartTime(ScoreHandle score, int32_t measure);
int32_t GetMeasureDuration(ScoreHandle score, int32_t measure);
int32_t GetMeasureSignatureDuration(ScoreHandle score, int32_t measure);
void GetMeasureTimeSignature(ScoreHandle score, int32_t measure, TimeSignature* out);
void GetFirstTimeSignature(ScoreHandle score, TimeSignature* out);
uint8_t GetMeasureChangeMark(ScoreHandle score, int32_t measure);
int32_t GetMeasureBeatGrouping(ScoreHandle score, int32_t measure);
int32_t GetMeasurePartGrouping(ScoreHandle score, int32_t measure);
void GetSelectionMeasures(ScoreHandle score, int32_t* first, int32_t* last, bool keepOrder);
bool IsMultiRestContinued(ScoreHandle score, int32_t measure);
int32_t GetMultiRestDuration(ScoreHandle score, int32_t measure);
int32_t GetMultiRestWidth(ScoreHandle score, int32_t measure);

// ---- Positions (output resolution) -----------------------------------------
int32_t DurationToWidth(ScoreHandle score, int32_t ticks);
int32_t WidthToDuration(ScoreHandle score, int32_t width);
int32_t MeasureDurationToWidth(ScoreHandle score, int32_t ticks, int32_t measure);
float GetMeasureNoteScale(ScoreHandle score, const MeasureEntry* entry);
uint16_t GetMeasureWidthFactor(ScoreHandle score, int32_t measure);
int32_t TimeToXPosition(ScoreHandle score, int32_t tick);
int32_t TimeToXProportional(ScoreHandle score, int32_t tick, bool plain);
int32_t GetTimeX(ScoreHandle score, int32_t tick);
int32_t XPositionToTime(ScoreHandle score, int32_t x);
int32_t FindMeasureAtXInMode(ScoreHandle score, int32_t x);
int32_t GetMeasureXStart(ScoreHandle score, int32_t measure);
int32_t GetMeasureNotesX(ScoreHandle score, int32_t measure);
int32_t GetMeasureWidth(ScoreHandle score, int32_t measure);
int32_t GetMeasureNotesStart(ScoreHandle score, int32_t measure);
int32_t GetMeasureLeftMargin(ScoreHandle score, int32_t measure);
int32_t GetMeasureNotesOffsetRaw(ScoreHandle score, int32_t measure);
int32_t GetMeasureTrailingSpaceRaw(ScoreHandle score, int32_t measure);
int32_t GetMeasureNoteAreaWidth(ScoreHandle score, int32_t measure);
int32_t GetMeasureHeaderWidth2(ScoreHandle score, int32_t measure);
int32_t GetMeasureTrailingSpace(ScoreHandle score, int32_t measure);
int32_t GetMeasureStartSpace(ScoreHandle score, int32_t measure);
int32_t GetMeasureEndSpace(ScoreHandle score, int32_t measure);
// The program-wide switch that places every tick plainly (not proportionally).
void SetPlainPositionSwitch(bool on);

// ---- Play order -------------------------------------------------------------
int32_t FindPlayOrderEntryAtTime(ScoreHandle score, int32_t tick, int32_t* offset);
int32_t PlayTimeToScoreTime(ScoreHandle score, int32_t tick);
int32_t PlayTimeToScoreTimeAlias(ScoreHandle score, int32_t tick);
int32_t ScoreTimeToPlayTime(ScoreHandle score, int32_t tick, bool last);
int64_t SumPlayedMeasureDurations(ScoreHandle score, int32_t n);
int32_t MeasureToPlayIndex(ScoreHandle score, int32_t measure);
int32_t PlayIndexToMeasure(ScoreHandle score, int32_t index);
