#include "notation/marks/dynamics_drawing.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/music_font/music_font.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/layout/view_modes.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notes/draw_queue.h"
#include "notation/marks/link_drawing.h"
#include "notation/notation_init.h"
#include "notation/notes/note_drawing.h"
#include "notation/notes/stem_directions.h"
#include "score/links/element_links.h"
#include "score/time/key_signatures.h"
#include "score/links/link_geometry.h"
#include "score/time/measure_attributes.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/objects/staff_objects.h"
#include "score/staff_symbols.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;
constexpr int16_t W = 250;
constexpr int32_t kMeasures = 3;

DynamicsObject* Object(StaffHandle staff, int32_t index) {
  int32_t count = 0;
  DynamicsObject* o = GetStaffObjects(staff, &count);
  return o && index < count ? o + index : nullptr;
}

// Three measures on one line with a layout break after the first, drawn
// through the staff's slots; staff objects and links go on top.
class StaffObjectDrawing : public EngravingTest {
 protected:
  ScopedScoreEngraving engraving_{{.ScoreSpanToViewRect = ScoreSpanToViewRect,
                                   .ScoreRectToViewRect = ScoreRectToViewRect,
                                   .GetBaseXOfTime = GetXOfTime,
                                   .IsScreenMarkupVisible = IsScreenMarkupVisible}};
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    EmptyDrawQueue();
    FlushPendingTies(nullptr);
  }
  void TearDown() override {
    EmptyDrawQueue();
    FlushPendingTies(nullptr);
    EngravingTest::TearDown();
  }
  StaffHandle Build(ScoreBuilder& b) {
    b.Measures(kMeasures).Signature(0, 4, 4);
    StaffHandle staff = b.AddStaff();
    KeyRecord key{};
    ClefRecord clef{};
    MakeKeySignature(0, 1, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    return staff;
  }
  void Finish(ScoreBuilder& b, StaffHandle staff) {
    b.Refresh();
    (*staff)->staffSize = 72;
    StaffGeometry& g = (*staff)->geometry;
    g.layoutFrame = Rect32{0, 0, 40, 400};
    g.layoutRefLineDistance = 24;
    g.layoutLineSpacing = 6;
    const int32_t n = (*staff)->symbolCount;
    AutoBeamRange(staff, 0, n, true, true, true);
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
        e.barFlagA = m == 0;  // a layout break after the first measure
      }
    }
  }
  // The objects along the staff: the view origin puts table x 0 where the harness draws measure 0.
  void DrawObjects(StaffHandle staff) {
    ScoreHandle score = (*staff)->score;
    (*score)->headerWidth = static_cast<int16_t>(NotesOrigin() - (*staff)->frame.left);
    const Rect clip{0, 0, d.height, d.width};
    DrawDynamicsObjects(staff, &clip, 0, 0, kMeasures * 4 * Q);
  }
  int16_t NotesOrigin() const { return static_cast<int16_t>(d.width - 10 - kMeasures * W); }
  void DrawNotes(StaffHandle staff) {
    ScoreHandle score = (*staff)->score;
    (*score)->headerWidth = static_cast<int16_t>(NotesOrigin() - (*staff)->frame.left);
    DrawStaffNotes(staff, static_cast<int16_t>(NotesOrigin() + 50), 0, (*staff)->symbolCount, 0, true);
    FlushPendingTies(score);
  }
  // Places an object: y offsets (72 dpi) from the frame's top.
  static int32_t Add(StaffHandle staff, uint32_t type, int32_t start, int32_t end, int32_t y0, int32_t y1) {
    const int32_t i = AddDynamicsObject(staff);
    DynamicsObject* o = Object(staff, i);
    InitStaffObject(o, type);
    o->startTick = start;
    o->endTick = end;
    o->startY = y0;
    o->endY = y1;
    return i;
  }
  StaffDrawing d = [] {
    StaffDrawing s;
    s.measures = kMeasures;
    s.measureWidth = W;
    s.width = static_cast<int16_t>(170 + kMeasures * W);
    s.height = 260;
    return s;
  }();
};

