// Font sets: tables read from "Fonts/*.set" that draw single glyphs of the
// music font with a glyph of another installed font, scaled and shifted; and
// the two lists of missing and substituted fonts that reading a document fills.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/score_record.h"

struct FontSetGlyph {
  uint16_t code;         // the music character replaced (the entry's index by default)
  char fontName[32];     // "" when the glyph is not redirected
  int16_t fontNumber;    // -1 without a name or when the font is absent
  uint16_t glyphIndex;   // the character measured for the size ratio
  int16_t sizePercent;   // of the music size
  int16_t offsetX;       // half-percent of the music size
  int16_t offsetY;
};

struct FontSetRecord {
  uint8_t system;
  uint8_t native;
  int16_t weight;
  char missingFonts[255];
  char name[32];
  FontSetGlyph glyphs[256];
};

// Reads every "*.set" file of the folder (the application's "Fonts/" at
// start-up) and sorts the table.
void LoadFontSets();
void LoadFontSetsFrom(const char* folder);
// One file: its records blocks are merged into the set named after the file
// (without extension); an unreadable file stores a set without entries.
void LoadFontSetFile(const char* path);
// The same from the file's bytes (a handle of the text).
void LoadFontSetText(const char* setName, Handle text);
int16_t AddFontSet(const char* name);
int16_t FindFontSet(const char* name);  // -1 when none; case and accents ignored
int32_t CompareFontSets(const FontSetRecord* a, const FontSetRecord* b);
void SortFontSets();
int16_t CountFontSets();
const FontSetRecord* GetFontSet(int16_t index);
void DisposeFontSets();

// The reports of a document read.
void ClearFontReportLists();
void ParseCharsetList(const char* name, int16_t substituted);
void CollectScoreFontReports(ScoreHandle score);
const char* GetMissingFontList();
const char* GetSubstitutedFontList();
// The two report switches of the preferences (both on unless set).
void SetFontReportSwitches(bool missing, bool substituted);
