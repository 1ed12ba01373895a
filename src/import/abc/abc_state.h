// The ABC reader's records and state, shared by the field values, the file
// reader, the notes and bar lines, and the music pass. One import at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/abc/abc_import.h"
#include "score/document_record.h"
#include "score/staff_symbols.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"

constexpr int32_t kAbcFieldSize = 1024;
constexpr int32_t kAbcLineSize = 2048;
constexpr int32_t kAbcMaxDuration = 8064000;  // fifty whole notes
constexpr int32_t kAbcMinDuration = 2520;     // a sixty-fourth
constexpr int32_t kAbcMaxBrokenMarks = 3;

enum AbcTextField : int32_t {
  kAbcTitle, kAbcArea, kAbcSource, kAbcBook, kAbcComposer, kAbcDiscography, kAbcGroup, kAbcInformation,
  kAbcTranscription, kAbcOrigin, kAbcNotes, kAbcRhythm, kAbcElemskip, kAbcMeter, kAbcKey, kAbcPartsOrder,
  kAbcLength, kAbcTempo, kAbcTextFieldCount
};

struct AbcPart {
  char letter;
  std::string text;
};

// A voice of a tune ("V:"): the staff it writes and where it stopped.
struct AbcVoice {
  std::string id;
  int16_t staffIndex;
  int32_t tick;
  int32_t lastBarTick;
};

// The decoration letters, in the order of their flags.
constexpr char kAbcDecorationLetters[] = "~.MJuvRHIP";

// How a "Q:" value reads on the page: its quoted words, the beat it counts
// (40320 a quarter; a quarter where it names none) and whether it gives a
// count at all.
struct AbcTempoText {
  std::string words;
  uint32_t beatTicks = 40320;
  bool counted = false;
};

// A chord symbol ("Am7") met before a note, set into its staff's chord band
// once the tune's notes are in.
struct AbcChordName {
  StaffHandle staff;
  int32_t tick;
  std::string name;
};

struct AbcPartRecord {
  DocumentRecord* document = nullptr;
  int16_t tuneNumber = 0;
  bool numbered = false;  // an "X:" gave the number
  uint8_t sungStaffMode = 0;
  char fields[kAbcTextFieldCount][kAbcFieldSize] = {};
  int16_t currentPart = -1;
  std::vector<AbcPart> parts;

  // Music conversion state.
  int16_t staffIndex = 0;
  uint8_t staffCreationCount = 0;
  int32_t tick = 0;
  int32_t lastBarTick = 0;
  int16_t barCount = 0;
  int32_t defaultLength = 20160;
  int32_t currentDuration = 20160;
  bool pending = false;
  StaffSymbol templ{};
  int32_t chordShortest = 0;
  // A bracketed chord: the length written after its "]" scales each of its
  // notes, the first note's length is the chord's, and a tie after it ties
  // every note of it.
  int64_t chordNumerator = 1, chordDenominator = 1;
  size_t chordSuffixEnd = 0;
  int16_t chordMembers = 0;
  int32_t chordFirst = 0;
  uint8_t chordRatio = 0x11;
  int32_t chordTick = 0;
  std::vector<int16_t> chordPitches;
  std::vector<int16_t> chordLetters;  // each member's letter and octave, as tieLetter
  // Per member, the tick its sound starts from: the chord's, or the earlier
  // note's when a tie joined it.
  std::vector<int32_t> chordHeld;
  // The ties that reach members of the open chord, joined once the chord is
  // whole: joining one before would move the members still to come.
  struct ChordTie {
    int32_t waitingTick, noteTick;
    int16_t pitch;
  };
  std::vector<ChordTie> chordTies;
  bool chordJustClosed = false;
  // A voice overlay ("&") in the bar: its notes start again from the bar's
  // start on the same staff; the bar line goes on from the later end.
  bool overlay = false;
  int32_t overlayEndTick = 0;
  // Another part of the tune plays after this one: its last "|]" is no end.
  bool partsFollow = false;
  // Where a ":|" without its "|:" repeats from: the tune's start, or the end
  // of the last section closed by a repeat or a double bar.
  int32_t sectionStartTick = 0;
  // The part's first repeat has no "|:": it repeats from the part's start.
  bool implicitRepeat = true;
  int16_t accidentalMode = 0;
  int16_t tempo = 120;
  bool chord = false;
  int16_t openRepeats = 1;
  bool endingOpen = false;
  bool slurStartPending = false, slurEndPending = false, tiePending = false;
  int32_t tieTick[128];
  // Per sounding pitch waiting for its tie, the note's letter and octave
  // (its pitch without accidentals): the tied note after the bar line keeps
  // the accidental.
  int16_t tieLetter[128] = {};
  // Notes and chords read so far, and per pitch the count when its tie was
  // written: only the next note or chord takes a tie's accidental.
  int32_t noteEvents = 0;
  int32_t tieEvent[128] = {};
  // The pending note: the semitones its key or accidental moved it, and
  // whether an accidental was written.
  int32_t noteAlteration = 0;
  bool noteAccidental = false;
  uint32_t slurCounter = 1;
  int32_t openSlurs = 0;
  uint8_t alterations[7] = {};
  int16_t brokenDivisor = 0, brokenMultiplier = 0;
  // The share of its length the next note or chord takes from a broken
  // rhythm before it: a chord gives it to each of its notes.
  int64_t brokenNextNumerator = 1, brokenNextDenominator = 1;
  // The broken-rhythm marks right after a chord's "]" (and its length):
  // ">" counted up, "<" down.
  int32_t chordBroken = 0;
  int16_t tupletLeft = 0;
  uint8_t tupletRatio = 0x11;
  int16_t graceMode = 0, graceCount = 0;
  int16_t gracePitches[10] = {};
  uint8_t decorations[10] = {};
  // The meter a short bar took from the measure after it, given back once
  // music reaches that measure (so a tune ending with a short bar has no
  // measure past its music).
  bool meterToRestore = false;
  int32_t restoreMeasure = 0;
  int32_t restoreTick = 0;
  TimeSignature restoreSignature{};
  std::vector<AbcVoice> voices;
  int32_t voice = -1;  // index in voices; -1 before the first "V:"
  std::vector<AbcChordName> chordNames;
  // The staves a "clef=" was written for; the others take theirs from
  // their notes' range.
  std::vector<StaffHandle> clefGiven;
  // The last "%%staves" or "%%score" line's value: its braces and brackets
  // group the staves of the voices they hold.
  std::string stavesLine;
  // The tempo the tune starts with, as written: drawn once the staves that
  // stay are known.
  bool startTempoGiven = false;
  AbcTempoText startTempo;
  // Per staff, where its "w:" words stand: the tick the last line of words
  // started from, the tick it was read at and its verse.
  struct WordsPlace {
    StaffHandle staff;
    int32_t first, tick, verse;
  };
  std::vector<WordsPlace> words;
};

