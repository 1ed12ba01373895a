/*
 * Checks PNG reading and writing from the bottom up: the CRC and the row filters on hand-made
 * bytes, then whole files against the platform's decoder, then files written here and read back.
 * Damaged files are put together chunk by chunk, and each must fail with its own error text. File
 * contents travel as std::string; they are copied into a Handle for the reader, and handles from
 * the writer are copied out and disposed at once.
 */
#include "pictures/png_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include "foundation/codecs/zlib_handles.h"
#include "foundation/memory/memory.h"
#include "platform/platform_surface.h"
#include "pictures_test_support.h"
#include "support/test_support.h"

namespace {

const std::string kPngFolder = std::string(CAVELO_TEST_FIXTURES) + "/png/";

// The caller disposes the handle. Empty input gives a handle of size 0 and skips the copy.
Handle HandleOf(const std::string& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("data"));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

std::string BytesOf(Handle h) { return std::string(*h, static_cast<size_t>(GetHandleSize(h))); }

// The handle lives only for the read, while the world passes to the caller, usually into a
// WorldOwner. A failed read gives null, with the reason in error if one was passed.
GWorldPtr Decode(const std::string& bytes, std::string* error = nullptr) {
  Handle h = HandleOf(bytes);
  GWorldPtr world = ReadPNGWithError(h, error);
  DisposeHandle(h);
  return world;
}

// Sorted because readdir promises no order. A folder that can't be opened gives an empty list,
// which the caller has to treat as a failure.
std::vector<std::string> PngFixtures() {
  std::vector<std::string> names;
  DIR* dir = opendir(kPngFolder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

class PngCodec : public PicturesTest {};

// 0xCBF43926 is the usual check value of CRC-32. The one for "IEND" covers a chunk type with no
// data, so it is also the CRC of every valid end chunk.
TEST(PngCrc, KnownValues) {
  EXPECT_EQ(PNGCrc32("", 0), 0u);
  EXPECT_EQ(PNGCrc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(PNGCrc32("IEND", 4), 0xAE426082u);
}

TEST(PngFilters, EveryFilterUndone) {
  // Two rows of two 1-byte pixels; the second row under each filter.
  struct Case {
    // a and b are the filtered bytes of the second row, wantA and wantB the same pixels once the
    // filter is undone.
    uint8_t filter, a, b;
    uint8_t wantA, wantB;
  };
  // The first row is 10, 20, and pixels left of the row count as 0. Filter 3 gives 7 + (0 + 10) /
  // 2 = 12, then 9 + (12 + 20) / 2 = 25, so the second pixel depends on the first already being
  // undone. For the second Paeth pixel, left 17, above 20 and corner 10 give the estimate 27;
  // above is nearest, so 9 + 20 = 29.
  const Case cases[] = {
      {0, 7, 9, 7, 9},
      {1, 7, 9, 7, 16},                     // left
      {2, 7, 9, 17, 29},                    // above: 10, 20
      {3, 7, 9, 7 + 5, 9 + (12 + 20) / 2},  // floor of (left + above) / 2
      {4, 7, 9, 17, 9 + 20},                // Paeth: above for the first, then the nearest
  };
  for (const Case& c : cases) {
    // Each row starts with its filter byte, so two rows of two pixels take six bytes in and four
    // out.
    const uint8_t data[] = {0, 10, 20, c.filter, c.a, c.b};
    uint8_t out[4];
    ASSERT_TRUE(UnfilterPNGRows(data, sizeof data, 2, 2, 1, out));
    EXPECT_EQ(out[2], c.wantA) << int(c.filter);
    EXPECT_EQ(out[3], c.wantB) << int(c.filter);
  }
  // Paeth with above and corner equally near: above wins (left 0, above 3,
  // corner 1 gives the estimate 2).
  const uint8_t tie[] = {0, 1, 3, 4, 255, 5};
  uint8_t tied[4];
  ASSERT_TRUE(UnfilterPNGRows(tie, sizeof tie, 2, 2, 1, tied));
  // 255 plus the 1 above wraps to 0 in a byte, which supplies the left neighbour of 0 for the next
  // pixel.
  EXPECT_EQ(tied[2], 0);
  // Left, above and corner lie 2, 1 and 1 from the estimate. Choosing the corner would give 6
  // instead of 8.
  EXPECT_EQ(tied[3], 5 + 3);
  // PNG defines filters 0 to 4, so 5 has to be refused.
  const uint8_t bad[] = {5, 1, 2};
  uint8_t out[2];
  EXPECT_FALSE(UnfilterPNGRows(bad, sizeof bad, 2, 1, 1, out));
  // Rows missing at the end stay zero.
  const uint8_t shortData[] = {0, 1, 2, 0, 3};
  // The data stops after one byte of the second row. The array isn't cleared here, so the zeros
  // expected below have to come from the function.
  uint8_t rows[6];
  ASSERT_TRUE(UnfilterPNGRows(shortData, sizeof shortData, 2, 3, 1, rows));
  EXPECT_EQ(std::vector<int>(rows, rows + 6), (std::vector<int>{1, 2, 3, 0, 0, 0}));
}

TEST_F(PngCodec, EveryFixtureDecodesToThePixelsOfLibpng) {
  const std::vector<std::string> names = PngFixtures();
  // Without this lower bound an empty or missing folder would pass, as the loop would have nothing
  // to check.
  ASSERT_GE(names.size(), 20u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadWholeFile(kPngFolder + name);
    std::string error;
    WorldOwner ours(Decode(bytes, &error));
    ASSERT_NE(ours.get(), nullptr) << error;
    int32_t w = 0, h = 0;
    uint8_t* theirs = PlatformDecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h);
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(GWorldPixelWidth(ours.get()), w);
    ASSERT_EQ(GWorldPixelHeight(ours.get()), h);
    int differ = 0, far = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Our rows are rowBytes apart, while the platform's decoder returns them packed at w * 4.
        const uint8_t* a = ours.get()->PixelBase + static_cast<size_t>(y) * ours.get()->PortBits.rowBytes + 4 * x;
        const uint8_t* b = theirs + (static_cast<size_t>(y) * w + x) * 4;
        for (int k = 0; k < 4; ++k) {
          const int d = std::abs(int(a[k]) - int(b[k]));
          differ += d != 0;
          far += d > 1;
        }
      }
    // Both are premultiplied; the rounding of partly transparent pixels may
    // differ by one level, nothing else.
    EXPECT_EQ(far, 0);
    // Exactness is asked only where the first pixel is opaque and the name contains neither
    // "alpha" nor "rgba". A new fixture with partly transparent pixels elsewhere needs one of
    // those words in its name, or a harmless rounding difference fails it.
    if (PixelAt(ours.get(), 0, 0).a == 255 && name.find("alpha") == std::string::npos &&
        name.find("rgba") == std::string::npos) {
      EXPECT_EQ(differ, 0);
    }
    PlatformFreePixels(theirs);
  }
}

TEST_F(PngCodec, TransparencyChunksAndInterlacing) {
  WorldOwner trns(Decode(ReadWholeFile(kPngFolder + "im-palette-trns.png")));
  EXPECT_EQ(PixelAt(trns.get(), 0, 0).a, 0);
  WorldOwner grey(Decode(ReadWholeFile(kPngFolder + "pbm-grey-trns.png")));
  // Counts over the whole picture, so the test doesn't depend on where the transparent grey lies.
  int transparent = 0;
  for (const Px& p : AllPixels(grey.get())) transparent += p.a == 0;
  EXPECT_GT(transparent, 0);
  // The same picture stored both ways: the interlaced passes must put every pixel back in the
  // place the plain rows give it.
  WorldOwner plain(Decode(ReadWholeFile(kPngFolder + "im-rgba8.png")));
  WorldOwner laced(Decode(ReadWholeFile(kPngFolder + "im-rgba8-interlaced.png")));
  EXPECT_EQ(AllPixels(plain.get()), AllPixels(laced.get()));
}

struct WriteCase {
  const char* what;
  bool alpha, truecolour;
  int colourType;
};

// Makes 288 pixels, which fits the 32 x 9 worlds of the callers and is enough for all 256 colours
// to occur. In the coloured images blue is 255 - k, so each k up to 255 is a distinct colour.
// Alpha steps by 13 modulo 256 and so takes every value, 0 and 255 included.
std::vector<Px> TestImage(bool grey, bool alpha, int colours) {
  std::vector<Px> pixels;
  for (int i = 0; i < 32 * 9; ++i) {
    const int k = i % colours;
    const auto v = static_cast<uint8_t>(k * 7);
    pixels.push_back(grey ? Px{v, v, v, static_cast<uint8_t>(alpha ? (i * 13) % 256 : 255)}
                          : Px{v, static_cast<uint8_t>(k / 3), static_cast<uint8_t>(255 - k),
                               static_cast<uint8_t>(alpha ? (i * 13) % 256 : 255)});
  }
  return pixels;
}

// The colour type follows 8 signature bytes, 8 of chunk length and type, 8 of width and height,
// and 1 of bit depth, hence offset 25. A shorter file gives -1, which matches no type.
int ColourTypeOf(const std::string& file) { return file.size() > 25 ? static_cast<uint8_t>(file[25]) : -1; }

bool PassesPngcheck(const std::string& bytes) {
  TempFolder folder;
  const std::string path = folder.File("out.png");
  WriteWholeFile(path, bytes);
  return std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()) == 0;
}

TEST_F(PngCodec, WriteThenReadIsExactForEveryColourType) {
  // pngcheck is optional: without it the outside check is left out and the round trip still runs.
  const bool havePngcheck = std::system("command -v pngcheck > /dev/null") == 0;
  // grey, alphaImage and colours shape the picture, withAlpha and truecolour are what the writer
  // is asked for, and colourType is what it should choose.
  struct Case {
    const char* what;
    bool grey, alphaImage, withAlpha, truecolour;
    int colours, colourType;
  };
  // PNG's types are 0 grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGBA. The pair of 255 and
  // 256 colours pins the limit where the writer changes from a palette to RGB.
  const Case cases[] = {
      {"one grey level", true, false, false, false, 1, 0},
      {"greys", true, false, false, false, 30, 0},
      {"greys with alpha", true, true, true, false, 30, 4},
      {"255 colours", false, false, false, false, 255, 3},
      {"256 colours", false, false, false, false, 256, 2},
      {"few colours, truecolour asked", false, false, false, true, 5, 2},
      {"colours with alpha", false, true, true, false, 40, 6},
      {"greys as RGBA", true, true, true, true, 30, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorldOwner w(WorldFromPixels(32, 9, TestImage(c.grey, c.alphaImage, c.colours), c.alphaImage));
    Handle file = WritePNG(w.get(), c.withAlpha, c.truecolour, "", nullptr, "", "");
    ASSERT_NE(file, nullptr);
    const std::string bytes = BytesOf(file);
    DisposeHandle(file);
    EXPECT_EQ(ColourTypeOf(bytes), c.colourType);
    if (c.colourType == 3) {
      // 0x02FD is 765, three bytes for each of 255 colours, so the palette has no spare entries.
      // The length 8 is given because the string starts with zero bytes.
      EXPECT_NE(bytes.find(std::string("\x00\x00\x02\xFDPLTE", 8)), std::string::npos);
    }
    if (havePngcheck) {
      EXPECT_TRUE(PassesPngcheck(bytes));
    }
    std::string error;
    WorldOwner back(Decode(bytes, &error));
    ASSERT_NE(back.get(), nullptr) << error;
    // Compared with what the world reads back, not with the table, since premultiplied storage may
    // already have changed the colours of partly transparent pixels.
    EXPECT_EQ(AllPixels(back.get()), AllPixels(w.get()));
  }
}

TEST_F(PngCodec, AWorldWrittenToAFileReadsBack) {
  WorldOwner w(WorldFromPixels(32, 9, TestImage(false, true, 40), true));
  TempFolder folder;
  const std::string path = folder.File("picture.png");
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(WriteOffscreenPngFile(w.get(), file, "", "", "", ""));
  std::fclose(file);
  // The file was closed first, so that everything buffered has reached it before this read.
  file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::string bytes;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  // The bytes can match only if the file writer also asks for alpha and truecolour, as this call
  // does.
  Handle same = WritePNG(w.get(), true, true, "", "", "", "");
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(bytes, BytesOf(same));  // the file holds the PNG, whole
  DisposeHandle(same);
  std::string error;
  WorldOwner back(Decode(bytes, &error));
  ASSERT_NE(back.get(), nullptr) << error;
  EXPECT_EQ(AllPixels(back.get()), AllPixels(w.get()));
  // A file that takes no bytes is a failure, as is none.
  FILE* full = std::fopen("/dev/full", "wb");
  // Skipped where /dev/full doesn't exist. A picture this small can sit in stdio's buffer, so the
  // writer has to flush to notice the failure before the test closes the file.
  if (full) {
    EXPECT_FALSE(WriteOffscreenPngFile(w.get(), full, "", "", "", ""));
    std::fclose(full);
  }
  EXPECT_FALSE(WriteOffscreenPngFile(w.get(), nullptr, "", "", "", ""));
}

// Greys whose second row follows its Paeth prediction, with one place where
// above and corner are equally near: the writer must predict as readers do,
// or the file decodes to other pixels (here and through libpng).
TEST_F(PngCodec, PaethRowsWrittenAsReadersPredictThem) {
  // The tie is at the fifth pixel of the second row. Left 124, above 181 and corner 143 give the
  // estimate 162, which is 38, 19 and 19 away. Above wins and predicts 181 exactly, where the
  // corner would predict 143.
  const uint8_t rows[2][16] = {
      {197, 207, 207, 143, 181, 225, 57, 105, 174, 153, 183, 49, 41, 50, 74, 196},
      {124, 124, 124, 124, 181, 225, 57, 105, 174, 153, 183, 49, 41, 50, 74, 196}};
  std::vector<Px> pixels;
  for (const auto& row : rows)
    for (uint8_t g : row) pixels.push_back(Px{g, g, g, 255});
  WorldOwner w(WorldFromPixels(16, 2, pixels, false));
  Handle file = WritePNG(w.get(), false, false, "", nullptr, "", "");
  ASSERT_NE(file, nullptr);
  const std::string bytes = BytesOf(file);
  DisposeHandle(file);
  EXPECT_EQ(ColourTypeOf(bytes), 0);
  std::string error;
  WorldOwner back(Decode(bytes, &error));
  ASSERT_NE(back.get(), nullptr) << error;
  EXPECT_EQ(AllPixels(back.get()), AllPixels(w.get()));
  int32_t width = 0, height = 0;
  // A second decoder is needed because a writer and a reader sharing the same wrong tie rule would
  // agree with each other.
  uint8_t* theirs = PlatformDecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height);
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(width * height, 32);
  int differ = 0;
  // One channel is enough: the pixels are opaque greys, so the three colours are equal and
  // premultiplying leaves them alone.
  for (int32_t i = 0; i < 32; ++i) differ += theirs[i * 4 + 1] != pixels[static_cast<size_t>(i)].g;
  std::free(theirs);
  EXPECT_EQ(differ, 0);
}

TEST_F(PngCodec, TextChunksInOrder) {
  WorldOwner w(WorldFromPixels(1, 1, {{1, 2, 3, 255}}, false));
  Handle plain = WritePNG(w.get(), false, false, "", "", nullptr, "");
  const std::string a = BytesOf(plain);
  DisposeHandle(plain);
  auto count = [](const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(a, "tEXt"), 2);
  EXPECT_LT(a.find("Software"), a.find("Copyright"));
  Handle full = WritePNG(w.get(), false, false, "c", "T\xC3\xA9te", "a", "d");
  const std::string b = BytesOf(full);
  DisposeHandle(full);
  // The two fixed chunks plus one for each of the four texts.
  EXPECT_EQ(count(b, "tEXt"), 6);
  // A tEXt chunk holds keyword, zero byte and text. The two UTF-8 bytes C3 A9 have to come out as
  // the single byte E9, and the length 10 keeps the zero inside the search string.
  EXPECT_NE(b.find(std::string("Title\0T\xE9te", 10)), std::string::npos);  // Windows-1252
  EXPECT_LT(b.find("Description"), b.find("Comment"));
}

// The big-endian length counts the data alone, while the CRC covers type and data. An empty chunk
// is therefore 12 bytes.
std::string Chunk(const std::string& type, const std::string& data) {
  std::string out;
  const uint32_t n = static_cast<uint32_t>(data.size());
  out += static_cast<char>(n >> 24), out += static_cast<char>(n >> 16), out += static_cast<char>(n >> 8),
      out += static_cast<char>(n);
  const std::string body = type + data;
  out += body;
  const uint32_t crc = PNGCrc32(body.data(), static_cast<int32_t>(body.size()));
  out += static_cast<char>(crc >> 24), out += static_cast<char>(crc >> 16), out += static_cast<char>(crc >> 8),
      out += static_cast<char>(crc);
  return out;
}

// Nothing is checked, so tests can state impossible sizes and depths under a correct CRC. The
// chunk is 25 bytes long, which puts the next one at offset 33 of a file.
std::string Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, uint8_t interlace = 0) {
  std::string d;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) d += static_cast<char>(v >> s);
  d += static_cast<char>(depth), d += static_cast<char>(type), d += '\0', d += '\0', d += static_cast<char>(interlace);
  return Chunk("IHDR", d);
}

