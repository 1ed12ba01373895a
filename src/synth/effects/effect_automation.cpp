/*
 * Turns a staff's effect entries, in play order, into timed writes to the fields of its effect
 * channel. ForEachStaffEffectAt walks the entries and hands them to a callback whose return value
 * decides whether the walk goes on. ProcessEffectChain is the callback that schedules: it returns
 * 0 so that later entries are reached too, and its helpers queue their writes through a Writer.
 * The GetNext callbacks look ahead from one entry and stop the walk at the first later one that
 * sets their effect, which gives smoothed parameters the end of their ramp. Without a staff, the
 * global instrument snapshot supplies the starting values.
 */
#include "synth/effects/effect_automation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "score/instruments/instrument_table.h"
#include "score/time/measure_table.h"
#include "score/score_host.h"
#include "score/staff_record.h"
#include "score/time/tempo_map.h"
#include "synth/effects/channel_inserts.h"
#include "synth/effects/effect_channels.h"
#include "synth/effects/effect_units.h"
#include "synth/render/output_config.h"

namespace {

InstrumentRecord gSnapshot{};
// Tells "no instrument set" from a set record that happens to be all zero, since clearing the
// snapshot zeroes it.
bool gSnapshotSet = false;

constexpr double kFull = 536870912.0;  // 2^29

bool IsSung(StaffHandle staff) {
  // The host may provide no such function; the staff then counts as not sung and keeps its
  // instrument's effects.
  auto sung = ScoreVoice().IsSungStaff;
  return staff && sung && sung(staff);
}

// The play-clock ticks the score's playback delay adds at a play tick.
int32_t DelayTicks(ScoreHandle score, int32_t tick) {
  if (!score || !*score || (*score)->playbackDelay <= 0) return 0;
  // The delay counts in units of 5 ms, so 20 adds 100 ms. Going through time and back makes the
  // number of ticks follow the tempo map, even where the tempo changes within the delay.
  const double ms = PositionToTimeExact(score, tick, true) + 5.0 * (*score)->playbackDelay;
  const double later = TimeToPositionExact(score, ms, true);
  // The upper bound keeps tick plus the result within int32_t.
  return static_cast<int32_t>(std::clamp(later - tick, 0.0, 2147483647.0 - std::max(tick, 0)));
}

uint32_t Bits(float f) {
  uint32_t v;
  // Copies the bit pattern, as events carry their value in a uint32_t; a cast would convert the
  // number instead.
  std::memcpy(&v, &f, 4);
  return v;
}

// Percent to a scale where 256 is 100%: 50 gives 128, and 33 gives 84 (84.48 cut towards zero).
// The product is 32-bit, so v must stay within about 8.3 million either way.
int32_t Percent256(int32_t v) { return v * 256 / 100; }

// Writes of one entry's events at one play tick.
struct Writer {
  ScoreHandle score;
  EffectChannel* channel;
  int32_t tick;  // play tick of the entry
  int32_t at;    // the event tick (with the playback delay)
  int32_t rate;