TEST_F(StaffObjectDrawing, GlyphStringsOfTheMarks) {
  struct Case {
    uint32_t type;
    int32_t glyphs;
  };
  const Case cases[] = {{3, 0xB8},  {5, 0x70},     {7, 0x46},   {9, 0xC4},   {12, 0x667A}, {16, -1},
                        {18, 0xC3}, {20, -1},      {22, -1},    {23, 0xA1},  {24, 0x2A},   {33, 0xF3667A},
                        {2, -1},    {34, -1},      {0xFFFFFFFF, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.glyphs, GetDynamicGlyph(c.type));
  }
}

TEST_F(StaffObjectDrawing, MarksDrawTheirGlyphsWithTheirMovesBack) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  Finish(b, staff);
  const int32_t rfz = Add(staff, 33, 0, Q, 60, 80);
  const int32_t sffz = Add(staff, 16, 0, Q, 60, 80);
  (*staff)->staffSize = 24;  // scale 1/3
  auto glyphs = [&](int32_t index) {
    const std::string pic = RecordDrawing(d.width, d.height, [&] {
      SetResolution(72);
      const Rect r{100, 100, 140, 200};
      DrawDynamicsObject(staff, Object(staff, index), &r);
    });
    return RecordedGlyphs(pic);
  };
  // rfz: r moves back trunc(4/3) = 1 pt, f 5 pt (unscaled), then z.
  auto g = glyphs(rfz);
  ASSERT_EQ(3u, g.size());
  EXPECT_EQ(0xF3, g[0].code);
  EXPECT_EQ(0x7A, g[2].code);
  const float rWidth = g[1].x - g[0].x, fWidth = g[2].x - g[1].x;
  // sffz: S, back 7/3 pt, f, back 4/3 pt, z.
  auto s = glyphs(sffz);
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(0x53, s[0].code);
  EXPECT_EQ(0x66, s[1].code);
  EXPECT_EQ(0x7A, s[2].code);
  EXPECT_NEAR(100 + 2.0f / 3, s[0].x, 0.01);  // left + 2 x scale pt
  // The f advances the same in both: back 5 pt (unscaled) after it in rfz, 4/3 pt in sffz.
  EXPECT_NEAR(fWidth + 5, (s[2].x - s[1].x) + 4.0f / 3, 0.01);
  // r is not f or S: back trunc(4 x scale) = 1 pt.
  EXPECT_GT(rWidth + 1, 0);
  SetResolution(d.resolution);
}

// The marks that begin with an s draw it before the rest, whole: each has
// more ink than the same mark without its s by a fifth of an f's at least
// (an s alone in place of "sf" has far less than an f).
TEST_F(StaffObjectDrawing, MarksWithAnSDrawTheSAndTheRest) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  Finish(b, staff);
  (*staff)->staffSize = 72;
  auto ink = [&](uint32_t type) {
    const int32_t index = Add(staff, type, 0, Q, 60, 80);
    GraphicsPort* saved = nullptr;
    GetPort(&saved);
    GWorldPtr port = NewGWorld(300, 120, 32);
    SetGWorld(port);
    const Rect all{0, 0, 120, 300};
    EraseRect(&all);
    SetResolution(72);
    const Rect r{40, 20, 100, 280};
    DrawDynamicsObject(staff, Object(staff, index), &r);
    int32_t dark = 0;
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 300; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
        dark += (pixel & 0xFF) < 128 ? 1 : 0;
      }
    SetGWorld(saved);
    DisposeGWorld(port);
    SetResolution(d.resolution);
    return dark;
  };
  const int32_t f = ink(8);
  ASSERT_GT(f, 20);
  struct Case {
    uint32_t withS, without;
    const char* name;
  };
  const Case cases[] = {{11, 8, "sf"}, {15, 12, "sfz"}, {25, 13, "sfp"}, {17, 14, "sfpp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(ink(c.withS), ink(c.without) + f / 5);
  }
}

