/*
 * Rewrites PICT pictures, either in place or as a recoloured copy, and writes images out as PNG.
 * ConvertPictureFromOldFormat steps over the opcodes with a bounded reader and splices rewritten
 * direct pixel maps between spans copied unchanged from the source. ConvertPictPicture writes the
 * start of a new picture into a context and has PlayPicture do the walking, while a callback
 * appends the opcodes it keeps, changed or verbatim, to that context's buffer. Version 2 opcodes
 * are words on even offsets, so both paths pad odd output before the next opcode.
 */
#include "engraving/drawing/picture_conversion.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <cstring>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "engraving/music_font/music_font.h"
#include "graphics/colors/colors.h"
#include "graphics/flattened_records.h"
#include "pictures/fpct_writer.h"
#include "pictures/picture_player.h"
#include "pictures/png_codec.h"

namespace {

constexpr uint16_t kRgbDirect = 16;

// A bounded reader over the picture's bytes in its operand order.
class Walk {
 public:
  Walk(const uint8_t* data, int32_t size, bool bigEndian) : d_(data), size_(size), big_(bigEndian) {}

  int32_t at = 0;
  // Stays set once a read or skip has run past the end. A failed read returns 0 and leaves the
  // offset alone, so callers can read several values and test this once.
  bool failed = false;

  // The sum is made in 64 bits, so a stored 32-bit length cannot wrap round to a small offset; a
  // negative count is refused.
  bool Has(int64_t n) const { return n >= 0 && at + n <= size_; }
  bool Skip(int64_t n) {
    if (!Has(n)) return Fail();
    at += static_cast<int32_t>(n);
    return true;
  }
  uint8_t U8() {
    if (!Has(1)) return Fail(), 0;
    return d_[at++];
  }
  uint16_t U16() {
    if (!Has(2)) return Fail(), 0;
    uint16_t v;
    if (big_) v = static_cast<uint16_t>(d_[at] << 8 | d_[at + 1]);
    else std::memcpy(&v, d_ + at, 2);
    at += 2;
    return v;
  }
  uint32_t U32() {
    if (!Has(4)) return Fail(), 0;
    uint32_t v;
    if (big_) v = uint32_t{d_[at]} << 24 | uint32_t{d_[at + 1]} << 16 | uint32_t{d_[at + 2]} << 8 | d_[at + 3];
    else std::memcpy(&v, d_ + at, 4);
    at += 4;
    return v;
  }
  // Stored lengths of packed rows are big-endian in every form.
  uint16_t BigU16() {
    if (!Has(2)) return Fail(), 0;
    const uint16_t v = static_cast<uint16_t>(d_[at] << 8 | d_[at + 1]);
    at += 2;
    return v;
  }
  // A region or polygon: its size word counts the whole record.
  bool SkipSized() {
    // The offset is put back after the size is read because the word counts itself: a region of
    // size 10 moves the reader 10 bytes, not 12. A size below 2 fails.
    const int32_t start = at;
    const uint16_t size = U16();
    if (failed || size < 2) return Fail();
    at = start;
    return Skip(size);
  }
  const uint8_t* Here() const { return d_ + at; }
  bool big() const { return big_; }

