// Voice lines: a sung staff's note entries (the phonemes of each syllable
// with the pitches it is sung on) become timed fragment events, with the
// consonants placed ahead of the beat, silences between phrases and the
// chords spread over up to four choir voices. The synthesis clock runs at
// 44 samples per synthesis millisecond at 44100 Hz. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "score/staff_record.h"
#include "voice/fragments/voice_fragment.h"
#include "voice/phonetics/syllabic_schwa.h"

constexpr int32_t kSynthesisSamplesPerMs = 44;
constexpr int32_t kMaxChordVoices = 4;

// Real milliseconds to synthesis milliseconds (x * 44100 / 44000) and
// back, to the nearest integer.
int32_t ToSynthesisMs(int32_t realMs);
int32_t ToRealMs(int32_t synthesisMs);

// '!', '+', ',', '.', ':', ';', '?' and '$'.
bool IsPhraseBreakChar(uint16_t c);

struct PitchRecord {
  int16_t count;  // chord notes, 0 (silent) .. 4
  float frequency[kMaxChordVoices];
  uint8_t velocity[kMaxChordVoices][3];  // start, middle, end
  int32_t duration;  // ms
  int32_t start;     // ms
  uint64_t carried[2];
  int16_t carried16;
};

struct SungNoteEntry {
  int32_t note;
  uint16_t language;
  uint16_t phonemes[kNoteEntryPhonemeSize];
  int32_t synthesisStart;  // synthesis ms
  int32_t scoreStart;      // real ms
  int32_t gap;             // real ms before the entry, then synthesis ms once split
  int32_t duration;        // real ms, then synthesis ms once split
  std::vector<PitchRecord> pitches;
  // The fragment split, in ms: consonants before the nucleus, the nucleus,
  // the same kind after it, other kinds after it.
  std::vector<int16_t> fragments;  // indices in the line's set
  int32_t before, nucleus, sameAfter, otherAfter;
  int16_t nucleusPosition;
  uint32_t nucleusKind;
  bool voiced;
  bool rest;
  bool endOfPhrase;
  bool firstSyllable;
  bool endOfPhonetized;
  int16_t unison[2];
};

struct VoiceEvent {
  uint32_t phraseDuration;  // first event of a phrase
  uint32_t silenceBefore;   // rendered with a breath
  int16_t phraseEvents;     // first event of a phrase
  int16_t fragment;
  int16_t transition;  // the "previous/current" fragment, or -1
  int16_t hold;        // kind-5 fragments: half the previous event's duration, at most 1000; else -1
  int32_t entry;       // index of its note entry, -1 for silences
  int16_t pitchCount;
  std::vector<PitchRecord> pitches;
  uint32_t duration;      // synthesis ms, at least 1
  uint32_t noteDuration;  // synthesis ms
  float timeRatio;
  uint8_t firstSyllable;
  uint8_t endOfPhonetized;
  uint8_t fromNote;  // the duration was taken from the note (1) or the fragment (0)
  uint8_t firstOfPassage;
  uint8_t lastOfPassage;
  int16_t unison[2];
};

// 8.1757989... x 2^((pitch x 100 + cents + transposition) / 1200).
float NoteFrequency(int32_t pitch, int32_t cents, int32_t transpositionCents);

// Appends a pitch record of one syllable to the last entry and lengthens it;
// refused (false) when there is no entry or the syllable starts after the
// end of the entry's last record. A record of count 0 is a rest: it sounds
// 100 Hz at velocity 64 and marks the entry as one.
bool AddPitchRecord(std::vector<SungNoteEntry>* entries, const PitchRecord& record);
// Flags the last entry as a phrase end; a rest there drops to 90 Hz.
void MarkEndOfPhrase(std::vector<SungNoteEntry>* entries);

