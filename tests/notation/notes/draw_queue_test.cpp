#include "notation/notes/draw_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/resolution.h"
#include "notation/format_fields.h"
#include "notation/notation_init.h"
#include "notation/tablature/tablature_record.h"
#include "score/score_resolution.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"

namespace {

class DrawQueue : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    SetResolution(144);
    EmptyDrawQueue();
    SetDrawQueueBeams(12, 5);
    SetStaffNoteStyle(nullptr, nullptr);
  }
  void TearDown() override {
    EmptyDrawQueue();
    SetStaffNoteStyle(nullptr, nullptr);
    EngravingTest::TearDown();
  }
  StaffHandle MakeStaff(ScoreBuilder& b) {
    StaffHandle staff = b.AddStaff();
    SetResolution(144);
    (*staff)->staffSize = 72;
    (*staff)->kindHandlers.UpdateMetrics(staff);
    return staff;
  }
  // An item with its stem extent; stem up unless down.
  int32_t Add(int16_t beams, float x, float top, float bottom, bool down = false, bool beamed = false,
              int32_t value = 20160) {
    const int32_t k = AddDrawQueueItem(beams, value, down, beamed, beamed, 0, 0, 0, 0, 1, 0, 0, 100, false, nullptr,
                                       headWidth, x);
    GetDrawQueueItem(k)->stemTop = top;
    GetDrawQueueItem(k)->stemBottom = bottom;
    return k;
  }
  float headWidth = 14;
};

TEST_F(DrawQueue, BeamStrokesStepByGapThicknessAndSlope) {
  struct Case {
    int16_t count;
    bool upward;
    float x2, y2;
    std::vector<float> ys;  // start y of each stroke
    float height;
  };
  // 144 dpi: thickness 12 qpt is 6 units, gap 5 qpt 2.5, the stem pen 1.5.
  const Case cases[] = {
      {2, false, 60, 20, {20, 28.5f}, 8.5f + 12},
      {2, false, 60, 30, {20, 29.1f}, 9.1f + 12},  // a slope widens the step
      {3, true, 60, 20, {20, 11.5f, 3}, 17 + 12},
      {0, false, 60, 20, {20}, -3.5f},  // one hairline: minus a step of the gap and the hairline
      {-1, false, 60, 20, {}, 0},
  };
  for (const Case& c : cases) {
    float height = 0;
    const std::string pic = RecordDrawing(200, 100, [&] { height = DrawBeamLines(c.count, c.upward, 12, 5, 10, 20, c.x2, c.y2); });
    const auto lines = RecordedLines(pic);
    ASSERT_EQ(c.ys.size(), lines.size()) << c.count;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NEAR(c.ys[i], lines[i].y1, 0.01) << c.count << " stroke " << i;
      EXPECT_NEAR(c.ys[i] + (c.y2 - 20), lines[i].y2, 0.01);
    }
    EXPECT_NEAR(c.height, height, 0.01) << c.count;
    if (c.count == 0) {
      EXPECT_NE(std::string::npos, pic.find("PNSIZE 2 \t1.5 1 "));
    }
  }
}