TEST_F(StaffObjectDrawing, CrescendoOverABreakIsTwoWedges) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  Finish(b, staff);
  // From beat 3 of the first measure to beat 3 of the second, over the break.
  Add(staff, kHairpinCrescendo, 2 * Q, 6 * Q, 62, 70);
  GraphicsPort* port = DrawStaffThroughSlots(staff, d);
  ASSERT_NE(nullptr, port);
  DisposeGWorld(port);
  const std::string pic = RecordDrawing(d.width, d.height, [&] {
    SetResolution(d.resolution);
    DrawObjects(staff);
  });
  const auto lines = RecordedLines(pic);
  ASSERT_EQ(4u, lines.size());
  // The first piece starts closed and ends at the previous system's end.
  EXPECT_FLOAT_EQ(lines[0].y1, lines[1].y1);
  const float firstHeight = lines[1].y2 - lines[0].y2;
  EXPECT_LT(firstHeight, 16 * 2);  // less than the full height (8 pt at 144 dpi)
  // The second piece opens with 0.75 x (its predecessor's height - 4 pt), at least 4 pt.
  const float opening = lines[3].y1 - lines[2].y1;
  EXPECT_GE(opening, 8);
  EXPECT_GT(lines[2].x1, lines[0].x2);
  EXPECT_NEAR(16 - 8, lines[3].y2 - lines[2].y2, 0.01);  // the full height (8 pt) less 2 pt each side
}

// Over three systems a decrescendo is drawn right to left: the last piece
// closes to a point, an earlier one stays open at its narrow end.
TEST_F(StaffObjectDrawing, DecrescendoOverThreeSystems) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  Finish(b, staff);
  (*GetModeMeasureTable(b.score()))[1].barFlagA = 1;  // a second break
  Add(staff, kHairpinDecrescendo, 2 * Q, 10 * Q, 62, 74);
  DisposeGWorld(DrawStaffThroughSlots(staff, d));
  const std::string pic = RecordDrawing(d.width, d.height, [&] {
    SetResolution(d.resolution);
    DrawObjects(staff);
  });
  const auto lines = RecordedLines(pic);
  ASSERT_EQ(6u, lines.size());
  // Drawn from the right: the last piece first, closing at its right end.
  EXPECT_NEAR(lines[0].y2, lines[1].y2, 0.01);
  EXPECT_GT(lines[0].x1, lines[2].x2);
  EXPECT_GT(lines[2].x1, lines[4].x2);
  // The middle piece ends open (0.75 x the last piece's height less 4 pt, at least 4 pt).
  const float lastStart = lines[1].y1 - lines[0].y1;
  const float middleEnd = lines[3].y2 - lines[2].y2;
  EXPECT_GE(middleEnd, 8);  // at least 4 pt
  EXPECT_GT(lastStart, 0);
}

// A hairpin written as text: "cresc.$L" is the word and a dashed line on
// from 2 pt after it to the object's end, and no wedge.
TEST_F(StaffObjectDrawing, TextHairpinWithItsDashedExtensionLine) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  Finish(b, staff);
  const int32_t at = Add(staff, kHairpinCrescendo, 0, 4 * Q - 1, 62, 70);
  std::strcpy(Object(staff, at)->text, "cresc.$L");
  DisposeGWorld(DrawStaffThroughSlots(staff, d));
  const std::string pic = RecordDrawing(d.width, d.height, [&] {
    SetResolution(d.resolution);
    DrawObjects(staff);
  });
  const size_t text = pic.find("\nTEXT ");
  ASSERT_NE(text, std::string::npos);
  EXPECT_NE(pic.find("cresc.", text), std::string::npos);
  float textX = 0;
  ASSERT_EQ(1, std::sscanf(pic.c_str() + text, "\nTEXT 4 \t%f", &textX));
  const auto lines = RecordedLines(pic);
  ASSERT_GE(lines.size(), 3u);  // dashes, not one line
  for (const auto& l : lines) {
    EXPECT_FLOAT_EQ(l.y1, lines[0].y1);
    EXPECT_FLOAT_EQ(l.y2, lines[0].y1);
    EXPECT_GT(l.x1, textX);
  }
  // The dashes run on to the object's end, the bar's end.
  EXPECT_GT(lines.back().x2 - textX, W / 2.0f);
}

