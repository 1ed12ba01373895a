#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engraving/drawing/chord_diagram_drawing.h"
#include "engraving/engraving_test_support.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/layout/view_modes.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notation_init.h"
#include "notation/staff_vertical_layout.h"
#include "score/objects/chord_storage.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/objects/object_anchors.h"
#include "score/score_handles.h"
#include "score/score_resolution.h"
#include "staff_drawing_harness.h"
#include "support/score_builder.h"
#include "text/chords/chord_diagrams.h"
#include "text/chords/chord_symbols.h"
#include "text/text_style_prefs.h"

namespace {

constexpr int32_t kBar = 161280;  // 4/4
constexpr int32_t kQuarter = 40320;

struct Shape {
  const char* name;
  uint32_t neck;
  const char* strings;  // one byte per string position, low string first
  int8_t baseFret;
  std::vector<DiagramBarre> barres;  // fret relative to baseFret
};

// Guitar C, G7 and Am in the first position, an A major barre at the fifth
// fret, the ukulele's C, and a keyboard D minor.
const Shape kShapes[] = {
    {"C", 0, "X  0 0", 1, {{2, 1, 1}, {1, 2, 2}, {0, 4, 4}}},
    {"G7", 0, "  000 ", 1, {{2, 0, 0}, {1, 1, 1}, {0, 5, 5}}},
    {"Am", 0, "X0   0", 1, {{1, 2, 2}, {1, 3, 3}, {0, 4, 4}}},
    {"A", 0, "      ", 5, {{0, 0, 5}, {2, 1, 1}, {2, 2, 2}, {1, 3, 3}}},
    {"C", 4100, "000 ", 1, {{2, 3, 3}}},
    {"Dm", kKeyboardNeck, "", 1, {}},
};

class ChordDiagramStaff : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    letters_ = TextStylePrefs().letterNoteNames;
    SetLetterNoteNames(true);
  }
  void TearDown() override {
    SetLetterNoteNames(letters_ != 0);
    EngravingTest::TearDown();
  }
  int16_t letters_ = 0;
  // One treble staff of `measures` whole notes at 144 dpi, shown in the
  // scrolling view; one diagram a measure from its first beat over two and a
  // half beats, 90 to 26 points above the lowest line.
  StaffHandle MakeStaff(ScoreBuilder& b, int32_t measures) {
    b.Measures(measures).Signature(0, 4, 4);
    StaffHandle staff = b.AddStaff();
    KeyRecord key{};
    ClefRecord clef{};
    MakeKeySignature(0, 0, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    for (int32_t m = 0; m < measures; ++m) b.Note(staff, m * kBar, 67, kBar);
    (*staff)->staffSize = 72;
    (*b.score())->resolutionH = 144;
    SetResolution(144);
    InitStaffVerticalLayout(staff);
    b.Refresh();
    return staff;
  }
  static void AddDiagram(StaffHandle staff, const Shape& shape, int32_t tick) {
    const int32_t i = AddChordDiagram(staff);
    ASSERT_GE(i, 0);
    StaffChordDiagram& d = *GetStaffChordDiagram(staff, i);
    ClearChordRecord(&d.chord);
    std::snprintf(d.chord.text, sizeof d.chord.text, "%s", shape.name);
    d.chord.neck = shape.neck;
    d.chord.root = 1;  // D minor, read by the keyboard only
    d.chord.third = kThirdMinor;
    d.box = Rect32{tick, tick + (shape.neck == kKeyboardNeck ? 2 : 1) * kQuarter, -90, -26};
    std::memcpy(d.fingering.strings, shape.strings, std::strlen(shape.strings));
    d.fingering.baseFret = shape.baseFret;
    d.fingering.barreCount = static_cast<int8_t>(shape.barres.size());
    for (size_t k = 0; k < shape.barres.size(); ++k) d.fingering.barres[k] = shape.barres[k];
    d.hasFingering = 1;
    d.dictionaryIndex = -1;
    // The keyboard marks its keys in the greys (colour parameter 2); the
    // fixed table's colour 0 would paint them black among the black keys.
    if (shape.neck == kKeyboardNeck) d.params[1] = 2;
  }
};

// The staff's frame in a port of that size, its lowest line 60 above the bottom.
void PlaceStaff(StaffHandle staff, int16_t width, int16_t height) {
  StaffRecord& s = **staff;
  s.kindHandlers.UpdateMetrics(staff);
  s.frame = Rect{20, 10, static_cast<int16_t>(height - 10), static_cast<int16_t>(width - 10)};
  s.geometry.refLineDistanceOut = static_cast<int16_t>(height - 60 - s.frame.top);
  const double reference = s.frame.top + s.geometry.refLineDistanceOut;
  s.geometry.systemLineTop = static_cast<float>(reference - 4 * s.lineSpacingOut);
  s.geometry.systemLineBottom = static_cast<float>(reference);
}

