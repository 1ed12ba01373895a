// A score laid out into pages, each a list of placed blocks (music systems,
// document texts, header, footer), each music system a list of staff lines.
// Layout works in the print record's device units: measures are laid out at
// the print resolution x the page scale, so the scale shrinks the music and
// not the paper. The pages live in the score ('mapp') until the next layout.
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "engraving/resolution.h"
#include "foundation/rect32.h"
#include "score/document_record.h"
#include "score/structure/page_settings.h"
#include "score/score_record.h"

struct PageSystemStaffEntry {
  uint8_t joinedWithNext;
  uint8_t firstOfLine;
  int16_t staffIndex;
  int16_t bodyHeight;     // 72 dpi
  int16_t topLineOffset;  // 72 dpi
  int16_t upperDistance;
  int16_t tablatureHeight;
  int16_t pDistance;
  int16_t numberDistance;
  int16_t display;
  int32_t barlineJoin[4];  // 1, 2, 2, 1
  Rect layoutRect;         // layout units
  Rect viewRect;
  Rect nameRect;
  int16_t nameJustification;
  uint8_t textOnly;
  uint8_t greyName;
};

enum : int32_t {
  kBlockMusicSystem = 0,
  kBlockTitle = 1,
  kBlockComposer = 2,
  kBlockRemarks = 3,
  kBlockLyricsPage = 4,
  kBlockHeader = 6,
  kBlockFooter = 7,
  kBlockPageObject = 8,
};

struct PageSystemRecord {
  int32_t kind;
  Rect layoutRect;
  Rect viewRect;
  Rect unmirroredViewRect;
  int16_t rotation;
  int16_t firstMeasure;
  int16_t endMeasure;  // exclusive
  PageSystemStaffEntry** staves;  // 'mpor'
  int16_t lyricsPage;
  uint8_t firstSystem;
  uint8_t lastSystem;
  uint8_t firstOfPage;
  int16_t pageObject;  // a block of kind 8: the object's index
};

struct PageRecord {
  PageSettingsRecord* settings;
  uint8_t visible;
  Rect32 paperView;      // view space before scaling
  Rect32 imageableView;
  Rect32 printable;      // layout units
  Rect paperWindow;
  Rect imageableWindow;
  Rect printableWindow;
  int16_t nextFree;
  int16_t countBeforeFirstSystem;
  int16_t firstSystemOffset;
  PageSystemRecord** systems;  // 'msys'
  // The least room (72 dpi) the spreading gave above each system and below
  // the last one; 0 when the page was not spread.
  float spreadPoints;
};

using PageListHandle = PageRecord**;

PageListHandle GetScorePages(ScoreHandle score);
int32_t GetScorePageCount(ScoreHandle score);
PageRecord* GetScorePage(ScoreHandle score, int32_t index);  // null outside
int32_t CountPageBlocks(const PageRecord* page);
PageSystemRecord* GetPageBlock(PageRecord* page, int32_t index);
int32_t CountSystemStaves(const PageSystemRecord* system);
PageSystemStaffEntry* GetSystemStaff(PageSystemRecord* system, int32_t index);

// The layout resolution of the last layout (print resolution x page scale).
int16_t GetPageLayoutResolution(ScoreHandle score);
// The print info the last layout used.
const PrintInfo* GetPageLayoutPrintInfo();

int16_t LayOutPages(DocumentRecord* document, PageSettingsRecord* settings, const PrintInfo* info);
// The staff measure event that keeps the room (72 dpi) a staff needs above
// its lines in the system that starts at the event's measure, so that its
// ink and the ink of the staff over it keep apart; the layout adds it.
constexpr uint32_t kInkRoomEvent = MakeTag("inkr");
// The same for a system that stands first on its page, kept by its first
// staff: the room (72 dpi) the whole system moves down so that its ink
// keeps clear of the texts over it and of the paper's top edge.
constexpr uint32_t kTopRoomEvent = MakeTag("inkt");
// The laid-out pages drawn at a low resolution, and for each pair of staves
// one over the other on a page (within a system and between systems) the room
// the lower one needs so that the upper one's ink below its lines (stems,
// ledger lines, dynamics, lyrics, slurs) and the lower one's above them
// (tempo marks, high notes) keep half a staff space and more apart and their
// lines two and a half staff spaces and more, added to its ink-room event.
// Needs the pages laid out and the score refreshed; leaves the view as it
// was. True when some staff gained room.
bool MeasureStaffInkRoom(DocumentRecord* document);
int32_t CountPages(ScoreHandle score);
int32_t AddPage(ScoreHandle score, PageSettingsRecord* settings, PrintInfo* printable);
void ClearSystemRecord(PageSystemRecord* record);
int32_t AddSystemToPage(ScoreHandle score, int32_t page, const PageSystemRecord* record, int16_t gap,
                        bool insertFirst);