// The reviewed picture: a crescendo split over the break, a decrescendo,
// p, mf, ff, a tempo mark and a pedal down and up.
TEST_F(StaffObjectDrawing, DynamicsPictureMatchesItsReference) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  for (int32_t q = 0; q < kMeasures * 4; ++q) b.Note(staff, q * Q, 67 + (q % 4), Q);
  Finish(b, staff);
  Add(staff, 5, 0, Q, 70, 90);  // p
  Add(staff, kHairpinCrescendo, 2 * Q, 6 * Q, 70, 82);
  Add(staff, 7, 6 * Q, 7 * Q, 70, 90);  // mf
  Add(staff, kHairpinDecrescendo, 9 * Q, 11 * Q, 70, 82);
  Add(staff, 9, 8 * Q, 9 * Q, 70, 90);  // ff
  const int32_t tempo = Add(staff, kTempoMarkObject, 0, 4 * Q, -4, 10);
  std::strcpy(Object(staff, tempo)->text, "Allegro");
  SetTempoValue(Object(staff, tempo), 120);
  Add(staff, kPedalDownObject, 4 * Q, 5 * Q, 98, 118);
  Add(staff, kPedalUpObject, 7 * Q, 8 * Q, 98, 118);
  GraphicsPort* port = DrawStaffThroughSlots(staff, d);
  ASSERT_NE(nullptr, port);
  SetResolution(d.resolution);
  DrawNotes(staff);
  DrawObjects(staff);
  EXPECT_TRUE(MatchesReference("staff-objects", port, 0.002, 48));
  DisposeGWorld(port);
}

// The reviewed picture: a beam link from the last eighth before the break
// to the first after it, and a slur, both found by the notes' drawing pass
// and drawn through the score model's link drawing (the beam link once the
// staves are placed).
TEST_F(StaffObjectDrawing, LinksPictureMatchesItsReference) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  b.Note(staff, 0, 72, 2 * Q).Note(staff, 2 * Q, 67, Q).Note(staff, 3 * Q, -1, Q / 2).Note(staff, 7 * Q / 2, 69, Q / 2);
  b.Note(staff, 4 * Q, 71, Q / 2).Note(staff, 9 * Q / 2, -1, Q / 2).Note(staff, 5 * Q, 72, Q).Note(staff, 6 * Q, 74, 2 * Q);
  b.Note(staff, 8 * Q, 72, Q).Note(staff, 9 * Q, 74, Q).Note(staff, 10 * Q, 76, Q).Note(staff, 11 * Q, 77, Q);
  Finish(b, staff);
  const int32_t from = FindSymbolIndexAtTime(staff, 7 * Q / 2), to = FindSymbolIndexAtTime(staff, 4 * Q);
  for (int32_t i : {from, to}) GetStaffSymbol(staff, i)->flags &= ~(kBeamedToNext | kStemDown);
  ConnectElements(staff, from, staff, to, kLinkTie);
  ConnectElements(staff, FindSymbolIndexAtTime(staff, 8 * Q), staff, FindSymbolIndexAtTime(staff, 11 * Q), kLinkSlur);
  // Over the break: two curves, the second after the next measure's start.
  ConnectElements(staff, FindSymbolIndexAtTime(staff, 0), staff, FindSymbolIndexAtTime(staff, 5 * Q), kLinkSlur);
  GraphicsPort* port = DrawStaffThroughSlots(staff, d);
  ASSERT_NE(nullptr, port);
  SetResolution(d.resolution);
  DrawNotes(staff);
  EXPECT_EQ(0, CountPendingLinks());
  EXPECT_TRUE(MatchesReference("staff-links", port, 0.002, 48));
  DisposeGWorld(port);
}

