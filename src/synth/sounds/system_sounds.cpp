// Sections: the resource to WAV; the channel and its queue; the beep.
#include "synth/sounds/system_sounds.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "foundation/memory/memory.h"
#include "platform/platform_sounds.h"
#include "platform/platform_time.h"
#include "platform/wav_header.h"
#include "synth/samples/sample_block.h"

namespace {

constexpr OSErr kBadFormat = -204;
constexpr OSErr kBadEncoding = -206;
constexpr OSErr kBeyondHandle = -207;
constexpr uint16_t kLittleEndianMarker = 5822;
// A synchronous play waits at most this long for its sound to end.
constexpr uint64_t kLongestWaitMicros = 10000000;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

Handle WavImage(int32_t rate, int32_t bits, int32_t channels, uint32_t frames, const uint8_t* samples, bool swap16) {
  // Computed in 64 bits, because the frame count comes straight from the resource: 2 channels of
  // 16 bits and 100 frames make 400 bytes. A total beyond a signed 32-bit handle size is refused
  // below.
  const int64_t dataBytes = int64_t{channels} * bits / 8 * frames;
  const std::vector<uint8_t> header = BuildWavHeader(rate, bits, channels, channels == 1 ? 1 : 3, dataBytes);
  const int64_t total = static_cast<int64_t>(header.size()) + dataBytes;
  if (total > INT32_MAX) return nullptr;
  Handle wav = NewHandleTagged(static_cast<int32_t>(total), MakeTag("Awv3"));
  if (!wav) return nullptr;
  uint8_t* out = reinterpret_cast<uint8_t*>(*wav);
  std::memcpy(out, header.data(), header.size());
  uint8_t* data = out + header.size();
  // Without samples the data area is filled with zero bytes.
  if (samples)
    std::memcpy(data, samples, static_cast<size_t>(dataBytes));
  else
    std::memset(data, 0, static_cast<size_t>(dataBytes));
  // WAV data is little-endian. The swap works on the copy, so the caller's resource stays as it
  // was.
  if (swap16)
    for (int64_t i = 0; i + 1 < dataBytes; i += 2) std::swap(data[i], data[i + 1]);
  return wav;
}

}  // namespace

// ---- The resource to WAV ----

OSErr SndToWav(Handle sound, Handle* wav) {
  if (wav) *wav = nullptr;
  if (!sound || !*sound || !wav) return kBeyondHandle;
  const auto* p = reinterpret_cast<const uint8_t*>(*sound);
  const int64_t size = GetHandleSize(sound);
  // Offsets are 64-bit, so a large count in the resource cannot wrap round and pass the check.
  auto fits = [&](int64_t at, int64_t n) { return at >= 0 && n >= 0 && at + n <= size; };
  if (!fits(0, 4)) return kBeyondHandle;
  const uint16_t format = Be16(p);
  int64_t at = 2;
  if (format == 1) {
    // Skips the count word and six bytes for each entry it announces: one entry moves the offset
    // from 2 to 10.
    at += 2 + 6 * int64_t{Be16(p + 2)};
  } else if (format == 2) {
    at += 2;
  } else {
    return kBadFormat;
  }
  if (!fits(at, 2)) return kBeyondHandle;
  // The commands are skipped unread, eight bytes each, and the sample header is taken to follow
  // them directly. With one command at offset 10 the header starts at 20.
  at += 2 + 8 * int64_t{Be16(p + at)};
  if (!fits(at, 22)) return kBeyondHandle;
  const uint8_t* h = p + at;
  const uint32_t length = Be32(h + 4);
  const int32_t rate = RateCodeToHz(Be32(h + 8));
  const uint8_t encoding = h[20];
  int32_t channels = 1, bits = 8;
  uint32_t frames = length;
  int64_t samplesAt = at + 22;
  bool swap16 = false;
  // In this longer header the length field holds the channel count, the frame count has its own
  // field, and the samples start after 64 bytes instead of 22.
  if (encoding == 0xFF) {
    if (!fits(at, 64)) return kBeyondHandle;
    channels = static_cast<int32_t>(length);
    frames = Be32(h + 22);
    bits = Be16(h + 48);
    // 16-bit samples count as big-endian unless the header carries the marker.
    swap16 = bits == 16 && Be16(h + 50) != kLittleEndianMarker;
    samplesAt = at + 64;
  } else if (encoding != 0) {
    return kBadEncoding;
  }
  // A rate that is not positive gets the same error as a bad encoding. Limiting channels and bits
  // here also keeps the size product below well inside 64 bits.
  if (channels < 1 || channels > 8 || (bits != 8 && bits != 16) || rate <= 0) return kBadEncoding;
  // The samples the header announces must be there.
  if (!fits(samplesAt, int64_t{channels} * bits / 8 * frames)) return kBeyondHandle;
  *wav = WavImage(rate, bits, channels, frames, p + samplesAt, swap16);
  // An image that is too large and a failed allocation both end in -108.
  return *wav ? 0 : static_cast<OSErr>(-108);
}

// ---- The channel and its queue ----

