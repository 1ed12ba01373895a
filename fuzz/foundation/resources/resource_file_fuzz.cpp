// Opens the input as a resource file the way the program does, then reads
// every resource of every type and every string of every list.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/files/layer_folders.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "foundation/host/host_procs.h"
#include "foundation/resource_bytes.h"

namespace {

const std::string& AppFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/cavelo-fuzz-rsrc-XXXXXX";
    std::string path = mkdtemp(pattern) ? pattern : "/tmp";
    mkdir((path + "/Woxel").c_str(), 0700);
    // An empty resource file: a header, a map, no types.
    const std::string empty = ResourceBytes({}).Done();
    if (FILE* f = std::fopen((path + "/Woxel/WInit.rsr").c_str(), "wb")) {
      std::fwrite(empty.data(), 1, empty.size(), f);
      std::fclose(f);
    }
    setenv("CAVELO_APP_DIR", path.c_str(), 1);
    static std::string removeAtExit;
    removeAtExit = path;
    std::atexit([] {
      CloseAllResourceFilesForTesting();
      for (const char* name : {"/input.rsr", "/Woxel/WInit.rsr"}) std::remove((removeAtExit + name).c_str());
      rmdir((removeAtExit + "/Woxel").c_str());
      rmdir(removeAtExit.c_str());
    });
    static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                       .Alert = [](int16_t, void*) -> int16_t { return 1; }});
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = AppFolder() + "/input.rsr";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  const int16_t refNum = OpenResFile("input.rsr");
  if (refNum > 0) {
    for (int16_t t = 1; t <= Count1Types(); ++t) {
      const FourCharTag type = Get1IndType(t);
      for (int16_t i = 1; i <= Count1Resources(type); ++i) {
        Handle h = Get1IndResource(type, i);
        if (!h) continue;
        char text[256];
        int16_t id = 0;
        GetResInfo(h, &id, nullptr, text);
        const int16_t count = CountStringsInHandle(h);
        for (int16_t s = 0; s <= count + 1; ++s) GetIndStringFromHandle(h, s, text);
        GetIndStringFromResource(text, id, 1);
        if (GetHandleSize(h) >= kDgigTemplateSize) SwapDigitalInstrumentTemplate(*h, true);
        ReleaseResource(h);
      }
    }
    GetResourceFileVersion(refNum);
    CloseResFile(refNum);
  }
  return 0;
}
