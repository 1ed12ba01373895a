// The two whole-file loaders the instrument table uses for a plucked-string
// instrument. Each reads its file outside the synthesizer mutex and takes
// it only while it writes into the instrument, which may be rendering.
#pragma once

#include "score/instruments/instrument_table.h"

// The instrument file: the physical part ("IPHY") into the record's model
// and its "ADDS". True only when both were found; the path is kept as the
// record's model file name either way once the file was read.
bool LoadInstrumentFile(const char* path, InstrumentRecord* record);
// The play-mode file: its "PLAY" chunk into the record's model.
bool LoadPlayModeFile(const char* path, InstrumentRecord* record);
