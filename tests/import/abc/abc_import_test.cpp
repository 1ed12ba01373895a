// The ABC import: field values, the reader's lines and tunes, the notes,
// chords and bar lines, and the music pass, each from a few lines of ABC
// written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/abc/abc_import.h"
#include "import/abc/abc_state.h"
#include "import/musicxml/musicxml_lyrics.h"
#include "import/engine_layers.h"
#include "playback/instruments.h"
#include "playback/play_order/jump_mark_edit.h"
#include "playback/play_order/play_order.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/jump_marks.h"
#include "score/objects/staff_objects.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/structure/staff_groups.h"
#include "score/links/element_links.h"
#include "score/links/slur_shapes.h"
#include "score/symbol_attributes.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"
#include "text/staff_texts/staff_texts.h"
#include "text/text_style_prefs.h"

namespace {

void InitLayers() {
  static bool once = [] {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    StartEngineLayers();
    return true;
  }();
  (void)once;
}

struct Note {
  int32_t pitch;
  int32_t tick;
  int32_t duration;
  bool operator==(const Note& o) const { return pitch == o.pitch && tick == o.tick && duration == o.duration; }
};
std::ostream& operator<<(std::ostream& out, const Note& n) {
  return out << "{" << n.pitch << " @" << n.tick << " " << n.duration << "}";
}

// One imported document, disposed with the test.
class Abc {
 public:
  explicit Abc(const std::string& text, int16_t tune = 0) {
    InitLayers();
    InitDocumentRecord(&document_);
    ok_ = ImportAbcBytes(&document_, reinterpret_cast<const uint8_t*>(text.data()), text.size(), tune, &result_);
  }
  ~Abc() { DisposeDocumentContents(&document_); }
  bool ok() const { return ok_; }
  const AbcImportResult& result() const { return result_; }
  DocumentRecord& document() { return document_; }
  ScoreHandle score() const { return document_.currentScore; }
  int32_t staffCount() const { return (*score())->staffCount; }
  StaffHandle staff(int32_t i = 0) const { return (*score())->staves[i]; }
  // Notes and rests (pitch -1) with their ticks; fillers left out.
  std::vector<Note> notes(int32_t staffIndex = 0) const {
    std::vector<Note> out;
    StaffHandle s = staff(staffIndex);
    int32_t tick = 0;
    for (int32_t i = 0; i < (*s)->symbolCount; ++i) {
      const StaffSymbol* sym = GetStaffSymbol(s, i);
      if (sym->pitch != -2 && !(sym->flags & kHiddenFiller))
        out.push_back({sym->pitch, tick, static_cast<int32_t>(sym->duration)});
      if (!(sym->flags & chordNext)) tick += static_cast<int32_t>(sym->duration);
    }
    // Chord members in rising pitch, whatever order the staff keeps them in.
    std::stable_sort(out.begin(), out.end(), [](const Note& a, const Note& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.pitch < b.pitch;
    });
    return out;
  }
  std::vector<int32_t> pitches(int32_t staffIndex = 0) const {
    std::vector<int32_t> out;
    for (const Note& n : notes(staffIndex))
      if (n.pitch >= 0) out.push_back(n.pitch);
    return out;
  }

 private:
  DocumentRecord document_{};
  AbcImportResult result_;
  bool ok_ = false;
};

std::string Tune(const std::string& body, const std::string& header = "L:1/8\nM:4/4\n") {
  return "X:1\nT:Test\n" + header + "K:C\n" + body + "\n";
}

}  // namespace

// ---- Field values ---------------------------------------------------------------------------

TEST(AbcFieldValues, KeysByNameModeAndAccidentals) {
  struct Case {
    const char* value;
    int32_t sharps;  // negative: flats
    bool major;
  } cases[] = {
      {"Am", 0, false}, {"A min", 0, false}, {"Amin", 0, false}, {"A minor", 0, false}, {"A MINOR", 0, false},
      // Every mode, by its first three letters in any case.
      {"A Mixolydian", 2, true}, {"E phrygian", 0, true}, {"F Lydian", 0, true}, {"Bloc", 0, true},
      {"D Aeolian", -1, false},  {"G Ionian", 1, true},   {"Bb Dorian", -4, true}, {"C#Loc", 2, true},
      {"Ador", 1, true}, {"HP", 2, true},    {"Hp", 2, true},    {"G", 1, true},      {"Bb", -2, true},     {"F#m", 3, false},
      {"Dmix", 1, true}, {"  Eb  ", -3, true},
  };
  // Twice: the second reading of each name comes from the names already read.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      char value[64];
      std::snprintf(value, sizeof value, "%s", c.value);
      KeyRecord key{}, expected{};
      ClefRecord clef{};
      bool sung = true;
      EXPECT_FALSE(ParseAbcKey(value, &key, &clef, &sung)) << c.value;
      EXPECT_FALSE(sung) << c.value;
      MakeKeySignature(c.sharps >= 0 ? c.sharps : 7 - c.sharps, c.major ? 1 : 0, &expected);
      EXPECT_EQ(0, std::memcmp(key.alterations, expected.alterations, 7)) << c.value << " pass " << pass;
      EXPECT_EQ(c.major ? 1 : 0, key.mode) << c.value << " pass " << pass;
    }
  }
}

TEST(AbcFieldValues, ClefsAndExplicitAccidentals) {
  struct Case {
    const char* value;
    bool clef;
    uint32_t kind;
    int8_t line;
    bool sung;
  } cases[] = {
      {"C Doh2", true, 3, -1, true},   {"C Fa4", true, 2, 0, true},     {"G clef=bass", true, 2, 0, false},
      {"G clef=tenor", true, 3, 1, false}, {"C Doh5", false, 0, 0, false}, {"C clef=alto", false, 0, 0, false},
  };
  for (const Case& c : cases) {
    char value[64];
    std::snprintf(value, sizeof value, "%s", c.value);
    KeyRecord key{};
    ClefRecord clef{};
    bool sung = false;
    EXPECT_EQ(c.clef, ParseAbcKey(value, &key, &clef, &sung)) << c.value;
    EXPECT_EQ(c.sung, sung) << c.value;
    if (c.clef) {
      EXPECT_EQ(c.kind, clef.clefKind) << c.value;
      EXPECT_EQ(c.line, clef.clefLine) << c.value;
    }
  }
  char d[] = "D =c";
  KeyRecord key{};
  ClefRecord clef{};
  bool sung = false;
  ParseAbcKey(d, &key, &clef, &sung);
  EXPECT_EQ(0, key.alterations[0]);  // C natural
  EXPECT_EQ(1, key.alterations[3]);  // F still sharp
  char c[] = "C ^f _b";
  ParseAbcKey(c, &key, &clef, &sung);
  EXPECT_EQ(1, key.alterations[3]);
  EXPECT_EQ(3, key.alterations[6]);
}

TEST(AbcFieldValues, MetersAndTheirLengths) {
  struct Case {
    const char* value;
    int32_t length;
    int16_t numerator, denominator;
    uint8_t symbol;
  } cases[] = {
      {"6/8", 20160, 6, 8, 0}, {"2/4", 10080, 2, 4, 0}, {"3/4", 20160, 3, 4, 0}, {"C|", 20160, 2, 2, 1},
      {"C", 20160, 4, 4, 1},   {"none", 20160, 4, 4, 1}, {"0/4", 20160, 4, 4, 1}, {" 9/8", 20160, 9, 8, 0},
      {"3", 20160, 3, 4, 0},
  };
  for (const Case& c : cases) {
    TimeSignature s{};
    EXPECT_EQ(c.length, ParseAbcMeter(c.value, &s)) << c.value;
    EXPECT_EQ(c.numerator, s.numerator) << c.value;
    EXPECT_EQ(c.denominator, s.denominator) << c.value;
    EXPECT_EQ(c.symbol, s.commonTime) << c.value;
    EXPECT_EQ(1, s.byte1) << c.value;
  }
  // A zero denominator or a huge numerator is no meter: nothing is changed.
  for (const char* bad : {"3/0", "99999999/4", "4/99999"}) {
    TimeSignature s{};
    s.numerator = 7;
    EXPECT_EQ(0, ParseAbcMeter(bad, &s)) << bad;
    EXPECT_EQ(7, s.numerator) << bad;
  }
}

TEST(AbcFieldValues, NoteLengthsAndTempos) {
  struct Length {
    const char* value;
    int32_t ticks;
  } lengths[] = {{"1/8", 20160}, {"1/16", 10080}, {"1/4", 40320}, {"1", 161280}, {"3/8", 60480},
                 {"1/0", 0},     {"99999999/1", 0}, {"", 0}};
  for (const Length& l : lengths) EXPECT_EQ(l.ticks, ParseAbcNoteLength(l.value)) << l.value;

  AbcPartRecord record;
  record.defaultLength = 20160;
  record.tempo = 100;
  struct Tempo {
    const char* value;
    int32_t tempo;
  } tempos[] = {{"1/4=120", 120}, {"3/8=60", 90}, {"1/8=90", 45}, {"60", 30},   {"C=120", 60},
                {"C2=60", 60},    {"C=C2", 200},  {"1/0=90", 100}, {"0", 100}, {"1/4=999999", 100}};
  for (const Tempo& t : tempos) EXPECT_EQ(t.tempo, ParseAbcTempo(&record, t.value)) << t.value;
}

TEST(AbcFieldValues, TemposAndLengthsAsPeopleWriteThem) {
  AbcPartRecord record;
  record.defaultLength = 20160;
  record.tempo = 100;
  struct Tempo {
    const char* value;
    int32_t tempo;  // quarters a minute; 100 is the tempo in force
  } tempos[] = {{"1/4 = 144", 144},      {" 1/4=144", 144},    {"1/4= 144", 144},   {"\"Andante\"", 100},
                {"1/4=ca. 80", 80},       {"\"Allegro\" 1/4=120", 120}, {"1/4=120 \"Allegro\"", 120},
                {"1/4 3/8=40", 100},      {"3/8 = 60", 90},     {"\"Slow", 100},     {"1/4", 100}, {"1/4=", 100}};
  for (const Tempo& t : tempos) EXPECT_EQ(t.tempo, ParseAbcTempo(&record, t.value)) << t.value;
  struct Length {
    const char* value;
    int32_t ticks;
  } lengths[] = {{" 1/4", 40320}, {"1 / 16", 10080}, {"  1/8  ", 20160}, {" /8", 0}};
  for (const Length& l : lengths) EXPECT_EQ(l.ticks, ParseAbcNoteLength(l.value)) << l.value;
}

TEST(AbcReader, EachTuneStartsFromTheFileHeader) {
  // The tempo and note length of one tune do not go on into the next.
  const std::string file =
      "L:1/4\nQ:1/4=90\n\n"
      "X:1\nT:a\nL:1/8\nQ:1/4=200\nK:C\nA B\n\n"
      "X:2\nT:b\nK:C\nA B\n\n"
      "X:3\nT:c\nL: 1/16\nQ:1/4 = 144\nK:C\nA B\n";
  struct Case {
    int16_t index;
    int32_t length;
    int32_t tempo;
  } cases[] = {{0, 20160, 200}, {1, 40320, 90}, {2, 10080, 144}, {1, 40320, 90}};
  for (const Case& c : cases) {
    Abc abc(file, c.index);
    ASSERT_TRUE(abc.ok()) << c.index;
    const std::vector<Note> notes = abc.notes();
    ASSERT_FALSE(notes.empty()) << c.index;
    EXPECT_EQ(c.length, notes[0].duration) << "tune " << c.index;
    EXPECT_EQ(c.tempo, (*abc.score())->tempo) << "tune " << c.index;
  }
}

// ---- Notes, chords and bar lines ------------------------------------------------------------

TEST(AbcNotes, TicksOfNotesRestsChordsTupletsAndBrokenRhythm) {
  struct Case {
    const char* body;
    std::vector<Note> notes;
  } cases[] = {
      {"A B c2 z", {{69, 0, 20160}, {71, 20160, 20160}, {72, 40320, 40320}, {-1, 80640, 20160}}},
      {"[C2E2G2] A", {{60, 0, 40320}, {64, 0, 40320}, {67, 0, 40320}, {69, 40320, 20160}}},
      // The length after the chord is every note's; the first note's length is the chord's.
      {"[CEG]2 A", {{60, 0, 40320}, {64, 0, 40320}, {67, 0, 40320}, {69, 40320, 20160}}},
      {"[CE]/ A", {{60, 0, 10080}, {64, 0, 10080}, {69, 10080, 20160}}},
      {"[C2E2]3/2 A", {{60, 0, 60480}, {64, 0, 60480}, {69, 60480, 20160}}},
      {"(3[CE][DF][EG] A", {{60, 0, 13440}, {64, 0, 13440}, {62, 13440, 13440}, {65, 13440, 13440},
                            {64, 26880, 13440}, {67, 26880, 13440}, {69, 40320, 20160}}},
      {"(3abc d", {{81, 0, 13440}, {83, 13440, 13440}, {72, 26880, 13440}, {74, 40320, 20160}}},
      {"A>B c", {{69, 0, 30240}, {71, 30240, 10080}, {72, 40320, 20160}}},
      {"A<B c", {{69, 0, 10080}, {71, 10080, 30240}, {72, 40320, 20160}}},
      // A broken rhythm before or after a chord lengthens or shortens each of its notes.
      {"[CE]>[DF] G", {{60, 0, 30240}, {64, 0, 30240}, {62, 30240, 10080}, {65, 30240, 10080}, {67, 40320, 20160}}},
      {"A<[CE] G", {{69, 0, 10080}, {60, 10080, 30240}, {64, 10080, 30240}, {67, 40320, 20160}}},
      {"[CE]<<B c", {{60, 0, 5040}, {64, 0, 5040}, {71, 5040, 35280}, {72, 40320, 20160}}},
      // The next note's annotation or chord symbol may stand before the broken rhythm.
      {"c\"0\"<A B", {{72, 0, 10080}, {69, 10080, 30240}, {71, 40320, 20160}}},
      {"A\"G\">>B c", {{69, 0, 35280}, {71, 35280, 5040}, {72, 40320, 20160}}},
      {"A>\"G\"B c", {{69, 0, 30240}, {71, 30240, 10080}, {72, 40320, 20160}}},
      {"A3/2 B/ c//", {{69, 0, 30240}, {71, 30240, 10080}, {72, 40320, 5040}}},
      {"C, c' C,,", {{48, 0, 20160}, {84, 20160, 20160}, {36, 40320, 20160}}},
      {"^F F =F _B __B ^^C", {{66, 0, 20160}, {66, 20160, 20160}, {65, 40320, 20160}, {70, 60480, 20160},
                               {69, 80640, 20160}, {62, 100800, 20160}}},
      {"^F F |F", {{66, 0, 20160}, {66, 20160, 20160}, {65, 40320, 20160}}},
      {"A2x2B2", {{69, 0, 40320}, {-1, 40320, 40320}, {71, 80640, 40320}}},
      {"(5:4:2ab c", {{81, 0, 16128}, {83, 16128, 16128}, {72, 32256, 20160}}},
      // A short bar of 13/16 is a bar of its own, with no rest added.
      {"A2Bdd/FE|D8", {{69, 0, 40320}, {71, 40320, 20160}, {74, 60480, 20160}, {74, 80640, 10080}, {65, 90720, 20160},
                       {64, 110880, 20160}, {62, 131040, 161280}}},
      // An overfull bar that fits no meter keeps its notes and its time.
      {"A8C/8|B", {{69, 0, 161280}, {60, 161280, 2520}, {71, 163800, 20160}}},
      // "(1" and tuplets of more than nine notes are no tuplets.
      {"(1ab c", {{81, 0, 20160}, {83, 20160, 20160}, {72, 40320, 20160}}},
      {"(12ab c", {{81, 0, 20160}, {83, 20160, 20160}, {72, 40320, 20160}}},
  };
  for (const Case& c : cases) {
    Abc abc(Tune(c.body));
    ASSERT_TRUE(abc.ok()) << c.body << ": " << abc.result().error;
    std::vector<Note> got = abc.notes();
    // The bar's fill rest after the last note is not part of the case.
    while (got.size() > c.notes.size() && got.back().pitch == -1) got.pop_back();
    EXPECT_EQ(c.notes, got) << c.body;
  }
}

