#include "stroke_synth.h"

#include <algorithm>
#include <cmath>

#include "platform/wav_header.h"

namespace guitardata {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source (xorshift), uniform in [-1, 1).
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

int32_t Samples(double seconds) { return static_cast<int32_t>(seconds * kStrokeRate); }

// Scaled so that the loudest sample is `peak` of full scale.
std::vector<int16_t> ToPcm(const std::vector<double>& x, double peak) {
  double largest = 0;
  for (double v : x) largest = std::max(largest, std::fabs(v));
  std::vector<int16_t> out(x.size());
  const double scale = largest > 0 ? peak * 32767.0 / largest : 0.0;
  for (size_t i = 0; i < x.size(); ++i) out[i] = static_cast<int16_t>(std::lround(x[i] * scale));
  return out;
}

// A high-passed burst: white noise through a one-pole high-pass, a 0.3 ms
// rise and an exponential fall of `decay` seconds.
std::vector<double> NailBurst(uint32_t seed, double cutoffHz, double decay, double length) {
  Noise noise(seed);
  const double a = std::exp(-2 * kPi * cutoffHz / kStrokeRate);
  std::vector<double> x(static_cast<size_t>(Samples(length)));
  double prevIn = 0, prevOut = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kStrokeRate;
    const double in = noise.Next();
    const double hp = a * (prevOut + in - prevIn);
    prevIn = in;
    prevOut = hp;
    x[i] = hp * std::min(1.0, t / 0.0003) * std::exp(-t / decay);
  }
  return x;
}

struct Mode {
  double hz, decay, level;
};

// Damped body modes struck with a short raised-cosine force of `contact`
// seconds (a knuckle is short and bright, a thumb long and soft), plus a
// little contact noise.
std::vector<double> BodyHit(const std::vector<Mode>& modes, double contact, double noiseLevel, uint32_t seed,
                            double length) {
  Noise noise(seed);
  std::vector<double> x(static_cast<size_t>(Samples(length)));
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kStrokeRate;
    const double attack = t < contact ? 0.5 - 0.5 * std::cos(kPi * t / contact) : 1.0;
    double v = 0;
    for (const Mode& m : modes) v += m.level * std::sin(2 * kPi * m.hz * t) * std::exp(-t / m.decay);
    v += noiseLevel * noise.Next() * std::exp(-t / (contact * 2));
    x[i] = v * attack;
  }
  return x;
}

// Low noise: white noise through two one-pole low-passes, fading fast.
std::vector<double> PalmMute(uint32_t seed, double cutoffHz, double decay, double length) {
  Noise noise(seed);
  const double a = std::exp(-2 * kPi * cutoffHz / kStrokeRate);
  std::vector<double> x(static_cast<size_t>(Samples(length)));
  double y1 = 0, y2 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kStrokeRate;
    y1 = (1 - a) * noise.Next() + a * y1;
    y2 = (1 - a) * y1 + a * y2;
    x[i] = y2 * std::min(1.0, t / 0.002) * std::exp(-t / decay);
  }
  return x;
}

// Noise through a resonant band-pass whose centre sweeps from `fromHz` to
// `toHz` (logarithmically), under a rise-and-fall envelope.
std::vector<double> Wipe(uint32_t seed, double fromHz, double toHz, double length) {
  Noise noise(seed);
  std::vector<double> x(static_cast<size_t>(Samples(length)));
  double y1 = 0, y2 = 0;
  const double q = 4.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double p = static_cast<double>(i) / x.size();
    const double f = fromHz * std::pow(toHz / fromHz, p);
    const double w = 2 * kPi * f / kStrokeRate;
    const double r = std::exp(-w / (2 * q));
    const double y = (1 - r) * noise.Next() + 2 * r * std::cos(w) * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    x[i] = y * std::sin(kPi * p);
  }
  return x;
}

}  // namespace

std::vector<SynthStroke> SynthesizeStrokes() {
  // The low modes of a guitar body (air, top and back plates); see
  // data/guitars/bodies/nylon.txt.
  const std::vector<Mode> knock = {{98, 0.045, 1.0}, {204, 0.035, 0.8}, {242, 0.03, 0.5}, {390, 0.02, 0.35}};
  const std::vector<Mode> thumb = {{98, 0.06, 1.0}, {204, 0.04, 0.5}, {242, 0.03, 0.25}};
  std::vector<SynthStroke> s;
  s.push_back({"nail-soft.wav", "Nail", 0, 63, ToPcm(NailBurst(11, 2500, 0.004, 0.03), 0.35)});
  s.push_back({"nail-hard.wav", "Nail", 64, 127, ToPcm(NailBurst(12, 1800, 0.007, 0.05), 0.7)});
  s.push_back({"knock.wav", "Knock", 0, 127, ToPcm(BodyHit(knock, 0.0008, 0.15, 21, 0.25), 0.8)});
  s.push_back({"thumb.wav", "Thumb", 0, 127, ToPcm(BodyHit(thumb, 0.004, 0.01, 31, 0.3), 0.6)});
  s.push_back({"palm.wav", "Palm", 0, 127, ToPcm(PalmMute(41, 300, 0.05, 0.2), 0.5)});
  s.push_back({"wipe.wav", "Wipe", 0, 127, ToPcm(Wipe(51, 500, 4000, 0.25), 0.4)});
  return s;
}

std::vector<std::vector<int16_t>> SynthesizePlectrumHits() {
  std::vector<std::vector<int16_t>> hits;
  for (int32_t k = 0; k < kPlectrumHitCount; ++k) {
    // Cutoffs from 1.2 kHz to 9 kHz in equal ratios: a soft pluck (small
    // numbers) clicks darker than a hard one.
    const double cutoff = 1200.0 * std::pow(9000.0 / 1200.0, static_cast<double>(k) / (kPlectrumHitCount - 1));
    const double lowA = std::exp(-2 * kPi * cutoff / kStrokeRate);
    const double highA = std::exp(-2 * kPi * 300.0 / kStrokeRate);
    // One noise for all: the hits differ only in their brightness.
    Noise noise(61);
    std::vector<double> x(static_cast<size_t>(Samples(0.012)));
    double first = 0, low = 0, prevLow = 0, high = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      const double t = static_cast<double>(i) / kStrokeRate;
      first = (1 - lowA) * noise.Next() + lowA * first;
      low = (1 - lowA) * first + lowA * low;
      high = highA * (high + low - prevLow);
      prevLow = low;
      x[i] = high * std::min(1.0, t / 0.00015) * std::exp(-t / 0.002);
    }
    hits.push_back(ToPcm(x, 0.5));
  }
  return hits;
}

std::string GolpeConfigText(const std::vector<SynthStroke>& strokes) {
  std::string text = "Begin\n";
  for (const SynthStroke& s : strokes)
    text += "  { File \"" + s.file + "\" " + s.kind + " Min " + std::to_string(s.min) + " Max " +
            std::to_string(s.max) + " }\n";
  return text + "End\n";
}

std::string StrokeWavBytes(const std::vector<int16_t>& samples, int32_t rate) {
  const std::vector<uint8_t> header = BuildWavHeader(rate, 16, 1, 0, static_cast<int64_t>(samples.size()) * 2);
  std::string bytes(header.begin(), header.end());
  for (int16_t v : samples) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return bytes;
}

}  // namespace guitardata
