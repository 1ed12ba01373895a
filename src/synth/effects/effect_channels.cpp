/*
 * Keeps the mixer's set of effect channels: channel 0 belongs to no staff, and staff index i has
 * channel i + 1. Opening the set allocates the buffers and turns each staff's effects into a
 * tick-sorted list of events that store values into channel fields. As play advances,
 * ApplyChannelEvents stores the events that are due, then the inserts, panning and sends to the
 * effect units work on each channel's mix buffer. A staff that shares another's channel has only
 * an alias record, which ChannelForStaffIndex resolves. Opening and closing hold the synthesizer
 * mutex, while meters and track restarts go through atomics in the shared mixer state.
 */
#include "synth/effects/effect_channels.h"

#include "synth/render/chunk_render.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "score/instruments/instrument_table.h"
#include "score/staff_record.h"
#include "score/objects/control_curves.h"
#include "score/score_host.h"
#include "synth/effects/channel_inserts.h"
#include "synth/effects/effect_automation.h"
#include "synth/effects/effect_units.h"
#include "synth/effects/master_effects.h"
#include "synth/samples/pcm_samples.h"
#include "synth/voices/voices.h"

namespace {

MixerState gMixer;

constexpr int32_t kTrackRingSlots = 400;  // two seconds of chunks
// With 5 ms chunks this rate gives 3840 frames, so a 32-bit ring takes 400 * 3840 * 4 = 6,144,000
// bytes, which fits the int32_t size.
constexpr int32_t kMaxTrackRate = 768000;

// The ring of a track channel: slots of one track chunk in the track's own
// format; a track that cannot be played gets none and stays silent.
bool SetUpTrackRing(ScoreHandle score, StaffHandle staff, EffectChannel* c) {
  // A sung staff keeps these defaults; an audio-track staff brings its own format.
  int32_t rate = 44100;
  int32_t bits = 16;
  if ((*staff)->kind == kAudioTrackStaff) {
    rate = (*staff)->audioTrack.trackRate;
    bits = (*staff)->audioTrack.trackBits;
  }
  c->TrackRing = nullptr;
  // Answers true with a null ring, because an unplayable format must not fail the opening. False
  // is kept for a failed allocation, which makes OpenEffectChannels give up the whole set.
  if (rate < 100 || rate > kMaxTrackRate || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return true;
  c->TrackRate = static_cast<uint32_t>(rate);
  c->TrackBits = static_cast<uint16_t>(bits);
  c->TrackChunkFrames = FramesPerChunk(rate);
  c->TrackRingChunks = kTrackRingSlots;
  c->TrackRing = reinterpret_cast<uint8_t*>(
      NewPtrClearTagged(kTrackRingSlots * c->TrackChunkFrames * (bits / 8), MakeTag("TRNG")));
  if (!c->TrackRing) return false;
  c->LastTrackVolume = (*staff)->audioTrack.trackVolume;
  c->TrackAux = nullptr;
  c->TrackAuxCount = 0;
  c->TrackOffset = 0;
  c->TrackGenerationSeen = 0;
  // These relaxed stores are published by the release store to TrackStart below, so that store has
  // to stay after them.
  c->TrackGeneration.store(0, std::memory_order_relaxed);
  c->TrackStartOffset.store(0, std::memory_order_relaxed);
  c->TrackPosition.store(0, std::memory_order_relaxed);
  c->TrackChunkPosition.store(0, std::memory_order_relaxed);
  // The read index waits the score's playback delay (5 ms chunks).
  c->TrackStart.store(-std::max(0, score ? (*score)->playbackDelay : 0), std::memory_order_release);
  // A fresh channel set starts at its beginning: no restart is pending.
  gMixer.trackRestartDone.store(gMixer.trackRestartAsked.load(std::memory_order_relaxed), std::memory_order_release);
  return true;
}

// Called with the track data mutex held. The ring pointer is cleared so that a repeated call does
// not dispose it twice.
void FreeTrackRing(EffectChannel* c) {
  if (c->TrackRing) DisposePtr(reinterpret_cast<Ptr>(c->TrackRing));
  c->TrackRing = nullptr;
  DisposeHandleRef(&c->TrackAux);
  c->TrackAuxCount = 0;
}
int32_t (*gPlayPosition)() = nullptr;

// Kind 0 counts as a synth device, so an instrument without a device kind still gets channel
// buffers.
bool IsSynthDevice(FourCharTag kind) {
  return kind == 0 || kind == MakeTag("exmo") || kind == MakeTag("vtls") || kind == MakeTag("obsn");
}

int32_t Oversampling() { return IsDoubleRateQuality(gMixer.quality) ? 2 : 1; }

// Prepares channel `number` (staff index + 1; 0 has no staff). Answers 0 only when memory runs
// out; a channel left without buffers on purpose still answers 1. Aliases must be marked on the
// whole set beforehand, since the test for a shared channel looks at the other records.
int16_t SetUpEffectChannel(ScoreHandle score, StaffHandle staff, int32_t number, EffectChannel* c) {
  // An alias keeps the target in StaffIndex; going on would overwrite it with the staff's own
  // index.
  if (c->SharesChannel) return 1;
  c->BandCount = static_cast<int16_t>(InitEqualizerBands(c->Bands, gMixer.rateHz));
  c->GainRampTick = -1;
  // The staff's effects over the whole play order, as timed events, kept in
  // tick order (the render stops at the first event not yet due).
  ForEachStaffEffectAt(score, number - 1, -1, ProcessEffectChain, nullptr);
  if (c->ScheduledEvents && c->ScheduledEventCount > 1) {
    auto* events = reinterpret_cast<ChannelEvent*>(*c->ScheduledEvents);
    // The sort must be stable: events at the same tick are stored in list order and the last one
    // wins. A default scheduled first at tick 0 is thus replaced by the staff's own entry at tick
    // 0.
    std::stable_sort(events, events + c->ScheduledEventCount,
                     [](const ChannelEvent& a, const ChannelEvent& b) { return a.tick < b.tick; });
  }
  c->StaffIndex = static_cast<int16_t>(number - 1);
  // -1 means no unit; the batched send skips such a channel.
  c->EffectUnit = -1;
  c->CurveReverbUnit = -1;
  c->SendLevel = 256;
  if (staff) {
    const InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
    // True when another staff's channel is an alias of this one. The buffers are then needed even
    // if this staff itself is played by an outside device.
    bool shared = false;
    for (int32_t k = 1; k < gMixer.channelCount; ++k)
      shared = shared || (gMixer.channels[k].SharesChannel && gMixer.channels[k].StaffIndex == number - 1);
    auto sung = ScoreVoice().IsSungStaff;
    // Such a channel keeps a null MixBuffer, which later code has to expect: GetChannelLevels
    // answers 0 for it, and SendChannelsToEffectUnits passes a null buffer on.
    if (instrument && instrument->used && !IsSynthDevice(instrument->deviceKind) &&
        (*staff)->kind != kAudioTrackStaff && !shared && !(sung && sung(staff))) {
      return 1;  // played by an outside device: no buffers
    }
  }
  // Counts samples, not bytes, hence the * 4 below. A double-rate quality doubles the frames: a
  // chunk of 240 needs room for 480 in each mix channel.
  const int32_t samples = gMixer.chunkFrames * Oversampling() * kMixChannels;
  c->MixBuffer = reinterpret_cast<int32_t*>(NewPtrClearTagged(samples * 4, MakeTag("FXTS")));
  c->FlangerRing = reinterpret_cast<int32_t*>(
      NewPtrClearTagged(kFlangerRingFrames * kMixChannels * 4, MakeTag("FXHF")));
  c->FlangerMono = reinterpret_cast<int32_t*>(NewPtrClearTagged(kFlangerRingFrames * 4, MakeTag("FXHM")));
  c->FlangerRearQuiet = kFlangerRingFrames;  // the ring starts silent
  c->FlangerFrontEqual = kFlangerRingFrames;
  c->TrackRate = 44100;
  c->TrackBits = 16;
  if (!c->MixBuffer || !c->FlangerRing || !c->FlangerMono) {
    FreeEffectChannelBuffers(c);
    return 0;
  }
  // Audio-track staves, and sung staves, play a track of their own.
  auto sung = ScoreVoice().IsSungStaff;
  c->IsTrackChannel = staff && ((*staff)->kind == kAudioTrackStaff || (sung && sung(staff))) ? 1 : 0;
  // SetUpTrackRing replaces the rate and bits set above when the track's format is playable.
  if (c->IsTrackChannel && !SetUpTrackRing(score, staff, c)) {
    FreeEffectChannelBuffers(c);
    return 0;
  }
  return 1;
}

// Takes no synthesizer lock itself; opening and closing call it with the mutex held. It copes with
// a partly built set, so it also serves as the clean-up after a failed opening.
void FreeChannelsUnlocked() {
  if (gMixer.channels) {
    for (int32_t i = 0; i < gMixer.channelCount; ++i) FreeEffectChannelBuffers(&gMixer.channels[i]);
    // One record more than channelCount is allocated and constructed, so this loop runs one
    // further than the one freeing buffers. The buffers go first, while the records are still
    // alive.
    for (int32_t i = 0; i <= gMixer.channelCount; ++i) gMixer.channels[i].~EffectChannel();
    DisposePtr(gMixer.channels);
  }
  gMixer.channels = nullptr;
  gMixer.channelCount = 0;
  gMixer.score = nullptr;
  gMixer.plainSound = false;
  if (gMixer.masterMix) DisposePtr(gMixer.masterMix);
  if (gMixer.outputBuffer) DisposePtr(gMixer.outputBuffer);
  if (gMixer.runList) DisposePtr(gMixer.runList);
  gMixer.masterMix = nullptr;
  gMixer.outputBuffer = nullptr;
  gMixer.runList = nullptr;
  FreeEffectUnits();
  CloseMasterEffects();
}

// Stores an event's value at a byte offset inside the channel. A write that would leave the range
// from Active up to PackedLevels is dropped whole, not shortened.
void StoreField(EffectChannel* c, int32_t offset, uint32_t value, uint32_t size) {
  auto* base = reinterpret_cast<uint8_t*>(c);
  // Only the plain data after the meters' atomic's start stays off limits.
  const auto limit = static_cast<int32_t>(offsetof(EffectChannel, PackedLevels));
  // Sizes other than 1, 2 and 4 are rounded down to a multiple of 4 and filled with copies of the
  // value: 12 stores it three times, 7 once, and 3 stores nothing.
  const int32_t bytes = (size == 1 || size == 2 || size == 4) ? static_cast<int32_t>(size)
                                                               : static_cast<int32_t>(size / 4) * 4;
  if (offset < static_cast<int32_t>(offsetof(EffectChannel, Active)) || offset + bytes > limit) return;
  if (offset >= static_cast<int32_t>(offsetof(EffectChannel, MixBuffer)) &&
      offset < static_cast<int32_t>(offsetof(EffectChannel, MixBuffer) + sizeof(int32_t*))) {
    return;  // never a pointer
  }
  if (size == 1) {
    base[offset] = static_cast<uint8_t>(value);
  } else if (size == 2) {
    // Narrowing first makes the copy take the low 16 bits whatever the byte order, and memcpy
    // needs no alignment of the offset.
    const auto v = static_cast<uint16_t>(value);
    std::memcpy(base + offset, &v, 2);
  } else {
    for (int32_t o = 0; o < bytes; o += 4) std::memcpy(base + offset + o, &value, 4);
  }
}

}  // namespace

// An alias is passed over here. The track data mutex is taken inside the synthesizer mutex when
// opening and closing, so code needing both must keep that order. Pointers are nulled because a
// failed set-up frees the channel here and FreeChannelsUnlocked then visits it again.
void FreeEffectChannelBuffers(EffectChannel* c) {
  if (c->SharesChannel) return;
  LockTrackDataMutex();
  DisposeHandleRef(&c->ScheduledEvents);
  c->ScheduledEventCount = 0;
  c->NextScheduledEvent = 0;
  if (c->MixBuffer) DisposePtr(c->MixBuffer);
  c->MixBuffer = nullptr;
  if (c->FlangerRing) DisposePtr(c->FlangerRing);
  c->FlangerRing = nullptr;
  if (c->FlangerMono) DisposePtr(c->FlangerMono);
  c->FlangerMono = nullptr;
  c->FlangerMonoCount = 0;
  FreeTrackRing(c);
  UnlockTrackDataMutex();
}

MixerState& Mixer() { return gMixer; }
int16_t GetOutputChannelCount() { return kMixChannels; }
int32_t GetMixPrecision() { return kMixPrecision; }

void SetMixerPlayPositionSource(int32_t (*source)()) { gPlayPosition = source; }
// Without a source the position is 0.
int32_t MixerPlayPosition() { return gPlayPosition ? gPlayPosition() : 0; }

// Raises the suspend counter, which the caller must lower again. While it is above zero,
// GetChannelLevels answers 0 for staves.
void WaitForRenderIdle() {
  gMixer.suspendCounter.fetch_add(1);
  // A slot renders wholly under the synthesizer mutex, so once the caller
  // holds it no render is in progress: nothing to wait for.
}

// Rebuilds the whole set and answers 1, or 0 with everything freed again. A null config means the
// global one, and a null score gives channel 0 alone. Failures set `result` instead of returning
// early, so the suspend counter and the mutex are released at the one exit.
int16_t OpenEffectChannels(ScoreHandle score, const DigitalOutputConfig* config) {
  const DigitalOutputConfig& cfg = config ? *config : GetDigitalOutputConfig();
  LockSynthMutex();
  WaitForRenderIdle();
  gMixer.lastPlayPosition = 0;
  gMixer.rateHz = DecodeSampleRate(cfg.RateCode);
  // The old set must go before channelCount changes, as the freeing loops depend on the old count.
  // This call also clears the score and plainSound, which are therefore set after it.
  FreeChannelsUnlocked();
  gMixer.score = score;
  const int32_t staves = score ? std::max<int32_t>((*score)->staffCount, 0) : 0;
  // Stays true only if there is at least one staff and all of them are audio tracks; a missing
  // staff clears it.
  gMixer.plainSound = staves > 0;
  for (int32_t i = 0; i < staves; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || (*staff)->kind != kAudioTrackStaff) gMixer.plainSound = false;
  }
  gMixer.channelCount = static_cast<int16_t>(staves + 1);
  gMixer.outputChannelCode = cfg.ChannelCode;
  gMixer.speakerMask = cfg.SpeakerMask;
  gMixer.outputBits = cfg.BitsPerSample;
  gMixer.quality = cfg.Quality;
  gMixer.chunkFrames = static_cast<int16_t>(BufferSizeForRate(cfg.RateCode));
  RenderSettings().outputRateHz = gMixer.rateHz;
  RenderSettings().outputRateCode = cfg.RateCode;
  RenderSettings().quality = cfg.Quality;
  SetEffectUnitRate(gMixer.rateHz);
  ResetEffectUnits();
  int16_t result = 1;
  // Five staves make 6 channels and 7 records. The cleared memory gives the plain fields their
  // zero start.
  gMixer.channels = reinterpret_cast<EffectChannel*>(
      NewPtrClearTagged(static_cast<int32_t>(sizeof(EffectChannel)) * (gMixer.channelCount + 1), MakeTag("TPFX")));
  if (!gMixer.channels) {
    gMixer.channelCount = 0;
    result = 0;
  } else {
    for (int32_t i = 0; i <= gMixer.channelCount; ++i) {
      EffectChannel& c = gMixer.channels[i];
      // Raw memory holds no atomic objects yet, so each one is constructed in place before
      // anything loads or stores it.
      new (&c.PackedLevels) std::atomic<uint32_t>(0);
      new (&c.TrackStart) std::atomic<int32_t>(0);
      new (&c.TrackPosition) std::atomic<int32_t>(0);
      new (&c.TrackChunkPosition) std::atomic<int32_t>(0);
      new (&c.TrackStartOffset) std::atomic<int64_t>(0);
      new (&c.TrackGeneration) std::atomic<uint32_t>(0);
    }
    gMixer.channels[0].StaffIndex = -1;
    // A staff sharing another staff's channel makes its own an alias.
    for (int32_t i = 0; i < staves; ++i) {
      StaffHandle staff = (*score)->staves[i];
      if (!staff || !(*staff)->sharesEffectChannel) continue;
      const int32_t target = (*staff)->effectChannelStaff;
      // A target out of range, or the staff itself, leaves the staff with a channel of its own. So
      // does a target that shares in turn: two staves naming each other both keep theirs.
      if (target < 0 || target >= staves || target == i) continue;
      if ((*score)->staves[target] && (*(*score)->staves[target])->sharesEffectChannel) continue;  // no chains
      // Staff 2 sharing with staff 0 marks channel 3 and stores 0 there, which
      // ChannelForStaffIndex later resolves to channel 1.
      gMixer.channels[i + 1].SharesChannel = 1;
      gMixer.channels[i + 1].StaffIndex = static_cast<int16_t>(target);
    }
    // Runs after all aliases are marked, because set-up searches them. The first failure ends the
    // loop.
    for (int32_t i = 0; i < gMixer.channelCount && result; ++i) {
      StaffHandle staff = (score && i >= 1) ? (*score)->staves[i - 1] : nullptr;
      result = SetUpEffectChannel(score, staff, i, &gMixer.channels[i]);
    }
    // The unit a 'Revp' curve asks for is made here, not on the render thread.
    for (int32_t i = 0; i < staves && result; ++i) {
      StaffHandle staff = (*score)->staves[i];
      if (staff && (FindStaffCurve(staff, MakeTag("Revp")) >= 0 || FindScoreWideCurve(score, MakeTag("Revp"), nullptr, nullptr))) {
        // One unit is enough, so the search ends at the first staff for which a curve is found.
        FindOrCreateEffectUnit(3, kCurveReverbTime, 0, 1);
        break;
      }
    }
    // The code is one less than the count: code 1 gives 2 output channels.
    const int32_t outChannels = cfg.ChannelCode + 1;
    gMixer.masterMix = reinterpret_cast<int32_t*>(NewPtrClearTagged(gMixer.chunkFrames * kMixChannels * 4, MakeTag("FXFT")));
    gMixer.outputBuffer = reinterpret_cast<int32_t*>(NewPtrClearTagged(gMixer.chunkFrames * outChannels * 4, MakeTag("FXFO")));
    gMixer.runList = reinterpret_cast<EffectChannel**>(
        NewPtrClearTagged(static_cast<int32_t>(sizeof(EffectChannel*)) * gMixer.channelCount * 2, MakeTag("FXRL")));
    if (result && !OpenMasterEffects(gMixer.rateHz, kMixChannels, outChannels, gMixer.chunkFrames)) result = 0;
    // The three allocations above are checked together here, since FreeChannelsUnlocked disposes
    // whichever of them succeeded.
    if (!result || !gMixer.masterMix || !gMixer.outputBuffer || !gMixer.runList) {
      FreeChannelsUnlocked();
      result = 0;
    }
  }
  // A tuning of 0 counts as unset and becomes 4400. It is written back only if the caller passed
  // the global config itself.
  int16_t tuning = cfg.Tuning == 0 ? 4400 : cfg.Tuning;
  if (config == &GetDigitalOutputConfig() && cfg.Tuning == 0) GetDigitalOutputConfig().Tuning = 4400;
  if (result && !BuildPitchIncrementTable(tuning)) {
    FreeChannelsUnlocked();
    result = 0;
  }
  // Undoes the increment of WaitForRenderIdle; the test keeps the counter from going below zero.
  if (gMixer.suspendCounter.load() > 0) gMixer.suspendCounter.fetch_sub(1);
  UnlockSynthMutex();
  return result;
}