namespace {

struct QueuedCommand {
  SoundCommand command;
  uint8_t async;
  SoundChannel* channel;
};

// One state serves all channels: they share the queue, the volume and the playing image. `playing`
// owns the image that was last started until another one replaces it or a channel is disposed.
struct SoundState {
  std::deque<QueuedCommand> queue;
  int32_t volume = 0;
  Handle playing = nullptr;
  Handle defaultBeep = nullptr;
};

SoundState& State() {
  static SoundState state;
  return state;
}

bool Play(Handle wav) {
  return wav && *wav && PlaySoundImage(reinterpret_cast<const uint8_t*>(*wav), GetHandleSize(wav)) != 0;
}

void DropCommand(const QueuedCommand& q) {
  // Only a buffer command carries a handle in param2; for the others it is a plain number that
  // must not be disposed.
  if (q.command.cmd == kSoundBufferCmd) DisposeHandle(reinterpret_cast<Handle>(q.command.param2));
}

}  // namespace

OSErr SndNewChannel(SoundChannel** channel, int16_t, int32_t, SoundCallBackProc callBack) {
  SoundState& s = State();
  if (!s.defaultBeep) s.defaultBeep = WavImage(22050, 8, 1, 10, nullptr, false);
  if (!channel) return 0;
  // A record the caller supplies keeps its own allocatedHere flag; only its callback is replaced.
  if (!*channel) {
    *channel = new SoundChannel{nullptr, 1};
  }
  (*channel)->callBack = callBack;
  return 0;
}

OSErr SndDoCommand(SoundChannel* channel, const SoundCommand* command, uint8_t) {
  if (!command) return 0;
  // The command is copied and waits for SndProcessCommand. A buffer command's handle now belongs
  // to the queue, which disposes it when it is dropped or fails.
  State().queue.push_back(QueuedCommand{*command, 1, channel});
  return 0;
}

int16_t SndProcessCommand(OSErr* error) {
  SoundState& s = State();
  if (s.queue.empty()) return 0;
  // A copy, so the pointer a callback receives is good only during the call. The queued entry
  // itself is removed after the callback returns.
  QueuedCommand q = s.queue.front();
  Handle image = nullptr;
  switch (q.command.cmd) {
    case kSoundCallBackCmd:
      image = s.defaultBeep;
      Play(image);
      if (q.channel && q.channel->callBack) q.channel->callBack(q.channel, &q.command);
      s.queue.pop_front();
      return !s.queue.empty();
    case kSoundVolumeCmd:
      // Integer division: 256 gives 8, while anything below 32 gives 0 and turns SysBeep into the
      // menu flash.
      s.volume = static_cast<int32_t>(q.command.param2 & 0xFFFF) / 32;
      s.queue.pop_front();
      return !s.queue.empty();
    case kSoundBufferCmd:
      image = reinterpret_cast<Handle>(q.command.param2);
      if (Play(image)) {
        // The old image is released only once the new one has started, so a failed start leaves it
        // in place.
        if (s.playing) DisposeHandle(s.playing);
        s.playing = image;
        s.queue.pop_front();
        return !s.queue.empty();
      }
      // Returning 0 with the command still queued ends the caller's loop; the sound starts only if
      // SndProcessCommand is called again later.
      if (s.playing && IsSoundImagePlaying()) return 0;  // tried again later
      if (error) *error = -1;
      DisposeHandle(image);
      s.queue.pop_front();
      return !s.queue.empty();
    default:
      // Unknown commands are removed, as one left at the front would block the queue.
      s.queue.pop_front();
      return !s.queue.empty();
  }
}

OSErr SndPlay(SoundChannel* channel, Handle sound, uint8_t async) {
  Handle wav = nullptr;
  const OSErr converted = SndToWav(sound, &wav);
  if (converted != 0) return converted;
  SoundState& s = State();
  // Commands that were already waiting run first, since this one goes to the back.
  s.queue.push_back(QueuedCommand{SoundCommand{kSoundBufferCmd, 0, reinterpret_cast<intptr_t>(wav)}, async, channel});
  OSErr error = 0;
  while (SndProcessCommand(&error)) {
  }
  // Waits only if this very image was started. One still queued behind another sound makes even a
  // synchronous call return at once.
  if (error == 0 && !async && s.playing == wav) {
    const uint64_t until = PlatformMonotonicMicros() + kLongestWaitMicros;
    while (IsSoundImagePlaying() && PlatformMonotonicMicros() < until) PlatformSleepMicros(5000);
  }
  return error;
}

OSErr SndDisposeChannel(SoundChannel* channel, uint8_t) {
  SoundState& s = State();
  // Playback is stopped before its image is freed.
  StopSoundImage();
  if (s.playing) {
    DisposeHandle(s.playing);
    s.playing = nullptr;
  }
  // The queue is shared, so disposing one channel also drops the commands of the others.
  for (const QueuedCommand& q : s.queue) DropCommand(q);
  s.queue.clear();
  if (channel && channel->allocatedHere) delete channel;
  return 0;
}

// ---- The beep ----

InstalledTable<SystemSoundProcs>& SystemSoundTable() {
  static InstalledTable<SystemSoundProcs> table;
  return table;
}

void SysBeep(int16_t duration) {
  if (State().volume != 0) {
    PlatformBeep();
    return;
  }
  const SystemSoundProcs& procs = SystemSounds();
  if (procs.FlashMenuById) procs.FlashMenuById(0);
  if (procs.Delay) procs.Delay(duration);
  if (procs.FlashMenuById) procs.FlashMenuById(0);
}

int32_t GetSoundChannelVolume() { return State().volume; }

void ResetSystemSoundsForTesting() {
  SndDisposeChannel(nullptr, 1);
  SoundState& s = State();
  // The default beep outlives its channels, so SndDisposeChannel leaves it and it is freed here.
  if (s.defaultBeep) DisposeHandle(s.defaultBeep);
  s.defaultBeep = nullptr;
  s.volume = 0;
}
