#include "platform/platform_audio.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/desktop/desktop_glue.h"
#include "platform/platform_thread.h"
#include "platform/wav_header.h"

namespace {

constexpr int32_t kMaxRingSlots = 64;
constexpr int32_t kRequestedFrames = 512;

struct AudioUnitState {
  bool open = false;
  bool offline = false;
  bool running = false;
  uint32_t device = 0;  // the SDL device (the desktop module's)
  int32_t rateHz = 44100;
  int32_t channels = 2;
  int32_t bits = 16;
  int32_t frameSize = kRequestedFrames;
  // Device side: bytes of one device frame, and what the callback converts.
  int32_t deviceSampleBytes = 2;
  bool expand24 = false;       // 24-bit ring samples become 32-bit device samples
  bool remap = false;          // our channel order differs from the device's
  int32_t position[32] = {};   // device position of each of our channels
  std::vector<uint8_t> scratch;  // ring bytes of one callback, preallocated
  // Offline sink.
  FILE* wav = nullptr;
  int64_t wavDataBytes = 0;
  double lastPumpPeak = 0;  // of the samples the last pump wrote, 1 = full scale
  uint32_t speakerMask = 3;
};

// The open output unit (OutputUnit), the capture device opened only while a
// rate is probed (InputUnit), and the procedure that renders a used slot
// (RefillProcedure).
AudioUnitState OutputUnit;
uint32_t InputUnit = 0;
AudioRefillProc RefillProcedure = nullptr;
AudioUnitState& gUnit = OutputUnit;
std::string gOfflinePath;
int gOfflineDescriptor = -1;  // when set, written instead of the path
bool gOfflineSelected = false;
AudioLogProc gLog = nullptr;

// The ring. The callback owns RingSlot and RingReadOffset; a slot's ready flag
// passes it between the callback and the render thread.
uint8_t* gRing = nullptr;
int32_t gSlotBytes = 0;
int32_t gSlotCount = 0;
uint8_t gSilence = 0;
int32_t gRingSlot = 0;
int32_t gRingReadOffset = 0;
// Offline unit: bytes of the ring's first contents, laid down before anything
// was rendered, still to be passed; they are the device's latency, not part
// of the recording.
int64_t gOfflineLead = 0;
std::atomic<uint8_t> gReady[kMaxRingSlots];

// Used-up slots waiting for the render thread: single producer (callback),
// single consumer (render thread).
int32_t gQueue[kMaxRingSlots];
std::atomic<uint32_t> gQueueHead{0};  // written by the callback
std::atomic<uint32_t> gQueueTail{0};  // written by the render thread
std::atomic<bool> gRenderStop{false};
// Bumped on every push and on stop, so the render thread's wait never misses one.
std::atomic<uint32_t> gWake{0};
std::atomic<int64_t> gUnderruns{0};
PlatformThread* gRenderThread = nullptr;

// Our own formats only: "%s err %d\n" or the parameter-list text.
void Log(const char* name, int32_t status) {
  if (!gLog) return;
  char line[256];
  static constexpr struct {
    int32_t status;
    const char* text;
  } kNames[] = {{-10879, "InvalidProperty"},      {-10878, "InvalidParameter"},
                {-10877, "InvalidElement"},       {-10876, "NoConnection"},
                {-10875, "FailedInitialization"}, {-10874, "TooManyFramesToProcess"},
                {-10871, "InvalidFile"},          {-10868, "FormatNotSupported"},
                {-10867, "Uninitialized"},        {-10866, "InvalidScope"},
                {-10865, "PropertyNotWritable"},  {-10863, "CannotDoInCurrentContext"},
                {-10851, "InvalidPropertyValue"}, {-10850, "PropertyNotInUse"},
                {-10849, "Initialized"},          {-10847, "Unauthorized"}};
  const char* known = nullptr;
  for (const auto& n : kNames) {
    if (n.status == status) known = n.text;
  }
  if (status == -50) {
    std::snprintf(line, sizeof line, "%s err Error in parameter list\n", name);
  } else if (known) {
    std::snprintf(line, sizeof line, "%s err kAudioUnitErr_%s\n", name, known);
  } else {
    std::snprintf(line, sizeof line, "%s err %d\n", name, static_cast<int>(status));
  }
  gLog(line);
}

void RenderThreadProc(void*) {
  for (;;) {
    const uint32_t tail = gQueueTail.load(std::memory_order_relaxed);
    for (;;) {
      const uint32_t wake = gWake.load(std::memory_order_acquire);
      if (gQueueHead.load(std::memory_order_acquire) != tail) break;
      if (gRenderStop.load(std::memory_order_acquire)) return;
      gWake.wait(wake, std::memory_order_acquire);
    }
    const int32_t slot = gQueue[tail % kMaxRingSlots];
    if (RefillProcedure) RefillProcedure(slot);
    gReady[slot].store(1, std::memory_order_release);
    gQueueTail.store(tail + 1, std::memory_order_release);
  }
}

void SlotUsedUp(int32_t slot) {
  if (gUnit.offline) {
    if (RefillProcedure) RefillProcedure(slot);
    return;
  }
  gReady[slot].store(0, std::memory_order_relaxed);
  const uint32_t head = gQueueHead.load(std::memory_order_relaxed);
  gQueue[head % kMaxRingSlots] = slot;
  gQueueHead.store(head + 1, std::memory_order_release);
  gWake.fetch_add(1, std::memory_order_release);
  gWake.notify_one();
}

// Copies n ring bytes, refilling each slot it uses up; a device buffer larger
// than a slot is served from as many slots as it takes.
void CopyFromRing(uint8_t* out, int32_t n) {
  if (gRing == nullptr || gSlotBytes <= 0 || gSlotCount <= 0) {
    std::memset(out, gSilence, static_cast<size_t>(n));
    return;
  }
  if (gUnit.offline) gOfflineLead -= std::min<int64_t>(gOfflineLead, n);
  while (n > 0) {
    if (!gUnit.offline && !gReady[gRingSlot].load(std::memory_order_acquire)) {
      // The render thread is late: silence now, the slot plays when ready.
      gUnderruns.fetch_add(1, std::memory_order_relaxed);
      std::memset(out, gSilence, static_cast<size_t>(n));
      return;
    }
    const int32_t take = std::min(n, gSlotBytes - gRingReadOffset);
    std::memcpy(out, gRing + static_cast<size_t>(gRingSlot) * gSlotBytes + gRingReadOffset, static_cast<size_t>(take));
    out += take;
    n -= take;
    gRingReadOffset += take;
    if (gRingReadOffset >= gSlotBytes) {
      const int32_t used = gRingSlot;
      gRingSlot = used + 1 >= gSlotCount ? 0 : used + 1;
      gRingReadOffset = 0;
      SlotUsedUp(used);
    }
  }
}

int32_t RingFrameBytes() { return gUnit.channels * (gUnit.bits / 8); }

void SdlCallback(void*, uint8_t* stream, int len) {
  const int32_t deviceFrame = gUnit.channels * gUnit.deviceSampleBytes;
  const int32_t frames = len / deviceFrame;
  if (!gUnit.expand24 && !gUnit.remap) {
    CopyFromRing(stream, len);
    return;
  }
  const int32_t ringBytes = frames * RingFrameBytes();
  if (static_cast<size_t>(ringBytes) > gUnit.scratch.size()) {
    std::memset(stream, 0, static_cast<size_t>(len));
    return;
  }
  CopyFromRing(gUnit.scratch.data(), ringBytes);
  const int32_t in = gUnit.bits / 8;
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t c = 0; c < gUnit.channels; ++c) {
      const uint8_t* s = gUnit.scratch.data() + (f * gUnit.channels + c) * in;
      uint8_t* d = stream + (f * gUnit.channels + gUnit.position[c]) * gUnit.deviceSampleBytes;
      if (gUnit.expand24) {
        d[0] = 0;
        d[1] = s[0];
        d[2] = s[1];
        d[3] = s[2];
      } else {
        std::memcpy(d, s, static_cast<size_t>(in));
      }
    }
  }
}