// Synthesis starts from a running clock, and the gaps before entries kept
// only when at least 50 ms (real ms).
void TimeNoteEntries(std::vector<SungNoteEntry>* entries);
// The entry's gap and duration in synthesis ms and its fragments (names in
// the set; unknown ones become "SQ") split around the nucleus: the first
// fragment of the highest priority.
void SplitNoteFragments(const VoiceFragmentSet* set, const char* const* names, int32_t count, SungNoteEntry* entry);
// The consonants before each nucleus sound ahead of the beat: taken from
// the entry's own gap first, then from the previous entry's spare time.
void PlaceConsonantsAhead(std::vector<SungNoteEntry>* entries);
// The lengths of an entry's fragments (nominal ms each; stretch marks the
// nucleus and the same kind after it) on `duration` ms, summing to it. A
// long note stretches the nucleus. On a short one the nucleus keeps at least
// its nominal share of the note, and at least half of it: the consonants
// give up the time first, each down to a floor (a third of itself, at least
// 10 ms). A note too short even for the floors, or a rest (proportional),
// scales every fragment alike.
std::vector<int32_t> FitFragmentLengths(const std::vector<int32_t>& nominal, const std::vector<bool>& stretch,
                                        int32_t duration, bool proportional);
// The events of the entries [first, last] (one phrase).
void BuildPhraseEvents(const VoiceFragmentSet* set, std::vector<SungNoteEntry>* entries, int32_t first, int32_t last,
                       bool lastPhrase, std::vector<VoiceEvent>* events);
// A gap as "Q" events: up to 40 ms one event; longer, two of 20 ms, the
// second carrying the rest as its silence before.
void AddSilenceEvents(const VoiceFragmentSet* set, const SungNoteEntry& entry, int32_t gap,
                      std::vector<VoiceEvent>* events);
// Every phrase of the entries, then the passage marks.
void BuildLineEvents(const VoiceFragmentSet* set, std::vector<SungNoteEntry>* entries, std::vector<VoiceEvent>* events);
// One event array per choir voice (1 .. 4), each record keeping only its
// voice's chord note.
std::vector<std::vector<VoiceEvent>> SpreadChoirVoices(const std::vector<VoiceEvent>& events);

struct SungSyllable;
struct VoiceParameters;
struct CharsetContext;

// The note entries of a staff's sung syllables: the syllables joined into
// phrases, each phrase phonetized, the phonemes of each syllable grouped
// into an entry with its pitch records (melismas and humming included).
void PhonetizeSyllables(CharsetContext* context, const VoiceParameters* params, const SungSyllable* syllables,
                        int32_t count, std::vector<SungNoteEntry>* entries);
// An entry's phonemes as fragments of the set, through the language's
// phoneme table (a '+' names a fragment directly), then split.
void SplitEntryPhonemes(CharsetContext* context, const VoiceFragmentSet* set, SungNoteEntry* entry);

// Everything the synthesis needs to sing one staff.
struct VoiceLine {
  VoiceFragmentSet set;
  StaffHandle staff;
  std::vector<SungNoteEntry> entries;
  std::vector<VoiceEvent> events;               // before the choir spread
  std::vector<std::vector<VoiceEvent>> voices;  // one per choir voice, 1 .. 4
};
// Phrases to choir voices over a loaded set: false when nothing is sung.
bool BuildVoiceLine(CharsetContext* context, const SungSyllable* syllables, int32_t count, const VoiceParameters* params,
                    VoiceLine* line);

// The lines being computed, in the order they were prepared; the sung staff
// rendering synthesizes and frees them.
std::vector<VoiceLine*>& VoiceLines();
void FreeVoiceLines();
// Reads the fragment set with the voice (its own fragments merged), builds
// the staff's line and appends it to the list: its number of choir voices,
// or 0 ("Can't find data voice" when the fragments cannot be read).
int32_t PrepareVoiceLine(StaffHandle staff, const VoiceParameters* params, uint16_t language,
                         const SungSyllable* syllables, int32_t count);
