#include "notation/marks/graphic_object_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_shapes.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/pen.h"
#include "graphics/fonts/port_text.h"
#include "graphics/drawing/shapes.h"
#include "notation/notation_init.h"
#include "notation/marks/note_marks.h"
#include "pictures/fpct_writer.h"
#include "pictures/pictures_init.h"
#include "pictures/png_codec.h"
#include "score/score_record.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kMeasure = 161280;

class GraphicObjectDrawing : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    const RGBColor black{0, 0, 0};
    blackIndex_ = static_cast<uint16_t>(FindNearestIndexedColor(&black));
  }

  StaffHandle Staff(ScoreBuilder& b) {
    b.Measures(2);
    StaffHandle staff = b.AddStaff();
    b.Refresh();
    return staff;
  }

  // A line object over ticks, its middle `y` points below the reference line.
  GraphicObject* Line(StaffHandle staff, int32_t from, int32_t to, int32_t y, int32_t layer = 0) {
    GraphicObject* o = GetGraphicObject(staff, AddGraphicObject(staff));
    o->resourceId = kLineObjectResource;
    o->box = Rect32{.left = from, .right = to, .top = y - 4, .bottom = y + 4};
    o->layer = layer;
    o->lineWidth = 1;
    o->endSize = 4;
    o->colourIndex = blackIndex_;
    return o;
  }

  GraphicObject* Picture(StaffHandle staff, uint32_t kind, Handle data, int32_t from, int32_t to, int32_t top,
                         int32_t bottom) {
    GraphicObject* o = GetGraphicObject(staff, AddGraphicObject(staff));
    o->kind = kind;
    o->data = data;
    o->box = Rect32{.left = from, .right = to, .top = top, .bottom = bottom};
    return o;
  }

  uint16_t blackIndex_ = 0;
};

// A text picture of a frame 100 x 50 holding what `draw` draws.
Handle RecordPicture(const std::function<void()>& draw) {
  InitPicturesLayer();
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  GraphicsPort* port = NewWhitePort(100, 50);
  const FRect frame{0, 0, 100, 50};
  Handle picture = OpenFPCT(&frame);
  draw();
  SetGWorld(port);
  CloseFPCT();
  DisposeGWorld(port);
  SetGWorld(saved);
  return picture;
}

// A PNG file of a 40 x 30 image: a blue field with a yellow diagonal band.
Handle SmallPng() {
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  GraphicsPort* world = NewGWorld(40, 30, 32);
  SetGWorld(world);
  ForeColorRGB(0x2000, 0x5000, 0xC000);
  const Rect all{0, 0, 30, 40};
  PaintRect(&all);
  ForeColorRGB(0xF000, 0xD000, 0x2000);
  PenSize(6, 6);
  MoveTo(0, 0);
  LineTo(34, 24);
  PenNormal();
  SetGWorld(saved);
  Handle png = WritePNG(world, false, true, nullptr, nullptr, nullptr, nullptr);
  DisposeGWorld(world);
  return png;
}

// The y of every recorded line whose ends are level (the line objects).
std::set<int32_t> LevelLineHeights(const std::string& picture) {
  std::set<int32_t> ys;
  for (const RecordedLine& l : RecordedLines(picture))
    if (l.y1 == l.y2) ys.insert(static_cast<int32_t>(l.y1));
  return ys;
}

