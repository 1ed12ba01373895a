/*
 * Keeps a score's page layout as nested lists: the score holds the page records, a page holds its
 * blocks, and a block holds its staff entries, all in resizable handles. LayOutPages drops the old
 * list, stores the print record and resolution in file-level state that AddPage and the header
 * code read, then runs the passes system by system and adds headers, footers and page objects. The
 * text routines measure or draw the title and header texts whose heights push the music down. Page
 * fitting works by repeating that whole layout at different scales, while rescaling only
 * multiplies the finished coordinates.
 */
#include "engraving/layout/page_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "engraving/layout/page_passes.h"
#include "engraving/layout/page_settings.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/graphics_port.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"
#include "score/structure/staff_groups.h"
#include "score/staff_record.h"
#include "score/objects/graphic_objects.h"
#include "score/instruments/instrument_staves.h"
#include "score/time/measure_attributes.h"
#include "score/score_host.h"
#include "score/staff_symbols.h"
#include "text/staff_texts/staff_texts.h"
#include "text/lyrics/lyrics_import.h"
#include "text/measuring_port.h"
#include "graphics/fonts/port_text.h"
#include "engraving/drawing/mirror.h"

namespace {

constexpr FourCharTag kPagesTag = MakeTag("mapp");
constexpr FourCharTag kSystemsTag = MakeTag("msys");

// Rect lists top, left, bottom, right, so the printable area starts out 770 high and 523 wide, on
// paper that reaches 36 beyond it on each side. LayOutPages replaces this record, and AddPage
// reads it.
PrintInfo gPrintInfo{0, 72, 72, Rect{0, 0, 770, 523}, Rect{-36, -36, 806, 559}};
int16_t gLayoutResolution = 72;

// Turns a length in 72nds of an inch into layout units: 36 at a resolution of 144 gives 72.
int32_t Scaled(int32_t points72) { return MulDivRound(points72, gLayoutResolution, 72); }

// The staff handles are stored inside the block list, so they must go before the list that holds
// them. The page record itself belongs to the page list and stays.
void FreePageContents(PageRecord& page) {
  const int32_t n = RecordCount(page.systems);
  for (int32_t i = 0; i < n; ++i) DisposeRecordHandle((*page.systems)[i].staves);
  DisposeRecordHandle(page.systems);
}

// Marks first to last inclusive, clipped to the table; an empty range after clipping marks
// nothing. Bits are added with OR, so marks set earlier for the same measure survive.
void MarkMeasures(uint8_t* bytes, int32_t count, int32_t first, int32_t last, uint8_t bits) {
  first = std::max(first, 0);
  last = std::min(last, count - 1);
  for (int32_t m = first; m <= last; ++m) bytes[m] |= bits;
}

}  // namespace

PageListHandle GetScorePages(ScoreHandle score) {
  return score && *score ? reinterpret_cast<PageListHandle>((*score)->pages) : nullptr;
}

int32_t GetScorePageCount(ScoreHandle score) { return RecordCount(GetScorePages(score)); }

// The index counts from 0. The pointer reaches into the page list's own storage, so don't keep it
// across AddPage, which resizes that list.
PageRecord* GetScorePage(ScoreHandle score, int32_t index) {
  PageListHandle pages = GetScorePages(score);
  if (index < 0 || index >= RecordCount(pages)) return nullptr;
  return &(*pages)[index];
}

int32_t CountPageBlocks(const PageRecord* page) { return page ? RecordCount(page->systems) : 0; }

// Like GetScorePage, this points into a list that can move: fetch the block again after
// AddSystemToPage has added to the same page.
PageSystemRecord* GetPageBlock(PageRecord* page, int32_t index) {
  if (!page || index < 0 || index >= RecordCount(page->systems)) return nullptr;
  return &(*page->systems)[index];
}

int32_t CountSystemStaves(const PageSystemRecord* system) { return system ? RecordCount(system->staves) : 0; }

PageSystemStaffEntry* GetSystemStaff(PageSystemRecord* system, int32_t index) {
  if (!system || index < 0 || index >= RecordCount(system->staves)) return nullptr;
  return &(*system->staves)[index];
}

// The score argument is ignored: one resolution is shared by all scores, and it stays at the value
// of the last layout even after LayOutPages has restored the drawing resolution.
int16_t GetPageLayoutResolution(ScoreHandle) { return gLayoutResolution; }
const PrintInfo* GetPageLayoutPrintInfo() { return &gPrintInfo; }

