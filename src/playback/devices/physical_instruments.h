// Which instruments of a document play through the plucked-string model:
// after a load, every instrument whose code the instrument table names gets
// a model built from its instrument and play-mode files, its lowest string
// dropped to the lowest note its music plays when that is lower, and the
// device kind 'vtls'. An instrument whose files cannot be read keeps no
// model and plays its samples. Main thread only.
#pragma once
#include <cstdint>

struct DocumentRecord;
struct InstrumentRecord;
struct ScoreRecord;
using ScoreHandle = ScoreRecord**;

// The two whole-file readers the instrument table's entries name. Each
// reads into the record's model and answers false when its file cannot be
// opened or lacks what it must hold (the message is the reader's). An empty
// slot takes the table's own loaders, LoadInstrumentFile and LoadPlayModeFile.
struct PhysicalModelFileLoaders {
  bool (*LoadInstrumentFile)(const char* path, InstrumentRecord* instrument) = nullptr;
  bool (*LoadPlayModeFile)(const char* path, InstrumentRecord* instrument) = nullptr;
};
void SetPhysicalModelFileLoaders(const PhysicalModelFileLoaders& loaders);

// 1 when a model was built and loaded for an instrument in use without one
// whose code the table names; else 0 and the record keeps no model. With a
// score, its lowest string may be retuned down to the lowest pitch of the
// instrument's staves (plus the instrument's transposition).
int16_t LoadChannelInstrument(InstrumentRecord* instrument, ScoreHandle score, bool keepGeneratedStaves);
// The lowest positive pitch of the staves of the score that play the
// instrument, the generated playback staves included (made for the question
// when the score is not playing, and removed afterwards unless kept); 0 none.
int32_t LowestInstrumentPitch(ScoreHandle score, int32_t instrument, bool keepGeneratedStaves);
// Called by the document loaders: with force always, else when the engine's
// physical-model level allows it for the document (lenient: level 1 is
// enough; otherwise 2 for files of version 2400 or below, 3 for newer). The
// table is read when empty; each instrument loaded becomes 'vtls'. Answers
// the number of instruments loaded.
int32_t LoadPhysicalModelInstruments(DocumentRecord* document, bool lenient, bool force);
