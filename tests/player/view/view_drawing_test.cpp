// The view drawn into an offscreen port: a loaded score's bands, paper and
// margins sampled at chosen points, the whole view against a reviewed
// reference, and a page picture recorded once and replayed at two zooms.
#include "player/view/view_drawing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engraving/page_items/image_cache.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/pixels/offscreen.h"
#include "playback/instruments.h"
#include "player/instance/player_instance.h"
#include "player/view/about_box.h"
#include "player/view/colour_schemes.h"
#include "player/view/control_bar.h"
#include "player/view/document_commands.h"
#include "player/view/keyboard_panel.h"
#include "player/view/loaded_view_fixture.h"
#include "player/view/page_pictures.h"
#include "player/view/view_commands.h"
#include "player/view/view_layout.h"
#include "player/window/application_commands.h"
#include "score/instruments/instrument_table.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "support/test_support.h"
#include "text/lyrics/lyrics_import.h"

namespace {

std::string NativeScore(int32_t measures) {
  ScoreBuilder b;
  b.Measures(measures);
  StaffHandle staff = b.AddStaff();
  for (int32_t m = 0; m < measures; ++m) b.Note(staff, m * 4 * 40320, 60 + (m % 12), 40320);
  b.Refresh();
  const std::vector<uint8_t> bytes = WriteNativeFile(b.document(), false);
  return std::string(bytes.begin(), bytes.end());
}

class ViewDrawing : public LoadedViewTest {
 protected:
  std::string Score() const override { return NativeScore(12); }
};

TEST_F(ViewDrawing, BandsPaperAndMarginsTakeTheSchemeColours) {
  PlugInDoDraw(&in(), true);
  // The status line's bevel holds its own colour in its middle row.
  EXPECT_TRUE(Near(0xE0E0E0, At(200, 10))) << std::hex << At(200, 10);
  Rect bar;
  ASSERT_TRUE(ControlBarRect(&in(), &bar));
  EXPECT_TRUE(Near(0xD0D0D0, At(200, (bar.top + bar.bottom) / 2), 10)) << std::hex << At(200, (bar.top + bar.bottom) / 2);
  const Rect paper = in().drawnPagesRect;
  Rect area;
  PageAreaRect(&in(), &area);
  ASSERT_FALSE(EmptyRect(&paper));
  EXPECT_GT(paper.left, area.left + 20) << "the page is centred across";
  EXPECT_TRUE(Near(0xFFFFEE, At(paper.left + 3, paper.top + 3))) << std::hex << At(paper.left + 3, paper.top + 3);
  // The frame colour beside the page.
  EXPECT_TRUE(Near(0x808080, At(area.left + 10, (area.top + area.bottom) / 2)));
  EXPECT_TRUE(Near(0x808080, At(area.right - 4, (area.top + area.bottom) / 2)));
  // Music on the paper.
  int ink = 0;
  for (int y = paper.top + 3; y < paper.bottom - 3; ++y)
    for (int x = paper.left + 3; x < paper.right - 3; ++x) ink += Dark(At(x, y)) ? 1 : 0;
  EXPECT_GT(ink, 300);

  // Another scheme repaints paper and margins without recording the page again.
  const PictureHandle recorded = in().leftPagePicture;
  ASSERT_TRUE(SelectColourScheme(&in(), 2));
  PlugInDoDraw(&in(), true);
  EXPECT_EQ(recorded, in().leftPagePicture);
  EXPECT_TRUE(Near(0xFFFFDD, At(paper.left + 3, paper.top + 3))) << std::hex << At(paper.left + 3, paper.top + 3);
  EXPECT_TRUE(Near(0x80FF80, At(area.left + 10, (area.top + area.bottom) / 2)));
  EXPECT_TRUE(Near(0x00FF80, At(200, 10))) << std::hex << At(200, 10);
}

// Reviewed: the grey bevelled status line and control bar (no icons in the
// resources yet), the position strip's band, and page 1 of a twelve-measure
// tune, centred on cream paper between grey margins.
TEST_F(ViewDrawing, TheWholeViewMatchesItsReviewedPicture) {
  PlugInDoDraw(&in(), true);
  ExpectPortMatchesPicture(std::string(CAVELO_TEST_FIXTURES) + "/view/whole-view-640x480.png");
}

TEST_F(ViewDrawing, APagePictureIsRecordedOnceAndReplayedAtAnyZoom) {
  in().keepDocument = 0;
  DrawPageArea(&in());
  const PictureHandle recorded = in().leftPagePicture;
  ASSERT_NE(nullptr, recorded);
  EXPECT_EQ(nullptr, in().document) << "the view lives on its pictures";
  const Rect frame = in().pageFrame;
  // A4 at 72 dpi.
  EXPECT_NEAR(595, frame.right - frame.left, 3);
  EXPECT_NEAR(842, frame.bottom - frame.top, 3);

  auto draw = [&](float zoom, std::vector<uint32_t>* image, Rect* page) {
    in().zoom = zoom;
    DrawPageArea(&in());
    EXPECT_EQ(recorded, in().leftPagePicture);
    EXPECT_EQ(nullptr, in().document) << "no new recording, so no new load";
    *page = in().currentPageRect;
    image->clear();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) image->push_back(At(x, y));
  };
  std::vector<uint32_t> one, two;
  Rect pageOne, pageTwo;
  draw(1.0f, &one, &pageOne);
  draw(2.0f, &two, &pageTwo);
  EXPECT_NEAR(2 * (pageOne.right - pageOne.left), pageTwo.right - pageTwo.left, 2);
  EXPECT_NEAR(in().pageScaleX, 2 * (pageOne.right - pageOne.left) / 595.0, 0.02);
  EXPECT_EQ(0, in().pageFits);

