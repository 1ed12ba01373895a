// How a plucked-string instrument is played: its play mode ("PLAY": the 128
// strike levels, strum, slap, slide, mute, microphone, stroke and
// humanisation settings) and what its instrument file adds to the
// instrument record ("ADDS": vibrato, tremolo, digital effects); and the two
// whole-file loaders the instrument table uses.
//
// The readers run on the main thread; the loaders read the file outside
// the synthesizer mutex and take it only while they write into the
// instrument, which may be rendering.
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
// The instrument file: the physical part ("IPHY") into the record's model
// and its "ADDS". True only when both were found; the path is kept as the
// record's model file name either way once the file was read.
bool LoadInstrumentFile(const char* path, InstrumentRecord* record);
// The play-mode file: its "PLAY" chunk into the record's model.
bool LoadPlayModeFile(const char* path, InstrumentRecord* record);
