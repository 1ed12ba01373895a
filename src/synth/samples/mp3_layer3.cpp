// Layer III granule decoding. Sections: tables made once; the bit reader;
// scale factors; Huffman decoding; dequantisation and stereo; alias
// reduction and the hybrid filter bank; polyphase synthesis.
//
// Sources of the standard's tables: the Huffman codes are enumerated from the
// lookup trees of lieff/minimp3 (CC0) in mp3_huffman_trees.inc; the count1
// quadruple codes, slen, pretab, the ISO/IEC 13818-3 scale-factor partitions
// and the alias coefficients are the standard's (ISO/IEC 11172-3 Tables 3-B.6,
// 3-B.7, 3-B.9; ISO/IEC 13818-3 Table B.2), the scale-factor band widths as
// listed by lieff/minimp3; the synthesis window is in mp3_synthesis_window.inc.
#include "synth/samples/mp3_layer3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

#include "synth/samples/mp3_huffman_trees.inc"
#include "synth/samples/mp3_synthesis_window.inc"

// Turns the coded bits of one Layer III granule into 16-bit samples, in stages that hand data on
// through file-wide arrays indexed by channel. Scale factors are read first, then the Huffman
// values into gValues; dequantisation and stereo turn these into gSpectrum; alias reduction and
// the hybrid filter bank rework gSpectrum in place, and the polyphase stage reads it one time slot
// at a time. The scale-factor band boundaries and the once-only tables must be set before any of
// this. The overlap, the synthesis ring and the scale factors carry over from one granule to the
// next, so granules have to be decoded in stream order and by one caller at a time.
typedef float Lanes4 __attribute__((vector_size(16)));

// ---- Tables made once ----

struct HuffCode {
  uint32_t left;  // the codeword aligned to the top of 32 bits
  uint8_t length;
  uint8_t x;
  uint8_t y;
};

// One code book, ready for FindCode. `first` and `last` hold positions in `codes`, so the vector
// may not be reordered or extended once IndexTable has run.
struct HuffTable {
  std::vector<HuffCode> codes;  // sorted by `left`
  // The search range by the top kIndexBits bits: one code for most of them,
  // so that the common codes need no search.
  std::vector<uint16_t> first;
  std::vector<uint16_t> last;
  // Number of extra bits that follow a value of 15 in this table; 0 means that 15 is simply 15.
  int32_t linbits = 0;
};

constexpr int32_t kIndexBits = 10;
HuffTable gHuffman[32];  // tables 0, 4 and 14 stay empty
HuffTable gQuadruples[2];

constexpr int32_t kLinbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

// Lists the codewords of a lookup tree by recursion: a node is 2^width entries from `offset`, and
// `prefix` holds the bits that led to it. Codes are appended to `out` in tree order, so IndexTable
// has to sort them afterwards.
void WalkTree(const int16_t* tree, size_t size, int32_t offset, int32_t width, uint32_t prefix, int32_t prefixLength,
              std::vector<HuffCode>& out) {
  for (int32_t i = 0; i < (1 << width); ++i) {
    if (static_cast<size_t>(offset + i) >= size) return;
    const int32_t leaf = tree[offset + i];
    // A negative entry links to a child node: its low three bits are the child's width and the
    // rest, negated, its offset. For example -253 is -32 * 8 + 3, so the child starts at entry 32
    // and is 3 bits wide. The arithmetic shift rounds down, which is what makes this split work.
    if (leaf < 0) {
      WalkTree(tree, size, -(leaf >> 3), leaf & 7, (prefix << width) | static_cast<uint32_t>(i), prefixLength + width,
               out);
      continue;
    }
    const int32_t length = leaf >> 8;
    // A code shorter than the node fills every slot that begins with it, and only the first of
    // those slots is taken, or the code would be listed several times. In a 5-bit node a leaf of
    // length 3 fills four slots; slot 4 passes because its low two bits are zero, and gives the
    // codeword 4 >> 2 = 001.
    if (length == 0 || length > width || (i & ((1 << (width - length)) - 1)) != 0) continue;
    const uint32_t code = (prefix << length) | (static_cast<uint32_t>(i) >> (width - length));
    const int32_t total = prefixLength + length;
    // Aligning to the top of 32 bits makes codewords of different lengths comparable as plain
    // numbers, which the sort and the search rely on. The value pair sits in the low byte of the
    // leaf: x in the low nibble, y in the high one.
    out.push_back({code << (32 - total), static_cast<uint8_t>(total), static_cast<uint8_t>(leaf & 15),
                   static_cast<uint8_t>((leaf >> 4) & 15)});
  }
}

// Sorts the codes and notes, for each value of the top 10 bits, the first and last code that can
// match. `codes` must not be empty. Both indexes only move forward because the buckets are visited
// in rising order.
void IndexTable(HuffTable& table) {
  std::sort(table.codes.begin(), table.codes.end(), [](const HuffCode& a, const HuffCode& b) { return a.left < b.left; });
  table.first.assign(1u << kIndexBits, 0);
  table.last.assign(1u << kIndexBits, 0);
  size_t i = 0, j = 0;
  for (uint32_t b = 0; b < (1u << kIndexBits); ++b) {
    // `low` and `high` are the smallest and largest 32-bit words that start with these ten bits. A
    // code of ten bits or fewer covers whole buckets, so `first` equals `last` there: the one-bit
    // code of quadruple table A owns buckets 512 to 1023. Longer codes share a bucket and leave
    // FindCode a short search.
    const uint32_t low = b << (32 - kIndexBits), high = low | (0xFFFFFFFFu >> kIndexBits);
    while (i + 1 < table.codes.size() && table.codes[i + 1].left <= low) ++i;
    while (j + 1 < table.codes.size() && table.codes[j + 1].left <= high) ++j;
    table.first[b] = static_cast<uint16_t>(i);
    table.last[b] = static_cast<uint16_t>(j);
  }
}

