/*
 * Turns typed chord text into chord records and back, with pitches as the common ground. A
 * symbol's root and octave are settled first, then one left-to-right suffix reader adjusts the
 * third, fifth, seventh and ninth; Roman numerals branch off early and join the same reader. Those
 * kinds are semitone offsets from a fixed base above the root, so tones follow by addition, and a
 * chord is transposed by shifting its tones, rebuilding the record and naming that. The suffix
 * writer relies on the reader's vocabulary, so a change to one must be matched in the other. Note
 * names come from a process-wide cache, refilled when the letters-or-syllables preference differs
 * from the one it was filled under.
 */
#include "text/chords/chord_symbols.h"

#include "score/time/accidentals.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/resources/resource_file.h"
#include "foundation/text/strings.h"
#include "score/time/accidentals.h"
#include "score/time/key_signatures.h"
#include "text/text_style_prefs.h"

const int32_t kStepSemitones[7] = {0, 2, 4, 5, 7, 9, 11};

namespace {

constexpr int16_t kNoteNameListSyllables = 1020;
constexpr int16_t kNoteNameListLetters = 1021;

// Searched in this order when a name is read.
struct FixedName {
  const char* name;
  int8_t step;
};
// The order matters: "DO" has to come before "D" and "FA" before "F", or "Do" would match D and
// leave the "o" to the suffix reader.
constexpr FixedName kFixedNames[] = {{"DO", 0}, {"C", 0}, {"RE", 1}, {"D", 1}, {"MI", 2}, {"E", 2}, {"FA", 3},
                                     {"F", 3},  {"SOL", 4}, {"G", 4}, {"LA", 5}, {"A", 5}, {"SI", 6}, {"B", 6}};

// Gives the step at or just below a pitch class. Where kWhiteKey is true the step names the class
// by itself; elsewhere it needs a sharp, so class 10 is step 5 (A) raised.
constexpr int8_t kSharpSteps[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr bool kWhiteKey[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
// Read as a pair with kDefaultAlterations: class 10 gives step 6 with alteration 3, that is Bb,
// while class 8 gives step 4 with alteration 1, G#.
constexpr int8_t kDefaultSteps[12] = {0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 6, 6};
constexpr uint8_t kDefaultAlterations[12] = {2, 1, 2, 3, 2, 2, 1, 2, 1, 2, 3, 2};

// Used when the resource files hold no list (tests, a damaged install).
const char* const kBuiltInLetters[7] = {"C", "D", "E", "F", "G", "A", "B"};
const char* const kBuiltInSyllables[7] = {"Do", "R\x8E", "Mi", "Fa", "Sol", "La", "Si"};

// The degree index of each interval from the tonic; the black-key intervals,
// written with "b", take the degree above (b3 for 3 semitones).
constexpr int32_t kDegreeOfInterval[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
constexpr bool kFlatDegree[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
const char* const kUpperNumerals[7] = {"I", "II", "III", "IV", "V", "VI", "VII"};
const char* const kLowerNumerals[7] = {"i", "ii", "iii", "iv", "v", "vi", "vii"};

// Three bytes and the terminator per name, which "Sol" fills exactly. gLoadedLetters remembers
// which list is held, so that a preference changed elsewhere is noticed on the next read.
char gNoteNames[7][4];
bool gNoteNamesLoaded = false;
bool gLoadedLetters = false;

// The second step keeps the result in 0..11 for negative values too: -1 gives 11, where plain %
// would give -1 and index before the tables.
int32_t Mod12(int32_t v) { return ((v % 12) + 12) % 12; }

bool LetterNames() { return TextStylePrefs().letterNoteNames != 0; }

// A natural yields an empty sign, so it does not show in a written name.
const char* SignOf(int32_t alteration) {
  switch (alteration) {
    case kAlterationSharp: return "#";
    case kAlterationFlat: return "b";
    case kAlterationDoubleSharp: return "##";
    case kAlterationDoubleFlat: return "bb";
    default: return "";
  }
}

void Append(char* out, const char* word) { AppendStringBounded(out, word, kChordNameSize); }

// Suffix words lose their capitals other than "M" when names are letters.
void AppendWord(char* out, const char* word) {
  char buffer[16];
  CopyStringBounded(buffer, word, sizeof buffer);
  // The capital M must survive, because "m" after a root reads as minor: "CM7" and "Cm7" are
  // different chords.
  if (LetterNames())
    for (char* p = buffer; *p; ++p)
      if (*p >= 'A' && *p <= 'Z' && *p != 'M') *p = static_cast<char>(*p - 'A' + 'a');
  Append(out, buffer);
}

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

int32_t RootSemitone(const ChordRecord* r) {
  return kStepSemitones[r->root] + AlterationSemitones(r->alteration);
}

// A ninth implies a minor seventh unless it was added or a seventh is already there: "C9" gets
// one, "Cadd9" does not, and "CM9" keeps its major seventh.
void SetNinth(ChordRecord* r, int16_t ninth, bool addMode) {
  r->ninth = ninth;
  if (!addMode && r->seventh == kChordKindNone) r->seventh = kSeventhMinor;
}

// The quality and extensions after the root, left to right.
void ReadChordSuffix(const char* s, ChordRecord* r) {
  // Root, alteration and octave must already be in the record, since a slash bass is looked up
  // among the chord's tones. Once "add" is met it holds for the rest of the suffix. Characters
  // with no meaning here are skipped one at a time, so the scan always moves on.
  bool addMode = false;
  size_t i = 0;
  while (s[i]) {
    const char* p = s + i;
    char next = p[1];
    if (StartsWith(p, "ADD")) {
      addMode = true;
      i += 3;
    } else if (StartsWith(p, "DIM7")) {
      // Kinds are lowered by one from where they stand, which lets the word follow a number: in
      // "C7dim" the 7 sets a minor seventh (-1), and this step takes it to the sixth kind (-2),
      // the same as "Cdim7". "DIM7" is tested before "DIM" so that its 7 is not read again as a
      // minor seventh.
      if (r->third == 0 || r->third == 1) --r->third;
      if (r->fifth == 0 || r->fifth == 1) --r->fifth;
      r->seventh = kSeventhSixth;
      if (r->ninth == 0 || r->ninth == 1) --r->ninth;
      i += 4;
    } else if (StartsWith(p, "DIM")) {
      if (r->third == 0 || r->third == 1) --r->third;
      if (r->fifth == 0 || r->fifth == 1) --r->fifth;
      if (r->seventh >= -1 && r->seventh <= 1) --r->seventh;
      if (r->ninth == 0 || r->ninth == 1) --r->ninth;
      i += 3;
    } else if (StartsWith(p, "AUG")) {
      // Only the fifth: an augmented chord keeps its major third.
      if (r->fifth < 1) ++r->fifth;
      i += 3;
    } else if (StartsWith(p, "SUS")) {
      // In "sus4" the 4 is left for the next pass, which puts the fourth in the emptied third.
      r->third = kChordKindNone;
      i += 3;
    } else if (StartsWith(p, "OMIT")) {
      i += 4;
      switch (s[i]) {
        case '2': case '9': r->ninth = kChordKindNone; ++i; break;
        case '3': r->third = kChordKindNone; ++i; break;
        case '5': r->fifth = kChordKindNone; ++i; break;
        case '6': case '7': r->seventh = kChordKindNone; ++i; break;
        default: break;
      }
    } else if (*p == 'M' || (*p == 'm' && next == 'a')) {
      // The minor "m" was consumed before this point, so an M here means a major seventh. The loop
      // below swallows the rest of "maj7"; otherwise its 7 would turn the seventh minor. In "maj9"
      // it stops at the 9, which adds the ninth. The loop tests for the end of text first because
      // strchr also finds the terminator.
      r->seventh = kSeventhMajor;
      ++i;
      while (s[i] && std::strchr("7AJaj", s[i])) ++i;
    } else if ((*p == '+' || *p == '#' || *p == 'B' || *p == 'b' || *p == '-') && next == '1' &&
               (p[2] == '1' || p[2] == '3')) {
      // An altered eleventh or thirteenth has no place in the record: it
      // keeps its typed name and plays its ninth chord.
      SetNinth(r, kNinthNatural, addMode);
      r->literal = 1;
      i += 3;
    } else if (*p == '+' || *p == '#') {
      // A sign before any other digit is passed over alone, and the digit is then read as if
      // unsigned.
      if (next == '9' || next == '2') SetNinth(r, kNinthSharp, addMode), i += 2;
      else if (next == '5') r->fifth = kFifthAugmented, i += 2;
      else ++i;
    } else if (*p == 'B' || *p == 'b' || *p == '-') {
      if (next == '9' || next == '2') SetNinth(r, kNinthFlat, addMode), i += 2;
      else if (next == '5') r->fifth = kFifthDiminished, i += 2;
      else ++i;
    } else if (*p == '1' && next == '3') {
      // As a ninth brings the seventh, a thirteenth brings the ninth (the
      // eleventh left out); after "add" it comes alone.
      r->thirteenth = kThirteenthNatural;
      // An existing ninth is kept: "7-9/13" stays a flat ninth with a thirteenth on top.
      if (!addMode && r->ninth == kChordKindNone) SetNinth(r, kNinthNatural, false);
      i += 2;
    } else if (*p == '1' && next == '1') {
      // An eleventh has no place in the record: it keeps its typed name and
      // plays its ninth chord.
      SetNinth(r, kNinthNatural, addMode);
      r->literal = 1;
      i += 2;
    } else if (*p == '9' || *p == '2') {
      SetNinth(r, kNinthNatural, addMode);
      ++i;
    } else if (*p == '4') {
      r->third = kThirdFourth;
      ++i;
    } else if (*p == '5') {
      // A lone 5 means root and fifth without a third, so "C5" is written back as "CSus".
      if (next == 'M') r->fifth = kFifthDiminished, i += 2;
      else r->third = kChordKindNone, ++i;
    } else if (*p == '6') {
      r->seventh = kSeventhSixth;
      ++i;
    } else if (*p == '7') {
      r->seventh = kSeventhMinor;
      ++i;
    } else if (*p == '/') {
      // A slash not followed by a note name is only a separator: in "6/9" it is skipped and the 9
      // is read next.
      const char* name = p + 1;
      if (ParseNoteNamePrefix(&name) < 0) {
        ++i;
        continue;
      }
      int32_t pitch = ParseNoteName(p + 1, nullptr);
      int16_t tones[kChordTonePlaces];
      // The bass is matched by pitch class, so octaves do not matter. For "Bb/D" the tones start
      // 58, 62, 65; D parses as 62, and 62 % 12 equals the third's class, so the bass index is 1.
      // A note outside the chord, as in "C/Bb", marks the record literal so the typed name is
      // kept. Nothing after the bass is read.
      GetChordTones(r, tones, false);
      bool found = false;
      if (pitch >= 0) {
        // The bass index names the root up to the ninth: a thirteenth in the
        // bass has no index and leaves the chord as typed.
        for (int16_t k = 0; k < 5 && !found; ++k)
          if (tones[k] >= 0 && tones[k] % 12 == pitch % 12) {
            r->bass = k;
            found = true;
          }
      }
      if (!found) r->literal = 1;
      return;
    } else {
      ++i;
    }
  }
}

// "I".."VII", longest first; upper case major.
struct Numeral {
  const char* text;
  int32_t degree;
};
constexpr Numeral kNumerals[] = {{"iii", 3}, {"III", 3}, {"vii", 7}, {"VII", 7}, {"ii", 2}, {"II", 2}, {"iv", 4},
                                 {"IV", 4},  {"vi", 6},  {"VI", 6},  {"I", 1},   {"v", 5},  {"i", 1},  {"V", 5}};

int32_t KeyTonicClass(const KeyRecord* key) {
  if (!key) return 0;
  // Mode 0 moves from the major tonic to that of the relative minor, nine semitones up: a
  // signature whose major tonic is C (0) gives A (9). Without a key, degrees count from C.
  return Mod12(GetKeyMajorTonicClass(key) + (key->mode == 0 ? 9 : 0));
}

int32_t ParseRomanChord(const char* text, const KeyRecord* key, uint32_t flags, ChordRecord* r) {
  int32_t accidental = 0;
  if (*text == '#') accidental = 1, ++text;
  else if (*text == 'b') accidental = -1, ++text;
  int32_t degree = 1;
  for (const Numeral& n : kNumerals) {
    if (StartsWith(text, n.text)) {
      degree = n.degree;
      r->third = std::islower(static_cast<unsigned char>(n.text[0])) ? kThirdMinor : kThirdMajor;
      text += std::strlen(n.text);
      break;
    }
  }
  // An explicit quality overrides the one shown by the numeral's case. A bare capital is ambiguous
  // when none of the tested flags is set, because FormatChordName then writes minor chords in
  // capitals without a suffix.
  if (StartsWith(text, "min")) r->third = kThirdMinor, text += 3;
  else if (StartsWith(text, "maj") || StartsWith(text, "Maj") || StartsWith(text, "MAJ")) r->third = kThirdMajor, text += 3;
  else if (*text == 'M') r->third = kThirdMajor, ++text;
  else if (*text == 'm') r->third = kThirdMinor, ++text;
  else if (*text == 0 && !(flags & (kChordRomanLowerMinor | kChordRomanSuffix | kChordRomanSuffix2)) &&
           (degree == 2 || degree == 3 || degree == 6))
    r->third = kThirdMinor;  // a bare numeral takes the quality of its scale chord
  // The root is spelled with sharps whatever the key: "bVII" in C gives -1 + 0 + 11 = 10, stored
  // as A sharp. It must be set before the suffix is read, for the slash bass.
  int32_t semitone = Mod12(accidental + KeyTonicClass(key) + kStepSemitones[degree - 1]);
  r->root = kSharpSteps[semitone];
  r->alteration = kWhiteKey[semitone] ? kAlterationNatural : kAlterationSharp;
  ReadChordSuffix(text, r);
  return 1;
}

}  // namespace

int32_t AlterationSemitones(int32_t alteration) {
  switch (alteration) {
    case kAlterationSharp: return 1;
    case kAlterationFlat: return -1;
    case kAlterationDoubleSharp: return 2;
    case kAlterationDoubleFlat: return -2;
    default: return 0;
  }
}

// ---- Note names ----------------------------------------------------------------

int32_t ParseNoteNamePrefix(const char** cursor) {
  if (!cursor || !*cursor) return -1;
  for (const FixedName& f : kFixedNames) {
    // The length test keeps the cursor inside the text when it moves past the name. On no match
    // the cursor stays where it was.
    size_t n = std::strlen(f.name);
    if (CompareStringNoCaseNoAccentN(*cursor, f.name, n) == 0 && std::strlen(*cursor) >= n) {
      *cursor += n;
      return f.step;
    }
  }
  return -1;
}

void NoteNameInLanguage(char* out, int32_t step, bool letters) {
  out[0] = 0;
  if (step < 0 || step > 6) return;
  char item[256];
  // List entries count from 1 and steps from 0, hence the + 1. An empty entry falls back to the
  // built-in name.
  GetIndStringFromResource(item, letters ? kNoteNameListLetters : kNoteNameListSyllables, static_cast<int16_t>(step + 1));
  CopyStringBounded(out, item[0] ? item : (letters ? kBuiltInLetters : kBuiltInSyllables)[step], 4);
}

void LoadNoteNames() {
  bool letters = LetterNames();
  for (int16_t i = 0; i < 7; ++i) NoteNameInLanguage(gNoteNames[i], i, letters);
  gNoteNamesLoaded = true;
  gLoadedLetters = letters;
}

void SetLetterNoteNames(bool letters) {
  int16_t value = letters ? 1 : 0;
  // An unchanged preference still goes on to load the names if they have not been loaded yet.
  if (TextStylePrefs().letterNoteNames == value && gNoteNamesLoaded) return;
  TextStylePrefs().letterNoteNames = value;
  LoadNoteNames();
}

void NoteNameAt(char* out, int32_t step) {
  out[0] = 0;
  if (step < 0 || step > 6) return;
  if (!gNoteNamesLoaded || gLoadedLetters != LetterNames()) LoadNoteNames();
  CopyStringBounded(out, gNoteNames[step], 4);
}

void GetNoteName(char* out, int32_t step) { NoteNameAt(out, step); }

void FormatNoteName(int32_t pitch, int32_t alteration, int32_t hiddenOctave, char* out) {
  if (pitch == 127) {
    std::strcpy(out, "Max");
    return;
  }
  // Pitches below 12 are written as bare numbers, which ParseNoteName reads back, as it does
  // "Max".
  if (pitch < 12) {
    std::snprintf(out, 16, "%d", static_cast<int>(pitch));
    return;
  }
  int32_t step, alter, octavePitch;
  // The requested alteration is used only if undoing it lands on a white key: 61 as a flat moves
  // to 62, giving "Db4", while 62 as a sharp moves to 61 and falls back to the default D. The
  // octave is taken from the moved pitch, since it belongs to the letter: 60 as a sharp is B from
  // 59, so "B#3" and not "B#4".
  int32_t moved = pitch - AlterationSemitones(alteration);
  if (alteration != kAlterationNatural && moved >= 0 && kWhiteKey[moved % 12]) {
    step = kSharpSteps[moved % 12];
    alter = alteration;
    octavePitch = moved;
  } else {
    step = kDefaultSteps[pitch % 12];
    alter = kDefaultAlterations[pitch % 12];
    octavePitch = pitch;
  }
  char name[4];
  NoteNameAt(name, step);
  int32_t octave = octavePitch / 12 - 1;
  // A hiddenOctave below -2 leaves the octave off every name; any other value hides just that one
  // octave.
  if (hiddenOctave < -2 || hiddenOctave == octave) std::snprintf(out, 16, "%s%s", name, SignOf(alter));
  else std::snprintf(out, 16, "%s%s%d", name, SignOf(alter), static_cast<int>(octave));
}

int32_t ParseNoteName(const char* text, uint8_t* outAlteration) {
  if (!text) return -1;
  if (CompareStringNoCaseNoAccent(text, "Max") == 0) {
    if (outAlteration) *outAlteration = kAlterationNatural;
    return 127;
  }
  char copy[64];
  CopyStringBounded(copy, text, sizeof copy);
  UpperCaseStringFoldAccents(copy);
  const char* p = copy;
  int32_t step = ParseNoteNamePrefix(&p);
  if (step < 0) {
    // Text without a note name may still be a plain note number from 0 to 127. outAlteration is
    // left untouched in that case, as it is on failure.
    if (!copy[0] || std::strspn(copy, "0123456789-") != std::strlen(copy)) return -1;
    short number = 0;
    if (std::sscanf(copy, "%hd", &number) != 1) return -1;
    return number >= 0 && number <= 127 ? number : -1;
  }
  while (*p == ' ' || *p == '\t') ++p;
  int32_t accidentals = 0;
  // Signs may stand before or after the octave, so this runs twice: "C#4" and "C4#" both give 61.
  // Flats are tested as 'B' because the copy is in capitals.
  auto readSigns = [&] {
    for (;; ++p) {
      if (*p == '#') ++accidentals;
      else if (*p == 'B') --accidentals;
      else break;
    }
  };
  readSigns();
  // A name without an octave is taken in octave 4. A minus counts as the octave's sign only when a
  // digit follows.
  int32_t octave = 4;
  bool negative = *p == '-' && std::isdigit(static_cast<unsigned char>(p[1]));
  if (negative) ++p;
  if (std::isdigit(static_cast<unsigned char>(*p))) {
    octave = 0;
    // Digits past the third are consumed but not counted, which keeps the pitch arithmetic far
    // from overflow.
    for (int digits = 0; std::isdigit(static_cast<unsigned char>(*p)); ++p)
      if (++digits <= 3) octave = octave * 10 + (*p - '0');
    if (negative) octave = -octave;
  }
  readSigns();
  accidentals = std::clamp(accidentals, -64, 64);
  // The final 12 makes octave -1 start at 0, so C4 is 48 + 12 = 60.
  int32_t pitch = octave * 12 + kStepSemitones[step] + accidentals + 12;
  if (pitch < 0 || pitch > 127) return -1;
  if (outAlteration) {
    switch (accidentals) {
      case -2: *outAlteration = kAlterationDoubleFlat; break;
      case -1: *outAlteration = kAlterationFlat; break;
      case 1: *outAlteration = kAlterationSharp; break;
      case 2: *outAlteration = kAlterationDoubleSharp; break;
      // More than two signs still move the pitch, but no alteration code stands for them, so
      // natural is reported.
      default: *outAlteration = kAlterationNatural; break;
    }
  }
  return pitch;
}

void SpellPitchClassInKey(int32_t pitchClass, const KeyRecord* key, int8_t* step, uint8_t* alteration) {
  KeyRecord cMajor{};
  if (!key) {
    MakeKeySignature(0, 1, &cMajor);
    key = &cMajor;
  }
  int32_t letter = 0, code = 0;
  SpellPitchInKey(Mod12(pitchClass), key->alterations, &letter, &code);
  *step = static_cast<int8_t>(letter);
  // A letter the key leaves plain is spelled natural.
  *alteration = static_cast<uint8_t>(code == kAlterationNone ? kAlterationNatural : code);
}

// ---- Chord symbols -----------------------------------------------------------------

int32_t ParseChordSymbol(const char* text, const KeyRecord* key, uint32_t flags, ChordRecord* record) {
  // Bass, thirteenth and literal are not reset here, and the suffix reader only sets them when the
  // text asks, so pass in a record that is already cleared. Root stays -1 when the text cannot be
  // read.
  record->third = kThirdMajor;
  record->seventh = kChordKindNone;
  record->fifth = kFifthPerfect;
  record->ninth = kChordKindNone;
  record->octave = 4;
  record->root = -1;
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  // The typed text is kept even if parsing fails later, and it is what a literal chord is written
  // back from.
  CopyStringBounded(record->text, text, sizeof record->text);
  const char* numeral = text + ((*text == '#' || *text == 'b') ? 1 : 0);
  if (*numeral == 'I' || *numeral == 'V' || *numeral == 'i' || *numeral == 'v')
    return ParseRomanChord(text, key, flags, record);

  // The capitalised copy serves to match names and suffix words, while the typed text still tells
  // "b" from "B" and "m" from "M". Both are indexed by the same pos, so capitalising must not
  // change the length. The suffix is read from the copy and thus ends with it, at 19 characters.
  char copy[20];
  CopyStringBounded(copy, text, sizeof copy);
  UpperCaseStringFoldAccents(copy);
  const char* p = copy;
  int32_t step = ParseNoteNamePrefix(&p);
  if (step < 0) return 0;
  // Moving pos back to 1 returns the "A" to the suffix, so "Fadd9" goes on with "ADD9". Step 3
  // already stands for both Fa and F.
  size_t pos = static_cast<size_t>(p - copy);
  // "Faug" and "Fadd9" are F chords, not the syllable "Fa"; "Domit5" is on D.
  if (pos == 2 && step == 3 && (StartsWith(copy + 2, "DD") || StartsWith(copy + 2, "UG"))) pos = 1;
  // With letter names, a D chord lacking its fifth is written "Domit5", so this form has to read
  // back. The step changes too, since "Do" had matched C.
  if (pos == 2 && step == 0 && copy[0] == 'D' && StartsWith(copy + 2, "MIT")) pos = 1, step = 1;
  record->root = static_cast<int8_t>(step);
  record->alteration = kAlterationNatural;
  if (text[pos] == '#') record->alteration = kAlterationSharp, ++pos;
  else if (text[pos] == 'b') record->alteration = kAlterationFlat, ++pos;
  // "m" is minor, except where it opens "maj" or "ma7"; "madd9" stays minor.
  if (text[pos] == 'm' && !(text[pos + 1] == 'a' && text[pos + 2] != 'd')) {
    record->third = kThirdMinor;
    ++pos;
  }
  if (pos < std::strlen(copy)) ReadChordSuffix(copy + pos, record);
  return 1;
}

void FormatChordSuffix(const ChordRecord* r, bool withMinorMark, char* out) {
  out[0] = 0;
  const bool thirteenth = r->thirteenth != kThirteenthNone;
  if (r->third == kChordKindNone) {
    AppendWord(out, "Sus");
  } else if (r->third == kThirdMinor) {
    // These words imply both the minor third and the lowered fifth, so "m" and "-5" are left out.
    // A minor seventh over the same triad has no such word and comes out as "m7-5".
    if (r->fifth == kFifthDiminished && !thirteenth) {
      const char* word = nullptr;
      if (r->seventh == kChordKindNone && r->ninth == kChordKindNone) word = "Dim";
      else if (r->seventh == kSeventhSixth && r->ninth == kChordKindNone) word = "7Dim";
      else if (r->seventh == kSeventhSixth && r->ninth == kNinthFlat) word = "9Dim";
      if (word) {
        AppendWord(out, word);
        return;
      }
    }
    if (withMinorMark) Append(out, "m");
  }
  static const char* const kWords[5][5] = {
      {"?", "6-9", "6/9", "6+9", "6"},
      {"?", "7-9", "9", "7+9", "7"},
      {"?", "M7-9", "M7/9", "M7+9", "M7"},
      {"?", "?", "?", "?", "?"},
      {"?", "Add-9", "Add9", "Add+9", ""},
  };
  // Kinds start at -2, so adding 2 gives the index, with an absent kind in the last row or column.
  // A minor seventh (-1) with a sharp ninth (1) is row 1, column 3: "7+9". Combinations without a
  // name give "?".
  int32_t row = r->seventh + 2, column = r->ninth + 2;
  const char* word = row >= 0 && row < 5 && column >= 0 && column < 5 ? kWords[row][column] : "?";
  if (thirteenth && r->ninth == kNinthNatural && r->seventh == kSeventhMinor) {
    AppendWord(out, "13");
  } else if (thirteenth && r->ninth == kNinthNatural && r->seventh == kSeventhMajor) {
    AppendWord(out, "M13");
  } else {
    AppendWord(out, word);
    // Each form reads back as the same chord: after "add" a thirteenth
    // brings no ninth; after a ninth's word it keeps that ninth.
    if (thirteenth) AppendWord(out, r->ninth == kChordKindNone ? "Add13" : "/13");
  }
  if (r->fifth == kChordKindNone) AppendWord(out, "Omit5");
  else if (r->fifth == kFifthAugmented) AppendWord(out, "+5");
  else if (r->fifth == kFifthDiminished) AppendWord(out, "-5");
  if (r->third == kThirdFourth) AppendWord(out, "Sus4");
}

void FormatChordName(const ChordRecord* record, uint32_t flags, const KeyRecord* key, char* out) {
  out[0] = 0;
  if (record->literal) {
    CopyStringBounded(out, record->text, sizeof record->text);
    return;
  }
  if (record->root < 0 || record->root > 6) return;
  char suffix[kChordNameSize];
  // Without a key there is no tonic to count from, so the Roman form falls back to the note name.
  if (!(flags & kChordRomanForm) || !key) {
    NoteNameAt(out, record->root);
    Append(out, SignOf(record->alteration));
    FormatChordSuffix(record, true, suffix);
    Append(out, suffix);
    return;
  }
  // In C, a Bb chord has interval 10, which is flagged flat with degree index 6: "bVII".
  const int32_t interval = Mod12(RootSemitone(record) - KeyTonicClass(key));
  if (kFlatDegree[interval]) Append(out, "b");
  const bool lower = (flags & kChordRomanLowerMinor) && record->third == kThirdMinor;
  Append(out, lower ? kLowerNumerals[kDegreeOfInterval[interval]] : kUpperNumerals[kDegreeOfInterval[interval]]);
  if (flags & kChordRomanOctave) {
    char octave[8];
    std::snprintf(octave, sizeof octave, "%d", static_cast<int>(record->octave));
    Append(out, octave);
  }
  if (flags & (kChordRomanSuffix | kChordRomanSuffix2)) {
    // When lower-case numerals already show minor, the "m" is dropped: D minor seventh in C is
    // "ii7" with that flag and "IIm7" without it.
    FormatChordSuffix(record, !(flags & kChordRomanLowerMinor), suffix);
    Append(out, suffix);
  }
  if ((flags & (kChordRomanBass | kChordRomanBass2)) && record->bass != 0) {
    char bass[12];
    std::snprintf(bass, sizeof bass, "/%d", static_cast<int>(record->bass));
    Append(out, bass);
  }
}

void GetChordTones(const ChordRecord* record, int16_t tones[kChordTonePlaces], bool withBass) {
  for (int i = 0; i < kChordTonePlaces; ++i) tones[i] = -1;
  if (record->root < 0 || record->root > 6) return;
  // Octave 4 puts C at 48 here, twelve below the C4 of note names; ChordRecordFromTones uses the
  // same count. Cm7 gives 48, 48 + 4 - 1 = 51, 55 and 48 + 11 - 1 = 58.
  int32_t root = record->octave * 12 + RootSemitone(record);
  auto tone = [&](int32_t kind, int32_t base) { return kind == kChordKindNone ? -1 : root + base + kind; };
  int32_t t[kChordTonePlaces] = {root,
                                 tone(record->third, 4),
                                 tone(record->fifth, 7),
                                 tone(record->seventh, 11),
                                 tone(record->ninth, 14),
                                 record->thirteenth == kThirteenthNatural ? root + 21 : -1};
  // Every tone below the bass goes up an octave, leaving the bass lowest: C with bass 1 turns 48,
  // 52, 55 into 60, 52, 55. Places keep their order, and absent tones stay -1.
  if (withBass && record->bass >= 1 && record->bass <= 3) {
    for (int32_t i = 0; i < record->bass; ++i)
      if (t[i] >= 0) t[i] += 12;
  } else if (withBass && record->bass >= 4) {
    for (int32_t i = record->bass - 4; i >= 0 && i < kChordTonePlaces; ++i)
      if (t[i] >= 0) t[i] -= 12;
  }
  for (int i = 0; i < kChordTonePlaces; ++i) tones[i] = static_cast<int16_t>(t[i] >= 0 && t[i] <= 127 ? t[i] : -1);
}

void GetSortedChordTones(const ChordRecord* record, int16_t out[kChordTonePlaces + 1]) {
  int16_t tones[kChordTonePlaces];
  GetChordTones(record, tones, true);
  int32_t n = 0;
  for (int16_t t : tones)
    if (t >= 0) out[n++] = t;
  std::sort(out, out + n);
  // The array has one place more than there are tones, so the list is ended by -1 even when all
  // are present.
  for (int32_t i = n; i <= kChordTonePlaces; ++i) out[i] = -1;
}

void ChordRecordFromTones(uint32_t neck, const KeyRecord* key, const int16_t tones[kChordTonePlaces],
                          ChordRecord* out) {
  ClearChordRecord(out);
  out->neck = neck;
  // Without a root nothing can be measured, so the cleared record is returned with only its neck
  // set.
  if (tones[0] < 0) return;
  int32_t root = tones[0];
  int8_t step;
  uint8_t alteration;
  SpellPitchClassInKey(root % 12, key, &step, &alteration);
  out->root = step;
  out->alteration = alteration;
  // The letter's offset is removed before dividing, so the octave belongs to the letter: 59
  // spelled as Cb gives (59 - 0 + 1) / 12 = 5, which GetChordTones turns back into 59. A plain 59
  // / 12 would end an octave too low.
  out->octave = static_cast<int16_t>((root - kStepSemitones[step] - AlterationSemitones(alteration)) / 12);
  // Each kind brought into its own range by octaves; one that cannot be is none.
  auto kind = [&](int32_t tone, int32_t base, int32_t low, int32_t high) -> int16_t {
    if (tone < 0) return kChordKindNone;
    int32_t v = tone - root - base;
    // Raises to -2 or above first, then lowers. Over root 48, a ninth played close at 50 gives -12
    // and is raised to 0, natural; a third at 63 gives 11 and is lowered to -1, minor. A tone two
    // semitones above the root in the fifth's place fits no octave and becomes none.
    if (v < -2) v += 12 * ((-2 - v + 11) / 12);
    while (v > high) v -= 12;
    return static_cast<int16_t>(v >= low && v <= high ? v : kChordKindNone);
  };
  out->third = kind(tones[1], 4, -1, 1);
  out->fifth = kind(tones[2], 7, -1, 1);
  out->seventh = kind(tones[3], 11, -2, 0);
  out->ninth = kind(tones[4], 14, -1, 1);
  if (tones[5] >= 0 && Mod12(tones[5] - root) == 9) out->thirteenth = kThirteenthNatural;
}

void FormatTransposedChord(const ChordRecord* record, char* out, uint32_t flags, const KeyRecord* key,
                           int32_t semitones) {
  int16_t tones[kChordTonePlaces];
  // Tones are taken without the bass, and only tones and neck pass to the new record, so an
  // inversion or typed text is not carried over.
  GetChordTones(record, tones, false);
  // Clamping keeps a low tone from going negative, which would make it count as absent.
  for (int16_t& t : tones)
    if (t >= 0) t = static_cast<int16_t>(std::clamp(t + semitones, 0, 127));
  ChordRecord moved;
  ChordRecordFromTones(record->neck, key, tones, &moved);
  FormatChordName(&moved, flags, key, out);
}

void FormatChordFromTones(const int16_t tones[kChordTonePlaces], char* out, uint32_t flags, const KeyRecord* key) {
  ChordRecord record;
  ChordRecordFromTones(0, key, tones, &record);
  FormatChordName(&record, flags, key, out);
}
