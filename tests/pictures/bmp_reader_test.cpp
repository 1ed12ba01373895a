/*
 * Decodes BMP bytes with ReadBmpToGWorld, GetBmpInfo and ReadBmpFile and checks the pixels, sizes
 * and error texts. Fixture files are compared with PPM pictures of the same name, while small
 * cases are assembled byte by byte with Le and MakeBmp. Decode copies the bytes into a handle,
 * runs the reader and frees the handle, so pixels are examined after the input is gone. A returned
 * world goes into a WorldOwner and is tested for null before a pixel is read.
 */
#include "pictures/bmp_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "pictures_test_support.h"
#include "support/test_support.h"

namespace {

const std::string kBmpFolder = std::string(CAVELO_TEST_FIXTURES) + "/bmp/";

Handle HandleOf(const std::string& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("data"));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

GWorldPtr Decode(const std::string& bytes, std::string* error) {
  Handle h = HandleOf(bytes);
  GWorldPtr world = ReadBmpToGWorld(h, error);
  DisposeHandle(h);
  return world;
}

// A binary PPM (P6, maxval 255).
std::vector<Px> ReadPpm(const std::string& path, int* w, int* h) {
  const std::string bytes = ReadWholeFile(path);
  int maxval = 0, used = 0;
  // %n stores how many characters were read but does not count as a conversion, so a full header
  // returns 3. For "P6 29 17 255" used is 12 and the pixels start at 13, after the single
  // whitespace byte.
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", w, h, &maxval, &used) != 3) return {};
  std::vector<Px> out;
  for (size_t i = static_cast<size_t>(used) + 1; i + 2 < bytes.size() + 0; i += 3)
    out.push_back(Px{static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(bytes[i + 1]),
                     static_cast<uint8_t>(bytes[i + 2]), 255});
  return out;
}

class BmpReader : public PicturesTest {};

TEST_F(BmpReader, EveryDepthAndEncodingDecodesToItsSourcePixels) {
  for (const char* name : {"bmp-1", "bmp-4", "bmp-rle4", "bmp-8", "bmp-rle8", "bmp-24", "bmp-24-topdown", "bmp-32-v5"}) {
    SCOPED_TRACE(name);
    std::string error;
    WorldOwner w(Decode(ReadWholeFile(kBmpFolder + name + ".bmp"), &error));
    ASSERT_NE(w.get(), nullptr) << error;
    int pw = 0, ph = 0;
    const std::vector<Px> reference = ReadPpm(kBmpFolder + name + ".ppm", &pw, &ph);
    ASSERT_EQ(GWorldPixelWidth(w.get()), pw);
    ASSERT_EQ(GWorldPixelHeight(w.get()), ph);
    EXPECT_EQ(AllPixels(w.get()), reference);
  }
}

TEST_F(BmpReader, HeaderInformation) {
  Handle h = HandleOf(ReadWholeFile(kBmpFolder + "bmp-24-topdown.bmp"));
  Rect r{};
  int16_t resolution = 0;
  EXPECT_EQ(GetBmpInfo(h, &r, &resolution), 1);
  EXPECT_EQ(r.right, 29);
  EXPECT_EQ(r.bottom, 17);  // |height| of a top-down file
  DisposeHandle(h);
  Handle bad = HandleOf("BA" + std::string(60, '\0'));
  EXPECT_EQ(GetBmpInfo(bad, &r, nullptr), 0);
  DisposeHandle(bad);
}

// Low byte first: Le(2835, 2) gives 13 0B in hex. bytes may be at most 4, since shifting a 32-bit
// value by 32 or more is undefined.
std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

// A file header, a 40-byte information header and what follows.
std::string MakeBmp(int32_t width, int32_t height, int bits, uint32_t compression, uint32_t coloursUsed,
                    const std::string& rest) {
  std::string info = Le(40, 4) + Le(static_cast<uint32_t>(width), 4) + Le(static_cast<uint32_t>(height), 4) +
                     Le(1, 2) + Le(static_cast<uint32_t>(bits), 2) + Le(compression, 4) + Le(0, 4) + Le(2835, 4) +
                     Le(2835, 4) + Le(coloursUsed, 4) + Le(0, 4);
  // 54 is 14 bytes of file header plus 40 of information header. The pixel offset, the last field
  // before info, stays 0, so the reader has to find the rows right behind the table. rest must
  // hold that table, if any, and then rows padded to 4 bytes.
  return "BM" + Le(static_cast<uint32_t>(54 + rest.size()), 4) + Le(0, 4) + Le(0, 4) + info + rest;
}

TEST_F(BmpReader, DamagedAndUnsupportedFiles) {
  const std::string good = ReadWholeFile(kBmpFolder + "bmp-8.bmp");
  std::string hugeWidth = good;
  // Width lies at byte 18, 4 bytes into the information header that starts at 14; height follows
  // at 22.
  hugeWidth.replace(18, 4, Le(1u << 30, 4));
  std::string negativeWidth = good;
  negativeWidth.replace(18, 4, Le(0xFFFFFFF0u, 4));
  std::string minHeight = good;
  // -2147483648 has no positive counterpart in 32 bits, so the sign flip used for a top-down
  // height cannot work on it.
  minHeight.replace(22, 4, Le(0x80000000u, 4));
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  };
  // The cuts hit different stages: 13 bytes are one short of the file header, 20 leave 6 bytes of
  // the information header, and 300 leave 246 bytes behind the first 54. The last case would need
  // 8192 * 4096 * 3, about 100 million bytes, and brings 16.
  const Case cases[] = {
      {"BA", "BA" + good.substr(2), "BMP: Bad header."},
      {"20 bytes", good.substr(0, 20), "Can't extract bitMapInfo."},
      {"13 bytes", good.substr(0, 13), "BMP: Bad header."},
      {"cut inside the table", good.substr(0, 300), "Can't extract bitMapInfo."},
      {"16 bits", ReadWholeFile(kBmpFolder + "bmp-16.bmp"), "Can't draw a 16 bits BMP to 24-bits"},
      {"a huge width", hugeWidth, "BMP: Bad size."},
      {"a negative width", negativeWidth, "BMP: Bad size."},
      {"the lowest height", minHeight, "BMP: Bad size."},
      {"compression 4", MakeBmp(1, 1, 24, 4, 0, std::string(4, '\0')), "BMP: Unsupported compression."},
      {"RLE8 on 24 bits", MakeBmp(1, 1, 24, 1, 0, std::string(4, '\0')), "BMP: Unsupported compression."},
      {"a header shorter than 40", "BM" + std::string(12, '\0') + Le(12, 4) + std::string(40, '\0'), "Can't extract bitMapInfo."},
      // A 70-byte file asked for 400 MB; run-length data may legitimately
      // end early, uncompressed rows may not be this short.
      {"8192 x 4096 on 16 bytes", MakeBmp(8192, 4096, 24, 0, 0, std::string(16, '\0')),
       "BMP: Pixel data too short for its size."},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Decode(c.bytes, &error), nullptr) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  // Every prefix of real files reads or fails cleanly; missing rows are index 0.
  for (const char* name : {"bmp-rle8.bmp", "bmp-rle4.bmp", "bmp-32-v5.bmp"}) {
    const std::string bytes = ReadWholeFile(kBmpFolder + name);
    // Steps of 5 begin with the empty file and cut headers, tables and rows at varying places.
    // Either outcome passes, but a world that is returned must have the full width.
    for (size_t n = 0; n < bytes.size(); n += 5) {
      std::string error;
      WorldOwner w(Decode(bytes.substr(0, n), &error));
      if (w.get()) {
        EXPECT_EQ(GWorldPixelWidth(w.get()), 29);
      }
    }
  }
}

