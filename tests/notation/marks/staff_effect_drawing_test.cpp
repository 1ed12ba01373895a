#include "notation/marks/staff_effect_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/layout/view_modes.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notation_init.h"
#include "score/document_record.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/instruments/staff_effects.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;
constexpr int16_t W = 250;
constexpr int32_t kMeasures = 3;

StaffEffectEntry* Entry(StaffHandle staff, int32_t index) { return EffectEntries((*staff)->effects) + index; }

// Three measures on one line; effect entries above the staff.
class StaffEffectDrawing : public EngravingTest {
 protected:
  ScopedScoreEngraving engraving_{{.ScoreSpanToViewRect = ScoreSpanToViewRect,
                                   .ScoreRectToViewRect = ScoreRectToViewRect,
                                   .GetBaseXOfTime = GetXOfTime,
                                   .IsScreenMarkupVisible = IsScreenMarkupVisible}};
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  StaffHandle Build(ScoreBuilder& b) {
    b.Measures(kMeasures).Signature(0, 4, 4);
    StaffHandle staff = b.AddStaff();
    KeyRecord key{};
    ClefRecord clef{};
    MakeKeySignature(0, 1, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    b.Refresh();
    (*staff)->staffSize = 72;
    StaffGeometry& g = (*staff)->geometry;
    g.layoutFrame = Rect32{0, 0, 40, 400};
    g.layoutRefLineDistance = 24;
    g.layoutLineSpacing = 6;
    ScoreHandle score = b.score();
    (*score)->resolutionH = d.resolution;
    SetResolution(d.resolution);
    for (MeasureTableHandle table : (*score)->measureTables) {
      if (!table) continue;
      for (int32_t m = 0; m < RecordCount(table); ++m) {
        MeasureEntry& e = (*table)[m];
        e.xStart = m * W;
        e.notesOffset = 50;
        e.noteAreaWidth = W - 70;
        e.trailingSpace = 20;
        e.totalWidth = W;
        e.noteScale = static_cast<float>(1000.0 * (W - 70) / std::max(1, DurationToWidth(score, GetMeasureDuration(score, m))));
      }
    }
    return staff;
  }
  // An entry from start to end, 2 to 36 points above the staff's top.
  static int32_t Add(StaffHandle staff, const char* name, int32_t start, int32_t end) {
    const int32_t i = AddStaffEffect(staff);
    StaffEffectEntry* e = Entry(staff, i);
    std::strncpy(e->name, name, sizeof e->name - 1);
    e->startTick = start;
    e->endTick = end;
    e->top = -36;
    e->bottom = -2;
    return i;
  }
  // A diagonal icon: palette 1 red, 2 blue, the rest white (transparent).
  static void PaintIcon(StaffEffectEntry* e) {
    std::memset(e->colour, 255, sizeof e->colour);
    const uint8_t red[4] = {220, 20, 20, 0}, blue[4] = {20, 40, 200, 0};
    std::memcpy(e->colour + 4, red, 4);
    std::memcpy(e->colour + 8, blue, 4);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) e->icon[y * 32 + x] = (x + y) % 16 < 4 ? 1 : (x > 20 && y > 20 ? 2 : 0);
  }
  int16_t NotesOrigin() const { return static_cast<int16_t>(d.width - 10 - kMeasures * W); }
  void DrawEffects(StaffHandle staff, int32_t a, int32_t b) {
    ScoreHandle score = (*staff)->score;
    (*score)->headerWidth = static_cast<int16_t>(NotesOrigin() - (*staff)->frame.left);
    DrawStaffEffects(staff, (*score)->document, 0, a, b);
  }
  static std::vector<std::string> Texts(const std::string& picture) {
    std::vector<std::string> texts;
    size_t at = 0;
    while ((at = picture.find("\nTEXT ", at)) != std::string::npos) {
      ++at;
      const size_t quote = picture.find('"', at), close = picture.find('"', quote + 1);
      if (quote == std::string::npos || close == std::string::npos) break;
      texts.push_back(picture.substr(quote + 1, close - quote - 1));
    }
    return texts;
  }
  StaffDrawing d = [] {
    StaffDrawing s;
    s.measures = kMeasures;
    s.measureWidth = W;
    s.width = static_cast<int16_t>(170 + kMeasures * W);
    s.height = 220;
    s.frameTop = 90;
    return s;
  }();
};