TEST(AbcNotes, TupletsAndDoubleAccidentalsAsAbcHasThem) {
  struct Case {
    const char* meter;
    const char* body;
    std::vector<Note> notes;
  } cases[] = {
      // Five, seven and nine notes take the time of two in a simple meter, of three in a compound one.
      {"4/4", "(5abcde f", {{81, 0, 8064}, {83, 8064, 8064}, {72, 16128, 8064}, {74, 24192, 8064}, {76, 32256, 8064},
                            {77, 40320, 20160}}},
      {"6/8", "(5abcde f", {{81, 0, 12096}, {83, 12096, 12096}, {72, 24192, 12096}, {74, 36288, 12096},
                            {76, 48384, 12096}, {77, 60480, 20160}}},
      {"2/4", "(7CDEFGAB c", {{60, 0, 5760}, {62, 5760, 5760}, {64, 11520, 5760}, {65, 17280, 5760},
                              {67, 23040, 5760}, {69, 28800, 5760}, {71, 34560, 5760}, {72, 40320, 20160}}},
      {"3/4", "(2CD E", {{60, 0, 30240}, {62, 30240, 30240}, {64, 60480, 20160}}},
      {"3/4", "(4CDEF G", {{60, 0, 15120}, {62, 15120, 15120}, {64, 30240, 15120}, {65, 45360, 15120}, {67, 60480, 20160}}},
      // A double sharp or flat holds through the bar like a single one.
      {"4/4", "^^C2 C2", {{62, 0, 40320}, {62, 40320, 40320}}},
      {"4/4", "__B B =B", {{69, 0, 20160}, {69, 20160, 20160}, {71, 40320, 20160}}},
      {"4/4", "^^C2 C2|C", {{62, 0, 40320}, {62, 40320, 40320}, {60, 80640, 20160}}},
  };
  for (const Case& c : cases) {
    Abc abc(Tune(c.body, std::string("L:1/8\nM:") + c.meter + "\n"));
    ASSERT_TRUE(abc.ok()) << c.body;
    std::vector<Note> got;
    for (const Note& n : abc.notes())
      if (n.pitch >= 0) got.push_back(n);
    EXPECT_EQ(c.notes, got) << c.meter << " " << c.body;
  }
  // (9 in 9/8: nine in the time of three.
  Abc nine(Tune("(9abcdefgab c", "L:1/8\nM:9/8\n"));
  ASSERT_TRUE(nine.ok());
  const std::vector<Note> notes = nine.notes();
  ASSERT_GE(notes.size(), 10u);
  EXPECT_EQ(6720, notes[0].duration);
  EXPECT_EQ(60480, notes[9].tick);
}

TEST(AbcNotes, RepeatsAndFinalBarLinesPlayAsWritten) {
  // A "|]" after a second ending, then more music: the tune goes on.
  struct Case {
    const char* body;
    int32_t played;  // eighths; the played length ends on the last tick
  } cases[] = {
      {"|: A4 B4 |[1 A8 :|2 B8 |] c8 | d8 |]", 48},
      {"A8 |] B8 |]", 16},
      {"A8 |] \"text\" !fermata! B8", 16},
      {"A8 |]", 8},
      // A ":|" without its "|:" after a first part with endings repeats its own section.
      {"A8 |[1 B8 :|[2 c8 || d8 :|", 48},
      {"A8 :| B8 :| c8", 40},
      // After a "|:" closed by its ":|", the next ":|" repeats only what came between.
      {"|: A8 :| B8 :|", 32},
      {"A2 |: B8 :| c8 :|", 34},
      {"A8 [| B8 |]", 16},
  };
  for (const Case& c : cases) {
    Abc abc(Tune(c.body));
    ASSERT_TRUE(abc.ok()) << c.body;
    RebuildPlayOrder(abc.score(), 0);
    EXPECT_EQ(c.played * 20160 - 1, GetPlayedLength(abc.score())) << c.body;
  }
  // Each part but the last ends in "|]": the next part still plays.
  // A part played again repeats from its own start, where it has no "|:".
  Abc again("X:1\nT:Parts\nP:ABA\nL:1/8\nM:4/4\nK:C\nP:A\nA8:|\nP:B\nB8|]\n");
  ASSERT_TRUE(again.ok());
  RebuildPlayOrder(again.score(), 0);
  EXPECT_EQ(5 * 161280 - 1, GetPlayedLength(again.score()));
  for (const char* order : {"P:AB\n", "P:A2B\n", "P:(AB)2\n", ""}) {
    Abc parts(std::string("X:1\nT:Parts\n") + order + "L:1/8\nM:4/4\nK:C\nP:A\nA8|]\nP:B\nB8|]\n");
    ASSERT_TRUE(parts.ok()) << order;
    RebuildPlayOrder(parts.score(), 0);
    const int32_t bars = std::string(order) == "P:A2B\n" ? 3 : std::string(order) == "P:(AB)2\n" ? 4 : 2;
    EXPECT_EQ(bars * 161280 - 1, GetPlayedLength(parts.score())) << order;
  }
}

TEST(AbcNotes, TiesSlursGraceNotesAndDecorations) {
  Abc ties(Tune("A2-A2 A-B A"));
  ASSERT_TRUE(ties.ok());
  StaffHandle staff = ties.staff();
  EXPECT_LT(GetStaffSymbol(staff, 0)->attrIndex, 0);  // joined into one note
  EXPECT_GE(GetStaffSymbol(staff, 1)->attrIndex, 0);  // the tie past B is a link

  Abc grace(Tune("{g}A B"));
  ASSERT_TRUE(grace.ok());
  const StaffSymbol* a = GetStaffSymbol(grace.staff(), 0);
  ASSERT_EQ(69, a->pitch);
  const std::vector<Note> notes = grace.notes();
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ((Note{69, 0, 20160}), notes[0]);  // the grace note takes no time
  EXPECT_EQ((Note{71, 20160, 20160}), notes[1]);
}

// A slur's start carries its shape, stem side and the imported style 10;
// the end carries the incoming link of the same id.
TEST(AbcNotes, SlursGetTheirShapeAndStyle) {
  Abc abc(Tune("(AB) (cd)"));
  ASSERT_TRUE(abc.ok());
  StaffHandle staff = abc.staff();
  int32_t starts = 0;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    StaffHandle other = nullptr;
    const uint32_t id = GetElementLinkOut(staff, i, &other, kLinkSlur);
    if (!id) continue;
    ++starts;
    SCOPED_TRACE(i);
    const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, i);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(10u, r->slur.style);
    EXPECT_EQ(500, r->slur.middlePosition);
    const bool down = (GetStaffSymbol(staff, i)->flags & kStemDown) != 0;
    EXPECT_EQ(down ? -1000 : 1000, r->slur.middleHeight);
    EXPECT_EQ(i + 1, FindElementLinkIn(other ? other : staff, id, staff, kLinkSlur));
  }
  EXPECT_EQ(2, starts);
}

