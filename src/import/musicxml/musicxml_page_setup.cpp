/*
 * Turns the page layout gathered from a MusicXML file into document settings, measure flags and
 * per-measure staff events. ApplyMusicXmlPageSetup drives the work inside one score update, and
 * its order matters: FillLayoutRecords completes the shared layout state in place, and the paper,
 * break, margin and spacing steps then read its rectangles and measure ranges. Staff spacing comes
 * last, after a refresh, because it works from the staves' stored geometry. Score staves are
 * matched to the file's staves by the part and staff numbers kept in each staff's collection.
 * ApplyMusicXmlEngravingValues stands apart and changes only the score format.
 */
#include "import/musicxml/musicxml_page_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engraving/layout/page_layout.h"
#include "foundation/memory/collection.h"
#include "foundation/saturate.h"
#include "import/musicxml/musicxml_bar_numbers.h"
#include "score/document_record.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/staff_record.h"
#include "score/structure/score_maintenance.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "notation/staff_vertical_layout.h"
#include "notation/tablature/tablature_record.h"

namespace {

// Points per millimetre, 72 / 25.4.
constexpr double kSetupPointsPerMillimetre = 2.83464567;
constexpr float kPageScale = 0.6f;
// Layout units (72 dpi at the page scale) per millimetre.
constexpr double kUnitsPerMillimetre = kSetupPointsPerMillimetre / kPageScale;

// A length of the file brought into a 16-bit field; lengths the file left
// unset (1e20 and up) or not finite count 0.
int16_t SetupSaturated16(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 1e20) return 0;
  return SaturateToSymmetricInt16(v);
}

int32_t SetupSaturated32(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 1e20) return 0;
  // The cast drops the fraction, so 70.9 gives 70; callers that want rounding apply lround first.
  return static_cast<int32_t>(std::clamp(v, -2147483647.0, 2147483647.0));
}

// Lengths in the page and system records stay within a sheet of 10 m, so
// that no sum of them leaves the float's exact range.
float SetupSane(float v) { return std::isfinite(v) ? std::clamp(v, -10000.0f, 10000.0f) : 0.0f; }

// Reads which part and staff of the file a score staff came from. It fails for a staff without a
// collection or when either item is missing or not 4 bytes long, and the outputs then must not be
// used. The staff index counts from 0 while the layout's staffNumber counts from 1, hence the + 1
// in the comparisons.
bool StaffSource(StaffHandle staff, int32_t* part, int32_t* staffIndex) {
  Collection c = staff && *staff ? (*staff)->staffCollection : nullptr;
  if (!c) return false;
  int32_t size = 4;
  if (GetCollectionItem(c, MakeTag("XML "), static_cast<int32_t>(MakeTag("part")), &size, part) != 0 || size != 4)
    return false;
  // The call takes size by address and may change it, so it is set again before the second read.
  size = 4;
  return GetCollectionItem(c, MakeTag("XML "), static_cast<int32_t>(MakeTag("staf")), &size, staffIndex) == 0 &&
         size == 4;
}

// A 72 dpi value at the score's own resolution, the one the band setters
// take: by now the page view's scale has made it differ from the output's.
int32_t AtScoreResolution(ScoreHandle score, int32_t at72) {
  // The resolution is shared state: it is borrowed for one conversion and put back, because the
  // surrounding steps work at the 72 that SetMusicXmlPageParams set.
  const int16_t saved = GetResolution();
  SetResolutionFromScore(score);
  const int32_t value = ScaleToResolution(at72);
  SetResolution(saved);
  return value;
}

// Both ends are inclusive, and -1 marks an end that was not found.
struct SystemMeasures {
  int32_t first = -1, last = -1;  // score measures
};

// One measure of the file can become several score measures, so the range runs from the first
// entry of the system's first measure to the last entry of its last. Each end is looked up
// separately and may stay -1 alone, which is why users check both.
SystemMeasures MeasuresOfSystem(ScoreHandle score, const MusicXmlSystemLayout& system) {
  SystemMeasures out;
  int32_t a = 0, b = 0;
  if (GetMusicXmlMeasureEntries(score, system.firstMeasure, &a, &b)) out.first = a;
  if (GetMusicXmlMeasureEntries(score, system.lastMeasure, &a, &b)) out.last = b;
  return out;
}