// At 72 per inch the sheet rounds to 595 by 842; with an inset of 36 the result has the same
// rectangles as the initial gPrintInfo.
void MakeA4PrintInfo(int16_t resolution, PrintInfo* out) {
  out->device = 0;
  out->horizontalResolution = out->verticalResolution = resolution;
  // 21 x 29.7 cm; a desktop printer images all but the sheet's outer 12.7 mm.
  const int16_t inset = SaturateToSymmetricInt16(std::lround(kA4UnprintableInches * resolution));
  const int16_t width = SaturateToSymmetricInt16(std::lround(21.0 / 2.54 * resolution));
  const int16_t height = SaturateToSymmetricInt16(std::lround(29.7 / 2.54 * resolution));
  // The origin is the top left corner of the printable area, so the paper's own top and left edges
  // are negative.
  out->paperRect = Rect{static_cast<int16_t>(-inset), static_cast<int16_t>(-inset), static_cast<int16_t>(height - inset),
                        static_cast<int16_t>(width - inset)};
  out->pageRect = Rect{0, 0, static_cast<int16_t>(height - 2 * inset), static_cast<int16_t>(width - 2 * inset)};
}

// Overwrites the staves handle without disposing of it, so a record that still owns its staves
// must release them or hand them over first.
void ClearSystemRecord(PageSystemRecord* record) {
  if (record) std::memset(record, 0, sizeof *record);
}

// Appends an empty page and returns its index from 0, or -1 when memory runs out. Without settings
// the page takes gPrintInfo unchanged; with them the page rectangle is first scaled, then cut down
// to the printable part for this page index.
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
  // Taken after the resize, since growing the list may move the records.
  PageRecord& page = (*pages)[index];
  std::memset(&page, 0, sizeof page);
  // The page keeps the pointer and not a copy, so the settings must outlive the page list.
  page.settings = settings;
  // Rect32 lists left, right, top, bottom, unlike Rect, hence the reordering.
  page.printable = Rect32{info.pageRect.left, info.pageRect.right, info.pageRect.top, info.pageRect.bottom};
  page.nextFree = info.pageRect.top;
  // The music starts below a header that the page shows.
  if (settings) {
    const int32_t header = HeaderBottomOnPage(settings, &gPrintInfo, index);
    // INT32_MIN stands for a page without a header. The maximum keeps a header that ends above the
    // printable top from pulling the music up past it.
    if (header != INT32_MIN) page.nextFree = SaturateToSymmetricInt16(std::max<int32_t>(page.nextFree, header));
  }
  page.countBeforeFirstSystem = -1;
  return index;
}

int32_t AddSystemToPage(ScoreHandle score, int32_t pageIndex, const PageSystemRecord* record, int16_t gap,
                        bool insertFirst) {
  // Adds a copy of the record at the end, or at the front with insertFirst, and returns its
  // position or -1. The staves are duplicated, so the caller still owns the handle in its own
  // record.
  PageRecord* page = GetScorePage(score, pageIndex);
  if (!page || !record) return -1;
  if (!page->systems) {
    page->systems = NewRecordHandle<PageSystemRecord>(0, kSystemsTag);
    if (!page->systems) return -1;
  }
  PageSystemRecord copy = *record;
  copy.staves = DuplicateRecordHandle(record->staves);
  // A block without staves is valid; only a duplicate that failed to be made ends the call.
  if (record->staves && !copy.staves) return -1;
  if (copy.kind == kBlockMusicSystem) {
    // The page's first block of music starts the page.
    bool first = true;
    // Blocks of other kinds, such as a header, don't count, so music that follows them still marks
    // its first measure as the first of the page.
    for (int32_t b = 0; b < RecordCount(page->systems); ++b) first &= (*page->systems)[b].kind != kBlockMusicSystem;
    MeasureTableHandle table = (*score)->measureTables[3];
    if (first && table && copy.firstMeasure >= 0 && copy.firstMeasure < RecordCount(table))
      (*table)[copy.firstMeasure].firstOfPage = 1;
    const int32_t n = RecordCount(copy.staves);
    std::vector<int16_t> staves(static_cast<size_t>(n));
    // Four join values per staff in one flat array, passed on as rows of four: staff 2 of the
    // system has entries 8 to 11. They are worked out here because they are asked for with the
    // list of staves this system shows.
    std::vector<int32_t> joins(static_cast<size_t>(n) * 4);
    for (int32_t i = 0; i < n; ++i) staves[static_cast<size_t>(i)] = (*copy.staves)[i].staffIndex;
    const SystemStaffList list{staves.data(), n};
    SetSystemBarLineJoins(score, &list, reinterpret_cast<int32_t(*)[4]>(joins.data()));
    for (int32_t i = 0; i < n; ++i)
      std::memcpy((*copy.staves)[i].barlineJoin, &joins[static_cast<size_t>(i) * 4], sizeof(int32_t) * 4);
  }
  const int32_t count = RecordCount(page->systems);
  if (!ResizeRecordHandle(page->systems, count + 1)) {
    // The page has not taken over the duplicated staves yet, so they are released here or they
    // would leak.
    DisposeRecordHandle(copy.staves);
    return -1;
  }
  // Read after the resize, which may have moved the list.
  PageSystemRecord* list = *page->systems;
  int32_t at = count;
  if (insertFirst) {
    // Source and target overlap, which memmove allows and memcpy doesn't. The new last slot makes
    // room for the shift.
    std::memmove(list + 1, list, sizeof *list * count);
    at = 0;
  }
  // From here the page owns the duplicated staves, and FreePageContents disposes of them.
  list[at] = copy;
  // The free position follows the block just added, wherever it went in the list: a bottom of 200
  // with a gap of 12 gives 212. Callers that add a block outside the flow of music must put the
  // old value back.
  page->nextFree = SaturateToSymmetricInt16(static_cast<int32_t>(copy.layoutRect.bottom) + gap);
  return at;
}

