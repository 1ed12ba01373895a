#include "synth/tracks/track_playback.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "score/staff_symbols.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "synth/effects/channel_inserts.h"
#include "synth/effects/effect_channels.h"
#include "synth/samples/audio_streams.h"
#include "synth/samples/pcm_samples.h"
#include "synth/tracks/audio_tracks.h"
#include "synth/voices/voices.h"

namespace {

constexpr int32_t kRefillChunksPerPass = 100;

bool gRefillBusy = false;

InstalledTable<TrackPlaybackProcs> gTrackPlaybackTable;

const TrackPlaybackProcs& TrackHost() { return gTrackPlaybackTable.Get(); }

int32_t TrackSampleBytes(const EffectChannel& c) { return c.TrackBits / 8; }
int32_t TrackSlotBytes(const EffectChannel& c) { return c.TrackChunkFrames * TrackSampleBytes(c); }
uint8_t* TrackSlot(EffectChannel& c, int32_t index) {
  return c.TrackRing + static_cast<int64_t>(index) * TrackSlotBytes(c);
}

// The output's frames a second as the mixer renders them (twice the rate
// at the double-rate quality).
int64_t TrackRenderRate() {
  const MixerState& m = Mixer();
  return static_cast<int64_t>(m.rateHz) * (IsDoubleRateQuality(m.quality) ? 2 : 1);
}

// One sample of a slot in [-1, 1).
inline float NormalisedTrackSample(const uint8_t* p, int32_t bits) {
  switch (bits) {
    case 8:
      return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v) / 32768.0f;
    }
    case 24: {
      const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                             static_cast<uint32_t>(static_cast<int8_t>(p[2])) << 16);
      return static_cast<float>(v) / 8388608.0f;
    }
    default: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
  }
}

StaffHandle StaffOfTrackChannel(const EffectChannel& c) {
  ScoreHandle score = Mixer().score;
  if (!score || c.StaffIndex < 0 || c.StaffIndex >= (*score)->staffCount) return nullptr;
  return (*score)->staves[c.StaffIndex];
}

bool RefilledChannel(const EffectChannel& c) {
  return !c.SharesChannel && c.IsTrackChannel && c.TrackRing && c.TrackChunkFrames > 0;
}

// Restarts the ring at a play tick: the read index waits the playback
// delay, the segment list follows a played range. Under the track-data mutex.
void RestartRing(EffectChannel& c, int32_t playTick, int32_t rangeEndPlayTick) {
  ScoreHandle score = Mixer().score;
  DisposeHandleRef(&c.TrackAux);
  c.TrackAuxCount = 0;
  double offset = 0;
  const int32_t chunk = TickToTrackChunk(score, &c, playTick, &offset);
  c.TrackPosition.store(0, std::memory_order_relaxed);
  c.TrackChunkPosition.store(chunk, std::memory_order_relaxed);
  if (rangeEndPlayTick > 0 && playTick < rangeEndPlayTick - 1) {
    c.TrackAux = NewHandleTagged(3 * 4, MakeTag("plnu"));
    if (c.TrackAux) {
      auto* list = reinterpret_cast<int32_t*>(*c.TrackAux);
      list[0] = chunk;
      list[1] = TickToTrackChunk(score, &c, rangeEndPlayTick - 1);
      list[2] = -1;
    }
  }
  c.TrackStartOffset.store(static_cast<int64_t>(offset * static_cast<double>(TrackRenderRate())),
                           std::memory_order_relaxed);
  c.TrackGeneration.fetch_add(1, std::memory_order_relaxed);
  c.TrackStart.store(-std::max(0, GetPlaybackDelay(score)), std::memory_order_release);
}

