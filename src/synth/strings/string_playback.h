// String model playback: the procedures through which the digital device
// plays a physical-model instrument. A note finds its string and fret, sets
// the left-hand finger, the mute, its envelopes and an automatic slide, then
// plucks; stops respect the play mode's appui rule; a note's strokes play
// from its marks; once a chunk the staff's curves feed the live play mode
// and the model renders into the mixer's buffer.
//
// PrepareStringPlayback runs on the main thread when playback is prepared:
// it makes the note blocks and the scratch buffer, so that everything else
// here, on the render thread under the synthesizer mutex, allocates nothing.
// A note is known by its staff and symbol index.
#pragma once
#include <cstdint>

#include "score/staff_record.h"
#include "synth/voices/envelope.h"

struct InstrumentRecord;
struct PhysicalInstrument;

// The note a string is playing and its four envelopes.
struct StringNoteBlock {
  StaffHandle staff;  // null: no note
  int32_t symbol;
  BreakpointEnvelope volume, pitch, vibrato, tremolo;
};

// Attribute item codes the model reacts to.
enum : uint8_t {
  kPluckNearFinger1 = 1,
  kPluckNearFinger2 = 2,
  kPluckNearFinger3 = 16,
  kPluckHammer1 = 3,
  kPluckHammer2 = 4,
  kPluckHammer3 = 5,
  kPluckMuted1 = 7,
  kPluckMuted2 = 12,
  kPluckHalfMuted = 11,
  kPluckSlap1 = 17,
  kPluckSlap2 = 18,
  kPluckHarmonic = 19,
  kPluckTouchHalf = 20,
  kPluckStroke = 'k',  // a stroke: its kind in `value`, its level (percent) in `value16`
};

// Main thread, once the model is prepared at the output rate: every string
// gets a cleared note block (made when missing), the scratch buffer holds
// chunks of up to maxFrames frames. false when memory ran out.
bool PrepareStringPlayback(PhysicalInstrument* instrument, int32_t maxFrames);
void ClearStringNoteBlocks(PhysicalInstrument* instrument);
// Frees the shared scratch buffer (after playback).
void FreeStringPlaybackScratch();
// The render thread's own generator, for the humanised levels.
void SeedStringPlaybackRandom(uint32_t seed);

// key: the pitch to sound (note pitch + transposition for a note played as
// written). Does nothing when the model is not prepared.
void StartVirtualInstrumentNote(InstrumentRecord* record, ScoreHandle score, int32_t staffIndex, StaffHandle staff,
                                int32_t symbol, int32_t key, int32_t velocity, int32_t transposition);
void ArreteNoteVirtualInstrument(InstrumentRecord* record, StaffHandle staff, int32_t symbol);
void PlayNoteStrokes(InstrumentRecord* record, ScoreHandle score, int32_t staffIndex, StaffHandle staff,
                     int32_t symbol);
void ApplyPhysicalController(InstrumentRecord* record, int32_t value);
// Reads the staff's curves into the live play mode and renders the model for
// the chunk into the interleaved output (channels 4, 2 or 1), once a chunk.
// The output is written over, or with `addToOutput` added to what it holds
// (within the mix limit): the mixer's buffer may already hold a track or
// another staff of the channel.
void LoadVirtualInstrumentParams(InstrumentRecord* record, StaffHandle staff, int32_t* output, int32_t channels,
                                 int32_t frames, int32_t rateDivisor, bool addToOutput = false);
// The model's rendered flag: the mixer clears it at the start of each
// chunk, LoadVirtualInstrumentParams sets it. Nothing for an instrument
// that is not a physical-model one.
void SetPhysicalRendered(InstrumentRecord* record, bool rendered);
// Whether LoadVirtualInstrumentParams will render the model into its output
// this chunk (prepared, not rendered yet); false for any other instrument.
bool PhysicalChunkPending(const InstrumentRecord* record);

// The node ratio a natural harmonic on the fret sounds at (the fret's own
// ratio for frets without one: 0 answered).
float HarmonicNodeRatio(int32_t fret);
