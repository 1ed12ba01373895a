// MusicXML directions from small hand-written documents: the staff objects
// they make (dynamic marks, hairpins with their levels, pedal marks, octave
// lines and the notes under them, tempo marks), rehearsal marks, free texts
// and where the objects stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/musicxml/musicxml_import.h"
#include "notation/notation_init.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "score/objects/rehearsal_marks.h"
#include "score/objects/staff_objects.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/staff_symbols.h"
#include "text/staff_texts/staff_texts.h"

namespace {

class Imported {
 public:
  explicit Imported(const std::string& xml) {
    // The staves get their real geometry, as in the program.
    static bool once = [] {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      StartNotationLayers();
      return true;
    }();
    (void)once;
    InitDocumentRecord(&document_);
    ok_ = ImportMusicXmlBytes(&document_, reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), "score.xml",
                              &result_);
  }
  ~Imported() { DisposeDocumentContents(&document_); }
  bool ok() const { return ok_; }
  bool Warned(const std::string& text) const {
    for (const std::string& w : result_.warnings)
      if (w == text) return true;
    return false;
  }
  ScoreHandle score() { return document_.currentScore; }
  DocumentRecord* document() { return &document_; }
  StaffHandle staff(int32_t i) { return (*score())->staves[i]; }
  std::vector<DynamicsObject> Objects(int32_t i = 0) {
    int32_t n = 0;
    const DynamicsObject* o = GetStaffObjects(staff(i), &n);
    return o ? std::vector<DynamicsObject>(o, o + n) : std::vector<DynamicsObject>{};
  }
  // Staff-space eighths in the staff's own units.
  double Units(double eighths, int32_t i = 0) { return eighths * (*staff(i))->lineSpacing72 / 8; }
  std::vector<int32_t> Pitches(int32_t i = 0) {
    std::vector<int32_t> out;
    for (int32_t k = 0; k < (*staff(i))->symbolCount; k++) out.push_back(GetStaffSymbol(staff(i), k)->pitch);
    return out;
  }

 private:
  DocumentRecord document_;
  ImportResult result_;
  bool ok_ = false;
};

// One part from the measures' inner text; divisions 1, 4/4.
std::string Score(const std::vector<std::string>& measures) {
  std::string xml =
      "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>A</part-name>"
      "</score-part></part-list><part id=\"P1\">";
  for (size_t i = 0; i < measures.size(); i++) {
    xml += "<measure number=\"" + std::to_string(i + 1) + "\">";
    if (i == 0) xml += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>";
    xml += measures[i] + "</measure>";
  }
  return xml + "</part></score-partwise>";
}

std::string Note(const char* step, int octave, int duration, const std::string& extra = "") {
  return std::string("<note><pitch><step>") + step + "</step><octave>" + std::to_string(octave) +
         "</octave></pitch><duration>" + std::to_string(duration) + "</duration>" + extra + "</note>";
}

std::string Direction(const std::string& types, const std::string& attributes = "", const std::string& after = "") {
  return "<direction" + attributes + "><direction-type>" + types + "</direction-type>" + after + "</direction>";
}

std::string FourQuarters() { return Note("C", 5, 1) + Note("D", 5, 1) + Note("E", 5, 1) + Note("F", 5, 1); }

constexpr int32_t kQuarter = 40320;

