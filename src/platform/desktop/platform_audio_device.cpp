// The SDL audio devices under the output unit and the rate probes
// (platform_audio.cpp keeps the ring, the render thread and the offline sink).
#include <SDL.h>

#include "platform/desktop/desktop_glue.h"
#include "platform/platform_sounds.h"

namespace {
bool gOutputHoldsAudio = false;
}  // namespace

bool PlatformAudioStart() {
  // Its own start, even when a system sound started SDL's audio already:
  // that sound's end would otherwise stop the audio under the output.
  if (gOutputHoldsAudio) return true;
  gOutputHoldsAudio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return gOutputHoldsAudio;
}

uint32_t PlatformAudioDeviceOpen(bool capture, int32_t rateHz, int32_t channels, int32_t bits, int32_t frames,
                                 void (*callback)(void* context, uint8_t* stream, int bytes), int32_t* gotFrames) {
  if (!PlatformAudioStart()) return 0;
  SDL_AudioSpec want{};
  want.freq = rateHz;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(frames);
  want.callback = callback;
  want.format = bits == 8 ? AUDIO_U8 : bits == 16 ? AUDIO_S16LSB : AUDIO_S32LSB;
  SDL_AudioSpec have{};
  if (!capture) ReleaseFinishedSoundImage();
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, 0);
  if (device == 0 && !capture && HoldsSoundImageDevice()) {
    // A driver of one output at a time: the music goes before a beep.
    StopSoundImage();
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  if (device != 0 && gotFrames) *gotFrames = have.samples;
  return device;
}

void PlatformAudioDevicePause(uint32_t device, bool paused) { SDL_PauseAudioDevice(device, paused ? 1 : 0); }

void PlatformAudioDeviceClose(uint32_t device, bool stopAudio) {
  SDL_CloseAudioDevice(device);
  if (stopAudio && gOutputHoldsAudio) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    gOutputHoldsAudio = false;
  }
}

bool PlatformAudioDeviceCount(bool capture, int32_t* count) {
  if (!PlatformAudioStart()) return false;
  *count = SDL_GetNumAudioDevices(capture ? 1 : 0);
  return true;
}