// A zlib stream of n zero bytes.
std::string Zlib(int32_t n) {
  Handle raw = NewHandleTagged(n, MakeTag("data"));
  std::memset(*raw, 0, static_cast<size_t>(n));
  // This call takes over raw, so only the packed handle is disposed here.
  Handle packed = OxelZipHandleAndFree(raw);
  std::string out(*packed, static_cast<size_t>(GetHandleSize(packed)));
  DisposeHandle(packed);
  return out;
}

// The bound on what short data may state keeps real files: a large plain
// image packs as tightly as deflate packs anything.
TEST_F(PngCodec, ALargePlainImageReadsBack) {
  const int32_t side = 1500;
  // Each row is one filter byte and 1500 grey bytes, hence side * (side + 1); all zeros means
  // filter 0 and black.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + Ihdr(side, side, 8, 0) + Chunk("IDAT", Zlib(side * (side + 1))) + Chunk("IEND", "");
  // Makes sure the file really is an extreme case: under 5625 bytes for 2,250,000 pixels.
  ASSERT_LT(png.size(), size_t{side} * side / 400);
  std::string error;
  WorldOwner w(Decode(png, &error));
  ASSERT_NE(w.get(), nullptr) << error;
  EXPECT_EQ(GWorldPixelWidth(w.get()), side);
}

