/*
 * Hands out, starts and releases the voices that play 16-bit samples, and turns keys into playback
 * steps. AllocateVoice picks a record from the shared table, StartVoice fills it from the
 * instrument, the sample header and the note, and ReleaseVoice later lets it fade or defers that.
 * Each step through a sample comes from GetPhaseIncrement, which yields 0 until
 * BuildPitchIncrementTable has run and the shared render settings hold a positive output rate.
 * Voice ages come from an installed time source and decide which voice is taken over when the
 * table is full.
 */
#include "synth/voices/voices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "score/time/measure_table.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"

namespace {

SynthRenderSettings gSettings;
SynthVoice* gVoices = nullptr;
int32_t gVoiceCount = 0;
// Voices are taken in table order: the records past the highest ever handed
// out or started since the table was cleared are free, and the render skips them.
int32_t gVoicesInReach = 0;
float (*gPlayTime)() = nullptr;

// Raises the count so that it covers this record. Pointers outside the table are ignored, so
// StartVoice also accepts a voice that lives elsewhere.
void Reach(const SynthVoice* v) {
  if (!gVoices || v < gVoices || v >= gVoices + gVoiceCount) return;
  gVoicesInReach = std::max(gVoicesInReach, static_cast<int32_t>(v - gVoices) + 1);
}

uint32_t* PitchIncrementTable = nullptr;
float FineTuneTable[257];
int16_t PitchTableTuning = -1;

// Two encodings share one word: below 0xF0000000 it is 16.16 fixed point, so 0xAC440000 is 44100;
// from there up the low 28 bits are whole hertz, so 0xF0017700 is 96000.
double RateOf(uint32_t code) {
  if (code >= 0xF0000000u) return static_cast<double>(code & 0x0FFFFFFFu);
  return code / 65536.0;
}

int16_t SampleAt(Handle block, uint32_t position) {
  const int32_t bytes = SampleBlockDataBytes(block);
  // Position counts bytes, not frames, and both bytes of the sample must lie inside the block;
  // otherwise the result is silence.
  if (position + 2 > static_cast<uint32_t>(bytes)) return 0;
  int16_t s;
  std::memcpy(&s, static_cast<const uint8_t*>(SampleBlockData(block)) + position, 2);
  return s;
}

}  // namespace

SynthRenderSettings& RenderSettings() { return gSettings; }

bool AllocateVoiceTable(int32_t count) {
  if (count <= 0) {
    FreeVoiceTable();
    return false;
  }
  // An unchanged size clears the block in place, so pointers into the table stay valid although
  // their voices are wiped.
  if (gVoices && gVoiceCount == count) {
    std::memset(gVoices, 0, sizeof(SynthVoice) * static_cast<size_t>(count));
    gVoicesInReach = 0;
    return true;
  }
  // The old table goes first, so a failed allocation leaves no table and a count of 0.
  FreeVoiceTable();
  gVoices = reinterpret_cast<SynthVoice*>(
      NewPtrClearTagged(static_cast<int32_t>(sizeof(SynthVoice)) * count, MakeTag("sdbA")));
  if (!gVoices) return false;
  gVoiceCount = count;
  gVoicesInReach = 0;
  return true;
}

void FreeVoiceTable() {
  if (gVoices) DisposePtr(gVoices);
  gVoices = nullptr;
  gVoiceCount = 0;
  gVoicesInReach = 0;
}

SynthVoice* GetVoiceTable() { return gVoices; }
int32_t GetVoiceTableCount() { return gVoiceCount; }
int32_t GetVoicesInReach() { return std::min(gVoicesInReach, gVoiceCount); }

void SetVoicePlayTimeSource(float (*source)()) { gPlayTime = source; }
int32_t VoicePlayTime() { return gPlayTime ? static_cast<int32_t>(gPlayTime()) : 0; }

bool IsDoubleRateQuality(uint32_t quality) { return quality > 1; }