// The staff drawn as the scrolling view draws it: lines, header, measure
// frames and, through the staff drawing, its diagrams.
GraphicsPort* DrawStaffWithDiagrams(ScoreBuilder& b, StaffHandle staff, int32_t measures, int16_t width,
                                    int16_t height) {
  GraphicsPort* port = NewWhitePort(width, height);
  if (!port) return nullptr;
  ScoreHandle score = b.score();
  PlaceStaff(staff, width, height);
  const StaffRecord& s = **staff;
  std::vector<int16_t> xs;
  for (int32_t m = 0; m <= measures; ++m)
    xs.push_back(static_cast<int16_t>(s.frame.left + (*score)->headerWidth + GetMeasureLeft(score, m)));
  DrawStaffMeasures(staff, nullptr, 0, measures, xs.data(), true, true, false);
  return port;
}

// Reviewed: above the treble staff the guitar's C, G7 and Am with their
// marks and dots, the A barre with "5" beside it, the ukulele's C on four
// strings, and the keyboard's D minor with D, F and A grey.
TEST_F(ChordDiagramStaff, DiagramsOverTheStaffMatchTheReviewedPicture) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 3);
  for (size_t k = 0; k < std::size(kShapes); ++k) AddDiagram(staff, kShapes[k], static_cast<int32_t>(k) * 2 * kQuarter);
  GraphicsPort* port = DrawStaffWithDiagrams(b, staff, 3, 1130, 330);
  ASSERT_NE(nullptr, port);
  // The keyboard's D minor: D, F and A grey below the black keys, E and G white.
  Rect keys;
  ASSERT_TRUE(GetStaffChordDiagramRect(b.document(), staff, 5, 0, &keys));
  const double key = (keys.right - keys.left) / 14.0;
  const int32_t height = static_cast<int32_t>((keys.right - keys.left) / 3.5);
  const int32_t y = keys.top + (keys.bottom - keys.top - height) / 2 + height * 9 / 10;
  auto pixel = [&](int32_t white) {
    const int32_t x = keys.left + static_cast<int32_t>((white + 0.5) * key);
    uint32_t word;
    std::memcpy(&word, port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
    return word & 0xFFFFFF;
  };
  EXPECT_EQ(0x808080u, pixel(1)) << "D";
  EXPECT_EQ(0xFFFFFFu, pixel(2)) << "E";
  EXPECT_EQ(0x808080u, pixel(3)) << "F";
  EXPECT_EQ(0xFFFFFFu, pixel(4)) << "G";
  EXPECT_EQ(0x808080u, pixel(5)) << "A";
  EXPECT_TRUE(MatchesReference("chord-diagrams-staff", port, 0.002, 48));
  DisposeGWorld(port);
}

// What a recording holds: the lines, the painted rectangles, the filled
// ovals (dots) and the texts with their pen.
struct Ops {
  std::vector<RecordedLine> lines;
  int32_t paintedRects = 0, framedRects = 0, ovals = 0;
  struct Text {
    std::string text;
    float x, y;
  };
  std::vector<Text> texts;
};
Ops ReadOps(const std::string& picture) {
  Ops ops;
  ops.lines = RecordedLines(picture);
  size_t at = 0;
  while ((at = picture.find('\n', at)) != std::string::npos) {
    ++at;
    if (picture.compare(at, 13, "RECT 5 \tPAINT") == 0) ++ops.paintedRects;
    if (picture.compare(at, 13, "RECT 5 \tFRAME") == 0) ++ops.framedRects;
    if (picture.compare(at, 15, "SHAPE 28 \tPAINT") == 0) ++ops.ovals;
    if (picture.compare(at, 8, "TEXT 4 \t") == 0) {
      Ops::Text t{};
      char text[64] = {};
      if (std::sscanf(picture.c_str() + at + 8, "%f %f \"%63[^\"]\"", &t.x, &t.y, text) == 3) {
        t.text = text;
        ops.texts.push_back(t);
      }
    }
  }
  return ops;
}
std::vector<std::string> Texts(const Ops& ops) {
  std::vector<std::string> out;
  for (const Ops::Text& t : ops.texts) out.push_back(t.text);
  return out;
}

