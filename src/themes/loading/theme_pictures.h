// Cutting a theme picture into the pieces the skin engine draws from. The
// picture is a grid of cells marked by coloured marker pixels down its first
// column and along one marker line; every read stays inside the picture, and
// a picture without a usable grid leaves the theme to the native look.
#pragma once
#include <cstdint>

#include "themes/theme_manager.h"

struct GraphicsPort;

// A picture as the cutter reads it: 32-bit pixels, each a host-order word
// 0xAARRGGBB (colours compare on red, green and blue only).
struct ThemePicture {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t rowBytes = 0;
};

// Cell images store pixels as the picture does (host-order 0x00RRGGBB).
// In the collection an image is its 4-byte size header followed by its
// planes of width × height pixels only.
constexpr int32_t kSkinPieceMax = 64;
constexpr int32_t kThemeBrushMax = 128;

struct SkinPiece {  // colour plane, then mask plane (0x00FFFFFF opaque, 0 transparent)
  int16_t width, height;
  uint32_t colour[kSkinPieceMax * kSkinPieceMax];
  uint32_t mask[kSkinPieceMax * kSkinPieceMax];
};
struct SkinShadeMask {  // one plane of copied pixels
  int16_t width, height;
  uint32_t pixels[kSkinPieceMax * kSkinPieceMax];
};
struct ThemeBrushImage {
  int16_t width, height;
  uint32_t pixels[kThemeBrushMax * kThemeBrushMax];
};

constexpr int32_t MakeSkinPieceId(int32_t element, int32_t part, int32_t state) {
  return element * 65536 + part * 256 + state;
}

// A picture's view of an offscreen port (empty unless 32-bit).
ThemePicture ThemePictureOfPort(GraphicsPort* port);

// Cell (row, column), both from 1: top and left inclusive, bottom and right
// exclusive. False when the grid does not hold that cell.
bool FindThemeCell(const ThemePicture& picture, int32_t row, int32_t column, int32_t* top, int32_t* bottom,
                   int32_t* left, int32_t* right);
bool ExtractThemeCell(const ThemePicture& picture, int32_t row, int32_t column, SkinPiece* piece);
bool ExtractThemeMask(const ThemePicture& picture, int32_t row, int32_t column, SkinShadeMask* mask,
                      bool inverted);
bool ExtractThemeBrush(const ThemePicture& picture, int32_t row, ThemeBrushImage* brush);

// Cells (row, 1..n) → 'tico' group × 256 + state, then the next two cells →
// 'ticl' group × 256 (inverted) and group × 256 + 1 (plain). states ends at -1.
void CutThemeRow(ThemeCollection collection, const ThemePicture& picture, int32_t row, int32_t group,
                 const int16_t* states);
// The 3 × 3 block at (row, column) → 'tbed' frame pieces of the element in
// that state, and the element's measured margins → 'twsh'.
void CutThemeFrame(const ThemePicture& picture, int32_t row, int32_t column, int32_t element, int32_t state,
                   bool withCentre, ThemeCollection collection);
void CutThemeFrameMasks(const ThemePicture& picture, int32_t row, int32_t column, int32_t element,
                        ThemeCollection collection);

// Cuts the whole picture by the theme layout; the number of cells stored.
int32_t CutThemePicture(ThemeCollection collection, const ThemePicture& picture);

// The whole file as a handle, or null when it cannot be opened or read.
Handle ReadThemeFileToHandle(const char* path);

// A new copy of the current theme's background picture ('tpct' 0), which the
// caller disposes of; null without one or when it cannot be decoded. The
// decoded picture is kept and decoded again only when the data change.
GraphicsPort* GetThemeBackgroundPicture();
// Test hook: how many times the background picture was decoded.
int32_t CountThemeBackgroundDecodesForTesting();
