// MusicXML ties, slurs, beams, measure repeats and unisons, from small
// hand-written documents: what links the notes end up with (kind 0 in the
// tie shape, kind 0 slurs, kind 1 linked beams), where duplicates go, and
// what the repeat signs cover.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/musicxml/musicxml_import.h"
#include "playback/play_trace.h"
#include "playback/playback_host.h"
#include "score/links/element_links.h"
#include "score/instruments/instrument_staves.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace {

class Imported {
 public:
  explicit Imported(const std::string& xml) {
    InitDocumentRecord(&document_);
    ok_ = ImportMusicXmlBytes(&document_, reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), "score.xml",
                              &result_);
  }
  ~Imported() { DisposeDocumentContents(&document_); }
  bool ok() const { return ok_; }
  const std::vector<std::string>& warnings() const { return result_.warnings; }
  bool Warned(const std::string& text) const {
    for (const std::string& w : result_.warnings)
      if (w == text) return true;
    return false;
  }
  ScoreHandle score() { return document_.currentScore; }
  DocumentRecord* document() { return &document_; }
  StaffHandle staff(int32_t i) { return (*score())->staves[i]; }
  int32_t StaffIndex(StaffHandle s) {
    for (int32_t i = 0; i < (*score())->staffCount; i++)
      if (staff(i) == s) return i;
    return -1;
  }
  std::string Name(StaffHandle s, int32_t i) {
    const StaffSymbol* sym = GetStaffSymbol(s, i);
    return std::to_string(StaffIndex(s)) + ":" + std::to_string(sym->pitch) + "@" + std::to_string(GetSymbolTime(s, i));
  }
  // Every link as "staff:pitch@tick>staff:pitch@tick", with "~" for a tie
  // (kind 0 in the tie shape), "-" for a slur and "=" for a linked beam.
  std::string Links() {
    std::string out;
    for (int32_t k = 0; k < (*score())->staffCount; k++) {
      StaffHandle s = staff(k);
      for (int32_t i = 0; i < (*s)->symbolCount; i++) {
        for (int32_t kind : {kLinkSlur, kLinkTie}) {
          StaffHandle other = nullptr;
          const uint32_t id = GetElementLinkOut(s, i, &other, kind);
          if (!id || !other) continue;
          const int32_t end = FindElementLinkIn(other, id, s, kind);
          if (end < 0) continue;
          const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(s, i);
          const char* sign = kind == kLinkTie ? "=" : r->slur.style == 2 ? "~" : "-";
          if (!out.empty()) out += ' ';
          out += Name(s, i) + sign + Name(other, end);
        }
      }
    }
    return out;
  }
  // "pitch/duration" per symbol of a staff, rests "r", repeat signs "%1" and "%2".
  std::string Symbols(int32_t k) {
    std::string out;
    StaffHandle s = staff(k);
    for (int32_t i = 0; i < (*s)->symbolCount; i++) {
      const StaffSymbol* sym = GetStaffSymbol(s, i);
      if (!out.empty()) out += ' ';
      out += sym->pitch == kRepeatOneMeasure   ? std::string("%1")
             : sym->pitch == kRepeatTwoMeasures ? std::string("%2")
             : sym->pitch < 0                   ? std::string("r")
                                                : std::to_string(sym->pitch);
      out += "/" + std::to_string(sym->duration);
    }
    return out;
  }

 private:
  DocumentRecord document_;
  ImportResult result_;
  bool ok_ = false;
};

// One part (of `staves` staves) from the measures' inner text; divisions 1.
std::string Score(const std::vector<std::string>& measures, int staves = 1) {
  std::string xml =
      "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>A</part-name>"
      "</score-part></part-list><part id=\"P1\">";
  for (size_t i = 0; i < measures.size(); i++) {
    xml += "<measure number=\"" + std::to_string(i + 1) + "\">";
    if (i == 0)
      xml += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><staves>" +
             std::to_string(staves) + "</staves></attributes>";
    xml += measures[i] + "</measure>";
  }
  return xml + "</part></score-partwise>";
}