void FreeScorePages(ScoreHandle score) {
  if (!score || !*score) return;
  // A pending refresh runs while the pages still exist, and is skipped while an update lock is
  // held.
  if ((*score)->updateLock == 0) RefreshDirtyScore(score, 7);
  PageListHandle pages = GetScorePages(score);
  const int32_t n = RecordCount(pages);
  for (int32_t i = 0; i < n; ++i) FreePageContents((*pages)[i]);
  DisposeRecordHandle(pages);
  (*score)->pages = nullptr;
  // Table 0 stays: it is the base that justification reads its width factors from and that the
  // measure content falls back on.
  for (int mode = 1; mode <= 3; ++mode)
    if ((*score)->measureTables[mode]) DisposeRecordHandle((*score)->measureTables[mode]);
}

void FreeDocumentPages(DocumentRecord* document) {
  if (!document || !document->currentScore) return;
  FreeScorePages(document->currentScore);
  MarkScoreDirty(document->currentScore, 3);
}

// Page numbers count from 1, so page 1 reads index 0. The first block of a listed kind decides
// which settings apply; a page that doesn't exist has no blocks and gets the first settings.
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

// ---- Staff content per measure ------------------------------------------------------------

void ComputeStaffMeasureContent(ScoreHandle score, StaffHandle staff, uint8_t multiRestMode,
                                StaffMeasureContent* out) {
  if (!out) return;
  // Cleared before the checks, so an early return leaves an empty result and not that of an
  // earlier staff.
  out->bytes.clear();
  if (!score || !staff) return;
  MeasureTableHandle table = (*score)->measureTables[(*score)->scoreViewMode == 3 ? 3 : 0];
  if (!table) table = (*score)->measureTables[0];
  // Table and score can disagree on the number of measures; the smaller count keeps both in range.
  const int32_t count = std::min<int32_t>(RecordCount(table), (*score)->measureCount);
  if (count <= 0) return;
  out->bytes.assign(static_cast<size_t>(count), 0);
  uint8_t* bytes = out->bytes.data();
  // Ticks outside the score land in the first or last measure. With starts 0, 480 and 960, tick
  // 500 tries measure 1, then 2, and settles on 1.
  auto measureAt = [&](int64_t tick) {
    tick = std::clamp<int64_t>(tick, 0, INT32_MAX);
    int32_t lo = 0, hi = count - 1;
    while (lo < hi) {  // the last measure starting at or before the tick
      // Rounds up so that lo = mid makes progress: with lo 2 and hi 3, rounding down would give 2
      // again and loop forever.
      const int32_t mid = (lo + hi + 1) / 2;
      if (static_cast<int64_t>((*table)[mid].startTick) <= tick) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };

  if ((*staff)->kind == kAudioTrackStaff) {
    auto length = ScorePlayback().GetAudioTrackLengthTicks;
    const int32_t ticks = length ? length(staff) : 0;
    // Uses the last sounding tick, so audio that ends exactly on a bar line doesn't mark the next
    // measure: with measures of 960, a length of 1920 ends at tick 1919 in measure 1.
    if (ticks > 0) MarkMeasures(bytes, count, 0, measureAt(static_cast<int64_t>(ticks) - 1), kContentNotes);
  } else {
    const int32_t n = (*staff)->symbolCount;
    for (int32_t i = 0; i < n; ++i) {
      const StaffSymbol* symbol = GetStaffSymbol(staff, i);
      // Rests and fillers leave their measure unmarked, which is what lets a staff count as empty.
      if (!symbol || symbol->pitch == kRestPitch || symbol->pitch == kFillerPitch) continue;
      const int64_t start = GetSymbolTime(staff, i);
      // The end is inclusive and a symbol fills at least one tick: start 0 with duration 960 ends
      // at 959, inside its own measure.
      const int64_t end = start + std::max<int64_t>(symbol->duration, 1) - 1;
      const bool repeat = symbol->pitch <= kRepeatOneMeasure;
      // Repeat signs get their own bit only when bit 2 of the mode is set; otherwise they count as
      // notes.
      const uint8_t bits = repeat && (multiRestMode & 2) ? kContentRepeatSign : kContentNotes;
      MarkMeasures(bytes, count, measureAt(start), measureAt(end), bits);
    }
  }

  // Changes keep their measure apart; measure 0 always starts with its signs.
  for (int32_t m = 1; m < count; ++m) {
    const bool timeChange = std::memcmp(&(*table)[m].timeSig, &(*table)[m - 1].timeSig, sizeof(TimeSignature)) != 0;
    if (timeChange || FindAttributeChangeAt(staff, m) >= 0) bytes[m] |= kContentNoJoin;
  }
  for (int32_t i = 0; i < CountGraphicObjects(staff); ++i) {
    const GraphicObject* object = GetGraphicObject(staff, i);
    if (!object || object->hidden) continue;
    // Objects placed by position hold an x coordinate that must be turned into a time first; for
    // the others box.left is already a tick.
    const int64_t tick = object->byPosition ? XPositionToTime(score, object->box.left / 32) : object->box.left;
    bytes[measureAt(tick)] |= kContentNoJoin;
  }
  for (int32_t i = 0; i < CountStaffTexts(staff); ++i) {
    const TextItem* item = GetStaffTextItem(staff, i);
    if (!item || item->kind != kFreeTextItem) continue;
    const char* text = GetStaffTextItemString(staff, i);
    // Text starting with a dollar sign has a bit of its own, so StaffHasContentInRange can tell a
    // staff that shows nothing but such text.
    bytes[measureAt(item->start)] |= text[0] == '$' ? kContentDollarText : kContentNoJoin;
  }
}

bool StaffHasContentInRange(ScoreHandle score, const PageSettingsRecord* settings,
                            const std::vector<StaffMeasureContent>& contents, int32_t staffIndex, int32_t first,
                            int32_t end, bool* textOnly) {
  // Tells whether a staff is to be shown for measures first up to but not including end. A missing
  // staff, missing settings or an exemption answers true, so hiding needs a positive finding of
  // emptiness.
  if (textOnly) *textOnly = false;
  StaffHandle staff = GetScoreStaff(score, staffIndex);
  if (!staff || !settings || !settings->hideEmptyStaves) return true;
  if ((*staff)->neverHideInLayout) return true;
  if (settings->keepUntilFirstAppearance && !(*staff)->appearedInLayout) return true;
  // The staff and the staves joined to it share their line, so they show or hide together.
  int32_t lineFirst = staffIndex;
  // Walks back to the first staff of the joined group. If staff 2 is joined to 3, a question about
  // staff 3 starts at 2 and examines both.
  while (lineFirst > 0) {
    StaffHandle before = GetScoreStaff(score, lineFirst - 1);
    if (!before || !(*before)->joinedToNext) break;
    --lineFirst;
  }
  bool dollar = false;
  for (int32_t i = lineFirst; i < (*score)->staffCount; ++i) {
    if (i < static_cast<int32_t>(contents.size()))
      for (int32_t m = first; m < end; ++m) {
        const uint8_t c = contents[static_cast<size_t>(i)].At(m);
        // Any other bit settles the matter, including the one for signs and changes, not just
        // notes. Dollar text alone keeps the search going, since it also has to be reported
        // through textOnly.
        if (c & ~kContentDollarText) return true;
        dollar |= (c & kContentDollarText) != 0;
      }
    StaffHandle s = GetScoreStaff(score, i);
    // Checked after the staff's own measures, so the last staff of the group is still included.
    if (!s || !(*s)->joinedToNext) break;
  }
  if (dollar && textOnly) *textOnly = true;
  return dollar;
}

// ---- Document texts, headers and footers --------------------------------------------------------

int32_t CmHundredthsToPixels(int32_t hundredths, double resolution) {
  // 2.54 cm make an inch: 254 hundredths at a resolution of 72 give 72 pixels.
  return static_cast<int32_t>(std::lround(hundredths * resolution / 2.54 / 100));
}

// Measures the block, and draws it too when draw is set. The rectangle supplies only the left and
// right edges; top sets the height, and nothing is wrapped or clipped. Flag 0 aligns left, 255
// right, other values centre, in the drawing and in the returned box alike.
void DrawDocumentTextBlock(bool draw, const Rect* rect, int32_t top, const DocumentTextBlock* text, Rect* out) {
  if (out) *out = Rect{};
  if (!rect || !text) return;
  // Measured in its font whatever port the caller has (none while a tool
  // without windows lays pages out): a text of no height would let the
  // first system run into it.
  std::optional<ScopedMeasuringPort> measuring;
  if (!draw) measuring.emplace();
  TextStyleRecord r{text->style.tsFont, text->style.tsFace, text->style.tsSize, text->style.tsColor};
  ApplyTextStyleRecord(nullptr, &r);
  FontInfoF info{};
  GetFontInfo(&info);
  // Bounded by the array, so a text that fills it without a terminating zero is still read
  // correctly.
  const size_t length = strnlen(text->text, sizeof text->text);
  const float lineHeight = info.ascent + info.descent + info.leading;
  // y is the baseline, which lies one ascent below the top of the line.
  float y = static_cast<float>(top) + info.ascent;
  float widest = 0;
  int32_t lines = 0;
  size_t from = 0;
  // The <= lets the empty piece after a final line break count: "A" followed by one break takes
  // two lines, and an empty text takes one.
  while (from <= length) {
    size_t to = from;
    while (to < length && text->text[to] != '\r' && text->text[to] != '\n') ++to;
    const int32_t n = static_cast<int32_t>(to - from);
    const float width = n > 0 ? MeasureUTF8TextWidth(text->text + from, 0, n) : 0.0f;
    widest = std::max(widest, width);
    if (draw && n > 0) {
      float x = rect->left;
      if (text->flag == 255) x = rect->right - width;
      else if (text->flag != 0) x = (rect->left + rect->right - width) / 2;
      // UTF-8 in the style's font (the glyph-string call would draw the
      // music font); a mirrored page starts the line at its mirrored end.
      MirrorMoveToF(IsMirrorDrawing() ? x + width : x, y);
      DrawUTF8Text(text->text + from, 0, n);
    }
    ++lines;
    y += lineHeight;
    from = to + 1;
  }
  if (draw) ForeColor(33);
  if (out) {
    // Rounded once for the whole block, so fractions of a line height don't add up to an error
    // over many lines.
    const int32_t height = static_cast<int32_t>(std::lround(lines * lineHeight));
    int32_t left = rect->left, right = rect->right;
    // Rounded up, so the box isn't narrower than its widest line.
    const int32_t w = static_cast<int32_t>(std::ceil(widest));
    if (text->flag == 255) left = right - w;
    else if (text->flag != 0) left = (rect->left + rect->right - w) / 2;
    right = left + w;
    *out = Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(static_cast<int64_t>(top) + height), SaturateToSymmetricInt16(right)};
  }
}

