// The stored forms of the chord records in native score files: a chord
// symbol, a chord grid bar and the grid, the chord-diagram dictionary and a
// staff's chord diagram object. The native reader hands each block's bytes
// (a ByteReader positioned at the block) and the file version to these calls;
// the writers give the same bytes for the fixture writer. Big-endian.
//
// Every reader checks its counts against the bytes left, never reads past
// its span, and answers false (the output left cleared) on a damaged block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/byte_reader.h"
#include "foundation/installed_table.h"
#include "score/objects/chord_records.h"
#include "score/staff_record.h"

// Note-name language of a stored dictionary: 1 letters (C D E), 0 syllables.
enum : uint8_t { kStoredSyllableNames = 0, kStoredLetterNames = 1 };

// Format codes of a stored dictionary and the file versions their entries
// are read as.
constexpr uint16_t kDictionaryFormat256 = 256;   // version 256: no neck
constexpr uint16_t kDictionaryFormat257 = 257;   // version 1297: i16 neck (keeps 4000)
constexpr uint16_t kDictionaryFormat512 = 512;   // version 2336: neck reference (4000 reads as 0)
constexpr uint16_t kDictionaryEndMark = 256;

// Out-of-range fields (root, alteration, kinds, bass) make the chord literal,
// shown as its text, with neutral kinds: no table is ever indexed by them.
void ValidateChordRecord(ChordRecord* chord);

bool ReadChordRecordBlock(ByteReader& in, uint16_t version, ChordRecord* chord);
void WriteChordRecordBlock(std::vector<uint8_t>& out, uint16_t version, const ChordRecord& chord);

// u8 count c: 1..16 chords; 0 one empty chord; above 16, c chords each read
// into the first slot, the bar keeping one.
bool ReadChordGridBar(ByteReader& in, uint16_t version, ChordGridBar* bar);
void WriteChordGridBar(std::vector<uint8_t>& out, uint16_t version, const ChordGridBar& bar);
// u16 count, then the bars. On success *grid is a new handle ('T193') of
// min(count, 7999) bars and *count that number; the caller owns it.
bool ReadChordGridBlock(ByteReader& in, uint16_t version, ChordGridBar*** grid, int16_t* count);
void WriteChordGridBlock(std::vector<uint8_t>& out, uint16_t version, const ChordGridBar* bars, int32_t count);

// The dictionary block. Answers false on damage (nothing kept). On success
// *dictionary is a new handle ('T137'; null for an unknown format code or a
// wrong end mark, which are not damage: the rest of the file reads on) with
// each entry's id computed, and *storedLanguage the stored note-name language.
bool ReadDiagramDictionaryBlock(ByteReader& in, DiagramDictionary* dictionary, uint8_t* storedLanguage);
void WriteDiagramDictionaryBlock(std::vector<uint8_t>& out, uint16_t formatCode, uint8_t language,
                                 const DiagramEntry* entries, int32_t count);

// A staff's chord diagram object. A record stored without its fingering
// (before 2336) has hasFingering 0: the text layer completes it from the
// global dictionary (CompleteStaffChordDiagram).
bool ReadStaffChordDiagramBlock(ByteReader& in, uint16_t version, StaffChordDiagram* diagram);
void WriteStaffChordDiagramBlock(std::vector<uint8_t>& out, uint16_t version, const StaffChordDiagram& diagram);

// Content hashes (MD5 folded to 32 bits). Both hash exactly the six string
// bytes, so one fingering has one id.
uint32_t HashDiagramEntry(const DiagramEntry* entry);
uint32_t HashStaffChordDiagram(const StaffChordDiagram* diagram);
// The name the importers ask it by: the key their dictionary lookups use.
inline uint32_t ComputeChordDiagramKey(const StaffChordDiagram* diagram) { return HashStaffChordDiagram(diagram); }

// What the reader asks of the text layer after reading chord blocks. Empty
// slots: names stay as stored, diagrams keep what the file held.
struct ChordBlockProcs {
  // Root names of a dictionary stored in the other note-name language.
  void (*TranslateDiagramNoteNames)(DiagramDictionary dictionary, uint8_t storedLanguage) = nullptr;
  // A diagram stored without its fingering takes the global dictionary's.
  bool (*CompleteStaffChordDiagram)(StaffChordDiagram* diagram) = nullptr;
  // After a staff is read: its diagram objects linked to the dictionaries.
  int32_t (*RelinkStaffChordDiagrams)(StaffHandle staff) = nullptr;
};
InstalledTable<ChordBlockProcs>& ChordBlockTable();
inline const ChordBlockProcs& ChordBlocks() { return ChordBlockTable().Get(); }
inline void InstallChordBlockProcs(const ChordBlockProcs& procs) { ChordBlockTable().Install(procs); }
class ScopedChordBlockProcs : public InstalledTable<ChordBlockProcs>::Scoped {
 public:
  explicit ScopedChordBlockProcs(const ChordBlockProcs& fake) : Scoped(ChordBlockTable(), fake) {}
};

