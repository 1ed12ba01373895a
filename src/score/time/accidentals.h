// The accidental printed before each note: the spelling of a pitch in a key,
// the accidental state of the measure over every diatonic position (octave x
// 7 + letter), and the walk over the measure (across every staff of a
// multi-staff group) that builds the state up to a note. Results that read
// the state are valid only until the next query.
#pragma once
#include <cstdint>

#include "score/time/key_signatures.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"

constexpr int32_t kDiatonicPositions = 78;
// Bits of a note's spelling request (its `voice` byte).
constexpr uint8_t kSpellingCodeMask = 0x07;
constexpr uint8_t kAlwaysShowAccidental = 8;
constexpr uint8_t kOutsideAccidentalState = 32;
// As drawn: the accidental in parentheses; none shown (a note out of the
// state prints no accidental).
constexpr uint8_t kBracketedAccidental = 16;
constexpr uint8_t kHiddenAccidental = kOutsideAccidentalState;
// Added to a displayed accidental when a cautionary natural goes with it.
constexpr int32_t kCautionaryNatural = 64;

// Spells a pitch (below 0: a rest) in the key. `request` is replaced by the
// alteration code used; `displayed` is 2 for nothing printed, else the code
// to print (0 a natural), plus 64 for a cautionary natural.
void SpellNote(const uint8_t* keyAlterations, int32_t pitch, uint8_t* request, int32_t* displayed, int32_t* position);
void StoreAccidentalState(int32_t position, int32_t alteration);
// The state at a position (0 outside 0..77).
int32_t GetAccidentalState(int32_t position);
// Resets the state from the key (while the scan switch is on).
void ResetAccidentalState(const uint8_t* keyAlterations);
// Builds the state up to the chord of the symbol at the tick, then (mode not
// 0) applies the symbol itself; the index of the chord's first member.
int32_t ComputeNoteAccidentals(StaffHandle staff, int32_t index, int32_t tick, KeyRecord* key, int32_t mode);
int32_t ComputeAccidentalsUpTo(StaffHandle staff, int32_t index, int32_t mode);
void ComputeNoteLineAndAccidental(StaffHandle staff, const StaffSymbol* note, int32_t* line, int32_t* accidental,
                                  int32_t index, int32_t tick);
// The note's diatonic line (7 a octave) spelled in the key at the tick; its
// displayed accidental code into *accidental when given.
int32_t GetNoteDiatonicLine(StaffHandle staff, const StaffSymbol* note, int32_t tick, uint8_t* accidental);
// Against the key of the tick's measure (C major without a staff), no walk;
// the result is stored into the state.
void SpellNoteAtTime(StaffHandle staff, const StaffSymbol* note, int32_t tick, int32_t* line, int32_t* accidental);
// The pitch (0..127) and displayed accidental of a note at a diatonic
// position; a tick below 0 takes the alteration from the key instead of the
// measure.
void PitchFromStaffPosition(StaffHandle staff, int32_t position, int32_t tick, uint8_t request,
                            const uint8_t* keyAlterations, int32_t* pitch, int32_t* accidental);
void SpellPitchInKey(int32_t pitch, const uint8_t* keyAlterations, int32_t* letter, int32_t* alteration);
// Adds one symbol's effect (its note, and its added heads) to the state.
void ApplySymbolToAccidentalState(StaffHandle staff, const KeyRecord* key, const StaffSymbol* symbol, int32_t mode);