TEST(AbcNotes, BarLinesMakeRepeatsAndEndings) {
  Abc abc(Tune("|: A4 B4 |[1 A8 :|2 B8 |]"));
  ASSERT_TRUE(abc.ok()) << abc.result().error;
  ScoreHandle score = abc.score();
  std::vector<std::pair<int32_t, uint32_t>> marks;  // bar, kind
  const JumpMark* all = GetJumpMarks(score);
  for (int32_t i = 0; i < CountJumpMarks(score); ++i) marks.push_back({all[i].bar, all[i].sign * 100 + all[i].kind});
  const JumpMark& start = GetJumpMarkTemplate(3);
  const JumpMark& end = GetJumpMarkTemplate(4);
  const JumpMark& endingStart = GetJumpMarkTemplate(9);
  auto count = [&](const JumpMark& t) {
    int32_t n = 0;
    for (int32_t i = 0; i < CountJumpMarks(score); ++i) n += all[i].sign == t.sign && all[i].kind == t.kind;
    return n;
  };
  EXPECT_EQ(1, count(start));
  EXPECT_EQ(1, count(end));
  EXPECT_EQ(2, count(endingStart));
  bool first = false, second = false;
  for (int32_t i = 0; i < CountJumpMarks(score); ++i)
    if (all[i].kind == endingStart.kind && all[i].sign == endingStart.sign) {
      if (all[i].bar == 1) first = all[i].endingFlags[0] && !all[i].endingFlags[1];
      if (all[i].bar == 2) second = all[i].endingFlags[1] && !all[i].endingFlags[0];
    }
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

TEST(AbcNotes, PickUpMeasuresGetTheirOwnMeter) {
  struct Case {
    const char* body;
    int16_t numerator, denominator;
  } cases[] = {{"A2B2|c8|", 2, 4}, {"AB|c8|", 1, 4}, {"A3|c8|", 3, 8}};
  for (const Case& c : cases) {
    Abc abc(Tune(c.body));
    ASSERT_TRUE(abc.ok()) << c.body;
    TimeSignature first{}, second{};
    GetMeasureTimeSignature(abc.score(), 0, &first);
    GetMeasureTimeSignature(abc.score(), 1, &second);
    EXPECT_EQ(c.numerator, first.numerator) << c.body;
    EXPECT_EQ(c.denominator, first.denominator) << c.body;
    // The page shows the tune's meter over the pick-up, not its length.
    EXPECT_EQ(4, first.partA) << c.body;
    EXPECT_EQ(4, first.partDenominator) << c.body;
    EXPECT_EQ(4, second.numerator) << c.body;
    EXPECT_EQ(4, second.denominator) << c.body;
    EXPECT_EQ(GetMeasureStartTime(abc.score(), 1), abc.notes().back().tick) << c.body;
  }
}

TEST(AbcNotes, TiesJoinNotesOfOnePitch) {
  // A tie between lone notes makes one note that sounds once, shown split
  // where the first one ended; other ties stay links, drawn in the tie shape.
  struct Case {
    const char* body;
    std::vector<Note> notes;
    std::vector<int32_t> splits;  // each symbol's shown first length
    std::vector<std::pair<int32_t, int32_t>> links;
  } cases[] = {
      {"A2-A2 A", {{69, 0, 80640}, {69, 80640, 20160}}, {40320, 0}, {}},
      {"A-A-A B", {{69, 0, 60480}, {71, 60480, 20160}}, {40320, 0}, {}},  // each join keeps the length before it
      {"c4-|c4", {{72, 0, 161280}}, {80640}, {}},                       // over the bar line
      // The tied note after the bar line keeps the accidental; the next one is natural again.
      {"E4 ^F4-|F4 F4", {{64, 0, 80640}, {66, 80640, 161280}, {65, 241920, 80640}}, {0, 80640, 0}, {}},
      // Only the next note: a tie to another pitch gives its accidental to no later note.
      {"E4 ^F2-G2|F4", {{64, 0, 80640}, {66, 80640, 40320}, {67, 120960, 40320}, {65, 161280, 80640}}, {0, 0, 0, 0}, {}},
      {"E4 [^FA]4-|[FA]4 F4", {{64, 0, 80640}, {66, 80640, 161280}, {69, 80640, 161280}, {65, 241920, 80640}},
       {0, 80640, 80640, 0}, {}},
      {"A-B A", {{69, 0, 20160}, {71, 20160, 20160}, {69, 40320, 20160}}, {0, 0, 0}, {{0, 2}}},  // B between
      {"A B A", {{69, 0, 20160}, {71, 20160, 20160}, {69, 40320, 20160}}, {0, 0, 0}, {}},
      // Tied chord members sound once too, each held on its own; a rest
      // carries the time no held note carries.
      {"[CE]4- [CE]4 G", {{60, 0, 161280}, {64, 0, 161280}, {67, 161280, 20160}}, {80640, 80640, 0}, {}},
      {"[CE]2-[CE]2-[CE]2 G", {{60, 0, 120960}, {64, 0, 120960}, {67, 120960, 20160}}, {80640, 80640, 0}, {}},
      {"[C-E]4 [CE]4", {{60, 0, 161280}, {64, 0, 80640}, {64, 80640, 80640}}, {80640, 0, 0}, {}},
      {"C2-[CE]2 G2", {{-1, 0, 40320}, {60, 0, 80640}, {64, 40320, 40320}, {67, 80640, 40320}}, {40320, 0, 0, 0}, {}},
      {"[CE]4- C4 G", {{60, 0, 161280}, {64, 0, 80640}, {-1, 80640, 80640}, {67, 161280, 20160}}, {80640, 0, 0, 0}, {}},
      {"[CE]4- C4- [CE]4", {{60, 0, 241920}, {64, 0, 80640}, {-1, 80640, 80640}, {64, 161280, 80640}},
       {161280, 0, 0, 0}, {{1, 3}}},  // E's tie finds its note only after C
      // A rest between keeps the tie a drawn link.
      {"[CE]2- z [CE]2", {{60, 0, 40320}, {64, 0, 40320}, {-1, 40320, 20160}, {60, 60480, 40320}, {64, 60480, 40320}},
       {0, 0, 0, 0, 0}, {{0, 3}, {1, 4}}},
  };
  for (const Case& c : cases) {
    Abc abc(Tune(c.body));
    ASSERT_TRUE(abc.ok()) << c.body;
    EXPECT_EQ(c.notes, abc.notes()) << c.body;
    StaffHandle staff = abc.staff();
    std::vector<int32_t> splits;
    std::vector<std::pair<int32_t, int32_t>> links;
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      splits.push_back(GetStaffSymbol(staff, i)->splitLength);
      StaffHandle other = nullptr;
      const uint32_t id = GetElementLinkOut(staff, i, &other, kLinkSlur);
      if (id && IsTieLikeSlur(staff, i)) links.push_back({i, FindElementLinkIn(other ? other : staff, id, staff, kLinkSlur)});
      StaffHandle a, b;
      int32_t first = -1, last = -1;
      bool tuplet = false;
      if (GetLinkChainInfo(staff, i, &a, &first, &b, &last, &tuplet) > 1 && first == i) links.push_back({i, last});
    }
    EXPECT_EQ(c.splits, splits) << c.body;
    EXPECT_EQ(c.links, links) << c.body;
  }
}

TEST(AbcNotes, AVoiceOverlayPlaysWithTheBarsFirstNotesOnItsStaff) {
  // "&" starts the bar again on the same staff; the next bar goes on from
  // the later of the two ends.
  struct Case {
    const char* body;
    std::vector<Note> notes;  // the sounding notes
  } cases[] = {
      {"A2 B2 & c2 d2 | e8", {{69, 0, 40320}, {72, 0, 40320}, {71, 40320, 40320}, {74, 40320, 40320}, {76, 80640, 161280}}},
      {"A8 | B8 & c4 d4 | e8", {{69, 0, 161280}, {71, 161280, 161280}, {72, 161280, 80640}, {74, 241920, 80640},
                               {76, 322560, 161280}}},
      {"A8 & c8 & e8 | G8", {{69, 0, 161280}, {72, 0, 161280}, {76, 0, 161280}, {67, 161280, 161280}}},
      // The overlay may be the longer voice of the bar.
      {"A4 & c8 | G8", {{69, 0, 80640}, {72, 0, 161280}, {67, 161280, 161280}}},
      {"[CE]8 & G8 | A8", {{60, 0, 161280}, {64, 0, 161280}, {67, 0, 161280}, {69, 161280, 161280}}},
  };
  for (const Case& c : cases) {
    Abc abc(Tune(c.body));
    ASSERT_TRUE(abc.ok()) << c.body;
    EXPECT_EQ(1, abc.staffCount()) << c.body;
    std::vector<Note> sounding;
    for (const Note& n : abc.notes())
      if (n.pitch >= 0) sounding.push_back(n);
    EXPECT_EQ(c.notes, sounding) << c.body;
  }
}

// ---- The reader -----------------------------------------------------------------------------

