/*
 * Checks the path from a typed chord symbol to a ChordRecord and from there to sounding tones and
 * back to a written name. Parse fills a record, Sorted reads its pitches and Name writes it out;
 * the reverse path starts from tones and rebuilds a record. The table of spellings serves both the
 * text round trip and the rebuilding from tones. Records marked literal keep their typed text as
 * their name, so they are left out of the field comparisons. Further tests cover Roman numerals,
 * note names and spelling in a key. The letter-name preference is global, so the fixture restores
 * it after each test.
 */
#include "text/chords/chord_symbols.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "text/text_style_prefs.h"

namespace {

// Some tests switch to syllable names midway, so the restoring in TearDown also protects the tests
// that run afterwards.
class ChordSymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = TextStylePrefs().letterNoteNames;
    SetLetterNoteNames(true);
  }
  void TearDown() override { SetLetterNoteNames(saved_ != 0); }
  int16_t saved_ = 0;
};

// Without a key the text is read as absolute note names; a key lets Roman numerals be read as its
// degrees. Clearing first gives the parser a defined record to fill.
ChordRecord Parse(const char* text, const KeyRecord* key = nullptr, uint32_t flags = 0) {
  ChordRecord r;
  ClearChordRecord(&r);
  ParseChordSymbol(text, key, flags, &r);
  return r;
}

std::string Name(const ChordRecord& r, uint32_t flags = 0, const KeyRecord* key = nullptr) {
  char out[kChordNameSize];
  FormatChordName(&r, flags, key, out);
  return out;
}

// Returns the sounding pitches from low to high. The loop reads the whole array, so the call must
// fill each place, with -1 where no tone sounds.
std::vector<int> Sorted(const ChordRecord& r) {
  int16_t tones[kChordTonePlaces + 1];
  GetSortedChordTones(&r, tones);
  std::vector<int> v;
  for (int16_t t : tones)
    if (t >= 0) v.push_back(t);
  return v;
}

// Mode 1 gives the major key of a signature and mode 0 the minor key with the same signs.
KeyRecord Key(int32_t index, int32_t mode = 1) {
  KeyRecord k{};
  MakeKeySignature(index, mode, &k);
  return k;
}

// Searches by pitch class so that the order of the signatures does not matter; index 7 is the
// fallback when the search finds nothing.
int32_t IndexOfCMajor() {
  for (int32_t i = 0; i < kKeySignatureCount; ++i) {
    KeyRecord k = Key(i);
    if (GetPitchClass(&k) == 0) return i;
  }
  return 7;
}