TEST_F(PngCodec, DamagedFilesEndTheReadCleanly) {
  const std::string good = ReadWholeFile(kPngFolder + "im-rgb8.png");
  const std::string sig = good.substr(0, 8);
  std::string badCrc = good;
  // Offset 40 is the last type letter of the chunk after IHDR. The CRC covers the type, so one
  // flipped bit there is enough.
  badCrc[40] ^= 0x10;
  std::string idat = good.substr(33);  // everything after IHDR
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  };
  // The exact text shows which check stopped the read. Replaced headers carry a correct CRC, so
  // they get past that check and fail on the field under test. The overlong chunk states
  // 0x7F000000 bytes, still positive in 32 signed bits, so a test for negative lengths wouldn't
  // catch it.
  const Case cases[] = {
      {"no signature", "GIF89a" + good.substr(6), "bad header"},
      {"empty", "", "bad header"},
      {"a CRC off", badCrc, "bad CRC on chunk"},
      {"a size past the cap", sig + Ihdr(20000, 20000, 8, 2) + idat, "bad size"},
      {"a zero width", sig + Ihdr(0, 5, 8, 2) + idat, "bad size"},
      {"depth 3", sig + Ihdr(37, 23, 3, 2) + idat, "bad bitDepth: 3"},
      {"depth 4 for RGB", sig + Ihdr(37, 23, 4, 2) + idat, "bad bitDepth: 4"},
      {"interlace method 2", sig + Ihdr(37, 23, 8, 2, 2) + idat, "bad interlace"},
      {"palette image without a palette", sig + Ihdr(37, 23, 8, 3) + idat,
       "PNG_COLOR_TYPE_INDEXEDCOLOR with no PLTE chunk"},
      {"two palettes", sig + Ihdr(1, 1, 8, 3) + Chunk("PLTE", "abc") + Chunk("PLTE", "abc") + idat,
       "more than one PLTE chunk"},
      {"a chunk longer than the file", sig + good.substr(8, 25) + std::string("\x7F\x00\x00\x00IDATxxxx", 12), "chunk longer than the file"},
      {"data before the header only", sig + idat, "no image data"},
      {"not compressed", sig + Ihdr(2, 2, 8, 0) + Chunk("IDAT", "garbage!") + Chunk("IEND", ""), "bad compressed data"},
      // A header of 68 bytes asked for 411 MB: no deflate stream this short
      // holds the image it states.
      {"a 5792-square 16-bit header on 12 bytes", sig + Ihdr(5792, 5792, 16, 6) + Chunk("IDAT", Zlib(64)) + Chunk("IEND", ""),
       "image data too short for its size"},
      {"a 5792-square 8-bit header on 12 bytes", sig + Ihdr(5792, 5792, 8, 6) + Chunk("IDAT", Zlib(64)) + Chunk("IEND", ""),
       "image data too short for its size"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Decode(c.bytes, &error), nullptr) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  // Every prefix of a real file reads or fails without a fault.
  for (size_t n = 0; n < good.size(); n += 7) {
    // Either outcome is allowed, since a file cut late may still give a picture; its width then
    // has to be the 37 of the header.
    WorldOwner w(Decode(good.substr(0, n)));
    if (w.get()) {
      EXPECT_EQ(GWorldPixelWidth(w.get()), 37);
    }
  }
}

