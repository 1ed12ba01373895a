// The instrument table: which instrument codes sound through the
// plucked-string model, and from which instrument and play-mode files of
// the "Instruments" folder. It is read from "VtlSynth.cfg" in the
// synthesizer's folder, then from a user's "VtlSynth.cfg" in the preferences
// folder. One process-wide table; main thread only (the keyword reader is
// process-wide).
#pragma once
#include <cstdint>
#include <cstdio>

struct InstrumentTableEntry {
  int32_t id;         // instrument code, below 20000
  uint8_t modified;   // set: a later definition of the code may replace this one
  char instrument[255];  // instrument file name; empty: none
  char playMode[256];    // play-mode file name; empty: none
};

constexpr int32_t kHighestModelCode = 19999;

// Frees the table and reads the installed file, then the user's. A missing
// installed file is reported once per run, not at every call.
void LoadInstrumentTable();
// Reads "BeginLut" ... "EndLut" blocks from the file, each entry through
// AddInstrumentTableEntry. 1, or 0 when the file is null.
int16_t ReadInstrumentTableStream(FILE* file);
// The same for a file of the current folder; 0 when it cannot be opened.
int16_t ReadInstrumentTableFile(const char* name);
void AddInstrumentTableEntry(const InstrumentTableEntry& entry);
// The entry of the code, else of the nearest lower program of the loaded
// sound base, copying its file names to the outputs that are given; -1 for
// none and for codes above 19999.
int32_t FindInstrumentTableEntry(int32_t code, char* instrument, char* playMode);
int32_t CountInstrumentTableEntries();
// Null outside the table.
const InstrumentTableEntry* GetInstrumentTableEntry(int32_t index);
void FreeInstrumentTable();
// Whether the missing installed file has already been reported this run
// (tests put it back).
void ResetInstrumentTableReports();
