// A command file of any bytes: read, its requests posted, taken and freed;
// the file is gone afterwards and nothing is left queued.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/files/request_files.h"
#include "ui/events/command_files.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/high_level_events.h"

namespace {

std::string gFolder;

void RemoveFolder() {
  std::error_code ignored;
  if (!gFolder.empty()) std::filesystem::remove_all(gFolder, ignored);
}

bool Prepare() {
  static bool ready = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/cavelo-cmdfuzz-XXXXXX";
    if (!mkdtemp(base.data())) return false;
    setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    gFolder = base;
    std::atexit(RemoveFolder);
    return true;
  }();
  return ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16) || !Prepare()) return 0;
  ResetCommandFilesForTesting();
  WriteAppPathCommandFile("Vtl");
  const std::string name = GetLauncherCommandFileName();
  if (name.empty()) return 0;
  if (!AppendToRequestFile(name, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  ReadLauncherCommandFile();
  if (std::FILE* left = std::fopen(name.c_str(), "rb")) {
    std::fclose(left);
    __builtin_trap();
  }
  for (int pass = 0; pass < 200; ++pass) {
    EventRecord event{};
    while (GetNextEvent(highLevelEventMask, &event)) AEProcessEvent(&event);
    if (CountHeldLauncherRequests() == 0) break;
    PostHeldLauncherRequests();
  }
  if (CopyQueuedEvents(nullptr, 0) != 0) __builtin_trap();
  ResetCommandFilesForTesting();
  return 0;
}
