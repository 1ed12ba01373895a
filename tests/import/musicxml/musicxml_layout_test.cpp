// The MusicXML layout record as the defaults and print elements fill it,
// and the page setup, credits and work texts of whole imports.
#include "import/musicxml/musicxml_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "engraving/layout/page_layout.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/musicxml/musicxml_credits.h"
#include "import/musicxml/musicxml_import.h"
#include "foundation/memory/memory.h"
#include "import/musicxml/musicxml_tree.h"
#include "notation/notation_init.h"
#include "notation/tablature/tablature_record.h"
#include "score/document_record.h"
#include "score/objects/page_objects.h"
#include "score/score_record.h"
#include "score/time/measure_attributes.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

// Drives the MusicXML layout code at two levels. The first fixture feeds small defaults elements
// and direct calls into one layout state shared by the process, then reads it back in millimetres,
// so it resets that state before and after a test. The second builds whole partwise scores from
// string helpers, imports them into its own document, and checks the paper, margins, breaks,
// header texts and page objects that come out. File lengths are tenths throughout; a scale in
// millimetres per tenth converts them. The last tests also lay out pages or compare two imports to
// check real distances.
std::unique_ptr<XmlTree> ParseLayoutXml(const std::string& xml) {
  return ParseXmlTree(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), nullptr);
}

// A fresh record with the defaults of a new import, read from a defaults element.
class LayoutRecord : public ::testing::Test {
 protected:
  // An empty defaults element still runs through the reader, so a test starts with what a file
  // without layout data gets: a scale of 0.15 mm per tenth, an A4 page and an empty page list.
  void SetUp() override { Defaults(""); }
  // The state outlives the fixture, so it is reset here too; otherwise the next user of it would
  // begin with this test's pages and scale.
  void TearDown() override { ResetMusicXmlLayout(nullptr); }
  // The reset has to come before the reading, because a test may call this several times. In the
  // scaling test, the 0.175 of the first case would otherwise linger and hide that the later cases
  // fall back to 0.15.
  void Defaults(const std::string& inner) {
    DocumentRecord document{};
    ResetMusicXmlLayout(&document);
    tree_ = ParseLayoutXml("<score-partwise><defaults>" + inner + "</defaults></score-partwise>");
    ReadMusicXmlDefaults(tree_.get());
  }
  MusicXmlLayoutState& L() { return GetMusicXmlLayoutState(); }
  // Owns the tree of the latest Defaults call; the next call replaces it and destroys the one
  // before.
  std::unique_ptr<XmlTree> tree_;
};

// The scale is millimetres divided by tenths: 7 / 40 = 0.175. When either value is missing, or the
// ratio would be infinite, negative or not a number, the scale stays at the default 0.15, since
// all later lengths are multiplied by it.
TEST_F(LayoutRecord, ScalingNeedsBothValuesAndAUsableRatio) {
  struct Case {
    const char* scaling;
    float scale;
  } const cases[] = {
      {"<millimeters>7</millimeters><tenths>40</tenths>", 0.175f},
      {"<millimeters>7</millimeters>", 0.15f},
      {"<millimeters>7</millimeters><tenths>0</tenths>", 0.15f},  // would divide by zero
      {"<millimeters>-7</millimeters><tenths>40</tenths>", 0.15f},
      {"<millimeters>nan</millimeters><tenths>40</tenths>", 0.15f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scaling);
    Defaults(std::string("<scaling>") + c.scaling + "</scaling>");
    EXPECT_FLOAT_EQ(c.scale, GetMusicXmlTenthsScale());
  }
}

// At 10 mm to 100 tenths a tenth is 0.1 mm, so the 2000 by 3000 page is 200 by 300 mm. Margins
// without a type go to both odd and even pages. The odd set then overrides only what it names:
// left becomes 5 mm on page 1 while top stays 3 mm. The set with the unknown type is dropped, as
// its 9 mm shows up on neither page.
TEST_F(LayoutRecord, PageMarginsByType) {
  Defaults(
      "<scaling><millimeters>10</millimeters><tenths>100</tenths></scaling>"
      "<page-layout><page-height>3000</page-height><page-width>2000</page-width>"
      "<page-margins><left-margin>10</left-margin><right-margin>20</right-margin>"
      "<top-margin>30</top-margin><bottom-margin>40</bottom-margin></page-margins>"
      "<page-margins type='odd'><left-margin>50</left-margin></page-margins>"
      "<page-margins type='sideways'><left-margin>90</left-margin></page-margins></page-layout>");
  float w = 0, h = 0, l = 0, t = 0, r = 0, b = 0;
  // Page 2 is even, so it shows the untyped margins unchanged.
  GetMusicXmlPageSize(2, &w, &h, &l, &t, &r, &b);
  EXPECT_FLOAT_EQ(200, w);
  EXPECT_FLOAT_EQ(300, h);
  EXPECT_FLOAT_EQ(1, l);
  EXPECT_FLOAT_EQ(2, r);
  EXPECT_FLOAT_EQ(3, t);
  EXPECT_FLOAT_EQ(4, b);
  // Values the caller does not want are passed as null and skipped.
  GetMusicXmlPageSize(1, nullptr, nullptr, &l, &t, nullptr, nullptr);
  EXPECT_FLOAT_EQ(5, l) << "the odd set only";
  EXPECT_FLOAT_EQ(3, t);
}

