// Instrument sounds from the selected sound base: an instrument code's
// template ('Dgig', or the older 'Dgit' and 'DGIT' converted) becomes the
// record's zones, each zone's 'son ' sample (or its record in the sample
// data file "%05d.rsd") a host-order source block, and the code's 'Vibr' and
// 'Trem' resources its vibrato and tremolo. A code the base lacks is played
// by its nearest replacement. Templates whose zone count exceeds 256 and
// sample blocks whose header does not fit their data are refused.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/instruments/instrument_table.h"

bool IsSoundBasePresent();
// Hands the sound base's loading to the instrument-sound loader table
// (synth/sounds/sound_loader.h): the base's presence, instrument sounds, variants.
void InstallSoundBaseLoader();
int16_t LoadInstrumentSounds(InstrumentRecord* record);
int16_t LoadInstrumentFromBase(int32_t code, InstrumentRecord* record);
// The reference number of the file holding the template, 0 when there is
// nothing to load, -1 without a base or for a code not in the map.
int16_t LoadInstrumentTemplate(int32_t code, InstrumentRecord* record);
Handle LoadSampleFile(int16_t fileNumber, int16_t soundNumber);
int32_t FindReplacementProgram(int32_t code, int16_t exactForm);
int16_t LoadInstrumentVibrato(int32_t code, InstrumentRecord* record, int16_t checkExists);
int16_t LoadInstrumentTremolo(int32_t code, InstrumentRecord* record, int16_t checkExists);
int16_t LoadInstrumentEffects(int32_t code, InstrumentRecord* record, int16_t checkExists);
bool ProgramHasTemplate(int32_t code);
// The corrections of a few known samples, on a block still big-endian.
void FixSampleHeader(int32_t number, int32_t index, Handle sample);
// The sample data files' index is dropped (the base changed).
void ResetSampleFileIndex();