// Slurs over the staff's one system break are cut there: one curve to the
// system's end, one from just after the next system's start; a slur within
// a system stays whole.
TEST_F(StaffObjectDrawing, SlurOverASystemBreakIsTwoCurves) {
  struct Case {
    int32_t from, to;  // ticks of the two notes
    size_t curves;
  } cases[] = {{0, 5 * Q, 2}, {8 * Q, 11 * Q, 1}, {3 * Q, 4 * Q, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    ScoreBuilder b;
    StaffHandle staff = Build(b);
    for (int32_t q = 0; q < 12; ++q) b.Note(staff, q * Q, 67 + q % 3, Q);
    Finish(b, staff);
    ConnectElements(staff, FindSymbolIndexAtTime(staff, c.from), staff, FindSymbolIndexAtTime(staff, c.to), kLinkSlur);
    DisposeGWorld(DrawStaffThroughSlots(staff, d));
    const std::string pic = RecordDrawing(d.width, d.height, [&] {
      SetResolution(d.resolution);
      DrawNotes(staff);
    });
    // Each curve is one filled outline: its first point starts it.
    std::vector<std::pair<float, float>> starts;
    for (size_t at = pic.find("SHAPE "); at != std::string::npos; at = pic.find("SHAPE ", at + 1)) {
      float x = 0, y = 0;
      const size_t line = pic.find('\n', at);
      ASSERT_EQ(2, std::sscanf(pic.c_str() + line, "%f %f", &x, &y));
      starts.emplace_back(x, y);
    }
    ASSERT_EQ(starts.size(), c.curves);
    if (c.curves == 2) {
      EXPECT_LT(starts[0].first, starts[1].first);
    }
  }
}

// The staff's measures drawn by page drawing bring its objects along.
TEST_F(StaffObjectDrawing, StaffMeasuresDrawTheirObjects) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  Finish(b, staff);
  Add(staff, 5, 0, Q, 70, 90);           // p in the first measure
  Add(staff, 9, 8 * Q, 9 * Q, 70, 90);   // ff in the third
  DisposeGWorld(DrawStaffThroughSlots(staff, d));
  (*b.score())->headerWidth = static_cast<int16_t>(NotesOrigin() - (*staff)->frame.left);
  std::vector<int16_t> xs;
  for (int32_t m = 0; m <= kMeasures; ++m) xs.push_back(static_cast<int16_t>(NotesOrigin() + m * W));
  const std::string pic = RecordDrawing(d.width, d.height, [&] {
    SetResolution(d.resolution);
    DrawStaffMeasures(staff, nullptr, 0, kMeasures, xs.data(), true, false, true);
  });
  std::vector<int32_t> codes;
  for (const RecordedGlyph& g : RecordedGlyphs(pic)) codes.push_back(g.code);
  EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), 0x70));
  EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), 0xC4));
}

// Tie ends find a note's pieces as the notes' drawing writes them: a note
// of two and a half quarters is a half tied to an eighth inside its measure.
TEST_F(StaffObjectDrawing, TieEndsFollowTheWrittenPieces) {
  ScoreBuilder b;
  StaffHandle staff = Build(b);
  b.Note(staff, 0, 67, 5 * Q / 2).Note(staff, 5 * Q / 2, -1, 3 * Q / 2).Note(staff, 6 * Q, 69, 5 * Q);
  Finish(b, staff);
  struct Case {
    int32_t tick;
    bool pieces;
    int32_t first, lastStart, lastLength;
  };
  const Case cases[] = {
      {0, true, 2 * Q, 2 * Q, Q / 2},           // within the measure
      {6 * Q, true, 2 * Q, 8 * Q, 3 * Q},        // over the bar: a half, then a dotted half
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    int32_t time = -1, first = -1, lastStart = -1, lastLength = -1;
    EXPECT_EQ(c.pieces, IsSplitNote(staff, FindSymbolIndexAtTime(staff, c.tick), &time, &first, &lastStart,
                                         &lastLength));
    EXPECT_EQ(c.tick, time);
    EXPECT_EQ(c.first, first);
    EXPECT_EQ(c.lastStart, lastStart);
    EXPECT_EQ(c.lastLength, lastLength);
  }
}

