// A MIDI file with a drum channel (made with csvmidi from drum_grid.csv)
// imports to one drum staff per key, drawn as beat grids.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/pixels/offscreen.h"
#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/page_drawing.h"
#include "graphics/geometry.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/view_modes.h"
#include "import/midi/midi_import.h"
#include "import/midi_writer.h"
#include "notation/staff_kinds/drum_staff.h"
#include "notation/notation_init.h"
#include "score/native/score_format.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "score/time/measure_table.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

// Holds one document per test. Importing and drawing both need fonts, text and notation started,
// so that is done here before any test body runs.
class DrumGridSheet : public EngravingTest {
 protected:
  // The document is initialised last but before the test body, so TearDown can dispose it even
  // when a test stops before importing anything.
  void SetUp() override {
    EngravingTest::SetUp();
    EnumerateSystemFonts();
    InitTextStylePrefs();
    InitTextLayer();
    InitNotationLayer();
    InitDocumentRecord(&document_);
  }
  // The document goes first, while what the base class set up is still there.
  void TearDown() override {
    DisposeDocumentContents(&document_);
    EngravingTest::TearDown();
  }
  DocumentRecord document_;
};

TEST_F(DrumGridSheet, EveryDrumKeyIsAGridStaffOfItsHits) {
  const std::string path = std::string(CAVELO_TEST_FIXTURES) + "/drum_grid/drum_grid.mid";
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. A file that cannot be opened gives an empty vector, which the next check reports
  // with its path.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty()) << path;
  MidiImportResult result;
  ASSERT_TRUE(ImportMidiBytes(&document_, bytes.data(), bytes.size(), "drum_grid.mid", &result)) << result.error;
  ScoreHandle score = document_.currentScore;
  ASSERT_NE(score, nullptr);
  SelectScoreFormat(score);

  // Collected in score order, which is also the order of the rows drawn from top to bottom below.
  std::vector<StaffHandle> drums;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if ((*(*score)->staves[i])->kind == kDrumStaff) drums.push_back((*score)->staves[i]);
  ASSERT_EQ(drums.size(), 3u);  // kick, snare, closed hat
  int32_t hits = 0;
  for (StaffHandle staff : drums) {
    EXPECT_EQ((*staff)->kindHandlers.DrawNotes, DrawDrumStaffNotes);
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(staff, i);
      // Every symbol, rests included, must start on a multiple of the drum grid's step.
      EXPECT_EQ(GetSymbolTime(staff, i) % kDrumEventTicks, 0);
      if (s->pitch >= 0) ++hits;
    }
  }
  EXPECT_EQ(hits, 2 * (8 + 3 + 2));  // per bar: eight hats, three kicks, two snares

  // Each staff gets a band of 90 pixels. Three staves make a port 290 high, with tops at 20, 110
  // and 200 and the last frame ending at 270.
  GraphicsPort* port = NewWhitePort(400, 90 * static_cast<int16_t>(drums.size()) + 20);
  ASSERT_NE(port, nullptr);
  SetResolution(72);
  const RGBColor black{0, 0, 0};
  ForeColorIndex(FindNearestIndexedColor(&black));
  const int32_t measures = std::min<int32_t>(2, (*score)->measureCount);
  // The end of the last measure drawn: its start plus its duration, with at most two measures
  // taken.
  const int32_t end = GetMeasureStartTime(score, measures - 1) + GetMeasureDuration(score, measures - 1);
  const int32_t left = 20, right = 390;
  // Score positions are shifted by x0 throughout, so that time 0 falls on the left margin at pixel
  // 20.
  const int32_t x0 = GetTimeX(score, 0), x1 = GetTimeX(score, end);
  ASSERT_GT(x1, x0);
  for (size_t k = 0; k < drums.size(); ++k) {
    StaffHandle staff = drums[k];
    StaffRecord& s = **staff;
    s.staffSize = 64;  // the import's small drum staves, drawn large for review
    // The metrics are updated after the size is changed and before anything is drawn; the frame
    // and line distance are then set by hand for this sheet.
    s.kindHandlers.UpdateMetrics(staff);
    const int16_t top = static_cast<int16_t>(20 + 90 * k);
    s.frame = Rect{top, static_cast<int16_t>(left), static_cast<int16_t>(top + 70), static_cast<int16_t>(right)};
    s.geometry.refLineDistanceOut = 50;
    // Ends four pixels past the last measure's end, whatever the fixed right edge of the frame.
    const Rect area{top, static_cast<int16_t>(left), static_cast<int16_t>(top + 70),
                    static_cast<int16_t>(left + (x1 - x0) + 4)};
    s.kindHandlers.DrawStaffLines(staff, &area, area.left, &area, 0, 1);
    for (int32_t m = 0; m < measures; ++m)
      s.kindHandlers.DrawMeasureFrame(
          staff, m, static_cast<int16_t>(left + GetTimeX(score, GetMeasureStartTime(score, m)) - x0), 0, 1);
    // There is no increment here: DrawNotes returns the index to go on from, so one call may take
    // several symbols. It has to move forward or the loop would not end.
    for (int32_t i = 0; i < (*staff)->symbolCount;) {
      const int16_t x = static_cast<int16_t>(left + TimeToXPosition(score, GetSymbolTime(staff, i)) - x0);
      i = (*staff)->kindHandlers.DrawNotes(staff, x, -32768, *(*staff)->symbols, 0, i, (*staff)->symbolCount,
                                           FindMeasureAtTime(score, GetSymbolTime(staff, i)), 0, 0);
    }
  }
  EXPECT_TRUE(MatchesReference("drum_grid/drum-grid-sheet", port, 0.002, 48));
  // Only after the comparison, which reads the port's pixels.
  DisposeGWorld(port);
}