// Prefers a voice of the same nonzero exclusive group, then the first free one, then the oldest
// one it may steal. It does not change State, so a second call before StartVoice can return the
// same record.
SynthVoice* AllocateVoice(const InstrumentRecord* instrument) {
  if (!gVoices || !instrument) return nullptr;
  const InstrumentSounds* sounds = instrument->sampledSounds;
  const uint16_t group = sounds ? static_cast<uint16_t>(sounds->Template.ExclusiveGroup) : 0;
  if (group != 0) {
    for (int32_t i = 0; i < gVoiceCount; ++i) {
      if (gVoices[i].State != kVoiceFree && gVoices[i].ExclusiveGroup == group) {
        Reach(&gVoices[i]);
        return &gVoices[i];
      }
    }
  }
  for (int32_t i = 0; i < gVoiceCount; ++i) {
    if (gVoices[i].State == kVoiceFree) {
      Reach(&gVoices[i]);
      return &gVoices[i];
    }
  }
  const auto index = static_cast<uint16_t>(instrument->index);
  const int32_t now = VoicePlayTime();
  SynthVoice* chosen = nullptr;
  int32_t m = now;
  // Each pass widens the choice: releasing voices of this instrument, releasing voices of any,
  // this instrument in any state, then any voice. Within a pass m drops to the chosen EventTime,
  // so the oldest wins. Passes after the first need a time strictly before now, so the result is
  // null when every voice was started at this very time.
  for (int32_t pass = 0; pass < 4 && !chosen; ++pass) {
    m = now;
    for (int32_t i = 0; i < gVoiceCount; ++i) {
      SynthVoice& v = gVoices[i];
      bool take = false;
      switch (pass) {
        case 0: take = v.State == kVoiceReleasing && v.InstrumentIndex16 == index && v.EventTime <= m; break;
        case 1: take = v.State == kVoiceReleasing && v.EventTime < m; break;
        case 2: take = v.InstrumentIndex16 == index && v.EventTime < m; break;
        default: take = v.EventTime < m; break;
      }
      if (take) {
        chosen = &v;
        m = v.EventTime;
      }
    }
  }
  if (!chosen) return nullptr;
  Reach(chosen);
  // Takes the stolen voice's current output while its sample and position are still the old ones.
  // An amplitude of 8192 leaves the sample value unchanged, because 8192 * s >> 13 is s.
  chosen->DeclickValue = (static_cast<int32_t>(chosen->PreviousAmplitude) * SampleAt(chosen->Sample, chosen->Position)) >> 13;
  return chosen;
}

