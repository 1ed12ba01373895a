#include "engraving/page_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engraving/page_settings.h"
#include "foundation/memory/memory.h"
#include "graphics/graphics_port.h"
#include "score/score_handles.h"
#include "score/score_maintenance.h"
#include "score/score_resolution.h"
#include "score/staff_groups.h"
#include "score/staff_record.h"

namespace {

constexpr FourCharTag kPagesTag = MakeTag("mapp");
constexpr FourCharTag kSystemsTag = MakeTag("msys");
constexpr FourCharTag kStavesTag = MakeTag("mpor");

PrintInfo gPrintInfo{0, 72, 72, Rect{0, 0, 842, 595}};
int16_t gLayoutResolution = 72;

// The break flags as the native reader names them.
// FIXME: which stored flag byte is which break is inferred from the reader's
// order; confirm with a file that carries breaks.
bool SystemBreakAfter(const MeasureEntry& e) { return e.barFlagA != 0; }
bool PageBreakAfter(const MeasureEntry& e) { return e.barFlagB != 0; }
bool KeepWithNext(const MeasureEntry& e) { return e.barFlagC != 0; }

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767)); }

int32_t Scaled(int32_t points72) { return MulDivRound(points72, gLayoutResolution, 72); }

bool StaffTakesPart(StaffHandle staff) {
  const StaffRecord& s = **staff;
  return s.kind != 4 && s.generatedTag == 0 && !s.hiddenInLayout;
}

void FreePageContents(PageRecord& page) {
  const int32_t n = RecordCount(page.systems);
  for (int32_t i = 0; i < n; ++i) DisposeRecordHandle((*page.systems)[i].staves);
  DisposeRecordHandle(page.systems);
}

// Document text heights at 72 dpi: the style's line height per line.
int16_t TextBlockHeight(const DocumentTextBlock& text) {
  const int16_t saved = GetResolution();
  SetResolution(gLayoutResolution);
  TextStyleRecord r{text.style.font, text.style.face, text.style.size, text.style.colour};
  ApplyTextStyleRecord(nullptr, &r);
  FontInfoF info{};
  GetFontInfo(&info);
  SetResolution(saved);
  int32_t lines = 1;
  for (const char* p = text.text; *p && p < text.text + sizeof text.text; ++p)
    if (*p == '\r' || *p == '\n') ++lines;
  return Clamp16(std::lround(lines * (info.ascent + info.descent + info.leading)));
}

}  // namespace

PageListHandle GetScorePages(ScoreHandle score) {
  return score && *score ? reinterpret_cast<PageListHandle>((*score)->pages) : nullptr;
}

int32_t GetScorePageCount(ScoreHandle score) { return RecordCount(GetScorePages(score)); }

PageRecord* GetScorePage(ScoreHandle score, int32_t index) {
  PageListHandle pages = GetScorePages(score);
  if (index < 0 || index >= RecordCount(pages)) return nullptr;
  return &(*pages)[index];
}

int32_t CountPageBlocks(const PageRecord* page) { return page ? RecordCount(page->systems) : 0; }

PageSystemRecord* GetPageBlock(PageRecord* page, int32_t index) {
  if (!page || index < 0 || index >= RecordCount(page->systems)) return nullptr;
  return &(*page->systems)[index];
}

int32_t CountSystemStaves(const PageSystemRecord* system) { return system ? RecordCount(system->staves) : 0; }

PageSystemStaffEntry* GetSystemStaff(PageSystemRecord* system, int32_t index) {
  if (!system || index < 0 || index >= RecordCount(system->staves)) return nullptr;
  return &(*system->staves)[index];
}

int16_t GetPageLayoutResolution(ScoreHandle) { return gLayoutResolution; }
const PrintInfo* GetPageLayoutPrintInfo() { return &gPrintInfo; }