int16_t GetDocumentTextBlockHeight(const PageSettingsRecord* settings, const DocumentTextBlock* text) {
  if (!text || !text->text[0]) return 0;
  // A rectangle near the int16 limit, used just for measuring; only the difference between the
  // resulting bottom and top matters.
  const Rect square{0, 0, 32000, 32000};
  Rect taken{};
  DrawDocumentTextBlock(false, &square, 0, text, &taken);
  // The distance added to the text height comes from a different slot for settings of kind 1. It
  // is in hundredths of a centimetre and is converted at the current resolution.
  const int16_t dy = static_cast<int16_t>(settings && settings->kind == 1 ? text->values[3] : text->values[1]);
  return SaturateToSymmetricInt16(static_cast<int64_t>(taken.bottom - taken.top) + CmHundredthsToPixels(dy, GetResolution()));
}

int32_t MeasureHeaderTextHeight(const PageSettingsRecord* settings, const DocumentTextBlock* text) {
  if (!text || !text->text[0]) return 0;
  const Rect square{0, 0, 32000, 32000};
  Rect taken{};
  DrawDocumentTextBlock(false, &square, 0, text, &taken);
  const int32_t resolution = std::max<int32_t>(1, GetResolution());
  // The pages are laid out at the page scale: a layout unit is 1 / scale
  // of the paper's.
  const double scale = settings && settings->scale > 0 ? settings->scale : 1.0;
  // An inch is 254 tenths of a millimetre, so the result is in tenths of a millimetre times the
  // scale: 36 pixels at resolution 72 are 127, and at scale 0.5 the 63.5 is cut to 63.
  return static_cast<int32_t>(std::trunc((taken.bottom - taken.top) * 254.0 / resolution * scale));
}