// Fills all code books. The codes are appended without clearing, so a second run would duplicate
// them; the once flag in InitMp3PowerTable prevents that.
void InitMp3HuffmanTables() {
  struct Tree {
    int32_t number;
    const int16_t* tree;
    size_t size;
  };
  const Tree trees[] = {{1, kTree1, std::size(kTree1)},    {2, kTree2, std::size(kTree2)},
                        {3, kTree3, std::size(kTree3)},    {5, kTree5, std::size(kTree5)},
                        {6, kTree6, std::size(kTree6)},    {7, kTree7, std::size(kTree7)},
                        {8, kTree8, std::size(kTree8)},    {9, kTree9, std::size(kTree9)},
                        {10, kTree10, std::size(kTree10)}, {11, kTree11, std::size(kTree11)},
                        {12, kTree12, std::size(kTree12)}, {13, kTree13, std::size(kTree13)},
                        {15, kTree15, std::size(kTree15)}};
  for (const Tree& t : trees) WalkTree(t.tree, t.size, 0, 5, 0, 0, gHuffman[t.number].codes);
  // Tables 16 to 23 share one code, as do 24 to 31; only linbits differ.
  std::vector<HuffCode> sixteen, twentyFour;
  WalkTree(kTree16, std::size(kTree16), 0, 5, 0, 0, sixteen);
  WalkTree(kTree24, std::size(kTree24), 0, 5, 0, 0, twentyFour);
  for (int32_t n = 16; n < 24; ++n) gHuffman[n].codes = sixteen;
  for (int32_t n = 24; n < 32; ++n) gHuffman[n].codes = twentyFour;
  for (int32_t n = 0; n < 32; ++n) {
    gHuffman[n].linbits = kLinbits[n];
    if (!gHuffman[n].codes.empty()) IndexTable(gHuffman[n]);
  }
  // Table A of the count1 region: (codeword, length) by the value vwxy.
  static const uint8_t kQuadA[16][2] = {{1, 1}, {5, 4}, {4, 4}, {5, 5}, {6, 4}, {5, 6}, {4, 5}, {4, 6},
                                        {7, 4}, {3, 5}, {6, 5}, {0, 6}, {7, 5}, {2, 6}, {3, 6}, {1, 6}};
  // The four flags v, w, x and y are kept together as one number in the x field, with v as bit 3;
  // the y field is unused here. Value 0 has the code 1 of length 1 in table A, stored as
  // 0x80000000, and 1111 in table B.
  for (uint8_t v = 0; v < 16; ++v) {
    gQuadruples[0].codes.push_back(
        {static_cast<uint32_t>(kQuadA[v][0]) << (32 - kQuadA[v][1]), kQuadA[v][1], v, 0});
    // Table B: four bits, the value's complement.
    gQuadruples[1].codes.push_back({static_cast<uint32_t>(15 - v) << 28, 4, v, 0});
  }
  IndexTable(gQuadruples[0]);
  IndexTable(gQuadruples[1]);
}

// 'm3d1': i^(4/3) for every value a code can give, 15 + (2^13 - 1) at most:
// a table of 8192 would clip the loudest lines of real streams.
constexpr int32_t kLargestValue = 8206;
float gPower[kLargestValue + 1];

constexpr int32_t kGainLowest = -1024;
constexpr int32_t kGainHighest = 255;
// 2^(e / 4) stored at e - kGainLowest, so entry 1024 is a gain of 1 and four entries further on
// the gain doubles.
float gGain[kGainHighest - kGainLowest + 1];

// By block type: 0 normal, 1 start, 2 short (12 values used, the rest zero), 3 stop.
float gImdctWindows[4][36];
float gImdctLong[18][18];  // rows: outputs 0..8 and 18..26
float gImdctShortFull[12][6];
// Each pair satisfies cs^2 + ca^2 = 1, so alias reduction rotates two lines into each other
// without changing their joint energy.
float gCs[8], gCa[8];
alignas(16) float gSynthesisWindow[512];
float gDctScale[31];  // 1 / (2 cos((2i + 1) pi / 2N)) for N = 32, 16, 8, 4, 2
float gIntensityRatio[7][2];  // ISO/IEC 11172-3 positions 0..6: left, right
float gLsfIntensity[2][32];   // ISO/IEC 13818-3: io^((k + 1) / 2) by intensity scale

std::once_flag gPowerOnce, gWindowOnce, gSynthesisOnce;

// ---- Granule state ----

int32_t gValues[2][kMp3GranuleLines + 2];
int32_t gCount[2];
// Holds frequency lines up to alias reduction. RunMp3FilterBank then overwrites it with 18 time
// samples per subband, which Mp3PolyphaseSynthesis reads.
alignas(16) float gSpectrum[2][kMp3GranuleLines];
// Number of subbands, from the lowest, that may hold anything but zeros; RunMp3FilterBank skips
// the transform above it.
int32_t gNonZero[2];
float gOverlap[2][kMp3GranuleLines];  // 'MP3s'
alignas(16) float gRing[2][1024];     // the polyphase vectors, 16 of 64
// Start of the newest 64-value vector in gRing, a multiple of 64 that moves downwards, so older
// vectors lie at higher offsets modulo 1024.
int32_t gRingOffset[2];

// These stay in place between granules on purpose: with scfsi set, granule 1 reuses the long
// factors that granule 0 left here.
int32_t gScaleLong[2][23];
int32_t gScaleShort[2][13][3];
// The largest value each factor could take (ISO/IEC 13818-3: that value
// marks a band without intensity position).
int32_t gScaleLongMax[2][23];
int32_t gScaleShortMax[2][13][3];
// Copied from the side information, then overruled when the 13818-3 syntax implies the value, so
// dequantisation must read this and not the granule's own field.
int32_t gPreflag[2];
int32_t gIntensityScale;

// Both boundary arrays are refilled by SelectMp3ScaleFactorBands. Each row of long widths adds up
// to 576 lines and each row of short widths to 192, which the three windows bring to 576.
int32_t gLongBands[23];   // line boundaries of the 22 long bands
int32_t gShortBands[14];  // line boundaries (per window) of the 13 short bands

Mp3BitReader gBits;

// Band widths by [id][sampling frequency index] (ISO/IEC 11172-3 Table
// 3-B.8, ISO/IEC 13818-3 Table B.2).
constexpr uint8_t kLongWidths[2][3][22] = {
    {{6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
     {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 18, 22, 26, 32, 38, 46, 54, 62, 70, 76, 36},
     {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54}},
    {{4, 4, 4, 4, 4, 4, 6, 6, 8, 8, 10, 12, 16, 20, 24, 28, 34, 42, 50, 54, 76, 158},
     {4, 4, 4, 4, 4, 4, 6, 6, 6, 8, 10, 12, 16, 18, 22, 28, 34, 40, 46, 54, 54, 192},
     {4, 4, 4, 4, 4, 4, 6, 6, 8, 10, 12, 16, 20, 24, 30, 38, 46, 56, 68, 84, 102, 26}}};
constexpr uint8_t kShortWidths[2][3][13] = {
    {{4, 4, 4, 6, 6, 8, 10, 14, 18, 26, 32, 42, 18},
     {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 32, 44, 12},
     {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 30, 40, 18}},
    {{4, 4, 4, 4, 6, 8, 10, 12, 14, 18, 22, 30, 56},
     {4, 4, 4, 4, 6, 6, 10, 12, 14, 16, 20, 26, 66},
     {4, 4, 4, 4, 6, 8, 12, 16, 20, 26, 34, 42, 12}}};

constexpr int32_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
constexpr int32_t kSlen[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {1, 3},
                                  {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 2}, {4, 3}};
// nr_of_sfb by [partition][long, short, mixed][group].
constexpr uint8_t kPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},      {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}}};

