#include "sound_base_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "resource_source.h"

namespace {

constexpr double kStepSeconds = 220.0 / 44100.0;
// A SoundFont player's block: its gains move once a block, ramped across it.
constexpr double kPlayerBlockSeconds = 64.0 / 44100.0;
constexpr uint32_t Type(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}
constexpr size_t kTemplateSize = 4700;
// Velocity ranges of a converted template; four bring the velocity
// response within 0.5 dB of the SoundFont's from velocity 40, where three
// left most music's velocities, 85..105, 0.7 dB loud against 127 (a kit's
// keys against its snare). Layers that play the same zone share its samples.
constexpr int kVelocityLayerCount = 4;
constexpr int kMaxZones = 256;

void Be16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}
void Be32(std::string& s, uint32_t v) {
  Be16(s, v >> 16);
  Be16(s, v & 0xFFFF);
}
void PutBe16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}

double TimecentsToSeconds(int32_t tc) { return tc <= -12000 ? 0.0 : std::pow(2.0, tc / 1200.0); }

// The curved ramp of the format at the converted zones' curve: levels move
// between the ends plus an offset of 256 (of 32767) geometrically.
constexpr double kCurvePeak = 32767.0, kCurveOffset = 256.0;

int16_t RateForSteps(double steps, int32_t divisor, int16_t limit) {
  if (steps < 1.0) return limit;
  const double rate = 32767.0 / (divisor * steps);
  return static_cast<int16_t>(std::clamp(std::lround(rate), 1L, static_cast<long>(limit)));
}

std::string SampleBlockBytes(const BaseSample& s, bool withData) {
  std::string b;
  Be16(b, 0);   // compaction: plain, big-endian as stored
  Be16(b, 16);
  Be32(b, s.rateCode);
  b.push_back(static_cast<char>(s.rootKey));
  b.push_back(static_cast<char>(s.highestKey));
  Be32(b, s.loopStart);
  Be32(b, s.loopEnd);
  Be32(b, withData ? static_cast<uint32_t>(s.frames.size()) : 0u);
  if (withData) {
    for (int16_t v : s.frames) Be16(b, static_cast<uint16_t>(v));
    Be16(b, static_cast<uint16_t>(s.frames.empty() ? 0 : s.frames.back()));  // guard
  } else {
    Be16(b, 0);
  }
  return b;
}

std::string TemplateBytes(const BaseTemplate& t, const std::vector<int16_t>& soundNumbers) {
  std::string b(kTemplateSize, '\0');
  PutBe16(b, 0, 0xFFFF);  // no sample file override
  PutBe16(b, 2, static_cast<uint16_t>(t.fixedKey));
  PutBe16(b, 4, t.exclusiveGroup);
  PutBe16(b, 6, 1000);
  PutBe16(b, 8, 64);
  PutBe16(b, 10, 30);
  PutBe16(b, 12, 100);
  if (t.layered) {
    b[74] = 1;
    for (int i = 0; i < 14; ++i) b[75 + static_cast<size_t>(i)] = static_cast<char>(t.layerTable[i]);
  }
  const size_t zones = std::min<size_t>(t.zones.size(), kMaxZones);
  PutBe16(b, 90, static_cast<uint16_t>(zones));
  for (size_t i = 0; i < kMaxZones; ++i) {
    const size_t at = 92 + 18 * i;
    if (i >= zones) {
      PutBe16(b, at, 0xFFFF);
      PutBe16(b, at + 2, 9999);
      continue;
    }
    const BaseZone& z = t.zones[i];
    PutBe16(b, at, static_cast<uint16_t>(soundNumbers[i]));
    PutBe16(b, at + 2, static_cast<uint16_t>(z.attack));
    PutBe16(b, at + 4, static_cast<uint16_t>(z.decay));
    PutBe16(b, at + 6, static_cast<uint16_t>(z.release));
    PutBe16(b, at + 8, static_cast<uint16_t>(z.keepLoop));
    b[at + 14] = static_cast<char>(z.layer);
    b[at + 15] = static_cast<char>(z.hold);
    b[at + 16] = static_cast<char>(z.curve);
  }
  return b;
}

// A zone's level in a SoundFont player, as amplitude: its attenuation, and
// half its filter's resonance in decibels, which FluidSynth takes off the
// gain so that a resonant peak stays as loud as the passband (a zone at
// 12.9 dB sounds 6.45 dB softer than one at 0, whatever its cutoff).
double ZoneAmplitude(const Sf2Zone& z) {
  return std::pow(10.0, -(z.attenuation * kSf2AttenuationFactor + z.filterQ / 2.0) / 200.0);
}

// The zone sounding key `key` at velocity `velocity`: of the zones the
// format would sound together there, the loudest mono or left one (the
// first on ties), a right one only when there is nothing else.
int ZoneFor(const SoundFont& font, const Sf2Preset& p, int key, int velocity) {
  int found = -1, right = -1, anyVelocity = -1;
  for (size_t i = 0; i < p.zones.size(); ++i) {
    const Sf2Zone& z = p.zones[i];
    if (key < z.keyLo || key > z.keyHi) continue;
    if (anyVelocity < 0) anyVelocity = static_cast<int>(i);
    if (velocity < z.velLo || velocity > z.velHi) continue;
    if (font.samples[z.sample].type & 2) {
      if (right < 0) right = static_cast<int>(i);
      continue;
    }
    if (found < 0 || z.attenuation < p.zones[static_cast<size_t>(found)].attenuation) found = static_cast<int>(i);
  }
  if (found < 0) found = right;
  return found >= 0 ? found : anyVelocity;
}

// The format sounds every zone at a key together (layers, the two halves of
// a stereo pair); the base plays one sample, made from `made` (the chosen
// zone and those mixed into it), as loud as all of them in energy.
double LayerGain(const Sf2Preset& p, int key, int velocity, const std::vector<int>& made) {
  double energy = 0, own = 0;
  for (size_t i = 0; i < p.zones.size(); ++i) {
    const Sf2Zone& z = p.zones[i];
    if (key < z.keyLo || key > z.keyHi || velocity < z.velLo || velocity > z.velHi) continue;
    const double e = ZoneAmplitude(z) * ZoneAmplitude(z);
    energy += e;
    if (std::find(made.begin(), made.end(), static_cast<int>(i)) != made.end()) own += e;
  }
  if (own == 0) own = std::pow(ZoneAmplitude(p.zones[static_cast<size_t>(made.front())]), 2.0);
  return energy > own ? std::sqrt(energy / own) : 1.0;
}

// The zones sounding with zone `chosen` over keys lo..hi at `velocity` that
// play its sample the same way (same frames, loop and scale, at any root),
// with
// their own level and filter: a layer the SoundFont stacks for its timbre,
// such as a bright and a dull copy of one saw. Their sum is one sample.
// The chosen zone comes first; at most kMostMixedZones are mixed (a
// SoundFont stacks two or three; each costs a pass of the filter).
constexpr size_t kMostMixedZones = 4;
std::vector<int> SameSampleZones(const SoundFont&, const Sf2Preset& p, int chosen, int lo, int hi, int velocity) {
  std::vector<int> out{chosen};
  const Sf2Zone& c = p.zones[static_cast<size_t>(chosen)];
  const int from = std::max<int>(c.keyLo, lo), to = std::min<int>(c.keyHi, hi);
  for (size_t i = 0; i < p.zones.size() && out.size() < kMostMixedZones; ++i) {
    const Sf2Zone& z = p.zones[i];
    if (static_cast<int>(i) == chosen || z.keyLo > from || z.keyHi < to || velocity < z.velLo || velocity > z.velHi) continue;
    // A copy at another root (an octave doubling, a lower echo) is read at
    // its own rate, as copies tuned a few cents apart are.
    if (z.sample != c.sample || z.startOffset != c.startOffset || z.endOffset != c.endOffset ||
        z.loopStartOffset != c.loopStartOffset || z.loopEndOffset != c.loopEndOffset ||
        (z.sampleModes & 1) != (c.sampleModes & 1) || z.scaleTuning != c.scaleTuning)
      continue;
    out.push_back(static_cast<int>(i));
  }
  return out;
}

// The zone sounding with zone `chosen` at `key` and `velocity` that plays
// another sample (not one mixed into it, nor the right half of a stereo
// pair): the loudest, the first on ties; -1 for none.
int OtherZoneFor(const SoundFont& font, const Sf2Preset& p, int key, int velocity, int chosen) {
  if (chosen < 0) return 9999;
  const std::vector<int> group = SameSampleZones(font, p, chosen, key, key, velocity);
  const uint16_t own = p.zones[static_cast<size_t>(chosen)].sample;
  int found = -1;
  for (size_t i = 0; i < p.zones.size(); ++i) {
    const Sf2Zone& z = p.zones[i];
    if (key < z.keyLo || key > z.keyHi || velocity < z.velLo || velocity > z.velHi) continue;
    if (z.sample == own || (font.samples[z.sample].type & 2) ||
        std::find(group.begin(), group.end(), static_cast<int>(i)) != group.end())
      continue;
    if (found < 0 || z.attenuation < p.zones[static_cast<size_t>(found)].attenuation) found = static_cast<int>(i);
  }
  return found;
}

// Keys lo..hi of the preset sound two samples at once wherever they sound
// (a pad layering a dull and a bright one), whatever the velocity: the
// template then carries both (FitLayersAtOnce). The keys above them may
// sound one sample, where the two layers play the same one (mixed into it,
// SameSampleZones): the other layer's zones end below them.
bool SoundsTwoAtOnce(const SoundFont& font, const Sf2Preset& p, int lo, int hi) {
  bool any = false, alone = false, lone = false, transient = false;
  for (const Sf2Zone& z : p.zones)
    if (z.keyHi >= lo && z.keyLo <= hi && (z.velLo != 0 || z.velHi != 127)) return false;
  for (int key = lo; key <= hi; ++key) {
    const int zone = ZoneFor(font, p, key, 100);
    if (zone < 0) continue;
    const int other = OtherZoneFor(font, p, key, 100, zone);
    if (other < 0) {
      // One sample alone, without a second zone mixed into it, is no layer
      // (unless a transient leads, below).
      if (SameSampleZones(font, p, zone, key, key, 100).size() < 2) lone = true;
      alone = true;
      continue;
    }
    // The zone search takes a layer's first zone that reaches the key, so
    // the other layer cannot leave out keys below those it sounds.
    if (alone) return false;
    any = true;
    // The louder zone a short unlooped sound (a flute's chiff) over a
    // looped one: played alone, the note would stop with the chiff.
    if ((p.zones[static_cast<size_t>(zone)].sampleModes & 1) == 0 && (p.zones[static_cast<size_t>(other)].sampleModes & 1))
      transient = true;
  }
  return any && (!lone || transient);
}

// The sustain level in decibels below the peak, as FluidSynth reads it
// (96 dB for the format's 1000 cB).
double SustainDb(const Sf2Zone& z) { return std::min(96.0, z.sustainVol * 0.096); }
// Sustain levels closer to the peak than this are held at that level; the
// format has no sustain, so the voice holds and its sample is made as soft.
constexpr double kHeldSustainDb = 20.0;
// The most a release is shortened for its cutoff's fall.
constexpr double kMostReleaseDropDb = 40.0;
// The most of a release's way to -40 dB a sample's own fall takes (it
// still falls the last 10 dB itself), and how
// long a note is taken to be held before it is let go (a quarter note at 120
// beats a minute).
constexpr double kMostReleaseFallDb = 30.0;
constexpr double kTypicalHeldSeconds = 0.5;

// The modulation envelope's level at time t: 0 through its delay, then an
// attack that is convex, as the SoundFont's is (1 + 5/12 log10 of the
// attack's share gone by: a cutoff it moves rises straight in Hz, most of
// the way in the attack's first tenth), then the straight decay.
double ModEnvelopeAt(const Sf2Zone& z, double t) {
  t -= TimecentsToSeconds(z.delayMod);
  if (t < 0) return 0;
  const double attack = TimecentsToSeconds(z.attackMod), hold = TimecentsToSeconds(z.holdMod);
  const double decay = TimecentsToSeconds(z.decayMod), sustain = 1.0 - z.sustainMod / 1000.0;
  if (t < attack) return t <= 0 ? 0.0 : std::max(0.0, 1.0 + 5.0 / 12.0 * std::log10(t / attack));
  if (t < attack + hold) return 1.0;
  if (decay <= 0) return sustain;
  return std::max(sustain, 1.0 - (t - attack - hold) / decay);
}

// The time the modulation envelope takes to reach its sustain level, after
// which the cutoff it moves holds still.
double ModEnvelopeSettles(const Sf2Zone& z) {
  return TimecentsToSeconds(z.delayMod) + TimecentsToSeconds(z.attackMod) + TimecentsToSeconds(z.holdMod) +
         TimecentsToSeconds(z.decayMod) * (z.sustainMod / 1000.0);
}

// The modulation envelope's mean level over a note's first second, weighted
// by the energy the note has then (the sample's own, at its root, times the
// volume envelope's): what moves the cutoff of what is heard.
double MeanModEnvelope(const Sf2Zone& z, const std::vector<int16_t>& frames, double rate, uint32_t loopStart,
                       uint32_t loopEnd) {
  if (z.modEnvToFc == 0 || frames.empty() || rate <= 0) return 0;
  const bool looped = loopEnd > loopStart + 1 && loopEnd <= frames.size();
  const size_t window = static_cast<size_t>(std::clamp(rate / 100, 1.0, 4096.0));  // 10 ms
  const double hold = TimecentsToSeconds(z.holdVol), decay = TimecentsToSeconds(z.decayVol);
  const double sustainDb = std::min(96.0, z.sustainVol * 0.096);
  double sum = 0, weights = 0;
  for (int i = 0; i < 100; ++i) {
    const double t = (i + 0.5) / 100;
    size_t at = static_cast<size_t>(std::min(t * rate, static_cast<double>(frames.size())));
    if (at >= frames.size()) {
      if (!looped) break;
      at = loopStart + (at - loopStart) % (loopEnd - loopStart);
    }
    double energy = 0;
    for (size_t k = at; k < std::min(frames.size(), at + window); ++k) energy += double(frames[k]) * frames[k];
    const double db = t < hold ? 0.0 : decay > 0 ? std::min(sustainDb, 96.0 * (t - hold) / decay) : sustainDb * 0;
    const double w = energy * std::pow(10.0, -db / 10.0);
    sum += w * ModEnvelopeAt(z, t);
    weights += w;
  }
  return weights > 0 ? sum / weights : 0;
}

