#include "synth/strings/tagged_chunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "support/handle_bytes.h"
#include "synth/strings/chunk_bytes.h"

namespace {

struct OwnedHandle {
  explicit OwnedHandle(const std::vector<uint8_t>& bytes) : h(HandleWith(bytes)) {}
  ~OwnedHandle() { DisposeHandle(h); }
  Handle h;
};

ChunkBytes Instrument() {
  ChunkBytes body;
  body.Text("name", "nylon").Floats("volume", {0.75f}).Longs("apertureType", {1});
  body.Chunk("SPEC", 0, ChunkBytes().Longs("IRSpectrumsize", {4}).Floats("IRSpectrum", {1, 2, 3, 4}));
  body.Shorts("nbeq", {2}).Floats("equalizer", {100, 0.5f, 2000, 1});
  ChunkBytes iphy;
  iphy.Chunk("BODY", 0, body);
  ChunkBytes inst;
  inst.Text("physicalCurrentPanel", "Strings").Chunk("IPHY", 0, iphy);
  return ChunkBytes().Chunk("INST", 0, inst);
}

TEST(TaggedChunks, NestedChunksAndTypedFieldsAreFound) {
  OwnedHandle file(Instrument().Bytes());
  const int32_t inst = FindChunk(file.h, 0, "INST", 0);
  ASSERT_GT(inst, 0);
  const int32_t iphy = FindChunk(file.h, inst, "IPHY", 0);
  ASSERT_GT(iphy, 0);
  const int32_t body = FindChunk(file.h, iphy, "BODY", 0);
  ASSERT_GT(body, 0);
  const int32_t spec = FindChunk(file.h, body, "SPEC", 0);
  ASSERT_GT(spec, 0);

  char name[32] = "x";
  EXPECT_EQ(ReadChunkField(file.h, body, "name", kChunkText, 1, name, sizeof name), 1);
  EXPECT_STREQ(name, "nylon");
  float volume = 0;
  ReadChunkField(file.h, body, "volume", kChunkFloat, 1, &volume, sizeof volume);
  EXPECT_EQ(volume, 0.75f);
  int32_t aperture = 0;
  ReadChunkField(file.h, body, "apertureType", kChunkLong, 1, &aperture, sizeof aperture);
  EXPECT_EQ(aperture, 1);
  int16_t nbeq = 0;
  ReadChunkField(file.h, body, "nbeq", kChunkShort, 1, &nbeq, sizeof nbeq);
  EXPECT_EQ(nbeq, 2);

  void* array = nullptr;
  EXPECT_EQ(ReadChunkArray(file.h, spec, "IRSpectrum", kChunkFloat, 4, &array), 4);
  ASSERT_NE(array, nullptr);
  const auto* spectrum = static_cast<const float*>(array);
  EXPECT_EQ(spectrum[0], 1.0f);
  EXPECT_EQ(spectrum[3], 4.0f);
  DisposePtrTagged(array);

  int32_t count = 99, extent = 0;
  const uint8_t* data = FindChunkField(file.h, body, "equalizer", kChunkFloat, &count, &extent);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(count, 4);
  // The body's extent: from its start to the end of the equalizer, the last item.
  EXPECT_EQ(data + 16 - reinterpret_cast<const uint8_t*>(*file.h), body + extent);
}

TEST(TaggedChunks, LookupsStayInTheirOwnBody) {
  OwnedHandle file(Instrument().Bytes());
  const int32_t inst = FindChunk(file.h, 0, "INST", 0);
  // A chunk two levels down is not found from the top, nor a nested field.
  EXPECT_EQ(FindChunk(file.h, 0, "BODY", 0), -1);
  EXPECT_EQ(FindChunk(file.h, inst, "SPEC", 0), -1);
  float volume = 5;
  EXPECT_EQ(ReadChunkField(file.h, inst, "volume", kChunkFloat, 1, &volume, sizeof volume), 0);
  EXPECT_EQ(volume, 0.0f);
  // A field's name equal to a tag is no chunk.
  OwnedHandle tagged(ChunkBytes().Text("STRG", "x").Chunk("STRG", 1, ChunkBytes()).Bytes());
  EXPECT_EQ(FindChunk(tagged.h, 0, "STRG", 1), 2 + 5 + 9 + kChunkHeaderSize);
}

TEST(TaggedChunks, TypeCountAndCaseRules) {
  ChunkBytes strg;
  strg.Longs("volume", {7}).Floats("frets", {0.9f, 0.8f, 0.7f, 0.6f});
  ChunkBytes top;
  top.Chunk("STRG", 0, strg).Chunk("STRG", 0, ChunkBytes().Floats("Volume", {3}));
  OwnedHandle file(top.Bytes());

  // Tags match without case; the first of two equal chunks wins.
  const int32_t lower = FindChunk(file.h, 0, "strg", 0);
  EXPECT_EQ(lower, FindChunk(file.h, 0, "STRG", 0));
  EXPECT_EQ(lower, kChunkHeaderSize);
  EXPECT_EQ(FindChunk(file.h, 0, "STRG", 1), -1);

  // Another type of the same name does not match and reads as zero, over a default.
  float volume = 1.0f;
  EXPECT_EQ(ReadChunkField(file.h, lower, "volume", kChunkFloat, 1, &volume, sizeof volume), 0);
  EXPECT_EQ(volume, 0.0f);
  int32_t count = 1;
  EXPECT_EQ(FindChunkField(file.h, lower, "volume", kChunkFloat, &count, nullptr), nullptr);
  // Names compare exactly: "Volume" lives only in the second chunk.
  EXPECT_EQ(FindChunkField(file.h, lower, "Volume", kChunkFloat, nullptr, nullptr), nullptr);

  struct CountCase {
    int32_t requested;
    int32_t copied;
  };
  for (const CountCase c : {CountCase{10, 4}, CountCase{2, 2}, CountCase{0, 0}, CountCase{-3, 0}}) {
    SCOPED_TRACE(c.requested);
    float frets[10];
    for (float& f : frets) f = -1.0f;
    EXPECT_EQ(ReadChunkField(file.h, lower, "frets", kChunkFloat, c.requested, frets, sizeof frets), c.copied);
    const float stored[4] = {0.9f, 0.8f, 0.7f, 0.6f};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(frets[i], i < c.copied ? stored[i] : -1.0f) << i;
  }
}

TEST(TaggedChunks, AbsentFieldsWriteZerosWithinTheDestination) {
  OwnedHandle file(ChunkBytes().Chunk("MICS", 0, ChunkBytes()).Bytes());
  const int32_t mics = FindChunk(file.h, 0, "MICS", 0);
  ASSERT_GT(mics, 0);
  uint8_t guard[8];
  std::memset(guard, 0x55, sizeof guard);
  // Four shorts asked for, room for three: the fourth is not written.
  EXPECT_EQ(ReadChunkField(file.h, mics, "nbMics", kChunkShort, 4, guard, 6), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(guard[i], 0) << i;
  EXPECT_EQ(guard[6], 0x55);
  char text[4] = "abc";
  ReadChunkField(file.h, mics, "name", kChunkText, 1, text, sizeof text);
  EXPECT_STREQ(text, "");
  void* array = &guard;
  EXPECT_EQ(ReadChunkArray(file.h, mics, "frets", kChunkFloat, 3, &array), 0);
  EXPECT_EQ(array, nullptr);
}

TEST(TaggedChunks, EmptyFileHasNothing) {
  OwnedHandle file({});
  EXPECT_EQ(FindChunk(file.h, 0, "INST", 0), -1);
  int32_t v = 9;
  ReadChunkField(file.h, 0, "nbStrings", kChunkLong, 1, &v, sizeof v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(FindChunk(nullptr, 0, "INST", 0), -1);
  EXPECT_EQ(FindChunkField(nullptr, 0, "x", kChunkByte, nullptr, nullptr), nullptr);
}

TEST(TaggedChunks, TextIsBoundedByTheTargetAndTheStoredLength) {
  ChunkBytes body;
  body.Text("stringSetName", "a long set name");
  body.Field("unended", 0, 1, {'a', 'b', 'c'});  // no zero byte
  OwnedHandle file(ChunkBytes().Chunk("STGS", 0, body).Raw({0xAA, 0xAA}).Bytes());
  const int32_t stgs = FindChunk(file.h, 0, "STGS", 0);
  char small[7];
  std::memset(small, 'z', sizeof small);
  EXPECT_EQ(ReadChunkField(file.h, stgs, "stringSetName", kChunkText, 1, small, sizeof small), 1);
  EXPECT_STREQ(small, "a long");
  char unended[16];
  std::memset(unended, 'z', sizeof unended);
  ReadChunkField(file.h, stgs, "unended", kChunkText, 1, unended, sizeof unended);
  EXPECT_STREQ(unended, "abc");
}

struct DamagedCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// A one-byte field whose length says 32513 bytes, then the rest.
std::vector<uint8_t> OverlongFieldThen(const ChunkBytes& rest) {
  std::vector<uint8_t> bytes = ChunkBytes().Field("pad", 1, 1, {1}).Bytes();
  bytes[bytes.size() - 3] = 0x7F;  // the length's third byte
  bytes.insert(bytes.end(), rest.Bytes().begin(), rest.Bytes().end());
  return bytes;
}

TEST(TaggedChunks, DamagedLengthsEndTheSearchWithNothingFound) {
  const ChunkBytes volume = ChunkBytes().Floats("volume", {0.5f});
  const ChunkBytes good = ChunkBytes().Chunk("BODY", 0, volume);
  const DamagedCase kDamaged[] = {
      {"chunk length past the file", ChunkBytes().Chunk("BODY", 0, volume, 1).Bytes()},
      {"chunk length near 4 GB", ChunkBytes().Chunk("BODY", 0, volume, 0xFFFFFF00ll).Bytes()},
      {"header cut short", Cut(good.Bytes(), 10)},
      {"an earlier chunk runs past the file",
       ChunkBytes().Chunk("SKIP", 0, ChunkBytes(), 400).Chunk("BODY", 0, volume).Bytes()},
      {"an earlier field runs past the file", OverlongFieldThen(good)},
      {"name without its zero", {'v', 'o', 'l'}},
  };
  for (const DamagedCase& c : kDamaged) {
    SCOPED_TRACE(c.name);
    OwnedHandle file(c.bytes);
    EXPECT_EQ(FindChunk(file.h, 0, "BODY", 0), -1);
    float v = 3;
    ReadChunkField(file.h, 0, "volume", kChunkFloat, 1, &v, sizeof v);
    EXPECT_EQ(v, 0.0f);
  }

  // A field whose data runs past its chunk (but not past the file) is not read.
  ChunkBytes inner;
  inner.Field("volume", 4, 1, {0x3F, 0x00, 0x00, 0x00});
  std::vector<uint8_t> bytes = ChunkBytes().Chunk("BODY", 0, inner, -2).Bytes();
  bytes.insert(bytes.end(), {0, 0, 0, 0});
  OwnedHandle file(bytes);
  const int32_t body = FindChunk(file.h, 0, "BODY", 0);
  ASSERT_GT(body, 0);
  EXPECT_EQ(FindChunkField(file.h, body, "volume", kChunkFloat, nullptr, nullptr), nullptr);
}

TEST(TaggedChunks, StoredCountBeyondStoredLengthCopiesOnlyTheData) {
  // Claims 1000 floats, holds two.
  ChunkBytes body;
  body.Field("IRSpectrum", 4, 1000, {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0});
  OwnedHandle file(ChunkBytes().Chunk("SPEC", 0, body).Bytes());
  const int32_t spec = FindChunk(file.h, 0, "SPEC", 0);
  int32_t count = 1000;
  ASSERT_NE(FindChunkField(file.h, spec, "IRSpectrum", kChunkFloat, &count, nullptr), nullptr);
  EXPECT_EQ(count, 2);
  std::vector<float> out(1000, -1.0f);
  EXPECT_EQ(ReadChunkField(file.h, spec, "IRSpectrum", kChunkFloat, 1000, out.data(), out.size() * 4), 2);
  EXPECT_EQ(out[1], 2.0f);
  EXPECT_EQ(out[2], -1.0f);
  void* array = nullptr;
  EXPECT_EQ(ReadChunkArray(file.h, spec, "IRSpectrum", kChunkFloat, 1000, &array), 2);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(static_cast<float*>(array)[0], 1.0f);
  DisposePtrTagged(array);
}

TEST(TaggedChunks, OffsetsThatAreNoBodyReadNothingOutside) {
  OwnedHandle file(Instrument().Bytes());
  const int32_t size = GetHandleSize(file.h);
  for (int32_t offset : {-1, 1, 3, size, size + 1, 0x7FFFFFFF}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(FindChunk(file.h, offset, "IPHY", 0), -1);
    float v = 2;
    ReadChunkField(file.h, offset, "volume", kChunkFloat, 1, &v, sizeof v);
    EXPECT_EQ(v, 0.0f);
  }
}

}  // namespace
