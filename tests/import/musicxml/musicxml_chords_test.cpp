// MusicXML chord symbols: the names spelled from root, kind, degrees and
// bass; the band text each name is set into at the slot of its beat; the
// diagrams of frames with their strings, frets and barres, placed once the
// pages are laid out; and the line widths of the "defaults" element.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engraving/engraving_init.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/musicxml/musicxml_chords.h"
#include "import/musicxml/musicxml_import.h"
#include "import/musicxml/musicxml_tree.h"
#include "notation/notation_init.h"
#include "score/native/chord_blocks.h"
#include "score/native/score_format.h"
#include "score/objects/chord_storage.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "text/chords/chord_diagrams.h"
#include "text/chords/chord_names.h"
#include "text/chords/chord_symbols.h"
#include "text/staff_texts/staff_texts.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

void InitLayers() {
  static bool once = [] {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    StartNotationLayers();
    return true;
  }();
  (void)once;
}

class Imported {
 public:
  explicit Imported(const std::string& xml) {
    InitLayers();
    InitDocumentRecord(&document_);
    ok_ = ImportMusicXmlBytes(&document_, reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), "score.xml",
                              &result_);
  }
  ~Imported() { DisposeDocumentContents(&document_); }
  bool ok() const { return ok_; }
  ScoreHandle score() { return document_.currentScore; }
  StaffHandle staff(int32_t i = 0) { return (*score())->staves[i]; }
  // The chord band's text of a measure.
  std::string Band(int32_t measure) {
    char buffer[kBandTextBufferSize];
    GetStaffTextAt(staff(), measure, 0, 2, buffer, nullptr);
    return buffer;
  }
  std::vector<StaffChordDiagram> Diagrams() {
    std::vector<StaffChordDiagram> out;
    for (int32_t i = 0; i < (*staff())->diagramCount; ++i) out.push_back(*GetStaffChordDiagram(staff(), i));
    return out;
  }
  std::vector<std::string> FreeTexts() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < CountStaffTexts(staff()); ++i)
      if (GetStaffTextItem(staff(), i)->kind == kFreeTextItem) out.push_back(GetStaffTextItemString(staff(), i));
    return out;
  }

 private:
  DocumentRecord document_;
  ImportResult result_;
  bool ok_ = false;
};

// One part, divisions 1, 4/4; `defaults` goes before the part list.
std::string Score(const std::vector<std::string>& measures, const std::string& defaults = "") {
  std::string xml = "<?xml version=\"1.0\"?><score-partwise>" + defaults +
                    "<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part></part-list><part id=\"P1\">";
  for (size_t i = 0; i < measures.size(); i++) {
    xml += "<measure number=\"" + std::to_string(i + 1) + "\">";
    if (i == 0) xml += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>";
    xml += measures[i] + "</measure>";
  }
  return xml + "</part></score-partwise>";
}

std::string Quarter() { return "<note><pitch><step>C</step><octave>5</octave></pitch><duration>1</duration></note>"; }
std::string Quarters(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += Quarter();
  return out;
}

std::string Harmony(const char* root, const char* kind, const std::string& more = "") {
  return std::string("<harmony><root><root-step>") + root + "</root-step></root><kind>" + kind + "</kind>" + more +
         "</harmony>";
}

// The name of one "harmony" element.
std::string NameOf(const std::string& harmony) {
  std::string error;
  auto tree = ParseXmlTree(reinterpret_cast<const uint8_t*>(harmony.data()), harmony.size(), &error, true);
  EXPECT_TRUE(tree) << error;
  if (!tree || tree->root.children.empty()) return "";
  return MusicXmlChordName(tree->root.children[0]);
}

std::string Degree(int value, int alter, const char* type) {
  return "<degree><degree-value>" + std::to_string(value) + "</degree-value><degree-alter>" + std::to_string(alter) +
         "</degree-alter><degree-type>" + type + "</degree-type></degree>";
}