// A two-pole low-pass section as FluidSynth runs it (resonance 0 a
// Butterworth one); a cutoff at or above the format's 13500 cents, or too
// near the frames' Nyquist frequency, passes the frames as they are.
struct LowPass {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  bool open = true;
};

LowPass LowPassAt(double cents, double filterQ, double rate, int root, int key) {
  LowPass f;
  if (cents >= 13500) return f;
  const double hz = 8.176 * std::pow(2.0, cents / 1200.0) * std::pow(2.0, (root - key) / 12.0);
  if (hz >= 0.45 * rate) return f;
  const double q = std::pow(10.0, (filterQ / 10.0 - 3.01) / 20.0);
  const double w = 2 * M_PI * hz / rate, alpha = std::sin(w) / (2 * std::max(q, 0.1)), cw = std::cos(w);
  const double a0 = 1 + alpha;
  f.b0 = (1 - cw) / 2 / a0, f.b1 = (1 - cw) / a0, f.b2 = f.b0, f.a1 = -2 * cw / a0, f.a2 = (1 - alpha) / a0;
  f.open = false;
  return f;
}

// The zone's initial low-pass filter, baked into the frames for notes
// around `key`: the cutoff follows the sample when it is played higher or
// lower. A sample is heard from its start on every note, so its cutoff
// follows the modulation envelope through it, as a voice's does (a drum's
// sweep from bright to dull), when the envelope has settled before the
// loop or the loop was unrolled for the sweep (`unrolled`; the loop then
// holds the cutoff its start has); a loop that starts sooner gets the
// envelope's mean. The loop is filtered until the filter has settled, so
// that it still joins.
void BakeFilter(std::vector<int16_t>& frames, const Sf2Zone& z, double rate, int root, int key, uint32_t loopStart,
                uint32_t loopEnd, bool unrolled) {
  if (frames.empty() || rate <= 0) return;
  const bool looped = loopEnd > loopStart + 1 && loopEnd <= frames.size();
  // Frames a second as heard at `key`.
  const double heard = rate * std::pow(2.0, (key - root) / 12.0);
  const bool swept = z.modEnvToFc != 0 && (!looped || unrolled || loopStart >= ModEnvelopeSettles(z) * heard);
  LowPass f = LowPassAt(z.filterFc + z.modEnvToFc * MeanModEnvelope(z, frames, rate, loopStart, loopEnd), z.filterQ,
                        rate, root, key);
  if (swept) {
    const double lowest = z.filterFc + std::min(0, z.modEnvToFc);
    if (LowPassAt(lowest, z.filterQ, rate, root, key).open) return;
  } else if (f.open) {
    return;
  }
  constexpr size_t kSweepStep = 16;  // frames between two cutoffs of a sweep
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  std::vector<double> out(frames.size());
  auto step = [&](size_t i) {
    if (swept && i % kSweepStep == 0) {
      const size_t at = looped ? std::min<size_t>(i, loopStart) : i;
      f = LowPassAt(z.filterFc + z.modEnvToFc * ModEnvelopeAt(z, static_cast<double>(at) / heard), z.filterQ, rate,
                    root, key);
    }
    const double x = frames[i];
    const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    out[i] = y;
  };
  for (size_t i = 0; i < (looped ? loopEnd : frames.size()); ++i) step(i);
  if (looped) {
    // Passes of the loop until it has run a second or so.
    const size_t length = loopEnd - loopStart;
    double afterLoop[4] = {x1, x2, y1, y2};
    // (A rate read from the file is not trusted to bound the work.)
    const size_t second = static_cast<size_t>(std::min(rate, 192000.0));
    for (size_t passes = std::clamp<size_t>(second / length + 1, 2, 64); passes > 0; --passes)
      for (size_t i = loopStart; i < loopEnd; ++i) step(i);
    // The tail after the loop follows the loop's first pass.
    x1 = afterLoop[0], x2 = afterLoop[1], y1 = afterLoop[2], y2 = afterLoop[3];
    for (size_t i = loopEnd; i < frames.size(); ++i) step(i);
  }
  for (size_t i = 0; i < frames.size(); ++i)
    frames[i] = static_cast<int16_t>(std::clamp(std::lround(out[i]), -32768L, 32767L));
}

// Samples played at fewer frames an output frame than this are made at a
// higher rate: the voices' straight-line interpolation mirrors a sample's
// band around each multiple of its rate as heard, and a sample pitched far
// down puts those mirrors into the treble.
constexpr double kLeastStep = 0.5;
// A sample for one key (a drum's) plays at exactly its step, where the
// straight line's mirrors of the sample's upper band, between a half and a
// whole frame an output frame, stay 10-30 dB above a four-point reading's:
// it is made at a rate read at a whole frame or more. Not at about half a
// frame: read at nearly the same two fractions, 0 and 1/2, all through a
// note, the straight line leaves what the four-point reading does, and at
// twice the rate the treble lift (made for a spread of fractions) would
// add to the mirrors.
constexpr double kLeastOneKeyStep = 1.0;
constexpr double kNearHalfStep = 0.005;
constexpr int kMostOversampling = 16;
// Longer samples are not made at a higher rate (memory).
constexpr size_t kMostOversampledFrames = 1u << 18;