StyledTextRecord* BuildLyricsPagesText(StaffHandle staff) {
  ScoreHandle score = staff ? (*staff)->score : nullptr;
  if (!score) return nullptr;
  // The text is built with view mode 0 in force, so the score's own mode is saved here and put
  // back before returning.
  const int32_t mode = (*score)->scoreViewMode;
  (*score)->scoreViewMode = 0;
  StyledTextRecord* text = BuildBandTextRecord(staff, 1, false, false, nullptr, 0, 0, 0);
  (*score)->scoreViewMode = mode;
  return text;
}

namespace {

bool HeaderFooterHasText(const HeaderFooterBlock& block) {
  for (const auto& text : block.texts)
    if (text[0]) return true;
  return false;
}

// Where the header (k 0) or footer (k 1) stands on the paper of the print
// record, laid out at the page scale. A block without texts draws nothing
// and takes no room.
Rect HeaderFooterLayoutRect(const PageSettingsRecord* settings, const PrintInfo* info, int k) {
  PageMargins margins = PageMarginsOf(settings);
  PrintInfo paper = *info;
  // Reads the unscaled record and writes into the copy, so the caller's print record stays as it
  // was.
  GetScaledPageRect(&margins, info, &paper.pageRect);
  // Scales under 0.1 count as 1, the same rule as in LayOutPages, so that headers and music share
  // one scale.
  const double scale = settings->scale >= 0.1f ? settings->scale : 1.0;
  const HeaderFooterBlock& block = k == 0 ? settings->header : settings->footer;
  const int32_t height = HeaderFooterHasText(block) ? Scaled(HeaderFooterBlockHeight(&block)) : 0;
  // At scale 0.5 and resolution 72 this is 144: 2.54 cm then take 144 layout units, which shrink
  // back to 72 on paper.
  const double resolution = info->horizontalResolution / scale;
  const int32_t left = paper.pageRect.left + CmHundredthsToPixels(block.leftDistance, resolution);
  const int32_t right = paper.pageRect.right - CmHundredthsToPixels(block.rightDistance, resolution);
  const int32_t v = CmHundredthsToPixels(block.verticalDistance, resolution);
  // A header hangs down from the top edge; a footer's height is subtracted, so its bottom keeps
  // the set distance from the page's lower edge.
  const int32_t top = k == 0 ? paper.pageRect.top + v : paper.pageRect.bottom - v - height;
  return Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(top + height),
              SaturateToSymmetricInt16(right)};
}

}  // namespace