TEST(MusicXmlChords, NamesFollowTheKindsTable) {
  const struct {
    std::string harmony;
    const char* name;
  } cases[] = {
      {Harmony("C", "major"), "C"},
      {Harmony("C", "dominant"), "C7"},
      {Harmony("C", "major-seventh"), "CM7"},
      {Harmony("C", "minor-seventh"), "Cm7"},
      {Harmony("C", "diminished-seventh"), "Cdim7"},
      {Harmony("C", "half-diminished"), "Cdim7"},
      {Harmony("C", "diminished"), "Cdim"},
      {Harmony("C", "suspended-fourth"), "CSus4"},
      {Harmony("C", "suspended-second"), "CSus2"},
      {Harmony("C", "major-ninth"), "CM7/9"},
      {Harmony("C", "dominant-ninth"), "C9"},
      {Harmony("C", "minor-ninth"), "Cm9"},
      {Harmony("C", "minor-11th"), "Cm11"},
      {Harmony("C", "dominant-13th"), "C13"},
      {Harmony("C", "augmented"), "C+5"},
      {Harmony("C", "augmented-seventh"), "C7+5"},
      {Harmony("C", "major-sixth"), "C6"},
      {Harmony("C", "minor-sixth"), "Cm6"},
      {Harmony("C", "major-minor"), "CmM7"},
      {Harmony("C", "MAJOR-SEVENTH"), "CM7"},  // case is ignored
      {Harmony("C", "Neapolitan"), "C"},       // an unknown kind counts as major
      {Harmony("C", "major", Degree(9, 0, "add")), "CAdd9"},
      {Harmony("C", "major", Degree(5, 0, "subtract")), "COmit5"},
      {Harmony("C", "major-seventh", Degree(11, 1, "add")), "CM7Add+11"},
      {Harmony("B", "dominant", Degree(5, 1, "alter") + Degree(9, 1, "add")), "B7+9+5"},
      {Harmony("C", "major", Degree(6, -1, "add")), "CAdd-6"},
      // Altering a degree the kind lacks adds it altered.
      {Harmony("C", "major", Degree(11, 1, "alter")), "CAdd+11"},
      {Harmony("C", "major", "<bass><bass-step>E</bass-step><bass-alter>-1</bass-alter></bass>"), "C/Eb"},
      {Harmony("F", "major", "<bass><bass-step>C</bass-step><bass-alter>1</bass-alter></bass>"), "F/C#"},
      // A kind's own text completes the name: no bass follows.
      {"<harmony><root><root-step>C</root-step></root><kind text=\"min\">minor</kind>"
       "<bass><bass-step>G</bass-step></bass></harmony>",
       "Cmin"},
      {"<harmony><root><root-step text=\"Do\">C</root-step><root-alter>1</root-alter></root>"
       "<kind>dominant</kind></harmony>",
       "Do#7"},
      {"<harmony><root><root-step>E</root-step><root-alter>-1</root-alter></root><kind>minor</kind></harmony>",
       "Ebm"},
  };
  for (const auto& c : cases) EXPECT_EQ(NameOf(c.harmony), c.name) << c.harmony;
}

TEST(MusicXmlChords, DegreeTableMarksTheKindsRow) {
  int16_t degrees[kChordDegreeSlots];
  MusicXmlChordState chord;
  chord.kind = MusicXmlChordKindCode("suspended-second");
  ChordDegreesFromKind(chord, degrees);
  EXPECT_EQ(degrees[2], 0);  // a second stands for the third
  EXPECT_EQ(degrees[3], kDegreeNone);
  EXPECT_EQ(degrees[5], 0);
  chord.kind = MusicXmlChordKindCode("dominant-13th");
  chord.degrees[0] = MusicXmlChordDegree{13, 0, kDegreeSubtract};
  chord.degrees[1] = MusicXmlChordDegree{14, 0, kDegreeAdd};  // past the table: ignored
  chord.degreeCount = 2;
  ChordDegreesFromKind(chord, degrees);
  EXPECT_EQ(degrees[7], -1);
  EXPECT_EQ(degrees[11], 0);
  EXPECT_EQ(degrees[13], kDegreeNone);
  EXPECT_EQ(MusicXmlChordSuffix(degrees), "11");
}