TEST_F(GraphicObjectDrawing, StaffWithLineShapesPicturesAndAnImageMatchesItsReviewedPicture) {
  ScoreBuilder b;
  StaffHandle staff = Staff(b);
  GraphicObject* arrow = Line(staff, 20000, 2 * kMeasure - 20000, -40);
  arrow->startEnd = 4;
  arrow->endEnd = 4;
  arrow->lineWidth = 2;
  Handle rectangle = RecordPicture([] {
    PenSizeF(3, 3);
    const FRect r{4, 4, 96, 46};
    FrameRectF(&r);
  });
  Handle ellipse = RecordPicture([] {
    ForeColorRGB(0xC000, 0x2000, 0x2000);
    const FRect r{4, 4, 96, 46};
    PaintOvalF(&r);
  });
  Handle text = RecordPicture([] {
    PenSizeF(1, 1);
    const FRect r{2, 2, 98, 48};
    FrameRectF(&r);
    TextSize(24);
    MoveToF(22, 34);
    DrawUTF8CString("Solo");
  });
  ASSERT_NE(nullptr, rectangle);
  ASSERT_NE(nullptr, ellipse);
  ASSERT_NE(nullptr, text);
  Picture(staff, kGraphicFpct, rectangle, 0, 60000, -24, -4);
  Picture(staff, kGraphicFpct, ellipse, 80640, 150000, -18, 6)->layer = -1;
  GraphicObject* box = Picture(staff, kGraphicFpct, text, kMeasure + 10000, kMeasure + 70000, -14, 6);
  box->whiteBackground = 1;
  box->layer = 1;
  Handle png = SmallPng();
  ASSERT_NE(nullptr, png);
  Picture(staff, 3, png, kMeasure + 90000, 2 * kMeasure - 10000, -24, -4);

  // Through the staff drawing pass: the ellipse behind the staff lines, the text box over them.
  GraphicsPort* port = NewWhitePort(520, 220);
  ASSERT_NE(nullptr, port);
  const RGBColor black{0, 0, 0};
  ForeColorIndex(FindNearestIndexedColor(&black));
  SetResolution(144);
  (*staff)->kindHandlers.UpdateMetrics(staff);
  (*staff)->frame = Rect{40, 10, 200, 510};
  (*staff)->geometry.refLineDistanceOut = 110;
  (*staff)->geometry.systemLineTop = 150 - 4 * (*staff)->lineSpacingOut;
  (*staff)->geometry.systemLineBottom = 150;
  int16_t xs[3];
  for (int32_t m = 0; m < 3; ++m) xs[m] = TimeToViewX(b.score(), staff, 0, m * kMeasure);
  DrawStaffMeasures(staff, nullptr, 0, 2, xs, true, true, false);
  EXPECT_TRUE(MatchesReference("graphic-objects-staff", port, 0.002, 48));
  DisposeGWorld(port);
}

TEST_F(GraphicObjectDrawing, EachPassDrawsItsLayerOfTheShownFreeObjectsThatMeetTheRange) {
  ScoreBuilder b;
  StaffHandle staff = Staff(b);
  // Heights 10 points apart tell the objects apart; each line is drawn at its rectangle's middle.
  Line(staff, 0, 40000, -50, -1);                  // behind
  Line(staff, 0, 40000, -40, 0);                   // with the notes
  Line(staff, 0, 40000, -30, 1);                   // in front
  Line(staff, 0, 40000, -20, 0)->hidden = 1;       // hidden
  Line(staff, 0, 40000, -10, 0)->id = 7;           // a note mark's own
  Line(staff, 200000, 900000, 0, 0);               // starts after the range, however long
  Line(staff, -40000, 100000, 10, 0);              // starts before, ends inside
  Line(staff, -40000, -10000, 20, 0);              // wholly before
  const int32_t from = 0, to = kMeasure;
  std::vector<std::set<int32_t>> drawn;
  for (int32_t layer : {-1, 0, 1, 2}) {
    const std::string picture = RecordDrawing(600, 300, [&] {
      SetResolution(72);
      (*staff)->kindHandlers.UpdateMetrics(staff);
      (*staff)->frame = Rect{100, 10, 250, 590};
      (*staff)->geometry.refLineDistanceOut = 100;
      const Rect clip{0, 0, 300, 600};
      EXPECT_EQ(1, DrawGraphicObjects(staff, &clip, 0, from, to, layer));
    });
    drawn.push_back(LevelLineHeights(picture));
  }
  // At 72 dpi with a 6-point line space the heights land at the staff's reference line plus the offset.
  const int32_t base = 200;
  auto at = [&](std::initializer_list<int32_t> offsets) {
    std::set<int32_t> s;
    for (int32_t o : offsets) s.insert(base + o);
    return s;
  };
  EXPECT_EQ(at({-50}), drawn[0]);
  EXPECT_EQ(at({-40, 10}), drawn[1]);
  EXPECT_EQ(at({-30}), drawn[2]);
  EXPECT_EQ(at({-50, -40, -30, 10}), drawn[3]);

  // An object whose rectangle misses the clip is not drawn.
  const std::string clipped = RecordDrawing(600, 300, [&] {
    const Rect clip{0, 0, 120, 600};  // above the staff's objects
    DrawGraphicObjects(staff, &clip, 0, from, to, 2);
  });
  EXPECT_TRUE(LevelLineHeights(clipped).empty());
}