int32_t HeaderBottomOnPage(const PageSettingsRecord* settings, const PrintInfo* info, int32_t pageIndex) {
  // INT32_MIN means no header takes up room here, and AddPage then starts the music at the
  // printable top.
  if (!settings || !info || !HeaderFooterHasText(settings->header)) return INT32_MIN;
  // The header is left out of the first numbered page when it says so.
  if (pageIndex == std::max<int32_t>(settings->blankPages, 0) && settings->header.notOnFirstPage) return INT32_MIN;
  return HeaderFooterLayoutRect(settings, info, 0).bottom;
}

void AddHeaderFooterSystems(ScoreHandle score, const PageSettingsRecord* settings, const PrintInfo* info) {
  if (!score || !settings || !info) return;
  const int32_t pageCount = GetScorePageCount(score);
  // Covers the pages that exist at this moment, so it has to run after the passes that add pages.
  // Blank pages at the front get neither block.
  for (int32_t p = std::max<int32_t>(settings->blankPages, 0); p < pageCount; ++p) {
    for (int k = 0; k < 2; ++k) {
      PageSystemRecord rec{};
      rec.kind = k == 0 ? kBlockHeader : kBlockFooter;
      rec.layoutRect = HeaderFooterLayoutRect(settings, info, k);
      PageRecord* page = GetScorePage(score, p);
      // AddSystemToPage moves the free position to the bottom of the block; for a footer that
      // would leave the page looking full. The value is put back after each block.
      const int16_t keep = page->nextFree;
      AddSystemToPage(score, p, &rec, 0, false);
      GetScorePage(score, p)->nextFree = keep;
    }
  }
}

