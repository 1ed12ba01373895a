// The finishing steps the note importers share, on scores built directly.
#include <gtest/gtest.h>

#include <string>

#include "engraving/engraving_init.h"
#include "engraving/layout/page_settings.h"
#include "foundation/time/time_services.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/import_staves.h"
#include "import/midi/midi_import.h"
#include "import/musicxml/musicxml_import.h"
#include "midi_writer.h"
#include "notation/notation_init.h"
#include "score/document_record.h"
#include "score/time/key_signatures.h"
#include "score/objects/staff_objects.h"
#include "score/time/tempo_map.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "score/time/measure_table.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;

TEST(ImportStaves, MeasureWidthsWidenOnlyWhereShortNotesAre) {
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, 4 * Q);                  // a whole note: 160 units, no widening
  b.Note(staff, 4 * Q, 62, Q / 4);              // a sixteenth: 10 units, 16000 / 10 = 1600
  for (int i = 1; i < 16; ++i) b.Note(staff, 4 * Q + i * Q / 4, 62, Q / 4);
  b.Note(staff, 8 * Q, 64, Q / 16);             // a sixty-fourth: 2.5 units, more than the largest
  b.Note(staff, 8 * Q + Q / 16, 64, 4 * Q - Q / 16);
  b.Refresh();
  FitImportedMeasureWidths(b.score(), 500, 3000);
  EXPECT_EQ(500, GetMeasureWidthFactor(b.score(), 0));
  EXPECT_EQ(1600, GetMeasureWidthFactor(b.score(), 1));
  EXPECT_EQ(3000, GetMeasureWidthFactor(b.score(), 2));
}

TEST(ImportStaves, ClefsFollowTheRangeOfTheNotes) {
  struct Case {
    int32_t low, high;
    uint32_t clefKind;  // 0: unchanged
    int8_t octave;
    bool neutralBefore = false;  // the staff starts with the clef that says no pitch
  } cases[] = {
      {40, 55, 2, 0},   // bass
      {62, 80, 1, 0},   // treble
      {70, 96, 1, 1},   // treble, an octave up
      {86, 100, 1, 2},  // two octaves up
      {55, 70, 0, 0},   // a mean above 58 with low notes: kept
      {55, 70, 1, 0, true},  // but never the neutral clef under notes
      {40, 55, 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    SCOPED_TRACE(c.neutralBefore);
    ScoreBuilder b;
    b.Measures(2);
    StaffHandle staff = b.AddStaff();
    int32_t t = 0;
    for (int32_t p = c.low; p <= c.high; ++p, t += Q / 4) b.Note(staff, t, p, Q / 4);
    b.Refresh();
    if (c.neutralBefore) {
      ClefRecord neutral;
      MakeClef(0, &neutral);
      SetClefEverywhere(b.score(), staff, &neutral);
    }
    ClefRecord before, after;
    GetClefAtMeasure(staff, 0, &before);
    ChooseImportClef(staff);
    GetClefAtMeasure(staff, 0, &after);
    if (c.clefKind == 0) {
      EXPECT_TRUE(SameClef(&before, &after));
    } else {
      EXPECT_EQ(c.clefKind, after.clefKind);
      EXPECT_EQ(c.octave, after.octaveShift);
    }
  }
}

// Tempo marks go above the first five-line staff, from any staff the file's
// tempo track or the drum split left them on; other objects stay.
TEST(ImportStaves, TempoMarksGatherAboveTheFirstFiveLineStaff) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle drums = b.AddStaff(kDrumStaff);
  StaffHandle melody = b.AddStaff();
  StaffHandle inner = b.AddStaff();
  b.Note(melody, 0, 72, 4 * Q);
  b.Note(inner, 0, 60, 4 * Q);
  b.Refresh();
  ASSERT_GE(CreateTempoMark(b.score(), inner, 4 * Q, 90.0f), 0);
  ASSERT_GE(CreateTempoMark(b.score(), drums, 0, 70.0f), 0);
  // A copied staff's mark where the first staff has one already: kept once.
  ASSERT_GE(CreateTempoMark(b.score(), melody, 4 * Q, 90.0f), 0);
  const int32_t pedal = AddDynamicsObject(inner);
  ASSERT_GE(pedal, 0);
  int32_t n = 0;
  InitStaffObject(&GetStaffObjects(inner, &n)[pedal], 23);
  GatherTempoMarksOnFirstStaff(b.score());
  auto classes = [](StaffHandle staff) {
    std::string out;
    int32_t count = 0;
    const DynamicsObject* objects = GetStaffObjects(staff, &count);
    for (int32_t k = 0; objects && k < count; ++k) out += std::to_string(GetStaffObjectClass(objects[k].objectType));
    return out;
  };
  EXPECT_EQ("", classes(drums));
  EXPECT_EQ("44", classes(melody));
  EXPECT_EQ("5", classes(inner));  // the pedal stays with its part
  EXPECT_NEAR(70.0f, GetTempoAt(b.score(), Q), 0.01);
  EXPECT_NEAR(90.0f, GetTempoAt(b.score(), 5 * Q), 0.01);
}