// Bad arguments return before anything is written, leaving the voice as it was. Otherwise State is
// free while the fields are rewritten and becomes sounding in the last statement.
void StartVoice(SynthVoice* v, int32_t note, int32_t noteCode, InstrumentRecord* instrument, Handle sample,
                int32_t weight, Handle secondSample, int32_t key, int32_t velocity, int32_t durationMs, int32_t zone,
                int32_t sustainFlag, const VoiceNote& info) {
  if (!v || !instrument || !IsUsableSampleBlock(sample) || SampleBlockHeaderOf(sample)->sampleBits != 16) return;
  Reach(v);
  if (secondSample && (!IsUsableSampleBlock(secondSample) || SampleBlockHeaderOf(secondSample)->sampleBits != 16 ||
                       SampleBlockHeaderOf(secondSample)->frameCount < SampleBlockHeaderOf(sample)->frameCount)) {
    secondSample = nullptr;  // the cross-fade reads both at one position
    weight = 256;
  }
  InstrumentSounds* sounds = GetInstrumentSounds(instrument, false);
  const InstrumentTemplate* tpl = sounds ? &sounds->Template : nullptr;
  const SampleZone* z = tpl && zone >= 0 && zone < kSampleSlotCount ? &tpl->Zones[zone] : nullptr;
  // Staff is not set here, so it must be filled in before the call for the note's attributes to
  // count.
  const NoteEnvelopeAttributes* attributes = (sustainFlag == 0 && v->Staff) ? info.attributes : nullptr;
  const SampleBlock header = *SampleBlockHeaderOf(sample);

  v->ReleaseCountdown = 0;
  v->State = kVoiceFree;
  v->InstrumentIndex = instrument->index;
  v->Note = note;
  v->NoteCode = static_cast<uint16_t>(noteCode);
  v->Sample = sample;
  v->SecondSample = secondSample;
  v->SampleWeight = static_cast<int16_t>(secondSample ? weight : 256);
  v->PreviousAmplitude = 0;
  v->LastSample = 0;
  v->DeclickValue = 0;

  // Bends velocity along two straight lines that meet at (t2, t). A curve of 50 gives t = 95 and
  // t2 = 32: velocity 16 becomes 47, 32 becomes 95 and 80 becomes 112. The tests on t and t2 also
  // keep the divisions from dividing by zero.
  if (tpl && tpl->VelocitySwitch && tpl->Layered != 1 && velocity > 0) {
    const int32_t t = (tpl->VelocityCurve * 127 + 12700) / 200;
    const int32_t t2 = 127 - t;
    if (t2 > 0 && velocity <= t2) {
      velocity = t * velocity / t2;
    } else if (t > 0) {
      velocity = 127 - t2 * (127 - velocity) / t;
    }
  }
  const int32_t volume = instrument->volumeEnabled ? instrument->volume : 127;
  // The factor 2 brings full velocity and volume to 127 * 127 * 2 = 32258, just inside 16 bits. A
  // GainPerMille outside 1 to 999 leaves the gain alone.
  int32_t gain = velocity * volume * 2;
  if (tpl && tpl->GainPerMille >= 1 && tpl->GainPerMille <= 999) gain = gain * tpl->GainPerMille / 1000;
  v->VelocityGain = SaturateToInt16Between(gain, 0, INT16_MAX);

  v->Key = v->BaseKey = static_cast<int16_t>(key);
  v->Position = 0;
  v->PhaseFraction = 0;
  v->Increment = v->BaseIncrement = GetPhaseIncrement(header.sampleRate, key - header.rootKey, 0);

  // The loop word packs a frame index in its low bits and a fraction in its top byte, which moves
  // to the high half of LoopEndFraction.
  const uint32_t loopWord = header.loopEnd;
  const int64_t loopIndexEnd = loopWord & kSampleIndexMask;
  int64_t loopLength = loopWord > header.loopStart ? loopIndexEnd - (header.loopStart & kSampleIndexMask) : 0;
  if (loopLength < 0) loopLength = 0;
  v->LoopEndFraction = static_cast<uint16_t>((loopWord >> 16) & 0xFF00);
  // End and loop length are byte offsets, two per frame. Without a loop the end is the last frame,
  // so 1000 frames give 1998, and an empty sample is held at 0.
  int64_t end = loopLength != 0 ? (static_cast<int64_t>(loopWord) * 2) & 0x1FFFFFE
                                 : static_cast<int64_t>(header.frameCount) * 2 - 2;
  if (end < 0) end = 0;
  loopLength *= 2;
  // Keeps a jump back by the loop length from landing before the start of the sample.
  if (loopLength > end) loopLength = end;
  v->EndPosition = static_cast<uint32_t>(end);
  v->LoopLength = static_cast<uint32_t>(loopLength);

  const uint32_t offset = z ? z->AttackOffset : 0;
  v->AttackOffset = 0;
  if (offset != 0) {
    const double r = static_cast<double>(gSettings.outputRateCode >> 16) * v->BaseIncrement / 65536.0;
    uint32_t frame = 0;
    // r is source frames per second and t the milliseconds the attack offset lasts. If the note is
    // shorter, playback starts further in, so that the offset is reached as the note ends: 4410
    // frames at 44100 last 100 ms, so a 50 ms note starts at frame 2205.
    if (r > 0) {
      const double t = offset * 1000.0 / r;
      if (t > durationMs) frame = static_cast<uint32_t>(offset - durationMs * static_cast<double>(offset) / t);
    }
    v->Position = std::min(frame * 2, v->EndPosition);
    v->AttackOffset = offset * 2;
  }

  // Stays at -1 unless the sample has a loop that need not be kept and frames after it.
  v->LoopCutCountdown = -1;
  const int16_t keepLoop = z ? z->KeepLoop : 0;
  if (static_cast<int32_t>(loopWord) > static_cast<int32_t>(header.loopStart) && keepLoop == 0 &&
      header.frameCount > loopIndexEnd) {
    double ratio = v->BaseIncrement / 65536.0;
    // GetPhaseIncrement halves the step at this quality; doubling restores the true speed.
    if (IsDoubleRateQuality(gSettings.quality)) ratio *= 2;
    double c;
    if (attributes && attributes->LegatoLinked) {
      c = std::trunc(durationMs * 2.0 * 200.0 / 1000.0);
    } else {
      const double perChunk = ratio * gSettings.outputRateHz;
      const double tail = perChunk > 0 ? (header.frameCount - loopIndexEnd) * 200.0 / perChunk : 0.0;
      // Counts 5 ms steps, taking off the time the frames after the loop need, so both end
      // together. A 1000 ms note is 200 steps; a tail of 22050 frames at 44100 per second takes
      // 100, leaving 100. A tail longer than the note clamps to 0.
      c = std::trunc(durationMs * 200.0 / 1000.0 - tail);
    }
    v->LoopCutCountdown = static_cast<int32_t>(std::clamp(c, 0.0, 2147483647.0));
  }

  v->ExclusiveGroup = tpl ? static_cast<uint16_t>(tpl->ExclusiveGroup) : 0;
  v->InstrumentIndex16 = static_cast<uint16_t>(instrument->index);
  v->EventTime = VoicePlayTime();
  v->KeepLoopOnRelease = static_cast<uint8_t>(keepLoop & 0xFF);

  // d is the played length in 5 ms steps, q the length before playPercent shortened it, and k the
  // steps per 40320 ticks at the same pace. With d = 80 and 80 percent, q is 100; 20160 ticks then
  // give k = 200. A zero percent or tick count yields 0.
  const int32_t d = MulDivRound(durationMs, 200, 1000);
  const int32_t q = info.playPercent != 0 ? MulDivRound(d, 100, info.playPercent) : 0;
  const int32_t k = info.durationTicks > 0 ? MulDivRound(q, 40320, info.durationTicks) : 0;

  const int32_t level = BuildVoiceEnvelope(&v->AmplitudeEnvelope, z ? z->AttackRate : 9999, z ? z->DecayRate : 0,
                                           z ? z->ReleaseRate : 0, z ? z->EnvelopeCurve : 0, z && z->HoldFlag,
                                           attributes, d, k, &v->PedalReleaseSteps, &v->ReleaseSteps);
  // On the chunk step's scale: at half of it the first chunk would rise
  // 6 dB and blunt an attack that starts at its peak.
  v->Amplitude = VoiceAmplitude(level, v->VelocityGain);
  const int32_t ctrl = sounds ? std::clamp<int32_t>(sounds->ControllerValue, 0, 100) : 0;
  // Blends the two release lengths that BuildVoiceEnvelope has just filled in, so it must follow
  // that call. With 40 pedal steps, 20 plain ones and a controller of 25, the result is 25.
  SetEnvelopeReleaseSteps(&v->AmplitudeEnvelope, (v->PedalReleaseSteps * ctrl + v->ReleaseSteps * (100 - ctrl)) / 100);

  BuildPitchEnvelope(&v->PitchEnvelope, attributes, q, d, k);
  // A countdown above zero makes ReleaseVoice wait instead of releasing, which carries a linked
  // note on past its played length.
  if (attributes && attributes->LegatoLinked) v->ReleaseCountdown = static_cast<int16_t>(std::min(q + 1, 32767));

  static const int16_t kNone[4] = {};
  // The note's override replaces all four instrument values together; without either source they
  // are zero. A zero third value gives a zero LFO step instead of a division by zero.
  const int16_t* vib = attributes && attributes->VibratoOverride ? attributes->Vibrato : sounds ? sounds->Vibrato : kNone;
  const int16_t* trem = attributes && attributes->TremoloOverride ? attributes->Tremolo : sounds ? sounds->Tremolo : kNone;
  v->VibratoLfo = TriangleLfo{vib[2] != 0 ? 0x20000 / vib[2] : 0, 0, 0, 0, 0, 1};
  VibratoDepth(v) = static_cast<uint16_t>(std::clamp(vib[3] * 100, 0, 65535));
  BuildLfoEnvelope(&v->VibratoEnvelope, 2 * vib[0], 2 * vib[1]);
  v->TremoloLfo = TriangleLfo{trem[2] != 0 ? 0x20000 / trem[2] : 0, 0, 0, 0, 0, 1};
  TremoloDepth(v) = static_cast<uint16_t>(std::clamp(trem[3] * 32767 / 100, 0, 65535));
  BuildLfoEnvelope(&v->TremoloEnvelope, 2 * trem[0], 2 * trem[1]);
  v->State = kVoiceSounding;
}