TEST_F(GraphicObjectDrawing, ArrowheadsStopTheLineInsideThemAndBarsCrossIt) {
  GraphicObject o{};
  o.resourceId = kLineObjectResource;
  o.lineWidth = 2;
  o.endSize = 5;
  o.colourIndex = blackIndex_;
  struct Case {
    int32_t startEnd, endEnd;
    float x1, x2;  // where the line itself runs
  };
  // Width 2 at 72 dpi: an arrow 8 long, the line's ends pulled 0.97 x 8 into the heads, truncated.
  const Case cases[] = {{4, 4, 107, 292}, {0, 4, 100, 292}, {4, 0, 107, 300}, {3, 1, 100, 300}};
  for (const Case& c : cases) {
    o.startEnd = c.startEnd;
    o.endEnd = c.endEnd;
    const std::string picture = RecordDrawing(400, 100, [&] {
      SetResolution(72);
      const Rect rect{40, 100, 60, 300};
      DrawGraphicObject(&rect, &o);
    });
    const std::vector<RecordedLine> lines = RecordedLines(picture);
    ASSERT_FALSE(lines.empty());
    const RecordedLine& line = lines.back();  // the line comes after its end marks
    EXPECT_FLOAT_EQ(c.x1, line.x1) << c.startEnd << "," << c.endEnd;
    EXPECT_FLOAT_EQ(c.x2, line.x2) << c.startEnd << "," << c.endEnd;
    EXPECT_FLOAT_EQ(50, line.y1);
    const size_t polygons = [&] {
      size_t n = 0;
      for (size_t at = 0; (at = picture.find("\nSHAPE", at)) != std::string::npos; ++at) ++n;
      return n;
    }();
    EXPECT_EQ(static_cast<size_t>((c.startEnd == 4) + (c.endEnd == 4)), polygons) << picture;
    if (c.startEnd == 3) {
      // The bar across the start and the hook at the end stand at right angles to the line.
      ASSERT_EQ(3u, lines.size());
      EXPECT_FLOAT_EQ(100, lines[0].x1);
      EXPECT_FLOAT_EQ(100, lines[0].x2);
      EXPECT_FLOAT_EQ(45, lines[0].y1);
      EXPECT_FLOAT_EQ(55, lines[0].y2);
      EXPECT_FLOAT_EQ(300, lines[1].x1);
      EXPECT_FLOAT_EQ(45, lines[1].y2);  // hook 1 at the reversed end rises
    }
  }
}

// A picture mark (code 106) turns its object only when its angle differs,
// so the decoded image survives redraws.
TEST_F(GraphicObjectDrawing, PictureMarksKeepTheDecodedImageBetweenRedraws) {
  ScoreBuilder b;
  StaffHandle staff = Staff(b);
  Handle png = SmallPng();
  ASSERT_NE(nullptr, png);
  GraphicObject* o = Picture(staff, 3, png, 0, 0, 0, 0);
  o->id = 77;
  AttributeItem item{};
  InitAttributeItem(&item, 106);
  item.graphicId = 77;
  item.graphicScale = 1;
  GraphicsPort* port = NewWhitePort(200, 200);
  DrawNoteSymbols(staff, &item, nullptr, 0, 0, 20, 20, 72);
  void* first = GetGraphicObjectById(staff, 77)->image;
  ASSERT_NE(nullptr, first);
  DrawNoteSymbols(staff, &item, nullptr, 0, 0, 20, 20, 72);
  EXPECT_EQ(first, GetGraphicObjectById(staff, 77)->image);
  EXPECT_GT(InkOf(port, 200).count, 0);
  // A new angle turns the object: its image is built again at that angle.
  item.charsetCode = 90;
  DrawNoteSymbols(staff, &item, nullptr, 0, 0, 20, 20, 72);
  EXPECT_EQ(90, GetGraphicObjectById(staff, 77)->angle);
  DisposeGWorld(port);
}