TEST(MusicXmlChords, ANameTakesItsSlotAmongTheBandsWords) {
  const struct {
    const char* text;
    int32_t slot;
    const char* name;
    const char* result;
  } cases[] = {
      {"", 0, "C", "C "},
      {"", 2, "G7", "  G7 "},
      {"A B ", 2, "C", "A B C "},
      {"A B", 3, "C", "A B  C "},          // a last word without its separator gets one
      {"A  C ", 1, "B", "A B C "},          // a blank word is replaced
      {"A-B_C ", 1, "Dm", "A-B\xC2\xA0" "Dm C "},  // two chords on one slot stay together
      {"A ", 0, "C-", "A\xC2\xA0" "C-"},    // a name ending with a separator takes no blank
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_TRUE(PutChordNameAtSlot(&text, c.slot, c.name)) << c.text;
    EXPECT_EQ(text, c.result) << c.text << " / " << c.slot;
  }
  std::string full(509, 'x');
  EXPECT_FALSE(PutChordNameAtSlot(&full, 1, "C7"));  // 511 characters are too many
  EXPECT_EQ(full, std::string(509, 'x'));
}

TEST(MusicXmlChords, ChordNamesStandOverTheirBeats) {
  Imported doc(Score({Harmony("C", "major") + Quarter() + Quarter() + Harmony("G", "dominant") + Quarter() +
                          Quarter(),
                      Harmony("A", "minor") + Quarters(3) + Harmony("F", "major") + Quarter(),
                      "<harmony><root><root-step>D</root-step></root><kind>minor</kind><offset>2</offset></harmony>" +
                          Quarters(4),
                      // Half a beat or more before a beat goes to that beat; less stays.
                      "<harmony><root><root-step>E</root-step></root><kind>minor</kind><offset>1.5</offset></harmony>"
                      "<harmony><root><root-step>B</root-step></root><kind>minor</kind><offset>2.6</offset></harmony>" +
                          Quarters(4)}));
  ASSERT_TRUE(doc.ok());
  const TextBand* band = GetStaffTextBand(doc.staff(), 2);
  ASSERT_NE(band, nullptr);  // switched on by the first chord
  EXPECT_EQ(doc.Band(0), "C  G7 ");
  EXPECT_EQ(doc.Band(1), "Am   F ");
  EXPECT_EQ(doc.Band(2), "  Dm ");  // its offset moves it two beats on
  EXPECT_EQ(doc.Band(3), "  Em Bm ");
  EXPECT_TRUE(doc.Diagrams().empty());
  EXPECT_TRUE(doc.FreeTexts().empty());
}

TEST(MusicXmlChords, TheBandOpensWhereTheFirstChordStands) {
  const struct {
    const char* attributes;
    double spaces;  // the band's top above the bottom line, in spaces
  } cases[] = {
      {"", 6},                       // above by default: two spaces over the top line
      {" placement=\"below\"", -2},  // six spaces under the top line
      {" default-y=\"50\"", 9},      // five spaces over the top line
  };
  for (const auto& c : cases) {
    Imported doc(Score({std::string("<harmony") + c.attributes +
                        "><root><root-step>C</root-step></root><kind>major</kind></harmony>" + Quarters(4)}));
    ASSERT_TRUE(doc.ok());
    const StaffRecord& s = **doc.staff();
    ASSERT_TRUE(s.textBands.chordBandOn) << c.attributes;
    const double spacing = s.lineSpacing72;
    const double expected = std::max(4.0, s.geometry.refLineDistance - c.spaces * spacing - 4);
    EXPECT_NEAR(s.geometry.chordBandOffset, expected, 1) << c.attributes;
    EXPECT_GE(s.geometry.bodyHeight, s.geometry.chordBandOffset + s.textBands.chordBand.lineHeight) << c.attributes;
  }
}

