// ABC tunes drawn as the page tool draws them: what the import gives the
// page (slurs, ...) reaches the ink.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/view_modes.h"
#include "engraving/music_font/music_font.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "import/abc/abc_import.h"
#include "notation/marks/link_drawing.h"
#include "graphics/regions/region.h"
#include "notation/notation_init.h"
#include "score/score_host.h"
#include "score/score_record.h"

namespace {

// Draws short ABC tunes through the real import, layout and page drawing code, then checks what
// was drawn. DrawnAbcTune does all the work in its constructor, so a hook must be installed before
// one is built. The hooks are plain functions that append to function-level static lists, which
// the tests clear before each tune and read afterwards. One test hooks finished slurs, the other
// replaces the glyph drawing entry of the notation procs.
class AbcPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static initialiser runs the setup once per process, even if the suite is set up again,
    // as with repeated runs.
    static bool once = [] {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      RegisterMusicFontFrom(CAVELO_APP_DIR "/Fonts");
      StartNotationLayers();
      return true;
    }();
    (void)once;
    ASSERT_TRUE(WasMusicFontFound());
  }
};

std::vector<DrawnSlur>& AbcSlurs() {
  static std::vector<DrawnSlur> slurs;
  return slurs;
}
void ObserveAbcSlur(const DrawnSlur& slur) { AbcSlurs().push_back(slur); }

// Every page of the tune drawn at 300 dpi on A4.
class DrawnAbcTune {
 public:
  // Failure is reported through ok(), since a constructor returns nothing; callers must check it
  // before trusting the recorded lists.
  explicit DrawnAbcTune(const std::string& text) {
    InitDocumentRecord(&document_);
    AbcImportResult result;
    ok_ = ImportAbcBytes(&document_, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, &result);
    if (!ok_) return;
    ScoreHandle score = document_.currentScore;
    PrintInfo info{};
    MakeA4PrintInfo(300, &info);
    LayOutPages(&document_, &document_.pageSettings[0], &info);
    (*score)->scoreViewMode = 2;
    (*score)->pageViewResolution = 300;
    // View mode and resolution are set before this call so that the relayout works from them.
    RelayoutPageView(&document_, false);
    const int32_t count = GetScorePageCount(score);
    // Pages count from 0 here but from 1 in DrawPage: p = 0 draws the range 1 to 1.
    for (int32_t p = 0; p < count; ++p) {
      ScrollPageViewToPage(&document_, p);
      const PageRecord* page = GetScorePage(score, p);
      GraphicsPort* port = NewOffscreenOfDepth(static_cast<int16_t>(page->paperWindow.right - page->paperWindow.left),
                                               static_cast<int16_t>(page->paperWindow.bottom - page->paperWindow.top), 32);
      if (!port) {
        ok_ = false;
        return;
      }
      SetGWorld(port);
      DrawPage(&document_, p + 1, p + 1, count);
      DisposeGWorld(port);
    }
  }
  // Also runs after a failed import, because the constructor returns normally and has already
  // initialised the record.
  ~DrawnAbcTune() { DisposeDocumentContents(&document_); }
  bool ok() const { return ok_; }

 private:
  DocumentRecord document_{};
  bool ok_ = false;
};

// With L:1/8 and M:4/4 a full bar holds eight units: (AB) (cd) e2 f2 is 2 + 2 + 2 + 2.
std::string PageTune(const std::string& body) { return "X:1\nT:Test\nL:1/8\nM:4/4\nK:C\n" + body + "\n"; }

TEST_F(AbcPage, SlursAreDrawnBentBetweenTheirNotes) {
  struct Case {
    const char* body;
    size_t slurs;
  } cases[] = {
      {"(AB) (cd) e2 f2|(A2B2) c4|]", 3},
      {"(A B c d) (e f g a)|]", 2},
      {"(A (B c) d) e4|]", 2},
      {"(AB c2 d4|]", 0},  // never closed
      {"A B c d e4|]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    AbcSlurs().clear();
    SetDrawnSlurObserver(ObserveAbcSlur);
    DrawnAbcTune tune(PageTune(c.body));
    // Unhooked before the assertions, since a failing ASSERT leaves the test at once and would
    // keep the observer installed.
    SetDrawnSlurObserver(nullptr);
    ASSERT_TRUE(tune.ok());
    ASSERT_EQ(c.slurs, AbcSlurs().size());
    for (const DrawnSlur& s : AbcSlurs()) {
      EXPECT_LT(s.startTick, s.endTick);
      EXPECT_LT(s.x1, s.x2);
      // Bent off the line of its ends, not a flat stroke.
      EXPECT_GT(std::abs(s.ym - (s.y1 + s.y2) / 2), 1.0f);
    }
  }
}

// The note glyphs of metronome marks as drawn, with the clip's left edge
// when each was drawn.
struct DrawnGlyph {
  float x;
  int16_t clipLeft;
};
std::vector<DrawnGlyph>& AbcTempoGlyphs() {
  static std::vector<DrawnGlyph> glyphs;
  return glyphs;
}
float (*gRealObjectGlyph)(int16_t, float, float, int16_t, bool) = nullptr;
float RecordObjectGlyph(int16_t glyph, float x, float y, int16_t colour, bool draw) {
  // Calls with draw false put no ink on the page, so they are forwarded but not recorded.
  if (draw) {
    RegionHandle clip = NewRgn();
    GetClip(clip);
    Rect bounds{};
    CopyRegionBounds(clip, &bounds);
    DisposeRgn(clip);
    AbcTempoGlyphs().push_back({x, bounds.left});
  }
  return gRealObjectGlyph(glyph, x, y, colour, draw);
}

TEST_F(AbcPage, TheTempoMarksNoteStandsInsideItsStaff) {
  // Whatever the staff's header holds, the mark is not cut at its start.
  const char* headers[] = {"M:4/4\nK:C", "M:C\nK:C", "M:4/4\nK:G", "M:6/8\nK:C", "M:3/4\nK:Bb"};
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    ScoreNotationProcs procs = ScoreNotation();
    ASSERT_NE(nullptr, procs.DrawObjectGlyph);
    // Saved before the replacement goes in, because RecordObjectGlyph forwards every call through
    // this pointer.
    gRealObjectGlyph = procs.DrawObjectGlyph;
    procs.DrawObjectGlyph = RecordObjectGlyph;
    AbcTempoGlyphs().clear();
    {
      // The inner block limits the override to this tune. If it were still active on the next
      // pass, the saved pointer would be RecordObjectGlyph itself, which would then call itself
      // without end.
      ScopedScoreNotation recording(procs);
      DrawnAbcTune tune(std::string("X:1\nT:Test\nL:1/8\nQ:1/4=120\n") + header + "\nABcd efga|]\n");
      ASSERT_TRUE(tune.ok());
    }
    // Q:1/4=120 has one note, so one glyph is expected; the ASSERT also guards the [0] below.
    ASSERT_EQ(1u, AbcTempoGlyphs().size());
    EXPECT_GE(AbcTempoGlyphs()[0].x, AbcTempoGlyphs()[0].clipLeft);
  }
}

}  // namespace
