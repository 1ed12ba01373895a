// -lh5- decoding. Every count and code length read from the stream is checked
// against its alphabet before it is used, and reading past the announced
// packed length is an error, not a source of zero bits.
#include "foundation/codecs/lzh.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/byte_reader.h"
#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"

namespace {

// Must stay a power of two: positions in the window wrap with & (kWindowSize - 1).
constexpr int kWindowSize = 8192;
constexpr int kCharCodes = 510;      // 256 literals and the lengths 3..256
constexpr int kCharCountBits = 9;
constexpr int kPreTreeCodes = 19;
constexpr int kPreTreeCountBits = 5;
constexpr int kPreTreeSpecial = 3;   // a 2-bit run of zero lengths follows the third
constexpr int kPositionCodes = 14;
constexpr int kPositionCountBits = 4;
constexpr int kMaxCodeLength = 16;
constexpr int kCharTableBits = 12;
constexpr int kSmallTableBits = 8;
// A full binary tree with 510 leaves has 509 inner nodes, and both share one numbering, so indices
// run to 1018.
constexpr int kBranches = 2 * kCharCodes - 1;  // 1019
constexpr int kMinMatch = 3;
// 64 MiB; DecodeAR refuses a larger announced size before it allocates anything.
constexpr int32_t kMaxDecodedPicture = 64 << 20;

// The next tableBits bits index `table`. An entry below the alphabet size is a finished code; a
// larger one is a branch node whose children are in left and right at that index.
struct HuffmanTable {
  uint16_t* table;
  int tableBits;
  uint16_t left[kBranches];
  uint16_t right[kBranches];
};

struct LzhState {
  // Input and output.
  bool inputIsFile;
  const uint8_t* inputBytes;
  FILE* inputFile;
  int32_t packedLength;
  int32_t inputRead;
  bool outputIsFile;
  uint8_t* outputBytes;
  FILE* outputFile;
  // LzhWriteOutput takes a negative value as no limit.
  int32_t outputLimit;
  int32_t outputCount;
  // Bits, most significant first: `bitCount` valid bits at the top of `bits`.
  uint64_t bits;
  int bitCount;
  // Counts bits used, not bits loaded, so it also counts the zeros that stand in after the end of
  // the input.
  int64_t bitsConsumed;
  bool failed;
  // The current block.
  uint16_t blockCount;
  uint8_t charLength[kCharCodes];
  uint8_t smallLength[kPreTreeCodes];  // pre-tree, then position lengths
  uint8_t positionLength[kPositionCodes];
  uint16_t charTable[1 << kCharTableBits];
  uint16_t preTreeTable[1 << kSmallTableBits];
  uint16_t positionTable[1 << kSmallTableBits];
  HuffmanTable charCodes;
  HuffmanTable preTree;
  HuffmanTable positions;
  // A match cut by the end of a step.
  int pendingLength;
  // Window index of the next byte to copy when the following step resumes the match.
  int pendingSource;
  // Serves as both match history and output buffer: each step decodes into it from index 0 and is
  // then written out.
  uint8_t window[kWindowSize];
};

LzhState gLzh;

// Stops at packedLength even if a file goes on, so data behind the packed stream is not read.
int LzhReadInputByte() {
  LzhState& s = gLzh;
  if (s.inputRead >= s.packedLength) return -1;
  int byte;
  if (s.inputIsFile) {
    byte = getc(s.inputFile);
    if (byte == EOF) return -1;
  } else {
    byte = s.inputBytes[s.inputRead];
  }
  ++s.inputRead;
  return byte;
}

// Keeps at least 32 bits in the buffer; past the packed length the bits are 0
// (the buffer looks ahead), and using them is caught by the consumed count.
void FillLzhBits() {
  LzhState& s = gLzh;
  // A new byte goes right below the valid bits, which needs 8 free places: at 56 bits the shift is
  // 0 and the buffer is full.
  while (s.bitCount <= 56) {
    const int byte = LzhReadInputByte();
    s.bits |= uint64_t(byte < 0 ? 0 : byte) << (56 - s.bitCount);
    s.bitCount += 8;
  }
}

// Zero needs its own case because shifting a 64-bit value by 64 is undefined.
uint32_t PeekLzhBits(int n) { return n == 0 ? 0 : static_cast<uint32_t>(gLzh.bits >> (64 - n)); }

void DropLzhBits(int n) {
  LzhState& s = gLzh;
  s.bits <<= n;
  s.bitCount -= n;
  s.bitsConsumed += n;
  if (s.bitCount < 32) FillLzhBits();
}

uint32_t GetLzhBits(int n) {
  const uint32_t value = PeekLzhBits(n);
  DropLzhBits(n);
  return value;
}

void InitLzhBitBuffer() {
  gLzh.bits = 0;
  gLzh.bitCount = 0;
  gLzh.bitsConsumed = 0;
  FillLzhBits();
}

// Only the first failure of a run raises an alert; the false result lets callers return it
// directly.
bool Fail(const char* what) {
  if (!gLzh.failed) ReportUnpackError("%s", what);
  gLzh.failed = true;
  return false;
}

// The canonical construction of the format. The lengths (each at most 16)
// must fill the code space exactly, or all be 0.
bool MakeHuffmanTable(int codeCount, const uint8_t* lengths, HuffmanTable& t) {
  uint32_t count[kMaxCodeLength + 1] = {};
  // A length above 16 would index past count, so the readers of lengths must keep to that limit.
  for (int i = 0; i < codeCount; ++i) ++count[lengths[i]];
  uint32_t start[kMaxCodeLength + 2] = {};
  // Start codes are left-aligned in 16 bits. Lengths 1, 2, 2 give start[2] = 32768 and start[3] =
  // 32768 + 2 * 16384 = 65536, a full code space.
  for (int len = 1; len <= kMaxCodeLength; ++len) start[len + 1] = start[len] + (count[len] << (16 - len));
  if (start[kMaxCodeLength + 1] != (1u << 16) && start[kMaxCodeLength + 1] != 0) return Fail("Bad table");

  const int tableBits = t.tableBits;
  const int tableSize = 1 << tableBits;
  const int shift = 16 - tableBits;
  uint32_t weight[kMaxCodeLength + 1] = {};
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    if (len <= tableBits) {
      // Codes that fit the table are counted in table entries from here on, longer ones stay in
      // 16-bit units. With 8 table bits, a length 2 code starting at 0x4000 starts at entry 64 and
      // fills 64 entries.
      start[len] >>= shift;
      weight[len] = 1u << (tableBits - len);
    } else {
      weight[len] = 1u << (16 - len);
    }
  }
  // Zero marks a slot without a branch node, which the tree building below relies on.
  std::memset(t.table, 0, sizeof(uint16_t) * static_cast<size_t>(tableSize));
  std::memset(t.left, 0, sizeof t.left);
  std::memset(t.right, 0, sizeof t.right);
  int available = codeCount;  // branch nodes are numbered from the alphabet size on
  // Selects the first bit after the table index; k moves left one place per level so the same mask
  // tests each following bit.
  const uint32_t firstBranchBit = 1u << (15 - tableBits);
  for (int code = 0; code < codeCount; ++code) {
    const int len = lengths[code];
    if (len == 0) continue;
    const uint32_t next = start[len] + weight[len];
    if (len <= tableBits) {
      if (next > static_cast<uint32_t>(tableSize)) return Fail("Bad table");
      for (uint32_t i = start[len]; i < next; ++i) t.table[i] = static_cast<uint16_t>(code);
    } else {
      uint32_t k = start[len];
      if ((k >> shift) >= static_cast<uint32_t>(tableSize)) return Fail("Bad table");
      // The top bits choose the table slot and the rest walk down the tree: a 14-bit code in a
      // 12-bit table takes two levels.
      uint16_t* slot = &t.table[k >> shift];
      for (int depth = len - tableBits; depth > 0; --depth) {
        if (*slot == 0) {
          if (available >= kBranches) return Fail("Bad table");
          t.left[available] = t.right[available] = 0;
          *slot = static_cast<uint16_t>(available++);
        }
        if (*slot < codeCount) return Fail("Bad table");  // a code below a shorter one
        slot = (k & firstBranchBit) ? &t.right[*slot] : &t.left[*slot];
        k <<= 1;
      }
      *slot = static_cast<uint16_t>(code);
    }
    // The next code of the same length begins where this one ends, so codes must be visited in
    // ascending order.
    start[len] = next;
  }
  return true;
}

