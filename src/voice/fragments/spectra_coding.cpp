#include "voice/fragments/spectra_coding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char kTextCodeAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-+";

// Most significant bit first, never past its block.
class BitReader {
 public:
  BitReader(const uint8_t* bytes, int64_t length) : bytes_(bytes), bits_(length * 8) {}
  bool ReadBit(uint32_t& bit) {
    if (pos_ >= bits_) return false;
    bit = (bytes_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
    ++pos_;
    return true;
  }
  bool ReadBits(int32_t count, uint32_t& value) {
    if (count < 0 || count > 32 || bits_ - pos_ < count) return false;
    uint32_t v = 0;
    for (int32_t i = 0; i < count; ++i) {
      v = (v << 1) | ((bytes_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
      ++pos_;
    }
    value = v;
    return true;
  }

 private:
  const uint8_t* bytes_;
  int64_t bits_;
  int64_t pos_ = 0;
};

class BitWriter {
 public:
  void WriteBits(uint32_t value, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) WriteBit((value >> i) & 1u);
  }
  void WriteBit(uint32_t bit) {
    if (fill_ == 0) bytes.push_back(0);
    if (bit) bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80u >> fill_));
    fill_ = (fill_ + 1) & 7;
  }
  std::vector<uint8_t> bytes;

 private:
  int32_t fill_ = 0;
};