TEST(MusicXmlChords, TwoChordsOnOneBeatKeepBoth) {
  Imported doc(Score({Harmony("C", "major") + Harmony("F", "minor-sixth") + Quarters(4)}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Band(0), "C\xC2\xA0" "Fm6 ");
}

// A flat degree's '-' would end the name's syllable in the band and move
// every later chord of the measure onto the next beat.
TEST(MusicXmlChords, FlatDegreesKeepANameInItsSlot) {
  Imported doc(Score({Harmony("C", "major", Degree(5, -1, "alter")) + Quarter() +
                          Harmony("C", "major", Degree(6, -1, "add")) + Quarter() + Harmony("G", "dominant") +
                          Quarters(2),
                      Harmony("C", "dominant", Degree(9, -1, "add")) + Quarters(4)}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Band(0), "C=5 CAdd=6 G7 ");
  EXPECT_EQ(doc.Band(1), "C7=9 ");
  // The chords the band plays are read back on their beats, flats and all.
  BuildStaffChordTable(doc.staff());
  std::vector<std::pair<int32_t, std::string>> played;
  ChordTableEntry entry{};
  for (int32_t i = 0; GetChordTableEntry(doc.staff(), i, &entry); ++i)
    if (entry.chord.text[0]) played.emplace_back(entry.tick, entry.chord.text);
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {0, "C-5"}, {40320, "CAdd-6"}, {2 * 40320, "G7"}, {4 * 40320, "C7-9"}};
  EXPECT_EQ(played, expected);
}

TEST(MusicXmlChords, SyllableNamesSpellTheRoot) {
  InitLayers();
  SetLetterNoteNames(false);
  char syllable[8];
  NoteNameAt(syllable, 0);
  Imported doc(Score({Harmony("C", "dominant") + Quarters(4)}));
  SetLetterNoteNames(true);
  ASSERT_TRUE(doc.ok());
  EXPECT_NE(std::string(syllable), "C");
  EXPECT_EQ(doc.Band(0), std::string(syllable) + "7 ");
  EXPECT_TRUE(TextStylePrefs().letterNoteNames != 0);
}

std::string FrameNote(int string, int fret, const std::string& more = "") {
  return "<frame-note><string>" + std::to_string(string) + "</string><fret>" + std::to_string(fret) + "</fret>" +
         more + "</frame-note>";
}

TEST(MusicXmlChords, FramesBecomeDiagramsOfTheFilesFrets) {
  // C major: low E open, A at 3, D at 2, G open, B at 1, high E not given.
  const std::string c = "<frame><frame-strings>6</frame-strings><frame-frets>4</frame-frets>" + FrameNote(6, 0) +
                        FrameNote(5, 3) + FrameNote(4, 2) + FrameNote(3, 0) + FrameNote(2, 1) + "</frame>";
  // F barre at the first fret from the fifth position, its barre closed
  // on the high string; a string number past the frame's is left out.
  const std::string f = "<frame><frame-strings>6</frame-strings><frame-frets>5</frame-frets><first-fret>5</first-fret>" +
                        FrameNote(6, 5, "<barre type=\"start\"/>") + FrameNote(5, 7) + FrameNote(9, 7) +
                        FrameNote(1, 5, "<barre type=\"stop\"/>") + "</frame>";
  Imported doc(Score({Harmony("C", "major", c) + Quarter() + Harmony("A", "minor", f) + Quarters(3)}));
  ASSERT_TRUE(doc.ok());
  const auto diagrams = doc.Diagrams();
  ASSERT_EQ(diagrams.size(), 2u);
  EXPECT_STREQ(diagrams[0].chord.text, "C");
  EXPECT_EQ(std::string(diagrams[0].fingering.strings, 6), std::string("0  0 x"));
  EXPECT_EQ(diagrams[0].fingering.baseFret, 1);
  ASSERT_EQ(diagrams[0].fingering.barreCount, 3);
  const int8_t expected[3][3] = {{2, 1, 1}, {1, 2, 2}, {0, 4, 4}};  // fret above the first, strings
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(diagrams[0].fingering.barres[i].fret, expected[i][0]) << i;
    EXPECT_EQ(diagrams[0].fingering.barres[i].firstString, expected[i][1]) << i;
    EXPECT_EQ(diagrams[0].fingering.barres[i].lastString, expected[i][2]) << i;
  }
  const DiagramFingering& barre = diagrams[1].fingering;
  EXPECT_EQ(barre.baseFret, 5);
  ASSERT_EQ(barre.barreCount, 2);
  EXPECT_EQ(barre.barres[0].fret, 0);
  EXPECT_EQ(barre.barres[0].firstString, 0);
  EXPECT_EQ(barre.barres[0].lastString, 5);  // across every string
  EXPECT_EQ(barre.barres[1].fret, 2);
  // Each is an entry of the staff's dictionary, found again by its key.
  for (const StaffChordDiagram& d : diagrams) {
    EXPECT_EQ(d.id, HashStaffChordDiagram(&d));
    EXPECT_GE(d.dictionaryIndex, kGlobalDictionaryLimit);
    EXPECT_EQ(FindDiagramById((*doc.staff())->chordBand.diagramDictionary, d.id),
              d.dictionaryIndex - kGlobalDictionaryLimit);
  }
  // Placed on the laid-out measures: by position, the later one further
  // right, above the staff's top line and standing on its place.
  EXPECT_TRUE(diagrams[0].byPosition);
  EXPECT_LT(diagrams[0].box.left, diagrams[1].box.left);
  EXPECT_GT(diagrams[0].box.right, diagrams[0].box.left);
  const double spacing = (*doc.staff())->lineSpacing72;
  EXPECT_NEAR(diagrams[0].box.right - diagrams[0].box.left, 42 * spacing / 10 * 32, 32);  // 6 strings x 7 tenths
  EXPECT_NEAR(diagrams[0].box.bottom - diagrams[0].box.top, 6 * spacing, 1);           // (4 frets + 2) tenths x 10
  EXPECT_LE(diagrams[0].box.bottom, -4 * spacing + 1);
  EXPECT_TRUE(doc.Band(0).empty());
}