// With no page in the list the size comes from the default page, and asking for it adds none.
TEST_F(LayoutRecord, DefaultsWithoutALayoutAreA4WithFiveMillimetreMargins) {
  float w = 0, h = 0, l = 0;
  GetMusicXmlPageSize(1, &w, &h, &l, nullptr, nullptr, nullptr);
  EXPECT_FLOAT_EQ(210, w);
  EXPECT_FLOAT_EQ(297, h);
  EXPECT_FLOAT_EQ(5, l);
  EXPECT_TRUE(L().pages.empty());
}

// A break at measure 3 on an empty record has nothing to break from. A page is made with a system
// from measure 0, then the system from measure 3; without the first one, measures 0 to 2 would
// belong to no system. Systems are found again by their first measure, so parts read one after
// another do not duplicate them.
TEST_F(LayoutRecord, AFirstSystemBreakMakesASystemAtTheStartFirst) {
  BeginMusicXmlSystem(3);
  ASSERT_EQ(1u, L().pages.size());
  ASSERT_EQ(2u, L().pages[0].systems.size());
  EXPECT_EQ(0, L().pages[0].systems[0].firstMeasure);
  EXPECT_EQ(3, L().pages[0].systems[1].firstMeasure);
  EXPECT_EQ(1, L().currentSystem);
  // A second part breaking at the same measure shares the system.
  BeginMusicXmlSystem(3);
  EXPECT_EQ(2u, L().pages[0].systems.size());
}

// Pages are matched by the measure they start at, so the second part's print at measure 4 finds
// the page of the first instead of adding a third. Only when a page is found again is the given
// number stored on it.
TEST_F(LayoutRecord, PagesFoundAgainTakeTheNumberOfALaterPart) {
  BeginMusicXmlPage(0, -1);
  BeginMusicXmlPage(4, 5);  // the first part: a new page, its number not stored
  ASSERT_EQ(2u, L().pages.size());
  EXPECT_EQ(kMusicXmlNoPageNumber, L().pages[1].pageNumber);
  BeginMusicXmlPage(4, 5);  // the second part's print at the same measure
  EXPECT_EQ(2u, L().pages.size());
  EXPECT_EQ(5, L().pages[1].pageNumber);
  EXPECT_EQ(1, L().currentPage);
}

