// Colours: the standard palette, the colour tables of the three port kinds,
// colour <-> index mapping, the port's colours, conversions between RGBColor,
// 0xRRGGBB, floats and HTML text, and the dark-mode flags. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// Colour-table handles: seed (u32), flags (u16), highest index (u16), then
// entries of value (u16) and RGBColor; native byte order.
constexpr int32_t kColorTableHeaderSize = 8;
constexpr int32_t kColorTableEntrySize = 8;
constexpr uint16_t kHiliteIndex = 10;

// Builds the standard palette, the three colour tables, the constant columns
// and the complement table; done once (later calls do nothing). When they
// cannot be made the error alert says so and the program ends (status 0);
// without a user interface it returns false instead.
bool BuildStandardPalette();
bool IsStandardPaletteLoaded();
Handle GetStandardPaletteHandle();  // the in-memory palette (palette_resource.h)
Handle GetStandardColorTable();
Handle GetInvertedGreyColorTable();
Handle GetGreyColorTable();
// The colour table used for ports of this kind.
Handle ColorTableForPortKind(uint16_t kind);
// The colour-constant slot (constant >> 5) index of a port kind's table; -1
// when the slot is out of range.
int32_t ColorConstantIndex(uint16_t kind, int32_t constant);
// For each standard index, the standard index nearest to its complement.
const uint8_t* GetComplementIndexTable();
// The complement index that the 8-bit xor mode writes for a port kind.
uint8_t ComplementIndexForKind(uint16_t kind, uint8_t index);

// Port colours (nothing without a current port).
void RGBForeColor(const RGBColor* color);
void RGBBackColor(const RGBColor* color);
void OpColor(const RGBColor* color);
void GetForeColor(RGBColor* out);
void GetBackColor(RGBColor* out);
void ForeColorRGB(uint16_t red, uint16_t green, uint16_t blue);
void BackColorRGB(uint16_t red, uint16_t green, uint16_t blue);
void ForeColorRGB24(uint32_t rgb);
void ForeColorHex(uint32_t rgb);
void BackColorRGB24(uint32_t rgb);
void BackColorHex(uint32_t rgb);

// Through the current port's table.
void Index2Color(int32_t index, RGBColor* out);
uint32_t Color2Index(const RGBColor* color);
// The same for a given port kind, without the remembered query.
uint32_t Color2IndexForKind(uint16_t kind, const RGBColor* color);
void Index2ColorForKind(uint16_t kind, int32_t index, RGBColor* out);

// The fixed 256-colour table.
void GetIndexedColor(int32_t index, RGBColor* out);
void GetIndexedColorUnchecked(int32_t index, RGBColor* out);
void ForeColorIndex(int32_t index);
int32_t GetForeColorIndex();
void ReapplyForeColorIndex();
void BackColorIndex(int32_t index);
int32_t FindNearestIndexedColor(const RGBColor* color);

// Conversions. 0xRRGGBB: red in bits 16-23, green 8-15, blue 0-7.
void RGB24ToRGBColor(uint32_t value, RGBColor* out);
void UnpackRGB24(uint32_t value, RGBColor* out);
void RGB24ToRGBColor255(uint32_t value, RGBColor* out);
void RGB24ToFloatRGB(uint32_t value, float* red, float* green, float* blue);
uint32_t FloatRGBToRGB24(float red, float green, float blue);
char* ColorToHtml(uint32_t value, char* out);  // out: at least 8 bytes
uint32_t HtmlToColor(const char* text);

// Dark mode.
void RefreshDarkModeState();
bool IsDarkModeActive();
void ResetDarkModeStateForTesting();

// The hilite colour of the 32-bit hilite mode.
RGBColor GetHiliteColor();
void SetHiliteColor(const RGBColor* color);

// Placeholders kept for their callers.
void TextCaretRectStub(int16_t a, int16_t b, Rect* rect);
void PendingTextSinkStub(void* window, const char* text);
int16_t AutoKeySourceStub(int16_t kind);
