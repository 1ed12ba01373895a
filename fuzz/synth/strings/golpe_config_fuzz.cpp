// Raw bytes as "golpe-config.txt" read in an empty folder: the list's
// tokens in any order and length; the bank is emptied after each input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "synth/strings/strokes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // An empty folder of its own, removed at exit.
  static char folder[] = "/tmp/golpe-fuzz-XXXXXX";
  static const bool inFolder = [] {
    if (!mkdtemp(folder)) return false;
    std::atexit([] { rmdir(folder); });
    return HSetVol(kFolderVolume, RegisterFolderPath(std::string(folder) + "/")) == noErr;
  }();
  if (!inFolder) return 0;
  Handle text = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!text) return 0;
  if (size) std::memcpy(*text, data, size);
  ReadGolpeConfigText(text, 44100);
  for (int32_t i = 0; i < CountStrokeBank(); ++i)
    if (GetStrokeBankEntry(i)->max <= 0) __builtin_trap();
  FreeStrokeBank();
  DisposeHandle(text);
  return 0;
}