void MakeA4PrintInfo(int16_t resolution, PrintInfo* out) {
  out->device = 0;
  out->horizontalResolution = out->verticalResolution = resolution;
  // 21 x 29.7 cm.
  out->pageRect = Rect{0, 0, Clamp16(std::lround(29.7 / 2.54 * resolution)), Clamp16(std::lround(21.0 / 2.54 * resolution))};
}

void ClearSystemRecord(PageSystemRecord* record) {
  if (record) std::memset(record, 0, sizeof *record);
}

int32_t AddPage(ScoreHandle score, PageSettingsRecord* settings, PrintInfo* printable) {
  PageListHandle pages = GetScorePages(score);
  if (!pages) {
    pages = NewRecordHandle<PageRecord>(0, kPagesTag);
    if (!pages) return -1;
    (*score)->pages = AsHandle(pages);
  }
  const int32_t index = RecordCount(pages);
  if (!ResizeRecordHandle(pages, index + 1)) return -1;
  PrintInfo info = gPrintInfo;
  if (settings) {
    PageMargins margins = PageMarginsOf(settings);
    PrintInfo scaled = gPrintInfo;
    GetScaledPageRect(&margins, &gPrintInfo, &scaled.pageRect);
    GetPrintablePageRect(&margins, index, &scaled, &info);
  }
  if (printable) *printable = info;
  PageRecord& page = (*pages)[index];
  std::memset(&page, 0, sizeof page);
  page.settings = settings;
  page.printable = Rect32{info.pageRect.left, info.pageRect.right, info.pageRect.top, info.pageRect.bottom};
  page.nextFree = info.pageRect.top;
  page.countBeforeFirstSystem = -1;
  return index;
}

int32_t AddSystemToPage(ScoreHandle score, int32_t pageIndex, const PageSystemRecord* record, int16_t gap,
                        bool insertFirst) {
  PageRecord* page = GetScorePage(score, pageIndex);
  if (!page || !record) return -1;
  if (!page->systems) {
    page->systems = NewRecordHandle<PageSystemRecord>(0, kSystemsTag);
    if (!page->systems) return -1;
  }
  PageSystemRecord copy = *record;
  copy.staves = DuplicateRecordHandle(record->staves);
  if (record->staves && !copy.staves) return -1;
  if (copy.kind == kBlockMusicSystem) {
    const int32_t n = RecordCount(copy.staves);
    std::vector<int16_t> staves(static_cast<size_t>(n));
    std::vector<int32_t> joins(static_cast<size_t>(n) * 4);
    for (int32_t i = 0; i < n; ++i) staves[static_cast<size_t>(i)] = (*copy.staves)[i].staffIndex;
    const SystemStaffList list{staves.data(), n};
    SetSystemBarLineJoins(score, &list, reinterpret_cast<int32_t(*)[4]>(joins.data()));
    for (int32_t i = 0; i < n; ++i)
      std::memcpy((*copy.staves)[i].barlineJoin, &joins[static_cast<size_t>(i) * 4], sizeof(int32_t) * 4);
  }
  const int32_t count = RecordCount(page->systems);
  if (!ResizeRecordHandle(page->systems, count + 1)) {
    DisposeRecordHandle(copy.staves);
    return -1;
  }
  PageSystemRecord* list = *page->systems;
  int32_t at = count;
  if (insertFirst) {
    std::memmove(list + 1, list, sizeof *list * count);
    at = 0;
  }
  list[at] = copy;
  page->nextFree = Clamp16(static_cast<int32_t>(copy.layoutRect.bottom) + gap);
  return at;
}

void FreeScorePages(ScoreHandle score) {
  if (!score || !*score) return;
  if ((*score)->updateLock == 0) RefreshDirtyScore(score, 7);
  PageListHandle pages = GetScorePages(score);
  const int32_t n = RecordCount(pages);
  for (int32_t i = 0; i < n; ++i) FreePageContents((*pages)[i]);
  DisposeRecordHandle(pages);
  (*score)->pages = nullptr;
  for (int mode = 1; mode <= 3; ++mode)
    if ((*score)->measureTables[mode]) DisposeRecordHandle((*score)->measureTables[mode]);
}

