// The player's loader on arbitrary bytes under each name it reads by (native
// score, MIDI, MusicXML, compressed MusicXML): every file either loads into
// the instance, laid out and timed, or is refused, never a crash, a hang or
// a read outside the input; the instance's document is disposed each time.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/host/host_procs.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/engine_layers.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/window/application_commands.h"

#include "../scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  static ScratchFolder scratch;
  static const bool started = [] {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    StartEngineLayers();
    InitPlayerInstance(nullptr);
    SetCacheFolderForTesting(scratch.folder.string());
    return true;
  }();
  (void)started;
  static const char* const kNames[] = {"fuzz.mus", "fuzz.mid", "fuzz.xml", "fuzz.mxl"};
  const std::string path = (scratch.folder / kNames[size % 4]).string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  PlayerInstance& instance = *GetStaticPlayerInstance();
  std::snprintf(instance.sourcePath, sizeof instance.sourcePath, "%s", path.c_str());
  std::snprintf(instance.sourceName, sizeof instance.sourceName, "%s", kNames[size % 4]);
  PlugInLoadDoc(&instance);
  ClosePlayerDocument();
  return 0;
}