void WriteWavHeader(FILE* file, int64_t dataBytes) {
  const std::vector<uint8_t> h = BuildWavHeader(gUnit.rateHz, gUnit.bits, gUnit.channels, gUnit.speakerMask, dataBytes);
  std::fseek(file, 0, SEEK_SET);
  std::fwrite(h.data(), 1, h.size(), file);
}

// The unit's initialisation: the offline WAV file, or the SDL device opened
// with the stream format (24-bit samples travel as 32-bit device samples).
bool AudioUnitInitialize(int32_t rateHz, int32_t channels, int32_t bits) {
  if (gUnit.offline) {
    gUnit.frameSize = kRequestedFrames;
    if (gOfflineDescriptor >= 0) {
      // The file its maker holds, written through a descriptor of its own.
      const int fd = dup(gOfflineDescriptor);
      gUnit.wav = fd >= 0 && ftruncate(fd, 0) == 0 ? fdopen(fd, "wb") : nullptr;
      if (!gUnit.wav && fd >= 0) close(fd);
    } else {
      gUnit.wav = std::fopen(gOfflinePath.c_str(), "wb");
    }
    if (gUnit.wav == nullptr) {
      ReportAudioUnitError("AudioUnitInitialize", -10875);
      return false;
    }
    // Written through the default 4 KB buffer, a render's file took a system
    // call per 4 KB (365 for five seconds of stereo). The buffer is never
    // freed: a file left open is still flushed at exit.
    constexpr size_t kWavBufferBytes = size_t{1} << 18;
    static char* const wavBuffer = new char[kWavBufferBytes];
    std::setvbuf(gUnit.wav, wavBuffer, _IOFBF, kWavBufferBytes);
    WriteWavHeader(gUnit.wav, 0);
    return true;
  }
  gUnit.deviceSampleBytes = bits == 8 ? 1 : bits == 16 ? 2 : 4;
  gUnit.expand24 = bits == 24;
  int32_t frames = 0;
  gUnit.device = PlatformAudioDeviceOpen(false, rateHz, channels, gUnit.deviceSampleBytes * 8, kRequestedFrames,
                                         SdlCallback, &frames);
  if (gUnit.device == 0) {
    ReportAudioUnitError("AudioUnitSetProperty", -10868);
    return false;
  }
  gUnit.frameSize = frames;
  gUnit.scratch.assign(static_cast<size_t>(frames) * 2 * static_cast<size_t>(channels * 4), 0);
  return true;
}

