// The native reader on arbitrary bytes with the singing voice installed, so
// that every staff's voice block is read into the staff: settings, shared and
// own fragments, float and Rice-packed spectra, and a text staff's speech
// settings. Seeds: documents whose sung staff holds both packings, and a
// plain and a coded one with a spoken text staff.
#include <cstdint>
#include <string>

#include "foundation/host/host_procs.h"
#include "score/native/native_reader.h"
#include "voice/voice_init.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  static const bool voice = (InitVoiceLayer(), true);
  (void)voice;
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  if (!LoadNativeScoreBytes(data, size, &document, &error) && error.empty()) __builtin_trap();  // every failure says why
  DisposeDocumentContents(&document);
  return 0;
}