// Fills a table so that every lookup gives the one code and takes no bits.
void MakeSingleCodeTable(int tableBits, uint16_t code, HuffmanTable& t) {
  for (int i = 0; i < (1 << tableBits); ++i) t.table[i] = code;
}

int DecodeWith(const HuffmanTable& t, int codeCount, const uint8_t* lengths) {
  int code = t.table[PeekLzhBits(t.tableBits)];
  if (code >= codeCount) {
    // The first bit below the table index: bit 51 for a 12-bit table.
    uint64_t mask = uint64_t{1} << (63 - t.tableBits);
    do {
      code = (gLzh.bits & mask) ? t.right[code] : t.left[code];
      mask >>= 1;
    } while (code >= codeCount && mask);
  }
  // The lookup only peeked, so just the code's own length is consumed; in a single-code table that
  // length is 0.
  DropLzhBits(lengths[code]);
  return code;
}

bool ReadLzhPtLengths(int codeCount, int countBits, int special, uint8_t* lengths, HuffmanTable& t) {
  const int n = static_cast<int>(GetLzhBits(countBits));
  // A count of 0 means that one code stands for the whole alphabet, and its number follows in the
  // same field width.
  if (n == 0) {
    const uint16_t code = static_cast<uint16_t>(GetLzhBits(countBits));
    if (code >= codeCount) return Fail("Bad table");
    std::memset(lengths, 0, static_cast<size_t>(codeCount));
    MakeSingleCodeTable(t.tableBits, code, t);
    return true;
  }
  if (n > codeCount) return Fail("Bad table");
  int i = 0;
  while (i < n) {
    int len = static_cast<int>(PeekLzhBits(3));
    if (len == 7) {
      // Three bits hold lengths 0 to 6. For 7 and up, each further 1 bit adds one and a 0 ends the
      // run: 1110 is 7 and takes 4 bits, 11110 is 8 and takes 5.
      uint64_t mask = uint64_t{1} << 60;
      while ((gLzh.bits & mask) && len <= kMaxCodeLength) {
        mask >>= 1;
        ++len;
      }
      if (len > kMaxCodeLength) return Fail("Bad table");
    }
    DropLzhBits(len < 7 ? 3 : len - 3);
    lengths[i++] = static_cast<uint8_t>(len);
    // i is at least 1 here, so a `special` of -1 turns the zero run off, as for the position
    // codes.
    if (i == special) {
      int zeros = static_cast<int>(GetLzhBits(2));
      if (i + zeros > codeCount) return Fail("Bad table");
      while (zeros-- > 0) lengths[i++] = 0;
    }
  }
  while (i < codeCount) lengths[i++] = 0;
  return MakeHuffmanTable(codeCount, lengths, t);
}