std::string Note(const char* step, int octave, int duration, const std::string& extra = "") {
  return std::string("<note><pitch><step>") + step + "</step><octave>" + std::to_string(octave) +
         "</octave></pitch><duration>" + std::to_string(duration) + "</duration>" + extra + "</note>";
}
std::string Chord(const char* step, int octave, int duration, const std::string& extra = "") {
  return Note(step, octave, duration, "<chord/>" + extra);
}
std::string Notations(const std::string& inner) { return "<notations>" + inner + "</notations>"; }
std::string Slur(const char* type, const char* number) {
  return std::string("<slur type=\"") + type + "\" number=\"" + number + "\"/>";
}
std::string Tied(const char* type) { return std::string("<tied type=\"") + type + "\"/>"; }

TEST(MusicXmlLinks, NestedSlursJoinByNumber) {
  // Slur 1 over all four notes, slur 2 over the middle two.
  Imported doc(Score({Note("C", 5, 1, Notations(Slur("start", "1"))) + Note("D", 5, 1, Notations(Slur("start", "2"))) +
                      Note("E", 5, 1, Notations(Slur("stop", "2"))) + Note("F", 5, 1, Notations(Slur("stop", "1")))}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Links(), "0:72@0-0:77@120960 0:74@40320-0:76@80640");
  EXPECT_TRUE(doc.warnings().empty());

  // A second start of number 1 before its stop drops the first (it has no
  // end); a stop that nothing opened links nothing.
  Imported nested(Score({Note("C", 5, 1, Notations(Slur("start", "1"))) + Note("D", 5, 1, Notations(Slur("start", "1"))) +
                         Note("E", 5, 1, Notations(Slur("stop", "1"))) + Note("F", 5, 1, Notations(Slur("stop", "3")))}));
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(nested.Links(), "0:74@40320-0:76@80640");
  EXPECT_TRUE(nested.Warned("Malformed/nested slur"));
  EXPECT_TRUE(nested.Warned("Orphan slur"));
}

// Voice 1 is written first and holds the slur's stop (beat 3); voice 2,
// after the backup, holds its start (beat 1): the slur joins them. A stop
// whose only start comes later in time stays unlinked.
TEST(MusicXmlLinks, AStopWrittenBeforeItsStartInAnotherVoiceJoinsIt) {
  const std::string rest = "<note><rest/><duration>2</duration><voice>1</voice></note>";
  const std::string backup = "<backup><duration>4</duration></backup>";
  Imported doc(Score({rest + Note("A", 4, 1, "<voice>1</voice>" + Notations(Slur("stop", "1"))) +
                      Note("G", 4, 1, "<voice>1</voice>") + backup +
                      Note("G", 4, 1, "<voice>2</voice>" + Notations(Slur("start", "1"))) +
                      Note("C", 5, 1, "<voice>2</voice>") +
                      "<note><rest/><duration>2</duration><voice>2</voice></note>"}));
  ASSERT_TRUE(doc.ok());
  // Voice 2 is a staff of its own: the slur runs from its G to voice 1's A.
  EXPECT_EQ(doc.Links(), "1:67@0-0:69@80640");
  EXPECT_FALSE(doc.Warned("Orphan slur"));

  // The start after the stop in time: no slur, and the stop is reported.
  Imported late(Score({Note("A", 4, 1, "<voice>1</voice>" + Notations(Slur("stop", "1"))) +
                       Note("G", 4, 3, "<voice>1</voice>") + backup + "<note><rest/><duration>2</duration><voice>2</voice></note>" +
                       Note("G", 4, 2, "<voice>2</voice>" + Notations(Slur("start", "1")))}));
  ASSERT_TRUE(late.ok());
  EXPECT_EQ(late.Links(), "");
  EXPECT_TRUE(late.Warned("Orphan slur"));
}

TEST(MusicXmlLinks, TiesAreTieShapedLinksOfKindZero) {
  struct Case {
    const char* what;
    std::vector<std::string> measures;
    const char* links;
  } cases[] = {
      {"a tie into a chord ends on the member of its pitch",
       {Note("C", 5, 2, Notations(Tied("start"))) + Note("E", 5, 2) + Chord("C", 5, 2, Notations(Tied("stop"))) +
        Chord("G", 5, 2)},
       "0:72@0~0:72@80640"},
      {"start, continue and stop on three notes make two ties",
       {Note("C", 5, 1, Notations(Tied("start"))) + Note("C", 5, 1, Notations(Tied("continue"))) +
        Note("C", 5, 1, Notations(Tied("stop")))},
       "0:72@0~0:72@40320 0:72@40320~0:72@80640"},
      {"a note that ends one tie and starts the next",
       {Note("C", 5, 1, Notations(Tied("start"))) + Note("C", 5, 1, Notations(Tied("stop") + Tied("start"))) +
        Note("C", 5, 1, Notations(Tied("stop")))},
       "0:72@0~0:72@40320 0:72@40320~0:72@80640"},
      {"a note that writes its next tie's start before the stop of the tie into it",
       {Note("C", 5, 1, Notations(Tied("start"))) + Note("C", 5, 1, Notations(Tied("start") + Tied("stop"))) +
        Note("C", 5, 1, Notations(Tied("stop")))},
       "0:72@0~0:72@40320 0:72@40320~0:72@80640"},
      {"a stop takes marks back only to the start it closes",
       {Note("C", 5, 1, Notations(Tied("start"))) + Note("D", 5, 1) + Note("C", 5, 1, Notations(Tied("start"))) +
        Note("C", 5, 1, Notations(Tied("stop")))},
       "0:72@80640~0:72@120960"},
      {"a start whose stop is left out ties to its next note, not over it to a later stop",
       {Note("C", 5, 1, Notations(Tied("start"))) + Note("C", 5, 1) + Note("C", 5, 1, Notations(Tied("stop")))},
       "0:72@0~0:72@40320"},
      {"a start without a stop ties to the next note of its pitch when it starts at its end",
       {Note("C", 5, 1, Notations(Tied("start"))) + Note("C", 5, 1) + Note("D", 5, 1, Notations(Tied("start"))) +
        Note("E", 5, 1)},
       "0:72@0~0:72@40320"},
      // Voice 2 stands on a staff of its own.
      {"a tie from voice 1 into voice 2 where the note ends",
       {Note("G", 4, 1, "<voice>1</voice>" + Notations(Tied("start"))) + Note("A", 4, 3, "<voice>1</voice>") +
        "<backup><duration>4</duration></backup><note><rest/><duration>1</duration><voice>2</voice></note>" +
        Note("G", 4, 3, "<voice>2</voice>" + Notations(Tied("stop")))},
       "0:67@0~1:67@40320"},
      {"but not into another voice's note of the pitch that starts later",
       {Note("G", 4, 1, "<voice>1</voice>" + Notations(Tied("start"))) + Note("A", 4, 3, "<voice>1</voice>") +
        "<backup><duration>4</duration></backup><note><rest/><duration>2</duration><voice>2</voice></note>" +
        Note("G", 4, 2, "<voice>2</voice>" + Notations(Tied("stop")))},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Imported doc(Score(c.measures));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc.Links(), c.links);
  }
  // A stop with nothing open.
  Imported orphan(Score({Note("C", 5, 1) + Note("C", 5, 1, Notations(Tied("stop")))}));
  EXPECT_EQ(orphan.Links(), "");
  EXPECT_TRUE(orphan.Warned("Orphan tie"));
}

// A tie curves above a note high on the staff and below a low one, unless
// the start's orientation says otherwise.
TEST(MusicXmlLinks, TieSideFromTheStaffStepOrTheOrientation) {
  struct Case {
    const char* step;
    int octave;
    const char* orientation;
    int8_t y;  // the shape's end offsets: -4 above, 5 below
  } cases[] = {{"C", 6, "", -4}, {"C", 4, "", 5}, {"C", 4, " orientation=\"over\"", -4},
               {"C", 6, " orientation=\"under\"", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + std::to_string(c.octave) + c.orientation);
    Imported doc(Score({Note(c.step, c.octave, 2, Notations(std::string("<tied type=\"start\"") + c.orientation + "/>")) +
                        Note(c.step, c.octave, 2, Notations(Tied("stop")))}));
    ASSERT_TRUE(doc.ok());
    const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(doc.staff(0), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->slur.style, 2u);
    EXPECT_EQ(r->slur.startY, c.y);
    EXPECT_EQ(r->slur.endY, c.y);
  }
}

TEST(MusicXmlLinks, ANoteStartingATieAndASlurGetsADuplicateForTheSecond) {
  Imported doc(Score({Note("C", 5, 1, Notations(Tied("start") + Slur("start", "1"))) +
                      Note("C", 5, 1, Notations(Tied("stop"))) + Note("E", 5, 1, Notations(Slur("stop", "1")))}));
  ASSERT_TRUE(doc.ok());
  // The copy (size 0, no record of its own before the link) joins the chord
  // after the note and carries the slur.
  EXPECT_EQ(doc.Symbols(0), "72/40320 72/40320 72/40320 76/40320");
  EXPECT_EQ(doc.Links(), "0:72@0~0:72@40320 0:72@0-0:76@80640");
  EXPECT_EQ(GetStaffSymbol(doc.staff(0), 0)->level2, 100);
  EXPECT_EQ(GetStaffSymbol(doc.staff(0), 1)->level2, 0);
  EXPECT_NE(GetStaffSymbol(doc.staff(0), 0)->flags & chordNext, 0);
}

TEST(MusicXmlLinks, StemDoubleAddsACopyStemDown) {
  Imported doc(Score({Note("G", 4, 4, "<stem>double</stem>")}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Symbols(0), "67/161280 67/161280");
  EXPECT_EQ(GetStaffSymbol(doc.staff(0), 0)->flags & kStemDown, 0);
  EXPECT_NE(GetStaffSymbol(doc.staff(0), 1)->flags & kStemDown, 0);
  EXPECT_EQ(GetStaffSymbol(doc.staff(0), 1)->level2, 100);
}

std::string Eighth(const char* step, int octave, const std::string& extra) {
  return std::string("<note><pitch><step>") + step + "</step><octave>" + std::to_string(octave) +
         "</octave></pitch><duration>1</duration><type>eighth</type>" + extra + "</note>";
}
std::string Beam(const char* text, int number = 1) {
  return "<beam number=\"" + std::to_string(number) + "\">" + text + "</beam>";
}

TEST(MusicXmlLinks, BeamsOnOneStaffSetFlagsAndAcrossStavesLink) {
  // A dotted eighth and a sixteenth whose second beam is a backward hook,
  // then a group whose second level begins and ends without continues: both
  // are plain groups, flagged and never linked.
  std::string m1 = "<attributes><divisions>4</divisions></attributes>" +
                   std::string("<note><pitch><step>C</step><octave>5</octave></pitch><duration>3</duration>"
                               "<type>eighth</type><dot/>") + Beam("begin") + "</note>" +
                   "<note><pitch><step>D</step><octave>5</octave></pitch><duration>1</duration><type>16th</type>" +
                   Beam("end") + Beam("backward hook", 2) + "</note>" +
                   "<note><pitch><step>E</step><octave>5</octave></pitch><duration>1</duration><type>16th</type>" +
                   Beam("begin") + Beam("begin", 2) + "</note>" +
                   "<note><pitch><step>F</step><octave>5</octave></pitch><duration>1</duration><type>16th</type>" +
                   Beam("continue") + "</note>" +
                   "<note><pitch><step>G</step><octave>5</octave></pitch><duration>2</duration><type>eighth</type>" +
                   Beam("end") + Beam("end", 2) + "</note>" +
                   "<note><rest/><duration>8</duration></note>";
  Imported plain(Score({m1}));
  ASSERT_TRUE(plain.ok());
  std::string flags;
  for (int32_t i = 0; i < (*plain.staff(0))->symbolCount; i++)
    flags += (GetStaffSymbol(plain.staff(0), i)->flags & kBeamedToNext) ? 'b' : '.';
  EXPECT_EQ(flags, "b.bb..");
  EXPECT_EQ(plain.Links(), "");
  EXPECT_TRUE(plain.warnings().empty());

  // One voice crossing from the lower staff to the upper one and back.
  Imported cross(Score({Eighth("A", 3, "<staff>2</staff>" + Beam("begin")) + Eighth("E", 5, "<staff>1</staff>" + Beam("continue")) +
                        Eighth("A", 3, "<staff>2</staff>" + Beam("end")) + "<forward><duration>5</duration></forward>"},
                       2));
  ASSERT_TRUE(cross.ok());
  EXPECT_EQ(cross.Links(), "0:76@20160=1:57@40320 1:57@0=0:76@20160");
  for (int32_t k = 0; k < 2; k++)
    for (int32_t i = 0; i < (*cross.staff(k))->symbolCount; i++)
      EXPECT_EQ(GetStaffSymbol(cross.staff(k), i)->flags & kBeamedToNext, 0);

  // Two stem directions in one group are linked too.
  Imported stems(Score({Eighth("C", 5, "<stem>up</stem>" + Beam("begin")) + Eighth("D", 5, "<stem>down</stem>" + Beam("end"))}));
  EXPECT_EQ(stems.Links(), "0:72@0=0:74@20160");
}

TEST(MusicXmlLinks, BeamsOverChordsAcrossStavesBeamEachStaffsMembers) {
  // Two chords of one voice, each with notes on both staves, the beam on
  // the first note of each: the first chord starts on the upper staff, the
  // second on the lower one. Each staff's members are beamed, nothing linked.
  auto member = [](const char* step, int octave, int staff, const std::string& extra) {
    return Eighth(step, octave, extra + "<staff>" + std::to_string(staff) + "</staff>");
  };
  const std::string chord = "<chord/>";
  std::string m = member("E", 5, 1, Beam("begin")) +
                  member("C", 4, 2, "").insert(6, chord) +
                  member("A", 3, 2, Beam("end")) +
                  member("G", 5, 1, "").insert(6, chord) +
                  "<forward><duration>6</duration></forward>";
  Imported cross(Score({m}, 2));
  ASSERT_TRUE(cross.ok());
  EXPECT_EQ(cross.Links(), "");
  for (int32_t k = 0; k < 2; k++) {
    std::string flags;
    for (int32_t i = 0; i < (*cross.staff(k))->symbolCount; i++) {
      const StaffSymbol* sym = GetStaffSymbol(cross.staff(k), i);
      if (sym->pitch >= 0) flags += (sym->flags & kBeamedToNext) ? 'b' : '.';
    }
    EXPECT_EQ(flags, "b.") << "staff " << k;
  }
}

std::string Repeat(const char* type, int count) {
  return std::string("<attributes><measure-style><measure-repeat type=\"") + type + "\">" + std::to_string(count) +
         "</measure-repeat></measure-style></attributes>";
}

TEST(MusicXmlLinks, MeasureRepeatsReplaceTheirMeasuresNotes) {
  const std::string bar = Note("C", 5, 4);
  // One-measure repeats over measures 2 to 4; measure 5 plays again.
  Imported one(Score({bar, Repeat("start", 1) + bar, bar, bar, Repeat("stop", 1) + Note("D", 5, 4)}));
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one.Symbols(0), "72/161280 %1/161280 %1/161280 %1/161280 74/161280");
  // A two-measure repeat over measures 3 to 6: two signs of two measures each.
  Imported two(Score({bar, bar, Repeat("start", 2) + bar, bar, bar, bar, Repeat("stop", 2) + bar}));
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two.Symbols(0), "72/161280 72/161280 %2/322560 %2/322560 72/161280");
  // One that starts in the last measure has nothing to cover after it.
  Imported last(Score({bar, bar, Repeat("start", 2) + bar}));
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last.Symbols(0), "72/161280 72/161280 %1/161280");
}

