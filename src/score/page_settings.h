// A page settings record as the native file stores it: the scale, margins,
// page range, option bytes and the header and footer texts. The page
// layout gives the option bytes their meaning; here they are kept in the
// order read.
#pragma once
#include <cstdint>

#include "score/text_style.h"

struct HeaderFooterBlock {
  char parts[3][512];  // left, centre, right
  TextStyle styles[3];
  uint8_t bytes[2];
  uint8_t options[2];
  uint16_t values[3];
};

constexpr int32_t kPageOptionBytes = 24;

struct PageSettingsRecord {
  float scale;
  int16_t margins[4];  // 1/100 cm
  int16_t firstPage;   // at least 1
  int16_t lastPage;    // at least the first
  uint8_t options[kPageOptionBytes];
  uint16_t option16;
  uint16_t value16;
  HeaderFooterBlock header;
  HeaderFooterBlock footer;
  uint16_t valueA;
  int16_t valueB;
};

// FIXME: the page layout's own defaults (margins, options) join with the
// page layout (pages issue); the scale and page range are set here.
void InitPageSettings(PageSettingsRecord* record);
