// The audio-track staff's waveform laid under the score's measures: each
// played measure draws the track samples that sound during it, so that a
// repeated measure shows each of its playings in its own lane, with an
// optional frame and background, the time the measure starts at, the
// track's format in the first measure, and the track's markers as red
// bars. Drawn into the current port at the output resolution; main thread.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/score_record.h"
#include "score/staff_record.h"

// The measures first..end-1 of a system drawn at measureX (the engraving
// layer's slot for kind-10 staves), then the markers that fall in them.
void DrawAudioTrackMeasures(ScoreHandle score, StaffHandle staff, int32_t first, int32_t end,
                            const int16_t* measureX);
// Every measure from the one holding firstTick to the one holding lastTick
// at the score's own x, then the markers.
void DrawAudioTrackRange(ScoreHandle score, StaffHandle staff, int32_t mode, int32_t firstTick, int32_t lastTick);
// One playing of a measure in its lane, xOffset from the score's x.
void DrawAudioTrackMeasure(ScoreHandle score, StaffHandle staff, int32_t measure, int32_t playIndex,
                           int32_t repetition, int32_t mode, int32_t xOffset = 0);
// The lane of a playing (left at the measure's notes, one lane per
// repetition down the staff); 1.
int32_t ComputeAudioTrackRect(ScoreHandle score, StaffHandle staff, int32_t measure, int32_t repetition, Rect* out,
                              int32_t xOffset);
// How many lanes the staff's body is cut into: the most playings of one measure.
int32_t AudioTrackLaneCount(ScoreHandle score);
// Column by column, the span of the samples over the rectangle's height.
void DrawWaveform(const int32_t* samples, int32_t count, const Rect* rect);
// The samples of a played measure as 32-bit values (tag 'gdpm', the
// caller disposes), or null for an empty range or a failure.
Ptr ReadMeasureSamples32(ScoreHandle score, StaffHandle staff, int32_t playIndex, int32_t* count);
// The time in ms at which a played measure starts.
int32_t TickToTrackMs(ScoreHandle score, int32_t playIndex);
// The label of a start time: "mm:ss:cc" (hundredths rounded).
void FormatTrackTime(int32_t ms, char* out, size_t size);
// The x of a track sample in the drawing (0 when it lies outside it), and
// its lane's top and bottom.
int32_t MarkerViewX(ScoreHandle score, StaffHandle staff, int32_t sample, int16_t* top, int16_t* bottom);
void DrawAudioTrackMarker(StaffHandle staff, int32_t index);