TEST_F(GraphicObjectDrawing, DecodedImageIsCachedUntilTheAngleChanges) {
  Handle png = SmallPng();
  ASSERT_NE(nullptr, png);
  GraphicObject o{};
  o.kind = 3;
  o.data = png;
  Rect bounds;
  ASSERT_TRUE(GetGraphicObjectBounds(&o, &bounds));
  EXPECT_EQ(0, bounds.top);
  EXPECT_EQ(0, bounds.left);
  EXPECT_EQ(30, bounds.bottom);
  EXPECT_EQ(40, bounds.right);
  void* first = o.image;
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, GraphicObjectImage(&o));
  GraphicsPort* port = NewWhitePort(100, 100);
  const Rect r{10, 10, 40, 50};
  DrawGraphicObject(&r, &o);
  EXPECT_EQ(first, o.image);
  EXPECT_GT(InkOf(port, 200).count, 0);
  SetGraphicObjectAngle(&o, 90);
  EXPECT_EQ(nullptr, o.image);
  ASSERT_TRUE(GetGraphicObjectBounds(&o, &bounds));
  EXPECT_EQ(40, bounds.bottom);  // turned a quarter: 30 x 40
  EXPECT_EQ(30, bounds.right);
  DisposeGWorld(port);
  DisposeGWorld(static_cast<GWorldPtr>(o.image));
  DisposeHandle(png);
}

TEST_F(GraphicObjectDrawing, UndrawableDataAndMissingResourcesDrawTheCrossedBox) {
  Handle junk = NewHandleTagged(16, MakeTag("test"));
  ASSERT_NE(nullptr, junk);
  std::memset(*junk, 0x5A, 16);
  struct Case {
    uint32_t kind;
    Handle data;
    uint16_t resourceId;
  };
  const Case cases[] = {{9, junk, 0}, {3, junk, 0}, {0, nullptr, 31999}};
  for (const Case& c : cases) {
    GraphicObject o{};
    o.kind = c.kind;
    o.data = c.data;
    o.resourceId = c.resourceId;
    const std::string picture = RecordDrawing(100, 100, [&] {
      const Rect r{10, 20, 50, 80};
      DrawGraphicObject(&r, &o);
    });
    const std::vector<RecordedLine> lines = RecordedLines(picture);
    // The two diagonals of the box.
    int32_t diagonals = 0;
    for (const RecordedLine& l : lines)
      if (l.x1 != l.x2 && l.y1 != l.y2) ++diagonals;
    EXPECT_EQ(2, diagonals) << c.kind << " " << c.resourceId;
    EXPECT_EQ(nullptr, o.image);
  }
  DisposeHandle(junk);
}

TEST_F(GraphicObjectDrawing, StaffDrawingPassDrawsTheBackLayerFirstAndTheFrontLayerLast) {
  ScoreBuilder b;
  StaffHandle staff = Staff(b);
  Line(staff, 0, 60000, -40, 1);
  Line(staff, 0, 60000, -30, -1);
  Line(staff, 0, 60000, -20, 0);
  const std::string picture = RecordDrawing(600, 300, [&] {
    SetResolution(72);
    (*staff)->kindHandlers.UpdateMetrics(staff);
    (*staff)->frame = Rect{100, 10, 250, 590};
    (*staff)->geometry.refLineDistanceOut = 100;
    const int16_t xs[3] = {40, 300, 590};
    DrawStaffMeasures(staff, nullptr, 0, 2, xs, true, false, false);
  });
  // Where each object's line, the staff lines and the bar lines come in the recording.
  auto where = [&](const char* line) {
    const size_t at = picture.find(line);
    EXPECT_NE(std::string::npos, at) << line << "\n" << picture;
    return at;
  };
  const size_t back = where("LINE 4 \t40 170 "), with = where("LINE 4 \t40 180 "), front = where("LINE 4 \t40 160 ");
  const size_t staffLines = where("RECT 5 \tPAINT"), bars = where("LINE 4 \t300 ");
  EXPECT_LT(back, staffLines);
  EXPECT_LT(staffLines, with);
  EXPECT_LT(with, bars);
  EXPECT_LT(bars, front);
}

}  // namespace
