/*
 * Checks LZH unpacking through LzhExtract and through DecodeAR, which puts a size header in front
 * of the packed data. Streams come from two sources: a fixture made by an archiver, and blocks
 * written bit by bit with BitWriter so that one table field at a time can be given a chosen value.
 * Extract is the common path: it unpacks from memory to memory, compares the returned count with
 * LzhOutputCount and watches for writes past the limit. Failure tests also record the alerts,
 * since a refused stream must be reported as well as cut short.
 */
#include "foundation/codecs/lzh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/byte_reader.h"
#include "foundation/memory/memory.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs values most significant bit first, as the format reads them.
class BitWriter {
 public:
  // Writes the low `width` bits of value, at most 32. A zero byte is appended whenever the last
  // one is full, so unused bits at the end are 0.
  BitWriter& Put(uint32_t value, int width) {
    for (int bit = width - 1; bit >= 0; --bit) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> bit) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
    return *this;
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t used_ = 0;
};

// A block whose every character is `letter` and whose positions are all 0,
// each code taking no bits.
BitWriter SingleLetterBlock(uint16_t count, uint32_t letter) {
  BitWriter w;
  // The count is in codes. As the letters take no bits, a block of any count is 16 + 10 + 18 + 8 =
  // 52 bits, or 7 bytes.
  w.Put(count, 16);
  w.Put(0, 5).Put(0, 5);       // pre-tree: a single code
  w.Put(0, 9).Put(letter, 9);  // characters: a single code
  w.Put(0, 4).Put(0, 4);       // positions: a single code, 0
  return w;
}