  void Put(size_t field, uint16_t size, uint32_t value, uint8_t isFloat = 0) const {
    // Queues the write for tick `at` instead of touching the channel here. The offset is narrowed
    // to int16_t, so the field must start within the first 32768 bytes of EffectChannel.
    ScheduleChannelEvent(at, channel, static_cast<int16_t>(field), value, size, isFloat);
  }
  void Float(size_t field, float value) const { Put(field, 4, Bits(value), 1); }
};

// Expands to two arguments, offset and size, so Put(FIELD(X), v) fills three parameters and the
// size follows the member's type. It takes a plain member name; elements inside Bands have their
// offsets added up by hand.
#define FIELD(name) offsetof(EffectChannel, name), static_cast<uint16_t>(sizeof(EffectChannel::name))

uint32_t Coefficient(int32_t hz, int32_t rate) { return ResonatorCoefficient(hz, rate); }
uint32_t Resonance(int32_t r, int32_t rate) { return ResonanceValue(r, rate); }

// The next entry's values, found through the walk from t + 1.
bool Next(const Writer& w, int32_t staff, StaffEffectCallback callback, NextEffectValues* out, int32_t* nextTick) {
  *out = NextEffectValues{};
  *nextTick = ForEachStaffEffectAt(w.score, staff, w.tick + 1, callback, out);
  // A hit must lie later than this entry, so ramp lengths are at least 1 tick and can be divided
  // by.
  return *nextTick >= 0 && *nextTick > w.tick;
}

// Sets the resonance and, when smoothing, a ramp to the next entry that sets one. Without
// smoothing or such an entry, a length of 0 is written so that an earlier ramp does not stay in
// the fields.
void ResonanceRamp(const Writer& w, int32_t staff, uint32_t rho, bool smooth) {
  w.Put(FIELD(Resonance), rho);
  w.Put(FIELD(ResonanceTarget), rho);
  NextEffectValues next;
  int32_t t2 = -1;
  if (smooth && Next(w, staff, GetNextResonatorResonance, &next, &t2)) {
    w.Put(FIELD(ResonanceRampStart), rho);
    // The unsigned difference wraps and is read back as signed, so a fall from 60000 to 50000 is
    // stored as -10000.
    w.Put(FIELD(ResonanceRampDelta), static_cast<uint32_t>(static_cast<int32_t>(Resonance(next.value, w.rate) - rho)));
    w.Put(FIELD(ResonanceRampTick), static_cast<uint32_t>(w.tick));
    w.Put(FIELD(ResonanceRampTicks), static_cast<uint32_t>(t2 - w.tick));
  } else {
    w.Put(FIELD(ResonanceRampTicks), 0);
  }
}

// Mode 1 switches the resonator off, 2 is fixed, 3 LFO-swept and 4 wah. Other values, such as the
// 0 of a zeroed record, write nothing and leave the channel's settings as they were; the other
// Schedule helpers follow the same rule.
void ScheduleResonator(const Writer& w, int32_t staff, const EffectParameters& p) {
  switch (p.resonatorMode) {
    case 1:
      w.Put(FIELD(ResonatorOn), 0);
      break;
    case 2: {
      w.Put(FIELD(ResonatorOn), 1);
      w.Put(FIELD(ResonatorLfo), 0);
      w.Put(FIELD(WahOn), 0);
      const uint32_t k = Coefficient(p.fixedFrequency, w.rate);
      w.Put(FIELD(Frequency), k);
      w.Put(FIELD(FrequencyTarget), k);
      NextEffectValues next;
      int32_t t2 = -1;
      if (p.fixedFrequencySmoothing && Next(w, staff, GetNextResonatorFrequency, &next, &t2)) {
        w.Put(FIELD(FrequencyRampStart), k);
        // The delta is taken between converted coefficients, not Hz, so the ramp ends on the very
        // coefficient a fixed entry there will write.
        w.Put(FIELD(FrequencyRampDelta), static_cast<uint32_t>(static_cast<int32_t>(Coefficient(next.value, w.rate) - k)));
        w.Put(FIELD(FrequencyRampTick), static_cast<uint32_t>(w.tick));
        w.Put(FIELD(FrequencyRampTicks), static_cast<uint32_t>(t2 - w.tick));
      } else {
        w.Put(FIELD(FrequencyRampTicks), 0);
      }
      ResonanceRamp(w, staff, Resonance(p.fixedResonance, w.rate), p.fixedResonanceSmoothing);
      w.Put(FIELD(ResonatorGain), static_cast<uint16_t>(p.fixedGain));
      break;
    }
    case 3: {
      w.Put(FIELD(ResonatorOn), 1);
      w.Put(FIELD(ResonatorLfo), 1);
      w.Put(FIELD(WahOn), 0);
      w.Put(FIELD(ResonanceRampTicks), 0);
      const uint32_t k = Coefficient(p.lfoFrequency, w.rate);
      w.Put(FIELD(Frequency), k);
      w.Put(FIELD(FrequencyTarget), k);
      const uint32_t lo = Coefficient(p.lfoFrequencyMin, w.rate), hi = Coefficient(p.lfoFrequencyMax, w.rate);
      w.Put(FIELD(LfoFrequencyMin), static_cast<uint16_t>(lo));
      w.Put(FIELD(LfoFrequencyMax), static_cast<uint16_t>(hi));
      // A range of 4000 with period 100 gives a step of 200. Period 0 is replaced by 1 because
      // MulDivRound64 returns 0 for a zero divisor, which would leave the sweep standing still.
      int32_t step = MulDivRound64(static_cast<int64_t>(hi) - lo, 5, p.lfoPeriod ? p.lfoPeriod : 1);
      if (p.lfoDirection) step = -step;
      w.Put(FIELD(LfoStep), static_cast<uint32_t>(step));
      ResonanceRamp(w, staff, Resonance(p.lfoResonance, w.rate), p.lfoResonanceSmoothing);
      w.Put(FIELD(ResonatorGain), static_cast<uint16_t>(p.lfoGain));
      break;
    }
    case 4: {
      w.Put(FIELD(ResonatorOn), 1);
      w.Put(FIELD(ResonatorLfo), 0);
      w.Put(FIELD(WahOn), 1);
      // The wah sets the frequency itself, so a ramp left by a fixed entry is ended.
      w.Put(FIELD(FrequencyRampTicks), 0);
      w.Put(FIELD(WahFrequencyMin), static_cast<uint16_t>(Coefficient(p.wahFrequencyMin, w.rate)));
      w.Put(FIELD(WahFrequencyMax), static_cast<uint16_t>(Coefficient(p.wahFrequencyMax, w.rate)));
      // Levels are percentages of full scale: 50 gives 268435456. The step through int64_t keeps a
      // negative product from being converted straight from double to unsigned, which is
      // undefined.
      const auto lo = static_cast<uint32_t>(static_cast<int64_t>(kFull * p.wahLevelMin / 100));
      w.Put(FIELD(WahLevelMin), lo);
      // One event covers the whole array, starting the peaks at the lower level.
      w.Put(offsetof(EffectChannel, WahPeaks), sizeof(EffectChannel::WahPeaks), lo);
      w.Put(FIELD(WahLevelMax), static_cast<uint32_t>(static_cast<int64_t>(kFull * p.wahLevelMax / 100)));
      ResonanceRamp(w, staff, Resonance(p.wahResonance, w.rate), p.wahResonanceSmoothing);
      w.Put(FIELD(ResonatorGain), static_cast<uint16_t>(p.wahGain));
      break;
    }
    default:
      break;
  }
}

void ScheduleDistortion(const Writer& w, const EffectParameters& p) {
  if (p.distortionMode == 1) {
    w.Put(FIELD(DistortionOn), 0);
    return;
  }
  if (p.distortionMode != 2 && p.distortionMode != 3) return;
  const bool fold = p.distortionMode == 2;
  w.Put(FIELD(DistortionOn), 1);
  w.Put(FIELD(DistortionFold), fold ? 1 : 0);
  // Clears the filter state with one event for the whole array, at each entry that switches
  // distortion on, including one that only changes its settings.
  w.Put(offsetof(EffectChannel, DistortionState), sizeof(EffectChannel::DistortionState), 0);
  if (fold) {
    // Up to power 15 the threshold stays at full scale; 31 halves it to 2^28. Power -1 would
    // divide by zero and uses 1 instead, and lower powers give a negative threshold that the next
    // line raises to 0.
    const double t = std::min(kFull, kFull * 16 / (p.distortionPower + 1.0 == 0 ? 1.0 : p.distortionPower + 1.0));
    w.Put(FIELD(DistortionThreshold), static_cast<uint32_t>(std::max(t, 0.0)));
    w.Put(FIELD(DistortionGain), static_cast<uint16_t>(2 * p.distortionGain * 256 / 100));
    w.Put(FIELD(DistortionTone), static_cast<uint16_t>(Percent256(p.distortionTone)));
  } else {
    const uint32_t t = GetOverdriveThreshold(p.overdrivePower);
    w.Put(FIELD(DistortionThreshold), t);
    // The lower bound keeps the division below from meeting a zero threshold.
    const double unit = std::max(t / 16384.0, 1.0 / 16384);
    // The gain grows as the threshold falls, making up for the lower level. With overdriveGain
    // 100, power 15 gives threshold 2^27, unit 8192 and gain 312; power 31 halves the threshold
    // and gives 625. The upper bound keeps the value within 16 bits.
    const double gain = std::clamp(p.overdriveGain * (10000 / unit) * 256 / 100, 256.0, 32767.0);
    w.Put(FIELD(DistortionGain), static_cast<uint16_t>(static_cast<int32_t>(gain)));
    w.Put(FIELD(DistortionTone), static_cast<uint16_t>(Percent256(p.overdriveTone)));
  }
}

void ScheduleFlanger(const Writer& w, const EffectParameters& p) {
  if (p.flangerMode == 1) {
    w.Put(FIELD(FlangerOn), 0);
    return;
  }
  if (p.flangerMode != 2 && p.flangerMode != 3) return;
  w.Put(FIELD(FlangerOn), 1);
  // Microseconds to frames in 16.16 fixed point: 1000 at 48000 Hz is 48 frames, stored as 3145728.
  // The product is formed in 64 bits, as delay times rate can exceed int32_t.
  const auto d0 = static_cast<uint32_t>(MulDivRound64(static_cast<int64_t>(p.flangerDelayMin) * w.rate, 65536, 1000000));
  const auto d1 = static_cast<uint32_t>(MulDivRound64(static_cast<int64_t>(p.flangerDelayMax) * w.rate, 65536, 1000000));
  w.Put(FIELD(FlangerDelayMin), d0);
  // The running delay starts again from the minimum, so each entry that turns the flanger on
  // restarts its sweep.
  w.Put(FIELD(FlangerDelay), d0);
  w.Put(FIELD(FlangerDelayMax), d1);
  w.Put(FIELD(FlangerStep),
        static_cast<uint32_t>(MulDivRound64(static_cast<int64_t>(d1) - d0, 5, p.flangerPeriod ? p.flangerPeriod : 1)));
  w.Put(FIELD(FlangerDepth), static_cast<uint16_t>(Percent256(p.flangerPower)));
}

// The channel's mode numbers are one below the entry's: 1 becomes 0 (off), 2 becomes 1 (bass and
// treble), 3 becomes 2 (multiband).
void ScheduleEqualizer(const Writer& w, int32_t staff, const EffectParameters& p) {
  NextEffectValues next;
  int32_t t2 = -1;
  if (p.equalizerMode == 1) {
    w.Put(FIELD(EqualizerMode), 0);
  } else if (p.equalizerMode == 3) {
    w.Put(FIELD(EqualizerMode), 2);
    for (int32_t j = 0; j < 11; ++j)
      w.Float(offsetof(EffectChannel, Bands) + j * sizeof(EqualizerBand) + offsetof(EqualizerBand, Gain), p.multibandLevels[j]);
    w.Float(offsetof(EffectChannel, MultibandGain), p.multibandGain);
    if (p.gainSmoothing && Next(w, staff, GetNextMultibandLevels, &next, &t2)) {
      // Multiband ramps are stored as slopes per tick rather than as start and delta: a band going
      // from -6 to 0 over 480 ticks gets 0.0125.
      const float span = static_cast<float>(t2 - w.tick);
      w.Put(FIELD(GainRampTick), static_cast<uint32_t>(w.tick));
      for (int32_t j = 0; j < 11; ++j)
        w.Float(offsetof(EffectChannel, Bands) + j * sizeof(EqualizerBand) + offsetof(EqualizerBand, Slope),
                (next.levels[j] - p.multibandLevels[j]) / span);
      w.Float(offsetof(EffectChannel, MultibandGainSlope), (next.value - p.multibandGain) / span);
    } else {
      // Here -1 in the start tick marks "no ramp", whereas the bass/treble branch marks it with a
      // length of 0.
      w.Put(FIELD(GainRampTick), static_cast<uint32_t>(-1));
    }
  } else if (p.equalizerMode == 2) {
    // One below the given percentage of full scale: 100 gives 536870911.
    w.Put(FIELD(Limiter), static_cast<uint32_t>(static_cast<int32_t>(kFull * p.limiter / 100 - 1)));
    w.Put(FIELD(EqualizerMode), 1);
    const int32_t b = MulDivRound64(p.bass, 256, 100), tr = MulDivRound64(p.treble, 256, 100);
    w.Put(FIELD(Bass), static_cast<uint32_t>(b));
    w.Put(FIELD(Treble), static_cast<uint32_t>(tr));
    if (p.bassTrebleSmoothing && Next(w, staff, GetNextEqualizerBass, &next, &t2)) {
      w.Put(FIELD(BassRampStart), static_cast<uint32_t>(b));
      w.Put(FIELD(BassRampDelta), static_cast<uint32_t>(MulDivRound64(next.value, 256, 100) - b));
      w.Put(FIELD(ToneRampTick), static_cast<uint32_t>(w.tick));
      w.Put(FIELD(ToneRampTicks), static_cast<uint32_t>(t2 - w.tick));
      // The bass and treble callbacks accept the same entries (equalizerMode 2), so this walk
      // stops where the first did and the ramp length written above holds for both.
      Next(w, staff, GetNextEqualizerTreble, &next, &t2);
      w.Put(FIELD(TrebleRampStart), static_cast<uint32_t>(tr));
      w.Put(FIELD(TrebleRampDelta), static_cast<uint32_t>(MulDivRound64(next.value, 256, 100) - tr));
    } else {
      w.Put(FIELD(ToneRampTicks), 0);
    }
    const int32_t g = Percent256(p.equalizerGain);
    w.Put(FIELD(OutputGain), static_cast<uint32_t>(g));
    // Gain has its own smoothing flag and its own ramp fields, so it can ramp while bass and
    // treble jump, or the other way round.
    if (p.gainSmoothing && Next(w, staff, GetNextEqualizerGain, &next, &t2)) {
      w.Put(FIELD(GainRampStart), static_cast<uint32_t>(g));
      w.Put(FIELD(GainRampDelta), static_cast<uint32_t>(Percent256(next.value) - g));
      w.Put(FIELD(GainRampTick), static_cast<uint32_t>(w.tick));
      w.Put(FIELD(GainRampTicks), static_cast<uint32_t>(t2 - w.tick));
    } else {
      w.Put(FIELD(GainRampTicks), 0);
    }
  }
}

void SchedulePanning(const Writer& w, int32_t staff, const EffectParameters& p) {
  if (p.panningMode == 1) {
    w.Put(FIELD(PanningOn), 0);
  } else if (p.panningMode == 2) {
    w.Put(FIELD(PanningOn), 1);
    w.Put(FIELD(PanningLfo), 0);
    const int32_t s = PresetPosition(p.stereo), f = PresetPosition(p.fading);
    w.Put(FIELD(Stereo), static_cast<uint32_t>(s));
    w.Put(FIELD(Fade), static_cast<uint32_t>(f));
    NextEffectValues next;
    int32_t t2 = -1;
    // One lookup returns both positions, stereo in `value` and fade in `second`, so the two share
    // one ramp start and length.
    if (p.stereoSmoothing && Next(w, staff, GetNextPanning, &next, &t2)) {
      w.Put(FIELD(StereoRampStart), static_cast<uint32_t>(s));
      w.Put(FIELD(FadeRampStart), static_cast<uint32_t>(f));
      w.Put(FIELD(StereoRampDelta), static_cast<uint32_t>(PresetPosition(next.value) - s));
      w.Put(FIELD(FadeRampDelta), static_cast<uint32_t>(PresetPosition(next.second) - f));
      w.Put(FIELD(PanRampTick), static_cast<uint32_t>(w.tick));
      w.Put(FIELD(PanRampTicks), static_cast<uint32_t>(t2 - w.tick));
    } else {
      w.Put(FIELD(PanRampTicks), 0);
    }
  } else if (p.panningMode == 3) {
    w.Put(FIELD(PanningOn), 1);
    w.Put(FIELD(PanningLfo), 1);
    w.Put(FIELD(PanRampTicks), 0);
    w.Put(FIELD(LfoPhase), static_cast<uint32_t>(p.lfoStereo * 65536));
    // Period 100 gives 1310720, then 436906 after the division by 3. The sign is applied
    // afterwards, so both directions run at the same speed.
    int32_t step = MulDivRound64(26214400, 5, p.lfoPanningPeriod ? p.lfoPanningPeriod : 1) / 3;
    if (p.lfoPanningDirection) step = -step;
    w.Put(FIELD(LfoPhaseStep), static_cast<uint32_t>(step));
    w.Put(FIELD(LfoStereoMin), static_cast<uint32_t>(PresetPosition(p.lfoStereoMin)));
    w.Put(FIELD(LfoStereoMax), static_cast<uint32_t>(PresetPosition(p.lfoStereoMax)));
    w.Put(FIELD(LfoFadeMin), static_cast<uint32_t>(PresetPosition(p.lfoFadingMin)));
    w.Put(FIELD(LfoFadeMax), static_cast<uint32_t>(PresetPosition(p.lfoFadingMax)));
  }
}

void ScheduleReverb(const Writer& w, const EffectParameters& p) {
  if (p.reverbMode == 1) {
    // -1 means that the channel sends to no effect unit.
    w.Put(FIELD(EffectUnit), static_cast<uint32_t>(-1));
    return;
  }
  if (p.reverbMode < 2 || p.reverbMode > 4) return;
  // Modes 2, 3 and 4 become kinds 1 (delay), 2 (multi-delay) and 3 (reverb), which pick the
  // matching time, power and ping-pong fields.
  const uint32_t kind = static_cast<uint32_t>(p.reverbMode - 1);
  const int16_t time = kind == 1 ? p.delayTime : kind == 2 ? p.multiDelayTime : p.reverbTime;
  const int16_t power = kind == 1 ? p.delayPower : kind == 2 ? p.multiDelayPower : p.reverbPower;
  const uint8_t pingPong = kind == 1 ? p.delayPingPong : kind == 2 ? p.multiDelayPingPong : p.reverbPingPong;
  // Negative settings become 0 before the conversion; -1 would otherwise turn into 4294967295.
  const auto t = static_cast<uint32_t>(std::max<int32_t>(time, 0)), level = static_cast<uint32_t>(std::max<int32_t>(power, 0));
  // The unit is looked up or created now, while scheduling; what waits for the event tick is just
  // the write of its index.
  const int32_t unit = FindOrCreateEffectUnit(kind, t, level, pingPong);
  w.Put(FIELD(EffectUnit), static_cast<uint32_t>(unit));
  w.Put(FIELD(PingPong), pingPong);
  w.Put(FIELD(SendLevel), GetEffectSendLevel(kind, t, level));
}

#undef FIELD

// Shared ending of the GetNext callbacks: stores the values and returns 1, which stops the walk.
// `user` must point to a NextEffectValues.
int32_t Found(void* user, int32_t value, int32_t second = 0) {
  auto* out = static_cast<NextEffectValues*>(user);
  out->value = value;
  out->second = second;
  return 1;
}

}  // namespace

