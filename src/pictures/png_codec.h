// The program's own PNG codec: chunks, CRCs, filters and samples are done
// here, the compressed stream by zlib. Reading accepts every colour type and
// bit depth of the standard, transparency chunks and interlacing; writing
// makes 8-bit images of the smallest fitting colour type.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/types.h"
#include "graphics/pixels/offscreen.h"

// Images larger than this on a side, or in all, are refused before anything
// is allocated for them.
constexpr uint32_t kMaxPngSide = 16384;
constexpr uint64_t kMaxPngPixels = uint64_t{1} << 25;

uint32_t PNGCrc32(const void* bytes, int32_t count);
uint32_t ReadPNGUInt32(const uint8_t* bytes);

struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colourType = 2;
  uint8_t interlace = 0;
};

// The chunks of a PNG file: the header, the palette (RGB triples) and the
// transparency chunk, and the concatenated image data. Null with a message
// in `error` when the file is damaged or not supported.
Handle ParsePNGChunks(Handle file, PngHeader* header, Handle* palette, Handle* transparency,
                      std::string* error);

// Undoes the filters of `height` rows of `rowBytes` bytes (filter byte
// first), bytesPerPixel apart. The rows go to `out` (height x rowBytes).
// False for a filter byte above 4; rows missing at the end stay zero.
bool UnfilterPNGRows(const uint8_t* data, size_t size, uint32_t rowBytes, uint32_t height,
                     uint32_t bytesPerPixel, uint8_t* out);

// A new 32-bit world with alpha holding the image, or null.
GWorldPtr ReadPNG(Handle file);
// The same, with the reason for a null in `error`.
GWorldPtr ReadPNGWithError(Handle file, std::string* error);
// 1 and (0, 0, width, height) from the header of the file at path; 0 when
// it cannot be read or is no PNG.
int16_t GetPNGSize(const char* path, Rect* out);

// A new 'data' handle holding the PNG file of the world, or null. Empty or
// null texts are left out.
Handle WritePNG(GWorldPtr world, bool withAlpha, bool truecolourOnly, const char* comment,
                const char* title, const char* author, const char* description);
// The same PNG written to an open file; true when every byte was written.
bool WriteOffscreenPngFile(GWorldPtr world, FILE* file, const char* comment, const char* title, const char* author,
                           const char* description);
// Appends the chunk (length, type, data, CRC); a null data handle appends
// nothing. disposeData frees it afterwards.
void WritePNGChunk(Handle file, Handle data, const char* type, bool disposeData);
void WritePNGTextChunk(Handle file, const char* keyword, const char* text);
