// The physical-model (plucked-string) instrument object that an instrument
// record owns through `physicalModel`: its strings (each a pair of
// waveguides), the resonant body, three rows of microphones, the instrument's
// copies of the stroke bank, and the play mode that says how strings are
// attacked. Its life: created empty, filled by a reader, prepared at the
// output rate, rendered chunk by chunk, reset after playback, disposed with
// its instrument.
//
// Preparation, reading, cloning and disposal run on the main thread (the
// callers take the synthesizer mutex around a live instrument); rendering
// runs on the render thread and allocates nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"
#include "synth/strings/physical_model.h"
#include "synth/strings/plucked_string.h"

float FrequencyToPitch(float hz);
float PitchToFrequency(float key);

// A zero-filled object ('pl32') with its magic and a zero-filled strike
// table; null when memory ran out.
PhysicalInstrument* CreatePhysicalInstrument();
// A model built from the bytes a native file embeds with an instrument
// (an "INST" chunk and what it holds); null when they make no playable
// model, which is then disposed.
PhysicalInstrument* BuildEmbeddedPhysicalModel(const uint8_t* bytes, size_t size);
// 0 when "INST" is missing or the model it holds cannot be played (see
// ReadPhysicalChunk); the caller then disposes of the model.
int16_t ReadInstrumentChunk(Handle file, int32_t parentOffset, PhysicalInstrument* instrument);
// 0 when "IPHY" is missing, or when its strings and microphones make no
// playable model (a string missing, fewer microphones than strings, fewer
// fret positions than nbfrets, a fret ratio outside (0, 1], an open
// frequency below 10 Hz): the reason goes to Collapse.
int16_t ReadPhysicalChunk(Handle file, int32_t parentOffset, PhysicalInstrument* instrument);
// The check ReadPhysicalChunk makes: 1 when playable, else 0 with the
// reason written into `reason`.
int16_t ValidatePhysicalModel(const PhysicalInstrument* instrument, char* reason, size_t size);
void PreparePhysicalInstrument(PhysicalInstrument* instrument, float rate);
void RenderPhysicalInstrument(PhysicalInstrument* instrument, int32_t* left, int32_t* right, int32_t frames,
                              int32_t bits, float gain);
void ResetPhysicalInstrumentPlay(PhysicalInstrument* instrument);
// A deep copy, not prepared; null for null or when memory ran out (nothing
// half-made is left).
PhysicalInstrument* ClonePhysicalInstrument(const PhysicalInstrument* instrument);
// Nothing for null.
void DisposePhysicalInstrument(PhysicalInstrument* instrument);
int32_t GetPhysicalModelLatency();
bool IsPhysicalModelActive();

// Each makes a folder of the synthesizer's data current: "VtlSynth/", or
// "Instruments", "Bodies", "Golpe", "PlectrumHit" of its "Guitars". noErr,
// or the error (the current folder is then unchanged).
OSErr SetSynthFolderCurrent();
OSErr SetInstrumentsFolderCurrent();
OSErr SetBodiesFolderCurrent();
OSErr SetGolpeFolderCurrent();
OSErr SetPlectrumHitFolderCurrent();