TEST(MusicXmlDirections, DynamicsNamesGiveTheirMarkOrACustomText) {
  const struct {
    const char* children;
    uint32_t type;
    const char* text;
    int16_t velocity;
  } cases[] = {
      {"<p/>", 5, "", 60},
      {"<mp/>", 6, "", 80},
      {"<fff/>", 10, "", 200},
      {"<s/><f/><z/>", 15, "", 100},  // names joined: "sfz"
      {"<sfp/>", 25, "", 100},
      {"<pppp/>", 28, "", 100},
      {"<rfz/>", 33, "", 100},
      {"<mf/><p/>", 7, "$m$f$p", 100},
      {"<other-dynamics>abc</other-dynamics>", 7, "", 100},
  };
  for (const auto& c : cases) {
    Imported doc(Score({Direction(std::string("<dynamics>") + c.children + "</dynamics>") + FourQuarters()}));
    ASSERT_TRUE(doc.ok());
    const auto objects = doc.Objects();
    ASSERT_EQ(objects.size(), 1u) << c.children;
    EXPECT_EQ(objects[0].objectType, c.type) << c.children;
    EXPECT_STREQ(objects[0].text, c.text) << c.children;
    EXPECT_EQ(objects[0].value1, c.velocity) << c.children;
    EXPECT_EQ(objects[0].startTick, 0) << c.children;
    EXPECT_EQ(objects[0].endTick, kQuarter / 2) << c.children;
  }
}

TEST(MusicXmlDirections, ALongCustomMarkStaysInsideItsText) {
  // 300 one-letter names: the joined names stop below 256 letters, each
  // stored after its '$'.
  std::string many;
  for (int i = 0; i < 300; i++) many += "<m/>";
  Imported doc(Score({Direction("<dynamics>" + many + "</dynamics>") + FourQuarters()}));
  ASSERT_TRUE(doc.ok());
  const auto objects = doc.Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].objectType, 7u);
  EXPECT_EQ(std::strlen(objects[0].text), 2u * 255u);
}

TEST(MusicXmlDirections, HairpinsTakeTheLevelInForceAndCloseByNumber) {
  const struct {
    const char* before;   // a mark before the wedge, or none
    const char* opening;  // the wedge's type
    int16_t from, to;
    uint32_t type;
  } cases[] = {
      {"", "crescendo", 50, 100, kHairpinCrescendo},
      {"", "diminuendo", 100, 50, kHairpinDecrescendo},
      {"<dynamics><p/></dynamics>", "crescendo", 60, 75, kHairpinCrescendo},
      {"<dynamics><p/></dynamics>", "diminuendo", 60, 48, kHairpinDecrescendo},
  };
  for (const auto& c : cases) {
    std::string before = *c.before ? Direction(c.before) : "";
    Imported doc(Score({before + Direction(std::string("<wedge type=\"") + c.opening + "\"/>") + Note("C", 5, 1) +
                        Note("D", 5, 1) + Direction("<wedge type=\"stop\"/>") + Note("E", 5, 2)}));
    ASSERT_TRUE(doc.ok());
    const auto objects = doc.Objects();
    const DynamicsObject& wedge = objects.back();
    EXPECT_EQ(wedge.objectType, c.type) << c.opening << " after " << c.before;
    EXPECT_EQ(wedge.startTick, 0);
    EXPECT_EQ(wedge.endTick, 2 * kQuarter);
    EXPECT_EQ(wedge.value1, c.from) << c.opening << " after " << c.before;
    EXPECT_EQ(wedge.value2, c.to) << c.opening << " after " << c.before;
    EXPECT_NEAR(wedge.endY - wedge.startY, doc.Units(12), 1.0);
  }
}

TEST(MusicXmlDirections, WedgeStopsMatchTheirNumberOrTheLatestOpening) {
  // Two hairpins open; the stop of number 1 closes the first, a stop
  // without number the latest one left.
  Imported numbered(Score({Direction("<wedge type=\"crescendo\" number=\"1\"/>") + Note("C", 5, 1) +
                           Direction("<wedge type=\"diminuendo\" number=\"2\"/>") + Note("D", 5, 1) +
                           Direction("<wedge type=\"stop\" number=\"1\"/>") + Note("E", 5, 1) +
                           Direction("<wedge type=\"stop\"/>") + Note("F", 5, 1)}));
  ASSERT_TRUE(numbered.ok());
  const auto objects = numbered.Objects();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].objectType, kHairpinCrescendo);
  EXPECT_EQ(objects[0].startTick, 0);
  EXPECT_EQ(objects[0].endTick, 2 * kQuarter);
  EXPECT_EQ(objects[1].objectType, kHairpinDecrescendo);
  EXPECT_EQ(objects[1].startTick, kQuarter);
  EXPECT_EQ(objects[1].endTick, 3 * kQuarter);

  // A stop with nothing open makes nothing and is reported; "continue"
  // opens a new hairpin the next stop closes as a diminuendo.
  Imported orphan(Score({Direction("<wedge type=\"stop\"/>") + Note("C", 5, 1) +
                         Direction("<wedge type=\"crescendo\"/>") + Note("D", 5, 1) +
                         Direction("<wedge type=\"continue\"/>") + Note("E", 5, 1) +
                         Direction("<wedge type=\"stop\"/>") + Note("F", 5, 1)}));
  ASSERT_TRUE(orphan.ok());
  EXPECT_TRUE(orphan.Warned("Wedge inconsistency"));
  const auto two = orphan.Objects();
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].objectType, kHairpinDecrescendo);
  EXPECT_EQ(two[0].startTick, 2 * kQuarter);
}

