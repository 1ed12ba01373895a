/*
 * Holds the page, system and staff geometry of a MusicXML import in one shared state, gLayout, and
 * fills it from layout elements. ReadMusicXmlDefaults sets the tenths scale and the default page
 * and system. Pages and systems opened afterwards start as copies of those defaults, and the print
 * elements then overwrite single values. Lengths are converted from tenths when they are stored,
 * so the scale has to be known first. The Begin functions move a page and system cursor, and the
 * print functions write wherever it points.
 */
#include "import/musicxml_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/text/strings.h"
#include "import/musicxml_text.h"
#include "import/musicxml_tree.h"
#include "score/links/slur_shapes.h"

namespace {

// One state serves the whole process, so whatever a reset does not clear is still there for the
// next file. The engraving values are cleared by ResetMusicXmlEngravingValues, not by
// ResetMusicXmlLayout.
MusicXmlLayoutState gLayout;

// Bar widths are indexed by the bar-number table, which holds at most one
// entry per measure element of the file.
constexpr int32_t kMaxBarWidthIndex = 1 << 20;

// A child's text as a number; absent, empty or not finite: 1e30.
double TextValue(const XmlNode* node) {
  // The number parser also accepts words such as "inf" and "nan". Turning them into kXmlNoFloat
  // leaves callers a single missing value to test for.
  const double v = GetXmlTextFloat(node);
  return std::isfinite(v) ? v : kXmlNoFloat;
}

// A missing child needs no test of its own: FindXmlChild gives null, and a null node reads as
// kXmlNoFloat.
double ChildValue(const XmlNode* node, const char* name) { return TextValue(FindXmlChild(node, name, 0)); }

bool NameIs(const XmlNode* node, const char* name) { return node->name == name; }

// Uses the scale in force at the moment of the call; lengths already stored are not converted
// again when tenthsScale changes. At 0.15, 40 tenths become 6.
float Scaled(double tenths) { return static_cast<float>(tenths * gLayout.tenthsScale); }

float ClampTo(double v, double lo, double hi) { return static_cast<float>(std::min(std::max(v, lo), hi)); }

MusicXmlPageLayout* CurrentPage() {
  if (gLayout.pages.empty()) return nullptr;
  // The cursor is a plain index and may point past the end once the page list has changed. The
  // corrected value is written back. The empty test must come first, because the clamp needs an
  // upper bound of at least 0.
  gLayout.currentPage = std::clamp<int32_t>(gLayout.currentPage, 0, static_cast<int32_t>(gLayout.pages.size()) - 1);
  return &gLayout.pages[static_cast<size_t>(gLayout.currentPage)];
}

// Gives null when the current page has no system yet. The pointer leads into a vector, so it must
// not be kept across a call that adds a page or a system.
MusicXmlSystemLayout* CurrentSystem() {
  MusicXmlPageLayout* page = CurrentPage();
  if (!page || page->systems.empty()) return nullptr;
  gLayout.currentSystem =
      std::clamp<int32_t>(gLayout.currentSystem, 0, static_cast<int32_t>(page->systems.size()) - 1);
  return &page->systems[static_cast<size_t>(gLayout.currentSystem)];
}

// Stores engraving values as the file gives them, without applying the tenths scale. An entry
// without a type, or with a type not listed here, changes nothing.
void ReadAppearance(const XmlNode* appearance) {
  MusicXmlEngravingValues& e = gLayout.engraving;
  for (XmlNode* child : appearance->children) {
    const char* type = GetXmlAttribute(child, "type");
    if (!type) continue;
    const double v = TextValue(child);
    // Missing text reads as 1e30 and is skipped here, so the value set earlier stays. The negated
    // comparison would also skip a NaN.
    if (!(v < 1e20)) continue;
    auto is = [type](const char* name) { return CompareStringNoCaseNoAccent(type, name) == 0; };
    if (NameIs(child, "line-width")) {
      // Only the stem and the two barline widths are limited: a stem of 0.5 becomes 1, a heavy
      // barline of 30 becomes 25. The other widths are taken unchanged.
      if (is("stem")) e.stemWidth = ClampTo(v, 1, 8);
      else if (is("staff")) e.staffLineWidth = static_cast<float>(v);
      else if (is("beam")) e.beamWidth = static_cast<float>(v);
      else if (is("light barline")) e.lightBarlineWidth = ClampTo(v, 1, 8);
      else if (is("heavy barline")) e.heavyBarlineWidth = ClampTo(v, 5, 25);
      else if (is("leger")) e.ledgerWidth = static_cast<float>(v);
      else if (is("enclosure")) e.enclosureWidth = static_cast<float>(v);
    } else if (NameIs(child, "note-size")) {
      if (is("grace")) e.graceSize = static_cast<float>(v);
    }
  }
}

// Only font, size and face are wanted for a default style; the null arguments stand for the parts
// of a text format that it does not keep.
void ReadFontDefaults(const XmlNode* element, MusicXmlTextStyle* style) {
  ReadMusicXmlTextFormat(element, nullptr, nullptr, nullptr, nullptr, &style->font, &style->size, &style->face,
                         nullptr, nullptr);
}

}  // namespace

