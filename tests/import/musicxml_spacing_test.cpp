// Engraved spacing of imported files on the drawn page: the boxes of heads
// (and rests) at different times of one staff never overlap, and a
// displayed accidental finds its room between the previous head and its own;
// the ink of heads, rests and flags of different times never meets; joined
// rest runs follow the file's groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <cmath>
#include <iterator>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engraving/engrave_spacing.h"
#include "engraving/engraving_init.h"
#include "engraving/page_layout.h"
#include "notation/note_drawing.h"
#include "engraving/drawing_helpers.h"
#include "engraving/view_modes.h"
#include "engraving/page_drawing.h"
#include "engraving/page_settings.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/pixels/offscreen.h"
#include "engraving/music_font.h"
#include "import/musicxml_import.h"
#include "notation/notation_init.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

const std::string kSpacedSuite = CAVELO_SOURCE_DIR "/tests/import/fixtures/musicxml-suite/";

std::string ReadSuiteBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Heads and rests as drawn, by staff and tick: the leftmost and rightmost
// head's left at a tick, and whether one shows an accidental.
struct Drawn {
  int32_t page;
  float left, right;
  bool accidental;
};
std::map<std::pair<StaffHandle, int32_t>, Drawn>& DrawnHeads() {
  static std::map<std::pair<StaffHandle, int32_t>, Drawn> heads;
  return heads;
}
int32_t gDrawnPage = 0;

void Observe(StaffHandle staff, int32_t tick, float x, bool accidental) {
  auto [it, fresh] = DrawnHeads().try_emplace({staff, tick}, Drawn{gDrawnPage, x, x, accidental});
  Drawn& d = it->second;
  if (fresh) return;
  d.left = std::min(d.left, x);
  d.right = std::max(d.right, x);
  d.accidental = d.accidental || accidental;
}

class EngravedSuitePage : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    static bool once = [] {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      // The music font the page tool draws with, so that widths and ink are real.
      RegisterMusicFontFrom(CAVELO_APP_DIR "/Fonts");
      InitTextStylePrefs();
      InitTextLayer();
      InitEngravingLayer();
      InitNotationLayer();
      return true;
    }();
    (void)once;
    ASSERT_TRUE(WasMusicFontFound());
  }
};

// Drawn as the page tool draws them (A4, 300 dpi, every page), each head
// at a tick ends before the next tick's head, and before its accidental.
TEST_P(EngravedSuitePage, HeadsAtDifferentTimesDoNotOverlap) {
  const std::string name = GetParam();
  const std::string bytes = ReadSuiteBytes(kSpacedSuite + name);
  ASSERT_FALSE(bytes.empty()) << name;
  DocumentRecord document;
  InitDocumentRecord(&document);
  MusicXmlImportResult result;
  ASSERT_TRUE(ImportMusicXmlBytes(&document, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  name.c_str(), &result))
      << result.error;
  ScoreHandle score = document.currentScore;
  ASSERT_TRUE(IsEngraveSpacingOn(score, nullptr));
  PrintInfo info{};
  MakeA4PrintInfo(300, &info);
  LayOutPages(&document, &document.pageSettings[0], &info);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(&document, false);
  DrawnHeads().clear();
  SetDrawnHeadObserver(Observe);
  const int32_t count = GetScorePageCount(score);
  for (int32_t p = 0; p < count; ++p) {
    ScrollPageViewToPage(&document, p);
    const PageRecord* page = GetScorePage(score, p);
    GraphicsPort* port = NewOffscreenOfDepth(static_cast<int16_t>(page->paperWindow.right - page->paperWindow.left),
                                             static_cast<int16_t>(page->paperWindow.bottom - page->paperWindow.top), 32);
    ASSERT_NE(nullptr, port);
    SetGWorld(port);
    gDrawnPage = p;
    DrawPage(&document, p + 1, p + 1, count);
    DisposeGWorld(port);
  }
  SetDrawnHeadObserver(nullptr);
  // A black head is about 1.2 staff spaces wide, a sharp or flat with its
  // gap to the head about as much.
  const float factor = GetPageViewFactor(&document);
  int32_t pairs = 0;
  const auto& heads = DrawnHeads();
  for (auto it = heads.begin(); it != heads.end(); ++it) {
    const auto next = std::next(it);
    if (next == heads.end() || next->first.first != it->first.first) continue;
    const int32_t t0 = it->first.second, t1 = next->first.second;
    const Drawn& a = it->second;
    const Drawn& b = next->second;
    if (a.page != b.page || FindMeasureAtTime(score, t0) != FindMeasureAtTime(score, t1)) continue;
    const std::string where = name + " measure " + std::to_string(FindMeasureAtTime(score, t0) + 1) + " ticks " +
                              std::to_string(t0) + " and " + std::to_string(t1);
    const float head = 1.2f * (*it->first.first)->lineSpacing72 * 300 / 72 * factor;
    EXPECT_LE(a.right + head + (b.accidental ? head : 0), b.left) << where << (b.accidental ? " (accidental)" : "");
    ++pairs;
  }
  EXPECT_GT(pairs, 0);
  DisposeDocumentContents(&document);
}