struct AbcReader {
  std::vector<std::unique_ptr<AbcPartRecord>> records;
  char currentKey[kAbcFieldSize] = "C";
  char currentMeter[kAbcFieldSize] = "4/4";
  char currentLength[kAbcFieldSize] = "";
  bool utf8Charset = false;
  bool dialect = false;
  int32_t durationOk = 1;
  bool syntaxMessages = false;
  int32_t instrumentCode = 0;
  // The bytes being read, and the place of the next one.
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  DocumentRecord* document = nullptr;
  AbcImportResult* result = nullptr;
};
AbcReader& GetAbcReader();

// Field values.
bool ParseAbcKey(char* value, KeyRecord* key, ClefRecord* clef, bool* sungStaff);
int32_t ParseAbcMeter(const char* value, TimeSignature* signature);
int32_t ParseAbcNoteLength(const char* value);
int32_t ParseAbcTempo(const AbcPartRecord* record, const char* value);
AbcTempoText ReadAbcTempoText(const AbcPartRecord* record, const char* value);
AbcTempoText ReadAbcTempoText(const AbcPartRecord* record, const char* value);

// The reader.
void LibereDataPartie();
bool ReadAbcLine(char* buffer);
bool IsAbcFieldLine(const char* line);
AbcPartRecord* HandleAbcFieldLine(DocumentRecord* document, AbcPartRecord* record, char* line);
bool ConvertAbcTune(DocumentRecord* document, AbcPartRecord* record, bool first);
AbcPartRecord* NewAbcPartRecord();
void StartAbcPart(AbcPartRecord* record, char letter);
void AppendAbcMusicText(AbcPartRecord* record, const char* text);
void AppendAbcMarker(AbcPartRecord* record, const char* keyword, const char* value);
void StoreAbcTextField(const char* value, char* field);
std::string ConvertAbcText(const char* text);
void SendAbcMessage(int32_t kind, const std::string& text);

// Notes, chords and bar lines.
void StartAbcNote(AbcPartRecord* record, int32_t semitone);
void FlushAbcNote(AbcPartRecord* record);
// "[" at text[at]: a chord starts, its length read from after its "]".
void OpenAbcChord(AbcPartRecord* record, const std::string& text, size_t at);
// "]": the chord's last note is added and the time moves on by the chord.
void CloseAbcChord(AbcPartRecord* record);
// "-" after a chord: each of its notes waits for the next of its pitch.
bool TieAbcChord(AbcPartRecord* record);
void HandleAbcBarLine(AbcPartRecord* record, int32_t code);
// "&": the notes after it play from the bar's start, with the bar's first ones.
void StartAbcOverlay(AbcPartRecord* record);
// The bar or the voice ends: the time goes on from the longer of the two.
void EndAbcOverlay(AbcPartRecord* record);
void ApplyAbcBrokenRhythm(AbcPartRecord* record, int32_t count);
void ResetAbcAlterations(AbcPartRecord* record);
void ResetAbcTemplate(AbcPartRecord* record);
void RestoreAbcMeter(AbcPartRecord* record, bool reached);
StaffHandle AbcCurrentStaff(const AbcPartRecord* record);
// Gives the staff an instrument of its own, in use, as the other importers'
// staves have, unless it already has one no other staff plays.
void EnsureAbcStaffInstrument(StaffHandle staff);
ScoreHandle AbcScore(const AbcPartRecord* record);
// Whether bar-line marks and meter changes come from this staff: the tune's
// first voice writes them for every voice.
bool AbcWritesScoreMarks(const AbcPartRecord* record);

// A tempo mark drawn at the tick for a "Q:" value playing `quarterTempo`
// quarters a minute; -1 when none could be made.
int32_t AddAbcTempoMark(ScoreHandle score, StaffHandle staff, int32_t tick, const AbcTempoText& shown,
                        int32_t quarterTempo);
// The chord symbols kept by the music pass, each set into its staff's band.
void PlaceAbcChordNames(AbcPartRecord* record);

// The groups of a "%%staves" value, each the voice names between one "{"
// (a brace) or "[" (a bracket) and its closing mark.
struct AbcStaffGroup {
  bool brace;
  std::vector<std::string> voices;
};
std::vector<AbcStaffGroup> ReadAbcStavesGroups(const std::string& value);

// The music pass.
bool ConvertAbcPart(DocumentRecord* document, AbcPartRecord* record, char letter);