Bytes Extract(const Bytes& packed, int32_t unpacked, int32_t* written = nullptr) {
  // The 16 extra bytes keep their 0xEE unless the decoder runs past the limit it was given.
  Bytes out(static_cast<size_t>(unpacked) + 16, 0xEE);
  // The two flags choose between memory (false) and an open file (true) for the source and the
  // destination.
  const int32_t n = LzhExtract(false, const_cast<uint8_t*>(packed.data()), static_cast<int32_t>(packed.size()), false,
                               out.data(), unpacked);
  EXPECT_EQ(n, LzhOutputCount());
  if (written) *written = n;
  for (size_t i = static_cast<size_t>(unpacked); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past the limit";
  out.resize(static_cast<size_t>(n));
  return out;
}

struct RealArchive {
  Bytes stream;
  Bytes original;
};

RealArchive ReadFixture() {
  const std::string archive = ReadWholeFile(CAVELO_TEST_FIXTURES "/lzh/score-words.lzh");
  const std::string original = ReadWholeFile(CAVELO_TEST_FIXTURES "/lzh/score-words.txt");
  ByteReader in(archive.data(), archive.size());
  uint16_t headerSize = 0;
  // The sixth byte stays 0 and ends the string after the five characters read.
  char method[6] = {};
  uint32_t packed = 0, unpacked = 0;
  EXPECT_TRUE(in.ReadU16LE(headerSize) && in.ReadBytes(method, 5) && in.ReadU32LE(packed) && in.ReadU32LE(unpacked));
  EXPECT_STREQ(method, "-lh5-");
  EXPECT_EQ(unpacked, original.size());
  EXPECT_EQ(archive[20], 2) << "header level";
  // Packed data starts headerSize bytes from the start of the archive. A range that does not fit
  // would give an empty view, which the size check then catches.
  ByteReader data = in.Sub(headerSize, packed);
  EXPECT_EQ(data.Size(), packed);
  return {Bytes(data.Data(), data.Data() + data.Size()), Bytes(original.begin(), original.end())};
}

TEST(Lzh, DecodesAStreamMadeByARealArchiver) {
  const RealArchive a = ReadFixture();
  ASSERT_GT(a.original.size(), 3u * 8192);  // several steps; matches cross their edges
  EXPECT_EQ(Extract(a.stream, static_cast<int32_t>(a.original.size())), a.original);

  // The same through files in both directions.
  FILE* in = tmpfile();
  FILE* out = tmpfile();
  fwrite(a.stream.data(), 1, a.stream.size(), in);
  rewind(in);
  EXPECT_EQ(static_cast<int32_t>(a.original.size()),
            LzhExtract(true, in, static_cast<int32_t>(a.stream.size()), true, out, static_cast<int32_t>(a.original.size())));
  // Goes back to the first byte; the C library also requires a reposition between writing a stream
  // and reading it.
  rewind(out);
  Bytes back(a.original.size());
  EXPECT_EQ(back.size(), fread(back.data(), 1, back.size(), out));
  EXPECT_EQ(back, a.original);
  fclose(in);
  fclose(out);
}

TEST(Lzh, SingleCodeBlockIsARunInSteps) {
  EXPECT_EQ(Extract(SingleLetterBlock(20000, 'A').bytes(), 20000), Bytes(20000, 'A'));
  // The output limit cuts a longer block.
  EXPECT_EQ(Extract(SingleLetterBlock(100, 'B').bytes(), 7), Bytes(7, 'B'));
}

TEST(Lzh, MatchOfDistanceZeroRepeatsTheLastByte) {
  BitWriter w;
  // The count is of codes, not bytes: one literal and one match of 10 give 11 bytes. The pre-tree
  // below lists the lengths 0, 0, 1, 1, with a 2-bit field after the third for further zeros to
  // skip.
  w.Put(2, 16);  // two codes: 'x', then a match of length 10
  // Pre-tree: codes 2 and 3 one bit each (2 -> 0, 3 -> 1).
  w.Put(4, 5).Put(0, 3).Put(0, 3).Put(1, 3).Put(0, 2).Put(1, 3);
  // Characters: 'x' (120) and 263 (length 10) one bit each; zeros between
  // them as runs (pre-tree code 2: 20 plus 9 bits).
  w.Put(264, 9);
  // The runs and the two lengths must fill the table exactly: 120 + 1 + 142 + 1 = 264.
  w.Put(0, 1).Put(100, 9);  // 120 zeros
  w.Put(1, 1);              // length 1 for 'x'
  w.Put(0, 1).Put(122, 9);  // 142 zeros
  w.Put(1, 1);              // length 1 for 263
  w.Put(0, 4).Put(0, 4);    // positions: the single code 0
  w.Put(0, 1).Put(1, 1);    // 'x', match
  // The match reads bytes it has just written, so it has to be copied one byte at a time, front to
  // back.
  EXPECT_EQ(Extract(w.bytes(), 11), Bytes(11, 'x'));
}

TEST(Lzh, BadTablesAndShortStreamsFailWithAReport) {
  struct Case { const char* name; Bytes bytes; const char* report; };
  auto header = [](uint16_t count) { BitWriter w; w.Put(count, 16); return w; };
  // Several fields can hold more than their table does: 9 bits can say 511 where there are 510
  // characters, and 4 bits can say 15 where there are 14 positions. Three codes of length 1 claim
  // 3/2 of the code space. The zeros at the end keep the stream from running out before the table
  // is judged.
  const Case cases[] = {
      {"pre-tree count beyond 19", header(5).Put(20, 5).Put(0, 32).bytes(), "Bad table"},
      {"pre-tree single code beyond 19", header(5).Put(0, 5).Put(25, 5).Put(0, 32).bytes(), "Bad table"},
      {"length above 16", header(5).Put(1, 5).Put(0x7FE, 14).Put(0, 16).bytes(), "Bad table"},
      {"pre-tree lengths oversubscribed", header(5).Put(3, 5).Put(1, 3).Put(1, 3).Put(1, 3).Put(0, 2).bytes(), "Bad table"},
      {"character count beyond 510", header(5).Put(0, 5).Put(2, 5).Put(511, 9).Put(0, 16).bytes(), "Bad table"},
      {"character single code beyond 510", header(5).Put(0, 5).Put(2, 5).Put(0, 9).Put(510, 9).Put(0, 16).bytes(),
       "Bad table"},
      // Pre-tree: the single code 2 (a run of 20 + 9 bits): 20 + 511 zeros.
      {"zero run past the table", header(5).Put(0, 5).Put(2, 5).Put(510, 9).Put(511, 9).Put(0, 16).bytes(), "Bad table"},
      {"position count beyond 14",
       header(5).Put(0, 5).Put(0, 5).Put(0, 9).Put('A', 9).Put(15, 4).Put(0, 16).bytes(), "Bad table"},
      {"position single code beyond 14",
       header(5).Put(0, 5).Put(0, 5).Put(0, 9).Put('A', 9).Put(0, 4).Put(14, 4).Put(0, 16).bytes(), "Bad table"},
      {"stream shorter than announced", SingleLetterBlock(5, 'A').bytes(), "packed data shorter than announced"},
      {"empty stream", {}, "packed data shorter than announced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case makes the count of one alert refer to that case alone.
    AlertRecorder alerts;
    int32_t written = -1;
    // Asks for far more than the 5 codes announced, so that even the valid letter block must run
    // out of data.
    Extract(c.bytes, 8000, &written);
    EXPECT_LT(written, 8000);
    ASSERT_EQ(alerts.errorAlerts.size(), 1u);
    EXPECT_EQ(alerts.errorAlerts[0], std::string("Unrecoverable error while unpacking file: ") + c.report);
  }
}

TEST(Lzh, TruncatedAndDamagedRealStreamsNeverRunWild) {
  const RealArchive a = ReadFixture();
  const int32_t size = static_cast<int32_t>(a.original.size());
  AlertRecorder alerts;
  for (size_t cut : {size_t{0}, size_t{1}, size_t{100}, a.stream.size() / 2, a.stream.size() - 1}) {
    SCOPED_TRACE(cut);
    int32_t written = -1;
    Extract(Bytes(a.stream.begin(), a.stream.begin() + static_cast<long>(cut)), size, &written);
    EXPECT_LT(written, size);
  }
  // A damaged stream either decodes to the full size, or stops short with
  // exactly one report; never both, never neither.
  int refused = 0;
  // Damages one byte in every 97, flipping four of its bits, on a fresh copy each time.
  for (size_t at = 0; at < a.stream.size(); at += 97) {
    SCOPED_TRACE(at);
    Bytes damaged = a.stream;
    damaged[at] ^= 0xA5;
    alerts.errorAlerts.clear();
    int32_t written = -1;
    Extract(damaged, size, &written);
    ASSERT_GE(written, 0);
    ASSERT_LE(written, size);
    if (written < size) {
      ++refused;
      ASSERT_EQ(alerts.errorAlerts.size(), 1u);
      // Finding the text at position 0 means the alert starts with it; the reason after it depends
      // on the damage.
      EXPECT_EQ(alerts.errorAlerts[0].rfind("Unrecoverable error while unpacking file: ", 0), 0u);
    } else {
      EXPECT_TRUE(alerts.errorAlerts.empty());
    }
  }
  // Shows that the refusal branch above was taken at least once.
  EXPECT_GT(refused, 0);
}

// The block stores the unpacked size, then the packed size, both with the high byte first, then
// the data. packedSize is passed separately so that a test can announce a size that differs from
// the data.
Bytes PictureBlock(uint32_t unpacked, const Bytes& packed, uint32_t packedSize) {
  Bytes b;
  for (uint32_t v : {unpacked, packedSize})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

TEST(Lzh, DecodeARUnpacksCopiesAndRefusesDamage) {
  const RealArchive a = ReadFixture();
  const uint32_t size = static_cast<uint32_t>(a.original.size());
  const uint32_t packed = static_cast<uint32_t>(a.stream.size());

  Bytes block = PictureBlock(size, a.stream, packed);
  Handle h = DecodeAR(block.data(), static_cast<int32_t>(block.size()));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(GetHandleSize(h), static_cast<int32_t>(size));
  EXPECT_EQ(Bytes(*h, *h + size), a.original);
  DisposeHandle(h);

  // These bytes are no LZH stream; equal sizes of 5 in the header mean the data is stored as it is
  // and copied.
  const Bytes raw = {1, 2, 3, 4, 5};
  block = PictureBlock(5, raw, 5);
  h = DecodeAR(block.data(), static_cast<int32_t>(block.size()));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Bytes(*h, *h + 5), raw);
  DisposeHandle(h);

  AlertRecorder alerts;
  struct Case { const char* name; Bytes block; };
  // A stream that ends early must give null, not a partly filled handle. The size 0xFFFFFFF0 would
  // be -16 as a signed 32-bit number.
  const Case damaged[] = {
      {"packed size beyond the block", PictureBlock(size, a.stream, packed + 1)},
      {"stream gives fewer bytes than announced", PictureBlock(size + 9000, a.stream, packed)},
      {"header cut", Bytes{0, 0, 1}},
      {"huge unpacked size", PictureBlock(0xFFFFFFF0u, a.stream, packed)},
  };
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeAR(c.block.data(), static_cast<int32_t>(c.block.size())), nullptr);
  }
}

}  // namespace