TEST_F(DrawQueue, BeamSidesOfAnItem) {
  struct Case {
    std::vector<int16_t> counts;
    int32_t k;
    int16_t left, right;
  };
  const Case cases[] = {
      {{1, 2, 1}, 0, -2, 1},  {{1, 2, 1}, 1, 2, 1}, {{1, 2, 1}, 2, 1, -2},  // eighth–sixteenth–eighth
      {{2, 2, 1}, 1, 2, 1},   {{1, 2, 2}, 1, 1, 2}, {{2, 1, 2}, 1, 1, 1},
      {{1, 1, 1}, 1, 1, 1},   {{3, 1, 3}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    EmptyDrawQueue();
    for (size_t i = 0; i < c.counts.size(); ++i) Add(c.counts[i], 20.0f * i, 10, 40, false, true);
    int16_t left = 0, right = 0;
    GetItemBeamSides(0, static_cast<int32_t>(c.counts.size()) - 1, c.k, false, &left, &right);
    EXPECT_EQ(c.left, left) << c.counts[0] << c.counts[1] << c.counts[2] << " item " << c.k;
    EXPECT_EQ(c.right, right) << c.counts[0] << c.counts[1] << c.counts[2] << " item " << c.k;
  }
  // A link to another staff ends the beam on that side.
  GetDrawQueueItem(1)->linkOut = 1;
  int16_t left = 0, right = 0;
  GetItemBeamSides(0, 2, 1, false, &left, &right);
  EXPECT_EQ(0, right);
}

TEST_F(DrawQueue, QueueGrowsPastTheClassicLimitAndEveryPieceGetsItsStem) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  for (int32_t i = 0; i < 600; ++i) ASSERT_EQ(i, Add(1, 2.0f * i, 10, 40));
  EXPECT_EQ(600, GetDrawQueueCount());
  const std::string pic = RecordDrawing(1300, 100, [&] { DrawBeamedGroup(staff, 0, 599, true); });
  EXPECT_EQ(600u, RecordedLines(pic).size());
  int32_t flags = 0;
  for (const RecordedGlyph& g : RecordedGlyphs(pic)) flags += g.code == 106;
  EXPECT_EQ(600, flags);
  EXPECT_EQ(nullptr, GetDrawQueueItem(600));
}

TEST_F(DrawQueue, FlagsOfSingleNotes) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  const float ws = ScaleToResolutionF(StemWidth()) / 4;
  const float f = (*staff)->geometry.flagSpacing, u = 2;  // u: staff size 72 at 144 dpi
  struct Case {
    int16_t beams;
    bool down;
    std::vector<RecordedGlyph> glyphs;
    float stemFrom, stemTo;
  };
  const float upX = 50 + headWidth - ws;
  const float downX = 50 + ws - ScaleToResolutionF(80) / 100;
  const Case cases[] = {
      {1, false, {{106, upX, 20 + 23 * u}}, 20, 60},
      {2, false, {{107, upX, 20 + 23 * u}}, 20, 60},
      {3, false, {{251, upX - u / 4, 20 + 19 * u - 2 * f}, {251, upX - u / 4, 20 + 19 * u - 3 * f},
                  {251, upX - u / 4, 20 + 19 * u - 4 * f}}, 20 - f, 60},
      {1, true, {{74, downX, 60 - 23 * u}}, 21, 60},
      {3, true, {{240, downX, 60 - 19 * u + 2 * f}, {240, downX, 60 - 19 * u + 3 * f}, {240, downX, 60 - 19 * u + 4 * f}},
       21, 60 + f},
      {0, false, {}, 20, 60},
  };
  for (const Case& c : cases) {
    EmptyDrawQueue();
    Add(c.beams, 50, 20, 60, c.down);
    const std::string pic = RecordDrawing(200, 100, [&] { DrawStemAndFlags(staff, 0, 0, false, true); });
    const auto glyphs = RecordedGlyphs(pic);
    ASSERT_EQ(c.glyphs.size(), glyphs.size()) << c.beams << c.down;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      EXPECT_EQ(c.glyphs[i].code, glyphs[i].code);
      EXPECT_NEAR(c.glyphs[i].x, glyphs[i].x, 0.6) << c.beams << c.down;
      EXPECT_NEAR(c.glyphs[i].y, glyphs[i].y, 0.6) << c.beams << c.down;
    }
    const auto lines = RecordedLines(pic);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NEAR(c.stemFrom, lines[0].y1, 0.6) << c.beams << c.down;
    EXPECT_NEAR(c.stemTo, lines[0].y2, 0.6) << c.beams << c.down;
  }
}