TEST_F(ChordDiagramStaff, EachShapeRecordsItsGridBarresDotsAndTexts) {
  struct Case {
    size_t shape;
    size_t lines;  // six frets and one line per string
    int32_t rects;  // the nut, or the barres
    int32_t dots;
    std::vector<std::string> texts;
  };
  const Case kCases[] = {
      {0, 12, 1, 3, {"X", "0", "0", "C"}},
      {1, 12, 1, 3, {"0", "0", "0", "G7"}},
      {2, 12, 1, 3, {"X", "0", "0", "Am"}},
      {3, 12, 1, 3, {"5", "A"}},  // no nut: the position number instead
      {4, 10, 1, 1, {"0", "0", "0", "C"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(kShapes[c.shape].name);
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, 2);
    AddDiagram(staff, kShapes[c.shape], 0);
    PlaceStaff(staff, 400, 330);
    const Ops ops = ReadOps(RecordDrawing(400, 330, [&] { DrawStaffChordDiagrams(staff, nullptr, 0, 0, kBar); }));
    EXPECT_EQ(c.lines, ops.lines.size());
    EXPECT_EQ(c.rects, ops.paintedRects);
    EXPECT_EQ(c.dots, ops.ovals);
    EXPECT_EQ(c.texts, Texts(ops));
    Rect r;
    ASSERT_TRUE(GetStaffChordDiagramRect(b.document(), staff, 0, 0, &r));
    for (const RecordedLine& l : ops.lines) {
      EXPECT_GE(std::min(l.x1, l.x2), r.left);
      EXPECT_LE(std::max(l.x1, l.x2), r.right);
      EXPECT_GE(std::min(l.y1, l.y2), r.top);
      EXPECT_LE(std::max(l.y1, l.y2), r.bottom);
    }
    // The name stands below the grid, the marks above it.
    const float gridTop = ops.lines.front().y1, gridBottom = ops.lines[5].y1;
    EXPECT_GT(ops.texts.back().y, gridBottom);
    if (c.shape != 3) {
      EXPECT_LT(ops.texts.front().y, gridTop);
    }
  }
}

TEST_F(ChordDiagramStaff, PositionNumberTranspositionAndTheMissingDiagram) {
  DiagramEntry a{};
  ClearChordRecord(&a.chord);
  std::snprintf(a.chord.text, sizeof a.chord.text, "A");
  a.chord.root = 5;  // A major
  a.baseFret = 5;
  a.barreCount = 1;
  a.barres[0] = {0, 0, 5};
  std::memset(a.strings, ' ', sizeof a.strings);
  const Rect rect{20, 20, 160, 120};
  SetResolution(144);
  struct Case {
    const char* what;
    const DiagramEntry* entry;
    int16_t transposition;
    std::vector<std::string> texts;
  };
  const Case kCases[] = {
      {"fifth fret", &a, 0, {"5", "A"}},
      {"moved up two frets: the number and the name follow", &a, 2, {"7", "B"}},
      {"a position below 0 shows only the name", &a, -6, {"Eb"}},
      {"no diagram: a crossed frame and a question mark", nullptr, 0, {"?"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Ops ops = ReadOps(RecordDrawing(200, 200, [&] {
      DrawChordDiagramGrid(c.entry, nullptr, c.transposition, &rect, true, 0, 0, 0, 0);
    }));
    EXPECT_EQ(c.texts, Texts(ops));
    if (c.entry && c.transposition >= 0) {
      ASSERT_EQ(12u, ops.lines.size());
      EXPECT_LT(ops.texts[0].x, ops.lines[6].x1) << "the number stands left of the grid";
    }
    if (!c.entry) {
      EXPECT_EQ(2u, ops.lines.size());
    }
    if (c.transposition < 0) {
      EXPECT_TRUE(ops.lines.empty());
    }
  }
}

TEST_F(ChordDiagramStaff, LeftHandedDiagramsReverseTheStrings) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 2);
  AddDiagram(staff, kShapes[0], 0);  // C: the low string muted
  PlaceStaff(staff, 400, 330);
  auto muteX = [&] {
    const Ops ops = ReadOps(RecordDrawing(400, 330, [&] { DrawStaffChordDiagrams(staff, nullptr, 0, 0, kBar); }));
    return std::make_pair(ops.texts.at(0).x, ops.lines.at(6).x1);  // the "X" and the first string's line
  };
  const auto right = muteX();
  TextStylePrefs().leftHandedDiagrams = 1;
  const auto left = muteX();
  TextStylePrefs().leftHandedDiagrams = 0;
  EXPECT_LT(right.first, right.second + 6);
  EXPECT_GT(left.first, right.first + 40);
}

TEST_F(ChordDiagramStaff, OnlyShownObjectsInTheRangeAndTheClipAreDrawn) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 3);
  AddDiagram(staff, kShapes[0], 0);
  AddDiagram(staff, kShapes[1], kBar);
  AddDiagram(staff, kShapes[2], 2 * kBar);
  GetStaffChordDiagram(staff, 1)->hidden = 1;
  PlaceStaff(staff, 1130, 330);
  Rect first;
  ASSERT_TRUE(GetStaffChordDiagramRect(b.document(), staff, 0, 0, &first));
  const Rect away{0, 0, 330, static_cast<int16_t>(first.left - 1)};
  struct Case {
    const char* what;
    int32_t from, to;
    const Rect* clip;
    std::vector<std::string> names;
  };
  const Case kCases[] = {
      {"everything but the hidden one", 0, 3 * kBar, nullptr, {"C", "Am"}},
      {"the range of the last measure", 2 * kBar, 3 * kBar, nullptr, {"Am"}},
      {"a clip left of every diagram", 0, 3 * kBar, &away, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Ops ops = ReadOps(RecordDrawing(1130, 330, [&] { DrawStaffChordDiagrams(staff, c.clip, 0, c.from, c.to); }));
    std::vector<std::string> names;
    for (const std::string& t : Texts(ops))
      if (t != "X" && t != "0") names.push_back(t);
    EXPECT_EQ(c.names, names);
  }
}