// Unlike CloseEffectChannels, this takes no synthesizer lock and leaves the instrument snapshot
// set.
void FreeEffectChannels() { FreeChannelsUnlocked(); }

void CloseEffectChannels() {
  LockSynthMutex();
  FreeChannelsUnlocked();
  UnlockSynthMutex();
  // The snapshot is cleared last, once the channels it serves are gone.
  SetCurrentInstrumentSnapshot(nullptr);
}

// Maps a staff index to the channel that really carries its sound; null only when no set is open.
// Any index without a channel falls back to channel 0: with five staves, 4 gives channel 5, while
// -1 and 5 both give channel 0.
EffectChannel* ChannelForStaffIndex(int32_t staffIndex) {
  if (!gMixer.channels || gMixer.channelCount <= 0) return nullptr;
  int32_t k = staffIndex + 1;
  if (k < 0 || k >= gMixer.channelCount) k = 0;
  EffectChannel* c = &gMixer.channels[k];
  if (c->SharesChannel) {
    const int32_t target = c->StaffIndex + 1;
    if (target >= 0 && target < gMixer.channelCount && !gMixer.channels[target].SharesChannel) {
      c = &gMixer.channels[target];
    }
  }
  return c;
}

// Appends an event; `field` is a byte offset into EffectChannel, as StoreField expects. Nothing is
// sorted here, so whoever adds events must put the list in tick order before it is applied. A null
// channel addresses the whole set, and the answer is then 1 only if each append succeeded.
int16_t ScheduleChannelEvent(int32_t tick, EffectChannel* channel, int16_t field, uint32_t value, uint16_t size,
                             uint8_t isFloat) {
  if (!gMixer.channels) return 0;
  if (!channel) {
    int16_t all = 1;
    for (int32_t i = 0; i < gMixer.channelCount; ++i) {
      // Aliases resolve to their target, so a shared channel gets the event more than once, with
      // the same value each time.
      EffectChannel* c = ChannelForStaffIndex(i - 1);
      all = static_cast<int16_t>(all & ScheduleChannelEvent(tick, c, field, value, size, isFloat));
    }
    return all;
  }
  const ChannelEvent event{tick, field, isFloat, value, size};
  if (!channel->ScheduledEvents) {
    channel->ScheduledEvents = NewHandleTagged(0, MakeTag("FXCL"));
    if (!channel->ScheduledEvents) return 0;
  }
  if (AppendToHandle(&event, channel->ScheduledEvents, sizeof event) != 0) return 0;
  ++channel->ScheduledEventCount;
  return 1;
}

