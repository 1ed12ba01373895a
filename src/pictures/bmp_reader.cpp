#include "pictures/bmp_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "pictures/gworld_image.h"
#include "pictures/gworld_raster.h"
#include "pictures/port_blit.h"

namespace {

uint32_t ReadField(BmpStreamCursor* c, int bytes) {
  if (c->position > c->size || c->size - c->position < static_cast<size_t>(bytes)) {
    c->position = c->size;
    c->incomplete = true;
    return 0;
  }
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | c->data[c->position + static_cast<size_t>(i)];
  c->position += static_cast<size_t>(bytes);
  return v;
}

struct BmpFileHeader {
  uint16_t type;
  uint32_t fileSize;
  uint32_t pixelOffset;
};

struct BmpInfoHeader {
  uint32_t headerSize;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitsPerPixel;
  uint32_t compression;
  uint32_t imageSize;
  int32_t xPixelsPerMetre;
  int32_t yPixelsPerMetre;
  uint32_t coloursUsed;
  uint32_t coloursImportant;
  uint32_t masks[3];
};

bool ReadBmpFileHeader(BmpStreamCursor* c, BmpFileHeader* h) {
  h->type = static_cast<uint16_t>(ReadField(c, 2));
  h->fileSize = ReadField(c, 4);
  ReadField(c, 2);
  ReadField(c, 2);
  h->pixelOffset = ReadField(c, 4);
  return !c->incomplete && h->type == 19778;
}

bool ReadBmpInfoHeader(BmpStreamCursor* c, BmpInfoHeader* h) {
  const size_t start = c->position;
  h->headerSize = ReadField(c, 4);
  h->width = static_cast<int32_t>(ReadField(c, 4));
  h->height = static_cast<int32_t>(ReadField(c, 4));
  h->planes = static_cast<uint16_t>(ReadField(c, 2));
  h->bitsPerPixel = static_cast<uint16_t>(ReadField(c, 2));
  h->compression = ReadField(c, 4);
  h->imageSize = ReadField(c, 4);
  h->xPixelsPerMetre = static_cast<int32_t>(ReadField(c, 4));
  h->yPixelsPerMetre = static_cast<int32_t>(ReadField(c, 4));
  h->coloursUsed = ReadField(c, 4);
  h->coloursImportant = ReadField(c, 4);
  if (c->incomplete || h->headerSize < 40) return false;
  // Bit field masks follow a 40-byte header, or open the longer ones.
  h->masks[0] = h->masks[1] = h->masks[2] = 0;
  if (h->compression == 3) {
    for (uint32_t& m : h->masks) m = ReadField(c, 4);
    if (c->incomplete) return false;
  }
  if (h->headerSize > 40) {
    const size_t end = start + h->headerSize;
    if (end > c->size || end < c->position) return false;
    c->position = std::max(c->position, end);
  }
  return true;
}

int32_t RowSize(int32_t width, int32_t bits) {
  return static_cast<int32_t>((int64_t{width} * bits + 31) / 32 * 4);
}

// RLE8 and RLE4 into rows of rowSize bytes, in file order; nothing lands
// outside the buffer and the data's end ends the decoding.
void DecodeRle(const uint8_t* data, size_t size, bool four, int32_t width, int32_t height,
               int32_t rowSize, std::vector<uint8_t>* out) {
  int64_t x = 0, y = 0;
  auto put = [&](uint8_t value) {
    if (y >= 0 && y < height && x >= 0 && x < width) {
      uint8_t& b = (*out)[static_cast<size_t>(y * rowSize + (four ? x / 2 : x))];
      if (four)
        b = static_cast<uint8_t>(x % 2 == 0 ? (b & 0x0F) | (value << 4) : (b & 0xF0) | (value & 0x0F));
      else
        b = value;
    }
    ++x;
  };
  size_t at = 0;
  while (at + 1 < size && y < height) {
    const uint8_t n = data[at], second = data[at + 1];
    at += 2;
    if (n > 0) {
      for (int i = 0; i < n; ++i) put(four ? static_cast<uint8_t>(i % 2 == 0 ? second >> 4 : second & 0x0F) : second);
    } else if (second == 0) {
      x = 0;
      ++y;
    } else if (second == 1) {
      break;
    } else if (second == 2) {
      if (at + 1 >= size) break;
      x += data[at];
      y += data[at + 1];
      at += 2;
    } else {
      const size_t bytes = four ? (second + 1u) / 2 : second;
      for (int i = 0; i < second; ++i) {
        const size_t k = at + (four ? static_cast<size_t>(i / 2) : static_cast<size_t>(i));
        if (k >= size) break;
        put(four ? static_cast<uint8_t>(i % 2 == 0 ? data[k] >> 4 : data[k] & 0x0F) : data[k]);
      }
      at += bytes + (bytes & 1);
    }
  }
}

// Uncompressed rows may be cut short (the rest reads as index 0), but not
// to less than this fraction of what the header states.
constexpr uint64_t kMaxShortDataRatio = 128;

// What a file holds once read: the table and the pixel rows as stored
// (decompressed), each row rowSize bytes.
struct BmpData {
  int32_t width = 0, height = 0;
  bool bottomUp = true;
  int bits = 0;
  int32_t rowSize = 0;
  std::vector<Rgba> table;
  std::vector<uint8_t> rows;
};

// Pixels of blue, green, red (and an ignored fourth byte when `step` is 4)
// into the image's opaque pixels, rows in file order, padding skipped.
void BgrRowsToXrgb(const BmpData& bmp, int32_t step, Image* image) {
  for (int32_t r = 0; r < bmp.height; ++r) {
    const uint8_t* row = bmp.rows.data() + static_cast<size_t>(r) * bmp.rowSize;
    const int32_t y = bmp.bottomUp ? bmp.height - 1 - r : r;
    for (int32_t x = 0; x < bmp.width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * step;
      image->At(x, y) = Rgba{p[2], p[1], p[0], 255};
    }
  }
}

// The rows as an image of the bitmap's size: indexes through the table, or
// blue-green-red pixels. (The 32-bit rows are read in place, one byte in four
// left out, with no 24-bit copy of them.)
Image BmpPixelsToImage(const BmpData& bmp) {
  Image image = MakeImage(bmp.width, bmp.height, false);
  if (bmp.bits >= 24) {
    BgrRowsToXrgb(bmp, bmp.bits / 8, &image);
    return image;
  }
  const int bits = bmp.bits;
  for (int32_t r = 0; r < bmp.height; ++r) {
    const uint8_t* row = bmp.rows.data() + static_cast<size_t>(r) * bmp.rowSize;
    const int32_t y = bmp.bottomUp ? bmp.height - 1 - r : r;
    for (int32_t x = 0; x < bmp.width; ++x) {
      Rgba c{0, 0, 0, 255};
      const uint32_t bit = static_cast<uint32_t>(x) * bits;
      const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      // An index past the table has no colour in the file: black.
      if (index < bmp.table.size()) c = bmp.table[index];
      image.At(x, y) = c;
    }
  }
  return image;
}

bool ReadBmpData(Handle file, BmpData* bmp, std::string* error) {
  error->clear();
  if (!file || !*file) {
    *error = "BMP: Bad header.";
    return false;
  }
  const int8_t state = LockHandleSaveState(file);
  BmpStreamCursor cursor{reinterpret_cast<const uint8_t*>(*file), static_cast<size_t>(GetHandleSize(file)), 0, false};
  BmpFileHeader fh{};
  BmpInfoHeader ih{};
  bool ok = false;
  if (!ReadBmpFileHeader(&cursor, &fh)) {
    *error = "BMP: Bad header.";
  } else if (!ReadBmpInfoHeader(&cursor, &ih)) {
    *error = "Can't extract bitMapInfo.";
  } else if (ih.width <= 0 || ih.height == 0 || ih.height == INT32_MIN || ih.width > kMaxBmpSide ||
             std::abs(ih.height) > kMaxBmpSide || int64_t{ih.width} * std::abs(ih.height) > kMaxBmpPixels) {
    *error = "BMP: Bad size.";
  } else {
    const int32_t width = ih.width, height = std::abs(ih.height);
    const int bits = ih.bitsPerPixel;
    // The table: the count given, at most what the depth can index.
    uint32_t entries = ih.coloursUsed;
    if (bits <= 8) {
      const uint32_t most = 1u << bits;
      if (entries == 0 || entries > most) entries = std::min(entries == 0 ? most : entries, most);
    }
    std::vector<Rgba> table;
    if (!ok) {
      const uint32_t stored = bits <= 8 ? std::max(entries, ih.coloursUsed) : ih.coloursUsed;
      if (stored > 65536 || cursor.size - cursor.position < uint64_t{stored} * 4) {
        *error = "Can't extract bitMapInfo.";
      } else {
        for (uint32_t i = 0; i < stored; ++i) {
          const uint8_t* p = cursor.data + cursor.position + 4 * i;
          if (i < entries && bits <= 8) table.push_back(Rgba{p[2], p[1], p[0], 255});
        }
        cursor.position += size_t{stored} * 4;
      }
    }
    if (!ok && error->empty()) {
      // The pixels start at the offset the header names when it is sound.
      if (fh.pixelOffset >= cursor.position && fh.pixelOffset < cursor.size) cursor.position = fh.pixelOffset;
      const int32_t rowSize = RowSize(width, bits);
      const bool standardMasks = ih.masks[0] == 0x00FF0000 && ih.masks[1] == 0x0000FF00 && ih.masks[2] == 0x000000FF;
      if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        char text[64];
        std::snprintf(text, sizeof text, "Can't draw a %d bits BMP to 24-bits", bits);
        *error = text;
      } else if (ih.compression > 3 || (ih.compression == 3 && !(bits == 32 && standardMasks)) ||
                 (ih.compression == 1 && bits != 8) || (ih.compression == 2 && bits != 4)) {
        *error = "BMP: Unsupported compression.";
      } else if (ih.compression != 1 && ih.compression != 2 &&
                 uint64_t{static_cast<uint32_t>(rowSize)} * height >
                     uint64_t{cursor.size - cursor.position} * kMaxShortDataRatio + 65536) {
        // Uncompressed rows of which the file holds not even a hundredth:
        // a small header asked for hundreds of megabytes. (Run-length data
        // can skip rows and end early, so it has no such bound.)
        *error = "BMP: Pixel data too short for its size.";
      } else try {
        std::vector<uint8_t> rows(static_cast<size_t>(rowSize) * height, 0);
        const uint8_t* data = cursor.data + cursor.position;
        const size_t available = cursor.size - cursor.position;
        if (ih.compression == 1 || ih.compression == 2)
          DecodeRle(data, available, ih.compression == 2, width, height, rowSize, &rows);
        else
          std::copy(data, data + std::min(available, rows.size()), rows.begin());
        bmp->width = width;
        bmp->height = height;
        bmp->bottomUp = ih.height > 0;
        bmp->bits = bits;
        bmp->rowSize = rowSize;
        bmp->table = std::move(table);
        bmp->rows = std::move(rows);
        ok = true;
      } catch (const std::bad_alloc&) {
        *bmp = BmpData{};
        *error = "BMP: Out of memory.";
      }
    }
  }
  HSetState(file, state);
  return ok;
}


// Into the current port at the destination, through a temporary image: the
// foreground the given colour-table index and the background white, so that
// white pixels are left out (every pixel is copied with the dither flag).
int16_t DrawBmpPixels(const BmpData& bmp, const Rect* destination, int32_t foreColorIndex, std::string* error,
                      bool dither) {
  Image image;
  try {
    image = BmpPixelsToImage(bmp);
  } catch (const std::bad_alloc&) {
    *error = "Can't allocate color offscreen";
    return 0;
  }
  ForeColorIndex(foreColorIndex);
  BackColor(30);
  DrawImageInCurrentPort(image, 0, 0, image.width, image.height, *destination,
                         dither ? BlitMode::kCopy : BlitMode::kTransparent);
  ForeColor(33);
  return 1;
}

}  // namespace

int16_t GetBmpInfo(Handle file, Rect* out, int16_t* horizontalResolution) {
  if (!file || !*file) return 0;
  BmpStreamCursor cursor{reinterpret_cast<const uint8_t*>(*file), static_cast<size_t>(GetHandleSize(file)), 0, false};
  BmpFileHeader fh{};
  BmpInfoHeader ih{};
  if (!ReadBmpFileHeader(&cursor, &fh) || !ReadBmpInfoHeader(&cursor, &ih)) return 0;
  if (ih.height == INT32_MIN) return 0;
  if (out)
    *out = Rect{0, 0, SaturateToInt16Between(std::abs(ih.height), 0, INT16_MAX),
                SaturateToInt16Between(ih.width, 0, INT16_MAX)};
  if (horizontalResolution && ih.xPixelsPerMetre >= 11)
    *horizontalResolution = static_cast<int16_t>(ih.xPixelsPerMetre);
  return 1;
}

GWorldPtr ReadBmpToGWorld(Handle file, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  BmpData bmp;
  if (!ReadBmpData(file, &bmp, error)) return nullptr;
  Image image;
  try {
    image = BmpPixelsToImage(bmp);
  } catch (const std::bad_alloc&) {
    *error = "Can't allocate color offscreen";
    return nullptr;
  }
  GWorldPtr world = NewWorld(image.width, image.height, 1, false);
  if (!world) {
    *error = "Can't allocate color offscreen";
    return nullptr;
  }
  WriteImage(world, image);
  return world;
}

int16_t ReadBmpFile(Handle file, const Rect* destination, int32_t foreColorIndex,
                    std::string* error, bool dither) {
  std::string scratch;
  if (!error) error = &scratch;
  BmpData bmp;
  if (!ReadBmpData(file, &bmp, error)) return 0;
  if (!destination) return 1;
  return DrawBmpPixels(bmp, destination, foreColorIndex, error, dither);
}