// The fill colour of each dot in recording order (the brush before it).
std::vector<uint32_t> DotColours(const std::string& picture) {
  std::vector<uint32_t> colours;
  uint32_t brush = 0;
  size_t at = 0;
  while ((at = picture.find('\n', at)) != std::string::npos) {
    ++at;
    unsigned r = 0, g = 0, bl = 0;
    if (picture.compare(at, 8, "BRUSH 5 ") == 0 && std::sscanf(picture.c_str() + at + 9, "%u %u %u", &r, &g, &bl) == 3)
      brush = (r >> 8) << 16 | (g >> 8) << 8 | bl >> 8;  // 16-bit components
    if (picture.compare(at, 15, "SHAPE 28 \tPAINT") == 0) colours.push_back(brush);
  }
  return colours;
}

DiagramEntry EntryOf(const Shape& shape, int8_t root, uint8_t third) {
  DiagramEntry e{};
  ClearChordRecord(&e.chord);
  std::snprintf(e.chord.text, sizeof e.chord.text, "%s", shape.name);
  e.chord.neck = shape.neck;
  e.chord.root = root;
  e.chord.third = third;
  std::memcpy(e.strings, shape.strings, std::strlen(shape.strings));
  e.baseFret = shape.baseFret;
  e.barreCount = static_cast<int8_t>(shape.barres.size());
  for (size_t k = 0; k < shape.barres.size(); ++k) e.barres[k] = shape.barres[k];
  return e;
}

// Coloured dots: by interval from the root (the root red, thirds blue,
// fifths green), or by pitch class; a barre sounds through its own dots.
TEST_F(ChordDiagramStaff, ColouredDotsFollowTheIntervalOrThePitch) {
  SetResolution(144);
  const DiagramEntry c = EntryOf(kShapes[0], 0, 0), a = EntryOf(kShapes[3], 5, 0), uke = EntryOf(kShapes[4], 0, 0);
  struct Case {
    const char* what;
    const DiagramEntry* entry;
    int16_t mode;
    std::vector<uint32_t> colours;
  };
  constexpr uint32_t kRoot = 0xD01C1C, kThird = 0x1F4FB8, kFifth = 0x2E8B3E;
  const Case kCases[] = {
      // C on the A and B strings, E on the D string; then the open G and E.
      {"C by interval", &c, 2, {kRoot, kThird, kRoot, kFifth, kThird}},
      // The barre's own dots (A, E, A where it sounds at fret 5), then the fingers' E, A and C#.
      {"A barre by interval", &a, 2, {kRoot, kFifth, kRoot, kFifth, kRoot, kThird}},
      // C on the A string, then the open G, C and E.
      {"ukulele C by pitch class", &uke, 1, {0xE02020, 0x20A8A8, 0xE02020, 0xC8D820}},
  };
  GraphicsPort* port = NewWhitePort(360, 160);
  ASSERT_NE(nullptr, port);
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const Case& t = kCases[k];
    SCOPED_TRACE(t.what);
    TextStylePrefs().diagramDotColouring = t.mode;
    const Rect rect{10, static_cast<int16_t>(10 + 115 * k), 150, static_cast<int16_t>(115 + 115 * k)};
    const std::string picture =
        RecordDrawing(360, 160, [&] { DrawChordDiagramGrid(t.entry, nullptr, 0, &rect, true, 0, 0, 0, 0); });
    EXPECT_EQ(t.colours, DotColours(picture));
    SetGWorld(port);
    DrawChordDiagramGrid(t.entry, nullptr, 0, &rect, true, 0, 0, 0, 0);
  }
  TextStylePrefs().diagramDotColouring = 0;
  EXPECT_TRUE(MatchesReference("chord-diagrams-coloured", port, 0.002, 48));
  DisposeGWorld(port);
}