void FreeDocumentPages(DocumentRecord* document) {
  if (!document || !document->currentScore) return;
  FreeScorePages(document->currentScore);
  MarkScoreDirty(document->currentScore, 3);
}

PageSettingsRecord* GetPageSettingsForPage(DocumentRecord* document, int32_t pageNumber) {
  PageSettingsRecord* settings = &document->pageSettings[0];
  PageRecord* page = GetScorePage(document->currentScore, pageNumber - 1);
  const int32_t n = CountPageBlocks(page);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t kind = (*page->systems)[i].kind;
    if (kind == 5) return &document->pageSettings[3];
    if (kind == 4 || kind == 9 || kind == 10) return &document->pageSettings[4];
  }
  return settings;
}

void JustifySystemMeasures(ScoreHandle score, int32_t first, int32_t end, int32_t width) {
  MeasureTableHandle table = (*score)->measureTables[3];
  MeasureTableHandle base = (*score)->measureTables[0];
  const int32_t count = std::min(RecordCount(table), RecordCount(base));
  end = std::min(end, count);
  int64_t f = 0, n = 0, t = 0;
  for (int32_t i = first; i < end; ++i) {
    f += (*table)[i].notesOffset;
    n += (*table)[i].noteAreaWidth;
    t += (*table)[i].trailingSpace;
  }
  double factor = n == 0 ? 1.0 : static_cast<double>(width - f) / static_cast<double>(t + n);
  if (!(factor > 0)) factor = 0.1;
  for (int32_t i = first; i < end; ++i) {
    const double w = std::floor((*base)[i].widthFactor * factor);
    (*table)[i].widthFactor = static_cast<uint16_t>(std::clamp(w, 1.0, 65535.0));
  }
}

namespace {

// The measures first..end-1 laid out again from first, with the rest of the
// table following.
void LayOutFrom(ScoreHandle score, int32_t first, int32_t end) {
  LayoutMeasures(score, nullptr, (*score)->measureTables[3], first, end, gLayoutResolution, -1);
}

int32_t XStart(ScoreHandle score, int32_t m) {
  MeasureTableHandle table = (*score)->measureTables[3];
  const int32_t count = RecordCount(table);
  if (m < count) return (*table)[m].xStart;
  if (count == 0) return 0;
  return (*table)[count - 1].xStart + (*table)[count - 1].totalWidth;
}

// The widest header (clef and key) of the staves that take part, at the layout resolution.
int32_t SystemHeaderWidth(ScoreHandle score) {
  int32_t widest = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (staff && StaffTakesPart(staff)) widest = std::max<int32_t>(widest, (*staff)->headerWidth);
  }
  return widest;
}

}  // namespace