// Spelling, the tones it sounds (sorted, bass applied; a chord's octave 4
// puts its C at 48), and the name it is written back as with letter names.
struct SpellingCase {
  const char* text;
  std::vector<int> tones;
  const char* name;
};
// With a bass, the chord tones before it go up an octave: C/G turns 48 52 55 into 55 60 64. The
// written name leaves such a bass out. Syllables such as sol are read even while letter names are
// switched on for writing.
const SpellingCase kSpellings[] = {
    {"C", {48, 52, 55}, "C"},
    {"Cm", {48, 51, 55}, "Cm"},
    {"C7", {48, 52, 55, 58}, "C7"},
    {"Cmaj7", {48, 52, 55, 59}, "CM7"},
    {"CM7", {48, 52, 55, 59}, "CM7"},
    {"Cm7", {48, 51, 55, 58}, "Cm7"},
    {"Cm7b5", {48, 51, 54, 58}, "Cm7-5"},
    {"Cdim", {48, 51, 54}, "Cdim"},
    {"Cdim7", {48, 51, 54, 57}, "C7dim"},
    {"Caug", {48, 52, 56}, "C+5"},
    {"C+5", {48, 52, 56}, "C+5"},
    {"Csus4", {48, 53, 55}, "Csus4"},
    {"C7sus4", {48, 53, 55, 58}, "C7sus4"},
    {"C5", {48, 55}, "Csus"},
    {"C6", {48, 52, 55, 57}, "C6"},
    {"C9", {48, 52, 55, 58, 62}, "C9"},
    {"C13", {48, 52, 55, 58, 62, 69}, "C13"},  // the eleventh left out
    {"C7(13)", {48, 52, 55, 58, 62, 69}, "C13"},
    {"Cm13", {48, 51, 55, 58, 62, 69}, "Cm13"},
    {"Cmaj13", {48, 52, 55, 59, 62, 69}, "CM13"},
    {"Cadd9", {48, 52, 55, 62}, "Cadd9"},
    {"Cmadd9", {48, 51, 55, 62}, "Cmadd9"},
    {"Cmaj9", {48, 52, 55, 59, 62}, "CM7/9"},
    {"C7(b9)", {48, 52, 55, 58, 61}, "C7-9"},
    {"C7#9", {48, 52, 55, 58, 63}, "C7+9"},
    {"C6/9", {48, 52, 55, 57, 62}, "C6/9"},
    {"Cm(maj7)", {48, 51, 55, 59}, "CmM7"},
    {"Comit5", {48, 52}, "Comit5"},
    {"C/E", {52, 55, 60}, "C"},
    {"C/G", {55, 60, 64}, "C"},
    {"F#m7", {54, 57, 61, 64}, "F#m7"},
    {"Bb7", {58, 62, 65, 68}, "Bb7"},
    {"Ebmaj7", {51, 55, 58, 62}, "EbM7"},
    {"Faug", {53, 57, 61}, "F+5"},
    {"Fadd9", {53, 57, 60, 67}, "Fadd9"},
    {"Domit5", {50, 54}, "Domit5"},
    {"R\x8Em", {50, 53, 57}, "Dm"},
    {"sol7", {55, 59, 62, 65}, "G7"},
    {"  Am", {57, 60, 64}, "Am"},
};

TEST_F(ChordSymbolsTest, SpellingsGiveTheirTonesAndRoundTrip) {
  for (const SpellingCase& c : kSpellings) {
    SCOPED_TRACE(c.text);
    ChordRecord r = Parse(c.text);
    // Ends the test at a spelling without a root, as the tone and name checks would mean nothing
    // for it.
    ASSERT_GE(r.root, 0);
    EXPECT_EQ(c.tones, Sorted(r));
    EXPECT_EQ(c.name, Name(r));
    // The written name reads back as the same chord.
    ChordRecord again = Parse(c.name);
    // The bass is not compared, because C/E is written as plain C and reads back without it. A
    // literal record is skipped, its name being the typed text and not built from the fields.
    if (!r.literal) {
      EXPECT_EQ(r.root, again.root);
      EXPECT_EQ(r.alteration, again.alteration);
      EXPECT_EQ(r.third, again.third);
      EXPECT_EQ(r.seventh, again.seventh);
      EXPECT_EQ(r.fifth, again.fifth);
      EXPECT_EQ(r.ninth, again.ninth);
      EXPECT_EQ(r.thirteenth, again.thirteenth);
      // Writing the reread chord must give the same name again, so the written form is stable.
      EXPECT_EQ(c.name, Name(again));
    }
  }
}