TEST_F(ChordDiagramStaff, RectanglesInTheViewAndFromTheLayout) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 3);
  AddDiagram(staff, kShapes[0], kBar);
  AddDiagram(staff, kShapes[1], 0);
  StaffChordDiagram& byPosition = *GetStaffChordDiagram(staff, 1);
  byPosition.byPosition = 1;
  byPosition.box.left = 3200;
  byPosition.box.right = 3200 + 3200;  // 100 points
  byPosition.offsets[1] = 10;          // 10 points lower
  PlaceStaff(staff, 1130, 330);
  ScoreHandle score = b.score();
  Rect tick, shifted, layout;
  ASSERT_TRUE(GetStaffChordDiagramRect(b.document(), staff, 0, 0, &tick));
  const StaffRecord& s = **staff;
  EXPECT_EQ(s.frame.left + (*score)->headerWidth + GetXOfTime(score, kBar), tick.left);
  EXPECT_EQ(s.frame.left + (*score)->headerWidth + GetXOfTime(score, kBar + kQuarter), tick.right);
  ASSERT_TRUE(GetStaffChordDiagramRect(b.document(), staff, 0, 50, &shifted));
  EXPECT_EQ(tick.left - 50, shifted.left) << "the view mode is the horizontal scroll";
  EXPECT_EQ(tick.top, shifted.top);
  // The layout rectangle converted to the view: the by-position width is
  // the stored one at the output resolution.
  ASSERT_TRUE(GetStaffChordDiagramRect(b.document(), staff, 1, -1, &layout));
  EXPECT_EQ(ScaleToResolution(3200) / 32, layout.right - layout.left);
  Rect unshifted;
  byPosition.offsets[1] = 0;
  ASSERT_TRUE(GetStaffChordDiagramRect(b.document(), staff, 1, -1, &unshifted));
  EXPECT_EQ(ScaleToResolution(10), layout.top - unshifted.top);
  EXPECT_FALSE(GetStaffChordDiagramRect(b.document(), staff, 2, 0, &layout)) << "no such object";
  EXPECT_FALSE(GetStaffChordDiagramRect(b.document(), staff, -1, 0, &layout));
}

// By-position diagrams follow their measure when the layout changes under a
// save and restore of their anchors; tick diagrams keep their ticks.
TEST_F(ChordDiagramStaff, AnchorsRoundTripAroundALayoutChange) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 3);
  ScoreHandle score = b.score();
  AddDiagram(staff, kShapes[0], kBar);
  StaffChordDiagram& tick = *GetStaffChordDiagram(staff, 0);
  AddDiagram(staff, kShapes[1], 0);
  // A quarter of the way into measure 1, in 1/32 units at 72 dpi.
  auto positionIn = [&](int32_t measure, double share) {
    const int32_t left = GetMeasureLeft(score, measure), right = GetMeasureLeft(score, measure + 1);
    return static_cast<int32_t>(std::lround((left + share * (right - left)) * 32 * 72.0 / 144));
  };
  {
    StaffChordDiagram& d = *GetStaffChordDiagram(staff, 1);
    d.byPosition = 1;
    d.box.left = positionIn(1, 0.25);
    d.box.right = d.box.left + 3000;
  }
  const Rect32 tickBox = GetStaffChordDiagram(staff, 0)->box;
  (void)tick;
  ScopedObjectAnchorProcs keepers([] {
    ObjectAnchorProcs p{};
    FillDiagramAnchorKeepers(&p);
    return p;
  }());
  PreserveObjetsPartitionAvantChangement(score);
  PreserveObjetsPartitionAvantChangement(score);  // nested: only the outer pair counts
  // The first measure grows by 100 units: the later ones move right.
  MeasureTableHandle table = (*score)->measureTables[0];
  (*table)[0].totalWidth += 100;
  for (int32_t m = 1; m < RecordCount(table); ++m) (*table)[m].xStart += 100;
  RestaureObjetsPartitionApresChangement(score);
  EXPECT_EQ(positionIn(1, 0.25) - 1600, GetStaffChordDiagram(staff, 1)->box.left) << "inner restore moves nothing";
  RestaureObjetsPartitionApresChangement(score);
  const StaffChordDiagram& moved = *GetStaffChordDiagram(staff, 1);
  EXPECT_NEAR(positionIn(1, 0.25), moved.box.left, 16);
  EXPECT_EQ(3000, moved.box.right - moved.box.left);
  EXPECT_EQ(tickBox.left, GetStaffChordDiagram(staff, 0)->box.left);
  EXPECT_EQ(tickBox.right, GetStaffChordDiagram(staff, 0)->box.right);

  // Back again with the direct calls.
  SaveDiagramAnchors(score, 0);
  (*table)[0].totalWidth -= 100;
  for (int32_t m = 1; m < RecordCount(table); ++m) (*table)[m].xStart -= 100;
  RestoreDiagramAnchors(score, 0);
  EXPECT_NEAR(positionIn(1, 0.25), GetStaffChordDiagram(staff, 1)->box.left, 16);
}