TEST(MusicXmlDirections, OctaveLinesMoveTheNotesTheyCover) {
  const struct {
    const char* type;
    int size;
    uint32_t objectType;
    int32_t shift;  // of the covered notes' written pitch
  } cases[] = {
      {"down", 8, 18, -12},
      {"up", 8, 19, 12},
      {"down", 15, 20, -24},
      {"up", 15, 21, 24},
      {"down", 9, 18, -12},  // any other size counts as 8
  };
  for (const auto& c : cases) {
    const std::string open = std::string("<octave-shift type=\"") + c.type + "\" size=\"" + std::to_string(c.size) + "\"/>";
    Imported doc(Score({Note("C", 5, 1) + Direction(open) + Note("D", 5, 1) + Note("E", 5, 1) +
                            Direction("<octave-shift type=\"stop\" size=\"" + std::to_string(c.size) + "\"/>") +
                            Note("F", 5, 1)}));
    ASSERT_TRUE(doc.ok());
    const auto objects = doc.Objects();
    ASSERT_EQ(objects.size(), 1u) << c.type << c.size;
    EXPECT_EQ(objects[0].objectType, c.objectType) << c.type << c.size;
    EXPECT_EQ(objects[0].startTick, kQuarter);
    EXPECT_EQ(objects[0].endTick, 3 * kQuarter - 2);
    EXPECT_EQ(doc.Pitches(), (std::vector<int32_t>{72, 74 + c.shift, 76 + c.shift, 77})) << c.type << c.size;
  }
  Imported orphan(Score({Direction("<octave-shift type=\"stop\"/>") + FourQuarters()}));
  EXPECT_TRUE(orphan.Warned("Octave-shift inconsistency"));
  EXPECT_TRUE(orphan.Objects().empty());
  EXPECT_EQ(orphan.Pitches(), (std::vector<int32_t>{72, 74, 76, 77}));
}

TEST(MusicXmlDirections, PedalStartGoesDownEveryOtherTypeUp) {
  Imported doc(Score({Direction("<pedal type=\"start\"/>") + Note("C", 5, 1) + Direction("<pedal type=\"change\"/>") +
                      Note("D", 5, 1) + Direction("<pedal type=\"STOP\"/>") + Note("E", 5, 2)}));
  ASSERT_TRUE(doc.ok());
  const auto objects = doc.Objects();
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].objectType, kPedalDownObject);
  EXPECT_EQ(objects[1].objectType, kPedalUpObject);
  EXPECT_EQ(objects[1].startTick, kQuarter);
  EXPECT_EQ(objects[2].objectType, kPedalUpObject);
  EXPECT_NEAR(objects[0].endY - objects[0].startY, doc.Units(16), 1.0);
}