// Stores the events due by `now`, resuming where the last call stopped. With events at 0, 480 and
// 960, a call at 500 stores the first two and leaves the cursor at 2. After a jump ahead the
// skipped events are still stored in order, so the latest value stands. The cursor never moves
// back here; ResetEffectChannelTracks does that.
void ApplyChannelEvents(EffectChannel* c, int32_t now) {
  if (!c || !c->ScheduledEvents) return;
  // A negative position counts as 0, so the values due at tick 0 are in place before play starts.
  now = std::max(now, 0);
  const auto* events = reinterpret_cast<const ChannelEvent*>(*c->ScheduledEvents);
  while (c->NextScheduledEvent < c->ScheduledEventCount && events[c->NextScheduledEvent].tick <= now) {
    const ChannelEvent& e = events[c->NextScheduledEvent];
    StoreField(c, e.field, e.value, e.size);
    ++c->NextScheduledEvent;
  }
}

// The tick is stored before the counter's release increment, so a thread that acquires the new
// count also sees its tick. A second request before the first is served replaces the tick.
void RequestTrackRestart(int32_t playTick) {
  gMixer.trackRestartTick.store(playTick, std::memory_order_relaxed);
  gMixer.trackRestartAsked.fetch_add(1, std::memory_order_release);
}

// Rewinds the events so that the next ApplyChannelEvents replays them from the first up to the new
// position.
void ResetEffectChannelTracks(int32_t tick) {
  if (!gMixer.channels) return;
  RequestTrackRestart(tick);
  for (int32_t i = 0; i < gMixer.channelCount; ++i) {
    EffectChannel& c = gMixer.channels[i];
    if (c.SharesChannel) continue;
    c.NextScheduledEvent = 0;
    // Effects are switched off because the replay only sets what was due by the new position; one
    // turned on later in the piece would otherwise stay on after a jump back.
    c.ResonatorOn = c.DistortionOn = c.FlangerOn = c.PanningOn = 0;
    c.EqualizerMode = 0;
    c.EffectUnit = -1;
  }
}