TEST(AbcReader, LinesEscapesAndTextFields) {
  struct Case {
    const char* title;  // as written after "T:"
    const char* stored;  // the document's title, UTF-8
  } cases[] = {
      {"Caf\\'e", "Caf\xC3\xA9"},     {"\\`a la mode", "\xC3\xA0 la mode"}, {"\\\"uber", "\xC3\xBC" "ber"},
      {"Gar\\ccon", "Gar\xC3\xA7on"}, {"Stra\\sse", "Stra\xC3\x9F" "e"},   {"Espa\\~na", "Espa\xC3\xB1" "a"},
      {"A \\- B", "A = B"},            {"\\251 me", "\xC2\xA9 me"},         {"Cut \\x here", "Cut "},
      {"Tab\there", "Tab here"},       {"Per %% cent", "Per % cent"},       {"Note % a comment", "Note "},
      // UTF-8 is ABC's own set and stays as written; other high bytes are Windows-1252.
      {"M\xC3\xA4" "dchen \xE2\x99\xAA", "M\xC3\xA4" "dchen \xE2\x99\xAA"}, {"Caf\xE9", "Caf\xC3\xA9"},
      {"\\%\\%MIDI program 1", "%%MIDI program 1"}, {"Back\\\\slash \\& more", "Back\\slash & more"},
  };
  for (const Case& c : cases) {
    Abc abc(std::string("X:1\nT:") + c.title + "\nK:C\nABc\n");
    ASSERT_TRUE(abc.ok()) << c.title;
    EXPECT_STREQ(c.stored, abc.document().texts[0].text) << c.title;
  }
  // A field line ending in a backslash goes on with the next line, unless
  // that one is a field of its own.
  Abc continued("X:1\nT:The long \\\nname\nC:Someone \\\nK:C\nA\n");
  ASSERT_TRUE(continued.ok());
  EXPECT_STREQ("The long name", continued.document().texts[0].text);
  EXPECT_STREQ("Someone ", continued.document().texts[1].text);
  EXPECT_EQ((std::vector<int32_t>{69}), continued.pitches());
  // A comment or directive ending in a backslash takes its next line with it.
  Abc remark("X:1\nT:t\n%%directive 1 2 \\\n 3 4 5\n% comment \\\n 6 7\nL:1/8\nK:C\nA B\n");
  ASSERT_TRUE(remark.ok());
  EXPECT_EQ((std::vector<Note>{{69, 0, 20160}, {71, 20160, 20160}}), remark.notes());
  // A title past the field's size is cut to 1022 bytes.
  Abc longTitle("X:1\nT:" + std::string(1500, 'a') + "\nK:C\nA\n");
  ASSERT_TRUE(longTitle.ok());
  EXPECT_EQ(1022u, std::strlen(longTitle.document().texts[0].text));
  // Composer, information and the remarks built from the other fields.
  Abc texts("X:1\nT:One\nT:Two\nC:Trad.\nI:Info\nN:Note\nS:Here\nR:reel\nK:C\nA\n");
  ASSERT_TRUE(texts.ok());
  EXPECT_STREQ("One\rTwo", texts.document().texts[0].text);
  EXPECT_STREQ("Trad.", texts.document().texts[1].text);
  EXPECT_STREQ("Info\rNote\rSource : Here\rRhythm : reel", texts.document().texts[2].text);
  // A backslash and a blank end what a music line keeps.
  Abc cut(Tune("AB \\ cd"));
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ((std::vector<int32_t>{69, 71}), cut.pitches());
}

