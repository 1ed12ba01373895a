// Fonts and text lines over fontconfig, FreeType, HarfBuzz and cairo.
//
// Faces are opened once and kept for the life of the process. Metrics are in
// em units (multiply by the size in points). Text is laid out unhinted, so
// widths scale linearly with the size and do not depend on the device.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/platform_surface.h"

struct PlatformFontFace;

// Traits asked for and found.
constexpr uint32_t kPlatformTraitBold = 1;
constexpr uint32_t kPlatformTraitItalic = 2;
constexpr uint32_t kPlatformTraitCondensed = 4;
constexpr uint32_t kPlatformTraitExpanded = 8;

// The installed families (UTF-8), sorted without case, each once.
// Returns the count; calls back for each family in order.
int32_t PlatformListFontFamilies(void (*callback)(const char* family, void* context),
                                 void* context);

// The face of an installed family (compared without case) with the traits
// asked for where the family has them; gotTraits reports which were found.
// Null when no such family is installed (never a substitute).
const PlatformFontFace* PlatformFindFontFace(const char* family, uint32_t wantTraits,
                                             uint32_t* gotTraits);

// The installed family that the desktop's configuration names as metric-
// compatible with `name` ("Helvetica" -> "Liberation Sans"), or false when
// there is none (the generic fallback is never taken for an alias).
bool PlatformResolveMetricAlias(const char* name, char* family, size_t familySize);

// A private font file: loaded, then findable by its family too. Null when the
// file cannot be read as a font.
const PlatformFontFace* PlatformOpenFontFile(const char* path, char* family, size_t familySize);

// Forgets a font file opened above (its face and every private font the
// configuration holds), so a test can reopen changed bytes under the same path.
void PlatformForgetFontFileForTesting(const char* path);

struct PlatformFontMetrics {  // em units
  double ascent;      // positive
  double descent;     // positive
  double lineGap;
  double bboxWidth;
  double underlinePosition;   // below the baseline, positive
  double underlineThickness;
};
bool PlatformGetFontMetrics(const PlatformFontFace* face, PlatformFontMetrics* out);
const char* PlatformFontFamilyName(const PlatformFontFace* face);
uint32_t PlatformFontTraits(const PlatformFontFace* face);

// Advance of one code point in em units; 0 when the face has no glyph for it.
// Symbol fonts answer for U+F000..U+F0FF through their symbol character map.
double PlatformGlyphAdvance(const PlatformFontFace* face, uint32_t codePoint);
bool PlatformFontHasGlyph(const PlatformFontFace* face, uint32_t codePoint);

struct PlatformTextStyle {
  const PlatformFontFace* face;
  double size;         // device units (points x pixel scale)
  double slant;        // synthetic skew: x shifts right by slant x height above the baseline
  double xScale;       // synthetic horizontal scale (1 normal)
  bool underline;
  bool fallback;       // per-character fallback to other installed faces
};

struct PlatformTextLine;

// One run of UTF-16 shaped with the style's face; characters the face lacks
// take the first installed face that has them. Null for count < 0 or no face.
PlatformTextLine* PlatformLayoutLine(const uint16_t* utf16, int32_t count,
                                     const PlatformTextStyle& style);
void PlatformReleaseTextLine(PlatformTextLine* line);
// The advance width in device units.
double PlatformTextLineWidth(const PlatformTextLine* line);
// The line's typographic bounds in device units: answers its advance width
// and stores, for each output given, the largest ascent, descent (positive)
// and leading of the faces it uses at its size; 0 for a null line.
double CTLineGetTypographicBounds(const PlatformTextLine* line, double* ascent, double* descent, double* leading);
int32_t PlatformTextLineGlyphCount(const PlatformTextLine* line);
// True when some character was drawn with another face than the style's.
bool PlatformTextLineUsedFallback(const PlatformTextLine* line);

struct PlatformTextDraw {
  double x, y;          // baseline origin, device pixels
  double angleDegrees;  // counter-clockwise on the screen
  double offsetX, offsetY;  // page-axis offset applied after the rotation (bold, shadow)
  PlatformRGBA color;  // antialiasing and the glyph options come from the surface's switches
};
void PlatformDrawTextLine(PlatformSurface* target, PlatformClip clip, const PlatformTextLine* line,
                          const PlatformTextDraw& draw);