// Answers a meter level from 0 to 255. A peak of 1 << (kMixPrecision - 2) gives 128, and from 1 <<
// (kMixPrecision - 1) upwards the result is held at 255. The peak is 64 bits wide because the
// magnitude of the lowest int32_t does not fit in 32.
int32_t GetPeakLevel(const int32_t* samples, int32_t count, int32_t stride) {
  if (!samples || stride <= 0) return 0;
  int64_t peak = 0;
  for (int32_t i = 0; i < count; i += stride) peak = std::max<int64_t>(peak, std::llabs(samples[i]));
  return static_cast<int32_t>(std::min<int64_t>(peak >> (kMixPrecision - 9), 255));
}

// Fills four levels, with unused ones at 0. Only four-channel buffers use them all; other layouts
// measure at most their first two channels.
void GetBufferLevels(const int32_t* buffer, int32_t channels, int32_t frames, int32_t* levels) {
  for (int32_t i = 0; i < 4; ++i) levels[i] = 0;
  const int32_t used = channels == 4 ? 4 : 2;
  for (int32_t c = 0; c < used && c < channels; ++c) {
    // Looks at every fourth frame: in a four-channel buffer, channel 2 reads samples 2, 18, 34 and
    // so on. The count is reduced by c because the start has moved by c.
    levels[c] = GetPeakLevel(buffer + c, frames * channels - c, 4 * channels);
  }
}