TEST(AbcReader, TunesAreSelectedByIndex) {
  const std::string file =
      "%abc\nX:1\nT:First\nK:G\nM:3/4\nL:1/4\nF3|\n\n"
      "X:2\nT:Second\nL:1/8\nM:4/4\nK:D\nc4|\n"
      "\nA B C\n"  // after the empty line: no tune's music
      "X:3\nT:Third\nc2\n";
  struct Case {
    int16_t index;
    bool ok;
    const char* title;
    std::vector<int32_t> pitches;
  } cases[] = {
      {0, true, "First", {66}},  // F sharp in G
      {1, true, "Second", {73}},
      {2, true, "Third", {73}},  // no K: of its own: the earlier tune's D major
      {3, false, "", {}},
  };
  for (const Case& c : cases) {
    Abc abc(file, c.index);
    EXPECT_EQ(c.ok, abc.ok()) << c.index;
    if (!abc.ok()) {
      EXPECT_TRUE(abc.result().messages.empty()) << "a missing tune fails quietly";
      continue;
    }
    EXPECT_STREQ(c.title, abc.document().texts[0].text) << c.index;
    EXPECT_EQ(c.pitches, abc.pitches()) << c.index;
  }
  // A stray line in the header, before K:, is no music.
  Abc stray("X:1\nT:t\nL:1/8\n1/4=120\nK:G\nB2 A|\n");
  ASSERT_TRUE(stray.ok());
  EXPECT_EQ((std::vector<Note>{{71, 0, 40320}, {69, 40320, 20160}}), stray.notes());
  EXPECT_EQ(3, CountAbcTunes(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  // Read whole, a file of several tunes is not one score.
  Abc whole(file, -1);
  EXPECT_FALSE(whole.ok());
  ASSERT_EQ(1u, whole.result().messages.size());
  EXPECT_EQ("This file doesn't include ABC music.", whole.result().messages[0]);
}

TEST(AbcReader, TunesOfAnEditedTextComeFromTheEdit) {
  // Tune 3 has no K: of its own and takes the one before it; each edit keeps
  // the text's length, so only its bytes tell the texts apart.
  const std::string first = "X:1\nT:One\nK:G\nF|\n\nX:2\nT:Two\nK:G\nF|\n\nX:3\nT:Three\nF|\n";
  std::string early = first, late = first;
  early[first.find("K:G")] = 'K', early[first.find("K:G") + 2] = 'D';  // tune 1 in D
  late[first.rfind("K:G") + 2] = 'C';                                  // tune 2 in C
  struct Step {
    const std::string* text;
    int16_t index;
    int32_t pitch;
  } steps[] = {
      {&first, 0, 66}, {&first, 1, 66}, {&first, 2, 66},  // read in turn
      {&early, 0, 66}, {&early, 2, 66},                    // tune 1's key is not carried past tune 2's
      {&first, 2, 66}, {&late, 1, 65}, {&late, 2, 65},     // back, then an edit after an earlier start
      {&first, 2, 66}, {&late, 2, 65},
  };
  for (const Step& step : steps) {
    Abc abc(*step.text, step.index);
    ASSERT_TRUE(abc.ok()) << step.index;
    EXPECT_EQ(std::vector<int32_t>{step.pitch}, abc.pitches())
        << (step.text == &first ? "first" : step.text == &early ? "early" : "late") << " " << step.index;
  }
}

TEST(AbcReader, PartsPlayInTheirOrder) {
  struct Case {
    const char* order;
    std::vector<int32_t> pitches;
    int32_t parts;  // played
  } cases[] = {
      {"P:ABA", {69, 71, 69}, 3},   {"P:(AB)", {69, 71}, 2},      {"P:(AB)3C", {69, 71, 69, 71, 69, 71, 72, 72}, 7},
      {"P:A2B", {69, 69, 71}, 3},   {"P:Ax2 B", {69, 69, 71}, 3}, {"P:B A0 C", {71, 72, 72}, 2},
      {"", {69, 71, 72, 72}, 3},
  };
  for (const Case& c : cases) {
    std::string text = std::string("X:1\nT:Parts\n") + c.order + (c.order[0] ? "\n" : "") + "L:1/4\nM:4/4\nK:C\nP:A\nA4|\nP:B\nB4|\nP:C\nc4|c4|\n";
    Abc abc(text);
    ASSERT_TRUE(abc.ok()) << c.order;
    EXPECT_EQ(c.pitches, abc.pitches()) << c.order;
    const std::vector<Note> notes = abc.notes();
    for (size_t i = 1; i < notes.size(); ++i) EXPECT_GT(notes[i].tick, notes[i - 1].tick) << c.order;
    // Each part played is labelled where it starts.
    int32_t labels = 0;
    for (int32_t t = 0; t < CountStaffTexts(abc.staff()); ++t)
      labels += std::strncmp(GetStaffTextItemString(abc.staff(), t), "PART:", 5) == 0;
    EXPECT_EQ(c.parts, labels) << c.order;
  }
  // A part the order names but the tune lacks stops the conversion.
  Abc missing("X:1\nT:Parts\nP:AZ\nL:1/4\nK:C\nP:A\nA4|\nP:B\nB4|\n");
  EXPECT_FALSE(missing.ok());
}

TEST(AbcReader, VoicesBecomeStavesAndContinue) {
  // With or without a blank after the field's colon.
  for (const char* body : {"V:1\nA2B2|\nV:2\nC4|\nV:1\nc2d2|\nV:2\nE4|", "V: 1\nA2B2|\nV: 2\nC4|\nV: 1\nc2d2|\nV:2\nE4|"}) {
    Abc abc(Tune(body));
    ASSERT_TRUE(abc.ok()) << abc.result().error;
    ASSERT_EQ(2, abc.staffCount()) << body;
    EXPECT_EQ((std::vector<Note>{{69, 0, 40320}, {71, 40320, 40320}, {72, 80640, 40320}, {74, 120960, 40320}}),
              abc.notes(0)) << body;
    EXPECT_EQ((std::vector<Note>{{60, 0, 80640}, {64, 80640, 80640}}), abc.notes(1)) << body;
  }
}

TEST(AbcReader, VoicesNamesStandBeforeTheirStaves) {
  Abc abc(Tune("V:1 name=\"R\xC3\xBC" "ckpos\" clef=treble\nA4|\nV:2 nm=Organo snm=\"Org.\"\nC4|\nV:3 clef=bass\nC,4|"));
  ASSERT_TRUE(abc.ok()) << abc.result().error;
  ASSERT_EQ(3, abc.staffCount());
  struct Case {
    const char* name;
    const char* shortName;
    int32_t mode;  // 0 no name, 1 the name on every system, 2 the short one after the first
  } cases[] = {{"R\xC3\xBC" "ckpos", "", 1}, {"Organo", "Org.", 2}, {"", "", 0}};
  for (int32_t s = 0; s < 3; ++s) {
    EXPECT_STREQ(cases[s].name, (*abc.staff(s))->name) << s;
    EXPECT_STREQ(cases[s].shortName, (*abc.staff(s))->shortName) << s;
    EXPECT_EQ(cases[s].mode, (*abc.staff(s))->nameDisplayMode) << s;
  }
}

TEST(AbcReader, TheHeadersKeyIsEveryVoicesKey) {
  // Voices named in the header before its K:, and voices met first in the music.
  for (const char* header : {"L:1/8\nM:4/4\nV:1\nV:2\n", "L:1/8\nM:4/4\nV:1\n", "L:1/8\nM:4/4\n"}) {
    Abc abc(std::string("X:1\nT:Test\n") + header + "K:D\nV:1\nF2c2|\nV:2\nF2c2|\n");
    ASSERT_TRUE(abc.ok()) << header;
    ASSERT_EQ(2, abc.staffCount()) << header;
    for (int32_t s = 0; s < 2; ++s) EXPECT_EQ((std::vector<int32_t>{66, 73}), abc.pitches(s)) << header << s;
  }
  // A voice's own key stays its own.
  Abc own("X:1\nT:Test\nL:1/8\nM:4/4\nK:D\nV:1\nF2c2|\nV:2\n[K:C]F2c2|\n");
  ASSERT_TRUE(own.ok());
  ASSERT_EQ(2, own.staffCount());
  EXPECT_EQ((std::vector<int32_t>{66, 73}), own.pitches(0));
  EXPECT_EQ((std::vector<int32_t>{65, 72}), own.pitches(1));
}

TEST(AbcReader, PolyvaneDialectMakesOnePartPerTune) {
  const std::string file = " %%POLYVANE\nX:1\nT:Top\nL:1/4\nK:C\nV:1\nc4|\n\nX:2\nT:Bottom\nL:1/4\nK:C\nV:1\nC4|\n";
  Abc abc(file, -1);
  ASSERT_TRUE(abc.ok()) << abc.result().error;
  EXPECT_STREQ("Top", abc.document().texts[0].text);
  ASSERT_EQ(2, abc.staffCount());
  EXPECT_EQ((std::vector<int32_t>{72}), abc.pitches(0));
  EXPECT_EQ((std::vector<int32_t>{60}), abc.pitches(1));
}

// ---- The music pass -------------------------------------------------------------------------

TEST(AbcMusic, InlineFieldsActAsFields) {
  struct Case {
    const char* body;
    std::vector<Note> notes;
  } cases[] = {
      {"F [K:G] F", {{65, 0, 20160}, {66, 20160, 20160}}},
      {"A [L:1/4] A", {{69, 0, 20160}, {69, 20160, 40320}}},
      {"A !trill! B", {{69, 0, 20160}, {71, 20160, 20160}}},
      {"A \"Am\" B", {{69, 0, 20160}, {71, 20160, 20160}}},
      {"L:1/4\nA B", {{69, 0, 40320}, {71, 40320, 40320}}},
  };
  for (const Case& c : cases) {
    Abc abc(Tune(c.body));
    ASSERT_TRUE(abc.ok()) << c.body;
    std::vector<Note> got = abc.notes();
    while (got.size() > c.notes.size() && got.back().pitch == -1) got.pop_back();
    EXPECT_EQ(c.notes, got) << c.body;
  }
  // Without L: the meter gives the length: an eighth in 3/4, a sixteenth in 2/4.
  Abc threeFour("X:1\nT:x\nM:3/4\nK:C\nA B\n");
  EXPECT_EQ(20160, threeFour.notes()[0].duration);
  Abc twoFour("X:1\nT:x\nM:2/4\nK:C\nA B\n");
  EXPECT_EQ(10080, twoFour.notes()[0].duration);
  // Whole-bar rests take their bars.
  Abc bars(Tune("Z2|A8|"));
  ASSERT_TRUE(bars.ok());
  EXPECT_EQ(2 * 161280, bars.notes().back().tick);
}

TEST(AbcMusic, IllegalCharactersAskOncePerPartWithTheOption) {
  static int asked = 0;
  static bool answer = true;
  AbcImportHooks hooks;
  hooks.Confirm = [](const char*) {
    ++asked;
    return answer;
  };
  ScopedAbcImportHooks scoped(hooks);
  InitLayers();
  TextStylePref& prefs = TextStylePrefs();
  const int16_t saved = prefs.abcImportMessages;
  struct Case {
    int16_t option;
    bool answer;
    int expectedAsked;
    bool ok;
  } cases[] = {{0, false, 0, true}, {1, true, 1, true}, {1, false, 1, false}};
  for (const Case& c : cases) {
    prefs.abcImportMessages = c.option;
    asked = 0;
    answer = c.answer;
    Abc abc(Tune("A r B r c"));
    EXPECT_EQ(c.expectedAsked, asked) << c.option << c.answer;
    EXPECT_EQ(c.ok, abc.ok()) << c.option << c.answer;
  }
  prefs.abcImportMessages = saved;
}

TEST(AbcMusic, DirectivesSetStaffKindsAndInstruments) {
  Abc abc(Tune("%%STAVE 7 'Strings'\n%%INSTR 'Flute' 3 7300\nA B", "L:1/8\n"));
  ASSERT_TRUE(abc.ok());
  EXPECT_STREQ("Strings", (*abc.staff())->name);
  EXPECT_EQ(7u, (*abc.staff())->kind);
  const InstrumentRecord* flute = GetScoreInstrument(abc.score(), (*abc.staff())->instrumentIndex);
  ASSERT_NE(nullptr, flute);
  EXPECT_STREQ("Flute", flute->name);
  EXPECT_EQ(2, flute->channel);
  EXPECT_EQ(7300, flute->programCode);
  EXPECT_EQ((std::vector<int32_t>{69, 71}), abc.pitches());  // the music after the directives
  // Out-of-range kinds and channels change nothing.
  Abc bad(Tune("%%STAVE 99 'X'\n%%INSTR 'Oboe' 40 -3\nA B", "L:1/8\n"));
  ASSERT_TRUE(bad.ok());
  EXPECT_STRNE("X", (*bad.staff())->name);
  EXPECT_EQ(kStandardStaff, static_cast<int32_t>((*bad.staff())->kind));
}

TEST(AbcMusic, EveryStaffHasAnInstrumentOfItsOwnToPlay) {
  const std::string cases[] = {
      Tune("A B c d|"),
      Tune("V:1\nA B c d|\nV:2\nC D E F|"),
      Tune("%%INSTR 'Flute' 3 7300\nA B"),
  };
  for (const std::string& text : cases) {
    Abc abc(text);
    ASSERT_TRUE(abc.ok()) << text;
    ScoreHandle score = abc.score();
    // What the player does to every instrument before it plays.
    for (int32_t i = 0; i < (*score)->instrumentCount; ++i)
      if (InstrumentRecord* r = GetScoreInstrument(score, i)) r->deviceKind = MakeTag("obsn");
    std::vector<int16_t> seen;
    for (int32_t s = 0; s < abc.staffCount(); ++s) {
      StaffHandle staff = abc.staff(s);
      if ((*staff)->kind == kTempoStaff) continue;
      const InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex);
      ASSERT_NE(nullptr, r) << text << " staff " << s;
      EXPECT_TRUE(r->used) << text << " staff " << s;
      EXPECT_EQ(1, AttachStaffDevice(score, staff)) << text << " staff " << s;
      EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), (*staff)->instrumentIndex)) << text;
      seen.push_back((*staff)->instrumentIndex);
    }
    EXPECT_FALSE(seen.empty()) << text;
  }
}