 private:
  bool Fail() {
    failed = true;
    return false;
  }
  const uint8_t* d_;
  int32_t size_;
  bool big_;
};

void AppendBig16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Decodes one PackBits row of `count` bytes; items of a byte (pack type 4)
// are appended to `out` when given, words are skipped. False when the data ends.
bool UnpackRow(Walk& in, int32_t count, bool bytes, std::vector<uint8_t>* out) {
  // Runs are checked against the end of this row's packed bytes, not the picture's end, so a bad
  // run cannot reach into the next row.
  const int32_t end = in.at + count;
  if (!in.Has(count)) return false;
  const int32_t item = bytes ? 1 : 2;
  while (end - in.at > 1) {
    // A flag of 0 to 127 is followed by flag + 1 literal items, one of -1 to -127 by a single item
    // repeated 1 - flag times. So 02 copies the next three items, and FE (-2) writes the next item
    // three times.
    const int8_t flag = static_cast<int8_t>(in.U8());
    if (flag >= 0) {
      const int32_t n = (flag + 1) * item;
      if (in.at + n > end) return false;
      if (out && bytes) out->insert(out->end(), in.Here(), in.Here() + n);
      in.at += n;
    } else if (flag != -128) {  // -128 is no run at all
      if (in.at + item > end) return false;
      const uint8_t value = *in.Here();
      if (out && bytes) out->insert(out->end(), static_cast<size_t>(1 - flag), value);
      in.at += item;
    }
  }
  in.at = end;  // a single leftover byte is skipped
  return true;
}

// Walks the pixel data of a direct pixel map at the reader's position and,
// with convert, returns it repacked as 32-bit ARGB planes; the record is
// relabelled as a 32-bit RGB direct map. False when the data ends early.
bool RepackDirectPixels(PixelMapRecord* pm, bool convert, Walk& in, std::vector<uint8_t>* result) {
  const int32_t width = pm->bitmap.bounds.right - pm->bitmap.bounds.left;
  const int32_t height = pm->bitmap.bounds.bottom - pm->bitmap.bounds.top;
  if (width < 0 || height < 0) return false;
  const uint32_t rowBytes = pm->bitmap.rowBytes & 0x3FFF;
  // Rows this short are stored unpacked, with no count before them. The whole block is tested
  // first, so the loop can move the offset directly. On this path the record is not relabelled.
  if (rowBytes < 8) {
    if (!in.Has(int64_t{rowBytes} * height)) return false;
    for (int32_t r = 0; r < height; ++r) {
      if (convert && result) {
        const uint32_t n = std::min<uint32_t>(rowBytes, static_cast<uint32_t>(width) * 4);
        result->insert(result->end(), in.Here(), in.Here() + n);
      }
      in.at += static_cast<int32_t>(rowBytes);
    }
    return true;
  }
  std::vector<uint8_t> unpacked;
  const bool bytes = pm->packType == 4;
  for (int32_t r = 0; r < height; ++r) {
    const size_t rowStart = unpacked.size();
    // The opaque alpha plane goes first and the stored planes are unpacked behind it: at width
    // 100, three stored planes make a row of 100 + 300 = 400 bytes.
    if (convert) unpacked.insert(unpacked.end(), static_cast<size_t>(width), 255);
    const int32_t count = rowBytes < 251 ? in.U8() : in.BigU16();
    if (in.failed || !UnpackRow(in, count, bytes, convert ? &unpacked : nullptr)) return false;
    // Every row holds exactly its four planes, whatever the stored row gave.
    if (convert) unpacked.resize(rowStart + static_cast<size_t>(width) * 4, 0);
  }
  // From here the record describes the new form, with rows of width * 4 bytes and 72 dpi in 16.16
  // fixed point. This happens without convert too, and the caller drops the record when it decided
  // against a rewrite.
  pm->bitmap.baseAddress = 0;
  pm->pixelType = kRgbDirect;
  pm->pixelSize = 32;
  pm->cmpCount = 4;
  pm->cmpSize = 8;
  pm->packType = 4;
  pm->hRes = pm->vRes = 0x00480000;
  pm->bitmap.rowBytes = static_cast<uint32_t>(width) * 4;
  pm->bitmap.flags = 1;
  if (!convert || !result) return true;
  const int32_t newRow = width * 4;
  // Room for the worst case of PackBits, one flag byte per 127 literals or part of them, plus two:
  // a row of 400 bytes gets 400 + 4 + 2 = 406.
  std::vector<uint8_t> packed(static_cast<size_t>(newRow + (newRow + 126) / 127 + 2));
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* from = unpacked.data() + static_cast<size_t>(r) * newRow;
    uint8_t* to = packed.data();
    PackBitsRow(&from, &to, newRow);
    const int32_t n = static_cast<int32_t>(to - packed.data());
    // The width of the count follows the new row bytes, not the stored ones. The longest row with
    // a byte count has 248 bytes, and its whole buffer is 248 + 2 + 2 = 252, so the count fits.
    if (newRow <= 250) result->push_back(static_cast<uint8_t>(n));
    else AppendBig16(*result, static_cast<uint16_t>(n));
    result->insert(result->end(), packed.data(), packed.data() + n);
  }
  return true;
}