TEST_F(StaffEffectDrawing, EntriesMeetingTheRangeAreDrawnUnlessHidden) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  DisposeGWorld(DrawStaffThroughSlots(staff, d));
  Add(staff, "Before", 0, 2 * Q);               // ends before the range
  Add(staff, "Across", 0, 6 * Q);               // starts before it, ends inside
  Add(staff, "Touching", 0, 4 * Q);             // ends on the range's first tick
  Add(staff, "Inside", 5 * Q, 7 * Q);           // starts inside
  Add(staff, "AtEnd", 8 * Q, 9 * Q);            // starts on the range's last tick
  Add(staff, "After", 8 * Q + 1, 9 * Q);        // starts after it
  Entry(staff, Add(staff, "Hidden", 5 * Q, 6 * Q))->hidden = 1;
  const int32_t quiet = Add(staff, "Unshown", 5 * Q, 6 * Q);
  Entry(staff, quiet)->shown = 0;
  // The scrolling view shows screen markup, so the entry not shown is drawn.
  const std::string pic = RecordDrawing(d.width, d.height, [&] {
    SetResolution(d.resolution);
    DrawEffects(staff, 4 * Q, 8 * Q);
  });
  EXPECT_EQ((std::vector<std::string>{"Across", "Touching", "Inside", "AtEnd", "Unshown"}), Texts(pic));
}

TEST_F(StaffEffectDrawing, AnEntryNotShownNeedsScreenMarkup) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  StaffEffectEntry* e = Entry(staff, Add(staff, "Chorus", 0, Q));
  DocumentRecord* document = (*b.score())->document;
  ASSERT_NE(nullptr, document);
  struct Case {
    const char* what;
    uint8_t shown, screenMarks;
    size_t texts;
  };
  const Case cases[] = {{"not shown, marks off", 0, 0, 0}, {"not shown, marks on", 0, 1, 1}, {"shown", 1, 0, 1}};
  const Rect r{10, 20, 60, 300};
  (*b.score())->scoreViewMode = 2;  // a page view: screen markup follows the document
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e->shown = c.shown;
    document->screenMarks = c.screenMarks;
    const std::string pic = RecordDrawing(d.width, d.height, [&] { DrawStaffEffectBox(staff, e, &r); });
    EXPECT_EQ(c.texts, Texts(pic).size());
  }
  (*b.score())->scoreViewMode = 0;
}

TEST_F(StaffEffectDrawing, TheLabelSitsInTheEntrysRectangle) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  DisposeGWorld(DrawStaffThroughSlots(staff, d));
  const int32_t i = Add(staff, "Wah", 4 * Q, 8 * Q);
  Entry(staff, i)->leftOffset = 6;
  ScoreHandle score = b.score();
  (*score)->headerWidth = static_cast<int16_t>(NotesOrigin() - (*staff)->frame.left);
  Rect r{};
  ASSERT_TRUE(GetStaffEffectViewRect((*score)->document, staff, i, 0, &r));
  EXPECT_FALSE(GetStaffEffectViewRect((*score)->document, staff, 1, 0, &r));
  ASSERT_TRUE(GetStaffEffectViewRect((*score)->document, staff, i, 0, &r));
  // 36 to 2 points above the staff's top at 144 dpi; from the tick's x plus 6 points.
  EXPECT_EQ(d.frameTop - 72, r.top);
  EXPECT_EQ(d.frameTop - 4, r.bottom);
  Rect at{};
  const Rect32 second{GetXOfTime(score, 4 * Q), 0, GetXOfTime(score, 4 * Q) + 1, 1};
  ScoreSpanToViewRect((*score)->document, staff, 0, &second, &at);
  EXPECT_EQ(at.left + 12, r.left);
  const std::string pic = RecordDrawing(d.width, d.height, [&] {
    SetResolution(d.resolution);
    DrawStaffEffectBox(staff, Entry(staff, i), &r);
  });
  const std::vector<RecordedGlyph> glyphs = RecordedGlyphs(pic);
  ASSERT_EQ(1u, glyphs.size());
  EXPECT_NEAR(r.left + ScaleToResolution(36), glyphs[0].x, 0.5);  // the name right of the icon's square
  EXPECT_GT(glyphs[0].y, r.top);
  EXPECT_LT(glyphs[0].y, r.bottom);
}