// The signs play the measures they repeat.
TEST(MusicXmlLinks, MeasureRepeatsPlayTheMeasuresTheyRepeat) {
  if (!ScorePlaybackTable().IsInstalled()) InstallPlaybackLayer();
  const std::string rest = "<note><rest/><duration>4</duration></note>";
  Imported doc(Score({Note("C", 5, 2) + Note("E", 5, 2), Repeat("start", 1) + rest, rest,
                      Repeat("stop", 1) + Note("D", 5, 4), Note("G", 4, 4), Repeat("start", 2) + rest, rest,
                      Repeat("stop", 2) + Note("C", 5, 4)}));
  ASSERT_TRUE(doc.ok());
  std::vector<PlayTraceEvent> events;
  ASSERT_TRUE(TraceDocument(doc.document(), PlayTraceOptions{}, &events));
  std::string played;
  for (const PlayTraceEvent& e : events)
    if (e.on) played += std::to_string(e.pitch) + " ";
  EXPECT_EQ(played, "72 76 72 76 72 76 74 67 74 67 72 ");
}

TEST(MusicXmlLinks, UnisonsAreKept) {
  // Two voices of a part with lyrics share a staff: both C5s stay, as does
  // a chord's doubled note.
  const std::string voices = Note("C", 5, 4, "<voice>1</voice><lyric><text>la</text></lyric>") +
                             "<backup><duration>4</duration></backup>" + Note("C", 5, 4, "<voice>2</voice>");
  Imported doc(Score({voices, Note("E", 5, 4) + Chord("E", 5, 4) + Chord("G", 5, 4)}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Symbols(0), "72/161280 72/161280 79/161280 76/161280 76/161280");
}

}  // namespace

namespace {

std::string SlashStyle(const char* type) {
  return std::string("<attributes><measure-style><slash type=\"") + type + "\"/></measure-style></attributes>";
}

TEST(MusicXmlLinks, SlashMeasuresShowASilentSlashPerBeat) {
  const std::string bar = Note("C", 5, 2) + Note("E", 5, 2);
  // Measure 2 starts slashes and stops them at its end: measure 3 is notes again.
  Imported doc(Score({bar, SlashStyle("start") + bar + SlashStyle("stop"), bar}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Symbols(0),
            "72/80640 76/80640 71/40320 71/40320 71/40320 71/40320 72/80640 76/80640");
  for (int32_t i = 2; i < 6; i++) {
    const StaffSymbol* s = GetStaffSymbol(doc.staff(0), i);
    EXPECT_EQ(s->markByte, 6) << i;   // the slash head
    EXPECT_EQ(s->velocity, 0) << i;   // silent
    EXPECT_EQ(s->voice & 32, 32) << i;  // no accidental
  }
  EXPECT_EQ(GetStaffSymbol(doc.staff(0), 0)->markByte, 0);
  // Without a stop the slashes go on.
  Imported open(Score({SlashStyle("start") + bar, bar}));
  EXPECT_EQ(open.Symbols(0), "71/40320 71/40320 71/40320 71/40320 71/40320 71/40320 71/40320 71/40320");
}

TEST(MusicXmlLinks, NoteheadsGiveTheHeadShape) {
  struct Case {
    const char* head;
    uint8_t shape;
    int16_t shapeNotes;
  } cases[] = {{"diamond", 2, 0}, {"x", 3, 0}, {"circle-x", 22, 0}, {"none", 7, 0},
               {"normal", 0, 0},  {"do", 1, 0}, {"ti", 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    // A plain note follows: a shape-note name shapes its own note only, so
    // the staff keeps plain heads for the notes that ask for none.
    Imported doc(Score({Note("C", 5, 2, std::string("<notehead>") + c.head + "</notehead>") + Note("E", 5, 2)}));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(GetStaffSymbol(doc.staff(0), 0)->markByte, c.shape);
    EXPECT_EQ(GetStaffSymbol(doc.staff(0), 1)->markByte, 0);
    EXPECT_EQ((*doc.staff(0))->geometry.shapeNoteSystem, c.shapeNotes);
  }
}

}  // namespace
