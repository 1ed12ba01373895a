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

#include "engraving/layout/engrave_spacing.h"
#include "engraving/engraving_init.h"
#include "engraving/layout/page_layout.h"
#include "notation/marks/link_drawing.h"
#include "notation/notes/note_drawing.h"
#include "engraving/drawing/drawing_helpers.h"
#include "engraving/layout/view_modes.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_settings.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/pixels/offscreen.h"
#include "engraving/music_font/music_font.h"
#include "import/musicxml/musicxml_import.h"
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

void Observe(StaffHandle staff, int32_t tick, float x, float, bool accidental) {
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
      StartNotationLayers();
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
  ImportResult result;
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
  ImportResult result;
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
    ImportResult result;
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

// Slurs and ties as drawn on the page, and the heads they join.
struct DrawnHead {
  float x, y, space;
};
std::map<std::pair<StaffHandle, int32_t>, std::vector<DrawnHead>>& SlurHeads() {
  static std::map<std::pair<StaffHandle, int32_t>, std::vector<DrawnHead>> heads;
  return heads;
}
std::vector<DrawnSlur>& Slurs() {
  static std::vector<DrawnSlur> slurs;
  return slurs;
}
std::vector<float>& SlurSpaces() {  // the staff's space as each slur was drawn
  static std::vector<float> spaces;
  return spaces;
}
void ObserveHead(StaffHandle staff, int32_t tick, float x, float y, bool) {
  SlurHeads()[{staff, tick}].push_back({x, y, (*staff)->lineSpacingOut});
}
void ObserveSlur(const DrawnSlur& slur) {
  Slurs().push_back(slur);
  SlurSpaces().push_back((*slur.staff)->lineSpacingOut);
}

// How far a point lies outside the nearest head drawn at the tick (a black
// head is about 1.2 spaces wide and one space high), in that staff's spaces:
// across, and up or down.
std::pair<float, float> SpacesFromHead(StaffHandle staff, int32_t tick, float x, float y) {
  const auto it = SlurHeads().find({staff, tick});
  std::pair<float, float> best{1e9f, 1e9f};
  if (it == SlurHeads().end()) return best;
  for (const DrawnHead& h : it->second) {
    const float dx = std::max({h.x - x, x - (h.x + 1.2f * h.space), 0.0f}) / h.space;
    const float dy = std::max(std::abs(y - h.y) - h.space / 2, 0.0f) / h.space;
    if (std::max(dx, dy) < std::max(best.first, best.second)) best = {dx, dy};
  }
  return best;
}

struct SlurPageCase {
  const char* file;
  size_t curves;       // arcs drawn (a slur cut at a system break is two)
  float leastBend;     // in spaces: the middle point's distance off the line of the ends
  float mostBend;      // (the arc's top lies about half as far off)
};

class SlurredSuitePage : public EngravedSuitePage {};

// Each slur or tie one arc bent to one side, its ends within a space of the
// heads it joins (on their own staves for a slur between staves), its bend
// neither flat nor tall.
TEST_F(SlurredSuitePage, SlursEndAtTheirHeadsAndBendByTheirLength) {
  const SlurPageCase cases[] = {
      {"musicxml-suite/33b-Spanners-Tie.xml", 1, 0.3f, 1.5f},
      {"musicxml-suite/33c-Spanners-Slurs.xml", 6, 0.45f, 4.0f},
      {"musicxml-suite/33i-Ties-NotEnded.xml", 3, 0.3f, 1.5f},
      {"musicxml_slurs/cross-staff-slurs.xml", 2, 0.45f, 4.0f},
  };
  for (const SlurPageCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadSuiteBytes(CAVELO_SOURCE_DIR "/tests/import/fixtures/" + std::string(c.file));
    ASSERT_FALSE(bytes.empty());
    DocumentRecord document;
    InitDocumentRecord(&document);
    ImportResult result;
    ASSERT_TRUE(ImportMusicXmlBytes(&document, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c.file,
                                    &result))
        << result.error;
    ScoreHandle score = document.currentScore;
    PrintInfo info{};
    MakeA4PrintInfo(300, &info);
    LayOutPages(&document, &document.pageSettings[0], &info);
    (*score)->scoreViewMode = 2;
    (*score)->pageViewResolution = 300;
    RelayoutPageView(&document, false);
    SlurHeads().clear();
    Slurs().clear();
    SlurSpaces().clear();
    SetDrawnHeadObserver(ObserveHead);
    SetDrawnSlurObserver(ObserveSlur);
    const int32_t count = GetScorePageCount(score);
    for (int32_t p = 0; p < count; ++p) {
      ScrollPageViewToPage(&document, p);
      const PageRecord* page = GetScorePage(score, p);
      GraphicsPort* port = NewOffscreenOfDepth(static_cast<int16_t>(page->paperWindow.right - page->paperWindow.left),
                                               static_cast<int16_t>(page->paperWindow.bottom - page->paperWindow.top), 32);
      ASSERT_NE(nullptr, port);
      SetGWorld(port);
      DrawPage(&document, p + 1, p + 1, count);
      DisposeGWorld(port);
    }
    SetDrawnHeadObserver(nullptr);
    SetDrawnSlurObserver(nullptr);
    EXPECT_EQ(c.curves, Slurs().size());
    int32_t crossing = 0;
    for (size_t k = 0; k < Slurs().size(); ++k) {
      const DrawnSlur& s = Slurs()[k];
      const std::string where = "slur from tick " + std::to_string(s.startTick) + " to " + std::to_string(s.endTick);
      // Across within a space of the head; up or down within a space, or
      // two where the end stands beside a stem-up note's stem.
      if (!s.cutStart) {
        const auto [dx, dy] = SpacesFromHead(s.staff, s.startTick, s.x1, s.y1);
        EXPECT_LE(dx, 1.0f) << where << " start";
        EXPECT_LE(dy, 2.0f) << where << " start";
      }
      if (!s.cutEnd) {
        const auto [dx, dy] = SpacesFromHead(s.endStaff, s.endTick, s.x2, s.y2);
        EXPECT_LE(dx, 1.0f) << where << " end";
        EXPECT_LE(dy, 2.0f) << where << " end";
      }
      if (s.endStaff != s.staff && !s.cutStart && !s.cutEnd) {
        ++crossing;
        // Each end on the side of its head that faces the other staff.
        auto nearestY = [](StaffHandle staff, int32_t tick, float y) {
          float best = 1e9f;
          for (const DrawnHead& h : SlurHeads()[{staff, tick}])
            if (std::abs(h.y - y) < std::abs(best - y)) best = h.y;
          return best;
        };
        const bool down = (*s.endStaff)->index > (*s.staff)->index;
        EXPECT_EQ(down, s.y1 > nearestY(s.staff, s.startTick, s.y1)) << where;
        EXPECT_EQ(down, s.y2 < nearestY(s.endStaff, s.endTick, s.y2)) << where;
      }
      // The middle point's distance from the line joining the ends, signed
      // by its side (negative above).
      const float length = std::hypot(s.x2 - s.x1, s.y2 - s.y1);
      const float off = std::abs((s.xm - s.x1) * (s.y2 - s.y1) - (s.ym - s.y1) * (s.x2 - s.x1)) / length;
      const float bend = (s.ym < (s.y1 + s.y2) / 2 ? -off : off) / SlurSpaces()[k];
      EXPECT_GE(std::abs(bend), c.leastBend) << where;
      EXPECT_LE(std::abs(bend), c.mostBend) << where;
      // One arc: on a staff of its own the ends stand on the side it bends to.
      if (s.endStaff == s.staff && !s.cutStart) {
        const auto& heads = SlurHeads()[{s.staff, s.startTick}];
        ASSERT_FALSE(heads.empty());
        float nearest = heads[0].y;
        for (const DrawnHead& h : heads)
          if (std::abs(h.y - s.y1) < std::abs(nearest - s.y1)) nearest = h.y;
        EXPECT_EQ(bend < 0, s.y1 < nearest) << where;
      }
    }
    if (std::string(c.file).find("cross") != std::string::npos) {
      EXPECT_EQ(2, crossing);
    }
    DisposeDocumentContents(&document);
  }
}

// Longer slurs bend more: 33c's slur over the whole second bar stands
// higher off its chord than the one-step slurs of the first.
TEST_F(SlurredSuitePage, ALongerSlurBendsMoreThanAShortOne) {
  const std::string name = "33c-Spanners-Slurs.xml";
  const std::string bytes = ReadSuiteBytes(kSpacedSuite + name);
  ASSERT_FALSE(bytes.empty());
  DocumentRecord document;
  InitDocumentRecord(&document);
  ImportResult result;
  ASSERT_TRUE(ImportMusicXmlBytes(&document, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  name.c_str(), &result));
  ScoreHandle score = document.currentScore;
  PrintInfo info{};
  MakeA4PrintInfo(300, &info);
  LayOutPages(&document, &document.pageSettings[0], &info);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(&document, false);
  Slurs().clear();
  SetDrawnSlurObserver(ObserveSlur);
  ScrollPageViewToPage(&document, 0);
  const PageRecord* page = GetScorePage(score, 0);
  GraphicsPort* port = NewOffscreenOfDepth(static_cast<int16_t>(page->paperWindow.right - page->paperWindow.left),
                                           static_cast<int16_t>(page->paperWindow.bottom - page->paperWindow.top), 32);
  ASSERT_NE(nullptr, port);
  SetGWorld(port);
  DrawPage(&document, 1, 1, GetScorePageCount(score));
  DisposeGWorld(port);
  SetDrawnSlurObserver(nullptr);
  ASSERT_EQ(6u, Slurs().size());
  const DrawnSlur* longest = &Slurs()[0];
  const DrawnSlur* shortest = &Slurs()[0];
  for (const DrawnSlur& s : Slurs()) {
    if (s.x2 - s.x1 > longest->x2 - longest->x1) longest = &s;
    if (s.x2 - s.x1 < shortest->x2 - shortest->x1) shortest = &s;
  }
  auto bend = [](const DrawnSlur& s) { return std::abs(s.ym - (s.y1 + s.y2) / 2); };
  EXPECT_GT(longest->x2 - longest->x1, 2 * (shortest->x2 - shortest->x1));
  EXPECT_GT(bend(*longest), 1.5f * bend(*shortest));
  DisposeDocumentContents(&document);
}

INSTANTIATE_TEST_SUITE_P(Suite, EngravedSuitePage,
                         ::testing::Values("02a-Rests-Durations.xml", "23b-Tuplets-Styles.xml",
                                           "99a-Sibelius5-IgnoreBeaming.xml",
                                           // Grace notes and grace chords stand clear of the note before.
                                           "24a-GraceNotes.xml", "24b-ChordAsGraceNote.xml",
                                           "61f-Lyrics-GracedNotes.xml"));

}  // namespace

