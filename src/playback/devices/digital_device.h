// The digital playback device: the staff device procedures of the sampled
// synthesizer. Loading an instrument's sounds (its own samples, a sound
// already loaded by another instrument of the score, or the sound base),
// turning a note into voices (zone by key, velocity layers or a velocity
// cross-fade between variants), stopping notes, releasing the sounds and
// the sustain controller. The note procedures run on the render thread
// under the synthesizer mutex; loading and releasing on the main thread.
#pragma once
#include <cstdint>

#include "score/instruments/staff_play_state.h"
#include "score/staff_record.h"

// Makes the synthesizer the device of every sampled instrument.
void InstallDigitalPlaybackDevice();

bool InstallDigitalDevice(StaffHandle staff, StaffPlayState* state);
bool PrepareInstrumentSounds(StaffHandle staff, StaffPlayState* state, int32_t firstSymbol, int32_t symbolCount);
void DigitalPlayNote(StaffHandle staff, StaffPlayState* state, int32_t symbol, int16_t noteCode, int8_t pitch,
                     int8_t velocity, uint8_t sustain, int32_t durationMs);
void DigitalStopNote(StaffHandle staff, StaffPlayState* state, int32_t symbol, int16_t noteCode, uint8_t allVoices);
void DigitalStepHook(StaffHandle staff, StaffPlayState* state);
void ReleaseInstrumentSounds(StaffHandle staff, StaffPlayState* state);
void SetInstrumentController(StaffHandle staff, StaffPlayState* state, int16_t value);

// Slur links between notes of the staff: style 2 joins two notes (the second
// goes on from the first without a new attack), style 1 slurs them. The
// predecessor's symbol index goes to `previous`.
bool FindJoinedPredecessor(StaffHandle staff, int32_t note, int32_t* previous);
bool FindSlurredPredecessor(StaffHandle staff, int32_t note, int32_t* previous);
bool StartsJoinedLink(StaffHandle staff, int32_t note);

// A numbered error of the device; the player shows nothing for it.
void AlertErrorNumber(int32_t number);

// The gain (0..127) of velocity layer 0..3, or -1 when the layer plays no voice.
int32_t LayerGain(const int8_t* layerTable, int32_t layer, int32_t velocity);