// A running countdown only marks the voice as pending and leaves its loop and EventTime untouched.
void ReleaseVoice(SynthVoice* v) {
  if (!v) return;
  if (v->ReleaseCountdown > 0) {
    v->State = kVoiceReleasePending;
    return;
  }
  // Dropping the loop lets the sample run on to its last frame during the release.
  if (v->KeepLoopOnRelease == 0) {
    const SampleBlock* h = SampleBlockHeaderOf(v->Sample);
    const int64_t end = h ? static_cast<int64_t>(h->frameCount) * 2 - 2 : 0;
    v->EndPosition = static_cast<uint32_t>(std::max<int64_t>(end, 0));
    v->LoopLength = 0;
  }
  v->State = kVoiceReleasing;
  // Age now counts from the release, so AllocateVoice steals the voice that has been releasing
  // longest.
  v->EventTime = VoicePlayTime();
}

// Fills 257 steps in 16.16, one per semitone, with index 128 as the unshifted pitch: a tuning of
// 4400 puts 65536 there. The block is reused when the tuning changes. After a failed allocation
// the pointer is still null, so the next call tries again.
bool BuildPitchIncrementTable(int16_t tuning) {
  if (PitchIncrementTable && PitchTableTuning == tuning) return true;
  PitchTableTuning = tuning;
  if (!PitchIncrementTable) {
    PitchIncrementTable = reinterpret_cast<uint32_t*>(NewPtrTagged(257 * 4, MakeTag("dgit")));
    if (!PitchIncrementTable) return false;
  }
  double base[12];
  for (int s = 0; s < 12; ++s) base[s] = std::pow(1.0594630943592953, s) * 65536.0 * tuning / 4400.0;
  for (int i = 128; i <= 256; ++i) {
    const int m = (i - 128) / 12;
    const int s = (i - 128) % 12;
    PitchIncrementTable[i] = static_cast<uint32_t>(base[s] * std::ldexp(1.0, m));
  }
  // Works downward from index 127, one octave lower for every 12 entries. At tuning 4400 entry 116
  // is 32768, half of entry 128.
  for (int j = 0; j <= 127; ++j) {
    PitchIncrementTable[127 - j] = static_cast<uint32_t>(base[11 - (j % 12)] / std::ldexp(1.0, 1 + j / 12));
  }
  int previous = 0;
  // Spreads 100 cents over 256 steps. Cent 1 lands on entry 2 and cent 2 on entry 5, so entries 3
  // and 4 are filled in along a straight line.
  for (int c = 0; c <= 100; ++c) {
    const int i = 256 * c / 100;
    FineTuneTable[i] = static_cast<float>(std::pow(2.0, c / 1200.0));
    for (int x = previous + 1; x < i; ++x) {
      const float f = static_cast<float>(x - previous) / static_cast<float>(i - previous);
      FineTuneTable[x] = FineTuneTable[previous] + (FineTuneTable[i] - FineTuneTable[previous]) * f;
    }
    previous = i;
  }
  return true;
}

