// Digital audio tracks mixed by the chunk render: 16 stereo tracks (32
// mono audio-track staves, each pair panned left and right) at 44100 Hz
// into 16-bit stereo at 44100 Hz, with the main loop's refill of the rings
// counted in (one pass per 100 chunks). A 48 kHz set times the rate
// conversion. "rtf" is seconds of sound mixed per second on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "score/score_record.h"
#include "score/staff_record.h"
#include "synth/effects/effect_channels.h"
#include "synth/render/chunk_render.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"
#include "synth/tracks/track_playback.h"

namespace {

constexpr int kStereoTracks = 16;
constexpr int kSeconds = 8;

struct TrackRig {
  ScoreHandle score = NewScoreObject(nullptr);
  TrackRig(int32_t rate) {
    std::vector<int16_t> samples(static_cast<size_t>(rate) * kSeconds);
    for (int t = 0; t < 2 * kStereoTracks; ++t) {
      for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(std::lround(9000 * std::sin(i * (0.01 + 0.003 * t))));
      StaffHandle staff = NewStaff(score, kStandardStaff);
      (*staff)->kind = kAudioTrackStaff;
      (*staff)->IsPlayable = 1;
      (*staff)->trackPan = t % 2 ? 127 : 0;
      const int32_t id = CreateFlux("Bench", 0, 1, rate, 16);
      WriteFluxNatif(samples.data(), static_cast<int32_t>(samples.size()), id);
      AttachAudioTrackStream(staff, id);
      (*staff)->audioTrack.trackVolume = 64;
    }
    DigitalOutputConfig config;
    OpenEffectChannels(score, &config);
  }
  ~TrackRig() {
    CloseEffectChannels();
    ResetFluxTableForTesting();
  }
};

void BM_MixStereoTracks(benchmark::State& state) {
  const auto rate = static_cast<int32_t>(state.range(0));
  ScopedTrackPlayback host({.TracksSound = [] { return true; }});
  TrackRig rig(rate);
  uint8_t out[880];
  int64_t chunks = 0;
  for (auto _ : state) {
    // The main loop's pass, then the render's chunks it fed; back to the
    // start when the tracks have played out.
    if (chunks % (kSeconds * 190) == 0) RequestTrackRestart(0);
    RefillAudioTrackBuffers();
    for (int i = 0; i < 100; ++i) MixEffectChannels(nullptr, out, sizeof out);
    chunks += 100;
    benchmark::DoNotOptimize(out);
  }
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * 100 * 220 / 44100.0,
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixStereoTracks)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