  // Ink at zoom 2 lies where the zoom-1 ink is, twice as far from the page's
  // corner (the scroll bars along the edges are not the page's).
  Rect area;
  PageAreaInnerRect(&in(), &area);
  int inkTwo = 0, matched = 0;
  for (int y = area.top + 1; y < area.bottom - 1; ++y)
    for (int x = area.left + 1; x < area.right - 1; ++x) {
      if (!Dark(two[y * kWidth + x])) continue;
      ++inkTwo;
      const int x1 = pageOne.left + (x - pageTwo.left) / 2, y1 = pageOne.top + (y - pageTwo.top) / 2;
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) {
          const int xx = x1 + dx, yy = y1 + dy;
          if (xx >= 0 && yy >= 0 && xx < kWidth && yy < kHeight) found = Dark(one[yy * kWidth + xx]);
        }
      matched += found ? 1 : 0;
    }
  ASSERT_GT(inkTwo, 500);
  EXPECT_GT(matched, inkTwo * 9 / 10);
}

TEST_F(ViewDrawing, ThePageFitsTheNarrowerSideOfTheArea) {
  struct Case {
    int16_t right, bottom;
    bool acrossLimits;
  };
  for (const Case& c : {Case{200, 480, true}, Case{640, 300, false}}) {
    SCOPED_TRACE(c.right);
    const Rect bounds{0, 0, c.bottom, c.right};
    SetPlayerViewBounds(&bounds);
    DrawPageArea(&in());
    Rect area;
    PageAreaRect(&in(), &area);
    InsetRect(&area, 1, 1);
    const Rect page = in().currentPageRect;
    EXPECT_EQ(1, in().pageFits);
    if (c.acrossLimits) EXPECT_NEAR(area.right - area.left - 14, page.right - page.left, 1);
    else EXPECT_NEAR(area.bottom - area.top - 14, page.bottom - page.top, 1);
    EXPECT_NEAR(842.0 / 595.0, double(page.bottom - page.top) / (page.right - page.left), 0.02);
  }
}

TEST_F(ViewDrawing, ChangingPageRecordsAfterThePicturesAreDropped) {
  DrawPageArea(&in());
  ASSERT_NE(nullptr, in().leftPagePicture);
  DisposePagePictures(&in());
  EXPECT_EQ(nullptr, in().leftPagePicture);
  DrawPageArea(&in());
  EXPECT_NE(nullptr, in().leftPagePicture);
}

TEST_F(ViewDrawing, PlayTimesFallOnThePagesOfTheirSystems) {
  DocumentRecord* document = in().document;
  ASSERT_EQ(1, in().pageCount);
  for (int32_t m : {0, 5, 11}) EXPECT_EQ(1, FindPageAtPlayTime(document, m * 4 * 40320 + 10)) << "measure " << m;
  EXPECT_EQ(0, FindPageAtPlayTime(document, 40 * 4 * 40320)) << "after the last system";
  EXPECT_EQ(0, FindPageAtPlayTime(nullptr, 0));
}

TEST_F(ViewDrawing, ASpreadOnTheLastPageHasNoFacingPage) {
  in().twoPages = 1;
  ASSERT_EQ(in().currentPage, in().pageCount);
  EXPECT_EQ(0, ChooseFacingPage(&in()));
  PlugInDoDraw(&in(), true);
  EXPECT_EQ(1, in().facingPageMissing);
  EXPECT_NE(nullptr, in().leftPagePicture) << "page 1 is odd: on the left";
  EXPECT_EQ(nullptr, in().rightPagePicture);
  // Not playing: the facing page is the next one, when there is one.
  in().pageCount = 3;
  EXPECT_EQ(2, ChooseFacingPage(&in()));
  in().currentPage = 3;
  EXPECT_EQ(0, ChooseFacingPage(&in()));
}

// The karaoke pane shows the sung words in ink on white over the page area.
TEST_F(ViewDrawing, TheKaraokePaneShowsTheWordsOfTheChosenPart) {
  ScoreHandle score = in().document->currentScore;
  StaffHandle staff = (*score)->staves[0];
  const char* words = "Sing a song/of the sea/";
  ASSERT_EQ(1, DistributeLyricsOverMeasures(staff, 1, words, static_cast<int32_t>(std::strlen(words)), nullptr, false));
  const Rect area{100, 40, 300, 600};
  auto ink = [&] {
    int32_t n = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) n += Dark(At(x, y));
    return n;
  };
  ForeColorRGB(0x1234, 0x5600, 0x7800);
  PaintRect(&area);
  DrawKaraokeText(&in(), area);
  EXPECT_GT(ink(), 50) << "the words are drawn";
  EXPECT_EQ(0xFFFFFFu, At(area.right - 3, area.bottom - 3)) << "on white";
  // A part past the staves that sing leaves the pane empty.
  in().karaokeStaffIndex = 1;
  DrawKaraokeText(&in(), area);
  EXPECT_EQ(0, ink());
}

TEST_F(ViewDrawing, WithoutADocumentNothingIsDrawn) {
  const Rect all{0, 0, kHeight, kWidth};
  ForeColorRGB(0x1234, 0x5600, 0x7800);
  PaintRect(&all);
  ClosePlayerDocument();
  PlugInDoDraw(&in(), true);
  EXPECT_EQ(0x125678u, At(100, 10));
}

}  // namespace

namespace {

// The about box lies over the page area, cream with the document's texts,
// until the next click anywhere in the view takes it away.
TEST_F(ViewDrawing, TheAboutBoxShowsOverThePagesUntilTheNextClick) {
  std::snprintf(in().documentTexts[0], sizeof in().documentTexts[0], "A tune of ours");
  PlugInDoDraw(&in(), true);
  Rect box;
  ASSERT_TRUE(AboutBoxRect(&in(), &box));
  const int x = box.left + 3, y = box.top + 3;
  const uint32_t before = At(x, y), shadowBefore = At(box.right + 2, (box.top + box.bottom) / 2);
  ShowAboutBox(&in());
  EXPECT_EQ(1, in().aboutShown);
  EXPECT_TRUE(Near(0xFFFFC0, At(x, y), 2)) << std::hex << At(x, y);
  EXPECT_LT(At(box.right + 2, (box.top + box.bottom) / 2) & 0xFF, shadowBefore & 0xFF) << "a shadow on the right";
  int ink = 0;
  for (int yy = box.top + 8; yy < box.top + 30; ++yy)
    for (int xx = box.left + 8; xx < box.right - 8; ++xx) ink += Dark(At(xx, yy)) ? 1 : 0;
  EXPECT_GT(ink, 20) << "the title is written";
  // A redraw keeps it; a click anywhere removes it.
  PlugInDoDraw(&in(), true);
  EXPECT_TRUE(Near(0xFFFFC0, At(x, y), 2));
  EXPECT_TRUE(ClickControlBar(&in(), Point{400, 300}));
  EXPECT_EQ(0, in().aboutShown);
  EXPECT_TRUE(Near(before, At(x, y), 2)) << std::hex << At(x, y);
}

}  // namespace