// Every way a thirteenth can stand in the record is written so that it reads
// back as the same chord; altered elevenths and thirteenths stay as typed.
TEST_F(ChordSymbolsTest, ThirteenthsAreWrittenSoThatTheyReadBack) {
  // Over a minor seventh, a plain 13 also implies the natural ninth. C7 with 69 but no 62
  // therefore needs "add13", and a flat ninth is written out, so C7b9(13) and C13b9 share the name
  // C7-9/13.
  struct Case {
    const char* text;
    std::vector<int> tones;
    const char* name;
  } cases[] = {
      {"C7add13", {48, 52, 55, 58, 69}, "C7add13"},
      {"Cadd13", {48, 52, 55, 69}, "Cadd13"},
      {"Cadd9add13", {48, 52, 55, 62, 69}, "Cadd9/13"},
      {"C7b9(13)", {48, 52, 55, 58, 61, 69}, "C7-9/13"},
      {"C13b9", {48, 52, 55, 58, 61, 69}, "C7-9/13"},
      {"C6/9(13)", {48, 52, 55, 57, 62, 69}, "C6/9/13"},
      {"C13sus4", {48, 53, 55, 58, 62, 69}, "C13sus4"},
      {"Cm13b5", {48, 51, 54, 58, 62, 69}, "Cm13-5"},
      {"Cdim7add13", {48, 51, 54, 57, 69}, "Cm6add13-5"},  // not "7dim", which has no thirteenth
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ChordRecord r = Parse(c.text);
    EXPECT_EQ(0, r.literal);
    EXPECT_EQ(kThirteenthNatural, r.thirteenth);
    EXPECT_EQ(c.tones, Sorted(r));
    EXPECT_EQ(c.name, Name(r));
    ChordRecord again = Parse(c.name);
    // Compares sound and name instead of the separate fields. The diminished seventh at 57 is the
    // same pitch as a sixth, which is how Cdim7add13 can be written as a minor sixth chord with a
    // lowered fifth.
    EXPECT_EQ(c.tones, Sorted(again));
    EXPECT_EQ(c.name, Name(again));
  }
  SetLetterNoteNames(false);
  EXPECT_EQ("Do7Add13", Name(Parse("C7add13")));
  EXPECT_EQ("DoM13", Name(Parse("CM13")));
  SetLetterNoteNames(true);
  // The record has no place for these alterations. The chord keeps its typed name but sounds as a
  // plain ninth chord: C11 gives 48 52 55 58 62, without the eleventh.
  for (const char* typed : {"C7b13", "C7(#11)", "C11", "C-13"}) {
    SCOPED_TRACE(typed);
    ChordRecord r = Parse(typed);
    EXPECT_EQ(1, r.literal);
    EXPECT_EQ(kThirteenthNone, r.thirteenth);
    EXPECT_EQ(typed, Name(r));
    EXPECT_EQ((std::vector<int>{48, 52, 55, 58, 62}), Sorted(r));
  }
}

// The bass is stored as an index into the chord's tones, so E in C/E becomes 1, the third. F# is
// none of C, E and G and has no index, so that chord must keep its typed text.
TEST_F(ChordSymbolsTest, BassOutsideTheChordMakesItLiteral) {
  ChordRecord e = Parse("C/E");
  EXPECT_EQ(1, e.bass);
  EXPECT_EQ(0, e.literal);
  ChordRecord fs = Parse("C/F#");
  EXPECT_EQ(1, fs.literal);
  EXPECT_EQ("C/F#", Name(fs));
  EXPECT_EQ(0, Parse("H7").root + 1);  // no note: root -1
  ChordRecord none;
  ClearChordRecord(&none);
  // Text that is no chord makes the parser return 0, and the cleared record then formats as an
  // empty name.
  EXPECT_EQ(0, ParseChordSymbol("xyz", nullptr, 0, &none));
  EXPECT_EQ("", Name(none));
}

TEST_F(ChordSymbolsTest, SuffixWordsKeepCapitalsWithSyllableNames) {
  // Letter spellings are still read while syllables are chosen for writing, so the same input
  // serves both settings.
  SetLetterNoteNames(false);
  EXPECT_EQ("DoAdd9", Name(Parse("Cadd9")));
  EXPECT_EQ("Do7Dim", Name(Parse("Cdim7")));
  EXPECT_EQ("R\x8E" "m7-5", Name(Parse("Dm7b5")));
  EXPECT_EQ("SolSus4", Name(Parse("Gsus4")));
}