// Starts the render thread, then the device's callbacks.
bool AudioOutputUnitStart() {
  if (gUnit.offline) return true;
  gRenderStop.store(false);
  gRenderThread = PlatformStartThread(RenderThreadProc, nullptr, PlatformThreadPriority::kRealTime);
  if (gRenderThread == nullptr) return false;
  PlatformAudioDevicePause(gUnit.device, false);
  return true;
}

// Pauses the device (which returns once no callback runs), then ends the
// render thread.
void AudioOutputUnitStop() {
  if (gUnit.offline) return;
  PlatformAudioDevicePause(gUnit.device, true);
  gRenderStop.store(true, std::memory_order_release);
  gWake.fetch_add(1, std::memory_order_release);
  gWake.notify_all();
  PlatformJoinThread(gRenderThread);
  gRenderThread = nullptr;
}

void AudioUnitUninitialize() {
  if (gUnit.device != 0) {
    // The next open chooses its driver afresh (SDL_AUDIODRIVER may change).
    PlatformAudioDeviceClose(gUnit.device, true);
    gUnit.device = 0;
  }
  CloseOfflineAudioSink();
}

void AudioComponentInstanceDispose() {
  gUnit = AudioUnitState{};
  gRing = nullptr;
  gOfflineLead = 0;
}

}  // namespace

void SetAudioLogProc(AudioLogProc proc) { gLog = proc; }

void ReportAudioUnitError(const char* callName, int32_t status) {
  if (status == 0) return;
  Log(callName, status);
}

void SetOfflineAudioSink(const char* wavPath) {
  gOfflineSelected = wavPath != nullptr;
  gOfflinePath = wavPath ? wavPath : "";
  gOfflineDescriptor = -1;
}

void SetOfflineAudioSinkDescriptor(int descriptor) {
  gOfflineSelected = descriptor >= 0;
  gOfflinePath.clear();
  gOfflineDescriptor = descriptor;
}

bool IsOfflineAudioSink() { return gUnit.open ? gUnit.offline : gOfflineSelected; }

int16_t OpenMacAudioUnit() {
  if (gUnit.open) return 0;
  gUnit = AudioUnitState{};
  gUnit.offline = gOfflineSelected;
  if (!gUnit.offline && !PlatformAudioStart()) {
    ReportAudioUnitError("OpenMacAudioUnit/AudioComponentInstanceNew", -1);
    return 0;
  }
  gUnit.open = true;
  return 1;
}

