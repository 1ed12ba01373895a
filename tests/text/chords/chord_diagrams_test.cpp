#include "text/chords/chord_diagrams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/resources/resource_file.h"
#include "score/native/chord_blocks.h"
#include "support/score_builder.h"
#include "text/chords/chord_symbols.h"
#include "text/chords/diagram_table.h"
#include "text/text_style_prefs.h"

namespace {

class ChordDiagramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = TextStylePrefs().letterNoteNames;
    SetLetterNoteNames(true);
  }
  void TearDown() override {
    SetGlobalDiagramDictionary(nullptr);
    SetLetterNoteNames(saved_ != 0);
  }
  int16_t saved_ = 0;
};

ChordRecord Chord(const char* text, uint32_t neck = kStandardGuitarNeck) {
  ChordRecord r;
  ClearChordRecord(&r);
  ParseChordSymbol(text, nullptr, 0, &r);
  r.neck = neck;
  return r;
}

std::set<int> ChordClasses(const ChordRecord& r) {
  int16_t tones[kChordTonePlaces];
  GetChordTones(&r, tones, false);
  std::set<int> classes;
  for (int16_t t : tones)
    if (t >= 0) classes.insert(t % 12);
  return classes;
}

// What a voicing on a neck of `strings` strings sounds: every tone of the
// chord, except that a neck with fewer strings than the chord has tones
// leaves out the fifth first, then the ninth.
std::set<int> VoicedClasses(const ChordRecord& r, int32_t strings) {
  int16_t tones[kChordTonePlaces];
  GetChordTones(&r, tones, false);
  std::set<int> classes = ChordClasses(r);
  for (int32_t place : {2, 4})
    if (static_cast<int32_t>(classes.size()) > strings && tones[place] >= 0) classes.erase(tones[place] % 12);
  return classes;
}