void FreeScorePages(ScoreHandle score);
void FreeDocumentPages(DocumentRecord* document);
PageSettingsRecord* GetPageSettingsForPage(DocumentRecord* document, int32_t pageNumber);
void JustifySystemMeasures(ScoreHandle score, int32_t first, int32_t end, int32_t width);
int32_t FitScaleToPageCount(DocumentRecord* document, bool reformat, PageSettingsRecord* settings, int32_t target,
                            bool clearBreaks);
int32_t FitScoreToPageCount(DocumentRecord* document, bool reformat, PageSettingsRecord* settings, int32_t target);
void RescalePageLayout(DocumentRecord* document, PageSettingsRecord* settings, int16_t from, int16_t to);

// ---- What each staff holds per measure, for joining measures and hiding staves ----
// One byte per measure, OR-ed from these bits.
enum : uint8_t {
  kContentRepeatSign = 1,    // a measure-repeat sign (told apart only when repeated runs are joined)
  kContentNotes = 2,         // anything but rests and fillers (an audio track: covered by its audio)
  kContentNoJoin = 4,        // a change, a graphic object or a text that keeps the measure apart
  kContentDollarText = 8,    // a text beginning with "$"
};
struct StaffMeasureContent {
  std::vector<uint8_t> bytes;  // one per measure of the table it was built for
  uint8_t At(int32_t measure) const {
    return measure >= 0 && measure < static_cast<int32_t>(bytes.size()) ? bytes[static_cast<size_t>(measure)] : 0;
  }
};
// The staff's content over the measures of the score's current table.
// multiRestMode bit 1 tells repeat signs apart (else they count as notes).
void ComputeStaffMeasureContent(ScoreHandle score, StaffHandle staff, uint8_t multiRestMode,
                                StaffMeasureContent* out);
// Whether a staff takes part in the system of measures first..end-1: always,
// unless the settings hide empty staves. `contents` holds one table per staff
// of the score (index order); a staff joined to the next one counts with it.
// textOnly (may be null) is set when an empty staff takes part only for its "$" texts.
bool StaffHasContentInRange(ScoreHandle score, const PageSettingsRecord* settings,
                            const std::vector<StaffMeasureContent>& contents, int32_t staffIndex, int32_t first,
                            int32_t end, bool* textOnly);

// ---- Document texts and the header and footer blocks ---------------------------
// Hundredths of a centimetre at the resolution, in device units.
int32_t CmHundredthsToPixels(int32_t hundredths, double resolution);
// The height of a document text in its style, measured in a 32000-point
// square at the current resolution, plus the block's vertical offset.
int16_t GetDocumentTextBlockHeight(const PageSettingsRecord* settings, const DocumentTextBlock* text);
// The height a header text takes on the paper (at the settings' page
// scale), in hundredths of a centimetre; 0 for an empty text.
int32_t MeasureHeaderTextHeight(const PageSettingsRecord* settings, const DocumentTextBlock* text);
// Measures (draw false) or draws a document text in its style and
// justification (0 left, 255 right, else centred) in `rect`, from `top`
// down; `out` (may be null) gets the rectangle the text takes.
void DrawDocumentTextBlock(bool draw, const Rect* rect, int32_t top, const DocumentTextBlock* text, Rect* out);
// A staff's lyrics joined for the pages printed after the score, read in
// the score's own measures whatever view is shown (null: none).
struct StyledTextRecord;
StyledTextRecord* BuildLyricsPagesText(StaffHandle staff);
// A header block and a footer block on every page from the blank pages on.
void AddHeaderFooterSystems(ScoreHandle score, const PageSettingsRecord* settings, const PrintInfo* info);
// The bottom of the header on page pageIndex (layout coordinates), which the
// page's music keeps below; INT32_MIN when the page shows no header text.
int32_t HeaderBottomOnPage(const PageSettingsRecord* settings, const PrintInfo* info, int32_t pageIndex);

// The paper of a document without a print record: A4 at the resolution, its
// page rectangle the imageable area, kA4UnprintableInches in from every edge.
constexpr double kA4UnprintableInches = 0.5;
void MakeA4PrintInfo(int16_t resolution, PrintInfo* out);

// ---- Page objects on the pages (page_items/page_objects.cpp) ----
// Reserves the current score's page objects on the pages their modes pick,
// as blocks of kind 8; pages a mode adds stop at the music's pages plus one.
void PlacePageObjects(DocumentRecord* document, PageSettingsRecord* settings, const PrintInfo* info,
                      const Rect* printable);
// The pages the score had before page objects added any, at the last layout.
int32_t GetMusicPageCount(ScoreHandle score);
// Draws the page object of a block of kind 8.
void DrawPageObjectText(DocumentRecord* document, int32_t pageIndex, const PageSettingsRecord* settings,
                        const PageSystemRecord* block);
// Installs the disposal of the pictures that page objects load.
void InstallPageObjectPictures();