// A diagram's dictionary entry is found again by the diagram's content key:
// the same chord with the same fingering shares it, another fingering or
// another chord on the same fingering adds one of its own.
TEST(MusicXmlChords, DiagramsShareTheEntryOfTheirKey) {
  const std::string c = "<frame><frame-strings>6</frame-strings><frame-frets>4</frame-frets>" + FrameNote(5, 3) +
                        FrameNote(4, 2) + FrameNote(2, 1) + "</frame>";
  const std::string other = "<frame><frame-strings>6</frame-strings><frame-frets>4</frame-frets>" + FrameNote(5, 3) +
                            FrameNote(4, 2) + FrameNote(2, 1) + FrameNote(1, 3) + "</frame>";
  Imported doc(Score({Harmony("C", "major", c) + Quarter() + Harmony("C", "major", c) + Quarter() +
                      Harmony("C", "major", other) + Quarter() + Harmony("A", "minor", c) + Quarter()}));
  ASSERT_TRUE(doc.ok());
  const auto diagrams = doc.Diagrams();
  ASSERT_EQ(diagrams.size(), 4u);
  const DiagramDictionary dictionary = (*doc.staff())->chordBand.diagramDictionary;
  EXPECT_EQ(CountDiagramEntries(dictionary), 3);
  const struct {
    size_t a, b;
    bool shared;
  } pairs[] = {{0, 1, true}, {0, 2, false}, {0, 3, false}, {2, 3, false}};
  for (const auto& p : pairs) {
    EXPECT_EQ(diagrams[p.a].id == diagrams[p.b].id, p.shared) << p.a << " " << p.b;
    EXPECT_EQ(diagrams[p.a].dictionaryIndex == diagrams[p.b].dictionaryIndex, p.shared) << p.a << " " << p.b;
  }
  // Each entry holds what its diagram was keyed by.
  for (const StaffChordDiagram& d : diagrams) {
    const int32_t index = d.dictionaryIndex - kGlobalDictionaryLimit;
    ASSERT_GE(index, 0);
    ASSERT_LT(index, CountDiagramEntries(dictionary));
    const DiagramEntry& e = (*dictionary)[index];
    EXPECT_EQ(e.id, d.id);
    EXPECT_STREQ(e.chord.text, d.chord.text);
    EXPECT_EQ(std::string(e.strings, 6), std::string(d.fingering.strings, 6));
    EXPECT_EQ(e.baseFret, d.fingering.baseFret);
    EXPECT_EQ(e.barreCount, d.fingering.barreCount);
  }
}

