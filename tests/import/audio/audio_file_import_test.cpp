#include "import/audio/audio_file_import.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/files/temp_files.h"
#include "foundation/host/host_procs.h"
#include "support/test_support.h"
#include "synth/samples/audio_streams.h"

namespace {

const std::string kDir = std::string(CAVELO_TEST_FIXTURES) + "/audio_files/";

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint64_t Fnv(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::vector<uint8_t> SlotBytes(int16_t slot) {
  std::vector<uint8_t> out(static_cast<size_t>(std::max<int64_t>(GetTempFileSize(slot), 0)));
  SeekTempFile(slot, 0);
  if (!out.empty()) {
    EXPECT_EQ(ReadTempFile(out.data(), 1, out.size(), slot), out.size());
  }
  return out;
}

struct Imported {
  int16_t slot = 0;
  uint32_t rate = 0;
  uint8_t stereo = 9;
  uint16_t bits = 0;
  uint8_t flag = 9;
  std::vector<uint8_t> samples;
};

class AudioFileImport : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTempFolderForTesting(folder_.path());
    GetEnginePreferences() = EnginePreferences{};
  }
  // Temporary files in use: none is left behind.
  static int SlotsLeft() {
    int n = 0;
    for (int16_t i = 1; i < CountTempSlotsForTesting(); ++i) n += TempSlotStateForTesting(i).inUse ? 1 : 0;
    return n;
  }
  void TearDown() override {
    ResetTempFilesForTesting();
    SetTempFolderForTesting("");
    GetEnginePreferences() = EnginePreferences{};
    SetAudioImportMessageSink(nullptr);
  }
  Imported Probe(const std::string& path) {
    Imported r;
    r.slot = ProbeAudioFile(path.c_str(), &r.rate, &r.stereo, &r.bits, &r.flag);
    if (r.slot > 0) {
      r.samples = SlotBytes(r.slot);
      TempDispose(r.slot);
    }
    return r;
  }
  // A copy of a fixture under another name, or of changed bytes.
  std::string Copy(const std::string& fixture, const std::string& name) {
    const std::string path = scratch_.File(name);
    Write(path, Bytes(kDir + fixture));
    return path;
  }
  TempFolder folder_;
  TempFolder scratch_;
};

struct Expectation {
  std::string name;
  uint32_t rate;
  uint16_t bits;
  int channels;
  size_t bytes;
  uint64_t hash;
};

std::vector<Expectation> Expectations() {
  std::vector<Expectation> out;
  std::ifstream in(kDir + "expectations.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Expectation e;
    fields >> e.name >> e.rate >> e.bits >> e.channels >> e.bytes >> e.hash;
    if (fields) out.push_back(e);
  }
  return out;
}

bool IsOgg(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".ogg") == 0; }

// WAV, AIFF and AIFF-C files give sox's samples byte for byte.
TEST_F(AudioFileImport, PcmFilesGiveTheirSamplesInHostOrder) {
  const std::vector<Expectation> all = Expectations();
  ASSERT_GE(all.size(), 20u);
  for (const Expectation& e : all) {
    if (IsOgg(e.name)) continue;
    SCOPED_TRACE(e.name);
    const Imported r = Probe(kDir + e.name);
    ASSERT_GT(r.slot, 0);
    EXPECT_EQ(r.rate, e.rate);
    EXPECT_EQ(r.bits, e.bits);
    EXPECT_EQ(r.stereo, e.channels > 1 ? 1 : 0);
    // 8-bit WAV samples are unsigned, AIFF ones signed.
    const bool unsignedBytes = e.bits == 8 && e.name.find(".wav") != std::string::npos;
    EXPECT_EQ(r.flag, unsignedBytes ? 0 : 1);
    EXPECT_EQ(r.samples.size(), e.bytes);
    EXPECT_EQ(Fnv(r.samples), e.hash);
  }
}

// Ogg files give oggdec's sample count, each sample within 2 of its value.
TEST_F(AudioFileImport, OggFilesGiveTheDecodersSamples) {
  int files = 0;
  for (const Expectation& e : Expectations()) {
    if (!IsOgg(e.name)) continue;
    SCOPED_TRACE(e.name);
    ++files;
    const Imported r = Probe(kDir + e.name);
    ASSERT_GT(r.slot, 0);
    EXPECT_EQ(r.rate, e.rate);
    EXPECT_EQ(r.bits, 16);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.stereo, e.channels > 1 ? 1 : 0);
    ASSERT_EQ(r.samples.size(), e.bytes);
    const std::vector<uint8_t> every17 = Bytes(kDir + "oggdec/" + e.name.substr(0, e.name.size() - 4) + ".every17.s16");
    ASSERT_EQ(every17.size() / 2, (e.bytes / 2 + 16) / 17);
    int worst = 0;
    for (size_t k = 0; k < every17.size() / 2; ++k) {
      int16_t want, got;
      std::memcpy(&want, &every17[2 * k], 2);
      std::memcpy(&got, &r.samples[2 * 17 * k], 2);
      worst = std::max(worst, std::abs(want - got));
    }
    EXPECT_LE(worst, 2);
  }
  EXPECT_GE(files, 6);
}

TEST_F(AudioFileImport, FilesThatCannotBeImportedGiveNothing) {
  std::vector<std::string> messages;
  static std::vector<std::string>* sink;
  sink = &messages;
  SetAudioImportMessageSink([](const char* text) { sink->push_back(text); });
  const struct {
    const char* fixture;
    const char* message;  // null: none
  } cases[] = {
      {"float32-mono-22k.wav", nullptr},
      {"aifc-alaw-8k.aifc", "This is a compressed AIFF Type C: Can't decompress this file"},
      {"opus-stereo.ogg", nullptr},
      {"LICENSE-ltris.txt", nullptr},
      {"no-such-file.wav", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    messages.clear();
    const Imported r = Probe(kDir + c.fixture);
    EXPECT_EQ(r.slot, 0);
    if (c.message) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], c.message);
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
  EXPECT_EQ(SlotsLeft(), 0);
}

TEST_F(AudioFileImport, DamagedOggPagesLoseOnlyTheirSamples) {
  const Imported r = Probe(kDir + "ogg-damaged-pages.ogg");
  ASSERT_GT(r.slot, 0);
  // Thirty seconds of stereo: two damaged pages cost a little of it.
  EXPECT_LT(r.samples.size(), 30u * 22050 * 4);
  EXPECT_GT(r.samples.size(), 25u * 22050 * 4);
}

TEST_F(AudioFileImport, FilesCutShortGiveWhatTheyHold) {
  for (const char* fixture : {"pcm16-stereo-44k.wav", "aiff16-stereo-44k.aif", "aiff24-stereo-48k.aiff"}) {
    SCOPED_TRACE(fixture);
    const Imported whole = Probe(kDir + fixture);
    std::vector<uint8_t> bytes = Bytes(kDir + fixture);
    const size_t header = bytes.size() - whole.samples.size();
    bytes.resize(header + 1001);  // not a whole frame
    const std::string path = scratch_.File(std::string("cut-") + fixture);
    Write(path, bytes);
    const Imported cut = Probe(path);
    ASSERT_GT(cut.slot, 0);
    const size_t frame = whole.bits / 8 * 2;
    ASSERT_EQ(cut.samples.size(), 1001 - 1001 % frame);
    EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), whole.samples.begin()));
  }
}