// On a laid-out page the diagrams stand at their ticks in each system: the
// first at the first measure's first note, one in a later system at its
// measure's first note there.
TEST_F(ChordDiagramStaff, PagesPlaceTheDiagramsInTheirSystems) {
  ScoreBuilder b;
  b.Measures(24).Signature(0, 4, 4);
  StaffHandle staff = b.AddStaff();
  KeyRecord key{};
  ClefRecord clef{};
  MakeKeySignature(0, 0, &key);
  MakeClef(1, &clef);
  StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
  for (int32_t q = 0; q < 24 * 4; ++q) b.Note(staff, q * kQuarter, 72, kQuarter);
  (*staff)->staffSize = 20;
  InitStaffVerticalLayout(staff);
  b.Refresh();
  InitDocumentPageSettings(b.document());
  // A title and room between the systems: the grids stand in the gaps (a page
  // this empty is not spread).
  std::snprintf(b.document()->texts[0].text, sizeof b.document()->texts[0].text, "Grids");
  b.document()->pageSettings[0].systemGap = 200;
  PrintInfo info{};
  MakeA4PrintInfo(100, &info);
  LayOutPages(b.document(), &b.document()->pageSettings[0], &info);
  ScoreHandle score = b.score();
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 100;
  RelayoutPageView(b.document(), false);
  std::vector<PageSystemRecord*> systems;
  PageRecord* page = GetScorePage(score, 0);
  for (int32_t k = 0; k < CountPageBlocks(page); ++k)
    if (GetPageBlock(page, k)->kind == kBlockMusicSystem) systems.push_back(GetPageBlock(page, k));
  ASSERT_GE(systems.size(), 2u);
  const int32_t later = systems[1]->firstMeasure + 1;
  AddDiagram(staff, kShapes[0], 0);
  AddDiagram(staff, kShapes[2], later * kBar);
  const int16_t w = page->paperWindow.right, h = page->paperWindow.bottom;
  const Ops ops = ReadOps(RecordDrawing(w, h, [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); }));
  // Each system's measures as the page draws them.
  MeasureTableHandle table = (*score)->measureTables[3];
  const float f = GetPageViewFactor(b.document());
  auto measureX = [&](const PageSystemRecord& sys, int32_t m) {
    return sys.viewRect.left + ((*table)[m].xStart - (*table)[sys.firstMeasure].xStart) * f;
  };
  struct Case {
    const char* what;
    const PageSystemRecord* system;
    int32_t measure;
  };
  const Case kCases[] = {{"first system, first measure", systems[0], 0},
                         {"second system, its second measure", systems[1], later}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The grid's strings: vertical lines above the system.
    float left = 1e9f, right = -1e9f;
    int32_t strings = 0;
    const float top = c.system->viewRect.top;
    const float above = c.system == systems[0] ? 0 : systems[0]->viewRect.bottom;
    for (const RecordedLine& l : ops.lines)
      if (l.x1 == l.x2 && l.y1 < top && l.y1 > above && l.y2 < top) {
        left = std::min(left, l.x1), right = std::max(right, l.x1);
        ++strings;
      }
    EXPECT_EQ(6, strings);
    const float start = measureX(*c.system, c.measure), next = measureX(*c.system, c.measure + 1);
    EXPECT_GT(left, start) << "after the measure's barline";
    EXPECT_LT(left, start + (next - start) / 4) << "at its first beat";
    // A quarter note wide on the page, less the number column and the dots' room.
    EXPECT_LT(right - left, (next - start) / 4);
    EXPECT_GT(right - left, (next - start) / 12);
  }
}