// Every head, rest and flag glyph drawn, with the resolution it was drawn at.
struct PageMark {
  StaffHandle staff;
  int32_t page;
  DrawnMark mark;
  int16_t resolution;
};
std::vector<PageMark>& DrawnMarks() {
  static std::vector<PageMark> marks;
  return marks;
}
void ObserveMark(StaffHandle staff, const DrawnMark& mark) {
  DrawnMarks().push_back({staff, gDrawnPage, mark, GetResolution()});
}

// A glyph's ink from its origin, measured by drawing it alone: left, top,
// right, bottom; all 0 for a glyph without ink.
struct MarkInk {
  float left = 0, top = 0, right = 0, bottom = 0;
};
MarkInk GlyphInk(const PageMark& m) {
  static std::map<std::tuple<int16_t, int32_t, int16_t, int16_t>, MarkInk> cache;
  const auto key = std::make_tuple(m.mark.glyph, m.mark.glyph == 0 ? m.mark.value : 0, m.mark.fontSize, m.resolution);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const int32_t size = std::max<int32_t>(m.mark.fontSize, 4);
  const int16_t width = static_cast<int16_t>(std::min(8 * size, 4000)), height = static_cast<int16_t>(std::min(12 * size, 6000));
  const int32_t ox = width / 3, oy = height * 2 / 3;
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  const int16_t savedResolution = GetResolution();
  GraphicsPort* port = NewOffscreenPort(width, height, 32, 1);
  MarkInk box;
  if (port) {
    SetGWorld(port);
    SetResolution(m.resolution);
    ForeColorRGB(65535, 65535, 65535);
    const FRect all{0, 0, static_cast<float>(width), static_cast<float>(height)};
    PaintRectF(&all);
    ForeColorRGB(0, 0, 0);
    SelectMusicFontNumber();
    TextSize(static_cast<float>(m.mark.fontSize));
    MoveTo(static_cast<int16_t>(ox), static_cast<int16_t>(oy));
    if (m.mark.glyph == 0) DrawShortNoteFlags(m.mark.value);
    else DrawMusicGlyph(m.mark.glyph);
    int32_t left = width, top = height, right = -1, bottom = -1;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint32_t w;
        std::memcpy(&w, port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
        const uint32_t dark = 255 - std::min({w & 255u, (w >> 8) & 255u, (w >> 16) & 255u});
        if (dark < 128) continue;
        left = std::min(left, x), right = std::max(right, x + 1);
        top = std::min(top, y), bottom = std::max(bottom, y + 1);
      }
    if (right > left)
      box = MarkInk{static_cast<float>(left - ox), static_cast<float>(top - oy), static_cast<float>(right - ox),
                   static_cast<float>(bottom - oy)};
    DisposeGWorld(port);
  }
  SetResolution(savedResolution);
  SetGWorld(saved);
  cache[key] = box;
  return box;
}

