// Staff kinds 3 and 10, which carry no notes: the lyrics-line staff shows
// only its text bands (and is sung), the audio-track staff one recorded or
// imported stream, drawn by the audio-track drawing. Main thread only.
#pragma once
#include <cstdint>

#include "score/staff_record.h"

bool InstallStaffKind3Handlers(StaffHandle staff);
void UpdateLyricsLineMetrics(StaffHandle staff);
void DrawLyricsLineStaffLines(StaffHandle staff, const Rect* area, int16_t startX, const Rect* clip, int32_t startTick,
                              uint8_t startOfSystem);
int32_t DrawLyricsLineNotes(StaffHandle staff, int16_t x, int16_t measureX, StaffSymbol* symbols, int32_t tick,
                            int32_t index, int32_t count, int32_t measure, int32_t attributeOverride,
                            uint8_t useOverride);
int16_t DrawLyricsLineMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t unused, uint8_t drawBarLine);

// rateCode: 16.16 fixed point Hz, 0 the output's default (at least 44100 Hz);
// sampleFormat: bits per sample, 0 the output's default.
bool InstallAudioStaffHandlers(StaffHandle staff, uint32_t rateCode, int16_t sampleFormat);
void UpdateAudioStaffMetrics(StaffHandle staff);
int16_t DrawAudioStaffMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t unused, uint8_t drawBarLine);