TEST(MusicXmlDirections, PlacementFollowsTheFileOrTheStaffsLyricsLine) {
  // Staff-space units below the bottom line (top line -32): a dynamic mark
  // spans 8 units either side of its position.
  const struct {
    const char* placement;  // on the direction
    const char* position;   // on the dynamics element
    int32_t middle;
  } cases[] = {
      {" placement=\"above\"", "", -48},
      {" placement=\"below\"", "", 16},
      {"", "", 16},  // no lyrics line: below
      {" placement=\"above\"", " default-y=\"-60\"", 16},
      {" placement=\"below\"", " default-y=\"15\"", -44},
      {" placement=\"sideways\"", "", 16},
  };
  for (const auto& c : cases) {
    Imported doc(Score({Direction(std::string("<dynamics") + c.position + "><f/></dynamics>", c.placement) +
                        FourQuarters()}));
    ASSERT_TRUE(doc.ok());
    const auto objects = doc.Objects();
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_GT((*doc.staff(0))->lineSpacing72, 0);
    const double bottomLine = (*doc.staff(0))->geometry.refLineDistance;
    EXPECT_NEAR((objects[0].startY + objects[0].endY) / 2.0, bottomLine + doc.Units(c.middle), 1.0)
        << c.placement << c.position;
  }
}

TEST(MusicXmlDirections, MarksLeftBelowTheStaffClearTheHeadsUnderThem) {
  // Eighths of a space below the bottom line (treble clef). A mark the file
  // does not place stands at 16 unless a head under it reaches lower: its
  // middle then stands two and a half spaces below the head's bottom (an
  // f's top half a space under it).
  const struct {
    const char* step;
    int octave;
    const char* position;  // on the dynamics element
    int32_t middle;
  } cases[] = {
      {"A", 4, "", 16},                         // inside the staff
      {"E", 4, "", 24},                         // on the bottom line: its head ends half a space below
      {"D", 4, "", 28},                         // head bottom at 8
      {"C", 4, "", 32},                         // on a ledger line: head bottom at 12
      {"A", 3, "", 40},                         // two ledger lines down: head bottom at 20
      {"C", 4, " default-y=\"-60\"", 16},       // the file's own position is kept
      {"C", 4, " relative-y=\"-20\"", 32},      // and its shift from the usual place
      {"A", 3, " relative-y=\"6\"", 40},        // unless the shift puts it on a head
      {"E", 4, " relative-y=\"6\"", 24},
      {"A", 4, " relative-y=\"6\"", 16},        // nor in the staff
  };
  for (const auto& c : cases) {
    Imported doc(Score({Direction(std::string("<dynamics") + c.position + "><p/></dynamics>") +
                        Note(c.step, c.octave, 1) + Note("C", 5, 1) + Note("D", 5, 1) + Note("E", 5, 1)}));
    ASSERT_TRUE(doc.ok());
    const auto objects = doc.Objects();
    ASSERT_EQ(objects.size(), 1u);
    const double bottomLine = (*doc.staff(0))->geometry.refLineDistance;
    EXPECT_NEAR((objects[0].startY + objects[0].endY) / 2.0, bottomLine + doc.Units(c.middle), 1.0)
        << c.step << c.octave << c.position;
  }
  // Only the notes the mark stands under count: a low note after it does not.
  Imported later(Score({Direction("<dynamics><p/></dynamics>") + Note("C", 5, 1) + Note("C", 4, 1) +
                        Note("C", 5, 1) + Note("C", 5, 1)}));
  ASSERT_TRUE(later.ok());
  ASSERT_EQ(later.Objects().size(), 1u);
  EXPECT_NEAR((later.Objects()[0].startY + later.Objects()[0].endY) / 2.0,
              (*later.staff(0))->geometry.refLineDistance + later.Units(16), 1.0);
}

TEST(MusicXmlDirections, AnOffsetMovesTheObjectInDivisions) {
  Imported doc(Score({Direction("<dynamics><f/></dynamics>", "", "<offset>2</offset>") + FourQuarters()}));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc.Objects().size(), 1u);
  EXPECT_EQ(doc.Objects()[0].startTick, 2 * kQuarter);
}