// Long part names over short staves (two pianos, then a drum kit split into
// a grid staff per sound): drawn as the page tool draws them, every system's
// names stand apart from one another and on the paper.
TEST_F(DrumGridSheet, PartNamesStandApartOnEveryPage) {
  using namespace midi_test;
  std::vector<Track> tracks;
  Track conductor;
  tracks.push_back(conductor.Tempo(0, 500000).End());
  for (const auto& [channel, program] : {std::pair{0, 1}, std::pair{1, 3}}) {
    Track t;
    t.Program(0, channel, program);
    // At 480 ticks to the quarter, 240 ticks are an eighth, so sixteen notes fill two bars of 4/4.
    for (int k = 0; k < 16; ++k) t.On(0, channel, 60 + k % 5).Off(240, channel, 60 + k % 5);
    tracks.push_back(t.End());
  }
  Track drums;
  for (int k = 0; k < 16; ++k) {
    for (int key : {35, 38, 40, 42, 37}) drums.On(0, 9, key);
    // Only the first note-off carries the delay of 240 ticks. The other four follow at delay 0, so
    // all five keys end together and the next strokes start at that tick.
    drums.Off(240, 9, 35);
    for (int key : {38, 40, 42, 37}) drums.Off(0, 9, key);
  }
  tracks.push_back(drums.End());
  const Bytes bytes = MidiFile(1, 480, tracks);
  MidiImportResult result;
  ASSERT_TRUE(ImportMidiBytes(&document_, bytes.data(), bytes.size(), "names.mid", &result)) << result.error;
  ScoreHandle score = document_.currentScore;
  // Two piano staves and an unsplit drum staff would make three, so six or more shows that the kit
  // was split by sound.
  ASSERT_GE((*score)->staffCount, 6);
  PrintInfo info{};
  MakeA4PrintInfo(72, &info);
  LayOutPages(&document_, &document_.pageSettings[0], &info);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 72;
  RelayoutPageView(&document_, false);
  const int32_t count = GetScorePageCount(score);
  int32_t named = 0;
  for (int32_t p = 0; p < count; ++p) {
    // The view is moved to the page before its record is fetched, as the port's size is taken from
    // the record's paper rectangle.
    ScrollPageViewToPage(&document_, p);
    PageRecord* page = GetScorePage(score, p);
    GraphicsPort* port = NewOffscreenOfDepth(static_cast<int16_t>(page->paperWindow.right - page->paperWindow.left),
                                             static_cast<int16_t>(page->paperWindow.bottom - page->paperWindow.top), 32);
    ASSERT_NE(nullptr, port);
    SetGWorld(port);
    DrawPage(&document_, p + 1, p + 1, count);
    DisposeGWorld(port);
    // Fetched anew after drawing instead of keeping the earlier pointer. The name rectangles are
    // checked from the record, so the port can already be gone.
    page = GetScorePage(score, p);
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      PageSystemRecord* system = GetPageBlock(page, b);
      if (system->kind != kBlockMusicSystem) continue;
      // Starts empty for each system: names are compared only within their own system, and never
      // across pages.
      std::vector<Rect> names;
      for (int32_t k = 0; k < CountSystemStaves(system); ++k) {
        const Rect& r = GetSystemStaff(system, k)->nameRect;
        // An empty rectangle means no name stands at this staff, so it is neither compared nor
        // counted.
        if (EmptyRect(&r)) continue;
        EXPECT_GE(r.left, page->paperWindow.left) << "page " << p + 1 << " staff " << k << ": off the paper";
        for (const Rect& other : names)
          EXPECT_TRUE(r.top >= other.bottom || r.bottom <= other.top || r.left >= other.right || r.right <= other.left)
              << "page " << p + 1 << " system " << b << " staff " << k << " over the name above";
        // Added after the comparisons, so a name is never tested against itself. Names that only
        // touch pass: a top of 40 under a bottom of 40 is apart.
        names.push_back(r);
      }
      named += static_cast<int32_t>(names.size());
    }
  }
  // Keeps the test from passing when no names are drawn: over all pages there must be at least one
  // name for each staff of the score.
  EXPECT_GE(named, (*score)->staffCount);
}

}  // namespace
