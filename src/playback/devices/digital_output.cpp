/*
 * Sizes the output buffers, opens the system audio unit and fills its ring with rendered sound.
 * StartDigitalOutput works out chunk and slot sizes, makes the voices and effect channels, then
 * opens the device, but leaves rendering off until ResumeDigitalOutput. From then on the audio
 * unit asks for a slot by index, and the render code fills it chunk by chunk under the synthesizer
 * mutex. The render code reads its own copy of the configuration, which start and open refresh.
 * Teardown closes the device before freeing what the render reads.
 */
#include "playback/devices/digital_output.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/host/error_report.h"
#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "platform/platform_audio.h"
#include "playback/playback_host.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "score/structure/score_maintenance.h"
#include "synth/render/chunk_render.h"
#include "synth/effects/effect_channels.h"
#include "synth/voices/voices.h"

namespace {

// Started means the tables and channels exist; running means chunks may be rendered. A render
// needs both, otherwise the slot gets silence.
std::atomic<bool> OutputStarted{false};
std::atomic<bool> OutputRunning{false};
std::atomic<bool> RenderInProgress{false};
std::atomic<int32_t> gRate{44100};
std::atomic<int32_t> gFrames{220};
bool gExternal = false;

// The ring and the render side's copy of the configuration.
uint8_t* OutputRing = nullptr;
bool RingActive = false;
// The slot count in this copy can differ from the caller's record, because OpenAudioOutput raises
// it to at least 2 here only.
DigitalOutputConfig gRenderConfig;

void Alert(const char* text) {
  if (auto hook = PlaybackHost().AlertMessage) hook(text);
}

void LogAudioLine(const char* line) { WriteLogLine("%s", line); }

float PlayTimeForVoices() { return GetPlayTime(); }
int32_t PlayPositionForMixer() { return GetScorePlayPosition(); }

// The audio layer is told to forget the ring before the memory goes, so it keeps no pointer to
// freed bytes.
void FreeRing() {
  SetAudioOutputRing(nullptr, 0, 0, 0);
  if (OutputRing) DisposePtr(OutputRing);
  OutputRing = nullptr;
  RingActive = false;
}

}  // namespace

int16_t OpenDigitalOutputDevice(DigitalOutputConfig* config) { return OpenAudioOutput(config); }
int16_t StartDigitalOutputDevice() { return StartMacAudioUnit(); }
int16_t StopDigitalOutputDevice() { return StopMacAudioUnit(); }
int16_t CloseDigitalOutputDevice() {
  CloseAudioOutput();
  return 1;
}

int32_t ChunkFramesForRate(int32_t sampleRate) { return BufferSizeForRate(EncodeSampleRate(sampleRate)); }

double ClockTicksPerChunk(int32_t sampleRate, int32_t chunkFrames) {
  // The classic constant, to the last digit it was written with, where it is right.
  if (sampleRate == 44100 && chunkFrames == 220) return 3.35238095245697;
  if (sampleRate <= 0 || chunkFrames <= 0) return 0.0;
  // For example, 240 frames at 48000 Hz give 40320 x 240 / 2880000 = 3.36 ticks.
  return 40320.0 * chunkFrames / (60.0 * sampleRate);
}

// Only the rate code changes here; chunk sizes follow at the next start, which derives them from
// it.
void SetDigitalOutputSampleRateHz(int32_t hz) { GetDigitalOutputConfig().RateCode = EncodeSampleRate(hz); }

void SetAudioOutputExternal(bool external) { gExternal = external; }
bool IsAudioOutputExternal() { return gExternal; }

bool AllocateVoiceTable(DigitalOutputConfig* config) {
  DigitalOutputConfig* c = ResolveOutputConfig(config);
  const int32_t wanted = c->VoiceCount > 0 ? c->VoiceCount : 0;
  // A table that already has the wanted size is kept as it is, contents included.
  if (GetVoiceTable() && GetVoiceTableCount() == wanted) return true;
  const bool ok = AllocateVoiceTable(wanted);
  c->AllocatedVoiceCount = static_cast<uint16_t>(ok ? wanted : 0);
  return ok;
}

