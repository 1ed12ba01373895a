// Start-up of the text layer.
#pragma once
#include "score/score_host.h"
#include "score/native/chord_blocks.h"
#include "score/native/score_stream.h"

// The score stream's slots that the text layer and the graphics below it
// fill: styled-string normalisation and the font-not-found hook. The
// program's start-up adds the engraving's slot and installs the record.
ScoreStreamHostProcs TextLayerStreamProcs();
// The score model's calls into the staff texts and lyrics: band styles of a
// new staff, freeing and copying text lists, verse-line edits.
ScoreLyricsProcs TextLayerLyricsProcs();
// The chord procedures the native reader calls through ChordBlockProcs.
ChordBlockProcs TextLayerChordBlockProcs();
// Fills the text-style preferences and, when nobody has installed the score
// stream's table yet, installs TextLayerStreamProcs, and likewise
// TextLayerLyricsProcs and the chord blocks' table. Once per run.
void InitTextLayer();