// The block type only counts when window switching is on. Mixed granules also answer true here, so
// callers that care about the long part test mixed_block_flag as well.
bool IsShortGranule(const Mp3GranuleInfo& g) { return g.window_switching_flag && g.block_type == 2; }

// ---- The bit reader ----

// 32 bits from the position; bits at or past the limit read as zeros.
uint32_t Peek32() {
  // Five bytes are loaded because 32 bits that start inside a byte can touch a fifth one. The
  // buffer therefore has to be readable for four bytes past the one that holds the position, even
  // close to the limit.
  const uint32_t p = gBits.position;
  if (p >= gBits.limit) return 0;
  const uint8_t* b = gBits.bytes + (p >> 3);
  uint64_t word = (static_cast<uint64_t>(b[0]) << 32) | (static_cast<uint64_t>(b[1]) << 24) |
                  (static_cast<uint64_t>(b[2]) << 16) | (static_cast<uint64_t>(b[3]) << 8) | b[4];
  // The left shift pushes the bits already read above bit 39; after the right shift by 8 they lie
  // above bit 31, where the cast drops them.
  word = (word << (p & 7)) >> 8;
  uint32_t value = static_cast<uint32_t>(word);
  // At least 1 here because of the test at the top. With 5 valid bits the mask keeps the top five
  // and clears the other 27; from 32 on nothing needs clearing, and a shift by 32 would be
  // undefined.
  const uint32_t valid = gBits.limit - p;
  if (valid < 32) value &= ~(0xFFFFFFFFu >> valid);
  return value;
}

// ---- Huffman decoding ----
// The reader with a 64-bit cache, for the Huffman data: bits at or past the
// limit read as zeros, as through Peek32.
struct BitCache {
  // Works on a copy of the reader's state: gBits does not move while the cache is in use, and
  // whoever uses it has to set the position afterwards. Filling starts at a whole byte, so the
  // bits of that byte already read are dropped after the first refill.
  explicit BitCache(const Mp3BitReader& r) : bytes(r.bytes), limit(r.limit), next(r.position >> 3), position(r.position) {
    Refill();
    const uint32_t skip = r.position & 7;
    cache <<= skip;
    count -= static_cast<int32_t>(skip);
  }
  void Refill() {
    // Leaves at least 57 bits in the cache. A pair of values needs its code plus at most 2 * (13 +
    // 1) = 28 bits for linbits and signs, so one refill per pair is enough for codes of up to 29
    // bits.
    while (count <= 56) {
      const uint32_t at = next * 8;
      uint32_t byte = 0;
      if (at < limit) {
        byte = bytes[next];
        // The limit may fall inside a byte. With three valid bits left the mask is 0xE0, so the
        // five bits after them read as zeros.
        if (limit - at < 8) byte &= 0xFFu << (8 - (limit - at));
      }
      // New bytes go directly below the bits already held: with 50 bits in the cache the byte is
      // shifted left by 6 and the count becomes 58. Past the limit zero bytes are counted just the
      // same, so the cache never runs dry.
      cache |= static_cast<uint64_t>(byte & 0xFF) << (56 - count);
      count += 8;
      ++next;
    }
  }
  uint32_t Peek32() const { return static_cast<uint32_t>(cache >> 32); }
  void Skip(int32_t n) {
    cache <<= n;
    count -= n;
    position += static_cast<uint32_t>(n);
  }
  // `n` must be 1 to 64: for 0 the shift by 64 would be undefined, which is why the callers test
  // linbits before asking for them.
  uint32_t Get(int32_t n) {
    const uint32_t v = static_cast<uint32_t>(cache >> (64 - n));
    Skip(n);
    return v;
  }
  const uint8_t* bytes;
  uint32_t limit;
  uint32_t next;
  uint32_t position;
  uint64_t cache = 0;
  int32_t count = 0;
};


// Finds the last code whose aligned codeword is not above `bits`. As no codeword is the start of
// another, that is the one the bits begin with. The table must be indexed and not empty; the
// reference points into the table and stays valid because the tables do not change after
// initialisation.
const HuffCode& FindCode(const HuffTable& table, uint32_t bits) {
  int32_t lo = table.first[bits >> (32 - kIndexBits)], hi = table.last[bits >> (32 - kIndexBits)];
  while (lo < hi) {
    // Rounding up is needed because `lo` may stay at mid: with lo = 4 and hi = 5, rounding down
    // would give 4 again and the loop would never end.
    const int32_t mid = (lo + hi + 1) >> 1;
    if (table.codes[static_cast<size_t>(mid)].left <= bits)
      lo = mid;
    else
      hi = mid - 1;
  }
  return table.codes[static_cast<size_t>(lo)];
}

// ---- Polyphase: the 32-point cosine transform ----

template <int N>
[[gnu::always_inline]] inline void Dct(const float* in, float* out, const float* scale) {
  // Computes out[k] as the sum of in[i] * cos((2i + 1) k pi / 2N) by halving: sums of mirrored
  // inputs give the even outputs, scaled differences the odd ones. Each level uses N / 2 factors
  // and passes the pointer on behind them, 16 + 8 + 4 + 2 + 1 = 31 in all, so gDctScale has to
  // keep the order from large N to small.
  if constexpr (N == 1) {
    out[0] = in[0];
  } else {
    float even[N / 2], odd[N / 2], evenOut[N / 2], oddOut[N / 2];
    for (int i = 0; i < N / 2; ++i) {
      even[i] = in[i] + in[N - 1 - i];
      odd[i] = (in[i] - in[N - 1 - i]) * scale[i];
    }
    Dct<N / 2>(even, evenOut, scale + N / 2);
    Dct<N / 2>(odd, oddOut, scale + N / 2);
    for (int i = 0; i < N / 2; ++i) {
      out[2 * i] = evenOut[i];
      // The scaled half-size transform gives each odd output as the sum of two neighbours; the
      // last one has no right neighbour and takes 0.
      out[2 * i + 1] = oddOut[i] + (i + 1 < N / 2 ? oddOut[i + 1] : 0.0f);
    }
  }
}

int16_t ToSample(float v) {
  // Truncated toward zero, then limited: a loud peak never flips sign.
  if (!(v > -32768.0f)) return -32768;  // also NaN
  if (v >= 32767.0f) return 32767;
  return static_cast<int16_t>(v);
}

}  // namespace

// ---- Once-only tables ----