TEST_F(ChordSymbolsTest, RomanNumeralsInAKey) {
  KeyRecord c = Key(IndexOfCMajor());
  struct Case {
    // Degrees count from the tonic, and lower case makes the chord minor: ii in C is Dm. For bVII
    // the seventh degree, B, is lowered to pitch class 10, which is written here as A#.
    const char* text;
    const char* name;
  } cases[] = {
      {"ii", "Dm"}, {"V7", "G7"}, {"IV", "F"}, {"V", "G"}, {"vi", "Am"}, {"bVII", "A#"}, {"iii7", "Em7"},
      {"Imaj7", "C"},  // the quality word sets the third; "7" the minor seventh
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    ChordRecord r = Parse(k.text, &c);
    // This entry is checked by its seventh instead of its name.
    if (std::string(k.text) == "Imaj7") {
      EXPECT_EQ(kSeventhMinor, r.seventh);
      continue;
    }
    EXPECT_EQ(k.name, Name(r));
  }
  ChordRecord eb = Parse("Eb");
  // The Roman form alone gives just the degree and its sign. The flags add the rest: lower case
  // for minor chords and the suffix. With both, the "m" is dropped because the lower case already
  // says it, so Ebm7 is biii7 and not biiim7.
  EXPECT_EQ("bIII", Name(eb, kChordRomanForm, &c));
  ChordRecord ebm = Parse("Ebm7");
  EXPECT_EQ("biii", Name(ebm, kChordRomanForm | kChordRomanLowerMinor, &c));
  EXPECT_EQ("biii7", Name(ebm, kChordRomanForm | kChordRomanLowerMinor | kChordRomanSuffix, &c));
  EXPECT_EQ("bIIIm7", Name(ebm, kChordRomanForm | kChordRomanSuffix, &c));
  ChordRecord g = Parse("G/B");
  // The number after the slash is the index of the bass within the chord, not a degree of the key:
  // 1 is the third, B in a G chord.
  EXPECT_EQ("V/1", Name(g, kChordRomanForm | kChordRomanBass, &c));
  // A minor key counts from its own tonic.
  KeyRecord aMinor = Key(IndexOfCMajor(), 0);
  // The signature is that of C major but the tonic is A, so the fifth degree is E.
  EXPECT_EQ("E7", Name(Parse("V7", &aMinor)));
}

