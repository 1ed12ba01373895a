/*
 * Turns PNG data in a handle into an offscreen world and a world back into PNG data. Reading goes
 * in stages: the chunks are checked and split, the joined image data is inflated to a size worked
 * out from the header, the row filters are undone pass by pass, and samples become RGBA pixels.
 * Writing runs the other way: it picks a colour type, filters each row, compresses the rows and
 * appends chunks. Both directions share one lazily built CRC table. During a read the error string
 * also steers the flow: later stages run only while it is empty.
 */
#include "pictures/png_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "foundation/byte_reader.h"
#include "foundation/codecs/zlib_handles.h"
#include "foundation/files/files.h"
#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "pictures/gworld_image.h"
#include "pictures/gworld_raster.h"

namespace {

// Deflate's largest expansion: about 1032 bytes out per byte in.
constexpr uint64_t kMaxDeflateRatio = 1032;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr FourCharTag kCrcTableTag = MakeTag("crct");

uint32_t* gCrcTable = nullptr;

// The table is built on the first call and kept from then on. When its memory cannot be had the
// answer is null, and the next call tries again.
const uint32_t* CrcTable() {
  if (!gCrcTable) {
    gCrcTable = reinterpret_cast<uint32_t*>(NewPtrTagged(256 * 4, kCrcTableTag));
    if (!gCrcTable) return nullptr;
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      // One step for each bit of the index, low bit first. Index 128 is shifted seven times down
      // to 1, and the eighth step then leaves 0xEDB88320 as its entry.
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      gCrcTable[n] = c;
    }
  }
  return gCrcTable;
}