// ---- Hostile input --------------------------------------------------------------------------

TEST(AbcMusic, ChordSymbolsStandInTheChordBandOverTheirNotes) {
  struct Case {
    const char* body;
    std::vector<std::string> bands;  // the chord band's text, measure by measure
  } cases[] = {
      {"\"Am\"A2 B2 \"E7\"E4 | \"G\"G8 |", {"Am  E7 ", "G "}},
      // Annotations are no chord names; of alternatives the first is drawn.
      {"\"^Fine\"A2 \"_here\"B2 \"D/F#\"F4 | \"C;G\"C8 |", {"  D/F# ", "C "}},
      {"\"F\" [FAc]4 \"Bb(Gm)\"B4 | z8 |", {"F  Bb ", ""}},
  };
  for (const Case& c : cases) {
    Abc abc(Tune(c.body));
    ASSERT_TRUE(abc.ok()) << c.body;
    ASSERT_TRUE((*abc.staff())->textBands.chordBandOn) << c.body;
    // Above the staff's top line, not among its notes.
    const StaffRecord& s = **abc.staff();
    EXPECT_LT(s.geometry.chordBandOffset, s.geometry.refLineDistance - 4 * s.lineSpacing72) << c.body;
    for (size_t m = 0; m < c.bands.size(); ++m) {
      char buffer[kBandTextBufferSize];
      GetStaffTextAt(abc.staff(), static_cast<int32_t>(m), 0, 2, buffer, nullptr);
      EXPECT_EQ(c.bands[m], buffer) << c.body << " measure " << m;
    }
  }
  // A tune without chord names keeps its band off.
  Abc plain(Tune("\"^Slowly\"A2 B2 c4 |"));
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE((*plain.staff())->textBands.chordBandOn);
}