TEST_F(AudioFileImport, AnAiffSampleOffsetPastItsChunkIsRefused) {
  std::vector<uint8_t> bytes = Bytes(kDir + "aiff16-stereo-44k.aif");
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin("SSND"), std::end("SSND") - 1);
  ASSERT_NE(at, bytes.end());
  const size_t chunk = static_cast<size_t>(at - bytes.begin());
  const uint32_t size = uint32_t{bytes[chunk + 4]} << 24 | bytes[chunk + 5] << 16 | bytes[chunk + 6] << 8 | bytes[chunk + 7];
  for (uint32_t offset : {size - 7, 0xFFFFFFF0u}) {
    for (int i = 0; i < 4; ++i) bytes[chunk + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(offset >> (24 - 8 * i));
    const std::string path = scratch_.File("offset.aif");
    Write(path, bytes);
    EXPECT_EQ(Probe(path).slot, 0) << offset;
  }
  // An offset inside the chunk skips that many bytes.
  for (int i = 0; i < 4; ++i) bytes[chunk + 8 + static_cast<size_t>(i)] = i == 3 ? 4 : 0;
  const std::string path = scratch_.File("offset4.aif");
  Write(path, bytes);
  const Imported r = Probe(path);
  const Imported whole = Probe(kDir + "aiff16-stereo-44k.aif");
  ASSERT_EQ(r.samples.size(), whole.samples.size() - 4);
  EXPECT_TRUE(std::equal(r.samples.begin(), r.samples.end(), whole.samples.begin() + 4));
}

