// One styled line of text: laid out in a font of the font table with face
// bits, measured, and drawn at a baseline point with rotation, synthetic bold
// and slant, underline and shadow.
//
// Angles are degrees counter-clockwise on the screen. Positions are port
// units; the platform sees device pixels (units x pixel scale), y down.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "platform/platform_surface.h"

struct FontTableEntry;

// Face bits of TxFace.
constexpr uint8_t kFaceBold = 1;
constexpr uint8_t kFaceItalic = 2;
constexpr uint8_t kFaceUnderline = 4;
constexpr uint8_t kFaceOutline = 8;
constexpr uint8_t kFaceShadow = 16;
constexpr uint8_t kFaceCondense = 32;
constexpr uint8_t kFaceExtend = 64;

// The colour (1, 2, 3) asks for the previous call's colour.
constexpr RGBColor kPreviousTextColor{1, 2, 3};

// The width in port units. `context` may be null when only measuring: the
// layout needs no surface. x, y are in port units from the surface's origin.
float CoreTextComputeString(bool draw, PlatformSurface* context, PlatformClip clip, int16_t font,
                            uint8_t face, const void* text, int32_t offset, int32_t count,
                            const RGBColor* color, bool unicode, int16_t angle, uint16_t scale,
                            float size, float x, float y);
float DrawTextWithCoreText(PlatformSurface* context, PlatformClip clip, int16_t font, uint8_t face,
                           const void* text, int32_t offset, int32_t count, const RGBColor* color,
                           bool unicode, int16_t angle, uint16_t scale, float size, float x, float y);
float MeasureTextWithCoreText(int16_t font, uint8_t face, const void* text, int32_t offset,
                              int32_t count, float size, bool unicode);

// On the current port: draws at its float pen and advances the pen.
void DrawTextWithPortFont(const void* text, int32_t count, bool unicode);
float MeasureTextWithPortFont(const void* text, int32_t count, bool unicode);

// True when 8-bit text may be laid out (follows EnableUnicodeTextComments).
bool CoreTextByteTextEnabled();
// Once per font entry (its `probed` flag): marks the entry (its `special`
// flag) when its characters U+F000..U+F0FF differ in width, that is when it
// carries symbols there, so that 8-bit text is drawn from that range.
void CheckSymbolFontWidths(FontTableEntry* entry);
// The name the text layout asks it by.
inline void ProbeSymbolFontPrivateArea(FontTableEntry* entry) { CheckSymbolFontWidths(entry); }
void SetCoreTextByteTextFlag(bool on);

// The bounds of a rectangle turned by `angle` about its baseline origin
// (left, top + ascent).
Rect RotatedRectBounds(const Rect& rect, int16_t angle, int16_t ascent);