// Fills the ring up to one slot before the read index. Under the track-data mutex.
void FillRing(EffectChannel& c) {
  StaffHandle staff = StaffOfTrackChannel(c);
  const int32_t size = c.TrackChunkFrames;
  for (int32_t pass = 0; pass < kRefillChunksPerPass; ++pass) {
    const int32_t write = c.TrackPosition.load(std::memory_order_relaxed);
    const int32_t read = c.TrackStart.load(std::memory_order_acquire);
    const int32_t next = write + 1 == c.TrackRingChunks ? 0 : write + 1;
    // Before the render starts (a negative read index) the ring fills to its end.
    const bool room = read >= 0 ? next != read : next != 0;
    if (!room) break;
    int32_t position = c.TrackChunkPosition.load(std::memory_order_relaxed);
    if (c.TrackAux && position >= 0) {
      const auto* list = reinterpret_cast<const int32_t*>(*c.TrackAux);
      const int32_t entries = GetHandleSize(c.TrackAux) / 8;
      if (c.TrackAuxCount < entries && list[2 * c.TrackAuxCount] != -1 && list[2 * c.TrackAuxCount + 1] != -1 &&
          position > list[2 * c.TrackAuxCount + 1]) {
        ++c.TrackAuxCount;
        position = c.TrackAuxCount < entries ? list[2 * c.TrackAuxCount] : -1;
        c.TrackChunkPosition.store(position, std::memory_order_relaxed);
      }
    }
    uint8_t* slot = TrackSlot(c, write);
    const bool read_ok = position >= 0 && staff &&
                         static_cast<int64_t>(position) * size <= INT32_MAX - size &&
                         ReadAudioTrack(staff, position * size, slot, size) != 0;
    if (!read_ok) std::memset(slot, c.TrackBits == 8 ? 128 : 0, static_cast<size_t>(TrackSlotBytes(c)));
    c.TrackPosition.store(next, std::memory_order_release);
    // The render may have skipped chunks it could not play meanwhile: only
    // a position it left alone moves on here.
    if (position >= 0) {
      int32_t expected = position;
      c.TrackChunkPosition.compare_exchange_strong(expected, position + 1, std::memory_order_relaxed);
    }
  }
}

// The render's step past chunks that were not there to play.
void SkipLostChunk(EffectChannel& c) {
  int32_t position = c.TrackChunkPosition.load(std::memory_order_relaxed);
  while (position >= 0 &&
         !c.TrackChunkPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
  }
}

}  // namespace

InstalledTable<TrackPlaybackProcs>& TrackPlaybackTable() { return gTrackPlaybackTable; }

void SetPlaybackDelay(ScoreHandle score, int32_t delay) {
  if (score && *score) (*score)->playbackDelay = delay;
}

int32_t GetPlaybackDelay(ScoreHandle score) { return score && *score ? (*score)->playbackDelay : 0; }

namespace {

// Calls visit(play position, lead) for every note from startTick on that the
// file plays ahead of its beat (a negative play offset).
template <typename Visit>
void ForEachLeadingNote(ScoreHandle score, int32_t startTick, Visit visit) {
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff || (*staff)->kind == kTempoStaff || (*staff)->symbolCount <= 0) continue;
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
      const int32_t tick = GetSymbolTime(staff, k);
      if (tick < startTick) continue;
      const StaffSymbol* symbol = GetStaffSymbol(staff, k);
      if (!symbol || symbol->pitch < 0 || symbol->playOffset >= 0 || symbol->playOffset == 32767) continue;
      visit(ScoreTimeToPlayTime(score, tick, false), MulDivRound(symbol->playOffset, 40320, 256));
    }
  }
}

}  // namespace

int32_t ComputePlaybackDelay(ScoreHandle score, int32_t startTick) {
  if (!score || !*score) return 0;
  double smallest = 0;
  ForEachLeadingNote(score, startTick, [&](int32_t p, int32_t lead) {
    // Before the first beat the map's first tempo goes on backwards: a note
    // on the score's first beat needs its lead as much as any other.
    const double d = (PositionToTimeExact(score, p + lead, false) - PositionToTimeExact(score, p, false)) / 5.0;
    smallest = std::min(smallest, d);
  });
  // Rounded up: a delay short of the lead would start the note late. The
  // margin keeps a lead of whole 5 ms units from growing by one.
  return static_cast<int32_t>(std::min(std::ceil(-smallest - 1e-6), 2147483647.0));
}

double ComputePlaybackStartLead(ScoreHandle score, int32_t startTick) {
  if (!score || !*score) return 0;
  const double start = PositionToTimeExact(score, ScoreTimeToPlayTime(score, startTick, false), false);
  double earliest = 0;
  ForEachLeadingNote(score, startTick, [&](int32_t p, int32_t lead) {
    earliest = std::min(earliest, PositionToTimeExact(score, p + lead, false) - start);
  });
  return -earliest;
}