// Reads the staff's meters, or the master's for a null staff. `rl` is also an input: its value on
// entry is what fl and fr hold when the answer is 0.
int16_t GetChannelLevels(StaffHandle staff, int32_t* fl, int32_t* fr, int32_t* rl, int32_t* rr) {
  const int32_t start = rl ? *rl : 0;
  if (fl) *fl = start;
  if (fr) *fr = start;
  if (rr) *rr = 0;
  uint32_t packed;
  if (staff) {
    if (!gMixer.channels || gMixer.suspendCounter.load() != 0) return 0;
    EffectChannel* c = ChannelForStaffIndex((*staff)->index);
    if (!c || !c->MixBuffer) return 0;
    packed = c->PackedLevels.load(std::memory_order_relaxed);
  } else {
    packed = gMixer.masterLevels.load(std::memory_order_relaxed);
  }
  // One word carries all four levels, so they come from the same update: 0x40302010 gives 16, 32,
  // 48 and 64.
  if (fl) *fl = static_cast<int32_t>(packed & 0xFF);
  if (fr) *fr = static_cast<int32_t>((packed >> 8) & 0xFF);
  if (rl) *rl = static_cast<int32_t>((packed >> 16) & 0xFF);
  if (rr) *rr = static_cast<int32_t>(packed >> 24);
  return 1;
}

