// The play-list reader on arbitrary bytes: every file is read whole or
// refused with the list as it was, never a crash, a hang or a read outside
// the input; a list that was read is written and read back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/files/folder_table.h"
#include "foundation/host/host_procs.h"
#include "player/instance/player_instance.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"

#include "../scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  static ScratchFolder scratch;
  static const bool started = [] {
    ResetFolderTableForTesting(scratch.folder.string());
    InstallPlayListInstanceProcs();
    return true;
  }();
  (void)started;
  const std::string path = (scratch.folder / "fuzz.box").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static JukeboxList list;
  ResetJukeboxList(&list);
  PlayListEntry kept{};
  std::snprintf(kept.fileName, sizeof kept.fileName, "kept.mid");
  InsertPlayListEntry(0, &kept, &list);
  if (ReadJukeboxList(nullptr, path.c_str(), &list)) {
    const std::string again = (scratch.folder / "again.box").string();
    if (!WriteJukeboxList(nullptr, again.c_str(), &list)) std::abort();
    const int16_t count = list.entryCount;
    if (!ReadJukeboxList(nullptr, again.c_str(), &list) || list.entryCount != count) std::abort();
  } else if (list.entryCount != 1 || std::strcmp(GetPlayListEntry(&list, 0)->fileName, "kept.mid") != 0) {
    std::abort();  // a refused file must leave the list as it was
  }
  DisposeJukeboxListContents(&list);
  return 0;
}