int64_t FixedUnixSeconds() { return 1772701625; }  // 2026-03-05 09:07:05 UTC

// What a page's footer reads: its three texts expanded, nothing on a first
// page the block skips.
std::string FooterOf(DocumentRecord* document, int32_t page) {
  const HeaderFooterBlock& footer = document->pageSettings[0].footer;
  std::string all;
  if (!footer.used || (page == 1 && footer.notOnFirstPage)) return all;
  for (const auto& text : footer.texts) all += ExpandHeaderFooterText(document, text, 0, page, 3, page, 3, 512);
  return all;
}

// An imported score is new: dated when it was imported (not 1904), and its
// footer names no owner; the pages after the first carry their numbers.
TEST(ImportedDocument, IsDatedTodayAndOnlyLaterPagesHaveAFooter) {
  static bool once = [] {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    StartNotationLayers();
    return true;
  }();
  (void)once;
  const std::string xml =
      "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>A</part-name>"
      "</score-part></part-list><part id=\"P1\"><measure number=\"1\"><note><pitch><step>C</step><octave>4"
      "</octave></pitch><duration>4</duration><type>whole</type></note></measure></part></score-partwise>";
  midi_test::Track track;
  track.On(0, 0, 60).Off(480, 0, 60);
  const midi_test::Bytes midi = midi_test::MidiFile(0, 480, {track});
  struct Case {
    const char* reader;
    bool (*import)(DocumentRecord*, const std::string&, const midi_test::Bytes&);
  };
  const Case kCases[] = {
      {"MusicXML",
       [](DocumentRecord* d, const std::string& x, const midi_test::Bytes&) {
         return ImportMusicXmlBytes(d, reinterpret_cast<const uint8_t*>(x.data()), x.size(), "a.xml", nullptr);
       }},
      {"MIDI",
       [](DocumentRecord* d, const std::string&, const midi_test::Bytes& m) {
         return ImportMidiBytes(d, m.data(), m.size(), "a.mid", nullptr);
       }},
  };
  SetCalendarClockForTesting(FixedUnixSeconds);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reader);
    DocumentRecord document;
    InitDocumentRecord(&document);
    ASSERT_TRUE(c.import(&document, xml, midi));
    const uint32_t now = static_cast<uint32_t>(FixedUnixSeconds() + 2082844800);
    EXPECT_EQ(now, document.creationTime);
    EXPECT_EQ(now, document.modificationTime);
    EXPECT_EQ("2026", ExpandHeaderFooterText(&document, "$Y", 1, 1, 1, 1, 1, 512));
    EXPECT_EQ(1, document.pageSettingsRead) << "the layout keeps the importer's settings";
    EXPECT_EQ("", FooterOf(&document, 1));
    EXPECT_EQ("2", FooterOf(&document, 2)) << "the page number alone";
    DisposeDocumentContents(&document);
  }
  SetCalendarClockForTesting(nullptr);
}

}  // namespace