int16_t LayOutPages(DocumentRecord* document, PageSettingsRecord* settings, const PrintInfo* info) {
  if (!document || !document->currentScore || !settings || !info) return 1;
  ScoreHandle score = document->currentScore;
  gPrintInfo = *info;
  const int16_t savedResolution = GetResolution();
  const int32_t savedMode = (*score)->scoreViewMode;
  FreeScorePages(score);
  BeginScoreUpdate(score);
  gLayoutResolution = info->horizontalResolution > 0 ? info->horizontalResolution : 72;
  SetResolution(gLayoutResolution);
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) (*staff)->kindHandlers.UpdateMetrics(staff);

  PageMargins margins = PageMarginsOf(settings);
  PrintInfo printable{};
  document->currentPageScale = settings->scale;
  const double scale = settings->scale >= 0.1f ? settings->scale : 1.0;
  const int16_t gap = Clamp16(std::lround(settings->systemGap / scale * info->horizontalResolution / 2.54 / 100));

  MeasureTableHandle base = (*score)->measureTables[0];
  MeasureTableHandle table = DuplicateRecordHandle(base);
  (*score)->measureTables[3] = table;
  (*score)->scoreViewMode = 3;
  const int32_t count = std::min<int32_t>(RecordCount(table), (*score)->measureCount);
  int32_t end = std::min<int32_t>(settings->lastMeasure, count);
  const int32_t start = std::max(settings->firstMeasure - 1, 0);
  end = std::max(end, start);
  settings->startMeasure = Clamp16(start);
  settings->endMeasure = Clamp16(end);

  if (table) LayOutFrom(score, 0, count);
  const int32_t indentFirst =
      static_cast<int32_t>(std::trunc(settings->firstSystemIndent / scale * info->horizontalResolution / 2.54 / 100));
  const int32_t headerWidth = SystemHeaderWidth(score);
  const int32_t lineWidth = (*score)->format.thicknesses6[9] * gLayoutResolution / 288;

  int32_t pageIndex = -1;
  bool firstSystem = true;
  for (int32_t m = start; m < end;) {
    if (pageIndex < 0) {
      for (int32_t b = 0; b <= settings->blankPages; ++b) pageIndex = AddPage(score, settings, &printable);
      if (pageIndex < 0) break;
      PageRecord* page = GetScorePage(score, pageIndex);
      if (settings->textsOnFirstPage) {
        int32_t lowest = page->nextFree;
        bool placed = false;
        for (int k = 0; k < 3; ++k) {
          const DocumentTextBlock& text = document->texts[k];
          if (!text.text[0]) continue;
          const int16_t dx = static_cast<int16_t>(settings->kind == 1 ? text.values[2] : text.values[0]);
          const int16_t dy = static_cast<int16_t>(settings->kind == 1 ? text.values[3] : text.values[1]);
          PageSystemRecord block{};
          block.kind = kBlockTitle + k;
          const int32_t top = page->printable.top + dy / scale * gLayoutResolution / 254;
          const int32_t left = page->printable.left + dx / scale * gLayoutResolution / 254;
          block.layoutRect = Rect{Clamp16(top), Clamp16(left), Clamp16(top + TextBlockHeight(text)),
                                  Clamp16(page->printable.right + left - page->printable.left)};
          block.rotation = text.value5;
          AddSystemToPage(score, pageIndex, &block, 0, false);
          page = GetScorePage(score, pageIndex);
          lowest = std::max<int32_t>(lowest, block.layoutRect.bottom);
          placed = true;
        }
        page->nextFree = Clamp16(lowest + (placed ? gap : 0));
      }
    }
    PageRecord* page = GetScorePage(score, pageIndex);
    const int32_t indent = firstSystem ? indentFirst : headerWidth;
    const int32_t available = page->printable.right - 1 - page->printable.left - indent;

    // Fit.
    int32_t j = m;
    int32_t remaining = available;
    while (j < end) {
      const MeasureEntry& e = (*table)[j];
      const bool fits = remaining - e.totalWidth > 0;
      if (!fits) break;
      remaining -= e.totalWidth;
      ++j;
      if (SystemBreakAfter(e) || PageBreakAfter(e)) break;
    }
    while (j > m + 1 && KeepWithNext((*table)[j - 1])) --j;
    const bool nothingFits = j == m;
    if (nothingFits) j = m + 1;
    const bool justified = nothingFits || (settings->justifySystems && (j < end || settings->justifyLastSystem));
    if (justified) {
      JustifySystemMeasures(score, m, j, available);
      LayOutFrom(score, m, count);
    }
    int32_t systemWidth = lineWidth + XStart(score, j) - XStart(score, m);
    if (justified) {
      // The rounding left by the width factors goes into the last measures' note areas.
      int32_t d = systemWidth - available;
      for (int32_t i = j - 1; i >= m && d != 0; --i) {
        MeasureEntry& e = (*table)[i];
        if (d < 0 || e.noteAreaWidth >= d) {
          e.noteAreaWidth -= d;
          e.totalWidth -= d;
          d = 0;
        } else {
          d -= e.noteAreaWidth;
          e.totalWidth -= e.noteAreaWidth;
          e.noteAreaWidth = 0;
        }
      }
      for (int32_t i = m + 1; i < count; ++i) (*table)[i].xStart = (*table)[i - 1].xStart + (*table)[i - 1].totalWidth;
      systemWidth = available;
    }

    // Staves.
    auto startSystem = [&](PageSystemRecord* rec) {
      ClearSystemRecord(rec);
      rec->kind = kBlockMusicSystem;
      rec->firstMeasure = Clamp16(m);
      rec->endMeasure = Clamp16(j);
      rec->firstSystem = firstSystem;
      rec->lastSystem = j >= end;
      const int32_t top = page->nextFree;
      const int32_t bottom = top + (settings->measureNumberBar ? Scaled(20) : 0);
      rec->layoutRect = Rect{Clamp16(top), Clamp16(page->printable.left + indent), Clamp16(bottom),
                             Clamp16(page->printable.left + indent + systemWidth)};
    };
    auto finishSystem = [&](PageSystemRecord* rec) {
      if (RecordCount(rec->staves) == 0) {
        DisposeRecordHandle(rec->staves);
        return;
      }
      page = GetScorePage(score, pageIndex);
      bool hasMusic = false;
      for (int32_t b = 0; b < CountPageBlocks(page); ++b) hasMusic |= (*page->systems)[b].kind == kBlockMusicSystem;
      if (!hasMusic) {
        page->countBeforeFirstSystem = Clamp16(CountPageBlocks(page));
        rec->firstOfPage = 1;
      }
      AddSystemToPage(score, pageIndex, rec, gap, false);
      DisposeRecordHandle(rec->staves);
    };
    PageSystemRecord rec;
    startSystem(&rec);
    rec.staves = NewRecordHandle<PageSystemStaffEntry>(0, kStavesTag);
    bool lineStart = true;
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = GetScoreStaff(score, i);
      if (!staff || !StaffTakesPart(staff)) continue;
      const int32_t height = Scaled((*staff)->geometry.bodyHeight);
      if (lineStart && rec.layoutRect.bottom + height >= page->printable.bottom && RecordCount(rec.staves) > 0 &&
          !settings->keepSystemsWhole) {
        finishSystem(&rec);
        pageIndex = AddPage(score, settings, &printable);
        page = GetScorePage(score, pageIndex);
        startSystem(&rec);
        rec.staves = NewRecordHandle<PageSystemStaffEntry>(0, kStavesTag);
      } else if (lineStart && rec.layoutRect.bottom + height >= page->printable.bottom && settings->keepSystemsWhole) {
        bool hasMusic = false;
        for (int32_t b = 0; b < CountPageBlocks(page); ++b) hasMusic |= (*page->systems)[b].kind == kBlockMusicSystem;
        if (hasMusic) {
          // The whole system moves to a new page, its lines with it.
          pageIndex = AddPage(score, settings, &printable);
          page = GetScorePage(score, pageIndex);
          const int32_t dy = page->nextFree - rec.layoutRect.top;
          rec.layoutRect.top = Clamp16(rec.layoutRect.top + dy);
          rec.layoutRect.bottom = Clamp16(rec.layoutRect.bottom + dy);
          for (int32_t k = 0; k < RecordCount(rec.staves); ++k) {
            (*rec.staves)[k].layoutRect.top = Clamp16((*rec.staves)[k].layoutRect.top + dy);
            (*rec.staves)[k].layoutRect.bottom = Clamp16((*rec.staves)[k].layoutRect.bottom + dy);
          }
        }
      }
      PageSystemStaffEntry entry{};
      entry.staffIndex = Clamp16(i);
      entry.joinedWithNext = (*staff)->joinedToNext;
      entry.firstOfLine = lineStart;
      entry.bodyHeight = (*staff)->geometry.bodyHeight;
      entry.topLineOffset = (*staff)->geometry.refLineDistance;
      entry.upperDistance = (*staff)->geometry.spaceAbove;
      entry.display = (*staff)->geometry.displayMode;
      entry.layoutRect = Rect{rec.layoutRect.bottom, rec.layoutRect.left, Clamp16(rec.layoutRect.bottom + height),
                              rec.layoutRect.right};
      const int32_t n = RecordCount(rec.staves);
      if (!rec.staves || !ResizeRecordHandle(rec.staves, n + 1)) break;
      (*rec.staves)[n] = entry;
      if (!entry.joinedWithNext) rec.layoutRect.bottom = Clamp16(rec.layoutRect.bottom + height);
      lineStart = !entry.joinedWithNext;
    }
    finishSystem(&rec);
    page = GetScorePage(score, pageIndex);
    if (PageBreakAfter((*table)[j - 1]) && j < end) pageIndex = AddPage(score, settings, &printable);
    m = j;
    firstSystem = false;
  }

  // Vertical spreading.
  const int32_t pageCount = GetScorePageCount(score);
  if (settings->spreadSystems)
    for (int32_t p = 0; p < pageCount; ++p) {
      if (settings->dontSpreadLastPage && p == pageCount - 1) continue;
      PageRecord* page = GetScorePage(score, p);
      int32_t n = 0, t = INT32_MAX, h = 0;
      for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
        const PageSystemRecord& s = (*page->systems)[b];
        if (s.kind != kBlockMusicSystem) continue;
        ++n;
        t = std::min<int32_t>(t, s.layoutRect.top);
        h += s.layoutRect.bottom - s.layoutRect.top;
      }
      if (n == 0) continue;
      const int32_t step = (page->printable.bottom - (t + (n - 1) * gap) - (h - page->firstSystemOffset)) / (n + 1);
      if (step <= 0) continue;
      int32_t i = 0;
      for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
        PageSystemRecord& s = (*page->systems)[b];
        if (s.kind != kBlockMusicSystem) continue;
        const int32_t dy = ++i * step;
        s.layoutRect.top = Clamp16(s.layoutRect.top + dy);
        s.layoutRect.bottom = Clamp16(s.layoutRect.bottom + dy);
        for (int32_t k = 0; k < RecordCount(s.staves); ++k) {
          (*s.staves)[k].layoutRect.top = Clamp16((*s.staves)[k].layoutRect.top + dy);
          (*s.staves)[k].layoutRect.bottom = Clamp16((*s.staves)[k].layoutRect.bottom + dy);
        }
      }
    }

  // Headers and footers, on the paper's own rectangle (scaled like the rest).
  PrintInfo paper = gPrintInfo;
  GetScaledPageRect(&margins, &gPrintInfo, &paper.pageRect);
  const double cm = info->horizontalResolution / 2.54 / 100 / scale;
  for (int32_t p = std::max<int32_t>(settings->blankPages, 0); p < pageCount; ++p) {
    for (int k = 0; k < 2; ++k) {
      const HeaderFooterBlock& block = k == 0 ? settings->header : settings->footer;
      PageSystemRecord rec{};
      rec.kind = k == 0 ? kBlockHeader : kBlockFooter;
      const int32_t height = Scaled(HeaderFooterBlockHeight(&block));
      const int32_t left = paper.pageRect.left + std::lround(block.leftDistance * cm);
      const int32_t right = paper.pageRect.right - std::lround(block.rightDistance * cm);
      const int32_t v = std::lround(block.verticalDistance * cm);
      const int32_t top = k == 0 ? paper.pageRect.top + v : paper.pageRect.bottom - v - height;
      rec.layoutRect = Rect{Clamp16(top), Clamp16(left), Clamp16(top + height), Clamp16(right)};
      PageRecord* page = GetScorePage(score, p);
      const int16_t keep = page->nextFree;
      AddSystemToPage(score, p, &rec, 0, false);
      GetScorePage(score, p)->nextFree = keep;
    }
  }

  (*score)->scoreViewMode = savedMode;
  SetResolution(savedResolution);
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) (*staff)->kindHandlers.UpdateMetrics(staff);
  EndScoreUpdate(score);
  return 1;
}

