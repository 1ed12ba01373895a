// MusicXML chord symbols ("harmony"): the chord name written in the
// program's own chord syntax (root, suffix, bass) from the file's root,
// kind, degrees and bass, then either set into the staff's chord-name band
// at the slot of its beat, or, with a "frame", added as a chord diagram with
// the file's strings and frets.
#pragma once
#include <cstdint>
#include <string>

#include "import/musicxml/musicxml_directions.h"
#include "score/staff_record.h"

struct XmlNode;

// Alterations in semitones of a chord kind's degrees; kDegreeAbsent where
// the kind has none. For the third, -1 is a minor third, -2 a second in its
// place and +1 a fourth in its place.
constexpr int32_t kDegreeAbsent = -9997;
struct ChordKindEntry {
  int32_t code;
  int32_t third, fifth, sixth, seventh, ninth, eleventh, thirteenth;
  const char* alias;  // not read by the import
};
// The kinds' rows, ended by a row of code 0.
extern const ChordKindEntry kChordKindEntries[];

// "major" 1 … "suspended-fourth" 24, ignoring case and accents; 0 for any
// other kind or none (counted as major).
int32_t MusicXmlChordKindCode(const char* kind);

// Degree types of a "degree" element.
enum : int32_t { kDegreeAdd = 0, kDegreeAlter = 1, kDegreeSubtract = 2 };
constexpr int32_t kMaxChordDegrees = 8;
struct MusicXmlChordDegree {
  int32_t value;
  int32_t alter;
  int32_t type;
};
struct MusicXmlChordState {
  int32_t kind = 0;
  MusicXmlChordDegree degrees[kMaxChordDegrees] = {};
  int32_t degreeCount = 0;
};

// The degree table: entry d the alteration of degree d (0..13), with these
// two marks.
constexpr int32_t kChordDegreeSlots = 14;
constexpr int16_t kDegreeNone = -9;     // absent or removed
constexpr int16_t kDegreeWritten = -10;  // already in the name
void ChordDegreesFromKind(const MusicXmlChordState& chord, int16_t degrees[kChordDegreeSlots]);
// The suffix the table spells (degrees written are marked kDegreeWritten).
std::string MusicXmlChordSuffix(int16_t degrees[kChordDegreeSlots]);
// The whole name of a "harmony" element in letter names (at most 255 bytes).
std::string MusicXmlChordName(const XmlNode* harmony);

// A chord symbol of the staff at the tick: a band name or a diagram.
void ImportMusicXmlChordSymbol(MusicXmlDirectionContext& context, const XmlNode* harmony, StaffHandle staff,
                               int32_t tick, int32_t divisions, int32_t placement);
// A chord name in letter names ("Am7", "D/F#") from another importer, set
// as a harmony's is: into the staff's chord band at the slot of the tick
// (the band opened at y, in eighths of a space below the bottom line,
// when off), or a free text at the tick where no slot holds it.
void PutImportedChordName(StaffHandle staff, int32_t tick, const std::string& letters, double y);
// The name put at word `slot` of a band text (words end at ' ', '-' or
// '_'), blank words added up to it; a word already there stays before it.
// False (text unchanged) when the result would not fit a band text.
bool PutChordNameAtSlot(std::string* text, int32_t slot, const std::string& name);

// The diagrams made keep their tick, sizes in tenths and vertical position
// in eighths of a space until the pages are laid out: then each takes its
// x on the page and its size in the staff's spaces.
void PlaceImportedChordDiagrams(DocumentRecord* document);