bool MapSpeakersToDeviceOrder(uint32_t speakerMask, int32_t channels, int32_t* devicePosition) {
  // The device's speakers by position for each channel count (our mask bits).
  static const int8_t kOrders[9][8] = {
      {0},                      // mono
      {0, 1},                   // FL FR
      {0, 1, 3},                // FL FR LFE
      {0, 1, 4, 5},             // FL FR BL BR
      {0, 1, 3, 4, 5},          // FL FR LFE BL BR
      {0, 1, 2, 3, 4, 5},       // FL FR FC LFE BL BR
      {0, 1, 2, 3, 8, 4, 5},    // FL FR FC LFE BC SL SR
      {0, 1, 2, 3, 4, 5, 9, 10}  // FL FR FC LFE BL BR SL SR
  };
  if (channels < 1 || channels > 8) return false;
  const int8_t* order = kOrders[channels - 1];
  bool taken[8] = {};
  int32_t k = 0;
  for (int32_t bit = 0; bit < 16 && k < channels; ++bit) {
    if ((speakerMask & (1u << bit)) == 0) continue;
    int32_t at = -1;
    for (int32_t p = 0; p < channels; ++p) {
      if (order[p] == bit && !taken[p]) at = p;
    }
    devicePosition[k++] = at;
    if (at >= 0) taken[at] = true;
  }
  // Speakers the device has no place for take the free positions in turn.
  for (int32_t c = 0; c < channels; ++c) {
    if (c >= k) devicePosition[c] = -1;
    if (devicePosition[c] >= 0) continue;
    for (int32_t p = 0; p < channels; ++p) {
      if (!taken[p]) {
        devicePosition[c] = p;
        taken[p] = true;
        break;
      }
    }
  }
  return true;
}