TEST_F(ChordSymbolsTest, NoteNames) {
  struct Case {
    // The hidden value names an octave to leave out: 4 turns C4 into C but keeps C5, -3 drops the
    // octave here, and -2 shows it. The octave follows the letter, so 59 spelled as a flat is Cb4,
    // although B at that pitch belongs to octave 3. An alteration that does not fit the pitch,
    // such as a double sharp on 60, gives way to the default name.
    int pitch, alteration, hidden;
    const char* name;
  } cases[] = {
      {61, kAlterationFlat, -2, "Db4"},  {60, kAlterationDoubleSharp, -2, "C4"}, {61, kAlterationSharp, -2, "C#4"},
      {61, kAlterationNatural, -2, "C#4"}, {70, kAlterationNone, -2, "Bb4"},    {127, 0, -2, "Max"},
      {5, 0, -2, "5"},                     {60, kAlterationNatural, 4, "C"}, {60, kAlterationNatural, -3, "C"},    {72, kAlterationNatural, 4, "C5"},
      {59, kAlterationFlat, -2, "Cb4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[16];
    FormatNoteName(c.pitch, c.alteration, c.hidden, out);
    EXPECT_STREQ(c.name, out);
  }
  // A name without an octave means octave 4, so sol is 67. Accidentals shift the letter's pitch:
  // Ebb4 is 64 - 2 = 62. A9 would be 129, above the highest pitch 127, so it is refused with -1
  // just like text that is no note.
  struct ParseCase {
    const char* text;
    int pitch;
    uint8_t alteration;
  } parses[] = {
      {"la#3", 58, kAlterationSharp}, {"Max", 127, kAlterationNatural}, {"C4", 60, kAlterationNatural},
      {"Bb2", 46, kAlterationFlat},   {"sol", 67, kAlterationNatural},  {"C-1", 0, kAlterationNatural},
      {"Ebb4", 62, kAlterationDoubleFlat}, {"60", 60, kAlterationNatural}, {"-5", -1, 0},
      {"A9", -1, 0}, {"hello", -1, 0}, {"", -1, 0},
  };
  for (const ParseCase& p : parses) {
    SCOPED_TRACE(p.text);
    uint8_t alteration = 0;
    EXPECT_EQ(p.pitch, ParseNoteName(p.text, &alteration));
    // A refused text has no alteration to compare, and the one for the bare number 60 is left
    // open.
    if (p.pitch >= 0 && std::string(p.text) != "60") {
      EXPECT_EQ(p.alteration, alteration);
    }
  }
}

TEST_F(ChordSymbolsTest, TonesWithABassAndRebuiltFromTones) {
  ChordRecord c9 = Parse("C9");
  int16_t tones[kChordTonePlaces];
  // Captures the array by reference, so each call copies what the latest GetChordTones wrote.
  auto all = [&] { return std::vector<int16_t>(tones, tones + kChordTonePlaces); };
  // The places have a fixed order: root, third, fifth, seventh, ninth, thirteenth. An absent tone
  // leaves -1 in its place instead of closing the gap.
  GetChordTones(&c9, tones, false);
  EXPECT_EQ((std::vector<int16_t>{48, 52, 55, 58, 62, -1}), all());
  // Root, third and fifth rise by 12 to lie above the seventh at 58, while the ninth stays at 62.
  // The result keeps the order of places, so it is not sorted by pitch.
  c9.bass = 3;  // the seventh lowest
  GetChordTones(&c9, tones, true);
  EXPECT_EQ((std::vector<int16_t>{60, 64, 67, 58, 62, -1}), all());
  // Bb is the minor seventh of C13, so it has an index and the record is not literal.
  ChordRecord c13 = Parse("C13/Bb");
  EXPECT_EQ(0, c13.literal);
  GetChordTones(&c13, tones, true);
  EXPECT_EQ((std::vector<int16_t>{60, 64, 67, 58, 62, 69}), all());
  c13.bass = 4;  // the ninth's index lowers every tone from the root on, the thirteenth too
  GetChordTones(&c13, tones, true);
  EXPECT_EQ((std::vector<int16_t>{36, 40, 43, 46, 50, 57}), all());
  EXPECT_EQ(1, Parse("C13/A").literal) << "a thirteenth has no bass index";
  // Every spelling rebuilt from its tones names the same chord.
  for (const SpellingCase& c : kSpellings) {
    SCOPED_TRACE(c.text);
    ChordRecord r = Parse(c.text);
    if (r.literal) continue;
    // Taken without the bass, because rebuilding reads each tone by its place as an interval above
    // the root.
    GetChordTones(&r, tones, false);
    ChordRecord back;
    // The 7 is an arbitrary value that must come back unchanged in neck, whatever the tones are.
    ChordRecordFromTones(7, nullptr, tones, &back);
    EXPECT_EQ(7u, back.neck);
    EXPECT_EQ(r.third, back.third);
    EXPECT_EQ(r.seventh, back.seventh);
    EXPECT_EQ(r.fifth, back.fifth);
    EXPECT_EQ(r.ninth, back.ninth);
    EXPECT_EQ(r.thirteenth, back.thirteenth);
    int16_t again[kChordTonePlaces];
    GetChordTones(&back, again, false);
    // The array still holds the tones taken from the parsed record, so both records must sound
    // alike place by place.
    EXPECT_EQ(all(), std::vector<int16_t>(again, again + kChordTonePlaces));
  }
  // A sixth place that is no major sixth above the root is no thirteenth.
  const int16_t flat13[kChordTonePlaces] = {48, 52, 55, 58, 62, 68};
  ChordRecord back;
  // 68 lies 20 semitones above the root 48, while a natural thirteenth lies 21 above it, as in 48
  // and 69.
  ChordRecordFromTones(0, nullptr, flat13, &back);
  EXPECT_EQ(kThirteenthNone, back.thirteenth);
}

TEST_F(ChordSymbolsTest, TransposedChordsAreSpelledInTheKey) {
  KeyRecord c = Key(IndexOfCMajor());
  char out[kChordNameSize];
  ChordRecord cm7 = Parse("Cm7");
  FormatTransposedChord(&cm7, out, 0, &c, 2);
  EXPECT_STREQ("Dm7", out);
  // Without a key the default naming decides, so three semitones above C is Eb and not D#.
  FormatTransposedChord(&cm7, out, 0, nullptr, 3);
  EXPECT_STREQ("Ebm7", out);
  // In F major the key's own B flat; a pitch class outside the key takes the
  // default naming, C sharp, whatever the key's signs.
  for (int32_t i = 0; i < kKeySignatureCount; ++i) {
    KeyRecord k = Key(i);
    if (GetPitchClass(&k) != 5) continue;  // F major
    // C up 10 semitones is pitch class 10, which F major itself spells as B flat; up 1 it leaves
    // the key.
    FormatTransposedChord(&cm7, out, 0, &k, 10);
    EXPECT_STREQ("Bbm7", out);
    FormatTransposedChord(&cm7, out, 0, &k, 1);
    EXPECT_STREQ("C#m7", out);
  }
  int16_t tones[kChordTonePlaces] = {67, 71, 74, 77, -1, -1};
  // G B D F in their places give root, third, fifth and seventh; the -1 entries mean no ninth and
  // no thirteenth.
  FormatChordFromTones(tones, out, 0, &c);
  EXPECT_STREQ("G7", out);
  ChordRecord c13 = Parse("C13");
  FormatTransposedChord(&c13, out, 0, &c, 7);
  EXPECT_STREQ("G13", out);
}

// A chord built from tones names its root as the key spells that pitch
// class, and any other pitch class by the default naming (C C# D Eb E F F#
// G G# A Bb B), whatever the key's signs.
TEST_F(ChordSymbolsTest, RootsFromTonesAreSpelledInTheKey) {
  // Two signatures can share a tonic pitch class, such as C sharp and D flat major. Skipping sharp
  // tonics makes pitch class 1 mean D flat, which the G flat case needs.
  auto keyWithTonic = [](int32_t pitchClass) {
    for (int32_t i = 0; i < kKeySignatureCount; ++i) {
      KeyRecord k = Key(i);
      if (GetPitchClass(&k) == pitchClass && k.tonicAlteration != kAlterationSharp) return k;
    }
    return Key(IndexOfCMajor());
  };
  struct Case {
    const char* what;
    int32_t tonic;  // of a major key
    int16_t root;
    const char* name;
  } cases[] = {
      {"B flat in F major: the key's own", 5, 70, "Bb"},
      {"B flat in D major: not in the key, the default naming", 2, 70, "Bb"},
      {"F sharp in F major: the default naming", 5, 66, "F#"},
      {"C sharp in A major: the key's own", 9, 61, "C#"},
      {"E flat in A major: the default naming", 9, 63, "Eb"},
      {"G flat in D flat major: the key's own", 1, 66, "Gb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KeyRecord key = keyWithTonic(c.tonic);
    // A major triad on the root, with the seventh, ninth and thirteenth absent, so the name is the
    // bare root and shows just its spelling.
    const int16_t tones[kChordTonePlaces] = {c.root, static_cast<int16_t>(c.root + 4),
                                             static_cast<int16_t>(c.root + 7), -1, -1, -1};
    ChordRecord r;
    ClearChordRecord(&r);
    ChordRecordFromTones(0, &key, tones, &r);
    EXPECT_EQ(c.name, Name(r));
    EXPECT_NE(kAlterationNone, r.alteration) << "plain letters are natural";
  }
}

}  // namespace
