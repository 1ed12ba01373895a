// A score laid out into pages, each a list of placed blocks (music systems,
// document texts, header, footer), each music system a list of staff lines.
// Layout works in the print record's device units: measures are laid out at
// the print resolution x the page scale, so the scale shrinks the music and
// not the paper. The pages live in the score ('mapp') until the next layout.
// Main thread only.
#pragma once
#include <cstdint>

#include "engraving/resolution.h"
#include "foundation/rect32.h"
#include "score/document_record.h"
#include "score/page_settings.h"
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

// The paper of a document without a print record: A4 at the resolution.
void MakeA4PrintInfo(int16_t resolution, PrintInfo* out);