// What the entry sounds when moved by `shift` frets, and the frets it uses.
std::set<int> SoundedClasses(const DiagramEntry& e, int32_t shift, int32_t* span, int32_t* lowestFret) {
  std::set<int> classes;
  int32_t low = 99, high = -1;
  uint32_t neck = e.chord.neck;
  for (int32_t p = 0; p < GetNeckStringCount(neck); ++p) {
    int32_t fret = GetDiagramStringFret(&e, p);
    if (fret < 0) continue;
    if (fret > 0) {
      fret += shift;
      low = std::min(low, fret);
      high = std::max(high, fret);
    }
    classes.insert((GetNeckOpenPitch(neck, p) + fret) % 12);
  }
  *span = high < 0 ? 0 : high - low;
  *lowestFret = high < 0 ? 0 : low;
  return classes;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<DiagramEntry> AuthoredTable() {
  std::vector<DiagramEntry> entries;
  std::string error;
  EXPECT_TRUE(ParseDiagramTable(ReadText(CAVELO_SOURCE_DIR "/data/chords/diagrams.txt"), entries, error)) << error;
  return entries;
}

DiagramDictionary MakeDictionary(const std::vector<DiagramEntry>& entries) {
  std::vector<uint8_t> bytes;
  WriteDiagramDictionaryBlock(bytes, kDictionaryFormat257, kStoredLetterNames, entries.data(),
                              static_cast<int32_t>(entries.size()));
  return ReadDiagramDictionaryBytes(ByteReader(bytes.data(), bytes.size()));
}

TEST_F(ChordDiagramsTest, EveryAuthoredFingeringSoundsItsChord) {
  std::vector<DiagramEntry> entries = AuthoredTable();
  ASSERT_GT(entries.size(), 40u);
  for (const DiagramEntry& e : entries) {
    SCOPED_TRACE(std::string(e.chord.text) + " on neck " + std::to_string(e.chord.neck));
    if (e.chord.neck == kKeyboardNeck) {
      // The keyboard's two octaves, from the C below the lowest tone, hold every tone.
      int16_t sorted[kChordTonePlaces + 1];
      GetSortedChordTones(&e.chord, sorted);
      ASSERT_GE(sorted[0], 0);
      int32_t top = 0;
      for (int16_t t : sorted) top = std::max<int32_t>(top, t);
      EXPECT_LT(top, sorted[0] / 12 * 12 + 24);
      continue;
    }
    int32_t span = 0, lowest = 0;
    EXPECT_EQ(VoicedClasses(e.chord, GetNeckStringCount(e.chord.neck)), SoundedClasses(e, 0, &span, &lowest));
    EXPECT_LE(span, 5);
  }
}

// Every chord kind of the spelling table, on every root, finds a guitar
// fingering (exact or a movable shape moved) that sounds exactly its tones.
TEST_F(ChordDiagramsTest, EveryChordKindHasAPlayableGuitarFingering) {
  SetGlobalDiagramDictionary(MakeDictionary(AuthoredTable()));
  const char* const kinds[] = {"",     "m",     "7",     "maj7",  "M7",    "m7",      "m7b5",  "dim",  "dim7",
                               "aug",  "+5",    "sus4",  "7sus4", "5",     "6",       "9",     "add9", "madd9",
                               "maj9", "m9",    "7(b9)", "7#9",   "6/9",   "m(maj7)", "omit5", "13",   "7(13)",
                               "m13",  "maj13"};
  const char* const roots[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
  for (const char* root : roots) {
    for (const char* kind : kinds) {
      std::string name = std::string(root) + kind;
      SCOPED_TRACE(name);
      ChordRecord query = Chord(name.c_str());
      int32_t shift = 0;
      int32_t index = FindChordDiagram(nullptr, &query, &shift, false);
      const DiagramEntry* e = GetDiagramEntry(nullptr, index);
      ASSERT_NE(nullptr, e);
      EXPECT_TRUE(shift == 0 || e->movable);
      int32_t span = 0, lowest = 0;
      EXPECT_EQ(ChordClasses(query), SoundedClasses(*e, shift, &span, &lowest));
      EXPECT_LE(span, 5);
      EXPECT_GE(lowest, shift == 0 ? 0 : 1) << "a moved shape stays above the nut";
    }
  }
  // The thirteenths have their ukulele and keyboard forms too.
  for (uint32_t neck : {kUkuleleNeck, kKeyboardNeck}) {
    for (const char* name : {"C13", "C7(13)", "Cm13", "Cmaj13"}) {
      SCOPED_TRACE(std::string(name) + " on neck " + std::to_string(neck));
      ChordRecord query = Chord(name, neck);
      int32_t shift = 0;
      EXPECT_GE(FindChordDiagram(nullptr, &query, &shift, false), 0);
      EXPECT_EQ(0, shift);
    }
  }
  // The slash chord finds its fingering by its chord.
  ChordRecord ce = Chord("C/E");
  int32_t shift = 0;
  EXPECT_GE(FindChordDiagram(nullptr, &ce, &shift, false), 0);
}

TEST_F(ChordDiagramsTest, TheStagedResourceHoldsTheDictionary) {
  SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
  int16_t file = OpenResFile("Cavelo Player.rsr");
  SetApplicationFolderForTesting("");
  ASSERT_GT(file, 0);
  ASSERT_TRUE(LoadGlobalDiagramDictionary());
  CloseResFile(file);
  std::vector<DiagramEntry> authored = AuthoredTable();
  ASSERT_EQ(static_cast<int32_t>(authored.size()), CountDiagramEntries(GlobalDiagramDictionary()));
  for (size_t i = 0; i < authored.size(); ++i) {
    const DiagramEntry& loaded = (*GlobalDiagramDictionary())[i];
    EXPECT_EQ(authored[i].id, loaded.id);
    EXPECT_STREQ(authored[i].chord.text, loaded.chord.text);
    EXPECT_EQ(authored[i].chord.neck, loaded.chord.neck);
  }
}

TEST_F(ChordDiagramsTest, TableErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"guitar C x 3 2 0 1\n", "line 1: a fret for each of the 6 strings"},
      {"# c\nbanjo C 0 0 0 0\n", "line 2: unknown neck 'banjo'"},
      {"guitar H 0 0 0 0 0 0\n", "line 1: 'H' names no chord"},
      {"guitar C 1 3 3 9 1 1\n", "line 1: the fingering cannot be played (a span over 5 frets, or more than 5 barres)"},
      {"guitar C x 3 2 0 1 0 sideways\n", "line 1: unknown option 'sideways'"},
      {"guitar C x 3 2 0 1 0 movable\n", "line 1: a movable shape has no open string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<DiagramEntry> entries;
    std::string error;
    EXPECT_FALSE(ParseDiagramTable(c.text, entries, error));
    EXPECT_EQ(c.error, error);
  }
}

std::vector<ChordNote> Fingering(const std::vector<std::pair<int, int>>& fretsAndStrings, uint32_t neck) {
  std::vector<ChordNote> notes;
  int32_t count = GetNeckStringCount(neck);
  for (auto [fret, string] : fretsAndStrings) {
    int32_t position = count - 1 - string;
    notes.push_back({static_cast<int16_t>(GetNeckOpenPitch(neck, position) + fret), static_cast<int16_t>(fret),
                     static_cast<int16_t>(string)});
  }
  notes.push_back({-1, 0, 0});
  return notes;
}

TEST_F(ChordDiagramsTest, FingeringBuilder) {
  DiagramEntry e;
  // Fret 5 on strings 2, 1, 0: one barre at the base fret.
  std::vector<ChordNote> top = Fingering({{5, 2}, {5, 1}, {5, 0}}, kStandardGuitarNeck);
  ASSERT_EQ(1, BuildChordFingering(top.data(), kStandardGuitarNeck, false, &e));
  EXPECT_EQ(5, e.baseFret);
  ASSERT_EQ(1, e.barreCount);
  EXPECT_EQ(0, e.barres[0].fret);
  EXPECT_EQ(3, e.barres[0].firstString);
  EXPECT_EQ(5, e.barres[0].lastString);
  EXPECT_EQ(5, GetDiagramStringFret(&e, 4));

  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> notes;
    uint32_t neck;
    int32_t result;
  } cases[] = {
      {"span of six frets", {{3, 5}, {9, 4}}, kStandardGuitarNeck, 0},
      {"span of five frets", {{3, 5}, {8, 4}}, kStandardGuitarNeck, 1},
      {"two frets on one string", {{3, 4}, {5, 4}}, kStandardGuitarNeck, 0},
      {"the same note twice", {{3, 4}, {3, 4}}, kStandardGuitarNeck, 1},
      {"no such string", {{3, 6}}, kStandardGuitarNeck, 0},
      {"six barres", {{1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}, {6, 0}}, kStandardGuitarNeck, 0},
      {"five barres", {{2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, 1}}, kStandardGuitarNeck, 1},
      {"unknown neck", {{0, 0}}, 77, 0},
      {"ukulele C", {{0, 3}, {0, 2}, {0, 1}, {3, 0}}, kUkuleleNeck, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ChordNote> notes = Fingering(c.notes, c.neck);
    EXPECT_EQ(c.result, BuildChordFingering(notes.data(), c.neck, true, &e));
  }
  // Open strings and a name from the notes; unplayed strings stay muted.
  std::vector<ChordNote> c = Fingering({{3, 4}, {2, 3}, {0, 2}, {1, 1}, {0, 0}}, kStandardGuitarNeck);
  ASSERT_EQ(1, BuildChordFingering(c.data(), kStandardGuitarNeck, true, &e));
  EXPECT_STREQ("C", e.chord.text);
  EXPECT_EQ(-1, GetDiagramStringFret(&e, 0));
  EXPECT_EQ(3, GetDiagramStringFret(&e, 1));
  EXPECT_EQ(0, GetDiagramStringFret(&e, 3));
  EXPECT_EQ('0', e.strings[3]);
}

TEST_F(ChordDiagramsTest, StaffFingeringsAreNamedOnceAndFoundAgain) {
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff(kTablatureStaff);
  (*staff)->chordBand.neck = kStandardGuitarNeck;
  std::vector<ChordNote> c = Fingering({{3, 4}, {2, 3}, {0, 2}, {1, 1}, {0, 0}}, kStandardGuitarNeck);
  std::vector<ChordNote> c2 = Fingering({{3, 4}, {5, 3}, {5, 2}, {5, 1}, {3, 0}}, kStandardGuitarNeck);
  std::vector<ChordNote> c3 = Fingering({{8, 5}, {10, 4}, {10, 3}, {9, 2}, {8, 1}, {8, 0}}, kStandardGuitarNeck);
  DiagramEntry* first = AddDiagramFromFingering(staff, c.data(), false);
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ("C", first->chord.text);
  EXPECT_EQ(1, first->userMade);
  EXPECT_STREQ("C(1)", AddDiagramFromFingering(staff, c2.data(), false)->chord.text);
  EXPECT_STREQ("C(2)", AddDiagramFromFingering(staff, c3.data(), false)->chord.text);
  ASSERT_EQ(3, CountDiagramEntries((*staff)->chordBand.diagramDictionary));

  DiagramEntry* again = FindOrAddDiagramByFingering(staff, c2.data(), false, false);
  ASSERT_NE(nullptr, again);
  EXPECT_STREQ("C(1)", again->chord.text);
  EXPECT_EQ(1, again->used);
  std::vector<ChordNote> other = Fingering({{2, 4}, {2, 3}, {1, 2}}, kStandardGuitarNeck);
  EXPECT_EQ(nullptr, FindOrAddDiagramByFingering(staff, other.data(), false, false));
  EXPECT_EQ(3, CountDiagramEntries((*staff)->chordBand.diagramDictionary));
  EXPECT_NE(nullptr, FindOrAddDiagramByFingering(staff, other.data(), true, false));
  EXPECT_EQ(4, CountDiagramEntries((*staff)->chordBand.diagramDictionary));
  (*staff)->chordBand.namesFromDiagrams = 1;
  ClearDiagramUsedFlags(staff);
  EXPECT_EQ(0, (*(*staff)->chordBand.diagramDictionary)[1].used);
  // An open note does not match a string covered by a barre.
  std::vector<ChordNote> openTop = Fingering({{3, 4}, {5, 3}, {0, 2}}, kStandardGuitarNeck);
  EXPECT_EQ(nullptr, FindDiagramByFingering((*staff)->chordBand.diagramDictionary, kStandardGuitarNeck, openTop.data()));
}

DiagramEntry Shape(const char* name, int8_t baseFret, bool movable, bool preferred, bool fullBarre) {
  DiagramEntry e{};
  e.chord = Chord(name);
  e.baseFret = baseFret;
  e.movable = movable;
  e.preferred = preferred;
  if (fullBarre) AddBarre(&e, 0, 0, 5);
  else AddBarre(&e, 0, 1, 3);
  return e;
}

TEST_F(ChordDiagramsTest, SearchPrefersExactThenTheNearestMovableShape) {
  std::vector<DiagramEntry> entries = {
      Shape("F", 1, true, false, true),   Shape("A", 5, true, false, false), Shape("G", 3, false, false, false),
      Shape("G", 3, false, true, false),  Shape("Am", 5, true, false, true), Shape("E", 0, true, false, true),
  };
  DiagramDictionary d = MakeDictionary(entries);
  struct Case {
    const char* query;
    int32_t index;
    int32_t transposition;
    bool fullBarreOnly;
  } cases[] = {
      {"G", 3, 0, false},      // exact and preferred beats the first exact
      {"F#", 0, 1, false},     // F moved up one
      {"Ab", 1, -1, false},    // A moved down one beats F moved up three
      {"Ab", 0, 3, true},      // only full barres
      {"Bbm", 4, 1, false},
      {"Ebm", -1, 9999, false},  // the Am shape moved down six would reach fret -1
      {"D#", -1, 9999, false},   // every shape would reach the nut or below it
      {"Cm7", -1, 9999, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ChordRecord q = Chord(c.query);
    int32_t shift = 0;
    EXPECT_EQ(c.index, SearchDiagram(d, &q, &shift, c.fullBarreOnly));
    EXPECT_EQ(c.transposition, shift);
  }
  // A shape moved down to fret 0 is no fingering.
  DiagramDictionary onlyF = MakeDictionary({Shape("F", 1, true, false, true)});
  ChordRecord e = Chord("E");
  int32_t down = 0;
  EXPECT_EQ(-1, SearchDiagram(onlyF, &e, &down, false));
  DisposeAndClearHandle(&onlyF);
  // A literal query is found by its name.
  ChordRecord literal = Chord("G");
  literal.literal = 1;
  std::strcpy(literal.text, "G");
  int32_t shift = 0;
  EXPECT_EQ(3, SearchDiagram(d, &literal, &shift, false));
  DisposeAndClearHandle(&d);
  EXPECT_EQ(nullptr, d);
}

TEST_F(ChordDiagramsTest, StaffDictionaryComesBeforeAndAfterTheGlobalOne) {
  SetGlobalDiagramDictionary(MakeDictionary({Shape("C", 3, false, false, false), Shape("F", 1, true, false, true)}));
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff(kTablatureStaff);
  DiagramDictionary& own = (*staff)->chordBand.diagramDictionary;
  int32_t i = AddDiagramEntry(&own);
  (*own)[i].chord = Chord("C");
  i = AddDiagramEntry(&own);
  (*own)[i].chord = Chord("Dm7");
  int32_t shift = 0;
  ChordRecord c = Chord("C");
  EXPECT_EQ(kGlobalDictionaryLimit + 0, FindChordDiagramForStaff(staff, &c, &shift, false));
  ChordRecord g = Chord("G");
  EXPECT_EQ(1, FindChordDiagramForStaff(staff, &g, &shift, false));
  EXPECT_EQ(2, shift);
  ChordRecord dm7 = Chord("Dm7");
  EXPECT_EQ(kGlobalDictionaryLimit + 1, FindChordDiagramForStaff(staff, &dm7, &shift, false));
  ChordRecord em7 = Chord("Em7");
  EXPECT_EQ(-1, FindChordDiagramForStaff(staff, &em7, &shift, false));
  EXPECT_EQ(nullptr, GetDiagramEntry(staff, kGlobalDictionaryLimit + 2));
  EXPECT_EQ(nullptr, GetDiagramEntry(staff, 2));
  EXPECT_EQ(nullptr, GetDiagramEntry(staff, -1));
  ChordRecord any = Chord("Dm7", 0xFFFFFFFFu);
  EXPECT_EQ(1, FindStaffDiagramByName(staff, &any));

  // Diagram objects read without a fingering take the global one.
  int32_t o = AddChordDiagram(staff);
  StaffChordDiagram* object = GetStaffChordDiagram(staff, o);
  object->chord = Chord("G");
  ASSERT_TRUE(CompleteStaffChordDiagram(object));
  EXPECT_EQ(3, object->fingering.baseFret);
  EXPECT_EQ(1, RelinkStaffChordDiagrams(staff) + 1);  // already linked by its id
  object = GetStaffChordDiagram(staff, o);
  EXPECT_EQ(1, object->dictionaryIndex);
  EXPECT_EQ(2, object->transposition);
}

TEST_F(ChordDiagramsTest, StoredNoteNamesAreTranslated) {
  std::vector<DiagramEntry> entries = {Shape("Do", 3, false, false, false), Shape("Solm7", 3, false, false, false)};
  std::strcpy(entries[0].chord.text, "Do");
  std::strcpy(entries[1].chord.text, "Solm7");
  std::vector<uint8_t> bytes;
  WriteDiagramDictionaryBlock(bytes, kDictionaryFormat512, kStoredSyllableNames, entries.data(), 2);
  DiagramDictionary d = ReadDiagramDictionaryBytes(ByteReader(bytes.data(), bytes.size()));
  ASSERT_EQ(2, CountDiagramEntries(d));
  EXPECT_STREQ("C", (*d)[0].chord.text);
  EXPECT_STREQ("Gm7", (*d)[1].chord.text);
  DisposeAndClearHandle(&d);
}

}  // namespace