// Skips the operand of a bitmap opcode (0x90, 0x91, 0x98, 0x99).
bool SkipBits(Walk& in, uint16_t op) {
  const int32_t start = in.at;
  const uint16_t rowWord = in.U16();
  if (in.failed) return false;
  in.at = start;
  const bool pixmap = (rowWord & 0x8000) != 0;
  const uint32_t rowBytes = rowWord & 0x3FFF;
  int32_t height = 0;
  if (pixmap) {
    if (!in.Has(46)) return false;
    in.Skip(2);
    const int16_t top = static_cast<int16_t>(in.U16());
    in.U16();
    const int16_t bottom = static_cast<int16_t>(in.U16());
    height = bottom - top;
    // These opcodes store the map without a base address, in 46 bytes. The colour table follows
    // with an 8-byte header and entries + 1 records of 8 bytes, so a stored 255 skips 2048 bytes.
    in.at = start + 46;
    in.U32();  // seed
    in.U16();  // flags
    const uint16_t entries = in.U16();
    if (in.failed || !in.Skip((int64_t{entries} + 1) * 8)) return false;
  } else {
    in.Skip(2);
    const int16_t top = static_cast<int16_t>(in.U16());
    in.U16();
    const int16_t bottom = static_cast<int16_t>(in.U16());
    in.U16();
    if (in.failed) return false;
    height = bottom - top;
  }
  if (!in.Skip(18)) return false;
  if ((op == 0x91 || op == 0x99) && !in.SkipSized()) return false;
  if (height < 0) return false;
  if (rowBytes < 8) return in.Skip(int64_t{rowBytes} * height);
  for (int32_t r = 0; r < height; ++r) {
    const int32_t count = rowBytes <= 250 ? in.U8() : in.BigU16();
    if (in.failed || !in.Skip(count)) return false;
  }
  return true;
}

// The operand of a plain opcode; false when it runs past the end or the
// opcode is unknown (*unknown set).
bool SkipOperand(Walk& in, uint16_t op, bool* unknown) {
  auto text = [&](int32_t before) {
    if (!in.Skip(before)) return false;
    const uint8_t n = in.U8();
    return !in.failed && in.Skip(n);
  };
  // This range carries its own 32-bit length. When that cannot be read, U32 gives 0 and the skip
  // succeeds, so failed has to be tested as well.
  if (op >= 0x8100 && op <= 0xFFFE) return in.Skip(in.U32()) && !in.failed;
  switch (op) {
    case 0x00: case 0x1E: case 0x38: case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x48: case 0x49: case 0x4A:
    case 0x4B: case 0x4C: case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x8D: case 0x8E: case 0x8F:
    case 0xB0: case 0xCF:
      return true;
    case 0x04: case 0x11:
      return in.Skip(1);
    case 0x03: case 0x05: case 0x08: case 0x0D: case 0x15: case 0x16: case 0x23: case 0xA0:
      return in.Skip(2);
    case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E: case 0x0F: case 0x21: case 0x68: case 0x69: case 0x6A:
    case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:
      return in.Skip(4);
    case 0x1A: case 0x1B: case 0x1F: case 0x22:
      return in.Skip(6);
    case 0x02: case 0x09: case 0x0A: case 0x10: case 0x20: case 0x30: case 0x31: case 0x32: case 0x33: case 0x34:
    case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x50: case 0x51: case 0x52: case 0x53: case 0x54:
      return in.Skip(8);
    case 0x60: case 0x61: case 0x62: case 0x63: case 0x64:
      return in.Skip(12);
    case 0x01: case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x80: case 0x81: case 0x82: case 0x83:
    case 0x84:
      return in.SkipSized();
    case 0x24: case 0x25: case 0x26: case 0x27: case 0x2C: case 0x2D: case 0x2E: case 0x2F: case 0x92: case 0x93:
    case 0x94: case 0x95: case 0x96: case 0x97: case 0x9C: case 0x9D: case 0x9E: case 0x9F: case 0xA2: case 0xAF: {
      const uint16_t n = in.U16();
      return !in.failed && in.Skip(n);
    }
    case 0xA1: {
      in.U16();
      const uint16_t n = in.U16();
      return !in.failed && in.Skip(n);
    }
    case 0xD0: case 0xFE: {
      const uint32_t n = in.U32();
      return !in.failed && in.Skip(n);
    }
    case 0x28:
      return text(4);
    case 0x29: case 0x2A:
      return text(1);
    case 0x2B:
      return text(2);
    case 0x90: case 0x91: case 0x98: case 0x99:
      return SkipBits(in, op);
    default:
      *unknown = true;
      // True with *unknown set keeps this case apart from a truncated operand: the caller reports
      // an unknown opcode but ends silently on short data.
      return true;
  }
}

}  // namespace