// Stretches or squeezes measures first up to but not including end to fill the width. Only the
// width factors change; the offsets and widths in the table must already be filled in, as they are
// the input.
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
  // The space before the notes keeps its size, the rest shares the change. Width 500 with offsets
  // of 100, note areas of 300 and trailing space of 20 gives 400 / 320 = 1.25.
  double factor = n == 0 ? 1.0 : static_cast<double>(width - f) / static_cast<double>(t + n);
  // Written as a negation so that NaN is caught along with zero and negative factors, which arise
  // when the offsets alone fill the width.
  if (!(factor > 0)) factor = 0.1;
  for (int32_t i = first; i < end; ++i) {
    // Starts from the base table's factor, so justifying the same system again doesn't compound: a
    // base of 1000 at 1.25 gives 1250 each time. The clamp keeps the result within uint16 and
    // above zero.
    const double w = std::floor((*base)[i].widthFactor * factor);
    (*table)[i].widthFactor = static_cast<uint16_t>(std::clamp(w, 1.0, 65535.0));
  }
}

namespace {

// Has to follow a change of resolution, which is why LayOutPages calls it both after setting the
// layout resolution and after restoring the old one.
void UpdateStaffMetrics(ScoreHandle score) {
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) (*staff)->kindHandlers.UpdateMetrics(staff);
}

}  // namespace

// The passes run in this order; each is a page_pass_*.cpp of its own (page_passes.h).
int16_t LayOutPages(DocumentRecord* document, PageSettingsRecord* settings, const PrintInfo* info) {
  // Returns 1 here as well as at the end, so the result doesn't tell whether a layout took place.
  if (!document || !document->currentScore || !settings || !info) return 1;
  ScoreHandle score = document->currentScore;
  // Set before the passes, because AddPage takes its rectangles from this record and not from an
  // argument.
  gPrintInfo = *info;
  const int16_t savedResolution = GetResolution();
  const int32_t savedMode = (*score)->scoreViewMode;
  // Comes before the update begins, since FreeScorePages refreshes a dirty score only when no
  // update lock is held.
  FreeScorePages(score);
  BeginScoreUpdate(score);
  gLayoutResolution = info->horizontalResolution > 0 ? info->horizontalResolution : 72;
  SetResolution(gLayoutResolution);
  UpdateStaffMetrics(score);

  page_passes::LayoutPassState state{
      .document = document, .settings = settings, .info = info, .score = score, .resolution = gLayoutResolution};
  document->currentPageScale = settings->scale;
  state.scale = settings->scale >= 0.1f ? settings->scale : 1.0;
  // The gap is in hundredths of a centimetre on paper, so it is divided by the scale: 100 at
  // resolution 72 gives 28 units at scale 1 and 57 at scale 0.5.
  state.gap = SaturateToSymmetricInt16(std::lround(settings->systemGap / state.scale * info->horizontalResolution / 2.54 / 100));
  page_passes::CopyPageMeasureTable(state);
  page_passes::JoinMeasureRuns(state);
  page_passes::LayOutPageMeasures(state);
  // One round per system. The passes must move state.last past state.first, as it becomes the next
  // start; a round that left it in place would repeat forever.
  for (state.first = state.start; state.first < state.end; state.first = state.last) {
    // Runs while there is no page yet. If it fails the loop ends, but the steps below still run,
    // so the view mode and resolution are restored.
    if (state.pageIndex < 0 && !page_passes::AddFirstPages(state)) break;
    page_passes::IndentSystem(state);
    page_passes::FitSystem(state);
    page_passes::ReserveCourtesySigns(state);
    page_passes::SettleSystemWidth(state);
    page_passes::PlaceSystemStaves(state);
    state.firstSystem = false;
  }
  page_passes::SpreadSystems(state);
  page_passes::AddLyricsPages(state);
  // Headers and footers, on the paper's own rectangle (scaled like the rest).
  AddHeaderFooterSystems(score, settings, info);
  {
    // PlacePageObjects gets the page rectangle of a copy, so the caller's print record can't be
    // changed through it.
    PrintInfo printable = *info;
    PlacePageObjects(document, settings, info, &printable.pageRect);
  }

  (*score)->scoreViewMode = savedMode;
  // The resolution goes back before the metrics are updated, or the staves would keep sizes meant
  // for the page layout.
  SetResolution(savedResolution);
  UpdateStaffMetrics(score);
  EndScoreUpdate(score);
  return 1;
}