int32_t GetPlaybackDelayTicks(ScoreHandle score, int32_t tick, bool forward) {
  const int32_t delay = GetPlaybackDelay(score);
  if (!score || delay <= 0) return 0;
  const float tempo = GetTempoAt(score, tick);
  const float d = static_cast<float>(delay) * 40320.0f * tempo / 12000.0f;
  const int32_t measure = FindMeasureAtTime(score, tick);
  if (forward) {
    if (GetTempoAt(score, tick + static_cast<int32_t>(d)) == tempo) return static_cast<int32_t>(d);
    const int32_t p = ScoreTimeToPlayTime(score, tick, false);
    const double t = PositionToTimeExact(score, p, false);
    const int32_t later = std::max(p, TimeToPosition(score, static_cast<int32_t>(t + delay * 5.0), false));
    const int32_t q = PlayTimeToScoreTime(score, later);
    int64_t ticks = int64_t{q} - tick;
    // Past a jump the played distance is the rest of the tick's measure and
    // the way into q's.
    const int32_t qMeasure = FindMeasureAtTime(score, q);
    if (q < tick || qMeasure != measure)
      ticks += int64_t{GetMeasureStartTime(score, measure + 1)} - GetMeasureStartTime(score, qMeasure);
    return static_cast<int32_t>(std::clamp<int64_t>(ticks, 0, INT32_MAX));
  }
  if (tick <= d) return static_cast<int32_t>(d);
  const int32_t p = ScoreTimeToPlayTime(score, tick, false);
  const double t = PositionToTimeExact(score, p, false);
  const int32_t earlier = std::min(p, TimeToPosition(score, static_cast<int32_t>(std::max(0.0, t - delay * 5.0)), false));
  const int32_t q = PlayTimeToScoreTime(score, earlier);
  int64_t ticks = int64_t{tick} - q;
  const int32_t qMeasure = FindMeasureAtTime(score, q);
  if (q > tick || qMeasure != measure)
    ticks += int64_t{GetMeasureStartTime(score, qMeasure + 1)} - GetMeasureStartTime(score, measure);
  return static_cast<int32_t>(std::clamp<int64_t>(ticks, 0, INT32_MAX));
}

int32_t TickToTrackChunk(ScoreHandle score, const EffectChannel* c, int32_t playTick, double* offset) {
  if (offset) *offset = 0;
  if (!c || c->TrackChunkFrames <= 0) return 0;
  const double ms = score ? PositionToTimeExact(score, std::max(0, playTick), true) : 0.0;
  const double sample = ms * c->TrackRate / 1000.0;
  const double chunk = std::floor(sample / c->TrackChunkFrames);
  if (offset) *offset = sample - chunk * c->TrackChunkFrames;
  return static_cast<int32_t>(std::min<double>(chunk, INT32_MAX / 2));
}

void SeekAudioTrackChannel(int32_t channel, int32_t playTick) {
  MixerState& m = Mixer();
  // The render holds the synthesizer mutex for a whole chunk: taken first,
  // it keeps the render off the ring while it restarts.
  LockSynthMutex();
  LockTrackDataMutex();
  if (m.channels && channel >= 0 && channel < m.channelCount && RefilledChannel(m.channels[channel])) {
    const auto range = TrackHost().RangeEndPlayTick;
    RestartRing(m.channels[channel], playTick, range ? range() : 0);
  }
  UnlockTrackDataMutex();
  UnlockSynthMutex();
  RefillAudioTrackBuffers();
}