// The character lengths are themselves Huffman coded, so the pre-tree and smallLength must be
// ready before this runs.
bool ReadCharLengths() {
  LzhState& s = gLzh;
  const int n = static_cast<int>(GetLzhBits(kCharCountBits));
  if (n == 0) {
    const uint16_t code = static_cast<uint16_t>(GetLzhBits(kCharCountBits));
    if (code >= kCharCodes) return Fail("Bad table");
    std::memset(s.charLength, 0, sizeof s.charLength);
    MakeSingleCodeTable(kCharTableBits, code, s.charCodes);
    return true;
  }
  if (n > kCharCodes) return Fail("Bad table");
  int i = 0;
  while (i < n) {
    int c = DecodeWith(s.preTree, kPreTreeCodes, s.smallLength);
    if (c <= 2) {
      // Code 0 is one zero length, code 1 a run of 3 to 18, code 2 a run of 20 to 531. The longest
      // run exceeds the alphabet, hence the check before writing.
      int zeros = c == 0 ? 1 : c == 1 ? static_cast<int>(GetLzhBits(4)) + 3 : static_cast<int>(GetLzhBits(kCharCountBits)) + 20;
      if (i + zeros > kCharCodes) return Fail("Bad table");
      while (zeros-- > 0) s.charLength[i++] = 0;
    } else {
      // Codes 3 to 18 give lengths 1 to 16, which keeps within the limit of MakeHuffmanTable.
      s.charLength[i++] = static_cast<uint8_t>(c - 2);
    }
  }
  while (i < kCharCodes) s.charLength[i++] = 0;
  return MakeHuffmanTable(kCharCodes, s.charLength, s.charCodes);
}