int32_t CountPages(ScoreHandle score) {
  if (!score || !*score) return 0;
  RefreshDirtyScore(score, 7);
  return GetScorePageCount(score);
}

int32_t FitScaleToPageCount(DocumentRecord* document, bool /*reformat*/, PageSettingsRecord* settings,
                            int32_t target, bool clearBreaks) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || !settings) return 0;
  if (clearBreaks) {
    MeasureTableHandle base = (*score)->measureTables[0];
    const int32_t n = RecordCount(base);
    for (int32_t i = std::max(settings->firstMeasure - 1, 0); i < n && i < settings->lastMeasure; ++i)
      (*base)[i].barFlagB = 0;
  }
  const PrintInfo info = gPrintInfo;
  double low = 0.3, high = 1.0, bestExact = 0, nearestScale = 0;
  int32_t nearest = 9999;
  while (high - low > 0.0002) {
    const double scale = (low + high) * 0.5;
    settings->scale = static_cast<float>(scale);
    LayOutPages(document, settings, &info);
    const int32_t n = GetScorePageCount(score);
    if (std::abs(n - target) < std::abs(nearest - target)) {
      nearest = n;
      nearestScale = scale;
    }
    if (n > target) high = scale;
    else if (n < target) low = scale;
    else if (scale > bestExact) {
      bestExact = scale;
      low = scale;
    } else {
      high = scale - 0.0001;
    }
  }
  settings->scale = static_cast<float>(bestExact > 0 ? bestExact : nearestScale > 0 ? nearestScale : (low + high) * 0.5);
  LayOutPages(document, settings, &info);
  return nearest;
}

