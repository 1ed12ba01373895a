// Chord names of a staff's chord band: chords recognised from notes, the
// staff's chord table built from the band's symbols, the generated chord
// staff that plays it, and the table's lookups.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "score/objects/chord_records.h"
#include "score/time/key_signatures.h"
#include "score/staff_record.h"

// A note as recognition and fingering see it; lists end with a negative pitch.
struct ChordNote {
  int16_t pitch;
  int16_t fret;    // tablature fret, else 0
  int16_t string;  // tablature string, else 0
};
// Lists longer than this are read up to it.
constexpr int32_t kMaxChordNotes = 4096;

// What the chord band asks of the staves' tablatures, which notation owns
// (installed by notation; empty slots: no staff has a tablature).
struct ChordBandTablatureProcs {
  // The sub-type of the tablature serving the staff; -1 none.
  int32_t (*GetTablatureSubType)(StaffHandle staff) = nullptr;
  // A button-row tablature's bass button for the notes at a tick (pull and
  // push sides as asked); out (kChordNameSize bytes) empty when none fits.
  void (*NameRowTablatureChord)(ScoreHandle score, StaffHandle staff, int32_t tick, const ChordNote* notes,
                                bool usePull, bool usePush, char* out) = nullptr;
  // The pitches of a button-row tablature's bass button of that name, ended
  // by -1 (pitches holds 7); 0 when it has none.
  int32_t (*FindRowTablatureChord)(StaffHandle staff, const char* symbol, int16_t* pitches) = nullptr;
  // The longest a chord of the chord staff may last (ticks) on the staff's
  // button-row tablature; 0 for no limit.
  int32_t (*GetTablatureChordLength)(StaffHandle staff) = nullptr;
};
InstalledTable<ChordBandTablatureProcs>& ChordBandTablatureTable();
class ScopedChordBandTablature : public InstalledTable<ChordBandTablatureProcs>::Scoped {
 public:
  explicit ScopedChordBandTablature(const ChordBandTablatureProcs& fake) : Scoped(ChordBandTablatureTable(), fake) {}
};
constexpr uint32_t kRowTablatureSubType = 3000;

// Always 0 (-1 for a tone count outside 3..5). outName holds kChordNameSize
// bytes; "??" when nothing fits. outTones: root, third, fifth, seventh, ninth,
// thirteenth. With 5 tones a thirteenth over a seventh is recognised too.
int32_t RecognizeChordFromNotes(const KeyRecord* key, uint32_t namingFlags, int32_t toneCount, const ChordNote* notes,
                                char* outName, int16_t outTones[kChordTonePlaces], bool chromatic, bool toUtf8);

// The chord of a set of pitches (at most kMaxChordNotes) named in the key in
// its scale form with 3, 4 or 5 tones; its tones as RecognizeChordFromNotes
// gives them, up to the ninth. outName (kChordNameSize bytes) may be null.
void FormatChordNameWithExtensions(const KeyRecord* key, int32_t toneCount, const int16_t* pitches, int32_t count,
                                   char* outName, int16_t outTones[5]);

// The "[...]" options of a band symbol (O octave, I or R bass, A arpeggio),
// removed from the text. Absent options leave their outputs unchanged.
void ReadChordSymbolOptions(char* text, int16_t* octave, int16_t* bass, int16_t* arpeggio);

// One band syllable (UTF-8) made a chord-table entry: trimmed, "=" read as
// "-" and "\" as "/", options read, parsed in the key with the staff's flags.
void MakeChordTableEntry(StaffHandle staff, const char* syllable, const KeyRecord* key, int32_t tick,
                         int16_t measure, int16_t indexInMeasure, ChordTableEntry* entry);
// Appends an entry to the staff's chord table (created when absent).
bool AppendChordTableEntry(StaffHandle staff, const ChordTableEntry* entry);

// The name of the chord sounding on the staff in ticks [start, end): the
// notes (at most 100) with the instrument's transposition, named in the key
// at start. Empty without notes. out holds kChordNameSize bytes.
void NameStaffChordInSpan(ScoreHandle score, StaffHandle staff, int32_t start, int32_t end, char* out);

// Fills the chord band from the notes, one name per slot, when the staff
// names its chords itself, the band is on and the names are stale.
void ComputeStaffChordNames(ScoreHandle score, StaffHandle staff);
// Rebuilds the chord table from the band's syllables (names computed first when due).
void BuildStaffChordTable(StaffHandle staff);
// Typed chord names with ticks in [fromTick, toTick) moved by semitones in
// the band text and the table; key null for the one at each chord's measure.
void TransposeStaffChordNames(StaffHandle staff, int32_t fromTick, int32_t toTick, int32_t semitones,
                              const KeyRecord* key);
void TransposeChordNamesOfStaves(ScoreHandle score, int32_t fromTick, int32_t firstStaff, int32_t toTick,
                                 int32_t lastStaff, int32_t semitones, const KeyRecord* key);

// The lookups build the table when there is none.
int32_t GetChordTableEntry(StaffHandle staff, int32_t index, ChordTableEntry* out);
// 1 and the first entry at or after the tick (no later than tick + window
// when the window is not negative); 0 when there is none.
int32_t FindChordEntryAtTick(StaffHandle staff, int32_t tick, int32_t window, ChordTableEntry* out);
// The tablatures' name for the same search.
bool FindChordNameAtOrAfter(StaffHandle staff, int32_t tick, int32_t window, ChordTableEntry* out);
int32_t FindChordEntryAt(StaffHandle staff, int32_t measure, int32_t indexInMeasure, ChordTableEntry* out);
void FreeStaffChordTable(StaffHandle staff);
void InvalidateScoreChordTables(ScoreHandle score);

StaffHandle CreateChordStaff(StaffHandle staff, bool playable);
void CreateChordStaves(ScoreHandle score, bool playable);
// The chord names of one measure, on every staff, moved by semitones and
// named in the key (a key transposition's share of the chord band).
void FormatStaffRangeChordNames(ScoreHandle score, int32_t measure, int32_t semitones, const KeyRecord* key);
// Before playback: each ordinary staff's band named from its notes where
// it names its own, its chord table rebuilt, and the chord staves made.
void RefreshChordBands(ScoreHandle score, bool playable);