int16_t SetupMacAudioOutputUnit(int32_t rateHz, int32_t channels, int32_t bits, uint32_t speakerMask,
                             AudioRefillProc refill) {
  if (!gUnit.open || rateHz <= 0 || channels < 1 || channels > 8 ||
      (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    ReportAudioUnitError("AudioUnitSetProperty", -50);
    return 0;
  }
  RefillProcedure = refill;
  gUnit.rateHz = rateHz;
  gUnit.channels = channels;
  gUnit.bits = bits;
  gUnit.speakerMask = speakerMask != 0 ? speakerMask : 3;
  if (!MapSpeakersToDeviceOrder(gUnit.speakerMask, channels, gUnit.position)) {
    ReportAudioUnitError("SetOutputUnitChannelLayout", -50);
    return 0;
  }
  gUnit.remap = false;
  for (int32_t c = 0; c < channels; ++c) gUnit.remap = gUnit.remap || gUnit.position[c] != c;
  // The stream format and the callback are the device's spec; opening the
  // device initialises the unit.
  ReportAudioUnitError("CoreAudioSetupCallbacks", 0);
  return AudioUnitInitialize(rateHz, channels, bits) ? 1 : 0;
}

void SetAudioOutputRing(uint8_t* ring, int32_t slotBytes, int32_t slotCount, uint8_t silenceByte) {
  gRing = ring;
  gSlotBytes = slotBytes;
  gSlotCount = std::min(slotCount, kMaxRingSlots);
  gSilence = silenceByte;
  gRingSlot = 0;
  gRingReadOffset = 0;
  gOfflineLead = gUnit.offline ? int64_t{gSlotCount} * std::max(slotBytes, 0) : 0;
  for (auto& r : gReady) r.store(1, std::memory_order_relaxed);
  gQueueHead.store(0);
  gQueueTail.store(0);
}

int16_t StartMacAudioUnit() {
  if (!gUnit.open) return 0;
  if (gUnit.running) return 1;
  if (!AudioOutputUnitStart()) {
    ReportAudioUnitError("StartMacAudioUnit", -1);
    return 0;
  }
  gUnit.running = true;
  return 1;
}

int16_t StopMacAudioUnit() {
  if (!gUnit.open || !gUnit.running) return 1;
  AudioOutputUnitStop();
  gUnit.running = false;
  return 1;
}

void FreeMacAudioOuputUnit() {
  if (!gUnit.open) return;
  StopMacAudioUnit();
  AudioUnitUninitialize();
  AudioComponentInstanceDispose();
}

int16_t OutputDeviceHook() { return 1; }

int32_t CoreAudioGetFrameSize() { return gUnit.open ? gUnit.frameSize : kRequestedFrames; }

bool TestOutputSampleRate(int32_t rateHz) {
  if (IsOfflineAudioSink()) return true;
  (void)rateHz;  // SDL converts any rate the device lacks
  int32_t devices = 0;
  return PlatformAudioDeviceCount(false, &devices) && devices != 0;
}

bool TestInputSampleRate(int32_t rateHz) {
  int32_t devices = 0;
  if (rateHz <= 0 || !PlatformAudioDeviceCount(true, &devices) || devices <= 0) return false;
  int32_t frames = 0;
  InputUnit = PlatformAudioDeviceOpen(true, rateHz, 1, 16, kRequestedFrames, [](void*, uint8_t*, int) {}, &frames);
  if (InputUnit == 0) {
    ReportAudioUnitError("TestInputSampleRate/AudioComponentInstanceNew", -1);
    return false;
  }
  PlatformAudioDeviceClose(InputUnit, false);
  InputUnit = 0;
  return true;
}

bool ProbeAudioDeviceFormats(uint32_t mask) {
  static constexpr uint32_t kInput[] = {0x20000, 0x10000, 0x40, 0x20, 0x10};
  static constexpr uint32_t kOutput[] = {0x80000, 0x40000, 0x2000, 0x1000, 0x800};
  static constexpr int32_t kRates[] = {96000, 48000, 44100, 22050, 11025};
  if (mask & 0x80) return false;
  for (int i = 0; i < 5; ++i) {
    if ((mask & kInput[i]) && !TestInputSampleRate(kRates[i])) return false;
    if ((mask & kOutput[i]) && !TestOutputSampleRate(kRates[i])) return false;
  }
  if ((mask & 0x200) && !TestOutputSampleRate(44100)) return false;
  return true;
}

void AudioRenderCallback(uint8_t* out, int32_t n) { CopyFromRing(out, n); }

int64_t GetAudioUnderrunCount() { return gUnderruns.load(std::memory_order_relaxed); }

namespace {

// The largest magnitude of little-endian ring samples (8 bits unsigned, 16,
// 24 and 32 signed), 1 at full scale.
double PeakOfSamples(const uint8_t* p, size_t n) {
  int64_t largest = 0;
  const int32_t bits = gUnit.bits;
  const size_t width = static_cast<size_t>(std::max(bits / 8, 1));
  if (bits == 16) {  // the usual form, in a loop the compiler vectorises
    int32_t most = 0;
    for (size_t i = 0; i + 2 <= n; i += 2) {
      const int32_t v = static_cast<int16_t>(static_cast<uint16_t>(p[i] | (p[i + 1] << 8)));
      most = std::max(most, v < 0 ? -v : v);
    }
    return most / 32768.0;
  }
  for (size_t i = 0; i + width <= n; i += width) {
    int64_t v = 0;
    if (bits == 8) {
      v = int64_t{p[i]} - 128;
    } else {
      uint32_t u = 0;
      for (size_t b = 0; b < width; ++b) u |= uint32_t{p[i + b]} << (8 * b);
      const int shift = 32 - 8 * static_cast<int>(width);
      v = static_cast<int32_t>(u << shift) >> shift;
    }
    largest = std::max(largest, v < 0 ? -v : v);
  }
  return static_cast<double>(largest) / static_cast<double>(int64_t{1} << (8 * width - 1));
}

}  // namespace

int64_t PumpOfflineAudio(int64_t bytes) {
  if (!gUnit.open || !gUnit.offline || !gUnit.running || gUnit.wav == nullptr) return -1;
  uint8_t block[8192];
  const int32_t frame = RingFrameBytes();
  const int32_t blockBytes = static_cast<int32_t>(sizeof block) / frame * frame;
  int64_t done = 0;
  double peak = 0;
  while (done < bytes) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(blockBytes, bytes - done));
    const int32_t lead = static_cast<int32_t>(std::min<int64_t>(gOfflineLead, n));
    CopyFromRing(block, n);
    const size_t kept = static_cast<size_t>(n - lead);
    if (std::fwrite(block + lead, 1, kept, gUnit.wav) != kept) return -1;
    peak = std::max(peak, PeakOfSamples(block + lead, kept));
    gUnit.wavDataBytes += static_cast<int64_t>(kept);
    done += n;
  }
  gUnit.lastPumpPeak = peak;
  return done;
}

void SkipOfflineAudioFrames(int64_t frames) {
  if (!gUnit.open || !gUnit.offline || frames <= 0) return;
  const int64_t frame = RingFrameBytes();
  if (frame <= 0) return;
  gOfflineLead += std::min<int64_t>(frames, (INT64_MAX - gOfflineLead) / frame) * frame;
}

double GetOfflineAudioPeak() { return gUnit.lastPumpPeak; }

bool CloseOfflineAudioSink() {
  if (gUnit.wav == nullptr) return false;
  WriteWavHeader(gUnit.wav, gUnit.wavDataBytes);
  const bool ok = std::fclose(gUnit.wav) == 0;
  gUnit.wav = nullptr;
  return ok;
}
