/*
 * Collects the page, system, staff and measure layout of a MusicXML file in one shared record,
 * turning tenths into millimetres as values arrive. ResetMusicXmlLayout sets the defaults,
 * ReadMusicXmlDefaults reads the file's own scale and defaults over them, and the print and
 * measure calls come after, because a stored length is not rescaled when the scale changes. New
 * pages and systems start as copies of the defaults, so a print element overrides only what it
 * names. The cursors currentPage and currentSystem link the calls: the Begin functions create or
 * select a record, and the Apply functions write to the selected one.
 */
#include "import/musicxml/musicxml_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/host/error_report.h"
#include "foundation/text/strings.h"
#include "import/musicxml/musicxml_text.h"
#include "import/musicxml/musicxml_tree.h"
#include "score/links/slur_shapes.h"

namespace {

MusicXmlLayoutState gMusicXmlLayout;

// Bar widths are indexed by the bar-number table, which holds at most one
// entry per measure element of the file.
constexpr int32_t kMaxBarWidthIndex = 1 << 20;

// A child's text as a number; absent, empty or not finite: 1e30.
double LayoutTextValue(const XmlNode* node) {
  // Infinity and NaN from the text are folded into the one "not given" value here, so callers need
  // only a comparison with 1e20.
  const double v = GetXmlTextFloat(node);
  return std::isfinite(v) ? v : kXmlNoFloat;
}

double LayoutChildValue(const XmlNode* node, const char* name) { return LayoutTextValue(FindXmlChild(node, name, 0)); }

bool LayoutNameIs(const XmlNode* node, const char* name) { return node->name == name; }

// The "not given" value passes through as one: 1e30 at a scale of 0.15 becomes 1.5e29, still above
// 1e20. The limit of 100 on the scale keeps the product within a float.
float LayoutScaled(double tenths) { return static_cast<float>(tenths * gMusicXmlLayout.tenthsScale); }

float LayoutClampTo(double v, double lo, double hi) { return static_cast<float>(std::min(std::max(v, lo), hi)); }

// Clamps the cursor and stores it back, so an index left from an earlier state cannot reach past
// the list. The pointer goes into the pages vector and holds only until a page is appended; null
// means there are no pages.
MusicXmlPageLayout* LayoutCurrentPage() {
  if (gMusicXmlLayout.pages.empty()) return nullptr;
  gMusicXmlLayout.currentPage = std::clamp<int32_t>(gMusicXmlLayout.currentPage, 0, static_cast<int32_t>(gMusicXmlLayout.pages.size()) - 1);
  return &gMusicXmlLayout.pages[static_cast<size_t>(gMusicXmlLayout.currentPage)];
}

MusicXmlSystemLayout* LayoutCurrentSystem() {
  MusicXmlPageLayout* page = LayoutCurrentPage();
  if (!page || page->systems.empty()) return nullptr;
  // The index may come from a page with more systems: 3 on a page of two systems becomes 1.
  gMusicXmlLayout.currentSystem =
      std::clamp<int32_t>(gMusicXmlLayout.currentSystem, 0, static_cast<int32_t>(page->systems.size()) - 1);
  return &page->systems[static_cast<size_t>(gMusicXmlLayout.currentSystem)];
}

// These values stay in tenths or percent and are not multiplied by the scale. Children without a
// type or a usable number leave their field as it was.
void ReadAppearance(const XmlNode* appearance) {
  MusicXmlEngravingValues& e = gMusicXmlLayout.engraving;
  for (XmlNode* child : appearance->children) {
    const char* type = GetXmlAttribute(child, "type");
    if (!type) continue;
    const double v = LayoutTextValue(child);
    if (!(v < 1e20)) continue;
    auto is = [type](const char* name) { return CompareStringNoCaseNoAccent(type, name) == 0; };
    if (LayoutNameIs(child, "line-width")) {
      // The clamp also keeps a written 0 apart from the 0 that means "not given": a stem of 0 is
      // stored as 1, and a heavy barline of 0 as 5.
      if (is("stem")) e.stemWidth = LayoutClampTo(v, 1, 8);
      else if (is("staff")) e.staffLineWidth = static_cast<float>(v);
      else if (is("beam")) e.beamWidth = static_cast<float>(v);
      else if (is("light barline")) e.lightBarlineWidth = LayoutClampTo(v, 1, 8);
      else if (is("heavy barline")) e.heavyBarlineWidth = LayoutClampTo(v, 5, 25);
      else if (is("leger")) e.ledgerWidth = static_cast<float>(v);
      else if (is("enclosure")) e.enclosureWidth = static_cast<float>(v);
    } else if (LayoutNameIs(child, "note-size")) {
      if (is("grace")) e.graceSize = static_cast<float>(v);
    }
  }
}

// Only font, size and face are asked for; the other outputs of the reader are passed as null.
void ReadFontDefaults(const XmlNode* element, MusicXmlTextStyle* style) {
  ReadMusicXmlTextFormat(element, nullptr, nullptr, nullptr, nullptr, &style->font, &style->size, &style->face,
                         nullptr, nullptr);
}

// A float attribute the file gave as a finite number; else `absent`.
double LayoutAttribute(const XmlNode* element, const char* name, double absent) {
  const double v = GetXmlAttributeFloat(element, name);
  // Positions may be negative, so the range is checked on both sides. NaN fails the comparisons
  // and gives `absent` as well.
  return v < 1e20 && v > -1e20 && std::isfinite(v) ? v : absent;
}

}  // namespace

// Hands out the live record, not a copy: changes made through the reference are seen by the
// functions here. References into its vectors last only until those vectors grow or are cleared.
MusicXmlLayoutState& GetMusicXmlLayoutState() { return gMusicXmlLayout; }

void ResetMusicXmlLayout(DocumentRecord* document) {
  gMusicXmlLayout.barWidths.clear();
  gMusicXmlLayout.partStaffHeights.clear();
  gMusicXmlLayout.pages.clear();
  gMusicXmlLayout.currentPage = 0;
  gMusicXmlLayout.currentSystem = 0;
  // Every import starts again from no multiple rest: a negative count (an
  // empty element) must not carry into the next file.
  gMusicXmlLayout.smallestMultipleRest = 0;
  gMusicXmlLayout.defaultPage = MusicXmlPageLayout{};
  gMusicXmlLayout.defaultSystem = MusicXmlSystemLayout{};
  // Without a document the call only empties the record: both default layouts stay zeroed, while
  // the scale and the default staff distance keep their last values.
  if (!document) return;
  // The scale is set before the staff distance below, which is computed from it: 60 tenths at 0.15
  // give 9 mm.
  gMusicXmlLayout.tenthsScale = 0.15f;
  gMusicXmlLayout.defaultPage.page = MusicXmlBox{0, 0, 210, 297};
  gMusicXmlLayout.defaultPage.evenMargins = MusicXmlBox{5, 5, 5, 5};
  gMusicXmlLayout.defaultPage.oddMargins = MusicXmlBox{5, 5, 5, 5};
  gMusicXmlLayout.defaultSystem.margins = MusicXmlBox{5, 0, 0, 0};
  gMusicXmlLayout.defaultSystem.systemDistance = 10;
  gMusicXmlLayout.defaultSystem.topSystemDistance = 20;
  // The staves of a part stand 60 tenths apart unless the file says otherwise.
  gMusicXmlLayout.defaultStaffDistance = 60 * gMusicXmlLayout.tenthsScale;
}

// ResetMusicXmlLayout does not touch the engraving values, so they need this call of their own; a
// field at 0 then counts as not given.
void ResetMusicXmlEngravingValues() {
  gMusicXmlLayout.engraving = MusicXmlEngravingValues{};
  InitDefaultSlurShape(nullptr);
}

// The children are handled in file order, and each length uses the scale known at that moment.
// "scaling" therefore has to precede the layout elements, which is the order MusicXML prescribes.
void ReadMusicXmlDefaults(const XmlTree* tree, std::vector<std::string>* warnings) {
  gMusicXmlLayout.tenthsScale = 0.15f;
  ReadFontDefaults(nullptr, &gMusicXmlLayout.wordFont);
  ReadFontDefaults(nullptr, &gMusicXmlLayout.lyricFont);
  const std::vector<XmlNode*> all = SelectXmlNodes(tree, "@defaults");
  if (all.size() >= 2 && warnings && warnings->size() < 1000) warnings->push_back("Multiple defaults");
  // Without a "defaults" element the scale and the two fonts have been set above, and the layouts
  // stay as the reset left them.
  if (all.empty()) return;
  for (XmlNode* child : all.front()->children) {
    if (LayoutNameIs(child, "scaling")) {
      // For example, 7 millimeters for 40 tenths give a scale of 0.175 mm a tenth.
      const double millimeters = LayoutChildValue(child, "millimeters");
      const double tenths = LayoutChildValue(child, "tenths");
      // A tenths of 0 would divide by zero; a scale past 100 mm a tenth
      // (or not above 0) is no page at all: the default stays.
      if (millimeters < 1e20 && tenths < 1e20 && millimeters > 0 && tenths > 0 && millimeters / tenths < 100)
        gMusicXmlLayout.tenthsScale = static_cast<float>(millimeters / tenths);
    } else if (LayoutNameIs(child, "page-layout")) {
      ReadMusicXmlPageLayout(child, &gMusicXmlLayout.defaultPage);
    } else if (LayoutNameIs(child, "system-layout")) {
      ReadMusicXmlSystemLayout(child, &gMusicXmlLayout.defaultSystem);
    } else if (LayoutNameIs(child, "staff-layout")) {
      const XmlNode* distance = FindXmlChild(child, "staff-distance", 0);
      // There is one default distance for all staves, so with several "staff-layout" elements the
      // last one stands. One without a "staff-distance" child gives 60 tenths.
      gMusicXmlLayout.defaultStaffDistance = LayoutScaled(distance ? LayoutTextValue(distance) : 60);
    } else if (LayoutNameIs(child, "appearance")) {
      ReadAppearance(child);
    } else if (LayoutNameIs(child, "word-font")) {
      ReadFontDefaults(child, &gMusicXmlLayout.wordFont);
    } else if (LayoutNameIs(child, "lyric-font")) {
      ReadFontDefaults(child, &gMusicXmlLayout.lyricFont);
    }
  }
}

// Fields the element does not name keep their values, which lets a print element change a page
// copied from the defaults piece by piece. The left edge is set to 0 even for a null element,
// because the right edge is stored as the width.
void ReadMusicXmlPageLayout(const XmlNode* element, MusicXmlPageLayout* page) {
  page->page.left = 0;
  if (!element) return;
  for (XmlNode* child : element->children) {
    if (LayoutNameIs(child, "page-width")) {
      // At a scale of 0.15 a width of 1400 tenths is stored as 210 mm.
      page->page.right = LayoutScaled(LayoutTextValue(child));
    } else if (LayoutNameIs(child, "page-height")) {
      page->page.bottom = LayoutScaled(LayoutTextValue(child));
    } else if (LayoutNameIs(child, "page-margins")) {
      const char* type = GetXmlAttribute(child, "type");
      if (!type || std::strcmp(type, "both") == 0) {
        ReadMusicXmlMargins(child, &page->evenMargins);
        // Odd pages take the whole even box, including sides this element did not name.
        page->oddMargins = page->evenMargins;
      } else if (std::strcmp(type, "even") == 0) {
        ReadMusicXmlMargins(child, &page->evenMargins);
      } else if (std::strcmp(type, "odd") == 0) {
        ReadMusicXmlMargins(child, &page->oddMargins);
      }
    }
  }
}

void ReadMusicXmlSystemLayout(const XmlNode* element, MusicXmlSystemLayout* system) {
  if (!element) return;
  for (XmlNode* child : element->children) {
    if (LayoutNameIs(child, "system-margins")) ReadMusicXmlMargins(child, &system->margins);
    else if (LayoutNameIs(child, "system-distance")) system->systemDistance = LayoutScaled(LayoutTextValue(child));
    else if (LayoutNameIs(child, "top-system-distance")) system->topSystemDistance = LayoutScaled(LayoutTextValue(child));
  }
}

// A side that is not named keeps its earlier value; a side that is named without a usable number
// becomes "not given" rather than 0.
void ReadMusicXmlMargins(const XmlNode* element, MusicXmlBox* margins) {
  if (!element) return;
  for (XmlNode* child : element->children) {
    if (LayoutNameIs(child, "left-margin")) margins->left = LayoutScaled(LayoutTextValue(child));
    else if (LayoutNameIs(child, "top-margin")) margins->top = LayoutScaled(LayoutTextValue(child));
    else if (LayoutNameIs(child, "right-margin")) margins->right = LayoutScaled(LayoutTextValue(child));
    else if (LayoutNameIs(child, "bottom-margin")) margins->bottom = LayoutScaled(LayoutTextValue(child));
  }
}

float GetMusicXmlTenthsScale() { return gMusicXmlLayout.tenthsScale; }

void SetMusicXmlBarWidth(int32_t measure, float width) {
  // The measure is used as an index and the list grows to reach it, so this bound limits the list
  // to 1048576 floats, about 4 MB.
  if (measure < 0 || measure >= kMaxBarWidthIndex) return;
  if (!std::isfinite(width)) width = static_cast<float>(kXmlNoFloat);
  // Only a real width is scaled; the "not given" value is stored unchanged.
  if (width < kMusicXmlNoLength) width = LayoutScaled(width);
  std::vector<float>& widths = gMusicXmlLayout.barWidths;
  const size_t i = static_cast<size_t>(measure);
  // The first report for a measure is stored even without a width, so the list covers the measure.
  // Skipped measures are filled with "no width": measure 4 on an empty list makes five entries, of
  // which 0 to 3 have none.
  if (widths.size() <= i) {
    widths.resize(i + 1, kMusicXmlNoLength);
    widths[i] = width;
    return;
  }
  // The same measure can be reported again, for instance by another part. A report without a width
  // must not erase a known one; a differing width is logged and replaces it.
  if (!(width < kMusicXmlNoLength)) return;
  if (widths[i] < kMusicXmlNoLength && widths[i] != width) WriteAppLogLine("Inconsistency in bar width, bar #%d", measure);
  widths[i] = width;
}

// Part and staff number together form the key, and a repeated call replaces the height, so a pair
// has at most one entry. The height is scaled now, so the scale must already be read.
void SetMusicXmlPartStaffHeight(int32_t part, int32_t staffNumber, float heightTenths) {
  const float height = LayoutScaled(heightTenths);
  for (MusicXmlPartStaffHeight& h : gMusicXmlLayout.partStaffHeights) {
    if (h.partIndex == part && h.staffNumber == staffNumber) {
      h.height = height;
      return;
    }
  }
  gMusicXmlLayout.partStaffHeights.push_back(MusicXmlPartStaffHeight{part, staffNumber, height});
}

float GetMusicXmlPartStaffHeight(int32_t part, int32_t staffNumber) {
  for (const MusicXmlPartStaffHeight& h : gMusicXmlLayout.partStaffHeights)
    if (h.partIndex == part && h.staffNumber == staffNumber) return h.height;
  // 40 tenths are the four spaces of a five-line staff: 6 mm at a scale of 0.15.
  return LayoutScaled(40);
}

void NoteMusicXmlMultipleRest(int16_t count) {
  // Keeps the minimum, with 0 standing for "none yet", so the first count is taken whatever its
  // size: 4, then 2, then 8 leaves 2.
  if (gMusicXmlLayout.smallestMultipleRest != 0 && gMusicXmlLayout.smallestMultipleRest <= count) return;
  gMusicXmlLayout.smallestMultipleRest = count;
}

// Walks the pages and their systems in stored order. With systems starting at 0, 5 and 9, measure
// 5 returns true, while measure 7 returns false but still yields the system at 5. The outputs are
// filled in both cases, so a caller must look at the result to tell them apart.
bool FindMusicXmlSystemOfMeasure(int32_t measure, int32_t* page, int32_t* system) {
  int32_t foundPage = 0, foundSystem = 0;
  bool anyAtOrAfter = false;
  for (size_t p = 0; p < gMusicXmlLayout.pages.size(); ++p) {
    const std::vector<MusicXmlSystemLayout>& systems = gMusicXmlLayout.pages[p].systems;
    for (size_t s = 0; s < systems.size(); ++s) {
      if (systems[s].firstMeasure == measure) {
        if (page) *page = static_cast<int32_t>(p);
        if (system) *system = static_cast<int32_t>(s);
        return true;
      }
      if (systems[s].firstMeasure < measure) {
        foundPage = static_cast<int32_t>(p);
        foundSystem = static_cast<int32_t>(s);
      } else {
        anyAtOrAfter = true;
      }
    }
  }
  // When no system starts at or after the measure, the end of the list is the answer. This differs
  // from the loop's result if the last page has no systems yet: that page is given, with system 0.
  if (!anyAtOrAfter && !gMusicXmlLayout.pages.empty()) {
    foundPage = static_cast<int32_t>(gMusicXmlLayout.pages.size()) - 1;
    const size_t count = gMusicXmlLayout.pages.back().systems.size();
    foundSystem = count ? static_cast<int32_t>(count) - 1 : 0;
  }
  if (page) *page = foundPage;
  if (system) *system = foundSystem;
  return false;
}

// Does not move the cursor; BeginMusicXmlPage stores the returned index itself. Appending can move
// the records in memory, so page and system pointers taken earlier must be fetched again.
int32_t AppendMusicXmlPage() {
  MusicXmlPageLayout page = gMusicXmlLayout.defaultPage;
  page.pageNumber = kMusicXmlNoPageNumber;
  page.systems.clear();
  gMusicXmlLayout.pages.push_back(std::move(page));
  return static_cast<int32_t>(gMusicXmlLayout.pages.size()) - 1;
}

void BeginMusicXmlSystem(int32_t measure) {
  if (gMusicXmlLayout.pages.empty()) AppendMusicXmlPage();
  int32_t page = 0, system = 0;
  // If a system already starts at this measure, as when another part repeats the break, it is only
  // selected and no second one is made.
  if (FindMusicXmlSystemOfMeasure(measure, &page, &system)) {
    gMusicXmlLayout.currentPage = page;
    gMusicXmlLayout.currentSystem = system;
    return;
  }
  MusicXmlPageLayout* current = LayoutCurrentPage();
  // The measures before the first system break belong to a first system.
  if (current->systems.empty() && measure > 0 && gMusicXmlLayout.currentPage == 0) {
    // Recurses once at most, since measure 0 fails the condition above. A first break at measure 5
    // thus gives two systems, starting at 0 and 5.
    BeginMusicXmlSystem(0);
    current = LayoutCurrentPage();
  }
  // The copy brings the default margins and distances, which ApplyPrintSystemLayout may then
  // override.
  MusicXmlSystemLayout fresh = gMusicXmlLayout.defaultSystem;
  fresh.firstMeasure = measure;
  fresh.staves.clear();
  current->systems.push_back(std::move(fresh));
  gMusicXmlLayout.currentSystem = static_cast<int32_t>(current->systems.size()) - 1;
}

void BeginMusicXmlPage(int32_t measure, int32_t pageNumber) {
  int32_t page = 0, system = 0;
  // A page break repeated for a known measure selects the existing page instead of adding one.
  if (FindMusicXmlSystemOfMeasure(measure, &page, &system)) {
    gMusicXmlLayout.currentPage = page;
    gMusicXmlLayout.currentSystem = 0;
    MusicXmlPageLayout& found = gMusicXmlLayout.pages[static_cast<size_t>(page)];
    if (pageNumber != -1 && found.pageNumber != pageNumber) {
      WriteAppLogLine("Inconsistency in page numbers");
      found.pageNumber = pageNumber;
    }
    return;
  }
  // The cursor must point to the new page before the system is begun, because BeginMusicXmlSystem
  // appends to the current page.
  gMusicXmlLayout.currentPage = AppendMusicXmlPage();
  gMusicXmlLayout.currentSystem = 0;
  BeginMusicXmlSystem(measure);
}

// The measure is not used: the element goes to the page under the cursor, so the page break of the
// same print has to be handled first.
void ApplyPrintPageLayout(int32_t, const XmlNode* element) {
  if (gMusicXmlLayout.pages.empty()) BeginMusicXmlPage(0, 0);
  ReadMusicXmlPageLayout(element, LayoutCurrentPage());
}

void ApplyPrintSystemLayout(int32_t, const XmlNode* element) {
  if (gMusicXmlLayout.pages.empty()) BeginMusicXmlPage(0, 0);
  // A current page without systems gives null, and the element is then ignored.
  if (MusicXmlSystemLayout* system = LayoutCurrentSystem()) ReadMusicXmlSystemLayout(element, system);
}

void ApplyPrintStaffLayout(int32_t, int32_t part, int32_t staffNumber, const XmlNode* element) {
  const XmlNode* distanceNode = FindXmlChild(element, "staff-distance", 0);
  // The default is already in millimetres and must not be scaled a second time.
  const float distance = distanceNode ? LayoutScaled(LayoutTextValue(distanceNode)) : gMusicXmlLayout.defaultStaffDistance;
  if (gMusicXmlLayout.pages.empty()) AppendMusicXmlPage();
  if (LayoutCurrentPage()->systems.empty()) BeginMusicXmlSystem(0);
  MusicXmlSystemLayout* system = LayoutCurrentSystem();
  if (staffNumber == kMusicXmlNoPageNumber) staffNumber = 1;
  for (MusicXmlStaffLayout& entry : system->staves) {
    if (entry.partIndex != part || entry.staffNumber != staffNumber) continue;
    // The staff is already listed, so a distance that is not usable leaves the entry alone.
    // Otherwise the latest distance wins, and a change from a known one is logged.
    if (!(distance < kMusicXmlNoLength)) return;
    if (entry.staffDistance < kMusicXmlNoLength && entry.staffDistance != distance)
      WriteAppLogLine("Inconsistency in staff top dist");
    entry.staffDistance = distance;
    return;
  }
  // Every staff list begins with the first staff of the first part.
  if (system->staves.empty() && !(part == 0 && staffNumber == 1))
    system->staves.push_back(MusicXmlStaffLayout{0, 1, {}, {}, kMusicXmlNoLength});
  // For staff 2 of part 1 on an empty list, the entry for part 0, staff 1 is put in first, without
  // a distance. A later call for that staff finds it and fills it in without logging an
  // inconsistency.
  system->staves.push_back(MusicXmlStaffLayout{part, staffNumber, {}, {}, distance});
}

// Affects only later ApplyPrintStaffLayout calls whose element has no "staff-distance"; entries
// already stored keep theirs.
void SetMusicXmlStaffSpacing(float value) {
  gMusicXmlLayout.defaultStaffDistance = LayoutScaled(value < kMusicXmlNoLength ? value : 60);
}

void ApplyPrintMeasureLayout(int32_t, const XmlNode*) {}

void GetMusicXmlPageSize(int32_t n, float* width, float* height, float* left, float* top, float* right,
                         float* bottom) {
  const MusicXmlPageLayout* match = &gMusicXmlLayout.defaultPage;
  int64_t previous = 0;
  for (const MusicXmlPageLayout& page : gMusicXmlLayout.pages) {
    // Pages numbered none, 5, none count as 1, 5 and 6. The 64-bit type leaves room for counting
    // on from a very large number. The first page that matches is used.
    const int64_t number = page.pageNumber != kMusicXmlNoPageNumber ? page.pageNumber : previous + 1;
    previous = number;
    if (number == n) {
      match = &page;
      break;
    }
  }
  // The parity is that of the requested number, not of the page's place in the list, and it also
  // selects the margins when the default page is used.
  const MusicXmlBox& margins = (n & 1) ? match->oddMargins : match->evenMargins;
  if (width) *width = match->page.right - match->page.left;
  if (height) *height = match->page.bottom - match->page.top;
  if (left) *left = margins.left;
  if (top) *top = margins.top;
  if (right) *right = margins.right;
  if (bottom) *bottom = margins.bottom;
}

// Declared with the text readers, which use it; it reads the page sizes.
void GetMusicXmlPagePosition(DocumentRecord*, int32_t page, const XmlNode* element, float* x, float* y) {
  float height = 0;
  GetMusicXmlPageSize(page, nullptr, &height, nullptr, nullptr, nullptr, nullptr);
  const double scale = gMusicXmlLayout.tenthsScale;
  if (x) *x = static_cast<float>(LayoutAttribute(element, "default-x", 0) * scale);
  // "default-y" counts upwards from the bottom of the page, the result downwards from the top: on
  // a 297 mm page at a scale of 0.15, 1900 tenths are 285 mm up, so y is 12. Without the attribute
  // y is the page height.
  if (y) *y = static_cast<float>(height - LayoutAttribute(element, "default-y", 0) * scale);
}
