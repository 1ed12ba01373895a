// A page settings record as the native file stores it: the scale, margins,
// page range, option bytes and the header and footer texts. The page
// layout gives the option bytes their meaning; here they are kept in the
// order read.
#pragma once
#include <cstdint>

#include "score/text_style.h"

struct StoredHeaderFooterBlock {
  char parts[3][512];  // left, centre, right
  TextStyle styles[3];
  uint8_t bytes[2];
  uint8_t options[2];
  uint16_t values[3];
};

constexpr int32_t kPageOptionBytes = 24;

struct StoredPageSettings {
  float scale;
  int16_t margins[4];  // 1/100 cm
  int16_t firstPage;   // at least 1
  int16_t lastPage;    // at least the first
  uint8_t options[kPageOptionBytes];
  uint16_t option16;
  uint16_t value16;
  StoredHeaderFooterBlock header;
  StoredHeaderFooterBlock footer;
  uint16_t valueA;
  int16_t valueB;
};

// The reader's starting values: scale 1, page range from 1, indent 100.
void InitStoredPageSettings(StoredPageSettings* record);

// ---- The page settings that layout and drawing use ----------------------------
// A header or footer: three texts with their fields ("$P", "$T" ...) and styles.
struct HeaderFooterBlock {
  uint8_t used;
  char texts[3][512];  // left, centre, right
  TextStyle styles[3];
  uint8_t swapOnEvenPages;
  uint8_t ruleAbove;
  uint8_t ruleBelow;
  int16_t leftDistance, rightDistance, verticalDistance;  // 1/100 cm from the page rectangle
  uint8_t notOnFirstPage;
};

// One of a document's five page settings (kinds 0, 1, 2, 3 and 5).
struct PageSettingsRecord {
  int32_t kind;
  float scale;
  int16_t margins[4];  // left, top, right, bottom; 1/100 cm
  int16_t firstSystemIndent;  // 1/100 cm
  int16_t systemGap;          // 1/100 cm
  HeaderFooterBlock footer;
  HeaderFooterBlock header;
  int16_t firstMeasure;  // from 1
  int16_t lastMeasure;
  int16_t startMeasure;  // indices computed by layout
  int16_t endMeasure;
  uint8_t textsOnFirstPage;
  uint8_t lyricsPagesAfter;
  uint8_t reservedA[3];
  uint8_t measureNumberBar;
  uint8_t reservedB[3];
  uint8_t keepSystemsWhole;
  uint8_t justifySystems;
  uint8_t multiRestMode;  // bit 0 rests-only runs, bit 1 repeated measures
  int16_t multiRestMinimum;
  uint8_t measureDisplay;
  uint8_t relayoutEachSystem;
  uint8_t changeFlagMode;
  uint8_t hideEmptyStaves;
  uint8_t keepUntilFirstAppearance;
  uint8_t spreadSystems;
  uint8_t dontSpreadLastPage;
  uint8_t keepEmptyOnlyWithJumpMark;
  uint8_t justifyLastSystem;
  uint8_t mirroredMargins;
  int16_t blankPages;
  int16_t furtherValue;
};

// The index of each kind's record in a document's five.
inline int32_t PageSettingsIndexOfKind(int32_t kind) {
  switch (kind) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 5: return 4;
    default: return 0;
  }
}

// The settings as stored turned into the record layout and drawing use.
void PageSettingsFromStored(const StoredPageSettings& in, int32_t kind, PageSettingsRecord* out);
