// The score's chord grid: one bar per measure, each divided into up to 16
// equal parts holding one chord; typed chords are kept, the others are
// recognised from the notes of the staves that take part.
#pragma once
#include <cstdint>

#include "score/objects/chord_records.h"
#include "score/objects/chord_storage.h"  // the grid's bars: resizing, removal, freeing
#include "score/time/key_signatures.h"
#include "score/score_record.h"

int32_t BuildChordGrid(ScoreHandle score);
bool SameChordRecord(const ChordRecord* a, const ChordRecord* b);
int32_t LastTypedChordBar(ScoreHandle score);
int32_t TransposeChordName(const KeyRecord* key, ChordRecord* chord, int32_t semitones);
// The chord name moved by the semitones and spelled in the key, into out
// (kChordNameSize bytes), which it returns; with 0 semitones only spelled
// and formatted again. A name that is no chord is copied as it stands.
char* TransposeChordNameInKey(const char* name, char* out, uint32_t flags, const KeyRecord* key, int32_t semitones);
void TransposeChordGridBars(ScoreHandle score, int32_t firstMeasure, int32_t lastMeasure, int32_t semitones,
                            const KeyRecord* key);