int32_t BitLength(uint32_t v) {
  int32_t n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// The ones of the unary prefix: (m + 1) x k bits, at most 32, must hold the value.
int64_t RunLength(uint32_t u, int32_t k) {
  const int32_t bits = std::max(1, BitLength(u));
  return (bits + k - 1) / k - 1;
}

uint32_t FoldSign(int32_t v) {
  return v < 0 ? (static_cast<uint32_t>(-static_cast<int64_t>(v)) << 1) | 1u : static_cast<uint32_t>(v) << 1;
}

void PutU32BE(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t GetU32BE(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The row prediction; the values are whole numbers as floats, the
// prediction is truncated to a whole number.
double PredictValue(const float* values, int32_t columns, int32_t row, int32_t column) {
  const float* above = values + static_cast<int64_t>(row - 1) * columns;
  if (column == 0) return above[0];
  const float* here = values + static_cast<int64_t>(row) * columns;
  return std::trunc(double{here[column - 1]} + double{above[column]} - double{above[column - 1]});
}

}  // namespace

int32_t TextCodeValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  if (c == '-') return 62;
  if (c == '+') return 63;
  return -1;
}

bool DecodeTextCodedBytes(const char* chars, int64_t charCount, uint8_t* out, int64_t byteCount) {
  if (byteCount < 0 || charCount < TextCodedDataChars(byteCount)) return false;
  uint32_t acc = 0;
  int32_t held = 0;
  int64_t next = 0;
  for (int64_t i = 0; i < byteCount; ++i) {
    while (held < 8) {
      const int32_t v = TextCodeValue(static_cast<unsigned char>(chars[next++]));
      if (v < 0) return false;
      acc = (acc << 6) | static_cast<uint32_t>(v);
      held += 6;
    }
    out[i] = static_cast<uint8_t>(acc >> (held - 8));
    held -= 8;
    acc &= (1u << held) - 1u;
  }
  return true;
}

std::string EncodeTextCodedBytes(const uint8_t* bytes, int64_t byteCount) {
  std::string out;
  out.reserve(static_cast<size_t>(TextCodedDataChars(byteCount)));
  uint32_t acc = 0;
  int32_t held = 0;
  for (int64_t i = 0; i < byteCount; ++i) {
    acc = (acc << 8) | bytes[i];
    held += 8;
    while (held >= 6) {
      out.push_back(kTextCodeAlphabet[(acc >> (held - 6)) & 63u]);
      held -= 6;
    }
    acc &= (1u << held) - 1u;
  }
  if (held > 0) out.push_back(kTextCodeAlphabet[(acc << (6 - held)) & 63u]);
  return out;
}

bool UnpackRiceValues(const uint8_t* bytes, int32_t length, int32_t* out, int32_t count, bool isSigned) {
  if (count <= 0) return count == 0;
  if (!bytes || length < 1) return false;
  const uint32_t k = bytes[0];
  if (k == 0) {
    if ((length - 1) / 4 < count) return false;
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<int32_t>(GetU32BE(bytes + 1 + 4 * static_cast<int64_t>(i)));
    return true;
  }
  BitReader in(bytes + 1, length - 1);
  for (int32_t i = 0; i < count; ++i) {
    int64_t ones = 0;
    uint32_t bit = 0;
    for (;;) {
      if (!in.ReadBit(bit)) return false;  // a run that never ends inside the block
      if (!bit) break;
      ++ones;
    }
    const int64_t width = std::min<int64_t>(32, (ones + 1) * k);
    uint32_t u = 0;
    if (!in.ReadBits(static_cast<int32_t>(width), u)) return false;
    if (isSigned) {
      const int64_t magnitude = u >> 1;
      out[i] = static_cast<int32_t>((u & 1u) ? -magnitude : magnitude);
    } else {
      out[i] = static_cast<int32_t>(u);
    }
  }
  return true;
}

std::vector<uint8_t> EncodeRiceValues(const int32_t* values, int32_t count, bool isSigned) {
  std::vector<uint32_t> folded(static_cast<size_t>(std::max(0, count)));
  for (int32_t i = 0; i < count; ++i)
    folded[static_cast<size_t>(i)] = isSigned ? FoldSign(values[i]) : static_cast<uint32_t>(values[i]);
  // The cheapest parameter; raw words when nothing beats them.
  int32_t bestK = 0;
  int64_t bestBits = int64_t{32} * count;
  for (int32_t k = 1; k <= 32; ++k) {
    int64_t bits = 0;
    for (uint32_t u : folded) {
      const int64_t m = RunLength(u, k);
      bits += m + 1 + std::min<int64_t>(32, (m + 1) * k);
    }
    if (bits < bestBits) {
      bestBits = bits;
      bestK = k;
    }
  }
  std::vector<uint8_t> out{static_cast<uint8_t>(bestK)};
  if (bestK == 0) {
    // Raw words carry the values as they are, sign and all.
    for (int32_t i = 0; i < count; ++i) PutU32BE(out, static_cast<uint32_t>(values[i]));
    return out;
  }
  BitWriter bits;
  for (uint32_t u : folded) {
    const int64_t m = RunLength(u, bestK);
    for (int64_t i = 0; i < m; ++i) bits.WriteBit(1);
    bits.WriteBit(0);
    bits.WriteBits(u, static_cast<int32_t>(std::min<int64_t>(32, (m + 1) * bestK)));
  }
  out.insert(out.end(), bits.bytes.begin(), bits.bytes.end());
  return out;
}

std::vector<uint8_t> EncodeRicePackedSpectra(const float* values, int32_t rows, int32_t columns) {
  if (rows <= 0 || columns <= 0) return {};
  const int64_t total = int64_t{rows} * columns;
  std::vector<double> wanted(static_cast<size_t>(total));
  for (int64_t i = 0; i < total; ++i) {
    wanted[static_cast<size_t>(i)] = std::round(double{values[i]});
    if (!(std::fabs(wanted[static_cast<size_t>(i)]) <= 2147483647.0)) return {};
  }
  // The encoder keeps what the reader will hold, so each residual undoes
  // exactly the prediction the reader makes.
  std::vector<float> held(static_cast<size_t>(total));
  std::vector<int32_t> first(static_cast<size_t>(columns));
  double previous = 0;
  for (int32_t j = 0; j < columns; ++j) {
    const double d = wanted[static_cast<size_t>(j)] - previous;
    if (!(std::fabs(d) <= 2147483647.0)) return {};
    first[static_cast<size_t>(j)] = static_cast<int32_t>(d);
    previous += d;
    held[static_cast<size_t>(j)] = static_cast<float>(previous);
  }
  std::vector<uint8_t> out;
  const std::vector<uint8_t> firstBlock = EncodeRiceValues(first.data(), columns, true);
  PutU32BE(out, static_cast<uint32_t>(firstBlock.size()));
  out.insert(out.end(), firstBlock.begin(), firstBlock.end());
  if (rows < 2) return out;
  std::vector<int32_t> residuals(static_cast<size_t>(total - columns));
  for (int32_t i = 1; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) {
      const size_t at = static_cast<size_t>(int64_t{i} * columns + j);
      const double prediction = PredictValue(held.data(), columns, i, j);
      const double r = wanted[at] - prediction;
      if (!(std::fabs(r) <= 2147483647.0)) return {};
      residuals[at - static_cast<size_t>(columns)] = static_cast<int32_t>(r);
      held[at] = static_cast<float>(prediction + r);
    }
  PutU32BE(out, static_cast<uint32_t>(residuals.size()));
  const std::vector<uint8_t> rest = EncodeRiceValues(residuals.data(), static_cast<int32_t>(residuals.size()), true);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

bool DecodeRiceSpectraValues(const uint8_t* bytes, int32_t length, float* values, int32_t rows, int32_t columns) {
  if (rows <= 0 || columns <= 0 || !values) return false;
  const int64_t total = int64_t{rows} * columns;
  std::fill(values, values + total, 0.0f);
  if (!bytes || length < 4) return false;
  const int64_t firstSize = GetU32BE(bytes);
  if (firstSize > int64_t{length} - 4) return false;
  std::vector<int32_t> read(static_cast<size_t>(total));
  if (!UnpackRiceValues(bytes + 4, static_cast<int32_t>(firstSize), read.data(), columns, true)) return false;
  if (rows >= 2) {
    const int64_t restAt = 4 + firstSize + 4;
    if (restAt > length ||
        !UnpackRiceValues(bytes + restAt, static_cast<int32_t>(length - restAt), read.data() + columns,
                          static_cast<int32_t>(total - columns), true)) {
      return false;
    }
  }
  int64_t sum = 0;
  for (int32_t j = 0; j < columns; ++j) {
    sum += read[static_cast<size_t>(j)];
    values[j] = static_cast<float>(sum);
  }
  for (int32_t i = 1; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) {
      const size_t at = static_cast<size_t>(int64_t{i} * columns + j);
      values[at] = static_cast<float>(PredictValue(values, columns, i, j) + read[at]);
    }
  return true;
}
