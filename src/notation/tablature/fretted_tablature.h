// The fretted tablature: one line per string of a neck, each note written as
// a fret number or letter on its string's line. Line modes: 0 numbers,
// 1 French letters with bass courses below the staff, 2 diatonic frets,
// 3 a named fret table, 4 a single line. The strings come from a neck
// definition; the fingering search picks each note's string and fret.
// Main thread only; drawing goes through the mirrored calls.
#pragma once
#include <cstdint>

#include "foundation/rect32.h"
#include "foundation/types.h"
#include "notation/tablature/fret_pitches.h"
#include "score/staff_record.h"

struct StaffSymbol;
struct TablatureRecord;
struct NeckDefinition;

// Room for any fret label with its harmonic brackets.
constexpr int32_t kFretLabelSize = 24;

// Fingering weights' defaults: span, stretch, open, change, gap, window.
constexpr int16_t kDefaultFingeringWeights[6] = {5, 20, 0, 256, 200, 8};

void InitFrettedTablature(StaffHandle staff);
void InstallFrettedTablatureHandlers(StaffHandle staff);
void ApplyNeckDefinition(StaffHandle staff);
void CopyNeckToTablature(const NeckDefinition& neck, TablatureRecord* tab);
// Puts the fretted initialiser and installer into the tablature kind table.
void InstallFrettedTablatureKind();

bool IsHarmonicNote(StaffHandle staff, const StaffSymbol* symbol);
int16_t FrettedPitchOfPosition(StaffHandle staff, int16_t string, int16_t fret);
// The first string that can play the pitch and the fret there; false none.
bool FrettedPositionOfPitch(StaffHandle staff, int32_t pitch, int16_t* string, int16_t* fret);
// The line a string's notes stand on (output or layout resolution).
int16_t FrettedStringLine(const TablatureRecord* tab, int16_t string, bool output);
int16_t FrettedLineCount(const TablatureRecord* tab);
// out holds kFretLabelSize characters.
void FormatFretLabel(StaffHandle staff, char* out, int16_t fret, int16_t string);
// The note's label ("?" unassigned, <..> a harmonic); true when it carries a circle mark.
bool FormatNoteFret(StaffHandle staff, const StaffSymbol* symbol, char* out);
int16_t GetFretLabelWidth(StaffHandle staff, const StaffSymbol* symbol);

// The handler slots.
void UpdateFrettedTablatureMetrics(StaffHandle staff);
int16_t GetFrettedBodyHeight(StaffHandle staff, uint8_t addHalfSpacing);
int16_t FrettedNoteY(StaffHandle staff, int32_t ignored, int32_t index, const StaffSymbol* symbol, uint8_t* kind);
int16_t FrettedNoteYLayout(StaffHandle staff, int32_t ignored, int32_t index, const StaffSymbol* symbol,
                           uint8_t* kind);
int16_t GetFrettedSymbolBounds(StaffHandle staff, int32_t index, Rect32* out);
void DrawFrettedTablatureLines(StaffHandle staff, const Rect* clip, const Rect* lines, int16_t topY, uint8_t leftEdge);
void DrawFrettedBarLine(StaffHandle staff, int32_t measure, int16_t x, int16_t y1, int16_t y2);
void DrawFrettedTablatureHeader(StaffHandle staff, const Rect* rect, int32_t tick, int16_t topY, uint8_t drawTime);
void DrawFrettedMeasureStart(StaffHandle staff, int32_t measure, int16_t x);
void DrawFrettedTablatureNote(StaffHandle staff, int16_t x, int16_t endX, int32_t index, const StaffSymbol* symbol,
                              uint8_t flag);
void DrawFrettedGraceFrets(StaffHandle staff, int16_t x, uint8_t value, int16_t a, int32_t b, const StaffSymbol* symbol,
                           int16_t c);
// mark: an AttributeItem's first four bytes (code, placement, dx, dy).
void PlaceFrettedTechniqueMark(uint8_t outputResolution, StaffHandle staff, const StaffSymbol* symbol, const void* mark,
                               float* x, float* y);