// Channel numbers start at 1 for staves, so channel 0 has none and gives null.
StaffHandle StaffOfChannel(int32_t number) {
  ScoreHandle score = gMixer.score;
  if (!score || number < 1 || number > (*score)->staffCount) return nullptr;
  return (*score)->staves[number - 1];
}

void PrepareChannelEffects(EffectChannel* c, int32_t number, int32_t now) {
  UpdateChannelInserts(gMixer.score, StaffOfChannel(number), c, now, gMixer.rateHz);
}

// Covers what can go on sounding without new input: the flanger, whose ring holds earlier frames,
// and the units the channel sends to.
bool ChannelStillSounds(const EffectChannel* c) {
  return c->FlangerOn || c->FlangerFromCurve || IsEffectUnitActive(c->EffectUnit) ||
         IsEffectUnitActive(c->CurveReverbUnit);
}

void RunChannelEffects(EffectChannel* c, int32_t number, int32_t frames) {
  RunChannelInserts(c, frames);
  RunChannelOutputs(c, number, frames);
}

void PanChannel(EffectChannel* c, int32_t number, int32_t frames) {
  int32_t pan = 64, fade = 64;
  StaffHandle staff = StaffOfChannel(number);
  GetChannelBasePosition(gMixer.score, staff, c->IsTrackChannel != 0, &pan, &fade);
  RunChannelPanning(c, frames, pan, fade, number == 0 || !gMixer.score);
}