TEST(AbcMusic, AnnotationsStandOverOrUnderTheirNotes) {
  Abc abc(Tune("\"^SEGUE\"C \"4\"D \"_dolce\"E \"Am\"F|"));
  ASSERT_TRUE(abc.ok()) << abc.result().error;
  StaffHandle staff = abc.staff();
  struct Seen {
    std::string text;
    int32_t tick;
    bool below;
    bool operator==(const Seen& o) const { return text == o.text && tick == o.tick && below == o.below; }
  };
  std::vector<Seen> seen;
  for (int32_t t = 0; t < CountStaffTexts(staff); ++t) {
    const TextItem* item = GetStaffTextItem(staff, t);
    const std::string text = GetStaffTextItemString(staff, t);
    if (item && text.find("Am") == std::string::npos && text.rfind("PART:", 0) != 0)
      seen.push_back({text, item->start, item->top > 0});
  }
  // The chord symbol goes to the chord band, not among them.
  const std::vector<Seen> expected = {{"SEGUE", 0, false}, {"4", 20160, false}, {"dolce", 40320, true}};
  ASSERT_EQ(expected.size(), seen.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(expected[i] == seen[i]) << seen[i].text << " @" << seen[i].tick << (seen[i].below ? " below" : " over");
}

TEST(AbcMusic, LowStavesWithoutAWrittenClefTakeTheBassClef) {
  struct Case {
    const char* body;  // after "K:C"
    std::vector<uint32_t> clefs;  // each staff's clef kind: 1 treble, 2 bass
  } cases[] = {
      {"\nC,D,E,F,|G,A,B,C|", {2}},
      {"\nCDEF|GABc|", {1}},
      // High notes keep the plain treble clef.
      {"\nc'd'e'f'|g'a'b'c''|", {1}},
      // A written clef stays, whatever the notes.
      {" clef=treble\nC,D,E,F,|", {1}},
      {" clef=bass\ncdef|", {2}},
      {"\nV:1\ncdef|\nV:2\nC,D,E,F,|", {1, 2}},
      {"\nV:1 clef=treble\nC,D,E,F,|\nV:2 bass\ncdef|", {1, 2}},
  };
  for (const Case& c : cases) {
    Abc abc("X:1\nT:Test\nL:1/4\nM:4/4\nK:C" + std::string(c.body) + "\n");
    ASSERT_TRUE(abc.ok()) << c.body;
    ASSERT_EQ(static_cast<int32_t>(c.clefs.size()), abc.staffCount()) << c.body;
    for (size_t s = 0; s < c.clefs.size(); ++s) {
      ClefRecord clef{};
      GetClefAtMeasure(abc.staff(static_cast<int32_t>(s)), 0, &clef);
      EXPECT_EQ(c.clefs[s], clef.clefKind) << c.body << " staff " << s;
      EXPECT_EQ(0, clef.octaveShift) << c.body << " staff " << s;
    }
  }
}

TEST(AbcMusic, StavesDirectivesGroupTheirVoicesStaves) {
  struct Case {
    const char* directive;
    std::vector<std::vector<int32_t>> groups;  // kind, first and last staff of each group
  } cases[] = {
      {"%%staves {RH LH}", {{kGroupBraceBoth, 0, 1}}},
      // The voices' staves stand in the order the voices first play: RH, LH, S, A.
      {"%%score [S A] {RH LH}", {{kGroupBracket, 2, 3}, {kGroupBraceBoth, 0, 1}}},
      {"%%staves {(RH S) LH}", {{kGroupBraceBoth, 0, 2}}},
      // A group of one voice, one left open or a voice the tune lacks group nothing.
      {"%%staves {RH} [S", {}},
      {"%%staves {RH Bass}", {}},
      {"%%staves RH LH", {}},
      // Marks out of order or without their partner make nothing up.
      {"%%staves }{ RH ] LH {", {}},
      {"%%staves [RH LH} S A]", {{kGroupBracket, 0, 3}}},
  };
  for (const Case& c : cases) {
    Abc abc("X:1\nT:Test\nL:1/4\nM:4/4\n" + std::string(c.directive) +
            "\nK:C\nV:RH\ncdef|\nV:LH\nC,D,E,F,|\nV:S\ncdef|\nV:A\nCDEF|\n");
    ASSERT_TRUE(abc.ok()) << c.directive;
    ASSERT_EQ(4, abc.staffCount()) << c.directive;
    std::vector<std::vector<int32_t>> groups;
    for (int32_t g = 0; g < CountStaffGroups((*abc.score())->staffGroups); ++g) {
      const StaffGroupRecord* group = GetStaffGroup(abc.score(), g);
      groups.push_back({static_cast<int32_t>(group->kind), group->firstStaff, group->lastStaff});
    }
    EXPECT_EQ(c.groups, groups) << c.directive;
  }
}

TEST(AbcMusic, TempoFieldsBecomeTempoMarks) {
  struct Mark {
    int32_t tick;
    uint32_t beatTicks;
    int32_t perBeat;  // as written
    uint32_t layout;  // 1 the note and its count, 0 the words only
    std::string words;
  };
  struct Case {
    const char* header;
    const char* body;
    std::vector<Mark> marks;
  } cases[] = {
      {"L:1/8\nQ:1/4=144\n", "A8|", {{0, 40320, 144, 1, ""}}},
      {"L:1/8\nQ:3/8 = 60\n", "A8|", {{0, 60480, 60, 1, ""}}},
      {"L:1/8\nQ:\"Andante\"\n", "A8|", {{0, 40320, 120, 0, "Andante"}}},
      {"L:1/8\nQ:\"Allegro\" 1/2=60\n", "A8|", {{0, 80640, 60, 1, "Allegro"}}},
      {"L:1/8\nQ:1/4=ca. 80\n", "A8|", {{0, 40320, 80, 1, ""}}},
      {"L:1/4\nQ:1/4=90\n", "A4|", {{0, 40320, 90, 1, ""}}},
      {"L:1/4\nQ:90\n", "A4|", {{0, 40320, 90, 1, ""}}},
      // A change inside the music stands where it is written.
      {"L:1/8\nQ:1/4=100\n", "A8|[Q:1/8=200] B8|", {{0, 40320, 100, 1, ""}, {161280, 20160, 200, 1, ""}}},
      {"L:1/8\n", "A8|", {}},
  };
  for (const Case& c : cases) {
    Abc abc("X:1\nT:Test\n" + std::string(c.header) + "M:4/4\nK:C\n" + c.body + "\n");
    ASSERT_TRUE(abc.ok()) << c.header;
    int32_t count = 0;
    const DynamicsObject* objects = GetStaffObjects(abc.staff(), &count);
    std::vector<const DynamicsObject*> marks;
    for (int32_t i = 0; i < count; ++i)
      if (objects[i].objectType == kTempoMarkObject) marks.push_back(&objects[i]);
    std::sort(marks.begin(), marks.end(), [](auto a, auto b) { return a->startTick < b->startTick; });
    ASSERT_EQ(c.marks.size(), marks.size()) << c.header << c.body;
    for (size_t k = 0; k < marks.size(); ++k) {
      const Mark& m = c.marks[k];
      EXPECT_EQ(m.tick, marks[k]->startTick) << c.header << k;
      EXPECT_EQ(m.beatTicks, marks[k]->beatTicks) << c.header << k;
      EXPECT_EQ(m.perBeat, marks[k]->value1) << c.header << k;
      EXPECT_EQ(m.layout, marks[k]->tempoLayout) << c.header << k;
      EXPECT_EQ(m.words, marks[k]->text) << c.header << k;
    }
  }
}

TEST(AbcHostile, DamagedInputImportsOrFailsCleanly) {
  const std::string cases[] = {
      Tune("A B c"),                                    // cut: no bar, no line end below
      "X:1\nT:Cut\nK:C\nAB|c",                          // no final line end
      "X:1\nT:Long\nK:C\n" + std::string(10000, 'A') + "\n",
      "X:1\nT:Long\nK:C\n" + std::string(10000, '[') + "\n",
      "X:1\nT:Zero\nL:1/0\nM:3/0\nK:C\nA B [L:1/0] c\n",
      "X:1\nT:High\nK:C\nc''''''''''''''''''' C,,,,,,,,,,,,,,,,,,,,, A\n",
      Tune("A" + std::string(9999, '>') + "B"),
      Tune("A99999999999 B/99999999 C0 D"),
      Tune("(1abc (99abc (3:0:0abc"),
      Tune("A- -B ((((( ))))) {{{ }}} ]]]] [1 [99999 :|9 |:::|"),
      "X:1\nT:Voices\nK:C\n" + [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "V:" + std::to_string(i) + "\nA|\n";
        return s;
      }(),
      std::string("X:1\nT:Bytes\nK:C\n\x01\x02\xff\xfe\x80\\\x00 A\n", 26),
      "X:1\nT:Q\nQ:C=C0\nQ:1/0=5\nQ:99999999\nK:C\nA\n",
      "X:", "", "\xEF\xBB\xBF", "X:1\n%%STAVE\n%%INSTR '",
  };
  for (const std::string& text : cases) {
    InitLayers();
    DocumentRecord document{};
    InitDocumentRecord(&document);
    AbcImportResult result;
    const bool ok = ImportAbcBytes(&document, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, &result);
    if (ok) {
      ASSERT_NE(nullptr, document.currentScore);
      for (int32_t s = 0; s < (*document.currentScore)->staffCount; ++s) {
        StaffHandle staff = (*document.currentScore)->staves[s];
        for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
          const StaffSymbol* sym = GetStaffSymbol(staff, i);
          EXPECT_GE(sym->pitch, -2);
          EXPECT_LE(sym->duration, static_cast<uint32_t>(kAbcMaxDuration));
        }
      }
    } else {
      EXPECT_FALSE(result.error.empty());
    }
    DisposeDocumentContents(&document);
  }
}

TEST(AbcHostile, AFailedImportLeavesTheOpenDocument) {
  Abc abc(Tune("A B c"));
  ASSERT_TRUE(abc.ok());
  ScoreHandle before = abc.score();
  const std::string bad = "X:1\nT:a\nX:2\nT:b\n";
  AbcImportResult result;
  EXPECT_FALSE(ImportAbcBytes(&abc.document(), reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), 5, &result));
  EXPECT_EQ(before, abc.score());
  EXPECT_EQ((std::vector<int32_t>{69, 71, 72}), abc.pitches());
}

namespace {

// Each note's syllable in the verse, "" for a note without one.
std::vector<std::string> Syllables(Abc& abc, int32_t verse) {
  std::vector<std::string> out;
  StaffHandle s = abc.staff();
  for (int32_t i = 0; i < (*s)->symbolCount; ++i)
    if (GetStaffSymbol(s, i)->pitch >= 0) {
      std::string text = GetLyricSyllableAt(abc.score(), s, verse, GetSymbolTime(s, i));
      while (!text.empty() && (text.back() == ' ' || text.back() == '-')) text.pop_back();
      out.push_back(text);
    }
  return out;
}

TEST(AbcImport, WordsLinesGoUnderTheirNotes) {
  const struct {
    const char* name;
    const char* body;
    std::vector<std::string> verse1, verse2;
    bool sung = true;
  } cases[] = {
      {"syllables, a hold and a bar", "C D E|F2 G|A B c|]\nw:Twin-kle _ lit-tle | star", {"Twin", "kle", "", "lit", "tle", "star", "", ""}, {}},
      {"a bar already filled moves nothing", "C D E|F2 G|]\nw:a b c | d", {"a", "b", "c", "d", ""}, {}},
      {"a skipped note and a hyphen inside", "C D E F|]\nw:one * two\\-way", {"one", "", "two=way", ""}, {}},
      {"rests take no words", "C z D z|]\nw:la lu", {"la", "lu"}, {}},
      {"a second line is the second verse", "C D E|]\nw:one two three\nw:four five", {"one", "two", "three"}, {"four", "five", ""}},
      {"each music line its own words", "C D|\nw:a b\nE F|]\nw:c d", {"a", "b", "c", "d"}, {}},
      {"words after the tune are not sung", "C D|]\nW:not sung", {"", ""}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Abc abc(Tune(c.body, "L:1/4\nM:3/4\n"));
    ASSERT_TRUE(abc.ok());
    EXPECT_EQ(c.verse1, Syllables(abc, 0));
    if (!c.verse2.empty()) {
      EXPECT_EQ(c.verse2, Syllables(abc, 1));
    }
    EXPECT_EQ(c.sung, (*abc.staff())->sungVoice != 0) << "the staff with words gets its voice";
  }
}

}  // namespace