// Works on a copy of the bytes and builds the result in output. The mark copied tells how far the
// source has been taken over; a rewritten map first appends the bytes between that mark and its
// operand. If the walk ends early, everything after the mark is still appended verbatim, so
// earlier rewrites are kept. The handle is not written to until the end, and not at all when
// nothing changed.
bool ConvertPictureFromOldFormat(Handle picture) {
  if (!picture || !*picture) return false;
  const int32_t size = GetHandleSize(picture);
  if (size < 12) return false;
  const std::vector<uint8_t> source(reinterpret_cast<const uint8_t*>(*picture),
                                    reinterpret_cast<const uint8_t*>(*picture) + size);
  auto big16 = [&](int32_t at) { return static_cast<int16_t>(source[at] << 8 | source[at + 1]); };
  const int16_t top = big16(2), left = big16(4), bottom = big16(6), right = big16(8);
  if (bottom <= top || right <= left) return false;
  bool version2 = false, bigEndian = true;
  int32_t start = 10;
  // Version 2 has the word 0x0011 here. Version 1 has the byte opcode 0x11 and version byte 1,
  // which read together as 0x1101, so it is walked from offset 10 with single-byte opcodes.
  if (static_cast<uint16_t>(big16(10)) == 0x0011) {
    const uint16_t word = size >= 14 ? static_cast<uint16_t>(big16(12)) : 0;
    if (word != 0x02FF && word != 0xCAFE) {
      Collapse("PICT 2: Bad version");
      return false;
    }
    version2 = true;
    bigEndian = word == 0x02FF;
    // Size word and frame take 10 bytes, the version 4, the header opcode 2 and its data 24,
    // together 40. A shorter picture fails the first Has and comes back unchanged.
    start = 40;
  }
  Walk in(source.data(), size, bigEndian);
  in.at = start;
  std::vector<uint8_t> output;
  int32_t copied = 0;
  bool changed = false, reported = false;
  while (!in.failed && in.Has(1)) {
    if (version2 && (in.at & 1)) in.at++;
    uint16_t op;
    if (version2) {
      if (!in.Has(2)) break;
      // Opcode words are big-endian in both version 2 forms, so U16, which follows the operands'
      // order, is not used.
      op = static_cast<uint16_t>(source[in.at] << 8 | source[in.at + 1]);
      in.at += 2;
    } else {
      op = in.U8();
    }
    if (op == 0xFF || (version2 && op == 0x00FF)) break;
    if (op == 0x9A || op == 0x9B) {
      const int32_t operand = in.at;
      PixelMapRecord pm{};
      if (!in.Has(kStoredPixelMapSize) ||
          UnflattenQDRecord(in.Here(), kStoredPixelMapSize, kRecordPixelMap, bigEndian, &pm, sizeof pm) == 0)
        break;
      in.at += kStoredPixelMapSize;
      const int32_t rects = in.at;
      if (!in.Skip(18)) break;
      if (op == 0x9B && !in.SkipSized()) break;
      const int32_t afterHeader = in.at;
      // The rewritten map must still read as packed rows with the same kind of
      // row counts as the data it keeps, and fit the 14 bits of its row bytes.
      const int32_t width = pm.bitmap.bounds.right - pm.bitmap.bounds.left;
      const uint32_t oldRow = pm.bitmap.rowBytes & 0x3FFF, newRow = static_cast<uint32_t>(width) * 4;
      const bool fits = width >= 2 && newRow <= 0x3FFF && oldRow >= 8;
      // This matters for 32-bit rows, whose stored counts are copied as they are: width 62 gives
      // 248 row bytes and byte counts, width 63 gives 252 and word counts. Rows of 24-bit pixels
      // are packed anew with matching counts, so they skip this test.
      const bool sameCounts = (oldRow < 251) == (newRow < 251);
      const bool rewrite =
          pm.pixelType != kRgbDirect && fits && (pm.pixelSize == 24 || (pm.pixelSize >= 32 && sameCounts));
      const bool convert = rewrite && pm.pixelSize == 24;
      std::vector<uint8_t> pixels;
      if (!RepackDirectPixels(&pm, convert, in, &pixels)) break;
      // The reader now stands behind the pixels. Without a rewrite the map simply stays in the
      // span not yet copied.
      if (!rewrite) continue;
      if (!convert) pixels.assign(source.begin() + afterHeader, source.begin() + in.at);
      int32_t flatSize = 0;
      Ptr flat = FlattenQDRecord(&pm, kRecordPixelMap, bigEndian, &flatSize);
      if (!flat) break;
      output.insert(output.end(), source.begin() + copied, source.begin() + operand);
      output.insert(output.end(), reinterpret_cast<uint8_t*>(flat), reinterpret_cast<uint8_t*>(flat) + flatSize);
      DisposePtr(flat);
      // The rectangles and mode, and a DirectBitsRgn's mask region with them.
      output.insert(output.end(), source.begin() + rects, source.begin() + afterHeader);
      output.insert(output.end(), pixels.begin(), pixels.end());
      if (output.size() & 1) output.push_back(0);
      // The source's own pad byte is passed over, as output has just been padded for itself:
      // pixels ending at 1001 resume at 1002. The minimum keeps the mark inside the source.
      copied = std::min(size, in.at + (in.at & 1));
      in.at = copied;
      changed = true;
      continue;
    }
    bool unknown = false;
    if (!SkipOperand(in, op, &unknown)) break;
    if (unknown) {
      // Past an opcode of unknown length the walk reads noise: it ends here,
      // with one report (a damaged picture would otherwise raise one per byte).
      if (!reported) Collapse("ConvertPictureFromOldFormat: Opcode $%04x inconnu", op);
      reported = true;
      break;
    }
  }
  if (!changed) return false;
  output.insert(output.end(), source.begin() + copied, source.end());
  if (output.size() > static_cast<size_t>(INT32_MAX)) return false;
  SetHandleSize(picture, static_cast<int32_t>(output.size()));
  // Checked before the copy, since writing into a block that did not grow would run past its end.
  if (MemError() != 0 || GetHandleSize(picture) != static_cast<int32_t>(output.size())) return false;
  std::memcpy(*picture, output.data(), output.size());
  return true;
}