void RefillAudioTrackBuffers() {
  MixerState& m = Mixer();
  if (!m.score || !m.channels || gRefillBusy) return;
  gRefillBusy = true;
  const uint32_t asked = Mixer().trackRestartAsked.load(std::memory_order_acquire);
  const bool restart = asked != Mixer().trackRestartDone.load(std::memory_order_acquire);
  int32_t tick = 0;
  int32_t rangeEnd = 0;
  if (restart) {
    tick = Mixer().trackRestartTick.load(std::memory_order_relaxed);
    if (auto range = TrackHost().RangeEndPlayTick) {
      LockSynthMutex();
      rangeEnd = range();
      UnlockSynthMutex();
    }
  }
  LockTrackDataMutex();
  for (int32_t i = 0; i < m.channelCount; ++i) {
    EffectChannel& c = m.channels[i];
    if (!RefilledChannel(c)) continue;
    if (restart) RestartRing(c, tick, rangeEnd);
    FillRing(c);
  }
  UnlockTrackDataMutex();
  if (restart) Mixer().trackRestartDone.store(asked, std::memory_order_release);
  gRefillBusy = false;
}

int32_t MixDigitalTracks(int32_t channel, int32_t volumePercent, int32_t mixBits) {
  MixerState& m = Mixer();
  if (!m.score || !m.channels || channel < 0 || channel >= m.channelCount) return 0;
  if (auto sound = TrackHost().TracksSound; sound && !sound()) return 0;
  EffectChannel& c = m.channels[channel];
  if (!c.TrackRing || c.TrackChunkFrames <= 0) return 0;
  // A restart asked for and not yet refilled: silence, nothing moves.
  if (Mixer().trackRestartAsked.load(std::memory_order_acquire) != Mixer().trackRestartDone.load(std::memory_order_acquire)) return 0;
  const uint32_t generation = c.TrackGeneration.load(std::memory_order_acquire);
  if (generation != c.TrackGenerationSeen) {
    c.TrackGenerationSeen = generation;
    c.TrackOffset = c.TrackStartOffset.load(std::memory_order_relaxed);
  }
  StaffHandle staff = StaffOfTrackChannel(c);
  const bool sounds = staff && (*staff)->IsPlayable && !(*staff)->IsSilenced && !(*staff)->silenced;
  const int32_t frames = m.chunkFrames * (IsDoubleRateQuality(m.quality) ? 2 : 1);
  const int64_t divisor = TrackRenderRate();
  const int64_t size = c.TrackChunkFrames;
  const int64_t slotUnits = size * divisor;
  const int32_t read = c.TrackStart.load(std::memory_order_relaxed);
  const int32_t write = c.TrackPosition.load(std::memory_order_acquire);
  if (read < 0) {
    // The playback delay: silent chunks before the track starts.
    c.TrackStart.store(read + 1, std::memory_order_release);
    return 0;
  }
  const int32_t ring = c.TrackRingChunks;
  int32_t available = (write - read + ring) % ring;
  int32_t produced = 0;
  if (available > 0 && sounds) {
    // The samples this chunk reaches, gathered from the filled slots (zero
    // past them, and one more zero so the interpolation needs no test).
    const int64_t first = c.TrackOffset / divisor;
    const int64_t last = (c.TrackOffset + static_cast<int64_t>(frames - 1) * c.TrackRate) / divisor + 1;
    constexpr int32_t kGathered = 8192;
    float gathered[kGathered + 1];
    const auto want = static_cast<int32_t>(std::min<int64_t>(last - first + 1, kGathered));
    const auto filled = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(available) * size - first, 0, want));
    const int32_t bits = c.TrackBits;
    const int32_t bytes = bits / 8;
    for (int32_t j = 0; j < filled;) {
      const int64_t index = first + j;
      const auto slot = static_cast<int32_t>((read + index / size) % ring);
      const auto within = static_cast<int32_t>(index % size);
      const int32_t run = std::min<int32_t>(filled - j, static_cast<int32_t>(size) - within);
      const uint8_t* from = TrackSlot(c, slot) + static_cast<int64_t>(within) * bytes;
      float* to = gathered + j;
      if (bits == 16) {
        for (int32_t r = 0; r < run; ++r) {
          int16_t v;
          std::memcpy(&v, from + 2 * r, 2);
          to[r] = static_cast<float>(v) * (1.0f / 32768.0f);
        }
      } else {
        for (int32_t r = 0; r < run; ++r) to[r] = NormalisedTrackSample(from + r * bytes, bits);
      }
      j += run;
    }
    std::fill(gathered + filled, gathered + want + 1, 0.0f);
    double fullScale = std::ldexp(1.0, mixBits - 1);
    if (volumePercent != 100) fullScale = fullScale * volumePercent / 100.0;
    const int16_t volume = std::atomic_ref<int16_t>((*staff)->audioTrack.trackVolume).load(std::memory_order_relaxed);
    if ((*staff)->audioTrack.ownLevel) {
      // The panner passes 0.56 of a track: volume 64 gives the file back as it is.
      int32_t pan = 64, fade = 0;
      GetChannelBasePosition(m.score, staff, true, &pan, &fade);
      fullScale /= FrontPairGain(pan, fade, true);
    }
    // The gain ramps over the chunk from the last volume to this one.
    const double from = c.LastTrackVolume / 64.0 * fullScale;
    const double to = volume / 64.0 * fullScale;
    c.LastTrackVolume = volume;
    int32_t* front = c.MixBuffer + 3 * frames;
    const int64_t stepWhole = c.TrackRate / divisor;
    const int64_t stepPart = c.TrackRate % divisor;
    const float perUnit = 1.0f / static_cast<float>(divisor);
    int64_t k = c.TrackOffset / divisor - first;
    int64_t part = c.TrackOffset % divisor;
    const auto limit = static_cast<float>(kMixLimit);
    uint32_t peak = 0;
    for (int32_t i = 0; i < frames; ++i) {
      const int64_t at = std::min<int64_t>(k, want - 1);
      float value = gathered[at];
      if (part != 0) value += (gathered[at + 1] - value) * (static_cast<float>(part) * perUnit);
      const auto gain = static_cast<float>(from + (to - from) * i / frames);
      const float scaled = std::clamp(value * gain, -limit, limit);
      const auto v = static_cast<int32_t>(scaled);
      front[i] = v;
      peak = std::max(peak, static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v));
      k += stepWhole;
      part += stepPart;
      if (part >= divisor) {
        part -= divisor;
        ++k;
      }
    }
    c.FrontPeak = static_cast<int32_t>(std::min<uint32_t>(peak, kMixLimit));
    produced = 1;
  } else if (available == 0 && read >= 0) {
    // The ring ran empty: the lost chunks are skipped, so the track stays in time.
    c.TrackOffset += static_cast<int64_t>(frames) * c.TrackRate;
    while (c.TrackOffset >= slotUnits) {
      c.TrackOffset -= slotUnits;
      SkipLostChunk(c);
    }
    return 0;
  }
  // The place moves on whether the channel sounded or not.
  c.TrackOffset += static_cast<int64_t>(frames) * c.TrackRate;
  int32_t next = read;
  while (c.TrackOffset >= slotUnits) {
    c.TrackOffset -= slotUnits;
    if (available > 0) {
      next = next + 1 == ring ? 0 : next + 1;
      --available;
    } else {
      SkipLostChunk(c);
    }
  }
  c.TrackStart.store(next, std::memory_order_release);
  return produced;
}