// A page without a number of its own takes the one after its predecessor, starting from 1. With 4
// stored on the second entry, the three pages count as 1, 4 and 5. Numbers 2 and 3 then belong to
// no entry, and a request for them gets the default page.
TEST_F(LayoutRecord, PageNumbersCountOnFromTheLastGiven) {
  AppendMusicXmlPage();
  AppendMusicXmlPage();
  AppendMusicXmlPage();
  L().pages[1].pageNumber = 4;
  // Different heights mark the entries, so the height returned tells which entry a page number led
  // to.
  L().pages[2].page.bottom = 123;
  L().pages[0].page.bottom = 111;
  float h = 0;
  GetMusicXmlPageSize(5, nullptr, &h, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FLOAT_EQ(123, h) << "the page after page 4";
  GetMusicXmlPageSize(1, nullptr, &h, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FLOAT_EQ(111, h);
  GetMusicXmlPageSize(2, nullptr, &h, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FLOAT_EQ(297, h) << "no page 2: the default page";
}

TEST_F(LayoutRecord, StaffListsBeginWithTheFirstStaffOfTheFirstPart) {
  auto tree = ParseLayoutXml("<s><staff-layout number='2'><staff-distance>80</staff-distance></staff-layout>"
                    "<staff-layout number='2'/><staff-layout><staff-distance>70</staff-distance></staff-layout></s>");
  const auto layouts = SelectXmlNodes(tree.get(), "@staff-layout");
  // The call is for part 1, staff 2, on an empty record. It has to create the page and the system,
  // and it puts an entry for part 0, staff 1 in front of the requested one.
  ApplyPrintStaffLayout(0, 1, 2, layouts[0]);
  ASSERT_EQ(1u, L().pages.size());
  ASSERT_EQ(1u, L().pages[0].systems.size());
  // This reference is used across the later calls. That works because they add neither a page nor
  // a system; a new one could move the record that holds this list.
  std::vector<MusicXmlStaffLayout>& staves = L().pages[0].systems[0].staves;
  ASSERT_EQ(2u, staves.size());
  EXPECT_EQ(0, staves[0].partIndex);
  EXPECT_EQ(1, staves[0].staffNumber);
  // An unset length is a very large value, so "not given" is tested with at least
  // kMusicXmlNoLength and not with equality.
  EXPECT_GE(staves[0].staffDistance, kMusicXmlNoLength);
  EXPECT_EQ(1, staves[1].partIndex);
  EXPECT_EQ(2, staves[1].staffNumber);
  EXPECT_FLOAT_EQ(80 * 0.15f, staves[1].staffDistance);
  // Without a distance the entry takes the default one.
  SetMusicXmlStaffSpacing(100);
  // The same part and staff find their entry again, and its 12 mm give way to the default spacing
  // of 100 tenths, 15 mm at this scale.
  ApplyPrintStaffLayout(0, 1, 2, layouts[1]);
  EXPECT_FLOAT_EQ(100 * 0.15f, staves[1].staffDistance);
  // This fills the entry that was only a placeholder so far: part 0, staff 1 now gets 70 tenths,
  // or 10.5 mm, and the list does not grow.
  ApplyPrintStaffLayout(0, 0, kMusicXmlNoPageNumber, layouts[2]);
  EXPECT_EQ(2u, staves.size()) << "no number: staff 1";
  EXPECT_FLOAT_EQ(70 * 0.15f, staves[0].staffDistance);
}

// The table is indexed by measure, so setting measure 3 first makes four entries, the three before
// it holding no length. Widths are stored in millimetres: 200 tenths at 0.15 are 30.
TEST_F(LayoutRecord, BarWidthsGrowTheTableAndKeepAGivenWidth) {
  SetMusicXmlBarWidth(3, 200);
  ASSERT_EQ(4u, L().barWidths.size());
  EXPECT_GE(L().barWidths[0], kMusicXmlNoLength);
  EXPECT_FLOAT_EQ(30, L().barWidths[3]);
  SetMusicXmlBarWidth(3, 1e30f);  // a later part's measure without width
  EXPECT_FLOAT_EQ(30, L().barWidths[3]);
  // Indexes outside the usable range are ignored. A negative one has no entry, and 1 << 30 would
  // make the table grow to over a billion entries.
  SetMusicXmlBarWidth(-1, 100);
  SetMusicXmlBarWidth(1 << 30, 100);
  EXPECT_EQ(4u, L().barWidths.size());
}

// The smallest value noted is kept: 4, then 6 leaves 4, then 2 replaces it. Zero after a reset
// means nothing noted yet and does not take part in the comparison, or the first 4 could never be
// stored.
TEST_F(LayoutRecord, TheMultipleRestMinimumStartsAgainAtEachImport) {
  NoteMusicXmlMultipleRest(4);
  NoteMusicXmlMultipleRest(6);
  EXPECT_EQ(4, L().smallestMultipleRest);
  NoteMusicXmlMultipleRest(2);
  EXPECT_EQ(2, L().smallestMultipleRest);
  NoteMusicXmlMultipleRest(-1);
  EXPECT_EQ(-1, L().smallestMultipleRest);
  DocumentRecord document{};
  ResetMusicXmlLayout(&document);
  EXPECT_EQ(0, L().smallestMultipleRest);
}

// Line widths are held between 1 and 25: 0.2 rises to 1, 50 drops to 25 and 5 passes unchanged. A
// note size is no line width, so 60 stays 60 although it is above 25. A line-width element without
// a type sets nothing, which the staff line width of 0 shows.
TEST_F(LayoutRecord, AppearanceValuesAreClampedWhereTheyMeanALineWidth) {
  Defaults(
      "<appearance><line-width type='stem'>0.2</line-width><line-width type='Heavy Barline'>50</line-width>"
      "<line-width type='beam'>5</line-width><note-size type='grace'>60</note-size>"
      "<line-width>3</line-width></appearance>");
  EXPECT_FLOAT_EQ(1, L().engraving.stemWidth);
  EXPECT_FLOAT_EQ(25, L().engraving.heavyBarlineWidth);
  EXPECT_FLOAT_EQ(5, L().engraving.beamWidth);
  EXPECT_FLOAT_EQ(60, L().engraving.graceSize);
  EXPECT_FLOAT_EQ(0, L().engraving.staffLineWidth);
}

// ---- whole imports

class ImportedLayout : public ::testing::Test {
 protected:
  // The static local runs the start-up once per process even if the suite is set up again, for
  // example in a repeated run. The cast to void only quiets the warning about an unused variable.
  static void SetUpTestSuite() {
    static bool once = [] {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      StartNotationLayers();
      return true;
    }();
    (void)once;
  }
  // Disposing first lets a test import many files in a loop without keeping the contents of the
  // last. Score handles, staves and page object pointers taken before a call belong to the old
  // contents, so fetch them again after it.
  bool Import(const std::string& xml) {
    DisposeDocumentContents(&document_);
    InitDocumentRecord(&document_);
    return ImportMusicXmlBytes(&document_, reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), "a.xml",
                               &result_);
  }
  void TearDown() override { DisposeDocumentContents(&document_); }
  // Takes an index from 0, while the measure numbers in the XML texts begin at 1: Measure(2) is
  // the measure numbered 3.
  MeasureEntry& Measure(int32_t m) { return (*(*document_.currentScore)->measureTables[0])[m]; }
  // Starts out zeroed because the first Import disposes the record before it has ever been
  // initialised.
  DocumentRecord document_{};
  ImportResult result_;
};

// Writes measures of one whole note, with one division to the quarter and so a duration of 4.
// printAt is inserted in the measure whose number, counted from 1, is printMeasure; the default of
// -1 matches none. It follows the attributes and precedes the note, so it is read before any music
// of that measure.
std::string LayoutMeasures(int32_t count, const std::string& printAt = "", int32_t printMeasure = -1) {
  std::string out;
  for (int32_t m = 1; m <= count; ++m) {
    out += "<measure number='" + std::to_string(m) + "'>";
    if (m == 1) out += "<attributes><divisions>1</divisions></attributes>";
    if (m == printMeasure) out += printAt;
    out += "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>";
    out += "</measure>";
  }
  return out;
}

// The head goes in front of the part list, which is where MusicXML expects work, identification,
// defaults and credit elements.
std::string LayoutScore(const std::string& head, const std::string& part) {
  return "<score-partwise>" + head +
         "<part-list><score-part id='P1'><part-name>A</part-name></score-part></part-list>"
         "<part id='P1'>" +
         part + "</part></score-partwise>";
}

TEST_F(ImportedLayout, AFileWithoutLayoutIsA4WithoutBreaks) {
  ASSERT_TRUE(Import(LayoutScore("", LayoutMeasures(4))));
  EXPECT_EQ(3, document_.customPaper);
  // Paper is measured in points: 210 mm / 25.4 * 72 = 595.3 and 297 mm gives 841.9, both cut to
  // whole points. Margins are in tenths of a millimetre instead.
  EXPECT_EQ(595, document_.paperRect.right);
  EXPECT_EQ(841, document_.paperRect.bottom);
  EXPECT_EQ(50, document_.pageSettings[0].margins[0]) << "5 mm";
  EXPECT_EQ(0, document_.pageSettings[0].spreadSystems);
  for (int32_t m = 0; m < 4; ++m) {
    EXPECT_EQ(0, Measure(m).barFlagA);
    EXPECT_EQ(0, Measure(m).barFlagB);
  }
}

// A print element says that its own measure starts a new system or page, but the document marks
// the measure before the break. The print in measure 3 therefore sets a flag at index 1, the one
// in measure 5 at index 3 and the one in measure 7 at index 5.
TEST_F(ImportedLayout, PrintBreaksBecomeSystemAndPageBreaks) {
  std::string part;
  for (int32_t m = 1; m <= 8; ++m) {
    part += "<measure number='" + std::to_string(m) + "'>";
    if (m == 1) part += "<attributes><divisions>1</divisions></attributes>";
    if (m == 3 || m == 7) part += "<print new-system='yes'/>";
    if (m == 5) part += "<print new-page='yes'/>";
    part += "<note><rest/><duration>4</duration></note></measure>";
  }
  ASSERT_TRUE(Import(LayoutScore("", part)));
  const uint8_t kSystem = 1, kPage = 2;
  const uint8_t expected[8] = {0, kSystem, 0, kPage, 0, kSystem, 0, 0};
  for (int32_t m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    // The two flags exclude each other: a page break leaves the system flag at zero, even though a
    // new page also begins a new system.
    EXPECT_EQ(expected[m] == kSystem, Measure(m).barFlagA != 0);
    EXPECT_EQ(expected[m] == kPage, Measure(m).barFlagB != 0);
  }
}

// Without a measure-numbering element, or with an empty one, numbers appear at system starts.
// "measure" keeps numbering on but not tied to system starts, and "none" turns it off.
TEST_F(ImportedLayout, TheFirstStaffNumbersTheMeasuresTheFileAsksFor) {
  const struct {
    const char* print;  // in measure 1
    bool numbered;
    bool atSystemStarts;
  } cases[] = {
      {"", true, true},
      {"<print><measure-numbering>system</measure-numbering></print>", true, true},
      {"<print><measure-numbering>measure</measure-numbering></print>", true, false},
      {"<print><measure-numbering>none</measure-numbering></print>", false, false},
      {"<print><measure-numbering/></print>", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.print);
    const std::string part = LayoutMeasures(3, c.print, 1);
    // The second part is there to show that numbering is set on the top staff alone; with one part
    // that check would have no staff to look at.
    ASSERT_TRUE(Import("<score-partwise><part-list><score-part id='P1'><part-name>A</part-name></score-part>"
                       "<score-part id='P2'><part-name>B</part-name></score-part></part-list>"
                       "<part id='P1'>" + part + "</part><part id='P2'>" + LayoutMeasures(3) +
                       "</part></score-partwise>"));
    ScoreHandle score = document_.currentScore;
    ASSERT_EQ(2, (*score)->staffCount);
    const StaffGeometry& first = (*(*score)->staves[0])->geometry;
    EXPECT_EQ(c.numbered, first.measureNumberSetting != 0);
    if (c.numbered) {
      EXPECT_EQ(c.atSystemStarts, first.measureNumberAtSystemStarts != 0);
      EXPECT_EQ(2, first.measureNumberFirst) << "the opening measure is not numbered";
    }
    EXPECT_EQ(0, (*(*score)->staves[1])->geometry.measureNumberSetting) << "one number over the system";
  }
}

// A tenth is 0.1 mm here. 1600 tenths are 160 mm or 453 points, 900 are 255 points, and a left
// margin of 300 tenths is stored as 300 tenths of a millimetre. The cap of 14173 points is 5
// metres, which keeps the sides within 16 bits. Negative margins become 0, and a margin left out
// stays at 5 mm, stored as 50.
TEST_F(ImportedLayout, ThePaperAndMarginsOfTheFileClampedToTheDocumentsRectangles) {
  struct Case {
    const char* what;
    const char* layout;
    int16_t width, height, left;
  } const cases[] = {
      {"16 x 9 cm, 3 cm left", "<page-height>900</page-height><page-width>1600</page-width>"
                               "<page-margins><left-margin>300</left-margin></page-margins>",
       453, 255, 300},
      {"a sheet of kilometres", "<page-height>1e9</page-height><page-width>1e9</page-width>", 14173, 14173, 50},
      {"negative margins", "<page-margins><left-margin>-500</left-margin></page-margins>", 595, 841, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Import(LayoutScore(std::string("<defaults><scaling><millimeters>1</millimeters><tenths>10</tenths>"
                                         "</scaling><page-layout>") +
                                 c.layout + "</page-layout></defaults>",
                             LayoutMeasures(2, "<print new-page='yes'/>", 1))));
    EXPECT_EQ(c.width, document_.paperRect.right);
    EXPECT_EQ(c.height, document_.paperRect.bottom);
    EXPECT_EQ(c.left, document_.pageSettings[0].margins[0]);
  }
}

TEST_F(ImportedLayout, WorkTextsBecomeTheHeaderTexts) {
  struct Case {
    const char* what;
    const char* head;
    // Expected header texts 0, 1 and 2. The poet lands in the remarks, while the arranger's X
    // reaches none of the three.
    const char *title, *composer, *remarks;
  } const cases[] = {
      {"work title", "<work><work-title>W</work-title></work><movement-title>M</movement-title>", "W", "", ""},
      {"movement title without a work title", "<work/><movement-title>M</movement-title>", "M", "", ""},
      {"creators", "<identification><creator type='composer'>C</creator><creator type='poet'>P</creator>"
                   "<creator type='arranger'>X</creator></identification>", "", "C", "P"},
      {"a creator without type replaces the composer",
       "<identification><creator type='composer'>C</creator><creator>D</creator></identification>", "", "D", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Import(LayoutScore(c.head, LayoutMeasures(1))));
    EXPECT_STREQ(c.title, document_.texts[0].text);
    EXPECT_STREQ(c.composer, document_.texts[1].text);
    EXPECT_STREQ(c.remarks, document_.texts[2].text);
  }
}

// The exact results do not matter here; the import has to succeed and leave values that later code
// can use. The page number 2147483646 is one below the largest 32-bit integer, so counting on from
// it soon runs out of range.
TEST_F(ImportedLayout, DamagedLayoutValuesImportWithinBounds) {
  struct Case {
    const char* what;
    std::string head;
    std::string print;
  } const cases[] = {
      {"tenths 0", "<defaults><scaling><millimeters>7</millimeters><tenths>0</tenths></scaling></defaults>", ""},
      {"a huge font size and page", "<credit page='99999999999'><credit-words font-size='1e300' default-x='1e30' "
                                    "default-y='-1e30'>X</credit-words></credit>", ""},
      {"a negative credit page", "<credit page='-5'><credit-words>Y</credit-words></credit>", ""},
      {"distances past any page", "<defaults><system-layout><system-distance>1e30</system-distance>"
                                  "<top-system-distance>-1e30</top-system-distance></system-layout></defaults>",
       "<print new-system='yes'><staff-layout><staff-distance/></staff-layout></print>"},
      {"a page that is not a number", "<defaults><page-layout><page-height>nan</page-height>"
                                      "<page-width>inf</page-width></page-layout></defaults>",
       "<print new-page='yes' page-number='2147483646'/>"},
      {"empty margins", "<defaults><page-layout><page-margins><left-margin/></page-margins></page-layout></defaults>",
       "<print new-page='yes' staff-spacing='nan'/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Import(LayoutScore(c.head, LayoutMeasures(3, c.print, 2))));
    const Rect& paper = document_.paperRect;
    EXPECT_GE(paper.right, 0);
    EXPECT_LE(paper.right, 14173);
    EXPECT_LE(paper.bottom, 14173);
    for (int i = 0; i < 4; ++i) EXPECT_GE(document_.pageSettings[0].margins[i], 0);
    // Only the cases with credits can give page objects, so for the others this loop may have
    // nothing to check. The size limits are those of a positive 16-bit number.
    for (int32_t i = 0; i < CountPageObjects(document_.currentScore); ++i) {
      const PageObjectRecord* o = GetPageObject(document_.currentScore, i);
      EXPECT_GE(o->page, 0);
      EXPECT_GE(o->textStyle.tsSize, 1);
      EXPECT_LE(o->textStyle.tsSize, 32767);
    }
  }
}

// The text is held as bare bytes in a handle, so its length comes from the handle's size and not
// from a terminator. A missing object and one without data both give an empty string, so check the
// object count first where the difference matters.
std::string PageObjectText(ScoreHandle score, int32_t i) {
  const PageObjectRecord* o = GetPageObject(score, i);
  return o && o->data ? std::string(*o->data, static_cast<size_t>(GetHandleSize(o->data))) : std::string();
}

TEST_F(ImportedLayout, CreditsArePageTextsAtTheirPlaceAndATitleCreditRestylesTheTitle) {
  // With 0.1 mm to a tenth the page is 100 by 200 mm. Four credits give two objects: the title on
  // page 1 is absorbed, the same words on page 2 stay an object, the two credit-words of the third
  // join into one text, and the empty credit is dropped.
  const std::string head =
      "<work><work-title>Song</work-title></work>"
      "<defaults><scaling><millimeters>10</millimeters><tenths>100</tenths></scaling>"
      "<page-layout><page-height>2000</page-height><page-width>1000</page-width></page-layout></defaults>"
      "<credit page='1'><credit-words default-x='500' default-y='1900' justify='center' font-size='20' "
      "font-weight='bold'>Song</credit-words></credit>"
      "<credit page='2'><credit-words default-x='500' default-y='1900'>Song</credit-words></credit>"
      "<credit page='0'><credit-words default-x='100' default-y='1000' font-size='0'>Left</credit-words>"
      "<credit-words font-family='sans-serif'> and more</credit-words></credit>"
      "<credit><credit-words></credit-words></credit>";
  ASSERT_TRUE(Import(LayoutScore(head, LayoutMeasures(2))));
  ScoreHandle score = document_.currentScore;
  ASSERT_EQ(2, CountPageObjects(score)) << "the first page's title went into the title";
  EXPECT_EQ("Song", PageObjectText(score, 0));
  EXPECT_EQ(1, GetPageObject(score, 0)->page);
  // A credit's height counts up from the bottom of the page, while the rectangle counts down from
  // the top in tenths of a millimetre: 2000 - 1900 = 100 tenths, which is 10 mm or 100 units.
  EXPECT_NEAR(10 * 10, GetPageObject(score, 0)->rect.top, 1) << "10 mm from the top";
  const PageObjectRecord* left = GetPageObject(score, 1);
  EXPECT_EQ("Left and more", PageObjectText(score, 1));
  EXPECT_EQ(0, left->page) << "page 0 is taken as page 1";
  EXPECT_EQ(100, left->rect.left);
  EXPECT_EQ(1000, left->rect.top);
  // The file gave this text a font size of 0, which must not reach the style.
  EXPECT_GE(left->textStyle.tsSize, 1);
  EXPECT_STREQ("Song", document_.texts[0].text);
  EXPECT_EQ(1, document_.texts[0].style.tsFace & 1) << "the credit's bold face";
  EXPECT_EQ(1, document_.texts[0].flag);
}

// An halign the reader does not know counts as absent, so in the last case justify decides and the
// text is centred.
TEST_F(ImportedLayout, ACreditStandsOnItsPointByItsHorizontalAlignment) {
  // "halign" places the text; "justify" does only when there is no halign.
  struct Case {
    const char* attributes;
    int32_t justification;  // 0 left, 1 centred, -1 right
  } cases[] = {
      {"", 0},
      {"justify='right'", -1},
      {"halign='center'", 1},
      {"halign='center' justify='right'", 1},
      {"halign='right' justify='center'", -1},
      {"halign='sideways' justify='center'", 1},
  };
  for (const Case& c : cases) {
    const std::string head = std::string(
        "<defaults><scaling><millimeters>10</millimeters><tenths>100</tenths></scaling>"
        "<page-layout><page-height>2000</page-height><page-width>1000</page-width></page-layout></defaults>"
        "<credit page='2'><credit-words default-x='500' default-y='1000' ") + c.attributes +
        ">A wide line of words</credit-words></credit>";
    ASSERT_TRUE(Import(LayoutScore(head, LayoutMeasures(2)))) << c.attributes;
    ASSERT_EQ(1, CountPageObjects(document_.currentScore)) << c.attributes;
    const PageObjectRecord* o = GetPageObject(document_.currentScore, 0);
    // The text has to be wide for the check to mean anything: above 100 units its left edge,
    // centre and right edge lie at least 50 apart, far more than the tolerance of 1 below.
    ASSERT_GT(o->rect.right - o->rect.left, 100) << c.attributes;
    // The credit's x of 500 tenths is 50 mm, or 500 units. Which point of the rectangle must stand
    // there depends on the alignment.
    const int32_t anchor = c.justification == 0 ? o->rect.left
                           : c.justification == 1 ? (o->rect.left + o->rect.right) / 2 : o->rect.right;
    EXPECT_NEAR(500, anchor, 1) << c.attributes;
    EXPECT_EQ(c.justification, static_cast<int8_t>(o->justification)) << c.attributes;
  }
}

// Where the page layout puts the bottom line of each page's systems, in
// millimetres of paper below the printable top (laid out at 72 dpi, the
// resolution the later imports of this process expect).
std::vector<std::vector<double>> BottomLinesBelowPrintableTop(DocumentRecord* document) {
  ScoreHandle score = document->currentScore;
  PrintInfo info{};
  MakeA4PrintInfo(72, &info);
  LayOutPages(document, &document->pageSettings[0], &info);
  const double scale = document->pageSettings[0].scale;
  std::vector<std::vector<double>> pages;
  for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
    PageRecord* page = GetScorePage(score, p);
    // Added before the blocks are looked at, so a page without music keeps an empty row and the
    // outer index stays the page index.
    pages.emplace_back();
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      PageSystemRecord* system = GetPageBlock(page, b);
      // Blocks of other kinds are passed over, and a system without staves has no first staff to
      // measure.
      if (system->kind != kBlockMusicSystem || CountSystemStaves(system) == 0) continue;
      const PageSystemStaffEntry* staff = GetSystemStaff(system, 0);
      const double y = staff->layoutRect.top + staff->topLineOffset - page->printable.top;
      // Layout units are 1/72 inch, and the page scale brings them to paper size. At a scale of 1,
      // 96.4 units / 72 * 25.4 are 34 mm.
      pages.back().push_back(y / 72 * 25.4 * scale);
    }
  }
  return pages;
}

// A file's systems stand at its distances: the first of each page at the
// top-system distance below the printable top, the next one the system
// distance below it (staves 4 mm high at a tenth of a millimetre a tenth),
// with or without a title above the music.
TEST_F(ImportedLayout, SystemsStandAtTheFilesDistances) {
  const std::string defaults =
      "<defaults><scaling><millimeters>1</millimeters><tenths>10</tenths></scaling>"
      "<page-layout><page-height>1200</page-height><page-width>1500</page-width>"
      "<page-margins><left-margin>100</left-margin><right-margin>100</right-margin>"
      "<top-margin>100</top-margin><bottom-margin>100</bottom-margin></page-margins></page-layout>"
      "<system-layout><system-distance>200</system-distance><top-system-distance>300</top-system-distance>"
      "</system-layout></defaults>";
  // Breaks at measures 3 and 5 give two systems on the first page, measures 1-2 and 3-4, and one
  // on the second.
  std::string part;
  for (int32_t m = 1; m <= 6; ++m) {
    part += "<measure number='" + std::to_string(m) + "'>";
    if (m == 1) part += "<attributes><divisions>1</divisions></attributes>";
    if (m == 3) part += "<print new-system='yes'/>";
    if (m == 5) part += "<print new-page='yes'/>";
    part += "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>";
    part += "</measure>";
  }
  // The second round adds a title but expects the same numbers: the distances count from the
  // printable top, so the title must not push the music down.
  for (const char* title : {"", "<work><work-title>Title</work-title></work>"}) {
    SCOPED_TRACE(title);
    ASSERT_TRUE(Import(LayoutScore(title + defaults, part)));
    const std::vector<std::vector<double>> pages = BottomLinesBelowPrintableTop(&document_);
    ASSERT_EQ(2u, pages.size());
    ASSERT_EQ(2u, pages[0].size());
    ASSERT_EQ(1u, pages[1].size());
    // The top-system distance of 300 tenths is 30 mm, and the 4 mm staff brings the bottom line to
    // 34. The next system follows 20 mm below that line and adds its own staff: 34 + 20 + 4 = 58.
    // The second page starts over at 34.
    EXPECT_NEAR(34.0, pages[0][0], 1.0);
    EXPECT_NEAR(58.0, pages[0][1], 1.0);
    EXPECT_NEAR(34.0, pages[1][0], 1.0);
  }
}

// The file's staff bands move a staff's lines (a staff of the usual size,
// 40 tenths being 5.08 mm, on a page view of its own scale); its tablature
// and its chord names move with them, keeping their distance to the lines.
TEST_F(ImportedLayout, ATablatureAndTheChordNamesMoveWithTheLines) {
  const std::string defaults =
      "<defaults><scaling><millimeters>5.08</millimeters><tenths>40</tenths></scaling>"
      "<page-layout><page-height>1200</page-height><page-width>1500</page-width>"
      "<page-margins><left-margin>100</left-margin><right-margin>100</right-margin>"
      "<top-margin>100</top-margin><bottom-margin>100</bottom-margin></page-margins></page-layout>"
      "<system-layout><system-distance>200</system-distance><top-system-distance>300</top-system-distance>"
      "</system-layout></defaults>";
  const std::string note = "<note><pitch><step>E</step><octave>3</octave></pitch><duration>4</duration></note>";
  const std::string chord = "<harmony><root><root-step>C</root-step></root><kind>major</kind></harmony>";
  const std::string plain = "<attributes><divisions>1</divisions></attributes>";
  struct Case {
    const char* what;
    std::string first;  // the first measure's content
    // Gives the offset of the tablature or chord band in the staff, or -1 when the staff has none,
    // so the assertion after the first import also proves that the element was imported at all.
    int32_t (*top)(StaffHandle staff);
  };
  const Case cases[] = {
      {"a tablature",
       "<attributes><divisions>1</divisions><clef><sign>TAB</sign><line>5</line></clef>"
       "<staff-details><staff-lines>6</staff-lines></staff-details></attributes>" + note,
       [](StaffHandle staff) -> int32_t {
         const TablatureRecord* r = TablatureOf(GetStaffTablature(staff));
         return r ? r->topOffset : -1;
       }},
      {"chord names", plain + chord + note,
       [](StaffHandle staff) -> int32_t {
         return (*staff)->textBands.chordBandOn ? (*staff)->geometry.chordBandOffset : -1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = "<measure number='1'>" + c.first + "</measure>";
    // The first import has no defaults and so supplies the untouched distance between the lines
    // and the element above them.
    ASSERT_TRUE(Import(LayoutScore("", first + "<measure number='2'>" + note + "</measure>")));
    StaffHandle staff = (*document_.currentScore)->staves[0];
    ASSERT_GE(c.top(staff), 0);
    // Kept as plain numbers because the next import disposes this staff.
    const int32_t lines = (*staff)->geometry.refLineDistance, apart = lines - c.top(staff);
    ASSERT_TRUE(
        Import(LayoutScore(defaults, first + "<measure number='2'><print new-system='yes'/>" + note + "</measure>")));
    // The old handle went with the previous contents, so the staff is fetched from the new score.
    staff = (*document_.currentScore)->staves[0];
    // Guards the check that follows: if the file's distances had not moved the lines, an unchanged
    // gap would prove nothing.
    EXPECT_NE(lines, (*staff)->geometry.refLineDistance);  // the file moved them
    EXPECT_NEAR(apart, (*staff)->geometry.refLineDistance - c.top(staff), 1);
  }
}

}  // namespace