// ---- Recoloured copies ----

namespace {

// State handed to the callback through PlayPicture's context pointer. The copy keeps the source's
// operand order in bigEndian, so operands can be copied verbatim and patched words must be written
// in that order.
struct PictConversionContext {
  std::vector<uint8_t> out;
  bool recolour = false;
  uint16_t mode = 0;
  RGBColor colour{};
  bool bigEndian = true;
};

void AppendOpcodeWord(std::vector<uint8_t>& out, uint16_t opcode) {
  if (out.size() & 1) out.push_back(0);
  AppendBig16(out, opcode);
}

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v, bool bigEndian) {
  if (at + 2 > out.size()) return;
  if (bigEndian) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
  } else {
    std::memcpy(out.data() + at, &v, 2);
  }
}

void Append16(std::vector<uint8_t>& out, uint16_t v, bool bigEndian) {
  out.resize(out.size() + 2);
  Put16(out, out.size() - 2, v, bigEndian);
}

uint16_t Read16(const uint8_t* p, bool bigEndian) {
  uint16_t v;
  if (bigEndian) v = static_cast<uint16_t>(p[0] << 8 | p[1]);
  else std::memcpy(&v, p, 2);
  return v;
}

// Appends one text line, changed or dropped by its opcode, with its end normalised to a space and
// a newline. When recolouring, the picture's brush lines are left out so that the one added after
// the kFpctBbox line stays in force.
void ConvertFpctLine(PictConversionContext& c, const FPCTLineRecord& r) {
  std::string line(r.text + r.start, r.text + r.end);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  switch (r.opcode) {
    case kFpctBrush:
    case kFpctBackBrush:
      if (c.recolour) return;
      break;
    case kFpctOffscreen: {
      // The seventh argument is the transfer mode.
      size_t at = line.find('\t');
      // Arguments are split at single spaces and joined the same way, so doubled spaces survive as
      // empty arguments. A line with fewer than seven arguments keeps them unchanged.
      std::vector<std::string> args;
      std::string head = at == std::string::npos ? line : line.substr(0, at);
      size_t from = at == std::string::npos ? line.size() : at + 1;
      while (from < line.size()) {
        const size_t space = line.find(' ', from);
        args.push_back(line.substr(from, space == std::string::npos ? std::string::npos : space - from));
        if (space == std::string::npos) break;
        from = space + 1;
      }
      if (args.size() > 6) args[6] = std::to_string(c.mode);
      line = head + "\t";
      for (size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
      break;
    }
    default:
      break;
  }
  line += " \n";
  c.out.insert(c.out.end(), line.begin(), line.end());
  if (r.opcode == kFpctBbox && c.recolour) {
    // The colour as the drawing brush, which the player applies.
    char brush[64];
    std::snprintf(brush, sizeof brush, "BRUSH 5 \t%u %u %u 255 \"\" \n", c.colour.red, c.colour.green,
                  c.colour.blue);
    c.out.insert(c.out.end(), brush, brush + std::strlen(brush));
  }
}

// A negative length marks a line of a text picture, with an FPCTLineRecord as operand; otherwise
// the operand is that many raw bytes. In the switch, return means the opcode is left out or
// already written, while break leads to the verbatim copy at the end.
void ConvertPictOpcodeProc(void* context, uint16_t opcode, uint8_t, const BrowseState*, const BrowseState*,
                           const void* operand, int32_t length) {
  auto& c = *static_cast<PictConversionContext*>(context);
  if (length < 0) {
    if (operand) ConvertFpctLine(c, *static_cast<const FPCTLineRecord*>(operand));
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(operand);
  switch (opcode) {
    case 0x0011:  // the version and the header are written with the copy's start
    case 0x0C00:
    case 0x0E:
    case 0x0F:
      return;
    case 0x1A:
    case 0x1B:
      // The picture's own RGB colours are left out, since they would override the 0x1A written at
      // the copy's start.
      if (c.recolour) return;
      break;
    case 0x03: {
      if (length < 2) break;
      int16_t font = static_cast<int16_t>(Read16(bytes, c.bigEndian));
      if (IsMusicFontNumber(font)) font = GetMusicFontNumber();
      AppendOpcodeWord(c.out, opcode);
      Append16(c.out, static_cast<uint16_t>(font), c.bigEndian);
      return;
    }
    case 0x90:
    case 0x98:
    case 0x9A:
    case 0x9B: {
      AppendOpcodeWord(c.out, opcode);
      const size_t start = c.out.size();
      c.out.insert(c.out.end(), bytes, bytes + length);
      // In a direct pixel map the mode follows 50 bytes of map, base address included, and two
      // rectangles of 8 bytes.
      size_t modeAt = 66;
      if (opcode == 0x90 || opcode == 0x98) {
        if (length < 2) return;
        const uint16_t rowBytes = Read16(bytes, c.bigEndian);
        if (rowBytes & 0x8000) {
          if (length < 54) return;
          const uint16_t entries = Read16(bytes + 52, c.bigEndian);
          // Before the mode lie 46 bytes of map, 8 of table header, 8 * (entries + 1) of colours
          // and 16 of rectangles: a stored 255 gives 62 + 2040 + 16 = 2118.
          modeAt = 62 + size_t{8} * entries + 16;
        } else {
          modeAt = 26;
        }
      }
      if (modeAt + 2 <= static_cast<size_t>(length)) Put16(c.out, start + modeAt, c.mode, c.bigEndian);
      return;
    }
    default:
      break;
  }
  AppendOpcodeWord(c.out, opcode);
  if (length > 0) c.out.insert(c.out.end(), bytes, bytes + length);
}

}  // namespace

// The copy's version, header and new colour must be in the buffer before PlayPicture runs, because
// the callback drops the source's version and header and appends behind what it finds.
Handle ConvertPictPicture(Handle picture, int16_t mode, uint16_t colourIndex) {
  if (!picture || !*picture) return nullptr;
  const int32_t size = GetHandleSize(picture);
  const std::vector<uint8_t> source(reinterpret_cast<const uint8_t*>(*picture),
                                    reinterpret_cast<const uint8_t*>(*picture) + size);
  PictConversionContext c;
  c.mode = static_cast<uint16_t>(mode);
  if (colourIndex != 0) {
    GetIndexedColor(colourIndex, &c.colour);
    c.recolour = true;
  }
  FRect destination{0, 0, 1, 1};
  const bool fpct = !IsNotFPCT(picture);
  if (fpct) {
    if (size < 5) return nullptr;
    c.out.assign(source.begin(), source.begin() + 5);
  } else {
    if (size < 12) return nullptr;
    auto big16 = [&](int32_t at) { return static_cast<int16_t>(source[at] << 8 | source[at + 1]); };
    const int16_t top = big16(2), left = big16(4), bottom = big16(6), right = big16(8);
    if (bottom <= top || right <= left) return nullptr;
    destination = FRect{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                        static_cast<float>(bottom)};
    c.out.assign(source.begin(), source.begin() + 10);
    AppendBig16(c.out, 0x0011);
    if (static_cast<uint16_t>(big16(10)) == 0x0011) {
      const uint16_t word = size >= 14 ? static_cast<uint16_t>(big16(12)) : 0;
      if ((word != 0x02FF && word != 0xCAFE) || size < 40) {
        Collapse("PICT 2: Bad version");
        return nullptr;
      }
      c.bigEndian = word == 0x02FF;
      c.out.insert(c.out.end(), source.begin() + 12, source.begin() + 40);
    } else {
      // Version 1 has no such header, so one is made: version word, header opcode, two words, 72
      // dpi twice in fixed point, the frame and four zero bytes. These 28 bytes bring the copy to
      // 40, as in the other branch. bigEndian keeps its default of true.
      AppendBig16(c.out, 0x02FF);
      AppendBig16(c.out, 0x0C00);
      AppendBig16(c.out, 0xFFFE);
      AppendBig16(c.out, 0);
      for (int k = 0; k < 2; ++k) {
        AppendBig16(c.out, 0x0048);
        AppendBig16(c.out, 0);
      }
      c.out.insert(c.out.end(), source.begin() + 2, source.begin() + 10);
      c.out.insert(c.out.end(), 4, 0);
    }
    if (c.recolour) {
      AppendOpcodeWord(c.out, 0x1A);
      Append16(c.out, c.colour.red, c.bigEndian);
      Append16(c.out, c.colour.green, c.bigEndian);
      Append16(c.out, c.colour.blue, c.bigEndian);
    }
  }
  PlayPicture(picture, &destination, &c, ConvertPictOpcodeProc, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
              nullptr);
  if (!fpct) {
    // Added when the copy does not end in this word already; AppendOpcodeWord pads an odd length
    // first.
    if (c.out.size() < 12 || Read16(c.out.data() + c.out.size() - 2, true) != 0x00FF) AppendOpcodeWord(c.out, 0x00FF);
    // A copy past 64 KB says so with the largest size rather than a small wrapped one.
    Put16(c.out, 0, static_cast<uint16_t>(std::min<size_t>(c.out.size(), 0xFFFF)), true);
  }
  if (c.out.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  Handle copy = NewHandleTagged(static_cast<int32_t>(c.out.size()), MakeTag("T055"));
  if (!copy) return nullptr;
  std::memcpy(*copy, c.out.data(), c.out.size());
  return copy;
}

bool AppendPictOpcodeWord(uint16_t opcode, Handle picture) {
  if (!picture) return false;
  // The leading zero is the pad: a picture of 101 bytes gets all three and ends at 104, one of 100
  // gets the last two and ends at 102.
  uint8_t bytes[3] = {0, static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(opcode)};
  const bool odd = GetHandleSize(picture) & 1;
  return AppendToHandle(odd ? bytes : bytes + 1, picture, odd ? 3 : 2) == noErr;
}

bool WriteGWorldPNGFile(GWorldPtr image, FILE* file, const char* title, const char* author, const char* description,
                        const char* comment) {
  if (!image || !file) return false;
  // WritePNG takes the comment ahead of the title, unlike this function. The handle is owned here
  // and disposed whether or not the write succeeds.
  Handle png = WritePNG(image, true, false, comment, title, author, description);
  if (!png) return false;
  const int32_t size = GetHandleSize(png);
  const bool written = size > 0 && std::fwrite(*png, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
  DisposeHandle(png);
  return written;
}