// The name is wrapped at its blanks to the box less the icon's 36 points,
// each line under the one before and all from the same left edge; a return
// always ends a line.
TEST_F(StaffEffectDrawing, ANameWrapsToItsBox) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  StaffEffectEntry* e = Entry(staff, Add(staff, "", 0, Q));
  SetResolution(d.resolution);
  const struct {
    const char* name;
    int16_t textWidth;  // of the box right of the icon
    std::vector<std::string> lines;
  } cases[] = {
      {"Slow phaser", 400, {"Slow phaser"}},
      {"Slow phaser", 20, {"Slow", "phaser"}},
      {"Hall\rreverb", 400, {"Hall", "reverb"}},
      {"Wah-wah", 5, {"Wah-wah"}},  // no blank to break at: cut by the clip
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::strncpy(e->name, c.name, sizeof e->name - 1);
    const Rect r{10, 20, 200, static_cast<int16_t>(20 + ScaleToResolution(36) + c.textWidth)};
    const std::string pic = RecordDrawing(d.width, d.height, [&] {
      SetResolution(d.resolution);
      DrawStaffEffectBox(staff, e, &r);
    });
    EXPECT_EQ(c.lines, Texts(pic));
    const std::vector<RecordedGlyph> glyphs = RecordedGlyphs(pic);
    ASSERT_EQ(c.lines.size(), glyphs.size());
    for (size_t k = 0; k < glyphs.size(); ++k) {
      EXPECT_NEAR(r.left + ScaleToResolution(36), glyphs[k].x, 0.5) << k;
      if (k > 0) {
        EXPECT_GT(glyphs[k].y, glyphs[k - 1].y) << k;
      }
    }
  }
}

// The reviewed picture: a staff with two labels above it, the first with a
// red diagonal and a blue corner on its icon (white is transparent), the
// second without icon and over two lines; the first name is cut where its
// box ends (beat 4 of the first measure).
TEST_F(StaffEffectDrawing, LabelsPictureMatchesItsReference) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  const int32_t wah = Add(staff, "Wah-wah", 0, 3 * Q);
  PaintIcon(Entry(staff, wah));
  const int32_t hall = Add(staff, "Hall\rreverb", 5 * Q, 11 * Q);
  std::memset(Entry(staff, hall)->colour, 255, sizeof Entry(staff, hall)->colour);
  Entry(staff, hall)->style.tsColor = RGBColor{0, 0x6000, 0};
  GraphicsPort* port = DrawStaffThroughSlots(staff, d);
  ASSERT_NE(nullptr, port);
  SetResolution(d.resolution);
  DrawEffects(staff, 0, kMeasures * 4 * Q);
  EXPECT_TRUE(MatchesReference("staff-effects", port, 0.002, 48));
  DisposeGWorld(port);
}

// Page drawing's staff measures draw the effect labels with the staff objects.
TEST_F(StaffEffectDrawing, StaffMeasuresDrawTheirEffects) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  Add(staff, "Flanger", Q, 2 * Q);
  DisposeGWorld(DrawStaffThroughSlots(staff, d));
  (*b.score())->headerWidth = static_cast<int16_t>(NotesOrigin() - (*staff)->frame.left);
  std::vector<int16_t> xs;
  for (int32_t m = 0; m <= kMeasures; ++m) xs.push_back(static_cast<int16_t>(NotesOrigin() + m * W));
  const std::string pic = RecordDrawing(d.width, d.height, [&] {
    SetResolution(d.resolution);
    DrawStaffMeasures(staff, nullptr, 0, kMeasures, xs.data(), true, false, true);
  });
  EXPECT_EQ(std::vector<std::string>{"Flanger"}, Texts(pic));
}

}  // namespace