TEST_F(PngCodec, SizeFromTheHeader) {
  TempFolder folder;
  // 640 is 0x0280, which takes two bytes, so a size read in the wrong byte order would show.
  WorldOwner w(WorldFromPixels(640, 4, std::vector<Px>(640 * 4, Px{1, 2, 3, 255}), false));
  Handle file = WritePNG(w.get(), false, false, "", "", "", "");
  std::string bytes = BytesOf(file);
  DisposeHandle(file);
  // 480 rows claimed: only the header is read.
  bytes[20] = 0, bytes[21] = 0, bytes[22] = 0x01, bytes[23] = static_cast<char>(0xE0);
  // The extra chunk moves IHDR 13 bytes on, so the size has to be found by walking the chunks. The
  // changed height, 0x01E0 or 480, also no longer matches the IHDR CRC, so the size must be read
  // without relying on it.
  WriteWholeFile(folder.File("a.png"), std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("teXt", "x") + bytes.substr(8));
  Rect r{};
  EXPECT_EQ(GetPNGSize(folder.File("a.png").c_str(), &r), 1);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  WriteWholeFile(folder.File("b.png"), "not a png");
  // A file that isn't a PNG and a file that doesn't exist give the same 0.
  EXPECT_EQ(GetPNGSize(folder.File("b.png").c_str(), &r), 0);
  EXPECT_EQ(GetPNGSize(folder.File("missing.png").c_str(), &r), 0);
}

}  // namespace
