// Start-up of the text layer.
#pragma once
#include "score/chord_blocks.h"
#include "score/score_stream.h"

// The score stream's slots that the text layer and the graphics below it
// fill: styled-string normalisation and the font-not-found hook. The
// program's start-up adds the engraving's slot and installs the record.
ScoreStreamHostProcs TextLayerStreamProcs();
// The chord procedures the native reader calls through ChordBlockProcs.
ChordBlockProcs TextLayerChordBlockProcs();
// Fills the text-style preferences and, when nobody has installed the score
// stream's table yet, installs TextLayerStreamProcs; the same for the chord
// blocks' table. Once per run.
void InitTextLayer();
