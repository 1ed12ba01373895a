// Every whole Layer III fixture decoded by us and by the peer decoder
// (mpg123): the same frames and channels, and a difference of at most one
// step in RMS (we truncate where the peer rounds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "synth/samples/mp3_decoder.h"

namespace {

// Decodes every MP3 fixture with both decoders and compares the results value by value. One Pcm is
// filled by Collect, which our decoder calls with each block, and the other by ReadWav from the
// WAV file mpg123 writes. Both hold interleaved 16-bit samples, so the same index means the same
// frame and channel. The test is skipped when mpg123 can't be run, but fails when there are no
// fixtures, as an empty list would otherwise pass untested.
struct Pcm {
  std::vector<int16_t> samples;  // interleaved
  int32_t channels = 0;
  int32_t rate = 0;
};

// A block holds 576 frames, so a stereo one adds 1152 values. The first block fixes the channel
// count, and a later block with another count is turned down with 1 before it is stored, because
// mixed layouts could not be compared by index.
int32_t Collect(const int16_t* block, int32_t channels, void* user) {
  auto* pcm = static_cast<Pcm*>(user);
  if (pcm->channels == 0) pcm->channels = channels;
  if (channels != pcm->channels) return 1;
  pcm->samples.insert(pcm->samples.end(), block, block + 576 * channels);
  return 0;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

// The samples and channel count of a 16-bit PCM WAV file.
bool ReadWav(const std::string& path, Pcm* pcm) {
  const std::vector<uint8_t> wav = ReadAll(path);
  if (wav.size() < 12 || std::string(wav.begin(), wav.begin() + 4) != "RIFF") return false;
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    const std::string id(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4);
    const uint32_t size = Le32(&wav[at + 4]);
    if (id == "fmt " && at + 16 <= wav.size()) {
      pcm->channels = wav[at + 10] | (wav[at + 11] << 8);
      pcm->rate = static_cast<int32_t>(Le32(&wav[at + 12]));
    }
    if (id == "data") {
      // The chunk's size is capped by the bytes really left in the file, so a header that promises
      // too much can't cause a read past the end. Halving turns bytes into 16-bit samples.
      const size_t n = std::min<size_t>(size, wav.size() - at - 8) / 2;
      pcm->samples.resize(n);
      for (size_t i = 0; i < n; ++i)
        pcm->samples[i] = static_cast<int16_t>(wav[at + 8 + 2 * i] | (wav[at + 9 + 2 * i] << 8));
      return true;
    }
    // RIFF chunks are padded to an even length: a chunk of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return false;
}

bool HavePeer() { return std::system("mpg123 --version > /dev/null 2>&1") == 0; }

std::vector<std::string> WholeFixtures() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(CAVELO_TEST_FIXTURES) + "/mp3_decoder"))
    if (entry.path().extension() == ".mp3") names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting keeps the printed table in the same order from run to
  // run.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Mp3Peer, WholeFixturesMatchThePeerDecoder) {
  if (!HavePeer()) GTEST_SKIP() << "mpg123 is not installed";
  const std::vector<std::string> names = WholeFixtures();
  ASSERT_FALSE(names.empty());
  TempFolder temp;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = std::string(CAVELO_TEST_FIXTURES) + "/mp3_decoder/" + name;
    const std::string ref = temp.File("ref.wav");
    // Both switches keep mpg123 from trimming: the encoder's delay and padding stay in, and an
    // info frame is decoded like any other, so the sample counts can be equal.
    const std::string command = "mpg123 --no-gapless --no-infoframe -q -w '" + ref + "' '" + path + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Pcm theirs;
    ASSERT_TRUE(ReadWav(ref, &theirs));
    const std::vector<uint8_t> bytes = ReadAll(path);
    Mp3MemoryInput input{bytes.data(), bytes.size(), 0};
    Pcm ours;
    int32_t rate = 0;
    int16_t stereo = -1;
    ASSERT_EQ(RunMp3Decoder(ReadMp3FromMemory, &input, Collect, &ours, &rate, &stereo), 0);
    EXPECT_EQ(ours.channels, theirs.channels);
    EXPECT_EQ(stereo, theirs.channels == 2 ? 1 : 0);
    EXPECT_EQ(rate, theirs.rate);
    ASSERT_EQ(ours.samples.size(), theirs.samples.size());
    double sum = 0;
    int32_t largest = 0;
    for (size_t i = 0; i < ours.samples.size(); ++i) {
      const int32_t d = ours.samples[i] - theirs.samples[i];
      sum += static_cast<double>(d) * d;
      largest = std::max(largest, std::abs(d));
    }
    // A difference of 1 in every sample gives exactly 1.0 and still passes. Single larger
    // differences are printed but not limited by themselves.
    const double rms = ours.samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(ours.samples.size()));
    std::printf("%-34s frames %8zu  rms %.3f  largest %d\n", name.c_str(), ours.samples.size() / static_cast<size_t>(std::max(ours.channels, 1)), rms, largest);
    EXPECT_LE(rms, 1.0);
  }
}

}  // namespace