int32_t MixSamplesIntoFlux(int32_t stream, int32_t position, const void* buffer, int32_t sourceRate,
                           int32_t sourceBits, int32_t count) {
  const int32_t rate = GetFluxRate(stream);
  if (rate <= 0 || !buffer || count <= 0 || position < 0) return 0;
  int32_t n = 0;
  Ptr converted = ConvertSampleBuffer(buffer, count, sourceRate, sourceBits, true, rate, 32, &n);
  if (!converted) return 0;
  Ptr existing = n > 0 ? NewPtrTagged(n * 4, MakeTag("mxdf")) : nullptr;
  if (!existing) {
    DisposePtr(converted);
    return 0;
  }
  auto* add = reinterpret_cast<int32_t*>(converted);
  auto* sum = reinterpret_cast<int32_t*>(existing);
  LockTrackDataMutex();
  std::fill(sum, sum + n, 0);
  const int32_t real = std::clamp(GetFluxLength(stream) - position, 0, n);
  if (real > 0) ReadFlux32bAt(stream, position, sum, real);
  // The top 16 bits never pass 32767.
  for (int32_t i = 0; i < n; ++i)
    sum[i] = static_cast<int32_t>(std::clamp(static_cast<double>(sum[i]) + add[i], -2147483648.0, 2147418112.0));
  WriteFlux32bAt(stream, position, sum, n);
  UnlockTrackDataMutex();
  DisposePtr(existing);
  DisposePtr(converted);
  return 1;
}

