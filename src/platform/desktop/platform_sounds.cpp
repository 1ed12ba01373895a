#include "platform/platform_sounds.h"

#include <SDL.h>

#include <vector>

#include "platform/desktop/desktop_glue.h"

namespace {

SDL_AudioDeviceID gDevice = 0;
bool gStartedAudio = false;  // we brought the audio subsystem up
std::vector<uint8_t> gBeep;

}  // namespace

void StopSoundImage() {
  if (gDevice != 0) {
    SDL_CloseAudioDevice(gDevice);
    gDevice = 0;
  }
  if (gStartedAudio) {
    // The next sound chooses its driver afresh (SDL_AUDIODRIVER may change).
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    gStartedAudio = false;
  }
}

bool HoldsSoundImageDevice() { return gDevice != 0; }

void ReleaseFinishedSoundImage() {
  if (gDevice != 0 && SDL_GetQueuedAudioSize(gDevice) == 0) StopSoundImage();
}

int16_t PlaySoundImage(const uint8_t* image, int32_t size) {
  StopSoundImage();
  if (!image || size <= 0) return 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  gStartedAudio = true;
  SDL_AudioSpec spec{};
  Uint8* samples = nullptr;
  Uint32 length = 0;
  SDL_RWops* rw = SDL_RWFromConstMem(image, size);
  if (!rw || !SDL_LoadWAV_RW(rw, 1, &spec, &samples, &length)) {
    StopSoundImage();
    return 0;
  }
  spec.callback = nullptr;  // queued
  gDevice = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
  const bool queued = gDevice != 0 && SDL_QueueAudio(gDevice, samples, length) == 0;
  SDL_FreeWAV(samples);
  if (!queued) {
    StopSoundImage();
    return 0;
  }
  SDL_PauseAudioDevice(gDevice, 0);
  return 1;
}

bool IsSoundImagePlaying() { return gDevice != 0 && SDL_GetQueuedAudioSize(gDevice) > 0; }

void SetPlatformBeepImage(const uint8_t* image, int32_t size) {
  if (image && size > 0)
    gBeep.assign(image, image + size);
  else
    gBeep.clear();
}

int16_t PlatformBeep() {
  if (gBeep.empty()) return 0;
  return PlaySoundImage(gBeep.data(), static_cast<int32_t>(gBeep.size()));
}