TEST(MusicXmlDirections, RelativeXShiftsFollowTheStaffsSize) {
  // relative-x 10 tenths is 6 units on a 14.4-point staff; the file's
  // scaling and the staff's size make the staff larger or smaller.
  const struct {
    const char* scaling;       // millimetres per 40 tenths; empty: none given
    const char* staffPercent;  // staff-size; empty: none given
    int16_t shift;
  } cases[] = {
      {"7", "", 8},     // 7 mm: 19.84 pt
      {"7", "50", 4},   // half of it
      {"5.08", "", 6},  // 14.4 pt: the usual staff
      {"", "", 7},      // 0.15 mm a tenth: 17.0 pt
  };
  for (const auto& c : cases) {
    std::string xml = Score({(*c.staffPercent ? std::string("<attributes><staff-details><staff-size>") +
                                                    c.staffPercent + "</staff-size></staff-details></attributes>"
                                              : std::string()) +
                             Direction("<dynamics relative-x=\"10\"><f/></dynamics>") + FourQuarters()});
    if (*c.scaling)
      xml.replace(xml.find("<part-list>"), 0,
                  std::string("<defaults><scaling><millimeters>") + c.scaling +
                      "</millimeters><tenths>40</tenths></scaling></defaults>");
    Imported doc(xml);
    ASSERT_TRUE(doc.ok());
    const auto objects = doc.Objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].startDX, c.shift) << c.scaling << " " << c.staffPercent;
    EXPECT_EQ(objects[0].endDX, c.shift) << c.scaling << " " << c.staffPercent;
  }
}

TEST(MusicXmlDirections, RehearsalMarksNameTheirMeasure) {
  Imported doc(Score({FourQuarters(), Direction("<rehearsal>B 50%</rehearsal>") + FourQuarters(),
                      Direction("<rehearsal/>") + FourQuarters()}));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(CountRehearsalMarks(doc.score()), 1);
  const RehearsalMark* mark = GetRehearsalMark(doc.score(), 0);
  EXPECT_STREQ(mark->markName, "B 50%");
  EXPECT_EQ(mark->markId, 1);
  EXPECT_EQ(mark->excluded, 0);
}

TEST(MusicXmlDirections, MetronomeMarksBecomeTempoMarksWithTheirWords) {
  const struct {
    const char* types;
    const char* sound;
    const char* text;
    float tempo;
    uint32_t beat;
    uint32_t layout;  // 1: the metronome is drawn
  } cases[] = {
      {"<words>Allegro</words><metronome><beat-unit>quarter</beat-unit><per-minute>96</per-minute></metronome>", "",
       "Allegro", 96, kQuarter, 1},
      {"<metronome><beat-unit>half</beat-unit><beat-unit-dot/><per-minute>50</per-minute></metronome>", "", "", 50,
       3 * kQuarter, 1},
      {"<words>Lento</words>", "<sound tempo=\"52\"/>", "Lento", 52, kQuarter, 0},
      {"<words>Vivo</words><metronome><beat-unit>quarter</beat-unit><per-minute>120</per-minute></metronome>"
       "<words>(ca.)</words>",
       "", "Vivo (ca.)", 120, kQuarter, 1},
  };
  for (const auto& c : cases) {
    Imported doc(Score({"<direction><direction-type>" + std::string(c.types) + "</direction-type>" + c.sound +
                        "</direction>" + FourQuarters()}));
    ASSERT_TRUE(doc.ok());
    const auto objects = doc.Objects();
    ASSERT_EQ(objects.size(), 1u) << c.types;
    EXPECT_EQ(objects[0].objectType, kTempoMarkObject);
    EXPECT_STREQ(objects[0].text, c.text) << c.types;
    EXPECT_FLOAT_EQ(GetTempoMarkPlayValue(&objects[0]), c.tempo) << c.types;
    EXPECT_EQ(objects[0].beatTicks, c.beat) << c.types;
    EXPECT_EQ(objects[0].tempoLayout, c.layout) << c.types;
    // The words went to the tempo mark, not to a text of their own.
    EXPECT_EQ(CountStaffTextsOfKind(doc.staff(0), kFreeTextItem), 0) << c.types;
  }
}