int32_t TrackUnitsToSamples(StaffHandle staff, int32_t time) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{GetAudioTrackSampleRate(staff)} * time / 100000,
                                                  INT32_MIN, INT32_MAX));
}

void MeasureSampleRange(ScoreHandle score, int32_t rate, int32_t playIndex, int32_t* start, int32_t* end) {
  auto at = [&](int32_t n) {
    const int64_t ticks = std::clamp<int64_t>(SumPlayedMeasureDurations(score, n), 0, INT32_MAX);
    const double ms = PositionToTimeExact(score, static_cast<int32_t>(ticks), true);
    return static_cast<int32_t>(std::clamp(ms * rate / 1000.0, 0.0, static_cast<double>(INT32_MAX)));
  };
  if (start) *start = at(playIndex);
  if (end) *end = at(playIndex + 1);
}

int32_t SamplesToScoreTicks(ScoreHandle score, int32_t rate, int32_t sample) {
  if (rate <= 0) return 0;
  const double ms = sample / (rate / 1000.0);
  const auto playTick = static_cast<int32_t>(std::clamp(TimeToPositionExact(score, ms, true), 0.0,
                                                        static_cast<double>(INT32_MAX)));
  return PlayTimeToScoreTime(score, playTick);
}

void GetPlayedMeasureNumber(ScoreHandle score, int32_t playIndex, int32_t* measure, int32_t* repetition) {
  int32_t number = playIndex;
  int32_t repeats = 0;
  const int32_t count = score && *score && (*score)->playOrder ? (*score)->playOrderCount : 0;
  if (count > 0) {
    const PlayOrderItem* items = *(*score)->playOrder;
    if (playIndex >= 0 && playIndex < count) {
      number = static_cast<int16_t>(items[playIndex].measure);
      for (int32_t i = 0; i < playIndex; ++i)
        if (static_cast<int16_t>(items[i].measure) == number) ++repeats;
    } else if (playIndex >= count) {
      number = static_cast<int16_t>(items[count - 1].measure) + playIndex - (count - 1);
    }
  }
  if (measure) *measure = number;
  if (repetition) *repetition = repeats;
}

int32_t SampleToPlayedMeasure(ScoreHandle score, int32_t rate, int32_t sample, int32_t* measure, int32_t* repetition) {
  if (rate <= 0 || !score) return 0;
  const double ms = sample / (rate / 1000.0);
  const auto playTick = static_cast<int32_t>(std::clamp(TimeToPositionExact(score, ms, true), 0.0,
                                                        static_cast<double>(INT32_MAX)));
  const int32_t index = FindPlayOrderEntryAtTime(score, playTick, nullptr);
  GetPlayedMeasureNumber(score, index, measure, repetition);
  return index;
}

int32_t GetAudioTrackLengthTicks(StaffHandle staff) {
  const int32_t rate = GetAudioTrackSampleRate(staff);
  const int32_t length = GetAudioTrackLength(staff);
  if (!staff || rate <= 0 || length <= 0) return 0;
  ScoreHandle score = (*staff)->score;
  const double ms = static_cast<double>(length) * 1000.0 / rate;
  return static_cast<int32_t>(std::clamp(TimeToPositionExact(score, ms, false), 0.0, static_cast<double>(INT32_MAX)));
}

int32_t GetAudioOnlyScoreEnd(ScoreHandle score) {
  if (!score || (*score)->staffCount <= 0) return 0;
  double ms = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || (*staff)->kind != kAudioTrackStaff) return 0;
    const int32_t rate = GetAudioTrackSampleRate(staff);
    if (rate > 0) ms = std::max(ms, static_cast<double>(std::max(GetAudioTrackLength(staff), 0)) * 1000.0 / rate);
  }
  if (ms <= 0) return 0;
  // Tracks sound in play order (map 1), as the clock runs.
  return static_cast<int32_t>(
      std::clamp(std::ceil(TimeToPositionExact(score, ms, true)), 1.0, static_cast<double>(INT32_MAX)));
}