void SetCurrentInstrumentSnapshot(const InstrumentRecord* instrument) {
  // Keeps a copy, so later changes to the caller's record do not show here until this is called
  // again.
  if (instrument) gSnapshot = *instrument;
  else std::memset(&gSnapshot, 0, sizeof gSnapshot);
  gSnapshotSet = instrument != nullptr;
}

const InstrumentRecord& CurrentInstrumentSnapshot() { return gSnapshot; }
// Returns null when none is set, while the reference version above then yields a zeroed record.
const InstrumentRecord* GetCurrentInstrumentSnapshot() { return gSnapshotSet ? &gSnapshot : nullptr; }

// Calls `callback` for the staff's entries from `tick` on and returns the play tick at which it
// returned nonzero, or -1. Tick -1 asks for the starting values first: the instrument's own
// effects, reported at tick 0, then the entries. A measure played twice reports its entries twice,
// at their separate play ticks.
int32_t ForEachStaffEffectAt(ScoreHandle score, int32_t s, int32_t tick, StaffEffectCallback callback, void* user) {
  if (!callback) return -1;
  // Callbacks that get this record are called with tick 0, so their own lookups start at tick 1
  // and leave it untouched: it is written just for tick -1.
  static StaffEffectEntry work;  // main thread only
  StaffHandle staff = score && s >= 0 ? GetScoreStaff(score, s) : nullptr;
  if (!GetDigitalOutputConfig().EffectsOn) {
    // With the effects off an instrument keeps only its fixed place on the
    // stereo field: a drum key's own pan is part of its sound.
    const InstrumentRecord* instrument = staff ? GetScoreInstrument(score, (*staff)->instrumentIndex) : nullptr;
    if (tick != -1 || !instrument || IsSung(staff) || instrument->effects.panningMode != 2) return -1;
    std::memset(&work, 0, sizeof work);
    // The remaining modes stay 0, which the Schedule helpers ignore, and smoothing stays off, so a
    // fixed position is all that is written.
    work.parameters.panningMode = 2;
    work.parameters.stereo = instrument->effects.stereo;
    work.parameters.fading = instrument->effects.fading;
    return callback(score, s, 0, &work, user) ? 0 : -1;
  }
  if (!staff) {
    if (tick == -1) {
      std::memset(&work, 0, sizeof work);
      work.parameters = gSnapshot.effects;
      if (callback(score, s, 0, &work, user)) return 0;
    }
    return -1;
  }
  if (tick == -1) {
    if (const InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex)) {
      std::memset(&work, 0, sizeof work);
      // A sung staff passes on zeroed parameters, so the callback still runs but its Schedule
      // helpers write nothing.
      if (!IsSung(staff)) work.parameters = instrument->effects;
      if (callback(score, s, 0, &work, user)) return 0;
    }
  }
  const int32_t count = EffectEntryCount((*staff)->effectCount, (*staff)->effects);
  if (count <= 0) return -1;
  int32_t offset = 0;
  // Finds the play-order entry that holds `tick` and how far into its measure the tick lies; this
  // offset applies to the first measure alone.
  int32_t index = FindPlayOrderEntryAtTime(score, tick, &offset);
  int64_t t = tick;
  const int32_t measures = (*score)->measureCount;
  // One pass over the play order; its length bounds the walk.
  for (;; ++index) {
    const int32_t m = (*score)->orderMode == 0 ? PlayIndexToMeasure(score, index) : index;
    if (m < 0 || m >= measures) break;
    const int64_t mStart = static_cast<int64_t>(GetMeasureStartTime(score, m)) + offset;
    const int64_t mEnd = GetMeasureStartTime(score, m + 1);
    for (int32_t i = 0; i < count; ++i) {
      const StaffEffectEntry* entries = EffectEntries((*staff)->effects);  // a callback may move memory
      const int64_t s0 = std::max(entries[i].startTick, 0);
      // The range is half open, so an entry on a bar line belongs to the measure it begins and is
      // not reported twice. In the first measure, entries before the starting offset are passed
      // over.
      if (s0 < mStart || s0 >= mEnd) continue;
      // Score tick to play tick. With a measure at 1000, offset 200 and t = 5200, mStart is 1200,
      // and an entry at 1500 is reported at 5500.
      const int64_t at = s0 + (t - mStart);
      if (at > INT32_MAX) return -1;
      if (callback(score, s, static_cast<int32_t>(at), &entries[i], user) && at >= 0) return static_cast<int32_t>(at);
    }
    // Taking the offset back first gives the play tick of the measure's beginning, so adding the
    // full duration lands on the next one: 5200 - 200 + 1920 = 6920.
    t = t - offset + GetMeasureDuration(score, m);
    offset = 0;
    if (t > INT32_MAX) break;
  }
  return -1;
}

