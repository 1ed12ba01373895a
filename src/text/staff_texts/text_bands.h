// The two text bands under a staff: band 1 the lyrics (one line per verse),
// band 2 the chord names. Their line heights, the alignment of syllables at
// their slots, the drawing of one band item with its hyphens and extenders,
// the guide lines, bar lines and labels, and the operations that rebuild,
// resize and switch the bands.
#pragma once
#include <cstdint>

#include "score/native/score_format.h"
#include "score/staff_record.h"
#include "score/objects/text_items.h"

// Syllable width of the text's first syllable (brackets skipped, CR and LF
// not measured), with float widths or whole-pixel ones; at most 16 bits.
int16_t SyllableWidth(const char* text, bool floatWidths);
int16_t SyllableOffset(StaffHandle staff, int32_t band, const char* text);
int16_t MoveBySyllableOffset(StaffHandle staff, int32_t band, const char* text);
// Byte length of the next character (a whole UTF-8 sequence in UTF-8 mode),
// copied into out (at least 5 bytes) when given.
int32_t CopyNextTextChar(const char* text, char* out, bool utf8);
uint16_t ParseHexColour(const char* text, RGBColor* out);
void ApplyBandTextStyle(StaffHandle staff, const TextStyle* style);
// The line height h and baseline offset of a font at a size.
void BandLineMetrics(int16_t font, uint8_t face, double size, int32_t extraSpacing, int16_t* height,
                     int16_t* baseline);
int16_t ComputeTextBandHeight(StaffHandle staff, int32_t band);
void UpdateTextBandLayout(StaffHandle staff, int32_t band, bool applyStyle);
void RefreshTextBand(StaffHandle staff, int32_t band);
void UpdateChordBand(StaffHandle staff);
// Switched on, the free texts standing on a verse's line become its lyrics,
// unless `adoptFreeTexts` is false (an import whose lyrics are its own).
void ToggleStaffLyrics(StaffHandle staff, bool notify, bool adoptFreeTexts = true);

// Mode bits of DrawLyricConnector.
enum : int32_t {
  kConnectorHyphens = 1,
  kConnectorExtender = 2,
  kConnectorOneHyphen = 4,
  kConnectorExtenderWaits = 8,
};
void DrawLyricConnector(int32_t x1, int32_t x2, int32_t x3, int32_t baseline, int32_t mode, int32_t raise,
                        int32_t minimumGap, int32_t margin);
// Draws one band item's text under the notes of the measure into the
// current port. The rectangle is the item's, at the output resolution.
void DrawTextBand(StaffHandle staff, int32_t band, int32_t measure, const Rect* rect, const char* text,
                  const TextStyle* style, bool showCodes, BandSlotProc slotProc, int32_t verse = 0);
void DrawStaffTextBands(StaffHandle staff, const Rect* staffRect);
void DrawTextBandBarLines(StaffHandle staff, int32_t x);
// The staff kinds' name for the bars through the lyrics and chord bands.
inline void DrawBandBarSeparators(StaffHandle staff, int32_t x) { DrawTextBandBarLines(staff, x); }
void DrawTextBandLabel(StaffHandle staff, int32_t x, int32_t y, int32_t band);
int16_t DrawChordBandDiagram(StaffHandle staff, int32_t measure, int32_t slot);
// The chord-band slots from the staff's start whose time is at or before the tick.
int32_t CountSyllablesBefore(StaffHandle staff, int32_t tick);

// The score format's connector values at 72 dpi (defaults where the format
// holds 0): hyphen and extender thickness (1/288 inch), hyphen length and
// margin, extender start offset, minimum gap, hyphen spacing.
struct LyricConnectorFormat {
  int32_t hyphenThickness;
  int32_t extenderThickness;
  int32_t hyphenLength;
  int32_t hyphenMargin;
  int32_t extenderStart;
  int32_t minimumGap;
  int32_t hyphenSpacing;
};
LyricConnectorFormat GetLyricConnectorFormat(const ScoreFormatRecord* format);
