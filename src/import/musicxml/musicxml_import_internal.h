// What the phases of the MusicXML import share: the import's working
// record (parts, the measure-number table, the staves made for the parts,
// the event list, each note's timing, the pending marks), the element reads
// every phase makes, and the calls one phase's file makes into another's.
// One import at a time: the record lives for one call of the driver in
// musicxml_import.cpp.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "import/musicxml/musicxml_directions.h"
#include "import/musicxml/musicxml_layout.h"
#include "import/musicxml/musicxml_lyrics.h"
#include "import/musicxml/musicxml_pending.h"
#include "import/musicxml/musicxml_tree.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"

struct DocumentRecord;

namespace musicxml_import {

constexpr int32_t kXmlWholeTicks = 161280;
constexpr int32_t kXmlQuarterTicks = 40320;
constexpr int32_t kTickGrain = 1260;
// The score's ticks stop well short of 32 bits.
constexpr int64_t kMaxScoreTicks = 1500000000;

struct BarNumberEntry {
  std::string label;
  bool implicit = false;
  int32_t measureIndex = 0;
  int64_t start = 0;
  int32_t length = 0;
  int32_t signatureLength = 0;
  int32_t beatType = 0;
  int32_t multipleRest = 0;
};

struct PartInfo {
  XmlNode* scorePart = nullptr;
  XmlNode* part = nullptr;  // none: the part takes an index but gets no staff
  std::vector<XmlNode*> measures;
  int32_t staffCount = 1;
  std::vector<std::vector<int32_t>> voices;  // per MusicXML staff: the voice numbers in use, ascending
  bool hasLyrics = false;
  // The part writes its accidentals (any note has an accidental element):
  // then a note without one shows none.
  bool writesAccidentals = false;
  int32_t notesWithNotations = 0;  // what sizes a one-staff part's attribute table
  // Per measure, as the parts' walk found them: its entry in the
  // measure-number table, and whether its attributes hold a measure-style.
  std::vector<int32_t> entries;
  std::vector<uint8_t> styled;
};

struct PartStaffLink {
  int32_t part, staff, voice;
  int32_t instrument;  // the score instrument's index
  StaffHandle handle;
};

// A score-instrument id of the file, or the program's own "default %d" for
// a part without one, and the score instrument made for it.
struct MusicXmlInstrumentId {
  std::string id;
  int32_t instrumentIndex;
  bool owned;
};

enum EventKind { kDirection, kAttributes, kHarmony, kFiguredBass, kPrint, kSound, kBarline, kGrouping };

struct MusicXmlEvent {
  int32_t kind, part, entry, position, divisions;
  XmlNode* node;
};

// What the measures phase works out for a note, read by the part reader;
// kept by element index instead of as added attributes in the tree, which
// would cost five strings a note.
struct NoteTiming {
  bool seen = false;
  int32_t duration = 0;         // ticks
  int32_t displayDuration = 0;  // the nominal ticks of a note without duration
  int32_t position = 0;         // ticks from the measure start
  int32_t tuplet = 0;           // actual x 100 + normal; 0 none
  int32_t divisions = 0;
  int32_t staff = 0, voice = 1;  // the MusicXML staff (from 0) and voice number
};

struct PendingChordSymbol {
  StaffHandle staff;
  const XmlNode* harmony;
  int32_t tick;
  int32_t divisions;
  int32_t placement;
};

struct Import {
  DocumentRecord* document = nullptr;
  ScoreHandle score = nullptr;
  XmlTree* tree = nullptr;
  std::vector<PartInfo> parts;
  std::vector<BarNumberEntry> table;
  // The smallest multiple-rest count of any part (0: none); it switches the
  // page layout's multi-measure rests on.
  int32_t smallestMultipleRest = 0;
  std::vector<PartStaffLink> links;
  std::vector<MusicXmlInstrumentId> instrumentIds;
  std::vector<MusicXmlEvent> events;
  // A second time signature in a measure sets the next entry's; when that
  // entry is made only by a later part, the setting waits for it.
  struct NextTime {
    size_t entry;
    int32_t length, beatType;
  };
  std::vector<NextTime> nextTimes;
  PendingStacks pending;
  // Bit s: MusicXML staff s + 1 of the part being read shows slashes.
  uint16_t slashMask = 0;
  std::vector<std::string>* warnings = nullptr;
  std::vector<std::string>* cuts = nullptr;  // what the import leaves out of the file
  // Each note's timing: a slot per element (0: none yet) into a record per
  // note, whose first record stays unseen (a record per element cost 24
  // bytes for every element of the tree).
  std::vector<uint32_t> timingSlot;
  std::vector<NoteTiming> timing;
  // Rests are the staff's own fill, made as later notes go in, so their
  // fermatas wait for the part's end.
  struct RestMark {
    StaffHandle staff;
    int32_t time;
    const XmlNode* fermata;
  };
  std::vector<RestMark> restFermatas;
  // A fermata over the closing bar line has no bar after it to hold it: it
  // goes on the last symbol before the end, over the staff, once the notes are in.
  std::vector<RestMark> finalBarFermatas;
  // Jump labels by kind ("SEGN", "CODA", "CAPO", "FINE"), in first-seen order.
  struct JumpLabel {
    std::string kind, label;
  };
  std::vector<JumpLabel> jumpLabels;
  // Staves with a note whose file gives its stem; the others take the
  // automatic directions once read.
  std::set<StaffHandle> stemmedStaves;
  MusicXmlDirectionContext directions;
  std::vector<PendingChordSymbol> chordSymbols;
  // Beams whose marks stand on several staves, resolved at the part's end.
  struct CrossStaffBeam {
    int32_t part;
    std::vector<PendingMark> marks;
  };
  std::vector<CrossStaffBeam> crossStaffBeams;
  // Each placed note's lyric elements, in reading order.
  std::vector<LyricRef> lyrics;
};

inline float GetMusicXmlTenthsScale(const Import&) { return ::GetMusicXmlTenthsScale(); }

// The program runs in the C locale: case is ASCII case (a library call per
// character cost more than the rest of the comparison).
inline unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

inline const char* ChildText(const XmlNode* node, const char* name) { return GetXmlChildText(node, name); }

inline int32_t ChildInt(const XmlNode* node, const char* name) { return GetXmlTextInt(FindXmlChild(node, name, 0)); }

inline int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::min(std::max(v, lo), hi)); }

