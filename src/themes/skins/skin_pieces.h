// The skin engine's primitives: pieces cut from a theme's picture drawn
// through their masks, shade layers painted in a solid grey, three-part rows
// and columns, framed elements of nine pieces with the built-in bevel look
// for a theme that lacks them, and the theme brushes with their cache.
// Every piece and mask is read from the current theme collection at each
// call, into a buffer of the call's own, and its size is checked against the
// item before a pixel is read. Every call leaves the current port's drawing
// state as it found it. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/colors/pixel_patterns.h"
#include "themes/skins/skin_elements.h"
#include "themes/loading/theme_pictures.h"  // SkinPiece, SkinShadeMask, ThemeBrushImage, MakeSkinPieceId

struct WindowRecord;

// The state a framed element draws in: active becomes 4 under the mouse,
// else 5 as the default; pressed under the mouse becomes 6 only when the
// theme has the element's state-6 top-left piece.
SkinDrawState GetSkinDrawState(int16_t element, uint32_t themeState, uint16_t adornment);

// Items of the current theme read into the caller's buffer; false (and the
// buffer's size 0 x 0) when the item is missing or its size does not match
// its width and height.
bool GetSkinPiece(FourCharTag tag, int32_t id, SkinPiece* piece);  // 'tbed', 'tico'
bool GetSkinShadeMask(int32_t id, SkinShadeMask* mask);            // 'ticl'
bool GetSkinBrushImage(int16_t brush, ThemeBrushImage* image);  // 'tbrh'
// Whether the theme has the item, with a usable size.
bool HasSkinPiece(FourCharTag tag, int32_t id);

// A piece scaled into `rect` through its mask; structureMode carries the
// mask into the port's alpha (transfer mode 16).
void DrawSkinPiece(const SkinPiece* piece, const Rect* rect, bool structureMode);
// A shade mask scaled into `rect`, painted in the grey `level` (0 or 255).
void DrawSkinShade(const SkinShadeMask* mask, const Rect* rect, uint8_t level);
// Three-part rows and columns. Any piece may be null. `adjust` (may be
// null) is a margins record (top, left, bottom, right): its left and right
// widen the start and end caps, its top and bottom the top and bottom caps.
void DrawThemeThreePartH(const SkinPiece* start, const SkinPiece* middle, const SkinPiece* end, const Rect* rect,
                         const Rect* adjust, bool stretchMiddle, bool structureMode);
void DrawThemeThreePartV(const SkinPiece* top, const SkinPiece* middle, const SkinPiece* bottom, const Rect* rect,
                         const Rect* adjust, bool stretchMiddle, bool structureMode);
void DrawSkinShadeThreePartH(const SkinShadeMask* start, const SkinShadeMask* middle, const SkinShadeMask* end,
                             const Rect* rect, const Rect* adjust, bool stretchMiddle, uint8_t level);
// Keeps the piece's two ends and stretches its middle over the rest.
void DrawSkinPieceStretchedMiddle(const SkinPiece* piece, const Rect* rect);

// An element's frame margins: the native look's while the theme is drawn
// by hand, else the theme's 'twsh' item or the built-in defaults, a shadow
// widening its side (right and bottom for positive offsets, left and top
// otherwise).
void GetSkinFrameMargins(int16_t element, SkinFrameMargins* out);
// The first four margins as a Rect-shaped record (top, left, bottom,
// right); the extra title-bar height for elements 0 to 2 when asked.
void GetSkinFrameInsets(int16_t element, bool addTitleExtra, Rect* out);

// The shade layer (0 black under, 1 white over) of a framed element around
// a content rectangle; nothing unless the theme has its eight masks.
void DrawSkinElementShades(const Rect* rect, int16_t element, int16_t layer);
// A framed element around a content rectangle: the native look while the
// theme is drawn by hand, its nine pieces when the theme has them, else the
// built-in bevel look.
void DrawSkinElement(bool inStructure, bool drawCentre, const Rect* rect, bool addTitleExtra, int16_t element,
                     uint32_t state, uint16_t adornment);

// Makes a theme brush the current port's background: -1 (65535) black,
// -2 (65534) white, others the theme's brush picture, its 'rgbb' colour or
// a default grey. Returns 1.
int16_t SetThemeBrush(int16_t brush);
// Records the brush in the window, applies it to the window's port and,
// with `invalidate`, erases the port and adds it to the update region; the
// current port is kept. Returns 1.
int16_t SetWindowThemeBrush(WindowRecord* window, int16_t brush, bool invalidate);
// Disposes of every cached brush pattern (a theme change).
void FreeSkinPixmapCache();
// A 32-bit pixel pattern with the image's pixels; null when it cannot be
// made. The caller disposes of it.
PixPatHandle MakeBrushPixPat(const ThemeBrushImage* image);
// How many brush patterns the cache holds (tests).
int32_t CountCachedSkinBrushesForTesting();
