// A voice preset on arbitrary bytes: read into a record (its fragment
// blocks included), written out and read back; never a crash, a hang or a
// read outside the record's fields.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/host/host_procs.h"
#include "voice/presets/voice_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  static const bool started = [] {
    ResetVoiceParameters();
    return true;
  }();
  (void)started;
  if (size > (1u << 20)) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  FILE* in = fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "rb");
  if (!in) return 0;
  VoiceParameters p{};
  ReadVoicePresetStream(in, &p);
  if (strnlen(p.PhonemeSansParole, sizeof p.PhonemeSansParole) >= sizeof p.PhonemeSansParole) __builtin_trap();
  std::string text = FormatVoicePreset(p);
  ReleaseVoiceFragments(&p);
  FILE* again = fmemopen(text.data(), text.size(), "rb");
  VoiceParameters q{};
  if (again) ReadVoicePresetStream(again, &q);
  // What was written reads back as the same text.
  if (again && FormatVoicePreset(q) != text) __builtin_trap();
  ReleaseVoiceFragments(&q);
  return 0;
}