bool ReadBlockHeader() {
  LzhState& s = gLzh;
  s.blockCount = static_cast<uint16_t>(GetLzhBits(16));
  // The && chain follows the order of the tables in the stream and stops at the first bad one.
  return ReadLzhPtLengths(kPreTreeCodes, kPreTreeCountBits, kPreTreeSpecial, s.smallLength, s.preTree) &&
         ReadCharLengths() &&
         ReadLzhPtLengths(kPositionCodes, kPositionCountBits, -1, s.positionLength, s.positions);
}

// The next character or length code; -1 when a new block's tables are bad.
int DecodeLzhChar() {
  LzhState& s = gLzh;
  // Tables last for blockCount codes; the next header follows directly in the bit stream, without
  // byte alignment.
  if (s.blockCount == 0 && !ReadBlockHeader()) return -1;
  --s.blockCount;
  return DecodeWith(s.charCodes, kCharCodes, s.charLength);
}

int DecodeLzhPosition() {
  const int p = DecodeWith(gLzh.positions, kPositionCodes, gLzh.positionLength);
  // p gives the number of significant bits, and the leading 1 is not sent: p = 4 reads 3 bits for
  // 8 to 15, and p = 13 reaches 8191, the farthest position in the window.
  return p == 0 ? 0 : (1 << (p - 1)) + static_cast<int>(GetLzhBits(p - 1));
}

// Call SetLzhStreams first: filling the bit buffer reads input at once.
void StartLzhDecode() {
  InitLzhBitBuffer();
  gLzh.blockCount = 0;
  gLzh.pendingLength = 0;
  gLzh.pendingSource = 0;
}

// Decodes count bytes into the window from its start; false on a bad table.
bool LzhDecodeBlock(int count, uint8_t* window) {
  LzhState& s = gLzh;
  int place = 0;
  // Finishes the match that the previous step cut off before any new code is read.
  while (s.pendingLength > 0 && place < count) {
    window[place++] = window[s.pendingSource];
    s.pendingSource = (s.pendingSource + 1) & (kWindowSize - 1);
    --s.pendingLength;
  }
  while (place < count) {
    const int c = DecodeLzhChar();
    if (c < 0) return false;
    if (c < 256) {
      window[place++] = static_cast<uint8_t>(c);
      continue;
    }
    // Code 256 is length 3 and code 509 is length 256.
    int length = c - (256 - kMinMatch);
    // Position 0 is the byte just before. The mask wraps negative results to the window's end:
    // place 2 with position 4 gives -3, that is 8189, a byte left by the previous step.
    int source = (place - DecodeLzhPosition() - 1) & (kWindowSize - 1);
    while (length > 0 && place < count) {
      // Copies one byte at a time because source and target may overlap: position 0 with length 5
      // repeats the last byte five times.
      window[place++] = window[source];
      source = (source + 1) & (kWindowSize - 1);
      --length;
    }
    // Zero when the match was completed, otherwise the part left for the next call.
    s.pendingLength = length;
    s.pendingSource = source;
  }
  return true;
}

int32_t LzhWriteOutput(const uint8_t* bytes, int32_t count) {
  LzhState& s = gLzh;
  // Cuts the write to the room left, so the return value can be smaller than the count asked for.
  if (s.outputLimit >= 0 && count > s.outputLimit - s.outputCount) count = s.outputLimit - s.outputCount;
  if (count <= 0) return 0;
  if (s.outputIsFile) {
    count = static_cast<int32_t>(fwrite(bytes, 1, static_cast<size_t>(count), s.outputFile));
  } else {
    std::memcpy(s.outputBytes, bytes, static_cast<size_t>(count));
    s.outputBytes += count;
  }
  s.outputCount += count;
  return count;
}

