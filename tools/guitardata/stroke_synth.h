// The stroke bank's sounds, synthesized: a nail click is a high-passed
// noise burst; a knock and a thumb hit ring the body's low modes, damped; a
// palm hit is muted low noise; a wipe is noise swept through a band; the
// plectrum hits are clicks of rising brightness. Each is
// 16-bit mono at 44100 Hz, the same bytes on every run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace guitardata {

struct SynthStroke {
  std::string file;  // "nail-soft.wav"
  const char* kind;  // "Nail", "Knock", "Thumb", "Palm", "Wipe"
  int min, max;      // the levels that select it
  std::vector<int16_t> samples;
};

constexpr int32_t kStrokeRate = 44100;

std::vector<SynthStroke> SynthesizeStrokes();
// The plectrum hits "0.wav" onward: 12 ms clicks, each brighter than the one
// before, at the same rate.
constexpr int32_t kPlectrumHitCount = 8;
std::vector<std::vector<int16_t>> SynthesizePlectrumHits();
// The "golpe-config.txt" that lists them.
std::string GolpeConfigText(const std::vector<SynthStroke>& strokes);
// A 16-bit mono WAV file of the samples.
std::string StrokeWavBytes(const std::vector<int16_t>& samples, int32_t rate);

}  // namespace guitardata