// Works on the running value without the opening and closing inversion, so a checksum can be fed
// in pieces. Callers start with 0xFFFFFFFF and invert the last result themselves.
uint32_t CrcUpdate(uint32_t crc, const uint8_t* bytes, size_t count) {
  const uint32_t* table = CrcTable();
  if (!table) return 0;
  for (size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Samples per pixel by colour type; 0 for a type the standard has not.
int Channels(uint8_t colourType) {
  switch (colourType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// An unknown colour type is refused here too. Code that runs after this check can therefore rely
// on Channels giving at least 1.
bool DepthAllowed(uint8_t colourType, uint8_t depth) {
  switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

uint64_t RowBytesFor(uint64_t width, const PngHeader& h) {
  // Rows are padded to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes. The filter
  // byte in front of a row is not counted.
  return (width * Channels(h.colourType) * h.bitDepth + 7) / 8;
}

// The first column and row of an interlace pass, and the steps between its pixels.
struct Pass {
  uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
// An image without interlacing is treated as a single pass over every pixel, so both kinds go
// through the same loops.
constexpr Pass kWhole{0, 0, 1, 1};

// The number of columns or rows a pass has in the image, which may be none. With start 4 and step
// 8, a width of 5 gives (1 + 7) / 8 = 1 and a width of 4 gives 0.
uint32_t PassSize(uint32_t size, uint32_t start, uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

void AppendBytes(Handle h, const void* bytes, int32_t count) { AppendToHandle(bytes, h, count); }

void AppendU32(Handle h, uint32_t v) {
  // PNG numbers are stored with the high byte first, whatever the byte order of the machine.
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  AppendBytes(h, b, 4);
}

}  // namespace

uint32_t PNGCrc32(const void* bytes, int32_t count) {
  if (!bytes || count <= 0) return 0;
  return CrcUpdate(0xFFFFFFFFu, static_cast<const uint8_t*>(bytes), static_cast<size_t>(count)) ^ 0xFFFFFFFFu;
}

uint32_t ReadPNGUInt32(const uint8_t* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// The three output values are overwritten at once, so they must not hold live handles on entry. On
// success the caller owns the returned data and any palette and transparency handles; on failure
// those two have been freed and set back before the return.
Handle ParsePNGChunks(Handle file, PngHeader* header, Handle* palette, Handle* transparency,
                      std::string* error) {
  *header = PngHeader{};
  header->bitDepth = 24;
  *palette = nullptr;
  *transparency = nullptr;
  error->clear();
  if (!file || !*file) {
    *error = "bad header";
    return nullptr;
  }
  ByteReader in(*file, static_cast<size_t>(GetHandleSize(file)));
  uint8_t signature[8];
  if (!in.ReadBytes(signature, 8) || std::memcmp(signature, kSignature, 8) != 0) {
    *error = "bad header";
    return nullptr;
  }
  // A null data handle doubles as the sign of failure: fail() frees it, and the checks after the
  // loop go by it.
  Handle data = nullptr;
  bool headerSeen = false, ended = false;
  auto fail = [&](const std::string& message) {
    *error = message;
    DisposeHandleRef(&data);
  };
  while (!in.AtEnd() && !ended) {
    uint32_t length;
    uint8_t type[4];
    // The checksum covers the type and the body but not the length, so it starts 4 bytes into the
    // chunk and runs over length + 4 bytes.
    const size_t chunkStart = in.Position() + 4;
    if (!in.ReadU32BE(length) || !in.ReadBytes(type, 4)) {
      fail("truncated chunk");
      break;
    }
    // The length is checked against what remains before anything is read.
    if (length > 0x7FFFFFFF || !in.CanRead(length, 1) || !in.CanRead(size_t{length} + 4)) {
      fail("chunk longer than the file");
      break;
    }
    const uint8_t* body = in.Cursor();
    in.Skip(length);
    uint32_t crc = 0;
    in.ReadU32BE(crc);
    const uint32_t computed = CrcUpdate(0xFFFFFFFFu, in.Data() + chunkStart, size_t{length} + 4) ^ 0xFFFFFFFFu;
    if (crc != computed) {
      fail("bad CRC on chunk");
      break;
    }
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (headerSeen || length != 13) {
        fail("bad IHDR");
        break;
      }
      headerSeen = true;
      DisposeHandleRef(&data);
      // This handle exists only once a header has been seen, and each IDAT body is appended to it,
      // because one compressed stream may be split over several chunks.
      data = NewHandleTagged(0, MakeTag("data"));
      if (!data) {
        fail("out of memory");
        break;
      }
      header->width = ReadPNGUInt32(body);
      header->height = ReadPNGUInt32(body + 4);
      header->bitDepth = body[8];
      header->colourType = body[9];
      header->interlace = body[12];
      // The sides and the area are limited separately: 16384 x 2048 is exactly 2^25 pixels and
      // passes, while 16384 x 16384 has allowed sides but is refused for its area. The product is
      // taken in 64 bits so that it cannot wrap.
      if (header->width == 0 || header->height == 0 || header->width > kMaxPngSide ||
          header->height > kMaxPngSide || uint64_t{header->width} * header->height > kMaxPngPixels) {
        fail("bad size");
        break;
      }
      if (!DepthAllowed(header->colourType, header->bitDepth)) {
        char text[64];
        std::snprintf(text, sizeof text, "bad bitDepth: %d", header->bitDepth);
        fail(text);
        break;
      }
      if (header->interlace > 1) {
        fail("bad interlace");
        break;
      }
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if (*palette) {
        fail("more than one PLTE chunk");
        break;
      }
      // The palette holds three bytes per colour and at most 256 colours, hence 768.
      if (length % 3 != 0 || length > 768) {
        fail("bad PLTE");
        break;
      }
      *palette = NewHandleTagged(static_cast<int32_t>(length), MakeTag("data"));
      if (*palette && length) std::memcpy(**palette, body, length);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      // Unlike a second palette, a second transparency chunk is no error: it replaces the one
      // before.
      DisposeHandleRef(transparency);
      *transparency = NewHandleTagged(static_cast<int32_t>(length), MakeTag("data"));
      if (*transparency && length) std::memcpy(**transparency, body, length);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // Image data before the header is dropped.
      if (data && AppendToHandle(body, data, static_cast<int32_t>(length)) != 0) {
        fail("out of memory");
        break;
      }
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      // Whatever follows the end chunk is not looked at.
      ended = true;
    }
  }
  if (data && !headerSeen) DisposeHandleRef(&data);
  // A file that ends without a header arrives here with no message yet; an earlier failure keeps
  // its own.
  if (!data && error->empty()) *error = "no image data";
  // This is checked after the loop because the palette's presence is known for certain only when
  // the chunks have been walked.
  if (data && header->colourType == 3 && !*palette) {
    fail("PNG_COLOR_TYPE_INDEXEDCOLOR with no PLTE chunk");
  }
  if (!data) {
    DisposeHandleRef(palette);
    DisposeHandleRef(transparency);
  }
  return data;
}

// Each row is copied to its place in the output and rebuilt there from left to right, so the left
// neighbours and the row above are already finished bytes when they are used.
bool UnfilterPNGRows(const uint8_t* data, size_t size, uint32_t rowBytes, uint32_t height,
                     uint32_t bytesPerPixel, uint8_t* out) {
  std::memset(out, 0, size_t{rowBytes} * height);
  // The first row has no row above it; its upper neighbours count as 0. Each interlace pass is a
  // separate call, so this holds at the start of each pass as well.
  const uint8_t* prior = nullptr;
  size_t at = 0;
  for (uint32_t y = 0; y < height; ++y) {
    if (at >= size) break;
    const uint8_t filter = data[at++];
    if (filter > 4) return false;
    uint8_t* row = out + size_t{y} * rowBytes;
    // The last row may be cut short. Its missing bytes stay 0 and still go through the filter
    // below, so they take the predicted value; after that row the loop stops.
    const size_t available = std::min<size_t>(rowBytes, size - at);
    std::memcpy(row, data + at, available);
    at += available;
    for (uint32_t i = 0; i < rowBytes; ++i) {
      // Neighbours are a whole pixel apart, not a byte, so that red is predicted from red. For
      // pixels smaller than a byte the distance is 1.
      const int left = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
      const int above = prior ? prior[i] : 0;
      const int corner = prior && i >= bytesPerPixel ? prior[i - bytesPerPixel] : 0;
      int add = 0;
      switch (filter) {
        case 1: add = left; break;
        case 2: add = above; break;
        // The sum is made in int, so 255 + 255 does not wrap before it is halved.
        case 3: add = (left + above) / 2; break;
        case 4: {
          const int p = left + above - corner, pa = std::abs(p - left), pb = std::abs(p - above),
                    pc = std::abs(p - corner);
          // Picks the neighbour nearest to left + above - corner, with ties going to left, then
          // above. For left 10, above 20 and corner 15 the estimate is 15, the distances are 5, 5
          // and 0, and the corner is taken.
          add = pa <= pb && pa <= pc ? left : pb <= pc ? above : corner;
          break;
        }
        default: break;
      }
      // Filter arithmetic is modulo 256: 200 + 100 is stored as 44.
      row[i] = static_cast<uint8_t>(row[i] + add);
    }
    prior = row;
    if (available < rowBytes) break;
  }
  return true;
}

namespace {

// Turns the samples of an unfiltered row into RGBA. The palette and transparency pointers are
// borrowed from handles, which must stay allocated while the decoder is in use.
struct Decoder {
  PngHeader header;
  const uint8_t* palette = nullptr;
  int32_t paletteCount = 0;
  const uint8_t* trns = nullptr;
  int32_t trnsLength = 0;

  // The index counts samples, not pixels. At depth 2, sample 5 starts at bit 10: byte 1, shifted
  // right by 8 - 2 - 2 = 4 and masked with 3, since the leftmost sample sits in the high bits.
  uint32_t Sample(const uint8_t* row, uint32_t index) const {
    const int depth = header.bitDepth;
    if (depth == 16) return (uint32_t{row[index * 2]} << 8) | row[index * 2 + 1];
    if (depth == 8) return row[index];
    const uint32_t bit = index * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
  }
  // Stretches small depths so that the largest sample becomes 255 (3 * 85 and 15 * 17); 16-bit
  // samples keep their high byte.
  uint8_t To8(uint32_t v) const {
    switch (header.bitDepth) {
      case 1: return v ? 255 : 0;
      case 2: return static_cast<uint8_t>(v * 85);
      case 4: return static_cast<uint8_t>(v * 17);
      case 16: return static_cast<uint8_t>(v >> 8);
      default: return static_cast<uint8_t>(v);
    }
  }
  // The transparent colour's i-th 16-bit value. Without one the answer is 0x10000, which no sample
  // can equal, so no pixel is keyed out.
  uint32_t Trns16(int i) const {
    return trns && trnsLength >= 2 * (i + 1) ? (uint32_t{trns[2 * i]} << 8) | trns[2 * i + 1] : 0x10000;
  }

  // previous: the pixel before, for an index outside the palette.
  Rgba Pixel(const uint8_t* row, uint32_t x, Rgba previous) const {
    const int n = Channels(header.colourType);
    uint32_t s[4] = {0, 0, 0, 0};
    for (int k = 0; k < n; ++k) s[k] = Sample(row, x * n + k);
    switch (header.colourType) {
      case 0: {
        const uint8_t g = To8(s[0]);
        return Rgba{g, g, g, static_cast<uint8_t>(s[0] == Trns16(0) ? 0 : 255)};
      }
      case 2: {
        // The raw samples are compared, not the 8-bit ones; otherwise 16-bit colours that differ
        // only in their low bytes would also turn transparent.
        const bool key = s[0] == Trns16(0) && s[1] == Trns16(1) && s[2] == Trns16(2);
        return Rgba{To8(s[0]), To8(s[1]), To8(s[2]), static_cast<uint8_t>(key ? 0 : 255)};
      }
      case 3: {
        const auto i = static_cast<int32_t>(s[0]);
        if (i >= paletteCount) return previous;
        // The transparency chunk may be shorter than the palette; entries past its end are opaque.
        const uint8_t a = trns && i < trnsLength ? trns[i] : 255;
        return Rgba{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], a};
      }
      case 4: {
        const uint8_t g = To8(s[0]);
        return Rgba{g, g, g, To8(s[1])};
      }
      default:
        return Rgba{To8(s[0]), To8(s[1]), To8(s[2]), To8(s[3])};
    }
  }
};

}  // namespace

GWorldPtr ReadPNGWithError(Handle file, std::string* error) {
  std::string scratch;
  // The stages below test the error string, so there has to be one even when the caller wants
  // none.
  if (!error) error = &scratch;
  PngHeader header;
  Handle palette = nullptr, trns = nullptr;
  Handle data = ParsePNGChunks(file, &header, &palette, &trns, error);
  // Nothing needs freeing here: the parser has already released its handles on failure.
  if (!data) return nullptr;

  Decoder decoder;
  decoder.header = header;
  if (palette) {
    decoder.palette = reinterpret_cast<const uint8_t*>(*palette);
    decoder.paletteCount = GetHandleSize(palette) / 3;
  }
  if (trns) {
    decoder.trns = reinterpret_cast<const uint8_t*>(*trns);
    decoder.trnsLength = GetHandleSize(trns);
  }
  const int n = Channels(header.colourType);
  // The filter distance in bytes: 16-bit RGBA gives 4 * 16 / 8 = 8, while 1-bit grey gives 0 and
  // is raised to 1.
  const uint32_t bytesPerPixel = std::max<uint32_t>(1, (n * header.bitDepth) / 8);

  // The inflated size is known from the header: inflation stops there.
  const Pass* passes = header.interlace ? kAdam7 : &kWhole;
  const int passCount = header.interlace ? 7 : 1;
  uint64_t expected = 0;
  for (int p = 0; p < passCount; ++p) {
    const uint32_t pw = PassSize(header.width, passes[p].x0, passes[p].dx);
    const uint32_t ph = PassSize(header.height, passes[p].y0, passes[p].dy);
    // Each row has a filter byte in front, and an empty pass takes up no bytes at all. An
    // interlaced 1 x 1 image in 8-bit RGBA has pixels only in the first pass, which makes 1 * (1 +
    // 4) = 5 bytes.
    if (pw && ph) expected += uint64_t{ph} * (1 + RowBytesFor(pw, header));
  }
  Handle inflated = nullptr;
  GWorldPtr world = nullptr;
  int status = 0;
  if (expected > static_cast<uint64_t>(kMaxInflatedSize)) {
    *error = "image too large";
  } else if (expected > uint64_t{static_cast<uint32_t>(GetHandleSize(data))} * kMaxDeflateRatio + 4096) {
    // Deflate packs at most about 1032 bytes into one: data this short cannot
    // hold the image its header states.
    *error = "image data too short for its size";
  } else if (!(inflated = InflateToHandle(*data, GetHandleSize(data), static_cast<int64_t>(expected), &status))) {
    *error = "out of memory";
  } else {
    // A stream cut short keeps the rows it holds, and one that goes on past
    // the image keeps the image; a damaged one ends the read.
    if (status != 0 && status != -5 /* Z_BUF_ERROR */ && status != -4 /* Z_MEM_ERROR */)
      *error = "bad compressed data";
  }
  Image image;
  // The image and its rows are made in ordinary memory: when that runs out,
  // the read fails like any other.
  try {
    if (error->empty()) {
      image = MakeImage(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height), true);
      const auto* bytes = reinterpret_cast<const uint8_t*>(*inflated);
      size_t available = static_cast<size_t>(GetHandleSize(inflated)), at = 0;
      std::vector<uint8_t> rows;
      // Opaque black stands in if the very first palette index is out of range. The value is
      // carried on across rows and passes.
      Rgba previous{0, 0, 0, 255};
      for (int p = 0; p < passCount && error->empty(); ++p) {
        const Pass& pass = passes[p];
        const uint32_t pw = PassSize(header.width, pass.x0, pass.dx);
        const uint32_t ph = PassSize(header.height, pass.y0, pass.dy);
        if (!pw || !ph) continue;
        const auto rowBytes = static_cast<uint32_t>(RowBytesFor(pw, header));
        rows.assign(size_t{rowBytes} * ph, 0);
        const size_t passBytes = size_t{ph} * (1 + rowBytes);
        // Passes lie one after another in the inflated data, and `at` is the start of the current
        // one. When the data has run out the size is 0 and the rows stay zero, so their pixels are
        // decoded from zero samples.
        if (!UnfilterPNGRows(bytes + at, std::min(passBytes, available - at), rowBytes, ph, bytesPerPixel,
                             rows.data())) {
          *error = "bad filter";
          break;
        }
        // Capped at the end of the data; otherwise the unsigned available - at would wrap in the
        // next pass.
        at = std::min(available, at + passBytes);
        for (uint32_t y = 0; y < ph; ++y)
          for (uint32_t x = 0; x < pw; ++x) {
            previous = decoder.Pixel(rows.data() + size_t{y} * rowBytes, x, previous);
            // Spreads the pass over the full image: in the second pass, with start 4 and step 8,
            // column 1 lands on column 12.
            image.At(static_cast<int32_t>(pass.x0 + x * pass.dx), static_cast<int32_t>(pass.y0 + y * pass.dy)) = previous;
          }
      }
    }
    if (error->empty()) {
      // The casts cannot overflow, since the parser refuses sides above 16384.
      const Rect frame{0, 0, static_cast<int16_t>(header.height), static_cast<int16_t>(header.width)};
      world = NewAlphaGWorld(&frame);
      if (world)
        WriteImage(world, image);
      else
        *error = "out of memory";
    }
  } catch (const std::bad_alloc&) {
    // The world may already exist when memory runs out while the image is written to it, so it is
    // released here.
    if (world) DisposeGWorld(world);
    world = nullptr;
    *error = "out of memory";
  }
  // Success and every failure after parsing meet here, so the working handles are freed in one
  // place.
  DisposeHandle(inflated);
  DisposeHandle(data);
  DisposeHandle(palette);
  DisposeHandle(trns);
  return world;
}

GWorldPtr ReadPNG(Handle file) { return ReadPNGWithError(file, nullptr); }

// Walks the chunks in the file until the header and reads only the two sizes from it. No checksum,
// depth or pixel limit is tested, so a size found here does not mean that ReadPNG will accept the
// file.
int16_t GetPNGSize(const char* path, Rect* out) {
  if (!path) return 0;
  FILE* file = OpenOutsideFileForReading(path);
  if (!file) return 0;
  uint8_t signature[8];
  int16_t found = 0;
  if (std::fread(signature, 1, 8, file) == 8 && std::memcmp(signature, kSignature, 8) == 0) {
    uint8_t chunk[8];
    while (std::fread(chunk, 1, 8, file) == 8) {
      const uint32_t length = ReadPNGUInt32(chunk);
      if (std::memcmp(chunk + 4, "IHDR", 4) == 0) {
        uint8_t size[8];
        if (length >= 8 && std::fread(size, 1, 8, file) == 8) {
          const uint32_t w = ReadPNGUInt32(size), h = ReadPNGUInt32(size + 4);
          // The rectangle has 16-bit sides, so larger sizes count as not found.
          if (out && w <= 32767 && h <= 32767) {
            *out = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
            found = 1;
          }
        }
        break;
      }
      // Skips the chunk's body and the 4 bytes of its checksum.
      if (length > 0x7FFFFFFF || std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0) break;
    }
  }
  std::fclose(file);
  return found;
}

void WritePNGChunk(Handle file, Handle data, const char* type, bool disposeData) {
  if (!file || !data) return;
  const int32_t length = GetHandleSize(data);
  AppendU32(file, static_cast<uint32_t>(length));
  // The type must be exactly 4 characters. It is summed first and the data after it, in the order
  // they stand in the file; the length is left out.
  uint32_t crc = CrcUpdate(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(type), 4);
  AppendBytes(file, type, 4);
  if (length > 0) {
    crc = CrcUpdate(crc, reinterpret_cast<const uint8_t*>(*data), static_cast<size_t>(length));
    AppendBytes(file, *data, length);
  }
  AppendU32(file, crc ^ 0xFFFFFFFFu);
  if (disposeData) DisposeHandle(data);
}

void WritePNGTextChunk(Handle file, const char* keyword, const char* text) {
  if (!keyword || !text || !*text) return;
  // The conversion works in place, so it gets a copy that includes the closing zero, and the
  // caller's text stays unchanged.
  std::vector<char> converted(std::strlen(text) * 1 + 1);
  std::memcpy(converted.data(), text, converted.size());
  int32_t length = Utf8ToWindows1252InPlace(converted.data(), static_cast<int32_t>(converted.size()));
  if (length < 0) length = static_cast<int32_t>(std::strlen(converted.data()));
  Handle data = NewHandleTagged(0, MakeTag("data"));
  if (!data) return;
  // The keyword's closing zero is written too, as it separates keyword and text: "Title" takes 6
  // bytes.
  AppendBytes(data, keyword, static_cast<int32_t>(std::strlen(keyword)) + 1);
  AppendBytes(data, converted.data(), length);
  WritePNGChunk(file, data, "tEXt", true);
}

namespace {

// Must choose exactly as filter 4 does in UnfilterPNGRows, ties included; if the two differed,
// written images would read back wrong.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

// Works on a copy of the world's pixels. Unless truecolour is demanded, a grey image gets a grey
// type, and a coloured one without alpha gets a palette if its colours are few enough. The new
// handle belongs to the caller.
Handle WritePNG(GWorldPtr world, bool withAlpha, bool truecolourOnly, const char* comment,
                const char* title, const char* author, const char* description) {
  Image image = ReadImage(world);
  if (image.width <= 0 || image.height <= 0) return nullptr;
  // A world without alpha counts as fully opaque, so asking for alpha writes 255 throughout.
  if (!image.alpha)
    for (Rgba& c : image.pixels) c.a = 255;

  uint8_t colourType = withAlpha ? 6 : 2;
  std::vector<uint32_t> palette;
  std::unordered_map<uint32_t, uint8_t> paletteIndex;
  if (!truecolourOnly) {
    const bool grey = std::all_of(image.pixels.begin(), image.pixels.end(),
                                  [](const Rgba& c) { return c.r == c.g && c.g == c.b; });
    if (grey) {
      colourType = withAlpha ? 4 : 0;
    } else if (!withAlpha) {
      // The palette type is tried first and given up for truecolour once a row ends with more than
      // 255 colours collected.
      colourType = 3;
      for (int32_t y = 0; y < image.height && colourType == 3; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
          const Rgba& c = image.At(x, y);
          const uint32_t key = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
          // Collecting stops at 256 entries, so the position always fits the 8-bit index.
          if (paletteIndex.size() <= 255 && !paletteIndex.count(key)) {
            paletteIndex.emplace(key, static_cast<uint8_t>(palette.size()));
            palette.push_back(key);
          }
        }
        // The count is looked at once a row; 255 colours at most.
        if (palette.size() > 255) colourType = 2;
      }
    }
  }
  Handle file = NewHandleTagged(0, MakeTag("data"));
  if (!file) return nullptr;
  AppendBytes(file, kSignature, 8);
  Handle ihdr = NewHandleTagged(13, MakeTag("data"));
  if (ihdr) {
    auto* p = reinterpret_cast<uint8_t*>(*ihdr);
    const uint32_t w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
    // After the sizes come bit depth 8, the colour type, and zeros for the compression method, the
    // filter method and no interlacing.
    const uint8_t bytes[13] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                               static_cast<uint8_t>(w >> 8),  static_cast<uint8_t>(w),
                               static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16),
                               static_cast<uint8_t>(h >> 8),  static_cast<uint8_t>(h),
                               8, colourType, 0, 0, 0};
    std::memcpy(p, bytes, 13);
  }
  WritePNGChunk(file, ihdr, "IHDR", true);
  WritePNGTextChunk(file, "Software", "Cavelo Player");
  WritePNGTextChunk(file, "Copyright", "Copyright (c) 2026 the Cavelo Player authors");
  WritePNGTextChunk(file, "Title", title);
  WritePNGTextChunk(file, "Author", author);
  WritePNGTextChunk(file, "Description", description);
  WritePNGTextChunk(file, "Comment", comment);
  // The palette chunk has to stand before the image data that refers to it.
  if (colourType == 3) {
    Handle plte = NewHandleTagged(static_cast<int32_t>(palette.size() * 3), MakeTag("data"));
    if (plte) {
      auto* p = reinterpret_cast<uint8_t*>(*plte);
      for (size_t i = 0; i < palette.size(); ++i) {
        p[3 * i] = static_cast<uint8_t>(palette[i] >> 16);
        p[3 * i + 1] = static_cast<uint8_t>(palette[i] >> 8);
        p[3 * i + 2] = static_cast<uint8_t>(palette[i]);
      }
    }
    WritePNGChunk(file, plte, "PLTE", true);
  }

  const int n = Channels(colourType);
  const size_t rowBytes = size_t{static_cast<uint32_t>(image.width)} * n;
  // Counted in 64 bits because the product may exceed the 32-bit size a handle takes. The extra
  // byte per row holds the filter number.
  const int64_t total = int64_t{image.height} * static_cast<int64_t>(rowBytes + 1);
  Handle rows = total <= 0x7FFFFFFF ? NewHandleTagged(static_cast<int32_t>(total), MakeTag("data")) : nullptr;
  if (rows) {
    // `prior` starts as zeros, matching the reader's view of the row above the first one.
    std::vector<uint8_t> raw(rowBytes), prior(rowBytes, 0), candidate(rowBytes), best(rowBytes);
    auto* out = reinterpret_cast<uint8_t*>(*rows);
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        const Rgba& c = image.At(x, y);
        uint8_t* s = raw.data() + size_t{static_cast<uint32_t>(x)} * n;
        switch (colourType) {
          case 0: s[0] = static_cast<uint8_t>((c.r + c.g + c.b) / 3); break;
          case 2: s[0] = c.r, s[1] = c.g, s[2] = c.b; break;
          // The lookup finds every colour: the type is still 3 only if the scan above went through
          // the whole image and entered each one.
          case 3: s[0] = paletteIndex[(uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b]; break;
          case 4: s[0] = static_cast<uint8_t>((c.r + c.g + c.b) / 3), s[1] = c.a; break;
          default: s[0] = c.r, s[1] = c.g, s[2] = c.b, s[3] = c.a; break;
        }
      }
      // The filter whose bytes, taken as signed, have the smallest sum of
      // absolute values; the earlier one on a tie.
      uint64_t bestSum = UINT64_MAX;
      // The sum starts at the largest value, so filter 0 is taken first and a later filter has to
      // beat it.
      uint8_t bestFilter = 0;
      for (uint8_t f = 0; f <= 4; ++f) {
        uint64_t sum = 0;
        for (size_t i = 0; i < rowBytes; ++i) {
          // Predictions use the unfiltered neighbours, because those are what the reader will have
          // rebuilt at this point.
          const int left = i >= size_t(n) ? raw[i - n] : 0, above = prior[i];
          const int corner = i >= size_t(n) ? prior[i - n] : 0;
          int predictor = 0;
          if (f == 1) predictor = left;
          if (f == 2) predictor = above;
          if (f == 3) predictor = (left + above) / 2;
          if (f == 4) predictor = Paeth(left, above, corner);
          // The difference is kept modulo 256. A value of 5 with prediction 250 gives 11, and 250
          // with prediction 5 gives 245, which as a signed byte is -11; both add 11 to the sum.
          candidate[i] = static_cast<uint8_t>(raw[i] - predictor);
          sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(candidate[i])));
        }
        if (sum < bestSum) {
          bestSum = sum;
          bestFilter = f;
          // The swap saves a copy. The old best bytes left in `candidate` are overwritten in full
          // by the next filter.
          best.swap(candidate);
        }
      }
      uint8_t* row = out + static_cast<size_t>(y) * (rowBytes + 1);
      row[0] = bestFilter;
      std::memcpy(row + 1, best.data(), rowBytes);
      // This row becomes the row above for the next one, and the old buffer is refilled at the top
      // of the loop.
      prior.swap(raw);
      raw.resize(rowBytes);
    }
    // A failed compression leaves the image data out.
    Handle compressed = OxelZipHandleAndFree(rows);
    if (!compressed) DisposeHandle(rows);
    WritePNGChunk(file, compressed, "IDAT", true);
  }
  // The end chunk has no data, but it needs an empty handle: a null one would append nothing.
  Handle end = NewHandleTagged(0, MakeTag("data"));
  WritePNGChunk(file, end, "IEND", true);
  return file;
}

// Always writes 8-bit RGBA, even for a grey or opaque world. The file is not closed here and stays
// with the caller.
bool WriteOffscreenPngFile(GWorldPtr world, FILE* file, const char* comment, const char* title, const char* author,
                           const char* description) {
  if (!file) return false;
  Handle png = WritePNG(world, true, true, comment, title, author, description);
  if (!png) return false;
  const size_t size = static_cast<size_t>(GetHandleSize(png));
  // The flush makes a write error that was still held in the stream's buffer show in the result.
  const bool written = std::fwrite(*png, 1, size, file) == size && std::fflush(file) == 0;
  DisposeHandle(png);
  return written;
}