TEST_F(BmpReader, TablesAndRunEncodings) {
  // 8 bits, colours used 0: a table of 256 entries; entry 255 is red.
  std::string table;
  // Entries are stored blue, green, red, reserved: Le(0x00102030u, 4) gives 30 20 10 00, so red is
  // 0x10. The red entry needs its explicit length, as the literal begins with a zero byte.
  for (int i = 0; i < 256; ++i) table += i == 255 ? std::string("\x00\x00\xFF\x00", 4) : Le(0x00102030u, 4);
  std::string e1;
  WorldOwner full(Decode(MakeBmp(2, 1, 8, 0, 0, table + std::string("\xFF\x01\x00\x00", 4)), &e1));
  ASSERT_NE(full.get(), nullptr) << e1;
  EXPECT_EQ(PixelAt(full.get(), 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(full.get(), 1, 0), (Px{0x10, 0x20, 0x30, 255}));
  // Two colours used: index 5 has no colour and is black.
  WorldOwner small(Decode(MakeBmp(2, 1, 8, 0, 2, Le(0xFFFFFF, 4) + Le(0x00FF00, 4) + std::string("\x01\x05\x00\x00", 4)), &e1));
  ASSERT_NE(small.get(), nullptr) << e1;
  EXPECT_EQ(PixelAt(small.get(), 0, 0), (Px{0, 255, 0, 255}));
  EXPECT_EQ(PixelAt(small.get(), 1, 0), (Px{0, 0, 0, 255}));
  // RLE8: a run, a delta out of the bitmap, and a literal past the end of
  // the data; nothing is written outside.
  const std::string two = Le(0x000000, 4) + Le(0xFFFFFF, 4);
  // 02 01 is two pixels of index 1, 00 02 7F 7F moves 127 right and 127 up, and 00 05 announces
  // five literals with one byte left.
  const std::string rle = std::string("\x02\x01\x00\x02\x7F\x7F\x00\x05\x01", 9);
  WorldOwner r(Decode(MakeBmp(4, 2, 8, 1, 2, two + rle), &e1));
  ASSERT_NE(r.get(), nullptr) << e1;
  EXPECT_EQ(PixelAt(r.get(), 0, 1), (Px{255, 255, 255, 255}));  // first file row is the bottom one
  // The run ended at x 2 and the delta left the row, so this pixel has index 0, black here.
  EXPECT_EQ(PixelAt(r.get(), 2, 1), (Px{0, 0, 0, 255}));
  // A delta moves right and up the file's rows: one white pixel at x 1 of
  // the second file row, i.e. the middle screen row of three.
  const std::string delta = std::string("\x00\x02\x01\x01\x01\x01\x00\x01", 8);
  WorldOwner d(Decode(MakeBmp(4, 3, 8, 1, 2, two + delta), &e1));
  ASSERT_NE(d.get(), nullptr) << e1;
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(PixelAt(d.get(), x, y).r, x == 1 && y == 1 ? 255 : 0) << x << "," << y;
}

TEST_F(BmpReader, WhiteIsLeftOutWhenDrawn) {
  WorldOwner port(WorldFromPixels(4, 2, std::vector<Px>(8, Px{0, 0, 200, 255}), false));
  SetGWorld(port.get());
  const std::string two = Le(0xFFFFFF, 4) + Le(0xFF0000, 4);
  Handle file = HandleOf(MakeBmp(2, 1, 8, 0, 2, two + std::string("\x00\x01\x00\x00", 4)));
  // Rect runs top, left, bottom, right: 4 wide and 2 high. Each file pixel covers 2 x 2 port
  // pixels, white at x 0 and 1, red at 2 and 3.
  const Rect dst{0, 0, 2, 4};
  std::string error;
  EXPECT_EQ(ReadBmpFile(file, &dst, 33, &error, false), 1);
  EXPECT_EQ(PixelAt(port.get(), 0, 0), (Px{0, 0, 200, 255}));  // white: the port's own pixel
  EXPECT_EQ(PixelAt(port.get(), 3, 1), (Px{255, 0, 0, 255}));
  // This draw puts white over the left half of the port, so the check for the port's own pixel has
  // to come before it.
  EXPECT_EQ(ReadBmpFile(file, &dst, 33, &error, true), 1);      // dither: every pixel copied
  EXPECT_EQ(PixelAt(port.get(), 0, 0), (Px{255, 255, 255, 255}));
  DisposeHandle(file);
}

}  // namespace