void SetEventOnEveryStaff(ScoreHandle score, char code, const SystemMeasures& m, int32_t value) {
  // A range with a missing or reversed end writes nothing, rather than starting at measure -1.
  if (m.first < 0 || m.last < m.first) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    for (int32_t k = m.first; k <= m.last; ++k)
      SetStaffMeasureEvent((*score)->staves[i], static_cast<uint32_t>(code), k, value);
}

// Numbers the pages, finds the printable areas and stacks each page's
// systems and staves from the printable top.
void FillLayoutRecords(ScoreHandle score) {
  MusicXmlLayoutState& layout = GetMusicXmlLayoutState();
  int64_t previous = 0;
  MusicXmlSystemLayout* last = nullptr;
  for (MusicXmlPageLayout& page : layout.pages) {
    // A page without a number follows the one before it: 5, none, none becomes 5, 6, 7. The sum is
    // made in 64 bits and kept below the marker value, so it neither overflows nor reads as
    // missing again.
    if (page.pageNumber == kMusicXmlNoPageNumber)
      page.pageNumber = static_cast<int32_t>(std::min<int64_t>(previous + 1, kMusicXmlNoPageNumber - 1));
    previous = page.pageNumber;
    // The number picks the margins by parity, so it has to be settled first.
    const MusicXmlBox& margins = (page.pageNumber & 1) ? page.oddMargins : page.evenMargins;
    page.printable = MusicXmlBox{SetupSane(page.page.left + margins.left), SetupSane(page.page.top + margins.top),
                                 SetupSane(page.page.right - margins.right), SetupSane(page.page.bottom - margins.bottom)};
    if (page.systems.empty()) continue;
    // Vertical positions count from the top of the printable area, while left and right are
    // positions on the sheet.
    float y = 0;
    for (size_t k = 0; k < page.systems.size(); ++k) {
      MusicXmlSystemLayout& system = page.systems[k];
      // A system's end is known only when the next one starts. The pointer is kept across pages,
      // so a page's first system also closes the last system of an earlier page.
      if (last) last->lastMeasure = system.firstMeasure - 1;
      // A system distance of 0 counts as not given and falls back to the default staff distance.
      const float gap = k == 0 ? system.topSystemDistance
                        : system.systemDistance != 0 ? system.systemDistance
                                                     : layout.defaultStaffDistance;
      y = SetupSane(y + gap);
      system.rect.top = y;
      system.rect.left = SetupSane(page.printable.left + system.margins.left);
      system.rect.right = SetupSane(page.printable.right - system.margins.right);
      // A system without staves gets the first staff of part 0, so that it has a height and the
      // later steps find an entry in it.
      if (system.staves.empty()) system.staves.push_back(MusicXmlStaffLayout{0, 1, {}, {}, kMusicXmlNoLength});
      for (size_t j = 0; j < system.staves.size(); ++j) {
        MusicXmlStaffLayout& staff = system.staves[j];
        staff.staff.left = system.rect.left;
        staff.staff.right = system.rect.right;
        if (j > 0)
          y = SetupSane(y + (staff.staffDistance < kMusicXmlNoLength ? staff.staffDistance : layout.defaultStaffDistance));
        staff.staff.top = y;
        // From y = 20, a 7 mm staff spans 20 to 27; with a staff distance of 10 the next one
        // starts at 37.
        y = SetupSane(y + GetMusicXmlPartStaffHeight(staff.partIndex, staff.staffNumber));
        staff.staff.bottom = y;
      }
      system.rect.bottom = y;
      last = &system;
    }
    // This is provisional after each page: a system on a later page overwrites it, so only the
    // score's final system keeps it.
    if (last) last->lastMeasure = (*score)->measureCount - 1;
  }
}

// Marks the measure that ends each system: barFlagA when another system follows on the page,
// otherwise barFlagB when another page follows. Three systems on the first of two pages give A, A,
// B; the last system of the last page gets neither.
void SetBreaks(DocumentRecord* document) {
  ScoreHandle score = document->currentScore;
  MeasureTableHandle table = (*score)->measureTables[0];
  const int32_t count = table ? RecordCount(table) : 0;
  MusicXmlLayoutState& layout = GetMusicXmlLayoutState();
  for (size_t p = 0; p < layout.pages.size(); ++p) {
    const std::vector<MusicXmlSystemLayout>& systems = layout.pages[p].systems;
    for (size_t s = 0; s < systems.size(); ++s) {
      const int32_t i = FindLastMeasureEntryOfMusicXmlMeasure(document, systems[s].lastMeasure);
      // The lookup gives -1 for a measure that made no score measure, and the table may be empty,
      // so the index is checked before use.
      if (i < 0 || i >= count) continue;
      MeasureEntry& e = (*table)[i];
      if (s + 1 < systems.size()) e.barFlagA = 1;
      else if (p + 1 < layout.pages.size()) e.barFlagB = 1;
      e.barFlagC = 0;
    }
  }
}

// The document has one set of margins, so each indent is measured from the common printable box
// and not from the page's own. This takes up the difference where pages have different margins.
void SetSystemMargins(DocumentRecord* document, const MusicXmlBox& printable) {
  ScoreHandle score = document->currentScore;
  MusicXmlLayoutState& layout = GetMusicXmlLayoutState();
  bool first = true;
  for (const MusicXmlPageLayout& page : layout.pages)
    for (const MusicXmlSystemLayout& system : page.systems) {
      const double leftIndent = system.rect.left - printable.left;
      const double rightIndent = printable.right - system.rect.right;
      const SystemMeasures m = MeasuresOfSystem(score, system);
      // The score's first system has its own left indent field, in tenths of a millimetre; later
      // systems carry theirs as 'G' events in layout units. An indent of 15 mm is 150 in the
      // field, but 15 * 4.7244 = 70.87, cut to 70, in an event.
      if (first) {
        for (PageSettingsRecord& settings : document->pageSettings)
          settings.firstSystemIndent = SetupSaturated16(leftIndent * 10);
      } else {
        SetEventOnEveryStaff(score, 'G', m, SetupSaturated32(leftIndent * kUnitsPerMillimetre));
      }
      // The right indent has no such field, so the first system gets events for it too.
      SetEventOnEveryStaff(score, 'D', m, SetupSaturated32(rightIndent * kUnitsPerMillimetre));
      first = false;
    }
}

// The file's bar widths become the measures' width factors: the note area
// takes what the width leaves after the measure's fixed parts.
void SetBarWidths(DocumentRecord* document) {
  ScoreHandle score = document->currentScore;
  MeasureTableHandle table = (*score)->measureTables[0];
  const int32_t count = table ? RecordCount(table) : 0;
  if (count == 0) return;
  // The measures are laid out at 72 before their changeWidth and notesOffset are read below,
  // because the file's widths are converted to 72 dpi units as well.
  LayoutMeasures(score, nullptr, table, 0, count - 1, 72, 0);
  const std::vector<float>& widths = GetMusicXmlLayoutState().barWidths;
  for (size_t i = 0; i < widths.size(); ++i) {
    const float w = widths[i];
    // Written as a negated range so that NaN is skipped along with zero, negative and unset
    // widths.
    if (!(w > 0 && w < kMusicXmlNoLength)) continue;
    int32_t e0 = 0, e1 = 0;
    if (!GetMusicXmlMeasureEntries(score, static_cast<int32_t>(i), &e0, &e1) || e1 >= count) continue;
    double fixed = 0;
    // The file gives one width for all score measures made from its measure, so their fixed parts
    // are summed and they share one factor.
    for (int32_t e = e0; e <= e1; ++e) fixed += (*table)[e].changeWidth + (*table)[e].notesOffset;
    const double ticks = static_cast<double>(GetMeasureStartTime(score, e1 + 1)) - GetMeasureStartTime(score, e0);
    // A measure without time has no note area to scale.
    if (!(ticks > 0)) continue;
    // For 50 mm, fixed parts of 36 and 161280 ticks (four quarters) this is (236.22 - 36) * 1000 /
    // 160, stored as 1251. The lower limit of 20 covers fixed parts wider than the bar, and the
    // cap of 8000 keeps the value within 16 bits.
    const double factor = std::max(20.0, (w * kUnitsPerMillimetre - fixed) * 1000 / (ticks * 10 / 10080));
    for (int32_t e = e0; e <= e1; ++e) (*table)[e].widthFactor = static_cast<uint16_t>(std::min(factor, 8000.0));
  }
}

// Millimetres of paper the page layout keeps above the first system for
// the header texts: the lowest text's offset and height, and the system
// gap after them; nothing when every text is empty.
double HeaderTextsRoom(DocumentRecord* document) {
  const PageSettingsRecord& settings = document->pageSettings[0];
  // Starting from 0 keeps a text with a negative offset from making the room negative.
  int32_t lowest = 0;
  bool any = false;
  for (const DocumentTextBlock& text : document->texts) {
    if (!text.text[0]) continue;
    const int32_t dy = static_cast<int16_t>(settings.kind == 1 ? text.values[3] : text.values[1]);
    lowest = std::max(lowest, dy + MeasureHeaderTextHeight(&settings, &text));
    any = true;
  }
  // The sum is in tenths of a millimetre: a lowest edge of 250 and a system gap of 50 give 30 mm.
  return any ? (lowest + settings.systemGap) / 10.0 : 0.0;
}

// The staves' bands: each staff's band reaches half way to its neighbours;
// a staff takes the mean band of its entries, and the first system of each
// page stands where the file's top-system distance puts it.
void SetStaffSpacing(DocumentRecord* document, const MusicXmlBox& printable) {
  ScoreHandle score = document->currentScore;
  MusicXmlLayoutState& layout = GetMusicXmlLayoutState();
  for (MusicXmlPageLayout& page : layout.pages) {
    // Reset for each page, so bands meet across systems but never across a page break.
    MusicXmlStaffLayout* previous = nullptr;
    MusicXmlStaffLayout* firstEntry = nullptr;
    for (MusicXmlSystemLayout& system : page.systems)
      for (MusicXmlStaffLayout& staff : system.staves) {
        staff.band = staff.staff;
        if (previous) {
          // A staff ending at 27 and the next starting at 37 meet at 32, which leaves no gap
          // between the bands.
          const float mid = (previous->staff.bottom + staff.staff.top) / 2;
          staff.band.top = mid;
          previous->band.bottom = mid;
        }
        if (!firstEntry) firstEntry = &staff;
        previous = &staff;
      }
    if (firstEntry) {
      // The outer bands have no neighbour on one side, so each takes its room there from its other
      // side, held to 5 to 40 mm. On a page with a single staff both names mean the same entry,
      // and the second step relies on the band top the first has just set.
      MusicXmlStaffLayout* lastEntry = previous;
      firstEntry->band.top = std::max(
          printable.top, firstEntry->staff.top - std::clamp(firstEntry->band.bottom - firstEntry->staff.bottom, 5.0f, 40.0f));
      lastEntry->band.bottom =
          lastEntry->staff.bottom + std::clamp(lastEntry->staff.top - lastEntry->band.top, 5.0f, 40.0f);
      // The page's last band ends within its printable area: one reaching
      // past it would not fit, and its system would leave the file's page.
      const float room = page.printable.bottom - page.printable.top;
      // Staff positions count from the printable top, so they compare with the area's height. A
      // staff that already ends beyond it keeps its band, since cutting there would put the band's
      // bottom above the staff's.
      if (room > lastEntry->staff.bottom) lastEntry->band.bottom = std::min(lastEntry->band.bottom, room);
    }
  }
  // The staves' mean band: body height and the depth of the staff's lines.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    int32_t part = 0, staffIndex = 0;
    // Staves that did not come from the file have no entries to average and keep their spacing.
    if (!StaffSource(staff, &part, &staffIndex)) continue;
    double heights = 0, depths = 0;
    int32_t n = 0;
    for (const MusicXmlPageLayout& page : layout.pages)
      for (const MusicXmlSystemLayout& system : page.systems)
        for (const MusicXmlStaffLayout& entry : system.staves)
          if (entry.partIndex == part && entry.staffNumber == staffIndex + 1) {
            heights += entry.band.bottom - entry.band.top;
            depths += entry.staff.bottom - entry.band.top;
            ++n;
          }
    // This also guards the divisions below for a staff that appears in no system.
    if (n == 0 || heights == 0) continue;
    // Bands of 20 and 24 mm average 22 mm, which becomes 103.94 and rounds to 104 units.
    const int32_t body = SetupSaturated32(std::lround(heights / n * kUnitsPerMillimetre));
    const int32_t depth = SetupSaturated32(std::lround(depths / n * kUnitsPerMillimetre));
    if (body <= 0 || depth <= 0 || depth > body) continue;
    // The band's top to the staff's bottom line, then the band itself; a
    // tablature and the chord names move with the lines.
    const int16_t margin = SaturateToInt16Between(depth, 1, INT16_MAX);
    // Has to be taken before the setters below, because it needs the old distance to tell how far
    // the lines move.
    const int32_t delta = margin - (*staff)->geometry.refLineDistance;
    SetStaffTopMargin(staff, margin);
    SetStaffBodyHeight(staff, SaturateToInt16Between(body, 1, INT16_MAX));
    if (delta != 0) {
      if (const TablatureRecord* tab = TablatureOf(GetStaffTablature(staff)))
        SetStaffTablatureOffset(staff, tab->topOffsetOut + ScaleToResolution(delta));
      const StaffTextBands& bands = (*staff)->textBands;
      const StaffGeometry& g = (*staff)->geometry;
      if (bands.chordBandOn) SetChordBandTop(staff, AtScoreResolution(score, g.chordBandOffset + delta));
    }
    // Each system keeps its own band: its height and the depth of its
    // lines differ from the mean by these changes.
    const int32_t meanBody = (*staff)->geometry.bodyHeight;
    // The means are read back from the staff instead of reusing body and depth, so that the
    // changes are relative to the values the staff really holds.
    const int32_t meanDepth = (*staff)->geometry.refLineDistance;
    for (const MusicXmlPageLayout& page : layout.pages)
      for (const MusicXmlSystemLayout& system : page.systems)
        for (const MusicXmlStaffLayout& entry : system.staves) {
          if (entry.partIndex != part || entry.staffNumber != staffIndex + 1) continue;
          const SystemMeasures m = MeasuresOfSystem(score, system);
          if (m.first < 0 || m.last < m.first) continue;
          // Events hold the change from the mean, not the height itself: a 24 mm band gives 113.39
          // - 1, cut to 112, and against a mean of 104 the event is 8. A system equal to the mean
          // needs no event.
          const int32_t h = SetupSaturated32((entry.band.bottom - entry.band.top) * kUnitsPerMillimetre - 1.0);
          if (h != 0 && h != meanBody)
            for (int32_t k = m.first; k <= m.last; ++k) SetStaffMeasureEvent(staff, 'H', k, h - meanBody);
          const int32_t a = SetupSaturated32((entry.staff.bottom - entry.band.top) * kUnitsPerMillimetre);
          if (a != meanDepth && a > 0)
            for (int32_t k = m.first; k <= m.last; ++k) SetStaffMeasureEvent(staff, 'B', k, a - meanDepth);
        }
  }
  // Page tops: the first system stands at the file's top-system distance.
  const int16_t blank = document->pageSettings[0].blankPages;
  for (size_t p = 0; p < layout.pages.size(); ++p) {
    const MusicXmlPageLayout& page = layout.pages[p];
    if (page.systems.empty()) continue;
    const MusicXmlSystemLayout& system = page.systems.front();
    double d = system.topSystemDistance;
    // The file measures to the staff but the layout places the band, so the part of the band above
    // the staff is taken off: a distance of 20 with the band starting 8 higher leaves 12 mm.
    if (!system.staves.empty()) d -= system.rect.top - system.staves.front().band.top;
    // The header texts are allowed for on one page only, the one whose index equals the number of
    // blank pages.
    if (static_cast<int32_t>(p) == blank) d -= HeaderTextsRoom(document);
    // Where the band or the header texts need more than the file's distance, the value stops at 0.
    SetEventOnEveryStaff(score, 'M', MeasuresOfSystem(score, system), SetupSaturated32(std::max(0.0, d) * kUnitsPerMillimetre));
  }
}

}  // namespace

// A staff height of 14.4 points gives 1, so 7 mm, or 19.84 points, gives about 1.378. A staff
// without a source or a recorded height also gets 1.
float GetMusicXmlStaffSizeFactor(StaffHandle staff) {
  int32_t part = 0, staffIndex = 0;
  if (!StaffSource(staff, &part, &staffIndex)) return 1.0f;
  for (const MusicXmlPartStaffHeight& h : GetMusicXmlLayoutState().partStaffHeights)
    if (h.partIndex == part && h.staffNumber == staffIndex + 1)
      return static_cast<float>(h.height * kSetupPointsPerMillimetre / 14.4);
  return 1.0f;
}

int32_t FindLastMeasureEntryOfMusicXmlMeasure(DocumentRecord* document, int32_t measure) {
  int32_t first = 0, last = 0;
  // A null document counts as not found, so callers need only test for a negative result.
  if (!document || !GetMusicXmlMeasureEntries(document->currentScore, measure, &first, &last)) return -1;
  return last;
}

// With pages, the result is the box that encloses them all, and their printable areas must already
// have been filled in by FillLayoutRecords. Without pages, the default page is used with the
// smaller of its odd and even margins on each side.
void GetMusicXmlPaperSize(DocumentRecord*, MusicXmlBox* paper, MusicXmlBox* printable) {
  const MusicXmlLayoutState& layout = GetMusicXmlLayoutState();
  if (layout.pages.empty()) {
    const MusicXmlPageLayout& d = layout.defaultPage;
    *paper = d.page;
    *printable = MusicXmlBox{d.page.left + std::min(d.evenMargins.left, d.oddMargins.left),
                             d.page.top + std::min(d.evenMargins.top, d.oddMargins.top),
                             d.page.right - std::min(d.evenMargins.right, d.oddMargins.right),
                             d.page.bottom - std::min(d.evenMargins.bottom, d.oddMargins.bottom)};
    return;
  }
  *paper = MusicXmlBox{0, 0, 0, 0};
  *printable = MusicXmlBox{1000, 1000, 0, 0};
  // The printable box starts inside out, so the first page replaces its sides; lefts of 10 and 15
  // then give 10, and rights of 195 and 200 give 200. The paper's left and top stay 0.
  for (const MusicXmlPageLayout& page : layout.pages) {
    paper->right = std::max(paper->right, page.page.right);
    paper->bottom = std::max(paper->bottom, page.page.bottom);
    printable->left = std::min(printable->left, page.printable.left);
    printable->top = std::min(printable->top, page.printable.top);
    printable->right = std::max(printable->right, page.printable.right);
    printable->bottom = std::max(printable->bottom, page.printable.bottom);
  }
}

void SetMusicXmlPageParams(DocumentRecord* document, const MusicXmlBox& paper, const MusicXmlBox& printable) {
  ScoreHandle score = document->currentScore;
  // A sheet from 5 cm to 5 m a side; margins within half of it.
  const bool given = std::isfinite(paper.right) && paper.right != 0;
  // Without a paper size the document's rectangles and margins stay as they are, and only the
  // scale and the settings further down are applied.
  if (given) {
    const double width = std::clamp<double>(paper.right - paper.left, 50, 5000);
    const double height = std::clamp<double>(paper.bottom - paper.top, 50, 5000);
    document->customPaper = 3;
    // The rectangle takes the height before the width; a width of 210 mm is about 595 points.
    document->paperRect = Rect{0, 0, SetupSaturated16(height * kSetupPointsPerMillimetre), SetupSaturated16(width * kSetupPointsPerMillimetre)};
    document->pageRect = document->paperRect;
    // The layout turns the paper to the document's orientation.
    document->landscape = width > height ? 1 : 0;
    // Margins are in tenths of a millimetre. At most 45 % of the side each, two opposite ones
    // always leave a tenth of the sheet: on 210 mm the limit is 945.
    auto margin = [](double v, double side) { return SetupSaturated16(std::clamp(v, 0.0, side * 0.45) * 10); };
    for (PageSettingsRecord& settings : document->pageSettings) {
      settings.margins[0] = margin(printable.left - paper.left, width);
      settings.margins[1] = margin(printable.top - paper.top, height);
      settings.margins[2] = margin(paper.right - printable.right, width);
      settings.margins[3] = margin(paper.bottom - printable.bottom, height);
    }
  } else {
    document->customPaper = 0;
  }
  for (PageSettingsRecord& settings : document->pageSettings) {
    settings.measureNumberBar = 0;
    settings.scale = kPageScale;
    // The file's distances stack the systems from the top; spreading them
    // would put a one-system score mid-page.
    settings.spreadSystems = 0;
  }
  // The scale is kept in the page settings, the document and the score, and the three must agree.
  document->currentPageScale = kPageScale;
  (*score)->scaleFactor = kPageScale;
  // Left at 72 on return, since the steps that follow work in 72 dpi units.
  SetResolution(72);
  MarkScoreDirty(score, 1);
  RefreshDirtyScore(score, 1);
}

void ApplyMusicXmlPageSetup(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  // Returns before the update begins, so that each begin has its matching end.
  if (!score) return;
  BeginScoreUpdate(score);
  MusicXmlLayoutState& layout = GetMusicXmlLayoutState();
  MusicXmlBox paper, printable;
  if (layout.pages.empty()) {
    GetMusicXmlPaperSize(document, &paper, &printable);
    SetMusicXmlPageParams(document, paper, printable);
    MarkScoreDirty(score, 3);
  } else {
    // Comes first because the paper size is found from the printable areas this fills in.
    FillLayoutRecords(score);
    GetMusicXmlPaperSize(document, &paper, &printable);
    SetMusicXmlPageParams(document, paper, printable);
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = (*score)->staves[i];
      // A factor of 1.378 makes 99.2, stored as 99.
      const double size = 72.0 * GetMusicXmlStaffSizeFactor(staff);
      const int16_t wanted = static_cast<int16_t>(std::clamp(size, 8.0, 400.0));
      if (wanted == (*staff)->staffSize) continue;
      (*staff)->staffSize = wanted;
      // The staff's metrics and vertical layout depend on its size, so they are renewed at once;
      // either handler may be absent.
      if (auto update = (*staff)->kindHandlers.UpdateMetrics) update(staff);
      if (auto vertical = ScoreEngraving().InitStaffVerticalLayout) vertical(staff);
    }
    SetBreaks(document);
    SetSystemMargins(document, printable);
    SetBarWidths(document);
    MarkScoreDirty(score, 3);
    // Brings in the new sizes, breaks and bar widths before the spacing step reads the staves'
    // geometry.
    RefreshDirtyScore(score, 3);
    SetStaffSpacing(document, printable);
    MarkScoreDirty(score, 3);
  }
  // Applies with or without page records. Only the lowest mode bit is set, so the other bits
  // survive.
  if (layout.smallestMultipleRest > 0)
    for (PageSettingsRecord& settings : document->pageSettings) {
      settings.multiRestMode |= 1;
      settings.multiRestMinimum = static_cast<int16_t>(std::min<int32_t>(layout.smallestMultipleRest, INT16_MAX));
    }
  EndScoreUpdate(score);
}

void ApplyMusicXmlEngravingValues(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  double spacing = 0;
  int32_t staves = 0;
  // Only staves with a positive line spacing enter the mean; if there are none, 7.6 is used.
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (const float s = (*(*score)->staves[i])->lineSpacing72; s > 0) spacing += s, ++staves;
  spacing = staves > 0 ? spacing / staves : 7.6;
  const MusicXmlEngravingValues& values = GetMusicXmlLayoutState().engraving;
  ScoreFormatRecord& format = (*score)->format;
  auto width = [&](float tenths, int16_t* field) {
    // Zero, negative, NaN and infinite widths leave the format's own value in place.
    if (!(tenths > 0) || !std::isfinite(tenths)) return;
    // Adding a half before floor rounds to the nearest: 5 tenths at a spacing of 7.6 make 20.52,
    // stored as 21. The lower limit of 1 keeps a very thin line from vanishing.
    const double quarters = std::floor(tenths * spacing * 0.54 + 0.5);
    *field = static_cast<int16_t>(std::clamp(quarters, 1.0, 400.0));
  };
  width(values.stemWidth, &format.thicknesses6[kFormatStemWidth]);
  width(values.staffLineWidth, &format.thicknesses6[kFormatStaffLineWidth]);
  width(values.lightBarlineWidth, &format.thicknesses6[kFormatBarLineWidth]);
  width(values.heavyBarlineWidth, &format.thickBarLineWidth);
  width(values.ledgerWidth, &format.ledgerLineWidth);
  // Unlike the widths this is cut, not rounded: 70 / 1.2 = 58.33 gives 58.
  if (values.graceSize > 0 && std::isfinite(values.graceSize))
    format.graceNoteSize = static_cast<int16_t>(std::clamp(std::trunc(values.graceSize / 1.2), 1.0, 400.0));
}
