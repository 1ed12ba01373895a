// The fields of the current score format that notation drawing reads, by
// their roles. The record's fields are positional (the file's order); these
// name the positions.
#pragma once
#include <cstdint>

#include "score/native/score_format.h"

inline const ScoreFormatRecord& Format() { return *CurrentScoreFormat(); }

// Quarter points (pens over a base of 288).
inline int16_t StaffLineWidth() { return Format().thicknesses6[kFormatStaffLineWidth]; }
inline int16_t StemWidth() { return Format().thicknesses6[kFormatStemWidth]; }
inline int16_t SystemLineWidth() { return Format().thicknesses6[kFormatSystemLineWidth]; }
inline int16_t BarLineWidth() { return Format().thicknesses6[kFormatBarLineWidth]; }
// Points at 72 dpi.
inline int16_t ClefChangeSpace() { return Format().sizes2b[0]; }
inline int16_t KeySignatureSpaceBefore() { return Format().sizes2b[1]; }
inline int16_t KeySignatureSpaceAfter() { return Format().sizes2b[2]; }
inline int16_t TimeSignatureSpaceBefore() { return Format().sizes2b[3]; }
inline int16_t TimeSignatureSpaceAfter() { return Format().sizes2b[4]; }
inline int16_t KeyAccidentalGap() { return Format().sizes2b[5]; }
inline int16_t KeyCancelGap() { return Format().values14[1]; }
// Stem units added to the default stem.
inline int16_t StemLengthExtra() { return Format().sizes1[0]; }
// Sixteenths of the accidental width.
inline int16_t AccidentalColumnGap() { return Format().sizes1[1]; }
inline int16_t AccidentalMinGap() { return Format().sizes1[2]; }
// The two-measure repeat sign: its size (percent), its and its figure's
// vertical shifts (points), the figure's size (sixteenths of a line spacing),
// font (0: font 20) and face. The stored record names no places for them; the
// four sizes are the block whose defaults they share (0, 0, 32, 100).
inline int16_t RepeatSignDy() { return Format().block4b[0]; }
inline int16_t RepeatCountDy() { return Format().block4b[1]; }
inline int16_t RepeatCountSize() { return Format().block4b[2]; }
inline int16_t RepeatSignSize() { return Format().block4b[3]; }
inline int16_t RepeatCountFont() { return Format().value23; }
inline uint8_t RepeatCountFace() { return Format().optionG; }
// The drum and chromatic grids: the event style (1 framed rounded boxes,
// else triangles) and their pens in quarter points (0 draws no line). The
// stored record keeps them in the block read from version 2403 on.
inline uint8_t DrumEventStyle() { return Format().optionF; }
inline int16_t DrumEventStroke() { return Format().values20[0]; }
inline int16_t DrumBeatLineWidth() { return Format().values20[1]; }
inline int16_t DrumBarLineWidth() { return Format().values20[2]; }
inline int16_t DrumGridLineWidth() { return Format().values20[3]; }