TEST(MusicXmlDirections, TempoMarksStandOnABaselineOverTheStaffAndItsHeads) {
  // The mark's bottom (its baseline) in eighths of a space below the bottom
  // line (the top line is at -32): two spaces over the top line unless the
  // file places it, and never less than a space over the top line and over
  // the head under it.
  const char* kMetronome = "<metronome><beat-unit>quarter</beat-unit><per-minute>100</per-minute></metronome>";
  const struct {
    const char* what;
    const char* attributes;  // on the metronome
    const char* placement;   // on the direction
    const char* step;
    int octave;
    int32_t baseline;
  } cases[] = {
      {"above by default", "", "", "C", 5, -48},
      {"placed above", "", " placement=\"above\"", "C", 5, -48},
      {"the file's own place over the staff", " default-y=\"40\"", "", "C", 5, -64},
      {"a file's place inside the staff rises", " default-y=\"-10\"", "", "C", 5, -40},
      {"over a high ledger note", "", "", "A", 6, -80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Imported doc(Score({"<direction" + std::string(c.placement) + "><direction-type><metronome" + c.attributes +
                        std::string(kMetronome).substr(10) + "</direction-type></direction>" +
                        Note(c.step, c.octave, 1) + Note("C", 5, 1) + Note("C", 5, 1) + Note("C", 5, 1)}));
    ASSERT_TRUE(doc.ok());
    const auto objects = doc.Objects();
    ASSERT_EQ(objects.size(), 1u);
    const double bottomLine = (*doc.staff(0))->geometry.refLineDistance;
    EXPECT_NEAR(objects[0].endY, bottomLine + doc.Units(c.baseline), 1.0);
    EXPECT_LT(objects[0].startY, objects[0].endY);
    EXPECT_FALSE(objects[0].hidden);
  }
  // A bare sound tempo plays but draws nothing; a metronome beside it is the
  // one mark drawn.
  Imported both(Score({Direction(kMetronome, " placement=\"above\"") +
                       Direction("<words/>", "", "<sound tempo=\"100\"/>") + FourQuarters()}));
  ASSERT_TRUE(both.ok());
  const auto objects = both.Objects();
  ASSERT_EQ(objects.size(), 2u);
  int32_t drawn = 0;
  for (const DynamicsObject& o : objects) {
    EXPECT_EQ(o.objectType, kTempoMarkObject);
    EXPECT_FLOAT_EQ(GetTempoMarkPlayValue(&o), 100);
    drawn += o.hidden ? 0 : 1;
  }
  EXPECT_EQ(drawn, 1);
}

TEST(MusicXmlDirections, AMetronomeWithoutATempoMakesNoTempoMark) {
  // A note = note change gives no tempo: the playback keeps the one in force,
  // and the words stand as a text.
  Imported doc(Score({Direction("<words>Doppio</words><metronome><beat-unit>quarter</beat-unit>"
                                "<beat-unit>half</beat-unit></metronome>") +
                      FourQuarters()}));
  ASSERT_TRUE(doc.ok());
  EXPECT_TRUE(doc.Objects().empty());
  ASSERT_EQ(CountStaffTextsOfKind(doc.staff(0), kFreeTextItem), 1);
  EXPECT_STREQ(GetStaffTextItemString(doc.staff(0), 0), "Doppio");
}

TEST(MusicXmlDirections, WordsBecomeFreeTextsInTheirFormat) {
  Imported doc(Score({Direction("<words font-size=\"14\" font-weight=\"bold\" color=\"#FF0000\">dolce</words>") +
                      FourQuarters()}));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(CountStaffTextsOfKind(doc.staff(0), kFreeTextItem), 1);
  const TextItem* item = GetStaffTextItem(doc.staff(0), 0);
  EXPECT_STREQ(GetStaffTextItemString(doc.staff(0), 0), "dolce");
  EXPECT_EQ(item->start, 0);
  EXPECT_EQ(item->style.tsColor.red, 65535);
  EXPECT_EQ(item->style.tsColor.green, 0);
  EXPECT_TRUE(item->style.tsFace & 1);
  EXPECT_GT(item->style.tsSize, 0);
}

TEST(MusicXmlDirections, FreeTextsEndWhereTheirTextDoes) {
  Imported doc(Score({Direction("<words>a</words>") + Direction("<words>a much longer text than that</words>") +
                      Direction("<words font-size=\"30\">a much longer text than that</words>") + FourQuarters(),
                      FourQuarters()}));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(CountStaffTextsOfKind(doc.staff(0), kFreeTextItem), 3);
  std::vector<int32_t> ends;
  for (int32_t i = 0; i < 3; ++i) {
    const TextItem* item = GetStaffTextItem(doc.staff(0), i);
    EXPECT_EQ(item->start, 0);
    ends.push_back(item->end);
  }
  std::sort(ends.begin(), ends.end());
  // Each ends past its start, the longer text later, the larger size later still.
  EXPECT_GT(ends[0], 0);
  EXPECT_LT(ends[0], ends[1]);
  EXPECT_LT(ends[1], ends[2]);
}

TEST(MusicXmlDirections, NoteDynamicsAndWedgesAnchorOnTheirNote) {
  Imported doc(Score({Note("C", 5, 1, "<notations><dynamics><ff/></dynamics></notations>") + Note("D", 5, 1) +
                      Note("E", 5, 1, "<notations><wedge type=\"crescendo\"/></notations>") +
                      Note("F", 5, 1, "<notations><wedge type=\"stop\"/></notations>")}));
  ASSERT_TRUE(doc.ok());
  const auto objects = doc.Objects();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].objectType, 9u);
  EXPECT_EQ(objects[0].startTick, 0);
  EXPECT_EQ(objects[1].objectType, kHairpinCrescendo);
  EXPECT_EQ(objects[1].startTick, 2 * kQuarter);
  EXPECT_EQ(objects[1].endTick, 3 * kQuarter);
  // After the ff (160): 160 to 200.
  EXPECT_EQ(objects[1].value1, 160);
  EXPECT_EQ(objects[1].value2, 200);
}

