// The standard staff: kind 0, the five-line pitched staff, and kind 8, five
// lines without pitch (a neutral clef box, no key). Its installers fill the
// staff's kind slots; the drawing calls below are also used by other kinds.
// y grows downward; line 0, the reference line, is the lowest line and
// steps count upward from it. Main thread only; drawing goes through the
// mirrored calls onto the current port at the output resolution.
#pragma once
#include <cstdint>

#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"
#include "score/staff_kinds.h"
#include "score/staff_record.h"

bool InstallStandardStaffHandlers(StaffHandle staff);
bool InstallStaffKind8Handlers(StaffHandle staff);
// Puts the notation's kind installers into the score model's table
// (start-up): the standard kinds' and the other kinds' given.
void InstallNotationStaffKinds(const StaffKindInstallerTable& others);

void UpdateStandardStaffMetrics(StaffHandle staff);
void DrawStandardStaffLines(StaffHandle staff, const Rect* area, int16_t startX, const Rect* clip, int32_t startTick,
                            uint8_t startOfSystem);
void DrawStandardStaffHeader(StaffHandle staff, const Rect* area, const Rect* clip, int32_t tick, uint8_t drawTime);
void DrawStaffKind8Header(StaffHandle staff, const Rect* area, const Rect* clip, int32_t tick, uint8_t drawTime);
int16_t StandardNoteY(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol, uint8_t* flags);
int16_t StandardNoteYLayout(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol,
                            uint8_t* flags);
int16_t StandardYToNote(StaffHandle staff, int16_t y, int32_t tick, uint8_t mode, StaffSymbol* symbol, int32_t flags);
int16_t StandardPointToNote(StaffHandle staff, Point point, char mode, StaffSymbol* symbol);
int32_t DrawStandardStaffNotes(StaffHandle staff, int16_t x, int16_t measureX, StaffSymbol* symbols, int32_t tick,
                               int32_t index, int32_t count, int32_t measure, int32_t attributeOverride,
                               uint8_t useOverride);
int16_t DrawStandardMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t unused, uint8_t drawBarLine);
int16_t GetStandardSymbolBounds(StaffHandle staff, int32_t index, Rect32* out);

uint8_t IsStaffLineVisible(StaffHandle staff, int16_t position);
void SetStaffLineVisible(StaffHandle staff, int16_t position, uint8_t visible);

// The diatonic step of a pitch: seven steps an octave from pitch 0.
int32_t DiatonicStepOfPitch(int32_t pitch);
int16_t DrawClef(StaffHandle staff, const KeyRecord* previous, const KeyRecord* key, const ClefRecord* clef, int16_t x,
                 int16_t advance, bool drawClef, bool drawKey);
int16_t DrawKeySignature(StaffHandle staff, const KeyRecord* previous, const KeyRecord* key, const ClefRecord* clef,
                         int16_t x, int16_t advance);
// The staff line a clef sits on, counted from line 0.
int32_t ClefStaffLine(const ClefRecord* clef);
// Strings of at most 15 characters; 1 for the common- or cut-time glyph.
int16_t FormatTimeSignature(const TimeSignature* timeSig, char* numerator, char* denominator);
int16_t DrawTimeSignature(StaffHandle staff, int16_t x, int16_t middleY, int16_t rightLimit,
                          const TimeSignature* timeSig);
