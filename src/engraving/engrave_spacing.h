// Engrave-mode horizontal spacing: the settings block every score keeps
// (also the preferred block of the preferences) and the space a distance in
// ticks asks for. Spaces are points at staff size 72.
#pragma once
#include <cstdint>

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
  int32_t time;
  uint8_t accidental;    // a displayed accidental on the first piece
  uint8_t flagNote;      // an unbeamed note shorter than a quarter
  uint8_t parenthesized; // an accidental in parentheses
  int16_t leftMarks, rightMarks;
  int32_t lyricBefore, lyricAfter;
  int32_t x;             // written by the spacing
};
// Shared mode: positions sorted by time get their x from 0; the last one
// stands for the measure's end. S is the widest staff size (72 when 0).
// The natural width (the last x, at least 1).
int32_t SpaceSharedPositions(const EngraveSettings* settings, EngravePosition* positions, int32_t count,
                             int32_t staffSize, int32_t markSpacing);
// The width factor auto width gives a measure: natural width x 161280 /
// duration within the minimum and maximum factors; the empty factor without notes.
int32_t EngraveWidthFactor(const EngraveSettings* settings, int32_t naturalWidth, int32_t duration, bool empty);