int16_t StartDigitalOutput(ScoreHandle score, DigitalOutputConfig* config) {
  if (OutputStarted.load()) return 1;
  DigitalOutputConfig* c = ResolveOutputConfig(config);
  if (!AllocateVoiceTable(c)) {
    Alert("Not any memory to allocate voices: please reduce the voice number in the Digital Configuration setup.");
    return 0;
  }
  SetVoicePlayTimeSource(PlayTimeForVoices);
  SetMixerPlayPositionSource(PlayPositionForMixer);
  c->ChunkFrames = static_cast<int16_t>(BufferSizeForRate(c->RateCode));
  int32_t chunkBytes = c->ChunkFrames;
  c->SilenceByte = 128;
  // Silence is 128 for 8-bit samples and 0 for wider ones. A chunk of 220 frames at 16 bits in two
  // channels takes 220 x 2 x 2 = 880 bytes.
  if (GetOutputBits(c) >= 9) {
    chunkBytes *= GetOutputBits(c) / 8;
    c->SilenceByte = 0;
  }
  chunkBytes *= GetOutputChannels(c);
  c->ChunkBytes = static_cast<int16_t>(chunkBytes);
  const int32_t slots = c->RingSlotCount > 0 ? c->RingSlotCount : 1;
  // Latency is shared among the slots in 5 ms chunks: 100 ms over 4 slots gives 5 chunks each, and
  // 30 ms over 4 gives 1, raised to 2. With a real device, OpenAudioOutput replaces these slot
  // sizes.
  int32_t perSlot = c->LatencyMs / (slots * 5);
  if (perSlot < 2) perSlot = 2;
  c->SlotChunks = static_cast<uint32_t>(perSlot);
  c->SlotFrames = static_cast<uint32_t>(c->ChunkFrames * perSlot);
  c->SlotBytes = static_cast<uint32_t>(chunkBytes * perSlot);
  const int16_t mask = GetSpeakerMask(c);
  int32_t k = 0;
  std::memset(c->ChannelToSpeaker, 0, sizeof c->ChannelToSpeaker);
  // Packs the speakers in use into consecutive channels. A mask with bits 0 and 2 set maps speaker
  // 0 to channel 0 and speaker 2 to channel 1; 255 marks a speaker without a channel.
  for (int32_t i = 0; i < 32; ++i) {
    if (i < 16 && (static_cast<uint16_t>(mask) & (1u << i))) {
      c->SpeakerToChannel[i] = static_cast<uint8_t>(k);
      c->ChannelToSpeaker[k++] = static_cast<uint8_t>(i);
    } else {
      c->SpeakerToChannel[i] = 255;
    }
  }
  if (!OpenEffectChannels(score, c)) {
    FreeVoiceTable();
    c->AllocatedVoiceCount = 0;
    return 0;
  }
  gRate.store(DecodeSampleRate(c->RateCode));
  gFrames.store(c->ChunkFrames);
  // In external mode this is the only copy made, so it must come after all the sizes are set.
  gRenderConfig = *c;
  OutputStarted.store(true);
  // Running stays false while the device opens, so any slot asked for meanwhile is filled with
  // silence.
  OutputRunning.store(false);
  if (!gExternal && !OpenDigitalOutputDevice(c)) {
    Alert("Can't initialise digital output please check your hardware setup.");
    CloseDigitalOutputDevice();
    CloseEffectChannels();
    FreeVoiceTable();
    FreePitchIncrementTable();
    c->AllocatedVoiceCount = 0;
    OutputStarted.store(false);
    return 0;
  }
  return 1;
}

// Relies on ChunkBytes and SilenceByte already set by StartDigitalOutput. On failure it returns 0
// and leaves the cleanup to the caller.
int16_t OpenAudioOutput(DigitalOutputConfig* config) {
  DigitalOutputConfig* c = ResolveOutputConfig(config);
  SetAudioLogProc(LogAudioLine);
  if (!OpenMacAudioUnit()) return 0;
  if (!SetupMacAudioOutputUnit(DecodeSampleRate(c->RateCode), c->ChannelCode + 1, c->BitsPerSample, c->SpeakerMask,
                            RenderAudioOutputBuffer)) {
    return 0;
  }
  int32_t f = CoreAudioGetFrameSize();
  if (f >= 0 && f < 512) {
    std::fprintf(stderr, "CoreAudioGetFrameSize: err\n");
    f = 512;
  }
  c->ChunkFrames = static_cast<int16_t>(BufferSizeForRate(c->RateCode));
  const int32_t q = f / c->ChunkFrames;
  // One chunk more than fits whole, so a slot is always longer than the device's request: 512
  // frames with 220-frame chunks give 2 + 1 = 3 chunks, or 660 frames. A negative frame size falls
  // back to 2.
  c->SlotChunks = static_cast<uint32_t>(q > 0 ? q + 1 : 2);
  c->SlotFrames = c->SlotChunks * static_cast<uint32_t>(c->ChunkFrames);
  c->SlotBytes = c->SlotChunks * static_cast<uint32_t>(c->ChunkBytes);
  gRenderConfig = *c;
  FreeRing();
  const int32_t slots = gRenderConfig.RingSlotCount > 1 ? gRenderConfig.RingSlotCount : 2;
  gRenderConfig.RingSlotCount = static_cast<int16_t>(slots);
  const int64_t size = static_cast<int64_t>(slots) * gRenderConfig.SlotBytes;
  // The size is computed in 64 bits and checked first, since the allocator takes a 32-bit count.
  OutputRing = size > 0 && size < INT32_MAX
              ? reinterpret_cast<uint8_t*>(NewPtrTagged(static_cast<int32_t>(size), MakeTag("Bdgi")))
              : nullptr;
  if (!OutputRing) {
    Collapse("Alloc. TamponGlobal impossible");
    return 0;
  }
  std::memset(OutputRing, gRenderConfig.SilenceByte, static_cast<size_t>(size));
  SetAudioOutputRing(OutputRing, static_cast<int32_t>(gRenderConfig.SlotBytes), slots,
                     static_cast<uint8_t>(gRenderConfig.SilenceByte));
  // The unit is left stopped with a silent ring; ResumeDigitalOutput starts it.
  StopDigitalOutputDevice();
  RingActive = true;
  return 1;
}