// A channel sends to one unit at a time: the curve's reverb has precedence while its tail is at
// least 1, otherwise the unit chosen by the events is used.
int32_t ChannelSendUnit(const EffectChannel* c) {
  return GetEffectUnitTail(c->CurveReverbUnit) >= 1 ? c->CurveReverbUnit : c->EffectUnit;
}

// Panning comes first, so the unit receives the panned mix. SendChannelsToEffectUnits is the
// batched form of the send; using both for one channel in a chunk would add its sound twice.
void RunChannelOutputs(EffectChannel* c, int32_t number, int32_t frames) {
  PanChannel(c, number, frames);
  SendToEffectUnit(ChannelSendUnit(c), c->MixBuffer, c->SendLevel, frames);
}

namespace {

// Each unit's sends waiting for one walk (render thread only).
constexpr int32_t kSendBatch = 16;
// buffers and gains are parallel, with count entries in use. The buffers stay the channels' own
// and are only borrowed until the walk.
struct PendingSends {
  const int32_t* buffers[kSendBatch];
  uint32_t gains[kSendBatch];
  int32_t count;
};
PendingSends gPending[kEffectUnitCapacity];

}  // namespace

// Expects channels that are already panned. Twenty channels on one unit make a walk of 16 and a
// final one of 4. The mix buffers must stay unchanged until the end, since pending entries only
// point to them.
void SendChannelsToEffectUnits(EffectChannel* const* list, int32_t count, int32_t frames) {
  // Each unit takes its channels' sends in channel order, up to 16 in one
  // walk over its send; sends to different units touch different buffers.
  const int32_t units = std::min<int32_t>(EffectUnitCount(), kEffectUnitCapacity);
  for (int32_t u = 0; u < units; ++u) gPending[u].count = 0;
  for (int32_t r = 0; r < count; ++r) {
    EffectChannel* c = list[r];
    const int32_t unit = ChannelSendUnit(c);
    if (unit < 0 || unit >= units) continue;
    if (!c->MixBuffer) {
      SendToEffectUnit(unit, nullptr, c->SendLevel, frames);  // keeps the unit sounding, adds nothing
      continue;
    }
    PendingSends& p = gPending[unit];
    // The comma makes the buffer store finish before count goes up, so both arrays fill the same
    // slot.
    p.buffers[p.count] = c->MixBuffer, p.gains[p.count++] = c->SendLevel;
    // Sending at 16 and resetting the count keeps the next store inside the arrays.
    if (p.count == kSendBatch) SendManyToEffectUnit(unit, p.buffers, p.gains, p.count, frames), p.count = 0;
  }
  // Sends the batches that never reached 16.
  for (int32_t u = 0; u < units; ++u)
    if (gPending[u].count > 0) SendManyToEffectUnit(u, gPending[u].buffers, gPending[u].gains, gPending[u].count, frames);
}
