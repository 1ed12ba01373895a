/*
 * Checks how the record's resolution turns the page and paper sizes from points into dots, each
 * edge being points x dpi / 72 cut towards zero. The fixed-resolution setters store their dpi and
 * refill both rectangles; FillPrintRecordRects does the second step alone, from what the record
 * holds.
 */
#include "ui/printing/print_record.h"

#include <gtest/gtest.h>

#include <array>

#include "foundation/memory/memory.h"

namespace {

struct RecordHandle {
  Handle h = NewHandleClearTagged(static_cast<int32_t>(sizeof(PrintRecord)) + 16, MakeTag("prec"));
  ~RecordHandle() { DisposeHandle(h); }
  PrintRecord& r() { return *reinterpret_cast<PrintRecord*>(*h); }
};

struct ResolutionCase {
  int16_t (*set)(Handle);
  int16_t dpi;
  Rect page;
  Rect paper;
};

// A4 (842 x 595 points) with a 36-point margin: page 770 x 523 points from
// the imageable origin, paper from -36.
TEST(PrintRecord, ResolutionsRecomputeThePageAndPaper) {
  // At 300 dpi 770 points give 3208.33 and so 3208. The paper's far edge is 842 - 36 = 806 points,
  // hence 3358. Rects are listed as top, left, bottom, right.
  const ResolutionCase cases[] = {
      {SetPrintRecord300Dpi, 300, {0, 0, 3208, 2179}, {-150, -150, 3358, 2329}},
      {SetPrintResolution300, 300, {0, 0, 3208, 2179}, {-150, -150, 3358, 2329}},
      {SetPrintRecord72Dpi, 72, {0, 0, 770, 523}, {-36, -36, 806, 559}},
      {SetPrintResolution72, 72, {0, 0, 770, 523}, {-36, -36, 806, 559}},
  };
  for (const auto& c : cases) {
    RecordHandle rec;
    // Markers: the first two must survive, while the 11 must be overwritten.
    rec.r().playerWords[0] = 0x1234;
    rec.r().firstPage = 3;
    rec.r().verticalResolution = 11;
    EXPECT_EQ(c.set(rec.h), 0);
    EXPECT_EQ(rec.r().verticalResolution, c.dpi);
    EXPECT_EQ(rec.r().horizontalResolution, c.dpi);
    const Rect& p = rec.r().pageRect;
    const Rect& q = rec.r().paperRect;
    EXPECT_EQ((std::array<int, 4>{p.top, p.left, p.bottom, p.right}),
              (std::array<int, 4>{c.page.top, c.page.left, c.page.bottom, c.page.right}))
        << c.dpi;
    EXPECT_EQ((std::array<int, 4>{q.top, q.left, q.bottom, q.right}),
              (std::array<int, 4>{c.paper.top, c.paper.left, c.paper.bottom, c.paper.right}))
        << c.dpi;
    // The player's fields are not touched.
    EXPECT_EQ(rec.r().playerWords[0], 0x1234);
    EXPECT_EQ(rec.r().firstPage, 3);
  }
}

// Each axis has its own resolution; truncation goes towards zero, and a
// resolution too large for 16-bit dots is held at the limit.
TEST(PrintRecord, FillUsesEachAxisResolutionAndStaysInRange) {
  RecordHandle rec;
  rec.r().verticalResolution = 301;
  rec.r().horizontalResolution = 144;
  ASSERT_TRUE(FillPrintRecordRects(rec.h));
  EXPECT_EQ(rec.r().pageRect.bottom, 3219);   // 770 x 301 / 72 = 3219.03
  EXPECT_EQ(rec.r().pageRect.right, 1046);    // 523 x 2
  EXPECT_EQ(rec.r().paperRect.top, -150);     // -150.5 towards zero
  EXPECT_EQ(rec.r().paperRect.left, -72);
  // 770 x 32000 / 72 is about 342222 and is held at 32767; -16000 fits and is kept exact.
  rec.r().verticalResolution = 32000;
  ASSERT_TRUE(FillPrintRecordRects(rec.h));
  EXPECT_EQ(rec.r().pageRect.bottom, 32767);
  EXPECT_EQ(rec.r().paperRect.top, -16000);
}

TEST(PrintRecord, NullOrShortHandlesAreLeftAlone) {
  // The setters answer 0 here as they do on success, so only FillPrintRecordRects tells a refusal
  // apart.
  EXPECT_EQ(SetPrintRecord300Dpi(nullptr), 0);
  EXPECT_FALSE(FillPrintRecordRects(nullptr));
  // Six bytes cannot hold a record, and the loop shows that none of them was changed.
  Handle shortHandle = NewHandleClearTagged(6, MakeTag("prec"));
  EXPECT_EQ(SetPrintResolution300(shortHandle), 0);
  EXPECT_FALSE(FillPrintRecordRects(shortHandle));
  for (int i = 0; i < 6; ++i) EXPECT_EQ((*shortHandle)[i], 0);
  DisposeHandle(shortHandle);
}

}  // namespace
