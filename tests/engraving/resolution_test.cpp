/*
 * Checks the integer and float arithmetic that carries layout values to device units, and the
 * page, pen, text and port code built on it. One part of the code under test works from a global
 * resolution, which SetResolution stores and the conversions and pen calls then read. Another part
 * takes its resolution from a score, so those tests write resolutionH or scaleFactor straight into
 * the record before the call. Expected values sit in small tables chosen for rounding, clamping
 * and degenerate input. Drawing tests look at the port's float pen and text fields, not at pixels.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engraving/layout/page_layout.h"
#include "engraving/resolution.h"
#include "engraving_test_support.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/geometry.h"
#include "graphics/pixels/offscreen.h"
#include "support/score_builder.h"

namespace {

class Resolution : public EngravingTest {};

// The conversions' edge cases in one table: resolution, score resolution,
// the call and its expected result.
TEST_F(Resolution, ScalingEdgeCases) {
  // kTo multiplies by resolution / 72 and kFrom divides by it; the score pair uses scoreResolution
  // / resolution in the same way.
  enum Call { kTo, kFrom, kToScore, kFromScore };
  struct Case {
    int16_t resolution, scoreResolution;
    Call call;
    int32_t value, expected;
  };
  // Traced rows: 5 at 7 dpi is 35 / 72 = 0.49, which would round to 0 but is raised to 1. From
  // score resolution 144 to 72, 3 becomes 1.5 and rounds to 2, and -3 rounds to -2. Two thousand
  // million at 32767 dpi exceeds 32 bits and stops at 2147483647 instead of wrapping.
  const Case cases[] = {
      {144, 72, kTo, 1, 2},          {144, 72, kFrom, 1, 1},      // 0.5 rounds away from zero
      {144, 72, kFrom, -1, -1},      {30, 72, kTo, 1, 1},         // never 0
      {30, 72, kTo, -1, 1},          {30, 30, kToScore, -1, -1},  // the score pair keeps the sign
      {30, 30, kToScore, 1, 1},      {30, 30, kFromScore, 0, 0},
      {1, 72, kTo, 0, 0},            {72, 72, kTo, 0, 0},         {144, 72, kTo, 0, 0},
      {32767, 72, kTo, 0, 0},        {300, 72, kTo, 72, 300},     {300, 72, kFrom, 300, 72},
      {72, 144, kToScore, 10, 20},   {72, 144, kFromScore, 3, 2}, {72, 144, kFromScore, -3, -2},
      {7, 72, kTo, 5, 1},
      {32767, 72, kTo, 2000000000, 2147483647},
  };
  ScoreBuilder builder;
  for (const Case& c : cases) {
    // Both resolutions are rewritten for each row because the global one and the score outlive a
    // pass of the loop.
    SetResolution(c.resolution);
    (*builder.score())->resolutionH = c.scoreResolution;
    int32_t got = 0;
    switch (c.call) {
      case kTo: got = ScaleToResolution(c.value); break;
      case kFrom: got = ScaleFromResolution(c.value); break;
      case kToScore: got = ScaleToScoreResolution(builder.score(), c.value); break;
      case kFromScore: got = ScaleFromScoreResolution(builder.score(), c.value); break;
    }
    EXPECT_EQ(got, c.expected) << "resolution " << c.resolution << ", score " << c.scoreResolution << ", call "
                               << c.call << ", value " << c.value;
  }
}

TEST_F(Resolution, SettersNeverStoreZero) {
  // Zero and negative requests both end up as 1, which keeps the divisor of the reverse conversion
  // usable.
  SetResolution(0);
  EXPECT_EQ(GetResolution(), 1);
  SetResolution(-5);
  EXPECT_EQ(GetResolution(), 1);
  // Without a score the result is 72, at which layout units and device units coincide.
  EXPECT_EQ(SetResolutionFromScore(nullptr), 72);
  ScoreBuilder builder;
  struct Case {
    int16_t resolution;
    float scale;
    int16_t expected;
  };
  // The product is truncated, then raised to at least 1: 100 x 1.999 = 199.9 gives 199, and 12 x
  // 0.04 = 0.48 gives 1.
  for (const Case& c : {Case{72, 0.5f, 36}, Case{12, 0.04f, 1}, Case{100, 1.999f, 199}, Case{72, 0.0f, 1}}) {
    (*builder.score())->resolutionH = c.resolution;
    (*builder.score())->scaleFactor = c.scale;
    EXPECT_EQ(SetResolutionFromScore(builder.score()), c.expected) << c.resolution << " x " << c.scale;
    EXPECT_EQ(GetResolution(), c.expected);
  }
}

// The handler receives just a staff and has no place for a context, so its count lives here and
// must be reset before each measured call.
int gMetricsCalls = 0;
void CountMetrics(StaffHandle) { ++gMetricsCalls; }

TEST_F(Resolution, ZoomIsClampedAndRecomputesOnlyOnChange) {
  ScoreBuilder builder;
  // A single staff makes one recomputation equal one handler call.
  StaffHandle staff = builder.AddStaff();
  (*staff)->kindHandlers.UpdateMetrics = CountMetrics;
  ScoreHandle score = builder.score();
  struct Step {
    float zoom;
    int16_t stored;
    int calls;  // recomputations by this call
  };
  // The steps run in order, each starting from the zoom the previous one left. Requests are held
  // to 12 through 800 and stored as whole numbers. A repeated 100.7 recomputes again, since the
  // stored 100 is not equal to it; a repeated 90 matches and does nothing.
  const Step steps[] = {{5, 12, 1}, {1000, 800, 1}, {100.7f, 100, 1}, {100.7f, 100, 1}, {90, 90, 1}, {90, 90, 0}};
  for (const Step& s : steps) {
    gMetricsCalls = 0;
    (*score)->dirtyBits = 0;
    SetScoreZoom(score, s.zoom);
    EXPECT_EQ((*score)->resolutionH, s.stored) << s.zoom;
    EXPECT_EQ((*score)->normalViewZoom, s.stored) << s.zoom;
    EXPECT_EQ(gMetricsCalls, s.calls) << s.zoom;
    // Bit 0 of dirtyBits must follow the recomputation, so an unchanged zoom leaves it clear.
    EXPECT_EQ((*score)->dirtyBits & 1, s.calls ? 1 : 0) << s.zoom;
  }
  // The page view remembers nothing; view mode 1 keeps its own float zoom.
  (*score)->scoreViewMode = 2;
  SetScoreZoom(score, 50);
  // The 90 is left over from the last step above; in this mode just resolutionH takes the new
  // zoom.
  EXPECT_EQ((*score)->normalViewZoom, 90);
  EXPECT_EQ((*score)->resolutionH, 50);
  (*score)->scoreViewMode = 1;
  SetScoreZoom(score, 33.5f);
  EXPECT_FLOAT_EQ((*score)->viewMode1Zoom, 33.5f);
  // The fraction survives in viewMode1Zoom, while the integer resolution is cut from 33.5 to 33.
  EXPECT_EQ((*score)->resolutionH, 33);
}

TEST_F(Resolution, ScaleFactorWithinATenThousandthChangesNothing) {
  ScoreBuilder builder;
  ScoreHandle score = builder.score();
  // The difference from the initial 1.0 is 0.00005, below the 0.0001 threshold. The exact
  // comparison that follows would catch a store that a tolerant one lets pass.
  SetScoreScaleFactor(score, 1.00005f);
  EXPECT_EQ((*score)->scaleFactor, 1.0f);  // not even stored
  SetScoreScaleFactor(score, 1.5f);
  EXPECT_FLOAT_EQ((*score)->scaleFactor, 1.5f);
}

// The sheet around the imageable area; a stored one that is empty, inverted
// or does not hold the page gives the page itself.
TEST_F(Resolution, ThePaperRectangleHoldsThePage) {
  // Rect members run top, left, bottom, right, so this page is 800 high and 560 wide.
  const Rect page{0, 0, 800, 560};
  struct Case {
    const char* what;
    Rect paper, expected;
  };
  const Case kCases[] = {
      {"the sheet", Rect{-30, -20, 830, 580}, Rect{-30, -20, 830, 580}},
      {"none", Rect{}, page},
      {"inverted", Rect{830, 580, -30, -20}, page},
      {"beside the page", Rect{1000, 1000, 1900, 1600}, page},
      {"smaller than the page", Rect{10, 10, 700, 500}, page},
  };
  for (const Case& c : kCases) {
    const PrintInfo info{0, 72, 72, page, c.paper};
    const Rect r = PaperRectOf(info);
    EXPECT_EQ(c.expected.top, r.top) << c.what;
    EXPECT_EQ(c.expected.left, r.left) << c.what;
    EXPECT_EQ(c.expected.bottom, r.bottom) << c.what;
    EXPECT_EQ(c.expected.right, r.right) << c.what;
  }
  // A4 without a print record: a 12.7 mm border around the imageable area.
  PrintInfo a4{};
  // At 300 dpi 12.7 mm is half an inch, or 150 units. The page's origin is the imageable corner,
  // which puts the sheet's left edge at -150. A4 is 210 x 297 mm, giving 2480 x 3508 units, and
  // the two side borders take 300 from the width.
  MakeA4PrintInfo(300, &a4);
  EXPECT_EQ(-150, a4.paperRect.left);
  EXPECT_EQ(2480, a4.paperRect.right - a4.paperRect.left);
  EXPECT_EQ(3508, a4.paperRect.bottom - a4.paperRect.top);
  EXPECT_EQ(2480 - 300, a4.pageRect.right - a4.pageRect.left);
}

TEST_F(Resolution, RectangleScalingAndPrintableArea) {
  Rect r{10, -5, 21, 33};
  // Halves go upwards here, unlike in the resolution conversions: 31.5 gives 32, but -7.5 gives -7
  // and not -8.
  ScaleRectByFactor(&r, 1.5f);
  EXPECT_EQ(r.top, 15);
  EXPECT_EQ(r.left, -7);  // floor(-7.5 + 0.5)
  EXPECT_EQ(r.bottom, 32);
  EXPECT_EQ(r.right, 50);
  Rect z{10, -5, 21, 33}, tenth{10, -5, 21, 33};
  DivideRectByZoom(&z, 0.0f);  // taken as 0.1
  DivideRectByZoom(&tenth, 0.1f);
  EXPECT_TRUE(EqualRect(&z, &tenth));
  Rect half{10, -5, 21, 33};
  // -5 / 2 = -2.5 becomes -2, where rounding down would give -3.
  DivideRectByZoom(&half, 2.0f);  // truncated toward zero
  EXPECT_EQ(half.top, 5);
  EXPECT_EQ(half.left, -2);
  EXPECT_EQ(half.bottom, 10);
  EXPECT_EQ(half.right, 16);

  struct Case {
    PageMargins margins;
    int32_t page;
    Rect expected;
  };
  // Margins are in hundredths of a centimetre and run left, top, right, bottom, so at this
  // resolution they equal device units.
  const PrintInfo info{1, 254, 254, Rect{0, 0, 3000, 2000}, Rect{}};  // 100 device units a centimetre
  const Case cases[] = {
      {{100, 200, 300, 400, 1.0f, 1}, 0, Rect{200, 100, 2600, 1700}},  // even page: never swapped
      {{100, 200, 300, 400, 1.0f, 1}, 1, Rect{200, 300, 2600, 1900}},  // odd page, mirrored
      {{100, 200, 300, 400, 1.0f, 0}, 1, Rect{200, 100, 2600, 1700}},
      {{100, 200, 300, 400, 2.0f, 0}, 0, Rect{100, 50, 2800, 1850}},   // margins divided by the scale
      {{3000, 4000, 3000, 4000, 1.0f, 0}, 0, Rect{4000, 3000, 4001, 3001}},  // never inverted
  };
  // On odd page 1 with mirroring, the left edge takes the right margin, 300, and the right edge is
  // 2000 - 100 = 1900. At scale 2 the right margin is 150, giving 1850. Margins larger than the
  // page leave a rectangle one unit wide and high at the left and top margins.
  for (const Case& c : cases) {
    PrintInfo out{};
    GetPrintablePageRect(&c.margins, c.page, &info, &out);
    EXPECT_EQ(out.pageRect.top, c.expected.top);
    EXPECT_EQ(out.pageRect.left, c.expected.left);
    EXPECT_EQ(out.pageRect.bottom, c.expected.bottom);
    EXPECT_EQ(out.pageRect.right, c.expected.right);
    EXPECT_EQ(out.horizontalResolution, 254);
  }
}

TEST_F(Resolution, PensAndTextSizesAtTheResolution) {
  // The pen and text calls below name no port; they act on the current one, which has to be this
  // port for the checks to hold.
  GraphicsPort* port = NewWhitePort(20, 20);
  ASSERT_NE(port, nullptr);
  SetResolution(144);
  ForeColorIndex(5);
  RGBColor before{};
  GetForeColor(&before);
  // The zero sizes count as 1 here: 1 x 144 / 288 = 0.5. The -1 must leave the foreground colour
  // as it was.
  SetScaledPen(0, 0, 288, -1);  // 1 x 1 quarter points in the current colour
  EXPECT_FLOAT_EQ(port->PnSizeF[0], 0.5f);
  EXPECT_FLOAT_EQ(port->PnSizeF[1], 0.5f);
  RGBColor after{};
  GetForeColor(&after);
  EXPECT_EQ(after.red, before.red);
  EXPECT_EQ(after.blue, before.blue);
  // The divisor comes first in this call and last in SetScaledPenSizeInt. Here a zero size stays
  // 0, and 3 x 144 / 72 = 6.
  SetScaledPenSize(72, 0, 3);
  EXPECT_FLOAT_EQ(port->PnSizeF[0], 0);
  EXPECT_FLOAT_EQ(port->PnSizeF[1], 6);
  // A negative size is drawn as 0, and 2 x 144 / 72 = 4.
  SetScaledPenSizeInt(-4, 2, 72);
  EXPECT_FLOAT_EQ(port->PnSizeF[0], 0);
  EXPECT_FLOAT_EQ(port->PnSizeF[1], 4);
  SetScaledTextSize(nullptr, 0);  // 12 points at 144 dpi
  EXPECT_FLOAT_EQ(port->TxSize, 24);
  ScoreBuilder builder;
  (*builder.score())->resolutionH = 36;
  // The score's own resolution wins over the global 144: 10 x 36 / 72 = 5.
  SetScaledTextSize(builder.score(), 10);
  EXPECT_FLOAT_EQ(port->TxSize, 5);
  DisposeGWorld(port);
}

}  // namespace

namespace {

TEST_F(Resolution, ADocumentDrawsIntoItsOwnPortElseTheSharedOne) {
  GraphicsPort* window = NewWhitePort(8, 8);
  GraphicsPort* offscreen = NewWhitePort(8, 8);
  ScoreBuilder builder;
  DocumentRecord* document = builder.document();
  EXPECT_EQ(GetDocumentDrawingPort(nullptr), nullptr);
  EXPECT_EQ(GetDocumentDrawingPort(document), nullptr);
  // The window port serves as the fallback until drawingPort is set, which then takes precedence.
  document->windowPort = window;
  EXPECT_EQ(GetDocumentDrawingPort(document), window);
  document->drawingPort = offscreen;
  EXPECT_EQ(GetDocumentDrawingPort(document), offscreen);
  // Starting from the other port makes the switch by SetPortToDocument visible.
  SetGWorld(window);
  SetPortToDocument(document);
  EXPECT_EQ(GetQDThePort(), offscreen);
  SetPortToDocument(nullptr);
  GraphicsPort* shared = GetQDThePort();
  EXPECT_NE(shared, offscreen);
  EXPECT_NE(shared, window);
  // The document lives as long as the builder, beyond the two ports, so its pointers are cleared
  // before the ports are disposed of.
  document->drawingPort = document->windowPort = nullptr;
  DisposeGWorld(window);
  DisposeGWorld(offscreen);
}

}  // namespace