void CloseAudioOutput() {
  // The unit goes first because it copies from the ring.
  FreeMacAudioOuputUnit();
  if (RingActive || OutputRing) FreeRing();
}

void RenderAudioOutputBuffer(int32_t slot) {
  if (!OutputRing || slot < 0 || slot >= gRenderConfig.RingSlotCount) return;
  RenderDigitalOutputBuffer(OutputRing + static_cast<size_t>(slot) * gRenderConfig.SlotBytes, &gRenderConfig);
}

void RenderDigitalOutputBuffer(uint8_t* slot, const DigitalOutputConfig* config) {
  const DigitalOutputConfig& c = config ? *config : gRenderConfig;
  LockSynthMutex();
  // Nothing on this thread lays a score out (playback_tick.h).
  SetScoreRefreshRefused(true);
  // Tested under the mutex, which pause and stop also hold to clear the flags, so neither can
  // change partway through a slot.
  if (OutputStarted.load(std::memory_order_acquire) && OutputRunning.load(std::memory_order_acquire)) {
    RenderInProgress.store(true);
    const auto record = PlaybackHost().RecordPlaybackHistory;
    const uint32_t t0 = TickCount();
    // The first record is stamped with the slot's start. Later stamps use whole-number division:
    // chunks 1 to 3 add 0 ticks, chunk 4 adds 1 and chunk 10 adds 3.
    if (record) record(t0);
    const int32_t bytes = static_cast<int32_t>(c.SlotBytes);
    uint32_t chunk = 0;
    for (int32_t o = 0; o < bytes; o += c.ChunkBytes) {
      // The last chunk is cut to the bytes left, so mixing never runs past the slot.
      const int32_t n = std::min<int32_t>(bytes, o + c.ChunkBytes) - o;
      if (RenderPlaybackChunkLocked()) MixEffectChannels(GetPlayingContainer(), slot + o, n);
      else std::memset(slot + o, c.SilenceByte, static_cast<size_t>(n));
      // Each chunk counts as 0.3 of a 60 Hz tick.
      if (record) record(t0 + 60 * ++chunk / 200);
    }
    RenderInProgress.store(false);
  } else {
    std::memset(slot, c.SilenceByte, c.SlotBytes);
  }
  SetScoreRefreshRefused(false);
  UnlockSynthMutex();
}

const DigitalOutputConfig& RenderSideConfig() { return gRenderConfig; }

void StopDigitalOutput(int16_t) {
  if (!OutputStarted.load()) return;
  // Closed first so that no refill is asked for while the channels and voices are freed.
  if (!gExternal) CloseDigitalOutputDevice();
  CloseEffectChannels();
  FreePitchIncrementTable();
  LockSynthMutex();
  OutputStarted.store(false);
  OutputRunning.store(false);
  UnlockSynthMutex();
  FreeVoiceTable();
  GetDigitalOutputConfig().AllocatedVoiceCount = 0;
}

// Voices, effect channels and ring all stay in place, so resuming needs no new start.
void PauseDigitalOutput() {
  if (!gExternal) StopDigitalOutputDevice();
  LockSynthMutex();
  OutputRunning.store(false);
  UnlockSynthMutex();
}

void ResumeDigitalOutput() {
  if (!OutputStarted.load()) return;
  LockSynthMutex();
  // Set before the unit starts, so its first refill already renders sound instead of silence.
  OutputRunning.store(true);
  UnlockSynthMutex();
  if (!gExternal) StartDigitalOutputDevice();
}

bool IsDigitalOutputStarted() { return OutputStarted.load(); }
bool IsDigitalOutputRunning() { return OutputRunning.load(); }
bool IsRenderInProgress() { return RenderInProgress.load(); }
int32_t GetOutputChunkFrames() { return gFrames.load(); }
int32_t GetOutputSampleRate() { return gRate.load(); }
