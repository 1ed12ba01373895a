#include "synth/vorbis_samples.h"

#include <gtest/gtest.h>

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "synth/sample_block.h"

namespace {

// An Ogg Vorbis stream of the samples (one or two channels, the second the
// first inverted), made with the reference encoder.
std::vector<uint8_t> Encode(const std::vector<float>& mono, int channels) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  EXPECT_EQ(vorbis_encode_init_vbr(&vi, channels, 22050, 0.6f), 0);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  auto put = [&](const ogg_page& pg) {
    out.insert(out.end(), pg.header, pg.header + pg.header_len);
    out.insert(out.end(), pg.body, pg.body + pg.body_len);
  };
  while (ogg_stream_flush(&os, &page)) put(page);
  for (size_t at = 0;; at += 1024) {
    const size_t n = at < mono.size() ? std::min<size_t>(1024, mono.size() - at) : 0;
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        buffer[0][i] = mono[at + i];
        if (channels == 2) buffer[1][i] = -mono[at + i];
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) put(page);
      }
    }
    if (n == 0) break;
  }
  while (ogg_stream_flush(&os, &page)) put(page);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::vector<float> Tone(size_t n) {
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 441.0 * i / 22050.0));
  return s;
}

TEST(VorbisSamples, FirstChannelOfMonoAndStereoStreams) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<float> tone = Tone(11025);
    const std::vector<uint8_t> ogg = Encode(tone, channels);
    std::vector<int16_t> out;
    ASSERT_TRUE(DecodeVorbisSamples(ogg.data(), ogg.size(), 100000, out));
    ASSERT_EQ(out.size(), tone.size());
    double err = 0, energy = 0;
    for (size_t i = 1000; i < 10000; ++i) {
      err += std::pow(out[i] / 32768.0 - tone[i], 2);
      energy += tone[i] * tone[i];
    }
    EXPECT_LT(err / energy, 0.01);  // the first channel, not the inverted second
    ASSERT_TRUE(DecodeVorbisSamples(ogg.data(), ogg.size(), 500, out));
    EXPECT_EQ(out.size(), 500u);
  }
}

TEST(VorbisSamples, CompactedBlockBecomesPlainAndDamageIsRefused) {
  const std::vector<uint8_t> ogg = Encode(Tone(4000), 1);
  Handle block = NewHandleClearTagged(kSampleBlockHeaderSize + static_cast<int32_t>(ogg.size()), 0);
  SampleBlockHeader* h = SampleBlockHeaderOf(block);
  h->compaction = kSampleCompactionVorbis;
  h->sampleBits = 16;
  h->sampleRate = RateCodeFromHz(22050);
  h->frameCount = 4000;
  h->loopStart = 100;
  h->loopEnd = 3000;
  std::memcpy(*block + kSampleBlockHeaderSize, ogg.data(), ogg.size());
  Handle plain = CvtBuffDugit(block, 16, RateCodeFromHz(22050), 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(SampleBlockHeaderOf(plain)->compaction, 0);
  EXPECT_EQ(SampleBlockHeaderOf(plain)->frameCount, 4000u);
  EXPECT_EQ(SampleBlockHeaderOf(plain)->loopEnd, 3000u);
  DisposeHandle(plain);
  for (size_t cut : {size_t{0}, size_t{30}, ogg.size() / 3}) {
    std::vector<int16_t> out;
    DecodeVorbisSamples(ogg.data(), cut, 100000, out);  // no crash, at most what is there
    EXPECT_LE(out.size(), 4000u);
  }
  std::vector<uint8_t> garbage(500, 0x5A);
  std::vector<int16_t> out;
  EXPECT_FALSE(DecodeVorbisSamples(garbage.data(), garbage.size(), 1000, out));
  DisposeHandle(block);
}

}  // namespace
