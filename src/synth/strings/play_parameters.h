// How a plucked-string instrument is played: its play mode ("PLAY": the 128
// strike levels, strum, slap, slide, mute, microphone, stroke and
// humanisation settings) and what its instrument file adds to the
// instrument record ("ADDS": vibrato, tremolo, digital effects). Main
// thread; the loaders of instrument_files.h take the synthesizer mutex
// around them.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/instruments/instrument_table.h"
#include "synth/strings/physical_model.h"

// plectrumHitVol of an instrument whose play mode has no "PLAY" chunk.
constexpr float kDefaultPlectrumHitVolume = 0.39F;

// Reads the "PLAY" chunk (number 0) inside the body at parentOffset into the
// stored play mode: its fields, the strike levels (the "STRM" chunks, the
// missing levels interpolated between the ones present), and the current
// mutes. 0 when "PLAY" is missing: everything but plectrumHitVol (then
// 0.39) is left as it was.
int16_t ReadStrumParameters(Handle file, int32_t parentOffset, PhysicalInstrument* instrument);
// The top-level "ADDS" chunk into the record's added settings; 0 when it is
// missing. A sub-chunk that is missing leaves its settings untouched.
int16_t ReadAddsChunk(Handle file, InstrumentRecord* record);