// Drawn as the page tool draws them, the ink of every head, rest and flag
// misses the heads and rests of every other time on its staff: no two heads
// at different times overlap, and no rest or flag runs into them.
TEST_P(EngravedSuitePage, RestsAndFlagsMissTheHeadsAndRestsOfOtherTimes) {
  const std::string name = GetParam();
  const std::string bytes = ReadSuiteBytes(kSpacedSuite + name);
  ASSERT_FALSE(bytes.empty()) << name;
  DocumentRecord document;
  InitDocumentRecord(&document);
  MusicXmlImportResult result;
  ASSERT_TRUE(ImportMusicXmlBytes(&document, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  name.c_str(), &result))
      << result.error;
  ScoreHandle score = document.currentScore;
  PrintInfo info{};
  MakeA4PrintInfo(300, &info);
  LayOutPages(&document, &document.pageSettings[0], &info);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(&document, false);
  DrawnMarks().clear();
  SetDrawnMarkObserver(ObserveMark);
  const int32_t count = GetScorePageCount(score);
  for (int32_t p = 0; p < count; ++p) {
    ScrollPageViewToPage(&document, p);
    const PageRecord* page = GetScorePage(score, p);
    GraphicsPort* port = NewOffscreenOfDepth(static_cast<int16_t>(page->paperWindow.right - page->paperWindow.left),
                                             static_cast<int16_t>(page->paperWindow.bottom - page->paperWindow.top), 32);
    ASSERT_NE(nullptr, port);
    SetGWorld(port);
    gDrawnPage = p;
    DrawPage(&document, p + 1, p + 1, count);
    DisposeGWorld(port);
  }
  SetDrawnMarkObserver(nullptr);
  struct Placed {
    const PageMark* mark;
    MarkInk ink;  // on the page
  };
  std::vector<Placed> placed;
  for (const PageMark& m : DrawnMarks()) {
    const MarkInk g = GlyphInk(m);
    if (g.right <= g.left) continue;
    placed.push_back({&m, MarkInk{m.mark.x + g.left, m.mark.y + g.top, m.mark.x + g.right, m.mark.y + g.bottom}});
  }
  ASSERT_FALSE(placed.empty());
  static const char* const kKinds[] = {"head", "rest", "flag"};
  int32_t pairs = 0;
  for (size_t i = 0; i < placed.size(); ++i)
    for (size_t j = i + 1; j < placed.size(); ++j) {
      const PageMark& a = *placed[i].mark;
      const PageMark& b = *placed[j].mark;
      if (a.staff != b.staff || a.page != b.page || a.mark.tick == b.mark.tick) continue;
      // Flags only against heads and rests: the stems' own flags stack.
      if (a.mark.kind == DrawnMark::kFlag && b.mark.kind == DrawnMark::kFlag) continue;
      const MarkInk& p = placed[i].ink;
      const MarkInk& q = placed[j].ink;
      ++pairs;
      // One device unit of touching is allowed: antialiased edges meet.
      const bool apart = p.right <= q.left + 1 || q.right <= p.left + 1 || p.bottom <= q.top + 1 || q.bottom <= p.top + 1;
      EXPECT_TRUE(apart) << name << " measure " << FindMeasureAtTime(score, a.mark.tick) + 1 << ": "
                         << kKinds[a.mark.kind] << " at tick " << a.mark.tick << " (" << p.left << ".." << p.right
                         << ", " << p.top << ".." << p.bottom << ") meets " << kKinds[b.mark.kind] << " at tick "
                         << b.mark.tick << " (" << q.left << ".." << q.right << ", " << q.top << ".." << q.bottom
                         << ")";
    }
  EXPECT_GT(pairs, 0);
  DisposeDocumentContents(&document);
}

// The joined rest runs of a suite file laid out on A4 pages, as the lengths
// of the runs in measure order, follow the file's own multiple-rest groups.
TEST_F(EngravedSuitePage, JoinedRestRunsFollowTheFilesGroups) {
  struct Case {
    const char* file;
    std::vector<int32_t> runs;
  } cases[] = {
      {"02a-Rests-Durations.xml", {2, 2}},  // the file's 2, then the last two rest-only measures
      {"02c-Rests-MultiMeasureRests.xml", {3, 15, 12, 3}},  // its group of one stays a measure
      {"02d-Rests-Multimeasure-TimeSignatures.xml", {2, 3, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadSuiteBytes(kSpacedSuite + c.file);
    ASSERT_FALSE(bytes.empty());
    DocumentRecord document;
    InitDocumentRecord(&document);
    MusicXmlImportResult result;
    ASSERT_TRUE(ImportMusicXmlBytes(&document, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c.file,
                                    &result))
        << result.error;
    PrintInfo info{};
    MakeA4PrintInfo(300, &info);
    LayOutPages(&document, &document.pageSettings[0], &info);
    MeasureTableHandle table = (*document.currentScore)->measureTables[3];
    std::vector<int32_t> runs;
    for (int32_t m = 0; m < RecordCount(table); ++m) {
      if ((*table)[m].emptyWidth == 2) runs.push_back(1);
      else if ((*table)[m].emptyWidth == 1 && !runs.empty() && m > 0 && (*table)[m - 1].emptyWidth != 0) ++runs.back();
    }
    EXPECT_EQ(c.runs, runs);
    DisposeDocumentContents(&document);
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, EngravedSuitePage,
                         ::testing::Values("02a-Rests-Durations.xml", "23b-Tuplets-Styles.xml",
                                           "99a-Sibelius5-IgnoreBeaming.xml"));

}  // namespace