void InitMp3PowerTable() {
  // May be called any number of times; the work is done once and other threads wait for it. It has
  // to come before any Huffman decoding or dequantisation, since the code books are built here
  // too.
  std::call_once(gPowerOnce, [] {
    for (int32_t i = 0; i <= kLargestValue; ++i) gPower[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
    for (int32_t e = kGainLowest; e <= kGainHighest; ++e) {
      float gain = 0.0f;
      // Below 2^-127 the gain is set to exactly zero, so very quiet lines do not turn into
      // denormal floats.
      if (e >= -127 * 4) gain = static_cast<float>(std::exp2(e / 4.0));
      gGain[e - kGainLowest] = gain;
    }
    InitMp3HuffmanTables();
  });
}

void InitMp3ImdctWindows() {
  std::call_once(gWindowOnce, [] {
    const double pi = M_PI;
    for (int i = 0; i < 36; ++i) {
      const double normal = std::sin(pi / 36 * (i + 0.5));
      gImdctWindows[0][i] = static_cast<float>(normal);
      double start = normal;
      if (i >= 18 && i < 24) start = 1;
      if (i >= 24 && i < 30) start = std::sin(pi / 12 * (i - 18 + 0.5));
      if (i >= 30) start = 0;
      gImdctWindows[1][i] = static_cast<float>(start);
      gImdctWindows[2][i] = i < 12 ? static_cast<float>(std::sin(pi / 12 * (i + 0.5))) : 0.0f;
      double stop = normal;
      if (i < 6) stop = 0;
      if (i >= 6 && i < 12) stop = std::sin(pi / 12 * (i - 6 + 0.5));
      if (i >= 12 && i < 18) stop = 1;
      gImdctWindows[3][i] = static_cast<float>(stop);
    }
    for (int r = 0; r < 18; ++r) {
      // Only 18 of the 36 outputs are stored, 0 to 8 and 18 to 26; Mp3HybridSynthesis mirrors the
      // others from them.
      const int i = r < 9 ? r : r + 9;
      for (int k = 0; k < 18; ++k) gImdctLong[r][k] = static_cast<float>(std::cos(pi / 72 * (2 * i + 19) * (2 * k + 1)));
    }
    for (int i = 0; i < 12; ++i)
      for (int k = 0; k < 6; ++k) gImdctShortFull[i][k] = static_cast<float>(std::cos(pi / 24 * (2 * i + 7) * (2 * k + 1)));
    static const double kAlias[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
      const double root = std::sqrt(1 + kAlias[i] * kAlias[i]);
      gCs[i] = static_cast<float>(1 / root);
      gCa[i] = static_cast<float>(kAlias[i] / root);
    }
    for (int p = 0; p < 7; ++p) {
      // Position 6 would need tan(pi / 2), which is unbounded, so its limit is written directly:
      // all to the left. Position 3 has the ratio 1 and gives 0.5 to each side.
      if (p == 6) {
        gIntensityRatio[p][0] = 1;
        gIntensityRatio[p][1] = 0;
        continue;
      }
      const double ratio = std::tan(p * pi / 12);
      gIntensityRatio[p][0] = static_cast<float>(ratio / (1 + ratio));
      gIntensityRatio[p][1] = static_cast<float>(1 / (1 + ratio));
    }
    for (int s = 0; s < 2; ++s) {
      const double io = s ? std::sqrt(0.5) : std::pow(0.5, 0.25);
      // The division is on integers: positions 1 and 2 share the first power, 3 and 4 the second,
      // and so on. The parity that is lost here decides in IntensityWeights which side is lowered.
      for (int k = 0; k < 32; ++k) gLsfIntensity[s][k] = static_cast<float>(std::pow(io, (k + 1) / 2));
    }
  });
}

void ScaleMp3SynthesisWindow() {
  std::call_once(gSynthesisOnce, [] {
    // To 16-bit full scale: the transform below is the standard's matrixing
    // as it stands, so the window takes the whole factor.
    for (int i = 0; i < 512; ++i) gSynthesisWindow[i] = kSynthesisWindow[i] * 32768.0f;
    int at = 0;
    for (int n = 32; n >= 2; n /= 2)
      for (int i = 0; i < n / 2; ++i) gDctScale[at++] = static_cast<float>(1 / (2 * std::cos((2 * i + 1) * M_PI / (2 * n))));
  });
}

// Forgets everything that carries over between granules. Without it the tail of the previous sound
// would leak into the first granules of a new one, through the overlap and the ring. The bit
// reader is left alone.
void ClearMp3SynthesisState() {
  std::memset(gOverlap, 0, sizeof gOverlap);
  std::memset(gRing, 0, sizeof gRing);
  gRingOffset[0] = gRingOffset[1] = 0;
  std::memset(gScaleLong, 0, sizeof gScaleLong);
  std::memset(gScaleShort, 0, sizeof gScaleShort);
}

Mp3BitReader& Mp3MainData() { return gBits; }

uint32_t GetMp3MainDataBits(int32_t n) {
  // A zero length is normal, as many scale factors have no bits, and must be caught because a
  // shift by 32 is undefined. The position moves on even past the limit, where zeros are returned.
  if (n <= 0) return 0;
  const uint32_t value = Peek32() >> (32 - n);
  gBits.position += static_cast<uint32_t>(n);
  return value;
}

int32_t* Mp3DecodedValues(int32_t channel) { return gValues[channel]; }
int32_t Mp3DecodedCount(int32_t channel) { return gCount[channel]; }
float* Mp3Spectrum(int32_t channel) { return gSpectrum[channel]; }
int32_t Mp3NonZeroSubbands(int32_t channel) { return gNonZero[channel]; }

// Exponents in quarters of a power of two: 0 gives 1, 4 gives 2, -4 gives 0.5. Below the table the
// result is zero, above it the largest entry.
float Mp3Gain(int32_t e) {
  if (e < kGainLowest) return 0.0f;
  return gGain[std::min(e, kGainHighest) - kGainLowest];
}

float Mp3Power(int32_t value) { return gPower[std::clamp(value, 0, kLargestValue)]; }

// Has to run before scale factors, Huffman regions or stereo bounds are worked out, and again
// whenever the header changes id or sampling frequency.
void SelectMp3ScaleFactorBands(const Mp3FrameHeader& header) {
  const int id = header.id ? 1 : 0, sf = static_cast<int>(std::clamp<int64_t>(header.samplingFrequencyIndex, 0, 2));
  gLongBands[0] = 0;
  for (int i = 0; i < 22; ++i) gLongBands[i + 1] = gLongBands[i] + kLongWidths[id][sf][i];
  gShortBands[0] = 0;
  for (int i = 0; i < 13; ++i) gShortBands[i + 1] = gShortBands[i] + kShortWidths[id][sf][i];
}

// ---- Scale factors ----

int32_t ReadMp3ScaleFactors(const Mp3SideInfo& side, const Mp3FrameHeader& header, int32_t granule, int32_t channel) {
  // Reads the granule's scale factors from the current position and returns the number of bits
  // used. Call it before DecodeMp3Huffman, and for granule 0 before granule 1.
  const Mp3GranuleInfo& g = side.granule[granule][channel];
  const uint32_t start = gBits.position;
  int32_t* longs = gScaleLong[channel];
  int32_t(*shorts)[3] = gScaleShort[channel];
  gPreflag[channel] = g.preflag;
  if (header.id == 1) {
    // One index gives both lengths: 12 means 3 and 2 bits, so a long granule without reuse takes
    // 11 * 3 + 10 * 2 = 53 bits.
    const int32_t slen1 = kSlen[g.scalefac_compress & 15][0], slen2 = kSlen[g.scalefac_compress & 15][1];
    if (IsShortGranule(g)) {
      int32_t sfb = 0;
      if (g.mixed_block_flag) {
        for (; sfb < 8; ++sfb) longs[sfb] = static_cast<int32_t>(GetMp3MainDataBits(slen1));
        sfb = 3;
      }
      for (; sfb < 12; ++sfb)
        for (int w = 0; w < 3; ++w) shorts[sfb][w] = static_cast<int32_t>(GetMp3MainDataBits(sfb < 6 ? slen1 : slen2));
      for (int w = 0; w < 3; ++w) shorts[12][w] = 0;
    } else {
      static const int32_t kGroups[5] = {0, 6, 11, 16, 21};
      for (int group = 0; group < 4; ++group) {
        if (granule == 1 && side.scfsi[channel][group]) continue;  // kept from granule 0
        for (int sfb = kGroups[group]; sfb < kGroups[group + 1]; ++sfb)
          longs[sfb] = static_cast<int32_t>(GetMp3MainDataBits(group < 2 ? slen1 : slen2));
      }
      longs[21] = longs[22] = 0;
    }
    return static_cast<int32_t>(gBits.position - start);
  }
  // ISO/IEC 13818-3: the partition and the four lengths from scalefac_compress.
  const bool intensityRight = channel == 1 && header.mode == 1 && (header.modeExtension & 1);
  int32_t slen[4] = {0, 0, 0, 0}, partition = 0;
  const int32_t sfc = g.scalefac_compress;
  if (!intensityRight) {
    if (sfc < 400) {
      // The four lengths are packed in mixed radix. For 100: 100 >> 4 = 6 gives 1 and 1, and 100 &
      // 15 = 4 gives 1 and 0.
      slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
      partition = 0;
    } else if (sfc < 500) {
      const int32_t s = sfc - 400;
      slen[0] = (s >> 2) / 5, slen[1] = (s >> 2) % 5, slen[2] = s & 3;
      partition = 1;
    } else {
      const int32_t s = sfc - 500;
      slen[0] = s / 3, slen[1] = s % 3;
      partition = 2;
      gPreflag[channel] = 1;
    }
  } else {
    gIntensityScale = sfc & 1;
    // The lowest bit chose the intensity step; the rest holds the lengths. For 81 the step is 1
    // and half is 40, giving lengths 1, 0 and 4 from partition 3.
    const int32_t half = sfc >> 1;
    if (half < 180) {
      slen[0] = half / 36, slen[1] = (half % 36) / 6, slen[2] = half % 6;
      partition = 3;
    } else if (half < 244) {
      const int32_t s = half - 180;
      slen[0] = (s & 63) >> 4, slen[1] = (s & 15) >> 2, slen[2] = s & 3;
      partition = 4;
    } else {
      const int32_t s = half - 244;
      slen[0] = s / 3, slen[1] = s % 3;
      partition = 5;
    }
    gPreflag[channel] = 0;
  }
  const int kind = IsShortGranule(g) ? (g.mixed_block_flag ? 2 : 1) : 0;
  // Each partition row adds up to 21 factors for long, 36 for short and 33 for mixed granules (6
  // long and 9 * 3 short), so 40 entries are enough.
  int32_t values[40] = {}, maxima[40] = {};
  int32_t n = 0;
  for (int group = 0; group < 4; ++group)
    for (int j = 0; j < kPartitions[partition][kind][group] && n < 40; ++j, ++n) {
      values[n] = static_cast<int32_t>(GetMp3MainDataBits(slen[group]));
      // With 3 bits the marker is 7. With no bits the value is 0 for lack of data, not as a
      // marker, so -1 is stored, which no position can equal.
      maxima[n] = slen[group] ? (1 << slen[group]) - 1 : -1;
    }
  int32_t* longMax = gScaleLongMax[channel];
  int32_t(*shortMax)[3] = gScaleShortMax[channel];
  if (kind == 0) {
    for (int sfb = 0; sfb < 21; ++sfb) longs[sfb] = values[sfb], longMax[sfb] = maxima[sfb];
    longs[21] = longs[22] = 0;
    longMax[21] = longMax[22] = -1;
  } else {
    int at = 0, sfb = 0;
    if (kind == 2) {
      for (; sfb < 6; ++sfb, ++at) longs[sfb] = values[at], longMax[sfb] = maxima[at];
      sfb = 3;
    }
    for (; sfb < 12; ++sfb)
      for (int w = 0; w < 3; ++w, ++at) shorts[sfb][w] = values[at], shortMax[sfb][w] = maxima[at];
    for (int w = 0; w < 3; ++w) shorts[12][w] = 0, shortMax[12][w] = -1;
  }
  return static_cast<int32_t>(gBits.position - start);
}

void DecodeMp3Huffman(const Mp3SideInfo& side, int32_t granule, int32_t channel, int32_t part2Length,
                      uint32_t granuleStart) {
  const Mp3GranuleInfo& g = side.granule[granule][channel];
  int32_t* values = gValues[channel];
  std::memset(values, 0, sizeof gValues[0]);
  // part2_3_length counts from the start of the scale factors, so the end is taken from
  // granuleStart and not from the current position. A start of 1000 and a length of 500 end at
  // 1500 however many bits the scale factors used.
  const uint32_t end = std::min(granuleStart + static_cast<uint32_t>(g.part2_3_length), gBits.limit);
  gCount[channel] = 0;
  // Tables 4 and 14 do not exist and big_values cannot pass 288: such a
  // granule is silent rather than read out of bounds.
  bool damaged = g.big_values > 288;
  int32_t region1 = 0, region2 = 0;
  if (g.window_switching_flag) {
    region1 = (g.block_type == 2 && !g.mixed_block_flag) ? 36 : gLongBands[8];
    region2 = kMp3GranuleLines;
  } else {
    region1 = gLongBands[std::min(g.region0_count + 1, 22)];
    region2 = gLongBands[std::min(g.region0_count + g.region1_count + 2, 22)];
  }
  const int32_t bigEnd = std::min(2 * g.big_values, kMp3GranuleLines);
  // The regions may not reach past the big values. With big_values 40 the end is 80, so bounds of
  // 36 and 110 become 36, 80 and 80, and the third region is empty. All bounds are even, so the
  // pairs below never straddle one.
  region1 = std::min(region1, bigEnd);
  region2 = std::min(region2, bigEnd);
  const int32_t bounds[3] = {region1, region2, bigEnd};
  for (int r = 0; r < 3 && !damaged; ++r) {
    const int32_t from = r ? bounds[r - 1] : 0;
    if (bounds[r] > from && (g.table_select[r] == 4 || g.table_select[r] == 14)) damaged = true;
  }
  if (damaged) {
    // Skipping to the end keeps the next granule aligned; the values were cleared and the count is
    // 0, so this channel adds nothing new.
    gBits.position = end;
    return;
  }
  (void)part2Length;
  BitCache bits(gBits);
  int32_t i = 0;
  for (int r = 0; r < 3; ++r) {
    const HuffTable& table = gHuffman[g.table_select[r] & 31];
    const int32_t limit = bounds[r];
    if (table.codes.empty()) {
      for (; i < limit; ++i) values[i] = 0;  // table 0: all zeros, no bits
      continue;
    }
    const int32_t linbits = table.linbits;
    for (; i < limit; i += 2) {
      bits.Refill();
      const HuffCode& code = FindCode(table, bits.Peek32());
      bits.Skip(code.length);
      int32_t x = code.x, y = code.y;
      // The order of reading is fixed by the stream: extra bits of x, sign of x, extra bits of y,
      // sign of y. A zero has no sign bit, so reading one regardless would shift everything after
      // it.
      if (linbits && x == 15) x += static_cast<int32_t>(bits.Get(linbits));
      if (x && bits.Get(1)) x = -x;
      if (linbits && y == 15) y += static_cast<int32_t>(bits.Get(linbits));
      if (y && bits.Get(1)) y = -y;
      values[i] = x;
      values[i + 1] = y;
    }
  }
  const HuffTable& quads = gQuadruples[g.count1table_select ? 1 : 0];
  // What is left up to `end` is coded in groups of four lines of magnitude 0 or 1. There is no
  // count in the stream: the loop ends with the bits or with the spectrum, whichever comes first.
  while (bits.position < end && i + 4 <= kMp3GranuleLines) {
    bits.Refill();
    const HuffCode& code = FindCode(quads, bits.Peek32());
    bits.Skip(code.length);
    const int32_t v = code.x;
    for (int k = 0; k < 4; ++k) {
      const int32_t one = (v >> (3 - k)) & 1;
      values[i + k] = one && bits.Get(1) ? -one : one;
    }
    i += 4;
  }
  gCount[channel] = i;
  // Set outright and not from the cache, because padding may follow the last group and the last
  // group may run beyond `end`; the next granule starts here either way.
  gBits.position = end;
}

// ---- Dequantisation and stereo ----

namespace {

// Values come from the Huffman codes, 8206 at most in magnitude.
float Dequantize(int32_t v, float gain) {
  const float m = gPower[v < 0 ? -v : v] * gain;
  return v < 0 ? -m : m;
}

}  // namespace

// Scales gValues into gSpectrum with one gain per band (per band and window for short blocks).
// Needs the scale factors and the Huffman values of this granule and channel already decoded.
void DequantizeMp3Channel(int32_t granule, int32_t channel, const Mp3SideInfo& side, const Mp3FrameHeader& header) {
  (void)header;
  const Mp3GranuleInfo& g = side.granule[granule][channel];
  const int32_t* values = gValues[channel];
  float* out = gSpectrum[channel];
  const int32_t k = g.scalefac_scale ? 4 : 2;
  const int32_t base = g.global_gain - 210;
  const int32_t pre = gPreflag[channel];
  int32_t longEnd = kMp3GranuleLines;
  if (IsShortGranule(g)) longEnd = g.mixed_block_flag ? 36 : 0;
  for (int sfb = 0; sfb < 22 && gLongBands[sfb] < longEnd; ++sfb) {
    // With global_gain 202, k = 2, a scale factor of 3 and a pretab step of 1, the exponent is -8
    // - 2 * 4 = -16, a gain of 1/16.
    const float gain = Mp3Gain(base - k * (gScaleLong[channel][sfb] + pre * kPretab[sfb]));
    const int32_t last = std::min(gLongBands[sfb + 1], longEnd);
    // Past the count the values are zero (the decoder cleared them).
    for (int i = gLongBands[sfb]; i < last; ++i) out[i] = Dequantize(values[i], gain);
  }
  if (longEnd < kMp3GranuleLines) {
    // Short lines go straight to the filter bank's order: per subband, the
    // six lines of the three windows interleaved.
    for (int sfb = g.mixed_block_flag ? 3 : 0; sfb < 13; ++sfb) {
      const int32_t width = gShortBands[sfb + 1] - gShortBands[sfb], start = 3 * gShortBands[sfb];
      for (int w = 0; w < 3; ++w) {
        // One step of subblock_gain is 8 quarters, so it divides the whole window by four.
        const float gain = Mp3Gain(base - 8 * g.subblock_gain[w] - k * gScaleShort[channel][sfb][w]);
        for (int j = 0; j < width; ++j) {
          const int32_t from = start + w * width + j;
          out[start + 3 * j + w] = Dequantize(values[from], gain);
        }
      }
    }
  }
  // No bound is worked out for a channel on its own; DequantizeMp3JointStereo replaces this with a
  // tighter one where it can.
  gNonZero[channel] = 32;
}

namespace {

// Intensity weights (left, right) of a position; false when it is none.
bool IntensityWeights(const Mp3FrameHeader& header, int32_t position, int32_t maximum, float* left, float* right) {
  if (header.id == 1) {
    // Position 7 and above means no intensity for the band; the caller then falls back to
    // middle/side or leaves the lines alone.
    if (position < 0 || position >= 7) return false;
    *left = gIntensityRatio[position][0];
    *right = gIntensityRatio[position][1];
    return true;
  }
  if (position == maximum) return false;
  // Odd positions lower the left side, even ones the right. Position 3 with scale 1 uses
  // sqrt(0.5)^2 = 0.5 and gives left 0.5, right 1; position 0 leaves both at 1.
  const float k = position == 0 ? 1.0f : gLsfIntensity[gIntensityScale][std::min(position, 31)];
  if (position & 1) {
    *left = k;
    *right = 1.0f;
  } else {
    *left = 1.0f;
    *right = k;
  }
  return true;
}

void MidSide(float* l, float* r, int32_t line) {
  const float m = l[line], s = r[line];
  l[line] = (m + s) * 0.70710677f;
  r[line] = (m - s) * 0.70710677f;
}

}  // namespace

// Finds where the right channel's own data ends; from there up its scale factors are intensity
// positions. Works on gValues, still in stream order, so the window offsets differ from those in
// gSpectrum. With an empty right channel every bound is 0, or 3 for the short part of a mixed
// granule.
void FindMp3StereoBounds(const Mp3GranuleInfo& right, int32_t* longBound, int32_t shortBound[3]) {
  const int32_t* values = gValues[1];
  const int32_t count = gCount[1];
  int32_t last = -1;
  for (int i = count - 1; i >= 0; --i)
    if (values[i]) {
      last = i;
      break;
    }
  *longBound = 0;
  shortBound[0] = shortBound[1] = shortBound[2] = 0;
  if (!IsShortGranule(right)) {
    while (*longBound < 22 && gLongBands[*longBound] <= last) ++*longBound;
    return;
  }
  // Per window: the first short band above the window's last non-zero line.
  for (int sfb = 0; sfb < 13; ++sfb) {
    const int32_t width = gShortBands[sfb + 1] - gShortBands[sfb], start = 3 * gShortBands[sfb];
    for (int w = 0; w < 3; ++w)
      for (int j = 0; j < width; ++j)
        if (start + w * width + j < count && values[start + w * width + j]) {
          // Later bands overwrite earlier ones, so the highest band with a non-zero line wins; the
          // break only leaves the line loop.
          shortBound[w] = sfb + 1;
          break;
        }
  }
  if (right.mixed_block_flag) {
    // Bands 0 to 2 lie over the long lines of a mixed granule, so what was found there says
    // nothing about the short part. If the short part holds data, all long bands lie below the
    // bound and get no intensity.
    const bool shortPartUsed = shortBound[0] > 3 || shortBound[1] > 3 || shortBound[2] > 3;
    for (int w = 0; w < 3; ++w) shortBound[w] = std::max(shortBound[w], 3);
    if (shortPartUsed) {
      *longBound = 22;
    } else {
      while (*longBound < 22 && gLongBands[*longBound] < 36 && gLongBands[*longBound] <= last) ++*longBound;
    }
  }
}

void ApplyMp3StereoSample(const Mp3FrameHeader& header, int32_t line, bool intensity, float kl, float kr) {
  float* l = gSpectrum[0];
  float* r = gSpectrum[1];
  if (intensity) {
    // The left channel carries the common signal, so it is saved before being overwritten; the
    // right line is replaced, not added to.
    const float v = l[line];
    l[line] = v * kl;
    r[line] = v * kr;
  } else if (header.modeExtension & 2) {
    MidSide(l, r, line);
  }
}

void ApplyMp3StereoReordered(const Mp3FrameHeader& header, int32_t sfb, int32_t window, bool intensity, float kl,
                             float kr) {
  const int32_t width = gShortBands[sfb + 1] - gShortBands[sfb], start = 3 * gShortBands[sfb];
  for (int j = 0; j < width; ++j) ApplyMp3StereoSample(header, start + 3 * j + window, intensity, kl, kr);
}

// Dequantises both channels and then undoes the stereo coding in gSpectrum. Without the intensity
// bit every line goes through MidSide and the middle/side bit is not tested, so independently
// coded channels belong in DequantizeMp3Channel instead.
void DequantizeMp3JointStereo(int32_t granule, const Mp3SideInfo& side, const Mp3FrameHeader& header) {
  DequantizeMp3Channel(granule, 0, side, header);
  DequantizeMp3Channel(granule, 1, side, header);
  const Mp3GranuleInfo& g0 = side.granule[granule][0];
  const Mp3GranuleInfo& g1 = side.granule[granule][1];
  const bool intensity = header.modeExtension & 1;
  int32_t n = std::max(gCount[0], gCount[1]);
  if (!intensity) {
    // Short lines are already reordered: a band's lines may lie past the
    // decoded count, so every line is taken (zeros stay zeros).
    for (int i = 0; i < kMp3GranuleLines; ++i) MidSide(gSpectrum[0], gSpectrum[1], i);
  } else {
    n = gCount[0];
    int32_t longBound = 0, shortBound[3] = {0, 0, 0};
    FindMp3StereoBounds(g1, &longBound, shortBound);
    int32_t longEnd = kMp3GranuleLines;
    if (IsShortGranule(g1)) longEnd = g1.mixed_block_flag ? 36 : 0;
    for (int sfb = 0; sfb < 22 && gLongBands[sfb] < longEnd; ++sfb) {
      float kl = 1, kr = 1;
      bool is = false;
      if (sfb >= longBound) {
        const int32_t at = std::min(sfb, 20);  // the top band takes the one below's position
        is = IntensityWeights(header, gScaleLong[1][at], gScaleLongMax[1][at], &kl, &kr);
      }
      const int32_t last = std::min(gLongBands[sfb + 1], longEnd);
      for (int i = gLongBands[sfb]; i < last; ++i) ApplyMp3StereoSample(header, i, is, kl, kr);
    }
    if (longEnd < kMp3GranuleLines)
      for (int sfb = g1.mixed_block_flag ? 3 : 0; sfb < 13; ++sfb)
        for (int w = 0; w < 3; ++w) {
          float kl = 1, kr = 1;
          bool is = false;
          if (sfb >= shortBound[w]) {
            // The top short band has no transmitted factor either and takes the position of band
            // 11 in the same window.
            const int32_t at = std::min(sfb, 11);
            is = IntensityWeights(header, gScaleShort[1][at][w], gScaleShortMax[1][at][w], &kl, &kr);
          }
          ApplyMp3StereoReordered(header, sfb, w, is, kl, kr);
        }
    n = kMp3GranuleLines;
  }
  // The subbands that hold the last decoded value, at the least; those
  // above it are not transformed.
  int32_t subbands = 32;
  if (!intensity && n > 0) {
    if (!IsShortGranule(g0)) {
      subbands = (n - 1) / 18 + 1;
    } else {
      int32_t b = gShortBands[13];
      for (int sfb = 0; sfb < 13; ++sfb)
        if (3 * gShortBands[sfb + 1] + 2 >= n) {
          b = gShortBands[sfb + 1];
          break;
        }
      // The reordering spreads a short band over its whole width, so the count is taken from the
      // end of the band. At 44.1 kHz 60 lines end in the band up to 22, that is 66 reordered
      // lines, and (22 - 1) / 6 + 1 = 4 subbands.
      subbands = std::min(32, (b - 1) / 6 + 1);
    }
  } else if (!intensity) {
    subbands = 0;
  }
  // Alias reduction carries the last subband's lines into the next one,
  // which is therefore transformed too.
  gNonZero[0] = gNonZero[1] = std::min(std::max(subbands, 0) + 1, 32);
}

// ---- Alias reduction and the hybrid filter bank ----

void ReduceMp3Aliasing(int32_t channel, const Mp3GranuleInfo& info) {
  // Pure short granules have no alias reduction; a mixed one has it only at the border between its
  // two long subbands. Run this after stereo and before RunMp3FilterBank, which overwrites the
  // lines.
  if (IsShortGranule(info) && !info.mixed_block_flag) return;
  const int32_t last = IsShortGranule(info) ? 1 : 31;
  float* x = gSpectrum[channel];
  for (int sb = 1; sb <= last; ++sb) {
    float* hi = x + 18 * sb;
    float lo[8];
    for (int i = 0; i < 8; ++i) lo[i] = hi[-1 - i];
    for (int q = 0; q < 8; q += 4) {
      Lanes4 l = {lo[q], lo[q + 1], lo[q + 2], lo[q + 3]};
      Lanes4 h = {hi[q], hi[q + 1], hi[q + 2], hi[q + 3]};
      const Lanes4 cs = {gCs[q], gCs[q + 1], gCs[q + 2], gCs[q + 3]};
      const Lanes4 ca = {gCa[q], gCa[q + 1], gCa[q + 2], gCa[q + 3]};
      const Lanes4 newLo = l * cs - h * ca;
      const Lanes4 newHi = h * cs + l * ca;
      for (int j = 0; j < 4; ++j) {
        hi[-1 - (q + j)] = newLo[j];
        hi[q + j] = newHi[j];
      }
    }
  }
}

// Transforms the 18 lines of one subband into 18 time samples in the same place. The first half of
// the windowed output is added to the overlap of the previous granule, the second half becomes the
// new overlap, so each subband must pass here (or through the silent path of RunMp3FilterBank)
// exactly once per granule.
void Mp3HybridSynthesis(int32_t blockType, int32_t subband, int32_t channel) {
  float* in = gSpectrum[channel] + 18 * subband;
  float* overlap = gOverlap[channel] + 18 * subband;
  float z[36];
  if (blockType != 2) {
    float y[18];
    for (int r = 0; r < 18; ++r) {
      Lanes4 acc = {0, 0, 0, 0};
      for (int k = 0; k < 16; k += 4) {
        const Lanes4 a = {in[k], in[k + 1], in[k + 2], in[k + 3]};
        const Lanes4 c = {gImdctLong[r][k], gImdctLong[r][k + 1], gImdctLong[r][k + 2], gImdctLong[r][k + 3]};
        acc += a * c;
      }
      y[r] = acc[0] + acc[1] + acc[2] + acc[3] + in[16] * gImdctLong[r][16] + in[17] * gImdctLong[r][17];
    }
    // The 36 outputs from 18 by the transform's symmetries.
    const float* w = gImdctWindows[blockType & 3];
    for (int i = 0; i < 9; ++i) {
      z[i] = y[i] * w[i];
      z[17 - i] = -y[i] * w[17 - i];
      z[18 + i] = y[9 + i] * w[18 + i];
      z[35 - i] = y[9 + i] * w[35 - i];
    }
  } else {
    std::memset(z, 0, sizeof z);
    for (int win = 0; win < 3; ++win) {
      for (int i = 0; i < 12; ++i) {
        float s = 0;
        for (int k = 0; k < 6; ++k) s += in[3 * k + win] * gImdctShortFull[i][k];
        // The lines of the three windows are interleaved, hence 3 * k + win. The 12-sample outputs
        // start at 6, 12 and 18 and overlap by half; the first and last six of the 36 stay zero.
        z[6 + 6 * win + i] += s * gImdctWindows[2][i];
      }
    }
  }
  for (int i = 0; i < 18; ++i) {
    in[i] = z[i] + overlap[i];
    overlap[i] = z[18 + i];
  }
  // Every second subband comes out of the polyphase bank with its frequencies reversed; negating
  // the odd samples turns them round again.
  if (subband & 1)
    for (int i = 1; i < 18; i += 2) in[i] = -in[i];
}

void RunMp3FilterBank(int32_t channel, const Mp3GranuleInfo& info) {
  const int32_t type = info.window_switching_flag ? info.block_type : 0;
  float* x = gSpectrum[channel];
  for (int sb = 0; sb < 32; ++sb) {
    // The two lowest subbands of a mixed granule are long and use the normal window, whatever the
    // block type says.
    const int32_t blockType = (info.window_switching_flag && info.mixed_block_flag && sb < 2) ? 0 : type;
    bool silent = sb >= 2 && sb >= gNonZero[channel];
    if (!silent && sb >= 2) {
      // A subband of zeros transforms to zeros: only the overlap is left.
      silent = true;
      for (int i = 0; i < 18 && silent; ++i) silent = x[18 * sb + i] == 0.0f;
    }
    if (!silent) {
      Mp3HybridSynthesis(blockType, sb, channel);
      continue;
    }
    float* out = x + 18 * sb;
    float* overlap = gOverlap[channel] + 18 * sb;
    // Gives what Mp3HybridSynthesis would for 18 zero lines: the old overlap goes out, with the
    // same sign change, and the new overlap is zero.
    for (int i = 0; i < 18; ++i) {
      out[i] = (sb & 1) && (i & 1) ? -overlap[i] : overlap[i];
      overlap[i] = 0.0f;
    }
  }
}

// ---- Polyphase synthesis ----

void Mp3PolyphaseSynthesis(int32_t channel, int32_t timeSlot, int16_t* pcm, int32_t channels) {
  float samples[32], x[32];
  for (int sb = 0; sb < 32; ++sb) samples[sb] = gSpectrum[channel][18 * sb + timeSlot];
  Dct<32>(samples, x, gDctScale);
  int32_t& offset = gRingOffset[channel];
  // The mask makes the offset wrap: from 0 it goes to 960, and the newest vector overwrites the
  // oldest of the sixteen.
  offset = (offset - 64) & 1023;
  float* v = gRing[channel] + offset;
  // V from the transform: V[i] = X[i + 16], 0, then the mirrored halves.
  for (int i = 0; i < 16; ++i) v[i] = x[i + 16];
  v[16] = 0.0f;
  for (int i = 17; i < 48; ++i) v[i] = -x[48 - i];
  for (int i = 48; i < 64; ++i) v[i] = -x[i - 48];
  Lanes4 acc[8] = {};
  for (int i = 0; i < 16; ++i) {
    // Takes alternately the first half of one vector and the second half of the next: offsets 0,
    // 96, 128, 224 and so on. The start is always a multiple of 32, so a run of 32 values never
    // crosses the end of the ring.
    const float* u = gRing[channel] + ((offset + (i >> 1) * 128 + (i & 1) * 96) & 1023);
    const float* d = gSynthesisWindow + 32 * i;
    for (int q = 0; q < 8; ++q) {
      Lanes4 a, b;
      std::memcpy(&a, u + 4 * q, sizeof a);
      std::memcpy(&b, d + 4 * q, sizeof b);
      acc[q] += a * b;
    }
  }
  // Channels are interleaved: slot 2 of the right channel in stereo starts at 2 * 32 * 2 + 1 = 129
  // and goes on in steps of 2.
  int16_t* out = pcm + static_cast<ptrdiff_t>(timeSlot) * 32 * channels + channel;
  for (int q = 0; q < 8; ++q)
    for (int j = 0; j < 4; ++j) out[(4 * q + j) * channels] = ToSample(acc[q][j]);
}
