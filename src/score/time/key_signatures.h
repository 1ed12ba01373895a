// Keys and clefs: the two records, the fifteen key signatures, the pitch
// arithmetic of keys and clefs, the key and clef in force at a measure or a
// tick, and transposition. Pitches are note numbers, 60 middle C; letters
// 0 C, 1 D, 2 E, 3 F, 4 G, 5 A, 6 B.
#pragma once
#include <cstdint>

#include "score/staff_record.h"

struct KeyRecord {
  uint8_t alterations[7];  // per letter: 0 none, 1 sharp, 3 flat, 4 double sharp, 5 double flat (2 counts as none)
  uint8_t tonicLetter;     // 0..6
  uint8_t tonicAlteration;  // 0 or 2 natural, 1, 3, 4, 5
  int32_t mode;             // 1 major, 0 minor
  int32_t cancelStyle;      // 2 every changed letter, 1 only letters losing their alteration, 0 none
};

struct ClefRecord {
  uint32_t clefKind;  // 1 G, 2 F, 3 C; anything else counts as G
  int8_t clefLine;    // lines above the clef's usual line
  int8_t octaveShift;
  int8_t referencePitch;  // pitch of the bottom line (derived)
  uint8_t sizePercent;
  uint8_t clefFlags[2];
};

constexpr int32_t kKeySignatureCount = 15;

int32_t GetAccidentalSemitones(int32_t alteration);
bool SameKey(const KeyRecord* a, const KeyRecord* b);
bool SameClef(const ClefRecord* a, const ClefRecord* b);
void MakeKeySignature(int32_t index, int32_t mode, KeyRecord* key);
int32_t FindKeySignature(const uint8_t* alterations);
int32_t GetPitchClass(const KeyRecord* key);
int32_t GetKeyMajorTonicClass(const KeyRecord* key);
void ComputeKeyAlterations(KeyRecord* key);
void MakeClef(int32_t clefCode, ClefRecord* clef);
int32_t GetClefReferencePitch(const ClefRecord* clef);
bool IsOctaveMultiple(int32_t semitones);
// The pitch written at a staff position (0 the bottom line, 1 the space
// above it, ...) under a clef and a key, kept within 0..127.
int32_t GetStaffPositionPitch(const ClefRecord* clef, const KeyRecord* key, int32_t position);

void GetKeyAtMeasure(StaffHandle staff, int32_t measure, KeyRecord* key);
void GetClefAtMeasure(StaffHandle staff, int32_t measure, ClefRecord* clef);
void GetKeyAtTime(StaffHandle staff, int32_t tick, KeyRecord* key);
void GetClefAtTime(StaffHandle staff, int32_t tick, ClefRecord* clef);
int32_t GetClefPitchAtMeasure(StaffHandle staff, int32_t measure);
int32_t GetClefPitchAtTime(StaffHandle staff, int32_t tick);
void GetPrevailingKey(ScoreHandle score, int32_t measure, KeyRecord* key);

void SetKeyAtMeasure(ScoreHandle score, StaffHandle staff, int32_t measure, const KeyRecord* key, int32_t noteMode);
void SetClefAtMeasure(ScoreHandle score, StaffHandle staff, int32_t measure, ClefRecord* clef, int32_t noteMode);
void SetClefEverywhere(ScoreHandle score, StaffHandle staff, ClefRecord* clef);
void SetInitialKeyAllStaves(ScoreHandle score, const KeyRecord* key, uint32_t changeFlags);

void TransposeKey(const KeyRecord* key, int32_t semitones, KeyRecord* out);
void MapKeyThroughTransposition(const KeyRecord* oldKey, const KeyRecord* newKey, const KeyRecord* key,
                                KeyRecord* out);
int32_t GetKeyStretchEnd(ScoreHandle score, StaffHandle staff, int32_t measure, const ClefRecord* clef,
                         const KeyRecord* key);
void TransposeStaffKeys(ScoreHandle score, StaffHandle staff, const KeyRecord* oldKey, const KeyRecord* newKey,
                        int32_t firstMeasure, int32_t endMeasure, int32_t direction, uint32_t changeMask,
                        uint32_t courtesyMask, bool keepFirst);
// The chord grid and the staves' chord names of measures first..end-1 (to
// the end of the last key's stretch) follow a key transposition; direction
// 1 upward, 2 downward; keep-first gives the first stretch the new key.
void TransposeChordNamesForKey(ScoreHandle score, const KeyRecord* oldKey, const KeyRecord* newKey,
                               int32_t firstMeasure, int32_t endMeasure, int32_t direction, bool keepFirst);
void TransposeScoreKeys(ScoreHandle score, const KeyRecord* oldKey, const KeyRecord* newKey, int32_t direction,
                        uint32_t changeMask, uint32_t courtesyMask);
void TransposeCurrentScore(DocumentRecord* document, int32_t semitones);
void TransposeScoreParts(DocumentRecord* document, int32_t semitones);