TEST_F(StaffObjectDrawing, CurvePrimitiveByStyle) {
  struct Case {
    const char* what;
    int32_t style;
    int16_t x1, x2;
    size_t lines;  // LINE operations; 0: not counted
    bool drawn;
  };
  const Case cases[] = {
      {"swelling curve", 0, 100, 300, 0, true},
      {"ends 10001 apart", 0, -5000, 5001, 0, false},
      {"ends 10000 apart", 5, -5000, 5000, 1, true},
      {"bracket", 1, 100, 300, 3, true},
      {"upright bracket", 1, 100, 100, 3, true},
      {"straight line", 5, 100, 300, 1, true},
      {"unknown style", 9, 100, 300, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pic = RecordDrawing(d.width, d.height, [&] {
      SetResolution(72);
      DrawTieArc(c.style, c.x1, 100, c.x2, 120, static_cast<int16_t>((c.x1 + c.x2) / 2), 80, 10, 0);
    });
    const auto lines = RecordedLines(pic);
    const bool any = pic.find("\nLINE") != std::string::npos || pic.find("\nSHAPE") != std::string::npos ||
                     pic.find("\nPATH") != std::string::npos || !lines.empty();
    EXPECT_EQ(c.drawn, any);
    if (c.lines) {
      EXPECT_EQ(c.lines, lines.size());
    }
    if (std::string(c.what) == "upright bracket" && lines.size() == 3) {
      EXPECT_FLOAT_EQ(104, lines[0].x2);  // opening to the right by 4 pt
      EXPECT_FLOAT_EQ(104, lines[1].x1);
    }
  }
  SetResolution(d.resolution);
}

// The eight line styles, each as a curve bending up and one bending down.
TEST_F(StaffObjectDrawing, LineStylesMatchTheirReviewedPicture) {
  SetResolution(144);
  GraphicsPort* port = NewWhitePort(400, 8 * 50 + 20);
  ForeColor(33);
  for (int16_t style = 0; style <= 7; ++style) {
    const int16_t y = static_cast<int16_t>(30 + 50 * style);
    DrawTieArc(style, 20, y, 180, y, 100, static_cast<int16_t>(y - 20), 10, 0);
    DrawTieArc(style, 220, static_cast<int16_t>(y - 10), 380, static_cast<int16_t>(y - 10), 300,
               static_cast<int16_t>(y + 10), 10, 0);
    ForeColor(33);
  }
  EXPECT_TRUE(MatchesReference("line-styles", port, 0.002, 48));
  DisposeGWorld(port);
  SetResolution(d.resolution);
}

// A chain of beam links, each note linked to the next: what one link
// draws, recorded alone once the staff's own pass has placed the notes.
class BeamLinkChain : public StaffObjectDrawing {
 protected:
  struct Link {
    int16_t count;     // the block's beam count
    uint8_t turned;    // its direction byte
    uint8_t broken;    // its break byte
  };
  struct Placed {
    int32_t tick, pitch, duration;
  };
  static std::vector<Placed> Eighths(const std::vector<int32_t>& pitches) {
    std::vector<Placed> notes;
    for (size_t k = 0; k < pitches.size(); ++k) notes.push_back({static_cast<int32_t>(k) * Q / 2, pitches[k], Q / 2});
    return notes;
  }
  // The notes with their stems up and unbeamed; note k linked to k + 1 by link k.
  StaffHandle Chain(ScoreBuilder& b, const std::vector<Placed>& notes, const std::vector<Link>& links,
                    uint16_t tuplet = 0) {
    StaffHandle staff = Build(b);
    for (const Placed& n : notes) b.Note(staff, n.tick, n.pitch, n.duration);
    Finish(b, staff);
    for (const Placed& n : notes) {
      StaffSymbol* s = GetStaffSymbol(staff, FindSymbolIndexAtTime(staff, n.tick));
      s->flags &= ~(kBeamedToNext | kStemDown);
      if (tuplet) s->flags2 = tuplet;
      ticks_.push_back(n.tick);
    }
    for (size_t k = 0; k < links.size(); ++k) {
      const int32_t from = Note(staff, k), to = Note(staff, k + 1);
      ConnectElements(staff, from, staff, to, kLinkTie);
      TieBlock block{};
      EXPECT_TRUE(GetLinkBlock1(staff, from, &block));
      block.shape[1] = static_cast<uint16_t>(links[k].count);
      block.bytes[0] = links[k].turned;
      block.bytes[1] = links[k].broken;
      SetLinkBlock1(staff, from, &block);
    }
    DisposeGWorld(DrawStaffThroughSlots(staff, d));
    return staff;
  }
  int32_t Note(StaffHandle staff, size_t k) const { return FindSymbolIndexAtTime(staff, ticks_.at(k)); }
  // What the link from note k draws.
  std::string DrawLink(StaffHandle staff, size_t k) {
    const int32_t i = Note(staff, k);
    return RecordDrawing(d.width, d.height, [&] {
      SetResolution(d.resolution);
      DrawTies(staff, -32768, i, GetStaffSymbol(staff, i), 0, -1, kLinkTie, INT32_MIN);
    });
  }
  // Stems are the upright lines, beam strokes the others (two halves each).
  static std::vector<RecordedLine> Stems(const std::string& picture) {
    std::vector<RecordedLine> out;
    for (const RecordedLine& l : RecordedLines(picture))
      if (l.x1 == l.x2) out.push_back(l);
    return out;
  }
  static size_t Strokes(const std::string& picture) {
    return (RecordedLines(picture).size() - Stems(picture).size()) / 2;
  }
  std::vector<int32_t> ticks_;
};

// The beam count a link draws: its block's own, or for a turned block the
// first plain block's back along the chain, the forward one winning when it
// has more beams; and the far note's stem only where no link goes on from it.
TEST_F(BeamLinkChain, BeamCountAndStemsAlongTheChain) {
  struct Case {
    const char* name;
    std::vector<int32_t> pitches;
    std::vector<Link> links;
    size_t drawn;  // the link drawn
    size_t strokes, stems;
    int stack;  // strokes after the first: 1 lower, -1 higher (stems up: a turned link stacks up)
  } cases[] = {
      {"one beam", {67, 72}, {{1, 0, 0}}, 0, 1, 2, 0},
      {"three beams", {67, 72}, {{3, 0, 0}}, 0, 3, 2, 1},
      {"the chain goes on", {67, 72, 79}, {{1, 0, 0}, {1, 0, 0}}, 0, 1, 1, 0},
      {"turned takes the count behind", {67, 72, 79}, {{2, 0, 0}, {1, 1, 0}}, 1, 2, 2, -1},
      {"turned, more beams ahead", {67, 72, 79, 74}, {{1, 0, 0}, {1, 1, 0}, {3, 0, 0}}, 1, 3, 1, -1},
      {"turned, fewer beams ahead", {67, 72, 79, 74}, {{3, 0, 0}, {1, 1, 0}, {2, 0, 0}}, 1, 3, 1, -1},
      {"turned, behind it turned too", {67, 72, 79, 74}, {{2, 1, 0}, {1, 1, 0}, {2, 0, 0}}, 1, 2, 1, -1},
      {"turned and alone", {67, 72}, {{2, 1, 0}}, 0, 2, 2, -1},
      {"plain ignores its neighbours", {67, 72, 79}, {{3, 0, 0}, {1, 0, 0}}, 1, 1, 2, 0},
      {"hostile count", {67, 72}, {{30000, 0, 0}}, 0, 8, 2, 1},
      {"negative count", {67, 72}, {{-4, 0, 0}}, 0, 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    ticks_.clear();
    StaffHandle staff = Chain(b, Eighths(c.pitches), c.links);
    const std::string picture = DrawLink(staff, c.drawn);
    EXPECT_EQ(c.strokes, Strokes(picture));
    EXPECT_EQ(c.stems, Stems(picture).size());
    std::vector<RecordedLine> strokes;
    for (const RecordedLine& l : RecordedLines(picture))
      if (l.x1 != l.x2) strokes.push_back(l);
    if (c.stack != 0) {
      ASSERT_GE(strokes.size(), 2u);
      EXPECT_EQ(c.stack > 0, strokes[1].y1 > strokes[0].y1);
    }
  }
}

// Each stem drawn turns to the beam's side and runs from its head to the
// beam; a note after the chain's first keeps the length it was drawn with,
// so its stem ends where the beam was, the first keeps its own length.
TEST_F(BeamLinkChain, StemsTurnToTheBeamAndKeepTheirLength) {
  struct Case {
    std::vector<int32_t> pitches;
    bool farStartsDown;  // the far note's stem pointing away from the beam
  } cases[] = {{{67, 72}, false}, {{67, 72}, true}, {{60, 84}, true}, {{84, 60}, false}, {{72, 67, 64}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitches.size() * 1000 + c.pitches[1]);
    ScoreBuilder b;
    ticks_.clear();
    std::vector<Link> links(c.pitches.size() - 1, Link{1, 0, 0});
    StaffHandle staff = Chain(b, Eighths(c.pitches), links);
    const size_t last = c.pitches.size() - 1;
    if (c.farStartsDown) GetStaffSymbol(staff, Note(staff, last))->flags |= kStemDown;
    const uint8_t firstLength = GetStaffSymbol(staff, Note(staff, 0))->fretting[kStemLengthByte];
    std::vector<uint8_t> marksBefore;
    for (size_t k = 0; k <= last; ++k) marksBefore.push_back(GetStaffSymbol(staff, Note(staff, k))->marks[kStemLengthByte]);
    std::vector<RecordedLine> stems;
    for (size_t k = 0; k < links.size(); ++k)
      for (const RecordedLine& l : Stems(DrawLink(staff, k))) stems.push_back(l);
    ASSERT_EQ(c.pitches.size(), stems.size());
    for (size_t k = 0; k <= last; ++k) {
      SCOPED_TRACE(k);
      const StaffSymbol* s = GetStaffSymbol(staff, Note(staff, k));
      const RecordedLine& stem = stems[k];
      // Drawn from the head: downwards exactly when the flag says down.
      EXPECT_EQ((s->flags & kStemDown) != 0, stem.y2 > stem.y1);
      // The length goes into the stem's own byte, never over a mark.
      EXPECT_EQ(marksBefore[k], s->marks[kStemLengthByte]);
      if (k == 0) {
        EXPECT_EQ(firstLength, s->fretting[kStemLengthByte]);
        continue;
      }
      EXPECT_GT(s->fretting[kStemLengthByte], 0);
      int32_t x = 0, head = 0;
      ASSERT_TRUE(GetLinkStemPoint(staff, Note(staff, k), (s->flags & kStemDown) != 0, false, 0, &x, &head));
      // One stem unit is a sixth of a space or so.
      EXPECT_NEAR(stem.y2, GetLinkStemEndY(staff, Note(staff, k), head), (*staff)->lineSpacingOut / 6.2 + 1);
    }
    if (c.farStartsDown) {
      // The beam lies above the heads of stems up: the far stem turned up.
      const StaffSymbol* far = GetStaffSymbol(staff, Note(staff, last));
      EXPECT_EQ(stems[last].y2 > stems[last].y1, (far->flags & kStemDown) != 0);
    }
  }
}

// A note written as tied pieces over a bar line draws its stem at the link
// that ends there even when a link goes on from it.
TEST_F(BeamLinkChain, SplitFarNoteDrawsItsStem) {
  struct Case {
    int32_t middleDuration;
    size_t stems;
  } cases[] = {{Q / 2, 1}, {Q, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.middleDuration);
    ScoreBuilder b;
    ticks_.clear();
    const std::vector<Placed> notes{{3 * Q, 67, Q / 2}, {7 * Q / 2, 72, c.middleDuration}, {9 * Q / 2, 76, Q / 2}};
    StaffHandle staff = Chain(b, notes, {{1, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(c.stems > 1, IsSplitNote(staff, Note(staff, 1), nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(c.stems, Stems(DrawLink(staff, 0)).size());
  }
}

// The chain's first link marks its tuplets once: one number per run of
// notes with the same tuplet that no break in the blocks cuts.
TEST_F(BeamLinkChain, TupletsAlongTheChain) {
  struct Case {
    const char* name;
    uint16_t tuplet;
    std::vector<Link> links;
    size_t drawn;
    size_t numbers;
  } cases[] = {
      {"one run", 0x23, {{1, 0, 0}, {1, 0, 0}}, 0, 1},
      {"drawn at the first link only", 0x23, {{1, 0, 0}, {1, 0, 0}}, 1, 0},
      {"a break makes two runs", 0x23, {{1, 0, 1}, {1, 0, 0}}, 0, 2},
      {"no tuplet", 0x11, {{1, 0, 0}, {1, 0, 0}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    ticks_.clear();
    const std::vector<Placed> notes{{0, 67, Q / 3}, {Q / 3, 72, Q / 3}, {2 * Q / 3, 76, Q / 3}};
    StaffHandle staff = Chain(b, notes, c.links, c.tuplet);
    EXPECT_EQ(c.numbers, RecordedGlyphs(DrawLink(staff, c.drawn)).size());
  }
}

}  // namespace