TEST_F(DrawQueue, BeamLineKeepsToTheSlopeLimitAndTheStems) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  const float s = (*staff)->lineSpacingOut;  // 12 at 144 dpi
  ASSERT_FLOAT_EQ(12, s);
  auto beamTops = [&](uint8_t limit, std::vector<float> tops, int16_t beams) {
    StaffNoteStyle style;
    style.slopeLimit = limit;
    SetStaffNoteStyle(staff, &style);
    EmptyDrawQueue();
    for (size_t i = 0; i < tops.size(); ++i) Add(beams, 100.0f * i, tops[i], 80, false, i + 1 < tops.size());
    RecordDrawing(400, 100, [&] { DrawBeamedGroup(staff, 0, static_cast<int32_t>(tops.size()) - 1, true); });
    std::vector<float> out;
    for (int32_t i = 0; i < GetDrawQueueCount(); ++i) out.push_back(GetDrawQueueItem(i)->stemTop);
    return out;
  };
  // Two eighths 30 apart, limit 50: the rise is at most 2 x 50 x 12 / 50 = 24.
  EXPECT_EQ((std::vector<float>{10, 34}), beamTops(50, {10, 40}, 1));
  EXPECT_EQ((std::vector<float>{34, 10}), beamTops(50, {40, 10}, 1));
  EXPECT_EQ((std::vector<float>{10, 40}), beamTops(100, {10, 40}, 1));
  // The highest middle note keeps its full stem: the whole line moves up.
  EXPECT_EQ((std::vector<float>{10, 10, 10}), beamTops(100, {30, 10, 30}, 1));
  // Four beams: an extra Scale(12 + 5) x 2 / 4 = 17 away from the heads.
  EXPECT_EQ((std::vector<float>{13, 13, 13, 13}), beamTops(50, {30, 30, 30, 30}, 4));
  // Three beams: Scale(12 + 5) x 1 / 4 = 8; two beams none.
  EXPECT_EQ((std::vector<float>{22, 22, 22}), beamTops(50, {30, 30, 30}, 3));
  EXPECT_EQ((std::vector<float>{30, 30, 30}), beamTops(50, {30, 30, 30}, 2));
}

TEST_F(DrawQueue, EighthThenSixteenthDrawsTheHookToTheStem) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  const float ws = ScaleToResolutionF(StemWidth()) / 4;
  Add(1, 0, 20, 60, false, true);
  Add(2, 60, 20, 60, false, false);
  const std::string pic = RecordDrawing(200, 100, [&] { DrawBeamedGroup(staff, 0, 1, true); });
  const auto lines = RecordedLines(pic);
  // Two stems, then one beam to the hook's start and the hook of two beams (d / 3 = 20 > h = 10).
  ASSERT_EQ(5u, lines.size());
  const float sx0 = headWidth - ws, sx1 = 60 + headWidth - ws;
  EXPECT_NEAR(sx0, lines[2].x1, 0.01);
  EXPECT_NEAR(sx1 - 10, lines[2].x2, 0.01);
  EXPECT_NEAR(sx1 - 10, lines[3].x1, 0.01);
  EXPECT_NEAR(sx1, lines[3].x2, 0.01);
  EXPECT_NEAR(lines[3].y1 + 8.5f, lines[4].y1, 0.01);
}

// A tablature that shows rhythm (notes and rhythm mode), with its stem placement.
Handle RhythmTablature(StaffHandle staff, uint8_t centred = 0, int8_t stemOffset = 0) {
  Handle tab = CreateStaffTablature(staff, kFrettedTablature);
  if (TablatureRecord* r = TablatureOf(tab)) {
    r->displayBits = kTabShowNotes | kTabRhythmMode;
    r->centredStems = centred;
    r->stemOffset = stemOffset;
  }
  return tab;
}

