// Raw bytes as a sound resource turned into a WAV image.
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory.h"
#include "synth/sounds/system_sounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  Handle sound = NewHandleTagged(static_cast<int32_t>(size), 0);
  if (!sound) return 0;
  if (size) std::memcpy(*sound, data, size);
  Handle wav = nullptr;
  const OSErr error = SndToWav(sound, &wav);
  if ((error == 0) != (wav != nullptr)) __builtin_trap();
  if (wav) {
    // The image is a header and no more samples than the resource held.
    if (GetHandleSize(wav) < 44 || GetHandleSize(wav) > static_cast<int32_t>(size) + 80) __builtin_trap();
    if (std::memcmp(*wav, "RIFF", 4) != 0) __builtin_trap();
    DisposeHandle(wav);
  }
  DisposeHandle(sound);
  return 0;
}