// Needs an effect channel for the staff index and does nothing without one. Ramp positions use the
// plain play tick while the writes are queued at the delayed tick. Coefficients and delays are
// computed for the mixer's rate at this moment.
int32_t ProcessEffectChain(ScoreHandle score, int32_t s, int32_t t, const StaffEffectEntry* entry, void*) {
  if (!entry) return 0;
  EffectChannel* c = ChannelForStaffIndex(s);
  if (!c) return 0;
  const Writer w{score, c, t, static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(t) + DelayTicks(score, t), INT32_MAX)),
                 Mixer().rateHz};
  const EffectParameters& p = entry->parameters;
  ScheduleResonator(w, s, p);
  ScheduleDistortion(w, p);
  ScheduleFlanger(w, p);
  ScheduleEqualizer(w, s, p);
  SchedulePanning(w, s, p);
  ScheduleReverb(w, p);
  return 0;
}

int32_t GetNextResonatorFrequency(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* e, void* user) {
  const EffectParameters& p = e->parameters;
  switch (p.resonatorMode) {
    // An entry that switches the resonator off still ends a ramp, at 200 Hz; mode 0 returns 0, so
    // the search goes on to a later entry.
    case 1: return Found(user, 200);
    case 2: return Found(user, p.fixedFrequency);
    case 3: return Found(user, p.lfoFrequency);
    case 4: return Found(user, p.wahFrequencyMin);
    default: return 0;
  }
}

