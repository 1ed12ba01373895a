// Dirty bits, the update lock and the lazy refresh of a score's derived
// tables, in the fixed order: measure timing and count, measure layout,
// then page layout. Structural edits of the measure table are carried out
// in every score view.
#pragma once
#include <cstdint>

#include "score/time/measure_table.h"

enum : uint16_t {
  kDirtyContent = 1,  // content and measure layout
  kDirtyPages = 2,    // page layout
  kDirtyTiming = 4,   // measure start ticks and count
  kDirtyAll = 7,
};

void MarkScoreDirty(ScoreHandle score, uint16_t bits);
void BeginScoreUpdate(ScoreHandle score);
void EndScoreUpdate(ScoreHandle score);
void SetScoreDirtyMask(ScoreHandle score, uint16_t mask);
void RefreshDirtyScore(ScoreHandle score, uint16_t wanted);
// A thread that must never lay out (the audio render thread) refuses every
// refresh: a dirty score stays as it is, and the refusal is counted.
void SetScoreRefreshRefused(bool refused);
bool IsScoreRefreshRefused();
int64_t GetRefusedScoreRefreshCount();
// Bits that a reader of times (and not of pages) needs clean.
constexpr uint16_t kDirtyTimes = kDirtyContent | kDirtyTiming;

MeasureTableHandle GetModeMeasureTable(ScoreHandle score);
MeasureTableHandle GetCurrentMeasureTable(ScoreHandle score);
int32_t GetContentMeasureCount(ScoreHandle score);
int32_t ContentEndTick(ScoreHandle score);
int32_t LatestStaffEnd(ScoreHandle score);
void ExtendMeasureCountToContent(ScoreHandle score, bool fromTable);

// Each answers 1, or 0 with the score as it was when memory ran out or the
// arguments name no measures.
int16_t AppendMeasures(ScoreHandle score, int32_t n);
int16_t AppendMeasuresToTable(ScoreHandle score, int32_t n);
int16_t InsertMeasures(ScoreHandle score, int32_t at, int32_t n, bool withSignature, const TimeSignature* signature);
int16_t DeleteMeasures(ScoreHandle score, int32_t at, int32_t n);
int16_t ApplyStructuralChange(ScoreHandle score, int32_t measure, const TimeSignature* signature, uint8_t changeMark,
                              bool extend);
void ApplySignatureFrom(ScoreHandle score, int32_t measure, const TimeSignature* signature, uint8_t changeMark);
// Refuses (0, nothing changed) a numerator outside 1..128 or a denominator
// that is not a power of two up to 64.
int16_t SetTimeSignatureAt(ScoreHandle score, int32_t measure, int32_t numerator, int32_t denominator);
void SetMeasureWidthFactor(ScoreHandle score, int32_t measure, int32_t factor);
int32_t SetMeasureWidthFactorAt(ScoreHandle score, int32_t measure, int32_t factor);
void SetMeasureStartSpace(ScoreHandle score, int32_t measure, int32_t x);
void SetMeasureEndSpace(ScoreHandle score, int32_t measure, int32_t width);
void SetMeasureUncounted(ScoreHandle score, int32_t measure, uint8_t value);
void SetMeasureMultiRest(ScoreHandle score, int32_t measure, uint8_t value);
void ResetMeasureSpaces(ScoreHandle score, int32_t first, int32_t n);
void ClearMeasureChangeMarks(ScoreHandle score, int32_t first, int32_t n);
void FreeMeasureTables(ScoreHandle score);
void NumberMeasures(ScoreHandle score);
// Logs each incoherence (never a modal alert); answers the number found.
int32_t CheckNbMesures(ScoreHandle score);
void LayoutMeasures(ScoreHandle score, Handle positions, MeasureTableHandle table, int32_t from, int32_t to,
                    int16_t resolution, int32_t maxWidth);
void RetimeMeasureTable(ScoreHandle score, MeasureTableHandle table, int32_t from, int32_t to);
int16_t AfterStructuralChange(ScoreHandle score);

// The program-wide layout flag, set while a table is retimed or laid out.
// Set, staff visibility follows the current score view's hidden staves.
bool IsLayoutFlagSet();
void SetLayoutFlag(bool on);
// Sets the flag for good (the player's views play what they show); the
// value it held before.
bool MarkScoreViewsUsed();

// The widest clef, key and time changes at a measure's bar, and the widest
// courtesy changes announced for it (from the staves' measure attribute changes).
int32_t ComputeChangeWidth(ScoreHandle score, int32_t measure);
int32_t ComputeCourtesyWidth(ScoreHandle score, int32_t measure);