// The children of a note the import reads, found in one walk (a search
// per name cost a walk each).
struct NoteChildren {
  XmlNode *pitch = nullptr, *unpitched = nullptr, *rest = nullptr, *grace = nullptr, *chord = nullptr;
  XmlNode *duration = nullptr, *type = nullptr, *stem = nullptr, *voice = nullptr, *staff = nullptr;
  XmlNode* timeModification = nullptr;
  XmlNode* instrument = nullptr;
  XmlNode *notehead = nullptr, *accidental = nullptr, *cue = nullptr;
  XmlNode* notations = nullptr;  // the first
  int32_t dots = 0;
  bool lyric = false;
  bool moreNotations = false;  // a second notations element
  bool beam = false;
};

// Whether a lookup of any attribute of the node can find one.
inline bool HasXmlAttributes(const XmlNode* node) { return node && (node->parsedCount != 0 || node->attributes); }

// A name test the compiler turns into a length check and a few loads.
template <size_t N>
inline bool NameIs(std::string_view name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// Each notations element of the note, in order, without a walk over its
// children when there is one.
template <typename F>
void ForEachNotations(const XmlNode* note, const NoteChildren& c, F&& f) {
  if (!c.notations) return;
  if (!c.moreNotations) return f(c.notations);
  for (XmlNode* notations : note->children)
    if (NameIs(notations->name, "notations")) f(notations);
}

// A time element as read: the length it states, numerator over
// denominator, and the numbers it shows.
struct ParsedTime {
  int32_t numerator = 4, denominator = 4, first = 0, second = 0, beatType = 0xFFFF;
  bool symbol = false;
};

// The note a mark goes on, with what its placement needs.
struct MarkTarget {
  StaffHandle staff;
  int32_t index;
  float scale;  // millimetres per tenth
  bool stemDown;
};

// A slur stop with no start open yet, kept for a start read later at an
// earlier time of the measure.
constexpr int32_t kWaitingSlurStop = 6;

// ---- musicxml_parts.cpp: the part list, and the one walk over each part's
// measures that finds its staves and voices, each note's timing and the events

bool EqualsIgnoringCase(const char* a, const char* b);
// A pitch letter's semitone above C; 0 for anything else.
int32_t StepSemitone(const char* step);
// The measure-number table's entry of the part's k-th measure; 0 when none.
int32_t EntryOfMeasure(const Import& im, XmlNode* measure, int32_t k);
StaffHandle FindPartStaff(const Import& im, int32_t part, int32_t staff, int32_t voice, int32_t instrument = -1);
int32_t CountPartStaves(const Import& im, int32_t part);
// A voice number's index among the MusicXML staff's voices in use (the next
// one up, else the last).
int32_t VoiceIndex(const PartInfo& p, int32_t staff, int32_t voice);
void ReportMusicXmlWarning(Import& im, const std::string& text);
// A warning of what the import leaves out of the file (ImportResult::cuts).
void ReportMusicXmlCut(Import& im, const std::string& text);
NoteChildren ReadNoteChildren(const XmlNode* note);
int32_t FindMusicXmlInstrument(const Import& im, const char* id);
bool FindMusicXmlInstrumentId(const Import& im, const char* id);
void FreeMusicXmlInstrumentIds(Import& im);
ParsedTime ParseTimeSignature(const XmlNode* time);
// A time signature's measure length in ticks.
int32_t TimeLength(const ParsedTime& t);
void ExtractMusicXmlParts(Import& im);

// ---- musicxml_events.cpp: the measure table, and the events applied to it

void BuildMusicXmlMeasures(Import& im);
void MakeMeasureTable(Import& im);
void ApplyMusicXmlEvents(Import& im);

// ---- musicxml_note_reader.cpp: the notes of every part

void ReadMusicXmlParts(Import& im);

// ---- musicxml_note_marks.cpp: a note's marks

void ReadTupletBracket(StaffSymbol* symbol, const XmlNode* tuplet);
void AddFermataMark(const MarkTarget& t, const XmlNode* fermata, bool overStaff = false);
// The accidental code of a MusicXML accidental name; 2 (none) for others.
uint8_t AccidentalCode(const char* name);
void ReadNoteMarks(const MarkTarget& t, const XmlNode* notations);

// ---- musicxml_note_links.cpp: ties, slurs and beams

int32_t DuplicateChordNote(StaffHandle staff, int32_t index, bool oppositeStem);
void ResolveCrossStaffBeams(Import& im);
void ReadBeams(Import& im, int32_t partIndex, int32_t voice, XmlNode* note, StaffHandle staff, int32_t time,
               const StaffSymbol& placed, int32_t divisions);
void ReadNoteLinks(Import& im, const XmlNode* notations, StaffHandle staff, int32_t time, const StaffSymbol& placed,
                   int32_t divisions);
void ConnectOrphanTies(Import& im);

// ---- musicxml_finish.cpp: the passes that finish the document

void ApplyInstrumentMixToStaves(ScoreHandle score);
void StoreBarNumberCollection(ScoreHandle score, const std::vector<BarNumberEntry>& table);
void MarkMultipleRestGroups(ScoreHandle score, const std::vector<BarNumberEntry>& table);
std::string ReadMusicXmlOwnElements(Import& im, const XmlNode* root);
void ApplyPlayedMeasures(Import& im, const std::string& played);
void ClearPartStaffLinks(Import& im);

}  // namespace musicxml_import
