// Text with inline notation between "$(" and ")": the markup grammar read
// into symbols, and the drawing of such text from a rectangle's bottom-left.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/types.h"
#include "score/staff_symbols.h"
#include "score/text_style.h"

enum : uint8_t {
  kMarkupNoAccidental = 0,
  kMarkupSharp = 1,
  kMarkupNatural = 2,
  kMarkupFlat = 3,
  kMarkupDoubleSharp = 4,
  kMarkupDoubleFlat = 5,
};

struct MarkupSymbol {
  StaffSymbol symbol;  // pitch 60; duration; chordNext for chord members
  bool rest;
  uint8_t accidental;
  int16_t lineOffset;
  int16_t letter;       // 0..27
  int16_t sizePercent;  // already times the scale
  int16_t colourIndex;  // -1 none
  bool linked;          // ended by '_'
  bool slashed;         // ended by '/'
  uint8_t tupletNotes;  // 0 none
  uint8_t tupletSpace;
};

struct MarkupParams {
  int16_t spacingW = 12;
  int16_t spacingG = 6;
  bool fifth = false;   // 'B'
  int32_t penShiftV = 0;  // 'V', points
  int16_t accidental = 0;  // the last accidental read
  int16_t sizePercent = 75;
  int16_t colourIndex = -1;
};

// The symbols of one markup (the text between "$(" and ")").
void ParseMarkupSymbols(const char* markup, int32_t length, double scale, std::vector<MarkupSymbol>* out,
                        MarkupParams* params);

using MarkupCallback = void (*)(void* argument);
// Draws the text (a styled string) with its markup; returns the width drawn.
int32_t DrawMarkupText(const TextStyle* style, const char* string, int32_t byteLength, const Rect* rect,
                       MarkupCallback callback, void* argument, double scale);