MusicXmlLayoutState& GetMusicXmlLayoutState() { return gLayout; }

// Without a document this only empties the state: tenthsScale and defaultStaffDistance keep their
// last values. With one, it also sets up an A4 page of 210 by 297 millimetres, to be used where
// the file gives no layout of its own.
void ResetMusicXmlLayout(DocumentRecord* document) {
  gLayout.barWidths.clear();
  gLayout.partStaffHeights.clear();
  gLayout.pages.clear();
  gLayout.currentPage = 0;
  gLayout.currentSystem = 0;
  // Every import starts again from no multiple rest: a negative count (an
  // empty element) must not carry into the next file.
  gLayout.smallestMultipleRest = 0;
  gLayout.defaultPage = MusicXmlPageLayout{};
  gLayout.defaultSystem = MusicXmlSystemLayout{};
  if (!document) return;
  // Has to come before the staff distance below, which is computed from it: 60 tenths at 0.15 give
  // 9 mm.
  gLayout.tenthsScale = 0.15f;
  gLayout.defaultPage.page = MusicXmlBox{0, 0, 210, 297};
  gLayout.defaultPage.evenMargins = MusicXmlBox{5, 5, 5, 5};
  gLayout.defaultPage.oddMargins = MusicXmlBox{5, 5, 5, 5};
  gLayout.defaultSystem.margins = MusicXmlBox{5, 0, 0, 0};
  gLayout.defaultSystem.systemDistance = 10;
  gLayout.defaultSystem.topSystemDistance = 20;
  // The staves of a part stand 60 tenths apart unless the file says otherwise.
  gLayout.defaultStaffDistance = 60 * gLayout.tenthsScale;
}

// ReadAppearance overwrites only the values a file names, so without this call the others would
// carry over from the previous import.
void ResetMusicXmlEngravingValues() {
  gLayout.engraving = MusicXmlEngravingValues{};
  InitDefaultSlurShape(nullptr);
}

// The children are handled in document order, and each length is scaled as it is met. The scaling
// element therefore has to precede the layout elements, which is the order the MusicXML schema
// prescribes.
void ReadMusicXmlDefaults(const XmlTree* tree, std::vector<std::string>* warnings) {
  gLayout.tenthsScale = 0.15f;
  ReadFontDefaults(nullptr, &gLayout.wordFont);
  ReadFontDefaults(nullptr, &gLayout.lyricFont);
  const std::vector<XmlNode*> all = SelectXmlNodes(tree, "@defaults");
  // Only the first defaults element is read; further ones just cause this warning. The limit of
  // 1000 keeps the warning list from growing without bound.
  if (all.size() >= 2 && warnings && warnings->size() < 1000) warnings->push_back("Multiple defaults");
  if (all.empty()) return;
  for (XmlNode* child : all.front()->children) {
    if (NameIs(child, "scaling")) {
      // The scale is millimetres per tenth: 7 millimeters for 40 tenths give 0.175. If either
      // child is missing, its 1e30 fails the test below and 0.15 remains.
      const double millimeters = ChildValue(child, "millimeters");
      const double tenths = ChildValue(child, "tenths");
      // A tenths of 0 would divide by zero; a scale past 100 mm a tenth
      // (or not above 0) is no page at all: the default stays.
      if (millimeters < 1e20 && tenths < 1e20 && millimeters > 0 && tenths > 0 && millimeters / tenths < 100)
        gLayout.tenthsScale = static_cast<float>(millimeters / tenths);
    } else if (NameIs(child, "page-layout")) {
      ReadMusicXmlPageLayout(child, &gLayout.defaultPage);
    } else if (NameIs(child, "system-layout")) {
      ReadMusicXmlSystemLayout(child, &gLayout.defaultSystem);
    } else if (NameIs(child, "staff-layout")) {
      const XmlNode* distance = FindXmlChild(child, "staff-distance", 0);
      // A staff-layout without a staff-distance falls back to 60 tenths, converted with the scale
      // read so far.
      gLayout.defaultStaffDistance = Scaled(distance ? TextValue(distance) : 60);
    } else if (NameIs(child, "appearance")) {
      ReadAppearance(child);
    } else if (NameIs(child, "word-font")) {
      ReadFontDefaults(child, &gLayout.wordFont);
    } else if (NameIs(child, "lyric-font")) {
      ReadFontDefaults(child, &gLayout.lyricFont);
    }
  }
}

// Overwrites only what the element names, so a page copied from the defaults keeps the rest. The
// left edge is set to 0 even without an element, because GetMusicXmlPageSize takes the width as
// right minus left and page-width is stored in right.
void ReadMusicXmlPageLayout(const XmlNode* element, MusicXmlPageLayout* page) {
  page->page.left = 0;
  if (!element) return;
  for (XmlNode* child : element->children) {
    if (NameIs(child, "page-width")) {
      page->page.right = Scaled(TextValue(child));
    } else if (NameIs(child, "page-height")) {
      page->page.bottom = Scaled(TextValue(child));
    } else if (NameIs(child, "page-margins")) {
      const char* type = GetXmlAttribute(child, "type");
      // A missing type counts as "both". The odd box is copied from the even one after the read,
      // so the two agree even in a margin that the element leaves out.
      if (!type || std::strcmp(type, "both") == 0) {
        ReadMusicXmlMargins(child, &page->evenMargins);
        page->oddMargins = page->evenMargins;
      } else if (std::strcmp(type, "even") == 0) {
        ReadMusicXmlMargins(child, &page->evenMargins);
      } else if (std::strcmp(type, "odd") == 0) {
        ReadMusicXmlMargins(child, &page->oddMargins);
      }
    }
  }
}

// Children that are absent leave their field alone; a system that began as a copy of defaultSystem
// keeps the default there.
void ReadMusicXmlSystemLayout(const XmlNode* element, MusicXmlSystemLayout* system) {
  if (!element) return;
  for (XmlNode* child : element->children) {
    if (NameIs(child, "system-margins")) ReadMusicXmlMargins(child, &system->margins);
    else if (NameIs(child, "system-distance")) system->systemDistance = Scaled(TextValue(child));
    else if (NameIs(child, "top-system-distance")) system->topSystemDistance = Scaled(TextValue(child));
  }
}

void ReadMusicXmlMargins(const XmlNode* element, MusicXmlBox* margins) {
  if (!element) return;
  for (XmlNode* child : element->children) {
    if (NameIs(child, "left-margin")) margins->left = Scaled(TextValue(child));
    else if (NameIs(child, "top-margin")) margins->top = Scaled(TextValue(child));
    else if (NameIs(child, "right-margin")) margins->right = Scaled(TextValue(child));
    else if (NameIs(child, "bottom-margin")) margins->bottom = Scaled(TextValue(child));
  }
}

float GetMusicXmlTenthsScale() { return gLayout.tenthsScale; }

void SetMusicXmlBarWidth(int32_t measure, float width) {
  // The table grows up to the index it is given, so this bound also limits its memory: at most
  // 1048576 floats, about 4 MB.
  if (measure < 0 || measure >= kMaxBarWidthIndex) return;
  // A width that means "none" is not scaled, so that it can still be recognised by the comparisons
  // below and by readers of the table.
  if (width < kMusicXmlNoLength) width = Scaled(width);
  std::vector<float>& widths = gLayout.barWidths;
  const size_t i = static_cast<size_t>(measure);
  if (widths.size() <= i) {
    // Bars skipped over are marked as having no width. Setting bar 5 in an empty table makes six
    // entries, of which 0 to 4 are unset.
    widths.resize(i + 1, kMusicXmlNoLength);
    widths[i] = width;
    return;
  }
  // A call without a width must not erase one that an earlier call supplied for the same bar.
  if (!(width < kMusicXmlNoLength)) return;
  // Two different widths for one bar are reported, and the later one wins. The comparison is
  // exact, so even a rounding difference is printed.
  if (widths[i] < kMusicXmlNoLength && widths[i] != width) std::printf("Inconsistency in bar width, bar #%d", measure);
  widths[i] = width;
}

// Keeps one entry per pair of part and staff number; setting the pair again replaces its height.
// The height is scaled here, so the tenths scale must already be final.
void SetMusicXmlPartStaffHeight(int32_t part, int32_t staffNumber, float heightTenths) {
  const float height = Scaled(heightTenths);
  for (MusicXmlPartStaffHeight& h : gLayout.partStaffHeights) {
    if (h.partIndex == part && h.staffNumber == staffNumber) {
      h.height = height;
      return;
    }
  }
  gLayout.partStaffHeights.push_back(MusicXmlPartStaffHeight{part, staffNumber, height});
}

float GetMusicXmlPartStaffHeight(int32_t part, int32_t staffNumber) {
  for (const MusicXmlPartStaffHeight& h : gLayout.partStaffHeights)
    if (h.partIndex == part && h.staffNumber == staffNumber) return h.height;
  // A staff without an entry gets 40 tenths, the height of a normal five-line staff in MusicXML.
  return Scaled(40);
}

// Zero means that no count has been seen, so the first one is taken whatever its size; after that
// only a smaller one replaces it. Counts of 4, 2 and 8 leave 2.
void NoteMusicXmlMultipleRest(int16_t count) {
  if (gLayout.smallestMultipleRest != 0 && gLayout.smallestMultipleRest <= count) return;
  gLayout.smallestMultipleRest = count;
}

// Gives true only when a system starts exactly at the measure; otherwise the outputs name the
// nearest place before it. With systems starting at 0, 5 and 9, measure 5 gives true and the
// second system, while measure 7 gives false and that same system.
bool FindMusicXmlSystemOfMeasure(int32_t measure, int32_t* page, int32_t* system) {
  int32_t foundPage = 0, foundSystem = 0;
  bool anyAtOrAfter = false;
  for (size_t p = 0; p < gLayout.pages.size(); ++p) {
    const std::vector<MusicXmlSystemLayout>& systems = gLayout.pages[p].systems;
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
  // When every system starts before the measure, the answer is the end of the last page, with
  // system 0 if that page is still empty. With no pages at all, both outputs are 0.
  if (!anyAtOrAfter && !gLayout.pages.empty()) {
    foundPage = static_cast<int32_t>(gLayout.pages.size()) - 1;
    const size_t count = gLayout.pages.back().systems.size();
    foundSystem = count ? static_cast<int32_t>(count) - 1 : 0;
  }
  if (page) *page = foundPage;
  if (system) *system = foundSystem;
  return false;
}

// Copies the default page but not its number, so GetMusicXmlPageSize counts it on from the page
// before. The cursor is not moved, and growing the list invalidates pointers got from CurrentPage.
int32_t AppendMusicXmlPage() {
  MusicXmlPageLayout page = gLayout.defaultPage;
  page.pageNumber = kMusicXmlNoPageNumber;
  page.systems.clear();
  gLayout.pages.push_back(std::move(page));
  return static_cast<int32_t>(gLayout.pages.size()) - 1;
}

void BeginMusicXmlSystem(int32_t measure) {
  if (gLayout.pages.empty()) AppendMusicXmlPage();
  int32_t page = 0, system = 0;
  // The same break may be announced more than once, for instance by several parts. Later calls
  // only select the system that already starts there, and no duplicate is added.
  if (FindMusicXmlSystemOfMeasure(measure, &page, &system)) {
    gLayout.currentPage = page;
    gLayout.currentSystem = system;
    return;
  }
  MusicXmlPageLayout* current = CurrentPage();
  // The measures before the first system break belong to a first system.
  if (current->systems.empty() && measure > 0 && gLayout.currentPage == 0) {
    // The inner call has measure 0 and so cannot come back to this branch. A first break at
    // measure 4 leaves two systems, starting at 0 and at 4.
    BeginMusicXmlSystem(0);
    current = CurrentPage();
  }
  MusicXmlSystemLayout fresh = gLayout.defaultSystem;
  fresh.firstMeasure = measure;
  fresh.staves.clear();
  current->systems.push_back(std::move(fresh));
  gLayout.currentSystem = static_cast<int32_t>(current->systems.size()) - 1;
}

void BeginMusicXmlPage(int32_t measure, int32_t pageNumber) {
  int32_t page = 0, system = 0;
  if (FindMusicXmlSystemOfMeasure(measure, &page, &system)) {
    gLayout.currentPage = page;
    gLayout.currentSystem = 0;
    MusicXmlPageLayout& found = gLayout.pages[static_cast<size_t>(page)];
    // A pageNumber of -1 means that the caller has none, and the stored number stays. Otherwise
    // the latest number wins.
    if (pageNumber != -1 && found.pageNumber != pageNumber) {
      std::printf("Inconsistency in page numbers\n");
      found.pageNumber = pageNumber;
    }
    return;
  }
  // The cursor must stand on the new page before the system is begun, because BeginMusicXmlSystem
  // adds to the current page.
  gLayout.currentPage = AppendMusicXmlPage();
  gLayout.currentSystem = 0;
  BeginMusicXmlSystem(measure);
}

void ApplyPrintPageLayout(int32_t, const XmlNode* element) {
  // Layout may be printed before any break was met; a first page with a system at measure 0 is
  // then opened to receive it. Only this page changes, not the defaults.
  if (gLayout.pages.empty()) BeginMusicXmlPage(0, 0);
  ReadMusicXmlPageLayout(element, CurrentPage());
}

void ApplyPrintSystemLayout(int32_t, const XmlNode* element) {
  if (gLayout.pages.empty()) BeginMusicXmlPage(0, 0);
  if (MusicXmlSystemLayout* system = CurrentSystem()) ReadMusicXmlSystemLayout(element, system);
}

void ApplyPrintStaffLayout(int32_t, int32_t part, int32_t staffNumber, const XmlNode* element) {
  const XmlNode* distanceNode = FindXmlChild(element, "staff-distance", 0);
  const float distance = distanceNode ? Scaled(TextValue(distanceNode)) : gLayout.defaultStaffDistance;
  if (gLayout.pages.empty()) AppendMusicXmlPage();
  // After this the cursor points to an existing system, which is why the pointer fetched next is
  // used without a null test.
  if (CurrentPage()->systems.empty()) BeginMusicXmlSystem(0);
  MusicXmlSystemLayout* system = CurrentSystem();
  if (staffNumber == kMusicXmlNoPageNumber) staffNumber = 1;
  for (MusicXmlStaffLayout& entry : system->staves) {
    if (entry.partIndex != part || entry.staffNumber != staffNumber) continue;
    // An unknown distance leaves the one already stored. A known one replaces it, with a message
    // if the two differ.
    if (!(distance < kMusicXmlNoLength)) return;
    if (entry.staffDistance < kMusicXmlNoLength && entry.staffDistance != distance)
      std::printf("Inconsistency in staff top dist ");
    entry.staffDistance = distance;
    return;
  }
  // Every staff list begins with the first staff of the first part.
  if (system->staves.empty() && !(part == 0 && staffNumber == 1))
    system->staves.push_back(MusicXmlStaffLayout{0, 1, {}, {}, kMusicXmlNoLength});
  // A list first written for part 1, staff 1 gets two entries. The one put in for part 0 has no
  // distance, so a later call for that staff fills it without an inconsistency message.
  system->staves.push_back(MusicXmlStaffLayout{part, staffNumber, {}, {}, distance});
}

// The value is in tenths, and a missing one means 60. Only staves laid out afterwards without a
// distance of their own use it; entries already stored stay.
void SetMusicXmlStaffSpacing(float value) {
  gLayout.defaultStaffDistance = Scaled(value < kMusicXmlNoLength ? value : 60);
}

void ApplyPrintMeasureLayout(int32_t, const XmlNode*) {}

void GetMusicXmlPageSize(int32_t n, float* width, float* height, float* left, float* top, float* right,
                         float* bottom) {
  const MusicXmlPageLayout* match = &gLayout.defaultPage;
  int64_t previous = 0;
  for (const MusicXmlPageLayout& page : gLayout.pages) {
    // Pages without a number count on from the page before: none, none, 7, none are read as 1, 2,
    // 7, 8. The 64-bit type lets the largest page number be followed by one more without overflow.
    const int64_t number = page.pageNumber != kMusicXmlNoPageNumber ? page.pageNumber : previous + 1;
    previous = number;
    if (number == n) {
      match = &page;
      break;
    }
  }
  // The side follows the number asked for, not the page's place in the list. If no page has that
  // number, the default page supplies both size and margins.
  const MusicXmlBox& margins = (n & 1) ? match->oddMargins : match->evenMargins;
  if (width) *width = match->page.right - match->page.left;
  if (height) *height = match->page.bottom - match->page.top;
  if (left) *left = margins.left;
  if (top) *top = margins.top;
  if (right) *right = margins.right;
  if (bottom) *bottom = margins.bottom;
}