void FreePitchIncrementTable() {
  if (PitchIncrementTable) DisposePtr(PitchIncrementTable);
  PitchIncrementTable = nullptr;
}

uint32_t PitchIncrementAt(int32_t index) { return PitchIncrementTable ? PitchIncrementTable[std::clamp(index, 0, 256)] : 0; }
float FineTuneAt(int32_t index) { return FineTuneTable[std::clamp(index, 0, 256)]; }

// The fraction is in 1/256 semitone, and from 256 up its whole semitones carry into the index. The
// table step is then scaled by source rate over output rate: an unshifted 22050 Hz sample at 44100
// Hz output gives 32768, or 16384 when quality is above 1.
uint32_t GetPhaseIncrement(uint32_t rateCode, int32_t semitones, int32_t fraction) {
  if (!PitchIncrementTable || gSettings.outputRateHz <= 0) return 0;
  int32_t index = semitones + 128;
  if (fraction >= 256) {
    index += fraction >> 8;
    fraction &= 255;
  } else if (fraction < 0) {
    fraction = (((256 - fraction) >> 8) + fraction) & 255;
  }
  float value = static_cast<float>(PitchIncrementTable[std::clamp(index, 0, 256)]);
  if (fraction != 0) value *= FineTuneTable[fraction];
  value = static_cast<float>(value * RateOf(rateCode) / gSettings.outputRateHz);
  // The limit is the largest float below 2^32, which keeps the conversion in range. Clearing the
  // low two bits leaves the step even after halving.
  auto inc = static_cast<uint32_t>(std::min(value, 4294967040.0f)) & ~3u;
  if (gSettings.quality > 1) inc = static_cast<uint32_t>(static_cast<int32_t>(inc) >> 1);
  return inc;
}

// Lowers the lowest string to the key's pitch only if the key lies below every string, and returns
// 1 then. Key 38 is about 73.4 Hz, so it replaces a lowest string of 82.4; a string at or below
// the key returns 0 with the array unchanged.
int16_t RetuneLowestString(int32_t count, float* freqs, int32_t key) {
  if (count < 1 || !freqs) return 0;
  const auto f = static_cast<float>(440.0 * std::pow(2.0, (key - 69) / 12.0));
  int32_t lowest = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (f >= freqs[i]) return 0;
    if (freqs[i] < freqs[lowest]) lowest = i;
  }
  freqs[lowest] = f;
  return 1;
}