void SetLzhStreams(bool inputIsFile, void* input, int32_t packedLength, bool outputIsFile, void* output,
                   int32_t outputLimit) {
  LzhState& s = gLzh;
  s.inputIsFile = inputIsFile;
  s.inputFile = inputIsFile ? static_cast<FILE*>(input) : nullptr;
  s.inputBytes = inputIsFile ? nullptr : static_cast<const uint8_t*>(input);
  // A null input counts as empty, and a null output gets a limit of 0, so neither pointer is used.
  s.packedLength = input ? packedLength : 0;
  s.inputRead = 0;
  s.outputIsFile = outputIsFile;
  s.outputFile = outputIsFile ? static_cast<FILE*>(output) : nullptr;
  s.outputBytes = outputIsFile ? nullptr : static_cast<uint8_t*>(output);
  s.outputLimit = output ? outputLimit : 0;
  s.outputCount = 0;
  s.failed = false;
  // The tables differ in size, so each HuffmanTable points to its own array in the state;
  // MakeHuffmanTable needs both pointer and bit count set.
  s.charCodes.table = s.charTable;
  s.charCodes.tableBits = kCharTableBits;
  s.preTree.table = s.preTreeTable;
  s.preTree.tableBits = kSmallTableBits;
  s.positions.table = s.positionTable;
  s.positions.tableBits = kSmallTableBits;
}

}  // namespace

void ReportUnpackError(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer text is cut to fit the buffer, with its terminating zero kept.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ShowErrorAlert("Unrecoverable error while unpacking file: %s", text);
}

int32_t LzhExtract(bool inputIsFile, void* input, int32_t packedLength, bool outputIsFile, void* output,
                   int32_t unpackedLength) {
  if (packedLength < 0) packedLength = 0;
  if (unpackedLength < 0) unpackedLength = 0;
  SetLzhStreams(inputIsFile, input, packedLength, outputIsFile, output, unpackedLength);
  // A match may reach back before the first decoded byte; it then reads zeros instead of leftovers
  // of an earlier run.
  std::memset(gLzh.window, 0, sizeof gLzh.window);
  StartLzhDecode();
  // 64 bits wide because a packed length above 268435455 bytes would overflow an int32_t when
  // multiplied by 8.
  const int64_t packedBits = int64_t{packedLength} * 8;
  int32_t remaining = unpackedLength;
  while (remaining > 0) {
    // Only the last step can be shorter than the window, so each earlier one leaves a full window
    // of history for the next.
    const int step = remaining < kWindowSize ? remaining : kWindowSize;
    if (!LzhDecodeBlock(step, gLzh.window)) break;
    // Tested before writing, so a step that used made-up zero bits is dropped whole.
    if (gLzh.bitsConsumed > packedBits) {
      ReportUnpackError("%s", "packed data shorter than announced");
      break;
    }
    if (LzhWriteOutput(gLzh.window, step) != step) break;
    remaining -= step;
  }
  return gLzh.outputCount;
}

int32_t LzhOutputCount() { return gLzh.outputCount; }

Handle DecodeAR(const void* block, int32_t blockLength) {
  ByteReader in(block, blockLength > 0 ? static_cast<size_t>(blockLength) : 0);
  uint32_t unpacked = 0;
  uint32_t packed = 0;
  // The order matters: both sizes must be read before the packed size is checked against the bytes
  // left. That check also keeps the later cast to int32_t in range.
  if (!in.ReadU32BE(unpacked) || !in.ReadU32BE(packed) || !in.CanRead(packed) ||
      unpacked > static_cast<uint32_t>(kMaxDecodedPicture)) {
    DebugPrintf("****Error : DecodeAR");
    return nullptr;
  }
  Handle out = NewHandleTagged(static_cast<int32_t>(unpacked), MakeTag("uzip"));
  if (!out) return nullptr;
  // Equal sizes mean the bytes are stored unpacked and are copied as they are.
  if (unpacked == packed) {
    if (unpacked) std::memcpy(*out, in.Cursor(), unpacked);
    return out;
  }
  const int32_t count = LzhExtract(false, const_cast<uint8_t*>(in.Cursor()), static_cast<int32_t>(packed), false,
                                   unpacked ? *out : nullptr, static_cast<int32_t>(unpacked));
  // A short result means damage, so the partly filled handle is disposed of here; on success it
  // passes to the caller.
  if (count != static_cast<int32_t>(unpacked)) {
    DebugPrintf("****Error : DecodeAR");
    DisposeHandle(out);
    return nullptr;
  }
  return out;
}
