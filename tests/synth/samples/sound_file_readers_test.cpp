#include "synth/samples/sound_file_readers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "platform/wav_header.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Le16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Be32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Be16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

Bytes Chunk(const char* id, const Bytes& body) {
  Bytes b;
  Id(b, id);
  Le32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  Id(body, "WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  Id(b, "RIFF");
  Le32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t mask = 0, uint16_t subTag = 1) {
  Bytes b;
  Le16(b, tag);
  Le16(b, channels);
  Le32(b, rate);
  Le32(b, rate * bits * channels / 8);
  Le16(b, static_cast<uint16_t>(channels * bits / 8));
  Le16(b, bits);
  if (tag == 65534) {
    Le16(b, 22);
    Le16(b, bits);
    Le32(b, mask);
    Le16(b, subTag);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 14);
  }
  return b;
}

Bytes Sampler(uint32_t rootKey, const std::vector<std::array<uint32_t, 3>>& loops, uint32_t claimedLoops) {
  Bytes b;
  for (uint32_t v : {0u, 0u, 22675u, rootKey, 0u, 0u, 0u, claimedLoops, 0u}) Le32(b, v);
  for (const auto& l : loops)
    for (uint32_t v : {1u, 0u, l[0], l[1], l[2], 0u}) Le32(b, v);
  return b;
}

Bytes Cue(const std::vector<uint32_t>& offsets, uint32_t claimed) {
  Bytes b;
  Le32(b, claimed);
  uint32_t id = 1;
  for (uint32_t o : offsets) {
    for (uint32_t v : {id++, 0u}) Le32(b, v);
    Id(b, "data");
    for (uint32_t v : {0u, 0u, o}) Le32(b, v);
  }
  return b;
}

struct Parsed {
  int16_t ok;
  SoundParseResults r;
  uint32_t at;  // source position after parsing
};

Parsed Parse(const Bytes& bytes) {
  SoundSource s = SoundSourceOfMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  Parsed p{};
  p.ok = ParseSoundFileChunks(&s, &p.r);
  p.at = s.position;
  return p;
}