// The chord frames of the suite's 71c and 71d, as the files give them: per
// frame its strings, first fret and each string's fret (strings counted from
// the highest, 1, as the files count them; 0 open; absent: not played).
// 71c's last frame, of ten strings, is left out: the diagrams know the
// necks of six and four strings only until they read the neck table.
struct Frame {
  const char* file;
  const char* name;
  int8_t root;  // letter, C = 0
  int32_t strings;
  int32_t firstFret;
  std::vector<std::pair<int, int>> notes;  // (string, fret)
};
const Frame kSuiteFrames[] = {
    {"71c", "C", 0, 6, 1, {{6, 0}, {5, 3}, {4, 2}, {3, 0}, {2, 1}, {1, 0}}},
    {"71c", "Cmaj7", 0, 6, 2, {{6, 0}, {5, 3}, {4, 5}, {3, 4}, {2, 5}, {1, 2}}},
    {"71c", "B7", 6, 6, 1, {{6, 0}, {5, 2}, {4, 1}, {3, 2}, {2, 3}, {1, 3}}},
    {"71c", "Eb", 2, 6, 11, {{6, 11}, {5, 13}, {4, 15}, {3, 12}, {2, 11}, {1, 11}}},
    {"71c", "Gm", 4, 6, 3, {{6, 3}, {5, 5}, {4, 5}, {3, 3}, {2, 3}, {1, 3}}},
    {"71c", "C#maj7", 0, 6, 1, {{6, 0}, {5, 0}, {4, 1}, {3, 3}, {2, 3}, {1, 3}}},
    {"71c", "Adim7", 5, 6, 1, {{6, 0}, {5, 0}, {4, 1}, {3, 2}, {2, 1}, {1, 2}}},
    {"71d", "Ebm9", 2, 6, 4, {{6, 0}, {5, 6}, {4, 4}, {3, 6}, {2, 6}}},
    {"71d", "C", 0, 6, 1, {{6, 0}, {5, 3}, {4, 2}, {3, 0}, {2, 1}, {1, 0}}},
    {"71d", "D7", 1, 6, 1, {{6, 0}, {5, 0}, {4, 0}, {3, 2}, {2, 1}, {1, 2}}},
    {"71d", "Cm7", 0, 6, 1, {{6, 0}, {5, 3}, {4, 1}, {3, 3}, {2, 1}, {1, 1}}},
};

// A frame as a diagram: dots from the low string up (a diagram counts its
// strings from the lowest, 0); more fretted strings than a diagram has
// entries share a barre at their lowest fret.
DiagramEntry FrameDiagram(const Frame& f) {
  DiagramEntry e{};
  ClearChordRecord(&e.chord);
  std::snprintf(e.chord.text, sizeof e.chord.text, "%s", f.name);
  e.chord.neck = 0;
  e.chord.root = f.root;
  e.baseFret = static_cast<int8_t>(f.firstFret);
  for (int32_t s = 0; s < kDiagramStrings; ++s) e.strings[s] = s < f.strings ? 'X' : ' ';
  std::vector<std::pair<int, int>> fretted;  // (diagram string, fret)
  for (const auto& [string, fret] : f.notes) {
    const int s = f.strings - string;
    if (fret == 0) {
      if (s < kDiagramStrings) e.strings[s] = '0';
      continue;
    }
    if (s < kDiagramStrings) e.strings[s] = ' ';
    fretted.push_back({s, fret});
  }
  int lowest = 99;
  for (const auto& n : fretted) lowest = std::min(lowest, n.second);
  std::vector<std::pair<int, int>> dots = fretted;
  if (fretted.size() > static_cast<size_t>(kDiagramMaxBarres)) {
    int first = 99, last = -1;
    for (const auto& n : fretted)
      if (n.second == lowest) first = std::min(first, n.first), last = std::max(last, n.first);
    e.barres[e.barreCount++] = DiagramBarre{static_cast<int8_t>(lowest - f.firstFret), static_cast<int8_t>(first),
                                            static_cast<int8_t>(last)};
    dots.clear();
    for (const auto& n : fretted)
      if (n.second != lowest) dots.push_back(n);
  }
  for (const auto& [string, fret] : dots)
    if (e.barreCount < kDiagramMaxBarres)
      e.barres[e.barreCount++] = DiagramBarre{static_cast<int8_t>(fret - f.firstFret), static_cast<int8_t>(string),
                                              static_cast<int8_t>(string)};
  return e;
}

