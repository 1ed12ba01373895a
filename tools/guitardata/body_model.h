// A modal model of an instrument body: the air (Helmholtz) resonance and the
// plate or head modes, each a frequency, a Q and a level, over a small
// floor. Its magnitude response on 8193 bins of 0..22050 Hz is the spectrum
// of a "%s_IR.dat" file.
//
//   # comment
//   name nylon
//   floor 0.02
//   mode 98 14 1.0        # frequency in Hz, Q, level
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace guitardata {

struct BodyMode {
  double hz, q, level;
};

struct BodyModel {
  std::string name;
  double floor = 0.0;
  std::vector<BodyMode> modes;
};

constexpr uint32_t kBodyBins = 8193;

bool ParseBodyModel(const std::string& text, BodyModel& model, std::string& error);
// |H(f)| = sqrt(floor^2 + sum of |level / (1 + jQ(f/f0 - f0/f))|^2), the
// modes' powers added so that each peak stays at its own frequency.
std::vector<float> BodyModelSpectrum(const BodyModel& model, uint32_t bins = kBodyBins);
// The "%s_IR.dat" bytes: a top-level "SPEC" chunk with the spectrum.
std::string BodySpectrumFileBytes(const std::vector<float>& spectrum);

}  // namespace guitardata
