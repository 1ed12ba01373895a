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
#include "import/midi/midi_import.h"
#include "notation/staff_kinds/drum_staff.h"
#include "notation/notation_init.h"
#include "score/native/score_format.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "score/time/measure_table.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

class DrumGridSheet : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    EnumerateSystemFonts();
    InitTextStylePrefs();
    InitTextLayer();
    InitNotationLayer();
    InitDocumentRecord(&document_);
  }
  void TearDown() override {
    DisposeDocumentContents(&document_);
    EngravingTest::TearDown();
  }
  DocumentRecord document_;
};

TEST_F(DrumGridSheet, EveryDrumKeyIsAGridStaffOfItsHits) {
  const std::string path = std::string(CAVELO_TEST_FIXTURES) + "/drum_grid/drum_grid.mid";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty()) << path;
  MidiImportResult result;
  ASSERT_TRUE(ImportMidiBytes(&document_, bytes.data(), bytes.size(), "drum_grid.mid", &result)) << result.error;
  ScoreHandle score = document_.currentScore;
  ASSERT_NE(score, nullptr);
  SelectScoreFormat(score);

  std::vector<StaffHandle> drums;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if ((*(*score)->staves[i])->kind == kDrumStaff) drums.push_back((*score)->staves[i]);
  ASSERT_EQ(drums.size(), 3u);  // kick, snare, closed hat
  int32_t hits = 0;
  for (StaffHandle staff : drums) {
    EXPECT_EQ((*staff)->kindHandlers.DrawNotes, DrawDrumStaffNotes);
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(staff, i);
      EXPECT_EQ(GetSymbolTime(staff, i) % kDrumEventTicks, 0);
      if (s->pitch >= 0) ++hits;
    }
  }
  EXPECT_EQ(hits, 2 * (8 + 3 + 2));  // per bar: eight hats, three kicks, two snares

  GraphicsPort* port = NewWhitePort(400, 90 * static_cast<int16_t>(drums.size()) + 20);
  ASSERT_NE(port, nullptr);
  SetResolution(72);
  const RGBColor black{0, 0, 0};
  ForeColorIndex(FindNearestIndexedColor(&black));
  const int32_t measures = std::min<int32_t>(2, (*score)->measureCount);
  const int32_t end = GetMeasureStartTime(score, measures - 1) + GetMeasureDuration(score, measures - 1);
  const int32_t left = 20, right = 390;
  const int32_t x0 = GetTimeX(score, 0), x1 = GetTimeX(score, end);
  ASSERT_GT(x1, x0);
  for (size_t k = 0; k < drums.size(); ++k) {
    StaffHandle staff = drums[k];
    StaffRecord& s = **staff;
    s.staffSize = 64;  // the import's small drum staves, drawn large for review
    s.kindHandlers.UpdateMetrics(staff);
    const int16_t top = static_cast<int16_t>(20 + 90 * k);
    s.frame = Rect{top, static_cast<int16_t>(left), static_cast<int16_t>(top + 70), static_cast<int16_t>(right)};
    s.geometry.refLineDistanceOut = 50;
    const Rect area{top, static_cast<int16_t>(left), static_cast<int16_t>(top + 70),
                    static_cast<int16_t>(left + (x1 - x0) + 4)};
    s.kindHandlers.DrawStaffLines(staff, &area, area.left, &area, 0, 1);
    for (int32_t m = 0; m < measures; ++m)
      s.kindHandlers.DrawMeasureFrame(
          staff, m, static_cast<int16_t>(left + GetTimeX(score, GetMeasureStartTime(score, m)) - x0), 0, 1);
    for (int32_t i = 0; i < (*staff)->symbolCount;) {
      const int16_t x = static_cast<int16_t>(left + TimeToXPosition(score, GetSymbolTime(staff, i)) - x0);
      i = (*staff)->kindHandlers.DrawNotes(staff, x, -32768, *(*staff)->symbols, 0, i, (*staff)->symbolCount,
                                           FindMeasureAtTime(score, GetSymbolTime(staff, i)), 0, 0);
    }
  }
  EXPECT_TRUE(MatchesReference("drum_grid/drum-grid-sheet", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace
