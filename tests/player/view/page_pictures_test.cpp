// The player's page pictures against the pages the page tool draws: the
// same file read on its own, laid out for the page view and drawn straight
// into an offscreen at 72 dpi, as cavelo-pages does. The pictures are
// recorded and played back as the page area shows them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/view_modes.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "import/document_readers.h"
#include "pictures/picture_recorder.h"
#include "pictures/picture_text_comments.h"
#include "player/view/loaded_view_fixture.h"
#include "player/view/page_pictures.h"
#include "score/document_record.h"
#include "score/native/score_stream.h"
#include "score/score_record.h"
#include "support/test_support.h"

namespace {

const std::string kSuite = CAVELO_SOURCE_DIR "/tests/import/fixtures/musicxml-suite/";

// A page drawn into a new offscreen of its paper's size; the caller owns it.
GWorldPtr NewPageWorld(int16_t width, int16_t height) {
  GWorldPtr world = NewGWorld(width, height, 32);
  if (!world) return nullptr;
  SetGWorld(world);
  const Rect all{0, 0, height, width};
  EraseRect(&all);
  return world;
}

// The share of pixels whose grey differs by more than 24 (0 to 1).
double DifferingShare(GWorldPtr a, GWorldPtr b) {
  if (!a || !b || a->BufferWidth != b->BufferWidth || a->BufferHeight != b->BufferHeight) return 1.0;
  int64_t differing = 0;
  for (int y = 0; y < a->BufferHeight; ++y)
    for (int x = 0; x < a->BufferWidth; ++x) {
      const uint32_t p = LoadedViewTest::PixelAt(a, x, y), q = LoadedViewTest::PixelAt(b, x, y);
      const int dp = static_cast<int>((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      const int dq = static_cast<int>((q >> 16) & 0xFF) + ((q >> 8) & 0xFF) + (q & 0xFF);
      differing += std::abs(dp - dq) > 3 * 24 ? 1 : 0;
    }
  return static_cast<double>(differing) / (static_cast<double>(a->BufferWidth) * a->BufferHeight);
}

int64_t DarkPixels(GWorldPtr world) {
  int64_t n = 0;
  for (int y = 0; y < world->BufferHeight; ++y)
    for (int x = 0; x < world->BufferWidth; ++x) n += LoadedViewTest::Dark(LoadedViewTest::PixelAt(world, x, y));
  return n;
}

class PlayerPagePictures : public LoadedViewTest, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string Score() const override { return ReadWholeFile(kSuite + GetParam()); }
  std::string FileName() const override { return GetParam(); }

  // Page `page` (from 1) of the player's document, recorded and played back.
  GWorldPtr PlayerPage(int16_t page) {
    Rect frame{};
    PictureHandle picture = PlugInCreatePictPage(&in(), in().document, page, &frame);
    if (!picture) return nullptr;
    GWorldPtr world = NewPageWorld(static_cast<int16_t>(frame.right - frame.left),
                                   static_cast<int16_t>(frame.bottom - frame.top));
    if (world) {
      const Rect all{0, 0, static_cast<int16_t>(frame.bottom - frame.top),
                     static_cast<int16_t>(frame.right - frame.left)};
      DrawPictureWithTextComments(picture, &all);
    }
    KillPicture(picture);
    SetGWorld(port_);
    return world;
  }
};

// The tool's road: the file read by its reader alone, opened in the page
// view at 72 dpi and every page drawn straight.
class ToolDocument {
 public:
  explicit ToolDocument(const std::string& path) {
    InitDocumentRecord(&document_);
    const std::string head = ReadWholeFile(path).substr(0, 1084);
    const DocumentReader* reader =
        FindDocumentReader(path.c_str(), reinterpret_cast<const uint8_t*>(head.data()), head.size());
    if (!reader || !OpenFileStream(path.c_str(), "rb")) return;
    ImportResult result;
    loaded_ = reader->Import(DocumentReadRequest{path.c_str(), path.c_str(), 0}, &document_, &result) &&
              document_.currentScore;
    CloseStream();
    if (!loaded_) return;
    (*document_.currentScore)->pageViewResolution = 72;
    OpenDocumentPageView(&document_, nullptr);
    RelayoutPageView(&document_, false);
  }
  ~ToolDocument() { DisposeDocumentContents(&document_); }
  ToolDocument(const ToolDocument&) = delete;
  ToolDocument& operator=(const ToolDocument&) = delete;

  bool loaded() const { return loaded_; }
  int32_t pages() { return GetScorePageCount(document_.currentScore); }
  GWorldPtr Page(int32_t page, GWorldPtr back) {
    ScrollPageViewToPage(&document_, page - 1);
    const PageRecord* record = GetScorePage(document_.currentScore, page - 1);
    if (!record) return nullptr;
    GWorldPtr world = NewPageWorld(static_cast<int16_t>(record->paperWindow.right - record->paperWindow.left),
                                   static_cast<int16_t>(record->paperWindow.bottom - record->paperWindow.top));
    if (world) DrawPage(&document_, page, page, pages());
    SetGWorld(back);
    return world;
  }

 private:
  DocumentRecord document_;
  bool loaded_ = false;
};

// Clefs, names and brackets past a system's first staff, every system's
// breaks: the picture shows what the tool draws, but for text smoothing.
TEST_P(PlayerPagePictures, EqualTheToolsPages) {
  ToolDocument tool(kSuite + GetParam());
  ASSERT_TRUE(tool.loaded());
  ASSERT_EQ(tool.pages(), in().pageCount);
  for (int16_t page = 1; page <= in().pageCount; ++page) {
    SCOPED_TRACE(page);
    GWorldPtr ours = PlayerPage(page);
    GWorldPtr theirs = tool.Page(page, port_);
    ASSERT_NE(nullptr, ours);
    ASSERT_NE(nullptr, theirs);
    EXPECT_GT(DarkPixels(theirs), 1000) << "the tool drew the page";
    EXPECT_LT(DifferingShare(ours, theirs), 0.0005);
    DisposeGWorld(ours);
    DisposeGWorld(theirs);
  }
}

// A piano's brace and a second staff, a group's bracket and names, systems
// broken over a page, dynamics and lyrics under grouped staves.
INSTANTIATE_TEST_SUITE_P(SuiteFiles, PlayerPagePictures,
                         ::testing::Values("43a-PianoStaff.xml", "41c-StaffGroups.xml", "01a-Pitches-Pitches.xml",
                                           "43e-Multistaff-ClefDynamics.xml", "61c-Lyrics-Pianostaff.xml",
                                           "43f-MultiStaff-Lyrics.xml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return "File" + std::string(info.param).substr(0, 3);
                         });

}  // namespace