int32_t CountPages(ScoreHandle score) {
  if (!score || !*score) return 0;
  // The refresh comes first so that the count isn't taken from a list that is out of date.
  RefreshDirtyScore(score, 7);
  return GetScorePageCount(score);
}

// Looks for the largest scale between 0.3 and 1 that gives the target number of music pages, by
// bisection, taking for granted that a smaller scale doesn't need more pages. Halving 0.7 down to
// 0.0002 takes 12 rounds, each a full layout, plus one at the end. Returns the count closest to
// the target, or 0 without a score or settings.
int32_t FitScaleToPageCount(DocumentRecord* document, bool /*reformat*/, PageSettingsRecord* settings,
                            int32_t target, bool clearBreaks) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || !settings) return 0;
  if (clearBreaks) {
    MeasureTableHandle base = (*score)->measureTables[0];
    const int32_t n = RecordCount(base);
    // The settings count measures from 1 and include the last: 5 to 8 clears indices 4 to 7. This
    // changes the base table itself, and nothing here puts the flags back.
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
    // Pages that page objects added are not fitted: they keep their pages.
    const int32_t n = GetMusicPageCount(score);
    // A strict comparison, so among equally close counts the first scale tried is kept.
    if (std::abs(n - target) < std::abs(nearest - target)) {
      nearest = n;
      nearestScale = scale;
    }
    if (n > target) high = scale;
    else if (n < target) low = scale;
    else if (scale > bestExact) {
      bestExact = scale;
      // An exact hit isn't the end: the search moves up to find a larger scale with the same
      // count. A hit at 0.65 is followed by a try at 0.825.
      low = scale;
    } else {
      high = scale - 0.0001;
    }
  }
  settings->scale = static_cast<float>(bestExact > 0 ? bestExact : nearestScale > 0 ? nearestScale : (low + high) * 0.5);
  // The last trial may have used another scale than the chosen one, so the pages are laid out once
  // more.
  LayOutPages(document, settings, &info);
  return nearest;
}

// Tries with the breaks in place first, then with them cleared. If the target still can't be met,
// the count that was reached becomes the target: wanting 3 but getting 4, the third call finds the
// largest scale that gives 4. The breaks stay cleared in either case.
int32_t FitScoreToPageCount(DocumentRecord* document, bool reformat, PageSettingsRecord* settings, int32_t target) {
  int32_t n = FitScaleToPageCount(document, reformat, settings, target, false);
  if (n != target && n < 9999) {
    n = FitScaleToPageCount(document, false, settings, target, true);
    if (n != target && n < 9999) n = FitScaleToPageCount(document, false, settings, n, true);
  }
  return n;
}

// Converts a finished layout from one resolution to another without running the passes, so
// measures stay on their systems and pages.
void RescalePageLayout(DocumentRecord* document, PageSettingsRecord* /*settings*/, int16_t from, int16_t to) {
  if (!document || !document->currentScore || from <= 0) return;
  ScoreHandle score = document->currentScore;
  const float factor = static_cast<float>(to) / static_cast<float>(from);
  MeasureTableHandle table = (*score)->measureTables[3];
  for (int32_t i = 0; i < RecordCount(table); ++i) {
    MeasureEntry& e = (*table)[i];
    // Taken from the old values before they are overwritten. With factor 0.5, start 11, offset 5
    // and width 21 end at 37, which becomes 18; the new width is 18 - 5 - 2 = 11. Halving the
    // width by itself would give 10 and leave a gap.
    const int32_t areaEnd = e.xStart + e.notesOffset + e.noteAreaWidth;
    e.xStart = static_cast<int32_t>(std::floor(e.xStart * factor));
    e.notesOffset = static_cast<int32_t>(std::floor(e.notesOffset * factor));
    e.trailingSpace = static_cast<int32_t>(std::floor(e.trailingSpace * factor));
    e.noteAreaWidth = std::max(0, static_cast<int32_t>(std::floor(areaEnd * factor)) - e.xStart - e.notesOffset);
    // Summed from the rounded parts, so the total still matches them exactly.
    e.totalWidth = e.notesOffset + e.noteAreaWidth + e.trailingSpace;
    e.courtesyReserve = static_cast<int32_t>(std::floor(e.courtesyReserve * factor));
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
      // Staff rectangles are scaled one by one along with their block's, as each holds coordinates
      // of its own.
      for (int32_t k = 0; k < CountSystemStaves(s); ++k) ScaleRectByFactor(&GetSystemStaff(s, k)->layoutRect, factor);
    }
  }
}