TEST_F(AudioFileImport, TheFirstBytesChooseTheDecoders) {
  const std::string mp3 = std::string(CAVELO_SOURCE_DIR) + "/tests/synth/fixtures/mp3_decoder/sweep-22k-v9.mp3";
  const std::vector<uint8_t> mp3Bytes = Bytes(mp3);
  ASSERT_FALSE(mp3Bytes.empty());
  const std::vector<uint8_t> ogg = Bytes(kDir + "ogg-mono-22k.ogg");
  const std::vector<uint8_t> junkFirst = Bytes(kDir + "ogg-junk-first.ogg");
  const struct {
    const char* name;
    const std::vector<uint8_t> bytes;
    bool read;
    uint32_t rate;
  } cases[] = {
      {"song.Mp3", mp3Bytes, true, 22050},
      {"song.mpga", mp3Bytes, true, 22050},
      {"song.mp4", mp3Bytes, true, 22050},
      {"mp3", mp3Bytes, true, 22050},
      {"song.OGG", ogg, true, 22050},
      {"song.oga", ogg, true, 22050},
      {"song.bin", ogg, true, 22050},
      {"song.mp3", ogg, true, 22050},  // an Ogg stream whatever its name
      {"song.ogg", mp3Bytes, true, 22050},
      {"junk.ogg", junkFirst, true, 22050},  // no mark: the name says Ogg
      {"junk.oga", junkFirst, true, 22050},
      {"junk.bin", junkFirst, false, 0},
      {"wave.ogg", Bytes(kDir + "pcm16-stereo-44k.wav"), true, 44100},
      {"aiff.mp3", Bytes(kDir + "aiff8-mono-11k.aiff"), true, 11025},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch_.File(c.name);
    Write(path, c.bytes);
    const Imported r = Probe(path);
    EXPECT_EQ(r.slot > 0, c.read);
    EXPECT_EQ(r.rate, c.rate);
  }
  // The same Ogg file under three names gives the same samples.
  std::vector<uint8_t> first;
  for (const char* name : {"same.ogg", "same.oga", "same.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = scratch_.File(name);
    Write(path, ogg);
    const Imported r = Probe(path);
    ASSERT_GT(r.slot, 0);
    if (first.empty()) first = r.samples;
    EXPECT_EQ(r.samples, first);
  }
  // A file named as MPEG audio that does not decode ends the probe.
  const std::string junk = scratch_.File("junk.mp3");
  Write(junk, std::vector<uint8_t>(3000, 0));
  uint32_t rate = 0;
  EXPECT_EQ(ImportMpegAudioFile(junk.c_str(), &rate, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(Probe(junk).slot, 0);
  EXPECT_EQ(SlotsLeft(), 0);
}

// A small WAV file of a format tag, or an AIFF-C file of a compression type.
std::vector<uint8_t> WavOfFormat(uint16_t tag, uint16_t bits) {
  std::vector<uint8_t> b;
  auto text = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  text("RIFF"), le(4 + 8 + 16 + 8 + 64, 4), text("WAVE");
  text("fmt "), le(16, 4), le(tag, 2), le(1, 2), le(8000, 4), le(8000 * bits / 8, 4), le(bits / 8 ? bits / 8 : 1, 2),
      le(bits, 2);
  text("data"), le(64, 4), b.resize(b.size() + 64, 0x55);
  return b;
}

std::vector<uint8_t> AifcOfType(const char* type) {
  std::vector<uint8_t> b;
  auto text = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  auto be = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  text("FORM"), be(4 + 8 + 24 + 8 + 72, 4), text("AIFC");
  text("COMM"), be(24, 4), be(1, 2), be(64, 4), be(16, 2);
  const uint8_t rate8k[10] = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), rate8k, rate8k + 10), text(type), be(0, 2);
  text("SSND"), be(72, 4), be(0, 4), be(0, 4), b.resize(b.size() + 64, 0x55);
  return b;
}

// Each kind the readers leave is named in its refusal, from the fixtures
// and files made here; a read one gives no refusal to describe.
TEST_F(AudioFileImport, EachKindNotReadIsNamedInItsRefusal) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"float.wav", Bytes(kDir + "float32-mono-22k.wav"), "32-bit float WAV is not read"},
      {"double.wav", WavOfFormat(3, 64), "64-bit float WAV is not read"},
      {"alaw.wav", WavOfFormat(6, 8), "A-law WAV is not read"},
      {"ulaw.wav", WavOfFormat(7, 8), "\u00b5-law WAV is not read"},
      {"msadpcm.wav", WavOfFormat(2, 4), "MS ADPCM WAV is not read"},
      {"ima.wav", WavOfFormat(0x11, 4), "IMA ADPCM WAV is not read"},
      {"wide.wav", WavOfFormat(1, 40), "40-bit integer WAV is not read"},
      {"alaw.aifc", Bytes(kDir + "aifc-alaw-8k.aifc"), "A-law AIFF-C is not read"},
      {"ulaw.aifc", AifcOfType("ulaw"), "\u00b5-law AIFF-C is not read"},
      {"float.aifc", AifcOfType("fl32"), "32-bit float AIFF-C is not read"},
      {"ima4.aifc", AifcOfType("ima4"), "IMA ADPCM AIFF-C is not read"},
      {"odd.aifc", AifcOfType("Q\x01Z!"), "AIFF-C compressed as \"Q?Z!\" is not read"},
      {"opus.ogg", Bytes(kDir + "opus-stereo.ogg"), "Opus in Ogg is not read"},
      {"notes.txt", Bytes(kDir + "LICENSE-ltris.txt"), "not an audio file that can be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch_.File(c.name);
    Write(path, c.bytes);
    EXPECT_EQ(Probe(path).slot, 0);
    EXPECT_EQ(DescribeAudioFileNotRead(path.c_str()), c.message);
  }
  EXPECT_EQ(DescribeAudioFileNotRead(scratch_.File("missing.wav").c_str()), "not an audio file that can be read");
  // The same file as 16-bit PCM is read.
  const std::string pcm = scratch_.File("pcm.wav");
  Write(pcm, WavOfFormat(1, 16));
  EXPECT_GT(Probe(pcm).slot, 0);
  EXPECT_EQ(SlotsLeft(), 0);
}

