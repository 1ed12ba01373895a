// Chord diagrams: the global and the staff dictionaries with their lookups
// (by id, name, chord with transposition, fingering), the fingering builder,
// and the diagram objects placed on a staff. A dictionary index below 10000
// names a global entry, 10000 + i entry i of the staff dictionary.
#pragma once
#include <cstdint>

#include "foundation/byte_reader.h"
#include "score/objects/chord_records.h"
#include "score/objects/chord_storage.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "text/chords/chord_names.h"

// The necks the global dictionary is written for.
constexpr uint32_t kStandardGuitarNeck = 0;  // E2 A2 D3 G3 B3 E4
constexpr uint32_t kUkuleleNeck = 4100;      // G4 C4 E4 A4
constexpr int16_t kGlobalDictionaryId = 128;

// Strings of a neck of the neck table, else of the two the global
// dictionary is written for (lowest-numbered position first: the string
// that tablatures number count - 1); -1 for an unknown neck.
int32_t GetNeckStringCount(uint32_t neck);
// Open pitch of diagram string position 0..count-1; -1 outside.
int32_t GetNeckOpenPitch(uint32_t neck, int32_t position);

int32_t CountDiagramEntries(DiagramDictionary dictionary);
int32_t AddDiagramEntry(DiagramDictionary* dictionary);
// The name the importers ask it by.
inline int32_t AddChordDiagramEntry(DiagramDictionary* dictionary) { return AddDiagramEntry(dictionary); }
void DisposeAndClearHandle(DiagramDictionary* dictionary);
int32_t GetDiagramStringCount(const DiagramEntry* entry);
int32_t FindDiagramById(DiagramDictionary dictionary, uint32_t id);
// The name the importers ask it by, the id being the diagram's content key.
inline int32_t FindChordDiagramByKey(DiagramDictionary dictionary, uint32_t key) {
  return FindDiagramById(dictionary, key);
}
int32_t AddBarre(DiagramEntry* entry, int32_t fret, int32_t first, int32_t last);
int32_t FindBarre(const DiagramEntry* entry, int32_t fret, int32_t string);
int32_t GetDiagramStringFret(const DiagramEntry* entry, int32_t string);

int32_t BuildChordFingering(const ChordNote* notes, uint32_t neck, bool muteAll, DiagramEntry* out);
const DiagramEntry* FindDiagramByFingering(DiagramDictionary dictionary, uint32_t neck, const ChordNote* notes);
DiagramEntry* AddDiagramFromFingering(StaffHandle staff, const ChordNote* notes, bool muteAll);
DiagramEntry* FindOrAddDiagramByFingering(StaffHandle staff, const ChordNote* notes, bool add, bool muteAll);
void ClearDiagramUsedFlags(StaffHandle staff);

int32_t FindDiagramByName(DiagramDictionary dictionary, const ChordRecord* query);
int32_t FindStaffDiagramByName(StaffHandle staff, const ChordRecord* query);
int32_t SearchDiagram(DiagramDictionary dictionary, const ChordRecord* query, int32_t* transposition,
                      bool fullBarreOnly);
int32_t FindChordDiagram(DiagramDictionary staffDictionary, const ChordRecord* query, int32_t* transposition,
                         bool fullBarreFirst);
int32_t FindChordDiagramForStaff(StaffHandle staff, const ChordRecord* query, int32_t* transposition,
                                 bool fullBarreFirst);
const DiagramEntry* GetDiagramEntry(StaffHandle staff, int32_t dictionaryIndex);

// The keyboard form of a diagram: two octaves from the C below the chord's
// lowest tone, its keys marked (grey, or fixed-table colour `colorParam` when
// that is 0 or 1), fitted to the rect's width and centred in its height.
// The other parameters belong to the fret form and are not read here.
void DrawKeyboardDiagram(const ChordRecord* chord, const Rect* rect, int16_t firstParam, int16_t colorParam,
                         int16_t thirdParam);

// ---- The global dictionary ---------------------------------------------------------
DiagramDictionary GlobalDiagramDictionary();
// Replaces the global dictionary (the old one is freed); takes the handle.
void SetGlobalDiagramDictionary(DiagramDictionary dictionary);
// Reads the resource 'Chor' 128 of the open resource files; false (the
// dictionary left empty) when it is missing or damaged.
bool LoadGlobalDiagramDictionary();
// A dictionary block's bytes made a dictionary with its root names in the
// current note-name language; null when damaged or empty of a dictionary.
DiagramDictionary ReadDiagramDictionaryBytes(ByteReader in);
DiagramDictionary LoadDiagramDictionaryFile(const char* path);
// Root names of entries stored in one note-name language, read in the other.
void TranslateDiagramNoteNames(DiagramDictionary dictionary, uint8_t storedLanguage);

// ---- Staff diagram objects (stored by score/objects/chord_storage.h) ----------------------
// A diagram read without its fingering takes the one of the global entry
// that its chord finds; false when none does.
bool CompleteStaffChordDiagram(StaffChordDiagram* diagram);
int32_t RelinkStaffChordDiagrams(StaffHandle staff);
