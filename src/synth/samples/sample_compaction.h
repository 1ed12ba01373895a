// The stored compaction forms of sample blocks, undone into a plain copy:
// MPEG audio (the first channel, less the decoder's delay of 1048 samples,
// faded in over 104), Ogg Vorbis (the first channel), lossless ("KSPW",
// optionally byte-swapped), and run-length, delta table and half, which
// combine and are undone in that order. Every count and size is
// checked against the data the handle holds; damaged data gives null.
#pragma once
#include "foundation/types.h"

// A new plain block (compaction 0) or null after the conversion message
// ("Digital sound conversion : no more mem (6)."; "Compacte1MotSur2 :
// echantillon non 16 bits" for half-form data that is not 16-bit).
Handle UndoStoredCompaction(Handle block);