namespace {

std::string TwoStaffScore() {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle upper = b.AddStaff(), lower = b.AddStaff();
  for (int32_t m = 0; m < 4; ++m) {
    b.Note(upper, m * 4 * 40320, 72, 40320);
    b.Note(lower, m * 4 * 40320, 48, 40320);
  }
  b.Refresh();
  const std::vector<uint8_t> bytes = WriteNativeFile(b.document(), false);
  return std::string(bytes.begin(), bytes.end());
}

class KeyboardPanelDrawing : public LoadedViewTest {
 protected:
  std::string Score() const override { return TwoStaffScore(); }
  // The panel's icons and black-key picture come from the program's resources.
  void SetUp() override {
    LoadedViewTest::SetUp();
    SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
    file_ = OpenResFile("Cavelo Player.rsr");
    SetApplicationFolderForTesting("");
    ASSERT_GT(file_, 0);
    saved_ = SetImageCache(nullptr);
    SetImageCache(LoadCommonImages((std::string(CAVELO_APP_DIR) + "/Icons/Common").c_str(), nullptr, true, true));
  }
  void TearDown() override {
    in().keyboardShown = 0;
    LeftHandKeyColour = RightHandKeyColour = 0;
    FreeImageCache();
    SetImageCache(saved_);
    if (file_ > 0) CloseResFile(file_);
    LoadedViewTest::TearDown();
  }
  int16_t file_ = 0;
  ImageCache saved_ = nullptr;
  uint32_t KeyCentre(int32_t key) {
    Rect keys, r;
    GetKeyboardKeysRect(&in(), &keys);
    EXPECT_TRUE(KeyboardKeyRect(keys, in().keyboardPanel, key, &r));
    return At((r.left + r.right) / 2, r.bottom - (IsBlackKey(key) ? 6 : 30));
  }
};

// Reviewed: the score above a four-octave keyboard from C3; a C-major chord
// lit on the right hand's green (C4 with a blue circle holding finger 1),
// a bass C2 outside the keys, and C3 and its fifth in the left hand's red.
TEST_F(KeyboardPanelDrawing, AChordLightsInBothHandsAndFadesOverThreeFrames) {
  ScoreHandle score = in().document->currentScore;
  // The lower staff gets an instrument of its own, panned left.
  while ((*score)->instrumentCount < 2) ASSERT_GE(AllocateInstrument(score), 0);
  GetScoreInstrument(score, 0)->pan = 100;
  GetScoreInstrument(score, 1)->pan = 10;
  RightHandKeyColour = 0x00A000;
  LeftHandKeyColour = 0xC00000;
  in().keyboardShown = 1;
  InitKeyboardPanel(&in().keyboardPanel);
  PlugInDoDraw(&in(), true);
  const uint32_t idleC4 = KeyCentre(12), idleG4 = KeyCentre(19);
  EXPECT_TRUE(Near(0xFFFFF0, idleC4)) << std::hex << idleC4;

  QueueKeyboardNoteOn(0, 60, 100, 1, 0, 0);
  for (int32_t pitch : {64, 67}) QueueKeyboardNoteOn(0, pitch, 100, -1, 0, 0);
  for (int32_t pitch : {36, 48, 55}) QueueKeyboardNoteOn(1, pitch, 100, -1, 0, 0);
  StepKeyboardPanelAt(&in(), 1000, 100);  // on
  StepKeyboardPanelAt(&in(), 1000, 101);  // held: the bright colours
  EXPECT_TRUE(Near(0x00A000, KeyCentre(16), 10)) << std::hex << KeyCentre(16);
  EXPECT_TRUE(Near(0xC00000, KeyCentre(0), 10)) << std::hex << KeyCentre(0);
  ExpectPortMatchesPicture(std::string(CAVELO_TEST_FIXTURES) + "/view/keyboard-chord-640x480.png");

  // The notes end: half way through the fade, then idle again.
  for (int32_t pitch : {60, 64, 67}) QueueKeyboardNoteOff(0, pitch, false);
  for (int32_t pitch : {36, 48, 55}) QueueKeyboardNoteOff(1, pitch, false);
  StepKeyboardPanelAt(&in(), 2000, 200);
  StepKeyboardPanelAt(&in(), 2000, 205);
  const uint32_t half = KeyCentre(16);
  EXPECT_FALSE(Near(0x00A000, half, 10)) << std::hex << half;
  EXPECT_FALSE(Near(0xFFFFF0, half, 10)) << std::hex << half;
  StepKeyboardPanelAt(&in(), 2000, 220);
  StepKeyboardPanelAt(&in(), 2000, 230);
  EXPECT_TRUE(Near(idleC4, KeyCentre(12))) << std::hex << KeyCentre(12);
  EXPECT_TRUE(Near(idleG4, KeyCentre(19))) << std::hex << KeyCentre(19);
  for (const KeyNoteSlot& s : in().keyboardPanel.slots) EXPECT_EQ(-1, s.keyIndex);
}

// The header's buttons are their icons, an idle black key its picture (a
// lit face on a darker body); without memory for the key regions the keys
// are drawn as rectangles, and the next step builds the regions.
TEST_F(KeyboardPanelDrawing, IconsAndPicturesAndAPanelWithoutRegions) {
  in().keyboardShown = 1;
  InitKeyboardPanel(&in().keyboardPanel);
  PlugInDoDraw(&in(), true);
  Rect button;
  GetOctaveButtonRect(&in(), kOctaveUp, &button);
  // The face of a usable button, its sign in the middle.
  EXPECT_TRUE(Near(0xE8E8E4, At(button.left + 2, button.top + 2), 12)) << std::hex << At(button.left + 2, button.top + 2);
  EXPECT_TRUE(Dark(At(button.left + 5, button.top + 6))) << std::hex << At(button.left + 5, button.top + 6);
  Rect keys, black;
  GetKeyboardKeysRect(&in(), &keys);
  ASSERT_TRUE(KeyboardKeyRect(keys, in().keyboardPanel, 13, &black));
  const uint32_t body = At(black.left + 1, black.top + 4), face = At((black.left + black.right) / 2, black.bottom - 12);
  EXPECT_LT(body & 0xFF, 0x30u) << std::hex << body;
  EXPECT_GT(face & 0xFF, body & 0xFF) << std::hex << face << " over " << body;
  const uint32_t idleWhite = KeyCentre(12), idleBlack = KeyCentre(13);
  ASSERT_NE(nullptr, in().keyboardPanel.regions);

  FreeKeyboardRegions(&in().keyboardPanel);
  FailNextAllocationsForTesting(2);  // the region block and its one retry
  DrawKeyboardPanel(&in());
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(nullptr, in().keyboardPanel.regions);
  EXPECT_TRUE(Near(idleWhite, KeyCentre(12))) << std::hex << KeyCentre(12);
  EXPECT_TRUE(Near(idleBlack, KeyCentre(13), 12)) << std::hex << KeyCentre(13);
  RightHandKeyColour = 0x00A000;
  GetScoreInstrument(in().document->currentScore, 0)->pan = 100;
  QueueKeyboardNoteOn(0, 60, 100, -1, 0, 0);
  StepKeyboardPanelAt(&in(), 1000, 100);
  StepKeyboardPanelAt(&in(), 1000, 101);
  EXPECT_NE(nullptr, in().keyboardPanel.regions) << "built again at the next step";
  EXPECT_TRUE(Near(0x00A000, KeyCentre(12), 10)) << std::hex << KeyCentre(12);
  EXPECT_TRUE(Near(idleBlack, KeyCentre(13), 12)) << "the black key over it is untouched";
}

}  // namespace