// The grid's strings (vertical lines) and fret lines (horizontal) of a
// recorded diagram, and the centres of its dots and barres.
struct DrawnDiagram {
  std::vector<float> strings, frets;
  std::vector<std::pair<float, float>> dots;
  std::vector<Rect> barres;
};
DrawnDiagram ReadDiagram(const std::string& picture) {
  DrawnDiagram d;
  for (const RecordedLine& l : RecordedLines(picture)) {
    if (l.x1 == l.x2) d.strings.push_back(l.x1);
    else if (l.y1 == l.y2) d.frets.push_back(l.y1);
  }
  std::sort(d.strings.begin(), d.strings.end());
  std::sort(d.frets.begin(), d.frets.end());
  size_t at = 0;
  while ((at = picture.find('\n', at)) != std::string::npos) {
    ++at;
    if (picture.compare(at, 15, "SHAPE 28 \tPAINT") == 0) {
      // The oval's points, each "inX inY  x y  outX outY" on its own line.
      float sx = 0, sy = 0;
      int n = 0;
      size_t line = picture.find('\n', at);
      for (int k = 0; k < 4 && line != std::string::npos; ++k) {
        float a, b, x, y;
        if (std::sscanf(picture.c_str() + line + 1, "%f %f %f %f", &a, &b, &x, &y) == 4) sx += x, sy += y, ++n;
        line = picture.find('\n', line + 1);
      }
      if (n > 0) d.dots.push_back({sx / n, sy / n});
    }
    float left, top, right, bottom;
    if (picture.compare(at, 13, "RECT 5 \tPAINT") == 0 &&
        std::sscanf(picture.c_str() + at + 13, "%f %f %f %f", &left, &top, &right, &bottom) == 4)
      d.barres.push_back(Rect{static_cast<int16_t>(std::floor(top)), static_cast<int16_t>(std::floor(left)),
                              static_cast<int16_t>(std::ceil(bottom)), static_cast<int16_t>(std::ceil(right))});
  }
  return d;
}

// Every fretted string of every frame is marked on that string's line, in the
// row of that fret: by a dot, or by the barre across it.
TEST_F(ChordDiagramStaff, SuiteFramesDrawTheirDotsOnTheirStringsAndFrets) {
  SetResolution(144);
  for (const Frame& f : kSuiteFrames) {
    SCOPED_TRACE(std::string(f.file) + " " + f.name);
    const DiagramEntry e = FrameDiagram(f);
    ASSERT_EQ(GetDiagramStringCount(&e), f.strings);
    const Rect rect{10, 10, 190, 150};
    const DrawnDiagram d = ReadDiagram(RecordDrawing(240, 200, [&] { DrawChordDiagramGrid(&e, nullptr, 0, &rect, true, 0, 0, 0, 0); }));
    ASSERT_EQ(d.strings.size(), static_cast<size_t>(f.strings));
    ASSERT_EQ(d.frets.size(), 6u);
    const float space = d.frets[1] - d.frets[0];
    for (const auto& [string, fret] : f.notes) {
      if (fret == 0) continue;
      SCOPED_TRACE(string);
      const float x = d.strings[static_cast<size_t>(f.strings - string)];
      const float y = d.frets[0] + (fret - f.firstFret + 0.5f) * space;
      bool marked = false;
      for (const auto& [cx, cy] : d.dots) marked = marked || (std::fabs(cx - x) < 2 && std::fabs(cy - y) < 2);
      for (const Rect& r : d.barres) marked = marked || (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom);
      EXPECT_TRUE(marked) << "string " << string << " fret " << fret;
      // The diagram sounds the file's fret on that string.
      EXPECT_EQ(GetDiagramStringFret(&e, f.strings - string), fret);
    }
  }
}

// The reviewed sheet of those frames: 71c's seven, then 71d's four.
TEST_F(ChordDiagramStaff, SuiteFramesSheetMatchesItsReference) {
  SetResolution(144);
  GraphicsPort* port = NewWhitePort(660, 610);
  ASSERT_NE(nullptr, port);
  int16_t x = 10, y = 10;
  for (const Frame& f : kSuiteFrames) {
    const int16_t width = 130;
    if (x + width > 660) x = 10, y = static_cast<int16_t>(y + 200);
    const DiagramEntry e = FrameDiagram(f);
    const Rect rect{y, x, static_cast<int16_t>(y + 190), static_cast<int16_t>(x + width - 10)};
    DrawChordDiagramGrid(&e, nullptr, 0, &rect, true, 0, 0, 0, 0);
    x = static_cast<int16_t>(x + width);
  }
  EXPECT_TRUE(MatchesReference("chord-frames-suite", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace
