// The layout of a MusicXML file as it is read: the size of a tenth, the
// default page and system layout, a page record per page the file's print
// elements start, a system record per system with its staff distances, the
// width of each measure and the height of each part staff. The page setup
// (musicxml_page_setup.cpp) turns it into the document's page settings and
// the score's breaks once the measures are in.
//
// One record for the process: one MusicXML import runs at a time, on the
// main thread. All lengths are millimetres; a length in tenths becomes
// millimetres times the tenths scale. 1e20 and above marks a value the file
// did not give.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "import/musicxml/musicxml_text_style.h"

struct XmlNode;
struct XmlTree;
struct DocumentRecord;

inline constexpr int32_t kMusicXmlNoPageNumber = 0x7fffffff;
inline constexpr float kMusicXmlNoLength = 1e20f;

// Left, top, right, bottom in millimetres.
struct MusicXmlBox {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

struct MusicXmlStaffLayout {
  int32_t partIndex = 0;    // the part's place in the part list, from 0
  int32_t staffNumber = 1;  // within the part, from 1
  MusicXmlBox staff;        // filled by the page setup
  MusicXmlBox band;         // filled by the page setup
  float staffDistance = kMusicXmlNoLength;  // space from the staff above
};

// Only the part, the staff and its height (millimetres) are used.
struct MusicXmlPartStaffHeight {
  int32_t partIndex = 0;
  int32_t staffNumber = 1;
  float height = 0;
};

struct MusicXmlSystemLayout {
  int32_t firstMeasure = 0;  // MusicXML measure index (the bar-number entry's)
  int32_t lastMeasure = 0;   // filled by the page setup
  // Filled by the page setup; top and bottom from the printable area's top.
  MusicXmlBox rect;
  MusicXmlBox margins;  // only left and right are used
  float systemDistance = 0;
  float topSystemDistance = 0;
  std::vector<MusicXmlStaffLayout> staves;
};

struct MusicXmlPageLayout {
  int32_t pageNumber = kMusicXmlNoPageNumber;
  MusicXmlBox page;       // left and top stay 0
  MusicXmlBox printable;  // filled by the page setup
  MusicXmlBox evenMargins;
  MusicXmlBox oddMargins;
  std::vector<MusicXmlSystemLayout> systems;
};

// Line widths in the file's tenths (0: not given) and the grace-note size
// in percent (0: not given).
struct MusicXmlEngravingValues {
  float stemWidth = 0;
  float beamWidth = 0;
  float staffLineWidth = 0;
  float lightBarlineWidth = 0;
  float heavyBarlineWidth = 0;
  float ledgerWidth = 0;
  float enclosureWidth = 0;
  float graceSize = 0;
};

struct MusicXmlLayoutState {
  float tenthsScale = 0.15f;
  MusicXmlPageLayout defaultPage;      // its systems are not used
  MusicXmlSystemLayout defaultSystem;  // its staves are not used
  float defaultStaffDistance = 0;
  std::vector<MusicXmlPageLayout> pages;  // empty: no page is needed yet
  int32_t currentPage = 0;
  int32_t currentSystem = 0;
  std::vector<float> barWidths;  // by MusicXML measure index; 1e20: no width
  std::vector<MusicXmlPartStaffHeight> partStaffHeights;
  MusicXmlEngravingValues engraving;
  MusicXmlTextStyle wordFont;
  MusicXmlTextStyle lyricFont;
  int32_t smallestMultipleRest = 0;  // 0: none met
};

MusicXmlLayoutState& GetMusicXmlLayoutState();

// Frees the lists and clears both default layouts; with a document, then
// sets the defaults: A4 portrait, 5 mm margins, system left margin 5 mm,
// system distance 10 mm, top-system distance 20 mm. The multiple-rest
// minimum starts again at 0 on every reset.
void ResetMusicXmlLayout(DocumentRecord* document);
void ResetMusicXmlEngravingValues();
// Reads the first "defaults" element; a second one is reported as
// "Multiple defaults" into `warnings` (may be null).
void ReadMusicXmlDefaults(const XmlTree* tree, std::vector<std::string>* warnings = nullptr);
void ReadMusicXmlPageLayout(const XmlNode* element, MusicXmlPageLayout* page);
void ReadMusicXmlSystemLayout(const XmlNode* element, MusicXmlSystemLayout* system);
void ReadMusicXmlMargins(const XmlNode* element, MusicXmlBox* margins);
float GetMusicXmlTenthsScale();

// Width in tenths, or 1e30 for a measure element without one.
void SetMusicXmlBarWidth(int32_t measure, float width);
void SetMusicXmlPartStaffHeight(int32_t part, int32_t staffNumber, float heightTenths);
// Millimetres; 40 tenths when the staff has none.
float GetMusicXmlPartStaffHeight(int32_t part, int32_t staffNumber);
void NoteMusicXmlMultipleRest(int16_t count);

// The print elements' calls, each with the MusicXML measure index of the
// print; a page number of -1 is none; a staff number of 0x7fffffff is none.
void BeginMusicXmlPage(int32_t measure, int32_t pageNumber);
void BeginMusicXmlSystem(int32_t measure);
void ApplyPrintPageLayout(int32_t measure, const XmlNode* element);
void ApplyPrintSystemLayout(int32_t measure, const XmlNode* element);
void ApplyPrintStaffLayout(int32_t measure, int32_t part, int32_t staffNumber, const XmlNode* element);
// The print element's "staff-spacing" (1e30 when absent), in tenths.
void SetMusicXmlStaffSpacing(float value);
void ApplyPrintMeasureLayout(int32_t measure, const XmlNode* element);

// True when a system starts exactly at the measure; otherwise the last
// system found before it.
bool FindMusicXmlSystemOfMeasure(int32_t measure, int32_t* page, int32_t* system);
int32_t AppendMusicXmlPage();
// The size of the page numbered n (pages without a number counting on from
// the one before) and its margins of n's parity; the default page when no
// page has that number. Any output may be null.
void GetMusicXmlPageSize(int32_t n, float* width, float* height, float* left, float* top, float* right,
                         float* bottom);
