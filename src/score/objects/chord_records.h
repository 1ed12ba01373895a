// The chord records that scores and staves hold: chord symbols, the chord
// grid, chord diagrams and their dictionaries, the chord table of a staff's
// chord band, and note rules. Plain records; the procedures that act on them
// live in the text layer (src/text/), the stored forms in chord_blocks.h.
#pragma once
#include <cstdint>

#include "foundation/rect32.h"
#include "foundation/types.h"

// Interval kinds of a chord (third, seventh, fifth, ninth); 2 is "none" for
// every kind (for the fifth: omitted).
enum : int16_t {
  kChordKindNone = 2,
  kThirdMinor = -1,
  kThirdMajor = 0,
  kThirdFourth = 1,
  kSeventhSixth = -2,
  kSeventhMinor = -1,
  kSeventhMajor = 0,
  kFifthDiminished = -1,
  kFifthPerfect = 0,
  kFifthAugmented = 1,
  kNinthFlat = -1,
  kNinthNatural = 0,
  kNinthSharp = 1,
};

// The thirteenth has no place among the four kinds: its own field, where 0
// (what a cleared record holds) is none.
enum : uint8_t {
  kThirteenthNone = 0,
  kThirteenthNatural = 1,  // 21 semitones above the root
};

// A chord's tones, in this order: root, third, fifth, seventh, ninth,
// thirteenth (-1 absent).
constexpr int32_t kChordTonePlaces = 6;

// Alteration codes shared with keys and accidentals.
enum : uint8_t {
  kAlterationNone = 0,
  kAlterationSharp = 1,
  kAlterationNatural = 2,
  kAlterationFlat = 3,
  kAlterationDoubleSharp = 4,
  kAlterationDoubleFlat = 5,
};

// The neck id that stands for a keyboard.
constexpr uint32_t kKeyboardNeck = 4000;

struct ChordRecord {
  char text[32];  // as typed, NUL-terminated
  uint32_t neck;  // neck id of a diagram query, else 0
  int8_t root;    // step 0..6, -1 none
  uint8_t alteration;  // 1 sharp, 2 natural, 3 flat
  int16_t third;
  int16_t seventh;
  int16_t fifth;
  int16_t ninth;
  uint8_t literal;  // shown as its text
  int16_t octave;   // root pitch = octave x 12 + semitone
  int16_t bass;     // 0 none, 1 third, 2 fifth, 3 seventh, 4 ninth lowest
  uint8_t thirteenth;  // kThirteenthNone or kThirteenthNatural
};

// ---- Chord grid ----------------------------------------------------------------
constexpr int32_t kChordGridSlots = 16;
constexpr int32_t kMaxChordGridBarsInScore = 7999;  // one bar per measure

struct ChordGridBar {
  int8_t chordCount;  // 1..16
  uint8_t zero;
  ChordRecord chords[kChordGridSlots];
};

// The chord-grid fields of a score besides chordGridCount and chordGrid.
struct ChordGridSettings {
  uint8_t gridComputed;
  uint32_t gridNamingFlags;
  uint8_t gridChromatic;
  uint32_t gridNeck;
  uint8_t accompanimentReady;  // cleared by any change of a grid chord
};

// ---- Chord diagrams --------------------------------------------------------------
constexpr int32_t kDiagramStrings = 6;
constexpr int32_t kDiagramMaxBarres = 5;
constexpr int32_t kGlobalDictionaryLimit = 10000;  // indexes from here name staff entries

struct DiagramBarre {
  int8_t fret;  // relative to baseFret
  int8_t firstString;
  int8_t lastString;
};

// String position i stands for tablature string (string count - 1 - i).
struct DiagramEntry {
  uint32_t id;  // content hash
  ChordRecord chord;  // text: the diagram's name; neck: its tuning
  uint8_t preferred;
  uint8_t movable;
  char strings[kDiagramStrings];  // 'X'/'x' muted, '0' open, blank otherwise
  int8_t baseFret;
  int8_t barreCount;  // 0..5
  DiagramBarre barres[kDiagramMaxBarres];
  uint8_t userMade;
  uint8_t used;
  uint8_t spare;
};
using DiagramDictionary = DiagramEntry**;

// A fingering as a staff diagram object carries it.
struct DiagramFingering {
  char strings[kDiagramStrings];
  int8_t baseFret;
  int8_t barreCount;
  DiagramBarre barres[kDiagramMaxBarres];
};

struct StaffChordDiagram {
  uint32_t id;  // id of the dictionary entry shown
  ChordRecord chord;
  Rect32 box;  // left/right ticks, or x in 1/32 units when byPosition
  int16_t offsets[2];
  int16_t dictionaryIndex;  // -1 none
  int16_t transposition;    // semitones between the chord and the entry
  int16_t storedValue;      // kept as read
  uint8_t style;
  uint16_t params[3];  // 0: the previous one (the first: the staff's default)
  uint8_t byPosition;
  uint32_t hidden;
  DiagramFingering fingering;
  uint8_t hasFingering;  // the stored record carried its fingering
  uint32_t anchor;
  uint32_t anchorOffset;
};

// ---- Chord band --------------------------------------------------------------------
struct ChordTableEntry {
  int32_t tick;  // the chord's slot, made absolute
  uint8_t slotRest[22];
  int16_t measure;
  int16_t indexInMeasure;
  ChordRecord chord;
  int16_t tones[kChordTonePlaces + 1];  // ascending, ended by -1
  int16_t zero;
  int16_t arpeggio;
};

// The chord-band fields of a staff.
struct ChordBandSettings {
  uint8_t autoChordNames;
  uint32_t chordNameFlags;
  uint8_t typedChordNames;
  int8_t chordToneCount;  // 3, 4 or 5
  uint8_t namesFromDiagrams;
  uint32_t neck;
  DiagramDictionary diagramDictionary;  // 'catg' made here, 'T137' read
  uint16_t diagramHits;
  uint16_t diagramMisses;
  uint8_t chromaticRecognition;
  uint8_t chordPerMeasure;
  uint8_t makeChordStaff;
  uint16_t chordStaffInstrument;
  int16_t defaultArpeggio;
  ChordTableEntry** chordTable;  // 'ccal', null until built
};

// ---- Note rules ----------------------------------------------------------------------
struct NoteRule {
  char label[256];
  int16_t markFilter;    // -1 any
  int16_t pitch;         // -1 any
  uint16_t valueFilter;  // 65535 any
  int16_t instrumentIndex;
  uint8_t enabled;
  uint8_t velocity;  // 255 none
  uint8_t voice;
  uint16_t playPercent;  // 65535 none
  int16_t playOffset;    // 32767 none
  int32_t tickValue;
  uint16_t attributeAction;  // 65535 keep nothing
  uint16_t markValue;
  uint8_t extraByte;  // 60
  Handle attributeGroups;  // NoteRuleAttributes (score/symbol_attributes.h), or null
  uint32_t labelMode;  // 1 first note, 2 again after a numbered measure, 3 every note
  uint8_t octaveFree;
  uint8_t keyRelative;
  uint8_t checkAccidental;
  int8_t accidental;
  uint8_t continueMatching;
  uint8_t velocityRange;
  int16_t velocityLow;
  int16_t velocityHigh;
  int16_t velocityOutLow;
  int16_t velocityOutHigh;
  uint8_t itemFilter;
  uint8_t itemCode;
  uint8_t referenceRule;
  uint8_t relativeToReference;
};