TEST(MusicXmlChords, ADamagedFrameStaysInsideTheDiagram) {
  // Strings, frets and sizes far outside, more notes than a diagram holds.
  std::string notes;
  for (int i = 1; i <= 12; ++i) notes += FrameNote(i % 7, i * 40000);
  notes += FrameNote(-3, 2) + FrameNote(2, -1) + FrameNote(3, 1) + FrameNote(4, 1) + FrameNote(5, 1) +
           FrameNote(6, 1) + FrameNote(1, 1) + FrameNote(2, 1) + FrameNote(3, 2, "<barre type=\"stop\"/>");
  const std::string frame = "<frame width=\"1e30\" height=\"-5\"><frame-strings>99999</frame-strings>"
                            "<frame-frets>-7</frame-frets><first-fret>2147483647</first-fret>" +
                            notes + "</frame>";
  Imported doc(Score({Harmony("", "", frame) + Quarters(4)}));
  ASSERT_TRUE(doc.ok());
  const auto diagrams = doc.Diagrams();
  ASSERT_EQ(diagrams.size(), 1u);
  EXPECT_LE(diagrams[0].fingering.barreCount, kDiagramMaxBarres);
  for (int i = 0; i < diagrams[0].fingering.barreCount; ++i) {
    EXPECT_GE(diagrams[0].fingering.barres[i].firstString, 0);
    EXPECT_LT(diagrams[0].fingering.barres[i].lastString, kDiagramStrings);
  }
}

TEST(MusicXmlChords, DefaultsLineWidthsBecomeTheScoresWidths) {
  const std::string defaults =
      "<defaults><appearance><line-width type=\"stem\">3</line-width><line-width type=\"staff\">4</line-width>"
      "<line-width type=\"heavy barline\">5</line-width><line-width type=\"leger\">2</line-width>"
      "<note-size type=\"grace\">60</note-size></appearance></defaults>";
  Imported doc(Score({Quarters(4)}, defaults));
  ASSERT_TRUE(doc.ok());
  const double spacing = (*doc.staff())->lineSpacing72;
  const ScoreFormatRecord& format = (*doc.score())->format;
  EXPECT_EQ(format.thicknesses6[kFormatStemWidth], static_cast<int16_t>(std::floor(3 * spacing * 0.54 + 0.5)));
  EXPECT_EQ(format.thicknesses6[kFormatStaffLineWidth], static_cast<int16_t>(std::floor(4 * spacing * 0.54 + 0.5)));
  EXPECT_EQ(format.thickBarLineWidth, static_cast<int16_t>(std::floor(5 * spacing * 0.54 + 0.5)));
  EXPECT_EQ(format.ledgerLineWidth, static_cast<int16_t>(std::floor(2 * spacing * 0.54 + 0.5)));
  EXPECT_EQ(format.graceNoteSize, 50);  // 60 / 1.2
  ScoreFormatRecord plain{};
  SetDefaultScoreFormat(&plain);
  EXPECT_EQ(format.thicknesses6[kFormatBarLineWidth], plain.thicknesses6[kFormatBarLineWidth]);  // not given
  // A score the file gives no widths keeps the drawing's own.
  Imported bare(Score({Quarters(4)}));
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ((*bare.score())->format.thickBarLineWidth, 0);
  EXPECT_EQ((*bare.score())->format.ledgerLineWidth, 0);
  EXPECT_EQ((*bare.score())->format.graceNoteSize, 0);
}

}  // namespace
