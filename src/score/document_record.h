// The loaded document: its scores, the current score, identifiers and the
// score views' state that the measure edits keep consistent.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/time/measure_table.h"
#include "score/structure/page_settings.h"
#include "score/native/score_format.h"
#include "score/native/stored_blocks.h"
#include "score/text_style.h"

struct ScoreRecord;
using ScoreHandle = ScoreRecord**;

// A title, composer or remarks text with its style.
struct DocumentTextBlock {
  char text[1024];
  TextStyle style;
  uint8_t flag;
  uint16_t values[4];
  int16_t value5;
};

// What a view keeps of one staff (one per multi-staff group it shows): the
// staff's identifier, a copy of its measure events and of its layout
// settings.
struct ViewStaffLayout {
  int16_t lineCount;
  int16_t lineSpacing;
  int16_t staffSize;
};
struct ViewStaffEntry {
  uint32_t staffId;
  int16_t measureEventCount;
  Handle measureEvents;  // owned copy of the staff's StaffMeasureEvent list
  ViewStaffLayout layout;
};

// Use flags of a view: the parts it owns rather than shares with the main layout.
enum : int32_t {
  kViewOwnsPages = 0,
  kViewOwnsEngraving = 1,
  kViewOwnsFormat = 2,
  kViewOwnsMeasureEvents = 3,
  kViewOwnsStaffLayout = 4,
  kViewOwnsConcertPitch = 5,
  kViewOwnsGroups = 6,
  kViewOwnsTexts = 7,
  kViewUseFlagCount = 8,
};

// A view of the current score (or, inside the document, the main layout's
// state): its staves and the state it owns (score views).
struct ScoreViewRecord {
  uint32_t viewId;
  int16_t measureCount;
  MeasureTableHandle measureTable;
  char name[256];
  StoredBlocks* stored;  // owned: the view as stored, for the score views
  Handle groups;         // owned: the view's StaffGroupRecord list
  uint8_t showHiddenTempo;
  uint8_t showHiddenDynamics;
  uint8_t showHiddenTexts;
  uint8_t useFlags[kViewUseFlagCount];
  ViewStaffEntry** staffEntries;  // owned, 'tvue'; null none
  PageSettingsRecord pageSettings;
  uint16_t pageCount;
  Handle pages;  // owned copy of the score's page list
  uint8_t engraveSettings[40];
  ScoreFormatRecord format;
  uint8_t concertPitch;
  uint8_t viewByte;
  DocumentTextBlock texts[3];
};

struct GraphicsPort;

struct DocumentRecord {
  FourCharTag documentTag;  // 'SDoc'
  Handle engravePositions;  // engraving's position table set; passed on only
  ScoreHandle currentScore;
  int16_t scoreCount;
  int16_t currentScoreIndex;
  ScoreHandle* scoreList;  // pointer block 'T065' of scoreCount handles
  int32_t lastIdentifier;
  ScoreViewRecord** scoreViews;  // null: no views
  int16_t scoreViewCount;
  int16_t currentViewIndex;  // -1: the main layout
  int16_t savedViewIndex;
  ScoreViewRecord mainLayoutState;
  // Where the document draws: its own offscreen port when it has one, else
  // its window's port (both owned by the window layer; null without).
  GraphicsPort* drawingPort;
  GraphicsPort* windowPort;


  int32_t savedPlayPosition;  // play tick kept while the view changes; 0 none
  // Read from native files; the fields named by place are kept as read.
  uint16_t fileVersion;
  uint8_t originA;
  uint8_t originKind;
  uint16_t originC;
  DocumentTextBlock texts[3];  // title, composer, remarks
  uint32_t docValues[3];
  char docString1[128];
  char docString2[64];
  uint8_t docByte1;
  uint8_t docBytes[3];
  uint8_t printOption;
  uint8_t showScreenMarksInPages;
  int32_t customPaper;
  Rect pageRect;
  Rect paperRect;
  uint8_t printBytes[2];
  uint8_t pageObjectOption;
  int32_t pageObjectSpacing;
  uint8_t originD;
  uint16_t originE;
  uint16_t originVersion;
  uint8_t durationRule;
  uint8_t docByte2;
  uint8_t docTailByte;
  uint32_t loadTime;
  uint32_t creationTime;
  uint32_t timeC;
  uint32_t modificationTime;
  uint32_t revisionCount;
  int16_t extraValue;
  Handle extraData;  // 'T015': stored bytes the player does not use
  StoredBlocks* stored;  // owned: page settings, effect settings, extra data
  // Page layout and the page view.
  PageSettingsRecord pageSettings[5];  // kinds 0, 1, 2, 3, 5; [0] is the one in force for the views
  uint8_t pageSettingsRead;  // the file or its importer gave them; otherwise the defaults apply
  float currentPageScale;
  int16_t firstNumberedPage;  // page numbers count from it
  float zoom;                 // document zoom; 0 counts as 1
  float pageZoom;
  uint8_t landscape;
  uint8_t screenMarks;
  // The measures the measure-number bar shows highlighted: from the first's
  // number (from 1) to the end measure (exclusive); 0 and 0 for none.
  uint16_t highlightFirstMeasure;
  int16_t highlightEndMeasure;
  uint8_t showLayoutBreaks;  // the scrolling view marks where systems and pages begin
  // The score's page-view mode (2 or 3) while the scrolling view has it in
  // the strip; 0 when none is kept.
  int16_t savedPageViewMode;
  Rect viewRect;      // the window rectangle that shows the document
  int32_t scrollH;    // scroll bars' values
  int32_t scrollV;
  // The page strip: pages side by side, paired as facing pages (the first
  // alone on the right when firstPageRight is set); the horizontal scroll
  // bar's value times the factor (at least 1) is the strip's scroll.
  uint8_t facingPages;
  uint8_t firstPageRight;
  float stripScrollFactor;
};

// The player reads its options ("key=on", "fo=3"...) from the document's
// first string.
inline const char* PlayerParameterText(const DocumentRecord* document) { return document->docString1; }

constexpr FourCharTag kDocumentTag = MakeTag("SDoc");

// A document zero-filled as the player makes it, with its tag and the main
// layout current.
void InitDocumentRecord(DocumentRecord* document);
// The next identifier for a staff or a view.
int32_t NewDocumentIdentifier(DocumentRecord* document);
// The view state of an index: -1 the main layout; null outside the list.
ScoreViewRecord* GetScoreViewState(DocumentRecord* document, int32_t viewIndex);
// Frees every score, view and kept block, and leaves the document as
// InitDocumentRecord makes it.
void DisposeDocumentContents(DocumentRecord* document);
// Frees the same and leaves the record's fields as they were, dangling: for
// a record about to be overwritten whole.
void ReleaseDocumentContents(DocumentRecord* document);
// Moves a document read into `fresh` over `document`, whose old contents are
// freed; its scores then point back at `document`. `fresh` is left dangling.
void HandOverDocument(DocumentRecord* fresh, DocumentRecord* document);
