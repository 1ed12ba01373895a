#include "foundation/codecs/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A temporary file holding the given bytes, positioned at its start.
FILE* FileWith(const Bytes& bytes) {
  FILE* f = tmpfile();
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return f;
}

Bytes FileBytes(FILE* f) {
  Bytes out;
  rewind(f);
  for (int c; (c = getc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
  return out;
}

Bytes Encode(const Bytes& data) {
  FILE* f = tmpfile();
  EXPECT_EQ(noErr, InitLzwEncoder());
  for (uint8_t b : data) EXPECT_EQ(0, LzwEncodeByte(b, f));
  EXPECT_EQ(0, LzwFlushEncoder(f));
  Bytes out = FileBytes(f);
  fclose(f);
  return out;
}

// Decodes every byte the decoder gives.
Bytes Decode(const Bytes& coded, bool* corrupt = nullptr) {
  FILE* f = FileWith(coded);
  LzwOpen(f);
  Bytes out;
  for (int16_t c; (c = LzwReadByte(f)) >= 0;) out.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(-1, LzwReadByte(f));  // stays at the end
  if (corrupt) *corrupt = LzwDecoderCorrupt();
  LzwClose(f);
  fclose(f);
  return out;
}

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(0, alphabet - 1);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(dist(rng));
  return out;
}

// Reads the code stream back as codes of the widths the format gives.
std::vector<uint16_t> SplitCodes(const Bytes& coded, size_t codeCount) {
  std::vector<uint16_t> codes;
  uint64_t bits = 0;
  int have = 0;
  size_t next = 0;
  for (size_t k = 1; k <= codeCount; ++k) {
    const size_t inEpoch = (k - 1) % 3840 + 1;
    const int width = inEpoch <= 256 ? 9 : inEpoch <= 768 ? 10 : inEpoch <= 1792 ? 11 : 12;
    while (have < width) {
      bits = (bits << 8) | (next < coded.size() ? coded[next] : 0);
      ++next;
      have += 8;
    }
    have -= width;
    codes.push_back(static_cast<uint16_t>((bits >> have) & ((1u << width) - 1)));
  }
  return codes;
}

TEST(Lzw, FourLettersEncodeAsTheKnownBytesAndDecodeBack) {
  const Bytes aaaa = {'A', 'A', 'A', 'A'};
  const Bytes coded = Encode(aaaa);
  EXPECT_EQ(coded, (Bytes{0x20, 0xC0, 0x08, 0x20}));
  EXPECT_EQ(SplitCodes(coded, 3), (std::vector<uint16_t>{65, 256, 65}));
  bool corrupt = true;
  EXPECT_EQ(Decode(coded, &corrupt), aaaa);
  EXPECT_FALSE(corrupt);
}

TEST(Lzw, EmptyInputWritesNothingAndDecodesToNothing) {
  EXPECT_TRUE(Encode({}).empty());
  FILE* f = FileWith({});
  EXPECT_EQ(0xFFFF, LzwOpen(f));
  EXPECT_EQ(-1, LzwReadByte(f));
  EXPECT_TRUE(LzwAtEnd(f));
  EXPECT_FALSE(LzwDecoderCorrupt());
  LzwClose(f);
  fclose(f);
}

TEST(Lzw, RoundTripsAcrossSeveralEpochsAndAllWidths) {
  struct Case { const char* name; Bytes data; };
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "measure " + std::to_string(i % 977) + " note C4 ";
  const Case cases[] = {
      {"random bytes", RandomBytes(20000, 1)},               // about 18000 codes
      {"small alphabet", RandomBytes(200000, 2, 4)},
      {"text", Bytes(text.begin(), text.end())},
      {"one long run", Bytes(500000, 0x7F)},
      {"every byte value", [] { Bytes b; for (int i = 0; i < 4096; ++i) b.push_back(uint8_t(i * 7)); return b; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes coded = Encode(c.data);
    bool corrupt = true;
    EXPECT_EQ(Decode(coded, &corrupt), c.data);
    EXPECT_FALSE(corrupt);
  }
}

TEST(Lzw, CodeWidthsStepAtTheirPlacesAndRestartAfter3840Codes) {
  // Random bytes are nearly incompressible: almost every pair is a new string,
  // so the code count is known from a split at the specified widths.
  const Bytes data = RandomBytes(9000, 3);
  const Bytes coded = Encode(data);
  // Rebuild the data from the codes read at the widths the format gives: if
  // any width or the restart were wrong, the strings would not match.
  const size_t maxCodes = data.size();
  const std::vector<uint16_t> codes = SplitCodes(coded, maxCodes);
  std::vector<Bytes> table;
  Bytes rebuilt;
  Bytes previous;
  size_t codeIndex = 0;
  for (uint16_t code : codes) {
    if (rebuilt.size() >= data.size()) break;
    const bool epochStart = codeIndex % 3840 == 0;
    if (epochStart) {
      table.assign(256, {});
      for (int i = 0; i < 256; ++i) table[i] = {uint8_t(i)};
      ASSERT_LT(code, 256u) << "code " << codeIndex + 1;
      previous = table[code];
    } else {
      ASSERT_LE(code, table.size()) << "code " << codeIndex + 1;
      Bytes current = code < table.size() ? table[code] : previous;
      if (code == table.size()) current.push_back(previous[0]);
      if (table.size() < 4094) {
        Bytes added = previous;
        added.push_back(current[0]);
        table.push_back(added);
      }
      previous = current;
    }
    rebuilt.insert(rebuilt.end(), previous.begin(), previous.end());
    ++codeIndex;
  }
  EXPECT_GT(codeIndex, 3841u);
  EXPECT_EQ(rebuilt, data);
  bool corrupt = true;
  EXPECT_EQ(Decode(coded, &corrupt), data);
  EXPECT_FALSE(corrupt);
}

TEST(Lzw, CorruptCodesAreFlaggedNotReturnedAsData) {
  struct Case { const char* name; Bytes coded; };
  const Case cases[] = {
      // First code 256 (9 bits 1 0000 0000): names no string yet.
      {"first code of 256", {0x80, 0x00}},
      // 65, then 300 while the next free code is 256.
      {"code beyond the next free one", {0x20, 0xCB, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool corrupt = false;
    Decode(c.coded, &corrupt);
    EXPECT_TRUE(corrupt);
  }
}

// Bits left after the last whole code of a stream cut to `bytes` bytes, and
// whether they are all zero (the look of a stream's padding).
bool CutLooksLikePadding(const Bytes& coded, size_t bytes) {
  size_t used = 0;
  for (size_t k = 1;; ++k) {
    const size_t inEpoch = (k - 1) % 3840 + 1;
    const size_t width = inEpoch <= 256 ? 9 : inEpoch <= 768 ? 10 : inEpoch <= 1792 ? 11 : 12;
    if (used + width > bytes * 8) break;
    used += width;
  }
  if (bytes * 8 - used >= 8) return false;
  for (size_t bit = used; bit < bytes * 8; ++bit)
    if (coded[bit / 8] & (0x80 >> (bit % 8))) return false;
  return true;
}

TEST(Lzw, StreamsCutInsideACodeAreFlagged) {
  const Bytes data = RandomBytes(3000, 4);
  const Bytes coded = Encode(data);
  int flagged = 0;
  for (size_t cut = 1; cut < 40; ++cut) {
    SCOPED_TRACE(cut);
    const Bytes shorter(coded.begin(), coded.end() - static_cast<long>(cut));
    bool corrupt = false;
    const Bytes decoded = Decode(shorter, &corrupt);
    EXPECT_LT(decoded.size(), data.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), data.begin()));
    // A cut that leaves only zero bits after a whole code cannot be told from
    // a shorter stream (the reader then finds the data short); every other
    // cut is flagged.
    EXPECT_EQ(corrupt, !CutLooksLikePadding(shorter, shorter.size()));
    flagged += corrupt;
  }
  EXPECT_GT(flagged, 0);
}

// A plain decoder of the code stream, written from the format alone: whole
// strings in a table, codes read bit by bit. It stops at the first code that
// names no string.
struct ReferenceResult {
  Bytes out;
  bool corrupt = false;
};

ReferenceResult ReferenceDecode(const Bytes& in) {
  ReferenceResult r;
  const size_t totalBits = in.size() * 8;
  size_t bit = 0;
  auto readCode = [&](int width) {
    uint32_t code = 0;
    for (int i = 0; i < width; ++i, ++bit) code = (code << 1) | ((in[bit / 8] >> (7 - bit % 8)) & 1);
    return code;
  };
  std::vector<Bytes> table;
  Bytes previous;
  int width = 9;
  bool epochStart = true;
  while (bit + static_cast<size_t>(width) <= totalBits) {
    if (epochStart) {
      table.assign(256, Bytes());
      for (int c = 0; c < 256; ++c) table[c] = {static_cast<uint8_t>(c)};
      width = 9;
    }
    const uint32_t code = readCode(width);
    const size_t next = table.size();
    if (code > next || (epochStart && code >= 256)) {
      r.corrupt = true;
      return r;
    }
    Bytes current = code < next ? table[code] : previous;
    if (code == next) current.push_back(previous[0]);
    r.out.insert(r.out.end(), current.begin(), current.end());
    if (epochStart) {
      epochStart = false;
    } else if (next == 4094) {
      epochStart = true;
    } else {
      Bytes added = previous;
      added.push_back(current[0]);
      table.push_back(added);
      if (table.size() == (size_t{1} << width) - 1) ++width;
    }
    previous = current;
  }
  // What is left must be the zero padding of the last byte.
  for (; bit < totalBits; ++bit)
    if ((in[bit / 8] >> (7 - bit % 8)) & 1) r.corrupt = true;
  if (totalBits - std::min(totalBits, bit) >= 8) r.corrupt = true;
  return r;
}

TEST(Lzw, RandomGarbageDecodesAsTheFormatSays) {
  int corrupt = 0;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    SCOPED_TRACE(seed);
    // Low bytes keep the first codes below 256 and the stream going for a while.
    const Bytes garbage = RandomBytes(64 + seed * 13, seed + 100, seed % 2 ? 256 : 64);
    bool flagged = false;
    const ReferenceResult expected = ReferenceDecode(garbage);
    EXPECT_EQ(Decode(garbage, &flagged), expected.out);
    EXPECT_EQ(flagged, expected.corrupt);
    corrupt += flagged;
  }
  EXPECT_GT(corrupt, 0);
}

TEST(Lzw, ReferenceDecoderAgreesOnRealStreams) {
  // Long enough to cross two restarts.
  const Bytes data = RandomBytes(40000, 7, 16);
  const Bytes coded = Encode(data);
  const ReferenceResult expected = ReferenceDecode(coded);
  EXPECT_FALSE(expected.corrupt);
  EXPECT_EQ(expected.out, data);
  EXPECT_EQ(Decode(coded), data);
}

TEST(Lzw, CloseLeavesTheFileJustAfterTheCodedBytes) {
  const Bytes data = {'h', 'e', 'l', 'l', 'o', ' ', 'h', 'e', 'l', 'l', 'o'};
  Bytes file = {'R', 'A', 'W'};
  const Bytes coded = Encode(data);
  file.insert(file.end(), coded.begin(), coded.end());
  file.push_back('Z');
  FILE* f = FileWith(file);
  fseek(f, 3, SEEK_SET);
  ASSERT_EQ(0, LzwOpen(f));
  for (uint8_t expected : data) ASSERT_EQ(expected, LzwReadByte(f));
  LzwClose(f);
  EXPECT_EQ(static_cast<long>(3 + coded.size()), ftell(f));
  EXPECT_EQ('Z', getc(f));

  // Opened and closed at once: the byte read ahead is given back.
  fseek(f, 3, SEEK_SET);
  ASSERT_EQ(0, LzwOpen(f));
  LzwClose(f);
  EXPECT_EQ(3, ftell(f));
  fclose(f);
}

TEST(Lzw, MemoryFailureIsReportedNotFatal) {
  FailNextAllocationsForTesting(2);  // the block and its one retry
  EXPECT_EQ(memFullErr, InitLzwEncoder());
  FailNextAllocationsForTesting(0);
  FILE* f = tmpfile();
  EXPECT_NE(0, LzwEncodeByte('A', f));
  EXPECT_NE(0, LzwFlushEncoder(f));

  FILE* g = FileWith({0x20, 0xC0, 0x08, 0x20});
  FailNextAllocationsForTesting(2);
  EXPECT_EQ(memFullErr, LzwOpen(g));
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(memFullErr, LzwDecoderError());
  EXPECT_EQ(-1, LzwReadByte(g));
  LzwClose(g);
  EXPECT_EQ(0, ftell(g));  // nothing consumed
  fclose(f);
  fclose(g);
}

TEST(Lzw, AFileThatRefusesBytesSetsTheErrorFlag) {
  FILE* f = fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  setvbuf(f, nullptr, _IONBF, 0);
  ASSERT_EQ(noErr, InitLzwEncoder());
  uint16_t error = 0;
  for (uint8_t b : RandomBytes(100, 5)) error |= LzwEncodeByte(b, f);
  EXPECT_NE(0, error);
  EXPECT_NE(0, LzwFlushEncoder(f));
  fclose(f);
}

}  // namespace