int32_t GetNextResonatorResonance(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* e, void* user) {
  const EffectParameters& p = e->parameters;
  switch (p.resonatorMode) {
    case 1: return Found(user, 0);
    case 2: return Found(user, p.fixedResonance);
    case 3: return Found(user, p.lfoResonance);
    case 4: return Found(user, p.wahResonance);
    default: return 0;
  }
}

int32_t GetNextEqualizerBass(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* e, void* user) {
  return e->parameters.equalizerMode == 2 ? Found(user, e->parameters.bass) : 0;
}

int32_t GetNextEqualizerTreble(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* e, void* user) {
  return e->parameters.equalizerMode == 2 ? Found(user, e->parameters.treble) : 0;
}

int32_t GetNextEqualizerGain(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* e, void* user) {
  return e->parameters.equalizerMode == 2 ? Found(user, e->parameters.equalizerGain) : 0;
}

// Fills `levels` itself, as Found stores just the two integers; the overall multiband gain travels
// in `value`.
int32_t GetNextMultibandLevels(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* e, void* user) {
  if (e->parameters.equalizerMode != 3) return 0;
  auto* out = static_cast<NextEffectValues*>(user);
  std::memcpy(out->levels, e->parameters.multibandLevels, sizeof out->levels);
  return Found(user, e->parameters.multibandGain);
}

int32_t GetNextPanning(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* e, void* user) {
  const EffectParameters& p = e->parameters;
  switch (p.panningMode) {
    // Switching the panner off counts as the centre, so a smoothed position glides to 0, 0 by
    // then.
    case 1: return Found(user, 0, 0);
    case 2: return Found(user, p.stereo, p.fading);
    case 3: return Found(user, p.lfoStereo, p.lfoStereoMin);
    default: return 0;
  }
}