namespace {

// The drawn heads' places on page 1, with their ticks.
std::vector<std::pair<int32_t, std::pair<float, float>>>& HeadPlaces() {
  static std::vector<std::pair<int32_t, std::pair<float, float>>> places;
  return places;
}
void ObservePlace(StaffHandle, int32_t tick, float x, float y, bool) { HeadPlaces().push_back({tick, {x, y}}); }

// Heads of their own colour are drawn in it, the notehead's colour before
// the note's, the others in the staff's black: counted over each head's
// pixels on a page drawn at 300 dpi.
TEST_F(EngravedSuitePage, HeadsAreDrawnInTheirColours) {
  const std::string xml =
      "<score-partwise><part-list><score-part id='P1'><part-name>A</part-name></score-part></part-list>"
      "<part id='P1'><measure number='1'><attributes><divisions>1</divisions></attributes>"
      "<note color='#FF0000'><pitch><step>B</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>"
      "<note color='#FF0000'><pitch><step>B</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type>"
      "<notehead color='#0000FF'>normal</notehead></note>"
      "<note><pitch><step>B</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>"
      "<note color='#80'><pitch><step>B</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>"
      "</measure></part></score-partwise>";
  DocumentRecord document;
  InitDocumentRecord(&document);
  ImportResult result;
  ASSERT_TRUE(ImportMusicXmlBytes(&document, reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), "c.xml",
                                  &result))
      << result.error;
  ScoreHandle score = document.currentScore;
  PrintInfo info{};
  MakeA4PrintInfo(300, &info);
  LayOutPages(&document, &document.pageSettings[0], &info);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(&document, false);
  ScrollPageViewToPage(&document, 0);
  const PageRecord* page = GetScorePage(score, 0);
  GraphicsPort* port = NewOffscreenOfDepth(static_cast<int16_t>(page->paperWindow.right - page->paperWindow.left),
                                           static_cast<int16_t>(page->paperWindow.bottom - page->paperWindow.top), 32);
  ASSERT_NE(nullptr, port);
  SetGWorld(port);
  HeadPlaces().clear();
  SetDrawnHeadObserver(ObservePlace);
  DrawPage(&document, 1, 1, GetScorePageCount(score));
  SetDrawnHeadObserver(nullptr);
  enum Ink { kRed, kBlue, kBlack };
  const Ink expected[4] = {kRed, kBlue, kBlack, kBlack};  // "#80" is not a colour
  ASSERT_EQ(4u, HeadPlaces().size());
  for (size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const auto [x0, y0] = HeadPlaces()[n].second;
    int32_t counts[3] = {0, 0, 0};
    for (int32_t y = static_cast<int32_t>(y0) - 4; y <= static_cast<int32_t>(y0) + 4; ++y)
      for (int32_t x = static_cast<int32_t>(x0); x <= static_cast<int32_t>(x0) + 20; ++x) {
        if (x < 0 || y < 0 || x >= port->BufferWidth || y >= port->BufferHeight) continue;
        const uint8_t* p = port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x;
        const int b = p[0], g = p[1], r = p[2];
        if (r > 160 && g < 90 && b < 90) ++counts[kRed];
        else if (b > 160 && r < 90 && g < 90) ++counts[kBlue];
        else if (r < 90 && g < 90 && b < 90) ++counts[kBlack];
      }
    EXPECT_GT(counts[expected[n]], 20) << counts[0] << " " << counts[1] << " " << counts[2];
    for (int k = 0; k < 3; ++k) {
      if (k != expected[n] && k != kBlack) {
        EXPECT_EQ(0, counts[k]) << k;
      }
    }
  }
  DisposeGWorld(port);
  DisposeDocumentContents(&document);
}

}  // namespace
