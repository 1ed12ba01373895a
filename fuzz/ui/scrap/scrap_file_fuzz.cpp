// Writes the input as "ClpBoard.srp" in a private Preferences folder, loads
// it as a swapped-out scrap, then reads, purges, appends to and exports it
// and writes it back, as the layer's clipboard calls do.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/memory/memory.h"
#include "ui/scrap/scrap.h"

namespace {

std::string gExported;

const std::string& PrivateFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/cavelo-scrap-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    std::string path = made ? made : "/tmp";
    setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    // The folder (the scrap file, the layer's log) goes when the run ends.
    if (made) std::atexit([] {
      std::error_code ignored;
      if (const char* folder = std::getenv("XDG_CONFIG_HOME")) std::filesystem::remove_all(folder, ignored);
    });
    PasteboardTable().Install({.GetText = []() -> char* { return nullptr; },
                               .FreeText = [](char*) {},
                               .SetText = [](const char* text) {
                                 gExported = text;
                                 return true;
                               }});
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string path = PrivateFolder() + "/ClpBoard.srp";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);

  ResetScrapForTesting();
  if (Loadscrap() != 0) return 0;
  UnLoadscrap();
  Handle out = NewHandleTagged(0, MakeTag("fuzz"));
  int32_t offset = 0;
  Getscrap(out, kScrapTextType, &offset);
  Getscrap(out, kScrapUnicodeType, &offset);
  Getscrap(nullptr, size ? static_cast<FourCharTag>(data[0]) << 24 : 0, &offset);
  ExportScrapToPasteboard();
  OxelPurgeScrap(kScrapStyleType);
  Putscrap(4, kScrapTextType, "fuzz");
  Loadscrap();
  Getscrap(out, kScrapTextType, &offset);
  DisposeHandle(out);
  ResetScrapForTesting();
  return 0;
}