TEST(MusicXmlDirections, MarksBetweenBracketedStavesReachTheGroup) {
  // Three parts under one bracket, a mark above and one below on each: the
  // first staff's mark below and the last staff's above stand between the
  // staves and reach the group; the middle staff's always do.
  std::string xml =
      "<?xml version=\"1.0\"?><score-partwise><part-list><part-group type=\"start\" number=\"1\">"
      "<group-symbol>bracket</group-symbol></part-group>";
  for (const char* id : {"P1", "P2", "P3"})
    xml += std::string("<score-part id=\"") + id + "\"><part-name>" + id + "</part-name></score-part>";
  xml += "<part-group type=\"stop\" number=\"1\"/></part-list>";
  for (const char* id : {"P1", "P2", "P3"})
    xml += std::string("<part id=\"") + id + "\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
           Direction("<dynamics><p/></dynamics>", " placement=\"above\"") +
           Direction("<dynamics><f/></dynamics>", " placement=\"below\"") + FourQuarters() + "</measure></part>";
  xml += "</score-partwise>";
  Imported doc(xml);
  ASSERT_TRUE(doc.ok());
  const uint32_t expected[3][2] = {{1, 2}, {2, 2}, {2, 1}};  // above, below
  for (int32_t k = 0; k < 3; k++) {
    const auto objects = doc.Objects(k);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].scope, expected[k][0]) << "staff " << k << " above";
    EXPECT_EQ(objects[1].scope, expected[k][1]) << "staff " << k << " below";
  }
  // Outside a bracket every mark stays with its staff.
  Imported single(Score({Direction("<dynamics><f/></dynamics>") + FourQuarters()}));
  ASSERT_EQ(single.Objects().size(), 1u);
  EXPECT_EQ(single.Objects()[0].scope, 1u);
}

}  // namespace