// Whole notes and longer on a rhythm tablature: one, two or three oblique
// strokes from the stem's free end, m / 20 apart towards the head
// (m = Scale(72) = 144 at 144 dpi: strokes 14.4 wide, 7.2 down).
TEST_F(DrawQueue, LongValuesOnARhythmTablatureGetStrokesAtTheStemEnd) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  Handle tab = RhythmTablature(staff);
  ASSERT_NE(nullptr, tab);
  const float ws = ScaleToResolutionF(StemWidth()) / 4, m = 144;
  struct Case {
    int32_t value;
    int16_t code;
    bool down;
  };
  const Case cases[] = {{161280, -998, false}, {322560, -999, false}, {645120, -1000, false},
                        {161280, -998, true},  {322560, -999, true},  {967680, -1000, true}};
  for (const Case& c : cases) {
    EmptyDrawQueue();
    Add(-1, 50, 20, 60, c.down, false, c.value);
    ASSERT_EQ(c.code, GetItemBeamCount(0, true)) << c.value;
    const std::string pic = RecordDrawing(200, 100, [&] { DrawStemAndFlags(staff, 0, 0, false, true, tab); });
    const auto lines = RecordedLines(pic);
    const size_t strokes = static_cast<size_t>(-997 - c.code);
    ASSERT_EQ(1 + strokes, lines.size()) << c.value << c.down;
    EXPECT_TRUE(RecordedGlyphs(pic).empty());
    const float stemX = c.down ? 50 : 50 + headWidth - ws;
    for (size_t i = 0; i < strokes; ++i) {
      const RecordedLine& l = lines[i];
      const float from = c.down ? 60 - i * m / 20 : 20 + i * m / 20;
      EXPECT_NEAR(stemX, l.x1, 0.01) << c.value << c.down << i;
      EXPECT_NEAR(from, l.y1, 0.01) << c.value << c.down << i;
      EXPECT_NEAR(stemX + (c.down ? m / 10 : -m / 10), l.x2, 0.01);
      EXPECT_NEAR(from + m / 20, l.y2, 0.01);
    }
    // The stem itself, after its strokes.
    EXPECT_NEAR(stemX, lines.back().x1, 0.01);
    EXPECT_NEAR(stemX, lines.back().x2, 0.01);
  }
  // Without a tablature (or one not in rhythm mode) a whole note has no stem.
  EmptyDrawQueue();
  Add(-1, 50, 20, 60, false, false, 161280);
  EXPECT_TRUE(RecordedLines(RecordDrawing(200, 100, [&] { DrawStemAndFlags(staff, 0, 0, false, true); })).empty());
  TablatureOf(tab)->displayBits = kTabRhythmMode;
  EXPECT_TRUE(RecordedLines(RecordDrawing(200, 100, [&] { DrawStemAndFlags(staff, 0, 0, false, true, tab); })).empty());
}

// Two eighths beamed on a rhythm tablature count a beam more (two strokes);
// centred stems stand half a head left of the heads' x for up stems, and
// the tablature's stem offset (2 points = 4 units) raises stems and beam.
TEST_F(DrawQueue, BeamedEighthsOnARhythmTablature) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  auto draw = [&](Handle tab) {
    EmptyDrawQueue();
    Add(1, 0, 20, 60, false, true);
    Add(1, 60, 20, 60, false, false);
    return RecordedLines(RecordDrawing(200, 100, [&] { DrawBeamedGroup(staff, 0, 1, true, tab); }));
  };
  const float ws = ScaleToResolutionF(StemWidth()) / 4;
  const auto plain = draw(nullptr);
  ASSERT_EQ(3u, plain.size());  // two stems, one beam
  EXPECT_NEAR(headWidth - ws, plain[0].x1, 0.01);
  const auto rhythm = draw(RhythmTablature(staff));
  ASSERT_EQ(4u, rhythm.size());  // two stems, two beams
  EXPECT_NEAR(headWidth - ws, rhythm[0].x1, 0.01);
  EXPECT_NEAR(rhythm[2].y1 + 8.5f, rhythm[3].y1, 0.01);  // one thickness and gap apart
  RemoveStaffTablature(staff);
  const auto placed = draw(RhythmTablature(staff, 1, 2));
  ASSERT_EQ(4u, placed.size());
  EXPECT_NEAR(-headWidth / 2, placed[0].x1, 0.01);
  EXPECT_NEAR(60 - headWidth / 2, placed[1].x1, 0.01);
  EXPECT_NEAR(20 - 4 + 1, placed[0].y1, 0.01);
  EXPECT_NEAR(60 - 4, placed[0].y2, 0.01);
  EXPECT_NEAR(16, GetDrawQueueItem(0)->beamY, 0.01);
  EXPECT_NEAR(-headWidth / 2, placed[2].x1, 0.01);  // the beam starts at the moved stem
  EXPECT_NEAR(16, placed[2].y1, 0.01);
}

}  // namespace