int32_t FitScoreToPageCount(DocumentRecord* document, bool reformat, PageSettingsRecord* settings, int32_t target) {
  // FIXME: page objects keep their pages while fitting once page objects exist.
  int32_t n = FitScaleToPageCount(document, reformat, settings, target, false);
  if (n != target && n < 9999) {
    n = FitScaleToPageCount(document, false, settings, target, true);
    if (n != target && n < 9999) n = FitScaleToPageCount(document, false, settings, n, true);
  }
  return n;
}

void RescalePageLayout(DocumentRecord* document, PageSettingsRecord* /*settings*/, int16_t from, int16_t to) {
  if (!document || !document->currentScore || from <= 0) return;
  ScoreHandle score = document->currentScore;
  const float factor = static_cast<float>(to) / static_cast<float>(from);
  MeasureTableHandle table = (*score)->measureTables[3];
  for (int32_t i = 0; i < RecordCount(table); ++i) {
    MeasureEntry& e = (*table)[i];
    const int32_t areaEnd = e.xStart + e.notesOffset + e.noteAreaWidth;
    e.xStart = static_cast<int32_t>(std::floor(e.xStart * factor));
    e.notesOffset = static_cast<int32_t>(std::floor(e.notesOffset * factor));
    e.trailingSpace = static_cast<int32_t>(std::floor(e.trailingSpace * factor));
    e.noteAreaWidth = std::max(0, static_cast<int32_t>(std::floor(areaEnd * factor)) - e.xStart - e.notesOffset);
    e.totalWidth = e.notesOffset + e.noteAreaWidth + e.trailingSpace;
  }
  for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
    PageRecord* page = GetScorePage(score, p);
    page->printable = Rect32{static_cast<int32_t>(page->printable.left * factor),
                             static_cast<int32_t>(page->printable.right * factor),
                             static_cast<int32_t>(page->printable.top * factor),
                             static_cast<int32_t>(page->printable.bottom * factor)};
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      PageSystemRecord* s = GetPageBlock(page, b);
      ScaleRectByFactor(&s->layoutRect, factor);
      for (int32_t k = 0; k < CountSystemStaves(s); ++k) ScaleRectByFactor(&GetSystemStaff(s, k)->layoutRect, factor);
    }
  }
}