const Bytes kSamples = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(WavParser, FormatsAndChunkOrders) {
  const Bytes data = Chunk("data", kSamples);
  const struct {
    const char* name;
    Bytes file;
    int16_t ok;
    uint32_t rate;
    uint16_t bits;
    uint16_t channels;
    uint32_t kind;
  } cases[] = {
      {"16-bit stereo", Riff({Chunk("fmt ", Format(1, 2, 44100, 16)), data}), 1, 44100, 16, 2, 3},
      {"8-bit mono", Riff({Chunk("fmt ", Format(1, 1, 8000, 8)), data}), 1, 8000, 8, 1, 1},
      {"24-bit stereo", Riff({Chunk("fmt ", Format(1, 2, 48000, 24)), data}), 1, 48000, 24, 2, 3},
      {"extensible 5.1", Riff({Chunk("fmt ", Format(65534, 6, 96000, 24, 0x3F)), data}), 1, 96000, 24, 6, 0x3F},
      {"data before fmt, odd junk between", Riff({Chunk("LIST", {1, 2, 3}), data, Chunk("fmt ", Format(1, 1, 22050, 16))}),
       1, 22050, 16, 1, 1},
      {"12-bit samples in 16-bit words", Riff({Chunk("fmt ", Format(1, 1, 8000, 12)), data}), 1, 8000, 16, 1, 1},
      {"float samples", Riff({Chunk("fmt ", Format(3, 1, 22050, 32)), data}), 0, 0, 0, 0, 0},
      {"extensible float", Riff({Chunk("fmt ", Format(65534, 2, 48000, 32, 3, 3)), data}), 0, 0, 0, 0, 0},
      {"no data chunk", Riff({Chunk("fmt ", Format(1, 1, 8000, 8))}), 0, 0, 0, 0, 0},
      {"no format chunk", Riff({data}), 0, 0, 0, 0, 0},
      {"a format chunk too short", Riff({Chunk("fmt ", Bytes(14, 1)), data}), 0, 0, 0, 0, 0},
      {"no channel", Riff({Chunk("fmt ", Format(1, 0, 8000, 8)), data}), 0, 0, 0, 0, 0},
      {"a rate of 0", Riff({Chunk("fmt ", Format(1, 1, 0, 8)), data}), 0, 0, 0, 0, 0},
      {"64-bit samples", Riff({Chunk("fmt ", Format(1, 1, 8000, 64)), data}), 0, 0, 0, 0, 0},
      {"not WAVE", [] {
         Bytes b = Riff({Chunk("fmt ", Format(1, 1, 8000, 8)), Chunk("data", kSamples)});
         std::memcpy(b.data() + 8, "AVI ", 4);
         return b;
       }(), 0, 0, 0, 0, 0},
      {"nothing", {}, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(c.file);
    EXPECT_EQ(p.ok, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p.r.rate, c.rate);
    EXPECT_EQ(p.r.bits, c.bits);
    EXPECT_EQ(p.r.channels, c.channels);
    EXPECT_EQ(p.r.channelKind, c.kind);
    EXPECT_EQ(p.r.dataSize, kSamples.size());
    ASSERT_LE(p.at + kSamples.size(), c.file.size());
    EXPECT_EQ(0, std::memcmp(c.file.data() + p.at, kSamples.data(), kSamples.size()));
  }
}

TEST(WavParser, LoopsFromLoopCueAndSamplerChunks) {
  const Bytes fmt = Chunk("fmt ", Format(1, 1, 22050, 16));
  const Bytes data = Chunk("data", kSamples);
  const struct {
    const char* name;
    Bytes extra;
    uint32_t start, end;
    uint16_t root;
  } cases[] = {
      {"sampler loop with half a sample", Chunk("smpl", Sampler(57, {{100, 199, 0x80000000u}}, 1)), 100, 0x800000C8u, 57},
      {"the last of two loops wins", Chunk("smpl", Sampler(60, {{1, 2, 0}, {300, 399, 0}}, 2)), 300, 400, 60},
      {"a loop count past the chunk", Chunk("smpl", Sampler(61, {{10, 19, 0}}, 0x7FFFFFFF)), 10, 20, 61},
      {"a loop count past the chunk, a chunk after it", [] {
         Bytes b = Chunk("smpl", Sampler(62, {{10, 19, 0}}, 3));
         const Bytes junk = Chunk("junk", Bytes(60, 0xAB));
         b.insert(b.end(), junk.begin(), junk.end());
         return b;
       }(),
       10, 20, 62},
      {"a sampler chunk too short", Chunk("smpl", Bytes(20, 0)), 0, 0, 0},
      {"two cue points", Chunk("cue ", Cue({40, 90}, 2)), 40, 90, 0},
      {"a cue count past the chunk", Chunk("cue ", Cue({40}, 1000)), 40, 0, 0},
      {"a loop chunk", Chunk("loop", [] {
         Bytes b;
         Le32(b, 5);
         Le32(b, 0x01000010);
         return b;
       }()),
       5, 0x01000010, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(Riff({fmt, c.extra, data}));
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.r.loopStart, c.start);
    EXPECT_EQ(p.r.loopEnd, c.end);
    EXPECT_EQ(p.r.rootKey, c.root);
    EXPECT_EQ(p.r.dataSize, kSamples.size());
  }
}

TEST(WavParser, DamagedSizesStayInsideTheBlock) {
  Bytes file = Riff({Chunk("fmt ", Format(1, 1, 8000, 8)), Chunk("data", kSamples)});
  // Every cut of the file, and a chunk size that points far past the end.
  for (size_t n = 0; n < file.size(); ++n) {
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    const Parsed p = Parse(cut);
    EXPECT_LE(p.at, n);
  }
  Bytes huge = file;
  huge[16] = 0xF0;  // the format chunk's size
  huge[19] = 0xFF;
  EXPECT_EQ(Parse(huge).ok, 0);
}

// What the header builder writes, the parser reads back.
TEST(WavParser, ReadsTheBuildersHeadersWithTheirLoops) {
  const struct {
    const char* name;
    int32_t rate, bits, channels;
    int64_t frames;
    uint32_t loopStart, loopEnd;
    uint16_t rootKey, wantKey;
    size_t headerSize;
  } cases[] = {
      {"no loop", 22050, 8, 1, 10, 0, 0, 0, 0, 44},
      {"a loop with half a sample", 22050, 16, 2, 300, 100, 0x800000C8u, 57, 57, 44 + 144},
      {"a loop, no root key", 48000, 24, 2, 50, 3, 40, 0, 60, 68 + 144},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t dataBytes = -1;
    Bytes file = BuildWavHeader(c.rate, c.bits, c.channels, c.channels == 1 ? 1 : 3, c.frames, c.loopStart, c.loopEnd,
                                c.rootKey, &dataBytes);
    EXPECT_EQ(file.size(), c.headerSize);
    EXPECT_EQ(dataBytes, c.channels * c.bits / 8 * c.frames);
    file.resize(file.size() + static_cast<size_t>(dataBytes), 0x11);
    const uint32_t riff = file[4] | file[5] << 8 | file[6] << 16 | static_cast<uint32_t>(file[7]) << 24;
    EXPECT_EQ(riff, file.size() - 8);
    const Parsed p = Parse(file);
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.r.rate, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(p.r.bits, c.bits);
    EXPECT_EQ(p.r.channels, c.channels);
    EXPECT_EQ(p.r.dataSize, static_cast<uint32_t>(dataBytes));
    EXPECT_EQ(p.at, c.headerSize);
    EXPECT_EQ(p.r.loopStart, c.loopStart);
    EXPECT_EQ(p.r.loopEnd, c.loopEnd);
    EXPECT_EQ(p.r.rootKey, c.wantKey);
  }
}

TEST(SoundSource, MemoryReadsWholeItemsAndZeroFillsTheRest) {
  const Bytes bytes = {1, 2, 3, 4, 5};
  SoundSource s = SoundSourceOfMemory(bytes.data(), 5);
  uint8_t buffer[8];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(ReadSoundSource(buffer, 2, 4, &s), 2u);
  const uint8_t want[8] = {1, 2, 3, 4, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(buffer, want, 8));
  EXPECT_EQ(s.position, 4u);
  EXPECT_EQ(s.remaining, 1u);
  EXPECT_EQ(ReadSoundSource(buffer, 2, 1, &s), 0u);
  EXPECT_EQ(ReadSoundSource(buffer, 1, 1, &s), 1u);
  EXPECT_EQ(buffer[0], 5);
}

// ---- AIFF ----

// An extended number: the rate as an 80-bit value.
Bytes Extended(uint16_t exponent, uint64_t mantissa) {
  Bytes b;
  Be16(b, exponent);
  Be32(b, static_cast<uint32_t>(mantissa >> 32));
  Be32(b, static_cast<uint32_t>(mantissa));
  return b;
}

Bytes Aiff(const char* type, uint16_t channels, uint16_t bits, const Bytes& rate, const char* compression,
           const Bytes& samples, uint32_t offset = 0) {
  Bytes comm;
  Be16(comm, channels);
  Be32(comm, static_cast<uint32_t>(samples.size() / std::max(1, channels * bits / 8)));
  Be16(comm, bits);
  comm.insert(comm.end(), rate.begin(), rate.end());
  if (compression) {
    Id(comm, compression);
    comm.push_back(0);
    comm.push_back(0);
  }
  Bytes ssnd;
  Be32(ssnd, offset);
  Be32(ssnd, 0);
  ssnd.insert(ssnd.end(), samples.begin(), samples.end());
  Bytes body;
  Id(body, type);
  for (const auto& [id, chunk] : {std::pair{"COMM", comm}, std::pair{"SSND", ssnd}}) {
    Id(body, id);
    Be32(body, static_cast<uint32_t>(chunk.size()));
    body.insert(body.end(), chunk.begin(), chunk.end());
    if (chunk.size() & 1) body.push_back(0);
  }
  Bytes b;
  Id(b, "FORM");
  Be32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

struct AiffRead {
  bool handle;
  Bytes samples;
  int32_t rate = 0;
  int16_t stereo = -1, bits = 0, found = 0;
};

AiffRead ReadAiff(const Bytes& file) {
  TempFolder folder;
  const std::string path = folder.File("x.aiff");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  AiffRead r;
  Handle h = ReadAiffFile(path.c_str(), &r.rate, &r.stereo, &r.bits, &r.found);
  r.handle = h != nullptr;
  if (h) {
    r.samples.assign(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
  }
  return r;
}

TEST(AiffReader, RatesComeFromTheWholeExtendedNumber) {
  const struct {
    uint16_t exponent;
    uint64_t mantissa;
    int32_t rate;  // 0: refused
  } cases[] = {
      {0x400E, 0xAC44000000000000ull, 44100},
      {0x400D, 0xAC44000000000000ull, 22050},
      {0x400E, 0xBB80000000000000ull, 48000},
      {0x4010, 0xBB80000000000000ull, 192000},  // past what 15 exponent bits gave
      {0x4011, 0xFA00000000000000ull, 512000},
      {0x400D, 0xADDD1745D1745D17ull, 22254},  // the classic 22254.54 Hz, truncated
      {0x4000, 0x8000000000000000ull, 2},
      {0x3FFE, 0x8000000000000000ull, 0},  // half a hertz
      {0xC00E, 0xAC44000000000000ull, 0},  // negative
      {0x4020, 0x8000000000000000ull, 0},  // 2^33 Hz
  };
  const Bytes samples = {0, 1, 0, 2};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const AiffRead r = ReadAiff(Aiff("AIFF", 1, 16, Extended(c.exponent, c.mantissa), nullptr, samples));
    EXPECT_EQ(r.handle, c.rate != 0);
    EXPECT_EQ(r.rate, c.rate);
  }
}

TEST(AiffReader, SamplesComeInHostOrderAtTheirOwnWidth) {
  const Bytes rate = Extended(0x400E, 0xAC44000000000000ull);
  const struct {
    const char* name;
    Bytes file;
    Bytes want;
    int16_t bits, stereo;
  } cases[] = {
      {"8 bits", Aiff("AIFF", 1, 8, rate, nullptr, {0x80, 0x7F, 1}), {0x80, 0x7F, 1}, 8, 0},
      {"16 bits", Aiff("AIFF", 2, 16, rate, nullptr, {1, 2, 3, 4}), {2, 1, 4, 3}, 16, 1},
      {"24 bits", Aiff("AIFF", 1, 24, rate, nullptr, {1, 2, 3, 4, 5, 6}), {3, 2, 1, 6, 5, 4}, 24, 0},
      {"32 bits", Aiff("AIFF", 1, 32, rate, nullptr, {1, 2, 3, 4}), {4, 3, 2, 1}, 32, 0},
      {"AIFF-C NONE", Aiff("AIFC", 1, 16, rate, "NONE", {1, 2}), {2, 1}, 16, 0},
      {"AIFF-C sowt", Aiff("AIFC", 1, 16, rate, "sowt", {1, 2}), {1, 2}, 16, 0},
      {"three channels: the first two", Aiff("AIFF", 3, 16, rate, nullptr, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
       {2, 1, 4, 3, 8, 7, 10, 9}, 16, 1},
      {"a partial frame at the end", Aiff("AIFF", 2, 16, rate, nullptr, {1, 2, 3, 4, 5, 6}), {2, 1, 4, 3}, 16, 1},
      {"an offset", Aiff("AIFF", 1, 16, rate, nullptr, {9, 9, 1, 2}, 2), {2, 1}, 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AiffRead r = ReadAiff(c.file);
    ASSERT_TRUE(r.handle);
    EXPECT_EQ(r.samples, c.want);
    EXPECT_EQ(r.bits, c.bits);
    EXPECT_EQ(r.stereo, c.stereo);
    EXPECT_EQ(r.found, 1);
    EXPECT_EQ(r.rate, 44100);
  }
}

TEST(AiffReader, OtherFilesAreRefused) {
  const Bytes rate = Extended(0x400E, 0xAC44000000000000ull);
  // Not AIFF at all: an empty handle.
  AiffRead r = ReadAiff(Riff({Chunk("fmt ", Format(1, 1, 8000, 8)), Chunk("data", kSamples)}));
  EXPECT_TRUE(r.handle);
  EXPECT_TRUE(r.samples.empty());
  EXPECT_EQ(r.found, 0);
  // Compressed, an offset past the chunk, no sample width: none.
  EXPECT_FALSE(ReadAiff(Aiff("AIFC", 1, 16, rate, "ima4", {1, 2})).handle);
  EXPECT_FALSE(ReadAiff(Aiff("AIFF", 1, 16, rate, nullptr, {1, 2}, 3)).handle);
  EXPECT_FALSE(ReadAiff(Aiff("AIFF", 1, 0, rate, nullptr, {1, 2})).handle);
  EXPECT_FALSE(ReadAiff(Aiff("AIFF", 0, 16, rate, nullptr, {1, 2})).handle);
  // Cut anywhere: never more than what is there.
  const Bytes whole = Aiff("AIFF", 2, 16, rate, nullptr, Bytes(400, 7));
  for (size_t n = 0; n < whole.size(); n += 7) {
    const AiffRead cut = ReadAiff(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_LE(cut.samples.size(), 400u);
  }
}

TEST(WavReader, AFileIntoAHandle) {
  TempFolder folder;
  const struct {
    const char* name;
    Bytes file;
    bool read;
    size_t bytes;
  } cases[] = {
      {"stereo", Riff({Chunk("fmt ", Format(1, 2, 44100, 16)), Chunk("data", kSamples)}), true, 8},
      {"a data chunk longer than the file", [] {
         Bytes b = Riff({Chunk("fmt ", Format(1, 1, 8000, 8)), Chunk("data", kSamples)});
         b[b.size() - 12] = 0xFF;  // the data chunk's size
         return b;
       }(), true, 8},
      {"three channels", Riff({Chunk("fmt ", Format(1, 3, 44100, 16)), Chunk("data", kSamples)}), false, 0},
      {"not a WAV file", Bytes(100, 1), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File("x.wav");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()),
                                                static_cast<std::streamsize>(c.file.size()));
    int32_t rate = 0;
    int16_t stereo = -1, bits = 0, found = 0;
    Handle h = ReadWavFileToHandle(path.c_str(), &rate, &stereo, &bits, &found);
    EXPECT_EQ(h != nullptr, c.read);
    if (!h) continue;
    EXPECT_EQ(static_cast<size_t>(GetHandleSize(h)), c.bytes);
    EXPECT_EQ(0, std::memcmp(*h, kSamples.data(), c.bytes));
    EXPECT_EQ(found, 1);
    DisposeHandle(h);
  }
  EXPECT_EQ(ReadWavFileToHandle(folder.File("none.wav").c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
