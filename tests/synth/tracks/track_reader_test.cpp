/*
 * Writes audio track blocks of the native file format byte by byte, reads them back with
 * ReadDigitalTrack and checks the staff that results. A test sets the fields of a TrackBlock,
 * appends chunks to it with the helpers, and passes the bytes from Build to the fixture's Read.
 * The version decides which fields Build writes and, through the global CurrentFileVersion, how
 * the reader takes them, so both must be given the same one. Read starts from a staff that already
 * has a track, so a failed read can be seen to leave it unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/files/temp_files.h"
#include "foundation/memory/memory.h"
#include "score/native/score_stream.h"
#include "support/score_builder.h"
#include "support/test_support.h"
#include "synth/lossless_stream_writer.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"

namespace {

// The track block of a native file, field by field, at a version.
struct TrackBlock {
  // Above every version that Build and Style compare with, so a default block carries all the
  // optional fields.
  uint16_t version = 39184;
  uint32_t rate = 44100;
  int16_t bits = 16;
  int16_t volume = 100;
  int16_t pan = 30;
  uint32_t length = 0;
  // In file order: frame shown, frame colour, background colour, waveform shown, waveform colour,
  // time label shown.
  std::vector<uint8_t> flags = {1, 5, 6, 0, 7, 1};
  std::vector<uint32_t> markers;
  int32_t markerCount = -1;  // -1: the markers' own count
  uint8_t codec = 0;
  uint32_t parameter = 0;
  // Raw chunk bytes, written last with no count or total size before them.
  std::vector<uint8_t> chunks;

  std::vector<uint8_t> bytes;
  void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  // Most significant byte first. U8 keeps only the low eight bits, so 0x1234 goes out as 12 34.
  void U16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v);
  }
  // The text style as the reader of that version reads it.
  void Style() {
    U16(3);
    if (version >= 1298) U8(0);  // no font name
    U8(0);
    U8(1);  // bold
    // From 39169 on the size is the bit pattern of a float (10.0f gives 41 20 00 00); before that
    // it is a 16-bit whole number. The field's width changes, so a wrong choice would shift
    // everything after it.
    if (version >= 39169) {
      float size = 10.0f;
      uint32_t raw;
      std::memcpy(&raw, &size, 4);
      U32(raw);
    } else {
      U16(10);
    }
    U16(0);
    U16(0);
    U16(0xFFFF);
  }
  // Lays the fields out in file order. It starts from an empty buffer, so a test can change a
  // field and build the same block again.
  std::vector<uint8_t> Build() {
    bytes.clear();
    if (version >= 2404) {
      U32(rate);
      U16(static_cast<uint16_t>(bits));
    }
    U16(static_cast<uint16_t>(volume));
    U16(static_cast<uint16_t>(pan));
    U32(length);
    for (uint8_t f : flags) U8(f);
    Style();
    // A set markerCount replaces the true count without changing the markers that follow, which
    // lets a test write a count that disagrees with the data.
    U16(static_cast<uint16_t>(markerCount >= 0 ? markerCount : static_cast<int32_t>(markers.size())));
    for (uint32_t m : markers) U32(m);
    // The two thresholds are far apart: a block of version 2403 has the codec byte but no
    // parameter.
    if (version >= 2048) U8(codec);
    if (version >= 38450) U32(parameter);
    bytes.insert(bytes.end(), chunks.begin(), chunks.end());
    return bytes;
  }
};

// Chunk headers are most significant byte first, whatever the byte order of the samples behind
// them.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
// Type byte 0 and a sample count. No data follows, so the chunk takes five bytes for any length.
void Silent(std::vector<uint8_t>& out, uint32_t n) {
  out.push_back(0);
  Put32(out, n);
}
// Type byte 1, the count in samples rather than bytes (8 bytes at 2 a sample give 4), then the
// data as passed. The caller chooses the byte order.
void Plain(std::vector<uint8_t>& out, const std::vector<uint8_t>& samples, int32_t bytesPerSample) {
  out.push_back(1);
  Put32(out, static_cast<uint32_t>(samples.size() / bytesPerSample));
  out.insert(out.end(), samples.begin(), samples.end());
}
// Uses the same type byte as a plain chunk; the block's codec tells the two apart. n counts
// decoded samples, and the second number is the size of the coded data in bytes.
void Coded(std::vector<uint8_t>& out, uint32_t n, const std::vector<uint8_t>& data) {
  out.push_back(1);
  Put32(out, n);
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

class TrackReader : public ::testing::Test {
 protected:
  void SetUp() override { SetTempFolderForTesting(folder_.path()); }
  void TearDown() override {
    // Read sets this global and does not restore it.
    CurrentFileVersion = 0;
    ResetFluxTableForTesting();
    ResetTempFilesForTesting();
    SetTempFolderForTesting("");
  }
  // Reads the bytes as the track of a fresh staff that already holds a
  // one-sample track; the stream position after the read.
  bool Read(uint16_t version, const std::vector<uint8_t>& bytes, int32_t* consumed = nullptr) {
    // A new staff for each call, so a test can read several blocks without one result affecting
    // the next.
    staff_ = b_.AddStaff(kAudioTrackStaff);
    const int32_t old = CreateFlux("Old", 1, 1, 22050, 8);
    AttachAudioTrackStream(staff_, old);
    Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), 0);
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    EXPECT_TRUE(PushStreamState());
    EXPECT_TRUE(BeginHandleStreamRead(h));
    CurrentFileVersion = version;
    const bool ok = ReadDigitalTrack(staff_);
    // Has to be asked for before the pop, while the handle is still the stream being read.
    if (consumed) *consumed = GetStreamPosition();
    PopStreamState();
    DisposeHandle(h);
    if (!ok) {
      // A failed read leaves the staff's track as it was.
      EXPECT_EQ((*staff_)->audioTrack.trackStream, old);
      EXPECT_EQ(GetAudioTrackLength(staff_), 1);
      EXPECT_EQ(GetAudioTrackSampleRate(staff_), 22050);
    }
    return ok;
  }
  // Samples come back as 32-bit values at full scale, whatever the track's own width.
  std::vector<int32_t> Samples() {
    std::vector<int32_t> out(static_cast<size_t>(GetAudioTrackLength(staff_)));
    if (!out.empty()) ReadAudioTrack32b(staff_, 0, out.data(), static_cast<int32_t>(out.size()));
    return out;
  }
  std::vector<int32_t> Samples16() {
    std::vector<int32_t> out = Samples();
    // A 16-bit sample sits in the upper half: 0x1234 is read as 0x12340000. The shift keeps the
    // sign, so 0xFFFE0000 becomes -2.
    for (int32_t& v : out) v >>= 16;
    return out;
  }
  TempFolder folder_;
  ScoreBuilder b_;
  StaffHandle staff_ = nullptr;
};

TEST_F(TrackReader, FieldsAndPlainSamples) {
  TrackBlock t;
  t.rate = 48000;
  t.length = 6;
  t.markers = {2, 5};
  Silent(t.chunks, 2);
  Plain(t.chunks, {0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80, 0xFF, 0x7F}, 2);  // little-endian in new files
  int32_t consumed = 0;
  const std::vector<uint8_t> bytes = t.Build();
  ASSERT_TRUE(Read(t.version, bytes, &consumed)) << TrackReadError();
  // The reader must stop exactly behind the last chunk, or whatever follows the track in a file
  // would be read from the wrong place.
  EXPECT_EQ(consumed, static_cast<int32_t>(bytes.size()));
  const AudioTrackFields& a = (*staff_)->audioTrack;
  EXPECT_EQ(a.trackRate, 48000);
  EXPECT_EQ(a.trackBits, 16);
  EXPECT_EQ(a.trackVolume, 100);
  EXPECT_EQ((*staff_)->trackPan, 30);
  EXPECT_EQ(a.frameShown, 1);
  EXPECT_EQ(a.frameColour, 5);
  EXPECT_EQ(a.backgroundColour, 6);
  EXPECT_EQ(a.waveformShown, 0);
  EXPECT_EQ(a.waveformColour, 7);
  EXPECT_EQ(a.timeLabelShown, 1);
  EXPECT_EQ(a.timeLabelStyle.tsSize, 10);
  EXPECT_EQ(a.timeLabelStyle.tsFace, 1);
  EXPECT_EQ(a.markerCount, 2);
  EXPECT_EQ(GetAudioTrackMarker(staff_, 1), 5);
  EXPECT_EQ(GetFluxRate(a.trackStream), 48000);
  EXPECT_EQ(Samples16(), (std::vector<int32_t>{0, 0, 0x1234, -2, -32768, 32767}));
}

// The old layouts: no rate and depth before 2404 (44100 Hz, 16 bits, the
// samples most significant byte first), no codec byte before 2048.
TEST_F(TrackReader, OldFilesByVersion) {
  for (uint16_t version : {2047, 2403, 2404}) {
    SCOPED_TRACE(version);
    TrackBlock t;
    t.version = version;
    // Build leaves the rate out before 2404, so the 44100 expected there can only be the reader's
    // default.
    t.rate = 22050;
    t.length = 2;
    if (version >= 2404)
      Plain(t.chunks, {0x34, 0x12, 0x00, 0x80}, 2);
    else
      Plain(t.chunks, {0x12, 0x34, 0x80, 0x00}, 2);
    ASSERT_TRUE(Read(version, t.Build())) << TrackReadError();
    EXPECT_EQ(GetAudioTrackSampleRate(staff_), version >= 2404 ? 22050 : 44100);
    EXPECT_EQ(GetAudioTrackBits(staff_), 16);
    EXPECT_EQ(Samples16(), (std::vector<int32_t>{0x1234, -32768}));
  }
}

TEST_F(TrackReader, SilenceAndTheWidths) {
  struct Case {
    int16_t bits;
    std::vector<uint8_t> data;
    std::vector<int32_t> expected;  // as 32-bit values
  };
  // 8-bit samples are unsigned around 0x80: 0xFF is +127, giving 0x7F000000, and 0x00 is -128,
  // giving INT32_MIN. The wider ones are signed and little-endian, so 56 34 12 is 0x123456, moved
  // up by eight bits.
  const Case cases[] = {
      {8, {0x80, 0xFF, 0x00}, {0, 0, 0x7F000000, INT32_MIN}},
      {24, {0x56, 0x34, 0x12}, {0, 0x12345600}},
      {32, {0x78, 0x56, 0x34, 0x12}, {0, 0x12345678}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    TrackBlock t;
    t.bits = c.bits;
    t.length = static_cast<uint32_t>(c.expected.size());
    Silent(t.chunks, 1);
    Plain(t.chunks, c.data, c.bits / 8);
    ASSERT_TRUE(Read(t.version, t.Build())) << TrackReadError();
    EXPECT_EQ(Samples(), c.expected);
    // A silent chunk has to be stored as 128 here; zero bytes would sound as the lowest level, not
    // as silence.
    if (c.bits == 8) {
      uint8_t raw = 0;
      ReadAudioTrack(staff_, 0, &raw, 1);
      EXPECT_EQ(raw, 128);  // silence of an 8-bit track
    }
  }
}

// More samples than the track's length are kept, with a report.
TEST_F(TrackReader, TooMuchPlainDataIsKept) {
  TrackBlock t;
  // Three samples against a stated length of 1: the track ends up three samples long.
  t.length = 1;
  Plain(t.chunks, {1, 0, 2, 0, 3, 0}, 2);
  ASSERT_TRUE(Read(t.version, t.Build())) << TrackReadError();
  EXPECT_EQ(Samples16(), (std::vector<int32_t>{1, 2, 3}));
}

// The lossless form: 16-bit samples most significant byte first, decoded in
// place between other chunks.
TEST_F(TrackReader, LosslessChunks) {
  std::vector<int16_t> values;
  // A repeatable signal of both signs within -1000 to 999, starting -1000, -903.
  for (int32_t i = 0; i < 300; ++i) values.push_back(static_cast<int16_t>((i * 97) % 2000 - 1000));
  std::vector<uint8_t> bigEndian;
  for (int16_t v : values) {
    bigEndian.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    bigEndian.push_back(static_cast<uint8_t>(v));
  }
  const std::vector<uint8_t> coded = WriteLosslessStream(bigEndian, LosslessStreamSpec{});
  TrackBlock t;
  t.codec = 3;
  // 2 silent, 300 coded and 3 silent samples.
  t.length = 305;
  Silent(t.chunks, 2);
  Coded(t.chunks, 300, coded);
  Silent(t.chunks, 3);
  int32_t consumed = 0;
  const std::vector<uint8_t> bytes = t.Build();
  ASSERT_TRUE(Read(t.version, bytes, &consumed)) << TrackReadError();
  EXPECT_EQ(consumed, static_cast<int32_t>(bytes.size()));
  std::vector<int32_t> expected = {0, 0};
  for (int16_t v : values) expected.push_back(v);
  expected.insert(expected.end(), 3, 0);
  EXPECT_EQ(Samples16(), expected);

  // Only 16-bit tracks may hold them; a damaged stream fails the read.
  t.bits = 24;
  EXPECT_FALSE(Read(t.version, t.Build()));
  t.bits = 16;
  t.chunks.clear();
  std::vector<uint8_t> damaged = coded;
  // XOR with a non-zero value is certain to change the byte.
  damaged[damaged.size() / 2] ^= 0x5A;
  Coded(t.chunks, 300, damaged);
  // Matches the one chunk left, so the damage is the only thing wrong with the block.
  t.length = 300;
  EXPECT_FALSE(Read(t.version, t.Build()));
}

// A file that can't be opened gives an empty vector rather than an error, so the caller checks the
// size first.
std::vector<uint8_t> Mp3Fixture() {
  std::ifstream in(std::string(CAVELO_TEST_FIXTURES) + "/mp3_decoder/clicks-44k-160-crc.mp3", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// MPEG chunks place exactly their count of samples: the parameter field
// exists from 38450 on, for every codec.
TEST_F(TrackReader, MpegChunksPlaceTheirCount) {
  const std::vector<uint8_t> mp3 = Mp3Fixture();
  ASSERT_GT(mp3.size(), 1000u);
  // The older block has no parameter field. A reader with the wrong threshold would find the
  // chunks four bytes off.
  for (uint16_t version : {38449, 38450}) {
    for (uint32_t n : {1000u, 200000u}) {
      SCOPED_TRACE(testing::Message() << version << " " << n);
      TrackBlock t;
      t.version = version;
      t.codec = 1;
      t.parameter = 0;
      // n coded samples, 4 silent ones and 6 from the second coded chunk.
      t.length = n + 10;
      Coded(t.chunks, n, mp3);
      Silent(t.chunks, 4);
      Coded(t.chunks, 6, mp3);  // found right after the silence
      ASSERT_TRUE(Read(version, t.Build())) << TrackReadError();
      const std::vector<int32_t> s = Samples16();
      ASSERT_EQ(s.size(), n + 10);
      bool sound = false;
      for (uint32_t i = 0; i < n; ++i) sound = sound || s[i] != 0;
      EXPECT_TRUE(sound || n < 10000);  // the clicks start after a quiet lead-in
      for (uint32_t i = n; i < n + 4; ++i) EXPECT_EQ(s[i], 0) << i;
    }
  }
  // The codec parameter of a plain track is read and passed over.
  TrackBlock t;
  t.version = 38450;
  // If these four bytes were not skipped, the reader would take 0xDE for the first chunk's type.
  t.parameter = 0xDEADBEEF;
  t.length = 1;
  Plain(t.chunks, {5, 0}, 2);
  ASSERT_TRUE(Read(38450, t.Build())) << TrackReadError();
  EXPECT_EQ(Samples16(), (std::vector<int32_t>{5}));
}

// Ogg Vorbis chunks place exactly their count; a damaged one keeps its
// place as silence.
TEST_F(TrackReader, OggChunksKeepTheirPlace) {
  std::ifstream in(std::string(CAVELO_TEST_FIXTURES) + "/../../import/fixtures/audio_files/ogg-mono-22k.ogg",
                   std::ios::binary);
  const std::vector<uint8_t> ogg{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(ogg.size(), 1000u);
  TrackBlock t;
  t.codec = 2;
  // The last 70 are the two damaged chunks, of 50 and 20 samples.
  t.length = 22050 + 10 + 70;
  Coded(t.chunks, 22050, ogg);
  Silent(t.chunks, 10);
  // Neither run of equal bytes holds an Ogg page; the second is shorter than the four-byte mark a
  // page starts with.
  Coded(t.chunks, 50, std::vector<uint8_t>(40, 0x4F));
  Coded(t.chunks, 20, std::vector<uint8_t>(3, 0x4F));
  int32_t consumed = 0;
  const std::vector<uint8_t> bytes = t.Build();
  ASSERT_TRUE(Read(t.version, bytes, &consumed)) << TrackReadError();
  EXPECT_EQ(consumed, static_cast<int32_t>(bytes.size()));
  const std::vector<int32_t> s = Samples16();
  ASSERT_EQ(s.size(), 22050u + 10 + 70);
  int32_t peak = 0;
  for (size_t i = 0; i < 22050; ++i) peak = std::max(peak, std::abs(s[i]));
  EXPECT_GT(peak, 1000);  // the file's tone
  // 10 samples of real silence and 50 + 20 in place of the damaged chunks.
  EXPECT_EQ(std::vector<int32_t>(s.begin() + 22050, s.end()), std::vector<int32_t>(80, 0));
}

// Damaged blocks fail with a reason and leave the staff's track alone.
TEST_F(TrackReader, DamagedBlocksFail) {
  struct Case {
    const char* what;
    void (*damage)(TrackBlock&);
  };
  // Two counts are chosen for their sign: 0xFFFF is -1 in 16 bits, and 0xFFFFFFF0 is -16 in 32.
  // The plain chunk running past the end claims 0x10000000 samples with two bytes behind it.
  const Case cases[] = {
      {"a bad chunk type", [](TrackBlock& t) { t.chunks = {7, 0, 0, 0, 1, 0, 0}; }},
      {"data past the end", [](TrackBlock& t) { t.chunks = {1, 0x10, 0, 0, 0, 1, 2}; }},
      {"cut inside the header", [](TrackBlock& t) { t.chunks = {1, 0}; }},
      {"no chunks", [](TrackBlock& t) { t.chunks.clear(); }},
      {"a rate of 50 Hz", [](TrackBlock& t) { t.rate = 50; }},
      {"12 bits", [](TrackBlock& t) { t.bits = 12; }},
      {"an endless length", [](TrackBlock& t) { t.length = 0xFFFFFFF0u; }},
      {"more markers than bytes", [](TrackBlock& t) { t.markerCount = 30000; }},
      {"a negative marker count", [](TrackBlock& t) { t.markerCount = 0xFFFF; }},
      {"a coded size past the end", [](TrackBlock& t) {
         // With a codec set, the four bytes after the count are taken as the coded size, here
         // 0x7F000000 with two bytes left.
         t.codec = 1;
         t.chunks = {1, 0, 0, 0, 4, 0x7F, 0, 0, 0, 1, 2};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackBlock t;
    t.length = 4;
    // Four samples for a length of 4 make a valid block, so each failure comes from the damage
    // alone. The damage is applied afterwards because several cases replace these chunks.
    Plain(t.chunks, {1, 0, 2, 0, 3, 0, 4, 0}, 2);
    c.damage(t);
    // Read also checks that the staff still has its old track.
    EXPECT_FALSE(Read(t.version, t.Build()));
    EXPECT_STRNE(TrackReadError(), "");
  }
}

}  // namespace