// Every file of every kind cut through its headers (each length of the
// first 72 bytes, every seventh to 200), and
// with its chunk sizes swollen: a refusal or what it holds, never a crash.
TEST_F(AudioFileImport, DamagedHeadersGetAClearAnswer) {
  const std::vector<std::vector<uint8_t>> files = {
      Bytes(kDir + "pcm16-stereo-44k.wav"),  Bytes(kDir + "float32-mono-22k.wav"), Bytes(kDir + "aifc-alaw-8k.aifc"),
      Bytes(kDir + "aiff16-stereo-44k.aif"), Bytes(kDir + "ogg-mono-22k.ogg"),     Bytes(kDir + "opus-stereo.ogg"),
      WavOfFormat(0xFFFE, 16),               AifcOfType("ulaw"),
  };
  const std::string path = scratch_.File("cut.bin");
  for (size_t f = 0; f < files.size(); ++f) {
    for (size_t cut = 0; cut <= std::min<size_t>(files[f].size(), 200); cut += cut < 72 ? 1 : 7) {
      SCOPED_TRACE(testing::Message() << "file " << f << " cut at " << cut);
      std::vector<uint8_t> bytes(files[f].begin(), files[f].begin() + static_cast<std::ptrdiff_t>(cut));
      // Sizes past the file's end, from byte 4 on.
      if (cut % 3 == 2)
        for (size_t at = 4; at + 4 <= bytes.size(); at += 12) std::memset(bytes.data() + at, 0xFF, 4);
      Write(path, bytes);
      const Imported r = Probe(path);
      if (r.slot == 0) {
        EXPECT_FALSE(DescribeAudioFileNotRead(path.c_str()).empty());
      }
    }
  }
  EXPECT_EQ(SlotsLeft(), 0);
}

// An encoder's frame, delay and padding are left out: three seconds of music
// come back as three seconds at the file's rate, whatever its frames hold; a
// file without the encoder's tag gives every frame.
TEST_F(AudioFileImport, MpegAudioGivesTheEncodedLength) {
  const std::string dir = std::string(CAVELO_SOURCE_DIR) + "/tests/synth/fixtures/mp3_decoder/";
  const struct {
    const char* file;
    uint32_t rate;
    size_t frames;  // 0: a whole number of frames of the stream
  } cases[] = {
      {"music-44k-128-joint.mp3", 44100, 3 * 44100},
      {"flying-22k-64-joint.mp3", 22050, 3 * 22050},  // MPEG-2: 576 a frame
      {"flying-24k-v4.mp3", 24000, 3 * 24000},        // VBR
      {"full-scale-44k-128-noinfo.mp3", 44100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Imported r = Probe(dir + c.file);
    ASSERT_GT(r.slot, 0);
    EXPECT_EQ(r.rate, c.rate);
    const size_t frames = r.samples.size() / 2 / (r.stereo ? 2 : 1);
    if (c.frames) {
      EXPECT_EQ(frames, c.frames);
    } else {
      EXPECT_EQ(frames % 1152, 0u);
      EXPECT_GE(frames, 2u * 44100);
    }
  }
  EXPECT_EQ(SlotsLeft(), 0);
}

int16_t gStopAt = 0;
int32_t gCalls = 0;
int16_t StopProgress(int32_t) { return ++gCalls >= gStopAt ? 1 : 0; }

TEST_F(AudioFileImport, AProgressAnswerStopsTheCopy) {
  GetEnginePreferences().SampleIoBufferSize = 2000;  // many pieces
  FoundationHostProcs procs;
  procs.UpdateProgress = StopProgress;
  ScopedFoundationHost host(procs);
  for (const char* fixture : {"pcm16-stereo-44k.wav", "aiff16-stereo-44k.aif"}) {
    SCOPED_TRACE(fixture);
    gCalls = 0;
    gStopAt = 3;
    uint32_t rate = 0;
    const int16_t slot = std::string(fixture).find(".wav") != std::string::npos
                             ? ImportPcmAudioFile((kDir + fixture).c_str(), &rate, nullptr, nullptr, nullptr)
                             : ImportAiffFile((kDir + fixture).c_str(), &rate, nullptr, nullptr, nullptr);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(gCalls, 3);
    EXPECT_EQ(SlotsLeft(), 0);
  }
  // Never stopping: the small pieces give the same samples.
  gStopAt = 10000;
  const Imported r = Probe(kDir + "pcm16-stereo-44k.wav");
  EXPECT_EQ(r.samples.size(), 7056u);
  EXPECT_GT(gCalls, 3);
}

}  // namespace