// The frames at `factor` times their rate, the new frames between two old
// ones by the four-point (Catmull-Rom) interpolation SoundFont players use,
// so a sample pitched down keeps the sound it has there; a looped sample's
// neighbours past its loop end are read from its loop start, so the loop
// still joins.
void Oversample(BaseSample& s, int factor) {
  const std::vector<int16_t> in = s.frames;
  const int64_t n = static_cast<int64_t>(in.size());
  const bool looped = s.loopEnd > s.loopStart + 1 && s.loopEnd <= in.size();
  auto at = [&](int64_t from, int64_t i) -> double {
    if (looped && from < static_cast<int64_t>(s.loopEnd) && i >= static_cast<int64_t>(s.loopEnd))
      i -= static_cast<int64_t>(s.loopEnd - s.loopStart);
    return i < 0 || i >= n ? 0.0 : in[static_cast<size_t>(i)];
  };
  s.frames.assign(in.size() * static_cast<size_t>(factor), 0);
  for (int64_t i = 0; i < n; ++i) {
    const double xm = at(i, i - 1), x0 = in[static_cast<size_t>(i)], x1 = at(i, i + 1), x2 = at(i, i + 2);
    for (int phase = 0; phase < factor; ++phase) {
      const double t = static_cast<double>(phase) / factor;
      const double v = x0 + 0.5 * t * (x1 - xm + t * (2 * xm - 5 * x0 + 4 * x1 - x2 + t * (3 * (x0 - x1) + x2 - xm)));
      s.frames[static_cast<size_t>(i * factor + phase)] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
  }
  s.loopStart *= static_cast<uint32_t>(factor);
  s.loopEnd *= static_cast<uint32_t>(factor);
}

// The voices read a sample along straight lines between its frames and
// take the mean of that line over each output frame (the two ends' mean
// within a frame's interval, the area across intervals): the treble falls
// as sinc² of the frequency (in the sample's rate) times the mean's sinc
// at the output rate; a SoundFont player's four-point (Catmull-Rom)
// reading loses much less. The frames are made with a short symmetric filter that lifts the
// treble by what separates the two at the playing step `step` (frames an
// output frame), so a voice reads what a SoundFont player does. `plain`:
// the frames were already made by that interpolation (Oversample), and
// only the voices' own loss is made up.
struct Emphasis {
  double c0 = 1, c1 = 0, c2 = 0;  // taps at 0, ±1, ±2 frames
};

double Sinc(double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }

// The Catmull-Rom kernel's response at f cycles a frame.
double CatmullRomResponse(double f) {
  constexpr int kPoints = 256;  // midpoints over the kernel's half, 0..2
  double sum = 0;
  for (int i = 0; i < kPoints; ++i) {
    const double t = (i + 0.5) * 2.0 / kPoints;
    const double h = t < 1 ? (1.5 * t - 2.5) * t * t + 1 : ((-0.5 * t + 2.5) * t - 4) * t + 2;
    sum += h * std::cos(2 * M_PI * f * t);
  }
  return 2 * sum * 2.0 / kPoints;
}

// The lift is fitted (least squares, 1 at 0 Hz) up to 0.45 of the rate
// heard below the output's Nyquist frequency and held above it, at most
// kMostLift: what lies higher is mirrored by the reading either way.
constexpr double kMostLift = 2.5;

Emphasis EmphasisFor(double step, bool plain) {
  if (!(step > 0)) return {};
  const double top = std::min(0.45, 0.45 / step);
  auto target = [&](double f) {
    f = std::min(f, top);
    const double read = Sinc(f) * Sinc(f) * Sinc(step * f);
    return std::clamp((plain ? 1.0 : CatmullRomResponse(f)) / read, 1.0, kMostLift);
  };
  // H(w) = 1 + 2 c1 (cos w - 1) + 2 c2 (cos 2w - 1): normal equations of a, b.
  double aa = 0, ab = 0, bb = 0, ay = 0, by = 0;
  for (int k = 0; k <= 100; ++k) {
    const double f = 0.5 * k / 100.0, w = 2 * M_PI * f;
    const double weight = f <= top ? 1.0 : 0.1;
    const double a = 2 * (std::cos(w) - 1), b = 2 * (std::cos(2 * w) - 1), y = target(f) - 1;
    aa += weight * a * a, ab += weight * a * b, bb += weight * b * b, ay += weight * a * y, by += weight * b * y;
  }
  const double det = aa * bb - ab * ab;
  if (std::abs(det) < 1e-12) return {};
  Emphasis e;
  e.c1 = (ay * bb - by * ab) / det;
  e.c2 = (aa * by - ab * ay) / det;
  e.c0 = 1 - 2 * e.c1 - 2 * e.c2;
  return e;
}

// The filter run over the frames; inside a loop the neighbours wrap
// around it, so the loop still joins as it repeats.
void ApplyEmphasis(BaseSample& s, const Emphasis& e) {
  const std::vector<int16_t> in = s.frames;
  const int64_t n = static_cast<int64_t>(in.size());
  const bool looped = s.loopEnd > s.loopStart + 1 && s.loopEnd <= in.size();
  const int64_t ls = s.loopStart, le = s.loopEnd, length = le - ls;
  auto at = [&](int64_t from, int64_t i) -> double {
    if (looped && from >= ls && from < le) {
      if (i >= le) i -= length;
      if (i < ls) i += length;
    }
    return i < 0 || i >= n ? 0.0 : in[static_cast<size_t>(i)];
  };
  for (int64_t i = 0; i < n; ++i) {
    const double v = e.c0 * in[static_cast<size_t>(i)] + e.c1 * (at(i, i - 1) + at(i, i + 1)) +
                     e.c2 * (at(i, i - 2) + at(i, i + 2));
    s.frames[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
  }
}

// The gain a held zone's sample is made with: the SoundFont's level over a
// note's first second, as energy, while it decays to its sustain level, so
// a slow decay to it is not heard at the sustain level from the start.
double HeldSustainGain(const Sf2Zone& z) {
  const double db = SustainDb(z), hold = TimecentsToSeconds(z.holdVol), decay = TimecentsToSeconds(z.decayVol);
  double energy = 0;
  constexpr int kSteps = 200;
  for (int i = 0; i < kSteps; ++i) {
    const double t = (i + 0.5) / kSteps;
    const double level = t < hold ? 0.0 : decay > 0 ? std::min(db, 96.0 * (t - hold) / decay) : db;
    energy += std::pow(10.0, -level / 10.0);
  }
  return std::sqrt(energy / kSteps);
}

// A held sustain's sample made this much softer than the note's start (a
// quick decay a few decibels down) falls to it in its frames instead, when
// the fall is over within kMostHeldFallSeconds (a slower one is heard near
// the held level for the first second, and would cost more frames).
constexpr double kMostHeldStartLossDb = 1.5;
constexpr double kMostHeldFallSeconds = 2.0;

// Sustain levels from kHeldSustainDb down to this are made by the sample:
// the format's envelope has no sustain level, so the voice holds while its
// sample falls to the level (its loop unrolled for the fall) and loops
// there. A sustain further down is not heard; the envelope decays to silence.
constexpr double kFallenSustainDb = 60.0;
// The most frames a sample's fall may take (24 s at 44100 Hz), and all
// samples' falls together (a hostile SoundFont could ask for one in every
// zone); a longer fall, or one past the whole base's, is left to the envelope.
// (A General MIDI SoundFont's falls, the quick held ones too, take some
// 2^26.)
constexpr double kMaxFallFrames = 1 << 20;
constexpr double kMaxBaseFallFrames = 1 << 27;
// All looped samples unrolled for their cutoff's sweep together (a General
// MIDI SoundFont's take some 2^26); the falls have a budget of their own, so
// that sweeps never take a held sound's fall.
constexpr double kMaxBaseSweepFrames = 1 << 27;

// Zones stacked on one sample a few cents apart beat in a SoundFont
// player: each copy's partials drift in and out of phase with the other's,
// the fundamental slowest, so for a while the lowest partials cancel and
// the note sounds thinner. The base bakes the copies at their own tunings
// against the first zone's; a loop is repeated over one period of the
// slowest beat so that it still joins. Differences below this are not
// heard within a note.
constexpr double kLeastBeatCents = 0.5;
// Frames the repeated loops of the whole base may add.
constexpr double kMaxBaseBeatFrames = 1 << 24;
// The most frames a sample made at its own rate may have with its loop
// repeated over the beat (12 s at 44100 Hz): a low note's long loop after
// its cutoff's sweep takes more than a higher rate allows, and copies
// summed in phase sound brighter at first and duller later than beating ones.
constexpr double kMostBeatFrames = 1 << 19;

// The volume envelope's delay. A SoundFont player starts the sample and the
// volume envelope that much after the note-on, while the modulation envelope
// and the LFOs run from the note-on (a pitch or cutoff sweep goes on unheard
// meanwhile); the base puts as many silent frames before the sample.
double VolumeDelaySeconds(const Sf2Zone& z) { return TimecentsToSeconds(z.delayVol); }
// Delays shorter than this are not carried; longer ones are carried up to
// this many frames as made (3 s at 44100 Hz), and over the whole base up to
// the budget's (a hostile SoundFont could delay every zone by 18 s).
constexpr double kLeastDelaySeconds = 0.001;
constexpr double kMaxDelayFrames = 1 << 17;
constexpr double kMaxBaseDelayFrames = 1 << 24;

// The volume envelope from the note-on to its peak as a SoundFont player
// makes it: silent through the delay, then the attack straight in amplitude.
double OnsetLevel(double delay, double attack, double t) {
  if (t < delay) return 0;
  return attack > 0 && t < delay + attack ? (t - delay) / attack : 1.0;
}

// What the base still may spend on unrolled samples.
struct UnrollBudget {
  double fallFrames = kMaxBaseFallFrames;
  double sweepFrames = kMaxBaseSweepFrames;
  double beatFrames = kMaxBaseBeatFrames;
  double delayFrames = kMaxBaseDelayFrames;
};

// The volume envelope's fall to its sustain level at `key`: it starts after
// the delay, the attack and the hold, and goes 96 dB a decay time, straight
// in decibels.
struct SustainFall {
  double start = 0, decay = 0, db = 0;  // seconds, seconds, decibels
  double Seconds() const { return start + decay * db / 96.0; }
  double DbAt(double t) const { return t < start ? 0.0 : std::min(db, 96.0 * (t - start) / decay); }
};

SustainFall FallOf(const Sf2Zone& z, int key) {
  SustainFall f;
  f.start = VolumeDelaySeconds(z) + TimecentsToSeconds(z.attackVol) + TimecentsToSeconds(z.holdVol + z.keyToHold * (60 - key));
  f.decay = TimecentsToSeconds(z.decayVol + z.keyToDecay * (60 - key));
  f.db = SustainDb(z);
  return f;
}

// The zone's root key as the base stores it.
int RootKeyOf(const SoundFont& font, const Sf2Zone& z) {
  return std::clamp((z.rootKey >= 0 ? z.rootKey : font.samples[z.sample].originalPitch) - z.coarseTune, 0, 127);
}

// The sample's own rate with its tunings, as the rate code gives it, for
// notes at `key`.
double TunedRate(const SoundFont& font, const Sf2Zone& z, int key) {
  const Sf2Sample& s = font.samples[z.sample];
  const double scale = (key - RootKeyOf(font, z)) * (z.scaleTuning - 100.0);
  return s.rate * std::pow(2.0, (s.pitchCorrection + z.fineTune + scale) / 1200.0);
}

// The frames a note at `key` plays in a second.
double PlayedFramesPerSecond(const SoundFont& font, const Sf2Zone& z, int key) {
  return TunedRate(font, z, key) * std::pow(2.0, (key - RootKeyOf(font, z)) / 12.0);
}

// The frames the zone's sample falls over to its sustain level for notes
// at `key` (its envelope then holds), 0 when the envelope makes the decay.
// An unlooped sample (a drum, a pluck) takes its whole fall, whatever its
// sustain level, over the frames it has: the SoundFont's hold and its decay
// straight in decibels are then exact, where the format's ramp, which has
// no hold, would fall from the note's start.
// `oneKey`: the template plays one key (a drum's), whose looped sample falls
// so too, however far down its sustain is, and ends there (a drum struck and
// let go within its hold heard the format's ramp fall from the start, and
// the ramp falls slower than the SoundFont's decay in its middle).
double FallFrames(const SoundFont& font, const Sf2Zone& z, int key, bool oneKey) {
  const SustainFall f = FallOf(z, key);
  const bool unlooped = (z.sampleModes & 1) == 0;
  const bool heldTooSoft = !unlooped && f.db < kHeldSustainDb && f.Seconds() <= kMostHeldFallSeconds &&
                           -20.0 * std::log10(HeldSustainGain(z)) > kMostHeldStartLossDb;
  if ((f.db < kHeldSustainDb && !heldTooSoft) || (!unlooped && !oneKey && f.db > kFallenSustainDb) || !(f.decay > 0.0))
    return 0;
  const double perSecond = PlayedFramesPerSecond(font, z, key);
  double frames = f.Seconds() * perSecond;
  if (unlooped) {
    const Sf2Sample& s = font.samples[z.sample];
    frames = std::min(frames, static_cast<double>(s.end) - s.start + z.endOffset - z.startOffset);
  }
  return perSecond > 0 && std::isfinite(frames) && frames <= kMaxFallFrames ? std::max(frames, 1.0) : 0;
}

// Looped samples are unrolled for the modulation envelope's sweep over at
// most this many frames as made (at a higher rate, that many of those).
constexpr double kMaxSweepFrames = 1 << 16;

// The frames a note at `key` plays until the zone's modulation envelope,
// which moves its cutoff, has settled, at most the frames a sample is
// unrolled for; 0 when it moves none.
double SweepFrames(const SoundFont& font, const Sf2Zone& z, int key) {
  if (z.modEnvToFc == 0) return 0;
  const double frames = ModEnvelopeSettles(z) * PlayedFramesPerSecond(font, z, key);
  return std::isfinite(frames) ? std::clamp(frames, 1.0, kMaxSweepFrames) : kMaxSweepFrames;
}

// The loop repeated in the frames until it starts after `frames` frames.
void UnrollLoopPast(BaseSample& s, double frames) {
  if (s.loopEnd <= s.loopStart + 1 || frames <= s.loopStart) return;
  const uint32_t length = s.loopEnd - s.loopStart;
  const auto copies = static_cast<uint32_t>(std::ceil((frames - s.loopStart) / length));
  std::vector<int16_t> out(s.frames.begin(), s.frames.begin() + s.loopEnd);
  out.reserve(s.frames.size() + static_cast<size_t>(copies) * length);
  for (uint32_t c = 0; c < copies; ++c) out.insert(out.end(), s.frames.begin() + s.loopStart, s.frames.begin() + s.loopEnd);
  out.insert(out.end(), s.frames.begin() + s.loopEnd, s.frames.end());
  s.frames = std::move(out);
  s.loopStart += copies * length;
  s.loopEnd += copies * length;
}

// The loop made `copies` times as long, repeating itself.
void RepeatLoop(BaseSample& s, uint32_t copies) {
  if (copies <= 1 || s.loopEnd <= s.loopStart + 1) return;
  const uint32_t length = s.loopEnd - s.loopStart;
  std::vector<int16_t> out(s.frames.begin(), s.frames.begin() + s.loopEnd);
  out.reserve(s.frames.size() + static_cast<size_t>(copies - 1) * length);
  for (uint32_t c = 1; c < copies; ++c) out.insert(out.end(), s.frames.begin() + s.loopStart, s.frames.begin() + s.loopEnd);
  out.insert(out.end(), s.frames.begin() + s.loopEnd, s.frames.end());
  s.frames = std::move(out);
  s.loopEnd += (copies - 1) * length;
}

// The frames read `ratio` times as fast from frame `from`, which output
// frame `delay` reads (silence before it), with the zone's pitch sweep by its
// modulation envelope (`glideCents` at the envelope's peak, `heard` frames a
// second, from output frame 0: the note-on) until `settled`, after which the
// rate is `ratio` exactly; a loop repeats with `period` frames (the content
// from the loop's start on repeats so, however often it was unrolled), and an
// unlooped sample is silent past its end. Four-point (Catmull-Rom) reading.
std::vector<int16_t> DetunedCopy(const BaseSample& s, double ratio, uint32_t period, const Sf2Zone& z,
                                 double glideCents, double heard, size_t settled, size_t delay = 0, size_t from = 0) {
  const std::vector<int16_t>& in = s.frames;
  const int64_t n = static_cast<int64_t>(in.size());
  const bool looped = s.loopEnd > s.loopStart + 1 && s.loopEnd <= in.size() && period > 0;
  const int64_t le = s.loopEnd;
  auto at = [&](int64_t i) -> double {
    if (looped)
      while (i >= le) i -= period;
    return i < 0 || i >= n ? 0.0 : in[static_cast<size_t>(i)];
  };
  std::vector<int16_t> out(in.size(), 0);
  double pos = static_cast<double>(from);
  for (size_t i = std::min(delay, out.size()); i < out.size(); ++i) {
    // (A steep pitch sweep from a damaged file may pass many loops a frame.)
    if (looped && pos >= static_cast<double>(le)) pos -= period * (std::floor((pos - static_cast<double>(le)) / period) + 1);
    const auto j = static_cast<int64_t>(std::floor(pos));
    if (!looped && j >= n) break;
    const double t = pos - static_cast<double>(j);
    const double xm = at(j - 1), x0 = at(j), x1 = at(j + 1), x2 = at(j + 2);
    const double v = x0 + 0.5 * t * (x1 - xm + t * (2 * xm - 5 * x0 + 4 * x1 - x2 + t * (3 * (x0 - x1) + x2 - xm)));
    out[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    double step = ratio;
    if (glideCents != 0 && i < settled && heard > 0)
      step *= std::pow(2.0, glideCents * ModEnvelopeAt(z, static_cast<double>(i) / heard) / 1200.0);
    pos += step;
  }
  return out;
}

// The fall put into the frames, played `perSecond` frames a second; the
// loop, which starts after it, stays at the sustain level.
void ApplyFall(std::vector<int16_t>& frames, const SustainFall& f, double perSecond) {
  for (size_t i = 0; i < frames.size(); ++i) {
    const double gain = std::pow(10.0, -f.DbAt(i / perSecond) / 20.0);
    frames[i] = static_cast<int16_t>(std::lround(frames[i] * gain));
  }
}

// The onset of a SoundFont zone put into frames heard `heard` a second: its
// volume envelope's delay and attack (OnsetLevel), against the voice's own
// attack of `envelopeAttack` seconds (negative: the voice starts at its
// peak). A looped sample's loop keeps the level its start has, so it joins.
// `ramp` (seconds): the gain also rises straight from 0 over it.
void ApplyOnset(std::vector<int16_t>& frames, double heard, double delay, double attack, double envelopeAttack,
                uint32_t loopStart, uint32_t loopEnd, double ramp = 0) {
  const bool looped = loopEnd > loopStart + 1 && loopEnd <= frames.size();
  for (size_t i = 0; i < frames.size(); ++i) {
    const double t = static_cast<double>(looped ? std::min<size_t>(i, loopStart) : i) / heard;
    if (t >= delay + attack && t >= envelopeAttack && t >= ramp) break;
    double g = OnsetLevel(delay, attack, t);
    if (ramp > 0 && t < ramp) g *= t / ramp;
    if (envelopeAttack >= 0) {
      const double e = OnsetLevel(0, envelopeAttack, t);
      g = e > 0 ? std::min(1.0, g / e) : 0.0;
    }
    frames[i] = static_cast<int16_t>(std::lround(frames[i] * g));
  }
}

// How a made sample carries its zone's volume envelope (ZoneRates).
struct SampleEnvelope {
  // The delay (seconds, as carried) and the attack are in the frames: the
  // voice starts at its peak.
  bool attack = false;
  double delay = 0;
  // The loop starts where the SoundFont's hold ends: the voice holds until
  // it reaches the loop, then decays.
  bool holdUntilLoop = false;
  // Decibels a second the sample goes on falling after a note-off (a drum
  // key's whole fall is in it), which its release need not fall again.
  double fallingDbPerSecond = 0;
  // The sample's fall to its sustain level, in the frames: a note let go
  // within it goes on falling so under the release.
  SustainFall sampleFall;
  // The voice's attack (seconds) when it is not the zone's own: copies mixed
  // into one sample rise at their own pace, so the voice takes the fastest
  // and the slower ones rise in the frames; negative for the zone's own.
  double voiceAttack = -1;
};

// A zone's sample within the pool (start..end) and what sounds of it as a
// note is held: its loop, or without one the whole sample (from..to).
struct SoundingSpan {
  int64_t start, end, from, to;
};

SoundingSpan SoundingSpanOf(const SoundFont& font, const Sf2Zone& z) {
  const Sf2Sample& s = font.samples[z.sample];
  const int64_t start = std::clamp<int64_t>(static_cast<int64_t>(s.start) + z.startOffset, 0, s.end);
  const int64_t end = std::clamp<int64_t>(static_cast<int64_t>(s.end) + z.endOffset, start, font.pool.size());
  SoundingSpan out{start, end, start, end};
  if (z.sampleModes & 1) {
    const int64_t ls = static_cast<int64_t>(s.loopStart) + z.loopStartOffset;
    const int64_t le = static_cast<int64_t>(s.loopEnd) + z.loopEndOffset;
    if (ls >= start && le > ls + 1 && le <= end) out.from = ls, out.to = le;
  }
  return out;
}

// The energy of what a note at `key` sounds through a cutoff of `cents`
// (the loop, or the whole of an unlooped sample), over a second or so with
// the filter's first tenth left out; 0 when there is nothing to measure.
double SoundingEnergy(const SoundFont& font, const Sf2Zone& z, int key, double cents) {
  const auto [start, end, from, to] = SoundingSpanOf(font, z);
  const double rate = TunedRate(font, z, key);
  if (to - from < 2 || !(rate > 0)) return 0;
  const int64_t length = to - from;
  const int64_t frames = std::clamp<int64_t>(static_cast<int64_t>(std::min(rate, 192000.0)), length, 1 << 20);
  const LowPass f = LowPassAt(cents, z.filterQ, rate, RootKeyOf(font, z), key);
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0, sum = 0;
  for (int64_t i = 0; i < frames; ++i) {
    const double x = font.pool[static_cast<size_t>(from + i % length)];
    const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    if (i >= frames / 10) sum += y * y;
  }
  return sum;
}

// A sweep is unrolled past kMaxSweepFrames (as far as a higher rate
// allows) when the cutoff it holds there would leave the loop this much
// louder than where it settles: a pad's cutoff falling on below its
// partials for seconds fades it, which a loop held bright would not.
constexpr double kMostHeldSweepDb = 3.0;

// The frames as made a zone's sweep is unrolled over at most, for notes at
// `key` whose sample is made at `made` frames a second.
double SweepCapFrames(const SoundFont& font, const Sf2Zone& z, int key, double made) {
  if (z.modEnvToFc == 0 || !(made > 0)) return kMaxSweepFrames;
  const double held = kMaxSweepFrames / made, settles = ModEnvelopeSettles(z);
  if (!(settles > held)) return kMaxSweepFrames;
  const double loud = SoundingEnergy(font, z, key, z.filterFc + z.modEnvToFc * ModEnvelopeAt(z, held));
  const double soft = SoundingEnergy(font, z, key, z.filterFc + z.modEnvToFc * ModEnvelopeAt(z, settles));
  if (!(loud > 0) || !(soft > 0) || 10.0 * std::log10(loud / soft) <= kMostHeldSweepDb) return kMaxSweepFrames;
  return static_cast<double>(kMostOversampledFrames);
}

// `filterKey`: the key the zone's filter and fall (when `fall`) are made
// for; `tuningKey`: the key its scale tuning is met at (a run of keys' middle,
// half-way between two keys for a run of even length); `oneKey`: no other
// key plays the sample.
// `with`: the zones mixed into z's sample (SameSampleZones), z first; each
// sounds at its own level and through its own filter, and their sum is
// made as loud in energy as they are apart (their tunings differ by a few
// cents at most, so in the SoundFont player they beat rather than add).
BaseSample SampleFromZone(const SoundFont& font, const std::vector<const Sf2Zone*>& with, int highestKey,
                          double layerGain, int filterKey, double tuningKey, bool fall, double sweepFrames,
                          bool oneKey, UnrollBudget& budget, SampleEnvelope& shape) {
  const Sf2Zone& z = *with.front();
  const Sf2Sample& s = font.samples[z.sample];
  const int64_t start = std::clamp<int64_t>(static_cast<int64_t>(s.start) + z.startOffset, 0, s.end);
  const int64_t end = std::clamp<int64_t>(static_cast<int64_t>(s.end) + z.endOffset, start, font.pool.size());
  BaseSample out;
  auto levelOf = [&](const Sf2Zone& m) {
    const double sustain = !fall && SustainDb(m) < kHeldSustainDb ? HeldSustainGain(m) : 1.0;
    return sustain * ZoneAmplitude(m);
  };
  const bool mixed = with.size() > 1;
  // A mix is made at unit gain first and leveled after its filters.
  const double gain = mixed ? 1.0 : layerGain * levelOf(z);
  out.frames.reserve(static_cast<size_t>(end - start));
  for (int64_t i = start; i < end; ++i)
    out.frames.push_back(static_cast<int16_t>(std::clamp(std::lround(font.pool[static_cast<size_t>(i)] * gain), -32768L, 32767L)));
  auto rootOf = [&](const Sf2Zone& m) { return (m.rootKey >= 0 ? m.rootKey : s.originalPitch) - m.coarseTune; };
  const int root = rootOf(z);
  // Copies at another root sound only read at their own rate.
  std::vector<bool> otherRoot(with.size(), false);
  double fine = 0;
  int sameRoot = 0;
  for (size_t m = 0; m < with.size(); ++m) {
    otherRoot[m] = rootOf(*with[m]) != root;
    if (!otherRoot[m]) fine += with[m]->fineTune, ++sameRoot;
  }
  const double meanCents = s.pitchCorrection + fine / std::max(sameRoot, 1);
  // Copies tuned apart beat (DetunedCopy): each at its rate against the
  // first's, which the sample is made at.
  std::vector<double> ratios(with.size(), 1.0);
  double slowest = 0;  // the smallest difference heard, as a ratio of rates less 1
  for (size_t m = 1; m < with.size(); ++m) {
    // (A copy at another root is apart by the zones' scale tuning a key.)
    const double apart = with[m]->fineTune - z.fineTune + z.scaleTuning * (root - rootOf(*with[m]));
    if (std::abs(apart) < kLeastBeatCents) continue;
    ratios[m] = std::pow(2.0, apart / 1200.0);
    slowest = slowest == 0 ? std::abs(ratios[m] - 1) : std::min(slowest, std::abs(ratios[m] - 1));
  }
  bool beat = slowest > 0;
  double cents = beat ? s.pitchCorrection + z.fineTune : meanCents;
  out.rootKey = static_cast<int8_t>(std::clamp(root, 0, 127));
  out.highestKey = static_cast<int8_t>(highestKey);
  // The voices move a semitone a key; a zone's other scale tuning is met at
  // the middle of the run of keys the sample is made for (ScaledRunWidth;
  // exactly for a drum key, which has a template of its own).
  const double scale = (tuningKey - out.rootKey) * (z.scaleTuning - 100.0);
  out.rateCode = RateCodeForHz(s.rate * std::pow(2.0, (cents + scale) / 1200.0));
  if (z.sampleModes == 1 || z.sampleModes == 3) {
    const int64_t ls = static_cast<int64_t>(s.loopStart) + z.loopStartOffset - start;
    const int64_t le = static_cast<int64_t>(s.loopEnd) + z.loopEndOffset - start;
    if (ls >= 0 && le > ls + 1 && le <= static_cast<int64_t>(out.frames.size())) {
      out.loopStart = static_cast<uint32_t>(ls);
      out.loopEnd = static_cast<uint32_t>(le);
    }
  }
  double rate = s.rate * std::pow(2.0, (cents + scale) / 1200.0);
  SustainFall sustainFall = FallOf(z, filterKey);
  const bool looped = out.loopEnd > out.loopStart + 1;
  // Frames a second heard at filterKey, as made (before a higher rate).
  const double madeHeard = rate * std::pow(2.0, (filterKey - out.rootKey) / 12.0);
  // The volume envelope's delay: the zone's own as silent frames before the
  // sample, which then also carries the attack (the voice starts at its
  // peak); another copy's is met where the copy is read.
  auto delayOf = [&](const Sf2Zone& m) {
    const double d = VolumeDelaySeconds(m);
    return d >= kLeastDelaySeconds && madeHeard > 0 ? std::min(d, kMaxDelayFrames / madeHeard) : 0.0;
  };
  double lead = std::round(delayOf(z) * madeHeard);
  if (lead > budget.delayFrames) lead = 0;
  budget.delayFrames -= lead;
  shape.attack = lead > 0;
  shape.delay = lead > 0 ? lead / madeHeard : 0.0;
  sustainFall.start += shape.delay - VolumeDelaySeconds(z);
  if (lead > 0) {
    out.frames.insert(out.frames.begin(), static_cast<size_t>(lead), int16_t{0});
    if (looped) out.loopStart += static_cast<uint32_t>(lead), out.loopEnd += static_cast<uint32_t>(lead);
  }
  std::vector<double> delays(with.size(), 0.0);
  for (size_t m = 0; m < with.size(); ++m) delays[m] = m == 0 ? shape.delay : delayOf(*with[m]);
  // The voice rises with the fastest copy (a pad's quick layer over a slow
  // swell); the others rise in the frames.
  auto attackOf = [&](size_t m) { return TimecentsToSeconds(with[m]->attackVol); };
  double voiceAttack = attackOf(0);
  if (!shape.attack)
    for (size_t m = 1; m < with.size(); ++m) voiceAttack = std::min(voiceAttack, attackOf(m));
  if (voiceAttack < attackOf(0)) shape.voiceAttack = voiceAttack;
  // Copies that start elsewhere than the first, or rise slower than the
  // voice (by a step or more), get their own onset.
  auto ownOnset = [&](size_t m) {
    return shape.attack || std::abs(delays[m] - shape.delay) * madeHeard >= 1.0 ||
           (attackOf(m) >= kStepSeconds && (attackOf(m) - voiceAttack) * madeHeard >= 1.0);
  };
  // The loop starts after the fall and after the cutoffs' sweeps, counted
  // at the rate the sample is made for (a mix's is its zones' mean tuning).
  double sweep = 0;
  if (sweepFrames > 0)
    for (const Sf2Zone* m : with)
      if (m->modEnvToFc != 0)
        sweep = std::max(sweep, ModEnvelopeSettles(*m) * rate * std::pow(2.0, (filterKey - out.rootKey) / 12.0));
  // Made at a higher rate first, so the filter also acts on what the
  // interpolation puts above the sample's band, as it does after a voice's
  // interpolation in a SoundFont player.
  const double step = rate / 44100.0 * std::pow(2.0, (filterKey - out.rootKey) / 12.0);
  int factor = 1;
  const double leastStep = oneKey && std::abs(step - 0.5) > kNearHalfStep ? kLeastOneKeyStep : kLeastStep;
  while (factor < kMostOversampling && step * factor < leastStep) factor *= 2;
  // The sweep's frames are counted as made, at the higher rate, which comes
  // first: unrolled past the frames it allows, a sample pitched far down
  // would lose it and its treble mirrors. (So a sweep is unrolled over the
  // same time as heard whatever the rate.)
  if (sweep > 0 && out.loopEnd > out.loopStart + 1) {
    // The loop and the tail after it stay, and a loop is repeated whole.
    const double after = static_cast<double>(out.frames.size() - out.loopStart) + (out.loopEnd - out.loopStart);
    double cap = kMaxSweepFrames;
    for (const Sf2Zone* m : with) cap = std::max(cap, SweepCapFrames(font, *m, filterKey, madeHeard * factor));
    const double most = std::min(cap, static_cast<double>(kMostOversampledFrames) - after * factor) / factor;
    sweep = std::min(sweep, std::max(static_cast<double>(out.loopStart), most));
  }
  // A copy read slower, or later, reaches the loop later: the loop starts
  // where the last has reached it, so every copy repeats over the loop; and
  // after every copy's onset, which the loop could not repeat.
  double reached = 0, onset = 0;
  if (looped) {
    for (size_t m = 0; m < with.size(); ++m) {
      if (!ownOnset(m) && (!beat || ratios[m] >= 1)) continue;
      const double ratio = beat ? ratios[m] : 1.0;
      reached = std::max(reached, std::ceil(delays[m] * madeHeard + (out.loopStart - lead) / ratio));
      if (ownOnset(m)) onset = std::max(onset, (delays[m] + TimecentsToSeconds(with[m]->attackVol)) * madeHeard);
    }
    onset = std::min(onset, kMaxDelayFrames);
    if (onset - out.loopStart > budget.delayFrames) onset = 0;
  }
  // A hold that takes most of the time to the decay's -50 dB, which folded
  // into the decay would leave the note far down before it ends, is kept:
  // the loop is put where the hold ends and the voice holds until it gets
  // there (exact at filterKey; a note k keys higher holds 2^(-k/12) as long).
  double holdAt = 0;
  if (looped && !fall && sustainFall.db >= kHeldSustainDb && sustainFall.decay > 0) {
    const double at = std::round(sustainFall.start * madeHeard);
    const double decayed = sustainFall.decay * std::min(sustainFall.db, 50.0) / 96.0;
    if (sustainFall.start >= decayed && at >= out.loopStart && at >= reached && at >= onset && at <= kMaxFallFrames &&
        at - out.loopStart <= budget.fallFrames)
      holdAt = at;
  }
  if (holdAt > 0) sweep = std::min(sweep, holdAt);
  UnrollLoopPast(out, std::max({fall ? sustainFall.Seconds() * PlayedFramesPerSecond(font, z, filterKey) : 0.0,
                                std::ceil(sweep), reached, std::ceil(onset), holdAt}));
  if (holdAt > 0 && out.loopStart > holdAt) {
    // The unrolled frames repeat the loop: it may start anywhere in them.
    const auto back = static_cast<uint32_t>(out.loopStart - holdAt);
    out.loopStart -= back, out.loopEnd -= back;
  }
  shape.holdUntilLoop = holdAt > 0;
  budget.delayFrames -= onset;
  const uint32_t period = out.loopEnd > out.loopStart + 1 ? out.loopEnd - out.loopStart : 0;
  if (beat && period > 0) {
    // The loop repeated over the slowest beat; every copy's rate is made a
    // whole number of loops over it, so the loop joins for all of them.
    const double copies = std::max(1.0, std::round(1.0 / slowest));
    const double added = (copies - 1) * period;
    const double made = static_cast<double>(out.frames.size()) + added;
    if (added > budget.beatFrames ||
        (made * factor > kMostOversampledFrames && (factor > 1 || made > kMostBeatFrames))) {
      beat = false;
    } else {
      RepeatLoop(out, static_cast<uint32_t>(copies));
      budget.beatFrames -= added;
      for (double& r : ratios) r = std::round(r * copies) / copies;
    }
  }
  if (!beat && slowest > 0) {
    // No room for the beat: one copy at the zones' mean tuning (a copy at
    // another root is left out).
    cents = meanCents;
    rate = s.rate * std::pow(2.0, (cents + scale) / 1200.0);
    out.rateCode = RateCodeForHz(rate);
    std::fill(ratios.begin(), ratios.end(), 1.0);
  }
  // A drum key's loop fallen out of hearing: the sample ends there (after
  // the higher rate, which counts only what is kept).
  const bool endsFallen = fall && looped && sustainFall.db > kFallenSustainDb;
  const double fallEnd = std::ceil(sustainFall.Seconds() * PlayedFramesPerSecond(font, z, filterKey));
  const size_t kept = endsFallen ? std::min(out.frames.size(), static_cast<size_t>(std::max(fallEnd, 2.0))) : out.frames.size();
  while (factor > 1 && kept * static_cast<size_t>(factor) > kMostOversampledFrames) factor /= 2;
  if (factor > 1) {
    Oversample(out, factor);
    out.rateCode = RateCodeForHz(rate * factor);
  }
  const double heard = rate * factor * std::pow(2.0, (filterKey - out.rootKey) / 12.0);
  // The voice's own attack, which a copy's onset is met against; none when
  // the sample carries the attack.
  const double envelopeAttack = shape.attack ? -1.0 : voiceAttack;
  if (!mixed) {
    if (shape.attack)
      ApplyOnset(out.frames, heard, shape.delay, TimecentsToSeconds(z.attackVol), -1.0, out.loopStart, out.loopEnd);
    BakeFilter(out.frames, z, rate * factor, out.rootKey, filterKey, out.loopStart, out.loopEnd, sweep > 0);
  } else {
    // Output frames where each copy starts; an unlooped sample is made long
    // enough for a copy that starts later or is read slower.
    const auto lead0 = static_cast<size_t>(lead) * static_cast<size_t>(factor);
    auto startOf = [&](size_t k) {
      return static_cast<size_t>(std::max(0.0, static_cast<double>(lead0) + std::round((delays[k] - shape.delay) * heard)));
    };
    if (period == 0) {
      double longest = static_cast<double>(out.frames.size());
      for (size_t k = 1; k < with.size(); ++k)
        longest = std::max(longest, startOf(k) + (out.frames.size() - lead0) / (beat ? ratios[k] : 1.0));
      longest = std::min(longest, static_cast<double>(out.frames.size()) + kMaxDelayFrames * factor);
      out.frames.resize(static_cast<size_t>(longest), int16_t{0});
    }
    std::vector<double> sum(out.frames.size(), 0.0);
    double apart = 0, together = 0;
    const size_t settled = period > 0 ? out.loopStart : out.frames.size();
    for (size_t k = 0; k < with.size(); ++k) {
      if (!beat && otherRoot[k]) continue;  // no room to read it at its rate
      const Sf2Zone* m = with[k];
      const double level = levelOf(*m);
      // A copy delayed against the first is read from its own start, when it
      // beats against the first or the sample is not looped (an echo); one
      // held in phase with it only comes in later, since a fixed time apart
      // the two would make a comb.
      const size_t delayed = startOf(k);
      const bool shifted = delayed != lead0 && (period == 0 || (beat && ratios[k] != 1.0));
      // Copies at one tuning stay in phase: a pitch sweep of one alone would
      // leave them a fixed time apart, a comb the beating copies of a
      // SoundFont player never hold still.
      const std::vector<int16_t> copy =
          shifted || (beat && (ratios[k] != 1.0 || m->modEnvToPitch != 0))
              ? DetunedCopy(out, beat ? ratios[k] : 1.0, period * static_cast<uint32_t>(factor), *m,
                            beat ? m->modEnvToPitch : 0, heard, settled, shifted ? delayed : 0, shifted ? lead0 : 0)
              : out.frames;
      std::vector<int16_t> own(out.frames.size());
      for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<int16_t>(std::lround(copy[i] * level));
      if (ownOnset(k))
        ApplyOnset(own, heard, delays[k], TimecentsToSeconds(m->attackVol), envelopeAttack, out.loopStart, out.loopEnd);
      BakeFilter(own, *m, rate * factor, out.rootKey, filterKey, out.loopStart, out.loopEnd, sweep > 0);
      if (fall) {
        // Each copy falls to its own sustain level, as far as it has by the loop.
        SustainFall f = k == 0 ? sustainFall : FallOf(*m, filterKey);
        if (k > 0) f.start += delays[k] - VolumeDelaySeconds(*m);
        const double perSecond = PlayedFramesPerSecond(font, z, filterKey) * factor;
        if (period > 0) f.db = std::min(f.db, f.DbAt(out.loopStart / perSecond));
        ApplyFall(own, f, perSecond);
      }
      for (size_t i = 0; i < own.size(); ++i) {
        sum[i] += own[i];
        apart += double(own[i]) * own[i];
      }
    }
    for (double v : sum) together += v * v;
    const double g = layerGain * (together > 0 ? std::sqrt(apart / together) : 1.0);
    for (size_t i = 0; i < sum.size(); ++i)
      out.frames[i] = static_cast<int16_t>(std::clamp(std::lround(sum[i] * g), -32768L, 32767L));
  }
  // An attack shorter than the voices' 5 ms step (a SoundFont's default is
  // 1 ms): the voice starts at its peak and the frames rise as the attack
  // does, which softens a struck sound's first click as a SoundFont player's
  // does. Not where a loop starts within it, which would keep it lower.
  // (A SoundFont player holds the shortest attack at -12000 timecents.)
  // A drum key's gain there also ramps from silence over the player's first
  // block, so its struck sound rises as the product of the two: a kick's
  // first click is as soft as there.
  const double attack = shape.voiceAttack >= 0       ? shape.voiceAttack
                        : z.attackVol <= -32768 ? 0.0
                                                : std::pow(2.0, std::max(z.attackVol, -12000) / 1200.0);
  const double ramp = oneKey ? kPlayerBlockSeconds : 0.0;
  if (!shape.attack && attack > 0 && attack < kStepSeconds && heard > 0 &&
      (out.loopEnd <= out.loopStart + 1 || out.loopStart >= std::max(attack, ramp) * heard))
    ApplyOnset(out.frames, heard, 0.0, attack, -1.0, out.loopStart, out.loopEnd, ramp);
  if (fall && !mixed) ApplyFall(out.frames, sustainFall, PlayedFramesPerSecond(font, z, filterKey) * factor);
  if (endsFallen) {
    out.frames.resize(std::min(out.frames.size(), kept * static_cast<size_t>(factor)));
    out.loopStart = out.loopEnd = 0;
  }
  ApplyEmphasis(out, EmphasisFor(step * factor, factor > 1));
  return out;
}

// The level in decibels below its start at which the format's curved fall
// meets a SoundFont's fall, straight in decibels. The curve falls slower
// than the SoundFont's at first and ends sooner: met at -50 dB it stayed
// up to 5 dB above it on the way down (a marimba's or celesta's quick notes
// rang on too loud), met at -40 dB some 2 dB, and its -60 dB still comes
// within a quarter of the SoundFont's time.
constexpr double kCurveMeetsDb = 40.0;

// How far the level falls at once when a note at `key` is let go: the
// modulation envelope releases too and its cutoff returns to the zone's own
// (a piano's closes from some 2 kHz to 440 Hz), which a baked cutoff cannot
// follow. The energy of what sounds then (the loop, or the whole of an
// unlooped sample) at the cutoff held until the note-off against the one it
// falls to, in decibels; 0 when the cutoff does not fall or falls slower
// than the volume's release.
double ReleaseDropDb(const SoundFont& font, const Sf2Zone& z, int key) {
  if (z.modEnvToFc <= 0) return 0;
  const double release = TimecentsToSeconds(z.releaseVol) * kCurveMeetsDb / 96.0, modRelease = TimecentsToSeconds(z.releaseMod);
  if (!(release > 0) || modRelease >= release) return 0;
  const auto [start, end, from, to] = SoundingSpanOf(font, z);
  const double rate = TunedRate(font, z, key);
  if (to - from < 2 || !(rate > 0)) return 0;
  std::vector<int16_t> own(font.pool.begin() + start, font.pool.begin() + end);
  const uint32_t ls = static_cast<uint32_t>(from - start), le = static_cast<uint32_t>(to - start);
  const double held = SoundingEnergy(font, z, key, z.filterFc + z.modEnvToFc * MeanModEnvelope(z, own, rate, ls, le));
  const double let = SoundingEnergy(font, z, key, z.filterFc);
  if (!(held > 0) || !(let > 0)) return 0;
  // The cutoff falls over the modulation envelope's release: the later it
  // is down, the less of the drop is heard before the volume's own fall.
  return std::clamp(10.0 * std::log10(held / let), 0.0, kMostReleaseDropDb) * (1.0 - modRelease / release);
}

// The zone's envelope for keys around `key`: the format's curved ramps,
// placed so that the decay passes the sustain level (or kCurveMeetsDb) and
// the release kCurveMeetsDb when the SoundFont's envelope does.
// `fallInSample`: the sample falls to the sustain level, the envelope holds.
// `releaseDropDb`: the level the note loses at once when let go
// (ReleaseDropDb); the release then falls that much less far.
constexpr double kLongestReleaseSeconds = 300.0;
BaseZone ZoneRates(const Sf2Zone& z, int highestKey, int key, bool fallInSample, double releaseDropDb,
                   const SampleEnvelope& shape) {
  BaseZone out;
  out.highestKey = static_cast<int8_t>(highestKey);
  out.curve = kEnvelopeCurve;
  const double attack = shape.voiceAttack >= 0 ? shape.voiceAttack : TimecentsToSeconds(z.attackVol);
  // A sample that carries the delay and attack starts at its peak, and its
  // decay starts from the note-on.
  out.attack = AttackRateFor(attack < kStepSeconds || shape.attack ? 0.0 : CurvedRiseSeconds(attack));
  double hold = TimecentsToSeconds(z.holdVol + z.keyToHold * (60 - key));
  if (shape.attack) hold += shape.delay + attack;
  const double decay = TimecentsToSeconds(z.decayVol + z.keyToDecay * (60 - key));
  const double sustain = SustainDb(z);
  if (sustain >= kHeldSustainDb && decay > 0.0 && !fallInSample) {
    // A higher sustain level is passed when the SoundFont reaches it. A
    // hold kept by the loop is not folded in.
    const double db = std::min(sustain, kCurveMeetsDb);
    out.hold = shape.holdUntilLoop ? 1 : 0;
    out.decay = DecayRateFor(CurvedFallSeconds((shape.holdUntilLoop ? 0.0 : hold) + decay * db / 96.0, db));
  }
  // The release passes kCurveMeetsDb with the SoundFont's, counting what the
  // cutoff's fall takes at once.
  double release = TimecentsToSeconds(z.releaseVol);
  if (shape.fallingDbPerSecond > 0 && release > 0) {
    // The sample falls on under the release, where a SoundFont player's
    // release takes the decay's place: the release falls what is left (none
    // when the decay is as fast: the voice lasts until the sample ends).
    const double left = 96.0 / release - shape.fallingDbPerSecond;
    release = left > 96.0 / kLongestReleaseSeconds ? 96.0 / left : kLongestReleaseSeconds;
  }
  // A sample that falls to its sustain level goes on falling under the
  // release (a SoundFont player's decay stops at the note-off): a note let
  // go kTypicalHeldSeconds after it starts, within a pad's fall of seconds,
  // has fallen that much further when the release passes kCurveMeetsDb,
  // which the release need not fall.
  const double meets = release * std::max(kCurveMeetsDb - releaseDropDb, 0.0) / 96.0;
  const SustainFall& f = shape.sampleFall;
  const double fallen =
      f.db > 0 ? std::min(f.DbAt(kTypicalHeldSeconds + meets) - f.DbAt(kTypicalHeldSeconds), kMostReleaseFallDb) : 0.0;
  out.release = ReleaseRateFor(CurvedFallSeconds(meets, kCurveMeetsDb - fallen));
  out.keepLoop = z.sampleModes == 1 ? 1 : 0;
  return out;
}

// The velocity each layer's zones are chosen at: the middle of its range,
// velocity 100 for a range that holds it.
int LayerVelocity(const VelocityLayers& layers, int layer) {
  const int lo = layer == 0 ? 1 : layers.highest[layer - 1] + 1, hi = layers.highest[layer];
  return lo <= 100 && 100 <= hi ? 100 : (lo + hi) / 2;
}

// The key a zone over keys lo..hi is made for: the middle of the keys a
// piano has (21..108) that it covers, of all of them when it covers none.
int MiddleKey(int lo, int hi) {
  const int from = std::max(lo, 21), to = std::min(hi, 108);
  return from <= to ? (from + to) / 2 : (lo + hi) / 2;
}

// A baked cutoff moves with the key the sample is played at, where a
// SoundFont player's stays where the zone puts it, in hertz: a partial
// above a low cutoff is heard some 12 dB an octave softer the higher the
// key. A zone's sample made for the middle of a wide range of keys is then
// too loud at its top and too soft at its bottom, against the other zones
// of a layered preset as well (a dull one made louder than a bright one
// darkens the note). Its keys are split where the level moves more than
// this from the key a sample is made for; each part gets a sample of its
// own.
constexpr double kMostFilterLevelDb = 1.5;
// The same for the brightness (FilteredSound), as the log of its ratio: a
// celesta's 3 to 7 kHz cutoff over two octaves of keys holds its level
// within that, but made for the middle its lowest keys' spectral centroid
// was a fifth below the SoundFont player's.
constexpr double kMostBrightnessMove = 0.1;
// The frames each key's level is measured over, after the filter's first
// ones (a loop is repeated to fill them).
constexpr int64_t kFilterLevelFrames = 1 << 13;
constexpr int64_t kFilterSettleFrames = 1 << 10;
// The time into a note at which a looped zone's onset is heard through its
// modulation envelope's cutoff (OnsetSpanOf).
constexpr double kOnsetSeconds = 0.05;

// A zone's loop (or, without one, its whole sample) and its cutoff, for
// FilteredSoundAt.
struct FilteredSpan {
  const Sf2Zone* zone;
  int64_t from, to;  // frames of the pool
  double cents;      // the cutoff its modulation envelope holds on average
  bool once = false;  // read once from its start, not repeated as a loop
};

// A looped zone's onset, the frames before its loop: a struck sound's (a
// marimba's, a celesta's) treble is there, through the cutoff its
// modulation envelope holds then, where its loop is nearly a sine whose
// brightness no cutoff moves. No span when the loop starts within the
// filter's first frames.
bool OnsetSpanOf(const SoundFont& font, const Sf2Zone& z, FilteredSpan& out) {
  const SoundingSpan span = SoundingSpanOf(font, z);
  if (span.from - span.start < 2 * kFilterSettleFrames) return false;
  out = FilteredSpan{&z, span.start, span.from, z.filterFc + z.modEnvToFc * ModEnvelopeAt(z, kOnsetSeconds), true};
  return true;
}

FilteredSpan FilteredSpanOf(const SoundFont& font, const Sf2Zone& z, int key) {
  const SoundingSpan span = SoundingSpanOf(font, z);
  const int64_t start = span.start, end = span.end;
  FilteredSpan out{&z, span.from, span.to, static_cast<double>(z.filterFc)};
  if (z.modEnvToFc != 0) {
    const std::vector<int16_t> own(font.pool.begin() + start, font.pool.begin() + end);
    out.cents += z.modEnvToFc * MeanModEnvelope(z, own, TunedRate(font, z, key), static_cast<uint32_t>(out.from - start),
                                                static_cast<uint32_t>(out.to - start));
  }
  return out;
}

// What the zones of `spans` (one sample, each zone at its own level and
// through its own filter) sound with at `key` in a SoundFont player: their
// energy in decibels, and their brightness, the root-mean-square frequency
// in cycles a frame of the sample (from the energy of the frames'
// differences), which a baked cutoff moves with the key as the level.
struct FilteredSound {
  double db = -300, brightness = 0;
};

FilteredSound FilteredSoundAt(const SoundFont& font, const std::vector<FilteredSpan>& spans, int key) {
  double sum = 0, moved = 0;
  for (const FilteredSpan& span : spans) {
    const Sf2Zone& z = *span.zone;
    const double rate = TunedRate(font, z, key);
    const int64_t length = span.to - span.from;
    if (length < 2 || !(rate > 0)) continue;
    const LowPass f = LowPassAt(span.cents, z.filterQ, rate, RootKeyOf(font, z), key);
    const int64_t settle = f.open ? 0 : span.once ? std::min(kFilterSettleFrames, length / 2) : kFilterSettleFrames;
    const int64_t frames = span.once ? std::min(length, settle + kFilterLevelFrames)
                                     : f.open ? std::min(length, kFilterLevelFrames) : settle + kFilterLevelFrames;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, energy = 0, steps = 0;
    for (int64_t i = 0; i < frames; ++i) {
      const double x = font.pool[static_cast<size_t>(span.from + i % length)];
      const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
      if (i >= settle) energy += y * y, steps += (y - y1) * (y - y1);
      x2 = x1, x1 = x, y2 = y1, y1 = y;
    }
    const double counted = static_cast<double>(std::max<int64_t>(1, frames - settle));
    const double gain = ZoneAmplitude(z) * ZoneAmplitude(z) / counted;
    sum += energy * gain;
    moved += steps * gain;
  }
  FilteredSound out;
  if (sum > 0) out.db = 10.0 * std::log10(sum), out.brightness = std::sqrt(moved / sum) / (2 * M_PI);
  return out;
}

// The key each of keys from..to is made for, so that the level and the
// brightness heard (FilteredSoundAt) stay within kMostFilterLevelDb and
// kMostBrightnessMove of the ones the sample is made with: runs of keys,
// each made for the middle of the piano keys it covers (MiddleKey). One
// run, as the middle of from..to, when the cutoff is open or both hold;
// keys off the piano join the runs at its ends.
std::vector<int> LevelRuns(const SoundFont& font, const std::vector<const Sf2Zone*>& group, int from, int to) {
  std::vector<int> out(static_cast<size_t>(to - from + 1), MiddleKey(from, to));
  const int lo = std::max(from, 21), hi = std::min(to, 108);
  const bool closed = std::any_of(group.begin(), group.end(), [](const Sf2Zone* z) {
    return z->filterFc + std::max(0, z->modEnvToFc) < 13500;
  });
  if (lo >= hi || !closed) return out;
  std::vector<FilteredSpan> spans, onsets;
  for (const Sf2Zone* z : group) {
    spans.push_back(FilteredSpanOf(font, *z, out.front()));
    if (FilteredSpan onset{}; OnsetSpanOf(font, *z, onset)) onsets.push_back(onset);
  }
  std::vector<FilteredSound> sound(static_cast<size_t>(hi - lo + 1)), onset(sound.size());
  for (int k = lo; k <= hi; ++k) {
    sound[static_cast<size_t>(k - lo)] = FilteredSoundAt(font, spans, k);
    if (!onsets.empty()) onset[static_cast<size_t>(k - lo)] = FilteredSoundAt(font, onsets, k);
  }
  auto bright = [](const FilteredSound& at, const FilteredSound& m) {
    return !(m.brightness > 0 && at.brightness > 0) || std::fabs(std::log(at.brightness / m.brightness)) <= kMostBrightnessMove;
  };
  auto holds = [&](int s, int e, int made) {
    const FilteredSound& m = sound[static_cast<size_t>(made - lo)];
    for (int k = s; k <= e; ++k) {
      const FilteredSound& at = sound[static_cast<size_t>(k - lo)];
      if (std::fabs(at.db - m.db) > kMostFilterLevelDb || !bright(at, m)) return false;
      if (!bright(onset[static_cast<size_t>(k - lo)], onset[static_cast<size_t>(made - lo)])) return false;
    }
    return true;
  };
  if (holds(lo, hi, std::clamp(out.front(), lo, hi))) return out;
  for (int s = lo; s <= hi;) {
    int e = s;
    while (e < hi && holds(s, e + 1, MiddleKey(s, e + 1))) ++e;
    for (int k = s == lo ? from : s; k <= (e == hi ? to : e); ++k) out[static_cast<size_t>(k - from)] = MiddleKey(s, e);
    s = e + 1;
  }
  return out;
}

// A sample falls to its sustain level over its frames, which a key played
// higher reads sooner, where a SoundFont player's envelope falls in time:
// a pad's bright layer made for the middle of its zone's 62 keys fell three
// times too fast 19 keys above it. The runs of a zone whose sample falls
// are cut to this many keys (a fall within 12 % of its time).
constexpr int kMostFallRunKeys = 5;
// A low cutoff, baked, moves with the key as well, where a SoundFont
// player's stays in hertz: a few partials above it, which neither the level
// nor the brightness much count (LevelRuns), make a pad's dull layer
// brighter the higher it is played. Zones with a cutoff below this get runs
// of so many keys (the cutoff within a fifth of the SoundFont's).
constexpr double kLowCutoffHz = 2000.0;
constexpr int kMostCutoffRunKeys = 7;

// LevelRuns' runs, cut for a fall or a low cutoff.
std::vector<int> FilterRuns(const SoundFont& font, const std::vector<const Sf2Zone*>& group, int from, int to) {
  std::vector<int> out = LevelRuns(font, group, from, to);
  const bool falls = std::any_of(group.begin(), group.end(), [&](const Sf2Zone* z) {
    return FallFrames(font, *z, MiddleKey(from, to), from == to) > 0;
  });
  const bool low = std::any_of(group.begin(), group.end(), [&](const Sf2Zone* z) {
    return 8.176 * std::pow(2.0, FilteredSpanOf(font, *z, MiddleKey(from, to)).cents / 1200.0) < kLowCutoffHz;
  });
  if (!falls && !low) return out;
  const int width = falls ? kMostFallRunKeys : kMostCutoffRunKeys;
  for (int s = from; s <= to;) {
    int e = s;
    while (e < to && out[static_cast<size_t>(e + 1 - from)] == out[static_cast<size_t>(s - from)]) ++e;
    // Keys off the piano join the pieces at its ends.
    const int a0 = std::max(s, 21), b0 = std::min(e, 108);
    for (int k = s; a0 <= b0 && k <= e; ++k) {
      const int a = a0 + (std::clamp(k, a0, b0) - a0) / width * width;
      out[static_cast<size_t>(k - from)] = (a + std::min(b0, a + width - 1)) / 2;
    }
    s = e + 1;
  }
  return out;
}

// A template's samples by what they are made from: the format zones, the
// key its filter and envelope are made for and its gain. Velocity layers
// that sound the same zone share its sample, which the base then holds and
// unrolls once.
struct MadeSample {
  int index;
  bool fall;  // the sample falls to the sustain level
  double releaseDropDb;  // ReleaseDropDb of its zone
  SampleEnvelope shape;
};
// (The second key is the filter's, the third twice the tuning's; the last
// is set for a layer whose zones end below the template's top keys, whose
// samples must then end there too: the zone search reads a sample's
// highest key.)
using MadeSamples = std::map<std::tuple<std::vector<int>, int, int, long, bool>, MadeSample>;

// The voices move a semitone a key, and a sample's rate meets a zone's
// other scale tuning at one key only: its piano keys are made in runs, each
// with its own sample tuned for the run's middle, so that no key sounds
// further than this from the SoundFont's pitch (a wood block's 50 cents a
// key, made for one middle key, played 21 keys above it, sounded 10
// semitones sharp), as far as the layer's zones allow.
constexpr double kMostScaleErrorCents = 25.0;

// The keys of a scaled zone's run, `extra` keys wider than the error allows
// when the layer has too few zones for that.
int ScaledRunWidth(const Sf2Zone& z, int extra) {
  const double apart = std::abs(z.scaleTuning - 100.0);
  if (apart == 0) return 128;
  return static_cast<int>(std::min(128.0, std::floor(2 * kMostScaleErrorCents / apart) + 1 + extra));
}

// Where key `key` of zone `z` (within the template's keys lo..hi) falls
// among its runs: the run's index and its keys. The runs are laid from the
// zone's first key on the piano (21..108); keys off it have runs of their
// own beyond it (a reverse cymbal's key 10 at 50 cents a key, joined to the
// run of key 21, sounded 5.75 semitones flat), with negative indexes below.
struct ScaledRun {
  int index = 0, from = 0, to = 0;
};
ScaledRun ScaledRunOf(const Sf2Zone& z, int lo, int hi, int key, int width) {
  const int first = std::max<int>(z.keyLo, lo), last = std::min<int>(z.keyHi, hi);
  int a = std::max(first, 21);
  if (a > std::min(last, 108)) a = first;
  const int k = std::clamp(key, first, std::max(first, last));
  ScaledRun r;
  const int b = std::max(a, std::min(last, 108));
  // Off the piano, runs with twice the error: few files play there.
  const int wide = std::min(128, 2 * width - 1);
  int start = 0, span = width;
  if (k < a) {
    r.index = -((a - k + wide - 1) / wide);
    start = a + r.index * wide, span = wide;
  } else if (const int top = a + ((b - a) / width + 1) * width; k >= top) {  // past the piano's runs
    r.index = (b - a) / width + 1 + (k - top) / wide;
    start = top + (k - top) / wide * wide, span = wide;
  } else {
    r.index = (k - a) / width;
    start = a + r.index * width;
  }
  r.from = std::max(first, start);
  r.to = std::min(last, start + span - 1);
  return r;
}
// Each zone's keys, at a velocity, by the key their sample is made for
// (FilterRuns).
using FilterRunsOf = std::map<std::pair<int, int>, std::vector<int>>;

// Zones of one layer: keys lo..hi of the preset at `velocity`, a zone per
// run of keys sounding the same format zone, sorted by highest key, the
// last reaching 127 (the zone search takes the first that reaches the note).
// `together`: the template carries the zone of another sample sounding
// with it too (OtherZoneFor), and this layer takes that one when `other`;
// the two are made as loud as all the zones sounding there.
void AddLayerZones(const SoundFont& font, const Sf2Preset& p, int lo, int hi, int layer, int velocity,
                   size_t maxZones, UnrollBudget& budget, MadeSamples& sampleOf, FilterRunsOf& runsOf,
                   BaseTemplate& t, bool together = false, bool other = false) {
  const size_t first = t.zones.size();
  struct KeyZones {
    int loudest, partner, zone;
  };
  std::vector<KeyZones> keys;
  for (int key = lo; key <= hi + 1; ++key) {
    const int loudest = key <= hi ? ZoneFor(font, p, key, velocity) : -2;
    const int partner = together && loudest >= 0 ? OtherZoneFor(font, p, key, velocity, loudest) : -1;
    keys.push_back({loudest, partner, other && loudest >= 0 ? partner : loudest});
  }
  // The other layer is silent on the keys where one sample sounds
  // (SoundsTwoAtOnce: the top ones), so its last zone does not reach 127.
  const bool endsBelow = other && std::any_of(keys.begin(), keys.end(), [](const KeyZones& k) {
    return k.loudest >= 0 && k.partner < 0;
  });
  // The key an unscaled zone's sample is made for at `key` (FilterRuns).
  auto madeFor = [&](int zone, int key) {
    const Sf2Zone& z = p.zones[static_cast<size_t>(zone)];
    const int from = std::max<int>(z.keyLo, lo), to = std::min<int>(z.keyHi, hi);
    auto it = runsOf.find({zone, velocity});
    if (it == runsOf.end()) {
      std::vector<const Sf2Zone*> with;
      for (int g : SameSampleZones(font, p, zone, lo, hi, velocity)) with.push_back(&p.zones[static_cast<size_t>(g)]);
      it = runsOf.emplace(std::make_pair(zone, velocity), FilterRuns(font, with, from, to)).first;
    }
    return it->second[static_cast<size_t>(std::clamp(key, from, to) - from)];
  };
  // A scaled zone's runs are cut by its tuning, the others' by their cutoff.
  auto runOf = [&](int key, int extra) -> int64_t {
    const KeyZones& k = keys[static_cast<size_t>(key - lo)];
    if (k.zone < 0) return k.zone;
    const Sf2Zone& z = p.zones[static_cast<size_t>(k.zone)];
    const int sub =
        z.scaleTuning != 100 ? ScaledRunOf(z, lo, hi, key, ScaledRunWidth(z, extra)).index + 128 : madeFor(k.zone, key);
    return (static_cast<int64_t>(k.zone) * 4096 + k.partner + 1) * 256 + sub;
  };
  // Scaled zones' runs as narrow as the layer's zones allow.
  int extra = 0;
  for (; extra < 128; ++extra) {
    size_t runs = 0;
    int64_t last = -2;
    for (int key = lo; key <= hi; ++key) {
      const int64_t run = runOf(key, extra);
      if (run != last && run >= 0) ++runs;
      last = run;
    }
    if (runs <= maxZones) break;
  }
  int64_t runZone = -2;
  for (int key = lo; key <= hi + 1; ++key) {
    const int loudest = keys[static_cast<size_t>(key - lo)].loudest;
    const int partner = keys[static_cast<size_t>(key - lo)].partner;
    const int zone = keys[static_cast<size_t>(key - lo)].zone;
    const int64_t run = runOf(key, extra);
    if (run == runZone) continue;
    if (runZone >= 0 && t.zones.size() > first) t.zones.back().highestKey = static_cast<int8_t>(key - 1);
    runZone = run;
    if (zone < 0 || t.zones.size() - first >= maxZones) continue;
    const Sf2Zone& z = p.zones[static_cast<size_t>(zone)];
    // The envelope and filter of the keys in the middle of the run: a scaled
    // zone's tuning run, or the run its cutoff holds its level over.
    int middle;
    double tuning;
    if (z.scaleTuning != 100) {
      const ScaledRun r = ScaledRunOf(z, lo, hi, key, ScaledRunWidth(z, extra));
      middle = (r.from + r.to) / 2;
      tuning = (r.from + r.to) / 2.0;
    } else {
      middle = madeFor(zone, key);
      tuning = middle;
    }
    const std::vector<int> group = SameSampleZones(font, p, zone, lo, hi, velocity);
    std::vector<int> sounding = group;
    if (partner >= 0) {
      const std::vector<int> with = SameSampleZones(font, p, other ? loudest : partner, lo, hi, velocity);
      sounding.insert(sounding.end(), with.begin(), with.end());
    }
    const double gain = LayerGain(p, key, velocity, sounding);
    const auto made =
        std::make_tuple(group, middle, static_cast<int>(std::lround(2 * tuning)), std::lround(gain * 1e6), endsBelow);
    auto it = sampleOf.find(made);
    if (it == sampleOf.end()) {
      const double fallFrames = FallFrames(font, z, middle, lo == hi);
      const bool fall = fallFrames > 0 && fallFrames <= budget.fallFrames;
      std::vector<const Sf2Zone*> with;
      double sweepFrames = 0;
      for (int g : group) {
        with.push_back(&p.zones[static_cast<size_t>(g)]);
        sweepFrames = std::max(sweepFrames, SweepFrames(font, *with.back(), middle));
      }
      if (sweepFrames > budget.sweepFrames) sweepFrames = 0;
      SampleEnvelope shape;
      t.samples.push_back(SampleFromZone(font, with, 127, gain, middle, tuning, fall, sweepFrames, lo == hi, budget, shape));
      // (Not a loop held at a sustain level it has fallen to.)
      if (fall && lo == hi && ((z.sampleModes & 1) == 0 || SustainDb(z) > kFallenSustainDb))
        shape.fallingDbPerSecond = 96.0 / FallOf(z, middle).decay;
      else if (fall)
        shape.sampleFall = FallOf(z, middle);
      const auto frames = static_cast<double>(t.samples.back().frames.size());
      if (fall || shape.holdUntilLoop) budget.fallFrames -= frames;
      else if (sweepFrames > 0) budget.sweepFrames -= frames;
      it = sampleOf.emplace(made, MadeSample{static_cast<int>(t.samples.size()) - 1, fall, ReleaseDropDb(font, z, middle), shape})
               .first;
    }
    BaseZone bz = ZoneRates(z, key, middle, it->second.fall, it->second.releaseDropDb, it->second.shape);
    bz.sample = it->second.index;
    bz.layer = static_cast<uint8_t>(layer);
    t.zones.push_back(bz);
    if (!t.exclusiveGroup) t.exclusiveGroup = z.exclusiveClass;
  }
  if (t.zones.size() > first && !endsBelow) t.zones.back().highestKey = 127;
  for (size_t i = first; i < t.zones.size(); ++i) {
    BaseSample& s = t.samples[static_cast<size_t>(t.zones[i].sample)];
    s.highestKey = std::max<int8_t>(s.highestKey == 127 ? t.zones[i].highestKey : s.highestKey, t.zones[i].highestKey);
  }
}

// Keys lo..hi of a preset made into one layered template: a layer per
// velocity range of `layers`, so that velocity reaches the level it does in
// the SoundFont and each range sounds the zones it sounds there.
// A preset sounding two samples at once everywhere (SoundsTwoAtOnce) gets
// the table of `atOnce` instead: layer 1 the louder zone, layer 2 the
// other, layer 0 the louder one's zones again (they never sound; the
// samples are shared).
// The format's LFO words {delay, rise, rate, depth} for a SoundFont LFO
// of `delayTc` and `freqTc` (timecents, cents of 8.176 Hz) and a depth in
// the format's unit (0: no words).
void LfoWords(int32_t delayTc, int32_t freqTc, int32_t depth, int16_t out[4]) {
  std::fill(out, out + 4, int16_t{0});
  if (depth == 0) return;
  const double hz = 8.176 * std::pow(2.0, freqTc / 1200.0);
  // A rate r runs the triangle over 2r steps of 5 ms: 100 / r Hz.
  out[0] = static_cast<int16_t>(std::clamp<long>(std::lround(TimecentsToSeconds(delayTc) * 100.0), 0, 15999));
  out[2] = static_cast<int16_t>(std::clamp<long>(std::lround(100.0 / hz), 1, 32767));
  out[3] = static_cast<int16_t>(depth);
}

// The vibrato and tremolo of the SoundFont zone `z`: the vibrato LFO's
// pitch depth, or the modulation LFO's when deeper, and the modulation
// LFO's level depth. The cutoff's swing has no place in the format.
void ZoneLfos(const Sf2Zone& z, int16_t vibrato[4], int16_t tremolo[4]) {
  const bool mod = std::abs(z.modLfoToPitch) > std::abs(z.vibToPitch);
  // The word is in cents, at most what the voices' 16-bit depth holds.
  LfoWords(mod ? z.delayModLfo : z.delayVib, mod ? z.freqModLfo : z.freqVib,
           std::min(std::abs(mod ? z.modLfoToPitch : z.vibToPitch), 327), vibrato);
  // The level swings by 10^(depth/200) each way; the format's tremolo dips
  // from full level by its percentage, so it takes the whole swing.
  const double percent = 100.0 * (1.0 - std::pow(10.0, -std::abs(z.modLfoToVolume) / 100.0));
  LfoWords(z.delayModLfo, z.freqModLfo, static_cast<int32_t>(std::min(std::lround(percent), 100L)), tremolo);
}

BaseTemplate TemplateFromPreset(const SoundFont& font, const Sf2Preset& p, int lo, int hi, const VelocityLayers& layers,
                                const LayersAtOnce& atOnce, UnrollBudget& budget) {
  BaseTemplate t;
  t.name = p.name.substr(0, 63);
  MadeSamples made;
  FilterRunsOf runs;
  int layerCount = layers.count;
  if (SoundsTwoAtOnce(font, p, lo, hi)) {
    t.layered = true;
    std::copy(std::begin(atOnce.table), std::end(atOnce.table), t.layerTable);
    // Layers 0 and 2 hold the louder zone's zones again and never sound
    // (the voices stop at the first layer without zones); 1 and 3 sound.
    layerCount = 4;
    for (int layer = 0; layer < layerCount; ++layer)
      AddLayerZones(font, p, lo, hi, layer, 100, kMaxZones / 4, budget, made, runs, t, true, layer == 3);
  } else {
    t.layered = layers.count > 1;
    std::copy(std::begin(layers.table), std::end(layers.table), t.layerTable);
    const size_t perLayer = kMaxZones / static_cast<size_t>(layers.count);
    for (int layer = 0; layer < layers.count; ++layer)
      AddLayerZones(font, p, lo, hi, layer, LayerVelocity(layers, layer), perLayer, budget, made, runs, t);
  }
  // A layer without zones would end the zone search before the layers above.
  for (int layer = 0; layer < layerCount; ++layer) {
    if (std::none_of(t.zones.begin(), t.zones.end(), [&](const BaseZone& z) { return z.layer == layer; })) {
      t.zones.clear();
      break;
    }
  }
  // The format gives a template one vibrato and one tremolo: the zone of
  // the middle of its keys at velocity 100.
  if (const int zi = ZoneFor(font, p, std::clamp(60, lo, hi), 100); zi >= 0) {
    const Sf2Zone& z = p.zones[static_cast<size_t>(zi)];
    ZoneLfos(z, t.vibrato, t.tremolo);
    // The format's tremolo dips from the envelope's level by the whole
    // swing, where a SoundFont player's swings the level both ways about it
    // (a vibraphone's 2.3 dB each way was heard 2.3 dB soft on average): the
    // samples are made louder by half the swing, as far as their peaks allow.
    if (t.tremolo[3] > 0) {
      int peak = 0;
      for (const BaseSample& s : t.samples)
        for (int16_t f : s.frames) peak = std::max(peak, std::abs(static_cast<int>(f)));
      const double gain = std::min(std::pow(10.0, std::abs(z.modLfoToVolume) / 200.0), peak > 0 ? 32767.0 / peak : 1.0);
      if (gain > 1.0)
        for (BaseSample& s : t.samples)
          for (int16_t& f : s.frames) f = static_cast<int16_t>(std::clamp(std::lround(f * gain), -32768L, 32767L));
    }
  }
  return t;
}

// One velocity range's gain line, as the layer table interpolates it.
int32_t LineGain(int a, int b, int v, int lo, int hi) { return v == lo || hi == lo ? a : a + (b - a) * (v - lo) / (hi - lo); }

constexpr int kFitLowestVelocity = 16;
double TargetGain(int v) { return v * v / 127.0; }

// The least error whole gains allow at velocity v (a few units at the
// lowest velocities, where one unit is a decibel or two). Lines are fitted
// to what lies beyond it: against the error itself, the worst of those
// units ruled every split, and the loud layer kept 1.4 dB of error. No
// velocity is let further off than this, though.
constexpr double kMostGainErrorDb = 2.0;
double GainFloorDb(int v) {
  const double t = TargetGain(v), below = std::max(1.0, std::floor(t));
  return std::min(std::fabs(20.0 * std::log10(below / t)), std::fabs(20.0 * std::log10((below + 1) / t)));
}

struct SegmentFit {
  double worst = 1e9;
  int a = 0, b = 0;
};

// The best line over velocities lo..hi; the first range's line starts at
// velocity 0, the others at lo.
SegmentFit FitSegment(int lo, int hi, bool first) {
  SegmentFit best;
  const int start = first ? 0 : lo;
  const int aLo = first ? -60 : static_cast<int>(std::lround(TargetGain(lo))) - 5;
  const int aHi = first ? 5 : static_cast<int>(std::lround(TargetGain(lo))) + 5;
  const int bMid = static_cast<int>(std::lround(TargetGain(hi)));
  for (int a = std::max(aLo, -128); a <= std::min(aHi, 127); ++a) {
    for (int b = std::max(bMid - 5, -128); b <= std::min(bMid + 5, 127); ++b) {
      double worst = 0;
      for (int v = std::max(lo, kFitLowestVelocity); v <= hi && worst < best.worst; ++v) {
        const int32_t g = LineGain(a, b, v, start, hi);
        const double error = g <= 0 ? 1e9 : std::fabs(20.0 * std::log10(g / TargetGain(v)));
        worst = error > kMostGainErrorDb ? 1e9 : std::max(worst, error - GainFloorDb(v));
      }
      if (worst < best.worst) best = {worst, a, b};
    }
  }
  return best;
}

}  // namespace

VelocityLayers FitVelocityLayers(int count) {
  VelocityLayers out;
  out.count = std::clamp(count, 1, 4);
  // Each layer's highest velocity: the first range starts at 1, the last
  // ends at 127; the worst error of a split is the worst of its ranges.
  std::map<std::tuple<int, int, bool>, SegmentFit> fits;
  auto fit = [&](int lo, int hi, bool first) -> const SegmentFit& {
    auto key = std::make_tuple(lo, hi, first);
    auto it = fits.find(key);
    if (it == fits.end()) it = fits.emplace(key, FitSegment(lo, hi, first)).first;
    return it->second;
  };
  // worst[k][h]: the best split of 1..h into k + 1 ranges.
  std::vector<std::vector<double>> worst(4, std::vector<double>(128, 1e9));
  std::vector<std::vector<int>> from(4, std::vector<int>(128, 0));
  for (int h = 1; h <= 127; ++h) worst[0][h] = fit(1, h, true).worst;
  for (int k = 1; k < out.count; ++k) {
    for (int h = k + 1; h <= 127; ++h) {
      for (int prev = k; prev < h; ++prev) {
        if (worst[k - 1][prev] >= worst[k][h]) continue;
        const double w = std::max(worst[k - 1][prev], fit(prev + 1, h, false).worst);
        if (w < worst[k][h]) worst[k][h] = w, from[k][h] = prev;
      }
    }
  }
  int h = 127;
  for (int k = out.count - 1; k >= 0; --k) {
    out.highest[k] = h;
    h = from[k][h];
  }
  for (int k = out.count; k < 4; ++k) out.highest[k] = 127;
  out.worstExcessDb = worst[static_cast<size_t>(out.count - 1)][127];
  // A, L0a, L0b, B, C, L1a, L1b, D, E, L2a, L2b, F, L3a, L3b: each layer's
  // range starts one above the one below, so no two layers sound at once.
  int8_t* t = out.table;
  const int* hi = out.highest;
  auto line = [&](int k) {
    const int lo = k == 0 ? 1 : hi[k - 1] + 1;
    return fit(lo, hi[k], k == 0);
  };
  const SegmentFit l0 = line(0);
  t[0] = static_cast<int8_t>(hi[0]), t[1] = static_cast<int8_t>(l0.a), t[2] = static_cast<int8_t>(l0.b);
  t[3] = static_cast<int8_t>(std::min(hi[0] + 1, 127));
  if (out.count > 1) {
    const SegmentFit l1 = line(1);
    t[4] = static_cast<int8_t>(hi[1]), t[5] = static_cast<int8_t>(l1.a), t[6] = static_cast<int8_t>(l1.b);
  } else {
    t[4] = 127;
  }
  t[7] = static_cast<int8_t>(std::min(t[4] + 1, 127));
  if (out.count > 2) {
    const SegmentFit l2 = line(2);
    t[8] = static_cast<int8_t>(hi[2]), t[9] = static_cast<int8_t>(l2.a), t[10] = static_cast<int8_t>(l2.b);
  } else {
    t[8] = 127;
  }
  t[11] = static_cast<int8_t>(std::min(t[8] + 1, 127));
  if (out.count > 3) {
    const SegmentFit l3 = line(3);
    t[12] = static_cast<int8_t>(l3.a), t[13] = static_cast<int8_t>(l3.b);
  }
  for (int v = kFitLowestVelocity; v <= 127; ++v) {
    int32_t g = -1;
    for (int k = 0; k < out.count && g < 0; ++k) g = LayerTableGain(t, k, v);
    out.worstDb = std::max(out.worstDb, g <= 0 ? 1e9 : std::fabs(20.0 * std::log10(g / TargetGain(v))));
  }
  return out;
}

LayersAtOnce FitLayersAtOnce() {
  LayersAtOnce out;
  int8_t* t = out.table;
  // A L0a L0b B C L1a L1b D E L2a L2b F L3a L3b: layer 0's line stays below
  // zero; layer 1 holds up to 127 (C = 127), which leaves its ramp down.
  t[1] = -1, t[2] = -1, t[4] = 127;
  auto worstOf = [&](int layer, double limit) {
    double worst = 0;
    for (int v = kFitLowestVelocity; v <= 127 && worst < limit; ++v) {
      const int32_t g = LayerTableGain(t, layer, v);
      worst = g <= 0 ? 1e9 : std::max(worst, std::fabs(20.0 * std::log10(g / TargetGain(v))));
    }
    return worst;
  };
  double best = 1e9;
  int8_t keep[4] = {};
  for (int a = 1; a < kFitLowestVelocity; ++a) {
    for (int b = a + 2; b <= 120; ++b) {
      const int mid = static_cast<int>(std::lround(TargetGain(b)));
      for (int la = std::max(1, mid - 6); la <= std::min(127, mid + 6); ++la) {
        for (int lb = 117; lb <= 127; ++lb) {
          t[0] = static_cast<int8_t>(a), t[3] = static_cast<int8_t>(b), t[5] = static_cast<int8_t>(la), t[6] = static_cast<int8_t>(lb);
          const double w = worstOf(1, best);
          if (w < best) best = w, keep[0] = t[0], keep[1] = t[3], keep[2] = t[5], keep[3] = t[6];
        }
      }
    }
  }
  t[0] = keep[0], t[3] = keep[1], t[5] = keep[2], t[6] = keep[3];
  out.worstDb = best;
  // Layer 3 rises from 0 at E to L3a at F and on to L3b at 127, as layer 1
  // does from A through B: the same gains, so the two zones keep their
  // balance at every velocity. Layer 2 then sounds nowhere: its ramp up and
  // its held line are empty (D = E) and its ramp down from L2b = -128
  // stays below zero until F, where layer 3 takes over.
  t[7] = t[0], t[8] = t[0], t[9] = 0, t[10] = -128, t[11] = t[3];
  t[12] = t[5], t[13] = t[6];
  out.otherWorstDb = worstOf(3, 1e9);
  out.highest[0] = t[0], out.highest[1] = t[0];
  return out;
}

int32_t LayerTableGain(const int8_t* lt, int layer, int v) {
  auto ramp = [](int from, int to, int x, int start, int end) { return end == start ? to : from + (to - from) * (x - start) / (end - start); };
  const int A = lt[0], L0a = lt[1], L0b = lt[2], B = lt[3], C = lt[4], L1a = lt[5], L1b = lt[6], D = lt[7], E = lt[8],
            L2a = lt[9], L2b = lt[10], F = lt[11], L3a = lt[12], L3b = lt[13];
  int g = -1;
  if (layer == 0) {
    if (v <= A) g = A == 0 ? L0b : ramp(L0a, L0b, v, 0, A);
    else if (v < B) g = ramp(L0b, 0, v, A, B);
  } else if (layer == 1 || layer == 2) {
    const int lo = layer == 1 ? A : C, peak = layer == 1 ? B : D, held = layer == 1 ? C : E, end = layer == 1 ? D : F;
    const int la = layer == 1 ? L1a : L2a, lb = layer == 1 ? L1b : L2b;
    if (v > lo && v <= peak) g = ramp(0, la, v, lo, peak);
    else if (v > peak && v <= held) g = ramp(la, lb, v, peak, held);
    else if (v > held && v < end) g = ramp(lb, 0, v, held, end);
  } else if (layer == 3) {
    if (v > E && v <= F) g = ramp(0, L3a, v, E, F);
    else if (v > F) g = F == 127 ? L3b : ramp(L3a, L3b, v, F, 127);
  }
  return g < 0 ? -1 : g;
}

double CurvedFallLevel(double t) {
  const double v = (kCurvePeak + kCurveOffset) * std::pow(kCurveOffset / (kCurvePeak + kCurveOffset), t) - kCurveOffset;
  return std::max(0.0, v / kCurvePeak);
}

double CurvedFallSeconds(double seconds, double db) {
  const double level = kCurvePeak * std::pow(10.0, -db / 20.0);
  const double t = std::log((kCurvePeak + kCurveOffset) / (kCurveOffset + level)) / std::log((kCurvePeak + kCurveOffset) / kCurveOffset);
  return t > 0 ? seconds / t : seconds;
}

double CurvedRiseSeconds(double seconds) {
  const double t = std::log((kCurvePeak / 2 + kCurveOffset) / kCurveOffset) / std::log((kCurvePeak + kCurveOffset) / kCurveOffset);
  return seconds * 0.5 / t;
}

int16_t AttackRateFor(double seconds) {
  // Shorter than a step: the note starts at the peak. The unset rate would
  // ramp the voice up from silence over its first 5 ms chunk, which a
  // SoundFont player does over its own attack (1 ms by default).
  if (seconds < kStepSeconds) return -1;
  return RateForSteps(seconds / kStepSeconds, 4, 8191);
}
int16_t DecayRateFor(double seconds) {
  if (seconds <= 0.0) return 0;
  return RateForSteps(seconds / kStepSeconds, 1, 32767);
}
int16_t ReleaseRateFor(double seconds) { return RateForSteps(std::max(seconds, kStepSeconds) / kStepSeconds, 1, 32767); }

uint32_t RateCodeForHz(double hz) {
  if (!(hz > 0.0)) return 0;
  hz = std::min(hz, static_cast<double>(0x0FFFFFFF));
  if (hz < 61440.0) return static_cast<uint32_t>(std::lround(hz * 65536.0));
  return 0xF0000000u + static_cast<uint32_t>(std::lround(hz));
}

int PresetStereoForPan(int32_t pan) {
  pan = std::clamp(pan, -500, 500);
  if (pan == 0) return 0;
  if (pan == -500 || pan == 500) return pan / 5;
  // The panner plays a linear position by a SoundFont player's sine law
  // (PanLawStereo), so the preset is the position nearest the pan's, as the
  // channel adds it to a centred channel's offset (pan 64: 128).
  const double wanted = (pan + 500) / 1000.0 * 32768;
  int best = 0;
  double error = HUGE_VAL;
  for (int v = -100; v <= 100; ++v) {
    const double e = std::abs(std::round((v + 100) * 32767.0 / 200) + 128 - wanted);
    if (e < error) best = v, error = e;
  }
  return best;
}

namespace {

// A kit's keys share one channel in a SoundFont player but each is a staff of
// its own here: a key's pan goes to its channel as a fixed panning preset
// whose balance is the SoundFont player's for that pan. A stereo sample's pan
// spreads its two sides and stays out of it.
std::string DrumKeyPanPreset(const SoundFont& font, const Sf2Zone& z) {
  if (font.samples[z.sample].type & 6) return {};
  const int stereo = PresetStereoForPan(z.pan);
  if (stereo == 0) return {};
  char text[128];
  std::snprintf(text, sizeof text, "DebutParamFx ActivitePanning 2 DebutPanningFixe Stereo %d FinPanningFixe DebutFinParamFx", stereo);
  return text;
}

}  // namespace

SoundBaseContent ContentFromSoundFont(const SoundFont& font, std::string& log) {
  SoundBaseContent c;
  std::map<int, bool> codes;
  const VelocityLayers layers = FitVelocityLayers(kVelocityLayerCount);
  static const LayersAtOnce atOnce = FitLayersAtOnce();  // the same for every SoundFont
  UnrollBudget budget;
  for (const Sf2Preset& p : font.presets) {
    if (p.zones.empty() || p.program > 127) continue;
    if (p.bank == 128) {
      if (p.program > 102) continue;  // a kit code must stay below 32768
      c.kits.push_back({static_cast<int16_t>(p.program), p.name.substr(0, 127)});
      for (int key = 0; key < 125; ++key) {
        if (ZoneFor(font, p, key, 100) < 0) continue;
        BaseTemplate t = TemplateFromPreset(font, p, key, key, layers, atOnce, budget);
        if (t.zones.empty()) continue;
        t.code = static_cast<int16_t>(20000 + p.program * 125 + key);
        t.fixedKey = static_cast<int16_t>(key);
        const Sf2Zone& main = p.zones[static_cast<size_t>(ZoneFor(font, p, key, 100))];
        t.name = font.samples[main.sample].name.substr(0, 63);
        t.effectPreset = DrumKeyPanPreset(font, main);
        if (codes.emplace(t.code, true).second) c.templates.push_back(std::move(t));
      }
      continue;
    }
    if (p.bank > 99) continue;
    BaseTemplate t = TemplateFromPreset(font, p, 0, 127, layers, atOnce, budget);
    if (t.zones.empty()) continue;
    t.code = static_cast<int16_t>(p.program * 100 + (p.bank % 10) * 10 + (p.bank / 10) % 10);
    if (codes.emplace(t.code, true).second) c.templates.push_back(std::move(t));
  }
  std::sort(c.templates.begin(), c.templates.end(), [](const BaseTemplate& a, const BaseTemplate& b) { return a.code < b.code; });
  std::sort(c.kits.begin(), c.kits.end(), [](const BaseKit& a, const BaseKit& b) { return a.kit < b.kit; });
  char line[128];
  std::snprintf(line, sizeof line, "%zu templates, %zu kits from \"%s\"\n", c.templates.size(), c.kits.size(), font.name.c_str());
  log += line;
  return c;
}

SoundBaseContent SyntheticContent() {
  SoundBaseContent c;
  c.version = "1.0.0s";
  // 440 Hz at 44000 Hz: exactly 100 samples a period.
  const uint32_t rate = RateCodeForHz(44000.0);
  for (int program = 0; program < 128; ++program) {
    BaseTemplate t;
    t.code = static_cast<int16_t>(program * 100);
    char name[32];
    std::snprintf(name, sizeof name, "Synthetic %d", program);
    t.name = name;
    BaseSample s;
    s.rateCode = rate;
    s.rootKey = 69;
    const int family = program / 8;
    const int periods = 8;
    for (int i = 0; i < 100 * periods; ++i) {
      const double ph = (i % 100) / 100.0;
      double v;
      switch (family % 4) {
        case 0: v = std::sin(2 * M_PI * ph) + 0.3 * std::sin(4 * M_PI * ph); break;  // keyboards
        case 1: v = 2.0 * ph - 1.0; break;                                          // saw
        case 2: v = ph < 0.5 ? 0.8 : -0.8; break;                                   // square
        default: v = 1.0 - 4.0 * std::fabs(ph - 0.5); break;                        // triangle
      }
      s.frames.push_back(static_cast<int16_t>(std::lround(v * (12000.0 - 50.0 * (program % 8)))));
    }
    s.loopStart = 100 * (periods - 1);
    s.loopEnd = 100 * periods;
    t.samples.push_back(std::move(s));
    BaseZone z;
    z.sample = 0;
    z.attack = AttackRateFor(0.01);
    z.decay = family < 4 ? DecayRateFor(3.0) : 0;  // pianos and guitars decay
    z.release = ReleaseRateFor(0.2);
    t.zones.push_back(z);
    c.templates.push_back(std::move(t));
  }
  c.kits.push_back({0, "Standard"});
  uint32_t seed = 12345;
  for (int key = 27; key <= 87; ++key) {
    BaseTemplate t;
    t.code = static_cast<int16_t>(20000 + key);
    t.fixedKey = static_cast<int16_t>(key);
    t.exclusiveGroup = (key == 42 || key == 44 || key == 46) ? 1 : 0;
    char name[32];
    std::snprintf(name, sizeof name, "Drum %d", key);
    t.name = name;
    BaseSample s;
    s.rateCode = rate;
    s.rootKey = static_cast<int8_t>(key);
    const int length = 2000 + 40 * key;
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      const double decay = std::exp(-5.0 * i / length);
      const double noise = ((seed >> 16) & 0x7FFF) / 16383.5 - 1.0;
      const double tone = std::sin(2 * M_PI * i * (40.0 + 10.0 * key) / 44000.0);
      const double v = (key == 33 || key == 34) ? tone : (key % 2 ? noise : 0.5 * noise + 0.5 * tone);
      s.frames.push_back(static_cast<int16_t>(std::lround(v * decay * 14000.0)));
    }
    t.samples.push_back(std::move(s));
    BaseZone z;
    z.sample = 0;
    z.release = ReleaseRateFor(0.05);
    t.zones.push_back(z);
    c.templates.push_back(std::move(t));
  }
  return c;
}

bool WriteSoundBase(const SoundBaseContent& content, std::vector<BaseFileBytes>& files, std::string& error) {
  files.clear();
  // Templates grouped by file: melodic codes by family of eight programs,
  // drums by kit.
  std::map<std::string, std::vector<const BaseTemplate*>> groups;
  for (const BaseTemplate& t : content.templates) {
    char name[32];
    if (t.code >= 20000) std::snprintf(name, sizeof name, "Kit%03d.rsl", (t.code - 20000) / 125);
    else std::snprintf(name, sizeof name, "Fam%02d.rsl", t.code / 800);
    groups[name].push_back(&t);
  }
  std::map<int, std::string> rsd;  // file number -> records
  for (const auto& [fileName, templates] : groups) {
    ResourceSource source;
    size_t dataBytes = 0;
    int16_t nextSound = 1;
    std::map<std::string, int16_t> stored;  // identical blocks are stored once a file
    for (const BaseTemplate* t : templates) {
      std::vector<int16_t> numbers;
      std::vector<int16_t> soundOf(t->samples.size(), -1);
      for (size_t si = 0; si < t->samples.size(); ++si) {
        const std::string whole = SampleBlockBytes(t->samples[si], true);
        if (auto same = stored.find(whole); same != stored.end()) {
          soundOf[si] = same->second;
          continue;
        }
        if (nextSound == INT16_MAX) {
          error = fileName + ": too many samples";
          return false;
        }
        const int16_t number = nextSound++;
        soundOf[si] = number;
        const BaseSample& s = t->samples[si];
        const bool inFile = dataBytes + 2 * s.frames.size() + 24 <= content.maxResourceData;
        SourceResource r;
        r.type = Type("son ");
        r.id = number;
        r.data = inFile ? whole : SampleBlockBytes(s, false);
        dataBytes += r.data.size() + 4;
        if (inFile) {
          stored.emplace(whole, number);
        } else {
          // Sample data files are looked up by the template's code, so a
          // block kept there serves this template only.
          std::string& records = rsd[t->code];
          Be16(records, static_cast<uint16_t>(number));
          Be32(records, static_cast<uint32_t>(whole.size()));
          records += whole;
        }
        source.resources.push_back(std::move(r));
      }
      for (const BaseZone& z : t->zones) numbers.push_back(soundOf[static_cast<size_t>(z.sample)]);
      SourceResource tr;
      tr.type = Type("Dgig");
      tr.id = t->code;
      tr.hasName = !t->name.empty();
      tr.name = t->name.substr(0, 255);
      tr.data = TemplateBytes(*t, numbers);
      dataBytes += tr.data.size() + 4;
      source.resources.push_back(std::move(tr));
      const std::pair<uint32_t, const int16_t*> lfos[] = {{Type("Vibr"), t->vibrato}, {Type("Trem"), t->tremolo}};
      for (const auto& [type, words] : lfos) {
        if (words[3] == 0) continue;
        SourceResource lfo;
        lfo.type = type;
        lfo.id = t->code;
        for (int i = 0; i < 4; ++i) Be16(lfo.data, static_cast<uint16_t>(words[i]));
        dataBytes += lfo.data.size() + 4;
        source.resources.push_back(std::move(lfo));
      }
      if (!t->effectPreset.empty()) {
        SourceResource fx;
        fx.type = Type("FXpr");
        fx.id = t->code;
        fx.data = t->effectPreset;
        dataBytes += fx.data.size() + 4;
        source.resources.push_back(std::move(fx));
      }
    }
    for (const BaseKit& k : content.kits) {
      char kitFile[32];
      std::snprintf(kitFile, sizeof kitFile, "Kit%03d.rsl", k.kit);
      if (fileName != kitFile) continue;
      SourceResource r;
      r.type = Type("Dset");
      r.id = k.kit;
      r.data = k.name + std::string(1, '\0');
      source.resources.push_back(std::move(r));
    }
    BaseFileBytes f{fileName, {}};
    if (!WriteResourceLayout(source, f.bytes, error)) {
      error = fileName + ": " + error;
      return false;
    }
    files.push_back(std::move(f));
  }
  ResourceSource main;
  SourceResource version;
  version.type = Type("STRc");
  version.id = 1000;
  version.data = content.version + std::string(1, '\0');
  main.resources.push_back(version);
  BaseFileBytes mainFile{"Velk.rsr", {}};
  if (!WriteResourceLayout(main, mainFile.bytes, error)) return false;
  files.insert(files.begin(), std::move(mainFile));
  for (const auto& [number, records] : rsd) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.rsd", number);
    files.push_back({name, records});
  }
  return true;
}
